// SPDX-License-Identifier: GPL-3.0-or-later
// Rounding helpers of the shared numeric types.
#include "base/CVX_Types.h"

#include <cfenv>
#include <cmath>

namespace cvx {

namespace {
constexpr Extended kInt64Max = 9223372036854775807.0L;
constexpr Extended kInt64Min = -9223372036854775808.0L;

std::int64_t Saturate(Extended r) {
  if (std::isnan(r)) return 0;
  if (r >= kInt64Max) return std::numeric_limits<std::int64_t>::max();
  if (r <= kInt64Min) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}
}  // namespace

std::int64_t RoundHalfEven(Extended x) {
  // nearbyintl honours the current rounding mode (to nearest, ties to even) and, unlike
  // rintl, never raises the inexact flag.
  return Saturate(std::nearbyint(x));
}

std::int64_t RoundHalfUp(Extended x) { return Saturate(std::floor(x + 0.5L)); }

}  // namespace cvx
