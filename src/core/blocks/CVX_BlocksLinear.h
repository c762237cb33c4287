// SPDX-License-Identifier: GPL-3.0-or-later
// Linear blocks' simulation functions.
#pragma once

#include "engine/CVX_FuncBase.h"

namespace cvx {

// The summing element: y = sum of weight·u over the input ports, written to every output node.
// Negated connections carry the weight -1.
class TSumFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TSumFunction"; }
  void Calculate(const TSimStep& step) override;
};

}  // namespace cvx
