// SPDX-License-Identifier: GPL-3.0-or-later
// Linear blocks' simulation functions.
#include "blocks/CVX_BlocksLinear.h"

namespace cvx {

void TSumFunction::Calculate(const TSimStep&) {
  Extended y = 0;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref < 0) y += p.Weight * NodeValue(-p.Ref);
  }
  Output = y;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref > 0) NodeValue(p.Ref) = y;
  }
}

}  // namespace cvx
