#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Linux build's and, cross-built, the
# Windows build's under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

tapewell_install_deps clang-format
# The layout of the lines this change touches; its verdict closes the run with the others.
layout=0
"$root/scripts/format-check.sh" || layout=$?
tapewell_build
tapewell_display
build="${TAPEWELL_BUILD:-$root/build}"
# The sanitizer runs and a short fuzzing run first, then the Windows build and its suites (its
# wxWidgets is built once per machine and kept in ~/.cache/tapewell); the whole Linux suite's
# summary closes the output.
"$root/scripts/sanitize.sh"
"$root/scripts/fuzz.sh" 15
windows=0
start=$SECONDS
{ "$root/scripts/build-windows.sh" && "$root/scripts/test-windows.sh"; } || windows=$?
echo "Windows build and suites: $((SECONDS - start)) s$([ "$windows" -eq 0 ] || echo ", FAILED (status $windows)")"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 600
if [ "$windows" -ne 0 ]; then
    echo "The Windows build or its suites failed (see above)" >&2
    exit "$windows"
fi
if [ "$layout" -ne 0 ]; then
    echo "The changed lines do not follow .clang-format (scripts/format-check.sh shows how)" >&2
    exit "$layout"
fi
