#!/usr/bin/env bash
# Speed benchmark: every figure of the program beside plain Qt doing the same work, in
# one interleaved run. Builds in a folder of its own (the default build type, no tests)
# and measures under Xvfb, one process per figure and round, the order of the figures
# turned by one place every round so drift of the machine falls on all of them alike:
#   - sign-in window, start -> painting done, beside a plain window with the same kinds
#     of widgets and beside a bare window;
#   - statement tables (bench/table_bench.cpp): 200 detail rows with "+", one "+" at the
#     200th row, typing one future cell (scrolled into sight) under 200 and under 1 000
#     detail rows, one "Add Period";
#   - the risk questionnaire of 200 and of 9 questions: fetch, build, paint;
#   - the valuation chart with 52 and with 50 000 prices.
# Prints the median of each figure, the ratio of medians to its reference, the goal
# where there is one, the machine and its load.
#   bash bench/speed.sh [rounds]              (5 rounds by default)
#   KELM_BENCH_BUILD_DIR=...                  build folder (default build-bench/)
#   KELM_BENCH_ONLY=regex                     only the figures whose name matches
#   KELM_BENCH_VARIANT=folder                 also each figure whose bench program that
#                                             folder holds (a variant build's, its run path
#                                             reaching a runtime folder), in the same rounds
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BENCH_BUILD_DIR:-$here/build-bench}
rounds=${1:-5}
bash "$here/scripts/install-deps.sh" >/dev/null
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# A new folder is configured without tests; one that exists (the developer's own build)
# is used as it is configured.
[ -f "$build/CMakeCache.txt" ] || cmake -S "$here" -B "$build" -DKELM_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j"${KELM_BENCH_JOBS:-3}" --target kelm-bench-startup kelm-bench-bare kelm-bench-plain-window \
  kelm-bench-table kelm-bench-questionnaire kelm-bench-chart kelm_runtime kelm_session >/dev/null

export HOME_FOR_BENCH=$(mktemp -d)
trap 'rm -rf "$HOME_FOR_BENCH"' EXIT
cd "$build/bin"
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  python3 "$here/bench/speed_runner.py" "$build" "$rounds" "$HOME_FOR_BENCH"
