#!/usr/bin/env bash
# `cmake --install` into a scratch prefix gives a tree the desktop and software-centre validators accept.
# Usage: install-tree.sh <cmake> <build dir>
set -euo pipefail
cmake=$1 build=$2
# shellcheck source=common.sh
. "$(dirname "$0")/common.sh"

timeout 30 "$cmake" --install "$build" --prefix "$scratch/usr" >"$scratch/install.log" ||
    { cat "$scratch/install.log"; fail "cmake --install"; }
check_tree "$scratch"

share=$scratch/usr/share
desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop-file-validate"
timeout 20 appstreamcli validate --no-net "$share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"
# The tree as a whole: the metainfo's launchable names a desktop file that is really installed beside it.
timeout 20 appstreamcli validate-tree --no-net "$scratch" || fail "appstreamcli validate-tree"

# The entry must start and show what was installed, not something else on the PATH or in the theme.
exec_line=$(sed -n 's/^Exec=//p' "$share/applications/$app_id.desktop")
[[ -x $scratch/usr/bin/${exec_line%% *} ]] || fail "Exec=$exec_line is not an installed program"
icon=$(sed -n 's/^Icon=//p' "$share/applications/$app_id.desktop")
[[ -f $share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "Icon=$icon is not an installed icon"
