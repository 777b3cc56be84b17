#!/usr/bin/env python3
"""Checks scalelink.dll's tables: check_dll.py OBJDUMP DLL LINK_DEF

- it imports only Windows' own DLLs (the compiler's runtime is linked in, and
  the ICMP service is bound at load, not imported);
- its export names are exactly those of the link .def, none with an @N suffix.
"""

import re
import subprocess
import sys

WINDOWS_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "advapi32.dll", "user32.dll", "ntdll.dll"}


def main(objdump, dll, link_def):
    out = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    faults = []
    imports = re.findall(r"DLL Name: (\S+)", out)
    for name in imports:
        if name.lower() not in WINDOWS_DLLS and not name.lower().startswith("api-ms-win-"):
            faults.append("imports %s" % name)
    table = out.split("[Ordinal/Name Pointer] Table", 1)
    exported = re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", table[1], re.M) if len(table) == 2 else []
    wanted = []
    with open(link_def, encoding="utf-8") as f:
        in_exports = False
        for line in f:
            line = line.split(";", 1)[0].strip()
            if line == "EXPORTS":
                in_exports = True
            elif in_exports and line:
                wanted.append(line.split("=", 1)[0].strip())
    for name in sorted(set(wanted) - set(exported)):
        faults.append("does not export %s" % name)
    for name in sorted(set(exported) - set(wanted)):
        faults.append("exports %s, which is not listed" % name)
    for name in exported:
        if re.search(r"@\d+$", name):
            faults.append("exports %s with an @N suffix" % name)
    for fault in faults:
        print("scalelink.dll: " + fault)
    print("scalelink.dll: imports %s; %d export names" % (", ".join(imports), len(exported)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
