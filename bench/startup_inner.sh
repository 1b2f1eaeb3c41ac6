#!/usr/bin/env bash
# The measuring half of startup.sh, inside Xvfb and a private D-Bus session.
set -euo pipefail
build=$KELM_BENCH_BUILD
runs=$KELM_BENCH_RUNS
work=$(mktemp -d)
trap 'kill $standin 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_DATA_HOME=$work/.local/share
printf 'kelm-bench' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The stand-in checks passwords at minimum cost here, so the figure is the program's own
# time plus a loopback round trip rather than the service's password hashing.
KELM_STANDIN_FAST_HASH=1 "$build/standin-bin/kelm-standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>/dev/null &
standin=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/standin.out" 2>/dev/null && break; sleep 0.1; done
export KELM_API_BASE_URL=$(sed -n 's/^listening on //p' "$work/standin.out")

cd "$build/bin"
measure() {  # label, command...: wall ms and peak KiB per run
  local label=$1; shift
  for i in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" >"$work/out" 2>/dev/null
    read -r secs kib <"$work/t"
    extra=$(sed -n 's/^login_to_main_ms //p' "$work/out")
    echo "$label $(awk -v s="$secs" 'BEGIN{printf "%.0f", s*1000}') $kib ${extra:-}"
  done
}
{
  measure bare "$build/bench/kelm-bench-bare"
  measure login "$build/bench/kelm-bench-startup" login
  measure main "$build/bench/kelm-bench-startup" main
} >"$work/results"

python3 - "$work/results" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    parts = line.split()
    rows.setdefault(parts[0], []).append([float(p) for p in parts[1:]])
def med(label, col): return statistics.median(r[col] for r in rows[label])
bare, login = med("bare", 0), med("login", 0)
print(f"bare Qt window, start to first paint:   {bare:6.0f} ms   peak {med('bare', 1)/1024:6.1f} MiB")
print(f"sign-in window, start to first paint:   {login:6.0f} ms   peak {med('login', 1)/1024:6.1f} MiB   ({login/bare:.2f}x the floor)")
print(f"Login pressed to main window's paint:   {med('main', 2):6.0f} ms   peak {med('main', 1)/1024:6.1f} MiB")
print(f"(medians of {len(rows['bare'])} runs; start-to-paint includes process exit)")
PY
