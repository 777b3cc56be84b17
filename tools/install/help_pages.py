#!/usr/bin/env python3
"""Pages made from the scalelink program's own help texts at build time.

  help_pages.py completion PROGRAM OUT   bash completion: subcommands, options, type and
                                         report names, --format values, file names
  help_pages.py man-include PROGRAM OUT  help2man include file: every subcommand's help
"""
import os
import re
import subprocess
import sys


def run(program, *args, columns=1000):
    env = dict(os.environ, COLUMNS=str(columns), LC_ALL="C.UTF-8")
    return subprocess.run([program, *args], check=True, capture_output=True, text=True, env=env).stdout


def subcommands(program):
    text = run(program, "--help")
    block = text.split("subcommands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.strip()]


OPTION = re.compile(r"^ {2}(?:(-\w), )?(--[a-z][\w-]*)(?: ([A-Z][A-Z_]*))?(?:\s+(.*))?$", re.M)


def options(help_text):
    """Long option names; the options that take a value, with its placeholder
    (PATH, N, ...); and the values of --format."""
    names, valued, formats = [], {}, []
    for m in OPTION.finditer(help_text):
        short, name, value, text = m.groups()
        if name not in names:
            names.append(name)
        if value:
            valued[name] = value
            if short:
                valued[short] = value
        if name == "--format" and text:
            # "text (default), csv or json" and what may follow a colon.
            listed = re.sub(r"\([^)]*\)?", "", text).split(":", 1)[0]
            formats = [w for w in re.split(r",\s*|\s+or\s+|\s+", listed) if re.fullmatch(r"[a-z]+", w)]
    return names, valued, formats


def quoted_names(help_text, heading):
    """The quoted names listed after heading, lower case, blanks as dashes."""
    tail = help_text.split(heading, 1)[1].split("\n\n", 1)[0]
    return [n.lower().replace(" ", "-") for n in re.findall(r'"([^"]+)"', tail)]


def positional_words(sub, help_text):
    """What the first positional argument of a subcommand names, from its
    usage line ("usage: scalelink SUB TYPE ..."): the list types, types_all
    or reports, or none; and whether every positional names one
    (REPORT...)."""
    usage = help_text.split("\n", 1)[0].split()
    first = usage[3] if len(usage) > 3 else ""
    if first == "TYPE":
        return ("types_all" if sub == "convert" else "types"), False
    if first in ("NAME", "REPORT", "REPORT..."):
        return "reports", first.endswith("...")
    return "", False


def completion(program, out):
    subs = subcommands(program)
    helps = {s: run(program, "help", s) for s in subs}
    types = quoted_names(helps["push"], "code:\n")
    types_all = quoted_names(helps["convert"], "code:\n")
    reports = quoted_names(helps["report"], "code:\n")
    cases, valued_all, file_options, typed_options = [], set(), set(), set()
    for s in subs:
        names, valued, formats = options(helps[s])
        if "--help" not in names:
            names.append("--help")
        valued_all.update(valued)
        file_options.update(o for o, v in valued.items() if v in ("PATH", "FILE", "DIR"))
        typed_options.update(o for o, v in valued.items() if v == "TYPE")
        words, every = positional_words(s, helps[s])
        cases.append(f'        {s}) opts="{" ".join(names)}" formats="{" ".join(formats)}" '
                     f'words="{words}" every={1 if every else 0} ;;')
    cases.append('        help) words=subs ;;')
    script = f"""# bash completion for scalelink: subcommands, options, type and report
# names, the values of --format and file names where an option takes one.
# Generated from the program's help texts by tools/install/help_pages.py.

_scalelink()
{{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}
    local subs="{" ".join(subs)} help"
    local types="{" ".join(types)}"
    local types_all="{" ".join(types_all)}"
    local reports="{" ".join(reports)}"
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$subs --help --version" -- "$cur"))
        return
    fi
    local sub=${{COMP_WORDS[1]}} opts="" formats="" words="" every=0
    case "$sub" in
{chr(10).join(cases)}
    esac
    # words names the list that the positional arguments take.
    [ -n "$words" ] && words=${{!words}}
    # The value of an option: files where it names one, the formats, the
    # types, else nothing to offer.
    case "$prev" in
        {"|".join(sorted(file_options))}) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "$formats" -- "$cur")); return ;;
        {"|".join(sorted(typed_options)) or "--type"}) COMPREPLY=($(compgen -W "$types" -- "${{cur,,}}")); return ;;
        {"|".join(sorted(valued_all))}) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    # The first argument after the subcommand (every one, for REPORT...)
    # names a type or a report.
    local i n=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case "${{COMP_WORDS[i]}}" in
            {"|".join(sorted(valued_all))}) ((i++)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done
    if [ -n "$words" ] && {{ [ "$n" -eq 0 ] || [ "$every" = 1 ]; }}; then
        COMPREPLY=($(compgen -W "$words" -- "${{cur,,}}"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}}
complete -o filenames -F _scalelink scalelink
"""
    with open(out, "w", encoding="utf-8") as f:
        f.write(script)


def roff(text):
    lines = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e")
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


# Every environment variable the program reads (tests/install checks the
# sources' getenv calls against this list).
ENVIRONMENT = [
    ("SCALELINK_LINE", "The scales to work on when no \\fB--line\\fR is given: line descriptions "
                       "n:ADDRESS:PORT joined by commas."),
    ("SCALELINK_FLEET", "The fleet file to use when neither \\fB--line\\fR, \\fB--fleet\\fR nor "
                        "\\fBSCALELINK_LINE\\fR is given."),
    ("XDG_STATE_HOME", "Where the default state store lies: \\fI$XDG_STATE_HOME/scalelink/state.db\\fR "
                       "(an absolute path; else \\fBHOME\\fR is used)."),
    ("HOME", "The default state store is \\fI~/.local/state/scalelink/state.db\\fR when "
             "\\fBXDG_STATE_HOME\\fR is not set."),
    ("TMPDIR", "Where standard input and the UTF-8 form of a UTF-16 file are kept while they are "
               "read (default \\fI/tmp\\fR); the files have no name and are gone at the end."),
    ("COLUMNS", "The width help texts are wrapped to when standard output is not a terminal."),
    ("TERM", "With \\fBdumb\\fR, progress is shown as plain lines, without moving the cursor."),
    ("NO_COLOR", "When set and not empty, progress is shown as plain lines, as for TERM=dumb."),
    ("LC_ALL, LC_CTYPE, LANG", "The locale's character set, in which the library reads and writes the "
                               "texts of records (the first of them that is set; UTF-8 for C and POSIX)."),
]

FILES = [
    ("~/.local/state/scalelink/state.db", "The state store of \\fBsync\\fR, \\fBstatus\\fR, \\fBpush "
     "--state\\fR and \\fBdelete --state\\fR (SQLite; see \\fBXDG_STATE_HOME\\fR); \\fB--state\\fR names "
     "another."),
    ("FLEET FILE", "One scale a line: NAME n:ADDRESS:PORT [TAGS], TAGS joined by commas; # starts a "
     "comment. Named by \\fB--fleet\\fR or \\fBSCALELINK_FLEET\\fR."),
    ("@FILE", "A list of line descriptions, one a line, where \\fB--line\\fR takes one."),
    ("RECORD FILES", "What \\fBpush\\fR, \\fBsync\\fR and \\fBload\\fR read: text lines, CSV or JSON "
     "Lines (\\fB--format\\fR), in UTF-8 or UTF-16 with its byte-order mark; what \\fBpull\\fR prints "
     "pushes back."),
    ("SALES DATABASE", "The SQLite file \\fBcollect --db\\fR adds the scales' report lines to."),
]

EXAMPLES = [
    ("Check that the scales of a fleet answer:", "scalelink probe --fleet shops.txt"),
    ("Read every PLU of a scale as CSV and write them back after editing:",
     "export SCALELINK_LINE=n:192.168.1.50:5555\n"
     "scalelink pull PLU --format csv -o plu.csv\n"
     "scalelink push PLU plu.csv --format csv"),
    ("Push a spreadsheet's prices saved with semicolons and decimal commas:",
     "scalelink push PLU prices.csv --fleet shops.txt \\\n"
     "    --format csv --delimiter ';' --decimal-comma"),
    ("Bring every scale tagged north to hold exactly a file's PLUs:",
     "scalelink sync PLU plu.txt --fleet shops.txt --only north --delete"),
    ("Collect a day's sales report of every scale into SQLite:",
     "scalelink collect Day-Time-Report --db sales.db --fleet shops.txt"),
    ("Try it all against simulated scales on this machine:", "scalelink sim --port 5555 &\n"
     "SCALELINK_LINE=n:127.0.0.1:5555 scalelink pull Tax-Rate"),
]


def man_include(program, out):
    parts = ["[SUBCOMMANDS]"]
    # The help texts are at most 80 columns: at the left margin, not indented
    # as the man page's text is, they fit a page read at 80 columns; the type
    # lists, which the program wraps to the width given, wrapped to 72.
    for s in subcommands(program):
        parts.append(f'.SS "scalelink {s}"\n.nf\n.in 0\n{roff(run(program, "help", s, columns=72))}\n.in\n.fi')
    parts.append("[ENVIRONMENT]\n" + "\n".join(f".TP\n.B {name}\n{text}" for name, text in ENVIRONMENT))
    parts.append("[FILES]\n" + "\n".join(f".TP\n.I {name}\n{text}" for name, text in FILES))
    parts.append("[EXAMPLES]\n" + "\n".join(f".PP\n{text}\n.PP\n.RS\n.nf\n{roff(cmd)}\n.fi\n.RE"
                                            for text, cmd in EXAMPLES))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("completion", "man-include"):
        sys.exit(__doc__)
    (completion if sys.argv[1] == "completion" else man_include)(sys.argv[2], sys.argv[3])
