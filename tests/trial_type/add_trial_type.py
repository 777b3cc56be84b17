#!/usr/bin/env python3
"""Adds a master-data type to a copy of the source tree as a developer would:
one layout in src/records/master_layouts.h and one row of the catalogue in
src/protocol/catalogue.cpp, nothing else.
Usage: add_trial_type.py TREE"""

import sys
from pathlib import Path

# Type 250, "Trial": a 2-byte key, a signed price in hundredths, a name of
# up to 10 UTF-16 units; 26 bytes.
LAYOUT = """
// Trial, type 250: the type the trial_record_type test adds.
inline constexpr FieldInfo kTrialFields[] = {
    Unsigned(  "trial_number", 0, 0, 0,  2),
    Hundredths("trial_price",  1, 1, 2,  4, true),
    Text(      "trial_name",   2, 2, 6, 10),
};
inline constexpr RecordLayout kTrial{{26, 26}, kTrialFields};
"""
ROW = '    Master<kTrial>        (250, "Trial",               "Trial",     kNoStub, 2),\n'


def insert(path, text, line, after=None):
    """Inserts text before the first line that is line, after the first line
    that starts with after (from the file's start when None)."""
    lines = path.read_text(encoding="utf-8").splitlines(keepends=True)
    start = 0
    if after is not None:
        start = next((i for i, l in enumerate(lines) if l.startswith(after)), -1)
        if start < 0:
            sys.exit("add_trial_type: no line of %s starts with %r" % (path, after))
    at = next((i for i in range(start, len(lines)) if lines[i].rstrip("\n") == line), -1)
    if at < 0:
        sys.exit("add_trial_type: %s has no line %r" % (path, line))
    lines.insert(at, text)
    path.write_text("".join(lines), encoding="utf-8")


def main(tree):
    tree = Path(tree)
    insert(tree / "src/records/master_layouts.h", LAYOUT.lstrip("\n") + "\n", "}  // namespace scalelink::records")
    # The last row of the table, before the array's closing brace.
    insert(tree / "src/protocol/catalogue.cpp", ROW, "};", "constexpr TypeInfo kTypes[] = {")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
