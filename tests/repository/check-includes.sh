#!/usr/bin/env bash
# scripts/check-includes against scratch copies of the tree: it accepts the tree as it is, and
# rejects each way of running against the grain, and a guarded folder that has gone.
set -uo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# What the check reads, copied once; each case works on hard links to it, and changes a file only
# by replacing it (append), never in place.
mkdir -p "$scratch/base/scripts"
cp -R "$repository/src" "$repository/kelhidcom" "$repository/cli" "$scratch/base/"
cp "$repository/scripts/check-includes" "$scratch/base/scripts/"
append() { # <line> <file>
    { cat "$2"; echo "$1"; } > "$2.new" && mv "$2.new" "$2"
}

# A copy of the tree, changed by the commands given; then the check's verdict.
verdict() { # <expected: accepts|rejects> <case> <shell commands run in the copy>
    local copy="$scratch/$2" output status
    cp -al "$scratch/base" "$copy"
    (cd "$copy" && eval "$3") || { echo "FAIL $2: the case could not be set up"; failures=$((failures + 1)); return; }
    output=$("$copy/scripts/check-includes" 2>&1)
    status=$?
    if [ "$1" = accepts ] && [ $status -eq 0 ]; then
        echo "ok   $2"
    elif [ "$1" = rejects ] && [ $status -ne 0 ] && [ -n "$output" ]; then
        echo "ok   $2: $(echo "$output" | head -n 1)"
    else
        echo "FAIL $2: expected the check to $1, it exited $status"
        echo "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

verdict accepts "the tree" "true"
verdict rejects "a quoted include of the windows from the protocol" \
    "append '#include \"../ui/MainComponent.h\"' src/protocol/Reports.cpp"
verdict rejects "the same file through the include root" \
    "append '#include \"ui/MainComponent.h\"' src/protocol/Reports.cpp"
verdict rejects "the shell through a folder that leads there" \
    "append '#include \"../../protocol/../app/Settings.h\"' src/image/load/PictureLoad.cpp"
verdict rejects "a GUI module of the framework in the pictures" \
    "append '#include <juce_gui_basics/juce_gui_basics.h>' src/image/geometry/FitGeometry.h"
verdict rejects "a windows header in brevane-cli that does not exist" \
    "append '#include \"../src/ui/Nothing.h\"' cli/main.cpp"
verdict rejects "an include the check cannot judge" \
    "append '#include WINDOWS_HEADER' src/device/HidUtil.cpp"
verdict rejects "a guarded folder that was renamed" "mv src/device src/devices"
verdict rejects "the windows' folder renamed" "mv src/ui src/face"
verdict rejects "an unreadable file" \
    "printf '\\xff\\xfe#include \"x.h\"\\n' > src/text/Broken.h"
verdict rejects "the command record from the encoder" \
    "append '#include \"protocol/Command.h\"' src/image/encoder/PictureEncoder.cpp"
verdict rejects "the command record from the load sequence, through a folder" \
    "append '#include \"../../protocol/Command.h\"' src/image/load/PictureLoad.h"
verdict rejects "the shell from the windows" \
    "append '#include \"app/Settings.h\"' src/ui/Logo.cpp"
verdict rejects "a program's header from the HID library" \
    "append '#include \"../../src/device/HidReport.h\"' kelhidcom/hidinfo/Framing.cpp"
verdict accepts "the shell includes the windows" \
    "append '#include \"ui/MainComponent.h\"' src/app/linux/Settings.cpp"

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
