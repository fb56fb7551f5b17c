# What the scripts that drive the Windows build under Wine share; sourced, after they have set
# build (the Windows build's folder) and name (theirs, for their messages).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Runs a program of the Windows build (or one installed in its prefix).
run() { "$here/scripts/wine-run" "$build/wine" "$@"; }

# Ends what was started in the background by this script's process @p pid, with everything it
# started in turn (the Wine program itself among them).
stop() {
    local child
    for child in $(pgrep -P "$1"); do
        stop "$child"
    done
    kill "$1" 2>/dev/null || true
}

fail() {
    echo "$name: $*" >&2
    exit 1
}

# Polls until the command succeeds, at most the given seconds; false when it never did.
within() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}
