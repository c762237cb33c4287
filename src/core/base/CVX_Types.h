// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric types shared by every subsystem: Extended is the 80-bit x87 real in which all
// simulation values, times, step sizes, frequencies and parameters are computed.
#pragma once

#include <cstdint>
#include <limits>

namespace cvx {

using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "Extended must be the 80-bit x87 format with a 64-bit mantissa");

// Round to nearest, halves to the even neighbour (the system's Round), into 64 bits.
// Values outside the int64 range saturate; NaN gives 0.
std::int64_t RoundHalfEven(Extended x);

// Round to nearest with halves away from zero toward +infinity for positives
// (floor(x + 0.5)), used where a computation rounds "halves up" by design.
std::int64_t RoundHalfUp(Extended x);

}  // namespace cvx
