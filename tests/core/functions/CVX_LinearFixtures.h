// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a hand-built network of linear functions through a real time run and returns what a
// probe on one node saw at every step; builds transfer records and evaluates closed-form step
// responses of rational transfer functions from their poles.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "functions/CVX_BlocksSource.h"
#include "core/engine/CVX_EngineFixtures.h"
#include "functions/CVX_TransferRecord.h"

namespace cvx::test {

struct TLinTimeline {
  // Values[0]: the evaluation at step index -1; Values[1 + i]: step i, time i·h.
  std::vector<Extended> Values;
  std::vector<int> LogCodes;
  std::vector<std::string> LogLines;
  bool Aborted = false;
  Extended AtStep(std::int64_t i) const { return Values.at(static_cast<std::size_t>(i + 1)); }
  bool HasCode(int code) const {
    for (int c : LogCodes)
      if (c == code) return true;
    return false;
  }
};

// `make` builds the network on nodes 1 … nodes (the step size is already set on the system,
// so functions that need it at setup see it); a probe reads `probeNode`.
inline TLinTimeline RunNetwork(const std::function<void(TTimeSystem&)>& make, int nodes,
                               int probeNode, Extended h, Extended duration, std::uint8_t method) {
  TRun run([&](TTimeSystem& s) {
    s.SetNodeCount(nodes);
    s.SetStepSize(h);
    s.SetIntegrationMethod(method);
    make(s);
    auto* probe = new TProbeFunction(&s);
    probe->SetPortRef(1, -probeNode);
  });
  run.Context.Props.IntMethod = method;
  run.Context.Props.TimeStep = h;
  run.Context.Props.SimTime = duration;
  run.Context.Props.SamplingTime = h;
  run.Execute();
  TLinTimeline result;
  result.Aborted = run.Thread->Aborted;
  result.LogLines = run.Lines();
  for (int i = 0; i < run.Log.Count(); ++i) result.LogCodes.push_back(run.Log.Get(i)->Code);
  if (!run.Curves.Samples.empty()) {
    for (const auto& s : run.Curves.Samples[0]) result.Values.push_back(s.Value);
  }
  return result;
}

// A record of gain k with numerator b and denominator a in ascending powers.
inline TTransferRecord Record(std::vector<Extended> b, std::vector<Extended> a, Extended k = 1,
                              std::vector<Extended> c = {}, std::uint8_t initMode = 0) {
  TTransferRecord r;
  r.M = static_cast<int>(b.size()) - 1;
  r.N = static_cast<int>(a.size()) - 1;
  r.B.fill(0);
  r.A.fill(0);
  for (std::size_t i = 0; i < b.size(); ++i) r.B[i] = b[i];
  for (std::size_t i = 0; i < a.size(); ++i) r.A[i] = a[i];
  for (std::size_t i = 0; i < c.size(); ++i) r.C[i] = c[i];
  r.K = k;
  r.InitMode = initMode;
  return r;
}

using CExt = std::complex<long double>;

inline CExt PolyAt(const std::vector<Extended>& p, CExt s) {
  CExt v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * s + p[i];
  return v;
}

// The response to a unit step at t = 0 (from rest) of k·b(s)/a(s) with the distinct poles
// given (every complex pole together with its conjugate): k·(b(0)/a(0) + Σ b(p)/(p·a'(p))·e^(pt)).
inline Extended StepResponse(const std::vector<Extended>& b, const std::vector<Extended>& a,
                             const std::vector<CExt>& poles, Extended k, Extended t) {
  std::vector<Extended> da;
  for (std::size_t i = 1; i < a.size(); ++i) da.push_back(static_cast<Extended>(i) * a[i]);
  CExt y = PolyAt(b, 0) / PolyAt(a, 0);
  for (CExt p : poles) y += PolyAt(b, p) / (p * PolyAt(da, p)) * std::exp(p * t);
  return k * y.real();
}

}  // namespace cvx::test
