#!/usr/bin/env bash
# Writes help2man's include file for PROGRAM: a COMMANDS section with one subsection per
# subcommand (and theirs in turn), made from that subcommand's own --help, so the page says what
# `PROGRAM SUBCOMMAND --help` says; and a SEE ALSO section naming the other programs.
# Usage: man-commands.sh PROGRAM OUTPUT OTHER-PROGRAM...
set -euo pipefail
program=$1 output=$2
shift 2
export QT_QPA_PLATFORM=offscreen
name=$(basename "$program")

# The subcommand names that a --help text lists.
subcommands() {
    awk '/^Subcommands:/ { s = 1; next } /^[^ ]/ { s = 0 } s && /^  [a-z]/ { print $1 }'
}

# One subcommand's help as roff. Lines the top-level help has too (the shared footer) are left
# out, and so is every subcommand's -h,--help.
to_roff() {
    awk -v footer="$1" '
        BEGIN { n = split(footer, f, "\n"); for (i = 1; i <= n; i++) if (f[i] != "") common[f[i]] = 1 }
        function esc(t) { gsub(/\\/, "\\e", t); gsub(/-/, "\\-", t); sub(/^[.\x27]/, "\\\\&&", t); return t }
        /^Usage: / { sub(/^Usage: /, ""); printf ".SS \"%s\"\n", esc($0); if (desc != "") printf "%s\n", esc(desc); mode = ""; next }
        NR == 1 { desc = $0; next }
        /^(Options|Positionals|Subcommands):$/ { mode = $0; next }
        /^$/ { flush(); mode = ""; next }
        mode != "" && /^  [^ ]/ {
            line = substr($0, 3)
            split(line, parts, /  +/)
            term = parts[1]; text = substr(line, length(term) + 1); sub(/^ +/, "", text)
            if (term ~ /^-h,--help/) { skip = 1; next }
            skip = 0
            if (mode == "Subcommands:") printf ".TP\n\\fB%s\\fR\n", esc(term)
            else if (mode == "Options:") {
                split(term, w, " "); rest = substr(term, length(w[1]) + 2)
                printf ".TP\n\\fB%s\\fR%s\n", esc(w[1]), rest == "" ? "" : " " esc(rest)
            } else {
                split(term, w, " "); rest = substr(term, length(w[1]) + 2)
                printf ".TP\n\\fI%s\\fR%s\n", esc(w[1]), rest == "" ? "" : " " esc(rest)
            }
            if (text != "") printf "%s\n", esc(text)
            next
        }
        mode != "" && /^   +[^ ]/ { if (!skip) { t = $0; sub(/^ +/, "", t); printf "%s\n", esc(t) } ; next }
        { if (!($0 in common)) pre = pre esc($0) "\n" }
        function flush() { if (pre != "") printf ".PP\n.nf\n%s.fi\n", pre; pre = "" }
        END { flush() }
    '
}

top=$("$program" --help 2>&1 || true)
footer=$(awk '/^Subcommands:/ { s = 1; next } s && /^$/ { f = 1; next } f' <<<"$top")
{
    words=$(subcommands <<<"$top")
    if [ -n "$words" ]; then
        echo "[COMMANDS]"
        # Breadth first: the commands, then each one's own subcommands.
        queue=()
        for w in $words; do queue+=("$w"); done
        while [ ${#queue[@]} -gt 0 ]; do
            cmd=${queue[0]}
            queue=("${queue[@]:1}")
            # shellcheck disable=SC2086
            help=$("$program" $cmd --help 2>&1 || true)
            to_roff "$footer" <<<"$help"
            for w in $(subcommands <<<"$help"); do queue+=("$cmd $w"); done
        done
    fi
    echo "[SEE ALSO]"
    others=()
    for o in "$@"; do [ "$o" = "$name" ] || others+=("\\fB${o//-/\\-}\\fR(1)"); done
    (IFS=,; echo "${others[*]}" | sed 's/,/, /g')
} >"$output"
