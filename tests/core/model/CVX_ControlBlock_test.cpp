// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_ControlBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "CVX_DrawTest_support.h"
#include "base/CVX_Multilingual.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"
#include "model/CVX_Wire.h"
#include "platform/CVX_RecordingCanvas.h"

namespace cvx {
namespace {

using namespace test;

// A catalogue-like block: gain (key 6), discrete-time option, sampling period; an input at
// (0, 400) and an output at (1000, 400); a single-input single-output function.
class TTestGainBlock : public TStandardBlock {
  CVX_STREAMABLE(TTestGainBlock)
 public:
  // The gain item uses key 6 with default 1, no bounds and AlwaysShow set. It is followed by the
  // discrete-time and sampling-period items, three data items in all.
  static constexpr TItemDecl kItems[] = {
      {.Key = 6, .CaptionId = 1000, .Symbol = "K", .Default = 1, .Min = -kOpenEnd,
       .Max = kOpenEnd, .AlwaysShow = true},
      kDiscreteTimeItem,
      kSamplingPeriodItem,
  };
  // The label text id 1318 is the default label that ErrorLogLinesNameTheBlockByItsLabel expects
  // through TranslateNumber.
  static constexpr TBlockDecl kDecl{.LabelTextId = 1318,
                                    .CaptionId = 1319,
                                    .FunctionClass = &MakeFunction<TSISOFunction>,
                                    .Items = kItems};
  const TBlockDecl* Declaration() const override { return &kDecl; }
  void InitClassData() override {
    TStandardBlock::InitClassData();
    // Block kind 2 is what BlockKinds expects to see as bit 1 << 2 in the collected mask.
    m_class.BlockKind = 2;
  }
  void CreatePorts() override {
    CreatePortNode<TBlockNode>(*this, TPoint{0, 400}, NodeDirection::Input);
    CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
  }
  // With ports numbered 1 and 2, FunctionHooks shows this yields references -1 for the input and 2
  // for the output.
  void ConnectFunction() override { ConnectSISOFunction(); }
};

// A block whose ports are all variable.
class TTestVarBlock : public TStandardBlock {
  // This class has no declaration and no fixed ports, so its ports come only from
  // SetVariablePorts.
  CVX_STREAMABLE(TTestVarBlock)
};

constexpr std::int32_t TestGainBlockId = 9201;
constexpr std::int32_t TestVarBlockId = 9202;

class ControlBlock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTestClasses();
    RegisterControlBlockClasses();
    RegisterCopyClass<TTestGainBlock>(TestGainBlockId);
    RegisterCopyClass<TTestVarBlock>(TestVarBlockId);
  }

  // The drawing gets a fake window; ErrorLogLinesNameTheBlockByItsLabel reads block-reported
  // errors from this window's log.
  ControlBlock() : m_drawing(NewObject<TDrawing>()) { m_drawing->SetWindow(&m_window); }
  // The view store and BlockSettings() are shared state that tests change. Resetting them here
  // keeps one test's views or settings from reaching the next.
  ~ControlBlock() override {
    ResetBlockViewStore();
    BlockSettings() = TBlockSettings{};
  }

  template <class T>
  T* AddBlock(const TPoint& topLeft = TPoint{}) {
    T* block = NewObject<T>();
    block->MoveBy(topLeft.X, topLeft.Y);
    m_drawing->AddMember(block);
    return block;
  }

  // A wire whose end 1 lies on node and is linked to it.
  TWire* WireTo(TNode* node, std::int32_t length = -2000) {
    const TPoint p = node->GetPosition();
    TWire* wire = AddTestWire(*m_drawing, {TPoint{p.X + length, p.Y}, p});
    ConnectNodes(wire->End(1), node, LinkKind::Signal);
    return wire;
  }

  TFakeWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
};

// Y positions are taken in port order for one direction only, so the tables can compare input and
// output columns separately.
std::vector<std::int32_t> PortYs(const TControlBlock& block, std::int32_t direction) {
  std::vector<std::int32_t> ys;
  for (TNode* n : block.Ports())
    if (n->Direction() == direction) ys.push_back(n->GetPosition().Y);
  return ys;
}

// ---------------------------------------------------------------------------------------------
// Creation, parameters, display

TEST_F(ControlBlock, NewBlockHasItsSymbolPortsAndItems) {
  auto* block = AddBlock<TTestGainBlock>();
  EXPECT_FALSE(block->HasOption(DrawOption::Decomposable));
  EXPECT_FALSE(block->HasOption(DrawOption::Rotate));
  // The 1000 by 800 frame matches ports at x 0 and 1000 on y 400.
  EXPECT_EQ(block->FrameRect(), (TRect{0, 0, 1000, 800}));
  ASSERT_TRUE(block->GetArrow());
  EXPECT_EQ(block->GetArrow()->GetCenter(), (TPoint{800, 600}));
  ASSERT_EQ(block->Ports().size(), 2u);
  EXPECT_TRUE(block->GetMember(block->MemberCount() - 1)->AsNode() == nullptr)
      << "label and display follow the nodes";
  EXPECT_EQ(block->DataItemCount(), 3);
  EXPECT_EQ(block->FindDataItem(6)->Symbol(), "K");
  EXPECT_EQ(block->FindDataItem(DataKey::SamplingPeriod)->PageId(), DataPage::DiscreteTime);
  // Layout version 10 is the value that StoredCountsAndReferencesAreChecked finds near the start
  // of the stored counts.
  EXPECT_EQ(block->LayoutVersion(), 10);
  ASSERT_TRUE(block->DataDisplay());
  EXPECT_TRUE(block->DataDisplay()->IsVisible()) << "the gain is always shown";
}

TEST_F(ControlBlock, ParameterDisplayRowsAndEditing) {
  auto* block = AddBlock<TTestGainBlock>();
  TBlockData* gain = block->FindDataItem(6);
  TBlockData* period = block->FindDataItem(DataKey::SamplingPeriod);
  // Only the gain row is listed, because the period is shown only once discrete time is switched
  // on.
  EXPECT_EQ(block->ItemCount(), 1) << "the period needs the discrete-time option";
  // The default columns: symbol, value, unit.
  EXPECT_EQ(block->CellText(0, 0), "K");
  EXPECT_EQ(block->CellText(1, 0), "1");
  EXPECT_EQ(block->CellText(2, 0), "");
  EXPECT_EQ(block->EditorOf(1, 0), TEditorKind::Float);
  EXPECT_EQ(block->EditorOf(0, 0), TEditorKind::None);

  block->FindDataItem(DataKey::DiscreteTime)->SetBoolean(true);
  period->SetUnit("ms");
  ASSERT_EQ(block->ItemCount(), 2);
  // The period's default of 0.1 s shows as "100" once its unit is ms, and the entry "20" is stored
  // in seconds as 0.02.
  EXPECT_EQ(block->CellText(1, 1), "100") << "0.1 s shown in ms";
  block->SetCellText(1, 1, "20");
  EXPECT_NEAR(static_cast<double>(period->GetValue(0)), 0.02, 1e-15);
  // The period's lower bound 1e-100 only marks "above zero" for the dialog; the table lets
  // 0 and less through and gives its edit control no limits.
  EXPECT_FALSE(block->EditorRange(1, 1).Lower);
  EXPECT_FALSE(block->EditorRange(1, 1).Upper);
  block->SetCellText(1, 1, "0");
  EXPECT_EQ(period->GetValue(0), 0);
  block->SetCellText(1, 1, "-5");
  EXPECT_NEAR(static_cast<double>(period->GetValue(0)), -0.005, 1e-15);
  // A real range holds, in the unit shown.
  period->SetMin(0.001L);
  period->SetMax(1);
  const TValueRange range = block->EditorRange(1, 1);
  ASSERT_TRUE(range.Lower && range.Upper);
  EXPECT_NEAR(static_cast<double>(*range.Lower), 1, 1e-12);
  EXPECT_NEAR(static_cast<double>(*range.Upper), 1000, 1e-12);
  block->SetCellText(1, 1, "20");
  const Extended entered = period->GetValue(0);
  // "1500" lies above 1000, "0.5" below 1, and "abc" is not a number. Each leaves the stored 20 ms
  // unchanged.
  for (const char* refused : {"1500", "0.5", "abc"}) {
    block->SetCellText(1, 1, refused);
    EXPECT_EQ(period->GetValue(0), entered) << refused;
  }
  EXPECT_FALSE(block->EditorRange(0, 1).Lower) << "no edit control for the symbol column";

  // Once AlwaysShow is cleared, a changed gain is listed only while ShowChangedParams is on, which
  // gives two rows with the period.
  BlockSettings().ShowChangedParams = false;
  gain->SetAlwaysShow(false);
  gain->SetValue(0, 3);
  EXPECT_EQ(block->ItemCount(), 1) << "changed but not shown without the setting";
  BlockSettings().ShowChangedParams = true;
  EXPECT_EQ(block->ItemCount(), 2);

  // The caption column takes the symbol's place, so column indices still run caption, value, unit.
  block->SetDisplayColumns(DisplayColumn::Caption | DisplayColumn::Value | DisplayColumn::Unit);
  EXPECT_EQ(block->CellText(0, 0), gain->GetCaption());
  EXPECT_EQ(block->CellText(1, 0), "3");
  EXPECT_EQ(block->CellText(2, 1), "ms");
}

// Caption and symbol cells are left-aligned, values and units right-aligned; the row of a
// parameter that holds values for several parameter sets is red, the others black.
TEST_F(ControlBlock, ParameterDisplayAlignsColumnsAndMarksVariedRowsRed) {
  auto* block = AddBlock<TTestGainBlock>();
  TBlockData* gain = block->FindDataItem(6);
  block->SetDisplayColumns(DisplayColumn::Symbol | DisplayColumn::Value | DisplayColumn::Unit);
  gain->SetUnit("ms");
  // The display is painted into a recording canvas, and each text call is described by its text,
  // its alignment, and its colour: 255 maps to red, ColorBlack to black, anything else to "?".
  const auto cellsDrawn = [&] {
    block->RefreshParamDisplay();
    TDataDisplay* display = block->DataDisplay();
    EXPECT_NE(display, nullptr);
    TRecordingCanvas canvas;
    TScaledRuler ruler(254, 254);
    if (display) display->Paint(canvas, ruler, TRect{});
    std::vector<std::string> cells;
    for (const TCanvasCall& call : canvas.Calls()) {
      if (call.Op != TCanvasOp::TextOut) continue;
      const bool right = call.State.HorzAlign == THorzTextAlign::Right;
      cells.push_back(call.Text + (right ? " right " : " left ") +
                      (call.State.TextColor == 255 ? "red" : call.State.TextColor == ColorBlack ? "black" : "?"));
    }
    return cells;
  };
  // The gain's value 1 with unit ms is drawn as "1000". The period row is absent because discrete
  // time is off.
  EXPECT_EQ(cellsDrawn(), (std::vector<std::string>{"K left black", "1000 right black", "ms right black"}));
  // Giving the gain a second parameter set with a different value turns all three of its cells
  // red.
  gain->SetValueCount(2);
  gain->SetValue(1, 2);
  EXPECT_EQ(cellsDrawn(), (std::vector<std::string>{"K left red", "1000 right red", "ms right red"}));
}

TEST_F(ControlBlock, NotifyMarksTheBlockChanged) {
  auto* block = AddBlock<TTestGainBlock>();
  // Clearing the changes and the modified flag first ensures both flags come from the SetValue
  // call alone.
  block->ClearChanges();
  block->SetModified(false);
  block->FindDataItem(6)->SetValue(0, 4);
  EXPECT_TRUE(block->Modified());
  EXPECT_TRUE(block->ChangeFlags() & ChangeFlag::Parameters);
}

TEST_F(ControlBlock, StreamRoundTripAndTheTrailingMark) {
  auto* block = AddBlock<TTestGainBlock>(TPoint{400, 200});
  block->SetParamSetCount(3);
  block->FindDataItem(6)->SetValue(2, 9);
  // Reading the bytes back and writing them again must give the same bytes, three parameter sets
  // included.
  const TBytes first = WriteTree(block);
  auto back = ReadTreeAs<TTestGainBlock>(first);
  ASSERT_TRUE(back);
  EXPECT_EQ(ToHex(WriteTree(back.get())), ToHex(first));
  EXPECT_EQ(back->ParamSetCount(), 3);
  EXPECT_EQ(back->FindDataItem(6)->GetValue(2), 9);
  ASSERT_TRUE(back->DataDisplay());
  EXPECT_EQ(back->Ports().size(), 2u);

  // The "++" at the end is written always and never checked.
  const std::string mark = ToHex(TBytes{6, 2, '+', '+'});
  // The last occurrence of the four-byte mark is replaced with other bytes, and reading must still
  // succeed.
  std::string hex = ToHex(first);
  const auto at = hex.rfind(mark);
  ASSERT_NE(at, std::string::npos);
  hex.replace(at, mark.size(), ToHex(TBytes{6, 2, 'x', 'y'}));
  EXPECT_TRUE(ReadTreeAs<TTestGainBlock>(Hex(hex)));
}

TEST_F(ControlBlock, StoredCountsAndReferencesAreChecked) {
  auto* block = AddBlock<TTestGainBlock>();
  const std::string good = ToHex(WriteTree(block));
  // LayoutVersion 10, ViewSet 0, no inner objects, items present, three items.
  const std::string counts = "02 0A 02 00 02 00 09 02 03";
  ASSERT_NE(good.find(counts), std::string::npos);
  // Each replacement changes only this stretch of the good stream, so a throw comes from the count
  // or reference that the case names.
  const auto with = [&](const std::string& replacement) {
    std::string hex = good;
    hex.replace(hex.find(counts), counts.size(), replacement);
    return Hex(hex);
  };
  const struct {
    const char* Name;
    std::string Replacement;
  } bad[] = {
      {"inner count beyond the limit", "02 0A 02 00 04 FF FF FF 7F 09 02 03"},
      {"negative inner count", "02 0A 02 00 02 FF 09 02 03"},
      {"item count beyond the limit", "02 0A 02 00 02 00 09 03 11 27"},
      {"item count beyond the stream", "02 0A 02 00 02 00 09 03 00 10"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(ReadList(with(c.Replacement)), EReadError);
  }
  // An inner object that is the block itself is left out.
  auto back = ReadTreeAs<TTestGainBlock>(with("02 0A 02 00 02 01 02 00 09 02 03"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->InnerObjects()->empty());
  EXPECT_EQ(back->DataItemCount(), 3);
}

// A drawing of every kind of block in this module, written once.
TEST_F(ControlBlock, TruncatedAndMutatedStreamsEndCleanly) {
  AddBlock<TTestGainBlock>()->SetParamSetCount(2);
  AddBlock<TSlideObject>(TPoint{3000, 0});
  AddBlock<TTimeProbe>(TPoint{6000, 0});
  AddBlock<TXYGraph>(TPoint{9000, 0});
  auto* custom = AddBlock<TControlBlock>(TPoint{12000, 0});
  custom->AddInnerObject(NewObject<TTestGainBlock>());
  const TBytes bytes = WriteTree(m_drawing.get());
  ASSERT_TRUE(ReadTreeAs<TDrawing>(bytes));

  // Prefixes every 7 bytes, from the empty one upward, must all throw EReadError instead of
  // yielding a partial tree.
  for (std::size_t n = 0; n < bytes.size(); n += 7) {
    const TBytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_THROW(ReadList(prefix), EReadError) << "prefix of " << n << " bytes";
  }

  const char* given = std::getenv("CORVIX_TEST_SEED");
  // The seed comes from CORVIX_TEST_SEED when set and from a fixed default otherwise. The trace
  // prints it so a failing round can be repeated.
  const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : 20261213u;
  SCOPED_TRACE(::testing::Message() << "CORVIX_TEST_SEED=" << seed);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
  std::uniform_int_distribution<int> value(0, 255);
  std::uniform_int_distribution<int> changes(1, 4);
  // There are 200 rounds, each overwriting 1 to 4 random bytes. Any std::exception is accepted;
  // only a crash or an object that cannot be written back and freed fails the test.
  for (int round = 0; round < 200; ++round) {
    TBytes mutated = bytes;
    for (int k = changes(random); k > 0; --k)
      mutated[position(random)] = static_cast<std::uint8_t>(value(random));
    try {
      // What reads must also write and go away in one piece.
      for (const auto& obj : ReadList(mutated)) (void)WriteTree(obj.get());
    } catch (const std::exception&) {
    }
  }
}

TEST_F(ControlBlock, DrawingWideParameters) {
  auto* a = AddBlock<TTestGainBlock>();
  auto* b = AddBlock<TTestGainBlock>(TPoint{3000, 0});
  // Mode 2 sets the default, the value of set 0 and the unit in every block that has the
  // parameter.
  ApplyParameterToAll(*m_drawing, DataKey::SamplingPeriod, "ms", 2, 0.005L);
  for (auto* block : {a, b}) {
    const TBlockData* period = block->FindDataItem(DataKey::SamplingPeriod);
    EXPECT_EQ(period->Default(), 0.005L);
    EXPECT_EQ(period->GetValue(0), 0.005L);
    EXPECT_EQ(period->Unit(), "ms");
  }
  // Mode 1 changes only the default: a's value stays 0.005 and its unit stays "ms".
  a->ApplyParameter(DataKey::SamplingPeriod, "s", 1, 0.2L);
  EXPECT_EQ(a->FindDataItem(DataKey::SamplingPeriod)->Default(), 0.2L);
  EXPECT_EQ(a->FindDataItem(DataKey::SamplingPeriod)->GetValue(0), 0.005L)
      << "mode 1: default only";
  EXPECT_EQ(a->FindDataItem(DataKey::SamplingPeriod)->Unit(), "ms");
}

TEST_F(ControlBlock, DialogExchange) {
  auto* block = AddBlock<TTestGainBlock>();
  TBlockDialogData data;
  // Filling the data returns false. The four items are the gain, discrete time, the period, and
  // the period's apply-to-all row.
  EXPECT_FALSE(block->ExchangeDialog(data, true));
  ASSERT_EQ(data.Items.size(), 4u) << "the period is followed by its apply-to-all row";
  EXPECT_EQ(data.Items[3].Key, ApplyToAllKey::SamplingPeriod);
  EXPECT_EQ(data.Items[3].CaptionId, 1626);
  EXPECT_FALSE(block->ExchangeDialog(data, false)) << "nothing edited";

  // A new gain and a set apply-to-all flag make the write-back return true. A dialog count of 1
  // ends as two parameter sets on the block.
  data.Items[0].Values = {2.5L};
  data.Items[3].Values = {1};
  data.ParamSetCount = 1;
  EXPECT_TRUE(block->ExchangeDialog(data, false));
  EXPECT_EQ(block->FindDataItem(6)->GetValue(0), 2.5L);
  EXPECT_TRUE(block->FindDataItem(DataKey::SamplingPeriod)->ApplyToAll());
  EXPECT_EQ(block->ParamSetCount(), 2);
}

TEST_F(ControlBlock, FunctionHooks) {
  TMultiFunction system;
  auto* block = AddBlock<TTestGainBlock>();
  block->CreateFunction(system);
  TSimFunction* fn = block->SimFunction();
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->Block, block);
  std::int32_t number = 0;
  // Numbering the ports 1 and 2 in port order gives the function references -1 for the input and 2
  // for the output.
  for (TNode* port : block->Ports()) port->ResetNumber(++number);
  block->ConnectFunction();
  EXPECT_EQ(fn->GetPortRef(1), -1);
  EXPECT_EQ(fn->GetPortRef(2), 2);

  fn->SetStepSize(0.01L);
  BlockSettings().LogicThreshold = 0.25L;
  block->FindDataItem(DataKey::DiscreteTime)->SetBoolean(true);
  block->SetParamSetCount(2);
  block->FindDataItem(DataKey::SamplingPeriod)->SetValue(1, 0.05L);
  // Update with set 1 on a step of 0.01: a period of 0.05 gives a SampleRatio of 5. The threshold
  // comes from the setting because the block has no threshold item.
  block->UpdateFunction(TSimProps{}, 1);
  EXPECT_TRUE(fn->Discrete);
  EXPECT_EQ(fn->SampleRatio, 5);
  EXPECT_EQ(fn->Threshold, 0.25L) << "no threshold item: the setting";

  // A second CreateFunction keeps the same function object but leaves it with no ports.
  block->CreateFunction(system);
  EXPECT_EQ(block->SimFunction(), fn) << "reused";
  EXPECT_EQ(fn->GetPortCount(), 0);
  const TLogObject* errorObject = block->SimErrorObject();
  EXPECT_EQ(errorObject, static_cast<const TLogObject*>(block));
}

// Log lines name a block by its label: reports of its function during a run, reports of the
// block itself through its window, and, for a block inside a custom block, the custom block.
TEST_F(ControlBlock, ErrorLogLinesNameTheBlockByItsLabel) {
  auto* gain = AddBlock<TTestGainBlock>();
  auto* probe = AddBlock<TTimeProbe>(TPoint{3000, 0});
  EXPECT_EQ(gain->GetLabelText(), TranslateNumber(1318));
  // The expected line "Speed measured" shows the line break becoming a space and the trailing
  // space being dropped.
  probe->SetLabelText("Speed\r\nmeasured ");

  TErrorLog& log = m_window.Log;
  TMultiFunction system;
  system.SetErrorLog(&log);
  gain->CreateFunction(system);
  ASSERT_TRUE(gain->SimFunction());
  gain->SimFunction()->ReportError(TLogKind::Error, 25, "too short");
  probe->ReportError(TLogKind::Warning, 40, "open input");

  // A block inside a custom block is named after the outermost custom block.
  auto* outer = AddBlock<TTestGainBlock>(TPoint{0, 3000});
  outer->SetLabelText("Plant");
  auto* inner = NewObject<TTestGainBlock>();
  outer->AddInnerObject(inner);
  inner->SetLabelText("inner gain");
  inner->CreateFunction(system);
  ASSERT_TRUE(inner->SimFunction());
  inner->SimFunction()->ReportError(TLogKind::Hint, 7, "hint");

  std::vector<std::string> lines;
  log.ToStrings(lines);
  ASSERT_EQ(lines.size(), 3u);
  // A line reads: kind, a space, the code, a colon, three spaces, the block's name, a colon, two
  // spaces, then the text.
  EXPECT_EQ(lines[0],
            Translate("ids_err_error") + " 25:   " + TranslateNumber(1318) + ":  too short");
  EXPECT_EQ(lines[1], Translate("ids_err_warning") + " 40:   Speed measured:  open input");
  // The inner block's hint is named "Plant", the label of the custom block that holds it.
  EXPECT_EQ(lines[2], Translate("ids_err_hint") + " 7:   Plant:  hint");

  // Objects that are not blocks keep their lines unnamed.
  auto* rect = NewObject<TRectObject>();
  m_drawing->AddMember(rect);
  TErrorLog plain;
  // A plain rectangle is not a block, so its entry has an empty object name.
  plain.Add(TLogKind::Error, 5, "x", rect);
  ASSERT_EQ(plain.Count(), 1);
  EXPECT_EQ(plain.Get(0)->ObjName, "");
}

TEST_F(ControlBlock, BlockKinds) {
  AddBlock<TTestGainBlock>();
  auto* slide = AddBlock<TSlideObject>(TPoint{3000, 0});
  std::uint32_t kinds = 0;
  std::vector<TControlBlock*> nonLinear;
  // The gain block's kind 2 sets bit 2 and the slide object sets bit 3. Only the slide is
  // collected as nonlinear.
  CollectBlockKinds(*m_drawing, kinds, nullptr, &nonLinear);
  EXPECT_EQ(kinds, (1u << 2) | (1u << 3));
  EXPECT_EQ(nonLinear, std::vector<TControlBlock*>{slide});
}

// ---------------------------------------------------------------------------------------------
// Variable ports

TEST_F(ControlBlock, VariablePortsTable) {
  // Several ports on one side sit 200 apart from y 200, and a single port sits at 400. Bottom is
  // 800 or 200 below the lowest port, whichever is greater, and the arrow's y is bottom minus 200.
  // For example, 5 inputs give ports at 200 to 1000, a bottom of 1200 and an arrow y of 1000.
  const struct {
    int Inputs, Outputs;
    std::vector<std::int32_t> InYs, OutYs;
    std::int32_t Bottom;
    TPoint Arrow;
  } cases[] = {
      {1, 1, {400}, {400}, 800, {800, 600}},
      {2, 1, {200, 600}, {400}, 800, {800, 600}},
      {3, 1, {200, 400, 600}, {400}, 800, {800, 600}},
      {4, 1, {200, 400, 600, 800}, {400}, 1000, {800, 800}},
      {5, 1, {200, 400, 600, 800, 1000}, {400}, 1200, {800, 1000}},
      {1, 2, {400}, {200, 600}, 800, {400, 600}},
      {3, 2, {200, 400, 600}, {200, 600}, 800, {800, 600}},
      {2, 5, {200, 600}, {200, 400, 600, 800, 1000}, 1200, {400, 1000}},
      {0, 3, {}, {200, 400, 600}, 800, {400, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Inputs << " in, " << c.Outputs << " out");
    auto* block = AddBlock<TTestVarBlock>();
    EXPECT_TRUE(block->SetVariablePorts(c.Inputs, c.Outputs));
    EXPECT_EQ(PortYs(*block, NodeDirection::Input), c.InYs);
    EXPECT_EQ(PortYs(*block, NodeDirection::Output), c.OutYs);
    for (TNode* n : block->Ports()) {
      EXPECT_TRUE(n->HasOption(DrawOption::VariablePort));
      EXPECT_EQ(n->GetPosition().X, n->IsInput() ? 0 : 1000);
    }
    EXPECT_EQ(block->FrameRect().Bottom, c.Bottom);
    EXPECT_EQ(block->GetArrow()->GetCenter(), c.Arrow);
    // Asking for the same counts again changes nothing and returns false.
    EXPECT_FALSE(block->SetVariablePorts(c.Inputs, c.Outputs)) << "unchanged";
  }
}

TEST_F(ControlBlock, SurplusPortsGoUnlinkedFirst) {
  auto* block = AddBlock<TTestVarBlock>();
  block->SetVariablePorts(3, 1);
  TNode* linked = block->Ports()[2];
  TWire* wire = WireTo(linked);
  ASSERT_TRUE(linked->IsLinkedTo(wire->End(1)));
  // Going from 3 to 2 inputs removes an unlinked port. The linked third port stays, moves to y
  // 600, and the wire end moves with it.
  EXPECT_TRUE(block->SetVariablePorts(2, 1));
  const std::vector<TNode*> ports = block->Ports();
  EXPECT_NE(std::find(ports.begin(), ports.end(), linked), ports.end()) << "the linked port stays";
  EXPECT_EQ(PortYs(*block, NodeDirection::Input), (std::vector<std::int32_t>{200, 600}));
  EXPECT_TRUE(wire->End(1)->IsLinkedTo(linked));
  EXPECT_EQ(wire->End(1)->GetPosition(), linked->GetPosition()) << "the wire followed its port";

  // With no inputs left, even the linked port goes, and the wire end loses its link.
  EXPECT_TRUE(block->SetVariablePorts(0, 1));
  EXPECT_EQ(wire->End(1)->LinkCount(), 0) << "removing a linked port unlinks it";
}

TEST_F(ControlBlock, NamingVariablePorts) {
  auto* block = AddBlock<TTestVarBlock>();
  block->SetVariablePorts(3, 1);
  // A side with one port gets its bare prefix ("y"), and a side with several gets numbered labels.
  // Both cases give "1", "2", "3" here.
  block->NameVariablePorts("", "y", 0, 1);
  std::vector<std::string> names;
  for (TNode* n : block->Ports()) names.push_back(n->GetLabelText());
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "3", "y"})) << "a single port: the prefix";
  block->SetVariablePorts(2, 2);
  block->NameVariablePorts("u", "", 0, 0);
  names.clear();
  for (TNode* n : block->Ports()) names.push_back(n->GetLabelText());
  EXPECT_EQ(names, (std::vector<std::string>{"u0", "u1", "0", "1"}));
  block->SetVariablePorts(1, 1);
  block->NameVariablePorts("", "", 0, 0);
  // With empty prefixes on single ports, the labels are removed, not set to empty text.
  for (TNode* n : block->Ports())
    EXPECT_EQ(n->Label(), nullptr) << "an empty prefix removes the label";
}

// ---------------------------------------------------------------------------------------------
// Alternative symbols

// A view set of TTestGainBlock with two views; the second has an extra ellipse and, when
// withOutput is false, no output port.
void InstallViews(bool withOutput) {
  auto store = std::unique_ptr<TBlockViewStore>(NewObject<TBlockViewStore>());
  auto* views = NewObject<TBlockViews>();
  views->BlockClassName = "TTestGainBlock";
  views->AddMember(NewObject<TTestGainBlock>());
  auto* second = NewObject<TTestGainBlock>();
  auto* mark = NewObject<TEllipseObject>();
  mark->SetBounds(TRect{100, 100, 300, 300});
  // The ellipse is inserted at member index 1, so HasEllipse can tell the second view from the
  // first.
  second->InsertMember(1, mark);
  if (!withOutput) second->DeleteMember(second->Ports()[1]);
  views->AddMember(second);
  store->AddViews(views);
  // The store is moved into the global view store, which the fixture's destructor resets.
  ResetBlockViewStore(std::move(store));
}

bool HasEllipse(const TControlBlock& block) {
  return std::any_of(block.GetMemberList().begin(), block.GetMemberList().end(),
                     [](const TDrawObject* m) { return dynamic_cast<const TEllipseObject*>(m); });
}

TEST_F(ControlBlock, SetViewKeepsLinksAndParameters) {
  InstallViews(true);
  auto* block = AddBlock<TTestGainBlock>(TPoint{2000, 2000});
  block->SetParamSetCount(2);
  block->FindDataItem(6)->SetValue(1, 7);
  block->SetLabelText("Plant");
  TWire* in = WireTo(block->Ports()[0]);
  TWire* out = WireTo(block->Ports()[1], 2000);
  // SetView replaces the block object in the drawing, so the new block is later fetched at the
  // remembered index rather than through the old pointer.
  const int at = m_drawing->IndexOfMember(block);
  const TPoint centre = block->GetCenter();

  ASSERT_TRUE(block->SetView(1));
  auto* view = dynamic_cast<TTestGainBlock*>(m_drawing->GetMember(at));
  ASSERT_TRUE(view);
  EXPECT_TRUE(HasEllipse(*view));
  EXPECT_EQ(view->ViewIndex(), 1);
  EXPECT_EQ(view->GetCenter(), centre);
  EXPECT_EQ(view->ParamSetCount(), 2);
  EXPECT_EQ(view->FindDataItem(6)->GetValue(1), 7);
  EXPECT_EQ(view->GetLabelText(), "Plant");
  EXPECT_TRUE(in->End(1)->IsLinkedTo(view->Ports()[0]));
  EXPECT_TRUE(view->Ports()[0]->IsLinkedTo(in->End(1)));
  EXPECT_TRUE(out->End(1)->IsLinkedTo(view->Ports()[1]));
  // The wire end holds exactly one link, to the new view's port, with none left to the replaced
  // block.
  EXPECT_EQ(in->End(1)->LinkCount(), 1) << "no link to the freed block is left";

  EXPECT_TRUE(view->NextView()) << "wraps to view 0";
  auto* first = dynamic_cast<TTestGainBlock*>(m_drawing->GetMember(at));
  ASSERT_TRUE(first);
  EXPECT_FALSE(HasEllipse(*first));
  EXPECT_EQ(first->ViewIndex(), 0);
  // The view set holds only views 0 and 1, so index 2 is refused.
  EXPECT_FALSE(first->SetView(2)) << "beyond the view set";
}

TEST_F(ControlBlock, SetViewWithFewerPortsDropsTheRest) {
  InstallViews(false);
  auto* block = AddBlock<TTestGainBlock>();
  TWire* in = WireTo(block->Ports()[0]);
  TWire* out = WireTo(block->Ports()[1], 2000);
  ASSERT_TRUE(block->SetView(1));
  auto* view = dynamic_cast<TTestGainBlock*>(m_drawing->GetMember(0));
  ASSERT_TRUE(view);
  ASSERT_EQ(view->Ports().size(), 1u);
  EXPECT_TRUE(in->End(1)->IsLinkedTo(view->Ports()[0]));
  // The second view has no output port, so the output wire's end is left with no links.
  EXPECT_EQ(out->End(1)->LinkCount(), 0);
}

TEST_F(ControlBlock, OptionsSwitchEveryBlockWithoutDisturbingTheMemberWalk) {
  InstallViews(true);
  AddBlock<TTestGainBlock>();
  AddBlock<TTestGainBlock>(TPoint{3000, 0});
  AddBlock<TTestGainBlock>(TPoint{6000, 0});
  BlockSettings().BlockViewIndex = 1;
  // All three blocks switch to view 1 while the member list is walked. The count stays 3, and no
  // switch is left pending, which PendingView shows as -1.
  ApplyOptionsChanged(*m_drawing, 1);
  ASSERT_EQ(m_drawing->MemberCount(), 3);
  for (TDrawObject* m : m_drawing->GetMemberList()) {
    auto* block = dynamic_cast<TTestGainBlock*>(m);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->ViewIndex(), 1);
    EXPECT_EQ(block->PendingView(), -1);
    EXPECT_TRUE(HasEllipse(*block));
  }
}

TEST_F(ControlBlock, StoreReplacesAViewSetOfTheSameClass) {
  auto store = std::unique_ptr<TBlockViewStore>(NewObject<TBlockViewStore>());
  EXPECT_FALSE(store->HasOption(DrawOption::Group));
  for (int i = 0; i < 2; ++i) {
    auto* views = NewObject<TBlockViews>();
    // The second class name differs only in case. Adding it replaces the first view set instead of
    // adding another, leaving one member.
    views->BlockClassName = i == 0 ? "TTestGainBlock" : "ttestgainblock";
    views->ViewSet = 3;
    store->AddViews(views);
  }
  EXPECT_EQ(store->MemberCount(), 1);
  EXPECT_TRUE(store->FindViews("TTestGainBlock", 3));
  EXPECT_FALSE(store->FindViews("TTestGainBlock", 0));
}

// ---------------------------------------------------------------------------------------------
// Members added to blocks, expansion

TEST_F(ControlBlock, AddedMemberLinksBecomePorts) {
  auto* outer = AddBlock<TControlBlock>(TPoint{0, 0});
  auto* inner = NewObject<TTestGainBlock>();
  inner->MoveBy(5000, 0);
  TNode* innerOut = inner->Ports()[1];
  TNode* innerIn = inner->Ports()[0];
  const TPoint outPos = innerOut->GetPosition();
  TWire* wire = AddTestWire(*m_drawing, {outPos, TPoint{outPos.X + 2000, outPos.Y}});
  ConnectNodes(wire->End(0), innerOut, LinkKind::Signal);
  const std::size_t before = outer->Ports().size();

  // Adding inner to outer gives outer one new port per node of inner, each placed on its node and
  // linked to it.
  outer->AddMember(inner);
  const std::vector<TNode*> ports = outer->Ports();
  ASSERT_EQ(ports.size(), before + 2) << "one port per node of the new member";
  TNode* outPort = nullptr;
  TNode* inPort = nullptr;
  for (TNode* p : ports) {
    if (p->IsLinkedTo(innerOut)) outPort = p;
    if (p->IsLinkedTo(innerIn)) inPort = p;
  }
  ASSERT_TRUE(outPort && inPort);
  EXPECT_EQ(outPort->Direction(), NodeDirection::Output);
  EXPECT_EQ(inPort->Direction(), NodeDirection::Input);
  EXPECT_EQ(outPort->GetPosition(), outPos);
  // The port's link to the inner node is structural, while the inner node's link back to the port
  // is a signal link.
  EXPECT_EQ(outPort->Link(outPort->IndexOfLink(innerOut)).Kind, LinkKind::Structural);
  EXPECT_EQ(innerOut->Link(innerOut->IndexOfLink(outPort)).Kind, LinkKind::Signal);
  // The outside wire's link moves from the inner node to the new outer port.
  EXPECT_TRUE(wire->End(0)->IsLinkedTo(outPort)) << "the outside now meets the port";
  EXPECT_FALSE(wire->End(0)->IsLinkedTo(innerOut));
  EXPECT_FALSE(innerOut->IsLinkedTo(wire->End(0)));
}

TEST_F(ControlBlock, UngroupExpandsInnerObjects) {
  auto* outer = AddBlock<TControlBlock>(TPoint{1000, 1000});
  auto* other = NewObject<TRectObject>();
  m_drawing->AddMember(other);
  auto* rect = NewObject<TRectObject>();
  rect->SetBounds(TRect{10000, 10000, 10400, 10200});
  outer->AddInnerObject(rect);
  auto* innerBlock = NewObject<TTestGainBlock>();
  innerBlock->MoveBy(9000, 9000);
  innerBlock->FindDataItem(6)->SetFormula("a*2");
  innerBlock->FindDataItem(6)->SetUseFormula(true);
  outer->AddInnerObject(innerBlock);
  // An outer port between an inside node and an outside wire.
  auto* port = CreatePortNode<TBlockNode>(*outer, TPoint{1000, 1400}, NodeDirection::Input);
  TNode* innerIn = innerBlock->Ports()[0];
  innerIn->AddLink(port, LinkKind::Signal);
  port->AddLink(innerIn, LinkKind::Structural);
  TWire* wire = WireTo(port);
  const TPoint centre = outer->GetCenter();

  std::vector<TDrawObject*> list;
  outer->Ungroup(&list);
  // Ungroup takes outer out of the drawing, so the test frees it here once the call returns.
  std::unique_ptr<TControlBlock> freed(outer);
  EXPECT_EQ(outer->Group(), nullptr);
  // The list holds the inner objects in reverse of the order they were added, and they enter the
  // drawing before the existing members. Together they keep outer's former centre.
  EXPECT_EQ(list, (std::vector<TDrawObject*>{innerBlock, rect}));
  EXPECT_EQ(m_drawing->GetMember(0), innerBlock) << "the last inner object comes first";
  EXPECT_EQ(m_drawing->GetMember(1), rect);
  EXPECT_EQ(m_drawing->GetMember(2), other);
  EXPECT_EQ(RectCenter(UnionRect(rect->GetBounds(), innerBlock->GetBounds())), centre);
  EXPECT_TRUE(outer->InnerObjects()->empty());
  // Expansion clears the formula and switches off its use on the inner gain.
  EXPECT_FALSE(innerBlock->FindDataItem(6)->UseFormula());
  EXPECT_EQ(innerBlock->FindDataItem(6)->Formula(), "");
  // The inner input links directly to the outside wire end, and the outer port is left with no
  // links.
  EXPECT_EQ(port->LinkCount(), 0) << "the outer node is bypassed";
  EXPECT_TRUE(innerIn->IsLinkedTo(wire->End(1)));
  EXPECT_TRUE(wire->End(1)->IsLinkedTo(innerIn));
}

TEST_F(ControlBlock, DissolvePutsTheMembersIntoTheParent) {
  auto* block = AddBlock<TTestGainBlock>();
  ASSERT_TRUE(block->DataDisplay());
  const std::vector<TDrawObject*> members = block->GetMemberList();
  std::vector<TDrawObject*> list;
  block->Dissolve(&list);
  std::unique_ptr<TControlBlock> freed(block);
  // Every member except the data display moves into the drawing in list order, and the display is
  // freed, so the list is one member shorter.
  EXPECT_EQ(list.size(), members.size() - 1) << "the display is freed instead";
  EXPECT_EQ(m_drawing->MemberCount(), static_cast<int>(list.size()));
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(m_drawing->GetMember(static_cast<int>(i)), list[i]);
  EXPECT_EQ(block->MemberCount(), 0);
  EXPECT_EQ(block->DataDisplay(), nullptr);
}

}  // namespace
}  // namespace cvx
