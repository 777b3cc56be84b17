#!/usr/bin/env python3
"""Pages made from the scalelink program's own help texts at build time.

  help_pages.py completion PROGRAM OUT   bash completion: subcommands, options, type names
  help_pages.py man-include PROGRAM OUT  help2man include file: every subcommand's help
"""
import os
import re
import subprocess
import sys


def run(program, *args):
    env = dict(os.environ, COLUMNS="1000", LC_ALL="C.UTF-8")
    return subprocess.run([program, *args], check=True, capture_output=True, text=True, env=env).stdout


def subcommands(program):
    text = run(program, "--help")
    block = text.split("subcommands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in block.splitlines() if line.strip()]


def options(help_text):
    """Long option names, and those that take a value."""
    names, valued = [], []
    for m in re.finditer(r"^ {2}(?:-\w, )?(--[a-z][\w-]*)( [A-Z][A-Z_]*)?", help_text, re.M):
        if m.group(1) not in names:
            names.append(m.group(1))
        if m.group(2):
            valued.append(m.group(1))
        short = re.match(r"^ {2}(-\w), ", m.group(0))
        if short and m.group(2):
            valued.append(short.group(1))
    return names, valued


def quoted_names(help_text, heading):
    """The quoted names listed after heading, lower case, blanks as dashes."""
    tail = help_text.split(heading, 1)[1].split("\n\n", 1)[0]
    return [n.lower().replace(" ", "-") for n in re.findall(r'"([^"]+)"', tail)]


def completion(program, out):
    subs = subcommands(program)
    helps = {s: run(program, "help", s) for s in subs}
    types = quoted_names(helps["push"], "code:\n")
    types_all = quoted_names(helps["convert"], "code:\n")
    reports = quoted_names(helps["report"], "code:\n")
    cases, valued_all = [], set()
    for s in subs:
        names, valued = options(helps[s])
        if "--help" not in names:
            names.append("--help")
        valued_all.update(valued)
        cases.append(f'        {s}) opts="{" ".join(names)}" ;;')
    first = {"push": "$types", "pull": "$types", "delete": "$types", "convert": "$types_all",
             "report": "$reports", "help": "$subs"}
    firsts = "\n".join(f"        {s}) words=\"{w}\" ;;" for s, w in first.items())
    script = f"""# bash completion for scalelink: subcommands, options and type names.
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
    local sub=${{COMP_WORDS[1]}} opts="" words=""
    case "$sub" in
{chr(10).join(cases)}
    esac
    # The value of an option: files where it names one, else nothing to offer.
    case "$prev" in
        -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        {"|".join(sorted(valued_all))}) return ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
        return
    fi
    # The first argument after the subcommand names a type or a report.
    local i n=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case "${{COMP_WORDS[i]}}" in
            {"|".join(sorted(valued_all))}) ((i++)) ;;
            -*) ;;
            *) ((n++)) ;;
        esac
    done
    if [ "$n" -eq 0 ]; then
        case "$sub" in
{firsts}
        esac
        if [ -n "$words" ]; then
            COMPREPLY=($(compgen -W "$words" -- "${{cur,,}}"))
            return
        fi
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


def man_include(program, out):
    parts = ["[SUBCOMMANDS]"]
    for s in subcommands(program):
        parts.append(f'.SS "scalelink {s}"\n.nf\n{roff(run(program, "help", s))}\n.fi')
    parts.append("[ENVIRONMENT]\n.TP\n.B SCALELINK_LINE\n"
                 "The scales to work on when no \\fB--line\\fR is given: line descriptions "
                 "n:ADDRESS:PORT joined by commas.")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("completion", "man-include"):
        sys.exit(__doc__)
    (completion if sys.argv[1] == "completion" else man_include)(sys.argv[2], sys.argv[3])
