#!/usr/bin/env bash
# Installs the Python package offline into a fresh virtual environment of every
# python3 on the PATH, as an integrator does (`pip install ./bindings/python`,
# no environment variable), and uses it from outside the source tree: the
# wheel carries the library (a platform wheel), the example walks through
# against a simulated scale, and the system's library is the fallback. Then
# the library named by a config setting, without build isolation, and the pure
# wheel of library=system.
# Usage: check_python_install.sh PACKAGE_DIR LIBRARY [SCALELINK_PROGRAM]
set -euo pipefail
package=$(cd "$1" && pwd)
library=$(realpath "$2")
program=${3:-}
example=$package/../../examples/python/scale_walk.py
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1
unset SCALELINK_LIBRARY SCALELINK_BUILD_DIR LD_LIBRARY_PATH

if [ -n "$program" ]; then
  "$program" sim --port 0 --scale-type 7 >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q "listening on 127.0.0.1:" "$work/sim.out" && break
    sleep 0.1
  done
  port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/sim.out")
  [ -n "$port" ] || { echo "the simulator did not start: $(cat "$work/sim.out")" >&2; exit 1; }
fi

use='
import scalelink, sys
assert scalelink.__file__.startswith(sys.prefix), scalelink.__file__
assert scalelink.crc16(b"123456789") == 0x31C3
tare = scalelink.to_record("Tare", {"tare_number": 3, "tare_value": 250})  # the catalogue from the library
assert scalelink.to_fields("Tare", tare) == {"tare_number": 3, "tare_value": 250}
print(sys.version.split()[0], "uses", scalelink.library()._name)
'
installed_dir='import importlib.util as u, os; print(os.path.dirname(u.find_spec("scalelink").origin))'
seen=" "
checked=0
for python in $(which -a python3); do
  # pyenv's shim is a script: ask the interpreter itself.
  real=$("$python" -c 'import os, sys; print(os.path.realpath(sys.executable))')
  case "$seen" in *" $real "*) continue ;; esac
  seen="$seen$real "
  venv="$work/venv$checked"
  "$python" -m venv "$venv"
  "$venv/bin/pip" install -q "$package"
  installed=$(cd "$work" && "$venv/bin/python" -c "$installed_dir")
  carried=$installed/libscalelink.so.1
  [ -f "$carried" ] || { echo "$real: the installed package carries no library" >&2; exit 1; }
  ls "$venv"/lib/python3*/site-packages/scalelink-*.dist-info/WHEEL >/dev/null
  grep -q "^Tag: py3-none-linux_" "$venv"/lib/python3*/site-packages/scalelink-*.dist-info/WHEEL
  (cd "$work" && "$venv/bin/python" -c "$use" | grep -q "uses $carried\$")
  if [ -n "$program" ]; then
    (cd "$work" && "$venv/bin/python" "$example" 127.0.0.1 "$port" >"$work/walk.out")
    grep -q "^scale type 7\$" "$work/walk.out"
    grep -q "^tares: \['1,250', '2,500', '3,-20'\]\$" "$work/walk.out"
  fi

  # The library named by a config setting, without build isolation.
  "$venv/bin/pip" install -q --no-build-isolation --force-reinstall --config-settings "library=$library" "$package"
  cmp "$library" "$carried"
  (cd "$work" && "$venv/bin/python" -c "$use" | grep -q "uses $carried\$")

  # Without the carried library: the system's, else an error that says so.
  rm "$carried"
  (cd "$work" && LD_LIBRARY_PATH=$(dirname "$library") "$venv/bin/python" -c "$use" | grep -q "uses libscalelink.so.1\$")
  if (cd "$work" && "$venv/bin/python" -c "import scalelink; scalelink.library()" 2>"$work/error"); then
    echo "$real: the package loaded a library that is not there" >&2
    exit 1
  fi
  grep -q "libscalelink not found" "$work/error"
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "no python3 on the PATH" >&2; exit 1; }

# library=system: a pure wheel, without a library.
"$venv/bin/pip" wheel -q --no-deps --config-settings library=system -w "$work/wheels" "$package"
"$venv/bin/python" - "$work/wheels/scalelink-1.0.0-py3-none-any.whl" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
assert "scalelink/scale.py" in names and not [n for n in names if "libscalelink" in n], names
PY
echo "python package installed and used with $checked interpreters"
