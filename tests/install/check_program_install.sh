#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the program there:
# it runs, its man page reads (when help2man made one), and its bash
# completion offers subcommands, options and type names.
# Usage: check_program_install.sh BUILD_DIR WITH_MAN_PAGE(0|1)
set -euo pipefail
build=$1
with_man=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix
fail() { echo "FAILED: $*" >&2; exit 1; }

"$prefix/bin/scalelink" --version | grep -q '^scalelink [0-9]' || fail "installed scalelink --version"

page=$prefix/share/man/man1/scalelink.1
if [ "$with_man" = 1 ]; then
  [ -f "$page" ] || fail "no man page at $page"
  grep -q '^\.SH SYNOPSIS' "$page" || fail "man page without a synopsis"
  grep -q 'scalelink push' "$page" || fail "man page without the push subcommand"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'SCALELINK_LINE' || fail "man page does not render"
  fi
else
  [ ! -e "$page" ] || fail "a man page without help2man"
fi

completion=$prefix/share/bash-completion/completions/scalelink
[ -f "$completion" ] || fail "no bash completion at $completion"
# What the completion offers for the words typed so far (the last is the
# word being completed).
offers() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _scalelink; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
[ "$(offers scalelink pu)" = "push pull" ] || fail "subcommands: $(offers scalelink pu)"
[ "$(offers scalelink push --dr)" = "--dry-run" ] || fail "options: $(offers scalelink push --dr)"
[ "$(offers scalelink push Ext)" = "extra-text" ] || fail "types: $(offers scalelink push Ext)"
[ "$(offers scalelink pull --line n:127.0.0.1:5 tax)" = "tax-rate" ] || fail "types after an option"
[ "$(offers scalelink report day)" = "day-time-report" ] || fail "reports: $(offers scalelink report day)"
[ "$(offers scalelink --ver)" = "--version" ] || fail "top-level options"
echo "program installed: man page $with_man, completion ok"
