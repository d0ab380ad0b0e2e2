#!/usr/bin/env python3
"""Runs ohmcalc --format=csv and --format=json and reads the output back with Python's csv
and json parsers. Every number must equal, bit for bit, the double that the same formulas
give in Python's IEEE double arithmetic; the line numbers must be those of the input; each
row must name its run (8 lowercase hexadecimal digits, the same in every row of a run) and
the run's start time (UTC, ISO 8601, within the time the run took), and end with the bench
of the options given. Two runs appended to one record file must be told apart by their run.

Usage: parse_back.py PROGRAM
"""
import csv
import datetime
import fractions
import io
import json
import math
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile

PROGRAM = sys.argv[1]
RUN = ["run", "started"]
BENCH = ["ustep", "istep", "izero", "sources"]
QUANTITIES = ("cycle,first_line,last_line,U1,dU1,I1,dI1,U2,dU2,I2,dI2,"
              "i,di,u,du,R,dR,P,dP,ra,dra,rv,drv").split(",")
HEADER = RUN + QUANTITIES + BENCH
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


class Bench:
    """The options of a bench and the doubles they give: the scales, and the uncertainties,
    which follow the steps unless given."""

    def __init__(self, **options):
        self.options = [f"--{name}={value}" for name, value in options.items()]
        self.ustep = float(options.get("ustep", "1.5"))
        self.istep = float(options.get("istep", "0.05"))
        self.izero = float(options.get("izero", "6"))
        self.du = float(options.get("du", self.ustep))
        self.di = float(options.get("di", self.istep))

    def sources(self):
        """The sources field as (key, u) pairs: each reading's own error."""
        return [("U1", self.du), ("I1", self.di), ("U2", self.du), ("I2", self.di)]


DEFAULT = Bench()
# Half-volt and 10 mA steps counted from half a step below the mark, a voltage uncertainty
# of its own.
OTHER = Bench(ustep="0.5", istep="0.01", izero="-0.5", du="0.433")


def expected_row(readings, bench=DEFAULT):
    b = bench
    U1, I1, U2, I2 = (b.ustep * readings[0], b.istep * (readings[1] + b.izero),
                      b.ustep * readings[2], b.istep * (readings[3] + b.izero))
    return [U1, b.du, I1, b.di, U2, b.du, I2, b.di] + derive(U1, I1, U2, I2, b.du, b.di)


def same_double(got, expected, ulps=0):
    """got is expected, or within `ulps` units in the last place of it."""
    if math.isnan(expected):
        return math.isnan(got)
    if ulps == 0 or not math.isfinite(expected):
        return struct.pack("<d", got) == struct.pack("<d", expected)
    return abs(got - expected) <= ulps * math.ulp(expected)


def now():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def run(fmt, text, extra=(), stamps=None):
    """Runs the program; `stamps`, if given, gets the UTC times before and after, to the
    second. The program's local time is nine hours ahead of UTC, which it must not write."""
    before = now()
    env = dict(os.environ, TZ="JST-9")
    result = subprocess.run([PROGRAM, "--format=" + fmt, *extra], input=text.encode(),
                            capture_output=True, check=False, env=env)
    if stamps is not None:
        stamps[:] = [before, now()]
    return result


STARTED = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z")


def check_run(note, rows, stamps):
    """Every row of one run names the same run, 8 lowercase hexadecimal digits, and the same
    start, a UTC time between those before and after the run."""
    runs = {row["run"] for row in rows}
    check(len(runs) == 1, f"{note}: runs {runs}")
    check(all(re.fullmatch("[0-9a-f]{8}", r) for r in runs), f"{note}: run {runs}")
    starts = {row["started"] for row in rows}
    check(len(starts) == 1 and all(STARTED.fullmatch(t) for t in starts),
          f"{note}: started {starts}")
    for t in starts:
        at = datetime.datetime.strptime(t, "%Y-%m-%dT%H:%M:%SZ").replace(
            tzinfo=datetime.timezone.utc)
        check(stamps[0] <= at <= stamps[1], f"{note}: started {t}, run from {stamps}")
    return runs.pop() if len(runs) == 1 else None


def check_bench(note, row, bench):
    """The bench fields of a row (csv text or json values): the options' doubles, and the
    sources as KEY:u joined by ';'."""
    for name in ("ustep", "istep", "izero"):
        check(float(row[name]) == getattr(bench, name), f"{note}: {name} {row[name]!r}")
    if isinstance(row["ustep"], str):
        check(all(re.fullmatch(r"-?[0-9.e+-]+", row[name]) for name in BENCH[:3]),
              f"{note}: bench numbers {[row[n] for n in BENCH[:3]]}")
    check(isinstance(row["sources"], str), f"{note}: sources {row['sources']!r}")
    pairs = [part.split(":") for part in row["sources"].split(";")]
    check([key for key, _ in pairs] == [key for key, _ in bench.sources()] and
          [float(u) for _, u in pairs] == [u for _, u in bench.sources()],
          f"{note}: sources {row['sources']!r}")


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


def check_fields(note, fields, number, first, last, readings, null_for_non_finite, bench):
    check(fields[:3] == [number, first, last], f"{note}: counts {fields[:3]}")
    for name, got, expected in zip(QUANTITIES[3:], fields[3:], expected_row(readings, bench)):
        if null_for_non_finite and not math.isfinite(expected):
            check(got is None, f"{note}: cycle {number} {name} is {got!r}, not null")
            continue
        check(isinstance(got, float) or isinstance(got, int),
              f"{note}: cycle {number} {name} is {got!r}")
        # Values are the formulas' doubles; an uncertainty, a sum of squares, may round
        # differently in its last bits.
        check(same_double(float(got), expected, 4 if name.startswith("d") else 0),
              f"{note}: cycle {number} {name} = {got!r}, expected {expected!r}")


for (note, text, cycles), bench in [(case, b) for b in (DEFAULT, OTHER) for case in CASES]:
    note += " (other bench)" if bench is OTHER else ""
    stamps = []
    result = run("csv", text, bench.options, stamps)
    check(result.returncode == 0 and result.stderr == b"", f"{note}: csv status or stderr")
    out = result.stdout.decode()
    check(out.startswith(",".join(HEADER) + "\r\n"), f"{note}: csv header {out[:120]!r}")
    check(out.count("\n") == len(cycles) + 1, f"{note}: csv lines, prompts? {out!r}")
    rows = list(csv.reader(io.StringIO(out, newline="")))
    check(rows[0] == HEADER, f"{note}: parsed header {rows[0]}")
    check(len(rows) == len(cycles) + 1, f"{note}: csv rows {len(rows)}")
    named = [dict(zip(rows[0], row)) for row in rows[1:]]
    check_run(note + " (csv)", named, stamps)
    for number, (row, (first, last, readings)) in enumerate(zip(named, cycles), 1):
        fields = ([int(row[k]) for k in QUANTITIES[:3]] +
                  [float(row[k]) for k in QUANTITIES[3:]])
        check_fields(note + " (csv)", fields, number, first, last, readings, False, bench)
        check_bench(note + " (csv)", row, bench)

    result = run("json", text, bench.options, stamps)
    check(result.returncode == 0 and result.stderr == b"", f"{note}: json status or stderr")
    lines = result.stdout.decode().split("\n")
    check(lines[-1] == "" and len(lines) == len(cycles) + 1, f"{note}: json lines {lines!r}")
    objects = [strict_json(line) for line in lines[:-1]]
    check_run(note + " (json)", objects, stamps)
    for number, (obj, (first, last, readings)) in enumerate(zip(objects, cycles), 1):
        check(list(obj) == HEADER, f"{note}: json keys {list(obj)}")
        check(all(isinstance(obj[k], float) for k in BENCH[:3]), f"{note}: json bench numbers")
        check_fields(note + " (json)", [obj[k] for k in QUANTITIES], number, first, last,
                     readings, True, bench)
        check_bench(note + " (json)", obj, bench)

# Two runs on different benches appended to one record file: one header, each row with the
# run and the bench it came from.
with tempfile.TemporaryDirectory() as work:
    record = os.path.join(work, "record.csv")
    runs = []
    for bench, cycles in ((DEFAULT, [(2, 4, 3, 2), (20, 14, 30, 4)]), (OTHER, [(2, 4, 3, 2)])):
        text = "".join(" ".join(map(str, cycle)) + "\n" for cycle in cycles)
        stamps = []
        result = run("rounded", text, [f"--record={record}", *bench.options], stamps)
        check(result.returncode == 0, f"record: status {result.returncode}")
        runs.append((bench, cycles, stamps))
    with open(record, newline="") as f:
        table = list(csv.DictReader(f))
    with open(record, newline="") as f:
        check(next(csv.reader(f)) == HEADER, "record: header")
    check(len(table) == 3, f"record: rows {len(table)}")
    seen = []
    for bench, cycles, stamps in runs:
        rows, table = table[:len(cycles)], table[len(cycles):]
        seen.append(check_run("record", rows, stamps))
        for number, (row, readings) in enumerate(zip(rows, cycles), 1):
            check(int(row["cycle"]) == number, f"record: cycle {row['cycle']}")
            check_bench("record", row, bench)
            check(float(row["R"]) == expected_row(readings, bench)[12], f"record: R {row['R']}")
    check(seen[0] != seen[1], f"record: the two runs are {seen}")

# The summary line, against two-pass formulas and Student's t quantiles computed here: in
# closed form at 1, 2 and 4 degrees of freedom and for the normal distribution
# (statistics.NormalDist), elsewhere by inverting the t distribution's tail through the
# regularized incomplete beta function (its continued fraction, evaluated by Lentz's method;
# checked against the closed forms below).
def log_gamma_ratio(z):
    """log(Gamma(z + 1/2) / Gamma(z)): from lgamma for small z, and where the two would
    cancel to too few digits, from the asymptotic series
    sqrt(z) (1 - 1/(8z) + 1/(128z^2) + 5/(1024z^3) - 21/(32768z^4) - 399/(262144z^5)
    + 869/(4194304z^6)), whose next term is below 1e-17 from z = 100 on."""
    if z < 100:
        return math.lgamma(z + 0.5) - math.lgamma(z)
    coefficients = [1, -1 / 8, 1 / 128, 5 / 1024, -21 / 32768, -399 / 262144, 869 / 4194304]
    series = sum(c / z ** i for i, c in enumerate(coefficients))
    return 0.5 * math.log(z) + math.log(series)


def incomplete_beta(a, b, x, y, log_x, log_y):
    """I_x(a, b) for x below 1/2, where a or b is 1/2, given x, y = 1 - x and their
    logarithms each formed without the rounding of the other (for large a, a log x must not
    come from a rounded x)."""
    tiny = 1e-300
    f, c, d = 1.0, 1.0, 0.0
    for i in range(0, 100000):  # some sqrt(a + b) terms where x is above (a + 1) / (a + b + 2)
        m = i // 2
        if i == 0:
            num = 1.0
        elif i % 2 == 0:
            num = m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
        else:
            num = -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1))
        d = 1 + num * d
        d = 1 / (d if abs(d) > tiny else tiny)
        c = 1 + num / c
        c = c if abs(c) > tiny else tiny
        f *= c * d
        if abs(1 - c * d) < 1e-16:
            break
    log_beta = 0.5 * math.log(math.pi) - log_gamma_ratio(a if b == 0.5 else b)
    return math.exp(a * log_x + b * log_y - log_beta) * (f - 1) / a


def t_upper(t, nu):
    """P(T > t) for t > 0: I_x(nu/2, 1/2) / 2 at x = nu / (nu + t^2)."""
    r = t * t / nu
    x, y, log_x, log_y = 1 / (1 + r), r / (1 + r), -math.log1p(r), math.log(r) - math.log1p(r)
    # The fraction's terms 1 - c x lose digits where x is near 1: there I_x(a, b) is taken
    # as 1 - I_y(b, a).
    if x > 0.5:
        return (1 - incomplete_beta(0.5, nu / 2, y, x, log_y, log_x)) / 2
    return incomplete_beta(nu / 2, 0.5, x, y, log_x, log_y) / 2


def t_quantile(coverage, nu):
    """The two-sided coverage factor for `coverage` percent at nu degrees of freedom."""
    a = (100 - coverage) / 200
    # Beyond 1e20 degrees the t quantile differs from the normal one by O(1/nu) relative.
    if nu is None or nu > 1e20:
        return statistics.NormalDist().inv_cdf(1 - a)
    if nu == 1:
        return 1 / math.tan(math.pi * a)
    if nu == 2:
        return (1 - 2 * a) / math.sqrt(2 * a * (1 - a))
    if nu == 4:
        alpha = 4 * a * (1 - a)
        return 2 * math.sqrt(math.cos(math.acos(math.sqrt(alpha)) / 3) / math.sqrt(alpha) - 1)
    lo, hi = 0.0, 1.0
    while t_upper(hi, nu) > a:
        hi *= 2
    for _ in range(200):  # bisection to the last bit
        mid = (lo + hi) / 2
        if mid in (lo, hi):
            break
        lo, hi = (mid, hi) if t_upper(mid, nu) > a else (lo, mid)
    return (lo + hi) / 2


for coverage, nu in [(95, 1), (95, 2), (99, 2), (95, 4), (68.27, 4)]:
    a = (100 - coverage) / 200
    check(math.isclose(t_upper(t_quantile(coverage, nu), nu), a, rel_tol=1e-12),
          f"t tail at {coverage} % and {nu} degrees")


def expected_summary(cycles, coverage):
    """What the summary should say of (x, u) over the cycles, and of the consistency check."""
    finite = [(x, u) for x, u in cycles if math.isfinite(x) and math.isfinite(u)]
    n = len(finite)
    # The mean and the squared deviations in exact rational arithmetic, then rounded once.
    xs = [fractions.Fraction(x) for x, _ in finite]
    exact_mean = sum(xs) / n
    mean = float(exact_mean)
    u_A = math.sqrt(float(sum((x - exact_mean) ** 2 for x in xs) / (n - 1) / n)) \
        if n > 1 else None
    u_B = math.sqrt(sum(u * u for _, u in finite) / n)
    u_c = math.hypot(u_A or 0, u_B)
    nu_eff = (n - 1) * (u_c / u_A) ** 4 if u_A else None
    nu_for_t = round(nu_eff) if nu_eff is not None and abs(nu_eff - round(nu_eff)) < 1e-9 \
        else nu_eff
    k = t_quantile(coverage, nu_for_t)
    result = {"n": n, "excluded": len(cycles) - n, "mean": mean, "u_A": u_A,
              "nu_A": n - 1 if n > 1 else None, "u_B": u_B, "u_c": u_c, "nu_eff": nu_eff,
              "k": k, "U": k * u_c, "coverage": coverage}
    weighted = [(x, u) for x, u in finite if u != 0]
    m = len(weighted)
    c = {"n": m, "excluded": len(cycles) - m}
    if m > 0:
        w = [1 / (u * u) for _, u in weighted]
        mean_w = sum(wi * x for wi, (x, _) in zip(w, weighted)) / sum(w)
        c.update({"weighted_mean": mean_w, "weighted_uncertainty": sum(w) ** -0.5,
                  "independent_uncertainty": sum(w) ** -0.5})
    if m > 1:
        chi2 = sum(wi * (x - mean_w) ** 2 for wi, (x, _) in zip(w, weighted))
        p_value = {1: math.erfc(math.sqrt(chi2 / 2)), 2: math.exp(-chi2 / 2),
                   4: math.exp(-chi2 / 2) * (1 + chi2 / 2)}[m - 1]
        birge = math.sqrt(chi2 / (m - 1))
        c.update({"chi2": chi2, "dof": m - 1, "birge_ratio": birge, "p_value": p_value,
                  "scaled_uncertainty": sum(w) ** -0.5 * birge if birge > 1 else None})
    return result, c


RESULT_KEYS = ["n", "excluded", "mean", "u_A", "nu_A", "u_B", "u_c", "nu_eff", "k", "U",
               "coverage", "consistency"]
CONSISTENCY_KEYS = ["n", "excluded", "weighted_mean", "weighted_uncertainty",
                    "independent_uncertainty", "shared_uncertainty", "chi2", "dof",
                    "birge_ratio", "p_value", "scaled_uncertainty"]


def check_figures(note, got, want):
    for key, value in want.items():
        if value is None or isinstance(value, int):
            check(got[key] == value, f"{note} {key}: {got[key]!r}, expected {value!r}")
        else:
            check(got[key] is not None and math.isclose(got[key], value, rel_tol=1e-12,
                                                        abs_tol=1e-15),
                  f"{note} {key}: {got[key]!r}, expected {value!r}")


SCATTERED = [(2, 4, 3, 2), (2, 4, 3, 2.5), (2.2, 4, 3, 2), (1.9, 4.1, 3.2, 2), (2, 4, 2.8, 1.8)]
SUMMARY_CASES = [
    # (note, cycles' typed readings, options, coverage, du, di)
    ("identical cycles: no Type A part, k normal", [(2, 4, 3, 2)] * 5, [], 95, 1.5, 0.05),
    ("scattered cycles: nu_eff not whole", SCATTERED, [], 95, 1.5, 0.05),
    ("scattered cycles at 99 %", SCATTERED, ["--coverage=99"], 99, 1.5, 0.05),
    ("one cycle", [(2, 4, 3, 2)], [], 95, 1.5, 0.05),
    ("two cycles", SCATTERED[:2], [], 95, 1.5, 0.05),
    ("two cycles without Type B: nu_eff = 1", SCATTERED[:2], ["--du=0", "--di=0"], 95, 0, 0),
    ("five without Type B: nu_eff = 4", SCATTERED, ["--du=0", "--di=0", "--coverage=68.27"],
     68.27, 0, 0),
    ("a zero divisor (I'' = I', rv) excluded", [(2, 4, 3, 2), (2, 4, 3, 4), (2.2, 4, 3, 2.5)],
     [], 95, 1.5, 0.05),
]
for note, series, options, coverage, du, di in SUMMARY_CASES:
    text = "\n".join(" ".join(str(n) for n in cycle) for cycle in series) + "\n-1\n"
    result = run("json", text, ["--summary", *options])
    lines = result.stdout.decode().split("\n")
    check(result.returncode == 0 and len(lines) == len(series) + 2 and lines[-1] == "",
          f"summary {note}: lines {lines!r}")
    summary = strict_json(lines[-2])["summary"]
    check(list(summary) == ["i", "u", "R", "P", "ra", "rv"],
          f"summary {note}: quantities {list(summary)}")
    for q, name in enumerate(summary):
        figures = summary[name]
        check(list(figures) == RESULT_KEYS, f"summary {note} {name}: keys {list(figures)}")
        check(list(figures["consistency"]) == CONSISTENCY_KEYS,
              f"summary {note} {name}: consistency keys {list(figures['consistency'])}")
        cycles = []
        for typed in series:
            U1, I1, U2, I2 = (1.5 * typed[0], 0.05 * (typed[1] + 6), 1.5 * typed[2],
                              0.05 * (typed[3] + 6))
            row = derive(U1, I1, U2, I2, du, di)
            cycles.append((row[2 * q], row[2 * q + 1]))
        want, want_consistency = expected_summary(cycles, coverage)
        check_figures(f"summary {note} {name}", figures, want)
        check_figures(f"summary {note} {name} consistency", figures["consistency"],
                      want_consistency)
        check(figures["consistency"]["shared_uncertainty"] is None,
              f"summary {note} {name}: shared part without shared sources")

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
check(rows[0] == RUN + QUANTITIES + names + BENCH, f"budget csv header {rows[0]}")
for name, value in zip(rows[0][-len(names) - 4:-4], rows[1][-len(names) - 4:-4]):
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

# A series with a shared voltmeter offset: the worked example five times over with
# --du=0.433 --du-shared=1.3. Each cycle's R depends on U'' (c = 1/I' = 2) and I'
# (c = -U''/I'^2 = -18): from the independent sources u_ind^2 = (2 * 0.433)^2 + (18 * 0.05)^2,
# and the offset gives 2 * 1.3 to every cycle alike. The consistency check weighs by the
# independent part alone and adds the shared one whole; Type B keeps all of it.
result = run("json", "2 4 3 2\n" * 5, ["--summary", "--du=0.433", "--du-shared=1.3"])
R = strict_json(result.stdout.decode().strip().split("\n")[-1])["summary"]["R"]
u_ind = math.hypot(2 * 0.433, 18 * 0.05)
shared = 2 * 1.3
want = {"mean": 9, "u_A": 0, "u_B": math.hypot(u_ind, shared), "u_c": math.hypot(u_ind, shared)}
for key, value in want.items():
    check(math.isclose(R[key], value, rel_tol=1e-12, abs_tol=1e-15),
          f"shared series R {key}: {R[key]!r}, expected {value!r}")
c = R["consistency"]
for key, value in {"weighted_mean": 9, "independent_uncertainty": u_ind / math.sqrt(5),
                   "shared_uncertainty": shared,
                   "weighted_uncertainty": math.hypot(u_ind / math.sqrt(5), shared),
                   "chi2": 0}.items():
    check(math.isclose(c[key], value, rel_tol=1e-12, abs_tol=1e-15),
          f"shared series R consistency {key}: {c[key]!r}, expected {value!r}")

for failure in failures:
    print("FAILED:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
