// SPDX-License-Identifier: GPL-3.0-or-later
// Contributions of the linear realisations and of probes, receivers and summing elements to
// the frequency model.
#include "frequency/CVX_FreqContributions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "base/CVX_Multilingual.h"
#include "engine/CVX_ErrorLog.h"

namespace cvx {

namespace {

using TVars = std::array<int, kMaxRationalDegree + 2>;

enum class TRefusal { None, Improper, ZeroDenominator };

// Trims the record and says whether it can be realised in this form.
TRefusal Prepare(TTransferRecord& r, TRationalForm form) {
  // Trimming comes first so that the degree and zero checks below see the trimmed N and M.
  TrimTransferRecord(r);
  // For the filter the coefficients are powers of z^-1, so a_0 is the leading term that must not
  // be zero. A numerator longer than the denominator is allowed here, because FillFilter makes its
  // delay line max(n, m) long.
  if (form == TRationalForm::DigitalFilter) {
    return r.A[0] == 0 ? TRefusal::ZeroDenominator : TRefusal::None;
  }
  // For powers of s or z every realisation divides by a_N, so a zero there is refused before
  // anything is declared.
  if (r.A[static_cast<std::size_t>(r.N)] == 0) return TRefusal::ZeroDenominator;
  // Powers of s or of z: a numerator of higher degree is not realisable (differentiating,
  // or reading future samples).
  if (r.M > r.N) return TRefusal::Improper;
  return TRefusal::None;
}

Extended At(const std::array<Extended, kMaxRationalDegree + 1>& c, int i) {
  return c[static_cast<std::size_t>(i)];
}

// Distinct non-zero nets in their first order.
std::vector<int> Distinct(std::span<const int> nets) {
  // Keeps the first appearance of each net and drops 0. For example, {3, 0, 5, 3} gives {3, 5}.
  std::vector<int> out;
  for (int n : nets) {
    if (n != 0 && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  }
  return out;
}

// Case of powers of s: states x_0 … x_(n−1) with x_j = s^j·x_0 and x_0 = u/a(s).
void FillContinuous(TSystemData& data, const TTransferRecord& r, int u, int y) {
  // States are declared before the pass check, so that pass 1 and pass 2 hand out the same
  // variable numbers.
  const int n = r.N, m = r.M;
  TVars x{};
  for (int j = 0; j < n; ++j) x[std::size_t(j)] = data.DeclareState();
  if (data.Pass() != kPass2) return;
  if (n == 0) {
    // With n = 0 there is no state: the block is the direct gain K·b0/a0.
    data.AddTerm(u, y, r.K * At(r.B, 0) / At(r.A, 0), 0);
    return;
  }
  const Extended an = At(r.A, n);
  // When m equals n, b/a splits into d + (b − d·a)/a, and the remainder has degree below n. For
  // example, (s+3)/(s+1) gives d = 1 and a remainder of 2/(s+1).
  const Extended d = m == n ? At(r.B, n) / an : 0;
  const int last = x[std::size_t(n - 1)];
  for (int j = 0; j < n; ++j) {
    const int xj = x[std::size_t(j)];
    // A term into a declared state adds to its derivative, because DeclareState makes each state
    // its own derivative source. Together with the input term below, this forms a_n·ẋ_(n−1) = u −
    // Σ a_j·x_j.
    data.AddTerm(xj, last, -At(r.A, j) / an, 0);
    // This gives ẋ_(j−1) = x_j, the chain that makes x_j = s^j·x_0.
    if (j >= 1) data.AddTerm(xj, x[std::size_t(j - 1)], 1, 0);
    // These are the output weights of the remainder. When m < n, d is 0 and only b_j with j ≤ m
    // appear.
    if (j <= m) data.AddTerm(xj, y, r.K * (At(r.B, j) - d * At(r.A, j)), 0);
  }
  data.AddTerm(u, last, 1 / an, 0);
  if (d != 0) data.AddTerm(u, y, r.K * d, 0);
}

// Powers of z, n ≥ 1: w_(i−1) = z^-1·w_i and a_n·w_(n−1) = z^-1·(u − Σ a_i·w_i), so w_i =
// z^i·w_0 with w_0 = u/a(z).
void FillDiscrete(TSystemData& data, const TTransferRecord& r, Extended ts, int u, int y) {
  const int n = r.N, m = r.M;
  TVars w{};
  // Internal variables are algebraic unknowns, so the z-delays become e^(−jω·ts) factors that are
  // solved at each frequency rather than integrated.
  for (int i = 0; i < n; ++i) w[std::size_t(i)] = data.DeclareInternal();
  if (data.Pass() != kPass2) return;
  const Extended an = At(r.A, n);
  const Extended d = m == n ? At(r.B, n) / an : 0;
  const int last = w[std::size_t(n - 1)];
  data.AddTerm(u, last, 1 / an, ts);
  if (d != 0) data.AddTerm(u, y, r.K * d, 0);
  for (int i = 0; i < n; ++i) {
    const int wi = w[std::size_t(i)];
    if (At(r.A, i) != 0) data.AddTerm(wi, last, -At(r.A, i) / an, ts);
    // This gives w_(i−1) = z^-1·w_i, chaining the internal variables.
    if (i >= 1) data.AddTerm(wi, w[std::size_t(i - 1)], 1, ts);
    if (i <= m) data.AddTerm(wi, y, r.K * (At(r.B, i) - d * At(r.A, i)), 0);
  }
}

// Powers of z^-1, n ≥ 1: w_i = z^-i·e with e = u/A(z^-1), in direct form.
void FillFilter(TSystemData& data, const TTransferRecord& r, Extended ts, int u, int y) {
  const int n = r.N, m = r.M, k = std::max(n, m);
  TVars w{};
  // The indices start at 1, so w[i] is z^-i·e and w[0] stays unused. The line is k = max(n, m)
  // long; for example, n = 1 and m = 2 give two delays.
  for (int i = 1; i <= k; ++i) w[std::size_t(i)] = data.DeclareInternal();
  if (data.Pass() != kPass2) return;
  const Extended a0 = At(r.A, 0);
  const Extended beta0 = At(r.B, 0) / a0;
  // w_1 = z^-1·(u − Σ α_i·w_i): the feedback terms below enter w_1 with the same delay.
  data.AddTerm(u, w[1], 1, ts);
  if (beta0 != 0) data.AddTerm(u, y, r.K * beta0, 0);
  for (int i = 1; i <= k; ++i) {
    const int wi = w[std::size_t(i)];
    if (i <= n) data.AddTerm(wi, w[1], -At(r.A, i) / a0, ts);
    if (i < k) data.AddTerm(wi, w[std::size_t(i + 1)], 1, ts);
    const Extended beta = i <= m ? At(r.B, i) / a0 : 0;
    const Extended alpha = i <= n ? At(r.A, i) / a0 : 0;
    // Because e = u − Σ α_i·w_i, y = K·(β0·e + Σ β_i·w_i) equals K·(β0·u + Σ (β_i − β0·α_i)·w_i),
    // which is the expression written here.
    data.AddTerm(wi, y, r.K * (beta - beta0 * alpha), 0);
  }
}

// A gain behind a zero-order hold of ts: v̇ = gain·u/ts and y += v − e^(−jω·ts)·v, i.e.
// gain·(1 − e^(−jω·ts))/(jω·ts).  The numerator coefficients (of z^-1) beyond the first
// enter as the same input delayed by whole sampling periods.
void FillHeld(TSystemData& data, std::span<const Extended> numerator, Extended ts, int u, int y) {
  // One state is declared in each pass, even when the numerator is empty.
  const int v = data.DeclareState();
  if (data.Pass() != kPass2) return;
  for (std::size_t i = 0; i < numerator.size(); ++i) {
    // Coefficient i of z^-i enters as the input delayed by i·ts. For example, numerator {2, 1}
    // with ts = 0.5 gives gains 4 and 2, at delays 0 and 0.5.
    data.AddTerm(u, v, numerator[i] / ts, static_cast<Extended>(i) * ts);
  }
  data.AddTerm(v, y, -1, ts);
  data.AddTerm(v, y, 1, 0);
}

}  // namespace

int RationalInternalCount(const TTransferRecord& record, TRationalForm form) {
  TTransferRecord r = record;
  // This must count exactly what FillRational declares. A refused record declares nothing, and a
  // continuous form ignores ParallelGain.
  if (Prepare(r, form) != TRefusal::None) return 0;
  if (form == TRationalForm::Continuous) return r.N;
  // Discrete forms with N = 0 use FillHeld's one state; otherwise Discrete uses N variables and
  // the filter max(N, M).
  const int body = r.N == 0 ? 1 : form == TRationalForm::Discrete ? r.N : std::max(r.N, r.M);
  return body + (r.ParallelGain != 0 ? 1 : 0);
}

void FillRational(TSystemData& data, const TTransferRecord& record, TRationalForm form, Extended ts,
                  int u, int y, const TLogObject* obj) {
  // The sampling period is checked before anything is declared, in both passes.
  if (form != TRationalForm::Continuous && !(ts > 0 && std::isfinite(ts))) {
    throw std::invalid_argument("FillRational: the sampling period must be positive");
  }
  TTransferRecord r = record;
  const TRefusal refusal = Prepare(r, form);
  // Counting y as driven even for a refused record keeps its net from being taken as an undriven
  // input in Analyse.
  if (data.Pass() != kPass2) data.AddDriver(y);
  if (refusal != TRefusal::None) {
    // The refusal is logged only in pass 1, so it appears once.
    if (data.Pass() != kPass2) {
      data.ErrorLog().Add(TLogKind::Error, 40,
                          Translate(refusal == TRefusal::Improper ? "ids_err_ngreaterm"
                                                                  : "ids_err_denominatorzero"),
                          obj);
    }
    return;
  }
  if (form == TRationalForm::Continuous) {
    FillContinuous(data, r, u, y);
    return;
  }
  if (r.N == 0) {
    std::array<Extended, kMaxRationalDegree + 1> numerator{};
    // For example, K = 2, a0 = 4 and b = {1, 3} give the held numerator {0.5, 1.5}.
    for (int i = 0; i <= r.M; ++i) numerator[std::size_t(i)] = r.K * At(r.B, i) / At(r.A, 0);
    FillHeld(data, std::span<const Extended>(numerator.data(), std::size_t(r.M) + 1), ts, u, y);
  } else if (form == TRationalForm::Discrete) {
    FillDiscrete(data, r, ts, u, y);
  } else {
    FillFilter(data, r, ts, u, y);
  }
  // The parallel path comes after the body, so its state is the last one declared, matching the +1
  // in RationalInternalCount.
  if (r.ParallelGain != 0) {
    const Extended gain = r.ParallelGain;
    FillHeld(data, std::span<const Extended>(&gain, 1), ts, u, y);
  }
}

void FillRationalWithResetHold(TSystemData& data, const TTransferRecord& record, TRationalForm form,
                               Extended ts, int u, int y, int openReset, int openHold,
                               const TLogObject* obj) {
  FillRational(data, record, form, ts, u, y, obj);
  if (data.Pass() != kPass2) {
    // ClearCandidate ignores net 0, so a port with a signal link can pass 0 here.
    data.ClearCandidate(openReset);
    data.ClearCandidate(openHold);
  }
}

void FillPath(TSystemData& data, int u, int y, Extended gain, Extended delay) {
  // A path has no variables. Pass 1 only counts the driver.
  if (data.Pass() != kPass2) {
    data.AddDriver(y);
  } else {
    data.AddTerm(u, y, gain, delay);
  }
}

void FillStateSpace(TSystemData& data, const Mat& A, const Mat& B, const Mat& C, const Mat& D,
                    std::span<const int> inputs, std::span<const int> outputs, bool discrete,
                    Extended ts) {
  const int n = A.Rows();
  const int p = static_cast<int>(inputs.size());
  const int q = static_cast<int>(outputs.size());
  // D may be 0 × 0, meaning no feedthrough; with n = 0 the B and C shapes are not checked. For
  // example, n = 2, p = 1, q = 1 needs 2×2, 2×1, 1×2 and either 1×1 or empty.
  const bool shapes =
      A.Cols() == n &&
      (n == 0 || (B.Rows() == n && B.Cols() == p && C.Rows() == q && C.Cols() == n)) &&
      ((D.Rows() == 0 && D.Cols() == 0) || (D.Rows() == q && D.Cols() == p));
  if (!shapes) throw ELinMathError("FillStateSpace");
  std::vector<int> x(static_cast<std::size_t>(n));
  // Discrete systems use internal variables fed through delays of ts, so x = z^-1·(A·x + B·u).
  // Continuous ones take their terms into derivatives.
  for (int& v : x) v = discrete ? data.DeclareInternal() : data.DeclareState();
  if (data.Pass() != kPass2) {
    for (int net : inputs) data.MarkAlgebraic(net);
    for (int net : outputs) data.AddDriver(net);
    return;
  }
  const Extended delay = discrete ? ts : 0;
  for (int i = 0; i < n; ++i) {
    // A[i][j] runs from x_j into row i, so it lands in ẋ_i, or in x_i one period later for the
    // discrete case.
    for (int j = 0; j < n; ++j) data.AddTerm(x[std::size_t(j)], x[std::size_t(i)], A[i][j], delay);
    for (int j = 0; j < p; ++j)
      data.AddTerm(inputs[std::size_t(j)], x[std::size_t(i)], B[i][j], delay);
  }
  for (int i = 0; i < q; ++i) {
    for (int j = 0; j < n; ++j)
      data.AddTerm(x[std::size_t(j)], outputs[std::size_t(i)], C[i][j], 0);
    if (D.Rows() == 0) continue;
    for (int j = 0; j < p; ++j)
      data.AddTerm(inputs[std::size_t(j)], outputs[std::size_t(i)], D[i][j], 0);
  }
}

void FillSum(TSystemData& data, std::span<const TSumInput> inputs, std::span<const int> outputs) {
  // An output net listed twice receives its terms only once.
  const std::vector<int> targets = Distinct(outputs);
  if (data.Pass() != kPass2) {
    for (int net : targets) data.AddDriver(net);
    return;
  }
  std::vector<int> sources;
  for (const TSumInput& in : inputs) sources.push_back(in.Net);
  for (int net : Distinct(sources)) {
    // The gain is the net count of signs. For example, {(3,+), (3,−), (5,+)} gives net 3 a gain of
    // 0, which AddTerm drops, and net 5 a gain of 1.
    int gain = 0;
    for (const TSumInput& in : inputs) {
      if (in.Net == net) gain += in.Negated ? -1 : 1;
    }
    for (int target : targets) data.AddTerm(net, target, gain, 0);
  }
}

void FillFreqProbe(TSystemData& data, int probeNumber, std::string_view label,
                   std::span<const int> inputNodeNets, std::span<const int> outputNodeNets) {
  // Probes with another number contribute nothing in either pass.
  if (probeNumber != data.ProbeIndex()) return;
  const std::vector<int> excited = Distinct(outputNodeNets);
  if (data.Pass() != kPass2) {
    data.SetTitle(TErrorLog::SingleLine(std::string(label)));
    for (int net : Distinct(inputNodeNets)) data.MarkOutput(net);
    for (int net : excited) {
      data.MarkInput(net);
      data.AddDriver(net);
    }
    return;
  }
  // The negative target passes AddTerm's single-driver check. The probe-fed net has its old driver
  // plus the probe, so its own value can still reach the states and outputs that use it.
  for (int net : excited) data.AddTerm(net, -net, 1, 0);
}

void FillReceiver(TSystemData& data, std::optional<int> transmitterInput, int outputNet,
                  const TLogObject* obj) {
  if (data.Pass() != kPass2) {
    if (!transmitterInput) {
      data.ErrorLog().Add(TLogKind::Error, 18, Translate("ids_drwobj_recnodata"), obj);
      return;
    }
    // The transmitter's input net is read here; marking it keeps it a computed quantity.
    data.MarkAlgebraic(*transmitterInput);
    data.AddDriver(outputNet);
    return;
  }
  // Without a transmitter, pass 2 adds nothing; the gap was already logged in pass 1.
  if (transmitterInput) data.AddTerm(*transmitterInput, outputNet, 1, 0);
}

}  // namespace cvx
