// SPDX-License-Identifier: GPL-3.0-or-later
// Source blocks' simulation functions.  The constant function also ties open inputs of a
// compiled drawing to 0.
#pragma once

#include "engine/CVX_FuncBase.h"

namespace cvx {

// y = Value.  Any port with a positive reference is the output.  Excluded from the algebraic
// loop search: it reads nothing.
class TConstFunction : public TSimFunction {
 public:
  explicit TConstFunction(TMultiFunction* owner, Extended value = 0)
      : TSimFunction(owner), Value(value) {}
  const char* ClassName() const override { return "TConstFunction"; }
  bool IsConstFunction() const override { return true; }
  void SetPortRef(int index, int ref) override {
    TSimFunction::SetPortRef(index, ref);
    if (ref > 0) OutNode = ref;
  }
  void Calculate(const TSimStep&) override { Output = Value; }
  bool DependsDirectly(int, int) const override { return false; }
  Extended Value;
};

}  // namespace cvx
