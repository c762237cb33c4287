// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CVX_DrawTest_support.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// Fixture that gives each test an empty drawing tied to a fake window, with helpers that place
// ports and wires in drawing coordinates and run the net checks on the drawing's node list.
class WireTest : public ::testing::Test {
 public:
  // Runs once per suite, before any fixture builds a drawing through NewObject, so the test block
  // and port classes are known by then.
  static void SetUpTestSuite() { RegisterTestClasses(); }

  WireTest() { Reset(); }

  // Table-driven tests call this for each case. Replacing the unique_ptr destroys the previous
  // drawing and all its members, and clearing Invalidated leaves only the current case's
  // invalidations for the checks.
  void Reset() {
    m_drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
    // Ties the drawing to m_window, so the areas the drawing invalidates are collected in
    // m_window.Invalidated.
    m_drawing->SetWindow(&m_window);
    m_window.Invalidated.clear();
  }

  // Puts a test block 1000 left of and 400 above `at`, then a port at (1000, 400) in the block, so
  // the port lands on `at`. For example, at (2200, 0) gives a block at (1200, -400). Tests pass 1
  // for an output and -1 for an input.
  template <class T = TBlockNode>
  T* Port(std::int32_t direction, const TPoint& at) {
    TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{at.X - 1000, at.Y - 400});
    return AddTestPort<T>(*block, TPoint{1000, 400}, direction);
  }

  // Adds a bare wire with these corners. Tests that need the ends to snap to nodes under them call
  // AfterMove themselves.
  TWire* Wire(const std::vector<TPoint>& corners) { return AddTestWire(*m_drawing, corners); }

  // Both checks return an empty string when they find nothing wrong, so tests compare the result
  // with "".
  std::string Symmetric() const { return CheckSymmetric(m_drawing->GetNodeList()); }
  std::string Meshed() const { return CheckMeshed(m_drawing->GetNodeList()); }

  // Collects only the drawing's direct members that are wires, in member order. Wires inside a
  // group are not included.
  std::vector<TWire*> Wires() const {
    std::vector<TWire*> wires;
    for (TDrawObject* m : m_drawing->GetMemberList())
      if (auto* w = dynamic_cast<TWire*>(m)) wires.push_back(w);
    return wires;
  }

  // Declared before m_drawing, so the window is destroyed after the drawing that points at it.
  TFakeWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
};

// ---------------------------------------------------------------------------------------------
// Style and painting

TEST_F(WireTest, NewWiresAreAnalogAndDigitalWiresHaveTheirOwnStyle) {
  TWire* wire = Wire({{0, 0}, {1000, 0}});
  // A new wire can't be formatted, can be optimised and point-edited, and has no editable options.
  EXPECT_FALSE(wire->HasOption(DrawOption::Formattable));
  EXPECT_TRUE(wire->HasOption(DrawOption::Optimize | DrawOption::EditPoints));
  EXPECT_EQ(wire->GetEditableOptions(), 0u);
  EXPECT_EQ(wire->GetPenWidth(), 40);
  // The first end takes (-1), the last end feeds (1), and each end can reach the other.
  EXPECT_EQ(wire->End(0)->Direction(), -1);
  EXPECT_EQ(wire->End(1)->Direction(), 1);
  EXPECT_EQ(wire->End(0)->OtherEnd(), wire->End(1));
  // Digital wires are wider, coloured and have pen style 1. Any other signal type brings back the
  // analog width, colour and style.
  wire->SetSignalType(stDigital);
  EXPECT_EQ(wire->GetPenWidth(), 50);
  EXPECT_EQ(wire->GetPenColor(), 0x8000u);
  EXPECT_EQ(wire->ArrowColor(), 0x8000u);
  EXPECT_EQ(wire->GetPenStyle(), 1);
  wire->SetSignalType(stPhaseAmpl);
  EXPECT_EQ(wire->GetPenWidth(), 40);
  EXPECT_EQ(wire->GetPenColor(), 0u);
  EXPECT_EQ(wire->GetPenStyle(), 0);
  // Direction changes are mirrored.
  wire->End(1)->SetDirection(-1);
  EXPECT_EQ(wire->End(0)->Direction(), 1);
}

TEST_F(WireTest, PaintingNeverChangesTheStoredPen) {
  // Setup prepares one kind of wire. Color and Width are what the first painted polyline must use.
  // Width is in drawing units and is converted by the ruler at the check.
  struct TCase {
    const char* Name;
    std::function<void(TWire&, WireTest&)> Setup;
    TColor Color;
    int Width;
  };
  const std::vector<TCase> cases = {
      {"analog", [](TWire&, WireTest&) {}, 0, 40},
      {"marked", [](TWire& w, WireTest&) { w.SetMarked(true); }, ColorRed, 40},
      {"digital", [](TWire& w, WireTest&) { w.SetSignalType(stDigital); }, 0x8000, 50},
      {"digital and marked",
       [](TWire& w, WireTest&) {
         w.SetSignalType(stDigital);
         w.SetMarked(true);
       },
       ColorRed, 50},
      {"probe",
       [](TWire& w, WireTest& t) {
         // An input end that sits on a TXYNode port makes this a probe wire, which paints with its
         // own colour and width 1 even when marked.
         ConnectNodes(w.End(1), t.Port<TXYNode>(-1, TPoint{1000, 0}), LinkKind::Signal);
         w.SetMarked(true);
       },
       0xFF0000, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs a fresh drawing, because the probe case adds a block and port to it.
    Reset();
    TWire* wire = Wire({{0, 0}, {1000, 0}});
    c.Setup(*wire, *this);
    // Brings the derived style (marked, digital, probe) up to date before the stored pen is
    // recorded.
    wire->UpdateContents();
    // The stored pen as it is before painting, for comparison after painting.
    const TColor color = wire->GetPenColor(), arrow = wire->ArrowColor();
    const std::int32_t width = wire->GetPenWidth();
    const std::uint32_t style = wire->PenStyleBits();
    TRecordingCanvas canvas;
    wire->Paint(canvas, m_window.Ruler(), TRect{});
    // Two more paints after the first one. Any paint that wrote into the stored pen would then
    // show up in the checks below.
    for (int round = 0; round < 2; ++round) wire->Paint(canvas, m_window.Ruler(), TRect{});
    const auto& calls = canvas.Calls();
    // Finds the first polyline in the recording, so its pen comes from the first paint.
    auto line = std::find_if(calls.begin(), calls.end(),
                             [](const TCanvasCall& call) { return call.Op == TCanvasOp::Polyline; });
    ASSERT_NE(line, calls.end());
    EXPECT_EQ(line->State.Pen.Color, c.Color);
    EXPECT_EQ(line->State.Pen.Width, m_window.Ruler().PenWidthToDevice(c.Width));
    EXPECT_EQ(wire->GetPenColor(), color);
    EXPECT_EQ(wire->ArrowColor(), arrow);
    EXPECT_EQ(wire->GetPenWidth(), width);
    EXPECT_EQ(wire->PenStyleBits(), style);
  }
}

// ---------------------------------------------------------------------------------------------
// Arrowhead and sign mark

TEST_F(WireTest, ApproximateLength) {
  struct TCase {
    TPoint Q;
    std::int64_t Length;
  };
  const std::vector<TCase> cases = {
      {{0, 0}, 0}, {{400, 100}, 400}, {{-100, 400}, 400}, {{300, 100}, 316}, {{300, 300}, 424}};
  // The results are not plain Euclidean lengths: (400, 100) gives 400, while (300, 100) and (300,
  // 300) give 316 and 424, which are the true lengths 316.2 and 424.3 rounded down.
  for (const TCase& c : cases) EXPECT_EQ(ApproxLength(TPoint{0, 0}, c.Q), c.Length);
}

TEST_F(WireTest, ArrowheadAtTheFeedingEnd) {
  TWire* wire = Wire({{0, 0}, {1000, 0}});
  // For a two-corner wire, corner 1 is the feeding end, where the tip sits.
  ASSERT_EQ(wire->ArrowCorner(), 1);
  // f = min(max(200, 5 x 40), 1000 - 40) = 200; half base (200 / 1.5) / 2 = 66.7.
  const std::set<std::pair<int, int>> points = [&] {
    std::set<std::pair<int, int>> s;
    for (const TPoint& p : wire->ArrowPoints()) s.insert({p.X, p.Y});
    return s;
  }();
  // The base is f = 200 back from the tip, at x 800, with y ±66.7 rounded to ±67.
  EXPECT_EQ(points, (std::set<std::pair<int, int>>{{1000, 0}, {800, 67}, {800, -67}}));
  EXPECT_EQ(wire->ArrowPoints()[0], (TPoint{1000, 0})) << "the tip";

  struct TCase {
    const char* Name;
    std::function<void(TWire&, WireTest&)> Setup;
    bool Shown;
  };
  // The arrow is hidden only when the feeding end runs into exactly one other wire, or when the
  // wire has no direction. A branch, an extra block input or a probe wire upstream keeps it.
  const std::vector<TCase> cases = {
      {"unlinked", [](TWire&, WireTest&) {}, true},
      {"continues into one wire",
       [](TWire& w, WireTest& t) {
         ConnectNodes(w.End(1), t.Wire({{1000, 0}, {2000, 0}})->End(0), LinkKind::Signal);
       },
       false},
      {"branches into two wires",
       [](TWire& w, WireTest& t) {
         ConnectNodes(w.End(1), t.Wire({{1000, 0}, {2000, 0}})->End(0), LinkKind::Signal);
         ConnectNodes(w.End(1), t.Wire({{1000, 0}, {1000, 2000}})->End(0), LinkKind::Signal);
       },
       true},
      {"one wire and a block input",
       [](TWire& w, WireTest& t) {
         ConnectNodes(w.End(1), t.Wire({{1000, 0}, {2000, 0}})->End(0), LinkKind::Signal);
         ConnectNodes(w.End(1), t.Port(-1, TPoint{1000, 0}), LinkKind::Signal);
       },
       true},
      {"probe wire into one wire",
       [](TWire& w, WireTest& t) {
         ConnectNodes(w.End(0), t.Port<TXYNode>(-1, TPoint{0, 0}), LinkKind::Signal);
         ConnectNodes(w.End(1), t.Wire({{1000, 0}, {2000, 0}})->End(0), LinkKind::Signal);
       },
       true},
      {"undirected", [](TWire& w, WireTest&) { w.End(0)->SetDirection(0); }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    TWire* w = Wire({{0, 0}, {1000, 0}});
    c.Setup(*w, *this);
    // Links are made after the wire was built, so the arrow corner has to be worked out again
    // before it is read.
    w->UpdateContents();
    // A negative arrow corner means no arrowhead is drawn.
    EXPECT_EQ(w->ArrowCorner() >= 0, c.Shown);
  }
}

TEST_F(WireTest, SignMarkBesideTheInputEndOfASumPoint) {
  TWire* wire = Wire({{0, 0}, {2000, 0}});
  wire->SetSign(true);
  EXPECT_TRUE(wire->GetSign());
  // The sign flag alone yields no mark until the wire's end is linked to a sum point.
  EXPECT_TRUE(IsEmptyRect(wire->SignRect())) << "no sum point, no mark";
  TNode* sum = Port<TSumNode>(-1, TPoint{2200, 0});
  ConnectNodes(wire->End(1), sum, LinkKind::Signal);
  // Clears the sign and the recorded invalidations, so the check below sees only what the key
  // press invalidates.
  wire->SetSign(false);
  m_window.Invalidated.clear();
  wire->KeyPressed(TWire::KeySubtract);
  // P (2000, 0), u (-1, 0), v (0, 1), f 200: centre P + 320 u + 160 v = (1680, 160), +-80.
  EXPECT_EQ(wire->SignRect(), (TRect{1600, 80, 1760, 240}));
  // The mark rectangle 1600..1760 x 80..240, grown by half of the width 40 (20 per side), gives
  // 1580..1780 x 60..260.
  EXPECT_NE(std::find(m_window.Invalidated.begin(), m_window.Invalidated.end(),
                      TRect{1580, 60, 1780, 260}),
            m_window.Invalidated.end())
      << "the new mark area grown by half the wire width";
  // The wire's sign shows up as Negate on the end that sits on the sum point.
  EXPECT_TRUE(wire->End(1)->Negate());
  wire->KeyPressed(TWire::KeyAdd);
  EXPECT_FALSE(wire->GetSign());
  EXPECT_TRUE(IsEmptyRect(wire->SignRect()));
  wire->ToggleSign();
  EXPECT_TRUE(wire->GetSign());
  TRecordingCanvas canvas;
  wire->Paint(canvas, m_window.Ruler(), TRect{});
  const auto& calls = canvas.Calls();
  // The first LineTo recorded is the minus stroke: a horizontal line through the mark centre
  // (1680, 160), 60 to each side.
  auto sign = std::find_if(calls.begin(), calls.end(),
                           [](const TCanvasCall& call) { return call.Op == TCanvasOp::LineTo; });
  ASSERT_NE(sign, calls.end());
  EXPECT_EQ(sign->Points, (std::vector<TPoint>{{1620, 160}, {1740, 160}}));
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(WireTest, ReverseSwapsEndsCornersAndReconnects) {
  // An output port at the wire's start and an input port at its end.
  TNode* out = Port(1, TPoint{0, 0});
  TNode* in = Port(-1, TPoint{1000, 1000});
  TWire* wire = Wire({{0, 0}, {1000, 0}, {1000, 1000}});
  // Snaps both ends to the ports under them.
  wire->AfterMove();
  TWireNode* first = wire->End(0);
  TWireNode* last = wire->End(1);
  ASSERT_TRUE(first->IsLinkedTo(out));
  ASSERT_TRUE(last->IsLinkedTo(in));
  wire->KeyPressed(TWire::KeyHome);
  // The two end objects trade places and directions, and the corner list is reversed.
  EXPECT_EQ(wire->End(0), last);
  EXPECT_EQ(wire->End(1), first);
  EXPECT_EQ(last->Direction(), -1);
  EXPECT_EQ(first->Direction(), 1);
  EXPECT_EQ(wire->CornerPoints(), (std::vector<TPoint>{{1000, 1000}, {1000, 0}, {0, 0}}));
  EXPECT_TRUE(last->IsLinkedTo(in)) << "the ends snap to the nodes again";
  // After reversal, the old first end feeds (direction 1) while it still lies on the output port,
  // so no link forms there.
  EXPECT_FALSE(first->IsLinkedTo(out)) << "two outputs never connect";
  EXPECT_EQ(wire->NodeAtPoint(TPoint{1000, 1000}), last);
  EXPECT_EQ(wire->NodeAtPoint(TPoint{0, 0}), first);
  // An inner corner is not a node.
  EXPECT_EQ(wire->NodeAtPoint(TPoint{1000, 0}), nullptr);
  EXPECT_EQ(Symmetric(), "");
}

TEST_F(WireTest, SplittingAWireUnderADroppedEnd) {
  struct TCase {
    const char* Name;
    TPoint Drop;
    bool SelectTarget;
    std::vector<TPoint> First;   // empty: nothing is split
    std::vector<TPoint> Second;
  };
  // A drop within reach of a segment splits it at the dropped point itself (1000, 30). A drop near
  // an inner corner splits at the corner (2000, 0). A drop on the first corner, on a selected
  // wire, or 300 away does not split.
  const std::vector<TCase> cases = {
      {"on a segment", {1000, 30}, false, {{0, 0}, {1000, 30}}, {{1000, 30}, {2000, 0}, {2000, 2000}}},
      {"on an inner corner", {2020, 20}, false, {{0, 0}, {2000, 0}}, {{2000, 0}, {2000, 2000}}},
      {"on the first corner", {10, 10}, false, {}, {}},
      {"on a selected wire", {1000, 30}, true, {}, {}},
      {"beside the wire", {1000, 300}, false, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    TNode* out = Port(1, TPoint{0, 0});
    TWire* target = Wire({{0, 0}, {2000, 0}, {2000, 2000}});
    target->AfterMove();
    ASSERT_TRUE(target->End(0)->IsLinkedTo(out));
    if (c.SelectTarget) target->SetSelected(true);
    // A vertical wire whose first end lies on the drop point.
    TWire* dropped = Wire({c.Drop, {c.Drop.X, 5000}});
    TWireNode* end = dropped->End(0);
    ASSERT_EQ(end->GetPosition(), c.Drop);
    const bool split = dropped->SplitAt(end);
    EXPECT_EQ(split, !c.First.empty());
    if (!split) {
      // Index 0 is the port's block, so the unsplit target stays at index 1.
      EXPECT_EQ(m_drawing->IndexOfMember(target), 1);
      continue;
    }
    // Expected member order: the first part, then the second part, then the dropped wire.
    const std::vector<TWire*> wires = Wires();
    ASSERT_EQ(wires.size(), 3u);
    TWire* q = wires[0];
    TWire* r = wires[1];
    EXPECT_EQ(m_drawing->IndexOfMember(q), 1) << "the first part takes the old wire's place";
    EXPECT_EQ(q->CornerPoints(), c.First);
    EXPECT_EQ(r->CornerPoints(), c.Second);
    EXPECT_TRUE(q->End(0)->IsLinkedTo(out)) << "the old start's links go to the first part";
    EXPECT_TRUE(q->End(1)->IsLinkedTo(r->End(0)));
    EXPECT_TRUE(q->End(1)->IsLinkedTo(end));
    EXPECT_TRUE(r->End(0)->IsLinkedTo(end));
    // In the inner-corner case the end moves from (2020, 20) to the corner (2000, 0).
    EXPECT_EQ(end->GetPosition(), q->Corner(-1)) << "the dropped end moves to the junction";
    EXPECT_EQ(Symmetric(), "");
    EXPECT_EQ(Meshed(), "");
  }
}

TEST_F(WireTest, AnInputEndDroppedOnAWireBranchesFromIt) {
  // A wire that is not snapped, with a second wire whose input end lies 20 off the first wire's
  // segment.
  Wire({{0, 0}, {2000, 0}});
  TWire* dropped = Wire({{1000, 20}, {1000, 2000}});
  // Snapping the dropped wire splits the horizontal wire. The dropped end keeps its corner and
  // links to both parts.
  dropped->AfterMove();
  EXPECT_EQ(Wires().size(), 3u);
  EXPECT_EQ(dropped->Corner(0), (TPoint{1000, 20}));
  EXPECT_EQ(dropped->End(0)->LinkCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Clean-up

TEST_F(WireTest, ShortWiresGoAtTheNextApplyChanges) {
  // A 60 by 60 wire counts as short and is removed; one 100 long is kept.
  TWire* shortWire = Wire({{0, 0}, {60, 60}});
  TWire* kept = Wire({{0, 1000}, {100, 1000}});
  // The selection is not a member of the drawing. Removing the short wire still takes it out of
  // the selection.
  auto* selection = NewObject<TSelectObject>();
  std::unique_ptr<TSelectObject> owner(selection);
  selection->AddMember(shortWire);
  m_drawing->ApplyChanges();
  EXPECT_EQ(Wires(), std::vector<TWire*>{kept});
  EXPECT_EQ(selection->MemberCount(), 0);
}

TEST_F(WireTest, WiresThatContinueEachOtherAreMerged) {
  struct TCase {
    const char* Name;
    bool DownstreamFirst;  // member order
    bool SignOnUpstream;
    bool Select;
  };
  const std::vector<TCase> cases = {
      {"in order, sign at the end", false, false, false},
      {"reverse member order", true, false, true},
      {"sign of the first wire", false, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    TNode* out = Port(1, TPoint{0, 0});
    // The sum port sits 200 below the downstream wire's end. After the merge the corner there
    // stays at (1000, 1000).
    TNode* sum = Port<TSumNode>(-1, TPoint{1000, 1200});
    const std::vector<TPoint> up = {{0, 0}, {1000, 0}}, down = {{1000, 0}, {1000, 1000}};
    TWire* first = Wire(c.DownstreamFirst ? down : up);
    TWire* second = Wire(c.DownstreamFirst ? up : down);
    TWire* upstream = c.DownstreamFirst ? second : first;
    TWire* downstream = c.DownstreamFirst ? first : second;
    // Snapping links the upstream start to the output, the shared corner (1000, 0) between the
    // wires, and the downstream end to the sum point.
    upstream->AfterMove();
    downstream->AfterMove();
    ASSERT_TRUE(upstream->End(1)->IsLinkedTo(downstream->End(0)));
    ASSERT_TRUE(downstream->End(1)->IsLinkedTo(sum));
    // Whichever wire carries the minus sign, the merged wire keeps it.
    if (c.SignOnUpstream)
      upstream->SetSign(true);
    else
      downstream->SetSign(true);
    auto* selection = NewObject<TSelectObject>();
    std::unique_ptr<TSelectObject> owner(selection);
    // When the upstream wire is selected, the merged wire must take its place in the selection.
    if (c.Select) selection->AddMember(upstream);

    m_drawing->ApplyChanges();
    const std::vector<TWire*> wires = Wires();
    ASSERT_EQ(wires.size(), 1u);
    TWire* merged = wires[0];
    EXPECT_EQ(merged->CornerPoints(), (std::vector<TPoint>{{0, 0}, {1000, 0}, {1000, 1000}}));
    EXPECT_TRUE(merged->GetSign()) << "a minus sign is kept";
    EXPECT_TRUE(merged->End(0)->IsLinkedTo(out));
    EXPECT_TRUE(merged->End(1)->IsLinkedTo(sum));
    EXPECT_EQ(merged->Corner(-1), (TPoint{1000, 1000})) << "on the sum circle";
    if (c.Select) {
      ASSERT_EQ(selection->MemberCount(), 1);
      EXPECT_EQ(selection->GetMember(0), merged);
    }
    EXPECT_EQ(Symmetric(), "");
  }
}

TEST_F(WireTest, WiresThatDoNotContinueEachOtherStay) {
  struct TCase {
    const char* Name;
    std::function<void(WireTest&)> Build;
  };
  // A ring where each wire continues the other, two first ends (both taking) joined, and a wire
  // that ends on a probe node. None of these may be merged.
  const std::vector<TCase> cases = {
      {"a ring of two",
       [](WireTest& t) {
         TWire* a = t.Wire({{0, 0}, {1000, 0}, {1000, 1000}});
         TWire* b = t.Wire({{1000, 1000}, {0, 1000}, {0, 0}});
         a->AfterMove();
         b->AfterMove();
       }},
      {"two taking ends joined",
       [](WireTest& t) {
         TWire* a = t.Wire({{0, 0}, {1000, 0}});
         TWire* b = t.Wire({{0, 0}, {0, 1000}});
         ConnectNodes(a->End(0), b->End(0), LinkKind::Signal);
       }},
      {"a probe wire",
       [](WireTest& t) {
         TWire* a = t.Wire({{0, 0}, {1000, 0}});
         TWire* b = t.Wire({{1000, 0}, {2000, 0}});
         // Snapping b links its start to a's end at (1000, 0), so a feeds the probe wire.
         b->AfterMove();
         ConnectNodes(b->End(1), t.Port<TXYNode>(-1, TPoint{2000, 0}), LinkKind::Signal);
         (void)a;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    c.Build(*this);
    // Merging or deleting would change the count of wires.
    const std::size_t before = Wires().size();
    m_drawing->ApplyChanges();
    EXPECT_EQ(Wires().size(), before);
    EXPECT_EQ(Symmetric(), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Files

TEST_F(WireTest, VersionFiveWiresAreAnalogWithABlackArrow) {
  auto wire = std::unique_ptr<TWire>(NewObject<TWire>());
  wire->SetCorners({{0, 0}, {1000, 0}});
  // Deleting both end nodes leaves a wire with no children, so the written tree ends right after
  // the wire's own fields.
  delete wire->End(1);
  delete wire->End(0);
  ASSERT_EQ(wire->ChildCount(), 0);
  wire->SetSignalType(stDigital);
  wire->SetArrowColor(0x123);
  TBytes bytes = WriteTree(wire.get());
  auto current = ReadTreeAs<TWire>(bytes);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->SignalType(), stDigital);
  EXPECT_EQ(current->ArrowColor(), 0x123u);
  // The tail: SignalType 1 (int8), ArrowColor 0x123 (int16), end of the object list.
  const TBytes tail = {0x02, 0x01, 0x03, 0x23, 0x01, 0x00};
  ASSERT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size())))
      << ToHex(bytes);
  // Removes the tail except its last byte, which closes the object list. What remains has the
  // layout of a version 5 wire, without signal type or arrow colour.
  bytes.erase(bytes.end() - static_cast<long>(tail.size()), bytes.end() - 1);
  // Read as version 5, the missing fields take the defaults, analog and arrow colour 0, and the
  // corners are read as before.
  auto old = ReadTreeAs<TWire>(bytes, 5);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->SignalType(), stAnalog);
  EXPECT_EQ(old->ArrowColor(), 0u);
  EXPECT_EQ(old->CornerCount(), 2);
}

TEST_F(WireTest, AWireRoundTripKeepsItsEnds) {
  TWire* wire = Wire({{0, 0}, {1000, 0}, {1000, 500}});
  wire->SetSignalType(stDigital);
  auto read = ReadTreeAs<TWire>(WriteTree(wire));
  ASSERT_NE(read, nullptr);
  ASSERT_NE(read->End(0), nullptr);
  ASSERT_NE(read->End(1), nullptr);
  EXPECT_EQ(read->End(0)->OtherEnd(), read->End(1));
  EXPECT_EQ(read->End(1)->OtherEnd(), read->End(0));
  EXPECT_EQ(read->End(1)->GetPosition(), (TPoint{1000, 500}));
  EXPECT_EQ(read->SignalType(), stDigital);
  // Writing the read wire again gives the same bytes. Comparing the hex strings makes a failure
  // message readable.
  EXPECT_EQ(ToHex(WriteTree(read.get())), ToHex(WriteTree(wire)));
  // A further node, as a file may hold, is no end: it has no other end, and everything is
  // freed cleanly.
  auto* extra = NewObject<TWireNode>(read.get());
  EXPECT_EQ(extra->OtherEnd(), nullptr);
  EXPECT_EQ(read->End(0)->OtherEnd(), read->End(1));
  // Linking two nodes of the same owner is refused, so no link is recorded.
  ConnectNodes(extra, read->End(0), LinkKind::Signal);
  EXPECT_FALSE(extra->IsLinkedTo(read->End(0))) << "nodes of one owner never link";
}

// ---------------------------------------------------------------------------------------------
// Random operations

// Union-find over the nodes: signal links and the two ends of each wire join.
std::map<const TNode*, const TNode*> Components(const std::vector<TNode*>& nodes) {
  std::map<const TNode*, const TNode*> parent;
  for (const TNode* n : nodes) parent[n] = n;
  // Path halving: each step of the walk points a node at its grandparent.
  const std::function<const TNode*(const TNode*)> find = [&](const TNode* n) {
    while (parent[n] != n) n = parent[n] = parent[parent[n]];
    return n;
  };
  const auto unite = [&](const TNode* a, const TNode* b) { parent[find(a)] = find(b); };
  for (const TNode* n : nodes) {
    for (const TNodeLink& link : n->Links())
      if (link.Kind == LinkKind::Signal) unite(n, link.Node);
    // A wire carries one signal from end to end, so its two ends belong to one net even without a
    // link between them.
    if (auto* end = dynamic_cast<const TWireNode*>(n); end && end->OtherEnd()) unite(n, end->OtherEnd());
  }
  // Maps each listed node to the representative of its set. Nodes in one net share that
  // representative.
  std::map<const TNode*, const TNode*> root;
  for (const TNode* n : nodes) root[n] = find(n);
  return root;
}

TEST_F(WireTest, RandomEditsKeepNetsSymmetricMeshedAndNumbered) {
  const char* text = std::getenv("CORVIX_SEED");
  // CORVIX_SEED is read as a decimal number. The seed is printed so a failing run can be repeated.
  const unsigned seed = text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : 20240611u;
  std::cout << "seed " << seed << " (set CORVIX_SEED to repeat another)\n";
  std::mt19937 rng(seed);
  // Gives a value in [0, n). n must be positive.
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // A point on a 500-unit grid, from 0 to 5500 on each axis.
  const auto point = [&] { return TPoint{pick(12) * 500, pick(12) * 500}; };
  const auto addBlock = [&] {
    TNodeTestBlock* block = AddTestBlock(*m_drawing, point());
    // One to three ports, alternating between x 0 and x 1000, 200 apart in y, each with direction
    // -1, 0 or 1 at random.
    const int ports = 1 + pick(3);
    for (int k = 0; k < ports; ++k)
      AddTestPort<TBlockNode>(*block, TPoint{k % 2 ? 1000 : 0, 200 + 200 * k}, pick(3) - 1);
  };
  // Some wires lie in a group: they do not follow nodes of the drawing's own objects.
  auto* group = NewObject<TGroupObject>();
  m_drawing->AddMember(group);
  const auto addWire = [&] {
    const TPoint a = point();
    TPoint b = point();
    // Moves b aside when it equals a, so the wire is not made of a single point.
    if (a == b) b.X += 500;
    // Adds to the group only while the group is still in the drawing, since a "free" step may
    // delete it.
    const bool grouped = pick(4) == 0 && m_drawing->IndexOfMember(group) >= 0;
    AddTestWire(grouped ? *static_cast<TGroupObject*>(group) : *m_drawing, {a, {a.X, b.Y}, b})
        ->AfterMove();
  };
  for (int i = 0; i < 5; ++i) addBlock();
  for (int i = 0; i < 8; ++i) addWire();

  for (int step = 0; step < 300; ++step) {
    std::vector<TNode*> nodes;
    for (TNodeBase* n : m_drawing->GetNodeList()) nodes.push_back(dynamic_cast<TNode*>(n));
    std::vector<TWire*> wires = Wires();
    // Only addWire puts members in the group, so each member there is a wire.
    if (m_drawing->IndexOfMember(group) >= 0) {
      for (TDrawObject* m : group->GetMemberList()) wires.push_back(static_cast<TWire*>(m));
    }
    const int op = pick(6);
    std::string what;
    // a and b may be the same node. CanConnectNets decides whether the link is allowed at all.
    if (op == 0 && nodes.size() >= 2) {
      TNode* a = nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size())))];
      TNode* b = nodes[static_cast<std::size_t>(pick(static_cast<int>(nodes.size())))];
      what = "connect";
      if (CanConnectNets(a, b)) ConnectNodes(a, b, LinkKind::Signal);
    } else if (op == 1 && m_drawing->MemberCount() > 4) {
      what = "free";
      m_drawing->DeleteMember(m_drawing->GetMember(pick(m_drawing->MemberCount())));
    } else if (op == 2) {
      what = "add";
      pick(2) ? addBlock() : addWire();
    } else if (op == 3 && !wires.empty()) {
      what = "split";
      TWire* target = wires[static_cast<std::size_t>(pick(static_cast<int>(wires.size())))];
      // A segment index from 0 to CornerCount - 2.
      const int segment = pick(target->CornerCount() - 1);
      const TPoint a = target->Corner(segment), b = target->Corner(segment + 1);
      // A new wire from the segment's midpoint, running diagonally away, is dropped on the
      // segment.
      const TPoint mid{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
      TWire* dropped = Wire({mid, {mid.X + 3000, mid.Y + 3000}});
      dropped->SplitAt(dropped->End(0));
    } else if (op == 4 && !wires.empty()) {
      what = "move";
      TWire* w = wires[static_cast<std::size_t>(pick(static_cast<int>(wires.size())))];
      // Moves by -500, 0 or 500 on each axis, then snaps the ends again.
      w->MoveBy(500 * (pick(3) - 1), 500 * (pick(3) - 1));
      w->AfterMove();
    } else {
      what = "apply (merge)";
      m_drawing->ApplyChanges();
    }
    // Set after the step runs, so a failure below names the step and the operation.
    SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
    ASSERT_EQ(Symmetric(), "");
    ASSERT_EQ(Meshed(), "");

    // Collects the nodes again, since the step may have created or deleted some.
    nodes.clear();
    for (TNodeBase* n : m_drawing->GetNodeList()) nodes.push_back(dynamic_cast<TNode*>(n));
    // Clears old numbers, so NumberNodes starts from nothing.
    m_drawing->ResetNodes();
    std::int32_t count = 0, states = 0;
    m_drawing->NumberNodes(count, states);
    const auto components = Components(nodes);
    std::map<const TNode*, std::int32_t> numberOf;
    std::set<std::int32_t> numbers;
    for (const TNode* n : nodes) {
      // Every node must receive a non-zero number.
      ASSERT_NE(n->Number(), 0);
      numbers.insert(n->Number());
      // The first node seen in each net fixes that net's number. Every later node of the net must
      // match it.
      auto [it, fresh] = numberOf.emplace(components.at(n), n->Number());
      ASSERT_EQ(it->second, n->Number()) << "one net, one number";
    }
    // If two nets shared a number, the set of numbers would be smaller than the map of nets.
    ASSERT_EQ(numbers.size(), numberOf.size()) << "different nets, different numbers";
    // The count NumberNodes reports must equal the number of distinct net numbers.
    ASSERT_EQ(count, static_cast<std::int32_t>(numbers.size()));
  }
}

}  // namespace
}  // namespace cvx
