// SPDX-License-Identifier: GPL-3.0-or-later
// Groups, the selection, blocks with caption labels and the node base.
#include "model/CVX_GroupObj.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <ostream>
#include <unordered_set>

#include "base/CVX_Multilingual.h"

namespace cvx {

namespace {

TLabelHooks g_labelHooks;

// Walks the owner chain upward starting at the owner of obj, so an object is never its own
// ancestor, and a null obj gives false. InsertMember uses this to refuse to place a group inside
// one of its own descendants, which would make the ownership chain circular.
bool IsAncestorOf(const TCopyObject* ancestor, const TCopyObject* obj) {
  for (const TCopyObject* o = obj ? obj->Owner() : nullptr; o; o = o->Owner()) {
    if (o == ancestor) return true;
  }
  return false;
}

// Combines the values of the members that have an attribute: the first value found replaces
// "not present"; a differing value (or a member that is itself mixed) makes the result mixed.
template <class V>
class TCombined {
 public:
  // The result starts at notPresent. For example, adding 3, then notPresent, then 3 leaves 3,
  // while adding 3 and then 5 gives mixed.
  TCombined(V notPresent, V mixed)
      : m_notPresent(notPresent), m_mixed(mixed), m_value(notPresent) {}
  // False once the result is mixed.
  bool Add(V value) {
    // A member reporting notPresent leaves the result unchanged. Once the result is mixed, every
    // later call returns false and keeps it mixed.
    if (value == m_notPresent) return true;
    if (value == m_mixed || (m_value != m_notPresent && value != m_value)) {
      m_value = m_mixed;
      return false;
    }
    m_value = value;
    return true;
  }
  V Value() const { return m_value; }

 private:
  V m_notPresent;
  V m_mixed;
  V m_value;
};

// Only members whose AttributeKinds bitmask includes kind take part. The loop stops at the first
// value that makes the result mixed, since nothing can change it after that. With no matching
// members, the result is notPresent.
template <class V>
V CombineMembers(const std::vector<TDrawObject*>& members, std::uint8_t kind, V notPresent, V mixed,
                 V (TDrawObject::*get)() const) {
  TCombined<V> combined(notPresent, mixed);
  for (const TDrawObject* m : members) {
    if ((m->AttributeKinds() & kind) && !combined.Add((m->*get)())) break;
  }
  return combined.Value();
}

// Passes the value to every member that has the attribute's kind, inside one update.
template <class V>
void SetMembers(TGroupObject& group, std::uint8_t kind, void (TDrawObject::*set)(V), V value) {
  // Members whose AttributeKinds lack kind are left untouched.
  TUpdateScope update(group);
  for (TDrawObject* m : group.GetMemberList())
    if (m->AttributeKinds() & kind) (m->*set)(value);
}

// Applies the TCombined rule in place to one field. A mixed field stays mixed, a notPresent value
// is ignored, and a field still holding notPresent takes the first real value.
template <class V>
void CombineField(V& field, V value, V notPresent, V mixed) {
  if (value == notPresent || field == mixed) return;
  if (value == mixed || (field != notPresent && field != value))
    field = mixed;
  else
    field = value;
}

// Compares lengths first, then each character through tolower. The unsigned char cast keeps
// tolower's argument in range for negative char values.
bool SameFaceIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches objects for FindMembers: matches are collected, other groups searched.
void SearchObjects(const std::vector<TDrawObject*>& objects, std::vector<TDrawObject*>& list,
                   const TClassFilter& filter, bool flat, bool inner) {
  // A matching object is collected but not descended into. An unmatched group is searched
  // recursively unless flat is set. With inner set, a control block's inner objects are searched
  // too; the static_cast relies on IsControlBlock being true only for TBlockObject instances.
  for (TDrawObject* m : objects) {
    if (filter(*m)) {
      list.push_back(m);
      continue;
    }
    if (flat) continue;
    auto* group = dynamic_cast<TGroupObject*>(m);
    if (!group) continue;
    SearchObjects(group->GetMemberList(), list, filter, flat, inner);
    if (inner && m->IsControlBlock()) {
      if (const auto* innerObjects = static_cast<TBlockObject*>(group)->InnerObjects())
        SearchObjects(*innerObjects, list, filter, flat, inner);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGroupObject

TGroupObject::~TGroupObject() { Dispose(); }

// Resets the member list and frame bounds, so a fresh group starts empty and gets its geometry
// from InsertMember or SetBounds.
void TGroupObject::InitDefaults() {
  TBoxObject::InitDefaults();
  PutOptions(DrawOption::Decomposable | DrawOption::Group | DrawOption::DelayedDrag, true);
  m_members.clear();
  m_frameBounds = TRect{};
}

// Groups report the text, pen and fill kinds, so a parent group's attribute getters and setters
// include them and reach their members.
void TGroupObject::InitClassData() {
  TBoxObject::InitClassData();
  SetAttributeKinds(AttrKind::Text | AttrKind::Pen | AttrKind::Fill);
}

// Each source member is mapped through Corresponding to its copy. A copy is kept only if this
// group owns it and it is not yet listed. A member with no copy is dropped. The back-pointer is
// set directly, so no bounds update or member-added notification happens here.
void TGroupObject::AssignData(const TCopyObject& source) {
  TBoxObject::AssignData(source);
  const auto& src = dynamic_cast<const TGroupObject&>(source);
  m_frameBounds = src.m_frameBounds;
  m_members.clear();
  for (const TDrawObject* member : src.m_members) {
    TDrawObject* copy = Corresponding(src, member);
    if (copy && copy->Owner() == this && IndexOfMember(copy) < 0) {
      m_members.push_back(copy);
      copy->m_group = this;
    }
  }
}

void TGroupObject::ReadData(TExtReader& reader) {
  TBoxObject::ReadData(reader);
  m_frameBounds = reader.ReadRect();
  // A reference to each member, at least two bytes each.
  const std::int32_t count = reader.ReadCount(std::numeric_limits<std::int32_t>::max());
  // Each slot is sized up front so every callback fills its own index, even if references resolve
  // out of order. A null or non-drawing reference leaves its slot null.
  m_readRefs->Members.assign(static_cast<std::size_t>(count), nullptr);
  for (std::int32_t i = 0; i < count; ++i) {
    ReadReferenceWith(reader, [this, i](TCopyObject* obj) {
      m_readRefs->Members[static_cast<std::size_t>(i)] = obj ? obj->AsDrawObject() : nullptr;
    });
  }
}

// The order must match ReadData: base data, frame rectangle, member count, then one reference per
// member.
void TGroupObject::WriteData(TExtWriter& writer) const {
  TBoxObject::WriteData(writer);
  writer.WriteRect(m_frameBounds);
  writer.WriteInteger(static_cast<std::int32_t>(m_members.size()));
  for (const TDrawObject* member : m_members) WriteReference(writer, member);
}

void TGroupObject::ReferencesResolved() {
  if (m_readRefs) {
    // A member must be one of the group's own children, listed once: the group owns what it
    // lists, and nothing else may claim it.
    // (Short lists are searched; a drawing's thousands of members get a set.)
    const bool large = m_readRefs->Members.size() > 32;
    // The set is filled only in the large case; short lists fall back to the linear IndexOfMember
    // search.
    std::unordered_set<const TDrawObject*> listed;
    if (large) listed.insert(m_members.begin(), m_members.end());
    const auto isListed = [&](const TDrawObject* obj) {
      return large ? listed.count(obj) > 0 : IndexOfMember(obj) >= 0;
    };
    for (TDrawObject* member : m_readRefs->Members) {
      // Skips null slots, the group itself, objects owned elsewhere and duplicates. For example,
      // references [A, A, B], where B has another owner, leave the members as [A].
      if (!member || member == this || member->Owner() != this || isListed(member)) continue;
      m_members.push_back(member);
      if (large) listed.insert(member);
      member->m_group = this;
    }
    // A child that names this group without being listed by it belongs to no group.  (The
    // children are resolved after this, and only check that their group is their owner.)
    for (int i = 0; i < ChildCount(); ++i) {
      TDrawObject* child = GetChild(i)->AsDrawObject();
      if (child && child->m_group == this && !isListed(child)) child->m_group = nullptr;
    }
  }
  // The base class runs only after the member list and children's back-pointers have been fixed
  // up.
  TBoxObject::ReferencesResolved();
}

// The first bounds set on an empty group are taken as they are, and the frame bounds too. After
// that, a new rectangle is reached by scaling the members from the old bounds onto the new ones;
// an unchanged rectangle does nothing.
void TGroupObject::SetBounds(const TRect& r) {
  const TRect n = NormalizeRect(r);
  if (IsEmptyRect(m_bounds)) {
    TUpdateScope update(*this);
    m_bounds = m_frameBounds = n;
    Changed(ChangeFlag::Geometry);
    SetModified(true);
    return;
  }
  if (n == m_bounds) return;
  Transform(TTransformMapping::Make(m_bounds, n, DrawOption::TransformMask));
}

// InCustomBlocks holds only if it also holds for every member; an empty group passes the member
// check.
bool TGroupObject::HasOption(std::uint32_t mask) const {
  if (!TBoxObject::HasOption(mask)) return false;
  if (!(mask & DrawOption::InCustomBlocks)) return true;
  return std::all_of(m_members.begin(), m_members.end(),
                     [](const TDrawObject* m) { return m->HasOption(DrawOption::InCustomBlocks); });
}

void TGroupObject::SetSelected(bool on) {
  TBoxObject::SetSelected(on);
  for (TDrawObject* m : m_members) m->SetSelected(on);
}

// Each member is refreshed first, so its bounds are current. Bounds come from visible members
// only, while the frame comes from members with AffectsAxes whatever their visibility. When no
// such frame exists, the frame equals the bounds.
void TGroupObject::UpdateContents() {
  TRect bounds{}, frame{};
  for (TDrawObject* m : m_members) {
    m->UpdateIfModified();
    if (m->Options() & DrawOption::AffectsAxes) frame = UnionRect(frame, m->GetFrameBounds());
    if (m->IsVisible()) bounds = UnionRect(bounds, m->GetBounds());
  }
  m_bounds = bounds;
  m_frameBounds = IsEmptyRect(frame) ? bounds : frame;
}

// Only the members are transformed; the group's own rectangles are not set here.
void TGroupObject::Transform(const TTransformMapping& mapping) {
  TUpdateScope update(*this);
  for (TDrawObject* m : m_members) m->Transform(mapping);
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

// The group's rectangles are offset alongside the members, so no recomputation is needed. An empty
// frame is left empty rather than being moved.
void TGroupObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  TUpdateScope update(*this);
  if (!IsEmptyRect(m_frameBounds)) m_frameBounds = OffsetRect(m_frameBounds, dx, dy);
  for (TDrawObject* m : m_members) m->MoveBy(dx, dy);
  m_bounds = OffsetRect(m_bounds, dx, dy);
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

// Each rectangle is turned through two opposite corners and rebuilt with RectOfPoints, because a
// turn can swap which corner is top-left.
void TGroupObject::TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) {
  TUpdateScope update(*this);
  for (TDrawObject* m : m_members) m->RotateOrFlip(doubledAxis, kind);
  const auto turn = [&](const TRect& r) {
    return RectOfPoints(TurnPoint(doubledAxis, kind, TPoint{r.Left, r.Top}),
                        TurnPoint(doubledAxis, kind, TPoint{r.Right, r.Bottom}));
  };
  m_bounds = turn(m_bounds);
  if (!IsEmptyRect(m_frameBounds)) m_frameBounds = turn(m_frameBounds);
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

// Members get the window before the group itself does.
void TGroupObject::SetWindow(TModelWindow* window) {
  for (TDrawObject* m : m_members) m->SetWindow(window);
  TBoxObject::SetWindow(window);
}

// Only forwards to the members; the base class is not called.
void TGroupObject::OptionsChanged(std::uint32_t flags) {
  for (TDrawObject* m : m_members) m->OptionsChanged(flags);
}

// Produces the translated group name followed by the member count, for example "<group> (3
// <objects>)".
std::string TGroupObject::GetDefaultName() const {
  return Translate("ids_drwobj_group") + " (" + std::to_string(m_members.size()) + " " +
         Translate("ids_drwobj_objects") + ")";
}

void TGroupObject::DumpDebug(std::ostream& out, int indent) const {
  TBoxObject::DumpDebug(out, indent);
  for (const TDrawObject* m : m_members) m->DumpDebug(out, indent + 1);
}

// Members whose bounds, grown by one unit, miss the clip are skipped; an empty clip paints
// everything. Wires are held back and painted after all other members, so they end up on top.
// Selected members are hidden when the window asks for it.
void TGroupObject::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  if (!IsVisible()) return;
  const bool hideSelected = Window() && Window()->HidesSelectedObjects();
  std::vector<TDrawObject*> wires;
  for (TDrawObject* m : m_members) {
    if (!IsEmptyRect(clip) && !RectsIntersect(InflateRect(m->GetBounds(), 1, 1), clip)) continue;
    if (hideSelected && m->IsSelected()) continue;
    if (m->IsWire())
      wires.push_back(m);
    else
      m->Paint(canvas, ruler, clip);
  }
  for (TDrawObject* w : wires) w->Paint(canvas, ruler, clip);
}

// The group's own node list is cleared as well as the members.
void TGroupObject::ClearChanges() {
  TBoxObject::ClearChanges();
  for (TDrawObject* m : m_members) m->ClearChanges();
  for (TNodeBase* node : GetNodeList()) node->ClearChanges();
}

// Returns the largest count among the members, or 0 for an empty group.
int TGroupObject::GetParamSetCount() const {
  int count = 0;
  for (const TDrawObject* m : m_members) count = std::max(count, m->GetParamSetCount());
  return count;
}

void TGroupObject::ClearLinks() {
  for (TDrawObject* m : m_members) m->ClearLinks();
  for (TNodeBase* node : GetNodeList()) node->ClearLinks();
}

// Appends this group's node list, which MemberAdded fills from its members' nodes.
void TGroupObject::CollectNodes(std::vector<TNodeBase*>& list) {
  for (TNodeBase* node : GetNodeList()) list.push_back(node);
}

// Only nodes, wires and nested groups get AfterMove here.
void TGroupObject::AfterMove() {
  TBoxObject::AfterMove();
  // A member freed on the way (a wire merged or split) is skipped.
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members) {
    if (IndexOfMember(m) < 0) continue;
    if (m->AsNode() || m->IsWire() || dynamic_cast<TGroupObject*>(m)) m->AfterMove();
  }
}

void TGroupObject::CollectLinkRecords(std::vector<TLinkRecord>& list) {
  for (TDrawObject* m : m_members) m->CollectLinkRecords(list);
}

// The counters are shared across the whole tree, so the numbers depend on this order: this group's
// nodes first, then nested groups in member order.
void TGroupObject::NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) {
  // Numbering never adds or removes nodes or members, but a copy keeps the walk safe.
  const std::vector<TNodeBase*> nodes = GetNodeList();
  for (TNodeBase* node : nodes) node->NumberNodes(nodeCounter, stateCounter);
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members) {
    if (auto* group = dynamic_cast<TGroupObject*>(m)) group->NumberNodes(nodeCounter, stateCounter);
  }
}

// The callback is not called for the group itself, only passed on through each member's
// ForEachObject.
void TGroupObject::ForEachObject(const std::function<void(TDrawObject&)>& callback) {
  // A copy: the callback may change the member list.
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members) m->ForEachObject(callback);
}

void TGroupObject::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  TBoxObject::BuildPopupMenu(menu);
  // The ungroup entry is offered only for exactly this class, not its subclasses. It is disabled
  // in a read-only window and enabled when there is no window.
  if (std::string_view(ClassName()) == StaticClassName) {
    const bool editable = !(Window() && Window()->ReadOnly());
    menu.push_back(TMenuEntry{"ids_drwobj_ungroup", Translate("ids_drwobj_ungroup"), editable,
                              false, nullptr});
  }
}

void TGroupObject::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet,
                                      TSystemData& data, int pass) {
  for (TDrawObject* m : m_members) m->FillFreqSystemData(props, paramSet, data, pass);
}

void TGroupObject::SimulationStarting() {
  for (TDrawObject* m : m_members) m->SimulationStarting();
}

void TGroupObject::SimulationFinished() {
  for (TDrawObject* m : m_members) m->SimulationFinished();
}

void TGroupObject::AfterLoad() {
  // Only the outermost group, which has no group of its own, completes the node lists, and it does
  // so before any member's AfterLoad runs.
  if (!Group()) CompleteNodeLists();
  for (TDrawObject* m : m_members) m->AfterLoad();
}

void TGroupObject::DragTo(const TPoint& p, TDragInfo& drag) {
  TRect r = m_bounds;
  // ComputeDragRect adjusts r for the drag point and mode.
  ComputeDragRect(p, drag, r);
  // A plain move has already moved the members (MoveBy); everything else moves the outline.
  if (drag.Mode == DragMode::Move && !HasOption(DrawOption::DelayedDrag)) return;
  // Set without Modified: an update would fit the bounds to the members again.
  m_bounds = NormalizeRect(r);
  Changed(ChangeFlag::Geometry);
}

void TGroupObject::SnapToGrid(TRect& area) {
  if (!Window()) return;
  // The area grows to cover both the old and the new paint bounds, so the caller can repaint
  // everything the snap touched.
  area = UnionRect(area, GetPaintBounds());
  for (TDrawObject* m : m_members) m->SnapToGrid(area);
  UpdateContents();
  area = UnionRect(area, GetPaintBounds());
}

// outline is the rectangle left by the drag, and HitBounds is the one the drag began from.
void TGroupObject::EndDrag(TDragInfo& drag) {
  const TRect outline = m_bounds;
  if (!IsEmptyRect(drag.HitBounds) && outline != drag.HitBounds) {
    if (drag.Mode != DragMode::Move) {
      // For a resize, the bounds are set back to the start so the mapping scales the members from
      // the start rectangle onto the dragged one.
      m_bounds = drag.HitBounds;
      Transform(TTransformMapping::Make(drag.HitBounds, outline, DrawOption::TransformMask));
    } else if (HasOption(DrawOption::DelayedDrag)) {
      // For a delayed move, the members follow by the difference. For example, a start left of 100
      // and an outline left of 140 give MoveBy(40, …); the 64-bit subtraction is saturated into
      // range.
      m_bounds = drag.HitBounds;
      MoveBy(Saturate32(std::int64_t{outline.Left} - drag.HitBounds.Left),
             Saturate32(std::int64_t{outline.Top} - drag.HitBounds.Top));
    }
  }
  // The bounds are refit to the members after any of these cases, including a plain move whose
  // members were moved during the drag.
  UpdateContents();
  Repaint();
  TBoxObject::EndDrag(drag);
}

// Attribute getters combine, setters pass the value to the members that have the attribute.
void TGroupObject::SetPenColor(TColor value) {
  SetMembers(*this, AttrKind::Pen, &TDrawObject::SetPenColor, value);
}
// For example, pen colours red, red and a member with no pen give red, while red and blue give
// ColorMixed.
TColor TGroupObject::GetPenColor() const {
  return CombineMembers(m_members, AttrKind::Pen, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetPenColor);
}
void TGroupObject::SetPenStyle(std::int32_t value) {
  SetMembers(*this, AttrKind::Pen, &TDrawObject::SetPenStyle, value);
}
std::int32_t TGroupObject::GetPenStyle() const {
  return CombineMembers(m_members, AttrKind::Pen, std::int32_t{AttrNotPresent},
                        std::int32_t{AttrMixed}, &TDrawObject::GetPenStyle);
}
void TGroupObject::SetPenEndCap(std::int32_t value) {
  SetMembers(*this, AttrKind::Pen, &TDrawObject::SetPenEndCap, value);
}
std::int32_t TGroupObject::GetPenEndCap() const {
  return CombineMembers(m_members, AttrKind::Pen, std::int32_t{AttrNotPresent},
                        std::int32_t{AttrMixed}, &TDrawObject::GetPenEndCap);
}
void TGroupObject::SetPenJoin(std::int32_t value) {
  SetMembers(*this, AttrKind::Pen, &TDrawObject::SetPenJoin, value);
}
std::int32_t TGroupObject::GetPenJoin() const {
  return CombineMembers(m_members, AttrKind::Pen, std::int32_t{AttrNotPresent},
                        std::int32_t{AttrMixed}, &TDrawObject::GetPenJoin);
}
void TGroupObject::SetPenWidth(std::int32_t value) {
  SetMembers(*this, AttrKind::Pen, &TDrawObject::SetPenWidth, value);
}
std::int32_t TGroupObject::GetPenWidth() const {
  return CombineMembers(m_members, AttrKind::Pen, std::int32_t{AttrNotPresent},
                        std::int32_t{AttrMixed}, &TDrawObject::GetPenWidth);
}
void TGroupObject::SetTextColor(TColor value) {
  SetMembers(*this, AttrKind::Text, &TDrawObject::SetTextColor, value);
}
TColor TGroupObject::GetTextColor() const {
  return CombineMembers(m_members, AttrKind::Text, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetTextColor);
}
void TGroupObject::SetTextBackColor(TColor value) {
  SetMembers(*this, AttrKind::Text, &TDrawObject::SetTextBackColor, value);
}
TColor TGroupObject::GetTextBackColor() const {
  return CombineMembers(m_members, AttrKind::Text, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetTextBackColor);
}
void TGroupObject::SetHatchStyle(std::int32_t value) {
  SetMembers(*this, AttrKind::Fill, &TDrawObject::SetHatchStyle, value);
}
std::int32_t TGroupObject::GetHatchStyle() const {
  return CombineMembers(m_members, AttrKind::Fill, std::int32_t{AttrNotPresent},
                        std::int32_t{AttrMixed}, &TDrawObject::GetHatchStyle);
}
void TGroupObject::SetHatchColor(TColor value) {
  SetMembers(*this, AttrKind::Fill, &TDrawObject::SetHatchColor, value);
}
TColor TGroupObject::GetHatchColor() const {
  return CombineMembers(m_members, AttrKind::Fill, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetHatchColor);
}
void TGroupObject::SetBackColor(TColor value) {
  SetMembers(*this, AttrKind::Fill, &TDrawObject::SetBackColor, value);
}
TColor TGroupObject::GetBackColor() const {
  return CombineMembers(m_members, AttrKind::Fill, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetBackColor);
}
void TGroupObject::SetFillColor(TColor value) {
  SetMembers(*this, AttrKind::Fill, &TDrawObject::SetFillColor, value);
}
TColor TGroupObject::GetFillColor() const {
  return CombineMembers(m_members, AttrKind::Fill, TColor{ColorNotPresent}, TColor{ColorMixed},
                        &TDrawObject::GetFillColor);
}

// Unlike the other setters, the alignment goes to every member, whatever its attribute kinds.
void TGroupObject::SetTextAlignment(std::int32_t value) {
  TUpdateScope update(*this);
  for (TDrawObject* m : m_members) m->SetTextAlignment(value);
}

std::int32_t TGroupObject::GetTextAlignment() const {
  // Alignment has its own not-present and mixed sentinels.
  return CombineMembers(m_members, AttrKind::Text, AlignNotPresent, AlignMixed,
                        &TDrawObject::GetTextAlignment);
}

void TGroupObject::SetFont(const TLogFont& value) {
  // The explicit template argument is needed: the pointer to member would deduce const TLogFont&
  // while the value deduces TLogFont, and the two disagree.
  SetMembers<const TLogFont&>(*this, AttrKind::Text, &TDrawObject::SetFont, value);
}

// Starts from the font template and combines each numeric and flag field separately. Face names
// are compared ignoring case, and members with an empty face name are skipped. For example,
// "Arial" and "arial" give "Arial", while "Arial" and "Courier" give a mixed face.
TLogFont TGroupObject::GetFont() const {
  TLogFont result = FontTemplate();
  std::string face;
  bool faceMixed = false;
  for (const TDrawObject* m : m_members) {
    if (!(m->AttributeKinds() & AttrKind::Text)) continue;
    const TLogFont f = m->GetFont();
    CombineField(result.Height, f.Height, AttrNotPresent, AttrMixed);
    CombineField(result.Width, f.Width, AttrNotPresent, AttrMixed);
    CombineField(result.Weight, f.Weight, AttrNotPresent, AttrMixed);
    CombineField(result.Italic, f.Italic, FontFlagNotPresent, FontFlagMixed);
    CombineField(result.Underline, f.Underline, FontFlagNotPresent, FontFlagMixed);
    CombineField(result.StrikeOut, f.StrikeOut, FontFlagNotPresent, FontFlagMixed);
    const std::string name = f.FaceNameText();
    if (name.empty()) continue;
    if (name[0] == FaceNameMixed)
      faceMixed = true;
    else if (face.empty())
      face = name;
    else if (!SameFaceIgnoringCase(face, name))
      faceMixed = true;
  }
  result.SetFaceName(face);
  // The mixed marker overwrites the first character of the face name that was set just before.
  if (faceMixed) result.FaceName[0] = FaceNameMixed;
  return result;
}

TDrawObject* TGroupObject::GetMember(int index) const {
  // Out-of-range indices give null instead of reading past the list.
  if (index < 0 || index >= MemberCount()) return nullptr;
  return m_members[static_cast<std::size_t>(index)];
}

int TGroupObject::IndexOfMember(const TDrawObject* obj) const {
  auto it = std::find(m_members.begin(), m_members.end(), obj);
  return it == m_members.end() ? -1 : static_cast<int>(it - m_members.begin());
}

void TGroupObject::MemberAdded(TDrawObject* member) {
  // A member that is itself a node is not added here; any other member's nodes are appended to
  // this group's node list.
  if (member->AsNode()) return;
  std::vector<TNodeBase*> nodes;
  member->CollectNodes(nodes);
  for (TNodeBase* node : nodes) AddNode(node);
}

void TGroupObject::NotifyMemberAdded(TDrawObject* member) {
  if (OnMemberAdded) OnMemberAdded(*this, *member);
}

void TGroupObject::InsertMembers(int index, TDrawObject* obj) {
  // A selection is expanded into its members, so the selection object itself never becomes a
  // member.
  if (auto* selection = dynamic_cast<TSelectObject*>(obj))
    InsertMembers(index, std::vector<TDrawObject*>(selection->GetMemberList()));
  else
    InsertMember(index, obj);
}

void TGroupObject::InsertMembers(int index, const std::vector<TDrawObject*>& list) {
  for (TDrawObject* obj : list) {
    // Each inserted object moves the insert point just past itself, so the list keeps its order; a
    // refused object leaves the index where it was. For example, inserting [A, B] at 2 puts A at 2
    // and B at 3.
    InsertMember(index, obj);
    const int at = IndexOfMember(obj);
    if (at >= 0) index = at + 1;
  }
}

void TGroupObject::InsertMember(int index, TDrawObject* obj) {
  // Refuses null, the group itself, any ancestor (which would form a cycle), objects already
  // listed and anything being disposed. The index is clamped, so out-of-range values append or
  // prepend.
  if (!obj || obj == this || IsAncestorOf(obj, this) || IndexOfMember(obj) >= 0) return;
  if (IsDisposing() || obj->IsDisposing()) return;
  index = std::clamp(index, 0, MemberCount());
  m_members.insert(m_members.begin() + index, obj);
  Changed(ChangeFlag::Geometry);
  // Window, group and owner are set before MemberAdded collects the member's nodes.
  obj->SetWindow(Window());
  obj->SetGroup(this);
  obj->SetOwner(this);
  MemberAdded(obj);
  // Only a visible member grows the bounds and marks the group modified.
  if (obj->IsVisible()) {
    m_bounds = UnionRect(m_bounds, obj->GetBounds());
    const TRect frame = obj->GetFrameBounds();
    if ((obj->Options() & DrawOption::AffectsAxes) && !IsEmptyRect(frame))
      m_frameBounds = UnionRect(m_frameBounds, frame);
    SetModified(true);
  }
  NotifyMemberAdded(obj);
}

// Used while the group is being disposed: no change notification, node removal or owner update
// happens.
void TGroupObject::DropMember(TDrawObject* obj) {
  // From the end: a group being freed drops its members from the end.
  auto it = std::find(m_members.rbegin(), m_members.rend(), obj);
  if (it != m_members.rend()) m_members.erase(std::next(it).base());
  if (obj->m_group == this) obj->m_group = nullptr;
}

// Returns the index the member had, or -1 if it was not listed.
int TGroupObject::RemoveMember(TDrawObject* obj) {
  if (!obj) return -1;
  if (IsDisposing()) {
    DropMember(obj);
    return -1;
  }
  const int index = IndexOfMember(obj);
  if (index < 0) return -1;
  m_members.erase(m_members.begin() + index);
  if (obj->m_group == this) obj->m_group = nullptr;
  Changed(ChangeFlag::Geometry);
  // The member's nodes leave this group's node list, unless the member is itself a node.
  if (!obj->AsNode()) {
    const std::vector<TNodeBase*> nodes = obj->GetNodeList();
    for (TNodeBase* node : nodes) RemoveNode(node);
  }
  // Ownership is cleared only if this group holds it.
  if (obj->Owner() == this) obj->SetOwner(nullptr);
  SetModified(true);
  return index;
}

int TGroupObject::DeleteMember(TDrawObject* obj) {
  // The index is looked up before deletion, and the returned value is the position the object
  // held.
  const int index = IndexOfMember(obj);
  if (index < 0) return -1;
  delete obj;
  return index;
}

// The members move into the parent at this group's own position. Taking them from the last to the
// first and inserting each at the same index keeps the original order; for example, members [A, B,
// C] at parent index 2 end up as A, B, C at 2 to 4. The loop relies on each insert taking the
// member out of this list.
void TGroupObject::Ungroup(std::vector<TDrawObject*>* list) {
  TGroupObject* parent = Group();
  if (!parent) return;
  const int at = parent->IndexOfMember(this);
  if (at < 0) return;
  TUpdateScope update(*parent);
  SetState(4, true);
  parent->RemoveMember(this);
  while (!m_members.empty()) {
    TDrawObject* m = m_members.back();
    parent->InsertMember(at, m);
    // Prepending while walking backwards leaves list in the members' original order.
    if (list) list->insert(list->begin(), m);
  }
}

void TGroupObject::FindMembers(std::vector<TDrawObject*>& list, const TClassFilter& filter,
                               bool flat, bool inner) const {
  SearchObjects(m_members, list, filter, flat, inner);
}

// ---------------------------------------------------------------------------------------------
// TSelectObject

TSelectObject::~TSelectObject() {
  // Members' back-pointers are reset before disposal.
  Clear();
  Dispose();
}

void TSelectObject::InitDefaults() {
  TGroupObject::InitDefaults();
  // A selection cannot be decomposed and does not affect axes, and AffectsAxes is also removed
  // from its editable options.
  PutOptions(DrawOption::Decomposable | DrawOption::AffectsAxes, false);
  PutOptions(DrawOption::Formattable, true);
  SetEditableOptions(EditableOptions() & ~DrawOption::AffectsAxes);
}

void TSelectObject::AssignData(const TCopyObject& source) {
  TGroupObject::AssignData(source);
  // A copy of a selection keeps none of the members.
  m_members.clear();
}

void TSelectObject::Clear() {
  if (m_members.empty()) return;
  // Only back-pointers that point to this selection are reset.
  for (TDrawObject* m : m_members)
    if (m->m_selection == this) m->m_selection = nullptr;
  m_members.clear();
  if (!IsDisposing()) {
    Changed(ChangeFlag::Geometry);
    SetModified(true);
  }
}

bool TSelectObject::HasOption(std::uint32_t mask) const {
  // EditPoints never holds, and an empty selection has no options; otherwise an option must hold
  // for every member.
  if ((mask & DrawOption::EditPoints) || m_members.empty()) return false;
  return std::all_of(m_members.begin(), m_members.end(),
                     [mask](const TDrawObject* m) { return m->HasOption(mask); });
}

std::uint32_t TSelectObject::GetEditableOptions() const {
  // The editable options are the intersection over all members; an empty selection reports all
  // bits set.
  std::uint32_t options = 0xFFFFFFFFu;
  for (const TDrawObject* m : m_members) options &= m->GetEditableOptions();
  return options;
}

std::uint32_t TSelectObject::GetMixedOptions() const {
  if (m_members.empty()) return 0;
  // Each bit is set where some member differs from the first one. For example, 0b101 and 0b110
  // give 0b011.
  const std::uint32_t first = m_members.front()->Options();
  std::uint32_t mixed = 0;
  for (const TDrawObject* m : m_members) mixed |= m->Options() ^ first;
  return mixed;
}

void TSelectObject::SetOption(std::uint32_t mask, bool on) {
  // Only members that can edit the mask are changed.
  for (TDrawObject* m : m_members)
    if (m->GetEditableOptions() & mask) m->SetOption(mask, on);
}

TRect TSelectObject::GetFrameBounds() const {
  TRect frame{};
  // The frame is the union of the members' frames, not the stored frame bounds.
  for (const TDrawObject* m : m_members) frame = UnionRect(frame, m->GetFrameBounds());
  return NormalizeRect(frame);
}

void TSelectObject::UpdateContents() {
  // An empty selection keeps its last bounds instead of collapsing them.
  if (!m_members.empty()) TGroupObject::UpdateContents();
}

void TSelectObject::Transform(const TTransformMapping& mapping) {
  TRect area{};
  // The areas the members invalidate are gathered so the window is invalidated once.
  for (TDrawObject* m : m_members) m->ScaleAndInvalidate(mapping, area);
  if (Window() && !IsEmptyRect(area)) Window()->InvalidateModelRect(area, 0, true);
  SetModified(true);
}

void TSelectObject::RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) {
  for (TDrawObject* m : m_members) m->RotateOrFlip(doubledAxis, kind);
  SetModified(true);
}

void TSelectObject::CollectSelectable(std::vector<TDrawObject*>& list) {
  list.insert(list.end(), m_members.begin(), m_members.end());
}

void TSelectObject::BringToFront() {
  // Iterates over a copy of the member list.
  for (TDrawObject* m : std::vector<TDrawObject*>(m_members)) m->BringToFront();
}

void TSelectObject::SendToBack() {
  for (TDrawObject* m : std::vector<TDrawObject*>(m_members)) m->SendToBack();
}

std::string TSelectObject::GetDefaultName() const {
  // An empty selection gets the plain selection name; otherwise the count is shown.
  if (m_members.empty()) return Translate("ids_drwobj_select");
  return Translate("ids_drwobj_severalobjects") + " (" + std::to_string(m_members.size()) + " " +
         Translate("ids_drwobj_objects") + " )";
}

void TSelectObject::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  // Calls TBoxObject directly, bypassing TGroupObject, so a selection gets the grouping entry
  // instead of ungroup.
  TBoxObject::BuildPopupMenu(menu);
  const bool editable = !(Window() && Window()->ReadOnly());
  menu.push_back(TMenuEntry{"ids_drwobj_grouping", Translate("ids_drwobj_grouping"), editable,
                            false, OnGroup});
}

void TSelectObject::AfterMove() {
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members) {
    // Members removed from the selection meanwhile are skipped.
    if (IndexOfMember(m) >= 0) m->AfterMove();
  }
}

void TSelectObject::DetachLinks(bool force, TDrawObject* mover, bool shiftDown) {
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members) m->DetachLinks(force, mover, shiftDown);
}

void TSelectObject::InsertMember(int index, TDrawObject* obj) {
  if (!obj || obj == this || IndexOfMember(obj) >= 0 || obj->IsDisposing() || IsDisposing()) return;
  index = std::clamp(index, 0, MemberCount());
  // Membership is exclusive: an object is first taken out of any other selection. Group, owner and
  // window are not touched.
  if (obj->m_selection && obj->m_selection != this) obj->m_selection->RemoveMember(obj);
  m_members.insert(m_members.begin() + index, obj);
  obj->m_selection = this;
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

int TSelectObject::RemoveMember(TDrawObject* obj) {
  const int index = IndexOfMember(obj);
  if (index < 0) return -1;
  m_members.erase(m_members.begin() + index);
  if (obj->m_selection == this) obj->m_selection = nullptr;
  if (!IsDisposing()) {
    Changed(ChangeFlag::Geometry);
    SetModified(true);
  }
  return index;
}

// ---------------------------------------------------------------------------------------------
// Blocks and labels

void SetLabelHooks(const TLabelHooks& hooks) { g_labelHooks = hooks; }

// Returns the hooks last set, whose functions may each be empty.
const TLabelHooks& LabelHooks() { return g_labelHooks; }

TBlockObject::~TBlockObject() { Dispose(); }

void TBlockObject::InitDefaults() {
  TGroupObject::InitDefaults();
  PutOptions(DrawOption::Formattable, false);
  // New blocks do not position their label themselves; files from before the flag existed read
  // true instead.
  LabelSelfPositioning = false;
}

void TBlockObject::InitClassData() {
  TGroupObject::InitClassData();
  // With no attribute kinds, a block is skipped when a parent group combines or sets attributes.
  SetAttributeKinds(0);
}

void TBlockObject::AssignData(const TCopyObject& source) {
  TGroupObject::AssignData(source);
  const auto& src = dynamic_cast<const TBlockObject&>(source);
  TDrawObject* label = Corresponding(src, src.m_label);
  // The label is kept only if its copy also became a member of this block.
  m_label = label && IndexOfMember(label) >= 0 ? label : nullptr;
  LabelSelfPositioning = src.LabelSelfPositioning;
}

void TBlockObject::ReadData(TExtReader& reader) {
  TGroupObject::ReadData(reader);
  ReadReference(reader, m_label);
  LabelSelfPositioning =
      reader.FileVersion() >= kVersionWithLabelPositioning ? reader.ReadBoolean() : true;
}

void TBlockObject::WriteData(TExtWriter& writer) const {
  TGroupObject::WriteData(writer);
  WriteReference(writer, m_label);
  // The label reference and flag follow the group data in the same order ReadData reads them.
  writer.WriteBoolean(LabelSelfPositioning);
}

void TBlockObject::ReferencesResolved() {
  TGroupObject::ReferencesResolved();
  // The label is one of the block's members, or none.
  if (m_label && IndexOfMember(m_label) < 0) m_label = nullptr;
}

void TBlockObject::UpdateContents() {
  TGroupObject::UpdateContents();
  if (!m_label || !LabelSelfPositioning) return;
  const TRect before = m_label->GetBounds();
  // Placement uses the frame just recomputed. Because the label is a member, the group's geometry
  // is recomputed if the label moved.
  PositionLabel(false);
  if (m_label->GetBounds() != before) TGroupObject::UpdateContents();
}

int TBlockObject::RemoveMember(TDrawObject* obj) {
  // A removed label stops being the block's label.
  if (obj && obj == m_label) m_label = nullptr;
  return TGroupObject::RemoveMember(obj);
}

std::string TBlockObject::GetLabelText() const {
  // Empty when there is no label or no text hook.
  return m_label && g_labelHooks.GetText ? g_labelHooks.GetText(*m_label) : std::string();
}

TDrawObject* TBlockObject::CreateLabel() {
  if (!g_labelHooks.CreateLabel) return nullptr;
  TDrawObject* label = g_labelHooks.CreateLabel(*this, AsNode() ? 6 : 9);
  if (!label) return nullptr;
  label->SetOption(
      DrawOption::IsLabel | DrawOption::LabelOrDisplay | DrawOption::SelectableInSymbol, true);
  label->SetOption(DrawOption::Rotate, false);
  // The label must end up as a member of this block; otherwise it is deleted and no label is
  // returned.
  AddMember(label);
  if (label->Group() != this) {
    delete label;
    return nullptr;
  }
  m_label = label;
  return label;
}

void TBlockObject::SetLabelText(const std::string& text) {
  if (m_label) {
    // An empty text deletes an existing label.
    if (text.empty()) {
      DeleteMember(m_label);
      return;
    }
    if (g_labelHooks.SetText) g_labelHooks.SetText(*m_label, text);
    // An existing label is repositioned only if it positions itself, while a new one is always
    // placed.
    PositionLabel(false);
    return;
  }
  if (text.empty()) return;
  TDrawObject* label = CreateLabel();
  if (!label) return;
  if (g_labelHooks.SetText) g_labelHooks.SetText(*label, text);
  PositionLabel(true);
}

void TBlockObject::SetLabelTextId(std::int32_t id) {
  // Ids below 1 are ignored.
  if (id < 1) return;
  const bool creating = !m_label;
  TDrawObject* label = m_label ? m_label : CreateLabel();
  if (!label) return;
  if (g_labelHooks.SetTextId) g_labelHooks.SetTextId(*label, id);
  PositionLabel(creating);
}

TPoint TBlockObject::GetLabelPosition() const {
  if (!m_label) return GetCenter();
  const TRect frame = GetFrameBounds();
  const TRect label = m_label->GetBounds();
  const std::int64_t height = std::int64_t{label.Bottom} - label.Top;
  // Centred horizontally on the frame, with its centre placed half of (height + 100) above the
  // frame top. For example, frame top 1000 and label height 200 give Y = 850, leaving 50 between
  // the frame top and the label's nearer edge. The 64-bit arithmetic is saturated back into range.
  return TPoint{RectCenter(frame).X, Saturate32(frame.Top - (height + 100) / 2)};
}

void TBlockObject::PositionLabel(bool force) {
  // Does nothing without a label; otherwise force overrides the self-positioning flag.
  if (m_label && (force || LabelSelfPositioning)) m_label->MoveCenterTo(GetLabelPosition());
}

bool TNodeBase::BelongsToWire() const {
  // A node belongs to a wire when its owner is a drawing object that reports IsWire.
  const auto* owner = dynamic_cast<const TDrawObject*>(Owner());
  return owner && owner->IsWire();
}

}  // namespace cvx
