#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh [win32|win64] PREFIX [PROGRAM [ARGS...]]
# PREFIX is a private Wine prefix of that architecture (default win32), made
# on first use; no display is needed and Wine's own diagnostics are off.
set -e
arch=win32
case "$1" in
win32 | win64)
    arch=$1
    shift
    ;;
esac
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine=wine
if [ "$arch" = win64 ]; then
    # Debian keeps the 64-bit loader off the PATH.
    wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
fi
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Parallel tests share one prefix; the first one makes it.
    (
        flock 9
        [ -f "$prefix/system.reg" ] || "$wine" wineboot.exe -i >/dev/null 2>&1
    ) 9>"$prefix.lock"
fi
[ $# -gt 0 ] || exit 0  # only make the prefix
exec "$wine" "$@"
