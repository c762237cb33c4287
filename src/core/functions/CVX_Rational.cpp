// SPDX-License-Identifier: GPL-3.0-or-later
// Realisation and stepping of rational transfer functions.
#include "functions/CVX_Rational.h"

#include <cmath>
#include <stdexcept>

#include "base/CVX_Multilingual.h"

namespace cvx {

// Each stage builds xe from the unchanged start state x, and only the method's last branch
// advances x: stage 1 for method 0, stage 2 for methods 1 and 2, stage 3 for method 3, stage 4 for
// any other value. Method 1 is the midpoint rule, 2 Heun's trapezoid rule, 3 Kutta's third-order
// rule and the default the classic fourth-order rule. Example: Euler with h = 0.1, x = 1, f = -1
// gives x = xe = 0.9.
void ApplyStage(std::uint8_t method, int stage, Extended h, const Vec& f, Vec& x, Vec& xe, Vec& k1,
                Vec& k2, Vec& k3) {
  const int n = x.Dim();
  for (int i = 0; i < n; ++i) {
    Extended& s = x[i];
    const Extended d = f[i];
    switch (method) {
      case 0:
        s += h * d;
        xe[i] = s;
        break;
      case 1:
        if (stage == 1) {
          xe[i] = s + h * d / 2;
        } else {
          s += h * d;
          xe[i] = s;
        }
        break;
      case 2:
        if (stage == 1) {
          k1[i] = d;
          xe[i] = s + h * d;
        } else {
          s += h * (k1[i] + d) / 2;
          xe[i] = s;
        }
        break;
      case 3:
        if (stage == 1) {
          k1[i] = d;
          xe[i] = s + h * d / 2;
        } else if (stage == 2) {
          k2[i] = d;
          // Kutta's third stage is taken at x - h·k1 + 2h·k2, the point the final weights 1, 4, 1
          // over 6 expect.
          xe[i] = s - h * k1[i] + 2 * h * d;
        } else {
          s += h * (k1[i] + 4 * k2[i] + d) / 6;
          xe[i] = s;
        }
        break;
      default:
        if (stage == 1) {
          k1[i] = d;
          xe[i] = s + h * d / 2;
        } else if (stage == 2) {
          k2[i] = d;
          xe[i] = s + h * d / 2;
        } else if (stage == 3) {
          k3[i] = d;
          xe[i] = s + h * d;
        } else {
          s += h * (k1[i] + 2 * k2[i] + 2 * k3[i] + d) / 6;
          xe[i] = s;
        }
        break;
    }
  }
}

// Leaves A and every vector, work vectors included, zero-filled for n states, so a record without
// initial values starts from rest; n = 0 makes Order() 0.
void TRationalItem::Resize(int n) {
  MResize(A, n, n);
  MZero(A);
  for (Vec* v : {&C, &X, &XEst, &InitialState, &m_f, &m_k1, &m_k2, &m_k3}) {
    VResize(*v, n);
    VZero(*v);
  }
}

// Example: K = 2, B = {1}, A = {1, 3} (N = 1, M = 0) gives an = 3, D = 0, InScale = 1/3, A =
// [-1/3] and C = [2], that is x' = (u - x)/3 and y = 2x.
void TRationalItem::Realise(const TTransferRecord& record) {
  const int n = record.N;
  const int m = record.M;
  InitMode = record.InitMode;
  VResize(InitOutput, 0);
  // No states and D = 0 make Output 0 for any input; SetTransferRecord relies on this for refused
  // records.
  if (record.K == 0) {
    Resize(0);
    D = 0;
    InScale = 0;
    InitMode = 0;
    return;
  }
  const auto at = [](const auto& arr, int j) { return arr[static_cast<std::size_t>(j)]; };
  const Extended an = at(record.A, n);
  // Only a record with M = N feeds through, with D = K·bN/aN.
  D = m == n ? record.K * at(record.B, n) / an : 0;
  InScale = 1 / an;
  Resize(n);
  for (int i = 0; i + 1 < n; ++i) A[i][i + 1] = 1;
  for (int j = 0; j < n; ++j) {
    A[n - 1][j] = -at(record.A, j) / an;
    // Subtracting D·a_j takes the feed-through out of the numerator, so C·x carries only the
    // strictly proper part. Example: K = 1, B = {0, 1}, A = {1, 1} gives D = 1, C = [-1], A =
    // [-1].
    C[j] = (j <= m ? record.K * at(record.B, j) : 0) - D * at(record.A, j);
  }

  if (InitMode == 1) {
    for (int j = 0; j < n; ++j) InitialState[j] = at(record.C, j);
  } else if (InitMode == 2) {
    // A static gain (n = 0) still keeps one initial output.
    const int count = n > 0 ? n : 1;
    VResize(InitOutput, count);
    bool anyValue = false;
    for (int j = 0; j < count; ++j) {
      InitOutput[j] = at(record.C, j);
      anyValue = anyValue || InitOutput[j] != 0;
    }
    // With feed-through the output also depends on D·u, so only n = 1 stays pending for the first
    // Calculate, where u is known; n = 0 and higher orders drop the values.
    if (m == n) {
      if (n != 1) {
        InitMode = 0;
        if (anyValue) Fn->ReportError(TLogKind::Warning, 100, Translate("ids_funclinear_warn_initvaluesignored"));
      }
    } else if (m == 0) {
      // With M = 0 the output is C[0]·x0 alone, so each given value divided by C[0] is taken as
      // the matching state, and nothing stays pending.
      const Extended b0 = C[0];
      InitMode = 0;
      if (b0 != 0) {
        for (int j = 0; j < n; ++j) InitialState[j] = InitOutput[j] / b0;
      } else if (anyValue) {
        // A zero numerator cannot carry an initial output.
        Fn->ReportError(TLogKind::Warning, 100, Translate("ids_warn_initvalues"));
      }
    } else {
      // 0 < M < N: the states follow from a linear system.
      SolveInitialState(n);
    }
  }
  Reset();
}

void TRationalItem::SolveInitialState(int n) {
  // Row i maps the state to the i-th derivative of the output (time-discrete: the i-th
  // forward difference over Ts^i) while the input rests: row_i = row_(i-1)·A, resp.
  // row_(i-1)·(A - I)/Ts.  Shifted copies of C would miss the last state's own dynamics once
  // i reaches the relative degree.
  const Extended ts = SamplePeriod;
  // Time-discrete rows divide by Ts, so a period <= 0 goes straight to the warning.
  bool solved = !Discrete || ts > 0;
  Mat M(n, n);
  for (int j = 0; j < n; ++j) M[0][j] = C[j];
  for (int i = 1; i < n && solved; ++i) {
    for (int j = 0; j < n; ++j) {
      Extended v = 0;
      for (int k = 0; k < n; ++k) v += M[i - 1][k] * A[k][j];
      M[i][j] = Discrete ? (v - M[i - 1][j]) / ts : v;
    }
  }
  if (solved) {
    try {
      Perm p(n);
      LUFactor(M, p);
      Vec x;
      LUSolve(M, p, InitOutput, x);
      // A near-singular system can yield inf or NaN without an exception; such a result is refused
      // like a singular one.
      for (int j = 0; j < n; ++j) solved = solved && std::isfinite(x[j]);
      if (solved) VCopy(x, InitialState);
    } catch (const ELinMathError&) {
      solved = false;
    }
  }
  if (!solved) {
    // On failure the block starts from rest.
    VZero(InitialState);
    Fn->ReportError(TLogKind::Warning, 100, Translate("ids_warn_initvalues"));
  }
}

void TRationalItem::Reset() {
  VCopy(InitialState, X);
  // XEst is set too, so the next Calculate already sees the initial state.
  VCopy(InitialState, XEst);
}

// Reads XEst, the estimate of the current stage, not X.
Extended TRationalItem::Output(Extended u) const { return InProd(C, XEst) + D * u; }

void TRationalItem::SetOutput(Extended target, Extended u) {
  // Drops any stage estimate, so the correction starts from the state at the start of the step.
  VCopy(X, XEst);
  if (Output(u) == target) return;
  int j = 0;
  while (j < C.Dim() && C[j] == 0) ++j;
  if (j == C.Dim()) throw std::runtime_error(Translate("ids_errinvalidinitialvalues"));
  // Example: C = [2, 0], D = 0, target 4 and X = [1, 5] give j = 0, rest = 4 and X[0] = 2, while
  // X[1] stays 5.
  Extended rest = target - D * u;
  for (int k = 0; k < C.Dim(); ++k) {
    if (k != j) rest -= C[k] * X[k];
  }
  X[j] = rest / C[j];
  XEst[j] = X[j];
}

// Forms f = A·x + e·u/aN at XEst (time-discrete: next state minus current) and returns C·f; the
// D·u term is left out.
Extended TRationalItem::OutputRate(Extended u) {
  const int n = Order();
  if (n == 0) return 0;
  MVMult(A, XEst, m_f);
  m_f[n - 1] += u * InScale;
  if (Discrete) {
    for (int i = 0; i < n; ++i) m_f[i] -= XEst[i];
  }
  return InProd(C, m_f);
}

void TRationalItem::Integrate(const TSimStep& step, Extended u) {
  const int n = Order();
  if (n == 0) return;
  if (Discrete) {
    // A sample advances X rather than XEst and writes both, so stage estimates play no part.
    MVMult(A, X, m_f);
    m_f[n - 1] += u * InScale;
    VCopy(m_f, X);
    VCopy(X, XEst);
    return;
  }
  MVMult(A, XEst, m_f);
  m_f[n - 1] += u * InScale;
  ApplyStage(IntegrationMethod, step.Stage, step.StepSize, m_f, X, XEst, m_k1, m_k2, m_k3);
}

TRationalFunction::TRationalFunction(TMultiFunction* owner)
    : TSISOFunction(owner), Item(NewItem<TRationalItem>()) {}

bool TRationalFunction::SetTransferRecord(const TTransferRecord& record) {
  TTransferRecord r = record;
  TrimTransferRecord(r);
  // Trimming stops at N = 0, so A[N] = 0 here can only mean a0 = 0, a zero denominator.
  if (r.M > r.N || r.A[static_cast<std::size_t>(r.N)] == 0) {
    ReportError(TLogKind::Error, 40, Translate("ids_err_ngreaterm"));
    TTransferRecord none;
    none.K = 0;
    Item->Realise(none);
    return false;
  }
  Item->Realise(r);
  return true;
}

void TRationalFunction::Initialize() {
  Item->Reset();
  Limited = Hold = ResetState = false;
  Item->Frozen = Item->ResetFlag = false;
  U = m_sampledU = 0;
}

void TRationalFunction::Calculate(const TSimStep& step) {
  U = InputValue();
  const bool reset = ResetActive();
  // SaveInitialState makes a later Reset return to the state just set, and InitMode 0 lets pending
  // mode 2 run once; an active reset repeats this at each Calculate.
  if (Item->InitMode == 2 || reset) {
    if (Item->InitOutput.Dim() > 0)
      Item->SetOutput(Item->InitialOutput(), U);
    else
      Item->Reset();
    Item->SaveInitialState();
    Item->InitMode = 0;
  }
  Extended y = Item->Output(U);
  if (step.LastStage) {
    Limited = false;
    // Equal limits (both 0 by default) mean no limit.
    if (LowerLimit != UpperLimit) {
      const Extended bound = y > UpperLimit ? UpperLimit : (y < LowerLimit ? LowerLimit : y);
      if (bound != y) {
        if (LimitMode == 1) {
          // Freezing while the state pulls back towards the range would hold it outside for
          // good; only a state that drives the output further out is held.
          const Extended rate = Item->OutputRate(U);
          // Example: limits -1 … 1, y = 1.5 and rate 0.2 set Limited, and the next Integrate
          // freezes the state; a rate of -0.2 leaves it free.
          Limited = y > UpperLimit ? rate > 0 : rate < 0;
        } else if (LimitMode == 2) {
          bool reachable = false;
          // SetOutput would throw when every output coefficient is zero, so such a block only
          // clamps.
          for (int j = 0; j < Item->C.Dim(); ++j) reachable = reachable || Item->C[j] != 0;
          if (reachable) Item->SetOutput(bound, U);
        }
        y = bound;
      }
    }
  }
  Output = y;
}

void TRationalFunction::SampleInputs() { m_sampledU = InputValue(); }

void TRationalFunction::Integrate(const TSimStep& step) {
  // Hold, reset and the anti-windup freeze are taken once per step, so that the stages of one
  // step all advance or all stand still.
  if (Discrete || step.FirstStage) {
    Hold = HoldActive();
    ResetState = ResetActive();
    Item->Frozen = Hold || Limited;
    Item->ResetFlag = ResetState;
  }
  // Step index 0 does not integrate; copying X into XEst discards any stage estimate while the
  // state stands still.
  if (Item->Frozen || Item->ResetFlag || step.StepIndex < 1) {
    VCopy(Item->X, Item->XEst);
    return;
  }
  // Time-discrete blocks use the input latched by SampleInputs.
  Item->Integrate(step, Discrete ? m_sampledU : InputValue());
}

bool TRationalFunction::DependsDirectly(int inNode, int outNode) const {
  (void)outNode;
  // Only the feed-through D passes the input to the output within one Calculate.
  return inNode == InNode && Item->D != 0;
}

}  // namespace cvx
