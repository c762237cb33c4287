#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes every_value.bin: one stream holding every kind of tagged value, encoded here from the
format's rules alone (exact rational arithmetic for the 80-bit reals), so that the C++ writer
and reader are checked against an encoder that shares no code with them.

The first part (up to the list end) is what TExtWriter produces for the value sequence of
CVX_ExtStream_test.cpp; the tail holds forms that only older files carry (code page strings
with non-ASCII bytes, UTF-16 strings, a real stored as an integer).  Run once from this folder.
"""
from fractions import Fraction
import struct

out = bytearray()


def tag(t):
    out.append(t)


def integer(v):
    if -128 <= v <= 127:
        tag(2); out.extend(struct.pack('<b', v))
    elif -32768 <= v <= 32767:
        tag(3); out.extend(struct.pack('<h', v))
    elif -2**31 <= v < 2**31:
        tag(4); out.extend(struct.pack('<i', v))
    else:
        tag(19); out.extend(struct.pack('<q', v))


def round_half_even(q):
    """Nearest integer to the Fraction q, halves to even."""
    floor = q.numerator // q.denominator
    rest = q - floor
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and floor % 2 == 1):
        return floor + 1
    return floor


def extended_bytes(value):
    """The 10-byte x87 form of a rational, or of 'inf', '-inf', 'nan', 'max', 'min_denormal'."""
    sign = 0
    if value == 'inf' or value == '-inf':
        mant, exp = 1 << 63, 0x7FFF
        sign = 1 if value == '-inf' else 0
    elif value == 'nan':
        mant, exp = 3 << 62, 0x7FFF
    elif value == 'max':
        mant, exp = (1 << 64) - 1, 0x7FFE
    elif value == 'min_denormal':
        mant, exp = 1, 0
    elif value == '-0':
        mant, exp, sign = 0, 0, 1
    else:
        q = Fraction(value)
        if q < 0:
            sign, q = 1, -q
        if q == 0:
            mant, exp = 0, 0
        else:
            e = q.numerator.bit_length() - q.denominator.bit_length()
            if Fraction(2) ** e > q:
                e -= 1
            biased = e + 16383
            if biased <= 0:  # denormal: fixed exponent, no implicit scaling beyond it
                mant, exp = round_half_even(q * Fraction(2) ** (16382 + 63)), 0
            else:
                mant = round_half_even(q * Fraction(2) ** (63 - e))
                if mant == 1 << 64:
                    mant, biased = 1 << 63, biased + 1
                exp = biased
    return mant.to_bytes(8, 'little') + ((sign << 15) | exp).to_bytes(2, 'little')


def real(value):
    tag(5)
    out.extend(extended_bytes(value))


def string(text):
    data = text.encode('utf-8')
    if data == text.encode('ascii', errors='replace') and all(b < 0x80 for b in data):
        if len(data) < 256:
            tag(6); out.append(len(data))
        else:
            tag(12); out.extend(struct.pack('<i', len(data)))
    else:
        tag(20); out.extend(struct.pack('<i', len(data)))
    out.extend(data)


# The sequence the writer produces (keep in step with the C++ test).
tag(1)
for v in (0, 127, 128, -128, -129, 32767, 32768, -32768, -32769, 2**31 - 1, -2**31):
    integer(v)
for v in (2**31, -2**31 - 1, 2**63 - 1, -2**63):
    integer(v)
tag(9); tag(8)
for v in ('1', '0.1', '1e100', '-2.5', 'max', 'min_denormal', 'inf', '-inf', 'nan', '0', '-0',
          Fraction(1, 3)):
    real(v)
for s in ('', 'Corvix', 'a' * 255, 'b' * 256, 'Grüße €'):
    string(s)
integer(100); integer(-200)                                   # a point
integer(-1); integer(2); integer(300000); integer(-40000)    # a rectangle
out.extend(bytes([0x00, 0x01, 0xFE, 0xFF]))                   # raw bytes
tag(0)
writer_part = len(out)

# Forms only older files hold.
cp = 'Grüße €'.encode('cp1252')
tag(6); out.append(len(cp)); out.extend(cp)
tag(12); out.extend(struct.pack('<i', len(cp))); out.extend(cp)
wide = 'Grüße €\U0001D11E'.encode('utf-16-le')
tag(18); out.extend(struct.pack('<i', len(wide) // 2)); out.extend(wide)
integer(1000)   # read as a real
tag(8)          # a boolean

with open('every_value.bin', 'wb') as f:
    f.write(out)
print(f'every_value.bin: {len(out)} bytes, writer part {writer_part} bytes')
