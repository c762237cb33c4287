// SPDX-License-Identifier: GPL-3.0-or-later
// Fakes for kernel tests: a drawing that builds its network from a lambda, chart curves that
// record what probes deliver, and a spy function that records when it is called.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/CVX_TimeSystem.h"

namespace cvx::test {

class TFakeDrawing : public TSimDrawing {
 public:
  explicit TFakeDrawing(std::function<void(TTimeSystem&)> build) : Build(std::move(build)) {}
  void BuildNetwork(TTimeSystem& system) override { Build(system); }
  void MarkLoops(const TLoopList& loops) override { MarkedLoops.push_back(static_cast<int>(loops.size())); }
  void ClearLoopMarks() override { ++ClearedMarks; }
  void SimulationFinished() override { ++Finished; }
  void SetTimeSystem(TTimeSystem* system) override { System = system; }

  std::function<void(TTimeSystem&)> Build;
  std::vector<int> MarkedLoops;
  int ClearedMarks = 0;
  int Finished = 0;
  TTimeSystem* System = nullptr;
};

// Records every sink call of every probe port, as (probe, port) -> [(index, value)].
class TRecordingCurves : public TRunCurves, public TSampledSeries {
 public:
  struct TSample {
    std::int64_t Index;
    Extended Value;
  };
  void SetupCurves(TTimeJob& job) override {
    Samples.clear();
    for (TProbeFunction* p : job.System->Probes) {
      if (UsePlotRatio) p->SampleDivisor = job.PlotRatio;
      for (int port = 1; port <= p->GetPortCount(); ++port) {
        Samples.emplace_back();
        auto* target = &Samples.back();
        p->SetSink(port, [target](std::int64_t i, Extended v) { target->push_back({i, v}); });
      }
    }
    job.TimeSeries.push_back(this);
  }
  void FinishChartData() override { ++FinishCount; }
  void Append(Extended) override { ++TimePoints; }
  std::int64_t Count() const override { return TimePoints; }

  bool UsePlotRatio = true;
  std::vector<std::vector<TSample>> Samples;  // reserved per run: sinks keep pointers
  std::int64_t TimePoints = 0;
  int FinishCount = 0;

  TRecordingCurves() { Samples.reserve(64); }
};

// Calls OnCalculate / OnIntegrate with the step record; configurable feed-through.
class TSpyFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TSpyFunction"; }
  void Calculate(const TSimStep& step) override {
    if (OnCalculate) OnCalculate(*this, step);
  }
  void Integrate(const TSimStep& step) override {
    if (OnIntegrate) OnIntegrate(*this, step);
  }
  void SampleInputs() override {
    if (OnSample) OnSample(*this);
  }
  bool DependsDirectly(int, int) const override { return Direct; }

  std::function<void(TSpyFunction&, const TSimStep&)> OnCalculate, OnIntegrate;
  std::function<void(TSpyFunction&)> OnSample;
  bool Direct = true;
};

// A run of one job on the calling thread's behalf: starts a TTimeThread and waits for it.
struct TRun {
  explicit TRun(std::function<void(TTimeSystem&)> build) : Drawing(std::move(build)) {
    Context.ErrorLog = &Log;
    Context.Drawing = &Drawing;
    Context.Curves = &Curves;
  }
  void Execute() {
    Thread = std::make_unique<TTimeThread>(Context);
    Thread->Start();
    Thread->WaitFor();
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> l;
    Log.ToStrings(l);
    return l;
  }

  TErrorLog Log;
  TFakeDrawing Drawing;
  TRecordingCurves Curves;
  TTimeRunContext Context;
  std::unique_ptr<TTimeThread> Thread;
};

}  // namespace cvx::test
