#!/usr/bin/env bash
# Builds the library, its tests and tools, and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh

# Every option is set: build/release may have been configured before with
# others (scripts/demo.sh builds only the program there).
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_TESTS=ON -DSCALELINK_BENCH=ON \
  -DSCALELINK_TOOLS=ON -DSCALELINK_FUZZ=OFF -DSCALELINK_SANITIZE= >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 300

# The Debian packages, checked by lintian, installed on this machine, used by
# the C++ example and purged again (needs root; SCALELINK_WITH_DEB=0 leaves it out).
if [ "${SCALELINK_WITH_DEB:-1}" = 1 ]; then
  bash scripts/check_deb.sh build/release
fi

# Reliability: every fuzz target for a short budget (clang, libFuzzer, ASan,
# UBSan), then the suite under ASan/UBSan and the threaded tests under TSan.
# SCALELINK_FUZZ_SECONDS changes the budget; docs/reliability.md says more.
bash scripts/fuzz.sh "${SCALELINK_FUZZ_SECONDS:-15}"
bash scripts/sanitize.sh

# The 32-bit and the 64-bit Windows DLL and their tests under Wine; their
# loader tests use the simulator helper of the Linux build above.
if [ "${SCALELINK_WITH_WINDOWS:-1}" = 1 ]; then
  SCALELINK_HOST_BUILD=build/release bash win/test.sh build/win i686
  SCALELINK_HOST_BUILD=build/release bash win/test.sh build/win64 x86_64
fi
