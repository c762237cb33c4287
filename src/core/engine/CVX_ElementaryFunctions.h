// SPDX-License-Identifier: GPL-3.0-or-later
// Elementary functions for networks assembled in code (demonstrations, benchmarks, tests of the
// kernel): a gain, an integrator and a first-order lag, all built on TStateItem, the reference
// state item that applies the stage table of each integration method.
#pragma once

#include "engine/CVX_FuncBase.h"

namespace cvx {

// A scalar state s with the estimate Estimate (ŝ) that is valid at the next Calculate.
// Integrate receives the derivative computed from the node values of the previous evaluation
// and applies one stage of the run's method (the stage number comes from the step record).
class TStateItem : public TSimItem {
 public:
  explicit TStateItem(TSimFunction* fn, Extended initialValue = 0)
      : TSimItem(fn), InitialValue(initialValue) {}
  void Reset() override { InitState(InitialValue); }
  void InitState(Extended value) override { State = Estimate = value; }
  void Integrate(const TSimStep& step, Extended x);

  Extended InitialValue;
  Extended State = 0;
  Extended Estimate = 0;
  Extended K1 = 0, K2 = 0, K3 = 0;
};

// y = K·u with direct feed-through.
class TGainFunction : public TSISOFunction {
 public:
  explicit TGainFunction(TMultiFunction* owner, Extended gain = 1) : TSISOFunction(owner), K(gain) {}
  const char* ClassName() const override { return "TGainFunction"; }
  void Calculate(const TSimStep&) override { Output = K * NodeValue(InNode); }
  Extended K;
};

// y' = K·u, y(0) = InitialValue.  The output is a state: no direct feed-through.
class TIntegratorFunction : public TSISOFunction {
 public:
  explicit TIntegratorFunction(TMultiFunction* owner, Extended gain = 1, Extended initial = 0);
  const char* ClassName() const override { return "TIntegratorFunction"; }
  void Initialize() override { Item->Reset(); }
  void Calculate(const TSimStep&) override { Output = Item->Estimate; }
  void Integrate(const TSimStep& step) override { Item->Integrate(step, K * NodeValue(InNode)); }
  bool DependsDirectly(int, int) const override { return false; }
  Extended K;
  TStateItem* Item;  // owned by Items
};

// T·y' + y = K·u, y(0) = InitialValue; T > 0 seconds.  No direct feed-through.
class TLagFunction : public TSISOFunction {
 public:
  TLagFunction(TMultiFunction* owner, Extended gain, Extended timeConstant, Extended initial = 0);
  const char* ClassName() const override { return "TLagFunction"; }
  void Initialize() override { Item->Reset(); }
  void Calculate(const TSimStep&) override { Output = Item->Estimate; }
  void Integrate(const TSimStep& step) override {
    Item->Integrate(step, (K * NodeValue(InNode) - Item->Estimate) / T);
  }
  bool DependsDirectly(int, int) const override { return false; }
  Extended K;
  Extended T;
  TStateItem* Item;  // owned by Items
};

inline void TStateItem::Integrate(const TSimStep& step, Extended x) {
  const Extended h = step.StepSize;
  Extended& s = State;
  switch (IntegrationMethod) {
    case 0:  // Euler
      s += h * x;
      Estimate = s;
      break;
    case 1:  // Euler-Cauchy
      if (step.Stage == 1) {
        Estimate = s + h * x / 2;
      } else {
        s += h * x;
        Estimate = s;
      }
      break;
    case 2:  // Heun
      if (step.Stage == 1) {
        K1 = x;
        Estimate = s + h * K1;
      } else {
        s += h * (K1 + x) / 2;
        Estimate = s;
      }
      break;
    case 3:  // Runge-Kutta order 3
      if (step.Stage == 1) {
        K1 = x;
        Estimate = s + h * K1 / 2;
      } else if (step.Stage == 2) {
        K2 = x;
        Estimate = s - h * K1 + 2 * h * K2;
      } else {
        s += h * (K1 + 4 * K2 + x) / 6;
        Estimate = s;
      }
      break;
    default:  // Runge-Kutta order 4
      if (step.Stage == 1) {
        K1 = x;
        Estimate = s + h * K1 / 2;
      } else if (step.Stage == 2) {
        K2 = x;
        Estimate = s + h * K2 / 2;
      } else if (step.Stage == 3) {
        K3 = x;
        Estimate = s + h * K3;
      } else {
        s += h * (K1 + 2 * K2 + 2 * K3 + x) / 6;
        Estimate = s;
      }
      break;
  }
}

}  // namespace cvx
