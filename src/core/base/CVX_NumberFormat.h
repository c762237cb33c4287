// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers as people read them: the general number format that axis labels, parameter tables,
// sliders and data displays share.
#pragma once

#include <string>

#include "base/CVX_Types.h"

namespace cvx {

// A value in the general number format: at most `digits` significant digits, trailing zeros
// dropped, an exponent ("1.5E-7", "1E20") when the decimal exponent is below -5 or not below
// `digits`.  NaN and infinities give "NAN", "INF" and "-INF".
std::string FormatGeneral(Extended value, int digits, bool decimalComma = false);

}  // namespace cvx
