#!/usr/bin/env python3
"""Known answers for the export names: the decorations below are worked out by
hand from Microsoft's rules for __stdcall global functions."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import gen_def  # noqa: E402

TEXT_TO_BIN = ["const char*", "uint32_t", "unsigned char*", "uint32_t", "const char*"]
BIN_TO_TEXT = ["const unsigned char*", "uint32_t", "char*", "uint32_t", "const char*", "int"]


class MangleTest(unittest.TestCase):
    def test_known_names(self):
        cases = [
            ("StrToBinAdv", "int", TEXT_TO_BIN, "?StrToBinAdv@@YGHPBDKPAEK0@Z"),
            ("BinToStrAdv", "int", BIN_TO_TEXT, "?BinToStrAdv@@YGHPBEKPADKPBDH@Z"),
            ("BinToStrAdv_ZEMA", "int", BIN_TO_TEXT[:5], "?BinToStrAdv_ZEMA@@YGHPBEKPADKPBD@Z"),
            ("StrToBinCmd_ZEMA", "int", ["const char*", "uint32_t", "CMDHEADER*", "uint32_t", "const char*"],
             "?StrToBinCmd_ZEMA@@YGHPBDKPAUCMDHEADER@@K0@Z"),
            ("ProcStrStream_Report", "int",
             ["const CMDHEADER*", "const char*", "const char*", "int", "unsigned char*", "int", "char*", "int",
              "int", "int", "const char*", "const char*"],
             "?ProcStrStream_Report@@YGHPBUCMDHEADER@@PBD1HPAEHPADHHH11@Z"),
            # The callback's own arguments share the table: its const char* is
            # the first argument's, and the second callback repeats the first.
            ("setup_line", "int", ["const char*", "SCALELINK_CALLBACK", "SCALELINK_CALLBACK", "int", "int"],
             "?setup_line@@YGHPBDP6AXH0H@Z1HH@Z"),
            ("f", "bool", [], "?f@@YG_NXZ"),
            ("g", "uint16_t", ["const unsigned char*", "uint32_t"], "?g@@YGGPBEK@Z"),
        ]
        for name, result, params, want in cases:
            with self.subTest(name=name):
                self.assertEqual(gen_def.Mangler.stdcall_name(name, result, params), want)

    def test_unknown_type_is_refused(self):
        with self.assertRaises(ValueError):
            gen_def.Mangler.stdcall_name("h", "int", ["double*"])

    def test_parameter_types(self):
        cases = [
            ("const char *text", "const char*"),
            ("uint32_t textLen", "uint32_t"),
            ("CMDHEADER *header", "CMDHEADER*"),
            ("const unsigned char *bin", "const unsigned char*"),
            ("SCALELINK_CALLBACK progress", "SCALELINK_CALLBACK"),
            ("unsigned long", "unsigned long"),
            ("int", "int"),
            ("std::string find", "std::string"),
        ]
        for param, want in cases:
            with self.subTest(param=param):
                self.assertEqual(gen_def.normalize_type(param), want)


def header_with(declaration, c_linkage=True):
    """A copy of the header with one more declaration, as a temporary file."""
    with open(gen_def.HEADER, encoding="utf-8") as f:
        text = f.read()
    anchor = '} /* extern "C" */' if c_linkage else "#endif /* SCALELINK_SCALELINK_H */"
    handle = tempfile.NamedTemporaryFile("w", suffix=".h", delete=False, encoding="utf-8")
    with handle:
        handle.write(text.replace(anchor, declaration + "\n" + anchor, 1))
    return handle.name


class HeaderTest(unittest.TestCase):
    def test_header_exports(self):
        exports = {e.name: e for e in gen_def.parse_header()}
        self.assertEqual(len(gen_def.SPECIFIED_NAMES), gen_def.EXPORT_COUNT)
        self.assertEqual(gen_def.SPECIFIED_NAMES - set(exports), set())
        self.assertEqual(exports["Set_Trace"].params, ["SCALELINK_TRACE_SINK", "void*"])
        self.assertEqual(exports["BinToStrVat"].params, BIN_TO_TEXT)
        self.assertEqual(len(exports["StrToBinTare_ZEMA"].params), 5)
        self.assertEqual(exports["CalcCRC16"].result, "uint16_t")
        self.assertTrue(exports["ReplaceString"].cxx)
        self.assertTrue(exports["Get_Ticket_String"].cxx)
        self.assertFalse(exports["ping"].cxx)

    def test_validation_catches_a_dropped_alias(self):
        exports = gen_def.parse_header()
        entries = gen_def.def_entries(exports, gen_def.current_cxx_symbols())
        self.assertEqual(gen_def.validate(exports, entries), [])
        # Exports beyond the 101 keep their plain name only.
        self.assertEqual([e for e in entries if e[1].startswith("Set_Trace@")], [("Set_Trace", "Set_Trace@8")])
        dropped = [e for e in entries if e[0] != "StrToBinEan"]
        self.assertTrue(any("StrToBinEan" in f for f in gen_def.validate(exports, dropped)))
        suffixed = [("StrToBinPlu@20", i) if n == "StrToBinPlu" else (n, i) for n, i in entries]
        self.assertTrue(any("@N suffix" in f for f in gen_def.validate(exports, suffixed)))

    def test_64_bit_names_are_plain(self):
        exports = gen_def.parse_header()
        entries = gen_def.def_entries(exports, gen_def.current_cxx_symbols(), "x64")
        self.assertEqual(gen_def.validate(exports, entries, "x64"), [])
        self.assertEqual(sorted(n for n, _ in entries), sorted(e.name for e in exports))
        internal = dict(entries)
        self.assertEqual(internal["StrToBinAdv"], "StrToBinAdv")
        # The C++ exports reach their Itanium symbols, which carry no @N.
        self.assertEqual(internal["Get_Ticket_String"], "_Z17Get_Ticket_StringB5cxx11PKhbiPKc")
        decorated = entries + [("?StrToBinAdv@@YGHPBDKPAEK0@Z", "StrToBinAdv")]
        self.assertTrue(any("StrToBinAdv" in f for f in gen_def.validate(exports, decorated, "x64")))

    def test_an_added_export_is_plain_named_on_both(self):
        path = header_with("SCALELINK_API int SCALELINK_CALL Set_Limits(int line, int receiveMs, int sendMs, "
                           "int connectMs);")
        try:
            exports = gen_def.parse_header(path)
        finally:
            os.unlink(path)
        cxx = gen_def.current_cxx_symbols()
        x86 = gen_def.def_entries(exports, cxx, "x86")
        x64 = gen_def.def_entries(exports, cxx, "x64")
        self.assertEqual(gen_def.validate(exports, x86, "x86"), [])
        self.assertEqual(gen_def.validate(exports, x64, "x64"), [])
        self.assertEqual([e for e in x86 if "Set_Limits" in e[1]], [("Set_Limits", "Set_Limits@16")])
        self.assertEqual([e for e in x64 if "Set_Limits" in e[1]], [("Set_Limits", "Set_Limits")])
        # The exports already there keep their names.
        self.assertEqual([e for e in x86 if e[0] != "Set_Limits"],
                         gen_def.def_entries(gen_def.parse_header(), cxx, "x86"))

    def test_an_added_export_needs_c_linkage(self):
        path = header_with("SCALELINK_API int SCALELINK_CALL Extra(int line);", c_linkage=False)
        try:
            exports = gen_def.parse_header(path)
        finally:
            os.unlink(path)
        faults = gen_def.validate(exports, gen_def.def_entries(exports, {**gen_def.current_cxx_symbols(),
                                                                         "Extra": "_Z5Extrai@4"}))
        self.assertTrue(any("Extra has C++ linkage" in f for f in faults))


if __name__ == "__main__":
    unittest.main()
