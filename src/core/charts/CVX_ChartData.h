// SPDX-License-Identifier: GPL-3.0-or-later
// Chart data: the series of extended values that runs fill (stored, or computed equidistant
// with nothing stored), the chart lines that pair two series as a curve, the legend
// descriptions, and the chart data objects that own them, with their stored fields.  Time and
// frequency runs write chart data on their worker thread; result windows read it inside the
// runs' synchronous notifications and after the run.  Painting of lines lives in CVX_Chart.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/CVX_TimeSystem.h"
#include "base/CVX_Complex.h"
#include "base/CVX_Types.h"
#include "model/CVX_Classes.h"
#include "platform/CVX_Color.h"

namespace cvx {

class TCanvas;
class TChart;
class TChartData;
struct TPoint;

// An index outside a series, or a write into a computed series.  The message is one of the
// fixed texts "TExtSeries.GetValue: Index < 0", "TExtSeries.GetValue: Index >= FCount",
// "TExtSeries.SetValue" and "TExtSeries.GetExtValue: Index out of bounds".
class ESeriesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A series cannot take the values asked of it: more than a series can hold, or no memory for
// them.  The message is a catalogue text for the user ("ids_chart_toomanyvalues_%d_%d",
// "ids_chart_outofmemory_%d"); a series that refuses to grow keeps the values it holds.
class ESeriesCapacityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored Storage byte.
enum class TSeriesStorage : std::uint8_t {
  Stored = 0,    // values are kept in the array
  Computed = 1,  // value i is i * Step + Start; nothing is kept
};

// What the values of a series are (the stored Quantity).  3, 4 and 5 take part in crossing
// detection.
namespace SeriesQuantity {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Frequency = 1;
inline constexpr std::int32_t Time = 2;
inline constexpr std::int32_t MagnitudeDb = 3;   // crossing of 0 dB
inline constexpr std::int32_t MagnitudeLin = 4;  // crossing of 1
inline constexpr std::int32_t PhaseDeg = 5;      // crossing of -180 degrees
inline constexpr std::int32_t Real = 6;
inline constexpr std::int32_t Imaginary = 7;
inline constexpr std::int32_t NicholsMagnitudeDb = 8;
inline constexpr std::int32_t NicholsMagnitudeLin = 9;
inline constexpr std::int32_t NicholsPhase = 10;
inline constexpr std::int32_t TimeValue = 11;
inline constexpr std::int32_t XYx = 12;
inline constexpr std::int32_t XYy = 13;
}  // namespace SeriesQuantity

// The stored Kind byte of a chart line.
namespace LineKind {
inline constexpr std::uint8_t BodeMagnitude = 1;
inline constexpr std::uint8_t BodePhase = 2;
inline constexpr std::uint8_t Nyquist = 3;
inline constexpr std::uint8_t Time = 5;
inline constexpr std::uint8_t XY = 6;
inline constexpr std::uint8_t Nichols = 7;
}  // namespace LineKind

// The options of the program's settings that charts follow.  The application sets them on the
// main thread; runs read them on their worker thread when they create lines.
struct TChartOptions {
  std::atomic<int> Interpolation{0};      // "ChartLineShape": 0 linear, 1 step, for new lines
  std::atomic<int> LineWidth{2};          // "ChartLineWidth": pixels, for new lines
  std::atomic<bool> ShowMargins{false};   // "PhaseGainMargins"
  std::atomic<bool> DecimalComma{false};  // "DecimalSeparator": labels use "," instead of "."
};
TChartOptions& ChartOptions();

// A series of values of one element kind, kept in the array part (TDataArray) whose own count
// is the capacity.  The number of values is Count(); capacity grows geometrically when an
// append finds the array full, and Finish trims it to the values held.  A series belongs to
// the chart data that created it.
//
// Memory follows the values held, not the values expected: a run that expects n values
// reserves at most InitialReserve of them and grows by half its capacity when full (never
// beyond the expected count while it has not reached it), so that a long run that is stopped
// early, or a settings mistake, does not take gigabytes of zeroed memory up front.
class TSeries : public TDataArray, public TSampledSeries {
  CVX_ABSTRACT_STREAMABLE(TSeries)
 public:
  // The most values a stored series reserves before the first one arrives.
  static constexpr std::int32_t InitialReserve = 1 << 16;

  TSeries() = default;

  // The number of values (not the capacity).
  std::int64_t Count() const override { return m_count; }
  std::int32_t Capacity() const { return TDataArray::Count; }
  // Sets the capacity; values beyond it are dropped.  Throws std::runtime_error
  // "TDataArray.SetSize" when the memory cannot be had (then the series is empty).
  void SetCount(std::int32_t n) override;
  void SetCapacity(std::int32_t n) { SetCount(n); }
  // The most values a stored series of this element size can hold (the array part is limited
  // to 2^31 - 1 bytes).
  std::int32_t MaxValueCount() const { return MaxCapacity(); }
  // Prepares a stored series for `expected` values: reserves min(expected, InitialReserve) and
  // lets growth aim at expected.  Throws ESeriesCapacityError ("ids_chart_toomanyvalues_%d_%d")
  // when expected exceeds MaxValueCount(), or ("ids_chart_outofmemory_%d") when not even the
  // reserve can be had; the series is unchanged then.
  void Reserve(std::int64_t expected);
  std::int64_t ExpectedCount() const { return m_expected; }
  // Count x element size for stored series, 0 for computed ones.
  std::int64_t MemorySize() const;
  // Trims the capacity, and the memory behind it, to the values held (computed series keep no
  // array at all).
  void Finish();
  TChartData* ChartData() const { return m_chartData; }

  // Array part, Storage, Count, Quantity, Start, Step, MaxValue, MinValue, Crossing (the
  // version conditions are in the definition).  Reading throws EReadError for counts that do
  // not fit the data; the series is then left empty.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;

  TSeriesStorage Storage = TSeriesStorage::Stored;
  std::int32_t Quantity = SeriesQuantity::None;
  Extended Start = 0;
  Extended Step = 0;
  // Running extremes of the stored values (NaN values leave them alone).
  Extended MaxValue = 0;
  Extended MinValue = 0;
  // The index at which the values first fell to or below the quantity's threshold; -1 none.
  Extended Crossing = -1;

 protected:
  void AssignTo(TPersistent& dest) const override;
  // The largest capacity the array part can have.
  std::int32_t MaxCapacity() const;
  // Makes room for one more value.  Throws ESeriesCapacityError at MaxCapacity() or when the
  // memory cannot be had; the values held stay.
  void Grow();
  // Sets the capacity to exactly n elements (values beyond it are dropped), or throws
  // ESeriesCapacityError ("ids_chart_outofmemory_%d") and leaves everything as it was.
  void Reallocate(std::int32_t n);
  // Value i of a computed series: i * Step + Start, or (i - 1) * Step when Start is -Step and
  // i >= 1 (the run's time axis, exact at every sample).
  Extended ComputedValue(Extended i) const;

  std::int32_t m_count = 0;
  std::int64_t m_expected = 0;  // the values a run announced; growth aims at it
  bool m_extremesSet = false;  // a value other than NaN has set MaxValue and MinValue
  TChartData* m_chartData = nullptr;
  friend class TChartData;
};

// The series of extended values (element kind 2, 10 bytes) that every chart uses.  It is also
// the sink through which the kernel extends a run's time axis (TSampledSeries).
//
// Not synchronised: the run that fills a series and the window that reads it take turns
// (the run waits while the window handles its notification).
class TExtSeries : public TSeries {
  CVX_STREAMABLE(TExtSeries)
 public:
  TExtSeries();

  // Stored value i, or i * Step + Start for a computed series ((i - 1) * Step when Start is
  // -Step and i >= 1).  Throws ESeriesError for i < 0 or i >= Count().
  Extended Value(std::int64_t i) const;
  // Stored series only; throws ESeriesError "TExtSeries.SetValue" for a computed series or an
  // index outside the capacity.
  void SetValue(std::int64_t i, Extended v);
  // The value at a real index: linear between the neighbours.  Stored series require
  // 0 <= x < Count() (ESeriesError "TExtSeries.GetExtValue: Index out of bounds").
  Extended InterpolatedValue(Extended x) const;
  // Adds a value (computed series only count up), updates the extremes and looks for the
  // crossing of the quantity's threshold.  Throws ESeriesCapacityError when the array cannot
  // grow (the values held stay).
  void Append(Extended v) override;
  // The real index of v, or nothing when v lies outside the series.  Stored series must be
  // ascending; matches use a relative band of 1e-6 around v.
  std::optional<Extended> IndexOf(Extended v) const;
  // IndexOf truncated; the most negative integer when not found.
  std::int32_t IntegerIndexOf(Extended v) const;
  Extended MaxOf() const;
  Extended MinOf() const;

 protected:
  std::int32_t FixedElementSize() const override { return 10; }

 private:
  void CheckCrossing();
};

// A series of complex values (element kind 3): records of 24 bytes, the real and the
// imaginary part each an extended value padded to 12 bytes, as in TCpxArray.  Always stored in
// memory only (it has no class identifier, so no file holds one); MaxValue, MinValue and
// Crossing are not kept.  Memory grows as for every series (Reserve, Grow, Finish).
class TCpxSeries : public TSeries {
  CVX_STREAMABLE(TCpxSeries)
 public:
  TCpxSeries();

  // Stored value i; a computed series gives the real value of TExtSeries::Value and 0.
  // Throws ESeriesError "TCpxSeries.GetValue" for i < 0 or i >= Count().
  Complex Value(std::int64_t i) const;
  // Stored series only; throws ESeriesError "TCpxSeries.SetValue" for a computed series or an
  // index outside the capacity.
  void SetValue(std::int64_t i, const Complex& v);
  // Adds a value (computed series only count up).  Throws ESeriesCapacityError when the array
  // cannot grow (the values held stay).
  void Append(const Complex& v);
  // A real value with imaginary part 0.
  void Append(Extended v) override { Append(Complex(v, 0)); }

 protected:
  std::int32_t FixedElementSize() const override { return 24; }
};

// One entry of a chart's legend (see the stored field order in WriteData).
class TLegendItemDesc : public TPersistent {
  CVX_STREAMABLE(TLegendItemDesc)
 public:
  void Assign(const TPersistent& source) override;
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;

  std::string Caption;
  std::int32_t Colour = 0;
  bool Checked = false;         // the entry is drawn on two lines
  std::int32_t ImageIndex = 0;  // value format 0 .. 3
  std::int32_t Identifier = 0;  // curve counter shown in a circle when above 0; -1 groups
  bool Expanded = false;        // the entry is not shown
  std::int32_t ParentIdentifier = -1;
  std::int32_t Value1 = 0;  // the entry's own identifier
  std::int32_t Value2 = 0;  // sort key among its siblings
  std::int32_t Extra = 0;   // the run's curve identifier (from file version 10)
};

// A curve: the values of XSeries against those of YSeries, owned by its chart data and shown
// by at most one chart (which borrows it).  Setters that change the look ask the chart to
// repaint.
class TChartLine : public TPersistent {
  CVX_STREAMABLE(TChartLine)
 public:
  static constexpr std::size_t DisplayDataSize = 40;
  static constexpr int MaxLineWidth = 100;

  // Interpolation and line width follow ChartOptions().
  TChartLine();
  // Leaves its chart.
  ~TChartLine() override;

  TChartData* Data() const { return m_data; }
  TChart* Chart() const { return m_chart; }

  // Switching to 1 (a logic signal) switches to step interpolation.
  void SetSignalType(std::uint8_t type);
  void SetVisible(bool visible);
  // Also sets the colour of the legend description whose Value1 is this line's Extra1.
  void SetColour(TColor colour);
  void SetInterpolation(std::uint8_t interpolation);
  // Clamped to 1 .. MaxLineWidth pixels.
  void SetLineWidth(int width);
  // Moves the line to the end (drawn on top) or the start of its chart's list.
  void BringToFront();
  void SendToBack();
  // True when s is XSeries, YSeries or TagSeries.
  bool UsesSeries(const TExtSeries* s) const;
  // The caption with "%*%" shown as " / ".
  std::string DisplayCaption() const;
  // The number of points that can be drawn: the smaller count of XSeries and YSeries.
  std::int64_t PointCount() const;

  // The cursor position on the curve for a value of TagSeries (XSeries when there is none):
  // CursorX and CursorY, or no cursor when the value lies outside the curve.  Step lines
  // take the value before the cursor.  Returns whether the line has a cursor position.
  bool SetCursorValue(Extended tagValue);
  void ClearCursor() { HasCursor = false; }

  // Painting (CVX_Chart.cpp).  All need a chart; without one they do nothing (PointAt gives
  // the origin).  PointAt clamps both coordinates to +-16383 pixels.
  TPoint PointAt(std::int64_t i) const;
  void Paint(TCanvas& canvas) const;
  // Draws the segments that join points first-1 .. last (clamped to the points there are), as
  // the incremental drawing during a run needs.
  void PaintRange(TCanvas& canvas, std::int64_t first, std::int64_t last) const;
  void PaintCursor(TCanvas& canvas) const;

  // Stored fields; series are stored as indexes into the chart data's series list.
  // ReadData keeps the indexes for the chart data to resolve (PendingSeriesIndex).
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;
  std::array<std::int32_t, 3> PendingSeriesIndex() const { return m_pendingIndex; }

  std::int32_t Tag = 0;
  TExtSeries* XSeries = nullptr;
  TExtSeries* YSeries = nullptr;
  TExtSeries* TagSeries = nullptr;
  std::uint8_t Kind = LineKind::Time;
  std::uint8_t SignalType = 0;
  bool Visible = true;
  bool DisplayFlag = false;  // the chart draws the cursor mark on the curve
  std::int32_t Extra1 = 0;
  std::int32_t Extra2 = 0;  // probe index of frequency lines, source group of time lines
  std::int32_t ParameterSet = 0;
  std::int32_t SimulationNumber = 0;
  std::int32_t Extra3 = 0;  // the curve key; chart data keeps its lines sorted by it
  TColor Colour = ColorBlack;
  std::uint8_t Interpolation = 0;  // 0 linear, 1 step
  std::int32_t LineWidth = 2;      // pixels
  std::string Caption;
  bool ShowLabel = false;
  std::array<std::uint8_t, DisplayDataSize> DisplayData{};
  Extended GainMarginIndex = -1;
  Extended PhaseMarginIndex = -1;
  std::int32_t RunNumber = 0;  // above 0: the user may delete the line's run
  bool HasCursor = false;
  Extended CursorX = 0;
  Extended CursorY = 0;

 private:
  void Changed() const;
  TChartData* m_data = nullptr;
  TChart* m_chart = nullptr;
  std::array<std::int32_t, 3> m_pendingIndex{-1, -1, -1};
  friend class TChartData;
  friend class TChart;
};

// The results of one chart: series, lines and legend descriptions, all owned.  Lines are kept
// sorted by Extra3 (lines with equal keys in the order they were added).
class TChartData : public TPersistent {
  CVX_STREAMABLE(TChartData)
 public:
  TChartData() = default;
  ~TChartData() override;

  using TSeriesList = std::vector<std::unique_ptr<TExtSeries>>;
  using TLineList = std::vector<std::unique_ptr<TChartLine>>;
  using TLegendList = std::vector<std::unique_ptr<TLegendItemDesc>>;

  const TSeriesList& Series() const { return m_series; }
  const TLineList& Lines() const { return m_lines; }
  const TLegendList& LegendItems() const { return m_legend; }

  // A new empty series.  A stored one is prepared for `expected` values (TSeries::Reserve):
  // a bounded reserve, not the whole count.  Throws ESeriesCapacityError, and adds nothing,
  // when expected exceeds what a series can hold or not even the reserve can be had.
  TExtSeries* AddSeries(const std::string& name, std::int32_t quantity,
                        TSeriesStorage storage = TSeriesStorage::Stored, std::int64_t expected = 0);
  // Takes the line; its series must be nullptr or series of this chart data (else
  // std::invalid_argument, and the line is freed).
  TChartLine* AddLine(std::unique_ptr<TChartLine> line);
  TLegendItemDesc* AddLegendItem(std::unique_ptr<TLegendItemDesc> item);
  // Removes the lines of the simulation number and the legend descriptions whose Extra is
  // the RunNumber of a removed line.  Returns the number of lines removed.
  int RemoveRun(std::int32_t simulationNumber);
  // Frees the series no line uses.  Returns how many were freed.
  int RemoveUnusedSeries();
  bool SeriesInUse(const TExtSeries* s) const;
  int IndexOfSeries(const TExtSeries* s) const;
  // The distinct Extra2 values of the lines, ascending.
  std::vector<std::int32_t> DataGroups() const;
  int DataGroupCount() const { return static_cast<int>(DataGroups().size()); }
  // Bytes of all series values.
  std::int64_t MemorySize() const;
  // Trims every series; called when a run ends (not after an abort).
  virtual void Finish();

  // Title, legend descriptions and series as object lists, the line count and each line.
  // Reading builds everything apart and replaces the contents only when all was read.
  virtual void ReadData(TExtReader& reader);
  virtual void WriteData(TExtWriter& writer) const;

  std::string Title;

 private:
  void ClearAll();
  TSeriesList m_series;
  TLineList m_lines;
  TLegendList m_legend;
};

// Chart data of frequency results: Finish also records the stability margin positions.
class TBodeData : public TChartData {
  CVX_STREAMABLE(TBodeData)
 public:
  // After trimming, walks the lines in pairs (magnitude, phase of one output): a crossing c >
  // 0 of the magnitude series becomes the magnitude line's GainMarginIndex and the phase
  // line's PhaseMarginIndex, a crossing of the phase series the reverse.
  void Finish() override;
};

// Registers the chart classes under their permanent identifiers (TExtSeries 1005,
// TLegendItemDesc 1006, TChartData 1007, TChartLine 1008, TBodeData 1009) and the containers
// they are stored in.  Idempotent; call once at start-up.
void RegisterChartClasses();

// The most values a series of extended values can hold, for checks before a run starts.
inline constexpr std::int32_t MaxExtSeriesValues = 0x7FFFFFFF / 10;

// The user's text for a run whose curves would need `values` values each, more than a series
// of extended values can hold (translated "ids_chart_toomanyvalues_%d_%d"), or an empty text
// when they fit.
std::string SeriesCapacityProblem(std::int64_t values);

}  // namespace cvx
