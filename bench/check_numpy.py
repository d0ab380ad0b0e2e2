"""The Monte Carlo check's model in numpy, the baseline of bench/check.

One block is the part of ohmcalc's work that is per block: four arrays of normal readings,
the six derived quantities, and per quantity the mean, the standard deviation and the
block's own 250th smallest and largest value (numpy's partition, its fastest selection);
ohmcalc also keeps the values beyond its guard limits for the interval of all trials.
"""

import numpy as np

BLOCK = 10_000
LOW = BLOCK // 40 - 1        # index of the 250th smallest
HIGH = BLOCK - 1 - LOW       # index of the 250th largest


def block(rng, U1, I1, U2, I2, du, di):
    """Figures of one block: six (mean, sd, low, high) tuples for i, u, R, P, ra, rv."""
    u1 = rng.normal(U1, du, BLOCK)
    i1 = rng.normal(I1, di, BLOCK)
    u2 = rng.normal(U2, du, BLOCK)
    i2 = rng.normal(I2, di, BLOCK)
    quantities = (1 - i2 / i1, u2 / u1 - 1, u2 / i1, i1 / u2, (u2 - u1) / i1, u2 / (i1 - i2))
    figures = []
    for y in quantities:
        ends = np.partition(y, (LOW, HIGH))
        figures.append((y.mean(), y.std(ddof=1), ends[LOW], ends[HIGH]))
    return figures


def check(rng, readings, du, di, blocks):
    """The averages over `blocks` blocks of each quantity's four figures."""
    total = np.zeros((6, 4))
    for _ in range(blocks):
        total += np.array(block(rng, *readings, du, di))
    return total / blocks
