#!/usr/bin/env python3
"""The shared library exports exactly the functions of the public header.

Usage: check_exports.py LIBRARY NM
Every export of include/scalelink/scalelink.h must be a defined dynamic
symbol of LIBRARY (C exports by their plain name, ReplaceString and
Get_Ticket_String by their C++ names), and nothing else may be exported.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "win"))
import gen_def  # noqa: E402  (parses the header)


def main(argv):
    library, nm = argv[1], argv[2]
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    symbols = {line.split()[-1] for line in out.splitlines() if line.strip()}
    exports = gen_def.parse_header()
    names = {e.name if hasattr(e, "name") else e[0] for e in exports}
    c_names = {n for n in names if n not in ("ReplaceString", "Get_Ticket_String")}
    missing = sorted(c_names - symbols)
    demangled = subprocess.run(["c++filt"], input="\n".join(sorted(symbols)), capture_output=True, text=True).stdout
    for cxx in ("ReplaceString", "Get_Ticket_String"):
        if not any(line.startswith(cxx + "(") or line.startswith(cxx + "[") for line in demangled.splitlines()):
            missing.append(cxx)
    extra = sorted(s for s in symbols if s not in c_names and not s.startswith("_Z"))
    extra += sorted(s for s, d in zip(sorted(symbols), demangled.splitlines())
                    if s.startswith("_Z") and not d.startswith(("ReplaceString", "Get_Ticket_String")))
    print(f"{len(names)} exports in the header, {len(symbols)} exported symbols")
    if missing:
        print("not exported:", " ".join(missing))
    if extra:
        print("exported but not in the header:", " ".join(extra))
    if len(names) != gen_def.EXPORT_COUNT:
        print(f"the header should declare {gen_def.EXPORT_COUNT} exports")
        return 1
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
