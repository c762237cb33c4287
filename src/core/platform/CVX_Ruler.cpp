// SPDX-License-Identifier: GPL-3.0-or-later
// Coordinate rounding and the logical <-> device mapping of rulers.
#include "platform/CVX_Ruler.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace cvx {

namespace {

// The 32-bit bounds are widened to 64 bits so comparisons with 64-bit intermediates need no casts.
constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

// Clamps a 64-bit sum or product back into int32. The mappings below widen before adding or
// multiplying, then end here.
std::int32_t Saturate(std::int64_t v) {
  if (v < Int32Min) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v > Int32Max) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

// 2.5 gives 3 and 2.4 gives 2; infinities fall into the bound checks below and saturate.
std::int32_t RoundCoord(Extended x) {
  if (std::isnan(x)) {
    return 0;
  }
  // Beyond these bounds the result saturates anyway; checking first keeps truncl exact.
  if (x >= static_cast<Extended>(Int32Max)) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (x <= static_cast<Extended>(Int32Min)) {
    return std::numeric_limits<std::int32_t>::min();
  }
  const Extended whole = std::truncl(x);
  auto result = static_cast<std::int64_t>(whole);
  // For negative x the fraction is at most 0, so -2.5 stays at -2 instead of rounding away from
  // zero.
  if (x - whole >= 0.5L) {
    ++result;
  }
  return Saturate(result);
}

// An infinite scale clamps to the nearest bound; NaN keeps the old scale.
void TRuler::SetViewScale(Extended scale) {
  if (std::isnan(scale)) {
    return;
  }
  if (scale < MinViewScale) {
    scale = MinViewScale;
  } else if (scale > MaxViewScale) {
    scale = MaxViewScale;
  }
  m_viewScale = scale;
}

// Each axis is checked on its own, so a bad Y does not stop a good X. Zero, negative, NaN and
// infinite values keep that axis's previous scale.
void TRuler::SetDeviceScale(Extended scaleX, Extended scaleY) {
  if (std::isfinite(scaleX) && scaleX > 0) {
    m_deviceScaleX = scaleX;
  }
  if (std::isfinite(scaleY) && scaleY > 0) {
    m_deviceScaleY = scaleY;
  }
}

std::int32_t TRuler::LogicalLengthToDevice(std::int32_t length) const {
  return LogicalLengthX(length);
}

// At 254 dpi (device scale 0.1), view scale 1 and no margins, x 1234 maps to 123.4, hence 123. At
// view scale 0.5 it maps to 246.8, hence 247.
std::int32_t TRuler::LogicalToDeviceX(std::int32_t x) const {
  return RoundCoord((static_cast<Extended>(x) + m_scrollMargins.Left) * m_deviceScaleX /
                    m_viewScale);
}

std::int32_t TRuler::LogicalToDeviceY(std::int32_t y) const {
  return RoundCoord((static_cast<Extended>(y) + m_scrollMargins.Top) * m_deviceScaleY /
                    m_viewScale);
}

// The inverse cannot recover what rounding dropped: device 123 at device scale 0.1 gives 1230, not
// 1234. The margin is subtracted in 64 bits and saturated.
std::int32_t TRuler::DeviceToLogicalX(std::int32_t x) const {
  return Saturate(std::int64_t{RoundCoord(x * m_viewScale / m_deviceScaleX)} -
                  m_scrollMargins.Left);
}

std::int32_t TRuler::DeviceToLogicalY(std::int32_t y) const {
  return Saturate(std::int64_t{RoundCoord(y * m_viewScale / m_deviceScaleY)} - m_scrollMargins.Top);
}

TPoint TRuler::LogicalToDevicePoint(TPoint p) const {
  return TPoint{LogicalToDeviceX(p.X), LogicalToDeviceY(p.Y)};
}

TPoint TRuler::DeviceToLogicalPoint(TPoint p) const {
  return TPoint{DeviceToLogicalX(p.X), DeviceToLogicalY(p.Y)};
}

TRect TRuler::LogicalToDeviceRect(const TRect& r) const {
  return TRect{LogicalToDeviceX(r.Left), LogicalToDeviceY(r.Top), LogicalToDeviceX(r.Right),
               LogicalToDeviceY(r.Bottom)};
}

TRect TRuler::DeviceToLogicalRect(const TRect& r) const {
  return TRect{DeviceToLogicalX(r.Left), DeviceToLogicalY(r.Top), DeviceToLogicalX(r.Right),
               DeviceToLogicalY(r.Bottom)};
}

// NaN keeps the current scale. The saved scale is put back before returning, so the ruler is left
// as it was.
TRect TRuler::DeviceToLogicalRectAt(const TRect& r, Extended scale) {
  // The field, not SetViewScale: a window's SetViewScale would repaint and rescroll.
  const Extended saved = m_viewScale;
  if (!std::isnan(scale)) {
    m_viewScale =
        scale < MinViewScale ? MinViewScale : (scale > MaxViewScale ? MaxViewScale : scale);
  }
  const TRect result = DeviceToLogicalRect(r);
  m_viewScale = saved;
  return result;
}

// Each end is rounded on its own, so the margin can shift the result. With Left 3 at scale 0.1, a
// length of 14 gives round(1.7) - round(0.3) = 2 - 0 = 2, while with no margin it gives 1.
std::int32_t TRuler::LogicalLengthX(std::int32_t v) const {
  return Saturate(std::int64_t{LogicalToDeviceX(v)} - LogicalToDeviceX(0));
}

std::int32_t TRuler::LogicalLengthY(std::int32_t v) const {
  return Saturate(std::int64_t{LogicalToDeviceY(v)} - LogicalToDeviceY(0));
}

// Adds back the margin that DeviceToLogicalX subtracted, leaving only the scaled length.
std::int32_t TRuler::DeviceLengthToLogical(std::int32_t d) const {
  return Saturate(std::int64_t{DeviceToLogicalX(d)} + m_scrollMargins.Left);
}

std::int32_t TRuler::ScreenMillimetresToLogical(Extended mm) const {
  return RoundCoord(mm * m_viewScale * 100);
}

// Width 3 at device scale 0.1 maps to 0 and becomes 1; zero and negative widths also become 1.
int TRuler::PenWidthToDevice(std::int32_t width) const {
  const std::int32_t device = LogicalLengthX(width);
  return device < 1 ? 1 : device;
}

// With grid 10, 14 snaps to 10, 15 to 20, and -15 to -10, since RoundCoord turns -1.5 into -1. The
// product is formed in 64 bits and saturated.
TPoint TRuler::SnapPoint(TPoint p, bool force) const {
  if (!force && !SnapActive()) {
    return p;
  }
  const Extended grid = m_gridSize;
  const auto snap = [&](std::int32_t v) {
    return Saturate(std::int64_t{m_gridSize} * RoundCoord(static_cast<Extended>(v) / grid));
  };
  return TPoint{snap(p.X), snap(p.Y)};
}

// Keeps width and height: with grid 10, 14,26-54,66 becomes 10,30-50,70 (dx -4, dy 4). When no
// snapping happens, both offsets are 0 and r comes back unchanged.
TRect TRuler::SnapRect(const TRect& r, bool force) const {
  const TPoint topLeft = SnapPoint(TPoint{r.Left, r.Top}, force);
  const std::int64_t dx = std::int64_t{topLeft.X} - r.Left;
  const std::int64_t dy = std::int64_t{topLeft.Y} - r.Top;
  return TRect{topLeft.X, topLeft.Y, Saturate(r.Right + dx), Saturate(r.Bottom + dy)};
}

TScaledRuler::TScaledRuler(Extended dotsPerInchX, Extended dotsPerInchY, Extended viewScale,
                           TPoint origin)
    : m_dotsPerInchX(dotsPerInchX), m_dotsPerInchY(dotsPerInchY) {
  // The check comes before InitDeviceScale, because SetDeviceScale would otherwise quietly keep
  // the default scale of 1.
  if (!std::isfinite(dotsPerInchX) || !std::isfinite(dotsPerInchY) || dotsPerInchX <= 0 ||
      dotsPerInchY <= 0) {
    throw std::invalid_argument("TScaledRuler: the resolution must be finite and positive");
  }
  InitDeviceScale();
  SetViewScale(viewScale);
  // Negating the origin sends it to device 0: origin 1000,500 gives margins -1000,-500, so logical
  // 1000 maps to (1000 - 1000) * scale = 0. Widening first lets the most negative coordinate
  // saturate instead of overflowing.
  SetScrollMargins(
      TRect{Saturate(-std::int64_t{origin.X}), Saturate(-std::int64_t{origin.Y}), 0, 0});
}

void TScaledRuler::InitDeviceScale() {
  // 254 dpi gives 0.1 device units per logical unit; 2540 dpi gives 1.
  SetDeviceScale(m_dotsPerInchX / UnitsPerInch, m_dotsPerInchY / UnitsPerInch);
}

}  // namespace cvx
