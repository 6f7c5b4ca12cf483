#!/usr/bin/env bash
# Runs each libFuzzer target (the recorder-disk reader, the AVI muxer) for SECONDS from the seeds in
# tests/fuzz/, under AddressSanitizer and UndefinedBehaviorSanitizer, in the clang build that
# scripts/sanitize.sh uses too (build-asan/). A crash leaves its input in build-asan/artifacts/ and
# fails the script; store it in tests/fuzz/regressions/ named after the target, so that the suite
# replays it from then on.
# usage: scripts/fuzz.sh [SECONDS]     (default 60)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/deps.sh"
tapewell_install_deps clang libclang-rt-14-dev
seconds="${1:-60}"
build="$(tapewell_asan_build)"
cmake --build "$build" --target fuzz_disk_reader fuzz_avi_muxer
mkdir -p "$build/artifacts"
status=0
for target in disk_reader avi_muxer; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    cp -n "$root/tests/fuzz/$target"/* "$corpus/" 2>/dev/null || true
    echo "fuzzing $target for $seconds s"
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" ASAN_OPTIONS="detect_leaks=1" \
        "$build/bin/fuzz_$target" "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
        2>&1 | grep -E "^#[0-9]+ *DONE|stat::number_of_executed_units|ERROR|SUMMARY|artifact" || true
    if ls "$build/artifacts/$target-"* >/dev/null 2>&1; then status=1; fi
done
exit $status
