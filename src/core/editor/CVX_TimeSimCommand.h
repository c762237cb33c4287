// SPDX-License-Identifier: GPL-3.0-or-later
// The time simulation command of a drawing document without its windows: the start's checks
// and preparations (settings, parameter sets, the chart data per time probe and XY block,
// source groups, progress total), the worker thread that runs the plan, and the end handler.
// The document is write-protected from the start until the end handler has run.  The
// command-line runner uses it as it stands; a drawing window adds its dialogs and result
// window around it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/CVX_TimeCommand.h"
#include "engine/CVX_TimeSystem.h"

namespace cvx {

class TChartData;
class TDrawingSim;
class TErrorLog;
class TWindowContents;

// What the command needs of a result window.  A drawing window provides it; tests fake it.
class TTimeResultWindow {
 public:
  virtual ~TTimeResultWindow() = default;
  // A copy of the command's settings.
  virtual void SetProps(const TSimProps& props) = 0;
  // The chart data of a first command: one time chart per probe chart data (the first one
  // shown), one XY chart per XY chart data, every chart's navigator value.  The command keeps
  // the chart data; the window reads them.
  virtual void AttachData(const std::vector<TChartData*>& probeData,
                          const std::vector<TChartData*>& xyData, Extended navigatorValue) = 0;
  // Shown on top of all windows.
  virtual void ShowOnTop() = 0;
  virtual void BeginRun() = 0;
  // An aborted run ends.
  virtual void EndRun() = 0;
  // The final results (charts without curves are removed).
  virtual void ShowResults(double runSeconds, bool severalCommands) = 0;
};

// The drawing window's side of a command: the result window, the progress dialog, the message
// list and the compiler status dialog.
class TTimeCommandHost {
 public:
  virtual ~TTimeCommandHost() = default;
  virtual std::unique_ptr<TTimeResultWindow> CreateResultWindow(const std::string& caption) = 0;
  // A window that a new command does not reuse stays open with its chart data: the host takes
  // both over.
  virtual void KeepResultWindow(std::unique_ptr<TTimeResultWindow> window,
                                std::vector<std::unique_ptr<TChartData>> probeData,
                                std::vector<std::unique_ptr<TChartData>> xyData) = 0;
  // The option "Close last plot window".
  virtual bool CloseLastResultWindow() const { return false; }
  // The progress dialog: created at the start when the settings ask for it, shown on request,
  // freed at the end.  Its start timer calls StartTimerFired one second after creation.
  virtual void CreateProgress() = 0;
  virtual void ShowProgress() = 0;
  virtual void FreeProgress() = 0;
  virtual void ClearMessages() = 0;
  // The log in the main window's message list.
  virtual void ListLog(const TErrorLog& log) = 0;
  // The compiler status dialog with its title, after a command whose log has errors.
  virtual void ShowCompilerStatus(const std::string& title) = 0;
  virtual void UpdateCommands() = 0;
};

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
  // The drawing window's side, or nullptr (headless: no windows, no dialogs).
  TTimeCommandHost* Host = nullptr;

  // The progress dialog's start timer: shows the dialog unless the progress has reached 50 %.
  void StartTimerFired();
  // The dialog's Abort button is enabled only while the result window holds fewer than two
  // commands.
  bool AbortAllowed() const { return m_context.RunCount < 2; }
  // The result window of the last command, or nullptr.
  TTimeResultWindow* ResultWindow() const { return m_window.get(); }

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
  // Forwards the runs' notifications to Observer and keeps the progress for the start timer.
  class TProgressRelay : public TSimObserver {
   public:
    explicit TProgressRelay(TTimeSimCommand& command) : m_command(command) {}
    void Progress(int percent) override;
    void NewSamples(int group, std::int64_t points) override;
    void NewCurves(int jobGroup, int contextGroup) override;
    std::atomic<int> Percent{0};

   private:
    TTimeSimCommand& m_command;
  };

  // Creates the result window when there is none and gives it the settings (and, for a first
  // command, the chart data).
  void EnsureResultWindow();

  TWindowContents& m_document;
  TProgressRelay m_relay{*this};
  std::unique_ptr<TTimeResultWindow> m_window;
  bool m_progress = false;
  bool m_progressShown = false;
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
