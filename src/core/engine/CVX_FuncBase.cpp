// SPDX-License-Identifier: GPL-3.0-or-later
// The simulation function network: function protocol, container and preparation.
#include "engine/CVX_FuncBase.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "base/CVX_Multilingual.h"

namespace cvx {

// The item copies the function's settings but does not join fn's Items; with a null fn every
// setting keeps its default.
TSimItem::TSimItem(TSimFunction* fn) : Fn(fn) {
  if (fn) {
    Block = fn->Block;
    Discrete = fn->Discrete;
    SampleRatio = fn->SampleRatio;
    SamplePeriod = fn->SamplePeriod;
    IntegrationMethod = fn->IntegrationMethod;
    AuxFlag = fn->AuxFlag;
    StepSize = fn->StepSize;
  }
}

TSimFunction::TSimFunction(TMultiFunction* owner) { SetOwner(owner); }

// Destroying is set first so that an owner or a block reacting to the calls below can see the
// function is going away. The block's reference is cleared, and the function unlinks itself from
// its owner unless the owner is being destroyed. The owner's destructor is iterating Children at
// that point, and erasing from the vector would disturb it.
TSimFunction::~TSimFunction() {
  Destroying = true;
  if (Block) Block->SetSimFunction(nullptr);
  if (Owner && !Owner->Destroying) Owner->DetachChild(this);
}

// Re-attaching to the same owner returns early, so the function never appears twice in Children. A
// new owner hands over its error log; a null owner leaves ErrorLog as it was.
void TSimFunction::SetOwner(TMultiFunction* owner) {
  if (owner == Owner) return;
  if (Owner && !Owner->Destroying) Owner->DetachChild(this);
  Owner = owner;
  if (Owner) {
    Owner->Children.push_back(this);
    ErrorLog = Owner->ErrorLog;
  }
}

// Returns the zero-based position in the owner's Children, or -1 when there is no owner or the
// function is not listed.
int TSimFunction::IndexInOwner() const {
  if (!Owner) return -1;
  const auto& c = Owner->Children;
  auto it = std::find(c.begin(), c.end(), this);
  return it == c.end() ? -1 : static_cast<int>(it - c.begin());
}

// The item is re-pointed at this function even if it was constructed for another, and the function
// takes ownership.
void TSimFunction::AddItem(std::unique_ptr<TSimItem> item) {
  item->Fn = this;
  Items.push_back(std::move(item));
}

// Ports are 1-based: port 3 is PortRefs[2]. Index 0 or anything past the count throws.
TPortRef& TSimFunction::Port(int index) {
  if (index < 1 || index > GetPortCount())
    throw std::out_of_range("Port index " + std::to_string(index) + " out of range");
  return PortRefs[static_cast<std::size_t>(index - 1)];
}

// The const overload reuses the checked non-const lookup; Port itself changes nothing.
const TPortRef& TSimFunction::Port(int index) const {
  return const_cast<TSimFunction*>(this)->Port(index);
}

int TSimFunction::GetPortRef(int index) const { return Port(index).Ref; }

// Setting a port past the count grows the array. Setting port 5 on a two-port function gives ports
// 3 and 4 the defaults: Ref 0 (unconnected), closed, weight 1.
void TSimFunction::SetPortRef(int index, int ref) {
  if (index < 1) throw std::out_of_range("Port index " + std::to_string(index) + " out of range");
  if (index > GetPortCount()) SetPortCount(index);
  Port(index).Ref = ref;
}

int TSimFunction::GetPortCount() const { return static_cast<int>(PortRefs.size()); }

// Shrinking drops trailing ports and growing appends default ones; an equal count leaves the array
// untouched.
void TSimFunction::SetPortCount(int count) {
  if (count < 0) throw std::out_of_range("Negative port count");
  if (count == GetPortCount()) return;
  PortRefs.resize(static_cast<std::size_t>(count));
}

// The port must already exist, through SetPortRef or SetPortCount, before its open flag can be
// set.
void TSimFunction::SetPortOpen(int index, bool open) {
  if (index < 1 || index > GetPortCount())
    throw std::logic_error("PortRef must be set before PortOpen");
  Port(index).Open = open;
}

bool TSimFunction::GetPortOpen(int index) const { return Port(index).Open; }

void TSimFunction::SetPortWeight(int index, Extended value) { Port(index).Weight = value; }

Extended TSimFunction::GetPortWeight(int index) const { return Port(index).Weight; }

// The absolute value matches the node whether the port reads or drives it. The result is the first
// matching 1-based port, or 0 when none matches.
int TSimFunction::FindPortByNode(int node) const {
  for (int i = 1; i <= GetPortCount(); ++i) {
    if (std::abs(PortRefs[static_cast<std::size_t>(i - 1)].Ref) == node) return i;
  }
  return 0;
}

// Each setter below stores the value and copies it into every item, so items stay in step with
// their function.
void TSimFunction::SetStepSize(Extended h) {
  StepSize = h;
  for (auto& item : Items) item->StepSize = h;
}

void TSimFunction::SetIntegrationMethod(std::uint8_t method) {
  IntegrationMethod = method;
  for (auto& item : Items) item->IntegrationMethod = method;
}

void TSimFunction::SetAuxFlag(bool value) {
  AuxFlag = value;
  for (auto& item : Items) item->AuxFlag = value;
}

void TSimFunction::SetDuration(Extended value) { Duration = value; }

// A huge hint means the function's own timing sets no bound on the step size.
Extended TSimFunction::GetStepHint() const { return 1e99L; }

void TSimFunction::SetStageStep(Extended) {}

void TSimFunction::Calculate(const TSimStep&) {}

void TSimFunction::SampleInputs() {}

void TSimFunction::Integrate(const TSimStep&) {}

// By default a repeated evaluation is just another virtual Calculate; the same holds for
// Reintegrate and Integrate.
void TSimFunction::Recalculate(const TSimStep& step) { Calculate(step); }

void TSimFunction::Reintegrate(const TSimStep& step) { Integrate(step); }

// Example: a StepSize of 0.001 and t of 0.01 give ratio 10, meaning one sample every 10 steps. A t
// of 0.0004 rounds to ratio 0 and is reported. The report is not fatal, so execution continues and
// the items still receive ratio 0.
void TSimFunction::SetSamplePeriod(Extended t) {
  SamplePeriod = t;
  // A missing step size would make the ratio infinite; it counts as a period too short.
  SampleRatio = StepSize > 0 ? RoundHalfEven(t / StepSize) : 0;
  if (SampleRatio < 1) {
    SampleRatio = 0;
    ReportError(TLogKind::Error, 25, Translate("ids_errblocksamplingperiodtooshort"));
  }
  for (auto& item : Items) {
    item->SampleRatio = SampleRatio;
    item->SamplePeriod = SamplePeriod;
  }
}

// Items receive the block too, so their errors can be attributed to the same block.
void TSimFunction::SetBlock(TSimBlock* block) {
  Block = block;
  for (auto& item : Items) item->Block = block;
}

void TSimFunction::BeginSetup() {
  for (auto& item : Items) item->BeginSetup();
}

void TSimFunction::EndSetup() {
  for (auto& item : Items) item->EndSetup();
}

void TSimFunction::SetDiscrete(bool value) {
  Discrete = value;
  for (auto& item : Items) item->Discrete = value;
}

// OutNode defaults to -1, so a function that never set an output writes nothing.
void TSimFunction::WriteOutput() {
  if (OutNode >= 0) NodeValue(OutNode) = Output;
}

// By default every input is assumed to feed every output within the same evaluation; this is the
// most cautious choice for ordering and loop detection.
bool TSimFunction::DependsDirectly(int, int) const { return true; }

// During ordering, node values serve as readiness marks: a positive value means an already ordered
// function drives the node. A function is ready once every input that directly feeds one of its
// outputs is marked; a function without outputs waits for all its inputs. Example: ports -3 and +5
// with node 3 still at 0 give false. Once node 3 is positive, node 5 is incremented and Order
// takes the counter. An already ordered function returns true without counting its outputs again.
bool TSimFunction::TryOrder(int& counter) {
  if (Order >= 0) return true;
  bool hasOutput = false;
  for (const TPortRef& out : PortRefs) {
    if (out.Ref <= 0) continue;
    hasOutput = true;
    for (const TPortRef& in : PortRefs) {
      if (in.Ref < 0 && DependsDirectly(-in.Ref, out.Ref) && !(NodeValue(-in.Ref) > 0))
        return false;
    }
  }
  if (!hasOutput) {
    for (const TPortRef& in : PortRefs) {
      if (in.Ref < 0 && !(NodeValue(-in.Ref) > 0)) return false;
    }
  }
  for (const TPortRef& out : PortRefs) {
    if (out.Ref > 0) NodeValue(out.Ref) += 1.0L;
  }
  Order = counter++;
  return true;
}

// Only driven nodes (positive refs) receive the value.
void TSimFunction::SetOutputValues(Extended value) {
  for (const TPortRef& p : PortRefs) {
    if (p.Ref > 0) NodeValue(p.Ref) = value;
  }
}

// Here node values mark demand. A function with outputs is needed only if one of its output nodes
// is marked; one without outputs is always needed. A needed function marks its input nodes, which
// spreads the demand upstream through later calls.
void TSimFunction::MarkNeeded() {
  if (Needed) return;
  bool hasOutput = false, feeds = false;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref > 0) {
      hasOutput = true;
      if (NodeValue(p.Ref) > 0) feeds = true;
    }
  }
  if (hasOutput && !feeds) return;
  Needed = true;
  for (const TPortRef& p : PortRefs) {
    if (p.Ref < 0) NodeValue(-p.Ref) = 1.0L;
  }
}

// A fatal report throws whether or not a log is present; other kinds are only logged, and are
// dropped when there is no log.
void TSimFunction::ReportError(TLogKind kind, int code, const std::string& text) {
  if (ErrorLog) {
    ErrorLog->Add(kind, code, text, Block ? Block->SimErrorObject() : nullptr);
  }
  // Without a log a fatal report must still end the operation.
  if (kind == TLogKind::Fatal) throw TSimException();
}

// Each direct input/output pair becomes entry [input node, output node]. A function filling the
// same pair later overwrites the earlier one.
void TSimFunction::FillNodeMatrix(TNodeMatrix& matrix) {
  for (const TPortRef& in : PortRefs) {
    if (in.Ref >= 0) continue;
    for (const TPortRef& out : PortRefs) {
      if (out.Ref > 0 && DependsDirectly(-in.Ref, out.Ref)) matrix.SetEntry(-in.Ref, out.Ref, this);
    }
  }
}

std::string TSimFunction::GetName() const {
  if (Block) return Block->SimBlockName();
  return std::string("<") + ClassName() + ">";
}

// A zero ref is reported as fatal, and with the base ReportError that throws before the port is
// touched. Example: ref -4 sets InNode 4, and ref 7 sets OutNode 7.
void TSISOFunction::SetPortRef(int index, int ref) {
  if (ref == 0) {
    ReportError(TLogKind::Fatal, 2, "TSISOFunction.SetPortRef: Value = 0");
    return;
  }
  TSimFunction::SetPortRef(index, ref);
  if (ref < 0)
    InNode = -ref;
  else
    OutNode = ref;
}

// Only the output node is remembered; inputs stay in PortRefs alone.
void TMISOFunction::SetPortRef(int index, int ref) {
  TSimFunction::SetPortRef(index, ref);
  if (ref > 0) OutNode = ref;
}

// Compares only the function sequence, up to rotation. Example: a = [F,G,H] and b = [G,H,F] give
// start 2, then F=F, G=G and H=H, so the result is true. Nodes are not compared.
bool TLoop::SameLoop(const TLoop& a, const TLoop& b) {
  const std::size_t n = a.Entries.size();
  if (n != b.Entries.size()) return false;
  if (n == 0) return true;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (b.Entries[i].Fn == a.Entries[0].Fn) {
      start = i;
      break;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (a.Entries[k].Fn != b.Entries[(start + k) % n].Fn) return false;
  }
  return true;
}

// Rows start empty, and there is one visited flag per column. An allocation failure is reported
// with the same message as a negative dimension.
TNodeMatrix::TNodeMatrix(int rows, int cols) : m_rows(rows), m_cols(cols) {
  if (rows < 0 || cols < 0) throw std::runtime_error("TNodeMatrix.Create");
  try {
    m_data.resize(static_cast<std::size_t>(rows));
    m_visited.assign(static_cast<std::size_t>(cols), 0);
  } catch (const std::bad_alloc&) {
    throw std::runtime_error("TNodeMatrix.Create");
  }
}

// Binary search keeps each row sorted by column, so Entry can search it too. An existing column is
// replaced, which means the last function set for a cell wins.
void TNodeMatrix::SetEntry(int row, int col, TSimFunction* fn) {
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
    throw std::out_of_range("TNodeMatrix.SetEntry: index out of range");
  TRow& r = m_data[static_cast<std::size_t>(row)];
  auto it = std::lower_bound(r.begin(), r.end(), col,
                             [](const auto& e, int c) { return e.first < c; });
  if (it != r.end() && it->first == col) {
    it->second = fn;
  } else {
    r.insert(it, {col, fn});
  }
}

// An out-of-range row yields null; an unknown column simply is not found.
TSimFunction* TNodeMatrix::Entry(int row, int col) const {
  if (row < 0 || row >= m_rows) return nullptr;
  const TRow& r = m_data[static_cast<std::size_t>(row)];
  auto it = std::lower_bound(r.begin(), r.end(), col,
                             [](const auto& e, int c) { return e.first < c; });
  return it != r.end() && it->first == col ? it->second : nullptr;
}

void TNodeMatrix::ClearVisited() { std::fill(m_visited.begin(), m_visited.end(), 0); }

// Every node and every function becomes a vertex: nodes are 0..nodes-1, and functions take the
// numbers vertexOf assigns, which must lie in nodes..n-1. Each matrix entry gives two edges, row
// to function and function to column.
std::vector<int> TNodeMatrix::Components(
    const std::unordered_map<TSimFunction*, int>& vertexOf) const {
  const int nodes = std::max(m_rows, m_cols);
  const int n = nodes + static_cast<int>(vertexOf.size());
  // Edges as adjacency lists in one array: row -> function, function -> column.
  std::vector<int> degree(static_cast<std::size_t>(n) + 1, 0);
  for (int row = 0; row < m_rows; ++row) {
    for (const auto& [col, fn] : m_data[static_cast<std::size_t>(row)]) {
      ++degree[static_cast<std::size_t>(row)];
      ++degree[static_cast<std::size_t>(vertexOf.at(fn))];
    }
  }
  // first holds prefix sums of the out-degrees, so vertex v's edges are
  // edges[first[v]..first[v+1]). fill is the write cursor for each vertex.
  std::vector<int> first(static_cast<std::size_t>(n) + 1, 0);
  for (int v = 0; v < n; ++v)
    first[static_cast<std::size_t>(v) + 1] = first[static_cast<std::size_t>(v)] + degree[static_cast<std::size_t>(v)];
  std::vector<int> edges(static_cast<std::size_t>(first.back()));
  std::vector<int> fill(first.begin(), first.end() - 1);
  for (int row = 0; row < m_rows; ++row) {
    for (const auto& [col, fn] : m_data[static_cast<std::size_t>(row)]) {
      const int f = vertexOf.at(fn);
      edges[static_cast<std::size_t>(fill[static_cast<std::size_t>(row)]++)] = f;
      edges[static_cast<std::size_t>(fill[static_cast<std::size_t>(f)]++)] = col;
    }
  }
  // Tarjan's algorithm without recursion: a long chain must not exhaust the worker's stack.
  std::vector<int> index(static_cast<std::size_t>(n), -1), low(static_cast<std::size_t>(n), 0);
  std::vector<int> component(static_cast<std::size_t>(n), -1);
  std::vector<char> onStack(static_cast<std::size_t>(n), 0);
  std::vector<int> open;
  // Each frame stands for a pending recursive call. When a frame's edges run out, its low value is
  // passed to the frame below, as a returning call would do.
  std::vector<std::pair<int, int>> calls;  // vertex and its next edge
  int counter = 0, components = 0;
  for (int root = 0; root < n; ++root) {
    if (index[static_cast<std::size_t>(root)] >= 0) continue;
    calls.push_back({root, first[static_cast<std::size_t>(root)]});
    while (!calls.empty()) {
      auto& [v, next] = calls.back();
      const auto vs = static_cast<std::size_t>(v);
      if (index[vs] < 0) {
        index[vs] = low[vs] = counter++;
        open.push_back(v);
        onStack[vs] = 1;
      }
      if (next < first[vs + 1]) {
        const int w = edges[static_cast<std::size_t>(next++)];
        const auto ws = static_cast<std::size_t>(w);
        if (index[ws] < 0)
          calls.push_back({w, first[ws]});
        else if (onStack[ws])
          low[vs] = std::min(low[vs], index[ws]);
        continue;
      }
      // A vertex whose low equals its index roots a component. The open stack is popped down to
      // it, and those vertices get the next component number.
      if (low[vs] == index[vs]) {
        for (;;) {
          const int w = open.back();
          open.pop_back();
          onStack[static_cast<std::size_t>(w)] = 0;
          component[static_cast<std::size_t>(w)] = components;
          if (w == v) break;
        }
        ++components;
      }
      const int done = v;
      calls.pop_back();
      if (!calls.empty()) {
        const auto parent = static_cast<std::size_t>(calls.back().first);
        low[parent] = std::min(low[parent], low[static_cast<std::size_t>(done)]);
      }
    }
  }
  return component;
}

// Each distinct function gets vertex nodes + k, with k counted in order of first appearance;
// emplace ignores repeats.
TLoopList TNodeMatrix::FindLoops(const TLoopSearchLimits& limits) {
  m_searchEnd = TLoopSearchEnd::Complete;
  TLoopList result;
  std::unordered_map<TSimFunction*, int> vertexOf;
  const int nodes = std::max(m_rows, m_cols);
  for (const TRow& row : m_data) {
    for (const auto& entry : row) vertexOf.emplace(entry.second, nodes + static_cast<int>(vertexOf.size()));
  }
  // An empty matrix returns no loops, and the search end stays Complete.
  if (vertexOf.empty()) return result;
  const std::vector<int> component = Components(vertexOf);

  TLoop path;
  TSimFunction* start = nullptr;
  int startComponent = -1;
  std::uint64_t steps = 0;
  // The stop request is asked every few thousand steps, not at each.
  constexpr std::uint64_t kStopCheckSteps = 4096;
  std::uint64_t nextStopCheck = kStopCheckSteps;
  // The depth-first search is iterative so that long chains of direct dependencies cannot
  // exhaust the worker's stack.  Each frame is a visited column and the next entry of its row.
  struct TFrame {
    int Col;
    std::size_t Next;
  };
  std::vector<TFrame> stack;
  // Every entry tried counts as a step, even a rejected one. Meeting the start function records a
  // copy of the path as a loop and does not descend. Otherwise the column is entered only if it is
  // unvisited, has a visited flag, and lies in the start function's component. The visited marks
  // keep each path free of repeated nodes.
  auto enter = [&](TSimFunction* fn, int col) {
    ++steps;
    if (fn == start) {
      auto loop = path.Duplicate();
      loop->Closer = fn;
      result.push_back(std::move(loop));
    } else if (col < m_cols && !m_visited[static_cast<std::size_t>(col)] &&
               component[static_cast<std::size_t>(col)] == startComponent) {
      // A node outside the start function's component leads to no loop through it.
      path.AddEntry(fn, col);
      m_visited[static_cast<std::size_t>(col)] = 1;
      stack.push_back({col, 0});
    }
  };
  // True when the search must end here; the path and the stack are then left empty.
  auto beyondLimits = [&] {
    TLoopSearchEnd end = TLoopSearchEnd::Complete;
    if (limits.StopRequested && steps >= nextStopCheck) {
      nextStopCheck = steps + kStopCheckSteps;
      if (limits.StopRequested()) end = TLoopSearchEnd::Stopped;
    }
    if (end == TLoopSearchEnd::Complete &&
        (result.size() >= limits.MaxLoops || steps >= limits.MaxSteps))
      end = TLoopSearchEnd::Bounded;
    if (end == TLoopSearchEnd::Complete) return false;
    m_searchEnd = end;
    stack.clear();
    path.Entries.clear();
    ClearVisited();
    return true;
  };
  // Every search unmarks the columns it marked on its way back, so the marks are clear
  // before each start without clearing them.
  ClearVisited();
  for (int row = 0; row < m_rows; ++row) {
    for (const auto& [col, fn] : m_data[static_cast<std::size_t>(row)]) {
      // The first entry opens the path; its function closes the loop when met again.
      start = nullptr;
      startComponent = component[static_cast<std::size_t>(vertexOf.at(fn))];
      enter(fn, col);
      start = fn;
      while (!stack.empty()) {
        if (beyondLimits()) return result;
        TFrame& top = stack.back();
        // A column with no row of its own is a dead end and is left at once.
        const TRow* next = top.Col < m_rows ? &m_data[static_cast<std::size_t>(top.Col)] : nullptr;
        if (next && top.Next < next->size()) {
          const auto& [k, f] = (*next)[top.Next++];
          enter(f, k);
        } else {
          m_visited[static_cast<std::size_t>(top.Col)] = 0;
          path.RemoveLast();
          stack.pop_back();
        }
      }
      if (path.Count() > 0) throw std::logic_error("Loop.Count > 0");
      if (beyondLimits()) return result;
    }
  }
  return result;
}

TMultiFunction::TMultiFunction(TMultiFunction* owner) : TSimFunction(owner) {}

// Destroying is set before the children are deleted, so each child skips DetachChild. The base
// destructor then detaches this container from its own owner.
TMultiFunction::~TMultiFunction() {
  // Children see Destroying and do not unlink themselves one by one.
  Destroying = true;
  for (TSimFunction* child : Children) delete child;
  Children.clear();
}

void TMultiFunction::DetachChild(TSimFunction* fn) {
  auto it = std::find(Children.begin(), Children.end(), fn);
  if (it != Children.end()) Children.erase(it);
}

// Example: n = 4 gives five values, where slot 0 is unused and nodes are 1..4. Children are
// cleared as well.
void TMultiFunction::SetNodeCount(int n) {
  if (n < 0) throw std::out_of_range("Negative node count");
  NodeValues.assign(static_cast<std::size_t>(n) + 1, 0.0L);
  ClearValues();
}

// Nested containers pass the log on recursively. Children added later take the owner's log in
// SetOwner.
void TMultiFunction::SetErrorLog(TErrorLog* log) {
  ErrorLog = log;
  for (TSimFunction* child : Children) {
    if (auto* m = dynamic_cast<TMultiFunction*>(child))
      m->SetErrorLog(log);
    else
      child->ErrorLog = log;
  }
}

// These overrides first update the container's own items, then pass the value to each child,
// recursing through nested containers.
void TMultiFunction::SetStepSize(Extended h) {
  TSimFunction::SetStepSize(h);
  for (TSimFunction* c : Children) c->SetStepSize(h);
}

void TMultiFunction::SetIntegrationMethod(std::uint8_t method) {
  TSimFunction::SetIntegrationMethod(method);
  for (TSimFunction* c : Children) c->SetIntegrationMethod(method);
}

void TMultiFunction::SetDuration(Extended value) {
  TSimFunction::SetDuration(value);
  for (TSimFunction* c : Children) c->SetDuration(value);
}

void TMultiFunction::SetStageStep(Extended x) {
  TSimFunction::SetStageStep(x);
  for (TSimFunction* c : Children) c->SetStageStep(x);
}

void TMultiFunction::BeginSetup() {
  TSimFunction::BeginSetup();
  for (TSimFunction* c : Children) c->BeginSetup();
}

void TMultiFunction::EndSetup() {
  TSimFunction::EndSetup();
  for (TSimFunction* c : Children) c->EndSetup();
}

// Children initialize before the node values are zeroed; Finish below runs children before the
// container itself.
void TMultiFunction::Initialize() {
  TSimFunction::Initialize();
  for (TSimFunction* c : Children) c->Initialize();
  ClearValues();
}

void TMultiFunction::Finish() {
  for (TSimFunction* c : Children) c->Finish();
  TSimFunction::Finish();
}

void TMultiFunction::ClearValues() {
  for (TSimFunction* c : Children) c->ClearValues();
  std::fill(NodeValues.begin(), NodeValues.end(), 0.0L);
}

// A top-level container has no outer nodes, so only its children write.
void TMultiFunction::SetOutputValues(Extended value) {
  for (TSimFunction* c : Children) c->SetOutputValues(value);
  if (Owner) TSimFunction::SetOutputValues(value);
}

// Nested containers copy the outer inputs in before their children run and copy outputs out
// afterwards. Port position i maps to the container's own node i+1. Example: PortRefs[0].Ref = -7
// copies outer node 7 into own node 1.
void TMultiFunction::Calculate(const TSimStep& step) {
  const bool nested = Owner != nullptr;
  if (nested) {
    for (std::size_t i = 0; i < PortRefs.size(); ++i) {
      const int ref = PortRefs[i].Ref;
      if (ref < 0 && i + 1 < NodeValues.size()) NodeValues[i + 1] = NodeValue(-ref);
    }
  }
  for (TSimFunction* c : Children) {
    if (!c->Discrete || c->IsSampleFunction()) {
      c->Calculate(step);
      c->WriteOutput();
    } else if (step.StepIndex < 0 || (step.LastStage && c->SampleRatio > 0 &&
                                      step.StepIndex % c->SampleRatio == 0)) {
      c->Calculate(step);
      c->WriteOutput();
    }
  }
  if (nested) {
    for (std::size_t i = 0; i < PortRefs.size(); ++i) {
      const int ref = PortRefs[i].Ref;
      if (ref > 0 && i + 1 < NodeValues.size()) NodeValue(ref) = NodeValues[i + 1];
    }
  }
}

void TMultiFunction::Integrate(const TSimStep& step) {
  for (TSimFunction* c : Children) {
    if (!c->Discrete) {
      c->Integrate(step);
      continue;
    }
    // A ratio below 1 was reported when the period was set; such a function never samples.
    if (c->SampleRatio < 1) continue;
    // With ratio 10, inputs are sampled at the first stage of steps 1, 11, 21…, and the state is
    // updated at the last stage of steps 10, 20…. That spans one sample period from input to
    // state.
    if (step.FirstStage && (step.StepIndex - 1) % c->SampleRatio == 0) c->SampleInputs();
    if (step.LastStage && step.StepIndex % c->SampleRatio == 0) c->Integrate(step);
  }
}

// Each pass orders every child that has become ready. Example: a chain A→B→C listed as C, B, A
// orders A in pass 1, B in pass 2 and C in pass 3. A list of n children therefore needs at most n
// passes, and more means feedback that no pass can resolve. The caller's counter is ignored.
bool TMultiFunction::TryOrder(int&) {
  for (TSimFunction* c : Children) c->Order = -1;
  int counter = 0;
  std::size_t passes = 0;
  for (;;) {
    if (passes > Children.size())
      ReportError(TLogKind::Fatal, 10, Translate("ids_errunallowedfeedback"));
    bool allReady = true;
    for (TSimFunction* c : Children) {
      if (!c->TryOrder(counter)) allReady = false;
    }
    ++passes;
    if (allReady) break;
  }
  return true;
}

void TMultiFunction::MarkNeeded() { TSimFunction::MarkNeeded(); }

void TMultiFunction::CountDrivers() {
  // Because every node starts positive, every child is ready in a single pass, and each output
  // node gains 1 per driver. The count is therefore 1 + drivers. Example: a probe's node that one
  // other function also drives reaches 3, so the probe is deleted. Walking backwards keeps the
  // indices valid while each deletion removes the child from Children.
  std::fill(NodeValues.begin(), NodeValues.end(), 1.0L);
  int counter = 0;
  for (TSimFunction* c : Children) {
    c->Order = -1;
    c->TryOrder(counter);
  }
  for (std::size_t i = Children.size(); i-- > 0;) {
    TSimFunction* c = Children[i];
    if (!c->IsBodeProbeFunction()) continue;
    // Another function driving the same node makes the count exceed 2.
    if (c->OutNode >= 0 && c->OutNode < static_cast<int>(NodeValues.size()) &&
        RoundHalfUp(NodeValues[static_cast<std::size_t>(c->OutNode)]) > 2)
      delete c;
  }
}

void TMultiFunction::FindAlgebraicLoops() {
  // The matrix is sized NodeCount+1 so node numbers index it directly. Output and constant
  // functions add no direct dependencies.
  const int n = NodeCount() + 1;
  TNodeMatrix matrix(n, n);
  for (TSimFunction* c : Children) {
    if (dynamic_cast<TOutputFunction*>(c) || c->IsConstFunction()) continue;
    c->FillNodeMatrix(matrix);
  }
  TLoopList loops = matrix.FindLoops(LoopSearch);
  // A bounded search is not an error here; the loops found so far are reported, and the ordering
  // of Prepare still catches the rest.
  if (matrix.SearchEnd() == TLoopSearchEnd::Stopped) throw TPrepareStopped();
  // Each loop is found once from each of its entries, as rotations of one another, and later
  // copies are erased. Erasing from the back leaves the indices still to visit unchanged.
  for (std::size_t j = 0; j < loops.size(); ++j) {
    for (std::size_t l = loops.size() - 1; l > j; --l) {
      if (TLoop::SameLoop(*loops[l], *loops[j])) loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(l));
    }
  }
  // Appending the first entry again closes each loop, so it reads from its start back to its
  // start.
  for (auto& loop : loops) {
    if (!loop->Entries.empty()) loop->Entries.push_back(loop->Entries.front());
  }
  if (loops.empty()) {
    ClearLoopMarks();
    return;
  }
  MarkLoops(loops);
  ReportError(TLogKind::Fatal, 10, Translate("ids_seealgebraicloops"));
}

// Node values are cleared so that readiness marks start at 0 for the ordering passes.
void TMultiFunction::SortByDependency() {
  for (TSimFunction* c : Children) c->Order = -1;
  ClearValues();
  int counter = 0;
  TryOrder(counter);
  // Every child has a distinct order now, so any sort gives the one ascending sequence.
  std::stable_sort(Children.begin(), Children.end(),
                   [](const TSimFunction* a, const TSimFunction* b) { return a->Order < b->Order; });
}

// Nested containers are prepared first, taking the stop request when they have none of their own.
// The values are cleared so they can serve as demand marks, seeded by the output functions.
void TMultiFunction::RemoveUnneeded() {
  ClearValues();
  for (TSimFunction* c : Children) c->Needed = false;
  std::vector<TSimFunction*> outputs;
  for (TSimFunction* c : Children) {
    if (auto* m = dynamic_cast<TMultiFunction*>(c)) {
      if (!m->LoopSearch.StopRequested) m->LoopSearch.StopRequested = LoopSearch.StopRequested;
      m->Prepare();
    }
    if (dynamic_cast<TOutputFunction*>(c)) outputs.push_back(c);
  }
  for (TSimFunction* o : outputs) o->MarkNeeded();
  const std::size_t n = Children.size();
  std::size_t previous = static_cast<std::size_t>(-1);
  // Children are in evaluation order, so a backward pass sees consumers before their producers,
  // and one pass usually settles everything. The loop ends when all children are needed or the
  // count stops changing, after at most n passes.
  for (std::size_t pass = 0; pass < n; ++pass) {
    std::size_t needed = 0;
    for (std::size_t i = n; i-- > 0;) {
      TSimFunction* c = Children[i];
      if (!c->Needed) c->MarkNeeded();
      if (c->Needed) ++needed;
    }
    if (needed == n || needed == previous) break;
    previous = needed;
  }
  // Deleting from the back keeps the indices valid, because each destructor removes the child from
  // Children.
  for (std::size_t i = Children.size(); i-- > 0;) {
    if (!Children[i]->Needed) delete Children[i];
  }
}

void TMultiFunction::Prepare() {
  // Port references come from compiled drawings and hand-built networks alike; a reference
  // beyond the node array would corrupt memory during stepping, so refuse it here.
  const int nodes = NodeCount();
  for (TSimFunction* c : Children) {
    for (const TPortRef& p : c->PortRefs) {
      if (p.Ref > nodes || p.Ref < -nodes)
        throw std::out_of_range(c->GetName() + ": port refers to node " + std::to_string(p.Ref) +
                                " of " + std::to_string(nodes));
    }
  }
  // CountDrivers may delete probes before the loop search runs. Loops are searched before sorting,
  // so feedback through direct dependencies is reported with its loops rather than as a general
  // feedback error. Sorting precedes RemoveUnneeded because its backward pass relies on evaluation
  // order.
  CountDrivers();
  FindAlgebraicLoops();
  SortByDependency();
  RemoveUnneeded();
}

// A nested container's probes are appended at the point where the container itself is met, and
// only when deep is set.
void TMultiFunction::CollectProbes(bool deep, std::vector<TProbeFunction*>& list) const {
  for (TSimFunction* c : Children) {
    if (auto* p = dynamic_cast<TProbeFunction*>(c)) list.push_back(p);
    if (deep) {
      if (auto* m = dynamic_cast<TMultiFunction*>(c)) m->CollectProbes(deep, list);
    }
  }
}

// Unlike CollectProbes, this always descends into nested containers.
void TMultiFunction::CollectXYFunctions(std::vector<TXYFunction*>& list) const {
  for (TSimFunction* c : Children) {
    if (auto* p = dynamic_cast<TXYFunction*>(c)) list.push_back(p);
    if (auto* m = dynamic_cast<TMultiFunction*>(c)) m->CollectXYFunctions(list);
  }
}

// A child can land in both lists.
void TMultiFunction::CollectLinks(std::vector<TSimFunction*>& receivers,
                                  std::vector<TSimFunction*>& transmitters) const {
  for (TSimFunction* c : Children) {
    if (c->IsLinkReceiver()) receivers.push_back(c);
    if (c->IsLinkTransmitter()) transmitters.push_back(c);
    if (auto* m = dynamic_cast<TMultiFunction*>(c)) m->CollectLinks(receivers, transmitters);
  }
}

// Sinks and signal types stay as long as the port array; new ports are analog with no sink.
// SetPortRef grows ports through this override too, because the base calls SetPortCount virtually.
void TOutputFunction::SetPortCount(int count) {
  TSimFunction::SetPortCount(count);
  SignalTypes.resize(static_cast<std::size_t>(count), stAnalog);
  Sinks.resize(static_cast<std::size_t>(count));
}

void TOutputFunction::SetSink(int port, TSink sink) {
  if (port < 1 || port > GetPortCount())
    throw std::out_of_range("Sink port " + std::to_string(port) + " out of range");
  Sinks[static_cast<std::size_t>(port - 1)] = std::move(sink);
}

// Only the last stage delivers. With a divisor of 5, steps 5, 10… are delivered with sample
// indices 6, 11…; the initial evaluations -1 and 0 pass with indices 0 and 1. Ports that drive a
// node are skipped, as are ports without a sink.
void TOutputFunction::Calculate(const TSimStep& step) {
  if (!step.LastStage) return;
  const std::int64_t index = step.StepIndex;
  const std::int64_t divisor = SampleDivisor < 1 ? 1 : SampleDivisor;
  if (index >= 0 && index % divisor != 0) return;
  for (std::size_t i = 0; i < PortRefs.size(); ++i) {
    const int ref = PortRefs[i].Ref;
    if (ref <= 0 && Sinks[i]) Sinks[i](index + 1, NodeValue(-ref));
  }
  if (OnSample && (OnSampleRatio < 1 || index % OnSampleRatio == 0)) OnSample(step.Time);
}

}  // namespace cvx
