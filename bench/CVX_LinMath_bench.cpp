// SPDX-License-Identifier: GPL-3.0-or-later
// Dense linear algebra on a random 100 × 100 matrix: LU factorisation and solve (real and
// complex, as the frequency response uses it per frequency point) and all eigenvalues (the
// poles of a model), with and without the Schur vectors.
#include <benchmark/benchmark.h>

#include <random>

#include "base/CVX_LinMath.h"

namespace {

using namespace cvx;

constexpr int kSize = 100;

Mat RandomMatrix(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> uniform(-1, 1);
  Mat m(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i][j] = uniform(rng);
  }
  return m;
}

void LUSolveDense(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Mat a = RandomMatrix(n, 1);
  Vec b(n), x;
  for (int i = 0; i < n; ++i) b[i] = i % 7 - 3;
  Mat lu;
  Perm p(n);
  for (auto _ : state) {
    MCopy(a, lu);
    LUFactor(lu, p);
    LUSolve(lu, p, b, x);
    benchmark::DoNotOptimize(x.Data());
  }
}
BENCHMARK(LUSolveDense)->Arg(kSize)->Unit(benchmark::kMicrosecond);

void ComplexLUSolveDense(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Mat a = RandomMatrix(n, 2);
  ZMat m;
  RMZMCopy(a, m);
  for (int i = 0; i < n; ++i) m[i][i] += Complex(0, 3);  // jωI − A at some ω
  ZVec b(n), x;
  for (int i = 0; i < n; ++i) b[i] = Complex(i % 5 - 2, 1);
  ZMat lu;
  Perm p(n);
  for (auto _ : state) {
    ZMCopy(m, lu);
    ZLUFactor(lu, p);
    ZLUSolve(lu, p, b, x);
    benchmark::DoNotOptimize(x.Data());
  }
}
BENCHMARK(ComplexLUSolveDense)->Arg(kSize)->Unit(benchmark::kMicrosecond);

void AllEigenvalues(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Mat a = RandomMatrix(n, 3);
  Mat t;
  Vec re, im;
  for (auto _ : state) {
    MCopy(a, t);
    Schur(t);
    SchurEvals(t, re, im);
    benchmark::DoNotOptimize(re.Data());
  }
}
BENCHMARK(AllEigenvalues)->Arg(kSize)->Unit(benchmark::kMillisecond);

void SchurWithVectors(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Mat a = RandomMatrix(n, 3);
  Mat t, q;
  for (auto _ : state) {
    MCopy(a, t);
    Schur(t, &q);
    benchmark::DoNotOptimize(q.Data());
  }
}
BENCHMARK(SchurWithVectors)->Arg(kSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
