// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVX_DrawTest_support.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace cvx::test {

// Registers the base draw object classes first, then binds each test class to its numeric id.
void RegisterTestClasses() {
  RegisterDrawObjectClasses();
  RegisterCopyClass<TDrawTestNode>(TestNodeId);
  RegisterCopyClass<TDrawTestWire>(TestWireId);
  RegisterCopyClass<TDrawTestBlock>(TestBlockId);
  RegisterCopyClass<TDrawTestText>(TestTextId);
  RegisterCopyClass<TBlockObject>(BlockObjectId);
  RegisterCopyClass<TNodeTestBlock>(NodeTestBlockId);
}

TNodeTestBlock* AddTestBlock(TGroupObject& parent, const TPoint& at) {
  auto* block = NewObject<TNodeTestBlock>();
  auto* frame = NewObject<TRectObject>();
  // The frame is always 1000 wide and 800 tall with its top-left at the given point, so at (50,
  // 20) its bounds are (50, 20, 1050, 820).
  frame->SetBounds(TRect{at.X, at.Y, at.X + 1000, at.Y + 800});
  frame->SetOption(DrawOption::AffectsAxes, true);
  block->AddMember(frame);
  // Contents are updated after the frame is added and before the block joins the parent.
  block->UpdateContents();
  parent.AddMember(block);
  return block;
}

TWire* AddTestWire(TGroupObject& parent, const std::vector<TPoint>& corners) {
  auto* wire = NewObject<TWire>();
  wire->SetCorners(corners);
  parent.AddMember(wire);
  return wire;
}

// Returns an empty string when every link of each listed TNode goes to a listed node that links
// back with the same kind; otherwise returns the first problem found. Entries that are not TNode
// are skipped as sources.
std::string CheckSymmetric(const std::vector<TNodeBase*>& nodes) {
  for (TNodeBase* base : nodes) {
    auto* node = dynamic_cast<TNode*>(base);
    if (!node) continue;
    for (const TNodeLink& link : node->Links()) {
      if (std::find(nodes.begin(), nodes.end(), link.Node) == nodes.end())
        return "node " + std::to_string(node->Id) + " links to an unlisted node";
      // A negative index means the target has no link back to this node.
      const int back = link.Node->IndexOfLink(node);
      if (back < 0) return "node " + std::to_string(node->Id) + " has a one-sided link";
      if (link.Node->Link(back).Kind != link.Kind)
        return "node " + std::to_string(node->Id) + " has links of two kinds";
    }
  }
  return {};
}

// A node's net is itself plus its Signal neighbours not marked NotMeshed. Each member of a meshed
// node's net must see the same net: if A links to B and C but B does not link to C, A sees {A,B,C}
// while B sees {A,B}.
std::string CheckMeshed(const std::vector<TNodeBase*>& nodes) {
  const auto netOf = [](const TNode* node) {
    std::vector<const TNode*> net{node};
    for (const TNodeLink& link : node->Links()) {
      if (link.Kind == LinkKind::Signal && !link.Node->HasOption(DrawOption::NotMeshed))
        net.push_back(link.Node);
    }
    // Sorting by pointer makes the comparison ignore link order.
    std::sort(net.begin(), net.end());
    return net;
  };
  for (TNodeBase* base : nodes) {
    auto* node = dynamic_cast<TNode*>(base);
    if (!node || node->HasOption(DrawOption::NotMeshed)) continue;
    const auto net = netOf(node);
    for (const TNode* other : net) {
      if (netOf(other) != net)
        return "nodes " + std::to_string(node->Id) + " and " + std::to_string(other->Id) +
               " see different nets";
    }
  }
  return {};
}

namespace {

// Reads the whole stream from its start and skips Read when the stream is empty.
TBytes Contents(TMemoryStream& stream) {
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

TBytes WriteList(const std::vector<TCopyObject*>& list) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObjectList(writer, list);
  // Flushing first ensures buffered bytes are in the stream before it is copied.
  writer.FlushBuffer();
  return Contents(stream);
}

TBytes WriteTree(const TCopyObject* root) { return WriteList({const_cast<TCopyObject*>(root)}); }

std::vector<std::unique_ptr<TCopyObject>> ReadList(const TBytes& bytes, std::int32_t version) {
  TMemoryStream stream;
  // The rewind after writing lets the reader start at the first byte.
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  TExtReader reader(stream);
  // The version is set before ReadObjectList so objects are read using that file version.
  reader.SetFileVersion(version);
  std::vector<TCopyObject*> list;
  ReadObjectList(reader, list);
  std::vector<std::unique_ptr<TCopyObject>> owned;
  // The returned vector owns every object that was read.
  for (TCopyObject* obj : list) owned.emplace_back(obj);
  return owned;
}

}  // namespace cvx::test
