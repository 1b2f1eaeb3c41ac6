#!/usr/bin/env bash
# Instructions per open of Settings and About (bench/dialog_bench.cpp), counted by
# callgrind: the count for 6 opens less the count for 1, divided by 5, so the start-up both
# share drops out. Instruction counts do not follow the machine's load, which makes two
# builds comparable even on a busy machine:
#   bash bench/dialog_instructions.sh <build> [<reference build>]
# Each build folder must hold bench/kelm-bench-dialog and bin/ (the runtime folder).
set -euo pipefail
count() {  # build dialog opens
  local out
  out=$(mktemp)
  (cd "$1/bin" && HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen \
     valgrind --tool=callgrind --callgrind-out-file="$out" "$1/bench/kelm-bench-dialog" "$2" "$3" \
     >/dev/null 2>&1)
  awk '/^summary:/ {print $2}' "$out"
  rm -f "$out"
}
for dialog in settings about; do
  for build in "$@"; do
    one=$(count "$build" "$dialog" 1)
    six=$(count "$build" "$dialog" 6)
    echo "$dialog $(basename "$build"): $(( (six - one) / 5 )) instructions per open"
  done
done
