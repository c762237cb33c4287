// SPDX-License-Identifier: GPL-3.0-or-later
// Building the frequency model of a drawing.
#include "frequency/CVX_FreqAssembly.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "frequency/CVX_FreqContributions.h"
#include "model/CVX_Compile.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"

namespace cvx {

namespace {

// Ports of control blocks of this kind are never marked as candidates in MarkCandidates.
constexpr std::uint8_t kSourceKind = 1;

// Matches the class name exactly, so a null object or any other class name gives false.
bool IsOutBlock(const TDrawObject* obj) {
  return obj && std::string_view(obj->ClassName()) == "TOutBlock";
}

// Walks nested groups depth first in member order. A control block is collected when it is a
// TSOMIProbe and is never descended into; nodes and wires are skipped before the group cast. This
// order is the one the 1-based probe index of FillGenericFreqData counts.
void CollectProbes(TGroupObject& group, std::vector<TControlBlock*>& probes) {
  for (TDrawObject* member : group.GetMemberList()) {
    if (member->IsControlBlock()) {
      if (auto* probe = dynamic_cast<TSOMIProbe*>(member)) probes.push_back(probe);
      continue;
    }
    if (member->AsNode() || member->IsWire()) continue;
    if (auto* sub = dynamic_cast<TGroupObject*>(member)) CollectProbes(*sub, probes);
  }
}

// Compares byte by byte after std::tolower; the four-iterator std::equal makes labels of different
// length unequal.
bool SameLabel(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The net of the block's first port in that direction, 0 when it has none.
int FirstPortNet(const TControlBlock& block, bool output) {
  // Ports are taken in the order Ports returns them, so only the first matching one counts.
  for (const TNode* port : block.Ports()) {
    if (output ? port->IsOutput() : port->IsInput()) return port->Number();
  }
  return 0;
}

// Only signal links that point to a node are listed; a null node gives an empty list.
std::vector<int> LinkedNets(const TNode* node) {
  std::vector<int> nets;
  if (!node) return nets;
  for (const TNodeLink& link : node->Links())
    if (link.Kind == LinkKind::Signal && link.Node) nets.push_back(link.Node->Number());
  return nets;
}

// Three cases become candidates: wire nodes with no links, any node owned by a terminal, and
// enabled ports of non-source control blocks that have no signal link or are outputs of a
// TOutBlock. XY nodes and other non-block nodes are skipped.
void MarkCandidates(const TDrawing& drawing, TSystemData& data) {
  for (TNodeBase* base : drawing.GetNodeList()) {
    const auto* node = dynamic_cast<const TNode*>(base);
    if (!node) continue;
    if (dynamic_cast<const TWireNode*>(node)) {
      if (node->LinkCount() == 0) data.MarkCandidate(node->Number());
      continue;
    }
    const TDrawObject* owner = node->OwnerObject();
    if (owner && owner->IsTerminal()) {
      data.MarkCandidate(node->Number());
      continue;
    }
    if (!dynamic_cast<const TBlockNode*>(node) || dynamic_cast<const TXYNode*>(node)) continue;
    const auto* block = dynamic_cast<const TControlBlock*>(owner);
    if (!block || !node->Enabled() || block->BlockKind() == kSourceKind) continue;
    if (!node->HasSignalLink() || (node->IsOutput() && IsOutBlock(block)))
      data.MarkCandidate(node->Number());
  }
}

}  // namespace

std::vector<TControlBlock*> FrequencyProbes(TGroupObject& root) {
  std::vector<TControlBlock*> probes;
  CollectProbes(root, probes);
  return probes;
}

std::vector<TControlBlock*> Receivers(TGroupObject& root) {
  std::vector<TControlBlock*> receivers;
  ForEachControlBlock(root, [&receivers](TControlBlock& block) {
    if (block.IsReceiver()) receivers.push_back(&block);
  });
  return receivers;
}

const TControlBlock* TransmitterOf(const TControlBlock& receiver,
                                   const std::vector<TControlBlock*>& transmitters) {
  const std::string name = receiver.GetLabelText();
  for (const TControlBlock* transmitter : transmitters) {
    if (transmitter && SameLabel(transmitter->GetLabelText(), name)) return transmitter;
  }
  return nullptr;
}

void FillGenericFreqData(const TDrawing& drawing, const std::vector<TControlBlock*>& probes,
                         const std::vector<TControlBlock*>& receivers,
                         const std::vector<TControlBlock*>& transmitters, TSystemData& data) {
  // Candidates are marked only in the first pass.
  if (data.Pass() == 1) MarkCandidates(drawing, data);
  for (const TControlBlock* receiver : receivers) {
    const TControlBlock* transmitter = TransmitterOf(*receiver, transmitters);
    // A receiver with no matching transmitter passes nullopt; a transmitter with no input port
    // passes 0.
    const std::optional<int> source =
        transmitter ? std::optional<int>(FirstPortNet(*transmitter, false)) : std::nullopt;
    FillReceiver(data, source, FirstPortNet(*receiver, true), receiver);
  }
  // ProbeIndex counts from 1 into probes, so index 1 is probes[0]; 0 or an index past the end
  // fills no probe data.
  const int index = data.ProbeIndex();
  if (index < 1 || index > static_cast<int>(probes.size())) return;
  const TControlBlock* probe = probes[static_cast<std::size_t>(index - 1)];
  const TNode* input = nullptr;
  const TNode* output = nullptr;
  // The first input and the first output are picked independently, whatever order the ports come
  // in.
  for (const TNode* port : probe->Ports()) {
    if (port->IsInput() && !input) input = port;
    if (port->IsOutput() && !output) output = port;
  }
  FillFreqProbe(data, index, probe->GetLabelText(), LinkedNets(input), LinkedNets(output));
}

TFreqAssembly BuildFrequencyModel(TDrawing& drawing, const TSimProps& props, int probeIndex,
                                  std::int32_t paramSet, TErrorLog& log) {
  drawing.ResetNodes();
  TFreqAssembly result;
  std::uint32_t kinds = 0;
  std::vector<TControlBlock*> nonLinear;
  CollectBlockKinds(drawing, kinds, &result.Transmitters, &nonLinear);
  // The non-linear blocks are only reported here; building goes on.
  const std::vector<const TLogObject*> refused(nonLinear.begin(), nonLinear.end());
  ReportNonlinearBlocks(log, refused);
  // Every block prepares its frequency data for the chosen parameter set before the nodes are
  // numbered and the data is assembled.
  ForEachControlBlock(drawing,
                      [&](TControlBlock& block) { block.PrepareFrequencyData(props, paramSet); });
  std::int32_t internalCount = 0;
  const std::int32_t nets = NumberDrawingNodes(drawing, internalCount);
  CollectNodeNames(drawing, result.NodeNames);
  const std::vector<TControlBlock*> probes = FrequencyProbes(drawing);
  const std::vector<TControlBlock*> receivers = Receivers(drawing);
  result.Data = std::make_unique<TSystemData>(probeIndex, log, internalCount, nets);
  // For each pass Assemble makes, the generic data is filled first and the drawing's own data
  // after it, with the same pass number.
  result.ChosenInput = result.Data->Assemble([&](TSystemData& data) {
    FillGenericFreqData(drawing, probes, receivers, result.Transmitters, data);
    drawing.FillFreqSystemData(props, paramSet, data, data.Pass());
  });
  return result;
}

}  // namespace cvx
