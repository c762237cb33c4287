// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of a time run or of a frequency analysis.  Every drawing window owns one of
// each kind, the main window keeps defaults, result windows keep copies.  Times are seconds,
// frequencies rad/s; the unit strings only say how values are shown.
#pragma once

#include <cstdint>
#include <string>

#include "base/CVX_Types.h"

namespace cvx {

class TExtReader;
class TExtWriter;
class TSettingsStore;

// The 14 curve colours used in turn by time and frequency runs (colour values with red in
// the low byte): blue, red, green, navy, maroon, teal, purple, olive, grey, black, aqua,
// fuchsia, lime, black.
inline constexpr std::uint32_t CurveColors[14] = {
    0xFF0000, 0x0000FF, 0x008000, 0x800000, 0x000080, 0x808000, 0x800080,
    0x008080, 0x808080, 0x000000, 0xFFFF00, 0xFF00FF, 0x00FF00, 0x000000};

class TSimProps {
 public:
  // Kind 0: time settings; kind 1: frequency settings.  Every field gets its default.
  explicit TSimProps(std::uint8_t kind = 0) : Kind(kind) {}
  void Assign(const TSimProps& other) { *this = other; }
  Extended GetSimTime() const { return SimTime; }
  void SetSimTime(Extended value) { SimTime = value; }

  // The stored form of drawing files, by the reader's file version (current layout from
  // version 10, the older ones for 6 to 9 and below 6).  Throws EReadError for values out of
  // their range (integration method, colour mode, parameter-set count, unit index, kind).
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;
  // The settings-store section of this kind ("Time Params" or "Bode Params").  Nothing is
  // read when the section is missing; a value that cannot be read keeps the current one; a
  // unit not in its table becomes "s" or "rad/s".
  void LoadFromRegistry(const TSettingsStore& store);
  void SaveToRegistry(TSettingsStore& store) const;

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

// The most integration steps a run may take: its time counter (in tenths of h), its step and
// sample indices and the progress counts of a command stay exact 64-bit integers far from
// their limit.
inline constexpr std::int64_t kMaxRunSteps = 100'000'000'000'000'000;  // 1e17

// The steps 1..N of a run, N = Round(duration / step) (halves to even), saturated to the
// 64-bit range; 0 when the step is not a positive number or the quotient is not finite.
std::int64_t RunStepCount(Extended duration, Extended step);

// What the time dialog's OK found: Ok, or the message id and the edit to focus.
struct TTimeCheck {
  enum class TField { None, SimTime, TimeStep, SamplingTime, SamplingPeriod };
  bool Ok = true;
  std::string MessageId;
  TField Focus = TField::None;
};

// The checks and the snapping of the time dialog on OK, applied to settings whose values are
// already in base units: the time between plotted points must not be below the step, the
// duration not below the step; then the plotted-point time and the default sampling period
// are snapped to whole multiples of the step (Round, halves to even), a sampling period not
// above the step becoming the step.  The settings change only when the check passes.
TTimeCheck CheckTimeProps(TSimProps& props);

// The check of settings read from a file or the settings store when a command starts: step,
// duration and plotted-point time must be numbers between 1e-100 and 1e100, the plotted-point
// time not below the step, the duration not below the step, the method one of the five, and
// a run may not take more than kMaxRunSteps steps ("ids_err_toomanysteps").
TTimeCheck CheckStartProps(const TSimProps& props);

}  // namespace cvx
