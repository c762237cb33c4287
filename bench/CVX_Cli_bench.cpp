// SPDX-License-Identifier: GPL-3.0-or-later
// What "corvix-cli simulate" does with the RapidStart example (10,000 steps of RK4): load the
// drawing file, run the time simulation command, write the CSV table.  The pictures need the
// toolkit and are timed with the program itself (see the README).  Also building the example
// from its description.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app/CVX_ChartExport.h"
#include "app/CVX_DiagramJson.h"
#include "charts/CVX_ChartData.h"
#include "editor/CVX_TimeSimCommand.h"
#include "engine/CVX_ErrorLog.h"
#include "base/CVX_Types.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_WindowContents.h"

namespace {

using namespace cvx;
namespace fs = std::filesystem;

std::string Description() {
  const fs::path file = fs::path(__FILE__).parent_path().parent_path() / "examples" / "RapidStart.json";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TScratchFolder {
 public:
  TScratchFolder() {
    m_path = fs::temp_directory_path() / ("corvix-cli-bench-" + std::to_string(std::random_device{}()));
    fs::create_directories(m_path);
  }
  ~TScratchFolder() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

void BuildRapidStart(benchmark::State& state) {
  const std::string text = Description();
  for (auto _ : state) {
    auto document = BuildDiagram(text);
    benchmark::DoNotOptimize(document.get());
  }
}
BENCHMARK(BuildRapidStart)->Unit(benchmark::kMillisecond);

void SimulateRapidStart(benchmark::State& state) {
  TScratchFolder folder;
  const fs::path drawing = folder.Path() / "RapidStart.cvx";
  SaveDocumentFile(drawing, *BuildDiagram(Description()), false);
  std::int64_t steps = 0;
  for (auto _ : state) {
    TWindowContents document;
    LoadDocumentFile(drawing, document);
    TErrorLog log;
    TTimeSimCommand command(document, log);
    std::string refusal;
    if (!command.Run(refusal) || log.HasErrors()) {
      state.SkipWithError("the run failed");
      break;
    }
    steps = RoundHalfEven(command.Props().SimTime / command.Props().TimeStep);
    std::ofstream out(folder.Path() / "Response.csv", std::ios::binary | std::ios::trunc);
    WriteChartDataCsv(out, *command.ProbeData().front(), command.Props().SimTimeUnit);
  }
  state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(SimulateRapidStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
