// SPDX-License-Identifier: GPL-3.0-or-later
#include "charts/CVX_Chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CVX_Charts_support.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using test::NaN;

using test::AddValues;

// CurvePolylines and the printing test pick the curve's strokes out of all recorded calls by this
// pen colour alone.
constexpr TColor CurveColour = 0x00AA00;

using TPoints = std::vector<TPoint>;

// A time chart whose plot area is (100, 50) - (400, 250) with the view 0 .. 30 across and
// -10 .. 10 upwards: the value pair (x, y) lies at pixel (100 + 10 x, 150 - 10 y).
class Chart : public ::testing::Test {
 protected:
  // The layout rectangle is two pixels larger on each side than the plot area, which leaves room
  // for the frame. SetView takes the high end first. For example, the value pair (25, 10) maps to
  // (100 + 250, 150 - 100) = (350, 50), as LayoutPlacesPlotAndAxisItems checks.
  Chart() {
    chart.Layout(TRect{98, 48, 402, 252});
    chart.HorzAxis.SetView(30, 0);
    chart.VertAxis.SetView(10, -10);
  }

  // Both series are stored in data. The line's tag series is its x series, so the label at the
  // curve's end shows the last x value ("20" in the linear test).
  TChartLine* Curve(const std::vector<Extended>& x, const std::vector<Extended>& y) {
    auto line = std::make_unique<TChartLine>();
    line->XSeries = AddValues(data, x);
    line->YSeries = AddValues(data, y);
    line->TagSeries = line->XSeries;
    line->Colour = CurveColour;
    line->LineWidth = 2;
    // Ownership goes to data first; the chart only gets the pointer that data hands back.
    TChartLine* l = data.AddLine(std::move(line));
    chart.AddLine(l);
    return l;
  }

  // The points of every polyline drawn with the curve's colour.
  std::vector<TPoints> CurvePolylines() const {
    std::vector<TPoints> out;
    for (const TCanvasCall& call : canvas.Calls()) {
      // Only polylines in the curve's colour count, so axes, grid and text are left out.
      if (call.Op == TCanvasOp::Polyline && call.State.Pen.Color == CurveColour)
        out.push_back(call.Points);
    }
    return out;
  }

  // The returned pointers point into the canvas's recorded calls and keep their recording order.
  std::vector<const TCanvasCall*> CallsOf(TCanvasOp op) const {
    std::vector<const TCanvasCall*> out;
    for (const TCanvasCall& call : canvas.Calls())
      if (call.Op == op) out.push_back(&call);
    return out;
  }

  // Members are destroyed in reverse order, so the chart goes before data, which owns the lines
  // the chart points to.
  TChartData data;
  TChart chart{TChartKind::Time};
  TRecordingCanvas canvas;
};

TEST_F(Chart, LayoutPlacesPlotAndAxisItems) {
  EXPECT_EQ(chart.PlotArea.Rect(), (TRect{100, 50, 400, 250}));
  // The vertical axis item ends at the plot's left edge and reaches 5 pixels above and below the
  // plot. The horizontal item is 20 pixels high under the frame.
  EXPECT_EQ(chart.VertAxis.Rect(), (TRect{48, 45, 100, 255}));
  EXPECT_EQ(chart.HorzAxis.Rect(), (TRect{85, 252, 415, 272}));
  EXPECT_EQ(chart.PointOf(0, 0), (TPoint{100, 150}));
  EXPECT_EQ(chart.PointOf(25, 10), (TPoint{350, 50}));
}

// The axis items follow the label font of the device: at any resolution and on the printer
// the vertical item holds the widest label beside its tick mark, and the horizontal one a line
// of labels under its tick marks, so that long labels are not dropped for want of room.
TEST_F(Chart, AxisItemsAreSizedFromTheirTexts) {
  // Each case sets the device properties on a fresh chart before Layout, since the axis item sizes
  // are measured from them.
  const struct {
    const char* name;
    bool printing;
    int pixelsPerInch;  // screen
    bool trueType;
  } cases[] = {
      {"screen", false, 96, true},
      {"large screen fonts", false, 192, true},
      {"small fonts", false, 144, false},
      {"printer", true, 96, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TChart wide(TChartKind::Time);
    wide.Printing = c.printing;
    wide.PrinterPixelsPerMm = 10;
    wide.ScreenPixelsPerInch = c.pixelsPerInch;
    wide.TrueTypeFonts = c.trueType;
    // This rectangle is taller than the fixture's, so the vertical axis gets enough major ticks to
    // check their labels.
    wide.Layout(TRect{98, 48, 402, 652});
    for (TAxis* axis : {&wide.HorzAxis, &wide.VertAxis}) {
      // Limits and view of ±1e6 and ±300000 give six-digit labels with a sign, wider than the
      // default item would hold.
      axis->SetLimits(1e6, -1e6);
      axis->SetView(300000, -300000);
    }
    TRecordingCanvas paper;
    wide.Paint(paper);

    const TLogFont font = wide.AxisLabelFont();
    // The vertical item must hold nine characters of the label font beside its tick mark.
    const int width = 9 * TRecordingCanvas::AdvanceOf(font);  // "9.999E-99"
    const int line = TRecordingCanvas::MetricsOf(font).Height;
    const int tick = wide.MajorTickLength();
    const TRect plot = wide.PlotArea.Rect();
    const TRect frame = wide.PlotArea.FrameRect();
    const TRect v = wide.VertAxis.Rect();
    const TRect h = wide.HorzAxis.Rect();
    EXPECT_EQ(v.Right, plot.Left);
    EXPECT_EQ(frame.Left - v.Left, tick + width);
    // The vertical item reaches at least half a text line past each plot edge, so the labels at
    // the top and bottom ticks have room.
    EXPECT_GE(plot.Top - v.Top, (line + 1) / 2);
    EXPECT_GE(v.Bottom - plot.Bottom, (line + 1) / 2);
    EXPECT_EQ(h.Top, frame.Bottom);
    EXPECT_EQ(h.Bottom - h.Top, tick + line);

    // Every major tick of the vertical axis got its label ("-300000" and the like).
    int majors = 0, labels = 0;
    for (const TTick& t : wide.VertAxis.Ticks) majors += t.Major ? 1 : 0;
    for (const TCanvasCall& call : paper.Calls()) {
      // Text left of the frame and above its bottom can only be a vertical axis label; horizontal
      // labels lie below the frame.
      if (call.Op == TCanvasOp::TextOut && call.Points[0].X < frame.Left &&
          call.Points[0].Y < frame.Bottom) {
        ++labels;
        EXPECT_GE(call.Points[0].X, v.Left);
      }
    }
    // At least three majors are required, so the label count check below cannot pass on an empty
    // axis.
    EXPECT_GE(majors, 3);
    EXPECT_EQ(labels, majors);

    // Laying out again keeps the measured sizes; switching the device forgets them.
    wide.Layout(TRect{98, 48, 402, 652});
    EXPECT_EQ(wide.VertAxis.Rect(), v);
    wide.Printing = !c.printing;
    wide.Layout(TRect{98, 48, 402, 652});
    // Once the measured size is dropped, the item falls back to 15 mm on the printer or 50 pixels
    // on screen.
    EXPECT_EQ(frame.Left - wide.VertAxis.Rect().Left, wide.Printing ? wide.MmToPixels(15) : 50);
  }
}

TEST_F(Chart, LinearCurveIsOnePolylineThroughItsPoints) {
  // The points map to (0,0)→(100,150), (5,5)→(150,100), (10,-5)→(200,200) and (20,2)→(300,130).
  TChartLine* line = Curve({0, 5, 10, 20}, {0, 5, -5, 2});
  line->Paint(canvas);
  const std::vector<TPoints> lines = CurvePolylines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (TPoints{{100, 150}, {150, 100}, {200, 200}, {300, 130}}));
  EXPECT_EQ(CallsOf(TCanvasOp::Polyline)[0]->State.Pen.Width, 2);
  // The value of the tag series at its end is written beside the end of the curve.
  const auto texts = CallsOf(TCanvasOp::TextOut);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->Text, "20");
  // The tag text starts 3 pixels right of the last point at x = 300.
  EXPECT_EQ(texts[0]->Points[0].X, 303);
  EXPECT_EQ(texts[0]->State.TextColor, CurveColour);
}

TEST_F(Chart, StepCurveGoesAcrossThenUpOrDown) {
  TChartLine* line = Curve({0, 5, 10, 20}, {0, 5, -5, 2});
  // Interpolation 1 draws steps. From (150,100) the curve runs across to x = 200 at the old
  // height, then drops to (200,200).
  line->SetInterpolation(1);
  line->Paint(canvas);
  const std::vector<TPoints> lines = CurvePolylines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(
      lines[0],
      (TPoints{
          {100, 150}, {150, 150}, {150, 100}, {200, 100}, {200, 200}, {300, 200}, {300, 130}}));
}

TEST_F(Chart, PointsOnOnePixelColumnBecomeOneStroke) {
  // The x values 0 to 0.03 all fall on pixel column 100. Their heights span 100 to 200, so they
  // are drawn as one vertical stroke. The curve then goes on from that column's last point (0.03,
  // 2) at (100,130) to (110,150) and (120,150).
  TChartLine* line = Curve({0, 0.01L, 0.02L, 0.03L, 1, 2}, {0, 5, -5, 2, 0, 0});
  line->Paint(canvas);
  const std::vector<TPoints> lines = CurvePolylines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (TPoints{{100, 100}, {100, 200}}));
  EXPECT_EQ(lines[1], (TPoints{{100, 130}, {110, 150}, {120, 150}}));
}

TEST_F(Chart, DenseCurvesCostFollowsThePlotWidth) {
  std::vector<Extended> x, y;
  // There are 100000 samples over a 300-pixel width. The bound allows at most four points for each
  // of the 301 columns from 100 to 400.
  for (int i = 0; i < 100000; ++i) {
    x.push_back(30.0L * i / 100000);
    y.push_back(8 * std::sin(static_cast<Extended>(i)));
  }
  Curve(x, y)->Paint(canvas);
  std::size_t points = 0;
  for (const TPoints& p : CurvePolylines()) points += p.size();
  EXPECT_GT(points, 300u);
  EXPECT_LE(points, 4u * 301u);
}

// The clip rectangle is 98..402 across and 48..252 upwards. For example, x = 40 would lie at pixel
// 500, so the segment is cut at 402. A segment from y = 20 to 30 lies wholly above 48 and draws
// nothing.
TEST_F(Chart, SegmentsAreClippedToThePlotGrownByTheLineWidth) {
  const struct {
    const char* what;
    std::vector<Extended> x, y;
    std::vector<TPoints> expected;
  } cases[] = {
      {"leaves on the right", {0, 40}, {0, 0}, {{{100, 150}, {402, 150}}}},
      {"huge value clamped, then cut at the top", {0, 10}, {0, 1e30L}, {{{100, 150}, {101, 48}}}},
      {"infinity likewise",
       {0, 10},
       {0, -std::numeric_limits<Extended>::infinity()},
       {{{100, 150}, {101, 252}}}},
      {"wholly above", {0, 10}, {20, 30}, {}},
      {"crosses the plot", {-10, 40}, {0, 0}, {{{98, 150}, {402, 150}}}},
  };
  for (const auto& c : cases) {
    // Each case builds its own data and chart, and clears the canvas, so no line or call from an
    // earlier case is counted.
    TChartData local;
    TChart plot(TChartKind::Time);
    plot.Layout(TRect{98, 48, 402, 252});
    plot.HorzAxis.SetView(30, 0);
    plot.VertAxis.SetView(10, -10);
    auto line = std::make_unique<TChartLine>();
    line->XSeries = AddValues(local, c.x);
    line->YSeries = AddValues(local, c.y);
    line->Colour = CurveColour;
    TChartLine* l = local.AddLine(std::move(line));
    plot.AddLine(l);
    canvas.Clear();
    l->Paint(canvas);
    EXPECT_EQ(CurvePolylines(), c.expected) << c.what;
  }
}

TEST_F(Chart, NaNValuesAreGaps) {
  // The NaN at x = 10 splits the curve. Its neighbours (5,5) and (15,2) are not joined; the second
  // piece starts at (250,130).
  TChartLine* line = Curve({0, 5, 10, 15, 20}, {0, 5, NaN, 2, 3});
  line->Paint(canvas);
  const std::vector<TPoints> lines = CurvePolylines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (TPoints{{100, 150}, {150, 100}}));
  EXPECT_EQ(lines[1], (TPoints{{250, 130}, {300, 120}}));
}

TEST_F(Chart, IncrementalPaintingJoinsTheNewPointsToTheLastOne) {
  TChartLine* line = Curve({0, 5, 10, 20}, {0, 5, -5, 2});
  // PaintRange also draws from the point before the first index, so the new stroke continues the
  // one already drawn. An end past the series stops at its last point, as the second call shows.
  line->PaintRange(canvas, 2, 3);
  EXPECT_EQ(CurvePolylines(), (std::vector<TPoints>{{{150, 100}, {200, 200}, {300, 130}}}));
  canvas.Clear();
  line->PaintRange(canvas, 3, 99);
  EXPECT_EQ(CurvePolylines(), (std::vector<TPoints>{{{200, 200}, {300, 130}}}));
}

TEST_F(Chart, PaintingPlacesTicksLabelsGridAndReferenceLines) {
  // Each horizontal major lies 50 pixels apart. With twelve ticks in all, six are minor. One pixel
  // is 0.1, so pixel 151 reads as 5.1.
  chart.Paint(canvas);
  // 0 .. 30 on 300 pixels: step 5; the tick at 30 lies on the plot's right edge, off the axis.
  std::vector<std::int32_t> majors;
  for (const TTick& t : chart.HorzAxis.Ticks)
    if (t.Major) majors.push_back(t.Pixel);
  EXPECT_EQ(majors, (std::vector<std::int32_t>{100, 150, 200, 250, 300, 350}));
  EXPECT_EQ(chart.HorzAxis.Ticks.size(), 12u);
  EXPECT_EQ(chart.HorzAxis.PixelToTickValue(150), 5);
  EXPECT_NEAR(chart.HorzAxis.PixelToTickValue(151), 5.1L, 1e-15L);
  // The vertical axis runs upwards from its origin at the bottom edge.
  std::vector<Extended> values;
  // The tick at 10 lies on the top edge, so like the one at 30 it has no major entry.
  for (const TTick& t : chart.VertAxis.Ticks)
    if (t.Major) values.push_back(t.Value);
  EXPECT_EQ(values, (std::vector<Extended>{5, 0, -5, -10}));

  std::vector<std::string> labels;
  for (const TCanvasCall* call : CallsOf(TCanvasOp::TextOut)) labels.push_back(call->Text);
  // Horizontal labels come first, then the vertical ones from the bottom up.
  EXPECT_EQ(labels,
            (std::vector<std::string>{"0", "5", "10", "15", "20", "25", "-10", "-5", "0", "5"}));
  // Vertical labels end at the tick marks, left of the frame.
  for (const TCanvasCall* call : CallsOf(TCanvasOp::TextOut)) {
    if (call->Text == "-5") {
      // The recording canvas gives every character the same advance. The two-character label "-5"
      // therefore ends at the frame's left edge 98 less the 5-pixel tick length.
      EXPECT_EQ(call->Points[0].X + 2 * TRecordingCanvas::AdvanceOf(call->State.Font), 98 - 5);
    }
  }
  // Minor grid lines are stippled one-pixel strips; major ones grey lines.
  int stippled = 0;
  for (const TCanvasCall* call : CallsOf(TCanvasOp::FillRect))
    if (call->State.Brush.Kind == TBrushKind::Stipple) ++stippled;
  // One stippled strip is drawn for each minor tick: six across and four upwards.
  EXPECT_EQ(stippled, 6 + 4);
  bool zeroX = false, zeroY = false, clipped = false;
  for (const TCanvasCall& call : canvas.Calls()) {
    // The flag tracks whether the most recent clip was to the plot rectangle, so a zero line
    // counts only when drawn inside it.
    if (call.Op == TCanvasOp::IntersectClipRect)
      clipped = call.Points == TPoints{{100, 50}, {400, 250}};
    if (call.Op != TCanvasOp::Polyline || call.State.Pen.Color != ColorBlack) continue;
    zeroX |= call.Points == TPoints{{100, 50}, {100, 250}} && clipped;
    zeroY |= call.Points == TPoints{{100, 150}, {400, 150}} && clipped;
  }
  EXPECT_TRUE(zeroX);
  EXPECT_TRUE(zeroY);
}

TEST_F(Chart, PrintingUsesMillimetrePensAndDottedMinorGrid) {
  chart.Printing = true;
  chart.PrinterPixelsPerMm = 10;
  // Layout runs again after Printing is set, so the axis items are measured for the printer.
  chart.Layout(TRect{98, 48, 402, 252});
  TChartLine* line = Curve({0, 5}, {0, 5});
  chart.Paint(canvas);
  EXPECT_EQ(chart.CurvePenWidth(*line), 8);
  EXPECT_EQ(CurvePolylines().size(), 1u);
  for (const TCanvasCall& call : canvas.Calls()) {
    if (call.Op == TCanvasOp::Polyline && call.State.Pen.Color == CurveColour) {
      EXPECT_EQ(call.State.Pen.Width, 8);
    }
    if (call.Op == TCanvasOp::FillRect) {
      EXPECT_NE(call.State.Brush.Kind, TBrushKind::Stipple);
    }
  }
  // Labels are 7 points high at 254 pixels per inch.
  EXPECT_EQ(CallsOf(TCanvasOp::TextOut)[0]->State.Font.Height, -25);
}

TEST_F(Chart, CursorMarkInvertsSoThatDrawingItTwiceRemovesIt) {
  TChartLine* line = Curve({0, 10, 20}, {0, 5, 5});
  line->DisplayFlag = true;
  // The cursor at x = 5 lies halfway between (0,0) and (10,5), so its y value is 2.5.
  ASSERT_TRUE(line->SetCursorValue(5));
  line->PaintCursor(canvas);
  const auto ellipses = CallsOf(TCanvasOp::Ellipse);
  ASSERT_EQ(ellipses.size(), 1u);
  // The point (5, 2.5) lies at (150, 125); the circle has the pen width as radius.
  EXPECT_EQ(ellipses[0]->Points, (TPoints{{148, 123}, {153, 128}}));
  // The Not pen mode inverts the pixels, so painting the mark a second time restores them.
  EXPECT_EQ(ellipses[0]->State.PenMode, TPenMode::Not);
  const auto strokes = CallsOf(TCanvasOp::Polyline);
  ASSERT_EQ(strokes.size(), 4u);
  // The four strokes start at the circle's edge and run 8 pixels outwards, for example from
  // (150,123) up to (150,115).
  EXPECT_EQ(strokes[0]->Points, (TPoints{{150, 123}, {150, 115}}));
  EXPECT_EQ(strokes[3]->Points, (TPoints{{152, 125}, {160, 125}}));
  // Outside the view, or without the flag, no mark.
  canvas.Clear();
  // A y value of 50 lies outside the -10..10 view, so no mark is drawn.
  line->CursorY = 50;
  line->PaintCursor(canvas);
  line->CursorY = 2.5L;
  line->DisplayFlag = false;
  line->PaintCursor(canvas);
  EXPECT_TRUE(canvas.Calls().empty());
  // The whole chart leaves cursor marks out when asked to.
  line->DisplayFlag = true;
  // The second argument of Paint leaves cursor marks out.
  chart.Paint(canvas, true);
  EXPECT_TRUE(CallsOf(TCanvasOp::Ellipse).empty());
}

TEST_F(Chart, FixedLinesAndTheNyquistCircleAreDrawnInThePlot) {
  chart.VertAxis.AddFixLine(-5, ColorRed, 1, TPenStyle::Dash);
  // The fix line at -5 is drawn across the plot at pixel row 150 + 50 = 200. The one at -50 is
  // skipped.
  chart.VertAxis.AddFixLine(-50, ColorRed, 1, TPenStyle::Dash);  // outside the view
  chart.Paint(canvas);
  int fixed = 0;
  for (const TCanvasCall* call : CallsOf(TCanvasOp::Polyline)) {
    if (call->State.Pen.Color != ColorRed) continue;
    ++fixed;
    EXPECT_EQ(call->Points, (TPoints{{100, 200}, {400, 200}}));
    EXPECT_EQ(call->State.Pen.Style, TPenStyle::Dash);
  }
  EXPECT_EQ(fixed, 1);

  TChart nyquist(TChartKind::Nyquist);
  nyquist.Layout(TRect{98, 48, 402, 252});
  // Both axes get 50 pixels per unit, so the circle's bounds (200,100)–(300,200) are those of a
  // circle of radius 1 around the origin at (250,150).
  nyquist.HorzAxis.SetView(3, -3);
  nyquist.VertAxis.SetView(2, -2);
  canvas.Clear();
  nyquist.Paint(canvas);
  const auto circles = CallsOf(TCanvasOp::Ellipse);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(circles[0]->Points, (TPoints{{200, 100}, {300, 200}}));
  EXPECT_EQ(circles[0]->State.Pen.Style, TPenStyle::Dash);
}

TEST_F(Chart, FrequencyAidsAreCalledWhereTheyBelong) {
  struct TCountingAids : TChartAids {
    void PaintNicholsGrid(TChart&, TCanvas&) override { ++grids; }
    void PaintMarginMark(const TChartLine&, TCanvas&, std::int64_t f, std::int64_t l) override {
      ++marks;
      first = f;
      last = l;
    }
    int grids = 0, marks = 0;
    std::int64_t first = -1, last = -1;
  } aids;
  TChart nichols(TChartKind::Nichols);
  nichols.Aids = &aids;
  // The Nichols grid is asked for only when contours are shown, so the two paints yield one call.
  nichols.ShowContours = false;
  nichols.Paint(canvas);
  nichols.ShowContours = true;
  nichols.Paint(canvas);
  EXPECT_EQ(aids.grids, 1);

  chart.Aids = &aids;
  TChartLine* line = Curve({1, 2, 3}, {0, 1, 2});
  line->Kind = LineKind::BodeMagnitude;
  line->Paint(canvas);
  EXPECT_EQ(aids.marks, 0);
  // ChartOptions is shared state. It is switched off again before the checks, so a failing
  // expectation cannot leave it on for other tests.
  ChartOptions().ShowMargins = true;
  line->Paint(canvas);
  ChartOptions().ShowMargins = false;
  EXPECT_EQ(aids.marks, 1);
  EXPECT_EQ(aids.first, 0);
  // The margin mark receives the first and last indices of the line's three points.
  EXPECT_EQ(aids.last, 2);
}

TEST_F(Chart, TimeCurvesStartWithTheirNumberWhenTagsAreShown) {
  TChartLine* line = Curve({1, 2}, {0, 1});
  line->Tag = 3;
  line->Paint(canvas);
  EXPECT_TRUE(CallsOf(TCanvasOp::Ellipse).empty());
  chart.ShowTags = true;
  canvas.Clear();
  line->Paint(canvas);
  const auto circles = CallsOf(TCanvasOp::Ellipse);
  ASSERT_EQ(circles.size(), 1u);
  // The circle holding the tag number lies around the first point (1,0), which is at pixel
  // (110,150).
  EXPECT_EQ(circles[0]->Points, (TPoints{{105, 145}, {116, 156}}));
  EXPECT_EQ(CallsOf(TCanvasOp::TextOut)[0]->Text, "3");
}

TEST_F(Chart, FrameIsSunkenOrPlain) {
  chart.PlotArea.Paint(canvas);
  const auto fills = CallsOf(TCanvasOp::FillRect);
  // The sunken frame is nine fills. The first is the shadow's top edge and the last is the white
  // plot area.
  ASSERT_EQ(fills.size(), 9u);
  EXPECT_EQ(fills[0]->State.Brush.Color, SystemColor(TSystemColor::BtnShadow));
  EXPECT_EQ(fills[0]->Points, (TPoints{{98, 48}, {401, 49}}));
  EXPECT_EQ(fills[8]->Points, (TPoints{{100, 50}, {400, 250}}));
  EXPECT_EQ(fills[8]->State.Brush.Color, ColorWhite);
  chart.Monochrome = true;
  // In monochrome the frame is one plain rectangle one pixel wide, so the plot grows to 99..401
  // across.
  chart.Layout(TRect{98, 48, 402, 252});
  canvas.Clear();
  chart.PlotArea.Paint(canvas);
  const auto frames = CallsOf(TCanvasOp::Rectangle);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->Points, (TPoints{{98, 48}, {402, 252}}));
  EXPECT_EQ(chart.PlotArea.Rect(), (TRect{99, 49, 401, 251}));
}

TEST_F(Chart, ChangesReachTheHost) {
  struct THost : TChartHost {
    void ChartChanged(TChart&) override { ++changes; }
    int changes = 0;
  } host;
  chart.Host = &host;
  TChartLine* line = Curve({0}, {0});
  line->SetVisible(false);
  line->SetColour(ColorRed);
  chart.HorzAxis.SetView(20, 10);
  // Hiding a line that is already hidden is not a change, so the count stays at four.
  EXPECT_EQ(host.changes, 4);  // adding the line, hiding it, its colour, the view
  line->SetVisible(false);
  EXPECT_EQ(host.changes, 4);
}

}  // namespace
}  // namespace cvx
