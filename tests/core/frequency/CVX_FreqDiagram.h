// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-built diagrams for the frequency-model tests: nets, the parts that fill the model (the
// contributions blocks, probes and receivers will make) and the internal count the net
// numbering would give, without any diagram class.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "frequency/CVX_FreqContributions.h"
#include "frequency/CVX_FreqSystem.h"

namespace cvx::test {

inline constexpr auto kContinuous = TRationalForm::Continuous;
inline constexpr auto kDiscrete = TRationalForm::Discrete;
inline constexpr auto kFilter = TRationalForm::DigitalFilter;

// A transfer record from coefficient lists in ascending powers.
inline TTransferRecord Record(std::initializer_list<Extended> b, std::initializer_list<Extended> a,
                              Extended k = 1, Extended parallelGain = 0) {
  TTransferRecord r;
  r.B.fill(0);
  r.A.fill(0);
  r.M = static_cast<int>(b.size()) - 1;
  r.N = static_cast<int>(a.size()) - 1;
  std::copy(b.begin(), b.end(), r.B.begin());
  std::copy(a.begin(), a.end(), r.A.begin());
  r.K = k;
  r.ParallelGain = parallelGain;
  return r;
}

// What log entries are attributed to.
class TNamedObject : public TLogObject {
 public:
  explicit TNamedObject(std::string label) : m_label(std::move(label)) {}
  std::string ErrorLabelText() const override { return m_label; }

 private:
  std::string m_label;
};

class TFreqDiagram {
 public:
  using TPart = std::function<void(TSystemData&)>;

  int Net() { return ++m_nets; }

  // A part that may declare up to internalCount internal variables.
  void Add(int internalCount, TPart part) {
    m_internal += internalCount;
    m_parts.push_back(std::move(part));
  }

  // An open port or a free wire end on the net: a candidate for the input or an output.
  void Open(int net) {
    Add(0, [net](TSystemData& d) {
      if (d.Pass() == 1) d.MarkCandidate(net);
    });
  }

  void Rational(const TTransferRecord& r, int u, int y,
                TRationalForm form = TRationalForm::Continuous, Extended ts = 0,
                const TLogObject* obj = nullptr) {
    Add(RationalInternalCount(r, form),
        [=](TSystemData& d) { FillRational(d, r, form, ts, u, y, obj); });
  }

  // A rational block from u to a new net; returns that net.
  int Then(int u, const TTransferRecord& r, TRationalForm form = TRationalForm::Continuous,
           Extended ts = 0) {
    const int y = Net();
    Rational(r, u, y, form, ts);
    return y;
  }

  void Path(int u, int y, Extended gain, Extended delay = 0) {
    Add(0, [=](TSystemData& d) { FillPath(d, u, y, gain, delay); });
  }

  int Gain(int u, Extended gain, Extended delay = 0) {
    const int y = Net();
    Path(u, y, gain, delay);
    return y;
  }

  // An output block: a unit path whose output net is always a candidate.
  int Output(int u) {
    const int o = Gain(u, 1);
    Open(o);
    return o;
  }

  // An integrator from u to a new net that is itself the state: y = factor·∫u, with no
  // internal variable.  Returns y.
  int Integrate(int u, Extended factor) {
    const int y = Net();
    Add(0, [=](TSystemData& d) {
      if (d.Pass() != 1) return;
      d.DeclareNetState(y, u, factor);
      d.AddDriver(y);
    });
    return y;
  }

  void Sum(std::vector<TSumInput> inputs, std::vector<int> outputs) {
    Add(0, [=](TSystemData& d) { FillSum(d, inputs, outputs); });
  }

  void StateSpace(Mat A, Mat B, Mat C, Mat D, std::vector<int> inputs, std::vector<int> outputs,
                  bool discrete = false, Extended ts = 0) {
    Add(A.Rows(),
        [=](TSystemData& d) { FillStateSpace(d, A, B, C, D, inputs, outputs, discrete, ts); });
  }

  void Probe(int number, std::string label, std::vector<int> inputNodeNets,
             std::vector<int> outputNodeNets) {
    Add(0, [=](TSystemData& d) { FillFreqProbe(d, number, label, inputNodeNets, outputNodeNets); });
  }

  // Unity negative feedback: an open reference r, the sum r − y into e, the forward chain
  // from e to y, and an output block on y.  Returns the sum's output net e.
  int Loop(const std::function<int(int e)>& forward) {
    const int r = Net();
    Open(r);
    const int e = Net();
    const int y = forward(e);
    Sum({{r, false}, {y, true}}, {e});
    LoopOutput = Output(y);
    LoopPlant = y;
    return e;
  }

  // Builds the model (both passes, Analyse, Reduce); Chosen receives the input Analyse chose.
  std::unique_ptr<TSystemData> Build(TErrorLog& log, int probeIndex = 0) {
    auto data = std::make_unique<TSystemData>(probeIndex, log, m_internal, m_nets);
    Chosen = data->Assemble([this](TSystemData& d) {
      for (const TPart& part : m_parts) part(d);
    });
    return data;
  }

  int Chosen = 0;
  int LoopOutput = 0;
  int LoopPlant = 0;

 private:
  int m_nets = 0;
  int m_internal = 0;
  std::vector<TPart> m_parts;
};

}  // namespace cvx::test
