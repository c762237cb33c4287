// SPDX-License-Identifier: GPL-3.0-or-later
// The time-simulation kernel: the top-level container of a run (TTimeSystem), one run with its
// step loop and stages (TTimeJob), the pausable worker thread (TSimThread, TTimeThread) and the
// run context shared by the user interface and the worker.  Time advances only through an
// integer count of tenths of h, so it never drifts.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "engine/CVX_FuncBase.h"
#include "engine/CVX_SimProps.h"
#include "engine/CVX_Sync.h"

namespace cvx {

class TChartData;
class TTimeSystem;
class TTimeJob;

// A source block as the plan of runs sees it: its group (0 takes part in every run) and the
// switch that silences it for runs of other groups.  Called on the worker thread.
class TRunSource {
 public:
  virtual ~TRunSource() = default;
  // The group parameter of set 0, rounded; never negative.
  virtual std::int32_t SourceGroup() const = 0;
  virtual void SetSwitchedOff(bool off) = 0;
};

// One stage of an integration method: its number and its time advance in tenths of h.
struct TStageEntry {
  int Stage;
  int Advance;
};
struct TStageTable {
  int Count;
  TStageEntry Entries[4];
};
// Methods 0 Euler, 1 Euler-Cauchy, 2 Heun, 3 RK3, 4 RK4.  Throws std::out_of_range above 4.
const TStageTable& StageTableOf(std::uint8_t method);
// The translated name of a method as the time dialog shows it.
std::string IntegrationMethodName(std::uint8_t method);

// What a run needs of the drawing.  The drawing implements it; tests and demonstrations build
// networks by hand through the same calls.  Called on the worker thread.
class TSimDrawing {
 public:
  virtual ~TSimDrawing() = default;
  // Compiles the drawing into the system: node count, functions and their ports, constants
  // for open inputs, probe functions.
  virtual void BuildNetwork(TTimeSystem& system) = 0;
  // The control blocks, each of which passes its parameters to its function.
  virtual std::vector<TSimBlock*> ControlBlocks() { return {}; }
  // Passes the block's parameters of the system's parameter set to its function (may throw;
  // the run reports the failure on the block).
  virtual void UpdateFunction(TSimBlock& block, const TSimProps& props, int paramSet) {
    (void)block, (void)props, (void)paramSet;
  }
  virtual void MarkLoops(const TLoopList& loops) { (void)loops; }
  virtual void ClearLoopMarks() {}
  virtual void SimulationFinished() {}
  // The drawing refers to the running system while it exists (nullptr afterwards).
  virtual void SetTimeSystem(TTimeSystem* system) { (void)system; }
};

// Notifications from the worker to a user interface.  Called on the worker thread; a user
// interface delivers them to its main thread and returns when they were processed.  A headless
// run may use the no-op defaults.
class TSimObserver {
 public:
  virtual ~TSimObserver() = default;
  // The progress bar value, 0..100, only increasing within a command.
  virtual void Progress(int percent) { (void)percent; }
  // A sampled step: `points` is the number of points now in the run's first time series.
  virtual void NewSamples(int group, std::int64_t points) { (void)group, (void)points; }
  // The run's curves were set up.
  virtual void NewCurves(int jobGroup, int contextGroup) { (void)jobGroup, (void)contextGroup; }
};

// A time-axis series that a run extends at every sampled step.
class TSampledSeries {
 public:
  virtual ~TSampledSeries() = default;
  virtual void Append(Extended value) = 0;
  virtual std::int64_t Count() const = 0;
};

// The chart side of a run: connects probe functions to chart series and finishes the chart
// data after the run.  Called on the worker thread.
class TRunCurves {
 public:
  virtual ~TRunCurves() = default;
  // Fills job.TimeSeries and sets the probes' sinks and sample divisors.
  virtual void SetupCurves(TTimeJob& job) = 0;
  // Trims every chart data of the command after a run that was not aborted.
  virtual void FinishChartData() = 0;
};

// Shared by the user interface, the worker thread and every job of one command.  The worker
// writes it during the run; the user interface reads it only through the observer's calls or
// after the worker ended.
struct TTimeRunContext {
  std::int32_t RunCount = 1;
  TSimProps Props{0};
  TSimObserver* Observer = nullptr;  // progress and notifications, may be null
  std::int64_t StepsDone = 0;
  std::int64_t TotalSteps = 0;
  int LastPercent = -1;
  TSimDrawing* Drawing = nullptr;
  TRunCurves* Curves = nullptr;  // may be null
  // One chart data per time probe block (or one "All outputs"), and per XY block; not owned.
  // ProbeBlocks, when not empty, names the block of each entry of ProbeData, so that a probe
  // function finds its chart data by its block; XYBlocks likewise.
  std::vector<TChartData*> ProbeData;
  std::vector<const TSimBlock*> ProbeBlocks;
  std::vector<TChartData*> XYData;
  std::vector<const TSimBlock*> XYBlocks;
  std::vector<TRunSource*> SourceBlocks;  // not owned
  int Group = 0;
  std::int32_t CurveId = 0;
  std::int32_t RunCurveId = 0;
  std::int32_t ColorIndex = 0;
  bool WasReadOnly = false;
  TErrorLog* ErrorLog = nullptr;
};

// The progress total of a command, counted as the runs count it: per run the two initial
// evaluations and steps 1..N (RunStepCount), times the runs of its non-zero source groups (at
// least one) and, with parameter variation, of its effective parameter sets.  Saturates at
// the 64-bit limit; 0 when the step is not a positive number.
std::int64_t CommandTotalSteps(const TSimProps& props, std::int64_t nonZeroGroups);

// The top-level container of one run.
class TTimeSystem : public TMultiFunction {
 public:
  // Throws std::invalid_argument "TTimeSyste.Create: ADrawing is not a TDrawing" without a
  // drawing.
  TTimeSystem(TSimDrawing* drawing, int paramSet);
  ~TTimeSystem() override;
  const char* ClassName() const override { return "TTimeSystem"; }
  bool IsTimeSystem() const override { return true; }

  // Compiles the drawing into this network and collects its probe and XY functions.
  void Build();
  // BeginSetup, step size, method, duration, every block's parameters, stage step, Prepare,
  // EndSetup.  A block that fails to pass its parameters is fatal (kind 4, code 41).
  void Configure(const TSimProps& props, Extended stageStep);
  void MarkLoops(const TLoopList& loops) override;
  void ClearLoopMarks() override;

  TSimDrawing* Drawing;
  std::vector<TProbeFunction*> Probes;  // not owned: the functions are children
  std::vector<TXYFunction*> XYFunctions;
  std::map<int, std::string> NodeNames;
  int ParamSet;
};

// The worker thread of a command.  The user interface only calls Abort, Stop,
// StopWithMessage and SetPaused; everything else belongs to the worker.
class TSimThread {
 public:
  TSimThread() = default;
  virtual ~TSimThread();
  TSimThread(const TSimThread&) = delete;
  TSimThread& operator=(const TSimThread&) = delete;

  // Runs Execute on a new thread, then the terminate handler (on the worker thread; a user
  // interface forwards it to its main thread).
  void Start();
  // Blocks until the worker ended.  Not from the worker itself.
  void WaitFor();
  void Abort();
  void Stop();
  void StopWithMessage(const std::string& text);
  // Holds the worker before its next step (true) or lets it go on (false).  Once the thread
  // was stopped or aborted a pause holds nothing: the worker runs to its end.
  void SetPaused(bool value);
  // The worker waits here while paused; it returns at once when stopped or aborted.
  void WaitWhilePaused();
  bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }
  std::string Message() const;

  std::atomic<bool> Aborted{false};
  std::atomic<bool> Stopped{false};
  std::atomic<bool> Paused{false};
  TEvent PauseEvent{true};
  std::function<void(TSimThread&)> OnTerminate;

 protected:
  virtual void Execute() = 0;
  void RequestTermination() { m_terminated.store(true, std::memory_order_release); }

 private:
  std::atomic<bool> m_terminated{false};
  mutable std::mutex m_messageMutex;
  std::string m_message;
  std::thread m_thread;
};

// Runs the jobs of a command: once per distinct non-zero source group in ascending order
// (once as group 0 when there is none), and within a group once with parameter set 0 or,
// with parameter variation, once per set 1..EffectiveSetCount; until the thread is stopped
// or aborted.
class TTimeThread : public TSimThread {
 public:
  explicit TTimeThread(TTimeRunContext& context) : Context(context) {}
  ~TTimeThread() override;
  // The distinct source groups of the context's sources, ascending.
  std::vector<std::int32_t> SourceGroups() const;

  TTimeRunContext& Context;
  TTimeJob* Job = nullptr;

 protected:
  void Execute() override;

 private:
  // Switches off the sources of other groups and runs the group's jobs.  `groupColour` is the
  // colour index at which the group started.
  void RunGroup(std::int32_t group, std::int32_t groupColour);
  void RunJob(std::int32_t group, std::int32_t paramSet);
};

// One run: build, configure, set up curves, initialise, step, finish.
class TTimeJob {
 public:
  // Takes step size, duration and method from the context's settings.
  TTimeJob(int group, TSimThread* thread, TTimeRunContext& context, int paramSet);
  ~TTimeJob();
  // The whole run.  Never throws: every failure ends in the log and in a stopped or aborted
  // thread.
  void Run();
  void RunSteps();
  void DoStep(std::int64_t index);
  void DoStage(int stageNumber, int advance);
  void SetupCurves();

  int Group;
  int ParamSet;
  TSimThread* Thread;
  TTimeRunContext& Context;
  std::int64_t PlotRatio = 1;
  std::unique_ptr<TTimeSystem> System;
  std::uint8_t Method;
  Extended Duration;
  Extended StepSize;
  std::vector<TSampledSeries*> TimeSeries;  // not owned: they belong to the chart data
  std::atomic<bool> Overrun{false};
  std::int64_t Tenths = 0;
  TSimStep Step;
  TErrorLog* ErrorLog;
  TStageTable StageTable;
  TEvent RealTimeEvent;
  std::atomic<bool> Waiting{false};

 private:
  void RunNormal(std::int64_t lastIndex);
  void RunRealTime(std::int64_t lastIndex);
  // Waits for the real-time timer's tick at most `timeout`.  True when it came or the thread
  // was stopped or aborted meanwhile.
  bool WaitForTick(std::chrono::milliseconds timeout);
  void Progress();
  void LogEntry(TLogKind kind, int code, const std::string& text);
  void CheckValues();
};

}  // namespace cvx
