// SPDX-License-Identifier: GPL-3.0-or-later
// Exporting the results of a time simulation command without a result window: chart data as
// CSV tables (full precision, independent of the locale), file names for them, and a chart
// of the data laid out as the time result window shows it after "Show all", painted through
// any canvas together with a legend.  The command-line runner writes files with it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "charts/CVX_Chart.h"
#include "engine/CVX_SimProps.h"

namespace cvx {

class TCanvas;
class TChartData;

// The shortest decimal text that reads back as exactly v ("0.1", "1e-07", "-3"); "nan",
// "inf" and "-inf" for the rest.  Independent of the locale.
std::string ExactNumberText(Extended v);

// The data as a CSV table: a header row, then one row per sample.  The first column is the
// time (header "Time [unit]" in the time unit of the settings) taken from the first line's tag
// series; each time line adds a column headed with its caption, each XY line two columns
// (its x and y series names).  A line with fewer samples than the longest leaves its cells
// empty.  The leading sample of every run (the copy of the values at 0 that charts show at
// minus one plotted step) is left out.  Fields that hold a comma, a quote or a line break are
// quoted; lines end with LF.  Nothing but the header row for data without lines.
void WriteChartDataCsv(std::ostream& out, const TChartData& data, const std::string& timeUnit);

// File names without extension for chart data titles: letters, digits, '-', '_' and '.' kept,
// other characters become '_', an empty result becomes "chart"; a name already given gets
// "-2", "-3", ...  One name per title, in order.
std::vector<std::string> ChartFileNames(const std::vector<std::string>& titles);

// A chart of the data's visible lines as a time (or XY) result window shows it after "Show
// all": limits from the data (horizontal -b/2 .. 1.5 b, vertical -2c .. 2c), the view the
// data's extremes widened by a tenth of their span on each side.  The chart borrows the
// lines while it lives; the data must outlive it and not change meanwhile.
class TExportChart {
 public:
  TExportChart(TChartData& data, TChartKind kind, const TSimProps& props);
  TExportChart(const TExportChart&) = delete;
  TExportChart& operator=(const TExportChart&) = delete;

  // Lays the chart out into a picture of width x height pixels (caption strip on top, legend
  // on the right, axis labels left and below) and paints it on a white ground.
  void Paint(TCanvas& canvas, int width, int height);

  TChart& Chart() { return m_chart; }

 private:
  void ShowAll();
  void PaintLegend(TCanvas& canvas, const TRect& area);

  TChartData& m_data;
  TChart m_chart;
  std::string m_unitLabel;
};

}  // namespace cvx
