#!/usr/bin/env bash
# Makes the Debian package of a Linux build with cpack, installs it on this
# machine, builds the C++ example against it (CMake and pkg-config) and runs
# it against the installed program's simulated scale, then removes the
# package and checks that nothing of it is left. Needs root.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "check_deb.sh: installing a package needs root (SCALELINK_WITH_DEB=0 leaves this test out)" >&2
  exit 1
fi
# One run at a time on a machine: the package has one name.
exec 9>/var/lock/scalelink-deb-test.lock
flock 9
installed() { [ "$(dpkg-query -W -f='${Status}' scalelink 2>/dev/null)" = "install ok installed" ]; }
if installed; then
  echo "check_deb.sh: a scalelink package is installed already; not replacing it" >&2
  exit 1
fi

work=$(mktemp -d)
cleanup() {
  if installed; then dpkg -r scalelink >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! cpack -G DEB -B "$work" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=$(ls "$work"/scalelink_*.deb)
version=$(dpkg-deb -f "$deb" Version)
dpkg -i "$deb" >/dev/null

fails=0
check() {
  if ! "$@" >/dev/null 2>&1; then
    echo "failed: $*" >&2
    fails=$((fails + 1))
  fi
}
for f in /usr/lib/libscalelink.so.1 /usr/include/scalelink/scalelink.h /usr/include/scalelink/scalelink.hpp \
         /usr/lib/pkgconfig/scalelink.pc /usr/lib/cmake/scalelink/scalelinkConfig.cmake /usr/bin/scalelink; do
  check test -e "$f"
done
check sh -c 'ldconfig -p | grep -q "libscalelink.so.1 "'
check test "$(pkg-config --modversion scalelink)" = "$version"
check /usr/bin/scalelink --help
# The example through CMake and pkg-config, naming no C++ standard, run
# against the installed simulator.
check bash "$source/tests/install/check_example.sh" /usr "$source"

dpkg -r scalelink >/dev/null
check sh -c '! dpkg-query -W -f="\${Status}" scalelink 2>/dev/null | grep -q "ok installed"'
for f in /usr/lib/libscalelink.so.1 /usr/include/scalelink /usr/lib/cmake/scalelink /usr/bin/scalelink; do
  check test ! -e "$f"
done
check sh -c '! ldconfig -p | grep -q "libscalelink.so.1 "'
if [ "$fails" != 0 ]; then
  echo "Debian package $(basename "$deb"): $fails checks failed" >&2
  exit 1
fi
echo "Debian package $(basename "$deb"): installed, used by the C++ example, removed"
