// SPDX-License-Identifier: GPL-3.0-or-later
// The draw objects: the common protocol of TDrawObject, boxes and the graphic primitives.
#include "model/CVX_DrawObj.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <ostream>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_GroupObj.h"

namespace cvx {

namespace {

// The option and editable-option masks that InitDefaults gives every draw object. Subclasses set
// or clear single bits starting from these values.
constexpr std::uint32_t DefaultOptions = 0x07F0001A;
constexpr std::uint32_t DefaultEditableOptions = 0x07C00010;

// A linear search, used on lists such as a block's nodes or an object's dependents and anchors.
template <class T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Removes only the first match. The lists it serves are kept free of duplicates by AddDependent
// and ReferencesResolved, which check before adding.
template <class T>
void Erase(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// True when ancestor lies on the owner chain above obj.
bool IsAncestor(const TCopyObject* ancestor, const TCopyObject* obj) {
  // The walk starts at obj's owner, so an object is not its own ancestor. A null obj gives false.
  for (const TCopyObject* o = obj ? obj->Owner() : nullptr; o; o = o->Owner()) {
    if (o == ancestor) return true;
  }
  return false;
}

std::uint32_t ReadOptionBits(TExtReader& reader) {
  // Written through the 64-bit operation: a value with bit 31 set arrives as a 64-bit
  // integer with a zero upper half.
  return static_cast<std::uint32_t>(reader.ReadInt64());
}

// The bounding rectangle of the points, or the empty rectangle for none.
TRect PointsRect(const std::vector<TPoint>& points) {
  // The rectangle is seeded with the first point rather than an empty rectangle, so the origin is
  // not pulled in. For example, (5,5) and (10,2) give {5,2,10,5}.
  if (points.empty()) return TRect{};
  TRect r{points[0].X, points[0].Y, points[0].X, points[0].Y};
  for (const TPoint& p : points) {
    r.Left = std::min(r.Left, p.X);
    r.Top = std::min(r.Top, p.Y);
    r.Right = std::max(r.Right, p.X);
    r.Bottom = std::max(r.Bottom, p.Y);
  }
  return r;
}

TPoint OffsetPoint(const TPoint& p, std::int64_t dx, std::int64_t dy) {
  // The sum is formed in 64 bits, so it cannot overflow before Saturate32 receives it.
  return TPoint{Saturate32(p.X + dx), Saturate32(p.Y + dy)};
}

}  // namespace

TDrawSettings& DrawSettings() {
  // A function-local static: the language builds it on the first call, and every caller shares
  // that one instance.
  static TDrawSettings settings;
  return settings;
}

TLogFont FontTemplate() {
  // Every size, angle and weight field starts as AttrNotPresent and every style flag as
  // FontFlagNotPresent. The face and the other fields stay value-initialised.
  TLogFont f{};
  f.Height = f.Width = f.Escapement = f.Orientation = f.Weight = AttrNotPresent;
  f.Italic = f.Underline = f.StrikeOut = FontFlagNotPresent;
  return f;
}

// ---------------------------------------------------------------------------------------------
// TDrawObject

TDrawObject::~TDrawObject() { Dispose(); }

void TDrawObject::Dispose() {
  // m_disposing makes a second call return at once, whether it comes from the destructor after an
  // explicit Dispose or from a callback during this one.
  if (m_disposing) return;
  m_disposing = true;
  FreeHandles();
  if (m_selection) m_selection->RemoveMember(this);
  // Dependents go first, while the owner chain still tells which of them must only be let go.
  FreeDependents();
  SetGroup(nullptr);
  // Leave the owner while this object is still whole, so that the owner sees what it loses.
  if (Owner()) SetOwner(nullptr);
  FreeChildren();
  while (!m_anchors.empty()) Unlink(*m_anchors.back(), *this);
  m_anchor = nullptr;
  m_nodes.clear();
  // Read-time reference lists that ReferencesResolved never consumed are dropped here.
  m_readRefs.reset();
}

void TDrawObject::InitDefaults() {
  m_state = DrawState::Visible;
  // Starting modified makes the first UpdateIfModified compute the object's contents.
  m_modified = true;
  m_options = DefaultOptions;
  m_editableOptions = DefaultEditableOptions;
}

void TDrawObject::InitClassData() {
  m_attributeKinds = 0;
  m_captionId = 0;
}

// Finds the object in this tree at the same place that obj has in source's tree, or returns null
// if obj does not lie under source. The path of child indices is collected bottom-up and then
// replayed top-down. If obj is source itself, the path is empty and the result is this.
TDrawObject* TDrawObject::Corresponding(const TDrawObject& source, const TDrawObject* obj) {
  if (!obj) return nullptr;
  std::vector<int> path;
  const TCopyObject* o = obj;
  while (o != &source) {
    const TCopyObject* owner = o->Owner();
    if (!owner) return nullptr;
    path.push_back(owner->IndexOfChild(o));
    o = owner;
  }
  TCopyObject* target = this;
  const TCopyObject* from = &source;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // Copies are appended after any children the copy had before.
    const int index = *it + target->ChildCount() - from->ChildCount();
    from = from->GetChild(*it);
    target = target->GetChild(index);
    if (!target || !from || std::string_view(target->ClassName()) != from->ClassName())
      return nullptr;
  }
  return dynamic_cast<TDrawObject*>(target);
}

void TDrawObject::AssignData(const TCopyObject& source) {
  TCopyObject::AssignData(source);
  const auto& src = dynamic_cast<const TDrawObject&>(source);
  // Only the Visible bit comes from the source; the copy keeps its own selection and other state
  // bits.
  m_state = (m_state & ~DrawState::Visible) | (src.m_state & DrawState::Visible);
  m_options = src.m_options;
  m_editableOptions = src.m_editableOptions;
  m_name = src.m_name;
  m_nodes.clear();
  // Nodes are mapped through Corresponding, so the copy lists its own nodes rather than the
  // source's. Nodes with no counterpart, and duplicates, are skipped.
  for (TNodeBase* node : src.m_nodes) {
    TDrawObject* copy = Corresponding(src, node);
    if (copy && copy->AsNode() && !Contains(m_nodes, copy->AsNode()))
      m_nodes.push_back(copy->AsNode());
  }
  // A copy shares the dependents of its source (each counts one more anchor) and is itself a
  // dependent of the source's anchor; a clone then moves these relations to the copies.
  for (TDrawObject* dependent : src.m_dependents) AddDependent(dependent);
  if (src.m_anchor) SetAnchor(src.m_anchor);
  m_modified = true;
}

// The field order must mirror WriteData. References may point at objects not yet read, so node and
// dependent references go into m_readRefs and are sorted out in ReferencesResolved.
void TDrawObject::ReadData(TExtReader& reader) {
  TCopyObject::ReadData(reader);
  m_state = (m_state & ~DrawState::Visible) |
            (static_cast<std::uint32_t>(reader.ReadInteger()) & DrawState::Visible);
  m_options = ReadOptionBits(reader);
  m_editableOptions = ReadOptionBits(reader);
  m_name = reader.ReadString();
  ReadReference(reader, m_group);
  m_readRefs = std::make_unique<TReadRefs>();
  // Every reference takes at least two bytes.
  const std::int32_t nodeCount = reader.ReadCount(std::numeric_limits<std::int32_t>::max());
  // Every slot exists before the callbacks are registered, so each callback can fill its own index
  // whenever that reference resolves.
  m_readRefs->Nodes.assign(static_cast<std::size_t>(nodeCount), nullptr);
  for (std::int32_t i = 0; i < nodeCount; ++i) {
    ReadReferenceWith(reader, [this, i](TCopyObject* obj) {
      auto* d = obj ? obj->AsDrawObject() : nullptr;
      m_readRefs->Nodes[static_cast<std::size_t>(i)] = d ? d->AsNode() : nullptr;
    });
  }
  ReadReference(reader, m_anchor);
  // The anchor count follows from the dependents lists once the whole list is read.
  reader.ReadInteger();
  if (reader.ReadBoolean()) {
    // A list of as many empty entries as there are dependents, then a reference (at least two
    // bytes) to each.
    const std::int64_t at = reader.Position();
    const std::int32_t count = ReadBorrowedListHead(reader, 2);
    // A negative count is rejected, reporting the position where the list starts.
    if (count < 0) throw EReadError(TReadFault::InvalidValue, at);
    m_readRefs->Dependents.assign(static_cast<std::size_t>(count), nullptr);
    for (int i = 0; i < count; ++i) {
      ReadReferenceWith(reader, [this, i](TCopyObject* obj) {
        m_readRefs->Dependents[static_cast<std::size_t>(i)] = obj ? obj->AsDrawObject() : nullptr;
      });
    }
  }
}

// Options go through the 64-bit write so that bit 31 survives; ReadOptionBits pairs with this. The
// list of empty entries only carries the count that ReadData reads back before the references.
void TDrawObject::WriteData(TExtWriter& writer) const {
  TCopyObject::WriteData(writer);
  writer.WriteInteger(static_cast<std::int32_t>(m_state & DrawState::Visible));
  writer.WriteInteger(static_cast<std::int64_t>(m_options));
  writer.WriteInteger(static_cast<std::int64_t>(m_editableOptions));
  writer.WriteString(m_name);
  WriteReference(writer, m_group);
  writer.WriteInteger(static_cast<std::int32_t>(m_nodes.size()));
  for (const TNodeBase* node : m_nodes) WriteReference(writer, node);
  WriteReference(writer, m_anchor);
  writer.WriteInteger(AnchorCount());
  writer.WriteBoolean(!m_dependents.empty());
  if (!m_dependents.empty()) {
    TExtList list(0);
    for (std::size_t i = 0; i < m_dependents.size(); ++i) list.Add(nullptr);
    WriteObject(writer, &list);
    for (const TDrawObject* dependent : m_dependents) WriteReference(writer, dependent);
  }
}

// Also looks at dependents still waiting in m_readRefs. During reference resolution an anchor may
// not yet have moved them into m_dependents, and they must still count.
bool TDrawObject::HoldsDependent(const TDrawObject& anchor, const TDrawObject* obj) {
  if (Contains(anchor.m_dependents, obj)) return true;
  return anchor.m_readRefs && Contains(anchor.m_readRefs->Dependents, obj);
}

void TDrawObject::ReferencesResolved() {
  if (m_readRefs) {
    // Nodes: objects below this one, each once.
    // (Short lists are searched; a drawing's thousands of nodes get a set.)
    const bool large = m_readRefs->Nodes.size() > 32;
    std::unordered_set<const TNodeBase*> listed;
    if (large) listed.insert(m_nodes.begin(), m_nodes.end());
    for (TNodeBase* node : m_readRefs->Nodes) {
      // Nulls, the object itself, and objects that are not below it are dropped, so a damaged file
      // cannot make an object list foreign nodes.
      if (!node || node == this || !IsAncestor(this, node)) continue;
      if (large ? listed.insert(node).second : !Contains(m_nodes, node)) m_nodes.push_back(node);
    }
    // Dependents: each once; the anchor counts are recounted from these lists, whatever the
    // file said, so that no object is released more often than it is held.
    for (TDrawObject* dependent : m_readRefs->Dependents) {
      if (dependent && dependent != this && !Contains(m_dependents, dependent)) {
        m_dependents.push_back(dependent);
        // Both sides are recorded, so the anchor count of each dependent is the number of anchors
        // that list it.
        dependent->m_anchors.push_back(this);
      }
    }
    m_readRefs.reset();
  }
  // A group reference must name the group that lists this object as a member.
  // (A group that was read has already dropped the children it does not list.)
  if (m_group && m_group != Owner()) m_group = nullptr;
  // An anchor must hold this object as a dependent.
  if (m_anchor && (m_anchor == this || !HoldsDependent(*m_anchor, this))) m_anchor = nullptr;
  TCopyObject::ReferencesResolved();
}

// The loop runs over a copy, because Unlink and ReleaseDependent change m_dependents. The Contains
// test skips entries that an earlier step has already removed.
void TDrawObject::RemapToCopies() {
  const std::vector<TDrawObject*> dependents = m_dependents;
  for (TDrawObject* dependent : dependents) {
    if (!Contains(m_dependents, dependent)) continue;
    // A dependent that was copied has its link moved to its copy. One that was not copied is
    // released, which deletes it when this was its last anchor.
    if (auto* twin = dynamic_cast<TDrawObject*>(dependent->Twin)) {
      Unlink(*this, *dependent);
      AddDependent(twin);
    } else {
      ReleaseDependent(dependent);
    }
  }
  // An anchor that was copied is replaced by its copy; an anchor that was not copied is kept.
  if (m_anchor) {
    if (auto* twin = dynamic_cast<TDrawObject*>(m_anchor->Twin)) {
      Unlink(*m_anchor, *this);
      SetAnchor(twin);
    }
  }
  TCopyObject::RemapToCopies();
}

void TDrawObject::ChildChanged(TCopyObject* child, bool removed) {
  // Keeps the node list in step with the children. It is skipped during Dispose, whose
  // FreeChildren would otherwise edit the list being torn down.
  if (IsDisposing()) return;
  auto* obj = child ? child->AsDrawObject() : nullptr;
  TNodeBase* node = obj ? obj->AsNode() : nullptr;
  if (!node) return;
  if (removed)
    RemoveNode(node);
  else
    AddNode(node);
}

// Every bit of the mask must be set, so a mask of 0 gives true.
bool TDrawObject::HasOption(std::uint32_t mask) const { return (m_options & mask) == mask; }

void TDrawObject::SetOption(std::uint32_t mask, bool on) {
  const std::uint32_t options = on ? m_options | mask : m_options & ~mask;
  if (options == m_options) return;
  m_options = options;
  // Only option bits in AffectsAxes count as a geometry change; other bits are just stored.
  if (mask & DrawOption::AffectsAxes) {
    Changed(ChangeFlag::Geometry);
    SetModified(true);
  }
}

void TDrawObject::SetAnchor(TDrawObject* anchor) {
  // An object cannot anchor itself. AddDependent ignores an anchor that already holds the object,
  // and a null anchor only clears m_anchor.
  if (anchor == this) return;
  if (anchor) anchor->AddDependent(this);
  m_anchor = anchor;
}

void TDrawObject::SetSelected(bool on) { SetState(DrawState::Selected, on); }

TNodeBase* TDrawObject::GetNode(int index) const {
  if (index < 0 || index >= NodeCount()) return nullptr;
  return m_nodes[static_cast<std::size_t>(index)];
}

TPoint TDrawObject::GetCenter() const {
  // The frame rectangle is used when it is not empty; otherwise the bounds are used.
  // GetDoubleCenter makes the same choice.
  const TRect frame = GetFrameBounds();
  return RectCenter(IsEmptyRect(frame) ? GetBounds() : frame);
}

TPoint TDrawObject::GetDoubleCenter() const {
  const TRect frame = GetFrameBounds();
  return RectDoubleCenter(IsEmptyRect(frame) ? GetBounds() : frame);
}

void TDrawObject::SetWindow(TModelWindow* window) {
  // Nodes always share the object's window. WindowChanged is skipped while the object is being
  // disposed or assigned.
  m_window = window;
  for (TNodeBase* node : m_nodes) node->SetWindow(window);
  if (!IsDisposing() && !IsAssigning()) WindowChanged();
}

void TDrawObject::WindowChanged() {
  // Without a window nothing is recomputed. With one, the contents are marked modified and rebuilt
  // for the new window.
  if (!m_window) return;
  SetModified(true);
  UpdateIfModified();
}

std::string TDrawObject::GetDefaultName() const {
  return m_captionId ? TranslateNumber(m_captionId) : std::string();
}

void TDrawObject::DumpLine(std::ostream& out, int indent, const std::string& text) const {
  // Three spaces per level; a negative indent is treated as 0.
  out << std::string(static_cast<std::size_t>(std::max(indent, 0)) * 3, ' ') << text << '\n';
}

void TDrawObject::DumpDebug(std::ostream& out, int indent) const {
  std::string line = "Object: " + std::to_string(Id) + "  " + ClassName() + "  " + m_name;
  if (m_state & DrawState::ScrollCopy) line += "  dsScrollCopy";
  if (IsSelected()) line += "   Selected";
  DumpLine(out, indent, line);
  if (Twin) DumpLine(out, indent, "   Twin: " + std::to_string(Twin->Id));
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    const TNodeBase* node = m_nodes[i];
    std::string text = "   Node " + std::to_string(i) + ": " + std::to_string(node->Id) + "  " +
                       node->ClassName() + "  " + node->GetLabelText();
    if (node->Twin) text += "  Twin: " + std::to_string(node->Twin->Id);
    DumpLine(out, indent, text);
    for (int k = 0; k < node->LinkCount(); ++k) {
      const TNodeBase* linked = node->LinkedNode(k);
      if (!linked) continue;
      DumpLine(out, indent,
               "      Link " + std::to_string(k) + ": " + std::to_string(linked->Id) + "  " +
                   linked->ClassName());
    }
  }
}

void TDrawObject::UpdateErrorText() {
  // Repaints only when there was text to clear.
  if (m_errorText.empty()) return;
  m_errorText.clear();
  Repaint();
}

void TDrawObject::Changed(std::uint32_t mask) {
  // NoNotify suppresses everything. The Changed state bit is set on every call, but the group and
  // the selection hear only about flag bits not yet set. For example, a second Changed(Geometry)
  // stops here without propagating.
  if (m_state & DrawState::NoNotify) return;
  m_state |= DrawState::Changed;
  if ((m_changeFlags & mask) == mask) return;
  m_changeFlags |= mask;
  if (m_group) m_group->Changed(mask);
  if (m_selection) m_selection->Changed(mask);
}

void TDrawObject::DetachLinks(bool force, TDrawObject* mover, bool shiftDown) {
  // The node list is copied because detaching a node may change m_nodes.
  const std::vector<TNodeBase*> nodes = m_nodes;
  for (TNodeBase* node : nodes) node->DetachLinks(force, mover, shiftDown);
}

void TDrawObject::AddNode(TNodeBase* node) { InsertNode(NodeCount(), node); }

int TDrawObject::InsertNode(int index, TNodeBase* node) {
  // A null node and the object's own node give -1.
  if (!node || node == AsNode()) return -1;
  int result = -1;
  if (Contains(m_nodes, node)) {
    // A duplicate gives a beep and -1, but it is still passed to the group below, so the group's
    // list can pick it up.
    if (m_window) m_window->Beep();
  } else {
    // For example, index 10 with 3 nodes becomes 3, which appends.
    index = std::clamp(index, 0, NodeCount());
    m_nodes.insert(m_nodes.begin() + index, node);
    node->SetWindow(m_window);
    Changed(ChangeFlag::Nodes);
    SetModified(true);
    result = index;
  }
  // A group's node list includes its members' nodes, so each insertion is repeated upward.
  if (m_group) m_group->AddNode(node);
  return result;
}

void TDrawObject::CompleteNodeLists() {
  TNodeIndex index;
  CompleteNodeLists(index);
}

// Post-order: each child completes its own lists first. Each node child is then added to this
// object and to every group above it. The index lives for the whole recursion, so each long list
// is copied and sorted only once.
void TDrawObject::CompleteNodeLists(TNodeIndex& index) {
  for (int i = 0; i < ChildCount(); ++i) {
    TDrawObject* child = GetChild(i)->AsDrawObject();
    if (!child) continue;
    child->CompleteNodeLists(index);
    TNodeBase* node = child->AsNode();
    if (!node) continue;
    for (TDrawObject* lister = this; lister; lister = lister->m_group) {
      std::vector<TNodeBase*>& nodes = lister->m_nodes;
      // Lists of up to 32 entries are searched; longer ones use the sorted copy in the index.
      if (nodes.size() <= 32) {
        // Short lists (a block's ports) are searched.
        if (!Contains(nodes, node)) nodes.push_back(node);
      } else {
        // Long ones (a drawing's) get a sorted copy, made once; a node that a damaged file
        // left out is rare and goes into the copy as well.
        auto it = std::find_if(index.begin(), index.end(),
                               [lister](const auto& entry) { return entry.first == lister; });
        if (it == index.end()) {
          index.emplace_back(lister, std::vector<const TNodeBase*>(nodes.begin(), nodes.end()));
          it = std::prev(index.end());
          std::sort(it->second.begin(), it->second.end());
        }
        auto at = std::lower_bound(it->second.begin(), it->second.end(), node);
        if (at == it->second.end() || *at != node) {
          it->second.insert(at, node);
          nodes.push_back(node);
        }
      }
      // Stops on an object that is its own group, which would otherwise loop forever.
      if (lister->m_group == lister) break;
    }
  }
}

void TDrawObject::RemoveNode(TNodeBase* node) {
  if (IsDisposing() || !node) return;
  // The group removes the node even if this object does not list it.
  if (m_group) m_group->RemoveNode(node);
  auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  if (it == m_nodes.end()) return;
  m_nodes.erase(it);
  Changed(ChangeFlag::Nodes);
  SetModified(true);
}

void TDrawObject::UpdateIfModified() {
  // m_updating blocks re-entry while UpdateContents runs. The guard resets it even if
  // UpdateContents throws, in which case m_modified stays set.
  if (!m_modified || m_updating) return;
  struct TGuard {
    bool& Flag;
    ~TGuard() { Flag = false; }
  } guard{m_updating};
  m_updating = true;
  UpdateContents();
  m_modified = false;
}

void TDrawObject::MoveAndInvalidate(std::int32_t dx, std::int32_t dy, TRect& area) {
  // The area grows by the paint bounds before and after the move, so the caller repaints both the
  // old and the new place. ScaleAndInvalidate does the same.
  area = UnionRect(area, GetPaintBounds());
  MoveBy(dx, dy);
  area = UnionRect(area, GetPaintBounds());
}

void TDrawObject::ScaleAndInvalidate(const TTransformMapping& mapping, TRect& area) {
  area = UnionRect(area, GetPaintBounds());
  Transform(mapping);
  area = UnionRect(area, GetPaintBounds());
}

void TDrawObject::TurnOrFlip(TTurnKind kind) {
  RotateOrFlip(GetDoubleCenter(), kind);
  ApplyChanges();
}

void TDrawObject::ShowContextHint() {
  if (m_window)
    m_window->ShowMessage(Translate("ids_drwobj_clickright"), Translate("ids_drwobj_popupmenu"));
}

// MoveInGroup clamps this to the last member index.
void TDrawObject::BringToFront() { MoveInGroup(std::numeric_limits<int>::max()); }

void TDrawObject::SendToBack() { MoveInGroup(0); }

void TDrawObject::ClearChanges() {
  m_changeFlags = 0;
  m_state &= ~DrawState::Changed;
}

void TDrawObject::ApplyChanges() {
  // Does nothing inside an update lock. Otherwise it invalidates before and after the update, so
  // both the old and the new area are repainted.
  if (m_updateLock > 0) return;
  Invalidate(true);
  UpdateIfModified();
  Invalidate(true);
}

void TDrawObject::ResetNodes() {
  for (TNodeBase* node : m_nodes) node->ResetCompileState();
}

void TDrawObject::EndUpdate() {
  // A negative lock is reset to 0 without applying changes, and an unmatched call at 0 does
  // nothing. The call that brings the lock down to 0 applies the changes.
  if (m_updateLock < 0) {
    m_updateLock = 0;
    return;
  }
  if (m_updateLock == 0) return;
  --m_updateLock;
  if (m_updateLock < 1) ApplyChanges();
}

void TDrawObject::SetModified(bool on) {
  if (m_modified == on) return;
  m_modified = on;
  // Only setting the flag spreads upward; clearing it leaves the group and the selection alone.
  // The selection's flag is set directly, not through its own SetModified.
  if (on) {
    if (m_group) m_group->SetModified(true);
    if (m_selection) m_selection->m_modified = true;
  }
}

void TDrawObject::SetState(std::uint32_t mask, bool on) {
  if (on) {
    // Setting returns early only when every bit is already set. Clearing returns unless every bit
    // is set, so a partly set mask stays as it is.
    if ((m_state & mask) == mask) return;
    m_state |= mask;
  } else {
    if ((m_state & mask) != mask) return;
    m_state &= ~mask;
    // Clearing the Changed state also drops the recorded change flags, which keeps them consistent
    // with ClearChanges.
    if (mask & DrawState::Changed) m_changeFlags = 0;
  }
  StateChanged(mask);
}

void TDrawObject::SetVisible(bool on) {
  if (IsVisible() == on) return;
  TUpdateScope update(*this);
  SetState(DrawState::Visible, on);
  Changed(ChangeFlag::Order);
  SetModified(true);
}

void TDrawObject::SetFixed(bool on) { SetOption(DrawOption::Fixed, on); }

void TDrawObject::SetMarked(bool on) {
  if (HasState(DrawState::Marked) == on) return;
  SetState(DrawState::Marked, on);
  Repaint();
}

void TDrawObject::SetGroup(TGroupObject* group) {
  if (group == m_group) return;
  TGroupObject* old = m_group;
  // Set first: the groups' member operations call back here and must find it done.
  m_group = group;
  if (old) old->RemoveMember(this);
  if (group) group->AddMember(this);
  // Leaving a group without joining another also takes the object off its window.
  if (!group) SetWindow(nullptr);
  GroupChanged(old);
}

void TDrawObject::MoveInGroup(int index) {
  if (!m_group) return;
  const int current = m_group->IndexOfMember(this);
  if (current < 0) return;
  // For example, INT_MAX with 4 members becomes 3. An object that is not listed as a member is not
  // moved.
  index = std::clamp(index, 0, m_group->MemberCount() - 1);
  if (index == current) return;
  auto& members = m_group->m_members;
  members.erase(members.begin() + current);
  members.insert(members.begin() + index, this);
  Changed(ChangeFlag::Order);
}

void TDrawObject::MoveCenterTo(const TPoint& p) {
  const TPoint c = GetCenter();
  // The difference is formed in 64 bits before it is saturated, so far-apart points cannot
  // overflow.
  MoveBy(Saturate32(std::int64_t{p.X} - c.X), Saturate32(std::int64_t{p.Y} - c.Y));
}

void TDrawObject::SetErrorText(const std::string& text) {
  if (text == m_errorText) return;
  m_errorText = text;
  Repaint();
}

std::string TDrawObject::GetName() const { return m_name.empty() ? GetDefaultName() : m_name; }

void TDrawObject::SetName(const std::string& name) {
  if (name == m_name) return;
  m_name = name;
  SetModified(true);
}

void TDrawObject::AddDependent(TDrawObject* obj) {
  // Refuses null, self, duplicates and objects being disposed. Both sides are recorded, so
  // AnchorCount goes up by one.
  if (!obj || obj == this || obj->IsDisposing() || Contains(m_dependents, obj)) return;
  m_dependents.push_back(obj);
  obj->m_anchors.push_back(this);
}

// Static: it removes the link from both lists, clears the dependent's m_anchor if it pointed here,
// and only then tells the dependent through AnchorReleased.
void TDrawObject::Unlink(TDrawObject& anchor, TDrawObject& dependent) {
  Erase(anchor.m_dependents, &dependent);
  Erase(dependent.m_anchors, &anchor);
  if (dependent.m_anchor == &anchor) dependent.m_anchor = nullptr;
  dependent.AnchorReleased(&anchor);
}

bool TDrawObject::CanFreeDependent(const TDrawObject& obj) const {
  // Objects already going away, this object's own owners, and objects whose owner is freeing
  // its children list itself are only let go, never freed here.
  if (obj.IsDisposing() || IsAncestor(&obj, this)) return false;
  const TCopyObject* owner = obj.Owner();
  return !(owner && owner->IsDestroying());
}

void TDrawObject::ReleaseDependent(TDrawObject* obj) {
  if (!obj || !Contains(m_dependents, obj)) return;
  // While other anchors still hold the object, it is only unlinked.
  if (obj->AnchorCount() > 1) {
    Unlink(*this, *obj);
    return;
  }
  // The last anchor repaints the object while it still has its window, then unlinks it, and
  // deletes it only when CanFreeDependent allows.
  obj->Repaint();
  Unlink(*this, *obj);
  if (CanFreeDependent(*obj)) delete obj;
}

void TDrawObject::FreeDependents() {
  // ReleaseDependent always unlinks the entry, so the list shrinks by one each pass.
  while (!m_dependents.empty()) {
    TDrawObject* last = m_dependents.back();
    ReleaseDependent(last);
  }
}

void TDrawObject::ReportError(TLogKind severity, int code, const std::string& text) {
  // Without a window, or when the window has no error log, the error is dropped.
  if (!m_window) return;
  if (TErrorLog* log = m_window->ErrorLog()) log->Add(severity, code, text, this);
}

// ---------------------------------------------------------------------------------------------
// TBoxObject

void TBoxObject::InitClassData() {
  TDrawObject::InitClassData();
  SetAttributeKinds(AttrKind::Shape);
}

void TBoxObject::AssignData(const TCopyObject& source) {
  TDrawObject::AssignData(source);
  m_bounds = dynamic_cast<const TBoxObject&>(source).m_bounds;
}

void TBoxObject::ReadData(TExtReader& reader) {
  TDrawObject::ReadData(reader);
  m_bounds = reader.ReadRect();
}

void TBoxObject::WriteData(TExtWriter& writer) const {
  TDrawObject::WriteData(writer);
  writer.WriteRect(m_bounds);
}

void TBoxObject::PutBounds(const TRect& r) {
  // Rectangles are normalised, so an equal result after normalising changes nothing. BoundsChanged
  // runs before Changed so that derived geometry is ready when listeners hear about the change.
  const TRect n = NormalizeRect(r);
  if (n == m_bounds) return;
  TUpdateScope update(*this);
  m_bounds = n;
  BoundsChanged();
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TBoxObject::SetBounds(const TRect& r) { PutBounds(r); }

void TBoxObject::Transform(const TTransformMapping& mapping) {
  PutBounds(mapping.MapRect(m_bounds));
}

void TBoxObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  PutBounds(OffsetRect(m_bounds, dx, dy));
}

void TBoxObject::TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) {
  // Both corners are turned, and RectOfPoints builds the rectangle from them even when the turn
  // swaps their order.
  const TPoint a = TurnPoint(doubledAxis, kind, TPoint{m_bounds.Left, m_bounds.Top});
  const TPoint b = TurnPoint(doubledAxis, kind, TPoint{m_bounds.Right, m_bounds.Bottom});
  PutBounds(RectOfPoints(a, b));
}

void TBoxObject::RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) {
  TUpdateScope update(*this);
  // The option bit that permits the requested turn or flip. Without it, the object is only moved
  // to where its centre would go.
  const bool turn = kind == TTurnKind::Clockwise || kind == TTurnKind::CounterClockwise;
  const std::uint32_t allowed = turn                                ? DrawOption::Rotate
                                : kind == TTurnKind::FlipHorizontal ? DrawOption::FlipHorz
                                                                    : DrawOption::FlipVert;
  if (HasOption(allowed)) {
    TurnGeometry(doubledAxis, kind);
  } else if (turn) {
    MoveCenterTo(TurnPoint(doubledAxis, kind, GetCenter()));
  } else if (kind == TTurnKind::FlipHorizontal && HasOption(DrawOption::MoveHorz)) {
    // For example, with doubledAxis.X 200 and GetDoubleCenter().X 60 the shift is 140, which takes
    // a centre at 30 to 170, its mirror image about 100.
    MoveBy(Saturate32(std::int64_t{doubledAxis.X} - GetDoubleCenter().X), 0);
  } else if (kind == TTurnKind::FlipVertical && HasOption(DrawOption::MoveVert)) {
    MoveBy(0, Saturate32(std::int64_t{doubledAxis.Y} - GetDoubleCenter().Y));
  }
  m_bounds = NormalizeRect(m_bounds);
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

void TBoxObject::Invalidate(bool erase) {
  // The repaint area grows by 11 device units when handles are shown.
  if (TModelWindow* window = Window())
    window->InvalidateModelRect(GetPaintBounds(), HasHandles() ? 11 : 0, erase);
}

void TBoxObject::Repaint() {
  if (Window()) Invalidate(true);
}

void TBoxObject::RepaintNoErase() {
  if (Window()) Invalidate(false);
}

void TBoxObject::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  (void)clip;
  if (!IsVisible()) return;
  TCanvasStateSaver saver(canvas);
  DrawShape(canvas, ruler);
}

std::int32_t TBoxObject::HitTolerance() const {
  // Needs a window; the callers check Window() first.
  return Window()->Ruler().ScreenMillimetresToLogical(1);
}

bool TBoxObject::HitTest(const TPoint& p, int mode) const {
  if (!IsVisible() || !Window()) return false;
  const std::int32_t t = HitTolerance();
  // Mode 1 tests the frame rectangle, and any other mode tests the bounds. Both are grown by the
  // tolerance on each side.
  return PtInRect(InflateRect(mode == 1 ? GetFrameBounds() : GetBounds(), t, t), p);
}

bool TBoxObject::IsBigEnough() const {
  // Either side of at least 50 logical units is enough. The differences are taken in 64 bits so
  // that extreme coordinates cannot overflow.
  return std::int64_t{m_bounds.Right} - m_bounds.Left >= 50 ||
         std::int64_t{m_bounds.Bottom} - m_bounds.Top >= 50;
}

void TBoxObject::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  // Flipping is offered only when the window is not read-only and the object allows it. The Fixed
  // item is always enabled and shows the state the menu was built with.
  const bool editable = !(Window() && Window()->ReadOnly());
  menu.push_back(TMenuEntry{"ids_drwobj_fliphorz", Translate("ids_drwobj_fliphorz"),
                            editable && HasOption(DrawOption::FlipHorz), false,
                            [this] { TurnOrFlip(TTurnKind::FlipHorizontal); }});
  const bool fixed = HasOption(DrawOption::Fixed);
  menu.push_back(TMenuEntry{"ids_drwobj_fixed", Translate("ids_drwobj_fixed"), true, fixed,
                            [this, fixed] { SetFixed(!fixed); }});
}

TRect TBoxObject::DeviceRect(const TRuler& ruler, const TRect& r) const {
  // Normalised because the ruler's mapping may flip an axis.
  return NormalizeRect(ruler.LogicalToDeviceRect(r));
}

// ---------------------------------------------------------------------------------------------
// TSingleObject

void TSingleObject::InitDefaults() {
  TBoxObject::InitDefaults();
  PutOptions(DrawOption::Formattable, true);
  SetEditableOptions(0x07C00014);
  m_penColor = ColorBlack;
  m_penWidth = 0;
  m_penStyle = 0;
  m_hatchStyle = -1;
  m_hatchColor = ColorBlack;
  m_backColor = ColorNone;
  m_fillColor = ColorNone;
}

void TSingleObject::InitClassData() {
  TBoxObject::InitClassData();
  SetAttributeKinds(AttrKind::Pen | AttrKind::Fill | AttrKind::Shape);
}

void TSingleObject::AssignData(const TCopyObject& source) {
  TBoxObject::AssignData(source);
  const auto& src = dynamic_cast<const TSingleObject&>(source);
  m_penStyle = src.m_penStyle;
  m_penWidth = src.m_penWidth;
  m_penColor = src.m_penColor;
  m_hatchStyle = src.m_hatchStyle;
  m_hatchColor = src.m_hatchColor;
  m_backColor = src.m_backColor;
  m_fillColor = src.m_fillColor;
}

void TSingleObject::ReadData(TExtReader& reader) {
  TBoxObject::ReadData(reader);
  m_penStyle = static_cast<std::uint32_t>(reader.ReadInteger());
  m_penWidth = reader.ReadInteger();
  m_penColor = static_cast<TColor>(reader.ReadInteger());
  m_hatchStyle = reader.ReadInteger();
  m_hatchColor = static_cast<TColor>(reader.ReadInteger());
  m_backColor = static_cast<TColor>(reader.ReadInteger());
  m_fillColor = static_cast<TColor>(reader.ReadInteger());
}

void TSingleObject::WriteData(TExtWriter& writer) const {
  TBoxObject::WriteData(writer);
  writer.WriteInteger(static_cast<std::int32_t>(m_penStyle));
  writer.WriteInteger(m_penWidth);
  writer.WriteInteger(static_cast<std::int32_t>(m_penColor));
  writer.WriteInteger(m_hatchStyle);
  writer.WriteInteger(static_cast<std::int32_t>(m_hatchColor));
  writer.WriteInteger(static_cast<std::int32_t>(m_backColor));
  writer.WriteInteger(static_cast<std::int32_t>(m_fillColor));
}

template <class V>
void TSingleObject::SetLook(V& field, V value, bool geometry) {
  if (field == value) return;
  TUpdateScope update(*this);
  field = value;
  Changed(geometry ? ChangeFlag::Look | ChangeFlag::Geometry : ChangeFlag::Look);
  SetModified(true);
}

void TSingleObject::SetPenColor(TColor value) { SetLook(m_penColor, value); }
void TSingleObject::SetPenStyle(std::int32_t value) {
  // Keeps bits 0xFF00, which SetPenEndCap and SetPenJoin set, and replaces the others. For
  // example, style 0x1203 with value 5 becomes 0x1205.
  SetLook(m_penStyle, (m_penStyle & 0xFF00u) | (static_cast<std::uint32_t>(value) & ~0xFF00u));
}
void TSingleObject::SetPenEndCap(std::int32_t value) {
  SetLook(m_penStyle, (m_penStyle & ~0x0F00u) | (static_cast<std::uint32_t>(value) & 0x0F00u));
}
void TSingleObject::SetPenJoin(std::int32_t value) {
  SetLook(m_penStyle, (m_penStyle & ~0xF000u) | (static_cast<std::uint32_t>(value) & 0xF000u));
}
void TSingleObject::SetPenWidth(std::int32_t value) {
  // Negative widths become 0. A width change also counts as geometry, since the bounds depend on
  // it.
  SetLook(m_penWidth, std::max(value, 0), true);
}
void TSingleObject::SetHatchStyle(std::int32_t value) { SetLook(m_hatchStyle, value); }
void TSingleObject::SetHatchColor(TColor value) { SetLook(m_hatchColor, value); }
void TSingleObject::SetBackColor(TColor value) { SetLook(m_backColor, value); }
void TSingleObject::SetFillColor(TColor value) { SetLook(m_fillColor, value); }

TPen TSingleObject::ModelPen(const TRuler& ruler, TColor color) const {
  return MakeModelPen(m_penStyle, ruler.PenWidthToDevice(m_penWidth), color);
}

void TSingleObject::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  (void)clip;
  if (!IsVisible()) return;
  TCanvasStateSaver saver(canvas);
  // Frames of block symbols take their colours from the block they belong to.
  const bool frame = (Options() & DrawOption::SymbolFrame) != 0;
  auto* block = frame ? dynamic_cast<TBlockObject*>(Group()) : nullptr;
  if (block && !block->IsControlBlock()) block = nullptr;
  const bool marked = block && block->HasState(DrawState::Marked);

  TColor penColor = m_penColor;
  if (block) penColor = marked ? ColorRed : ColorBlack;
  canvas.SetPen(ModelPen(ruler, penColor));

  TColor fill = m_fillColor;
  if (frame) fill = DrawSettings().ObjectBkColor;
  if (block) {
    if (marked)
      fill = 0xCCCCFF;
    else if (block->IsSumBlock())
      fill = ColorNone;
    else if (block->IsTimeDiscrete())
      fill = DrawSettings().ObjectBkColorTD;
  }
  const TBrush brush = MakeModelBrush(m_hatchStyle, m_hatchColor, fill);
  // A hatched brush shows its fill colour behind the hatch lines; other brushes use the object's
  // back colour.
  const TColor background = brush.Kind == TBrushKind::Hatched ? fill : m_backColor;
  if (background == ColorNone) {
    canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  } else {
    canvas.SetBackgroundMode(TBackgroundMode::Opaque);
    canvas.SetBackgroundColor(background);
  }
  if (brush.Kind != TBrushKind::Empty) {
    // Hatches start at the object's corner.
    const TPoint corner = ruler.LogicalToDevicePoint(TPoint{m_bounds.Left, m_bounds.Top});
    // The corner is taken modulo 8 device units, so hatches line up with the object rather than
    // the window.
    canvas.SetBrushOrigin(TPoint{corner.X % 8, corner.Y % 8});
  }
  canvas.SetBrush(brush);
  DrawShape(canvas, ruler);
}

// ---------------------------------------------------------------------------------------------
// Lines

void TLineObject::InitDefaults() {
  TSingleObject::InitDefaults();
  PutOptions(DrawOption::Orthogonal, true);
}

void TLineObject::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  const auto& src = dynamic_cast<const TLineObject&>(source);
  m_start = src.m_start;
  m_end = src.m_end;
}

void TLineObject::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  m_start = reader.ReadPoint();
  m_end = reader.ReadPoint();
}

void TLineObject::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  writer.WritePoint(m_start);
  writer.WritePoint(m_end);
}

void TLineObject::UpdateContents() {
  // For example, (0,0) to (100,0) with pen width 40 gives {-20,-20,120,20}.
  m_bounds = InflateRect(RectOfPoints(m_start, m_end), m_penWidth / 2, m_penWidth / 2);
}

void TLineObject::SetPoints(const TPoint& start, const TPoint& end) {
  if (start == m_start && end == m_end) return;
  TUpdateScope update(*this);
  m_start = start;
  m_end = end;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TLineObject::SetBounds(const TRect& r) {
  const TRect n = NormalizeRect(r);
  if (n == m_bounds) return;
  // The mapping from the old box to the new one is applied to both endpoints, so the line scales
  // with its box.
  Transform(TTransformMapping::Make(m_bounds, n, DrawOption::TransformMask));
}

void TLineObject::Transform(const TTransformMapping& mapping) {
  SetPoints(mapping.MapPoint(m_start), mapping.MapPoint(m_end));
}

void TLineObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  SetPoints(OffsetPoint(m_start, dx, dy), OffsetPoint(m_end, dx, dy));
}

void TLineObject::TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) {
  SetPoints(TurnPoint(doubledAxis, kind, m_start), TurnPoint(doubledAxis, kind, m_end));
}

bool TLineObject::HitTest(const TPoint& p, int mode) const {
  (void)mode;
  if (!IsVisible() || !Window()) return false;
  // The tolerance is widened by half the pen width, so a click anywhere on a thick stroke hits.
  return PointNearSegment(p, m_start, m_end,
                          Saturate32(std::int64_t{HitTolerance()} + m_penWidth / 2));
}

void TLineObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  canvas.BeginPath();
  canvas.MoveTo(ruler.LogicalToDevicePoint(m_start));
  canvas.LineTo(ruler.LogicalToDevicePoint(m_end));
  canvas.EndPath();
  canvas.StrokePath();
}

void TDragLineObject::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  (void)clip;
  if (!IsVisible()) return;
  TCanvasStateSaver saver(canvas);
  canvas.SetPen(ModelPen(ruler, m_penColor));
  canvas.SetBrush(TBrush::Empty());
  // With NotXor, painting the same line a second time restores what was under it.
  canvas.SetPenMode(TPenMode::NotXor);
  DrawShape(canvas, ruler);
}

// ---------------------------------------------------------------------------------------------
// Polygons

void TCorner::Assign(const TPersistent& source) {
  const auto* src = dynamic_cast<const TCorner*>(&source);
  // A source that is not a corner goes to the base class's Assign.
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  X = src->X;
  Y = src->Y;
}

TPolygonObject::TPolygonObject() : m_corners(std::make_unique<TExtList>(-1)) {}

void TPolygonObject::InitDefaults() {
  TSingleObject::InitDefaults();
  PutOptions(DrawOption::Orthogonal, true);
  PutOptions(DrawOption::EditPoints, false);
  SetEditableOptions(EditableOptions() | DrawOption::SymbolFrame);
  m_corners->Clear();
}

void TPolygonObject::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  const auto& src = dynamic_cast<const TPolygonObject&>(source);
  m_corners->Clear();
  for (const TPoint& p : src.CornerPoints()) m_corners->AddObject(new TCorner(p));
  m_closed = src.m_closed;
}

void TPolygonObject::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  // A missing list becomes an empty one, so m_corners is never null afterwards.
  std::unique_ptr<TExtList> corners = ReadOwnedListOf<TCorner>(reader, MaxCorners);
  if (!corners) corners = std::make_unique<TExtList>(-1);
  m_corners = std::move(corners);
  m_closed = reader.ReadBoolean();
}

void TPolygonObject::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  WriteObject(writer, m_corners.get());
  writer.WriteBoolean(m_closed);
}

TPoint TPolygonObject::Corner(int index) const {
  const int n = CornerCount();
  if (n == 0) return TPoint{};
  // The index wraps around the corners. For example, with 4 corners -1 gives corner 3 and 5 gives
  // corner 1. No corners gives the origin.
  const int i = ((index % n) + n) % n;
  return static_cast<const TCorner*>(m_corners->Object(i))->Point();
}

std::vector<TPoint> TPolygonObject::CornerPoints() const {
  std::vector<TPoint> points;
  points.reserve(static_cast<std::size_t>(CornerCount()));
  for (int i = 0; i < CornerCount(); ++i)
    points.push_back(static_cast<const TCorner*>(m_corners->Object(i))->Point());
  return points;
}

void TPolygonObject::PutCorner(int index, const TPoint& p) {
  // There is no range check, and corner events are not raised; callers loop within CornerCount and
  // call CornersChanged afterwards.
  auto* corner = static_cast<TCorner*>(m_corners->Object(index));
  corner->X = p.X;
  corner->Y = p.Y;
}

void TPolygonObject::SetCorners(const std::vector<TPoint>& points) {
  TUpdateScope update(*this);
  m_corners->Clear();
  for (const TPoint& p : points) m_corners->AddObject(new TCorner(p));
  CornersChanged();
  Changed(ChangeFlag::Geometry);
  SetModified(true);
  UpdateContents();
}

void TPolygonObject::SetClosed(bool closed) {
  if (closed == m_closed) return;
  TUpdateScope update(*this);
  m_closed = closed;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

// Corners only, without the pen width that UpdateContents adds to the bounds.
TRect TPolygonObject::GetFrameBounds() const { return PointsRect(CornerPoints()); }

void TPolygonObject::UpdateContents() {
  const std::vector<TPoint> points = CornerPoints();
  m_bounds =
      points.empty() ? TRect{} : InflateRect(PointsRect(points), m_penWidth / 2, m_penWidth / 2);
}

void TPolygonObject::SetBounds(const TRect& r) {
  const TRect n = NormalizeRect(r);
  if (n == m_bounds || CornerCount() == 0) return;
  TUpdateScope update(*this);
  // The pen width is left out of the scale factors, so strokes keep their thickness. When the
  // current extent equals the pen width, the factor is 1, which avoids dividing by zero. For
  // example, a width of 140 with pen 40 scaled to 240 gives (240 - 40) / (140 - 40) = 2.
  const auto scale = [this](std::int64_t target, std::int64_t current) {
    return current == m_penWidth ? 1.0
                                 : static_cast<double>(target - m_penWidth) /
                                       static_cast<double>(current - m_penWidth);
  };
  const double sx =
      scale(std::int64_t{n.Right} - n.Left, std::int64_t{m_bounds.Right} - m_bounds.Left);
  const double sy =
      scale(std::int64_t{n.Bottom} - n.Top, std::int64_t{m_bounds.Bottom} - m_bounds.Top);
  const TRect frame = GetFrameBounds();
  for (int i = 0; i < CornerCount(); ++i) {
    const TPoint p = Corner(i);
    // Corners scale about the frame's top-left corner and are rounded half to even.
    const double x = (static_cast<double>(p.X) - frame.Left) * sx + frame.Left;
    const double y = (static_cast<double>(p.Y) - frame.Top) * sy + frame.Top;
    PutCorner(i, TPoint{Saturate32(RoundHalfEven(static_cast<Extended>(x))),
                        Saturate32(RoundHalfEven(static_cast<Extended>(y)))});
  }
  CornersChanged();
  PutBounds(n);
}

void TPolygonObject::Transform(const TTransformMapping& mapping) {
  TUpdateScope update(*this);
  for (int i = 0; i < CornerCount(); ++i) PutCorner(i, mapping.MapPoint(Corner(i)));
  CornersChanged();
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

void TPolygonObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  TUpdateScope update(*this);
  for (int i = 0; i < CornerCount(); ++i) PutCorner(i, OffsetPoint(Corner(i), dx, dy));
  // Moving shifts the bounds directly instead of rebuilding them from the corners.
  m_bounds = OffsetRect(m_bounds, dx, dy);
  CornersChanged();
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TPolygonObject::TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) {
  for (int i = 0; i < CornerCount(); ++i) PutCorner(i, TurnPoint(doubledAxis, kind, Corner(i)));
  CornersChanged();
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

bool TPolygonObject::HitTest(const TPoint& p, int mode) const {
  if (!TSingleObject::HitTest(p, mode)) return false;
  // Without EditPoints the box test is enough. With it, a point must lie near an edge, including
  // the closing edge of a closed polygon.
  if (!HasOption(DrawOption::EditPoints)) return true;
  const std::int32_t t = std::max(HitTolerance(), m_penWidth / 2);
  const std::vector<TPoint> points = CornerPoints();
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (PointNearSegment(p, points[i], points[i + 1], t)) return true;
  }
  return m_closed && !points.empty() && PointNearSegment(p, points.back(), points.front(), t);
}

bool TPolygonObject::IsBigEnough() const {
  const std::vector<TPoint> points = CornerPoints();
  // Fewer than two corners, or corners that all coincide, count as too small whatever the box
  // says.
  if (points.size() < 2) return false;
  if (std::all_of(points.begin(), points.end(), [&](const TPoint& p) { return p == points[0]; }))
    return false;
  return TSingleObject::IsBigEnough();
}

void TPolygonObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  std::vector<TPoint> points = CornerPoints();
  if (points.size() < 2) return;
  for (TPoint& p : points) p = ruler.LogicalToDevicePoint(p);
  // A highlighted polygon keeps its pen width and style but is stroked in yellow.
  if (HasState(DrawState::Highlighted)) {
    TPen pen = canvas.State().Pen;
    pen.Color = ColorYellow;
    canvas.SetPen(pen);
  }
  canvas.BeginPath();
  canvas.Polyline(points);
  if (m_closed) canvas.CloseFigure();
  canvas.EndPath();
  if (m_closed)
    canvas.StrokeAndFillPath();
  else
    canvas.StrokePath();
}

// ---------------------------------------------------------------------------------------------
// Rectangles and ellipses

void TRectObject::InitDefaults() {
  TSingleObject::InitDefaults();
  SetEditableOptions(EditableOptions() | DrawOption::SymbolFrame);
}

void TRectObject::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  const auto& src = dynamic_cast<const TRectObject&>(source);
  m_shapeRect = src.m_shapeRect;
  m_rounded = src.m_rounded;
}

void TRectObject::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  m_shapeRect = reader.ReadRect();
  m_rounded = reader.ReadBoolean();
}

void TRectObject::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  writer.WriteRect(m_shapeRect);
  writer.WriteBoolean(m_rounded);
}

void TRectObject::BoundsChanged() {
  // The shape rectangle is the bounds inset by half the pen width. A side shorter than the pen
  // width collapses to its midpoint. For example, 0..100 with pen 40 gives 20..80, and 0..30 gives
  // 15..15.
  const std::int32_t d = m_penWidth / 2;
  const auto inset = [d](std::int32_t low, std::int32_t high, std::int32_t& outLow,
                         std::int32_t& outHigh) {
    if (std::int64_t{high} - low < 2 * std::int64_t{d}) {
      outLow = outHigh = static_cast<std::int32_t>((std::int64_t{low} + high) / 2);
    } else {
      outLow = low + d;
      outHigh = high - d;
    }
  };
  inset(m_bounds.Left, m_bounds.Right, m_shapeRect.Left, m_shapeRect.Right);
  inset(m_bounds.Top, m_bounds.Bottom, m_shapeRect.Top, m_shapeRect.Bottom);
}

void TRectObject::SetPenWidth(std::int32_t value) {
  TUpdateScope update(*this);
  // The shape rectangle depends on the pen width, so it is rebuilt after the change.
  TSingleObject::SetPenWidth(value);
  BoundsChanged();
}

void TRectObject::SetRounded(bool on) { SetLook(m_rounded, on); }

void TRectObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  if (m_rounded) {
    // Rounded corners measure 1000 logical units. Square ones are inset by half the device pen
    // width so that the stroke stays inside the bounds.
    const int corner = std::abs(ruler.LogicalLengthX(1000));
    canvas.RoundRect(DeviceRect(ruler, m_shapeRect), corner, corner);
    return;
  }
  const int inset = ruler.PenWidthToDevice(m_penWidth) / 2;
  const TRect r = InflateRect(DeviceRect(ruler, m_bounds), -inset, -inset);
  canvas.BeginPath();
  canvas.MoveTo(TPoint{r.Left, r.Top});
  canvas.LineTo(TPoint{r.Right, r.Top});
  canvas.LineTo(TPoint{r.Right, r.Bottom});
  canvas.LineTo(TPoint{r.Left, r.Bottom});
  canvas.CloseFigure();
  canvas.EndPath();
  canvas.StrokeAndFillPath();
}

void TEllipseObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  canvas.Ellipse(DeviceRect(ruler, m_shapeRect));
}

// ---------------------------------------------------------------------------------------------
// Node markers

void TNodeSquare::InitDefaults() {
  TSingleObject::InitDefaults();
  PutOptions(DrawOption::Formattable | DrawOption::Selectable, false);
  // Node markers are neither formattable nor selectable, and are drawn as red squares 100 units
  // wide.
  m_size = 100;
  m_penColor = ColorRed;
  m_fillColor = ColorRed;
  m_offset = TPoint{};
  UpdateContents();
}

void TNodeSquare::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  const auto& src = dynamic_cast<const TNodeSquare&>(source);
  m_size = src.m_size;
  m_offset = src.m_offset;
  // Circle is copied but not stored in files; a marker read from a file keeps its own value.
  Circle = src.Circle;
}

void TNodeSquare::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  m_size = reader.ReadInteger();
  m_offset = reader.ReadPoint();
}

void TNodeSquare::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  writer.WriteInteger(m_size);
  writer.WritePoint(m_offset);
}

void TNodeSquare::UpdateContents() {
  // A square of m_size centred on m_offset; a negative size counts as 0. For example, size 100 at
  // (500,300) gives {450,250,550,350}.
  const std::int64_t half = std::max(m_size, 0) / 2;
  m_bounds = InflateRect(TRect{m_offset.X, m_offset.Y, m_offset.X, m_offset.Y}, half, half);
}

// Keeps the offset at the centre when the bounds are set directly.
void TNodeSquare::BoundsChanged() { m_offset = RectCenter(m_bounds); }

void TNodeSquare::MoveBy(std::int32_t dx, std::int32_t dy) {
  SetOffset(OffsetPoint(m_offset, dx, dy));
}

void TNodeSquare::SetSize(std::int32_t size) { SetLook(m_size, std::max(size, 0), true); }

void TNodeSquare::SetOffset(const TPoint& p) {
  if (p == m_offset) return;
  TUpdateScope update(*this);
  m_offset = p;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TNodeSquare::DrawShape(TCanvas& canvas, TRuler& ruler) {
  const TRect r = DeviceRect(ruler, m_bounds);
  if (Circle)
    canvas.Ellipse(r);
  else
    canvas.Rectangle(r);
}

// ---------------------------------------------------------------------------------------------
// Comment boxes

void THintBox::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  TDrawObject* subject = dynamic_cast<const THintBox&>(source).m_subject;
  // The base AssignData made the copy a dependent of the source's anchor. The subject is kept only
  // when it actually holds this copy.
  m_subject = subject && HoldsDependent(*subject, this) ? subject : nullptr;
}

void THintBox::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  ReadReference(reader, m_subject);
}

void THintBox::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  WriteReference(writer, m_subject);
}

void THintBox::RemapToCopies() {
  // The subject's copy is found before the base class moves the anchor links to the copies. It is
  // kept only if it then holds this box.
  TDrawObject* subject = m_subject;
  if (subject && subject->Twin) subject = dynamic_cast<TDrawObject*>(subject->Twin);
  TSingleObject::RemapToCopies();
  m_subject = subject && HoldsDependent(*subject, this) ? subject : nullptr;
}

void THintBox::ReferencesResolved() {
  TSingleObject::ReferencesResolved();
  // The subject must hold the box as a dependent, or the box could outlive it.
  if (m_subject && !HoldsDependent(*m_subject, this)) m_subject = nullptr;
}

void THintBox::AnchorReleased(TDrawObject* anchor) {
  // Clearing the subject when its anchor goes means the box no longer points at a freed object.
  if (anchor == m_subject) m_subject = nullptr;
}

void THintBox::SetSubject(TDrawObject* subject) {
  if (subject == m_subject || subject == this) return;
  // The box leaves its old subject before anchoring to the new one.
  if (m_subject) DetachFromAnchor(m_subject);
  if (subject) SetAnchor(subject);
  m_subject = subject;
  Repaint();
}

TRect THintBox::GetPaintBounds() const {
  // With a subject, the paint area also covers the subject's centre, where the pointer ends.
  if (!m_subject) return m_bounds;
  const TPoint c = m_subject->GetCenter();
  return UnionRect(m_bounds, TRect{c.X, c.Y, c.X, c.Y});
}

std::vector<TPoint> THintBox::Outline() const {
  const TRect& b = m_bounds;
  if (!m_subject)
    return {{b.Left, b.Top}, {b.Right, b.Top}, {b.Right, b.Bottom}, {b.Left, b.Bottom}};
  const TPoint c = m_subject->GetCenter();
  const std::int32_t middle = RectCenter(b).Y;
  // A subject left of the box gets its pointer from the middle of the left edge; otherwise the
  // pointer leaves the middle of the right edge.
  if (c.X < b.Left)
    return {{b.Left, b.Top}, {b.Right, b.Top}, {b.Right, b.Bottom}, {b.Left, b.Bottom}, c,
            {b.Left, middle}};
  return {{b.Left, b.Top},     {b.Right, b.Top},  {b.Right, middle}, c,
          {b.Right, b.Bottom}, {b.Left, b.Bottom}};
}

void THintBox::DrawShape(TCanvas& canvas, TRuler& ruler) {
  std::vector<TPoint> points = Outline();
  for (TPoint& p : points) p = ruler.LogicalToDevicePoint(p);
  // The outline is drawn with a default pen, whatever the box's own pen.
  canvas.SetPen(TPen{});
  canvas.Polygon(points);
}

// ---------------------------------------------------------------------------------------------
// Pictures

void DrawPicturePlaceholder(TCanvas& canvas, const TRect& r) {
  // A grey rectangle crossed by both diagonals, with no fill.
  TCanvasStateSaver saver(canvas);
  canvas.SetPen(TPen{0x808080, 0});
  canvas.SetBrush(TBrush::Empty());
  canvas.Rectangle(r);
  canvas.MoveTo(TPoint{r.Left, r.Top});
  canvas.LineTo(TPoint{r.Right, r.Bottom});
  canvas.MoveTo(TPoint{r.Left, r.Bottom});
  canvas.LineTo(TPoint{r.Right, r.Top});
}

void TPictureObject::InitClassData() {
  TBoxObject::InitClassData();
  SetAttributeKinds(AttrKind::Shape);
}

void TPictureObject::InitDefaults() {
  TBoxObject::InitDefaults();
  // The bits 0x01C00000 are cleared both from the options and from what the user may edit.
  PutOptions(0x01C00000, false);
  PutOptions(DrawOption::Formattable, true);
  SetEditableOptions(EditableOptions() & ~0x01C00000u);
  m_picture = std::make_unique<TExtPicture>();
  m_picture->Clear();
}

void TPictureObject::AssignData(const TCopyObject& source) {
  TBoxObject::AssignData(source);
  const auto& src = dynamic_cast<const TPictureObject&>(source);
  m_picture.reset();
  // The picture is copied into a new object, not shared with the source.
  if (src.m_picture) {
    m_picture = std::make_unique<TExtPicture>();
    m_picture->Assign(*src.m_picture);
  }
}

void TPictureObject::ReadData(TExtReader& reader) {
  TBoxObject::ReadData(reader);
  // A picture that fails to read as TExtPicture leaves the pointer null, and DrawShape then paints
  // the placeholder.
  m_picture.reset(ReadObjectAs<TExtPicture>(reader));
}

void TPictureObject::WriteData(TExtWriter& writer) const {
  TBoxObject::WriteData(writer);
  WriteObject(writer, m_picture.get());
}

void TPictureObject::SetPicture(std::unique_ptr<TExtPicture> picture) {
  TUpdateScope update(*this);
  m_picture = std::move(picture);
  Changed(ChangeFlag::Look);
  SetModified(true);
  Repaint();
}

void TPictureObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  const TRect r = DeviceRect(ruler, m_bounds);
  if (const TRgbaImage* image = m_picture ? m_picture->Image() : nullptr)
    canvas.DrawPicture(r, *image);
  else
    DrawPicturePlaceholder(canvas, r);
}

void TResMetafileObject::AssignData(const TCopyObject& source) {
  TBoxObject::AssignData(source);
  m_resourceNumber = dynamic_cast<const TResMetafileObject&>(source).m_resourceNumber;
}

void TResMetafileObject::ReadData(TExtReader& reader) {
  TBoxObject::ReadData(reader);
  m_resourceNumber = reader.ReadInteger();
}

void TResMetafileObject::WriteData(TExtWriter& writer) const {
  TBoxObject::WriteData(writer);
  writer.WriteInteger(m_resourceNumber);
}

bool TResMetafileObject::SetResourceNumber(std::int32_t number) {
  // Returns false and changes nothing for 0, for the current number, and for numbers outside
  // FirstResource..LastResource.
  if (number == 0 || number == m_resourceNumber) return false;
  if (number < FirstResource || number > LastResource) return false;
  m_resourceNumber = number;
  Changed(ChangeFlag::Look);
  SetModified(true);
  Repaint();
  return true;
}

void TResMetafileObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  // Only the placeholder is painted for these objects.
  DrawPicturePlaceholder(canvas, DeviceRect(ruler, m_bounds));
}

void TZoomObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  canvas.DrawFocusRect(DeviceRect(ruler, m_bounds));
}

// ---------------------------------------------------------------------------------------------

void RegisterPrimitiveClasses() {
  RegisterContainerClasses();
  RegisterPictureClass();
  // Corners register as a stream class with their own read, write and factory functions, so each
  // one is stored as a single point.
  RegisterStreamClass(
      [](TPersistent& o, TExtReader& r) {
        auto& c = dynamic_cast<TCorner&>(o);
        const TPoint p = r.ReadPoint();
        c.X = p.X;
        c.Y = p.Y;
      },
      [](const TPersistent& o, TExtWriter& w) {
        w.WritePoint(dynamic_cast<const TCorner&>(o).Point());
      },
      []() -> TPersistent* { return new TCorner(); }, TCorner::StaticClassName, ClassIds::TCorner);
  RegisterCopyClass<TLineObject>(ClassIds::TLineObject);
  RegisterCopyClass<TPolygonObject>(ClassIds::TPolygonObject);
  RegisterCopyClass<TRectObject>(ClassIds::TRectObject);
  RegisterCopyClass<TEllipseObject>(ClassIds::TEllipseObject);
  RegisterCopyClass<TGroupObject>(ClassIds::TGroupObject);
  RegisterCopyClass<TLibraryGroup>(ClassIds::TLibraryGroup);
  RegisterCopyClass<THintBox>(ClassIds::THintBox);
  RegisterCopyClass<TNodeSquare>(ClassIds::TNodeSquare);
  RegisterCopyClass<TPictureObject>(ClassIds::TPictureObject);
  RegisterCopyClass<TResMetafileObject>(ClassIds::TResMetafileObject);
}

}  // namespace cvx
