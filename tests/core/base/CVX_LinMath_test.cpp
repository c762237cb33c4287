// SPDX-License-Identifier: GPL-3.0-or-later
// Dense linear algebra: storage, argument checks, LU with scaled pivoting, Hessenberg and
// Schur forms checked by their defining properties on seeded random matrices, and
// eigenvalues against references made once with numpy and mpmath
// (tests/data/linmath/make_eigen_fixture.py).
#include "base/CVX_LinMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "core/CVX_TestSeed.h"

namespace cvx {
namespace {

// Tolerances below are multiples of this step, usually scaled by the size n and by the Frobenius
// norm of the input.
constexpr Extended kEps = 1.0842021724855044340e-19L;  // 2^-63

using test::TestSeed;

// Kinds of random test matrices.
enum class TKind { Uniform, SmallIntegers, BadlyScaled, Symmetric };

// Entries come from uniform(-1, 1), or from the integers -2..2 for SmallIntegers. BadlyScaled and
// Symmetric then rewrite the drawn values. Both are used here only with square sizes. Every draw
// advances the shared rng, so one seed reproduces the whole sequence of test matrices.
Mat RandomMatrix(int rows, int cols, std::mt19937_64& rng, TKind kind = TKind::Uniform) {
  std::uniform_real_distribution<double> uniform(-1, 1);
  std::uniform_int_distribution<int> small(-2, 2);
  Mat m(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      m[i][j] = kind == TKind::SmallIntegers ? small(rng) : uniform(rng);
    }
  }
  if (kind == TKind::BadlyScaled) {
    // D·A·D^-1 with D spanning twelve decades keeps the eigenvalues and spoils the balance.
    for (int i = 0; i < rows; ++i) {
      // Entry (i, j) is scaled by 10^(12(i-j)/rows). For rows = 4, entry (3,0) grows by 10^9 and
      // entry (0,3) shrinks by 10^-9, while the diagonal keeps its value.
      for (int j = 0; j < cols; ++j) m[i][j] *= std::pow(10.0L, 12.0L * (i - j) / rows);
    }
  }
  // Copies the upper triangle onto the lower one, so m[i][j] == m[j][i]; the diagonal stays as
  // drawn.
  if (kind == TKind::Symmetric) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < i; ++j) m[i][j] = m[j][i];
    }
  }
  return m;
}

// Real and imaginary parts are drawn independently, two draws per entry in row order.
ZMat RandomComplex(int n, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(-1, 1);
  ZMat m(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i][j] = Complex(uniform(rng), uniform(rng));
  }
  return m;
}

// Converting each entry to Complex lets std::norm give |entry|² for both real and complex element
// types. For example, [[3, 4]] sums to 25 and returns 5.
template <typename T>
Extended Frobenius(const TMatrix<T>& m) {
  Extended sum = 0;
  for (int i = 0; i < m.Rows(); ++i) {
    for (int j = 0; j < m.Cols(); ++j) sum += std::norm(Complex(m[i][j]));
  }
  return std::sqrt(sum);
}

// The shape comes from a, so b must have at least as many rows and columns.
template <typename T>
TMatrix<T> Difference(const TMatrix<T>& a, const TMatrix<T>& b) {
  TMatrix<T> d(a.Rows(), a.Cols());
  for (int i = 0; i < a.Rows(); ++i) {
    for (int j = 0; j < a.Cols(); ++j) d[i][j] = a[i][j] - b[i][j];
  }
  return d;
}

// Only the diagonal is written; the off-diagonal zeros come from what Mat(n, n) starts with.
Mat Identity(int n) {
  Mat m(n, n);
  for (int i = 0; i < n; ++i) m[i][i] = 1;
  return m;
}

// An explicit transpose, used as the reference that MTrMMult and the Schur similarity checks are
// compared with.
Mat Transposed(const Mat& m) {
  Mat t(m.Cols(), m.Rows());
  for (int i = 0; i < m.Rows(); ++i) {
    for (int j = 0; j < m.Cols(); ++j) t[j][i] = m[i][j];
  }
  return t;
}

// L·U from the packed factors, rows in the order of p, compared with P·A.
template <typename T>
Extended FactorResidual(const TMatrix<T>& a, const TMatrix<T>& lu, const Perm& p) {
  const int n = a.Rows();
  TMatrix<T> product(n, n), permuted(n, n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      T sum{};
      // The packed lu keeps the strict lower part of L and all of U. L's unit diagonal is not
      // stored, so k == i supplies 1. The sum stops at min(i, j) because L is zero above and U
      // below the diagonal. Example: product[1][0] = lu[1][0]·lu[0][0].
      for (int k = 0; k <= std::min(i, j); ++k) sum += (k == i ? T(1) : lu[i][k]) * lu[k][j];
      product[i][j] = sum;
      // Row i of P·A is row p[i] of A, so p maps each factored position to its original row.
      permuted[i][j] = a[p[i]][j];
    }
  }
  return Frobenius(Difference(product, permuted));
}

// Sizes run from the trivial 1 and 2 through small odd orders up to 40.
const int kSizes[] = {1, 2, 3, 4, 5, 7, 10, 13, 20, 27, 34, 40};

TEST(LinMathStorage, ResizingKeepsContentsAndZeroFills) {
  Vec v{1, 2, 3};
  // The buffer address is kept so the check below can show that resizing to the current size
  // reallocates nothing.
  const Extended* data = v.Data();
  VResize(v, 3);
  EXPECT_EQ(v.Data(), data) << "the same size leaves the vector alone";
  VResize(v, 5);
  EXPECT_TRUE(VEqual(v, Vec{1, 2, 3, 0, 0}));

  Mat m{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
  MResize(m, 2, 5);  // fits the block: relaid in place
  EXPECT_TRUE(MEqual(m, Mat{{1, 2, 3, 4, 0}, {5, 6, 7, 8, 0}}));
  // The top-left 2 × 2 of the 2 × 5 contents survives; the two new rows are zero.
  MResize(m, 4, 2);
  EXPECT_TRUE(MEqual(m, Mat{{1, 2}, {5, 6}, {0, 0}, {0, 0}}));
  MResize(m, 5, 5);  // grows the block
  EXPECT_EQ(m[1][1], 6);
  EXPECT_EQ(m[4][4], 0);
  EXPECT_EQ(m[0][2], 0);

  // A new Perm is the identity {0, 1, 2}. Swapping 0 and 2 gives {2, 1, 0}, and growing appends
  // the identity entries 3 and 4.
  Perm p(3);
  PxTransp(p, 0, 2);
  PxResize(p, 5);
  EXPECT_EQ((std::vector<int>(p.Data(), p.Data() + 5)), (std::vector<int>{2, 1, 0, 3, 4}));
}

// Each case passes one bad argument: a negative or oversized dimension, an output aliasing an
// input, mismatched shapes, an out-of-range index, or a permutation holding an out-of-range entry.
// Each must throw ELinMathError whose what() is exactly the routine's name and whose fault is
// Argument.
TEST(LinMathArguments, EveryRoutineNamesItselfWhenRefusing) {
  Mat a2{{1, 2}, {3, 4}}, b2{{1, 0}, {0, 1}}, a23(2, 3), out;
  Vec v2{1, 2}, v3{1, 2, 3}, vout;
  ZMat z2(2, 2);
  Perm p3(3), shrunk(3);
  PxTransp(shrunk, 0, 2);
  PxResize(shrunk, 2);  // now holds 2 in a permutation of size 2
  struct Case {
    const char* routine;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"VCreate", [] { VCreate(-1); }},
      {"MCreate", [] { MCreate(2, -1); }},
      {"MCreate", [] { MCreate(1 << 20, 1 << 20); }},
      {"PxCreate", [] { PxCreate(-3); }},
      {"MMult", [&] { MMult(a2, b2, a2); }},
      {"MMult", [&] { MMult(a23, a23, out); }},
      {"ZMMult", [&] { ZMMult(z2, z2, z2); }},
      {"MTrMMult", [&] { MTrMMult(a2, b2, b2); }},
      {"VAdd", [&] { VAdd(v2, v3, vout); }},
      {"MAdd", [&] { MAdd(a2, a23, out); }},
      {"MEntry", [&] { MEntry(a2, 2, 0); }},
      {"MAddVal", [&] { MAddVal(a2, -1, 0, 1); }},
      {"MMove", [&] { MMove(a2, 1, 0, 2, 1, out, 0, 0); }},
      {"MMove", [&] { MMove(a2, 0, 0, -1, 1, out, 0, 0); }},
      {"GetCol", [&] { GetCol(a2, 2, vout); }},
      {"MVMult", [&] { MVMult(a2, v2, v2); }},
      {"MVMultAdd", [&] { MVMultAdd(a2, v2, v2, v2); }},
      {"PxVec", [&] { PxVec(shrunk, v2, vout); }},
      {"PxVec", [&] { PxVec(p3, v2, vout); }},
      {"LUFactor", [&] { LUFactor(a2, p3); }},
      {"LUSolve", [&] { LUSolve(a23, p3, v3, vout); }},
      {"HHldr3Cols", [&] { HHldr3Cols(a2, 0, 0, 1, 1, 1, 1); }},
      {"Schur", [&] { Schur(a23); }},
      {"Schur", [&] { Schur(a2, &a2); }},
      {"RDMZMCopy", [&] { RDMZMCopy(nullptr, nullptr, z2, 1); }},
      {"RDMZMCopy", [&] { RDMZMCopy(&a23, &z2, z2, 1); }},
      {"MCompanion",
       [&] {
         // Coefficients run lowest degree first, as in the polynomial test below, so a trailing 0
         // is a zero leading coefficient.
         MCompanion(std::vector<Extended>{1, 2, 0}, out);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    try {
      c.call();
      // Reached only when the call returned. Any exception other than ELinMathError escapes and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const ELinMathError& e) {
      EXPECT_STREQ(e.what(), c.routine);
      EXPECT_EQ(e.Fault(), TLinMathFault::Argument);
    }
  }
}

TEST(LinMathArithmetic, ProductsFollowTheirDefinitions) {
  std::mt19937_64 rng(TestSeed());
  const Mat a = RandomMatrix(4, 3, rng), b = RandomMatrix(4, 5, rng);
  Mat viaTranspose, direct;
  MMult(Transposed(a), b, viaTranspose);
  MTrMMult(a, b, direct);
  // Both routes compute the same inner products from entries bounded by 1, so they differ only by
  // rounding.
  EXPECT_LT(Frobenius(Difference(direct, viaTranspose)), 16 * kEps);

  const ZMat z = RandomComplex(3, rng), w = RandomComplex(3, rng);
  ZMat adjoint(3, 3), expected, got;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) adjoint[i][j] = std::conj(z[j][i]);
  }
  ZMMult(adjoint, w, expected);
  // Checked against adjoint(z)·w, with the conjugate transpose built by hand above.
  ZMAMMult(z, w, got);
  EXPECT_LT(Frobenius(Difference(got, expected)), 16 * kEps);

  // A zero factor skips its term, even against an infinite one.
  const Mat row{{0, 1}}, column{{std::numeric_limits<Extended>::infinity()}, {2}};
  MMult(row, column, direct);
  // Under IEEE rules 0·∞ would make the sum NaN, so the result 2 (0·∞ skipped, plus 1·2) holds
  // only if the zero term is left out.
  EXPECT_EQ(direct[0][0], 2);

  const Mat A{{0, 1}, {-2, -3}}, B{{0}, {1}};
  Vec dx;
  AxBu(A, B, Vec{1, 2}, Vec{5}, dx);
  // AxBu gives A·x + B·u. With x = (1, 2) and u = 5, row 0 is 0·1 + 1·2 + 0·5 = 2 and row 1 is
  // -2·1 - 3·2 + 1·5 = -3.
  EXPECT_TRUE(VEqual(dx, Vec{2, -2 - 6 + 5}));
}

TEST(LinMathLU, FactorsAndSolvesRandomMatrices) {
  std::mt19937_64 rng(TestSeed());
  for (const int n : kSizes) {
    for (const TKind kind : {TKind::Uniform, TKind::BadlyScaled}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " kind=" << int(kind));
      const Mat a = RandomMatrix(n, n, rng, kind);
      Mat lu = a;
      Perm p(n);
      LUFactor(lu, p);
      EXPECT_LE(FactorResidual(a, lu, p), 8 * n * kEps * Frobenius(a));

      // A known x gives b = A·x. The solve is then judged by its residual A·x̂ - b against
      // ‖A‖·‖x̂‖, which does not depend on how ill conditioned the badly scaled matrices are.
      const Mat xTrue = RandomMatrix(n, 1, rng);
      Vec x(n), b(n);
      for (int i = 0; i < n; ++i) x[i] = xTrue[i][0];
      MVMult(a, x, b);
      Vec solved;
      LUSolve(lu, p, b, solved);
      Vec residual;
      MVMult(a, solved, residual);
      Extended err = 0, scale = 0;
      for (int i = 0; i < n; ++i) {
        err += (residual[i] - b[i]) * (residual[i] - b[i]);
        scale += solved[i] * solved[i];
      }
      EXPECT_LE(std::sqrt(err), 16 * n * kEps * Frobenius(a) * std::sqrt(scale));
      // Passing b as both input and output must give bit-for-bit the out-of-place result.
      LUSolve(lu, p, b, b);  // in place
      EXPECT_TRUE(VEqual(b, solved));
    }
    // Complex matrices are only factored here; the complex solve is exercised in the
    // singular-system test.
    SCOPED_TRACE(::testing::Message() << "complex n=" << n);
    const ZMat z = RandomComplex(n, rng);
    ZMat zlu = z;
    Perm p(n);
    ZLUFactor(zlu, p);
    EXPECT_LE(FactorResidual(z, zlu, p), 8 * n * kEps * Frobenius(z));
  }
}

TEST(LinMathLU, PivotsByTheScaledSizeOfEachOwnRow) {
  // Row 1 has the largest entry in column 0, row 0 the largest relative to its row.
  Mat a{{1, 1e-6L}, {10, 1e6L}};
  Perm p(2);
  LUFactor(a, p);
  // Taking each row's scale as its largest |entry|, row 0 scores 1/1 = 1 and row 1 scores 10/1e6 =
  // 1e-5. So row 0 stays as the pivot and p[0] = 0.
  EXPECT_EQ(p[0], 0);

  // After the first swap the scales must follow their rows: with row 2's scale left at
  // position 2, column 1 would pick the old row 0 (3 against a scale of 1) over row 1.
  Mat b{{1, 3, 100}, {0, 1, 1}, {1, 0, 0}};
  Perm q(3);
  LUFactor(b, q);
  // Scales are 100, 1 and 1, so column 0 scores 0.01, 0 and 1, and row 2 is swapped to the top.
  // The old row 0 becomes [0, 3, 100], and column 1 then scores row 1 at 1/1 against 3/100. That
  // gives {2, 1, 0}.
  EXPECT_EQ((std::vector<int>(q.Data(), q.Data() + 3)), (std::vector<int>{2, 1, 0}));
}

TEST(LinMathLU, SingularSystemsRaiseInsteadOfReturningInfinities) {
  // A zero column below the diagonal: no pivot, a zero diagonal entry, and the solve fails.
  Mat a{{0, 1}, {0, 2}};
  Perm p(2);
  LUFactor(a, p);
  // Factoring does not raise on the zero column: it leaves a zero pivot and the identity order,
  // and the failure is deferred to the solve.
  EXPECT_EQ(a[0][0], 0);
  EXPECT_EQ(p[0], 0);
  ZMat z{{Complex(0, 0), Complex(1, 1)}, {Complex(0, 0), Complex(2, 0)}};
  // p is reused; the complex factor of the same pattern also leaves a zero leading pivot.
  ZLUFactor(z, p);
  struct Case {
    const char* routine;
    TLinMathFault fault;
    std::function<void()> call;
  };
  Vec out;
  ZVec zout;
  const Case cases[] = {
      {"USolve", TLinMathFault::ZeroDivide,
       [&] {
         LUSolve(a, p, Vec{1, 1}, out);
       }},
      {"ZUSolve", TLinMathFault::ZeroDivide,
       [&] {
         ZLUSolve(z, p, ZVec{Complex(1, 0), Complex(0, 1)}, zout);
       }},
      {"LSolve", TLinMathFault::ZeroDivide,
       [&] {
         LSolve(Mat{{0, 0}, {1, 1}}, Vec{1, 0}, out, 0);
       }},
      {"USolve", TLinMathFault::NotFinite,
       [&] {
         // 1e100 / 1e-4900 = 1e5000 is beyond the largest finite Extended. The overflow must be
         // raised as NotFinite rather than returned as infinity.
         USolve(Mat{{1e-4900L, 0}, {0, 1}}, Vec{1e100L, 0}, out, 0);
       }},
      {"ZLSolve", TLinMathFault::NotFinite,
       [&] { ZLSolve(ZMat{{Complex(1e-4900L, 0)}}, ZVec{Complex(0, 1e100L)}, zout, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const ELinMathError& e) {
      EXPECT_STREQ(e.what(), c.routine);
      EXPECT_EQ(e.Fault(), c.fault);
      // Both ZeroDivide and NotFinite count as floating-point faults.
      EXPECT_TRUE(e.IsFloatingPoint());
    }
  }
  // Zero right-hand sides at the start (forward) or end (backward) are never divided.
  LSolve(Mat{{0, 0}, {1, 2}}, Vec{0, 4}, out, 0);
  // Forward: x0 = 0 is kept without dividing by the zero diagonal, then x1 = (4 - 1·0) / 2 = 2.
  EXPECT_TRUE(VEqual(out, Vec{0, 2}));
  USolve(Mat{{2, 1}, {0, 0}}, Vec{4, 0}, out, 0);
  // Backward: x1 = 0 is kept, then x0 = (4 - 1·0) / 2 = 2.
  EXPECT_TRUE(VEqual(out, Vec{2, 0}));
}

TEST(LinMathPerm, InPlaceEqualsOutOfPlaceAndLeavesThePermutation) {
  std::mt19937_64 rng(TestSeed());
  for (const int n : {1, 2, 7, 40}) {
    Perm p(n);
    for (int k = 0; k < 3 * n; ++k) {
      // 3n random transpositions, repeats and self-swaps included, give an arbitrary permutation.
      PxTransp(p, static_cast<int>(rng() % n), static_cast<int>(rng() % n));
    }
    const std::vector<int> before(p.Data(), p.Data() + n);
    Vec v(n);
    for (int i = 0; i < n; ++i) v[i] = i * 1.5L;
    Vec out;
    PxVec(p, v, out);
    // PxVec gathers: out[i] = v[p[i]].
    for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], v[p[i]]);
    PxVec(p, v, v);
    EXPECT_TRUE(VEqual(v, out));
    // The in-place path must leave p exactly as it was.
    EXPECT_EQ(std::vector<int>(p.Data(), p.Data() + n), before);
  }
}

// Largest |entry| below the subdiagonal, and whether the 2 × 2 blocks are well formed.
void ExpectQuasiTriangular(const Mat& t) {
  const int n = t.Rows();
  // Everything below the first subdiagonal must be exactly zero, not merely small.
  for (int i = 2; i < n; ++i) {
    for (int j = 0; j < i - 1; ++j) ASSERT_EQ(t[i][j], 0) << i << "," << j;
  }
  for (int i = 0; i + 1 < n; ++i) {
    // A nonzero subdiagonal entry opens a 2 × 2 block, so the next subdiagonal entry must be zero
    // or blocks would chain.
    if (t[i + 1][i] == 0) continue;
    ASSERT_TRUE(i + 2 >= n || t[i + 2][i + 1] == 0) << "two subdiagonal entries in a row at " << i;
    EXPECT_EQ(t[i][i], t[i + 1][i + 1]) << "a 2 x 2 block in standard form";
    // A standard-form block has eigenvalues t[i][i] ± sqrt(t[i][i+1]·t[i+1][i]), so a negative
    // product gives a conjugate pair. For 2 ± 3j the product is -9.
    EXPECT_LT(t[i][i + 1] * t[i + 1][i], 0) << "a 2 x 2 block holds a complex pair";
  }
}

TEST(LinMathSchur, OrthogonalSimilarityToQuasiTriangularForm) {
  std::mt19937_64 rng(TestSeed());
  for (const int n : kSizes) {
    for (const TKind kind :
         {TKind::Uniform, TKind::SmallIntegers, TKind::BadlyScaled, TKind::Symmetric}) {
      SCOPED_TRACE(::testing::Message() << "n=" << n << " kind=" << int(kind));
      const Mat a = RandomMatrix(n, n, rng, kind);
      const Extended bound = 16 * n * kEps;

      Mat h = a, q, hq, qhq;
      Vec diag, beta;
      // HFactor leaves h with diag and beta. MakeH(h, h) then rewrites h in place, so Q is built
      // from the factored h first.
      HFactor(h, diag, beta);
      MakeHQ(h, diag, beta, q);
      MakeH(h, h);
      for (int i = 2; i < n; ++i) {
        for (int j = 0; j < i - 1; ++j) ASSERT_EQ(h[i][j], 0);
      }
      Mat qtq;
      MTrMMult(q, q, qtq);
      EXPECT_LE(Frobenius(Difference(qtq, Identity(n))), bound);
      MMult(q, h, hq);
      MMult(hq, Transposed(q), qhq);
      EXPECT_LE(Frobenius(Difference(qhq, a)), bound * Frobenius(a));

      Mat t = a;
      Schur(t, &q);
      ExpectQuasiTriangular(t);
      MTrMMult(q, q, qtq);
      EXPECT_LE(Frobenius(Difference(qtq, Identity(n))), bound);
      Mat qt;
      MTrMMult(q, a, qt);
      MMult(qt, q, qhq);
      // The Schur form must satisfy Qᵀ·A·Q = T with the same relative bound.
      EXPECT_LE(Frobenius(Difference(qhq, t)), bound * Frobenius(a));

      Vec re, im;
      SchurEvals(t, re, im);
      Extended trace = 0, sum = 0, imaginary = 0;
      for (int i = 0; i < n; ++i) {
        trace += a[i][i];
        sum += re[i];
        imaginary += im[i];
      }
      EXPECT_LE(std::fabs(trace - sum), bound * Frobenius(a));
      // The imaginary parts cancel exactly only if each pair is stored as +im and -im; the trace
      // check covers the real parts.
      EXPECT_EQ(imaginary, 0) << "eigenvalues come in conjugate pairs";
    }
  }
}

TEST(LinMathSchur, SmallAndStructuredCases) {
  Mat pair{{1, -5}, {2, 3}};  // 2 ± 3j
  // Trace 4 and determinant 3 + 10 = 13 give 2 ± sqrt(4 - 13) = 2 ± 3j.
  Schur(pair);
  EXPECT_EQ(pair[0][0], pair[1][1]);
  Vec re, im;
  SchurEvals(pair, re, im);
  EXPECT_NEAR(static_cast<double>(re[0]), 2, 1e-17);
  EXPECT_NEAR(static_cast<double>(im[0]), 3, 1e-17);
  EXPECT_EQ(re[1], re[0]);
  EXPECT_EQ(im[1], -im[0]);

  const Mat upper{{4, 1, 2}, {0, -3, 5}, {0, 0, 7}};
  Mat t = upper;
  Schur(t);
  // An upper triangular input is already in Schur form and must come back bit-for-bit unchanged.
  EXPECT_TRUE(MEqual(t, upper));
  SchurEvals(t, re, im);
  EXPECT_TRUE(VEqual(re, Vec{4, -3, 7}));

  // The cyclic shift stalls plain Francis steps; the exceptional shifts must free it.
  const int n = 7;
  Mat cycle(n, n);
  // Ones on the subdiagonal plus the corner cycle[0][n-1] give the cyclic shift, whose eigenvalues
  // are the seventh roots of unity, all of modulus 1.
  for (int i = 0; i < n; ++i) cycle[(i + 1) % n][i] = 1;
  Schur(cycle);
  SchurEvals(cycle, re, im);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(static_cast<double>(std::hypot(re[i], im[i])), 1, 1e-15);
  }
}

TEST(LinMathSchur, ChainsOfIntegratorsAndEqualLagsConverge) {
  // x_i' = g·(x_{i-1} − x_i) or x_i' = x_{i-1}: defective eigenvalues, and for integrators
  // blocks whose subdiagonal and diagonal become exactly zero.
  for (const Extended pole : {0.0L, -1.0L, -1 / 0.3L}) {
    for (int n = 2; n <= 12; ++n) {
      SCOPED_TRACE(::testing::Message() << "pole " << static_cast<double>(pole) << " n=" << n);
      Mat chain(n, n);
      for (int i = 0; i < n; ++i) {
        chain[i][i] = pole;
        // A nonzero pole stores g = -pole below the diagonal, matching x_i' = g·(x_{i-1} - x_i).
        // Pole 0 stores 1, a pure chain of integrators. Either way a single eigenvalue of
        // multiplicity n remains.
        if (i > 0) chain[i][i - 1] = pole == 0 ? 1 : -pole;
      }
      Vec re, im;
      ASSERT_NO_THROW(Schur(chain));
      SchurEvals(chain, re, im);
      // A k-fold defective eigenvalue moves by about the k-th root of the roundoff.
      const Extended spread = 4 * std::pow(n * kEps * (1 + std::fabs(pole)), 1.0L / n);
      // For pole 0 and n = 12, spread = 4·(12·2^-63)^(1/12) ≈ 0.13.
      for (int i = 0; i < n; ++i) EXPECT_LE(std::hypot(re[i] - pole, im[i]), spread);
    }
  }
}

TEST(LinMathSchur, AVanishedReflectorIsTheIdentity) {
  Extended nu1 = 1, beta = 1, newval = 1;
  // An all-zero vector gives beta = 0, which makes the reflector I - beta·v·vᵀ the identity.
  HHldr3(0, 0, 0, nu1, beta, newval);
  EXPECT_EQ(beta, 0);
  EXPECT_EQ(nu1, 0);
  EXPECT_EQ(newval, 0);
  Mat m{{1, 2}, {3, 4}, {5, 6}};
  const Mat before = m;
  HHldr3Cols(m, 0, 0, beta, nu1, 0, 0);
  EXPECT_TRUE(MEqual(m, before));
}

TEST(LinMathSchur, RefusesNonFiniteInputAndEndsDivergentIterations) {
  const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  const Extended inf = std::numeric_limits<Extended>::infinity();
  std::mt19937_64 rng(TestSeed());
  Mat nans(6, 6);
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) nans[i][j] = nan;
  }
  Mat oneInf = RandomMatrix(5, 5, rng);
  // A single infinite entry must be caught just like an all-NaN matrix.
  oneInf[3][1] = inf;
  for (Mat* m : {&nans, &oneInf}) {
    try {
      Schur(*m);
      ADD_FAILURE();
    } catch (const ELinMathError& e) {
      EXPECT_EQ(e.Fault(), TLinMathFault::NotFinite);
    }
  }
  Mat hard = RandomMatrix(12, 12, rng);
  try {
    // The limit 2 is too small for a random 12 × 12 matrix, so Schur must stop with NoConvergence
    // instead of iterating on.
    Schur(hard, nullptr, 2);
    ADD_FAILURE();
  } catch (const ELinMathError& e) {
    EXPECT_STREQ(e.what(), "Schur");
    EXPECT_EQ(e.Fault(), TLinMathFault::NoConvergence);
  }
}

// One fixture matrix with its reference eigenvalues, each with its own tolerance.
struct TEigenCase {
  std::string Name;
  Mat A;
  std::vector<Complex> Reference;
  std::vector<Extended> Tolerance;
};

// Only lines starting "case " open a case: a name and n, then n² entries row by row, then n
// triples of real part, imaginary part and tolerance. Other lines between cases are skipped.
std::vector<TEigenCase> LoadEigenCases() {
  std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/linmath/eigen_cases.txt");
  // EXPECT rather than ASSERT: a missing file yields an empty list, which the caller's count check
  // rejects.
  EXPECT_TRUE(in);
  std::vector<TEigenCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    // rfind at position 0 is a prefix test.
    if (line.rfind("case ", 0) != 0) continue;
    std::istringstream head(line.substr(5));
    TEigenCase c;
    int n = 0;
    head >> c.Name >> n;
    c.A = Mat(n, n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) in >> c.A[i][j];
    }
    for (int i = 0; i < n; ++i) {
      std::string re, im, tol;
      in >> re >> im >> tol;
      c.Reference.emplace_back(std::strtold(re.c_str(), nullptr),
                               std::strtold(im.c_str(), nullptr));
      c.Tolerance.push_back(std::strtold(tol.c_str(), nullptr));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(LinMathSchur, EigenvaluesMatchIndependentReferences) {
  const std::vector<TEigenCase> cases = LoadEigenCases();
  // Guards against a truncated or unreadable fixture passing with too few cases.
  ASSERT_GE(cases.size(), 17u);
  for (const TEigenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Mat t = c.A;
    Vec re, im;
    Schur(t);
    SchurEvals(t, re, im);
    std::vector<Complex> computed;
    for (int i = 0; i < re.Dim(); ++i) computed.emplace_back(re[i], im[i]);
    ASSERT_EQ(computed.size(), c.Reference.size());
    // Pair each reference with the nearest computed eigenvalue not taken yet.
    for (std::size_t k = 0; k < c.Reference.size(); ++k) {
      std::size_t best = 0;
      for (std::size_t i = 1; i < computed.size(); ++i) {
        // The strict < keeps the lowest index on ties, so equal distances to a conjugate pair
        // resolve the same way every run.
        if (std::abs(computed[i] - c.Reference[k]) < std::abs(computed[best] - c.Reference[k])) {
          best = i;
        }
      }
      EXPECT_LE(std::abs(computed[best] - c.Reference[k]), c.Tolerance[k])
          << "reference " << static_cast<double>(c.Reference[k].real()) << " "
          << static_cast<double>(c.Reference[k].imag());
      // Erasing the match means no computed eigenvalue can satisfy two references.
      computed.erase(computed.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
}

TEST(LinMathComplex, DivisionByZeroAndDelayedGains) {
  struct Case {
    Complex a, b, result;
  };
  const Case cases[] = {
      {{1, -1}, {1e-2480L, 0}, {1e1000L, -1e1000L}},  // |b|² underflows to 0
      {{-3, 0}, {0, 1e-2480L}, {0, 1e1000L}},
      {{3, 4}, {0, 0}, {0, 0}},
      {{1, 2}, {3, 4}, {11.0L / 25, 2.0L / 25}},
  };
  for (const Case& c : cases) {
    const Complex q = ZDiv(c.a, c.b);
    // The ratio to the expected value is compared with 1 when the expected part is nonzero;
    // otherwise q itself is compared with 0.
    EXPECT_NEAR(static_cast<double>(q.real() / (c.result.real() == 0 ? 1 : c.result.real())),
                c.result.real() == 0 ? 0 : 1, 1e-15);
    EXPECT_NEAR(static_cast<double>(q.imag() / (c.result.imag() == 0 ? 1 : c.result.imag())),
                c.result.imag() == 0 ? 0 : 1, 1e-15);
  }

  const Extended gain = 2.5L, delay = 0.3L, omega = 7;
  // The real part holds the gain and the imaginary part the delay. With no r, the copy is
  // gain·e^(-jωτ), here with ωτ = 2.1 rad.
  const ZMat d{{Complex(gain, delay)}};
  ZMat out;
  RDMZMCopy(nullptr, &d, out, omega);
  EXPECT_LT(ZAbs(out[0][0] - gain * std::exp(Complex(0, -omega * delay))), 8 * kEps);
  const Mat r{{1}};
  RDMZMCopy(&r, &d, out, 1e30L);  // phase beyond 2^63: the delayed term counts as 0
  // With r = 1 and the delayed term at 0, the entry is exactly 1.
  EXPECT_TRUE(ZEqual(out[0][0], Complex(1, 0)));
}

TEST(LinMathPoly, CompanionRootsAreThePolynomialsZeros) {
  // (s + 1)(s + 2)(s² + 2s + 5) = s⁴ + 5s³ + 13s² + 19s + 10
  const std::vector<Extended> a = {10, 19, 13, 5, 1};
  Mat c;
  MCompanion(a, c);
  // The companion has ones on the superdiagonal and the negated low-order coefficients in its last
  // row; the leading 1 is not stored.
  EXPECT_TRUE(MEqual(c, Mat{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {-10, -19, -13, -5}}));
  Vec re, im;
  PolyRoots(a, re, im);
  for (int i = 0; i < re.Dim(); ++i) {
    // The roots are -1, -2 and -1 ± 2j; each must make the polynomial vanish to within an absolute
    // 1e-16.
    EXPECT_LT(ZAbs(PolyValue(a, Complex(re[i], im[i]))), 1e-16L);
  }
  // p(1) = 10 + 19 + 13 + 5 + 1 = 48, which matches (2)(3)(8).
  EXPECT_TRUE(ZEqual(PolyValue(a, Complex(1, 0)), Complex(48, 0)));
}

}  // namespace
}  // namespace cvx
