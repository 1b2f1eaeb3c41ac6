#!/usr/bin/env bash
# Builds KELM and the local stand-in service, starts the stand-in on loopback with the
# demo account, and runs KELM from its runtime folder pointed at it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}
port=${KELM_STANDIN_PORT:-8765}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DKELM_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target KELM kelm-standin

data=${KELM_STANDIN_DATA:-$HOME/.local/share/kelm-standin}
mkdir -p "$data"
"$build/standin-bin/kelm-standin" --port "$port" --data "$data" &
standin=$!
trap 'kill $standin 2>/dev/null || true' EXIT
# Wait until the stand-in accepts connections (it may be slow to start on a busy machine).
for _ in $(seq 200); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  if ! kill -0 "$standin" 2>/dev/null; then
    echo "run-kelm.sh: the stand-in service did not start" >&2
    exit 1
  fi
  sleep 0.05
done

export KELM_API_BASE_URL=${KELM_API_BASE_URL:-http://127.0.0.1:$port}
export KELM_SURVEY_BASE_URL=${KELM_SURVEY_BASE_URL:-http://127.0.0.1:$port/surveys}
export KELM_WEBSITE_BASE_URL=${KELM_WEBSITE_BASE_URL:-http://127.0.0.1:$port/site}
cd "$build/bin"
./KELM "$@"
