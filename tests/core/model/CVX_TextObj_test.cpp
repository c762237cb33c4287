// SPDX-License-Identifier: GPL-3.0-or-later
// Texts, integer fields and tables: line breaks, layout and painting in the four orientations,
// font fitting, storing, hostile files and in-place editing through a fake edit control.
#include "model/CVX_TextObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

#include "CVX_DrawTest_support.h"
#include "base/CVX_Multilingual.h"
#include "base/CVX_ExtStream.h"
#include "model/CVX_GridObj.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx::test {
namespace {

// An edit control that remembers what the model did with it.
class TFakeEditor : public TInPlaceEditor {
 public:
  // Every override only stores what it receives, so a test can read back the font, colours, place,
  // range and selection the model handed to its editor.
  void SetText(const std::string& text) override { Value = text; }
  std::string Text() const override { return Value; }
  void SetFont(const TLogFont& deviceFont) override { Font = deviceFont; }
  void SetColors(TColor background, TColor text) override { Back = background, Fore = text; }
  void Place(const TRect& deviceRect) override { Rect = deviceRect; }
  void SetMinWidth(int width) override { MinWidth = width; }
  void SetRange(std::int32_t minValue, std::int32_t maxValue) override {
    RangeMin = minValue, RangeMax = maxValue;
  }
  void Show() override { Shown = true; }
  void Hide() override { Shown = false; }
  void SetFocus() override {}
  // The selection counts bytes of Value, not characters.
  void SelectAll() override { SelStart = 0, SelLength = static_cast<int>(Value.size()); }
  void GetSelection(int& start, int& length) const override {
    start = SelStart, length = SelLength;
  }
  void SetSelection(int start, int length) override { SelStart = start, SelLength = length; }

  // The user types: the text changes and the control fires its change event.
  void Type(const std::string& text) {
    Value = text;
    if (OnChange) OnChange();
  }
  // A copy runs: the object may clear its events inside the handler.
  bool Press(TEditorKey key, std::uint32_t shift = 0) {
    // With no handler installed, the key counts as not handled and Press returns false.
    const auto handler = OnKey;
    return handler && handler(key, shift);
  }

  // Value doubles as what the model set and what the user typed last.
  std::string Value;
  TLogFont Font;
  TColor Back = 0, Fore = 0;
  TRect Rect;
  int MinWidth = 0;
  std::int32_t RangeMin = 0, RangeMax = 0;
  bool Shown = false;
  int SelStart = 0, SelLength = 0;
};

// A canvas whose text measures linearly: the line height is Scale x the character height and
// every character advances by Scale x Width (x half the height when Width is 0).
class TLinearCanvas : public TRecordingCanvas {
 public:
  explicit TLinearCanvas(int scale) : m_scale(scale) {}

 protected:
  // For example, with scale 2 and a font of Height -100 and Width 0, the advance is 50. "AB" then
  // measures 2 x 50 x 2 = 200 wide and 200 high.
  TTextSize DoTextExtent(std::string_view text) override {
    const TLogFont& f = State().Font;
    // A font Width of 0 falls back to half the height; the heights used here are negative, so
    // -Height / 2 is positive.
    const int advance = f.Width > 0 ? f.Width : -f.Height / 2;
    return TTextSize{m_scale * advance * CharCount(text), TextMetrics().Height};
  }
  TTextMetrics DoTextMetrics() override {
    TTextMetrics m;
    // Height and Ascent are both scale times the character height, so at scale 2 a line is twice
    // as tall as the font.
    m.Height = m.Ascent = m_scale * -State().Font.Height;
    return m;
  }

 private:
  int m_scale;
};

// The drawing window with in-place editing; the tool ends editing like the select tool.
class TEditWindow : public TFakeWindow, public TEditorHost {
 public:
  // Kind and setup are recorded before the refusal check, so a test can inspect them even when no
  // editor is given.
  TInPlaceEditor* CreateInPlaceEditor(TEditorKind kind, const TEditorSetup& setup) override {
    LastKind = kind;
    LastSetup = setup;
    if (RefuseEditors) return nullptr;
    Editors.push_back(std::make_unique<TFakeEditor>());
    return Editors.back().get();
  }
  // Releasing only records the pointer. The editor stays owned by Editors, so Current() can still
  // be inspected after a release.
  void ReleaseInPlaceEditor(TInPlaceEditor* editor) override { Released.push_back(editor); }
  TCanvas* MeasureCanvas() override { return Measure.get(); }
  // This acts only on Target, which Make sets to the most recently made TEditObject.
  void EndTextEdit() override {
    if (Target) Target->SetEditing(false);
  }
  void LeaveTextEdit() override { ++Leaves; }

  TFakeEditor* Current() { return Editors.empty() ? nullptr : Editors.back().get(); }

  // Tests that need predictable measuring replace this with a TLinearCanvas.
  std::unique_ptr<TCanvas> Measure = std::make_unique<TRecordingCanvas>();
  std::vector<std::unique_ptr<TFakeEditor>> Editors;
  std::vector<TInPlaceEditor*> Released;
  TEditObject* Target = nullptr;
  TEditorKind LastKind = TEditorKind::None;
  TEditorSetup LastSetup;
  bool RefuseEditors = false;
  int Leaves = 0;
};

class TextObjTest : public ::testing::Test {
 protected:
  // Classes are registered once for the suite so that reading and NewObject can find them.
  static void SetUpTestSuite() {
    RegisterTestClasses();
    RegisterTextClasses();
  }
  template <class T>
  std::unique_ptr<T> Make() {
    // The object is owned by the caller. When it is a TEditObject it also becomes Target,
    // replacing any earlier one.
    std::unique_ptr<T> obj(NewObject<T>());
    obj->SetWindow(&Window);
    if constexpr (std::is_base_of_v<TEditObject, T>) Window.Target = obj.get();
    return obj;
  }
  // Builds a laid-out text at the point (1000, 1000). Each 900 of orientation is one
  // counter-clockwise quarter turn, so 2700 means three turns.
  std::unique_ptr<TTextObject> Text(const std::string& text, std::int32_t height,
                                    std::int32_t orientation = 0) {
    auto t = Make<TTextObject>();
    TLogFont f = t->GetFont();
    f.Height = height;
    t->SetFont(f);
    // Only turning gives a text its direction: a font handed to SetFont keeps the old one.
    t->SetOption(DrawOption::Rotate, true);
    for (std::int32_t o = 0; o < orientation; o += 900)
      t->RotateOrFlip(t->GetDoubleCenter(), TTurnKind::CounterClockwise);
    // A zero-size box at (1000, 1000) leaves the size to the layout that UpdateIfModified runs.
    t->SetBounds(TRect{1000, 1000, 1000, 1000});
    t->SetText(text);
    t->UpdateIfModified();
    return t;
  }
  TEditWindow Window;
};

// Any \n, \r or \r\n becomes \r\n. A trailing break adds an empty last line, so "a\n\nb\r" gives 4
// lines: a, empty, b, empty. An empty text is still one line.
TEST_F(TextObjTest, LineBreaksAreNormalisedAndSplit) {
  const struct {
    const char* In;
    const char* Stored;
    std::size_t Lines;
  } cases[] = {
      {"", "", 1},           {"a", "a", 1},           {"a\nb", "a\r\nb", 2},
      {"a\rb", "a\r\nb", 2}, {"a\r\nb", "a\r\nb", 2}, {"a\n\nb\r", "a\r\n\r\nb\r\n", 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeLineBreaks(c.In), c.Stored) << c.In;
    EXPECT_EQ(SplitLines(c.In).size(), c.Lines) << c.In;
    EXPECT_EQ(SplitLines(c.Stored).size(), c.Lines) << c.In;
  }
  auto t = Text("one\ntwo", -100);
  EXPECT_EQ(t->Text(), "one\r\ntwo");
  // The stored form is kept as read: a text read from a file is not rewritten.
  EXPECT_EQ(ReadTreeAs<TTextObject>(WriteTree(t.get()))->Text(), "one\r\ntwo");
}

// Height -100 on the recording canvas: characters 50 wide, lines 120 high.
TEST_F(TextObjTest, LayoutKeepsTheCornerOfTheTextDirection) {
  // "ABC\nD" at -100 is 3 x 50 = 150 along the text and 2 x 120 = 240 across it. At 900 the text
  // runs upwards from (1000, 1000), so the top is 850. At 1800 both extents lie to the left and
  // above; at 2700 both lie to the right and below.
  const struct {
    std::int32_t Orientation;
    TRect Expected;
  } cases[] = {
      {0, {1000, 1000, 1150, 1240}},
      {900, {1000, 850, 1240, 1000}},
      {1800, {850, 760, 1000, 1000}},
      {2700, {1000, 1000, 1240, 1150}},
  };
  for (const auto& c : cases) {
    auto t = Text("ABC\nD", -100, c.Orientation);
    EXPECT_EQ(t->GetBounds(), c.Expected) << c.Orientation;
  }
  auto empty = Text("", -100);
  // An empty text still takes one character (50) and one line (120), yet it is not big enough to
  // keep.
  EXPECT_EQ(empty->GetBounds(), (TRect{1000, 1000, 1050, 1120}));
  EXPECT_FALSE(empty->IsBigEnough());
  EXPECT_TRUE(Text("x", -100)->IsBigEnough());
}

// The first line starts at the corner where the text direction begins, moved by the full width of
// 150 for right alignment and by half of it for centring. The second line is 120 further across,
// for example 1000 - 120 = 880 at 1800.
TEST_F(TextObjTest, PaintingStartsWhereTheTextDirectionBegins) {
  const struct {
    std::int32_t Orientation;
    std::int32_t Alignment;
    TPoint First;
    TPoint Second;
    THorzTextAlign Align;
  } cases[] = {
      {0, 0, {1000, 1000}, {1000, 1120}, THorzTextAlign::Left},
      {0, 1, {1150, 1000}, {1150, 1120}, THorzTextAlign::Right},
      {0, 2, {1075, 1000}, {1075, 1120}, THorzTextAlign::Center},
      {900, 0, {1000, 1000}, {1120, 1000}, THorzTextAlign::Left},
      {900, 1, {1000, 850}, {1120, 850}, THorzTextAlign::Right},
      {1800, 0, {1000, 1000}, {1000, 880}, THorzTextAlign::Left},
      {1800, 2, {925, 1000}, {925, 880}, THorzTextAlign::Center},
      {2700, 0, {1240, 1000}, {1120, 1000}, THorzTextAlign::Left},
      {2700, 1, {1240, 1150}, {1120, 1150}, THorzTextAlign::Right},
  };
  for (const auto& c : cases) {
    auto t = Text("ABC\nD", -100, c.Orientation);
    t->SetTextAlignment(c.Alignment);
    TRecordingCanvas canvas;
    t->Paint(canvas, Window.Ruler(), TRect{});
    std::vector<const TCanvasCall*> texts;
    for (const auto& call : canvas.Calls())
      if (call.Op == TCanvasOp::TextOut) texts.push_back(&call);
    // Each line is painted with its own TextOut.
    ASSERT_EQ(texts.size(), 2u) << c.Orientation;
    EXPECT_EQ(texts[0]->Text, "ABC");
    EXPECT_EQ(texts[1]->Text, "D");
    EXPECT_EQ(texts[0]->Points[0], c.First) << c.Orientation << "/" << c.Alignment;
    EXPECT_EQ(texts[1]->Points[0], c.Second) << c.Orientation << "/" << c.Alignment;
    EXPECT_EQ(texts[0]->State.HorzAlign, c.Align);
    // The escapement of the painting font matches the orientation, and text is drawn with a
    // transparent background.
    EXPECT_EQ(texts[0]->State.Font.Escapement, c.Orientation);
    EXPECT_EQ(texts[0]->State.BackgroundMode, TBackgroundMode::Transparent);
  }
}

TEST_F(TextObjTest, TinyFontsSwitchFaceOrBecomeADottedLine) {
  // A height of 8 is painted in "Small Fonts" with width 0 instead of the object's own face.
  auto small = Text("AB", -8);
  TRecordingCanvas canvas;
  small->Paint(canvas, Window.Ruler(), TRect{});
  const auto out = std::find_if(canvas.Calls().begin(), canvas.Calls().end(),
                                [](const TCanvasCall& c) { return c.Op == TCanvasOp::TextOut; });
  ASSERT_NE(out, canvas.Calls().end());
  EXPECT_EQ(out->State.Font.FaceNameText(), "Small Fonts");
  EXPECT_EQ(out->State.Font.Width, 0);

  auto dot = Text("ABCDEF", -1);  // one unit high: nothing readable
  dot->SetTextBackColor(0x00FF00);
  canvas.Clear();
  dot->Paint(canvas, Window.Ruler(), TRect{});
  const TRect b = dot->GetBounds();
  std::vector<const TCanvasCall*> pixels;
  for (const auto& call : canvas.Calls()) {
    EXPECT_NE(call.Op, TCanvasOp::TextOut);
    if (call.Op == TCanvasOp::SetPixel) pixels.push_back(&call);
  }
  // The dotted line has one pixel per unit of width, along the top edge, starting at the left.
  ASSERT_EQ(pixels.size(), static_cast<std::size_t>(b.Right - b.Left));
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    EXPECT_EQ(pixels[i]->Points[0], (TPoint{b.Left + static_cast<std::int32_t>(i), b.Top}));
    // Even positions get colour 0 and odd ones get the text background colour.
    EXPECT_EQ(pixels[i]->Color, i % 2 ? 0x00FF00u : 0u);
  }
}

// Linear measuring with lines twice the character height: the fitted height is H / (2n)
// whenever that divides, otherwise within one unit; a width of W = 2 c k gives Width k.
TEST_F(TextObjTest, FitFontReachesTheClosedFormAndAlwaysEnds) {
  // "ABCD\nXY" has 2 lines of at most 4 characters. At scale 2 the lines take 4 x |Height| and the
  // width takes 2 x 4 x Width. For example, h = 400 gives k = 1 + 400 % 37 = 31, a box 248 wide,
  // and a fitted font of Height -100 and Width 31.
  Window.Measure = std::make_unique<TLinearCanvas>(2);
  auto t = Make<TTextObject>();
  t->SetText("ABCD\nXY");
  for (std::int32_t h = 1; h <= 2000; ++h) {
    const std::int32_t k = 1 + h % 37;
    t->SetBounds(TRect{0, 0, 2 * 4 * k, h});
    const TLogFont f = t->GetFont();
    if (h >= 4) {
      EXPECT_LE(std::abs(4 * -f.Height - h), 3) << h;
      if (h % 4 == 0) {
        EXPECT_EQ(f.Height, -h / 4) << h;
      }
    } else {
      // Below a height of 4 the two lines cannot fit even at height 1, so the font stops at -1.
      EXPECT_EQ(f.Height, -1) << h;  // does not fit even at the smallest size
    }
    EXPECT_EQ(f.Width, k) << h;
  }
  // Too narrow even at width 1: the loop stops at 1.
  t->SetBounds(TRect{0, 0, 3, 400});
  // A box 3 wide is narrower than 8 x 1, so fitting stops at Width 1.
  EXPECT_EQ(t->GetFont().Width, 1);
  // Nothing to fit: no window, an empty text or an empty box.
  const TLogFont before = t->GetFont();
  // A box of zero width leaves the font untouched.
  t->SetBounds(TRect{0, 0, 0, 500});
  EXPECT_EQ(t->GetFont(), before);
}

// Each of the four classes is written, read back as a list of exactly one object, and written
// again; the two writes must match byte for byte.
TEST_F(TextObjTest, EveryClassWritesReadsAndWritesTheSameBytes) {
  auto text = Text("two\nlines", -200, 900);
  text->SetTextAlignment(2);
  text->SetTextBackColor(0x123456);
  auto integer = Make<TIntegerObject>();
  integer->SetText("42");
  integer->MinValue = -5;
  integer->MaxValue = 99;
  auto grid = Make<TStringGridObject>();
  grid->SetSize(3, 2);
  grid->SetColWidth(1, 1000);
  grid->SetCell(2, 1, "x");
  auto display = Make<TStdDataDisplay>();
  display->SetRowHeight(0, 123);
  const std::vector<TCopyObject*> objects = {text.get(), integer.get(), grid.get(), display.get()};
  for (TCopyObject* obj : objects) {
    const TBytes first = WriteTree(obj);
    auto read = ReadList(first);
    ASSERT_EQ(read.size(), 1u) << obj->ClassName();
    EXPECT_EQ(ToHex(WriteTree(read[0].get())), ToHex(first)) << obj->ClassName();
  }
  // Only a column width was set, so the read grid reports no row heights.
  auto back = ReadTreeAs<TStringGridObject>(WriteTree(grid.get()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetCell(2, 1), "x");
  EXPECT_EQ(back->GetColWidth(1), 1000);
  EXPECT_FALSE(back->HasRowHeights());
}

TEST_F(TextObjTest, DataDisplayFontFollowsTheSetting) {
  auto display = Make<TStdDataDisplay>();
  // The default height of a data display is -282 while ParamFontSize is 8.
  EXPECT_EQ(display->GetFont().Height, -282);
  TLogFont f = display->GetFont();
  f.Height = -999;
  display->SetFont(f);
  const TBytes bytes = WriteTree(display.get());
  // When read back, the font height follows the setting and not the -999 in the file.
  TextSettings().ParamFontSize = 10;
  EXPECT_EQ(ReadTreeAs<TStdDataDisplay>(bytes)->GetFont().Height, -353);
  // The shared setting is put back for later tests. The check above is an EXPECT rather than an
  // ASSERT, so this line still runs when it fails.
  TextSettings().ParamFontSize = 8;
}

// A string grid that writes hostile table fields; reading it runs the real ReadData.
class THostileGrid : public TStringGridObject {
  CVX_STREAMABLE(THostileGrid)
 public:
  // The table fields of TStringGridObject are skipped: after the TEditObject part, whatever Fields
  // writes takes their place, so the real ReadData meets exactly those values.
  void WriteData(TExtWriter& writer) const override {
    TEditObject::WriteData(writer);
    Fields(writer);
  }
  std::function<void(TExtWriter&)> Fields;
};

TEST_F(TextObjTest, HostileTablesEndInReadErrors) {
  // The hostile class needs its own class identifier to be written and read at all.
  RegisterCopyClass<THostileGrid>(9120);
  auto table = [](std::int32_t rows, std::int32_t cols, TPoint current, bool widths,
                  std::int32_t width) {
    // Writes the table layout as ReadData expects it: two integers, row and column counts, the
    // current cell, an integer, a widths flag with its widths, and two false flags.
    return [=](TExtWriter& w) {
      w.WriteInteger(640), w.WriteInteger(600), w.WriteInteger(rows), w.WriteInteger(cols);
      w.WritePoint(current);
      w.WriteInteger(7);
      w.WriteBoolean(widths);
      // At most three widths are written, so 5000 columns leave the reader short of data.
      for (std::int32_t i = 0; widths && i < std::min(cols, 3); ++i) w.WriteInteger(width);
      w.WriteBoolean(false);
      w.WriteBoolean(false);
    };
  };
  const struct {
    const char* Name;
    std::function<void(TExtWriter&)> Fields;
  } cases[] = {
      {"huge row count", table(0x7FFFFFFF, 3, {0, 0}, false, 0)},
      {"zero columns", table(3, 0, {0, 0}, false, 0)},
      {"negative rows", table(-4, 3, {0, 0}, false, 0)},
      {"current cell outside", table(3, 3, {3, 0}, false, 0)},
      {"negative current cell", table(3, 3, {0, -1}, false, 0)},
      {"widths missing", table(3, 5000, {0, 0}, true, 10)},
      {"negative width", table(3, 3, {0, 0}, true, -10)},
  };
  for (const auto& c : cases) {
    auto hostile = Make<THostileGrid>();
    hostile->Fields = c.Fields;
    const TBytes bytes = WriteTree(hostile.get());
    // Each malformed table must end in EReadError from ReadList, not in a grid built from bad
    // values.
    EXPECT_THROW(ReadList(bytes), EReadError) << c.Name;
  }
  // The same layout with sane values reads back, which shows that the lambda's format is the one
  // ReadData accepts.
  auto sane = Make<THostileGrid>();
  sane->Fields = table(3, 3, {2, 2}, true, 10);
  auto read = ReadTreeAs<TStringGridObject>(WriteTree(sane.get()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->GetColWidth(2), 10);
}

// A text written in the layout of older files: no WordWrap and Alignment before version 6,
// no TextId before version 5.
class TOldText : public TTextObject {
  CVX_STREAMABLE(TOldText)
 public:
  void WriteData(TExtWriter& writer) const override {
    // Only the TSingleObject part is written, followed by the old fields, so none of the current
    // TTextObject fields appear in the bytes.
    TSingleObject::WriteData(writer);
    const auto font = EncodeLogFont(m_font);
    writer.Write(font.data(), font.size());
    const std::uint8_t colors[8] = {1, 2, 3, 0, 0xFF, 0xFF, 0xFF, 0x1F};
    writer.Write(colors, sizeof colors);
    writer.WriteString(m_text);
    // Version 4 files carry no text identifier.
    if (Version >= 5) writer.WriteInteger(m_textId);
  }
  std::int32_t Version = 5;
};

TEST_F(TextObjTest, OlderFilesGetTheDefaultsOfTheirTime) {
  RegisterCopyClass<TOldText>(9121);
  for (const std::int32_t version : {4, 5}) {
    auto old = Make<TOldText>();
    old->SetText("old");
    old->SetTextId(7);
    old->SetText("old");
    old->SetWordWrap(false);
    old->SetTextAlignment(1);
    old->Version = version;
    // The read is told the file version, so it knows which fields to expect.
    auto read = ReadTreeAs<TTextObject>(WriteTree(old.get()), version);
    ASSERT_TRUE(read) << version;
    // Fields absent from older files get defaults: word wrap on, alignment 0 and no background
    // colour, whatever the written object had.
    EXPECT_TRUE(read->WordWrap());
    EXPECT_EQ(read->GetTextAlignment(), 0);
    EXPECT_EQ(read->GetTextColor(), 0x030201u);
    EXPECT_EQ(read->GetTextBackColor(), ColorNone);
    EXPECT_EQ(read->Text(), "old");
    // A stored identifier of 7 reads back as -7. Without the field it is 0.
    EXPECT_EQ(read->TextId(), version >= 5 ? -7 : 0) << version;
  }
}

TEST_F(TextObjTest, TurningATextTurnsItsFont) {
  const struct {
    TTurnKind Kind;
    std::uint32_t Allowed;
    std::int32_t Orientation;
  } cases[] = {
      {TTurnKind::CounterClockwise, DrawOption::Rotate, 900},
      {TTurnKind::Clockwise, DrawOption::Rotate, 2700},
      {TTurnKind::Clockwise, 0, 0},
      {TTurnKind::FlipVertical, DrawOption::FlipVert, 1800},
      {TTurnKind::FlipHorizontal, DrawOption::FlipHorz, 0},
  };
  for (const auto& c : cases) {
    auto t = Text("AB", -100);
    // All three turning options are cleared first, so each case allows exactly the one it names.
    t->SetOption(DrawOption::Rotate | DrawOption::FlipVert | DrawOption::FlipHorz, false);
    if (c.Allowed) t->SetOption(c.Allowed, true);
    // A counter-clockwise turn gives 900 and a clockwise one 2700. A vertical flip gives 1800,
    // while a horizontal flip and a turn that is not allowed both leave 0. Orientation and
    // Escapement always change together.
    t->TurnOrFlip(c.Kind);
    EXPECT_EQ(t->GetFont().Orientation, c.Orientation) << static_cast<int>(c.Kind);
    EXPECT_EQ(t->GetFont().Escapement, c.Orientation);
  }
}

TEST_F(TextObjTest, CellsWidthsAndDividersStayInBounds) {
  auto grid = Make<TStringGridObject>();
  grid->SetSize(3, 2);
  // Setting the default width of 640 does not count as a custom column width.
  grid->SetColWidth(0, 640);
  EXPECT_FALSE(grid->HasColWidths());
  // Column indices outside 0..2 are ignored.
  grid->SetColWidth(3, 10);
  grid->SetColWidth(-1, 10);
  EXPECT_FALSE(grid->HasColWidths());
  // A negative width is stored as 0.
  grid->SetColWidth(1, -50);
  EXPECT_EQ(grid->GetColWidth(1), 0);

  // A negative column or a row at MaxCount is refused. A cell outside the current 3 x 2 size but
  // within range is accepted.
  EXPECT_FALSE(grid->SetCell(-1, 0, "x"));
  EXPECT_FALSE(grid->SetCell(0, TGridObject::MaxCount, "x"));
  EXPECT_TRUE(grid->SetCell(4, 12, "far"));
  EXPECT_EQ(grid->GetCell(4, 12), "far");
  // A cell that was never set reads as an empty string.
  EXPECT_EQ(grid->GetCell(7, 400), "");
  // The size is clamped: -3 columns become 1 and a huge row count becomes MaxCount.
  grid->SetSize(-3, 1 << 30);
  EXPECT_EQ(grid->ColCount(), 1);
  EXPECT_EQ(grid->RowCount(), TGridObject::MaxCount);

  auto g = Make<TStringGridObject>();
  g->SetSize(3, 1);
  g->UpdateIfModified();
  // Three columns of 640 and one row of 600.
  EXPECT_EQ(g->GetBounds(), (TRect{0, 0, 1920, 600}));
  // Column 0 can give at most its 640, and column 2 takes what column 0 gives, ending at 1280.
  EXPECT_EQ(g->DragDivider(1, -1000), -640);  // column 0 shrinks to 0, no further
  EXPECT_EQ(g->GetColWidth(0), 0);
  EXPECT_EQ(g->GetColWidth(2), 1280);
  // Column 1 grows by the 1280 that column 2 had, so the total width stays 1920.
  EXPECT_EQ(g->DragDivider(2, 5000), 1280);  // the last column gives at most its width
  EXPECT_EQ(g->GetColWidth(1), 1920);
  EXPECT_EQ(g->GetColWidth(2), 0);
  g->ResizeLastColumn(-100);
  EXPECT_EQ(g->GetColWidth(2), 0);
  g->UpdateIfModified();
  EXPECT_EQ(g->GetBounds(), (TRect{0, 0, 1920, 600}));

  const struct {
    TPoint P;
    TPoint Cell;
  } hits[] = {
      {{-1, 5}, {-1, -1}}, {{0, 0}, {1, 0}}, {{1919, 599}, {1, 0}}, {{1920, 600}, {-1, -1}}};
  // Column 0 now has width 0, so x 0 already lies in column 1. The right and bottom edges (1920,
  // 600) lie outside the grid.
  for (const auto& h : hits) EXPECT_EQ(g->CellAt(h.P), h.Cell) << h.P.X << "," << h.P.Y;
  EXPECT_EQ(g->CellRect(1, 0), (TRect{0, 0, 1920, 600}));
}

// A table of 3 x 2 cells of 640 x 600 at (1000, 500) with its handles; options as a table
// that may be sized horizontally and moved (1 logical unit = 1 device unit).
std::unique_ptr<TStringGridObject> HandledGrid(TEditWindow& window, std::uint32_t options) {
  // Clearing every option first makes the options parameter the only source of the table's
  // abilities. Laid out, the grid grows to 3 x 640 by 2 x 600 from (1000, 500).
  std::unique_ptr<TStringGridObject> grid(NewObject<TStringGridObject>());
  grid->SetSize(3, 2);
  grid->SetOption(0x7FFFFFFF, false);
  grid->SetOption(options | DrawOption::Selectable, true);
  grid->SetBounds(TRect{1000, 500, 1000, 500});
  grid->SetWindow(&window);
  grid->CreateHandles();
  return grid;
}

// Fills Mode and HitCursor through the object's own hit test, as a press of the pointer would.
TDragInfo PressAt(TDrawObject& obj, const TPoint& p) {
  TDragInfo drag;
  drag.Start = drag.Last = TPointerRecord::At(p);
  obj.HitTestHandles(drag.Start, 0, drag);
  return drag;
}

constexpr std::uint32_t SizedTable =
    DrawOption::Grid | DrawOption::SizeHorz | DrawOption::MoveHorz | DrawOption::MoveVert;

TEST_F(TextObjTest, GridHandlesStandAtCornersAndDividers) {
  auto grid = HandledGrid(Window, SizedTable);
  ASSERT_EQ(grid->GetBounds(), (TRect{1000, 500, 2920, 1700}));
  // The four corners come first, then a top and a bottom handle for each inner divider: 1000 + 640
  // = 1640 and 1000 + 1280 = 2280.
  const std::vector<TPoint> points = {{1000, 500}, {2920, 500}, {2920, 1700}, {1000, 1700},
                                      {1640, 500}, {2280, 500}, {1640, 1700}, {2280, 1700}};
  ASSERT_EQ(grid->Handles().size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const THandle& h = grid->Handles()[i];
    EXPECT_EQ(h.Point, points[i]) << i;
    EXPECT_TRUE(h.Active) << i;
    EXPECT_EQ(h.Kind, static_cast<std::int16_t>(i + 1)) << i;
    EXPECT_EQ(h.Cursor, i < 4 ? HandleCursor::SizeHorz : HandleCursor::SplitColumn) << i;
  }
  // Handle 5 is the top of divider 1 and handle 8 the bottom of divider 2. Corner handles and
  // numbers past the last handle give 0.
  EXPECT_EQ(grid->DividerOfHandle(5), 1);
  EXPECT_EQ(grid->DividerOfHandle(8), 2);
  EXPECT_EQ(grid->DividerOfHandle(4), 0);
  EXPECT_EQ(grid->DividerOfHandle(9), 0);

  // A press within a few units of a handle hits it. Anywhere inside the table below a divider also
  // grabs that divider.
  const struct {
    TPoint P;
    std::int32_t Mode;
    std::int16_t Cursor;
  } hits[] = {
      {{1003, 502}, 1, HandleCursor::SizeHorz},            // corner handle
      {{1642, 498}, 5, HandleCursor::SplitColumn},         // divider handle on the top edge
      {{2283, 1100}, 8, HandleCursor::SplitColumn},        // inside, below divider 2
      {{1800, 1100}, DragMode::Move, HandleCursor::Drag},  // elsewhere inside
      {{1642, 2500}, DragMode::None, HandleCursor::None},  // below the table
  };
  for (const auto& h : hits) {
    const TDragInfo drag = PressAt(*grid, h.P);
    EXPECT_EQ(drag.Mode, h.Mode) << h.P.X << "," << h.P.Y;
    EXPECT_EQ(drag.HitCursor, h.Cursor) << h.P.X << "," << h.P.Y;
  }

  // Once the table may also size vertically, its corners get diagonal cursors.
  grid->SetOption(DrawOption::SizeVert, true);
  grid->CreateHandles();
  EXPECT_EQ(grid->Handles()[0].Cursor, HandleCursor::SizeNwSe);
  EXPECT_EQ(grid->Handles()[1].Cursor, HandleCursor::SizeNeSw);

  // The standard data display: every corner moves it, no divider can be grabbed.
  auto display = HandledGrid(Window, DrawOption::MoveHorz | DrawOption::MoveVert);
  // Without Grid and the size options, only the four corners are active, and they move the table.
  for (std::size_t i = 0; i < display->Handles().size(); ++i) {
    const THandle& h = display->Handles()[i];
    EXPECT_EQ(h.Active, i < 4) << i;
    if (i < 4) {
      EXPECT_EQ(h.Kind, DragMode::Move) << i;
    }
  }
  EXPECT_EQ(PressAt(*display, {2283, 1100}).Mode, DragMode::Move);

  // Handle numbers that equal the special drag modes are never hit as dividers.
  auto wide = HandledGrid(Window, SizedTable);
  // 600 columns give 4 corners plus 2 x 599 divider handles, 1202 in all.
  wide->SetSize(600, 1);
  wide->UpdateIfModified();
  wide->CreateHandles();
  ASSERT_EQ(wide->Handles().size(), 1202u);
  // Handle number n sits at index n - 1.
  for (std::int32_t number : {DragMode::Move, DragMode::Create, DragMode::CreateDone})
    EXPECT_FALSE(wide->Handles()[static_cast<std::size_t>(number - 1)].Active) << number;
  // The neighbouring handle numbers stay active.
  EXPECT_TRUE(wide->Handles()[998].Active);
  EXPECT_TRUE(wide->Handles()[1002].Active);
}

TEST_F(TextObjTest, GridDragsChangeColumnsNeverBelowZero) {
  // For example, "divider" drags 1642 to 1342, which is -300: column 0 becomes 340 and the last
  // column 640 + 300 = 940. The left corners move the table only horizontally here, so corner 1 at
  // (-100, -100) changes only the left edge.
  const struct {
    const char* Name;
    TPoint Press;
    std::vector<TPoint> Moves;
    TRect Bounds;
    std::vector<std::int32_t> Widths;
  } cases[] = {
      // The divider moves with the pointer; the last column gives what column 0 takes.
      {"divider", {1642, 1100}, {{1342, 1100}}, {1000, 500, 2920, 1700}, {340, 640, 940}},
      {"divider past the left",
       {1642, 1100},
       {{1342, 1100}, {-5000, 0}},
       {1000, 500, 2920, 1700},
       {0, 640, 1280}},
      {"divider past the right", {2282, 498}, {{9000, 0}}, {1000, 500, 2920, 1700}, {640, 1280, 0}},
      // The right corners change the last column only; the bottom follows the rows.
      {"corner 3", {2920, 1700}, {{3120, 1900}}, {1000, 500, 3120, 1700}, {640, 640, 840}},
      {"corner 2 past the left",
       {2920, 500},
       {{3120, 300}, {0, 300}},
       {1000, 500, 2280, 1700},
       {640, 640, 0}},
      // The left corners move the table (vertically only with "Can change size vertically").
      {"corner 1", {1000, 500}, {{900, 400}}, {900, 500, 2820, 1700}, {640, 640, 640}},
      {"corner 4", {1000, 1700}, {{1100, 1800}}, {1100, 500, 3020, 1700}, {640, 640, 640}},
      {"move", {1800, 1100}, {{1900, 1300}}, {1100, 700, 3020, 1900}, {640, 640, 640}},
  };
  for (const auto& c : cases) {
    auto grid = HandledGrid(Window, SizedTable);
    TDragInfo drag = PressAt(*grid, c.Press);
    ASSERT_NE(drag.Mode, DragMode::None) << c.Name;
    for (const TPoint& p : c.Moves) {
      // Changes are cleared before every step so that each DragTo must report a geometry change on
      // its own.
      grid->ClearChanges();
      grid->DragTo(p, drag);
      // Last is updated after each step, following the order a caller uses.
      drag.Last = TPointerRecord::At(p);
      EXPECT_TRUE(grid->ChangeFlags() & ChangeFlag::Geometry) << c.Name;
    }
    grid->FinishDrag(drag);
    EXPECT_EQ(grid->GetBounds(), c.Bounds) << c.Name;
    std::vector<std::int32_t> widths;
    for (std::int32_t i = 0; i < grid->ColCount(); ++i) widths.push_back(grid->GetColWidth(i));
    EXPECT_EQ(widths, c.Widths) << c.Name;
  }

  // With "Can change size vertically" the top-left corner moves the table on both axes.
  auto grid = HandledGrid(Window, SizedTable | DrawOption::SizeVert);
  // With SizeVert the same corner drag of (-100, -100) moves the table on both axes.
  TDragInfo drag = PressAt(*grid, {1000, 500});
  grid->DragTo({900, 400}, drag);
  EXPECT_EQ(grid->GetBounds(), (TRect{900, 400, 2820, 1600}));
}

TEST_F(TextObjTest, CreatingTextsAndTablesMovesThem) {
  // A new text or table follows the pointer as a move: size and font stay.
  Window.Measure = std::make_unique<TLinearCanvas>(2);
  auto text = Text("AB", -100);
  text->SetOption(DrawOption::MoveHorz | DrawOption::MoveVert, true);
  auto grid = HandledGrid(Window, SizedTable);
  for (TBoxObject* obj :
       {static_cast<TBoxObject*>(text.get()), static_cast<TBoxObject*>(grid.get())}) {
    const TRect before = obj->GetBounds();
    const TLogFont font = dynamic_cast<TEditObject&>(*obj).GetFont();
    TDragInfo drag;
    drag.Mode = DragMode::Create;
    drag.Start = drag.Last = TPointerRecord::At({0, 0});
    // BeginCreateDrag turns the creation drag into a move, so size and font stay.
    obj->BeginCreateDrag(drag);
    EXPECT_EQ(drag.Mode, DragMode::Move);
    obj->DragTo({300, 200}, drag);
    obj->FinishCreateDrag(drag);
    // The object moves by exactly (300, 200) from where the pointer started.
    EXPECT_EQ(obj->GetBounds(), OffsetRect(before, 300, 200));
    EXPECT_EQ(dynamic_cast<TEditObject&>(*obj).GetFont(), font);
  }
  // The creation handle of a table is its bottom-right corner.
  TDragInfo drag;
  // With Create mode, a drag 100 past the right edge widens the last column from 640 to 740.
  drag.Mode = DragMode::Create;
  grid->DragTo({grid->GetBounds().Right + 100, 0}, drag);
  EXPECT_EQ(grid->GetColWidth(2), 740);
}

TEST_F(TextObjTest, AResizeFitsTheFontAtTheEndAndSnappingKeepsIt) {
  Window.Measure = std::make_unique<TLinearCanvas>(2);
  auto t = Text("AB", -100);
  // "AB" at -100 on the linear canvas of scale 2 is 2 x 2 x 50 = 200 wide and 2 x 100 = 200 high.
  ASSERT_EQ(t->GetBounds(), (TRect{1000, 1000, 1200, 1200}));
  const TLogFont laidOut = t->GetFont();
  ASSERT_EQ(laidOut.Width, 0);
  TDragInfo drag;
  drag.Mode = DragMode::Move;
  // Finishing a move does not fit the font again.
  t->FinishDrag(drag);
  EXPECT_EQ(t->GetFont(), laidOut);
  // Finishing a drag of handle 3 fits the font to the box.
  drag.Mode = 3;
  t->FinishDrag(drag);
  EXPECT_EQ(t->GetFont().Height, -100);
  EXPECT_EQ(t->GetFont().Width, 50);  // 2 characters x 2 x 50 = the width of 200
  EXPECT_EQ(t->GetBounds(), (TRect{1000, 1000, 1200, 1200}));

  Window.Ruler().SetGridSize(100);
  // The move gives (1030, 1060, 1230, 1260), and snapping to 100 gives (1000, 1100, 1200, 1300).
  t->MoveBy(30, 60);
  const TLogFont fitted = t->GetFont();
  t->ClearChanges();
  TRect area{};
  t->SnapToGrid(area);
  EXPECT_EQ(t->GetBounds(), (TRect{1000, 1100, 1200, 1300}));
  // The area covers both the moved and the snapped bounds.
  EXPECT_EQ(area, (TRect{1000, 1060, 1230, 1300}));
  EXPECT_EQ(t->GetFont(), fitted);
  EXPECT_TRUE(t->ChangeFlags() & ChangeFlag::Geometry);
}

TEST_F(TextObjTest, GridOutlineShowsTheDividers) {
  auto grid = HandledGrid(Window, SizedTable);
  // Column widths of 100, 640 and 640 make the table 1380 wide, so the right edge is 2380 and the
  // dividers are at 1100 and 1740.
  grid->SetColWidth(0, 100);
  grid->UpdateIfModified();
  TRecordingCanvas canvas;
  grid->DrawDragOutline(canvas, Window.Ruler());
  std::vector<TRect> rects;
  std::vector<std::pair<TPoint, TPoint>> lines;
  for (const auto& call : canvas.Calls()) {
    if (call.Op == TCanvasOp::Rectangle)
      rects.push_back(
          TRect{call.Points[0].X, call.Points[0].Y, call.Points[1].X, call.Points[1].Y});
    if (call.Op == TCanvasOp::LineTo) lines.emplace_back(call.Points[0], call.Points[1]);
  }
  EXPECT_EQ(rects, (std::vector<TRect>{{1000, 500, 2380, 1700}}));
  EXPECT_EQ(lines, (std::vector<std::pair<TPoint, TPoint>>{{{1100, 500}, {1100, 1700}},
                                                           {{1740, 500}, {1740, 1700}}}));
}

TEST_F(TextObjTest, EditingATextTakesReturnAndRestoresOnEscape) {
  auto t = Text("", -100);
  // A text without its own text shows the translation of its identifier.
  t->SetTextId(1050);
  EXPECT_EQ(t->GetShownText(), TranslateNumber(1050));

  // While editing, the object itself is hidden and the editor shows its text on the page colour.
  ASSERT_TRUE(t->BeginTextEdit());
  TFakeEditor* ed = Window.Current();
  EXPECT_TRUE(ed->Shown);
  EXPECT_FALSE(t->IsVisible());
  EXPECT_EQ(ed->Value, t->GetShownText());
  EXPECT_TRUE(Window.LastSetup.MultiLine);
  EXPECT_EQ(ed->Back, TextSettings().PageColor);

  ed->Type("first\nsecond");
  EXPECT_FALSE(ed->Press(TEditorKey::Return, KeyShift::Ctrl));  // a line break in the text
  // A plain Return ends editing and hands the editor back once.
  EXPECT_TRUE(ed->Press(TEditorKey::Return));
  EXPECT_FALSE(t->IsEditing());
  EXPECT_TRUE(t->IsVisible());
  EXPECT_EQ(Window.Released.size(), 1u);
  EXPECT_EQ(t->Text(), "first\r\nsecond");
  // The text now differs from the translation, so the identifier turns negative.
  EXPECT_EQ(t->TextId(), -1050);

  t->SetEditing(true);
  Window.Current()->Type(TranslateNumber(1050));
  t->SetEditing(false);
  // Typing the translation back makes the identifier count again and empties the text.
  EXPECT_EQ(t->TextId(), 1050);
  EXPECT_EQ(t->Text(), "");

  t->SetText("kept");
  t->SetEditing(true);
  Window.Current()->Type("discarded");
  // Escape restores the text from before editing and tells the window once through LeaveTextEdit.
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Escape));
  EXPECT_EQ(t->GetShownText(), "kept");
  EXPECT_EQ(Window.Leaves, 1);
  EXPECT_FALSE(t->IsEditing());

  Window.RefuseEditors = true;
  // When the window gives no editor, editing does not begin.
  EXPECT_FALSE(t->BeginTextEdit());
  EXPECT_FALSE(t->IsEditing());
}

TEST_F(TextObjTest, IntegerFieldsKeepTheirTextUnlessAValidIntegerIsTyped) {
  auto field = Make<TIntegerObject>();
  field->MinValue = -10;
  field->MaxValue = 10;
  field->SetText("3");
  // Only a valid integer within MinValue..MaxValue replaces the text; the bounds themselves are
  // allowed. An empty entry becomes "0".
  const struct {
    const char* Typed;
    const char* Result;
  } cases[] = {{"7", "7"}, {"12a", "3"}, {"11", "3"}, {"", "0"}, {"-10", "-10"}};
  for (const auto& c : cases) {
    field->SetText("3");
    ASSERT_TRUE(field->BeginTextEdit());
    EXPECT_EQ(Window.LastKind, TEditorKind::Integer);
    EXPECT_EQ(Window.Current()->RangeMin, -10);
    EXPECT_EQ(Window.Current()->RangeMax, 10);
    // The editor was created as an integer kind and given the object's range before anything is
    // typed.
    Window.Current()->Type(c.Typed);
    field->SetEditing(false);
    EXPECT_EQ(field->Text(), c.Result) << c.Typed;
  }
}

TEST_F(TextObjTest, GridEditingMovesThroughTheCells) {
  auto grid = Make<TStringGridObject>();
  grid->SetSize(2, 2);
  grid->UpdateIfModified();
  constexpr std::int32_t absent = std::numeric_limits<std::int32_t>::min();
  // The minimum int32 point is treated as no point at all.
  EXPECT_FALSE(grid->CanEditTextAt(TPoint{absent, absent}));
  EXPECT_TRUE(grid->CanEditTextAt(TPoint{10, 10}));
  // Cells are 640 x 600, so (700, 700) lies in cell (1, 1).
  ASSERT_TRUE(grid->BeginTextEditAt(TPoint{700, 700}));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 1}));
  // A cell that was never set shows "Hallo" in the editor.
  EXPECT_EQ(Window.Current()->Value, "Hallo");
  // The editor is placed one unit beyond the cell's right and bottom edges.
  EXPECT_EQ(Window.Current()->Rect, (TRect{640, 600, 1281, 1201}));
  Window.Current()->Type("last");
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Tab));  // wraps to the first cell
  EXPECT_EQ(grid->CurrentCell(), (TPoint{0, 0}));
  EXPECT_EQ(grid->GetCell(1, 1), "last");
  // Shift+Tab steps back from the first cell to the last.
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Tab, KeyShift::Shift));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 1}));
  // Down from the last row wraps to (0, 0), and Up wraps back again.
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Down));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{0, 0}));
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Up));
  EXPECT_EQ(grid->CurrentCell(), (TPoint{1, 1}));
  // Left and Right are left to the edit control itself.
  EXPECT_FALSE(Window.Current()->Press(TEditorKey::Left));
  Window.Current()->Type("gone");
  // Escape drops the typed "gone" and ends editing.
  EXPECT_TRUE(Window.Current()->Press(TEditorKey::Escape));
  EXPECT_EQ(grid->GetCell(1, 1), "last");
  EXPECT_FALSE(grid->IsEditing());
  // A point outside the table begins no editing.
  EXPECT_FALSE(grid->BeginTextEditAt(TPoint{5000, 5000}));
  // An object that goes away while edited hands its control back to the window.
  ASSERT_TRUE(grid->BeginTextEditAt(TPoint{10, 10}));
  TInPlaceEditor* open = Window.Current();
  // Destroying the grid while it edits must release the editor and clear its key handler; the fake
  // stays alive in Editors, so it can still be inspected.
  grid.reset();
  EXPECT_EQ(Window.Released.back(), open);
  EXPECT_FALSE(Window.Current()->OnKey);
}

TEST_F(TextObjTest, GridPaintsLinesAndCellTexts) {
  auto grid = Make<TStringGridObject>();
  grid->SetSize(2, 2);
  // Cell (0, 0) is made empty, so it gets no TextOut.
  grid->SetCell(0, 0, "");
  grid->UpdateIfModified();
  TRecordingCanvas canvas;
  grid->Paint(canvas, Window.Ruler(), TRect{});
  std::vector<std::string> lines;
  std::vector<TPoint> texts;
  for (const auto& call : canvas.Calls()) {
    if (call.Op == TCanvasOp::LineTo)
      lines.push_back(std::to_string(call.Points[0].X) + "," + std::to_string(call.Points[0].Y) +
                      "-" + std::to_string(call.Points[1].X) + "," +
                      std::to_string(call.Points[1].Y));
    if (call.Op == TCanvasOp::TextOut) texts.push_back(call.Points[0]);
  }
  const auto frame =
      std::find_if(canvas.Calls().begin(), canvas.Calls().end(),
                   [](const TCanvasCall& c) { return c.Op == TCanvasOp::Rectangle; });
  ASSERT_NE(frame, canvas.Calls().end());
  // The frame reaches one unit past the 1280 x 1200 cells.
  EXPECT_EQ(frame->Points[1], (TPoint{1281, 1201}));
  // Only inner lines are drawn: one between the rows and one between the columns.
  EXPECT_EQ(lines, (std::vector<std::string>{"0,600-1280,600", "640,0-640,1200"}));
  // Texts start one unit inside each cell's top-left corner and are painted row by row.
  EXPECT_EQ(texts, (std::vector<TPoint>{{641, 1}, {1, 601}, {641, 601}}));
}

// The attribute dialog hands a mixed selection the font its group answered, with one field
// changed and markers in the fields the members do not share.
TEST_F(TextObjTest, AFontIsTakenFieldByFieldSoMixedSelectionsKeepTheirDifferences) {
  // The members differ in height, face and underline, so the group shows mixed markers in those
  // fields. Each case edits one field, and every member must receive only that field on top of its
  // own font.
  const struct {
    const char* Change;
    std::function<void(TLogFont&)> Edit;
    std::function<void(TLogFont&)> Expected;  // applied to each member's font before
  } cases[] = {
      {"face", [](TLogFont& f) { f.SetFaceName("Courier New"); },
       [](TLogFont& f) { f.SetFaceName("Courier New"); }},
      {"height", [](TLogFont& f) { f.Height = -500; }, [](TLogFont& f) { f.Height = -500; }},
      {"bold", [](TLogFont& f) { f.Weight = 700; }, [](TLogFont& f) { f.Weight = 700; }},
      {"italic", [](TLogFont& f) { f.Italic = 1; }, [](TLogFont& f) { f.Italic = 1; }},
      {"nothing", [](TLogFont&) {}, [](TLogFont&) {}},
  };
  for (const auto& c : cases) {
    auto group = Make<TGroupObject>();
    TTextObject* texts[2] = {NewObject<TTextObject>(), NewObject<TTextObject>()};
    texts[0]->SetFontSize(10);
    texts[1]->SetFontSize(20);
    TLogFont second = texts[1]->GetFont();
    second.SetFaceName("Times New Roman");
    second.Underline = 1;
    texts[1]->SetFont(second);
    // The second member is turned once, so its escapement is 900 and must stay so.
    texts[1]->SetOption(DrawOption::Rotate, true);
    texts[1]->RotateOrFlip(texts[1]->GetDoubleCenter(), TTurnKind::CounterClockwise);
    TLogFont expected[2];
    for (int i = 0; i < 2; ++i) {
      group->AddMember(texts[i]);
      expected[i] = texts[i]->GetFont();
      c.Expected(expected[i]);
    }
    TLogFont shown = group->GetFont();
    ASSERT_EQ(shown.Height, AttrMixed) << c.Change;
    ASSERT_EQ(shown.FaceName[0], FaceNameMixed) << c.Change;
    ASSERT_EQ(shown.Underline, FontFlagMixed) << c.Change;
    c.Edit(shown);
    // Fields still marked as mixed must leave each member's own value in place.
    group->SetFont(shown);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(texts[i]->GetFont(), expected[i]) << c.Change << " member " << i;
      EXPECT_EQ(texts[i]->GetFont().Escapement, i == 0 ? 0 : 900) << "the direction stays";
    }
  }
  // A font without a member (the template) changes nothing at all.
  auto t = Make<TTextObject>();
  const TLogFont before = t->GetFont();
  t->ClearChanges();
  // The template font has no member of its own, so applying it changes nothing and sets no change
  // flag.
  t->SetFont(FontTemplate());
  EXPECT_EQ(t->GetFont(), before);
  EXPECT_EQ(t->ChangeFlags(), 0u);
}

TEST_F(TextObjTest, BlockLabelsAreTextObjects) {
  auto block = Make<TDrawTestBlock>();
  block->SetLabelText("Gain");
  ASSERT_NE(dynamic_cast<TTextObject*>(block->Label()), nullptr);
  EXPECT_EQ(block->GetLabelText(), "Gain");
  // A block's label is centred, with alignment 2.
  EXPECT_EQ(block->Label()->GetTextAlignment(), 2);
  block->SetLabelTextId(1050);
  // A label identifier shows its translation, as a text's does.
  EXPECT_EQ(block->GetLabelText(), TranslateNumber(1050));
}

}  // namespace
}  // namespace cvx::test
