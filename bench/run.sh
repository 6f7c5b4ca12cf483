#!/usr/bin/env bash
# The whole tool measured side by side with the machine's limit and with FFmpeg, on the same data
# in the same run: alternating runs, medians, ratios. Prepares its data once under BENCH_DIR.
# usage: bench/run.sh [RUNS] [--only main|evidence]   (RUNS per side, default 3)
#   --only main       rows 1 to 5: throughput against cp and FFmpeg, memory, search, queue
#   --only evidence   rows 6: the read-back and check of every file against --no-verify, and the
#                     hashing against sha256sum
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps time
build="${TAPEWELL_BUILD:-$root/build}"
cmake --build "$build" --target tapewell-cli zaru-disk search_bench queue_bench hash_bench >/dev/null
runs=3
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --only) only="${2:-}"; shift 2 ;;
        *) runs="$1"; shift ;;
    esac
done
case "$only" in ""|main|evidence) ;; *) echo "bench/run.sh: --only main or --only evidence" >&2; exit 2 ;; esac
want() { [ -z "$only" ] || [ "$only" = "$1" ]; }
dir="${BENCH_DIR:-$build/bench-data}"
out="$dir/out"
bin="$build/bin"
mkdir -p "$dir"

# --- data -----------------------------------------------------------------------------------------
if [ ! -f "$dir/big.img" ]; then
    echo "preparing: 2 GB and 0.5 GB synthetic recordings" >&2
    "$bin/zaru-disk" create "$dir/big.img" --size 3G --catalog 1024 --disk-number 0
    "$bin/zaru-disk" synth "$dir/big.img" --channel 1 --start "2026-01-01 00:00:00" --duration 400 --bitrate 40000000 >/dev/null
    "$bin/zaru-disk" synth "$dir/big.img" --channel 2 --start "2026-01-01 01:00:00" --duration 100 --bitrate 40000000 >/dev/null
fi
if [ ! -f "$dir/real.img" ]; then
    echo "preparing: a 10-minute 720p H.264 stream made by FFmpeg" >&2
    [ -f "$dir/long.h264" ] || ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 600 \
        -pix_fmt yuv420p -c:v libx264 -preset ultrafast -b:v 8M -g 50 -bf 0 -f h264 "$dir/long.h264"
    "$bin/zaru-disk" create "$dir/real.img" --size 1G --catalog 1024 --disk-number 1
    "$bin/zaru-disk" add "$dir/real.img" --channel 1 --start "2026-01-01 00:00:00" --video "$dir/long.h264" >/dev/null
fi
if [ ! -f "$dir/sound.img" ] && want evidence; then
    echo "preparing: a 1 GB recording with sound" >&2
    "$bin/zaru-disk" create "$dir/sound.img" --size 2G --catalog 64 --disk-number 5
    "$bin/zaru-disk" synth "$dir/sound.img" --channel 6 --start "2026-01-01 00:00:00" --duration 200 \
        --bitrate 40000000 --audio yes >/dev/null
fi
if [ ! -f "$dir/large.img" ] && want main; then
    echo "preparing: a 4.28 GB recording with sound" >&2
    "$bin/zaru-disk" create "$dir/large.img" --size 5G --catalog 1024 --disk-number 4
    "$bin/zaru-disk" synth "$dir/large.img" --channel 5 --start "2026-01-01 00:00:00" --duration 855 \
        --bitrate 40000000 --audio yes >/dev/null
fi
if [ ! -f "$dir/many.img" ] && want main; then
    echo "preparing: 100,000 recordings" >&2
    "$bin/zaru-disk" create "$dir/many.img" --size 8G --catalog 131072 --disk-number 2
    "$bin/zaru-disk" synth "$dir/many.img" --channel 3 --start "2026-01-01 00:00:00" --duration 1 --bitrate 8000 \
        --count 100000 >/dev/null
fi
if [ ! -f "$dir/queue.img" ] && want main; then
    echo "preparing: 1,000 short recordings" >&2
    "$bin/zaru-disk" create "$dir/queue.img" --size 2G --catalog 2048 --disk-number 3
    "$bin/zaru-disk" synth "$dir/queue.img" --channel 4 --start "2026-01-01 00:00:00" --duration 2 --bitrate 1000000 \
        --count 1000 >/dev/null
fi

source "$root/bench/common.sh"
clean() { rm -rf "$out"; mkdir -p "$out"; sync; }
cli() {  # image, then tapewell-cli backup options
    local image="$1"; shift
    ZARU_DISKS="$image" "$bin/tapewell-cli" backup --from "2026-01-01 00:00:00" --to "2026-01-01 23:59:59" \
        --out "$out" "$@" >/dev/null
}
size_of_row() {  # image row: the recording's size in bytes, from the search listing
    ZARU_DISKS="$1" "$bin/tapewell-cli" search --from "2026-01-01 00:00:00" --to "2026-01-01 23:59:59" |
        awk -v row="$2" '$1 == row {print $6 * 1024}'
}

if want main; then
# --- 1: raw backup vs cp ---------------------------------------------------------------------------
big_bytes=$(size_of_row "$dir/big.img" 1)
image_bytes=$(stat -c %s "$dir/big.img")
raw=() copy=()
for ((i = 0; i < runs; i++)); do
    clean; s=$(now); cli "$dir/big.img" --rows 1 --format dav; e=$(now); raw+=("$(mbps "$big_bytes" "$s" "$e")")
    clean; s=$(now); cp "$dir/big.img" "$out/"; e=$(now); copy+=("$(mbps "$image_bytes" "$s" "$e")")
done
raw_m=$(printf '%s\n' "${raw[@]}" | median); copy_m=$(printf '%s\n' "${copy[@]}" | median)

# --- 2: AVI backup vs FFmpeg's remux, and vs the raw backup of the same recording ------------------
stream_bytes=$(stat -c %s "$dir/long.h264")
avi=() ff=() raw2=()
for ((i = 0; i < runs; i++)); do
    clean; s=$(now); cli "$dir/real.img" --rows 1 --format avi; e=$(now); avi+=("$(mbps "$stream_bytes" "$s" "$e")")
    clean; s=$(now); ffmpeg -v error -y -i "$dir/long.h264" -c copy "$out/ffmpeg.avi"; e=$(now)
    ff+=("$(mbps "$stream_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/real.img" --rows 1 --format dav; e=$(now); raw2+=("$(mbps "$stream_bytes" "$s" "$e")")
done
avi_m=$(printf '%s\n' "${avi[@]}" | median); ff_m=$(printf '%s\n' "${ff[@]}" | median)
raw2_m=$(printf '%s\n' "${raw2[@]}" | median)

# --- 3: peak memory of AVI backups of 0.5 GB and 2 GB ----------------------------------------------
rss() {  # row
    clean
    ZARU_DISKS="$dir/big.img" /usr/bin/time -f %M "$bin/tapewell-cli" backup --from "2026-01-01 00:00:00" \
        --to "2026-01-01 23:59:59" --out "$out" --rows "$1" --format avi 2>&1 >/dev/null | tail -1
}
rss_half=$(rss 2); rss_two=$(rss 1)

# --- 3b: the AVI of a 4.28 GB recording with sound: an OpenDML file past 4 GiB ---------------------
large_bytes=$(size_of_row "$dir/large.img" 1)
clean
s=$(now)
rss_large=$(ZARU_DISKS="$dir/large.img" /usr/bin/time -f %M "$bin/tapewell-cli" backup --from "2026-01-01 00:00:00" \
    --to "2026-01-01 23:59:59" --out "$out" --rows 1 --format avi 2>&1 >/dev/null | tail -1)
e=$(now)
large_m=$(mbps "$large_bytes" "$s" "$e")
large_avi=$(stat -c %s "$out"/*.avi)
clean

# --- 4: search of 100,000 recordings ---------------------------------------------------------------
read -r results first change scan < <("$bin/search_bench" "$dir/many.img" 2)

# --- 5: a queue of 1,000 short recordings ----------------------------------------------------------
clean
read -r tasks qsec tps gap_med gap_max < <("$bin/queue_bench" "$dir/queue.img" 3 "$out")
clean

fi

if want evidence; then
# (the recordings' sizes, as rows 1 and 2 take them)
big_bytes=$(size_of_row "$dir/big.img" 1)
stream_bytes=$(stat -c %s "$dir/long.h264")
# --- 6: every file read back and checked against its recording, against --no-verify ------------
# (both hash every file; --no-verify reads an AVI back once for its SHA-256 all the same)
sound_bytes=$(size_of_row "$dir/sound.img" 1)
rv=() rn=() av=() an=() sv=() sn=()
for ((i = 0; i < runs; i++)); do
    clean; s=$(now); cli "$dir/big.img" --rows 1 --format dav; e=$(now); rv+=("$(mbps "$big_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/big.img" --rows 1 --format dav --no-verify; e=$(now); rn+=("$(mbps "$big_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/real.img" --rows 1 --format avi; e=$(now); av+=("$(mbps "$stream_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/real.img" --rows 1 --format avi --no-verify; e=$(now); an+=("$(mbps "$stream_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/sound.img" --rows 1 --format avi; e=$(now); sv+=("$(mbps "$sound_bytes" "$s" "$e")")
    clean; s=$(now); cli "$dir/sound.img" --rows 1 --format avi --no-verify; e=$(now); sn+=("$(mbps "$sound_bytes" "$s" "$e")")
done
rv_m=$(printf '%s\n' "${rv[@]}" | median); rn_m=$(printf '%s\n' "${rn[@]}" | median)
av_m=$(printf '%s\n' "${av[@]}" | median); an_m=$(printf '%s\n' "${an[@]}" | median)
sv_m=$(printf '%s\n' "${sv[@]}" | median); sn_m=$(printf '%s\n' "${sn[@]}" | median)

# --- 6d: the hashing of the 2 GB raw file against sha256sum of the same file (page cache warm) ---
clean
cli "$dir/big.img" --rows 1 --format dav --no-verify
dav_file=$(ls "$out"/*.dav)
read -r hash_bytes sha_read sha_hasher gmac < <("$bin/hash_bench" "$dav_file" "$runs")
sums=()
for ((i = 0; i < runs; i++)); do
    s=$(now); sha256sum "$dav_file" >/dev/null; e=$(now); sums+=("$(mbps "$hash_bytes" "$s" "$e")")
done
sums_m=$(printf '%s\n' "${sums[@]}" | median)
clean

fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
mark() { awk -v v="$1" -v t="$2" 'BEGIN {print (v >= t) ? "met" : "NOT met"}'; }
echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r); $runs runs per side, medians"
echo
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "figure" "Tapewell" "peer" "ratio" "target"
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..60})" "$(printf -- '-%.0s' {1..28})" "$(printf -- '-%.0s' {1..28})" "---------" "$(printf -- '-%.0s' {1..24})"
if want main; then
r1=$(ratio "$raw_m" "$copy_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "1. raw backup of a 2 GB recording vs cp of the image" "$raw_m MB/s" "cp $copy_m MB/s" "$r1" ">= 0.9: $(mark "$r1" 0.9)"
r2=$(ratio "$avi_m" "$ff_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "2a. AVI backup of 600 MB of H.264 vs ffmpeg -c copy" "$avi_m MB/s" "ffmpeg $ff_m MB/s" "$r2" ">= 2: $(mark "$r2" 2)"
r3=$(ratio "$avi_m" "$raw2_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "2b. AVI backup vs raw backup of the same recording" "$avi_m MB/s" "raw $raw2_m MB/s" "$r3" ">= 0.8: $(mark "$r3" 0.8)"
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "3. peak RSS of an AVI backup: 0.5 GB / 2 GB" "$((rss_half / 1024)) MB / $((rss_two / 1024)) MB" "" "$(ratio "$rss_two" "$rss_half")" "flat, < 64 MB: $(awk -v a="$rss_two" 'BEGIN {print (a < 65536) ? "met" : "NOT met"}')"
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "3b. AVI of a $(awk -v b="$large_bytes" 'BEGIN {printf "%.2f", b / 1e9}') GB recording: $(awk -v b="$large_avi" 'BEGIN {printf "%.2f", b / 1e9}') GB OpenDML" "$large_m MB/s, $((rss_large / 1024)) MB RSS" "" "" "flat RSS: $(awk -v a="$rss_large" 'BEGIN {print (a < 65536) ? "met" : "NOT met"}')"
r4=$(ratio "$first" "$scan")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "4. search of $results recordings: first page / page change" "$first ms / $change ms" "plain scan $scan ms" "$r4" "<= 2, < 1 s: $(awk -v r="$r4" -v f="$first" 'BEGIN {print (r <= 2 && f < 1000) ? "met" : "NOT met"}')"
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "5. queue of $tasks short recordings" "$tps tasks/s" "gap median $gap_med ms, max $gap_max ms" "" "(measured)"
fi
if want evidence; then
r6a=$(ratio "$rv_m" "$rn_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "6a. raw backup of a 2 GB recording, checked" "$rv_m MB/s" "--no-verify $rn_m MB/s" "$r6a" ">= 0.8: $(mark "$r6a" 0.8)"
r6b=$(ratio "$av_m" "$an_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "6b. AVI backup of 600 MB of H.264, checked" "$av_m MB/s" "--no-verify $an_m MB/s" "$r6b" ">= 0.8: $(mark "$r6b" 0.8)"
r6c=$(ratio "$sv_m" "$sn_m")
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "6c. AVI backup of a $(awk -v b="$sound_bytes" 'BEGIN {printf "%.2f", b / 1e9}') GB recording with sound, checked" "$sv_m MB/s" "--no-verify $sn_m MB/s" "$r6c" ">= 0.8: $(mark "$r6c" 0.8)"
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "6d. SHA-256 of the 2 GB .dav: one thread / writers' hasher" "$sha_read / $sha_hasher MB/s" "sha256sum $sums_m MB/s" "$(ratio "$sha_read" "$sums_m")" "(measured)"
printf '| %-58s | %-26s | %-26s | %-7s | %-22s |\n' "6e. GMAC of the same file (the proof of a file's bytes)" "$gmac MB/s" "" "" "(measured)"
fi
