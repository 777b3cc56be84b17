#!/usr/bin/env python3
"""Renders the API reference with Doxygen (any warning fails it) and checks
what an integrator reads there: every documented export's signature of
scalelink.h names __stdcall, the 32-bit DLL's convention (plain exports and
the converters declared by macros alike), the callbacks name __cdecl, and
docs/records.md is a page of the reference.
Usage: check_reference.py DOXYGEN DOXYFILE HTML_DIR"""

import glob
import html
import os
import re
import subprocess
import sys


def signatures(path):
    with open(path, encoding="utf-8") as f:
        page = f.read()
    for table in re.findall(r'<table class="memname">(.*?)</table>', page, re.S):
        yield html.unescape(re.sub(r"\s+", " ", re.sub(r"<[^>]+>", "", table))).strip()


def main(doxygen, doxyfile, out):
    if subprocess.run([doxygen, doxyfile]).returncode != 0:
        return 1
    problems = []
    functions, callbacks = [], []
    pages = [os.path.join(out, "scalelink_8h.html"), os.path.join(out, "scalelink__types_8inc.html")]
    for page in pages + glob.glob(os.path.join(out, "group__*.html")):
        for s in signatures(page):
            if s.startswith("typedef"):
                callbacks.append(s)
            elif "(" in s and not s.startswith("#define"):
                functions.append(s)
    for name in ("setup_line", "StrToBinPlu", "BinToStrPlu", "scalelink_session_free"):
        if not any(re.search(r"\b%s\b" % name, s) for s in functions):
            problems.append("no signature of %s" % name)
    problems += ["without __stdcall: %s" % s for s in functions if "__stdcall" not in s]
    if not any(s.startswith("typedef void(__cdecl") and "SCALELINK_CALLBACK" in s for s in callbacks):
        problems.append("SCALELINK_CALLBACK does not name __cdecl")
    if not os.path.exists(os.path.join(out, "md_docs_records.html")):
        problems.append("docs/records.md is not a page of the reference")
    for p in problems:
        print(p)
    print("reference: %d export signatures, %d problems" % (len(functions), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
