#!/usr/bin/env bash
# Builds and runs the JSON reading benchmark: kelm::Json beside nlohmann::json on objects
# of 20 000 and 200 000 members and a price history near the values bound, interleaved round by round, medians
# and their ratio (bench/json_bench.cpp).
#   bench/json.sh [rounds]                    (15 rounds by default)
#   KELM_BUILD_DIR=...                        build folder (default build/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" -DKELM_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target kelm-bench-json -j"${KELM_BENCH_JOBS:-3}" >/dev/null
exec "$build/bench/kelm-bench-json" "$@"
