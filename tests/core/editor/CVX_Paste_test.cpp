// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CVX_Paste.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "CVX_EditorFixtures.h"
#include "base/CVX_ExtStream.h"
#include "base/CVX_Multilingual.h"
#include "model/CVX_BlockData.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_Node.h"

namespace cvx {
namespace {

using namespace test;

// The symbol view of a custom block: nothing with connection nodes.
bool NoNodes(const TDrawObject& obj) { return obj.GetNodeList().empty(); }

// The caller takes the returned rectangle; these tests hand it to SiftInsertion or to a
// TInsertion's object list.
TRectObject* NewRect(const TRect& r) {
  auto* rect = NewObject<TRectObject>();
  rect->SetBounds(r);
  return rect;
}

// Each test gets a fresh drawing bound to the screenless window; the classes are registered once
// per suite, before any object is created or read back from clipboard bytes.
class Paste : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterEditorTestClasses(); }
  Paste() : m_drawing(NewObject<TDrawing>()) {
    // The snapped positions the tests expect depend on this grid of 200; the shapes below are laid
    // out 200 apart so that they keep their distance after the grid pull.
    m_window.Ruler().SetGridSize(200);
    m_drawing->SetWindow(&m_window);
  }

  // The clipboard's bytes for the objects (header kind 3 and the objects).
  static std::vector<std::uint8_t> Clipboard(const std::vector<TCopyObject*>& objects,
                                             std::int32_t kind = FileKind::Drawing) {
    TMemoryStream s;
    TExtWriter w(s);
    // A drawing clipboard is written by WriteSelection; any other kind gets a bare header and
    // object list, so ReadInsertion sees a header that is not a drawing.
    if (kind == FileKind::Drawing) {
      WriteSelection(w, objects);
    } else {
      WriteFileHeader(w, kind);
      WriteObjectList(w, objects);
    }
    // Buffered bytes reach the memory stream only after the flush; without it the returned bytes
    // could be cut short.
    w.FlushBuffer();
    return s.Bytes();
  }
  TPoint Snap(TPoint p) { return m_window.Ruler().SnapPoint(p, true); }

  TEditorTestWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
};

TEST_F(Paste, ObjectsTheWindowRefusesAreDropped) {
  // clang-format off
  const struct {
    const char* Name;
    TAcceptObject Accept;
    std::size_t Kept;          // of: a rectangle, a parameter, a P element, a line
  } cases[] = {
      {"drawing window", nullptr, 3},
      {"symbol view",    NoNodes, 2},
      {"nothing",        [](const TDrawObject&) { return false; }, 0},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TInsertion in = SiftInsertion({NewRect(TRect{0, 0, 10, 10}), NewObject<TBlockData>(),
                                   NewObject<TP_Block>(), NewObject<TLineObject>()},
                                  c.Accept);
    EXPECT_EQ(in.Objects.size(), c.Kept);
    for (const auto& obj : in.Objects) {
      ASSERT_NE(obj, nullptr);
      // Each kept object must pass the window's filter whenever there is one.
      EXPECT_TRUE(!c.Accept || c.Accept(*obj));
    }
    // The message stays empty while anything is kept and names the lack of valid objects only when
    // all are dropped.
    EXPECT_EQ(in.Message, c.Kept ? "" : Translate("ids_manager_novalidobject"));
  }
}

TEST_F(Paste, TheClipboardFormatIsReadAndSifted) {
  std::unique_ptr<TP_Block> block(NewObject<TP_Block>());
  std::unique_ptr<TRectObject> rect(NewRect(TRect{0, 0, 100, 100}));
  TMemoryStream both(Clipboard({block.get(), rect.get()}));
  TExtReader r(both);
  // The P element has nodes, so NoNodes keeps only the rectangle out of the two written objects.
  TInsertion in = ReadInsertion(r, NoNodes);
  ASSERT_EQ(in.Objects.size(), 1u);
  EXPECT_NE(dynamic_cast<TRectObject*>(in.Objects[0].get()), nullptr);

  TMemoryStream onlyBlock(Clipboard({block.get()}));
  TExtReader r2(onlyBlock);
  EXPECT_EQ(ReadInsertion(r2, NoNodes).Message, Translate("ids_manager_novalidobject"));

  TMemoryStream library(Clipboard({rect.get()}, FileKind::Library));
  TExtReader r3(library);
  // A library header is not accepted as clipboard content and throws, even with no filter given.
  EXPECT_THROW(ReadInsertion(r3, nullptr), EFileFormatError);
}

// The centre of the objects goes to the target plus the random shift, and then the first
// connection node, or without one the top-left corner, is pulled onto the grid.
TEST_F(Paste, InsertedObjectsLandOnTheGridNearTheTarget) {
  const TPoint target{5000, 3000};
  for (const TPoint jitter : {TPoint{0, 0}, TPoint{37, -12}, TPoint{999, -1000}}) {
    SCOPED_TRACE(testing::Message() << jitter.X << "," << jitter.Y);
    // Without nodes: the corner.
    TInsertion shapes;
    shapes.Objects.emplace_back(NewRect(TRect{130, 70, 530, 270}));
    shapes.Objects.emplace_back(NewRect(TRect{330, 170, 730, 470}));
    std::vector<TDrawObject*> added =
        InsertObjects(*m_drawing, shapes, target, jitter, [this](TPoint p) { return Snap(p); });
    ASSERT_EQ(added.size(), 2u);
    EXPECT_TRUE(shapes.Objects.empty());
    // Before: corner (130, 70), centre (430, 270).
    const TRect first = added[0]->GetBounds();
    EXPECT_EQ(TPoint(first.Left, first.Top),
              Snap(TPoint{130 + 4570 + jitter.X, 70 + 2730 + jitter.Y}));
    // Both objects receive the same shift, so the 200 between their left edges survives the snap.
    EXPECT_EQ(added[1]->GetBounds().Left - first.Left, 200) << "they move together";
    for (TDrawObject* obj : added) EXPECT_EQ(obj->Group(), m_drawing.get());

    // With a block behind a rectangle: the block's first port.
    TInsertion mixed;
    mixed.Objects.emplace_back(NewRect(TRect{-333, -333, -100, -100}));
    mixed.Objects.emplace_back(NewObject<TP_Block>());
    added = InsertObjects(*m_drawing, mixed, target, jitter, [this](TPoint p) { return Snap(p); });
    ASSERT_EQ(added.size(), 2u);
    auto* block = dynamic_cast<TControlBlock*>(added[1]);
    ASSERT_NE(block, nullptr);
    const TPoint port = block->Ports().front()->GetPosition();
    // With a block present, its first port rather than the rectangle's corner is what gets pulled
    // onto the grid.
    EXPECT_EQ(port, Snap(port));
    const TRect united = UnionRect(added[0]->GetBounds(), block->GetBounds());
    const TPoint centre = RectCenter(united);
    // The tolerance of 100 is half the 200 grid, the most a pull to the nearest grid point moves
    // the centre on each axis.
    EXPECT_LE(std::abs(centre.X - (target.X + jitter.X)), 100);
    EXPECT_LE(std::abs(centre.Y - (target.Y + jitter.Y)), 100);
  }
}

}  // namespace
}  // namespace cvx
