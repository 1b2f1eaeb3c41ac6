#!/usr/bin/env bash
# Start-up benchmark: time from process start to the sign-in window's first paint,
# beside a bare Qt window as the floor, and from pressing Login to the main window's
# first paint against the stand-in service; peak memory of each. Runs under Xvfb.
#   bash bench/startup.sh [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}
runs=${1:-15}
bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target kelm-bench-startup kelm-bench-bare kelm-standin kelm_runtime >/dev/null

export KELM_BENCH_BUILD="$build" KELM_BENCH_RUNS="$runs"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$here/bench/startup_inner.sh"
