// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "CVX_DrawTest_support.h"
#include "base/CVX_Multilingual.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// Fixture for the node tests: each test gets its own drawing attached to a fake window, helpers
// build ports and wires in that drawing, and the two check helpers return an empty string when the
// drawing's node list passes, which is how every test reads them.
class NodeTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { RegisterTestClasses(); }

  // Tests that replace m_drawing get a drawing without this window unless they attach it again, as
  // DetachingWhenAMoveEnds does for every case.
  NodeTest() : m_drawing(NewObject<TDrawing>()) { m_drawing->SetWindow(&m_window); }

  // A port of class T on a block of its own (so that any two ports may link).
  template <class T = TBlockNode>
  T* Port(std::int32_t direction, const TPoint& at = TPoint{}) {
    // The block is offset so that the port, placed at {1000, 400} inside it, lands exactly on
    // `at`. For example, at = {0, 50} puts the block at {-1000, -350} and the port at {0, 50}; the
    // default puts the port at the origin, which NearDistances asserts.
    TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{at.X - 1000, at.Y - 400});
    return AddTestPort<T>(*block, TPoint{1000, 400}, direction);
  }

  // A wire's End(0) sits on its first corner and End(1) on its last, which the tests rely on when
  // they put a corner on a port's position.
  TWire* Wire(const std::vector<TPoint>& corners) { return AddTestWire(*m_drawing, corners); }

  // An empty string means every link in the drawing has its counterpart on the other node.
  std::string Symmetric() const { return CheckSymmetric(m_drawing->GetNodeList()); }
  std::string Meshed() const { return CheckMeshed(m_drawing->GetNodeList()); }

  static std::set<const TNode*> Neighbours(const TNode* node) {
    std::set<const TNode*> set;
    for (const TNodeLink& link : node->Links()) set.insert(link.Node);
    return set;
  }

  // Declared before m_drawing, so the window is constructed first and destroyed after the drawing
  // that holds a pointer to it.
  TFakeWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
};

// ---------------------------------------------------------------------------------------------
// Linking

TEST_F(NodeTest, ConnectingMeshesBothNetsCompletely) {
  // Each case builds its own nodes in the fresh drawing and returns the nodes that must end up
  // fully meshed by signal links.
  struct TCase {
    const char* Name;
    // Builds the nodes and connects; returns the nodes that must form one complete net.
    std::function<std::vector<TNode*>(NodeTest&)> Run;
  };
  const std::vector<TCase> cases = {
      {"A linked to B and C, connected to D",
       [](NodeTest& t) {
         // Direction 1 makes an output port, -1 an input and 0 an undirected port, as the case
         // names in ConnectionRules confirm.
         auto *a = t.Port(1), *b = t.Port(-1), *c = t.Port(-1), *d = t.Port(-1);
         ConnectNodes(a, b, LinkKind::Signal);
         ConnectNodes(a, c, LinkKind::Signal);
         ConnectNodes(a, d, LinkKind::Signal);
         return std::vector<TNode*>{a, b, c, d};
       }},
      {"an unlinked node connected to a net",
       [](NodeTest& t) {
         auto *a = t.Port(1), *b = t.Port(-1), *c = t.Port(-1), *d = t.Port(-1);
         ConnectNodes(a, b, LinkKind::Signal);
         ConnectNodes(a, c, LinkKind::Signal);
         // Connecting d to a rather than a to d checks that argument order does not change the
         // resulting mesh.
         ConnectNodes(d, a, LinkKind::Signal);
         return std::vector<TNode*>{a, b, c, d};
       }},
      {"two nets of two",
       [](NodeTest& t) {
         // c is undirected, so the net c-d holds only one output and can join a-b; linking b to d
         // must mesh all four nodes.
         auto *a = t.Port(1), *b = t.Port(-1), *c = t.Port(0), *d = t.Port(-1);
         ConnectNodes(a, b, LinkKind::Signal);
         ConnectNodes(c, d, LinkKind::Signal);
         ConnectNodes(b, d, LinkKind::Signal);
         return std::vector<TNode*>{a, b, c, d};
       }},
      {"a first node with only a structural link",
       [](NodeTest& t) {
         // The structural link a-e must stay outside the signal net, so e is left out of the
         // returned nodes and a's signal neighbours must be exactly b and f.
         auto *a = t.Port(0), *e = t.Port(0), *b = t.Port(1), *f = t.Port(-1);
         ConnectNodes(a, e, LinkKind::Structural);
         ConnectNodes(b, f, LinkKind::Signal);
         ConnectNodes(a, b, LinkKind::Signal);
         EXPECT_EQ(a->Link(a->IndexOfLink(e)).Kind, LinkKind::Structural);
         return std::vector<TNode*>{a, b, f};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh drawing per case keeps ports from earlier cases out of this case's nets.
    m_drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
    const std::vector<TNode*> net = c.Run(*this);
    // For each node the expected set is every other node of the net. For example, in the first
    // case b must be signal-linked to exactly {a, c, d}; structural links are ignored.
    for (const TNode* n : net) {
      std::set<const TNode*> expected(net.begin(), net.end());
      expected.erase(n);
      std::set<const TNode*> signal;
      for (const TNodeLink& link : n->Links())
        if (link.Kind == LinkKind::Signal) signal.insert(link.Node);
      EXPECT_EQ(signal, expected);
    }
    EXPECT_EQ(Symmetric(), "");
  }
}

TEST_F(NodeTest, NodesThatAreNotMeshedOnlyLinkDirectly) {
  TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
  // A sum input on a block at the origin; the two wire ends connected to it lie well away from it
  // and from each other.
  auto* sum = AddTestPort<TSumNode>(*block, TPoint{500, 400}, -1);
  TWire* w1 = Wire({{-2000, 0}, {-1000, 0}});
  TWire* w2 = Wire({{-2000, 1000}, {-1000, 1000}});
  ConnectNodes(sum, w1->End(1), LinkKind::Signal);
  ConnectNodes(sum, w2->End(1), LinkKind::Signal);
  EXPECT_EQ(sum->LinkCount(), 2);
  // Each of the sum node's links forms a net of its own, so connecting both wires to it must not
  // link the wire ends to each other.
  EXPECT_FALSE(w1->End(1)->IsLinkedTo(w2->End(1))) << "each link of a sum node is its own net";
  EXPECT_EQ(Symmetric(), "");
}

TEST_F(NodeTest, FreeingANodeLeavesNoLinkToIt) {
  auto *a = Port(1), *b = Port(-1), *c = Port(-1);
  ConnectNodes(a, b, LinkKind::Signal);
  // c knows a but a does not know c, so only a full scan on deletion can remove c's entry.
  c->AddLink(a, LinkKind::Signal);  // one-sided on purpose
  // AddLink is called again for a pair that ConnectNodes already linked.
  a->AddLink(b, LinkKind::Signal);
  // Deleting the block that owns a frees a, and with it every link that names it.
  m_drawing->DeleteMember(a->OwnerObject());
  EXPECT_EQ(b->LinkCount(), 0);
  EXPECT_EQ(c->LinkCount(), 0) << "a one-sided link to the freed node is dropped too";
  EXPECT_EQ(Symmetric(), "");
}

TEST_F(NodeTest, ReplaceAndClearKeepLinksSymmetric) {
  auto *a = Port(1), *b = Port(-1), *c = Port(-1);
  ConnectNodes(a, b, LinkKind::Signal);
  // ReplaceLink moves a's link from b to c on both sides, so c now points back at a and b no
  // longer does.
  EXPECT_TRUE(a->ReplaceLink(b, c));
  EXPECT_TRUE(c->IsLinkedTo(a));
  EXPECT_FALSE(b->IsLinkedTo(a));
  EXPECT_FALSE(a->ReplaceLink(b, c)) << "no link to replace";
  // ClearLinks on the drawing empties the link lists of every node, so the three counts sum to 0.
  m_drawing->ClearLinks();
  EXPECT_EQ(a->LinkCount() + b->LinkCount() + c->LinkCount(), 0);
  ConnectNodes(a, b, LinkKind::Signal);
  a->DisconnectAll();
  EXPECT_EQ(b->LinkCount(), 0);
  // DisconnectAll must also mark the node as changed through the Nodes flag.
  EXPECT_NE(a->ChangeFlags() & ChangeFlag::Nodes, 0u);
}

// ---------------------------------------------------------------------------------------------
// Connection rules

TEST_F(NodeTest, ConnectionRules) {
  struct TCase {
    const char* Name;
    std::function<std::pair<TNode*, TNode*>(NodeTest&)> Make;
    bool Expected;
  };
  // blockPair returns a factory rather than a pair, so the ports are created inside the fresh
  // drawing of the case's own run and not when the table is built.
  const auto blockPair = [](std::int32_t a, std::int32_t b) {
    return [a, b](NodeTest& t) { return std::pair<TNode*, TNode*>{t.Port(a), t.Port(b)}; };
  };
  // End(1) is the wire's feeding end and End(0) its taking end, as the case names use them; the
  // wire lies at {5000, 5000}, away from ports built at the origin.
  const auto wireEnd = [](NodeTest& t, int end) {
    return t.Wire({{5000, 5000}, {6000, 5000}})->End(end);
  };
  const std::vector<TCase> cases = {
      {"two outputs", blockPair(1, 1), false},
      {"input and output", blockPair(-1, 1), true},
      {"output and input", blockPair(1, -1), true},
      {"input and input", blockPair(-1, -1), true},
      {"input and undirected", blockPair(-1, 0), true},
      {"undirected and output", blockPair(0, 1), true},
      {"nodes of one owner",
       [](NodeTest& t) {
         // Both ports belong to one block, which must be refused whatever their directions.
         TNodeTestBlock* b = AddTestBlock(*t.m_drawing, TPoint{});
         return std::pair<TNode*, TNode*>{AddTestPort<TBlockNode>(*b, TPoint{0, 400}, -1),
                                          AddTestPort<TBlockNode>(*b, TPoint{1000, 400}, 1)};
       },
       false},
      {"a node of a drag copy",
       [](NodeTest& t) {
         TNode* a = t.Port(-1);
         // Marking the owner as a drag copy refuses any connection to its nodes.
         a->OwnerObject()->SetState(DrawState::ScrollCopy, true);
         return std::pair<TNode*, TNode*>{a, t.Port(1)};
       },
       false},
      {"two terminal nodes",
       [](NodeTest& t) {
         TNode* a = t.Port<TTerminalNode>(0);
         return std::pair<TNode*, TNode*>{a, t.Port<TTerminalNode>(0)};
       },
       false},
      {"a block node and a terminal's node",
       [](NodeTest& t) {
         TNode* a = t.Port(-1);
         TNode* terminal = t.Port<TTerminalNode>(0);
         // Setting Terminal on the owning block turns the pair into a block node meeting a
         // terminal's node, which is allowed, unlike two terminal nodes.
         static_cast<TNodeTestBlock*>(terminal->OwnerObject())->Terminal = true;
         return std::pair<TNode*, TNode*>{a, terminal};
       },
       true},
      {"a block node and a plain node of a block",
       [](NodeTest& t) { return std::pair<TNode*, TNode*>{t.Port(-1), t.Port<TNode>(1)}; },
       false},
      {"a sum input and a wire's feeding end",
       [wireEnd](NodeTest& t) {
         // A sum input accepts only a wire's feeding end; its output, in the case after next,
         // accepts only the taking end.
         return std::pair<TNode*, TNode*>{t.Port<TSumNode>(-1), wireEnd(t, 1)};
       },
       true},
      {"a sum input and a wire's taking end",
       [wireEnd](NodeTest& t) {
         return std::pair<TNode*, TNode*>{t.Port<TSumNode>(-1), wireEnd(t, 0)};
       },
       false},
      {"a sum output and a wire's taking end",
       [wireEnd](NodeTest& t) {
         return std::pair<TNode*, TNode*>{t.Port<TSumNode>(1), wireEnd(t, 0)};
       },
       true},
      {"a sum input and a block node",
       [](NodeTest& t) { return std::pair<TNode*, TNode*>{t.Port<TSumNode>(-1), t.Port(1)}; },
       false},
      {"a sum node and a wire already linked to its block",
       [wireEnd](NodeTest& t) {
         TNodeTestBlock* b = AddTestBlock(*t.m_drawing, TPoint{});
         auto* in = AddTestPort<TSumNode>(*b, TPoint{500, 400}, -1);
         auto* out = AddTestPort<TSumNode>(*b, TPoint{1000, 400}, 1);
         TWireNode* end = wireEnd(t, 1);
         // The wire already feeds the block's sum output, so its same end may not also reach the
         // sum input of that block.
         ConnectNodes(end, out, LinkKind::Signal);
         return std::pair<TNode*, TNode*>{in, end};
       },
       false},
      {"a multi-input node and a wire's taking end",
       [wireEnd](NodeTest& t) {
         return std::pair<TNode*, TNode*>{t.Port<TMultiInputNode>(-1), wireEnd(t, 0)};
       },
       false},
      {"a multi-input node and a wire's feeding end",
       [wireEnd](NodeTest& t) {
         return std::pair<TNode*, TNode*>{t.Port<TMultiInputNode>(-1), wireEnd(t, 1)};
       },
       true},
      {"a single output with a link already",
       [](NodeTest& t) {
         TNode* single = t.Port<TSingleOutputNode>(1);
         // A single-output node that already has one link refuses a second partner.
         ConnectNodes(single, t.Port(-1), LinkKind::Signal);
         return std::pair<TNode*, TNode*>{single, t.Port(-1)};
       },
       false},
      {"a wire end and a node its other end is linked to",
       [wireEnd](NodeTest& t) {
         TWireNode* end = wireEnd(t, 0);
         TNode* target = t.Port(-1);
         // The wire's other end is already linked to target, so joining this end to target as well
         // must be refused.
         ConnectNodes(end->OtherEnd(), target, LinkKind::Signal);
         return std::pair<TNode*, TNode*>{end, target};
       },
       false},
      {"two outputs, one of a probe wire",
       [wireEnd](NodeTest& t) {
         TWireNode* end = wireEnd(t, 1);
         // Linking the other end to an XY input makes the wire the one its case name calls a probe
         // wire; its End(1) may then meet a block output, which two plain outputs may not.
         ConnectNodes(end->OtherEnd(), t.Port<TXYNode>(-1), LinkKind::Signal);
         return std::pair<TNode*, TNode*>{end, t.Port(1)};
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
    const auto [a, b] = c.Make(*this);
    // Only a's side of the check is exercised.
    EXPECT_EQ(a->CanConnect(b), c.Expected);
  }
}

TEST_F(NodeTest, LinkingRules) {
  TWire* wire = Wire({{0, 0}, {1000, 0}});
  TWireNode* end = wire->End(0);
  // The two ends of one wire may never link to each other.
  EXPECT_FALSE(end->CanLink(end->OtherEnd()));
  TNode* block = Port(-1);
  EXPECT_TRUE(end->CanLink(block));
  ConnectNodes(end->OtherEnd(), block, LinkKind::Signal);
  EXPECT_FALSE(end->CanLink(block)) << "the other end is linked to it already";
  // CanConnectNets refuses too, because the pair check already fails.
  EXPECT_FALSE(CanConnectNets(end, block));
  // Joining two nets checks every pair: an output in each net refuses.
  auto *o1 = Port(1), *i1 = Port(-1), *o2 = Port(1), *i2 = Port(-1);
  ConnectNodes(o1, i1, LinkKind::Signal);
  ConnectNodes(o2, i2, LinkKind::Signal);
  // CanConnect looks only at the two inputs and allows it; CanConnectNets also checks o1 against
  // o2 across the joined nets and refuses.
  EXPECT_TRUE(i1->CanConnect(i2));
  EXPECT_FALSE(CanConnectNets(i1, i2));
}

TEST_F(NodeTest, NearDistances) {
  struct TCase {
    const char* Name;
    std::function<TNode*(NodeTest&)> Make;  // the node at (0, 0)
    bool FromWire;                          // asked by a wire end instead of the node itself
    std::int32_t Distance;
    bool Expected;
  };
  // The sum radius lives on the owning block, so it is set there; the near distance for a sum node
  // is radius + 100, so 400 is accepted and 401 refused.
  const auto sum = [](NodeTest& t) {
    TNode* node = t.Port<TSumNode>(-1);
    static_cast<TNodeTestBlock*>(node->OwnerObject())->SumRadius = 300;
    return node;
  };
  const auto multi = [](NodeTest& t) { return static_cast<TNode*>(t.Port<TMultiInputNode>(-1)); };
  const auto plain = [](NodeTest& t) { return static_cast<TNode*>(t.Port(-1)); };
  // Bounds traced from the table: a plain node accepts up to 100 inclusive, a multi-input node
  // asked for itself accepts below 300 only, and asked by a wire end it accepts 300 but not 301.
  const std::vector<TCase> cases = {
      {"ordinary, 100", plain, false, 100, true},   {"ordinary, 101", plain, false, 101, false},
      {"sum, radius + 100", sum, false, 400, true}, {"sum, beyond", sum, false, 401, false},
      {"multi-input, 299", multi, false, 299, true}, {"multi-input, 300", multi, false, 300, false},
      {"wire end near a sum node", sum, true, 400, true},
      {"wire end near a multi-input node", multi, true, 300, true},
      {"wire end beyond a multi-input node", multi, true, 301, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
    TNode* node = c.Make(*this);
    ASSERT_EQ(node->GetPosition(), (TPoint{0, 0}));
    // The probe point lies straight below the node, at exactly the case's distance.
    const TPoint p{0, c.Distance};
    if (c.FromWire) {
      // The wire's End(0) is placed at the probe point and its second corner 1000 further down,
      // pointing away from the node.
      TWire* wire = Wire({p, {0, c.Distance + 1000}});
      EXPECT_EQ(wire->End(0)->IsNear(node, TPoint{0, 0}), c.Expected);
    } else {
      // A null first argument means the node asks for itself, with no wire end involved.
      EXPECT_EQ(node->IsNear(nullptr, p), c.Expected);
    }
  }
}

TEST_F(NodeTest, WireEndDroppedNearASumNodeAttachesOnItsCircle) {
  TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
  block->SumRadius = 300;
  auto* sum = AddTestPort<TSumNode>(*block, TPoint{500, 400}, -1);
  // The sum node is centred at {500, 400} with radius 300; the wire's last corner {850, 400} is
  // 350 from the centre, within radius + 100, so AfterMove links it.
  TWire* wire = Wire({{3000, 400}, {850, 400}});
  wire->AfterMove();
  ASSERT_TRUE(wire->End(1)->IsLinkedTo(sum));
  // The attach point is the centre plus the radius towards the wire: {500 + 300, 400} = {800,
  // 400}.
  EXPECT_EQ(wire->Corner(-1), (TPoint{800, 400})) << "on the circle, towards the wire";
  // A wire whose neighbouring corner is the centre attaches at the top of the circle.
  EXPECT_EQ(sum->AttachPoint(*wire->End(1), sum->GetPosition()), (TPoint{500, 100}));
}

TEST_F(NodeTest, ConnectToNearbyNodesEndsWhenANearNodeIsRefused) {
  TNode* a = Port(1, TPoint{0, 0});
  TNode* b = Port(1, TPoint{0, 50});
  TNode* c = Port(-1, TPoint{50, 0});
  TPoint attach;
  // b is an output like a and is refused; c, 50 away, is an input and is taken, with attach set to
  // c's position.
  EXPECT_EQ(a->ConnectToNearbyNodes(attach), c) << "the output is refused, the input taken";
  EXPECT_FALSE(a->IsLinkedTo(b));
  EXPECT_EQ(attach, c->GetPosition());
  // The second call skips c because it is already linked and returns null.
  EXPECT_EQ(a->ConnectToNearbyNodes(attach), nullptr) << "nodes already linked are skipped";
}

TEST_F(NodeTest, NodeListsSortByHeight) {
  TNode* low = Port(-1, TPoint{0, 900});
  TNode* high = Port(-1, TPoint{3000, 100});
  TNode* level = Port(1, TPoint{6000, 900});
  TNodeList list;
  // high (Y 100) must come first; low and level share Y 900 and are both kept, and only the last
  // node's height is checked, not the order between them.
  for (TNode* n : {low, high, level}) list.AddNode(n);
  ASSERT_EQ(list.Count(), 3) << "equal heights are kept";
  EXPECT_EQ(list.Node(0), high);
  EXPECT_EQ(list.Node(2)->GetPosition().Y, 900);
}

// ---------------------------------------------------------------------------------------------
// Moves

TEST_F(NodeTest, AWireFollowsAMovedBlockAndTheNetSplitsCleanly) {
  TNodeTestBlock* source = AddTestBlock(*m_drawing, TPoint{0, 0});
  TNode* out = AddTestPort<TBlockNode>(*source, TPoint{1000, 400}, 1);
  TNodeTestBlock* sink = AddTestBlock(*m_drawing, TPoint{3000, 0});
  TNode* in = AddTestPort<TBlockNode>(*sink, TPoint{0, 400}, -1);
  // The wire's first and last corners sit on the two ports, so AfterMove links its ends to them.
  TWire* wire = Wire({{1000, 400}, {2000, 400}, {3000, 400}});
  wire->AfterMove();
  ASSERT_TRUE(wire->End(0)->IsLinkedTo(out));
  ASSERT_TRUE(wire->End(1)->IsLinkedTo(in));
  // A wire in another group belongs to the same net but does not follow.
  auto* group = NewObject<TGroupObject>();
  m_drawing->AddMember(group);
  // The second wire lives inside a group, not directly in the drawing, so moving the source block
  // does not make it follow.
  TWire* stays = AddTestWire(*group, {{1000, 400}, {1000, 2000}});
  TNode* side = stays->End(0);
  ConnectNodes(out, side, LinkKind::Signal);
  // Connecting out to side meshes the net, so the first wire's end is linked to side as well.
  ASSERT_TRUE(wire->End(0)->IsLinkedTo(side));

  source->MoveBy(0, 200);
  // AfterMove after MoveBy drags the linked wire end along and drops the links to the nodes that
  // stayed behind.
  source->AfterMove();
  EXPECT_EQ(wire->Corner(0), (TPoint{1000, 600})) << "the wire's end follows";
  EXPECT_TRUE(wire->End(0)->IsLinkedTo(out));
  EXPECT_FALSE(out->IsLinkedTo(side));
  EXPECT_FALSE(wire->End(0)->IsLinkedTo(side)) << "the follower leaves the nodes left behind";
  EXPECT_EQ(Symmetric(), "");
  EXPECT_EQ(Meshed(), "");
}

TEST_F(NodeTest, DetachingWhenAMoveEnds) {
  struct TCase {
    const char* Name;
    // When Force is set, the link is dropped regardless of the other flags.
    bool Force;
    bool Shift;
    bool DetachWires;
    bool WireAlone;  // the wire is the mover, else a selection holding the block
    bool Dropped;
  };
  // Traced from the table: a selection drops only with Shift, while a wire moved alone drops when
  // exactly one of Shift and DetachWires is set, so Shift inverts the DetachWires setting.
  const std::vector<TCase> cases = {
      {"forced", true, false, false, false, true},
      {"selection, no Shift", false, false, false, false, false},
      {"selection, Shift", false, true, false, false, true},
      {"wire alone, no Shift", false, false, false, true, false},
      {"wire alone, Shift", false, true, false, true, true},
      {"wire alone, DetachWires", false, false, true, true, true},
      {"wire alone, DetachWires and Shift", false, true, true, true, false},
  };
  // DetachWires is a shared setting that the cases change, so it is saved here and restored after
  // the loop.
  const bool saved = DrawSettings().DetachWires;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    m_drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
    // The new drawing needs the fixture's window again.
    m_drawing->SetWindow(&m_window);
    TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
    TNode* out = AddTestPort<TBlockNode>(*block, TPoint{1000, 400}, 1);
    TWire* wire = Wire({{1000, 400}, {3000, 400}});
    wire->AfterMove();
    ASSERT_TRUE(out->IsLinkedTo(wire->End(0)));
    DrawSettings().DetachWires = c.DetachWires;
    if (c.WireAlone) {
      wire->SetSelected(true);
      // The wire is both the object asked to detach and the mover passed in.
      wire->DetachLinks(c.Force, wire, c.Shift);
    } else {
      auto* selection = NewObject<TSelectObject>();
      selection->AddMember(block);
      block->SetSelected(true);
      selection->DetachLinks(c.Force, selection, c.Shift);
      delete selection;
    }
    // Dropped means the block's output and the wire's first end are no longer linked.
    EXPECT_EQ(!out->IsLinkedTo(wire->End(0)), c.Dropped);
    EXPECT_EQ(Symmetric(), "");
  }
  DrawSettings().DetachWires = saved;
}

TEST_F(NodeTest, LinkRecordsNameUnselectedNodes) {
  TNode* a = Port(1);
  TNode* b = Port(-1);
  TNode* c = Port(-1);
  TNode* lone = Port(-1);
  ConnectNodes(a, b, LinkKind::Signal);
  ConnectNodes(a, c, LinkKind::Signal);
  // c's owner is selected, so a's link to c is left out of the records.
  c->OwnerObject()->SetSelected(true);
  std::vector<TLinkRecord> records;
  a->CollectLinkRecords(records);
  lone->CollectLinkRecords(records);
  // Expected are one record naming b for a, and one record with no linked node for the lone input.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Node, a);
  EXPECT_EQ(records[0].Linked, b);
  EXPECT_EQ(records[1].Node, lone);
  EXPECT_EQ(records[1].Linked, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Numbering, error texts, signal types

TEST_F(NodeTest, NumberingGivesEachNetOneNumber) {
  TNode* out = Port(1, TPoint{0, 0});
  TNode* in = Port(-1, TPoint{4000, 0});
  TWire* wire = Wire({{0, 0}, {4000, 0}});
  wire->AfterMove();
  TNode* sum = Port<TSumNode>(-1, TPoint{0, 3000});
  TNode* lone = Port(-1, TPoint{0, 6000});
  std::int32_t nodes = 0, states = 0;
  // The wire joins out and in into one net, which gets one number; the lone input gets another,
  // and the sum node none, giving 2 numbered nets.
  m_drawing->NumberNodes(nodes, states);
  EXPECT_EQ(nodes, 2);
  EXPECT_NE(out->Number(), 0);
  EXPECT_EQ(out->Number(), in->Number()) << "a wire carries one signal";
  EXPECT_EQ(wire->End(0)->Number(), out->Number());
  EXPECT_EQ(sum->Number(), 0) << "sum nodes keep no number";
  EXPECT_NE(lone->Number(), 0);
  EXPECT_NE(lone->Number(), out->Number());
  // ResetNodes clears the numbers again.
  m_drawing->ResetNodes();
  EXPECT_EQ(out->Number(), 0);
}

TEST_F(NodeTest, AnInputWithoutADriverIsMarked) {
  TNode* in = Port(-1, TPoint{0, 0});
  TNode* out = Port(1, TPoint{0, 3000});
  // This wire's first end lands on the input and nothing drives its net; the other wire starts at
  // an output.
  TWire* backwards = Wire({{0, 0}, {2000, 0}});
  TWire* forwards = Wire({{0, 3000}, {2000, 3000}});
  backwards->AfterMove();
  forwards->AfterMove();
  ASSERT_TRUE(backwards->End(0)->IsLinkedTo(in));
  m_drawing->ApplyChanges();
  // Only the undriven input gets the no-input error text; the driven net's nodes stay clear.
  EXPECT_EQ(in->ErrorText(), Translate("ids_err_noinput"));
  EXPECT_EQ(out->ErrorText(), "");
  EXPECT_EQ(forwards->End(0)->ErrorText(), "");
  // Nodes linked to a terminal are never marked.
  static_cast<TNodeTestBlock*>(in->OwnerObject())->Terminal = true;
  m_drawing->ApplyChanges();
  EXPECT_EQ(in->ErrorText(), "");
  EXPECT_EQ(backwards->End(0)->ErrorText(), "");
}

TEST_F(NodeTest, OutputsPassTheirSignalTypeAlongWires) {
  TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
  auto* out = AddTestPort<TBlockNode>(*block, TPoint{1000, 400}, 1);
  TNode* in1 = Port(-1, TPoint{5000, 400});
  TNode* in2 = Port(-1, TPoint{5000, 2400});
  // A junction with two branches: no wire continues into exactly one other.
  TWire* trunk = Wire({{1000, 400}, {3000, 400}});
  TWire* branch1 = Wire({{3000, 400}, {5000, 400}});
  TWire* branch2 = Wire({{3000, 400}, {3000, 2400}, {5000, 2400}});
  for (TWire* w : {trunk, branch1, branch2}) w->AfterMove();
  ASSERT_TRUE(trunk->End(1)->IsLinkedTo(branch2->End(0)));
  out->SetSignalType(stDigital);
  m_drawing->ApplyChanges();
  // Three blocks (the output's block and one per input port) plus three wires make 6 members, so
  // no wire was merged away.
  ASSERT_EQ(m_drawing->MemberCount(), 6) << "nothing was merged";
  // Setting the output to digital and applying changes passes the type through the junction to
  // every wire and both inputs.
  for (TWire* w : {trunk, branch1, branch2}) EXPECT_EQ(w->SignalType(), stDigital);
  EXPECT_EQ(in1->SignalType(), stDigital);
  EXPECT_EQ(in2->SignalType(), stDigital);
  EXPECT_EQ(branch2->GetPenWidth(), 50) << "digital style";
}

// ---------------------------------------------------------------------------------------------
// Dialog, menu, painting

TEST_F(NodeTest, NodeDialogAndEnabledToggle) {
  auto* node = Port(-1);
  // Dialog data is read from the node, edited and written back, then read again to confirm each
  // field round-trips.
  TNodeDialogData data = TNodeDialogData::FromNode(*node);
  EXPECT_EQ(data.Name, "");
  EXPECT_TRUE(data.Visible);
  EXPECT_FALSE(data.FastEdit);
  data.Name = "speed";
  data.Visible = false;
  data.FastEdit = true;
  data.Apply(*node);
  EXPECT_EQ(node->GetLabelText(), "speed");
  const TNodeDialogData again = TNodeDialogData::FromNode(*node);
  EXPECT_EQ(again.Name, "speed");
  EXPECT_FALSE(again.Visible);
  EXPECT_TRUE(again.FastEdit);

  // The hook stands in for the dialog: it edits the data and returns true to accept. It is cleared
  // right after, so later tests do not see it.
  SetNodeDialogHook([](TNodeDialogData& d) {
    d.Name = "from dialog";
    return true;
  });
  node->OpenProperties();
  SetNodeDialogHook({});
  EXPECT_EQ(node->GetLabelText(), "from dialog");

  std::vector<TMenuEntry> menu;
  ASSERT_TRUE(node->BuildObjectMenu(menu));
  // The second menu entry toggles whether the node is active and is checked while it is enabled.
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[1].Id, "ids_drwobj_nodeactive");
  EXPECT_TRUE(menu[1].Checked);
  ConnectNodes(node, Port(1), LinkKind::Signal);
  // With a signal link present, the toggle leaves the node enabled and beeps the window once.
  menu[1].Action();
  EXPECT_TRUE(node->Enabled()) << "disabling is refused while signal links exist";
  EXPECT_EQ(m_window.Beeps, 1);
  node->DisconnectAll();
  // With no links left, disabling succeeds.
  EXPECT_TRUE(node->SetEnabled(false));
  EXPECT_FALSE(node->Enabled());
}

TEST_F(NodeTest, MarkerPaintingFollowsTheNodeState) {
  struct TCase {
    const char* Name;
    std::function<void(TNode&, NodeTest&)> Setup;
    TCanvasOp Op;
    TColor Fill;
  };
  const std::vector<TCase> cases = {
      {"unlinked", [](TNode&, NodeTest&) {}, TCanvasOp::Ellipse, ColorRed},
      {"linked", [](TNode& n, NodeTest& t) { ConnectNodes(&n, t.Port(1), LinkKind::Signal); },
       TCanvasOp::Ellipse, ColorBlack},
      {"disabled", [](TNode& n, NodeTest&) { n.SetEnabled(false); }, TCanvasOp::Ellipse,
       DrawSettings().ObjectBkColor},
      {"in error", [](TNode& n, NodeTest&) { n.SetErrorText("x"); }, TCanvasOp::Rectangle,
       ColorYellow},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case adds a new port at {1000, 1000} to the same fixture drawing.
    TNode* node = Port(-1, TPoint{1000, 1000});
    c.Setup(*node, *this);
    TRecordingCanvas canvas;
    node->Paint(canvas, m_window.Ruler(), TRect{});
    const auto& calls = canvas.Calls();
    // The first ellipse or rectangle drawn is taken as the marker; the shape and fill show the
    // node's state, with a rectangle for an error.
    auto it = std::find_if(calls.begin(), calls.end(), [&](const TCanvasCall& call) {
      return call.Op == TCanvasOp::Ellipse || call.Op == TCanvasOp::Rectangle;
    });
    ASSERT_NE(it, calls.end());
    EXPECT_EQ(it->Op, c.Op);
    EXPECT_EQ(it->State.Brush.Color, c.Fill);
    // The marker's first point {950, 950} is 50 off the centre {1000, 1000} on each axis.
    EXPECT_EQ(it->Points.front(), (TPoint{950, 950})) << "half the marker size around the centre";
  }
}

// ---------------------------------------------------------------------------------------------
// Files and copies

TEST_F(NodeTest, LinksSurviveARoundTripAndClonesKeepOnlyInnerLinks) {
  TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
  auto* out = AddTestPort<TBlockNode>(*block, TPoint{1000, 400}, 1);
  TNode* in = Port(-1, TPoint{4000, 400});
  TWire* wire = Wire({{1000, 400}, {4000, 400}});
  wire->AfterMove();
  ASSERT_TRUE(out->IsLinkedTo(wire->End(0)));

  // The whole drawing is written and read back, and the links must be rebuilt symmetric between
  // the read objects.
  auto read = ReadTreeAs<TDrawing>(WriteTree(m_drawing.get()));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(CheckSymmetric(read->GetNodeList()), "");
  // Member order is kept, so the wire's index in the original finds its read counterpart.
  auto* readWire = dynamic_cast<TWire*>(read->GetMember(m_drawing->IndexOfMember(wire)));
  ASSERT_NE(readWire, nullptr);
  ASSERT_EQ(readWire->End(0)->LinkCount(), 1);
  EXPECT_EQ(readWire->End(0)->LinkedNode(0)->ClassName(), std::string("TBlockNode"));
  EXPECT_EQ(readWire->End(0)->OtherEnd(), readWire->End(1));
  // The wire's first end reads back with direction -1.
  EXPECT_EQ(readWire->End(0)->Direction(), -1);

  // A clone of the whole drawing links the copies to each other only.
  std::unique_ptr<TDrawing> copy(dynamic_cast<TDrawing*>(CloneObject(*m_drawing)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(CheckSymmetric(copy->GetNodeList()), "");
  auto* copyWire = dynamic_cast<TWire*>(copy->GetMember(m_drawing->IndexOfMember(wire)));
  ASSERT_NE(copyWire, nullptr);
  ASSERT_EQ(copyWire->End(0)->LinkCount(), 1);
  const TNode* copyLinked = copyWire->End(0)->LinkedNode(0);
  EXPECT_NE(copyLinked, out);
  EXPECT_EQ(copyLinked->OwnerObject()->Owner(), copy.get());
  EXPECT_EQ(copyWire->End(0)->OtherEnd(), copyWire->End(1));
  // A clone of the wire alone drops its links; the original keeps them.
  std::unique_ptr<TWire> wireClone(dynamic_cast<TWire*>(CloneObject(*wire)));
  ASSERT_NE(wireClone, nullptr);
  EXPECT_EQ(wireClone->End(0)->LinkCount(), 0);
  EXPECT_EQ(out->LinkCount(), 1);
  EXPECT_EQ(in->LinkCount(), 1);
}

// Writing only the wire must give the same bytes as writing it after its link was removed, because
// the linked node lies outside the written list.
TEST_F(NodeTest, ASelectionWithoutTheBlockWritesTheWireUnlinked) {
  TNodeTestBlock* block = AddTestBlock(*m_drawing, TPoint{0, 0});
  AddTestPort<TBlockNode>(*block, TPoint{1000, 400}, 1);
  TWire* wire = Wire({{1000, 400}, {4000, 400}});
  wire->AfterMove();
  ASSERT_EQ(wire->End(0)->LinkCount(), 1);
  const TBytes linked = WriteList({wire});
  wire->End(0)->DisconnectAll();
  const TBytes unlinked = WriteList({wire});
  EXPECT_EQ(ToHex(linked), ToHex(unlinked)) << "the link to the block's node is left out";
}

// The bytes of two top-level nodes A (position 0, marker 1) and B (position 2, marker 3) with
// A's only link pointing at B.
TBytes TwoLinkedNodes(bool backLink) {
  // Two free nodes with A linked one-sidedly to B, and B linked back only when backLink is set.
  auto a = std::unique_ptr<TNode>(NewObject<TNode>());
  auto b = std::unique_ptr<TNode>(NewObject<TNode>());
  a->AddLink(b.get(), LinkKind::Signal);
  if (backLink) b->AddLink(a.get(), LinkKind::Signal);
  return WriteList({a.get(), b.get()});
}

TEST_F(NodeTest, CraftedLinkEntriesLoadSymmetricOrNotAtAll) {
  struct TCase {
    const char* Name;
    std::uint8_t Target;  // table position written for A's link entry (int8)
    bool BackLink;
    bool Linked;          // A and B linked after reading
  };
  const std::vector<TCase> cases = {
      {"one-sided link", 2, false, true},
      {"link to a marker (not a node)", 1, false, false},
      {"link to itself", 0, false, false},
      {"position beyond the table", 0x70, false, false},
      {"negative position", 0xF0, false, false},
      {"bad entry with a good back link", 1, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from freshly written bytes and changes only the target byte of A's link
    // entry.
    TBytes bytes = TwoLinkedNodes(c.BackLink);
    // A's link list: list begin, int8 position 2, kind 1, list end.
    const TBytes pattern = {0x01, 0x02, 0x02, 0x01, 0x00};
    auto at = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    ASSERT_NE(at, bytes.end());
    // at[2] is the byte replaced by the case's target; read as int8, 0xF0 is negative and 0x70
    // lies past the two-entry table.
    at[2] = c.Target;
    auto list = ReadList(bytes);
    ASSERT_EQ(list.size(), 2u);
    auto* a = dynamic_cast<TNode*>(list[0].get());
    auto* b = dynamic_cast<TNode*>(list[1].get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Whatever was written, the loaded nodes must be symmetric: a bad entry is dropped, and the
    // good entry or back link restores the link on both sides.
    EXPECT_EQ(CheckSymmetric({a, b}), "");
    EXPECT_EQ(a->IsLinkedTo(b), c.Linked);
    // The count checks that an accepted entry together with a back link yields a single link, not
    // two.
    EXPECT_EQ(a->LinkCount(), c.Linked ? 1 : 0);
  }
}

TEST_F(NodeTest, VersionFiveNodesAreAnalogAndEnabled) {
  auto node = std::unique_ptr<TNode>(NewObject<TNode>());
  // Deleting the marker leaves the node without one, which the tail comment records as Marker -1.
  node->DeleteMember(node->Marker());
  node->SetSignalType(stDigital);
  ASSERT_TRUE(node->SetEnabled(false));
  node->SetDirection(1);
  TBytes bytes = WriteTree(node.get());
  // The current format keeps both the digital type and the disabled state.
  auto current = ReadTreeAs<TNode>(bytes);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->SignalType(), stDigital);
  EXPECT_FALSE(current->Enabled());
  // The tail: ... LabelSelfPositioning, Number, Direction, Negate, SignalType 1, Enabled
  // false, Marker -1, empty link list, end of the object list.
  const TBytes tail = {0x08, 0x02, 0x00, 0x02, 0x01, 0x08, 0x02, 0x01, 0x08,
                       0x02, 0xFF, 0x01, 0x00, 0x00};
  // The tail is compared against the last bytes written, and the hex dump is printed if they
  // differ.
  ASSERT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size())))
      << ToHex(bytes);
  // Version 5 has neither LabelSelfPositioning nor SignalType and Enabled.
  const auto base = static_cast<long>(bytes.size() - tail.size());
  // The later range is erased first so that base still points at the earlier field for the next
  // erase.
  bytes.erase(bytes.begin() + base + 6, bytes.begin() + base + 9);
  bytes.erase(bytes.begin() + base);
  // Read as version 5, the missing fields fall back to analog and enabled, while Direction,
  // present in both formats, still reads as 1.
  auto old = ReadTreeAs<TNode>(bytes, 5);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->SignalType(), stAnalog);
  EXPECT_TRUE(old->Enabled());
  EXPECT_EQ(old->Direction(), 1);
}

}  // namespace
}  // namespace cvx
