#!/usr/bin/env bash
# Checks the Debian packages of `make package` as a user and the archive's tools would.
# usage: packages.sh CHECK PACKAGE_DIR VERSION SOURCE_DIR
#   contents  what each package holds and says of itself, and what it must not hold
#   lintian   no error and no warning
#   metainfo  the AppStream metainfo in the package passes appstreamcli validate, offline
#   runs      unpacked into a scratch folder, the programs run from there, against each other
set -uo pipefail
check=$1 dir=$2 version=$3 source=$4

if [ -z "$dir" ]; then
    echo "SKIP: no package folder given (BREVANE_PACKAGE_DIR); 'make package' builds the packages"
    echo "and scripts/test names them. This would have checked the packages' $check."
    exit 77
fi
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
tool=$dir/brevane_${version}_$arch.deb
sim=$dir/brevane-sim_${version}_$arch.deb
for deb in "$tool" "$sim"; do
    [ -f "$deb" ] || { echo "FAIL: $deb is missing; found: $(ls "$dir" 2>&1)"; exit 1; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() { [ $failures = 0 ] && echo "$check: all good" || exit 1; }

# Paths as dpkg-deb lists them, without the leading "./"; links as "path -> target".
contents() { dpkg-deb --contents "$1" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; print }' |
    sed -E 's/^ +\.\///; s/\/$//'; }

case $check in
contents)
    for deb in "$tool" "$sim"; do
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
            fail "$(basename "$deb"): version $(dpkg-deb -f "$deb" Version), not the project's $version"
        [[ $(dpkg-deb -f "$deb" Maintainer) == *'<'*@*'>' ]] ||
            fail "$(basename "$deb"): no maintainer address"
        # dpkg-shlibdeps found the libraries the programs use.
        depends=$(dpkg-deb -f "$deb" Depends)
        names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
        for library in libc6 libstdc++6 libjpeg62-turbo libfreetype6; do
            grep -qxF "$library" <<<"$names" ||
                fail "$(basename "$deb") does not depend on $library: $depends"
        done
        # The framework opens libX11 at run time for its windows: no library search finds it.
        grep -qxF libx11-6 <<<"$names" ||
            fail "$(basename "$deb") does not depend on libx11-6: $depends"
        [[ $(dpkg-deb -f "$deb" Description) == *$'\n'* ]] ||
            fail "$(basename "$deb") has no long description"

        # Every program and library hardened: all symbols bound at start and the relocated data
        # read-only then (BIND_NOW, RELRO), and the C library's checking functions in use
        # (_FORTIFY_SOURCE).
        rm -rf "$scratch/root" && dpkg-deb -x "$deb" "$scratch/root"
        while IFS= read -r elf; do
            name=${elf#"$scratch/root/"}
            grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$(readelf -d "$elf")" ||
                fail "$name is not linked with BIND_NOW"
            grep -q GNU_RELRO <<<"$(readelf -lW "$elf")" || fail "$name has no RELRO segment"
            grep -qE ' __[a-z_]+_chk(@|$)' <<<"$(nm -D --undefined-only "$elf")" ||
                fail "$name calls none of the C library's checking functions"
        done < <(find "$scratch/root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)
    done
    [ "$(dpkg-deb -f "$tool" Section)" = utils ] || fail "brevane is not in section utils"
    [ "$(dpkg-deb -f "$sim" Section)" = devel ] || fail "brevane-sim is not in section devel"

    listed=$(contents "$tool")
    for path in usr/bin/brevane usr/bin/brevane-cli \
        "usr/lib/$multiarch/brevane/libkelhidcom.so.1.0.0" \
        "usr/lib/$multiarch/brevane/libkelhidcom.so.1 -> libkelhidcom.so.1.0.0" \
        usr/share/kelhidcom/devices.d/tarvik.conf \
        usr/share/applications/brevane.desktop usr/share/icons/hicolor/scalable/apps/brevane.svg \
        usr/share/metainfo/example.brevane.Brevane.metainfo.xml \
        usr/share/man/man1/brevane.1.gz usr/share/man/man1/brevane-cli.1.gz \
        usr/share/bash-completion/completions/brevane-cli \
        usr/share/doc/brevane/copyright usr/share/doc/brevane/changelog.gz; do
        grep -qxF -- "$path" <<<"$listed" || fail "brevane does not hold $path"
    done
    # Private to the programs: nothing to build against, nothing for other programs' loader.
    # No udev rule while the table lists no device. Nothing of the virtual controller.
    unwanted=$(grep -E '^usr/include|\.so( |$)|udev|^etc|^usr/local|tarvik-sim' <<<"$listed"
        grep -E '^usr/lib/' <<<"$listed" | grep -vE "^usr/lib/$multiarch(/brevane(/.*)?)?$")
    [ -z "$unwanted" ] || fail "brevane holds what it must not: $unwanted"

    listed=$(contents "$sim")
    for path in usr/bin/tarvik-sim usr/share/man/man1/tarvik-sim.1.gz \
        usr/share/doc/brevane-sim/copyright usr/share/doc/brevane-sim/changelog.gz; do
        grep -qxF -- "$path" <<<"$listed" || fail "brevane-sim does not hold $path"
    done
    unwanted=$(grep -E 'brevane-cli|usr/bin/brevane$|kelhidcom|^usr/lib|^etc|^usr/local' <<<"$listed")
    [ -z "$unwanted" ] || fail "brevane-sim holds what it must not: $unwanted"

    # The shipped device table names no device: every line is blank or a comment.
    dpkg-deb --fsys-tarfile "$tool" | tar -xOf - ./usr/share/kelhidcom/devices.d/tarvik.conf \
        >"$scratch/table"
    [ -s "$scratch/table" ] || fail "the shipped device table is empty"
    devices=$(grep -vE '^[[:space:]]*(#|$)' "$scratch/table")
    [ -z "$devices" ] || fail "the shipped device table names a device: $devices"
    ;;

lintian)
    # --fail-on: a warning fails as an error does. Overrides ship in the packages, each with its
    # reason.
    out=$(lintian --fail-on error,warning --tag-display-limit 0 "$tool" "$sim" 2>&1)
    status=$?
    [ -z "$out" ] || echo "$out"
    [ $status = 0 ] || fail "lintian exit status $status"
    grep -E '^[EW]: ' <<<"$out" && fail "lintian reports errors or warnings"
    # Its notes on hardening too, which are only informational.
    out=$(lintian -I --tags hardening-no-bindnow,hardening-no-relro,hardening-no-fortify-functions,hardening-no-pie "$tool" "$sim" 2>&1 | grep -v 'root privileges')
    [ -z "$out" ] || fail "lintian notes missing hardening: $out"
    ;;

metainfo)
    dpkg-deb -x "$tool" "$scratch/root"
    for file in "$scratch"/root/usr/share/metainfo/*.xml; do
        out=$(appstreamcli validate --no-net --no-color "$file" 2>&1) ||
            fail "appstreamcli validate $(basename "$file"):"$'\n'"$out"
        echo "$out"
        grep -q "release.*version=\"$version\"" "$file" ||
            fail "$(basename "$file") does not name the release $version"
        grep -q '<screenshot type="default">' "$file" || fail "$(basename "$file") has no screenshot"
    done
    ;;

runs)
    dpkg-deb -x "$tool" "$scratch/root"
    dpkg-deb -x "$sim" "$scratch/root"
    bin=$scratch/root/usr/bin
    # Our HID library is found beside the programs, and nothing the package needs is missing.
    for program in brevane brevane-cli; do
        found=$(ldd "$bin/$program" | awk '$1 == "libkelhidcom.so.1" { print $3 }')
        [ "$(realpath -m "$found")" = "$scratch/root/usr/lib/$multiarch/brevane/libkelhidcom.so.1.0.0" ] ||
            fail "$program does not find the packaged libkelhidcom.so.1: $(ldd "$bin/$program")"
        ! ldd "$bin/$program" | grep 'not found' || fail "$program misses a library"
    done

    out=$("$bin/brevane-cli" --version) || fail "brevane-cli --version failed"
    [ "$out" = "$version" ] || fail "brevane-cli --version says '$out', not $version"

    "$bin/brevane-cli" convert "$source/data/sample.png" -o "$scratch/sample.jpg" ||
        fail "brevane-cli convert failed"
    [ "$(head -c 3 "$scratch/sample.jpg" | od -An -tx1 | tr -d ' ')" = ffd8ff ] ||
        fail "brevane-cli convert wrote no JPEG"

    out=$("$bin/tarvik-sim" --help) || fail "tarvik-sim --help failed"
    [[ $out == "usage: tarvik-sim"* ]] || fail "tarvik-sim --help says: $out"

    # The packaged pair: the virtual controller is listed and takes the picture that convert wrote.
    mkdir -m 700 "$scratch/devices"
    export KELHIDCOM_DEVICE_DIR=$scratch/devices KELHIDCOM_BACKENDS=virtual
    "$bin/tarvik-sim" --headless --pace-us 0 --state-dir "$scratch/state" >"$scratch/sim.log" 2>&1 &
    sim_pid=$!
    trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null; rm -rf "$scratch"' EXIT
    for _ in $(seq 1 300); do [ -S "$scratch/devices/8-tarvik.sock" ] && break; sleep 0.1; done
    out=$("$bin/brevane-cli" list) || fail "brevane-cli list failed"
    [ "$out" = "0 8 controller" ] || fail "brevane-cli list says '$out', not '0 8 controller'"
    out=$("$bin/brevane-cli" send "$source/data/sample.png" 2>&1) || fail "brevane-cli send: $out"
    cmp -s "$scratch/sample.jpg" "$scratch/state/picture.jpg" ||
        fail "the controller did not store what convert wrote"
    ;;

*)
    echo "packages.sh: unknown check '$check'" >&2
    exit 2
    ;;
esac
finish
