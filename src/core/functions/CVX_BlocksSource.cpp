// SPDX-License-Identifier: GPL-3.0-or-later
// Source blocks' simulation functions and the playback of data-driven sources.
#include "functions/CVX_BlocksSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "base/CVX_Multilingual.h"

namespace cvx {

namespace {

constexpr Extended kPi = std::numbers::pi_v<Extended>;
constexpr int kMaxFileOutputs = 50;

// Fraction keeping the sign of x: Frac(-1.25) is -0.25.
Extended Frac(Extended x) { return x - std::trunc(x); }

// fmod keeps the sign, so -3 gives -1 and still reads as odd.
bool IsOdd(Extended wholeNumber) { return std::fmod(wholeNumber, 2.0L) != 0; }

// Steady-clock milliseconds cut to 32 bits; used only to seed noise.
std::uint32_t MonotonicMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

Extended SnapToTimeGrid(Extended t, Extended h) {
  // A non-positive step leaves t unchanged. The 1e-4 bias lifts quotients such as 2.99999 for an
  // exact 3, then the remainder rounds half up: t = 0.0249 with h = 0.01 gives 0.02.
  if (!(h > 0)) return t;
  const Extended m = t / h + 1e-4L;
  const Extended whole = std::trunc(m);
  return (m - whole >= 0.5L ? whole + 1 : whole) * h;
}

void TSourceFunction::SetPortRef(int index, int ref) {
  TSimFunction::SetPortRef(index, ref);
  if (ref > 0)
    OutNode = ref;
  else if (ref < 0)
    InNode = -ref;
}

bool TSourceFunction::InputConnected() const {
  return std::any_of(PortRefs.begin(), PortRefs.end(),
                     [](const TPortRef& p) { return p.Ref < 0 && !p.Open; });
}

// Output stays InitialValue until TimeWindow[0] passes StartDelay; a window ending exactly at
// StartDelay still counts as before.
void TStepFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff)
    Output = 0;
  else if (step.StepIndex < 0 || step.TimeWindow[0] <= StartDelay)
    Output = InitialValue;
  else
    Output = Height + Offset;
}

void TRampFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  // Step 0 also yields InitialValue here, and the limit caps it too: slope 2, StartDelay 1, Offset
  // 0, Limit 3 gives 3 at t = 2.5 and still 3 at t = 3.
  Extended y = step.StepIndex <= 0 || step.TimeWindow[0] <= StartDelay
                   ? InitialValue
                   : Slope * (step.Time - StartDelay) + Offset;
  if (Slope >= 0)
    y = std::min(y, Limit);
  else
    y = std::max(y, -Limit);
  Output = y;
}

void TPulseFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || step.TimeWindow[0] < StartDelay) {
    Output = InitialValue;
    return;
  }
  Extended y = Offset;
  if (Period > 0 && PulseWidth > 0) {
    // k counts whole periods and sigma the time into the current one; a negative NumberOfPulses
    // never stops the train. Period 1, width 0.5, rise and fall 0.1, amplitude 2 at tau 2.05 give
    // Offset + 1 on the rising edge.
    const Extended tau = step.Time - StartDelay;
    const Extended k = std::trunc(tau / Period);
    if (NumberOfPulses < 0 || k < static_cast<Extended>(NumberOfPulses)) {
      Extended sigma = tau - k * Period;
      if (sigma < 0) sigma = 0;
      const Extended plateauEnd = PulseWidth - FallTime;
      // sigma < RiseTime implies RiseTime > 0, and the falling branch implies FallTime > 0.
      if (sigma < RiseTime && sigma < plateauEnd)
        y += Amplitude * sigma / RiseTime;
      else if (sigma < plateauEnd)
        y += Amplitude;
      else if (sigma < PulseWidth)
        y += Amplitude * (PulseWidth - sigma) / FallTime;
    }
  }
  Output = y;
}

void TTimerFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
  } else if (step.StepIndex < 0 || step.TimeWindow[0] < StartDelay) {
    Output = InitialValue;
  } else {
    const Extended tau = step.Time - StartDelay;
    Output = OnTime <= tau && tau < OffTime ? Offset + Amplitude : Offset;
  }
}

Extended TFKFunction::CurveConstant(Extended amplitude, Extended transitionTime,
                                    Extended runUpTime) {
  // c makes parabola, line and mirrored parabola cover 2·c·tv·(tv + th) = Amplitude: Amplitude 4
  // with tv = th = 1 gives c = 1 and values 1, 3 and 4 at tau 1, 2 and 3.
  if (transitionTime == 0) return 0;
  return amplitude / (2 * transitionTime * (runUpTime + transitionTime));
}

void TFKFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || (StartDelay > 0 && step.TimeWindow[0] < StartDelay)) {
    Output = InitialValue;
    return;
  }
  const Extended tau = step.Time - StartDelay;
  const Extended tv = TransitionTime, th = RunUpTime, c = m_c;
  Extended value;
  if (tv != 0) {
    if (tau < tv)
      value = c * tau * tau;
    else if (tau < tv + th)
      value = c * tv * tv + 2 * c * tv * (tau - tv);
    else if (tau < 2 * tv + th)
      value = Amplitude - c * (2 * tv + th - tau) * (2 * tv + th - tau);
    else
      value = Amplitude;
  } else {
    // Without transition the output ramps linearly over th, or jumps to Amplitude when th is 0 or
    // TimeWindow[0] is already past th.
    value = th == 0 || th <= step.TimeWindow[0] - StartDelay ? Amplitude : Amplitude * tau / th;
  }
  Output = value + Offset;
}

void TOscillatorFunction::Initialize() {
  m_modulated = InputConnected();
  m_warned = false;
  m_phase = 0;
  // Frequency·StepSize of π or more, with a 0.1% margin, means fewer than two samples per period:
  // StepSize 0.01 rejects about 313.8 and above. Modulated oscillators are checked in Calculate
  // instead.
  if (!SwitchedOff && !m_modulated && Frequency * StepSize * 1.001L >= kPi)
    ReportError(TLogKind::Fatal, 42, Translate("ids_error_oscifreqviol"));
}

void TOscillatorFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || StartDelay > step.TimeWindow[0]) {
    Output = InitialValue;
    return;
  }
  Extended phi;
  // With an input the phase is accumulated per stage, so a varying frequency keeps the wave
  // continuous; exponential modulation uses 10^v with v capped at 100, linear modulation clips
  // negative inputs to 0.
  if (m_modulated) {
    if (step.StepIndex > 0) {
      const Extended v = InputValue();
      const Extended m =
          ExponentialModulation ? std::pow(10.0L, std::min(v, 100.0L)) : std::max(v, 0.0L);
      if (!m_warned && Frequency * m * StepSize * 1.001L >= kPi) {
        m_warned = true;
        ReportError(TLogKind::Warning, 105, Translate("ids_error_oscifreqviol"));
      }
      m_phase += step.StageDelta * Frequency * m;
      // Equal to subtracting 2π once while the phase grows by less than 2π per evaluation;
      // a warned aliasing frequency cannot make it grow without bound.
      if (m_phase > 2 * kPi) m_phase = std::fmod(m_phase, 2 * kPi);
    }
    phi = m_phase;
  } else {
    phi = (step.Time - StartDelay) * Frequency;
  }
  // Phase is in degrees. Square and triangle are built on |x| and mirrored by the sign of x; the
  // triangle folds 4·frac(|x|/2π) into -1 … 1, so |x| = π gives 0.
  const Extended x = phi - Phase * kPi / 180;
  const Extended ax = std::fabs(x);
  Extended wave;
  switch (Waveform) {
    case TWaveform::Square:
      wave = IsOdd(std::trunc(ax / kPi)) ? -1 : 1;
      break;
    case TWaveform::Triangle:
      wave = 4 * Frac(ax / (2 * kPi));
      if (wave > 3)
        wave -= 4;
      else if (wave > 1)
        wave = 2 - wave;
      break;
    default:
      Output = Offset + Amplitude * std::sin(x);
      return;
  }
  Output = Offset + Amplitude * (x < 0 ? -wave : wave);
}

void TPWMFunction::Initialize() {
  m_first = true;
  m_previousOdd = false;
  m_on = false;
}

void TPWMFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || step.TimeWindow[0] < StartDelay) {
    Output = InitialValue;
    return;
  }
  // Duty is the input scaled between the limits, 0.5 when they coincide; it is not clamped, so
  // values at or below 0 keep the output off and above 1 keep it on.
  const Extended duty =
      UpperLimit == LowerLimit ? 0.5L : (InputValue() - LowerLimit) / (UpperLimit - LowerLimit);
  const Extended tau = step.Time - StartDelay;
  const bool odd = IsOdd(std::trunc(Frequency * tau / kPi));
  const Extended r = Frac(Frequency * tau / (2 * kPi));
  // The state is set only at the first evaluation of an even half period, latching on while r <
  // duty; later in the period it can only turn off once r reaches duty. Duty 0.3 gives on for the
  // first 30% of each period.
  if (!odd && (m_first || m_previousOdd))
    m_on = r < duty;
  else if (m_on && r >= duty)
    m_on = false;
  m_previousOdd = odd;
  m_first = false;
  Output = m_on ? Offset + Amplitude : Offset;
}

void TTriggerFunction::Initialize() {
  // Times are snapped to the step grid; an ascending list allows binary search from m_index.
  m_grid.resize(Times.size());
  for (std::size_t i = 0; i < Times.size(); ++i) m_grid[i] = SnapToTimeGrid(Times[i], StepSize);
  m_sorted = std::is_sorted(m_grid.begin(), m_grid.end());
  m_index = 0;
  m_cycle = 0;
}

void TTriggerFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || (StartDelay > 0 && step.TimeWindow[0] < StartDelay)) {
    Output = InitialValue;
    return;
  }
  // A trigger time fires when it lies between TimeWindow[1] and TimeWindow[0], both taken relative
  // to StartDelay plus the completed cycles.
  const Extended lo = step.TimeWindow[1] - StartDelay - m_cycle;
  const Extended hi = step.TimeWindow[0] - StartDelay - m_cycle;
  const std::size_t n = m_grid.size();
  std::size_t found = n;
  if (m_sorted) {
    // In an ascending list the first time >= lo is the only candidate.
    const auto it =
        std::lower_bound(m_grid.begin() + static_cast<std::ptrdiff_t>(m_index), m_grid.end(), lo);
    if (it != m_grid.end() && *it <= hi) found = static_cast<std::size_t>(it - m_grid.begin());
  } else {
    for (std::size_t i = m_index; i < n; ++i) {
      if (lo <= m_grid[i] && m_grid[i] <= hi) {
        found = i;
        break;
      }
    }
  }
  // With no hit the output falls to Offset and the search restarts from the first time.
  if (found == n) {
    Output = Offset;
    m_index = 0;
    return;
  }
  while (found + 1 < n && m_grid[found + 1] == m_grid[found]) ++found;
  // Repeated times have been skipped to their last copy, so m_index stands past all of them.
  Output = HighOutput + Offset;
  m_index = found;
  // An iterative list restarts after its last time, offset by that time on each lap: times 1 and 2
  // fire at 1, 2, 3, 4 and so on.
  if (Iterative && found + 1 == n && step.LastStage) {
    m_cycle += m_grid[found];
    m_index = 0;
  }
}

void TNoiseFunction::Initialize() {
  std::int64_t seed = Seed;
  if (!Reproducible) {
    const std::uint32_t ticks = TickCount ? TickCount() : MonotonicMilliseconds();
    // The seed mixes the position in the owner with the tick count: index 2 and 1000 ticks give
    // 300 + 500 = 800.
    seed = (static_cast<std::int64_t>(IndexInOwner()) + 1) * 100 + ticks / 2;
  }
  m_generator.SetSeed(seed);
}

void TNoiseFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  if (step.StepIndex < 0 || step.TimeWindow[0] < StartDelay) {
    Output = InitialValue;
    return;
  }
  // A new value is drawn only on the last stage; other stages keep the previous Output.
  if (!step.LastStage) return;
  switch (Distribution) {
    case TNoiseDistribution::Exponential: {
      Extended u;
      // Zero is redrawn because log(0) is not finite; -Mean·log(u) turns the uniform draw into an
      // exponential one.
      do u = m_generator.Uniform();
      while (u == 0);
      Output = Offset - Mean * std::log(u);
      break;
    }
    case TNoiseDistribution::Normal:
      Output = Offset + Mean + StdDeviation * m_generator.Normal();
      break;
    case TNoiseDistribution::Poisson:
      Output = Offset + m_generator.Poisson(Mean);
      break;
    default:
      Output = Offset + Mean + Amplitude * (2 * m_generator.Uniform() - 1);
      break;
  }
}

void TSourceSequence::Initialize(Extended h, bool iterative) {
  // Rows are the pairs present in both lists; Columns below 1 count as 1. The first row and each
  // negative-time row preset the current values, so output before the first Advance is the first
  // row or the last negative one.
  m_columns = std::max(1, Data.Columns);
  const auto columns = static_cast<std::size_t>(m_columns);
  m_rows = std::min(Data.Times.size(), Data.Values.size() / columns);
  m_current.assign(columns, 0);
  m_negative.assign(columns, 0);
  m_negativeRows = 0;
  m_grid.resize(m_rows);
  for (std::size_t r = 0; r < m_rows; ++r) {
    const Extended t = Data.Times[r];
    if (r == 0 || t < 0) {
      for (std::size_t c = 0; c < columns; ++c) m_current[c] = RowValue(r, c);
    }
    // Negative-time rows keep their raw time and give the value that linear interpolation leaves
    // from at tau 0.
    if (t < 0) {
      m_negative = m_current;
      ++m_negativeRows;
      m_grid[r] = t;
      continue;
    }
    // Times 0, 1, 1, 2 with h = 0.1 give grid times 0, 0.9, 1, 2.
    m_grid[r] = SnapToTimeGrid(t, h);
    // Two rows at one time make a jump: the earlier one is moved a step back, so that the
    // jump takes one step instead of happening between samples.
    if (r > 0 && Data.Times[r - 1] == t) m_grid[r - 1] -= h > 0 ? h : 0;
  }
  m_iterative = iterative && m_rows >= 2;
  m_index = m_negativeRows;
  m_hasPassed = false;
  m_passed = 0;
  m_passedTime = 0;
  m_cycle = 0;
}

void TSourceSequence::Advance(const TSimStep& step, Extended startDelay, TInterpolation mode) {
  if (m_rows == 0) return;
  const auto columns = static_cast<std::size_t>(m_columns);
  const Extended base = startDelay + m_cycle;
  const Extended tau = step.Time - base;
  const Extended lo = step.TimeWindow[1] - base;
  const Extended hi = step.TimeWindow[0] - base;
  // Rows before the window are skipped and equal grid times collapse to the last, so a jump lands
  // on its later value; past the last row that row's values are held.
  std::size_t i = m_index;
  while (i < m_rows && !(m_grid[i] >= lo)) ++i;
  while (i + 1 < m_rows && m_grid[i + 1] == m_grid[i]) ++i;
  const bool rectangle = mode == TInterpolation::Rectangle;
  if (i >= m_rows) {
    for (std::size_t c = 0; c < columns; ++c) m_current[c] = RowValue(m_rows - 1, c);
    return;
  }
  const Extended ti = m_grid[i];
  // Before any row has passed, linear mode interpolates from the negative-time value at tau 0
  // towards row i; rectangle mode, a row at 0 or no negative rows take row i directly.
  if (!m_hasPassed) {
    if (rectangle || ti == 0 || m_negativeRows == 0) {
      for (std::size_t c = 0; c < columns; ++c) m_current[c] = RowValue(i, c);
    } else {
      for (std::size_t c = 0; c < columns; ++c)
        m_current[c] = m_negative[c] + (RowValue(i, c) - m_negative[c]) * tau / ti;
    }
  } else if (rectangle) {
    for (std::size_t c = 0; c < columns; ++c) m_current[c] = RowValue(m_passed, c);
  } else if (i == m_passed || !(ti > m_passedTime)) {
    for (std::size_t c = 0; c < columns; ++c) m_current[c] = RowValue(i, c);
  } else {
    // After a row has passed, linear mode blends from it to row i by elapsed share: passed row at
    // 1 with 0 and row i at 3 with 4 give 2 at tau 2.
    const Extended share = (tau - m_passedTime) / (ti - m_passedTime);
    for (std::size_t c = 0; c < columns; ++c) {
      const Extended vp = RowValue(m_passed, c);
      m_current[c] = vp + (RowValue(i, c) - vp) * share;
    }
  }
  m_index = i;
  // A row counts as passed once its grid time is not beyond the window end.
  if (ti > hi) return;
  m_passed = i;
  m_hasPassed = true;
  m_passedTime = ti;
  if (m_iterative && i + 1 == m_rows && step.LastStage) {
    // The next cycle starts from the last row's value at its own time 0.
    m_index = m_negativeRows;
    m_cycle += ti;
    m_passedTime = 0;
  }
}

void TKLSourceFunction::Initialize() {
  // Only matched time and value pairs are copied, as one column; with none the output starts at 0.
  const std::size_t n = std::min(Times.size(), Values.size());
  TSourceData& data = m_sequence.Data;
  data.Columns = 1;
  data.Times.assign(Times.begin(), Times.begin() + static_cast<std::ptrdiff_t>(n));
  data.Values.assign(Values.begin(), Values.begin() + static_cast<std::ptrdiff_t>(n));
  m_sequence.Initialize(StepSize, Iterative);
  Output = m_sequence.Current()[0];
}

void TKLSourceFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    Output = 0;
    return;
  }
  // Values advance only on the last stage and after StartDelay; otherwise Output keeps its
  // previous value.
  if (step.StepIndex < 0 || !step.LastStage || (StartDelay > 0 && step.TimeWindow[0] < StartDelay))
    return;
  m_sequence.Advance(step, StartDelay, Interpolation);
  Output = Offset + m_sequence.Current()[0];
}

void TFileSourceFunction::SetPortRef(int index, int ref) {
  TSimFunction::SetPortRef(index, ref);
  if (ref < 0) InNode = -ref;
}

bool TFileSourceFunction::LoadData(int columns, bool oldFormat) {
  TSourceData& data = m_sequence.Data;
  // Data is cleared first, so a failed read leaves no rows and the outputs read 0.
  data = TSourceData{};
  data.Columns = columns;
  const std::filesystem::path path = ResolveDataFilePath(Path, BaseFolder);
  const TDataReadResult result = ReadSourceDataFile(path, columns, oldFormat, data);
  // Missing name is fatal 24, an unopenable file error 20, a bad line or too many rows fatal 21.
  switch (result.Status) {
    case TDataReadStatus::Ok:
      return true;
    case TDataReadStatus::MissingFile:
      ReportError(TLogKind::Fatal, 24, Translate("ids_errmissingfilename"));
      break;
    case TDataReadStatus::CannotOpen:
      ReportError(TLogKind::Error, 20, TranslateFormat("ids_cannotopenfile_%s", {path.string()}));
      break;
    case TDataReadStatus::BadLine:
    case TDataReadStatus::TooManyRows:
      ReportError(TLogKind::Fatal, 21, DataFileErrorText(path.string(), result));
      break;
  }
  return false;
}

void TFileSourceFunction::Initialize() {
  // Column count is held to 1 … 50; playback is set up even when loading fails.
  const int columns = std::clamp(OutputCount, 1, kMaxFileOutputs);
  LoadData(columns, false);
  m_sequence.Initialize(StepSize, Iterative);
  m_outputs = m_sequence.Current();
}

void TFileSourceFunctionOld::Initialize() {
  LoadData(1, true);
  m_sequence.Initialize(StepSize, Iterative);
  m_outputs = m_sequence.Current();
}

void TFileSourceFunction::Calculate(const TSimStep& step) {
  if (SwitchedOff) {
    std::fill(m_outputs.begin(), m_outputs.end(), 0.0L);
    return;
  }
  if (step.StepIndex < 0 || !step.LastStage || (StartDelay > 0 && step.TimeWindow[0] < StartDelay))
    return;
  m_sequence.Advance(step, StartDelay, Interpolation);
  const std::vector<Extended>& current = m_sequence.Current();
  for (std::size_t c = 0; c < m_outputs.size() && c < current.size(); ++c)
    m_outputs[c] = Offset + current[c];
}

void TFileSourceFunction::WriteOutput() {
  // Column c goes to the port at position c when that port is an output; input ports in that range
  // are skipped.
  const std::size_t n = std::min(m_outputs.size(), PortRefs.size());
  for (std::size_t c = 0; c < n; ++c) {
    if (PortRefs[c].Ref > 0) NodeValue(PortRefs[c].Ref) = m_outputs[c];
  }
}

void TBodeProbeFunction::SetPortRef(int index, int ref) {
  TSimFunction::SetPortRef(index, ref);
  if (ref > 0) OutNode = ref;
}

}  // namespace cvx
