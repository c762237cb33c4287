// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Handles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CVX_DrawTest_support.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_GroupObj.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// The 32-bit extremes, used by rows that check coordinates saturate instead of wrapping.
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();

// The hit rectangle of a handle of the given size at a point of the fake window (one logical
// unit is one device unit there).
TRect HitRectAround(const TPoint& p, int size) {
  // Width and height are exactly size, starting size/2 before p, so an odd size puts the extra
  // unit right and below. For example, size 5 at (0,0) gives {-2,-2,3,3}.
  return TRect{p.X - size / 2, p.Y - size / 2, p.X - size / 2 + size, p.Y - size / 2 + size};
}

template <class T>
std::unique_ptr<T> New() {
  // Wraps NewObject so the test owns the object and frees it at scope end.
  return std::unique_ptr<T>(NewObject<T>());
}

class Handles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestClasses(); }

  // A box shown in the fake window with its handles (1 logical unit = 1 device unit).
  template <class T>
  std::unique_ptr<T> Shown(const TRect& bounds, std::uint32_t options = 0, bool set = false) {
    auto obj = New<T>();
    // With set, every bit of 0x7FFFFFFF is cleared first, and only the row's options plus
    // Selectable are then set, so default options cannot affect the handles.
    if (set) {
      obj->SetOption(0x7FFFFFFF, false);
      obj->SetOption(options | DrawOption::Selectable, true);
    }
    obj->SetBounds(bounds);
    // The window must be set before CreateHandles, because an object shown in no window gets no
    // handles.
    obj->SetWindow(&window);
    obj->CreateHandles();
    return obj;
  }

  std::unique_ptr<TPolygonObject> Polygon(const std::vector<TPoint>& corners, bool closed = false) {
    auto p = New<TPolygonObject>();
    p->SetCorners(corners);
    p->SetClosed(closed);
    p->SetWindow(&window);
    return p;
  }

  // A drag as the box tool runs it: hit test at the press, then moves with Last updated.
  static void DragThrough(TDrawObject& obj, TDragInfo& drag, const std::vector<TPoint>& moves) {
    for (const TPoint& p : moves) {
      obj.DragTo(p, drag);
      // Last is updated after each DragTo, so the next step sees the previous pointer position.
      // Moves that follow the pointer's steps, such as segment moves, depend on this.
      drag.Last = TPointerRecord::At(p);
    }
  }

  static TDragInfo Press(TDrawObject& obj, const TPoint& p, std::uint32_t shift = 0) {
    TDragInfo drag;
    // Start and Last begin equal. HitTestHandles fills in the drag's Mode, HitCursor, HandlePoint,
    // GrabOffset and HitBounds.
    drag.Start = drag.Last = TPointerRecord::At(p);
    obj.HitTestHandles(drag.Start, shift, drag);
    return drag;
  }

  TFakeWindow window;
};

// ---------------------------------------------------------------------------------------------
// Box handles

TEST_F(Handles, BoxHandlesStandAroundTheDeviceRectangle) {
  auto pic = Shown<TPictureObject>(TRect{1000, 2000, 3000, 2400});
  // Handles 1 to 4 sit at the corners clockwise from top left, and 5 to 8 at the midpoints of the
  // top, right, bottom and left edges. Centres lie 5 units outside at the top and left and 6 at
  // the right and bottom, so corner (3000,2400) gets centre (3006,2406) with a hit rect of ±5
  // around it.
  const std::vector<TPoint> centres = {{995, 1995},  {3006, 1995}, {3006, 2406}, {995, 2406},
                                       {2000, 1995}, {3006, 2200}, {2000, 2406}, {995, 2200}};
  const std::vector<TPoint> points = {{1000, 2000}, {3000, 2000}, {3000, 2400}, {1000, 2400},
                                      {2000, 2000}, {3000, 2200}, {2000, 2400}, {1000, 2200}};
  ASSERT_EQ(pic->Handles().size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    const TPoint c = centres[i];
    EXPECT_EQ(pic->Handles()[i].HitRect, (TRect{c.X - 5, c.Y - 5, c.X + 5, c.Y + 5})) << i + 1;
    EXPECT_EQ(pic->Handles()[i].Point, points[i]) << i + 1;
  }

  // A rectangle with an even pen surrounds its outline one unit tighter at the right.
  auto rect = New<TRectObject>();
  rect->SetPenWidth(40);
  rect->SetBounds(TRect{1000, 2000, 3000, 2400});
  rect->SetWindow(&window);
  rect->CreateHandles();
  // With pen 40, handle 3's hit rect {3000,2400,3010,2410} is centred at (3005,2405), one unit
  // nearer than the picture's 3006.
  EXPECT_EQ(rect->Handles()[2].HitRect, (TRect{3000, 2400, 3010, 2410}));
  EXPECT_EQ(rect->Handles()[0].HitRect, (TRect{990, 1990, 1000, 2000}));

  auto shownNowhere = New<TPictureObject>();
  // Without SetWindow, CreateHandles leaves the object with no handles.
  shownNowhere->CreateHandles();
  EXPECT_FALSE(shownNowhere->HasHandles());
}

TEST_F(Handles, OptionsChooseActiveHandlesKindsAndCursors) {
  constexpr std::uint32_t Move = DrawOption::MoveHorz | DrawOption::MoveVert;
  struct Row {
    std::uint32_t Options;
    std::string Active;  // handles 1..8
    std::vector<int> Kinds;
    std::vector<int> Cursors;
    int Style;
  };
  // Active holds one flag per handle, 1 to 8. SizeHorz alone turns off handles 5 and 7 (top and
  // bottom midpoints), and SizeVert alone turns off 6 and 8. Move together with EditPoints gives
  // every handle kind 1000, the move drag mode.
  const Row rows[] = {
      {DrawOption::SizeHorz | DrawOption::SizeVert | Move,
       "11111111",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {-8, -6, -8, -6, -7, -9, -7, -9},
       0},
      {DrawOption::SizeHorz,
       "11110101",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {-9, -9, -9, -9, -9, -9, -9, -9},
       0},
      {DrawOption::SizeVert | DrawOption::Fixed,
       "11111010",
       {1, 2, 3, 4, 5, 6, 7, 8},
       {-7, -7, -7, -7, -7, -7, -7, -7},
       2},
      {Move | DrawOption::EditPoints, "11111111", std::vector<int>(8, 1000),
       std::vector<int>(8, -12), 1},
      {DrawOption::MoveHorz, "11111111", std::vector<int>(8, 0), std::vector<int>(8, 0), 0},
  };
  for (const Row& row : rows) {
    auto pic = Shown<TPictureObject>(TRect{0, 0, 1000, 400}, row.Options, true);
    for (std::size_t i = 0; i < 8; ++i) {
      const THandle& h = pic->Handles()[i];
      SCOPED_TRACE(testing::Message() << std::hex << row.Options << " handle " << i + 1);
      EXPECT_EQ(h.Active, row.Active[i] == '1');
      EXPECT_EQ(h.Kind, row.Kinds[i]);
      EXPECT_EQ(h.Cursor, row.Cursors[i]);
      EXPECT_EQ(h.Style, row.Style);
    }
  }
}

TEST_F(Handles, HitTestTriesHandlesFromTheLastThenTheMoveArea) {
  auto pic = Shown<TPictureObject>(TRect{0, 0, 4, 4});
  struct Row {
    TPoint At;
    std::uint32_t Shift;
    int Mode;
    int Cursor;
  };
  // Along the top edge handles 1 (x -10..0), 5 (-3..7) and 2 (5..15) overlap.
  const Row rows[] = {{{-8, -6}, 0, 1, -8},   {{6, -6}, 0, 5, -7},     {{12, -6}, 0, 2, -6},
                      {{2, 2}, 0, 1000, -12}, {{2, 50}, 4, 1000, -12}, {{500, 500}, 0, 0, 0}};
  // In the 4×4 box, (6,-6) lies in both handle 5 and handle 2 and gives mode 5, so later handles
  // win. Points inside the bounds give move mode 1000, as does shift value 4 at (2,50), below the
  // box. A point far from everything gives mode 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.At.X << "," << row.At.Y);
    TDragInfo drag = Press(*pic, row.At, row.Shift);
    EXPECT_EQ(drag.Mode, row.Mode);
    EXPECT_EQ(drag.HitCursor, row.Cursor);
    // HitCursor, queried without a drag, must agree with the cursor the press reported.
    EXPECT_EQ(pic->HitCursor(TPointerRecord::At(row.At), row.Shift), row.Cursor);
    EXPECT_EQ(drag.HitBounds, (TRect{0, 0, 4, 4}));
  }
  const TDragInfo grab = Press(*pic, TPoint{-8, -6});
  EXPECT_EQ(grab.HandlePoint, (TPoint{0, 0}));
  // GrabOffset is the press point minus HandlePoint: (-8,-6) - (0,0).
  EXPECT_EQ(grab.GrabOffset, (TPoint{-8, -6}));

  pic->SetFixed(true);
  // A fixed object's handles do not hit.
  EXPECT_EQ(Press(*pic, TPoint{-8, -6}).Mode, 0);
  pic->SetFixed(false);
  pic->FreeHandles();
  // After FreeHandles even a press inside the box gives no mode.
  EXPECT_EQ(Press(*pic, TPoint{2, 2}).Mode, 0);
}

// ---------------------------------------------------------------------------------------------
// The drag rules

TEST_F(Handles, DragRulesGiveTheExpectedRectangle) {
  constexpr std::uint32_t Size = DrawOption::SizeHorz | DrawOption::SizeVert;
  constexpr std::uint32_t Move = DrawOption::MoveHorz | DrawOption::MoveVert;
  struct Row {
    const char* Name;
    std::uint32_t Options;
    int Mode;
    TPoint Handle;  // HandlePoint
    TPoint Grab;
    std::uint32_t Shift;
    TPoint Start;
    TPoint To;
    TRect Expected;
  };
  // Corner and edge handles move only their own sides, to the pointer minus the grab offset:
  // (1510,590) - (10,-10) = (1500,600). With Shift on a corner, the side becomes the larger of
  // width and height and the opposite corner stays: handle 2 at (300,0) gives width 300 and height
  // 400, so the box becomes 400 square from left 0. Handle 1 at (1200,0) crosses the right side,
  // so the 400 square extends right from 1000.
  const Row rows[] = {
      {"1 top left", Size, 1, {0, 0}, {}, 0, {}, {100, 50}, {100, 50, 1000, 400}},
      {"2 top right", Size, 2, {1000, 0}, {}, 0, {}, {1200, -50}, {0, -50, 1200, 400}},
      {"3 bottom right", Size, 3, {1000, 400}, {}, 0, {}, {1500, 600}, {0, 0, 1500, 600}},
      {"4 bottom left", Size, 4, {0, 400}, {}, 0, {}, {100, 900}, {100, 0, 1000, 900}},
      {"5 top", Size, 5, {500, 0}, {}, 0, {}, {700, 100}, {0, 100, 1000, 400}},
      {"6 right", Size, 6, {1000, 200}, {}, 0, {}, {1200, 999}, {0, 0, 1200, 400}},
      {"7 bottom", Size, 7, {500, 400}, {}, 0, {}, {5, 800}, {0, 0, 1000, 800}},
      {"8 left", Size, 8, {0, 200}, {}, 0, {}, {-200, 7}, {-200, 0, 1000, 400}},
      {"grab offset kept", Size, 3, {1000, 400}, {10, -10}, 0, {}, {1510, 590}, {0, 0, 1500, 600}},
      {"crossing normalises", Size, 1, {0, 0}, {}, 0, {}, {1300, 600}, {1000, 400, 1300, 600}},
      {"width only",
       DrawOption::SizeHorz,
       3,
       {1000, 400},
       {},
       0,
       {},
       {1500, 600},
       {0, 0, 1500, 400}},
      {"height only",
       DrawOption::SizeVert,
       3,
       {1000, 400},
       {},
       0,
       {},
       {1500, 600},
       {0, 0, 1000, 600}},
      {"creating ignores size options",
       0,
       1001,
       {1000, 400},
       {},
       0,
       {},
       {300, 700},
       {0, 0, 300, 700}},
      {"shift 1 square keeps bottom", Size, 1, {0, 0}, {}, 1, {}, {0, 0}, {0, -600, 1000, 400}},
      {"shift 3 square keeps top",
       Size,
       3,
       {1000, 400},
       {},
       1,
       {},
       {1000, 400},
       {0, 0, 1000, 1000}},
      {"shift 2 keeps left", Size, 2, {1000, 0}, {}, 1, {}, {300, 0}, {0, 0, 400, 400}},
      {"shift 4 keeps right", Size, 4, {0, 400}, {}, 1, {}, {700, 400}, {600, 0, 1000, 400}},
      {"shift keeps the sign of the side",
       Size,
       1,
       {0, 0},
       {},
       1,
       {},
       {1200, 0},
       {1000, 0, 1400, 400}},
      {"shift ignored on edges", Size, 5, {500, 0}, {}, 1, {}, {0, 100}, {0, 100, 1000, 400}},
      {"move", Move, 1000, {}, {}, 0, {500, 200}, {600, 150}, {100, -50, 1100, 350}},
      {"move horizontally only",
       DrawOption::MoveHorz,
       1000,
       {},
       {},
       0,
       {500, 200},
       {600, 150},
       {100, 0, 1100, 400}},
      {"delayed move",
       Move | DrawOption::DelayedDrag,
       1000,
       {},
       {},
       0,
       {500, 200},
       {600, 150},
       {100, -50, 1100, 350}},
      {"saturates at the top",
       Size,
       3,
       {1000, 400},
       {-1000, -1000},
       0,
       {},
       {Max32, Max32},
       {0, 0, Max32, Max32}},
      {"square saturates", Size, 1, {0, 0}, {}, 1, {}, {Min32, 0}, {Min32, Min32, 1000, 400}},
  };
  // Each row starts from bounds {0,0,1000,400} and runs one DragTo from drag state set directly
  // instead of by a press, so mode, handle point and grab offset can be chosen freely.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    auto pic = Shown<TPictureObject>(TRect{0, 0, 1000, 400}, row.Options, true);
    TDragInfo drag;
    drag.Mode = row.Mode;
    drag.Shift = row.Shift;
    drag.HandlePoint = row.Handle;
    drag.GrabOffset = row.Grab;
    drag.HitBounds = pic->GetBounds();
    drag.Start = drag.Last = TPointerRecord::At(row.Start);
    // Changes are cleared first, so the Geometry flag checked below comes from this drag alone.
    pic->ClearChanges();
    // Moves add the pointer minus Start: (600,150) - (500,200) = (100,-50), and MoveHorz alone
    // drops the -50. The saturation rows overflow 32 bits and clamp at Max32 or Min32.
    pic->DragTo(row.To, drag);
    EXPECT_EQ(pic->GetBounds(), row.Expected);
    EXPECT_TRUE(pic->ChangeFlags() & ChangeFlag::Geometry);
  }
}

TEST_F(Handles, ResizingAGroupScalesItsMembersAtTheEnd) {
  auto group = New<TGroupObject>();
  auto* a = NewObject<TRectObject>();
  auto* b = NewObject<TRectObject>();
  a->SetBounds(TRect{0, 0, 1000, 1000});
  b->SetBounds(TRect{1000, 1000, 2000, 2000});
  group->AddMember(a);
  group->AddMember(b);
  group->UpdateContents();
  group->SetWindow(&window);
  group->CreateHandles();

  // Handle 3's centre is 6 outside corner (2000,2000), so a press at (2006,2006) hits it with grab
  // offset (6,6).
  TDragInfo drag = Press(*group, TPoint{2006, 2006});
  ASSERT_EQ(drag.Mode, 3);
  EXPECT_EQ(drag.GrabOffset, (TPoint{6, 6}));
  DragThrough(*group, drag, {{3006, 2506}, {4006, 3006}});
  EXPECT_EQ(group->GetBounds(), (TRect{0, 0, 4000, 3000}));
  EXPECT_EQ(a->GetBounds(), (TRect{0, 0, 1000, 1000})) << "only the outline follows";
  group->FinishDrag(drag);
  // FinishDrag scales the members with the outline: 4000/2000 horizontally and 3000/2000
  // vertically. So a's 1000×1000 becomes 2000×1500, and b's corner (1000,1000) moves to
  // (2000,1500).
  EXPECT_EQ(a->GetBounds(), (TRect{0, 0, 2000, 1500}));
  EXPECT_EQ(b->GetBounds(), (TRect{2000, 1500, 4000, 3000}));
  EXPECT_EQ(group->GetBounds(), (TRect{0, 0, 4000, 3000}));

  // Groups drag delayed: the members follow the outline when the move ends.
  drag = Press(*group, TPoint{1500, 1500});
  ASSERT_EQ(drag.Mode, 1000);
  DragThrough(*group, drag, {{1800, 1300}});
  EXPECT_EQ(a->GetBounds(), (TRect{0, 0, 2000, 1500}));
  group->FinishDrag(drag);
  // The move adds (1800,1300) - (1500,1500) = (300,-200) to each member and to the group bounds.
  EXPECT_EQ(a->GetBounds(), (TRect{300, -200, 2300, 1300}));
  EXPECT_EQ(group->GetBounds(), (TRect{300, -200, 4300, 2800}));
}

// ---------------------------------------------------------------------------------------------
// Polygon geometry rules

TEST(HandleRules, OrthogonalConstraintAndPerpendicularFoot) {
  const struct {
    TPoint P, Expected;
  } align[] = {{{300, 100}, {300, 0}},     {{300, 200}, {300, 300}},
               {{100, 300}, {0, 300}},     {{300, -200}, {300, -300}},
               {{-300, 250}, {-300, 300}}, {{Max32, Min32}, {Max32, -Max32}}};
  // From the first point, the result is horizontal, vertical or 45°. A diagonal keeps X and gives
  // Y the same size with Y's sign: (300,200) becomes (300,300) and (-300,250) becomes (-300,300).
  // For (Max32,Min32), Y becomes -Max32.
  for (const auto& row : align) EXPECT_EQ(AlignOrthogonal(TPoint{0, 0}, row.P), row.Expected);
  // The diagonal beyond the 32-bit range saturates.
  EXPECT_EQ(AlignOrthogonal(TPoint{Min32, Min32}, TPoint{Max32, 0}), (TPoint{Max32, Max32}));

  EXPECT_EQ(PerpendicularFoot({300, 77}, {0, 0}, {1000, 0}), (TPoint{300, 0}));
  // The foot of (0,1000) on the diagonal through the origin is (500,500).
  EXPECT_EQ(PerpendicularFoot({0, 1000}, {0, 0}, {1000, 1000}), (TPoint{500, 500}));
  // A line through a single point has that point as every foot.
  EXPECT_EQ(PerpendicularFoot({9, 9}, {5, 5}, {5, 5}), (TPoint{5, 5}));
  // Products of full-range differences need more than 64 bits.
  const TPoint far = PerpendicularFoot({Max32, Max32 - 2}, {Min32, Min32}, {Max32, Max32});
  EXPECT_NEAR(far.X, Max32 - 1, 1);
  EXPECT_NEAR(far.Y, Max32 - 1, 1);
  // Here the foot lies exactly at the line's start, Min32.
  EXPECT_EQ(PerpendicularFoot({Min32, Max32}, {Min32, 0}, {Max32, 0}), (TPoint{Min32, 0}));
}

TEST(HandleRules, OptimizeRemovesCornersOnTheLine) {
  const struct {
    const char* Name;
    std::vector<TPoint> In;
    bool Closed;
    std::vector<TPoint> Out;
  } rows[] = {
      {"slanted within 10", {{0, 0}, {500, 503}, {1000, 1000}}, false, {{0, 0}, {1000, 1000}}},
      {"horizontal exact", {{0, 0}, {500, 0}, {1000, 0}}, false, {{0, 0}, {1000, 0}}},
      {"horizontal needs exactness",
       {{0, 0}, {500, 3}, {1000, 0}},
       false,
       {{0, 0}, {500, 3}, {1000, 0}}},
      {"vertical chain",
       {{0, 0}, {0, 100}, {0, 200}, {0, 300}, {50, 300}},
       false,
       {{0, 0}, {0, 300}, {50, 300}}},
      {"slanted beyond 10",
       {{0, 0}, {500, 520}, {1000, 1000}},
       false,
       {{0, 0}, {500, 520}, {1000, 1000}}},
      {"back and forth keeps the turn",
       {{0, 0}, {100, 100}, {0, 0}},
       false,
       {{0, 0}, {100, 100}, {0, 0}}},
      {"coinciding", {{7, 7}, {7, 7}, {7, 7}}, false, {{7, 7}, {7, 7}}},
      {"two corners", {{0, 0}, {1, 1}}, false, {{0, 0}, {1, 1}}},
      {"closed: corner 0 on the closing line",
       {{500, 0}, {1000, 0}, {1000, 600}, {0, 600}, {0, 0}},
       true,
       {{1000, 0}, {1000, 600}, {0, 600}, {0, 0}}},
      {"closed: last corner against corner 0",
       {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}, {0, 300}},
       true,
       {{0, 0}, {1000, 0}, {1000, 600}, {0, 600}}},
      {"full range diagonal",
       {{Min32, Min32}, {0, 0}, {Max32, Max32}},
       false,
       {{Min32, Min32}, {Max32, Max32}}},
      {"full range off the diagonal",
       {{Min32, Min32}, {0, 100}, {Max32, Max32}},
       false,
       {{Min32, Min32}, {0, 100}, {Max32, Max32}}},
  };
  // A corner goes when it lies on the line through its neighbours: within 10 for slanted lines, as
  // (500,503) is, but only when exact for horizontal and vertical lines. Turning back keeps the
  // corner. In closed shapes, corner 0 and the last corner are tested against the closing segment.
  for (const auto& row : rows) EXPECT_EQ(OptimizeCorners(row.In, row.Closed), row.Out) << row.Name;
}

// ---------------------------------------------------------------------------------------------
// Polygon corners

TEST_F(Handles, CornerIndexesWrapAndEmptyPolygonsAreHarmless) {
  // An empty polygon gives (0,0) for any corner, and every edit reports failure without adding
  // corners.
  auto empty = Polygon({});
  EXPECT_EQ(empty->Corner(0), (TPoint{0, 0}));
  EXPECT_EQ(empty->Corner(-1), (TPoint{0, 0}));
  EXPECT_EQ(empty->InsertCorner(-1, TPoint{5, 5}), -1);
  EXPECT_FALSE(empty->DeleteCorner(-1));
  EXPECT_FALSE(empty->StepSegment(-1));
  TDragInfo drag;
  drag.Mode = -1;
  empty->MoveSegment(10, 10, drag);
  drag.Mode = 1;
  empty->MoveCorner(10, 10, drag);
  EXPECT_EQ(empty->CornerCount(), 0);
  empty->SetOption(DrawOption::Optimize | DrawOption::EditPoints, true);
  empty->CreateHandles();
  EXPECT_EQ(Press(*empty, TPoint{0, 0}).Mode, 0);

  auto p = Polygon({{0, 0}, {1000, 0}, {1000, 600}});
  // Indexes wrap modulo the count: -1 and -4 both give the last corner (-4 ≡ -1 mod 3), and 3
  // gives corner 0.
  EXPECT_EQ(p->Corner(-1), (TPoint{1000, 600}));
  EXPECT_EQ(p->Corner(-4), (TPoint{1000, 600}));
  EXPECT_EQ(p->Corner(3), (TPoint{0, 0}));

  const struct {
    const char* Name;
    bool Closed;
    int Op;  // 0 insert, 1 delete, 2 step
    int Index;
    TPoint At;
    bool Done;
    std::vector<TPoint> Expected;
  } rows[] = {
      {"insert on segment 0",
       false,
       0,
       0,
       {300, 77},
       true,
       {{0, 0}, {300, 0}, {1000, 0}, {1000, 600}}},
      {"insert after the last corner of a closed shape",
       true,
       0,
       -1,
       {500, 500},
       true,
       {{0, 0}, {1000, 0}, {1000, 600}, {588, 353}}},
      {"delete the last corner", false, 1, -1, {}, true, {{0, 0}, {1000, 0}}},
      {"delete corner 1", false, 1, 1, {}, true, {{0, 0}, {1000, 600}}},
      {"step an axis-parallel segment", false, 2, 0, {}, false, {{0, 0}, {1000, 0}, {1000, 600}}},
      {"open shape has no closing segment",
       false,
       2,
       -1,
       {},
       false,
       {{0, 0}, {1000, 0}, {1000, 600}}},
      {"step the closing segment",
       true,
       2,
       -1,
       {},
       true,
       {{0, 0}, {1000, 0}, {1000, 600}, {500, 600}, {500, 0}}},
  };
  // Inserting on segment 0 puts the foot of (300,77), which is (300,0). In the closed shape, index
  // -1 is the closing segment from (1000,600) to (0,0). The foot of (500,500) lies at t =
  // 560000/1360000 ≈ 0.412 along it, about (588,353). Stepping the closing segment adds two
  // corners at x 500, halfway along.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto q = Polygon({{0, 0}, {1000, 0}, {1000, 600}}, row.Closed);
    bool done = false;
    // InsertCorner returns the new corner's index, or -1 when nothing is inserted.
    if (row.Op == 0) done = q->InsertCorner(row.Index, row.At) >= 0;
    if (row.Op == 1) done = q->DeleteCorner(row.Index);
    if (row.Op == 2) done = q->StepSegment(row.Index);
    EXPECT_EQ(done, row.Done);
    EXPECT_EQ(q->CornerPoints(), row.Expected);
  }
}

TEST_F(Handles, SteppingSnapsTheNewCornersToTheGrid) {
  window.Ruler().SetGridSize(100);
  auto p = Polygon({{0, 0}, {1000, 600}});
  EXPECT_TRUE(p->StepSegment(0));
  // Stepping the diagonal adds two corners at the middle x. With grid 100, 500 is already on the
  // grid and stays.
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {500, 0}, {500, 600}, {1000, 600}}));
  EXPECT_EQ(p->GetBounds(), (TRect{0, 0, 1000, 600}));

  window.Ruler().SetGridSize(300);
  auto q = Polygon({{0, 0}, {1000, 600}});
  EXPECT_TRUE(q->StepSegment(0));
  // With grid 300, 500 snaps to 600, which is 100 away, rather than 300, which is 200 away.
  EXPECT_EQ(q->CornerPoints(), (std::vector<TPoint>{{0, 0}, {600, 0}, {600, 600}, {1000, 600}}));
}

TEST_F(Handles, SnapToGridAlignsBoxesAndEveryCorner) {
  window.Ruler().SetGridSize(100);
  auto pic = Shown<TPictureObject>(TRect{130, 160, 1130, 560});
  TRect area{};
  // The box moves so that its top-left snaps from (130,160) to (100,200), keeping its size. The
  // area grows to the union of the old and new bounds.
  pic->SnapToGrid(area);
  EXPECT_EQ(pic->GetBounds(), (TRect{100, 200, 1100, 600}));
  EXPECT_EQ(area, (TRect{100, 160, 1130, 600}));

  auto p = Polygon({{0, 0}, {480, 30}, {1020, -20}, {990, 610}});
  p->SetOption(DrawOption::Optimize, true);
  area = TRect{};
  p->SnapToGrid(area);
  // The corners snap: (480,30) to (500,0), (1020,-20) to (1000,0) and (990,610) to (1000,600).
  // Optimize then removes (500,0), which lies on the line from (0,0) to (1000,0). The area joins
  // the old bounds {0,-20,1020,610} and the new ones.
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}, {1000, 600}}));
  EXPECT_EQ(p->GetBounds(), (TRect{0, 0, 1000, 600}));
  EXPECT_EQ(area, (TRect{0, -20, 1020, 610}));

  const TRect snappedArea = area;
  p->SnapToGrid(area);
  EXPECT_EQ(area, snappedArea) << "nothing moves a second time";

  auto group = New<TGroupObject>();
  auto* member = NewObject<TRectObject>();
  member->SetBounds(TRect{130, 160, 1130, 560});
  group->AddMember(member);
  group->UpdateContents();
  group->SetWindow(&window);
  area = TRect{};
  group->SnapToGrid(area);
  // Group bounds snap like a box.
  EXPECT_EQ(group->GetBounds(), (TRect{100, 200, 1100, 600}));
}

TEST_F(Handles, CornersNumberedLikeTheDragModesAreNotOffered) {
  std::vector<TPoint> corners;
  for (int i = 0; i < 1005; ++i) corners.push_back({i * 100, (i % 2) * 100});
  auto p = Polygon(corners);
  p->SetOption(DrawOption::EditPoints, true);
  p->CreateHandles();
  ASSERT_EQ(p->Handles().size(), 1005u);
  for (std::size_t i = 997; i < 1004; ++i) {
    // Corners 1000 to 1002 are inactive because those numbers also serve as drag modes (1000
    // moves, and 1001 is the creating mode in the drag rules).
    const bool clash = i + 1 >= 1000 && i + 1 <= 1002;
    EXPECT_EQ(p->Handles()[i].Active, !clash) << "corner " << i + 1;
  }
}

TEST_F(Handles, EditPointsHandlesSegmentsAndTheMenu) {
  auto p = Polygon({{0, 0}, {1000, 0}, {1000, 600}});
  p->CreateHandles();
  // Without EditPoints, a polygon shows the eight box handles.
  EXPECT_EQ(p->Handles().size(), 8u);

  std::vector<TMenuEntry> menu;
  p->BuildPopupMenu(menu);
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[2].Id, "ids_drwobj_editpoints");
  EXPECT_FALSE(menu[2].Checked);
  EXPECT_EQ(menu[3].Id, "ids_drwobj_optimize");
  EXPECT_EQ(menu[4].Id, "ids_drwobj_closeshape");
  // The menu action turns EditPoints on, giving one handle per corner, each with a size-10 hit
  // rect around its corner.
  menu[2].Action();
  ASSERT_EQ(p->Handles().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const THandle& h = p->Handles()[static_cast<std::size_t>(i)];
    EXPECT_EQ(h.Kind, i + 1);
    EXPECT_EQ(h.Cursor, 109);
    EXPECT_EQ(h.Style, 1);
    EXPECT_TRUE(h.Active);
    EXPECT_EQ(h.HitRect, HitRectAround(p->Corner(i), 10));
  }

  const struct {
    TPoint At;
    std::uint32_t Shift;
    int Mode;
    int Cursor;
  } rows[] = {{{1000, 0}, 0, 2, 109},  {{1000, 0}, 1, 2, 120},    {{500, 20}, 0, -1, 116},
              {{500, 20}, 1, -1, 117}, {{500, 20}, 4, 1000, -12}, {{1020, 300}, 0, -2, 116},
              {{500, 300}, 0, 0, 0}};
  // Corner handles give the corner number as mode. Hits on a segment give -(segment index + 1):
  // (500,20) near segment 0 gives -1, and (1020,300) near segment 1 gives -2. Shift value 4 gives
  // the move mode. The cursors differ with Shift.
  for (const auto& row : rows) {
    TDragInfo drag = Press(*p, row.At, row.Shift);
    EXPECT_EQ(drag.Mode, row.Mode) << row.At.X << "," << row.At.Y << " shift " << row.Shift;
    EXPECT_EQ(drag.HitCursor, row.Cursor) << row.At.X << "," << row.At.Y;
  }

  p->SetClosed(true);
  // The closing segment from (1000,600) to (0,0) passes through (500,300), which gives mode -3.
  EXPECT_EQ(Press(*p, TPoint{500, 300}).Mode, -3) << "the closing segment";

  // Wires keep their end corners (no delete cursor) and have no "Close shape".
  auto wire = New<TDrawTestWire>();
  wire->SetCorners({{0, 0}, {1000, 0}, {1000, 600}});
  wire->SetWindow(&window);
  wire->SetOption(DrawOption::EditPoints, true);
  wire->CreateHandles();
  EXPECT_EQ(Press(*wire, TPoint{0, 0}, 1).HitCursor, 109);
  EXPECT_EQ(Press(*wire, TPoint{1000, 0}, 1).HitCursor, 120);
  // The wire's end corner gets a hit rect of size 100, and its inner corner one of size 12.
  EXPECT_EQ(wire->Handles()[0].HitRect, HitRectAround(TPoint{0, 0}, 100));
  EXPECT_EQ(wire->Handles()[1].HitRect, HitRectAround(TPoint{1000, 0}, 12));
  // In a read-only window, the Edit points entry stays checked but is disabled.
  window.IsReadOnly = true;
  menu.clear();
  wire->BuildPopupMenu(menu);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_FALSE(menu[2].Enabled);
  EXPECT_TRUE(menu[2].Checked);
  window.IsReadOnly = false;

  menu.clear();
  p->BuildPopupMenu(menu);
  // Toggling Edit points off again returns to the eight box handles.
  menu[2].Action();
  EXPECT_EQ(p->Handles().size(), 8u);
}

TEST_F(Handles, SwitchingOptimizeOnRunsIt) {
  auto p = Polygon({{0, 0}, {500, 0}, {1000, 0}, {1000, 600}});
  std::vector<TMenuEntry> menu;
  p->BuildPopupMenu(menu);
  // With Optimize off, AfterMove keeps the corner (500,0) that lies on the line.
  p->AfterMove();
  EXPECT_EQ(p->CornerCount(), 4) << "the option is off";
  menu[3].Action();
  EXPECT_TRUE(p->HasOption(DrawOption::Optimize));
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}, {1000, 600}}));
  EXPECT_EQ(p->GetBounds(), (TRect{0, 0, 1000, 600}));
}

TEST_F(Handles, HandlesAreDrawnInXorAndDrawingTwiceErases) {
  auto pic = Shown<TPictureObject>(TRect{0, 0, 1000, 400}, DrawOption::SizeHorz, true);
  TRecordingCanvas canvas;
  // With SizeHorz, 6 of the 8 handles are active, and only those are drawn.
  pic->DrawHandles(canvas, window.Ruler());
  int rects = 0;
  for (const TCanvasCall& call : canvas.Calls()) {
    if (call.Op != TCanvasOp::Rectangle) continue;
    ++rects;
    EXPECT_EQ(call.State.PenMode, TPenMode::Xor);
  }
  EXPECT_EQ(rects, 6);
  EXPECT_EQ(canvas.State().PenMode, TPenMode::Copy) << "the canvas state is restored";
  const std::size_t once = canvas.Calls().size();
  pic->EraseHandles(canvas, window.Ruler());
  // EraseHandles issues the same calls again, so drawing twice in xor restores the pixels.
  EXPECT_EQ(canvas.Calls().size(), 2 * once);

  // A closed outline is the open run of corners plus the closing segment from the last one.
  auto p = Polygon({{0, 0}, {1000, 0}, {1000, 600}}, true);
  TRecordingCanvas outline;
  p->DrawDragOutline(outline, window.Ruler());
  std::vector<std::vector<TPoint>> lines;
  for (const TCanvasCall& call : outline.Calls()) {
    if (call.Op != TCanvasOp::Polyline) continue;
    EXPECT_EQ(call.State.PenMode, TPenMode::Xor);
    lines.push_back(call.Points);
  }
  EXPECT_EQ(lines, (std::vector<std::vector<TPoint>>{{{0, 0}, {1000, 0}, {1000, 600}},
                                                     {{1000, 600}, {0, 0}}}));
  TRecordingCanvas range;
  // The range from corner 0 to corner -1 is drawn as just the closing segment, from the last
  // corner back to corner 0.
  p->DrawCornerRange(range, window.Ruler(), 0, -1);
  ASSERT_EQ(range.Calls().size(), 1u);
  EXPECT_EQ(range.Calls()[0].Points, (std::vector<TPoint>{{1000, 600}, {0, 0}}));
}

// ---------------------------------------------------------------------------------------------
// A scripted editing session

TEST_F(Handles, ScriptedPolygonSession) {
  window.Ruler().SetOrthogonalLines(true);
  auto p = New<TPolygonObject>();
  p->SetWindow(&window);
  p->SetOption(DrawOption::Optimize, true);

  // Creating: press, drag, release; press again; a click on the last corner ends it.
  TDragInfo drag;
  drag.Mode = DragMode::Create;
  drag.Start = drag.Last = TPointerRecord::At({0, 0});
  p->BeginCreateDrag(drag);
  // With orthogonal lines on, the end at (1000,30) aligns to (1000,0).
  DragThrough(*p, drag, {{600, 40}, {1000, 30}});
  p->FinishDrag(drag);
  EXPECT_TRUE(drag.CornerAdded);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}}));

  drag.Start = drag.Last = TPointerRecord::At({1000, 0});
  p->BeginDrag(drag);
  // (1030,800) aligns vertically to (1000,800).
  DragThrough(*p, drag, {{1030, 800}});
  p->FinishDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}, {1000, 800}}));

  // A press 10 below the last corner ends creation with CreateDone and adds no corner.
  drag.Start = drag.Last = TPointerRecord::At({1000, 810});
  p->BeginDrag(drag);
  p->FinishDrag(drag);
  EXPECT_EQ(drag.Mode, DragMode::CreateDone);
  EXPECT_FALSE(drag.CornerAdded);
  p->FinishCreateDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}, {1000, 800}}));
  EXPECT_TRUE(p->IsBigEnough());
  EXPECT_EQ(p->GetBounds(), (TRect{0, 0, 1000, 800}));

  // Editing corners: move corner 2, insert one with Shift on segment 0 and drag it.
  p->SetOption(DrawOption::EditPoints, true);
  p->CreateHandles();
  drag = Press(*p, TPoint{1000, 0});
  ASSERT_EQ(drag.Mode, 2);
  DragThrough(*p, drag, {{1100, 0}, {1200, 0}});
  p->FinishDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1200, 0}, {1000, 800}}));

  drag = Press(*p, TPoint{600, 30}, ShiftKey::Shift);
  ASSERT_EQ(drag.HitCursor, HandleCursor::InsertCorner);
  // -Mode - 1 turns the segment hit back into segment index 0. InsertCorner returns the new
  // corner's index, 1, and +1 makes it that corner's drag mode, 2.
  drag.Mode = p->InsertCorner(-drag.Mode - 1, TPoint{600, 30}) + 1;
  EXPECT_EQ(drag.Mode, 2);
  DragThrough(*p, drag, {{600, -300}});
  p->FinishDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 0}, {600, -300}, {1200, 0}, {1000, 800}}));
  EXPECT_EQ(p->Handles().size(), 4u);

  // Moving segment 0 by the pointer's steps.
  drag = Press(*p, TPoint{300, -150});
  ASSERT_EQ(drag.Mode, -1);
  // The segment follows the pointer's steps, a total of (0,300) from (300,-150) to (300,150),
  // moving both ends: (0,0) to (0,300) and (600,-300) to (600,0).
  DragThrough(*p, drag, {{300, -100}, {300, 150}});
  p->FinishDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 300}, {600, 0}, {1200, 0}, {1000, 800}}));

  // A corner dragged onto the line through its neighbours goes when the drag ends.
  drag = Press(*p, TPoint{600, 0});
  ASSERT_EQ(drag.Mode, 2);
  // (600,150) lies on the line from (0,300) to (1200,0), which has y 150 at x 600, so Optimize
  // removes the corner when the drag ends.
  DragThrough(*p, drag, {{600, 150}});
  EXPECT_EQ(p->CornerCount(), 4);
  p->FinishDrag(drag);
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 300}, {1200, 0}, {1000, 800}}));
  EXPECT_EQ(p->Handles().size(), 3u);

  // Shift on a corner handle offers deletion.
  drag = Press(*p, TPoint{1000, 800}, ShiftKey::Shift);
  ASSERT_EQ(drag.HitCursor, HandleCursor::DeleteCorner);
  // Mode is the corner number, so Mode - 1 is index 2, the corner at (1000,800).
  EXPECT_TRUE(p->DeleteCorner(drag.Mode - 1));
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 300}, {1200, 0}}));

  // Without Edit points the box is dragged and the corners follow at the end.
  p->SetOption(DrawOption::EditPoints, false);
  ASSERT_EQ(p->Handles().size(), 8u);
  // The bounds are now {0,0,1200,300}, and a press at (1206,306) hits handle 3, centred 6 outside
  // that corner.
  drag = Press(*p, TPoint{1206, 306});
  ASSERT_EQ(drag.Mode, 3);
  DragThrough(*p, drag, {{2406, 606}});
  EXPECT_EQ(p->Corner(1), (TPoint{1200, 0})) << "corners wait for the end of the drag";
  p->FinishDrag(drag);
  // The corners scale with the doubled bounds: (0,300) goes to (0,600) and (1200,0) to (2400,0).
  EXPECT_EQ(p->CornerPoints(), (std::vector<TPoint>{{0, 600}, {2400, 0}}));
  EXPECT_EQ(p->GetBounds(), (TRect{0, 0, 2400, 600}));
}

TEST_F(Handles, ScriptedBoxSessionMatchesTheAcceptanceSquare) {
  auto pic = Shown<TPictureObject>(TRect{0, 0, 1000, 400});
  // A Shift drag that ends where it began takes the larger side, the 1000 width, as the square's
  // side and keeps the bottom at 400, so the top becomes -600. Area reports those final bounds.
  TDragInfo drag = Press(*pic, TPoint{-5, -5}, ShiftKey::Shift);
  ASSERT_EQ(drag.Mode, 1);
  DragThrough(*pic, drag, {{-5, -5}});
  pic->FinishDrag(drag);
  EXPECT_EQ(pic->GetBounds(), (TRect{0, -600, 1000, 400}));
  EXPECT_EQ(drag.Area, (TRect{0, -600, 1000, 400}));
}

}  // namespace
}  // namespace cvx
