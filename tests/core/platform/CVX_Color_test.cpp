// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CVX_Color.h"

#include <gtest/gtest.h>

namespace cvx {
namespace {

TEST(Color, ResolvesPlainSystemAndMissingColours) {
  TSystemColors system;
  system.Set(static_cast<int>(TSystemColor::BtnFace), TRgb{1, 2, 3});
  struct TCase {
    TColor Color;
    std::optional<TRgb> Expected;
  };
  const TCase cases[] = {
      {MakeColor(0x12, 0x34, 0x56), TRgb{0x12, 0x34, 0x56}},
      {0x00563412, TRgb{0x12, 0x34, 0x56}},  // red in the low byte
      {0x02563412, TRgb{0x12, 0x34, 0x56}},  // flag byte of palette-relative colours ignored
      {SystemColor(TSystemColor::BtnFace), TRgb{1, 2, 3}},
      {SystemColor(TSystemColor::Window), TRgb{255, 255, 255}},
      {0x800000FF, TRgb{0, 0, 0}},  // index beyond the table (from a file)
      {0xFF00000F, TRgb{1, 2, 3}},  // only the low byte selects the system colour
      {ColorNone, std::nullopt},
      {ColorMixed, std::nullopt},
      {ColorNotPresent, std::nullopt},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ResolveColor(c.Color, system), c.Expected) << std::hex << c.Color;
  }
}

TEST(Color, TableIgnoresIndexesOutsideIt) {
  TSystemColors system;
  system.Set(-1, TRgb{9, 9, 9});
  system.Set(TSystemColors::Count, TRgb{9, 9, 9});
  EXPECT_EQ(system.Get(-1), TRgb{});
  EXPECT_EQ(system.Get(TSystemColors::Count), TRgb{});
  EXPECT_EQ(system.Get(TSystemColors::Count - 1), (TRgb{212, 208, 200}));
}

}  // namespace
}  // namespace cvx
