#!/usr/bin/python3
"""Audit of ohmcalc --check against an independent pooled reference.

For each cycle of a fixed panel, the reference draws 10^8 trials of the four readings with
numpy's own generator (PCG64, in chunks of 10^7 so that memory stays small), puts them
through the same formulas as derive() and takes the 95 % interval of all of them by ranks r
and r + q (JCGM 101, 7.9.4). Only the trials in a narrow band about each end are kept: the
first chunk sets the band at its 2.3 % to 2.7 % points (97.3 % to 97.7 % at the top), the
trials below it are counted, and the run fails loudly if an end falls outside its band.
The reference's verdict follows JCGM 101, 8 with delta from u0; a case is clear when the
deciding d (the larger of d_low and d_high) is at least 0.3 delta away from delta.

Then ohmcalc --check --format=json runs on every cycle with seeds 1 to N and the audit
prints: the false verdicts on clear cases of each kind, the bias of the ends against the
reference in units of the printed interval's tolerance delta_p (the 7.9.2 rule applied to
(high - low) / 3.92 of the reference), and the trials per check.

Usage: bench/verdict_audit.py [--seeds N] [--reference] [--program PATH]
  --reference  recompute bench/verdict_reference.json (about half a minute per cycle)
"""

import argparse
import concurrent.futures
import json
import math
import os
import statistics
import subprocess
import sys

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE = os.path.join(ROOT, "bench", "verdict_reference.json")
QUANTITIES = ["i", "u", "R", "P", "ra", "rv"]
TRIALS = 10**8
CHUNK = 10**7

# (name, U', I', U'', I'', du, di): readings in volts and amperes, typed with unit steps.
PANEL = [
    ("worked example", 3, 0.5, 4.5, 0.4, 1.5, 0.05),
    ("exact currents", 30, 1, 45, 0.5, 1.5, 0),
    ("nearly linear", 100, 20, 600, 2, 0.02, 0.0002),
    ("U' at 20 sd", 10, 0.5, 15, 0.4, 0.5, 0.01),
    ("second example", 30, 1.0, 45, 0.5, 1.5, 0.05),
    ("large readings", 300, 10, 450, 5, 1.5, 0.05),
    ("mid", 10, 1, 20, 0.8, 1, 0.02),
    ("small currents", 50, 0.2, 80, 0.15, 0.5, 0.01),
]


def derived(U1, I1, U2, I2):
    return [1 - I2 / I1, U2 / U1 - 1, U2 / I1, I1 / U2, (U2 - U1) / I1, U2 / (I1 - I2)]


def first_order(U1, I1, U2, I2, du, di):
    """y0 and u0 of each quantity, the formulas of derive()."""
    y = derived(U1, I1, U2, I2)
    u = [math.hypot(di * I2 / I1**2, di / I1), math.hypot(du * U2 / U1**2, du / U1),
         math.hypot(di * U2 / I1**2, du / I1), math.hypot(du * I1 / U2**2, di / U2),
         math.sqrt(di**2 * ((U2 - U1) / I1**2)**2 + 2 * du**2 / I1**2),
         math.sqrt(du**2 / (I1 - I2)**2 + 2 * di**2 * (U2 / (I1 - I2)**2)**2)]
    return y, u


def tolerance(u):
    """Half a unit in the second significant digit of u rounded to two digits."""
    if not u > 0:
        return 0.0
    place = math.floor(math.log10(u)) - 1
    for _ in range(4):
        c = round(u / 10**place)
        if c >= 100:
            place += 1
        elif c < 10:
            place -= 1
        else:
            break
    return 0.5 * 10**place


def ranks(M):
    q = int(0.95 * M + 0.5)
    return (M - q + 1) // 2, q


def reference_ends(cycle, seed):
    _, U1, I1, U2, I2, du, di = cycle
    rng = np.random.default_rng(seed)
    r, q = ranks(TRIALS)
    bands = None
    below = [[0, 0] for _ in QUANTITIES]   # counts below each band (low end; high end)
    kept = [[[], []] for _ in QUANTITIES]
    for _ in range(TRIALS // CHUNK):
        ys = derived(rng.normal(U1, du, CHUNK), rng.normal(I1, di, CHUNK),
                     rng.normal(U2, du, CHUNK), rng.normal(I2, di, CHUNK))
        ys = [np.where(np.isnan(y), np.inf, y) for y in ys]
        if bands is None:
            bands = [np.quantile(y, [0.023, 0.027, 0.973, 0.977]) for y in ys]
        for n, y in enumerate(ys):
            a, b, c, d = bands[n]
            below[n][0] += int(np.count_nonzero(y < a))
            kept[n][0].append(y[(y >= a) & (y <= b)])
            below[n][1] += int(np.count_nonzero(y < c))
            kept[n][1].append(y[(y >= c) & (y <= d)])
    ends = []
    for n in range(len(QUANTITIES)):
        pair = []
        for side, rank in ((0, r), (1, r + q)):
            band = np.sort(np.concatenate(kept[n][side]))
            index = rank - 1 - below[n][side]
            if not 0 <= index < band.size:
                sys.exit(f"{cycle[0]} {QUANTITIES[n]}: rank {rank} outside the kept band")
            pair.append(float(band[index]))
        ends.append(pair)
    return ends


def make_reference():
    out = {}
    for n, cycle in enumerate(PANEL):
        out[cycle[0]] = reference_ends(cycle, 1000 + n)
        print(f"reference {cycle[0]}: {out[cycle[0]]}", file=sys.stderr, flush=True)
    with open(REFERENCE, "w") as f:
        json.dump({"trials": TRIALS, "ends": out}, f, indent=1)
        f.write("\n")


def run_check(program, cycle, seed):
    _, U1, I1, U2, I2, du, di = cycle
    args = [program, "--check", f"--seed={seed}", "--format=json", "--ustep=1", "--istep=1",
            "--izero=0", f"--du={du}", f"--di={di}"]
    text = f"{U1} {I1} {U2} {I2}\n-1\n"
    done = subprocess.run(args, input=text, capture_output=True, text=True, check=True)
    return json.loads(done.stdout.splitlines()[0])["check"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=20)
    parser.add_argument("--reference", action="store_true")
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "release", "ohmcalc"))
    parser.add_argument("--jobs", type=int, default=3)
    args = parser.parse_args()
    if args.reference or not os.path.exists(REFERENCE):
        make_reference()
    with open(REFERENCE) as f:
        reference = json.load(f)["ends"]

    jobs = [(cycle, seed) for cycle in PANEL for seed in range(1, args.seeds + 1)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        checks = list(pool.map(lambda job: run_check(args.program, *job), jobs))

    false = {"validated": [0, 0], "not validated": [0, 0]}  # [wrong, clear runs]
    open_clear = 0
    trials = []
    bias_rows = []
    for (cycle, seed), check in zip(jobs, checks):
        trials.append(check["trials"])
        y0s, u0s = first_order(*cycle[1:])
        for n, q in enumerate(QUANTITIES):
            ref_low, ref_high = reference[cycle[0]][n]
            y0, u0 = y0s[n], u0s[n]
            delta = tolerance(u0)
            if delta == 0 or not math.isfinite(y0):
                continue
            d = max(abs(y0 - 1.96 * u0 - ref_low), abs(y0 + 1.96 * u0 - ref_high))
            truth = "validated" if d <= delta else "not validated"
            got = check[q]["verdict"]
            if abs(d - delta) >= 0.3 * delta:
                false[truth][1] += 1
                if got == "not stabilised":
                    open_clear += 1
                elif got != truth:
                    false[truth][0] += 1
            delta_p = tolerance((ref_high - ref_low) / (2 * 1.96))
            f = check[q]
            if f["low"] is not None and f["high"] is not None and delta_p > 0:
                bias_rows.append((cycle[0], q, seed, (f["low"] - ref_low) / delta_p,
                                  (f["high"] - ref_high) / delta_p, delta / delta_p))

    print(f"panel: {len(PANEL)} cycles, {args.seeds} seeds, reference {TRIALS:.0e} trials each")
    for truth, (wrong, clear) in false.items():
        other = "not validated" if truth == "validated" else "validated"
        print(f"clear {truth}: {clear} verdict-runs, called {other} {wrong} "
              f"({100 * wrong / max(clear, 1):.2f} %)")
    print(f"clear cases left not stabilised: {open_clear}")
    print("ends against the reference, in delta_p (mean over seeds; largest |end - ref|):")
    worst = 0.0
    worst_bias = 0.0
    for cycle in PANEL:
        for q in QUANTITIES:
            rows = [r for r in bias_rows if r[0] == cycle[0] and r[1] == q]
            if not rows:
                continue
            lows = [r[3] for r in rows]
            highs = [r[4] for r in rows]
            largest = max(max(map(abs, lows)), max(map(abs, highs)))
            worst = max(worst, largest)
            bias = max(abs(statistics.mean(lows)), abs(statistics.mean(highs)))
            worst_bias = max(worst_bias, bias)
            # The same bias in the verdict's delta (of u0), for the cases where it is not
            # much finer than delta_p.
            in_delta = bias / rows[0][5]
            print(f"  {cycle[0]:>15} {q:>2}: low {statistics.mean(lows):+6.3f} "
                  f"high {statistics.mean(highs):+6.3f}  largest {largest:5.3f}  "
                  f"(delta_p = {1 / rows[0][5]:g} delta; mean bias {in_delta:.3f} delta)")
    print(f"largest mean bias: {worst_bias:.3f} delta_p; "
          f"largest |end - reference| of one run: {worst:.3f} delta_p")
    print(f"trials per check: median {statistics.median(trials):,.0f}, "
          f"largest {max(trials):,}, smallest {min(trials):,}")


if __name__ == "__main__":
    main()
