#!/usr/bin/env bash
# Installs the Python package offline into a fresh virtual environment of every
# python3 on the PATH, with and without build isolation, and uses it from
# outside the source tree: through SCALELINK_LIBRARY, then with the library
# next to the installed package.
# Usage: check_python_install.sh PACKAGE_DIR LIBRARY
set -euo pipefail
package=$1
library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 PIP_NO_CACHE_DIR=1
unset SCALELINK_LIBRARY

use='
import scalelink, sys
assert scalelink.__file__.startswith(sys.prefix), scalelink.__file__
assert scalelink.crc16(b"123456789") == 0x31C3
tare = scalelink.to_record("Tare", {"tare_number": 3, "tare_value": 250})  # the catalogue from the library
assert scalelink.to_fields("Tare", tare) == {"tare_number": 3, "tare_value": 250}
print(sys.version.split()[0], "uses", scalelink.library()._name)
'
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
  "$venv/bin/pip" install -q --no-build-isolation --force-reinstall "$package"
  (cd "$work" && SCALELINK_LIBRARY=$library "$venv/bin/python" -c "$use")
  installed=$(cd "$work" && "$venv/bin/python" -c 'import importlib.util as u, os; print(os.path.dirname(u.find_spec("scalelink").origin))')
  cp "$library" "$installed/libscalelink.so.1"
  (cd "$work" && "$venv/bin/python" -c "$use" | grep -q "uses $installed/libscalelink.so.1")
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "no python3 on the PATH" >&2; exit 1; }
echo "python package installed and used with $checked interpreters"
