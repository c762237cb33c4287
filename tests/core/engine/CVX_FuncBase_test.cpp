// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/CVX_FuncBase.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksLinear.h"
#include "functions/CVX_BlocksSource.h"
#include "CVX_EngineFixtures.h"
#include "engine/CVX_ElementaryFunctions.h"

namespace cvx {
namespace {

using test::TSpyFunction;

// A container that remembers the loops it was asked to mark.
class TRecordingContainer : public TMultiFunction {
 public:
  void MarkLoops(const TLoopList& loops) override {
    for (const auto& l : loops) Loops.push_back(*l);
  }
  std::vector<TLoop> Loops;
};

TEST(FuncBase, PortsGrowAndCheckTheirIndex) {
  TMultiFunction owner;
  auto* f = new TSpyFunction(&owner);
  f->SetPortRef(3, -2);
  EXPECT_EQ(f->GetPortCount(), 3);
  EXPECT_EQ(f->GetPortRef(1), 0);
  EXPECT_EQ(f->GetPortRef(3), -2);
  EXPECT_EQ(f->GetPortWeight(3), 1.0L);
  EXPECT_EQ(f->FindPortByNode(2), 3);
  EXPECT_EQ(f->FindPortByNode(5), 0);
  EXPECT_THROW(f->GetPortRef(4), std::out_of_range);
  EXPECT_THROW(f->SetPortRef(0, 1), std::out_of_range);
  try {
    f->SetPortOpen(4, true);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "PortRef must be set before PortOpen");
  }
  f->SetPortOpen(3, true);
  EXPECT_TRUE(f->GetPortOpen(3));
  EXPECT_EQ(f->GetName(), "<TSpyFunction>");
  EXPECT_EQ(f->IndexInOwner(), 0);
}

TEST(FuncBase, SisoPortZeroIsFatal) {
  TErrorLog log;
  TMultiFunction owner;
  owner.SetErrorLog(&log);
  auto* g = new TGainFunction(&owner);
  EXPECT_THROW(g->SetPortRef(1, 0), TSimException);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Get(0)->Code, 2);
  EXPECT_EQ(log.Get(0)->Text, "TSISOFunction.SetPortRef: Value = 0");
  g->SetPortRef(1, -4);
  g->SetPortRef(2, 5);
  EXPECT_EQ(g->InNode, 4);
  EXPECT_EQ(g->OutNode, 5);
}

TEST(FuncBase, SamplingPeriodBelowHalfAStepIsReported) {
  struct TCase {
    Extended Period;
    std::int64_t Ratio;
    bool Reported;
  };
  const TCase cases[] = {{0.4L, 0, true}, {0.5L, 0, true}, {0.6L, 1, false},
                         {2.5L, 2, false}, {3.5L, 4, false}, {5.0L, 5, false}};
  for (const TCase& c : cases) {
    TErrorLog log;
    TMultiFunction owner;
    owner.SetErrorLog(&log);
    auto* f = new TSpyFunction(&owner);
    auto* item = f->NewItem<TStateItem>();
    f->SetStepSize(0.001L);
    f->SetSamplePeriod(c.Period * 0.001L);
    EXPECT_EQ(f->SampleRatio, c.Ratio) << c.Period;
    EXPECT_EQ(item->SampleRatio, c.Ratio);
    EXPECT_EQ(log.Find(TLogKind::Error, 25, nullptr) >= 0, c.Reported) << c.Period;
  }
}

TEST(FuncBase, DestroyingTheContainerDestroysEveryFunction) {
  static int alive = 0;
  struct TCounted : TSimFunction {
    explicit TCounted(TMultiFunction* o) : TSimFunction(o) { ++alive; }
    ~TCounted() override { --alive; }
  };
  {
    TMultiFunction owner;
    for (int i = 0; i < 5; ++i) new TCounted(&owner);
    auto* single = new TCounted(&owner);
    delete single;  // detaches itself
    EXPECT_EQ(owner.Children.size(), 5u);
    EXPECT_EQ(alive, 5);
  }
  EXPECT_EQ(alive, 0);
}

// Nodes: 1 const -> gain a -> 2 -> gain b -> 3 -> probe; an unused gain reads 1 and drives 4.
TEST(Prepare, OrdersByDependencyAndRemovesWhatNoProbeNeeds) {
  TMultiFunction net;
  net.SetNodeCount(4);
  auto* probe = new TProbeFunction(&net);
  probe->SetPortRef(1, -3);
  auto* b = new TGainFunction(&net, 3);
  b->SetPortRef(1, -2);
  b->SetPortRef(2, 3);
  auto* unused = new TGainFunction(&net, 5);
  unused->SetPortRef(1, -1);
  unused->SetPortRef(2, 4);
  auto* sink = new TSpyFunction(&net);  // no outputs: survives
  sink->SetPortRef(1, -1);
  auto* a = new TGainFunction(&net, 2);
  a->SetPortRef(1, -1);
  a->SetPortRef(2, 2);
  auto* c = new TConstFunction(&net, 1);
  c->SetPortRef(1, 1);
  net.Prepare();
  ASSERT_EQ(net.Children.size(), 5u);
  EXPECT_EQ(net.Children[0], c);
  // a and b come before the probe, the probe after b.
  auto pos = [&](TSimFunction* f) { return f->IndexInOwner(); };
  EXPECT_LT(pos(a), pos(b));
  EXPECT_LT(pos(b), pos(probe));
  EXPECT_GE(pos(sink), 0);
  // Removal leaves a gap where the unused gain was ordered.
  for (std::size_t i = 1; i < net.Children.size(); ++i)
    EXPECT_LT(net.Children[i - 1]->Order, net.Children[i]->Order);
}

TEST(Prepare, RingOfTwoGainsIsOneAlgebraicLoop) {
  TErrorLog log;
  TRecordingContainer net;
  net.SetErrorLog(&log);
  net.SetNodeCount(2);
  auto* g1 = new TGainFunction(&net, 1);
  g1->SetPortRef(1, -1);
  g1->SetPortRef(2, 2);
  auto* g2 = new TGainFunction(&net, -1);
  g2->SetPortRef(1, -2);
  g2->SetPortRef(2, 1);
  auto* probe = new TProbeFunction(&net);
  probe->SetPortRef(1, -2);
  EXPECT_THROW(net.Prepare(), TSimException);
  ASSERT_EQ(net.Loops.size(), 1u);
  const TLoop& loop = net.Loops[0];
  ASSERT_EQ(loop.Count(), 3);  // closed: the first entry repeats at the end
  EXPECT_EQ(loop.Entries[0].Fn, g1);
  EXPECT_EQ(loop.Entries[0].Node, 2);
  EXPECT_EQ(loop.Entries[1].Fn, g2);
  EXPECT_EQ(loop.Entries[2].Fn, g1);
  EXPECT_EQ(loop.Closer, g1);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Get(0)->Code, 10);
  EXPECT_EQ(log.Get(0)->Text, Translate("ids_seealgebraicloops"));
}

TEST(Prepare, IntegratorsInALoopAreOrderedWithoutError) {
  TErrorLog log;
  TMultiFunction net;
  net.SetErrorLog(&log);
  net.SetNodeCount(2);
  auto* i1 = new TIntegratorFunction(&net, 1, 1);
  i1->SetPortRef(1, -2);
  i1->SetPortRef(2, 1);
  auto* i2 = new TIntegratorFunction(&net, -1);
  i2->SetPortRef(1, -1);
  i2->SetPortRef(2, 2);
  auto* probe = new TProbeFunction(&net);
  probe->SetPortRef(1, -1);
  EXPECT_NO_THROW(net.Prepare());
  EXPECT_EQ(net.Children.size(), 3u);
  EXPECT_EQ(log.Count(), 0);
}

TEST(Prepare, FeedbackThroughAFunctionTheSearchCannotSeeIsCaughtByOrdering) {
  // The loop detection skips constant functions; a constant that nonetheless reads its own
  // output through a gain can only be caught by the ordering passes.
  struct TReadingConst : TConstFunction {
    using TConstFunction::TConstFunction;
    bool DependsDirectly(int, int) const override { return true; }
  };
  TErrorLog log;
  TMultiFunction net;
  net.SetErrorLog(&log);
  net.SetNodeCount(2);
  auto* c = new TReadingConst(&net, 1);
  c->SetPortRef(1, -2);
  c->SetPortRef(2, 1);
  auto* g = new TGainFunction(&net, 2);
  g->SetPortRef(1, -1);
  g->SetPortRef(2, 2);
  auto* probe = new TProbeFunction(&net);
  probe->SetPortRef(1, -2);
  EXPECT_THROW(net.Prepare(), TSimException);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Get(0)->Text, Translate("ids_errunallowedfeedback"));
}

TEST(Prepare, RefusesPortsBeyondTheNodeArray) {
  TMultiFunction net;
  net.SetNodeCount(2);
  auto* g = new TGainFunction(&net);
  g->SetPortRef(1, -1);
  g->SetPortRef(2, 3);
  EXPECT_THROW(net.Prepare(), std::out_of_range);
}

TEST(NodeMatrix, IsSparseAndFindsEachLoopFromEveryEdge) {
  // A dense matrix of this size would need 80 GB.
  TNodeMatrix big(100001, 100001);
  EXPECT_EQ(big.Entry(5, 7), nullptr);
  EXPECT_THROW(TNodeMatrix(-1, 3), std::runtime_error);

  TMultiFunction owner;
  auto* f = new TSpyFunction(&owner);
  auto* g = new TSpyFunction(&owner);
  auto* k = new TSpyFunction(&owner);
  TNodeMatrix m(4, 4);
  m.SetEntry(1, 2, f);
  m.SetEntry(2, 3, g);
  m.SetEntry(3, 1, k);
  EXPECT_THROW(m.SetEntry(4, 1, f), std::out_of_range);
  TLoopList loops = m.FindLoops();
  // Found once from each of its three edges, in three rotations.
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_EQ(loops[0]->Entries[0].Fn, f);
  EXPECT_EQ(loops[1]->Entries[0].Fn, g);
  EXPECT_TRUE(TLoop::SameLoop(*loops[1], *loops[0]));
  EXPECT_TRUE(TLoop::SameLoop(*loops[2], *loops[0]));
  TLoop other;
  other.AddEntry(f, 2);
  other.AddEntry(k, 1);
  other.AddEntry(g, 3);
  EXPECT_FALSE(TLoop::SameLoop(other, *loops[0]));
}

// A matrix of `count` functions, each depending directly on every node: function k reads
// nodes 1..count and drives node k.  Every sequence of distinct nodes closes a loop.
struct TCompleteNetwork {
  explicit TCompleteNetwork(int count) : Matrix(count + 1, count + 1) {
    for (int k = 1; k <= count; ++k) {
      auto* f = new TSpyFunction(&Owner);
      for (int j = 1; j <= count; ++j) Matrix.SetEntry(j, k, f);
    }
  }
  TMultiFunction Owner;
  TNodeMatrix Matrix;
};

// Each entry continues the path through the node of the previous one, and the loop closes at
// the function of its first entry.
void ExpectGenuineLoop(const TNodeMatrix& m, const TLoop& loop) {
  ASSERT_GT(loop.Count(), 0);
  EXPECT_EQ(loop.Closer, loop.Entries[0].Fn);
  for (int i = 1; i < loop.Count(); ++i) {
    const auto& previous = loop.Entries[static_cast<std::size_t>(i - 1)];
    const auto& entry = loop.Entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(m.Entry(previous.Node, entry.Node), entry.Fn);
  }
  bool closes = false;
  for (int col = 0; col < m.Cols(); ++col)
    closes = closes || m.Entry(loop.Entries.back().Node, col) == loop.Closer;
  EXPECT_TRUE(closes);
}

// Twelve mutually dependent functions hold billions of loops; the search reports the first
// thousand it finds and ends.
TEST(NodeMatrix, DenseFeedbackEndsAtTheBoundWithGenuineLoops) {
  TCompleteNetwork net(12);
  const TLoopList loops = net.Matrix.FindLoops();
  EXPECT_EQ(net.Matrix.SearchEnd(), TLoopSearchEnd::Bounded);
  ASSERT_EQ(loops.size(), TLoopSearchLimits{}.MaxLoops);
  for (const auto& loop : loops) ExpectGenuineLoop(net.Matrix, *loop);

  // A search bounded by its steps ends likewise, with fewer loops than a complete one.
  TCompleteNetwork small(4);
  const std::size_t all = small.Matrix.FindLoops().size();
  EXPECT_EQ(small.Matrix.SearchEnd(), TLoopSearchEnd::Complete);
  TLoopSearchLimits fewSteps;
  fewSteps.MaxSteps = 50;
  const TLoopList some = small.Matrix.FindLoops(fewSteps);
  EXPECT_EQ(small.Matrix.SearchEnd(), TLoopSearchEnd::Bounded);
  EXPECT_LT(some.size(), all);
  for (const auto& loop : some) ExpectGenuineLoop(small.Matrix, *loop);
  // The next search starts clean: it finds every loop again.
  EXPECT_EQ(small.Matrix.FindLoops().size(), all);
}

TEST(NodeMatrix, AStopRequestEndsTheSearch) {
  TCompleteNetwork net(12);
  int asked = 0;
  TLoopSearchLimits limits;
  limits.MaxLoops = std::numeric_limits<std::size_t>::max();
  limits.MaxSteps = std::numeric_limits<std::uint64_t>::max();
  limits.StopRequested = [&] { return ++asked == 3; };
  EXPECT_NO_THROW(net.Matrix.FindLoops(limits));
  EXPECT_EQ(net.Matrix.SearchEnd(), TLoopSearchEnd::Stopped);
  EXPECT_EQ(asked, 3);
}

// Layers of eight functions, each reading every node of the layer before: 8^12 paths and no
// loop.  Nodes that cannot lead back to a function are never entered.
TEST(NodeMatrix, DenseNetworkWithoutFeedbackIsSearchedAtOnce) {
  constexpr int kWidth = 8, kLayers = 13;
  TMultiFunction owner;
  TNodeMatrix m(kWidth * kLayers + 1, kWidth * kLayers + 1);
  for (int layer = 1; layer < kLayers; ++layer) {
    for (int k = 1; k <= kWidth; ++k) {
      auto* f = new TSpyFunction(&owner);
      for (int j = 1; j <= kWidth; ++j) m.SetEntry((layer - 1) * kWidth + j, layer * kWidth + k, f);
    }
  }
  EXPECT_TRUE(m.FindLoops().empty());
  EXPECT_EQ(m.SearchEnd(), TLoopSearchEnd::Complete);
}

// A loop closes at the function of its first entry, not at its first node: f passes node 1 to
// node 2 and node 3 to node 4, g passes node 2 to node 3.  Only f's first path lies on it.
TEST(NodeMatrix, ALoopThroughAnotherPathOfTheSameFunctionIsFound) {
  TMultiFunction owner;
  auto* f = new TSpyFunction(&owner);
  auto* g = new TSpyFunction(&owner);
  TNodeMatrix m(5, 5);
  m.SetEntry(1, 2, f);
  m.SetEntry(3, 4, f);
  m.SetEntry(2, 3, g);
  const TLoopList loops = m.FindLoops();
  EXPECT_EQ(m.SearchEnd(), TLoopSearchEnd::Complete);
  // Found from f's entry (1, 2) only: a search from g's entry never reaches node 1.
  ASSERT_EQ(loops.size(), 1u);
  ASSERT_EQ(loops[0]->Count(), 2);
  EXPECT_EQ(loops[0]->Entries[0].Fn, f);
  EXPECT_EQ(loops[0]->Entries[0].Node, 2);
  EXPECT_EQ(loops[0]->Entries[1].Fn, g);
  EXPECT_EQ(loops[0]->Entries[1].Node, 3);
  EXPECT_EQ(loops[0]->Closer, f);
}

// Preparing a network of dense feedback reports the loops found within the bound, once each.
TEST(Prepare, DenseFeedbackIsReportedWithinTheBound) {
  TErrorLog log;
  TRecordingContainer net;
  net.SetErrorLog(&log);
  constexpr int kCount = 12;
  net.SetNodeCount(kCount);
  for (int k = 1; k <= kCount; ++k) {
    auto* f = new TSpyFunction(&net);
    for (int j = 1; j <= kCount; ++j) f->SetPortRef(j, -j);
    f->SetPortRef(kCount + 1, k);
  }
  (new TProbeFunction(&net))->SetPortRef(1, -1);
  EXPECT_THROW(net.Prepare(), TSimException);
  ASSERT_FALSE(net.Loops.empty());
  EXPECT_LE(net.Loops.size(), TLoopSearchLimits{}.MaxLoops);
  for (std::size_t i = 0; i < net.Loops.size(); ++i) {
    for (std::size_t j = i + 1; j < net.Loops.size(); ++j) {
      TLoop a = net.Loops[i], b = net.Loops[j];
      a.Entries.pop_back();  // marked loops are closed by a copy of their first entry
      b.Entries.pop_back();
      EXPECT_FALSE(TLoop::SameLoop(b, a)) << i << " " << j;
    }
  }
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Get(0)->Text, Translate("ids_seealgebraicloops"));

  // A stop requested meanwhile ends the preparation without a report.
  TErrorLog quiet;
  TRecordingContainer stopped;
  stopped.SetErrorLog(&quiet);
  stopped.SetNodeCount(kCount);
  for (int k = 1; k <= kCount; ++k) {
    auto* f = new TSpyFunction(&stopped);
    for (int j = 1; j <= kCount; ++j) f->SetPortRef(j, -j);
    f->SetPortRef(kCount + 1, k);
  }
  (new TProbeFunction(&stopped))->SetPortRef(1, -1);
  stopped.LoopSearch.StopRequested = [] { return true; };
  EXPECT_THROW(stopped.Prepare(), TPrepareStopped);
  EXPECT_TRUE(stopped.Loops.empty());
  EXPECT_EQ(quiet.Count(), 0);
}

}  // namespace
}  // namespace cvx
