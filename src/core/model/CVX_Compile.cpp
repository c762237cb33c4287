// SPDX-License-Identifier: GPL-3.0-or-later
// Compilation of a drawing into the function network of a time run, loop marks and the
// figures of the compiler status dialog.
#include "model/CVX_Compile.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_set>

#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksSource.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"

namespace cvx {

namespace {

// The output block of the linear catalogue; its output is a result of the diagram even when
// it is wired on.
constexpr std::string_view kOutBlockClass = "TOutBlock";

// Compares the class name text with kOutBlockClass; a null object is never an output block.
bool IsOutBlock(const TDrawObject* obj) {
  return obj && std::string_view(obj->ClassName()) == kOutBlockClass;
}

// Control blocks are handed to the callback but never entered, and nodes and wires are skipped.
// Any other group member is searched recursively, so blocks come out in member order, depth first.
// A member that answers IsControlBlock but is not a TControlBlock is skipped without being
// entered.
void WalkBlocks(TGroupObject& group, const std::function<void(TControlBlock&)>& callback) {
  for (TDrawObject* member : group.GetMemberList()) {
    if (member->IsControlBlock()) {
      if (auto* block = dynamic_cast<TControlBlock*>(member)) callback(*block);
      continue;
    }
    if (member->AsNode() || member->IsWire()) continue;
    if (auto* sub = dynamic_cast<TGroupObject*>(member)) WalkBlocks(*sub, callback);
  }
}

// Drops line feeds and turns carriage returns into blanks, so "a\r\nb" becomes "a b".
std::string NameText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\n') continue;
    result.push_back(c == '\r' ? ' ' : c);
  }
  return result;
}

// Number 0 is a node without a net, so nothing is stored for it. emplace leaves an existing entry
// in place, so the first name stored for a net wins.
void StoreName(std::map<int, std::string>& names, int number, const std::string& name) {
  if (number == 0 || name.empty()) return;
  names.emplace(number, NameText(name));
}

// The four-iterator std::equal also compares lengths, so "Out1" and "OUT1" match but "Out" and
// "Out1" do not. The letter case is folded byte by byte.
bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The name a transmitter or receiver function goes by: its block's label text.
std::string LinkName(const TSimFunction& fn) {
  // Falls back to the function's own name when its block is not a drawing object.
  if (const auto* obj = dynamic_cast<const TDrawObject*>(fn.Block)) return obj->GetLabelText();
  return fn.GetName();
}

// A port counts as open when it is unlinked or has no signal link, when its single link leads to a
// terminal, or when it is an input with no linked output. Otherwise it is open only as the output
// of an output block.
bool IsOpen(const TNode& node, const TControlBlock& owner) {
  if (node.LinkCount() == 0 || !node.HasSignalLink()) return true;
  if (node.LinkCount() == 1) {
    const TNode* linked = node.LinkedNode(0);
    const TDrawObject* linkedOwner = linked ? linked->OwnerObject() : nullptr;
    if (linkedOwner && linkedOwner->IsTerminal()) return true;
  }
  if (node.IsInput()) {
    const auto& links = node.Links();
    if (std::none_of(links.begin(), links.end(),
                     [](const TNodeLink& l) { return l.Node && l.Node->IsOutput(); }))
      return true;
  }
  return node.IsOutput() && IsOutBlock(&owner);
}

// The wire path search of the loop marks: depth first from a wire start, in link order,
// through wires not yet searched (a ring of wires or two wire ends at one junction would
// otherwise lead round for ever).  On success path holds the wires from the start on.
class TWirePathSearch {
 public:
  TWirePathSearch(const TDrawing& drawing, const TDrawObject* target)
      : m_drawing(drawing), m_target(target) {}

  // m_searched lives as long as the search object. A wire already tried from an earlier start is
  // not tried again. Each Enter that neither fails nor succeeds pushes one wire and one frame, so
  // path and stack stay the same length until a success.
  bool From(TWireNode* start, std::vector<TWire*>& path) {
    path.clear();
    std::vector<TFrame> stack;
    if (Enter(start, path, stack)) return true;
    while (!stack.empty()) {
      TFrame& top = stack.back();
      // All links of this wire's end are tried, so backtrack: drop the frame and its wire.
      if (top.NextLink >= top.End->LinkCount()) {
        stack.pop_back();
        path.pop_back();
        continue;
      }
      // NextLink is advanced before descending, so on return the scan resumes at the following
      // link.
      auto* next = dynamic_cast<TWireNode*>(top.End->LinkedNode(top.NextLink++));
      if (next && Enter(next, path, stack)) return true;
    }
    return false;
  }

 private:
  struct TFrame {
    TWireNode* End;
    int NextLink;
  };

  // Goes through the wire of node to its end (a node at a wire's end stays); true when that
  // end reaches the target, else the end is stacked for its links.
  bool Enter(TWireNode* node, std::vector<TWire*>& path, std::vector<TFrame>& stack) {
    // A node that is not a wire's output end is swapped for the other end, so each wire is crossed
    // from start to end.
    if (!node->IsOutput()) node = node->OtherEnd();
    TWire* wire = node ? node->Wire() : nullptr;
    // A failed insert means the wire was searched before, which makes it a dead end.
    if (!wire || !m_searched.insert(wire).second) return false;
    path.push_back(wire);
    // The target is matched by top-level object, so a wire reaching any node inside the target's
    // group counts.
    for (const TNodeLink& link : node->Links()) {
      if (link.Node && link.Node->OwnerObject() &&
          TopLevelObject(m_drawing, link.Node->OwnerObject()) == m_target)
        return true;
    }
    stack.push_back({node, 0});
    return false;
  }

  const TDrawing& m_drawing;
  const TDrawObject* m_target;
  std::unordered_set<const TWire*> m_searched;
};

// For a summing block, the starts are the wire nodes linked to its outputs that carry the net. For
// any other object, they are the input-direction wire nodes linked to its nodes numbered with the
// net.
std::vector<TWireNode*> PathStarts(const TDrawObject& from, int net) {
  std::vector<TWireNode*> starts;
  const auto* block = dynamic_cast<const TBlockObject*>(&from);
  const bool sum = block && block->IsSumBlock();
  for (TNodeBase* base : from.GetNodeList()) {
    auto* node = dynamic_cast<TNode*>(base);
    if (!node) continue;
    if (sum) {
      if (!node->IsOutput()) continue;
      for (const TNodeLink& link : node->Links()) {
        auto* w = dynamic_cast<TWireNode*>(link.Node);
        if (w && w->Number() == net) starts.push_back(w);
      }
    } else if (node->Number() == net) {
      for (const TNodeLink& link : node->Links()) {
        auto* w = dynamic_cast<TWireNode*>(link.Node);
        if (w && w->Direction() == NodeDirection::Input) starts.push_back(w);
      }
    }
  }
  return starts;
}

void MarkWirePath(const TDrawing& drawing, const TDrawObject& from, const TDrawObject& to,
                  int net) {
  // One search is shared by all starts. The first path found is marked and the rest are not tried.
  // Nothing is marked when no start reaches the target.
  TWirePathSearch search(drawing, &to);
  std::vector<TWire*> path;
  for (TWireNode* start : PathStarts(from, net)) {
    if (search.From(start, path)) {
      for (TWire* wire : path) wire->SetMarked(true);
      return;
    }
  }
}

// Marks go to top-level objects and wires; wires may lie in groups, never inside blocks.
void ClearMarksIn(TGroupObject& group) {
  // Every member's mark is cleared, blocks included. Only groups that are neither blocks nor nodes
  // are entered.
  for (TDrawObject* member : group.GetMemberList()) {
    member->SetMarked(false);
    if (member->IsControlBlock() || member->AsNode()) continue;
    if (auto* sub = dynamic_cast<TGroupObject*>(member)) ClearMarksIn(*sub);
  }
}

}  // namespace

void ForEachControlBlock(TGroupObject& root, const std::function<void(TControlBlock&)>& callback) {
  WalkBlocks(root, callback);
}

std::int32_t NumberDrawingNodes(TDrawing& drawing, std::int32_t& stateCounter) {
  drawing.ResetNodes();
  std::int32_t nodeCounter = 0;
  stateCounter = 0;
  drawing.NumberNodes(nodeCounter, stateCounter);
  // Summing blocks number their own links as they go; a block that answers IsSumBlock but
  // leaves them is caught here (numbered nodes are left alone).
  ForEachControlBlock(drawing, [&nodeCounter](TControlBlock& block) {
    if (!block.IsSumBlock()) return;
    for (TNode* port : block.Ports()) {
      for (const TNodeLink& link : port->Links()) {
        // Skips null links and nodes the drawing numbering already reached.
        if (!link.Node || link.Node->Number() != 0) continue;
        ++nodeCounter;
        // The counter is raised before use, so these extra nets continue after the last number
        // handed out by NumberNodes.
        link.Node->SetNumber(nullptr, nodeCounter);
      }
    }
  });
  // The result includes the extra summing-block nets, so it is the highest net number.
  return nodeCounter;
}

void CollectNodeNames(const TDrawing& drawing, std::map<int, std::string>& names) {
  for (TNodeBase* base : drawing.GetNodeList()) {
    const auto* node = dynamic_cast<const TNode*>(base);
    // Only output nodes name a net.
    if (!node || !node->IsOutput()) continue;
    const TDrawObject* owner = node->OwnerObject();
    const bool ownerIsBlock = owner && owner->IsControlBlock();
    // A summing node gives its owner's label to the net of every node linked to it.
    if (dynamic_cast<const TSumNode*>(node)) {
      if (!owner) continue;
      const std::string name = owner->GetLabelText();
      if (name.empty()) continue;
      for (const TNodeLink& link : node->Links())
        if (link.Node) StoreName(names, link.Node->Number(), name);
      continue;
    }
    if (node->Number() == 0) continue;
    // The block label and node label are joined with a dot: "PID" and "y" give "PID.y". Only the
    // part present is used when the other is empty, and the block part is used only when the owner
    // is a control block.
    const std::string blockName = ownerIsBlock ? owner->GetLabelText() : std::string();
    const std::string nodeName = node->GetLabelText();
    std::string name = blockName;
    if (!blockName.empty() && !nodeName.empty()) name += ".";
    name += nodeName;
    StoreName(names, node->Number(), name);
  }
}

TDrawObject* TopLevelObject(const TDrawing& drawing, const TDrawObject* obj) {
  const TCopyObject* current = obj;
  while (current && current->Owner() != &drawing) current = current->Owner();
  return const_cast<TDrawObject*>(dynamic_cast<const TDrawObject*>(current));
}

void CollectOpenNodes(TDrawing& drawing, TOpenNodes& nodes) {
  std::unordered_set<std::int32_t> outputNumbers;
  ForEachControlBlock(drawing, [&](TControlBlock& block) {
    for (TNode* node : block.Ports()) {
      // Disabled ports are never collected, whatever their links.
      if (!node->Enabled() || !IsOpen(*node, block)) continue;
      if (node->IsInput()) {
        nodes.Inputs.push_back(node);
      } else if (node->IsOutput()) {
        // Only the first output with a given net number is kept, so a net shared by several open
        // outputs is probed once.
        if (outputNumbers.insert(node->Number()).second) nodes.Outputs.push_back(node);
      } else {
        nodes.Others.push_back(node);
      }
    }
  });
}

void AddOpenInputsAndAllOutputs(TDrawing& drawing, TTimeSystem& system) {
  TOpenNodes open;
  CollectOpenNodes(drawing, open);
  const int nodeCount = system.NodeCount();
  // Indexed by net number, with index 0 unused, so net nodeCount is still in range.
  std::vector<char> driven(static_cast<std::size_t>(nodeCount) + 1, 0);
  const auto tie = [&](int net) {
    // One constant per net: two open inputs linked to each other share it.  A node without a
    // net (an unlinked summing input) has nothing to tie.
    if (net < 1 || net > nodeCount || driven[static_cast<std::size_t>(net)]) return;
    driven[static_cast<std::size_t>(net)] = 1;
    // Its port 1 takes the positive reference, which drives the net; negative references read.
    auto* constant = new TConstFunction(&system, 0);
    constant->SetPortRef(1, net);
  };
  for (const TNode* node : open.Inputs)
    if (!dynamic_cast<const TMultiInputNode*>(node)) tie(node->Number());
  std::vector<TNode*> outputs;
  for (TNode* node : open.Outputs)
    if (node->Number() != 0) outputs.push_back(node);
  // Only a system without any probe from the drawing gets "All outputs".
  if (system.Probes.empty() && !outputs.empty()) {
    auto* probe = new TProbeFunction(&system);
    probe->Caption = Translate("ids_timefrm_alloutputs");
    probe->SetPortCount(static_cast<int>(outputs.size()));
    for (std::size_t j = 0; j < outputs.size(); ++j) {
      // Negative references read their net: outputs on nets 4 and 7 give refs -4 and -7 on ports 1
      // and 2. SignalTypes is indexed from 0.
      probe->SetPortRef(static_cast<int>(j) + 1, -outputs[j]->Number());
      probe->SignalTypes[j] = outputs[j]->SignalType();
    }
    system.Probes.push_back(probe);
  }
  // A net that functions read but none drives (behind a wire whose start is free) would stop
  // the ordering of the network as if it were an unallowed feedback; it reads 0 like an open
  // input.
  std::vector<char> read(driven.size(), 0);
  for (const TSimFunction* fn : system.Children) {
    for (const TPortRef& port : fn->PortRefs) {
      const int net = port.Ref < 0 ? -port.Ref : port.Ref;
      if (net < 1 || net > nodeCount) continue;
      (port.Ref > 0 ? driven : read)[static_cast<std::size_t>(net)] = 1;
    }
  }
  // A net is tied here only if something reads it and no function writes it.
  for (int net = 1; net <= nodeCount; ++net)
    if (read[static_cast<std::size_t>(net)]) tie(net);
}

void LinkTransmitters(TTimeSystem& system) {
  std::vector<TSimFunction*> receivers, transmitters;
  system.CollectLinks(receivers, transmitters);
  std::vector<TSimFunction*> unlinked;
  for (TSimFunction* receiver : receivers) {
    const std::string name = LinkName(*receiver);
    // Only the first transmitter with a matching name is considered. If it has no port, the
    // receiver counts as unlinked even when a later transmitter of that name has one.
    const auto found = std::find_if(transmitters.begin(), transmitters.end(),
                                    [&](TSimFunction* t) { return SameName(LinkName(*t), name); });
    if (found == transmitters.end() || (*found)->GetPortCount() < 1) {
      unlinked.push_back(receiver);
      continue;
    }
    // The receiver copies the transmitter's net reference, so it reads whatever drives that net.
    receiver->SetPortRef(1, (*found)->GetPortRef(1));
  }
  // Receivers keep only copied references, so the transmitters can be deleted once all receivers
  // are done.
  for (TSimFunction* transmitter : transmitters) delete transmitter;
  // Without an error log, unlinked receivers go unreported.
  if (unlinked.empty() || !system.ErrorLog) return;
  const std::string text = Translate("ids_err_receivernotlinked");
  for (std::size_t i = 0; i < unlinked.size(); ++i) {
    const auto* obj = dynamic_cast<const TLogObject*>(unlinked[i]->Block);
    // All but the last report are errors; the last is fatal. All use code 18.
    system.ErrorLog->Add(i + 1 == unlinked.size() ? TLogKind::Fatal : TLogKind::Error, 18, text,
                         obj);
  }
}

void ClearLoopMarks(TDrawing& drawing) { ClearMarksIn(drawing); }

void MarkLoops(TDrawing& drawing, const TLoopList& loops) {
  ClearLoopMarks(drawing);
  for (const auto& loop : loops) {
    // previous is the last top-level object found. An entry without one resets it, so no wire path
    // is marked across that entry.
    const TDrawObject* previous = nullptr;
    int previousNet = 0;
    for (const TLoop::TEntry& entry : loop->Entries) {
      const auto* block = entry.Fn ? dynamic_cast<const TDrawObject*>(entry.Fn->Block) : nullptr;
      TDrawObject* top = block ? TopLevelObject(drawing, block) : nullptr;
      if (top) {
        top->SetMarked(true);
        // The wire path runs from the previous entry to this one on the net recorded with the
        // previous entry.
        if (previous) MarkWirePath(drawing, *previous, *top, previousNet);
      }
      previous = top;
      previousNet = entry.Node;
    }
  }
}

void TDrawingSim::BuildNetwork(TTimeSystem& system) {
  std::int32_t states = 0;
  const std::int32_t nets = NumberDrawingNodes(m_drawing, states);
  // No net at all means nothing to compile, so the run is logged as fatal and stopped here.
  if (nets == 0) {
    if (system.ErrorLog) system.ErrorLog->Add(TLogKind::Fatal, 23, Translate("ids_erruncompleteddiagram"));
    throw TSimException();
  }
  system.NodeNames.clear();
  CollectNodeNames(m_drawing, system.NodeNames);
  // The node count is one more than the highest net.
  system.SetNodeCount(nets + 1);
  ForEachControlBlock(m_drawing, [&system](TControlBlock& block) {
    // Each block creates its function and connects it before the next block is handled.
    block.CreateFunction(system);
    block.ConnectFunction();
  });
  // Probes are collected afresh, so AddOpenInputsAndAllOutputs sees only the drawing's own probes
  // when deciding on "All outputs".
  system.Probes.clear();
  system.CollectProbes(false, system.Probes);
  AddOpenInputsAndAllOutputs(m_drawing, system);
  system.XYFunctions.clear();
  system.CollectXYFunctions(system.XYFunctions);
  // The missing probes are logged as an error, but compilation still goes on.
  if (system.Probes.empty() && system.XYFunctions.empty() && system.ErrorLog)
    system.ErrorLog->Add(TLogKind::Error, 11, Translate("ids_errmissingprobes"));
  LinkTransmitters(system);
}

std::vector<TSimBlock*> TDrawingSim::ControlBlocks() {
  std::vector<TSimBlock*> blocks;
  ForEachControlBlock(m_drawing, [&blocks](TControlBlock& block) { blocks.push_back(&block); });
  return blocks;
}

void TDrawingSim::UpdateFunction(TSimBlock& block, const TSimProps& props, int paramSet) {
  // Blocks that are not control blocks are left unchanged.
  if (auto* control = dynamic_cast<TControlBlock*>(&block))
    control->UpdateFunction(props, paramSet);
}

void TDrawingSim::MarkLoops(const TLoopList& loops) { cvx::MarkLoops(m_drawing, loops); }

void TDrawingSim::ClearLoopMarks() { cvx::ClearLoopMarks(m_drawing); }

void TDrawingSim::SimulationFinished() { m_drawing.SimulationFinished(); }

std::string TCompileStatus::Title() const {
  // An empty title falls back to the caption.
  return Translate(TitleId.empty() ? CaptionId : TitleId);
}

std::string TCompileStatus::StatusLine() const {
  std::string line = Translate("ids_compstatdlg_status");
  // Without a status id, only the "Status:" text is returned.
  if (!StatusId.empty()) line += " " + Translate(StatusId);
  return line;
}

TCompileStatus CompileStatusOf(const TErrorLog& log, TCompileKind kind) {
  TCompileStatus status;
  status.CaptionId = "ids_compstatdlg_caption";
  status.TitleId =
      kind == TCompileKind::TimeSimulation ? "ids_compstatdlg_timesim" : "ids_compstatdlg_freqsim";
  status.Hints = log.HintCount();
  status.Warnings = log.WarningCount();
  status.Errors = log.ErrorCount();
  // Errors take precedence over warnings, and warnings over hints. StatusId stays empty when all
  // three counts are 0.
  if (status.Errors > 0)
    status.StatusId = "ids_compstatdlg_errorsoccured";
  else if (status.Warnings > 0)
    status.StatusId = "ids_compstatdlg_warningsoccured";
  else if (status.Hints > 0)
    status.StatusId = "ids_compstatdlg_hintsoccured";
  return status;
}

}  // namespace cvx
