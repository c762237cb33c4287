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

// Em and internal leading in device units; the defaults, 16 and 3, are what a font with Height 0
// gets, because EmOf returns them untouched.
struct TEm {
  std::int64_t Em = 16;
  std::int64_t InternalLeading = 3;
};

// Splits a font's Height into em and internal leading. Height -20 gives em 20 and leading 20 / 5 =
// 4. Height 24 is a cell height, giving leading 24 / 6 = 4 and em 24 - 4 = 20. Both cases clamp to
// MaxEm first, so the int arithmetic in MetricsOf cannot overflow.
TEm EmOf(const TLogFont& font) {
  TEm result;
  if (font.Height < 0) {
    // Widening to 64 bits before negating keeps the most negative height from overflowing.
    result.Em = std::min<std::int64_t>(-std::int64_t{font.Height}, MaxEm);
    result.InternalLeading = result.Em / 5;
  } else if (font.Height > 0) {
    const std::int64_t cell = std::min<std::int64_t>(font.Height, MaxEm);
    result.InternalLeading = cell / 6;
    result.Em = cell - result.InternalLeading;
  }
  return result;
}

// Writes "0x" and eight upper-case hex digits, e.g. 0x00E0E0E0; the 16-byte buffer holds those ten
// characters and the terminator.
std::string Hex(TColor color) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08" PRIX32, color);
  return buffer;
}

// "x,y" with no space, e.g. "10,20"; every geometry string is built from this.
std::string Point(TPoint p) { return std::to_string(p.X) + "," + std::to_string(p.Y); }

// Lower-case names as they appear in recorded lines. Like the other Name overloads, a value
// outside the listed cases prints "?" instead of failing.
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

// A null pen prints as "pen(null)" whatever its width, colour, cap and join. Any other pen lists
// style, width, colour, end cap and join, in that order.
std::string DescribePen(const TPen& pen) {
  if (pen.Style == TPenStyle::Null) {
    return "pen(null)";
  }
  return std::string("pen(") + Name(pen.Style) + " " + std::to_string(pen.Width) + " " +
         Hex(pen.Color) + " " + Name(pen.EndCap) + " " + Name(pen.Join) + ")";
}

// The origin, as " @x,y", is appended only for hatched and stipple brushes, so empty and solid
// brushes print the same whatever BrushOrigin holds.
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

// Only an opaque background prints its colour, so a BackgroundColor left over under a transparent
// background does not show.
std::string DescribeBackground(const TCanvasState& state) {
  if (state.BackgroundMode == TBackgroundMode::Transparent) {
    return "bk(transparent)";
  }
  return "bk(opaque " + Hex(state.BackgroundColor) + ")";
}

// Empty for the copy mode, so ordinary drawing lines carry no mode. Other modes append text such
// as " mode(xor)", including the leading space.
std::string DescribeMode(const TCanvasState& state) {
  return state.PenMode == TPenMode::Copy ? std::string()
                                         : std::string(" mode(") + Name(state.PenMode) + ")";
}

// Carries its own leading space so callers can append it right after the mode.
std::string DescribeFill(const TCanvasState& state) {
  return state.FillMode == TFillMode::Winding ? " fill(winding)" : " fill(alternate)";
}

// Prints every font field, e.g. "font(<face> -12 w0 400 esc0)", then the text colour, background
// and alignment. The two tables are indexed by the numeric value of HorzAlign and VertAlign, so
// their order has to follow those enums.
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

// Two points starting at `first` print as "x1,y1-x2,y2". With fewer than two points it returns "?"
// instead of reading past the end.
std::string DescribeRect(const std::vector<TPoint>& points, std::size_t first) {
  if (points.size() < first + 2) {
    return "?";
  }
  return Point(points[first]) + "-" + Point(points[first + 1]);
}

// Joins the points with spaces. No points give an empty string, which DescribeShape then leaves
// out, so an empty Polyline reads just "Polyline".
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

namespace {

// Formats the geometry by operation, following the Points layout described at TCanvasCall. Each
// case checks the point count and prints "?" for missing points. Path-building and state
// operations carry no points and return an empty string.
std::string Geometry(const TCanvasCall& call) {
  switch (call.Op) {
    case TCanvasOp::MoveTo:
    case TCanvasOp::SetPixel:
    case TCanvasOp::TextOut:
      return call.Points.empty() ? "?" : Point(call.Points[0]);
    case TCanvasOp::LineTo:
      return call.Points.size() < 2 ? "?" : Point(call.Points[0]) + " -> " + Point(call.Points[1]);
    case TCanvasOp::Polyline:
    case TCanvasOp::Polygon:
      return DescribePoints(call.Points);
    case TCanvasOp::TextRect:
      // For example, clip 0,0-100,20 with reference point 5,15 gives "0,0-100,20 at 5,15".
      return DescribeRect(call.Points, 0) + " at " +
             (call.Points.size() > 2 ? Point(call.Points[2]) : "?");
    case TCanvasOp::Rectangle:
    case TCanvasOp::FillRect:
    case TCanvasOp::RoundRect:
    case TCanvasOp::Ellipse:
    case TCanvasOp::FocusRect:
    case TCanvasOp::Picture:
    case TCanvasOp::IntersectClipRect:
    case TCanvasOp::ExcludeClipRect:
      return DescribeRect(call.Points, 0);
    case TCanvasOp::BeginPath:
    case TCanvasOp::EndPath:
    case TCanvasOp::CloseFigure:
    case TCanvasOp::StrokePath:
    case TCanvasOp::FillPath:
    case TCanvasOp::StrokeAndFillPath:
    case TCanvasOp::SaveState:
    case TCanvasOp::RestoreState:
      break;
  }
  return std::string();
}

// Prints Extra as "WxH", e.g. "8x6"; any count other than exactly two prints "?".
std::string Corner(const TCanvasCall& call) {
  return call.Extra.size() == 2
             ? std::to_string(call.Extra[0]) + "x" + std::to_string(call.Extra[1])
             : std::string("?");
}

}  // namespace

// A RoundRect over 10,20-30,40 with corners 8 and 6 gives "RoundRect 10,20-30,40 corner 8x6". A
// Picture adds " image WxH" from the image size.
std::string DescribeShape(const TCanvasCall& call) {
  std::string text = Name(call.Op);
  const std::string geometry = Geometry(call);
  if (!geometry.empty()) {
    text += " " + geometry;
  }
  if (call.Op == TCanvasOp::RoundRect) {
    text += " corner " + Corner(call);
  } else if (call.Op == TCanvasOp::Picture) {
    text += " image " + Corner(call);
  }
  return text;
}

// Path figures return before any state is added. Drawing calls append only the state parts their
// operation uses, so changing unused state, such as the brush of a LineTo, never changes that
// line. A LineTo from 0,0 to 5,5 with a null pen, a transparent background and copy mode reads
// "LineTo 0,0 -> 5,5 pen(null) bk(transparent)".
std::string DescribeCall(const TCanvasCall& call) {
  const TCanvasState& s = call.State;
  if (call.InPath) {
    return "path: " + DescribeShape(call);
  }
  const std::string name = DescribeShape(call);
  const std::string mode = DescribeMode(s);
  switch (call.Op) {
    case TCanvasOp::LineTo:
    case TCanvasOp::Polyline:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::Polygon:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode + DescribeFill(s);
    case TCanvasOp::Rectangle:
    case TCanvasOp::Ellipse:
    case TCanvasOp::RoundRect:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode;
    case TCanvasOp::FillRect:
      return name + " " + DescribeBrush(s) + " " + DescribeBackground(s) + mode;
    // SetPixel takes its colour from the call, not from the pen or brush.
    case TCanvasOp::SetPixel:
      return name + " " + Hex(call.Color);
    case TCanvasOp::TextOut:
    case TCanvasOp::TextRect:
      // The text is put between quotes as is; quotes inside it are not escaped.
      return name + " \"" + call.Text + "\" " + DescribeText(s);
    case TCanvasOp::StrokePath:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBackground(s) + mode;
    case TCanvasOp::FillPath:
      return name + " " + DescribeBrush(s) + " " + DescribeBackground(s) + mode + DescribeFill(s);
    case TCanvasOp::StrokeAndFillPath:
      return name + " " + DescribePen(s.Pen) + " " + DescribeBrush(s) + " " +
             DescribeBackground(s) + mode + DescribeFill(s);
    // These operations print only their name and geometry, with no state.
    case TCanvasOp::MoveTo:
    case TCanvasOp::FocusRect:
    case TCanvasOp::Picture:
    case TCanvasOp::IntersectClipRect:
    case TCanvasOp::ExcludeClipRect:
    case TCanvasOp::BeginPath:
    case TCanvasOp::EndPath:
    case TCanvasOp::CloseFigure:
    case TCanvasOp::SaveState:
    case TCanvasOp::RestoreState:
      break;
  }
  return name;
}

// Produces one line per recorded call, in recording order; reserve sizes the vector once.
std::vector<std::string> TRecordingCanvas::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(m_calls.size());
  for (const TCanvasCall& call : m_calls) {
    lines.push_back(DescribeCall(call));
  }
  return lines;
}

// With Height -20 and Width 0: em 20, leading 4, Height 24, Ascent 24 * 4 / 5 = 19, Descent 5,
// external leading 20 / 8 = 2, AveCharWidth 10. Since em is at most MaxEm, Height stays at most
// 1200000, and Height * 4 still fits in an int.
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

// A positive Width wins, clamped to MaxEm. Otherwise the advance is half the em, at least 1, so
// Height -1 (em 1) still advances by 1.
int TRecordingCanvas::AdvanceOf(const TLogFont& font) {
  if (font.Width > 0) {
    return static_cast<int>(std::min<std::int64_t>(font.Width, MaxEm));
  }
  return static_cast<int>(std::max<std::int64_t>(1, EmOf(font).Em / 2));
}

// Appends a call holding a copy of the current state. The returned reference points into m_calls
// and is valid only until the next Record, because that may reallocate the vector; callers
// therefore fill it at once.
TCanvasCall& TRecordingCanvas::Record(TCanvasOp op, bool inPath) {
  TCanvasCall& call = m_calls.emplace_back();
  call.Op = op;
  call.State = State();
  call.InPath = inPath;
  return call;
}

// Stores a rectangle as two points, top-left then bottom-right, the layout DescribeRect reads.
void TRecordingCanvas::RecordRect(TCanvasOp op, const TRect& r, bool inPath) {
  Record(op, inPath).Points = {TPoint{r.Left, r.Top}, TPoint{r.Right, r.Bottom}};
}

void TRecordingCanvas::DoMoveTo(TPoint p) { Record(TCanvasOp::MoveTo).Points = {p}; }

void TRecordingCanvas::DoLineTo(TPoint from, TPoint to) {
  Record(TCanvasOp::LineTo).Points = {from, to};
}

void TRecordingCanvas::DoPolyline(std::span<const TPoint> points) {
  Record(TCanvasOp::Polyline).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPolygon(std::span<const TPoint> points) {
  Record(TCanvasOp::Polygon).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoRectangle(const TRect& r) { RecordRect(TCanvasOp::Rectangle, r); }

void TRecordingCanvas::DoFillRect(const TRect& r) { RecordRect(TCanvasOp::FillRect, r); }

void TRecordingCanvas::DoRoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  RecordRect(TCanvasOp::RoundRect, r);
  // back() is the call RecordRect just appended; the corner sizes go in Extra for Corner to print.
  m_calls.back().Extra = {cornerWidth, cornerHeight};
}

void TRecordingCanvas::DoEllipse(const TRect& r) { RecordRect(TCanvasOp::Ellipse, r); }

// Only the TColor is kept, and the rgb argument is dropped, so lines show the colour as the caller
// passed it.
void TRecordingCanvas::DoSetPixel(TPoint p, TColor color, TRgb /*rgb*/) {
  TCanvasCall& call = Record(TCanvasOp::SetPixel);
  call.Points = {p};
  call.Color = color;
}

void TRecordingCanvas::DoFocusRect(const TRect& r) { RecordRect(TCanvasOp::FocusRect, r); }

// The text is copied because the characters behind the string_view need not outlive the call.
void TRecordingCanvas::DoTextOut(TPoint at, std::string_view text) {
  TCanvasCall& call = Record(TCanvasOp::TextOut);
  call.Points = {at};
  call.Text = std::string(text);
}

void TRecordingCanvas::DoTextRect(const TRect& clip, TPoint at, std::string_view text) {
  TCanvasCall& call = Record(TCanvasOp::TextRect);
  // Clip corners come first, then the reference point, the layout Geometry expects for TextRect.
  call.Points = {TPoint{clip.Left, clip.Top}, TPoint{clip.Right, clip.Bottom}, at};
  call.Text = std::string(text);
}

void TRecordingCanvas::DoDrawPicture(const TRect& r, const TRgbaImage& image) {
  RecordRect(TCanvasOp::Picture, r);
  // Only the image's width and height are recorded, not its pixels.
  m_calls.back().Extra = {image.Width, image.Height};
}

// BeginPath and EndPath are recorded outside the path. They print as bare names around the "path:
// " lines of the figures between them.
void TRecordingCanvas::DoBeginPath() { Record(TCanvasOp::BeginPath); }

// Path figures reuse the drawing operations with InPath set, and DescribeCall tells them apart
// only by that flag.
void TRecordingCanvas::DoPathMoveTo(TPoint p) { Record(TCanvasOp::MoveTo, true).Points = {p}; }

void TRecordingCanvas::DoPathLineTo(TPoint from, TPoint to) {
  Record(TCanvasOp::LineTo, true).Points = {from, to};
}

void TRecordingCanvas::DoPathPolyline(std::span<const TPoint> points) {
  Record(TCanvasOp::Polyline, true).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPathPolygon(std::span<const TPoint> points) {
  Record(TCanvasOp::Polygon, true).Points.assign(points.begin(), points.end());
}

void TRecordingCanvas::DoPathRectangle(const TRect& r) {
  RecordRect(TCanvasOp::Rectangle, r, true);
}

void TRecordingCanvas::DoPathRoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  RecordRect(TCanvasOp::RoundRect, r, true);
  m_calls.back().Extra = {cornerWidth, cornerHeight};
}

void TRecordingCanvas::DoPathEllipse(const TRect& r) { RecordRect(TCanvasOp::Ellipse, r, true); }

// CloseFigure is marked as part of the path and prints as "path: CloseFigure".
void TRecordingCanvas::DoCloseFigure() { Record(TCanvasOp::CloseFigure, true); }

void TRecordingCanvas::DoEndPath() { Record(TCanvasOp::EndPath); }

// Stroke and fill calls carry the state they met, and DescribeCall prints the pen, brush,
// background, mode and fill rule each one uses.
void TRecordingCanvas::DoStrokePath() { Record(TCanvasOp::StrokePath); }

void TRecordingCanvas::DoFillPath() { Record(TCanvasOp::FillPath); }

void TRecordingCanvas::DoStrokeAndFillPath() { Record(TCanvasOp::StrokeAndFillPath); }

// Clip changes print as the rectangle only, with no state.
void TRecordingCanvas::DoIntersectClipRect(const TRect& r) {
  RecordRect(TCanvasOp::IntersectClipRect, r);
}

void TRecordingCanvas::DoExcludeClipRect(const TRect& r) {
  RecordRect(TCanvasOp::ExcludeClipRect, r);
}

void TRecordingCanvas::DoSaveState() { Record(TCanvasOp::SaveState); }

void TRecordingCanvas::DoRestoreState() { Record(TCanvasOp::RestoreState); }

// Counts UTF-8 code points: "héllo" is six bytes but five characters, because the two bytes of "é"
// count once. The width is characters times the advance, computed in 64 bits and clamped to int.
// The height is MetricsOf's cell height.
TTextSize TRecordingCanvas::DoTextExtent(std::string_view text) {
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

// Measures the font of the current state, so the result follows any font set since the last call.
TTextMetrics TRecordingCanvas::DoTextMetrics() { return MetricsOf(State().Font); }

}  // namespace cvx
