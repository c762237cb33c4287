// SPDX-License-Identifier: GPL-3.0-or-later
#include "blocks/CVX_LinearBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CVX_BlockDecl_support.h"
#include "CVX_LinearBlocks_support.h"
#include "base/CVX_Multilingual.h"
#include "base/CVX_Stream.h"
#include "frequency/CVX_FreqAssembly.h"
#include "frequency/CVX_FreqSystem.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_DrawObj.h"

namespace cvx {
namespace {

using namespace test;
using CExt = std::complex<long double>;

// Short names for the integration rules and data keys that the parameter tables below use over and
// over.
constexpr std::int32_t Trap = IntegrationRule::Trapezoid;
constexpr std::int32_t Fwd = IntegrationRule::Forward;
constexpr std::int32_t Bwd = IntegrationRule::Backward;
constexpr std::int32_t Discrete = DataKey::DiscreteTime;
constexpr std::int32_t Period = DataKey::SamplingPeriod;
constexpr std::int32_t RuleKey = DataKey::IntegrationRule;

using TMake = TControlBlock* (*)(TGroupObject&);
// Creates a block of class T and makes it a member of the parent. The tests later free it through
// DeleteMember or FreeChildren.
template <class T>
TControlBlock* Make(TGroupObject& parent) {
  T* block = NewObject<T>();
  parent.AddMember(block);
  return block;
}

using TParams = std::vector<std::pair<std::int32_t, Extended>>;

// Items are set in list order, so a later pair with the same key overrides an earlier one. A key
// the block lacks is reported as a test failure, and the remaining pairs are still applied.
void SetParams(TControlBlock& block, const TParams& params) {
  for (const auto& [key, value] : params) {
    TBlockData* item = block.FindDataItem(key);
    if (!item) {
      ADD_FAILURE() << "no item " << key;
      continue;
    }
    // Only value slot 0 is written; every case here uses that slot.
    item->SetValue(0, value);
  }
}

// The parameters of a time-discrete block with sampling period 0.1 and the rule given.
TParams DiscreteWith(std::int32_t rule, TParams more = {}) {
  // The discrete pairs go in front, so an entry of `more` with the same key is applied later and
  // wins. For example DiscreteWith(Trap, {{6, 2}}) sets Discrete = 1, Period = 0.1 and the rule
  // first, then the gain 2.
  more.insert(more.begin(), {{Discrete, 1}, {Period, 0.1L}, {RuleKey, rule}});
  return more;
}

// The same for blocks without a choice of rule.
TParams DiscreteOnly(TParams more = {}) {
  more.insert(more.begin(), {{Discrete, 1}, {Period, 0.1L}});
  return more;
}

// The tolerance is relative when |expected| > 1 and absolute below 1. For expected = 0.025 and rel
// = 1e-14, a deviation up to 1e-14 passes.
bool Near(Extended actual, Extended expected, Extended rel = 1e-14L) {
  return std::fabs(actual - expected) <= rel * std::max<Extended>(1, std::fabs(expected));
}

CExt Poly(const std::array<Extended, kMaxRationalDegree + 1>& c, int degree, CExt z) {
  CExt v = 0;
  // Horner's scheme over ascending coefficients c[0..degree]. For example {1, 3, 2} at z = 2 gives
  // (2·2 + 3)·2 + 1 = 15.
  for (int i = degree; i >= 0; --i) v = v * z + c[static_cast<std::size_t>(i)];
  return v;
}

CExt RecordAt(const TTransferRecord& r, CExt z) {
  // Evaluates K·B(z)/A(z) from the record's coefficients and degrees M and N; entries above those
  // degrees are ignored.
  return r.K * Poly(r.B, r.M, z) / Poly(r.A, r.N, z);
}

std::set<int> Codes(const TErrorLog& log) {
  std::set<int> codes;
  // Collected as a set, so a code logged twice counts once and the log order does not matter to
  // the comparisons below.
  for (int i = 0; i < log.Count(); ++i) codes.insert(log.Get(i)->Code);
  return codes;
}

// The abstract frames as a catalogue block of a later family uses them.
constexpr TItemDecl kTestShiftItems[] = {kInputShiftItem, kOutputShiftItem};
// A declaration with only the input and output shift items and a shift function, enough for the
// abstract frame to be created and run.
constexpr TBlockDecl kTestShift{.FunctionClass = &MakeFunction<TShiftFunction>,
                                .Items = kTestShiftItems};

class TTestShiftBlock : public TShiftBlock {
  CVX_STREAMABLE(TTestShiftBlock)
 public:
  // Giving the shift frame a declaration is what makes it a usable block in the tests.
  const TBlockDecl* Declaration() const override { return &kTestShift; }
};

class TTestOperatorBlock : public TOperatorBlock {
  CVX_STREAMABLE(TTestOperatorBlock)
 public:
  // The base symbol comes first, then the first picture resource is added as the operator picture.
  void CreateSymbol() override {
    TOperatorBlock::CreateSymbol();
    AddOperatorPicture(TResMetafileObject::FirstResource);
  }
};

class LinearBlocks : public ::testing::Test {
 protected:
  // Registration runs once for the whole suite. The reads in the round-trip tests need every class
  // here registered, including the two local ones.
  static void SetUpTestSuite() {
    RegisterLinearTestClasses();
    RegisterCopyClass<TTestShiftBlock>(9302);
    RegisterCopyClass<TTestOperatorBlock>(9303);
  }

  LinearBlocks() : m_drawing(NewObject<TDrawing>()) {
    // Blocks log into the window's error log, so the drawing must know the window before any block
    // is added.
    m_drawing->SetWindow(&m_window);
    // The time step 0.001 is the h that the time-step dependent records below expect, for example
    // the D lag and the doubled loop-delay lag.
    m_time.TimeStep = 0.001L;
    // The frequency settings stop at 100. The analysis cases evaluate at frequencies up to 17.
    m_freq.StopFreq = 100;
  }

  template <class T>
  T* Add(const TPoint& at = TPoint{}) {
    // The offset is applied before the block joins the drawing, so its ports sit at their final
    // place when wires connect to them.
    T* block = NewObject<T>();
    block->MoveBy(at.X, at.Y);
    m_drawing->AddMember(block);
    return block;
  }

  // A new block of the case with its parameters and set-up, its transfer record computed for
  // a time run or, with c.Frequency, for the frequency analysis; nullptr when the case makes no
  // rational block.  The log is cleared first.
  template <class TCase>
  TRationalBlock* Computed(const TCase& c) {
    // Clearing first leaves only the messages of this computation for the Codes comparison.
    m_window.Log.Clear();
    auto* block = dynamic_cast<TRationalBlock*>(c.MakeBlock(*m_drawing));
    if (!block) return nullptr;
    SetParams(*block, c.Params);
    if (c.Setup) c.Setup(*block);
    // Only one of the two record computations runs. The frequency one lets blocks such as D and
    // the loop delay keep or drop parts that a time run treats differently.
    if (c.Frequency)
      block->PrepareFrequencyData(m_freq, 0);
    else
      block->ComputeTransferRecord(m_time, 0);
    return block;
  }

  // A new block of the case with its parameters and set-up, 3000 units to the right of a new
  // test source that feeds it.
  template <class TCase>
  TControlBlock* FedBlock(const TCase& c) {
    // The source stays at the origin and the block is moved 3000 to the right, which keeps the
    // wire between them from being zero length.
    auto* source = Add<TTestStepSource>();
    TControlBlock* block = c.MakeBlock(*m_drawing);
    block->MoveBy(3000, 0);
    SetParams(*block, c.Params);
    if (c.Setup) c.Setup(*block);
    // The wire is added after the parameters and set-up, so a block whose ports depend on its
    // settings already has its final input.
    Connect(*m_drawing, OutputOf(*source), InputOf(*block));
    return block;
  }

  TLinearTestWindow m_window;
  std::unique_ptr<TDrawing> m_drawing;
  // Two separate settings objects are used, one for time runs and one for frequency analysis,
  // built with different constructor arguments.
  TSimProps m_time{0};
  TSimProps m_freq{1};
};

// ---------------------------------------------------------------------------------------------
// Class data, parameters and ports

constexpr Extended Open = 1e100L;

// Every linear class with the bytes a new block wrote before its items became a declaration
// table, and the function it runs.
// clang-format off
const TDeclaredClass kLinearClasses[] = {
    {New<TP_Block>,        {1226, 0xA5C8AD3DA0241369}, "TPFunction"},
    {New<TOutBlock>,       {1010, 0xFCC04C9369F9419E}, "TOutFunction"},
    {New<TI_Block>,        {2063, 0x2E02983CEF4B5F75}, "TI_Function"},
    {New<TD_Block>,        {1335, 0x00389E26E8F06D60}, "TRationalFunction"},
    {New<TDT1_Block>,      {1557, 0xA785C1C43DEC62C8}, "TRationalFunction"},
    {New<TPT1_Block>,      {1555, 0xC3DEE7949107D23F}, "TRationalFunction"},
    {New<TPT2_Block>,      {1762, 0x2E46F97A52526574}, "TRationalFunction"},
    {New<TPT1T2_Block>,    {1765, 0x6BE850A6CAAD119E}, "TRationalFunction"},
    {New<TPTn_Block>,      {1461, 0xBAE94C7402A581E7}, "TRationalFunction"},
    {New<TLeadLag_Block>,  {1664, 0xA1DB3CD238443F77}, "TRationalFunction"},
    {New<TGs_Block>,       {1010, 0x766AE29F89FFCA83}, "TRationalFunction"},
    {New<TPTt_Block>,      {1230, 0x57F58B8700484571}, "TTt_Function"},
    {New<TPTa1_Block>,     {1552, 0x7AF5F0D44DC2BD28}, "TRationalFunction"},
    {New<TPTa2_Block>,     {1769, 0x239548737FBBCEFB}, "TRationalFunction"},
    {New<TLoopDelayBlock>, { 902, 0xA09EF7DD63F345D8}, "TRationalFunction"},
    {New<TSumBlock>,       { 608, 0x2ED08199446B18C1}, "TSumFunction"},
    {New<TDglLin_Block>,   { 963, 0x1A4107DF9332EA54}, "TDglLin_Function"},
};
// clang-format on

// Rows name their fields in declaration order, so limits given the wrong way round do not
// compile.
template <class T>
concept TakesMinThenMax = requires {
  T{.Min = 0, .Max = 1};
};
// Designated initializers must follow declaration order, so only the Min-then-Max form is well
// formed. The static assertion keeps the table rows from naming the limits in the other order.
template <class T>
concept TakesMaxThenMin = requires {
  T{.Max = 1, .Min = 0};
};
static_assert(TakesMinThenMax<TItemDecl> && !TakesMaxThenMin<TItemDecl>);

TEST_F(LinearBlocks, DeclarationsAreSound) {
  for (const TDeclaredClass& c : kLinearClasses) {
    // Each block is created on its own with no parent and is freed by the unique_ptr when the
    // iteration ends.
    std::unique_ptr<TControlBlock> block(c.Make());
    SCOPED_TRACE(block->ClassName());
    ExpectSoundDeclaration(*block, c.FunctionClass);
    // Every linear class is expected to report block kind 2.
    EXPECT_EQ(block->BlockKind(), 2);
    // A block that can run time-discrete has its sampling period; a rule needs both.
    const bool discrete = block->FindDataItem(Discrete) != nullptr;
    // Discrete time and the sampling period come as a pair, and an integration rule choice only
    // appears on a block that can run discrete.
    EXPECT_EQ(discrete, block->FindDataItem(Period) != nullptr);
    if (block->FindDataItem(RuleKey)) {
      EXPECT_TRUE(discrete);
    }
    if (auto* rational = dynamic_cast<TRationalBlock*>(block.get())) {
      // A rational block starts in Reset limit mode. Old files read later in this suite come back
      // with Off instead, because older layouts do not store it.
      EXPECT_EQ(rational->LimitMode, LimitMode::Reset);
    }
  }
}

// Keys, defaults, limits, units, symbols and their order, the ports and the symbol of every
// new block, as stored.
TEST_F(LinearBlocks, NewBlocksKeepTheirStoredLayout) {
  // The table rows hold each class's stored size and digest. ExpectStoredLayout prints the actual
  // bytes when a row no longer matches.
  for (const TDeclaredClass& c : kLinearClasses) ExpectStoredLayout(c.Make, c.Stored);
}

TEST_F(LinearBlocks, SumSymbolRadiusFollowsItsCircle) {
  auto* sum = Add<TSumBlock>();
  EXPECT_TRUE(sum->IsSumBlock());
  EXPECT_EQ(sum->GetSumRadius(), TSumBlock::Radius);
  // A circle of an old drawing is twice as large; wires attach on it.
  sum->GetMember(0)->SetBounds(TRect{0, 0, 800, 800});
  EXPECT_EQ(sum->GetSumRadius(), TSumBlock::OldRadius);
  EXPECT_EQ(sum->DefaultLayoutVersion(), 9);
}

TEST_F(LinearBlocks, ShiftAndOperatorFrames) {
  auto* shift = Add<TTestShiftBlock>();
  ASSERT_EQ(shift->Ports().size(), 2u);
  EXPECT_EQ(shift->FindDataItem(LinearKey::InputShift)->Symbol(), "dU0");
  EXPECT_EQ(shift->FindDataItem(LinearKey::OutputShift)->Symbol(), "dY0");
  SetParams(*shift, {{LinearKey::InputShift, 0.5L}, {LinearKey::OutputShift, -2}});
  TMultiFunction system;
  shift->CreateFunction(system);
  // UpdateFunction copies the two shift items into the function; before this call the fields would
  // not carry 0.5 and -2.
  shift->UpdateFunction(m_time, 0);
  auto* fn = dynamic_cast<TShiftFunction*>(shift->SimFunction());
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->InputShift, 0.5L);
  EXPECT_EQ(fn->OutputShift, -2);

  auto* op = Add<TTestOperatorBlock>();
  // Setting the operator, together with the picture added in CreateSymbol, gives the block a
  // picture member that must survive reading and copying.
  op->SetOperator(3);
  ASSERT_TRUE(op->Picture());
  EXPECT_EQ(op->Picture()->ResourceNumber(), TResMetafileObject::FirstResource);
  const TBytes bytes = WriteTree(op);
  auto back = ReadTreeAs<TTestOperatorBlock>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Operator(), 3);
  ASSERT_TRUE(back->Picture());
  EXPECT_GE(back->IndexOfMember(back->Picture()), 0);
  // Writing what was read must reproduce the same bytes, so the read recreated the picture as a
  // member, not just as a loose reference.
  EXPECT_EQ(WriteTree(back.get()), bytes);
  std::unique_ptr<TCopyObject> copy(CopyObject(*op));
  auto& copied = dynamic_cast<TTestOperatorBlock&>(*copy);
  ASSERT_TRUE(copied.Picture());
  // The copy owns a separate picture object that is also one of its own members.
  EXPECT_NE(copied.Picture(), op->Picture());
  EXPECT_GE(copied.IndexOfMember(copied.Picture()), 0);
  // Freeing the picture, through the block or directly, leaves no dangling reference.
  op->DeleteMember(op->Picture());
  EXPECT_FALSE(op->Picture());
  // Deleting the picture directly, not through DeleteMember, must still clear the block's
  // reference to it.
  delete copied.Picture();
  EXPECT_FALSE(copied.Picture());
}

TEST_F(LinearBlocks, CoefficientDisplayFollowsTheData) {
  auto* g = Add<TGs_Block>();
  TRationalData& data = g->RationalData();
  data.M = 1;
  data.N = 1;
  data.Sets[0].B = {2, 3};
  data.Sets[0].A = {1, 4};
  data.Sets[0].C = {5};
  // With M = 1 and N = 1 the table shows two b rows, two a rows and one Y0 row, in that order, as
  // the expected rows list.
  g->ShowCoefficientDisplay();
  TRationalDataDisplay* display = g->CoefficientDisplay();
  ASSERT_TRUE(display);
  EXPECT_GT(display->GetBounds().Top, g->FrameRect().Bottom);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"b(0)", "2"}, {"b(1)", "3"}, {"a(0)", "1"}, {"a(1)", "4"}, {"Y0(0)", "5"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(display->CellText(0, static_cast<std::int32_t>(i)), rows[i].first);
    EXPECT_EQ(display->CellText(1, static_cast<std::int32_t>(i)), rows[i].second);
  }
  // Cell (1, 0) is a value cell, and it is reported invalid because the display only shows values.
  EXPECT_FALSE(display->IsCellValid(1, 0)) << "the table edits nothing";
  // A display freed directly is forgotten by its block.
  delete display;
  EXPECT_FALSE(g->CoefficientDisplay());

  auto* ptn = Add<TPTn_Block>();
  // For order 2 with two initial values the table lists Y0(0) and Y0(1). The third row is empty.
  ptn->SetOrder(2);
  ptn->RationalData().Sets[0].C = {1, -1};
  ptn->ShowCoefficientDisplay();
  ASSERT_TRUE(ptn->CoefficientDisplay());
  EXPECT_EQ(ptn->CoefficientDisplay()->CellText(0, 1), "Y0(1)");
  EXPECT_EQ(ptn->CoefficientDisplay()->CellText(0, 2), "");
  ptn->HideCoefficientDisplay();
  EXPECT_FALSE(ptn->CoefficientDisplay());
}

// ---------------------------------------------------------------------------------------------
// Transfer records

struct TRecordCase {
  // One row of the record table. B and A hold expected coefficients in ascending powers and K the
  // separate gain. Codes is the exact set of logged codes. Frequency selects PrepareFrequencyData,
  // and Setup runs after the parameters are set.
  const char* Name;
  TMake MakeBlock;
  TParams Params;
  std::vector<Extended> B, A;  // expected, ascending powers
  Extended K;
  std::set<int> Codes = {};
  bool Frequency = false;
  std::function<void(TControlBlock&)> Setup = nullptr;
};

TEST_F(LinearBlocks, TransferRecordsFollowTheFormulas) {
  // Returns a set-up that sets the PTn order. It runs after SetParams, so the order is the last
  // thing changed before the record is computed.
  const auto order = [](int n) {
    return [n](TControlBlock& b) { dynamic_cast<TPTn_Block&>(b).SetOrder(n); };
  };
  const auto coefficients = [](std::vector<Extended> b, std::vector<Extended> a) {
    return [b, a](TControlBlock& block) {
      TRationalData& data = dynamic_cast<TRationalBlock&>(block).RationalData();
      // The degrees are taken from the vector lengths. For example {1, 0, 0} gives M = 2, which
      // the G(s) case then expects to be trimmed to M = 0.
      data.M = static_cast<int>(b.size()) - 1;
      data.N = static_cast<int>(a.size()) - 1;
      std::copy(b.begin(), b.end(), data.Sets[0].B.begin());
      std::copy(a.begin(), a.end(), data.Sets[0].A.begin());
    };
  };
  // With the fixture step h = 0.001 the continuous D gets the lag h in its denominator, giving
  // 2s/(1 + 0.001s). The discrete D with TD = 2 and Ts = 0.1 uses s = (z-1)/(z·Ts), which gives
  // 20·(z-1)/z, so B = {-1, 1}, A = {0, 1} and K = 20.
  const Extended h = 0.001L;
  const TRecordCase cases[] = {
      {"P", Make<TP_Block>, {{6, 2}}, {1}, {1}, 2},
      {"P discrete is the same gain", Make<TP_Block>, DiscreteOnly({{6, 2}}), {1}, {1}, 2},
      {"Output", Make<TOutBlock>, {{6, 3}}, {1}, {1}, 3},
      {"I", Make<TI_Block>, {{106, 2}}, {1}, {0, 1}, 0.5L},
      {"I with Ti at the open end has no gain", Make<TI_Block>, {{106, Open}}, {1}, {0, 1}, 0},
      {"I trapezoid", Make<TI_Block>, DiscreteWith(Trap, {{106, 2}}), {1, 1}, {-1, 1}, 0.025L},
      {"I forward", Make<TI_Block>, DiscreteWith(Fwd, {{106, 2}}), {1}, {-1, 1}, 0.05L},
      {"I backward", Make<TI_Block>, DiscreteWith(Bwd, {{106, 2}}), {0, 1}, {-1, 1}, 0.05L},
      {"D lags by the time step", Make<TD_Block>, {{107, 2}}, {0, 1}, {1, h}, 2},
      {"D in frequency analysis", Make<TD_Block>, {{107, 2}}, {0, 1}, {1, 1e-4L}, 2, {}, true},
      {"D with TD = 0 in frequency analysis: no zero leading coefficient",
       Make<TD_Block>,
       {{107, 0}},
       {0},
       {1},
       0,
       {},
       true},
      {"D discrete", Make<TD_Block>, DiscreteOnly({{107, 2}}), {-1, 1}, {0, 1}, 20},
      {"DT1", Make<TDT1_Block>, {{14, 1}, {15, 0.1L}}, {0, 1}, {1, 0.1L}, 1},
      {"DT1 trapezoid, lag too small",
       Make<TDT1_Block>,
       DiscreteWith(Trap, {{15, 0.01L}}),
       {-2, 2},
       {0.08L, 0.12L},
       1,
       {101}},
      {"DT1 forward, lag too small",
       Make<TDT1_Block>,
       DiscreteWith(Fwd, {{15, 0.05L}}),
       {-1, 1},
       {0.05L, 0.05L},
       1,
       {101}},
      {"DT1 backward",
       Make<TDT1_Block>,
       DiscreteWith(Bwd, {{15, 0.1L}}),
       {-1, 1},
       {-0.1L, 0.2L},
       1},
      {"PT1", Make<TPT1_Block>, {{6, 2}, {13, 0.5L}}, {1}, {1, 0.5L}, 2},
      {"PT1 faster than the step is the gain",
       Make<TPT1_Block>,
       {{13, 0.0005L}},
       {1},
       {1},
       1,
       {103}},
      {"PT1 with T = 0 is the gain", Make<TPT1_Block>, {{13, 0}}, {1}, {1}, 1},
      {"PT1 keeps a short T in frequency analysis",
       Make<TPT1_Block>,
       {{13, 0.0005L}},
       {1},
       {1, 0.0005L},
       1,
       {},
       true},
      {"PT1 trapezoid, T too small",
       Make<TPT1_Block>,
       DiscreteWith(Trap, {{13, 0.02L}}),
       {1, 1},
       {0.6L, 1.4L},
       1,
       {102}},
      {"PT1 forward, T too small",
       Make<TPT1_Block>,
       DiscreteWith(Fwd, {{13, 0.05L}}),
       {1},
       {0.5L, 0.5L},
       1,
       {102}},
      {"PT1 backward", Make<TPT1_Block>, DiscreteWith(Bwd), {0, 1}, {-10, 11}, 1},
      {"PT1 discrete with T = 0", Make<TPT1_Block>, DiscreteWith(Fwd, {{13, 0}}), {1}, {1}, 1},
      {"PT2, T = 1, d = 0.5", Make<TPT2_Block>, {}, {1}, {1, 1, 1}, 1},
      {"PT2, T = 2, d = 0.25",
       Make<TPT2_Block>,
       {{13, 2}, {18, 0.25L}},
       {0.25L},
       {0.25L, 0.25L, 1},
       1},
      {"PT2 with T = 0", Make<TPT2_Block>, {{6, 3}, {13, 0}}, {1}, {1}, 3},
      {"PT2 forward", Make<TPT2_Block>, DiscreteWith(Fwd), {0.01L}, {0.91L, -1.9L, 1}, 1},
      {"PT2 trapezoid of older drawings",
       Make<TPT2_Block>,
       DiscreteWith(Trap),
       {0.01L, 0.02L, 0.01L},
       {3.81L, -7.98L, 4.21L},
       1,
       {200}},
      {"PT2 backward of older drawings",
       Make<TPT2_Block>,
       DiscreteWith(Bwd),
       {0, 0, 0.01L},
       {1, -2.1L, 1.11L},
       1,
       {200}},
      {"PT2 discrete with T = 0", Make<TPT2_Block>, DiscreteWith(Fwd, {{13, 0}}), {1}, {1}, 1},
      {"PT1T2", Make<TPT1T2_Block>, {}, {1}, {1, 3, 2}, 1},
      {"PT1T2 with T1 = 0", Make<TPT1T2_Block>, {{14, 0}}, {1}, {1, 1}, 1},
      {"PT1T2 with T1 = T2 = 0", Make<TPT1T2_Block>, {{14, 0}, {15, 0}}, {1}, {1}, 1},
      {"PT1T2 forward", Make<TPT1T2_Block>, DiscreteWith(Fwd), {1}, {171, -370, 200}, 1},
      {"PT1T2 forward with T1 = 0",
       Make<TPT1T2_Block>,
       DiscreteWith(Fwd, {{14, 0}}),
       {1},
       {-9, 10},
       1},
      {"PT1T2 forward without lags",
       Make<TPT1T2_Block>,
       DiscreteWith(Fwd, {{14, 0}, {15, 0}}),
       {1},
       {1},
       1},
      {"PT1T2 trapezoid without lags",
       Make<TPT1T2_Block>,
       DiscreteWith(Trap, {{14, 0}, {15, 0}}),
       {1},
       {1},
       1,
       {200}},
      {"PT1T2 backward",
       Make<TPT1T2_Block>,
       DiscreteWith(Bwd),
       {0, 0, 1},
       {200, -430, 231},
       1,
       {200}},
      {"PTn, n = 3", Make<TPTn_Block>, {}, {1}, {1, 3, 3, 1}, 1, {}, false, order(3)},
      {"PTn, n = 0", Make<TPTn_Block>, {{6, 2}}, {1}, {1}, 2, {}, false, order(0)},
      {"PTn with T = 0", Make<TPTn_Block>, {{13, 0}}, {1}, {1}, 1, {}, false, order(2)},
      {"PTn forward",
       Make<TPTn_Block>,
       DiscreteWith(Fwd),
       {1},
       {81, -180, 100},
       1,
       {},
       false,
       order(2)},
      {"PTn trapezoid",
       Make<TPTn_Block>,
       DiscreteWith(Trap),
       {1, 2, 1},
       {361, -798, 441},
       1,
       {},
       false,
       order(2)},
      {"PTn backward",
       Make<TPTn_Block>,
       DiscreteWith(Bwd),
       {0, 0, 1},
       {100, -220, 121},
       1,
       {},
       false,
       order(2)},
      {"Lead/Lag", Make<TLeadLag_Block>, {}, {1, 0.5L}, {1, 1}, 1},
      {"Lead/Lag with T1 = T2", Make<TLeadLag_Block>, {{6, 2}, {14, 1}}, {1}, {1}, 2},
      {"Lead/Lag discrete with T1 = T2",
       Make<TLeadLag_Block>,
       DiscreteWith(Bwd, {{14, 1}}),
       {1},
       {1},
       1},
      {"Lead/Lag without lag is improper and refused",
       Make<TLeadLag_Block>,
       {{15, 0}},
       {1, 0.5L},
       {1},
       1,
       {40}},
      {"Lead/Lag trapezoid", Make<TLeadLag_Block>, DiscreteWith(Trap), {-9, 11}, {-19, 21}, 1},
      {"Lead/Lag trapezoid without lag is its gain, with a warning",
       Make<TLeadLag_Block>,
       DiscreteWith(Trap, {{6, 2}, {15, 0}}),
       {1},
       {1},
       2,
       {101}},
      {"Lead/Lag forward without lag is improper and refused",
       Make<TLeadLag_Block>,
       DiscreteWith(Fwd, {{15, 0}}),
       {-4, 5},
       {1},
       1,
       {40}},
      {"Lead/Lag without lag and without gain is no error",
       Make<TLeadLag_Block>,
       {{6, 0}, {15, 0}},
       {1},
       {1},
       0},
      {"Lead/Lag backward without lag",
       Make<TLeadLag_Block>,
       DiscreteWith(Bwd, {{15, 0}}),
       {-5, 6},
       {0, 1},
       1},
      {"Lead/Lag forward without lead",
       Make<TLeadLag_Block>,
       DiscreteWith(Fwd, {{14, 0}}),
       {1},
       {-9, 10},
       1},
      {"Lead/Lag backward", Make<TLeadLag_Block>, DiscreteWith(Bwd), {-5, 6}, {-10, 11}, 1},
      {"G(s) trims trailing zeros",
       Make<TGs_Block>,
       {{6, 2}},
       {1},
       {1, 1},
       2,
       {},
       false,
       coefficients({1, 0, 0}, {1, 1})},
      {"G(s) improper",
       Make<TGs_Block>,
       {},
       {1, 1, 1},
       {1, 1},
       1,
       {},
       false,
       coefficients({1, 1, 1}, {1, 1})},
      {"PTt Pade all-pass, order 1",
       Make<TPTt_Block>,
       {{7, 2}},
       {1, -1},
       {1, 1},
       1,
       {},
       false,
       [](TControlBlock& b) {
         // All-pass of order 1 for Tt = 2: (1 - Tt·s/2)/(1 + Tt·s/2) = (1 - s)/(1 + s).
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 1;
         t.PadeOrder = 1;
       }},
      {"PTt Pade approximation, order 1",
       Make<TPTt_Block>,
       {{7, 2}},
       {1},
       {1, 2},
       1,
       {},
       false,
       [](TControlBlock& b) {
         // Approximation of order 1 for Tt = 2: 1/(1 + Tt·s) = 1/(1 + 2s).
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 2;
         t.PadeOrder = 1;
       }},
      {"PTt Pade all-pass, order 2",
       Make<TPTt_Block>,
       {},
       {1, -0.5L, 1.0L / 12},
       {1, 0.5L, 1.0L / 12},
       1,
       {},
       false,
       [](TControlBlock& b) {
         // Order 2 with the default delay: (1 - s/2 + s²/12)/(1 + s/2 + s²/12), which is the
         // expected B and A.
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 1;
         t.PadeOrder = 2;
       }},
      {"PTt Pade approximation, order 2",
       Make<TPTt_Block>,
       {},
       {1, -1.0L / 3},
       {1, 2.0L / 3, 1.0L / 6},
       1,
       {},
       false,
       [](TControlBlock& b) {
         // Approximation of order 2: numerator 1 - s/3 over 1 + 2s/3 + s²/6, as the expected B and
         // A state.
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 2;
         t.PadeOrder = 2;
       }},
      {"PTa1", Make<TPTa1_Block>, {}, {1, -1}, {1, 1}, 1},
      {"PTa1 with Ta = 0", Make<TPTa1_Block>, {{13, 0}}, {1}, {1}, 1},
      {"PTa1 backward with Ta = 0", Make<TPTa1_Block>, DiscreteWith(Bwd, {{13, 0}}), {1}, {1}, 1},
      {"PTa1 trapezoid", Make<TPTa1_Block>, DiscreteWith(Trap), {21, -19}, {-19, 21}, 1},
      {"PTa1 forward", Make<TPTa1_Block>, DiscreteWith(Fwd), {11, -10}, {-9, 10}, 1},
      {"PTa1 backward", Make<TPTa1_Block>, DiscreteWith(Bwd), {10, -9}, {-10, 11}, 1},
      {"PTa2", Make<TPTa2_Block>, {}, {1, -1}, {1, 1, 1}, 1},
      {"PTa2 with T1 = 0", Make<TPTa2_Block>, {{14, 0}}, {1}, {1, 1, 1}, 1},
      {"PTa2 trapezoid", Make<TPTa2_Block>, DiscreteWith(Trap), {21, 2, -19}, {381, -798, 421}, 1},
      {"PTa2 forward", Make<TPTa2_Block>, DiscreteWith(Fwd), {11, -10}, {91, -190, 100}, 1},
      {"PTa2 backward", Make<TPTa2_Block>, DiscreteWith(Bwd), {0, 10, -9}, {100, -210, 111}, 1},
      {"PTa2 backward with T1 = Ts",
       Make<TPTa2_Block>,
       DiscreteWith(Bwd, {{14, 0.1L}}),
       {0, 1},
       {100, -210, 111},
       1},
      {"ALC lags by two steps", Make<TLoopDelayBlock>, {}, {1}, {1, 2 * h}, 1},
      {"ALC is 1 in frequency analysis", Make<TLoopDelayBlock>, {}, {1}, {1}, 1, {}, true},
  };
  for (const TRecordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Computed clears the log first, so each case is compared only with its own messages.
    TRationalBlock* block = Computed(c);
    ASSERT_TRUE(block);
    const TTransferRecord& r = block->TransferRecord();
    // Every case must produce a rational record; dead-time cases get one only through the Pade
    // settings made in Setup.
    EXPECT_FALSE(r.NotRational);
    // The degrees must match exactly. This is why trailing zeros must be trimmed, as in G(s) with
    // B = {1, 0, 0} giving M = 0.
    ASSERT_EQ(r.M, static_cast<int>(c.B.size()) - 1);
    ASSERT_EQ(r.N, static_cast<int>(c.A.size()) - 1);
    for (std::size_t i = 0; i < c.B.size(); ++i)
      EXPECT_TRUE(Near(r.B[i], c.B[i])) << "b" << i << " = " << static_cast<double>(r.B[i]);
    for (std::size_t i = 0; i < c.A.size(); ++i)
      EXPECT_TRUE(Near(r.A[i], c.A[i])) << "a" << i << " = " << static_cast<double>(r.A[i]);
    EXPECT_TRUE(Near(r.K, c.K)) << static_cast<double>(r.K);
    // The set must match exactly, so an unexpected extra warning fails the case just as a missing
    // one does.
    EXPECT_EQ(Codes(m_window.Log), c.Codes);
    // Removing the block keeps later cases from sharing a drawing with earlier ones.
    m_drawing->DeleteMember(block);
  }
}

TEST_F(LinearBlocks, CoefficientSetsFollowMultipleSets) {
  auto* g = Add<TGs_Block>();
  TRationalData& data = g->RationalData();
  data.N = 1;
  data.Sets[0].A = {1, 2};
  // Three sets with different a(1) values make it visible which set the parameter-set index
  // selects.
  data.SetCount(3);
  data.Sets[1].A = {1, 5};
  data.Sets[2].A = {1, 7};
  g->ComputeTransferRecord(m_time, 1);
  // Without MultipleSets, set 0 is used whatever parameter set is asked for.
  EXPECT_EQ(g->TransferRecord().A[1], 2) << "one set for every run";
  g->MultipleSets = true;
  g->ComputeTransferRecord(m_time, 1);
  EXPECT_EQ(g->TransferRecord().A[1], 5);
  // Index 9 lies beyond the three sets, and the last set is used instead of failing.
  g->ComputeTransferRecord(m_time, 9);
  EXPECT_EQ(g->TransferRecord().A[1], 7) << "beyond the last set, the last";
}

// Each rule is the substitution of s by its z-expression in the continuous G(s): trapezoid
// 2(z-1)/(Ts(z+1)), forward (z-1)/Ts, backward (z-1)/(z·Ts).
TEST_F(LinearBlocks, DiscreteRulesSubstituteTheContinuousTransferFunction) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    std::function<CExt(CExt)> G;
    std::vector<std::int32_t> Rules;
    int Order = 0;
  };
  // Builds k·B(s)/A(s) from ascending coefficients with Horner's scheme, like Poly but for the
  // continuous side.
  const auto rational = [](std::vector<Extended> b, std::vector<Extended> a, Extended k) {
    return [=](CExt s) {
      CExt num = 0, den = 0;
      for (std::size_t i = b.size(); i-- > 0;) num = num * s + b[i];
      for (std::size_t i = a.size(); i-- > 0;) den = den * s + a[i];
      return k * num / den;
    };
  };
  const std::vector<std::int32_t> all = {Trap, Fwd, Bwd};
  // Continuous forms written out: PT2 with T = 0.3 and d = 0.4 has 1 + 2·0.4·0.3·s + 0.09s² = 1 +
  // 0.24s + 0.09s². PT1T2 with 0.6 and 0.2 has (1+0.6s)(1+0.2s) = 1 + 0.8s + 0.12s². PTa2 with 0.5
  // and 0.7 has 1 + 0.7s + 0.25s² in its denominator.
  const TCase cases[] = {
      {"I", Make<TI_Block>, {{106, 0.7L}}, [](CExt s) { return 1.0L / (0.7L * s); }, all},
      {"D (backward difference)",
       Make<TD_Block>,
       {{107, 0.3L}},
       [](CExt s) { return 0.3L * s; },
       {Bwd}},
      {"DT1", Make<TDT1_Block>, {{14, 0.4L}, {15, 0.25L}}, rational({0, 0.4L}, {1, 0.25L}, 1), all},
      {"PT1", Make<TPT1_Block>, {{6, 1.5L}, {13, 0.35L}}, rational({1}, {1, 0.35L}, 1.5L), all},
      {"PT2",
       Make<TPT2_Block>,
       {{6, 2}, {13, 0.3L}, {18, 0.4L}},
       rational({1}, {1, 0.24L, 0.09L}, 2),
       all},
      {"PT1T2",
       Make<TPT1T2_Block>,
       {{14, 0.6L}, {15, 0.2L}},
       rational({1}, {1, 0.8L, 0.12L}, 1),
       all},
      {"PTn",
       Make<TPTn_Block>,
       {{13, 0.3L}},
       [](CExt s) { return 1.0L / std::pow(1.0L + 0.3L * s, 3); },
       all,
       3},
      {"Lead/Lag",
       Make<TLeadLag_Block>,
       {{6, 1.2L}, {14, 0.9L}, {15, 0.4L}},
       rational({1, 0.9L}, {1, 0.4L}, 1.2L),
       all},
      {"PTa1", Make<TPTa1_Block>, {{13, 0.45L}}, rational({1, -0.45L}, {1, 0.45L}, 1), all},
      {"PTa2",
       Make<TPTa2_Block>,
       {{14, 0.35L}, {15, 0.5L}, {18, 0.7L}},
       rational({1, -0.35L}, {1, 0.7L, 0.25L}, 1),
       all},
  };
  // Matches the period 0.1 that DiscreteWith and DiscreteOnly set, so the substitution below uses
  // the same Ts as the block.
  const Extended ts = 0.1L;
  for (const TCase& c : cases) {
    for (std::int32_t rule : c.Rules) {
      SCOPED_TRACE(std::string(c.Name) + " rule " + std::to_string(rule));
      auto* block = dynamic_cast<TRationalBlock*>(c.MakeBlock(*m_drawing));
      ASSERT_TRUE(block);
      // Blocks without a rule item, such as D, get only the discrete pair; a rule key there would
      // make SetParams report a missing item.
      SetParams(*block, block->FindDataItem(RuleKey) ? DiscreteWith(rule, c.Params)
                                                     : DiscreteOnly(c.Params));
      // The order is set after the parameters and before the record is computed, because the
      // record depends on it.
      if (c.Order) dynamic_cast<TPTn_Block&>(*block).SetOrder(c.Order);
      block->ComputeTransferRecord(m_time, 0);
      for (Extended theta : {0.3L, 1.1L, 2.6L}) {
        // Points on the unit circle at three angles test the whole rational function. Matching
        // coefficients alone would not catch a scaling hidden in K.
        const CExt z = std::polar(1.0L, theta);
        const CExt s = rule == Trap  ? 2.0L * (z - 1.0L) / (ts * (z + 1.0L))
                       : rule == Fwd ? (z - 1.0L) / ts
                                     : (z - 1.0L) / (z * ts);
        const CExt expected = c.G(s);
        // The relative tolerance of 1e-15 only allows rounding error. An error in any coefficient
        // or in K shows up at these points.
        EXPECT_LE(std::abs(RecordAt(block->TransferRecord(), z) - expected),
                  1e-15L * std::abs(expected))
            << "theta " << static_cast<double>(theta);
      }
      m_drawing->DeleteMember(block);
    }
  }
}

TEST_F(LinearBlocks, InitialValueRules) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    // The expected InitMode of the record. The cases use 0, 1 and 2; here 0 goes with dropped or
    // absent initial values and 2 with carried ones.
    std::uint8_t InitMode;
    std::vector<Extended> C;
    std::set<int> Codes;
    bool Frequency = false;
    std::function<void(TControlBlock&)> Setup = nullptr;
  };
  // Sets the PTn order and writes the given initial values into set 0. Both happen after
  // SetParams.
  const auto ptn = [](int n, std::vector<Extended> c) {
    return [n, c](TControlBlock& b) {
      auto& block = dynamic_cast<TPTn_Block&>(b);
      block.SetOrder(n);
      std::copy(c.begin(), c.end(), block.RationalData().Sets[0].C.begin());
    };
  };
  // PTn forward example with K = 2 and Ts = 0.1: y(0) = 1 and y(Ts) = 1 + 0.1·2 = 1.2. Divided by
  // K these are the expected states 0.5 and 0.6.
  const TCase cases[] = {
      {"I starts at Y0", Make<TI_Block>, {{73, 3}}, 2, {3}, {}},
      {"I without gain cannot carry Y0", Make<TI_Block>, {{106, Open}, {73, 3}}, 0, {}, {100}},
      {"PT1 without lag cannot carry Y0", Make<TPT1_Block>, {{13, 0}, {73, 1}}, 0, {}, {100}},
      {"Y0 is skipped in frequency analysis",
       Make<TPT1_Block>,
       {{13, 0}, {73, 1}},
       0,
       {},
       {},
       true},
      {"without gain and without Y0 nothing is lost",
       Make<TLeadLag_Block>,
       {{6, 0}, {73, 0}},
       2,
       {0},
       {}},
      {"Lead/Lag with T1 = T2 is a gain", Make<TLeadLag_Block>, {{14, 1}, {73, 1}}, 0, {}, {100}},
      {"PT2 output and slope", Make<TPT2_Block>, {{93, 1}, {94, 2}}, 2, {1, 2}, {}},
      {"PT2 trapezoid drops them",
       Make<TPT2_Block>,
       DiscreteWith(Trap, {{93, 1}}),
       0,
       {},
       {100, 200}},
      {"PT2 without gain", Make<TPT2_Block>, {{6, 0}, {94, 1}}, 0, {}, {100}},
      {"PT1T2 of first order takes Y0", Make<TPT1T2_Block>, {{14, 0}, {93, 1}}, 2, {1, 0}, {}},
      {"PT1T2 of first order cannot take a slope",
       Make<TPT1T2_Block>,
       {{14, 0}, {94, 1}},
       0,
       {},
       {100}},
      {"PTn continuous: output and derivatives",
       Make<TPTn_Block>,
       {},
       2,
       {1, 2},
       {},
       false,
       ptn(2, {1, 2})},
      {"PTn forward: states from the initial values (y(0) = 1, y(Ts) = 1 + Ts·2, over K)",
       Make<TPTn_Block>,
       DiscreteWith(Fwd, {{6, 2}}),
       1,
       {0.5L, 0.6L},
       {},
       false,
       ptn(2, {1, 2})},
      {"PTn without lag", Make<TPTn_Block>, {{13, 0}}, 0, {}, {100}, false, ptn(2, {1, 0})},
      {"PTa2 trapezoid cannot carry Y0",
       Make<TPTa2_Block>,
       DiscreteWith(Trap, {{73, 1}}),
       0,
       {},
       {100}},
      {"Pade without gain",
       Make<TPTt_Block>,
       {{6, 0}, {73, 1}},
       0,
       {},
       {100},
       false,
       [](TControlBlock& b) { dynamic_cast<TPTt_Block&>(b).PadeMode = 1; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRationalBlock* block = Computed(c);
    ASSERT_TRUE(block);
    const TTransferRecord& r = block->TransferRecord();
    // Checked before the values because C only matters under the expected mode. Cases with no
    // expected C check no values.
    EXPECT_EQ(r.InitMode, c.InitMode);
    for (std::size_t i = 0; i < c.C.size(); ++i)
      EXPECT_TRUE(Near(r.C[i], c.C[i])) << "c" << i << " = " << static_cast<double>(r.C[i]);
    // Cases where a block cannot take its initial values must log, and the rest must log nothing.
    EXPECT_EQ(Codes(m_window.Log), c.Codes);
    m_drawing->DeleteMember(block);
  }
}

// ---------------------------------------------------------------------------------------------
// Stored fields

TEST_F(LinearBlocks, StoredFieldsRoundTripByteForByte) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    std::function<void(TControlBlock&)> Change;
    std::function<void(const TControlBlock&, const TControlBlock&)> Check;
  };
  const TCase cases[] = {
      {"G(s) with two coefficient sets", Make<TGs_Block>,
       [](TControlBlock& b) {
         auto& g = dynamic_cast<TGs_Block&>(b);
         // MultipleSets, Hold mode, two sets with their own K and parallel gain, and an open
         // display are all changed away from the defaults. An unstored field would then show up in
         // the check.
         g.MultipleSets = true;
         g.LimitMode = LimitMode::Hold;
         TRationalData& data = g.RationalData();
         data.M = 1;
         data.N = 2;
         data.Sets[0].B = {2, 0.5L};
         data.Sets[0].A = {1, 0.3L, 0.02L};
         data.Sets[0].C = {1.5L, -2};
         data.SetCount(2);
         data.Sets[1].K = 4;
         data.Sets[1].ParallelGain = 0.25L;
         // Opening the display makes it a stored member, and the read must link it back to the
         // block it came from.
         g.ShowCoefficientDisplay();
       },
       [](const TControlBlock& a, const TControlBlock& b) {
         const auto& x = dynamic_cast<const TGs_Block&>(a);
         const auto& y = dynamic_cast<const TGs_Block&>(b);
         EXPECT_TRUE(y.MultipleSets);
         EXPECT_EQ(y.LimitMode, LimitMode::Hold);
         ASSERT_EQ(y.RationalData().Count(), 2);
         EXPECT_EQ(y.RationalData().Sets[0].A, x.RationalData().Sets[0].A);
         EXPECT_EQ(y.RationalData().Sets[1].ParallelGain, 0.25L);
         ASSERT_TRUE(y.CoefficientDisplay());
         EXPECT_EQ(y.CoefficientDisplay()->Block, &y);
         // With M = 1 the display rows start b(0), b(1), so row 2 is a(0).
         EXPECT_EQ(y.CoefficientDisplay()->CellText(0, 2), "a(0)");
       }},
      {"dead time with Pade settings", Make<TPTt_Block>,
       [](TControlBlock& b) {
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 2;
         // PadeOrder 9 is a non-default value; a later test treats 13 as out of range.
         t.PadeOrder = 9;
       },
       [](const TControlBlock&, const TControlBlock& b) {
         const auto& t = dynamic_cast<const TPTt_Block&>(b);
         EXPECT_EQ(t.PadeMode, 2);
         EXPECT_EQ(t.PadeOrder, 9);
       }},
      {"PTn order", Make<TPTn_Block>,
       [](TControlBlock& b) { dynamic_cast<TPTn_Block&>(b).SetOrder(4); },
       [](const TControlBlock&, const TControlBlock& b) {
         EXPECT_EQ(dynamic_cast<const TPTn_Block&>(b).Order(), 4);
       }},
      {"I with its four ports", Make<TI_Block>, [](TControlBlock&) {},
       [](const TControlBlock&, const TControlBlock& b) { EXPECT_EQ(b.Ports().size(), 4u); }},
      {"summing element", Make<TSumBlock>, [](TControlBlock&) {},
       [](const TControlBlock&, const TControlBlock& b) {
         EXPECT_EQ(b.GetSumRadius(), TSumBlock::Radius);
       }},
      {"LDES with two inputs", Make<TDglLin_Block>,
       [](TControlBlock& b) {
         // Two inputs and one output with a system matrix of 2 rows by 3 columns and one initial
         // state. The block then has three ports.
         dynamic_cast<TDglLin_Block&>(b).SetSystem(2, 1, Mat{{-2, 1, 0.5L}, {3, 0, -1}},
                                                   Vec{0.75L});
       },
       [](const TControlBlock&, const TControlBlock& b) {
         const auto& l = dynamic_cast<const TDglLin_Block&>(b);
         EXPECT_EQ(l.Inputs(), 2);
         EXPECT_EQ(l.Outputs(), 1);
         EXPECT_EQ(l.Order(), 1);
         EXPECT_EQ(l.System()[1][2], -1);
         EXPECT_EQ(l.InitialState()[0], 0.75L);
         EXPECT_EQ(b.Ports().size(), 3u);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlBlock* block = c.MakeBlock(*m_drawing);
    c.Change(*block);
    // Writing, reading and writing again must give identical bytes, so every stored field is read
    // back into the same place.
    const TBytes first = WriteTree(block);
    auto back = ReadTreeAs<TControlBlock>(first);
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->ClassName(), block->ClassName());
    c.Check(*block, *back);
    EXPECT_EQ(WriteTree(back.get()), first);
    // A copy carries the same fields.
    std::unique_ptr<TCopyObject> copy(CopyObject(*block));
    // The copy is compared by size only. Its identifiers come from the process-wide counter and
    // can differ from the original's.
    EXPECT_EQ(WriteTree(copy.get()).size(), first.size());
    c.Check(*block, dynamic_cast<TControlBlock&>(*copy));
  }
}

// The bytes of an integer as the stream writes it.
TBytes IntegerBytes(std::int32_t v) {
  TMemoryStream stream;
  TExtWriter w(stream);
  w.WriteInteger(v);
  // Flushing before Size() so the buffered integer is counted.
  w.FlushBuffer();
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), bytes.size());
  return bytes;
}

// An object list of one bare block (no members) with an optional data item child, at an older
// file version: the stored block fields before the control-block part come from the block
// itself, what follows is written by `tail` in the layout of that version.
class TOldBlockStream {
 public:
  // Stores a file image of one block in an older layout. The block's own leading fields come from
  // real output, and the control-block part and anything after it are written by the tests.
  explicit TOldBlockStream(TControlBlock& bare) : m_id(bare.Id) {
    const std::int32_t marker = 0x1234567;
    // A distinctive LayoutVersion is stored so its encoded bytes mark where the control-block part
    // begins in the written tree.
    bare.SetLayoutVersion(marker);
    const TBytes bytes = WriteTree(&bare);
    const TBytes mark = IntegerBytes(marker);
    // The first occurrence of the marker's bytes is taken as the end of the block's base part.
    const auto at = std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end());
    // Header: table size, list begin, class, no children, Id.
    TMemoryStream head;
    TExtWriter w(head);
    w.WriteInteger(1);
    w.WriteListBegin();
    // This header has the same fields and values as the start of the tree WriteTree produced, so
    // its length equals the length of the prefix to skip.
    w.WriteInteger(FindRegisterRec(bare.ClassName())->ClassId);
    w.WriteBoolean(false);
    w.WriteInteger(bare.Id);
    w.FlushBuffer();
    m_classId = FindRegisterRec(bare.ClassName())->ClassId;
    // The base part is the bytes between that header and the marker. Build writes them again after
    // its own header.
    m_base.assign(bytes.begin() + head.Size(), at);
  }

  // version < 6 drops the block object's LabelSelfPositioning (the base part's last byte).
  TBytes Build(std::int32_t version, const std::function<void(TExtWriter&)>& itemPayload,
               const std::function<void(TExtWriter&)>& tail) const {
    TMemoryStream out;
    TExtWriter w(out);
    // Table size 2 when a data item child is written, since that child is a second object;
    // otherwise 1, as in the real header.
    w.WriteInteger(itemPayload ? 2 : 1);
    w.WriteListBegin();
    w.WriteInteger(m_classId);
    w.WriteBoolean(static_cast<bool>(itemPayload));
    if (itemPayload) {
      // The child is written as a list with one data item and no children of its own. Its id is
      // offset by 1000 so it cannot collide with the block's id.
      w.WriteInteger(ClassIds::TExtList);
      w.WriteInteger(1);
      w.WriteInteger(-1);
      w.WriteInteger(ClassIds::TBlockData);
      w.WriteBoolean(false);
      w.WriteInteger(m_id + 1000);
      itemPayload(w);
    }
    w.WriteInteger(m_id);
    // Version 5 files lack the last base byte, so it is dropped before the version-specific tail
    // is added.
    w.Write(m_base.data(), m_base.size() - (version < 6 ? 1 : 0));
    tail(w);
    w.WriteListEnd();
    w.FlushBuffer();
    TBytes bytes(static_cast<std::size_t>(out.Size()));
    out.Seek(0);
    out.Read(bytes.data(), bytes.size());
    return bytes;
  }

 private:
  std::int32_t m_id;
  std::int32_t m_classId = 0;
  TBytes m_base;
};

// The control-block part of files before version 9 (no LayoutVersion): ViewSet, no inner
// objects, the items, (from 6) ParamSetCount and self-positioning, no display, (before 6) the
// legacy integer, ViewIndex, DisplayColumns, "++".
void WriteOldControlBlock(TExtWriter& w, std::int32_t version, bool withItem,
                          std::int32_t legacy = 0) {
  w.WriteInteger(0);
  w.WriteInteger(0);
  // The item flag and entries are written only when Build also wrote the data item child that they
  // refer to.
  w.WriteBoolean(withItem);
  if (withItem) {
    w.WriteInteger(1);
    w.WriteInteger(1);  // the item's table position
  }
  // From version 6 on, the parameter-set count and self-positioning are stored. Before 6 the
  // legacy integer is stored instead.
  if (version >= 6) {
    w.WriteInteger(1);
    w.WriteBoolean(true);
  }
  w.WriteInteger(-1);
  if (version < 6) w.WriteInteger(legacy);
  w.WriteInteger(0);
  w.WriteInteger(14);
  w.WriteString("++");
}

// A gain item (key 6) of a version 5 file: kind, legacy boolean, key, caption, AlwaysShow,
// index, four strings, an ignored integer, mantissa and factor, ranges, formula, help.
std::function<void(TExtWriter&)> GainItemOfVersion5(Extended gain) {
  return [gain](TExtWriter& w) {
    w.WriteInteger(DataKind::Real);
    w.WriteBoolean(false);
    w.WriteInteger(LinearKey::Gain);
    w.WriteInteger(1000);
    w.WriteBoolean(true);
    w.WriteInteger(0);
    for (const char* s : {"Gain", "", "K", ""}) w.WriteString(s);
    w.WriteInteger(0);
    w.WriteFloat(gain);
    w.WriteFloat(1);
    for (Extended v : {0.0L, 0.0L, 0.0L, 0.0L}) w.WriteFloat(v);
    w.WriteString("");
    w.WriteBoolean(false);
    w.WriteInteger(0);
  };
}

TEST_F(LinearBlocks, OldFilesOfTheIntegrator) {
  // A bare block has no members, so the stream holds only the block and, in version 5, its gain
  // item.
  std::unique_ptr<TI_Block> bare(NewObject<TI_Block>(nullptr, true));
  const TOldBlockStream stream(*bare);
  // Version 5: the gain K = 0.5 under key 6 becomes Ti = 2.
  const TBytes v5 = stream.Build(5, GainItemOfVersion5(0.5L), [](TExtWriter& w) {
    WriteOldControlBlock(w, 5, true, 77);
    // -1 in this position stands for no coefficient display.
    w.WriteInteger(-1);  // coefficient display
  });
  auto old = ReadTreeAs<TI_Block>(v5, 5);
  ASSERT_TRUE(old);
  // The version 5 gain item is replaced, not kept beside the new item. Ti = 1/K = 1/0.5 = 2, and
  // it becomes the first data item.
  EXPECT_FALSE(old->FindDataItem(LinearKey::Gain));
  const TBlockData* ti = old->FindDataItem(LinearKey::IntegralTime);
  ASSERT_TRUE(ti);
  EXPECT_EQ(ti->GetValue(0), 2);
  EXPECT_EQ(old->DataItem(0), ti);
  EXPECT_EQ(old->LimitMode, LimitMode::Off);
  EXPECT_FALSE(old->MultipleSets);
  // The legacy integer 77 written in the version 5 tail must reach the block unchanged.
  EXPECT_EQ(old->LegacySetting(), 77);
  // Version 5 stores no coefficient data, so the block keeps new data with N = 0.
  EXPECT_EQ(old->RationalData().N, 0) << "fresh coefficient data";

  // A gain of 0 gives the open end.
  const TBytes zero = stream.Build(5, GainItemOfVersion5(0), [](TExtWriter& w) {
    WriteOldControlBlock(w, 5, true);
    w.WriteInteger(-1);
  });
  auto open = ReadTreeAs<TI_Block>(zero, 5);
  ASSERT_TRUE(open);
  // A gain of 0 has no reciprocal, so Ti is set to 1e100, the same open end as the Open constant.
  EXPECT_EQ(open->FindDataItem(LinearKey::IntegralTime)->GetValue(0), 1e100L);

  // Version 8: MultipleSets is stored, LimitMode and the coefficient data are not.
  const TBytes v8 = stream.Build(8, nullptr, [](TExtWriter& w) {
    WriteOldControlBlock(w, 8, false);
    // This boolean is MultipleSets, written as true so the read must take it from the file.
    w.WriteBoolean(true);
    w.WriteInteger(-1);
  });
  auto eight = ReadTreeAs<TI_Block>(v8, 8);
  ASSERT_TRUE(eight);
  EXPECT_TRUE(eight->MultipleSets);
  // LimitMode is not stored in version 8 and reads as Off, not as the Reset of new blocks.
  EXPECT_EQ(eight->LimitMode, LimitMode::Off);
}

TEST_F(LinearBlocks, OldFilesOfOtherRationalBlocks) {
  // Before version 9 a lag carries its coefficient data, the dead time does not, and has no
  // Pade settings either.
  std::unique_ptr<TPT1_Block> lag(NewObject<TPT1_Block>(nullptr, true));
  const TBytes lag8 = TOldBlockStream(*lag).Build(8, nullptr, [&](TExtWriter& w) {
    WriteOldControlBlock(w, 8, false);
    w.WriteBoolean(false);
    // Coefficient data of version 8: m = 0, n = 1, one set without a parallel gain.
    w.WriteInteger(ClassIds::TRationalData);
    // After the class id come the integers of the data: degrees m = 0 and n = 1 and the set count,
    // as the comment above states.
    for (std::int32_t v : {0, 1, 1, 1, 2}) w.WriteInteger(v);
    // Each coefficient is written as the first 10 bytes of a long double, so the read expects a(1)
    // = 3 from these raw values.
    for (Extended v : {1.0L, 1.0L, 3.0L, 0.0L, 0.0L}) w.Write(&v, 10);
    // The set's gain is written as a float, and the read must give K = 2.
    w.WriteFloat(2);
    w.WriteInteger(-1);
  });
  auto readLag = ReadTreeAs<TPT1_Block>(lag8, 8);
  ASSERT_TRUE(readLag);
  EXPECT_EQ(readLag->RationalData().N, 1);
  EXPECT_EQ(readLag->RationalData().Sets[0].A[1], 3);
  EXPECT_EQ(readLag->RationalData().Sets[0].K, 2);
  EXPECT_EQ(readLag->LimitMode, LimitMode::Off);

  std::unique_ptr<TPTt_Block> delay(NewObject<TPTt_Block>(nullptr, true));
  // PadeMode 2 is set before the base bytes are taken. The read still gives mode 0 and order 6, so
  // the version 8 read resets both instead of keeping any Pade setting.
  delay->PadeMode = 2;
  const TBytes delay8 = TOldBlockStream(*delay).Build(8, nullptr, [](TExtWriter& w) {
    WriteOldControlBlock(w, 8, false);
    w.WriteBoolean(false);
    w.WriteInteger(-1);
  });
  auto readDelay = ReadTreeAs<TPTt_Block>(delay8, 8);
  ASSERT_TRUE(readDelay);
  EXPECT_EQ(readDelay->PadeMode, 0);
  EXPECT_EQ(readDelay->PadeOrder, 6);
}

TEST_F(LinearBlocks, StoredCountsAreBounded) {
  // Current layouts with one stored field replaced: the read must fail cleanly.
  const auto patched = [](const TBytes& good, const TBytes& from, const TBytes& to) {
    // The block writes its own fields after its children: the last occurrence is its own.
    const auto at = std::find_end(good.begin(), good.end(), from.begin(), from.end());
    // A pattern that is not found leaves `at` at the end, and the bytes would come back unchanged;
    // this expectation catches that case.
    EXPECT_NE(at, good.end());
    TBytes bytes(good.begin(), at);
    bytes.insert(bytes.end(), to.begin(), to.end());
    bytes.insert(bytes.end(), at + static_cast<std::ptrdiff_t>(from.size()), good.end());
    return bytes;
  };
  const auto concat = [](std::initializer_list<TBytes> parts) {
    TBytes all;
    for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };

  auto* delay = Add<TPTt_Block>();
  delay->PadeOrder = 11;
  delay->PadeMode = 1;
  const TBytes delayBytes = WriteTree(delay);
  const TBytes pade = concat({IntegerBytes(11), IntegerBytes(1)});
  EXPECT_TRUE(ReadTreeAs<TPTt_Block>(delayBytes));
  // PadeOrder 13 is rejected while 11 reads fine, and mode 3 is rejected while 1 reads fine. Each
  // throws EReadError instead of producing a block.
  EXPECT_THROW(ReadList(patched(delayBytes, pade, concat({IntegerBytes(13), IntegerBytes(1)})), 10),
               EReadError);
  EXPECT_THROW(ReadList(patched(delayBytes, pade, concat({IntegerBytes(11), IntegerBytes(3)})), 10),
               EReadError);

  auto* gs = Add<TGs_Block>();
  gs->LimitMode = LimitMode::Hold;
  const TBytes gsBytes = WriteTree(gs);
  // MultipleSets false, LimitMode 1, then the coefficient data's class.
  const TBytes limit = concat({TBytes{0x08}, IntegerBytes(1), IntegerBytes(1318)});
  EXPECT_THROW(
      ReadList(patched(gsBytes, limit, concat({TBytes{0x08}, IntegerBytes(3), IntegerBytes(1318)})),
               10),
      EReadError);

  // Coefficient data of more sets than a block can have.
  gs->RationalData().SetCount(TRationalData::MaxSets);
  // MaxSets sets still read back; one more must be refused on reading.
  EXPECT_TRUE(ReadTreeAs<TGs_Block>(WriteTree(gs)));
  gs->RationalData().SetCount(TRationalData::MaxSets + 1);
  EXPECT_THROW(ReadList(WriteTree(gs), 10), EReadError);

  auto* ldes = Add<TDglLin_Block>();
  // Valid layout: two inputs, three outputs, 4 × 3 matrix and a one-entry initial state. Rows =
  // outputs + order gives order 1, and columns = inputs + order = 3.
  ldes->SetSystem(2, 3, Mat(4, 3), Vec{5.5L});
  const TBytes ldesBytes = WriteTree(ldes);
  // p = 2, q = 3, rows = 4, columns = 3.
  const TBytes counts =
      concat({IntegerBytes(2), IntegerBytes(3), IntegerBytes(4), IntegerBytes(3)});
  ASSERT_TRUE(ReadTreeAs<TDglLin_Block>(ldesBytes));
  const struct {
    const char* Name;
    TBytes Replacement;
  } bad[] = {
      {"no inputs", concat({IntegerBytes(0), IntegerBytes(3), IntegerBytes(4), IntegerBytes(3)})},
      {"too many outputs",
       concat({IntegerBytes(2), IntegerBytes(51), IntegerBytes(4), IntegerBytes(3)})},
      {"fewer rows than outputs",
       concat({IntegerBytes(2), IntegerBytes(3), IntegerBytes(2), IntegerBytes(3)})},
      {"columns that do not fit",
       concat({IntegerBytes(2), IntegerBytes(3), IntegerBytes(4), IntegerBytes(4)})},
      {"an order above 50",
       concat({IntegerBytes(2), IntegerBytes(3), IntegerBytes(54), IntegerBytes(53)})},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(ReadList(patched(ldesBytes, counts, c.Replacement), 10), EReadError);
  }
  // The initial state must have the order's length.
  const TBytes x0 = IntegerBytes(1);
  TBytes longer = ldesBytes;
  // The test relies on the last encoded 1 being the stored length of the one-entry initial state.
  // Changing it to 2 makes the length disagree with order 1.
  const auto lastOne = std::find_end(longer.begin(), longer.end(), x0.begin(), x0.end());
  ASSERT_NE(lastOne, longer.end());
  const TBytes two = IntegerBytes(2);
  std::copy(two.begin(), two.end(), lastOne);
  EXPECT_THROW(ReadList(longer, 10), EReadError);
}

// ---------------------------------------------------------------------------------------------
// Connections

TEST_F(LinearBlocks, SumConnectsOnePortPerWireWithItsSign) {
  auto* sum = Add<TSumBlock>(TPoint{3000, 0});
  std::vector<TTestStepSource*> sources;
  std::vector<TWire*> wires;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(Add<TTestStepSource>(TPoint{0, 1500 * i}));
    // The second wire, i == 1, is negated at the sum's input, and its port is expected to have
    // weight -1.
    wires.push_back(Connect(*m_drawing, OutputOf(*sources.back()), sum->InputNode(), i == 1));
  }
  auto* p = Add<TP_Block>(TPoint{6000, 0});
  Connect(*m_drawing, sum->OutputNode(), InputOf(*p));
  m_drawing->ResetNodes();
  std::int32_t nodes = 0, states = 0;
  // Node numbers are assigned here. The port references below are compared with these numbers, so
  // numbering must come before creating and connecting the function.
  m_drawing->NumberNodes(nodes, states);

  TMultiFunction system;
  system.SetNodeCount(nodes);
  sum->CreateFunction(system);
  sum->ConnectFunction();
  TSimFunction* fn = sum->SimFunction();
  ASSERT_TRUE(fn);
  // Three inputs, one per wire even though they share one input node, plus the output.
  ASSERT_EQ(fn->GetPortCount(), 4);
  for (int i = 0; i < 3; ++i) {
    // Input references are negative node numbers, and outputs are positive.
    EXPECT_EQ(fn->GetPortRef(i + 1), -OutputOf(*sources[static_cast<std::size_t>(i)])->Number());
    EXPECT_EQ(fn->GetPortWeight(i + 1), i == 1 ? -1 : 1);
  }
  EXPECT_EQ(fn->GetPortRef(4), InputOf(*p)->Number());
  // Three distinct nets in, the one out: no net is shared, none is the sum's own.
  std::set<int> nets;
  for (int i = 1; i <= 4; ++i) nets.insert(std::abs(fn->GetPortRef(i)));
  EXPECT_EQ(nets.size(), 4u);
  // The sum's own input node gets number 0. Each wire is referenced through the net of its source.
  EXPECT_EQ(sum->InputNode()->Number(), 0);

  system.NodeValues[static_cast<std::size_t>(-fn->GetPortRef(1))] = 1;
  system.NodeValues[static_cast<std::size_t>(-fn->GetPortRef(2))] = 10;
  system.NodeValues[static_cast<std::size_t>(-fn->GetPortRef(3))] = 100;
  fn->Calculate(TSimStep{});
  // 1·1 + (-1)·10 + 1·100 = 91; the negated wire subtracts its value.
  EXPECT_EQ(system.NodeValues[static_cast<std::size_t>(fn->GetPortRef(4))], 91);
}

TEST_F(LinearBlocks, IntegratorMarksUnwiredLogicInputsOpen) {
  auto* integrator = Add<TI_Block>(TPoint{3000, 0});
  auto* source = Add<TTestStepSource>();
  // Only the third input is wired. InputOf counts inputs only, so it is ports[3], and ports[1] is
  // the output.
  Connect(*m_drawing, OutputOf(*source), InputOf(*integrator, 2));
  m_drawing->ResetNodes();
  std::int32_t nodes = 0, states = 0;
  m_drawing->NumberNodes(nodes, states);
  TMultiFunction system;
  system.SetNodeCount(nodes);
  integrator->CreateFunction(system);
  integrator->ConnectFunction();
  TSimFunction* fn = integrator->SimFunction();
  ASSERT_EQ(fn->GetPortCount(), 4);
  const std::vector<TNode*> ports = integrator->Ports();
  EXPECT_EQ(fn->GetPortRef(1), -ports[0]->Number());
  EXPECT_EQ(fn->GetPortRef(2), ports[1]->Number());
  EXPECT_EQ(fn->GetPortRef(3), -ports[2]->Number());
  EXPECT_EQ(fn->GetPortRef(4), -ports[3]->Number());
  // Port 3 (ports[2]) has no wire and is marked open. Port 4 carries the source and is not.
  EXPECT_TRUE(fn->GetPortOpen(3));
  EXPECT_FALSE(fn->GetPortOpen(4));
}

TEST_F(LinearBlocks, DifferentialEquationSystemPortsAndSetup) {
  auto* ldes = Add<TDglLin_Block>();
  // One state with two inputs and one output. Row 0, {-1, 1, 0}, is the state equation, and row 1,
  // {2, 0, 3}, is the output equation with columns for the state, input 0 and input 1.
  ldes->SetSystem(2, 1, Mat{{-1, 1, 0}, {2, 0, 3}}, Vec{0.5L});
  ASSERT_EQ(ldes->Ports().size(), 3u);
  // Each call breaks one size rule: a 3 × 3 matrix needs two initial values; columns 4 do not fit
  // 1 input plus order 2; and 51 inputs is too many. Each throws std::invalid_argument.
  EXPECT_THROW(ldes->SetSystem(1, 1, Mat(3, 3), Vec(1)), std::invalid_argument);
  EXPECT_THROW(ldes->SetSystem(1, 1, Mat(3, 4), Vec(2)), std::invalid_argument);
  EXPECT_THROW(ldes->SetSystem(51, 1, Mat(1, 51), Vec()), std::invalid_argument);
  m_drawing->ResetNodes();
  std::int32_t nodes = 0, states = 0;
  m_drawing->NumberNodes(nodes, states);
  // The block counts one state for its order 1 during numbering, before any function exists.
  EXPECT_EQ(states, 1);
  TMultiFunction system;
  system.SetNodeCount(nodes);
  system.SetStepSize(0.01L);
  ldes->CreateFunction(system);
  ldes->ConnectFunction();
  ldes->UpdateFunction(m_time, 0);
  auto* fn = dynamic_cast<TDglLin_Function*>(ldes->SimFunction());
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->P, 2);
  EXPECT_EQ(fn->Q, 1);
  EXPECT_EQ(fn->N, 1);
  EXPECT_EQ(fn->GetPortRef(1), -InputOf(*ldes, 0)->Number());
  EXPECT_EQ(fn->GetPortRef(2), -InputOf(*ldes, 1)->Number());
  EXPECT_EQ(fn->GetPortRef(3), OutputOf(*ldes)->Number());
  // The output row has 3 in the input 1 column and 0 in the input 0 column. Only input 1 feeds the
  // output directly.
  EXPECT_TRUE(fn->DependsDirectly(InputOf(*ldes, 1)->Number(), OutputOf(*ldes)->Number()));
  EXPECT_FALSE(fn->DependsDirectly(InputOf(*ldes, 0)->Number(), OutputOf(*ldes)->Number()));
}

// ---------------------------------------------------------------------------------------------
// Frequency contributions

// G(jw) of a drawing that holds one block: the frequency model is built as an analysis builds
// it, with the block's open input as the excitation and its open output as the output.
class TBlockResponse {
 public:
  TBlockResponse(TDrawing& drawing, const TSimProps& props)
      : m_model(BuildFrequencyModel(drawing, props, 0, 0, m_log)) {}
  CExt At(Extended omega) {
    m_model.Data->SetOmega(omega);
    // The first evaluation passes true and later ones false; the model is prepared once for the
    // fixed drawing and then reused for each omega.
    m_model.Data->PrepareFrequency(m_first);
    m_first = false;
    const ZMat& g = m_model.Data->Evaluate();
    EXPECT_EQ(g.Rows(), 1);
    EXPECT_EQ(g.Cols(), 1);
    return {g[0][0].real(), g[0][0].imag()};
  }
  TErrorLog& Log() { return m_log; }

 private:
  TErrorLog m_log;
  TFreqAssembly m_model;
  bool m_first = true;
};

TEST_F(LinearBlocks, FrequencyContributionsMatchTheClosedForms) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    std::function<CExt(Extended)> G;
    std::function<void(TControlBlock&)> Setup = nullptr;
  };
  const CExt j(0, 1);
  const Extended ts = 0.1L;
  // Maps jω to the s of a rule through z = e^(jωTs), so discrete blocks can be compared with their
  // continuous forms.
  const auto ztoS = [&](Extended w, std::int32_t rule) {
    const CExt z = std::exp(j * w * ts);
    return rule == Trap  ? 2.0L * (z - 1.0L) / (ts * (z + 1.0L))
           : rule == Fwd ? (z - 1.0L) / ts
                         : (z - 1.0L) / (z * ts);
  };
  const TCase cases[] = {
      {"PT2",
       Make<TPT2_Block>,
       {{6, 2}, {13, 0.5L}, {18, 0.3L}},
       [&](Extended w) {
         const CExt s = j * w;
         // T = 0.5 and d = 0.3 give 1 + 2·0.3·0.5·s + 0.25s² = 1 + 0.3s + 0.25s².
         return 2.0L / (1.0L + 0.3L * s + 0.25L * s * s);
       }},
      {"Lead/Lag",
       Make<TLeadLag_Block>,
       {{6, 1.5L}, {14, 0.2L}},
       [&](Extended w) { return 1.5L * (1.0L + 0.2L * j * w) / (1.0L + j * w); }},
      {"I", Make<TI_Block>, {{106, 0.4L}}, [&](Extended w) { return 1.0L / (0.4L * j * w); }},
      {"D with its lag beyond the band",
       Make<TD_Block>,
       {{107, 2}},
       [&](Extended w) { return 2.0L * j * w / (1.0L + 1e-4L * j * w); }},
      {"exact dead time",
       Make<TPTt_Block>,
       {{6, 3}, {7, 0.25L}},
       [&](Extended w) { return 3.0L * std::exp(-j * w * 0.25L); }},
      {"Pade all-pass",
       Make<TPTt_Block>,
       {{7, 0.5L}},
       [&](Extended w) { return (1.0L - 0.25L * j * w) / (1.0L + 0.25L * j * w); },
       [](TControlBlock& b) {
         auto& t = dynamic_cast<TPTt_Block&>(b);
         t.PadeMode = 1;
         t.PadeOrder = 1;
       }},
      {"PT1 trapezoid", Make<TPT1_Block>, DiscreteWith(Trap, {{6, 2}, {13, 0.3L}}),
       [&](Extended w) { return 2.0L / (1.0L + 0.3L * ztoS(w, Trap)); }},
      {"PTa2 forward", Make<TPTa2_Block>, DiscreteWith(Fwd, {{14, 0.2L}, {15, 0.5L}}),
       [&](Extended w) {
         const CExt s = ztoS(w, Fwd);
         return (1.0L - 0.2L * s) / (1.0L + 0.5L * s + 0.25L * s * s);
       }},
      {"I backward", Make<TI_Block>, DiscreteWith(Bwd, {{106, 0.4L}}),
       [&](Extended w) { return 1.0L / (0.4L * ztoS(w, Bwd)); }},
      {"P behind its hold", Make<TP_Block>, DiscreteOnly({{6, 2}}),
       [&](Extended w) { return 2.0L * (1.0L - std::exp(-j * w * ts)) / (j * w * ts); }},
      {"LDES",
       Make<TDglLin_Block>,
       {},
       [&](Extended w) {
         const CExt s = j * w;
         return 1.0L / (s * s + s + 1.0L);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlBlock* block = c.MakeBlock(*m_drawing);
    SetParams(*block, c.Params);
    if (c.Setup) c.Setup(*block);
    // Each case builds the model anew, because the drawing changes between cases.
    TBlockResponse response(*m_drawing, m_freq);
    for (Extended w : {0.07L, 0.9L, 3.3L, 17.0L}) {
      const CExt expected = c.G(w);
      const CExt actual = response.At(w);
      // 1e-12 relative is looser than the record test, since the assembled model is solved, not
      // just evaluated.
      EXPECT_LE(std::abs(actual - expected), 1e-12L * std::abs(expected))
          << "w " << static_cast<double>(w) << ": " << static_cast<double>(actual.real()) << " "
          << static_cast<double>(actual.imag());
    }
    m_drawing->DeleteMember(block);
  }
}

TEST_F(LinearBlocks, FrequencyRefusesImproperAndPassesVanishingBlocks) {
  // A derivative of no strength is 0, not a zero leading denominator coefficient.
  auto* d = Add<TD_Block>();
  SetParams(*d, {{107, 0}});
  TBlockResponse zero(*m_drawing, m_freq);
  // TD = 0 must give an exact 0 with no log entry.
  EXPECT_EQ(zero.At(1.5L), CExt(0));
  EXPECT_EQ(zero.Log().Count(), 0);
  m_drawing->DeleteMember(d);

  // A lead without lag: the analysis refuses the record, the block says what is missing.
  auto* lead = Add<TLeadLag_Block>();
  SetParams(*lead, {{15, 0}});
  m_window.Log.Clear();
  TBlockResponse improper(*m_drawing, m_freq);
  // The analysis log holds the refusal code 40. The window log separately gets one entry from the
  // block, naming the missing lag.
  EXPECT_EQ(Codes(improper.Log()), (std::set<int>{40}));
  ASSERT_EQ(m_window.Log.Count(), 1);
  EXPECT_EQ(m_window.Log.Get(0)->Code, 40);
  EXPECT_EQ(m_window.Log.Get(0)->Text, Translate("ids_warning_dt1_t1toosmall"));
  EXPECT_EQ(m_window.Log.Get(0)->Obj, lead);
}

TEST_F(LinearBlocks, SumContributesTheSignedCountOfItsWiresPerNet) {
  auto* a = Add<TTestStepSource>();
  auto* b = Add<TTestStepSource>(TPoint{0, 3000});
  auto* sum = Add<TSumBlock>(TPoint{3000, 0});
  auto* out = Add<TP_Block>(TPoint{6000, 0});
  Connect(*m_drawing, OutputOf(*a), sum->InputNode());
  // Source a is wired twice, once negated, so its contributions cancel.
  Connect(*m_drawing, OutputOf(*a), sum->InputNode(), true);
  Connect(*m_drawing, OutputOf(*b), sum->InputNode());
  Connect(*m_drawing, sum->OutputNode(), InputOf(*out));
  out->PrepareFrequencyData(m_freq, 0);
  const auto gainFrom = [&](TNode* source) {
    m_drawing->ResetNodes();
    std::int32_t nodes = 0, states = 0;
    m_drawing->NumberNodes(nodes, states);
    TErrorLog log;
    TSystemData data(0, log, states, nodes);
    // The callback runs once per pass; candidate and output are marked only in pass 1.
    data.Assemble([&](TSystemData& d) {
      if (d.Pass() == 1) {
        d.MarkCandidate(source->Number());
        d.MarkOutput(OutputOf(*out)->Number());
      }
      // The sources take no part in a frequency analysis; only the sum and the gain do.
      sum->FillFreqSystemData(m_freq, 0, d, d.Pass());
      out->FillFreqSystemData(m_freq, 0, d, d.Pass());
    });
    data.SetOmega(1);
    data.PrepareFrequency(true);
    // At ω = 1 the P block's default gain multiplies the sum's count: 0 for a and 1 for b.
    return data.Evaluate()[0][0];
  };
  EXPECT_EQ(gainFrom(OutputOf(*a)), Complex(0, 0)) << "one wire negated, one not";
  EXPECT_EQ(gainFrom(OutputOf(*b)), Complex(1, 0));
}

TEST_F(LinearBlocks, StateCounterCountsWhatEachBlockDeclares) {
  const struct {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    int States;
  } cases[] = {
      {"PT2", Make<TPT2_Block>, {}, 2},
      {"PT2 as a gain", Make<TPT2_Block>, {{13, 0}}, 0},
      {"P discrete: one hold", Make<TP_Block>, DiscreteOnly(), 1},
      {"I discrete: one more", Make<TI_Block>, DiscreteWith(Trap), 2},
      {"exact dead time", Make<TPTt_Block>, {}, 0},
      {"LDES of order 2", Make<TDglLin_Block>, {}, 2},
      {"summing element", Make<TSumBlock>, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlBlock* block = c.MakeBlock(*m_drawing);
    SetParams(*block, c.Params);
    // Frequency data is prepared before numbering, so the state count below is what each block
    // declares for the analysis.
    block->PrepareFrequencyData(m_freq, 0);
    m_drawing->ResetNodes();
    std::int32_t nodes = 0, states = 0;
    m_drawing->NumberNodes(nodes, states);
    // The expected counts are 2 for PT2, none when T = 0 makes it a gain, one hold for discrete P,
    // one more for discrete I, and none for the exact dead time or the sum.
    EXPECT_EQ(states, c.States);
    m_drawing->DeleteMember(block);
  }
}

// ---------------------------------------------------------------------------------------------
// Time responses of drawings

// A source (initial value y0, then `height` from `delay` on) wired into the block; the run
// probes the block's output.
struct TChain {
  TTestStepSource* Source;
  TControlBlock* Block;
};

TEST_F(LinearBlocks, TimeResponsesMatchTheClosedForms) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    std::uint8_t Method;
    Extended H, Duration;
    std::function<Extended(Extended)> Y;  // response to a unit step at t = 0
    std::function<void(TControlBlock&)> Setup = nullptr;
  };
  const TCase cases[] = {
      {"PT1",
       Make<TPT1_Block>,
       {{6, 2}, {13, 0.5L}},
       4,
       1e-3L,
       2,
       [](Extended t) { return 2 * (1 - std::exp(-t / 0.5L)); }},
      {"PT2, T = 0.5, d = 0.3",
       Make<TPT2_Block>,
       {{13, 0.5L}, {18, 0.3L}},
       4,
       1e-3L,
       3,
       [](Extended t) {
         // T = 0.5 gives wn = 1/T = 2 and the damped frequency wd = wn·sqrt(1 - d²).
         const Extended wn = 2, d = 0.3L, wd = wn * std::sqrt(1 - d * d);
         return 1 - std::exp(-d * wn * t) * (std::cos(wd * t) + d * wn / wd * std::sin(wd * t));
       }},
      {"Lead/Lag",
       Make<TLeadLag_Block>,
       {{6, 1.5L}, {14, 0.2L}, {15, 0.8L}},
       4,
       1e-3L,
       2,
       [](Extended t) { return 1.5L * (1 - (1 - 0.2L / 0.8L) * std::exp(-t / 0.8L)); }},
      {"G(s) (1 + 0.5s)/(1 + 1.2s + 0.5s^2) with K = 2",
       Make<TGs_Block>,
       {{6, 2}},
       4,
       1e-3L,
       3,
       [](Extended t) {
         // Poles -1.2 ± j·sqrt(0.56); partial fractions of the step response.
         const CExt p(-1.2L, std::sqrt(0.56L));
         // The poles of 0.5s² + 1.2s + 1 are -1.2 ± j·sqrt(0.56). With the step's pole at 0, the
         // response is 2·(1 + 2·Re(residue·e^(pt))).
         const CExt residue = (1.0L + 0.5L * p) / (p * (p + 1.2L));
         return 2 * (1 + 2 * (residue * std::exp(p * t)).real());
       },
       [](TControlBlock& b) {
         // The coefficients are set after SetParams, so the gain item 6 = 2 becomes the separate
         // K.
         TRationalData& data = dynamic_cast<TGs_Block&>(b).RationalData();
         data.M = 1;
         data.N = 2;
         data.Sets[0].B = {1, 0.5L};
         data.Sets[0].A = {1, 1.2L, 0.5L};
       }},
      {"I with Y0 = 3",
       Make<TI_Block>,
       {{106, 0.5L}, {73, 3}},
       0,
       1e-2L,
       1,
       [](Extended t) { return 3 + t / 0.5L; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlBlock* block = FedBlock(c);
    const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*block), c.H, c.Duration, c.Method);
    ASSERT_FALSE(run.Aborted);
    const auto steps =
        static_cast<std::int64_t>(std::llround(static_cast<double>(c.Duration / c.H)));
    // Values holds step -1 and steps 0 to steps. For duration 2 and h = 0.001 that is 2000 + 2 =
    // 2002 entries.
    ASSERT_EQ(static_cast<std::int64_t>(run.Values.size()), steps + 2);
    Extended worst = 0;
    for (std::int64_t i = 1; i <= steps; ++i) {
      const Extended t = static_cast<Extended>(i) * c.H;
      // Step 0 is skipped; the comparison starts one step after the input step at t = 0.
      worst = std::max(worst, std::fabs(run.AtStep(i) - c.Y(t)));
    }
    EXPECT_LT(worst, 1e-9L);
    // All blocks and wires are freed, so the next case's source and block start in an empty
    // drawing.
    m_drawing->FreeChildren();
  }
}

TEST_F(LinearBlocks, IntegratorLimitsWithResetAntiWindup) {
  // +1 until t = 2, then -1; the output sticks at 1 and leaves it at once.
  auto* source = Add<TTestStepSource>();
  source->Initial = 1;
  source->Height = -1;
  source->Delay = 2;
  auto* integrator = Add<TI_Block>(TPoint{3000, 0});
  // Items 43 and 44 get 1 and -1. The expected curve below stops at 1 and at -1, so these act as
  // the output bounds.
  SetParams(*integrator, {{43, 1}, {44, -1}});
  Connect(*m_drawing, OutputOf(*source), InputOf(*integrator));
  const Extended h = 1e-3L;
  const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*integrator), h, 5, 4);
  ASSERT_FALSE(run.Aborted);
  const auto expected = [](Extended t) {
    // Ramp to 1 at t = 1, hold until the input turns at t = 2, then fall at once and reach -1 at t
    // = 4. There is no delay from an accumulated excess.
    return t <= 1 ? t : t <= 2 ? 1 : std::max<Extended>(-1, 1 - (t - 2));
  };
  Extended worst = 0;
  for (std::int64_t i = 1; i <= 5000; ++i)
    worst = std::max(worst, std::fabs(run.AtStep(i) - expected(static_cast<Extended>(i) * h)));
  EXPECT_LT(worst, 1e-9L);
}

TEST_F(LinearBlocks, DeadTimeDelaysOrPassesThrough) {
  auto* source = Add<TTestStepSource>();
  auto* delay = Add<TPTt_Block>(TPoint{3000, 0});
  SetParams(*delay, {{6, 2}, {7, 1}, {73, 0.25L}});
  Connect(*m_drawing, OutputOf(*source), InputOf(*delay));
  const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*delay), 0.01L, 2, 0);
  ASSERT_FALSE(run.Aborted);
  // Delay 1 at step 0.01: steps 0 to 99 show Y0 = 0.25 and steps 100 to 200 show the gain 2 times
  // the unit input.
  for (std::int64_t i = 0; i < 100; ++i) EXPECT_EQ(run.AtStep(i), 0.25L) << i;
  for (std::int64_t i = 100; i <= 200; ++i) EXPECT_EQ(run.AtStep(i), 2) << i;

  // A delay of 0.0004 is shorter than the step 0.001. The run logs code 107 and passes the input
  // through with gain 2 from step 0.
  SetParams(*delay, {{7, 0.0004L}});
  const TProbedRun omitted = RunDrawing(*m_drawing, OutputOf(*delay), 0.001L, 0.01L, 0);
  ASSERT_FALSE(omitted.Aborted);
  EXPECT_TRUE(omitted.HasCode(107));
  EXPECT_EQ(omitted.AtStep(0), 2);
  EXPECT_EQ(omitted.AtStep(5), 2);
}

TEST_F(LinearBlocks, DeadTimeLongerThanTheRunNeedsNoLongerBuffer) {
  auto* delay = Add<TPTt_Block>();
  SetParams(*delay, {{7, 1e100L}});
  m_drawing->ResetNodes();
  std::int32_t nodes = 0, states = 0;
  m_drawing->NumberNodes(nodes, states);
  TMultiFunction system;
  system.SetNodeCount(nodes);
  delay->CreateFunction(system);
  delay->ConnectFunction();
  // What a run's configuration does: step, duration, the block's parameters, stage step.
  system.SetStepSize(0.01L);
  system.SetDuration(1);
  delay->UpdateFunction(m_time, 0);
  // The stage step is a quarter of the step, so four entries per step. 100 steps need 101 points,
  // hence 4·101 + 1 at most, whatever the delay.
  system.SetStageStep(0.0025L);
  auto* fn = dynamic_cast<TTt_Function*>(delay->SimFunction());
  ASSERT_TRUE(fn);
  EXPECT_GT(fn->BufferLength, 0);
  EXPECT_LE(fn->BufferLength, 4 * 101 + 1);
}

// One error on the block refuses the run: for G(s) the function's, for a lead/lag without
// lag the block's own, which names what is missing.
TEST_F(LinearBlocks, ImproperRecordsRefuseTheRun) {
  struct TCase {
    const char* Name;
    TMake MakeBlock;
    TParams Params;
    const char* Message;
    std::function<void(TControlBlock&)> Setup = nullptr;
  };
  const TCase cases[] = {
      {"G(s) of numerator degree 2 over degree 1",
       Make<TGs_Block>,
       {},
       "ids_err_ngreaterm",
       [](TControlBlock& b) {
         TRationalData& data = dynamic_cast<TGs_Block&>(b).RationalData();
         data.M = 2;
         data.N = 1;
         data.Sets[0].B = {1, 1, 1};
         data.Sets[0].A = {1, 1};
       }},
      {"lead/lag without lag", Make<TLeadLag_Block>, {{15, 0}}, "ids_warning_dt1_t1toosmall"},
      {"lead/lag without lag, forward rule", Make<TLeadLag_Block>, DiscreteWith(Fwd, {{15, 0}}),
       "ids_warning_dt1_t1toosmall"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TControlBlock* block = FedBlock(c);
    const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*block), 0.01L, 0.1L, 4);
    EXPECT_TRUE(run.Aborted);
    // Exactly one entry with code 40, naming the block. The text comes from G(s)'s function for
    // the improper ratio and from the block itself for the missing lag.
    ASSERT_EQ(run.Codes, std::vector<int>{40});
    EXPECT_EQ(run.Texts[0], Translate(c.Message));
    EXPECT_EQ(run.Objects[0], block);
    m_drawing->FreeChildren();
  }
}

// Without a lag the trapezoid rule would leave a pole at z = -1 and an output that alternates
// for ever; the block is its gain instead and says so.  The backward rule realises the lead:
// K(1 + q1) at the step, then K.
TEST_F(LinearBlocks, DiscreteLeadWithoutLagRunsSoundly) {
  struct TCase {
    std::int32_t Rule;
    std::vector<Extended> Y;  // steps 0, 1, 2, 3
    std::vector<int> Codes;
  };
  const TCase cases[] = {
      {Trap, {2, 2, 2, 2}, {101}},
      {Bwd, {2 * 6, 2, 2, 2}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Rule);
    auto* source = Add<TTestStepSource>();
    auto* lead = Add<TLeadLag_Block>(TPoint{3000, 0});
    SetParams(*lead, DiscreteWith(c.Rule, {{6, 2}, {14, 0.5L}, {15, 0}}));
    Connect(*m_drawing, OutputOf(*source), InputOf(*lead));
    const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*lead), 0.1L, 1, 0);
    ASSERT_FALSE(run.Aborted);
    EXPECT_EQ(run.Codes, c.Codes);
    for (std::size_t i = 0; i < c.Y.size(); ++i)
      EXPECT_TRUE(Near(run.AtStep(static_cast<std::int64_t>(i)), c.Y[i], 1e-15L))
          << "step " << i << ": " << static_cast<double>(run.AtStep(static_cast<std::int64_t>(i)));
    m_drawing->FreeChildren();
  }
}

// With the forward rule the states are the outputs of the first periods: the output starts at
// Y0 with the slope Y0' and then follows y(k+2) = (180·y(k+1) - 81·y(k) + u(k))/100.
TEST_F(LinearBlocks, DiscretePTnStartsAtItsInitialValueWithItsSlope) {
  auto* source = Add<TTestStepSource>();
  // Height 0 keeps the input at 0, so the output is only the decay of the initial values.
  source->Height = 0;
  auto* ptn = Add<TPTn_Block>(TPoint{3000, 0});
  ptn->SetOrder(2);
  ptn->RationalData().Sets[0].C = {1, 2};
  SetParams(*ptn, DiscreteWith(Fwd));
  Connect(*m_drawing, OutputOf(*source), InputOf(*ptn));
  const Extended ts = 0.1L;
  const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*ptn), ts, 1, 0);
  ASSERT_FALSE(run.Aborted);
  EXPECT_TRUE(run.Codes.empty());
  EXPECT_TRUE(Near(run.AtStep(0), 1)) << static_cast<double>(run.AtStep(0));
  // The slope is (y(1) - y(0))/Ts = (1.2 - 1)/0.1 = 2, the second initial value.
  EXPECT_TRUE(Near((run.AtStep(1) - run.AtStep(0)) / ts, 2, 1e-12L))
      << static_cast<double>(run.AtStep(1));
  for (std::int64_t k = 0; k + 2 <= 10; ++k)
    EXPECT_TRUE(
        Near(run.AtStep(k + 2), (180 * run.AtStep(k + 1) - 81 * run.AtStep(k)) / 100, 1e-12L))
        << "step " << k + 2;
}

TEST_F(LinearBlocks, PILoopAroundAThirdOrderPlant) {
  // r -> (+) -> e -> P (Kp) and I (Ti) -> (+) -> PTn (n = 3, T = 1) -> y, y fed back negated.
  std::map<Extended, Extended> reference;
  {
    // Only lines tagged S with the name pi_loop are kept, mapping time to reference output. The
    // file must give exactly 20 points.
    std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/linear/linear_steps.txt");
    ASSERT_TRUE(in);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string tag, name;
      long double t = 0, y = 0;
      fields >> tag >> name >> t >> y;
      if (tag == "S" && name == "pi_loop") reference[t] = y;
    }
  }
  ASSERT_EQ(reference.size(), 20u);

  auto* r = Add<TTestStepSource>();
  auto* error = Add<TSumBlock>(TPoint{2000, 0});
  auto* p = Add<TP_Block>(TPoint{4000, -1500});
  auto* i = Add<TI_Block>(TPoint{4000, 1500});
  auto* u = Add<TSumBlock>(TPoint{7000, 0});
  auto* plant = Add<TPTn_Block>(TPoint{9000, 0});
  SetParams(*p, {{6, 2}});
  SetParams(*i, {{106, 1.5L}});
  plant->SetOrder(3);
  Connect(*m_drawing, OutputOf(*r), error->InputNode());
  Connect(*m_drawing, error->OutputNode(), InputOf(*p));
  Connect(*m_drawing, error->OutputNode(), InputOf(*i));
  Connect(*m_drawing, OutputOf(*p), u->InputNode());
  Connect(*m_drawing, OutputOf(*i), u->InputNode());
  Connect(*m_drawing, u->OutputNode(), InputOf(*plant));
  // Negating the plant's wire at the error sum's input makes e = r - y.
  Connect(*m_drawing, OutputOf(*plant), error->InputNode(), true);

  const Extended h = 1e-3L;
  const TProbedRun run = RunDrawing(*m_drawing, OutputOf(*plant), h, 10, 4);
  ASSERT_FALSE(run.Aborted);
  for (const auto& [t, y] : reference) {
    // Each reference time is rounded to the nearest step of h = 0.001 before its output is
    // compared.
    const auto step = static_cast<std::int64_t>(std::llround(static_cast<double>(t / h)));
    EXPECT_NEAR(static_cast<double>(run.AtStep(step)), static_cast<double>(y), 1e-9)
        << "t " << static_cast<double>(t);
  }
}

}  // namespace
}  // namespace cvx
