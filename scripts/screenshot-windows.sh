#!/usr/bin/env bash
# Photographs the Windows build's two pages under Wine, as scripts/screenshot.sh does the Linux
# build's: the search page after the default search of the demo disk, the task list after its
# backup, on a private Xvfb of 1024 x 768 (the smallest screen the window must fit) with a window
# manager for the title bar, into docs/search-page-windows.png and docs/task-list-windows.png.
# usage: scripts/screenshot-windows.sh [FOLDER]     (after scripts/build-windows.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps openbox imagemagick
tapewell_build
build="${TAPEWELL_BUILD:-$root/build}"
windows="${TAPEWELL_WIN_BUILD:-$root/build-windows}"
output="$(realpath -m "${1:-$root/docs}")"
[ -f "$windows/bin/windows_app_tests.exe" ] || { echo "No Windows build in $windows: run scripts/build-windows.sh first" >&2; exit 1; }
mkdir -p "$output" "$build/demo"
[ -f "$build/demo/demo.img" ] || "$root/scripts/make-demo-disk.sh" "$build/demo/demo.img" "$build/bin/zaru-disk"

WINE=/usr/lib/wine/wine64
export WINEPREFIX="$windows/wineprefix-screenshots" WINEDEBUG=-all
winpath() { echo "Z:${1//\//\\}"; }

unset DISPLAY
tapewell_display 1024x768x24
xvfb="$TAPEWELL_XVFB_PID"
openbox >/dev/null 2>&1 &
wm=$!
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $wm $xvfb 2>/dev/null || true' EXIT
sleep 1
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -p
[ -d "$WINEPREFIX/drive_c" ] || "$WINE" wineboot -i >/dev/null 2>&1
rm -rf "$WINEPREFIX/drive_c/Tapewell"

# The test drives the program and says "SHOOT NAME" when a page is ready; the picture is taken here,
# with the window manager's frame, and the test goes on once it is there.
ZARU_DISKS="$(winpath "$build/demo")" TAPEWELL_SCREENSHOTS="$(winpath "$output")" \
    "$WINE" "$windows/bin/windows_app_tests.exe" --gtest_filter='WindowsScreenshotTest.*' --gtest_brief=1 |
    while IFS= read -r line; do
        line="${line%$'\r'}"
        case "$line" in
            "SHOOT "*) import -frame -window Tapewell_v1.0.4 "$output/${line#SHOOT }.png" ;;
            *) echo "$line" ;;
        esac
    done
echo "Screenshots: $output/search-page-windows.png $output/task-list-windows.png"
