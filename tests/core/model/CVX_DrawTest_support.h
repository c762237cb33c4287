// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the draw object tests: a window that records repaints, test classes for what
// later modules add (nodes, wires, text-like objects, control blocks), and writing and reading
// object lists through memory streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/CVX_ErrorLog.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"
#include "platform/CVX_Ruler.h"

#include "core/CVX_TestBytes.h"

namespace cvx::test {

// A window at 2540 dots per inch: one logical unit is one device unit at view scale 1, and
// the hit tolerance is 100 units.
class TFakeWindow : public TModelWindow {
 public:
  TFakeWindow() : m_ruler(2540, 2540) {}
  TRuler& Ruler() override { return m_ruler; }
  void InvalidateModelRect(const TRect& r, int deviceGrow, bool erase) override {
    (void)deviceGrow, (void)erase;
    Invalidated.push_back(r);
  }
  bool ReadOnly() const override { return IsReadOnly; }
  bool HidesSelectedObjects() const override { return HideSelected; }
  TErrorLog* ErrorLog() override { return &Log; }
  void Beep() override { ++Beeps; }

  std::vector<TRect> Invalidated;
  bool IsReadOnly = false;
  bool HideSelected = false;
  int Beeps = 0;
  TErrorLog Log;

 private:
  TScaledRuler m_ruler;
};

// A connection node with a marker-sized box; links are set by the tests.
class TDrawTestNode : public TNodeBase {
  CVX_STREAMABLE(TDrawTestNode)
 public:
  int LinkCount() const override { return static_cast<int>(Links.size()); }
  TNodeBase* LinkedNode(int index) const override {
    return Links.at(static_cast<std::size_t>(index));
  }
  bool HasSignalLink() const override { return !Links.empty(); }
  void ResetCompileState() override { ++Resets; }
  void PassSignalType() override { ++Passes; }
  std::vector<TNodeBase*> Links;
  int Resets = 0;
  int Passes = 0;
};

// A polygon that answers IsWire and owns its two end nodes.
class TDrawTestWire : public TPolygonObject {
  CVX_STREAMABLE(TDrawTestWire)
 public:
  bool IsWire() const override { return true; }
  void CollectNodes(std::vector<TNodeBase*>& list) override {
    list.insert(list.end(), GetNodeList().begin(), GetNodeList().end());
  }
};

// A control block with the kinds that painting asks about.
class TDrawTestBlock : public TBlockObject {
  CVX_STREAMABLE(TDrawTestBlock)
 public:
  bool IsControlBlock() const override { return true; }
  bool IsSumBlock() const override { return Sum; }
  bool IsTimeDiscrete() const override { return Discrete; }
  bool Sum = false;
  bool Discrete = false;
};

// A control block for node and wire tests: a 1000 x 800 frame, the summing radius and the
// terminal kind set by the test.
class TNodeTestBlock : public TDrawTestBlock {
  CVX_STREAMABLE(TNodeTestBlock)
 public:
  std::int32_t GetSumRadius() const override { return SumRadius; }
  bool IsTerminal() const override { return Terminal; }
  std::int32_t SumRadius = 200;
  bool Terminal = false;
};

// A block with its frame at `at` (top-left), a member of parent.
TNodeTestBlock* AddTestBlock(TGroupObject& parent, const TPoint& at);
// A port of class T at the offset from the top-left corner of the block's frame.
template <class T>
T* AddTestPort(TNodeTestBlock& block, const TPoint& offset, std::int32_t direction) {
  const TRect frame = block.GetMember(0)->GetBounds();
  return CreatePortNode<T>(block, TPoint{frame.Left + offset.X, frame.Top + offset.Y}, direction);
}
// A wire through the corners, a member of parent (nothing connected yet).
TWire* AddTestWire(TGroupObject& parent, const std::vector<TPoint>& corners);
// Empty when every link of every listed node has its back link with the same kind and
// names a listed node; otherwise a description of the first fault.
std::string CheckSymmetric(const std::vector<TNodeBase*>& nodes);
// Empty when every node's signal neighbours, with itself, form the same set as each
// neighbour's (nodes with option 0x800 are not meshed and are skipped).
std::string CheckMeshed(const std::vector<TNodeBase*>& nodes);

// An object with a font and text colours, as text objects have.
class TDrawTestText : public TSingleObject {
  CVX_STREAMABLE(TDrawTestText)
 public:
  void InitClassData() override {
    TSingleObject::InitClassData();
    SetAttributeKinds(AttrKind::Text | AttrKind::Pen | AttrKind::Fill | AttrKind::Shape);
  }
  void SetFont(const TLogFont& value) override { Font = value; }
  TLogFont GetFont() const override { return Font; }
  void SetTextColor(TColor value) override { TextColor = value; }
  TColor GetTextColor() const override { return TextColor; }
  void SetTextAlignment(std::int32_t value) override { Alignment = value; }
  std::int32_t GetTextAlignment() const override { return Alignment; }
  TLogFont Font = StandardLogFont();
  TColor TextColor = 0;
  std::int32_t Alignment = 0;
};

// Test identifiers of the test classes (outside the program's table).
inline constexpr std::int32_t TestNodeId = 9101;
inline constexpr std::int32_t TestWireId = 9102;
inline constexpr std::int32_t TestBlockId = 9103;
inline constexpr std::int32_t TestTextId = 9104;
inline constexpr std::int32_t BlockObjectId = 9105;
inline constexpr std::int32_t NodeTestBlockId = 9106;

// Registers the draw object classes and the test classes.
void RegisterTestClasses();

// WriteObjectList of the objects into memory.
TBytes WriteList(const std::vector<TCopyObject*>& list);
TBytes WriteTree(const TCopyObject* root);
// ReadObjectList from the bytes at the given file version; the caller owns the objects.
std::vector<std::unique_ptr<TCopyObject>> ReadList(const TBytes& bytes,
                                                   std::int32_t version = CurrentFileVersion);

template <class T>
std::unique_ptr<T> ReadTreeAs(const TBytes& bytes, std::int32_t version = CurrentFileVersion) {
  auto list = ReadList(bytes, version);
  if (list.size() != 1) return nullptr;
  auto* typed = dynamic_cast<T*>(list[0].get());
  if (!typed) return nullptr;
  list[0].release();
  return std::unique_ptr<T>(typed);
}

// A rectangle object with the bounds, added to the group.
inline TRectObject* AddRect(TGroupObject& group, const TRect& r) {
  auto* rect = NewObject<TRectObject>();
  rect->SetBounds(r);
  group.AddMember(rect);
  return rect;
}

}  // namespace cvx::test
