// SPDX-License-Identifier: GPL-3.0-or-later
// CSV tables, file names and exported pictures of chart data.
#include "app/CVX_ChartExport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

#include "base/CVX_Multilingual.h"
#include "charts/CVX_ChartData.h"
#include "base/CVX_Tables.h"
#include "platform/CVX_Canvas.h"

namespace cvx {

namespace {

// Fields are quoted only when they hold a comma, a quote, a CR or an LF, and every quote inside is
// doubled; for example a"b becomes "a""b" and plain text is returned unchanged.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The lines that a chart or table shows, in the data's order.
std::vector<TChartLine*> DrawnLines(const TChartData& data) {
  // Lines lacking either an x or a y series are skipped, so every later use of XSeries and YSeries
  // on these lines can dereference them.
  std::vector<TChartLine*> lines;
  for (const auto& line : data.Lines())
    if (line->XSeries && line->YSeries) lines.push_back(line.get());
  return lines;
}

// Smallest and largest value of a series (nothing for an empty one).
bool SeriesRange(const TExtSeries& s, std::int64_t count, Extended& low, Extended& high) {
  // This never resets low and high; it only widens them, so callers seed them with +inf and -inf
  // and call it once per series. An empty series, or one whose extremes are not finite, leaves
  // them unchanged and yields false.
  if (count <= 0) return false;
  const Extended a = s.MinOf();
  const Extended b = s.MaxOf();
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  low = std::min(low, a);
  high = std::max(high, b);
  return true;
}

// The axis margins of "Show all" on a linear axis.
void WidenByTenth(Extended& low, Extended& high) {
  // If the span is zero, each end moves out by a tenth of its own magnitude, so 5..5 becomes
  // 4.5..5.5. A range of 0..0 stays 0..0.
  const Extended span = high - low;
  if (span > 0) {
    low -= span / 10;
    high += span / 10;
  } else {
    low -= std::fabs(low) / 10;
    high += std::fabs(high) / 10;
  }
}

}  // namespace

// NaN, the infinities and zero are handled before to_chars, so the sign of -0 is kept as "-0". For
// the rest, to_chars without a format gives the shortest text that reads back exactly.
std::string ExactNumberText(Extended v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

void WriteChartDataCsv(std::ostream& out, const TChartData& data, const std::string& timeUnit) {
  const std::vector<TChartLine*> lines = DrawnLines(data);
  // The group suffix, for example " (Group 2)" with the number taken from Extra2, is added only
  // when the data holds more than one group; otherwise column names from different groups would
  // collide.
  const bool groups = data.DataGroupCount() > 1;
  std::string timeName = Translate("ids_time");
  // The time column is named after the first drawn line's tag series when that series has a name;
  // otherwise the translated default is used.
  if (!lines.empty() && lines.front()->TagSeries && !lines.front()->TagSeries->Name.empty())
    timeName = lines.front()->TagSeries->Name;
  std::string header = CsvField(timeName + " [" + timeUnit + "]");
  const TChartLine* longest = nullptr;
  std::int64_t rows = 0;
  for (const TChartLine* line : lines) {
    const std::string suffix =
        groups ? " (" + Translate("ids_timefrm_group") + " " + std::to_string(line->Extra2) + ")" : "";
    const auto column = [&header](const std::string& text) {
      header += ',';
      header += CsvField(text);
    };
    if (line->Kind == LineKind::XY) {
      column(line->XSeries->Name + suffix);
      column(line->YSeries->Name + suffix);
    } else {
      column(line->DisplayCaption() + suffix);
    }
    const std::int64_t n = line->PointCount();
    // The time source is the line with the most points whose tag series, if it has one, holds at
    // least that many values, so the time can be read for every row. Because the test is strict, a
    // tie keeps the earlier line.
    if (n > rows && (line->TagSeries ? line->TagSeries->Count() >= n : true)) {
      rows = n;
      longest = line;
    }
  }
  out << header << '\n';
  // If no line qualified, only the header is written.
  if (!longest) return;
  const TExtSeries& time = longest->TagSeries ? *longest->TagSeries : *longest->XSeries;
  std::string row;
  // The loop starts at 1, so sample 0 of every line is never written.
  for (std::int64_t i = 1; i < rows; ++i) {
    row = ExactNumberText(time.Value(i));
    for (const TChartLine* line : lines) {
      // A shorter line still gets its comma or commas, so the columns stay aligned. With rows = 5,
      // a line of 3 points leaves its cells empty in rows 3 and 4.
      const bool has = i < line->PointCount();
      if (line->Kind == LineKind::XY) {
        row += ',';
        if (has) row += ExactNumberText(line->XSeries->Value(i));
      }
      row += ',';
      if (has) row += ExactNumberText(line->YSeries->Value(i));
    }
    out << row << '\n';
  }
}

// Each character outside [A-Za-z0-9._-] becomes '_', so "Step response" becomes "Step_response".
// Each byte of a UTF-8 character becomes its own '_'.
std::vector<std::string> ChartFileNames(const std::vector<std::string>& titles) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const std::string& title : titles) {
    std::string name;
    for (char c : title) {
      const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
      name += keep ? c : '_';
    }
    // A name made of dots alone would name a folder.
    if (name.find_first_not_of('.') == std::string::npos) name = "chart";
    // The name is cut to 100 characters before the uniqueness suffix, so a unique name can reach
    // 100 characters plus "-k".
    if (name.size() > 100) name.resize(100);
    std::string unique = name;
    // This tries name-2, name-3 and so on until a free name is found. It also handles a later
    // title that already reads like "x-2", because every name handed out is recorded in used.
    for (int k = 2; used.count(unique); ++k) unique = name + "-" + std::to_string(k);
    used.insert(unique);
    names.push_back(unique);
  }
  return names;
}

// Only the visible lines that have both series are added, so ShowAll and the legend see nothing
// else.
TExportChart::TExportChart(TChartData& data, TChartKind kind, const TSimProps& props)
    : m_data(data), m_chart(kind), m_unitLabel("[" + props.SimTimeUnit + "]") {
  m_chart.Caption.Text = data.Title;
  for (TChartLine* line : DrawnLines(data))
    if (line->Visible) m_chart.AddLine(line);
}

// Worked example: x in 0..10 and y in -2..3 give b = 10 and c = 3. A time chart then gets
// horizontal limits -5..15 and vertical limits -6..6, and the views 0..10 and -2..3 are widened by
// a tenth of their span to -1..11 and -2.5..3.5.
void TExportChart::ShowAll() {
  constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
  Extended x0 = kInf, x1 = -kInf, y0 = kInf, y1 = -kInf;
  bool any = false;
  for (const TChartLine* line : m_chart.Lines()) {
    const std::int64_t n = line->PointCount();
    const bool x = SeriesRange(*line->XSeries, n, x0, x1);
    const bool y = SeriesRange(*line->YSeries, n, y0, y1);
    // Limits are set only when at least one line supplied both an x and a y range. Otherwise the
    // chart keeps whatever limits it had.
    any = any || (x && y);
  }
  if (!any) return;
  const Extended b = std::max(std::fabs(x0), std::fabs(x1));
  const Extended c = std::max(std::fabs(y0), std::fabs(y1));
  if (m_chart.Kind == TChartKind::XY) {
    // As in SetView(x1, x0) below, the larger end is passed first.
    m_chart.HorzAxis.SetLimits(2 * b, -2 * b);
  } else {
    m_chart.HorzAxis.SetLimits(1.5L * b, -b / 2);
  }
  m_chart.VertAxis.SetLimits(2 * c, -2 * c);
  WidenByTenth(x0, x1);
  WidenByTenth(y0, y1);
  m_chart.HorzAxis.SetView(x1, x0);
  m_chart.VertAxis.SetView(y1, y0);
}

void TExportChart::Paint(TCanvas& canvas, int width, int height) {
  // Pictures are at least 200 x 150 pixels. A legend column 180 pixels wide appears only from a
  // width of 500.
  width = std::max(width, 200);
  height = std::max(height, 150);
  const int legendWidth = width >= 500 ? 180 : 0;
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Copy);
  canvas.SetBrush(TBrush::Solid(ColorWhite));
  canvas.FillRect(TRect{0, 0, width, height});

  m_chart.Caption.SetRect(TRect{0, 0, width - legendWidth, 26});
  // These margins leave room for the axis labels: 72 pixels on the left, 46 at the bottom, 32 at
  // the top (below the 26-pixel caption) and 24 on the right, before the legend.
  const TRect bounds{72, 32, width - legendWidth - 24, height - 46};
  m_chart.Layout(bounds);
  // ShowAll runs after Layout on every Paint, so the limits and view always follow the current
  // data.
  ShowAll();
  m_chart.Paint(canvas, true);

  const TRect plot = m_chart.PlotArea.FrameRect();
  canvas.SetFont(m_chart.Font(7));
  canvas.SetTextColor(ColorBlack);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Top);
  const TTextSize unit = canvas.TextExtent(m_unitLabel);
  // The unit label sits right-aligned under the plot frame, 24 pixels below its bottom edge.
  canvas.TextOut(TPoint{plot.Right - unit.Width, plot.Bottom + 24}, m_unitLabel);
  if (legendWidth > 0) PaintLegend(canvas, TRect{width - legendWidth, bounds.Top, width - 8, bounds.Bottom});
}

void TExportChart::PaintLegend(TCanvas& canvas, const TRect& area) {
  TCanvasStateSaver saver(canvas);
  canvas.SetFont(m_chart.Font(8));
  canvas.SetTextColor(ColorBlack);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  canvas.SetTextAlign(THorzTextAlign::Left, TVertTextAlign::Top);
  // Rows are at least 14 pixels high. Lines that no longer fit above area.Bottom are left out of
  // the legend.
  const int rowHeight = std::max(canvas.TextExtent("Xg").Height + 4, 14);
  int y = area.Top;
  for (const TChartLine* line : m_chart.Lines()) {
    if (y + rowHeight > area.Bottom) break;
    canvas.SetPen(TPen{line->Colour, std::max(1, line->LineWidth), TPenStyle::Solid});
    // The sample stroke is 24 pixels long, and the text starts 30 pixels from the left edge. The
    // pen is never thinner than 1.
    const TPoint sample[2] = {TPoint{area.Left, y + rowHeight / 2}, TPoint{area.Left + 24, y + rowHeight / 2}};
    canvas.Polyline(sample);
    // An XY line's caption is its pair number; its series name the signals.
    const std::string text = line->Kind == LineKind::XY
                                 ? line->XSeries->Name + " / " + line->YSeries->Name
                                 : line->DisplayCaption();
    // The text is clipped to its row, so a long name cannot spill into the next one.
    canvas.TextRect(TRect{area.Left + 30, y, area.Right, y + rowHeight}, TPoint{area.Left + 30, y + 2}, text);
    y += rowHeight;
  }
}

}  // namespace cvx
