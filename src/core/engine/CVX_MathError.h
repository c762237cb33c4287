// SPDX-License-Identifier: GPL-3.0-or-later
// Floating-point errors of a run.  C++ computes with masked exceptions, so the kernel checks
// the sticky flags after every stage and after each setup phase and turns overflow, division
// by zero and invalid operations into TMathError, which the run treats as a math error.
#pragma once

#include <stdexcept>
#include <string>

namespace cvx {

enum class TMathErrorKind { Overflow, ZeroDivide, InvalidOp };

class TMathError : public std::runtime_error {
 public:
  TMathError(TMathErrorKind kind, const std::string& text) : std::runtime_error(text), Kind(kind) {}
  TMathErrorKind Kind;
};

// Clears the overflow, division-by-zero and invalid-operation flags of the calling thread.
void ClearMathFlags();
// Throws TMathError (with the translated message of the first error found) and clears the
// flags when one of them is set.  Cheap when none is set: it only reads the status words.
void CheckMathFlags();
// The translated message of a kind ("Arithmetic overflow", ...).
std::string MathErrorText(TMathErrorKind kind);

}  // namespace cvx
