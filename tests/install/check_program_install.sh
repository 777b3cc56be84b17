#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the program there:
# it runs, its man page reads (when help2man made one), and its bash
# completion offers subcommands, options and type names.
# The man page names every environment variable the sources read, and has
# FILES and EXAMPLES; the completion, driven as bash drives it, offers type
# and report names, --format values and file names.
# Usage: check_program_install.sh BUILD_DIR WITH_MAN_PAGE(0|1) SOURCE_DIR
set -euo pipefail
build=$1
with_man=$2
source=$3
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
  for section in ENVIRONMENT FILES EXAMPLES; do
    grep -q "^\.SH \"\?$section\"\?\$" "$page" || fail "man page without $section"
  done
  # Every variable a getenv call of the program or the library reads.
  environment=$(sed -n '/^\.SH "\?ENVIRONMENT"\?$/,/^\.SH/p' "$page")
  vars=$(grep -rhoE 'getenv\("[A-Z_]+"\)' "$source/tools" "$source/src" | sed -E 's/getenv\("(.*)"\)/\1/' | sort -u)
  vars="$vars $(grep -hoE '"(LC_ALL|LC_CTYPE|LANG)"' "$source/src/platform/codepage_posix.cpp" | tr -d '"')"
  [ -n "$vars" ] || fail "no getenv found in the sources"
  for var in $vars; do
    grep -qw -- "$var" <<<"$environment" || fail "ENVIRONMENT does not name $var"
  done
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -q 'SCALELINK_LINE' <<<"$rendered" || fail "man page does not render"
    # The type lists are wrapped, and every line fits the 80 columns.
    wide=$(awk 'length > 80' <<<"$rendered")
    [ -z "$wide" ] || fail "man page lines past 80 columns: $wide"
    grep -q '^ *"Tax Rate",' <<<"$rendered" || fail "no wrapped type list"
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
# Types and reports wherever a subcommand takes them; --type's value.
[ "$(offers scalelink sync extra)" = "extra-text" ] || fail "sync types: $(offers scalelink sync extra)"
[ "$(offers scalelink delete TAR)" = "tare" ] || fail "delete types: $(offers scalelink delete TAR)"
[ "$(offers scalelink convert bra)" = "bram" ] || fail "convert types: $(offers scalelink convert bra)"
[ "$(offers scalelink collect --db x.db day)" = "day-time-report" ] || fail "collect reports"
[ "$(offers scalelink collect day-time-report mon)" = "month-time-report" ] || fail "collect's further reports"
[ "$(offers scalelink load f.csv --type tare)" = "tare" ] || fail "--type: $(offers scalelink load f.csv --type tare)"
[ "$(offers scalelink help syn)" = "sync" ] || fail "help: $(offers scalelink help syn)"
# The values of --format, each subcommand its own.
[ "$(offers scalelink push PLU f --format '')" = "text csv json" ] || fail "push formats"
[ "$(offers scalelink report --format '')" = "table text csv json" ] || fail "report formats"
[ "$(offers scalelink status --format '')" = "text json" ] || fail "status formats"
# File names after the options that take one.
mkdir "$work/files" && touch "$work/files/shops.txt" "$work/files/sales.db"
for option in --fleet --db --state -o --output; do
  offered=$(offers scalelink pull --line n:127.0.0.1:5 "$option" "$work/files/s" | tr ' ' '\n' | sort | tr '\n' ' ')
  [ "$offered" = "$work/files/sales.db $work/files/shops.txt " ] || fail "files after $option: $offered"
done
# Installed as bash loads it: complete -p names the function.
[ "$(bash -c 'source "$1"; complete -p scalelink' _ "$completion")" = "complete -o filenames -F _scalelink scalelink" ] ||
  fail "complete -p: $(bash -c 'source "$1"; complete -p scalelink' _ "$completion")"
echo "program installed: man page $with_man, completion ok"
