// SPDX-License-Identifier: GPL-3.0-or-later
// Compilation of a drawing into the function network of a time run: net numbering, node
// names, the blocks' functions and their ports, constants for open inputs, the "All outputs"
// probe, links from transmitters to receivers, the red marks of algebraic loops, and the
// figures of the compiler status dialog.  TDrawingSim is the drawing as TTimeSystem sees it;
// the frequency model (CVX_FreqAssembly) reuses the numbering.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/CVX_TimeSystem.h"

namespace cvx {

class TControlBlock;
class TDrawObject;
class TDrawing;
class TErrorLog;
class TGroupObject;
class TNode;

// Calls back for every control block below root, in member order, depth first through the
// groups.  Blocks are not searched further: custom blocks compile their inner objects
// themselves.  The member lists must not change during the walk.
void ForEachControlBlock(TGroupObject& root, const std::function<void(TControlBlock&)>& callback);

// ResetNodes, then NumberNodes with both counters from 0; afterwards every node linked to the
// input or output node of a summing block that still has no number gets one of its own.
// Returns the node counter N (nets are 1 … N); stateCounter receives what the blocks count
// for the frequency model.
std::int32_t NumberDrawingNodes(TDrawing& drawing, std::int32_t& stateCounter);

// Net number -> display name, from the outputs among the drawing's nodes (the first name
// stored for a number is kept; line feeds are dropped, carriage returns become blanks).
void CollectNodeNames(const TDrawing& drawing, std::map<int, std::string>& names);

// The top-level object that contains obj: the member of the drawing it belongs to (obj itself
// when it is one), or nullptr when obj does not belong to the drawing.
TDrawObject* TopLevelObject(const TDrawing& drawing, const TDrawObject* obj);

// The nodes that compilation treats as open (see CollectOpenNodes).  Not owned.
struct TOpenNodes {
  std::vector<TNode*> Inputs;
  std::vector<TNode*> Outputs;  // no two with the same net number
  std::vector<TNode*> Others;   // undirected
};

// The enabled ports of the drawing's control blocks that have no link, no signal link, whose
// only link goes to a terminal, inputs none of whose linked nodes is an output, and the
// output nodes of output blocks; sorted by direction.
void CollectOpenNodes(TDrawing& drawing, TOpenNodes& nodes);

// Ties every open input (other than a multi-input node) to a constant 0 and, when the system
// has no probe function, records every collected output in one probe "All outputs".  Then every
// net that the functions read but none drives is tied to 0 too, one constant per net.
void AddOpenInputsAndAllOutputs(TDrawing& drawing, TTimeSystem& system);

// Receivers read the net of the transmitter of the same name (letter case ignored); the
// transmitter functions are destroyed.  Each receiver without a transmitter is reported
// (code 18), the last one fatally (raises TSimException).  A function's name is its block's
// label text.
void LinkTransmitters(TTimeSystem& system);

// Clears the loop mark of the drawing's members and of the members of its groups (blocks and
// nodes are not searched: marks go to top-level objects and wires only).
void ClearLoopMarks(TDrawing& drawing);
// ClearLoopMarks, then marks the top-level objects of every loop's functions and the wires of
// one wire path between consecutive ones on the net through which the loop passes.
void MarkLoops(TDrawing& drawing, const TLoopList& loops);

// The drawing as a time run uses it.  Every call comes from the run's worker thread while the
// drawing is write-protected; the drawing must outlive the object.
class TDrawingSim : public TSimDrawing {
 public:
  explicit TDrawingSim(TDrawing& drawing) : m_drawing(drawing) {}

  // The compilation steps: numbering (code 23, fatal, without any net), node names, node
  // count, every block's function and ports, probes, open inputs and "All outputs", XY
  // functions, code 11 (an error) without probe and XY function, transmitter links.
  void BuildNetwork(TTimeSystem& system) override;
  // Every control block of the drawing in member order.
  std::vector<TSimBlock*> ControlBlocks() override;
  // The block's SetupFunction for the set; whatever it throws reaches the system, which
  // reports it on the block (kind 4, code 41).
  void UpdateFunction(TSimBlock& block, const TSimProps& props, int paramSet) override;
  void MarkLoops(const TLoopList& loops) override;
  void ClearLoopMarks() override;
  void SimulationFinished() override;
  void SetTimeSystem(TTimeSystem* system) override { m_system = system; }

  TDrawing& Drawing() const { return m_drawing; }
  // The running system, or nullptr outside a run.
  TTimeSystem* TimeSystem() const { return m_system; }

 private:
  TDrawing& m_drawing;
  TTimeSystem* m_system = nullptr;
};

// What the compiler status dialog shows for a log.
enum class TCompileKind { TimeSimulation, FrequencySimulation };
struct TCompileStatus {
  std::string CaptionId;  // "ids_compstatdlg_caption", shown until the title replaces it
  std::string TitleId;    // time or frequency simulation
  int Hints = 0;
  int Warnings = 0;
  int Errors = 0;  // fatal entries included
  // errors, else warnings, else hints occurred; empty for an empty log.
  std::string StatusId;

  std::string Title() const;
  // "Status:" and the status text, or "Status:" alone.
  std::string StatusLine() const;
};
TCompileStatus CompileStatusOf(const TErrorLog& log, TCompileKind kind);

}  // namespace cvx
