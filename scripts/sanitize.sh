#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs all of it (build/asan), then builds it
# with ThreadSanitizer and runs the tests that use threads and lines: the
# CTest labels line, exchange, simulator and reliability (build/tsan).
#   scripts/sanitize.sh            # both
#   scripts/sanitize.sh address    # only the ASan/UBSan build
#   scripts/sanitize.sh thread     # only the TSan build
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
which=${1:-all}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

if [ "$which" = all ] || [ "$which" = address ]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF \
    -DSCALELINK_SANITIZE=address,undefined >/dev/null
  cmake --build build/asan -j "$jobs"
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600
fi
if [ "$which" = all ] || [ "$which" = thread ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=OFF \
    -DSCALELINK_SANITIZE=thread >/dev/null
  cmake --build build/tsan -j "$jobs"
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 -L '^(line|exchange|simulator|reliability)$'
fi
