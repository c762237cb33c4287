// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/CVX_ChartAxis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "charts/CVX_Chart.h"
#include "base/CVX_ExtStream.h"

#include "CVX_Charts_support.h"

namespace cvx {
namespace {

using test::NaN;
// Tests for TAxis: the mapping between values and pixels in linear and logarithmic mode, how
// SetView and SetLimits repair their input, the cap on the scale, scrolling and zoom steps, tick
// generation, general number formatting and the stream layout read by ReadData. Horizontal and
// Vertical give axes laid out on a 300-pixel span. ExpectView then checks view ends to within one
// pixel. The scroll test drives axes through a TChart whose host records the scroll offsets and
// invalidated rectangles it is asked for.
constexpr std::int32_t Int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Int32Min = std::numeric_limits<std::int32_t>::min();

// A horizontal axis laid out on pixels 50 .. 349 and a vertical one on rows 310 .. 11.
TAxis Horizontal() {
  TAxis axis(TAxisKind::Horizontal);
  axis.Layout(TRect{50, 10, 350, 310});
  return axis;
}
TAxis Vertical() {
  TAxis axis(TAxisKind::Vertical);
  axis.Layout(TRect{50, 10, 350, 310});
  return axis;
}

// The view ends are pixel positions: they may differ from the requested ends by one pixel.
void ExpectView(const TAxis& axis, Extended min, Extended max, const char* what) {
  // Scale is value per pixel and is negative on vertical axes, hence the absolute value; the small
  // factor keeps a difference of exactly one pixel from failing on rounding.
  const Extended pixel = std::fabs(axis.Scale) * 1.000001L;
  EXPECT_NEAR(axis.ViewMin, min, pixel) << what;
  EXPECT_NEAR(axis.ViewMax, max, pixel) << what;
  EXPECT_LT(axis.ViewMin, axis.ViewMax) << what;
}

TEST(ChartAxis, PixelsAndValuesMapBothWays) {
  TAxis h = Horizontal();
  // SetView takes the maximum first. The view -100 .. 100 on 300 pixels gives Scale 2/3, and
  // Offset -150 is -100 / (2/3) in pixel units.
  h.SetView(100, -100);
  EXPECT_EQ(h.Offset, -150);
  EXPECT_EQ(h.ValueToPixel(-100), 50);
  EXPECT_EQ(h.ValueToPixel(0), 200);
  EXPECT_EQ(h.ValueToPixel(100), 350);
  EXPECT_EQ(h.PixelToValue(200), 0);
  // Pixel 65 is 15 pixels past the left edge: 15 * 2/3 = 10 above -100.
  EXPECT_NEAR(h.PixelToValue(65), -90, 1e-15L);
  TAxis v = Vertical();
  v.SetView(10, -10);
  EXPECT_EQ(v.ValueToPixel(10), 10);
  EXPECT_EQ(v.ValueToPixel(-10), 310);
  EXPECT_NEAR(v.PixelToValue(160), 0, 1e-15L);
  EXPECT_LT(v.Scale, 0);

  // Halves go to the even pixel; far values saturate by the direction of the axis.
  TAxis unit(TAxisKind::Horizontal);
  const Extended top = std::numeric_limits<Extended>::max();
  const struct {
    Extended value;
    std::int32_t horizontal;
    std::int32_t vertical;
  } cases[] = {
      {2.5L, 2, -2},
      {3.5L, 4, -4},
      {-2.5L, -2, 2},
      {top, Int32Max, Int32Min},
      {-top, Int32Min, Int32Max},
      {3e9L, Int32Max, Int32Min},
      {-3e9L, Int32Min, Int32Max},
  };
  TAxis down(TAxisKind::Vertical);
  for (const auto& c : cases) {
    EXPECT_EQ(unit.ValueToPixel(c.value), c.horizontal) << static_cast<double>(c.value);
    EXPECT_EQ(down.ValueToPixel(c.value), c.vertical) << static_cast<double>(c.value);
  }
  // On the logarithmic unit axis the pixel is log10 of the value, so 100 gives 2 and pixel 3 gives
  // 1000. Zero and negative values go to -2147483647, one above Int32Min.
  unit.Logarithmic = true;
  EXPECT_EQ(unit.ValueToPixel(0), -2147483647);
  EXPECT_EQ(unit.ValueToPixel(-5), -2147483647);
  EXPECT_EQ(unit.ValueToPixel(100), 2);
  EXPECT_NEAR(unit.PixelToValue(3), 1000, 1e-15L);
}

TEST(ChartAxis, SetViewRepairsEqualReversedAndOutOfLimitEnds) {
  const struct {
    bool logarithmic;
    Extended max, min;
    Extended viewMin, viewMax;
  } cases[] = {
      {false, 5, 5, -1, 5},
      {false, 0, 0, -1, 1},
      {false, -3, -3, -3, 1},
      {false, -50, 50, -50, 50},           // reversed ends are swapped
      {false, 5000, -5000, -1000, 1000},   // cut to the limits
      {false, 1000, 2000, 100, 1000},      // clamped ends coincide: max * 0.1 .. max
      {false, -1000, -3000, -1000, -100},  // the same below the limits, kept in order
      {false, 3000, 2000, -1000, 1000},    // wholly outside: the limits, not a reversed range
      {false, NaN, NaN, -1000, 1000},
      {false, NaN, 20, 20, 1000},
      {true, 5, 5, 1, 5},
      {true, 1, 1, 0.1L, 10},
      {true, 0.5L, 0.5L, 0.5L, 1},
      {true, 100, -3, 0.1L, 100},
  };
  for (const auto& c : cases) {
    TAxis axis = Horizontal();
    // The axis is switched to logarithmic before SetView, so the repair uses the logarithmic
    // limits, 0.1 .. 1000 by default.
    if (c.logarithmic) axis.SetLogarithmic(true);
    axis.SetView(c.max, c.min);
    // Scale counts decades per pixel here, so the tolerance is one pixel measured in decades.
    if (c.logarithmic) {
      // Logarithmic ends are pixel positions in decades.
      EXPECT_NEAR(std::log10(axis.ViewMin), std::log10(c.viewMin),
                  std::fabs(axis.Scale) * 1.000001L);
      EXPECT_NEAR(std::log10(axis.ViewMax), std::log10(c.viewMax),
                  std::fabs(axis.Scale) * 1.000001L);
    } else {
      ExpectView(axis, c.viewMin, c.viewMax, "linear");
    }
  }
  // A logarithmic axis whose limits reach below zero starts at 1e-5.
  TAxis low = Horizontal();
  low.SetLogarithmic(true);
  low.SetLimits(1000, -5);
  low.SetView(100, -3);
  EXPECT_NEAR(std::log10(low.ViewMin), -5, std::fabs(low.Scale) * 1.000001L);
  // Before the layout the ends are kept as repaired.
  TAxis loose(TAxisKind::Vertical);
  loose.SetView(5, 5);
  EXPECT_EQ(loose.ViewMin, -1);
  EXPECT_EQ(loose.ViewMax, 5);
}

TEST(ChartAxis, ScaleNeverLetsTheLimitsSpanMoreThanTenMillionPixels) {
  TAxis axis = Horizontal();
  axis.SetLimits(1000, -1000);
  // A span of 1e-12 would need a far smaller scale. It is raised until the 2000-wide limits fit in
  // 1e7 pixels: 2000 / 1e7 = 2e-4 per pixel.
  axis.SetView(1e-12L, 0);
  EXPECT_NEAR(axis.Scale, 2000 / 1e7L, 1e-20L);
  // The extra pixel allows for rounding at each end.
  EXPECT_LE(axis.ValueToPixel(1000) - axis.ValueToPixel(-1000), 10000001);
  TAxis log = Horizontal();
  log.SetLogarithmic(true);  // limits 0.1 .. 1000: four decades
  // The view spans far less than one decade, so the cap applies: four decades over 1e7 pixels.
  log.SetView(1.0000000001L, 1);
  EXPECT_NEAR(log.Scale, 4 / 1e7L, 1e-20L);
}

TEST(ChartAxis, LimitsClampTheirMagnitudeAndPullTheViewIn) {
  TAxis axis = Horizontal();
  axis.SetView(100, -100);
  // Magnitudes past 1e100 are clamped to 1e100.
  axis.SetLimits(1e200L, -1e200L);
  EXPECT_EQ(axis.LimitMax, 1e100L);
  EXPECT_EQ(axis.LimitMin, -1e100L);
  // Reversed limits, and below them a NaN limit, are ignored and leave LimitMax as it was.
  axis.SetLimits(1, 5);
  EXPECT_EQ(axis.LimitMax, 1e100L);
  axis.SetLimits(NaN, 0);
  EXPECT_EQ(axis.LimitMax, 1e100L);
  // Narrower limits pull the existing view -100 .. 100 in to -50 .. 50.
  axis.SetLimits(50, -50);
  ExpectView(axis, -50, 50, "pulled in");
  // A logarithmic axis raises a minimum limit below zero to 0.1 and keeps the positive maximum, so
  // the view becomes positive.
  axis.SetLogarithmic(true);
  EXPECT_EQ(axis.LimitMin, 0.1L);
  EXPECT_EQ(axis.LimitMax, 50);
  EXPECT_GT(axis.ViewMin, 0);
}

TEST(ChartAxis, ScrollingStopsAtTheLimitsInBothDirections) {
  // The host stores the last scroll offsets and every invalidated rectangle, so the test sees what
  // the axis asks to redraw.
  struct THost : TChartHost {
    void ScrollPlot(TChart&, const TRect&, int x, int y) override {
      dx = x;
      dy = y;
    }
    void Invalidate(TChart&, const TRect& r) override { rects.push_back(r); }
    int dx = 0, dy = 0;
    std::vector<TRect> rects;
  } host;
  TChart chart(TChartKind::Time);
  chart.Host = &host;
  chart.Layout(TRect{48, 8, 352, 312});  // plot area 50, 10, 350, 310
  for (TAxis* axis : {&chart.HorzAxis, &chart.VertAxis}) {
    axis->SetView(100, -100);
    // Scrolling far past either end must stop with the view inside the limits.
    axis->ScrollTo(1000000);
    EXPECT_GE(axis->ViewMin, axis->LimitMin - 1e-9L);
    EXPECT_LE(axis->ViewMax, axis->LimitMax + 1e-9L);
    axis->ScrollTo(-1000000);
    EXPECT_GE(axis->ViewMin, axis->LimitMin - 1e-9L);
    EXPECT_LE(axis->ViewMax, axis->LimitMax + 1e-9L);
    // Both ends can be reached.
    axis->ScrollTo(axis->Kind == TAxisKind::Horizontal ? 1000000 : -1000000);
    EXPECT_NEAR(axis->ViewMax, 1000, 1e-9L);
    axis->ScrollTo(axis->Kind == TAxisKind::Horizontal ? -1000000 : 1000000);
    EXPECT_NEAR(axis->ViewMin, -1000, 1e-9L);
  }
  chart.HorzAxis.SetView(100, -100);
  host.rects.clear();
  // After the ten-pixel shift two rectangles are invalidated: the exposed strip at the right edge,
  // one pixel wider than the shift, and the axis itself.
  chart.HorzAxis.ScrollButton(false);  // ten pixels on: the picture moves left
  EXPECT_EQ(host.dx, -10);
  EXPECT_EQ(host.dy, 0);
  ASSERT_EQ(host.rects.size(), 2u);
  EXPECT_EQ(host.rects[0], (TRect{339, 10, 350, 310}));
  EXPECT_EQ(host.rects[1], chart.HorzAxis.Rect());
  chart.VertAxis.SetView(100, -100);
  // On the vertical axis the exposed strip is at the bottom, 299 .. 310.
  chart.VertAxis.ScrollButton(true);  // the vertical step is -10: up moves the offset by +10
  EXPECT_EQ(host.dy, -10);
  EXPECT_EQ(host.rects.back(), chart.VertAxis.Rect());
  EXPECT_EQ(host.rects[host.rects.size() - 2], (TRect{50, 299, 350, 310}));
}

TEST(ChartAxis, ZoomStepsMoveBothEndsByATwentieth) {
  TAxis axis = Horizontal();
  axis.SetView(100, -100);
  // The span is 200, so a twentieth is 10, and each end moves 10 inward.
  axis.ZoomStep(true);
  ExpectView(axis, -90, 90, "in");
  axis.SetView(100, -100);
  axis.ZoomStep(false);
  ExpectView(axis, -110, 110, "out");
  axis.SetView(100, -100);
  // Under the scale 2/3, pixel 200 is value 0 and pixel 80 is 120 pixels further left, value -80.
  axis.ViewPixels(200, 80);
  ExpectView(axis, -80, 0, "pixels");
  TAxis vertical = Vertical();
  vertical.SetView(100, -100);
  vertical.ZoomStep(true);
  ExpectView(vertical, -90, 90, "vertical in");
}

TEST(ChartAxis, TickValuesFollowTheTickArithmetic) {
  auto range = [](Extended from, Extended to, Extended step) {
    std::vector<Extended> v;
    // Adding half a step keeps the last value when the summed steps drift just above the end.
    for (Extended x = from; x <= to + step / 2; x += step) v.push_back(x);
    return v;
  };
  // Each decade d contributes the minors 2d .. 9d.
  auto decadeMinors = [](std::vector<Extended> decades) {
    std::vector<Extended> v;
    for (Extended d : decades)
      for (int m = 2; m <= 9; ++m) v.push_back(m * d);
    return v;
  };
  const struct {
    const char* what;
    bool logarithmic;
    Extended viewMin, viewMax;
    std::int32_t length;
    std::vector<Extended> majors, minors;
  } cases[] = {
      {"-100..100 on 300 px: step 20", false, -100, 100, 300, range(-100, 100, 20),
       range(-90, 90, 20)},
      {"0..1 on 400 px: step 0.1", false, 0, 1, 400, range(0, 1, 0.1L), range(0.05L, 0.95L, 0.1L)},
      {"0..1000 on 300 px: step 100", false, 0, 1000, 300, range(0, 1000, 100),
       range(50, 950, 100)},
      {"-3..7 on 100 px: step 5", false, -3, 7, 100, {0, 5}, {-2.5L, 2.5L}},
      {"negative length", false, -100, 100, -300, range(-100, 100, 20), range(-90, 90, 20)},
      {"0.1..1000 on 600 px: depth 1",
       true,
       0.1L,
       1000,
       600,
       {0.1L, 1, 10, 100, 1000},
       decadeMinors({0.1L, 1, 10, 100})},
      {"1..100 on 200 px: depth 1", true, 1, 100, 200, {1, 10, 100}, decadeMinors({1, 10})},
      {"vertical axes get no subdivision", true, 0.1L, 1000, -600, {0.1L, 1, 10, 100, 1000}, {}},
      {"0.5..3 on 100 px: depth 1", true, 0.5L, 3, 100, {1}, {0.5L, 0.6L, 0.7L, 0.8L, 0.9L, 2, 3}},
  };
  for (const auto& c : cases) {
    std::vector<Extended> majors, minors;
    // TickValues may return values just beyond the view, and the test drops them with a tolerance
    // relative to the view size.
    const Extended tolerance = 1e-12L * std::max(std::fabs(c.viewMin), std::fabs(c.viewMax));
    for (const TTickValue& t :
         TAxis::TickValues(c.logarithmic, c.viewMin, c.viewMax, c.length, 50, 70)) {
      if (t.Value < c.viewMin - tolerance || t.Value > c.viewMax + tolerance) continue;
      (t.Major ? majors : minors).push_back(t.Value);
    }
    // Minors are sorted before comparison, while majors are compared in the order returned.
    std::sort(minors.begin(), minors.end());
    ASSERT_EQ(majors.size(), c.majors.size()) << c.what;
    for (std::size_t i = 0; i < majors.size(); ++i)
      EXPECT_NEAR(majors[i], c.majors[i], 1e-15L * std::fabs(c.majors[i]) + 1e-15L) << c.what;
    ASSERT_EQ(minors.size(), c.minors.size()) << c.what;
    for (std::size_t i = 0; i < minors.size(); ++i)
      EXPECT_NEAR(minors[i], c.minors[i], 1e-15L * std::fabs(c.minors[i]) + 1e-15L) << c.what;
  }
}

TEST(ChartAxis, DeepLogarithmicSubdivisionStaysInsideTheView) {
  // One decade on 3000 pixels: 3000 / 20 = 150 is still above 70, so two levels.
  std::vector<Extended> minors;
  for (const TTickValue& t : TAxis::TickValues(true, 1, 10, 3000, 50, 70))
    if (!t.Major) minors.push_back(t.Value);
  // The first level gives 2 .. 9. The second splits each of the nine intervals 1-2 .. 9-10 into
  // tenths, for 9 * 9 = 81 more, such as 1.1 and 9.9.
  EXPECT_EQ(minors.size(), 8u + 81u);
  EXPECT_NE(std::find_if(minors.begin(), minors.end(),
                         [](Extended v) { return std::fabs(v - 1.1L) < 1e-15L; }),
            minors.end());
  EXPECT_NE(std::find_if(minors.begin(), minors.end(),
                         [](Extended v) { return std::fabs(v - 9.9L) < 1e-15L; }),
            minors.end());
  // A narrow view deep in a decade subdivides only the intervals it overlaps.
  std::size_t count = 0;
  for (const TTickValue& t : TAxis::TickValues(true, 2.5L, 2.6L, 600, 50, 70)) {
    if (t.Value >= 2.5L && t.Value <= 2.6L) ++count;
  }
  EXPECT_GT(count, 5u);
  // The total stays far below a full two-level subdivision of the decade.
  EXPECT_LT(TAxis::TickValues(true, 2.5L, 2.6L, 600, 50, 70).size(), 200u);
}

TEST(ChartAxis, DegenerateViewsEndWithoutTicksOrWithFewOfThem) {
  // The timer catches a tick loop that fails to end on degenerate input.
  const auto start = std::chrono::steady_clock::now();
  const struct {
    bool logarithmic;
    Extended viewMin, viewMax;
    std::int32_t length;
  } none[] = {
      {false, NaN, 1, 300},
      {false, 0, NaN, 300},
      {false, 5, 5, 300},
      {false, 5, 1, 300},
      {false, 0, 1, 0},
      {false, -std::numeric_limits<Extended>::infinity(), 1, 300},
      {false, 1e20L, 1e20L + 64, 300},  // multiples of the step beyond what 1e20 resolves
      {true, 0, 10, 300},
      {true, -5, 10, 300},
      {true, NaN, NaN, 300},
  };
  for (const auto& c : none)
    EXPECT_TRUE(TAxis::TickValues(c.logarithmic, c.viewMin, c.viewMax, c.length, 50, 70).empty());
  // Huge pixel counts or ranges are capped.
  EXPECT_LE(TAxis::TickValues(false, 0, 1, Int32Max, 50, 70).size(), TAxis::MaxTicks);
  EXPECT_LE(TAxis::TickValues(true, 1, 10, Int32Max, 50, 70).size(), TAxis::MaxTicks);
  EXPECT_LE(TAxis::TickValues(true, 1e-4000L, 1e4000L, 300, 50, 70).size(), TAxis::MaxTicks);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(ChartAxis, GeneralFormatUsesSixDigitsAndShortExponents) {
  const struct {
    Extended value;
    bool comma;
    const char* text;
  } cases[] = {
      {0, false, "0"},
      {-0.0L, false, "0"},
      {100, false, "100"},
      {-80, false, "-80"},
      {0.1L, false, "0.1"},
      {0.30000000000000004L, false, "0.3"},
      {1e-5L, false, "0.00001"},
      {1.5e-7L, false, "1.5E-7"},
      {123456, false, "123456"},
      {1234567, false, "1.23457E6"},
      {999999.7L, false, "1E6"},
      {1e20L, false, "1E20"},
      {9.999e-99L, false, "9.999E-99"},
      {-2.5L, true, "-2,5"},
      {NaN, false, "NAN"},
      {-std::numeric_limits<Extended>::infinity(), false, "-INF"},
  };
  // Six significant digits are used, and rounding can carry into the exponent, as with 999999.7
  // becoming 1E6. Exponents carry no plus sign or leading zeros, the comma flag changes the
  // decimal separator, and negative zero prints as 0.
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value, 6, c.comma), c.text);
}

TEST(ChartAxis, StoredFieldsRoundTripAndOldLayoutsRead) {
  TAxis axis(TAxisKind::Horizontal);
  axis.SetLimits(5000, -20);
  axis.SetView(300, 10);
  axis.IncludeMax = 4;
  axis.IncludeMin = -4;
  // Writing, reading into a fresh axis and writing again must give identical bytes, so every
  // stored field survives the trip.
  TMemoryStream stream;
  {
    TExtWriter writer(stream);
    axis.WriteData(writer);
    // The writer buffers, so it is flushed before the stream's bytes are taken.
    writer.FlushBuffer();
  }
  const std::vector<std::uint8_t> first = stream.Bytes();
  TAxis copy(TAxisKind::Horizontal);
  {
    TMemoryStream in(first);
    TExtReader reader(in);
    copy.ReadData(reader);
  }
  TMemoryStream again;
  {
    TExtWriter writer(again);
    copy.WriteData(writer);
    writer.FlushBuffer();
  }
  EXPECT_EQ(again.Bytes(), first);
  EXPECT_EQ(copy.IncludeMin, -4);

  // The stream is built in the given file version's layout: the logarithmic flag first, then the
  // floats in order.
  auto read = [](std::int32_t version, bool logarithmic, std::vector<Extended> values,
                 TAxis& target) {
    TMemoryStream s;
    {
      TExtWriter w(s);
      w.WriteBoolean(logarithmic);
      for (Extended v : values) w.WriteFloat(v);
      w.FlushBuffer();
    }
    s.Seek(0);
    TExtReader r(s);
    r.SetFileVersion(version);
    target.ReadData(r);
  };
  TAxis old(TAxisKind::Vertical);
  old.IncludeMax = 9;
  // In the version-7 layout the floats carry the limits and then the view ends, min before max.
  // IncludeMax is absent, so it is reset to 0 rather than keeping 9.
  read(7, true, {0.01L, 1e5L, 0.1L, 100}, old);
  EXPECT_TRUE(old.Logarithmic);
  EXPECT_EQ(old.IncludeMax, 0);
  EXPECT_EQ(old.ViewMax, 100);

  const std::vector<std::vector<Extended>> refused = {
      {NaN, 10, 0, 1, 0, 0},
      {-10, std::numeric_limits<Extended>::infinity(), 0, 1, 0, 0},
      {10, -10, 0, 1, 0, 0},
      {-10, 10, 0, NaN, 0, 0},
  };
  // A NaN or infinite limit, reversed limits and a NaN view end each raise EReadError. The target
  // keeps its defaults, limit minimum -1000 and view maximum 100, so a refused read changes
  // nothing.
  for (const auto& values : refused) {
    TAxis target(TAxisKind::Horizontal);
    EXPECT_THROW(read(10, false, values, target), EReadError);
    EXPECT_EQ(target.LimitMin, -1000);
    EXPECT_EQ(target.ViewMax, 100);
  }
}

}  // namespace
}  // namespace cvx
