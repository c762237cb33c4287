// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a source function through a real time run (worker thread, kernel stages) and returns
// what a probe on its output saw at every step, and builds step records for direct calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/CVX_EngineFixtures.h"
#include "engine/CVX_TimeSystem.h"

namespace cvx::test {

// The outcome of one run of a source.
struct TSourceTimeline {
  // Values[0]: the evaluation at step index -1; Values[1 + i]: step i, time i·h.
  std::vector<Extended> Values;
  std::vector<std::string> LogLines;
  std::vector<int> LogCodes;
  bool Aborted = false;

  Extended AtStep(std::int64_t i) const { return Values.at(static_cast<std::size_t>(i + 1)); }
};

// `make` creates the source in the system (node count `nodes`, at least 1) and connects its
// output to node 1; a probe reads node 1 (and node k for every k in `alsoProbe`, in further
// probe ports).  Every step is sampled.
inline TSourceTimeline RunSource(const std::function<void(TTimeSystem&)>& make, Extended h,
                                 Extended duration, std::uint8_t method = 0, int nodes = 1,
                                 int probePort = 1, int probePorts = 1) {
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(nodes);
    make(s);
    auto* probe = new TProbeFunction(&s);
    for (int p = 1; p <= probePorts; ++p) probe->SetPortRef(p, -p);
  });
  run.Context.Props.IntMethod = method;
  run.Context.Props.TimeStep = h;
  run.Context.Props.SimTime = duration;
  run.Context.Props.SamplingTime = h;
  run.Execute();
  TSourceTimeline result;
  result.Aborted = run.Thread->Aborted;
  result.LogLines = run.Lines();
  for (int i = 0; i < run.Log.Count(); ++i) result.LogCodes.push_back(run.Log.Get(i)->Code);
  const std::size_t series = static_cast<std::size_t>(probePort - 1);
  if (series < run.Curves.Samples.size()) {
    for (const auto& s : run.Curves.Samples[series]) result.Values.push_back(s.Value);
  }
  return result;
}

// A step record as the kernel fills it, for calling Calculate directly.
inline TSimStep StepRecord(std::int64_t index, Extended time, Extended h, bool lastStage = true,
                           int stage = 1, Extended stageDelta = 0) {
  TSimStep s;
  s.StepSize = h;
  s.StepIndex = index;
  s.Time = time;
  s.TimeWindow[0] = time + h / 20;
  s.TimeWindow[1] = time - h / 20;
  s.Stage = index > 0 ? stage : 0;
  s.StageLength = h;
  s.StageDelta = stageDelta;
  s.FirstStage = index <= 0 || stage == 1;
  s.LastStage = lastStage;
  return s;
}

// A folder of its own under the system's temporary folder, removed with everything in it.
class TTempFolder {
 public:
  TTempFolder() {
    std::random_device rd;
    Path = std::filesystem::temp_directory_path() /
           ("corvix-sources-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(Path);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // Writes `content` byte for byte into a file of the folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& content) const {
    const std::filesystem::path p = Path / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }

  std::filesystem::path Path;
};

}  // namespace cvx::test
