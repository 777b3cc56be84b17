#!/bin/sh
# Runs a Windows program under Wine: wine-run.sh PREFIX [PROGRAM [ARGS...]]
# PREFIX is a private 32-bit Wine prefix, made on first use; no display is
# needed and Wine's own diagnostics are off.
set -e
prefix=$(realpath -m "$1")
shift
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    # Parallel tests share one prefix; the first one makes it.
    (
        flock 9
        [ -f "$prefix/system.reg" ] || wineboot -i >/dev/null 2>&1
    ) 9>"$prefix.lock"
fi
[ $# -gt 0 ] || exit 0  # only make the prefix
exec wine "$@"
