#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes linear_steps.txt: unit-step responses of closed loops built from linear blocks.

Needs Debian's python3-numpy and python3-scipy; run once from this folder.  The tests only
read the output.

pi_loop: a PI controller Kp + 1/(Ti*s), built from a P block, an I block and a summing
element, in a unity feedback loop around the third-order plant 1/(1 + T*s)^3 (a PTn block);
the reference steps from 0 to 1 at t = 0 with everything at rest.  The closed loop is
T(s) = C*P/(1 + C*P); its step response is written from the partial fractions of T(s)/s,
with the poles from numpy.roots and the residues from scipy.signal.residue.

Lines:
  S <case> <time s> <output>
"""
import numpy as np
from scipy import signal

KP, TI, T = 2.0, 1.5, 1.0
TIMES = [0.5 * k for k in range(1, 21)]


def pi_loop():
    # C = (Kp*Ti*s + 1)/(Ti*s), P = 1/(1 + T*s)^3, both in descending powers.
    c_num, c_den = np.array([KP * TI, 1.0]), np.array([TI, 0.0])
    p_den = np.poly1d([T, 1.0]) ** 3
    num = np.poly1d(c_num)
    den = np.poly1d(c_den) * p_den + num
    # Y(s) = T(s)/s
    r, p, k = signal.residue(num.coeffs, np.polymul(den.coeffs, [1.0, 0.0]))
    assert len(k) == 0
    return lambda t: float(np.real(np.sum(r * np.exp(p * t))))


def main():
    cases = {"pi_loop": pi_loop()}
    with open("linear_steps.txt", "w", encoding="ascii") as out:
        for name, response in cases.items():
            for t in TIMES:
                out.write(f"S {name} {t:.17g} {response(t):.17g}\n")


if __name__ == "__main__":
    main()
