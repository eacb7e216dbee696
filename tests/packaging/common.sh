# shellcheck shell=bash
# Shared by the packaging checks: what a complete installation holds, and a scratch folder removed on exit.

app_id=nl.quobel.Meter
icon_sizes=(16 32 48 64 128 256)

# Below the prefix (usr), every file a desktop needs to list, show and start the program.
installed_files() {
    echo bin/quobel
    echo share/applications/$app_id.desktop
    echo share/metainfo/$app_id.metainfo.xml
    echo share/icons/hicolor/scalable/apps/$app_id.svg
    echo share/man/man1/quobel.1.gz
    echo share/doc/quobel/changelog.gz
    echo share/doc/quobel/copyright
    local size
    for size in "${icon_sizes[@]}"; do
        echo "share/icons/hicolor/${size}x${size}/apps/$app_id.png"
    done
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 1' INT TERM HUP

# The files exist and are what their names say: an executable, and bitmaps of the size their folder promises.
check_tree() {
    local usr=$1/usr path size
    while read -r path; do
        [[ -f $usr/$path ]] || fail "not installed: $path"
    done < <(installed_files)
    file -b "$usr/bin/quobel" | grep -q 'ELF .*executable' || fail "bin/quobel is $(file -b "$usr/bin/quobel")"
    for size in "${icon_sizes[@]}"; do
        path=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
        file -b "$path" | grep -q "^PNG image data, $size x $size," || fail "${size}x${size} icon is $(file -b "$path")"
    done
}
