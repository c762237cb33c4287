// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CVX_Ruler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace cvx {
namespace {

// The table fixes the rounding rules. Halves go up, so 2.5 gives 3, but negative values keep only
// their integer part, so -2.7 and -2.5 give -2 and -0.6 gives 0. Values past the int32 range
// saturate, infinity gives the maximum and NaN gives 0.
TEST(RoundCoord, HalvesGoUpAndNegativesTruncateTowardZero) {
  struct TCase {
    Extended X;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {0.5L, 1},
      {0.49999L, 0},
      {1.5L, 2},
      {2.5L, 3},
      {-0.6L, 0},
      {-2.5L, -2},
      {-2.7L, -2},
      {-0.5L, 0},
      {7.0L, 7},
      {-7.0L, -7},
      {1e12L, std::numeric_limits<std::int32_t>::max()},
      {-1e12L, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<Extended>::infinity(), std::numeric_limits<std::int32_t>::max()},
      {std::numeric_limits<Extended>::quiet_NaN(), 0},
  };
  for (const TCase& c : cases) {
    // The failing x is printed as a double so the failure message names the case that broke.
    EXPECT_EQ(RoundCoord(c.X), c.Expected) << "x = " << static_cast<double>(c.X);
  }
}

TEST(ScaledRuler, MapsInchesToDotsWithViewScaleAndOrigin) {
  // 2540 logical units map to one inch of device units, so X at 96 and Y at 300 per inch give 96
  // and 300.
  TScaledRuler ruler(96, 300);
  EXPECT_EQ(ruler.LogicalToDeviceX(2540), 96);
  EXPECT_EQ(ruler.LogicalToDeviceY(2540), 300);
  EXPECT_EQ(ruler.LogicalToDeviceX(-2540), -96);

  // The view scale divides into the mapping: 2540 units become 96 / 0.5 = 192.
  ruler.SetViewScale(0.5L);  // 200 %
  EXPECT_EQ(ruler.LogicalToDeviceX(2540), 192);

  // With one device unit per logical unit, only the origin matters: (1000, -500) maps to (0, 0),
  // an offset of (10, 10) stays (10, 10), and the way back adds the origin again.
  TScaledRuler shifted(2540, 2540, 1.0L, TPoint{1000, -500});
  EXPECT_EQ(shifted.LogicalToDevicePoint(TPoint{1000, -500}), (TPoint{0, 0}));
  EXPECT_EQ(shifted.LogicalToDevicePoint(TPoint{1010, -490}), (TPoint{10, 10}));
  EXPECT_EQ(shifted.DeviceToLogicalPoint(TPoint{10, 10}), (TPoint{1010, -490}));
}

TEST(ScaledRuler, DeviceToLogicalInvertsTheMappingWithinOneDeviceUnit) {
  TScaledRuler ruler(96, 96, 2.0L / 3.0L, TPoint{-100, -100});
  // One device unit spans ViewScale / DeviceScale logical units (17.6 here); the way back adds
  // at most one unit of its own rounding.
  const Extended unit = ruler.ViewScale() / ruler.DeviceScaleX();
  // A step of 37 across plus and minus two inches lands on many values that do not fall on a
  // device unit.
  for (std::int32_t v = -5080; v <= 5080; v += 37) {
    const std::int32_t back = ruler.DeviceToLogicalX(ruler.LogicalToDeviceX(v));
    EXPECT_LE(std::abs(back - v), unit + 1) << v;
  }
  // (v + 100) * 96 / 2540 * 1.5: 5.67, 149.67 and 77.67 round to 6, 150 and 78.
  EXPECT_EQ(ruler.LogicalToDeviceRect(TRect{0, 0, 2540, 1270}), (TRect{6, 6, 150, 78}));
}

TEST(ScaledRuler, LengthsAreDifferencesOfMappedValuesAndPensAreAtLeastOneUnit) {
  // At 96 dpi one unit is 0.0378 dots: the origin shift decides how lengths round.
  TScaledRuler ruler(96, 96, 1.0L, TPoint{-13, 0});
  EXPECT_EQ(ruler.LogicalLengthX(13), 1);  // 0.98 rounds up, 0.49 down
  // Without the shift the ends map to 0 and 0.49, which both round to 0. A length is the
  // difference of two mapped ends, not a mapped difference.
  EXPECT_EQ(TScaledRuler(96, 96).LogicalLengthX(13), 0);
  EXPECT_EQ(ruler.LogicalLengthToDevice(2540), 96);
  // Pen widths never fall below one device unit, so 0, 5 and -100 all give 1. 254 units give 254 ×
  // 96 / 2540 = 9.6, which rounds to 10.
  EXPECT_EQ(ruler.PenWidthToDevice(0), 1);
  EXPECT_EQ(ruler.PenWidthToDevice(5), 1);
  EXPECT_EQ(ruler.PenWidthToDevice(-100), 1);
  EXPECT_EQ(ruler.PenWidthToDevice(254), 10);
  EXPECT_EQ(ruler.DeviceLengthToLogical(96), 2540);
}

TEST(ScaledRuler, ViewScaleIsClampedAndTemporaryScaleIsRestored) {
  TScaledRuler ruler(2540, 2540);
  ruler.SetViewScale(0.01L);
  EXPECT_EQ(ruler.ViewScale(), TRuler::MinViewScale);
  ruler.SetViewScale(100);
  EXPECT_EQ(ruler.ViewScale(), TRuler::MaxViewScale);
  // NaN is not kept as the scale: it is clamped to the maximum.
  ruler.SetViewScale(std::numeric_limits<Extended>::quiet_NaN());
  EXPECT_EQ(ruler.ViewScale(), TRuler::MaxViewScale);

  ruler.SetViewScale(1);
  // The scale of 2 holds only for this call. At 2540 per inch, 10 x 20 device units become 20 x 40
  // logical units, and the stored scale stays 1.
  EXPECT_EQ(ruler.DeviceToLogicalRectAt(TRect{0, 0, 10, 20}, 2), (TRect{0, 0, 20, 40}));
  EXPECT_EQ(ruler.ViewScale(), 1);
  EXPECT_EQ(ruler.ScreenMillimetresToLogical(2.0L), 200);
  ruler.SetViewScale(2.0L / 3.0L);
  // 200 units at scale 1 become 200 × 2/3 = 133.3, which rounds to 133.
  EXPECT_EQ(ruler.ScreenMillimetresToLogical(2.0L), 133);
}

TEST(ScaledRuler, SnapsToTheGridUnlessSnappingIsOffAndNotForced) {
  TScaledRuler ruler(96, 96);
  ruler.SetGridSize(200);
  // With a grid of 200, 299 snaps to 200, 300 (a half) goes up to 400, and -301 (-1.505 grids)
  // truncates to -200, as RoundCoord does.
  EXPECT_EQ(ruler.SnapPoint(TPoint{299, -301}, false), (TPoint{200, -200}));
  EXPECT_EQ(ruler.SnapPoint(TPoint{300, 301}, false), (TPoint{400, 400}));
  // Only the top-left corner snaps, and the size is kept. The width 701 and height 700 move with
  // the corner from (299, 301) to (200, 400).
  EXPECT_EQ(ruler.SnapRect(TRect{299, 301, 1000, 1001}, false), (TRect{200, 400, 901, 1100}));

  ruler.SetSnapToGrid(false);
  EXPECT_EQ(ruler.SnapPoint(TPoint{299, -301}, false), (TPoint{299, -301}));
  // Passing true forces snapping even while snapping is switched off.
  EXPECT_EQ(ruler.SnapPoint(TPoint{299, -301}, true), (TPoint{200, -200}));

  ruler.SetGridSize(0);
  // A grid of 0 is stored as 1.
  EXPECT_EQ(ruler.GridSize(), 1);
}

TEST(ScaledRuler, ExtremeCoordinatesSaturateInsteadOfOverflowing) {
  // A huge resolution, scale 0.1 and the lowest origin push intermediate values far beyond int32.
  // The results must saturate at the limits and not wrap.
  TScaledRuler ruler(25400, 25400, 0.1L, TPoint{std::numeric_limits<std::int32_t>::min(), 0});
  EXPECT_EQ(ruler.LogicalToDeviceX(std::numeric_limits<std::int32_t>::max()),
            std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(ruler.DeviceToLogicalX(std::numeric_limits<std::int32_t>::min()),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(ruler.LogicalLengthY(std::numeric_limits<std::int32_t>::min()),
            std::numeric_limits<std::int32_t>::min());
}

TEST(ScaledRuler, RefusesResolutionsThatCannotMap) {
  // Zero, negative or infinite resolutions throw at construction.
  EXPECT_THROW(TScaledRuler(0, 96), std::invalid_argument);
  EXPECT_THROW(TScaledRuler(96, -1), std::invalid_argument);
  EXPECT_THROW(TScaledRuler(std::numeric_limits<Extended>::infinity(), 96), std::invalid_argument);
}

}  // namespace
}  // namespace cvx
