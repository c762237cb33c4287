// SPDX-License-Identifier: GPL-3.0-or-later
// Drawings built in code for the compilation and frequency-model tests: blocks placed apart,
// wires between ports or to free points, parameters of set 0, and a time run of a drawing on
// the kernel's worker thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/engine/CVX_EngineFixtures.h"
#include "model/CVX_Compile.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"

namespace cvx::test {

// A new block of class T, moved by (x, y) and made a member of the drawing.
template <class T>
T* Place(TDrawing& drawing, std::int32_t x, std::int32_t y) {
  T* block = NewObject<T>();
  block->MoveBy(x, y);
  drawing.AddMember(block);
  return block;
}

// A wire from `from` (an output, or a free start 1000 units left of `to`) to `to` (an input,
// or a free end 1000 units right of `from`).  Exactly one of them may be nullptr.
inline TWire* Connect(TDrawing& drawing, TNode* from, TNode* to) {
  const TPoint a =
      from ? from->GetPosition() : TPoint{to->GetPosition().X - 1000, to->GetPosition().Y};
  TPoint b = to ? to->GetPosition() : TPoint{a.X + 1000, a.Y};
  if (b == a) b.Y += 300;
  auto* wire = NewObject<TWire>();
  wire->SetCorners({a, b});
  drawing.AddMember(wire);
  if (from) ConnectNodes(wire->End(0), from, LinkKind::Signal);
  if (to) ConnectNodes(wire->End(1), to, LinkKind::Signal);
  return wire;
}

inline TNode* In(const TControlBlock* block, int k = 0) {
  return block->Ports().at(static_cast<std::size_t>(k));
}
inline TNode* Out(const TControlBlock* block) {
  for (TNode* n : block->Ports())
    if (n->IsOutput()) return n;
  return nullptr;
}

// The value of set 0 of the parameter with the key (the block must have it).
inline void SetParam(TControlBlock* block, std::int32_t key, Extended value) {
  block->FindDataItem(key)->SetValue(0, value);
}

// One time run of a drawing through TDrawingSim on a worker thread.
struct TDrawingRun {
  explicit TDrawingRun(TDrawing& drawing) : Sim(drawing) {
    Context.ErrorLog = &Log;
    Context.Drawing = &Sim;
    Context.Curves = &Curves;
    Context.Props.TimeStep = 0.01L;
    Context.Props.SimTime = 0.1L;
    Context.Props.SamplingTime = 0.01L;
  }
  // True when the run was neither stopped nor aborted.
  bool Execute() {
    TTimeThread thread(Context);
    thread.Start();
    thread.WaitFor();
    return !thread.Aborted && !thread.Stopped;
  }
  // The log, one line per entry (for failure messages).
  std::string Lines() const {
    std::vector<std::string> lines;
    Log.ToStrings(lines);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  TErrorLog Log;
  TDrawingSim Sim;
  TRecordingCurves Curves;
  TTimeRunContext Context;
};

}  // namespace cvx::test
