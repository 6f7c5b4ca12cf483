#!/usr/bin/env bash
# Photographs the main window's two pages with the demo disk's results (the search page after the
# default search, the task list during the backup), on a private Xvfb with a window manager for the
# title bar, into docs/search-page.png and docs/task-list.png.
# usage: scripts/screenshot.sh [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps openbox imagemagick
tapewell_build
build="${TAPEWELL_BUILD:-$root/build}"
output="$(realpath -m "${1:-$root/docs}")"
mkdir -p "$output" "$build/demo"
[ -f "$build/demo/demo.img" ] || "$root/scripts/make-demo-disk.sh" "$build/demo/demo.img" "$build/bin/zaru-disk"

unset DISPLAY
tapewell_display
openbox >/dev/null 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true; kill "${TAPEWELL_XVFB_PID:-0}" 2>/dev/null || true' EXIT
sleep 1
ZARU_DISKS="$build/demo" TAPEWELL_SCREENSHOTS="$output" \
    "$build/bin/gui_tests" --gtest_filter=ScreenshotTest.* --gtest_brief=1
echo "Screenshots: $output/search-page.png $output/task-list.png"
