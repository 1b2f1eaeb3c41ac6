"""The measuring half of speed.sh, inside Xvfb and a private D-Bus session, run from the
runtime folder. One process per figure and round; each prints its milliseconds last."""
import os, re, statistics, subprocess, sys, time

from bench_machine import machine_line

build, rounds, home = sys.argv[1], int(sys.argv[2]), sys.argv[3]
bench = f"{build}/bench"
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share")

# name: (command, label)
figures = {
    "signin": ([f"{bench}/kelm-bench-startup", "login"], "sign-in window: start -> painting done"),
    "signin_plain": ([f"{bench}/kelm-bench-plain-window"], "plain window, same kinds of widgets"),
    "signin_bare": ([f"{bench}/kelm-bench-bare"], "bare window"),
}
for case, label in [("plus200", '200 detail rows ("+" x 200), 43 columns'), ("plus_at_200", 'one "+" at the 200th row'),
                    ("type", "typing one future cell, 200 detail rows"),
                    ("type_1000", "typing one future cell, 1 000 detail rows"), ("add_period", '"Add Period", one click')]:
    figures[f"table_{case}"] = ([f"{bench}/kelm-bench-table", case, "kelm"], label)
    figures[f"table_{case}_plain"] = ([f"{bench}/kelm-bench-table", case, "plain"], "")
for n in (200, 9):
    figures[f"questionnaire_{n}"] = ([f"{bench}/kelm-bench-questionnaire", str(n), "kelm"],
                                     f"questionnaire of {n} questions: fetch, build, paint")
    figures[f"questionnaire_{n}_plain"] = ([f"{bench}/kelm-bench-questionnaire", str(n), "plain"], "")
for n in (52, 50000):
    figures[f"chart_{n}"] = ([f"{bench}/kelm-bench-chart", str(n), "kelm"], f"valuation chart, {n} prices")
    figures[f"chart_{n}_plain"] = ([f"{bench}/kelm-bench-chart", str(n), "plain"], "")

only = os.environ.get("KELM_BENCH_ONLY")
if only:
    figures = {k: v for k, v in figures.items() if re.search(only, k)}

# KELM_BENCH_VARIANT=folder: the program's figures run also with the bench programs of that
# folder (say, a build of the same pages without some rules, its programs copied there),
# in the same rounds, and the ratio to them is printed as well.
variant = os.environ.get("KELM_BENCH_VARIANT")
variants = {}
if variant:
    for name, (cmd, label) in list(figures.items()):
        other = os.path.join(variant, os.path.basename(cmd[0]))
        if label and os.path.exists(other):
            variants[name] = f"{name}@variant"
            figures[variants[name]] = ([other] + cmd[1:], "")

def run(cmd):
    e = dict(env, KELM_BENCH_T0=str(time.clock_gettime_ns(time.CLOCK_MONOTONIC)))
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, timeout=900)
    if p.returncode != 0 or not p.stdout.split():
        sys.exit(f"{' '.join(cmd)} failed: {p.stderr.decode()[-2000:]}")
    for line in p.stderr.decode().splitlines():
        if line.strip() and "QStandardPaths" not in line:
            print(f"  [{os.path.basename(cmd[0])} {' '.join(cmd[1:])}] {line}", file=sys.stderr)
    return float(p.stdout.split()[-1])

names = list(figures)
times = {k: [] for k in names}
load_start = os.getloadavg()
for r in range(rounds):
    k = r % len(names)
    for name in names[k:] + names[:k]:
        times[name].append(run(figures[name][0]))
    print(f"round {r + 1} of {rounds} done", file=sys.stderr, flush=True)
load_end = os.getloadavg()

med = {k: statistics.median(v) for k, v in times.items()}
print(f"KELM speed benchmark: {rounds} interleaved rounds, medians; ratio = ratio of medians to plain Qt")
print(machine_line())
print(f"load average (1/5/15 min) at the start: {load_start[0]:.1f} {load_start[1]:.1f} {load_start[2]:.1f}, "
      f"at the end: {load_end[0]:.1f} {load_end[1]:.1f} {load_end[2]:.1f}")
print()
goals = {"table_plus200": 2.0, "table_type": 2.0, "table_type_1000": 2.0, "table_add_period": 2.0, "questionnaire_200": 1.5,
         "chart_50000": 1.2, "signin": 1.1}
print(f"{'operation':<50}{'KELM':>12}{'plain Qt':>12}{'ratio':>9}{'goal':>8}")
def fmt(ms):
    return f"{ms / 1000:.2f} s" if ms >= 1000 else f"{ms:.2f} ms" if ms < 10 else f"{ms:.1f} ms"
for name, (cmd, label) in figures.items():
    if not label or name == "signin_plain" or name == "signin_bare":
        continue
    ref = "signin_plain" if name == "signin" else f"{name}_plain"
    if ref not in med:
        continue
    ratio = med[name] / med[ref]
    goal = goals.get(name)
    verdict = "" if goal is None else f"{'met' if ratio <= goal else 'NOT met'} (<= {goal}x)"
    print(f"{label:<50}{fmt(med[name]):>12}{fmt(med[ref]):>12}{ratio:>8.2f}x  {verdict}")
if variants:
    print()
    print(f"beside the variant in {variant}:")
    for name, other in variants.items():
        print(f"{figures[name][1]:<50}{fmt(med[name]):>12}{fmt(med[other]):>12}{med[name] / med[other]:>8.2f}x")
if "signin" in med and "signin_bare" in med:
    print(f"{'sign-in window beside the bare window':<50}{fmt(med['signin']):>12}{fmt(med['signin_bare']):>12}"
          f"{med['signin'] / med['signin_bare']:>8.2f}x")
    if "signin_plain" in med:
        print(f"{'plain window beside the bare window':<50}{fmt(med['signin_plain']):>12}{fmt(med['signin_bare']):>12}"
              f"{med['signin_plain'] / med['signin_bare']:>8.2f}x")
