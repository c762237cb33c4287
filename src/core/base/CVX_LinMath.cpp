// SPDX-License-Identifier: GPL-3.0-or-later
// Dense linear algebra in Extended precision: storage, copying, arithmetic, LU, Householder
// and Schur.  Real and complex variants share templates where the algorithm is the same.
#include "base/CVX_LinMath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <type_traits>

namespace cvx {

namespace {

template <typename T>
constexpr bool kIsComplex = std::is_same_v<T, Complex>;

// Every error in these routines leaves through here as ELinMathError, naming the public routine;
// shape, index and size errors take the default Argument kind, while solves and Schur pass
// ZeroDivide, NotFinite or NoConvergence.
[[noreturn]] void Raise(const char* routine, TLinMathFault fault = TLinMathFault::Argument) {
  throw ELinMathError(routine, fault);
}

// These overloads let one template serve real and complex data: magnitude for pivoting, finiteness
// for checked quotients and exact zero tests for skipping work.
inline Extended Magnitude(Extended x) { return std::fabs(x); }
inline Extended Magnitude(const Complex& z) { return ZAbs(z); }
inline bool IsFinite(Extended x) { return std::isfinite(x); }
inline bool IsFinite(const Complex& z) {
  return std::isfinite(z.real()) && std::isfinite(z.imag());
}
inline bool IsZero(Extended x) { return x == 0; }
inline bool IsZero(const Complex& z) { return z.real() == 0 && z.imag() == 0; }

// Largest element count a vector or matrix may have; beyond it creation raises instead of
// asking the allocator for an absurd block.
constexpr std::int64_t kMaxElements = std::int64_t{1} << 31;

// A negative dimension raises before SetDim is reached, and allocation failures (bad_alloc,
// length_error) become the routine's ELinMathError, so callers catch only one exception type.
template <typename T>
void SetDimChecked(TVector<T>& v, int dim, const char* routine) {
  if (dim < 0) Raise(routine);
  try {
    v.SetDim(dim);
  } catch (const std::bad_alloc&) {
    Raise(routine);
  } catch (const std::length_error&) {
    Raise(routine);
  }
}

template <typename T>
void SetShapeChecked(TMatrix<T>& m, int rows, int cols, const char* routine) {
  // The product is taken in 64 bits, so 65536 × 65536 = 2^32 cannot wrap around in int; it exceeds
  // kMaxElements and raises before any allocation.
  if (rows < 0 || cols < 0 || std::int64_t{rows} * cols > kMaxElements) Raise(routine);
  try {
    m.SetShape(rows, cols);
  } catch (const std::bad_alloc&) {
    Raise(routine);
  } catch (const std::length_error&) {
    Raise(routine);
  }
}

template <typename T>
const char* Named(const char* real, const char* complex) {
  return kIsComplex<T> ? complex : real;
}

}  // namespace

template <typename T>
TVector<T>::TVector(int dim) {
  SetDimChecked(*this, dim, Named<T>("VCreate", "ZVCreate"));
}

template <typename T>
TMatrix<T>::TMatrix(int rows, int cols) {
  SetShapeChecked(*this, rows, cols, Named<T>("MCreate", "ZMCreate"));
}

// The first row fixes the column count; a later row of another length raises. For example,
// {{1,2},{3}} gives c = 2, and the second row of size 1 raises. An empty list gives a 0 × 0
// matrix.
template <typename T>
TMatrix<T>::TMatrix(std::initializer_list<std::initializer_list<T>> rows) {
  const int r = static_cast<int>(rows.size());
  const int c = r > 0 ? static_cast<int>(rows.begin()->size()) : 0;
  SetShapeChecked(*this, r, c, Named<T>("MCreate", "ZMCreate"));
  int i = 0;
  for (const auto& row : rows) {
    if (static_cast<int>(row.size()) != c) Raise(Named<T>("MCreate", "ZMCreate"));
    std::copy(row.begin(), row.end(), (*this)[i++]);
  }
}

// The top-left block shared by the old and new shapes keeps its values, and every other entry
// becomes T{}. When the shape is unchanged, nothing is touched, which makes a reshape to the same
// shape free for callers that reuse an output matrix.
template <typename T>
void TMatrix<T>::SetShape(int rows, int cols) {
  if (rows == m_rows && cols == m_cols) return;
  const auto oldRows = static_cast<std::size_t>(m_rows);
  const auto oldCols = static_cast<std::size_t>(m_cols);
  const auto newRows = static_cast<std::size_t>(rows);
  const auto newCols = static_cast<std::size_t>(cols);
  const std::size_t keepRows = std::min(oldRows, newRows);
  const std::size_t keepCols = std::min(oldCols, newCols);
  // The block is too small, so the kept rows are copied into a fresh, value-initialised block, and
  // the new entries are already zero.
  if (m_base.capacity() < newRows * newCols) {
    std::vector<T> block(newRows * newCols);
    for (std::size_t i = 0; i < keepRows; ++i) {
      std::copy_n(m_base.data() + i * oldCols, keepCols, block.data() + i * newCols);
    }
    m_base.swap(block);
  } else {
    // Relayout inside the block: narrowing rows moves them forward, widening moves them back,
    // so walk in the direction that never overwrites a row before it is moved.
    m_base.resize(std::max(m_base.size(), newRows * newCols));
    T* base = m_base.data();
    // Narrowing: row i moves from i·oldCols to i·newCols, never later than where it is read. For
    // example, with 2×3 to 2×2, row 1 moves from offset 3 to 2, so a forward walk reads each row
    // before it can be overwritten.
    if (newCols <= oldCols) {
      for (std::size_t i = 0; i < keepRows; ++i) {
        std::copy_n(base + i * oldCols, keepCols, base + i * newCols);
      }
    } else {
      // Widening: rows move back, so the walk starts at the last kept row. For example, with 2×2
      // to 2×3, row 1 goes from offset 2 to 3 before row 0 is handled. copy_backward is used
      // because a row's source and target may overlap.
      for (std::size_t i = keepRows; i-- > 0;) {
        std::copy_backward(base + i * oldCols, base + i * oldCols + keepCols,
                           base + i * newCols + keepCols);
        std::fill(base + i * newCols + keepCols, base + (i + 1) * newCols, T{});
      }
    }
    // Everything after the kept rows is cleared, including stale values left by an earlier larger
    // shape. The final resize only shrinks the size, so capacity stays for later growth.
    std::fill(base + keepRows * newCols, base + m_base.size(), T{});
    m_base.resize(newRows * newCols);
  }
  m_rows = rows;
  m_cols = cols;
}

// The templates are defined in this file, so only these four instantiations exist for other files
// to link against.
template class TVector<Extended>;
template class TVector<Complex>;
template class TMatrix<Extended>;
template class TMatrix<Complex>;

// SetSize gives new entries their own index, so a fresh Perm is the identity.
Perm::Perm(int size) {
  if (size < 0) Raise("PxCreate");
  SetSize(size);
}

void Perm::SetIdentity() noexcept {
  for (std::size_t i = 0; i < m_elements.size(); ++i) m_elements[i] = static_cast<int>(i);
}

// Shrinking keeps the first entries as they are, and growing fills new slots with their index. For
// example, {1,0} shrunk to size 1 and regrown to 2 gives {1,1}, which is no permutation; Permute
// checks for this.
void Perm::SetSize(int size) {
  const int old = Size();
  m_elements.resize(static_cast<std::size_t>(size));
  for (int i = old; i < size; ++i) m_elements[static_cast<std::size_t>(i)] = i;
}

Vec VCreate(int dim) {
  Vec v;
  SetDimChecked(v, dim, "VCreate");
  return v;
}

ZVec ZVCreate(int dim) {
  ZVec v;
  SetDimChecked(v, dim, "ZVCreate");
  return v;
}

Mat MCreate(int rows, int cols) {
  Mat m;
  SetShapeChecked(m, rows, cols, "MCreate");
  return m;
}

ZMat ZMCreate(int rows, int cols) {
  ZMat m;
  SetShapeChecked(m, rows, cols, "ZMCreate");
  return m;
}

Perm PxCreate(int size) { return Perm(size); }

Vec& VResize(Vec& v, int newDim) {
  SetDimChecked(v, newDim, "VResize");
  return v;
}

ZVec& ZVResize(ZVec& v, int newDim) {
  SetDimChecked(v, newDim, "ZVResize");
  return v;
}

// Only bad_alloc is turned into ELinMathError here; the size check comes first.
Perm& PxResize(Perm& p, int newSize) {
  if (newSize < 0) Raise("PxResize");
  try {
    p.SetSize(newSize);
  } catch (const std::bad_alloc&) {
    Raise("PxResize");
  }
  return p;
}

Mat& MResize(Mat& m, int rows, int cols) {
  SetShapeChecked(m, rows, cols, "MResize");
  return m;
}

ZMat& ZMResize(ZMat& m, int rows, int cols) {
  SetShapeChecked(m, rows, cols, "ZMResize");
  return m;
}

Vec& VZero(Vec& v) noexcept {
  std::fill_n(v.Data(), v.Dim(), Extended{0});
  return v;
}

Mat& MZero(Mat& m) noexcept {
  std::fill_n(m.Data(), std::size_t(m.Rows()) * std::size_t(m.Cols()), Extended{0});
  return m;
}

ZMat& ZMZero(ZMat& m) noexcept {
  std::fill_n(m.Data(), std::size_t(m.Rows()) * std::size_t(m.Cols()), Complex{});
  return m;
}

// An empty matrix counts as zero, because all_of holds on an empty range; -0 also counts as zero.
bool IsMZero(const Mat& m) noexcept {
  const Extended* data = m.Data();
  return std::all_of(data, data + std::size_t(m.Rows()) * std::size_t(m.Cols()),
                     [](Extended x) { return x == 0; });
}

// Entries are compared exactly, so a vector holding NaN never equals itself, while +0 and -0 are
// equal.
bool VEqual(const Vec& a, const Vec& b) noexcept {
  return a.Dim() == b.Dim() && std::equal(a.Data(), a.Data() + a.Dim(), b.Data());
}

bool MEqual(const Mat& a, const Mat& b) noexcept {
  return a.Rows() == b.Rows() && a.Cols() == b.Cols() &&
         std::equal(a.Data(), a.Data() + std::size_t(a.Rows()) * std::size_t(a.Cols()), b.Data());
}

namespace {

// Only entries i0 to Dim-1 are copied, and out's entries below i0 stay untouched. out grows when
// it is shorter but never shrinks. i0 equal to Dim is allowed and copies nothing.
template <typename T>
TVector<T>& VectorCopyFrom(const TVector<T>& in, TVector<T>& out, int i0, const char* routine) {
  if (i0 < 0 || i0 > in.Dim()) Raise(routine);
  if (&in == &out) return out;
  if (out.Dim() < in.Dim()) SetDimChecked(out, in.Dim(), routine);
  std::copy(in.Data() + i0, in.Data() + in.Dim(), out.Data() + i0);
  return out;
}

template <typename T>
TMatrix<T>& MatrixCopyFrom(const TMatrix<T>& in, TMatrix<T>& out, int i0, int j0,
                           const char* routine) {
  // i0 may equal Rows and j0 may equal Cols, which gives an empty copy.
  if (i0 < 0 || j0 < 0 || i0 > in.Rows() || j0 > in.Cols()) Raise(routine);
  if (&in == &out) return out;
  // Each dimension of out only grows. For example, out of 2×5 and in of 3×3 gives out of 3×5, and
  // only the block from (i0, j0) to in's bottom-right corner is written.
  if (out.Rows() < in.Rows() || out.Cols() < in.Cols()) {
    SetShapeChecked(out, std::max(out.Rows(), in.Rows()), std::max(out.Cols(), in.Cols()), routine);
  }
  for (int i = i0; i < in.Rows(); ++i) std::copy(in[i] + j0, in[i] + in.Cols(), out[i] + j0);
  return out;
}

template <typename T>
TMatrix<T>& MatrixCopy(const TMatrix<T>& in, TMatrix<T>& out, const char* routine) {
  if (&in == &out) return out;
  // Unlike MatrixCopyFrom, out takes exactly in's shape, shrinking if needed.
  SetShapeChecked(out, in.Rows(), in.Cols(), routine);
  std::copy_n(in.Data(), std::size_t(in.Rows()) * std::size_t(in.Cols()), out.Data());
  return out;
}

template <typename T>
TVector<T>& Column(const TMatrix<T>& m, int j, TVector<T>& out, const char* routine) {
  if (j < 0 || j >= m.Cols()) Raise(routine);
  // out is resized to the column's length, and j must be an existing column.
  SetDimChecked(out, m.Rows(), routine);
  for (int i = 0; i < m.Rows(); ++i) out[i] = m[i][j];
  return out;
}

template <typename T>
TMatrix<T>& SetColumn(TMatrix<T>& m, int j, const TVector<T>& v, int i0, const char* routine) {
  if (j < 0 || j >= m.Cols() || i0 < 0) Raise(routine);
  // Only rows i0 up to min(Rows, Dim) - 1 are written; a shorter vector or shorter matrix simply
  // ends the copy without an error.
  const int end = std::min(m.Rows(), v.Dim());
  for (int i = i0; i < end; ++i) m[i][j] = v[i];
  return m;
}

}  // namespace

Vec& VCopyFrom(const Vec& in, Vec& out, int i0) { return VectorCopyFrom(in, out, i0, "VCopyFrom"); }

ZVec& ZVCopyFrom(const ZVec& in, ZVec& out, int i0) {
  return VectorCopyFrom(in, out, i0, "ZVCopyFrom");
}

Vec& VCopy(const Vec& in, Vec& out) {
  // VectorCopyFrom grows out when needed, and the SetDim that follows trims a longer out to in's
  // length.
  VectorCopyFrom(in, out, 0, "VCopy");
  SetDimChecked(out, in.Dim(), "VCopy");
  return out;
}

ZVec& ZVCopy(const ZVec& in, ZVec& out) {
  VectorCopyFrom(in, out, 0, "ZVCopy");
  SetDimChecked(out, in.Dim(), "ZVCopy");
  return out;
}

Mat& MCopyFrom(const Mat& in, Mat& out, int i0, int j0) {
  return MatrixCopyFrom(in, out, i0, j0, "MCopyFrom");
}

ZMat& ZMCopyFrom(const ZMat& in, ZMat& out, int i0, int j0) {
  return MatrixCopyFrom(in, out, i0, j0, "ZMCopyFrom");
}

Mat& MCopy(const Mat& in, Mat& out) { return MatrixCopy(in, out, "MCopy"); }

ZMat& ZMCopy(const ZMat& in, ZMat& out) { return MatrixCopy(in, out, "ZMCopy"); }

Mat& MMove(const Mat& in, int i0, int j0, int rows, int cols, Mat& out, int i1, int j1) {
  constexpr const char* kName = "MMove";
  if (i0 < 0 || j0 < 0 || rows < 0 || cols < 0 || i1 < 0 || j1 < 0) Raise(kName);
  // The sums are taken in 64 bits so that a huge count cannot wrap around and pass the check.
  if (std::int64_t{i0} + rows > in.Rows() || std::int64_t{j0} + cols > in.Cols()) Raise(kName);
  // The target corner must fit in int, because out's new shape below is computed as i1 + rows and
  // j1 + cols in int.
  if (std::int64_t{i1} + rows > std::numeric_limits<int>::max() ||
      std::int64_t{j1} + cols > std::numeric_limits<int>::max()) {
    Raise(kName);
  }
  // When out is in, the source is copied first, so overlapping blocks read the original values
  // rather than ones this move has just written.
  if (&in == &out) {
    const Mat source = in;
    return MMove(source, i0, j0, rows, cols, out, i1, j1);
  }
  // out only grows, to cover the target block; entries outside it keep their values.
  if (out.Rows() < i1 + rows || out.Cols() < j1 + cols) {
    SetShapeChecked(out, std::max(out.Rows(), i1 + rows), std::max(out.Cols(), j1 + cols), kName);
  }
  for (int i = 0; i < rows; ++i) std::copy_n(in[i0 + i] + j0, cols, out[i1 + i] + j1);
  return out;
}

Vec& GetCol(const Mat& m, int j, Vec& out) { return Column(m, j, out, "GetCol"); }

ZVec& ZGetCol(const ZMat& m, int j, ZVec& out) { return Column(m, j, out, "ZGetCol"); }

Mat& SetCol(Mat& m, int j, const Vec& v, int i0) { return SetColumn(m, j, v, i0, "SetCol"); }

ZMat& ZSetCol(ZMat& m, int j, const ZVec& v, int i0) { return SetColumn(m, j, v, i0, "ZSetCol"); }

ZMat& RMZMCopy(const Mat& m, ZMat& out) {
  SetShapeChecked(out, m.Rows(), m.Cols(), "RMZMCopy");
  const std::size_t n = std::size_t(m.Rows()) * std::size_t(m.Cols());
  for (std::size_t k = 0; k < n; ++k) out.Data()[k] = Complex(m.Data()[k], 0);
  return out;
}

// Each entry is R's value plus D's real part (a gain) turned by the phase −omega·imag(D). For
// example, R = 0, D = (2, 0.5) and omega = π give phase −π/2, and so about (0, −2). Either pointer
// may be null, but not both.
ZMat& RDMZMCopy(const Mat* R, const ZMat* D, ZMat& out, Extended omega) {
  constexpr const char* kName = "RDMZMCopy";
  if (R == nullptr && D == nullptr) Raise(kName);
  if (R != nullptr && D != nullptr && (R->Rows() != D->Rows() || R->Cols() != D->Cols())) {
    Raise(kName);
  }
  // out is reshaped and written while D is still being read, so D must not be out.
  if (D == &out) Raise(kName);
  const int rows = R != nullptr ? R->Rows() : D->Rows();
  const int cols = R != nullptr ? R->Cols() : D->Cols();
  SetShapeChecked(out, rows, cols, kName);
  // Beyond 2^63 the processor's sine and cosine give up; such phases count as 0.
  constexpr Extended kPhaseLimit = 9223372036854775808.0L;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      Extended re = R != nullptr ? (*R)[i][j] : 0;
      Extended im = 0;
      if (D != nullptr) {
        const Extended gain = (*D)[i][j].real();
        const Extended phase = -omega * (*D)[i][j].imag();
        // At or beyond the limit, the D term is left out: the entry is R's value with a zero
        // imaginary part.
        if (std::fabs(phase) < kPhaseLimit) {
          re += gain * std::cos(phase);
          im = gain * std::sin(phase);
        }
      }
      out[i][j] = Complex(re, im);
    }
  }
  return out;
}

Extended MEntry(const Mat& m, int i, int j) {
  if (i < 0 || i >= m.Rows() || j < 0 || j >= m.Cols()) Raise("MEntry");
  return m[i][j];
}

void MAddVal(Mat& m, int i, int j, Extended x) {
  if (i < 0 || i >= m.Rows() || j < 0 || j >= m.Cols()) Raise("MAddVal");
  m[i][j] += x;
}

// The sum runs over the length both vectors share. For example, a of dim 3, b of dim 5 and i0 = 1
// sum k = 1 and 2. An i0 at or past the end gives 0.
Extended InProdFrom(const Vec& a, const Vec& b, int i0) {
  if (i0 < 0) Raise("InProdFrom");
  const int end = std::min(a.Dim(), b.Dim());
  Extended sum = 0;
  for (int k = i0; k < end; ++k) sum += a[k] * b[k];
  return sum;
}

Extended InProd(const Vec& a, const Vec& b) { return InProdFrom(a, b, 0); }

Vec& VMult(const Vec& in, Vec& out, Extended s) {
  SetDimChecked(out, in.Dim(), "VMult");
  // s == 0 stores exact zeros, even for infinite or NaN entries, and s == 1 copies the entries
  // unchanged.
  for (int i = 0; i < in.Dim(); ++i) out[i] = s == 0 ? 0 : (s == 1 ? in[i] : s * in[i]);
  return out;
}

Vec& VAdd(const Vec& a, const Vec& b, Vec& out) {
  if (a.Dim() != b.Dim()) Raise("VAdd");
  SetDimChecked(out, a.Dim(), "VAdd");
  for (int i = 0; i < a.Dim(); ++i) out[i] = a[i] + b[i];
  return out;
}

Vec& VMultAdd(const Vec& a, const Vec& b, Extended s, Vec& out) {
  if (a.Dim() != b.Dim()) Raise("VMultAdd");
  SetDimChecked(out, a.Dim(), "VMultAdd");
  // s == 0 gives a exactly and never reads b's values, so infinities in b do not turn into NaN.
  for (int i = 0; i < a.Dim(); ++i) out[i] = s == 0 ? a[i] : a[i] + s * b[i];
  return out;
}

namespace {

template <typename T>
TMatrix<T>& MatrixAdd(const TMatrix<T>& a, const TMatrix<T>& b, TMatrix<T>& out,
                      const char* routine) {
  // The sum is formed over the flat storage. out may be a or b: the shape then already matches, so
  // SetShape does nothing, and each index is read before it is written.
  if (a.Rows() != b.Rows() || a.Cols() != b.Cols()) Raise(routine);
  SetShapeChecked(out, a.Rows(), a.Cols(), routine);
  const std::size_t n = std::size_t(a.Rows()) * std::size_t(a.Cols());
  for (std::size_t k = 0; k < n; ++k) out.Data()[k] = a.Data()[k] + b.Data()[k];
  return out;
}

template <typename T>
TMatrix<T>& MatrixNeg(const TMatrix<T>& in, TMatrix<T>& out, const char* routine) {
  SetShapeChecked(out, in.Rows(), in.Cols(), routine);
  const std::size_t n = std::size_t(in.Rows()) * std::size_t(in.Cols());
  for (std::size_t k = 0; k < n; ++k) out.Data()[k] = -in.Data()[k];
  return out;
}

// out := op(a)·b, where op is the identity or the (conjugate) transpose.
enum class TLeftOp { None, Transpose, Adjoint };

template <typename T>
TMatrix<T>& MatrixMult(const TMatrix<T>& a, const TMatrix<T>& b, TMatrix<T>& out, TLeftOp op,
                       const char* routine) {
  // out is zeroed before a and b are read, so it may be neither of them.
  if (&out == &a || &out == &b) Raise(routine);
  // With a transposed or adjoint left operand, a is inner × rows. For example, MTrMMult of a 3×2 a
  // and a 3×4 b gives a 2×4 out.
  const int rows = op == TLeftOp::None ? a.Rows() : a.Cols();
  const int inner = op == TLeftOp::None ? a.Cols() : a.Rows();
  if (inner != b.Rows()) Raise(routine);
  SetShapeChecked(out, rows, b.Cols(), routine);
  std::fill_n(out.Data(), std::size_t(rows) * std::size_t(b.Cols()), T{});
  const int cols = b.Cols();
  for (int i = 0; i < rows; ++i) {
    T* target = out[i];
    // The i-k-j order walks rows of b and out in storage order, and zero factors skip a whole row
    // of work.
    for (int k = 0; k < inner; ++k) {
      T factor = op == TLeftOp::None ? a[i][k] : a[k][i];
      if constexpr (kIsComplex<T>) {
        if (op == TLeftOp::Adjoint) factor = std::conj(factor);
      }
      if (IsZero(factor)) continue;
      const T* row = b[k];
      for (int j = 0; j < cols; ++j) target[j] += factor * row[j];
    }
  }
  return out;
}

}  // namespace

Mat& MAdd(const Mat& a, const Mat& b, Mat& out) { return MatrixAdd(a, b, out, "MAdd"); }

ZMat& ZMAdd(const ZMat& a, const ZMat& b, ZMat& out) { return MatrixAdd(a, b, out, "ZMAdd"); }

Mat& MNeg(const Mat& in, Mat& out) { return MatrixNeg(in, out, "MNeg"); }

ZMat& ZMNeg(const ZMat& in, ZMat& out) { return MatrixNeg(in, out, "ZMNeg"); }

Mat& MMult(const Mat& a, const Mat& b, Mat& out) {
  return MatrixMult(a, b, out, TLeftOp::None, "MMult");
}

ZMat& ZMMult(const ZMat& a, const ZMat& b, ZMat& out) {
  return MatrixMult(a, b, out, TLeftOp::None, "ZMMult");
}

ZMat& ZMAMMult(const ZMat& a, const ZMat& b, ZMat& out) {
  return MatrixMult(a, b, out, TLeftOp::Adjoint, "ZMAMMult");
}

Mat& MTrMMult(const Mat& a, const Mat& b, Mat& out) {
  return MatrixMult(a, b, out, TLeftOp::Transpose, "MTrMMult");
}

Vec& MVMult(const Mat& m, const Vec& v, Vec& out) {
  // out may not be v, because out is written while v is still read. The check is needed only for
  // the vector operand.
  if (&out == &v || m.Cols() != v.Dim()) Raise("MVMult");
  SetDimChecked(out, m.Rows(), "MVMult");
  for (int i = 0; i < m.Rows(); ++i) {
    Extended sum = 0;
    const Extended* row = m[i];
    for (int j = 0; j < m.Cols(); ++j) sum += row[j] * v[j];
    out[i] = sum;
  }
  return out;
}

// Computes out = m·x + v, where v must have m.Rows() entries. Each out[i] starts from v[i].
Vec& MVMultAdd(const Mat& m, const Vec& x, const Vec& v, Vec& out) {
  if (&out == &x || m.Cols() != x.Dim() || m.Rows() != v.Dim()) Raise("MVMultAdd");
  SetDimChecked(out, m.Rows(), "MVMultAdd");
  for (int i = 0; i < m.Rows(); ++i) {
    Extended sum = v[i];
    const Extended* row = m[i];
    for (int j = 0; j < m.Cols(); ++j) sum += row[j] * x[j];
    out[i] = sum;
  }
  return out;
}

// Computes out = A·x + B·u, where A and B share their row count and x and u match their column
// counts.
Vec& AxBu(const Mat& A, const Mat& B, const Vec& x, const Vec& u, Vec& out) {
  if (&out == &x || &out == &u || A.Cols() != x.Dim() || B.Cols() != u.Dim() ||
      A.Rows() != B.Rows()) {
    Raise("AxBu");
  }
  SetDimChecked(out, A.Rows(), "AxBu");
  for (int i = 0; i < A.Rows(); ++i) {
    Extended sum = 0;
    for (int j = 0; j < A.Cols(); ++j) sum += A[i][j] * x[j];
    for (int j = 0; j < B.Cols(); ++j) sum += B[i][j] * u[j];
    out[i] = sum;
  }
  return out;
}

namespace {

// Computes out[i] = in[p[i]]. For example, p = {2,0,1} and in = {a,b,c} give {c,a,b}. Every entry
// of p is range-checked before anything is written.
template <typename T>
TVector<T>& Permute(const Perm& p, const TVector<T>& in, TVector<T>& out, const char* routine) {
  const int n = p.Size();
  if (n != in.Dim()) Raise(routine);
  for (int i = 0; i < n; ++i) {
    if (p[i] < 0 || p[i] >= n) Raise(routine);
  }
  if (&in != &out) {
    SetDimChecked(out, n, routine);
    for (int i = 0; i < n; ++i) out[i] = in[p[i]];
    return out;
  }
  // In place: rotate each cycle once, from its smallest index, so that nothing is marked.
  for (int start = 0; start < n; ++start) {
    // The walk follows the cycle from start until it returns to start or meets a smaller index; a
    // smaller index means that the cycle was already rotated from it.
    int k = p[start];
    int steps = 1;
    // The step bound stops a walk that never returns to start. For example, with p = {1,1},
    // starting from 0 loops at index 1 forever without it.
    while (k != start && k > start && steps <= n) {
      k = p[k];
      ++steps;
    }
    if (steps > n) Raise(routine);  // not a permutation (a shrunk and regrown one)
    if (k != start) continue;       // the cycle holds a smaller index: already done
    // The cycle is rotated one place. For example, p = {2,0,1} on {a,b,c} gives out[0] = c and
    // out[2] = b, then out[1] = a, which matches the copying branch's {c,a,b}.
    const T first = out[start];
    int j = start;
    while (p[j] != start) {
      out[j] = out[p[j]];
      j = p[j];
    }
    out[j] = first;
  }
  return out;
}

}  // namespace

Vec& PxVec(const Perm& p, const Vec& in, Vec& out) { return Permute(p, in, out, "PxVec"); }

ZVec& PxZVec(const Perm& p, const ZVec& in, ZVec& out) { return Permute(p, in, out, "PxZVec"); }

Perm& PxTransp(Perm& p, int i, int j) {
  if (i < 0 || j < 0 || i >= p.Size() || j >= p.Size()) Raise("PxTransp");
  p.Swap(i, j);
  return p;
}

namespace {

// Runs an in-place LU factorisation with scaled partial pivoting. The multipliers of the unit
// lower factor L are stored below the diagonal, U sits on and above it, and p ends up so that
// PxVec(p, b) gives the rows in the order of the factors. For example, {{1,2},{4,3}} has scales 2
// and 4 and ratios 0.5 and 1, so it pivots on row 1 and gives {{4,3},{0.25,1.25}} with p = {1,0}.
template <typename T>
TMatrix<T>& Factor(TMatrix<T>& A, Perm& p, const char* routine) {
  const int m = A.Rows();
  const int n = A.Cols();
  if (p.Size() != m) Raise(routine);
  p.SetIdentity();
  std::vector<Extended> scale;
  try {
    scale.resize(static_cast<std::size_t>(m));
  } catch (const std::bad_alloc&) {
    Raise(routine);
  }
  // Each row's scale is its largest magnitude in the matrix as it was given, and pivots are
  // compared relative to their own row.
  for (int i = 0; i < m; ++i) {
    Extended largest = 0;
    for (int j = 0; j < n; ++j) largest = std::max(largest, Magnitude(A[i][j]));
    scale[static_cast<std::size_t>(i)] = largest;
  }
  // For a square matrix the last column has no rows below it to eliminate, so the loop stops one
  // column short; an empty matrix gives last = −1 and no steps.
  const int last = std::min(m, n) - 1;
  for (int k = 0; k < last; ++k) {
    int pivot = -1;
    Extended best = 0;
    for (int i = k; i < m; ++i) {
      const Extended size = Magnitude(A[i][k]);
      const Extended rowScale = scale[static_cast<std::size_t>(i)];
      // A real row counts only when its scale is far above zero relative to the entry, which keeps
      // size/rowScale finite; a complex row needs only a nonzero scale.
      const bool candidate = kIsComplex<T> ? rowScale > 0 : rowScale > 1e-1000L * size;
      if (!candidate) continue;
      const Extended ratio = size / rowScale;
      if (ratio > best) {
        best = ratio;
        pivot = i;
      }
    }
    // No row has a usable nonzero entry in column k. The real variant stores an exact zero pivot,
    // which USolve later refuses with ZeroDivide; the column is otherwise left as it is.
    if (pivot < 0) {
      if constexpr (!kIsComplex<T>) A[k][k] = 0;
      continue;
    }
    if (pivot != k) {
      p.Swap(k, pivot);
      std::swap_ranges(A[k], A[k] + n, A[pivot]);
      // The scale belongs to its row: it moves with it, so later pivots compare each row
      // with its own size.
      std::swap(scale[static_cast<std::size_t>(k)], scale[static_cast<std::size_t>(pivot)]);
    }
    const T* pivotRow = A[k];
    // Each multiplier replaces the entry it eliminates, building L in place.
    for (int i = k + 1; i < m; ++i) {
      T* row = A[i];
      const T factor = row[k] / pivotRow[k];
      row[k] = factor;
      if (IsZero(factor)) continue;
      for (int j = k + 1; j < n; ++j) row[j] -= factor * pivotRow[j];
    }
  }
  return A;
}

template <typename T>
void CheckTriangular(const TMatrix<T>& M, const TVector<T>& b, TVector<T>& out,
                     const char* routine) {
  if (M.Rows() != M.Cols() || M.Rows() != b.Dim()) Raise(routine);
  // With out equal to b the solve runs in place; otherwise out is sized to match b.
  if (&out != &b) SetDimChecked(out, b.Dim(), routine);
}

template <typename T>
T Divide(const T& sum, const T& divisor, const char* routine) {
  // A zero divisor raises ZeroDivide and an overflowing or NaN quotient raises NotFinite, so the
  // solves never return infinite entries.
  if (IsZero(divisor)) Raise(routine, TLinMathFault::ZeroDivide);
  const T value = sum / divisor;
  if (!IsFinite(value)) Raise(routine, TLinMathFault::NotFinite);
  return value;
}

template <typename T>
TVector<T>& Forward(const TMatrix<T>& L, const TVector<T>& b, TVector<T>& out, Extended diag,
                    const char* routine) {
  CheckTriangular(L, b, out, routine);
  const int n = b.Dim();
  int first = 0;
  while (first < n && IsZero(b[first])) out[first++] = T{};
  for (int i = first; i < n; ++i) {
    T sum = b[i];
    const T* row = L[i];
    for (int j = first; j < i; ++j) sum -= row[j] * out[j];
    // A nonzero diag replaces every diagonal entry; LUSolve passes 1 for the unit L, whose stored
    // diagonal belongs to U.
    out[i] = Divide(sum, diag != 0 ? T(diag) : row[i], routine);
  }
  return out;
}

template <typename T>
TVector<T>& Backward(const TMatrix<T>& U, const TVector<T>& b, TVector<T>& out, Extended diag,
                     const char* routine) {
  CheckTriangular(U, b, out, routine);
  int last = b.Dim() - 1;
  while (last >= 0 && IsZero(b[last])) out[last--] = T{};
  for (int i = last; i >= 0; --i) {
    T sum = b[i];
    const T* row = U[i];
    for (int j = i + 1; j <= last; ++j) sum -= row[j] * out[j];
    out[i] = Divide(sum, diag != 0 ? T(diag) : row[i], routine);
  }
  return out;
}

}  // namespace

Mat& LUFactor(Mat& A, Perm& p) { return Factor(A, p, "LUFactor"); }

ZMat& ZLUFactor(ZMat& A, Perm& p) { return Factor(A, p, "ZLUFactor"); }

Vec& LSolve(const Mat& L, const Vec& b, Vec& out, Extended diag) {
  return Forward(L, b, out, diag, "LSolve");
}

ZVec& ZLSolve(const ZMat& L, const ZVec& b, ZVec& out, Extended diag) {
  return Forward(L, b, out, diag, "ZLSolve");
}

Vec& USolve(const Mat& U, const Vec& b, Vec& out, Extended diag) {
  return Backward(U, b, out, diag, "USolve");
}

ZVec& ZUSolve(const ZMat& U, const ZVec& b, ZVec& out, Extended diag) {
  return Backward(U, b, out, diag, "ZUSolve");
}

Vec& LUSolve(const Mat& LU, const Perm& p, const Vec& b, Vec& out) {
  if (LU.Rows() != LU.Cols() || LU.Rows() != b.Dim() || p.Size() != b.Dim()) Raise("LUSolve");
  // Solves in out: out = P·b, then the unit lower solve, then the upper solve with U's own
  // diagonal. Each step reads out[i] before overwriting it.
  PxVec(p, b, out);
  LSolve(LU, out, out, 1);
  return USolve(LU, out, out, 0);
}

ZVec& ZLUSolve(const ZMat& LU, const Perm& p, const ZVec& b, ZVec& out) {
  if (LU.Rows() != LU.Cols() || LU.Rows() != b.Dim() || p.Size() != b.Dim()) Raise("ZLUSolve");
  PxZVec(p, b, out);
  ZLSolve(LU, out, out, 1);
  return ZUSolve(LU, out, out, 0);
}

// Turns v into a Householder vector hh with (I − beta·hh·hhᵀ) mapping v's entries from i0 onwards
// to newval·e_i0. For example, v = (3,4) and i0 = 0 give sigma 5, newval −5, hh = (8,4) and beta =
// 1/40; the reflection of (3,4) is (−5,0).
Vec& HHVec(Vec& v, int i0, Extended& beta, Extended& newval) {
  if (i0 < 0 || i0 >= v.Dim()) Raise("HHVec");
  Extended sumSq = 0;
  for (int k = i0; k < v.Dim(); ++k) sumSq += v[k] * v[k];
  // If the tail is all zero, beta = 0 stands for the identity, and every Householder routine in
  // the file returns early on it.
  const Extended sigma = std::sqrt(sumSq);
  if (sigma == 0) {
    beta = 0;
    newval = 0;
    return v;
  }
  beta = 1 / (sigma * (sigma + std::fabs(v[i0])));
  // newval takes the sign opposite v[i0], so v[i0] − newval adds magnitudes instead of cancelling.
  newval = v[i0] <= 0 ? sigma : -sigma;
  v[i0] -= newval;
  return v;
}

Vec& HHTrVec(const Vec& hh, int i0, Extended beta, const Vec& in, Vec& out) {
  if (i0 < 0 || hh.Dim() != in.Dim()) Raise("HHTrVec");
  if (&out != &in) VCopy(in, out);
  // Both the inner product and the update cover indices from i0 onwards only, matching HHVec's
  // vector.
  const Extended scale = beta * InProdFrom(hh, in, i0);
  if (scale == 0) return out;
  for (int k = i0; k < in.Dim(); ++k) out[k] -= scale * hh[k];
  return out;
}

// Applies the reflector from the right: each row from i0 has its part from column j0 onwards
// replaced by row − beta·(row·hh)·hh, so hh runs along the columns.
Mat& HHTrRows(Mat& M, int i0, int j0, const Vec& hh, Extended beta) {
  if (i0 < 0 || j0 < 0 || hh.Dim() != M.Cols()) Raise("HHTrRows");
  if (beta == 0) return M;
  for (int i = i0; i < M.Rows(); ++i) {
    Extended* row = M[i];
    Extended ip = 0;
    for (int j = j0; j < M.Cols(); ++j) ip += row[j] * hh[j];
    const Extended scale = beta * ip;
    if (scale == 0) continue;
    for (int j = j0; j < M.Cols(); ++j) row[j] -= scale * hh[j];
  }
  return M;
}

// Applies the reflector from the left: rows from i0 and columns from j0, with hh running along the
// rows.
Mat& HHTrCols(Mat& M, int i0, int j0, const Vec& hh, Extended beta) {
  if (i0 < 0 || j0 < 0 || hh.Dim() != M.Rows()) Raise("HHTrCols");
  if (beta == 0 || j0 >= M.Cols()) return M;
  // w = hhᵀ·M (over rows ≥ i0, columns ≥ j0), gathered row by row for locality.
  std::vector<Extended> w(static_cast<std::size_t>(M.Cols() - j0), 0);
  for (int i = i0; i < M.Rows(); ++i) {
    if (hh[i] == 0) continue;
    const Extended* row = M[i];
    for (int j = j0; j < M.Cols(); ++j) w[static_cast<std::size_t>(j - j0)] += hh[i] * row[j];
  }
  for (int i = i0; i < M.Rows(); ++i) {
    const Extended factor = beta * hh[i];
    if (factor == 0) continue;
    Extended* row = M[i];
    for (int j = j0; j < M.Cols(); ++j) row[j] -= factor * w[static_cast<std::size_t>(j - j0)];
  }
  return M;
}

// Reduces A to upper Hessenberg form by similarity. For each column k, A[k+1][k] gets newval,
// diag[k] keeps hh[k+1], and the reflector's remaining entries stay below the subdiagonal, where
// the column updates, starting at column k+1, never touch them. MakeHQ reads them back, and MakeH
// clears them.
Mat& HFactor(Mat& A, Vec& diag, Vec& beta) {
  constexpr const char* kName = "HFactor";
  if (A.Rows() != A.Cols()) Raise(kName);
  const int n = A.Rows();
  SetDimChecked(diag, std::max(n - 1, 0), kName);
  SetDimChecked(beta, std::max(n - 1, 0), kName);
  Vec hh;
  for (int k = 0; k + 1 < n; ++k) {
    GetCol(A, k, hh);
    Extended newval = 0;
    HHVec(hh, k + 1, beta[k], newval);
    A[k + 1][k] = newval;
    diag[k] = hh[k + 1];
    // The left application is followed by the right one over all rows, so A stays similar to the
    // input.
    HHTrCols(A, k + 1, k + 1, hh, beta[k]);
    HHTrRows(A, 0, k + 1, hh, beta[k]);
  }
  return A;
}

// Expects HFactor's output before MakeH. Each column i of Q is the reflectors applied to e_i, the
// last reflector first.
Mat& MakeHQ(const Mat& H, const Vec& diag, const Vec& beta, Mat& Qout) {
  constexpr const char* kName = "MakeHQ";
  const int n = H.Rows();
  if (H.Cols() != n || &Qout == &H || diag.Dim() < n - 1 || beta.Dim() < n - 1) Raise(kName);
  // The reflectors, one per row: entry k + 1 from diag, the rest from below the subdiagonal.
  Mat reflectors;
  // The reflectors are copied into a matrix of n−1 rows first; entries at or before column k stay
  // zero.
  SetShapeChecked(reflectors, std::max(n - 1, 0), n, kName);
  for (int k = 0; k + 1 < n; ++k) {
    reflectors[k][k + 1] = diag[k];
    for (int i = k + 2; i < n; ++i) reflectors[k][i] = H[i][k];
  }
  SetShapeChecked(Qout, n, n, kName);
  Vec column(n);
  for (int i = 0; i < n; ++i) {
    VZero(column);
    column[i] = 1;
    for (int k = n - 2; k >= 0; --k) {
      const Extended* hh = reflectors[k];
      Extended ip = 0;
      for (int j = k + 1; j < n; ++j) ip += hh[j] * column[j];
      const Extended scale = beta[k] * ip;
      if (scale == 0) continue;
      for (int j = k + 1; j < n; ++j) column[j] -= scale * hh[j];
    }
    for (int j = 0; j < n; ++j) Qout[j][i] = column[j];
  }
  return Qout;
}

Mat& MakeH(const Mat& H, Mat& out) {
  if (H.Rows() != H.Cols()) Raise("MakeH");
  MatrixCopy(H, out, "MakeH");
  // The copy clears everything below the subdiagonal, where HFactor left reflector entries. With
  // out equal to H, MatrixCopy returns at once and the clearing is done in place.
  for (int i = 2; i < out.Rows(); ++i) std::fill(out[i], out[i] + (i - 1), Extended{0});
  return out;
}

void Givens(Extended x, Extended y, Extended& c, Extended& s) noexcept {
  // hypot avoids overflow in x² + y². For example, x = 3 and y = 4 give c = 0.6 and s = 0.8, which
  // turn (3,4) into (5,0) under RotRows' formula. r = 0 gives the identity rotation.
  const Extended r = std::hypot(x, y);
  if (r == 0) {
    c = 1;
    s = 0;
  } else {
    c = x / r;
    s = y / r;
  }
}

Mat& RotRows(const Mat& M, int i, int k, Extended c, Extended s, Mat& out) {
  if (i < 0 || k < 0 || i >= M.Rows() || k >= M.Rows()) Raise("RotRows");
  // With out equal to M the copy is skipped and the rotation is done in place, which is how Schur
  // calls it.
  MatrixCopy(M, out, "RotRows");
  Extended* ri = out[i];
  Extended* rk = out[k];
  for (int j = 0; j < out.Cols(); ++j) {
    const Extended a = ri[j];
    const Extended b = rk[j];
    ri[j] = c * a + s * b;
    rk[j] = -s * a + c * b;
  }
  return out;
}

Mat& RotCols(const Mat& M, int i, int k, Extended c, Extended s, Mat& out) {
  if (i < 0 || k < 0 || i >= M.Cols() || k >= M.Cols()) Raise("RotCols");
  MatrixCopy(M, out, "RotCols");
  for (int j = 0; j < out.Rows(); ++j) {
    Extended* row = out[j];
    const Extended a = row[i];
    const Extended b = row[k];
    row[i] = c * a + s * b;
    row[k] = -s * a + c * b;
  }
  return out;
}

void HHldr3(Extended x, Extended y, Extended z, Extended& nu1, Extended& beta,
            Extended& newval) noexcept {
  Extended alpha = std::sqrt(x * x + y * y + z * z);
  if (alpha == 0) {
    // A vanished vector needs no reflection; 1/(α·ν1) would divide by zero.
    nu1 = 0;
    beta = 0;
    newval = 0;
    return;
  }
  // alpha takes x's sign so that nu1 = x + alpha adds magnitudes. For example, (3,4,0) gives alpha
  // 5, nu1 8 and beta 1/40, and the reflector with vector (nu1, y, z) maps the input to (−5,0,0).
  if (x < 0) alpha = -alpha;
  nu1 = x + alpha;
  beta = 1 / (alpha * nu1);
  newval = alpha;
}

// Applies the three-entry reflector (nu1, nu2, nu3) from the left to rows k to k+2, in every
// column from j0 onwards.
void HHldr3Cols(Mat& M, int k, int j0, Extended beta, Extended nu1, Extended nu2, Extended nu3) {
  if (k < 0 || j0 < 0 || k + 3 > M.Rows()) Raise("HHldr3Cols");
  if (beta == 0) return;
  Extended* r0 = M[k];
  Extended* r1 = M[k + 1];
  Extended* r2 = M[k + 2];
  for (int j = j0; j < M.Cols(); ++j) {
    const Extended ip = beta * (nu1 * r0[j] + nu2 * r1[j] + nu3 * r2[j]);
    r0[j] -= ip * nu1;
    r1[j] -= ip * nu2;
    r2[j] -= ip * nu3;
  }
}

// Applies the reflector from the right to columns k to k+2, in rows 0 to i0; i0 is the last row
// here, not the first, and values above the last row are clamped.
void HHldr3Rows(Mat& M, int k, int i0, Extended beta, Extended nu1, Extended nu2, Extended nu3) {
  if (k < 0 || i0 < 0 || k + 3 > M.Cols()) Raise("HHldr3Rows");
  if (beta == 0) return;
  const int last = std::min(i0, M.Rows() - 1);
  for (int i = 0; i <= last; ++i) {
    Extended* row = M[i];
    const Extended ip = beta * (nu1 * row[k] + nu2 * row[k + 1] + nu3 * row[k + 2]);
    row[k] -= ip * nu1;
    row[k + 1] -= ip * nu2;
    row[k + 2] -= ip * nu3;
  }
}

namespace {

// Brings the 2 × 2 block at (k, k) to upper triangular form (real eigenvalues) or to the
// standard form with equal diagonal entries (a complex pair) by one plane rotation.
void StandardiseBlock(Mat& A, Mat* Q, int k) {
  const int k1 = k + 1;
  const Extended a00 = A[k][k], a01 = A[k][k1], a10 = A[k1][k], a11 = A[k1][k1];
  const Extended d = a00 - a11;
  // disc is the square of the gap between the block's eigenvalues, since they are (a00 + a11)/2 ±
  // sqrt(disc)/2; its sign separates real from complex pairs.
  const Extended disc = d * d + 4 * a01 * a10;
  Extended c = 1, s = 0;
  if (disc >= 0) {
    // Rotate the eigenvector (μ, a10) of λ = a11 + μ onto the first axis; μ takes the sign
    // of d/2 so that nothing cancels (a10 ≠ 0 in an unsplit block, so the vector is not 0).
    const Extended half = d / 2;
    const Extended root = std::sqrt(disc) / 2;
    // For example, {{2,1},{1,2}} gives d = 0, disc 4, mu 1 and c = s = 1/√2, for the eigenvalue
    // a11 + mu = 3.
    const Extended mu = half >= 0 ? half + root : half - root;
    const Extended length = std::hypot(mu, a10);
    if (length != 0) {
      c = mu / length;
      s = a10 / length;
    }
  } else {
    // tan θ from tan 2θ = −d / (a01 + a10), the root without cancellation.
    const Extended sum = a01 + a10;
    const Extended r = std::hypot(sum, d);
    const Extended denom = sum >= 0 ? sum + r : sum - r;
    if (denom != 0) {
      const Extended t = -d / denom;
      c = 1 / std::sqrt(1 + t * t);
      s = c * t;
    }
  }
  // Columns and then rows make the rotation a similarity on A; Q only takes it from the right, to
  // accumulate it.
  RotCols(A, k, k1, c, s, A);
  RotRows(A, k, k1, c, s, A);
  if (Q != nullptr) RotCols(*Q, k, k1, c, s, *Q);
  // The rotation makes these exact up to roundoff; state them exactly.
  if (disc >= 0) {
    A[k1][k] = 0;
  } else {
    const Extended mean = (A[k][k] + A[k1][k1]) / 2;
    A[k][k] = mean;
    A[k1][k1] = mean;
  }
}

// A subdiagonal entry small against its diagonal neighbours.  An entry that is exactly 0
// counts too: with zero neighbours (nilpotent blocks, integrators in series) the strict
// comparison alone would never see the split and the iteration would run on a finished block.
bool Negligible(const Mat& A, int k) {
  const Extended sub = std::fabs(A[k + 1][k]);
  return sub == 0 || sub < MACHEPS * (std::fabs(A[k][k]) + std::fabs(A[k + 1][k + 1]));
}

}  // namespace

// Brings A to real Schur form: a Hessenberg reduction, then Francis double-shift steps until each
// diagonal block is 1×1 or a standardised 2×2. Every transformation of A is also applied to Q from
// the right when Q is given.
Mat& Schur(Mat& A, Mat* Q, int maxIterations) {
  constexpr const char* kName = "Schur";
  if (A.Rows() != A.Cols() || Q == &A) Raise(kName);
  const int n = A.Rows();
  const std::size_t count = std::size_t(n) * std::size_t(n);
  // A NaN or infinite entry would keep the iteration from converging, so it is refused before any
  // work is done.
  if (!std::all_of(A.Data(), A.Data() + count, [](Extended x) { return std::isfinite(x); })) {
    Raise(kName, TLinMathFault::NotFinite);
  }
  // The default budget counts steps for the whole matrix, not per block. For example, n = 4 allows
  // 120 steps.
  if (maxIterations <= 0) maxIterations = 30 * std::max(n, 1);

  Vec diag, beta;
  HFactor(A, diag, beta);
  if (Q != nullptr) MakeHQ(A, diag, beta, *Q);
  // MakeHQ must run first, because it reads the reflector entries that MakeH clears.
  MakeH(A, A);

  const Extended sqrtEps = std::sqrt(MACHEPS);
  int iterations = 0;
  int kMin = 0;
  // kMin is the first row not yet finished. The active block runs from it to the first exact zero
  // subdiagonal entry, or to n − 1.
  while (kMin < n) {
    int kMax = n - 1;
    for (int k = kMin; k < n - 1; ++k) {
      if (A[k + 1][k] == 0) {
        kMax = k;
        break;
      }
    }
    if (kMax == kMin) {
      kMin = kMax + 1;
      continue;
    }
    // A 2×2 block needs no iteration; one rotation standardises it.
    if (kMax == kMin + 1) {
      StandardiseBlock(A, Q, kMin);
      kMin = kMax + 1;
      continue;
    }
    // Francis double-shift steps on rows and columns kMin … kMax until the block splits.
    bool split = false;
    // it counts steps on the current block and drives the stagnation test and the exceptional
    // shifts; iterations counts steps across all blocks for the budget.
    for (int it = 1; !split; ++it) {
      if (++iterations > maxIterations) Raise(kName, TLinMathFault::NoConvergence);
      const int kt = kMax - 1;
      const Extended a00 = A[kt][kt], a01 = A[kt][kMax], a10 = A[kMax][kt], a11 = A[kMax][kMax];
      const Extended bound = sqrtEps * (std::fabs(a00) + std::fabs(a11));
      // After five steps, a trailing pair with nearly equal diagonals and a tiny off-diagonal
      // entry has that entry set to zero; only a zero a10 splits the block, and otherwise the step
      // goes on.
      if (it >= 5 && std::fabs(a00 - a11) < bound &&
          (std::fabs(a01) < bound || std::fabs(a10) < bound)) {
        if (std::fabs(a01) < bound) A[kt][kMax] = 0;
        if (std::fabs(a10) < bound) {
          A[kMax][kt] = 0;
          split = true;
          continue;
        }
      }
      // The shifts are the trace and determinant of the trailing 2×2 block, so the double step
      // uses both of its eigenvalues without complex arithmetic.
      Extended shiftSum = a00 + a11;
      Extended shiftProduct = a00 * a11 - a01 * a10;
      // For example, at it = 10 both values grow by 0.2, which perturbs a step that would
      // otherwise repeat.
      if (it % 10 == 0) {  // exceptional shift against cycling
        shiftSum += 0.02L * it;
        shiftProduct += 0.02L * it;
      }
      const int k1 = kMin + 1;
      Extended x = A[kMin][kMin] * A[kMin][kMin] + A[kMin][k1] * A[k1][kMin] -
                   shiftSum * A[kMin][kMin] + shiftProduct;
      Extended y = A[k1][kMin] * (A[kMin][kMin] + A[k1][k1] - shiftSum);
      Extended z = kMin + 2 <= kMax ? A[k1][kMin] * A[kMin + 2][k1] : 0;
      // This chases the bulge down the block: three-entry reflectors for the inner rows, then a
      // rotation of the last pair. Updates extend across the whole matrix to the right and above,
      // so A stays similar to its input.
      for (int k = kMin; k <= kMax - 1; ++k) {
        if (k < kMax - 1) {
          Extended nu1, beta2, newval;
          HHldr3(x, y, z, nu1, beta2, newval);
          HHldr3Cols(A, k, std::max(k - 1, 0), beta2, nu1, y, z);
          HHldr3Rows(A, k, std::min(n - 1, k + 3), beta2, nu1, y, z);
          if (Q != nullptr) HHldr3Rows(*Q, k, n - 1, beta2, nu1, y, z);
        } else {
          Extended c, s;
          Givens(x, y, c, s);
          RotRows(A, k, k + 1, c, s, A);
          RotCols(A, k, k + 1, c, s, A);
          if (Q != nullptr) RotCols(*Q, k, k + 1, c, s, *Q);
        }
        // The next reflector is built from the bulge that the last one pushed into column k.
        x = A[k + 1][k];
        y = k <= kMax - 2 ? A[k + 2][k] : 0;
        z = k <= kMax - 3 ? A[k + 3][k] : 0;
      }
      // Roundoff left below the subdiagonal by the chase is set to exact zero, restoring
      // Hessenberg form.
      for (int k = kMin; k <= kMax - 2; ++k) {
        A[k + 2][k] = 0;
        if (k < kMax - 2) A[k + 3][k] = 0;
      }
      // Every negligible subdiagonal entry in the block is zeroed, and any one of them ends the
      // steps; the outer loop then finds the first zero again from kMin.
      for (int k = kMin; k < kMax; ++k) {
        if (Negligible(A, k)) {
          A[k + 1][k] = 0;
          split = true;
        }
      }
    }
  }
  // Final tidying: exact zeros below the subdiagonal and at negligible subdiagonal entries, so
  // that SchurEvals can read the block structure from exact zeros.
  for (int i = 2; i < n; ++i) std::fill(A[i], A[i] + (i - 1), Extended{0});
  for (int i = 0; i + 1 < n; ++i) {
    if (Negligible(A, i)) A[i + 1][i] = 0;
  }
  return A;
}

// Reads T as Schur leaves it, where a nonzero subdiagonal entry marks a 2×2 block. For example,
// {{1,−2},{1,1}} gives d = 0 and disc = −2, so the eigenvalues are 1 ± i√2, with the positive
// imaginary part listed first.
void SchurEvals(const Mat& T, Vec& re, Vec& im) {
  constexpr const char* kName = "SchurEvals";
  if (T.Rows() != T.Cols()) Raise(kName);
  const int n = T.Rows();
  SetDimChecked(re, n, kName);
  SetDimChecked(im, n, kName);
  int i = 0;
  while (i < n) {
    if (i < n - 1 && T[i + 1][i] != 0) {
      const Extended mean = (T[i][i] + T[i + 1][i + 1]) / 2;
      const Extended d = (T[i][i] - T[i + 1][i + 1]) / 2;
      const Extended disc = T[i + 1][i] * T[i][i + 1] + d * d;
      if (disc >= 0) {
        const Extended root = std::sqrt(disc);
        re[i] = mean + root;
        re[i + 1] = mean - root;
        im[i] = im[i + 1] = 0;
      } else {
        re[i] = re[i + 1] = mean;
        im[i] = std::sqrt(-disc);
        im[i + 1] = -im[i];
      }
      i += 2;
    } else {
      re[i] = T[i][i];
      im[i] = 0;
      i += 1;
    }
  }
}

Mat& MCompanion(std::span<const Extended> a, Mat& out) {
  constexpr const char* kName = "MCompanion";
  // a holds coefficients from lowest degree upwards, and the leading one must be nonzero. At most
  // 2^15 coefficients are accepted; a single coefficient gives a 0 × 0 matrix and no roots.
  if (a.empty() || a.back() == 0 || a.size() > std::size_t{1} << 15) Raise(kName);
  const int n = static_cast<int>(a.size()) - 1;
  SetShapeChecked(out, n, n, kName);
  MZero(out);
  // Ones lie on the superdiagonal, and the last row holds −a_j/a_n. For example, a = {2,−3,1} (x²
  // − 3x + 2) gives {{0,1},{−2,3}}, with eigenvalues 1 and 2.
  for (int i = 0; i + 1 < n; ++i) out[i][i + 1] = 1;
  for (int j = 0; j < n; ++j) out[n - 1][j] = -a[static_cast<std::size_t>(j)] / a.back();
  return out;
}

Complex PolyValue(std::span<const Extended> a, const Complex& z) noexcept {
  Complex value = 0;
  // Horner's rule from the leading coefficient down, and an empty span gives 0. For example, a =
  // {2,−3,1} at z = 1 gives 1, then −2, then 0.
  for (std::size_t k = a.size(); k-- > 0;) value = value * z + a[k];
  return value;
}

// The roots are the companion matrix's eigenvalues, in the order Schur leaves them, without
// sorting; MCompanion's and Schur's errors pass through.
void PolyRoots(std::span<const Extended> a, Vec& re, Vec& im) {
  Mat companion;
  MCompanion(a, companion);
  Schur(companion);
  SchurEvals(companion, re, im);
}

}  // namespace cvx
