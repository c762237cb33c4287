// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation function network: functions that compute a block's behaviour from numbered
// signal nodes, the state items that hold integrator states, the container that owns the
// functions and the node values and prepares them for stepping (driver counting, algebraic
// loop detection, ordering, removal of unneeded functions), and the output functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "base/CVX_Types.h"

namespace cvx {

class TMultiFunction;
class TNodeMatrix;
class TSimFunction;

// The kind of signal of a port, node, wire or curve; digital curves are drawn as steps.
enum TSignalType : std::uint8_t { stAnalog, stDigital, stPhaseAmpl, stPhaseAmplLin };

// One port of a function.  Ref > 0: the port drives node Ref; Ref < 0: it reads node -Ref;
// 0: unconnected.  Weight multiplies the input in summing functions (signs of a junction).
struct TPortRef {
  int Ref = 0;
  bool Open = false;
  Extended Weight = 1.0L;
};
using TPortRefArray = std::vector<TPortRef>;

// The record handed to every Calculate and Integrate call of a run.
struct TSimStep {
  Extended StepSize = 0;  // h, seconds
  // -1 and 0: the two initial evaluations at time 0; i >= 1: the step that ends at i*h.
  std::int64_t StepIndex = 0;
  Extended Time = 0;  // seconds
  // Time + h/20 and Time - h/20: within this window a time-triggered source treats an
  // event time as reached.
  Extended TimeWindow[2] = {0, 0};
  int Stage = 0;  // 0 for initial evaluations, 1..S within a step
  Extended StageLength = 0;  // h / S
  Extended StageDelta = 0;   // time advance of the current stage
  bool FirstStage = false;
  bool LastStage = false;
};

// What the engine needs of the diagram block that created a function.  Control blocks
// implement it; a function refers to its block only during a run.
class TSimBlock {
 public:
  virtual ~TSimBlock() = default;
  // The display name of the block (used by GetName).
  virtual std::string SimBlockName() const = 0;
  // The top-level diagram object that contains the block: the block itself or the
  // outermost custom block around it.  Errors of the function are attributed to it.
  virtual const TLogObject* SimErrorObject() const = 0;
  // The block's reference to its function; set to nullptr when the function is destroyed.
  virtual void SetSimFunction(TSimFunction* fn) = 0;
};

// Base of integrator states.  An item belongs to one function, which frees it.
class TSimItem {
 public:
  // Copies the function's settings.  The item joins fn's Items through TSimFunction::NewItem
  // or AddItem, which take ownership.
  explicit TSimItem(TSimFunction* fn);
  virtual ~TSimItem() = default;
  TSimItem(const TSimItem&) = delete;
  TSimItem& operator=(const TSimItem&) = delete;

  virtual void EndSetup() {}
  virtual void BeginSetup() {}
  virtual void Reset() { InitState(0); }
  virtual void InitState(Extended value) { (void)value; }

  TSimFunction* Fn = nullptr;
  TSimBlock* Block = nullptr;
  bool Discrete = false;
  std::int64_t SampleRatio = 0;
  Extended SamplePeriod = 0;
  std::uint8_t IntegrationMethod = 0;
  bool AuxFlag = false;
  Extended StepSize = 0;
};

// Base of every simulation function.  A function belongs to exactly one container, which
// destroys it; destroying a function detaches it from its owner.  Functions are created,
// configured, prepared and stepped on the worker thread of a run only.
class TSimFunction {
 public:
  // Attaches the function to owner (may be null).
  explicit TSimFunction(TMultiFunction* owner);
  virtual ~TSimFunction();
  TSimFunction(const TSimFunction&) = delete;
  TSimFunction& operator=(const TSimFunction&) = delete;

  // Ports are numbered from 1.  Access beyond the port count throws std::out_of_range.
  virtual int GetPortRef(int index) const;
  virtual void SetPortRef(int index, int ref);
  virtual int GetPortCount() const;
  virtual void SetPortCount(int count);
  // Throws std::logic_error "PortRef must be set before PortOpen" beyond the port count.
  virtual void SetPortOpen(int index, bool open);
  virtual bool GetPortOpen(int index) const;
  virtual void SetStepSize(Extended h);
  virtual void SetIntegrationMethod(std::uint8_t method);
  virtual void SetAuxFlag(bool value);
  virtual void SetDuration(Extended value);
  // The largest step size the function's own timing allows, seconds.
  virtual Extended GetStepHint() const;
  // The smallest time increment between two evaluations: h / number of stages.
  virtual void SetStageStep(Extended x);
  virtual void Calculate(const TSimStep& step);
  virtual void SampleInputs();
  virtual void Integrate(const TSimStep& step);
  virtual void Recalculate(const TSimStep& step);
  virtual void Reintegrate(const TSimStep& step);
  // Sets SampleRatio := round(t / StepSize); a ratio below 1 is reported (kind 3, code 25).
  // StepSize must be set before.
  virtual void SetSamplePeriod(Extended t);
  virtual void SetBlock(TSimBlock* block);
  virtual void BeginSetup();
  virtual void EndSetup();
  virtual void SetDiscrete(bool value);
  virtual void WriteOutput();
  // True when the value written to outNode follows the value of inNode within the same
  // evaluation (direct feed-through).  Functions whose output is a state return false.
  virtual bool DependsDirectly(int inNode, int outNode) const;
  virtual bool TryOrder(int& counter);
  virtual bool HoldActive() const { return false; }
  virtual bool ResetActive() const { return false; }
  virtual void Initialize() {}
  virtual void Finish() {}
  virtual void ClearValues() {}
  virtual void SetOutputValues(Extended value);
  virtual void MarkNeeded();
  // Adds an entry to the run's error log, attributed to the block's top-level object.
  // Kind 4 raises TSimException.
  virtual void ReportError(TLogKind kind, int code, const std::string& text);
  virtual void FillNodeMatrix(TNodeMatrix& matrix);

  // Class facts that preparation needs.
  virtual const char* ClassName() const { return "TSimFunction"; }
  virtual bool IsConstFunction() const { return false; }
  virtual bool IsBodeProbeFunction() const { return false; }
  // Evaluated by its own timing even when Discrete (the sampler's function).
  virtual bool IsSampleFunction() const { return false; }
  // Receivers and transmitters of the links between custom-block terminals.
  virtual bool IsLinkReceiver() const { return false; }
  virtual bool IsLinkTransmitter() const { return false; }

  void SetOwner(TMultiFunction* owner);
  int IndexInOwner() const;
  void AddItem(std::unique_ptr<TSimItem> item);
  // Creates an item of type T for this function and appends it to Items (owned).
  template <class T, class... Args>
  T* NewItem(Args&&... args) {
    auto item = std::make_unique<T>(this, std::forward<Args>(args)...);
    T* raw = item.get();
    AddItem(std::move(item));
    return raw;
  }
  int FindPortByNode(int node) const;
  void SetPortWeight(int index, Extended value);
  Extended GetPortWeight(int index) const;
  std::string GetName() const;

  // The value of node k of the owner (k >= 1).  Unchecked: Prepare has checked every port
  // reference against the node count.
  inline Extended& NodeValue(int k);
  inline Extended NodeValue(int k) const;

  bool Destroying = false;
  std::vector<std::unique_ptr<TSimItem>> Items;
  std::int64_t SampleRatio = 0;
  Extended SamplePeriod = 0;
  TErrorLog* ErrorLog = nullptr;
  Extended StepSize = 0;
  std::uint8_t IntegrationMethod = 0;
  TMultiFunction* Owner = nullptr;
  int Order = -1;
  TSimBlock* Block = nullptr;
  bool Needed = false;
  bool Discrete = false;
  bool AuxFlag = false;
  Extended Duration = 0;
  Extended Threshold = 0.5L;
  int InNode = -1;
  int OutNode = -1;
  Extended Output = 0;
  TPortRefArray PortRefs;

 protected:
  TPortRef& Port(int index);
  const TPortRef& Port(int index) const;
};

// One input, one output.
class TSISOFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  // A negative ref sets InNode, a positive one OutNode; 0 is fatal (kind 4, code 2).
  void SetPortRef(int index, int ref) override;
  const char* ClassName() const override { return "TSISOFunction"; }
};

// Several inputs, one output.
class TMISOFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  void SetPortRef(int index, int ref) override;
  const char* ClassName() const override { return "TMISOFunction"; }
  Extended Gain = 1.0L;
};

class TOutputFunction;
class TProbeFunction;
class TXYFunction;

// An ordered list of (function, output node) entries along which a direct dependency
// returns to its first function.
class TLoop {
 public:
  struct TEntry {
    TSimFunction* Fn;
    int Node;
  };
  void AddEntry(TSimFunction* fn, int node) { Entries.push_back({fn, node}); }
  void RemoveLast() { Entries.pop_back(); }
  std::unique_ptr<TLoop> Duplicate() const { return std::make_unique<TLoop>(*this); }
  int Count() const { return static_cast<int>(Entries.size()); }
  // True when both have the same length and b, rotated to start at the first occurrence of
  // a's first function (at b's start when it does not occur), lists the same functions.
  static bool SameLoop(const TLoop& a, const TLoop& b);

  std::vector<TEntry> Entries;
  TSimFunction* Closer = nullptr;
};
using TLoopList = std::vector<std::unique_ptr<TLoop>>;

// The bounds of a loop search.  A dense network holds exponentially many loops (and paths
// that lead to none), so the search reports the first loops it finds and gives up past these
// bounds; the ordering of Prepare still refuses any loop the search did not get to.
struct TLoopSearchLimits {
  // Loops found, counting each loop once per edge it is found from.
  std::size_t MaxLoops = 1000;
  // Entries tried, about 20 ns each.
  std::uint64_t MaxSteps = std::uint64_t{1} << 22;
  // Asked every few thousand steps (on the searching thread); true ends the search.
  std::function<bool()> StopRequested;
};

// How the last loop search ended.
enum class TLoopSearchEnd { Complete, Bounded, Stopped };

// The direct-dependency graph of a network: entry [input node, output node] is the function
// through which the output follows the input at once.  Stored sparsely by row, so a network of
// many nodes needs memory in proportion to its dependencies, not to the square of its nodes.
class TNodeMatrix {
 public:
  // Throws std::runtime_error "TNodeMatrix.Create" for a negative dimension.
  TNodeMatrix(int rows, int cols);
  void SetEntry(int row, int col, TSimFunction* fn);
  TSimFunction* Entry(int row, int col) const;
  void ClearVisited();
  // The loops of direct dependencies, searched depth-first from each set entry in row-major
  // order; a loop closes where the path meets the function of its first entry again.  Only
  // nodes that can lie on a loop through that function are entered, so parts of the network
  // without feedback cost nothing.  Within `limits`, every loop is found; past them the loops
  // found so far are returned and SearchEnd says why the search ended.  Throws
  // std::logic_error "Loop.Count > 0" when a search leaves a path behind.
  TLoopList FindLoops(const TLoopSearchLimits& limits = {});
  TLoopSearchEnd SearchEnd() const { return m_searchEnd; }
  int Rows() const { return m_rows; }
  int Cols() const { return m_cols; }

 private:
  using TRow = std::vector<std::pair<int, TSimFunction*>>;  // sorted by column
  // Component numbers of the strongly connected parts of the graph in which every function
  // is a vertex between its direct inputs and outputs: the nodes are vertices 0..n-1, the
  // functions follow (`vertexOf` gives each function its vertex).  A node on a loop through
  // function F lies in F's component.
  std::vector<int> Components(const std::unordered_map<TSimFunction*, int>& vertexOf) const;
  int m_rows, m_cols;
  std::vector<TRow> m_data;
  std::vector<char> m_visited;  // one per column
  TLoopSearchEnd m_searchEnd = TLoopSearchEnd::Complete;
};

// Raised by Prepare when a stop was requested while the loops were searched: the run ends
// without a report of its own (the thread says whether it was stopped or aborted).
class TPrepareStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "Preparation stopped"; }
};

// The container: owns its functions (Children, in evaluation order after Prepare) and the
// node values (index 0 unused, nodes 1..N).  A container may be a child of another; its port
// i then maps its own node i to the outer node of port i's reference.
class TMultiFunction : public TSimFunction {
 public:
  explicit TMultiFunction(TMultiFunction* owner = nullptr);
  ~TMultiFunction() override;
  const char* ClassName() const override { return "TMultiFunction"; }

  // Sets the node count N (NodeValues gets N + 1 entries) and clears the values.
  void SetNodeCount(int n);
  // The log of the run, handed to every child (and to children added later).
  void SetErrorLog(TErrorLog* log);
  int NodeCount() const { return static_cast<int>(NodeValues.size()) - 1; }

  void SetStepSize(Extended h) override;
  void SetIntegrationMethod(std::uint8_t method) override;
  void SetDuration(Extended value) override;
  void SetStageStep(Extended x) override;
  void BeginSetup() override;
  void EndSetup() override;
  void Initialize() override;
  void Finish() override;
  void ClearValues() override;
  void SetOutputValues(Extended value) override;
  void Calculate(const TSimStep& step) override;
  void Integrate(const TSimStep& step) override;
  bool TryOrder(int& counter) override;
  void MarkNeeded() override;

  // Counts drivers, detects algebraic loops, orders the children and removes those that no
  // output function needs.  Kind-4 reports raise TSimException; a stop requested during the
  // loop search raises TPrepareStopped.
  void Prepare();
  void SortByDependency();
  void RemoveUnneeded();
  // Called by Prepare; the time system hands loops to its drawing.
  virtual void MarkLoops(const TLoopList& loops) { (void)loops; }
  virtual void ClearLoopMarks() {}
  virtual bool IsTimeSystem() const { return false; }

  void CollectProbes(bool deep, std::vector<TProbeFunction*>& list) const;
  void CollectXYFunctions(std::vector<TXYFunction*>& list) const;
  // Receivers and transmitters of custom-block links; none exist in the engine itself.
  void CollectLinks(std::vector<TSimFunction*>& receivers,
                    std::vector<TSimFunction*>& transmitters) const;

  std::vector<TSimFunction*> Children;  // owned
  std::vector<Extended> NodeValues;
  // Bounds and stop request of the loop search of Prepare; nested containers being prepared
  // take the stop request of their owner when they have none.
  TLoopSearchLimits LoopSearch;

 private:
  friend class TSimFunction;
  void DetachChild(TSimFunction* fn);
  void FindAlgebraicLoops();
  void CountDrivers();
};

inline Extended& TSimFunction::NodeValue(int k) {
  return Owner->NodeValues[static_cast<std::size_t>(k)];
}

inline Extended TSimFunction::NodeValue(int k) const {
  return Owner->NodeValues[static_cast<std::size_t>(k)];
}

// Base of data sinks: functions without outputs that deliver node values to sinks.
class TOutputFunction : public TSimFunction {
 public:
  // A sink receives (sample index, value); the index is the step index + 1.
  using TSink = std::function<void(std::int64_t index, Extended value)>;
  using TSampleHandler = std::function<void(Extended time)>;

  using TSimFunction::TSimFunction;
  const char* ClassName() const override { return "TOutputFunction"; }
  void SetPortCount(int count) override;
  // Delivers at the last stage of sampled steps (see SampleDivisor) and at both initial
  // evaluations.
  void Calculate(const TSimStep& step) override;
  void SetSink(int port, TSink sink);

  std::vector<TSink> Sinks;  // one per port, empty = unassigned
  TSampleHandler OnSample;
  // OnSample runs at delivered steps whose index is a multiple of this; values below 1
  // mean every delivered step.
  std::int64_t OnSampleRatio = 0;
  // Only every SampleDivisor-th step is delivered; values below 1 count as 1.
  std::int64_t SampleDivisor = 1;
  std::vector<TSignalType> SignalTypes;
};

// A time probe.
class TProbeFunction : public TOutputFunction {
 public:
  using TOutputFunction::TOutputFunction;
  const char* ClassName() const override { return "TProbeFunction"; }
  std::string Caption;
};

// An XY recorder with three input pairs (ports 1-2, 3-4, 5-6).
class TXYFunction : public TOutputFunction {
 public:
  using TOutputFunction::TOutputFunction;
  const char* ClassName() const override { return "TXYFunction"; }
  bool PairUsed[3] = {false, false, false};
  // The title of its chart: the label of its block on one line.
  std::string Caption;
};

}  // namespace cvx
