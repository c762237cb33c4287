// SPDX-License-Identifier: GPL-3.0-or-later
// Simulation functions of the linear blocks that are not plain rational realisations: the
// summing element, the gains of the P and output blocks, the integrator with reset and hold
// inputs, the exact dead time and the linear differential equation system.
#pragma once

#include <cstdint>
#include <vector>

#include "functions/CVX_Rational.h"

namespace cvx {

// The summing element: y = sum of weight·u over the input ports, written to every output node.
// Negated connections carry the weight -1.
class TSumFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TSumFunction"; }
  void Calculate(const TSimStep& step) override;
};

// y = K·u with direct feed-through (the P block).
class TPFunction : public TSISOFunction {
 public:
  explicit TPFunction(TMultiFunction* owner, Extended gain = 1) : TSISOFunction(owner), K(gain) {}
  const char* ClassName() const override { return "TPFunction"; }
  void Calculate(const TSimStep&) override { Output = InNode > 0 ? K * NodeValue(InNode) : 0; }
  Extended K;
};

// The output block: y = K·u like the P block; the compiler collects its node as a result.
class TOutFunction : public TPFunction {
 public:
  using TPFunction::TPFunction;
  const char* ClassName() const override { return "TOutFunction"; }
};

// The integrator block: a rational function with two logic inputs, port 3 reset (output back
// to Y0 at every evaluation, state standing) and port 4 hold (state standing).  An input is
// active while its value is at least Threshold; an open or unconnected one never is.
class TI_Function : public TRationalFunction {
 public:
  using TRationalFunction::TRationalFunction;
  const char* ClassName() const override { return "TI_Function"; }
  // Ports 1 and 2 as a SISO function; ports 3 and 4 accept 0 (unconnected).
  void SetPortRef(int index, int ref) override;
  bool ResetActive() const override { return LogicInput(3); }
  bool HoldActive() const override { return LogicInput(4); }
  bool DependsDirectly(int inNode, int outNode) const override;

 private:
  bool LogicInput(int port) const;
};

// The exact dead time y(t) = K·u(t - Tt), Y0 until the delay has elapsed.  The delay line holds
// one entry per stage, at most as many as the run has stages (a longer delay never delivers a
// value within the run).  With UseRational set the function is the rational realisation of
// the record it was given instead.
class TTt_Function : public TRationalFunction {
 public:
  using TRationalFunction::TRationalFunction;
  const char* ClassName() const override { return "TTt_Function"; }
  // Delay (seconds, >= 0), gain and initial output.  StepSize must be set; a delay that rounds
  // to no step is omitted with "ids_warn_pttdelaytoosmall" (kind 2, code 107).
  void Setup(Extended delay, Extended gain, Extended y0);
  void SetStageStep(Extended x) override;
  // The delay reduced to its last significant decimal digit (1.25 gives 0.05).
  Extended GetStepHint() const override;
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  void Integrate(const TSimStep& step) override;
  bool DependsDirectly(int inNode, int outNode) const override;

  bool UseRational = false;
  Extended Delay = 0;
  Extended Gain = 1;
  Extended Y0 = 0;
  std::int64_t BufferLength = 0;  // N, entries of the delay line
  std::vector<Extended> Buffer;
  std::size_t WritePos = 0;

 private:
  bool m_omitted = false;
};

// x' = A·x + B·u, y = C·x + D·u (time-discrete: x := A·x + B·u) with p inputs on ports 1 … p
// and q outputs on ports p+1 … p+q.
class TDglLin_Function : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TDglLin_Function"; }
  // system is [[A, B], [C, D]] of (n + q) × (n + p); x0 has n entries.  Throws
  // std::invalid_argument when the shapes do not fit.
  void Setup(const Mat& system, const Vec& x0, int outputs, int inputs);
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  void SampleInputs() override;
  void Integrate(const TSimStep& step) override;
  void WriteOutput() override;
  bool DependsDirectly(int inNode, int outNode) const override;

  int P = 0, Q = 0, N = 0;
  Mat A, B, C, D;  // D is empty when all of it is zero
  Vec X, XEst, X0, U, Y;

 private:
  void ReadInputs(Vec& u) const;
  Vec m_f, m_bu, m_k1, m_k2, m_k3, m_sampled;
};

}  // namespace cvx
