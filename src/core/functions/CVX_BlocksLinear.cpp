// SPDX-License-Identifier: GPL-3.0-or-later
// Linear blocks' simulation functions.
#include "functions/CVX_BlocksLinear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "base/CVX_Multilingual.h"

namespace cvx {

// Ports with a negative Ref read node -Ref, positive ones receive the result; all inputs are
// summed before any output is written. Weights 1 and -1 on nodes holding 5 and 2 give 3 on every
// output node.
void TSumFunction::Calculate(const TSimStep&) {
  Extended y = 0;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref < 0) y += p.Weight * NodeValue(-p.Ref);
  }
  Output = y;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref > 0) NodeValue(p.Ref) = y;
  }
}

// Indexes 1 and 2 take the rational function's SISO handling; the reset and hold ports go to the
// generic port table instead.
void TI_Function::SetPortRef(int index, int ref) {
  if (index <= 2)
    TRationalFunction::SetPortRef(index, ref);
  else
    TSimFunction::SetPortRef(index, ref);
}

bool TI_Function::LogicInput(int port) const {
  if (port > GetPortCount()) return false;
  const TPortRef& p = Port(port);
  // A port past the count, an output port, an open one or one below Threshold reads as inactive; a
  // value equal to Threshold is active.
  return p.Ref < 0 && !p.Open && NodeValue(-p.Ref) >= Threshold;
}

bool TI_Function::DependsDirectly(int inNode, int outNode) const {
  // A reset or hold input changes the output within the same evaluation, so being wired to inNode
  // counts as direct feed-through.
  for (int port = 3; port <= std::min(4, GetPortCount()); ++port) {
    if (Port(port).Ref == -inNode) return true;
  }
  return TRationalFunction::DependsDirectly(inNode, outNode);
}

void TTt_Function::Setup(Extended delay, Extended gain, Extended y0) {
  Delay = delay;
  Gain = gain;
  Y0 = y0;
  // Delays under half a step are dropped: StepSize 0.01 with delay 0.004 gives 0.4, and the output
  // then passes K·u straight through.
  m_omitted = StepSize > 0 && delay / StepSize < 0.5L;
  if (m_omitted) ReportError(TLogKind::Warning, 107, Translate("ids_warn_pttdelaytoosmall"));
}

void TTt_Function::SetStageStep(Extended x) {
  TRationalFunction::SetStageStep(x);
  BufferLength = 0;
  if (UseRational || m_omitted || !(StepSize > 0) || !(x > 0)) return;
  // Entries are counted per stage: StepSize 0.01 with stage step 0.0025 gives 4 stages, and delay
  // 0.05 wants 20 entries.
  const Extended stages = std::max<Extended>(1, std::nearbyint(StepSize / x));
  const Extended wanted = std::floor(Delay * stages / StepSize + 0.5L);
  if (!(wanted >= 1)) return;
  // Entries beyond the stages of the run would never be read: the output stays Y0 then.
  Extended cap = stages * (std::floor(std::max<Extended>(Duration, 0) / StepSize + 0.5L) + 1) + 1;
  // The cap keeps the count inside std::int64_t.
  if (!(cap < 9.0e18L)) cap = 9.0e18L;
  BufferLength = static_cast<std::int64_t>(std::min(wanted, cap));
}

Extended TTt_Function::GetStepHint() const {
  if (UseRational) return TRationalFunction::GetStepHint();
  if (!(Delay > 0) || !std::isfinite(Delay)) return 0;
  // The delay is printed with 18 decimals, every nonzero digit before the last one is zeroed and
  // the text parsed back: 2.5 gives 0.5; non-positive or non-finite delays give 0.
  const int len = std::snprintf(nullptr, 0, "%.18Lf", Delay);
  if (len <= 0) return 0;
  std::string text(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.18Lf", Delay);
  text.resize(static_cast<std::size_t>(len));
  const std::size_t last = text.find_last_of("123456789");
  if (last == std::string::npos) return 0;
  for (std::size_t i = 0; i < last; ++i) {
    if (text[i] >= '1' && text[i] <= '9') text[i] = '0';
  }
  return std::strtold(text.c_str(), nullptr);
}

void TTt_Function::Initialize() {
  if (UseRational) {
    TRationalFunction::Initialize();
    return;
  }
  // Filling with Y0 makes the first BufferLength reads deliver Y0.
  Buffer.assign(static_cast<std::size_t>(BufferLength), Y0);
  WritePos = 0;
}

void TTt_Function::Calculate(const TSimStep& step) {
  if (UseRational) {
    TRationalFunction::Calculate(step);
    return;
  }
  // Calculate reads the oldest entry at WritePos before Integrate overwrites it, so a value
  // written now comes back after BufferLength Integrate calls; Calculate must run before
  // Integrate.
  if (BufferLength == 0)
    Output = Gain * InputValue();
  else
    Output = step.StepIndex < 1 ? Y0 : Buffer[WritePos];
}

void TTt_Function::Integrate(const TSimStep& step) {
  if (UseRational) {
    TRationalFunction::Integrate(step);
    return;
  }
  // Step index 0 writes nothing, so the line starts filling with the first real step.
  if (BufferLength == 0 || step.StepIndex < 1) return;
  Buffer[WritePos] = Gain * InputValue();
  if (++WritePos == Buffer.size()) WritePos = 0;
}

bool TTt_Function::DependsDirectly(int inNode, int outNode) const {
  if (UseRational) return TRationalFunction::DependsDirectly(inNode, outNode);
  // Only a pass-through line feeds its input straight to the output.
  return BufferLength == 0 && inNode == InNode;
}

void TDglLin_Function::Setup(const Mat& system, const Vec& x0, int outputs, int inputs) {
  // The block matrix is split by position: with n = 2, q = 1, p = 1 the 3×3 system gives A from
  // rows and columns 0–1, B from column 2, C from row 2 and D its last entry. Shapes are checked
  // before any field changes.
  const int n = system.Rows() - outputs;
  if (outputs < 0 || inputs < 0 || n < 0 || system.Cols() != n + inputs || x0.Dim() != n)
    throw std::invalid_argument("TDglLin_Function.Setup: the system does not fit its sizes");
  P = inputs;
  Q = outputs;
  N = n;
  A = Mat(n, n);
  B = Mat(n, inputs);
  C = Mat(outputs, n);
  Mat d(outputs, inputs);
  for (int i = 0; i < n + outputs; ++i) {
    for (int j = 0; j < n + inputs; ++j) {
      const Extended v = system[i][j];
      if (i < n)
        (j < n ? A[i][j] : B[i][j - n]) = v;
      else
        (j < n ? C[i - n][j] : d[i - n][j - n]) = v;
    }
  }
  // An all-zero D is stored empty, which Calculate and DependsDirectly read as no feed-through.
  D = IsMZero(d) ? Mat() : d;
  X0 = x0;
  for (Vec* v : {&X, &XEst, &m_f, &m_bu, &m_k1, &m_k2, &m_k3}) *v = Vec(n);
  U = Vec(inputs);
  m_sampled = Vec(inputs);
  Y = Vec(outputs);
}

void TDglLin_Function::ReadInputs(Vec& u) const {
  // Unconnected ports read 0; entries past the port count keep their old value.
  for (int i = 0; i < P && i < GetPortCount(); ++i) {
    const int ref = PortRefs[static_cast<std::size_t>(i)].Ref;
    u[i] = ref < 0 ? NodeValue(-ref) : 0;
  }
}

void TDglLin_Function::Initialize() {
  VCopy(X0, X);
  VCopy(X0, XEst);
}

void TDglLin_Function::Calculate(const TSimStep&) {
  ReadInputs(U);
  for (int i = 0; i < Q; ++i) {
    Extended y = 0;
    // Outputs use the stage estimate XEst, so intermediate stages see the predicted state.
    for (int j = 0; j < N; ++j) y += C[i][j] * XEst[j];
    if (D.Rows() > 0) {
      for (int j = 0; j < P; ++j) y += D[i][j] * U[j];
    }
    Y[i] = y;
  }
  Output = Q > 0 ? Y[0] : 0;
}

void TDglLin_Function::SampleInputs() { ReadInputs(m_sampled); }

void TDglLin_Function::Integrate(const TSimStep& step) {
  if (N == 0 || step.StepIndex < 1) return;
  if (Discrete) {
    // Time-discrete steps use the inputs latched by SampleInputs, not the current node values.
    AxBu(A, B, X, m_sampled, m_f);
    VCopy(m_f, X);
    VCopy(X, XEst);
    return;
  }
  ReadInputs(U);
  // Continuous stages evaluate the derivative A·XEst + B·U and hand it to ApplyStage together with
  // X, XEst and the stage vectors.
  AxBu(A, B, XEst, U, m_f);
  ApplyStage(IntegrationMethod, step.Stage, step.StepSize, m_f, X, XEst, m_k1, m_k2, m_k3);
}

void TDglLin_Function::WriteOutput() {
  // Output i goes to port P + i; input references there are skipped.
  for (int i = 0; i < Q && P + i < GetPortCount(); ++i) {
    const int ref = PortRefs[static_cast<std::size_t>(P + i)].Ref;
    if (ref > 0) NodeValue(ref) = Y[i];
  }
}

bool TDglLin_Function::DependsDirectly(int inNode, int outNode) const {
  if (D.Rows() == 0) return false;
  // A pair counts only when input j sits on inNode, output i on outNode and D[i][j] is nonzero.
  for (int j = 0; j < P && j < GetPortCount(); ++j) {
    if (PortRefs[static_cast<std::size_t>(j)].Ref != -inNode) continue;
    for (int i = 0; i < Q && P + i < GetPortCount(); ++i) {
      if (PortRefs[static_cast<std::size_t>(P + i)].Ref == outNode && D[i][j] != 0) return true;
    }
  }
  return false;
}

}  // namespace cvx
