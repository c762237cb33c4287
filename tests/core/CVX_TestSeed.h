// SPDX-License-Identifier: GPL-3.0-or-later
// The seed of the random tests: CORVIX_SEED when set, else a fixed one; printed, so that a
// failing run can be repeated.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace cvx::test {

inline std::uint64_t TestSeed() {
  const char* text = std::getenv("CORVIX_SEED");
  const std::uint64_t seed = text != nullptr ? std::strtoull(text, nullptr, 0) : 20240611;
  std::cout << "seed " << seed << " (set CORVIX_SEED to repeat another)\n";
  return seed;
}

}  // namespace cvx::test
