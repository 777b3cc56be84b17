#!/usr/bin/env python3
"""Checks the layer rule of a tree: a file includes ("folder/file.h") only
folders of its own layer or of the layers below, and the folders of one layer
include each other in no circle.

Usage: check_layers.py ROOT LAYER[:FOLDER,FOLDER...] ...   (bottom layer first)
       check_layers.py --self-test
Prints each breach and exits 1 when there is one. A layer without folders is
the folder of its name."""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"', re.M)


def self_test():
    """The check finds a breach and a circle in a small tree, and passes it
    once they are gone."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        files = {"low/a.h": '#include "high/b.h"\n', "high/b.h": "", "mid/c.h": '#include "mid2/d.h"\n',
                 "mid2/d.h": '#include "mid/c.h"\n'}
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        args = [sys.executable, __file__, tmp, "low", "m:mid,mid2", "high"]
        out = subprocess.run(args, capture_output=True, text=True)
        assert out.returncode == 1, out.stdout
        assert "low/a.h (low) includes high/, of the layer above, high" in out.stdout, out.stdout
        assert "circle: mid -> mid2 -> mid" in out.stdout, out.stdout
        (root / "low/a.h").write_text("")
        (root / "mid2/d.h").write_text('#include "low/a.h"\n')
        out = subprocess.run(args, capture_output=True, text=True)
        assert out.returncode == 0, out.stdout
    print("self-test passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(argv[1])
    layer_of = {}
    for rank, spec in enumerate(argv[2:]):
        name, _, folders = spec.partition(":")
        for folder in (folders or name).split(","):
            layer_of[folder] = (rank, name)
    problems = []
    edges = {}
    for folder, (rank, name) in layer_of.items():
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".inc"):
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if target not in layer_of or target == folder:
                    continue
                target_rank, target_name = layer_of[target]
                if target_rank > rank:
                    problems.append("%s (%s) includes %s/, of the layer above, %s"
                                    % (path.relative_to(root), name, target, target_name))
                elif target_rank == rank:
                    edges.setdefault(folder, set()).add(target)
    # Circles among the folders of one layer.
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for nxt in sorted(edges.get(folder, ())):
            if state.get(nxt) == "open":
                circle = trail[trail.index(nxt):] + [nxt]
                problems.append("the folders include each other in a circle: " + " -> ".join(circle))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[folder] = "done"

    for folder in sorted(edges):
        if folder not in state:
            visit(folder, [folder])
    for p in problems:
        print(p)
    print("%d folders in %d layers checked, %d problems" % (len(layer_of), len(argv) - 2, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
