// SPDX-License-Identifier: GPL-3.0-or-later
// The draw objects: TDrawObject, the root of everything visible in a diagram (state, options,
// group membership, nodes, dependents, attributes and the change protocol), the boxes and the
// graphic primitives (lines, polygons, rectangles, ellipses, node markers, comment boxes,
// pictures).  Groups, selections, blocks and the drawing build on them (CVX_GroupObj,
// CVX_Drawing).  The model knows no window: it paints on a TCanvas through a TRuler and
// reaches its window only through TModelWindow.  User-interface thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "model/CVX_CopyObj.h"
#include "model/CVX_DrawContext.h"
#include "model/CVX_Handles.h"
#include "model/CVX_Picture.h"
#include "model/CVX_RectOps.h"
#include "platform/CVX_Canvas.h"
#include "platform/CVX_LogFont.h"
#include "platform/CVX_Ruler.h"

namespace cvx {

class TGroupObject;
class TSelectObject;
class TBlockObject;
class TNodeBase;
class TSimProps;
class TSystemData;
class TNode;
class TDrawObject;

// A link of a node to a node outside the current selection (CollectLinkRecords): Linked is
// nullptr for a node without signal links.  Neither is owned.
struct TLinkRecord {
  TNode* Node = nullptr;
  TNode* Linked = nullptr;
};

// Bits of TDrawObject's state; only Visible is stored.
namespace DrawState {
inline constexpr std::uint32_t Visible = 1;
inline constexpr std::uint32_t Selected = 2;
inline constexpr std::uint32_t ScrollCopy = 8;  // temporary copy used while dragging
inline constexpr std::uint32_t Highlighted = 32;
inline constexpr std::uint32_t Marked = 64;  // drawn in the alert colours
inline constexpr std::uint32_t Changed = 128;
inline constexpr std::uint32_t NoNotify = 256;  // change notifications suppressed
}  // namespace DrawState

// What changed since the last ClearChanges.
namespace ChangeFlag {
inline constexpr std::uint32_t Look = 1;
inline constexpr std::uint32_t Font = 2;  // always together with Geometry
inline constexpr std::uint32_t Nodes = 4;
inline constexpr std::uint32_t Geometry = 8;
inline constexpr std::uint32_t Order = 16;  // order or visibility
inline constexpr std::uint32_t BlockLook = 32;
inline constexpr std::uint32_t Parameters = 64;
}  // namespace ChangeFlag

// The option bits; the attribute dialog names bit n with the text "ids_attrdlg_options_<n>".
namespace DrawOption {
inline constexpr std::uint32_t Decomposable = 0x1;
inline constexpr std::uint32_t InCustomBlocks = 0x2;
inline constexpr std::uint32_t Formattable = 0x4;
inline constexpr std::uint32_t Selectable = 0x8;
inline constexpr std::uint32_t AffectsAxes = 0x10;  // a group unites such members' frames
inline constexpr std::uint32_t DelayedDrag = 0x20;
inline constexpr std::uint32_t Orthogonal = 0x40;
inline constexpr std::uint32_t BlockNode = 0x80;
inline constexpr std::uint32_t SelectableInSymbol = 0x100;
inline constexpr std::uint32_t Editable = 0x200;
inline constexpr std::uint32_t EditableAsPart = 0x400;
inline constexpr std::uint32_t NotMeshed = 0x800;
inline constexpr std::uint32_t Grid = 0x1000;
inline constexpr std::uint32_t Optimize = 0x2000;
inline constexpr std::uint32_t Group = 0x4000;
inline constexpr std::uint32_t EditPoints = 0x8000;
inline constexpr std::uint32_t LabelOrDisplay = 0x10000;
inline constexpr std::uint32_t SymbolFrame = 0x20000;
inline constexpr std::uint32_t StdDataDisplay = 0x40000;
inline constexpr std::uint32_t VariablePort = 0x80000;
inline constexpr std::uint32_t MoveHorz = 0x100000;
inline constexpr std::uint32_t MoveVert = 0x200000;
inline constexpr std::uint32_t FlipHorz = 0x400000;
inline constexpr std::uint32_t FlipVert = 0x800000;
inline constexpr std::uint32_t Rotate = 0x1000000;
inline constexpr std::uint32_t SizeHorz = 0x2000000;
inline constexpr std::uint32_t SizeVert = 0x4000000;
inline constexpr std::uint32_t IsLabel = 0x8000000;
inline constexpr std::uint32_t Fixed = 0x20000000;
// The mask that resizing passes with a mapping (moving, flipping, turning, sizing).
inline constexpr std::uint32_t TransformMask = 0x7F00000;
}  // namespace DrawOption

// Which kinds of visual attribute an object has (AttributeKinds).
namespace AttrKind {
inline constexpr std::uint8_t Text = 1;   // font, text colours, alignment
inline constexpr std::uint8_t Pen = 2;    // pen colour, style, end cap, join, width
inline constexpr std::uint8_t Fill = 4;   // hatch style and colour, back and fill colour
inline constexpr std::uint8_t Shape = 8;  // the rectangle and further shape attributes
}  // namespace AttrKind

// Markers that combined attributes of groups and selections answer: no member has the
// attribute, or the members differ.  Colours use ColorNotPresent and ColorMixed.
inline constexpr std::int32_t AttrNotPresent = 0x10000000;
inline constexpr std::int32_t AttrMixed = 0x10000001;
inline constexpr std::int32_t AlignNotPresent = 4;
inline constexpr std::int32_t AlignMixed = 3;
inline constexpr std::uint8_t FontFlagNotPresent = 0xFD;
inline constexpr std::uint8_t FontFlagMixed = 0xFE;
// The first byte of a face name that stands for faces that differ.
inline constexpr char FaceNameMixed = static_cast<char>(0x80);

// The font a group answers when none of its members has one.
TLogFont FontTemplate();

// One entry of an object's context menu.
struct TMenuEntry {
  std::string Id;  // the message identifier of the caption; the editor dispatches on it
  std::string Caption;
  bool Enabled = true;
  bool Checked = false;
  std::function<void()> Action;
};

// A handle of a selected box: the editing layer creates, hit-tests and drags them.
struct THandle {
  TPoint Point;   // the model point the handle stands for
  TRect HitRect;  // device rectangle
  std::int16_t Cursor = 0;
  std::int16_t Kind = 0;
  bool Active = false;
  std::uint8_t Filled = 0;
  std::uint8_t Style = 0;
};

// The kind test of ObjectAt and FindMembers.
using TClassFilter = std::function<bool(const TDrawObject&)>;

// The root of every visible diagram object.
//
// Ownership: an object belongs to its TCopyObject owner; while it is a member of a group the
// group is its owner.  A selection only borrows its members.  Dependents are not owned: an
// anchor frees a dependent that no other anchor holds when the anchor goes away.
//
// Destruction: every class of this family whose overrides or data take part in leaving the
// model (RemoveMember, RemoveNode, ChildChanged, member lists) calls Dispose() first in its
// own destructor, so that the object leaves its selection, group and owner and frees its
// children while it is still whole.
class TDrawObject : public TCopyObject, public TLogObject {
  CVX_ABSTRACT_STREAMABLE(TDrawObject)
  friend class TGroupObject;
  friend class TSelectObject;

 public:
  ~TDrawObject() override;

  // Streaming and copying.
  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void RemapToCopies() override;
  void ReferencesResolved() override;
  void ChildChanged(TCopyObject* child, bool removed) override;

  std::string ErrorLabelText() const override { return {}; }

  // Geometry.  Rectangles are logical units, normalised; the empty rectangle means none.
  virtual TRect GetBounds() const { return TRect{}; }
  virtual TRect GetPaintBounds() const { return GetBounds(); }
  virtual TRect GetFrameBounds() const { return GetBounds(); }
  virtual void SetBounds(const TRect& r) { (void)r; }

  // Options.
  virtual bool HasOption(std::uint32_t mask) const;
  virtual std::uint32_t GetEditableOptions() const { return m_editableOptions; }
  virtual std::uint32_t GetMixedOptions() const { return 0; }
  virtual void SetOption(std::uint32_t mask, bool on);
  virtual bool HasState(std::uint32_t mask) const { return (m_state & mask) == mask; }

  virtual bool HasHandles() const { return false; }
  virtual void RebuildHandles() {}
  virtual void SetAnchor(TDrawObject* anchor);
  virtual void SetSelected(bool on);
  virtual void UpdateContents() {}
  virtual std::string GetLabelText() const { return {}; }
  virtual void SetLabelText(const std::string& text) { (void)text; }

  // Visual attributes.  Setters of objects without the attribute do nothing; getters answer
  // 0, the standard font or ColorNone.  Groups combine their members' values.
  virtual void SetTextAlignment(std::int32_t value) { (void)value; }
  virtual std::int32_t GetTextAlignment() const { return 0; }
  virtual void SetPenColor(TColor value) { (void)value; }
  virtual TColor GetPenColor() const { return ColorNone; }
  // The dash style: the stored PenStyle without its end-cap and join bits.
  virtual void SetPenStyle(std::int32_t value) { (void)value; }
  virtual std::int32_t GetPenStyle() const { return 0; }
  // 0 round, 0x100 square, 0x200 flat.
  virtual void SetPenEndCap(std::int32_t value) { (void)value; }
  virtual std::int32_t GetPenEndCap() const { return 0; }
  // 0 round, 0x1000 bevel, 0x2000 mitre.
  virtual void SetPenJoin(std::int32_t value) { (void)value; }
  virtual std::int32_t GetPenJoin() const { return 0; }
  // Logical units.
  virtual void SetPenWidth(std::int32_t value) { (void)value; }
  virtual std::int32_t GetPenWidth() const { return 0; }
  virtual void SetFont(const TLogFont& value) { (void)value; }
  virtual TLogFont GetFont() const { return StandardLogFont(); }
  virtual void SetTextColor(TColor value) { (void)value; }
  virtual TColor GetTextColor() const { return ColorNone; }
  virtual void SetTextBackColor(TColor value) { (void)value; }
  virtual TColor GetTextBackColor() const { return ColorNone; }
  // -1 no hatch, 0..5 the hatch patterns.
  virtual void SetHatchStyle(std::int32_t value) { (void)value; }
  virtual std::int32_t GetHatchStyle() const { return static_cast<std::int32_t>(ColorNone); }
  virtual void SetHatchColor(TColor value) { (void)value; }
  virtual TColor GetHatchColor() const { return ColorNone; }
  virtual void SetBackColor(TColor value) { (void)value; }
  virtual TColor GetBackColor() const { return ColorNone; }
  virtual void SetFillColor(TColor value) { (void)value; }
  virtual TColor GetFillColor() const { return ColorNone; }

  // Nodes reachable through this object (every group up to the drawing lists all nodes below
  // it).  Not owned.
  virtual TNodeBase* GetNode(int index) const;
  virtual int NodeCount() const { return static_cast<int>(m_nodes.size()); }
  const std::vector<TNodeBase*>& GetNodeList() const { return m_nodes; }
  virtual TNodeBase* NodeAtPoint(const TPoint& p) const {
    (void)p;
    return nullptr;
  }

  // Centre of the frame bounds when they are not empty, else of the bounds.
  virtual TPoint GetCenter() const;
  virtual TPoint GetDoubleCenter() const;
  virtual void Transform(const TTransformMapping& mapping) = 0;
  virtual void SetWindow(TModelWindow* window);
  virtual void WindowChanged();
  virtual void OptionsChanged(std::uint32_t flags) { (void)flags; }
  // The catalogue text of CaptionId, or empty.
  virtual std::string GetDefaultName() const;
  // One line per object (and node and link), indented by three blanks per level.
  virtual void DumpDebug(std::ostream& out, int indent) const;
  virtual void GroupChanged(TGroupObject* oldGroup) { (void)oldGroup; }
  virtual void UpdateErrorText();
  virtual void StateChanged(std::uint32_t mask) { (void)mask; }
  virtual void AssignSettings(const TDrawObject& other) { m_name = other.m_name; }
  // The change protocol: records mask in ChangeFlags and tells the group and the selection.
  virtual void Changed(std::uint32_t mask);
  virtual void AddNode(TNodeBase* node);
  virtual void RemoveNode(TNodeBase* node);
  virtual void UpdateIfModified();
  virtual void CreateHandles() {}
  virtual void FreeHandles() {}
  // Inserts a node (the list is created on demand); -1 and a beep for a node already listed.
  virtual int InsertNode(int index, TNodeBase* node);
  // After a file was read: every node below this object is listed by the object that owns it
  // and by that object's groups up to this one, as editing keeps them.  A damaged file can
  // leave a node out of a stored list; it is appended without notifications.
  void CompleteNodeLists();
  // The sorted copies of the long node lists met so far.
  using TNodeIndex = std::vector<std::pair<TDrawObject*, std::vector<const TNodeBase*>>>;
  void CompleteNodeLists(TNodeIndex& index);
  virtual void MoveBy(std::int32_t dx, std::int32_t dy) = 0;
  // Turns or flips about the axis given in doubled coordinates (see TurnPoint).
  virtual void RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) = 0;
  virtual void Invalidate(bool erase) { (void)erase; }
  virtual void Repaint() {}
  // Paints through the ruler; clip is in logical units, the empty rectangle for everything.
  virtual void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) = 0;
  virtual void RepaintNoErase() {}
  virtual void CollectSelectable(std::vector<TDrawObject*>& list) { list.push_back(this); }
  virtual void OpenProperties() {}
  // Mode 0 tests the bounds, mode 1 the frame bounds.  Only objects shown in a window are hit.
  virtual bool HitTest(const TPoint& p, int mode) const {
    (void)p, (void)mode;
    return false;
  }
  virtual bool IsBigEnough() const { return true; }
  // MoveBy / Transform, uniting the old and the new paint bounds into area.
  void MoveAndInvalidate(std::int32_t dx, std::int32_t dy, TRect& area);
  void ScaleAndInvalidate(const TTransformMapping& mapping, TRect& area);
  // RotateOrFlip about the object's own doubled centre, then ApplyChanges.
  virtual void TurnOrFlip(TTurnKind kind);
  virtual void ShowContextHint();
  virtual void BringToFront();
  virtual void SendToBack();
  // Clears ChangeFlags and state bit 128 (groups also those of their members).
  virtual void ClearChanges();
  virtual void KeyPressed(int key) { (void)key; }
  virtual int GetParamSetCount() const { return 0; }
  virtual void ClearLinks() {}
  virtual void CollectNodes(std::vector<TNodeBase*>& list) { (void)list; }
  virtual bool HasNodes() const { return !m_nodes.empty(); }
  // Calls back for this object; groups call back for their members instead.
  virtual void ForEachObject(const std::function<void(TDrawObject&)>& callback) { callback(*this); }
  virtual void BuildPopupMenu(std::vector<TMenuEntry>& menu) { (void)menu; }
  virtual bool BuildObjectMenu(std::vector<TMenuEntry>& menu) {
    (void)menu;
    return false;
  }
  virtual void ApplyChanges();
  virtual void ResetNodes();

  // The editor's handle hit test and drag protocol (user-interface thread).  HitTestHandles
  // fills drag for a pointer record with the ShiftKey state and answers whether anything was
  // hit; HitCursor is the cursor that hit test chose (0 for nothing).  The Draw operations
  // paint in XOR mode on a window canvas, so drawing twice erases.  DragTo takes the pointer
  // point (snapped, logical units); the tool copies the pointer into drag.Last afterwards.
  virtual bool HitTestHandles(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) {
    (void)pointer, (void)shift, (void)drag;
    return false;
  }
  std::int16_t HitCursor(const TPointerRecord& pointer, std::uint32_t shift);
  virtual void DrawDragOutline(TCanvas& canvas, TRuler& ruler) { (void)canvas, (void)ruler; }
  virtual void DrawHandles(TCanvas& canvas, TRuler& ruler) { (void)canvas, (void)ruler; }
  virtual void EraseHandles(TCanvas& canvas, TRuler& ruler) { (void)canvas, (void)ruler; }
  virtual void BeginCreateDrag(TDragInfo& drag) { (void)drag; }
  virtual void BeginDrag(TDragInfo& drag) { (void)drag; }
  virtual void DragTo(const TPoint& p, TDragInfo& drag) { (void)p, (void)drag; }
  virtual void FinishCreateDrag(TDragInfo& drag) { (void)drag; }
  virtual void FinishDrag(TDragInfo& drag) { (void)drag; }
  virtual void AfterMove() {}
  // Aligns the object with the grid of its window's ruler (nothing without a window); the
  // paint bounds it touches join area.
  virtual void SnapToGrid(TRect& area) { (void)area; }

  virtual bool CanEditTextAt(const TPoint& p) const {
    (void)p;
    return false;
  }
  // The frequency analysis: pass 1 declares the object's structure in data, pass 2 writes its
  // terms (the declarations of both passes come in the same order).  Nothing here; groups
  // pass both passes on to their members.
  virtual void FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                                  int pass) {
    (void)props, (void)paramSet, (void)data, (void)pass;
  }
  virtual void SimulationStarting() {}
  virtual void SimulationFinished() {}
  virtual void AfterLoad() {}

  // A node of this object (own) is linked to other, which moved: a wire moves its end onto
  // other and keeps the link (true).  False here: the caller drops the link.
  virtual bool FollowLinkedNode(TNode* own, TNode* other) {
    (void)own, (void)other;
    return false;
  }
  // When a move ends: the object's nodes drop links to unselected nodes when force is set,
  // else as the Shift state and the DetachWires setting say.  A selection passes it to its
  // members, other objects to their nodes.
  virtual void DetachLinks(bool force, TDrawObject* mover, bool shiftDown);
  // Nodes append their records of links to unselected nodes; groups and wires pass it on.
  virtual void CollectLinkRecords(std::vector<TLinkRecord>& list) { (void)list; }

  // Kinds that other parts of the model ask about.
  virtual bool IsTerminal() const { return false; }
  virtual bool IsWire() const { return false; }
  virtual bool IsControlBlock() const { return false; }
  virtual TNodeBase* AsNode() { return nullptr; }
  TDrawObject* AsDrawObject() override { return this; }
  const TNodeBase* AsNode() const { return const_cast<TDrawObject*>(this)->AsNode(); }

  // Non-virtual operations.
  void BeginUpdate() { ++m_updateLock; }
  // Ends an update; when the outermost one ends, ApplyChanges runs.
  void EndUpdate();
  // Ends an update without applying the changes (an exception is passing).
  void CancelUpdate() {
    if (m_updateLock > 0) --m_updateLock;
  }
  void SetModified(bool on);
  void SetState(std::uint32_t mask, bool on);
  void SetVisible(bool on);
  void SetFixed(bool on);
  void SetMarked(bool on);
  bool IsSelected() const { return (m_state & DrawState::Selected) != 0; }
  bool IsVisible() const { return (m_state & DrawState::Visible) != 0; }
  // Leaves the old group and joins the new one (nullptr: none).
  void SetGroup(TGroupObject* group);
  // The place in the group's member list, clamped to 0 .. MemberCount-1.
  void MoveInGroup(int index);
  void MoveCenterTo(const TPoint& p);
  void SetErrorText(const std::string& text);
  // Name, or GetDefaultName when Name is empty.
  std::string GetName() const;
  void AddDependent(TDrawObject* obj);
  // Drops obj from the dependents; frees it when no other anchor holds it.
  void ReleaseDependent(TDrawObject* obj);
  void FreeDependents();
  // To the error log of the window's drawing; dropped without a window.
  void ReportError(TLogKind severity, int code, const std::string& text);

  std::uint32_t GetState() const { return m_state; }
  std::uint32_t Options() const { return m_options; }
  std::uint32_t EditableOptions() const { return m_editableOptions; }
  void SetEditableOptions(std::uint32_t value) { m_editableOptions = value; }
  std::uint32_t ChangeFlags() const { return m_changeFlags; }
  std::uint8_t AttributeKinds() const { return m_attributeKinds; }
  const std::string& Name() const { return m_name; }
  void SetName(const std::string& name);
  TGroupObject* Group() const { return m_group; }
  TDrawObject* Anchor() const { return m_anchor; }
  // How many anchors hold this object as a dependent.
  std::int32_t AnchorCount() const { return static_cast<std::int32_t>(m_anchors.size()); }
  const std::vector<TDrawObject*>& Dependents() const { return m_dependents; }
  TSelectObject* Selection() const { return m_selection; }
  const std::string& ErrorText() const { return m_errorText; }
  TModelWindow* Window() const { return m_window; }
  std::int32_t CaptionId() const { return m_captionId; }
  std::int32_t UpdateLock() const { return m_updateLock; }
  bool Modified() const { return m_modified; }
  bool IsDisposing() const { return m_disposing || IsDestroying(); }

 protected:
  // Leaves the selection, the group and the owner, frees the children, releases the
  // dependents and detaches from the anchors.  Runs once; see the class comment.
  void Dispose();
  // Called when anchor stopped holding this object as a dependent.
  virtual void AnchorReleased(TDrawObject* anchor) { (void)anchor; }
  // Stops being a dependent of anchor (without being freed).
  void DetachFromAnchor(TDrawObject* anchor) {
    if (anchor) Unlink(*anchor, *this);
  }
  // Sets or clears option bits without side effects.
  void PutOptions(std::uint32_t mask, bool on) {
    m_options = on ? m_options | mask : m_options & ~mask;
  }
  void SetAttributeKinds(std::uint8_t kinds) { m_attributeKinds = kinds; }
  void SetCaptionId(std::int32_t id) { m_captionId = id; }
  // The object of this copy's tree that stands where obj stands in source's tree.
  TDrawObject* Corresponding(const TDrawObject& source, const TDrawObject* obj);
  // True when anchor lists obj as a dependent (also while a read is being resolved).
  static bool HoldsDependent(const TDrawObject& anchor, const TDrawObject* obj);
  void DumpLine(std::ostream& out, int indent, const std::string& text) const;

  // References read from a file, checked once the whole list is resolved.
  struct TReadRefs {
    std::vector<TNodeBase*> Nodes;
    std::vector<TDrawObject*> Dependents;
    std::vector<TDrawObject*> Members;
  };
  std::unique_ptr<TReadRefs> m_readRefs;

 private:
  static void Unlink(TDrawObject& anchor, TDrawObject& dependent);
  bool CanFreeDependent(const TDrawObject& obj) const;

  std::uint32_t m_state = 0;
  std::uint32_t m_options = 0;
  std::uint32_t m_editableOptions = 0;
  std::uint32_t m_changeFlags = 0;
  TGroupObject* m_group = nullptr;
  TDrawObject* m_anchor = nullptr;
  std::vector<TDrawObject*> m_anchors;  // the objects whose Dependents hold this one
  std::vector<TNodeBase*> m_nodes;
  std::vector<TDrawObject*> m_dependents;
  std::uint8_t m_attributeKinds = 0;
  std::string m_name;
  std::int32_t m_updateLock = 0;
  bool m_modified = false;
  bool m_updating = false;
  bool m_disposing = false;
  TSelectObject* m_selection = nullptr;
  std::string m_errorText;
  TModelWindow* m_window = nullptr;
  std::int32_t m_captionId = 0;
};

// BeginUpdate on construction and EndUpdate on destruction; when an exception passes, the
// update only ends (ApplyChanges does not run).
class TUpdateScope {
 public:
  explicit TUpdateScope(TDrawObject& obj) : m_obj(obj), m_exceptions(std::uncaught_exceptions()) {
    m_obj.BeginUpdate();
  }
  ~TUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() > m_exceptions)
      m_obj.CancelUpdate();
    else
      m_obj.EndUpdate();
  }
  TUpdateScope(const TUpdateScope&) = delete;
  TUpdateScope& operator=(const TUpdateScope&) = delete;

 private:
  TDrawObject& m_obj;
  int m_exceptions;
};

// A filter for class T; with exact set only T itself, not its descendants.
template <class T>
TClassFilter ClassFilter(bool exact = false) {
  return [exact](const TDrawObject& o) {
    return exact ? std::string_view(o.ClassName()) == T::StaticClassName
                 : dynamic_cast<const T*>(&o) != nullptr;
  };
}

// Anything with a bounding rectangle.
class TBoxObject : public TDrawObject {
  CVX_ABSTRACT_STREAMABLE(TBoxObject)
 public:
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;

  TRect GetBounds() const override { return m_bounds; }
  // Stores the rectangle normalised and records a geometry change.
  void SetBounds(const TRect& r) override;
  bool HasHandles() const override { return !m_handles.empty(); }
  // Needs a window (handles are device rectangles); without one the handles are freed.
  void CreateHandles() override;
  void FreeHandles() override { m_handles.clear(); }
  // CreateHandles when handles exist.
  void RebuildHandles() override;
  void Transform(const TTransformMapping& mapping) override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  void RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) override;
  // Repaints the paint bounds, grown by 11 device units while handles exist.
  void Invalidate(bool erase) override;
  void Repaint() override;
  void RepaintNoErase() override;
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
  bool HitTest(const TPoint& p, int mode) const override;
  bool IsBigEnough() const override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;

  // The shape in device units; Paint selects pen and brush first.
  virtual void DrawShape(TCanvas& canvas, TRuler& ruler) { (void)canvas, (void)ruler; }

  bool HitTestHandles(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) override;
  void DrawDragOutline(TCanvas& canvas, TRuler& ruler) override;
  void DrawHandles(TCanvas& canvas, TRuler& ruler) override;
  void EraseHandles(TCanvas& canvas, TRuler& ruler) override { DrawHandles(canvas, ruler); }
  void BeginCreateDrag(TDragInfo& drag) override;
  void BeginDrag(TDragInfo& drag) override;
  // ComputeDragRect applied to Bounds (SetBounds), ChangeFlags 8.
  void DragTo(const TPoint& p, TDragInfo& drag) override;
  void FinishCreateDrag(TDragInfo& drag) override { EndDrag(drag); }
  void FinishDrag(TDragInfo& drag) override { EndDrag(drag); }
  void AfterMove() override { Optimize(); }
  // Moves the top-left corner of the bounds onto the grid.
  void SnapToGrid(TRect& area) override;

  // The eight handles around the bounds (CreateHandlesForRect).
  virtual void CreateDefaultHandles();
  // Activates the handles and gives them kinds and cursors from the size and move options.
  virtual void SetupHandles();
  // Fills drag for a hit on handle number (1-based).
  virtual void FillHandleHit(int number, const TPointerRecord& pointer, std::uint32_t shift,
                             TDragInfo& drag);
  // Eight inactive handles standing for the logical rectangle, laid out around deviceRect
  // (normalised device units).
  void CreateHandlesForRect(const TRect& logical, const TRect& deviceRect);
  // The rectangle r after dragging to p (see the drag rules); mode Move may move the object
  // itself.  Never overflows: coordinates saturate to the 32-bit range.
  virtual void ComputeDragRect(const TPoint& p, TDragInfo& drag, TRect& r);
  virtual bool HitHandle(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag);
  virtual bool HitSpecial(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) {
    (void)pointer, (void)shift, (void)drag;
    return false;
  }
  virtual bool HitMoveArea(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag);
  // Optimize, Modified, UpdateIfModified; the paint bounds join drag.Area.
  virtual void EndDrag(TDragInfo& drag);
  // Removes what is superfluous; nothing here.
  virtual void Optimize() {}

  const std::vector<THandle>& Handles() const { return m_handles; }

 protected:
  // The device rectangle the box handles surround.
  virtual TRect HandleDeviceFrame(const TRuler& ruler) const;

  // Stores a new rectangle (normalised) with ChangeFlags 8 and Modified when it differs.
  void PutBounds(const TRect& r);
  // Lets subclasses keep shape data in step with the bounds (called after every change).
  virtual void BoundsChanged() {}
  // The hit tolerance of the window: one screen millimetre in logical units.
  std::int32_t HitTolerance() const;
  // Maps the object's own geometry for RotateOrFlip when its options allow the operation.
  virtual void TurnGeometry(const TPoint& doubledAxis, TTurnKind kind);
  TRect DeviceRect(const TRuler& ruler, const TRect& r) const;

  TRect m_bounds;
  std::vector<THandle> m_handles;
};

// A primitive with pen and brush.
class TSingleObject : public TBoxObject {
  CVX_ABSTRACT_STREAMABLE(TSingleObject)
 public:
  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;

  void SetPenColor(TColor value) override;
  TColor GetPenColor() const override { return m_penColor; }
  void SetPenStyle(std::int32_t value) override;
  std::int32_t GetPenStyle() const override {
    return static_cast<std::int32_t>(m_penStyle & ~0xFF00u);
  }
  void SetPenEndCap(std::int32_t value) override;
  std::int32_t GetPenEndCap() const override {
    return static_cast<std::int32_t>(m_penStyle & 0x0F00u);
  }
  void SetPenJoin(std::int32_t value) override;
  std::int32_t GetPenJoin() const override {
    return static_cast<std::int32_t>(m_penStyle & 0xF000u);
  }
  void SetPenWidth(std::int32_t value) override;
  std::int32_t GetPenWidth() const override { return m_penWidth; }
  // A primitive has no text: the font template and "not present" for the text colours.
  TLogFont GetFont() const override { return FontTemplate(); }
  TColor GetTextColor() const override { return ColorNotPresent; }
  TColor GetTextBackColor() const override { return ColorNotPresent; }
  void SetHatchStyle(std::int32_t value) override;
  std::int32_t GetHatchStyle() const override { return m_hatchStyle; }
  void SetHatchColor(TColor value) override;
  TColor GetHatchColor() const override { return m_hatchColor; }
  void SetBackColor(TColor value) override;
  TColor GetBackColor() const override { return m_backColor; }
  void SetFillColor(TColor value) override;
  TColor GetFillColor() const override { return m_fillColor; }

  // The whole stored PenStyle (dash style, end cap, join).
  std::uint32_t PenStyleBits() const { return m_penStyle; }

 protected:
  // The pen of the stored style in the colour, with the device width of PenWidth.
  TPen ModelPen(const TRuler& ruler, TColor color) const;
  // The change protocol for one look attribute.
  template <class V>
  void SetLook(V& field, V value, bool geometry = false);

  std::uint32_t m_penStyle = 0;
  std::int32_t m_penWidth = 0;
  TColor m_penColor = 0;
  std::int32_t m_hatchStyle = 0;
  TColor m_hatchColor = 0;
  TColor m_backColor = 0;
  TColor m_fillColor = 0;
};

// A straight line.  Bounds hold both end points grown by half the pen width.
class TLineObject : public TSingleObject {
  CVX_STREAMABLE(TLineObject)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void UpdateContents() override;
  void SetBounds(const TRect& r) override;
  void Transform(const TTransformMapping& mapping) override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  bool HitTest(const TPoint& p, int mode) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  const TPoint& StartPoint() const { return m_start; }
  const TPoint& EndPoint() const { return m_end; }
  void SetPoints(const TPoint& start, const TPoint& end);

 protected:
  void TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) override;

  TPoint m_start;
  TPoint m_end;
};

// The line drawn as feedback while dragging (inverting pen mode).  Not stored.
class TDragLineObject : public TLineObject {
  CVX_STREAMABLE(TDragLineObject)
 public:
  void Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) override;
};

// One point of a polygon (identifier 1101, its own routines: the point).
class TCorner : public TPersistent {
  CVX_STREAMABLE(TCorner)
 public:
  TCorner() = default;
  explicit TCorner(const TPoint& p) : X(p.X), Y(p.Y) {}
  void Assign(const TPersistent& source) override;
  TPoint Point() const { return TPoint{X, Y}; }
  std::int32_t X = 0;
  std::int32_t Y = 0;
};

// An open or closed polyline.  Bounds hold the corners grown by half the pen width; the frame
// is the rectangle of the corners alone.
class TPolygonObject : public TSingleObject {
  CVX_STREAMABLE(TPolygonObject)
 public:
  // Corners of a polygon read from a file (beyond this the file is refused).
  static constexpr std::int32_t MaxCorners = 1 << 20;

  TPolygonObject();
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  TRect GetFrameBounds() const override;
  void UpdateContents() override;
  void SetBounds(const TRect& r) override;
  void Transform(const TTransformMapping& mapping) override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  bool HitTest(const TPoint& p, int mode) const override;
  bool IsBigEnough() const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  int CornerCount() const { return m_corners->Count(); }
  // Addressed modulo the count (-1 is the last corner); (0, 0) without corners.
  TPoint Corner(int index) const;
  std::vector<TPoint> CornerPoints() const;
  // Replaces the corners, then CornersChanged, ChangeFlags 8 and UpdateContents.
  void SetCorners(const std::vector<TPoint>& points);
  bool Closed() const { return m_closed; }
  void SetClosed(bool closed);
  // Nothing here; wires keep their end nodes on the end corners.
  virtual void CornersChanged() {}

  // Corner editing.  Indexes are 0-based and taken modulo the count (-1 is the last corner);
  // a polygon without corners ignores them.
  void MoveCorner(std::int32_t x, std::int32_t y, TDragInfo& drag);
  void MoveSegment(std::int32_t dx, std::int32_t dy, TDragInfo& drag);
  // Inserts a corner after corner `after` at the foot of the perpendicular from p onto the
  // line through that corner and the next one; its index, or -1 without corners.
  int InsertCorner(int after, const TPoint& p);
  // Removes the corner; false without corners.
  bool DeleteCorner(int index);
  // Makes the slanted segment from corner index to the next one horizontal, vertical,
  // horizontal with two corners snapped to the ruler's grid (the window's ruler, or no
  // snapping without a window); false for an axis-parallel segment and for the last corner
  // of an open polygon.
  bool StepSegment(int index);
  // Another corner follows during creation.
  void ContinueCreate(TDragInfo& drag) { drag.CornerAdded = true; }
  // Device-unit line from corner first through each following corner up to corner last.
  void DrawCornerRange(TCanvas& canvas, TRuler& ruler, int last, int first);

  void CreateDefaultHandles() override;
  void SetupHandles() override;
  void FillHandleHit(int number, const TPointerRecord& pointer, std::uint32_t shift,
                     TDragInfo& drag) override;
  bool HitSpecial(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) override;
  void DrawDragOutline(TCanvas& canvas, TRuler& ruler) override;
  void BeginCreateDrag(TDragInfo& drag) override;
  void BeginDrag(TDragInfo& drag) override;
  void DragTo(const TPoint& p, TDragInfo& drag) override;
  void FinishCreateDrag(TDragInfo& drag) override;
  void FinishDrag(TDragInfo& drag) override;
  // Removes corners on the line through their neighbours when option 0x2000 is set.
  void Optimize() override;
  // Snaps every corner; when one moved, Optimize and UpdateContents.
  void SnapToGrid(TRect& area) override;
  // Switching Optimize on optimises; switching Edit points rebuilds shown handles.
  void SetOption(std::uint32_t mask, bool on) override;
  void BuildPopupMenu(std::vector<TMenuEntry>& menu) override;

 protected:
  // The window's OrthogonalLines switch differs from the drag's Shift bit.
  bool ConstraintApplies(const TDragInfo& drag) const;
  // Appends a corner at p (aligned with the corner before when align is set).
  void AppendCorner(const TPoint& p, bool align);
  void RemoveLastCorner();
  void EditedCorners(bool update);

  void TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) override;
  void PutCorner(int index, const TPoint& p);

  std::unique_ptr<TExtList> m_corners;  // owned TCorner items
  bool m_closed = false;
};

// A rectangle, optionally with rounded corners.  ShapeRect is the path of the outline:
// Bounds inset by half the pen width; it follows every change of Bounds and of the width.
class TRectObject : public TSingleObject {
  CVX_STREAMABLE(TRectObject)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void SetPenWidth(std::int32_t value) override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  const TRect& ShapeRect() const { return m_shapeRect; }
  bool Rounded() const { return m_rounded; }
  void SetRounded(bool on);

 protected:
  void BoundsChanged() override;
  TRect HandleDeviceFrame(const TRuler& ruler) const override;

  TRect m_shapeRect;
  bool m_rounded = false;
};

// The ellipse inscribed in the shape rectangle.
class TEllipseObject : public TRectObject {
  CVX_STREAMABLE(TEllipseObject)
 public:
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
};

// The marker of a connection node: a square (or, as the node decides, a circle) of Size
// around Offset.  Bounds are that square.
class TNodeSquare : public TSingleObject {
  CVX_STREAMABLE(TNodeSquare)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void UpdateContents() override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  std::int32_t Size() const { return m_size; }
  void SetSize(std::int32_t size);
  const TPoint& Offset() const { return m_offset; }
  void SetOffset(const TPoint& p);
  // Runtime: the owning node draws its marker as a circle when linked (not stored).
  bool Circle = false;

 protected:
  void BoundsChanged() override;

  std::int32_t m_size = 0;
  TPoint m_offset;
};

// A comment box attached to another object (its Subject, which is also its anchor: the box
// goes away with the subject).
class THintBox : public TSingleObject {
  CVX_STREAMABLE(THintBox)
 public:
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void RemapToCopies() override;
  void ReferencesResolved() override;
  TRect GetPaintBounds() const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  TDrawObject* Subject() const { return m_subject; }
  // Attaches the box: Subject, Anchor, and a dependent of the subject.
  void SetSubject(TDrawObject* subject);
  // The outline in logical units (see DrawShape).
  std::vector<TPoint> Outline() const;

 protected:
  void AnchorReleased(TDrawObject* anchor) override;

  TDrawObject* m_subject = nullptr;
};

// A picture.  The stored picture keeps its bytes unchanged; PNG and JPEG are painted, other
// kinds and a picture without graphic show a placeholder frame.
class TPictureObject : public TBoxObject {
  CVX_STREAMABLE(TPictureObject)
 public:
  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  const TExtPicture* Picture() const { return m_picture.get(); }
  // Takes the picture (nullptr: none) and repaints.
  void SetPicture(std::unique_ptr<TExtPicture> picture);

 protected:
  std::unique_ptr<TExtPicture> m_picture;
};

// A picture taken from a numbered built-in resource.  The program's own pictures are not yet
// drawn: every number paints the placeholder frame.
class TResMetafileObject : public TBoxObject {
  CVX_STREAMABLE(TResMetafileObject)
 public:
  // The numbers of the built-in pictures.
  static constexpr std::int32_t FirstResource = 101;
  static constexpr std::int32_t LastResource = 212;

  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  std::int32_t ResourceNumber() const { return m_resourceNumber; }
  // 0 and the current number do nothing; a number that cannot be loaded keeps the previous
  // one (false).  A change repaints.
  bool SetResourceNumber(std::int32_t number);

 protected:
  std::int32_t m_resourceNumber = 0;
};

// The zoom rectangle of the zoom tool: a dotted frame.  Not stored.
class TZoomObject : public TBoxObject {
  CVX_STREAMABLE(TZoomObject)
 public:
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
};

// Paints the frame that stands for a picture that cannot be shown: a grey outline with its
// diagonals, in device units.
void DrawPicturePlaceholder(TCanvas& canvas, const TRect& deviceRect);

// Registers the classes of this module and of CVX_GroupObj that files hold (lines, corners,
// polygons, rectangles, ellipses, groups, library groups, comment boxes, node markers,
// pictures, built-in pictures, the stored picture) together with the containers.  The
// drawing registers in RegisterDrawObjectClasses (CVX_Drawing).  Idempotent.
void RegisterPrimitiveClasses();

}  // namespace cvx
