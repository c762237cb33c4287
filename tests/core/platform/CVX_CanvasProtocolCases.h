// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the painting protocol as a table of call sequences, each with what the
// recording canvas must record and the units a screen must change.  The core tests run it on
// the recording canvas; the Qt tests run it on both the recording canvas and the canvas over
// QPainter, which must agree with the table and with each other.
#pragma once

#include <string>
#include <vector>

#include "platform/CVX_Canvas.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx::test {

// One rule of the protocol. Script is a plain function pointer, so the table's lambdas must not
// capture anything.
struct TProtocolCase {
  // Names the rule in test output.
  const char* Rule;
  void (*Script)(TCanvas& canvas);
  // ShapeOf every recorded call, in order.
  std::vector<std::string> Recorded;
  // The bounding box of the units that the script changes on a white screen of kScreenWidth x
  // kScreenHeight, right and bottom exclusive; empty when it must change none.
  TRect Painted;
};

// The screen size. Scripts that fill the whole screen use these bounds.
constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 120;

// Colours that differ from the white screen, so any unit painted in them counts as changed.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kYellow = 0x00FFFF;

// The state every script starts from: a thin black pen, a red brush, a transparent background
// that would be yellow if opaque, black text 20 units high.
inline void PrepareCanvas(TCanvas& canvas) {
  // A width of 0 gives the thin pen.
  canvas.SetPen(TPen{ColorBlack, 0});
  canvas.SetBrush(TBrush::Solid(kRed));
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetBackgroundColor(kYellow);
  TLogFont font = StandardLogFont();
  font.Height = -20;
  canvas.SetFont(font);
}

// Two by two opaque blue units.
inline const TRgbaImage& BluePicture() {
  // Static, so the reference stays valid for the whole run. It holds 4 bytes per unit, 16 in all.
  // An image whose data is missing, as at the "invalid picture" rule, is invalid.
  static const TRgbaImage image{
      2, 2,
      std::vector<std::uint8_t>{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}};
  return image;
}

// The operation and geometry of a recorded call, "path: " first for a part of a path.
inline std::string ShapeOf(const TCanvasCall& call) {
  return (call.InPath ? "path: " : "") + DescribeShape(call);
}

// Turns a recording into the strings that Recorded is compared with.
inline std::vector<std::string> ShapesOf(const TRecordingCanvas& canvas) {
  std::vector<std::string> shapes;
  for (const TCanvasCall& call : canvas.Calls()) {
    shapes.push_back(ShapeOf(call));
  }
  return shapes;
}

inline const std::vector<TProtocolCase>& CanvasProtocolCases() {
  // Static, so the captureless lambdas in the table can refer to it.
  static const TPoint kOnePoint[] = {{5, 5}};
  // Built once and returned by reference. Painted rectangles exclude their right and bottom edges.
  static const std::vector<TProtocolCase> cases = {
      // Rectangles are normalised, for every operation that takes one.
      {.Rule = "a rectangle given right to left and bottom to top is normalised",
       .Script =
           [](TCanvas& c) {
             c.Rectangle(TRect{30, 40, 10, 20});
           },
       .Recorded = {"Rectangle 10,20-30,40"},
       .Painted = {10, 20, 30, 40}},
      {.Rule = "a fill given right to left is normalised",
       .Script =
           [](TCanvas& c) {
             c.FillRect(TRect{50, 10, 20, 30});
           },
       .Recorded = {"FillRect 20,10-50,30"},
       .Painted = {20, 10, 50, 30}},
      {.Rule = "an ellipse given bottom to top is normalised",
       .Script =
           [](TCanvas& c) {
             c.Ellipse(TRect{20, 50, 60, 10});
           },
       .Recorded = {"Ellipse 20,10-60,50"},
       .Painted = {20, 10, 60, 50}},
      {.Rule = "a rounded rectangle is normalised, its corners taken by magnitude and cut to it",
       .Script =
           [](TCanvas& c) {
             // The corner -8 is taken as 8. The corner 100 is cut to the height 31 (41 - 10).
             c.RoundRect(TRect{70, 41, 30, 10}, -8, 100);
           },
       .Recorded = {"RoundRect 30,10-70,41 corner 8x31"},
       .Painted = {30, 10, 70, 41}},
      {.Rule = "a focus rectangle is normalised",
       .Script =
           [](TCanvas& c) {
             c.DrawFocusRect(TRect{60, 50, 20, 20});
           },
       .Recorded = {"FocusRect 20,20-60,50"},
       .Painted = {20, 20, 60, 50}},
      {.Rule = "a picture's rectangle is normalised",
       .Script =
           [](TCanvas& c) {
             c.DrawPicture(TRect{40, 30, 20, 10}, BluePicture());
           },
       .Recorded = {"Picture 20,10-40,30 image 2x2"},
       .Painted = {20, 10, 40, 30}},
      {.Rule = "a text's clip rectangle is normalised (the opaque cell fills all of it)",
       .Script =
           [](TCanvas& c) {
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             // The opaque cell fills the whole normalised clip 12,12-20,18, although the text
             // starts outside it.
             c.TextRect(TRect{20, 18, 12, 12}, TPoint{10, 10}, "WWW");
           },
       .Recorded = {"TextRect 12,12-20,18 at 10,10"},
       .Painted = {12, 12, 20, 18}},
      {.Rule = "a clip rectangle to intersect with is normalised",
       .Script =
           [](TCanvas& c) {
             c.IntersectClipRect(TRect{40, 40, 10, 10});
             // The fill covers the screen, but the clip limits it to 10,10-40,40.
             c.FillRect(TRect{0, 0, kScreenWidth, kScreenHeight});
           },
       .Recorded = {"IntersectClipRect 10,10-40,40", "FillRect 0,0-160,120"},
       .Painted = {10, 10, 40, 40}},
      {.Rule = "a clip rectangle to exclude is normalised",
       .Script =
           [](TCanvas& c) {
             // The exclusion normalises to 0,60-160,120, so the fill changes only the top half.
             c.ExcludeClipRect(TRect{kScreenWidth, kScreenHeight, 0, 60});
             c.FillRect(TRect{0, 0, kScreenWidth, kScreenHeight});
           },
       .Recorded = {"ExcludeClipRect 0,60-160,120", "FillRect 0,0-160,120"},
       .Painted = {0, 0, 160, 60}},

      // Odd geometry draws nothing.
      {.Rule = "empty rectangles draw nothing",
       .Script =
           [](TCanvas& c) {
             // Each of these rectangles has zero width or zero height, or both.
             c.Rectangle(TRect{10, 10, 10, 40});
             c.FillRect(TRect{10, 10, 40, 10});
             c.Ellipse(TRect{5, 5, 5, 5});
             c.RoundRect(TRect{40, 10, 10, 10}, 4, 4);
             c.DrawFocusRect(TRect{10, 40, 10, 10});
             c.DrawPicture(TRect{10, 10, 10, 40}, BluePicture());
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             c.TextRect(TRect{10, 10, 10, 40}, TPoint{10, 10}, "W");
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "fewer than two points draw nothing",
       .Script =
           [](TCanvas& c) {
             // One point, and then no points at all.
             c.Polyline(kOnePoint);
             c.Polygon(kOnePoint);
             c.Polyline({});
             c.Polygon({});
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "an invalid picture draws nothing",
       .Script =
           [](TCanvas& c) {
             // An image whose data is missing, then a default image.
             c.DrawPicture(TRect{10, 10, 40, 40}, TRgbaImage{2, 2, {}});
             c.DrawPicture(TRect{10, 10, 40, 40}, TRgbaImage{});
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "an empty text draws nothing, not even its opaque cell",
       .Script =
           [](TCanvas& c) {
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             c.TextOut(TPoint{10, 10}, "");
             c.TextRect(TRect{0, 0, 100, 100}, TPoint{10, 10}, "");
           },
       .Recorded = {},
       .Painted = {}},

      // Nothing to draw with draws nothing.
      {.Rule = "lines without a pen that draws draw nothing, yet move the position",
       .Script =
           [](TCanvas& c) {
             const TPoint line[] = {{10, 30}, {60, 30}};
             // MoveTo is still recorded. The two LineTo calls that draw nothing move the position
             // to (60, 60), so the last line runs from there to (10, 60).
             c.SetPen(TPen{ColorBlack, 1, TPenStyle::Null});
             c.MoveTo(TPoint{10, 10});
             c.LineTo(TPoint{60, 10});
             c.Polyline(line);
             // A pen in no colour draws nothing, whatever its width.
             c.SetPen(TPen{ColorNone, 3});
             c.LineTo(TPoint{60, 60});
             c.Polyline(line);
             c.SetPen(TPen{ColorBlack, 0});
             // Painted spans x 10..59 on one row: the end point of a line is not drawn.
             c.LineTo(TPoint{10, 60});
           },
       .Recorded = {"MoveTo 10,10", "LineTo 60,60 -> 10,60"},
       .Painted = {10, 60, 60, 61}},
      {.Rule = "shapes with neither a pen nor a brush that draws draw nothing",
       .Script =
           [](TCanvas& c) {
             const TPoint triangle[] = {{10, 10}, {60, 10}, {30, 50}};
             c.SetPen(TPen{ColorBlack, 1, TPenStyle::Null});
             c.SetBrush(TBrush::Empty());
             c.Rectangle(TRect{10, 10, 50, 40});
             c.Ellipse(TRect{10, 10, 50, 40});
             c.RoundRect(TRect{10, 10, 50, 40}, 6, 6);
             c.Polygon(triangle);
             c.SetPen(TPen{ColorNone, 2});
             // A hatch in no colour paints nothing, even with an opaque yellow background.
             c.SetBrush(TBrush::Hatched(THatchStyle::Cross, ColorNone));
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             c.Rectangle(TRect{10, 10, 50, 40});
             c.Polygon(triangle);
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "a fill without a brush that draws draws nothing",
       .Script =
           [](TCanvas& c) {
             c.SetBrush(TBrush::Empty());
             c.FillRect(TRect{10, 10, 50, 40});
             c.SetBrush(TBrush::Solid(ColorNone));
             c.FillRect(TRect{10, 10, 50, 40});
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "a pixel in no colour draws nothing; one in a colour ignores the pen mode",
       .Script =
           [](TCanvas& c) {
             c.SetPixel(TPoint{5, 5}, ColorNone);
             c.SetPenMode(TPenMode::Xor);
             // The pixel is recorded and painted even under XOR mode.
             c.SetPixel(TPoint{7, 9}, kBlue);
           },
       .Recorded = {"SetPixel 7,9"},
       .Painted = {7, 9, 8, 10}},
      {.Rule = "text in no colour without a background draws nothing",
       .Script =
           [](TCanvas& c) {
             // First no text colour with a transparent background, then an opaque background whose
             // colour is none. Neither draws.
             c.SetTextColor(ColorNone);
             c.TextOut(TPoint{10, 10}, "WWW");
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             c.SetBackgroundColor(ColorNone);
             c.TextRect(TRect{0, 0, 100, 100}, TPoint{10, 10}, "WWW");
           },
       .Recorded = {},
       .Painted = {}},
      {.Rule = "a negative pen width is the thinnest pen",
       .Script =
           [](TCanvas& c) {
             // A width of -5 draws like width 0: a single row, 10..59.
             c.SetPen(TPen{ColorBlack, -5});
             c.MoveTo(TPoint{10, 10});
             c.LineTo(TPoint{60, 10});
           },
       .Recorded = {"MoveTo 10,10", "LineTo 10,10 -> 60,10"},
       .Painted = {10, 10, 60, 11}},

      // The current position.
      {.Rule = "a polyline neither uses nor changes the current position",
       .Script =
           [](TCanvas& c) {
             const TPoint line[] = {{10, 50}, {60, 50}};
             c.MoveTo(TPoint{10, 10});
             // The polyline is recorded, yet the LineTo still starts from the MoveTo point (10,
             // 10) and not from the polyline's end.
             c.Polyline(line);
             c.LineTo(TPoint{60, 10});
           },
       .Recorded = {"MoveTo 10,10", "Polyline 10,50 60,50", "LineTo 10,10 -> 60,10"},
       .Painted = {10, 10, 60, 51}},

      // Paths.
      {.Rule = "figures of an open path draw nothing",
       .Script =
           [](TCanvas& c) {
             // Figures inside a path are recorded with "path: " in front, but nothing is painted
             // while the path stays open.
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 50, 40});
             c.MoveTo(TPoint{0, 0});
             c.LineTo(TPoint{70, 70});
           },
       .Recorded = {"BeginPath", "path: Rectangle 10,10-50,40", "path: MoveTo 0,0",
                    "path: LineTo 0,0 -> 70,70"},
       .Painted = {}},
      {.Rule = "an ended path is drawn by StrokePath",
       .Script =
           [](TCanvas& c) {
             c.BeginPath();
             c.MoveTo(TPoint{10, 10});
             c.LineTo(TPoint{60, 10});
             c.LineTo(TPoint{60, 40});
             c.CloseFigure();
             c.EndPath();
             // The vertical edge at x 60 is drawn, so the right bound of the painted area is 61.
             c.StrokePath();
           },
       .Recorded = {"BeginPath", "path: MoveTo 10,10", "path: LineTo 10,10 -> 60,10",
                    "path: LineTo 60,10 -> 60,40", "path: CloseFigure", "EndPath", "StrokePath"},
       .Painted = {10, 10, 61, 40}},
      {.Rule = "drawing calls other than figures are ignored inside a path",
       .Script =
           [](TCanvas& c) {
             // None of these calls are recorded. SetBackgroundMode is a state setter and gets no
             // record of its own. Stroking or filling while the path is open is ignored.
             c.BeginPath();
             c.FillRect(TRect{10, 10, 50, 40});
             c.SetPixel(TPoint{5, 5}, kBlue);
             c.DrawFocusRect(TRect{10, 10, 50, 40});
             c.SetBackgroundMode(TBackgroundMode::Opaque);
             c.TextOut(TPoint{10, 10}, "WWW");
             c.TextRect(TRect{0, 0, 100, 100}, TPoint{10, 10}, "WWW");
             c.DrawPicture(TRect{10, 10, 50, 40}, BluePicture());
             c.StrokePath();
             c.FillPath();
             c.StrokeAndFillPath();
             c.EndPath();
           },
       .Recorded = {"BeginPath", "EndPath"},
       .Painted = {}},
      {.Rule = "state, clip and save calls work inside a path",
       .Script =
           [](TCanvas& c) {
             // SaveState, RestoreState and clip calls are recorded inside a path, but SetPen gets
             // no record. The clip limits the later stroke to 10,10-30,30.
             c.BeginPath();
             c.SaveState();
             c.SetPen(TPen{ColorBlack, 1, TPenStyle::Null});
             c.RestoreState();
             c.IntersectClipRect(TRect{0, 0, 30, 30});
             c.Rectangle(TRect{10, 10, 50, 40});
             c.EndPath();
             c.StrokePath();
           },
       .Recorded = {"BeginPath", "SaveState", "RestoreState", "IntersectClipRect 0,0-30,30",
                    "path: Rectangle 10,10-50,40", "EndPath", "StrokePath"},
       .Painted = {10, 10, 30, 30}},
      {.Rule = "a stroke or fill of a path still open is ignored and its figures stay",
       .Script =
           [](TCanvas& c) {
             // With a null pen, only the fill paints. The fill covers 10..48 by 10..38, one unit
             // less than the rectangle's outline would.
             c.SetPen(TPen{ColorBlack, 1, TPenStyle::Null});
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 50, 40});
             c.FillPath();
             c.EndPath();
             c.FillPath();
           },
       .Recorded = {"BeginPath", "path: Rectangle 10,10-50,40", "EndPath", "FillPath"},
       .Painted = {10, 10, 49, 39}},
      {.Rule = "a path is drawn once and then discarded",
       .Script =
           [](TCanvas& c) {
             // The first StrokePath uses up the path, so the later stroke calls find none and are
             // not recorded.
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 50, 40});
             c.EndPath();
             c.StrokePath();
             c.SetPen(TPen{kBlue, 3});
             c.StrokePath();
             c.StrokeAndFillPath();
           },
       .Recorded = {"BeginPath", "path: Rectangle 10,10-50,40", "EndPath", "StrokePath"},
       .Painted = {10, 10, 50, 40}},
      {.Rule = "BeginPath inside a path discards the figures so far",
       .Script =
           [](TCanvas& c) {
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 30, 30});
             // The second BeginPath drops the first rectangle, so only 50,50-90,80 is painted.
             c.BeginPath();
             c.Rectangle(TRect{50, 50, 90, 80});
             c.EndPath();
             c.StrokePath();
           },
       .Recorded = {"BeginPath", "path: Rectangle 10,10-30,30", "BeginPath",
                    "path: Rectangle 50,50-90,80", "EndPath", "StrokePath"},
       .Painted = {50, 50, 90, 80}},
      {.Rule = "a path without a figure other than MoveTo draws nothing",
       .Script =
           [](TCanvas& c) {
             // The single-point polyline and the empty rectangle add no record. Only MoveTo and
             // CloseFigure are recorded, and with no figure the StrokeAndFillPath is dropped.
             c.BeginPath();
             c.MoveTo(TPoint{10, 10});
             c.Polyline(kOnePoint);
             c.Rectangle(TRect{10, 10, 10, 40});
             c.CloseFigure();
             c.EndPath();
             c.StrokeAndFillPath();
           },
       .Recorded = {"BeginPath", "path: MoveTo 10,10", "path: CloseFigure", "EndPath"},
       .Painted = {}},
      {.Rule = "a path under a pen or brush that draws nothing draws nothing",
       .Script =
           [](TCanvas& c) {
             // StrokePath under a null pen and FillPath under an empty brush are both dropped. The
             // paths themselves are still recorded.
             c.SetPen(TPen{ColorBlack, 1, TPenStyle::Null});
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 50, 40});
             c.EndPath();
             c.StrokePath();
             c.SetBrush(TBrush::Empty());
             c.SetPen(TPen{ColorBlack, 0});
             c.BeginPath();
             c.Rectangle(TRect{10, 10, 50, 40});
             c.EndPath();
             c.FillPath();
           },
       .Recorded = {"BeginPath", "path: Rectangle 10,10-50,40", "EndPath", "BeginPath",
                    "path: Rectangle 10,10-50,40", "EndPath"},
       .Painted = {}},
      {.Rule = "path calls without a path are ignored",
       .Script =
           [](TCanvas& c) {
             // With no path begun, every path call is dropped without a record.
             c.CloseFigure();
             c.EndPath();
             c.StrokePath();
             c.FillPath();
             c.StrokeAndFillPath();
           },
       .Recorded = {},
       .Painted = {}},
  };
  return cases;
}

}  // namespace cvx::test
