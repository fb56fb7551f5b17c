#!/usr/bin/env bash
# The manual pages render without a warning, and each says everything that its program's --help
# lists: every command and every option, as a word of the rendered page.
# usage: man-pages.sh MAN_DIR BREVANE_CLI TARVIK_SIM
set -uo pipefail
man_dir=$1 cli=$2 sim=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# One paragraph per line, never hyphenated across lines: what is searched is what a reader sees.
render() { MANWIDTH=10000 MAN_KEEP_FORMATTING= man -l "$1" 2>/dev/null | col -bx; }

for page in brevane brevane-cli tarvik-sim; do
    file=$man_dir/$page.1
    [ -f "$file" ] || { fail "$file is missing"; continue; }
    warnings=$(MANWIDTH=80 man --warnings=w -l "$file" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1 renders with warnings:"$'\n'"$warnings"
    [ -n "$(render "$file")" ] || fail "$page.1 renders empty"
done

# Each word of --help that names a command (the first word of an entry) or an option (any word
# that begins with '-') must be a word of the page, the commands in its COMMANDS section.
check_help() { # <program> <page> <commands section or ''>
    local help page text section word
    help=$("$1" --help) || { fail "$1 --help failed"; return; }
    page=$(render "$man_dir/$2.1")
    section=$page
    if [ -n "$3" ]; then
        section=$(printf '%s\n' "$page" | sed -n "/^$3\$/,/^[A-Z][A-Z ]*\$/p")
    fi
    local -a words=()
    mapfile -t words < <(printf '%s\n' "$help" | grep -oE -- '(^|[ [])-{1,2}[a-z][a-z-]*' |
        tr -d ' [' | sort -u)
    if [ -n "$3" ]; then
        mapfile -t -O ${#words[@]} words < <(printf '%s\n' "$help" |
            sed -nE 's/^  ([a-z][a-z-]*)( .*)?$/\1/p' | sort -u)
    fi
    [ ${#words[@]} -gt 3 ] || fail "$1 --help lists only: ${words[*]}"
    for word in "${words[@]}"; do
        text=$page
        [[ $word == -* ]] || text=$section
        # A word of its own: not part of a longer option or command name.
        grep -qE -- "(^|[^a-z-])$word([^a-z-]|\$)" <<<"$text" ||
            fail "'$word' of $(basename "$1") --help is not in $2(1)${3:+ under $3}"
    done
    echo "$2(1): ${#words[@]} commands and options of --help found"
}
check_help "$cli" brevane-cli COMMANDS
check_help "$sim" tarvik-sim ''

[ $failures = 0 ] && echo "man pages: all good" || exit 1
