// SPDX-License-Identifier: GPL-3.0-or-later
// The working transfer record of a rational block: degrees, coefficients in ascending powers
// (of s, of z, or of z^-1 for the digital filter), initial values, gain and the parallel gain
// of time-discrete controllers.  Blocks fill it for each run and parameter set; the time
// realisation and the frequency model read it.
#pragma once

#include <array>
#include <cstdint>

#include "base/CVX_Types.h"

namespace cvx {

// The highest degree a record holds.
inline constexpr int kMaxRationalDegree = 31;

struct TTransferRecord {
  // True when the block's function does not use the record (the exact dead time).
  bool NotRational = false;
  int M = 0;  // numerator degree, 0 … kMaxRationalDegree
  int N = 0;  // denominator degree, 0 … kMaxRationalDegree
  std::array<Extended, kMaxRationalDegree + 1> B{1};  // numerator b0 … bM
  std::array<Extended, kMaxRationalDegree + 1> A{1};  // denominator a0 … aN
  std::array<Extended, kMaxRationalDegree + 1> C{};   // initial values
  Extended K = 1;
  // 0 none, 1 initial states given, 2 initial output and its derivatives given.
  std::uint8_t InitMode = 0;
  // Time-discrete controllers only: a static gain behind a zero-order hold, in parallel.
  Extended ParallelGain = 0;
};

// Lowers N while A[N] = 0 and M while B[M] = 0 (never below 0), after clamping both degrees
// to 0 … kMaxRationalDegree.  Legal parameters can leave zero leading coefficients (a lag
// whose time constant is 0); every consumer of a record calls this first.
void TrimTransferRecord(TTransferRecord& record) noexcept;

}  // namespace cvx
