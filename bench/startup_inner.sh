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
python3 - "$build" "$runs" <<'PY'
import os, statistics, subprocess, sys, time
build, runs = sys.argv[1], int(sys.argv[2])

def run(cmd):
    """Wall time in ms, peak memory in MiB and stdout of one run."""
    t0 = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = p.stdout.read().decode()
    _, status, usage = os.wait4(p.pid, 0)
    ms = (time.perf_counter() - t0) * 1000
    if status != 0:
        sys.exit(f"{cmd} failed")
    return ms, usage.ru_maxrss / 1024, out

def measure(cmd):
    rows = [run(cmd) for _ in range(runs)]
    return rows

bare = measure([f"{build}/bench/kelm-bench-bare"])
login = measure([f"{build}/bench/kelm-bench-startup", "login"])
main = measure([f"{build}/bench/kelm-bench-startup", "main"])
med = lambda rows, i: statistics.median(r[i] for r in rows)
main_ms = statistics.median(float(r[2].split()[-1]) for r in main)
b, l = med(bare, 0), med(login, 0)
print(f"bare Qt window, start to first paint:   {b:6.0f} ms   peak {med(bare, 1):6.1f} MiB")
print(f"sign-in window, start to first paint:   {l:6.0f} ms   peak {med(login, 1):6.1f} MiB   ({l / b:.2f}x the floor)")
print(f"Login pressed to main window's paint:   {main_ms:6.0f} ms   peak {med(main, 1):6.1f} MiB")
print(f"(medians of {runs} runs; start-to-paint includes process exit)")
PY
