// SPDX-License-Identifier: GPL-3.0-or-later
// A chart: a plot area, a horizontal and a vertical axis, a caption and the chart lines it
// shows, laid out in device pixels and painted through the canvas interface (frame, axes,
// reference and fixed lines, frequency aids, curves, cursor marks).  The window that hosts a
// chart receives its repaint and scroll requests through TChartHost; the frequency windows
// supply margin marks and contours through TChartAids.  Used on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "charts/CVX_ChartAxis.h"
#include "charts/CVX_ChartData.h"
#include "platform/CVX_Canvas.h"

namespace cvx {

enum class TChartKind : std::uint8_t {
  BodeMagnitude = 0,
  BodePhase = 1,
  Nyquist = 2,
  Time = 3,
  XY = 4,
  Nichols = 5,
};

// What a chart asks of the window that shows it.  The defaults do nothing.
class TChartHost {
 public:
  virtual ~TChartHost() = default;
  // Something changed; the chart wants to be painted again.
  virtual void ChartChanged(TChart& chart) { (void)chart; }
  // Move the pixels of the plot area by (dx, dy); the uncovered strip is invalidated
  // separately.
  virtual void ScrollPlot(TChart& chart, const TRect& plot, int dx, int dy) {
    (void)chart, (void)plot, (void)dx, (void)dy;
  }
  // Paint this rectangle again.
  virtual void Invalidate(TChart& chart, const TRect& rect) { (void)chart, (void)rect; }
};

// Graphical aids of frequency charts.  The base draws the unit circle of Nyquist charts and
// nothing else; the frequency result window supplies contours, the Nichols grid and the
// margin marks.
class TChartAids {
 public:
  virtual ~TChartAids() = default;
  // The dashed unit circle through (+-1, 0) and (0, +-1); with the chart's ShowContours the
  // closed-loop contours as well.
  virtual void PaintNyquistAids(TChart& chart, TCanvas& canvas);
  // Only called with the chart's ShowContours on.
  virtual void PaintNicholsGrid(TChart& chart, TCanvas& canvas) { (void)chart, (void)canvas; }
  // For Bode lines when the margins option is on; first .. last is the index range drawn.
  virtual void PaintMarginMark(const TChartLine& line, TCanvas& canvas, std::int64_t first,
                               std::int64_t last) {
    (void)line, (void)canvas, (void)first, (void)last;
  }
};

// The rectangle inside the frame where curves are drawn.
class TPlotArea : public TChartItem {
 public:
  explicit TPlotArea(TChart& chart) : m_chart(chart) {}
  // 1 pixel for the plain frame of monochrome drawing, else 2 for the sunken 3-D frame.
  int FrameWidth() const;
  TRect FrameRect() const;
  // The frame and the white interior.
  void Paint(TCanvas& canvas) override;

  bool GridX = true;  // vertical grid lines at the ticks of the horizontal axis
  bool GridY = true;  // horizontal grid lines at the ticks of the vertical axis

 private:
  TChart& m_chart;
};

// The chart's title strip (placed by its window).
class TChartCaption : public TChartItem {
 public:
  explicit TChartCaption(TChart& chart) : m_chart(chart) {}
  void Paint(TCanvas& canvas) override;
  std::string Text;

 private:
  TChart& m_chart;
};

class TChart {
 public:
  explicit TChart(TChartKind kind);
  // Lines shown by the chart are let go (they belong to their chart data).
  ~TChart();
  TChart(const TChart&) = delete;
  TChart& operator=(const TChart&) = delete;

  TAxis& Axis(TAxisKind kind) { return kind == TAxisKind::Horizontal ? HorzAxis : VertAxis; }
  const std::vector<TChartLine*>& Lines() const { return m_lines; }

  // The pixel point of a value pair (not clamped).
  TPoint PointOf(Extended x, Extended y) const;
  // Lays the chart out into bounds: the plot area is bounds shrunk by the frame width, the
  // axis items are placed around it, and both axes take their origin and length from the plot
  // area.  The vertical axis item is as wide as the widest label "9.999E-99" and the major
  // tick mark, and reaches half a line beyond the plot's top and bottom (at least 5 pixels,
  // 3 mm printing); the horizontal item is as high as the tick mark and one line of text and
  // reaches 15 pixels (10 mm printing) beyond the plot's sides.  The texts are those last
  // measured (MeasureAxisTexts) for the current Printing; before any measurement the item
  // widths are 50 pixels and 20 pixels (15 mm and 5 mm printing).
  void Layout(const TRect& bounds);
  // MeasureAxisTexts on the canvas, then Layout.
  void Layout(const TRect& bounds, TCanvas& canvas);
  // Measures the label font's texts on the canvas and places the axis items around the
  // current plot area by them.  Paint does this first, so that the items fit the labels it
  // draws with that canvas.
  void MeasureAxisTexts(TCanvas& canvas);
  // Plot area, axes, then clipped to the plot area the reference lines, fixed lines, the
  // frequency aids, every visible line in list order and (unless withoutCursor) their cursor
  // marks; finally the caption.  Measures the axis texts first (MeasureAxisTexts).
  void Paint(TCanvas& canvas, bool withoutCursor = false);
  // The line is shown on top of the others; a line shown by another chart leaves it.
  void AddLine(TChartLine* line);
  void RemoveLine(TChartLine* line);
  // Moves a line to the end (front) or start (back) of the drawing order.
  void MoveLine(TChartLine* line, bool toFront);
  void Changed();

  // Device pixels of a length in millimetres (screen pixels at ScreenPixelsPerInch, or
  // printer pixels).
  int MmToPixels(Extended mm) const;
  // A font of the given point size: "Arial", or "Small Fonts" on a screen without true-type
  // fonts when smallFonts is set.
  TLogFont Font(int points, bool smallFonts = false) const;
  // The width of the pen of curves: the line's width, 0.8 mm when printing.
  int CurvePenWidth(const TChartLine& line) const;
  // The thinnest pen of frames, ticks and grid lines.
  int ThinPenWidth() const;
  // The length of major and minor tick marks: 5 and 3 pixels, 1 mm and 0.5 mm printing.
  int MajorTickLength() const;
  int MinorTickLength() const;
  // The font of the axis labels: 7 points, "Small Fonts" on a screen without true-type fonts.
  TLogFont AxisLabelFont() const;
  TChartAids& ChartAids();

  TChartKind Kind;
  bool Printing = false;
  TPlotArea PlotArea;
  TAxis HorzAxis;
  TAxis VertAxis;
  TChartCaption Caption;
  // Settings of the window that shows the chart.
  bool Monochrome = false;
  bool TrueTypeFonts = true;
  bool ShowTags = false;
  bool ShowContours = true;
  int ScreenPixelsPerInch = 96;
  Extended PrinterPixelsPerMm = 600 / 25.4L;
  TChartHost* Host = nullptr;  // not owned
  TChartAids* Aids = nullptr;  // not owned; nullptr for the base aids

 private:
  // Places both axis items around the plot area (see Layout).
  void PlaceAxisItems();

  std::vector<TChartLine*> m_lines;  // borrowed, in drawing order
  // The widest label and the line height last measured, and for which device; -1 unmeasured.
  int m_labelWidth = -1;
  int m_lineHeight = -1;
  bool m_measuredPrinting = false;
};

}  // namespace cvx
