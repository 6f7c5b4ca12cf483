#!/usr/bin/env bash
# The engine tests under ThreadSanitizer (the worker and the UI thread share the engine's lists,
# flags and converters) and the GUI tests under AddressSanitizer (closing during a backup must
# leave no use after free, no leak of ours and no hang). Builds go to build-tsan/ and build-asan/.
# usage: scripts/sanitize.sh   (needs a display for the GUI tests: scripts/test.sh starts one)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

configure() {  # build-dir flags
    if [ ! -f "$1/build.ninja" ]; then
        cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="$2" \
            -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
    fi
}

tsan="${TAPEWELL_TSAN_BUILD:-$root/build-tsan}"
configure "$tsan" "-fsanitize=thread"
cmake --build "$tsan" --target engine_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/engine_tests" --gtest_repeat=3 --gtest_brief=1

asan="${TAPEWELL_ASAN_BUILD:-$root/build-asan}"
configure "$asan" "-fsanitize=address,undefined"
# Leaks inside the toolkit's own libraries (GTK, GLib, fontconfig) are theirs, not ours. The build
# lists the tests by running them, so the options hold for it too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-toolkit.supp:print_suppressions=0"
cmake --build "$asan" --target gui_tests
"$asan/bin/gui_tests" --gtest_brief=1
