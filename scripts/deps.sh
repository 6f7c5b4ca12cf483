#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

TAPEWELL_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev ffmpeg libwxgtk3.2-dev xvfb xauth x11-utils ccache pkexec dpkg-dev file desktop-file-utils appstream gstreamer1.0-tools gstreamer1.0-plugins-good mediainfo)

tapewell_install_deps() {
    local missing=()
    for package in "${TAPEWELL_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Configures once, then builds incrementally into $TAPEWELL_BUILD (default: build/).
tapewell_build() {
    local root build
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="${TAPEWELL_BUILD:-$root/build}"
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    fi
    cmake --build "$build"
}

# A display for the windows: the one given, else a private Xvfb for this script's run.
tapewell_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return 0; fi
    local n=99
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n - 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    TAPEWELL_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    trap 'kill "$TAPEWELL_XVFB_PID" 2>/dev/null || true' EXIT
}

# The clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzers' instrumentation,
# shared by scripts/sanitize.sh (the whole suite) and scripts/fuzz.sh. Prints its folder.
tapewell_asan_build() {
    local root build flags
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="${TAPEWELL_ASAN_BUILD:-$root/build-asan}"
    if [ ! -f "$build/build.ninja" ]; then
        flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer"
        CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTAPEWELL_FUZZ=ON \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
            -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
            -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    fi
    echo "$build"
}
