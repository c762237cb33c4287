// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "CVX_Compile_support.h"
#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksSource.h"
#include "blocks/CVX_LinearBlocks.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_TextObj.h"

namespace cvx {
namespace {

using namespace test;

// Receivers and transmitters of links between custom-block terminals, reduced to what the
// compiler sees: the kind of function and the block's label as its name.
class TTestReceiverFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  // Every input-output pair answers false here, so a receiver's output never counts as fed
  // directly by its inputs.
  bool IsLinkReceiver() const override { return true; }
  bool DependsDirectly(int, int) const override { return false; }
};
// This function only reports itself as a link transmitter;
// ReceiversFindTheirTransmitterIgnoringCase expects compilation to remove such functions from the
// system and clear the block's function.
class TTestTransmitterFunction : public TSimFunction {
 public:
  using TSimFunction::TSimFunction;
  bool IsLinkTransmitter() const override { return true; }
};

// A receiver has one output port at (1000, 400). Its label is the name that compilation matches
// against transmitter labels without regard to case.
class TTestReceiver : public TStandardBlock {
  CVX_STREAMABLE(TTestReceiver)
 public:
  void InitClassData() override {
    TStandardBlock::InitClassData();
    m_class.FunctionClass = &MakeFunction<TTestReceiverFunction>;
  }
  void CreatePorts() override {
    CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
  }
  // Port 2 carries the output's net as a positive number. Port 1 is left to the compiler, which
  // the receiver test expects to fill with the negated net of the signal feeding the matching
  // transmitter.
  void ConnectFunction() override { SimFunction()->SetPortRef(2, Ports()[0]->Number()); }
};

class TTestTransmitter : public TStandardBlock {
  CVX_STREAMABLE(TTestTransmitter)
 public:
  void InitClassData() override {
    TStandardBlock::InitClassData();
    m_class.FunctionClass = &MakeFunction<TTestTransmitterFunction>;
  }
  void CreatePorts() override {
    CreatePortNode<TBlockNode>(*this, TPoint{0, 400}, NodeDirection::Input);
  }
  // The only port is an input, so its net goes in negated. This is the same sign rule the sum,
  // probe and FunctionHooks checks show for inputs.
  void ConnectFunction() override { SimFunction()->SetPortRef(1, -Ports()[0]->Number()); }
};

class Compile : public ::testing::Test {
 protected:
  // Classes are registered once for the whole suite, before any test creates drawings or blocks
  // with NewObject.
  static void SetUpTestSuite() {
    RegisterDrawObjectClasses();
    RegisterControlBlockClasses();
  }
  // Each test gets a fresh drawing, and the unique_ptr frees it together with its members when the
  // test ends.
  std::unique_ptr<TDrawing> m_drawing{NewObject<TDrawing>()};
  TDrawing& D() { return *m_drawing; }
};

// Compiles the drawing into a new system without running it.
struct TBuilt {
  // Members are built in declaration order (Log, Sim, System). System takes Sim's address, so Sim
  // must be declared before System.
  explicit TBuilt(TDrawing& drawing) : Sim(drawing), System(&Sim, 0) { System.SetErrorLog(&Log); }
  TErrorLog Log;
  TDrawingSim Sim;
  TTimeSystem System;
  // Only functions still among System.Children are seen, so functions that Build removed, such as
  // transmitters, are not returned.
  template <class F>
  std::vector<F*> Functions() const {
    std::vector<F*> list;
    for (TSimFunction* fn : System.Children)
      if (auto* f = dynamic_cast<F*>(fn)) list.push_back(f);
    return list;
  }
};

// Port references are read for indices 1 through GetPortCount, since ports count from 1; inputs
// appear as negated net numbers and outputs as positive ones.
std::vector<int> Refs(const TSimFunction& fn) {
  std::vector<int> refs;
  for (int p = 1; p <= fn.GetPortCount(); ++p) refs.push_back(fn.GetPortRef(p));
  return refs;
}

// A drawing with only a text object has no nets. The run then fails with exactly one log entry,
// code 23, the incomplete-diagram message.
TEST_F(Compile, DrawingWithoutNetsIsIncomplete) {
  auto* text = NewObject<TTextObject>();
  D().AddMember(text);
  TDrawingRun run(D());
  EXPECT_FALSE(run.Execute());
  ASSERT_EQ(run.Log.Count(), 1);
  EXPECT_EQ(run.Log.Get(0)->Code, 23);
  EXPECT_EQ(run.Log.Get(0)->Text, Translate("ids_erruncompleteddiagram"));
}

// The drawing has three nets: a.in with the free-start wire, a.out joined to b.in, and b.out with
// its dangling wire.
TEST_F(Compile, NetsAreNumberedDenselyInTheOrderMet) {
  auto* a = Place<TP_Block>(D(), 0, 0);
  auto* b = Place<TP_Block>(D(), 3000, 0);
  TWire* joined = Connect(D(), Out(a), In(b));
  TWire* dangling = Connect(D(), Out(b), nullptr);
  TWire* fed = Connect(D(), nullptr, In(a));
  // Starting from -1 and expecting 0 shows that the call writes the state count rather than
  // leaving it untouched.
  std::int32_t states = -1;
  const std::int32_t n = NumberDrawingNodes(D(), states);
  EXPECT_EQ(n, 3) << "a.in, a.out = b.in, b.out";
  EXPECT_EQ(states, 0);
  EXPECT_EQ(Out(a)->Number(), In(b)->Number());
  EXPECT_EQ(joined->End(0)->Number(), Out(a)->Number());
  EXPECT_EQ(joined->End(1)->Number(), Out(a)->Number());
  EXPECT_EQ(dangling->End(1)->Number(), Out(b)->Number()) << "a free wire end is in its net";
  EXPECT_EQ(fed->End(0)->Number(), In(a)->Number());
  // Equality with {1, 2, 3} proves the numbering is dense: there is no zero and no gap among the
  // three nets.
  const std::set<int> numbers{In(a)->Number(), Out(a)->Number(), Out(b)->Number()};
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 3}));

  // A wire with two free ends still makes a net of its own, and compiling again gives the
  // same numbers.
  auto* loose = NewObject<TWire>();
  // A wire with two free ends, 2000 units long, adds a fourth net. Renumbering must keep the first
  // three numbers unchanged.
  loose->SetCorners({TPoint{0, 5000}, TPoint{2000, 5000}});
  D().AddMember(loose);
  EXPECT_EQ(NumberDrawingNodes(D(), states), 4);
  EXPECT_EQ(loose->End(0)->Number(), loose->End(1)->Number());
  EXPECT_NE(loose->End(0)->Number(), 0);
  EXPECT_EQ(numbers, (std::set<int>{In(a)->Number(), Out(a)->Number(), Out(b)->Number()}));
}

// Names go to output nets by their block's label, and the net leaving a sum takes the sum's label.
TEST_F(Compile, NodeNamesComeFromOutputsAndSums) {
  auto* a = Place<TP_Block>(D(), 0, 0);
  // The expected name "Plant A" shows that the label's line break becomes a single space.
  a->SetLabelText("Plant\r\nA");
  auto* sum = Place<TSumBlock>(D(), 3000, 0);
  sum->SetLabelText("Err");
  Connect(D(), Out(a), sum->InputNode());
  TWire* fromSum = Connect(D(), sum->OutputNode(), nullptr);
  auto* b = Place<TP_Block>(D(), 0, 3000);
  b->SetLabelText("");
  std::int32_t states = 0;
  NumberDrawingNodes(D(), states);
  std::map<int, std::string> names;
  CollectNodeNames(D(), names);
  EXPECT_EQ(names[Out(a)->Number()], "Plant A");
  // The free wire shares the sum output's net, so its end's number maps to the sum's label.
  EXPECT_EQ(names[fromSum->End(0)->Number()], "Err");
  EXPECT_EQ(names.count(Out(b)->Number()), 0u) << "an empty name is not stored";
  EXPECT_EQ(names.count(In(a)->Number()), 0u) << "inputs are not named";
}

// Three wires are drawn into the sum's single input node, so the compiled sum gets three input
// ports plus one output: four in all.
TEST_F(Compile, SumGetsOnePortPerInputWireWithItsSign) {
  auto* sum = Place<TSumBlock>(D(), 3000, 0);
  std::vector<TWire*> inputs;
  for (int k = 0; k < 3; ++k) inputs.push_back(Connect(D(), nullptr, sum->InputNode()));
  // The sign of the middle wire gives its port a weight of -1; the other two keep +1.
  inputs[1]->SetSign(true);
  auto* probe = Place<TTimeProbe>(D(), 6000, 0);
  TWire* toProbe = Connect(D(), sum->OutputNode(), In(probe));
  {
    TBuilt built(D());
    built.System.Build();
    TSimFunction* fn = sum->SimFunction();
    ASSERT_TRUE(fn);
    ASSERT_EQ(fn->GetPortCount(), 4);
    std::set<int> nets;
    for (int k = 0; k < 3; ++k) {
      // Input port k+1 references the net of wire k's end, negated. For example, if the wire for k
      // = 0 ends on net 2, port 1 holds -2.
      EXPECT_EQ(fn->GetPortRef(k + 1), -inputs[static_cast<std::size_t>(k)]->End(1)->Number());
      EXPECT_EQ(fn->GetPortWeight(k + 1), k == 1 ? -1 : 1) << k;
      nets.insert(fn->GetPortRef(k + 1));
    }
    EXPECT_EQ(nets.size(), 3u) << "every input wire is a net of its own";
    // The probe wire gets its number through the sum's output net, so it is positive and equals
    // port 4's reference.
    EXPECT_GT(toProbe->End(0)->Number(), 0) << "the probe wire is numbered by the sum";
    EXPECT_EQ(fn->GetPortRef(4), toProbe->End(0)->Number());
    EXPECT_EQ(built.Log.Count(), 0);
  }
  // The three inputs have free starts and so read 0, which makes the sum 0. One probe gives one
  // sample series, and every value in it must be 0.
  TDrawingRun run(D());
  EXPECT_TRUE(run.Execute()) << run.Lines();
  EXPECT_EQ(run.Log.Count(), 0);
  ASSERT_EQ(run.Curves.Samples.size(), 1u);
  ASSERT_FALSE(run.Curves.Samples[0].empty());
  for (const auto& s : run.Curves.Samples[0]) EXPECT_EQ(s.Value, 0) << s.Index;
}

// Open inputs, inputs behind a wire whose start is free and inputs linked only to each other
// read 0: one constant per net, and the run orders its functions without complaint.
TEST_F(Compile, UndrivenInputsAreTiedToZero) {
  auto* open = Place<TP_Block>(D(), 0, 0);
  auto* fed = Place<TP_Block>(D(), 0, 3000);
  Connect(D(), nullptr, In(fed));
  auto* c = Place<TP_Block>(D(), 0, 6000);
  auto* d = Place<TP_Block>(D(), 0, 9000);
  // Linking c's and d's inputs directly puts both on one net that nothing drives.
  ConnectNodes(In(c), In(d), LinkKind::Signal);
  auto* sum = Place<TSumBlock>(D(), 3000, 0);
  for (TP_Block* gain : {open, fed, c, d}) {
    SetParam(gain, LinearKey::Gain, 3);
    Connect(D(), Out(gain), sum->InputNode());
  }
  auto* probe = Place<TTimeProbe>(D(), 6000, 0);
  Connect(D(), sum->OutputNode(), In(probe));
  {
    TBuilt built(D());
    built.System.Build();
    std::multiset<int> tied;
    for (const TConstFunction* fn : built.Functions<TConstFunction>()) {
      ASSERT_EQ(fn->GetPortCount(), 1);
      tied.insert(fn->GetPortRef(1));
    }
    EXPECT_EQ(In(c)->Number(), In(d)->Number());
    // There is one constant per undriven net: open, fed, and the shared net of c and d, which is
    // counted once. No constant appears for d separately.
    EXPECT_EQ(tied, (std::multiset<int>{In(open)->Number(), In(fed)->Number(), In(c)->Number()}));
  }
  TDrawingRun run(D());
  EXPECT_TRUE(run.Execute()) << run.Lines();
  EXPECT_EQ(run.Log.Count(), 0);
  ASSERT_EQ(run.Curves.Samples.size(), 1u);
  ASSERT_FALSE(run.Curves.Samples[0].empty());
  // Each gain of 3 multiplies an input of 0, so the sum stays 0 through every sample.
  for (const auto& s : run.Curves.Samples[0]) EXPECT_EQ(s.Value, 0);
}

TEST_F(Compile, AllOutputsWithoutProbes) {
  auto* a = Place<TP_Block>(D(), 0, 0);         // output open
  auto* out1 = Place<TOutBlock>(D(), 0, 3000);  // output wired on
  auto* b = Place<TP_Block>(D(), 3000, 3000);   // output open
  auto* out2 = Place<TOutBlock>(D(), 0, 6000);  // two output blocks on one net
  auto* out3 = Place<TOutBlock>(D(), 3000, 6000);
  // This sum has no links, so its output has no net and the all-outputs probe never lists it.
  Place<TSumBlock>(D(), 6000, 0);  // unlinked: its output has no net
  Connect(D(), Out(out1), In(b));
  TWire* shared = Connect(D(), Out(out2), nullptr);
  ConnectNodes(shared->End(1), Out(out3), LinkKind::Signal);
  // No probe is placed. Build therefore adds a single probe captioned as all outputs.
  TBuilt built(D());
  built.System.Build();
  ASSERT_EQ(built.System.Probes.size(), 1u);
  const TProbeFunction& probe = *built.System.Probes[0];
  EXPECT_EQ(probe.Caption, Translate("ids_timefrm_alloutputs"));
  // The outputs are expected in the order their blocks were placed. out3 shares out2's net, so
  // that net appears once; the unlinked sum is left out.
  const std::vector<int> expected{-Out(a)->Number(), -Out(out1)->Number(), -Out(b)->Number(),
                                  -Out(out2)->Number()};
  EXPECT_EQ(Refs(probe), expected);
  EXPECT_EQ(Out(out2)->Number(), Out(out3)->Number());
  EXPECT_EQ(probe.SignalTypes.size(), expected.size());
  EXPECT_EQ(built.Log.Count(), 0);
}

TEST_F(Compile, NothingToRecordIsAnError) {
  auto* a = Place<TP_Block>(D(), 0, 0);
  // The only block's output goes to a wire end that is free. Build logs exactly one entry, code
  // 11, and counts it as an error.
  Connect(D(), Out(a), nullptr);
  TBuilt built(D());
  built.System.Build();
  ASSERT_EQ(built.Log.Count(), 1);
  EXPECT_EQ(built.Log.Get(0)->Code, 11);
  EXPECT_EQ(built.Log.ErrorCount(), 1);
}

TEST_F(Compile, ReceiversFindTheirTransmitterIgnoringCase) {
  auto* source = Place<TP_Block>(D(), 0, 0);
  auto* tx = Place<TTestTransmitter>(D(), 3000, 0);
  // The labels "Speed" and "sPEED" differ only in case, and they must still pair.
  tx->SetLabelText("Speed");
  Connect(D(), Out(source), In(tx));
  auto* rx = Place<TTestReceiver>(D(), 0, 3000);
  rx->SetLabelText("sPEED");
  auto* probe = Place<TTimeProbe>(D(), 3000, 3000);
  Connect(D(), Out(rx), In(probe));
  TBuilt built(D());
  built.System.Build();
  EXPECT_EQ(built.Log.Count(), 0);
  EXPECT_TRUE(built.Functions<TTestTransmitterFunction>().empty()) << "transmitters are destroyed";
  EXPECT_EQ(tx->SimFunction(), nullptr);
  ASSERT_TRUE(rx->SimFunction());
  // With the transmitter removed, the receiver's port 1 reads the net of the signal that fed the
  // transmitter, negated as an input.
  EXPECT_EQ(rx->SimFunction()->GetPortRef(1), -Out(source)->Number());
}

// Two receivers (A and B) and one transmitter (C) share no label, so neither receiver finds a
// partner.
TEST_F(Compile, UnlinkedReceiversAreReportedTheLastFatally) {
  auto* first = Place<TTestReceiver>(D(), 0, 0);
  first->SetLabelText("A");
  auto* second = Place<TTestReceiver>(D(), 0, 3000);
  second->SetLabelText("B");
  auto* tx = Place<TTestTransmitter>(D(), 3000, 0);
  tx->SetLabelText("C");
  TBuilt built(D());
  // Build throws a TSimException, but only after both receivers are logged with code 18. Each
  // entry must be found against its own block.
  EXPECT_THROW(built.System.Build(), TSimException);
  ASSERT_EQ(built.Log.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(built.Log.Get(i)->Code, 18);
    EXPECT_EQ(built.Log.Get(i)->Text, Translate("ids_err_receivernotlinked"));
  }
  EXPECT_EQ(built.Log.ErrorCount(), 2);
  EXPECT_GE(built.Log.Find(TLogKind::Error, 18, first), 0);
  EXPECT_GE(built.Log.Find(TLogKind::Error, 18, second), 0);
}

// a and b feed each other, forming an algebraic loop. The probe branches off a's output outside
// the loop.
TEST_F(Compile, AlgebraicLoopIsMarkedUntilACompilationFindsNone) {
  auto* a = Place<TP_Block>(D(), 0, 0);
  auto* b = Place<TP_Block>(D(), 3000, 2000);
  TWire* ab = Connect(D(), Out(a), In(b));
  TWire* ba = Connect(D(), Out(b), In(a));
  auto* probe = Place<TTimeProbe>(D(), 3000, -3000);
  TWire* probed = Connect(D(), Out(a), In(probe));

  TDrawingRun loop(D());
  EXPECT_FALSE(loop.Execute());
  // The run fails with error code 10 logged. The two blocks and both loop wires become marked,
  // while the probe and its wire stay unmarked.
  EXPECT_GE(loop.Log.Find(TLogKind::Error, 10, nullptr), 0);
  for (const TDrawObject* marked : std::initializer_list<const TDrawObject*>{a, b, ab, ba})
    EXPECT_TRUE(marked->HasState(DrawState::Marked)) << marked->ClassName();
  EXPECT_FALSE(probed->HasState(DrawState::Marked));
  EXPECT_FALSE(probe->HasState(DrawState::Marked));

  // A compilation that fails before the loop search leaves the marks.
  auto* receiver = Place<TTestReceiver>(D(), 9000, 9000);
  // The unlinked receiver makes this compilation fail before the loop search, so a keeps its mark
  // from the previous run.
  TDrawingRun failed(D());
  EXPECT_FALSE(failed.Execute());
  EXPECT_TRUE(a->HasState(DrawState::Marked));
  DeleteObjects(D(), receiver);

  // Unlinking ba's end from a's input breaks the loop. The next compilation succeeds with an empty
  // log and clears every mark.
  ba->End(1)->Disconnect(In(a));
  TDrawingRun fixed(D());
  EXPECT_TRUE(fixed.Execute()) << fixed.Lines();
  EXPECT_EQ(fixed.Log.Count(), 0);
  for (const TDrawObject* obj : std::initializer_list<const TDrawObject*>{a, b, ab, ba})
    EXPECT_FALSE(obj->HasState(DrawState::Marked)) << obj->ClassName();
}

// The wire path between two blocks of a loop: through junctions, past dead ends, and never
// round a ring or between two wire ends that meet.
TEST_F(Compile, LoopWirePathSearch) {
  struct TCase {
    const char* Name;
    // Builds the wires after A (left) and B (right); answers the wires that must be marked.
    std::function<std::vector<TWire*>(TDrawing&, TNode* aOut, TNode* bIn, std::vector<TWire*>& all)>
        Build;
  };
  // This builds a 500-unit wire with both ends free, to be joined to other wire ends by
  // ConnectNodes.
  const auto loose = [](TDrawing& d, TPoint p) {
    auto* w = NewObject<TWire>();
    w->SetCorners({p, TPoint{p.X + 500, p.Y}});
    d.AddMember(w);
    return w;
  };
  const TCase cases[] = {
      {"branch with a dead end",
       [&](TDrawing& d, TNode* aOut, TNode* bIn, std::vector<TWire*>& all) {
         // w1's end 1 is a junction that leads both to the dead-end wire and to w3, which reaches
         // b's input. Only the wires on the path from a to b are marked.
         TWire* w1 = Connect(d, aOut, nullptr);
         TWire* dead = loose(d, TPoint{0, 2000});
         TWire* w3 = Connect(d, nullptr, bIn);
         ConnectNodes(w1->End(1), dead->End(0), LinkKind::Signal);
         ConnectNodes(w1->End(1), w3->End(0), LinkKind::Signal);
         all = {w1, dead, w3};
         return std::vector<TWire*>{w1, w3};
       }},
      {"ring of wires",
       [&](TDrawing& d, TNode* aOut, TNode*, std::vector<TWire*>& all) {
         // w2 and w3 form a closed ring hanging off w1, and nothing reaches b. The search must
         // stop without marking any wire.
         TWire* w1 = Connect(d, aOut, nullptr);
         TWire* w2 = loose(d, TPoint{0, 2000});
         TWire* w3 = loose(d, TPoint{0, 3000});
         ConnectNodes(w2->End(1), w3->End(0), LinkKind::Signal);
         ConnectNodes(w3->End(1), w2->End(0), LinkKind::Signal);
         ConnectNodes(w1->End(1), w2->End(0), LinkKind::Signal);
         all = {w1, w2, w3};
         return std::vector<TWire*>{};
       }},
      {"two wire ends at one junction",
       [&](TDrawing& d, TNode* aOut, TNode*, std::vector<TWire*>& all) {
         // w1's end meets w2's end 1. Two wire ends meeting is no path, so nothing is marked.
         TWire* w1 = Connect(d, aOut, nullptr);
         TWire* w2 = loose(d, TPoint{0, 2000});
         ConnectNodes(w1->End(1), w2->End(1), LinkKind::Signal);
         all = {w1, w2};
         return std::vector<TWire*>{};
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDrawing> drawing(NewObject<TDrawing>());
    auto* a = Place<TP_Block>(*drawing, 0, 0);
    auto* b = Place<TP_Block>(*drawing, 6000, 0);
    std::vector<TWire*> all;
    const std::vector<TWire*> expected = c.Build(*drawing, Out(a), In(b), all);
    std::int32_t states = 0;
    NumberDrawingNodes(*drawing, states);
    TSimFunction fa(nullptr), fb(nullptr);
    fa.Block = a;
    fb.Block = b;
    TLoopList loops;
    loops.push_back(std::make_unique<TLoop>());
    // The entries a, b, a describe a closed cycle through a's output net, b, and back to a.
    loops[0]->AddEntry(&fa, Out(a)->Number());
    loops[0]->AddEntry(&fb, Out(b)->Number());
    loops[0]->AddEntry(&fa, Out(a)->Number());
    MarkLoops(*drawing, loops);
    EXPECT_TRUE(a->HasState(DrawState::Marked));
    EXPECT_TRUE(b->HasState(DrawState::Marked));
    for (const TWire* w : all) {
      const bool wanted = std::find(expected.begin(), expected.end(), w) != expected.end();
      EXPECT_EQ(w->HasState(DrawState::Marked), wanted);
    }
    // ClearLoopMarks must remove the marks from the blocks and from every wire in the case.
    ClearLoopMarks(*drawing);
    EXPECT_FALSE(a->HasState(DrawState::Marked));
    for (const TWire* w : all) EXPECT_FALSE(w->HasState(DrawState::Marked));
    fa.Block = nullptr;
    fb.Block = nullptr;
  }
}

TEST_F(Compile, StatusOfTheLog) {
  struct TCase {
    std::vector<int> Kinds;
    int Hints, Warnings, Errors;
    const char* Status;
  };
  // Kinds 1, 2 and 3 are counted as hints, warnings and errors respectively. The status id follows
  // the highest kind present, and an empty log has no status id.
  const TCase cases[] = {
      {{}, 0, 0, 0, ""},
      {{1, 1}, 2, 0, 0, "ids_compstatdlg_hintsoccured"},
      {{1, 2}, 1, 1, 0, "ids_compstatdlg_warningsoccured"},
      {{2, 3, 1}, 1, 1, 1, "ids_compstatdlg_errorsoccured"},
  };
  for (const TCase& c : cases) {
    TErrorLog log;
    int code = 1;
    // Codes increase from 1, so each entry in a case has a distinct code.
    for (int kind : c.Kinds) log.Add(static_cast<TLogKind>(kind), code++, "x");
    // The counts and status are the same for both compile kinds; only the title differs between
    // them.
    for (TCompileKind kind : {TCompileKind::TimeSimulation, TCompileKind::FrequencySimulation}) {
      const TCompileStatus s = CompileStatusOf(log, kind);
      EXPECT_EQ(s.Hints, c.Hints);
      EXPECT_EQ(s.Warnings, c.Warnings);
      EXPECT_EQ(s.Errors, c.Errors);
      EXPECT_EQ(s.StatusId, c.Status);
      EXPECT_EQ(s.CaptionId, "ids_compstatdlg_caption");
      EXPECT_EQ(s.Title(),
                Translate(kind == TCompileKind::TimeSimulation ? "ids_compstatdlg_timesim"
                                                               : "ids_compstatdlg_freqsim"));
      const std::string head = Translate("ids_compstatdlg_status");
      // With an empty status id the line is the translated head alone. Otherwise a space and the
      // translated status follow the head.
      EXPECT_EQ(s.StatusLine(), *c.Status ? head + " " + Translate(c.Status) : head);
    }
  }
}

}  // namespace
}  // namespace cvx
