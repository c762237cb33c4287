// SPDX-License-Identifier: GPL-3.0-or-later
// The exact dead time (delay, omitted delay, the bounded delay line, the step hint), the
// integrator's reset and hold inputs, and the feed-through of the linear equation system.
#include "functions/CVX_BlocksLinear.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/functions/CVX_LinearFixtures.h"

namespace cvx::test {
namespace {

TTt_Function* DeadTime(TTimeSystem& s, int in, int out, Extended tt, Extended k, Extended y0) {
  auto* f = new TTt_Function(&s);
  f->SetStepSize(s.StepSize);
  f->SetPortRef(1, -in);
  f->SetPortRef(2, out);
  f->Setup(tt, k, y0);
  return f;
}

TEST(DeadTime, DelaysALagExactlyWithEveryMethod) {
  // 1 -> PT1 (T = 0.5) -> PTt (Tt = 0.25, K = 2, Y0 = -1): y(t) = 2·(1 - e^(-2(t - Tt))).
  const Extended h = 1e-3L, tt = 0.25L;
  for (std::uint8_t method : {0, 2, 4}) {
    SCOPED_TRACE(static_cast<int>(method));
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          (new TConstFunction(&s, 1))->SetPortRef(1, 1);
          DeadTime(s, 3, 2, tt, 2, -1);
          auto* lag = new TRationalFunction(&s);
          lag->SetPortRef(1, -1);
          lag->SetPortRef(2, 3);
          lag->SetTransferRecord(Record({1}, {1, 0.5L}));
        },
        3, 2, h, 1, method);
    ASSERT_FALSE(run.Aborted);
    for (std::int64_t i = -1; i < 250; ++i) ASSERT_EQ(run.AtStep(i), -1) << i;
    const Extended tol = method == 4 ? 1e-9L : (method == 2 ? 1e-5L : 2e-3L);
    for (std::int64_t i = 250; i <= 1000; ++i) {
      const Extended t = static_cast<Extended>(i) * h - tt;
      ASSERT_NEAR(static_cast<double>(run.AtStep(i)),
                  static_cast<double>(2 * (1 - std::exp(-2 * t))), static_cast<double>(tol))
          << i;
    }
  }
}

TEST(DeadTime, EulerHoldsY0ForTheDelayAndShortDelaysPassTheInput) {
  const TLinTimeline held = RunNetwork(
      [](TTimeSystem& s) {
        (new TConstFunction(&s, 3))->SetPortRef(1, 1);
        DeadTime(s, 1, 2, 1, 2, 0.5L);
      },
      2, 2, 0.01L, 2, 0);
  ASSERT_FALSE(held.Aborted);
  for (std::int64_t i = 0; i < 100; ++i) ASSERT_EQ(held.AtStep(i), 0.5L) << i;
  EXPECT_EQ(held.AtStep(100), 6);

  // Below half a step the delay is omitted whatever the method's stages: y = K·u at once.
  for (std::uint8_t method : {0, 4}) {
    const TLinTimeline direct = RunNetwork(
        [](TTimeSystem& s) {
          (new TConstFunction(&s, 3))->SetPortRef(1, 1);
          DeadTime(s, 1, 2, 0.0004L, 2, 0.5L);
        },
        2, 2, 0.001L, 0.01L, method);
    EXPECT_FALSE(direct.Aborted);
    EXPECT_TRUE(direct.HasCode(107));
    EXPECT_EQ(direct.AtStep(-1), 6);
    EXPECT_EQ(direct.AtStep(10), 6);
  }
}

TEST(DeadTime, DelayLineIsBoundedByTheStagesOfTheRun) {
  TTt_Function* fn = nullptr;
  const TLinTimeline run = RunNetwork(
      [&](TTimeSystem& s) {
        (new TConstFunction(&s, 3))->SetPortRef(1, 1);
        fn = DeadTime(s, 1, 2, 1e100L, 1, 0.5L);
        auto* probe = new TProbeFunction(&s);  // keeps fn's length observable after the run
        probe->SetPortRef(1, -2);
        probe->OnSample = [&, fn](Extended) { EXPECT_LE(fn->BufferLength, 4 * 101 + 1); };
        probe->OnSampleRatio = 1;
      },
      2, 2, 0.01L, 1, 4);
  ASSERT_FALSE(run.Aborted);
  for (Extended v : run.Values) ASSERT_EQ(v, 0.5L);
}

TEST(DeadTime, StepHintIsTheLastSignificantDigit) {
  struct TCase {
    Extended Tt, Hint;
  };
  for (const TCase& c : {TCase{1.25L, 0.05L}, TCase{3, 3}, TCase{0, 0}, TCase{0.1L, 0.1L},
                         TCase{20.5L, 0.5L}, TCase{0.003L, 0.003L}}) {
    TTt_Function f(nullptr);
    f.Setup(c.Tt, 1, 0);
    EXPECT_EQ(f.GetStepHint(), c.Hint) << static_cast<double>(c.Tt);
  }
}

TEST(Integrator, ResetAndHoldInputs) {
  // I with Ti = 1, Y0 = 3 and u = 1 (Euler: the ramp is exact).  The reset input rises at
  // 1.0005 s: from the next evaluation on the output is Y0 and stays there.  A hold input that
  // is active from the start keeps Y0; one marked open is ignored.
  enum class TLogic { ResetAt1, HoldFromStart, HoldOpen };
  const Extended h = 1e-3L;
  for (TLogic logic : {TLogic::ResetAt1, TLogic::HoldFromStart, TLogic::HoldOpen}) {
    SCOPED_TRACE(static_cast<int>(logic));
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          (new TConstFunction(&s, 1))->SetPortRef(1, 1);
          auto* step = new TStepFunction(&s);
          step->StartDelay = logic == TLogic::ResetAt1 ? 1.0005L : -1;
          step->InitialValue = logic == TLogic::ResetAt1 ? 0 : 1;
          step->Height = 1;
          step->SetPortRef(1, 3);
          auto* f = new TI_Function(&s);
          f->SetPortRef(1, -1);
          f->SetPortRef(2, 2);
          f->SetPortRef(3, logic == TLogic::ResetAt1 ? -3 : 0);
          f->SetPortRef(4, logic == TLogic::ResetAt1 ? 0 : -3);
          if (logic == TLogic::HoldOpen) f->SetPortOpen(4, true);
          f->SetTransferRecord(Record({1}, {0, 1}, 1, {3}, 2));
        },
        3, 2, h, 2, 0);
    ASSERT_FALSE(run.Aborted);
    EXPECT_EQ(run.AtStep(-1), 3);
    for (std::int64_t i = 0; i <= 2000; ++i) {
      Extended expected = 3 + static_cast<Extended>(i) * h;
      if (logic == TLogic::HoldFromStart || (logic == TLogic::ResetAt1 && i > 1000)) expected = 3;
      ASSERT_NEAR(static_cast<double>(run.AtStep(i)), static_cast<double>(expected), 1e-12) << i;
    }
  }
}

TEST(LinearSystem, FeedThroughFollowsTheNonZeroEntriesOfD) {
  // Two inputs, two outputs, one state; D = [[0, 2], [0, 0]].
  TMultiFunction net;
  net.SetNodeCount(4);
  auto* f = new TDglLin_Function(&net);
  for (int port = 1; port <= 4; ++port) f->SetPortRef(port, port <= 2 ? -port : port);
  f->Setup(Mat{{-1, 1, 0}, {1, 0, 2}, {1, 0, 0}}, Vec{0.5L}, 2, 2);
  EXPECT_FALSE(f->DependsDirectly(1, 3));
  EXPECT_TRUE(f->DependsDirectly(2, 3));
  EXPECT_FALSE(f->DependsDirectly(2, 4));
  f->Setup(Mat{{-1, 1, 0}, {1, 0, 0}, {1, 0, 0}}, Vec{0.5L}, 2, 2);
  EXPECT_FALSE(f->DependsDirectly(2, 3));
  EXPECT_THROW(f->Setup(Mat{{-1, 1}, {1, 0}}, Vec{0.5L}, 1, 2), std::invalid_argument);
}

}  // namespace
}  // namespace cvx::test
