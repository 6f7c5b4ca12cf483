#!/usr/bin/env bash
# Runs the Windows build's test suites under Wine (scripts/build-windows.sh builds them), then
# the command line end to end: a backup into C:\Tapewell\Видео judged by FFmpeg here and compared
# with the Linux build's file, a second backup that gets _2, and Ctrl-C in the console.
#
# One Wine prefix for the run (TAPEWELL_WINEPREFIX, default build-windows/wineprefix), with its
# wineserver kept running meanwhile: a program then starts in a twentieth of a second.
# TAPEWELL_LOCK, when set, names a lock file held while the suites run.
# The desktop program's suite runs on a display of 1024 x 768, the smallest screen it must fit:
# TAPEWELL_WIN_DISPLAY names one (such as :72), else a private Xvfb is started for the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TAPEWELL_WIN_BUILD:-$root/build-windows}"
LINUX_BUILD="${TAPEWELL_BUILD:-$root/build}"
WINE=/usr/lib/wine/wine64
export WINEPREFIX="${TAPEWELL_WINEPREFIX:-$BUILD/wineprefix}"
export WINEDEBUG=-all
[ -x "$WINE" ] || { echo "Wine is missing: run scripts/build-windows.sh first" >&2; exit 1; }
[ -f "$BUILD/bin/tapewell-cli.exe" ] || { echo "No Windows build in $BUILD: run scripts/build-windows.sh first" >&2; exit 1; }
locked() { if [ -n "${TAPEWELL_LOCK:-}" ]; then flock "$TAPEWELL_LOCK" "$@"; else "$@"; fi; }

# The display comes first: the prefix's desktop takes the display its first program finds.
source "$root/scripts/deps.sh"
xvfb=""
if [ -n "${TAPEWELL_WIN_DISPLAY:-}" ]; then
    export DISPLAY="$TAPEWELL_WIN_DISPLAY"
elif tapewell_display 1024x768x24; then
    xvfb="$TAPEWELL_XVFB_PID"
fi

# The prefix's server, persistent from the start: one left from an earlier run, or the short-lived
# one a first wineboot starts, would end while the suites start programs (one that meets it ending
# fails to start at all).
/usr/lib/wine/wineserver -k 2>/dev/null || true
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p
[ -d "$WINEPREFIX/drive_c" ] || "$WINE" wineboot -i >/dev/null 2>&1
# The prefix's own services start with the first program; started here, before the suites, they
# do not hold up the exit of the first test.
"$WINE" wineboot >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT

failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, says whether it held
    if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}

# The suites, through ctest (which runs them through Wine); then the desktop program's on a display.
# Now and then Wine fails to start a program at all (it ends at once, with no output: seen once in
# a whole run, on a test that passes every time it starts); such a test is run once more, and a
# test that fails for a fault of its own fails again.
(cd "$BUILD" && locked ctest --output-on-failure --timeout 300 -j"$(nproc)" -LE gui --repeat until-pass:2) ||
    failures=$((failures + 1))
(cd "$BUILD" && locked ctest --output-on-failure --timeout 300 -L gui) || failures=$((failures + 1))

# End to end with the programs, as an operator would run them.
work="$(mktemp -d)"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
win() { "$WINE" "$@"; }
winpath() { echo "Z:${1//\//\\}"; }
bin="$BUILD/bin"
mkdir -p "$work/disks"
image="$work/disks/recorder.img"
win "$bin/zaru-disk.exe" create "$(winpath "$image")" --size 1G >/dev/null
# A real H.264 picture stream with A-law sound, so that FFmpeg can judge the backup; and a long
# synthetic recording for the stop.
ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 8 -pix_fmt yuv420p -c:v libx264 -preset ultrafast \
    -g 25 -bsf:v h264_mp4toannexb -f h264 "$work/video.h264"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 8 -ac 1 -f alaw "$work/sound.alaw"
win "$bin/zaru-disk.exe" add "$(winpath "$image")" --channel 1 --start "2026-12-12 08:00:00" \
    --video "$(winpath "$work/video.h264")" --audio "$(winpath "$work/sound.alaw")" >/dev/null
win "$bin/zaru-disk.exe" synth "$(winpath "$image")" --channel 2 --start "2026-12-12 09:00:00" --duration 600 \
    --bitrate 8000000 >/dev/null
export ZARU_DISKS="$(winpath "$work/disks")"
day=(--from "2026-12-12 00:00:00" --to "2026-12-12 23:59:59")
target="$WINEPREFIX/drive_c/Tapewell/Видео"
rm -rf "$WINEPREFIX/drive_c/Tapewell"

win "$bin/tapewell-cli.exe" backup --channel 1 --format avi "${day[@]}" --out 'C:\Tapewell\Видео' >"$work/first.log" 2>&1 || true
name=1_01_S_20261212_080000_E_20261212_080007
check "backup into C:\\Tapewell\\Видео succeeds" grep -q "Success!" "$work/first.log"
check "the AVI is in the Cyrillic folder" test -s "$target/$name.avi"
if [ -s "$target/$name.avi" ]; then
    check "ffprobe reads the AVI's video and sound" bash -c \
        "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '$target/$name.avi' | sort | tr '\n' ' ' | grep -q 'audio video'"
    check "every frame decodes" bash -c "[ -z \"\$(ffmpeg -v error -i '$target/$name.avi' -f null - 2>&1)\" ]"
    check "its pictures are the ones recorded" bash -c \
        "cmp -s <(ffmpeg -v error -i '$target/$name.avi' -map 0:v -f framemd5 - | grep -v '^#' | cut -d, -f6) \
                <(ffmpeg -v error -i '$work/video.h264' -f framemd5 - | grep -v '^#' | cut -d, -f6)"
    if [ -x "$LINUX_BUILD/bin/tapewell-cli" ]; then
        ZARU_DISKS="$work/disks" "$LINUX_BUILD/bin/tapewell-cli" backup --channel 1 --format avi "${day[@]}" \
            --out "$work/linux" >/dev/null 2>&1 || true
        check "the Windows AVI equals the Linux build's, byte for byte" cmp -s "$target/$name.avi" "$work/linux/$name.avi"
    fi
    before="$(sha256sum <"$target/$name.avi")"
    win "$bin/tapewell-cli.exe" backup --channel 1 --format avi "${day[@]}" --out 'C:\Tapewell\Видео' >"$work/second.log" 2>&1 || true
    check "a second backup gets _2" test -s "$target/${name}_2.avi"
    check "the first file is untouched" test "$before" = "$(sha256sum <"$target/$name.avi")"
fi

# The evidence the Windows build leaves, judged here: its SHA256SUMS by sha256sum, its report by
# Python's csv module, its own verify command on the folder, a raw backup read back past the cache.
win "$bin/tapewell-cli.exe" backup --channel 1 --format dav --verify-cold "${day[@]}" --out 'C:\Tapewell\Видео' \
    >"$work/raw.log" 2>&1 || true
check "a raw backup read back past the cache is Success!" grep -q "Success!" "$work/raw.log"
check "SHA256SUMS lists every file, and sha256sum -c agrees" bash -c \
    "cd '$target' && sha256sum --strict -c SHA256SUMS >'$work/sums.log' 2>&1 && grep -q '$name.avi: OK' '$work/sums.log' &&
     grep -q '$name.srt: OK' '$work/sums.log' && grep -q '${name}_2.avi: OK' '$work/sums.log' && grep -q '.dav: OK' '$work/sums.log'"
check "the batch reports name each file with sha256sum's digest" python3 - "$target" <<'PY'
import csv, glob, hashlib, os, sys
folder = sys.argv[1]
rows = [row for report in glob.glob(os.path.join(folder, "tapewell-report-*.csv"))
        for row in csv.DictReader(open(report, newline="", encoding="utf-8"))]
assert len(rows) >= 3, rows
for row in rows:
    assert row["result"] == "Success!", row
    digest = hashlib.sha256(open(os.path.join(folder, row["file_name"]), "rb").read()).hexdigest()
    assert row["sha256"] == digest, (row["file_name"], row["sha256"], digest)
PY
win "$bin/tapewell-cli.exe" verify 'C:\Tapewell\Видео' >"$work/verify.log" 2>&1 && verified=0 || verified=$?
check "tapewell-cli.exe verify passes the folder (status $verified)" bash -c \
    "[ $verified -eq 0 ] && grep -q '$name.avi: OK' '$work/verify.log'"
printf 'X' | dd of="$target/$name.avi" bs=1 seek=5000 conv=notrunc 2>/dev/null
win "$bin/tapewell-cli.exe" verify 'C:\Tapewell\Видео' >"$work/verify.log" 2>&1 && verified=0 || verified=$?
check "tapewell-cli.exe verify names a changed file and fails (status $verified)" bash -c \
    "[ $verified -eq 1 ] && grep -q '$name.avi: FAILED (changed)' '$work/verify.log'"

# Ctrl-C: Wine hands the console program a SIGINT as the console's Ctrl-C.
win "$bin/tapewell-cli.exe" --progress backup --channel 2 --format avi "${day[@]}" --out "$(winpath "$work/stopped")" \
    >"$work/stop.log" 2>&1 &
runner=$!
for _ in $(seq 600); do grep -q ' 4%' "$work/stop.log" 2>/dev/null && break; sleep 0.05; done
cli="$(pgrep -f 'tapewell-cli.exe --progress backup --channel 2' | head -n1 || true)"
[ -n "$cli" ] && kill -INT "$cli"
status=0
wait "$runner" || status=$?
check "Ctrl-C stops the backup: Abort!, ended as by Ctrl-C (status $status)" bash -c "grep -q 'Abort!' '$work/stop.log' && [ $status -ne 0 ]"
stopped="$(ls "$work/stopped"/*.avi 2>/dev/null | head -n1 || true)"
# Finished: the RIFF sizes add up and every chunk of the movi list has its index entry.
check "the stopped AVI is finished: sizes and index whole" python3 - "$stopped" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"RIFF" and data[8:12] == b"AVI ", "no AVI header"
riff = struct.unpack_from("<I", data, 4)[0]
movi = data.find(b"movi")
movi_size = struct.unpack_from("<I", data, movi - 4)[0]
end = movi + movi_size
def is_frame(at):
    return data[at:at + 2].isdigit() and data[at + 2:at + 4] in (b"dc", b"db", b"wb")
def is_chunk(at):  # a frame, or a standard index the muxer puts between them
    return is_frame(at) or data[at:at + 2] == b"ix" and data[at + 2:at + 4].isdigit()
chunks, at = 0, movi + 4
while at + 8 <= end:
    assert is_chunk(at), "no chunk at %d" % at
    size = struct.unpack_from("<I", data, at + 4)[0]
    chunks += 1 if is_frame(at) else 0
    at += 8 + size
    if size & 1 and at < end and not is_chunk(at):
        at += 1  # a pad byte after an odd chunk
assert at == end, "movi list cut"
assert data[end:end + 4] == b"idx1", "no index after the movi list"
entries = struct.unpack_from("<I", data, end + 4)[0] // 16
assert chunks > 10 and entries == chunks, (chunks, entries)
assert riff + 8 <= len(data), "RIFF size beyond the file"
PY

# The installer (scripts/build-windows.sh makes it): silent into Program Files with a Start-menu
# shortcut and an uninstaller; the installed program starts and a second start is refused; the
# uninstaller takes it all away again.
setup="$(ls "$root"/dist/Tapewell-*-setup.exe 2>/dev/null | head -n1 || true)"
if [ -n "$setup" ]; then
    installed="$WINEPREFIX/drive_c/Program Files/Tapewell"
    shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tapewell.lnk"
    rm -rf "$installed"
    win "$setup" /S && installer=0 || installer=$?
    check "the installer runs silently (status $installer)" test "$installer" -eq 0
    check "it installs the programs, the libraries and the README into Program Files" bash -c \
        "cd '$installed' && ls tapewell.exe tapewell-cli.exe zaru-disk.exe ZARU.dll VOZaza.dll README.txt uninstall.exe"
    check "the installed files are the build's" cmp -s "$installed/ZARU.dll" "$BUILD/stage/$(ls "$BUILD/stage")/ZARU.dll"
    check "a Start-menu shortcut" test -s "$shortcut"
    check "it is listed among the installed programs" bash -c \
        "'$WINE' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tapewell' /v DisplayVersion 2>/dev/null | grep -q '$(basename "$setup" | sed 's/Tapewell-\(.*\)-setup.exe/\1/')'"
    check "the installed tapewell.exe starts, a second start says \"Tapewell is running !\"" \
        env TAPEWELL_APP_UNDER_TEST='C:\Program Files\Tapewell\tapewell.exe' \
        "$WINE" "$bin/windows_app_tests.exe" --gtest_filter='*SecondStart*' --gtest_brief=1
    # The uninstaller runs on as a copy of itself in the temporary folder: its work is waited for.
    win "$installed/uninstall.exe" /S && uninstaller=0 || uninstaller=$?
    for _ in $(seq 300); do [ -e "$installed/uninstall.exe" ] || break; sleep 0.1; done
    check "the uninstaller removes the programs and the shortcut (status $uninstaller)" bash -c \
        "[ $uninstaller -eq 0 ] && [ ! -e '$installed' ] && [ ! -e '$shortcut' ]"
    check "and its entry in the list of programs" bash -c \
        "! '$WINE' reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tapewell' >/dev/null 2>&1"
else
    echo "FAILED: no installer in $root/dist: run scripts/build-windows.sh"
    failures=$((failures + 1))
fi

# A recording of about 4.28 GB with sound (below the recorder's 4 GiB): its AVI goes past 4 GiB
# as an OpenDML file, written with 64-bit offsets; FFmpeg on Linux counts every picture of it.
# Real H.264 (ten seconds of 720p, repeated), so that FFmpeg can read it; about 13 GB go through
# the disk.
big="$work/big"
mkdir -p "$big/disks" "$big/out"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -t 10 -pix_fmt yuv420p -c:v libx264 -preset ultrafast \
    -qp 0 -g 25 -bf 0 -f h264 "$big/clip.h264"
copies=$((4265000000 / $(stat -c %s "$big/clip.h264")))
for _ in $(seq "$copies"); do cat "$big/clip.h264"; done >"$big/video.h264"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t $((copies * 10)) -ac 1 -f alaw "$big/sound.alaw"
win "$bin/zaru-disk.exe" create "$(winpath "$big/disks/big.img")" --size 5G >/dev/null
win "$bin/zaru-disk.exe" add "$(winpath "$big/disks/big.img")" --channel 3 --start "2026-12-12 11:00:00" --fps 25 \
    --video "$(winpath "$big/video.h264")" --audio "$(winpath "$big/sound.alaw")" >/dev/null
rm -f "$big/video.h264" "$big/sound.alaw"
ZARU_DISKS="$(winpath "$big/disks")" win "$bin/tapewell-cli.exe" backup --channel 3 --format avi "${day[@]}" \
    --out "$(winpath "$big/out")" >"$work/big.log" 2>&1 || true
bigavi="$(ls "$big/out"/*.avi 2>/dev/null | head -n1 || true)"
check "the 4.28 GB recording's backup succeeds" grep -q "Success!" "$work/big.log"
check "its AVI is past 4 GiB ($(stat -c %s "$bigavi" 2>/dev/null || echo no file) bytes)" \
    bash -c "[ \"\$(stat -c %s '$bigavi')\" -gt 4294967296 ]"
check "ffprobe counts every picture of it ($((copies * 250)))" bash -c \
    "[ \"\$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '$bigavi')\" = $((copies * 250)) ]"
rm -rf "$big"

[ "$failures" -eq 0 ] && echo "Windows tests: all passed" || echo "Windows tests: $failures failed"
[ "$failures" -eq 0 ]
