// SPDX-License-Identifier: GPL-3.0-or-later
// A canvas that draws nothing and records every drawing, path, clip and save/restore call that
// reaches a back end, with the state it met (pen, brush, font, colours, modes), for tests of
// painting code.  Text is measured by a fixed rule derived from the font, so layouts come out
// the same everywhere.
#pragma once

#include <string>
#include <vector>

#include "platform/CVX_Canvas.h"

namespace cvx {

enum class TCanvasOp : std::uint8_t {
  MoveTo,
  LineTo,
  Polyline,
  Polygon,
  Rectangle,
  FillRect,
  RoundRect,
  Ellipse,
  SetPixel,
  FocusRect,
  TextOut,
  TextRect,
  Picture,
  BeginPath,
  EndPath,
  CloseFigure,
  StrokePath,
  FillPath,
  StrokeAndFillPath,
  IntersectClipRect,
  ExcludeClipRect,
  SaveState,
  RestoreState,
};

// One recorded call.  Points by operation: MoveTo and SetPixel the point; LineTo the start and
// the end; Polyline and Polygon their points; rectangle operations the normalised top-left and
// bottom-right corners; TextOut the reference point; TextRect the clip corners, then the
// reference point.  Extra: RoundRect the corner width and height (as cut to the rectangle),
// Picture the image's width and height.  State setters are not calls of their own: every call
// carries the state it met.
struct TCanvasCall {
  TCanvasOp Op = TCanvasOp::MoveTo;
  std::vector<TPoint> Points;
  std::vector<int> Extra;
  TColor Color = ColorNone;  // SetPixel
  std::string Text;          // TextOut, TextRect
  TCanvasState State;
  bool InPath = false;  // part of a path (a figure, MoveTo or CloseFigure), not drawn
};

// One line per call, listing only the state that the operation uses, for example
//   Rectangle 10,20-30,40 pen(solid 1 0x00000000 round round) brush(solid 0x00E0E0E0)
//     bk(transparent)
// (on one line).  Figures added to a path read "path: " and the shape.  Golden lists of these
// lines are re-approved by printing Lines() of the new output and reviewing the difference.
std::string DescribeCall(const TCanvasCall& call);
// The operation and its geometry without the state, for example "Rectangle 10,20-30,40".
std::string DescribeShape(const TCanvasCall& call);

// Records what the protocol of TCanvas lets through to a back end: exactly the calls that a
// screen draws (and the path, clip, position and save calls around them), never a call that
// the screen ignores.  It stands for a screen: the raster pen modes are kept.
class TRecordingCanvas : public TCanvas {
 public:
  const std::vector<TCanvasCall>& Calls() const { return m_calls; }
  // DescribeCall of every call, in order.
  std::vector<std::string> Lines() const;
  void Clear() { m_calls.clear(); }

  // The measuring rule, in device units, for a font of character height e = -Height (Height
  // < 0), or of cell height Height (Height > 0, e = Height - Height / 6), or e = 16 (Height 0):
  // internal leading e / 5 (Height > 0: Height / 6), cell height e + internal leading, ascent
  // 4/5 of the cell height (rounded down), external leading e / 8, and every character
  // (UTF-8 code point) advancing by Width when it is positive, else by e / 2, at least 1.
  static TTextMetrics MetricsOf(const TLogFont& font);
  static int AdvanceOf(const TLogFont& font);

 protected:
  void DoMoveTo(TPoint p) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoPolyline(std::span<const TPoint> points) override;
  void DoPolygon(std::span<const TPoint> points) override;
  void DoRectangle(const TRect& r) override;
  void DoFillRect(const TRect& r) override;
  void DoRoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void DoEllipse(const TRect& r) override;
  void DoSetPixel(TPoint p, TColor color, TRgb rgb) override;
  void DoFocusRect(const TRect& r) override;
  void DoTextOut(TPoint at, std::string_view text) override;
  void DoTextRect(const TRect& clip, TPoint at, std::string_view text) override;
  void DoDrawPicture(const TRect& r, const TRgbaImage& image) override;
  void DoBeginPath() override;
  void DoPathMoveTo(TPoint p) override;
  void DoPathLineTo(TPoint from, TPoint to) override;
  void DoPathPolyline(std::span<const TPoint> points) override;
  void DoPathPolygon(std::span<const TPoint> points) override;
  void DoPathRectangle(const TRect& r) override;
  void DoPathRoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void DoPathEllipse(const TRect& r) override;
  void DoCloseFigure() override;
  void DoEndPath() override;
  void DoStrokePath() override;
  void DoFillPath() override;
  void DoStrokeAndFillPath() override;
  void DoIntersectClipRect(const TRect& r) override;
  void DoExcludeClipRect(const TRect& r) override;
  void DoSaveState() override;
  void DoRestoreState() override;
  TTextSize DoTextExtent(std::string_view text) override;
  TTextMetrics DoTextMetrics() override;
  bool DoHasRasterModes() const override { return true; }

 private:
  TCanvasCall& Record(TCanvasOp op, bool inPath = false);
  void RecordRect(TCanvasOp op, const TRect& r, bool inPath = false);

  std::vector<TCanvasCall> m_calls;
};

}  // namespace cvx
