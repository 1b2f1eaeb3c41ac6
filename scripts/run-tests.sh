#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
#
# The tests run inside a private D-Bus session with an unlocked gnome-keyring, so the
# credential vault is exercised against a real Secret Service; nothing touches the
# user's own keyring.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KELM_BUILD_DIR:-$here/build}

bash "$here/scripts/install-deps.sh"

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S "$here" -B "$build" -DKELM_WERROR=$werror -DKELM_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "${1:-}" = "--build-only" ]; then exit 0; fi

keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export KELM_KEYRING_HOME="$keyring_home"
dbus-run-session -- bash -c '
  set -euo pipefail
  export HOME="$KELM_KEYRING_HOME" XDG_DATA_HOME="$KELM_KEYRING_HOME/.local/share"
  # An empty password would not create the login collection: feed a real one.
  eval "$(printf "kelm-test-keyring" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  cd "'"$build"'"
  ctest --output-on-failure -j"$(nproc)" "$@"
' bash "$@"
