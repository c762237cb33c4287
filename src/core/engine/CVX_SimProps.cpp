// SPDX-License-Identifier: GPL-3.0-or-later
// Simulation settings: stored forms, settings-store sections and the time dialog's checks.
#include "engine/CVX_SimProps.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/CVX_ExtStream.h"
#include "base/CVX_Tables.h"
#include "base/CVX_Settings.h"

namespace cvx {

namespace {

// Time units as files before version 6 store them: an index into the time unit table.
constexpr const char* kTimeUnitsByIndex[] = {"ps", "ns", "us", "ms", "s", "min", "h", "d", "a"};

// Every range failure in the stored form goes through here, so the error carries the reader's
// position at the moment the check failed.
[[noreturn]] void Invalid(const TExtReader& reader) {
  throw EReadError(TReadFault::InvalidValue, reader.Position());
}

// Throws instead of clamping when the integer lies outside low..high inclusive, so a damaged file
// stops the read rather than passing an out-of-range method, colour mode or table index onward.
std::int32_t ReadRanged(TExtReader& reader, std::int32_t low, std::int32_t high) {
  const std::int32_t v = reader.ReadInteger();
  if (v < low || v > high) Invalid(reader);
  return v;
}

// A value followed by the index of its unit: the value is stored in that unit.
void ReadOldTime(TExtReader& reader, Extended& value, std::string& unit) {
  value = reader.ReadFloat();
  // The range 0..8 matches the nine entries of kTimeUnitsByIndex, so the index below cannot leave
  // the table.
  const std::int32_t index = ReadRanged(reader, 0, 8);
  unit = kTimeUnitsByIndex[index];
  // The stored number is in the stored unit; multiplying by that unit's factor turns it into base
  // units while the name is kept for display, e.g. 5 with index 3 gives unit "ms" and 5 times the
  // "ms" factor.
  value *= UnitFactor(unit);
}

constexpr const char* kTimeSection = "Time Params";
constexpr const char* kBodeSection = "Bode Params";

// Uses %Lg with 21 significant digits rather than std::to_string, whose fixed six decimals would
// write 1e-9 as 0.000000.
std::string FloatText(Extended v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.21Lg", v);
  return buf;
}

// Leaves v untouched when the key is missing or empty, when text follows the number ("1.5x"), when
// strtold reports a range error, or when the result is infinite or NaN, so a damaged entry keeps
// the current value.
void LoadFloat(const TSettingsStore& s, const char* section, const char* name, Extended& v) {
  auto text = s.ReadString(section, name);
  if (!text || text->empty()) return;
  // strtold sets errno only on failure, so a stale value left from earlier would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const Extended r = std::strtold(text->c_str(), &end);
  if (errno == 0 && end && *end == '\0' && std::isfinite(r)) v = r;
}

// Same acceptance rules as LoadFloat for base-10 integers; the inclusive range check runs on the
// long long before the cast, so narrowing to T, which may be uint8_t, cannot wrap: "300" for a
// 0..1 field is ignored.
template <class T>
void LoadInt(const TSettingsStore& s, const char* section, const char* name, T& v, long long low,
             long long high) {
  auto text = s.ReadString(section, name);
  if (!text || text->empty()) return;
  errno = 0;
  char* end = nullptr;
  const long long r = std::strtoll(text->c_str(), &end, 10);
  if (errno == 0 && end && *end == '\0' && r >= low && r <= high) v = static_cast<T>(r);
}

// Only "1", "true", "0" and "false" change v, compared case-sensitively; "yes" or "TRUE" keeps the
// current value.
void LoadBool(const TSettingsStore& s, const char* section, const char* name, bool& v) {
  auto text = s.ReadString(section, name);
  if (!text) return;
  if (*text == "1" || *text == "true") v = true;
  if (*text == "0" || *text == "false") v = false;
}

// A present key always sets the unit, an unknown name falling back to the base unit; the value
// needs no rescaling because values are kept in base units. An absent key keeps the current unit.
void LoadUnit(const TSettingsStore& s, const char* section, const char* name, std::string& unit,
              bool frequency) {
  auto text = s.ReadString(section, name);
  if (!text) return;
  const bool known = frequency ? IsFrequencyUnit(*text) : IsTimeUnit(*text);
  unit = known ? *text : (frequency ? "rad/s" : "s");
}

Extended SnapToStep(Extended value, Extended step) {
  return static_cast<Extended>(RoundHalfEven(value / step)) * step;
}

}  // namespace

// The copy gets this object's Kind and default fields, so every field an older layout lacks ends
// up at its default, not at the current value.
void TSimProps::ReadData(TExtReader& reader) {
  const std::int32_t version = reader.FileVersion();
  TSimProps r(Kind);
  // Before this version the kind was not stored, so the layout that follows is chosen by the kind
  // the object already has.
  if (version >= kVersionWithSettingsKind)
    r.Kind = static_cast<std::uint8_t>(ReadRanged(reader, 0, 1));
  if (r.Kind == 1) {
    r.StartFreq = reader.ReadFloat();
    // Files without unit names leave StartUnit and StopUnit at "rad/s".
    if (version >= kVersionWithUnitNames) r.StartUnit = reader.ReadString();
    r.StopFreq = reader.ReadFloat();
    if (version >= kVersionWithUnitNames) r.StopUnit = reader.ReadString();
    r.PtsPerDecade = ReadRanged(reader, 1, 1000000);
    r.MaxPhaseDiff = reader.ReadFloat();
    r.MaxdBDiff = reader.ReadFloat();
    r.MaxIntervals = ReadRanged(reader, 0, 1000000);
    // Current files keep the shared chart and parameter fields in the tail block below; older
    // frequency files stored them here, ChartVisible first and the rest only from
    // kVersionWithUnitNames.
    if (version >= kVersionWithSettingsKind) {
      r.YLinear = reader.ReadBoolean();
    } else {
      r.ChartVisible = reader.ReadBoolean();
      if (version >= kVersionWithUnitNames) {
        r.ParamVariation = reader.ReadBoolean();
        r.ParamSetCount = ReadRanged(reader, 0, 100);
        r.ParamSetColorMode = static_cast<std::uint8_t>(ReadRanged(reader, 0, 1));
        r.SameDiagrams = reader.ReadBoolean();
        if (version >= kVersionWithNewChartLayout) r.YLinear = reader.ReadBoolean();
      }
    }
  } else if (version >= kVersionWithSettingsKind) {
    r.SimTime = reader.ReadFloat();
    r.SimTimeUnit = reader.ReadString();
    r.TimeStep = reader.ReadFloat();
    r.TimeStepUnit = reader.ReadString();
    r.RealTime = reader.ReadBoolean();
    r.AbortDialog = reader.ReadBoolean();
    r.IntMethod = static_cast<std::uint8_t>(ReadRanged(reader, 0, 4));
    r.SamplingTime = reader.ReadFloat();
    r.SamplingTimeUnit = reader.ReadString();
    r.SamplingPeriodForAll = reader.ReadBoolean();
    r.SamplingPeriod = reader.ReadFloat();
    r.SamplingPeriodUnit = reader.ReadString();
  } else if (version >= kVersionWithUnitNames) {
    r.SimTime = reader.ReadFloat();
    r.TimeStep = reader.ReadFloat();
    r.IntMethod = static_cast<std::uint8_t>(ReadRanged(reader, 0, 4));
    r.SamplingTime = reader.ReadFloat();
    r.ChartVisible = reader.ReadBoolean();
    r.SamplingPeriodForAll = reader.ReadBoolean();
    r.SamplingPeriod = reader.ReadFloat();
    r.SamplingTimeUnit = reader.ReadString();
    r.TimeStepUnit = reader.ReadString();
    r.SimTimeUnit = reader.ReadString();
    r.SamplingPeriodUnit = reader.ReadString();
    r.RealTime = reader.ReadBoolean();
    r.AbortDialog = reader.ReadBoolean();
    r.ParamVariation = reader.ReadBoolean();
    r.ParamSetCount = ReadRanged(reader, 0, 100);
    r.ParamSetColorMode = static_cast<std::uint8_t>(ReadRanged(reader, 0, 1));
    r.SameDiagrams = reader.ReadBoolean();
  } else {
    ReadOldTime(reader, r.SimTime, r.SimTimeUnit);
    ReadOldTime(reader, r.TimeStep, r.TimeStepUnit);
    r.IntMethod = static_cast<std::uint8_t>(ReadRanged(reader, 0, 4));
    ReadOldTime(reader, r.SamplingTime, r.SamplingTimeUnit);
    r.ChartVisible = reader.ReadBoolean();
    r.SamplingPeriodForAll = reader.ReadBoolean();
    ReadOldTime(reader, r.SamplingPeriod, r.SamplingPeriodUnit);
  }
  // This tail follows both the time and the frequency block in current files, in the same order
  // WriteData emits it.
  if (version >= kVersionWithSettingsKind) {
    r.ChartVisible = reader.ReadBoolean();
    r.ParamVariation = reader.ReadBoolean();
    r.ParamSetCount = ReadRanged(reader, 0, 100);
    r.ParamSetColorMode = static_cast<std::uint8_t>(ReadRanged(reader, 0, 1));
    r.SameDiagrams = reader.ReadBoolean();
  }
  // Read into a copy first: a failed read leaves the settings as they were.
  *this = r;
}

// Always writes the current layout, Kind first and no version, which ReadData reads back through
// its kVersionWithSettingsKind branches; the field order here must stay in step with them.
void TSimProps::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(Kind));
  if (Kind == 1) {
    writer.WriteFloat(StartFreq);
    writer.WriteString(StartUnit);
    writer.WriteFloat(StopFreq);
    writer.WriteString(StopUnit);
    writer.WriteInteger(PtsPerDecade);
    writer.WriteFloat(MaxPhaseDiff);
    writer.WriteFloat(MaxdBDiff);
    writer.WriteInteger(MaxIntervals);
    writer.WriteBoolean(YLinear);
  } else {
    writer.WriteFloat(SimTime);
    writer.WriteString(SimTimeUnit);
    writer.WriteFloat(TimeStep);
    writer.WriteString(TimeStepUnit);
    writer.WriteBoolean(RealTime);
    writer.WriteBoolean(AbortDialog);
    writer.WriteInteger(static_cast<std::int32_t>(IntMethod));
    writer.WriteFloat(SamplingTime);
    writer.WriteString(SamplingTimeUnit);
    writer.WriteBoolean(SamplingPeriodForAll);
    writer.WriteFloat(SamplingPeriod);
    writer.WriteString(SamplingPeriodUnit);
  }
  writer.WriteBoolean(ChartVisible);
  writer.WriteBoolean(ParamVariation);
  writer.WriteInteger(ParamSetCount);
  writer.WriteInteger(static_cast<std::int32_t>(ParamSetColorMode));
  writer.WriteBoolean(SameDiagrams);
}

// The unit of SamplingTime is kept under "SamplingTimeUnit" for both saving and loading.
void TSimProps::LoadFromRegistry(const TSettingsStore& store) {
  // Each kind has its own section and returns early, so loading a frequency object never touches
  // the time fields and the reverse.
  if (Kind == 1) {
    // A missing section leaves the whole object untouched.
    if (!store.SectionExists(kBodeSection)) return;
    const char* s = kBodeSection;
    LoadFloat(store, s, "StartFreq", StartFreq);
    LoadUnit(store, s, "StartUnit", StartUnit, true);
    LoadFloat(store, s, "StopFreq", StopFreq);
    LoadUnit(store, s, "StopUnit", StopUnit, true);
    LoadInt(store, s, "PtsPerDecade", PtsPerDecade, 1, 1000000);
    LoadFloat(store, s, "MaxPhaseDiff", MaxPhaseDiff);
    LoadFloat(store, s, "MaxdBDiff", MaxdBDiff);
    LoadInt(store, s, "MaxIntervals", MaxIntervals, 0, 1000000);
    LoadBool(store, s, "ChartVisible", ChartVisible);
    LoadBool(store, s, "YLinear", YLinear);
    LoadInt(store, s, "ParamSetCount", ParamSetCount, 0, 100);
    LoadInt(store, s, "ParamSetColorMode", ParamSetColorMode, 0, 1);
    return;
  }
  if (!store.SectionExists(kTimeSection)) return;
  const char* s = kTimeSection;
  LoadFloat(store, s, "SimTime", SimTime);
  LoadUnit(store, s, "SimTimeUnit", SimTimeUnit, false);
  LoadFloat(store, s, "TimeStep", TimeStep);
  LoadUnit(store, s, "TimeStepUnit", TimeStepUnit, false);
  LoadInt(store, s, "IntMethod", IntMethod, 0, 4);
  LoadFloat(store, s, "SamplingTime", SamplingTime);
  // Older versions saved the unit under one name and loaded it under another: take either.
  if (store.ReadString(s, "SamplingTimeUnit"))
    LoadUnit(store, s, "SamplingTimeUnit", SamplingTimeUnit, false);
  else
    LoadUnit(store, s, "SamplingTimeDisplayUnit", SamplingTimeUnit, false);
  LoadFloat(store, s, "SamplingPeriod", SamplingPeriod);
  LoadUnit(store, s, "SamplingPeriodUnit", SamplingPeriodUnit, false);
  LoadBool(store, s, "ChartVisible", ChartVisible);
  LoadBool(store, s, "RealTime", RealTime);
  LoadBool(store, s, "AbortDialog", AbortDialog);
  LoadInt(store, s, "ParamSetCount", ParamSetCount, 0, 100);
  LoadInt(store, s, "ParamSetColorMode", ParamSetColorMode, 0, 1);
}

// Writes the keys LoadFromRegistry reads for this kind; booleans go out as "1" or "0", spellings
// LoadBool accepts, and the plotted-point unit only under "SamplingTimeUnit", the key the loader
// prefers.
void TSimProps::SaveToRegistry(TSettingsStore& store) const {
  auto b = [](bool v) { return v ? "1" : "0"; };
  if (Kind == 1) {
    const char* s = kBodeSection;
    store.WriteString(s, "StartFreq", FloatText(StartFreq));
    store.WriteString(s, "StartUnit", StartUnit);
    store.WriteString(s, "StopFreq", FloatText(StopFreq));
    store.WriteString(s, "StopUnit", StopUnit);
    store.WriteString(s, "PtsPerDecade", std::to_string(PtsPerDecade));
    store.WriteString(s, "MaxPhaseDiff", FloatText(MaxPhaseDiff));
    store.WriteString(s, "MaxdBDiff", FloatText(MaxdBDiff));
    store.WriteString(s, "MaxIntervals", std::to_string(MaxIntervals));
    store.WriteString(s, "ChartVisible", b(ChartVisible));
    store.WriteString(s, "YLinear", b(YLinear));
    store.WriteString(s, "ParamSetCount", std::to_string(ParamSetCount));
    // std::to_string on a uint8_t takes the integer overload, so the colour mode is saved as "0"
    // or "1" rather than a raw character, as LoadInt expects.
    store.WriteString(s, "ParamSetColorMode", std::to_string(ParamSetColorMode));
    return;
  }
  const char* s = kTimeSection;
  store.WriteString(s, "SimTime", FloatText(SimTime));
  store.WriteString(s, "SimTimeUnit", SimTimeUnit);
  store.WriteString(s, "TimeStep", FloatText(TimeStep));
  store.WriteString(s, "TimeStepUnit", TimeStepUnit);
  store.WriteString(s, "IntMethod", std::to_string(IntMethod));
  store.WriteString(s, "SamplingTime", FloatText(SamplingTime));
  store.WriteString(s, "SamplingTimeUnit", SamplingTimeUnit);
  store.WriteString(s, "SamplingPeriod", FloatText(SamplingPeriod));
  store.WriteString(s, "SamplingPeriodUnit", SamplingPeriodUnit);
  store.WriteString(s, "ChartVisible", b(ChartVisible));
  store.WriteString(s, "RealTime", b(RealTime));
  store.WriteString(s, "AbortDialog", b(AbortDialog));
  store.WriteString(s, "ParamSetCount", std::to_string(ParamSetCount));
  store.WriteString(s, "ParamSetColorMode", std::to_string(ParamSetColorMode));
}

// Checks run in a fixed order and return the first failure, so settings with several faults report
// only the earliest; an invalid step hides a too-small plotted-point time.
TTimeCheck CheckStartProps(const TSimProps& props) {
  TTimeCheck result;
  auto fail = [&](const char* id, TTimeCheck::TField field) {
    result.Ok = false;
    result.MessageId = id;
    result.Focus = field;
    return result;
  };
  // Rejects zero, negatives, NaN and infinities before any comparison below, so later comparisons
  // and the division in RunStepCount see only positive finite values.
  auto valid = [](Extended v) { return std::isfinite(v) && v >= 1e-100L && v <= 1e100L; };
  if (!valid(props.TimeStep)) return fail("ids_err_invalidstepsize", TTimeCheck::TField::TimeStep);
  // An invalid duration reuses the step-size message but focuses the duration edit.
  if (!valid(props.SimTime)) return fail("ids_err_invalidstepsize", TTimeCheck::TField::SimTime);
  if (!valid(props.SamplingTime) || props.SamplingTime < props.TimeStep)
    return fail("ids_timedlg_plotrestoosmall", TTimeCheck::TField::SamplingTime);
  if (props.TimeStep > props.SimTime)
    return fail("ids_timedlg_durationgreaterinterval", TTimeCheck::TField::SimTime);
  // No edit holds the method, so nothing gets the focus.
  if (props.IntMethod > 4) return fail("ids_err_invalidstepsize", TTimeCheck::TField::None);
  // Duration 10 with step 1e-17 gives 1e18 steps, above kMaxRunSteps, and fails.
  if (RunStepCount(props.SimTime, props.TimeStep) > kMaxRunSteps)
    return fail("ids_err_toomanysteps", TTimeCheck::TField::TimeStep);
  return result;
}

std::int64_t RunStepCount(Extended duration, Extended step) {
  // The negated test also catches a NaN step, for which step <= 0 would be false.
  if (!(step > 0)) return 0;
  const Extended steps = duration / step;
  if (!std::isfinite(steps)) return 0;
  // Duration 10 with step 4 gives 2.5, rounded to 2 steps; with step 0.25 it gives 40.
  return RoundHalfEven(steps);
}

TTimeCheck CheckTimeProps(TSimProps& props) {
  TTimeCheck result;
  if (props.SamplingTime < props.TimeStep) {
    result.Ok = false;
    result.MessageId = "ids_timedlg_plotrestoosmall";
    result.Focus = TTimeCheck::TField::SamplingTime;
    return result;
  }
  if (props.TimeStep > props.SimTime) {
    result.Ok = false;
    result.MessageId = "ids_timedlg_durationgreaterinterval";
    result.Focus = TTimeCheck::TField::SimTime;
    return result;
  }
  // After the check above the quotient is at least 1 and rounds to at least 1, so the snapped time
  // never drops below the step; step 0.5 and plotted-point time 1.25 give 1.0.
  props.SamplingTime = SnapToStep(props.SamplingTime, props.TimeStep);
  // A period at or below the step becomes the step itself, e.g. 0.3 with step 0.5 gives 0.5;
  // larger ones are snapped like the plotted-point time.
  props.SamplingPeriod = props.SamplingPeriod <= props.TimeStep
                             ? props.TimeStep
                             : SnapToStep(props.SamplingPeriod, props.TimeStep);
  return result;
}

}  // namespace cvx
