// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a time run or of a frequency analysis.  Every drawing window owns one of
// each kind, the main window keeps defaults, result windows keep copies.  Times are seconds,
// frequencies rad/s; the unit strings only say how values are shown.
#pragma once

#include <cstdint>
#include <string>

#include "engine/CVX_Types.h"

namespace cvx {

class TSimProps {
 public:
  // Kind 0: time settings; kind 1: frequency settings.  Every field gets its default.
  explicit TSimProps(std::uint8_t kind = 0) : Kind(kind) {}
  void Assign(const TSimProps& other) { *this = other; }
  Extended GetSimTime() const { return SimTime; }
  void SetSimTime(Extended value) { SimTime = value; }

  Extended SimTime = 10;
  std::uint8_t Kind = 0;
  std::string SimTimeUnit = "s";
  Extended TimeStep = 0.001L;
  std::string TimeStepUnit = "s";
  bool RealTime = false;
  bool AbortDialog = true;
  std::uint8_t IntMethod = 0;
  Extended SamplingTime = 0.01L;
  std::string SamplingTimeUnit = "s";
  bool SamplingPeriodForAll = false;
  Extended SamplingPeriod = 0.1L;
  std::string SamplingPeriodUnit = "s";
  Extended StartFreq = 0.1L;
  std::string StartUnit = "rad/s";
  Extended StopFreq = 100;
  std::string StopUnit = "rad/s";
  std::int32_t PtsPerDecade = 100;
  Extended MaxPhaseDiff = 1.0L;
  Extended MaxdBDiff = 1.0L;
  std::int32_t MaxIntervals = 10;
  bool YLinear = false;
  bool ChartVisible = true;
  bool ParamVariation = false;
  std::int32_t ParamSetCount = 5;
  std::int32_t EffectiveSetCount = 0;
  std::uint8_t ParamSetColorMode = 1;
  bool SameDiagrams = false;
};

}  // namespace cvx
