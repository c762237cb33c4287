// SPDX-License-Identifier: GPL-3.0-or-later
// Time simulation of rational transfer functions: the state-space realisation of a transfer
// record in controllable canonical form (TRationalItem), the stage update shared by every
// vector state of the linear blocks, and the function of the rational blocks with output
// limits, anti-windup, hold and reset (TRationalFunction).
#pragma once

#include <cstdint>

#include "engine/CVX_FuncBase.h"
#include "base/CVX_LinMath.h"
#include "functions/CVX_TransferRecord.h"

namespace cvx {

// One stage of integration method `method` (0 Euler … 4 fourth order) on a vector state.
// f is the derivative at the estimate xe with the stage's input; x is the state at the start
// of the step and is advanced at the final stage; xe becomes the state the next Calculate
// sees.  k1 … k3 keep the earlier stages' derivatives.  All vectors have one dimension.
void ApplyStage(std::uint8_t method, int stage, Extended h, const Vec& f, Vec& x, Vec& xe, Vec& k1,
                Vec& k2, Vec& k3);

// The realisation of one transfer record: x' = A·x + e·(u·InScale), y = C·x + D·u (e the last
// unit vector); time-discrete x := A·x + e·(u·InScale).  Owned by its function.
class TRationalItem : public TSimItem {
 public:
  explicit TRationalItem(TSimFunction* fn) : TSimItem(fn) {}

  // Builds the realisation of a trimmed, proper record (N >= M, A[N] != 0) and the initial
  // state.  Discrete and SamplePeriod must be set before.  Reports its warnings through the
  // function; throws ELinMathError only for allocation failures.
  void Realise(const TTransferRecord& record);
  // State := initial state (zero when none).
  void Reset() override;
  // The output for input u at the state the current stage sees.
  Extended Output(Extended u) const;
  // Moves the state so that the output for input u is `target`: the first state with a
  // non-zero output coefficient takes the rest, the others stay.  Nothing changes when the
  // output already is the target.  Throws std::runtime_error ("Cannot compute initial
  // value(s) …") when no state reaches the output.
  void SetOutput(Extended target, Extended u);
  // The rate at which the output moves with input u (time-discrete: the change to the next
  // sample), ignoring the feed-through.
  Extended OutputRate(Extended u);
  // One stage (continuous) or one sample (discrete) with input u.
  void Integrate(const TSimStep& step, Extended u);
  // Pending mode 2: the target of the first output (the initial output value c0).
  Extended InitialOutput() const { return InitOutput.Dim() > 0 ? InitOutput[0] : 0; }
  // Makes the current state the one Reset restores.
  void SaveInitialState() { VCopy(X, InitialState); }
  int Order() const { return X.Dim(); }

  Mat A;
  Extended InScale = 0;
  Vec C;
  Extended D = 0;
  Vec X;             // state at the start of the step
  Vec XEst;          // state seen by the next Calculate
  Vec InitOutput;    // mode 2: output, first derivative, …
  Vec InitialState;  // what Reset restores
  bool Frozen = false;
  bool ResetFlag = false;
  std::uint8_t InitMode = 0;

 protected:
  // Sizes every vector for n states (the matrix too) and zeroes them.
  void Resize(int n);

 private:
  void SolveInitialState(int n);
  Vec m_f, m_k1, m_k2, m_k3;
};

// The function of a rational block: port 1 reads u, port 2 drives y.  Output limits apply on
// the last stage of a step when Lower != Upper; LimitMode 0 only clamps, 1 freezes the state
// while the output is clamped and the state drives it further out, 2 moves the state so that
// the output sits on the limit.
class TRationalFunction : public TSISOFunction {
 public:
  explicit TRationalFunction(TMultiFunction* owner);
  const char* ClassName() const override { return "TRationalFunction"; }

  // Trims zero leading coefficients and builds the realisation.  A record that is still
  // improper (numerator degree above denominator degree, or a zero denominator) is refused
  // with "ids_err_ngreaterm" (kind 3, code 40); the function then outputs 0.  Returns whether
  // the record was accepted.  Call after SetDiscrete and SetSamplePeriod.
  bool SetTransferRecord(const TTransferRecord& record);

  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  void SampleInputs() override;
  void Integrate(const TSimStep& step) override;
  bool DependsDirectly(int inNode, int outNode) const override;

  TRationalItem* Item;  // owned by Items
  Extended U = 0;
  Extended LowerLimit = 0;
  Extended UpperLimit = 0;
  int LimitMode = 0;  // 0 off, 1 anti-windup hold, 2 anti-windup reset
  bool Limited = false;
  bool Hold = false;
  bool ResetState = false;

 protected:
  Extended InputValue() const { return InNode > 0 ? NodeValue(InNode) : 0; }

 private:
  Extended m_sampledU = 0;
};

}  // namespace cvx
