#!/usr/bin/env python3
"""Runs ohmcalc --format=csv and --format=json and reads the output back with Python's csv
and json parsers. Every number must equal, bit for bit, the double that the same formulas
give in Python's IEEE double arithmetic; the line numbers must be those of the input.

Usage: parse_back.py PROGRAM
"""
import csv
import io
import json
import math
import struct
import subprocess
import sys

PROGRAM = sys.argv[1]
HEADER = ("cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,"
          "i,di,u,du,R,dR,P,dP,ra,dra,rv,drv").split(",")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def div(a, b):
    """a / b as IEEE arithmetic gives it, where Python would raise."""
    if b != 0:
        return a / b
    if a == 0 or math.isnan(a):
        return math.nan
    return math.copysign(math.inf, a) * math.copysign(1.0, b)


def sq(x):
    return x * x


def rss(terms):
    """The root sum of squares, free of overflow and underflow; NaN if a term is NaN."""
    return math.nan if any(math.isnan(t) for t in terms) else math.hypot(*terms)


def derive(U1, I1, U2, I2, du=1.5, di=0.05):
    """The six quantities, each followed by its first-order uncertainty: the root sum of
    squares of (partial derivative x uncertainty) over the readings it depends on."""
    d = I1 - I2
    quantities = [
        (1 - div(I2, I1), [(div(I2, sq(I1)), di), (div(-1, I1), di)]),
        (div(U2, U1) - 1, [(div(-U2, sq(U1)), du), (div(1, U1), du)]),
        (div(U2, I1), [(div(-U2, sq(I1)), di), (div(1, I1), du)]),
        (div(I1, U2), [(div(1, U2), di), (div(-I1, sq(U2)), du)]),
        (div(U2 - U1, I1), [(div(-1, I1), du), (div(-(U2 - U1), sq(I1)), di), (div(1, I1), du)]),
        (div(U2, d), [(div(-U2, sq(d)), di), (div(1, d), du), (div(U2, sq(d)), di)]),
    ]
    row = []
    for value, partials in quantities:
        row += [value, rss([p * u for p, u in partials])]
    return row


def expected_row(readings):
    U1, I1, U2, I2 = (1.5 * readings[0], 0.05 * (readings[1] + 6), 1.5 * readings[2],
                      0.05 * (readings[3] + 6))
    return [U1, 1.5, I1, 0.05, U2, 1.5, I2, 0.05] + derive(U1, I1, U2, I2)


def same_double(got, expected, ulps=0):
    """got is expected, or within `ulps` units in the last place of it."""
    if math.isnan(expected):
        return math.isnan(got)
    if ulps == 0 or not math.isfinite(expected):
        return struct.pack("<d", got) == struct.pack("<d", expected)
    return abs(got - expected) <= ulps * math.ulp(expected)


def run(fmt, text, extra=()):
    return subprocess.run([PROGRAM, "--format=" + fmt, *extra], input=text.encode(),
                          capture_output=True, check=False)


def strict_json(line):
    """Parses one line as strict JSON (no NaN or Infinity), each number read as a double, as
    JSON readers in general do; Python's int would lose the sign of -0."""
    def refuse(name):
        raise ValueError("not JSON: " + name)
    return json.loads(line, parse_constant=refuse, parse_int=float)


# (note, input, [(first_line, last_line, typed readings)]) for each cycle.
CASES = [
    ("one cycle per line, zero divisors, -0, exponent forms",
     "2 4 3 2\n20 14 30 4\n0 4 0 4\n-0 -0 3 2\n1e-3 0.1 7 3.25\n1e300 1e300 1e300 0\n-1\n",
     [(1, 1, (2, 4, 3, 2)), (2, 2, (20, 14, 30, 4)), (3, 3, (0, 4, 0, 4)),
      (4, 4, (-0.0, -0.0, 3, 2)), (5, 5, (1e-3, 0.1, 7, 3.25)),
      (6, 6, (1e300, 1e300, 1e300, 0))]),
    ("a cycle across lines", "2\n4\n\n3\n2 20 14\n30\n4\n-1\n",
     [(1, 5, (2, 4, 3, 2)), (5, 7, (20, 14, 30, 4))]),
    ("CRLF line ends", "2 4\r\n3 2\r\n20 14 30 4\r\n-1\r\n",
     [(1, 2, (2, 4, 3, 2)), (3, 3, (20, 14, 30, 4))]),
    ("the end of input without a negative reading", "0.3 0.7 0.11 0.13",
     [(1, 1, (0.3, 0.7, 0.11, 0.13))]),
]


def check_fields(note, fields, number, first, last, readings, null_for_non_finite):
    check(fields[:3] == [number, first, last], f"{note}: counts {fields[:3]}")
    for name, got, expected in zip(HEADER[3:], fields[3:], expected_row(readings)):
        if null_for_non_finite and not math.isfinite(expected):
            check(got is None, f"{note}: cycle {number} {name} is {got!r}, not null")
            continue
        check(isinstance(got, float) or isinstance(got, int),
              f"{note}: cycle {number} {name} is {got!r}")
        # Values are the formulas' doubles; an uncertainty, a sum of squares, may round
        # differently in its last bits.
        check(same_double(float(got), expected, 4 if name.startswith("d") else 0),
              f"{note}: cycle {number} {name} = {got!r}, expected {expected!r}")


for note, text, cycles in CASES:
    result = run("csv", text)
    check(result.returncode == 0 and result.stderr == b"", f"{note}: csv status or stderr")
    out = result.stdout.decode()
    check(out.startswith(",".join(HEADER) + "\r\n"), f"{note}: csv header {out[:120]!r}")
    check(out.count("\n") == len(cycles) + 1, f"{note}: csv lines, prompts? {out!r}")
    rows = list(csv.reader(io.StringIO(out, newline="")))
    check(rows[0] == HEADER, f"{note}: parsed header {rows[0]}")
    check(len(rows) == len(cycles) + 1, f"{note}: csv rows {len(rows)}")
    for number, (row, (first, last, readings)) in enumerate(zip(rows[1:], cycles), 1):
        fields = [int(v) for v in row[:3]] + [float(v) for v in row[3:]]
        check_fields(note + " (csv)", fields, number, first, last, readings, False)

    result = run("json", text)
    check(result.returncode == 0 and result.stderr == b"", f"{note}: json status or stderr")
    lines = result.stdout.decode().split("\n")
    check(lines[-1] == "" and len(lines) == len(cycles) + 1, f"{note}: json lines {lines!r}")
    for number, (line, (first, last, readings)) in enumerate(zip(lines, cycles), 1):
        obj = strict_json(line)
        check(list(obj) == HEADER, f"{note}: json keys {list(obj)}")
        check_fields(note + " (json)", list(obj.values()), number, first, last, readings, True)

# The summary line of a five-cycle series, against two-pass formulas; for 4 degrees of
# freedom the chi-squared tail is exp(-x/2) (1 + x/2).
series = [(2, 4, 3, 2), (2, 4, 3, 2.5), (2.2, 4, 3, 2), (1.9, 4.1, 3.2, 2), (2, 4, 2.8, 1.8)]
text = "\n".join(" ".join(str(n) for n in cycle) for cycle in series) + "\n-1\n"
result = run("json", text, ["--summary"])
lines = result.stdout.decode().split("\n")
check(len(lines) == 7 and lines[-1] == "", f"summary: lines {lines!r}")
summary = strict_json(lines[5])["summary"]
KEYS = ["n", "excluded", "weighted_mean", "weighted_uncertainty", "chi2", "dof", "birge_ratio",
        "p_value", "scaled_uncertainty", "mean", "standard_error"]
check(list(summary) == ["i", "u", "R", "P", "ra", "rv"], f"summary: quantities {list(summary)}")
for q, name in enumerate(summary):
    figures = summary[name]
    check(list(figures) == KEYS, f"summary {name}: keys {list(figures)}")
    xs = [expected_row(cycle)[8 + 2 * q] for cycle in series]
    us = [expected_row(cycle)[9 + 2 * q] for cycle in series]
    w = [1 / (u * u) for u in us]
    mean_w = sum(wi * x for wi, x in zip(w, xs)) / sum(w)
    chi2 = sum(wi * (x - mean_w) ** 2 for wi, x in zip(w, xs))
    mean = sum(xs) / 5
    expected = {"n": 5, "excluded": 0, "weighted_mean": mean_w,
                "weighted_uncertainty": sum(w) ** -0.5, "chi2": chi2, "dof": 4,
                "birge_ratio": math.sqrt(chi2 / 4),
                "p_value": math.exp(-chi2 / 2) * (1 + chi2 / 2),
                "scaled_uncertainty": None if chi2 <= 4 else sum(w) ** -0.5 * math.sqrt(chi2 / 4),
                "mean": mean,
                "standard_error": math.sqrt(sum((x - mean) ** 2 for x in xs) / 4 / 5)}
    for key in KEYS:
        got, want = figures[key], expected[key]
        if want is None or isinstance(want, int):
            check(got == want, f"summary {name} {key}: {got!r}, expected {want!r}")
        else:
            check(math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-15),
                  f"summary {name} {key}: {got!r}, expected {want!r}")

# The uncertainty budget of the worked example, sensitivities by hand: dR/dU2 = 1/I1 = 2,
# dR/dI1 = -U2/I1^2 = -18, dra/dU1 = -1/I1, dra/dI1 = -(U2 - U1)/I1^2, drv/dU2 = 1/(I1 - I2),
# drv/dI1 = -drv/dI2 = -U2/(I1 - I2)^2; each source's u is its reading's (1.5 V, 0.05 A).
SOURCES = [("U1", "U' reading", 1.5), ("I1", "I' reading", 0.05), ("U2", "U'' reading", 1.5),
           ("I2", "I'' reading", 0.05)]
SENSITIVITIES = {"R": [0, -18, 2, 0], "ra": [-2, -6, 2, 0], "rv": [0, -450, 10, 450],
                 "i": [0, 1.6, 0, -2], "u": [-0.5, 0, 1 / 3, 0], "P": [0, 1 / 4.5, -0.5 / 20.25, 0]}
result = run("json", "2 4 3 2\n", ["--budget"])
budget = strict_json(result.stdout.decode().split("\n")[0])["budget"]
check(list(budget) == ["i", "u", "R", "P", "ra", "rv"], f"budget: quantities {list(budget)}")
for q, terms in budget.items():
    c = SENSITIVITIES[q]
    variance = sum((ci * u) ** 2 for ci, (_, _, u) in zip(c, SOURCES))
    check([t["source"] for t in terms] == [k for k, _, _ in SOURCES], f"budget {q}: sources")
    for t, ci, (key, name, u) in zip(terms, c, SOURCES):
        want = {"name": name, "sensitivity": ci, "u": u, "contribution": abs(ci) * u,
                "share": (ci * u) ** 2 / variance}
        for field, value in want.items():
            got = t[field]
            ok = got == value if isinstance(value, str) else math.isclose(
                got, value, rel_tol=1e-12, abs_tol=1e-15)
            check(ok, f"budget {q} {key} {field}: {got!r}, expected {value!r}")
check(math.isclose(budget["R"][2]["share"], 9 / 9.81, rel_tol=1e-12), "budget R share of U2")

# In csv, one contribution column per quantity and source after the others, the same numbers.
result = run("csv", "2 4 3 2\n", ["--budget"])
rows = list(csv.reader(io.StringIO(result.stdout.decode(), newline="")))
names = [f"{q}_u_{k}" for q in budget for k, _, _ in SOURCES]
check(rows[0][-len(names):] == names and rows[0][:len(HEADER)] == HEADER,
      f"budget csv header {rows[0]}")
for name, value in zip(rows[0][-len(names):], rows[1][-len(names):]):
    q, key = name.split("_u_")
    want = next(t["contribution"] for t in budget[q] if t["source"] == key)
    check(float(value) == want, f"budget csv {name}: {value}, json {want}")

# A quantity without uncertainty has no shares; one that divides by zero (U1 = 0) neither.
result = run("json", "0 4 3 2\n", ["--budget", "--di=0"])
budget = strict_json(result.stdout.decode().split("\n")[0])["budget"]
check(all(t["share"] is None for t in budget["u"]), "budget u of U1 = 0: shares")
check([t["share"] for t in budget["R"]] == [0, 0, 1, 0], f"budget R without di: {budget['R']}")
result = run("json", "2 4 3 2\n", ["--budget", "--du=0", "--di=0"])
budget = strict_json(result.stdout.decode().split("\n")[0])["budget"]
check(all(t["share"] is None for q in budget for t in budget[q]), "budget with no uncertainty")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
