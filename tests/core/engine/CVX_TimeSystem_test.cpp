// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CVX_TimeSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksLinear.h"
#include "functions/CVX_BlocksSource.h"
#include "CVX_EngineFixtures.h"
#include "engine/CVX_ElementaryFunctions.h"
#include "engine/CVX_MathError.h"

namespace cvx {
namespace {

using test::TRun;
using test::TSpyFunction;

// x' = -x, x(0) = 1: an integrator whose input is its own output through a gain of -1.
void BuildDecay(TTimeSystem& s) {
  s.SetNodeCount(2);
  auto* i = new TIntegratorFunction(&s, 1, 1);
  // Negative references read a node and positive ones drive it. The integrator reads node 2 and
  // drives node 1; the gain reads node 1 and drives node 2, which closes the loop.
  i->SetPortRef(1, -2);
  i->SetPortRef(2, 1);
  auto* g = new TGainFunction(&s, -1);
  g->SetPortRef(1, -1);
  g->SetPortRef(2, 2);
  auto* p = new TProbeFunction(&s);
  p->SetPortRef(1, -1);
}

// The value of x' = -x at t = duration, sampled at every step.
Extended DecayAt(std::uint8_t method, Extended h, Extended duration) {
  TRun run(BuildDecay);
  run.Context.Props.IntMethod = method;
  run.Context.Props.TimeStep = h;
  run.Context.Props.SimTime = duration;
  // Sampling at every step makes the last sample the value at t = duration.
  run.Context.Props.SamplingTime = h;
  run.Execute();
  EXPECT_FALSE(run.Thread->Aborted);
  EXPECT_EQ(run.Log.Count(), 0);
  return run.Curves.Samples.at(0).back().Value;
}

TEST(TimeJob, OneStepOfEachMethod) {
  // One step of h = 0.1 of x' = -x. Euler gives 1 - h = 0.9. The second-order methods add h²/2 for
  // 0.905. Third order subtracts h³/6 for 0.9048333…, and fourth order adds h⁴/24 for 0.9048375. A
  // tolerance of 1e-18 needs extended precision.
  const Extended expected[5] = {0.9L, 0.905L, 0.905L, 0.9048333333333333333L, 0.9048375L};
  for (std::uint8_t m = 0; m <= 4; ++m) {
    EXPECT_NEAR(static_cast<double>(DecayAt(m, 0.1L, 0.1L) - expected[m]), 0.0, 1e-18)
        << "method " << int(m);
  }
}

TEST(TimeJob, OrderOfAccuracy) {
  const double order[5] = {1, 2, 2, 3, 4};
  for (std::uint8_t m = 0; m <= 4; ++m) {
    const Extended exact = std::exp(-1.0L);
    // Halving h from 0.02 to 0.01 divides the error by 2^order: 2 for Euler, 16 for RK4, within 10
    // percent.
    const Extended e1 = std::fabs(DecayAt(m, 0.02L, 1) - exact);
    const Extended e2 = std::fabs(DecayAt(m, 0.01L, 1) - exact);
    const double ratio = static_cast<double>(e1 / e2);
    EXPECT_NEAR(ratio, std::pow(2.0, order[m]), 0.1 * std::pow(2.0, order[m])) << "method " << int(m);
  }
}

TEST(TimeJob, IntegratorOfOneReachesOneWithEveryMethod) {
  for (std::uint8_t m = 0; m <= 4; ++m) {
    TRun run([](TTimeSystem& s) {
      s.SetNodeCount(2);
      (new TConstFunction(&s, 1))->SetPortRef(1, 1);
      auto* i = new TIntegratorFunction(&s);
      i->SetPortRef(1, -1);
      i->SetPortRef(2, 2);
      (new TProbeFunction(&s))->SetPortRef(1, -2);
    });
    run.Context.Props.IntMethod = m;
    run.Context.Props.TimeStep = 0.001L;
    run.Context.Props.SimTime = 1;
    run.Context.Props.SamplingTime = 0.5L;
    run.Execute();
    const auto& samples = run.Curves.Samples.at(0);
    // Steps -1 and 0 both lie at t = 0 and each is sampled, so a 1 s run sampled every 0.5 s
    // yields four samples.
    ASSERT_EQ(samples.size(), 4u);  // t = 0 twice, 0.5, 1
    EXPECT_NEAR(static_cast<double>(samples.back().Value), 1.0, 1e-15) << int(m);
  }
}

// Records the times of the evaluations of the first step.
TEST(TimeJob, StageTimesOfRk4AndHeun) {
  struct TCase {
    std::uint8_t Method;
    std::vector<double> CalculateTimes, IntegrateStages;
  };
  // For RK4 (method 4), step 1 evaluates at the half step twice and at the full step twice, one
  // integrate stage before each. Heun (method 2) evaluates twice, both at the full step.
  const TCase cases[] = {{4, {0.05, 0.05, 0.1, 0.1}, {1, 2, 3, 4}}, {2, {0.1, 0.1}, {1, 2}}};
  for (const TCase& c : cases) {
    std::vector<double> calc, integ;
    TRun run([&](TTimeSystem& s) {
      s.SetNodeCount(1);
      auto* f = new TSpyFunction(&s);
      f->SetPortRef(1, 1);
      f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
        // Only step 1 is recorded, so the initial evaluations and step 2 do not mix in.
        if (st.StepIndex == 1) calc.push_back(static_cast<double>(st.Time));
      };
      f->OnIntegrate = [&](TSpyFunction&, const TSimStep& st) {
        if (st.StepIndex == 1) integ.push_back(st.Stage);
      };
      (new TProbeFunction(&s))->SetPortRef(1, -1);
    });
    run.Context.Props.IntMethod = c.Method;
    run.Context.Props.TimeStep = 0.1L;
    run.Context.Props.SimTime = 0.2L;
    run.Execute();
    ASSERT_EQ(calc.size(), c.CalculateTimes.size());
    for (std::size_t k = 0; k < calc.size(); ++k) EXPECT_DOUBLE_EQ(calc[k], c.CalculateTimes[k]);
    EXPECT_EQ(integ, c.IntegrateStages);
  }
}

TEST(TimeJob, StepsRunOnATenthsCounterWithoutDrift) {
  std::vector<std::int64_t> indices;
  Extended lastTime = -1;
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
      if (st.LastStage) {
        indices.push_back(st.StepIndex);
        lastTime = st.Time;
      }
    };
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  run.Context.Props.TimeStep = 0.001L;
  run.Context.Props.SimTime = 10;
  run.Execute();
  // 10 s / 0.001 = 10000 steps, plus the initial steps -1 and 0: 10002 last-stage evaluations.
  ASSERT_EQ(indices.size(), 10002u);
  EXPECT_EQ(indices.front(), -1);
  EXPECT_EQ(indices.back(), 10000);
  // Time is derived from a counter in tenths of a step as tenths × step / 10, not by adding the
  // step 10000 times. The exact equality proves that no rounding error accumulates.
  EXPECT_EQ(lastTime, static_cast<Extended>(100000) * 0.001L / 10);

  // 1.4 steps round to 1: steps -1, 0 and 1.
  indices.clear();
  // 0.0014 / 0.001 = 1.4 steps, which rounds to one step.
  run.Context.Props.SimTime = 0.0014L;
  // The context is reused, so the counters of the first run are cleared before the second run.
  run.Context.StepsDone = run.Context.TotalSteps = 0;
  run.Execute();
  EXPECT_EQ(indices, (std::vector<std::int64_t>{-1, 0, 1}));
}

TEST(TimeJob, DiscreteFunctionRunsAtItsSamplingInstants) {
  std::vector<std::int64_t> calc, integ, sampled;
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->SetDiscrete(true);
    f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) { calc.push_back(st.StepIndex); };
    f->OnIntegrate = [&](TSpyFunction&, const TSimStep& st) { integ.push_back(st.StepIndex); };
    f->OnSample = [&](TSpyFunction&) { sampled.push_back(static_cast<std::int64_t>(calc.size())); };
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  // Ratio 5 on RK4: sampling and integration must still happen once per instant.
  run.Context.Props.IntMethod = 4;
  run.Context.Props.TimeStep = 0.01L;
  run.Context.Props.SimTime = 0.12L;
  // Set the period the way blocks do: during configuration, after the step size.
  struct TBlock : TSimBlock {
    std::string SimBlockName() const override { return "Z"; }
    const TLogObject* SimErrorObject() const override { return nullptr; }
    void SetSimFunction(TSimFunction*) override {}
  } block;
  struct TConfiguring : test::TFakeDrawing {
    using TFakeDrawing::TFakeDrawing;
    TSimBlock* Block = nullptr;
    std::vector<TSimBlock*> ControlBlocks() override { return {Block}; }
    // The period is set on the first child of the built system during configuration, after the
    // step size is known, so the engine derives the ratio from it.
    void UpdateFunction(TSimBlock&, const TSimProps&, int) override {
      System->Children[0]->SetSamplePeriod(0.05L);
    }
  } drawing(run.Drawing.Build);
  drawing.Block = &block;
  run.Context.Drawing = &drawing;
  run.Execute();
  // A discrete function is evaluated at steps -1 and 0 and then only at multiples of its ratio,
  // and it is integrated only at those multiples.
  EXPECT_EQ(calc, (std::vector<std::int64_t>{-1, 0, 5, 10}));
  EXPECT_EQ(integ, (std::vector<std::int64_t>{5, 10}));
  // SampleInputs at the first stage of steps 1, 6 and 11: after 2, 3 and 4 calculations.
  EXPECT_EQ(sampled, (std::vector<std::int64_t>{2, 3, 4}));
}

TEST(TimeJob, ProbeWithDivisorTenDeliversEveryTenthStep) {
  TRun run([](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->OnCalculate = [](TSpyFunction& self, const TSimStep& st) {
      // The node carries the step index, with 0 for step -1, so each sample shows which step
      // produced it.
      self.NodeValue(1) = static_cast<Extended>(st.StepIndex < 0 ? 0 : st.StepIndex);
    };
    f->Direct = false;
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  run.Context.Props.TimeStep = 0.001L;
  run.Context.Props.SamplingTime = 0.01L;  // plot ratio 10
  run.Context.Props.SimTime = 0.03L;
  run.Execute();
  const auto& samples = run.Curves.Samples.at(0);
  std::vector<std::int64_t> indices;
  for (const auto& s : samples) indices.push_back(s.Index);
  // Index counts from step -1, so it equals the step index plus one. After the two initial
  // samples, every tenth step is delivered: the value 10 at index 11 is step 10.
  EXPECT_EQ(indices, (std::vector<std::int64_t>{0, 1, 11, 21, 31}));
  EXPECT_EQ(samples[0].Value, 0);
  EXPECT_EQ(samples[1].Value, 0);
  EXPECT_EQ(samples[2].Value, 10);
  EXPECT_EQ(run.Curves.TimePoints, 5);
  EXPECT_EQ(run.Curves.FinishCount, 1);
}

TEST(TimeJob, OnSampleRatioZeroMeansEveryDeliveredStep) {
  std::vector<Extended> times;
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(1);
    (new TConstFunction(&s, 1))->SetPortRef(1, 1);
    auto* p = new TProbeFunction(&s);
    p->SetPortRef(1, -1);
    p->OnSample = [&](Extended t) { times.push_back(t); };
    // A ratio of 0 calls OnSample for every delivered point. With a step of 0.5 that gives both
    // initial evaluations at 0 and then 0.5 and 1.
    p->OnSampleRatio = 0;
  });
  run.Context.Props.TimeStep = 0.5L;
  run.Context.Props.SamplingTime = 0.5L;
  run.Context.Props.SimTime = 1;
  run.Execute();
  EXPECT_EQ(times, (std::vector<Extended>{0, 0, 0.5L, 1}));
}

// Any error in the log prevents the first step, whether this run's build reported it or it
// was there before (the command clears the log when it starts).
TEST(TimeJob, AnErrorInTheLogPreventsTheFirstStep) {
  // A sampling period of 0.4 h is an error (code 25).
  TRun own([](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->SetStepSize(0.01L);
    // A sampling period of 0.004 is shorter than the step of 0.01, which the fixture expects to be
    // logged as error 25 before any step runs.
    f->SetSamplePeriod(0.004L);
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  own.Context.Props.TimeStep = 0.01L;
  own.Execute();
  EXPECT_TRUE(own.Thread->Aborted);
  EXPECT_EQ(own.Curves.TimePoints, 0);
  // Find returns the position of the entry, here the first one.
  EXPECT_EQ(own.Log.Find(TLogKind::Error, 25, nullptr), 0);
  // The same error again is not stored twice and still prevents the run.
  own.Execute();
  EXPECT_TRUE(own.Thread->Aborted);
  EXPECT_EQ(own.Curves.TimePoints, 0);
  EXPECT_EQ(own.Log.Count(), 1);

  TRun earlier(BuildDecay);
  // An error placed in the log beforehand blocks the run just as one reported by this run's build
  // does.
  earlier.Log.Add(TLogKind::Error, 11, Translate("ids_errmissingprobes"));
  earlier.Context.Props.SimTime = 0.1L;
  earlier.Execute();
  EXPECT_TRUE(earlier.Thread->Aborted);
  EXPECT_EQ(earlier.Curves.TimePoints, 0);
  // Warnings and hints do not count.
  TRun warned(BuildDecay);
  warned.Log.Add(TLogKind::Warning, 100, "warned");
  warned.Context.Props.SimTime = 0.1L;
  warned.Execute();
  EXPECT_FALSE(warned.Thread->Aborted);
  // A warning alone does not block the run: it delivers all its points.
  EXPECT_EQ(warned.Curves.TimePoints, 12);
}

TEST(TimeJob, AlgebraicLoopAbortsTheRunAndIsMarked) {
  TRun run([](TTimeSystem& s) {
    // Two gains each read the other's output with no integrator between them. No evaluation order
    // exists, so the run aborts, the loop is marked, and the system is released from the drawing.
    s.SetNodeCount(2);
    auto* g1 = new TGainFunction(&s, 0.5L);
    g1->SetPortRef(1, -1);
    g1->SetPortRef(2, 2);
    auto* g2 = new TGainFunction(&s, 0.5L);
    g2->SetPortRef(1, -2);
    g2->SetPortRef(2, 1);
    (new TProbeFunction(&s))->SetPortRef(1, -2);
  });
  run.Execute();
  EXPECT_TRUE(run.Thread->Aborted);
  EXPECT_EQ(run.Drawing.MarkedLoops, std::vector<int>{1});
  EXPECT_EQ(run.Log.CountKind(TLogKind::Error), 1);
  EXPECT_EQ(run.Curves.FinishCount, 0);
  EXPECT_EQ(run.Drawing.System, nullptr);
}

// Stops or aborts itself during step 500 of 1000.
TEST(TimeJob, StopKeepsResultsAbortDiscardsThem) {
  for (bool abort : {false, true}) {
    TSimThread* thread = nullptr;
    TRun run([&](TTimeSystem& s) {
      s.SetNodeCount(1);
      auto* f = new TSpyFunction(&s);
      f->SetPortRef(1, 1);
      f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
        // thread is captured by reference and is assigned before Start, so it points to the
        // running worker when this lambda fires.
        if (st.StepIndex == 500) abort ? thread->Abort() : thread->Stop();
      };
      (new TProbeFunction(&s))->SetPortRef(1, -1);
    });
    run.Context.Props.TimeStep = 0.001L;
    run.Context.Props.SamplingTime = 0.001L;
    run.Context.Props.SimTime = 1;
    run.Thread = std::make_unique<TTimeThread>(run.Context);
    thread = run.Thread.get();
    run.Thread->Start();
    run.Thread->WaitFor();
    EXPECT_EQ(run.Thread->Aborted.load(), abort);
    EXPECT_EQ(run.Thread->Stopped.load(), !abort);
    // Steps -1, 0 and 1..499 were sampled; step 500 was interrupted.
    EXPECT_EQ(run.Curves.TimePoints, 501);
    // A stop finishes the curves so they are kept; an abort leaves them unfinished.
    EXPECT_EQ(run.Curves.FinishCount, abort ? 0 : 1);
    EXPECT_EQ(run.Log.Count(), 0);
  }
}

TEST(TimeJob, PauseHoldsTheLoopUntilResumed) {
  std::atomic<std::int64_t> reached{-2};
  TEvent paused;
  TSimThread* thread = nullptr;
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
      reached = st.StepIndex;
      if (st.StepIndex == 10 && st.LastStage) {
        // The worker pauses itself after step 10's last stage and then signals the main thread.
        thread->SetPaused(true);
        paused.Set();
      }
    };
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  run.Context.Props.TimeStep = 0.01L;
  run.Context.Props.SimTime = 1;
  run.Thread = std::make_unique<TTimeThread>(run.Context);
  thread = run.Thread.get();
  run.Thread->Start();
  paused.Wait();
  // After 30 ms the worker must not have passed step 10; this shows that the pause holds the loop
  // rather than only setting a flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(reached.load(), 10);
  run.Thread->SetPaused(false);
  run.Thread->WaitFor();
  // After resuming, the run continues to its last step: 1 s / 0.01 = step 100.
  EXPECT_EQ(reached.load(), 100);
  // A run that ends normally is not counted as stopped.
  EXPECT_FALSE(run.Thread->Stopped);
}

// Waits for the worker at most ten seconds.  A worker still held then is released, so that
// the test can end, and false is returned.
bool EndsWithoutHelp(TSimThread& thread) {
  // WaitFor runs on another thread so that the wait can be bounded. On a timeout the worker is
  // unpaused and the future is awaited, so no thread still refers to the worker when this returns.
  auto ended = std::async(std::launch::async, [&] { thread.WaitFor(); });
  if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  thread.SetPaused(false);
  ended.wait();
  return false;
}

// The progress dialog's buttons come in any order: a pause after a stop or an abort holds
// nothing, and the run ends as stopped or aborted.
TEST(TimeJob, APauseAfterStopOrAbortHoldsNothing) {
  for (bool abort : {false, true}) {
    TSimThread* thread = nullptr;
    TRun run([&](TTimeSystem& s) {
      s.SetNodeCount(1);
      auto* f = new TSpyFunction(&s);
      f->SetPortRef(1, 1);
      f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
        if (st.StepIndex == 10 && st.LastStage) {
          abort ? thread->Abort() : thread->Stop();
          // The pause comes right after a stop or abort. The run must end anyway, with the Paused
          // flag left set, as the checks below require.
          thread->SetPaused(true);
        }
      };
      (new TProbeFunction(&s))->SetPortRef(1, -1);
    });
    run.Context.Props.TimeStep = 0.01L;
    run.Context.Props.SimTime = 1;
    run.Thread = std::make_unique<TTimeThread>(run.Context);
    thread = run.Thread.get();
    run.Thread->Start();
    EXPECT_TRUE(EndsWithoutHelp(*run.Thread)) << (abort ? "abort" : "stop");
    EXPECT_EQ(run.Thread->Aborted.load(), abort);
    EXPECT_EQ(run.Thread->Stopped.load(), !abort);
    EXPECT_TRUE(run.Thread->Paused.load());
  }
}

// A real-time run paused, then stopped or aborted, ends as such, not as a violation of real
// time once its pause has outlasted two timer periods.
TEST(TimeJob, StopOrAbortOfAPausedRealTimeRunIsNoViolation) {
  for (bool abort : {false, true}) {
    TEvent paused;
    TSimThread* thread = nullptr;
    TRun run([&](TTimeSystem& s) {
      s.SetNodeCount(1);
      auto* f = new TSpyFunction(&s);
      f->SetPortRef(1, 1);
      f->OnCalculate = [&](TSpyFunction&, const TSimStep& st) {
        // The pause happens at step -1, before the first real-time tick.
        if (st.StepIndex == -1) {
          thread->SetPaused(true);
          paused.Set();
        }
      };
      (new TProbeFunction(&s))->SetPortRef(1, -1);
    });
    // Two periods are a second: the worker is surely waiting for its first tick when the
    // button is pressed.
    run.Context.Props.RealTime = true;
    run.Context.Props.TimeStep = 0.5L;
    run.Context.Props.SamplingTime = 0.5L;
    run.Context.Props.SimTime = 10;
    run.Thread = std::make_unique<TTimeThread>(run.Context);
    thread = run.Thread.get();
    run.Thread->Start();
    paused.Wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort ? run.Thread->Abort() : run.Thread->Stop();
    run.Thread->WaitFor();
    EXPECT_EQ(run.Thread->Aborted.load(), abort);
    EXPECT_EQ(run.Thread->Stopped.load(), !abort);
    // On failure, the text of the first log entry is printed to show what was reported.
    EXPECT_EQ(run.Log.Count(), 0) << (run.Log.Count() ? run.Log.Get(0)->Text : "");
  }
}

// A step of 1e100 s in real time: the timer's period is bounded (no overflow of the clock
// arithmetic) and a stop ends the wait for the first tick.
TEST(TimeJob, RealTimeRunWithAHugeStepEndsOnStop) {
  TRun run(BuildDecay);
  run.Context.Props.RealTime = true;
  run.Context.Props.TimeStep = 1e100L;
  run.Context.Props.SamplingTime = 1e100L;
  run.Context.Props.SimTime = 1e100L;
  run.Thread = std::make_unique<TTimeThread>(run.Context);
  run.Thread->Start();
  // The worker is given time to start waiting for its first tick before Stop is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  run.Thread->Stop();
  EXPECT_TRUE(EndsWithoutHelp(*run.Thread));
  EXPECT_TRUE(run.Thread->Stopped);
  EXPECT_EQ(run.Log.Count(), 0);
  EXPECT_EQ(run.Curves.TimePoints, 1);  // only step -1 ran
}

// A stop or abort while Prepare searches a network of dense feedback ends the search: the run
// ends without a report and without marks.
TEST(TimeJob, AStopDuringTheLoopSearchEndsTheRunWithoutAReport) {
  for (bool abort : {false, true}) {
    TSimThread* thread = nullptr;
    TRun run([&](TTimeSystem& s) {
      // Six functions, each reading every node: some ten thousand steps of search.
      constexpr int kCount = 6;
      s.SetNodeCount(kCount);
      for (int k = 1; k <= kCount; ++k) {
        auto* f = new TSpyFunction(&s);
        // Every function reads all six nodes and drives its own node k, so each node feeds every
        // function. This produces a very large number of feedback paths to search.
        for (int j = 1; j <= kCount; ++j) f->SetPortRef(j, -j);
        f->SetPortRef(kCount + 1, k);
      }
      (new TProbeFunction(&s))->SetPortRef(1, -1);
      // The loop search gets no cap, so only the stop can end it early.
      s.LoopSearch.MaxLoops = std::numeric_limits<std::size_t>::max();
      // The user presses the button while the network is being prepared.
      abort ? thread->Abort() : thread->Stop();
    });
    run.Thread = std::make_unique<TTimeThread>(run.Context);
    thread = run.Thread.get();
    run.Thread->Start();
    run.Thread->WaitFor();
    EXPECT_EQ(run.Thread->Aborted.load(), abort);
    EXPECT_EQ(run.Thread->Stopped.load(), !abort);
    EXPECT_EQ(run.Log.Count(), 0);
    // An interrupted search reports nothing and marks no loops; the network is released without a
    // single step.
    EXPECT_TRUE(run.Drawing.MarkedLoops.empty());
    EXPECT_EQ(run.Curves.TimePoints, 0);
    EXPECT_EQ(run.Drawing.System, nullptr);
  }
}

TEST(TimeJob, RealTimeRunPacesItsSteps) {
  TRun run(BuildDecay);
  // Periods of 40 ms leave a loaded machine ample time to schedule the worker.
  run.Context.Props.RealTime = true;
  run.Context.Props.TimeStep = 0.04L;
  run.Context.Props.SimTime = 0.2L;
  const auto start = std::chrono::steady_clock::now();
  run.Execute();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(run.Thread->Aborted);
  EXPECT_EQ(run.Log.Count(), 0);
  // Six paced steps, each waiting for a tick of the 40 ms timer.
  EXPECT_GE(elapsed, std::chrono::milliseconds(230));
}

TEST(TimeJob, RealTimeRunWithSlowStepsEndsWithViolation) {
  TRun run([](TTimeSystem& s) {
    s.SetNodeCount(1);
    auto* f = new TSpyFunction(&s);
    f->SetPortRef(1, 1);
    f->OnCalculate = [](TSpyFunction&, const TSimStep& st) {
      // Each step sleeps 6 ms but has only 2 ms of real time, so the run falls behind and aborts
      // with code 22 long before its 500 steps.
      if (st.StepIndex >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(6));
    };
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  run.Context.Props.RealTime = true;
  run.Context.Props.TimeStep = 0.002L;
  run.Context.Props.SimTime = 1;
  run.Execute();
  EXPECT_TRUE(run.Thread->Aborted);
  ASSERT_EQ(run.Log.Count(), 1);
  EXPECT_EQ(run.Log.Get(0)->Code, 22);
  EXPECT_EQ(run.Log.Get(0)->Text, Translate("ids_errrealtimeviolation"));
  EXPECT_LT(run.Curves.TimePoints, 100);
}

// Math errors inside a stage stop the run with code 13 and keep the samples so far.
TEST(TimeJob, MathErrorsStopTheRunAndKeepItsSamples) {
  struct TCase {
    const char* Name;
    std::function<void(TTimeSystem&)> Build;
    TMathErrorKind Kind;
  };
  const TCase cases[] = {
      {"overflow",
       [](TTimeSystem& s) {
         // x' = 1e1000·x grows by about 1e999 a step: beyond 1e4932 after five steps.
         s.SetNodeCount(1);
         // The factor 1e1000 makes the state grow by about that much per step, so extended
         // precision overflows after a few steps.
         auto* i = new TIntegratorFunction(&s, 1e1000L, 1);
         i->SetPortRef(1, -1);
         i->SetPortRef(2, 1);
         (new TProbeFunction(&s))->SetPortRef(1, -1);
       },
       TMathErrorKind::Overflow},
      {"division by zero",
       [](TTimeSystem& s) {
         s.SetNodeCount(1);
         auto* f = new TSpyFunction(&s);
         f->SetPortRef(1, 1);
         f->OnCalculate = [](TSpyFunction& self, const TSimStep& st) {
           // volatile keeps the division from being folded at compile time, so the division by
           // zero happens at step 3 during the run.
           volatile Extended zero = 0;
           self.NodeValue(1) = st.StepIndex == 3 ? 1 / zero : st.Time;
         };
         (new TProbeFunction(&s))->SetPortRef(1, -1);
       },
       TMathErrorKind::ZeroDivide},
      {"quiet NaN",
       [](TTimeSystem& s) {
         // A NaN passes through arithmetic without raising a flag.
         s.SetNodeCount(2);
         auto* f = new TSpyFunction(&s);
         f->SetPortRef(1, 1);
         f->OnCalculate = [](TSpyFunction& self, const TSimStep& st) {
           // The NaN at step 3 goes through the gain without a floating-point flag. It is still
           // reported as an invalid operation, so detection has to look at the values produced.
           self.NodeValue(1) = st.StepIndex == 3 ? std::numeric_limits<Extended>::quiet_NaN() : 1;
         };
         auto* g = new TGainFunction(&s, 2);
         g->SetPortRef(1, -1);
         g->SetPortRef(2, 2);
         (new TProbeFunction(&s))->SetPortRef(1, -2);
       },
       TMathErrorKind::InvalidOp},
  };
  for (const TCase& c : cases) {
    TRun run(c.Build);
    run.Context.Props.TimeStep = 0.1L;
    run.Context.Props.SamplingTime = 0.1L;
    run.Context.Props.SimTime = 10;
    run.Execute();
    // A math error stops the run rather than aborting it: the curves are finished and the points
    // up to the error are kept, at least one and fewer than ten.
    EXPECT_TRUE(run.Thread->Stopped) << c.Name;
    EXPECT_FALSE(run.Thread->Aborted) << c.Name;
    EXPECT_EQ(run.Curves.FinishCount, 1) << c.Name;
    EXPECT_GE(run.Curves.TimePoints, 1) << c.Name;
    EXPECT_LT(run.Curves.TimePoints, 10) << c.Name;
    ASSERT_EQ(run.Log.Count(), 1) << c.Name;
    EXPECT_EQ(run.Log.Get(0)->Code, 13);
    // Inside a stage the message is the math error text followed by the "simulation stopped" text.
    EXPECT_EQ(run.Log.Get(0)->Text,
              MathErrorText(c.Kind) + " - " + Translate("ids_err_simulationstopped"));
  }
}

TEST(TimeJob, MathErrorOutsideAStageStopsWithItsMessage) {
  TRun run([](TTimeSystem& s) {
    s.SetNodeCount(1);
    volatile Extended big = 1e4000L;
    // 1e4000 squared is 1e8000, beyond the range of extended precision. volatile ensures the
    // overflow happens while the network is built, not at compile time.
    Extended product = big * big;
    (new TConstFunction(&s, product))->SetPortRef(1, 1);
    (new TProbeFunction(&s))->SetPortRef(1, -1);
  });
  run.Execute();
  EXPECT_TRUE(run.Thread->Stopped);
  ASSERT_EQ(run.Log.Count(), 1);
  EXPECT_EQ(run.Log.Get(0)->Code, 13);
  // Outside a stage only the math error text is logged, without the suffix, and no point is
  // delivered.
  EXPECT_EQ(run.Log.Get(0)->Text, MathErrorText(TMathErrorKind::Overflow));
  EXPECT_EQ(run.Curves.TimePoints, 0);
}

TEST(TimeJob, FailuresOutsideTheStepsAreLoggedAndAbort) {
  struct TCase {
    const char* Name;
    std::function<void(TTimeRunContext&, test::TFakeDrawing&)> Setup;
    int Code;
    std::string Text;
  };
  const TCase cases[] = {
      {"no drawing", [](TTimeRunContext& c, test::TFakeDrawing&) { c.Drawing = nullptr; }, 1,
       "TTimeSyste.Create: ADrawing is not a TDrawing"},
      {"zero step", [](TTimeRunContext& c, test::TFakeDrawing&) { c.Props.TimeStep = 0; }, 1,
       Translate("ids_err_invalidstepsize")},
      {"build throws",
       [](TTimeRunContext&, test::TFakeDrawing& d) {
         // The text of the exception thrown by the build becomes the log text unchanged.
         d.Build = [](TTimeSystem&) { throw std::runtime_error("broken"); };
       },
       1, "broken"},
      // 1e200 steps: refused before anything is built or allocated.
      {"too many steps",
       [](TTimeRunContext& c, test::TFakeDrawing& d) {
         c.Props.SimTime = 1e100L;
         c.Props.TimeStep = c.Props.SamplingTime = 1e-100L;
         // If the build ran, the log would read "built". The expected step-count text shows the
         // check comes first.
         d.Build = [](TTimeSystem&) { throw std::logic_error("built"); };
       },
       1, Translate("ids_err_toomanysteps")},
  };
  for (const TCase& c : cases) {
    TRun run(BuildDecay);
    c.Setup(run.Context, run.Drawing);
    run.Execute();
    EXPECT_TRUE(run.Thread->Aborted) << c.Name;
    ASSERT_EQ(run.Log.Count(), 1) << c.Name;
    EXPECT_EQ(run.Log.Get(0)->Code, c.Code) << c.Name;
    EXPECT_EQ(run.Log.Get(0)->Text, c.Text) << c.Name;
  }
}

TEST(TimeJob, BlockFailingToTakeItsParametersIsFatal) {
  struct TBlock : TSimBlock, TLogObject {
    std::string SimBlockName() const override { return "PT1"; }
    // The block is its own log object, so the log entry must point to the block itself.
    const TLogObject* SimErrorObject() const override { return this; }
    void SetSimFunction(TSimFunction*) override {}
    std::string ErrorLabelText() const override { return "PT1"; }
  } block;
  struct TDrawing : test::TFakeDrawing {
    using TFakeDrawing::TFakeDrawing;
    TSimBlock* Block = nullptr;
    std::vector<TSimBlock*> ControlBlocks() override { return {Block}; }
    void UpdateFunction(TSimBlock&, const TSimProps&, int) override {
      // The exception text becomes the log text, with code 41 and the block as its object.
      throw std::invalid_argument("Invalid time constant");
    }
  } drawing(BuildDecay);
  drawing.Block = &block;
  TRun run(BuildDecay);
  run.Context.Drawing = &drawing;
  run.Execute();
  EXPECT_TRUE(run.Thread->Aborted);
  ASSERT_EQ(run.Log.Count(), 1);
  EXPECT_EQ(run.Log.Get(0)->Code, 41);
  EXPECT_EQ(run.Log.Get(0)->Obj, &block);
  EXPECT_EQ(run.Log.Get(0)->Text, "Invalid time constant");
}

TEST(TimeJob, ProgressOnlyMovesForwardAndReachesAHundred) {
  struct TObserver : TSimObserver {
    void Progress(int p) override { Values.push_back(p); }
    void NewCurves(int, int) override { ++Curves; }
    void NewSamples(int, std::int64_t n) override { Points.push_back(n); }
    std::vector<int> Values;
    std::vector<std::int64_t> Points;
    int Curves = 0;
  } observer;
  TRun run(BuildDecay);
  run.Context.Observer = &observer;
  run.Context.Props.TimeStep = 0.01L;
  run.Context.Props.SamplingTime = 0.5L;
  run.Context.Props.SimTime = 1;
  run.Execute();
  ASSERT_FALSE(observer.Values.empty());
  EXPECT_TRUE(std::is_sorted(observer.Values.begin(), observer.Values.end()));
  EXPECT_EQ(observer.Values.back(), 100);
  EXPECT_EQ(observer.Curves, 1);
  // NewSamples reports the running count of points: four for t = 0 twice, 0.5 and 1.
  EXPECT_EQ(observer.Points, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

// The progress total counts every run as the job counts its steps: the two initial
// evaluations and steps 1..N; it saturates instead of overflowing.
TEST(TimeThread, CommandTotalStepsCountsTheInitialEvaluations) {
  struct TCase {
    Extended SimTime, TimeStep;
    std::int64_t Groups;
    bool Variation;
    std::int32_t Sets;
    std::int64_t Total;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // clang-format off
  const TCase cases[] = {
      // SimTime  TimeStep  groups  variation  sets  total
      {1,         0.01L,    0,      false,     5,    102},
      {0.1L,      0.01L,    1,      false,     5,    12},
      {1,         0.01L,    2,      true,      3,    612},
      {1,         0.01L,    2,      true,      0,    0},
      {1e9L,      1e-6L,    2,      true,      3,    6000000000000012LL},
      {1e100L,    1e-100L,  7,      true,      9,    kMax},
      {1,         0,        1,      false,     0,    0},
  };
  // clang-format on
  for (const TCase& c : cases) {
    TSimProps p(0);
    p.SimTime = c.SimTime;
    p.TimeStep = c.TimeStep;
    p.ParamVariation = c.Variation;
    p.EffectiveSetCount = c.Sets;
    EXPECT_EQ(CommandTotalSteps(p, c.Groups), c.Total) << static_cast<double>(c.SimTime);
  }
}

struct TFakeSource : TRunSource {
  explicit TFakeSource(std::int32_t group) : Group(group) {}
  std::int32_t SourceGroup() const override { return Group; }
  // Every call is recorded, so the vector shows the switch state for each run in order.
  void SetSwitchedOff(bool off) override { Off.push_back(off); }
  std::int32_t Group;
  std::vector<bool> Off;
};

struct TPlanObserver : TSimObserver {
  // The recorded value is the job passed to NewCurves; here it shows which group each run belongs
  // to.
  void NewCurves(int job, int) override { Groups.push_back(job); }
  std::vector<int> Groups;
};

TEST(TimeThread, RunsEachNonZeroSourceGroupOnceInAscendingOrder) {
  TRun run(BuildDecay);
  run.Context.Props.SimTime = 0.01L;
  TFakeSource s0(0), s2a(2), s2b(2), s5(5);
  // Groups 5, 0, 2 and 2 in no order give runs for groups 2 and 5 only: each non-zero group once,
  // in ascending order, with no run of its own for group 0.
  run.Context.SourceBlocks = {&s5, &s0, &s2a, &s2b};
  TPlanObserver observer;
  run.Context.Observer = &observer;
  run.Execute();
  EXPECT_EQ(observer.Groups, (std::vector<int>{2, 5}));
  EXPECT_EQ(run.Curves.FinishCount, 2);
  // After all runs the steps done equal the precomputed total, so progress ends at its target.
  EXPECT_EQ(run.Context.StepsDone, run.Context.TotalSteps);
  // Group 0 always plays; the others only in their own run.
  EXPECT_EQ(s0.Off, (std::vector<bool>{false, false}));
  // A group 2 source plays in the group 2 run and is switched off in the group 5 run; the group 5
  // source does the reverse.
  EXPECT_EQ(s2a.Off, (std::vector<bool>{false, true}));
  EXPECT_EQ(s5.Off, (std::vector<bool>{true, false}));

  // Sources of group 0 only: one run as group 0.
  TRun single(BuildDecay);
  single.Context.Props.SimTime = 0.01L;
  // With group 0 alone, a single run takes place and is reported as group 0.
  single.Context.SourceBlocks = {&s0};
  TPlanObserver o2;
  single.Context.Observer = &o2;
  single.Execute();
  EXPECT_EQ(o2.Groups, (std::vector<int>{0}));
}

TEST(TimeThread, ParameterVariationRunsSetsOneToEffectiveCount) {
  std::vector<int> sets;
  TRun run([&](TTimeSystem& s) {
    sets.push_back(s.ParamSet);
    BuildDecay(s);
  });
  run.Context.Props.SimTime = 0.01L;
  run.Context.Props.ParamVariation = true;
  run.Context.Props.ParamSetCount = 5;
  // The build runs once per set, with ParamSet running from 1 to EffectiveSetCount; ParamSetCount
  // 5 does not decide how many sets run.
  run.Context.Props.EffectiveSetCount = 2;
  run.Execute();
  EXPECT_EQ(sets, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace cvx
