// SPDX-License-Identifier: GPL-3.0-or-later
// Complex numbers of two Extended parts, as the frequency model, the linear algebra and the
// complex arrays of the model use them, with the scalar helpers of the linear algebra.
#pragma once

#include <complex>

#include "base/CVX_Types.h"

namespace cvx {

using Complex = std::complex<Extended>;

// The modulus √(re² + im²), without overflow in the squares.
Extended ZAbs(const Complex& z) noexcept;
// Both parts exactly equal.
bool ZEqual(const Complex& a, const Complex& b) noexcept;
Complex ZSub(const Complex& a, const Complex& b) noexcept;
// a·conj(b)/|b|².  When |b|² is 0 each part of the result is +1e1000 where the matching part
// of a·conj(b) is positive, −1e1000 where it is negative and 0 otherwise: a division that
// never fails, for callers that plot rather than compute on.
Complex ZDiv(const Complex& a, const Complex& b) noexcept;

}  // namespace cvx
