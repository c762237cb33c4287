// SPDX-License-Identifier: GPL-3.0-or-later
#include "functions/CVX_BlocksSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/functions/CVX_SourceFixtures.h"
#include "base/CVX_Multilingual.h"

namespace cvx {
namespace {

using test::RunSource;
using test::StepRecord;
using test::TSourceTimeline;
using test::TTempFolder;

// Runs each source block in a small time system built by RunSource and checks its probed output
// step by step against hand-traced values, closed forms or a reference noise generator. Values[0]
// is an evaluation made before step 0, and Values[j] belongs to step j − 1; StepsNotAt relies on
// this, while ExpectTimeline turns times into step numbers with RoundHalfEven. Source builds the
// common case of one block with output port 1 on node 1, and the modulated oscillator, PWM and
// file-source tests wire their extra nodes themselves. Two tests build a TMultiFunction directly
// and call Initialize before Calculate with hand-made StepRecords.
constexpr Extended kPi = std::numbers::pi_v<Extended>;

// Creates a source of type T on node 1, lets `set` fill its parameters.
template <class T>
std::function<void(TTimeSystem&)> Source(std::function<void(T&)> set) {
  return [set](TTimeSystem& s) {
    auto* f = new T(&s);
    // Port 1 is tied to node 1 before `set` runs, so `set` can still change the port setup.
    f->SetPortRef(1, 1);
    set(*f);
  };
}

// The steps (indices) at which a run's output differs from `base`.
std::vector<std::int64_t> StepsNotAt(const TSourceTimeline& run, Extended base) {
  std::vector<std::int64_t> steps;
  // Starts at 1 because Values[0] precedes step 0, so entry j is step j − 1; for example, a
  // difference only in Values[3] gives {2}.
  for (std::size_t j = 1; j < run.Values.size(); ++j) {
    if (run.Values[j] != base) steps.push_back(static_cast<std::int64_t>(j) - 1);
  }
  return steps;
}

struct TPoint {
  double Time;
  double Value;
};

// Checks a run at the given times (each a whole number of steps of h).
void ExpectTimeline(const TSourceTimeline& run, Extended h, const std::vector<TPoint>& points,
                    const std::string& what) {
  // An empty run, as after an abort, ends this helper here instead of indexing into no values.
  ASSERT_FALSE(run.Values.empty()) << what;
  for (const TPoint& p : points) {
    // Rounds t/h to the nearest step, so 1.2 on h = 0.1 checks step 12 even though 1.2/0.1 is not
    // exactly 12 in floating point.
    const std::int64_t i = RoundHalfEven(p.Time / h);
    EXPECT_NEAR(static_cast<double>(run.AtStep(i)), p.Value, 1e-12) << what << ", t = " << p.Time;
  }
}

TEST(ConstFunction, OutputsItsValueUnlessSwitchedOff) {
  for (bool off : {false, true}) {
    auto run = RunSource(Source<TConstFunction>([&](TConstFunction& f) {
                           f.Value = 2.5L;
                           f.SwitchedOff = off;
                         }),
                         0.1L, 0.3L);
    // Every value, including the first evaluation, is 2.5, or 0 when switched off.
    for (Extended v : run.Values) EXPECT_EQ(v, off ? 0 : 2.5L);
    // One first evaluation plus steps 0 … 3 for t = 0 … 0.3 at h = 0.1.
    EXPECT_EQ(run.Values.size(), 5u);
  }
}

TEST(StepFunction, SwitchesInsideTheWindowOfTheStartDelay) {
  struct TCase {
    Extended Delay;
    std::int64_t LastBefore;  // the last step that still shows Y0 (-1: only the first evaluation)
  };
  // h = 0.1: the sample at t = 0.9 sees t⁺ = 0.905.
  for (const TCase& c :
       {TCase{1, 9}, TCase{0, -1}, TCase{0.9L, 8}, TCase{0.904L, 8}, TCase{0.906L, 9}}) {
    auto run = RunSource(Source<TStepFunction>([&](TStepFunction& f) {
                           f.StartDelay = c.Delay;
                           f.InitialValue = -1;
                           f.Height = 3;
                           f.Offset = 0.5L;
                         }),
                         0.1L, 2);
    EXPECT_EQ(run.Values[0], -1) << "the first evaluation comes before every start";
    // TD = 0.904 is reached at step 9, since 0.905 ≥ 0.904, while TD = 0.906 is reached only at
    // step 10. After the switch the output is Height + Offset = 3.5, with Y0 not added.
    for (std::int64_t i = 0; i <= 20; ++i)
      EXPECT_EQ(run.AtStep(i), i <= c.LastBefore ? -1 : 3.5L)
          << "TD " << double(c.Delay) << " step " << i;
  }
  auto off = RunSource(Source<TStepFunction>([](TStepFunction& f) {
                         f.InitialValue = 7;
                         f.SwitchedOff = true;
                       }),
                       0.1L, 1);
  // Switched off, every value is 0, even with InitialValue 7.
  EXPECT_EQ(StepsNotAt(off, 0), std::vector<std::int64_t>{});
  EXPECT_EQ(off.Values[0], 0);
}

TEST(RampFunction, StartsAtY0AndIsLimited) {
  struct TCase {
    const char* What;
    Extended Slope, Limit, Delay, Y0;
    std::vector<TPoint> Points;
  };
  // Rising gives OS + Slope·t: 0.5 + 2·0.5 = 1.5 at 0.5 and 2.9 at 1.2, and at t = 2 the 4.5 is
  // capped at Limit 3. Falling is capped at −3. Y0 = 5 shows as 2 at t = 0, so the limit applies
  // to Y0 too. The delayed case counts from TD, giving 0.5 at t = 1.
  const TCase cases[] = {
      {"rising", 2, 3, 0, -1, {{0, -1}, {0.5, 1.5}, {1, 2.5}, {1.2, 2.9}, {2, 3}}},
      {"falling", -2, 3, 0, -1, {{0, -1}, {0.5, -0.5}, {1.7, -2.9}, {2, -3}}},
      {"Y0 above the limit", 1, 2, 0, 5, {{0, 2}, {0.1, 0.6}}},
      {"delayed", 1, 1e100, 1, -1, {{0, -1}, {0.9, -1}, {1, 0.5}, {1.5, 1}}},
  };
  for (const TCase& c : cases) {
    auto run = RunSource(Source<TRampFunction>([&](TRampFunction& f) {
                           f.Slope = c.Slope;
                           f.Limit = c.Limit;
                           f.StartDelay = c.Delay;
                           f.InitialValue = c.Y0;
                           f.Offset = 0.5L;
                         }),
                         0.1L, 2);
    ExpectTimeline(run, 0.1L, c.Points, c.What);
  }
}

TEST(PulseFunction, EdgesPeriodsAndNumberOfPulses) {
  struct TCase {
    const char* What;
    std::int64_t N;
    Extended Rise, Fall, Width;
    std::vector<TPoint> Points;
  };
  // A = 2, TP = 2, TD = 0.5, OS = 1, Y0 = -1.
  // clang-format off
  const TCase cases[] = {
      {"two pulses", 2, 0.2L, 0.4L, 1,
       {{0.4, -1}, {0.5, 1}, {0.6, 2}, {0.8, 3}, {1.2, 2.5}, {1.7, 1}, {2.6, 2}, {2.8, 3}, {4.8, 1}}},
      {"endless", -1, 0.2L, 0.4L, 1, {{4.8, 3}, {8.8, 3}, {9.7, 1}}},
      {"none", 0, 0.2L, 0.4L, 1, {{0.4, -1}, {0.8, 1}, {2.8, 1}}},
      {"rectangular", 1, 0, 0, 1, {{0.5, 3}, {1.4, 3}, {1.6, 1}, {2.5, 1}}},
      // TR + TF > PW: the rising edge ends at PW - TF = 0.4, the falling edge is complete.
      {"edges overlap", 1, 0.8L, 0.6L, 1,
       {{0.8, 1 + 2 * 0.3 / 0.8}, {1.0, 1 + 2 * 0.5 / 0.6}, {1.2, 1 + 2 * 0.3 / 0.6}, {1.6, 1}}},
      {"no width", -1, 0, 0, 0, {{0.5, 1}, {0.6, 1}}},
  };
  // clang-format on

  for (const TCase& c : cases) {
    // For two pulses, the rise runs 0.5 … 0.7 (2 at 0.6, halfway), the top lasts to 1.1 and the
    // fall runs 1.1 … 1.5, so PW = 1 includes both edges; 1.2 gives 1 + 2·0.3/0.4 = 2.5. The next
    // pulse starts one period later at 2.5. With N = 2 nothing follows at 4.5, and N = 0 shows OS
    // from the start.
    auto run = RunSource(Source<TPulseFunction>([&](TPulseFunction& f) {
                           f.Amplitude = 2;
                           f.Period = 2;
                           f.PulseWidth = c.Width;
                           f.RiseTime = c.Rise;
                           f.FallTime = c.Fall;
                           f.NumberOfPulses = c.N;
                           f.StartDelay = 0.5L;
                           f.Offset = 1;
                           f.InitialValue = -1;
                         }),
                         0.1L, 10);
    // In the overlap case the rise stops 0.4 into the pulse at 1 + 2·0.4/0.8 = 2, while the fall
    // runs its full TF from A, so t = 1.0 shows 1 + 2·0.5/0.6 ≈ 2.67.
    ExpectTimeline(run, 0.1L, c.Points, c.What);
  }
}

TEST(TimerFunction, OnBetweenOnAndOffTime) {
  auto run = RunSource(Source<TTimerFunction>([](TTimerFunction& f) {
                         f.Amplitude = 3;
                         f.OnTime = 0.55L;
                         f.OffTime = 1.05L;
                         f.StartDelay = 1;
                         f.Offset = 0.5L;
                         f.InitialValue = -2;
                       }),
                       0.1L, 3);
  // OnTime and OffTime count from TD, so the timer is on at 1.55 and off at 2.05. Both lie half a
  // step between samples: 1.5 and 2.0 see 1.505 and 2.005 and keep the previous state.
  ExpectTimeline(run, 0.1L, {{0.9, -2}, {1.0, 0.5}, {1.5, 0.5}, {1.6, 3.5}, {2.0, 3.5}, {2.1, 0.5}},
                 "timer");
}

TEST(FKFunction, DrivingCurveIsContinuousAndReachesItsAmplitude) {
  // CurveConstant(A, TV, TH) gives 0.25 for A = 2, TV = 1, TH = 3, and 0 when TV = 0.
  EXPECT_EQ(TFKFunction::CurveConstant(2, 1, 3), 0.25L);
  EXPECT_EQ(TFKFunction::CurveConstant(2, 0, 3), 0);
  const Extended h = 0.01L;
  auto run = RunSource(Source<TFKFunction>([](TFKFunction& f) {
                         f.Amplitude = 2;
                         f.TransitionTime = 1;
                         f.RunUpTime = 3;
                         f.SetCurveConstant(TFKFunction::CurveConstant(2, 1, 3));
                         f.Offset = 0.5L;
                       }),
                       h, 7);
  // With c = 0.25 the curve is c·t² up to TV (0.0625 at 0.5, 0.25 at 1), then slope 2c·TV = 0.5
  // for TH = 3 up to t = 4, then a mirrored parabola reaching A = 2 at t = 5 (1.9375 at 4.5). The
  // offset 0.5 is added to all of these.
  ExpectTimeline(
      run, h, {{0.5, 0.5625}, {1, 0.75}, {2.5, 1.5}, {4, 2.25}, {4.5, 2.4375}, {5, 2.5}, {6, 2.5}},
      "TV = 1, TH = 3");
  // Continuous in value and slope: no step moves more than the largest slope 2c·TV allows,
  // and the slope changes by no more than the curvature 2c allows.
  for (std::size_t j = 2; j < run.Values.size(); ++j) {
    // j starts at 2, so the first evaluation, made before the start, is left out; the slope bound
    // per step is 2c·TV·h = 0.5·h.
    EXPECT_LE(std::fabs(run.Values[j] - run.Values[j - 1]), 0.5L * h * (1 + 1e-9L)) << j;
    if (j >= 3) {
      const Extended bend = run.Values[j] - 2 * run.Values[j - 1] + run.Values[j - 2];
      // The second difference of three samples is bounded by the curvature 2c·h² = 0.5·h².
      EXPECT_LE(std::fabs(bend), 0.5L * h * h * (1 + 1e-6L)) << j;
    }
  }
  struct TCase {
    Extended RunUp, Delay;
    std::vector<TPoint> Points;
  };
  // With TV = 0 and c = 0 the rise is linear, A·t/TH: 1 at 0.5 and 3.8 at 1.9. TH = 0 jumps
  // straight to A. With TD = 1 the output is Y0 = −1 before TD and A·(t − TD)/TH after it.
  for (const TCase& c : {TCase{2, 0, {{0, 0}, {0.5, 1}, {1.9, 3.8}, {2, 4}, {3, 4}}},
                         TCase{0, 0, {{0, 4}}}, TCase{2, 1, {{0.9, -1}, {1, 0}, {2, 2}}}}) {
    auto linear = RunSource(Source<TFKFunction>([&](TFKFunction& f) {
                              f.Amplitude = 4;
                              f.TransitionTime = 0;
                              f.RunUpTime = c.RunUp;
                              f.SetCurveConstant(0);
                              f.StartDelay = c.Delay;
                              f.InitialValue = -1;
                            }),
                            0.1L, 3);
    ExpectTimeline(linear, 0.1L, c.Points, "TV = 0");
  }
}

// The three waveforms against closed forms of the same wave.
TEST(OscillatorFunction, WaveformsAndPhase) {
  const Extended h = 0.001L;
  for (TWaveform w : {TWaveform::Sine, TWaveform::Square, TWaveform::Triangle}) {
    for (Extended phase : {0.0L, 90.0L, -30.0L}) {
      auto run = RunSource(Source<TOscillatorFunction>([&](TOscillatorFunction& f) {
                             f.Waveform = w;
                             f.Phase = phase;
                             f.Amplitude = 2;
                             f.Offset = 0.25L;
                             f.StartDelay = 0.1L;
                             f.InitialValue = -7;
                           }),
                           h, 2.5L);
      ASSERT_FALSE(run.Aborted);
      EXPECT_EQ(run.Values[0], -7);
      // h = 0.001 up to 2.5 gives 2501 steps, and every 7th is checked.
      for (std::int64_t i = 0; i <= 2500; i += 7) {
        const Extended t = i * h;
        const Extended y = run.AtStep(i);
        // Before TD = 0.1, with half a step of margin, the output is Y0 = −7.
        if (t < 0.1L - h / 2) {
          EXPECT_EQ(y, -7) << i;
          continue;
        }
        // A positive phase in degrees delays the wave: 90 shifts it by a quarter period and −30
        // advances it.
        const Extended x = 2 * kPi * (t - 0.1L) - phase * kPi / 180;
        const Extended s = std::sin(x);
        Extended expected;
        if (w == TWaveform::Sine) {
          expected = s;
        } else if (w == TWaveform::Square) {
          if (std::fabs(s) < 1e-9L) continue;  // the edge itself
          expected = s > 0 ? 1 : -1;
        } else {
          // The clamp keeps rounding just past ±1 inside asin's domain. 2/π·asin(sin x) is the
          // triangle with the sine's peaks and zero crossings.
          expected = 2 / kPi * std::asin(std::clamp(s, -1.0L, 1.0L));
        }
        // The output is OS + A·wave, here 0.25 + 2·wave.
        EXPECT_NEAR(static_cast<double>(y), static_cast<double>(0.25L + 2 * expected), 1e-9)
            << int(w) << " phase " << double(phase) << " t " << double(t);
      }
    }
  }
  // f0 = 2π, Ph = 90 starts at -A.
  auto run = RunSource(Source<TOscillatorFunction>([](TOscillatorFunction& f) { f.Phase = 90; }),
                       0.01L, 0.5L);
  // With only the phase set, step 0 shows sin(−π/2) = −1 with the default amplitude.
  EXPECT_NEAR(static_cast<double>(run.AtStep(0)), -1.0, 1e-18);
}

// A modulated oscillator: node 2 holds the input.
TSourceTimeline RunModulated(Extended input, bool exponential, std::uint8_t method,
                             bool inputOpen = false, Extended frequency = 2 * kPi) {
  return RunSource(
      [&](TTimeSystem& s) {
        (new TConstFunction(&s, input))->SetPortRef(1, 2);
        // A constant source on node 2 supplies the modulation input; the oscillator's port 2 is
        // referenced as −2 and can be marked open.
        auto* f = new TOscillatorFunction(&s);
        f->SetPortRef(1, 1);
        f->SetPortRef(2, -2);
        f->SetPortOpen(2, inputOpen);
        f->ExponentialModulation = exponential;
        f->Frequency = frequency;
      },
      0.01L, 2, method, 2);
}

TEST(OscillatorFunction, ModulationInputScalesTheFrequency) {
  struct TCase {
    Extended Input;
    bool Exponential;
    std::uint8_t Method;
    Extended Factor;
  };
  // Linear modulation multiplies f0 by the input, and −1 gives factor 0, a constant 0. Exponential
  // modulation uses 10^input: 0.30103 gives 2 and 1.5 gives 31.62. Methods 0, 3 and 4 must agree.
  const TCase cases[] = {{2, false, 0, 2},       {2, false, 4, 2},
                         {-1, false, 0, 0},      {0.30102999566398119521L, true, 0, 2},
                         {0.5L, false, 3, 0.5L}, {1.5L, true, 0, 31.62277660168379332L}};
  for (const TCase& c : cases) {
    auto run = RunModulated(c.Input, c.Exponential, c.Method);
    ASSERT_FALSE(run.Aborted);
    for (std::int64_t i = 0; i <= 200; ++i) {
      // With a constant input the phase is f0·m·t, so step i expects sin(2π·m·0.01·i).
      const Extended expected = std::sin(2 * kPi * c.Factor * 0.01L * i);
      EXPECT_NEAR(static_cast<double>(run.AtStep(i)), static_cast<double>(expected), 1e-9)
          << "input " << double(c.Input) << " method " << int(c.Method) << " step " << i;
    }
  }
  // An input marked open does not modulate.
  auto open = RunModulated(5, false, 0, true);
  // Step 25 is t = 0.25, a quarter period of the unmodulated f0 = 2π, so the output is 1 despite
  // the input of 5.
  EXPECT_NEAR(static_cast<double>(open.AtStep(25)), 1.0, 1e-12);
}

TEST(OscillatorFunction, SamplingLimit) {
  // Without an input, f0·h·1.001 >= π is fatal before the first step.
  auto tooFast = RunSource(
      Source<TOscillatorFunction>([](TOscillatorFunction& f) { f.Frequency = 314; }), 0.01L, 1);
  // 314·0.01·1.001 ≈ 3.1431 exceeds π, while 313·0.01·1.001 ≈ 3.1331 does not.
  EXPECT_TRUE(tooFast.Aborted);
  EXPECT_TRUE(tooFast.Values.empty());
  // Code 42 is the only log entry, and its line carries the translated frequency error.
  ASSERT_EQ(tooFast.LogCodes, std::vector<int>{42});
  EXPECT_NE(tooFast.LogLines[0].find(Translate("ids_error_oscifreqviol")), std::string::npos);
  auto fine = RunSource(
      Source<TOscillatorFunction>([](TOscillatorFunction& f) { f.Frequency = 313; }), 0.01L, 1);
  EXPECT_FALSE(fine.Aborted);
  EXPECT_TRUE(fine.LogCodes.empty());
  // An open input is no input.
  EXPECT_EQ(RunModulated(1, false, 0, true, 314).LogCodes, std::vector<int>{42});
  // With an input the same condition on f0·m is a warning, once per run.
  auto modulated = RunModulated(100, false, 0);
  // f0·m·h = 2π·100·0.01 ≈ 6.28 breaks the limit on every step, yet exactly one warning 105 is
  // logged and the run goes on.
  EXPECT_FALSE(modulated.Aborted);
  EXPECT_EQ(modulated.LogCodes, std::vector<int>{105});
  EXPECT_EQ(modulated.LogLines[0].rfind(Translate("ids_err_warning") + " 105", 0), 0u);
  // 202 values: the first evaluation plus steps 0 … 200 at h = 0.01 up to t = 2.
  EXPECT_EQ(modulated.Values.size(), 202u);
}

TEST(PWMFunction, DutyFollowsTheInput) {
  struct TCase {
    Extended Input, Lower, Upper;
    int OnSamplesPerPeriod;
  };
  // f0 = 2π: one period per second.  A start delay of half a step keeps the samples off the
  // period boundaries: period p holds steps 100p + 1 ... 100p + 100 at r = 0.005, 0.015, ...
  for (const TCase& c : {TCase{0.3L, 0, 1, 30}, TCase{0.8L, 0, 1, 80}, TCase{5.25L, 5, 6, 25},
                         TCase{9, 2, 2, 50}, TCase{-1, 0, 1, 0}, TCase{1.5L, 0, 1, 100}}) {
    // The cases follow a duty of (input − Lower)/(Upper − Lower) kept within 0 … 1: 5.25 in [5, 6]
    // gives 25 of 100 samples, −1 gives none and 1.5 gives all. Equal limits give half the period.
    auto run = RunSource(
        [&](TTimeSystem& s) {
          (new TConstFunction(&s, c.Input))->SetPortRef(1, 2);
          auto* f = new TPWMFunction(&s);
          f->SetPortRef(1, 1);
          f->SetPortRef(2, -2);
          f->LowerLimit = c.Lower;
          f->UpperLimit = c.Upper;
          f->Amplitude = 2;
          f->Offset = 1;
          f->StartDelay = 0.005L;
        },
        0.01L, 3, 0, 2);
    // Step 0 lies before TD = 0.005 and shows Y0 = 0; after that the levels are OS = 1 and OS + A
    // = 3.
    EXPECT_EQ(run.AtStep(0), 0) << "Y0 before the start";
    for (int period = 0; period < 3; ++period) {
      int on = 0;
      for (int k = 0; k < 100; ++k) {
        const std::int64_t i = period * 100 + 1 + k;
        const Extended y = run.AtStep(i);
        ASSERT_TRUE(y == 1 || y == 3) << i;
        // Each period's pulse is one run of samples from its beginning.
        if (y == 3) {
          // A high sample must come when `on` equals k, so the highs form one unbroken run from
          // the period's first sample.
          EXPECT_EQ(on, k) << "input " << double(c.Input) << " step " << i;
          ++on;
        }
      }
      EXPECT_EQ(on, c.OnSamplesPerPeriod) << "input " << double(c.Input) << " period " << period;
    }
  }
}

TEST(PWMFunction, ALargerDutyWaitsForTheNextPeriod) {
  auto run = RunSource(
      [](TTimeSystem& s) {
        // The duty source switches from 0.105 to Height = 0.805 at 1.25, with its Y0 not added
        // after the switch.
        auto* duty = new TStepFunction(&s);
        duty->SetPortRef(1, 2);
        duty->StartDelay = 1.25L;
        duty->InitialValue = 0.105L;
        duty->Height = 0.805L;
        // With default parameters the PWM output is 0 or 1 and its periods start at whole seconds.
        // The period from 1 ends its pulse at 1.105 and stays low after the duty rises; the period
        // from 2 is high until 2.805.
        auto* f = new TPWMFunction(&s);
        f->SetPortRef(1, 1);
        f->SetPortRef(2, -2);
      },
      0.01L, 3, 0, 2);
  // The duty rises at 1.25, in the first half of the period, after the pulse ended at 1.105.
  ExpectTimeline(run, 0.01L,
                 {{1.05, 1},
                  {1.2, 0},
                  {1.3, 0},
                  {1.45, 0},
                  {1.6, 0},
                  {1.9, 0},
                  {2.05, 1},
                  {2.7, 1},
                  {2.85, 0}},
                 "duty step");
}

TEST(TriggerFunction, FiresOnTheTimeGrid) {
  struct TCase {
    const char* What;
    std::vector<Extended> Times;
    bool Iterative;
    Extended Delay;
    std::uint8_t Method;
    std::vector<std::int64_t> Fires;
  };
  // Times snap to the grid of h = 0.1 (0.37 to step 4; 0.66 plus TD 1 to 1.7, step 17), are
  // sorted, and equal times fire once. An iterative list repeats with its last time as the cycle
  // length, so {0.5, 1} fires every 0.5, and in {0, 2} the 2 and the next cycle's 0 fire once at
  // step 20.
  const TCase cases[] = {
      {"0.37 fires at 0.4", {0.37L}, false, 0, 0, {4}},
      {"iterative", {0.5L, 1}, true, 0, 0, {5, 10, 15, 20, 25, 30}},
      {"iterative, RK4", {0.5L, 1}, true, 0, 4, {5, 10, 15, 20, 25, 30}},
      {"once", {0.5L, 1}, false, 0, 2, {5, 10}},
      {"equal times", {0.5L, 0.5L, 0.8L}, false, 0, 0, {5, 8}},
      {"delayed", {0.3L, 0.66L}, false, 1, 0, {13, 17}},
      {"unordered", {0.8L, 0.3L}, false, 0, 0, {3, 8}},
      {"at zero", {0, 2}, true, 0, 0, {0, 20}},
      {"empty", {}, true, 0, 0, {}},
  };
  for (const TCase& c : cases) {
    auto run = RunSource(Source<TTriggerFunction>([&](TTriggerFunction& f) {
                           f.Times = c.Times;
                           f.Iterative = c.Iterative;
                           f.StartDelay = c.Delay;
                           f.HighOutput = 5;
                           f.Offset = 1;
                         }),
                         0.1L, 3, c.Method);
    // The first evaluation is Y0 = 0.
    EXPECT_EQ(run.Values[0], 0) << c.What;
    std::vector<std::int64_t> fires;
    for (std::int64_t i = 0; i <= 30; ++i) {
      const Extended y = run.AtStep(i);
      // A fire shows HighOutput + Offset = 6; otherwise the output is Offset 1, or Y0 = 0 before a
      // start delay of 1.
      if (y == 6)
        fires.push_back(i);
      else if (c.Delay > 0 && i < 10)
        EXPECT_EQ(y, 0) << c.What << " " << i;
      else
        EXPECT_EQ(y, 1) << c.What << " " << i;
    }
    EXPECT_EQ(fires, c.Fires) << c.What;
  }
}

TEST(TriggerFunction, SnapsACopyOfItsTimes) {
  TMultiFunction net;
  net.SetNodeCount(1);
  // Built directly on a network, without RunSource.
  auto* f = new TTriggerFunction(&net);
  f->SetPortRef(1, 1);
  f->Times = {0.37L, 0.449L};
  for (Extended h : {0.1L, 0.2L}) {
    f->SetStepSize(h);
    // Initialize with either step size leaves Times as given, so snapping does not write back into
    // Times.
    f->Initialize();
    EXPECT_EQ(f->Times, (std::vector<Extended>{0.37L, 0.449L}));
  }
  // At h = 0.2, 0.37/0.2 = 1.85 and 0.449/0.2 = 2.245 both round to step 2 (t = 0.4). The grid of
  // the last Initialize therefore applies, and the trigger fires.
  f->Calculate(StepRecord(2, 0.4L, 0.2L));
  EXPECT_EQ(f->Output, 1) << "0.37 and 0.449 both lie at 0.4 on a grid of 0.2";
}

TEST(SnapToTimeGrid, RoundsHalfAStepUpWithABias) {
  struct TCase {
    Extended Time, Step, Expected;
  };
  // 0.35 is exactly half a step and rounds up. The bias also rounds 0.349995 up (0.00005 of a step
  // below half) but not 0.34998 (0.0002 below). A zero step returns the time unchanged.
  for (const TCase& c : {TCase{0.37L, 0.1L, 0.4L}, TCase{0.34L, 0.1L, 0.3L},
                         TCase{0.35L, 0.1L, 0.4L}, TCase{0.349995L, 0.1L, 0.4L},
                         TCase{0.34998L, 0.1L, 0.3L}, TCase{1, 0, 1}, TCase{2, 0.5L, 2}}) {
    EXPECT_NEAR(static_cast<double>(SnapToTimeGrid(c.Time, c.Step)),
                static_cast<double>(c.Expected), 1e-15)
        << double(c.Time) << " on " << double(c.Step);
  }
}

// Outputs of the noise source in a run, with the function's parameters set by `set`.
TSourceTimeline RunNoise(const std::function<void(TNoiseFunction&)>& set, std::uint8_t method = 0) {
  // h = 0.01 up to t = 2, so steps 0 … 200.
  return RunSource(Source<TNoiseFunction>(set), 0.01L, 2, method);
}

TEST(NoiseFunction, DistributionsFollowTheGenerator) {
  struct TCase {
    TNoiseDistribution Distribution;
    std::function<Extended(TNoiseGenerator&)> Expected;  // with M = 2, SD = 0.5, A = 3, OS = 1
  };
  // Uniform is OS + M + A·(2u − 1). Exponential is OS − M·ln u, drawing again while u = 0. Normal
  // is OS + M + SD·n, and Poisson is OS plus a draw with mean M.
  const TCase cases[] = {
      {TNoiseDistribution::Uniform,
       [](TNoiseGenerator& g) { return 1 + 2 + 3 * (2 * g.Uniform() - 1); }},
      {TNoiseDistribution::Exponential,
       [](TNoiseGenerator& g) {
         Extended u;
         do u = g.Uniform();
         while (u == 0);
         return 1 - 2 * std::log(u);
       }},
      {TNoiseDistribution::Normal, [](TNoiseGenerator& g) { return 1 + 2 + 0.5L * g.Normal(); }},
      {TNoiseDistribution::Poisson, [](TNoiseGenerator& g) { return 1 + g.Poisson(2); }},
  };
  for (const TCase& c : cases) {
    for (std::uint8_t method : {0, 4}) {
      auto run = RunNoise(
          [&](TNoiseFunction& f) {
            f.Distribution = c.Distribution;
            f.Seed = 4711;
            f.Mean = 2;
            f.StdDeviation = 0.5L;
            f.Amplitude = 3;
            f.Offset = 1;
            f.InitialValue = -9;
            f.StartDelay = 0.5L;
          },
          method);
      // The reference is drawn once per step only from step 50 (t = TD = 0.5). So the source draws
      // nothing before its start and once per step after it, for method 0 and RK4 alike.
      TNoiseGenerator reference(4711);
      EXPECT_EQ(run.Values[0], -9);
      for (std::int64_t i = 0; i <= 200; ++i) {
        if (i < 50) {
          EXPECT_EQ(run.AtStep(i), -9) << i;
        } else {
          EXPECT_EQ(run.AtStep(i), c.Expected(reference))
              << "distribution " << int(c.Distribution) << " method " << int(method) << " " << i;
        }
      }
    }
  }
}

TEST(NoiseFunction, Seeding) {
  auto seeded = [](std::int64_t seed) {
    return RunNoise([seed](TNoiseFunction& f) { f.Seed = seed; }).Values;
  };
  EXPECT_EQ(seeded(123), seeded(123));
  EXPECT_NE(seeded(123), seeded(124));
  // A zero seed is seeded as 100 and still rebuilds the generator's table.
  const auto zero = seeded(0);
  EXPECT_EQ(zero, seeded(100));
  // begin() + 1 skips the first evaluation; the drawn values must not all be equal.
  EXPECT_NE(*std::min_element(zero.begin() + 1, zero.end()),
            *std::max_element(zero.begin() + 1, zero.end()));

  // Without "Reproducible" the seed is (position + 1)·100 + ticks / 2.
  for (int port : {1, 2}) {
    auto run = RunSource(
        [](TTimeSystem& s) {
          // Two non-reproducible noise sources on nodes 1 and 2 with a tick count of 1000; each
          // pass of the outer loop probes one of them.
          for (int k = 1; k <= 2; ++k) {
            auto* f = new TNoiseFunction(&s);
            f->SetPortRef(1, k);
            f->Reproducible = false;
            f->TickCount = [] { return 1000u; };
          }
        },
        0.01L, 1, 0, 2, port, 2);
    // port·100 + 500 is (position + 1)·100 + 1000/2, with the port-1 source at position 0: 600 and
    // 700. The default parameters give 1 + (2u − 1).
    TNoiseGenerator reference(port * 100 + 500);
    for (std::int64_t i = 0; i <= 100; ++i)
      EXPECT_EQ(run.AtStep(i), 1 + (2 * reference.Uniform() - 1))
          << "noise " << port << " step " << i;
  }
}

TEST(NoiseFunction, DrawsOnlyOnTheLastStage) {
  TMultiFunction net;
  net.SetNodeCount(1);
  // Each Calculate below is one evaluation described by a StepRecord.
  auto* f = new TNoiseFunction(&net);
  f->SetPortRef(1, 1);
  f->Initialize();
  f->Calculate(StepRecord(0, 0, 0.1L));
  const Extended first = f->Output;
  // Intermediate stages of step 1, marked false, leave the step-0 draw in Output.
  f->Calculate(StepRecord(1, 0.05L, 0.1L, false, 1, 0.05L));
  f->Calculate(StepRecord(1, 0.05L, 0.1L, false, 2, 0));
  EXPECT_EQ(f->Output, first);
  // The evaluation marked true draws a new value.
  f->Calculate(StepRecord(1, 0.1L, 0.1L, true, 4, 0));
  EXPECT_NE(f->Output, first);
}

TEST(KLSourceFunction, InterpolationModes) {
  struct TCase {
    const char* What;
    std::vector<Extended> Times, Values;
    TInterpolation Mode;
    bool Iterative;
    std::vector<TPoint> Points;
    Extended First;  // the evaluation at step -1
  };
  const double r = 10.0 / 9;  // the slope of a ramp whose end was moved a step back
  // clang-format off
  const TCase cases[] = {
      {"jump between equal times", {0, 1, 1, 2}, {0, 0, 5, 5}, TInterpolation::Linear, false,
       {{0, 0}, {0.5, 0}, {0.9, 0}, {1, 5}, {1.5, 5}, {3, 5}}, 0},
      {"linear", {0, 1}, {0, 10}, TInterpolation::Linear, false,
       {{0, 0}, {0.3, 3}, {1, 10}, {2, 10}}, 0},
      // A row's value holds up to and including the next row's time.
      {"rectangle", {0, 1, 2}, {1, 2, 3}, TInterpolation::Rectangle, false,
       {{0, 1}, {0.5, 1}, {1, 1}, {1.1, 2}, {2, 2}, {2.1, 3}, {3, 3}}, 1},
      {"negative times set the start", {-2, -1, 2}, {9, 7, 3}, TInterpolation::Linear, false,
       {{0, 7}, {1, 5}, {2, 3}, {3, 3}}, 7},
      {"negative times, rectangle", {-1, 2}, {7, 3}, TInterpolation::Rectangle, false,
       {{0, 3}, {2, 3}}, 7},
      {"first point later", {0.5L, 1}, {4, 6}, TInterpolation::Linear, false,
       {{0, 4}, {0.5, 4}, {0.8, 5.2}}, 4},
      {"iterative sawtooth", {0, 1, 1}, {0, 10, 0}, TInterpolation::Linear, true,
       {{0.5, 5 * r}, {0.9, 10}, {1, 0}, {1.5, 5 * r}, {1.9, 10}, {2, 0}, {2.5, 5 * r}}, 0},
      {"not iterative", {0, 1, 1}, {0, 10, 0}, TInterpolation::Linear, false,
       {{1.5, 0}, {2.5, 0}}, 0},
      // A new cycle starts from the last row's value: the row at time 0 is not repeated.
      {"iterative with the last value as start", {0, 1}, {0, 10}, TInterpolation::Linear, true,
       {{0.5, 5}, {1, 10}, {1.5, 10}}, 0},
      {"iterative rectangle", {0, 0.5L, 1}, {1, 2, 3}, TInterpolation::Rectangle, true,
       {{0.3, 1}, {0.7, 2}, {1.1, 3}, {1.7, 2}, {2.1, 3}}, 1},
      {"one point is never iterative", {0.5L}, {4}, TInterpolation::Linear, true,
       {{0, 4}, {3, 4}}, 4},
      {"no points", {}, {}, TInterpolation::Linear, true, {{0, 0}, {3, 0}}, 0},
      {"surplus values are ignored", {0, 1}, {0, 10, 99}, TInterpolation::Linear, false,
       {{2, 10}}, 0},
  };
  // clang-format on

  for (const TCase& c : cases) {
    for (std::uint8_t method : {0, 3}) {
      // Linear interpolates between rows (3 at 0.3 on 0 … 10). Equal times jump, with the later
      // row winning at that time. Before the first time the first value holds (4 up to 0.5, then 4
      // + 2·0.3/0.5 = 5.2 at 0.8). Rows with negative times set the value at 0, so {−1: 7, 2: 3}
      // gives 5 at 1.
      auto run = RunSource(Source<TKLSourceFunction>([&](TKLSourceFunction& f) {
                             f.Times = c.Times;
                             f.Values = c.Values;
                             f.Interpolation = c.Mode;
                             // Iterative: a duplicate time at the cycle end moves the ramp's end
                             // one step back to 0.9, so both 10 and 0 show (5·r at 0.5). Each
                             // later cycle starts from the last row's value, so {0: 0, 1: 10}
                             // stays at 10, and the rectangle shows 3 at 1.1 and 2 at 1.7.
                             f.Iterative = c.Iterative;
                           }),
                           0.1L, 3, method);
      // The step −1 evaluation is 7 in both negative-time cases, though step 0 of the rectangle
      // case already shows 3.
      EXPECT_EQ(run.Values[0], c.First) << c.What;
      ExpectTimeline(run, 0.1L, c.Points,
                     std::string(c.What) + ", method " + std::to_string(method));
    }
  }
}

TEST(KLSourceFunction, OffsetAndStartDelay) {
  auto run = RunSource(Source<TKLSourceFunction>([](TKLSourceFunction& f) {
                         f.Times = {0, 1};
                         f.Values = {1, 3};
                         f.StartDelay = 0.5L;
                         f.Offset = 2;
                       }),
                       0.1L, 3);
  // The first evaluation is the first row's value without offset, and that value holds before TD =
  // 0.5. After TD the times shift by TD and OS = 2 is added: 3 at 0.5, 4 at 1 (halfway) and 5 from
  // 1.5.
  EXPECT_EQ(run.Values[0], 1);
  ExpectTimeline(run, 0.1L, {{0, 1}, {0.4, 1}, {0.5, 3}, {1, 4}, {1.5, 5}, {3, 5}}, "delayed");
  auto empty =
      RunSource(Source<TKLSourceFunction>([](TKLSourceFunction& f) { f.Offset = 2; }), 0.1L, 1);
  ExpectTimeline(empty, 0.1L, {{0, 2}, {1, 2}}, "no points: the offset");
}

// A file source with `outputs` outputs on nodes 1 ... outputs, all probed.
std::vector<TSourceTimeline> RunFileSource(const std::string& path, int outputs,
                                           const std::filesystem::path& folder = {},
                                           bool old = false, Extended offset = 0) {
  std::vector<TSourceTimeline> runs;
  // One run per output: each builds the same source with every output wired to nodes 1 … outputs
  // and probes a different port, so runs[k] belongs to output k + 1.
  for (int port = 1; port <= outputs; ++port) {
    runs.push_back(RunSource(
        [&](TTimeSystem& s) {
          TFileSourceFunction* f =
              old ? new TFileSourceFunctionOld(&s) : new TFileSourceFunction(&s);
          for (int k = 1; k <= outputs; ++k) f->SetPortRef(k, k);
          f->Path = path;
          f->BaseFolder = folder;
          f->OutputCount = outputs;
          f->Offset = offset;
        },
        0.1L, 3, 0, outputs, port, outputs));
  }
  return runs;
}

TEST(FileSourceFunction, ReadsItsColumns) {
  const std::filesystem::path data = std::filesystem::path(CORVIX_TEST_DATA_DIR) / "sources";
  // The relative path is resolved against BaseFolder. Offset 0.5 is added from step 0 on, but not
  // to the first evaluations 1 and −4.
  auto runs = RunFileSource("two_columns.txt", 2, data, false, 0.5L);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_FALSE(runs[0].Aborted);
  EXPECT_EQ(runs[0].Values[0], 1);
  EXPECT_EQ(runs[1].Values[0], -4);
  ExpectTimeline(runs[0], 0.1L, {{0, 1.5}, {0.5, 1.5}, {1, 2.5}, {1.5, 5.5}, {2, 4.5}, {3, 4.5}},
                 "column 1");
  ExpectTimeline(runs[1], 0.1L, {{0, -3.5}, {0.5, -2}, {1, -0.5}, {1.5, 2.5}, {2, 10.5}, {3, 10.5}},
                 "column 2");

  // The old file source reads one column and takes "-" lines for comments.
  auto old = RunFileSource((data / "two_columns.txt").string(), 1, {}, true);
  // The old source gets an absolute path and no folder; its column-1 values are the new source's
  // minus the offset 0.5.
  ASSERT_FALSE(old[0].Aborted);
  EXPECT_EQ(old[0].Values[0], 1);
  ExpectTimeline(old[0], 0.1L, {{0, 1}, {0.5, 1}, {1, 2}, {1.5, 5}, {2, 4}}, "old");
}

TEST(FileSourceFunction, FailuresEndTheRun) {
  TTempFolder folder;
  folder.Write("empty.txt", "* nothing but a comment\r\n");
  folder.Write("bad.txt", "0 1\r\nheading\r\n1 x\r\n2 3\r\n");
  folder.Write("short.txt", "0 1 2\n1 4\n");
  folder.Write("truncated.txt", "0 1\n1 2\n2");
  // A folder named like a data file, for the cannot-open case.
  std::filesystem::create_directory(folder.Path / "folder.txt");
  struct TCase {
    const char* Name;
    int Outputs;
    std::vector<int> Codes;
    std::string Text;  // expected at the end of the first log line
  };
  const std::string onLine = " " + Translate("ids_erronline") + " ";
  // 24 is for an empty or missing name and 20 when the path cannot be opened as a file. 21 is for
  // a bad data line, logged with its number and text: row 3 "1 x" (row 2 "heading" does not fail),
  // a row with too few columns for two outputs, and a last row with a time but no value.
  const TCase cases[] = {
      {"", 1, {24}, Translate("ids_errmissingfilename")},
      {"missing.txt", 1, {24}, Translate("ids_errmissingfilename")},
      {"folder.txt",
       1,
       {20},
       TranslateFormat("ids_cannotopenfile_%s", {(folder.Path / "folder.txt").string()})},
      {"bad.txt", 1, {21}, (folder.Path / "bad.txt").string() + onLine + "3: 1 x"},
      {"short.txt", 2, {21}, (folder.Path / "short.txt").string() + onLine + "2: 1 4"},
      {"truncated.txt", 1, {21}, onLine + "3: 2"},
  };
  for (const TCase& c : cases) {
    // [0] is the run of the first output.
    auto run = RunFileSource(c.Name, c.Outputs, folder.Path)[0];
    EXPECT_TRUE(run.Aborted) << c.Name;
    EXPECT_TRUE(run.Values.empty()) << c.Name;
    EXPECT_EQ(run.LogCodes, c.Codes) << c.Name;
    ASSERT_FALSE(run.LogLines.empty());
    const std::string& line = run.LogLines[0];
    // std::min keeps substr in range when the log line is shorter than the expected text.
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), c.Text.size())), c.Text) << line;
    if (c.Codes[0] == 21) {
      EXPECT_NE(line.find(Translate("ids_errsourcedatafile") + ": "), std::string::npos);
    }
  }
  // A file without rows gives the offset once the run has started.
  auto empty = RunFileSource("empty.txt", 2, folder.Path, false, 0.75L);
  // A file with only a comment line does not abort: output 2 gives Y0 = 0 first, then the offset
  // 0.75 throughout.
  ASSERT_FALSE(empty[1].Aborted);
  EXPECT_EQ(empty[1].Values[0], 0);
  ExpectTimeline(empty[1], 0.1L, {{0, 0.75}, {3, 0.75}}, "empty file");
}

TEST(FileSourceFunction, SwitchedOffWritesZeroToEveryOutput) {
  const std::filesystem::path data = std::filesystem::path(CORVIX_TEST_DATA_DIR) / "sources";
  auto run = RunSource(
      [&](TTimeSystem& s) {
        auto* f = new TFileSourceFunction(&s);
        f->SetPortRef(1, 1);
        f->SetPortRef(2, 2);
        f->Path = (data / "two_columns.txt").string();
        f->OutputCount = 2;
        f->SwitchedOff = true;
      },
      0.1L, 1, 0, 2, 2, 2);
  // Both outputs are wired and output 2 is probed; every value, the first included, is 0.
  EXPECT_EQ(StepsNotAt(run, 0), std::vector<std::int64_t>{});
  EXPECT_EQ(run.Values[0], 0);
}

TEST(BodeProbeFunction, FeedsZeroUnlessTheNodeIsDriven) {
  for (bool driven : {false, true}) {
    auto run = RunSource(
        [&](TTimeSystem& s) {
          // Undriven, the probe's node reads 0; driven by a constant 3, every value is 3.
          if (driven) (new TConstFunction(&s, 3))->SetPortRef(1, 1);
          (new TBodeProbeFunction(&s))->SetPortRef(1, 1);
        },
        0.1L, 0.2L);
    for (Extended v : run.Values) EXPECT_EQ(v, driven ? 3 : 0);
  }
}

}  // namespace
}  // namespace cvx
