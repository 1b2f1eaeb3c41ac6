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
# a root key or an update address is refused, and so is one that names an address of the
# computer it runs on (the build's default, http://127.0.0.1:8765/updates/) unless
# --local-try says that the archive is for a try on this computer, as kelm-update-publish
# add refuses them (the script asks it: one rule).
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
# A build that trusts no root key, names no update address, or names an address that
# reaches no further than the computer it runs on (any spelling of localhost or loopback)
# is not packed: installations would never receive another version, or would ask their
# own computer first at every check. kelm-update-publish judges it by the same rule as its
# add (KELM_UPDATE_PUBLISH names it; else the build's tools/ beside the runtime folder).
publisher="${KELM_UPDATE_PUBLISH:-}"
if [[ -z $publisher ]]; then
  for candidate in "$runtime/../tools/kelm-update-publish" "$here/build/tools/kelm-update-publish"; do
    if [[ -x $candidate ]]; then publisher="$candidate"; break; fi
  done
fi
if [[ -z $publisher || ! -x $publisher ]]; then
  echo "make-release-archive: kelm-update-publish checks $runtime/client_config.json and is not built:" \
    "cmake --build <the build folder> --target kelm-update-publish, or name it in KELM_UPDATE_PUBLISH." >&2
  exit 1
fi
check=("$publisher" check-config --config "$runtime/client_config.json")
[[ $local_try == 1 ]] && check+=(--local-try)
"${check[@]}" || exit 1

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
