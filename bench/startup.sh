#!/usr/bin/env bash
# Start-up benchmark. Builds the program in a folder of its own (the default build
# type, no tests) and measures, under Xvfb against the local stand-in service:
#   - start -> the sign-in window's painting done, beside a plain window of the same size
#     with the same kinds of widgets and beside a bare Qt window;
#   - Login pressed -> the main window's painting done with 0, 200 and 1000 stored
#     balance-sheet items;
#   - the peak memory of each;
#   - then the balance-sheet page alone with 0, 200 and 1000 stored items beside a plain
#     Qt page (building it, showing it, adding and deleting a row, scrolling;
#     bench/balance_sheet_bench.cpp).
# The cases run interleaved, round by round, their order turned by one place every
# round, so drift of the machine falls on all of them alike. Each figure is the median
# of its rounds, with the ratio of medians to its reference.
#   bash bench/startup.sh [rounds]            (30 rounds by default)
#   KELM_BENCH_BUILD_DIR=...                  build folder (default build-bench/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BENCH_BUILD_DIR:-$here/build-bench}
rounds=${1:-30}
bash "$here/scripts/install-deps.sh" >/dev/null
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# A new folder is configured without tests; one that exists (the developer's own build)
# is used as it is configured.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DKELM_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${KELM_BENCH_JOBS:-3}" --target kelm-bench-startup kelm-bench-bare kelm-bench-plain-window kelm-bench-balance-sheet kelm-standin kelm_runtime kelm_session >/dev/null

export KELM_BENCH_BUILD="$build" KELM_BENCH_ROUNDS="$rounds"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- bash "$here/bench/startup_inner.sh"
