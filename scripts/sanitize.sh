#!/usr/bin/env bash
# The sanitizer runs: the engine and GUI tests under ThreadSanitizer (the worker and the UI thread
# share the engine's lists, flags, converters and the page), and the whole suite, the windows included, under
# AddressSanitizer with UndefinedBehaviorSanitizer in a clang build that also carries the fuzzers
# (scripts/fuzz.sh uses the same build). Builds go to build-tsan/ and build-asan/.
# usage: scripts/sanitize.sh   (the GUI tests need a display: scripts/test.sh starts one)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps clang libclang-rt-14-dev

tsan="${TAPEWELL_TSAN_BUILD:-$root/build-tsan}"
if [ ! -f "$tsan/build.ninja" ]; then
    cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
cmake --build "$tsan" --target engine_tests gui_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$tsan/bin/engine_tests" --gtest_repeat=3 --gtest_brief=1
TSAN_OPTIONS="halt_on_error=1 suppressions=$root/scripts/tsan-toolkit.supp" "$tsan/bin/gui_tests" --gtest_brief=1

asan="$(tapewell_asan_build)"
# Leaks inside the toolkit's own libraries (GTK, GLib, fontconfig) are theirs, not ours. The build
# lists the tests by running them, so the options hold for it too.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-toolkit.supp:print_suppressions=0"
cmake --build "$asan"
# The 4 GB AVI test is left to the plain run: under the sanitizers it would take most of the budget.
(cd "$asan" && ctest --output-on-failure -j"$(nproc)" --timeout 900 -LE large | tail -n 4)
