// SPDX-License-Identifier: GPL-3.0-or-later
// Rational realisations in real runs: step responses against closed forms, the one-step values
// of the five integration methods, initial outputs and slopes, improper records, limits and
// anti-windup, and the time-discrete update.
#include "functions/CVX_Rational.h"

#include <gtest/gtest.h>

#include <cmath>

#include "functions/CVX_BlocksLinear.h"
#include "core/functions/CVX_LinearFixtures.h"

namespace cvx::test {
namespace {

// A constant u on node 1.
void ConstInput(TTimeSystem& s, Extended u) {
  auto* c = new TConstFunction(&s, u);
  c->SetPortRef(1, 1);
}

TRationalFunction* Rational(TTimeSystem& s, int in, int out, const TTransferRecord& r) {
  auto* f = new TRationalFunction(&s);
  f->SetPortRef(1, -in);
  f->SetPortRef(2, out);
  f->SetTransferRecord(r);
  return f;
}

struct TStepCase {
  const char* Name;
  std::function<void(TTimeSystem&)> Build;  // unit step on node 1, result on node 2
  std::vector<Extended> B, A;               // the closed form k·b(s)/a(s)
  std::vector<CExt> Poles;
  Extended K;
};

TEST(RationalFunction, StepResponsesMatchClosedFormsWithRK4) {
  const Extended r3 = std::sqrt(3.0L) / 2;
  // (1 + s)(1 + s/2)(1 + s/4) in ascending powers.
  const std::vector<Extended> a3 = {1, 1.75L, 0.875L, 0.125L};
  const std::vector<TStepCase> cases = {
      {"PT1 K=2 T=0.5",
       [](TTimeSystem& s) {
         Rational(s, 1, 2, Record({1}, {1, 0.5L}, 2));
       },
       {1},
       {1, 0.5L},
       {CExt(-2, 0)},
       2},
      {"PT2 T=1 d=0.5",
       [](TTimeSystem& s) {
         Rational(s, 1, 2, Record({1}, {1, 1, 1}));
       },
       {1},
       {1, 1, 1},
       {CExt(-0.5L, r3), CExt(-0.5L, -r3)},
       1},
      {"lead-lag T1=0.5 T2=1",
       [](TTimeSystem& s) {
         Rational(s, 1, 2, Record({1, 0.5L}, {1, 1}, 3));
       },
       {1, 0.5L},
       {1, 1},
       {CExt(-1, 0)},
       3},
      {"G(s) (1+2s)/third order",
       [a3](TTimeSystem& s) {
         Rational(s, 1, 2, Record({1, 2}, a3));
       },
       {1, 2},
       a3,
       {CExt(-1, 0), CExt(-2, 0), CExt(-4, 0)},
       1},
      {"G(s) with zero leading numerator coefficients trimmed",
       [](TTimeSystem& s) {
         Rational(s, 1, 2, Record({1, 0, 0}, {1, 1}));
       },
       {1},
       {1, 1},
       {CExt(-1, 0)},
       1},
      {"LDES of 1/(s^2+s+1)",
       [](TTimeSystem& s) {
         auto* f = new TDglLin_Function(&s);
         f->SetPortRef(1, -1);
         f->SetPortRef(2, 2);
         f->Setup(Mat{{0, 1, 0}, {-1, -1, 1}, {1, 0, 0}}, Vec(2), 1, 1);
       },
       {1},
       {1, 1, 1},
       {CExt(-0.5L, r3), CExt(-0.5L, -r3)},
       1},
      {"loop: P=1 and PT1 T=1 under unit feedback",
       [](TTimeSystem& s) {
         s.SetNodeCount(4);
         auto* sum = new TSumFunction(&s);
         sum->SetPortRef(1, -1);
         sum->SetPortRef(2, -2);
         sum->SetPortWeight(2, -1);
         sum->SetPortRef(3, 3);
         auto* p = new TPFunction(&s, 1);
         p->SetPortRef(1, -3);
         p->SetPortRef(2, 4);
         Rational(s, 4, 2, Record({1}, {1, 1}));
       },
       {1},
       {2, 1},
       {CExt(-2, 0)},
       1},
  };
  const Extended h = 1e-3L;
  for (const TStepCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          ConstInput(s, 1);
          c.Build(s);
        },
        2, 2, h, 3, 4);
    ASSERT_FALSE(run.Aborted) << (run.LogLines.empty() ? "" : run.LogLines[0]);
    ASSERT_EQ(run.Values.size(), 3002u);
    Extended worst = 0;
    for (std::int64_t i = 1; i <= 3000; ++i) {
      const Extended t = static_cast<Extended>(i) * h;
      worst = std::max(worst, std::fabs(run.AtStep(i) - StepResponse(c.B, c.A, c.Poles, c.K, t)));
    }
    EXPECT_LT(worst, 1e-9L);
  }
}

TEST(RationalFunction, OneStepValueOfEachMethodIsItsTaylorPolynomial) {
  // y' = (1 - y)/T from rest: a method of order p gives y(h) = 1 - Σ_{k<=p} (-z)^k/k!, z = h/T.
  const int orders[5] = {1, 2, 2, 3, 4};
  const Extended h = 0.1L, T = 0.5L, z = h / T;
  for (std::uint8_t method = 0; method < 5; ++method) {
    SCOPED_TRACE(static_cast<int>(method));
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          ConstInput(s, 1);
          Rational(s, 1, 2, Record({1}, {1, T}));
        },
        2, 2, h, h, method);
    ASSERT_EQ(run.Values.size(), 3u);
    Extended taylor = 0, term = 1;
    for (int k = 0; k <= orders[method]; ++k) {
      taylor += term;
      term *= -z / (k + 1);
    }
    EXPECT_NEAR(static_cast<double>(run.AtStep(1)), static_cast<double>(1 - taylor), 1e-17);
  }
}

TEST(RationalFunction, InitialOutputAndSlopeAreMetExactly) {
  struct TCase {
    const char* Name;
    TTransferRecord R;
    Extended Y0, Slope;
    bool Warn;
  };
  const std::vector<TCase> cases = {
      // m = 1 < n = 2 with a non-zero second state: the first output must still be Y0.
      {"0<m<n", Record({1, 2}, {2, 3, 1}, 1, {1, 3}, 2), 1, 3, false},
      {"0<m<n, gain 2", Record({1, 2}, {2, 3, 1}, 2, {-4, 0.5L}, 2), -4, 0.5L, false},
      {"m = 0", Record({1}, {1, 1, 1}, 2, {1.5L, -1}, 2), 1.5L, -1, false},
      // b0 = 0 leaves C0 = 0: the first output must still reach Y0 through the other state.
      {"C0 = 0", Record({0, 1}, {1, 3, 2}, 1, {2, 1}, 2), 2, 1, false},
      {"C0 = 0, Y0 = 0", Record({0, 1}, {1, 3, 2}, 1, {0, -2}, 2), 0, -2, false},
      // (1 + s)/(1 + s)^2 cannot carry a slope of its own: warned, the output still starts at Y0.
      {"pole-zero cancellation", Record({1, 1}, {1, 2, 1}, 1, {2, 5}, 2), 2, NAN, true},
      {"m = 1 < n = 3", Record({2, 1}, {1, 3, 3, 1}, 1, {1, -1, 0.5L}, 2), 1, -1, false},
      {"m = n = 1 with feed-through", Record({1, 4}, {1, 1}, 1, {0.25L}, 2), 0.25L, NAN, false},
  };
  const Extended h = 1e-4L;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          ConstInput(s, 0);
          Rational(s, 1, 2, c.R);
        },
        2, 2, h, 10 * h, 4);
    ASSERT_FALSE(run.Aborted) << (run.LogLines.empty() ? "" : run.LogLines[0]);
    EXPECT_EQ(run.AtStep(-1), c.Y0);
    EXPECT_EQ(run.AtStep(0), c.Y0);
    if (!std::isnan(c.Slope)) {
      EXPECT_NEAR(static_cast<double>((run.AtStep(1) - run.AtStep(0)) / h),
                  static_cast<double>(c.Slope), 1e-3);
    }
    EXPECT_EQ(run.HasCode(100), c.Warn);
  }
}

TEST(RationalFunction, InitialValuesThatCannotApplyWarn) {
  // m = n = 2 drops its initial values; a zero numerator cannot carry any.
  for (const TTransferRecord& r :
       {Record({1, 1, 1}, {1, 2, 1}, 1, {1, 0}, 2), Record({0}, {1, 1}, 1, {1}, 2)}) {
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          ConstInput(s, 0);
          Rational(s, 1, 2, r);
        },
        2, 2, 1e-3L, 1e-2L, 4);
    EXPECT_FALSE(run.Aborted);
    EXPECT_TRUE(run.HasCode(100));
    EXPECT_EQ(run.AtStep(0), 0);
  }
}

TEST(RationalFunction, ImproperRecordIsRefusedWithCode40) {
  for (const TTransferRecord& r :
       {Record({1, 1, 1}, {1, 1}), Record({1}, {0}), Record({1, 1}, {1, 0, 0})}) {
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          ConstInput(s, 1);
          Rational(s, 1, 2, r);
        },
        2, 2, 1e-3L, 1e-2L, 4);
    EXPECT_TRUE(run.Aborted);
    EXPECT_TRUE(run.HasCode(40));
  }
}

TEST(RationalFunction, LimitModesOfAnIntegrator) {
  // I with Ti = 1 between -1 and 1; the input is +1 until 2.0005 s, then -1.  Euler makes the
  // ramps exact: with the state on the limit, the output leaves it at once (mode 2) or within
  // a step (mode 1); with mode 0 the state winds up to 2.001 and needs a second to come back.
  struct TCase {
    int Mode;
    Extended At2_5, Tol;
  };
  const Extended h = 1e-3L;
  for (const TCase& c : {TCase{0, 1, 0}, TCase{1, 0.501L, 2.5e-3L}, TCase{2, 0.501L, 1e-12L}}) {
    SCOPED_TRACE(c.Mode);
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          auto* u = new TStepFunction(&s);
          u->InitialValue = 1;
          u->StartDelay = 2.0005L;
          u->Height = -1;
          u->SetPortRef(1, 1);
          TRationalFunction* f = Rational(s, 1, 2, Record({1}, {0, 1}));
          f->UpperLimit = 1;
          f->LowerLimit = -1;
          f->LimitMode = c.Mode;
        },
        2, 2, h, 5, 0);
    ASSERT_FALSE(run.Aborted);
    EXPECT_NEAR(static_cast<double>(run.AtStep(500)), 0.5, 1e-12);
    for (std::int64_t i = 1000; i <= 2001; ++i) ASSERT_EQ(run.AtStep(i), 1) << i;
    EXPECT_NEAR(static_cast<double>(run.AtStep(2500)), static_cast<double>(c.At2_5),
                static_cast<double>(c.Tol));
    for (std::int64_t i = 0; i <= 5000; ++i) {
      ASSERT_LE(run.AtStep(i), 1) << i;
      ASSERT_GE(run.AtStep(i), -1) << i;
    }
    EXPECT_NEAR(static_cast<double>(run.AtStep(5000)), c.Mode == 0 ? -0.998 : -1.0, 1e-12);
  }
}

TEST(RationalFunction, TimeDiscreteUpdateAtTheSamplingPeriod) {
  // Forward-rule PT1: q·y(k+1) + (1 - q)·y(k) = K·u(k), so y(k) = K·(1 - (1 - 1/q)^k).
  const Extended h = 0.01L, ts = 0.1L, T = 0.4L, q = T / ts, K = 2;
  const TLinTimeline run = RunNetwork(
      [&](TTimeSystem& s) {
        ConstInput(s, 1);
        auto* f = new TRationalFunction(&s);
        f->SetPortRef(1, -1);
        f->SetPortRef(2, 2);
        f->SetStepSize(h);
        f->SetDiscrete(true);
        f->SetSamplePeriod(ts);
        f->SetTransferRecord(Record({1}, {1 - q, q}, K));
      },
      2, 2, h, 2, 4);
  ASSERT_FALSE(run.Aborted);
  for (int k = 0; k <= 20; ++k) {
    const Extended expected = K * (1 - std::pow(1 - 1 / q, static_cast<Extended>(k)));
    for (int j = 0; j < 10 && 10 * k + j <= 200; ++j)
      ASSERT_NEAR(static_cast<double>(run.AtStep(10 * k + j)), static_cast<double>(expected), 1e-15)
          << k << " " << j;
  }
}

TEST(RationalFunction, TimeDiscreteInitialValuesAreOutputAndForwardDifference) {
  // (z + 0.5)/(z^2 - 0.5z + 0.06) at rest input: y(0) = 2 and (y(1) - y(0))/Ts = 3.
  const Extended h = 0.05L, ts = 0.1L;
  const TLinTimeline run = RunNetwork(
      [&](TTimeSystem& s) {
        (new TConstFunction(&s, 0))->SetPortRef(1, 1);
        auto* f = new TRationalFunction(&s);
        f->SetPortRef(1, -1);
        f->SetPortRef(2, 2);
        f->SetStepSize(h);
        f->SetDiscrete(true);
        f->SetSamplePeriod(ts);
        f->SetTransferRecord(Record({0.5L, 1}, {0.06L, -0.5L, 1}, 1, {2, 3}, 2));
      },
      2, 2, h, 0.2L, 0);
  ASSERT_FALSE(run.Aborted);
  EXPECT_FALSE(run.HasCode(100));
  EXPECT_NEAR(static_cast<double>(run.AtStep(0)), 2, 1e-18);
  EXPECT_NEAR(static_cast<double>(run.AtStep(2)), 2.3, 1e-15);
}

}  // namespace
}  // namespace cvx::test
