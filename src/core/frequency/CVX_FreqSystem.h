// SPDX-License-Identifier: GPL-3.0-or-later
// The linear model of a diagram for frequency analysis (TSystemData): one variable per net and
// per internal quantity of a block, classified as state, input or algebraic and optionally
// observed as output, related by terms gain·e^(−jωT).  Diagram objects fill it in two passes,
// the model checks and reduces itself, eliminates the algebraic variables and evaluates the
// transfer matrix G(jω) = C (jωI − A)^-1 B + D and the poles with the routines of CVX_LinMath.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/CVX_Types.h"
#include "base/CVX_Complex.h"
#include "base/CVX_LinMath.h"

namespace cvx {

// The two passes in which diagram objects fill a model: pass 1 declares states and inputs,
// pass 2 writes the terms.
inline constexpr int kPass1 = 1;
inline constexpr int kPass2 = 2;

class TErrorLog;
class TLogObject;

// The class of a variable after Analyse.  Outputs are marked apart (OutputIndex).
enum class TVarClass { None, State, Input, Algebraic };

// The nine term matrices: rows of x, z or y, columns of x, u or z.
enum class TTermKind { Axx, Axu, Axz, Zx, Zz, Zu, Yx, Yz, Yu };
inline constexpr int kTermKindCount = 9;

// A delayed term that found its element of the delay matrix taken by another delay.
struct TDelayTerm {
  int Row = 0;
  int Col = 0;
  Extended Gain = 0;
  Extended Delay = 0;  // seconds
};

// One term matrix: the ordinary coefficients, the (gain, delay) pairs (a gain in the real part
// and a delay in seconds in the imaginary part of each element) and the further delays of
// elements that receive more than one.  Each part is empty until the first term is written and
// then has the final size; an empty part counts as zero.
struct TTermMatrix {
  Mat Real;
  ZMat Delay;
  std::vector<TDelayTerm> Extra;

  bool HasReal() const noexcept { return Real.Rows() > 0 && Real.Cols() > 0; }
  bool HasDelay() const noexcept {
    return (Delay.Rows() > 0 && Delay.Cols() > 0) || !Extra.empty();
  }
  bool Empty() const noexcept { return !HasReal() && !HasDelay(); }
  // Element (i, j) holds anything: a real coefficient, a delay gain or a delay.
  bool NonZero(int i, int j) const noexcept;
  // Element (i, j) holds a delayed term.
  bool Delayed(int i, int j) const noexcept;
};

// Building protocol (see Assemble):
//   1. construct with the net count N from the numbering and the internal count S (the sum of
//      what every block may declare);
//   2. BeginPass(1) and let every object declare structure: DeclareState, DeclareInternal,
//      DeclareNetState, MarkCandidate, ClearCandidate, MarkInput, MarkOutput, MarkAlgebraic,
//      AddDriver;
//   3. Analyse: classification and checks (fatal entries in the log raise TSimException);
//   4. BeginPass(2) and let every object write terms (AddTerm), declaring its internal
//      variables again in the same order, so that it finds the same numbers;
//   5. the term (n, n, 1, 0) for an input that Analyse chose itself; Reduce;
//   6. SetOmega, PrepareFrequency(true), Evaluate; later frequencies SetOmega,
//      PrepareFrequency(false), Evaluate; ComputePoles once prepared.
// Variables are numbered 1 … N (nets) and N + 1 … N + S (internal variables in the order of
// declaration); 0 stands for "no net" and is ignored by every operation.  Numbers beyond
// N + S raise std::out_of_range, calls out of protocol order std::logic_error.  One model
// belongs to one worker thread.
//
// Every state i takes its derivative from a variable, DerivativeOf(i): ẋ_i = f_i · (the terms
// written into DerivativeOf(i)), f_i = DerivativeFactor(i).  An internal state is its own
// source with factor 1, so the terms written into it are its derivative; a net made a state
// by DeclareNetState integrates the terms written into another variable.  A term written into
// a variable therefore reaches the x row of every state deriving from it, the y row of the
// variable when it is observed and its z row when it is algebraic.
class TSystemData {
 public:
  // Create: ProbeIndex is the number of the frequency probe the model belongs to (0 when the
  // diagram has none).  The log is not owned and must outlive the model.  Title starts as
  // "All outputs".  Throws std::invalid_argument for negative counts.
  TSystemData(int probeIndex, TErrorLog& errorLog, int internalCount, int nodeCount);

  // Runs the building protocol (steps 2 to 5 above) with fill called once per pass; fill asks
  // Pass() which pass it is in.  Returns the input net Analyse chose, or 0.
  int Assemble(const std::function<void(TSystemData&)>& fill);

  // Pass 1 from a new model, pass 2 after Analyse.  Resets InternalCounter to 0.
  void BeginPass(int pass);
  int Pass() const noexcept { return m_pass; }

  // Both passes: the next internal variable, N + InternalCounter.  In pass 1 a state
  // (derivative defined by the terms written into it) or an algebraic variable; in pass 2 the
  // same numbers again (a declaration of another kind than in pass 1 raises logic_error).
  int DeclareState();
  int DeclareInternal();

  // Pass 1: the net becomes a state whose derivative is factor × (the terms written into
  // source), an integrator y = factor·∫source without an internal variable.  Readers of the
  // net read the state, and an observed net shows it.  The caller drives the net (AddDriver);
  // a net declared a state again keeps its first declaration.  A factor that is not finite
  // raises ELinMathError (NotFinite) naming "DeclareNetState".
  void DeclareNetState(int net, int source, Extended factor);

  // Pass 1 only.  Nets (1 … N) for the first four, any variable for the last two.
  void MarkCandidate(int net);
  void ClearCandidate(int net);  // an object takes a net off the candidates again
  void MarkInput(int net);
  void MarkOutput(int net);
  void MarkAlgebraic(int var);
  void AddDriver(int var);

  // Pass 2 only: v_to += gain·e^(−jω·delay)·v_from (delay in seconds, 0 for an ordinary
  // coefficient).  A negative to stands for |to| and bypasses the driver check (terms into an
  // input net that a probe cuts).  Nothing is added when from or to is 0, when the gain is 0,
  // when to has more than one driver, or when from has no class.  Terms on one element add up;
  // delayed terms add up when their delays are equal and are kept apart otherwise.  Non-finite
  // gains or delays raise ELinMathError (NotFinite) naming "AddTerm".
  void AddTerm(int from, int to, Extended gain, Extended delay);

  // Between the passes: numbers states, inputs, outputs and algebraic variables, chooses the
  // input and the outputs when no probe marked them, and checks for short circuits.  Returns
  // the input net chosen here, or 0 when the inputs were marked.  Fatal entries (codes 12, 45,
  // 46, 15) raise TSimException.
  int Analyse();

  // After pass 2: keeps only the states and algebraic variables the outputs depend on.  Pass 2
  // must have declared as many internal variables as pass 1 (else logic_error).
  void Reduce();

  // Computes A, B, C, D at Omega (after Reduce).  The first call notes which of them depend on
  // a delay and, when A does not, brings A to Hessenberg form; later calls recompute only the
  // delay-dependent matrices.  A singular I − Zz (an algebraic loop of loop gain 1) raises
  // ELinMathError (ZeroDivide); other linear-algebra failures propagate.
  void PrepareFrequency(bool first);

  // G(jω) at Omega (outputs × inputs), re-preparing first when Omega changed since the last
  // PrepareFrequency.  ω on a pole of the model (jωI − A singular to within roundoff) raises
  // ELinMathError (ZeroDivide), a result that overflows ELinMathError (NotFinite).
  const ZMat& Evaluate();

  // The eigenvalues of the real A (after PrepareFrequency; A itself is left intact).  Without
  // states, or when A depends on a delay, one element with both parts IndeterminablePole().
  // The Schur iteration's failures (ELinMathError NotFinite, NoConvergence) propagate.
  std::vector<Complex> ComputePoles() const;
  static constexpr Extended IndeterminablePole() noexcept { return 1.1e4932L; }

  void SetOmega(Extended omega) noexcept { m_omega = omega; }  // rad/s
  Extended Omega() const noexcept { return m_omega; }

  void SetTitle(std::string title) { m_title = std::move(title); }
  const std::string& Title() const noexcept { return m_title; }
  int ProbeIndex() const noexcept { return m_probeIndex; }
  TErrorLog& ErrorLog() const noexcept { return m_errorLog; }

  int NodeCount() const noexcept { return m_nodeCount; }
  int InternalCount() const noexcept { return m_internalCount; }
  int InternalCounter() const noexcept { return m_internalCounter; }
  int StateCount() const noexcept { return m_stateCount; }
  int InputCount() const noexcept { return m_inputCount; }
  int AlgebraicCount() const noexcept { return m_algebraicCount; }
  int OutputCount() const noexcept { return static_cast<int>(m_outputs.size()); }

  // After Analyse (and updated by Reduce): the class of a variable and its position (1-based,
  // 0 when it has none) in x, u, z and y.
  TVarClass Class(int var) const;
  int StateIndex(int var) const;
  int InputIndex(int var) const;
  int AlgebraicIndex(int var) const;
  int OutputIndex(int var) const;
  int DriverCount(int var) const;
  bool IsCandidate(int net) const;
  // From pass 1 on: the variable a state takes its derivative from (0 for a variable that is
  // no state), the factor on it (0 for no state), and how many states derive from a variable.
  int DerivativeOf(int var) const;
  Extended DerivativeFactor(int var) const;
  int DerivativeCount(int var) const;
  const std::vector<int>& Outputs() const noexcept { return m_outputs; }  // ascending nets
  const std::vector<int>& Inputs() const noexcept { return m_inputs; }    // ascending nets

  const TTermMatrix& Term(TTermKind kind) const noexcept {
    return m_terms[static_cast<std::size_t>(kind)];
  }
  // After PrepareFrequency: whether A is real (no delay reaches it) and the real A (in
  // Hessenberg form); B, C and D as complex matrices.
  bool HasRealA() const noexcept { return m_aIsReal; }
  const Mat& RealA() const noexcept { return m_aReal; }
  const ZMat& G() const noexcept { return m_g; }

 private:
  enum class TStage { Created, Pass1, Analysed, Pass2, Reduced, Prepared };
  enum class TRowClass { X, Z, Y };
  enum class TColClass { X, U, Z };

  void Require(bool condition, const char* what) const;
  int CheckVar(int var, const char* what) const;
  int CheckNet(int net, const char* what) const;
  std::size_t Slot(int var) const noexcept { return static_cast<std::size_t>(var); }
  TTermMatrix& TermRef(TTermKind kind) noexcept { return m_terms[static_cast<std::size_t>(kind)]; }
  int RowCount(TRowClass c) const noexcept;
  int ColCount(TColClass c) const noexcept;
  void WriteTerm(TTermKind kind, int row, int col, Extended gain, Extended delay);
  void FinishPass2();
  // The term matrix at Omega into out; false when it is absent (all zero).
  bool TermAtOmega(TTermKind kind, ZMat& out) const;
  void NoteDelayDependence();
  void ComputeStateSpace(bool first);

  TErrorLog& m_errorLog;
  int m_probeIndex;
  int m_nodeCount;
  int m_internalCount;
  int m_internalCounter = 0;
  int m_declaredInPass1 = 0;
  int m_pass = 0;
  TStage m_stage = TStage::Created;
  std::string m_title;

  int m_stateCount = 0;
  int m_inputCount = 0;
  int m_algebraicCount = 0;

  // Over all variables 0 … N + S (slot 0 unused).  Pass-1 marks, then positions.
  std::vector<char> m_candidate;
  std::vector<char> m_declaredState;  // 1 state, 2 internal algebraic, 3 net state
  std::vector<char> m_algebraicMark;
  std::vector<char> m_inputMark;
  std::vector<char> m_outputMark;
  std::vector<int> m_driverCount;
  std::vector<int> m_derivativeOf;
  std::vector<Extended> m_derivativeFactor;
  std::vector<int> m_derivativeCount;
  // After Analyse: the states deriving from variable v are m_derivers[m_deriversFirst[v] …
  // m_deriversFirst[v + 1] - 1].
  std::vector<int> m_deriversFirst;
  std::vector<int> m_derivers;
  std::vector<int> m_stateIndex;
  std::vector<int> m_inputIndex;
  std::vector<int> m_algebraicIndex;
  std::vector<int> m_outputIndex;
  std::vector<int> m_outputs;
  std::vector<int> m_inputs;

  std::array<TTermMatrix, kTermKindCount> m_terms;

  Extended m_omega = 0;
  Extended m_preparedOmega = 0;
  bool m_delayA = false, m_delayB = false, m_delayC = false, m_delayD = false;
  bool m_aIsReal = false;
  bool m_hessenberg = false;
  Mat m_aReal;  // X × X, Hessenberg form when m_hessenberg
  ZMat m_aComplex;
  ZMat m_b, m_c, m_d;
  Mat m_q;    // the Hessenberg transform
  ZMat m_qz;  // the same as a complex matrix
  ZMat m_g;

  // Work matrices of the elimination and the evaluation, kept to avoid reallocation.
  std::array<ZMat, kTermKindCount> m_atOmega;
  std::array<bool, kTermKindCount> m_present{};
  ZMat m_iMinusZz, m_wx, m_wu, m_work, m_work2, m_m, m_x;
  ZVec m_col, m_sol;
  Perm m_perm;
};

// Logs the non-linear blocks a frequency analysis refuses: kind 3 "System has nonlinear
// blocks", then one entry per block, kind 3 for all but the last and kind 4 for the last
// (which raises TSimException).  Nothing when blocks is empty.
void ReportNonlinearBlocks(TErrorLog& errorLog, std::span<const TLogObject* const> blocks);

}  // namespace cvx
