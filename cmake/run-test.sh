#!/usr/bin/env bash
# Runs one test executable the way every test runs, whether through scripts/run-tests.sh
# or through a plain `ctest` by hand:
#   run-test.sh <home> <working folder> <executable> [arguments...]
# - a fresh home folder (settings stores, keyrings), wiped before the run;
# - the runtime folder as working folder, so fonts/ and images/ resolve;
# - a private D-Bus session with its own unlocked gnome-keyring, so the credential
#   vault meets a real Secret Service and never the developer's own keyring.
# The exit code is the test's.
set -euo pipefail
home=$1
workdir=$2
shift 2

rm -rf "$home"
mkdir -p "$home/.config" "$home/.local/share"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
# Sockets go in a short private folder: a deep build folder would overflow the length
# limit of a socket path.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/kelm-test.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
# Nothing of the caller's desktop: no keyring agent, and no display on which a keyring
# prompt could appear and wait for a click.
unset GNOME_KEYRING_CONTROL SSH_AUTH_SOCK DISPLAY WAYLAND_DISPLAY

cd "$workdir"
# Whatever bus the caller had is replaced by the private one; the keyring daemon ends
# with the test (and with this script if it is killed).
dbus-run-session -- bash -c '
  set -uo pipefail
  # An empty password would not create the login collection: feed a real one.
  printf "kelm-test-keyring" |
    setpriv --pdeathsig TERM -- gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  serving() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
  }
  for _ in $(seq 200); do
    serving && break
    kill -0 "$keyring" 2>/dev/null || break
    sleep 0.05
  done
  if ! serving; then echo "run-test.sh: the test keyring did not start" >&2; exit 1; fi
  export GNOME_KEYRING_CONTROL="$XDG_RUNTIME_DIR/keyring"
  "$@"
  rc=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit $rc
' run-test "$@"
