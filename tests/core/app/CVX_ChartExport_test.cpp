// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CVX_ChartExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/CVX_Multilingual.h"
#include "charts/CVX_ChartData.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

// A chart data as a time run leaves it: a computed time series from -step and stored value
// series, one line per curve.
struct TRunData {
  TChartData Data;
  TExtSeries* Time = nullptr;

  // Sample i of the time series lies at -step + i * step, so with step 0.1 five samples fall at
  // -0.1, 0, 0.1, 0.2 and 0.3. The first is the leading copy that the CSV leaves out.
  explicit TRunData(Extended step) {
    Data.Title = "Scope";
    Time = Data.AddSeries("Time", SeriesQuantity::Time, TSeriesStorage::Computed);
    Time->Start = -step;
    Time->Step = step;
  }
  // Appends the values as a new Y series and pads the time series to the longest curve. Each curve
  // takes Time as X and tag, its index among the lines in Extra3 (0 for the first) and colour
  // 0x0000FF.
  TChartLine* AddCurve(const std::string& caption, const std::vector<Extended>& values) {
    TExtSeries* y = Data.AddSeries("", SeriesQuantity::TimeValue);
    for (Extended v : values) y->Append(v);
    while (Time->Count() < y->Count()) Time->Append(0);
    auto line = std::make_unique<TChartLine>();
    line->XSeries = Time;
    line->YSeries = y;
    line->TagSeries = Time;
    line->Caption = caption;
    line->Extra3 = static_cast<std::int32_t>(Data.Lines().size());
    line->Colour = 0x0000FF;
    return Data.AddLine(std::move(line));
  }
};

// Splits on newlines with getline, so the final newline adds no empty entry: a header and four
// rows give five.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ChartExport, CsvHasAHeaderAndOneRowPerSampleAfterTheLeadingCopy) {
  TRunData run(0.1L);
  run.AddCurve("y, filtered", {0, 0, 0.1L, 0.2L, 1.0L / 3});
  run.AddCurve("u", {1, 1, 1});
  std::ostringstream out;
  WriteChartDataCsv(out, run.Data, "ms");
  const auto rows = Lines(out.str());
  // The five samples of the longer curve, minus the leading copy, give four data rows under the
  // header.
  ASSERT_EQ(rows.size(), 5u);
  // The caption holding a comma is quoted; the time column shows the given unit in brackets.
  EXPECT_EQ(rows[0], "Time [ms],\"y, filtered\",u");
  EXPECT_EQ(rows[1], "0,0,1");
  EXPECT_EQ(rows[2], "0.1,0.1,1");
  // The shorter curve leaves its cells empty.
  EXPECT_EQ(rows[3], "0.2,0.2,");
  // Every digit that the value has: reading it back gives the value itself.
  const std::string last = rows[4].substr(rows[4].find(',') + 1, rows[4].rfind(',') - rows[4].find(',') - 1);
  // The cell between the first and last comma is y of the row at 0.3. u has no sample there, so
  // the row ends in an empty cell and the last comma closes y.
  EXPECT_EQ(std::strtold(last.c_str(), nullptr), 1.0L / 3);
}

TEST(ChartExport, CsvOfDataWithoutLinesIsTheHeaderAlone) {
  TRunData run(1);
  std::ostringstream out;
  WriteChartDataCsv(out, run.Data, "s");
  EXPECT_EQ(out.str(), Translate("ids_time") + " [s]\n");
}

// The fixed cases show the form: a two-digit exponent after e, and nan and -inf in lower case.
TEST(ChartExport, ExactNumberTextReadsBackExactly) {
  const std::vector<std::pair<Extended, std::string>> fixed = {
      {0, "0"}, {0.1L, "0.1"}, {-3, "-3"}, {1e-7L, "1e-07"}, {2.5e300L, "2.5e+300"},
      {std::numeric_limits<Extended>::quiet_NaN(), "nan"},
      {-std::numeric_limits<Extended>::infinity(), "-inf"}};
  for (const auto& [v, text] : fixed) EXPECT_EQ(ExactNumberText(v), text);
  // A fresh seed each run, shown with any failure so the run can be repeated.
  const unsigned seed = std::random_device{}();
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    // Magnitudes from about 2^-300 to 2^300; dividing by three leaves values with no short decimal
    // form, so every digit counts.
    const Extended v = std::ldexp(static_cast<Extended>(mantissa(random)), exponent(random)) / 3;
    ASSERT_EQ(std::strtold(ExactNumberText(v).c_str(), nullptr), v) << "seed " << seed;
  }
}

// Repeats get -2, then -3, in order; slash and space become underscores; an empty name and .. both
// fall back to chart, so the second of them is chart-2.
TEST(ChartExport, FileNamesAreSafeAndUnique) {
  EXPECT_EQ(ChartFileNames({"Response", "Response", "a/b c", "", "..", "Response"}),
            (std::vector<std::string>{"Response", "Response-2", "a_b_c", "chart", "chart-2", "Response-3"}));
}

// The picture shows every curve inside the plot area and the legend names them; the view
// holds the data with a tenth of the span to spare.
TEST(ChartExport, ChartShowsAllDataWithItsLegend) {
  TRunData run(0.5L);
  run.AddCurve("Plant", {0, 0, 0.5L, 1.5L, 2.0L});
  run.AddCurve("Set point", {1, 1, 1, 1, 1});
  TSimProps props;
  TExportChart chart(run.Data, TChartKind::Time, props);
  TRecordingCanvas canvas;
  chart.Paint(canvas, 800, 500);

  const TAxis& x = chart.Chart().HorzAxis;
  const TAxis& y = chart.Chart().VertAxis;
  // Views snap to whole pixels.
  EXPECT_NEAR(static_cast<double>(x.ViewMin), -0.5 - 0.2, 0.01);
  EXPECT_NEAR(static_cast<double>(x.ViewMax), 1.5 + 0.2, 0.01);
  EXPECT_NEAR(static_cast<double>(y.ViewMin), -0.2, 0.01);
  EXPECT_NEAR(static_cast<double>(y.ViewMax), 2.2, 0.01);

  int texts = 0;
  bool plant = false, setPoint = false, caption = false, unit = false;
  for (const TCanvasCall& call : canvas.Calls()) {
    if (call.Op != TCanvasOp::TextOut && call.Op != TCanvasOp::TextRect) continue;
    ++texts;
    plant = plant || call.Text == "Plant";
    setPoint = setPoint || call.Text == "Set point";
    caption = caption || call.Text == "Scope";
    unit = unit || call.Text == "[s]";
  }
  EXPECT_GT(texts, 4);
  EXPECT_TRUE(plant && setPoint && caption && unit);
  // Both curves were drawn: polylines in the line colour inside the plot.
  const TRect plot = chart.Chart().PlotArea.Rect();
  int curves = 0;
  for (const TCanvasCall& call : canvas.Calls()) {
    // Both curves use pen colour 0x0000FF. Only polylines in that colour whose every point lies
    // within the plot rectangle count.
    if (call.Op != TCanvasOp::Polyline || call.State.Pen.Color != 0x0000FF) continue;
    const bool inside = std::all_of(call.Points.begin(), call.Points.end(), [&](TPoint p) {
      return p.X >= plot.Left && p.X <= plot.Right && p.Y >= plot.Top && p.Y <= plot.Bottom;
    });
    curves += inside ? 1 : 0;
  }
  EXPECT_GE(curves, 2);
}

}  // namespace
}  // namespace cvx
