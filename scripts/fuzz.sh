#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a budget of seconds (default
# 20). Every target starts from its seeds (fuzz/corpus/<surface>) and saved
# regressions (fuzz/regressions/<surface>); new inputs gather in
# build/fuzz/work/<surface>, failing inputs in build/fuzz/artifacts/. A
# finding fails the script; copy its input into fuzz/regressions/<surface>/
# once fixed.
#   scripts/fuzz.sh            # 20 s per target
#   scripts/fuzz.sh 3600       # an hour per target
#   FUZZ_TARGETS="reply commands" scripts/fuzz.sh 600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSCALELINK_FUZZ=ON -DSCALELINK_TESTS=OFF -DSCALELINK_TOOLS=OFF -DSCALELINK_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

targets=${FUZZ_TARGETS:-$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
mkdir -p build/fuzz/artifacts
failed=()
for surface in $targets; do
  work=build/fuzz/work/$surface
  mkdir -p "$work"
  echo "fuzzing $surface for ${seconds}s"
  # The library writes its packet trace line to standard output; keep the log.
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build/fuzz/fuzz/${surface}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build/fuzz/artifacts/${surface}-" -print_final_stats=1 \
      "$work" "fuzz/corpus/$surface" "fuzz/regressions/$surface" >"build/fuzz/$surface.log" 2>&1; then
    failed+=("$surface")
    tail -40 "build/fuzz/$surface.log" >&2
  else
    grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/$surface.log" | tr '\n' ' '
    echo
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzzing clean: $(echo $targets | wc -w) targets, ${seconds}s each"
