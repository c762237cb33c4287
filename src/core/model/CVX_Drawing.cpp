// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing, picking, rectangle selection, deleting and class registration.
#include "model/CVX_Drawing.h"

#include "model/CVX_ClassIds.h"
#include "model/CVX_Node.h"
#include "model/CVX_TextObj.h"

namespace cvx {

namespace {

// Holds the wire clean-up for all drawings at once; it stays null until SetWireCleanUp installs
// one, and ApplyChanges then skips that step.
TWireCleanUp g_wireCleanUp = nullptr;

// Every member below the group (groups included) and every node the group lists.
void VisitAll(TGroupObject& group, const std::function<void(TDrawObject&)>& visit) {
  // The loop walks its own copy of the list, so a visit that changes the group's member list does
  // not disturb it.
  const std::vector<TDrawObject*> members = group.GetMemberList();
  for (TDrawObject* m : members) {
    visit(*m);
    // Depth first: a group is visited before its own members.
    if (auto* inner = dynamic_cast<TGroupObject*>(m)) VisitAll(*inner, visit);
  }
}

// A part of a node or control block that Alt-clicks reach: hit, and selectable inside a
// symbol or editable in place at the point.
TDrawObject* EditablePartAt(const TGroupObject& owner, const TPoint& p) {
  for (TDrawObject* m : owner.GetMemberList()) {
    if (!m->HitTest(p, 0)) continue;
    // The first qualifying member in list order wins; a member that is hit but neither selectable
    // in a symbol nor editable at the point is passed over.
    if (m->HasOption(DrawOption::SelectableInSymbol) ||
        (m->HasOption(DrawOption::EditableAsPart) && m->CanEditTextAt(p)))
      return m;
  }
  return nullptr;
}

// The ranking of ObjectAt: S the first selected candidate, U the first unselected one.
class TRanking {
 public:
  explicit TRanking(const TClassFilter& filter) : m_filter(filter) {}

  // The answer when the candidate ends the search.
  TDrawObject* Rank(TDrawObject* candidate, bool secondPhase) {
    // A candidate the filter rejects leaves the ranking unchanged, so the search goes on.
    if (m_filter && !m_filter(*candidate)) return nullptr;
    if (candidate->IsSelected()) {
      if (!Selected) Selected = candidate;
      return nullptr;
    }
    // Example: a selected A is ranked first and an unselected B second, so B is answered at once.
    // In the second phase a Fixed B is only recorded, so the click stays on A.
    if (Selected && !(secondPhase && candidate->HasOption(DrawOption::Fixed))) return candidate;
    if (!Unselected) Unselected = candidate;
    return nullptr;
  }

  TDrawObject* Selected = nullptr;
  TDrawObject* Unselected = nullptr;

 private:
  const TClassFilter& m_filter;
};

}  // namespace

TDrawing::~TDrawing() { Dispose(); }

void TDrawing::SetWireCleanUp(TWireCleanUp cleanUp) { g_wireCleanUp = cleanUp; }

void TDrawing::AddNode(TNodeBase* node) {
  if (!node) return;
  InsertNode(node->BelongsToWire() ? NodeCount() : 0, node);
}

void TDrawing::ApplyChanges() {
  // While updates are locked nothing is cleared, so the pending changes wait for a later call.
  if (UpdateLock() > 0) return;
  // Starts empty; the clean-up unites into it what it removes, and the repaint at the end runs
  // only if it is no longer empty.
  TRect area{};
  if (g_wireCleanUp) g_wireCleanUp(*this, area);
  const std::vector<TNodeBase*> nodes = GetNodeList();
  for (TNodeBase* node : nodes) node->PassSignalType();
  VisitAll(*this, [](TDrawObject& obj) { obj.UpdateErrorText(); });
  // The node list is walked apart from the members that VisitAll reaches.
  for (TNodeBase* node : GetNodeList()) node->UpdateErrorText();
  UpdateIfModified();
  ClearChanges();
  if (OnChange) OnChange(*this);
  if (Window() && !IsEmptyRect(area)) Window()->InvalidateModelRect(area, 0, true);
}

void TDrawing::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  if (!IsVisible()) return;
  TModelWindow* window = Window();
  const bool hideSelected = window && window->HidesSelectedObjects();
  std::vector<TDrawObject*> deferred;
  for (TDrawObject* m : GetMemberList()) {
    if (!m->IsVisible()) continue;
    // An empty clip paints everything. The bounds are widened by 1 so that an object touching the
    // clip edge is still painted.
    if (!IsEmptyRect(clip) && !RectsIntersect(InflateRect(m->GetBounds(), 1, 1), clip)) continue;
    if (hideSelected && m->IsSelected()) continue;
    if (!m->ErrorText().empty() || m->IsWire()) {
      deferred.push_back(m);
      continue;
    }
    m->Paint(canvas, ruler, clip);
    // A cancelled paint returns at once, before any deferred object is drawn.
    if (window && window->PaintCancelled()) return;
  }
  for (TNodeBase* node : GetNodeList()) {
    const auto* owner = dynamic_cast<const TDrawObject*>(node->Owner());
    // Only nodes whose owner is visible are drawn here, and only those in error or without a link.
    if (owner && owner->IsVisible() && (!node->ErrorText().empty() || node->LinkCount() == 0))
      deferred.push_back(node);
  }
  for (TDrawObject* obj : deferred) {
    obj->Paint(canvas, ruler, clip);
    if (window && window->PaintCancelled()) return;
  }
}

THintBox* TDrawing::AddHintBox(TDrawObject* subject) {
  if (!subject || subject == this) return nullptr;
  constexpr std::int32_t width = 3000, height = 2000;
  const TRect s = subject->GetBounds();
  // The sums are made in 64 bits so that a subject near the 32-bit limits cannot overflow before
  // narrowing. Example: Left 0, Top 5000 gives cx 2500, cy 3000 and the rect (1000, 2000, 4000,
  // 4000).
  const std::int64_t cx = std::int64_t{s.Left} + 1000 + width / 2;
  const std::int64_t cy = std::int64_t{s.Top} - 1000 - height / 2;
  auto* box = NewObject<THintBox>(nullptr);
  box->SetBounds(TRect{Saturate32(cx - width / 2), Saturate32(cy - height / 2),
                       Saturate32(cx + width / 2), Saturate32(cy + height / 2)});
  AddMember(box);
  box->SetSubject(subject);
  return box;
}

TDrawObject* ObjectAt(TGroupObject& container, const TPoint& p, bool deep,
                      const TClassFilter& filter) {
  TRanking ranking(filter);
  // Nodes are searched only when the container is not itself a node.
  if (!container.AsNode()) {
    for (TNodeBase* node : container.GetNodeList()) {
      if (!node->HitTest(p, 0)) continue;
      auto* owner = dynamic_cast<TDrawObject*>(node->Owner());
      // The node itself is answered when it has no draw object owner, belongs to the drawing or to
      // the container, or passes the filter.
      if (!owner || dynamic_cast<TDrawing*>(owner) || owner == &container ||
          (filter && filter(*node)))
        return node;
      if (deep) {
        if (TDrawObject* part = EditablePartAt(*node, p)) return part;
        continue;
      }
      if (!owner->HasOption(DrawOption::Selectable)) continue;
      TDrawObject* outer = owner;
      // The search climbs to the outermost group below the container, so a click on a grouped
      // block's node ranks the whole group.
      while (outer->Group() && outer->Group() != &container &&
             !dynamic_cast<TDrawing*>(outer->Group()))
        outer = outer->Group();
      if (TDrawObject* answer = ranking.Rank(outer, false)) return answer;
    }
    // After the nodes, an unselected hit wins over a selected one, and the members are not
    // searched.
    if (ranking.Unselected) return ranking.Unselected;
    if (ranking.Selected) return ranking.Selected;
  }
  const std::vector<TDrawObject*>& members = container.GetMemberList();
  // Members are searched last to first, and Paint draws them first to last, so the topmost is
  // tried first.
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    TDrawObject* m = *it;
    if (!m->HasOption(DrawOption::Selectable) || !m->HitTest(p, 0)) continue;
    auto* block = deep && m->IsControlBlock() ? dynamic_cast<TGroupObject*>(m) : nullptr;
    if (block) {
      if (TDrawObject* part = EditablePartAt(*block, p)) return part;
    }
    if (TDrawObject* answer = ranking.Rank(m, true)) return answer;
  }
  // Example: a selected A above a Fixed, unselected B answers A. Without a selected hit the first
  // unselected one, or nullptr, is answered.
  if (ranking.Selected && (!ranking.Unselected || ranking.Unselected->HasOption(DrawOption::Fixed)))
    return ranking.Selected;
  return ranking.Unselected;
}

bool ObjectsInRect(const TGroupObject& container, const TRect& r,
                   std::vector<TDrawObject*>& result) {
  bool found = false;
  for (TDrawObject* m : container.GetMemberList()) {
    // Only direct members whose bounds lie wholly inside r count; a partial overlap is ignored.
    // result is appended to, never cleared.
    if (m->HasOption(DrawOption::Selectable) && m->IsVisible() && RectInside(m->GetBounds(), r)) {
      result.push_back(m);
      found = true;
    }
  }
  return found;
}

int DeleteObjects(TGroupObject& container, TDrawObject* object) {
  if (!object) return -1;
  auto* selection = dynamic_cast<TSelectObject*>(object);
  if (!selection) return container.DeleteMember(object);
  int first = -1;
  // The list is read anew each time: freeing one member may free others (its dependents),
  // which leave the selection as they go.
  while (selection->MemberCount() > 0) {
    TDrawObject* member = selection->GetMember(0);
    selection->RemoveMember(member);
    const int index = container.DeleteMember(member);
    // The index of the first member deleted is kept. Later deletions do not change it.
    if (first < 0) first = index;
  }
  delete selection;
  return first;
}

int DeleteObjects(TGroupObject& container, const std::vector<TDrawObject*>& list) {
  int first = -1;
  for (TDrawObject* obj : list) {
    // An entry freed with an earlier one is no longer a member; it is compared, never used.
    if (container.IndexOfMember(obj) < 0) continue;
    const int index = container.DeleteMember(obj);
    if (first < 0) first = index;
  }
  return first;
}

void RegisterDrawObjectClasses() {
  RegisterPrimitiveClasses();
  // Texts, tables and parameter displays, and the hooks that make block labels texts.
  RegisterTextClasses();
  RegisterCopyClass<TDrawing>(ClassIds::TDrawing);
  // Nodes and wires, and the wire clean-up of ApplyChanges.
  RegisterNodeClasses();
}

}  // namespace cvx
