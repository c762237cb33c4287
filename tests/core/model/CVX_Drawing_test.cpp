// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "CVX_DrawTest_support.h"
#include "model/CVX_ClassIds.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// Each test gets a fresh drawing attached to a window that records repaints. Members are destroyed
// in reverse order, so m_drawing is freed before m_window, and the window outlives the drawing
// that points to it.
class Drawing : public ::testing::Test {
 protected:
  // Runs once per suite, before any test, so the stream reader knows every class that the tests
  // write or craft, including the test classes with identifiers 9101 to 9106.
  static void SetUpTestSuite() { RegisterTestClasses(); }

  // The window is attached at construction, so objects added by a test can report repaints, beeps
  // and errors through the fake window from the start.
  Drawing() : m_drawing(NewObject<TDrawing>()) { m_drawing->SetWindow(&m_window); }

  TFakeWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
};

// ---------------------------------------------------------------------------------------------
// Picking

TEST_F(Drawing, RepeatedClicksStepDownThroughStackedObjects) {
  // Objects added later lie above earlier ones. Point (500, 500) is inside all three rectangles,
  // so each pick below chooses among the same stack and depends only on the selected and fixed
  // states.
  auto* bottom = AddRect(*m_drawing, TRect{0, 0, 1000, 1000});
  auto* middle = AddRect(*m_drawing, TRect{100, 100, 1100, 1100});
  auto* top = AddRect(*m_drawing, TRect{200, 200, 1200, 1200});
  const TPoint p{500, 500};
  // With nothing selected, the topmost hit object is returned.
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), top);
  top->SetSelected(true);
  // Selection moves the pick one step down. Clicking again on the selected top returns the next
  // hit below it, so repeated clicks walk down the stack.
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), middle)
      << "an unselected object below the selected one";
  top->SetSelected(false);
  middle->SetSelected(true);
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), bottom);
  // Bottom, middle and top are now all selected, so there is no unselected object to step to.
  bottom->SetSelected(true);
  top->SetSelected(true);
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), top) << "all selected: the topmost";

  top->SetSelected(false);
  bottom->SetSelected(false);
  // Middle is the only selected object, and the only one below it is fixed. The search therefore
  // wraps around to the unselected top.
  bottom->SetFixed(true);
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), top) << "wraps to the unselected top";
  top->SetFixed(true);
  // Top and bottom are both fixed, so only the selected middle remains a candidate.
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), middle) << "only fixed objects left: the selected one";

  // Top can no longer be picked. Middle is now unselected and returns as the topmost candidate,
  // because bottom is still fixed.
  top->SetOption(DrawOption::Selectable, false);
  middle->SetSelected(false);
  EXPECT_EQ(ObjectAt(*m_drawing, p, false), middle);
  // A class filter that matches none of the rectangles, and a point outside all of them, both
  // yield null.
  EXPECT_EQ(ObjectAt(*m_drawing, p, false, ClassFilter<TEllipseObject>()), nullptr);
  EXPECT_EQ(ObjectAt(*m_drawing, TPoint{5000, 5000}, false), nullptr);
}

TEST_F(Drawing, NodesArePickedBeforeMembers) {
  // The node is created with the block as its parent but is not made a member. Its marker sits at
  // (1000, 500), on the right edge of the block's rectangle, so the point hits both the marker and
  // the rectangle.
  auto* block = NewObject<TDrawTestBlock>();
  AddRect(*block, TRect{0, 0, 1000, 1000});
  auto* node = NewObject<TDrawTestNode>(block);
  auto* marker = NewObject<TNodeSquare>();
  marker->SetOffset(TPoint{1000, 500});
  marker->SetOption(DrawOption::SelectableInSymbol, true);
  node->AddMember(marker);
  // The node's changes are applied before the drawing's. The drawing's node count of 1 shows that
  // nodes of nested objects are counted by the drawing.
  node->ApplyChanges();
  auto* group = NewObject<TGroupObject>();
  group->AddMember(block);
  m_drawing->AddMember(group);
  m_drawing->ApplyChanges();
  ASSERT_EQ(m_drawing->NodeCount(), 1);

  // Without Alt, the node wins over the rectangle, and the pick climbs to the outermost ancestor
  // below the drawing: the group, not the block.
  EXPECT_EQ(ObjectAt(*m_drawing, TPoint{1000, 500}, false), group)
      << "the node's outermost ancestor";
  EXPECT_EQ(ObjectAt(*m_drawing, TPoint{1000, 500}, true), marker) << "Alt reaches the marker";
  // A node class filter stops the climb at the node itself.
  EXPECT_EQ(ObjectAt(*m_drawing, TPoint{1000, 500}, false, ClassFilter<TDrawTestNode>()), node);

  // A node whose parent is the drawing has no ancestor below the drawing, so the pick returns the
  // node itself.
  auto* loose = NewObject<TDrawTestNode>(m_drawing.get());
  auto* looseMarker = NewObject<TNodeSquare>();
  looseMarker->SetOffset(TPoint{5000, 5000});
  loose->AddMember(looseMarker);
  loose->ApplyChanges();
  EXPECT_EQ(ObjectAt(*m_drawing, TPoint{5000, 5000}, false), loose)
      << "a node of the drawing itself";
}

TEST_F(Drawing, ObjectsInsideARectangle) {
  // The expectations show how the search selects objects. The wide rectangle sticks out to 2000
  // and is left out. The hidden one is skipped. The one equal to the query rectangle is kept, so a
  // shared boundary counts as inside.
  auto* inside = AddRect(*m_drawing, TRect{100, 100, 200, 200});
  AddRect(*m_drawing, TRect{100, 100, 2000, 200});
  auto* hidden = AddRect(*m_drawing, TRect{300, 300, 400, 400});
  hidden->SetVisible(false);
  auto* edge = AddRect(*m_drawing, TRect{0, 0, 1000, 1000});
  std::vector<TDrawObject*> found;
  EXPECT_TRUE(ObjectsInRect(*m_drawing, TRect{0, 0, 1000, 1000}, found));
  EXPECT_EQ(found, (std::vector<TDrawObject*>{inside, edge}));
  found.clear();
  // The result is false when nothing is found. The list was cleared first, because the call only
  // appends.
  EXPECT_FALSE(ObjectsInRect(*m_drawing, TRect{5000, 5000, 6000, 6000}, found));
}

// ---------------------------------------------------------------------------------------------
// Deleting

TEST_F(Drawing, DeletingASelectionFreesEachMemberOnce) {
  // This small rectangle is never selected and should be the only member left after each delete.
  AddRect(*m_drawing, TRect{0, 0, 10, 10});
  auto* subject = AddRect(*m_drawing, TRect{0, 0, 1000, 1000});
  // The hint box depends on subject. Deleting subject takes the box with it, so the box must not
  // be freed a second time when the selection reaches it.
  THintBox* box = m_drawing->AddHintBox(subject);
  auto* other = AddRect(*m_drawing, TRect{5000, 0, 6000, 1000});
  auto* selection = NewObject<TSelectObject>();
  // The comment box goes away with its subject while the selection still lists it.
  selection->AddMember(subject);
  selection->AddMember(box);
  selection->AddMember(other);
  // The result is 1 even though three objects go away, so it is a status, not a count.
  EXPECT_EQ(DeleteObjects(*m_drawing, selection), 1);
  EXPECT_EQ(m_drawing->MemberCount(), 1);

  auto* a = AddRect(*m_drawing, TRect{0, 0, 10, 10});
  THintBox* aBox = m_drawing->AddHintBox(a);
  // The same case through the list overload, with the box listed after its subject.
  EXPECT_EQ(DeleteObjects(*m_drawing, std::vector<TDrawObject*>{a, aBox}), 1);
  EXPECT_EQ(m_drawing->MemberCount(), 1);
  // A null selection gives -1.
  EXPECT_EQ(DeleteObjects(*m_drawing, nullptr), -1);
}

// This test has no expectation. It passes when destroying the drawing finishes without freeing any
// dependent twice, including a group that is both the owner of its anchor and the anchor's
// dependent.
TEST_F(Drawing, DestroyingTheDrawingFreesDependentsOnce) {
  auto* subject = AddRect(*m_drawing, TRect{0, 0, 1000, 1000});
  m_drawing->AddHintBox(subject);
  auto* group = NewObject<TGroupObject>();
  auto* inner = AddRect(*group, TRect{0, 0, 10, 10});
  m_drawing->AddMember(group);
  // An anchor inside a group, its dependent outside, and a dependent that is an owner.
  m_drawing->AddHintBox(inner);
  inner->AddDependent(group);
  m_drawing.reset();
}

// ---------------------------------------------------------------------------------------------
// End of an edit, painting

TRect g_cleanUpArea;
// The hook lambda below captures nothing, so it reports its calls and the area it hands back
// through these globals.
int g_cleanUps = 0;

TEST_F(Drawing, ApplyChangesRunsTheCleanUpAndTellsTheWindow) {
  // The wire clean-up hook is set on the class, not on this drawing, so every drawing shares it.
  // It is cleared again right after the call, to keep other tests free of it.
  TDrawing::SetWireCleanUp([](TDrawing&, TRect& area) {
    ++g_cleanUps;
    area = g_cleanUpArea;
  });
  g_cleanUpArea = TRect{10, 20, 30, 40};
  int changes = 0;
  m_drawing->OnChange = [&changes](TDrawing&) { ++changes; };
  auto* rect = AddRect(*m_drawing, TRect{0, 0, 100, 100});
  rect->SetErrorText("unconnected");
  rect->SetPenColor(3);
  // Clearing here keeps only the repaints from this ApplyChanges. The last one must be the area
  // the hook wrote, (10, 20, 30, 40).
  m_window.Invalidated.clear();
  m_drawing->ApplyChanges();
  TDrawing::SetWireCleanUp(nullptr);
  EXPECT_EQ(g_cleanUps, 1);
  EXPECT_EQ(changes, 1);
  // Ending an edit clears error texts and change flags, and recomputes the drawing's bounds from
  // its members: here just (0, 0, 100, 100).
  EXPECT_TRUE(rect->ErrorText().empty());
  EXPECT_EQ(rect->ChangeFlags(), 0u);
  EXPECT_EQ(m_drawing->ChangeFlags(), 0u);
  EXPECT_EQ(m_drawing->GetBounds(), (TRect{0, 0, 100, 100}));
  ASSERT_FALSE(m_window.Invalidated.empty());
  EXPECT_EQ(m_window.Invalidated.back(), g_cleanUpArea);
  // Nothing while an update is open.
  m_drawing->BeginUpdate();
  m_drawing->ApplyChanges();
  EXPECT_EQ(changes, 1);
  m_drawing->EndUpdate();
  EXPECT_EQ(changes, 2);
}

TEST_F(Drawing, WiresObjectsInErrorAndOpenNodesArePaintedLast) {
  auto* faulty = AddRect(*m_drawing, TRect{0, 0, 100, 100});
  // Two points make an open polyline, which the canvas records as a plain stroke.
  auto* wire = NewObject<TDrawTestWire>();
  wire->SetCorners({{0, 0}, {1000, 0}});
  m_drawing->AddMember(wire);
  auto* block = NewObject<TDrawTestBlock>();
  auto* blockRect = AddRect(*block, TRect{2000, 0, 3000, 1000});
  // The node is given the block as parent but is never added as a member, so it counts as
  // unlinked.
  auto* node = NewObject<TDrawTestNode>(block);
  auto* marker = NewObject<TNodeSquare>();
  marker->SetOffset(TPoint{3000, 500});
  node->AddMember(marker);
  m_drawing->AddMember(block);
  m_drawing->ApplyChanges();
  // The error text is set after ApplyChanges, because ending an edit clears error texts.
  faulty->SetErrorText("error");
  auto* hidden = AddRect(*m_drawing, TRect{0, 0, 50, 50});
  hidden->SetSelected(true);
  // The selected rectangle is hidden by the window. If it were painted, its default fill would add
  // a second "faulty" entry.
  m_window.HideSelected = true;
  // Distinct fill colours tell the two filled rectangles apart in the recorded calls.
  blockRect->SetFillColor(0x111111);
  faulty->SetFillColor(0x222222);

  TRecordingCanvas canvas;
  TScaledRuler ruler(2540, 2540);
  m_drawing->Paint(canvas, ruler, TRect{});
  std::vector<std::string> order;
  // Each recorded call is mapped by operation. Filled paths are named by their brush colour, a
  // plain stroke is the wire, and a rectangle is the node marker. Other calls are ignored.
  for (const TCanvasCall& c : canvas.Calls()) {
    if (c.Op == TCanvasOp::StrokeAndFillPath)
      order.push_back(c.State.Brush.Color == 0x111111 ? "block" : "faulty");
    else if (c.Op == TCanvasOp::StrokePath)
      order.push_back("wire");
    else if (c.Op == TCanvasOp::Rectangle)
      order.push_back("marker");
  }
  // The unlinked node (not a member of its block) is painted on top of everything.
  EXPECT_EQ(order, (std::vector<std::string>{"block", "faulty", "wire", "marker"}));
}

// ---------------------------------------------------------------------------------------------
// Crafted files

// The TDrawObject part of a stored object, with every count and reference under the test's
// control.
// Counts that follow the lists unless given.
inline constexpr std::int32_t Auto = std::numeric_limits<std::int32_t>::min();

// The TDrawObject fields of one crafted object. References are zero-based table indexes, so the
// object written with Id 2 is index 1, and -1 means none.
struct TFields {
  std::int32_t Group = -1;
  std::vector<std::int32_t> Nodes{};
  // Auto writes the length of Nodes. Any other value is written as given, with Nodes unchanged, so
  // the count can disagree with the references that follow.
  std::int32_t NodeCount = Auto;
  std::int32_t Anchor = -1;
  // The anchor count is written exactly as given. It is never derived from other fields.
  std::int32_t AnchorCount = 0;
  bool HasDependents = false;
  std::vector<std::int32_t> Dependents{};
  std::int32_t DependentCount = Auto;
  // This is the item-size field of the dependents list. A positive size writes count × size zero
  // bytes before the references. For example, count 1 and size 4 give 4 zero bytes, then the
  // reference.
  std::int32_t DependentItemSize = 0;
};

// Builds a stream by hand, field by field, in the order the reader takes them, so a case can put
// any count, class or reference anywhere. Cases call Begin, then the objects, then End, and
// finally Bytes.
class TCraft {
 public:
  // m_stream is declared before m_writer, so the stream exists when the writer is built on it.
  TCraft() : m_writer(m_stream) {}

  TExtWriter& W() { return m_writer; }
  // The table size bounds the references that follow. It is written before the object list starts.
  void Begin(std::int32_t tableSize) {
    W().WriteInteger(tableSize);
    W().WriteListBegin();
  }
  void End() { W().WriteListEnd(); }

  // The first four values are the same fixed constants for every crafted object. The fields a case
  // controls start with the group reference.
  void Fields(const TFields& f) {
    W().WriteInteger(std::int32_t{1});
    W().WriteInteger(std::int64_t{0x07F0005E});
    W().WriteInteger(std::int64_t{0x07C00014});
    W().WriteString("");
    W().WriteInteger(f.Group);
    // For example, Nodes {1, 0, -1, 55} with Auto writes 4, then the four references.
    W().WriteInteger(f.NodeCount != Auto ? f.NodeCount : static_cast<std::int32_t>(f.Nodes.size()));
    for (std::int32_t n : f.Nodes) W().WriteInteger(n);
    W().WriteInteger(f.Anchor);
    W().WriteInteger(f.AnchorCount);
    W().WriteBoolean(f.HasDependents);
    // The dependents list is written only when the flag is set: list class, count, item size,
    // optional padding, then the references.
    if (f.HasDependents) {
      const auto count = f.DependentCount != Auto ? f.DependentCount
                                                  : static_cast<std::int32_t>(f.Dependents.size());
      W().WriteInteger(ClassIds::TExtList);
      W().WriteInteger(count);
      W().WriteInteger(f.DependentItemSize);
      if (f.DependentItemSize > 0) {
        for (std::int32_t i = 0; i < count * f.DependentItemSize; ++i) W().Write("\0", 1);
      }
      for (std::int32_t d : f.Dependents) W().WriteInteger(d);
    }
  }

  // Class, no children, Id.
  void Head(std::int32_t classId, std::int32_t id) {
    W().WriteInteger(classId);
    W().WriteBoolean(false);
    W().WriteInteger(id);
  }

  // Seven fixed values stand for the pen part of every crafted shape.
  void Pen() {
    for (std::int32_t v : {0, 0, 0, -1, 0, 0x1FFFFFFF, 0x1FFFFFFF}) W().WriteInteger(v);
  }

  // The two rectangles, the pen and the closing flag follow the fields. The mended cases read
  // these back without error, so the layout matches the reader's.
  void Rect(std::int32_t id, const TFields& f = {}) {
    Head(ClassIds::TRectObject, id);
    Fields(f);
    W().WriteRect(TRect{0, 0, 100, 100});
    Pen();
    W().WriteRect(TRect{0, 0, 100, 100});
    W().WriteBoolean(false);
  }

  // The subject is a table index. In the cases, 1 is the rectangle written with Id 2.
  void HintBox(std::int32_t id, std::int32_t subject, const TFields& f = {}) {
    Head(ClassIds::THintBox, id);
    Fields(f);
    W().WriteRect(TRect{0, 0, 100, 100});
    Pen();
    W().WriteInteger(subject);
  }

  // A group (or drawing) whose children follow; call GroupTail after them.
  void GroupHead(std::int32_t classId, std::int32_t childCount, std::int32_t itemSize = -1) {
    // The children flag is true only for a nonzero count. The list header is then class, count and
    // item size, where the default -1 means class-tagged items. The caller writes the children
    // between GroupHead and GroupTail.
    W().WriteInteger(classId);
    W().WriteBoolean(childCount != 0);
    if (childCount != 0) {
      W().WriteInteger(ClassIds::TExtList);
      W().WriteInteger(childCount);
      W().WriteInteger(itemSize);
    }
  }
  void GroupTail(std::int32_t id, const std::vector<std::int32_t>& members, const TFields& f = {},
                 std::int32_t memberCount = -1) {
    // The Id comes after the children. A memberCount of 0 or more overrides the length of members,
    // so a huge count can precede no references.
    W().WriteInteger(id);
    Fields(f);
    W().WriteRect(TRect{0, 0, 100, 100});
    W().WriteRect(TRect{0, 0, 100, 100});
    W().WriteInteger(memberCount >= 0 ? memberCount : static_cast<std::int32_t>(members.size()));
    for (std::int32_t m : members) W().WriteInteger(m);
  }

  // A negative item size writes up to 16 class-tagged elements, however large cornerCount is. Any
  // other item size writes no elements at all.
  void Polygon(std::int32_t id, std::int32_t cornerCount, std::int32_t itemSize,
               std::int32_t cornerClass) {
    Head(ClassIds::TPolygonObject, id);
    Fields({});
    W().WriteRect(TRect{0, 0, 100, 100});
    Pen();
    W().WriteInteger(ClassIds::TExtList);
    W().WriteInteger(cornerCount);
    W().WriteInteger(itemSize);
    if (itemSize < 0) {
      // A huge count is followed by a few items only: the reader must refuse it first.
      for (std::int32_t i = 0; i < std::min(cornerCount, 16); ++i) {
        if (cornerClass == ClassIds::TCorner) {
          W().WriteInteger(cornerClass);
          W().WritePoint(TPoint{i, i});
        } else {
          Rect(100 + i);
        }
      }
    }
    W().WriteBoolean(true);
  }

  // The count is written separately from the stored bytes, so it can claim more or fewer bytes
  // than follow.
  void Picture(std::int32_t id, const TBytes& stored, std::int32_t count) {
    Head(ClassIds::TPictureObject, id);
    Fields({});
    W().WriteRect(TRect{0, 0, 100, 100});
    W().WriteInteger(ClassIds::TExtPicture);
    // Little-endian order: 0x7FFFFFFF becomes FF FF FF 7F.
    const std::uint8_t le[4] = {
        static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
        static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    W().Write(le, 4);
    if (!stored.empty()) W().Write(stored.data(), stored.size());
  }

  TBytes Bytes() {
    // The writer buffers its output, so it must be flushed before the stream's size is taken.
    // Otherwise the tail would be missing.
    m_writer.FlushBuffer();
    TBytes bytes(static_cast<std::size_t>(m_stream.Size()));
    m_stream.Seek(0);
    // The guard skips the read for an empty stream.
    if (!bytes.empty()) m_stream.Read(bytes.data(), bytes.size());
    return bytes;
  }

 private:
  TMemoryStream m_stream;
  TExtWriter m_writer;
};

// Mended means the read succeeds and the model is repaired. ReadError expects EReadError, and
// UnknownClass expects EClassNotFound.
enum class TOutcome { Mended, ReadError, UnknownClass };

using TObjects = std::vector<std::unique_ptr<TCopyObject>>;

struct THostileCase {
  const char* Name;
  std::function<void(TCraft&)> Write;
  TOutcome Outcome;
  // For mended files: checks what was read (and may free parts of it).
  std::function<void(TObjects&)> Check;
};

// A wrong class records a non-fatal failure and returns null. The check then goes on.
template <class T>
T* As(TCopyObject* obj) {
  auto* typed = dynamic_cast<T*>(obj);
  EXPECT_NE(typed, nullptr);
  return typed;
}

// Each case writes one crafted stream and states how reading it must end.
const THostileCase HostileCases[] = {
    {"member reference outside the table",
     [](TCraft& c) {
       // The table has two entries: index 0 is the group and index 1 the rectangle. The member
       // reference 7 is past the end.
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 1);
       c.Rect(2, TFields{.Group = 0});
       c.GroupTail(1, {7});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* group = As<TGroupObject>(o[0].get());
       EXPECT_EQ(group->MemberCount(), 0);
       EXPECT_EQ(group->ChildCount(), 1) << "still owned and freed with the group";
       EXPECT_EQ(As<TRectObject>(group->GetChild(0))->Group(), nullptr);
     }},
    {"member reference to another tree",
     [](TCraft& c) {
       // The rectangle claims group 0 as owner, but it is written as a separate top-level object,
       // not as one of the group's children.
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 0);
       c.GroupTail(1, {1});
       c.Rect(2, TFields{.Group = 0});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       EXPECT_EQ(As<TGroupObject>(o[0].get())->MemberCount(), 0);
       EXPECT_EQ(As<TRectObject>(o[1].get())->Group(), nullptr);
       // Once the group is freed, the rectangle's group link is still null. The link was dropped
       // at read time, not left pointing at the group.
       o[0].reset();
       EXPECT_EQ(As<TRectObject>(o[1].get())->Group(), nullptr);
     }},
    {"member listed twice",
     [](TCraft& c) {
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 1);
       c.Rect(2, TFields{.Group = 0});
       // Index 1 is listed twice and index 0 is the group itself. Only one member survives.
       c.GroupTail(1, {1, 1, 0});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) { EXPECT_EQ(As<TGroupObject>(o[0].get())->MemberCount(), 1); }},
    {"group reference of the wrong class",
     [](TCraft& c) {
       c.Begin(2);
       // Index 1 is the second rectangle, not a group.
       c.Rect(1, TFields{.Group = 1});
       c.Rect(2);
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) { EXPECT_EQ(As<TRectObject>(o[0].get())->Group(), nullptr); }},
    {"node reference to an object that is not a node",
     [](TCraft& c) {
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 1);
       c.Rect(2, TFields{.Group = 0});
       // The references are the rectangle, the group itself, none, and 55, which is outside the
       // table. None of them is a node.
       c.GroupTail(1, {1}, TFields{.Nodes = {1, 0, -1, 55}});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) { EXPECT_EQ(As<TGroupObject>(o[0].get())->NodeCount(), 0); }},
    {"node reference outside the object",
     [](TCraft& c) {
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 0);
       c.GroupTail(1, {}, TFields{.Nodes = {1}});
       // A real test node, but it sits at the top level at index 1, not among the group's
       // children.
       c.GroupHead(TestNodeId, 0);
       c.GroupTail(2, {});
       c.W().WriteInteger(-1);     // label
       c.W().WriteBoolean(false);  // self-positioning
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) { EXPECT_EQ(As<TGroupObject>(o[0].get())->NodeCount(), 0); }},
    {"dependent listed twice with a wrong anchor count",
     [](TCraft& c) {
       c.Begin(3);
       c.GroupHead(ClassIds::TDrawing, 2);
       // Index 1 lists index 2 twice, and index 2 claims 9 anchors. After repair, the link is
       // single and the count is 1.
       c.Rect(2, TFields{.Group = 0, .HasDependents = true, .Dependents = {2, 2}});
       c.Rect(3, TFields{.Group = 0, .Anchor = 1, .AnchorCount = 9});
       c.GroupTail(1, {1, 2});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* drawing = As<TDrawing>(o[0].get());
       auto* dependent = drawing->GetMember(1);
       EXPECT_EQ(dependent->AnchorCount(), 1);
       EXPECT_EQ(dependent->Anchor(), drawing->GetMember(0));
       EXPECT_EQ(drawing->GetMember(0)->Dependents().size(), 1u);
       // Deleting the anchor takes the dependent with it. Both are then gone.
       drawing->DeleteMember(drawing->GetMember(0));
       EXPECT_EQ(drawing->MemberCount(), 0) << "the dependent went with its anchor, once";
     }},
    {"dependent held by two anchors that claim one",
     [](TCraft& c) {
       c.Begin(4);
       c.GroupHead(ClassIds::TDrawing, 3);
       // Indexes 1 and 2 both list index 3, while index 3 claims a single anchor. The count is
       // then taken from the holders, giving 2.
       c.Rect(2, TFields{.Group = 0, .HasDependents = true, .Dependents = {3}});
       c.Rect(3, TFields{.Group = 0, .HasDependents = true, .Dependents = {3}});
       c.Rect(4, TFields{.Group = 0, .Anchor = 1, .AnchorCount = 1});
       c.GroupTail(1, {1, 2, 3});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* drawing = As<TDrawing>(o[0].get());
       TDrawObject* dependent = drawing->GetMember(2);
       EXPECT_EQ(dependent->AnchorCount(), 2);
       // With one holder left, the dependent survives with a count of 1 and no single anchor.
       // Deleting the remaining holder then removes both.
       drawing->DeleteMember(drawing->GetMember(0));
       ASSERT_EQ(drawing->MemberCount(), 2);
       EXPECT_EQ(dependent->AnchorCount(), 1);
       EXPECT_EQ(dependent->Anchor(), nullptr);
       drawing->DeleteMember(drawing->GetMember(0));
       EXPECT_EQ(drawing->MemberCount(), 0);
     }},
    {"anchor that does not hold the object, and a self-dependent",
     [](TCraft& c) {
       c.Begin(3);
       c.GroupHead(ClassIds::TDrawing, 2);
       // Index 1 lists itself, and index 2 names index 1 as anchor although index 1 does not list
       // it. Both links are dropped.
       c.Rect(2, TFields{.Group = 0, .HasDependents = true, .Dependents = {1}});
       c.Rect(3, TFields{.Group = 0, .Anchor = 1, .AnchorCount = 1});
       c.GroupTail(1, {1, 2});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* drawing = As<TDrawing>(o[0].get());
       EXPECT_TRUE(drawing->GetMember(0)->Dependents().empty());
       EXPECT_EQ(drawing->GetMember(1)->Anchor(), nullptr);
       EXPECT_EQ(drawing->GetMember(1)->AnchorCount(), 0);
     }},
    {"comment box whose subject does not hold it",
     [](TCraft& c) {
       c.Begin(3);
       c.GroupHead(ClassIds::TDrawing, 2);
       c.Rect(2, TFields{.Group = 0});
       // The box names index 1 as subject, but index 1 has no dependents list, so the subject is
       // cleared. The box stays when the rectangle is deleted.
       c.HintBox(3, 1, TFields{.Group = 0});
       c.GroupTail(1, {1, 2});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* drawing = As<TDrawing>(o[0].get());
       EXPECT_EQ(As<THintBox>(drawing->GetMember(1))->Subject(), nullptr);
       drawing->DeleteMember(drawing->GetMember(0));
       EXPECT_EQ(drawing->MemberCount(), 1);
     }},
    {"an owner listed as dependent of its member",
     [](TCraft& c) {
       c.Begin(2);
       c.GroupHead(ClassIds::TGroupObject, 1);
       // The rectangle lists its own owner as a dependent. Deleting the rectangle releases that
       // link without freeing the group that is running the delete.
       c.Rect(2, TFields{.Group = 0, .HasDependents = true, .Dependents = {0}});
       c.GroupTail(1, {1}, TFields{.Anchor = 1});
       c.End();
     },
     TOutcome::Mended,
     [](TObjects& o) {
       auto* group = As<TGroupObject>(o[0].get());
       EXPECT_EQ(group->AnchorCount(), 1);
       group->DeleteMember(group->GetMember(0));
       EXPECT_EQ(group->MemberCount(), 0) << "the group is let go, not freed";
     }},
    {"huge table size",
     [](TCraft& c) {
       // The table size is far beyond the objects that follow.
       c.Begin(0x7FFFFFFF);
       c.Rect(1);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"huge node count",
     [](TCraft& c) {
       c.Begin(1);
       c.Rect(1, TFields{.NodeCount = 0x7FFFFFFF});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"negative node count",
     [](TCraft& c) {
       c.Begin(1);
       // A negative count is refused just like a huge one.
       c.Rect(1, TFields{.NodeCount = -5});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"huge member count",
     [](TCraft& c) {
       c.Begin(1);
       c.GroupHead(ClassIds::TGroupObject, 0);
       c.GroupTail(1, {}, {}, 0x7FFFFFFF);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"huge children count",
     [](TCraft& c) {
       c.Begin(1);
       c.GroupHead(ClassIds::TGroupObject, 0x7FFFFFFF);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"huge dependents count",
     [](TCraft& c) {
       c.Begin(1);
       c.Rect(1, TFields{.HasDependents = true, .DependentCount = 0x7FFFFFFF});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"dependents count beyond the references that follow",
     [](TCraft& c) {
       c.Begin(1);
       // Count 100000 with no references after it runs off the end of the stream.
       c.Rect(1, TFields{.HasDependents = true, .DependentCount = 100000});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"dependents list of element size 4",
     [](TCraft& c) {
       c.Begin(1);
       // Dependents must be stored with item size 0. Here the 4 zero bytes and the reference that
       // follow are refused.
       c.Rect(1, TFields{.HasDependents = true, .Dependents = {0}, .DependentItemSize = 4});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"children list of element size 8",
     [](TCraft& c) {
       c.Begin(1);
       // Only class-tagged children are accepted, so 8 raw zero bytes are refused.
       c.GroupHead(ClassIds::TGroupObject, 1, 8);
       c.W().Write("\0\0\0\0\0\0\0\0", 8);
       c.GroupTail(1, {});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"children list holding a corner",
     [](TCraft& c) {
       c.Begin(1);
       c.GroupHead(ClassIds::TGroupObject, 1);
       // A corner's class tag where a drawing object must stand.
       c.W().WriteInteger(ClassIds::TCorner);
       c.W().WritePoint(TPoint{1, 2});
       c.GroupTail(1, {});
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"corner list of element size 0",
     [](TCraft& c) {
       c.Begin(1);
       // Three corners with item size 0, and no elements written.
       c.Polygon(1, 3, 0, 0);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"corner list holding a rectangle",
     [](TCraft& c) {
       c.Begin(1);
       // A whole rectangle object where a corner must stand.
       c.Polygon(1, 1, -1, ClassIds::TRectObject);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"huge corner count",
     [](TCraft& c) {
       c.Begin(1);
       // The count claims 0x7FFFFFFF corners, but only 16 follow.
       c.Polygon(1, 0x7FFFFFFF, -1, ClassIds::TCorner);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"picture count beyond the stream",
     [](TCraft& c) {
       c.Begin(1);
       // The count claims 0x7FFFFFFF bytes, but one follows.
       c.Picture(1, Hex("00"), 0x7FFFFFFF);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"picture with a 64-byte class name",
     [](TCraft& c) {
       c.Begin(1);
       TBytes stored(65, 'A');
       // The outer count matches the 65 stored bytes, so the refusal comes from the leading length
       // byte of 64 alone.
       stored[0] = 64;
       c.Picture(1, stored, 65);
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"picture whose inner count exceeds its bytes",
     [](TCraft& c) {
       c.Begin(1);
       // A 10-character name is followed by four count bytes and only two data bytes, fewer than
       // the inner count asks for.
       TBytes stored = {10, 'T', 'J', 'P', 'E', 'G', 'I', 'm', 'a', 'g', 'e', 0xFF, 0, 0, 0, 1, 2};
       c.Picture(1, stored, static_cast<std::int32_t>(stored.size()));
       c.End();
     },
     TOutcome::ReadError, nullptr},
    {"unknown class",
     [](TCraft& c) {
       c.Begin(1);
       // Class 4242 is not registered.
       c.Head(4242, 1);
       c.End();
     },
     TOutcome::UnknownClass, nullptr},
};

// Makes gtest print each case by its name.
void PrintTo(const THostileCase& c, std::ostream* out) { *out << c.Name; }

// Inherits Drawing, so the suite set-up registers the classes before any crafted stream is read.
class DrawingHostile : public Drawing, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(DrawingHostile, EndsInAReadErrorOrASoundModel) {
  const THostileCase& c = GetParam();
  TCraft craft;
  c.Write(craft);
  const TBytes bytes = craft.Bytes();
  switch (c.Outcome) {
    case TOutcome::ReadError:
      EXPECT_THROW(ReadList(bytes), EReadError);
      break;
    case TOutcome::UnknownClass:
      EXPECT_THROW(ReadList(bytes), EClassNotFound);
      break;
    case TOutcome::Mended: {
      // Only the mended cases reach here. Their Check may free some entries, as the case "member
      // reference to another tree" does with o[0].
      TObjects objects = ReadList(bytes);
      ASSERT_FALSE(objects.empty());
      c.Check(objects);
      // Whatever was kept is consistent enough to be written and read again.
      std::vector<TCopyObject*> list;
      // Entries reset by Check are skipped, so only objects still owned are written again.
      for (auto& o : objects)
        if (o) list.push_back(o.get());
      if (!list.empty()) {
        const TBytes again = WriteList(list);
        // The round trip must not throw and must return as many top-level objects as were written.
        TObjects reread = ReadList(again);
        EXPECT_EQ(reread.size(), list.size());
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CraftedFiles, DrawingHostile, ::testing::ValuesIn(HostileCases),
                         [](const auto& info) {
                           // Test names allow only letters, digits and underscores, so "huge table
                           // size" becomes "huge_table_size".
                           std::string name;
                           for (char ch : std::string(info.param.Name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The drawing holds one of each stored kind: a hint box with its subject, a polygon, a group with
// a line, a block with a node, and a picture. Every prefix shorter than the whole stream, from the
// empty one up, must end in EReadError.
TEST_F(Drawing, AFileCutAtEveryByteEndsInAReadError) {
  auto* subject = AddRect(*m_drawing, TRect{0, 0, 1000, 1000});
  m_drawing->AddHintBox(subject);
  auto* polygon = NewObject<TPolygonObject>();
  polygon->SetCorners({{0, 0}, {10, 0}, {10, 10}});
  m_drawing->AddMember(polygon);
  auto* group = NewObject<TGroupObject>();
  auto* line = NewObject<TLineObject>();
  line->SetPoints(TPoint{0, 0}, TPoint{100, 100});
  group->AddMember(line);
  m_drawing->AddMember(group);
  auto* block = NewObject<TDrawTestBlock>();
  NewObject<TDrawTestNode>(block);
  m_drawing->AddMember(block);
  auto* picture = NewObject<TPictureObject>();
  picture->SetPicture(TExtPicture::FromImageFile(Hex("89 50 4E 47 0D 0A 1A 0A 00 00 00 00")));
  m_drawing->AddMember(picture);
  m_drawing->ApplyChanges();
  const TBytes bytes = WriteTree(m_drawing.get());
  // The uncut stream must read back as exactly one object, so a failure below comes from the cut,
  // not from the content.
  ASSERT_EQ(ReadList(bytes).size(), 1u);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const TBytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_THROW(ReadList(prefix), EReadError) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace cvx
