// SPDX-License-Identifier: GPL-3.0-or-later
// Node classes, links and their rules, numbering, error texts and node painting.
#include "model/CVX_Node.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <unordered_set>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_Drawing.h"
#include "base/CVX_ExtStream.h"
#include "model/CVX_Wire.h"

namespace cvx {

namespace {

// Process-wide hook that shows the node properties dialog; while it is empty,
// TBlockNode::OpenProperties does nothing.
TNodeDialogHook g_nodeDialogHook;

// Gives null for any object that is not a node, so link entries naming other classes are dropped
// by AddLink.
TNode* NodeOf(TCopyObject* obj) { return dynamic_cast<TNode*>(obj); }

// Compares the exact class name, so subclasses do not match; a null object never matches.
bool IsExactly(const TCopyObject* obj, std::string_view className) {
  return obj && std::string_view(obj->ClassName()) == className;
}

// True when obj takes part in the object list being written (it has a table position).
bool IsBeingWritten(const TCopyObject* obj) {
  // Writes a reference to obj into a scratch stream and reads the first integer back: a negative
  // value means obj has no table position in the list now being written. Link entries for such
  // objects are skipped by WriteData.
  if (!obj) return false;
  TMemoryStream scratch;
  {
    TExtWriter writer(scratch);
    WriteReference(writer, obj);
    writer.FlushBuffer();
  }
  scratch.Seek(0);
  TExtReader reader(scratch);
  return reader.ReadInteger() >= 0;
}

// The node's owner or the node itself is selected.
bool IsSelectedNode(const TNode* node) {
  if (node->IsSelected()) return true;
  const TDrawObject* owner = node->OwnerObject();
  return owner && owner->IsSelected();
}

// The node belongs to a wire that is a probe wire.
bool OnProbeWire(const TNode* node) {
  const auto* wireNode = dynamic_cast<const TWireNode*>(node);
  return wireNode && wireNode->IsOnProbeWire();
}


// Guards one PassSignalType pass against rings of wires.
thread_local std::unordered_set<const TNode*>* g_passVisited = nullptr;

// Only the outermost scope on a thread installs its set, and nested scopes from recursive
// PassSignalType calls share it. One pass therefore visits each node at most once, even when wires
// form a ring. Visit dereferences the installed set, so it must only be called while a scope is
// alive.
class TPassScope {
 public:
  TPassScope() : m_owner(g_passVisited == nullptr) {
    if (m_owner) g_passVisited = &m_visited;
  }
  ~TPassScope() {
    if (m_owner) g_passVisited = nullptr;
  }
  TPassScope(const TPassScope&) = delete;
  TPassScope& operator=(const TPassScope&) = delete;
  // False when node was already visited in this pass.
  static bool Visit(const TNode* node) { return g_passVisited->insert(node).second; }

 private:
  bool m_owner;
  std::unordered_set<const TNode*> m_visited;
};

}  // namespace

// Walks every owner up to the top and keeps the last group met, so the result is the outermost
// group, not the nearest one; null when obj is null or has no group above it.
TGroupObject* RootGroupOf(const TDrawObject* obj) {
  TGroupObject* root = nullptr;
  for (TCopyObject* o = obj ? obj->Owner() : nullptr; o; o = o->Owner()) {
    if (auto* group = dynamic_cast<TGroupObject*>(o)) root = group;
  }
  return root;
}

// The coordinates are widened to 64 bits before subtracting, so differences of extreme 32-bit
// values do not wrap.
std::int64_t SquaredDistance(const TPoint& a, const TPoint& b) {
  const std::int64_t dx = std::int64_t{a.X} - b.X;
  const std::int64_t dy = std::int64_t{a.Y} - b.Y;
  return dx * dx + dy * dy;
}

// ---------------------------------------------------------------------------------------------
// TNode

TNode::~TNode() {
  // Every node that lists this one drops it, and so does every node this one lists: nothing
  // keeps a pointer to a freed node, even where a link was one-sided.
  while (!m_links.empty()) Unlink(m_links.back().Node);
  // RemoveLink, called on a node listing this one, also erases that node from this m_listedBy.
  // When it finds no link, the entry is popped here instead, so the loop always shrinks the list
  // and ends.
  while (!m_listedBy.empty()) {
    if (!m_listedBy.back()->RemoveLink(this)) m_listedBy.pop_back();
  }
  Dispose();
}

void TNode::InitDefaults() {
  TNodeBase::InitDefaults();
  PutOptions(DrawOption::Decomposable, false);
  ClearLinks();
  m_number = 0;
  m_direction = NodeDirection::Undirected;
  m_negate = false;
  m_enabled = true;
  m_signalType = stAnalog;
  // The marker square is created here; if AddMember does not adopt it as a member, it is deleted
  // and the node runs without a marker.
  m_marker = NewObject<TNodeSquare>(nullptr);
  AddMember(m_marker);
  if (m_marker->Group() != this) {
    delete m_marker;
    m_marker = nullptr;
  }
  UpdateContents();
  // The anchor starts at the marker position; Paint uses it to draw the drag line of a copy.
  AnchorPoint = GetPosition();
}

void TNode::InitClassData() { TNodeBase::InitClassData(); }

void TNode::AssignData(const TCopyObject& source) {
  TNodeBase::AssignData(source);
  const auto& src = dynamic_cast<const TNode&>(source);
  m_number = src.m_number;
  m_direction = src.m_direction;
  m_negate = src.m_negate;
  m_enabled = src.m_enabled;
  m_signalType = src.m_signalType;
  // Corresponding maps the source marker to this object's copy of it; the pointer is kept only
  // when that copy really is one of this node's members.
  auto* marker = dynamic_cast<TNodeSquare*>(Corresponding(src, src.m_marker));
  m_marker = marker && IndexOfMember(marker) >= 0 ? marker : nullptr;
  AnchorPoint = src.AnchorPoint;
  // A copy shows a drag line only when the source had a signal link that goes neither to a block
  // nor runs along a probe wire.
  m_dragLine = src.HasSignalLink() && !src.IsLinkedToBlock() && !OnProbeWire(&src);
  // A clone links the copies in RemapToCopies; a plain copy starts unlinked.
  ClearLinks();
  m_cloneLinks.clear();
  // The source links are parked for RemapToCopies, where they are turned into links between the
  // copies.
  if (IsCloning()) m_cloneLinks = src.m_links;
}

void TNode::ReadData(TExtReader& reader) {
  TNodeBase::ReadData(reader);
  m_number = reader.ReadInteger();
  const std::int32_t direction = reader.ReadInteger();
  // Any stored direction is reduced to its sign: -1, 0 or 1.
  m_direction = direction < 0 ? -1 : direction > 0 ? 1 : 0;
  m_negate = reader.ReadBoolean();
  // Older files lack the signal type and the enabled flag, so they read as an enabled analog node.
  if (reader.FileVersion() >= kVersionWithSignalTypes) {
    const std::int32_t type = reader.ReadInteger();
    // A stored type outside the known range falls back to stAnalog instead of producing an invalid
    // enum.
    m_signalType = type >= stAnalog && type <= stPhaseAmplLin ? static_cast<TSignalType>(type)
                                                              : stAnalog;
    m_enabled = reader.ReadBoolean();
  } else {
    m_signalType = stAnalog;
    m_enabled = true;
  }
  ReadReference(reader, m_marker);
  reader.ReadListBegin();
  m_readLinks.clear();
  // Marks the links as unresolved until ReferencesResolved runs; other nodes check this flag
  // before making their links symmetric.
  m_readPending = true;
  while (!reader.EndOfList()) {
    // A list longer than MaxLinks is treated as a corrupt file and aborts the read.
    if (static_cast<std::int32_t>(m_readLinks.size()) >= MaxLinks)
      throw EReadError(TReadFault::InvalidValue, reader.Position());
    const std::size_t index = m_readLinks.size();
    m_readLinks.push_back(TReadLink{});
    // The target is filled in later through the index, not a pointer, because further push_back
    // calls may move the vector's storage.
    ReadReferenceWith(reader, [this, index](TCopyObject* obj) { m_readLinks[index].Target = obj; });
    std::uint8_t kind = 0;
    reader.Read(&kind, 1);
    // Every kind byte other than Structural is read as Signal.
    m_readLinks[index].Kind = kind == LinkKind::Structural ? LinkKind::Structural : LinkKind::Signal;
  }
  reader.ReadListEnd();
}

void TNode::WriteData(TExtWriter& writer) const {
  TNodeBase::WriteData(writer);
  writer.WriteInteger(m_number);
  writer.WriteInteger(m_direction);
  writer.WriteBoolean(m_negate);
  // The signal type and enabled flag are always written, matching the newer branch of ReadData.
  writer.WriteInteger(static_cast<std::int32_t>(m_signalType));
  writer.WriteBoolean(m_enabled);
  WriteReference(writer, m_marker);
  writer.WriteListBegin();
  for (const TNodeLink& link : m_links) {
    // Links to nodes outside the written object list are left out, so the file names no object it
    // does not contain.
    if (!IsBeingWritten(link.Node)) continue;
    WriteReference(writer, link.Node);
    writer.Write(&link.Kind, 1);
  }
  writer.WriteListEnd();
}

void TNode::RemapToCopies() {
  TNodeBase::RemapToCopies();
  // Links to nodes copied along become links between the copies; the others are dropped.
  const std::vector<TNodeLink> links = std::move(m_cloneLinks);
  m_cloneLinks.clear();
  for (const TNodeLink& link : links) {
    // Twin is set only for nodes copied along; for the others it is null and that link is dropped.
    TNode* twin = link.Node ? NodeOf(link.Node->Twin) : nullptr;
    if (twin) LinkWith(twin, link.Kind);
  }
}

void TNode::ReferencesResolved() {
  TNodeBase::ReferencesResolved();
  // A marker reference that did not resolve to a member of this node is cleared.
  if (m_marker && IndexOfMember(m_marker) < 0) m_marker = nullptr;
  // This node's own entries first, in their stored order, so that a file saves back to the
  // same bytes.  Entries that name no node, this node, a node of the same owner or a node
  // already listed are dropped (AddLink refuses them).
  const std::vector<TReadLink> read = std::move(m_readLinks);
  m_readLinks.clear();
  for (const TReadLink& entry : read) AddLink(NodeOf(entry.Target), entry.Kind);
  m_readPending = false;
  // Then the links are made symmetric with every node that has taken its own entries: a node
  // that lists this one is listed back (with its kind), and a node this one lists lists it
  // back.  A node still pending completes its side when its own turn comes.
  const std::vector<TNode*> listedBy = m_listedBy;
  // Nodes that are still pending are skipped here and add their side when they resolve.
  for (TNode* other : listedBy) {
    if (other->m_readPending) continue;
    const int theirs = other->IndexOfLink(this);
    if (theirs < 0) continue;
    // The kind is taken from the other node's entry, so both sides end up with the same kind.
    const std::uint8_t kind = other->m_links[static_cast<std::size_t>(theirs)].Kind;
    const int mine = IndexOfLink(other);
    if (mine < 0)
      AddLink(other, kind);
    else
      m_links[static_cast<std::size_t>(mine)].Kind = kind;
  }
  // Each target that has already resolved but does not list this node gets the reverse entry with
  // the same kind.
  for (const TNodeLink& link : std::vector<TNodeLink>(m_links)) {
    if (link.Node->m_readPending || link.Node->IsLinkedTo(this)) continue;
    link.Node->AddLink(this, link.Kind);
  }
  // After loading, the anchor sits at the centre of the marker bounds.
  if (m_marker) AnchorPoint = RectCenter(m_marker->GetBounds());
}

int TNode::RemoveMember(TDrawObject* obj) {
  // The marker pointer is cleared first, so it never names a removed member.
  if (obj && obj == m_marker) m_marker = nullptr;
  return TNodeBase::RemoveMember(obj);
}

TDrawObject* TNode::OwnerObject() const { return Owner() ? Owner()->AsDrawObject() : nullptr; }

TNode* TNode::LinkedNode(int index) const {
  // An out-of-range index gives null instead of failing.
  if (index < 0 || index >= LinkCount()) return nullptr;
  return m_links[static_cast<std::size_t>(index)].Node;
}

bool TNode::HasSignalLink() const {
  return std::any_of(m_links.begin(), m_links.end(),
                     [](const TNodeLink& l) { return l.Kind == LinkKind::Signal; });
}

int TNode::IndexOfLink(const TNode* node) const {
  for (std::size_t i = 0; i < m_links.size(); ++i) {
    if (m_links[i].Node == node) return static_cast<int>(i);
  }
  return -1;
}

bool TNode::IsLinkedToBlock() const {
  return std::any_of(m_links.begin(), m_links.end(), [](const TNodeLink& l) {
    const TDrawObject* owner = l.Node->OwnerObject();
    return owner && owner->IsControlBlock();
  });
}

bool TNode::IsLinkedToProbe() const {
  return std::any_of(m_links.begin(), m_links.end(), [](const TNodeLink& l) {
    return dynamic_cast<const TProbeNode*>(l.Node) != nullptr;
  });
}

bool TNode::IsLinkedToClass(std::string_view className) const {
  return std::any_of(m_links.begin(), m_links.end(),
                     [className](const TNodeLink& l) { return IsExactly(l.Node, className); });
}

bool TNode::IsLinkedToOwner(const TDrawObject* obj) const {
  if (!obj) return false;
  return std::any_of(m_links.begin(), m_links.end(),
                     [obj](const TNodeLink& l) { return l.Node->OwnerObject() == obj; });
}

bool TNode::IsLinkedToSum() const {
  return std::any_of(m_links.begin(), m_links.end(), [](const TNodeLink& l) {
    // Sum and arithmetic nodes both count.
    return dynamic_cast<const TSumNode*>(l.Node) || dynamic_cast<const TArithmeticNode*>(l.Node);
  });
}

// Adds only this side of a link, and records this node in the target's m_listedBy so the
// destructor can reach it. Null, self, a duplicate or a node of the same owner are refused.
bool TNode::AddLink(TNode* node, std::uint8_t kind) {
  if (!node || node == this || IsLinkedTo(node)) return false;
  const TDrawObject* owner = OwnerObject();
  if (owner && node->OwnerObject() == owner) return false;
  m_links.push_back(TNodeLink{node, kind});
  node->m_listedBy.push_back(this);
  return true;
}

// Removes only this side; returns false and changes nothing when node is not listed.
bool TNode::RemoveLink(TNode* node) {
  const int index = IndexOfLink(node);
  if (index < 0) return false;
  m_links.erase(m_links.begin() + index);
  auto it = std::find(node->m_listedBy.begin(), node->m_listedBy.end(), this);
  if (it != node->m_listedBy.end()) node->m_listedBy.erase(it);
  return true;
}

// Links both sides. The result is true when either side was new. For example, if this already
// lists other but other does not list it back, only other gains an entry and the call still
// returns true.
bool TNode::LinkWith(TNode* other, std::uint8_t kind) {
  if (!other || other == this) return false;
  const TDrawObject* owner = OwnerObject();
  if (owner && other->OwnerObject() == owner) return false;
  const bool here = AddLink(other, kind);
  const bool there = other->AddLink(this, kind);
  return here || there;
}

// Removes both sides; a missing side is simply skipped by RemoveLink.
void TNode::Unlink(TNode* other) {
  if (!other) return;
  RemoveLink(other);
  other->RemoveLink(this);
}

void TNode::Disconnect(TNode* node) {
  if (!node) return;
  Unlink(node);
  // Both owners repaint, since either drawing may show the link.
  if (TDrawObject* owner = OwnerObject()) owner->Repaint();
  if (TDrawObject* owner = node->OwnerObject()) owner->Repaint();
}

void TNode::DisconnectAll() {
  // Iterates over a copy because Disconnect erases from m_links.
  const std::vector<TNodeLink> links = m_links;
  for (const TNodeLink& link : links) Disconnect(link.Node);
  ClearLinks();
  // Reports a node change even when there were no links.
  Changed(ChangeFlag::Nodes);
}

void TNode::ClearLinks() {
  // Both sides go: a one-sided clear would leave the other nodes pointing at this one.
  while (!m_links.empty()) Unlink(m_links.back().Node);
}

bool TNode::ReplaceLink(TNode* oldNode, TNode* newNode) {
  const int index = IndexOfLink(oldNode);
  // Fails with nothing changed when oldNode is not linked, or when newNode is null, this node,
  // already linked, or of the same owner.
  if (index < 0 || !newNode || newNode == this || IsLinkedTo(newNode)) return false;
  const TDrawObject* owner = OwnerObject();
  if (owner && newNode->OwnerObject() == owner) return false;
  // The kind is read before Unlink erases the entry, so the new link keeps the old kind.
  const std::uint8_t kind = m_links[static_cast<std::size_t>(index)].Kind;
  Unlink(oldNode);
  LinkWith(newNode, kind);
  return true;
}

void TNode::ValidateLinks() {
  // A node on a probe wire keeps no links after validation.
  if (OnProbeWire(this)) {
    const std::vector<TNodeLink> links = m_links;
    for (const TNodeLink& link : links) Disconnect(link.Node);
    return;
  }
  std::vector<TNode*> kept, dropped;
  const std::vector<TNodeLink> links = m_links;
  for (const TNodeLink& link : links) {
    if (link.Kind != LinkKind::Signal || !IsLinkedTo(link.Node)) continue;
    TDrawObject* owner = link.Node->OwnerObject();
    // The neighbour's owner decides, through FollowLinkedNode, whether that neighbour moved along
    // with this node.
    if (owner && owner->FollowLinkedNode(link.Node, this))
      kept.push_back(link.Node);
    else
      dropped.push_back(link.Node);
  }
  if (dropped.empty()) return;
  // The net splits in two: this node with the nodes that followed it, and the nodes that
  // stayed behind.  Followers leave the others too, so both parts stay fully meshed.
  for (TNode* node : dropped) {
    if (IsLinkedTo(node)) Disconnect(node);
    for (TNode* follower : kept) {
      const int index = follower->IndexOfLink(node);
      if (index >= 0 && follower->Link(index).Kind == LinkKind::Signal) follower->Disconnect(node);
    }
  }
  Changed(ChangeFlag::Nodes);
}

bool TNode::SetEnabled(bool on) {
  // Asking for the current state succeeds without any change.
  if (on == m_enabled) return true;
  // A node that carries a signal link cannot be disabled; the window beeps and the call fails.
  if (!on && HasSignalLink()) {
    if (Window()) Window()->Beep();
    return false;
  }
  TUpdateScope update(*this);
  m_enabled = on;
  Changed(ChangeFlag::Nodes);
  SetModified(true);
  Repaint();
  return true;
}

bool TNode::HasDrivenInput() const {
  // An output drives itself; otherwise some signal neighbour must be an output whose owner is not
  // a terminal.
  if (IsOutput()) return true;
  return std::any_of(m_links.begin(), m_links.end(), [](const TNodeLink& l) {
    if (l.Kind != LinkKind::Signal || !l.Node->IsOutput()) return false;
    const TDrawObject* owner = l.Node->OwnerObject();
    return !(owner && owner->IsTerminal());
  });
}

TPoint TNode::GetPosition() const {
  if (!m_marker) {
    // Without a marker, the position is the origin and the window beeps.
    if (Window()) Window()->Beep();
    return TPoint{};
  }
  return m_marker->Offset();
}

void TNode::SetPosition(const TPoint& p) {
  const TPoint at = m_marker ? m_marker->Offset() : GetCenter();
  if (at == p) return;
  // The offset is computed in 64 bits and saturated. For example, moving from X = -2147483648 to X
  // = 2147483647 gives a delta of 2^32 - 1, which becomes 2147483647.
  MoveBy(Saturate32(std::int64_t{p.X} - at.X), Saturate32(std::int64_t{p.Y} - at.Y));
  UpdateIfModified();
}

void TNode::SetNegate(bool on) {
  if (on == m_negate) return;
  m_negate = on;
  Changed(ChangeFlag::Look);
  SetModified(true);
}

void TNode::SetSignalType(TSignalType type) {
  if (type == m_signalType) return;
  m_signalType = type;
  Changed(ChangeFlag::Look);
  SetModified(true);
}

void TNode::SetDirection(std::int32_t d) {
  d = d < 0 ? -1 : d > 0 ? 1 : 0;
  if (d == m_direction) return;
  m_direction = d;
  Changed(ChangeFlag::Nodes);
  SetModified(true);
  if (TDrawObject* owner = OwnerObject()) owner->Repaint();
}

bool TNode::WithinDistance(const TPoint& p, std::int64_t limit) const {
  if (limit <= 0) return false;
  // A strict comparison of squared distances; a limit of zero or less never matches.
  return SquaredDistance(GetPosition(), p) < limit * limit;
}

bool TNode::IsNear(const TNode* node, const TPoint& p) const {
  (void)node;
  return WithinDistance(p, NearDistance);
}

// Returns the point where the ray from the node centre toward `toward` crosses a circle of the
// given radius. Example: centre (0,0), toward (300,400), radius 100 gives a length of 500 and the
// point (60,80). When toward equals the centre, the point is at centre Y minus radius.
TPoint TNode::CircleAttachPoint(const TPoint& toward, std::int32_t radius) const {
  const TPoint c = GetPosition();
  const long double dx = static_cast<long double>(toward.X) - c.X;
  const long double dy = static_cast<long double>(toward.Y) - c.Y;
  if (dx == 0 && dy == 0) return TPoint{c.X, Saturate32(std::int64_t{c.Y} - radius)};
  const long double length = std::sqrt(dx * dx + dy * dy);
  const long double x = c.X + radius * dx / length;
  const long double y = c.Y + radius * dy / length;
  return TPoint{Saturate32(static_cast<std::int64_t>(std::nearbyintl(x))),
                Saturate32(static_cast<std::int64_t>(std::nearbyintl(y)))};
}

TPoint TNode::AttachPoint(const TWireNode& wireNode, const TPoint& toward) const {
  (void)wireNode, (void)toward;
  return GetPosition();
}

TPoint TNode::AttachTo(const TNode& other) const { return other.GetPosition(); }

void TNode::SetNumber(TNode* from, std::int32_t n) {
  (void)from;
  // Numbers spread through every linked node that takes a number, and across each wire to its
  // other end.
  if (!TakesNumber() || m_number == n) return;
  // The flood runs over a work list: a long chain of wires must not deepen the stack.
  std::vector<TNode*> work{this};
  while (!work.empty()) {
    TNode* node = work.back();
    work.pop_back();
    // Nodes that already hold n are skipped, so each node is handled once and the walk ends.
    if (node->m_number == n || !node->TakesNumber()) continue;
    node->m_number = n;
    for (const TNodeLink& link : node->m_links) {
      // Only neighbours that still hold 0 are queued, so nets numbered earlier are not overwritten
      // through a link.
      if (link.Node->m_number == 0 && link.Node->TakesNumber()) work.push_back(link.Node);
    }
    if (auto* wireNode = dynamic_cast<TWireNode*>(node)) {
      TWireNode* other = wireNode->OtherEnd();
      if (other && other->m_number == 0) work.push_back(other);
    }
  }
}

void TNode::NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) {
  (void)stateCounter;
  // Only a numbered node without a number starts a new net. The counter is raised first, so the
  // first net gets 1.
  if (m_number != 0 || !IsNumbered()) return;
  ++nodeCounter;
  SetNumber(nullptr, nodeCounter);
}

bool TNode::BaseCanConnect(const TNode* other) const {
  if (!other || other == this) return false;
  const TDrawObject* owner = OwnerObject();
  const TDrawObject* otherOwner = other->OwnerObject();
  // Scroll copies, shown while dragging, never connect.
  if (owner && owner->HasState(DrawState::ScrollCopy)) return false;
  if (otherOwner && otherOwner->HasState(DrawState::ScrollCopy)) return false;
  if (owner && otherOwner == owner) return false;
  // Two outputs may meet only when one of them runs along a probe wire.
  if (!IsOutput() || !other->IsOutput()) return true;
  return OnProbeWire(this) || OnProbeWire(other);
}

bool TNode::CanConnect(const TNode* other) const { return BaseCanConnect(other); }

bool TNode::CanLink(const TNode* other) const { return other && other != this; }

void TNode::PassSignalType() {
  // A pass starts only at an output with the BlockNode option.
  if (HasOption(DrawOption::BlockNode) && IsOutput()) PassSignalType(nullptr, m_signalType);
}

void TNode::PassSignalType(TNode* from, TSignalType type) {
  (void)from;
  SetSignalType(type);
}

TNode* TNode::ConnectToNearbyNodes(TPoint& attach) {
  TGroupObject* root = RootGroupOf(this);
  if (!root) return nullptr;
  TNode* last = nullptr;
  // Candidates that CanConnectNets rejected are remembered, so they are not found again in the
  // next round.
  std::unordered_set<const TNode*> refused;
  // Each round links one more node or refuses one more, so the search ends.
  for (;;) {
    const TPoint position = GetPosition();
    TNode* found = nullptr;
    // The first qualifying node in the root group's node list is taken in each round.
    for (TNodeBase* candidate : root->GetNodeList()) {
      auto* node = dynamic_cast<TNode*>(candidate);
      // The checks against this node's own links and owner are made again in every round, because
      // each round adds a link.
      if (!node || node == this || IsLinkedTo(node) || refused.count(node)) continue;
      const TDrawObject* owner = OwnerObject();
      if (owner && node->OwnerObject() == owner) continue;
      if (!node->IsNear(this, position)) continue;
      found = node;
      break;
    }
    if (!found) break;
    if (!CanConnectNets(this, found)) {
      refused.insert(found);
      continue;
    }
    // attach ends up holding the attach point of the last node linked.
    attach = AttachTo(*found);
    ConnectNodes(this, found, LinkKind::Signal);
    Changed(ChangeFlag::Nodes);
    last = found;
  }
  return last;
}

void TNode::AfterMove() {
  // Links to nodes that stayed behind are dropped before new neighbours are searched for.
  ValidateLinks();
  TPoint attach;
  TNode* found = ConnectToNearbyNodes(attach);
  auto* wireNode = dynamic_cast<TWireNode*>(found);
  if (!wireNode) return;
  if (TWire* wire = wireNode->Wire()) {
    const int end = wireNode->EndIndex();
    // When the node linked is a wire end, that end is moved to the attach point of this node, such
    // as the rim of a sum circle.
    if (end >= 0) wire->MoveEnd(end, wireNode->AttachTo(*this));
  }
}

void TNode::DetachLinks(bool force, TDrawObject* mover, bool shiftDown) {
  bool drop = force;
  if (!force) {
    const bool wireMovedAlone = BelongsToWire() && mover && !dynamic_cast<TSelectObject*>(mover);
    // When a wire moves by itself (the mover is not a selection), Shift inverts the DetachWires
    // setting. Otherwise Shift alone decides. For example, with DetachWires on and no Shift, a
    // wire moved alone drops its links.
    drop = wireMovedAlone ? shiftDown != DrawSettings().DetachWires : shiftDown;
  }
  if (!drop) return;
  const std::vector<TNodeLink> links = m_links;
  bool changed = false;
  for (const TNodeLink& link : links) {
    // Selected neighbours move along, so their links are kept.
    if (IsSelectedNode(link.Node)) continue;
    Disconnect(link.Node);
    changed = true;
  }
  if (changed) Changed(ChangeFlag::Nodes);
}

void TNode::CollectLinkRecords(std::vector<TLinkRecord>& list) {
  // A node with no signal link still yields one record, with a null partner.
  if (!HasSignalLink()) {
    list.push_back(TLinkRecord{this, nullptr});
    return;
  }
  for (const TNodeLink& link : m_links) {
    // One record is added for each unselected neighbour, whatever the link kind.
    if (!IsSelectedNode(link.Node)) list.push_back(TLinkRecord{this, link.Node});
  }
}

void TNode::UpdateErrorText() {
  TNodeBase::UpdateErrorText();
  // Only a node with a signal link and no driving output can be flagged.
  if (!HasSignalLink() || HasDrivenInput()) return;
  const TDrawObject* owner = OwnerObject();
  if (owner && owner->IsTerminal()) return;
  const bool linkedToTerminal = std::any_of(m_links.begin(), m_links.end(), [](const TNodeLink& l) {
    const TDrawObject* o = l.Node->OwnerObject();
    return o && o->IsTerminal();
  });
  if (linkedToTerminal) return;
  // The error is set only when neither this node's owner nor any linked node's owner is a
  // terminal.
  SetErrorText(Translate("ids_err_noinput"));
}

bool TNode::HitTest(const TPoint& p, int mode) const {
  (void)mode;
  if (!IsVisible() || !Window() || !m_marker) return false;
  const std::int32_t t = HitTolerance();
  // Hits within the marker bounds grown by the hit tolerance on each side.
  return PtInRect(InflateRect(m_marker->GetBounds(), t, t), p);
}

void TNode::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  if (!IsVisible()) return;
  for (TDrawObject* m : m_members) {
    // Members other than the marker are painted as they are; the marker is drawn below as a
    // circle.
    if (m != m_marker && m->IsVisible()) m->Paint(canvas, ruler, clip);
  }
  if (!m_marker) return;
  TCanvasStateSaver saver(canvas);
  const TPoint centre = m_marker->Offset();
  const TDrawObject* owner = OwnerObject();
  const bool dragCopy = HasState(DrawState::ScrollCopy) ||
                        (owner && owner->HasState(DrawState::ScrollCopy));
  // While a copy is dragged, a line runs from the node's old anchor to its current centre. Outside
  // a drag, the anchor follows the centre, so the line always starts where the node last stood.
  if (dragCopy && m_dragLine && AnchorPoint != centre) {
    canvas.SetPen(TPen{ColorBlack, 0});
    canvas.MoveTo(ruler.LogicalToDevicePoint(AnchorPoint));
    canvas.LineTo(ruler.LogicalToDevicePoint(centre));
  } else if (!dragCopy) {
    AnchorPoint = centre;
  }
  const TPoint c = ruler.LogicalToDevicePoint(centre);
  // Half the marker size in device units, never below 1, so tiny zooms still show a dot.
  const int half = std::max(1, std::abs(ruler.LogicalLengthX(m_marker->Size() / 2)));
  // The right and bottom edges get +1 so the shape stays symmetric about the centre pixel.
  const TRect r{c.X - half, c.Y - half, c.X + half + 1, c.Y + half + 1};
  const bool linked = HasSignalLink();
  // A node with an error text is drawn as a yellow square, and nothing else is drawn.
  if (!ErrorText().empty()) {
    canvas.SetPen(TPen{ColorBlack, 0});
    canvas.SetBrush(TBrush::Solid(ColorYellow));
    canvas.Rectangle(r);
    return;
  }
  // Fill colour: black when signal-linked, the marker's colours when enabled, the background
  // colour when disabled.
  if (linked) {
    canvas.SetPen(TPen{ColorBlack, 0});
    canvas.SetBrush(TBrush::Solid(ColorBlack));
  } else if (m_enabled) {
    canvas.SetPen(TPen{m_marker->GetPenColor(), 0});
    canvas.SetBrush(TBrush::Solid(m_marker->GetFillColor()));
  } else {
    canvas.SetPen(TPen{ColorBlack, 0});
    canvas.SetBrush(TBrush::Solid(DrawSettings().ObjectBkColor));
  }
  canvas.Ellipse(r);
}

void TNode::DumpDebug(std::ostream& out, int indent) const {
  TNodeBase::DumpDebug(out, indent);
  DumpLine(out, indent,
           "   Number " + std::to_string(m_number) + "  Direction " + std::to_string(m_direction) +
               "  Links " + std::to_string(m_links.size()));
}

// ---------------------------------------------------------------------------------------------
// Terminal and wire nodes

bool TTerminalNode::CanConnect(const TNode* other) const {
  // Terminal nodes never connect to one another.
  return BaseCanConnect(other) && !dynamic_cast<const TTerminalNode*>(other);
}

void TWireNode::ReadData(TExtReader& reader) {
  TNode::ReadData(reader);
  // The stored other end is only read and parked here; OtherEnd always derives the other end from
  // the wire.
  ReadReference(reader, m_readOtherEnd);
}

void TWireNode::WriteData(TExtWriter& writer) const {
  TNode::WriteData(writer);
  WriteReference(writer, OtherEnd());
}

TWireNode* TWireNode::OtherEnd() const {
  const TWire* wire = Wire();
  const int end = EndIndex();
  // The opposite end of the wire: end 0 pairs with end 1; null when this is not an end of a wire.
  return wire && end >= 0 ? wire->End(1 - end) : nullptr;
}

TWire* TWireNode::Wire() const { return dynamic_cast<TWire*>(Owner()); }

bool TWireNode::IsOnProbeWire() const {
  const TWire* wire = Wire();
  return wire && wire->IsProbeWire();
}

int TWireNode::EndIndex() const {
  const TWire* wire = Wire();
  if (!wire) return -1;
  if (wire->End(0) == this) return 0;
  if (wire->End(1) == this) return 1;
  // -1 when the owner is not a wire or this node is neither of its two ends.
  return -1;
}

void TWireNode::SetDirection(std::int32_t d) {
  TNode::SetDirection(d);
  // The other end is kept at the opposite direction. For example, setting 1 here sets -1 there.
  // TNode's version is called on the other end, so the change does not come back to this node.
  const std::int32_t mirrored = -Direction();
  TWireNode* other = OtherEnd();
  if (other && other->Direction() != mirrored) other->TNode::SetDirection(mirrored);
  if (TWire* wire = Wire()) wire->SetModified(true);
}

// Probe wire ends take no net number.
bool TWireNode::IsNumbered() const { return !IsOnProbeWire(); }

bool TWireNode::IsNear(const TNode* node, const TPoint& p) const {
  // Near a sum node, the reach is its radius plus 100, with the boundary included; for a radius of
  // 200 that is 300.
  if (const auto* sum = dynamic_cast<const TSumNode*>(node))
    return SquaredDistance(GetPosition(), p) <=
           (std::int64_t{sum->SumRadius()} + 100) * (std::int64_t{sum->SumRadius()} + 100);
  // A strict limit of 301 lets points exactly 300 away count.
  if (dynamic_cast<const TMultiInputNode*>(node)) return WithinDistance(p, 301);
  return TNode::IsNear(node, p);
}

void TWireNode::SetNumber(TNode* from, std::int32_t n) { TNode::SetNumber(from, n); }

TPoint TWireNode::AttachTo(const TNode& other) const {
  const TWire* wire = Wire();
  const int end = EndIndex();
  if (!wire || end < 0 || wire->CornerCount() < 2) return other.GetPosition();
  // The wire corner next to this end (index 1 for end 0, index -2 for end 1) gives the direction
  // to aim the attach point.
  const TPoint neighbour = wire->Corner(end == 0 ? 1 : -2);
  return other.AttachPoint(*this, neighbour);
}

bool TWireNode::CanConnect(const TNode* other) const {
  if (!BaseCanConnect(other)) return false;
  const TWireNode* far = OtherEnd();
  if (!far) return true;
  // A wire may not join a sum node whose block the wire's other end already touches.
  if (IsExactly(other, TSumNode::StaticClassName) && far->IsLinkedToOwner(other->OwnerObject()))
    return false;
  // The far end may not already be linked to the same node.
  return !far->IsLinkedTo(other);
}

bool TWireNode::CanLink(const TNode* other) const {
  const TWireNode* far = OtherEnd();
  // A wire never links to its own far end.
  if (!TNode::CanLink(other) || other == far) return false;
  if (far && far->IsLinkedTo(other)) return false;
  // Probe wires never link to sum nodes.
  return !(IsExactly(other, TSumNode::StaticClassName) && IsOnProbeWire());
}

void TWireNode::PassSignalType(TNode* from, TSignalType type) {
  TPassScope scope;
  if (!TPassScope::Visit(this)) return;
  SetSignalType(type);
  if (TWire* wire = Wire()) wire->SetSignalType(type);
  TWireNode* far = OtherEnd();
  // The type crosses the wire to the far end, unless it came from there.
  if (far && far != from) far->PassSignalType(this, type);
  // A wire carries the type on into the wires and inputs it feeds.
  if (IsOutput()) {
    const std::vector<TNodeLink> links = m_links;
    for (const TNodeLink& link : links) {
      // The neighbour the type came from is skipped.
      if (link.Kind == LinkKind::Signal && link.Node != from) link.Node->PassSignalType(this, type);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Block nodes

void TBlockNode::InitDefaults() {
  TElementNode::InitDefaults();
  // The BlockNode option lets this node start a pass in PassSignalType().
  PutOptions(DrawOption::BlockNode, true);
}

bool TBlockNode::CanConnect(const TNode* other) const {
  if (!BaseCanConnect(other)) return false;
  // Block nodes connect to wires, to other block nodes, and to nodes owned by terminals.
  if (other->BelongsToWire() || dynamic_cast<const TBlockNode*>(other)) return true;
  const TDrawObject* owner = other->OwnerObject();
  return owner && owner->IsTerminal();
}

void TBlockNode::PassSignalType(TNode* from, TSignalType type) {
  TPassScope scope;
  if (!TPassScope::Visit(this)) return;
  // An input simply takes the incoming type.
  if (!IsOutput()) {
    SetSignalType(type);
    return;
  }
  // An output is the source of its type: it hands its own on and takes none.
  if (from) return;
  const std::vector<TNodeLink> links = m_links;
  for (const TNodeLink& link : links) {
    if (link.Kind == LinkKind::Signal) link.Node->PassSignalType(this, m_signalType);
  }
}

void TBlockNode::OpenProperties() {
  if (!g_nodeDialogHook) return;
  TNodeDialogData data = TNodeDialogData::FromNode(*this);
  // The dialog's values are applied only when the hook reports acceptance.
  if (g_nodeDialogHook(data)) data.Apply(*this);
}

bool TBlockNode::BuildObjectMenu(std::vector<TMenuEntry>& menu) {
  // Both entries are greyed out in a read-only window.
  const bool editable = !(Window() && Window()->ReadOnly());
  menu.push_back(TMenuEntry{"ids_drwobj_nodename", Translate("ids_drwobj_nodename"), editable,
                            false, [this] { OpenProperties(); }});
  // The enabled state is captured when the menu is built, and the entry toggles that captured
  // state.
  const bool enabled = Enabled();
  menu.push_back(TMenuEntry{"ids_drwobj_nodeactive", Translate("ids_drwobj_nodeactive"), editable,
                            enabled, [this, enabled] { SetEnabled(!enabled); }});
  return true;
}

void TSumNodeOld::InitDefaults() {
  TElementNode::InitDefaults();
  // NotMeshed keeps ConnectNodes from meshing this node's net with the other one.
  PutOptions(DrawOption::NotMeshed, true);
}

void TSumNodeOld::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  if (!IsVisible()) return;
  {
    TCanvasStateSaver saver(canvas);
    canvas.SetPen(TPen{ColorBlack, 0});
    const TPoint centre = ruler.LogicalToDevicePoint(GetPosition());
    // A spoke is drawn from the centre to each linked node, under the node itself.
    for (const TNodeLink& link : m_links) {
      canvas.MoveTo(centre);
      canvas.LineTo(ruler.LogicalToDevicePoint(link.Node->GetPosition()));
    }
  }
  TElementNode::Paint(canvas, ruler, clip);
}

bool TSumNodeOld::IsNear(const TNode* node, const TPoint& p) const {
  (void)node;
  const auto* owner = dynamic_cast<const TBlockObject*>(OwnerObject());
  // Without a block owner, the radius is 200; the reach is radius plus 100, boundary included.
  const std::int64_t limit = (owner ? owner->GetSumRadius() : 200) + std::int64_t{100};
  return SquaredDistance(GetPosition(), p) <= limit * limit;
}

bool TSumNodeOld::CanConnect(const TNode* other) const {
  // Only nodes owned by an object whose class is exactly TWire may connect.
  return BaseCanConnect(other) && IsExactly(other->OwnerObject(), TWire::StaticClassName);
}

void TSumNode::InitDefaults() {
  TBlockNode::InitDefaults();
  PutOptions(DrawOption::NotMeshed, true);
}

std::int32_t TSumNode::SumRadius() const {
  const auto* owner = dynamic_cast<const TBlockObject*>(OwnerObject());
  // A negative owner radius counts as 0; without a block owner the radius is 200.
  return owner ? std::max<std::int32_t>(owner->GetSumRadius(), 0) : 200;
}

bool TSumNode::IsNear(const TNode* node, const TPoint& p) const {
  (void)node;
  const std::int64_t limit = std::int64_t{SumRadius()} + 100;
  return SquaredDistance(GetPosition(), p) <= limit * limit;
}

TPoint TSumNode::AttachPoint(const TWireNode& wireNode, const TPoint& toward) const {
  (void)wireNode;
  return CircleAttachPoint(toward, SumRadius());
}

bool TSumNode::CanConnect(const TNode* other) const {
  if (!BaseCanConnect(other) || !IsExactly(other->OwnerObject(), TWire::StaticClassName))
    return false;
  // A wire already touching this block may not attach again.
  if (other->IsLinkedToOwner(OwnerObject())) return false;
  // An input accepts wires whose direction is not negative, an output wires whose direction is not
  // positive, and an undirected node any wire.
  if (IsInput()) return other->Direction() >= 0;
  if (IsOutput()) return other->Direction() <= 0;
  return true;
}

bool TSumNode::HitTest(const TPoint& p, int mode) const {
  (void)mode;
  if (!IsVisible() || !Window()) return false;
  const std::int64_t r = SumRadius();
  // Hits anywhere inside the sum circle, edge included.
  return SquaredDistance(GetPosition(), p) <= r * r;
}

void TMultiInputNode::InitDefaults() {
  TBlockNode::InitDefaults();
  PutOptions(DrawOption::NotMeshed, true);
}

bool TMultiInputNode::IsNear(const TNode* node, const TPoint& p) const {
  (void)node;
  // Strictly within 300 units.
  return WithinDistance(p, 300);
}

TPoint TMultiInputNode::AttachPoint(const TWireNode& wireNode, const TPoint& toward) const {
  (void)wireNode;
  return CircleAttachPoint(toward, Radius);
}

bool TMultiInputNode::CanConnect(const TNode* other) const {
  if (!TBlockNode::CanConnect(other) || OnProbeWire(other)) return false;
  // An input refuses wires pointing negative.
  return !IsInput() || other->Direction() >= 0;
}

bool TSingleOutputNode::CanConnect(const TNode* other) const {
  // Accepts a link only while it has none, so it ends up with at most one.
  return TBlockNode::CanConnect(other) && LinkCount() == 0 && !OnProbeWire(other);
}

// ---------------------------------------------------------------------------------------------
// Module operations

std::vector<TNode*> NetOf(const TNode* a) {
  // The node first, then its signal neighbours. In a fully meshed net, these are the whole net.
  std::vector<TNode*> net;
  if (!a) return net;
  net.push_back(const_cast<TNode*>(a));
  for (const TNodeLink& link : a->Links()) {
    if (link.Kind == LinkKind::Signal) net.push_back(link.Node);
  }
  return net;
}

void ConnectNodes(TNode* a, TNode* b, std::uint8_t kind) {
  if (!a || !b || a == b) return;
  // The node with signal neighbours leads, so that its whole net is meshed with b's.
  if (!a->HasSignalLink()) std::swap(a, b);
  // If either side is NotMeshed, only the direct link a–b is made.
  if (!a->HasOption(DrawOption::NotMeshed) && !b->HasOption(DrawOption::NotMeshed)) {
    const std::vector<TNode*> netA = NetOf(a);
    const std::vector<TNode*> netB = NetOf(b);
    for (std::size_t i = 1; i < netA.size(); ++i) {
      TNode* n = netA[i];
      for (std::size_t k = 1; k < netB.size(); ++k) {
        TNode* m = netB[k];
        m->LinkWith(a, kind);
        m->LinkWith(n, kind);
      }
      n->LinkWith(b, kind);
    }
    // b's neighbours join a even when a has none besides b.
    for (std::size_t k = 1; k < netB.size(); ++k) netB[k]->LinkWith(a, kind);
  }
  a->LinkWith(b, kind);
}

bool CanConnectNets(const TNode* a, const TNode* b) {
  if (!a || !b || a == b) return false;
  // Both nodes must accept linking, in each direction.
  if (!a->CanLink(b) || !b->CanLink(a)) return false;
  const std::vector<TNode*> netA = NetOf(a);
  const std::vector<TNode*> netB = NetOf(b);
  for (const TNode* n : netA) {
    if (!n->CanConnect(b) && n != b) return false;
  }
  for (const TNode* m : netB) {
    if (!m->CanConnect(a) && m != a) return false;
  }
  for (const TNode* n : netA) {
    for (const TNode* m : netB) {
      // Each pair across the two nets must be accepted by at least one side.
      if (n != m && !n->CanConnect(m) && !m->CanConnect(n)) return false;
    }
  }
  return true;
}

int TNodeList::Compare(TKey a, TKey b) const {
  const std::int32_t ya = static_cast<const TNode*>(a)->GetPosition().Y;
  const std::int32_t yb = static_cast<const TNode*>(b)->GetPosition().Y;
  // Nodes sort by the Y of their position only; equal Y compares as equal.
  return ya < yb ? -1 : ya > yb ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Node dialog

TNodeDialogData TNodeDialogData::FromNode(const TNode& node) {
  TNodeDialogData data;
  TDrawObject* label = node.Label();
  data.Name = node.GetLabelText();
  // Without a label, the dialog shows visible and no fast edit.
  data.Visible = !label || label->IsVisible();
  data.FastEdit = label && label->HasOption(DrawOption::Editable);
  return data;
}

void TNodeDialogData::Apply(TNode& node) const {
  // The update scope groups the label changes with the repaint that follows.
  TUpdateScope update(node);
  node.SetLabelText(Name);
  if (TDrawObject* label = node.Label()) {
    label->SetVisible(Visible);
    label->SetOption(DrawOption::Editable, FastEdit);
  }
  node.Changed(ChangeFlag::Look);
  node.SetModified(true);
  node.Repaint();
}

void SetNodeDialogHook(TNodeDialogHook hook) { g_nodeDialogHook = std::move(hook); }

// ---------------------------------------------------------------------------------------------
// Registration

void RegisterNodeClasses() {
  RegisterCopyClass<TNode>(ClassIds::TNode);
  RegisterCopyClass<TTerminalNode>(ClassIds::TTerminalNode);
  RegisterCopyClass<TWireNode>(ClassIds::TWireNode);
  RegisterCopyClass<TBlockNode>(ClassIds::TBlockNode);
  RegisterCopyClass<TSumNodeOld>(ClassIds::TSumNodeOld);
  RegisterCopyClass<TSumNode>(ClassIds::TSumNode);
  RegisterCopyClass<TMultiInputNode>(ClassIds::TMultiInputNode);
  RegisterCopyClass<TSingleOutputNode>(ClassIds::TSingleOutputNode);
  RegisterCopyClass<TXYNode>(ClassIds::TXYNode);
  RegisterCopyClass<TArithmeticNode>(ClassIds::TArithmeticNode);
  RegisterCopyClass<TWire>(ClassIds::TWire);
  // The wire cleanup is wired into drawings here, so it takes effect once the classes are
  // registered.
  TDrawing::SetWireCleanUp(&CleanUpWires);
}

}  // namespace cvx
