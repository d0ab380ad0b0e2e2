#!/usr/bin/env python3
"""Runs ohmcalc --check in the csv and json formats and with --record, and reads the output
back with Python's csv and json parsers (json strictly: no NaN or Infinity). The columns
and keys must be those named; csv and json must hold the same doubles, bit for bit; the
first-order interval must be y0 -+ 1.96 u0 of the same formulas in IEEE doubles; a quantity
with a zero divisor must be "not checked" with no figures; the record file must hold the
csv table, but for the run and its start time, which are the record's own.

Usage: parse_check.py PROGRAM
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]
BASE = ("run,started,cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,"
        "i,di,u,du,R,dR,P,dP,ra,dra,rv,drv").split(",")
BENCH = ["ustep", "istep", "izero", "sources"]
QUANTITIES = ["i", "u", "R", "P", "ra", "rv"]
CHECK = [f"{q}_{s}" for q in QUANTITIES
         for s in ("mc_mean", "mc_sd", "mc_low", "mc_high", "verdict", "settled",
                   "moments_settled", "report")] + ["trials", "seed"]
KEYS = ["mean", "sd", "low", "high", "linear_low", "linear_high", "settled",
        "moments_settled", "verdict", "report"]
REPORT_KEYS = ["basis", "value", "uncertainty", "low", "high", "unit", "text"]
BASIS = {"validated": "first order", "not validated": "Monte Carlo",
         "not stabilised": "Monte Carlo", "not checked": None}
VERDICTS = {"validated", "not validated", "not stabilised", "not checked"}
# The worked example, and equal currents (rv divides by I' - I'' = 0).
INPUT = "2 4 3 2\n3 4 3 4\n-1\n"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def strict(constant):
    raise ValueError(f"not JSON: {constant}")


def run(*options):
    return subprocess.run([PROGRAM, "--check", "--seed=1", "--max-trials=300000", *options],
                          input=INPUT,
                          capture_output=True, text=True, check=True).stdout


table = list(csv.reader(io.StringIO(run("--format=csv"), newline="")))
check(table[0] == BASE + CHECK + BENCH, f"csv header {table[0]}")
rows = [dict(zip(table[0], row)) for row in table[1:]]
check(len(rows) == 2 and all(len(row) == len(table[0]) for row in table[1:]), "csv rows")
objects = [json.loads(line, parse_constant=strict) for line in run("--format=json").splitlines()]
check(len(objects) == 2, "json lines")

for row, obj in zip(rows, objects):
    where = f"cycle {row['cycle']}"
    check(list(obj) == BASE + ["check"] + BENCH, f"{where}: json keys {list(obj)}")
    c = obj["check"]
    check(list(c) == ["seed", "trials"] + QUANTITIES, f"{where}: check keys {list(c)}")
    check(c["seed"] == 1 and int(row["seed"]) == 1, f"{where}: seed")
    check(c["trials"] == int(row["trials"]) and c["trials"] % 10000 == 0 and c["trials"] > 0,
          f"{where}: trials")
    for q in QUANTITIES:
        f = c[q]
        check(list(f) == KEYS, f"{where} {q}: keys {list(f)}")
        check(f["verdict"] in VERDICTS and f["verdict"] == row[f"{q}_verdict"],
              f"{where} {q}: verdict")
        check(isinstance(f["settled"], bool) and isinstance(f["moments_settled"], bool),
              f"{where} {q}: flags")
        for flag in ("settled", "moments_settled"):
            check(row[f"{q}_{flag}"] == ("true" if f[flag] else "false"),
                  f"{where} {q}: csv {flag} {row[f'{q}_{flag}']!r}")
        report = f["report"]
        check(list(report) == REPORT_KEYS, f"{where} {q}: report keys {list(report)}")
        check(report["text"] == row[f"{q}_report"], f"{where} {q}: report text in csv and json")
        check(report["basis"] == BASIS[f["verdict"]], f"{where} {q}: report basis")
        if report["basis"] == "first order":
            check(isinstance(report["uncertainty"], (int, float)) and report["low"] is None,
                  f"{where} {q}: a first-order report has value and uncertainty")
        elif report["basis"] == "Monte Carlo" and f["low"] is not None:
            check(report["uncertainty"] is None and report["low"] <= report["high"],
                  f"{where} {q}: a Monte Carlo report has its interval")
        for key, column in (("mean", "mc_mean"), ("sd", "mc_sd"), ("low", "mc_low"),
                            ("high", "mc_high")):
            text = row[f"{q}_{column}"]
            check((f[key] is None and text == "") or (f[key] == float(text)),
                  f"{where} {q}: {key} {f[key]} against {text!r}")
        y0, u0 = float(row[q]), float(row["d" + q])
        if f["verdict"] == "not checked":
            check(all(f[k] is None for k in KEYS[:6]), f"{where} {q}: figures of a quantity "
                  "not checked")
        else:
            check(f["linear_low"] == y0 - 1.96 * u0 and f["linear_high"] == y0 + 1.96 * u0,
                  f"{where} {q}: linear interval")
            check(f["low"] < f["high"], f"{where} {q}: interval")
check(objects[1]["check"]["rv"]["verdict"] == "not checked", "equal currents: rv")
check(all(objects[1]["check"][q]["verdict"] != "not checked" for q in QUANTITIES[:5]),
      "equal currents: the other quantities are checked")
# dU/U of the worked example: refuted, with heavy tails.
u = objects[0]["check"]["u"]
check(u["verdict"] == "not validated" and not u["moments_settled"], "worked example: dU/U")

with tempfile.TemporaryDirectory() as work:
    record = os.path.join(work, "record.csv")
    run(f"--record={record}")
    with open(record, newline="") as f:
        # All but the run and its start time, which are another run's.
        check([row[2:] for row in csv.reader(f)] == [row[2:] for row in table],
              "the record file holds the csv table")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
