#!/usr/bin/env bash
# Makes the Debian packages of a Linux build, split as Debian splits a library:
#   libscalelink1     the shared library, its shlibs and symbols files and an
#                     ldconfig trigger
#   libscalelink-dev  the headers, the pkg-config modules, the CMake package,
#                     docs/records.md and the API reference (Doxygen)
#   scalelink         the program, its man page and bash completion (made only
#                     when the build has the program)
# from what `cmake --install` puts under /usr, with packaging/debian/ (control,
# changelog, copyright) and dpkg's own tools. Binaries are stripped as
# dh_strip strips them, the man page and changelog compressed as dh_compress
# does. Every installed file goes to exactly one package: a file that no rule
# below places fails the run.
# Usage: make_debs.sh BUILD_DIR OUT_DIR
set -euo pipefail
umask 022
build=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
source=$(cd "$(dirname "$0")/.." && pwd)
debian=$source/packaging/debian
fail() { echo "make_debs.sh: $*" >&2; exit 1; }

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
[ -n "$version" ] && [ -n "$libdir" ] || fail "$build is no configured scalelink build"
changelog_version=$(dpkg-parsechangelog -l "$debian/changelog" -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog is at $changelog_version, the build at $version: add an entry"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
# dpkg's tools read debian/control and debian/changelog of the current folder
# and expect each package's tree in debian/PACKAGE.
tree=$work/debian
mkdir -p "$tree"
cp "$debian/control" "$debian/changelog" "$tree/"
cmake --install "$build" --prefix "$stage/usr" >/dev/null
# The reference, rendered by the docs target.
cmake --build "$build" --target docs >/dev/null || fail "the API reference did not render (doxygen?)"

# Moves the given paths (relative to the staged /usr's parent) into a package's tree.
place() {
  local package=$1 path
  shift
  for path; do
    [ -e "$stage/$path" ] || [ -L "$stage/$path" ] || fail "$path was not installed"
    mkdir -p "$tree/$package/$(dirname "$path")"
    mv "$stage/$path" "$tree/$package/$path"
  done
}
cd "$stage"
place libscalelink1 usr/"$libdir"/libscalelink.so.1 usr/"$libdir"/libscalelink.so.1.*
place libscalelink-dev usr/"$libdir"/libscalelink.so usr/"$libdir"/pkgconfig usr/"$libdir"/cmake/scalelink \
  usr/include/scalelink
packages=(libscalelink1 libscalelink-dev)
if [ -e usr/bin/scalelink ]; then
  [ -e usr/share/man/man1/scalelink.1 ] || fail "no man page for the program (help2man, scripts/setup.sh installs it)"
  place scalelink usr/bin/scalelink usr/share/man/man1/scalelink.1 usr/share/bash-completion/completions/scalelink
  packages+=(scalelink)
fi
left=$(find . ! -type d | sort)
[ -z "$left" ] || fail "installed, but in no package: $left"
cd "$tree"

# Documents: each package's copyright and changelog; the field lists in the
# development files and beside the program (its CSV and JSON field names);
# the reference. Text over 4 kB compressed, as Debian's policy asks.
for package in "${packages[@]}"; do
  doc=$tree/$package/usr/share/doc/$package
  mkdir -p "$doc"
  cp "$debian/copyright" "$doc/copyright"
  gzip -9nc "$debian/changelog" >"$doc/changelog.gz"
  case $package in
  libscalelink-dev | scalelink) gzip -9nc "$source/docs/records.md" >"$doc/records.md.gz" ;;
  esac
done
cp -r "$build/docs/api/html" libscalelink-dev/usr/share/doc/libscalelink-dev/reference
if [ -d scalelink ]; then
  gzip -9n scalelink/usr/share/man/man1/scalelink.1
fi

# Stripped as dh_strip does: shared libraries of their unneeded symbols,
# programs of all; both without the compiler's comment and note sections.
strip --remove-section=.comment --remove-section=.note --strip-unneeded libscalelink1/usr/"$libdir"/libscalelink.so.1.*
if [ -d scalelink ]; then
  strip --remove-section=.comment --remove-section=.note scalelink/usr/bin/scalelink
fi

cd "$work"
for package in "${packages[@]}"; do
  mkdir -p debian/"$package"/DEBIAN
  chmod 755 debian/"$package"
done
lib=$(echo debian/libscalelink1/usr/"$libdir"/libscalelink.so.1.*)
dpkg-shlibdeps -Tdebian/libscalelink1.substvars "$lib"
# The symbols as built; programs built against this version depend on it.
dpkg-gensymbols -plibscalelink1 -v"$version" -Pdebian/libscalelink1 -e"$lib" -O"$work/symbols" -q
{ head -n1 "$work/symbols"; echo "* Build-Depends-Package: libscalelink-dev"; tail -n +2 "$work/symbols"; } \
  >debian/libscalelink1/DEBIAN/symbols
echo "libscalelink 1 libscalelink1 (>= $version)" >debian/libscalelink1/DEBIAN/shlibs
echo "activate-noawait ldconfig" >debian/libscalelink1/DEBIAN/triggers
: >debian/libscalelink-dev.substvars
if [ -d debian/scalelink ]; then
  dpkg-shlibdeps -Tdebian/scalelink.substvars debian/scalelink/usr/bin/scalelink
fi

for package in "${packages[@]}"; do
  dpkg-gencontrol -p"$package" -Pdebian/"$package" -Tdebian/"$package".substvars
  (cd debian/"$package" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
  dpkg-deb --root-owner-group --build debian/"$package" "$out/${package}_${version}_$(dpkg --print-architecture).deb" >/dev/null
done
echo "made ${packages[*]} $version in $out"
