// SPDX-License-Identifier: GPL-3.0-or-later
// Points and rectangles in logical coordinates: signed 32-bit hundredths of a millimetre,
// x to the right, y downwards.  The value stream stores them; the drawing model computes
// with them.
#pragma once

#include <cstdint>

namespace cvx {

struct TPoint {
  std::int32_t X = 0;
  std::int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

// Kept normalised by the model (Left <= Right, Top <= Bottom); the stream stores whatever it
// is given.
struct TRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

}  // namespace cvx
