#!/usr/bin/env python3
"""Doxygen input filter for scalelink.h: writes the calling conventions of the
32-bit DLL (__stdcall for the exports, __cdecl for the callbacks) where the
header names them by macro, so that the reference's signatures show them.
Preprocessor lines stay as they are. Usage: calling_conventions.py FILE"""

import re
import sys

CONVENTIONS = [(re.compile(r"\bSCALELINK_CALL\b"), "__stdcall"), (re.compile(r"\bSCALELINK_CDECL\b"), "__cdecl")]

with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        if not line.lstrip().startswith("#"):
            for macro, convention in CONVENTIONS:
                line = macro.sub(convention, line)
        sys.stdout.write(line)
