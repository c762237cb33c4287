// SPDX-License-Identifier: GPL-3.0-or-later
// The controller items driven by a minimal owner function in real runs: the scalar integrator
// with its limits (continuous and time-discrete) and the derivative lag, whose first output
// is 0 whatever the input.
#include "functions/CVX_BlocksController.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/functions/CVX_LinearFixtures.h"

namespace cvx::test {
namespace {

// Reads node 1, writes node 2 through one TIItem.
class TIOwner : public TSISOFunction {
 public:
  explicit TIOwner(TMultiFunction* owner) : TSISOFunction(owner), Item(NewItem<TIItem>()) {}
  void Initialize() override { Item->Reset(); }
  void Calculate(const TSimStep& step) override {
    Item->Calculate(step, NodeValue(InNode));
    Output = Item->LimitedOutput;
  }
  void Integrate(const TSimStep& step) override { Item->Integrate(step, NodeValue(InNode)); }
  bool DependsDirectly(int, int) const override { return false; }
  TIItem* Item;
};

// Reads node 1, writes node 2 through one TDT1Item.
class TDT1Owner : public TSISOFunction {
 public:
  explicit TDT1Owner(TMultiFunction* owner) : TSISOFunction(owner), Item(NewItem<TDT1Item>()) {}
  void Initialize() override {
    Item->Reset();
    Item->InitMode = 2;
  }
  void Calculate(const TSimStep&) override {
    const Extended u = NodeValue(InNode);
    if (Item->InitMode == 2) {
      Item->SetOutput(0, u);
      Item->InitMode = 0;
    }
    Output = Item->Output(u);
  }
  void Integrate(const TSimStep& step) override {
    if (step.StepIndex >= 1) Item->Integrate(step, NodeValue(InNode));
  }
  TDT1Item* Item;
};

TEST(IItem, IntegratesWithGainAndClampsAtItsLimit) {
  // x = 1, gain 2, y(0) = 1, Ymax = 2: y = 1 + 2t up to t = 0.5, then 2.
  const Extended h = 1e-3L;
  const TLinTimeline run = RunNetwork(
      [&](TTimeSystem& s) {
        (new TConstFunction(&s, 1))->SetPortRef(1, 1);
        auto* f = new TIOwner(&s);
        f->SetPortRef(1, -1);
        f->SetPortRef(2, 2);
        f->SetIntegrationMethod(4);
        f->Item->Setup(2, -2, 1, 2);
      },
      2, 2, h, 1, 4);
  ASSERT_FALSE(run.Aborted);
  EXPECT_EQ(run.AtStep(-1), 1);
  for (std::int64_t i = 0; i <= 1000; ++i) {
    const Extended expected = std::min<Extended>(2, 1 + 2 * static_cast<Extended>(i) * h);
    ASSERT_NEAR(static_cast<double>(run.AtStep(i)), static_cast<double>(expected), 1e-12) << i;
  }
}

TEST(IItem, TimeDiscreteGainIsScaledByTheSamplingPeriod) {
  TIItem item(nullptr);
  item.Discrete = true;
  item.SamplePeriod = 0.5L;
  item.Setup(0, 0, 3, 4);  // g = 2, unlimited
  item.Reset();
  EXPECT_EQ(item.Integral, 1.5L);
  TSimStep step;
  for (int k = 1; k <= 3; ++k) item.Integrate(step, 1);
  item.Calculate(step, 0);
  EXPECT_EQ(item.LimitedOutput, 9);
}

TEST(DT1Item, StartsAtZeroAndFollowsTheRampResponse) {
  // K·TV·s/(1 + TD·s) with TD = 0.2, TV = 0.5, K = 3.  A constant input 5 from the start gives
  // 0 throughout; a unit ramp gives K·TV·(1 - e^(-t/TD)).
  const Extended h = 1e-3L, TD = 0.2L, TV = 0.5L, K = 3;
  for (bool ramp : {false, true}) {
    SCOPED_TRACE(ramp);
    const TLinTimeline run = RunNetwork(
        [&](TTimeSystem& s) {
          if (ramp) {
            auto* r = new TRampFunction(&s);
            r->SetPortRef(1, 1);
          } else {
            (new TConstFunction(&s, 5))->SetPortRef(1, 1);
          }
          auto* f = new TDT1Owner(&s);
          f->SetPortRef(1, -1);
          f->SetPortRef(2, 2);
          f->SetStepSize(h);
          f->SetIntegrationMethod(4);
          f->Item->Setup(TD, TV, K);
        },
        2, 2, h, 1, 4);
    ASSERT_FALSE(run.Aborted);
    EXPECT_EQ(run.AtStep(-1), 0);
    for (std::int64_t i = 0; i <= 1000; ++i) {
      const Extended t = static_cast<Extended>(i) * h;
      const Extended expected = ramp ? K * TV * (1 - std::exp(-t / TD)) : 0;
      ASSERT_NEAR(static_cast<double>(run.AtStep(i)), static_cast<double>(expected), 1e-9) << i;
    }
  }
}

}  // namespace
}  // namespace cvx::test
