// SPDX-License-Identifier: GPL-3.0-or-later
// The time simulation command: curves of each run and the command's arithmetic.
#include "editor/CVX_TimeCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/CVX_Multilingual.h"
#include "charts/CVX_ChartData.h"
#include "base/CVX_Tables.h"

namespace cvx {

namespace {

// Clamps to the int32 range; used for curve keys and legend sort keys.
std::int32_t Saturate32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Example: run 3 with set 2 gives "3. (2) "; the first run of set 0 gives an empty prefix.
std::string Prefix(std::int32_t runCount, std::int32_t paramSet) {
  std::string p;
  if (runCount > 1) p += std::to_string(runCount) + ". ";
  if (paramSet > 0) p += "(" + std::to_string(paramSet) + ") ";
  return p;
}

// The sign of ref is dropped, so -5 and 5 name the same node; an unknown node gives an empty name.
std::string NodeName(const TTimeSystem& system, int ref) {
  auto it = system.NodeNames.find(ref < 0 ? -ref : ref);
  return it == system.NodeNames.end() ? std::string() : it->second;
}

// The chart data for a function of `block`: by block when blocks are named, else by position.
// A function without a block (the "All outputs" probe, made when no probe block has a linked
// input) takes the chart data at its position.
TChartData* ChartDataFor(const std::vector<TChartData*>& data,
                         const std::vector<const TSimBlock*>& blocks, const TSimBlock* block,
                         std::size_t position) {
  // With named blocks, a function whose block is not in the list gets nullptr and so no curves;
  // the search stops at the shorter of the two lists.
  if (!blocks.empty() && block) {
    for (std::size_t i = 0; i < blocks.size() && i < data.size(); ++i) {
      if (blocks[i] == block) return data[i];
    }
    return nullptr;
  }
  return position < data.size() ? data[position] : nullptr;
}

// Adds one run's series, curves and legend entries; Capacity is the value count of every stored
// series, Delta the time step in the simulation time unit.
struct TRunCurveBuilder {
  TTimeJob& Job;
  TTimeRunContext& Ctx;
  std::int64_t Capacity;
  Extended Delta;

  // Cycles through 14 colours, continuing from the context's index; the double modulo keeps a
  // negative index in range, e.g. -1 gives 13.
  TColor NextColour() {
    const std::int32_t index = Ctx.ColorIndex++;
    return CurveColors[static_cast<std::size_t>(((index % 14) + 14) % 14)];
  }

  void AddGroupEntry(TChartData& data) {
    auto item = std::make_unique<TLegendItemDesc>();
    item->Caption = Translate("ids_timefrm_group") + " " + std::to_string(Ctx.Group);
    item->Colour = 0;
    item->Identifier = -1;
    item->Extra = -1;
    item->ParentIdentifier = -1;
    item->Value1 = item->Value2 = Job.Group;
    data.AddLegendItem(std::move(item));
  }

  // Start -Delta and step Delta put the first time value one step before zero.
  TExtSeries* AddTimeSeries(TChartData& data) {
    TExtSeries* time = data.AddSeries(Translate("ids_time"), SeriesQuantity::Time, TSeriesStorage::Computed);
    time->Start = -Delta;
    time->Step = Delta;
    Job.TimeSeries.push_back(time);
    return time;
  }

  // Example: run 2, port 3, set 1, group 4 gives 20030104; the fields stay apart only while group
  // and set are below 100 and port below 1000.
  std::int32_t CurveKey(std::int64_t port) const {
    return Saturate32(static_cast<std::int64_t>(Ctx.RunCount) * 10000000 + port * 10000 +
                      static_cast<std::int64_t>(Job.ParamSet) * 100 + Job.Group);
  }

  // Numbers, colours and keys shared by time and XY curves.
  std::unique_ptr<TChartLine> NewLine(std::int64_t port, std::uint8_t kind, TExtSeries* tags) {
    // Both counters advance before they are stored, and AddCurveEntry reads them from the context,
    // so each curve's legend entry must be added before the next NewLine.
    ++Ctx.CurveId;
    ++Ctx.RunCurveId;
    auto line = std::make_unique<TChartLine>();
    line->TagSeries = tags;
    line->Kind = kind;
    line->ParameterSet = Job.ParamSet;
    line->SimulationNumber = Ctx.RunCount;
    line->Extra1 = line->Extra3 = CurveKey(port);
    line->Extra2 = Job.Group;
    line->Colour = NextColour();
    line->Tag = Ctx.CurveId;
    line->RunNumber = Ctx.RunCurveId;
    return line;
  }

  void AddCurveEntry(TChartData& data, const TChartLine& line, const std::string& caption,
                     std::int32_t sortKey, std::int32_t image, bool checked) {
    auto item = std::make_unique<TLegendItemDesc>();
    item->Caption = caption;
    item->Colour = static_cast<std::int32_t>(line.Colour);
    item->Identifier = Ctx.CurveId;
    item->Extra = Ctx.RunCurveId;
    item->ParentIdentifier = Job.Group;
    item->Value1 = line.Extra1;
    item->Value2 = sortKey;
    item->ImageIndex = image;
    item->Checked = checked;
    data.AddLegendItem(std::move(item));
  }

  // The sink ignores the sample index and appends to the series, which must live as long as the
  // function may write.
  static TOutputFunction::TSink SinkOf(TExtSeries* series) {
    return [series](std::int64_t, Extended v) { series->Append(v); };
  }

  void Probe(TProbeFunction& probe, TChartData& data) {
    const TSimProps& p = Ctx.Props;
    AddGroupEntry(data);
    data.Title = probe.Caption;
    TExtSeries* time = AddTimeSeries(data);
    probe.SampleDivisor = Job.PlotRatio;
    // Ports are numbered from 1; each gets its own stored series and a line drawn against the
    // shared time series.
    for (int i = 1; i <= probe.GetPortCount(); ++i) {
      const std::string name = NodeName(*Job.System, probe.GetPortRef(i));
      TExtSeries* values = data.AddSeries("", SeriesQuantity::TimeValue, TSeriesStorage::Stored, Capacity);
      probe.SetSink(i, SinkOf(values));
      auto line = NewLine(i, LineKind::Time, time);
      line->XSeries = time;
      line->YSeries = values;
      const std::uint8_t signal = probe.SignalTypes[static_cast<std::size_t>(i - 1)];
      line->SetSignalType(signal);
      line->Caption = TimeCurveCaption(name, Ctx.RunCount, Job.ParamSet);
      TChartLine* added = data.AddLine(std::move(line));
      // Example: with variation and 3 sets, port 2 of set 1 sorts at 3; without variation, port 2
      // of run 1 sorts at 100.
      const std::int64_t key = p.ParamVariation
                                   ? static_cast<std::int64_t>(i - 1) * p.ParamSetCount + Job.ParamSet - 1
                                   : static_cast<std::int64_t>(i - 1) * 100 + Ctx.RunCount - 1;
      AddCurveEntry(data, *added, added->Caption, Saturate32(key), signal, false);
    }
  }

  void XY(TXYFunction& xy, TChartData& data, const std::string& caption) {
    const TSimProps& p = Ctx.Props;
    xy.SampleDivisor = Job.PlotRatio;
    AddGroupEntry(data);
    data.Title = caption;
    TExtSeries* time = AddTimeSeries(data);
    // Pair k uses ports 2k-1 and 2k; a pair that is unused or whose ports do not exist is skipped.
    for (int k = 1; k <= 3; ++k) {
      if (!xy.PairUsed[k - 1] || xy.GetPortCount() < 2 * k) continue;
      std::string xName = NodeName(*Job.System, xy.GetPortRef(2 * k - 1));
      std::string yName = NodeName(*Job.System, xy.GetPortRef(2 * k));
      if (xName.empty()) xName = "n.c.";
      if (yName.empty()) yName = "n.c.";
      const std::string ks = std::to_string(k);
      TExtSeries* xs = data.AddSeries("x" + ks + ": " + xName, 12, TSeriesStorage::Stored, Capacity);
      TExtSeries* ys = data.AddSeries("y" + ks + ": " + yName, 13, TSeriesStorage::Stored, Capacity);
      xy.SetSink(2 * k - 1, SinkOf(xs));
      xy.SetSink(2 * k, SinkOf(ys));
      auto line = NewLine(k, LineKind::XY, time);
      line->XSeries = xs;
      line->YSeries = ys;
      line->Caption = ks;
      line->DisplayFlag = true;
      line->SetInterpolation(0);
      TChartLine* added = data.AddLine(std::move(line));
      const std::int64_t key = p.ParamVariation
                                   ? static_cast<std::int64_t>(k - 1) * p.ParamSetCount + Job.ParamSet - 1
                                   : k - 1;
      // The legend caption names both halves, while the line itself is captioned only with k.
      AddCurveEntry(data, *added, XYCurveCaption(k, xName, yName, Ctx.RunCount, Job.ParamSet),
                    Saturate32(key), 0, true);
    }
  }
};

}  // namespace

std::string TimeCurveCaption(const std::string& name, std::int32_t runCount, std::int32_t paramSet) {
  return Prefix(runCount, paramSet) + name;
}

// Example: pair 1 of nodes a and b in run 1, set 0 gives "x1: a%*%y1: b".
std::string XYCurveCaption(int k, const std::string& xName, const std::string& yName,
                           std::int32_t runCount, std::int32_t paramSet) {
  const std::string p = Prefix(runCount, paramSet);
  const std::string ks = std::to_string(k);
  return p + "x" + ks + ": " + xName + "%*%" + p + "y" + ks + ": " + yName;
}

// Example: SimTime 10 and SamplingTime 0.1 give 100 points and so 102 values; a non-positive
// sampling time gives 2.
std::int64_t PlottedValueCount(const TSimProps& props) {
  const Extended points = props.SamplingTime > 0 ? props.SimTime / props.SamplingTime : 0;
  // Clamped before the two initial samples are added, so that a huge count cannot overflow;
  // the bound is far above what a curve can hold, so a count this large is still refused.
  constexpr std::int64_t kMaxPoints = std::int64_t{1} << 62;
  if (!std::isfinite(points) || points <= 0) return 2;
  // An infinite count was already turned into 2 above; only a finite but huge count reaches this
  // bound.
  if (points >= static_cast<Extended>(kMaxPoints)) return kMaxPoints + 2;
  return std::clamp<std::int64_t>(RoundHalfEven(points), 0, kMaxPoints) + 2;
}

void TTimeCurves::SetupCurves(TTimeJob& job) {
  // The command's context, when set, is used in preference to the job's own.
  TTimeRunContext& ctx = Context ? *Context : job.Context;
  const TSimProps& p = ctx.Props;
  TRunCurveBuilder builder{job, ctx, PlottedValueCount(p),
                           p.SamplingTime / UnitFactor(p.SimTimeUnit)};
  const auto& probes = job.System->Probes;
  for (std::size_t q = 0; q < probes.size(); ++q) {
    if (TChartData* data = ChartDataFor(ctx.ProbeData, ctx.ProbeBlocks, probes[q]->Block, q))
      builder.Probe(*probes[q], *data);
  }
  const auto& xys = job.System->XYFunctions;
  for (std::size_t q = 0; q < xys.size(); ++q) {
    if (TChartData* data = ChartDataFor(ctx.XYData, ctx.XYBlocks, xys[q]->Block, q))
      builder.XY(*xys[q], *data, xys[q]->Caption);
  }
}

// Nothing is trimmed while no context is set.
void TTimeCurves::FinishChartData() {
  if (!Context) return;
  for (TChartData* d : Context->ProbeData) d->Finish();
  for (TChartData* d : Context->XYData) d->Finish();
}

// Example: 5 sets asked with at most 3 in any block gives 2; a block maximum of 0 gives 0, and an
// asked count of 0 counts as 1.
std::int32_t EffectiveSetCount(const TSimProps& props, std::int32_t largestBlockSetCount) {
  const std::int32_t asked = std::max<std::int32_t>(1, props.ParamSetCount);
  return std::max<std::int32_t>(0, std::min(asked, largestBlockSetCount - 1));
}

// Example: 0.1 and 0.10004 both print as "1.000e-01" and count as equal; 0.1006 prints as
// "1.006e-01" and does not.
bool SameSamplingTime(Extended a, Extended b) {
  char x[48], y[48];
  std::snprintf(x, sizeof x, "%.3Le", a);
  std::snprintf(y, sizeof y, "%.3Le", b);
  return std::string(x) == y;
}

// Any line in any probe or XY chart means the variation did produce curves, so no hint is added.
bool AddNoParamSetHint(TTimeRunContext& context) {
  if (!context.Props.ParamVariation || !context.ErrorLog) return false;
  for (const TChartData* d : context.ProbeData) {
    if (!d->Lines().empty()) return false;
  }
  for (const TChartData* d : context.XYData) {
    if (!d->Lines().empty()) return false;
  }
  return context.ErrorLog->Add(TLogKind::Hint, 201, Translate("ids_hint_noparamset")) != nullptr;
}

}  // namespace cvx
