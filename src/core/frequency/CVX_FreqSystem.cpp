// SPDX-License-Identifier: GPL-3.0-or-later
// The linear model of a diagram for frequency analysis: building protocol, classification,
// reduction, elimination of the algebraic variables and evaluation of G(jω) and the poles.
#include "frequency/CVX_FreqSystem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "base/CVX_Multilingual.h"
#include "engine/CVX_ErrorLog.h"

namespace cvx {

namespace {

// These are the codes stored in m_declaredState; 0 means the variable was not declared.
constexpr char kDeclaredState = 1;
constexpr char kDeclaredInternal = 2;
constexpr char kDeclaredNetState = 3;

// Beyond 2^63 the processor's sine and cosine give up; such phases count as 0, as in
// RDMZMCopy.
constexpr Extended kPhaseLimit = 9223372036854775808.0L;

// Returns gain·e^(−jω·delay). A phase that is NaN or at least kPhaseLimit in size fails the
// negated comparison and gives 0.
Complex DelayFactor(Extended gain, Extended delay, Extended omega) {
  const Extended phase = -omega * delay;
  if (!(std::fabs(phase) < kPhaseLimit)) return Complex(0, 0);
  return Complex(gain * std::cos(phase), gain * std::sin(phase));
}

bool PairNonZero(const Complex& pair) noexcept { return pair.real() != 0 || pair.imag() != 0; }

// LU-factorises M in place.  A pivot within roundoff of zero means M is singular: raised as
// the zero division the triangular solve would meet, since the solve skips zero right-hand
// sides and could otherwise return a finite, meaningless result.
void FactorChecked(ZMat& M, Perm& p, const char* routine) {
  // The norm is the largest element modulus. A non-finite element raises NotFinite before
  // factoring.
  const int n = M.Rows();
  Extended norm = 0;
  const std::size_t count = std::size_t(n) * std::size_t(M.Cols());
  for (std::size_t k = 0; k < count; ++k) {
    const Complex& z = M.Data()[k];
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
      throw ELinMathError(routine, TLinMathFault::NotFinite);
    }
    norm = std::max(norm, ZAbs(z));
  }
  PxResize(p, n);
  ZLUFactor(M, p);
  // The tolerance scales with size and norm. For example, n = 2 and a norm of 10 give 160·MACHEPS;
  // a pivot at or below that, or NaN, counts as zero.
  const Extended tolerance = 8 * static_cast<Extended>(n) * MACHEPS * norm;
  for (int k = 0; k < n; ++k) {
    if (!(ZAbs(M[k][k]) > tolerance)) throw ELinMathError(routine, TLinMathFault::ZeroDivide);
  }
}

// target += a·b (work receives the product).
void AddProduct(const ZMat& a, const ZMat& b, ZMat& target, ZMat& work) {
  ZMMult(a, b, work);
  // target is both a summand and the result, so the sum is formed in place.
  ZMAdd(target, work, target);
}

// The sizes of a zero matrix, reusing its storage.
void ZeroShape(ZMat& m, int rows, int cols) {
  ZMResize(m, rows, cols);
  ZMZero(m);
}

}  // namespace

bool TTermMatrix::NonZero(int i, int j) const noexcept {
  // Entries count as present if they have a real part, a delay pair, or an Extra entry.
  if (HasReal() && Real[i][j] != 0) return true;
  return Delayed(i, j);
}

bool TTermMatrix::Delayed(int i, int j) const noexcept {
  // A delay pair stores (gain, delay) as real and imaginary parts, so any non-zero part marks a
  // term. Extra is searched linearly.
  if (Delay.Rows() > 0 && Delay.Cols() > 0 && PairNonZero(Delay[i][j])) return true;
  return std::any_of(Extra.begin(), Extra.end(),
                     [i, j](const TDelayTerm& t) { return t.Row == i && t.Col == j; });
}

TSystemData::TSystemData(int probeIndex, TErrorLog& errorLog, int internalCount, int nodeCount)
    : m_errorLog(errorLog),
      m_probeIndex(probeIndex),
      m_nodeCount(nodeCount),
      m_internalCount(internalCount),
      m_title(Translate("ids_bodefrm_alloutputs")) {
  // The limit keeps nodeCount + internalCount, and the slot counts derived from it, within int.
  if (nodeCount < 0 || internalCount < 0 ||
      static_cast<long long>(nodeCount) + internalCount >= (1LL << 30)) {
    throw std::invalid_argument("TSystemData: invalid variable counts");
  }
  // Variables run from 0 (no variable) to nodeCount + internalCount. Nets come first, and internal
  // variables are numbered after them.
  const std::size_t slots = std::size_t(nodeCount) + std::size_t(internalCount) + 1;
  m_candidate.assign(slots, 0);
  m_declaredState.assign(slots, 0);
  m_algebraicMark.assign(slots, 0);
  m_inputMark.assign(slots, 0);
  m_outputMark.assign(slots, 0);
  m_driverCount.assign(slots, 0);
  m_derivativeOf.assign(slots, 0);
  m_derivativeFactor.assign(slots, 0);
  m_derivativeCount.assign(slots, 0);
  // This has one more entry than slots, so that the derivers of the last variable have an end
  // offset.
  m_deriversFirst.assign(slots + 1, 0);
  m_stateIndex.assign(slots, 0);
  m_inputIndex.assign(slots, 0);
  m_algebraicIndex.assign(slots, 0);
  m_outputIndex.assign(slots, 0);
}

void TSystemData::Require(bool condition, const char* what) const {
  if (!condition) throw std::logic_error(std::string("TSystemData: ") + what);
}

// 0 is accepted here; callers treat it as "none".
int TSystemData::CheckVar(int var, const char* what) const {
  if (var < 0 || var > m_nodeCount + m_internalCount) {
    throw std::out_of_range(std::string("TSystemData.") + what + ": variable " +
                            std::to_string(var) + " out of range");
  }
  return var;
}

int TSystemData::CheckNet(int net, const char* what) const {
  if (net < 0 || net > m_nodeCount) {
    throw std::out_of_range(std::string("TSystemData.") + what + ": net " + std::to_string(net) +
                            " out of range");
  }
  return net;
}

// The order is fixed by the stage checks: pass 1, Analyse, pass 2, then Reduce. The same fill must
// run in both passes, declaring identically.
int TSystemData::Assemble(const std::function<void(TSystemData&)>& fill) {
  BeginPass(kPass1);
  fill(*this);
  const int chosen = Analyse();
  BeginPass(kPass2);
  fill(*this);
  // The chosen input has no driver. Its self-term carries its value to the states integrating it
  // and to outputs observing it, as a probe's term does.
  if (chosen != 0) AddTerm(chosen, chosen, 1, 0);
  Reduce();
  return chosen;
}

void TSystemData::BeginPass(int pass) {
  if (pass == kPass1) {
    Require(m_stage == TStage::Created, "pass 1 must start a new model");
    m_stage = TStage::Pass1;
  } else if (pass == kPass2) {
    Require(m_stage == TStage::Analysed, "pass 2 must follow Analyse");
    m_stage = TStage::Pass2;
  } else {
    throw std::invalid_argument("TSystemData.BeginPass: pass must be 1 or 2");
  }
  m_pass = pass;
  // Resetting the counter makes both passes number internal variables from nodeCount + 1 in the
  // same order.
  m_internalCounter = 0;
}

int TSystemData::DeclareState() {
  Require(m_stage == TStage::Pass1 || m_stage == TStage::Pass2, "DeclareState outside a pass");
  if (m_internalCounter >= m_internalCount) {
    throw std::out_of_range("TSystemData.DeclareState: more internal variables than counted");
  }
  // For example, with nodeCount 10 the first internal variable declared is 11.
  const int var = m_nodeCount + ++m_internalCounter;
  if (m_pass == kPass1) {
    const std::size_t s = Slot(var);
    m_declaredState[s] = kDeclaredState;
    // A declared state is its own derivative source with factor 1, so terms sent to it build its
    // derivative row.
    m_derivativeOf[s] = var;
    m_derivativeFactor[s] = 1;
    // Nets made states may already integrate this variable.
    ++m_derivativeCount[s];
    // FinishPass2 compares this with the count from pass 2.
    m_declaredInPass1 = m_internalCounter;
  } else {
    Require(m_declaredState[Slot(var)] == kDeclaredState, "declarations differ between passes");
  }
  return var;
}

int TSystemData::DeclareInternal() {
  Require(m_stage == TStage::Pass1 || m_stage == TStage::Pass2, "DeclareInternal outside a pass");
  if (m_internalCounter >= m_internalCount) {
    throw std::out_of_range("TSystemData.DeclareInternal: more internal variables than counted");
  }
  const int var = m_nodeCount + ++m_internalCounter;
  if (m_pass == kPass1) {
    m_declaredState[Slot(var)] = kDeclaredInternal;
    // Internal variables are marked algebraic so that Analyse gives them z indices.
    m_algebraicMark[Slot(var)] = 1;
    m_declaredInPass1 = m_internalCounter;
  } else {
    Require(m_declaredState[Slot(var)] == kDeclaredInternal, "declarations differ between passes");
  }
  return var;
}

void TSystemData::DeclareNetState(int net, int source, Extended factor) {
  Require(m_stage == TStage::Pass1, "DeclareNetState outside pass 1");
  CheckNet(net, "DeclareNetState");
  CheckVar(source, "DeclareNetState");
  if (!std::isfinite(factor)) throw ELinMathError("DeclareNetState", TLinMathFault::NotFinite);
  const std::size_t s = Slot(net);
  // The first declaration of a net wins. Net 0 and nets already declared keep their state
  // unchanged.
  if (net == 0 || m_declaredState[s] != 0) return;
  m_declaredState[s] = kDeclaredNetState;
  m_derivativeOf[s] = source;
  m_derivativeFactor[s] = factor;
  // A source of 0 leaves a state with no derivative terms.
  if (source != 0) ++m_derivativeCount[Slot(source)];
}

void TSystemData::MarkCandidate(int net) {
  Require(m_stage == TStage::Pass1, "MarkCandidate outside pass 1");
  if (CheckNet(net, "MarkCandidate") != 0) m_candidate[Slot(net)] = 1;
}

void TSystemData::ClearCandidate(int net) {
  Require(m_stage == TStage::Pass1, "ClearCandidate outside pass 1");
  if (CheckNet(net, "ClearCandidate") != 0) m_candidate[Slot(net)] = 0;
}

void TSystemData::MarkInput(int net) {
  Require(m_stage == TStage::Pass1, "MarkInput outside pass 1");
  if (CheckNet(net, "MarkInput") != 0) m_inputMark[Slot(net)] = 1;
}

void TSystemData::MarkOutput(int net) {
  Require(m_stage == TStage::Pass1, "MarkOutput outside pass 1");
  if (CheckNet(net, "MarkOutput") != 0) m_outputMark[Slot(net)] = 1;
}

void TSystemData::MarkAlgebraic(int var) {
  Require(m_stage == TStage::Pass1, "MarkAlgebraic outside pass 1");
  if (CheckVar(var, "MarkAlgebraic") != 0) m_algebraicMark[Slot(var)] = 1;
}

void TSystemData::AddDriver(int var) {
  Require(m_stage == TStage::Pass1, "AddDriver outside pass 1");
  // Driver counts decide the automatic input (0), the automatic outputs (1) and short circuits
  // (more than 1).
  if (CheckVar(var, "AddDriver") != 0) ++m_driverCount[Slot(var)];
}

int TSystemData::Analyse() {
  Require(m_stage == TStage::Pass1, "Analyse must follow pass 1");
  const int total = m_nodeCount + m_internalCount;

  // A probe that feeds a net cuts it from its driver, also from an integrator that made it a
  // state: the net is the input then.
  for (int net = 1; net <= m_nodeCount; ++net) {
    const std::size_t s = Slot(net);
    if (m_declaredState[s] != kDeclaredNetState || !m_inputMark[s]) continue;
    // The source loses this deriver, so the deriver list built below leaves out the cut net.
    if (m_derivativeOf[s] != 0) --m_derivativeCount[Slot(m_derivativeOf[s])];
    m_declaredState[s] = 0;
    m_derivativeOf[s] = 0;
    m_derivativeFactor[s] = 0;
  }
  auto isState = [this](std::size_t s) {
    return m_declaredState[s] == kDeclaredState || m_declaredState[s] == kDeclaredNetState;
  };
  // States in ascending variable number: nets made states first, then internal ones.
  m_stateCount = 0;
  for (int v = 1; v <= total; ++v) {
    // For example, nets 2 and 7 made states and internal state 11 get indices 1, 2 and 3.
    if (isState(Slot(v))) m_stateIndex[Slot(v)] = ++m_stateCount;
  }
  // The states deriving from each variable, for AddTerm.
  m_deriversFirst.assign(std::size_t(total) + 2, 0);
  // Prefix sums: the derivers of v occupy m_derivers[first[v] … first[v+1]).
  for (int v = 1; v <= total; ++v) {
    m_deriversFirst[Slot(v) + 1] = m_deriversFirst[Slot(v)] + m_derivativeCount[Slot(v)];
  }
  m_derivers.assign(std::size_t(m_deriversFirst[Slot(total) + 1]), 0);
  {
    // Each source has a write cursor, starting at its first offset.
    std::vector<int> next(m_deriversFirst.begin(), m_deriversFirst.end() - 1);
    for (int v = 1; v <= total; ++v) {
      const int source = m_derivativeOf[Slot(v)];
      // Only variables still classed as states are listed under their source.
      if (isState(Slot(v)) && source != 0) m_derivers[std::size_t(next[Slot(source)]++)] = v;
    }
  }

  int chosen = 0;
  const bool inputMarked =
      std::any_of(m_inputMark.begin() + 1, m_inputMark.begin() + 1 + m_nodeCount,
                  [](char c) { return c != 0; });
  // Without a probe input, the undriven candidate net becomes the input. Each further one logs
  // fatal code 12 and the last one found is kept; none at all logs code 45.
  if (!inputMarked) {
    for (int net = 1; net <= m_nodeCount; ++net) {
      if (!m_candidate[Slot(net)] || m_driverCount[Slot(net)] != 0) continue;
      if (chosen != 0) m_errorLog.Add(TLogKind::Fatal, 12, Translate("ids_toomanyopeninputnodes"));
      chosen = net;
    }
    if (chosen == 0) {
      m_errorLog.Add(TLogKind::Fatal, 45, Translate("ids_errmissinginputnode"));
    } else {
      m_inputMark[Slot(chosen)] = 1;
    }
  }

  const bool outputMarked =
      std::any_of(m_outputMark.begin() + 1, m_outputMark.begin() + 1 + m_nodeCount,
                  [](char c) { return c != 0; });
  // Without probe outputs, every candidate driven exactly once is observed; if there is none, code
  // 46 is logged.
  if (!outputMarked) {
    bool found = false;
    for (int net = 1; net <= m_nodeCount; ++net) {
      if (m_candidate[Slot(net)] && m_driverCount[Slot(net)] == 1) {
        m_outputMark[Slot(net)] = 1;
        found = true;
      }
    }
    if (!found) m_errorLog.Add(TLogKind::Fatal, 46, Translate("ids_errmissingoutputnode"));
  }

  m_inputCount = 0;
  m_inputs.clear();
  m_outputs.clear();
  // Inputs and outputs get 1-based indices in ascending net order.
  for (int net = 1; net <= m_nodeCount; ++net) {
    if (m_inputMark[Slot(net)]) {
      m_inputIndex[Slot(net)] = ++m_inputCount;
      m_inputs.push_back(net);
    }
    if (m_outputMark[Slot(net)]) {
      m_outputs.push_back(net);
      m_outputIndex[Slot(net)] = static_cast<int>(m_outputs.size());
    }
  }

  // Every net that is neither an input nor a state is algebraic, outputs and derivative
  // sources included: such a net is computed (and may be read by other blocks) besides being
  // observed or integrated.  Left out of z, its readers would see 0.
  m_algebraicCount = 0;
  for (int net = 1; net <= m_nodeCount; ++net) {
    const std::size_t s = Slot(net);
    const bool input = m_inputMark[s] != 0;
    m_algebraicMark[s] = input || isState(s) ? 0 : 1;
    const int drivers = m_driverCount[s];
    // A net may have two drivers only as an input (its old driver plus the probe). For example,
    // three drivers, or two on a non-input net, are fatal.
    if (drivers > 1 && !(drivers == 2 && input)) {
      m_errorLog.Add(TLogKind::Fatal, 15, Translate("ids_errshortcircuit"));
    }
  }
  // This runs over all variables, so internal variables marked by DeclareInternal get indices
  // after the nets.
  for (int v = 1; v <= total; ++v) {
    const std::size_t s = Slot(v);
    if (m_algebraicMark[s] && !isState(s) && !m_inputMark[s]) {
      m_algebraicIndex[s] = ++m_algebraicCount;
    }
  }
  m_stage = TStage::Analysed;
  return chosen;
}

TVarClass TSystemData::Class(int var) const {
  const std::size_t s = Slot(CheckVar(var, "Class"));
  if (var == 0) return TVarClass::None;
  // Classes are checked in the order state, input, algebraic; after Reduce a removed variable has
  // index 0 and is None.
  if (m_stateIndex[s] > 0) return TVarClass::State;
  if (m_inputIndex[s] > 0) return TVarClass::Input;
  if (m_algebraicIndex[s] > 0) return TVarClass::Algebraic;
  return TVarClass::None;
}

int TSystemData::StateIndex(int var) const {
  return m_stateIndex[Slot(CheckVar(var, "StateIndex"))];
}
int TSystemData::InputIndex(int var) const {
  return m_inputIndex[Slot(CheckVar(var, "InputIndex"))];
}
int TSystemData::AlgebraicIndex(int var) const {
  return m_algebraicIndex[Slot(CheckVar(var, "AlgebraicIndex"))];
}
int TSystemData::OutputIndex(int var) const {
  return m_outputIndex[Slot(CheckVar(var, "OutputIndex"))];
}
int TSystemData::DriverCount(int var) const {
  return m_driverCount[Slot(CheckVar(var, "DriverCount"))];
}
bool TSystemData::IsCandidate(int net) const {
  return m_candidate[Slot(CheckNet(net, "IsCandidate"))] != 0;
}
int TSystemData::DerivativeOf(int var) const {
  return m_derivativeOf[Slot(CheckVar(var, "DerivativeOf"))];
}
Extended TSystemData::DerivativeFactor(int var) const {
  return m_derivativeFactor[Slot(CheckVar(var, "DerivativeFactor"))];
}
int TSystemData::DerivativeCount(int var) const {
  return m_derivativeCount[Slot(CheckVar(var, "DerivativeCount"))];
}

int TSystemData::RowCount(TRowClass c) const noexcept {
  switch (c) {
    case TRowClass::X:
      return m_stateCount;
    case TRowClass::Z:
      return m_algebraicCount;
    case TRowClass::Y:
      return OutputCount();
  }
  return 0;
}

int TSystemData::ColCount(TColClass c) const noexcept {
  switch (c) {
    case TColClass::X:
      return m_stateCount;
    case TColClass::U:
      return m_inputCount;
    case TColClass::Z:
      return m_algebraicCount;
  }
  return 0;
}

namespace {

// This relies on the kind order given above kColOf: three row groups of three kinds.
constexpr int RowOf(TTermKind kind) { return static_cast<int>(kind) / 3; }  // 0 x, 1 z, 2 y

// The column class of each kind: Axx x, Axu u, Axz z, Zx x, Zz z, Zu u, Yx x, Yz z, Yu u.
constexpr std::array<int, kTermKindCount> kColOf = {0, 1, 2, 0, 2, 1, 0, 2, 1};  // 0 x, 1 u, 2 z

}  // namespace

void TSystemData::WriteTerm(TTermKind kind, int row, int col, Extended gain, Extended delay) {
  // Matrices are created lazily at full size from the current counts. Undelayed gains add into
  // Real; delayed ones are kept as (gain, delay) pairs.
  TTermMatrix& term = TermRef(kind);
  const int rows = RowCount(static_cast<TRowClass>(RowOf(kind)));
  const int cols = ColCount(static_cast<TColClass>(kColOf[static_cast<std::size_t>(kind)]));
  if (delay == 0) {
    if (!term.HasReal()) term.Real = MCreate(rows, cols);
    term.Real[row][col] += gain;
    return;
  }
  if (term.Delay.Rows() == 0 || term.Delay.Cols() == 0) term.Delay = ZMCreate(rows, cols);
  Complex& pair = term.Delay[row][col];
  // For example, gain 2 at delay 0.1 and then gain 3 at delay 0.1 give the pair (5, 0.1), while
  // gain 1 at delay 0.2 goes to Extra.
  if (!PairNonZero(pair)) {
    pair = Complex(gain, delay);
  } else if (pair.imag() == delay) {
    pair = Complex(pair.real() + gain, delay);
  } else {
    // One element, several different delays: the further ones go beside the matrix.
    for (TDelayTerm& extra : term.Extra) {
      if (extra.Row == row && extra.Col == col && extra.Delay == delay) {
        extra.Gain += gain;
        return;
      }
    }
    term.Extra.push_back({row, col, gain, delay});
  }
}

void TSystemData::AddTerm(int from, int to, Extended gain, Extended delay) {
  Require(m_stage == TStage::Pass2, "AddTerm outside pass 2");
  CheckVar(from, "AddTerm");
  if (to < 0) {
    CheckVar(-to, "AddTerm");
  } else {
    CheckVar(to, "AddTerm");
  }
  if (!std::isfinite(gain) || !std::isfinite(delay)) {
    throw ELinMathError("AddTerm", TLinMathFault::NotFinite);
  }
  // A zero gain adds nothing; a delay pair (0, T) would only keep variables alive in Reduce.
  if (from == 0 || to == 0 || gain == 0) return;
  // A positive target with several drivers takes nothing. This is how a probe-fed net is cut from
  // its old driver; FillFreqProbe uses a negative target to pass.
  if (to > 0 && m_driverCount[Slot(to)] > 1) return;
  const int target = to < 0 ? -to : to;

  int col = 0;
  int colClass = 0;  // 0 x, 1 u, 2 z
  // The column class follows the source, with inputs checked first. A source with no index
  // contributes nothing.
  if (m_inputIndex[Slot(from)] > 0) {
    col = m_inputIndex[Slot(from)] - 1;
    colClass = 1;
  } else if (m_stateIndex[Slot(from)] > 0) {
    col = m_stateIndex[Slot(from)] - 1;
    colClass = 0;
  } else if (m_algebraicIndex[Slot(from)] > 0) {
    col = m_algebraicIndex[Slot(from)] - 1;
    colClass = 2;
  } else {
    return;
  }
  static constexpr TTermKind kX[] = {TTermKind::Axx, TTermKind::Axu, TTermKind::Axz};
  static constexpr TTermKind kZ[] = {TTermKind::Zx, TTermKind::Zu, TTermKind::Zz};
  static constexpr TTermKind kY[] = {TTermKind::Yx, TTermKind::Yu, TTermKind::Yz};
  const std::size_t s = Slot(target);
  // There is one term per state that derives from the target, scaled by its factor. For example, a
  // net state with factor 0.5 deriving from net 4 turns a gain of 2 into net 4 into 1 in its A
  // row.
  for (int k = m_deriversFirst[s]; k < m_deriversFirst[s + 1]; ++k) {
    const std::size_t state = Slot(m_derivers[std::size_t(k)]);
    const Extended scaled = gain * m_derivativeFactor[state];
    if (!std::isfinite(scaled)) throw ELinMathError("AddTerm", TLinMathFault::NotFinite);
    WriteTerm(kX[colClass], m_stateIndex[state] - 1, col, scaled, delay);
  }
  // A target can be both observed and algebraic; then it is written to both the Y and Z rows.
  if (m_outputIndex[s] > 0) WriteTerm(kY[colClass], m_outputIndex[s] - 1, col, gain, delay);
  if (m_algebraicIndex[s] > 0) WriteTerm(kZ[colClass], m_algebraicIndex[s] - 1, col, gain, delay);
}

void TSystemData::FinishPass2() {
  Require(m_stage == TStage::Pass2, "pass 2 has not run");
  // The counter kept from pass 1 must equal the one reached in pass 2.
  Require(m_internalCounter == m_declaredInPass1,
          "objects declared a different number of internal variables in the two passes");
  // An observed net that is a state shows the state itself.
  for (int net = 1; net <= m_nodeCount; ++net) {
    const std::size_t s = Slot(net);
    // Terms sent to a state build its derivative, so an observed state needs this explicit
    // identity in Yx.
    if (m_stateIndex[s] > 0 && m_outputIndex[s] > 0)
      WriteTerm(TTermKind::Yx, m_outputIndex[s] - 1, m_stateIndex[s] - 1, 1, 0);
  }
}

// Keeps only the states and algebraic variables that the outputs reach backwards, through Yx/Yz
// and then Axx/Axz or Zx/Zz. Inputs and outputs are all kept.
void TSystemData::Reduce() {
  FinishPass2();
  const int nx = m_stateCount;
  const int nz = m_algebraicCount;
  std::vector<char> keepX(std::size_t(nx), 0);
  std::vector<char> keepZ(std::size_t(nz), 0);
  std::vector<std::pair<int, int>> work;  // (0 x / 1 z, position)

  auto mark = [&](int cls, int pos) {
    std::vector<char>& keep = cls == 0 ? keepX : keepZ;
    if (!keep[std::size_t(pos)]) {
      keep[std::size_t(pos)] = 1;
      work.emplace_back(cls, pos);
    }
  };
  auto markColumns = [&](TTermKind kind, int row, int cls) {
    const TTermMatrix& term = Term(kind);
    if (term.Empty()) return;
    const int cols = cls == 0 ? nx : nz;
    for (int j = 0; j < cols; ++j) {
      if (term.NonZero(row, j)) mark(cls, j);
    }
  };
  for (int i = 0; i < OutputCount(); ++i) {
    markColumns(TTermKind::Yx, i, 0);
    markColumns(TTermKind::Yz, i, 1);
  }
  // Each variable is marked, and pushed, once, so the search ends.
  while (!work.empty()) {
    const auto [cls, pos] = work.back();
    work.pop_back();
    markColumns(cls == 0 ? TTermKind::Axx : TTermKind::Zx, pos, 0);
    markColumns(cls == 0 ? TTermKind::Axz : TTermKind::Zz, pos, 1);
  }

  // New positions (-1: removed).
  std::vector<int> mapX(std::size_t(nx), -1), mapZ(std::size_t(nz), -1);
  int keptX = 0, keptZ = 0;
  for (int i = 0; i < nx; ++i) {
    if (keepX[std::size_t(i)]) mapX[std::size_t(i)] = keptX++;
  }
  for (int i = 0; i < nz; ++i) {
    if (keepZ[std::size_t(i)]) mapZ[std::size_t(i)] = keptZ++;
  }
  const int nu = m_inputCount;
  const int ny = OutputCount();
  // Inputs and outputs are never removed, so their maps are identities.
  std::vector<int> identityU(static_cast<std::size_t>(nu)), identityY(static_cast<std::size_t>(ny));
  for (int i = 0; i < nu; ++i) identityU[std::size_t(i)] = i;
  for (int i = 0; i < ny; ++i) identityY[std::size_t(i)] = i;
  auto rowMap = [&](TTermKind kind) -> const std::vector<int>& {
    const int r = RowOf(kind);
    return r == 0 ? mapX : r == 1 ? mapZ : identityY;
  };
  auto colMap = [&](TTermKind kind) -> const std::vector<int>& {
    const int c = kColOf[static_cast<std::size_t>(kind)];
    return c == 0 ? mapX : c == 1 ? identityU : mapZ;
  };
  auto keptCount = [&](const std::vector<int>& map, bool identity) {
    return identity ? static_cast<int>(map.size())
                    : static_cast<int>(
                          std::count_if(map.begin(), map.end(), [](int k) { return k >= 0; }));
  };

  for (int k = 0; k < kTermKindCount; ++k) {
    const auto kind = static_cast<TTermKind>(k);
    TTermMatrix& term = TermRef(kind);
    const std::vector<int>& rm = rowMap(kind);
    const std::vector<int>& cm = colMap(kind);
    const int rows = keptCount(rm, RowOf(kind) == 2);
    const int cols = keptCount(cm, kColOf[std::size_t(k)] == 1);
    if (term.HasReal()) {
      Mat reduced = MCreate(rows, cols);
      for (int i = 0; i < term.Real.Rows(); ++i) {
        if (rm[std::size_t(i)] < 0) continue;
        for (int j = 0; j < term.Real.Cols(); ++j) {
          if (cm[std::size_t(j)] >= 0)
            reduced[rm[std::size_t(i)]][cm[std::size_t(j)]] = term.Real[i][j];
        }
      }
      // With a dimension of 0, the stored matrix is a default Mat.
      term.Real = rows > 0 && cols > 0 ? std::move(reduced) : Mat();
    }
    if (term.Delay.Rows() > 0 && term.Delay.Cols() > 0) {
      ZMat reduced = ZMCreate(rows, cols);
      for (int i = 0; i < term.Delay.Rows(); ++i) {
        if (rm[std::size_t(i)] < 0) continue;
        for (int j = 0; j < term.Delay.Cols(); ++j) {
          if (cm[std::size_t(j)] >= 0)
            reduced[rm[std::size_t(i)]][cm[std::size_t(j)]] = term.Delay[i][j];
        }
      }
      term.Delay = rows > 0 && cols > 0 ? std::move(reduced) : ZMat();
    }
    std::vector<TDelayTerm> extra;
    // Extra entries in removed rows or columns are dropped; the rest are renumbered.
    for (const TDelayTerm& t : term.Extra) {
      const int r = rm[std::size_t(t.Row)];
      const int c = cm[std::size_t(t.Col)];
      if (r >= 0 && c >= 0) extra.push_back({r, c, t.Gain, t.Delay});
    }
    term.Extra = std::move(extra);
  }

  const int total = m_nodeCount + m_internalCount;
  for (int v = 1; v <= total; ++v) {
    const std::size_t s = Slot(v);
    // A removed variable maps to −1, so its index becomes 0 and Class reports None.
    if (m_stateIndex[s] > 0) m_stateIndex[s] = mapX[std::size_t(m_stateIndex[s] - 1)] + 1;
    if (m_algebraicIndex[s] > 0) {
      m_algebraicIndex[s] = mapZ[std::size_t(m_algebraicIndex[s] - 1)] + 1;
    }
  }
  m_stateCount = keptX;
  m_algebraicCount = keptZ;
  m_stage = TStage::Reduced;
}

bool TSystemData::TermAtOmega(TTermKind kind, ZMat& out) const {
  const TTermMatrix& term = Term(kind);
  // An empty term returns false, and callers treat it as zero.
  if (term.Empty()) return false;
  const bool delay = term.Delay.Rows() > 0 && term.Delay.Cols() > 0;
  if (term.HasReal()) {
    RDMZMCopy(&term.Real, delay ? &term.Delay : nullptr, out, m_omega);
  } else if (delay) {
    RDMZMCopy(nullptr, &term.Delay, out, m_omega);
  } else {
    ZeroShape(out, RowCount(static_cast<TRowClass>(RowOf(kind))),
              ColCount(static_cast<TColClass>(kColOf[static_cast<std::size_t>(kind)])));
  }
  // Extra entries add their own gain·e^(−jω·delay) on top of the matrix value.
  for (const TDelayTerm& t : term.Extra) out[t.Row][t.Col] += DelayFactor(t.Gain, t.Delay, m_omega);
  return true;
}

// Decides which of A, B, C and D vary with ω: either a delayed term directly in them, or a path
// from x or u through Z that contains a delay. Later frequencies recompute only these.
void TSystemData::NoteDelayDependence() {
  const int nz = m_algebraicCount;
  // Which algebraic variables the states (or the inputs) reach through Zx (Zu) and Zz, by a
  // path of ordinary terms only (real) or by one through a delayed term (delay).
  struct TReach {
    std::vector<char> Real, Delay;
  };
  auto reachFrom = [&](TTermKind source, int sourceCols) {
    TReach reach{std::vector<char>(std::size_t(nz), 0), std::vector<char>(std::size_t(nz), 0)};
    const TTermMatrix& src = Term(source);
    const TTermMatrix& zz = Term(TTermKind::Zz);
    std::vector<std::pair<int, bool>> work;
    // Each z can be visited twice, once per flag, so the worklist ends.
    auto visit = [&](int z, bool delayed) {
      std::vector<char>& flag = delayed ? reach.Delay : reach.Real;
      if (!flag[std::size_t(z)]) {
        flag[std::size_t(z)] = 1;
        work.emplace_back(z, delayed);
      }
    };
    if (!src.Empty()) {
      for (int r = 0; r < nz; ++r) {
        for (int c = 0; c < sourceCols; ++c) {
          if (src.HasReal() && src.Real[r][c] != 0) visit(r, false);
          if (src.Delayed(r, c)) visit(r, true);
        }
      }
    }
    while (!work.empty() && !zz.Empty()) {
      const auto [c, delayed] = work.back();
      work.pop_back();
      for (int r = 0; r < nz; ++r) {
        if (zz.HasReal() && zz.Real[r][c] != 0) visit(r, delayed);
        // Crossing a delayed Zz link makes everything beyond it delay-reached.
        if (zz.Delayed(r, c)) visit(r, true);
      }
    }
    return reach;
  };
  auto dependent = [&](TTermKind direct, TTermKind through, int rows, const TReach& reach) {
    if (Term(direct).HasDelay()) return true;
    const TTermMatrix& t = Term(through);
    if (t.Empty()) return false;
    for (int i = 0; i < rows; ++i) {
      for (int c = 0; c < nz; ++c) {
        const bool reached = reach.Real[std::size_t(c)] || reach.Delay[std::size_t(c)];
        // A term depends on ω if its link into z is delayed and z is reached at all, or if its
        // link is real and z is reached through a delay.
        if (t.Delayed(i, c) && reached) return true;
        if (t.HasReal() && t.Real[i][c] != 0 && reach.Delay[std::size_t(c)]) return true;
      }
    }
    return false;
  };
  const TReach fromX = reachFrom(TTermKind::Zx, m_stateCount);
  const TReach fromU = reachFrom(TTermKind::Zu, m_inputCount);
  m_delayA = dependent(TTermKind::Axx, TTermKind::Axz, m_stateCount, fromX);
  m_delayB = dependent(TTermKind::Axu, TTermKind::Axz, m_stateCount, fromU);
  m_delayC = dependent(TTermKind::Yx, TTermKind::Yz, OutputCount(), fromX);
  m_delayD = dependent(TTermKind::Yu, TTermKind::Yz, OutputCount(), fromU);
}

// Eliminates z from z = Zx·x + Zu·u + Zz·z, so that A = Axx + Axz·Wx, B = Axu + Axz·Wu, C = Yx +
// Yz·Wx and D = Yu + Yz·Wu.
void TSystemData::ComputeStateSpace(bool first) {
  const int nx = m_stateCount, nu = m_inputCount, nz = m_algebraicCount, ny = OutputCount();
  const bool needA = nx > 0 && (first || m_delayA);
  const bool needB = nx > 0 && (first || m_delayB);
  const bool needC = nx > 0 && (first || m_delayC);
  // D is needed even without states, because Yu + Yz·Wu needs no x.
  const bool needD = first || m_delayD;

  auto at = [&](TTermKind kind) -> const ZMat* {
    const std::size_t k = static_cast<std::size_t>(kind);
    // Each value at ω is cached in m_atOmega, with its presence noted.
    m_present[k] = TermAtOmega(kind, m_atOmega[k]);
    return m_present[k] ? &m_atOmega[k] : nullptr;
  };
  const ZMat* zx = nz > 0 && (needA || needC) ? at(TTermKind::Zx) : nullptr;
  const ZMat* zu = nz > 0 && (needB || needD) ? at(TTermKind::Zu) : nullptr;
  const ZMat* axz = nz > 0 && (needA || needB) ? at(TTermKind::Axz) : nullptr;
  const ZMat* yz = nz > 0 && (needC || needD) ? at(TTermKind::Yz) : nullptr;

  // W_x = (I − Zz)^-1 Zx and W_u = (I − Zz)^-1 Zu, only where they are used.
  const bool wantWx = zx != nullptr && ((needA && axz) || (needC && yz));
  const bool wantWu = zu != nullptr && ((needB && axz) || (needD && yz));
  if (wantWx || wantWu) {
    const ZMat* zz = at(TTermKind::Zz);
    if (zz != nullptr) {
      ZMNeg(*zz, m_iMinusZz);
    } else {
      ZeroShape(m_iMinusZz, nz, nz);
    }
    for (int i = 0; i < nz; ++i) m_iMinusZz[i][i] += 1;
    // A singular I − Zz, such as an algebraic loop of gain 1, raises ZeroDivide under the name
    // "LUSolve".
    FactorChecked(m_iMinusZz, m_perm, "LUSolve");
    auto solve = [&](const ZMat& rhs, ZMat& w) {
      ZMResize(w, nz, rhs.Cols());
      for (int j = 0; j < rhs.Cols(); ++j) {
        ZGetCol(rhs, j, m_col);
        ZLUSolve(m_iMinusZz, m_perm, m_col, m_sol);
        ZSetCol(w, j, m_sol);
      }
    };
    if (wantWx) solve(*zx, m_wx);
    if (wantWu) solve(*zu, m_wu);
  }

  if (needA) {
    ZeroShape(m_aComplex, nx, nx);
    if (const ZMat* axx = at(TTermKind::Axx)) ZMAdd(m_aComplex, *axx, m_aComplex);
    if (wantWx && axz) AddProduct(*axz, m_wx, m_aComplex, m_work);
  }
  if (needB) {
    ZeroShape(m_b, nx, nu);
    if (const ZMat* axu = at(TTermKind::Axu)) ZMAdd(m_b, *axu, m_b);
    if (wantWu && axz) AddProduct(*axz, m_wu, m_b, m_work);
  }
  if (needC) {
    ZeroShape(m_c, ny, nx);
    if (const ZMat* yx = at(TTermKind::Yx)) ZMAdd(m_c, *yx, m_c);
    if (wantWx && yz) AddProduct(*yz, m_wx, m_c, m_work);
  }
  if (needD) {
    ZeroShape(m_d, ny, nu);
    if (const ZMat* yu = at(TTermKind::Yu)) ZMAdd(m_d, *yu, m_d);
    if (wantWu && yz) AddProduct(*yz, m_wu, m_d, m_work);
  }

  if (first) {
    m_aIsReal = nx > 0 && !m_delayA;
    m_hessenberg = false;
    // A real A is reduced once to Hessenberg form H, and Q is kept. Since G = C·Q·(jωI −
    // H)^-1·Qᵀ·B, B and C are transformed whenever they are recomputed.
    if (m_aIsReal) {
      // No delay reaches A, so its value is real at every frequency; any imaginary part is
      // roundoff of the complex elimination.
      MResize(m_aReal, nx, nx);
      for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < nx; ++j) m_aReal[i][j] = m_aComplex[i][j].real();
      }
      Vec diag, beta;
      HFactor(m_aReal, diag, beta);
      MakeHQ(m_aReal, diag, beta, m_q);
      MakeH(m_aReal, m_aReal);
      RMZMCopy(m_q, m_qz);
      m_hessenberg = true;
    }
  }
  if (m_hessenberg) {
    if (needB) {
      ZMAMMult(m_qz, m_b, m_work);
      std::swap(m_b, m_work);
    }
    if (needC) {
      ZMMult(m_c, m_qz, m_work);
      std::swap(m_c, m_work);
    }
  }
}

void TSystemData::PrepareFrequency(bool first) {
  if (first) {
    Require(m_stage == TStage::Reduced || m_stage == TStage::Prepared,
            "PrepareFrequency must follow Reduce");
    NoteDelayDependence();
  } else {
    Require(m_stage == TStage::Prepared, "PrepareFrequency(first) has not run");
  }
  if (!std::isfinite(m_omega)) throw ELinMathError("PrepareFrequency", TLinMathFault::NotFinite);
  // Until the model is complete again a failure leaves it unprepared.
  m_stage = TStage::Reduced;
  ComputeStateSpace(first);
  m_preparedOmega = m_omega;
  m_stage = TStage::Prepared;
}

const ZMat& TSystemData::Evaluate() {
  Require(m_stage == TStage::Prepared, "Evaluate before PrepareFrequency");
  // A changed ω recomputes only the delay-dependent matrices.
  if (m_omega != m_preparedOmega) PrepareFrequency(false);
  const int nx = m_stateCount, nu = m_inputCount, ny = OutputCount();
  ZeroShape(m_g, ny, nu);
  // G = C·(jωI − A)^-1·B + D, solved column by column. Without states, inputs or outputs, only D
  // remains.
  if (nx > 0 && nu > 0 && ny > 0) {
    // M = jωI − A
    ZMResize(m_m, nx, nx);
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < nx; ++j) {
        // When A is real, m_aReal holds the Hessenberg form, which matches the transformed B and
        // C.
        m_m[i][j] = m_aIsReal ? Complex(-m_aReal[i][j], 0) : -m_aComplex[i][j];
      }
      m_m[i][i] += Complex(0, m_omega);
    }
    // An ω at a pole on the imaginary axis makes M singular, which raises ZeroDivide.
    FactorChecked(m_m, m_perm, "ZLUSolve");
    ZMResize(m_x, nx, nu);
    for (int k = 0; k < nu; ++k) {
      ZGetCol(m_b, k, m_col);
      ZLUSolve(m_m, m_perm, m_col, m_sol);
      ZSetCol(m_x, k, m_sol);
    }
    ZMMult(m_c, m_x, m_g);
  }
  ZMAdd(m_g, m_d, m_g);
  const std::size_t count = std::size_t(ny) * std::size_t(nu);
  // Any non-finite element of G raises NotFinite instead of being returned.
  for (std::size_t k = 0; k < count; ++k) {
    const Complex& z = m_g.Data()[k];
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
      throw ELinMathError("Evaluate", TLinMathFault::NotFinite);
    }
  }
  return m_g;
}

std::vector<Complex> TSystemData::ComputePoles() const {
  Require(m_stage == TStage::Prepared, "ComputePoles before PrepareFrequency");
  // When A depends on delays, it has no fixed eigenvalues, and one indeterminable pair is
  // returned.
  if (!m_aIsReal) return {Complex(IndeterminablePole(), IndeterminablePole())};
  // The Schur form works on a copy: Evaluate still needs A.
  Mat t = m_aReal;
  Schur(t);
  Vec re, im;
  // H is similar to A, so its eigenvalues are the poles.
  SchurEvals(t, re, im);
  std::vector<Complex> poles;
  poles.reserve(std::size_t(re.Dim()));
  for (int i = 0; i < re.Dim(); ++i) poles.emplace_back(re[i], im[i]);
  return poles;
}

void ReportNonlinearBlocks(TErrorLog& errorLog, std::span<const TLogObject* const> blocks) {
  if (blocks.empty()) return;
  // One header entry is written, then one per block with code 43; only the last block's entry is
  // fatal.
  errorLog.Add(TLogKind::Error, 43, Translate("ids_bodefrm_nonlinearblocks"));
  const std::string text = Translate("ids_bodefrm_nonlinearblock");
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    errorLog.Add(i + 1 == blocks.size() ? TLogKind::Fatal : TLogKind::Error, 43, text, blocks[i]);
  }
}

}  // namespace cvx
