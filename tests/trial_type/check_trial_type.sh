#!/usr/bin/env bash
# Adding a master-data type takes one layout and one row of the catalogue:
# copies the source tree, adds the trial type (add_trial_type.py), writes the
# generated files anew (the catalogue_files target) and checks that nothing
# but the two edits and the generated files differs from the tree it came
# from; then builds the library and the program and checks that the type's
# converters are declared, exported, documented and convert, in C, C++,
# Python and C#, and that the program writes, reads and deletes its records
# on its simulated scale.
# Usage: check_trial_type.sh SOURCE_DIR GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER PYTHON NM JOBS
#                            [DOXYGEN [MCS MONO]]
set -euo pipefail
source=$1 generator=$2 make=$3 cc=$4 cxx=$5 python=$6 nm=$7 jobs=$8
# A tool given as - is not at hand: its check is left out.
doxygen=${9:--} mcs=${10:--} mono=${11:--}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
build=$work/build
export PYTHONDONTWRITEBYTECODE=1

parts="CMakeLists.txt cmake src include tools sim win bindings docs packaging tests samples"
mkdir -p "$tree"
for part in $parts; do cp -R "$source/$part" "$tree/"; done
# Byte code that tests running beside this one may be writing.
find "$tree" -name __pycache__ -type d -prune -exec rm -rf {} +
"$python" "$here/add_trial_type.py" "$tree"

cmake -S "$tree" -B "$build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DPython3_EXECUTABLE="$python" \
  -DSCALELINK_TESTS=OFF -DSCALELINK_BENCH=OFF -DSCALELINK_TOOLS=ON -DSCALELINK_FUZZ=OFF -DSCALELINK_SANITIZE= \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target catalogue_files >"$work/generate.log" || { cat "$work/generate.log"; exit 1; }

# What differs from the source: the two edits and the generated files.
changed=$(cd "$tree" && find $parts -type f -not -path "*/__pycache__/*" | sort | while read -r file; do
  cmp -s "$file" "$source/$file" || echo "$file"
done)
expected="bindings/dotnet/Converters.cs
bindings/python/scalelink/catalogue.json
docs/records.md
include/scalelink/scalelink_types.inc
src/protocol/catalogue.cpp
src/records/master_layouts.h
win/scalelink.def
win/scalelink64.def"
if [ "$changed" != "$expected" ]; then
  printf 'changed files:\n%s\nexpected:\n%s\n' "$changed" "$expected"
  exit 1
fi
grep -q '^SCALELINK_TYPE(Trial, 250, MASTER, 2, "Trial")$' "$tree/include/scalelink/scalelink_types.inc"
grep -q '^    StrToBinTrial = StrToBinTrial@20$' "$tree/win/scalelink.def"
grep -q '^    BinToStrTrial$' "$tree/win/scalelink64.def"
grep -q '^## 250 Trial$' "$tree/docs/records.md"
echo "the trial type added; written anew:" $(echo "$changed" | grep -v "^src/")

cmake --build "$build" -j "$jobs" --target scalelink scalelink_tool >"$work/build.log" || { cat "$work/build.log"; exit 1; }
library=$(ls "$build"/libscalelink.so.*.*)

# C and C++: the header declares the exports, the library converts.
"$cxx" -std=c++20 -Wall -Wextra -Werror -I"$tree/include" "$here/trial_check.cpp" -L"$build" -lscalelink \
  -Wl,-rpath,"$build" -o "$work/trial_check"
"$work/trial_check"

# The export lists: the library's exports are the header's, the DLL's lists
# are current, and the .NET declarations are the header's.
"$python" "$tree/tests/exports/check_exports.py" "$library" "$nm"
"$python" "$tree/win/gen_def.py" check
"$python" "$tree/bindings/dotnet/check_declarations.py"

# Python: the package finds the type through the library and binds its
# converters by the names of catalogue.json.
SCALELINK_LIBRARY=$library PYTHONPATH="$tree/bindings/python:$tree/win" "$python" - <<'PY'
import gen_def
import scalelink
from scalelink import _native, catalogue

exports = {e.name for e in gen_def.parse_header() if not e.cxx}
assert sorted(_native.PROTOTYPES) == sorted(exports), "the prototypes are not the header's C exports"
t = catalogue.find("Trial")
assert (t.code, t.key_width, t.record_size) == (250, 2, 26), t
assert "StrToBinTrial" in _native.PROTOTYPES and "BinToStrTrial" in _native.PROTOTYPES
record = scalelink.line_to_record("Trial", "7,-12.34,Apple")
assert len(record) == 26 and scalelink.record_to_line("Trial", record) == "7,-12.34,Apple"
assert scalelink.to_fields("Trial", record)["trial_name"] == "Apple"
print("python binds StrToBinTrial and BinToStrTrial")
PY

# The API reference documents the new exports (any warning fails).
if [ "$doxygen" != - ]; then
  "$doxygen" "$build/docs/Doxyfile"
  grep -q "Trial (type 250): one text line to its 26-byte record" "$build/docs/api/html/scalelink__types_8inc.html"
  echo "the API reference documents StrToBinTrial and BinToStrTrial"
fi

# C#: the binding builds and converts the type by name.
if [ "$mcs" != - ] && [ "$mono" != - ]; then
  cat >"$work/TrialCheck.cs" <<'CS'
using System;
using Scalelink;

static class TrialCheck
{
    static int Main()
    {
        byte[] record = Records.ToRecord("Trial", "7,-12.34,Apple");
        string line = Records.ToLine("Trial", record);
        if (record.Length != 26 || line != "7,-12.34,Apple") { Console.WriteLine("FAILED: " + line); return 1; }
        Console.WriteLine("C# converts the trial type");
        return 0;
    }
}
CS
  "$mcs" -nologo -warnaserror -target:library -out:"$work/Scalelink.dll" "$tree"/bindings/dotnet/*.cs
  "$mcs" -nologo -warnaserror -r:"$work/Scalelink.dll" -out:"$work/TrialCheck.exe" "$work/TrialCheck.cs"
  LD_LIBRARY_PATH=$build "$mono" "$work/TrialCheck.exe"
fi
# The program against its simulated scale: the records go out, come back and
# are deleted.
program=$build/tools/scalelink
"$program" sim --port 0 >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
  grep -q "listening on" "$work/sim.out" && break
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
[ -n "$port" ] || { cat "$work/sim.out"; exit 1; }
line=n:127.0.0.1:$port
printf '7,-12.34,Apple\n8,1.50,Pear\n' >"$work/trial.txt"
"$program" push Trial "$work/trial.txt" -l "$line"
pulled=$("$program" pull Trial -l "$line")
[ "$pulled" = "$(cat "$work/trial.txt")" ] || { printf 'pulled:\n%s\n' "$pulled"; exit 1; }
"$program" delete Trial --all -l "$line"
[ -z "$("$program" pull Trial -l "$line")" ] || { echo "Trial records left after delete --all"; exit 1; }
echo "the program writes, reads and deletes Trial records on its simulated scale"

echo "a master-data type added with one layout and one catalogue row"
