// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CVX_TimeSimCommand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/CVX_DiagramJson.h"
#include "base/CVX_Multilingual.h"
#include "charts/CVX_ChartData.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_WindowContents.h"

#include "core/CVX_TestBytes.h"

namespace cvx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HasCode(const TErrorLog& log, int code) {
  for (int i = 0; i < log.Count(); ++i)
    if (log.Get(i)->Code == code) return true;
  return false;
}

using test::kExamples;

// A set-point step into a first-order lag, both probed; time settings as given.
std::string LagLoop(const std::string& time, const std::string& stepParams = "{}") {
  return R"({"time": )" + time + R"(,
    "blocks": [
      {"name": "Step", "class": "TStepBlock", "params": )" + stepParams + R"(},
      {"name": "Lag", "class": "TPT1_Block", "params": {"T": 0.5}},
      {"name": "Scope", "class": "TTimeProbe"}],
    "wires": [
      {"from": "Step.out", "to": "Lag.in"},
      {"from": "Step.out", "to": "Scope.in"},
      {"from": "Lag.out", "to": "Scope.in"}]})";
}

// Reports whether the document was write-protected while the worker ran.
class TProtectionSpy : public TSimObserver {
 public:
  explicit TProtectionSpy(const TWindowContents& document) : m_document(document) {}
  void Progress(int) override {
    ++Calls;
    if (!m_document.ReadOnly) Unprotected = true;
  }
  std::atomic<int> Calls{0};
  std::atomic<bool> Unprotected{false};

 private:
  const TWindowContents& m_document;
};

struct TReferenceRow {
  double Time, SetPoint, Output;
};

std::vector<TReferenceRow> ReadReference() {
  std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/cli/rapidstart_reference.csv");
  std::string line;
  std::getline(in, line);
  std::vector<TReferenceRow> rows;
  while (std::getline(in, line)) {
    TReferenceRow r{};
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf", &r.Time, &r.SetPoint, &r.Output) == 3) rows.push_back(r);
  }
  return rows;
}

// The step response of the RapidStart example agrees with the scipy reference, the write
// protection holds from the start of the run to its end, and is lifted afterwards.
TEST(TimeSimCommand, RapidStartMatchesTheReferenceAndProtectsTheDocument) {
  auto document = BuildDiagram(ReadFile(kExamples + "RapidStart.json"));
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  TProtectionSpy spy(*document);
  command.Observer = &spy;
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(log.Count(), 0);
  EXPECT_FALSE(command.Aborted());
  EXPECT_GT(spy.Calls.load(), 0);
  EXPECT_FALSE(spy.Unprotected.load());
  EXPECT_FALSE(document->ReadOnly);
  EXPECT_FALSE(command.Running());

  ASSERT_EQ(command.ProbeData().size(), 1u);
  const TChartData& data = *command.ProbeData()[0];
  EXPECT_EQ(data.Title, "Response");
  ASSERT_EQ(data.Lines().size(), 2u);
  const TChartLine& setPoint = *data.Lines()[0];
  const TChartLine& output = *data.Lines()[1];
  EXPECT_EQ(setPoint.Caption, "Set point");
  EXPECT_EQ(output.Caption, "Plant");

  const std::vector<TReferenceRow> reference = ReadReference();
  ASSERT_EQ(reference.size(), 1001u);
  // Sample 0 repeats the values at 0 at minus one plotted step.
  ASSERT_EQ(output.PointCount(), 1002);
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const auto k = static_cast<std::int64_t>(i + 1);
    ASSERT_NEAR(static_cast<double>(output.XSeries->Value(k)), reference[i].Time, 1e-12) << i;
    ASSERT_NEAR(static_cast<double>(setPoint.YSeries->Value(k)), reference[i].SetPoint, 1e-6) << i;
    ASSERT_NEAR(static_cast<double>(output.YSeries->Value(k)), reference[i].Output, 1e-6) << i;
  }
}

TEST(TimeSimCommand, RefusalsChangeNothing) {
  auto document = BuildDiagram(LagLoop(R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1})"));
  TErrorLog log;
  log.Add(TLogKind::Error, 11, "from before");
  TTimeSimCommand command(*document, log);
  std::string refusal;

  // Settings a run cannot use.
  document->TimeProps.SamplingTime = 0.001L;
  EXPECT_FALSE(command.Start(refusal));
  EXPECT_EQ(refusal, Translate("ids_timedlg_plotrestoosmall"));
  EXPECT_EQ(log.Count(), 1);
  EXPECT_FALSE(document->ReadOnly);
  EXPECT_TRUE(command.ProbeData().empty());

  // Every value within its range, but more steps than a run can count.
  document->TimeProps.SimTime = 1e100L;
  document->TimeProps.TimeStep = document->TimeProps.SamplingTime = 1e-100L;
  EXPECT_FALSE(command.Start(refusal));
  EXPECT_EQ(refusal, Translate("ids_err_toomanysteps"));
  EXPECT_EQ(log.Count(), 1);
  EXPECT_TRUE(command.ProbeData().empty());

  // Steps a run can count, but more plotted points than a curve holds (1e9 + 2 values).
  document->TimeProps.SimTime = 1e9L;
  document->TimeProps.TimeStep = document->TimeProps.SamplingTime = 1;
  EXPECT_FALSE(command.Start(refusal));
  EXPECT_EQ(refusal, SeriesCapacityProblem(1000000002));
  EXPECT_NE(refusal.find("1000000002"), std::string::npos) << refusal;
  EXPECT_TRUE(command.ProbeData().empty());
  EXPECT_FALSE(document->ReadOnly);
  document->TimeProps.SimTime = 1;
  document->TimeProps.TimeStep = 0.01L;

  // A second start while the first command has not ended.
  document->TimeProps.SamplingTime = 0.1L;
  ASSERT_TRUE(command.Start(refusal)) << refusal;
  EXPECT_TRUE(document->ReadOnly);
  EXPECT_FALSE(command.Start(refusal));
  EXPECT_EQ(refusal, Translate("ids_manager_maxonesim"));
  command.WaitFor();
  EXPECT_FALSE(document->ReadOnly);
  // The start cleared the error left from before, which would have prevented the run.
  EXPECT_EQ(log.Count(), 0);
  EXPECT_FALSE(command.Aborted());
  ASSERT_EQ(command.ProbeData().size(), 1u);
  EXPECT_EQ(command.ProbeData()[0]->Lines().size(), 2u);
}

TEST(TimeSimCommand, ADocumentProtectedBeforeStaysProtected) {
  auto document = BuildDiagram(LagLoop(R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1})"));
  document->ReadOnly = true;
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal));
  EXPECT_TRUE(document->ReadOnly);
}

// SameDiagrams adds a second command's curves to the same chart data, numbered "2. ", and
// refuses a command with another time between plotted points.
TEST(TimeSimCommand, SameDiagramsCollectsCommands) {
  auto document = BuildDiagram(LagLoop(
      R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1, "SameDiagrams": true})"));
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal));
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(command.RunCount(), 2);
  ASSERT_EQ(command.ProbeData().size(), 1u);
  const auto& lines = command.ProbeData()[0]->Lines();
  ASSERT_EQ(lines.size(), 4u);
  std::vector<std::string> captions;
  for (const auto& line : lines) captions.push_back(line->Caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Step", "Lag", "2. Step", "2. Lag"}));

  document->TimeProps.SamplingTime = 0.2L;
  EXPECT_FALSE(command.Start(refusal));
  EXPECT_NE(refusal.find(Translate("ids_manager_timeresconst")), std::string::npos);
  EXPECT_NE(refusal.find(Translate("ids_manager_pleaseselect") + " 0.1 s"), std::string::npos);
  EXPECT_EQ(command.ProbeData()[0]->Lines().size(), 4u);

  // Without SameDiagrams the next command starts afresh.
  document->TimeProps.SamplingTime = 0.1L;
  document->TimeProps.SameDiagrams = false;
  ASSERT_TRUE(command.Run(refusal));
  EXPECT_EQ(command.RunCount(), 1);
  EXPECT_EQ(command.ProbeData()[0]->Lines().size(), 2u);
}

// A drawing without probes and without open outputs cannot run: the build's error aborts the
// first command, whose chart data go with it.
TEST(TimeSimCommand, AnAbortedFirstCommandLeavesNoResults) {
  auto document = BuildDiagram(R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1},
      "blocks": [{"name": "A", "class": "TPT1_Block"}, {"name": "B", "class": "TPT1_Block"}],
      "wires": [{"from": "A.out", "to": "B.in"}, {"from": "B.out", "to": "A.in"}]})");
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal));
  EXPECT_TRUE(command.Aborted());
  EXPECT_TRUE(log.HasErrors());
  EXPECT_TRUE(HasCode(log, 11));
  EXPECT_TRUE(command.ProbeData().empty());
  EXPECT_FALSE(document->ReadOnly);
}

// Parameter variation runs the sets the blocks have (sets 1 .. count-1); without variable
// parameters it runs nothing and leaves the hint 201.
TEST(TimeSimCommand, ParameterVariation) {
  const std::string time =
      R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1, "ParamVariation": true, "ParamSetCount": 5})";
  {
    auto document = BuildDiagram(LagLoop(time, R"({"H": [1, 2, 3]})"));
    TErrorLog log;
    TTimeSimCommand command(*document, log);
    std::string refusal;
    ASSERT_TRUE(command.Run(refusal));
    const auto& lines = command.ProbeData()[0]->Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->Caption, "(1) Step");
    EXPECT_EQ(lines[1]->Caption, "(2) Step");
    EXPECT_EQ(lines[2]->Caption, "(1) Lag");
    EXPECT_EQ(lines[1]->YSeries->Value(lines[1]->PointCount() - 1), 3);
    EXPECT_FALSE(HasCode(log, 201));
  }
  {
    auto document = BuildDiagram(LagLoop(time));
    TErrorLog log;
    TTimeSimCommand command(*document, log);
    std::string refusal;
    ASSERT_TRUE(command.Run(refusal));
    EXPECT_TRUE(HasCode(log, 201));
  }
}

// Two source groups run one after the other; the group-0 source takes part in both.
TEST(TimeSimCommand, SourceGroupsRunInTurn) {
  auto document = BuildDiagram(R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.5},
      "blocks": [
        {"name": "A", "class": "TStepBlock", "params": {"Grp": 2, "H": 2}},
        {"name": "B", "class": "TStepBlock", "params": {"Grp": 1, "H": 1}},
        {"name": "C", "class": "TConstBlock", "params": {"C": 10}},
        {"name": "Sum", "class": "TSumBlock"},
        {"name": "Scope", "class": "TTimeProbe"}],
      "wires": [
        {"from": "A.out", "to": "Sum.in"}, {"from": "B.out", "to": "Sum.in"},
        {"from": "C.out", "to": "Sum.in"}, {"from": "Sum.out", "to": "Scope.in"}]})");
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal));
  const auto& lines = command.ProbeData()[0]->Lines();
  ASSERT_EQ(lines.size(), 2u);
  // Lines are ordered by their key, which holds the group: group 1 (B) first.
  EXPECT_EQ(lines[0]->Extra2, 1);
  EXPECT_EQ(lines[1]->Extra2, 2);
  EXPECT_EQ(lines[0]->YSeries->Value(lines[0]->PointCount() - 1), 11);
  EXPECT_EQ(lines[1]->YSeries->Value(lines[1]->PointCount() - 1), 12);
}

// Records the progress values of a command (on the worker thread; read after its end).
class TProgressLog : public TSimObserver {
 public:
  void Progress(int percent) override { Values.push_back(percent); }
  std::vector<int> Values;
};

// The progress of a real command moves forward and ends at 100 %: the command's total counts
// the two initial evaluations of every run as the runs do.
TEST(TimeSimCommand, ProgressEndsAtAHundred) {
  struct TCase {
    const char* Name;
    std::string Time;
    std::string StepParams;
  };
  const TCase cases[] = {
      {"10 steps", R"({"SimTime": 1, "TimeStep": 0.1, "SamplingTime": 0.1})", "{}"},
      {"100 steps", R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1})", "{}"},
      {"group 3, two parameter sets",
       R"({"SimTime": 1, "TimeStep": 0.1, "SamplingTime": 0.1, "ParamVariation": true, "ParamSetCount": 5})",
       R"({"Grp": 3, "H": [1, 2, 3]})"},
  };
  for (const TCase& c : cases) {
    auto document = BuildDiagram(LagLoop(c.Time, c.StepParams));
    TErrorLog log;
    TTimeSimCommand command(*document, log);
    TProgressLog progress;
    command.Observer = &progress;
    std::string refusal;
    ASSERT_TRUE(command.Run(refusal)) << refusal;
    ASSERT_FALSE(progress.Values.empty()) << c.Name;
    EXPECT_TRUE(std::is_sorted(progress.Values.begin(), progress.Values.end())) << c.Name;
    EXPECT_EQ(progress.Values.back(), 100) << c.Name;
    EXPECT_FALSE(command.Aborted()) << c.Name;
  }
}

// Stop, then Pause, pressed while the worker is between two steps: the command still ends.
TEST(TimeSimCommand, APauseAfterStopLetsTheCommandEnd) {
  auto document = BuildDiagram(LagLoop(R"({"SimTime": 1000, "TimeStep": 0.001, "SamplingTime": 1})"));
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  class TPresser : public TSimObserver {
   public:
    explicit TPresser(TTimeSimCommand& command) : m_command(command) {}
    void Progress(int percent) override {
      if (percent < 1 || m_pressed) return;
      m_pressed = true;
      m_command.Stop();
      m_command.SetPaused(true);
    }

   private:
    TTimeSimCommand& m_command;
    bool m_pressed = false;
  } presser(command);
  command.Observer = &presser;
  std::string refusal;
  ASSERT_TRUE(command.Start(refusal)) << refusal;
  auto ended = std::async(std::launch::async, [&] { command.WaitFor(); });
  const bool endedAlone = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!endedAlone) command.SetPaused(false);  // release the worker so that the test can end
  ended.wait();
  EXPECT_TRUE(endedAlone);
  EXPECT_TRUE(command.Stopped());
  EXPECT_FALSE(command.Running());
  EXPECT_FALSE(document->ReadOnly);
  ASSERT_EQ(command.ProbeData().size(), 1u);
  EXPECT_EQ(command.ProbeData()[0]->Lines().size(), 2u) << "a stopped command keeps its curves";
}

// A probe block whose input has no wire: the compiler records the open outputs in an "All
// outputs" probe, whose curves go into the command's only chart data.
TEST(TimeSimCommand, AllOutputsBesideAnUnlinkedProbeBlockAreKept) {
  auto document = BuildDiagram(R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1},
      "blocks": [
        {"name": "Step", "class": "TStepBlock"},
        {"name": "Lag", "class": "TPT1_Block", "params": {"T": 0.5}},
        {"name": "Scope", "class": "TTimeProbe"}],
      "wires": [{"from": "Step.out", "to": "Lag.in"}]})");
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(log.Count(), 0);
  ASSERT_EQ(command.ProbeData().size(), 1u);
  const TChartData& data = *command.ProbeData()[0];
  EXPECT_EQ(data.Title, Translate("ids_timefrm_alloutputs"));
  ASSERT_EQ(data.Lines().size(), 1u);
  const TChartLine& lag = *data.Lines()[0];
  EXPECT_EQ(lag.Caption, "Lag");
  ASSERT_EQ(lag.PointCount(), 12);
  // Euler with h = T / 50: each step closes 2 % of the gap.
  EXPECT_NEAR(static_cast<double>(lag.YSeries->Value(11)), 1 - std::pow(0.98, 100), 1e-12);
}

// The XY chart is titled with the graph's label on one line, not with its object name.
TEST(TimeSimCommand, XYChartIsTitledWithItsLabel) {
  auto document = BuildDiagram(R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1},
      "blocks": [
        {"name": "Step", "class": "TStepBlock"},
        {"name": "Lag", "class": "TPT1_Block", "params": {"T": 0.5}},
        {"name": "Plot", "class": "TXYGraph", "label": " Phase\r\nportrait "}],
      "wires": [{"from": "Step.out", "to": "Lag.in"},
                {"from": "Step.out", "to": "Plot.in1"}, {"from": "Lag.out", "to": "Plot.in2"}]})");
  TErrorLog log;
  TTimeSimCommand command(*document, log);
  std::string refusal;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(log.Count(), 0);
  ASSERT_EQ(command.XYData().size(), 1u);
  const TChartData& data = *command.XYData()[0];
  EXPECT_EQ(data.Title, "Phase portrait");
  ASSERT_EQ(data.Lines().size(), 1u);
  EXPECT_EQ(data.Lines()[0]->PointCount(), 12);
}

// A drawing window's side of the command that records what the command asks of it.
class TFakeHost : public TTimeCommandHost {
 public:
  class TWindow : public TTimeResultWindow {
   public:
    TWindow(TFakeHost& host, int number) : m_host(host), m_number(number) {}
    ~TWindow() override { m_host.Say("close " + std::to_string(m_number)); }
    void SetProps(const TSimProps& props) override {
      m_host.Say("props " + std::to_string(m_number));
      Props = props;
    }
    void AttachData(const std::vector<TChartData*>& probeData, const std::vector<TChartData*>& xyData,
                    Extended navigatorValue) override {
      m_host.Say("attach " + std::to_string(m_number) + " " + std::to_string(probeData.size()) + "+" +
                 std::to_string(xyData.size()));
      Navigator = navigatorValue;
    }
    void ShowOnTop() override { m_host.Say("show " + std::to_string(m_number)); }
    void BeginRun() override { m_host.Say("begin " + std::to_string(m_number)); }
    void EndRun() override { m_host.Say("end " + std::to_string(m_number)); }
    void ShowResults(double seconds, bool several) override {
      m_host.Say("results " + std::to_string(m_number) + (several ? " several" : ""));
      Seconds = seconds;
    }
    TSimProps Props{0};
    Extended Navigator = 0;
    double Seconds = -1;

   private:
    TFakeHost& m_host;
    int m_number;
  };

  // The kept windows say when they close: they go while the events can still be recorded.
  ~TFakeHost() override { Kept.clear(); }

  std::unique_ptr<TTimeResultWindow> CreateResultWindow(const std::string& caption) override {
    Say("create \"" + caption + "\"");
    return std::make_unique<TWindow>(*this, ++m_windows);
  }
  void KeepResultWindow(std::unique_ptr<TTimeResultWindow> window,
                        std::vector<std::unique_ptr<TChartData>> probeData,
                        std::vector<std::unique_ptr<TChartData>> xyData) override {
    Say("keep " + std::to_string(probeData.size()) + "+" + std::to_string(xyData.size()));
    Kept.push_back(std::move(window));
    for (auto& d : probeData) KeptData.push_back(std::move(d));
  }
  bool CloseLastResultWindow() const override { return CloseLast; }
  void CreateProgress() override { Say("progress"); }
  void ShowProgress() override { Say("show progress"); }
  void FreeProgress() override { Say("free progress"); }
  void ClearMessages() override { Say("clear messages"); }
  void ListLog(const TErrorLog& log) override { Say("list " + std::to_string(log.Count())); }
  void ShowCompilerStatus(const std::string& title) override { Say("status \"" + title + "\""); }
  void UpdateCommands() override { Say("update"); }

  // The events since the last call.
  std::vector<std::string> Take() { return std::exchange(m_events, {}); }
  void Say(const std::string& event) { m_events.push_back(event); }

  bool CloseLast = false;
  std::vector<std::unique_ptr<TTimeResultWindow>> Kept;
  std::vector<std::unique_ptr<TChartData>> KeptData;

 private:
  std::vector<std::string> m_events;
  int m_windows = 0;
};

using TEvents = std::vector<std::string>;

// The window steps of a command: the result window is created at the start (chart visible) and
// shows the results at the end, the progress dialog lives from the start to the end, the log
// is listed and the commands updated after the protection is lifted.
TEST(TimeSimCommand, WindowStepsOfACommand) {
  auto document = BuildDiagram(LagLoop(
      R"({"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1, "SameDiagrams": true})"));
  TErrorLog log;
  TFakeHost host;
  TTimeSimCommand command(*document, log);
  command.Host = &host;
  std::string refusal;
  ASSERT_TRUE(command.Start(refusal)) << refusal;
  EXPECT_TRUE(document->ReadOnly);
  EXPECT_EQ(host.Take(), (TEvents{"clear messages", "progress", "create \"" + Translate("ids_timeresponse") + "\"", "props 1",
                                  "attach 1 1+0", "show 1", "begin 1"}));
  auto* window = dynamic_cast<TFakeHost::TWindow*>(command.ResultWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->Navigator, 1 / 15.3L);
  command.WaitFor();
  EXPECT_EQ(host.Take(), (TEvents{"free progress", "props 1", "results 1", "list 0", "update"}));
  EXPECT_FALSE(document->ReadOnly);
  EXPECT_GE(window->Seconds, 0);

  // The same window collects a second command and says so.
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(host.Take(), (TEvents{"clear messages", "progress", "props 1", "show 1", "begin 1",
                                  "free progress", "props 1", "results 1 several", "list 0", "update"}));

  // A command that does not add to it leaves the window open with its curves ...
  document->TimeProps.SameDiagrams = false;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  TEvents events = host.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ((TEvents{events[0], events[1], events[2]}), (TEvents{"clear messages", "keep 1+0", "progress"}));
  ASSERT_EQ(host.KeptData.size(), 1u);
  EXPECT_EQ(host.KeptData[0]->Lines().size(), 4u) << "both commands' curves stay with the old window";
  EXPECT_EQ(command.ProbeData()[0]->Lines().size(), 2u);

  // ... unless the option closes it.  Without a visible chart the window comes at the end.
  host.CloseLast = true;
  document->TimeProps.ChartVisible = true;
  document->TimeProps.AbortDialog = false;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(host.Take(), (TEvents{"clear messages", "close 2", "create \"" + Translate("ids_timeresponse") + "\"", "props 3",
                                  "attach 3 1+0", "show 3", "begin 3", "props 3", "results 3", "list 0",
                                  "update"}));
  document->TimeProps.ChartVisible = false;
  host.CloseLast = false;
  ASSERT_TRUE(command.Run(refusal)) << refusal;
  EXPECT_EQ(host.Take(), (TEvents{"clear messages", "keep 1+0", "create \"" + Translate("ids_timeresponse") + "\"", "props 4",
                                  "attach 4 1+0", "results 4", "list 0", "update"}));
}

// A long run: the start timer shows the progress dialog while the progress is below 50 %; an
// aborted first command ends its window's run and closes it.  Errors open the status dialog.
TEST(TimeSimCommand, ProgressDialogAbortAndErrors) {
  auto document = BuildDiagram(LagLoop(R"({"SimTime": 100000, "TimeStep": 0.001, "SamplingTime": 100})"));
  TErrorLog log;
  TFakeHost host;
  TTimeSimCommand command(*document, log);
  command.Host = &host;
  std::string refusal;
  ASSERT_TRUE(command.Start(refusal)) << refusal;
  host.Take();
  EXPECT_TRUE(command.AbortAllowed());
  command.StartTimerFired();
  command.StartTimerFired();
  EXPECT_EQ(host.Take(), (TEvents{"show progress"})) << "shown once";
  command.Abort();
  command.WaitFor();
  EXPECT_TRUE(command.Aborted());
  TEvents aborted = host.Take();
  ASSERT_GE(aborted.size(), 4u);
  EXPECT_EQ((TEvents{aborted[0], aborted[1], aborted[2]}), (TEvents{"free progress", "end 1", "close 1"}));
  EXPECT_EQ(aborted.back(), "update");
  EXPECT_EQ(command.ResultWindow(), nullptr);
  EXPECT_FALSE(document->ReadOnly);

  // Nothing to record: the build's error is listed and the status dialog opens.
  auto silent = BuildDiagram(R"({"time": {"SimTime": 1, "TimeStep": 0.01, "SamplingTime": 0.1},
      "blocks": [{"name": "A", "class": "TPT1_Block"}, {"name": "B", "class": "TPT1_Block"}],
      "wires": [{"from": "A.out", "to": "B.in"}, {"from": "B.out", "to": "A.in"}]})");
  TErrorLog silentLog;
  TTimeSimCommand failing(*silent, silentLog);
  failing.Host = &host;
  ASSERT_TRUE(failing.Run(refusal)) << refusal;
  const TEvents events = host.Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2], "status \"" + Translate("ids_compstatdlg_timesim") + "\"");
  EXPECT_EQ(events.back(), "update");
}

}  // namespace
}  // namespace cvx
