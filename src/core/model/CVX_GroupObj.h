// SPDX-License-Identifier: GPL-3.0-or-later
// Groups of draw objects: TGroupObject (an ordered list of members that it owns), the palette
// group, the selection (whose members are borrowed), TBlockObject (a group with a caption
// label, the base of control blocks and nodes) and TNodeBase, what the model needs of a
// connection node.  Groups answer attribute queries for their members and pass geometry
// changes on to them.  User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/CVX_DrawObj.h"

namespace cvx {

class THintBox;

// An ordered list of member objects, first painted first.  Members are owned children of the
// group; the member list carries their order.
class TGroupObject : public TBoxObject {
  CVX_STREAMABLE(TGroupObject)
  friend class TDrawObject;

 public:
  ~TGroupObject() override;

  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void ReferencesResolved() override;

  TRect GetFrameBounds() const override { return m_frameBounds; }
  // Empty bounds take r as bounds and frame; otherwise every member is scaled onto r.
  void SetBounds(const TRect& r) override;
  // 0x2 also needs every member to have it.
  bool HasOption(std::uint32_t mask) const override;
  void SetSelected(bool on) override;
  // Bounds and frame from the visible members (frames of members with option 0x10).
  void UpdateContents() override;
  void Transform(const TTransformMapping& mapping) override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  void SetWindow(TModelWindow* window) override;
  void OptionsChanged(std::uint32_t flags) override;
  std::string GetDefaultName() const override;
  void DumpDebug(std::ostream& out, int indent) const override;
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  bool IsBigEnough() const override { return !m_members.empty(); }
  void ClearChanges() override;
  int GetParamSetCount() const override;
  void ClearLinks() override;
  void CollectNodes(std::vector<TNodeBase*>& list) override;
  void CollectLinkRecords(std::vector<TLinkRecord>& list) override;
  void ForEachObject(const std::function<void(TDrawObject&)>& callback) override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;
  void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                          int pass) override;
  void SimulationStarting() override;
  void SimulationFinished() override;
  void AfterLoad() override;
  // Only the outline follows a resize; EndDrag scales the members onto it.
  void DragTo(const TPoint& p, TDragInfo& drag) override;
  // A resize maps the members from HitBounds onto Bounds; a delayed move moves them by the
  // distance the outline travelled.
  void EndDrag(TDragInfo& drag) override;
  // Snaps every member, then UpdateContents.
  void SnapToGrid(TRect& area) override;
  // Members that connect (nodes, wires, groups and blocks) re-validate their links.
  void AfterMove() override;

  void SetTextAlignment(std::int32_t value) override;
  std::int32_t GetTextAlignment() const override;
  void SetPenColor(TColor value) override;
  TColor GetPenColor() const override;
  void SetPenStyle(std::int32_t value) override;
  std::int32_t GetPenStyle() const override;
  void SetPenEndCap(std::int32_t value) override;
  std::int32_t GetPenEndCap() const override;
  void SetPenJoin(std::int32_t value) override;
  std::int32_t GetPenJoin() const override;
  void SetPenWidth(std::int32_t value) override;
  std::int32_t GetPenWidth() const override;
  void SetFont(const TLogFont& value) override;
  TLogFont GetFont() const override;
  void SetTextColor(TColor value) override;
  TColor GetTextColor() const override;
  void SetTextBackColor(TColor value) override;
  TColor GetTextBackColor() const override;
  void SetHatchStyle(std::int32_t value) override;
  std::int32_t GetHatchStyle() const override;
  void SetHatchColor(TColor value) override;
  TColor GetHatchColor() const override;
  void SetBackColor(TColor value) override;
  TColor GetBackColor() const override;
  void SetFillColor(TColor value) override;
  TColor GetFillColor() const override;

  const std::vector<TDrawObject*>& GetMemberList() const { return m_members; }
  // nullptr when the index is out of range.
  TDrawObject* GetMember(int index) const;
  int MemberCount() const { return static_cast<int>(m_members.size()); }
  int IndexOfMember(const TDrawObject* obj) const;
  // Hands the nodes of a new member that is not itself a node to AddNode.
  virtual void MemberAdded(TDrawObject* member);
  // Net numbering: every listed node with Number 0 numbers itself, then every member group
  // does the same, in member order.  stateCounter counts blocks' internal variables.
  virtual void NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter);
  // Fires OnMemberAdded.
  virtual void NotifyMemberAdded(TDrawObject* member);
  // A single object, a selection's members (at consecutive places) or a list.
  void AddMembers(TDrawObject* obj) { InsertMembers(MemberCount(), obj); }
  void AddMembers(const std::vector<TDrawObject*>& list) { InsertMembers(MemberCount(), list); }
  void InsertMembers(int index, TDrawObject* obj);
  void InsertMembers(int index, const std::vector<TDrawObject*>& list);
  void AddMember(TDrawObject* obj) { InsertMember(MemberCount(), obj); }
  // Makes obj a member (and child) at the index, clamped to 0 .. MemberCount.  Nothing for
  // nullptr or a member already present.
  virtual void InsertMember(int index, TDrawObject* obj);
  // Takes obj out of the members (the group gives up owning it); its former index or -1.
  virtual int RemoveMember(TDrawObject* obj);
  // Frees obj when it is a member; its former index or -1.
  virtual int DeleteMember(TDrawObject* obj);
  // Puts the members into the parent group at this group's place and leaves the parent;
  // the members are inserted at the front of list when one is given.  The caller frees the
  // emptied group.  Nothing without a parent that holds this group.
  virtual void Ungroup(std::vector<TDrawObject*>* list);
  virtual void Dissolve(std::vector<TDrawObject*>* list) { Ungroup(list); }
  // Members that pass the filter are appended and not searched further; other member groups
  // are searched unless flat is set; with inner set, control blocks also search their inner
  // objects.
  void FindMembers(std::vector<TDrawObject*>& list, const TClassFilter& filter, bool flat,
                   bool inner) const;
  // Nothing here; the drawing creates a comment box for subject.
  virtual THintBox* AddHintBox(TDrawObject* subject) {
    (void)subject;
    return nullptr;
  }

  const TRect& FrameBounds() const { return m_frameBounds; }
  // The optional member-added event.
  std::function<void(TGroupObject&, TDrawObject&)> OnMemberAdded;

 protected:
  // Turns every member about the same axis.
  void TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) override;
  // Erases obj from the member list without notifications (used while this group goes away).
  void DropMember(TDrawObject* obj);

  std::vector<TDrawObject*> m_members;
  TRect m_frameBounds;
};

// A group that stands for a palette entry.
class TLibraryGroup : public TGroupObject {
  CVX_STREAMABLE(TLibraryGroup)
};

// The current selection.  Its members are borrowed: they stay members of their own groups,
// and destroying or emptying the selection never frees them.  Not stored.
class TSelectObject : public TGroupObject {
  CVX_STREAMABLE(TSelectObject)
 public:
  ~TSelectObject() override;

  void InitDefaults() override;
  // A copy of a selection is empty: members are not copied.
  void AssignData(const TCopyObject& source) override;
  bool HasOption(std::uint32_t mask) const override;
  std::uint32_t GetEditableOptions() const override;
  std::uint32_t GetMixedOptions() const override;
  void SetOption(std::uint32_t mask, bool on) override;
  TRect GetFrameBounds() const override;
  void UpdateContents() override;
  void Transform(const TTransformMapping& mapping) override;
  void RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) override;
  void CollectSelectable(std::vector<TDrawObject*>& list) override;
  void BringToFront() override;
  void SendToBack() override;
  std::string GetDefaultName() const override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;
  void DetachLinks(bool force, TDrawObject* mover, bool shiftDown) override;
  // Every member, as if it had been moved by itself.
  void AfterMove() override;
  void InsertMember(int index, TDrawObject* obj) override;
  int RemoveMember(TDrawObject* obj) override;
  // A member is only taken out of the selection: its own group frees it.
  int DeleteMember(TDrawObject* obj) override { return RemoveMember(obj); }
  void Clear();
  // Set by the editor: runs the group command of the context menu.
  std::function<void()> OnGroup;
};

// Hooks through which blocks reach their caption label, a text object of the text module.
// The text module installs them when it registers its classes; without them a block has no
// label text.
struct TLabelHooks {
  // A new text object for the label of block, centred, in the point size given; it is not
  // yet a member of anything.
  TDrawObject* (*CreateLabel)(TBlockObject& block, int points) = nullptr;
  // The text the label shows.
  std::string (*GetText)(const TDrawObject& label) = nullptr;
  void (*SetText)(TDrawObject& label, const std::string& text) = nullptr;
  void (*SetTextId)(TDrawObject& label, std::int32_t id) = nullptr;
};
void SetLabelHooks(const TLabelHooks& hooks);
const TLabelHooks& LabelHooks();

// A group with a caption label: the base of control blocks and of nodes.
class TBlockObject : public TGroupObject {
  CVX_STREAMABLE(TBlockObject)
 public:
  ~TBlockObject() override;

  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void ReferencesResolved() override;
  void UpdateContents() override;
  int RemoveMember(TDrawObject* obj) override;
  std::string GetDefaultName() const override { return TDrawObject::GetDefaultName(); }
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override { TBoxObject::BuildPopupMenu(menu); }

  std::string GetLabelText() const override;
  // A text sets the label's text (creating the label), an empty text frees the label.
  void SetLabelText(const std::string& text) override;
  // An identifier >= 1 makes the label show that catalogue text.
  void SetLabelTextId(std::int32_t id);
  // Where the label's centre goes: above the frame, or the object's centre without a label.
  virtual TPoint GetLabelPosition() const;
  // Moves the label to GetLabelPosition when forced or self-positioning.
  void PositionLabel(bool force);

  // Kinds that painting and picking ask about; control blocks answer them.
  virtual bool IsSumBlock() const { return false; }
  virtual bool IsTimeDiscrete() const { return false; }
  // The radius (logical units) of the circle on which wires attach to a summing point's
  // nodes; summing blocks answer their own.
  virtual std::int32_t GetSumRadius() const { return 200; }
  // The objects inside a custom block, searched by FindMembers with inner set.
  virtual const std::vector<TDrawObject*>* InnerObjects() const { return nullptr; }

  TDrawObject* Label() const { return m_label; }
  bool LabelSelfPositioning = false;

 protected:
  // Creates the label through the hooks and makes it a member; nullptr without hooks.
  TDrawObject* CreateLabel();

  TDrawObject* m_label = nullptr;
};

// What the model needs of a connection node; the node classes derive from it.  A node lists
// its links to other nodes; kind-1 links join nets.
class TNodeBase : public TBlockObject {
  CVX_ABSTRACT_STREAMABLE(TNodeBase)
 public:
  // Leaves the model while it still answers as a node.
  ~TNodeBase() override { Dispose(); }
  TNodeBase* AsNode() override { return this; }
  // The node's owner is a wire (such nodes come last in the drawing's node list).
  bool BelongsToWire() const;
  virtual int LinkCount() const = 0;
  virtual TNodeBase* LinkedNode(int index) const = 0;
  virtual bool HasSignalLink() const = 0;
  // Forgets what the last compilation gave the node.
  virtual void ResetCompileState() {}
  // Block outputs hand their signal type to the nodes they are linked to.
  virtual void PassSignalType() {}
};

}  // namespace cvx
