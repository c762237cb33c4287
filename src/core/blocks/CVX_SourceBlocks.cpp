// SPDX-License-Identifier: GPL-3.0-or-later
// The source blocks: parameters, ports, symbols, stored fields with their older layouts, and
// the hand-over of a parameter set to the source functions.
#include "blocks/CVX_SourceBlocks.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"

namespace cvx {

namespace {

// 2π in Extended precision. As a frequency in rad/s it is the stored form of 1 Hz.
constexpr Extended kTwoPi = 2 * std::numbers::pi_v<Extended>;

// The picture inside the frame, clear of the block arrow.
constexpr TRect kPictureBounds{150, 100, 650, 700};

// Milliseconds of the steady clock since an unspecified epoch, cut to the low 32 bits. The value
// therefore wraps after about 49.7 days of clock time.
std::uint32_t MonotonicMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// An integer field that must lie within [low, high].
std::int32_t ReadBounded(TExtReader& reader, std::int32_t low, std::int32_t high) {
  // The position is taken before reading so the error names the field itself. A stored 3 checked
  // against 0 … 2 throws.
  const std::int64_t at = reader.Position();
  const std::int32_t value = reader.ReadInteger();
  if (value < low || value > high) throw EReadError(TReadFault::InvalidValue, at);
  return value;
}

// Paths longer than MaxSourcePathLength are refused here, while SetPath cuts them instead. The
// error names the start of the string.
std::string ReadPath(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  std::string path = reader.ReadString();
  if (path.size() > MaxSourcePathLength) throw EReadError(TReadFault::InvalidValue, at);
  return path;
}

// A stored extended array (or none).
std::unique_ptr<TExtArray> ReadPointList(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  std::unique_ptr<TExtArray> list(ReadObjectAs<TExtArray>(reader));
  if (list && list->Count > MaxSourceListPoints) throw EReadError(TReadFault::InvalidValue, at);
  return list;
}

// A missing list gives an empty vector, so callers of this cannot tell a null list from an empty
// one.
std::vector<Extended> ListValues(const TExtArray* list) {
  std::vector<Extended> values;
  if (!list) return values;
  values.reserve(static_cast<std::size_t>(list->Count));
  for (std::int32_t i = 0; i < list->Count; ++i) values.push_back(list->GetData(i));
  return values;
}

// Always returns a list, empty for no values. Values beyond MaxSourceListPoints are dropped, so a
// setter given too many points keeps only the first MaxSourceListPoints.
std::unique_ptr<TExtArray> MakeList(const std::vector<Extended>& values) {
  auto list = std::make_unique<TExtArray>();
  const auto n = static_cast<std::int32_t>(
      std::min<std::size_t>(values.size(), static_cast<std::size_t>(MaxSourceListPoints)));
  list->SetCount(n);
  for (std::int32_t i = 0; i < n; ++i) list->SetData(i, values[static_cast<std::size_t>(i)]);
  return list;
}

// Makes a deep copy through Assign, so the copying block never shares an array with its source.
// Null stays null.
std::unique_ptr<TExtArray> CopyList(const TExtArray* list) {
  if (!list) return nullptr;
  auto copy = std::make_unique<TExtArray>();
  copy->Assign(*list);
  return copy;
}

// Compares element by element with SameExtended. A null list never matches, not even an empty
// vector. Setting empty times on a block without a list therefore still creates a list and marks
// the block modified.
bool SameList(const TExtArray* list, const std::vector<Extended>& values) {
  const std::vector<Extended> current = ListValues(list);
  return list && current.size() == values.size() &&
         std::equal(current.begin(), current.end(), values.begin(), SameExtended);
}


// The constant blocks' symbol: a flat frame with the arrow at its output.
void CreateConstSymbol(TGroupObject& block) {
  // The frame is 1000 by 400 and the arrow sits at mid-height. This matches the output port that
  // the constant blocks place at (1000, 200).
  AddSymbolFrame(block, TRect{0, 0, 1000, 400});
  auto* arrow = NewObject<TBlockArrow>();
  arrow->PlaceAt(TPoint{800, 200});
  block.AddMember(arrow);
}

// The output of a constant block (function port 1).
void ConnectConstFunction(TControlBlock& block) {
  // Binds function port 1 to the first output port found. Without a function nothing happens.
  // Without an output the port count is 1 but no reference is set.
  TSimFunction* fn = block.SimFunction();
  if (!fn) return;
  fn->SetPortCount(1);
  for (TNode* port : block.Ports())
    if (port->IsOutput()) {
      fn->SetPortRef(1, port->Number());
      return;
    }
}

// Reads the parameter as a number and treats any non-zero value as true. The fallback is passed as
// 1 or 0.
bool BoolParam(const TControlBlock& block, std::int32_t key, std::int32_t set, bool fallback) {
  return block.ParamByKey(key, set, fallback ? 1 : 0) != 0;
}

// Walks depth-first and lists each source block before the blocks inside it. Control blocks are
// entered through their inner objects and other groups through their members. Groups that are
// nodes are not entered.
void CollectIn(const std::vector<TDrawObject*>& objects, std::vector<TSourceBlock*>& list) {
  for (TDrawObject* obj : objects) {
    if (auto* block = dynamic_cast<TControlBlock*>(obj)) {
      if (auto* source = dynamic_cast<TSourceBlock*>(block)) list.push_back(source);
      CollectIn(*block->InnerObjects(), list);
    } else if (auto* group = dynamic_cast<TGroupObject*>(obj); group && !obj->AsNode()) {
      CollectIn(group->GetMemberList(), list);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Declarations: the class data and the parameters of each block, in dialog order

namespace {

// clang-format off
// The amplitude A of most sources.
constexpr TItemDecl kAmplitudeItem{
    .Key = SourceKey::Value, .CaptionId = 1030, .Symbol = "A", .Default = 1, .AlwaysShow = true};
// The frequency, shown in Hz and stored in rad/s.
constexpr TItemDecl kFrequencyItem{.Key = SourceKey::Frequency,
                                   .CaptionId = 1115,
                                   .Symbol = "f0",
                                   .Unit = "Hz",
                                   .Default = kTwoPi,
                                   .Max = kOpenEnd,
                                   .AlwaysShow = true};
// The offset of the point-list and file sources, captioned "Offset".
constexpr TItemDecl kNamedOffsetItem{
    .Key = SourceKey::Offset, .CaptionId = 1079, .Symbol = "OS"};

constexpr TItemDecl kConstItems[] = {
    kSourceGroupItem,
    {.Key = SourceKey::Value, .CaptionId = 1029, .Symbol = "C", .Default = 1, .AlwaysShow = true},
};
constexpr TBlockDecl kConst{.LabelTextId = 1378,
                            .CaptionId = 1379,
                            .HelpContext = 1204,
                            .DialogImageId = 313,
                            .FunctionClass = &MakeFunction<TConstFunction>,
                            .Items = kConstItems};

// The older constant lists no source-group item and defaults its value to 10.
// TOldConstBlock::SetupFunction hands this value over as Value.
constexpr TItemDecl kOldConstItems[] = {
    {.Key = SourceKey::Value, .CaptionId = 1029, .Symbol = "A", .Default = 10, .AlwaysShow = true},
};
constexpr TBlockDecl kOldConst{.LabelTextId = 1378,
                               .CaptionId = 1379,
                               .HelpContext = 1204,
                               .DialogImageId = 313,
                               .FunctionClass = &MakeFunction<TConstFunction>,
                               .Items = kOldConstItems};

constexpr TItemDecl kStepItems[] = {
    kSourceGroupItem,
    {.Key = SourceKey::Value, .CaptionId = 1044, .Symbol = "H", .Default = 1, .AlwaysShow = true},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kStep{.LabelTextId = 1390,
                           .CaptionId = 1391,
                           .HelpContext = 1206,
                           .DialogImageId = 311,
                           .FunctionClass = &MakeFunction<TStepFunction>,
                           .Items = kStepItems};

// Ymax defaults to kOpenEnd. TRampBlock::SetupFunction uses its own 1e100 only when the item is
// missing.
constexpr TItemDecl kRampItems[] = {
    kSourceGroupItem,
    {.Key = SourceKey::Slope,
     .CaptionId = 1033,
     .Symbol = "A",
     .Unit = "s-1",
     .Default = 1,
     .AlwaysShow = true},
    {.Key = SourceKey::Limit, .CaptionId = 1034, .Symbol = "Ymax", .Default = kOpenEnd,
     .Max = kOpenEnd},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kRamp{.LabelTextId = 1386,
                           .CaptionId = 1387,
                           .HelpContext = 1205,
                           .DialogImageId = 309,
                           .FunctionClass = &MakeFunction<TRampFunction>,
                           .Items = kRampItems};

// The pulse count is an integer item spanning the whole int32 range. TPulseBlock::SetupFunction
// reads it with AsInteger rather than ParamByKey.
constexpr TItemDecl kPulseItems[] = {
    kSourceGroupItem,
    kAmplitudeItem,
    TimeItem(SourceKey::PulseWidth, 1035, "PW", 1),
    {.Key = SourceKey::Period,
     .CaptionId = 1040,
     .Symbol = "TP",
     .Unit = "s",
     .Default = 2,
     .Min = kSmallestPositive,
     .Max = kOpenEnd},
    TimeItem(SourceKey::RiseTime, 1041, "TR", 0),
    TimeItem(SourceKey::FallTime, 1042, "TF", 0),
    {.Key = SourceKey::NumberOfPulses,
     .CaptionId = 1043,
     .Kind = DataKind::Integer,
     .Symbol = "N",
     .Default = 1,
     .Min = -2147483648.0L,
     .Max = 2147483647.0L},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kPulse{.LabelTextId = 1388,
                            .CaptionId = 1389,
                            .HelpContext = 1252,
                            .DialogImageId = 397,
                            .FunctionClass = &MakeFunction<TPulseFunction>,
                            .Items = kPulseItems};

constexpr TItemDecl kTimerItems[] = {
    kSourceGroupItem,
    kAmplitudeItem,
    TimeItem(SourceKey::OnTime, 1045, "Ton", 1),
    TimeItem(SourceKey::OffTime, 1046, "Toff", 2),
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kTimer{.LabelTextId = 1392,
                            .CaptionId = 1393,
                            .HelpContext = 1253,
                            .DialogImageId = 399,
                            .FunctionClass = &MakeFunction<TTimerFunction>,
                            .Items = kTimerItems};

constexpr TItemDecl kFahrkurveItems[] = {
    kSourceGroupItem,
    kAmplitudeItem,
    TimeItem(SourceKey::TransitionTime, 1031, "TV", 1),
    TimeItem(SourceKey::RunUpTime, 1032, "TH", 5),
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kFahrkurve{.LabelTextId = 1384,
                                .CaptionId = 1385,
                                .HelpContext = 1207,
                                .DialogImageId = 315,
                                .FunctionClass = &MakeFunction<TFKFunction>,
                                .Items = kFahrkurveItems};

// The long name follows the waveform (GetDefaultName).
constexpr TItemDecl kSinusItems[] = {
    kSourceGroupItem,
    kFrequencyItem,
    kAmplitudeItem,
    {.Key = SourceKey::Phase,
     .CaptionId = 1092,
     .Symbol = "Ph",
     .Unit = "\u00B0",
     .AlwaysShow = true},
    {.Key = SourceKey::ExponentialModulation, .CaptionId = 1093, .Kind = DataKind::Boolean},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kSinus{.LabelTextId = 1480,
                            .HelpContext = 1209,
                            .DialogImageId = 321,
                            .FunctionClass = &MakeFunction<TOscillatorFunction>,
                            .DialogClass = "TOscillatorDialog",
                            .Items = kSinusItems};

constexpr TItemDecl kPWMItems[] = {
    kSourceGroupItem,
    kFrequencyItem,
    kAmplitudeItem,
    {.Key = SourceKey::UpperLimit, .CaptionId = 1094, .Symbol = "UL", .Default = 1},
    {.Key = SourceKey::LowerLimit, .CaptionId = 1095, .Symbol = "LL"},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kPWM{.LabelTextId = 1484,
                          .CaptionId = 1485,
                          .HelpContext = 1293,
                          .DialogImageId = 475,
                          .FunctionClass = &MakeFunction<TPWMFunction>,
                          .Items = kPWMItems};

// The trigger has no initial-value item. Its high level falls back to the block settings'
// LogicHigh at setup.
constexpr TItemDecl kTriggerItems[] = {
    kSourceGroupItem,
    kLogicHighItem,
    kSourceOffsetItem,
    kStartDelayItem,
};
constexpr TBlockDecl kTrigger{.LabelTextId = 1478,
                              .CaptionId = 1479,
                              .HelpContext = 1291,
                              .DialogImageId = 471,
                              .FunctionClass = &MakeFunction<TTriggerFunction>,
                              .DialogClass = "TTriggerDialog",
                              .Items = kTriggerItems};

// The long name follows the distribution (GetDefaultName).
constexpr TItemDecl kNoiseItems[] = {
    kSourceGroupItem,
    {.Key = SourceKey::Reproducible, .CaptionId = 1096, .Kind = DataKind::Boolean, .Default = 1},
    {.Key = SourceKey::Mean, .CaptionId = 1097, .Symbol = "M", .Default = 1, .AlwaysShow = true},
    {.Key = SourceKey::StdDeviation,
     .CaptionId = 1098,
     .Symbol = "SD",
     .Default = 0.4L,
     .Min = kSmallestPositive,
     .Max = kOpenEnd,
     .AlwaysShow = true},
    {.Key = SourceKey::Value, .CaptionId = 1099, .Symbol = "A", .Default = 1, .AlwaysShow = true},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kNoise{.LabelTextId = 1486,
                            .HelpContext = 1273,
                            .DialogImageId = 424,
                            .FunctionClass = &MakeFunction<TNoiseFunction>,
                            .DialogClass = "TNoiseDialog",
                            .Items = kNoiseItems};

// The points are stored fields of the block.
constexpr TItemDecl kKLSourceItems[] = {kSourceGroupItem, kNamedOffsetItem, kStartDelayItem};
// The declaration has no initial-value item, so TSourceBlock::SetupFunction finds no InitialValue
// item for this block.
constexpr TBlockDecl kKLSource{.LabelTextId = 1476,
                               .CaptionId = 1477,
                               .HelpContext = 1208,
                               .DialogImageId = 317,
                               .FunctionClass = &MakeFunction<TKLSourceFunction>,
                               .DialogClass = "TCharacteristicBlockDialog",
                               .Items = kKLSourceItems};

constexpr TItemDecl kFileSourceItems[] = {kSourceGroupItem, kNamedOffsetItem, kStartDelayItem};
constexpr TBlockDecl kFileSource{.LabelTextId = 1474,
                                 .CaptionId = 1475,
                                 .HelpContext = 1292,
                                 .DialogImageId = 473,
                                 .FunctionClass = &MakeFunction<TFileSourceFunction>,
                                 .DialogClass = "TFileSourceDialog",
                                 .Items = kFileSourceItems};

// The old file source keeps Iterative as a per-set boolean parameter. TFileSource stores it as a
// block field instead, and TakeLegacyIterativeItem moves such items from older files into that
// field.
constexpr TItemDecl kFileSourceOldItems[] = {
    kSourceGroupItem,
    {.Key = SourceKey::Iterative, .CaptionId = 1090, .Kind = DataKind::Boolean},
    kSourceOffsetItem,
    kStartDelayItem,
    kSourceInitialValueItem,
};
constexpr TBlockDecl kFileSourceOld{.LabelTextId = 1472,
                                    .CaptionId = 1473,
                                    .HelpContext = 1274,
                                    .DialogImageId = 317,
                                    .FunctionClass = &MakeFunction<TFileSourceFunctionOld>,
                                    .DialogClass = "TFileSourceDialog",
                                    .Items = kFileSourceOldItems};

// clang-format on

}  // namespace

// Each block class returns its static table. The table names the caption texts, help context,
// dialog image, function factory, optional dialog class and parameter items.
const TBlockDecl* TConstBlock::Declaration() const { return &kConst; }
const TBlockDecl* TOldConstBlock::Declaration() const { return &kOldConst; }
const TBlockDecl* TStepBlock::Declaration() const { return &kStep; }
const TBlockDecl* TRampBlock::Declaration() const { return &kRamp; }
const TBlockDecl* TPulseBlock::Declaration() const { return &kPulse; }
const TBlockDecl* TTimerBlock::Declaration() const { return &kTimer; }
const TBlockDecl* TFahrkurveBlock::Declaration() const { return &kFahrkurve; }
const TBlockDecl* TSinusBlock::Declaration() const { return &kSinus; }
const TBlockDecl* TPulseWidthModulator::Declaration() const { return &kPWM; }
const TBlockDecl* TTriggerSource::Declaration() const { return &kTrigger; }
const TBlockDecl* TNoiseSource::Declaration() const { return &kNoise; }
const TBlockDecl* TKLSourceBlock::Declaration() const { return &kKLSource; }
const TBlockDecl* TFileSource::Declaration() const { return &kFileSource; }
const TBlockDecl* FileSourceOld::Declaration() const { return &kFileSourceOld; }

// ---------------------------------------------------------------------------------------------
// TSourceBlock

void TSourceBlock::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 1;
}

// Maps the picture pointer to the counterpart of the source's picture. It is kept only if that
// object is a direct member of this block, otherwise it is null.
void TSourceBlock::AssignData(const TCopyObject& source) {
  TStandardBlock::AssignData(source);
  const auto& src = dynamic_cast<const TSourceBlock&>(source);
  auto* picture = dynamic_cast<TResMetafileObject*>(Corresponding(src, src.m_picture));
  m_picture = picture && IndexOfMember(picture) >= 0 ? picture : nullptr;
  m_switchedOff = src.m_switchedOff;
}

// Standard fields come first, then source fields. WriteData keeps the same order, and the file
// layout depends on it.
void TSourceBlock::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  ReadSourceFields(reader);
}

void TSourceBlock::WriteData(TExtWriter& writer) const {
  TStandardBlock::WriteData(writer);
  WriteSourceFields(writer);
}

// The picture reference can only be resolved once all objects are read, so it waits in
// m_readPicture until ReferencesResolved. ReadOwnFields then reads the concrete block's fields, in
// the order its WriteOwnFields writes them.
void TSourceBlock::ReadSourceFields(TExtReader& reader) {
  ReadReference(reader, m_readPicture);
  m_switchedOff = reader.ReadBoolean();
  ReadOwnFields(reader);
}

void TSourceBlock::WriteSourceFields(TExtWriter& writer) const {
  WriteReference(writer, m_picture);
  writer.WriteBoolean(m_switchedOff);
  WriteOwnFields(writer);
}

// Turns the waiting reference into m_picture. It is accepted only as a TResMetafileObject that is
// a member of this block. m_readPicture is cleared so it is used once.
void TSourceBlock::ReferencesResolved() {
  TStandardBlock::ReferencesResolved();
  auto* picture = dynamic_cast<TResMetafileObject*>(m_readPicture);
  m_readPicture = nullptr;
  m_picture = picture && IndexOfMember(picture) >= 0 ? picture : nullptr;
}

// Drops the pointer when the picture leaves the block, so m_picture does not keep pointing at a
// removed member.
void TSourceBlock::ChildChanged(TCopyObject* child, bool removed) {
  TStandardBlock::ChildChanged(child, removed);
  if (removed && child && child == m_picture) m_picture = nullptr;
}

// This is the default single output on the right edge. Blocks with an input add it after calling
// this.
void TSourceBlock::CreatePorts() {
  CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
}

// A sketch of fewer than two points draws no line. The line is flagged as symbol frame so it takes
// the block's state colour. The picture is kept only if AddMember made this block its group;
// otherwise it is deleted, so m_picture refers only to members.
void TSourceBlock::CreateSymbol() {
  TStandardBlock::CreateSymbol();
  const std::vector<TPoint> sketch = SymbolSketch();
  if (sketch.size() >= 2) {
    auto* line = NewObject<TPolygonObject>();
    line->SetCorners(sketch);
    line->SetPenWidth(40);
    line->SetPenColor(ColorBlack);
    // Drawn in the block's state colour, like the frame.
    line->SetOption(DrawOption::SymbolFrame, true);
    AddMember(line);
  }
  if (SymbolPictureNumber() > 0) {
    auto* picture = NewObject<TResMetafileObject>();
    picture->SetBounds(kPictureBounds);
    picture->SetResourceNumber(SymbolPictureNumber());
    AddMember(picture);
    if (picture->Group() == this)
      m_picture = picture;
    else
      delete picture;
  }
}

// Blocks that created no picture keep m_picture null, so this does nothing for them.
void TSourceBlock::UpdateSymbolPicture() {
  if (m_picture) m_picture->SetResourceNumber(SymbolPictureNumber());
}

// Numbers outputs first from 1, then inputs with negated node numbers. Output node 5 and input
// node 7 give port count 2, refs 5 and −7, and port 2 marked open when unwired. Ports that are
// neither input nor output are left out.
void TSourceBlock::ConnectFunction() {
  if (!m_simFunction) return;
  std::vector<TNode*> outputs;
  std::vector<TNode*> inputs;
  for (TNode* port : Ports()) {
    if (port->IsOutput())
      outputs.push_back(port);
    else if (port->IsInput())
      inputs.push_back(port);
  }
  m_simFunction->SetPortCount(static_cast<int>(outputs.size() + inputs.size()));
  int index = 1;
  for (TNode* port : outputs) m_simFunction->SetPortRef(index++, port->Number());
  for (TNode* port : inputs) {
    m_simFunction->SetPortRef(index, -port->Number());
    // Nothing wired: the input reads the compiler's 0 and counts as not connected.
    m_simFunction->SetPortOpen(index, !port->HasSignalLink());
    ++index;
  }
}

// Runs the standard setup first, then fills the fields shared by source functions for the given
// parameter set; missing items give 0. The initial value falls back to the LegacyInitialValue item
// when the current one is absent.
void TSourceBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TSourceFunction*>(m_simFunction);
  if (!fn) return;
  fn->StartDelay = ParamByKey(SourceKey::StartDelay, paramSet, 0);
  fn->Offset = ParamByKey(SourceKey::Offset, paramSet, 0);
  const TBlockData* initial = FindDataItem(SourceKey::InitialValue);
  if (!initial) initial = FindDataItem(SourceKey::LegacyInitialValue);
  fn->InitialValue = initial ? initial->GetValue(paramSet) : 0;
  fn->SwitchedOff = m_switchedOff;
}

// Reads parameter set 0 only. Non-positive values and NaN give 0, and values at or above
// 2147483647 saturate there. Other values round half to even: 2.5 gives 2 and 3.5 gives 4.
std::int32_t TSourceBlock::SourceGroup() const {
  const TBlockData* item = FindDataItem(SourceKey::SourceGroup);
  if (!item) return 0;
  const Extended value = item->GetValue(0);
  if (!(value > 0)) return 0;
  constexpr std::int32_t top = std::numeric_limits<std::int32_t>::max();
  if (value >= static_cast<Extended>(top)) return top;
  return static_cast<std::int32_t>(RoundHalfEven(value));
}

// Collects matching items first, because taking an item out of the block also removes it from
// m_dataItems while the loop would run over it. The first Iterative item gives the result. Items
// not owned by this block are read but left in place, and owned ones move to m_retiredItems.
// Without an Iterative item the optional stays empty.
std::optional<bool> TSourceBlock::TakeLegacyIterativeItem() {
  std::optional<bool> iterative;
  std::vector<TBlockData*> legacy;
  for (TBlockData* item : m_dataItems)
    if (item->Key() == SourceKey::Iterative || item->Key() == SourceKey::LegacyInitialValue)
      legacy.push_back(item);
  for (TBlockData* item : legacy) {
    if (item->Key() == SourceKey::Iterative && !iterative) iterative = item->AsBoolean();
    if (item->Owner() != this) continue;
    // Leaving the block takes the item out of the parameter list (ChildChanged).
    item->SetOwner(nullptr);
    m_retiredItems.emplace_back(item);
  }
  return iterative;
}

// ---------------------------------------------------------------------------------------------
// Constants

void TConstBlock::CreatePorts() {
  // Constants put their output at mid-height of their 400-high frame instead of at the default
  // (1000, 400).
  CreatePortNode<TBlockNode>(*this, TPoint{1000, 200}, NodeDirection::Output);
}

void TConstBlock::CreateSymbol() { CreateConstSymbol(*this); }

// Value falls back to 0 only when the block has no Value item.
void TConstBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TConstFunction*>(m_simFunction))
    fn->Value = ParamByKey(SourceKey::Value, paramSet, 0);
}

// Builds on TStandardBlock::InitClassData directly and sets the same BlockKind itself.
void TOldConstBlock::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.BlockKind = 1;
}

void TOldConstBlock::CreatePorts() {
  CreatePortNode<TBlockNode>(*this, TPoint{1000, 200}, NodeDirection::Output);
}

void TOldConstBlock::CreateSymbol() { CreateConstSymbol(*this); }

// Binds only function port 1, to the first output.
void TOldConstBlock::ConnectFunction() { ConnectConstFunction(*this); }

// Goes to TStandardBlock::SetupFunction, so start delay, offset, initial value and switched-off
// state are not handed over here. Only Value is set.
void TOldConstBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TConstFunction*>(m_simFunction))
    fn->Value = ParamByKey(SourceKey::Value, paramSet, 0);
}

// ---------------------------------------------------------------------------------------------
// Step, ramp, pulse, timer, driving curve

std::vector<TPoint> TStepBlock::SymbolSketch() const {
  // Sketch corners lie inside kPictureBounds, x 150 … 650 and y 200 … 600, and form the polyline
  // that CreateSymbol draws.
  return {{150, 600}, {400, 600}, {400, 200}, {650, 200}};
}

void TStepBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TStepFunction*>(m_simFunction))
    fn->Height = ParamByKey(SourceKey::Value, paramSet, 1);
}

std::vector<TPoint> TRampBlock::SymbolSketch() const {
  return {{150, 600}, {350, 600}, {650, 200}};
}

void TRampBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TRampFunction*>(m_simFunction)) {
    fn->Slope = ParamByKey(SourceKey::Slope, paramSet, 1);
    // Without a Limit item the ramp gets 1e100 as its limit, while the declared default is
    // kOpenEnd.
    fn->Limit = ParamByKey(SourceKey::Limit, paramSet, 1e100L);
  }
}

std::vector<TPoint> TPulseBlock::SymbolSketch() const {
  return {{150, 600}, {250, 600}, {300, 200}, {450, 200}, {500, 600}, {650, 600}};
}

void TPulseBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TPulseFunction*>(m_simFunction);
  if (!fn) return;
  fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
  fn->PulseWidth = ParamByKey(SourceKey::PulseWidth, paramSet, 1);
  fn->Period = ParamByKey(SourceKey::Period, paramSet, 2);
  fn->RiseTime = ParamByKey(SourceKey::RiseTime, paramSet, 0);
  fn->FallTime = ParamByKey(SourceKey::FallTime, paramSet, 0);
  const TBlockData* pulses = FindDataItem(SourceKey::NumberOfPulses);
  // A block lacking the count item gets 1 pulse.
  fn->NumberOfPulses = pulses ? pulses->AsInteger(paramSet) : 1;
}

std::vector<TPoint> TTimerBlock::SymbolSketch() const {
  return {{150, 600}, {300, 600}, {300, 200}, {500, 200}, {500, 600}, {650, 600}};
}

void TTimerBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TTimerFunction*>(m_simFunction)) {
    fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
    fn->OnTime = ParamByKey(SourceKey::OnTime, paramSet, 1);
    fn->OffTime = ParamByKey(SourceKey::OffTime, paramSet, 2);
  }
}

std::vector<TPoint> TFahrkurveBlock::SymbolSketch() const {
  return {{150, 600}, {250, 580}, {300, 540}, {500, 260}, {550, 220}, {650, 200}};
}

void TFahrkurveBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TFKFunction*>(m_simFunction);
  if (!fn) return;
  fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
  fn->TransitionTime = ParamByKey(SourceKey::TransitionTime, paramSet, 1);
  fn->RunUpTime = ParamByKey(SourceKey::RunUpTime, paramSet, 5);
  // The constant is derived from the three values just stored, so it must come after them.
  fn->SetCurveConstant(
      TFKFunction::CurveConstant(fn->Amplitude, fn->TransitionTime, fn->RunUpTime));
}

// ---------------------------------------------------------------------------------------------
// Oscillator and pulse-width modulator

void TSinusBlock::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  m_waveform = dynamic_cast<const TSinusBlock&>(source).m_waveform;
}

void TSinusBlock::CreatePorts() {
  TSourceBlock::CreatePorts();
  // Adds an input on the left edge after the default output.
  CreatePortNode<TBlockNode>(*this, TPoint{0, 400}, NodeDirection::Input);
}

std::int32_t TSinusBlock::SymbolPictureNumber() const {
  // Waveforms 0, 1 and 2 give pictures 101, 102 and 103. For data read from a file, ReadOwnFields
  // holds the waveform to that range.
  return 101 + static_cast<std::int32_t>(m_waveform);
}

// Any waveform other than square and triangle, sine included, gets the sine name.
std::string TSinusBlock::GetDefaultName() const {
  switch (m_waveform) {
    case TWaveform::Square:
      return Translate("ids_drwobj_oscirect");
    case TWaveform::Triangle:
      return Translate("ids_drwobj_oscitria");
    default:
      return Translate("ids_drwobj_oscisine");
  }
}

// Does nothing when unchanged, so there is no modified flag and no repaint. Otherwise the picture
// is updated before the look change is announced and the block repainted.
void TSinusBlock::SetWaveform(TWaveform waveform) {
  if (waveform == m_waveform) return;
  m_waveform = waveform;
  UpdateSymbolPicture();
  SetModified(true);
  Changed(ChangeFlag::Look);
  Repaint();
}

void TSinusBlock::ReadOwnFields(TExtReader& reader) {
  // Values outside 0 … 2 throw before the cast, so no out-of-range waveform comes from a file.
  m_waveform = static_cast<TWaveform>(ReadBounded(reader, 0, 2));
}

void TSinusBlock::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(m_waveform));
}

void TSinusBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TOscillatorFunction*>(m_simFunction);
  if (!fn) return;
  fn->Frequency = ParamByKey(SourceKey::Frequency, paramSet, kTwoPi);
  fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
  fn->Phase = ParamByKey(SourceKey::Phase, paramSet, 0);
  // Exponential modulation is off unless the item holds a non-zero value.
  fn->ExponentialModulation = BoolParam(*this, SourceKey::ExponentialModulation, paramSet, false);
  fn->Waveform = m_waveform;
}

void TPulseWidthModulator::CreatePorts() {
  TSourceBlock::CreatePorts();
  CreatePortNode<TBlockNode>(*this, TPoint{0, 400}, NodeDirection::Input);
}

std::vector<TPoint> TPulseWidthModulator::SymbolSketch() const {
  return {{150, 600}, {200, 600}, {200, 200}, {250, 200}, {250, 600},
          {400, 600}, {400, 200}, {550, 200}, {550, 600}, {650, 600}};
}

void TPulseWidthModulator::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  if (auto* fn = dynamic_cast<TPWMFunction*>(m_simFunction)) {
    fn->Frequency = ParamByKey(SourceKey::Frequency, paramSet, kTwoPi);
    fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
    fn->UpperLimit = ParamByKey(SourceKey::UpperLimit, paramSet, 1);
    fn->LowerLimit = ParamByKey(SourceKey::LowerLimit, paramSet, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Trigger source

void TTriggerSource::InitDefaults() {
  // A new trigger starts with a single time, 1, set before the base defaults.
  m_times = MakeList({1});
  TSourceBlock::InitDefaults();
}

void TTriggerSource::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  const auto& src = dynamic_cast<const TTriggerSource&>(source);
  m_iterative = src.m_iterative;
  // A deep copy. A source without a list gives a copy without one.
  m_times = CopyList(src.m_times.get());
}

void TTriggerSource::ReferencesResolved() {
  TSourceBlock::ReferencesResolved();
  // Once references resolve, an Iterative item from an older file overrides the stored flag, and
  // the legacy items leave the parameter list.
  if (const std::optional<bool> iterative = TakeLegacyIterativeItem()) m_iterative = *iterative;
}

std::vector<TPoint> TTriggerSource::SymbolSketch() const {
  return {{150, 600}, {250, 600}, {250, 200}, {300, 200}, {300, 600},
          {500, 600}, {500, 200}, {550, 200}, {550, 600}, {650, 600}};
}

void TTriggerSource::ReadOwnFields(TExtReader& reader) {
  // Files before kVersionWithIterativeSources store no flag, so it reads as false. The flag
  // precedes the list, as in WriteOwnFields.
  m_iterative = reader.FileVersion() >= kVersionWithIterativeSources ? reader.ReadBoolean() : false;
  m_times = ReadPointList(reader);
}

void TTriggerSource::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteBoolean(m_iterative);
  WriteObject(writer, m_times.get());
}

void TTriggerSource::SetIterative(bool on) {
  if (on == m_iterative) return;
  m_iterative = on;
  SetModified(true);
}

std::vector<Extended> TTriggerSource::Times() const { return ListValues(m_times.get()); }

void TTriggerSource::SetTimes(const std::vector<Extended>& times) {
  // Unchanged lists leave the modified flag alone. New lists are capped at MaxSourceListPoints by
  // MakeList.
  if (SameList(m_times.get(), times)) return;
  m_times = MakeList(times);
  SetModified(true);
}

void TTriggerSource::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TTriggerFunction*>(m_simFunction);
  if (!fn) return;
  // Times hands the function a copy of the list, so later edits to the block do not reach this
  // function.
  fn->HighOutput = ParamByKey(DataKey::LogicHigh, paramSet, BlockSettings().LogicHigh);
  fn->Times = Times();
  fn->Iterative = m_iterative;
}

// ---------------------------------------------------------------------------------------------
// Noise source

std::uint32_t (*TNoiseSource::TickCount)() = nullptr;

// A reading of 0 becomes 100, so this never returns 0. Readings above 2147483647 become negative
// seeds through the cast. A non-null TickCount replaces the steady clock.
std::int32_t TNoiseSource::NewSeed() {
  const std::uint32_t ticks = TickCount ? TickCount() : MonotonicMilliseconds();
  return ticks == 0 ? 100 : static_cast<std::int32_t>(ticks);
}

// The seed is drawn here and drawn again after the base item setup in InitDataItems.
void TNoiseSource::InitDefaults() {
  m_seed = NewSeed();
  TSourceBlock::InitDefaults();
}

void TNoiseSource::InitDataItems() {
  TSourceBlock::InitDataItems();
  m_seed = NewSeed();
}

void TNoiseSource::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  const auto& src = dynamic_cast<const TNoiseSource&>(source);
  m_distribution = src.m_distribution;
  // The copy keeps the seed, so the copy and its source start from the same seed.
  m_seed = src.m_seed;
}

std::int32_t TNoiseSource::SymbolPictureNumber() const {
  // Distributions 0 … 3 give pictures 147 … 150.
  return 147 + static_cast<std::int32_t>(m_distribution);
}

std::string TNoiseSource::GetDefaultName() const {
  switch (m_distribution) {
    case TNoiseDistribution::Exponential:
      return Translate("ids_drwobj_noiseexp");
    case TNoiseDistribution::Normal:
      return Translate("ids_drwobj_noisegauss");
    case TNoiseDistribution::Poisson:
      return Translate("ids_drwobj_noisepoisson");
    // Any other distribution, uniform included, gets the uniform name.
    default:
      return Translate("ids_drwobj_noiseuniform");
  }
}

void TNoiseSource::SetDistribution(TNoiseDistribution distribution) {
  if (distribution == m_distribution) return;
  m_distribution = distribution;
  UpdateSymbolPicture();
  SetModified(true);
  Changed(ChangeFlag::Look);
  Repaint();
}

void TNoiseSource::SetSeed(std::int32_t seed) {
  if (seed == m_seed) return;
  m_seed = seed;
  SetModified(true);
}

void TNoiseSource::ReadOwnFields(TExtReader& reader) {
  m_distribution = static_cast<TNoiseDistribution>(ReadBounded(reader, 0, 3));
  // The distribution must lie in 0 … 3. Files before kVersionWithNoiseSeed store no seed, so a new
  // clock-based one is drawn.
  m_seed = reader.FileVersion() >= kVersionWithNoiseSeed ? reader.ReadInteger() : NewSeed();
}

void TNoiseSource::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(m_distribution));
  writer.WriteInteger(m_seed);
}

void TNoiseSource::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TNoiseFunction*>(m_simFunction);
  if (!fn) return;
  fn->Reproducible = BoolParam(*this, SourceKey::Reproducible, paramSet, true);
  fn->Mean = ParamByKey(SourceKey::Mean, paramSet, 1);
  fn->StdDeviation = ParamByKey(SourceKey::StdDeviation, paramSet, 0.4L);
  fn->Amplitude = ParamByKey(SourceKey::Value, paramSet, 1);
  fn->Distribution = m_distribution;
  fn->Seed = m_seed;
}

// ---------------------------------------------------------------------------------------------
// User-defined source

void TKLSourceBlock::InitDefaults() {
  // A new user-defined source gets two points, (0, 0) and (1, 1).
  m_times = MakeList({0, 1});
  m_values = MakeList({0, 1});
  TSourceBlock::InitDefaults();
}

void TKLSourceBlock::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  const auto& src = dynamic_cast<const TKLSourceBlock&>(source);
  m_interpolation = src.m_interpolation;
  m_iterative = src.m_iterative;
  m_times = CopyList(src.m_times.get());
  m_values = CopyList(src.m_values.get());
}

void TKLSourceBlock::ReferencesResolved() {
  TSourceBlock::ReferencesResolved();
  if (const std::optional<bool> iterative = TakeLegacyIterativeItem()) m_iterative = *iterative;
}

std::vector<TPoint> TKLSourceBlock::SymbolSketch() const {
  return {{150, 600}, {300, 300}, {450, 450}, {650, 200}};
}

// Fields come in this order: interpolation mode 0 or 1, the iterative flag from
// kVersionWithIterativeSources on, times, then values. WriteOwnFields writes the same order.
void TKLSourceBlock::ReadOwnFields(TExtReader& reader) {
  m_interpolation = static_cast<TInterpolation>(ReadBounded(reader, 0, 1));
  m_iterative = reader.FileVersion() >= kVersionWithIterativeSources ? reader.ReadBoolean() : false;
  m_times = ReadPointList(reader);
  m_values = ReadPointList(reader);
}

void TKLSourceBlock::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(m_interpolation));
  writer.WriteBoolean(m_iterative);
  WriteObject(writer, m_times.get());
  WriteObject(writer, m_values.get());
}

void TKLSourceBlock::SetInterpolation(TInterpolation mode) {
  if (mode == m_interpolation) return;
  m_interpolation = mode;
  SetModified(true);
}

void TKLSourceBlock::SetIterative(bool on) {
  if (on == m_iterative) return;
  m_iterative = on;
  SetModified(true);
}

std::vector<Extended> TKLSourceBlock::Times() const { return ListValues(m_times.get()); }

std::vector<Extended> TKLSourceBlock::Values() const { return ListValues(m_values.get()); }

void TKLSourceBlock::SetPoints(const std::vector<Extended>& times,
                               const std::vector<Extended>& values) {
  // Both lists are replaced when either differs. Each is capped at MaxSourceListPoints on its own,
  // and their lengths are not compared here.
  if (SameList(m_times.get(), times) && SameList(m_values.get(), values)) return;
  m_times = MakeList(times);
  m_values = MakeList(values);
  SetModified(true);
}

void TKLSourceBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TKLSourceFunction*>(m_simFunction);
  if (!fn) return;
  // Both are copies of the lists. A missing list gives an empty vector.
  fn->Times = Times();
  fn->Values = Values();
  fn->Interpolation = m_interpolation;
  fn->Iterative = m_iterative;
}

// ---------------------------------------------------------------------------------------------
// File sources

void TFileSource::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  const auto& src = dynamic_cast<const TFileSource&>(source);
  m_interpolation = src.m_interpolation;
  m_iterative = src.m_iterative;
  m_path = src.m_path;
  // The data folder goes with the copy along with the path.
  DataFolder = src.DataFolder;
}

void TFileSource::ReferencesResolved() {
  TSourceBlock::ReferencesResolved();
  if (const std::optional<bool> iterative = TakeLegacyIterativeItem()) m_iterative = *iterative;
}

void TFileSource::CreatePorts() {
  // The single output is marked as a variable port, so SetOutputCount counts it among the variable
  // ports, not the fixed ones.
  TBlockNode* output = CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
  output->SetOption(DrawOption::VariablePort, true);
}

std::vector<TPoint> TFileSource::SymbolSketch() const {
  return {{150, 500}, {300, 300}, {400, 400}, {500, 250}, {650, 350}};
}

// Counts every output port, fixed and variable.
int TFileSource::OutputCount() const {
  const std::vector<TNode*> ports = Ports();
  return static_cast<int>(
      std::count_if(ports.begin(), ports.end(), [](const TNode* p) { return p->IsOutput(); }));
}

// Clamps to 1 … MaxOutputs, then requests the variable ports needed beyond the fixed outputs. For
// example, n = 3 with no fixed output requests 3.
void TFileSource::SetOutputCount(int n) {
  n = std::clamp(n, 1, MaxOutputs);
  int fixed = 0;
  for (const TNode* port : Ports())
    if (port->IsOutput() && !port->HasOption(DrawOption::VariablePort)) ++fixed;
  SetVariablePorts(0, std::max(0, n - fixed));
}

void TFileSource::ReadOwnFields(TExtReader& reader) {
  m_interpolation = static_cast<TInterpolation>(ReadBounded(reader, 0, 1));
  // Same order and version rule as the point-list source, with the path in place of the lists.
  m_iterative = reader.FileVersion() >= kVersionWithIterativeSources ? reader.ReadBoolean() : false;
  m_path = ReadPath(reader);
}

void TFileSource::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(m_interpolation));
  writer.WriteBoolean(m_iterative);
  writer.WriteString(m_path);
}

void TFileSource::SetInterpolation(TInterpolation mode) {
  if (mode == m_interpolation) return;
  m_interpolation = mode;
  SetModified(true);
}

void TFileSource::SetIterative(bool on) {
  if (on == m_iterative) return;
  m_iterative = on;
  SetModified(true);
}

void TFileSource::SetPath(const std::string& path) {
  if (path == m_path) return;
  // The comparison is made before cutting. The stored path keeps at most MaxSourcePathLength
  // characters, the limit ReadPath checks when reading.
  m_path = path.substr(0, MaxSourcePathLength);
  SetModified(true);
}

void TFileSource::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TFileSourceFunction*>(m_simFunction);
  if (!fn) return;
  fn->Interpolation = m_interpolation;
  fn->Iterative = m_iterative;
  fn->Path = m_path;
  fn->BaseFolder = DataFolder;
  // The function gets between 1 and MaxOutputs outputs, whatever the port count.
  fn->OutputCount = std::clamp(OutputCount(), 1, MaxOutputs);
}

void FileSourceOld::AssignData(const TCopyObject& source) {
  TSourceBlock::AssignData(source);
  const auto& src = dynamic_cast<const FileSourceOld&>(source);
  m_interpolation = src.m_interpolation;
  m_path = src.m_path;
  DataFolder = src.DataFolder;
}

std::vector<TPoint> FileSourceOld::SymbolSketch() const {
  return {{150, 500}, {300, 300}, {400, 400}, {500, 250}, {650, 350}};
}

void FileSourceOld::ReadOwnFields(TExtReader& reader) {
  m_interpolation = static_cast<TInterpolation>(ReadBounded(reader, 0, 1));
  m_path = ReadPath(reader);
}

void FileSourceOld::WriteOwnFields(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(m_interpolation));
  writer.WriteString(m_path);
}

void FileSourceOld::SetInterpolation(TInterpolation mode) {
  if (mode == m_interpolation) return;
  m_interpolation = mode;
  SetModified(true);
}

void FileSourceOld::SetPath(const std::string& path) {
  if (path == m_path) return;
  m_path = path.substr(0, MaxSourcePathLength);
  SetModified(true);
}

void FileSourceOld::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TSourceBlock::SetupFunction(props, paramSet);
  auto* fn = dynamic_cast<TFileSourceFunctionOld*>(m_simFunction);
  if (!fn) return;
  fn->Interpolation = m_interpolation;
  // The old file source takes Iterative from its per-set parameter, off when that item is missing.
  fn->Iterative = BoolParam(*this, SourceKey::Iterative, paramSet, false);
  fn->Path = m_path;
  fn->BaseFolder = DataFolder;
  // The old file source always has one output.
  fn->OutputCount = 1;
}

// ---------------------------------------------------------------------------------------------
// Walks over a drawing, registration

std::vector<TSourceBlock*> CollectSourceBlocks(TGroupObject& root) {
  // Blocks come depth-first in member order, as CollectIn walks them.
  std::vector<TSourceBlock*> list;
  CollectIn(root.GetMemberList(), list);
  return list;
}

std::vector<TRunSource*> CollectRunSources(TGroupObject& root) {
  const std::vector<TSourceBlock*> blocks = CollectSourceBlocks(root);
  // Each TSourceBlock pointer converts to TRunSource* element by element.
  return std::vector<TRunSource*>(blocks.begin(), blocks.end());
}

// Only the two file source kinds have a data folder; the other source blocks are skipped.
void SetSourceDataFolder(TGroupObject& root, const std::filesystem::path& folder) {
  for (TSourceBlock* block : CollectSourceBlocks(root)) {
    if (auto* file = dynamic_cast<TFileSource*>(block))
      file->DataFolder = folder;
    else if (auto* old = dynamic_cast<FileSourceOld*>(block))
      old->DataFolder = folder;
  }
}

// Each block class is registered under its own ClassIds identifier.
void RegisterSourceBlockClasses() {
  RegisterCopyClass<TConstBlock>(ClassIds::TConstBlock);
  RegisterCopyClass<TOldConstBlock>(ClassIds::TOldConstBlock);
  RegisterCopyClass<TStepBlock>(ClassIds::TStepBlock);
  RegisterCopyClass<TRampBlock>(ClassIds::TRampBlock);
  RegisterCopyClass<TPulseBlock>(ClassIds::TPulseBlock);
  RegisterCopyClass<TTimerBlock>(ClassIds::TTimerBlock);
  RegisterCopyClass<TFahrkurveBlock>(ClassIds::TFahrkurveBlock);
  RegisterCopyClass<TSinusBlock>(ClassIds::TSinusBlock);
  RegisterCopyClass<TPulseWidthModulator>(ClassIds::TPulseWidthModulator);
  RegisterCopyClass<TTriggerSource>(ClassIds::TTriggerSource);
  RegisterCopyClass<TNoiseSource>(ClassIds::TNoiseSource);
  RegisterCopyClass<TKLSourceBlock>(ClassIds::TKLSourceBlock);
  RegisterCopyClass<TFileSource>(ClassIds::TFileSource);
  RegisterCopyClass<FileSourceOld>(ClassIds::FileSourceOld);
}

}  // namespace cvx
