#!/usr/bin/env bash
# Makes the Debian packages of a Linux build (packaging/make_debs.sh), runs
# lintian on them (any error fails), installs all three on this machine,
# builds the C++ example against them (CMake and pkg-config) and runs it
# against the installed program's simulated scale, then purges them and
# checks that nothing of them is left. Needs root.
# Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" != 0 ]; then
  echo "check_deb.sh: installing a package needs root (SCALELINK_WITH_DEB=0 leaves this test out)" >&2
  exit 1
fi
packages=(libscalelink1 libscalelink-dev scalelink)
libdir=/usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
# One run at a time on a machine: the packages have one name each.
exec 9>/var/lock/scalelink-deb-test.lock
flock 9
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }
for package in "${packages[@]}"; do
  if installed "$package"; then
    echo "check_deb.sh: $package is installed already; not replacing it" >&2
    exit 1
  fi
done

work=$(mktemp -d)
cleanup() {
  local present=() package
  for package in "${packages[@]}"; do
    if dpkg-query -W "$package" >/dev/null 2>&1; then present+=("$package"); fi
  done
  if [ ${#present[@]} -gt 0 ]; then dpkg --purge "${present[@]}" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

if ! bash "$source/packaging/make_debs.sh" "$build" "$work/debs" >"$work/make.log" 2>&1; then
  cat "$work/make.log" >&2
  exit 1
fi
debs=()
for package in "${packages[@]}"; do
  debs+=("$(ls "$work/debs/${package}"_*.deb)")
done
version=$(dpkg-deb -f "${debs[0]}" Version)

fails=0
failed() {
  echo "failed: $*" >&2
  fails=$((fails + 1))
}
check() { "$@" >/dev/null 2>&1 || failed "$*"; }

# lintian: errors fail, warnings are shown (README.md tells why each stays).
lintian_status=0
lintian --fail-on error "${debs[@]}" >"$work/lintian.out" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.out" | sed 's/^/lintian: /' || true
[ "$lintian_status" = 0 ] || failed "lintian (status $lintian_status)"

# Only the program depends on SQLite and OpenSSL.
for deb in "${debs[@]}"; do
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$(dpkg-deb -f "$deb" Package):$depends" in
  scalelink:*libsqlite3*libssl*) ;;
  scalelink:*) failed "scalelink does not depend on SQLite and OpenSSL: $depends" ;;
  *libsqlite3* | *libssl*) failed "$(basename "$deb") depends on SQLite or OpenSSL: $depends" ;;
  esac
done

# What the packages hold that this machine lacks now (files, and folders
# such as /usr/include/scalelink): none of it may be left after the purge.
for deb in "${debs[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done | sed 's|^\./|/|; s|/$||' | sort -u \
  | grep -v '^$' >"$work/paths"
while read -r path; do
  if [ ! -e "$path" ] && [ ! -L "$path" ]; then echo "$path"; fi
done <"$work/paths" >"$work/new_paths"

dpkg -i "${debs[@]}" >/dev/null
for f in "$libdir"/libscalelink.so.1 "$libdir"/libscalelink.so /usr/include/scalelink/scalelink.h \
         /usr/include/scalelink/scalelink.hpp /usr/include/scalelink/scalelink_types.inc "$libdir"/pkgconfig/scalelink.pc "$libdir"/pkgconfig/scalelink-cxx.pc \
         "$libdir"/cmake/scalelink/scalelinkConfig.cmake /usr/share/doc/libscalelink-dev/records.md.gz \
         /usr/share/doc/libscalelink-dev/reference/index.html /usr/bin/scalelink \
         /usr/share/man/man1/scalelink.1.gz /usr/share/bash-completion/completions/scalelink; do
  check test -e "$f"
done
# The ldconfig trigger ran.
check sh -c 'ldconfig -p | grep -q "libscalelink.so.1 "'
check test "$(pkg-config --modversion scalelink)" = "$version"
check test "$(pkg-config --modversion scalelink-cxx)" = "$version"
check /usr/bin/scalelink --help
if command -v man >/dev/null; then
  check sh -c 'MANWIDTH=80 man scalelink 2>/dev/null | grep -q SCALELINK_LINE'
fi
# The example through CMake and pkg-config, naming no C++ standard, run
# against the installed simulator.
bash "$source/tests/install/check_example.sh" /usr "$source" || failed "the C++ example against the packages"

dpkg --purge "${packages[@]}" >/dev/null
for package in "${packages[@]}"; do
  check sh -c "! dpkg-query -W -f='\${Status}' $package 2>/dev/null | grep -q 'ok installed'"
done
while read -r path; do
  if [ -e "$path" ] || [ -L "$path" ]; then failed "$path is left after the purge"; fi
done <"$work/new_paths"
check sh -c '! ldconfig -p | grep -q "libscalelink.so.1 "'
names=$(for deb in "${debs[@]}"; do basename "$deb"; done | tr '\n' ' ')
if [ "$fails" != 0 ]; then
  echo "Debian packages ${names% }: $fails checks failed" >&2
  exit 1
fi
echo "Debian packages ${names% }: lintian without errors; installed, used by the C++ example, purged, nothing left"
