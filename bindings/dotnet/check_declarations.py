#!/usr/bin/env python3
"""Checks the P/Invoke declarations of Native.cs and Converters.cs against
scalelink.h: every C export declared once, under its own entry point, with the
calling convention of the exports and parameter and result types that marshal
as the C types.
Usage: check_declarations.py [FILE.cs..] (default: Native.cs Converters.cs)"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "win"))
import gen_def  # noqa: E402  the header parser of the Windows export list

PARAMETER = {
    "int": "int",
    "uint32_t": "uint",
    "uint16_t": "ushort",
    "bool": "[MarshalAs(UnmanagedType.U1)] bool",
    "const char*": "[In] byte[]",
    "const unsigned char*": "[In] byte[]",
    "char*": "[Out] byte[]",
    "unsigned char*": "[Out] byte[]",
    "const CMDHEADER*": "ref CmdHeader",
    "CMDHEADER*": "ref CmdHeader",
    "SCALELINK_CALLBACK": "Callback",
    "SCALELINK_TRACE_SINK": "TraceSink",
    "void*": "IntPtr",
    "size_t": "UIntPtr",
    "int*": "out int",
    "uint64_t*": "out ulong",
    "scalelink_session*": "IntPtr",
    "const scalelink_session*": "IntPtr",
    "scalelink_progress_fn": "ProgressFn",
    "scalelink_record_fn": "RecordFn",
    "scalelink_report_fn": "ReportFn",
}
RESULT = {"int": "int", "uint16_t": "ushort", "bool": "bool", "void": "void", "const char*": "IntPtr",
          "scalelink_session*": "IntPtr", "const scalelink_type*": "IntPtr", "const scalelink_field*": "IntPtr"}

DECLARATION = re.compile(
    r"\[DllImport\(Library, EntryPoint = \"(\w+)\", CallingConvention = Convention, ExactSpelling = true\)\]\s*"
    r"(\[return: MarshalAs\(UnmanagedType\.U1\)\]\s*)?"
    r"public static extern (\w+) (\w+)\(((?:[^()]|\([^()]*\))*)\);")


def split_parameters(text):
    """'[In] byte[] text, uint textLen' -> ['[In] byte[]', 'uint']: the types without names."""
    out = []
    for p in filter(None, (p.strip() for p in re.split(r",(?![^\[(]*[\])])", text))):
        out.append(p.rsplit(" ", 1)[0])
    return out


def check(source):
    declared = {}
    problems = []
    for m in DECLARATION.finditer(source):
        entry, byte_result, result, method, params = m.groups()
        if entry in declared:
            problems.append("%s is declared twice" % entry)
        if method != entry:
            problems.append("%s is declared as method %s" % (entry, method))
        declared[entry] = (result, bool(byte_result), split_parameters(params))
    if source.count("static extern") != len(declared):
        problems.append("%d extern methods, %d in the expected form" % (source.count("static extern"), len(declared)))
    wanted = [e for e in gen_def.parse_header() if not e.cxx]
    for e in wanted:
        if e.name not in declared:
            problems.append("%s is not declared" % e.name)
            continue
        result, byte_result, params = declared.pop(e.name)
        if result != RESULT.get(e.result) or byte_result != (e.result == "bool"):
            problems.append("%s: result %s does not marshal as %s" % (e.name, result, e.result))
        expected = [PARAMETER.get(t, "?" + t) for t in e.params]
        if params != expected:
            problems.append("%s: parameters (%s), expected (%s)" % (e.name, ", ".join(params), ", ".join(expected)))
    for name in declared:
        problems.append("%s is declared but not exported by the header" % name)
    return len(wanted), problems


def main(argv):
    paths = argv[1:] or [os.path.join(HERE, name) for name in ("Native.cs", "Converters.cs")]
    source = ""
    for path in paths:
        with open(path, encoding="utf-8") as f:
            source += f.read() + "\n"
    count, problems = check(source)
    for p in problems:
        print(p)
    print("%d exports checked, %d problems" % (count, len(problems)))
    return 1 if problems or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
