// SPDX-License-Identifier: GPL-3.0-or-later
// Linear blocks: class data, parameters, ports, the transfer records they compute, their
// stored fields and their contributions to the frequency model.
#include "blocks/CVX_LinearBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "base/CVX_Multilingual.h"
#include "base/CVX_NumberFormat.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_DrawContext.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"

namespace cvx {

namespace {

using TCoefficients = std::array<Extended, kMaxRationalDegree + 1>;


// Creates a TBlockNode port at (x, y) in the block's own coordinates, with the given direction.
// The single-input blocks put the input at x 0 and the output at x 1000, both at y 400.
TNode* AddPort(TGroupObject& block, std::int32_t x, std::int32_t y, std::int32_t direction) {
  return CreatePortNode<TBlockNode>(block, TPoint{x, y}, direction);
}

// Builds C(n, k) as a running product of (n-k+i)/i. Each partial product is itself a binomial
// coefficient C(n-k+i, i). For C(4, 2): 1·3/1 = 3, then 3·4/2 = 6. A k of 0 gives 1.
Extended Binomial(int n, int k) {
  Extended c = 1;
  for (int i = 1; i <= k; ++i) c = c * static_cast<Extended>(n - k + i) / i;
  return c;
}

// The coefficients of (p0 + p1·z)^n in ascending powers, n <= kMaxRationalDegree.
TCoefficients PowerOf(Extended p0, Extended p1, int n) {
  TCoefficients c{};
  c[0] = 1;
  // Multiplies by (p0 + p1·z) n times in place. j runs downwards so that c[j-1] still holds the
  // previous round's value. For (1 + z)^2: after k = 1 the array is [1, 1]; after k = 2 it is [1,
  // 2, 1].
  for (int k = 1; k <= n; ++k) {
    for (int j = k; j >= 0; --j) {
      const auto uj = static_cast<std::size_t>(j);
      c[uj] = c[uj] * p0 + (j > 0 ? c[uj - 1] * p1 : 0);
    }
  }
  return c;
}

// The offset is taken before the read. A value outside [min, max] is then reported as an invalid
// value at the place where the integer starts.
std::int32_t ReadIntegerIn(TExtReader& reader, std::int32_t min, std::int32_t max) {
  const std::int64_t at = reader.Position();
  const std::int32_t v = reader.ReadInteger();
  if (v < min || v > max) throw EReadError(TReadFault::InvalidValue, at);
  return v;
}

// The child of `to` at the index of obj among from's children (the copy of obj), as T.
template <class T>
T* CopyOfChild(const TCopyObject& from, TCopyObject& to, const TCopyObject* obj) {
  // The copy is found by position: the child of `to` at the same index as obj has among from's
  // children. A null obj, or one that is not a child of from, gives nullptr, as does a child of
  // another type.
  const int index = obj ? from.IndexOfChild(obj) : -1;
  return index >= 0 ? dynamic_cast<T*>(to.GetChild(index)) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Declarations: the class data and the parameters of each block, in dialog order

namespace {

// clang-format off
constexpr std::int32_t kForwardOnly[] = {IntegrationRule::Forward};
// The rules offered for the all-pass element of first order; the other blocks either offer all
// rules or only the forward one.
constexpr std::int32_t kTrapezoidOrBackward[] = {IntegrationRule::Trapezoid,
                                                 IntegrationRule::Backward};

// The rows that several linear blocks share.
constexpr TItemDecl kInitialValueItem{
    .Key = LinearKey::InitialValue, .CaptionId = 1002, .Symbol = "Y0"};
constexpr TItemDecl kInitialOutputItem{
    .Key = LinearKey::InitialOutput, .CaptionId = 1002, .Symbol = "Y0"};
constexpr TItemDecl kInitialSlopeItem{
    .Key = LinearKey::InitialSlope, .CaptionId = 1101, .Symbol = "Y0'"};
// Ti has the smallest positive value as its minimum, so the dialog cannot make it 0. Its top value
// kOpenEnd is read by TI_Block as an integrator with gain 0.
constexpr TItemDecl kIntegralTimeItem{.Key = LinearKey::IntegralTime,
                                      .CaptionId = 1109,
                                      .Symbol = "Ti",
                                      .Unit = "s",
                                      .Default = 1,
                                      .Min = kSmallestPositive,
                                      .Max = kOpenEnd,
                                      .AlwaysShow = true};

// The gain K, captioned 1000 "Gain" or 1005 "Transfer constant".
constexpr TItemDecl GainItem(std::int32_t captionId, bool alwaysShow) {
  // Only the caption and whether the row is always shown differ between blocks; the key, the
  // symbol and the default of 1 are shared.
  return {.Key = LinearKey::Gain,
          .CaptionId = captionId,
          .Symbol = "K",
          .Default = 1,
          .AlwaysShow = alwaysShow};
}

// Only the P, output, I, dead-time, sum and differential-equation blocks name their own simulation
// function. TRationalBlock::InitClassData supplies TRationalFunction when the class data has none.
constexpr TItemDecl kPItems[] = {GainItem(1000, true), kDiscreteTimeItem, kSamplingPeriodItem};
constexpr TBlockDecl kP{.LabelTextId = 1318,
                        .CaptionId = 1319,
                        .HelpContext = 1201,
                        .DialogImageId = 303,
                        .FunctionClass = &MakeFunction<TPFunction>,
                        .Items = kPItems};

constexpr TItemDecl kOutItems[] = {GainItem(1000, false)};
constexpr TBlockDecl kOut{.LabelTextId = 1536,
                          .CaptionId = 1537,
                          .HelpContext = 30014,
                          .DialogImageId = 518,
                          .FunctionClass = &MakeFunction<TOutFunction>,
                          .Items = kOutItems};

// Ymax = Ymin (both 0 for new blocks) leaves the output unlimited.
constexpr TItemDecl kIItems[] = {
    kIntegralTimeItem,
    kInitialValueItem,
    {.Key = LinearKey::UpperLimit, .CaptionId = 1003, .Symbol = "Ymax"},
    {.Key = LinearKey::LowerLimit, .CaptionId = 1004, .Symbol = "Ymin"},
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Trapezoid, IntegrationRule::All),
    kLogicThresholdItem,
};
constexpr TBlockDecl kI{.LabelTextId = 1304,
                        .CaptionId = 1305,
                        .HelpContext = 1202,
                        .DialogImageId = 305,
                        .FunctionClass = &MakeFunction<TI_Function>,
                        .Items = kIItems};

// TD has no Min, unlike Ti, so a derivative time of 0 is accepted.
constexpr TItemDecl kDItems[] = {
    {.Key = LinearKey::DerivativeTime,
     .CaptionId = 1110,
     .Symbol = "TD",
     .Unit = "s",
     .Default = 1,
     .Max = kOpenEnd,
     .AlwaysShow = true},
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
};
constexpr TBlockDecl kD{.LabelTextId = 1328,
                        .CaptionId = 1329,
                        .HelpContext = 1203,
                        .DialogImageId = 307,
                        .Items = kDItems};

// The lag T1 of DT1 has the smallest positive value as its minimum, so the derivative always keeps
// a lag in continuous time.
constexpr TItemDecl kDT1Items[] = {
    TimeItem(LinearKey::TimeConstant1, 1110, "TD", 1),
    TimeItem(LinearKey::TimeConstant2, 1018, "T1", 0.1L, kSmallestPositive),
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Backward, IntegrationRule::All),
};
constexpr TBlockDecl kDT1{.LabelTextId = 1336,
                          .CaptionId = 1337,
                          .HelpContext = 1275,
                          .DialogImageId = 428,
                          .Items = kDT1Items};

constexpr TItemDecl kPT1Items[] = {
    GainItem(1000, true),
    TimeItem(LinearKey::TimeConstant, 1011, "T", 1),
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Trapezoid, IntegrationRule::All),
};
constexpr TBlockDecl kPT1{.LabelTextId = 1330,
                          .CaptionId = 1331,
                          .HelpContext = 1223,
                          .DialogImageId = 347,
                          .Items = kPT1Items};

// The damping has no lower limit of its own here, and its default is 0.5.
constexpr TItemDecl kDampingItem{
    .Key = LinearKey::Damping, .CaptionId = 1014, .Symbol = "d", .Default = 0.5L, .Max = kOpenEnd};

// Only the forward rule is offered; the others occur with rule values of older drawings.
constexpr TItemDecl kPT2Items[] = {
    GainItem(1000, false),
    TimeItem(LinearKey::TimeConstant, 1011, "T", 1),
    kDampingItem,
    kInitialOutputItem,
    kInitialSlopeItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Forward, kForwardOnly),
};
constexpr TBlockDecl kPT2{.LabelTextId = 1334,
                          .CaptionId = 1335,
                          .HelpContext = 1224,
                          .DialogImageId = 349,
                          .Items = kPT2Items};

// Its defaults of T1 = 2 and T2 = 1 match the fallbacks that TPT1T2_Block::ComputeRationalData
// passes to Param.
constexpr TItemDecl kPT1T2Items[] = {
    GainItem(1000, false),
    TimeItem(LinearKey::TimeConstant1, 1012, "T1", 2),
    TimeItem(LinearKey::TimeConstant2, 1013, "T2", 1),
    kInitialOutputItem,
    kInitialSlopeItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Forward, kForwardOnly),
};
constexpr TBlockDecl kPT1T2{.LabelTextId = 1332,
                            .CaptionId = 1333,
                            .HelpContext = 1254,
                            .DialogImageId = 401,
                            .Items = kPT1T2Items};

// The order and the initial values are in the coefficient data.
constexpr TItemDecl kPTnItems[] = {
    GainItem(1000, false),
    TimeItem(LinearKey::TimeConstant, 1011, "T", 1),
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Forward, kForwardOnly),
};
// For PTn, only the gain and T are parameter rows. SetOrder and TRationalData carry the order and
// the initial values.
constexpr TBlockDecl kPTn{.LabelTextId = 1306,
                          .CaptionId = 1307,
                          .HelpContext = 1295,
                          .DialogImageId = 351,
                          .Items = kPTnItems};

constexpr TItemDecl kLeadLagItems[] = {
    GainItem(1005, true),
    TimeItem(LinearKey::TimeConstant1, 1036, "T1", 0.5L),
    TimeItem(LinearKey::TimeConstant2, 1024, "T2", 1),
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Trapezoid, IntegrationRule::All),
};
constexpr TBlockDecl kLeadLag{.LabelTextId = 1627,
                              .CaptionId = 1628,
                              .HelpContext = 1299,
                              .DialogImageId = 486,
                              .Items = kLeadLagItems};

// Coefficients, degrees and initial values are in the coefficient data.
constexpr TItemDecl kGsItems[] = {GainItem(1005, false)};
constexpr TBlockDecl kGs{.LabelTextId = 1503,
                         .CaptionId = 1502,
                         .HelpContext = 1225,
                         .DialogImageId = 478,
                         .DialogClass = "TGsBlockDialog",
                         .Items = kGsItems};

// The dead-time block names both its simulation function and its dialog class. How the delay is
// modelled is chosen by PadeMode and PadeOrder.
constexpr TItemDecl kPTtItems[] = {
    GainItem(1000, true),
    {.Key = LinearKey::Delay,
     .CaptionId = 1001,
     .Symbol = "Tt",
     .Unit = "s",
     .Default = 1,
     .Max = kOpenEnd,
     .AlwaysShow = true},
    kInitialValueItem,
};
constexpr TBlockDecl kPTt{.LabelTextId = 1302,
                          .CaptionId = 1303,
                          .HelpContext = 1227,
                          .DialogImageId = 353,
                          .FunctionClass = &MakeFunction<TTt_Function>,
                          .DialogClass = "TPTtBlockDialog",
                          .Items = kPTtItems};

constexpr TItemDecl kPTa1Items[] = {
    GainItem(1005, false),
    TimeItem(LinearKey::TimeConstant, 1011, "Ta", 1),
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Trapezoid, kTrapezoidOrBackward),
};
constexpr TBlockDecl kPTa1{.LabelTextId = 1338,
                           .CaptionId = 1339,
                           .HelpContext = 1226,
                           .DialogImageId = 355,
                           .Items = kPTa1Items};

constexpr TItemDecl kPTa2Items[] = {
    GainItem(1005, false),
    TimeItem(LinearKey::TimeConstant1, 1012, "T1", 1),
    TimeItem(LinearKey::TimeConstant2, 1013, "T2", 1, kSmallestPositive),
    kDampingItem,
    kInitialValueItem,
    kDiscreteTimeItem,
    kSamplingPeriodItem,
    IntegrationRuleItem(IntegrationRule::Trapezoid, IntegrationRule::All),
};
constexpr TBlockDecl kPTa2{.LabelTextId = 1340,
                           .CaptionId = 1341,
                           .HelpContext = 1276,
                           .DialogImageId = 430,
                           .Items = kPTa2Items};

// The loop-delay block has no parameter rows. Its transfer depends only on the run's time step.
constexpr TBlockDecl kLoopDelay{
    .LabelTextId = 1538, .CaptionId = 1539, .HelpContext = 30016, .DialogImageId = 553};

// The summing element has no label or dialog image, only a caption, help and its function.
constexpr TBlockDecl kSum{
    .CaptionId = 1301, .HelpContext = 1200, .FunctionClass = &MakeFunction<TSumFunction>};

constexpr TBlockDecl kDglLin{.LabelTextId = 1623,
                             .CaptionId = 1624,
                             .HelpContext = 1298,
                             .DialogImageId = 484,
                             .FunctionClass = &MakeFunction<TDglLin_Function>,
                             .DialogClass = "TDglLinDialog"};

// clang-format on

}  // namespace

// Each class hands out its static declaration, so every instance shares one set of rows and ids.
const TBlockDecl* TP_Block::Declaration() const { return &kP; }
const TBlockDecl* TOutBlock::Declaration() const { return &kOut; }
const TBlockDecl* TI_Block::Declaration() const { return &kI; }
const TBlockDecl* TD_Block::Declaration() const { return &kD; }
const TBlockDecl* TDT1_Block::Declaration() const { return &kDT1; }
const TBlockDecl* TPT1_Block::Declaration() const { return &kPT1; }
const TBlockDecl* TPT2_Block::Declaration() const { return &kPT2; }
const TBlockDecl* TPT1T2_Block::Declaration() const { return &kPT1T2; }
const TBlockDecl* TPTn_Block::Declaration() const { return &kPTn; }
const TBlockDecl* TLeadLag_Block::Declaration() const { return &kLeadLag; }
const TBlockDecl* TGs_Block::Declaration() const { return &kGs; }
const TBlockDecl* TPTt_Block::Declaration() const { return &kPTt; }
const TBlockDecl* TPTa1_Block::Declaration() const { return &kPTa1; }
const TBlockDecl* TPTa2_Block::Declaration() const { return &kPTa2; }
const TBlockDecl* TLoopDelayBlock::Declaration() const { return &kLoopDelay; }
const TBlockDecl* TSumBlock::Declaration() const { return &kSum; }
const TBlockDecl* TDglLin_Block::Declaration() const { return &kDglLin; }

// ---------------------------------------------------------------------------------------------
// Abstract frames

void TSISOBlock::CreatePorts() {
  AddPort(*this, 0, 400, NodeDirection::Input);
  AddPort(*this, 1000, 400, NodeDirection::Output);
}

// The offsets are passed only when the function is a TShiftFunction; for any other function the
// cast gives null and they are skipped.
void TShiftBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSISOBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TShiftFunction*>(SimFunction())) {
    fn->InputShift = ParamByKey(LinearKey::InputShift, paramSet, 0);
    fn->OutputShift = ParamByKey(LinearKey::OutputShift, paramSet, 0);
  }
}

void TOperatorBlock::AssignData(const TCopyObject& source) {
  TStandardBlock::AssignData(source);
  const auto& src = dynamic_cast<const TOperatorBlock&>(source);
  m_operator = src.m_operator;
  TResMetafileObject* picture = CopyOfChild<TResMetafileObject>(src, *this, src.m_picture);
  // A copied picture is kept only when it is really a member of the copy; otherwise the block
  // keeps no picture.
  SetPicture(picture && IndexOfMember(picture) >= 0 ? picture : nullptr);
}

void TOperatorBlock::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  m_operator = reader.ReadInteger();
  m_readPicture = nullptr;
  // The reference is parked in m_readPicture. ReferencesResolved accepts it only if it is a
  // member.
  ReadReference(reader, m_readPicture);
}

void TOperatorBlock::WriteData(TExtWriter& writer) const {
  TStandardBlock::WriteData(writer);
  writer.WriteInteger(m_operator);
  WriteReference(writer, m_picture);
}

void TOperatorBlock::ReferencesResolved() {
  TStandardBlock::ReferencesResolved();
  TResMetafileObject* picture = m_readPicture;
  m_readPicture = nullptr;
  // m_readPicture is cleared before SetPicture, so a second call cannot pick up the same reference
  // again.
  SetPicture(picture && IndexOfMember(picture) >= 0 ? picture : nullptr);
}

void TOperatorBlock::ChildChanged(TCopyObject* child, bool removed) {
  TStandardBlock::ChildChanged(child, removed);
  // The comparison is by address only, through m_pictureObject, because the child may already be
  // partly destroyed.
  if (removed && child && child == m_pictureObject) SetPicture(nullptr);
}

int TOperatorBlock::RemoveMember(TDrawObject* obj) {
  // The picture pointer is dropped before the base removes the member, so the block never holds a
  // pointer to an object that has left it.
  if (obj && static_cast<const TCopyObject*>(obj) == m_pictureObject) SetPicture(nullptr);
  return TStandardBlock::RemoveMember(obj);
}

// The same object is kept twice: once as a picture to use, and once as a TCopyObject for the
// address comparisons during removal.
void TOperatorBlock::SetPicture(TResMetafileObject* picture) {
  m_picture = picture;
  m_pictureObject = picture;
}

void TOperatorBlock::SetOperator(std::int32_t op) {
  // Setting the same operator again neither marks the drawing modified nor repaints it.
  if (op == m_operator) return;
  m_operator = op;
  SetModified(true);
  Repaint();
}

void TOperatorBlock::AddOperatorPicture(std::int32_t resource) {
  auto* picture = NewObject<TResMetafileObject>();
  picture->SetBounds(TRect{100, 100, 700, 700});
  picture->SetResourceNumber(resource);
  AddMember(picture);
  // AddMember may leave the picture outside this group. The picture is then not remembered.
  SetPicture(picture->Group() == this ? picture : nullptr);
}

// ---------------------------------------------------------------------------------------------
// TRationalBlock

TRationalBlock::~TRationalBlock() {
  // The display's back pointer is cleared, so a display that outlives the block does not reach a
  // freed block.
  if (m_coefficientDisplay) m_coefficientDisplay->Block = nullptr;
}

void TRationalBlock::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 2;
  // A FunctionClass that is already set is kept. Only blocks without one get the general rational
  // function.
  if (!m_class.FunctionClass) m_class.FunctionClass = &MakeFunction<TRationalFunction>;
}

void TRationalBlock::AssignData(const TCopyObject& source) {
  TStandardBlock::AssignData(source);
  const auto& src = dynamic_cast<const TRationalBlock&>(source);
  MultipleSets = src.MultipleSets;
  LimitMode = src.LimitMode;
  m_data.Assign(src.m_data);
  m_record = src.m_record;
  m_legacySetting = src.m_legacySetting;
  // The display is found in the copy by its child index and kept only if it is a member of the
  // copy; SetCoefficientDisplay also points its Block at this copy.
  auto* display = CopyOfChild<TRationalDataDisplay>(src, *this, src.m_coefficientDisplay);
  SetCoefficientDisplay(display && IndexOfMember(display) >= 0 ? display : nullptr);
}

void TRationalBlock::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  const std::int32_t v = reader.FileVersion();
  // The && skips the read in files older than kVersionWithNewBlockLayouts, so no boolean is
  // consumed from them.
  const bool multiple = v >= kVersionWithNewBlockLayouts && reader.ReadBoolean();
  const std::int32_t limitMode = v >= kVersionWithLayoutVersion
                                     ? ReadIntegerIn(reader, LimitMode::Off, LimitMode::Reset)
                                     : LimitMode::Off;
  std::unique_ptr<TRationalData> data;
  // Files older than kVersionWithLayoutVersion carry the coefficient data only for classes where
  // HasRationalDataBeforeVersion9 is true.
  if (v >= kVersionWithLayoutVersion || HasRationalDataBeforeVersion9())
    data.reset(ReadObjectAs<TRationalData>(reader));
  m_readDisplay = nullptr;
  ReadReference(reader, m_readDisplay);
  // Every field is first read into locals and assigned only here. A read that throws therefore
  // leaves these members as they were.
  MultipleSets = multiple;
  LimitMode = limitMode;
  if (data)
    m_data.Assign(*data);
  else
    m_data.Assign(TRationalData());
}

// Writing always uses the newest layout, with all four fields present, whatever version the block
// was read from.
void TRationalBlock::WriteData(TExtWriter& writer) const {
  TStandardBlock::WriteData(writer);
  writer.WriteBoolean(MultipleSets);
  writer.WriteInteger(LimitMode);
  WriteObject(writer, &m_data);
  WriteReference(writer, m_coefficientDisplay);
}

void TRationalBlock::ReferencesResolved() {
  TStandardBlock::ReferencesResolved();
  TRationalDataDisplay* display = m_readDisplay;
  m_readDisplay = nullptr;
  SetCoefficientDisplay(display && IndexOfMember(display) >= 0 ? display : nullptr);
}

void TRationalBlock::ChildChanged(TCopyObject* child, bool removed) {
  TStandardBlock::ChildChanged(child, removed);
  // A display being freed is no longer whole here: it is recognised by its address only.
  if (removed && child && child == m_coefficientDisplayObject) {
    m_coefficientDisplay = nullptr;
    m_coefficientDisplayObject = nullptr;
  }
}

int TRationalBlock::RemoveMember(TDrawObject* obj) {
  if (obj && static_cast<const TCopyObject*>(obj) == m_coefficientDisplayObject) {
    // A display on its way out is only partly there: it is told nothing.
    if (!obj->IsDisposing()) m_coefficientDisplay->Block = nullptr;
    // SetCoefficientDisplay(nullptr) clears both pointers before the base removes the member.
    SetCoefficientDisplay(nullptr);
  }
  return TStandardBlock::RemoveMember(obj);
}

void TRationalBlock::SetCoefficientDisplay(TRationalDataDisplay* display) {
  m_coefficientDisplay = display;
  m_coefficientDisplayObject = display;
  // The back pointer lets the display fetch its rows from the block through CoefficientRows.
  if (display) display->Block = this;
}

void TRationalBlock::NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) {
  TStandardBlock::NumberNodes(nodeCounter, stateCounter);
  // Rational states are counted after the base has numbered the nodes, taking
  // InternalVariableCount consecutive state slots.
  stateCounter += InternalVariableCount();
}

int TRationalBlock::InternalVariableCount() const {
  // A record marked NotRational (dead time without Padé) has no transfer polynomial and so no
  // states.
  return m_record.NotRational ? 0 : RationalInternalCount(m_record, FrequencyForm());
}

void TRationalBlock::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet,
                                        TSystemData& data, int pass) {
  TStandardBlock::FillFreqSystemData(props, paramSet, data, pass);
  const std::vector<TNode*> ports = Ports();
  // With fewer than two ports there is no input and output to join, and only the base's entries
  // are made.
  if (ports.size() < 2) return;
  // The sampling period is passed only for time-discrete blocks. A 0 marks continuous time.
  const Extended ts = IsTimeDiscrete() ? Param(DataKey::SamplingPeriod, paramSet, 0) : 0;
  FillRational(data, m_record, FrequencyForm(), ts, ports[0]->Number(), ports[1]->Number(),
               SimErrorObject());
}

void TRationalBlock::CreatePorts() {
  AddPort(*this, 0, 400, NodeDirection::Input);
  AddPort(*this, 1000, 400, NodeDirection::Output);
}

void TRationalBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  // The record is recomputed on each setup, so the function receives the parameters of this
  // paramSet.
  ComputeTransferRecord(props, paramSet);
  auto* fn = dynamic_cast<TRationalFunction*>(SimFunction());
  if (!fn) return;
  // A NotRational record is not handed to the function; the dead-time block configures its own
  // function instead.
  if (!m_record.NotRational) fn->SetTransferRecord(m_record);
  fn->LimitMode = LimitMode;
  // Limits are passed only when the block declares both rows. Otherwise the function keeps its own
  // values.
  if (FindDataItem(LinearKey::UpperLimit) && FindDataItem(LinearKey::LowerLimit)) {
    fn->UpperLimit = Param(LinearKey::UpperLimit, paramSet);
    fn->LowerLimit = Param(LinearKey::LowerLimit, paramSet);
  }
}

void TRationalBlock::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  (void)props;
  // Without multiple sets the data holds the one set of every run.
  const TRationalParamSet& set = m_data.Set(MultipleSets ? paramSet : 0);
  // The record is reset each time, so no value from an earlier paramSet survives. The degrees are
  // clamped to 0…kMaxRationalDegree, even when the data holds more.
  m_record = TTransferRecord{};
  m_record.M = std::clamp(m_data.M, 0, kMaxRationalDegree);
  m_record.N = std::clamp(m_data.N, 0, kMaxRationalDegree);
  m_record.B = set.B;
  m_record.A = set.A;
  m_record.C = set.C;
  m_record.K = set.K;
  m_record.ParallelGain = set.ParallelGain;
  m_record.InitMode = 0;
}

void TRationalBlock::ComputeTransferRecord(const TSimProps& props, std::int32_t paramSet) {
  ComputeRationalData(props, paramSet);
  // A vanishing gain leaves no numerator, whatever its coefficients say, so a zero gain
  // never counts as improper.
  if (m_record.K == 0) m_record.M = 0;
  TrimTransferRecord(m_record);
}

// Rule returns the fallback for a missing rule item or a non-finite value. Otherwise it rounds
// half to even, so a stored 1.5 gives 2.
std::int32_t TRationalBlock::Rule(std::int32_t paramSet, std::int32_t fallback) const {
  const TBlockData* item = FindDataItem(DataKey::IntegrationRule);
  if (!item) return fallback;
  const Extended v = item->GetValue(paramSet);
  return std::isfinite(v) ? static_cast<std::int32_t>(RoundHalfEven(v)) : fallback;
}

// b and a are given in ascending powers, and each degree is the count minus 1. SetTransfer({1},
// {0, 1}, k) gives K/s: M is 0 and N is 1. Each list must fit in B and A. C and InitMode are left
// alone.
void TRationalBlock::SetTransfer(std::initializer_list<Extended> b,
                                 std::initializer_list<Extended> a, Extended k) {
  m_record.B.fill(0);
  m_record.A.fill(0);
  std::copy(b.begin(), b.end(), m_record.B.begin());
  std::copy(a.begin(), a.end(), m_record.A.begin());
  m_record.M = static_cast<int>(b.size()) - 1;
  m_record.N = static_cast<int>(a.size()) - 1;
  m_record.K = k;
}

// Frequency analysis uses no initial values. Otherwise Y0 goes into C[0] with InitMode 2. A static
// element (N = 0) or a zero gain cannot hold a non-zero Y0, so it is warned about and dropped.
void TRationalBlock::ApplyY0Rule(const TSimProps& props, Extended y0) {
  m_record.InitMode = 0;
  if (ForFrequency(props)) return;
  m_record.C.fill(0);
  m_record.C[0] = y0;
  m_record.InitMode = 2;
  if ((m_record.N == 0 || m_record.K == 0) && y0 != 0) {
    Report(TLogKind::Warning, 100, "ids_warn_initvalues");
    m_record.InitMode = 0;
  }
}

// Messages go to the simulation function when there is one, otherwise to the window's error log.
// With neither, the message is dropped.
void TRationalBlock::Report(TLogKind kind, int code, const char* messageId) const {
  const std::string text = Translate(messageId);
  if (TSimFunction* fn = SimFunction()) {
    fn->ReportError(kind, code, text);
    return;
  }
  if (TModelWindow* window = Window()) {
    if (TErrorLog* log = window->ErrorLog()) log->Add(kind, code, text, SimErrorObject());
  }
}

// Built from the stored set 0, not from the computed record. The rows are b(0…M), a(0…N) and
// Y0(0…N-1). With M = 1 and N = 2 that gives b(0), b(1), a(0), a(1), a(2), Y0(0) and Y0(1): seven
// rows.
std::vector<std::pair<std::string, Extended>> TRationalBlock::CoefficientRows() const {
  std::vector<std::pair<std::string, Extended>> rows;
  const TRationalParamSet& set = m_data.Set(0);
  for (int i = 0; i <= m_data.M; ++i)
    rows.emplace_back("b(" + std::to_string(i) + ")", set.B[static_cast<std::size_t>(i)]);
  for (int i = 0; i <= m_data.N; ++i)
    rows.emplace_back("a(" + std::to_string(i) + ")", set.A[static_cast<std::size_t>(i)]);
  for (int i = 0; i < m_data.N; ++i)
    rows.emplace_back("Y0(" + std::to_string(i) + ")", set.C[static_cast<std::size_t>(i)]);
  return rows;
}

void TRationalBlock::ShowCoefficientDisplay() {
  if (!m_coefficientDisplay) {
    auto* display = NewObject<TRationalDataDisplay>();
    AddMember(display);
    // AddMember may refuse to adopt the display. It is then deleted here, since nothing else owns
    // it.
    if (display->Group() != this) {
      delete display;
      return;
    }
    SetCoefficientDisplay(display);
  }
  // Layout runs before placement, because the placement uses the display's height after the rows
  // are set.
  m_coefficientDisplay->Layout();
  PlaceCoefficientDisplay();
  SetModified(true);
}

void TRationalBlock::HideCoefficientDisplay() {
  if (m_coefficientDisplay) DeleteMember(m_coefficientDisplay);
}

void TRationalBlock::PlaceCoefficientDisplay() {
  if (!m_coefficientDisplay) return;
  const TRect frame = FrameRect();
  // The display goes 100 units below the frame, or below the parameter display when that is
  // visible. The work is done in 64 bits and saturated into 32. For example, a frame bottom of
  // 1400 and a height of 600 give a centre y of 1800.
  std::int64_t top = std::int64_t{frame.Bottom} + 100;
  if (const TDataDisplay* params = DataDisplay(); params && params->IsVisible())
    top = std::int64_t{params->GetBounds().Bottom} + 100;
  const TRect r = m_coefficientDisplay->GetBounds();
  const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
  m_coefficientDisplay->MoveCenterTo(TPoint{RectCenter(frame).X, Saturate32(top + height / 2)});
}

// ---------------------------------------------------------------------------------------------
// TRationalDataDisplay

void TRationalDataDisplay::InitDefaults() {
  TDataDisplay::InitDefaults();
  PutOptions(DrawOption::Grid, false);
  PutOptions(DrawOption::SelectableInSymbol | DrawOption::LabelOrDisplay, true);
  m_gridOptions &= ~7;
  m_fillColor = ColorNone;
}

bool TRationalDataDisplay::IsCellValid(std::int32_t col, std::int32_t row) const {
  (void)col, (void)row;
  // No cell can be edited; the display only shows the block's coefficients.
  return false;
}

std::string TRationalDataDisplay::CellText(std::int32_t col, std::int32_t row) const {
  if (!Block || row < 0 || col < 0 || col > 1) return {};
  const auto rows = Block->CoefficientRows();
  if (row >= static_cast<std::int32_t>(rows.size())) return {};
  const auto& entry = rows[static_cast<std::size_t>(row)];
  // Column 0 holds the row name and column 1 the value, with 7 significant digits. Rows and
  // columns out of range give empty text.
  return col == 0 ? entry.first : FormatGeneral(entry.second, 7);
}

void TRationalDataDisplay::DrawShape(TCanvas& canvas, TRuler& ruler) {
  TDataDisplay::DrawShape(canvas, ruler);
  DrawCellTexts(canvas, ruler);
}

void TRationalDataDisplay::Layout() {
  const std::int32_t rows = Block ? static_cast<std::int32_t>(Block->CoefficientRows().size()) : 0;
  // Without rows the display is hidden, yet it keeps one row for SetSize. A PTn of order 0, for
  // example, hides it.
  SetVisible(rows > 0);
  SetSize(2, std::max<std::int32_t>(rows, 1));
  SetModified(true);
  UpdateIfModified();
}

// ---------------------------------------------------------------------------------------------
// P and output

void TP_Block::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::SetupFunction(props, paramSet);
  // TPFunction takes the gain directly. ComputeRationalData below also puts it into the record for
  // the frequency model.
  if (auto* fn = dynamic_cast<TPFunction*>(SimFunction()))
    fn->K = Param(LinearKey::Gain, paramSet, 1);
}

void TP_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  SetGain(Param(LinearKey::Gain, paramSet, 1));
}

void TOutBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TPFunction*>(SimFunction()))
    fn->K = Param(LinearKey::Gain, paramSet, 1);
}

// The output block uses the same gain handling as TP_Block, with its gain row defaulting to 1.
void TOutBlock::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  SetGain(Param(LinearKey::Gain, paramSet, 1));
}

// ---------------------------------------------------------------------------------------------
// I

void TI_Block::CreatePorts() {
  AddPort(*this, 0, 400, NodeDirection::Input);
  AddPort(*this, 1000, 400, NodeDirection::Output);
  // Two more inputs sit below the main input; ConnectFunction and FillFreqSystemData hand them
  // over as ports 3 and 4.
  AddPort(*this, 0, 800, NodeDirection::Input);
  AddPort(*this, 0, 1200, NodeDirection::Input);
}

void TI_Block::CreateSymbol() {
  AddSymbolFrame(*this, TRect{0, 0, 1000, 1400});
  auto* arrow = NewObject<TBlockArrow>();
  arrow->PlaceAt(TPoint{800, 1200});
  AddMember(arrow);
}

void TI_Block::ConnectFunction() {
  const std::vector<TNode*> ports = Ports();
  TSimFunction* fn = SimFunction();
  // A block that lacks these ports is connected like a plain single-input block.
  if (!fn || ports.size() < 4) {
    ConnectSISOFunction();
    return;
  }
  fn->SetPortCount(4);
  // A negative reference reads the node and a positive one writes it; TSumFunction::Calculate
  // applies the same sign rule.
  fn->SetPortRef(1, -ports[0]->Number());
  fn->SetPortRef(2, ports[1]->Number());
  for (int port = 3; port <= 4; ++port) {
    const TNode* node = ports[static_cast<std::size_t>(port - 1)];
    fn->SetPortRef(port, -node->Number());
    // An extra input without a signal link is flagged open, so that the function can tell it from
    // a connected 0.
    fn->SetPortOpen(port, !node->HasSignalLink());
  }
}

void TI_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended ti = Param(LinearKey::IntegralTime, paramSet, 1);
  // Ti at the open end stands for an integrator that no longer integrates (K = 0).
  const auto over = [ti](Extended numerator) { return ti >= kOpenEnd ? 0 : numerator / ti; };
  // In continuous time the transfer is 1/(Ti·s). In discrete time g = Ts/Ti: the forward rule
  // gives g/(z-1), the backward rule g·z/(z-1), and the trapezoid (g/2)(z+1)/(z-1). With Ti = 2
  // and Ts = 0.1, g is 0.05 and the trapezoid gain is 0.025.
  if (!IsTimeDiscrete()) {
    SetTransfer({1}, {0, 1}, over(1));
  } else {
    const Extended g = over(Param(DataKey::SamplingPeriod, paramSet, 0.1L));
    switch (Rule(paramSet, IntegrationRule::Trapezoid)) {
      case IntegrationRule::Forward:
        SetTransfer({1}, {-1, 1}, g);
        break;
      case IntegrationRule::Backward:
        SetTransfer({0, 1}, {-1, 1}, g);
        break;
      default:
        SetTransfer({1, 1}, {-1, 1}, g / 2);
        break;
    }
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TI_Block::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                                  int pass) {
  const std::vector<TNode*> ports = Ports();
  // Without the four ports the plain rational entries are made.
  if (ports.size() < 4) {
    TRationalBlock::FillFreqSystemData(props, paramSet, data, pass);
    return;
  }
  TStandardBlock::FillFreqSystemData(props, paramSet, data, pass);
  // An open extra input passes its node number and a linked one passes 0. That is the reverse of a
  // link test, so the arguments must stay in this sense.
  const auto openNet = [](const TNode* node) { return node->HasSignalLink() ? 0 : node->Number(); };
  const Extended ts = IsTimeDiscrete() ? Param(DataKey::SamplingPeriod, paramSet, 0) : 0;
  FillRationalWithResetHold(data, m_record, FrequencyForm(), ts, ports[0]->Number(),
                            ports[1]->Number(), openNet(ports[2]), openNet(ports[3]),
                            SimErrorObject());
}

int TI_Block::InternalVariableCount() const {
  // In discrete time the integrator takes one more state than its record.
  return TRationalBlock::InternalVariableCount() + (IsTimeDiscrete() ? 1 : 0);
}

void TI_Block::ReadData(TExtReader& reader) {
  TRationalBlock::ReadData(reader);
  // Files from before kVersionWithNewBlockLayouts stored a gain instead of Ti. The conversion
  // waits for ReferencesResolved, when the data items are complete.
  m_convertGain = reader.FileVersion() < kVersionWithNewBlockLayouts;
}

void TI_Block::ReferencesResolved() {
  TRationalBlock::ReferencesResolved();
  if (!m_convertGain) return;
  m_convertGain = false;
  TBlockData* gain = FindDataItem(LinearKey::Gain);
  if (!gain) return;
  TBlockData* ti = FindDataItem(LinearKey::IntegralTime);
  // A missing Ti row is added and moved to the gain's place in the list.
  if (!ti) {
    ti = AddItem(kIntegralTimeItem);
    // The time constant takes the gain's place in the dialog and the display.
    const auto itemAt = std::find(m_dataItems.begin(), m_dataItems.end(), gain);
    const auto added = std::find(m_dataItems.begin(), m_dataItems.end(), ti);
    if (itemAt != m_dataItems.end() && added != m_dataItems.end()) {
      const auto at = itemAt - m_dataItems.begin();
      m_dataItems.erase(added);
      m_dataItems.insert(m_dataItems.begin() + at, ti);
    }
  }
  std::vector<Extended> values;
  // Each stored gain becomes Ti = 1/K, so K = 4 gives 0.25. K = 0 becomes kOpenEnd, which
  // ComputeRationalData turns back into gain 0.
  for (Extended k : gain->Values()) values.push_back(k == 0 ? kOpenEnd : 1 / k);
  ti->SetValues(values);
  // Leaving the owner while still whole takes the item off the block's list.
  gain->SetOwner(nullptr);
  delete gain;
}

// ---------------------------------------------------------------------------------------------
// D, DT1, PT1

void TD_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended td = Param(LinearKey::DerivativeTime, paramSet, 1);
  if (IsTimeDiscrete()) {
    // The discrete derivative is (TD/Ts)(z-1)/z: the difference of two samples over one period.
    SetTransfer({-1, 1}, {0, 1}, td / Param(DataKey::SamplingPeriod, paramSet, 0.1L));
  } else if (ForFrequency(props)) {
    // A lag far beyond the analysed band keeps the derivative proper without showing in it.
    const Extended tr = std::min(td / 100, 1 / (100 * props.StopFreq));
    // With TD = 1 and a stop frequency of 10, tr = min(0.01, 0.001) = 0.001.
    SetTransfer({0, 1}, {1, tr}, td);
  } else {
    // A time run gives the derivative a lag equal to the time step.
    SetTransfer({0, 1}, {1, props.TimeStep}, td);
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TDT1_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended td = Param(LinearKey::TimeConstant1, paramSet, 1);
  const Extended t1 = Param(LinearKey::TimeConstant2, paramSet, 0.1L);
  if (!IsTimeDiscrete()) {
    // Continuous DT1 is TD·s/(1 + T1·s).
    SetTransfer({0, 1}, {1, t1}, td);
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    switch (Rule(paramSet, IntegrationRule::Backward)) {
      case IntegrationRule::Trapezoid:
        SetTransfer({-2, 2}, {ts - 2 * t1, ts + 2 * t1}, td);
        // The trapezoid warns once T1 falls below half the period: Ts = 0.1 and T1 = 0.04 give
        // 0.02 > 1e-8.
        if (ts - 2 * t1 > 1e-8L) Report(TLogKind::Warning, 101, "ids_warning_dt1_t1toosmall");
        break;
      case IntegrationRule::Forward:
        SetTransfer({-1, 1}, {ts - t1, t1}, td);
        // The forward rule warns as soon as T1 is less than the period.
        if (t1 < ts) Report(TLogKind::Warning, 101, "ids_warning_dt1_t1toosmall");
        break;
      default:
        SetTransfer({-1, 1}, {-t1, t1 + ts}, td);
        break;
    }
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TPT1_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  Extended t = Param(LinearKey::TimeConstant, paramSet, 1);
  if (!IsTimeDiscrete()) {
    // In a time run, a T shorter than the time step is replaced by 0 with a warning, so T = 0.001
    // with a step of 0.01 gives a pure gain.
    if (!ForFrequency(props) && t > 0 && t < props.TimeStep) {
      t = 0;
      Report(TLogKind::Warning, 103, "ids_warn_timeconstintstep");
    }
    if (t == 0)
      SetGain(k);
    else
      SetTransfer({1}, {1, t}, k);
  } else if (t == 0) {
    SetGain(k);
  } else {
    // q = T/Ts. The forward rule warns when q < 1 and the trapezoid when q < 0.5, where 1 - 2q is
    // positive.
    const Extended q = t / Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    switch (Rule(paramSet, IntegrationRule::Trapezoid)) {
      case IntegrationRule::Forward:
        SetTransfer({1}, {1 - q, q}, k);
        if (1 - q > 0) Report(TLogKind::Warning, 102, "ids_warning_pt1_ttoosmall");
        break;
      case IntegrationRule::Backward:
        SetTransfer({0, 1}, {-q, 1 + q}, k);
        break;
      default:
        SetTransfer({1, 1}, {1 - 2 * q, 1 + 2 * q}, k);
        if (1 - 2 * q > 0) Report(TLogKind::Warning, 102, "ids_warning_pt1_ttoosmall");
        break;
    }
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

// ---------------------------------------------------------------------------------------------
// Second-order lags

void TSecondOrderBlock::ApplyInitialValues(const TSimProps& props, std::int32_t paramSet) {
  m_record.InitMode = 0;
  if (ForFrequency(props)) return;
  // C holds the initial output in C[0] and its slope in C[1], with InitMode 2.
  const Extended y0 = Param(LinearKey::InitialOutput, paramSet);
  const Extended slope = Param(LinearKey::InitialSlope, paramSet);
  m_record.C.fill(0);
  m_record.C[0] = y0;
  m_record.C[1] = slope;
  m_record.InitMode = 2;
  const bool given = y0 != 0 || slope != 0;
  const int m = m_record.M, n = m_record.N;
  // Values are dropped with a warning in three cases: given values with M = N = 2, a static
  // record, or a zero gain. A first-order record (N = 1) cannot take a non-zero slope either.
  if ((given && ((m == 2 && n == 2) || n == 0 || m_record.K == 0)) || (n == 1 && slope != 0)) {
    Report(TLogKind::Warning, 100, "ids_warn_initvalues");
    m_record.InitMode = 0;
  }
}

void TPT2_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TSecondOrderBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended t = Param(LinearKey::TimeConstant, paramSet, 1);
  const Extended d = Param(LinearKey::Damping, paramSet, 0.5L);
  if (!IsTimeDiscrete()) {
    if (t <= 0) {
      SetGain(k);
    } else {
      // With ω² = 1/T², the record is ω²/(s² + (2d/T)s + ω²), the same as 1/(T²s² + 2dTs + 1). A T
      // of 0 or below gives a plain gain.
      const Extended w2 = 1 / (t * t);
      SetTransfer({w2}, {w2, 2 * d / t, 1}, k);
    }
  } else if (t == 0) {
    SetGain(k);
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    const Extended p = 2 * d * t * ts, t2 = t * t, ts2 = ts * ts;
    const bool timeRun = !ForFrequency(props);
    switch (Rule(paramSet, IntegrationRule::Forward)) {
      case IntegrationRule::Trapezoid:
        SetTransfer({ts2, 2 * ts2, ts2},
                    {4 * t2 - 2 * p + ts2, 2 * ts2 - 8 * t2, 4 * t2 + 2 * p + ts2}, k);
        // The trapezoid and backward rules give M = N = 2. ApplyInitialValues then drops any given
        // values, and a hint is added in time runs.
        if (timeRun) Report(TLogKind::Hint, 200, "ids_hint_y0ignoredtrap");
        break;
      case IntegrationRule::Backward:
        SetTransfer({0, 0, ts2}, {t2, -(p + 2 * t2), t2 + p + ts2}, k);
        if (timeRun) Report(TLogKind::Hint, 200, "ids_hint_y0ignoredback");
        break;
      default:
        SetTransfer({ts2}, {t2 - p + ts2, p - 2 * t2, t2}, k);
        break;
    }
  }
  ApplyInitialValues(props, paramSet);
}

void TPT1T2_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TSecondOrderBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended t1 = Param(LinearKey::TimeConstant1, paramSet, 2);
  const Extended t2 = Param(LinearKey::TimeConstant2, paramSet, 1);
  if (!IsTimeDiscrete()) {
    // A zero time constant lowers the order. The lag becomes 1/(1 + (T1+T2)s), and with both zero
    // it is a plain gain.
    if (t1 == 0 && t2 == 0)
      SetGain(k);
    else if (t1 == 0 || t2 == 0)
      SetTransfer({1}, {1, t1 + t2}, k);
    else
      SetTransfer({1}, {1, t1 + t2, t1 * t2}, k);
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    // p = T1·T2/Ts² and s = (T1+T2)/Ts. With T1 = 2, T2 = 1 and Ts = 0.1, p is 200 and s is 30.
    const Extended p = t1 * t2 / (ts * ts), s = (t1 + t2) / ts;
    const bool timeRun = !ForFrequency(props);
    switch (Rule(paramSet, IntegrationRule::Forward)) {
      case IntegrationRule::Trapezoid:
        if (p == 0 && s == 0)
          SetGain(k);
        else
          SetTransfer({1, 2, 1}, {4 * p + 1 - 2 * s, 2 * (1 - 4 * p), 4 * p + 2 * s + 1}, k);
        if (timeRun) Report(TLogKind::Hint, 200, "ids_hint_y0ignoredtrap");
        break;
      case IntegrationRule::Backward:
        if (p == 0 && s == 0)
          SetGain(k);
        else
          SetTransfer({0, 0, 1}, {p, -(s + 2 * p), p + s + 1}, k);
        if (timeRun) Report(TLogKind::Hint, 200, "ids_hint_y0ignoredback");
        break;
      default:
        if (p != 0)
          SetTransfer({1}, {p + 1 - s, s - 2 * p, p}, k);
        else if (s - 2 * p != 0)
          SetTransfer({1}, {p + 1 - s, s - 2 * p}, k);
        else
          SetGain(k);
        break;
    }
  }
  ApplyInitialValues(props, paramSet);
}

// ---------------------------------------------------------------------------------------------
// PTn

void TPTn_Block::InitDefaults() {
  // The order is set before the base's defaults run, so a new PTn block starts at order 1.
  m_data.N = 1;
  TRationalBlock::InitDefaults();
}

void TPTn_Block::SetOrder(int n) {
  // An order outside 0…kMaxRationalDegree throws before anything changes, and the same order
  // returns at once.
  if (n < 0 || n > kMaxRationalDegree) throw std::out_of_range("TPTn_Block.SetOrder");
  if (n == m_data.N) return;
  for (TRationalParamSet& set : m_data.Sets) {
    // Initial values from index n upwards are zeroed in every set, so values beyond the new order
    // do not survive.
    for (int i = n; i <= kMaxRationalDegree; ++i) set.C[static_cast<std::size_t>(i)] = 0;
  }
  m_data.N = n;
  m_data.Changed = true;
  SetModified(true);
  // An existing display is laid out again for the new number of rows.
  if (m_coefficientDisplay) ShowCoefficientDisplay();
}

// PTn shows only its initial values; its coefficients follow from K, T and the order.
std::vector<std::pair<std::string, Extended>> TPTn_Block::CoefficientRows() const {
  std::vector<std::pair<std::string, Extended>> rows;
  const TRationalParamSet& set = m_data.Set(0);
  for (int i = 0; i < m_data.N; ++i)
    rows.emplace_back("Y0(" + std::to_string(i) + ")", set.C[static_cast<std::size_t>(i)]);
  return rows;
}

void TPTn_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended t = Param(LinearKey::TimeConstant, paramSet, 1);
  const int n = std::clamp(m_data.N, 0, kMaxRationalDegree);
  const TCoefficients given = m_data.Set(MultipleSets ? paramSet : 0).C;
  TCoefficients c{};
  // Only the first n given initial values are used; the rest of c stays 0.
  std::copy_n(given.begin(), n, c.begin());
  // A zero gain, a zero T or order 0 makes the element a plain gain.
  const bool dynamic = k != 0 && t != 0 && n > 0;
  m_record.K = k;
  m_record.B.fill(0);
  m_record.B[0] = 1;
  m_record.M = 0;
  m_record.N = n;
  if (!dynamic) {
    SetGain(k);
  } else if (!IsTimeDiscrete()) {
    // Continuous PTn is 1/(1 + Ts)^n, expanded as A[j] = C(n, j)·T^j. For n = 2 and T = 1 this
    // gives 1, 2, 1.
    Extended power = 1;
    for (int j = 0; j <= n; ++j, power *= t)
      m_record.A[static_cast<std::size_t>(j)] = Binomial(n, j) * power;
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    const Extended r = t / ts;
    switch (Rule(paramSet, IntegrationRule::Forward)) {
      case IntegrationRule::Trapezoid: {
        // The trapezoid gives ((1+z)/((1-q) + (1+q)z))^n with q = 2T/Ts, so both degrees are n.
        const Extended q = 2 * t / ts;
        m_record.B = PowerOf(1, 1, n);
        m_record.A = PowerOf(1 - q, 1 + q, n);
        m_record.M = n;
        break;
      }
      case IntegrationRule::Backward:
        m_record.B.fill(0);
        m_record.B[static_cast<std::size_t>(n)] = 1;
        // The backward rule gives z^n/(-r + (1+r)z)^n with r = T/Ts.
        m_record.A = PowerOf(-r, 1 + r, n);
        m_record.M = n;
        break;
      default: {
        m_record.A = PowerOf(1 - r, r, n);
        // The states of the rule are the outputs at 0, Ts, 2Ts, ... (over K): by forward
        // differences y(i·Ts) = Σ C(i, d)·Ts^d·y^(d)(0) over d = 0 … i, so the output starts
        // at Y0(0) with the slope Y0(1).  From the top down, c(d ≤ i) are still the given ones.
        for (int i = n - 1; i >= 0; --i) {
          // For n = 2, Y0(0) = 1, Y0(1) = 2, Ts = 0.1 and K = 1: at i = 1 the sum is 1 + 0.1·2 =
          // 1.2, and c(0) stays 1.
          Extended sum = 0, tsPower = 1;
          for (int d = 0; d <= i; ++d, tsPower *= ts)
            sum += Binomial(i, d) * tsPower * c[static_cast<std::size_t>(d)];
          c[static_cast<std::size_t>(i)] = sum / k;
        }
        break;
      }
    }
  }
  m_record.C = c;
  m_record.InitMode = IsTimeDiscrete() ? 1 : 2;
  // Frequency analysis uses no initial values, whatever the rule.
  if (ForFrequency(props)) {
    m_record.InitMode = 0;
    return;
  }
  // A static result cannot hold initial values. A warning is given only if one of the n given
  // values is non-zero.
  if (m_record.M == 0 && m_record.N == 0) {
    m_record.InitMode = 0;
    if (std::any_of(c.begin(), c.begin() + n, [](Extended v) { return v != 0; }))
      Report(TLogKind::Warning, 100, "ids_warn_initvalues");
  }
}

// ---------------------------------------------------------------------------------------------
// Lead/lag, G(s)

void TLeadLag_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended t1 = Param(LinearKey::TimeConstant1, paramSet, 0.5L);
  const Extended t2 = Param(LinearKey::TimeConstant2, paramSet, 1);
  // A lead without a lag (T2 = 0) is improper in continuous time and under the forward rule:
  // the run and the frequency analysis are refused, and the refusal names the missing lag
  // (the function's own report of the degrees, same kind and code, is then not added).
  const auto refuseLeadWithoutLag = [&] {
    m_record.N = 0;
    if (k != 0) Report(TLogKind::Error, 40, "ids_warning_dt1_t1toosmall");
  };
  // Equal time constants cancel, leaving the gain K.
  if (t1 == t2) {
    SetGain(k);
  } else if (!IsTimeDiscrete()) {
    SetTransfer({1, t1}, {1, t2}, k);
    // T1 = 0 lowers the numerator to degree 0, giving K/(1 + T2·s).
    if (t1 == 0) m_record.M = 0;
    if (t2 == 0) refuseLeadWithoutLag();
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    // With T1 = 0.5, T2 = 1 and Ts = 0.1: q1 = 5 and q2 = 10. The trapezoid then gives B = {-9,
    // 11} and A = {-19, 21}.
    const Extended q1 = t1 / ts, q2 = t2 / ts;
    switch (Rule(paramSet, IntegrationRule::Trapezoid)) {
      case IntegrationRule::Forward:
        SetTransfer({1 - q1, q1}, {1 - q2, q2}, k);
        if (q1 == 0) m_record.M = 0;
        if (q2 == 0) refuseLeadWithoutLag();
        break;
      case IntegrationRule::Backward:
        SetTransfer({-q1, 1 + q1}, {-q2, 1 + q2}, k);
        break;
      default:
        if (q2 == 0) {
          // The rule would put the pole at z = -1, an output alternating about K·u for ever;
          // the element becomes its steady-state gain, and the lost lead is reported.
          SetGain(k);
          if (k != 0) Report(TLogKind::Warning, 101, "ids_warning_dt1_t1toosmall");
        } else {
          SetTransfer({1 - 2 * q1, 1 + 2 * q1}, {1 - 2 * q2, 1 + 2 * q2}, k);
        }
        break;
    }
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TGs_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  // The gain row overrides the data set's K only when it exists; otherwise the record's own K is
  // kept.
  m_record.K = Param(LinearKey::Gain, paramSet, m_record.K);
  // G(s) takes its initial values from the data as they are, in time runs only.
  m_record.InitMode = ForFrequency(props) ? 0 : 2;
}

// ---------------------------------------------------------------------------------------------
// Dead time

void TPTt_Block::AssignData(const TCopyObject& source) {
  TRationalBlock::AssignData(source);
  const auto& src = dynamic_cast<const TPTt_Block&>(source);
  PadeMode = src.PadeMode;
  PadeOrder = src.PadeOrder;
}

void TPTt_Block::ReadData(TExtReader& reader) {
  TRationalBlock::ReadData(reader);
  // Older files have no Padé fields. They get order 6 and mode 0, so the dead time is handled
  // without a rational form.
  if (reader.FileVersion() < kVersionWithLayoutVersion) {
    PadeOrder = 6;
    PadeMode = 0;
    return;
  }
  // Both values are checked and read before either is assigned, so a bad mode leaves the order
  // unchanged.
  const std::int32_t order = ReadIntegerIn(reader, MinPadeOrder, MaxPadeOrder);
  const std::int32_t mode = ReadIntegerIn(reader, 0, 2);
  PadeOrder = order;
  PadeMode = mode;
}

void TPTt_Block::WriteData(TExtWriter& writer) const {
  TRationalBlock::WriteData(writer);
  writer.WriteInteger(PadeOrder);
  writer.WriteInteger(PadeMode);
}

void TPTt_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended tt = Param(LinearKey::Delay, paramSet, 1);
  // Modes other than 1 and 2 mark the record NotRational. The delay is then left to the dead-time
  // function and to FillPath.
  if (PadeMode != 1 && PadeMode != 2) {
    SetGain(k);
    m_record.NotRational = true;
    return;
  }
  const int n = std::clamp(PadeOrder, MinPadeOrder, MaxPadeOrder);
  m_record.B.fill(0);
  m_record.A.fill(0);
  m_record.K = k;
  m_record.N = n;
  // Mode 1 is all-pass with equal degrees, so B[j] = (-1)^j·A[j]. Mode 2 has a numerator one
  // degree lower.
  m_record.M = PadeMode == 1 ? n : n - 1;
  Extended power = 1;  // Tt^j
  // Mode 1 with n = 1 and Tt = 1 gives A = {1, 0.5} and B = {1, -0.5}, that is (1 - 0.5s)/(1 +
  // 0.5s). Mode 2 with n = 1 gives 1/(1 + s).
  for (int j = 0; j <= n; ++j, power *= tt) {
    // Π (2n - k) over k = 0 … j-1 (all-pass) or k = 1 … j (approximation).
    Extended product = 1;
    for (int i = PadeMode == 1 ? 0 : 1; i < (PadeMode == 1 ? j : j + 1); ++i)
      product *= static_cast<Extended>(2 * n - i);
    const auto uj = static_cast<std::size_t>(j);
    const Extended sign = j % 2 == 0 ? 1 : -1;
    m_record.A[uj] = Binomial(n, j) * power / product;
    if (PadeMode == 1)
      m_record.B[uj] = sign * m_record.A[uj];
    else if (j < n)
      m_record.B[uj] = sign * Binomial(n - 1, j) * power / product;
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TPTt_Block::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  auto* fn = dynamic_cast<TTt_Function*>(SimFunction());
  // UseRational is set before the base setup runs, and that setup hands over a rational record.
  if (fn) fn->UseRational = PadeMode == 1 || PadeMode == 2;
  TRationalBlock::SetupFunction(props, paramSet);
  // Only without Padé does the function get the delay, the gain and Y0 directly.
  if (fn && m_record.NotRational)
    fn->Setup(Param(LinearKey::Delay, paramSet, 1), Param(LinearKey::Gain, paramSet, 1),
              Param(LinearKey::InitialValue, paramSet));
}

void TPTt_Block::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet,
                                    TSystemData& data, int pass) {
  if (!m_record.NotRational) {
    TRationalBlock::FillFreqSystemData(props, paramSet, data, pass);
    return;
  }
  TStandardBlock::FillFreqSystemData(props, paramSet, data, pass);
  const std::vector<TNode*> ports = Ports();
  if (ports.size() < 2) return;
  // Without a rational form, the frequency model takes the gain and the delay as one path from
  // input to output.
  FillPath(data, ports[0]->Number(), ports[1]->Number(), Param(LinearKey::Gain, paramSet, 1),
           Param(LinearKey::Delay, paramSet, 1));
}

int TPTt_Block::InternalVariableCount() const {
  // Without Padé, no states are counted, even if the base would find a record.
  return m_record.NotRational ? 0 : TRationalBlock::InternalVariableCount();
}

// ---------------------------------------------------------------------------------------------
// All-pass elements, loop compensator

void TPTa1_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended ta = Param(LinearKey::TimeConstant, paramSet, 1);
  if (ta == 0) {
    SetGain(k);
  } else if (!IsTimeDiscrete()) {
    // The first-order all-pass is K(1 - Ta·s)/(1 + Ta·s); Ta = 0 gives a plain gain.
    SetTransfer({1, -ta}, {1, ta}, k);
  } else {
    const Extended q = ta / Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    switch (Rule(paramSet, IntegrationRule::Trapezoid)) {
      case IntegrationRule::Forward:
        SetTransfer({1 + q, -q}, {1 - q, q}, k);
        break;
      case IntegrationRule::Backward:
        SetTransfer({q, 1 - q}, {-q, 1 + q}, k);
        break;
      default:
        SetTransfer({1 + 2 * q, 1 - 2 * q}, {1 - 2 * q, 1 + 2 * q}, k);
        break;
    }
  }
  ApplyY0Rule(props, Param(LinearKey::InitialValue, paramSet));
}

void TPTa2_Block::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  const Extended k = Param(LinearKey::Gain, paramSet, 1);
  const Extended t1 = Param(LinearKey::TimeConstant1, paramSet, 1);
  const Extended t2 = Param(LinearKey::TimeConstant2, paramSet, 1);
  const Extended d = Param(LinearKey::Damping, paramSet, 0.5L);
  const bool discrete = IsTimeDiscrete();
  if (!discrete) {
    // The transfer is K(1 - T1·s)/(T2²s² + 2d·T2·s + 1). T1 = 0 lowers the numerator to degree 0.
    SetTransfer({1, -t1}, {1, 2 * d * t2, t2 * t2}, k);
    if (t1 == 0) m_record.M = 0;
  } else {
    const Extended ts = Param(DataKey::SamplingPeriod, paramSet, 0.1L);
    const Extended q1 = t1 / ts, q2 = t2 / ts, q22 = q2 * q2;
    switch (Rule(paramSet, IntegrationRule::Trapezoid)) {
      case IntegrationRule::Forward:
        SetTransfer({1 + q1, -q1}, {1 - 2 * d * q2 + q22, 2 * d * q2 - 2 * q22, q22}, k);
        if (q1 == 0) m_record.M = 0;
        break;
      case IntegrationRule::Backward:
        SetTransfer({0, q1, 1 - q1}, {q22, -2 * q2 * (q2 + d), 1 + 2 * d * q2 + q22}, k);
        // With q1 = 1, B becomes {0, 1, 0}, so the numerator degree is 1.
        if (q1 == 1) m_record.M = 1;
        break;
      default:
        SetTransfer({1 + 2 * q1, 2, 1 - 2 * q1},
                    {1 - 4 * d * q2 + 4 * q22, 2 - 8 * q22, 1 + 4 * d * q2 + 4 * q22}, k);
        break;
    }
  }
  const Extended y0 = Param(LinearKey::InitialValue, paramSet);
  ApplyY0Rule(props, y0);
  // A discrete record that keeps M = N = 2 cannot hold a non-zero Y0, so it is warned about and
  // dropped after ApplyY0Rule.
  if (discrete && !ForFrequency(props) && m_record.InitMode == 2 && m_record.M == 2 &&
      m_record.N == 2 && y0 != 0) {
    Report(TLogKind::Warning, 100, "ids_warn_initvalues");
    m_record.InitMode = 0;
  }
}

void TLoopDelayBlock::ComputeRationalData(const TSimProps& props, std::int32_t paramSet) {
  TRationalBlock::ComputeRationalData(props, paramSet);
  // The frequency model sees a unit gain. A time run gets a lag of 1/(1 + 2·step·s).
  if (ForFrequency(props))
    SetGain(1);
  else
    SetTransfer({1}, {1, 2 * props.TimeStep}, 1);
}

// ---------------------------------------------------------------------------------------------
// Summing element

void TSumBlock::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 2;
}

void TSumBlock::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  // Files from before kVersionWithNewBlockLayouts drew the circle at OldRadius. GetSumRadius falls
  // back on this value when the symbol gives none.
  m_readRadius = reader.FileVersion() < kVersionWithNewBlockLayouts ? OldRadius : Radius;
}

void TSumBlock::CreateSymbol() {
  auto* circle = NewObject<TEllipseObject>();
  // The circle spans 2·Radius, and both ports sit at its centre (Radius, Radius).
  circle->SetBounds(TRect{0, 0, 2 * Radius, 2 * Radius});
  circle->SetPenWidth(60);
  circle->SetPenColor(ColorBlack);
  circle->SetFillColor(0xE0E0E0);
  circle->SetOption(DrawOption::SymbolFrame, true);
  AddMember(circle);
}

void TSumBlock::CreatePorts() {
  CreatePortNode<TSumNode>(*this, TPoint{Radius, Radius}, NodeDirection::Input);
  CreatePortNode<TSumNode>(*this, TPoint{Radius, Radius}, NodeDirection::Output);
}

std::int32_t TSumBlock::GetSumRadius() const {
  // Member 0 counts as the circle only when it is not a node. Half its width is the radius, so a
  // width of 400 gives 200.
  if (const TDrawObject* circle = GetMember(0); circle && !circle->AsNode()) {
    const TRect r = circle->GetFrameBounds();
    const std::int64_t width = std::int64_t{r.Right} - r.Left;
    if (width > 0) return Saturate32(width / 2);
  }
  return m_readRadius;
}

TNode* TSumBlock::InputNode() const {
  for (TNode* n : Ports())
    if (n->IsInput()) return n;
  return nullptr;
}

TNode* TSumBlock::OutputNode() const {
  for (TNode* n : Ports())
    if (n->IsOutput()) return n;
  return nullptr;
}

void TSumBlock::ConnectFunction() {
  TSimFunction* fn = SimFunction();
  if (!fn) return;
  struct TRef {
    int Ref;
    bool Negated;
  };
  std::vector<TRef> refs;
  // Each signal link on the input becomes a negative reference, and a negated link gets weight -1.
  // Output links become positive references.
  if (const TNode* in = InputNode()) {
    for (const TNodeLink& link : in->Links())
      if (link.Kind == LinkKind::Signal && link.Node)
        refs.push_back({-link.Node->Number(), link.Node->Negate()});
  }
  if (const TNode* out = OutputNode()) {
    for (const TNodeLink& link : out->Links())
      if (link.Kind == LinkKind::Signal && link.Node) refs.push_back({link.Node->Number(), false});
  }
  // There is one function port per signal link, numbered from 1 with the inputs first. With no
  // links the sum has no ports.
  fn->SetPortCount(static_cast<int>(refs.size()));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const int port = static_cast<int>(i) + 1;
    fn->SetPortRef(port, refs[i].Ref);
    if (refs[i].Negated) fn->SetPortWeight(port, -1);
  }
}

void TSumBlock::NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) {
  TStandardBlock::NumberNodes(nodeCounter, stateCounter);
  for (const TNode* node : {InputNode(), OutputNode()}) {
    if (!node) continue;
    for (const TNodeLink& link : node->Links()) {
      // Linked nodes that are still unnumbered (0) get the next counter values in turn; nodes that
      // already have numbers keep them.
      if (!link.Node || link.Node->Number() != 0) continue;
      ++nodeCounter;
      link.Node->SetNumber(nullptr, nodeCounter);
    }
  }
}

void TSumBlock::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet, TSystemData& data,
                                   int pass) {
  TStandardBlock::FillFreqSystemData(props, paramSet, data, pass);
  std::vector<TSumInput> inputs;
  std::vector<int> outputs;
  if (const TNode* in = InputNode()) {
    for (const TNodeLink& link : in->Links())
      if (link.Kind == LinkKind::Signal && link.Node)
        inputs.push_back({link.Node->Number(), link.Node->Negate()});
  }
  if (const TNode* out = OutputNode()) {
    for (const TNodeLink& link : out->Links())
      if (link.Kind == LinkKind::Signal && link.Node) outputs.push_back(link.Node->Number());
  }
  // FillSum gets the same link lists that ConnectFunction builds, so the frequency model and the
  // simulation see the same sum.
  FillSum(data, inputs, outputs);
}

// ---------------------------------------------------------------------------------------------
// Linear differential equation system

TDglLin_Block::TDglLin_Block() : m_system{{0, 1, 0}, {-1, -1, 1}, {1, 0, 0}}, m_x0(2) {}

void TDglLin_Block::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 2;
}

void TDglLin_Block::AssignData(const TCopyObject& source) {
  TStandardBlock::AssignData(source);
  const auto& src = dynamic_cast<const TDglLin_Block&>(source);
  m_inputs = src.m_inputs;
  m_outputs = src.m_outputs;
  m_system = src.m_system;
  m_x0 = src.m_x0;
}

void TDglLin_Block::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  // p inputs and q outputs are each 1…MaxPorts. The row count is 0 or n + q, with order n in
  // 0…MaxOrder.
  const int p = ReadIntegerIn(reader, 1, MaxPorts);
  const int q = ReadIntegerIn(reader, 1, MaxPorts);
  const std::int64_t rowsAt = reader.Position();
  const int rows = ReadIntegerIn(reader, 0, MaxOrder + MaxPorts);
  int n = 0;
  Mat system(q, p);
  if (rows > 0) {
    n = rows - q;
    if (n < 0 || n > MaxOrder) throw EReadError(TReadFault::InvalidValue, rowsAt);
    // The column count must be exactly n + p. With p = q = 1 and 3 rows, n is 2: 3 columns, 9
    // values and then 2 initial values.
    ReadIntegerIn(reader, n + p, n + p);
    reader.CheckCount(std::int64_t{rows} * (n + p), 10);
    system = Mat(rows, n + p);
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < n + p; ++j) {
        const std::int64_t at = reader.Position();
        const Extended v = reader.ReadFloat();
        // Non-finite values are refused at their offset.
        if (!std::isfinite(v)) throw EReadError(TReadFault::InvalidValue, at);
        system[i][j] = v;
      }
    }
  }
  // The initial-value count must equal the order: 0 when no rows were stored.
  ReadIntegerIn(reader, n, n);
  Vec x0(n);
  for (int j = 0; j < n; ++j) {
    const std::int64_t at = reader.Position();
    const Extended v = reader.ReadFloat();
    if (!std::isfinite(v)) throw EReadError(TReadFault::InvalidValue, at);
    x0[j] = v;
  }
  // Assignment waits until every read has succeeded, so a failure leaves the stored system
  // unchanged.
  m_inputs = p;
  m_outputs = q;
  m_system = std::move(system);
  m_x0 = std::move(x0);
}

void TDglLin_Block::WriteData(TExtWriter& writer) const {
  TStandardBlock::WriteData(writer);
  writer.WriteInteger(static_cast<std::int32_t>(m_inputs));
  writer.WriteInteger(static_cast<std::int32_t>(m_outputs));
  writer.WriteInteger(static_cast<std::int32_t>(m_system.Rows()));
  // The column count is written only with rows, mirroring ReadData.
  if (m_system.Rows() > 0) {
    writer.WriteInteger(static_cast<std::int32_t>(m_system.Cols()));
    for (int i = 0; i < m_system.Rows(); ++i)
      for (int j = 0; j < m_system.Cols(); ++j) writer.WriteFloat(m_system[i][j]);
  }
  writer.WriteInteger(static_cast<std::int32_t>(m_x0.Dim()));
  for (int j = 0; j < m_x0.Dim(); ++j) writer.WriteFloat(m_x0[j]);
}

void TDglLin_Block::CreatePorts() {
  // The default system has one input and one output, at the standard places.
  for (std::int32_t direction : {NodeDirection::Input, NodeDirection::Output}) {
    // A negative direction puts the port at x 0, any other at x 1000. Marking the port variable
    // lets SetVariablePorts adjust the count later.
    TNode* port = AddPort(*this, direction < 0 ? 0 : 1000, 400, direction);
    port->SetOption(DrawOption::VariablePort, true);
  }
}

std::vector<TNode*> TDglLin_Block::PortsOf(std::int32_t direction) const {
  std::vector<TNode*> list;
  for (TNode* n : Ports())
    if (n->Direction() == direction) list.push_back(n);
  return list;
}

void TDglLin_Block::SetSystem(int inputs, int outputs, const Mat& system, const Vec& x0) {
  const int n = system.Rows() - outputs;
  // Rows must be n + outputs, columns n + inputs, and x0 must have n entries. A bad size throws
  // before anything is changed.
  if (inputs < 1 || inputs > MaxPorts || outputs < 1 || outputs > MaxPorts || n < 0 ||
      n > MaxOrder || system.Cols() != n + inputs || x0.Dim() != n)
    throw std::invalid_argument("TDglLin_Block.SetSystem: the system does not fit its sizes");
  m_inputs = inputs;
  m_outputs = outputs;
  m_system = system;
  m_x0 = x0;
  SetVariablePorts(inputs, outputs);
  SetModified(true);
}

void TDglLin_Block::ConnectFunction() {
  TSimFunction* fn = SimFunction();
  if (!fn) return;
  const std::vector<TNode*> in = PortsOf(NodeDirection::Input);
  const std::vector<TNode*> out = PortsOf(NodeDirection::Output);
  fn->SetPortCount(static_cast<int>(in.size() + out.size()));
  int port = 1;
  // Inputs take ports 1…p with negative references, and the outputs follow with positive ones.
  for (const TNode* node : in) fn->SetPortRef(port++, -node->Number());
  for (const TNode* node : out) fn->SetPortRef(port++, node->Number());
}

void TDglLin_Block::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TDglLin_Function*>(SimFunction()))
    fn->Setup(m_system, m_x0, m_outputs, m_inputs);
}

void TDglLin_Block::NumberNodes(std::int32_t& nodeCounter, std::int32_t& stateCounter) {
  TStandardBlock::NumberNodes(nodeCounter, stateCounter);
  // A negative order adds no states.
  stateCounter += std::max(Order(), 0);
}

void TDglLin_Block::FillFreqSystemData(const TSimProps& props, std::int32_t paramSet,
                                       TSystemData& data, int pass) {
  TStandardBlock::FillFreqSystemData(props, paramSet, data, pass);
  const int n = Order(), p = m_inputs, q = m_outputs;
  // A negative order gives no state-space entries.
  if (n < 0) return;
  Mat a(n, n), b(n, p), c(q, n), d(q, p);
  // Rows below n and columns below n form A. The matrix splits into A (n×n), B (n×p), C (q×n) and
  // D (q×p). The default system gives A = [[0, 1], [-1, -1]], B = [0, 1], C = [1, 0] and D = 0.
  for (int i = 0; i < n + q; ++i) {
    for (int j = 0; j < n + p; ++j) {
      const Extended v = m_system[i][j];
      if (i < n)
        (j < n ? a[i][j] : b[i][j - n]) = v;
      else
        (j < n ? c[i - n][j] : d[i - n][j - n]) = v;
    }
  }
  std::vector<int> inputs, outputs;
  for (const TNode* node : PortsOf(NodeDirection::Input)) inputs.push_back(node->Number());
  for (const TNode* node : PortsOf(NodeDirection::Output)) outputs.push_back(node->Number());
  // Missing ports are padded with 0 up to p and q, so the matrices and lists always agree in size.
  inputs.resize(static_cast<std::size_t>(p), 0);
  outputs.resize(static_cast<std::size_t>(q), 0);
  FillStateSpace(data, a, b, c, d, inputs, outputs, false, 0);
}

// ---------------------------------------------------------------------------------------------
// Registration

void RegisterLinearBlockClasses() {
  // Control block classes and the rational data are registered before the linear blocks that use
  // them.
  RegisterControlBlockClasses();
  RegisterRationalData();
  RegisterCopyClass<TRationalDataDisplay>(ClassIds::TRationalDataDisplay);
  RegisterCopyClass<TSumBlock>(ClassIds::TSumBlock);
  RegisterCopyClass<TP_Block>(ClassIds::TP_Block);
  RegisterCopyClass<TI_Block>(ClassIds::TI_Block);
  RegisterCopyClass<TPT1_Block>(ClassIds::TPT1_Block);
  RegisterCopyClass<TPT2_Block>(ClassIds::TPT2_Block);
  RegisterCopyClass<TPT1T2_Block>(ClassIds::TPT1T2_Block);
  RegisterCopyClass<TPTa1_Block>(ClassIds::TPTa1_Block);
  RegisterCopyClass<TGs_Block>(ClassIds::TGs_Block);
  RegisterCopyClass<TPTt_Block>(ClassIds::TPTt_Block);
  RegisterCopyClass<TD_Block>(ClassIds::TD_Block);
  RegisterCopyClass<TDT1_Block>(ClassIds::TDT1_Block);
  RegisterCopyClass<TPTa2_Block>(ClassIds::TPTa2_Block);
  RegisterCopyClass<TPTn_Block>(ClassIds::TPTn_Block);
  RegisterCopyClass<TDglLin_Block>(ClassIds::TDglLin_Block);
  RegisterCopyClass<TLeadLag_Block>(ClassIds::TLeadLag_Block);
  RegisterCopyClass<TOutBlock>(ClassIds::TOutBlock);
  RegisterCopyClass<TLoopDelayBlock>(ClassIds::TLoopDelayBlock);
}

}  // namespace cvx
