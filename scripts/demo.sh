#!/usr/bin/env bash
# Builds the scalelink program and runs its demonstration against a simulated
# scale on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALELINK_WITH_WINDOWS=0 SCALELINK_WITH_FUZZ=0 bash scripts/setup.sh
# Only the program is built; the other options of build/release stay as they
# are, so that scripts/test.sh before or after finds its build as it left it.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCALELINK_TOOLS=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target scalelink_tool >/dev/null
exec build/release/tools/scalelink demo "$@"
