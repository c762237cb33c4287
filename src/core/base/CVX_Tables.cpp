// SPDX-License-Identifier: GPL-3.0-or-later
// The unit tables.
#include "base/CVX_Tables.h"

#include <numbers>
#include <span>

namespace cvx {

namespace {

// One row of a unit table: the exact name, and the factor that turns a shown value into a stored
// one.
struct TUnit {
  std::string_view Name;
  Extended Factor;
};

// Frequencies are stored in rad/s, so each hertz unit carries 2π. For example, 1 kHz is stored as
// 2π·1000 ≈ 6283.19.
constexpr Extended kTwoPi = 2 * std::numbers::pi_v<Extended>;

// Each table is in ascending order, and NextUnit and PreviousUnit walk that order: the next unit
// after "min" is "h".
constexpr TUnit kTimeUnits[] = {{"ps", 1e-12L}, {"ns", 1e-9L}, {"us", 1e-6L}, {"ms", 0.001L},
                                {"s", 1},       {"min", 60},   {"h", 3600},   {"d", 86400},
                                {"a", 3.1536e7L}};
constexpr TUnit kFrequencyUnits[] = {
    {"urad/s", 1e-6L}, {"uHz", kTwoPi * 1e-6L}, {"mrad/s", 0.001L}, {"mHz", kTwoPi * 0.001L},
    {"rad/s", 1},      {"Hz", kTwoPi},          {"krad/s", 1000},   {"kHz", kTwoPi * 1000},
    {"Mrad/s", 1e6L},  {"MHz", kTwoPi * 1e6L},  {"Grad/s", 1e9L},   {"GHz", kTwoPi * 1e9L}};
// The factors as the table of the file format gives them (rounded, not exact inverses).
constexpr TUnit kInverseTimeUnits[] = {{"ps-1", 1e12L},   {"ns-1", 1e9L},
                                       {"us-1", 1e6L},    {"ms-1", 1000},
                                       {"s-1", 1},        {"min-1", 0.016666666L},
                                       {"h-1", 0.000277777777L}, {"d-1", 1.1574e-5L},
                                       {"a-1", 3.1e-8L}};

// Locate searches the families in this order. A name that appeared in two families would be found
// in the first.
constexpr std::span<const TUnit> kFamilies[] = {kTimeUnits, kFrequencyUnits, kInverseTimeUnits};

// The family and index of a unit, or false.
bool Locate(std::string_view unit, std::span<const TUnit>& family, std::size_t& index) {
  for (auto f : kFamilies) {
    for (std::size_t i = 0; i < f.size(); ++i) {
      if (f[i].Name == unit) {
        family = f;
        index = i;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

Extended UnitFactor(std::string_view unit) {
  std::span<const TUnit> family;
  std::size_t i = 0;
  // An unknown unit falls back to factor 1, so its value is stored as shown.
  return Locate(unit, family, i) ? family[i].Factor : 1;
}

std::string_view NextUnit(std::string_view unit) {
  std::span<const TUnit> family;
  std::size_t i = 0;
  // At the top of a table, or for an unknown unit, the unit is returned unchanged: NextUnit("a")
  // gives "a".
  if (!Locate(unit, family, i) || i + 1 >= family.size()) return unit;
  return family[i + 1].Name;
}

std::string_view PreviousUnit(std::string_view unit) {
  std::span<const TUnit> family;
  std::size_t i = 0;
  // PreviousUnit("ps") gives "ps", because index 0 has no predecessor.
  if (!Locate(unit, family, i) || i == 0) return unit;
  return family[i - 1].Name;
}

// Only the time table is searched; inverse-time units such as "s-1" are not time units here.
bool IsTimeUnit(std::string_view unit) {
  for (const TUnit& u : kTimeUnits) {
    if (u.Name == unit) return true;
  }
  return false;
}

bool IsFrequencyUnit(std::string_view unit) {
  for (const TUnit& u : kFrequencyUnits) {
    if (u.Name == unit) return true;
  }
  return false;
}

}  // namespace cvx
