#!/usr/bin/env bash
# Photographs the main window's two pages with the demo disk's results (the search page after the
# default search, the task list during the backup), on a private Xvfb with a window manager for the
# title bar, into docs/search-page.png and docs/task-list.png; then a backup of the demo disk's
# first recording from the command line, and its batch report as headless Chromium renders it,
# into docs/report.png.
# usage: scripts/screenshot.sh [FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps openbox imagemagick chromium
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

# The batch report: a real backup, its HTML page opened by a real browser (no network, no script).
backup="$(mktemp -d)"
trap 'kill $wm 2>/dev/null || true; kill "${TAPEWELL_XVFB_PID:-0}" 2>/dev/null || true; rm -rf "$backup"' EXIT
day="$(date +%Y-%m-%d)"
ZARU_DISKS="$build/demo" "$build/bin/tapewell-cli" backup --from "$day 00:00:00" --to "$day 23:59:59" \
    --rows 1,2 --out "$backup" >/dev/null
report="$(ls "$backup"/tapewell-report-*.html | head -n 1)"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1400,700 \
    --screenshot="$output/report.png" "file://$report" >/dev/null 2>&1
echo "Screenshots: $output/search-page.png $output/task-list.png $output/report.png"
