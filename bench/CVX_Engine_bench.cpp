// SPDX-License-Identifier: GPL-3.0-or-later
// Kernel benchmarks.  ChainNetwork/N steps a chain of N first-order lags built from functions
// with RK4; ChainBaseline/N is a hand-written long double RK4 loop over arrays for the same
// chain.  Both report ns_per_fn_step: nanoseconds per function (lag) per step.
// PrepareNetwork/10000 builds and prepares 10,000 functions and reports the peak heap in use.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "functions/CVX_BlocksSource.h"
#include "engine/CVX_ElementaryFunctions.h"
#include "engine/CVX_TimeSystem.h"

namespace {

// Replaces the global operator new and delete so that every allocation adds to a live byte count,
// with a running peak. PrepareNetwork resets the peak to the current live count before each
// iteration and reports the largest rise. ChainNetwork prepares a TTimeJob by hand, with a thread
// that does nothing, so that only DoStep is timed on the benchmark thread. ChainBaseline computes
// the same lag chain with plain RK4 arrays for comparison.
std::atomic<std::size_t> g_live{0}, g_peak{0};

}  // namespace

// Heap accounting for the memory figure of PrepareNetwork.
void* operator new(std::size_t n) {
  // The 16 extra bytes hold the requested size in front of the returned block, where delete reads
  // it back; the returned address stays 16 bytes past malloc's.
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  const std::size_t live = g_live += n;
  std::size_t peak = g_peak.load();
  // compare_exchange_weak reloads peak when it fails, so the loop stops once peak is at least
  // live, even with other threads allocating.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
// A null pointer is ignored; otherwise the size stored in the header is subtracted before freeing.
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
// The sized form ignores the size it is given; the header is what counts.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace cvx;

constexpr Extended kTimeConstant = 0.5L;

// Node 1: constant input; nodes 2..N+1: lag outputs; a probe reads the last one.
class TChainDrawing : public TSimDrawing {
 public:
  // With withGains, every even position i holds a unit gain instead of a lag.
  explicit TChainDrawing(int n, bool withGains = false) : m_n(n), m_withGains(withGains) {}
  void BuildNetwork(TTimeSystem& s) override {
    // N+1 nodes: node 1 for the constant, and node i+1 for the output of function i.
    s.SetNodeCount(m_n + 1);
    (new TConstFunction(&s, 1))->SetPortRef(1, 1);
    for (int i = 1; i <= m_n; ++i) {
      TSISOFunction* f;
      if (m_withGains && i % 2 == 0)
        f = new TGainFunction(&s, 1);
      else
        f = new TLagFunction(&s, 1, kTimeConstant);
      // Function i reads node i and drives node i+1. For N = 3 the chain is 1→2→3→4, and the probe
      // reads node 4.
      f->SetPortRef(1, -i);
      f->SetPortRef(2, i + 1);
    }
    (new TProbeFunction(&s))->SetPortRef(1, -(m_n + 1));
  }

 private:
  int m_n;
  bool m_withGains;
};

// Owns the job only; since Execute is empty, the steps run on the calling thread.
class TIdleThread : public TSimThread {
 protected:
  void Execute() override {}
};

void ChainNetwork(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TChainDrawing drawing(n);
  TErrorLog log;
  TTimeRunContext context;
  context.Drawing = &drawing;
  context.ErrorLog = &log;
  context.Props.IntMethod = 4;
  context.Props.TimeStep = 0.001L;
  TIdleThread thread;
  // Same preparation order as a run: Build, Configure with a quarter-step stage length,
  // Initialize, then the stage table for method 4.
  TTimeJob job(0, &thread, context, 0);
  job.System = std::make_unique<TTimeSystem>(&drawing, 0);
  job.System->SetErrorLog(&log);
  job.System->Build();
  job.System->Configure(context.Props, job.StepSize / 4);
  job.System->Initialize();
  job.StageTable = StageTableOf(4);
  job.Step.StepSize = job.StepSize;
  job.Step.StageLength = job.StepSize / 4;
  // Steps -1 and 0 run before timing starts, so the loop measures only ordinary steps, numbered
  // from 1.
  job.DoStep(-1);
  job.DoStep(0);
  std::int64_t i = 1;
  for (auto _ : state) {
    job.DoStep(i++);
  }
  benchmark::DoNotOptimize(job.System->NodeValues.data());
  // An inverted rate over iterations × n gives time per lag per step; for example, n = 100 at 1 µs
  // per iteration gives 10 ns.
  state.counters["ns_per_fn_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ChainNetwork)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void ChainBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Extended h = 0.001L, u0 = 1;
  std::vector<Extended> y(n, 0), k1(n), k2(n), k3(n), k4(n), est(n);
  // Each lag gets y' = (input − y)/T, where input is the previous lag's value in the same vector
  // and 1 for the first lag.
  auto deriv = [&](const std::vector<Extended>& v, std::vector<Extended>& k) {
    Extended input = u0;
    for (int i = 0; i < n; ++i) {
      k[i] = (input - v[i]) / kTimeConstant;
      input = v[i];
    }
  };
  for (auto _ : state) {
    deriv(y, k1);
    // Half-step estimate from k1; k2 and k3 follow the same way, and k4 uses a full step.
    for (int i = 0; i < n; ++i) est[i] = y[i] + h * k1[i] / 2;
    deriv(est, k2);
    for (int i = 0; i < n; ++i) est[i] = y[i] + h * k2[i] / 2;
    deriv(est, k3);
    for (int i = 0; i < n; ++i) est[i] = y[i] + h * k3[i];
    deriv(est, k4);
    for (int i = 0; i < n; ++i) y[i] += h * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) / 6;
    benchmark::DoNotOptimize(y.data());
  }
  state.counters["ns_per_fn_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ChainBaseline)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Lags and gains alternate, so the loop search has direct dependencies to follow.
void PrepareNetwork(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TChainDrawing drawing(n, true);
  TSimProps props;
  std::size_t peak = 0;
  for (auto _ : state) {
    // Resetting the peak to the current live count makes peak − before the largest growth within
    // this iteration alone.
    const std::size_t before = g_live.load();
    g_peak = before;
    TErrorLog log;
    TTimeSystem system(&drawing, 0);
    system.SetErrorLog(&log);
    system.Build();
    // Default properties, with the stage length equal to the time step.
    system.Configure(props, props.TimeStep);
    benchmark::DoNotOptimize(system.Children.data());
    peak = std::max(peak, g_peak.load() - before);
  }
  // Megabytes here are 10^6 bytes.
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(PrepareNetwork)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
