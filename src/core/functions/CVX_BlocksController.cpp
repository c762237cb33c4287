// SPDX-License-Identifier: GPL-3.0-or-later
// Integration items of the controller functions.
#include "functions/CVX_BlocksController.h"

#include <algorithm>

namespace cvx {

void TIItem::Setup(Extended upper, Extended lower, Extended initialValue, Extended gain) {
  UpperLimit = upper;
  LowerLimit = lower;
  InitialValue = initialValue;
  SetGain(gain);
}

// For a discrete item the sample period is folded into the gain, so Integrate can add each sample
// unscaled: k = 5 with SamplePeriod 0.01 gives Gain 0.05, and ten samples of x = 1 give an output
// of 0.5.
void TIItem::SetGain(Extended k) { Gain = Discrete ? k * SamplePeriod : k; }

void TIItem::InitState(Extended) {
  // The integral is back-computed so that the output equals InitialValue: InitialValue 3 with Gain
  // 0.5 gives Integral 6 and Output 3; with zero gain both are 0.
  Integral = Gain != 0 ? InitialValue / Gain : 0;
  m_estimate = Integral;
  Output = Integral * Gain;
  LimitedOutput = Output;
}

void TIItem::SetOutput(Extended value) {
  Integral = Gain != 0 ? value / Gain : 0;
  // The stage estimate follows the integral, so the next stage or step starts from the clamped
  // state rather than from one past the limit.
  m_estimate = Integral;
  Output = Integral * Gain;
}

void TIItem::Calculate(const TSimStep& step, Extended) {
  LimitedOutput = Output;
  // Upper <= Lower switches clamping off. A continuous item clamps only on its last stage, leaving
  // intermediate stage outputs free; a discrete one clamps on every call. Limits 10 and -10 with
  // Output 12 give LimitedOutput 10 and Integral 10/Gain.
  if (!(UpperLimit > LowerLimit) || !(Discrete || step.LastStage)) return;
  if (Output > UpperLimit) {
    LimitedOutput = UpperLimit;
    SetOutput(UpperLimit);
  } else if (Output < LowerLimit) {
    LimitedOutput = LowerLimit;
    SetOutput(LowerLimit);
  }
}

void TIItem::Integrate(const TSimStep& step, Extended x) {
  if (Frozen) return;
  if (Discrete) {
    Integral += x;
    m_estimate = Integral;
    Output = Gain * Integral;
    return;
  }
  if (Gain == 0) {
    Output = 0;
    return;
  }
  const Extended h = step.StepSize;
  Extended& v = Integral;
  bool final = true;
  // Non-final stages store their slope and move only the estimate, so Output = Gain·estimate feeds
  // the next stage; the last stage commits v. Method 0 is Euler, 1 midpoint, 2 Heun, 3 weights 1,
  // 4, 1, others classic RK4.
  switch (IntegrationMethod) {
    case 0:
      v += h * x;
      break;
    case 1:
      if (step.Stage == 1) {
        m_estimate = v + h * x / 2;
        final = false;
      } else {
        v += h * x;
      }
      break;
    case 2:
      if (step.Stage == 1) {
        K1 = x;
        m_estimate = v + h * K1;
        final = false;
      } else {
        v += (K1 + x) * h / 2;
      }
      break;
    case 3:
      if (step.Stage == 1) {
        K1 = x;
        m_estimate = v + h * K1 / 2;
        final = false;
      } else if (step.Stage == 2) {
        K2 = x;
        m_estimate = v - h * K1 + 2 * h * K2;
        final = false;
      } else {
        v += (K1 + 4 * K2 + x) * h / 6;
      }
      break;
    default:
      if (step.Stage == 1) {
        K1 = x;
        m_estimate = v + h * K1 / 2;
        final = false;
      } else if (step.Stage == 2) {
        K2 = x;
        m_estimate = v + h * K2 / 2;
        final = false;
      } else if (step.Stage == 3) {
        K3 = x;
        m_estimate = v + h * K3;
        final = false;
      } else {
        v += (K1 + 2 * K2 + 2 * K3 + x) * h / 6;
      }
      break;
  }
  if (final) m_estimate = v;
  Output = Gain * m_estimate;
}

void TDT1Item::Setup(Extended td, Extended tv, Extended k) {
  // Raising TD keeps the divisions finite: td = 0 with StepSize 0.01 gives A = -100.
  td = std::max(td, Discrete ? SamplePeriod : StepSize);
  if (Order() != 1) {
    Resize(1);
    VResize(InitOutput, 1);
    VZero(InitOutput);
  }
  if (!Discrete) {
    A[0][0] = -1 / td;
    InScale = 1 / td;
    C[0] = -k * tv / td;
    D = k * tv / td;
  } else {
    // Bilinear rule: td = ts = 0.1 gives f = 0.3 and the pole A = 1/3.
    const Extended ts = SamplePeriod;
    const Extended f = 2 * td + ts;
    A[0][0] = (2 * td - ts) / f;
    InScale = 1 / f;
    C[0] = -4 * k * tv * ts / f;
    D = 2 * k * tv / f;
  }
}

}  // namespace cvx
