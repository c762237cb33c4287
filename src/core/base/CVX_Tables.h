// SPDX-License-Identifier: GPL-3.0-or-later
// The unit tables: time, inverse-time and frequency units with the factors that turn a value
// shown in a unit into the stored value (seconds, 1/s, rad/s).  Values are always stored in
// base units; units serve only display and entry.
#pragma once

#include <string_view>

#include "base/CVX_Types.h"

namespace cvx {

// stored = shown × UnitFactor(unit).  A unit in none of the tables has factor 1.  The time
// family is searched first, then frequency, then inverse time; matching is exact.
Extended UnitFactor(std::string_view unit);
// The following / preceding unit of the same family in table order; the unit itself at
// either end of its table or when it is in no table.
std::string_view NextUnit(std::string_view unit);
std::string_view PreviousUnit(std::string_view unit);
bool IsTimeUnit(std::string_view unit);
bool IsFrequencyUnit(std::string_view unit);

}  // namespace cvx
