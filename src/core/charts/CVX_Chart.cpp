// SPDX-License-Identifier: GPL-3.0-or-later
// Chart layout and painting, and the painting of chart lines: curves merged per pixel column,
// clipped to the plot, with start marks, end labels and cursor marks.
#include "charts/CVX_Chart.h"

#include <algorithm>
#include <cmath>

namespace cvx {

namespace {

// Keeps a coordinate within plus or minus TAxis::MaxDrawPixel, so the saturated values that
// ValueToPixel returns for far-off values never reach a drawing call.
std::int32_t ClampDraw(std::int32_t v) {
  return std::clamp(v, -TAxis::MaxDrawPixel, TAxis::MaxDrawPixel);
}

// A negative by shrinks the rectangle. Layout passes minus the frame width to get the plot area
// inside its bounds, and PaintRange grows the clip by the pen width so that a thick stroke on the
// plot's edge keeps its full width.
TRect Grown(const TRect& r, int by) {
  return TRect{r.Left - by, r.Top - by, r.Right + by, r.Bottom + by};
}

// Half-open: the right and bottom edges are outside, matching the pixels a plot rectangle covers.
bool InsideRect(const TRect& r, TPoint p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// Cuts a segment to the closed rectangle (Liang-Barsky); false when nothing is left.
bool ClipSegment(const TRect& clip, TPoint& a, TPoint& b) {
  // Each point is a + t * (b - a) for t in 0 .. 1. Each edge either raises t0 (where the segment
  // enters) or lowers t1 (where it leaves). For example, with clip.Left 0, a.X -5 and b.X 5: p is
  // -10, q is -5 and r is 0.5, so the segment now starts at x = 0.
  const double x0 = a.X, y0 = a.Y;
  const double dx = static_cast<double>(b.X) - a.X, dy = static_cast<double>(b.Y) - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - clip.Left, clip.Right - x0, y0 - clip.Top, clip.Bottom - y0};
  double t0 = 0, t1 = 1;
  for (int i = 0; i < 4; ++i) {
    // A zero p means the segment runs parallel to this edge, so it is either wholly outside the
    // edge (q < 0) or this edge cuts nothing.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  // Both clipped ends are rounded back to whole pixels, so a and b can come out equal; Segment
  // tests for that.
  const TPoint from{static_cast<std::int32_t>(std::nearbyint(x0 + t0 * dx)),
                    static_cast<std::int32_t>(std::nearbyint(y0 + t0 * dy))};
  const TPoint to{static_cast<std::int32_t>(std::nearbyint(x0 + t1 * dx)),
                  static_cast<std::int32_t>(std::nearbyint(y0 + t1 * dy))};
  a = from;
  b = to;
  return true;
}

// Collects clipped segments into polylines: a segment that starts where the last one ended
// extends the current polyline.
class TCurvePainter {
 public:
  TCurvePainter(TCanvas& canvas, const TRect& clip) : m_canvas(canvas), m_clip(clip) {}
  ~TCurvePainter() = default;

  // A segment that is clipped away ends the current polyline, so visible pieces on either side of
  // a gap outside the clip are never joined. A segment whose start was cut by clipping no longer
  // starts at the chain's end, so it begins a new polyline.
  void Segment(TPoint a, TPoint b) {
    if (a == b) return;
    if (!ClipSegment(m_clip, a, b)) {
      Flush();
      return;
    }
    if (m_chain.size() >= 2 && m_chain.back() == a) {
      if (!(b == a)) m_chain.push_back(b);
      return;
    }
    Flush();
    m_chain = {a, b};
  }

  // Draws a vertical stroke as a polyline of its own by flushing before and after, so a merged
  // pixel column is never chained to the segments around it.
  void Stroke(std::int32_t x, std::int32_t low, std::int32_t high) {
    Flush();
    Segment(TPoint{x, low}, TPoint{x, high});
    Flush();
  }

  // A chain needs two points to be drawn; it is emptied either way.
  void Flush() {
    if (m_chain.size() >= 2) m_canvas.Polyline(m_chain);
    m_chain.clear();
  }

 private:
  TCanvas& m_canvas;
  TRect m_clip;
  std::vector<TPoint> m_chain;
};

}  // namespace

// (-1, 1) and (1, -1) are opposite corners of the unit circle's bounding box. Taking min and max
// orders them whichever way the axes run, since the vertical axis's negative scale puts y = 1
// above. Clamping keeps a deep zoom from overflowing the Ellipse call.
void TChartAids::PaintNyquistAids(TChart& chart, TCanvas& canvas) {
  const TPoint a = chart.PointOf(-1, 1), b = chart.PointOf(1, -1);
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Copy);
  canvas.SetPen(TPen{MakeColor(128, 128, 128), chart.ThinPenWidth(), TPenStyle::Dash});
  canvas.SetBrush(TBrush::Empty());
  canvas.Ellipse(TRect{ClampDraw(std::min(a.X, b.X)), ClampDraw(std::min(a.Y, b.Y)),
                       ClampDraw(std::max(a.X, b.X)), ClampDraw(std::max(a.Y, b.Y))});
}

int TPlotArea::FrameWidth() const { return m_chart.Monochrome ? 1 : 2; }

TRect TPlotArea::FrameRect() const { return Grown(Rect(), FrameWidth()); }

// The frame is painted first and the white interior last over Rect(), so no ring ever covers the
// plot area.
void TPlotArea::Paint(TCanvas& canvas) {
  if (!Visible) return;
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Copy);
  const TRect f = FrameRect();
  if (m_chart.Monochrome) {
    canvas.SetPen(TPen{ColorBlack, 1, TPenStyle::Solid});
    canvas.SetBrush(TBrush::Solid(ColorWhite));
    canvas.Rectangle(f);
  } else {
    // A sunken frame: shadow above and left, light below and right, in two rings.
    auto ring = [&canvas](const TRect& r, TColor dark, TColor light) {
      canvas.SetBrush(TBrush::Solid(dark));
      canvas.FillRect(TRect{r.Left, r.Top, r.Right - 1, r.Top + 1});
      canvas.FillRect(TRect{r.Left, r.Top, r.Left + 1, r.Bottom - 1});
      canvas.SetBrush(TBrush::Solid(light));
      canvas.FillRect(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom});
      canvas.FillRect(TRect{r.Right - 1, r.Top, r.Right, r.Bottom});
    };
    ring(f, SystemColor(TSystemColor::BtnShadow), SystemColor(TSystemColor::BtnHighlight));
    ring(Grown(f, -1), SystemColor(TSystemColor::DarkShadow3D), SystemColor(TSystemColor::Light3D));
  }
  canvas.SetBrush(TBrush::Solid(ColorWhite));
  canvas.FillRect(Rect());
}

// An empty text or an empty rectangle paints nothing. The text is indented 2 pixels and centred
// vertically: with Top 0, Bottom 20 and a height of 14, it is drawn at y 3. TextRect cuts it to
// the caption's rectangle.
void TChartCaption::Paint(TCanvas& canvas) {
  if (!Visible || Text.empty() || Right <= Left || Bottom <= Top) return;
  TCanvasStateSaver saver(canvas);
  canvas.SetFont(m_chart.Font(8));
  canvas.SetTextColor(ColorBlack);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Top);
  const TTextSize size = canvas.TextExtent(Text);
  canvas.TextRect(Rect(), TPoint{Left + 2, Top + (Bottom - Top - size.Height) / 2}, Text);
}

TChart::TChart(TChartKind kind)
    : Kind(kind),
      PlotArea(*this),
      HorzAxis(TAxisKind::Horizontal, this),
      VertAxis(TAxisKind::Vertical, this),
      Caption(*this) {}

// Only the back-pointers are cleared; the lines are not deleted. Later calls on a line then see no
// chart and return early.
TChart::~TChart() {
  for (TChartLine* line : m_lines) line->m_chart = nullptr;
}

// One static base object serves every chart whose Aids is nullptr.
TChartAids& TChart::ChartAids() {
  static TChartAids base;
  return Aids ? *Aids : base;
}

TPoint TChart::PointOf(Extended x, Extended y) const {
  return TPoint{HorzAxis.ValueToPixel(x), VertAxis.ValueToPixel(y)};
}

// Printing multiplies by the printer's pixels per mm; the screen converts at 25.4 mm per inch. For
// example, 3 mm at 96 pixels per inch is 11.34, which rounds to 11. A non-finite result gives 0,
// and the result is kept within plus or minus one million.
int TChart::MmToPixels(Extended mm) const {
  const Extended pixels = Printing ? mm * PrinterPixelsPerMm : mm * ScreenPixelsPerInch / 25.4L;
  if (!std::isfinite(pixels)) return 0;
  return static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(pixels), -1000000, 1000000));
}

// The pixel height is points * dpi / 72: 8 points at 96 dpi is 10.67, rounded to 11 and stored as
// -11. The height is kept within 1 .. 10000, and a non-finite height falls back to 1.
TLogFont TChart::Font(int points, bool smallFonts) const {
  TLogFont font;
  font.SetFaceName(smallFonts ? "Small Fonts" : "Arial");
  const Extended dpi =
      Printing ? PrinterPixelsPerMm * 25.4L : static_cast<Extended>(ScreenPixelsPerInch);
  const Extended height = points * dpi / 72;
  font.Height = -static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::isfinite(height) ? RoundHalfEven(height) : 1, 1, 10000));
  font.Weight = 400;
  font.CharSet = 1;
  return font;
}

// When printing at 600 dpi, 0.8 mm is 18.9, so the pen is 19 pixels wide; never less than 1. On
// the screen the line's own width is kept within 1 .. MaxLineWidth.
int TChart::CurvePenWidth(const TChartLine& line) const {
  return Printing ? std::max(1, MmToPixels(0.8L))
                  : std::clamp(line.LineWidth, 1, TChartLine::MaxLineWidth);
}

int TChart::ThinPenWidth() const { return Printing ? std::max(1, MmToPixels(0.1L)) : 1; }

int TChart::MajorTickLength() const { return Printing ? MmToPixels(1) : 5; }

int TChart::MinorTickLength() const { return Printing ? MmToPixels(0.5L) : 3; }

TLogFont TChart::AxisLabelFont() const { return Font(7, !Printing && !TrueTypeFonts); }

// The defaults subtract the tick length so that the tick and the label together take 50 pixels (15
// mm). Measured sizes are used only if they were taken for the current Printing state, so a screen
// measurement never sizes a printed page. For example, a measured line height of 14 raises beyond
// from 5 to 7.
void TChart::PlaceAxisItems() {
  const int frame = PlotArea.FrameWidth();
  const TRect plot = PlotArea.Rect();
  const int tick = MajorTickLength();
  int labelWidth = (Printing ? MmToPixels(15) : 50) - tick;
  int lineHeight = (Printing ? MmToPixels(5) : 20) - tick;
  int beyond = Printing ? MmToPixels(3) : 5;
  const int beside = Printing ? MmToPixels(10) : 15;
  if (m_labelWidth >= 0 && m_measuredPrinting == Printing) {
    labelWidth = m_labelWidth;
    lineHeight = m_lineHeight;
    // A label centred on a tick at the plot's top or bottom edge reaches half a line beyond it.
    beyond = std::max(beyond, (lineHeight + 1) / 2);
  }
  // The vertical item runs from the labels' left edge, past the frame and the tick, to the plot's
  // left side.
  VertAxis.SetRect(TRect{plot.Left - frame - tick - labelWidth, plot.Top - beyond, plot.Left,
                         plot.Bottom + beyond});
  // The horizontal item starts just below the frame.
  HorzAxis.SetRect(TRect{plot.Left - beside, plot.Bottom + frame, plot.Right + beside,
                         plot.Bottom + frame + tick + lineHeight});
}

// The inner scope restores the canvas font before the items are placed. The clamp keeps a negative
// or absurd measurement out of the layout.
void TChart::MeasureAxisTexts(TCanvas& canvas) {
  {
    TCanvasStateSaver saver(canvas);
    canvas.SetFont(AxisLabelFont());
    // The widest text a label of six significant digits can be.
    const TTextSize size = canvas.TextExtent("9.999E-99");
    m_labelWidth = std::clamp(size.Width, 0, 100000);
    m_lineHeight = std::clamp(size.Height, 0, 100000);
    m_measuredPrinting = Printing;
  }
  PlaceAxisItems();
}

// The order matters: the plot area must be set before PlaceAxisItems reads it. Each axis's Layout
// re-applies its view to the new length, which can call Changed.
void TChart::Layout(const TRect& bounds) {
  const TRect plot = Grown(bounds, -PlotArea.FrameWidth());
  PlotArea.SetRect(plot);
  PlaceAxisItems();
  HorzAxis.Layout(plot);
  VertAxis.Layout(plot);
}

// Measuring after the first Layout places the items again, now sized to the measured label texts
// around the plot area that has just been set.
void TChart::Layout(const TRect& bounds, TCanvas& canvas) {
  Layout(bounds);
  MeasureAxisTexts(canvas);
}

// The axes paint over the white plot interior and rebuild their Ticks. The inner scope limits
// clipping to the plot; once its saver restores the canvas, the caption is painted unclipped.
void TChart::Paint(TCanvas& canvas, bool withoutCursor) {
  MeasureAxisTexts(canvas);
  PlotArea.Paint(canvas);
  HorzAxis.Paint(canvas);
  VertAxis.Paint(canvas);
  {
    const TRect plot = PlotArea.Rect();
    TCanvasStateSaver saver(canvas);
    canvas.IntersectClipRect(plot);
    canvas.SetPenMode(TPenMode::Copy);
    canvas.SetPen(TPen{ColorBlack, ThinPenWidth(), TPenStyle::Solid});
    // A reference line is drawn only when its pixel lies in the half-open plot rectangle.
    const std::int32_t x = HorzAxis.ValueToPixel(HorzAxis.ReferenceValue);
    if (x >= plot.Left && x < plot.Right) {
      const TPoint line[2] = {TPoint{x, plot.Top}, TPoint{x, plot.Bottom}};
      canvas.Polyline(line);
    }
    const std::int32_t y = VertAxis.ValueToPixel(VertAxis.ReferenceValue);
    if (y >= plot.Top && y < plot.Bottom) {
      const TPoint line[2] = {TPoint{plot.Left, y}, TPoint{plot.Right, y}};
      canvas.Polyline(line);
    }
    HorzAxis.PaintFixLines(canvas);
    VertAxis.PaintFixLines(canvas);
    if (Kind == TChartKind::Nyquist) ChartAids().PaintNyquistAids(*this, canvas);
    if (Kind == TChartKind::Nichols && ShowContours) ChartAids().PaintNicholsGrid(*this, canvas);
    // Later lines in the list are drawn over earlier ones. Cursor marks come after every line, so
    // no curve covers a mark.
    for (TChartLine* line : m_lines) {
      if (line->Visible) line->Paint(canvas);
    }
    if (!withoutCursor) {
      for (TChartLine* line : m_lines) {
        if (line->Visible) line->PaintCursor(canvas);
      }
    }
  }
  Caption.Paint(canvas);
}

// A null line, or one already on this chart, is ignored. A line on another chart is first removed
// there, which notifies that chart. The line is appended, so it is drawn last, on top.
void TChart::AddLine(TChartLine* line) {
  if (!line || line->m_chart == this) return;
  if (line->m_chart) line->m_chart->RemoveLine(line);
  m_lines.push_back(line);
  line->m_chart = this;
  Changed();
}

// A line that is not on this chart is ignored and raises no Changed.
void TChart::RemoveLine(TChartLine* line) {
  auto it = std::find(m_lines.begin(), m_lines.end(), line);
  if (it == m_lines.end()) return;
  m_lines.erase(it);
  line->m_chart = nullptr;
  Changed();
}

// toFront appends the line, so it is drawn last; otherwise it goes to the start of the order.
void TChart::MoveLine(TChartLine* line, bool toFront) {
  auto it = std::find(m_lines.begin(), m_lines.end(), line);
  if (it == m_lines.end()) return;
  m_lines.erase(it);
  if (toFront)
    m_lines.push_back(line);
  else
    m_lines.insert(m_lines.begin(), line);
  Changed();
}

// Without a Host, the change goes unreported.
void TChart::Changed() {
  if (Host) Host->ChartChanged(*this);
}

// A detached line or a missing series gives a default point.
TPoint TChartLine::PointAt(std::int64_t i) const {
  if (!m_chart || !XSeries || !YSeries) return TPoint{};
  return TPoint{ClampDraw(m_chart->HorzAxis.ValueToPixel(XSeries->Value(i))),
                ClampDraw(m_chart->VertAxis.ValueToPixel(YSeries->Value(i)))};
}

// Drawing starts one point before first so that the segment leading into first is drawn too. For
// example, first 5 and last 9 draw points 4 .. 9. Fewer than two points leave start >= last, and
// nothing is drawn.
void TChartLine::PaintRange(TCanvas& canvas, std::int64_t first, std::int64_t last) const {
  if (!m_chart || !XSeries || !YSeries) return;
  last = std::min(last, PointCount() - 1);
  const std::int64_t start = std::max<std::int64_t>(first - 1, 0);
  if (start >= last) return;
  const TChart& chart = *m_chart;
  const int width = chart.CurvePenWidth(*this);
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Copy);
  canvas.SetPen(TPen{Colour, width, TPenStyle::Solid, TPenEndCap::Round, TPenJoin::Round});
  canvas.SetBrush(TBrush::Empty());
  TCurvePainter painter(canvas, Grown(chart.PlotArea.Rect(), width));
  // Interpolation 1 draws steps: horizontal at the old y to the new x, then vertical to the new
  // point.
  const bool step = Interpolation == 1;
  bool have = false;
  TPoint previous;
  std::int32_t low = 0, high = 0;
  // Consecutive points on the same pixel column collapse into one vertical stroke from low to
  // high. For example, (10,50), (10,40), (10,60), (11,55) stroke x 10 from 40 to 60, then join
  // (10,60) to (11,55). previous always holds the column's last point.
  for (std::int64_t i = start; i <= last; ++i) {
    const Extended x = XSeries->Value(i), y = YSeries->Value(i);
    if (std::isnan(x) || std::isnan(y)) {
      // A gap: what was drawn so far ends here, and the next value starts afresh.
      if (have && low != high) painter.Stroke(previous.X, low, high);
      painter.Flush();
      have = false;
      continue;
    }
    const TPoint p{ClampDraw(chart.HorzAxis.ValueToPixel(x)),
                   ClampDraw(chart.VertAxis.ValueToPixel(y))};
    if (!have) {
      have = true;
      previous = p;
      low = high = p.Y;
      continue;
    }
    if (p.X == previous.X) {
      low = std::min(low, p.Y);
      high = std::max(high, p.Y);
      previous = p;
      continue;
    }
    // The finished column's stroke is drawn before the segment that leaves it.
    if (low != high) painter.Stroke(previous.X, low, high);
    if (step) {
      const TPoint corner{p.X, previous.Y};
      painter.Segment(previous, corner);
      painter.Segment(corner, p);
    } else {
      painter.Segment(previous, p);
    }
    previous = p;
    low = high = p.Y;
  }
  // The last column has no following point to flush its stroke.
  if (have && low != high) painter.Stroke(previous.X, low, high);
  painter.Flush();
}

void TChartLine::Paint(TCanvas& canvas) const {
  if (!m_chart || !Visible || !XSeries || !YSeries) return;
  TChart& chart = *m_chart;
  const std::int64_t n = PointCount();
  const TRect plot = chart.PlotArea.Rect();
  // The start mark is drawn only for time lines with tags shown and a positive Tag, and only when
  // the first point is a number and inside the plot.
  if (n == 0) return;
  if (Kind == LineKind::Time && chart.ShowTags && Tag > 0 && !std::isnan(XSeries->Value(0)) &&
      !std::isnan(YSeries->Value(0))) {
    // The start mark: the curve's number in a circle, as the legend shows it.
    const TPoint p = PointAt(0);
    if (InsideRect(plot, p)) {
      TCanvasStateSaver saver(canvas);
      // The circle has a 3 mm diameter, but a radius of at least 3 pixels; at 96 dpi that is 11 /
      // 2, so 5. The +1 makes the box span p.X - radius .. p.X + radius inclusive.
      const int radius = std::max(3, chart.MmToPixels(3) / 2);
      canvas.SetPenMode(TPenMode::Copy);
      canvas.SetPen(TPen{Colour, 1, TPenStyle::Solid});
      canvas.SetBrush(TBrush::Solid(ColorWhite));
      canvas.Ellipse(TRect{p.X - radius, p.Y - radius, p.X + radius + 1, p.Y + radius + 1});
      TLogFont font = chart.Font(7);
      // 1.5 * sqrt(2) mm equals 3 mm / sqrt(2), the side of a square inscribed in the 3 mm circle.
      // At 96 dpi that is 8 pixels.
      font.Height = -std::max(1, chart.MmToPixels(1.5L * std::sqrt(2.0L)));
      canvas.SetFont(font);
      canvas.SetTextColor(Colour);
      canvas.SetBackgroundMode(TBackgroundMode::Transparent);
      const std::string number = std::to_string(Tag);
      const TTextSize size = canvas.TextExtent(number);
      canvas.SetTextAlign(THorzTextAlign::Center, TVertTextAlign::Top);
      // With top alignment, moving up half the text height centres the number on p.
      canvas.TextOut(TPoint{p.X, p.Y - size.Height / 2}, number);
    }
  }
  // The curve is drawn after the start mark, so it lies over the mark; margin marks and the end
  // label follow it.
  PaintRange(canvas, 0, n - 1);
  if ((Kind == LineKind::BodeMagnitude || Kind == LineKind::BodePhase) &&
      ChartOptions().ShowMargins.load(std::memory_order_relaxed))
    chart.ChartAids().PaintMarginMark(*this, canvas, 0, n - 1);
  // The end label shows the tag series' last value, 3 pixels right of the last point and centred
  // on it vertically. It is drawn only when that point is a number and lies inside the plot.
  if (TagSeries && TagSeries->Count() > 0 && !std::isnan(XSeries->Value(n - 1)) &&
      !std::isnan(YSeries->Value(n - 1))) {
    const TPoint end = PointAt(n - 1);
    if (InsideRect(plot, end)) {
      TCanvasStateSaver saver(canvas);
      canvas.SetFont(chart.Font(7, !chart.Printing && !chart.TrueTypeFonts));
      canvas.SetTextColor(Colour);
      canvas.SetBackgroundMode(TBackgroundMode::Transparent);
      const std::string text =
          FormatGeneral(TagSeries->Value(TagSeries->Count() - 1), 6,
                        ChartOptions().DecimalComma.load(std::memory_order_relaxed));
      const TTextSize size = canvas.TextExtent(text);
      canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Top);
      canvas.TextOut(TPoint{end.X + 3, end.Y - size.Height / 2}, text);
    }
  }
}

void TChartLine::PaintCursor(TCanvas& canvas) const {
  if (!m_chart || !Visible || !DisplayFlag || !HasCursor) return;
  const TChart& chart = *m_chart;
  const TAxis& h = chart.HorzAxis;
  const TAxis& v = chart.VertAxis;
  // The negated test also rejects NaN cursor coordinates. The bounds are inclusive on both axes.
  if (!(CursorX >= h.ViewMin && CursorX <= h.ViewMax && CursorY >= v.ViewMin &&
        CursorY <= v.ViewMax))
    return;
  const TPoint p = chart.PointOf(CursorX, CursorY);
  const TPoint c{ClampDraw(p.X), ClampDraw(p.Y)};
  const int w = chart.CurvePenWidth(*this);
  TCanvasStateSaver saver(canvas);
  // Inverting on the screen, so that drawing the mark again removes it.
  canvas.SetPenMode(chart.Printing ? TPenMode::Copy : TPenMode::Not);
  canvas.SetPen(TPen{Colour, 1, TPenStyle::Solid});
  canvas.SetBrush(TBrush::Empty());
  // A circle of radius w, with four strokes running from w to 5w outward. For example, w 2 gives
  // strokes 2 .. 10 pixels out from the centre.
  canvas.Ellipse(TRect{c.X - w, c.Y - w, c.X + w + 1, c.Y + w + 1});
  const TPoint strokes[4][2] = {{{c.X, c.Y - w}, {c.X, c.Y - 5 * w}},
                                {{c.X, c.Y + w}, {c.X, c.Y + 5 * w}},
                                {{c.X - w, c.Y}, {c.X - 5 * w, c.Y}},
                                {{c.X + w, c.Y}, {c.X + 5 * w, c.Y}}};
  for (const auto& stroke : strokes) canvas.Polyline(stroke);
}

}  // namespace cvx
