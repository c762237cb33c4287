// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_GenericBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CVX_DrawTest_support.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// Registers the test classes and the control block classes once for the suite, before any test
// creates objects with NewObject.
class GenericBlocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTestClasses();
    RegisterControlBlockClasses();
  }
};

// ---------------------------------------------------------------------------------------------
// Probes and the XY graph

struct TPortExpectation {
  // Expected ClassName() of the node at this port.
  const char* NodeClass;
  // Expected position as GetPosition() reports it, in the same coordinates as the expected frame
  // bounds.
  TPoint At;
  // Compared with the node's Direction(), which is one of the NodeDirection values.
  std::int32_t Direction;
};

// One expected block layout: ports in Ports() order, member 0 as the frame, an optional ellipse
// member and whether GetArrow() returns an arrow.
struct TShapeCase {
  const char* Name;
  // Factory, so each case builds a fresh block that the loop's unique_ptr owns and frees.
  std::function<TControlBlock*()> Make;
  std::vector<TPortExpectation> Ports;
  TRect Frame;
  bool Rounded;
  TRect Ellipse;  // empty: none
  bool Arrow;
};

TEST_F(GenericBlocks, ProbeAndGraphNodesAndShapes) {
  const TShapeCase cases[] = {
      {"time probe",
       [] { return NewObject<TTimeProbe>(); },
       {{"TMultiInputNode", {400, 700}, NodeDirection::Input}},
       {0, 0, 800, 1000},
       true,
       {200, 500, 600, 900},
       false},
      {"frequency probe",
       [] { return NewObject<TBodeProbe>(); },
       {{"TMultiInputNode", {900, 400}, NodeDirection::Input},
        {"TSingleOutputNode", {300, 400}, NodeDirection::Output}},
       {0, 0, 1200, 800},
       true,
       {700, 200, 1100, 600},
       false},
      {"XY graph",
       [] { return NewObject<TXYGraph>(); },
       {{"TBlockNode", {0, 200}, NodeDirection::Input},
        {"TBlockNode", {0, 600}, NodeDirection::Input},
        {"TBlockNode", {400, 1200}, NodeDirection::Input},
        {"TBlockNode", {800, 1200}, NodeDirection::Input},
        {"TBlockNode", {1200, 200}, NodeDirection::Input},
        {"TXYNode", {1200, 600}, NodeDirection::Input}},
       {0, 0, 1200, 1200},
       false,
       {},
       false},
      {"slide block",
       [] { return NewObject<TSlideObject>(); },
       {{"TBlockNode", {1000, 400}, NodeDirection::Output}},
       {0, 0, 1000, 800},
       false,
       {},
       true},
  };
  // SCOPED_TRACE puts the case name on every failure, and the index is streamed after each port
  // check, so a failure names both the block and the port.
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TControlBlock> block(c.Make());
    const std::vector<TNode*> ports = block->Ports();
    // ASSERT rather than EXPECT, so a count mismatch ends the case before the index loop reads
    // past either vector.
    ASSERT_EQ(ports.size(), c.Ports.size());
    for (std::size_t i = 0; i < ports.size(); ++i) {
      EXPECT_STREQ(ports[i]->ClassName(), c.Ports[i].NodeClass) << i;
      EXPECT_EQ(ports[i]->GetPosition(), c.Ports[i].At) << i;
      EXPECT_EQ(ports[i]->Direction(), c.Ports[i].Direction) << i;
    }
    // The frame must be member 0. ASSERT_TRUE stops the case on a null cast before GetBounds is
    // called.
    auto* frame = dynamic_cast<TRectObject*>(block->GetMember(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetBounds(), c.Frame);
    EXPECT_EQ(frame->Rounded(), c.Rounded);
    EXPECT_EQ(frame->GetPenWidth(), 60);
    // If several members are ellipses, only the last one found is checked. A case with an empty
    // Ellipse requires that no member is an ellipse at all.
    TEllipseObject* ellipse = nullptr;
    for (TDrawObject* m : block->GetMemberList())
      if (auto* e = dynamic_cast<TEllipseObject*>(m)) ellipse = e;
    if (IsEmptyRect(c.Ellipse)) {
      EXPECT_EQ(ellipse, nullptr);
    } else {
      ASSERT_TRUE(ellipse);
      EXPECT_EQ(ellipse->GetBounds(), c.Ellipse);
      // The ellipse must carry SymbolFrame and must not carry AffectsAxes.
      EXPECT_TRUE(ellipse->HasOption(DrawOption::SymbolFrame));
      EXPECT_FALSE(ellipse->HasOption(DrawOption::AffectsAxes));
    }
    EXPECT_EQ(block->GetArrow() != nullptr, c.Arrow);
  }
}

// Checks the fixed class data of each block kind against expected values: dialog pages, help
// contexts, caption id, the XY graph's columns and the slide block's kind and name.
TEST_F(GenericBlocks, ProbeClassData) {
  std::unique_ptr<TTimeProbe> time(NewObject<TTimeProbe>());
  EXPECT_EQ(time->ClassData().DialogPages, 2);
  EXPECT_FALSE(time->ClassData().HasDisplayOptions);
  EXPECT_EQ(time->HelpContext(), 1247);
  EXPECT_EQ(time->CaptionId(), 1311);
  std::unique_ptr<TXYGraph> xy(NewObject<TXYGraph>());
  // DisplayColumns() is a bit set, so a zero result after masking with Unit means the unit column
  // is not shown.
  EXPECT_EQ(xy->DisplayColumns() & DisplayColumn::Unit, 0u);
  EXPECT_EQ(xy->HelpContext(), 1245);
  std::unique_ptr<TSlideObject> slide(NewObject<TSlideObject>());
  EXPECT_EQ(slide->BlockKind(), 3);
  EXPECT_EQ(slide->GetName(), "Slide");
}

TEST_F(GenericBlocks, ProbeFunctions) {
  auto drawing = std::unique_ptr<TDrawing>(NewObject<TDrawing>());
  auto* probe = NewObject<TTimeProbe>();
  drawing->AddMember(probe);
  TNode* input = probe->Ports()[0];
  // Two wires end on the probe's single input node, the second starting 500 lower than the first.
  // Their ends are renumbered 5 and 6, and the probe function's port refs are these numbers
  // negated.
  for (int i = 0; i < 2; ++i) {
    const TPoint p = input->GetPosition();
    TWire* wire = AddTestWire(*drawing, {TPoint{p.X - 3000, p.Y + 500 * i}, p});
    ConnectNodes(wire->End(1), input, LinkKind::Signal);
    wire->End(1)->ResetNumber(5 + i);
  }
  // CreateFunction turns the line break into one space and drops the trailing space, giving the
  // caption "Out put".
  probe->SetLabelText("Out\r\nput ");
  TMultiFunction system;
  probe->CreateFunction(system);
  ASSERT_EQ(system.Children.size(), 1u);
  auto* fn = dynamic_cast<TProbeFunction*>(system.Children[0]);
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->Caption, "Out put");
  ASSERT_EQ(fn->GetPortCount(), 2);
  EXPECT_EQ(fn->GetPortRef(1), -5);
  EXPECT_EQ(fn->GetPortRef(2), -6);

  auto* xy = NewObject<TXYGraph>();
  drawing->AddMember(xy);
  std::int32_t number = 10;
  // The six XY ports are numbered 10 to 15 in Ports() order. Port k of the function then refers to
  // -(9 + k), so port 1 gives -10 and port 6 gives -15.
  for (TNode* port : xy->Ports()) port->ResetNumber(number++);
  xy->CreateFunction(system);
  xy->ConnectFunction();
  auto* xyFn = dynamic_cast<TXYFunction*>(xy->SimFunction());
  ASSERT_TRUE(xyFn);
  for (int port = 1; port <= 6; ++port) EXPECT_EQ(xyFn->GetPortRef(port), -(9 + port));
  // No wire is attached to the XY graph, and its first pair is not marked as used.
  EXPECT_FALSE(xyFn->PairUsed[0]);
}

// ---------------------------------------------------------------------------------------------
// The slider

TEST_F(GenericBlocks, SliderLayoutAndMapping) {
  TSlideControl slider;
  // At 100 by 200 the scale spans y 50 to 180. Value 0 maps to the bottom (180), 10 maps to the
  // top (50), and 5 maps to the midpoint 115, which ValueAtY maps back to 5.
  slider.SetSize(100, 200);
  EXPECT_EQ(slider.ValueBoxRect(), (TRect{5, 10, 95, 30}));
  EXPECT_EQ(slider.ScaleRect(), (TRect{0, 50, 100, 180}));
  EXPECT_EQ(slider.YOfValue(0), 180);
  EXPECT_EQ(slider.YOfValue(10), 50);
  EXPECT_EQ(slider.YOfValue(5), 115);
  EXPECT_NEAR(static_cast<double>(slider.ValueAtY(115)), 5.0, 1e-15);
  EXPECT_EQ(slider.TickEndX(), 60);
  // Ticks 13 apart, track 40 wide: the thumb is 13 high around y(5).
  EXPECT_EQ(slider.ThumbRect(), (TRect{60, 109, 100, 122}));

  int changes = 0;
  slider.OnChange = [&](TSlideControl&) { ++changes; };
  // x 10 lies left of the thumb's 60..100 range, so the press returns false and no drag starts.
  EXPECT_FALSE(slider.MouseDown(TPoint{10, 115})) << "left of the thumb";
  ASSERT_TRUE(slider.MouseDown(TPoint{80, 118}));
  // The thumb is centred on y(5) = 115 and the press is at 118, so the grab offset is 115 - 118 =
  // -3.
  EXPECT_EQ(slider.GrabOffset(), -3);
  // The value at 98 - 3 = 95 is 6.54, snapped to 6.5.
  slider.MouseMove(TPoint{80, 98});
  EXPECT_EQ(slider.Value(), 6.5L);
  // A pointer far above the scale clamps the value at the top of the range.
  slider.MouseMove(TPoint{80, -400});
  EXPECT_EQ(slider.Value(), 10) << "kept within Max";
  slider.MouseMove(TPoint{80, 900});
  EXPECT_EQ(slider.Value(), 0) << "kept within Min";
  // Each of the three moves changed the value, and OnChange ran once for each.
  EXPECT_EQ(changes, 3);
  slider.MouseUp(TPoint{80, 900});
  // After MouseUp, moves no longer drag, so the value stays at 0.
  slider.MouseMove(TPoint{80, 115});
  EXPECT_EQ(slider.Value(), 0) << "no drag after release";
}

// Each degenerate setting must still give a thumb at least 6 high, finite values from a drag and
// from ValueAtY(0), and a Paint call that returns.
TEST_F(GenericBlocks, SliderDegenerateRangesDoNotDivideByZero) {
  const struct {
    const char* Name;
    std::function<void(TSlideControl&)> Setup;
    // An Expected of -1 marks cases where only finiteness is checked, because the exact check
    // below runs only when Expected >= 0.
    Extended Expected;
  } cases[] = {
      {"Min = Max", [](TSlideControl& s) { s.Min = s.Max = 3; }, 3},
      {"zero-height scale", [](TSlideControl& s) { s.SetSize(100, 0); }, 5},
      {"resolution 0", [](TSlideControl& s) { s.Resolution = 0; }, -1},
      {"zero tick step", [](TSlideControl& s) { s.TickStep = 0; }, 6.5L},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSlideControl slider;
    slider.SetSize(100, 200);
    c.Setup(slider);
    slider.SetValue(5);  // places the thumb under the current settings
    const TRect thumb = slider.ThumbRect();
    EXPECT_GE(thumb.Bottom - thumb.Top, 6);
    // Pressing the middle of the thumb starts a drag. The move to y 95 gives 6.5 under default
    // settings, as in SliderLayoutAndMapping, so only the degenerate setting changes the result.
    slider.MouseDown(TPoint{(thumb.Left + thumb.Right) / 2, (thumb.Top + thumb.Bottom) / 2});
    slider.MouseMove(TPoint{80, 95});
    EXPECT_TRUE(std::isfinite(slider.Value()));
    if (c.Expected >= 0) {
      EXPECT_EQ(slider.Value(), c.Expected);
    }
    EXPECT_TRUE(std::isfinite(slider.ValueAtY(0)));
    TRecordingCanvas canvas;
    slider.Paint(canvas, TRect{0, 0, 100, 200}, 8);
  }
  TSlideControl slider;
  slider.SetSize(100, 200);
  slider.Resolution = 0;
  // With Resolution 0, SnapValue returns its input unchanged.
  EXPECT_EQ(slider.SnapValue(6.54L), 6.54L) << "no rounding without a resolution";
}

TEST_F(GenericBlocks, ControlObjectStreamRoundTrip) {
  std::unique_ptr<TControlObject> object(NewObject<TControlObject>());
  object->SetBounds(TRect{0, 0, 1000, 800});
  auto slider = std::make_unique<TSlideControl>();
  slider->ComponentName = "Slider1";
  slider->SetSize(120, 96);
  slider->Max = 20;
  slider->Resolution = 0.25L;
  // 12.25 is a multiple of the 0.25 resolution and lies within Max 20, so the value reads back
  // exactly.
  slider->SetValue(12.25L);
  object->SetControl(std::move(slider));
  const TBytes first = WriteTree(object.get());
  auto back = ReadTreeAs<TControlObject>(first);
  ASSERT_TRUE(back);
  auto* read = dynamic_cast<TSlideControl*>(back->Control());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Value(), 12.25L);
  EXPECT_EQ(read->Max, 20);
  EXPECT_EQ(read->ComponentName, "Slider1");
  EXPECT_EQ(read->Width(), 120);
  // Writing the read tree again must give the same bytes. They are compared as hex strings so that
  // a mismatch prints readably.
  EXPECT_EQ(ToHex(WriteTree(back.get())), ToHex(first));
}

TEST_F(GenericBlocks, ControlStreamsOfOtherClassesAreRefused) {
  std::unique_ptr<TControlObject> object(NewObject<TControlObject>());
  auto slider = std::make_unique<TSlideControl>();
  slider->ComponentName = "Slider1";
  slider->SetSize(120, 96);
  object->SetControl(std::move(slider));
  const std::string good = ToHex(WriteTree(object.get()));
  // Builds the hex text of byte 6, a one-byte length and the characters. This is the pattern the
  // cases search for in the written stream.
  const auto text = [](const std::string& s) {
    TBytes b{6, static_cast<std::uint8_t>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return ToHex(b);
  };
  const struct {
    const char* Name;
    std::string From, To;
  } cases[] = {
      {"another class", text("TSlideControl"), text("TButtonCtrl12")},
      {"component name too long", text("Slider1"),
       ToHex(TBytes{12, 0, 1, 0, 0}) + " " + ToHex(TBytes(256, 'a'))},
      {"negative width", ToHex(TBytes{2, 120, 2, 96}), ToHex(TBytes{2, 0x88, 2, 96})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string hex = good;
    const auto at = hex.find(c.From);
    // Each pattern must occur in the good stream, otherwise the replace would leave it unchanged
    // and the throw check would test nothing.
    ASSERT_NE(at, std::string::npos);
    hex.replace(at, c.From.size(), c.To);
    EXPECT_THROW(ReadList(Hex(hex)), EReadError);
  }
}

// ---------------------------------------------------------------------------------------------
// The slide block in a run

TSimStep Step(std::int64_t index, int stage) {
  // Each step is 0.01 long and starts at index × 0.01, so index 2 runs at time 0.02.
  TSimStep step;
  step.StepIndex = index;
  step.Stage = stage;
  step.StepSize = 0.01L;
  step.Time = 0.01L * static_cast<Extended>(index);
  return step;
}

TEST_F(GenericBlocks, SlideBlockOutputFollowsTheSliderAtTheNextStep) {
  std::unique_ptr<TSlideObject> block(NewObject<TSlideObject>());
  TSlideControl* slider = block->Slider();
  ASSERT_TRUE(slider);
  slider->SetValue(2.5L);
  // The output port gets node number 1. GetPortRef(2) reports this number, and evaluate reads the
  // output from NodeValues[1].
  block->Ports()[0]->ResetNumber(1);

  TMultiFunction system;
  system.SetNodeCount(1);
  block->CreateFunction(system);
  block->ConnectFunction();
  auto* fn = dynamic_cast<TSlideFunction*>(block->SimFunction());
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->GetPortRef(2), 1);
  slider->SetValue(3);  // before configuration: configuration reads it
  block->UpdateFunction(TSimProps{}, 0);
  // UpdateFunction copies the slider's current value, 3, into the function's Value.
  EXPECT_EQ(fn->Value, 3);

  // Runs one stage of a step and writes the output, then returns what node 1 holds.
  const auto evaluate = [&](std::int64_t index, int stage) {
    fn->Calculate(Step(index, stage));
    fn->WriteOutput();
    return system.NodeValues[1];
  };
  EXPECT_EQ(evaluate(0, 0), 3);
  EXPECT_EQ(evaluate(1, 1), 3);
  slider->SetValue(7.5L);  // the user moves the slider during step 1
  EXPECT_EQ(evaluate(1, 2), 3) << "the step under way keeps its value";
  EXPECT_EQ(evaluate(2, 1), 7.5L) << "the next step takes the new value";

  // A copy of the block drives its own function from its own slider.
  std::unique_ptr<TSlideObject> copy(dynamic_cast<TSlideObject*>(CopyObject(*block)));
  ASSERT_TRUE(copy && copy->Slider());
  copy->Slider()->SetValue(1);
  // The original keeps 7.5 while the copy's link follows the copy's own slider.
  EXPECT_EQ(block->Link()->Get(), 7.5L);
  EXPECT_EQ(copy->Link()->Get(), 1);
}

TEST_F(GenericBlocks, SlideBlockStreamsItsSlider) {
  std::unique_ptr<TSlideObject> block(NewObject<TSlideObject>());
  block->Slider()->SetValue(8);
  const TBytes first = WriteTree(block.get());
  auto back = ReadTreeAs<TSlideObject>(first);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->Slider());
  EXPECT_EQ(back->Slider()->Value(), 8);
  // After reading, the link already holds the streamed value 8 without any further SetValue.
  EXPECT_EQ(back->Link()->Get(), 8);
  back->Slider()->SetValue(9);
  EXPECT_EQ(back->Link()->Get(), 9) << "the slider of a read block feeds its link";
  // A second read and rewrite of the first stream must reproduce its bytes exactly.
  EXPECT_EQ(ToHex(WriteTree(ReadTreeAs<TSlideObject>(first).get())), ToHex(first));
}

TEST_F(GenericBlocks, BlockArrow) {
  std::unique_ptr<TBlockArrow> arrow(NewObject<TBlockArrow>());
  arrow->PlaceAt(TPoint{800, 600});
  // The corners are 75 to either side of the placed point: the base at x 800 - 75 spans y 600 ±
  // 75, and the tip is at (800 + 75, 600).
  EXPECT_EQ(arrow->CornerPoints(), (std::vector<TPoint>{{725, 525}, {725, 675}, {875, 600}}));
  EXPECT_TRUE(arrow->Closed());
  EXPECT_EQ(arrow->GetFillColor(), ColorBlack);
  EXPECT_EQ(arrow->GetEditableOptions(), 0x06000004u);
  // None of these option bits may be set on the arrow.
  for (std::uint32_t option : {0x40u, 0x10u, 0x8000u, 0x4u}) EXPECT_FALSE(arrow->HasOption(option));
}

}  // namespace
}  // namespace cvx
