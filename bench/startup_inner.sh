#!/usr/bin/env bash
# The measuring half of startup.sh, inside Xvfb and a private D-Bus session.
set -euo pipefail
build=$KELM_BENCH_BUILD
rounds=$KELM_BENCH_ROUNDS
work=$(mktemp -d)
standin=
trap '[ -n "$standin" ] && kill "$standin" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
printf 'kelm-bench' | gnome-keyring-daemon --unlock --components=secrets >/dev/null

# The stand-in checks passwords at minimum cost here, so the figure is the program's own
# time plus a loopback round trip rather than the service's password hashing.
KELM_STANDIN_FAST_HASH=1 "$build/standin-bin/kelm-standin" --port 0 --data "$work/standin" >"$work/standin.out" 2>/dev/null &
standin=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/standin.out" 2>/dev/null && break; sleep 0.1; done
export KELM_API_BASE_URL=$(sed -n 's/^listening on //p' "$work/standin.out")

# One home per stored sheet: the sheet is written before the runs, into the
# UserCredential store the program reads.
for n in 0 200 1000; do
  mkdir -p "$work/home-$n/.config" "$work/home-$n/.local/share"
  HOME=$work/home-$n XDG_CONFIG_HOME=$work/home-$n/.config XDG_DATA_HOME=$work/home-$n/.local/share \
    QT_QPA_PLATFORM=offscreen "$build/bench/kelm-bench-startup" store "$n"
done

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$build/bin"
PYTHONPATH="$bench_dir" python3 - "$build" "$rounds" "$work" <<'PY'
import os, statistics, subprocess, sys, time
from bench_machine import machine_line
build, rounds, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def run(cmd, home=None):
    """The figure the process prints (ms) and its peak memory (MiB)."""
    env = dict(os.environ)
    if home:
        env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share")
    env["KELM_BENCH_T0"] = str(time.clock_gettime_ns(time.CLOCK_MONOTONIC))
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    out = p.stdout.read().decode()
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(cmd)} failed")
    return float(out.split()[-1]), usage.ru_maxrss / 1024

bare = [f"{build}/bench/kelm-bench-bare"]
plain = [f"{build}/bench/kelm-bench-plain-window"]
kelm = f"{build}/bench/kelm-bench-startup"
cases = ["bare", "plain", "signin", "main0", "main200", "main1000"]
rows = {c: [] for c in cases}
for r in range(rounds):
    # The order turns by one place every round: no case always runs first or after
    # the same neighbour.
    k = r % len(cases)
    for case in cases[k:] + cases[:k]:
        if case == "bare":
            rows[case].append(run(bare))
        elif case == "plain":
            rows[case].append(run(plain))
        elif case == "signin":
            rows[case].append(run([kelm, "login"]))
        else:
            n = case[4:]
            rows[case].append(run([kelm, "main"], home=f"{work}/home-{n}"))

med = lambda case, i: statistics.median(r[i] for r in rows[case])

print(f"KELM start-up benchmark: {rounds} interleaved rounds, medians; ratio = ratio of medians to the reference")
load = os.getloadavg()
print(machine_line())
print(f"load average at the end: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} (other work on the machine widens the spread)")
print()
print(f"{'figure':<52}{'median':>10}{'ratio':>8}{'peak memory':>14}{'ratio':>8}")
def line(label, case, ref):
    ms, mem = med(case, 0), med(case, 1)
    ratio = f"{ms / med(ref, 0):.2f}x" if ref else ""
    mratio = f"{mem / med(ref, 1):.2f}x" if ref else ""
    print(f"{label:<52}{ms:>7.1f} ms{ratio:>8}{mem:>10.1f} MiB{mratio:>8}")
line("bare Qt window: start -> painting done", "bare", None)
line("plain window, same kinds of widgets", "plain", "bare")
line("sign-in window: start -> painting done", "signin", "plain")
line("  the same beside the bare window", "signin", "bare")
line("Login -> main window painting done, 0 stored items", "main0", None)
line("Login -> main window painting done, 200 stored items", "main200", "main0")
line("Login -> main window painting done, 1000 stored items", "main1000", "main0")
print()
print("plain window: a label, two line edits, two check boxes and a button in plain Qt, against the bare window;")
print("sign-in ratio: against the plain window, then the bare one; 200 and 1000 items: against 0 items.")
print("Peak memory is the whole process's (ru_maxrss), the sign-in run quitting once painted.")
PY

# The balance-sheet page alone beside its plain Qt reference, in the same run and display.
for n in 0 200 1000; do
  echo
  echo "balance-sheet page, $n stored items (medians of 7, ms: the program, plain Qt, ratio):"
  "$build/bench/kelm-bench-balance-sheet" "$n" 7 2>/dev/null | tail -n +2
done
