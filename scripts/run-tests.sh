#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#
# Each test runs inside its own private D-Bus session with an unlocked gnome-keyring, so
# the credential vault is exercised against a real Secret Service; nothing touches the
# user's own keyring, whether the tests run from here or from a plain `ctest`.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}

bash "$here/scripts/install-deps.sh"

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$here" -B "$build" -DKELM_WERROR=$werror -DKELM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "${1:-}" = "--build-only" ]; then exit 0; fi

# Every test brings its own D-Bus session and unlocked keyring (cmake/run-test.sh), so
# this needs no session of its own. A run in which no test ran is a failure.
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
