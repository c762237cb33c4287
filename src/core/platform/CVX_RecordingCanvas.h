// SPDX-License-Identifier: GPL-3.0-or-later
// A canvas that draws nothing and records every drawing, path, clip and save/restore call with
// the state it met (pen, brush, font, colours, modes), for tests of painting code.  Text is
// measured by a fixed rule derived from the font, so layouts come out the same everywhere.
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
// reference point.  Extra: RoundRect the corner width and height, Picture the image's width and
// height.  State setters are not calls of their own: every call carries the state it met.
struct TCanvasCall {
  TCanvasOp Op = TCanvasOp::MoveTo;
  std::vector<TPoint> Points;
  std::vector<int> Extra;
  TColor Color = ColorNone;  // SetPixel
  std::string Text;          // TextOut, TextRect
  TCanvasState State;
  bool InPath = false;  // a figure added to a path, not drawn
};

// One line per call, listing only the state that the operation uses, for example
//   Rectangle 10,20-30,40 pen(solid 1 0x00000000 round round) brush(solid 0x00E0E0E0)
//     bk(transparent)
// (on one line).  Calls inside a path read "path: " and the geometry.  Golden lists of these
// lines are re-approved by printing Lines() of the new output and reviewing the difference.
std::string DescribeCall(const TCanvasCall& call);

class TRecordingCanvas : public TCanvas {
 public:
  const std::vector<TCanvasCall>& Calls() const { return m_calls; }
  // DescribeCall of every call, in order.
  std::vector<std::string> Lines() const;
  void Clear() { m_calls.clear(); }
  bool InPath() const { return m_inPath; }

  // The measuring rule, in device units, for a font of character height e = -Height (Height
  // < 0), or of cell height Height (Height > 0, e = Height - Height / 6), or e = 16 (Height 0):
  // internal leading e / 5 (Height > 0: Height / 6), cell height e + internal leading, ascent
  // 4/5 of the cell height (rounded down), external leading e / 8, and every character
  // (UTF-8 code point) advancing by Width when it is positive, else by e / 2, at least 1.
  static TTextMetrics MetricsOf(const TLogFont& font);
  static int AdvanceOf(const TLogFont& font);

  void Polyline(std::span<const TPoint> points) override;
  void Polygon(std::span<const TPoint> points) override;
  void Rectangle(const TRect& r) override;
  void FillRect(const TRect& r) override;
  void RoundRect(const TRect& r, int cornerWidth, int cornerHeight) override;
  void Ellipse(const TRect& r) override;
  void SetPixel(TPoint p, TColor color) override;
  void DrawFocusRect(const TRect& r) override;
  void TextOut(TPoint at, std::string_view text) override;
  void TextRect(const TRect& clip, TPoint at, std::string_view text) override;
  TTextSize TextExtent(std::string_view text) override;
  TTextMetrics TextMetrics() override;
  void DrawPicture(const TRect& r, const TRgbaImage& image) override;
  void BeginPath() override;
  void EndPath() override;
  void CloseFigure() override;
  void StrokePath() override;
  void FillPath() override;
  void StrokeAndFillPath() override;
  void IntersectClipRect(const TRect& r) override;
  void ExcludeClipRect(const TRect& r) override;

 protected:
  void DoMoveTo(TPoint p) override;
  void DoLineTo(TPoint from, TPoint to) override;
  void DoSaveState() override;
  void DoRestoreState() override;

 private:
  TCanvasCall& Record(TCanvasOp op);
  void RecordRect(TCanvasOp op, const TRect& r);

  std::vector<TCanvasCall> m_calls;
  bool m_inPath = false;
};

}  // namespace cvx
