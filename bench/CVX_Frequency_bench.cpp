// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency-model benchmark: a loop of 100 first-order lags in unity negative feedback (100
// states), assembled once and evaluated at 1,000 logarithmically spaced frequencies per
// iteration (points_per_s: frequency points per second); and its poles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "frequency/CVX_FreqContributions.h"
#include "frequency/CVX_FreqSystem.h"

namespace {

using namespace cvx;

// Builds a loop of first-order lags once and times it two ways: FrequencyResponse sweeps 1,000
// frequencies per iteration, and Poles computes the eigenvalues at one prepared frequency. Lag's
// record has numerator degree 0 with coefficient 1, denominator degree 1 with coefficients 1 and
// t, and gain 1. LagLoop adds up each lag's internal count before creating TSystemData, whose
// assembly callback then fills the lags, the summing junction and the output path.
TTransferRecord Lag(Extended t) {
  TTransferRecord r;
  r.B.fill(0);
  r.A.fill(0);
  r.M = 0;
  r.N = 1;
  r.B[0] = 1;
  r.A[0] = 1;
  r.A[1] = t;
  r.K = 1;
  return r;
}

// Nets: 1 reference (open), 2 error, 3..n+2 the lag outputs, n+3 an output block.
std::unique_ptr<TSystemData> LagLoop(TErrorLog& log, int n) {
  const int nets = n + 3;
  int internal = 0;
  std::vector<TTransferRecord> lags;
  for (int i = 0; i < n; ++i) {
    // Time constants cycle through 0.01 to 0.07; for example, i = 8 gives 0.01 × (1 + 1) = 0.02.
    lags.push_back(Lag(0.01L * (1 + i % 7)));
    // The total must be known before TSystemData is created, because it is passed as a constructor
    // argument.
    internal += RationalInternalCount(lags.back(), TRationalForm::Continuous);
  }
  auto data = std::make_unique<TSystemData>(0, log, internal, nets);
  data->Assemble([&](TSystemData& d) {
    // The callback can see which pass is running; the candidate nets are marked only in pass 1.
    if (d.Pass() == 1) {
      d.MarkCandidate(1);
      d.MarkCandidate(nets);
    }
    for (int i = 0; i < n; ++i)
      FillRational(d, lags[static_cast<std::size_t>(i)], TRationalForm::Continuous, 0, i + 2, i + 3, nullptr);
    // The junction takes the reference net 1 and the last lag's output on net n+2, with that
    // second input flagged true, and drives net 2.
    const TSumInput inputs[] = {{1, false}, {n + 2, true}};
    const int outputs[] = {2};
    FillSum(d, inputs, outputs);
    FillPath(d, n + 2, nets, 1);
  });
  return data;
}

void FrequencyResponse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TErrorLog log;
  auto data = LagLoop(log, n);
  // One state per lag is expected, so 100 for the argument 100.
  if (data->StateCount() != n) state.SkipWithError("unexpected state count");
  constexpr int points = 1000;
  for (auto _ : state) {
    for (int k = 0; k < points; ++k) {
      // Exponents run evenly from −2 to 4: k = 0 gives 0.01 and k = 999 gives 10^4.
      data->SetOmega(std::pow(10.0L, -2 + 6.0L * k / (points - 1)));
      // Passes true only for the first point of each sweep.
      data->PrepareFrequency(k == 0);
      benchmark::DoNotOptimize(data->Evaluate());
    }
  }
  // Iteration-invariant rate: 1,000 points × iterations ÷ elapsed time.
  state.counters["points_per_s"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(FrequencyResponse)->Arg(100)->Unit(benchmark::kMillisecond);

void Poles(benchmark::State& state) {
  TErrorLog log;
  auto data = LagLoop(log, static_cast<int>(state.range(0)));
  // Prepared once at ω = 1 outside timing, so the loop measures only ComputePoles.
  data->SetOmega(1);
  data->PrepareFrequency(true);
  for (auto _ : state) benchmark::DoNotOptimize(data->ComputePoles());
}
BENCHMARK(Poles)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
