// SPDX-License-Identifier: GPL-3.0-or-later
// The time-simulation kernel: run, step loop, stages, real-time pacing and the worker thread.
#include "engine/CVX_TimeSystem.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/CVX_Multilingual.h"
#include "engine/CVX_MathError.h"

namespace cvx {

namespace {

// Advances in tenths of h; the advances of a method add up to one full step.
constexpr TStageTable kStageTables[5] = {
    {1, {{1, 10}, {0, 0}, {0, 0}, {0, 0}}},
    {2, {{1, 5}, {2, 5}, {0, 0}, {0, 0}}},
    {2, {{1, 10}, {2, 0}, {0, 0}, {0, 0}}},
    {3, {{1, 5}, {2, 5}, {3, 0}, {0, 0}}},
    {4, {{1, 5}, {2, 0}, {3, 5}, {4, 0}}},
};

constexpr const char* kMethodNames[5] = {"ids_timedlg_euler", "ids_timedlg_modeuler",
                                         "ids_timedlg_heun", "ids_timedlg_RK3", "ids_timedlg_RK4"};

std::string StoppedText(const std::string& reason) {
  return reason + " - " + Translate("ids_err_simulationstopped");
}

// Real-time periods beyond this (about eleven days) are paced at it, which keeps the clock
// arithmetic of the timer and of the wait far from its limits.
constexpr std::int64_t kMaxRealTimePeriodMs = 1'000'000'000;

std::int64_t SaturatedProduct(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::int64_t>::max();
  return product;
}

}  // namespace

std::int64_t CommandTotalSteps(const TSimProps& props, std::int64_t nonZeroGroups) {
  if (!(props.TimeStep > 0)) return 0;
  const std::int64_t steps = std::max<std::int64_t>(0, RunStepCount(props.SimTime, props.TimeStep));
  // Steps -1 and 0 of every run count as the job counts them.
  std::int64_t total = steps > std::numeric_limits<std::int64_t>::max() - 2
                           ? std::numeric_limits<std::int64_t>::max()
                           : steps + 2;
  total = SaturatedProduct(total, std::max<std::int64_t>(1, nonZeroGroups));
  // Only the sets that will run count.
  if (props.ParamVariation) total = SaturatedProduct(total, std::max<std::int64_t>(0, props.EffectiveSetCount));
  return total;
}

const TStageTable& StageTableOf(std::uint8_t method) {
  if (method > 4) throw std::out_of_range("Integration method " + std::to_string(method));
  return kStageTables[method];
}

std::string IntegrationMethodName(std::uint8_t method) {
  if (method > 4) return std::to_string(method);
  return Translate(kMethodNames[method]);
}

TTimeSystem::TTimeSystem(TSimDrawing* drawing, int paramSet)
    : TMultiFunction(nullptr), Drawing(drawing), ParamSet(paramSet) {
  if (!drawing) throw std::invalid_argument("TTimeSyste.Create: ADrawing is not a TDrawing");
  Drawing->SetTimeSystem(this);
}

TTimeSystem::~TTimeSystem() { Drawing->SetTimeSystem(nullptr); }

void TTimeSystem::Build() {
  Drawing->BuildNetwork(*this);
  SetErrorLog(ErrorLog);
  Probes.clear();
  XYFunctions.clear();
  CollectProbes(false, Probes);
  CollectXYFunctions(XYFunctions);
}

void TTimeSystem::Configure(const TSimProps& props, Extended stageStep) {
  BeginSetup();
  SetStepSize(props.TimeStep);
  SetIntegrationMethod(props.IntMethod);
  SetDuration(props.SimTime);
  for (TSimBlock* block : Drawing->ControlBlocks()) {
    try {
      Drawing->UpdateFunction(*block, props, ParamSet);
    } catch (const TSimException&) {
      throw;
    } catch (const std::exception& e) {
      if (ErrorLog) ErrorLog->Add(TLogKind::Fatal, 41, e.what(), block->SimErrorObject());
      throw TSimException();
    }
  }
  SetStageStep(stageStep);
  // Prepare may have removed probe functions that read nothing a probe needs; the lists hold
  // only survivors.
  Prepare();
  Probes.clear();
  XYFunctions.clear();
  CollectProbes(false, Probes);
  CollectXYFunctions(XYFunctions);
  EndSetup();
}

void TTimeSystem::MarkLoops(const TLoopList& loops) { Drawing->MarkLoops(loops); }

void TTimeSystem::ClearLoopMarks() { Drawing->ClearLoopMarks(); }

TSimThread::~TSimThread() {
  if (m_thread.joinable()) {
    if (m_thread.get_id() == std::this_thread::get_id())
      m_thread.detach();
    else
      m_thread.join();
  }
}

void TSimThread::Start() {
  m_thread = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      // Execute reports its own failures; nothing may escape a thread.
      Aborted = true;
    }
    RequestTermination();
    if (OnTerminate) OnTerminate(*this);
  });
}

void TSimThread::WaitFor() {
  if (m_thread.joinable()) m_thread.join();
}

// Termination is requested before the pause event is signalled: a worker that wakes from
// the event, or that waits while a late SetPaused resets it, sees the request.
void TSimThread::Abort() {
  Aborted = true;
  RequestTermination();
  PauseEvent.Set();
}

void TSimThread::Stop() {
  if (!Aborted) Stopped = true;
  RequestTermination();
  PauseEvent.Set();
}

void TSimThread::StopWithMessage(const std::string& text) {
  Stop();
  std::lock_guard<std::mutex> lock(m_messageMutex);
  m_message = text;
}

void TSimThread::SetPaused(bool value) {
  if (Paused.exchange(value) == value) return;
  if (value && !Terminated())
    PauseEvent.Reset();
  else
    PauseEvent.Set();
}

void TSimThread::WaitWhilePaused() {
  PauseEvent.Wait([this] { return Terminated(); });
}

std::string TSimThread::Message() const {
  std::lock_guard<std::mutex> lock(m_messageMutex);
  return m_message;
}

TTimeThread::~TTimeThread() { WaitFor(); }

std::vector<std::int32_t> TTimeThread::SourceGroups() const {
  std::vector<std::int32_t> groups;
  for (const TRunSource* source : Context.SourceBlocks) groups.push_back(source->SourceGroup());
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups;
}

void TTimeThread::Execute() {
  try {
    const std::vector<std::int32_t> groups = SourceGroups();
    if (Context.TotalSteps <= 0) {
      Context.TotalSteps = CommandTotalSteps(
          Context.Props, std::count_if(groups.begin(), groups.end(), [](std::int32_t g) { return g != 0; }));
    }
    if (Context.RunCount <= 1) Context.ColorIndex = 0;
    // The colour a group's sets return to with one colour for all sets; 0 for the first group
    // of the command even when it adds to an earlier command's window.
    std::int32_t groupColour = 0;
    bool ran = false;
    for (std::int32_t group : groups) {
      if (group == 0) continue;
      ran = true;
      RunGroup(group, groupColour);
      groupColour = Context.ColorIndex;
      if (Terminated()) break;
    }
    if (!ran && !Terminated()) RunGroup(0, groupColour);
  } catch (...) {
    Abort();
  }
}

void TTimeThread::RunGroup(std::int32_t group, std::int32_t groupColour) {
  Context.Group = group;
  for (TRunSource* source : Context.SourceBlocks) {
    const std::int32_t g = source->SourceGroup();
    source->SetSwitchedOff(g != 0 && g != group);
  }
  const TSimProps& p = Context.Props;
  if (!p.ParamVariation) {
    RunJob(group, 0);
    return;
  }
  for (std::int32_t set = 1; set <= p.EffectiveSetCount; ++set) {
    // With one colour for all sets every set starts at the group's first colour.
    if (p.ParamSetColorMode == 0) Context.ColorIndex = groupColour;
    RunJob(group, set);
    if (Terminated()) break;
  }
}

void TTimeThread::RunJob(std::int32_t group, std::int32_t paramSet) {
  TTimeJob job(group, this, Context, paramSet);
  Job = &job;
  if (!Terminated()) job.Run();
  Job = nullptr;
}

TTimeJob::TTimeJob(int group, TSimThread* thread, TTimeRunContext& context, int paramSet)
    : Group(group),
      ParamSet(paramSet),
      Thread(thread),
      Context(context),
      Method(context.Props.IntMethod),
      Duration(context.Props.SimTime),
      StepSize(context.Props.TimeStep),
      ErrorLog(context.ErrorLog),
      StageTable(kStageTables[0]) {
  if (StepSize > 0) PlotRatio = RoundHalfEven(context.Props.SamplingTime / StepSize);
  // A sampling time below half a step would make the ratio 0; then every step is sampled.
  if (PlotRatio < 1) PlotRatio = 1;
}

TTimeJob::~TTimeJob() = default;

void TTimeJob::LogEntry(TLogKind kind, int code, const std::string& text) {
  if (ErrorLog) ErrorLog->Add(kind, code, text);
}

void TTimeJob::SetupCurves() {
  if (Context.Curves) Context.Curves->SetupCurves(*this);
}

void TTimeJob::Run() {
  Overrun = false;
  ClearMathFlags();
  try {
    if (Method > 4) throw std::out_of_range("Integration method " + std::to_string(Method));
    if (!(StepSize > 0) || !std::isfinite(StepSize) || !std::isfinite(Duration))
      throw std::invalid_argument(Translate("ids_err_invalidstepsize"));
    if (RunStepCount(Duration, StepSize) > kMaxRunSteps)
      throw std::invalid_argument(Translate("ids_err_toomanysteps"));
    System = std::make_unique<TTimeSystem>(Context.Drawing, ParamSet);
    System->SetErrorLog(ErrorLog);
    System->LoopSearch.StopRequested = [this] { return Thread->Terminated(); };
    System->Build();
    CheckMathFlags();
    System->Configure(Context.Props, StepSize / kStageTables[Method].Count);
    CheckMathFlags();
    SetupCurves();
    if (Context.Observer) Context.Observer->NewCurves(Group, Context.Group);
    System->Initialize();
    CheckMathFlags();
    // Any error in the log prevents the first step; the command clears the log when it
    // starts, and every error of an earlier run of the command has ended the command.
    if (ErrorLog && ErrorLog->HasErrors()) {
      Thread->Abort();
      System.reset();
      return;
    }
    RunSteps();
    System->Finish();
    Context.Drawing->SimulationFinished();
    System.reset();
    CheckMathFlags();
    if (Thread->Aborted) return;
    if (Context.Curves) Context.Curves->FinishChartData();
    const std::string message = Thread->Message();
    if (!message.empty()) LogEntry(TLogKind::Error, 13, message);
  } catch (const TPrepareStopped&) {
    // Stopped or aborted while the loops were searched: nothing ran, nothing to report.
    System.reset();
  } catch (const TMathError& e) {
    System.reset();
    LogEntry(TLogKind::Error, 13, e.what());
    Thread->Stop();
  } catch (const TSimException&) {
    System.reset();
    Thread->Abort();
  } catch (const std::exception& e) {
    System.reset();
    const std::string text = *e.what() ? std::string(e.what()) : Translate("ids_err_undeferror");
    try {
      LogEntry(TLogKind::Error, 1, text);
    } catch (...) {
    }
    Thread->Abort();
  }
}

void TTimeJob::RunSteps() {
  StageTable = kStageTables[Method];
  Step = TSimStep{};
  Step.StepSize = StepSize;
  Step.StageLength = StepSize / StageTable.Count;
  Tenths = 0;
  DoStep(-1);
  // Run has checked that the count is within kMaxRunSteps.
  const std::int64_t last = RunStepCount(Duration, StepSize);
  if (Context.Props.RealTime)
    RunRealTime(last);
  else
    RunNormal(last);
}

void TTimeJob::RunNormal(std::int64_t lastIndex) {
  for (std::int64_t i = 0; i <= lastIndex; ++i) {
    Thread->WaitWhilePaused();
    if (Thread->Terminated()) break;
    DoStep(i);
  }
}

void TTimeJob::RunRealTime(std::int64_t lastIndex) {
  using std::chrono::milliseconds;
  RealTimeEvent.Reset();
  // The timer cannot tick faster than once a millisecond; the wait allows two periods.
  const milliseconds period(std::clamp<std::int64_t>(RoundHalfEven(StepSize * 1000), 1, kMaxRealTimePeriodMs));
  const Extended timeoutMs = StepSize * 2000;  // truncated below, within the range of periods
  milliseconds timeout = 2 * period;
  if (timeoutMs < 2.0L * kMaxRealTimePeriodMs)
    timeout = std::max(timeout, milliseconds(static_cast<std::int64_t>(timeoutMs)));
  const std::string violation = Translate("ids_errrealtimeviolation");
  auto fatal = [&] {
    if (ErrorLog) ErrorLog->Add(TLogKind::Fatal, 22, violation);
    throw TSimException();
  };
  Waiting = true;
  TPeriodicTimer timer(period, [this] {
    if (!Waiting.load()) {
      Overrun = true;
    } else if (!Thread->Paused.load()) {
      Waiting = false;
      RealTimeEvent.Set();
    }
  });
  for (std::int64_t i = 0; i <= lastIndex; ++i) {
    if (Overrun) fatal();
    Waiting = true;
    const bool ticked = WaitForTick(timeout);
    // A stop or abort, also while paused, ends the run as stopped or aborted, not as a
    // violation of real time.
    if (Thread->Terminated()) break;
    if (!ticked) fatal();
    RealTimeEvent.Reset();
    DoStep(i);
    if (Thread->Terminated()) break;
  }
}

bool TTimeJob::WaitForTick(std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  // Long periods are waited for in slices, so that a stop or abort ends the wait soon.
  constexpr milliseconds kSlice(50);
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    const milliseconds left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (RealTimeEvent.WaitFor(std::clamp(left, milliseconds(0), kSlice),
                              [this] { return Thread->Terminated(); }))
      return true;
    if (left <= kSlice) return false;
  }
}

void TTimeJob::DoStep(std::int64_t index) {
  Step.FirstStage = true;
  Step.LastStage = true;
  Step.StepIndex = index;
  if (index > 0) {
    for (int k = 1; k <= StageTable.Count; ++k) {
      const TStageEntry& e = StageTable.Entries[k - 1];
      Step.LastStage = k == StageTable.Count;
      DoStage(e.Stage, e.Advance);
      Step.FirstStage = false;
      if (Thread->Terminated()) return;
    }
  } else {
    DoStage(0, 0);
    if (Thread->Terminated()) return;
  }
  if (index < 1 || index % PlotRatio == 0) {
    for (TSampledSeries* s : TimeSeries) s->Append(0);
    if (Context.Observer && Context.Props.ChartVisible)
      Context.Observer->NewSamples(Group, TimeSeries.empty() ? 0 : TimeSeries.front()->Count());
  }
  Progress();
}

void TTimeJob::Progress() {
  ++Context.StepsDone;
  if (!Context.Observer || Context.TotalSteps <= 0) return;
  const int percent = static_cast<int>(
      RoundHalfEven(static_cast<Extended>(Context.StepsDone) * 100 / Context.TotalSteps));
  if (percent > Context.LastPercent) {
    Context.LastPercent = percent;
    Context.Observer->Progress(percent);
  }
}

void TTimeJob::CheckValues() {
  // Quiet NaNs pass through arithmetic without raising a flag (a NaN parameter, say); a run
  // whose signals are no longer numbers is stopped like one that raised the flag.
  for (Extended v : System->NodeValues) {
    if (!std::isfinite(v)) {
      throw TMathError(std::isnan(v) ? TMathErrorKind::InvalidOp : TMathErrorKind::Overflow,
                       MathErrorText(std::isnan(v) ? TMathErrorKind::InvalidOp
                                                   : TMathErrorKind::Overflow));
    }
  }
}

void TTimeJob::DoStage(int stageNumber, int advance) {
  const Extended h = StepSize;
  Step.StageDelta = advance * h / 10;
  Tenths += advance;
  Step.Time = static_cast<Extended>(Tenths) * h / 10;
  Step.TimeWindow[0] = Step.Time + h / 20;
  Step.TimeWindow[1] = Step.Time - h / 20;
  Step.Stage = stageNumber;
  try {
    if (Step.StepIndex > 0) System->Integrate(Step);
    System->Calculate(Step);
    CheckMathFlags();
    if (Step.LastStage) CheckValues();
  } catch (const TSimException&) {
    throw;
  } catch (const TMathError& e) {
    Thread->StopWithMessage(StoppedText(e.what()));
  } catch (const std::exception& e) {
    Thread->StopWithMessage(StoppedText(e.what()));
  }
}

}  // namespace cvx
