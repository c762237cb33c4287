// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_DrawObj.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "CVX_DrawTest_support.h"
#include "base/CVX_Multilingual.h"
#include "model/CVX_Drawing.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// Hands a test sole ownership of the root object that NewObject makes. Objects later added as
// members stay raw or are released from their unique_ptr, because the group they join becomes
// their Owner().
template <class T>
std::unique_ptr<T> New() {
  return std::unique_ptr<T>(NewObject<T>());
}

// Reads the whole file as raw bytes from the pictures folder under CORVIX_TEST_DATA_DIR. If the
// file cannot be opened, the stream yields nothing and the result is empty.
TBytes ReadPictureFixture(const std::string& name) {
  std::ifstream file(std::string(CORVIX_TEST_DATA_DIR) + "/pictures/" + name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), {});
}

// RegisterTestClasses runs once, before the suite's first test. The DrawObjRoundTrip and
// DrawObjPaint fixtures derive from this one, so they see the same registration.
class DrawObj : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterTestClasses(); }
};

// ---------------------------------------------------------------------------------------------
// The stored form

const char* const LineFieldsAfterId =
    "02 01 04 5E 00 F0 07 04 14 00 C0 07 06 00 %GROUP% 02 00 02 FF 02 00 08 "
    "02 00 02 00 03 E8 03 02 00 02 00 02 00 02 00 02 FF 02 00 04 FF FF FF 1F 04 FF FF FF 1F "
    "02 00 02 00 03 E8 03 02 00";

// Swaps the 7-character "%GROUP%" placeholder for the given hex, so one field list serves two
// cases: "02 FF" for a line written on its own and "02 00" for a line inside a group. If the
// placeholder were missing, find would return npos and replace would throw.
std::string LineFields(const std::string& group) {
  std::string s = LineFieldsAfterId;
  s.replace(s.find("%GROUP%"), 7, group);
  return s;
}

// Pins the exact bytes of a lone line with Id 5. Any change to how a line is written fails here
// first. The bounds are asserted first so that a geometry fault is reported apart from a format
// fault.
TEST_F(DrawObj, WorkedExampleOneLineIsWrittenByteForByte) {
  auto line = New<TLineObject>();
  line->SetPoints(TPoint{0, 0}, TPoint{1000, 0});
  line->Id = 5;
  ASSERT_EQ(line->GetBounds(), (TRect{0, 0, 1000, 0}));
  const TBytes expected = Hex("02 01 01 03 4C 04 08 02 05 " + LineFields("02 FF") + " 00");
  EXPECT_EQ(ToHex(WriteTree(line.get())), ToHex(expected));
}

// Ids are set after AddMember and ApplyChanges, so the expected bytes show that Ids are written as
// they stand at write time.
TEST_F(DrawObj, WorkedExampleGroupIsWrittenByteForByteAndReadBack) {
  auto group = New<TGroupObject>();
  auto* line = NewObject<TLineObject>();
  line->SetPoints(TPoint{0, 0}, TPoint{1000, 0});
  group->AddMember(line);
  group->ApplyChanges();
  group->Id = 1;
  line->Id = 2;
  const TBytes expected =
      Hex("02 02 01 03 53 04 09 02 01 02 01 02 FF 03 4C 04 08 02 02 " + LineFields("02 00") +
          " 02 01 02 01 04 3B 40 F0 07 04 10 00 C0 07 06 00 02 FF 02 00 02 FF 02 00 08 "
          "02 00 02 00 03 E8 03 02 00 02 00 02 00 03 E8 03 02 00 02 01 02 01 00");
  EXPECT_EQ(ToHex(WriteTree(group.get())), ToHex(expected));

  // Reading must rebuild the member list, both parent links, the end point and the frame bounds.
  // Writing the read group again must give the same bytes it was read from.
  auto read = ReadTreeAs<TGroupObject>(expected);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->MemberCount(), 1);
  auto* readLine = dynamic_cast<TLineObject*>(read->GetMember(0));
  ASSERT_NE(readLine, nullptr);
  // Group() and Owner() are checked separately because a selection can make them differ for the
  // same object.
  EXPECT_EQ(readLine->Group(), read.get());
  EXPECT_EQ(readLine->Owner(), read.get());
  EXPECT_EQ(readLine->EndPoint(), (TPoint{1000, 0}));
  EXPECT_EQ(read->FrameBounds(), (TRect{0, 0, 1000, 0}));
  EXPECT_EQ(ToHex(WriteTree(read.get())), ToHex(expected));
}

// Every class that files hold, with fields away from their defaults.
struct TRoundTripCase {
  // Used as the printed case name and, after the generator below replaces non-alphanumeric
  // characters, as the test name.
  const char* Name;
  // Called once per test, so each test gets a fresh tree that it alone owns.
  std::function<std::unique_ptr<TDrawObject>()> Make;
};

// Sets every pen, hatch and fill attribute away from its default. The round-trip cases and
// ReadObjectsTakeEverythingFromTheStream reuse it, and that test checks several of these values
// after reading.
std::unique_ptr<TDrawObject> MakeLine() {
  auto line = New<TLineObject>();
  line->SetName("a line");
  line->SetPenWidth(40);
  line->SetPenStyle(3);
  line->SetPenEndCap(0x200);
  line->SetPenJoin(0x1000);
  line->SetPenColor(0x123456);
  line->SetHatchStyle(4);
  line->SetHatchColor(0x800000);
  line->SetBackColor(0x80000005);  // a system colour
  line->SetFillColor(0x00FF00);
  line->SetPoints(TPoint{-300, 200}, TPoint{700, 900});
  return line;
}

// Each case is written, read and written again by WrittenReadAndWrittenAgainGivesTheSameBytes.
// Only fields set away from their defaults show that a field is read back and not merely
// defaulted.
const TRoundTripCase RoundTripCases[] = {
    {"line", MakeLine},
    {"polygon",
     [] {
       auto p = New<TPolygonObject>();
       // The polygon is closed and has EditPoints set, so both its closed flag and an option bit
       // must survive the trip.
       p->SetCorners({{0, 0}, {1000, 0}, {500, 800}});
       p->SetClosed(true);
       p->SetOption(DrawOption::EditPoints, true);
       return std::unique_ptr<TDrawObject>(std::move(p));
     }},
    {"rounded rectangle",
     [] {
       auto r = New<TRectObject>();
       r->SetPenWidth(30);
       r->SetBounds(TRect{100, 200, 1100, 900});
       r->SetRounded(true);
       return std::unique_ptr<TDrawObject>(std::move(r));
     }},
    {"ellipse",
     [] {
       auto e = New<TEllipseObject>();
       e->SetBounds(TRect{-500, -500, 500, 300});
       // An invisible object must still be written and read with all its fields.
       e->SetVisible(false);
       return std::unique_ptr<TDrawObject>(std::move(e));
     }},
    {"node marker",
     [] {
       auto n = New<TNodeSquare>();
       n->SetSize(60);
       n->SetOffset(TPoint{400, -20});
       return std::unique_ptr<TDrawObject>(std::move(n));
     }},
    {"picture",
     [] {
       auto p = New<TPictureObject>();
       p->SetBounds(TRect{0, 0, 300, 200});
       // Picture data comes from a fixture file, so the bytes of the embedded graphic also take
       // part in the byte comparison.
       p->SetPicture(TExtPicture::FromImageFile(ReadPictureFixture("rgb_3x2.png")));
       return std::unique_ptr<TDrawObject>(std::move(p));
     }},
    {"picture without graphic",
     [] {
       // The same class with no graphic covers the empty case of the picture field.
       auto p = New<TPictureObject>();
       p->SetBounds(TRect{0, 0, 300, 200});
       return std::unique_ptr<TDrawObject>(std::move(p));
     }},
    {"built-in picture",
     [] {
       auto p = New<TResMetafileObject>();
       p->SetBounds(TRect{0, 0, 500, 500});
       // 104 is a number that SetResourceNumber accepts, as PicturesPaintTheirImageOrAPlaceholder
       // shows; a rejected number would leave the field at its default.
       p->SetResourceNumber(104);
       return std::unique_ptr<TDrawObject>(std::move(p));
     }},
    {"group with a comment box and a nested group",
     [] {
       auto g = New<TGroupObject>();
       auto* subject = AddRect(*g, TRect{0, 0, 1000, 1000});
       auto* inner = NewObject<TLibraryGroup>();
       AddRect(*inner, TRect{2000, 0, 2500, 500});
       // release hands the line to inner, which owns it from then on.
       inner->AddMember(MakeLine().release());
       g->AddMember(inner);
       auto* box = NewObject<THintBox>();
       box->SetBounds(TRect{1000, -3000, 4000, -1000});
       g->AddMember(box);
       // The box joins g before SetSubject, as in ACloneOfAGroupRefersToItsOwnCopies, so the
       // subject reference points within the tree being written.
       box->SetSubject(subject);
       g->ApplyChanges();
       return std::unique_ptr<TDrawObject>(std::move(g));
     }},
    {"drawing",
     [] {
       auto d = New<TDrawing>();
       AddRect(*d, TRect{0, 0, 100, 100});
       d->AddMember(MakeLine().release());
       d->ApplyChanges();
       return std::unique_ptr<TDrawObject>(std::move(d));
     }},
    {"option bit 31",
     [] {
       auto r = New<TRectObject>();
       // Sets the highest option bit and an all-ones editable mask, checking that the top bit of
       // both words survives writing and reading unchanged.
       r->SetOption(0x80000000u, true);
       r->SetEditableOptions(0xFFFFFFFFu);
       return std::unique_ptr<TDrawObject>(std::move(r));
     }},
};

// Found by argument-dependent lookup, so gtest prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const TRoundTripCase& c, std::ostream* out) { *out << c.Name; }

// Derives from DrawObj to share its suite-level class registration.
class DrawObjRoundTrip : public DrawObj, public ::testing::WithParamInterface<TRoundTripCase> {};

TEST_P(DrawObjRoundTrip, WrittenReadAndWrittenAgainGivesTheSameBytes) {
  const auto obj = GetParam().Make();
  const TBytes bytes = WriteTree(obj.get());
  // The written tree must read back as exactly one top-level object of the same class whose bytes
  // match the original.
  auto list = ReadList(bytes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list[0]->ClassName(), obj->ClassName());
  EXPECT_EQ(ToHex(WriteTree(list[0].get())), ToHex(bytes));
  // A clone writes the same bytes too.
  std::unique_ptr<TCopyObject> clone(CloneObject(*obj));
  EXPECT_EQ(ToHex(WriteTree(clone.get())), ToHex(bytes));
}

INSTANTIATE_TEST_SUITE_P(EveryClass, DrawObjRoundTrip, ::testing::ValuesIn(RoundTripCases),
                         [](const auto& info) {
                           // gtest names allow only letters, digits and underscores. For example,
                           // "built-in picture" becomes "built_in_picture". The cast to unsigned
                           // char keeps isalnum defined for bytes above 127.
                           std::string name;
                           for (char c : std::string(info.param.Name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_F(DrawObj, ReadObjectsTakeEverythingFromTheStream) {
  const auto line = MakeLine();
  auto read = ReadTreeAs<TLineObject>(WriteTree(line.get()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name(), "a line");
  // Style 3, end cap 0x200 and join 0x1000 from MakeLine combine as 3 | 0x200 | 0x1000 = 0x1203.
  EXPECT_EQ(read->PenStyleBits(), 0x1203u);
  EXPECT_EQ(read->GetBackColor(), 0x80000005u);
  EXPECT_EQ(read->StartPoint(), (TPoint{-300, 200}));
  // The Id is read from the stream, not given a fresh number.
  EXPECT_EQ(read->Id, line->Id);
  // Class data comes from the class, everything else from the stream: no defaults, no changes.
  EXPECT_EQ(read->AttributeKinds(), AttrKind::Pen | AttrKind::Fill | AttrKind::Shape);
  EXPECT_FALSE(read->Modified());
  EXPECT_EQ(read->ChangeFlags(), 0u);
}

// A block whose flag is set to false must read back false from a current file. A version 5 file
// that lacks the field must read back true.
TEST_F(DrawObj, LabelSelfPositioningIsReadFromVersionSixOn) {
  auto block = New<TBlockObject>();
  block->LabelSelfPositioning = false;
  TBytes bytes = WriteTree(block.get());
  auto current = ReadTreeAs<TBlockObject>(bytes);
  ASSERT_NE(current, nullptr);
  EXPECT_FALSE(current->LabelSelfPositioning);
  // A version 5 file ends the block after its label reference.
  ASSERT_EQ(bytes[bytes.size() - 2], 0x08);
  bytes.erase(bytes.end() - 2);
  // The second argument makes the reader treat the bytes as version 5, so it does not look for the
  // field.
  auto old = ReadTreeAs<TBlockObject>(bytes, 5);
  ASSERT_NE(old, nullptr);
  EXPECT_TRUE(old->LabelSelfPositioning);
}

// ---------------------------------------------------------------------------------------------
// The change protocol

TEST_F(DrawObj, ChangesReachTheGroupOnceAndClearTogether) {
  // ApplyChanges followed by ClearChanges brings every flag to zero, so each later expectation
  // counts only the change made just before it.
  auto group = New<TGroupObject>();
  auto* rect = AddRect(*group, TRect{0, 0, 100, 100});
  group->ApplyChanges();
  group->ClearChanges();
  ASSERT_EQ(rect->ChangeFlags(), 0u);

  rect->SetPenColor(rect->GetPenColor());
  EXPECT_EQ(rect->ChangeFlags(), 0u) << "an unchanged value changes nothing";
  rect->SetPenColor(255);
  EXPECT_EQ(rect->ChangeFlags(), ChangeFlag::Look);
  EXPECT_EQ(group->ChangeFlags(), ChangeFlag::Look);
  EXPECT_TRUE(group->HasState(DrawState::Changed));

  // Switching AffectsAxes changes the geometry a group computes, so it raises Geometry as well as
  // Look. The flags add to those already pending.
  rect->SetOption(DrawOption::AffectsAxes, false);
  EXPECT_EQ(rect->ChangeFlags(), ChangeFlag::Look | ChangeFlag::Geometry);
  EXPECT_EQ(group->ChangeFlags(), ChangeFlag::Look | ChangeFlag::Geometry);

  group->ClearChanges();
  EXPECT_EQ(rect->ChangeFlags(), 0u);
  EXPECT_FALSE(rect->HasState(DrawState::Changed));
  // Cleared members report the next change again.
  rect->SetPenColor(0);
  EXPECT_EQ(group->ChangeFlags(), ChangeFlag::Look);

  // NoNotify is set on the member, and the group is cleared afterwards, so the zero that follows
  // shows that the member's change never reached the group.
  rect->SetState(DrawState::NoNotify, true);
  group->ClearChanges();
  rect->SetPenColor(7);
  EXPECT_EQ(group->ChangeFlags(), 0u) << "notifications suppressed";
}

// Changes made between BeginUpdate and EndUpdate do not touch the window. The outermost EndUpdate
// applies them all at once.
TEST_F(DrawObj, ChangesApplyWhenTheOutermostUpdateEnds) {
  TFakeWindow window;
  auto rect = New<TRectObject>();
  rect->SetWindow(&window);
  // Setting the window may already invalidate, so the list is emptied to count only the update's
  // repaints.
  window.Invalidated.clear();
  rect->BeginUpdate();
  rect->SetPenColor(1);
  rect->SetBounds(TRect{0, 0, 500, 500});
  EXPECT_TRUE(window.Invalidated.empty());
  rect->EndUpdate();
  EXPECT_EQ(window.Invalidated.size(), 2u) << "ApplyChanges repaints before and after the update";
  EXPECT_FALSE(rect->Modified());
  // An unbalanced EndUpdate does nothing.
  rect->EndUpdate();
  // The lock stays at zero instead of going negative, so a later BeginUpdate/EndUpdate pair still
  // balances.
  EXPECT_EQ(rect->UpdateLock(), 0);
  EXPECT_EQ(window.Invalidated.size(), 2u);
}

// Switching off with a mask only acts when every bit of the mask is already set. Switching both
// bits on first lets the same mask clear both.
TEST_F(DrawObj, SetStateActsOnlyWhenTheWholeMaskChanges) {
  auto rect = New<TRectObject>();
  rect->SetState(DrawState::Selected, true);
  rect->SetState(DrawState::Selected | DrawState::Highlighted, false);
  EXPECT_TRUE(rect->IsSelected()) << "switching off needs every bit of the mask set";
  rect->SetState(DrawState::Selected | DrawState::Highlighted, true);
  rect->SetState(DrawState::Selected | DrawState::Highlighted, false);
  EXPECT_FALSE(rect->HasState(DrawState::Selected));
}

// ---------------------------------------------------------------------------------------------
// Group membership and geometry

TEST_F(DrawObj, GroupBoundsIgnoreInvisibleMembersButTheirFrameCounts) {
  auto group = New<TGroupObject>();
  AddRect(*group, TRect{0, 0, 100, 100});
  auto* hidden = AddRect(*group, TRect{500, 500, 600, 600});
  hidden->SetVisible(false);
  auto* free = AddRect(*group, TRect{-900, 0, -800, 100});
  free->SetOption(DrawOption::AffectsAxes, false);
  group->UpdateContents();
  EXPECT_EQ(group->GetBounds(), (TRect{-900, 0, 100, 100}));
  EXPECT_EQ(group->GetFrameBounds(), (TRect{0, 0, 600, 600}));
  // Without contributing members the frame is the bounds.
  auto plain = New<TGroupObject>();
  AddRect(*plain, TRect{0, 0, 50, 50})->SetOption(DrawOption::AffectsAxes, false);
  plain->UpdateContents();
  EXPECT_EQ(plain->GetFrameBounds(), (TRect{0, 0, 50, 50}));
}

// Insert indexes are clamped to the range 0..count. After the two inserts the order is c, a, b,
// and MoveInGroup(-5) moves a back to the front.
TEST_F(DrawObj, MembershipIndexesAreClampedAndOwnershipFollows) {
  auto group = New<TGroupObject>();
  auto* a = AddRect(*group, TRect{0, 0, 10, 10});
  auto* b = NewObject<TRectObject>();
  group->InsertMember(99, b);
  EXPECT_EQ(group->IndexOfMember(b), 1) << "beyond the end appends";
  auto* c = NewObject<TRectObject>();
  group->InsertMember(-3, c);
  EXPECT_EQ(group->IndexOfMember(c), 0);
  a->MoveInGroup(-5);
  EXPECT_EQ(group->GetMember(0), a) << "a negative index moves to the front";
  // An index past the end reads as nullptr instead of failing.
  EXPECT_EQ(group->GetMember(7), nullptr);

  // Moving a member to another group takes it out of the first.
  auto other = New<TGroupObject>();
  other->AddMember(b);
  EXPECT_EQ(group->IndexOfMember(b), -1);
  EXPECT_EQ(b->Group(), other.get());
  EXPECT_EQ(b->Owner(), other.get());
  // A group never becomes a member of itself or of its own members.
  auto* inner = NewObject<TGroupObject>();
  group->AddMember(inner);
  // The refused insert leaves inner empty and the group tree unchanged.
  inner->AddMember(group.get());
  EXPECT_EQ(inner->MemberCount(), 0);
  // At this point the members are a, c, inner, so RemoveMember returns c's former index 1. The
  // removed object has no owner, so the test deletes it itself.
  EXPECT_EQ(group->RemoveMember(c), 1);
  EXPECT_EQ(c->Owner(), nullptr);
  delete c;
}

// Ungroup puts a and b at the group's index in the drawing, keeping their order, and hands them to
// the drawing. The empty group is left to the caller, which is why the test takes it into a
// unique_ptr.
TEST_F(DrawObj, UngroupPutsTheMembersInTheGroupsPlace) {
  auto drawing = New<TDrawing>();
  auto* first = AddRect(*drawing, TRect{0, 0, 10, 10});
  auto* group = NewObject<TGroupObject>();
  auto* a = AddRect(*group, TRect{100, 0, 110, 10});
  auto* b = AddRect(*group, TRect{200, 0, 210, 10});
  drawing->AddMember(group);
  auto* last = AddRect(*drawing, TRect{300, 0, 310, 10});
  std::vector<TDrawObject*> released;
  group->Ungroup(&released);
  std::unique_ptr<TGroupObject> emptied(group);
  EXPECT_EQ(drawing->GetMemberList(), (std::vector<TDrawObject*>{first, a, b, last}));
  EXPECT_EQ(released, (std::vector<TDrawObject*>{a, b}));
  EXPECT_EQ(a->Owner(), drawing.get());
  EXPECT_EQ(group->Owner(), nullptr);
  EXPECT_EQ(group->MemberCount(), 0);
}

// The third argument of FindMembers stops the search at the top level. Counts: the drawing's rect,
// the group's ellipse and the group's rect give 3. An exact-class filter drops the ellipse, giving
// 2. A flat search sees only the drawing's own rect, giving 1.
TEST_F(DrawObj, FindMembersSearchesNestedGroupsUnlessFlat) {
  auto drawing = New<TDrawing>();
  AddRect(*drawing, TRect{0, 0, 10, 10});
  auto* group = NewObject<TGroupObject>();
  group->AddMember(NewObject<TEllipseObject>());
  AddRect(*group, TRect{0, 0, 10, 10});
  drawing->AddMember(group);
  std::vector<TDrawObject*> found;
  // ClassFilter<TRectObject>() also matches derived classes such as the ellipse; passing true asks
  // for the exact class.
  drawing->FindMembers(found, ClassFilter<TRectObject>(), false, false);
  EXPECT_EQ(found.size(), 3u) << "ellipses are rectangles";
  found.clear();
  drawing->FindMembers(found, ClassFilter<TRectObject>(true), false, false);
  EXPECT_EQ(found.size(), 2u);
  found.clear();
  drawing->FindMembers(found, ClassFilter<TRectObject>(true), true, false);
  EXPECT_EQ(found.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Attributes of groups and selections

TEST_F(DrawObj, SelectionCombinesColoursWithMarkers) {
  auto drawing = New<TDrawing>();
  auto* rect = AddRect(*drawing, TRect{0, 0, 100, 100});
  auto* line = NewObject<TLineObject>();
  drawing->AddMember(line);
  auto* picture = NewObject<TPictureObject>();
  drawing->AddMember(picture);
  rect->SetPenColor(0x0000FF);

  auto selection = New<TSelectObject>();
  EXPECT_EQ(selection->GetPenColor(), ColorNotPresent) << "empty";
  selection->AddMember(picture);
  EXPECT_EQ(selection->GetPenColor(), ColorNotPresent) << "pictures have no pen";
  // Flags are cleared first, so the zero on the picture shows that SetPenColor did not touch it.
  drawing->ClearChanges();
  selection->SetPenColor(0x00FF00);
  EXPECT_EQ(picture->ChangeFlags(), 0u) << "setting an attribute no member has changes nothing";
  EXPECT_EQ(selection->GetPenColor(), ColorNotPresent);

  selection->AddMember(rect);
  EXPECT_EQ(selection->GetPenColor(), 0x0000FFu) << "the first value replaces the marker";
  selection->AddMember(line);
  EXPECT_EQ(selection->GetPenColor(), ColorMixed);
  // Both the rect and the line keep their default pen width, so the widths agree. Once the line's
  // width changes to 20, they differ.
  EXPECT_EQ(selection->GetPenWidth(), 0);
  line->SetPenWidth(20);
  EXPECT_EQ(selection->GetPenWidth(), AttrMixed);
  EXPECT_EQ(selection->GetFillColor(), ColorNone) << "both unfilled";
  EXPECT_EQ(selection->GetTextColor(), ColorNotPresent);
  EXPECT_EQ(selection->GetTextAlignment(), AlignNotPresent);

  // Setting through the selection writes to every member that has a pen, after which the combined
  // value is no longer mixed.
  selection->SetPenColor(0x00FF00);
  EXPECT_EQ(selection->GetPenColor(), 0x00FF00u);
  EXPECT_EQ(line->GetPenColor(), 0x00FF00u);
}

// A member group's combined value takes part like a single member's value: a NotPresent group is
// skipped, and a Mixed group makes the outer group Mixed.
TEST_F(DrawObj, NestedGroupsPassOnTheirCombinedValues) {
  auto outer = New<TGroupObject>();
  auto* pictures = NewObject<TGroupObject>();
  pictures->AddMember(NewObject<TPictureObject>());
  outer->AddMember(pictures);
  auto* rect = AddRect(*outer, TRect{0, 0, 10, 10});
  rect->SetPenColor(0x123456);
  EXPECT_EQ(outer->GetPenColor(), 0x123456u) << "a member group without pens is passed over";
  auto* mixed = NewObject<TGroupObject>();
  AddRect(*mixed, TRect{0, 0, 10, 10})->SetPenColor(1);
  AddRect(*mixed, TRect{0, 0, 10, 10})->SetPenColor(2);
  outer->InsertMember(0, mixed);
  EXPECT_EQ(outer->GetPenColor(), ColorMixed);
}

TEST_F(DrawObj, FontsCombineFieldByField) {
  auto group = New<TGroupObject>();
  AddRect(*group, TRect{0, 0, 10, 10});
  // With only a rect, which has no font, every font field carries its NotPresent marker.
  TLogFont tmpl = group->GetFont();
  EXPECT_EQ(tmpl.Height, AttrNotPresent);
  EXPECT_EQ(tmpl.Italic, FontFlagNotPresent);
  EXPECT_EQ(tmpl.FaceNameText(), "");

  auto* a = NewObject<TDrawTestText>();
  auto* b = NewObject<TDrawTestText>();
  group->AddMember(a);
  group->AddMember(b);
  // Only b changes height and alignment. Width, weight and italic keep the same values in a and b,
  // so they still combine to one value.
  b->Font.Height = -282;
  b->Font.SetFaceName("ARIAL");
  b->Alignment = 2;
  TLogFont f = group->GetFont();
  EXPECT_EQ(f.Height, AttrMixed);
  EXPECT_EQ(f.Width, 0);
  EXPECT_EQ(f.Weight, 400);
  EXPECT_EQ(f.Italic, 0);
  // b's "ARIAL" matches a's face when case is ignored, so the group reports one face, spelled
  // "Arial".
  EXPECT_EQ(f.FaceNameText(), "Arial") << "faces compare without case";
  EXPECT_EQ(group->GetTextAlignment(), AlignMixed);

  b->Font.SetFaceName("Courier New");
  b->Font.Italic = 1;
  f = group->GetFont();
  // When faces differ, the marker sits in the first character of FaceName, not in a separate
  // field.
  EXPECT_EQ(f.FaceName[0], FaceNameMixed);
  EXPECT_EQ(f.Italic, FontFlagMixed);

  TLogFont set = StandardLogFont();
  set.Height = -500;
  // SetFont reaches every text member, here both a and b.
  group->SetFont(set);
  EXPECT_EQ(a->Font.Height, -500);
  EXPECT_EQ(b->Font.Height, -500);
}

// ---------------------------------------------------------------------------------------------
// Selections

TEST_F(DrawObj, DestroyingASelectionKeepsItsMembers) {
  auto drawing = New<TDrawing>();
  auto* rect = AddRect(*drawing, TRect{0, 0, 100, 100});
  auto* line = NewObject<TLineObject>();
  drawing->AddMember(line);
  auto* selection = NewObject<TSelectObject>();
  selection->AddMember(rect);
  selection->AddMember(line);
  EXPECT_EQ(rect->Selection(), selection);
  EXPECT_EQ(rect->Group(), drawing.get()) << "a selection borrows its members";
  EXPECT_EQ(rect->Owner(), drawing.get());
  delete selection;
  EXPECT_EQ(drawing->MemberCount(), 2);
  EXPECT_EQ(rect->Selection(), nullptr);

  // A member that goes away leaves its selection.
  auto other = New<TSelectObject>();
  other->AddMember(rect);
  // Deleting a member also takes it out of any selection, so the selection keeps no pointer to a
  // deleted object.
  drawing->DeleteMember(rect);
  EXPECT_EQ(other->MemberCount(), 0);
}

// With no member, HasOption is false even for an empty mask, and the editable mask is all ones,
// the starting value for an AND over members.
TEST_F(DrawObj, SelectionOptionsCombineTheMembers) {
  auto drawing = New<TDrawing>();
  auto* rect = AddRect(*drawing, TRect{0, 0, 100, 100});
  auto* picture = NewObject<TPictureObject>();
  drawing->AddMember(picture);
  auto selection = New<TSelectObject>();
  EXPECT_FALSE(selection->HasOption(0)) << "an empty selection has no option";
  EXPECT_EQ(selection->GetEditableOptions(), 0xFFFFFFFFu);
  selection->AddMember(rect);
  selection->AddMember(picture);
  EXPECT_TRUE(selection->HasOption(DrawOption::Selectable));
  EXPECT_FALSE(selection->HasOption(DrawOption::FlipHorz)) << "pictures cannot be flipped";
  rect->SetOption(DrawOption::EditPoints, true);
  picture->SetOption(DrawOption::EditPoints, true);
  EXPECT_FALSE(selection->HasOption(DrawOption::EditPoints));
  // Editable options are the AND of the members' masks. Mixed options are the XOR of their option
  // words, which marks the bits where the two members disagree.
  EXPECT_EQ(selection->GetEditableOptions(),
            rect->GetEditableOptions() & picture->GetEditableOptions());
  EXPECT_EQ(selection->GetMixedOptions(), rect->Options() ^ picture->Options());
  // Only members that offer the option take it.
  selection->SetOption(DrawOption::FlipHorz, false);
  EXPECT_FALSE(rect->HasOption(DrawOption::FlipHorz));
  // The default name is built from translated strings with the member count inserted, here 2.
  EXPECT_EQ(selection->GetDefaultName(), Translate("ids_drwobj_severalobjects") + " (2 " +
                                             Translate("ids_drwobj_objects") + " )");
}

// ---------------------------------------------------------------------------------------------
// Transforms, turns and flips

TEST_F(DrawObj, TransformCasesOfObjects) {
  auto rect = New<TRectObject>();
  rect->SetBounds(TRect{300, 100, 300, 500});
  rect->Transform(TTransformMapping::Make(TRect{300, 100, 300, 500}, TRect{0, 0, 800, 400},
                                          DrawOption::TransformMask));
  EXPECT_EQ(rect->GetBounds(), (TRect{0, 0, 800, 400}))
      << "a zero-width source gives the target's extent";
  EXPECT_TRUE(rect->ChangeFlags() & ChangeFlag::Geometry);

  auto line = New<TLineObject>();
  line->SetPoints(TPoint{0, 0}, TPoint{1000, 500});
  // A line scales its points with its bounds: from {0,0,1000,500} to {0,0,2000,1000} the end point
  // (1000,500) doubles to (2000,1000).
  line->SetBounds(TRect{0, 0, 2000, 1000});
  EXPECT_EQ(line->EndPoint(), (TPoint{2000, 1000}));

  // A group scales its members onto new bounds.
  auto group = New<TGroupObject>();
  AddRect(*group, TRect{0, 0, 100, 100});
  auto* second = AddRect(*group, TRect{100, 100, 200, 200});
  group->ApplyChanges();
  // The members span {0,0,200,200}, so the new bounds scale them by 2: the second rect
  // {100,100,200,200} becomes {200,200,400,400}.
  group->SetBounds(TRect{0, 0, 400, 400});
  EXPECT_EQ(second->GetBounds(), (TRect{200, 200, 400, 400}));
  EXPECT_EQ(group->GetBounds(), (TRect{0, 0, 400, 400}));
}

TEST_F(DrawObj, FourQuarterTurnsGiveTheIdentity) {
  auto drawing = New<TDrawing>();
  auto* rect = AddRect(*drawing, TRect{0, 0, 1001, 400});
  auto* line = NewObject<TLineObject>();
  line->SetPoints(TPoint{-50, 7}, TPoint{333, 901});
  drawing->AddMember(line);
  auto* polygon = NewObject<TPolygonObject>();
  polygon->SetCorners({{0, 0}, {1000, 3}, {501, 777}});
  drawing->AddMember(polygon);
  auto* group = NewObject<TGroupObject>();
  AddRect(*group, TRect{5000, 5000, 5333, 5100});
  AddRect(*group, TRect{6000, 5000, 6001, 7001});
  drawing->AddMember(group);
  drawing->ApplyChanges();

  // About one axis (odd coordinate sums, so halves are rounded) every object comes back.
  const TPoint axis{777, -1333};
  // Both directions are tried. The drawing's bytes are captured again before each direction, so
  // each pass compares against its own start.
  for (TTurnKind kind : {TTurnKind::Clockwise, TTurnKind::CounterClockwise}) {
    const TBytes before = WriteTree(drawing.get());
    for (TDrawObject* m : drawing->GetMemberList()) {
      const TRect start = m->GetBounds();
      m->RotateOrFlip(axis, kind);
      // The first turn must change the bounds, so the later check cannot pass on a turn that does
      // nothing.
      EXPECT_NE(m->GetBounds(), start);
      for (int i = 0; i < 3; ++i) m->RotateOrFlip(axis, kind);
      EXPECT_EQ(m->GetBounds(), start) << m->ClassName();
    }
    // ApplyChanges recomputes the drawing's own state before its bytes are compared.
    drawing->ApplyChanges();
    EXPECT_EQ(ToHex(WriteTree(drawing.get())), ToHex(before));
  }
  // About its own centre an object of even extent comes back too.
  auto* even = AddRect(*drawing, TRect{0, 0, 1000, 400});
  for (int i = 0; i < 4; ++i) even->TurnOrFlip(TTurnKind::CounterClockwise);
  EXPECT_EQ(even->GetBounds(), (TRect{0, 0, 1000, 400}));
  // A quarter turn swaps width and height about the centre; an odd extent rounds.
  rect->TurnOrFlip(TTurnKind::Clockwise);
  // The centre is (500.5, 200). After the turn the width is 400 and the height 1001, laid out
  // about x = 500 and y = 200.5: x 300..700, y -300..701.
  EXPECT_EQ(rect->GetBounds(), (TRect{300, -300, 700, 701}));
}

TEST_F(DrawObj, FlippingAnObjectThatMayOnlyMove) {
  auto group = New<TGroupObject>();
  AddRect(*group, TRect{0, 0, 1000, 1000});
  auto* box = AddRect(*group, TRect{2000, 0, 2200, 100});
  // With FlipHorz switched off, the box may still be moved by a flip but is not mirrored itself.
  box->SetOption(DrawOption::FlipHorz, false);
  group->ApplyChanges();
  box->TurnOrFlip(TTurnKind::FlipHorizontal);
  EXPECT_EQ(box->GetBounds(), (TRect{2000, 0, 2200, 100})) << "its own centre is the axis";
  group->TurnOrFlip(TTurnKind::FlipHorizontal);
  // The group spans 0..2200, so its centre is 1100. The box at 2000..2200 is mirrored to 0..200
  // and keeps its own orientation.
  EXPECT_EQ(box->GetBounds(), (TRect{0, 0, 200, 100})) << "mirrored about the group's centre 1100";
  box->SetOption(DrawOption::MoveHorz, false);
  group->TurnOrFlip(TTurnKind::FlipHorizontal);
  EXPECT_EQ(box->GetBounds(), (TRect{0, 0, 200, 100})) << "neither flips nor moves";
  // A rotation it may not make moves its centre only.
  box->SetOption(DrawOption::Rotate, false);
  box->RotateOrFlip(TPoint{0, 0}, TTurnKind::Clockwise);
  // Clockwise about the origin maps (x, y) to (-y, x), so the centre (100, 50) goes to (-50, 100).
  // The box keeps its 200 by 100 extent, giving {-150,50,50,150}.
  EXPECT_EQ(box->GetBounds(), (TRect{-150, 50, 50, 150})) << "centre (100, 50) goes to (-50, 100)";
}

// ---------------------------------------------------------------------------------------------
// Dependents, copies and clones

TEST_F(DrawObj, ACommentBoxGoesAwayWithItsSubject) {
  auto drawing = New<TDrawing>();
  auto* subject = AddRect(*drawing, TRect{1000, 5000, 2000, 6000});
  THintBox* box = drawing->AddHintBox(subject);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetBounds(), (TRect{2000, 2000, 5000, 4000}));
  EXPECT_EQ(box->Subject(), subject);
  EXPECT_EQ(box->Anchor(), subject);
  EXPECT_EQ(box->AnchorCount(), 1);
  EXPECT_EQ(subject->Dependents(), std::vector<TDrawObject*>{box});
  // The paint bounds add the subject's centre (1500, 5500) to the box {2000,2000,5000,4000},
  // giving {1500,2000,5000,5500}.
  EXPECT_EQ(box->GetPaintBounds(), (TRect{1500, 2000, 5000, 5500}));
  drawing->DeleteMember(subject);
  EXPECT_EQ(drawing->MemberCount(), 0);
}

// CopyObject gives the copy the subject's dependents, so the box gains a second anchor. The box
// stays in the drawing until its last anchor is deleted.
TEST_F(DrawObj, ACopySharesDependentsAndAnAnchorOutlivesEitherCopy) {
  auto drawing = New<TDrawing>();
  auto* subject = AddRect(*drawing, TRect{0, 0, 100, 100});
  THintBox* box = drawing->AddHintBox(subject);
  auto* copy = static_cast<TRectObject*>(CopyObject(*subject));
  drawing->AddMember(copy);
  EXPECT_EQ(box->AnchorCount(), 2);
  drawing->DeleteMember(copy);
  EXPECT_EQ(drawing->IndexOfMember(box), 1) << "still held by its subject";
  EXPECT_EQ(box->AnchorCount(), 1);
  drawing->DeleteMember(subject);
  EXPECT_EQ(drawing->MemberCount(), 0);
}

// A clone remaps references between cloned members, so the box copy points at the subject copy,
// while the source keeps its own links.
TEST_F(DrawObj, ACloneOfAGroupRefersToItsOwnCopies) {
  auto group = New<TGroupObject>();
  auto* subject = AddRect(*group, TRect{0, 0, 100, 100});
  auto* box = NewObject<THintBox>();
  box->SetBounds(TRect{200, -300, 500, -100});
  group->AddMember(box);
  box->SetSubject(subject);
  std::unique_ptr<TGroupObject> clone(static_cast<TGroupObject*>(CloneObject(*group)));
  ASSERT_EQ(clone->MemberCount(), 2);
  auto* subjectCopy = clone->GetMember(0);
  auto* boxCopy = static_cast<THintBox*>(clone->GetMember(1));
  EXPECT_EQ(boxCopy->Subject(), subjectCopy);
  EXPECT_EQ(boxCopy->Anchor(), subjectCopy);
  EXPECT_EQ(boxCopy->AnchorCount(), 1);
  EXPECT_EQ(subjectCopy->Dependents(), std::vector<TDrawObject*>{boxCopy});
  EXPECT_EQ(subjectCopy->Group(), clone.get());
  EXPECT_EQ(box->AnchorCount(), 1) << "the source keeps its own relations";
  EXPECT_EQ(subject->Dependents(), std::vector<TDrawObject*>{box});
  EXPECT_EQ(boxCopy->Id, box->Id);
  // Twin is left nullptr on the source once cloning is done.
  EXPECT_EQ(subject->Twin, nullptr);
  // The clone is written with its own references, byte for byte like the source.
  EXPECT_EQ(ToHex(WriteTree(clone.get())), ToHex(WriteTree(group.get())));
  // Destroying the source leaves the clone's references intact, so the clone does not point into
  // the source.
  group.reset();
  EXPECT_EQ(boxCopy->Subject(), subjectCopy);
}

// ---------------------------------------------------------------------------------------------
// Nodes

TEST_F(DrawObj, EnclosingGroupsListTheNodesBelowThem) {
  TFakeWindow window;
  auto drawing = New<TDrawing>();
  drawing->SetWindow(&window);
  auto* wire = NewObject<TDrawTestWire>();
  // Passing a parent to the node's constructor makes the node a child of that object, as the node
  // lists below show.
  auto* wireNode = NewObject<TDrawTestNode>(wire);
  drawing->AddMember(wire);
  auto* block = NewObject<TDrawTestBlock>();
  auto* blockNode = NewObject<TDrawTestNode>(block);
  EXPECT_EQ(block->GetNodeList(), std::vector<TNodeBase*>{blockNode}) << "a node child is listed";
  drawing->AddMember(block);
  // Nodes of groups below the drawing are listed first and wire nodes last, even though the wire
  // was added first.
  EXPECT_EQ(drawing->GetNodeList(), (std::vector<TNodeBase*>{blockNode, wireNode}))
      << "wire nodes last";
  EXPECT_EQ(blockNode->Window(), &window);

  // Inserting a node the list already holds returns -1 and beeps the window instead of adding a
  // duplicate.
  EXPECT_EQ(drawing->InsertNode(0, blockNode), -1);
  EXPECT_GE(window.Beeps, 1);

  drawing->ResetNodes();
  EXPECT_EQ(blockNode->Resets, 1);
  drawing->ApplyChanges();
  EXPECT_EQ(blockNode->Passes, 1);

  // Removing the block drops its nodes from the drawing's list but not from the block's own. The
  // test then owns the block and deletes it.
  drawing->RemoveMember(block);
  EXPECT_EQ(drawing->GetNodeList(), std::vector<TNodeBase*>{wireNode});
  EXPECT_EQ(block->GetNodeList(), std::vector<TNodeBase*>{blockNode});
  delete block;
  // Deleting a node removes it from both the wire's list and the drawing's list.
  delete wireNode;
  EXPECT_EQ(drawing->NodeCount(), 0);
  EXPECT_EQ(wire->NodeCount(), 0);
}

TEST_F(DrawObj, NodeListsSurviveWritingReadingAndCopying) {
  auto drawing = New<TDrawing>();
  auto* block = NewObject<TDrawTestBlock>();
  auto* node = NewObject<TDrawTestNode>(block);
  drawing->AddMember(block);
  const TBytes bytes = WriteTree(drawing.get());
  auto read = ReadTreeAs<TDrawing>(bytes);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->NodeCount(), 1);
  auto* readBlock = read->GetMember(0);
  // After reading, the drawing's node list and the block's node list hold the same node, owned by
  // the read block.
  EXPECT_EQ(read->GetNode(0), readBlock->GetNode(0));
  EXPECT_EQ(read->GetNode(0)->Owner(), readBlock);
  // A copy gets new nodes owned by the copied members, not the source's nodes.
  std::unique_ptr<TCopyObject> copy(CopyObject(*drawing));
  auto* copied = static_cast<TDrawing*>(copy.get());
  ASSERT_EQ(copied->NodeCount(), 1);
  EXPECT_NE(copied->GetNode(0), node);
  EXPECT_EQ(copied->GetNode(0)->Owner(), copied->GetMember(0));
}

// ---------------------------------------------------------------------------------------------
// Labels

TEST_F(DrawObj, BlockLabelsGoThroughTheHooks) {
  // Labels are created and read through process-wide hooks, so the test installs its own and
  // restores empty hooks before returning.
  TLabelHooks hooks;
  hooks.CreateLabel = [](TBlockObject&, int points) -> TDrawObject* {
    auto* label = NewObject<TDrawTestText>();
    label->SetOption(DrawOption::AffectsAxes, false);
    label->Font.Height = points;
    label->SetBounds(TRect{0, 0, 400, 100});
    return label;
  };
  hooks.GetText = [](const TDrawObject& label) { return label.Name(); };
  hooks.SetText = [](TDrawObject& label, const std::string& text) { label.SetName(text); };
  SetLabelHooks(hooks);
  auto block = New<TDrawTestBlock>();
  AddRect(*block, TRect{0, 1000, 1000, 2000});
  block->ApplyChanges();
  block->SetLabelText("Gain");
  ASSERT_NE(block->Label(), nullptr);
  EXPECT_EQ(block->GetLabelText(), "Gain");
  // CreateLabel stores its points argument as the font height, so 9 is the size the block asked
  // for.
  EXPECT_EQ(static_cast<TDrawTestText*>(block->Label())->Font.Height, 9);
  EXPECT_TRUE(block->Label()->HasOption(DrawOption::IsLabel | DrawOption::LabelOrDisplay));
  EXPECT_FALSE(block->Label()->HasOption(DrawOption::Rotate));
  // Centred above the frame: top 1000 - (100 + 100) / 2.
  EXPECT_EQ(block->Label()->GetCenter(), (TPoint{500, 900}));
  // An empty text removes the label, leaving only the rect as a member.
  block->SetLabelText("");
  EXPECT_EQ(block->Label(), nullptr);
  EXPECT_EQ(block->MemberCount(), 1);
  SetLabelHooks(TLabelHooks{});
}

// ---------------------------------------------------------------------------------------------
// Hit tests

TEST_F(DrawObj, HitTestsUseOneScreenMillimetre) {
  TFakeWindow window;
  auto drawing = New<TDrawing>();
  auto* line = NewObject<TLineObject>();
  line->SetPoints(TPoint{0, 0}, TPoint{1000, 1000});
  line->SetPenWidth(40);
  drawing->AddMember(line);
  EXPECT_FALSE(line->HitTest(TPoint{500, 500}, 0)) << "not shown in a window";
  drawing->SetWindow(&window);
  EXPECT_TRUE(line->HitTest(TPoint{500, 500}, 0));
  EXPECT_TRUE(line->HitTest(TPoint{500 + 80, 500 - 80}, 0)) << "113 < 100 + 20";
  EXPECT_FALSE(line->HitTest(TPoint{500 + 90, 500 - 90}, 0)) << "127 > 120";
  window.Ruler().SetViewScale(2);
  EXPECT_TRUE(line->HitTest(TPoint{500 + 90, 500 - 90}, 0)) << "zoomed out, 200 units";

  window.Ruler().SetViewScale(1);
  auto* polygon = NewObject<TPolygonObject>();
  polygon->SetCorners({{0, 2000}, {1000, 2000}, {1000, 3000}});
  drawing->AddMember(polygon);
  // Without EditPoints, a polygon is hit anywhere inside its box {0,2000,1000,3000}.
  EXPECT_TRUE(polygon->HitTest(TPoint{300, 2700}, 0)) << "inside the box";
  polygon->SetOption(DrawOption::EditPoints, true);
  EXPECT_FALSE(polygon->HitTest(TPoint{300, 2700}, 0)) << "far from every segment";
  // With EditPoints, only points near a segment hit: (500, 2050) is 50 from the top edge. (500,
  // 2500) lies on the line from (1000, 3000) to (0, 2000), which is a segment only once the
  // polygon is closed.
  EXPECT_TRUE(polygon->HitTest(TPoint{500, 2050}, 0));
  EXPECT_FALSE(polygon->HitTest(TPoint{500, 2500}, 0));
  polygon->SetClosed(true);
  EXPECT_TRUE(polygon->HitTest(TPoint{500, 2500}, 0)) << "on the closing segment";

  auto* rect = AddRect(*drawing, TRect{5000, 0, 6000, 1000});
  // The rect's default pen adds nothing, so 99 units outside the left edge is within 100 and 101
  // units is outside.
  EXPECT_TRUE(rect->HitTest(TPoint{4901, 500}, 0));
  EXPECT_FALSE(rect->HitTest(TPoint{4899, 500}, 0));
  rect->SetVisible(false);
  EXPECT_FALSE(rect->HitTest(TPoint{5500, 500}, 0));
}

// ---------------------------------------------------------------------------------------------
// Painting

class DrawObjPaint : public DrawObj {
 protected:
  // 0.1 device units per logical unit.
  DrawObjPaint() : m_ruler(254, 254) {}

  // Clears the recorder, paints with an empty clip rectangle, and checks that every canvas save
  // was restored.
  const std::vector<TCanvasCall>& Paint(TDrawObject& obj) {
    m_canvas.Clear();
    obj.Paint(m_canvas, m_ruler, TRect{});
    EXPECT_EQ(m_canvas.SaveDepth(), 0);
    return m_canvas.Calls();
  }

  // Returns the first recorded call with the given op, or nullptr if there is none.
  static const TCanvasCall* Find(const std::vector<TCanvasCall>& calls, TCanvasOp op) {
    for (const TCanvasCall& c : calls)
      if (c.Op == op) return &c;
    return nullptr;
  }

  TRecordingCanvas m_canvas;
  TScaledRuler m_ruler;
};

TEST_F(DrawObjPaint, LineIsAStrokedPathWithTheModelPen) {
  auto line = New<TLineObject>();
  line->SetPoints(TPoint{100, 200}, TPoint{1100, 200});
  line->SetPenWidth(40);
  line->SetPenStyle(1);
  line->SetPenEndCap(0x200);
  line->SetPenColor(0x123456);
  const auto calls = Paint(*line);
  const TCanvasCall* lineTo = Find(calls, TCanvasOp::LineTo);
  ASSERT_NE(lineTo, nullptr);
  EXPECT_TRUE(lineTo->InPath);
  // At 0.1 device units per logical unit, (100, 200) and (1100, 200) become (10, 20) and (110,
  // 20), and pen width 40 becomes 4.
  EXPECT_EQ(lineTo->Points, (std::vector<TPoint>{{10, 20}, {110, 20}}));
  const TCanvasCall* stroke = Find(calls, TCanvasOp::StrokePath);
  ASSERT_NE(stroke, nullptr);
  // Pen style 1 and end cap 0x200 come out as Dash and Flat.
  EXPECT_EQ(stroke->State.Pen,
            (TPen{0x123456, 4, TPenStyle::Dash, TPenEndCap::Flat, TPenJoin::Round}));
  EXPECT_EQ(stroke->State.Brush.Kind, TBrushKind::Empty);
  EXPECT_EQ(Find(calls, TCanvasOp::StrokeAndFillPath), nullptr);

  // A Null pen strokes nothing, so no StrokePath reaches the canvas's back end (the screen
  // never drew one; the recorder used to list it).
  line->SetPenStyle(5);
  EXPECT_EQ(Find(Paint(*line), TCanvasOp::StrokePath), nullptr);
  line->SetVisible(false);
  // An invisible object records no canvas calls at all.
  EXPECT_TRUE(Paint(*line).empty());
}

TEST_F(DrawObjPaint, PolygonFillsOnlyWhenClosedAndTurnsYellowWhenHighlighted) {
  auto polygon = New<TPolygonObject>();
  polygon->SetCorners({{0, 0}, {1000, 0}, {1000, 500}});
  polygon->SetFillColor(0x00FF00);
  auto calls = Paint(*polygon);
  // An open polygon is drawn as a polyline and stroked only. It gets no CloseFigure and no fill,
  // even with a fill colour set.
  const TCanvasCall* polyline = Find(calls, TCanvasOp::Polyline);
  ASSERT_NE(polyline, nullptr);
  EXPECT_EQ(polyline->Points, (std::vector<TPoint>{{0, 0}, {100, 0}, {100, 50}}));
  EXPECT_NE(Find(calls, TCanvasOp::StrokePath), nullptr);
  EXPECT_EQ(Find(calls, TCanvasOp::CloseFigure), nullptr);

  polygon->SetClosed(true);
  polygon->SetState(DrawState::Highlighted, true);
  // Closed, it is filled with its own colour. Highlighted, its pen turns yellow while the brush
  // keeps the fill colour.
  calls = Paint(*polygon);
  const TCanvasCall* fill = Find(calls, TCanvasOp::StrokeAndFillPath);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->State.Brush, TBrush::Solid(0x00FF00));
  EXPECT_EQ(fill->State.Pen.Color, ColorYellow);
  EXPECT_NE(Find(calls, TCanvasOp::CloseFigure), nullptr);

  polygon->SetCorners({{0, 0}});
  EXPECT_EQ(Find(Paint(*polygon), TCanvasOp::Polyline), nullptr) << "fewer than two corners";
}

TEST_F(DrawObjPaint, RectangleBrushAndBackgroundRules) {
  auto rect = New<TRectObject>();
  rect->SetBounds(TRect{1234, -95, 2234, 905});
  rect->SetPenWidth(40);
  // No fill: no brush, a transparent background.
  auto calls = Paint(*rect);
  const TCanvasCall* fill = Find(calls, TCanvasOp::StrokeAndFillPath);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->State.Brush.Kind, TBrushKind::Empty);
  EXPECT_EQ(fill->State.BackgroundMode, TBackgroundMode::Transparent);
  // The outline runs through the device bounds (123, -9) .. (223, 91) inset by half the pen.
  const TCanvasCall* move = Find(calls, TCanvasOp::MoveTo);
  ASSERT_NE(move, nullptr);
  // The pen of 40 is 4 device units, so half of it, 2, moves the top-left corner (123, -9) to
  // (125, -7).
  EXPECT_EQ(move->Points[0], (TPoint{125, -7}));

  // A hatch on the fill colour, starting at the object's corner.
  rect->SetFillColor(0x00FF00);
  rect->SetHatchStyle(2);
  rect->SetHatchColor(0x0000FF);
  rect->SetBackColor(0xFF0000);
  // With a hatch colour set, the hatch is drawn in that colour, and the fill colour becomes the
  // opaque background.
  fill = Find(calls = Paint(*rect), TCanvasOp::StrokeAndFillPath);
  EXPECT_EQ(fill->State.Brush, TBrush::Hatched(THatchStyle::ForwardDiagonal, 0x0000FF));
  EXPECT_EQ(fill->State.BackgroundMode, TBackgroundMode::Opaque);
  EXPECT_EQ(fill->State.BackgroundColor, 0x00FF00u);
  EXPECT_EQ(fill->State.BrushOrigin, (TPoint{3, -1})) << "123 % 8 and -9 % 8, truncating";

  // Without a hatch colour the hatch style does not count; the background is BackColor.
  rect->SetHatchColor(ColorNone);
  fill = Find(calls = Paint(*rect), TCanvasOp::StrokeAndFillPath);
  EXPECT_EQ(fill->State.Brush, TBrush::Solid(0x00FF00));
  EXPECT_EQ(fill->State.BackgroundColor, 0xFF0000u);

  rect->SetRounded(true);
  const TCanvasCall* round = Find(Paint(*rect), TCanvasOp::RoundRect);
  ASSERT_NE(round, nullptr);
  // Corners of 100 on a shape 96 wide: the canvas cuts them to the shape (as drawn on screen).
  EXPECT_EQ(round->Extra, (std::vector<int>{96, 96}));
  // The shape rectangle is the device bounds inset by 2 on every side: 223 - 2 = 221 and 91 - 2 =
  // 89.
  EXPECT_EQ(round->Points, (std::vector<TPoint>{{125, -7}, {221, 89}})) << "the shape rectangle";
}

TEST_F(DrawObjPaint, EllipseMarkerCommentBoxAndZoomShapes) {
  auto ellipse = New<TEllipseObject>();
  ellipse->SetBounds(TRect{0, 0, 1000, 500});
  // The ellipse's bounds scale straight to device units: {0,0,1000,500} becomes {0,0,100,50}.
  EXPECT_EQ(Find(Paint(*ellipse), TCanvasOp::Ellipse)->Points,
            (std::vector<TPoint>{{0, 0}, {100, 50}}));

  auto marker = New<TNodeSquare>();
  marker->SetOffset(TPoint{1000, 1000});
  const TCanvasCall* square = Find(Paint(*marker), TCanvasOp::Rectangle);
  ASSERT_NE(square, nullptr);
  // The offset (1000, 1000) becomes (100, 100) in device units, and the square spans 5 device
  // units to each side of it, drawn and filled in red.
  EXPECT_EQ(square->Points, (std::vector<TPoint>{{95, 95}, {105, 105}}));
  EXPECT_EQ(square->State.Pen.Color, ColorRed);
  EXPECT_EQ(square->State.Brush, TBrush::Solid(ColorRed));
  marker->Circle = true;
  EXPECT_NE(Find(Paint(*marker), TCanvasOp::Ellipse), nullptr);

  auto drawing = New<TDrawing>();
  auto* subject = AddRect(*drawing, TRect{0, 5000, 1000, 6000});
  THintBox* box = drawing->AddHintBox(subject);
  box->SetFillColor(0xE0FFFF);
  box->SetPenColor(0x0000FF);
  const TCanvasCall* outline = Find(Paint(*box), TCanvasOp::Polygon);
  ASSERT_NE(outline, nullptr);
  // The subject's centre (500, 5500) lies left of the box (1000 .. 4000).
  EXPECT_EQ(
      outline->Points,
      (std::vector<TPoint>{{100, 200}, {400, 200}, {400, 400}, {100, 400}, {50, 550}, {100, 300}}));
  // The outline keeps the standard pen even though the box's pen colour was set, while the fill
  // colour is used for the brush.
  EXPECT_EQ(outline->State.Pen, TPen{}) << "the standard black pen";
  EXPECT_EQ(outline->State.Brush, TBrush::Solid(0xE0FFFF));

  auto zoom = New<TZoomObject>();
  zoom->SetBounds(TRect{0, 0, 100, 100});
  EXPECT_NE(Find(Paint(*zoom), TCanvasOp::FocusRect), nullptr);
}

TEST_F(DrawObjPaint, PicturesPaintTheirImageOrAPlaceholder) {
  auto picture = New<TPictureObject>();
  picture->SetBounds(TRect{0, 0, 300, 200});
  auto calls = Paint(*picture);
  EXPECT_EQ(Find(calls, TCanvasOp::Picture), nullptr);
  EXPECT_NE(Find(calls, TCanvasOp::Rectangle), nullptr) << "no graphic: the placeholder";
  picture->SetPicture(TExtPicture::FromImageFile(ReadPictureFixture("rgb_3x2.png")));
  // With a graphic, the image is drawn into the device bounds {0,0,30,20}, and Extra holds the
  // image's 3 by 2 pixel size.
  const TCanvasCall* image = Find(Paint(*picture), TCanvasOp::Picture);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Extra, (std::vector<int>{3, 2}));
  EXPECT_EQ(image->Points, (std::vector<TPoint>{{0, 0}, {30, 20}}));

  auto builtIn = New<TResMetafileObject>();
  builtIn->SetBounds(TRect{0, 0, 300, 200});
  // Numbers that SetResourceNumber rejects return false and leave the stored number unchanged, so
  // 104 remains after 0 is refused.
  EXPECT_FALSE(builtIn->SetResourceNumber(99)) << "not a built-in picture";
  EXPECT_TRUE(builtIn->SetResourceNumber(104));
  EXPECT_FALSE(builtIn->SetResourceNumber(0));
  EXPECT_EQ(builtIn->ResourceNumber(), 104);
  EXPECT_NE(Find(Paint(*builtIn), TCanvasOp::Rectangle), nullptr);
}

// One row of the frame table: where the frame sits, the block's Sum, Discrete and marked settings,
// and the pen colour and brush the frame must be painted with.
struct TFrameCase {
  const char* Name;
  bool InBlock, Sum, Discrete, Marked;
  TColor Pen;
  TBrush Brush;
};

// A frame with SymbolFrame set ignores its own fill, and, inside a block, its own pen too. The
// block's sum, discrete and marked state choose the colours, and marked wins over both sum and
// discrete.
TEST_F(DrawObjPaint, SymbolFramesTakeTheirColoursFromTheBlock) {
  const TColor bk = DrawSettings().ObjectBkColor;
  const TColor td = DrawSettings().ObjectBkColorTD;
  const TFrameCase cases[] = {
      {"free frame", false, false, false, false, 0x00FF00, TBrush::Solid(bk)},
      {"block", true, false, false, false, ColorBlack, TBrush::Solid(bk)},
      {"time-discrete block", true, false, true, false, ColorBlack, TBrush::Solid(td)},
      {"sum block", true, true, false, false, ColorBlack, TBrush::Empty()},
      {"marked sum block", true, true, false, true, ColorRed, TBrush::Solid(0xCCCCFF)},
      {"marked block", true, false, true, true, ColorRed, TBrush::Solid(0xCCCCFF)},
  };
  for (const TFrameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto block = New<TDrawTestBlock>();
    block->Sum = c.Sum;
    block->Discrete = c.Discrete;
    block->SetMarked(c.Marked);
    auto frame = New<TRectObject>();
    frame->SetBounds(TRect{0, 0, 1000, 1000});
    frame->SetPenColor(0x00FF00);
    frame->SetFillColor(0x123456);
    frame->SetOption(DrawOption::SymbolFrame, true);
    // The raw pointer is kept because release empties frame when the frame moves into the block.
    TRectObject* painted = frame.get();
    if (c.InBlock) block->AddMember(frame.release());
    const TCanvasCall* fill = Find(Paint(*painted), TCanvasOp::StrokeAndFillPath);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->State.Pen.Color, c.Pen);
    EXPECT_EQ(fill->State.Brush, c.Brush);
  }
}

TEST_F(DrawObjPaint, GroupsPaintMembersInOrderAndWiresLast) {
  auto group = New<TGroupObject>();
  auto* wire = NewObject<TDrawTestWire>();
  wire->SetCorners({{0, 0}, {1000, 0}});
  group->AddMember(wire);
  AddRect(*group, TRect{0, 0, 500, 500});
  auto* ellipse = NewObject<TEllipseObject>();
  ellipse->SetBounds(TRect{9000, 9000, 9500, 9500});
  group->AddMember(ellipse);
  m_canvas.Clear();
  // This call passes a real clip rectangle, unlike the Paint helper, so members outside it are
  // skipped.
  group->Paint(m_canvas, m_ruler, TRect{0, 0, 2000, 2000});
  std::vector<TCanvasOp> drawn;
  // Only fill, stroke and ellipse ops are collected, which leaves one entry per painted member.
  for (const TCanvasCall& c : m_canvas.Calls())
    if (c.Op == TCanvasOp::StrokeAndFillPath || c.Op == TCanvasOp::StrokePath ||
        c.Op == TCanvasOp::Ellipse)
      drawn.push_back(c.Op);
  EXPECT_EQ(drawn, (std::vector<TCanvasOp>{TCanvasOp::StrokeAndFillPath, TCanvasOp::StrokePath}))
      << "the rectangle, then the wire; the ellipse lies outside the clip";
}

// ---------------------------------------------------------------------------------------------

TEST_F(DrawObj, WindowServicesReachOnlyObjectsThatAWindowShows) {
  auto rect = New<TRectObject>();
  // Without a window, the report is dropped, so only the second report reaches the log.
  rect->ReportError(TLogKind::Error, 17, "no window");
  TFakeWindow window;
  rect->SetWindow(&window);
  rect->ReportError(TLogKind::Error, 17, "dropped nothing");
  ASSERT_EQ(window.Log.Count(), 1);
  EXPECT_EQ(window.Log.Get(0)->Obj, rect.get());
  EXPECT_EQ(window.Log.Get(0)->Code, 17);

  std::vector<TMenuEntry> menu;
  // With Fixed set, the rect's menu has two entries. The second is checked, and running its action
  // clears Fixed.
  rect->SetFixed(true);
  rect->BuildPopupMenu(menu);
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].Id, "ids_drwobj_fliphorz");
  EXPECT_TRUE(menu[0].Enabled);
  EXPECT_TRUE(menu[1].Checked);
  menu[1].Action();
  EXPECT_FALSE(rect->HasOption(DrawOption::Fixed));
  // A read-only window leaves the entries in place but disabled.
  window.IsReadOnly = true;
  menu.clear();
  rect->BuildPopupMenu(menu);
  EXPECT_FALSE(menu[0].Enabled);

  auto group = New<TGroupObject>();
  menu.clear();
  group->BuildPopupMenu(menu);
  // A plain group adds an Ungroup entry at the end; a library group does not.
  EXPECT_EQ(menu.back().Id, "ids_drwobj_ungroup");
  menu.clear();
  New<TLibraryGroup>()->BuildPopupMenu(menu);
  EXPECT_EQ(menu.size(), 2u) << "only a plain group offers Ungroup";
}

// Each level indents by three spaces. A group lists its nodes, each with its links, before its
// members, and selected objects are marked at the end of their line.
TEST_F(DrawObj, DebugListing) {
  auto group = New<TGroupObject>();
  group->Id = 7;
  auto* line = NewObject<TLineObject>();
  group->AddMember(line);
  line->Id = 8;
  line->SetName("L");
  line->SetSelected(true);
  auto* node = NewObject<TDrawTestNode>(group.get());
  node->Id = 9;
  auto* other = NewObject<TDrawTestNode>();
  other->Id = 10;
  node->Links.push_back(other);
  std::ostringstream out;
  group->DumpDebug(out, 0);
  EXPECT_EQ(out.str(),
            "Object: 7  TGroupObject  \n"
            "   Node 0: 9  TDrawTestNode  \n"
            "      Link 0: 10  TDrawTestNode\n"
            "   Object: 8  TLineObject  L   Selected\n");
  // other was made without a parent, so no object owns it and the test deletes it itself.
  delete other;
}

}  // namespace
}  // namespace cvx
