#!/usr/bin/env bash
# Draws the icon's sizes for the hicolor theme from tapewell.svg (needs rsvg-convert, from
# librsvg2-bin). The pictures are kept in the repository, so building needs no renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" tapewell.svg -o "tapewell-$size.png"
done
