#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo recorder disk (dated today) and starts the tool
# on it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

tapewell_install_deps
tapewell_build
build="${TAPEWELL_BUILD:-$root/build}"
demo="$build/demo/demo.img"
mkdir -p "$build/demo"
# The demo's recordings are dated the day it was made; make it again on a new day.
if [ ! -f "$demo" ] || [ "$(date -r "$demo" +%F)" != "$(date +%F)" ]; then
    echo "Making the demo recorder disk $demo ..."
    "$root/scripts/make-demo-disk.sh" "$demo" "$build/bin/zaru-disk"
fi
export ZARU_DISKS="$build/demo"
echo "Recorder disk $demo (ZARU_DISKS=$ZARU_DISKS):"
echo "channel	stream	type	start			end			bytes	codec"
"$build/bin/zaru-disk" info "$demo"

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo
    echo "There is no display, so the tool's window cannot open here."
    echo "Run it on a desktop, or under a virtual display:  xvfb-run -a scripts/run.sh"
    echo "The same search and backup work without a display:  $build/bin/tapewell-cli --help"
    exit 1
fi
# The tool needs administrator rights (root); as another user it asks for them through pkexec.
exec "$build/bin/tapewell"
