// SPDX-License-Identifier: GPL-3.0-or-later
// The time simulation command of a drawing document without its windows: the start's checks
// and preparations (settings, parameter sets, the chart data per time probe and XY block,
// source groups, progress total), the worker thread that runs the plan, and the end handler.
// The document is write-protected from the start until the end handler has run.  The
// command-line runner uses it as it stands; a drawing window adds its dialogs and result
// window around it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/CVX_TimeCommand.h"
#include "engine/CVX_TimeSystem.h"

namespace cvx {

class TChartData;
class TDrawingSim;
class TErrorLog;
class TWindowContents;

// One command at a time per document.  Start, End and the accessors belong to the
// user-interface thread; the worker only writes the chart data and the log between Start and
// the moment OnWorkerEnded is called.
class TTimeSimCommand {
 public:
  // The document and the log must outlive the command.
  TTimeSimCommand(TWindowContents& document, TErrorLog& log);
  // A command still running is aborted and waited for, and its end handler runs.
  ~TTimeSimCommand();
  TTimeSimCommand(const TTimeSimCommand&) = delete;
  TTimeSimCommand& operator=(const TTimeSimCommand&) = delete;

  // StartTimeSimulation with the document's TimeProps.  A refusal (a command already running,
  // settings that cannot be run, a changed time between plotted points or a changed number
  // of time probes or XY blocks for a window that collects several commands) returns false
  // with the translated message in `refusal` and changes nothing.  Otherwise the log and the
  // message list are cleared, the document is write-protected, the chart data are prepared
  // and the worker starts.
  bool Start(std::string& refusal);
  // Blocks until the worker ended, then runs End.  Not from the worker.
  void WaitFor();
  // Start and WaitFor: the whole command on the calling thread's behalf.
  bool Run(std::string& refusal);
  // TimeSimulationEnded: the elapsed time, the results of an aborted first command freed,
  // the hint 201 after a variation without curves, the document marked modified and its write
  // protection lifted (unless it was protected before the start).  Waits for the worker when
  // it is still finishing.  Does nothing when no command awaits its end.
  void End();

  bool Running() const { return m_thread != nullptr; }
  // The progress dialog's buttons (any thread while running; nothing otherwise).
  void Stop();
  void Abort();
  void SetPaused(bool paused);

  // Called on the worker thread when the worker has ended; a user interface forwards it to its
  // main thread and calls End there.
  std::function<void()> OnWorkerEnded;
  // Progress and notifications of the runs, or nullptr.
  TSimObserver* Observer = nullptr;

  // What the result window would show: one chart data per time probe block (titled with its
  // label) or a single one titled "All outputs", one per XY block.  Kept after the command
  // for a later command with SameDiagrams; replaced by the next command otherwise.
  const std::vector<std::unique_ptr<TChartData>>& ProbeData() const { return m_probeData; }
  const std::vector<std::unique_ptr<TChartData>>& XYData() const { return m_xyData; }
  // The commands whose results the chart data hold (1 unless SameDiagrams added to them).
  std::int32_t RunCount() const { return m_context.RunCount; }
  // The settings of the last command as it ran them.
  const TSimProps& Props() const { return m_context.Props; }
  // Whether the last command ended aborted (its results were discarded for a first command).
  bool Aborted() const { return m_aborted; }
  // Whether it was stopped (results kept as far as they were computed).
  bool Stopped() const { return m_stopped; }
  // Wall-clock seconds from the start to the worker's end.
  double ElapsedSeconds() const { return m_elapsed; }

 private:
  TWindowContents& m_document;
  TErrorLog& m_log;
  TTimeRunContext m_context;
  TTimeCurves m_curves;
  std::unique_ptr<TDrawingSim> m_sim;
  std::unique_ptr<TTimeThread> m_thread;
  std::vector<std::unique_ptr<TChartData>> m_probeData;
  std::vector<std::unique_ptr<TChartData>> m_xyData;
  std::chrono::steady_clock::time_point m_started;
  std::chrono::steady_clock::time_point m_workerEnded;
  double m_elapsed = 0;
  bool m_aborted = false;
  bool m_stopped = false;
  bool m_hasResults = false;
};

}  // namespace cvx
