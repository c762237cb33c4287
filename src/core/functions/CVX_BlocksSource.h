// SPDX-License-Identifier: GPL-3.0-or-later
// Source blocks' simulation functions: constants, steps, ramps, pulses, timers, driving
// curves, oscillators, pulse-width modulation, trigger pulses, noise, user-defined point
// lists and data files, and the time-run function of the frequency probe.  Sources compute
// their output from the run time alone; their blocks hand them the parameters of the run's
// parameter set before Initialize.  The constant function also ties open inputs of a
// compiled drawing to 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "functions/CVX_DataFile.h"
#include "functions/CVX_Noise.h"
#include "engine/CVX_FuncBase.h"

namespace cvx {

// The time on the grid of step size h nearest to t (with a bias of 1e-4 steps toward the
// later point): m = t/h + 1e-4, (trunc(m) + 1)·h when frac(m) >= 0.5, else trunc(m)·h.
// t itself when h <= 0.
Extended SnapToTimeGrid(Extended t, Extended h);

// Base of the source functions.  Port 1 is the output (OutNode); a negative reference
// (the modulation input of the oscillator and the PWM) sets InNode.  Sources have no direct
// feed-through, so the input of a modulated source may close a loop; it is read as the
// driving function left it.  Timing: a source reads t, t⁺ = t + h/20 and t⁻ = t - h/20 from
// the step record; a negative step index always counts as before the start.
class TSourceFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TSourceFunction"; }
  void SetPortRef(int index, int ref) override;
  bool DependsDirectly(int, int) const override { return false; }

  // Set for sources outside the source group being run: the output is 0 throughout.
  bool SwitchedOff = false;
  Extended StartDelay = 0;    // TD, seconds (item 4)
  Extended Offset = 0;        // OS, added once the start delay has elapsed (item 5)
  Extended InitialValue = 0;  // Y0, the output before the start (item 73)

 protected:
  // An input port that reads a node and is not marked open in the diagram.
  bool InputConnected() const;
  // The value of the input node, 0 without one.
  Extended InputValue() const { return InNode > 0 ? NodeValue(InNode) : 0; }
};

// y = Value (0 when switched off), at every evaluation.  Any port with a positive reference
// is the output.  Excluded from the algebraic loop search: it reads nothing.
class TConstFunction : public TSourceFunction {
 public:
  explicit TConstFunction(TMultiFunction* owner, Extended value = 0)
      : TSourceFunction(owner), Value(value) {}
  const char* ClassName() const override { return "TConstFunction"; }
  bool IsConstFunction() const override { return true; }
  void Calculate(const TSimStep&) override { Output = SwitchedOff ? 0 : Value; }
  Extended Value;
};

// Y0 while t⁺ <= TD, then H + OS.
class TStepFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TStepFunction"; }
  void Calculate(const TSimStep& step) override;
  Extended Height = 1;  // H, item 1 "Step size"
};

// Y0 while t⁺ <= TD and at step index 0 (the value at the start time is Y0), then
// A·(t - TD) + OS; either value limited to Ymax (A >= 0) or -Ymax (A < 0).
class TRampFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TRampFunction"; }
  void Calculate(const TSimStep& step) override;
  Extended Slope = 1;       // A, 1/s
  Extended Limit = 1e100L;  // Ymax
};

// Trapezoid pulses of amplitude A, width PW, period TP, rise and fall times TR and TF from
// TD on; N < 0 repeats forever, N = 0 gives none.  Where TR + TF > PW the rising edge ends at
// PW - TF, so the falling edge is always complete.
class TPulseFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TPulseFunction"; }
  void Calculate(const TSimStep& step) override;
  Extended Amplitude = 1;           // A
  Extended PulseWidth = 1;          // PW, seconds
  Extended Period = 2;              // TP, seconds
  Extended RiseTime = 0;            // TR, seconds
  Extended FallTime = 0;            // TF, seconds
  std::int64_t NumberOfPulses = 1;  // N
};

// OS + A while Ton <= t - TD < Toff, else OS.
class TTimerFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TTimerFunction"; }
  void Calculate(const TSimStep& step) override;
  Extended Amplitude = 1;
  Extended OnTime = 1;   // Ton, seconds
  Extended OffTime = 2;  // Toff, seconds
};

// The driving curve: rises from 0 to A in TH + 2·TV with parabolic transitions of length TV,
// continuous in value and slope, plus OS.
class TFKFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TFKFunction"; }
  void Calculate(const TSimStep& step) override;
  // c = A / (2·TV·(TH + TV)), 0 when TV = 0: what the block computes and hands over.
  static Extended CurveConstant(Extended amplitude, Extended transitionTime, Extended runUpTime);
  void SetCurveConstant(Extended c) { m_c = c; }
  Extended GetCurveConstant() const { return m_c; }

  Extended Amplitude = 1;       // A
  Extended TransitionTime = 1;  // TV, seconds
  Extended RunUpTime = 5;       // TH, seconds

 private:
  Extended m_c = 1.0L / 12;
};

enum class TWaveform : std::uint8_t { Sine = 0, Square = 1, Triangle = 2 };

// Sine, square or triangle wave of angular frequency f0 (rad/s: 2π gives a period of 1 s),
// amplitude A and phase Ph (degrees), plus OS.  With a connected input v the phase advances
// by (stage advance)·f0·m per evaluation, m = max(v, 0) or, with exponential modulation,
// 10^min(v, 100).  A frequency at or above the sampling limit (f0·h·1.001 >= π) is fatal
// at Initialize without an input (kind 4, code 42) and a warning once per run with one
// (kind 2, code 105).
class TOscillatorFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TOscillatorFunction"; }
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  Extended Frequency = 6.283185307179586476925L;  // f0, rad/s
  Extended Amplitude = 1;                         // A
  Extended Phase = 0;                             // Ph, degrees
  bool ExponentialModulation = false;
  TWaveform Waveform = TWaveform::Sine;

 private:
  bool m_modulated = false;
  bool m_warned = false;
  Extended m_phase = 0;  // φ of a modulated oscillator, radians
};

// Pulse-width modulation: pulses of OS + A at frequency f0 (rad/s) whose duty follows the
// input, d = (v - LL)/(UL - LL) (0.5 when UL = LL), not clamped.  A pulse starts in the first
// evaluation of a period's first half when r < d (r the position in the period, 0 ... 1) and
// ends at the first evaluation with r >= d.
class TPWMFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TPWMFunction"; }
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  Extended Frequency = 6.283185307179586476925L;  // f0, rad/s
  Extended Amplitude = 1;                         // A
  Extended UpperLimit = 1;                        // UL, input for 100 %
  Extended LowerLimit = 0;                        // LL, input for 0 %

 private:
  bool m_first = true;
  bool m_previousOdd = false;
  bool m_on = false;
};

// One-step pulses of VO + OS at the trigger times (each moved onto the time grid at
// Initialize, on a copy: Times never change), OS otherwise.  With Iterative the list repeats
// with the period of its last time.
class TTriggerFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TTriggerFunction"; }
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  Extended HighOutput = 1;      // VO, item 99 "Logic high"
  std::vector<Extended> Times;  // seconds, ascending
  bool Iterative = false;

 private:
  std::vector<Extended> m_grid;
  bool m_sorted = true;  // ascending grid: the search may bisect
  std::size_t m_index = 0;
  Extended m_cycle = 0;  // the iteration offset c
};

enum class TNoiseDistribution : std::uint8_t {
  Uniform = 0,
  Exponential = 1,
  Normal = 2,
  Poisson = 3
};

// Random noise; a new value is drawn on the last stage of every step from TD on.
// Uniform OS + M + A·(2u - 1), exponential OS - M·ln u, normal OS + M + SD·g, Poisson
// OS + p(M).  Reproducible noise is seeded from Seed; otherwise from the function's position
// in its owner and the tick counter, so that two sources of one run differ.
class TNoiseFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TNoiseFunction"; }
  void Initialize() override;
  void Calculate(const TSimStep& step) override;

  bool Reproducible = true;      // item 87
  Extended Mean = 1;             // M, item 62
  Extended StdDeviation = 0.4L;  // SD, item 63
  Extended Amplitude = 1;        // A, item 1
  TNoiseDistribution Distribution = TNoiseDistribution::Uniform;
  std::int64_t Seed = 100;  // the block's stored seed
  // Milliseconds of a free-running clock; the monotonic clock when empty.  Tests fix it.
  std::function<std::uint32_t()> TickCount;

 private:
  TNoiseGenerator m_generator;
};

enum class TInterpolation : std::uint8_t { Linear = 0, Rectangle = 1 };

// The playback of a data-driven source (user-defined points and data files): rows of a time
// and one value per column, moved onto the time grid at Initialize (a copy; Data is kept),
// evaluated on the last stage of each step by searching forward from the last row reached,
// so that a run costs time in proportion to rows plus steps.
class TSourceSequence {
 public:
  // Prepares a run with step size h: initial values, negative-time rows, grid times, the
  // iteration (switched off with fewer than two rows).
  void Initialize(Extended h, bool iterative);
  // Updates Current() for a last-stage evaluation from the start on (the caller checks).
  void Advance(const TSimStep& step, Extended startDelay, TInterpolation mode);
  // One value per column: the initial values after Initialize (0 without rows).
  const std::vector<Extended>& Current() const { return m_current; }

  TSourceData Data;

 private:
  Extended RowValue(std::size_t row, std::size_t column) const {
    return Data.Values[row * static_cast<std::size_t>(m_columns) + column];
  }

  int m_columns = 1;
  std::size_t m_rows = 0;
  std::vector<Extended> m_grid;
  std::vector<Extended> m_current;
  std::vector<Extended> m_negative;  // the last negative-time row's values
  std::size_t m_negativeRows = 0;    // nneg
  std::size_t m_index = 0;
  std::size_t m_passed = 0;  // the last passed row, valid when m_hasPassed
  bool m_hasPassed = false;
  Extended m_passedTime = 0;  // tp
  bool m_iterative = false;
  Extended m_cycle = 0;  // the iteration offset c
};

// Before the start the output keeps its value (initially the first row's value, or the last
// negative-time row's); then OS + the interpolated value.
class TKLSourceFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TKLSourceFunction"; }
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  std::vector<Extended> Times;   // seconds
  std::vector<Extended> Values;  // one per time; surplus entries of either list are ignored
  TInterpolation Interpolation = TInterpolation::Linear;
  bool Iterative = false;

 private:
  TSourceSequence m_sequence;
};

// The file sources read their data file at Initialize.  Path is resolved against
// BaseFolder (the drawing's folder; empty: the current folder).  A missing path or file is
// fatal (kind 4, code 24), a file that cannot be opened an error (kind 3, code 20), a bad
// line fatal (kind 4, code 21).
class TFileSourceFunction : public TSourceFunction {
 public:
  using TSourceFunction::TSourceFunction;
  const char* ClassName() const override { return "TFileSourceFunction"; }
  // Output port j (1 ... OutputCount) drives column j; OutNode stays unset because the
  // function writes its nodes itself.
  void SetPortRef(int index, int ref) override;
  void Initialize() override;
  void Calculate(const TSimStep& step) override;
  void WriteOutput() override;
  TInterpolation Interpolation = TInterpolation::Linear;
  bool Iterative = false;
  std::string Path;
  std::filesystem::path BaseFolder;
  int OutputCount = 1;  // 1 ... 50

 protected:
  // Reads the file into the sequence; false after a reported failure.
  bool LoadData(int columns, bool oldFormat);
  TSourceSequence m_sequence;
  std::vector<Extended> m_outputs;
};

// The single-output file source of older drawings: one value column, no negative times.
class TFileSourceFunctionOld : public TFileSourceFunction {
 public:
  using TFileSourceFunction::TFileSourceFunction;
  const char* ClassName() const override { return "TFileSourceFunctionOld"; }
  void Initialize() override;
};

// The frequency probe in a time run: drives its output node with 0.  Preparation removes it
// when another function drives the same node.
class TBodeProbeFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TBodeProbeFunction"; }
  bool IsBodeProbeFunction() const override { return true; }
  void SetPortRef(int index, int ref) override;
  void Calculate(const TSimStep&) override { Output = 0; }
  bool DependsDirectly(int, int) const override { return false; }
};

}  // namespace cvx
