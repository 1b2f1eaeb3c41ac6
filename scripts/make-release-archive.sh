#!/usr/bin/env bash
# Makes the release archive of KELM from a built runtime folder (build/bin/ after
# `cmake --build build`): one folder KELM/ holding the whole program folder, packed as
# tar.gz, the layout the update client installs and `kelm-update-publish add` accepts.
#
#   bash scripts/make-release-archive.sh [--local-try] [RUNTIME_DIR] [OUT.tar.gz]
#
# Defaults: build/bin and build/release/KELM-<version>.tar.gz, the version read from
# project() in CMakeLists.txt. Build tools and the stand-in service that the build puts
# into the runtime folder are left out; client_config.json goes in as the build wrote it,
# so configure the release build with the channel's KELM_UPDATE_* values: a build without
# a root key or an update address is refused, and so is one whose update addresses all
# reach only the computer it runs on (the build's default, http://127.0.0.1:8765/updates/)
# unless --local-try says that the archive is for a try on this computer.
set -euo pipefail
local_try=0
if [[ "${1:-}" == --local-try ]]; then
  local_try=1
  shift
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runtime="${1:-$here/build/bin}"
version="$(sed -n 's/^project(KELM VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")"
out="${2:-$here/build/release/KELM-$version.tar.gz}"

[[ -x "$runtime/KELM" ]] || { echo "make-release-archive: $runtime/KELM is missing; build first" >&2; exit 1; }
# The files kelm-update-publish requires of a release (release_runtime_files in
# tools/update_publisher/publisher.cpp), checked here too so that packing fails first.
for needed in libkelm_session.so libkelm_core.so libkelm_ui_common.so kelm-update-helper client_config.json \
  fonts images sounds; do
  [[ -e "$runtime/$needed" ]] || { echo "make-release-archive: $runtime/$needed is missing" >&2; exit 1; }
done
# A build that trusts no root key, or names no update address, could never be updated
# again once installed: nothing published afterwards would reach it. It is not packed.
# (kelm-update-publish add checks the key against the channel's own as well.)
config="$(tr -d ' \t\r\n' <"$runtime/client_config.json")"
if ! [[ "$config" =~ \"PUBLIC_KEY\":\"[^\"]+\" ]]; then
  echo "make-release-archive: $runtime/client_config.json trusts no root key (its PUBLIC_KEY is empty):" \
    "installations of this build could never receive another version. Configure the build with" \
    "-DKELM_UPDATE_PUBLIC_KEY=<the root public key> (kelm-update-publish pubkey --key root.key prints it)," \
    "build it and pack it again." >&2
  exit 1
fi
if ! [[ "$config" =~ \"UPDATE_URLS\":\[\" ]]; then
  echo "make-release-archive: $runtime/client_config.json names no update address (its UPDATE_URLS is empty):" \
    "installations of this build could never receive another version. Configure the build with" \
    "-DKELM_UPDATE_URLS=<the https addresses the channel is served from>, build it and pack it again." >&2
  exit 1
fi

# An address whose host is loopback, localhost or link-local reaches no further than the
# computer the program runs on: each installation would look for updates on itself. Host
# names are judged by their form only (kelm-update-publish add checks the same).
only_local=()
reaches_further=0
urls="$(sed -E -n 's/.*"UPDATE_URLS":\[(("[^"]*",?)*)\].*/\1/p' <<<"$config" | grep -o '"[^"]*"' | tr -d '"' || true)"
while IFS= read -r url; do
  [[ -n $url ]] || continue
  host="${url#*://}"
  host="${host%%/*}"
  host="${host##*@}"
  if [[ $host == \[* ]]; then host="${host%%]*}]"; else host="${host%%:*}"; fi
  host="${host,,}"
  if [[ $host == localhost || $host == *.localhost || $host == 0.0.0.0 || $host == '[::1]' || $host == '[::]' ||
    $host =~ ^127\.[0-9]+\.[0-9]+\.[0-9]+$ || $host =~ ^169\.254\.[0-9]+\.[0-9]+$ || $host =~ ^\[fe[89ab][0-9a-f]: ]]; then
    only_local+=("$url")
  else
    reaches_further=1
  fi
done <<<"$urls"
if [[ $reaches_further == 0 && ${#only_local[@]} -gt 0 && $local_try == 0 ]]; then
  echo "make-release-archive: $runtime/client_config.json names only update addresses that reach no further than" \
    "the computer the program runs on (${only_local[*]}), as a build configured without KELM_UPDATE_URLS does:" \
    "installations of this build would look for updates on their own computer and never receive another version." \
    "Configure the build with -DKELM_UPDATE_URLS=\"https://<the server the channel is served from>/\", build it and" \
    "pack it again. For a try on this computer only, give --local-try." >&2
  exit 1
fi

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/KELM"
# Everything of the runtime folder but what only the build and the tests use.
tar -C "$runtime" --exclude=./kelm-standin --exclude=./kelm-make-assets --exclude='./tst_*' -cf - . |
  tar -C "$stage/KELM" -xf -
mkdir -p "$(dirname "$out")"
# Names as "KELM/...": packed from "." the archive would start with a bare "./" entry,
# which the client refuses.
# gzip --rsyncable starts the compressed stream afresh every few kilobytes, so the files a
# release leaves alone compress to the same bytes as before and a bsdiff patch from the
# previous release (publish --patch) stays small; -n keeps names and times out of it.
tar -C "$stage" --owner=0 --group=0 --numeric-owner -cf - KELM | gzip -n --rsyncable >"$out.tmp"
mv "$out.tmp" "$out"
echo "$out"
