// SPDX-License-Identifier: GPL-3.0-or-later
// The loop search of Prepare on dense drawings of summing blocks, compiled and prepared as a
// time run does it (Build and Configure).
// DenseFeedback/K: K summing blocks, each adding the outputs of all the others; every sequence
// of distinct nets is an algebraic loop, so the search ends at its bound and the run at the
// loop report.  DenseFeedbackUnbounded/K lifts the bound, as the search was before it had one:
// it then visits every simple path through the K (K - 1) nets (each wire from a sum's output
// is a net of its own) and keeps every loop; K = 5 already runs for more than ten minutes.
// LayeredWithoutFeedback/L: L layers of 8 summing blocks, each adding every output of the
// layer before: 8^L paths and no loop.  The search enters no node, since none leads back.
// LayeredWithOneFeedback/L: the same with one wire back from the last layer to the first: some
// 8^(L-2) loops, of which the search reports the first within its bound.
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <string>

#include "app/CVX_DiagramJson.h"
#include "engine/CVX_TimeSystem.h"
#include "model/CVX_Compile.h"
#include "model/CVX_WindowContents.h"

namespace {

using namespace cvx;

constexpr Extended kStep = 0.001L;

std::string Block(const std::string& name, const char* cls, int x, int y) {
  return R"({"name": ")" + name + R"(", "class": ")" + cls + R"(", "pos": [)" + std::to_string(x) +
         ", " + std::to_string(y) + "]}";
}

std::string Wire(const std::string& from, const std::string& to) {
  return R"({"from": ")" + from + R"(.out", "to": ")" + to + R"(.in"})";
}

std::string Drawing(const std::string& blocks, const std::string& wires) {
  return R"({"time": {"SimTime": 1, "TimeStep": 0.001, "SamplingTime": 0.01}, "blocks": [)" + blocks +
         R"(], "wires": [)" + wires + "]}";
}

// A step into the first sum, the probe on it, and every sum fed by every other.
std::unique_ptr<TWindowContents> FeedbackDrawing(int count) {
  std::string blocks = Block("Step", "TStepBlock", -3000, 0) + "," + Block("Scope", "TTimeProbe", -3000, 3000);
  std::string wires = Wire("Step", "S0") + "," + Wire("S0", "Scope");
  for (int k = 0; k < count; ++k) {
    blocks += "," + Block("S" + std::to_string(k), "TSumBlock", (k % 10) * 3000, (k / 10) * 3000);
    for (int j = 0; j < count; ++j)
      if (j != k) wires += "," + Wire("S" + std::to_string(j), "S" + std::to_string(k));
  }
  return BuildDiagram(Drawing(blocks, wires));
}

// A step into every sum of the first layer, the probe on the last layer; with `feedback` also
// a wire from the last layer's first sum back into the first layer's first sum.
std::unique_ptr<TWindowContents> LayeredDrawing(int layers, int width, bool feedback) {
  auto name = [](int layer, int k) { return "L" + std::to_string(layer) + "_" + std::to_string(k); };
  std::string blocks = Block("Step", "TStepBlock", -3000, 0) +
                       "," + Block("Scope", "TTimeProbe", layers * 3000, 0);
  std::string wires = Wire(name(layers - 1, 0), "Scope");
  if (feedback) wires += "," + Wire(name(layers - 1, 0), name(0, 0));
  for (int layer = 0; layer < layers; ++layer) {
    for (int k = 0; k < width; ++k) {
      blocks += "," + Block(name(layer, k), "TSumBlock", layer * 3000, k * 3000);
      if (layer == 0) {
        wires += "," + Wire("Step", name(0, k));
        continue;
      }
      for (int j = 0; j < width; ++j) wires += "," + Wire(name(layer - 1, j), name(layer, k));
    }
  }
  return BuildDiagram(Drawing(blocks, wires));
}

// Build and Configure of one run; returns whether the loop report ended it.
bool Prepare(TDrawingSim& sim, const TSimProps& props, bool bounded) {
  TErrorLog log;
  TTimeSystem system(&sim, 0);
  system.SetErrorLog(&log);
  if (!bounded) {
    system.LoopSearch.MaxLoops = std::numeric_limits<std::size_t>::max();
    system.LoopSearch.MaxSteps = std::numeric_limits<std::uint64_t>::max();
  }
  system.Build();
  try {
    system.Configure(props, kStep);
  } catch (const TSimException&) {
    return log.Find(TLogKind::Error, 10, nullptr) >= 0;
  }
  return false;
}

void RunFeedback(benchmark::State& state, bool bounded) {
  RegisterDiagramClasses();
  const auto document = FeedbackDrawing(static_cast<int>(state.range(0)));
  TDrawingSim sim(document->Drawing());
  for (auto _ : state) {
    if (!Prepare(sim, document->TimeProps, bounded)) state.SkipWithError("no loop reported");
  }
}

void DenseFeedback(benchmark::State& state) { RunFeedback(state, true); }
BENCHMARK(DenseFeedback)->Arg(8)->Arg(12)->Arg(30)->Unit(benchmark::kMillisecond);

void DenseFeedbackUnbounded(benchmark::State& state) { RunFeedback(state, false); }
BENCHMARK(DenseFeedbackUnbounded)->DenseRange(3, 4)->Unit(benchmark::kMillisecond);

void RunLayered(benchmark::State& state, bool feedback) {
  RegisterDiagramClasses();
  const auto document = LayeredDrawing(static_cast<int>(state.range(0)), 8, feedback);
  TDrawingSim sim(document->Drawing());
  for (auto _ : state) {
    if (Prepare(sim, document->TimeProps, true) != feedback) state.SkipWithError("unexpected loop report");
  }
}

void LayeredWithoutFeedback(benchmark::State& state) { RunLayered(state, false); }
BENCHMARK(LayeredWithoutFeedback)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

void LayeredWithOneFeedback(benchmark::State& state) { RunLayered(state, true); }
BENCHMARK(LayeredWithOneFeedback)->Arg(4)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
