#!/usr/bin/env bash
# Reading a 2 GB recording through ZARUFileAVReadNext, side by side with `cat IMAGE > /dev/null`
# on the same image: alternating runs, median of each, and their ratio.
# usage: bench/read_throughput.sh [RUNS]   (BENCH_DIR picks where the 2 GB image goes)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAPEWELL_BUILD:-$root/build}"
runs="${1:-5}"
dir="${BENCH_DIR:-$build/bench-data}"
image="$dir/read-2g.img"
mkdir -p "$dir"
cmake --build "$build" --target zaru_read_bench zaru-disk >/dev/null

if [ ! -f "$image" ]; then
    # 40 Mbit/s for 400 s: 2.0 GB of frames in one recording, on an image barely larger.
    "$build/bin/zaru-disk" create "$image" --size 2060M --disk-number 0 --catalog 1024
    "$build/bin/zaru-disk" synth "$image" --channel 1 --start "2026-01-01 00:00:00" --duration 400 --bitrate 40000000
fi

source "$root/bench/common.sh"
can_drop=0
if [ -w /proc/sys/vm/drop_caches ]; then can_drop=1; fi

measure() {  # mode: cached | cold
    local mode="$1" zaru=() cat=()
    for ((i = 0; i < runs; i++)); do
        [ "$mode" = cold ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
        read -r bytes seconds < <("$build/bin/zaru_read_bench" "$image" 0)
        zaru+=("$(awk -v b="$bytes" -v s="$seconds" 'BEGIN {printf "%.1f", b / s / 1e6}')")
        [ "$mode" = cold ] && { sync; echo 3 > /proc/sys/vm/drop_caches; }
        local size start end
        size=$(stat -c %s "$image")
        start=$(now)
        cat "$image" > /dev/null
        end=$(now)
        cat+=("$(mbps "$size" "$start" "$end")")
    done
    local zm cm
    zm=$(printf '%s\n' "${zaru[@]}" | median)
    cm=$(printf '%s\n' "${cat[@]}" | median)
    printf '%-8s %10s MB/s %10s MB/s %8.2f   (%d runs each, alternating)\n' "$mode" "$zm" "$cm" \
        "$(awk -v a="$zm" -v b="$cm" 'BEGIN {print a / b}')" "$runs"
}

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r)"
echo "Recording: $(stat -c %s "$image") bytes of image, read by ZARUFileAVReadNext in batches of 32 / 2 MiB"
printf '%-8s %15s %15s %8s\n' "cache" "ZARU read" "cat" "ratio"
measure cached
if [ "$can_drop" = 1 ]; then measure cold; else echo "cold     (skipped: dropping the page cache needs root)"; fi
