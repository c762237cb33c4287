#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes chart data objects in the stored layouts of file version 10 and of file version 7,
encoded here from the layout rules alone (tagged values, exact rational arithmetic for the
80-bit reals), so that the C++ reader and writer are checked against an encoder that shares no
code with them.

chart_data_v10.bin  one TChartData written as an object (class identifier 1007): a legend
                    with a group entry and a curve entry, a computed time series and a stored
                    value series, and one time curve.  The C++ writer must reproduce it byte
                    for byte.
chart_data_v7.bin   the same results as an older program stored them: no quantities, crossings,
                    legend Extra, margin indexes or run number; the time axis starts at 0 with
                    one value less, and the first sample of the value series is stored apart.

Run once from this folder: python3 make_chart_fixtures.py
"""
from fractions import Fraction
import struct


class Stream:
    def __init__(self):
        self.out = bytearray()

    def tag(self, t):
        self.out.append(t)

    def integer(self, v):
        if -128 <= v <= 127:
            self.tag(2); self.out.extend(struct.pack('<b', v))
        elif -32768 <= v <= 32767:
            self.tag(3); self.out.extend(struct.pack('<h', v))
        else:
            self.tag(4); self.out.extend(struct.pack('<i', v))

    def boolean(self, v):
        self.tag(9 if v else 8)

    def real(self, value):
        self.tag(5)
        self.out.extend(extended_bytes(value))

    def string(self, text):
        data = text.encode('ascii')
        self.tag(6); self.out.append(len(data)); self.out.extend(data)

    def raw(self, data):
        self.out.extend(data)


def round_half_even(q):
    floor = q.numerator // q.denominator
    rest = q - floor
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and floor % 2 == 1):
        return floor + 1
    return floor


def extended_bytes(value):
    """The 10-byte x87 form of a rational (normal numbers only)."""
    q = Fraction(value)
    sign = 0
    if q < 0:
        sign, q = 1, -q
    if q == 0:
        return bytes(10)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    mant = round_half_even(q * Fraction(2) ** (63 - e))
    if mant == 1 << 64:
        mant, e = 1 << 63, e + 1
    return mant.to_bytes(8, 'little') + ((sign << 15) | (e + 16383)).to_bytes(2, 'little')


TENTH = Fraction(1, 10)


def legend_item(s, version, caption, colour, identifier, parent, value1, value2, extra):
    s.integer(1006)
    s.string(caption)
    s.integer(colour)
    s.boolean(False)          # Checked
    s.integer(0)              # ImageIndex
    s.integer(identifier)
    s.boolean(False)          # Expanded
    s.integer(parent)
    s.integer(value1)
    s.integer(value2)
    if version >= 10:
        s.integer(extra)


def series(s, version, name, storage, values, capacity, count, quantity, start, step, maximum,
           minimum, extra_first=None):
    s.integer(1005)
    s.integer(2)              # array kind: extended
    s.integer(10)             # element size
    s.integer(capacity)
    s.string(name)
    for v in values:
        s.raw(extended_bytes(v))
    s.raw(bytes(10 * (capacity - len(values))))
    s.integer(storage)
    s.integer(count)
    if version >= 8:
        s.integer(quantity)
    s.real(start)
    s.real(step)
    s.real(maximum)
    s.real(minimum)
    if version >= 8:
        s.real(-1)            # Crossing
    if version < 9:
        s.boolean(extra_first is not None)
        if extra_first is not None:
            s.real(extra_first)


def chart_data(version):
    s = Stream()
    key = 1 * 10_000_000 + 1 * 10_000 + 0 * 100 + 0
    s.integer(1007)
    s.string('Probe 1')
    # Legend descriptions: a TExtList object (identifier 1) owning its items.
    s.integer(1); s.integer(2); s.integer(-1)
    legend_item(s, version, 'Source group 0', 0, -1, -1, 0, 0, -1)
    legend_item(s, version, 'y', 0x0000FF, 1, 0, key, 0, 1)
    # Series.
    s.integer(1); s.integer(2); s.integer(-1)
    if version >= 9:
        series(s, version, 'Time', 1, [], 0, 4, 2, -TENTH, TENTH, 4 * TENTH, 0)
        series(s, version, '', 0, [1, 2, 3, 4], 5, 4, 11, 0, 0, 4, 1)
    else:
        series(s, version, 'Time', 1, [], 0, 3, None, 0, TENTH, 3 * TENTH, 0)
        series(s, version, '', 0, [2, 3, 4], 3, 3, None, 0, 0, 4, 2, extra_first=1)
    # Lines.
    s.integer(1)
    s.integer(1)              # Tag
    s.integer(0); s.integer(1); s.integer(0)   # x, y and tag series
    s.integer(5)              # Kind: time curve
    s.integer(0)              # SignalType
    s.boolean(True)           # Visible
    if version >= 2:
        s.boolean(False)      # DisplayFlag
    s.integer(key)            # Extra1
    s.integer(0)              # Extra2
    s.integer(0)              # ParameterSet
    s.integer(1)              # SimulationNumber
    s.integer(key)            # Extra3
    s.integer(0x0000FF)       # Colour
    s.integer(0)              # Interpolation
    s.integer(2)              # LineWidth
    s.string('y')
    s.boolean(False)          # ShowLabel
    s.raw(bytes(range(40)))   # display block
    if version >= 8:
        s.real(-1); s.real(-1)
    if version >= 10:
        s.integer(1)          # RunNumber
    return s.out


for version, name in ((10, 'chart_data_v10.bin'), (7, 'chart_data_v7.bin')):
    data = chart_data(version)
    with open(name, 'wb') as f:
        f.write(data)
    print(f'{name}: {len(data)} bytes')
