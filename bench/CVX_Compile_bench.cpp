// SPDX-License-Identifier: GPL-3.0-or-later
// Compilation benchmarks on a drawing of a step source and a chain of N catalogue blocks
// (first-order lags and gains alternating) joined by N wires, with a time probe at the end.
// CompileDrawing/N numbers the nets, creates and connects every block's function and prepares
// the network (Build and Configure).  RunDrawing/N is a whole time run through the kernel's
// worker thread: compilation, then 10,000 RK4 steps; it reports ns_per_block_step.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

#include "blocks/CVX_LinearBlocks.h"
#include "blocks/CVX_SourceBlocks.h"
#include "model/CVX_Compile.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"

namespace {

using namespace cvx;

constexpr std::int64_t kSteps = 10000;
constexpr Extended kStep = 0.001L;

TNode* OutputOf(const TControlBlock& block) {
  for (TNode* n : block.Ports())
    if (n->IsOutput()) return n;
  throw std::logic_error("block without output");
}

TNode* InputOf(const TControlBlock& block) {
  for (TNode* n : block.Ports())
    if (n->IsInput()) return n;
  throw std::logic_error("block without input");
}

template <class T>
T* Place(TDrawing& drawing, std::int32_t x, std::int32_t y) {
  T* block = NewObject<T>();
  block->MoveBy(x, y);
  drawing.AddMember(block);
  return block;
}

void Wire(TDrawing& drawing, TNode* from, TNode* to) {
  auto* wire = NewObject<TWire>();
  wire->SetCorners({from->GetPosition(), to->GetPosition()});
  drawing.AddMember(wire);
  ConnectNodes(wire->End(0), from, LinkKind::Signal);
  ConnectNodes(wire->End(1), to, LinkKind::Signal);
}

// Blocks in rows of 50, 2000 units apart.
std::unique_ptr<TDrawing> ChainDrawing(int blocks) {
  RegisterDrawObjectClasses();
  std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
  TControlBlock* previous = Place<TStepBlock>(*drawing, -2000, 0);
  for (int i = 0; i < blocks; ++i) {
    const std::int32_t x = (i % 50) * 2000;
    const std::int32_t y = (i / 50) * 2000;
    TControlBlock* block;
    if (i % 2 == 0) {
      block = Place<TPT1_Block>(*drawing, x, y);
      block->FindDataItem(LinearKey::TimeConstant)->SetValue(0, 0.5L);
    } else {
      block = Place<TP_Block>(*drawing, x, y);
    }
    Wire(*drawing, OutputOf(*previous), InputOf(*block));
    previous = block;
  }
  auto* probe = Place<TTimeProbe>(*drawing, 0, (blocks / 50 + 1) * 2000);
  Wire(*drawing, OutputOf(*previous), probe->Ports().front());
  return drawing;
}

TSimProps RunProps() {
  TSimProps props;
  props.IntMethod = 4;
  props.TimeStep = kStep;
  props.SimTime = kStep * kSteps;
  props.SamplingTime = kStep * 100;
  return props;
}

void CompileDrawing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::unique_ptr<TDrawing> drawing = ChainDrawing(n);
  TDrawingSim sim(*drawing);
  const TSimProps props = RunProps();
  for (auto _ : state) {
    TErrorLog log;
    TTimeSystem system(&sim, 0);
    system.SetErrorLog(&log);
    system.Build();
    system.Configure(props, kStep / 4);
    if (log.Count() != 0 || system.Probes.size() != 1) state.SkipWithError("compilation failed");
    benchmark::DoNotOptimize(system.Children.data());
  }
}
BENCHMARK(CompileDrawing)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void RunDrawing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::unique_ptr<TDrawing> drawing = ChainDrawing(n);
  TDrawingSim sim(*drawing);
  for (auto _ : state) {
    TErrorLog log;
    TTimeRunContext context;
    context.Props = RunProps();
    context.Drawing = &sim;
    context.ErrorLog = &log;
    TTimeThread thread(context);
    thread.Start();
    thread.WaitFor();
    if (thread.Aborted || thread.Stopped || log.Count() != 0) state.SkipWithError("run failed");
  }
  state.counters["ns_per_block_step"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n * kSteps,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(RunDrawing)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
