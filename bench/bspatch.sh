#!/usr/bin/env bash
# Builds and runs the bspatch benchmark: the update client's bspatch beside Debian's on
# two 100 MB archives (the patch is made once with Debian's bsdiff and kept in DIR).
#   bench/bspatch.sh [--size MB] [--dir DIR] [--runs N]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}
cmake --build "$build" --target kelm-bench-bspatch -j3 >/dev/null
exec "$build/bench/kelm-bench-bspatch" "$@"
