// SPDX-License-Identifier: GPL-3.0-or-later
// The time simulation command without its windows: the chart side of each run (series,
// curves, legend entries, names and colours in the command's chart data), the curve captions,
// the start's arithmetic (parameter sets, whether a window can take more runs; the progress
// total is the engine's CommandTotalSteps) and the end handler's decisions.  The drawing window and the result window call these.
#pragma once

#include <cstdint>
#include <string>

#include "engine/CVX_TimeSystem.h"

namespace cvx {

// SetupCurves of every run of a command over the context's ProbeData and XYData.  A probe
// function goes to the chart data of its block (by position when the context names no
// blocks); the "All outputs" probe, which has no block, goes to the first chart data; a probe
// without chart data gets no curves.  XY charts are titled with their function's caption.
// Worker thread.
class TTimeCurves : public TRunCurves {
 public:
  void SetupCurves(TTimeJob& job) override;
  // Trims every chart data of the command (not after an abort).
  void FinishChartData() override;

  // The context being run; set by the command before the thread starts.
  TTimeRunContext* Context = nullptr;
};

// The caption of a time curve: name, prefixed by "(set) " for a parameter set and by
// "run. " for a later command into the same window.
std::string TimeCurveCaption(const std::string& name, std::int32_t runCount, std::int32_t paramSet);
// The caption of XY pair k: the x half and the y half joined by "%*%".
std::string XYCurveCaption(int k, const std::string& xName, const std::string& yName,
                           std::int32_t runCount, std::int32_t paramSet);

// The parameter sets a command with variation runs: the smaller of ParamSetCount (at least 1)
// and the largest set count of any block minus one.
std::int32_t EffectiveSetCount(const TSimProps& props, std::int32_t largestBlockSetCount);

// The values each curve of a run holds: the plotted points of the duration, Round(SimTime /
// SamplingTime), plus the two initial samples; saturated, 2 when the settings give no count.
std::int64_t PlottedValueCount(const TSimProps& props);

// Whether two times between plotted points count as equal for adding runs to a window: their
// exponent forms with 4 significant digits are the same text.
bool SameSamplingTime(Extended a, Extended b);

// The end handler's hint: after a run with parameter variation that produced no curve at all,
// kind 1, code 201 ("No blocks with variable parameters found.") goes to the log.  Returns
// whether it was added.
bool AddNoParamSetHint(TTimeRunContext& context);

}  // namespace cvx
