#!/usr/bin/env python3
"""Checks that Scalelink.csproj compiles exactly the sources that the CMake
build gives Mono's compiler, and that it is an SDK-style project that
includes nothing by default.

Usage: check_project.py PROJECT SOURCE...
"""

import os
import sys
import xml.etree.ElementTree as ElementTree


def main(project: str, sources: list) -> int:
    root = ElementTree.parse(project).getroot()
    problems = []
    if root.tag != "Project" or not root.get("Sdk", "").startswith("Microsoft.NET.Sdk"):
        problems.append("not an SDK-style project (<Project Sdk=\"Microsoft.NET.Sdk\">)")
    defaults = [e.text for e in root.iter("EnableDefaultCompileItems")]
    if defaults != ["false"]:
        problems.append("EnableDefaultCompileItems is not false: the SDK would compile every .cs below it, the "
                        "tests too")
    here = os.path.dirname(os.path.abspath(project))
    listed = [os.path.normpath(os.path.join(here, e.get("Include", "").replace("\\", "/")))
              for e in root.iter("Compile")]
    built = [os.path.normpath(os.path.abspath(s)) for s in sources]
    for path in sorted(set(built) - set(listed)):
        problems.append("CMake compiles %s, the project does not" % path)
    for path in sorted(set(listed) - set(built)):
        problems.append("the project compiles %s, CMake does not" % path)
    for path in sorted({p for p in listed if listed.count(p) > 1}):
        problems.append("the project lists %s more than once" % path)
    for problem in problems:
        print("%s: %s" % (project, problem), file=sys.stderr)
    if not problems:
        print("%s compiles the %d sources CMake compiles" % (os.path.basename(project), len(built)))
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
