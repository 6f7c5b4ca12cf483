#!/usr/bin/env bash
# Installs what is missing, builds, makes the demo recorder disk (dated today) and shows it.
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
