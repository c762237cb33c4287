// SPDX-License-Identifier: GPL-3.0-or-later
// The integration items of the controller functions: the scalar integrator with its own
// output limits (TIItem) and the derivative lag realised as a one-state rational item
// (TDT1Item).  The controller functions own them and step them from their own inputs.
#pragma once

#include "functions/CVX_Rational.h"

namespace cvx {

// y = g·v with v the integral of the input x.  Limits are active only while Upper > Lower.
// Owned by its function; stepped on the simulation thread only.
class TIItem : public TSimItem {
 public:
  explicit TIItem(TSimFunction* fn) : TSimItem(fn) {}

  // Stores the limits and the initial output, then SetGain(gain).  Discrete, SamplePeriod
  // must be set before.
  void Setup(Extended upper, Extended lower, Extended initialValue, Extended gain);
  // g := k·Ts when time-discrete, else k.
  void SetGain(Extended k);
  void Reset() override { InitState(InitialValue); }
  // v := value / g (0 when g = 0), y := g·v; the argument is ignored: the item restarts from
  // InitialValue.
  void InitState(Extended value) override;
  // v := value / g (0 when g = 0); y := g·v.
  void SetOutput(Extended value);
  // LimitedOutput := y, clamped (continuous: on the last stage only) when the limits are on.
  void Calculate(const TSimStep& step, Extended x);
  // One stage (continuous) or one sample (discrete) with derivative x; nothing while Frozen.
  void Integrate(const TSimStep& step, Extended x);

  Extended InitialValue = 0;
  Extended Integral = 0;  // v
  Extended Gain = 0;      // g
  Extended Output = 0;    // y, before the limits
  Extended LimitedOutput = 0;
  Extended K1 = 0, K2 = 0, K3 = 0;
  Extended LowerLimit = 0;
  Extended UpperLimit = 0;
  bool Frozen = false;

 private:
  Extended m_estimate = 0;
};

// K·TV·s / (1 + TD·s), time-discrete by the bilinear rule.  The owner sets InitMode := 2 before
// each run so that the first output is 0 whatever the input.
class TDT1Item : public TRationalItem {
 public:
  explicit TDT1Item(TSimFunction* fn) : TRationalItem(fn) {}
  // TD (lag, seconds) is raised to the sampling period (discrete) or the step size; only the
  // coefficients change on a later call.  StepSize, Discrete and SamplePeriod must be set.
  void Setup(Extended td, Extended tv, Extended k);
};

}  // namespace cvx
