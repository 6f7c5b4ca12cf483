#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

tapewell_install_deps
tapewell_build
tapewell_display
build="${TAPEWELL_BUILD:-$root/build}"
# The sanitizer runs and a short fuzzing run first; the whole suite's summary closes the output.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh" 15
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
