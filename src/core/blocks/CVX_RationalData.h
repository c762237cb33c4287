// SPDX-License-Identifier: GPL-3.0-or-later
// The coefficient data of rational blocks as the user enters it: numerator and denominator
// degrees and, per parameter set, the coefficients, initial values, gain and parallel gain.
// Streamed inside the block's data (class identifier 1318), with the layouts of older files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "functions/CVX_TransferRecord.h"
#include "model/CVX_Classes.h"

namespace cvx {

// One parameter set: coefficients in ascending powers (of s or z), initial values, gain.
struct TRationalParamSet {
  std::array<Extended, kMaxRationalDegree + 1> B{1};
  std::array<Extended, kMaxRationalDegree + 1> A{1};
  std::array<Extended, kMaxRationalDegree + 1> C{};
  Extended K = 1;
  Extended ParallelGain = 0;
};

class TRationalData : public TPersistent {
  CVX_STREAMABLE(TRationalData)

 public:
  // The most parameter sets a file may give (one per parameter set of a block).
  static constexpr int MaxSets = 101;

  TRationalData() : Sets(1) {}

  // Set i; beyond the last (or negative) the last one.
  const TRationalParamSet& Set(int i) const;
  TRationalParamSet& Set(int i);
  // Grows by copies of the last set or shrinks; count below 1 counts as 1.
  void SetCount(int count);
  int Count() const { return static_cast<int>(Sets.size()); }
  void Assign(const TPersistent& source) override;

  // Reads the layout of the reader's file version.  Degrees outside 0 … 31, a set count outside
  // 1 … MaxSets or beyond the data, and set rows that do not match the degrees throw
  // EReadError; this object is then unchanged.
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;

  int M = 0;
  int N = 0;
  std::vector<TRationalParamSet> Sets;
  bool Changed = false;
};

// Registers TRationalData under identifier 1318.  Idempotent.
void RegisterRationalData();

}  // namespace cvx
