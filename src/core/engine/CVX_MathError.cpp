// SPDX-License-Identifier: GPL-3.0-or-later
// Floating-point flag checks.
#include "engine/CVX_MathError.h"

#include <cfenv>

#include "base/CVX_Multilingual.h"

namespace cvx {

namespace {
// Only these three flags are tested and cleared; inexact and underflow are left alone, so ordinary
// rounding never raises TMathError.
constexpr int kMathFlags = FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID;
}

void ClearMathFlags() { std::feclearexcept(kMathFlags); }

std::string MathErrorText(TMathErrorKind kind) {
  switch (kind) {
    case TMathErrorKind::Overflow: return Translate("ids_err_eoverflow");
    case TMathErrorKind::ZeroDivide: return Translate("ids_err_ezerodivide");
    case TMathErrorKind::InvalidOp: return Translate("ids_err_einvalidop");
  }
  // Reached only for a value outside the three enumerators.
  return Translate("ids_err_undeferror");
}

void CheckMathFlags() {
  const int raised = std::fetestexcept(kMathFlags);
  if (raised == 0) return;
  // Clearing before the throw keeps the next check from reporting the same error again.
  std::feclearexcept(kMathFlags);
  // When several flags are set, overflow wins over division by zero, which wins over invalid
  // operation; overflow plus invalid gives Overflow.
  const TMathErrorKind kind = (raised & FE_OVERFLOW)    ? TMathErrorKind::Overflow
                              : (raised & FE_DIVBYZERO) ? TMathErrorKind::ZeroDivide
                                                        : TMathErrorKind::InvalidOp;
  throw TMathError(kind, MathErrorText(kind));
}

}  // namespace cvx
