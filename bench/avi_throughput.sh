#!/usr/bin/env bash
# AVI conversion of one long H.264 recording, side by side with FFmpeg's remux of the same stream
# (`ffmpeg -i STREAM -c copy OUT.avi`) into the same folder: alternating runs, medians, ratio.
# Throughput is the elementary stream's bytes over the wall time of the whole run.
# usage: bench/avi_throughput.sh [RUNS]   (BENCH_DIR picks where the data goes)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAPEWELL_BUILD:-$root/build}"
runs="${1:-5}"
dir="${BENCH_DIR:-$build/bench-data}"
stream="$dir/long.h264"
image="$dir/avi-long.img"
mkdir -p "$dir"
cmake --build "$build" --target avi_write_bench zaru-disk >/dev/null

if [ ! -f "$image" ]; then
    echo "Making a 10-minute 720p H.264 stream with FFmpeg ..."
    ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 600 -pix_fmt yuv420p \
        -c:v libx264 -preset ultrafast -b:v 8M -g 50 -bf 0 -f h264 "$stream"
    "$build/bin/zaru-disk" create "$image" --size 2G --disk-number 0 --catalog 1024
    "$build/bin/zaru-disk" add "$image" --channel 1 --start "2026-01-01 00:00:00" --video "$stream" >/dev/null
fi
size=$(stat -c %s "$stream")

source "$root/bench/common.sh"
ours=() theirs=()
for ((i = 0; i < runs; i++)); do
    rm -f "$dir/ours.avi" "$dir/ffmpeg.avi"
    read -r _ seconds < <("$build/bin/avi_write_bench" "$image" 0 "$dir/ours.avi")
    ours+=("$(awk -v b="$size" -v s="$seconds" 'BEGIN {printf "%.1f", b / s / 1e6}')")
    start=$(now)
    ffmpeg -v error -y -i "$stream" -c copy "$dir/ffmpeg.avi"
    end=$(now)
    theirs+=("$(mbps "$size" "$start" "$end")")
done
om=$(printf '%s\n' "${ours[@]}" | median)
tm=$(printf '%s\n' "${theirs[@]}" | median)
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r)"
echo "Stream: $size bytes of H.264 (1280x720, 25 fps, 600 s); output files in $dir"
printf '%-26s %12s\n' "Tapewell AVI conversion" "$om MB/s"
printf '%-26s %12s\n' "ffmpeg -c copy to AVI" "$tm MB/s"
printf '%-26s %12.2f   (median of %d alternating runs each)\n' "ratio" "$(awk -v a="$om" -v b="$tm" 'BEGIN {print a / b}')" "$runs"
rm -f "$dir/ours.avi" "$dir/ffmpeg.avi"
