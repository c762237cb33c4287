// SPDX-License-Identifier: GPL-3.0-or-later
// Golden lines: after a deliberate change of the text form, print canvas.Lines(), review the
// difference and paste the new lines here.
#include "platform/CVX_RecordingCanvas.h"

#include <gtest/gtest.h>

#include <limits>

namespace cvx {
namespace {

// Each drawing call becomes one line carrying only the state that affects it. MoveTo carries none,
// LineTo shows its start taken from the current position, and the fill mode appears on polygon and
// path-fill lines but not on rectangles.
TEST(RecordingCanvas, RecordsEachCallWithTheStateItMet) {
  TRecordingCanvas canvas;
  canvas.SetPen(MakeModelPen(0x0101, 3, 0x0000FF));
  canvas.SetBrush(TBrush::Hatched(THatchStyle::Cross, 0x00FF00));
  canvas.SetBrushOrigin(TPoint{-3, 5});
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.Rectangle(TRect{30, 40, 10, 20});  // normalised when recorded
  canvas.SetBrush(TBrush::Empty());
  canvas.SetFillMode(TFillMode::Winding);
  const TPoint triangle[] = {{0, 0}, {10, 0}, {5, 8}};
  canvas.Polygon(triangle);
  canvas.SetPenMode(TPenMode::NotXor);
  canvas.MoveTo(TPoint{1, 1});
  canvas.LineTo(TPoint{4, 9});
  canvas.SetPenMode(TPenMode::Copy);
  canvas.SetBackgroundMode(TBackgroundMode::Opaque);
  canvas.SetBackgroundColor(0xFFFFFF);
  canvas.SetTextAlign(THorzTextAlign::Center, TVertTextAlign::Baseline);
  canvas.TextOut(TPoint{7, 8}, "Gain");
  canvas.SetPixel(TPoint{2, 3}, SystemColor(TSystemColor::BtnFace));
  canvas.RoundRect(TRect{0, 0, 20, 10}, 6, 4);

  // A transparent background prints without a colour and an opaque one with its colour. The system
  // colour passed to SetPixel is recorded as given, not resolved.
  const std::vector<std::string> expected = {
      "Rectangle 10,20-30,40 pen(dash 3 0x000000FF square round) brush(hatch cross 0x0000FF00 "
      "@-3,5) "
      "bk(transparent)",
      "Polygon 0,0 10,0 5,8 pen(dash 3 0x000000FF square round) brush(empty) bk(transparent) "
      "fill(winding)",
      "MoveTo 1,1",
      "LineTo 1,1 -> 4,9 pen(dash 3 0x000000FF square round) bk(transparent) mode(notxor)",
      "TextOut 7,8 \"Gain\" font(Arial -13 w0 400 esc0) color(0x00000000) bk(opaque 0x00FFFFFF) "
      "align(center baseline)",
      "SetPixel 2,3 0x8000000F",
      "RoundRect 0,0-20,10 corner 6x4 pen(dash 3 0x000000FF square round) brush(empty) bk(opaque "
      "0x00FFFFFF)",
  };
  EXPECT_EQ(canvas.Lines(), expected);
  // Besides the text lines, Calls() keeps each call's state as a structure, so tests can check
  // fields directly.
  EXPECT_EQ(canvas.Calls()[0].State.Brush.Hatch, THatchStyle::Cross);
}

// Calls between BeginPath and EndPath are prefixed "path:" and carry no pen or brush, since they
// build the path rather than draw. The later clip inside SaveState and RestoreState is recorded as
// plain lines.
TEST(RecordingCanvas, PathFiguresAreRecordedApartFromDrawing) {
  TRecordingCanvas canvas;
  canvas.SetPen(TPen{0, 2});
  canvas.SetBrush(TBrush::Solid(0xE0E0E0));
  canvas.BeginPath();
  EXPECT_TRUE(canvas.InPath());
  canvas.MoveTo(TPoint{1, 1});
  canvas.LineTo(TPoint{9, 1});
  canvas.LineTo(TPoint{9, 9});
  canvas.CloseFigure();
  canvas.EndPath();
  EXPECT_FALSE(canvas.InPath());
  canvas.StrokeAndFillPath();
  canvas.SaveState();
  canvas.IntersectClipRect(TRect{0, 0, 5, 5});
  canvas.RestoreState();

  const std::vector<std::string> expected = {
      "BeginPath",
      "path: MoveTo 1,1",
      "path: LineTo 1,1 -> 9,1",
      "path: LineTo 9,1 -> 9,9",
      "path: CloseFigure",
      "EndPath",
      "StrokeAndFillPath pen(solid 2 0x00000000 round round) brush(solid 0x00E0E0E0) bk(opaque "
      "0x00FFFFFF) "
      "fill(alternate)",
      "SaveState",
      "IntersectClipRect 0,0-5,5",
      "RestoreState",
  };
  EXPECT_EQ(canvas.Lines(), expected);
}

// From the cases: height -20 and 24 give the same cell height of 24, with internal leading 4.
// Height 0 uses a default of 19, and the smallest int32 gives large but finite metrics. A zero
// width yields a derived average width of 10; a nonzero width such as 7 is used as is.
TEST(RecordingCanvas, MeasuresTextByAFixedRule) {
  struct TCase {
    std::int32_t Height;
    std::int32_t Width;
    TTextMetrics Expected;
  };
  const TCase cases[] = {
      // Height, Ascent, Descent, InternalLeading, ExternalLeading, AveCharWidth
      {-20, 0, {24, 19, 5, 4, 2, 10}},
      {-20, 7, {24, 19, 5, 4, 2, 7}},
      {24, 0, {24, 19, 5, 4, 2, 10}},
      {0, 0, {19, 15, 4, 3, 2, 8}},
      {-1, 0, {1, 0, 1, 0, 0, 1}},
      // A hostile height measures large but finite.
      {std::numeric_limits<std::int32_t>::min(),
       0,
       {1200000, 960000, 240000, 200000, 125000, 500000}},
  };
  TRecordingCanvas canvas;
  for (const TCase& c : cases) {
    TLogFont font = StandardLogFont();
    font.Height = c.Height;
    font.Width = c.Width;
    canvas.SetFont(font);
    EXPECT_EQ(canvas.TextMetrics(), c.Expected) << c.Height << " " << c.Width;
  }
  TLogFont font = StandardLogFont();
  font.Height = -20;
  canvas.SetFont(font);
  // Extent width is the number of code points times the average width, and the height is the font
  // height. So "E" gives 10, the two-byte letters plus "x" give 3 × 10 = 30, and the empty string
  // gives 0 wide but still 24 high.
  EXPECT_EQ(canvas.TextExtent("E"), (TTextSize{10, 24}));
  EXPECT_EQ(canvas.TextExtent("\xC3\x84\xC3\xA7x"), (TTextSize{30, 24}));  // three code points
  EXPECT_EQ(canvas.TextExtent(""), (TTextSize{0, 24}));
}

}  // namespace
}  // namespace cvx
