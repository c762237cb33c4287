// SPDX-License-Identifier: GPL-3.0-or-later
// Connection nodes: every block port, wire end and junction is a TNode.  Nodes that touch are
// linked (symmetrically, with a link kind); kind-1 links join nets, which compilation numbers.
// This module holds the node classes with their connection rules, the link operations that
// keep nets fully meshed (ConnectNodes), numbering, error texts, painting of node markers and
// the data of the node dialog.  Wires (CVX_Wire) own two TWireNode ends.  UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CVX_FuncBase.h"
#include "model/CVX_CopyObj.h"
#include "model/CVX_GroupObj.h"

namespace cvx {

class TGroupObject;
class TNode;
class TWire;
class TWireNode;

// Link kinds.  Only signal links count as connections for nets, error texts, arrowheads and
// signs; a structural link ties, for example, the outer node of a custom block to its inner end.
namespace LinkKind {
inline constexpr std::uint8_t Structural = 0;
inline constexpr std::uint8_t Signal = 1;
}  // namespace LinkKind

// Node directions.
namespace NodeDirection {
inline constexpr std::int32_t Input = -1;
inline constexpr std::int32_t Undirected = 0;
inline constexpr std::int32_t Output = 1;
}  // namespace NodeDirection

// One link of a node: the other node (never owned) and the link kind.
struct TNodeLink {
  TNode* Node = nullptr;
  std::uint8_t Kind = LinkKind::Signal;
};

// A connection node (base TBlockObject through TNodeBase; its label is the node name, its
// marker a TNodeSquare member).
//
// Links are symmetric after every public operation: when this node lists B, B lists this
// node with the same kind.  Freeing a node unlinks it from every node it lists.  The node
// never owns the nodes it links to.
class TNode : public TNodeBase {
  CVX_STREAMABLE(TNode)
 public:
  // The distance (logical units) below which a point is near an ordinary node.
  static constexpr std::int32_t NearDistance = 101;
  // Links read from a file for one node (beyond this the file is refused).
  static constexpr std::int32_t MaxLinks = 1 << 16;

  ~TNode() override;

  void InitDefaults() override;
  void InitClassData() override;
  // Copies the fields, not the links: a copy's links are made by RemapToCopies during a
  // clone (links to nodes copied with it), and a plain copy has none.
  void AssignData(const TCopyObject& source) override;
  // Number, Direction, Negate, SignalType and Enabled (from version 6), Marker and the link
  // list; link entries are table positions checked like any reference.
  void ReadData(TExtReader& reader) override;
  // Links to nodes that are not being written are left out.
  void WriteData(TExtWriter& writer) const override;
  // During a clone: links to nodes that were copied along become links between the copies.
  void RemapToCopies() override;
  // Drops link entries that do not name another node, and makes the others symmetric.
  void ReferencesResolved() override;

  // Taking out the marker forgets it.
  int RemoveMember(TDrawObject* obj) override;
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  bool HitTest(const TPoint& p, int mode) const override;
  void UpdateErrorText() override;
  // ValidateLinks, ConnectToNearbyNodes; a wire found moves its end corner to the attach
  // point.
  void AfterMove() override;
  // Empties the link list on both sides (no other node keeps a link to this one).
  void ClearLinks() override;
  void CollectNodes(std::vector<TNodeBase*>& list) override { list.push_back(this); }
  void DetachLinks(bool force, TDrawObject* mover, bool shiftDown) override;
  void CollectLinkRecords(std::vector<TLinkRecord>& list) override;
  void NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) override;
  void ResetCompileState() override { ResetNumber(0); }
  // Block outputs pass their SignalType to their signal links (ApplyChanges of the drawing).
  void PassSignalType() override;
  void DumpDebug(std::ostream& out, int indent) const override;

  int LinkCount() const override { return static_cast<int>(m_links.size()); }
  // nullptr when the index is out of range.
  TNode* LinkedNode(int index) const override;
  bool HasSignalLink() const override;

  // The virtual operations of nodes.
  // Stores the direction and repaints the owner; a wire node also sets -d on its other end.
  virtual void SetDirection(std::int32_t d);
  virtual void ResetNumber(std::int32_t value) { m_number = value; }
  // Whether the node takes its own signal number (sum, multi-input and single-output nodes
  // and the nodes of probe wires do not).
  virtual bool IsNumbered() const { return true; }
  // p is close enough to this node for node to attach (node may be nullptr).
  virtual bool IsNear(const TNode* node, const TPoint& p) const;
  // Where wireNode attaches to this node, its wire's neighbouring corner lying at toward: the
  // node's centre, or a point on the circle of a sum or multi-input node.
  virtual TPoint AttachPoint(const TWireNode& wireNode, const TPoint& toward) const;
  // Takes number n and floods it through the net (see the numbering rules).
  virtual void SetNumber(TNode* from, std::int32_t n);
  // Where this node attaches to other: a wire end asks other for its AttachPoint, every
  // other node attaches at other's position.
  virtual TPoint AttachTo(const TNode& other) const;
  // The connection rule: whether this node accepts a link from other.
  virtual bool CanConnect(const TNode* other) const;
  // Whether this node may be linked to other at all (true for any other node here).
  virtual bool CanLink(const TNode* other) const;
  using TNodeBase::PassSignalType;
  // Takes a signal type passed on from a linked node (from may be nullptr).
  virtual void PassSignalType(TNode* from, TSignalType type);
  // Repeatedly finds a node of the drawing near this node's position that both rules allow
  // and that is not yet linked, attaches, links both ways and records ChangeFlags 4, until
  // none is found.  attach receives the last attach point; the last node linked, or nullptr.
  virtual TNode* ConnectToNearbyNodes(TPoint& attach);

  // Non-virtual operations.
  // The block or wire that owns the node (nullptr for a free node).
  TDrawObject* OwnerObject() const;
  // The link record; index must be in range.
  const TNodeLink& Link(int index) const { return m_links.at(static_cast<std::size_t>(index)); }
  const std::vector<TNodeLink>& Links() const { return m_links; }
  int IndexOfLink(const TNode* node) const;
  bool IsLinkedTo(const TNode* node) const { return IndexOfLink(node) >= 0; }
  // Any link whose other node belongs to a control block.
  bool IsLinkedToBlock() const;
  // Any link to a TProbeNode (or a descendant).
  bool IsLinkedToProbe() const;
  // Any link to a node of exactly the class named.
  bool IsLinkedToClass(std::string_view className) const;
  bool IsLinkedToOwner(const TDrawObject* obj) const;
  // A TSumNode or TArithmeticNode among the links.
  bool IsLinkedToSum() const;
  // Appends {node, kind} on this side only; nothing (false) for nullptr, the node itself, a
  // node of the same owner or one already linked.  Callers restore symmetry (LinkWith does
  // both sides); a one-sided record is still dropped safely when either node is freed.
  bool AddLink(TNode* node, std::uint8_t kind);
  // Removes the record on this side only; false when there was none.
  bool RemoveLink(TNode* node);
  // Links both ways (the symmetric primitive); nothing for nullptr, the node itself or a node
  // of the same owner.  True when a record was added on either side.
  bool LinkWith(TNode* other, std::uint8_t kind);
  // Drops the link on both sides (the symmetric primitive) and repaints the owners.
  void Disconnect(TNode* node);
  // Disconnects every linked node, clears the list and records ChangeFlags 4.
  void DisconnectAll();
  // The link to oldNode now goes to newNode (kind kept); both back links follow.  False
  // when there is no link to oldNode or newNode cannot take it.
  bool ReplaceLink(TNode* oldNode, TNode* newNode);
  // Following moves: probe-wire nodes drop all links; otherwise each signal link's owner is
  // asked FollowLinkedNode, and the links it does not keep are dropped on both sides.
  void ValidateLinks();
  // Refused (false) when disabling a node that has signal links.
  bool SetEnabled(bool on);
  // The node is an output, or one of its signal links goes to a driving wire end.
  bool HasDrivenInput() const;
  // The marker's centre; (0, 0) and a beep without a marker.
  TPoint GetPosition() const;
  // Moves the node so that its marker's centre lies at p.
  void SetPosition(const TPoint& p);

  std::int32_t Number() const { return m_number; }
  std::int32_t Direction() const { return m_direction; }
  bool IsInput() const { return m_direction < 0; }
  bool IsOutput() const { return m_direction > 0; }
  bool Negate() const { return m_negate; }
  void SetNegate(bool on);
  bool Enabled() const { return m_enabled; }
  TSignalType SignalType() const { return m_signalType; }
  // Stores the type (nothing else; PassSignalType passes it on).
  void SetSignalType(TSignalType type);
  TNodeSquare* Marker() const { return m_marker; }
  // Runtime: the centre at the last paint; the start of the rubber-band line while dragged.
  TPoint AnchorPoint;

 protected:
  // Near test with an explicit threshold: the distance from the centre is below limit.
  bool WithinDistance(const TPoint& p, std::int64_t limit) const;
  // The base connection rule alone.
  bool BaseCanConnect(const TNode* other) const;
  // The sum or multi-input circle attach point (radius around the centre).
  TPoint CircleAttachPoint(const TPoint& toward, std::int32_t radius) const;
  // Drops the link on both sides without repainting.
  void Unlink(TNode* other);
  // Whether a number flooding through the net is taken (sum, multi-input and single-output
  // nodes keep none).
  virtual bool TakesNumber() const { return true; }

  std::vector<TNodeLink> m_links;
  std::int32_t m_number = 0;
  std::int32_t m_direction = 0;
  bool m_negate = false;
  bool m_enabled = true;
  TSignalType m_signalType = stAnalog;
  TNodeSquare* m_marker = nullptr;
  // A drag copy draws the rubber-band line (its source had such signal links).
  bool m_dragLine = false;

 private:
  // Link entries read from a file, resolved in ReferencesResolved.
  struct TReadLink {
    TCopyObject* Target = nullptr;
    std::uint8_t Kind = LinkKind::Signal;
  };
  std::vector<TReadLink> m_readLinks;
  // True from ReadData until ReferencesResolved has taken this node's own link entries.
  bool m_readPending = false;
  // The nodes whose link lists name this node (kept by AddLink and RemoveLink), so that a
  // node being freed reaches every node that could still point at it.
  std::vector<TNode*> m_listedBy;
  // During a clone: the source's links, turned into links between copies by RemapToCopies.
  std::vector<TNodeLink> m_cloneLinks;
};

// The inner node of a terminal block (custom blocks); terminal nodes never link to each other.
class TTerminalNode : public TNode {
  CVX_STREAMABLE(TTerminalNode)
 public:
  bool CanConnect(const TNode* other) const override;
};

// One end of a wire.  Node 0 takes the signal (Direction -1), node 1 feeds an input (+1);
// direction and signal type changes are mirrored to the other end.
class TWireNode : public TNode {
  CVX_STREAMABLE(TWireNode)
 public:
  // The stored OtherEnd is read and dropped: the other end always follows from the wire.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;

  void SetDirection(std::int32_t d) override;
  bool IsNumbered() const override;
  bool IsNear(const TNode* node, const TPoint& p) const override;
  void SetNumber(TNode* from, std::int32_t n) override;
  TPoint AttachTo(const TNode& other) const override;
  bool CanConnect(const TNode* other) const override;
  bool CanLink(const TNode* other) const override;
  using TNode::PassSignalType;
  void PassSignalType(TNode* from, TSignalType type) override;

  // The node at the other end of the same wire (nullptr while the wire is incomplete or the
  // node is not one of its two ends).
  TWireNode* OtherEnd() const;
  // The wire that owns this end, or nullptr.
  TWire* Wire() const;
  // The wire owning this end is a probe wire.
  bool IsOnProbeWire() const;
  // 0 or 1: which end of its wire this node is (-1 without a wire).
  int EndIndex() const;

 private:
  // Where reading puts the stored reference (never used).
  TWireNode* m_readOtherEnd = nullptr;
};

// The common base of the nodes of control blocks.  Never registered: files hold only its
// descendants.
class TElementNode : public TNode {
  CVX_ABSTRACT_STREAMABLE(TElementNode)
};

// A port of a control block.  Accepts wire ends, terminal nodes and other block nodes; an
// output passes its signal type on; has the node dialog and the "Enabled" toggle.
class TBlockNode : public TElementNode {
  CVX_STREAMABLE(TBlockNode)
 public:
  void InitDefaults() override;
  bool CanConnect(const TNode* other) const override;
  using TNode::PassSignalType;
  void PassSignalType(TNode* from, TSignalType type) override;
  void OpenProperties() override;
  bool BuildObjectMenu(std::vector<TMenuEntry>& menu) override;
};

// The summing point of old files (kept so that they load).
class TSumNodeOld : public TElementNode {
  CVX_STREAMABLE(TSumNodeOld)
 public:
  void InitDefaults() override;
  // The marker and a line to each linked node.
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  bool IsNumbered() const override { return false; }
  bool IsNear(const TNode* node, const TPoint& p) const override;
  bool CanConnect(const TNode* other) const override;
  void SetNumber(TNode* from, std::int32_t n) override { (void)from, (void)n; }
  bool TakesNumber() const override { return false; }
};

// The input or output node of a summing block: wires attach on the circle around it (the
// block's GetSumRadius).
class TSumNode : public TBlockNode {
  CVX_STREAMABLE(TSumNode)
 public:
  void InitDefaults() override;
  bool IsNumbered() const override { return false; }
  bool IsNear(const TNode* node, const TPoint& p) const override;
  TPoint AttachPoint(const TWireNode& wireNode, const TPoint& toward) const override;
  void SetNumber(TNode* from, std::int32_t n) override { (void)from, (void)n; }
  bool TakesNumber() const override { return false; }
  bool CanConnect(const TNode* other) const override;
  // Hit within the sum radius.
  bool HitTest(const TPoint& p, int mode) const override;
  // The owning block's GetSumRadius, 200 without one.
  std::int32_t SumRadius() const;
};

// An input that takes several wires (each its own net); wires attach on a circle of 200.
class TMultiInputNode : public TBlockNode {
  CVX_STREAMABLE(TMultiInputNode)
 public:
  static constexpr std::int32_t Radius = 200;
  void InitDefaults() override;
  bool IsNumbered() const override { return false; }
  bool IsNear(const TNode* node, const TPoint& p) const override;
  TPoint AttachPoint(const TWireNode& wireNode, const TPoint& toward) const override;
  void SetNumber(TNode* from, std::int32_t n) override { (void)from, (void)n; }
  bool TakesNumber() const override { return false; }
  bool CanConnect(const TNode* other) const override;
};

// An output that accepts a single link.
class TSingleOutputNode : public TBlockNode {
  CVX_STREAMABLE(TSingleOutputNode)
 public:
  bool IsNumbered() const override { return false; }
  void SetNumber(TNode* from, std::int32_t n) override { (void)from, (void)n; }
  bool TakesNumber() const override { return false; }
  bool CanConnect(const TNode* other) const override;
};

// The input of a probe: a wire linked to it is a probe wire.  A grouping class without a
// class identifier of its own (files hold its descendant TXYNode), so it is never created.
class TProbeNode : public TBlockNode {
  CVX_ABSTRACT_STREAMABLE(TProbeNode)
};

// An input of the XY graph (no frequency contribution).
class TXYNode : public TProbeNode {
  CVX_STREAMABLE(TXYNode)
};

// A port of an arithmetic block; counts as a sum point for sign marks.
class TArithmeticNode : public TBlockNode {
  CVX_STREAMABLE(TArithmeticNode)
};

// A list of nodes sorted by the y coordinate of their positions (duplicates allowed).  The
// nodes are borrowed, never freed by the list; not stored.
class TNodeList : public TSortedList {
  CVX_STREAMABLE(TNodeList)
 public:
  TNodeList() : TSortedList(0) { Duplicates = true; }
  void SetItemSize(std::int32_t) override {}
  int Compare(TKey a, TKey b) const override;
  int AddNode(TNode* node) { return node ? AddSorted(node) : -1; }
  TNode* Node(int index) const { return static_cast<TNode*>(Get(index)); }
};

// Connects a and b with links of the given kind, keeping nets fully meshed: unless either
// node has option 0x800, every signal neighbour of a is linked with b and with every signal
// neighbour of b, and b's neighbours with a.  No rule is checked here (see CanConnectNets).
void ConnectNodes(TNode* a, TNode* b, std::uint8_t kind);

// The outermost group above obj: the drawing whose node list holds its nodes.
TGroupObject* RootGroupOf(const TDrawObject* obj);
// The squared distance of two points, without overflow.
std::int64_t SquaredDistance(const TPoint& a, const TPoint& b);
// CanLink both ways, and CanConnect between every node of a's net and b, b's net and a, and
// every pair of nodes of the two nets.
bool CanConnectNets(const TNode* a, const TNode* b);
// The nodes of a's net: a and its signal neighbours (nets are fully meshed).
std::vector<TNode*> NetOf(const TNode* a);

// Creates a node of class T as a child and member of owner, its marker centred at `at`, with
// the direction given.  The owner frees it.
template <class T>
T* CreatePortNode(TGroupObject& owner, const TPoint& at, std::int32_t direction) {
  T* node = NewObject<T>(nullptr);
  try {
    owner.AddMember(node);
  } catch (...) {
    delete node;
    throw;
  }
  node->SetPosition(at);
  node->SetDirection(direction);
  return node;
}

// The data of the node dialog ("Node Properties"): the node name, whether its label is shown
// and whether the label edits in place (option 0x200).
struct TNodeDialogData {
  std::string Name;
  bool Visible = true;
  bool FastEdit = false;

  // The dialog's start values for node (no label: visible, no fast editing).
  static TNodeDialogData FromNode(const TNode& node);
  // Stores the values on OK and repaints the node's window.
  void Apply(TNode& node) const;
};

// The node dialog of the program: shows data and answers true for OK.  Without a hook
// OpenProperties of a block node does nothing.
using TNodeDialogHook = std::function<bool(TNodeDialogData& data)>;
void SetNodeDialogHook(TNodeDialogHook hook);

// Registers the node classes and TWire (TElementNode is abstract and not registered).
// Called by RegisterDrawObjectClasses.  Idempotent.
void RegisterNodeClasses();

}  // namespace cvx
