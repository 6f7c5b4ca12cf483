#!/usr/bin/env bash
# Builds with ThreadSanitizer into build-tsan/ and runs the engine tests under it (the worker and
# the UI thread share the engine's lists, flags and converters).
# usage: scripts/sanitize.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TAPEWELL_TSAN_BUILD:-$root/build-tsan}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread"
fi
cmake --build "$build" --target engine_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$build/bin/engine_tests" --gtest_repeat=3 --gtest_brief=1
