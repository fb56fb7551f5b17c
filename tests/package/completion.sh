#!/usr/bin/env bash
# The bash completion of brevane-cli, sourced into this shell and driven as bash drives it:
# COMP_WORDS and COMP_CWORD set, the completion function that `complete -p` names called,
# COMPREPLY read.
# usage: completion.sh COMPLETION_SCRIPT
set -uo pipefail
source "$1" || { echo "FAIL: $1 does not source"; exit 1; }
function=$(complete -p brevane-cli 2>/dev/null | sed -nE 's/.*-F ([^ ]+) .*/\1/p')
[ -n "$function" ] || { echo "FAIL: $1 registers no function for brevane-cli"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir photos "two words"
touch a.bmp b.JPG c.Jpeg d.png e.GIF f.txt g.jpg.txt notes photos/h.png "two words/i.gif" \
    "my picture.png"

failures=0
# <expected words, in C order, '|'-separated> <the words of the command line; the last one is
# the word being completed>
expect() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function" brevane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd '|')
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$*' completes to '$got', not '$expected'"
        failures=$((failures + 1))
    fi
}

expect '--help|--version|add-device|convert|decode|delete|help|list|preview|quit|send|udev-rule' \
    brevane-cli ''
expect 'decode|delete' brevane-cli de
expect '--help' brevane-cli --h
# The five kinds of picture by their extension in any case, and folders to go into.
pictures='a.bmp|b.JPG|c.Jpeg|d.png|e.GIF|my picture.png|photos|two words'
expect "$pictures" brevane-cli send ''
expect "$pictures" brevane-cli convert ''
expect 'photos/h.png' brevane-cli preview photos/
expect 'two words/i.gif' brevane-cli decode 'two\ words/'
expect 'two words/i.gif' brevane-cli decode '"two words/'
expect 'my picture.png' brevane-cli send my
# The output of -o is any file.
expect 'f.txt' brevane-cli convert a.bmp -o f
expect 'g.jpg.txt' brevane-cli convert a.bmp -o g
expect '--centre|--device|--fill|--help|--mirror|--trace|--turn|--zoom' brevane-cli send --
expect '--device|--help|--trace' brevane-cli delete --
expect '--all|--help|--verbose' brevane-cli list --
expect '--help|--interface|--type|--usage' brevane-cli add-device 1234:abcd --
expect '--group|--help' brevane-cli udev-rule --
expect '--centre|--fill|--help|--mirror|--turn|--zoom|-o' brevane-cli convert a.bmp -
expect '--help|-o' brevane-cli decode a.bmp -
# The framing's values: the four quarter turns; a zoom or a centre only the user knows.
expect '0|180|270|90' brevane-cli preview a.bmp --turn ''
expect '' brevane-cli convert a.bmp --zoom ''
expect '' brevane-cli send a.bmp --centre ''
expect '--help' brevane-cli quit -
# help takes one command's name.
expect 'decode|delete' brevane-cli help de
expect '' brevane-cli help send ''
# Nothing to offer: a device number, a command that takes nothing more, an unknown command.
expect '' brevane-cli send --device ''
expect '' brevane-cli quit ''
expect '' brevane-cli delete ''
expect '' brevane-cli frobnicate ''

[ $failures = 0 ] && echo "completion: all good" || exit 1
