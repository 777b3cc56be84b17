#!/usr/bin/env bash
# Builds the scalelink program and runs its demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
SCALELINK_WITH_WINDOWS=0 SCALELINK_WITH_FUZZ=0 bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" --target scalelink_tool >/dev/null
tool=build/release/tools/scalelink
echo "PLU lines to records (hex) and back:"
"$tool" convert PLU --to-bin --hex < samples/plu.txt | tee /tmp/scalelink-demo.hex | cut -c1-80
"$tool" convert PLU --to-text --hex < /tmp/scalelink-demo.hex
