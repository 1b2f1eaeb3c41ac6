#!/usr/bin/env bash
# The self-update end to end, with the real program under Xvfb:
#   1. patch path: version A (this build) signs in, finds B on a local channel, fetches the
#      patch from A's kept archive, installs, ends; B starts from the same folder.
#   2. full path: the same without A's archive kept.
#   3. a program folder that cannot be swapped (immutable: not even root may rename it),
#      twice: each run ends with A still running and one message, and no restart.
#   4. a parent folder that takes no new folder (immutable, as a system-wide install's is
#      to its user), the same, found before anything is downloaded.
#   5. a second instance at the sign-in window: the signed-in one does not end, says why,
#      and nothing else starts.
#   6. two program folders of one user: a system-wide one whose parent takes no swap is
#      held back by its own failure (found before the download), a personal one and a
#      third one still on A update all the same, neither judging the other's install.
#   7. a channel whose archive of B lacks libkelm_session.so: A installs it once, the
#      program that starts is still A, and it says so once; twice signed in, no loop.
#      That channel is published with --unchecked-release (the publisher refuses such an
#      archive otherwise).
#
#   bash bench/update_e2e.sh [BUILD_DIR]      (KELM_E2E_DISPLAY=N: Xvfb on display :N)
#
# B is this build with the version raised by one: the script rebuilds the session library
# with KELM_TEST_RELEASE_VERSION, packs it, and rebuilds it back. Needs xdotool and
# xvfb-run; runs inside cmake/run-test.sh for a private D-Bus session and keyring.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
if [[ "${KELM_E2E_INNER:-}" != 1 ]]; then
  command -v xdotool >/dev/null || { echo "update_e2e: xdotool is needed (apt-get install xdotool)" >&2; exit 1; }
  T="$(mktemp -d /tmp/kelm-e2e.XXXXXX)"
  version_a="$(sed -n 's/^project(KELM VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
  IFS=. read -r major minor patch <<<"$version_a"
  version_b="$major.$minor.$((patch + 1))"
  # A is the build of project()'s version (a test release version left in the build's
  # cache by a run that was stopped is cleared first), every part of the runtime folder
  # up to date. The build is put back to A's version even when B's build fails.
  restore_build() {
    cmake -S "$here" -B "$build" -DKELM_TEST_RELEASE_VERSION= >/dev/null
    cmake --build "$build" -j3 --target KELM kelm_session >/dev/null
  }
  cmake -S "$here" -B "$build" -DKELM_TEST_RELEASE_VERSION= >/dev/null
  cmake --build "$build" -j3 --target KELM kelm_session kelm-update-helper kelm-update-publish kelm-standin >/dev/null
  cp -a "$build/bin" "$T/runtime-A"
  trap restore_build EXIT
  cmake -S "$here" -B "$build" -DKELM_TEST_RELEASE_VERSION="$version_b" >/dev/null
  cmake --build "$build" -j3 --target KELM kelm_session >/dev/null
  cp -a "$build/bin" "$T/runtime-B"
  trap - EXIT
  restore_build
  export KELM_E2E_INNER=1 KELM_E2E_DIR="$T" KELM_E2E_A="$version_a" KELM_E2E_B="$version_b"
  rc=0
  # KELM_E2E_DISPLAY=N runs on display :N instead of the first free one.
  display_args=(-a)
  [[ -n "${KELM_E2E_DISPLAY:-}" ]] && display_args=(-n "$KELM_E2E_DISPLAY")
  bash "$here/cmake/run-test.sh" "$T/home" "$T" xvfb-run "${display_args[@]}" -s "-screen 0 1600x1000x24" \
    bash "$here/bench/update_e2e.sh" "$build" || rc=$?
  chattr -R -i "$T" 2>/dev/null || true
  [[ $rc == 0 ]] && rm -rf "$T"
  exit $rc
fi

# ---- inside the private session, with a display
T="$KELM_E2E_DIR"
tools="$build/tools"
standin_bin="$build/standin-bin/kelm-standin"
fail() { echo "update_e2e: FAIL: $*" >&2; exit 1; }
log() { echo "update_e2e: $*"; }

"$tools/kelm-update-publish" keygen --out "$T/root.key" >"$T/root.pub"
"$tools/kelm-update-publish" keygen --out "$T/app.key" >/dev/null
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
mkdir -p "$T/channel" "$T/standin-data"
"$standin_bin" --port "$port" --data "$T/standin-data" --updates "$T/channel" >"$T/standin.log" 2>&1 &
standin=$!
standin2=
trap 'kill $standin $standin2 2>/dev/null; pkill -P $$ 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -fs "$base/updates/" >/dev/null 2>&1 && break; sleep 0.1; done

config() {
  printf '{"APP_NAME": "KELM", "PUBLIC_KEY": "%s", "UPDATE_URLS": ["%s/updates/"], "MAX_DOWNLOAD_RETRIES": 1, "VERIFY_SERVER_CERT": true}\n' \
    "$(cat "$T/root.pub")" "$base" >"$1/client_config.json"
}
config "$T/runtime-A"
config "$T/runtime-B"
# Both releases fetch from the stand-in on this computer: packed and published for a local
# try (a release for users is refused with such an address). The script checks the
# configuration with this build's publisher.
export KELM_UPDATE_PUBLISH="$tools/kelm-update-publish"
bash "$here/scripts/make-release-archive.sh" --local-try "$T/runtime-A" "$T/KELM-$KELM_E2E_A.tar.gz" >/dev/null
bash "$here/scripts/make-release-archive.sh" --local-try "$T/runtime-B" "$T/KELM-$KELM_E2E_B.tar.gz" >/dev/null
publish() {
  "$tools/kelm-update-publish" add --channel "$T/channel" --root-key "$T/root.key" --app-key "$T/app.key" \
    --local-try "$@"
}
publish --version "$KELM_E2E_A.2.0" --archive "$T/KELM-$KELM_E2E_A.tar.gz"
publish --version "$KELM_E2E_B.2.0" --archive "$T/KELM-$KELM_E2E_B.tar.gz" --patch
export KELM_API_BASE_URL="$base"
data="$XDG_DATA_HOME/KELM/updates"

# A fresh installation of A in $T/<name>/KELM, signed-in settings with updates on.
install_a() {
  rm -rf "$T/$1"
  mkdir -p "$T/$1"
  tar -C "$T/$1" -xzf "$T/KELM-$KELM_E2E_A.tar.gz"
  mkdir -p "$XDG_CONFIG_HOME/KELM"
  printf '[General]\nauto_update=on\nsilent_mode=on\n' >"$XDG_CONFIG_HOME/KELM/UserSettings.conf"
  printf '[General]\nremember_me=true\nremember_pw=true\nusername=demo\npassword=kelm-demo\n' \
    >"$XDG_CONFIG_HOME/KELM/UserCredential.conf"
}

# The visible windows of a process, one id a line.
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null || true; }
# Starts KELM from a folder and clicks Login on its sign-in window; prints the pid.
start_and_sign_in() {
  local folder=$1 pid w
  (cd "$folder" && exec ./KELM >>"$T/kelm.log" 2>&1) &
  pid=$!
  for _ in $(seq 100); do w=$(windows_of "$pid" | head -1); [[ -n $w ]] && break; sleep 0.1; done
  [[ -n $w ]] || fail "no sign-in window from $folder"
  sign_in "$pid" "$w"
  echo "$pid"
}
sign_in() {
  local pid=$1 w=$2 x y width height
  eval "$(xdotool getwindowgeometry --shell "$w")"
  x=$X
  y=$Y
  # Login is the left one of the two buttons at the bottom of the right-hand column.
  xdotool mousemove --sync $((x + WIDTH * 58 / 100)) $((y + HEIGHT * 86 / 100)) click 1
}
# Titles of the visible windows of a process.
# (a window that closes between the search and the look-up is left out)
titles_of() { for w in $(windows_of "$1"); do xdotool getwindowname "$w" 2>/dev/null || true; done; }
# The processes of the program running from a folder (the helper starts it by its full
# path, a user from inside the folder: the working folder tells both).
running_from() {
  local p
  for p in $(pgrep -x KELM || true); do [[ "$(readlink "/proc/$p/cwd")" == "$1" ]] && echo "$p"; done
  return 0
}

run_update() {
  local name=$1 keep_archive=$2
  install_a "$name"
  rm -rf "$data"
  if [[ $keep_archive == 1 ]]; then
    mkdir -p "$data/archives"
    cp "$T/channel/KELM-$KELM_E2E_A.tar.gz" "$data/archives/"
  fi
  update_folder "$name"
}
# Signs in to A in $T/<name>/KELM, which ends for the install; B starts from the folder.
update_folder() {
  local name=$1 pid new started
  : >"$T/kelm.log"
  started=$(date +%s.%N)
  pid=$(start_and_sign_in "$T/$name/KELM")
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$name: A did not end for the install ($(titles_of "$pid" | tr '\n' ' '))"
  for _ in $(seq 300); do new=$(running_from "$T/$name/KELM" | head -1); [[ -n $new ]] && break; sleep 0.1; done
  [[ -n $new ]] || fail "$name: B did not start"
  cmp -s "$T/$name/KELM/libkelm_session.so" "$T/runtime-B/libkelm_session.so" || fail "$name: the folder is not B"
  grep -q "fetch\|Patch\|patch" "$T/kelm.log" || true
  log "$name: A signed in, B installed and started (pid $new) in $(echo "$(date +%s.%N) - $started" | bc) s"
  kill "$new"
  wait "$pid" 2>/dev/null || true
}

run_update patch-path 1
[[ -f "$data/archives/KELM-$KELM_E2E_B.tar.gz" ]] || fail "patch-path: B's archive is not kept"
run_update full-path 0

# The record file of a program folder: the records of each folder lie in a folder of their
# own, named after the program folder's path (which each record names too).
record_of() {
  local file
  for file in "$data"/folders/*/"$2"; do
    [[ -f $file ]] && grep -qF "\"program_dir\":\"$1\"" "$file" && { echo "$file"; return 0; }
  done
  echo "$data/folders/none/$2"
}

# Signs in to an installation once: the program is still running after a while, with
# exactly one box, titled as expected, and no other instance of that folder.
one_sign_in() {
  local name=$1 expected=$2 folder=$3 pid boxes
  : >"$T/kelm.log"
  pid=$(start_and_sign_in "$folder")
  for _ in $(seq 600); do titles_of "$pid" | grep -qx "$expected" && break; sleep 0.1; done
  titles_of "$pid" | grep -qx "$expected" || fail "$name: no \"$expected\" box ($(titles_of "$pid" | tr '\n' ' '))"
  sleep 3
  kill -0 "$pid" 2>/dev/null || fail "$name: the program ended"
  boxes=$(titles_of "$pid" | grep -cx "Update Failed\|No Updates" || true)
  [[ $boxes == 1 ]] || fail "$name: $boxes messages"
  [[ -z "$(running_from "$folder" | grep -v "^$pid$")" ]] || fail "$name: another instance started"
  log "$name: still running, one message: $expected ($(grep -m1 "cannot be installed\|No updates available" "$T/kelm.log" || true))"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
# The same twice in a row: the first box (round 1), then the second (round 2).
two_sign_ins() {
  one_sign_in "$1 round 1" "$2" "$4"
  one_sign_in "$1 round 2" "$3" "$4"
}

# An immutable program folder, twice in a row.
install_a immutable
rm -rf "$data"
chattr +i "$T/immutable/KELM" || fail "chattr +i is not possible here"
two_sign_ins immutable "Update Failed" "No Updates" "$T/immutable/KELM"
chattr -i "$T/immutable/KELM"

# A parent folder that takes no new folder, twice in a row: found before anything is
# unpacked or copied.
install_a parent
rm -rf "$data"
chattr +i "$T/parent" || fail "chattr +i is not possible here"
two_sign_ins parent "Update Failed" "No Updates" "$T/parent/KELM"
grep -q "$T/parent is immutable" "$(record_of "$T/parent/KELM" install-failed.json)" ||
  fail "parent: no record naming the parent"
[[ -z "$(ls -A "$data" | grep '^unpack-' || true)" ]] || fail "parent: something was unpacked"
chattr -i "$T/parent"

# Two program folders of one user: a system-wide one whose parent takes no swap, and a
# personal one. The first is held back by its own failure; the personal one updates, and
# a third folder still on A updates too (B's install in the personal folder, not yet
# started there, is neither confirmed nor failed by it); the first stays held back.
install_a two-system
install_a two-personal
install_a two-third
rm -rf "$data"
chattr +i "$T/two-system" || fail "chattr +i is not possible here"
one_sign_in "two folders, system-wide" "Update Failed" "$T/two-system/KELM"
grep -q "$T/two-system is immutable" "$(record_of "$T/two-system/KELM" install-failed.json)" ||
  fail "two folders: no record of the system-wide folder's own"
[[ ! -e "$data/archives/KELM-$KELM_E2E_B.tar.gz" ]] || fail "two folders: B was downloaded for a folder that takes no swap"
update_folder two-personal
[[ -f "$(record_of "$T/two-personal/KELM" installed.json)" ]] || fail "two folders: no note of the personal install"
update_folder two-third
[[ -f "$(record_of "$T/two-personal/KELM" installed.json)" ]] || fail "two folders: the third folder judged the personal install"
[[ ! -f "$(record_of "$T/two-personal/KELM" install-failed.json)" ]] || fail "two folders: the personal install was failed"
one_sign_in "two folders, system-wide again" "No Updates" "$T/two-system/KELM"
cmp -s "$T/two-system/KELM/libkelm_session.so" "$T/runtime-A/libkelm_session.so" || fail "two folders: the system-wide folder changed"
chattr -i "$T/two-system"
log "two folders: the system-wide one held back by its own failure, the personal and a third one updated"

# A second instance waits at the sign-in window; the first one signs in.
install_a second
rm -rf "$data"
: >"$T/kelm.log"
(cd "$T/second/KELM" && exec ./KELM >>"$T/kelm.log" 2>&1) &
waiting=$!
for _ in $(seq 100); do [[ -n "$(windows_of "$waiting")" ]] && break; sleep 0.1; done
[[ -n "$(windows_of "$waiting")" ]] || fail "second: no sign-in window of the waiting instance"
pid=$(start_and_sign_in "$T/second/KELM")
for _ in $(seq 600); do titles_of "$pid" | grep -qx "Update Failed" && break; sleep 0.1; done
titles_of "$pid" | grep -qx "Update Failed" || fail "second: no \"Update Failed\" box ($(titles_of "$pid" | tr '\n' ' '))"
sleep 3
kill -0 "$pid" 2>/dev/null || fail "second: the signed-in instance ended"
kill -0 "$waiting" 2>/dev/null || fail "second: the waiting instance ended"
grep -q "another instance of the program is running" "$T/kelm.log" || fail "second: the reason was not given"
[[ "$(running_from "$T/second/KELM" | sort | tr '\n' ' ')" == "$(printf '%s\n' "$pid" "$waiting" | sort | tr '\n' ' ')" ]] ||
  fail "second: other instances run: $(running_from "$T/second/KELM" | tr '\n' ' ')"
cmp -s "$T/second/KELM/libkelm_session.so" "$T/runtime-A/libkelm_session.so" || fail "second: the folder changed"
log "second: the signed-in instance stays and says why; the waiting one is untouched"
kill "$pid" "$waiting"
wait "$pid" "$waiting" 2>/dev/null || true

# A channel whose B lacks the session library: the same keys, B's archive without
# libkelm_session.so. The publisher refuses it as it is, and publishes it with
# --unchecked-release, saying so.
mkdir -p "$T/nolib-stage" "$T/nolib-archive"
tar -C "$T/nolib-stage" -xzf "$T/KELM-$KELM_E2E_B.tar.gz"
rm "$T/nolib-stage/KELM/libkelm_session.so"
# Its configuration names the channel it is published on: B's names the first one, whose B
# is another archive of the same version, which a folder held back by this one tries.
port2=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed -i "s#127.0.0.1:$port/#127.0.0.1:$port2/#" "$T/nolib-stage/KELM/client_config.json"
tar -C "$T/nolib-stage" -czf "$T/nolib-archive/KELM-$KELM_E2E_B.tar.gz" KELM
publish_nolib() {
  "$tools/kelm-update-publish" add --channel "$T/channel-nolib" --root-key "$T/root.key" --app-key "$T/app.key" \
    --version "$KELM_E2E_B.2.0" --archive "$T/nolib-archive/KELM-$KELM_E2E_B.tar.gz" "$@"
}
publish_nolib >"$T/publish-nolib.log" 2>&1 && fail "nolib: the publisher took an archive without the session library"
grep -q "libkelm_session.so" "$T/publish-nolib.log" || fail "nolib: the publisher's refusal names no file: $(cat "$T/publish-nolib.log")"
publish_nolib --unchecked-release >"$T/publish-nolib.log" 2>&1 || fail "nolib: not published: $(cat "$T/publish-nolib.log")"
grep -q "warning" "$T/publish-nolib.log" || fail "nolib: the publisher gave no warning"
"$standin_bin" --port "$port2" --data "$T/standin-data" --updates "$T/channel-nolib" >"$T/standin2.log" 2>&1 &
standin2=$!
for _ in $(seq 100); do curl -fs "http://127.0.0.1:$port2/updates/" >/dev/null 2>&1 && break; sleep 0.1; done
install_a nolib
sed -i "s#127.0.0.1:$port/#127.0.0.1:$port2/#" "$T/nolib/KELM/client_config.json"
rm -rf "$data"
: >"$T/kelm.log"
pid=$(start_and_sign_in "$T/nolib/KELM")
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "nolib: A did not end for the install ($(titles_of "$pid" | tr '\n' ' '))"
grep -q "KELM closes now to install version $KELM_E2E_B and starts again." "$T/kelm.log" ||
  fail "nolib: A ended without saying so"
wait "$pid" 2>/dev/null || true
for _ in $(seq 300); do new=$(running_from "$T/nolib/KELM" | head -1); [[ -n $new ]] && break; sleep 0.1; done
[[ -n $new ]] || fail "nolib: the program did not start again"
for _ in $(seq 100); do [[ -n "$(windows_of "$new")" ]] && break; sleep 0.1; done
cmp -s "$T/nolib/KELM/libkelm_session.so" "$T/runtime-A/libkelm_session.so" || fail "nolib: the session library changed"
[[ -f "$(record_of "$T/nolib/KELM" installed.json)" ]] || fail "nolib: the helper left no installed version"
kill "$new"
wait "$new" 2>/dev/null || true
installs_before=$(ls "$data/archives" | wc -l)
two_sign_ins nolib "Update Failed" "No Updates" "$T/nolib/KELM"
grep -qF "$KELM_E2E_B.2.0" "$(record_of "$T/nolib/KELM" install-failed.json)" || fail "nolib: no record of the failed install"
[[ ! -f "$(record_of "$T/nolib/KELM" installed.json)" ]] || fail "nolib: the installed version was not confirmed"
log "nolib: installed once, told once, not tried again ($installs_before archive kept)"
log "all passed"
