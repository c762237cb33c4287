// SPDX-License-Identifier: GPL-3.0-or-later
// Dense linear algebra in Extended precision for the rational realisations, the controller
// items and the frequency-domain model: real and complex vectors and matrices, permutations,
// LU with scaled partial pivoting, Householder reduction to Hessenberg form, the real Schur
// form by Francis double-shift QR and the eigenvalues, and a few polynomial helpers.
//
// Conventions: output arguments are references that the routine resizes as needed (an empty
// object stands for "nothing yet") and returns; repeated calls with the same outputs allocate
// only the first time.  Every failure raises ELinMathError whose message is the name of the
// routine.  Routines are re-entrant; objects are not shared between threads.
#pragma once

#include <cassert>
#include <span>
#include <stdexcept>
#include <vector>

#include "base/CVX_Types.h"
#include "base/CVX_Complex.h"

namespace cvx {

// The unit roundoff of Extended (2^-63 to the digits the tolerances use).
inline constexpr Extended MACHEPS = 1.0842021725e-19L;

enum class TLinMathFault {
  Argument,       // a size, index or shape does not fit, or an output aliases an input
  ZeroDivide,     // a zero divisor in a triangular solve: the matrix is singular
  NotFinite,      // a non-finite input the routine refuses, or an overflowing result
  NoConvergence,  // the Schur iteration did not converge within its limit
};

class ELinMathError : public std::runtime_error {
 public:
  explicit ELinMathError(const char* routine, TLinMathFault fault = TLinMathFault::Argument)
      : std::runtime_error(routine), m_fault(fault) {}
  TLinMathFault Fault() const noexcept { return m_fault; }
  // ZeroDivide and NotFinite stand for the processor's floating-point errors (division by
  // zero, overflow, invalid operation); callers that treat those apart use this.
  bool IsFloatingPoint() const noexcept {
    return m_fault == TLinMathFault::ZeroDivide || m_fault == TLinMathFault::NotFinite;
  }

 private:
  TLinMathFault m_fault;
};

// A vector of Dim elements (indices 0 … Dim − 1).  Element access is unchecked.
template <typename T>
class TVector {
 public:
  TVector() = default;
  // Zero-filled; throws ELinMathError ("VCreate"/"ZVCreate") for a negative dimension.
  explicit TVector(int dim);
  TVector(std::initializer_list<T> values) : m_elements(values) {}

  int Dim() const noexcept { return static_cast<int>(m_elements.size()); }
  int MaxDim() const noexcept { return static_cast<int>(m_elements.capacity()); }
  T& operator[](int i) noexcept {
    assert(i >= 0 && i < Dim());
    return m_elements[static_cast<std::size_t>(i)];
  }
  const T& operator[](int i) const noexcept {
    assert(i >= 0 && i < Dim());
    return m_elements[static_cast<std::size_t>(i)];
  }
  T* Data() noexcept { return m_elements.data(); }
  const T* Data() const noexcept { return m_elements.data(); }

  // Keeps the first elements, zero-fills new ones; dim >= 0 (the free routines check).
  void SetDim(int dim) { m_elements.resize(static_cast<std::size_t>(dim)); }

 private:
  std::vector<T> m_elements;
};

// A Rows × Cols matrix, row-major in one block; m[i] points at row i, so m[i][j] is element
// (i, j).  Element access is unchecked.
template <typename T>
class TMatrix {
 public:
  TMatrix() = default;
  // Zero-filled; throws ELinMathError ("MCreate"/"ZMCreate") for negative or too large sizes.
  TMatrix(int rows, int cols);
  // Rows of equal length.
  TMatrix(std::initializer_list<std::initializer_list<T>> rows);

  int Rows() const noexcept { return m_rows; }
  int Cols() const noexcept { return m_cols; }
  T* operator[](int i) noexcept {
    assert(i >= 0 && i < m_rows);
    return m_base.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_cols);
  }
  const T* operator[](int i) const noexcept {
    assert(i >= 0 && i < m_rows);
    return m_base.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(m_cols);
  }
  T* Data() noexcept { return m_base.data(); }
  const T* Data() const noexcept { return m_base.data(); }

  // Keeps the elements where the old and new shapes overlap and zero-fills the rest, reusing
  // the block when it is large enough.  Sizes must be valid (the free routines check).
  void SetShape(int rows, int cols);

 private:
  int m_rows = 0;
  int m_cols = 0;
  std::vector<T> m_base;
};

using Vec = TVector<Extended>;
using ZVec = TVector<Complex>;
using Mat = TMatrix<Extended>;
// Also used as a delay matrix: each element holds a gain (real part) and a delay in seconds
// (imaginary part).
using ZMat = TMatrix<Complex>;

// A permutation of 0 … Size − 1; a new one is the identity.  It is changed only by swapping
// entries and by resizing, so it stays a permutation unless it is shrunk (then entries may
// reach Size, which the routines that apply it refuse).
class Perm {
 public:
  Perm() = default;
  explicit Perm(int size);  // identity; throws ELinMathError ("PxCreate") when size < 0
  int Size() const noexcept { return static_cast<int>(m_elements.size()); }
  int operator[](int i) const noexcept {
    assert(i >= 0 && i < Size());
    return m_elements[static_cast<std::size_t>(i)];
  }
  const int* Data() const noexcept { return m_elements.data(); }

  void SetIdentity() noexcept;
  // Keeps the first entries; new positions get the identity.  size >= 0.
  void SetSize(int size);
  void Swap(int i, int j) noexcept { std::swap(m_elements[i], m_elements[j]); }

 private:
  std::vector<int> m_elements;
};

// Creation and memory.  Negative sizes and allocation failures raise.
Vec VCreate(int dim);
ZVec ZVCreate(int dim);
Mat MCreate(int rows, int cols);
ZMat ZMCreate(int rows, int cols);
Perm PxCreate(int size);
Vec& VResize(Vec& v, int newDim);
ZVec& ZVResize(ZVec& v, int newDim);
Perm& PxResize(Perm& p, int newSize);
Mat& MResize(Mat& m, int rows, int cols);
ZMat& ZMResize(ZMat& m, int rows, int cols);
Vec& VZero(Vec& v) noexcept;
Mat& MZero(Mat& m) noexcept;
ZMat& ZMZero(ZMat& m) noexcept;
bool IsMZero(const Mat& m) noexcept;
bool VEqual(const Vec& a, const Vec& b) noexcept;
bool MEqual(const Mat& a, const Mat& b) noexcept;

// Copying and moving.  The ...From forms copy elements from i0 (and j0) on into the same
// positions of out, enlarging out when it is smaller; copying an object onto itself does
// nothing.  VCopy and MCopy give out the shape of in.
Vec& VCopyFrom(const Vec& in, Vec& out, int i0);
ZVec& ZVCopyFrom(const ZVec& in, ZVec& out, int i0);
Vec& VCopy(const Vec& in, Vec& out);
ZVec& ZVCopy(const ZVec& in, ZVec& out);
Mat& MCopyFrom(const Mat& in, Mat& out, int i0, int j0);
ZMat& ZMCopyFrom(const ZMat& in, ZMat& out, int i0, int j0);
Mat& MCopy(const Mat& in, Mat& out);
ZMat& ZMCopy(const ZMat& in, ZMat& out);
// Copies the rows × cols block at (i0, j0) of in to (i1, j1) of out, enlarging out (contents
// kept) to at least (i1 + rows) × (j1 + cols).
Mat& MMove(const Mat& in, int i0, int j0, int rows, int cols, Mat& out, int i1, int j1);
Vec& GetCol(const Mat& m, int j, Vec& out);
ZVec& ZGetCol(const ZMat& m, int j, ZVec& out);
// Rows i0 … min(Rows, Dim) − 1 of column j := v[i].
Mat& SetCol(Mat& m, int j, const Vec& v, int i0 = 0);
ZMat& ZSetCol(ZMat& m, int j, const ZVec& v, int i0 = 0);
ZMat& RMZMCopy(const Mat& m, ZMat& out);
// out[i][j] = R[i][j] + g·e^(−jωτ) with (g, τ) the element of the delay matrix D; either of R
// and D may be null (not both), their shapes must agree.  ω in rad/s, τ in seconds.  A phase
// ωτ whose size reaches 2^63 (or is not finite) counts as cos = sin = 0.
ZMat& RDMZMCopy(const Mat* R, const ZMat* D, ZMat& out, Extended omega);
// MEntry and MAddVal check the indexes; MSetVal does not.
Extended MEntry(const Mat& m, int i, int j);
void MAddVal(Mat& m, int i, int j, Extended x);
inline void MSetVal(Mat& m, int i, int j, Extended x) noexcept { m[i][j] = x; }

// Arithmetic.  Shapes must agree; where noted, out must not be an input.
Extended InProdFrom(const Vec& a, const Vec& b, int i0);  // Σ a[k]·b[k], k = i0 … min(dims) − 1
Extended InProd(const Vec& a, const Vec& b);
Vec& VMult(const Vec& in, Vec& out, Extended s);
Vec& VAdd(const Vec& a, const Vec& b, Vec& out);
Vec& VMultAdd(const Vec& a, const Vec& b, Extended s, Vec& out);  // a + s·b
Mat& MAdd(const Mat& a, const Mat& b, Mat& out);
ZMat& ZMAdd(const ZMat& a, const ZMat& b, ZMat& out);
Mat& MNeg(const Mat& in, Mat& out);
ZMat& ZMNeg(const ZMat& in, ZMat& out);
// a·b, skipping the terms whose factor from a is zero; out must not be a or b.
Mat& MMult(const Mat& a, const Mat& b, Mat& out);
ZMat& ZMMult(const ZMat& a, const ZMat& b, ZMat& out);
ZMat& ZMAMMult(const ZMat& a, const ZMat& b, ZMat& out);  // conj(a)ᵀ·b; out not a or b
Mat& MTrMMult(const Mat& a, const Mat& b, Mat& out);      // aᵀ·b; out not a or b
Vec& MVMult(const Mat& m, const Vec& v, Vec& out);        // out must not be v
// m·x + v; out must not be x (it may be v).
Vec& MVMultAdd(const Mat& m, const Vec& x, const Vec& v, Vec& out);
// A·x + B·u, the state derivative of a linear system; out must not be x or u.
Vec& AxBu(const Mat& A, const Mat& B, const Vec& x, const Vec& u, Vec& out);
// out[i] := in[p[i]]; in place allowed (p is not touched).  Size must equal Dim.
Vec& PxVec(const Perm& p, const Vec& in, Vec& out);
ZVec& PxZVec(const Perm& p, const ZVec& in, ZVec& out);
Perm& PxTransp(Perm& p, int i, int j);

// Factorisations and solves.
// In-place LU with scaled partial pivoting: afterwards A holds L (unit diagonal, below) and U
// (on and above) of P·A, and p the row order.  p.Size() must equal A.Rows().  A column
// without a usable pivot gets a zero diagonal entry (the later solve raises ZeroDivide).
Mat& LUFactor(Mat& A, Perm& p);
ZMat& ZLUFactor(ZMat& A, Perm& p);
// Forward / back substitution with the lower / upper triangle of the square matrix, dividing
// by diag when it is not 0, else by the diagonal entry.  Leading (trailing) zeros of b give
// zeros without arithmetic.  out may be b.  A zero divisor raises ZeroDivide, a non-finite
// result NotFinite.
Vec& LSolve(const Mat& L, const Vec& b, Vec& out, Extended diag);
ZVec& ZLSolve(const ZMat& L, const ZVec& b, ZVec& out, Extended diag);
Vec& USolve(const Mat& U, const Vec& b, Vec& out, Extended diag);
ZVec& ZUSolve(const ZMat& U, const ZVec& b, ZVec& out, Extended diag);
// Solves A·x = b from the factors of LUFactor; out may be b.
Vec& LUSolve(const Mat& LU, const Perm& p, const Vec& b, Vec& out);
ZVec& ZLUSolve(const ZMat& LU, const Perm& p, const ZVec& b, ZVec& out);

// Householder vector of v from i0 on, in place: the reflector I − beta·v·vᵀ (over indices
// ≥ i0) maps the old v onto newval·e_i0.  A zero tail gives beta = 0 (the identity).
Vec& HHVec(Vec& v, int i0, Extended& beta, Extended& newval);
// out := in − beta·(hh·in)·hh over indices ≥ i0 (the rest copied); out may be in.
Vec& HHTrVec(const Vec& hh, int i0, Extended beta, const Vec& in, Vec& out);
// Rows i ≥ i0 of M times the reflector, over columns ≥ j0 (M := M·H).
Mat& HHTrRows(Mat& M, int i0, int j0, const Vec& hh, Extended beta);
// The reflector times columns j ≥ j0 of M, over rows ≥ i0 (M := H·M).
Mat& HHTrCols(Mat& M, int i0, int j0, const Vec& hh, Extended beta);
// Householder reduction of the square A to upper Hessenberg form; the reflectors stay below
// the subdiagonal of A with their leading entries in diag and their factors in beta.
Mat& HFactor(Mat& A, Vec& diag, Vec& beta);
// The orthogonal Q of HFactor, so that the original A = Q·H·Qᵀ.  Qout must not be H.
Mat& MakeHQ(const Mat& H, const Vec& diag, const Vec& beta, Mat& Qout);
// The Hessenberg matrix: H with the entries below the subdiagonal zero; out may be H.
Mat& MakeH(const Mat& H, Mat& out);
// The plane rotation (c, s) with c·x + s·y = √(x² + y²) and −s·x + c·y = 0.
void Givens(Extended x, Extended y, Extended& c, Extended& s) noexcept;
// Rotates rows (columns) i and k of M into out (out may be M).
Mat& RotRows(const Mat& M, int i, int k, Extended c, Extended s, Mat& out);
Mat& RotCols(const Mat& M, int i, int k, Extended c, Extended s, Mat& out);
// The 3-element reflector of (x, y, z): vector (nu1, y, z) with factor beta, mapping the
// vector onto −newval·e1.  A zero vector gives the identity (beta = 0).
void HHldr3(Extended x, Extended y, Extended z, Extended& nu1, Extended& beta,
            Extended& newval) noexcept;
// The 3-element reflector applied to rows k … k + 2 over columns j0 … (Cols); applied to
// columns k … k + 2 over rows 0 … i0.
void HHldr3Cols(Mat& M, int k, int j0, Extended beta, Extended nu1, Extended nu2, Extended nu3);
void HHldr3Rows(Mat& M, int k, int i0, Extended beta, Extended nu1, Extended nu2, Extended nu3);
// Real Schur form of the square A in place: A := Qᵀ·A·Q is quasi-triangular with 1 × 1 blocks
// for real eigenvalues and 2 × 2 blocks with equal diagonal entries for complex pairs.  Q,
// when given (and not A), receives the accumulated orthogonal transform.  Raises NotFinite at
// once for non-finite entries and NoConvergence after maxIterations QR steps in all (default
// 30·n).
Mat& Schur(Mat& A, Mat* Q = nullptr, int maxIterations = 0);
// The eigenvalues of a real Schur form, pairs of a 2 × 2 block as conjugates (positive
// imaginary part first).  re and im get T's order.
void SchurEvals(const Mat& T, Vec& re, Vec& im);

// Polynomials in ascending powers: a[0] + a[1]·s + … + a[n]·s^n with a[n] ≠ 0.
// The companion matrix in controllable canonical form (ones above the diagonal, last row
// −a[j]/a[n]), whose eigenvalues are the roots.  A zero leading coefficient raises.
Mat& MCompanion(std::span<const Extended> a, Mat& out);
Complex PolyValue(std::span<const Extended> a, const Complex& z) noexcept;
// The roots (eigenvalues of the companion matrix), as SchurEvals orders them.
void PolyRoots(std::span<const Extended> a, Vec& re, Vec& im);

}  // namespace cvx
