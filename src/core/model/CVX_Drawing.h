// SPDX-License-Identifier: GPL-3.0-or-later
// TDrawing, the root of a diagram: a group that lists every node of the diagram, runs the
// end-of-edit clean-up (ApplyChanges), paints wires and nodes in error above everything else
// and creates comment boxes.  Beside it the operations the editor runs on a container: picking
// the object under the pointer, collecting the objects inside a rectangle and deleting objects,
// and the registration of every draw object class.  User-interface thread only, except that
// SimulationFinished may be called from a simulation's worker thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/CVX_SimProps.h"
#include "model/CVX_GroupObj.h"

namespace cvx {

class TDrawing;

// The wire part of the end-of-edit clean-up: removes wires whose end nodes lie less than 1 mm
// apart and merges wires that continue each other, uniting the areas to repaint into area.
// The wire module installs it.
using TWireCleanUp = void (*)(TDrawing& drawing, TRect& area);

class TDrawing : public TGroupObject {
  CVX_STREAMABLE(TDrawing)
 public:
  ~TDrawing() override;

  // Nodes of wires are appended; all other nodes go to the front, so that block and terminal
  // nodes come before wire nodes.
  void AddNode(TNodeBase* node) override;
  // Wire clean-up, signal types of block nodes, error texts, contents, ChangeFlags cleared,
  // OnChange, and a repaint of what the clean-up removed.
  void ApplyChanges() override;
  // Members in order; those with an error text and wires afterwards, then nodes that have an
  // error text or no link, so that they lie on top.
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  // A 3000 x 2000 comment box above and right of the subject's top-left corner; the drawing
  // owns it and it goes away with the subject.
  THintBox* AddHintBox(TDrawObject* subject) override;
  // The drawing is not named like a group of objects.
  std::string GetDefaultName() const override { return TDrawObject::GetDefaultName(); }

  // Called at the end of every ApplyChanges.
  std::function<void(TDrawing&)> OnChange;
  // 0 an ordinary drawing, 1 the structure of a custom block, 2 its symbol.
  std::uint8_t ViewKind = 0;
  // The number of parameter sets that the window's time settings ask for (their
  // ParamSetCount, set by the time settings command); runtime only, neither stored nor
  // copied.
  std::int32_t ParamSetCount = TSimProps{}.ParamSetCount;

  static void SetWireCleanUp(TWireCleanUp cleanUp);
};

// The object under the point for the select tool: first the container's nodes, then its
// selectable members from the topmost down; repeated clicks on stacked objects step downwards
// (an unselected object found after a selected one wins).  With deep set (Alt), editable
// parts of nodes and control blocks are answered.  filter, when given, limits the ranked
// candidates.  nullptr when nothing is hit.
TDrawObject* ObjectAt(TGroupObject& container, const TPoint& p, bool deep,
                      const TClassFilter& filter = {});

// Appends every visible, selectable member whose bounds lie inside r (in member order);
// true when any was found.
bool ObjectsInRect(const TGroupObject& container, const TRect& r,
                   std::vector<TDrawObject*>& result);

// Deletes a single member, or every member of a selection (each leaves the selection before
// it is freed; the emptied selection is freed too, so the caller gives up the pointer).  The
// member index of the first object deleted, or -1.
int DeleteObjects(TGroupObject& container, TDrawObject* object);
// Deletes each listed object that is still a member of the container.
int DeleteObjects(TGroupObject& container, const std::vector<TDrawObject*>& list);

// Registers every draw object class that files hold, with the containers and the stored
// picture.  Idempotent.
void RegisterDrawObjectClasses();

}  // namespace cvx
