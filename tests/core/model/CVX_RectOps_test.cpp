// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_RectOps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>

namespace cvx {
namespace {

// The all-zero rectangle is the only one a union skips. A degenerate point or line is not empty
// and widens the result.
TEST(RectOps, OnlyTheAllZeroRectangleIsEmptyInUnions) {
  const TRect point{500, 500, 500, 500};
  const TRect line{0, 100, 1000, 100};
  EXPECT_TRUE(IsEmptyRect(TRect{}));
  EXPECT_FALSE(IsEmptyRect(point));
  EXPECT_EQ(UnionRect(TRect{}, line), line);
  EXPECT_EQ(UnionRect(line, TRect{}), line);
  // A point of zero area still takes part.
  EXPECT_EQ(UnionRect(line, point), (TRect{0, 100, 1000, 500}));
  // RectInside counts shared edges as inside: a right edge of 20 against 20 passes, and 21 fails.
  EXPECT_TRUE(RectInside(TRect{10, 10, 20, 20}, TRect{0, 0, 20, 20}));
  EXPECT_FALSE(RectInside(TRect{10, 10, 21, 20}, TRect{0, 0, 20, 20}));
}

TEST(RectOps, CoordinatesFromFilesSaturateInsteadOfOverflowing) {
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  // Adding 10 to the largest int32 saturates at that maximum.
  EXPECT_EQ(OffsetRect(TRect{0, 0, big, big}, 10, 10).Right, big);
  EXPECT_EQ(RectDoubleCenter(TRect{big, big, big, big}).X, big);
  // The centre of big - 1 and big rounds down to big - 1, and the sum does not overflow.
  EXPECT_EQ(RectCenter(TRect{big - 1, 0, big, 0}).X, big - 1);
  // The axis comes first here. A horizontal flip gives axis X minus point X, and big - (-big)
  // exceeds the range, so it saturates at big.
  EXPECT_EQ(TurnPoint(TPoint{big, big}, TTurnKind::FlipHorizontal, TPoint{-big, 0}).X, big);
}

struct TMapCase {
  const char* Name;
  TRect Source, Target, Object, Expected;
};

// The mapping scales about the target's left and bottom edges, rounds halves to even, and
// gives an axis of zero source extent the target's extent.
TEST(RectOps, TransformMappingCases) {
  // For "halves to even" the scale is 0.5. On x, 1 and 3 map to 0.5 and 1.5, which round to 0 and
  // 2. On y, measured from the bottoms, 2 + (3 - 4) x 0.5 = 1.5 rounds to 2, and 4 maps to 2.
  const TMapCase cases[] = {
      {"identity",
       {0, 0, 1000, 500},
       {0, 0, 1000, 500},
       {100, 100, 200, 300},
       {100, 100, 200, 300}},
      {"double", {0, 0, 1000, 500}, {0, 0, 2000, 1000}, {100, 100, 200, 300}, {200, 200, 400, 600}},
      {"moved", {0, 0, 1000, 500}, {500, -500, 1500, 0}, {0, 0, 1000, 500}, {500, -500, 1500, 0}},
      {"halves to even", {0, 0, 4, 4}, {0, 0, 2, 2}, {1, 3, 3, 4}, {0, 2, 2, 2}},
      {"zero width source",
       {300, 0, 300, 400},
       {100, 0, 900, 400},
       {300, 0, 300, 400},
       {100, 0, 900, 400}},
      {"zero height source",
       {0, 50, 400, 50},
       {0, 100, 400, 700},
       {0, 50, 400, 50},
       {0, 100, 400, 700}},
      {"mirrored target", {0, 0, 100, 100}, {100, 0, 0, 100}, {0, 0, 10, 100}, {90, 0, 100, 100}},
  };
  for (const TMapCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto m = TTransformMapping::Make(c.Source, c.Target, 0x7F00000);
    // In the mirrored case the scale is -1 from the target's left of 100, so x 0 and 10 map to 100
    // and 90, and the result comes back ordered as 90 .. 100.
    EXPECT_EQ(m.MapRect(c.Object), c.Expected);
    // The mask passed to Make is kept as it is.
    EXPECT_EQ(m.Mask, 0x7F00000u);
  }
  // The y offset comes from the bottom edges.
  const auto m = TTransformMapping::Make(TRect{0, 0, 100, 100}, TRect{0, 0, 100, 300}, 0);
  // Bottom 100 maps onto bottom 300 with scale 3, which gives y' = 3y + 0.
  EXPECT_DOUBLE_EQ(m.ScaleY, 3.0);
  EXPECT_DOUBLE_EQ(m.OffsetY, 0.0);
  EXPECT_EQ(m.MapY(100), 300);
}

TEST(RectOps, TurnsAndFlipsAboutTheDoubledAxis) {
  // The axis is twice the centre. The point (600, 200) sits 100 right of (500, 200), so a
  // clockwise turn puts it 100 below. A horizontal flip gives 1000 - 600 = 400, and a vertical
  // flip gives 400 - 250 = 150.
  const TPoint axis{1000, 400};  // centre (500, 200)
  // A quarter turn clockwise on the screen (y downwards) takes right to down.
  EXPECT_EQ(TurnPoint(axis, TTurnKind::Clockwise, TPoint{600, 200}), (TPoint{500, 300}));
  EXPECT_EQ(TurnPoint(axis, TTurnKind::CounterClockwise, TPoint{600, 200}), (TPoint{500, 100}));
  EXPECT_EQ(TurnPoint(axis, TTurnKind::FlipHorizontal, TPoint{600, 250}), (TPoint{400, 250}));
  EXPECT_EQ(TurnPoint(axis, TTurnKind::FlipVertical, TPoint{600, 250}), (TPoint{600, 150}));
}

TEST(RectOps, FourQuarterTurnsGiveThePointBack) {
  const char* text = std::getenv("CORVIX_SEED");
  // strtoul with base 0 accepts decimal or hex text. Printing the seed lets a failing run be
  // repeated.
  const std::uint32_t seed =
      text ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 0)) : 20240611u;
  std::cout << "seed " << seed << " (set CORVIX_SEED to repeat another)\n";
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int32_t> coordinate(-100000, 100000);
  for (int i = 0; i < 200; ++i) {
    // Odd axis sums make the halves round; the turns must still close.
    const TPoint axis{coordinate(random), coordinate(random)};
    const TPoint start{coordinate(random), coordinate(random)};
    for (TTurnKind kind : {TTurnKind::Clockwise, TTurnKind::CounterClockwise}) {
      TPoint p = start;
      // Four turns in one direction must return the start, and a counter-clockwise turn must undo
      // a clockwise one.
      for (int k = 0; k < 4; ++k) p = TurnPoint(axis, kind, p);
      EXPECT_EQ(p, start) << "axis " << axis.X << "," << axis.Y;
    }
    const TPoint there = TurnPoint(axis, TTurnKind::Clockwise, start);
    EXPECT_EQ(TurnPoint(axis, TTurnKind::CounterClockwise, there), start);
  }
}

struct TSegmentCase {
  const char* Name;
  TPoint P, A, B;
  std::int32_t T;
  bool Near;
};

TEST(RectOps, SegmentDistanceRule) {
  // On the horizontal segment a point exactly t away, across or beyond either end, is near. On the
  // diagonal, (-6, -8) at distance 10 from the end is not near, while (-6, -6) at about 8.5 is.
  // The 7 and 14 cases are distances to the line x = y: |505 - 495| / sqrt 2 and |510 - 490| /
  // sqrt 2.
  const TSegmentCase cases[] = {
      {"on a horizontal segment", {500, 0}, {0, 0}, {1000, 0}, 10, true},
      {"within t across", {500, 10}, {0, 0}, {1000, 0}, 10, true},
      {"one unit more at the bottom", {500, 11}, {0, 0}, {1000, 0}, 10, false},
      {"above by t", {500, -10}, {0, 0}, {1000, 0}, 10, true},
      {"beyond the end by t", {1010, 0}, {0, 0}, {1000, 0}, 10, true},
      {"beyond the end by t+1", {1011, 0}, {0, 0}, {1000, 0}, 10, false},
      {"before the start by t", {-10, 0}, {0, 0}, {1000, 0}, 10, true},
      {"before the start by t+1", {-11, 0}, {0, 0}, {1000, 0}, 10, false},
      {"vertical", {5, 500}, {0, 0}, {0, 1000}, 10, true},
      {"diagonal through the point", {500, 500}, {0, 0}, {1000, 1000}, 10, true},
      {"diagonal, 7 away", {505, 495}, {0, 0}, {1000, 1000}, 10, true},
      {"diagonal, 14 away", {510, 490}, {0, 0}, {1000, 1000}, 10, false},
      {"near an end point only", {-6, -6}, {0, 0}, {1000, 1000}, 10, true},
      {"exactly t from an end is not near", {-6, -8}, {0, 0}, {1000, 1000}, 10, false},
      {"foot off the segment", {1100, 1100}, {0, 0}, {1000, 1000}, 10, false},
  };
  for (const TSegmentCase& c : cases) {
    EXPECT_EQ(PointNearSegment(c.P, c.A, c.B, c.T), c.Near) << c.Name;
  }
}

}  // namespace
}  // namespace cvx
