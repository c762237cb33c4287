#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reference step response of the RapidStart example (examples/RapidStart.json), made once
with scipy and committed as rapidstart_reference.csv.

The loop: a set-point step of height 1 at t = 0, a PI controller C(s) = Kp + 1/(Ti s)
(Kp = 1.2, Ti = 2.5 s) and the plant P(s) = K / (1 + T s)^3 (K = 1, T = 1 s) in a unity
feedback loop.  The closed loop from set point to output is
    G(s) = (Kp Ti s + 1) / (Ti s (1 + T s)^3 + K (Kp Ti s + 1)) * K,
whose step response is the plant output.  (The step lies at the start rather than inside
the run because a fixed-step method sees a jump inside a step at its stage times, which moves
it by a fraction of a step.)  Rows: the times 0, 0.02, ..., 20 s
(the plotted points of the example), set point and output.

Run from this folder with the Debian python3-scipy: /usr/bin/python3 make_rapidstart_reference.py
"""
import numpy as np
from scipy import signal

KP, TI = 1.2, 2.5
K, T = 1.0, 1.0
DELAY = 0.0
SAMPLING, DURATION = 0.02, 20.0

lag3 = np.polymul(np.polymul([T, 1.0], [T, 1.0]), [T, 1.0])
controller_num = [KP * TI, 1.0]
controller_den = [TI, 0.0]
open_num = K * np.array(controller_num)
open_den = np.polymul(controller_den, lag3)
closed = signal.TransferFunction(open_num, np.polyadd(open_den, open_num))

times = np.round(np.arange(0, round(DURATION / SAMPLING) + 1) * SAMPLING, 12)
shifted = times - DELAY
after = shifted >= 0
response = np.zeros_like(times)
# The step response from the step on (the step lies on a plotted point).
since = np.round(shifted[after], 12)
assert since[0] == 0
_, response[after] = signal.step(closed, T=since)
set_point = np.where(after, 1.0, 0.0)

with open("rapidstart_reference.csv", "w") as out:
    out.write("time,set point,output\n")
    for t, r, v in zip(times, set_point, response):
        out.write(f"{t:.17g},{r:.17g},{v:.17g}\n")
