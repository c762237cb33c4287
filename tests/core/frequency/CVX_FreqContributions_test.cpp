// SPDX-License-Identifier: GPL-3.0-or-later
// The contributions to the frequency model: every form of rational realisation against its
// transfer function evaluated directly from the polynomials, the declared variables against
// the counts the net numbering uses, equal delays that add up on one element, open reset and
// hold ports, receivers, the summing element, and argument checks.
#include "frequency/CVX_FreqContributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "CVX_FreqDiagram.h"
#include "engine/CVX_ErrorLog.h"

namespace cvx {
namespace {

using test::Record;
using test::TFreqDiagram;
using TZ = std::complex<long double>;

using test::kContinuous;
using test::kDiscrete;
using test::kFilter;

// Σ c[i]·x^i over i = 0 … degree.
TZ Poly(const std::array<Extended, kMaxRationalDegree + 1>& c, int degree, TZ x) {
  TZ sum = 0;
  for (int i = degree; i >= 0; --i) sum = sum * x + c[std::size_t(i)];
  return sum;
}

// The transfer function a record stands for, straight from its polynomials: K·b(s)/a(s);
// K·b(z)/a(z) at z = e^(jωTs); K·B(z^-1)/A(z^-1); a static part (n = 0 in time-discrete forms)
// behind the hold (1 − e^(−jωTs))/(jωTs); plus the parallel gain behind the same hold.
TZ Expected(const TTransferRecord& r, TRationalForm form, Extended ts, Extended omega) {
  int m = r.M, n = r.N;
  while (n > 0 && r.A[std::size_t(n)] == 0) --n;
  while (m > 0 && r.B[std::size_t(m)] == 0) --m;
  const TZ s(0, omega);
  if (form == kContinuous) return r.K * Poly(r.B, m, s) / Poly(r.A, n, s);
  const TZ zInv = std::exp(-s * ts);
  const TZ hold = (TZ(1) - zInv) / (s * ts);
  TZ g;
  if (n == 0) {
    g = r.K * Poly(r.B, m, zInv) / r.A[0] * hold;
  } else if (form == kDiscrete) {
    g = r.K * Poly(r.B, m, TZ(1) / zInv) / Poly(r.A, n, TZ(1) / zInv);
  } else {
    g = r.K * Poly(r.B, m, zInv) / Poly(r.A, n, zInv);
  }
  return g + r.ParallelGain * hold;
}

struct TRationalCase {
  const char* Name;
  TTransferRecord Record;
  TRationalForm Form;
  Extended Ts;
};

// (1 + 0.3 s)^6
TTransferRecord Pt6() { return Record({1}, {1, 1.8L, 1.35L, 0.54L, 0.1215L, 0.01458L, 0.000729L}); }

TEST(FillRational, RealisesTheTransferFunctionOfItsRecord) {
  const std::vector<TRationalCase> cases = {
      {"PT1", Record({1}, {1, 0.5L}, 2), kContinuous, 0},
      {"lead-lag (feedthrough)", Record({1, 2}, {1, 0.25L}, 3), kContinuous, 0},
      {"zero inner denominator coefficients", Record({1}, {2, 0, 1, 0.5L}), kContinuous, 0},
      {"m = n = 3", Record({0.5L, -1, 2, 0.3L}, {1, 2, 1.5L, 0.2L}), kContinuous, 0},
      {"PT6", Pt6(), kContinuous, 0},
      {"zero leading coefficients trimmed", Record({1, 0.7L, 0}, {2, 1, 0, 0}), kContinuous, 0},
      {"D element with TD = 0", Record({0, 0}, {1, 0}), kContinuous, 0},
      {"backward PT1 in z", Record({0, 1}, {-2, 3}, 1.5L), kDiscrete, 0.1L},
      {"m = n = 2 in z", Record({0.1L, 0.2L, 0.1L}, {0.5L, -1.2L, 1}), kDiscrete, 0.05L},
      {"m < n in z, zero a1", Record({0.3L}, {0.2L, 0, 1}), kDiscrete, 0.2L},
      {"sample-and-hold", Record({1}, {1}), kDiscrete, 0.5L},
      {"zero-order hold, K = Ts", Record({1}, {1}, 0.5L), kDiscrete, 0.5L},
      {"PI in z with parallel gain", Record({1, 1}, {-10, 10}, 0.8L, 0.8L), kDiscrete, 0.1L},
      {"static gain with parallel gain", Record({2}, {1}, 1, 0.5L), kDiscrete, 0.2L},
      {"filter m < n", Record({0.4L}, {1, -0.3L, 0.02L}), kFilter, 0.1L},
      {"filter m > n", Record({0.1L, 0.2L, 0.3L, 0.4L}, {2, 0.5L}, 0.7L), kFilter, 0.1L},
      {"filter without recursive part", Record({1, -1}, {4}), kFilter, 0.1L},
      {"filter with parallel gain", Record({0.5L}, {1, -0.5L}, 1, 0.3L), kFilter, 0.1L},
  };
  for (const TRationalCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TErrorLog log;
    TFreqDiagram d;
    const int u = d.Net();
    d.Open(u);
    const int y = d.Then(u, c.Record, c.Form, c.Ts);
    d.Open(y);
    auto data = d.Build(log);
    ASSERT_EQ(log.Count(), 0);
    // The count the net numbering adds is exactly what the realisation declares.
    EXPECT_EQ(data->InternalCounter(), RationalInternalCount(c.Record, c.Form));
    bool first = true;
    for (Extended omega : {0.07L, 0.9L, 3.3L, 17.0L}) {
      data->SetOmega(omega);
      data->PrepareFrequency(first);
      first = false;
      const TZ expected = Expected(c.Record, c.Form, c.Ts, omega);
      const TZ actual = data->Evaluate()[0][0];
      EXPECT_LE(std::abs(actual - expected), 1e-12L * std::max<Extended>(std::abs(expected), 1e-6L))
          << "w = " << static_cast<double>(omega) << ": got " << static_cast<double>(actual.real())
          << " " << static_cast<double>(actual.imag()) << ", expected "
          << static_cast<double>(expected.real()) << " " << static_cast<double>(expected.imag());
    }
  }
}

TEST(FillRational, RefusesSamplingPeriodsThatAreNotPositive) {
  TErrorLog log;
  for (Extended ts : {Extended(0), Extended(-0.1L), std::numeric_limits<Extended>::quiet_NaN()}) {
    TFreqDiagram d;
    const int u = d.Net();
    d.Open(u);
    d.Open(d.Then(u, Record({1}, {-0.5L, 1}), kDiscrete, ts));
    EXPECT_THROW(d.Build(log), std::invalid_argument);
  }
}

// Two inputs of a difference equation system on one net land on one element of the delay
// matrix with the same delay: they add up, as one input with the summed column would.
TEST(FillStateSpace, EqualDelaysOnOneElementAddUp) {
  auto response = [](bool split, Extended omega) {
    TErrorLog log;
    TFreqDiagram d;
    const int u = d.Net(), y = d.Net();
    d.Open(u);
    d.Open(y);
    const Mat A{{0.5L, 0.2L}, {-0.3L, 0.1L}}, C{{1, 2}};
    if (split) {
      d.StateSpace(A, Mat{{1, 0.5L}, {-2, 1}}, C, Mat{{0.1L, 0.2L}}, {u, u}, {y}, true, 0.1L);
    } else {
      d.StateSpace(A, Mat{{1.5L}, {-1}}, C, Mat{{0.3L}}, {u}, {y}, true, 0.1L);
    }
    auto data = d.Build(log);
    data->SetOmega(omega);
    data->PrepareFrequency(true);
    return TZ(data->Evaluate()[0][0]);
  };
  for (Extended omega : {0.2L, 4.0L}) {
    const TZ merged = response(false, omega);
    EXPECT_LE(std::abs(response(true, omega) - merged), 1e-15L * std::abs(merged));
    // x(k+1) = A x + B u: G = C (zI − A)^-1 B + D, checked for the merged system by hand.
    const TZ z = std::exp(TZ(0, omega * 0.1L));
    const TZ det = (z - 0.5L) * (z - 0.1L) + 0.2L * 0.3L;
    const TZ x0 = ((z - 0.1L) * 1.5L - 0.2L) / det;
    const TZ x1 = (-0.3L * 1.5L - (z - 0.5L)) / det;
    const TZ expected = x0 + 2.0L * x1 + 0.3L;
    EXPECT_LE(std::abs(merged - expected), 1e-15L * std::abs(expected));
  }
}

TEST(FillStateSpace, RefusesMismatchedShapes) {
  TErrorLog log;
  TSystemData data(0, log, 2, 2);
  data.BeginPass(1);
  const int nets[] = {1, 2};
  EXPECT_THROW(
      FillStateSpace(data, Mat{{0, 1}, {-1, -1}}, Mat{{0}, {1}}, Mat{{1, 0}}, Mat{{0}},
                     std::span<const int>(nets, 2), std::span<const int>(nets, 1), false, 0),
      ELinMathError);
  EXPECT_THROW(
      FillStateSpace(data, Mat{{0, 1}}, Mat{{0}}, Mat{{1, 0}}, Mat{{0}},
                     std::span<const int>(nets, 1), std::span<const int>(nets, 1), false, 0),
      ELinMathError);
  EXPECT_EQ(data.InternalCounter(), 0);
}

// An I block whose reset and hold ports are unconnected: without taking them off the
// candidates there would be three open inputs.
TEST(FillRationalWithResetHold, OpenResetAndHoldNeverBecomeTheInput) {
  TErrorLog log;
  TFreqDiagram d;
  const int u = d.Net(), y = d.Net(), reset = d.Net(), hold = d.Net();
  for (int net : {u, y, reset, hold}) d.Open(net);
  const TTransferRecord integrator = Record({1}, {0, 1}, 0.5L);
  d.Add(RationalInternalCount(integrator, kContinuous), [=](TSystemData& s) {
    FillRationalWithResetHold(s, integrator, kContinuous, 0, u, y, reset, hold, nullptr);
  });
  auto data = d.Build(log);
  EXPECT_EQ(d.Chosen, u);
  EXPECT_FALSE(data->IsCandidate(reset));
  EXPECT_FALSE(data->IsCandidate(hold));
  data->SetOmega(4);
  data->PrepareFrequency(true);
  EXPECT_LE(std::abs(TZ(data->Evaluate()[0][0]) - TZ(0, -0.125L)), 1e-18L);
}

// A receiver reads the net that feeds its transmitter; a summing element adds connections from
// one net with their signs.
TEST(FillReceiverAndSum, CarryTheSignalWithTheirGains) {
  TErrorLog log;
  TFreqDiagram d;
  const int u = d.Net();
  d.Open(u);
  const int transmitted = d.Gain(u, 2);
  const int received = d.Net();
  d.Add(0, [=](TSystemData& s) { FillReceiver(s, transmitted, received, nullptr); });
  const int summed = d.Net();
  d.Sum({{received, false}, {received, false}, {u, true}, {received, true}}, {summed});
  d.Open(d.Then(summed, Record({1}, {1, 0.5L})));
  auto data = d.Build(log);
  ASSERT_EQ(log.Count(), 0);
  data->SetOmega(2);
  data->PrepareFrequency(true);
  // (2·1 − 1)·u through the lag: (2 − 1)/(1 + j)
  EXPECT_LE(std::abs(TZ(data->Evaluate()[0][0]) - TZ(1) / TZ(1, 1)), 1e-18L);
}

}  // namespace
}  // namespace cvx
