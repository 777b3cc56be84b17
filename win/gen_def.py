#!/usr/bin/env python3
"""The export lists of scalelink.dll, derived from include/scalelink/scalelink.h
(with scalelink_types.inc, the generated list of the record types it includes).

32-bit (x86, win/scalelink.def): every export of the header is one entry:
  - the C exports of the decorated set below are exported under the name that
    Microsoft's C++ compiler gives their __stdcall prototype, and again under
    their plain name;
  - every other C export (the twenty plain names, and any export the header
    adds beyond the 101) is exported under its plain name only;
  - the C++ exports (ReplaceString, Get_Ticket_String) are exported under
    MinGW's own Itanium names only, since only the same compiler shares the
    layout of std::string.
  No export name carries MinGW's @N suffix; the right-hand side of each entry
  is the internal symbol, which does.
64-bit (x64, win/scalelink64.def): one calling convention, so every export,
the two C++ ones included, is exported under its plain name only.

Commands:
  write                write both .def files (the Itanium names come from
                       --symbols, nm output of the 32-bit objects, or stay as
                       they are in the present win/scalelink.def)
  check                regenerate and compare with both .def files
  link OUTDIR NM ARCH OBJ..
                       write the link .def of the exports the objects define
                       and the import-library .defs for dlltool; report the
                       exports not built yet (ARCH: x86 or x64)
  table OUT ARCH       write the C table of every export for the loader test
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = os.path.join(ROOT, "include", "scalelink", "scalelink.h")
DEF_FILES = {"x86": os.path.join(ROOT, "win", "scalelink.def"),
             "x64": os.path.join(ROOT, "win", "scalelink64.def")}
DEF_FILE = DEF_FILES["x86"]

PLAIN_NAMES = {
    "BinToStrCmd", "BinToStrPlu", "BinToStrPlu_ZEMA", "CalcCRC16", "Check_Scale_type", "LoadBinFile",
    "LoadTxtFile", "ProcBinStream", "ProcFile", "ProcStrStream", "Set_Active", "StrToBinCmd",
    "StrToBinPlu", "StrToBinPlu_ZEMA", "close_line", "kill_line", "ping", "recv_data", "send_data",
    "setup_line",
}
# The 32-bit exports that also carry a Microsoft C++ name: the converter
# pairs, the stubs of the second family, and three others. Frozen: an export
# added to the header later is plain-named.
_PAIRS = ["Adv", "BRAM", "Discount", "Dte", "Ean", "Ext", "Gnl", "Group", "HeadFoot", "KeyConfig", "LblFmt",
          "Msg", "Psk", "SpecOff", "Store", "Tare", "Vat", "Vendor", "PluSale_Report282", "PluTotal_Report283",
          "Discount_Report284", "Department_Report285", "Depart_Time_Report286", "Time_Report287",
          "CheckOut_Report288", "Cancel_Report290", "Vendor_Report291", "Day_Time_Report293",
          "Month_Time_Report294", "Year_Time_Report295"]
_PAIRS += [n + "_ZEMA" for n in ("Adv", "Dte", "Ean", "Ext", "Gnl", "Msg", "Psk", "Tare")]
DECORATED_NAMES = {d + n for n in _PAIRS for d in ("StrToBin", "BinToStr")}
DECORATED_NAMES |= {"StrToBinCmd_ZEMA", "ProcStrStream_BRAM", "ProcStrStream_Report"}
CXX_NAMES = {"ReplaceString", "Get_Ticket_String"}
# The exports every build has; the header may declare more (plain-named).
SPECIFIED_NAMES = PLAIN_NAMES | DECORATED_NAMES | CXX_NAMES
EXPORT_COUNT = 101

# Microsoft C++ codes of the argument and result types as the exports declare
# them: lengths are unsigned long, texts const char*, byte buffers unsigned
# char*, the header struct CMDHEADER.
TYPE_CODES = {
    "int": "H",
    "uint32_t": "K",
    "unsigned long": "K",
    "unsigned int": "I",
    "uint16_t": "G",
    "bool": "_N",
    "void": "X",
    "const char*": "PBD",
    "char*": "PAD",
    "const unsigned char*": "PBE",
    "unsigned char*": "PAE",
    "const CMDHEADER*": "PBUCMDHEADER@@",
    "CMDHEADER*": "PAUCMDHEADER@@",
}
# Function pointer types: (calling convention code, result, arguments).
FUNCTION_POINTERS = {
    "SCALELINK_CALLBACK": ("A", "void", ["int", "const char*", "int"]),
}


class Export:
    def __init__(self, name, result, params, cxx):
        self.name = name
        self.result = result
        self.params = params
        self.cxx = cxx

    @property
    def stack_bytes(self):
        # Every argument of a C export is a 32-bit value on the i386 stack.
        return 4 * len(self.params)


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def include_files(text, folders):
    """Inlines the header's #include "file", found in the first of folders
    that has it, in place."""
    def inline(m):
        for folder in folders:
            path = os.path.join(folder, m.group(1))
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    return include_files(f.read(), folders)
        return m.group(0)
    return re.sub(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"[ \t]*$', inline, text, flags=re.M)


def expand_macros(text):
    """Expands the header's function-like macros, each from its #define to
    its #undef; other preprocessor lines are dropped."""
    text = text.replace("\\\n", " ")
    macros = {}

    def expand(line):
        for _ in range(8):  # macros expand into macros; rows nest two deep
            before = line
            for name, (params, body) in list(macros.items()):
                def substitute(m, params=params, body=body):
                    args = [a.strip() for a in m.group(1).split(",")]
                    if len(args) != len(params):
                        return m.group(0)
                    expanded = body
                    for param, arg in zip(params, args):
                        expanded = re.sub(r"\b%s\b" % param, arg, expanded)
                    return re.sub(r"\s*##\s*", "", expanded)
                line = re.sub(r"\b%s\(([^()]*)\)" % name, substitute, line)
            if line == before:
                break
        return line

    out = []
    for line in text.split("\n"):
        m = re.match(r"\s*#\s*define\s+(\w+)\(([\w\s,]*)\)\s*(.*)$", line)
        if m:
            macros[m.group(1)] = ([p.strip() for p in m.group(2).split(",")], m.group(3))
            out.append("")
            continue
        m = re.match(r"\s*#\s*undef\s+(\w+)", line)
        if m:
            macros.pop(m.group(1), None)
            out.append("")
            continue
        out.append("" if re.match(r"\s*#", line) else expand(line))
    return "\n".join(out)


TYPE_WORDS = {"int", "char", "long", "short", "bool", "void", "double", "float"}


def normalize_type(param):
    """'const char *text' -> 'const char*'; 'SCALELINK_CALLBACK progress' -> 'SCALELINK_CALLBACK'."""
    tokens = re.findall(r"[\w:]+|\*", param)
    if len(tokens) >= 2 and tokens[-1] != "*" and tokens[-1] not in TYPE_WORDS:
        tokens = tokens[:-1]  # the parameter's name
    return re.sub(r" \*", "*", " ".join(tokens))


def parse_header(path=HEADER):
    with open(path, encoding="utf-8") as f:
        raw = f.read()
    text = expand_macros(strip_comments(include_files(raw, [os.path.dirname(path), os.path.dirname(HEADER)])))
    # C linkage: the block between 'extern "C" {' and its closing brace line.
    start = text.index('extern "C" {')
    close = re.search(r"\n\s*}\s*\n", text[start:])
    c_block_end = start + close.start()
    exports = []
    pattern = re.compile(r"SCALELINK_API\s+([\w:\s*]+?)\s*SCALELINK_CALL\s+(\w+)\s*\(([^)]*)\)\s*;")
    for m in pattern.finditer(text):
        params = [normalize_type(p) for p in m.group(3).split(",") if p.strip()]
        if params == ["void"]:
            params = []
        result = re.sub(r"\s*\*", "*", re.sub(r"\s+", " ", m.group(1).strip()))
        exports.append(Export(m.group(2), result, params,
                              cxx=not (start < m.start() < c_block_end)))
    return exports


class Mangler:
    """Microsoft C++ names of global functions. Argument types whose code is
    longer than one character are remembered in order of first use (ten at
    most, nested function-pointer arguments included) and repeated as the
    digit of their place."""

    def __init__(self):
        self.backrefs = []

    def argument(self, t):
        if t in self.backrefs:
            return str(self.backrefs.index(t))
        code = self.type_code(t)
        if len(code) > 1 and len(self.backrefs) < 10:
            self.backrefs.append(t)
        return code

    def type_code(self, t):
        if t in FUNCTION_POINTERS:
            conv, result, args = FUNCTION_POINTERS[t]
            return "P6" + conv + self.type_code(result) + self.arguments(args) + "Z"
        if t not in TYPE_CODES:
            raise ValueError("no Microsoft code for type %r" % t)
        return TYPE_CODES[t]

    def arguments(self, params):
        if not params:
            return "X"
        return "".join(self.argument(p) for p in params) + "@"

    @staticmethod
    def stdcall_name(name, result, params):
        m = Mangler()
        return "?%s@@YG%s%sZ" % (name, m.type_code(result), m.arguments(params))


def itanium_plain_name(symbol):
    """'_Z13ReplaceStringNSt...@72' -> 'ReplaceString'; None for other symbols."""
    m = re.match(r"_Z(\d+)", symbol)
    if not m:
        return None
    return symbol[m.end():m.end() + int(m.group(1))]


def function_of(internal):
    """The plain name of the function an internal symbol names."""
    return itanium_plain_name(internal) or internal.rsplit("@", 1)[0]


def itanium_symbols(symbol_lines):
    """Maps a C++ function's plain name to its MinGW symbol (with @N, without
    the leading underscore of i386 symbols) from nm output."""
    found = {}
    for line in symbol_lines:
        parts = line.split()
        if len(parts) >= 2 and parts[-2] in ("T", "U") and parts[-1].startswith("__Z"):
            sym = parts[-1][1:]
            found[itanium_plain_name(sym)] = sym
    return found


def read_def(path=DEF_FILE):
    """(export name, internal symbol) pairs of a .def file."""
    entries = []
    if not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as f:
        in_exports = False
        for line in f:
            line = line.split(";", 1)[0].strip()
            if not line:
                continue
            if line == "EXPORTS":
                in_exports = True
                continue
            if in_exports:
                name, _, internal = (part.strip() for part in line.partition("="))
                entries.append((name, internal or name))
    return entries


def def_entries(exports, cxx_symbols, arch="x86"):
    entries = []
    for e in exports:
        if e.cxx:
            sym = cxx_symbols.get(e.name)
            if sym is None:
                raise SystemExit("gen_def: no MinGW symbol known for the C++ export %s "
                                 "(give --symbols with nm output of its object)" % e.name)
            if arch == "x64":
                # Itanium names carry no @N on x64.
                entries.append((e.name, sym.rsplit("@", 1)[0]))
            else:
                entries.append((sym.rsplit("@", 1)[0], sym))
            continue
        if arch == "x64":
            entries.append((e.name, e.name))
            continue
        internal = "%s@%d" % (e.name, e.stack_bytes)
        if e.name in DECORATED_NAMES:
            entries.append((Mangler.stdcall_name(e.name, e.result, e.params), internal))
        entries.append((e.name, internal))
    return entries


def format_def(entries, arch="x86"):
    lines = ["; Exports of %sscalelink.dll: export name = internal symbol." % ("the 64-bit " if arch == "x64" else ""),
             "; Generated by win/gen_def.py from include/scalelink/scalelink.h; do not edit.",
             "LIBRARY scalelink.dll", "EXPORTS"]
    lines += ["    %s" % name if name == internal else "    %s = %s" % (name, internal) for name, internal in entries]
    return "\n".join(lines) + "\n"


def validate(exports, entries, arch="x86"):
    """The invariants of the list; returns a list of faults."""
    faults = []
    names = [e.name for e in exports]
    if len(names) != len(set(names)):
        faults.append("the header declares an export twice")
    missing = SPECIFIED_NAMES - set(names)
    if missing:
        faults.append("exports missing from the header: %s" % sorted(missing))
    if len(SPECIFIED_NAMES & set(names)) != EXPORT_COUNT:
        faults.append("the header declares %d of the %d exports" % (len(SPECIFIED_NAMES & set(names)), EXPORT_COUNT))
    for e in exports:
        if e.cxx and e.name not in CXX_NAMES:
            faults.append("%s has C++ linkage: only C exports can be added" % e.name)
    exported = [name for name, _ in entries]
    if len(set(exported)) != len(exported):
        faults.append("an export name is listed twice")
    for name in exported:
        if re.search(r"@\d+$", name):
            faults.append("%s carries an @N suffix" % name)
    by_function = {}
    for name, internal in entries:
        by_function.setdefault(function_of(internal), []).append(name)
    for e in exports:
        names_of = by_function.get(e.name, [])
        if arch == "x64":
            ok = names_of == [e.name]
        elif e.cxx:
            ok = len(names_of) == 1 and names_of[0].startswith("_Z")
        elif e.name not in DECORATED_NAMES:
            ok = names_of == [e.name]
        else:
            ok = len(names_of) == 2 and names_of[0].startswith("?" + e.name + "@@YG") and names_of[1] == e.name
        if not ok:
            faults.append("%s is exported as %s" % (e.name, names_of))
    return faults


def current_cxx_symbols():
    return {itanium_plain_name(i): i for _, i in read_def() if i.startswith("_Z")}


def c_table(entries):
    rows = ["/* Every export of scalelink.dll: generated by win/gen_def.py. */",
            "static const struct scalelink_export {",
            "    const char *name;     /* exported name */",
            "    const char *function; /* plain name of the function it reaches */",
            "} scalelink_exports[] = {"]
    for name, internal in entries:
        rows.append('    {"%s", "%s"},' % (name, function_of(internal)))
    rows.append("};")
    return "\n".join(rows) + "\n"


def write_if_changed(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)


def command_link(outdir, nm, arch, objects):
    """Link and import-library .defs restricted to what the objects define."""
    out = subprocess.run([nm, "--defined-only"] + objects, check=True, capture_output=True, text=True).stdout
    defined = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-2] in ("T", "t"):
            # i386 symbols start with an underscore that the .def leaves out.
            symbol = parts[-1]
            defined.add(symbol[1:] if arch == "x86" and symbol.startswith("_") else symbol)
    entries = read_def(DEF_FILES[arch])
    built = [(n, i) for n, i in entries if i in defined]
    missing = sorted({function_of(i) for n, i in entries if i not in defined})
    if missing:
        print("scalelink.dll: %d of %d exported functions not built yet: %s" %
              (len(missing), len({i for _, i in entries}), " ".join(missing)))
    os.makedirs(outdir, exist_ok=True)
    write_if_changed(os.path.join(outdir, "scalelink_link.def"), format_def(built, arch))
    if arch == "x64":
        # Callers link against the symbols they reference: the plain name, or
        # for a C++ export its Itanium symbol, importing the plain name.
        implib = [name if name == internal else "%s == %s" % (internal, name) for name, internal in built]
    else:
        # dlltool -k keeps @N on the symbols callers link against and imports
        # the name without it. A decorated export is linked by its decorated
        # name; its plain alias through the @N symbol.
        implib = [name if name.startswith("?") else internal for name, internal in built]
    gnu = ["LIBRARY scalelink.dll", "EXPORTS"] + ["    " + n for n in implib]
    msvc = ["LIBRARY scalelink.dll", "EXPORTS"] + ["    " + n for n in implib if not n.startswith("_Z")]
    write_if_changed(os.path.join(outdir, "scalelink_gnu.def"), "\n".join(gnu) + "\n")
    write_if_changed(os.path.join(outdir, "scalelink_msvc.def"), "\n".join(msvc) + "\n")


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    cmd = argv[1]
    if cmd in ("write", "check"):
        cxx = current_cxx_symbols()
        if "--symbols" in argv:
            with open(argv[argv.index("--symbols") + 1], encoding="utf-8") as f:
                cxx.update(itanium_symbols(f.read().splitlines()))
        exports = parse_header()
        status = 0
        for arch, path in DEF_FILES.items():
            entries = def_entries(exports, cxx, arch)
            faults = validate(exports, entries, arch)
            for fault in faults:
                print("gen_def: %s: %s" % (arch, fault))
            if faults:
                status = 1
                continue
            content = format_def(entries, arch)
            shown = os.path.relpath(path, ROOT)
            if cmd == "write":
                write_if_changed(path, content)
                print("wrote %s: %d exports, %d names" % (shown, len(exports), len(entries)))
                continue
            present = ""
            if os.path.exists(path):
                with open(path, encoding="utf-8") as f:
                    present = f.read()
            if present != content:
                have = set(present.splitlines())
                want = set(content.splitlines())
                for line in sorted(want - have):
                    print("missing: " + line.strip())
                for line in sorted(have - want):
                    print("stale:   " + line.strip())
                print("gen_def: %s is out of date; run win/gen_def.py write" % shown)
                status = 1
                continue
            print("%s: %d exports under %d names" % (shown, len(exports), len(entries)))
        return status
    if cmd == "link":
        command_link(argv[2], argv[3], argv[4], argv[5:])
        return 0
    if cmd == "table":
        write_if_changed(argv[2], c_table(read_def(DEF_FILES[argv[3]])))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
