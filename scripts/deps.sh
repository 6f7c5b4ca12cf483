#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Sourced by run.sh and test.sh.
set -euo pipefail

TAPEWELL_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev ffmpeg libwxgtk3.2-dev xvfb xauth x11-utils ccache pkexec dpkg-dev file desktop-file-utils appstream gstreamer1.0-tools gstreamer1.0-plugins-good mediainfo libssl-dev)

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

# Warnings are errors in the scripts' builds; a folder configured before the option existed gets it.
tapewell_werror() {
    grep -q '^TAPEWELL_WERROR:BOOL=ON$' "$2/CMakeCache.txt" 2>/dev/null || cmake -S "$1" -B "$2" -DTAPEWELL_WERROR=ON >/dev/null
}

# Configures once, then builds incrementally into $TAPEWELL_BUILD (default: build/).
tapewell_build() {
    local root build
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="${TAPEWELL_BUILD:-$root/build}"
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAPEWELL_WERROR=ON "$@"
    fi
    tapewell_werror "$root" "$build"
    cmake --build "$build"
}

# A private Xvfb for this script's run, whatever display the caller has: the tests never draw on
# the user's screen or move the user's pointer. Xvfb picks a free display number itself
# (-displayfd), so that runs side by side never meet; it ends with the script (its pid is
# TAPEWELL_XVFB_PID, for a caller that sets its own EXIT trap). Optional: the screen, WxHxDEPTH.
tapewell_display() {
    local fifo number screen="${1:-1280x1024x24}"
    fifo="$(mktemp -u)"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    TAPEWELL_XVFB_PID=$!
    read -r -t 20 number <"$fifo" || number=""
    rm -f "$fifo"
    if [ -z "$number" ]; then
        echo "tapewell: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$number"
    unset WAYLAND_DISPLAY XAUTHORITY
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
        CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DTAPEWELL_FUZZ=ON -DTAPEWELL_WERROR=ON \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
            -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
            -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
    fi
    tapewell_werror "$root" "$build"
    echo "$build"
}
