#!/usr/bin/env bash
# Builds the Debian package tapewell_VERSION_ARCH.deb (CPack), which installs on Debian 12 with
#   sudo apt install ./tapewell_*.deb
# and pulls the libraries it needs. Usage: scripts/package.sh [--no-build] [OUTPUT_FOLDER]
# (default build/package). --no-build packages the build as it stands.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"

build_first=1
if [ "${1:-}" = "--no-build" ]; then
    build_first=0
    shift
fi
build="${TAPEWELL_BUILD:-$root/build}"
out="${1:-$build/package}"

if [ "$build_first" -eq 1 ]; then
    tapewell_install_deps
    tapewell_build
fi
mkdir -p "$out"
rm -f "$out"/tapewell_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log" >&2
    exit 1
}
rm -rf "$out/_CPack_Packages"
ls "$out"/tapewell_*.deb
