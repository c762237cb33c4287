// SPDX-License-Identifier: GPL-3.0-or-later
// Message look-up.  Until catalogues are loaded every id translates to itself.
#include "app/CVX_Multilingual.h"

namespace cvx {

std::string Translate(std::string_view id) { return std::string(id); }

std::string TranslateNumber(long long n) { return Translate(std::to_string(n)); }

}  // namespace cvx
