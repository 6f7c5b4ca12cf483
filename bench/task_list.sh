#!/usr/bin/env bash
# The desktop task list at many tasks, through the real window (task_list_bench) against the
# command line on the same disk:
#
#   bench/task_list.sh [TASKS] [RUN_SECONDS]     (default 100000 tasks, 10 s of running)
#
# A disk image of TASKS one-second recordings made today (two channels, one a second each) is
# made once under build/bench-data/. The window searches it, ticks "All pages", backs everything
# up as DAV, runs for RUN_SECONDS, then "Stop all" and "Remove all completed"; the figures are the
# time of each command, the longest interval between two paints of the list during it (a paint is
# asked for every 10 ms), the window's tasks/s and its peak memory. tapewell-cli then backs up
# the first 20,000 recordings of the same disk for its tasks/s. Without a display, Xvfb is started.
# Targets: each command < 1 s, longest gap < 100 ms, window tasks/s >= 0.5 of the command line's,
# peak memory < 200 MB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/bench/common.sh"
tasks="${1:-100000}"
run_seconds="${2:-10}"
build="${TAPEWELL_BUILD:-$root/build}"
data="${BENCH_DIR:-$build/bench-data}/tasklist-$tasks"
cmake --build "$build" --target task_list_bench tapewell-cli zaru-disk >/dev/null

today="$(date +%Y-%m-%d)"
if [ ! -f "$data/disks/day-$today.img" ]; then
    rm -rf "$data/disks"
    mkdir -p "$data/disks"
    image="$data/disks/day-$today.img"
    "$build/bin/zaru-disk" create "$image" --disk-number 1 --size 8G --catalog $((tasks + 1000)) >/dev/null
    half=$((tasks / 2))
    for channel in 1 2; do
        count=$half
        [ "$channel" -eq 2 ] && count=$((tasks - half))
        "$build/bin/zaru-disk" synth "$image" --channel "$channel" --start "$today 00:00:00" --duration 1 \
            --bitrate 16000 --fps 5 --gop 5 --count "$count" --every 1 >/dev/null
    done
fi

if [ -z "${DISPLAY:-}" ]; then
    exec {fd}<> <(:)
    Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    read -r -u "$fd" number
    export DISPLAY=":$number"
fi

out="$(mktemp -d "$data/window.XXXXXX")"
figures="$(mktemp)"
"$build/bin/task_list_bench" "$data/disks" "$out" "$tasks" "$run_seconds" | tee "$figures"
rm -rf "$out"

cli_out="$(mktemp -d "$data/cli.XXXXXX")"
cli_tasks=20000
[ "$tasks" -lt $((cli_tasks * 2)) ] && cli_tasks=$((tasks / 2))
last="$(date -d "@$(( $(date -d "$today 00:00:00" +%s) + cli_tasks - 1 ))" "+%Y-%m-%d %H:%M:%S")"
start="$(now)"
ZARU_DISKS="$data/disks" "$build/bin/tapewell-cli" backup --channel 1 --from "$today 00:00:00" --to "$last" --all \
    --format dav --out "$cli_out" --no-progress >/dev/null 2>&1
end="$(now)"
made="$(find "$cli_out" -name '*.dav' | wc -l)"
rm -rf "$cli_out"
cli_rate="$(awk -v n="$made" -v s="$start" -v e="$end" 'BEGIN {printf "%.1f", n / (e - s)}')"
echo "cli_tasks_per_s $cli_rate ($made tasks)"

value() { awk -v k="$1" '$1 == k {print $2}' "$figures"; }
window_rate="$(value window_tasks_per_s)"
echo
echo "| figure ($tasks tasks) | value | target |"
echo "|---|---|---|"
for command in add stop_all remove_completed; do
    echo "| $command: time / longest paint gap | $(value ${command}_s) s / $(value ${command}_longest_paint_gap_ms) ms | < 1 s / < 100 ms |"
done
echo "| tasks/s: window / tapewell-cli | $window_rate / $cli_rate ($(awk -v w="$window_rate" -v c="$cli_rate" 'BEGIN {printf "%.2f", w / c}')) | >= 0.5 |"
echo "| peak memory of the window | $(value peak_rss_mb) MB | < 200 MB |"
rm -f "$figures"
