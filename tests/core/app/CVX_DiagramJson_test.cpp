// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CVX_DiagramJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blocks/CVX_LinearBlocks.h"
#include "blocks/CVX_SourceBlocks.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"
#include "model/CVX_WindowContents.h"
#include "model/CVX_Wire.h"

#include "core/CVX_TestBytes.h"

namespace cvx {
namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

using test::kExamples;

// Members of type T, in the drawing's member order; the tests index the result, so blocks[1] and
// wires[0] rely on that order.
template <class T>
std::vector<T*> MembersOf(const TDrawing& drawing) {
  std::vector<T*> list;
  for (TDrawObject* m : drawing.GetMemberList())
    if (auto* t = dynamic_cast<T*>(m)) list.push_back(t);
  return list;
}

// The first control block whose label equals the text, else nullptr, which the ASSERT_TRUE below
// guards against.
TControlBlock* BlockNamed(const TDrawing& drawing, const std::string& label) {
  for (TControlBlock* b : MembersOf<TControlBlock>(drawing))
    if (b->GetLabelText() == label) return b;
  return nullptr;
}

// The block whose port the wire end is linked to.
const TDrawObject* BlockAt(const TWireNode* end) {
  // Looks through the end's links for a node owned by a control block; an end linked only to other
  // wire ends gives nullptr.
  for (const TNodeLink& link : end->Links())
    if (auto* owner = link.Node->OwnerObject(); owner && dynamic_cast<TControlBlock*>(owner)) return owner;
  return nullptr;
}

// A closed loop that leans on the reader's leniency: a lower-case class name, a parameter keyed by
// a number, port names with and without a trailing 1, and a label whose \n is a JSON escape inside
// the raw string.
constexpr const char* kLoop = R"({
  "time": {"SimTime": 3, "SimTimeUnit": "ms", "TimeStep": 0.001, "SamplingTime": 0.01, "IntMethod": 2},
  "blocks": [
    {"name": "Ref", "class": "TStepBlock", "params": {"H": 2, "4": 0.5}},
    {"name": "Err", "class": "tsumblock"},
    {"name": "Gain", "class": "TP_Block", "params": {"k": 3}},
    {"name": "Plant", "class": "TGs_Block", "numerator": [1, 0.5], "denominator": [1, 3, 2],
     "initial": [0.25]},
    {"name": "Scope", "class": "TTimeProbe", "label": "Sco\npe"}
  ],
  "wires": [
    {"from": "Ref.out", "to": "Err.in"},
    {"from": "Plant.out1", "to": "Err.in", "sign": "-"},
    {"from": "Err.out", "to": "Gain.in"},
    {"from": "Gain.out", "to": "Plant.in"},
    {"from": "Plant.out", "to": "Scope.in"},
    {"from": "Ref.out", "to": "Scope.in1"}
  ]
})";

TEST(DiagramJson, BuildsBlocksParametersWiresAndSettings) {
  const auto document = BuildDiagram(kLoop);
  const TDrawing& drawing = document->Drawing();
  const TSimProps& time = document->TimeProps;
  EXPECT_EQ(time.SimTime, 3);
  EXPECT_EQ(time.SimTimeUnit, "ms");
  EXPECT_EQ(time.TimeStep, 0.001L);  // read as long double, not through a double
  EXPECT_EQ(time.IntMethod, 2);

  const auto blocks = MembersOf<TControlBlock>(drawing);
  // Blocks keep the order of the blocks array, so blocks[1] is Err, whose class was written in
  // lower case.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_STREQ(blocks[1]->ClassName(), "TSumBlock");
  auto* ref = BlockNamed(drawing, "Ref");
  auto* gain = BlockNamed(drawing, "Gain");
  auto* plant = dynamic_cast<TGs_Block*>(BlockNamed(drawing, "Plant"));
  // Labels keep their line breaks as CR LF.
  auto* scope = BlockNamed(drawing, "Sco\r\npe");
  ASSERT_TRUE(ref && gain && plant && scope);
  // The named key H and the numeric key 4 each set a parameter: H gives Value 2 and 4 gives
  // StartDelay 0.5.
  EXPECT_EQ(ref->ParamByKey(SourceKey::Value, 0, 0), 2);
  EXPECT_EQ(ref->ParamByKey(SourceKey::StartDelay, 0, 0), 0.5L);
  EXPECT_EQ(gain->ParamByKey(LinearKey::Gain, 0, 0), 3);
  const TRationalData& data = plant->RationalData();
  // Degrees follow the lengths: numerator [1, 0.5] gives M = 1 and denominator [1, 3, 2] gives N =
  // 2. Coefficients keep their array positions, so B[1] = 0.5 and A[2] = 2.
  EXPECT_EQ(data.M, 1);
  EXPECT_EQ(data.N, 2);
  EXPECT_EQ(data.Set(0).B[1], 0.5L);
  EXPECT_EQ(data.Set(0).A[2], 2);
  EXPECT_EQ(data.Set(0).C[0], 0.25L);

  const auto wires = MembersOf<TWire>(drawing);
  // Wires keep the order of the wires array; only the second carries sign -, and the others
  // default to no sign.
  ASSERT_EQ(wires.size(), 6u);
  EXPECT_FALSE(wires[0]->GetSign());
  EXPECT_TRUE(wires[1]->GetSign());
  // End 0 sits at the driving port named by from, and end 1 at the input named by to.
  EXPECT_EQ(BlockAt(wires[1]->End(0)), plant);
  EXPECT_EQ(BlockAt(wires[1]->End(1)), blocks[1]);
  // Scope.in and Scope.in1 both land on the scope's first port, which therefore holds two links.
  EXPECT_EQ(scope->Ports()[0]->LinkCount(), 2);

  // Left to right along the signal flow; the feedback wire runs below every block.
  EXPECT_LT(ref->FrameRect().Left, blocks[1]->FrameRect().Left);
  EXPECT_LT(blocks[1]->FrameRect().Left, gain->FrameRect().Left);
  EXPECT_LT(gain->FrameRect().Left, plant->FrameRect().Left);
  EXPECT_LT(plant->FrameRect().Left, scope->FrameRect().Left);
  // A corner with Y beyond every block's Bottom shows the feedback wire passing under them.
  std::int32_t lowest = 0;
  for (const TControlBlock* b : blocks) lowest = std::max(lowest, b->FrameRect().Bottom);
  const auto corners = wires[1]->CornerPoints();
  EXPECT_TRUE(std::any_of(corners.begin(), corners.end(), [&](TPoint p) { return p.Y > lowest; }));
}

// Dumping and building again gives the same description (and, in a fresh process, the same
// bytes: the command-line test checks that).  Explicit positions, corners, parameter sets,
// labels with line breaks and clashing names survive.
TEST(DiagramJson, DumpThenBuildGivesTheSameDrawing) {
  // Covers a parameter with three values (three parameter sets), a label with CR LF, two labels
  // whose names clash, explicit wire corners and a denominator coefficient as small as 1e-7.
  const std::string described = R"({
    "time": {"SimTime": 2, "TimeStep": 0.01, "SamplingTime": 0.1, "IntMethod": 4,
             "ParamVariation": true, "SamplingPeriod": 0.2},
    "blocks": [
      {"name": "S", "class": "TStepBlock", "pos": [0, 0], "params": {"H": [1, 2.5, 0.1]}},
      {"name": "A", "class": "TPT1_Block", "pos": [3000, 0], "label": "P.T1\r\nlag"},
      {"name": "B", "class": "TPT1_Block", "pos": [6000, 2000], "label": "P_T1 lag"},
      {"name": "G", "class": "TGs_Block", "pos": [9000, 0], "numerator": [2], "denominator": [1, 1e-7, 3]},
      {"name": "Y", "class": "TTimeProbe"}
    ],
    "wires": [
      {"from": "S.out", "to": "A.in"},
      {"from": "A.out", "to": "B.in", "via": [[4500, 400], [4500, 2400]]},
      {"from": "B.out", "to": "G.in"},
      {"from": "G.out", "to": "Y.in"}
    ]})";
  // The second dump is compared with the first, not with the input, since the input need not be in
  // dump form; the example file takes the same path.
  for (const std::string& text : {described, ReadFile(kExamples + "RapidStart.json")}) {
    const auto first = BuildDiagram(text);
    const std::string dump = DumpDiagram(*first);
    const auto second = BuildDiagram(dump);
    EXPECT_EQ(DumpDiagram(*second), dump);
  }
  // Checks the dump's form: a list for multi-valued parameters, the set count, an escaped CR LF,
  // the clash resolved by _2, corners kept, and 1e-7 written as 1e-07.
  const std::string dump = DumpDiagram(*BuildDiagram(described));
  EXPECT_NE(dump.find(R"("H": [1, 2.5, 0.1])"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("paramSets": 3)"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("label": "P.T1\r\nlag")"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("name": "P_T1 lag_2")"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("via": [[4500, 400], [4500, 2400]])"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("denominator": [1, 1e-07, 3])"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("SamplingPeriod": 0.2)"), std::string::npos) << dump;
}

// A wire that reaches its input through a junction is described from the port that drives
// the net; the wire to the junction itself is left out.
TEST(DiagramJson, DumpFollowsWiresThroughJunctions) {
  const auto document = BuildDiagram(R"({"blocks": [
      {"name": "P", "class": "TP_Block", "pos": [0, 0]},
      {"name": "Q", "class": "TP_Block", "pos": [6000, 0]}]})");
  TDrawing& drawing = document->Drawing();
  // Ports()[1] is P's output and Ports()[0] is Q's input, matching the dump's P.out and Q.in.
  TNode* out = BlockNamed(drawing, "P")->Ports()[1];
  TNode* in = BlockNamed(drawing, "Q")->Ports()[0];
  auto* first = NewObject<TWire>();
  drawing.AddMember(first);
  // The two wires meet at (3000, 400): the first runs there from P's output, the second runs from
  // there to Q's input. Linking the second's start to the first's end makes the junction.
  first->SetCorners({out->GetPosition(), TPoint{3000, 400}});
  ConnectNodes(first->End(0), out, LinkKind::Signal);
  auto* second = NewObject<TWire>();
  drawing.AddMember(second);
  second->SetCorners({TPoint{3000, 400}, in->GetPosition()});
  ConnectNodes(second->End(0), first->End(1), LinkKind::Signal);
  ConnectNodes(second->End(1), in, LinkKind::Signal);

  const std::string dump = DumpDiagram(*document);
  // The junction is left out of the description: one wire from the driving port straight to the
  // input.
  EXPECT_NE(dump.find(R"({"from": "P.out", "to": "Q.in"})"), std::string::npos) << dump;
  const auto rebuilt = BuildDiagram(dump);
  // Building the dump again yields a single wire where two were drawn.
  EXPECT_EQ(MembersOf<TWire>(rebuilt->Drawing()).size(), 1u);
}

struct TRefusal {
  const char* Json;
  const char* Message;  // a part of the message
};

// Each case must throw EDiagramJsonError whose message contains the given text; a case that builds
// fails the test with its JSON.
TEST(DiagramJson, RefusesWhatCannotBeBuilt) {
  const std::string block = R"({"name": "P", "class": "TP_Block"})";
  const std::string probe = R"({"name": "Y", "class": "TTimeProbe"})";
  // Wraps one wire in a document with blocks P and Y, so wire errors are reached only after both
  // blocks are built.
  auto with = [&](const std::string& wire) {
    return R"({"blocks": [)" + block + "," + probe + R"(], "wires": [)" + wire + "]}";
  };
  // Messages name where the fault lies as a path, such as blocks[0].params.Ti or wires[0].from,
  // followed by the reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"blocks": [)", "malformed JSON"},
      {R"([1, 2])", "an object is expected"},
      {R"({"block": []})", "unknown member \"block\""},
      {R"({"blocks": [{"class": "TP_Block"}]})", "blocks[0]: the block has no \"name\""},
      {R"({"blocks": [{"name": "P", "class": "TNoSuchBlock"}]})", "blocks[0].class: unknown class"},
      {R"({"blocks": [{"name": "P", "class": "TDrawing"}]})", "is not a catalogue block"},
      {R"({"blocks": [{"name": "P.1", "class": "TP_Block"}]})", "blocks[0].name"},
      {R"({"blocks": [)" + block + "," + block + "]}", "\"P\" is used twice"},
      {R"({"blocks": [{"name": "P", "class": "TP_Block", "params": {"Q": 1}}]})",
       "blocks[0].params.Q: the block has no parameter"},
      {R"({"blocks": [{"name": "I", "class": "TI_Block", "params": {"Ti": 0}}]})",
       "blocks[0].params.Ti: is out of the item's range"},
      {R"({"blocks": [{"name": "I", "class": "TI_Block", "params": {"Ti": "2"}}]})", "a number is expected"},
      {R"({"blocks": [{"name": "P", "class": "TP_Block", "params": {"K": []}}]})", "one to 101 values"},
      {R"({"blocks": [{"name": "S", "class": "TStepBlock", "order": 3}]})", "coefficients are only for rational"},
      {R"({"blocks": [{"name": "G", "class": "TGs_Block", "order": 3}]})", "only the PTn block has an order"},
      {R"({"blocks": [{"name": "G", "class": "TGs_Block", "denominator": [1, 1], "initial": [0, 0]}]})",
       "at most 1 initial values"},
      {R"({"blocks": [{"name": "G", "class": "TGs_Block", "denominator": [0, 0]}]})", "must not be zero"},
      {R"({"blocks": [{"name": "P", "class": "TP_Block", "pos": [1e9, 0]}]})", "blocks[0].pos[0]"},
      {R"({"time": {"IntMethod": 5}})", "time.IntMethod: must lie between 0 and 4"},
      {R"({"time": {"SimTimeUnit": "parsec"}})", "is not a time unit"},
      {R"({"time": {"TimeStep": -1}})", "must not be negative"},
      {with(R"({"from": "P.out2", "to": "Y.in"})"), "wires[0].from: the block has 1 such ports"},
      {with(R"({"from": "P.in", "to": "Y.in"})"), "an input cannot drive a wire"},
      {with(R"({"from": "P.out", "to": "P.out"})"), "an output cannot take"},
      {with(R"({"from": "X.out", "to": "Y.in"})"), "no block is named \"X\""},
      {with(R"({"from": "P.output", "to": "Y.in"})"), "a port is"},
      {with(R"({"from": "P.out", "to": "Y.in", "sign": "-"})"), "only a summing input takes a sign"},
      {with(R"({"from": "P.out"})"), "\"from\" and \"to\" are expected"},
  };
  for (const auto& [json, message] : cases) {
    try {
      BuildDiagram(json);
      ADD_FAILURE() << "accepted: " << json;
    } catch (const EDiagramJsonError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what() << "\n  for " << json;
    }
  }
}

}  // namespace
}  // namespace cvx
