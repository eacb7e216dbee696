#!/usr/bin/env bash
# CPack's Debian package holds the installed tree, depends on what the binary links, passes Debian's own checker,
# and the program it carries starts and shows its window on an X server of its own.
# Usage: deb.sh <cpack> <build dir> <version> <under-xvfb>
set -euo pipefail
cpack=$1 build=$2 version=$3 under_xvfb=$4
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

# A scratch package folder keeps the build tree free of packages and the check free of stale ones. The package's
# modes must not follow the builder's umask (Debian 13 gives users 002 at login): made under one that shuts out
# group and others, any mode taken from it shows below, on any machine.
(umask 077 && timeout 45 "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out") \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == quobel ]] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "Version: $(dpkg-deb -f "$deb" Version), not $version"
[[ $(basename "$deb") == "quobel_${version}_$(dpkg --print-architecture).deb" ]] || fail "file name $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
listing=$(awk '{ print $6 }' <<<"$contents")
while read -r path; do
    grep -qxF "./usr/$path" <<<"$listing" || fail "not in the package: /usr/$path"
done < <(installed_files)

# Debian's modes: every folder and the program 0755, every other file 0644 (lintian names only some of the faults).
wrong=$(awk '{
    want = $6 ~ /\/$/ ? "drwxr-xr-x" : $6 == "./usr/bin/quobel" ? "-rwxr-xr-x" : "-rw-r--r--"
    if ($1 != want) print "    " $6 " is " $1 ", not " want
}' <<<"$contents")
[[ -z $wrong ]] || fail "modes other than Debian's:"$'\n'"$wrong"

# Qt's libraries get a version too: dpkg-shlibdeps writes the lowest that has the symbols used, which a hand-written
# list would not.
depends=$(dpkg-deb -f "$deb" Depends)
for library in Widgets Gui; do
    grep -Eq "(^|, )libqt6${library,,}6[a-z0-9]* \(>= [0-9.]+\)" <<<"$depends" ||
        fail "Depends has no version for Qt $library: $depends"
done
# Qt's Wayland plugin, so that a Wayland desktop gets a Wayland client.
grep -Eq "(^|, )qt6-wayland(,|$| )" <<<"$depends" || fail "Depends lacks qt6-wayland: $depends"

# The Qt it was built with provides exactly the ABI version the package asks for, or it could not be installed.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
core=$(dpkg -S "*/$multiarch/libQt6Core.so.6" | cut -d: -f1 | sort -u)
abi=$(dpkg-query -W -f='${Provides}' "$core" | grep -o 'qt6-base\(-private\)\?-abi (= [^)]*)')
[[ -n $abi ]] && grep -Fq "$abi" <<<"$depends" || fail "Depends lacks $abi: $depends"

# Debian's own checker: no error and no warning.
lint=$(timeout 40 lintian --fail-on error,warning "$deb" 2>&1) || { echo "$lint" >&2; fail "lintian"; }

dpkg -x "$deb" "$scratch/root"
# The newest changelog entry is the version being packaged.
changelog_version=$(zcat "$scratch/root/usr/share/doc/quobel/changelog.gz" | sed -n '1s/^quobel (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] || fail "the changelog's newest entry is ${changelog_version:-none}, not $version"
check_tree "$scratch"/root
# Every library the binary links comes from a package it depends on, under whatever name the release gives it
# (Debian 13 renamed Qt's in its 64-bit time transition): Qt Widgets and the X11 and Wayland frame timing's among them.
depended=$(sed 's/ ([^)]*)//g; s/, /\n/g' <<<"$depends")
needed=$(readelf -d "$scratch/root/usr/bin/quobel" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
for library in libQt6Widgets.so.6 libxcb-damage.so.0 libxcb-present.so.0 libxcb-sync.so.1 libwayland-client.so.0; do
    grep -qxF "$library" <<<"$needed" || fail "the binary does not link $library"
done
for library in $needed; do
    for package in $(dpkg -S "*/$multiarch/$library" | cut -d: -f1 | sort -u); do
        grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package, for $library: $depends"
    done
done
file -b "$scratch/root/usr/bin/quobel" | grep -q ', stripped' || fail "the packaged binary is not stripped"
dynamic=$(readelf -d "$scratch/root/usr/bin/quobel")
! grep -qE 'RPATH|RUNPATH' <<<"$dynamic" || fail "the packaged binary sets a library search path"
# Full RELRO; lintian only mentions its absence, below the level it fails on.
grep -qE 'FLAGS.*BIND_NOW' <<<"$dynamic" || fail "the packaged binary is not linked with -z now"
readelf -lW "$scratch/root/usr/bin/quobel" | grep -q GNU_RELRO || fail "the packaged binary has no RELRO segment"

HOME=$scratch XDG_RUNTIME_DIR=$scratch "$under_xvfb" "$scratch/root/usr/bin/quobel" \
    timeout 20 xdotool search --sync --onlyvisible --name '^Quobel Meter$' >/dev/null ||
    fail "the packaged program showed no window"
