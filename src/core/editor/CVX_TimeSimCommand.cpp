// SPDX-License-Identifier: GPL-3.0-or-later
// The time simulation command of a document: start, worker and end handler.
#include "editor/CVX_TimeSimCommand.h"

#include <algorithm>
#include <cstdio>

#include "base/CVX_Multilingual.h"
#include "blocks/CVX_SourceBlocks.h"
#include "charts/CVX_ChartData.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_Compile.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "base/CVX_Tables.h"
#include "model/CVX_WindowContents.h"

namespace cvx {

namespace {

// The second line of the refusals of a later command into the same window.
constexpr const char* kSameWindowLine = "when using same plot window for several simulations.";

// Formats with %Lg, which keeps six significant digits and switches to exponent form for very
// small or large values, so 0.001 gives "0.001" and 1e-7 gives "1e-07".
std::string ValueText(Extended v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%Lg", v);
  return buf;
}

// The block's label made single-line. Start uses it as the title of that block's chart data.
std::string BlockTitle(const TControlBlock& block) {
  return TErrorLog::SingleLine(block.GetLabelText());
}

}  // namespace

// m_curves keeps the address of m_context. Start later overwrites m_context in place, so the
// address stays valid for the command's whole life.
TTimeSimCommand::TTimeSimCommand(TWindowContents& document, TErrorLog& log)
    : m_document(document), m_log(log) {
  m_curves.Context = &m_context;
}

// Only a command with a live worker needs work here. It is aborted first so that End's wait is
// short, and End still lifts the write protection and frees the progress dialog.
TTimeSimCommand::~TTimeSimCommand() {
  if (!m_thread) return;
  m_thread->Abort();
  End();
}

bool TTimeSimCommand::Start(std::string& refusal) {
  refusal.clear();
  if (m_thread) {
    refusal = Translate("ids_manager_maxonesim");
    return false;
  }
  // A copy, so that the parameter-set adjustments below reach the run but never the document's own
  // TimeProps.
  TSimProps props = m_document.TimeProps;
  const TTimeCheck check = CheckStartProps(props);
  if (!check.Ok) {
    refusal = Translate(check.MessageId);
    return false;
  }
  // Curves that could not hold the run are refused before anything starts.
  if (std::string problem = SeriesCapacityProblem(PlottedValueCount(props)); !problem.empty()) {
    refusal = problem;
    return false;
  }
  TDrawing& drawing = m_document.Drawing();
  if (props.ParamVariation) {
    // A set count of 0 or less becomes 1 before the effective count is derived from it.
    props.ParamSetCount = std::max<std::int32_t>(1, props.ParamSetCount);
    props.EffectiveSetCount = EffectiveSetCount(props, drawing.GetParamSetCount());
  }

  // With a drawing window the previous command's result window is what a command adds to.
  const bool previous = Host ? m_window != nullptr : m_hasResults;
  const bool sameWindow = props.SameDiagrams && previous;
  // Each command into the same window raises the count. For example, a window holding two commands
  // makes this one the third.
  const std::int32_t runCount = sameWindow ? m_context.RunCount + 1 : 1;
  // The refusal names the earlier sampling time in its own unit. For example, the stored time is
  // divided by that unit's factor, then formatted and followed by the unit text.
  if (sameWindow && !SameSamplingTime(m_context.Props.SamplingTime, props.SamplingTime)) {
    const TSimProps& old = m_context.Props;
    refusal = Translate("ids_manager_timeresconst") + "\n" + kSameWindowLine + "\n" +
              Translate("ids_manager_pleaseselect") + " " +
              ValueText(old.SamplingTime / UnitFactor(old.SamplingTimeUnit)) + " " + old.SamplingTimeUnit;
    return false;
  }

  std::vector<const TSimBlock*> probeBlocks, xyBlocks;
  std::vector<std::string> probeTitles, xyTitles;
  ForEachControlBlock(drawing, [&](TControlBlock& block) {
    if (dynamic_cast<TTimeProbe*>(&block)) {
      probeBlocks.push_back(&block);
      probeTitles.push_back(BlockTitle(block));
    } else if (dynamic_cast<TXYGraph*>(&block)) {
      xyBlocks.push_back(&block);
      xyTitles.push_back(BlockTitle(block));
    }
  });
  if (sameWindow) {
    // With no time probe an "All outputs" chart data stands in. So 0 probe blocks match 1 kept
    // chart data, and 2 blocks must match exactly 2.
    if (std::max<std::size_t>(1, probeBlocks.size()) != m_probeData.size()) {
      refusal = Translate("ids_manager_timeprobesconst") + "\n" + kSameWindowLine;
      return false;
    }
    if (xyBlocks.size() != m_xyData.size()) {
      refusal = Translate("ids_manager_xysconst") + "\n" + kSameWindowLine;
      return false;
    }
  }

  // Nothing is refused from here on.
  if (Host) Host->ClearMessages();
  m_log.Clear();
  // Reached only by a command that starts a fresh window while an old one exists.
  if (m_window && !sameWindow) {
    // The last result window is not reused: it closes when the options say so, else it stays
    // open with its chart data.
    if (props.ChartVisible && Host->CloseLastResultWindow()) {
      m_window.reset();
    } else {
      // The host takes ownership of the window and of both chart lists. The moved-from vectors are
      // cleared just below.
      Host->KeepResultWindow(std::move(m_window), std::move(m_probeData), std::move(m_xyData));
      m_window.reset();
    }
    m_probeData.clear();
    m_xyData.clear();
  }
  // A fresh command gets one chart data per probe block and per XY block, in drawing order. A
  // same-window command keeps the existing ones and adds to them.
  if (!sameWindow) {
    m_probeData.clear();
    m_xyData.clear();
    for (const std::string& title : probeTitles) {
      m_probeData.push_back(std::make_unique<TChartData>());
      m_probeData.back()->Title = title;
    }
    if (m_probeData.empty()) {
      m_probeData.push_back(std::make_unique<TChartData>());
      m_probeData.back()->Title = Translate("ids_timefrm_alloutputs");
    }
    for (const std::string& title : xyTitles) {
      m_xyData.push_back(std::make_unique<TChartData>());
      m_xyData.back()->Title = title;
    }
  }
  m_hasResults = true;

  // The distinct nonzero source groups are counted. For example, groups 2, 0, 2, 1 give {1, 2}, so
  // a count of 2 goes into the progress total.
  const std::vector<TRunSource*> sources = CollectRunSources(drawing);
  std::vector<std::int32_t> groups;
  for (const TRunSource* s : sources)
    if (s->SourceGroup() != 0) groups.push_back(s->SourceGroup());
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());

  // Saved before the context is reset, so that a same-window command continues the earlier
  // command's colour sequence.
  const std::int32_t previousColour = m_context.ColorIndex;
  m_context = TTimeRunContext{};
  m_context.RunCount = runCount;
  m_context.Props = props;
  m_context.Observer = &m_relay;
  // Cleared so that the start timer does not read the previous run's progress.
  m_relay.Percent = 0;
  m_context.ErrorLog = &m_log;
  m_context.Curves = &m_curves;
  m_context.ColorIndex = sameWindow ? previousColour : 0;
  for (const auto& d : m_probeData) m_context.ProbeData.push_back(d.get());
  for (const auto& d : m_xyData) m_context.XYData.push_back(d.get());
  // Chart data go by block; "All outputs" has no block and goes by position.
  m_context.ProbeBlocks = probeBlocks;
  m_context.XYBlocks = xyBlocks;
  m_context.SourceBlocks = sources;
  m_context.TotalSteps = CommandTotalSteps(props, static_cast<std::int32_t>(groups.size()));

  // The drawing is read by the worker from the first step of the run on, so it is protected
  // now, not only once a progress display would appear.
  m_context.WasReadOnly = m_document.ReadOnly;
  m_document.ReadOnly = true;
  m_aborted = false;
  m_stopped = false;

  if (Host) {
    if (props.AbortDialog) {
      Host->CreateProgress();
      m_progress = true;
      m_progressShown = false;
    }
    if (props.ChartVisible) {
      EnsureResultWindow();
      m_window->ShowOnTop();
      m_window->BeginRun();
    }
    // A real-time run longer than one second shows its dialog at once instead of waiting for the
    // start timer.
    if (m_progress && props.RealTime && props.SimTime > 1) {
      Host->ShowProgress();
      m_progressShown = true;
    }
  }

  // The drawing is told first, then wrapped for the worker. The context's pointer is set before
  // the thread that reads it is created.
  drawing.SimulationStarting();
  m_sim = std::make_unique<TDrawingSim>(drawing);
  m_context.Drawing = m_sim.get();
  m_thread = std::make_unique<TTimeThread>(m_context);
  // Runs on the worker thread. The time it records is what End uses for the elapsed seconds.
  m_thread->OnTerminate = [this](TSimThread&) {
    m_workerEnded = std::chrono::steady_clock::now();
    if (OnWorkerEnded) OnWorkerEnded();
  };
  // Taken just before the worker starts, so the worker's end time is never earlier.
  m_started = std::chrono::steady_clock::now();
  m_thread->Start();
  return true;
}

// A new window receives both the settings and the chart data. An existing window only receives the
// new settings, since it already shows the data.
void TTimeSimCommand::EnsureResultWindow() {
  if (!m_window) {
    m_window = Host->CreateResultWindow(Translate("ids_timeresponse"));
    std::vector<TChartData*> probe, xy;
    for (const auto& d : m_probeData) probe.push_back(d.get());
    for (const auto& d : m_xyData) xy.push_back(d.get());
    m_window->SetProps(m_context.Props);
    // A new window always belongs to a first command: it shows that command's chart data.
    m_window->AttachData(probe, xy, m_context.Props.SimTime / 15.3L);
    return;
  }
  m_window->SetProps(m_context.Props);
}

// Does nothing without a running worker, without a dialog, or once the dialog is shown. A run
// already at 50 % or more finishes without it.
void TTimeSimCommand::StartTimerFired() {
  if (!m_thread || !m_progress || m_progressShown) return;
  if (m_relay.Percent.load() < 50) {
    Host->ShowProgress();
    m_progressShown = true;
  }
}

// Stored atomically, because the worker writes the value while the user-interface thread's start
// timer reads it.
void TTimeSimCommand::TProgressRelay::Progress(int percent) {
  Percent = percent;
  if (m_command.Observer) m_command.Observer->Progress(percent);
}

void TTimeSimCommand::TProgressRelay::NewSamples(int group, std::int64_t points) {
  if (m_command.Observer) m_command.Observer->NewSamples(group, points);
}

void TTimeSimCommand::TProgressRelay::NewCurves(int jobGroup, int contextGroup) {
  if (m_command.Observer) m_command.Observer->NewCurves(jobGroup, contextGroup);
}

void TTimeSimCommand::WaitFor() {
  if (!m_thread) return;
  m_thread->WaitFor();
  End();
}

bool TTimeSimCommand::Run(std::string& refusal) {
  if (!Start(refusal)) return false;
  WaitFor();
  return true;
}

// The wait returns at once when the worker has already ended. It is needed when End is reached
// from the destructor or directly.
void TTimeSimCommand::End() {
  if (!m_thread) return;
  m_thread->WaitFor();
  m_elapsed = std::chrono::duration<double>(m_workerEnded - m_started).count();
  m_aborted = m_thread->Aborted.load();
  m_stopped = m_thread->Stopped.load();
  // The worker is released before the simulated drawing that it reads.
  m_thread.reset();
  m_sim.reset();
  m_context.Drawing = nullptr;
  m_context.SourceBlocks.clear();
  if (m_progress) {
    Host->FreeProgress();
    m_progress = false;
  }
  if (m_aborted) {
    // The first command's results go with it; later commands leave what they computed.
    if (m_window) {
      m_window->EndRun();
      // Only the first command's window is dropped. A window holding earlier commands keeps their
      // curves.
      if (m_context.RunCount <= 1) m_window.reset();
    }
    if (m_context.RunCount <= 1) {
      m_context.ProbeData.clear();
      m_context.XYData.clear();
      m_probeData.clear();
      m_xyData.clear();
      m_hasResults = false;
    }
  } else {
    // When the charts were hidden during the run, the window is created now so the results still
    // appear.
    if (Host) {
      EnsureResultWindow();
      m_window->ShowResults(m_elapsed, m_context.RunCount > 1);
    }
    AddNoParamSetHint(m_context);
    m_document.Drawing().SetModified(true);
  }
  if (Host) {
    Host->ListLog(m_log);
    if (m_log.HasErrors()) Host->ShowCompilerStatus(Translate("ids_compstatdlg_timesim"));
  }
  // A document that was protected before the start stays protected.
  if (!m_context.WasReadOnly) m_document.ReadOnly = false;
  if (Host) Host->UpdateCommands();
}

// Like Abort and SetPaused, this only forwards to the worker and does nothing when none runs.
void TTimeSimCommand::Stop() {
  if (m_thread) m_thread->Stop();
}

void TTimeSimCommand::Abort() {
  if (m_thread) m_thread->Abort();
}

void TTimeSimCommand::SetPaused(bool paused) {
  if (m_thread) m_thread->SetPaused(paused);
}

}  // namespace cvx
