// SPDX-License-Identifier: GPL-3.0-or-later
// The painting protocol shared by every canvas (the checks before the back end's hooks, the
// state handling) and the model's pen and brush rules.
#include "platform/CVX_Canvas.h"

#include <algorithm>
#include <limits>

namespace cvx {

namespace {

// Swaps the coordinates so that Left <= Right and Top <= Bottom; for example (10, 5, 0, 0) becomes
// (0, 0, 10, 5), which covers the same units.
TRect Normalised(const TRect& r) {
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

// Expects a normalised rectangle. Because right and bottom edges are exclusive, a rectangle with
// Right == Left covers no units and counts as empty.
bool IsEmpty(const TRect& normalised) {
  return normalised.Right <= normalised.Left || normalised.Bottom <= normalised.Top;
}

// The magnitude of a corner size, at most the extent from low to high (low <= high).
int CornerSize(int size, std::int32_t low, std::int32_t high) {
  // Negates in 64 bits, so the most negative int gets a magnitude instead of overflowing.
  const std::int64_t magnitude = size < 0 ? -std::int64_t{size} : std::int64_t{size};
  // The extent is also taken in 64 bits, since high - low of two int32 values can exceed int. For
  // example, a corner size of -50 on a rectangle 30 wide gives 30.
  return static_cast<int>(std::min(
      {magnitude, std::int64_t{high} - low, std::int64_t{std::numeric_limits<int>::max()}}));
}

}  // namespace

TLogFont TCanvasState::DefaultDeviceFont() {
  TLogFont font = StandardLogFont();
  font.Height = -13;
  return font;
}

void TCanvas::SaveState() {
  // The model state is pushed before the back end saves its clip, so the two stacks always grow
  // together.
  m_saved.push_back(m_state);
  DoSaveState();
}

bool TCanvas::RestoreState() {
  // With nothing saved, DoRestoreState is not called, which keeps the back end's stack in step
  // with m_saved.
  if (m_saved.empty()) {
    return false;
  }
  m_state = m_saved.back();
  m_saved.pop_back();
  DoRestoreState();
  return true;
}

void TCanvas::SetPen(const TPen& pen) {
  m_state.Pen = pen;
  // A negative width is stored as 0, the thinnest line the device can draw.
  m_state.Pen.Width = std::max(0, pen.Width);
}

std::optional<TRgb> TCanvas::PenRgb() const {
  // The Null style gives no pen colour whatever Color holds; otherwise Resolve can still yield
  // none.
  if (m_state.Pen.Style == TPenStyle::Null) {
    return std::nullopt;
  }
  return Resolve(m_state.Pen.Color);
}

std::optional<TRgb> TCanvas::BrushRgb() const {
  if (m_state.Brush.Kind == TBrushKind::Empty) {
    return std::nullopt;
  }
  return Resolve(m_state.Brush.Color);
}

std::optional<TRgb> TCanvas::BackgroundRgb() const {
  if (m_state.BackgroundMode != TBackgroundMode::Opaque) {
    return std::nullopt;
  }
  return Resolve(m_state.BackgroundColor);
}

std::optional<TRgb> TCanvas::TextRgb() const { return Resolve(m_state.TextColor); }

TPenMode TCanvas::PenModeInEffect() const {
  return DoHasRasterModes() ? m_state.PenMode : TPenMode::Copy;
}

void TCanvas::MoveTo(TPoint p) {
  // A MoveTo inside a path leaves m_pathHasFigure alone, so a path holding only MoveTo calls draws
  // nothing.
  m_state.Position = p;
  if (InPath()) {
    DoPathMoveTo(p);
  } else {
    DoMoveTo(p);
  }
}

void TCanvas::LineTo(TPoint p) {
  // The start point is captured before the position moves, and the position moves even when no pen
  // draws.
  const TPoint from = m_state.Position;
  m_state.Position = p;
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathLineTo(from, p);
  } else if (PenDraws()) {
    DoLineTo(from, p);
  }
}

void TCanvas::Polyline(std::span<const TPoint> points) {
  // Fewer than two points add nothing, inside a path as well, so m_pathHasFigure stays unset.
  if (points.size() < 2) {
    return;
  }
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathPolyline(points);
  } else if (PenDraws()) {
    DoPolyline(points);
  }
}

void TCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2) {
    return;
  }
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathPolygon(points);
  } else if (PenDraws() || BrushDraws()) {
    DoPolygon(points);
  }
}

void TCanvas::Rectangle(const TRect& r) {
  const TRect n = Normalised(r);
  if (IsEmpty(n)) {
    return;
  }
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathRectangle(n);
  } else if (PenDraws() || BrushDraws()) {
    DoRectangle(n);
  }
}

void TCanvas::FillRect(const TRect& r) {
  const TRect n = Normalised(r);
  // FillRect uses only the brush, and it is ignored while a path is open.
  if (IsEmpty(n) || InPath() || !BrushDraws()) {
    return;
  }
  DoFillRect(n);
}

void TCanvas::RoundRect(const TRect& r, int cornerWidth, int cornerHeight) {
  const TRect n = Normalised(r);
  if (IsEmpty(n)) {
    return;
  }
  // For example, a rectangle (0, 0, 30, 20) with corner sizes -50 and 10 reaches the back end with
  // 30 and 10.
  const int width = CornerSize(cornerWidth, n.Left, n.Right);
  const int height = CornerSize(cornerHeight, n.Top, n.Bottom);
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathRoundRect(n, width, height);
  } else if (PenDraws() || BrushDraws()) {
    DoRoundRect(n, width, height);
  }
}

void TCanvas::Ellipse(const TRect& r) {
  const TRect n = Normalised(r);
  if (IsEmpty(n)) {
    return;
  }
  if (InPath()) {
    m_pathHasFigure = true;
    DoPathEllipse(n);
  } else if (PenDraws() || BrushDraws()) {
    DoEllipse(n);
  }
}

void TCanvas::SetPixel(TPoint p, TColor color) {
  const std::optional<TRgb> rgb = Resolve(color);
  // The colour is given directly rather than taken from the state, so the pen mode and the pen
  // play no part.
  if (InPath() || !rgb) {
    return;
  }
  DoSetPixel(p, color, *rgb);
}

void TCanvas::DrawFocusRect(const TRect& r) {
  const TRect n = Normalised(r);
  if (IsEmpty(n) || InPath()) {
    return;
  }
  DoFocusRect(n);
}

void TCanvas::TextOut(TPoint at, std::string_view text) {
  // Text is admitted when it has either a text colour or an opaque background to fill its cell.
  if (text.empty() || InPath() || (!TextRgb() && !BackgroundRgb())) {
    return;
  }
  DoTextOut(at, text);
}

void TCanvas::TextRect(const TRect& clip, TPoint at, std::string_view text) {
  const TRect n = Normalised(clip);
  if (IsEmpty(n) || text.empty() || InPath() || (!TextRgb() && !BackgroundRgb())) {
    return;
  }
  DoTextRect(n, at, text);
}

void TCanvas::DrawPicture(const TRect& r, const TRgbaImage& image) {
  const TRect n = Normalised(r);
  if (IsEmpty(n) || !image.IsValid() || InPath()) {
    return;
  }
  DoDrawPicture(n, image);
}

void TCanvas::BeginPath() {
  // Clearing the flag drops the figures of any earlier path, and DoBeginPath drops the back end's
  // path too.
  m_path = TPathPhase::Open;
  m_pathHasFigure = false;
  DoBeginPath();
}

void TCanvas::EndPath() {
  if (!InPath()) {
    return;
  }
  // Only an open path can end; a second EndPath does nothing.
  m_path = TPathPhase::Ended;
  DoEndPath();
}

void TCanvas::CloseFigure() {
  if (InPath()) {
    DoCloseFigure();
  }
}

void TCanvas::DrawPath(bool stroke, bool fill) {
  if (m_path != TPathPhase::Ended) {
    return;
  }
  // The phase is reset before the checks, so the path is discarded even when it draws nothing, and
  // a repeated StrokePath draws nothing.
  m_path = TPathPhase::None;
  if (!m_pathHasFigure || !((stroke && PenDraws()) || (fill && BrushDraws()))) {
    return;
  }
  // The final else is reached only when fill is set and the brush draws.
  if (stroke && fill) {
    DoStrokeAndFillPath();
  } else if (stroke) {
    DoStrokePath();
  } else {
    DoFillPath();
  }
}

void TCanvas::StrokePath() { DrawPath(true, false); }

void TCanvas::FillPath() { DrawPath(false, true); }

void TCanvas::StrokeAndFillPath() { DrawPath(true, true); }

void TCanvas::IntersectClipRect(const TRect& r) { DoIntersectClipRect(Normalised(r)); }

void TCanvas::ExcludeClipRect(const TRect& r) { DoExcludeClipRect(Normalised(r)); }

TPenStyleBits DecodePenStyle(std::uint32_t bits) {
  TPenStyleBits result;
  // Dash values 7 through 15 leave the default Solid style.
  const std::uint32_t dash = bits & 0xF;
  if (dash <= static_cast<std::uint32_t>(TPenStyle::InsideFrame)) {
    result.Style = static_cast<TPenStyle>(dash);
  }
  // Only exactly 0x100 or 0x200 are recognised; 0x300 or any other value decodes as a round cap.
  switch (bits & 0xF00) {
    case 0x100:
      result.EndCap = TPenEndCap::Square;
      break;
    case 0x200:
      result.EndCap = TPenEndCap::Flat;
      break;
    default:
      break;
  }
  switch (bits & 0xF000) {
    case 0x1000:
      result.Join = TPenJoin::Bevel;
      break;
    case 0x2000:
      result.Join = TPenJoin::Miter;
      break;
    default:
      break;
  }
  return result;
}

std::uint32_t EncodePenStyle(const TPenStyleBits& style) {
  // This gives the canonical bits, so decoding the result returns the style. For example, Dash
  // with a flat cap and a mitre join encodes as 0x2201.
  std::uint32_t bits = static_cast<std::uint32_t>(style.Style);
  if (style.EndCap == TPenEndCap::Square) {
    bits |= 0x100;
  } else if (style.EndCap == TPenEndCap::Flat) {
    bits |= 0x200;
  }
  if (style.Join == TPenJoin::Bevel) {
    bits |= 0x1000;
  } else if (style.Join == TPenJoin::Miter) {
    bits |= 0x2000;
  }
  return bits;
}

TPen MakeModelPen(std::uint32_t penStyle, int deviceWidth, TColor color) {
  const TPenStyleBits bits = DecodePenStyle(penStyle);
  TPen pen;
  pen.Color = color;
  // The width is not clamped here; SetPen later turns a negative width into 0. A Null style passes
  // through, so PenRgb reports no colour.
  pen.Width = deviceWidth;
  pen.Style = bits.Style;
  pen.EndCap = bits.EndCap;
  pen.Join = bits.Join;
  return pen;
}

TBrush MakeModelBrush(std::int32_t hatchStyle, TColor hatchColor, TColor fillColor) {
  // The hatch takes precedence over the fill colour. Hatch style 2 in a hatch colour gives a
  // hatched brush, while hatch style 7 falls through to the fill rule.
  if (hatchStyle >= 0 && hatchStyle <= static_cast<std::int32_t>(THatchStyle::DiagonalCross) &&
      hatchColor != ColorNone) {
    return TBrush::Hatched(static_cast<THatchStyle>(hatchStyle), hatchColor);
  }
  if (fillColor == ColorNone) {
    return TBrush::Empty();
  }
  return TBrush::Solid(fillColor);
}

}  // namespace cvx
