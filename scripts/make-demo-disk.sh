#!/usr/bin/env bash
# Makes a demo recorder disk image from video and sound generated with FFmpeg: several channels,
# main and sub streams, every record type, sound on some, one 29.97 fps camera with lost pictures,
# all dated today.
# usage: make-demo-disk.sh IMAGE ZARU_DISK_TOOL
set -euo pipefail
image="$1"
tool="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

today="$(date +%F)"
encode() {  # name size codec seconds
    local name="$1" size="$2" codec="$3" seconds="$4"
    if [ "$codec" = h265 ]; then
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -t "$seconds" -pix_fmt yuv420p \
            -c:v libx265 -x265-params log-level=error:keyint=50:bframes=0 -f hevc "$work/$name"
    else
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=25" -t "$seconds" -pix_fmt yuv420p \
            -c:v libx264 -g 50 -bf 0 -f h264 "$work/$name"
    fi
}
encode main.h264 640x360 h264 20
encode sub.h264 320x180 h264 20
encode main.h265 640x360 h265 20
ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=8000" -t 20 -ac 1 -f alaw "$work/sound.alaw"
# A 29.97 fps camera that lost a few pictures: 3 after picture 150, 1 after 300, 5 after 450.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=640x360:rate=30000/1001" -frames:v 600 -pix_fmt yuv420p \
    -c:v libx264 -g 60 -bf 0 -f h264 "$work/ntsc.h264"
awk 'BEGIN { print "# timestamp format v2";
             for (n = 0; n < 600; n++) {
                 lost = (n >= 150) * 3 + (n >= 300) * 1 + (n >= 450) * 5;
                 printf "%.4f\n", (n + lost) * 1001 / 30 } }' > "$work/ntsc.times"

rm -f "$image"
"$tool" create "$image" --disk-number 1 --size 32G --label "Demo recorder"
add() {  # channel stream type time video codec [sound [picture times]]
    local extra=()
    [ $# -ge 7 ] && [ -n "$7" ] && extra=(--audio "$work/$7")
    [ $# -ge 8 ] && extra+=(--video-times "$work/$8" --fps 30000/1001)
    "$tool" add "$image" --channel "$1" --stream "$2" --type "$3" --start "$today $4" \
        --video "$work/$5" --codec "$6" "${extra[@]}" >/dev/null
}
add 1 main time   08:00:00 main.h264 h264 sound.alaw
add 1 sub  time   08:00:00 sub.h264  h264 sound.alaw
add 2 main event  09:15:30 main.h264 h264
add 2 sub  event  09:15:30 sub.h264  h264
add 3 main motion 10:30:00 main.h265 h265 sound.alaw
add 3 sub  manual 11:45:10 sub.h264  h264
add 4 main manual 13:00:00 main.h264 h264 sound.alaw
add 5 main time   14:20:00 main.h265 h265
add 6 main time   15:00:00 ntsc.h264 h264 sound.alaw ntsc.times
add 16 main event 16:05:45 main.h264 h264 sound.alaw
add 64 sub  time  18:30:00 sub.h264  h264
