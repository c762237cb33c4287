// SPDX-License-Identifier: GPL-3.0-or-later
// corvix-demo: builds a closed loop in code (a constant set-point, a summing junction and a
// first-order lag fed back negatively), simulates it on the worker thread and prints the
// sampled values.  Usage: corvix-demo [method 0..4] [duration s] [step s] [sampling s]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksLinear.h"
#include "functions/CVX_BlocksSource.h"
#include "engine/CVX_ElementaryFunctions.h"
#include "engine/CVX_TimeSystem.h"

namespace {

using namespace cvx;

// Nodes: 1 set-point, 2 error, 3 output.  y = 2/(1 + 0.5 s) · e, e = 1 − y.
class TLoopDrawing : public TSimDrawing {
 public:
  void BuildNetwork(TTimeSystem& system) override {
    system.SetNodeCount(3);
    auto* setPoint = new TConstFunction(&system, 1.0L);
    setPoint->SetPortRef(1, 1);
    auto* sum = new TSumFunction(&system);
    sum->SetPortRef(1, -1);
    sum->SetPortRef(2, -3);
    sum->SetPortWeight(2, -1);
    sum->SetPortRef(3, 2);
    auto* lag = new TLagFunction(&system, 2.0L, 0.5L);
    lag->SetPortRef(1, -2);
    lag->SetPortRef(2, 3);
    auto* probe = new TProbeFunction(&system);
    probe->Caption = "y";
    probe->SetPortRef(1, -3);
  }
};

class TPrintedCurves : public TRunCurves, public TSampledSeries {
 public:
  void SetupCurves(TTimeJob& job) override {
    m_delta = job.StepSize * job.PlotRatio;
    for (TProbeFunction* p : job.System->Probes) {
      p->SampleDivisor = job.PlotRatio;
      p->SetSink(1, [this](std::int64_t, Extended v) { Values.push_back(v); });
    }
    job.TimeSeries.push_back(this);
  }
  void FinishChartData() override {}
  // The time axis: -Δ, 0, Δ, 2Δ, ...
  void Append(Extended) override { Times.push_back((static_cast<Extended>(Times.size()) - 1) * m_delta); }
  std::int64_t Count() const override { return static_cast<std::int64_t>(Times.size()); }

  std::vector<Extended> Times, Values;

 private:
  Extended m_delta = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The catalogues travel inside the executable; the environment chooses the language.
  TAppLanguage language{std::filesystem::path(argv[0]).parent_path()};
  language.Start(SystemLanguage([](const char* name) { return std::getenv(name); }), nullptr);
  TTimeRunContext context;
  context.Props.IntMethod = argc > 1 ? static_cast<std::uint8_t>(std::atoi(argv[1])) : 4;
  context.Props.SimTime = argc > 2 ? std::strtold(argv[2], nullptr) : 2.0L;
  context.Props.TimeStep = argc > 3 ? std::strtold(argv[3], nullptr) : 0.001L;
  context.Props.SamplingTime = argc > 4 ? std::strtold(argv[4], nullptr) : 0.1L;
  TErrorLog log;
  TLoopDrawing drawing;
  TPrintedCurves curves;
  context.ErrorLog = &log;
  context.Drawing = &drawing;
  context.Curves = &curves;

  TTimeThread thread(context);
  thread.Start();
  thread.WaitFor();

  std::printf("Closed loop: y = 2/(1 + 0.5 s) (1 - y), method %s, h = %Lg s\n",
              IntegrationMethodName(context.Props.IntMethod).c_str(), context.Props.TimeStep);
  std::printf("%10s  %22s\n", "t [s]", "y");
  // The first two samples both hold the initial values at t = 0.
  for (std::size_t i = 1; i < curves.Values.size() && i < curves.Times.size(); ++i)
    std::printf("%10.4Lf  %22.18Lf\n", curves.Times[i], curves.Values[i]);
  std::printf("Final value of the exact solution: %.18Lf\n", 2.0L / 3.0L);
  std::vector<std::string> lines;
  log.ToStrings(lines);
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  return thread.Aborted ? 1 : 0;
}
