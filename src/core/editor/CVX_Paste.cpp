// SPDX-License-Identifier: GPL-3.0-or-later
// Inserting objects of the own format: sifting and placing.
#include "editor/CVX_Paste.h"

#include <cstdint>

#include "base/CVX_Multilingual.h"
#include "model/CVX_DrawFile.h"
#include "model/CVX_GroupObj.h"
#include "model/CVX_Node.h"
#include "model/CVX_RectOps.h"

namespace cvx {

namespace {

// Only a TNode has its own position; any other node falls back to its centre.
TPoint NodePoint(const TNodeBase& node) {
  if (const auto* n = dynamic_cast<const TNode*>(&node)) return n->GetPosition();
  return node.GetCenter();
}

// Adds in 64 bits and saturates each coordinate to the 32-bit range, so a shift near the edge of
// the plane stops at the limit instead of wrapping.
TPoint Sum(const TPoint& a, std::int64_t dx, std::int64_t dy) {
  return TPoint{Saturate32(a.X + dx), Saturate32(a.Y + dy)};
}

}  // namespace

// Every pointer is wrapped before anything else runs, so refused objects, and all objects if
// accept throws, are freed when `owned` and `result` go out of scope.
TInsertion SiftInsertion(std::vector<TCopyObject*> objects, const TAcceptObject& accept) {
  std::vector<std::unique_ptr<TCopyObject>> owned(objects.begin(), objects.end());
  TInsertion result;
  for (auto& obj : owned) {
    TDrawObject* d = obj->AsDrawObject();
    if (!d || (accept && !accept(*d))) continue;  // freed with `owned`
    result.Objects.emplace_back(d);
    // Released only after emplace_back succeeded; if the push throws, `owned` still frees the
    // object, and afterwards only `result` owns it.
    obj.release();
  }
  if (result.Objects.empty()) result.Message = Translate("ids_manager_novalidobject");
  return result;
}

TInsertion ReadInsertion(TExtReader& reader, const TAcceptObject& accept) {
  std::vector<TCopyObject*> objects;
  ReadSelection(reader, objects);
  return SiftInsertion(std::move(objects), accept);
}

// Example: united bounds (0,0)-(200,100) give centre (100,50); target (500,300) with jitter (3,-2)
// gives dx 403, dy 248; the top-left anchor (0,0) moves to (403,248), a grid of 10 snaps it to
// (400,250), and the offset becomes (400,250).
TPoint InsertionOffset(const std::vector<TDrawObject*>& objects, const TPoint& target,
                       const TPoint& jitter, const std::function<TPoint(TPoint)>& snap) {
  TRect united{};
  for (const TDrawObject* obj : objects) united = UnionRect(united, obj->GetBounds());
  const TPoint centre = RectCenter(united);
  std::int64_t dx = std::int64_t{target.X} - centre.X + jitter.X;
  std::int64_t dy = std::int64_t{target.Y} - centre.Y + jitter.Y;
  TPoint anchor{united.Left, united.Top};
  for (const TDrawObject* obj : objects) {
    if (obj->GetNodeList().empty()) continue;
    anchor = NodePoint(*obj->GetNodeList().front());
    break;
  }
  const TPoint moved = Sum(anchor, dx, dy);
  const TPoint snapped = snap ? snap(moved) : moved;
  // The snap's correction is added to the whole shift, so every object moves by the same amount
  // that puts the anchor on the grid.
  dx += std::int64_t{snapped.X} - moved.X;
  dy += std::int64_t{snapped.Y} - moved.Y;
  return TPoint{Saturate32(dx), Saturate32(dy)};
}

std::vector<TDrawObject*> InsertObjects(TGroupObject& container, TInsertion& insertion,
                                        const TPoint& target, const TPoint& jitter,
                                        const std::function<TPoint(TPoint)>& snap) {
  std::vector<TDrawObject*> added;
  added.reserve(insertion.Objects.size());
  for (auto& obj : insertion.Objects) {
    TDrawObject* raw = obj.get();
    container.AddMember(raw);
    // A container that refuses the object leaves it with the insertion, which frees it.
    if (raw->Group() != &container) continue;
    obj.release();
    // Sizes of texts are known only once they are measured in the window.
    raw->UpdateIfModified();
    added.push_back(raw);
  }
  // Accepted slots were released and hold nullptr; only the refused objects are left in the
  // insertion.
  std::erase(insertion.Objects, nullptr);
  if (added.empty()) return added;
  // Computed after every object was measured in the window, so the united bounds use the final
  // text sizes.
  const TPoint offset = InsertionOffset(added, target, jitter, snap);
  for (TDrawObject* obj : added) obj->MoveBy(offset.X, offset.Y);
  return added;
}

}  // namespace cvx
