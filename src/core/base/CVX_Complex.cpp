// SPDX-License-Identifier: GPL-3.0-or-later
// Complex scalar helpers.
#include "base/CVX_Complex.h"

#include <cmath>

namespace cvx {

namespace {
// Gives ±1e1000 following the sign of x. It gives 0 when x is zero or NaN, since neither
// comparison holds then.
Extended HugeWithSign(Extended x) {
  if (x > 0) return 1e1000L;
  if (x < 0) return -1e1000L;
  return 0;
}
}  // namespace

Extended ZAbs(const Complex& z) noexcept { return std::hypot(z.real(), z.imag()); }

bool ZEqual(const Complex& a, const Complex& b) noexcept {
  return a.real() == b.real() && a.imag() == b.imag();
}

Complex ZSub(const Complex& a, const Complex& b) noexcept {
  return {a.real() - b.real(), a.imag() - b.imag()};
}

// The numerator a·conj(b) and the denominator |b|² are formed part by part. For example, a = 2+i
// and b = 1+i give re 3, im −1 and den 2, so the result is 1.5 − 0.5i.
Complex ZDiv(const Complex& a, const Complex& b) noexcept {
  const Extended re = a.real() * b.real() + a.imag() * b.imag();
  const Extended im = a.imag() * b.real() - a.real() * b.imag();
  const Extended den = b.real() * b.real() + b.imag() * b.imag();
  if (den == 0) return {HugeWithSign(re), HugeWithSign(im)};
  return {re / den, im / den};
}

}  // namespace cvx
