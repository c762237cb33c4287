#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes freq_cases.txt: frequency responses and poles of small block diagrams.

Needs Debian's python3-numpy and python3-scipy; run once from this folder.  The tests only
read the output.

Each case is a diagram that the frequency-model tests build from blocks (rational transfer
functions, gains, dead times, holds, sums).  Here the same diagrams are written as closed forms
from the block polynomials: a loop is L/(1 + L) with L the product of its blocks, z^-1 of a
time-discrete block is e^(-jwTs), a zero-order hold of sampling period Ts is
(1 - e^(-jwTs))/(jwTs).  Poles of rational loops are the roots of the closed-loop denominator
(scipy.signal.tf2zpk); a model whose state matrix depends on a delay, or that has no states,
has no pole list ("indeterminable").

Lines:
  G <case> <omega rad/s> <output index> <real part> <imaginary part>
  P <case> <real part> <imaginary part>
  P <case> indeterminable
"""
import numpy as np
from scipy import signal

OMEGAS = [0.05, 0.3, 1.0, 2.5, 7.0, 40.0]


def rational(num, den):
    """G(s) from coefficients in ascending powers."""
    return lambda s: np.polyval(num[::-1], s) / np.polyval(den[::-1], s)


def zoh(ts):
    return lambda s: (1 - np.exp(-s * ts)) / (s * ts)


def zdomain(num, den, ts):
    """G(z) in ascending powers of z, at z = e^(s·Ts)."""
    return lambda s: rational(num, den)(np.exp(s * ts))


def zinverse(num, den, ts):
    """G in ascending powers of z^-1, at z^-1 = e^(-s·Ts)."""
    return lambda s: rational(num, den)(np.exp(-s * ts))


def loop(*blocks):
    def closed(s):
        open_loop = np.prod([b(s) for b in blocks])
        return open_loop / (1 + open_loop)
    return closed


def chain(*blocks):
    return lambda s: np.prod([b(s) for b in blocks])


def closed_poles(num, den):
    """Poles of L/(1 + L) for L = num/den (ascending powers)."""
    n = np.array(num[::-1], dtype=float)
    d = np.array(den[::-1], dtype=float)
    _, poles, _ = signal.tf2zpk(n, np.polyadd(d, n))
    return poles


def open_poles(den):
    _, poles, _ = signal.tf2zpk([1.0], np.array(den[::-1], dtype=float))
    return poles


# (case, outputs as functions of s, poles or None, frequencies)
CASES = [
    # PT1 (K 2, T 0.5) in unity feedback.
    ("pt1_loop", [loop(rational([2], [1, 0.5]))], closed_poles([2], [1, 0.5]), OMEGAS),
    # Gain 4 and PT2 (T 0.2, d 0.3: b0 = 1/T², a = (1/T², 2d/T, 1)) in unity feedback.
    ("pt2_loop", [loop(rational([4], [1]), rational([25], [25, 3, 1]))],
     closed_poles([100], [25, 3, 1]), OMEGAS),
    # Gain 4, integrator Ti 2 (K = 1/Ti, b = (1), a = (0, 1)) and PT1 (T 0.1) in a loop.
    ("i_gain_loop", [loop(rational([4], [1]), rational([0.5], [0, 1]), rational([1], [1, 0.1]))],
     closed_poles([2], [0, 1, 0.1]), OMEGAS),
    # PT1 (K 1.5, T 1) and an exact dead time of 0.3 s in a loop.
    ("deadtime_loop", [loop(rational([1.5], [1, 1]), lambda s: np.exp(-0.3 * s))], None, OMEGAS),
    # Dead time (K 1.2, 0.4 s), PT2 (as above), PT1 (T 0.5) and a dead time of 0.25 s in a
    # chain: the state matrix is free of delays, its input and output matrices are not.
    ("deadtime_chain",
     [chain(lambda s: 1.2 * np.exp(-0.4 * s), rational([25], [25, 3, 1]), rational([1], [1, 0.5]),
            lambda s: np.exp(-0.25 * s))],
     open_poles(list(np.polymul([0.5, 1], [1, 3, 25])[::-1])), OMEGAS),
    # Sample-and-hold (Ts 0.1) and PT1 (K 2, T 0.5) in a loop.
    ("zoh_loop", [loop(zoh(0.1), rational([2], [1, 0.5]))], None, OMEGAS),
    # Time-discrete 0.5/(z - 0.8), Ts 0.2, in unity feedback.
    ("discrete_loop", [loop(zdomain([0.5], [-0.8, 1], 0.2))], None, OMEGAS),
    # Time-discrete PI (trapezoid, K 0.8, Ti 0.5, Ts 0.1: b = (1, 1), a = (-2q, 2q), q = 5) with
    # its proportional gain of 0.8 behind a hold, and PT1 (T 0.5), in a loop.
    ("pi_parallel_loop",
     [loop(lambda s: 0.8 * zdomain([1, 1], [-10, 10], 0.1)(s) + 0.8 * zoh(0.1)(s),
           rational([1], [1, 0.5]))], None, OMEGAS),
    # Digital filter in z^-1: K 1.5, b = (0.2, 0.3, 0.1), a = (1, -0.5), Ts 0.05.
    ("filter_chain", [lambda s: 1.5 * zinverse([0.2, 0.3, 0.1], [1, -0.5], 0.05)(s)], None, OMEGAS),
    # Digital filter without recursive part (a = (2)), b = (0.5, 0.25, 0.25), Ts 0.1: its
    # numerator behind the hold; the hold's integrator is the model's one pole, at 0.
    ("fir_chain", [chain(zinverse([0.5, 0.25, 0.25], [2], 0.1), zoh(0.1))], np.array([0.0]),
     OMEGAS),
    # Gain 2 and a zero-order hold of Ts 1 s (K = Ts): 2·(1 - e^(-s))/s; pole of the hold at 0.
    ("zoh_chain", [chain(rational([2], [1]), lambda s: 1.0 * zoh(1.0)(s))], np.array([0.0]),
     OMEGAS + [np.pi]),
    # Time-discrete 1/(z - 0.5), Ts 1 s: -1/1.5 at w = pi.
    ("discrete_chain", [zdomain([1], [-0.5, 1], 1.0)], None, OMEGAS + [np.pi]),
    # The default linear differential equation system: 1/(s² + s + 1).
    ("ldes_default", [rational([1], [1, 1, 1])], open_poles([1, 1, 1]), OMEGAS),
    # An output block followed by a PT1 (T 0.5): both nets are outputs.
    ("lag_after_output", [lambda s: 1.0 + 0 * s, rational([1], [1, 0.5])], open_poles([1, 0.5]),
     OMEGAS),
    # pt1_loop with a frequency probe cutting the loop behind the sum: the open loop.
    ("probe_open_loop", [rational([2], [1, 0.5])], open_poles([1, 0.5]), OMEGAS),
    # Gain 3 in unity feedback: 3/4 and no states.
    ("gain_loop", [loop(rational([3], [1]))], None, OMEGAS),
]


def main():
    lines = [
        "# Frequency responses and poles of small diagrams; written by make_freq_fixture.py.",
        "# G <case> <omega> <output> <re> <im> | P <case> <re> <im> | P <case> indeterminable",
    ]
    for name, outputs, poles, omegas in CASES:
        for w in omegas:
            s = 1j * w
            for k, g in enumerate(outputs):
                value = complex(g(s))
                lines.append("G %s %.17g %d %.17g %.17g" % (name, w, k, value.real, value.imag))
        if poles is None:
            lines.append("P %s indeterminable" % name)
        else:
            for p in sorted(np.atleast_1d(poles), key=lambda z: (z.real, z.imag)):
                p = complex(p)
                lines.append("P %s %.17g %.17g" % (name, p.real, p.imag))
    with open("freq_cases.txt", "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
