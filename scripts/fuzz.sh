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
#   FUZZ_JOBS=1 scripts/fuzz.sh        # one target at a time (default: one per core)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=$(nproc)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DSCALELINK_FUZZ=ON -DSCALELINK_TESTS=OFF -DSCALELINK_TOOLS=OFF -DSCALELINK_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

targets=${FUZZ_TARGETS:-$(cd fuzz && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
# Each target is one process on one core for its budget, so as many run at
# once as there are cores (FUZZ_JOBS to change it).
parallel=${FUZZ_JOBS:-$jobs}
mkdir -p build/fuzz/artifacts

run_target() {
  local surface=$1 work=build/fuzz/work/$1
  mkdir -p "$work"
  # The library writes its packet trace line to standard output; keep the log.
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "build/fuzz/fuzz/${surface}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="build/fuzz/artifacts/${surface}-" -print_final_stats=1 \
      "$work" "fuzz/corpus/$surface" "fuzz/regressions/$surface" >"build/fuzz/$surface.log" 2>&1; then
    echo ok >"build/fuzz/$surface.status"
  else
    echo failed >"build/fuzz/$surface.status"
  fi
}

echo "fuzzing $(echo $targets | wc -w) targets for ${seconds}s each, $parallel at a time"
for surface in $targets; do
  rm -f "build/fuzz/$surface.status"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$surface" &
done
wait

failed=()
for surface in $targets; do
  if [ "$(cat "build/fuzz/$surface.status" 2>/dev/null)" = ok ]; then
    echo "$surface: $(grep -E '^stat::number_of_executed_units|^Done' "build/fuzz/$surface.log" | tr '\n' ' ')"
  else
    failed+=("$surface")
    tail -40 "build/fuzz/$surface.log" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
  exit 1
fi
echo "fuzzing clean: $(echo $targets | wc -w) targets, ${seconds}s each"
