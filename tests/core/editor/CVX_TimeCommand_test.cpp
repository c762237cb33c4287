// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CVX_TimeCommand.h"

#include <gtest/gtest.h>

#include "base/CVX_Multilingual.h"
#include "functions/CVX_BlocksSource.h"
#include "charts/CVX_ChartData.h"
#include "core/engine/CVX_EngineFixtures.h"
#include "engine/CVX_ElementaryFunctions.h"

namespace cvx {
namespace {

// A minimal simulation block: probes are matched to chart data by this object's address, and its
// name is what SimBlockName reports.
struct TBlock : TSimBlock {
  explicit TBlock(std::string name) : Name(std::move(name)) {}
  std::string SimBlockName() const override { return Name; }
  const TLogObject* SimErrorObject() const override { return nullptr; }
  void SetSimFunction(TSimFunction*) override {}
  std::string Name;
};

// A command with real chart data: probes of the given blocks read nodes named "n1".."nN".
struct TCommand {
  // The context points at the log, the drawing built by the callback and the curves, and the
  // curves point back at the context. SimTime 1 with a sampling time of 0.1 gives ten plotted
  // steps after time 0.
  explicit TCommand(std::function<void(TTimeSystem&)> build) : Drawing(std::move(build)) {
    Context.ErrorLog = &Log;
    Context.Drawing = &Drawing;
    Context.Curves = &Curves;
    Curves.Context = &Context;
    Context.Props.SimTime = 1;
    Context.Props.TimeStep = 0.01L;
    Context.Props.SamplingTime = 0.1L;
  }
  // Aborted is read only after WaitFor, when the worker thread has finished.
  void Execute() {
    TTimeThread thread(Context);
    thread.Start();
    thread.WaitFor();
    Aborted = thread.Aborted;
  }
  TErrorLog Log;
  test::TFakeDrawing Drawing;
  TTimeCurves Curves;
  TTimeRunContext Context;
  bool Aborted = false;
};

// Node 1 is a ramp-like integrator of 1, node 2 a constant 2, node 3 a constant 3.
void BuildSources(TTimeSystem& s) {
  s.SetNodeCount(3);
  (new TConstFunction(&s, 1))->SetPortRef(1, 3);
  auto* i = new TIntegratorFunction(&s);
  i->SetPortRef(1, -3);
  i->SetPortRef(2, 1);
  (new TConstFunction(&s, 2))->SetPortRef(1, 2);
  // These node names become the curve captions, such as "ramp" and "two" in the tests below.
  s.NodeNames = {{1, "ramp"}, {2, "two"}, {3, "three"}};
}

TEST(TimeCommand, ProbeOnThreeNetsGivesThreeNamedCurvesOfTwelveValues) {
  TBlock probeBlock("Scope");
  TCommand cmd([&](TTimeSystem& s) {
    BuildSources(s);
    auto* p = new TProbeFunction(&s);
    p->Caption = "Scope";
    p->SetBlock(&probeBlock);
    p->SetPortRef(1, -1);
    p->SetPortRef(2, -2);
    p->SetPortRef(3, -3);
    // Marking the third input digital makes its curve draw as steps (Interpolation 1) and gives
    // its legend entry the digital image.
    p->SignalTypes[2] = stDigital;
  });
  TChartData data;
  cmd.Context.ProbeData = {&data};
  cmd.Context.ProbeBlocks = {&probeBlock};
  cmd.Execute();
  ASSERT_FALSE(cmd.Aborted);
  EXPECT_EQ(data.Title, "Scope");
  ASSERT_EQ(data.Lines().size(), 3u);
  const TChartLine& ramp = *data.Lines()[0];
  EXPECT_EQ(ramp.Caption, "ramp");
  EXPECT_EQ(data.Lines()[1]->Caption, "two");
  EXPECT_EQ(data.Lines()[2]->Interpolation, 1);  // digital: steps
  // 12 values: two at time 0, then ten at 0.1 through 1.0.
  ASSERT_EQ(ramp.YSeries->Count(), 12);
  EXPECT_EQ(ramp.XSeries->Count(), 12);
  // Two samples at time 0 (shown at -0.1 and 0), then 0.1 .. 1.0.
  EXPECT_NEAR(static_cast<double>(ramp.XSeries->Value(0)), -0.1, 1e-15);
  EXPECT_NEAR(static_cast<double>(ramp.XSeries->Value(11)), 1.0, 1e-15);
  EXPECT_EQ(ramp.YSeries->Value(1), 0);
  // The integrated constant 1 reaches 1.0 after one second.
  EXPECT_NEAR(static_cast<double>(ramp.YSeries->Value(11)), 1.0, 1e-15);
  EXPECT_EQ(ramp.YSeries->Capacity(), 12);  // trimmed by Finish, exactly enough
  EXPECT_EQ(ramp.Colour, CurveColors[0]);
  EXPECT_EQ(data.Lines()[1]->Colour, CurveColors[1]);
  EXPECT_EQ(ramp.Extra1, 10000000 + 10000);
  // A group entry and one entry per curve.
  ASSERT_EQ(data.LegendItems().size(), 4u);
  // The legend holds one group entry followed by one entry for each of the three curves.
  EXPECT_EQ(data.LegendItems()[0]->Caption, Translate("ids_timefrm_group") + " 0");
  EXPECT_EQ(data.LegendItems()[3]->ImageIndex, stDigital);
}

TEST(TimeCommand, ProbesFindTheirChartDataByBlock) {
  // The first probe block's probe has no function (its input was unlinked); the second
  // block's curves must still land in the second chart data.
  TBlock first("P1"), second("P2");
  TCommand cmd([&](TTimeSystem& s) {
    BuildSources(s);
    auto* p = new TProbeFunction(&s);
    p->SetBlock(&second);
    p->SetPortRef(1, -2);
  });
  TChartData d1, d2;
  cmd.Context.ProbeData = {&d1, &d2};
  cmd.Context.ProbeBlocks = {&first, &second};
  cmd.Execute();
  // The first block has no probe function, so its chart data stay empty; the second block's curve
  // goes to the second chart data because matching is by block, not by position.
  EXPECT_TRUE(d1.Lines().empty());
  ASSERT_EQ(d2.Lines().size(), 1u);
  EXPECT_EQ(d2.Lines()[0]->Caption, "two");

  // No probe block has a linked input: the compiler's "All outputs" probe, which has no
  // block, records the open outputs into the first chart data.
  TCommand all([&](TTimeSystem& s) {
    BuildSources(s);
    auto* p = new TProbeFunction(&s);
    p->Caption = Translate("ids_timefrm_alloutputs");
    p->SetPortRef(1, -1);
    p->SetPortRef(2, -2);
  });
  TChartData a1, a2;
  all.Context.ProbeData = {&a1, &a2};
  all.Context.ProbeBlocks = {&first, &second};
  all.Execute();
  // A probe without a block sends its two curves to the first chart data, titled with its caption.
  ASSERT_EQ(a1.Lines().size(), 2u);
  EXPECT_EQ(a1.Title, Translate("ids_timefrm_alloutputs"));
  EXPECT_EQ(a1.Lines()[0]->Caption, "ramp");
  EXPECT_EQ(a1.Lines()[0]->YSeries->Count(), 12);
  EXPECT_TRUE(a2.Lines().empty());
}

TEST(TimeCommand, ParameterSetsAndColourModes) {
  for (std::uint8_t mode : {0, 1}) {
    TBlock probeBlock("Scope");
    TCommand cmd([&](TTimeSystem& s) {
      BuildSources(s);
      auto* p = new TProbeFunction(&s);
      p->SetBlock(&probeBlock);
      p->SetPortRef(1, -2);
    });
    TChartData data;
    cmd.Context.ProbeData = {&data};
    cmd.Context.ProbeBlocks = {&probeBlock};
    cmd.Context.Props.ParamVariation = true;
    cmd.Context.Props.ParamSetCount = 5;
    // With ParamSetCount 5 and 3 passed in, EffectiveSetCount gives 2, so sets 1 and 2 run and the
    // captions carry "(1) " and "(2) ".
    cmd.Context.Props.EffectiveSetCount = EffectiveSetCount(cmd.Context.Props, 3);
    cmd.Context.Props.ParamSetColorMode = mode;
    cmd.Execute();
    ASSERT_EQ(data.Lines().size(), 2u) << int(mode);  // sets 1 and 2
    EXPECT_EQ(data.Lines()[0]->Caption, "(1) two");
    EXPECT_EQ(data.Lines()[1]->Caption, "(2) two");
    // Colour mode 0 gives every set the same colour; mode 1 gives each set the next colour.
    EXPECT_EQ(data.Lines()[1]->Colour, mode == 0 ? CurveColors[0] : CurveColors[1]);
    EXPECT_FALSE(AddNoParamSetHint(cmd.Context));
  }
}

TEST(TimeCommand, VariationWithoutCurvesGivesTheHint) {
  TCommand cmd(BuildSources);
  TChartData data;
  cmd.Context.ProbeData = {&data};
  cmd.Context.Props.ParamVariation = true;
  cmd.Context.Props.EffectiveSetCount = EffectiveSetCount(cmd.Context.Props, 1);
  // With the default set count and 1 passed in, no set is left to run.
  EXPECT_EQ(cmd.Context.Props.EffectiveSetCount, 0);
  cmd.Execute();
  // A variation that produced no curves adds exactly one log entry, code 201.
  EXPECT_TRUE(AddNoParamSetHint(cmd.Context));
  ASSERT_EQ(cmd.Log.Count(), 1);
  EXPECT_EQ(cmd.Log.Get(0)->Code, 201);
}

TEST(TimeCommand, XYPairsAndCaptions) {
  TBlock xyBlock("XY");
  TCommand cmd([&](TTimeSystem& s) {
    BuildSources(s);
    auto* xy = new TXYFunction(&s);
    xy->Caption = "Phase portrait";
    xy->SetBlock(&xyBlock);
    xy->SetPortRef(1, -1);
    xy->SetPortRef(2, -2);
    // Ports 1 and 2 are the x and y of the first pair; only that pair is marked used, so one line
    // comes out.
    xy->SetPortCount(6);
    xy->PairUsed[0] = true;
  });
  TChartData data;
  cmd.Context.XYData = {&data};
  cmd.Context.XYBlocks = {&xyBlock};
  cmd.Execute();
  // The chart is titled with the function's caption, not with the block's name.
  EXPECT_EQ(data.Title, "Phase portrait");
  ASSERT_EQ(data.Lines().size(), 1u);
  EXPECT_EQ(data.Lines()[0]->XSeries->Name, "x1: ramp");
  EXPECT_EQ(data.Lines()[0]->YSeries->Count(), 12);
  // An XY legend caption joins the x and y captions with "%*%".
  EXPECT_EQ(data.LegendItems().back()->Caption, "x1: ramp%*%y1: two");
}

TEST(TimeCommand, CaptionsAndArithmetic) {
  // Number 1 and set 0 add nothing; a higher number adds "2. " and a set adds "(3) ", the number
  // first.
  EXPECT_EQ(TimeCurveCaption("y", 1, 0), "y");
  EXPECT_EQ(TimeCurveCaption("y", 1, 3), "(3) y");
  EXPECT_EQ(TimeCurveCaption("y", 2, 0), "2. y");
  EXPECT_EQ(TimeCurveCaption("y", 2, 3), "2. (3) y");
  EXPECT_EQ(XYCurveCaption(2, "a", "b", 3, 1), "3. (1) x2: a%*%3. (1) y2: b");
  TSimProps p(0);
  p.ParamSetCount = 5;
  // 5 sets with 3 passed in leave 2; a count of 0 gives 1 whatever is passed.
  EXPECT_EQ(EffectiveSetCount(p, 3), 2);
  p.ParamSetCount = 0;
  EXPECT_EQ(EffectiveSetCount(p, 9), 1);
  // 0.10001 differs from 0.1 by 1e-4 relative and counts as the same; 0.1002 differs by 2e-3 and
  // does not.
  EXPECT_TRUE(SameSamplingTime(0.1L, 0.10001L));
  EXPECT_FALSE(SameSamplingTime(0.1L, 0.1002L));
}

}  // namespace
}  // namespace cvx
