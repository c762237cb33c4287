// SPDX-License-Identifier: GPL-3.0-or-later
// The recording canvas of the tests and its text form.
#include "platform/CVX_RecordingCanvas.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace cvx {

namespace {

// Fonts of absurd size (from a hostile file) measure as this large, never overflowing.
constexpr std::int64_t MaxEm = 1000000;

struct TEm {
  std::int64_t Em = 16;
  std::int64_t InternalLeading = 3;
};

TEm EmOf(const TLogFont& font) {
  TEm result;
  if (font.Height < 0) {
    result.Em = std::min<std::int64_t>(-std::int64_t{font.Height}, MaxEm);
    result.InternalLeading = result.Em / 5;
  } else if (font.Height > 0) {
    const std::int64_t cell = std::min<std::int64_t>(font.Height, MaxEm);
    result.InternalLeading = cell / 6;
    result.Em = cell - result.InternalLeading;
  }
  return result;
}

TRect Normalised(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

std::string Hex(TColor color) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32, color);
  return buffer;
}

std::string Point(TPoint p) { return std::to_string(p.X) + "," + std::to_string(p.Y); }

const char* Name(TPenStyle style) {
  switch (style) {
    case TPenStyle::Solid:
      return "solid";
    case TPenStyle::Dash:
      return "dash";
    case TPenStyle::Dot:
      return "dot";
    case TPenStyle::DashDot:
      return "dashdot";
    case TPenStyle::DashDotDot:
      return "dashdotdot";
    case TPenStyle::Null:
      return "null";
    case TPenStyle::InsideFrame:
      return "insideframe";
  }
  return "?";
}

const char* Name(TPenEndCap cap) {
  switch (cap) {
    case TPenEndCap::Round:
      return "round";
    case TPenEndCap::Square:
      return "square";
    case TPenEndCap::Flat:
      return "flat";
  }
  return "?";
}

const char* Name(TPenJoin join) {
  switch (join) {
    case TPenJoin::Round:
      return "round";
    case TPenJoin::Bevel:
      return "bevel";
    case TPenJoin::Miter:
      return "miter";
  }
  return "?";
}

const char* Name(THatchStyle hatch) {
  switch (hatch) {
    case THatchStyle::Horizontal:
      return "horizontal";
    case THatchStyle::Vertical:
      return "vertical";
    case THatchStyle::ForwardDiagonal:
      return "fdiagonal";
    case THatchStyle::BackwardDiagonal:
      return "bdiagonal";
    case THatchStyle::Cross:
      return "cross";
    case THatchStyle::DiagonalCross:
      return "diagcross";
  }
  return "?";
}

const char* Name(TPenMode mode) {
  switch (mode) {
    case TPenMode::Copy:
      return "copy";
    case TPenMode::Xor:
      return "xor";
    case TPenMode::NotXor:
      return "notxor";
    case TPenMode::Not:
      return "not";
  }
  return "?";
}

const char* Name(TCanvasOp op) {
  switch (op) {
    case TCanvasOp::MoveTo:
      return "MoveTo";
    case TCanvasOp::LineTo:
      return "LineTo";
    case TCanvasOp::Polyline:
      return "Polyline";
    case TCanvasOp::Polygon:
      return "Polygon";
    case TCanvasOp::Rectangle:
      return "Rectangle";
    case TCanvasOp::FillRect:
      return "FillRect";
    case TCanvasOp::RoundRect:
      return "RoundRect";
    case TCanvasOp::Ellipse:
      return "Ellipse";
    case TCanvasOp::SetPixel:
      return "SetPixel";
    case TCanvasOp::FocusRect:
      return "FocusRect";
    case TCanvasOp::TextOut:
      return "TextOut";
    case TCanvasOp::TextRect:
      return "TextRect";
    case TCanvasOp::Picture:
      return "Picture";
    case TCanvasOp::BeginPath:
      return "BeginPath";
    case TCanvasOp::EndPath:
      return "EndPath";
    case TCanvasOp::CloseFigure:
      return "CloseFigure";
    case TCanvasOp::StrokePath:
      return "StrokePath";
    case TCanvasOp::FillPath:
      return "FillPath";
    case TCanvasOp::StrokeAndFillPath:
      return "StrokeAndFillPath";
    case TCanvasOp::IntersectClipRect:
      return "IntersectClipRect";
    case TCanvasOp::ExcludeClipRect:
      return "ExcludeClipRect";
    case TCanvasOp::SaveState:
      return "SaveState";
    case TCanvasOp::RestoreState:
      return "RestoreState";
  }
  return "?";
}

std::string DescribePen(const TPen& pen) {
  if (pen.Style == TPenStyle::Null) {
    return "pen(null)";
  }
  return std::string("pen(") + Name(pen.Style) + " " + std::to_string(pen.Width) + " " +
         Hex(pen.Color) + " " + Name(pen.EndCap) + " " + Name(pen.Join) + ")";
}

std::string DescribeBrush(const TCanvasState& state) {
  const TBrush& brush = state.Brush;
  const std::string origin = " @" + Point(state.BrushOrigin);
  switch (brush.Kind) {
    case TBrushKind::Empty:
      return "brush(empty)";
    case TBrushKind::Solid:
      return "brush(solid " + Hex(brush.Color) + ")";
    case TBrushKind::Hatched:
      return std::string("brush(hatch ") + Name(brush.Hatch) + " " + Hex(brush.Color) + origin +
             ")";
    case TBrushKind::Stipple:
      return "brush(stipple " + Hex(brush.Color) + origin + ")";
  }
  return "brush(?)";
}

std::string DescribeBackground(const TCanvasState& state) {
  if (state.BackgroundMode == TBackgroundMode::Transparent) {
    return "bk(transparent)";
  }
  return "bk(opaque " + Hex(state.BackgroundColor) + ")";
}

std::string DescribeMode(const TCanvasState& state) {
  return state.PenMode == TPenMode::Copy ? std::string()
                                         : std::string(" mode(") + Name(state.PenMode) + ")";
}

std::string DescribeFill(const TCanvasState& state) {
  return state.FillMode == TFillMode::Winding ? " fill(winding)" : " fill(alternate)";
}

std::string DescribeText(const TCanvasState& state) {
  const TLogFont& f = state.Font;
  static const char* const horz[] = {"left", "center", "right"};
  static const char* const vert[] = {"top", "baseline", "bottom"};
  return "font(" + f.FaceNameText() + " " + std::to_string(f.Height) + " w" +
         std::to_string(f.Width) + " " + std::to_string(f.Weight) + (f.Italic ? " italic" : "") +
         (f.Underline ? " underline" : "") + (f.StrikeOut ? " strikeout" : "") + " esc" +
         std::to_string(f.Escapement) + ") color(" + Hex(state.TextColor) + ") " +
         DescribeBackground(state) + " align(" + horz[static_cast<int>(state.HorzAlign)] + " " +
         vert[static_cast<int>(state.VertAlign)] + ")";
}

std::string DescribeRect(const std::vector<TPoint>& points, std::size_t first) {
  if (points.size() < first + 2) {
    return "?";
  }
  return Point(points[first]) + "-" + Point(points[first + 1]);
}

std::string DescribePoints(const std::vector<TPoint>& points) {
  std::string text;
  for (const TPoint& p : points) {
    if (!text.empty()) {
      text += ' ';
    }
    text += Point(p);
  }
  return text;
}

}  // namespace

std::string DescribeCall(const TCanvasCall& call) {
  const TCanvasState& s = call.State;
  std::string geometry;
  switch (call.Op) {
    case TCanvasOp::MoveTo:
    case TCanvasOp::SetPixel:
    case TCanvasOp::TextOut:
      geometry = call.Points.empty() ? "?" : Point(call.Points[0]);
      break;
    case TCanvasOp::LineTo:
      geometry =
          call.Points.size() < 2 ? "?" : Point(call.Points[0]) + " -> " + Point(call.Points[1]);
      break;
    case TCanvasOp::Polyline:
    case TCanvasOp::Polygon:
      geometry = DescribePoints(call.Points);
      break;
    case TCanvasOp::TextRect:
      geometry = DescribeRect(call.Points, 0) + " at " +
                 (call.Points.size() > 2 ? Point(call.Points[2]) : "?");
      break;
    default:
      geometry = DescribeRect(call.Points, 0);
      break;
  }
  const std::string name = Name(call.Op);
  if (call.InPath) {
    std::string text = "path: " + name;
    if (call.Op != TCanvasOp::CloseFigure) {
      text += " " + geometry;
    }
    if (call.Op == TCanvasOp::RoundRect && call.Extra.size() == 2) {
      text += " corner " + std::to_string(call.Extra[0]) + "x" + std::to_string(call.Extra[1]);
    }
    return text;
  }
  const std::string mode = DescribeMode(s);
  switch (call.Op) {
    case TCanvasOp::MoveTo:
      return name + " " + geometry;
    case TCanvasOp::LineTo:
    case TCanvasOp::Polyline:
      return name + " " + geometry + " " + DescribePen(s.Pen) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::Polygon:
      return name + " " + geometry + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode + DescribeFill(s);
    case TCanvasOp::Rectangle:
    case TCanvasOp::Ellipse:
      return name + " " + geometry + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode;
    case TCanvasOp::RoundRect:
      return name + " " + geometry + " corner " +
             (call.Extra.size() == 2
                  ? std::to_string(call.Extra[0]) + "x" + std::to_string(call.Extra[1])
                  : std::string("?")) +
             " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::FillRect:
      return name + " " + geometry + " " + DescribeBrush(s) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::SetPixel:
      return name + " " + geometry + " " + Hex(call.Color);
    case TCanvasOp::FocusRect:
    case TCanvasOp::IntersectClipRect:
    case TCanvasOp::ExcludeClipRect:
      return name + " " + geometry;
    case TCanvasOp::TextOut:
    case TCanvasOp::TextRect:
      return name + " " + geometry + " \"" + call.Text + "\" " + DescribeText(s);
    case TCanvasOp::Picture:
      return name + " " + geometry + " image " +
             (call.Extra.size() == 2
                  ? std::to_string(call.Extra[0]) + "x" + std::to_string(call.Extra[1])
                  : std::string("?"));
    case TCanvasOp::StrokePath:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::FillPath:
      return name + " " + DescribeBrush(s) + " " + DescribeBackground(s) + mode + DescribeFill(s);
    case TCanvasOp::StrokeAndFillPath:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode + DescribeFill(s);
    case TCanvasOp::BeginPath:
    case TCanvasOp::EndPath:
    case TCanvasOp::CloseFigure:
    case TCanvasOp::SaveState:
    case TCanvasOp::RestoreState:
      return name;
  }
  return name;
}

std::vector<std::string> TRecordingCanvas::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(m_calls.size());
  for (const TCanvasCall& call : m_calls) {
    lines.push_back(DescribeCall(call));
  }
  return lines;
}

TTextMetrics TRecordingCanvas::MetricsOf(const TLogFont& font) {
  const TEm em = EmOf(font);
  TTextMetrics metrics;
  metrics.Height = static_cast<int>(em.Em + em.InternalLeading);
  metrics.Ascent = metrics.Height * 4 / 5;
  metrics.Descent = metrics.Height - metrics.Ascent;
  metrics.InternalLeading = static_cast<int>(em.InternalLeading);
  metrics.ExternalLeading = static_cast<int>(em.Em / 8);
  metrics.AveCharWidth = AdvanceOf(font);
  return metrics;
}

int TRecordingCanvas::AdvanceOf(const TLogFont& font) {
  if (font.Width > 0) {
    return static_cast<int>(std::min<std::int64_t>(font.Width, MaxEm));
  }
  return static_cast<int>(std::max<std::int64_t>(1, EmOf(font).Em / 2));
}

TCanvasCall& TRecordingCanvas::Record(TCanvasOp op) {
  TCanvasCall& call = m_calls.emplace_back();
  call.Op = op;
  call.State = State();
  call.InPath = m_inPath;
  return call;
}

void TRecordingCanvas::RecordRect(TCanvasOp op, const TRect& r) {
  const TRect n = Normalised(r);
  Record(op).Points = {TPoint{n.Left, n.Top}, TPoint{n.Right, n.Bottom}};
}

void TRecordingCanvas::DoMoveTo(TPoint p) { Record(TCanvasOp::MoveTo).Points = {p}; }

void TRecordingCanvas::DoLineTo(TPoint from, TPoint to) {
  Record(TCanvasOp::LineTo).Points = {from, to};
}

void TRecordingCanvas::DoSaveState() { Record(TCanvasOp::SaveState); }

void TRecordingCanvas::DoRestoreState() { Record(TCanvasOp::RestoreState); }

void TRecordingCanvas::Polyline(std::span<const TPoint> points) {
  Record(TCanvasOp::Polyline).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::Polygon(std::span<const TPoint> points) {
  Record(TCanvasOp::Polygon).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::Rectangle(const TRect& r) { RecordRect(TCanvasOp::Rectangle, r); }

void TRecordingCanvas::FillRect(const TRect& r) { RecordRect(TCanvasOp::FillRect, r); }

void TRecordingCanvas::RoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  RecordRect(TCanvasOp::RoundRect, r);
  m_calls.back().Extra = {cornerWidth, cornerHeight};
}

void TRecordingCanvas::Ellipse(const TRect& r) { RecordRect(TCanvasOp::Ellipse, r); }

void TRecordingCanvas::SetPixel(TPoint p, TColor color) {
  TCanvasCall& call = Record(TCanvasOp::SetPixel);
  call.Points = {p};
  call.Color = color;
}

void TRecordingCanvas::DrawFocusRect(const TRect& r) { RecordRect(TCanvasOp::FocusRect, r); }

void TRecordingCanvas::TextOut(TPoint at, std::string_view text) {
  TCanvasCall& call = Record(TCanvasOp::TextOut);
  call.Points = {at};
  call.Text = std::string(text);
}

void TRecordingCanvas::TextRect(const TRect& clip, TPoint at, std::string_view text) {
  const TRect n = Normalised(clip);
  TCanvasCall& call = Record(TCanvasOp::TextRect);
  call.Points = {TPoint{n.Left, n.Top}, TPoint{n.Right, n.Bottom}, at};
  call.Text = std::string(text);
}

TTextSize TRecordingCanvas::TextExtent(std::string_view text) {
  std::int64_t characters = 0;
  for (const char c : text) {
    // Continuation bytes of UTF-8 do not start a character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++characters;
    }
  }
  const TLogFont& font = State().Font;
  const std::int64_t width = characters * AdvanceOf(font);
  return TTextSize{static_cast<int>(std::min<std::int64_t>(width, std::numeric_limits<int>::max())),
                   MetricsOf(font).Height};
}

TTextMetrics TRecordingCanvas::TextMetrics() { return MetricsOf(State().Font); }

void TRecordingCanvas::DrawPicture(const TRect& r, const TRgbaImage& image) {
  RecordRect(TCanvasOp::Picture, r);
  m_calls.back().Extra = {image.Width, image.Height};
}

void TRecordingCanvas::BeginPath() {
  m_inPath = false;
  Record(TCanvasOp::BeginPath);
  m_inPath = true;
}

void TRecordingCanvas::EndPath() {
  m_inPath = false;
  Record(TCanvasOp::EndPath);
}

void TRecordingCanvas::CloseFigure() { Record(TCanvasOp::CloseFigure); }

void TRecordingCanvas::StrokePath() {
  m_inPath = false;
  Record(TCanvasOp::StrokePath);
}

void TRecordingCanvas::FillPath() {
  m_inPath = false;
  Record(TCanvasOp::FillPath);
}

void TRecordingCanvas::StrokeAndFillPath() {
  m_inPath = false;
  Record(TCanvasOp::StrokeAndFillPath);
}

void TRecordingCanvas::IntersectClipRect(const TRect& r) {
  RecordRect(TCanvasOp::IntersectClipRect, r);
}

void TRecordingCanvas::ExcludeClipRect(const TRect& r) {
  RecordRect(TCanvasOp::ExcludeClipRect, r);
}

}  // namespace cvx
