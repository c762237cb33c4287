// SPDX-License-Identifier: GPL-3.0-or-later
// Control blocks: creation, parameters, the parameter display, variable ports, alternative
// symbols, custom-block expansion, the simulation hooks and the stored layout.
#include "model/CVX_ControlBlock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/CVX_Multilingual.h"
#include "base/CVX_NumberFormat.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_GenericBlocks.h"
#include "model/CVX_Node.h"
#include "base/CVX_Tables.h"
#include "model/CVX_TextObj.h"

namespace cvx {

namespace {

// The temporary state of a block that is being taken apart (Ungroup, Dissolve).
constexpr std::uint32_t TemporaryState = 4;
// Options that new blocks lose: flip vertically, rotate, size changes.
constexpr std::uint32_t BlockTransformOptions = 0x07800000;
// The longest class name a stored view set may carry.
constexpr std::size_t MaxViewClassName = 255;


// Case-insensitive equality for ASCII letters: lengths are compared first, then each pair of
// characters after std::tolower, so "Gain" matches "GAIN" but not "Gains". The casts to unsigned
// char keep bytes above 127 from reaching tolower as negative values.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Rounds to a whole number with RoundHalfEven and prints it in upper-case hex with a leading minus
// for negatives. The magnitude is taken as -(n + 1) + 1 in unsigned arithmetic so the most
// negative int64 does not overflow; for n = -255 this gives 254 + 1 = 255 and the text "-FF".
std::string FormatHex(Extended value) {
  const std::int64_t n = RoundHalfEven(value);
  // Room for a sign, sixteen hex digits and the terminator.
  char buf[24];
  if (n < 0)
    std::snprintf(buf, sizeof buf, "-%llX", static_cast<unsigned long long>(-(n + 1)) + 1ULL);
  else
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(n));
  return buf;
}

// Parses a number typed into the display: a float (comma or point), an integer, or
// hexadecimal digits (an optional "$" or "0x" in front).
bool ParseNumber(const std::string& text, std::uint8_t kind, Extended& value) {
  // Works on a copy trimmed of leading and trailing spaces and tabs; text made only of blanks ends
  // up empty and is rejected.
  std::string s = text;
  s.erase(0, s.find_first_not_of(" \t"));
  s.erase(s.find_last_not_of(" \t") + 1);
  if (s.empty()) return false;
  // errno is cleared first so the ERANGE checks below only see a range error raised by this parse.
  errno = 0;
  char* end = nullptr;
  // Hex accepts an optional '-', then an optional "$", "0x" or "0X", then hex digits only. "-$1F"
  // yields -31; "+1F", "1F " with an inner blank, or a bare "$" fail.
  if (kind == DataKind::Hex) {
    bool negative = false;
    std::size_t at = 0;
    if (s[at] == '-') negative = true, ++at;
    if (s.compare(at, 1, "$") == 0)
      ++at;
    else if (s.compare(at, 2, "0x") == 0 || s.compare(at, 2, "0X") == 0)
      at += 2;
    const std::string digits = s.substr(at);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        }))
      return false;
    // Every character was already checked as a hex digit, so only overflow past unsigned long long
    // can still fail, which strtoull reports as ERANGE.
    const unsigned long long n = std::strtoull(digits.c_str(), &end, 16);
    if (errno == ERANGE) return false;
    value = negative ? -static_cast<Extended>(n) : static_cast<Extended>(n);
    return true;
  }
  // A decimal comma is read as a point, so "1,5" parses as 1.5; with two commas the second point
  // stops strtold early and the end check rejects the text.
  std::replace(s.begin(), s.end(), ',', '.');
  const Extended v = std::strtold(s.c_str(), &end);
  // The whole string must be consumed; infinities, NaN and out-of-range values are refused.
  // Exponent forms such as "1e3" are accepted.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
  // Integer items accept only whole values written in float form too: "3.0" passes, "2.5" fails.
  if (kind == DataKind::Integer && v != std::nearbyint(v)) return false;
  value = v;
  return true;
}

// Calls back for every control block below the objects, inner objects of custom blocks
// included, after collecting them (the callback may change member lists).
void CollectBlocks(const std::vector<TDrawObject*>& objects, std::vector<TControlBlock*>& list) {
  // Recurses into the inner objects of each control block, but not into its members. Groups that
  // are nodes are skipped, so port nodes are never walked.
  for (TDrawObject* obj : objects) {
    if (auto* block = dynamic_cast<TControlBlock*>(obj)) {
      list.push_back(block);
      CollectBlocks(*block->InnerObjects(), list);
    } else if (auto* group = dynamic_cast<TGroupObject*>(obj)) {
      if (!obj->AsNode()) CollectBlocks(group->GetMemberList(), list);
    }
  }
}

// Blocks report their own kinds through CollectBlockKinds, which walks their members and inner
// objects itself. Plain groups are searched directly, except groups that are nodes.
void CollectKindsIn(const std::vector<TDrawObject*>& objects, std::uint32_t& kinds,
                    std::vector<TControlBlock*>* transmitters,
                    std::vector<TControlBlock*>* nonLinear) {
  for (TDrawObject* obj : objects) {
    if (auto* block = dynamic_cast<TControlBlock*>(obj))
      block->CollectBlockKinds(kinds, transmitters, nonLinear);
    else if (auto* group = dynamic_cast<TGroupObject*>(obj); group && !obj->AsNode())
      CollectKindsIn(group->GetMemberList(), kinds, transmitters, nonLinear);
  }
}

}  // namespace

// A function-local static, so the settings exist from the first call and are shared by every
// block.
TBlockSettings& BlockSettings() {
  static TBlockSettings settings;
  return settings;
}

TDataDisplay* MakeStdDataDisplay() { return NewObject<TStdDataDisplay>(); }

// ---------------------------------------------------------------------------------------------
// Construction and streaming

TControlBlock::~TControlBlock() {
  // The simulation function and the standard display hold pointers back to this block, so both are
  // cleared before disposal to avoid leaving them pointing at a destroyed block.
  if (m_simFunction) m_simFunction->SetBlock(nullptr);
  if (auto* display = dynamic_cast<TStdDataDisplay*>(m_dataDisplay)) display->Source = nullptr;
  Dispose();
}

void TControlBlock::InitClassData() {
  TBlockObject::InitClassData();
  // Class data starts from defaults each time, so a class without a declaration keeps only those
  // defaults.
  m_class = TBlockClassData{};
  const TBlockDecl* decl = Declaration();
  if (!decl) return;
  m_class.LabelTextId = decl->LabelTextId;
  m_class.HelpContext = decl->HelpContext;
  m_class.DialogImageId = decl->DialogImageId;
  m_class.FunctionClass = decl->FunctionClass;
  // A declaration without a dialog class leaves the default dialog class in place.
  if (decl->DialogClass) m_class.DialogClass = decl->DialogClass;
  SetCaptionId(decl->CaptionId);
}

void TControlBlock::InitDefaults() {
  TBlockObject::InitDefaults();
  // Clears the transform options as set options and also as editable ones, so neither the block
  // nor the user can enable them later.
  PutOptions(BlockTransformOptions | DrawOption::DelayedDrag, false);
  SetEditableOptions(EditableOptions() & ~BlockTransformOptions);
  m_displayColumns = DisplayColumn::Default;
  m_paramSetCount = 1;
  m_viewSet = 0;
  m_viewIndex = 0;
  m_layoutVersion = CurrentLayoutVersion;
  m_innerObjects.clear();
  m_dataDisplaySelfPositioning = true;
  LabelSelfPositioning = true;
  // The order matters: parameter items exist before ports and symbol, and ShowParamDisplay comes
  // after them because its row count and placement depend on the items and on the symbol frame.
  BeforeCreateItems();
  CreateDataItems();
  CreatePorts();
  BuildSymbol();
  ShowParamDisplay();
  AfterCreate();
}

void TControlBlock::AssignData(const TCopyObject& source) {
  TBlockObject::AssignData(source);
  const auto& src = dynamic_cast<const TControlBlock&>(source);
  m_layoutVersion = src.m_layoutVersion;
  m_viewIndex = src.m_viewIndex;
  m_viewSet = src.m_viewSet;
  m_paramSetCount = src.m_paramSetCount;
  m_dataDisplaySelfPositioning = src.m_dataDisplaySelfPositioning;
  m_displayColumns = src.m_displayColumns;
  // The copy must build its own simulation function in CreateFunction and must not share the
  // source's, and it starts with no pending view change.
  m_simFunction = nullptr;
  m_pendingView = -1;
  // Children were copied in order, so a child of the source maps to the child at its index.
  const auto copyOf = [&](const TCopyObject* obj) -> TCopyObject* {
    // Objects that are not children of the source, or null, map to nullptr and are dropped from
    // the copied lists below.
    const int index = obj ? src.IndexOfChild(obj) : -1;
    return index >= 0 ? GetChild(index) : nullptr;
  };
  m_dataItems.clear();
  for (const TBlockData* item : src.m_dataItems)
    if (auto* copy = dynamic_cast<TBlockData*>(copyOf(item))) m_dataItems.push_back(copy);
  m_innerObjects.clear();
  for (const TDrawObject* obj : src.m_innerObjects)
    if (auto* copy = dynamic_cast<TDrawObject*>(copyOf(obj))) m_innerObjects.push_back(copy);
  auto* display = dynamic_cast<TDataDisplay*>(copyOf(src.m_dataDisplay));
  // A copied display counts only when it also ended up as a member of this block; the standard
  // display is then pointed at the copy, not at the source.
  m_dataDisplay = display && IndexOfMember(display) >= 0 ? display : nullptr;
  if (auto* shown = dynamic_cast<TStdDataDisplay*>(m_dataDisplay)) shown->Source = this;
}

// Stored layout after the group's fields (file version v):
//   integer LayoutVersion (from 9; older: DefaultLayoutVersion); integer ViewSet; integer
//   count of InnerObjects and a reference each; boolean has-items and, when set, the count
//   and a reference per item; integer ParamSetCount and boolean DataDisplaySelfPositioning
//   (from 6; older: 1 and true); reference DataDisplay; before 6 an integer for
//   ReadLegacySetting; integer ViewIndex; integer DisplayColumns; the string "++", read and
//   ignored.
void TControlBlock::ReadData(TExtReader& reader) {
  TBlockObject::ReadData(reader);
  const std::int32_t v = reader.FileVersion();
  // The references are read before the objects they point to exist, so the lambdas fill slots of a
  // TReadBlockRefs owned by m_blockRefs. The raw pointer r stays valid until ReferencesResolved
  // takes the holder.
  auto refs = std::make_unique<TReadBlockRefs>();
  TReadBlockRefs* r = refs.get();
  m_blockRefs = std::move(refs);
  // ReadCount bounds each count by MaxInnerObjects or MaxDataItems; the slots are sized first so
  // each callback writes only into its own index.
  m_layoutVersion = v >= kVersionWithLayoutVersion ? reader.ReadInteger() : DefaultLayoutVersion();
  m_viewSet = reader.ReadInteger();
  const std::int32_t innerCount = reader.ReadCount(MaxInnerObjects);
  r->Inner.assign(static_cast<std::size_t>(innerCount), nullptr);
  for (std::int32_t i = 0; i < innerCount; ++i)
    ReadReferenceWith(reader,
                      [r, i](TCopyObject* obj) { r->Inner[static_cast<std::size_t>(i)] = obj; });
  if (reader.ReadBoolean()) {
    const std::int32_t itemCount = reader.ReadCount(MaxDataItems);
    r->Items.assign(static_cast<std::size_t>(itemCount), nullptr);
    for (std::int32_t i = 0; i < itemCount; ++i)
      ReadReferenceWith(reader,
                        [r, i](TCopyObject* obj) { r->Items[static_cast<std::size_t>(i)] = obj; });
  }
  if (v >= kVersionWithParamSetCounts) {
    // A stored count outside 1..MaxParamSets is pulled into range; 0 becomes 1.
    m_paramSetCount = std::clamp(reader.ReadInteger(), 1, MaxParamSets);
    m_dataDisplaySelfPositioning = reader.ReadBoolean();
  } else {
    m_paramSetCount = 1;
    m_dataDisplaySelfPositioning = true;
  }
  ReadReferenceWith(reader, [r](TCopyObject* obj) { r->Display = obj; });
  // Only files older than the parameter-set version carry this integer, and it comes after the
  // display reference in those files.
  if (v < kVersionWithParamSetCounts) ReadLegacySetting(reader.ReadInteger());
  m_viewIndex = reader.ReadInteger();
  m_displayColumns = static_cast<std::uint32_t>(reader.ReadInteger());
  (void)reader.ReadString();
}

void TControlBlock::WriteData(TExtWriter& writer) const {
  TBlockObject::WriteData(writer);
  // Always writes the newest layout: the layout version, parameter-set count and self-positioning
  // flag are present unconditionally, and the legacy integer never is. The order has to stay
  // matched with ReadData.
  writer.WriteInteger(m_layoutVersion);
  writer.WriteInteger(m_viewSet);
  writer.WriteInteger(static_cast<std::int32_t>(m_innerObjects.size()));
  for (const TDrawObject* obj : m_innerObjects) WriteReference(writer, obj);
  // The flag is written before the count, so a block with no items stores just false and ReadData
  // skips the item list.
  writer.WriteBoolean(!m_dataItems.empty());
  if (!m_dataItems.empty()) {
    writer.WriteInteger(static_cast<std::int32_t>(m_dataItems.size()));
    for (const TBlockData* item : m_dataItems) WriteReference(writer, item);
  }
  writer.WriteInteger(m_paramSetCount);
  writer.WriteBoolean(m_dataDisplaySelfPositioning);
  WriteReference(writer, m_dataDisplay);
  writer.WriteInteger(m_viewIndex);
  writer.WriteInteger(static_cast<std::int32_t>(m_displayColumns));
  writer.WriteString("++");
}

void TControlBlock::ReferencesResolved() {
  TBlockObject::ReferencesResolved();
  // Only blocks read from a stream have pending references; the holder is moved out so it is freed
  // when this method returns.
  if (!m_blockRefs) return;
  const std::unique_ptr<TReadBlockRefs> refs = std::move(m_blockRefs);
  m_innerObjects.clear();
  for (TCopyObject* ref : refs->Inner) {
    auto* obj = dynamic_cast<TDrawObject*>(ref);
    // A resolved inner object is kept only if it is a drawing object owned by this block, is not
    // the block itself, is not a visible member and is not already listed. Anything else read from
    // the file is ignored.
    if (obj && obj != this && obj->Owner() == this && IndexOfMember(obj) < 0 &&
        std::find(m_innerObjects.begin(), m_innerObjects.end(), obj) == m_innerObjects.end())
      m_innerObjects.push_back(obj);
  }
  m_dataItems.clear();
  for (TCopyObject* ref : refs->Items) {
    auto* item = dynamic_cast<TBlockData*>(ref);
    // Items must be owned by this block, and duplicate references are listed once.
    if (item && item->Owner() == this &&
        std::find(m_dataItems.begin(), m_dataItems.end(), item) == m_dataItems.end())
      m_dataItems.push_back(item);
  }
  // Every parameter child is listed, also one the list left out.
  for (int i = 0; i < ChildCount(); ++i) {
    auto* item = dynamic_cast<TBlockData*>(GetChild(i));
    if (item && std::find(m_dataItems.begin(), m_dataItems.end(), item) == m_dataItems.end())
      m_dataItems.push_back(item);
  }
  auto* display = dynamic_cast<TDataDisplay*>(refs->Display);
  // As in AssignData, the display must be a member; otherwise the block has no display.
  m_dataDisplay = display && IndexOfMember(display) >= 0 ? display : nullptr;
  if (auto* shown = dynamic_cast<TStdDataDisplay*>(m_dataDisplay)) shown->Source = this;
}

void TControlBlock::ChildChanged(TCopyObject* child, bool removed) {
  TBlockObject::ChildChanged(child, removed);
  // This by-address pass runs before the dynamic_casts below because, during destruction, those
  // casts can no longer tell an item or display from other children.
  if (removed) {
    // A child that is being destroyed no longer answers as its own class, so references to
    // it are found by address.
    m_dataItems.erase(std::remove_if(m_dataItems.begin(), m_dataItems.end(),
                                     [child](TBlockData* item) {
                                       return static_cast<TCopyObject*>(item) == child;
                                     }),
                      m_dataItems.end());
    m_innerObjects.erase(std::remove_if(m_innerObjects.begin(), m_innerObjects.end(),
                                        [child](TDrawObject* obj) {
                                          return static_cast<TCopyObject*>(obj) == child;
                                        }),
                         m_innerObjects.end());
    if (m_dataDisplay && static_cast<TCopyObject*>(m_dataDisplay) == child) m_dataDisplay = nullptr;
  }
  if (auto* item = dynamic_cast<TBlockData*>(child)) {
    auto it = std::find(m_dataItems.begin(), m_dataItems.end(), item);
    if (removed && it != m_dataItems.end()) m_dataItems.erase(it);
    // A child that gains this block as owner is appended to the item list, except while the block
    // is being disposed.
    if (!removed && it == m_dataItems.end() && !IsDisposing()) m_dataItems.push_back(item);
    return;
  }
  auto* obj = dynamic_cast<TDrawObject*>(child);
  if (!obj) return;
  if (removed) {
    auto it = std::find(m_innerObjects.begin(), m_innerObjects.end(), obj);
    if (it != m_innerObjects.end()) m_innerObjects.erase(it);
    if (obj == m_dataDisplay) {
      if (auto* shown = dynamic_cast<TStdDataDisplay*>(m_dataDisplay)) shown->Source = nullptr;
      m_dataDisplay = nullptr;
    }
    return;
  }
  auto* display = dynamic_cast<TStdDataDisplay*>(obj);
  // A standard display becomes this block's display only when there is none yet and the child is
  // not a scroll copy, so a second display or a scroll copy never takes over the Source link.
  if (display && !m_dataDisplay && !obj->HasState(DrawState::ScrollCopy) && !IsDisposing()) {
    m_dataDisplay = display;
    display->Source = this;
  }
}

int TControlBlock::RemoveMember(TDrawObject* obj) {
  // Detaches the display before the base class removes it, so a removed standard display no longer
  // refers to this block.
  if (obj && obj == m_dataDisplay) {
    if (auto* shown = dynamic_cast<TStdDataDisplay*>(m_dataDisplay)) shown->Source = nullptr;
    m_dataDisplay = nullptr;
  }
  return TBlockObject::RemoveMember(obj);
}

void TControlBlock::AddInnerObject(TDrawObject* obj) {
  // Null, the block itself, visible members and objects already listed are ignored. Otherwise the
  // object is owned by the block while staying outside its member list.
  if (!obj || obj == this || IndexOfMember(obj) >= 0) return;
  if (std::find(m_innerObjects.begin(), m_innerObjects.end(), obj) != m_innerObjects.end()) return;
  obj->SetOwner(this);
  m_innerObjects.push_back(obj);
}

// ---------------------------------------------------------------------------------------------
// Kinds, settings, menus and notifications

bool TControlBlock::IsTimeDiscrete() const {
  // A block without a discrete-time item always counts as continuous.
  const TBlockData* item = FindDataItem(DataKey::DiscreteTime);
  return item && item->AsBoolean();
}

void TControlBlock::AssignSettings(const TDrawObject& other) {
  TBlockObject::AssignSettings(other);
  const auto* src = dynamic_cast<const TControlBlock*>(&other);
  if (!src) return;
  // The update scope groups the changes below, so they are applied together when it ends.
  TUpdateScope update(*this);
  m_displayColumns = src->m_displayColumns;
  m_viewSet = src->m_viewSet;
  m_layoutVersion = src->m_layoutVersion;
  m_paramSetCount = src->m_paramSetCount;
  m_dataDisplaySelfPositioning = src->m_dataDisplaySelfPositioning;
  // Items are paired by position, not by key, up to the shorter list; for lists of 5 and 3 items
  // only the first 3 are copied, and each copied item is notified.
  const std::size_t n = std::min(m_dataItems.size(), src->m_dataItems.size());
  for (std::size_t i = 0; i < n; ++i) {
    m_dataItems[i]->AssignData(*src->m_dataItems[i]);
    m_dataItems[i]->Notify();
  }
  // A caption the user gave the block stays with it.
  const std::string caption = src->GetLabelText();
  if (caption != GetLabelText()) SetLabelText(caption);
}

void TControlBlock::StateChanged(std::uint32_t mask) {
  TBlockObject::StateChanged(mask);
  // A change whose mask includes bit 64 repaints the block.
  if (mask & 64) Repaint();
}

void TControlBlock::WindowChanged() {
  // Both calls are made only with a window, because the column widths need text measurement.
  // Layout comes first because placement uses the display's new height.
  if (Window() && m_dataDisplay) {
    LayoutParamDisplay();
    PlaceParamDisplay();
  }
  TBlockObject::WindowChanged();
}

void TControlBlock::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  TBlockObject::BuildPopupMenu(menu);
  // Changing the symbol is offered only when a view set exists for this class and view set and the
  // window is not read-only; the manual entry only when the class has a positive help context.
  const bool editable = !(Window() && Window()->ReadOnly());
  const bool hasViews = BlockViewStore().FindViews(ClassName(), m_viewSet) != nullptr;
  menu.push_back(TMenuEntry{"ids_drwobj_changesymbol", Translate("ids_drwobj_changesymbol"),
                            hasViews && editable, false, nullptr});
  menu.push_back(TMenuEntry{"ids_drwobj_blockprops", Translate("ids_drwobj_blockprops"), true,
                            false, nullptr});
  menu.push_back(TMenuEntry{"ids_drwobj_manual", Translate("ids_drwobj_manual"),
                            m_class.HelpContext > 0, false, nullptr});
}

// Start, finish and load notifications are passed on to inner objects as well, since those are not
// members and the group would not reach them.
void TControlBlock::SimulationStarting() {
  TBlockObject::SimulationStarting();
  for (TDrawObject* obj : m_innerObjects) obj->SimulationStarting();
}

void TControlBlock::SimulationFinished() {
  TBlockObject::SimulationFinished();
  for (TDrawObject* obj : m_innerObjects) obj->SimulationFinished();
}

void TControlBlock::AfterLoad() {
  TBlockObject::AfterLoad();
  for (TDrawObject* obj : m_innerObjects) obj->AfterLoad();
}

std::string TControlBlock::SimBlockName() const { return GetName(); }

const TLogObject* TControlBlock::SimErrorObject() const {
  // Walks every owner up to the top and keeps the last control block found, so errors are reported
  // on the outermost enclosing block; a block with no block above it reports itself.
  const TControlBlock* result = this;
  for (const TCopyObject* o = Owner(); o; o = o->Owner())
    if (const auto* block = dynamic_cast<const TControlBlock*>(o)) result = block;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Symbol and parameter display

void TControlBlock::BuildSymbol() {
  CreateSymbol();
  // Nodes paint on top of the symbol.
  const std::vector<TDrawObject*> members = m_members;
  for (TDrawObject* m : members)
    if (m->AsNode()) m->MoveInGroup(MemberCount() - 1);
  SetLabelTextId(m_class.LabelTextId);
}

// Other code takes the block's frame from member 0 (see FrameRect), so this frame must be added
// before any other member.
TRectObject* AddSymbolFrame(TGroupObject& block, const TRect& r, bool rounded) {
  auto* frame = NewObject<TRectObject>();
  frame->SetBounds(r);
  frame->SetRounded(rounded);
  frame->SetPenWidth(60);
  frame->SetPenColor(ColorBlack);
  frame->SetFillColor(kSymbolFill);
  frame->SetOption(DrawOption::SymbolFrame, true);
  block.AddMember(frame);
  return frame;
}

void TControlBlock::CreateSymbol() {
  // The default symbol is a 1000 by 800 frame with the arrow 200 in from the right and bottom
  // edges; SetVariablePorts keeps the same bottom margin when it resizes.
  AddSymbolFrame(*this, TRect{0, 0, 1000, 800});
  auto* arrow = NewObject<TBlockArrow>();
  arrow->PlaceAt(TPoint{800, 600});
  AddMember(arrow);
}

TRect TControlBlock::FrameRect() const {
  // Relies on the symbol frame being member 0; a block with no members falls back to its own frame
  // bounds.
  if (const TDrawObject* first = GetMember(0)) return first->GetFrameBounds();
  return GetFrameBounds();
}

TBlockArrow* TControlBlock::GetArrow() const {
  // Returns the first arrow member, or nullptr if the symbol has none.
  for (TDrawObject* m : m_members)
    if (auto* arrow = dynamic_cast<TBlockArrow*>(m)) return arrow;
  return nullptr;
}

std::vector<TNode*> TControlBlock::Ports() const {
  std::vector<TNode*> ports;
  for (TNodeBase* n : GetNodeList()) {
    auto* node = dynamic_cast<TNode*>(n);
    // Only nodes whose group is this block count, so nodes of inner blocks are left out. The order
    // is that of the node list, which SetVariablePorts keeps sorted.
    if (node && node->Group() == this) ports.push_back(node);
  }
  return ports;
}

bool TControlBlock::ShownInDisplay(const TBlockData& item) const {
  const std::uint8_t kind = item.Kind();
  // Only Real, Integer and Hex items can appear. One appears when it is marked always-show, or
  // when the global setting shows changed parameters and its first value differs from its default.
  if (kind != DataKind::Real && kind != DataKind::Integer && kind != DataKind::Hex) return false;
  bool shown = item.AlwaysShow() || (BlockSettings().ShowChangedParams &&
                                     !SameExtended(item.GetValue(0), item.Default()));
  // The sampling period is hidden in continuous blocks even when marked always-show.
  if (item.Key() == DataKey::SamplingPeriod) shown = shown && IsTimeDiscrete();
  return shown;
}

TBlockData* TControlBlock::ShownDataItem(int n) const {
  // Counts only shown items in list order: with items A hidden, B and C shown, n = 0 returns B, n
  // = 1 returns C and n = 2 returns nullptr.
  if (n < 0) return nullptr;
  for (TBlockData* item : m_dataItems) {
    if (!ShownInDisplay(*item)) continue;
    if (n-- == 0) return item;
  }
  return nullptr;
}

std::vector<std::uint32_t> TControlBlock::ShownColumns() const {
  std::vector<std::uint32_t> columns;
  // Columns keep this fixed order whatever bits are set; with Caption and Value selected, column 0
  // is Caption and column 1 is Value.
  for (std::uint32_t bit :
       {DisplayColumn::Caption, DisplayColumn::Symbol, DisplayColumn::Value, DisplayColumn::Unit})
    if (m_displayColumns & bit) columns.push_back(bit);
  return columns;
}

std::int32_t TControlBlock::ItemCount() const {
  return static_cast<std::int32_t>(
      std::count_if(m_dataItems.begin(), m_dataItems.end(),
                    [this](const TBlockData* i) { return ShownInDisplay(*i); }));
}

std::string TControlBlock::CellText(std::int32_t col, std::int32_t row) const {
  const std::vector<std::uint32_t> columns = ShownColumns();
  const TBlockData* item = ShownDataItem(row);
  if (!item || col < 0 || col >= static_cast<std::int32_t>(columns.size())) return {};
  switch (columns[static_cast<std::size_t>(col)]) {
    case DisplayColumn::Caption:
      return item->GetCaption();
    case DisplayColumn::Symbol:
      return item->Symbol();
    case DisplayColumn::Unit:
      return item->Unit();
    default: {
      // The value of the first parameter set is shown in the item's unit: if UnitFactor gives
      // 0.001 for that unit, a stored 0.005 shows as 5. Hex items are formatted with FormatHex,
      // all others with FormatGeneral.
      const Extended shown = item->GetValue(0) / UnitFactor(item->Unit());
      return item->Kind() == DataKind::Hex ? FormatHex(shown) : FormatGeneral(shown, 7);
    }
  }
}

bool TControlBlock::RightAligned(std::int32_t col, std::int32_t row) const {
  (void)row;
  const std::vector<std::uint32_t> columns = ShownColumns();
  if (col < 0 || col >= static_cast<std::int32_t>(columns.size())) return false;
  const std::uint32_t column = columns[static_cast<std::size_t>(col)];
  // Row is not used: value and unit columns are right-aligned in every row.
  return column == DisplayColumn::Value || column == DisplayColumn::Unit;
}

bool TControlBlock::Highlighted(std::int32_t row) const {
  const TBlockData* item = ShownDataItem(row);
  // Rows whose item holds more than one value, that is whose block has several parameter sets, are
  // highlighted.
  return item && item->ValueCount() > 1;
}

void TControlBlock::SetCellText(std::int32_t col, std::int32_t row, const std::string& text) {
  // EditorOf returns None for a missing item or a non-value column, so item is never null below.
  if (EditorOf(col, row) == TEditorKind::None) return;
  TBlockData* item = ShownDataItem(row);
  Extended value = 0;
  // Input is rejected without effect when it does not parse for the item's kind. The number is
  // then scaled back by the unit factor: with factor 0.001, typing 5 stores 0.005, and the range
  // check works on that stored value.
  if (!ParseNumber(text, item->Kind(), value)) return;
  value *= UnitFactor(item->Unit());
  if (!item->DisplayRange().Contains(value)) return;
  item->SetValue(0, value);
  RefreshParamDisplay();
}

TValueRange TControlBlock::EditorRange(std::int32_t col, std::int32_t row) const {
  if (EditorOf(col, row) == TEditorKind::None) return {};
  const TBlockData* item = ShownDataItem(row);
  return item->DisplayRange().Scaled(UnitFactor(item->Unit()));
}

TEditorKind TControlBlock::EditorOf(std::int32_t col, std::int32_t row) const {
  const std::vector<std::uint32_t> columns = ShownColumns();
  const TBlockData* item = ShownDataItem(row);
  if (!item || col < 0 || col >= static_cast<std::int32_t>(columns.size()) ||
      columns[static_cast<std::size_t>(col)] != DisplayColumn::Value)
    return TEditorKind::None;
  // Real items and any other kind that reaches here get the float editor.
  if (item->Kind() == DataKind::Integer) return TEditorKind::Integer;
  if (item->Kind() == DataKind::Hex) return TEditorKind::Hex;
  return TEditorKind::Float;
}

void TControlBlock::SetDisplayColumns(std::uint32_t columns) {
  if (columns == m_displayColumns) return;
  m_displayColumns = columns;
  // A new column set only relayouts a display that already exists; this call never creates one.
  if (m_dataDisplay) RefreshParamDisplay();
}

void TControlBlock::LayoutParamDisplay() {
  TDataDisplay* display = m_dataDisplay;
  if (!display) return;
  const std::vector<std::uint32_t> columns = ShownColumns();
  const std::int32_t rows = ItemCount();
  // A block with no shown rows or no columns keeps its display but hides it; the grid is still
  // sized at least 1 by 1.
  display->SetVisible(rows > 0 && !columns.empty());
  display->SetSize(std::max<std::int32_t>(1, static_cast<std::int32_t>(columns.size())),
                   std::max<std::int32_t>(1, rows));
  // Widths need a window that measures text; elsewhere the cells keep their sizes.
  const auto alphabet =
      display->MeasureText("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  if (alphabet && rows > 0) {
    // The average letter width is the width of the 52-letter alphabet divided by 52; an alphabet
    // 1040 wide gives 20. Caption, unit and a value that is not the first column get one such
    // width as padding.
    const std::int32_t average = alphabet->X / 52;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::int32_t width = 0;
      for (std::int32_t r = 0; r < rows; ++r) {
        const auto size = display->MeasureText(CellText(static_cast<std::int32_t>(c), r));
        if (size) width = std::max(width, size->X);
      }
      const bool padded = columns[c] == DisplayColumn::Caption ||
                          columns[c] == DisplayColumn::Unit ||
                          (columns[c] == DisplayColumn::Value && c > 0);
      display->SetColWidth(static_cast<std::int32_t>(c), width + (padded ? average : 0));
    }
    // Every row gets the height of the alphabet sample.
    for (std::int32_t r = 0; r < rows; ++r) display->SetRowHeight(r, alphabet->Y);
  }
  display->SetModified(true);
  display->UpdateIfModified();
}

void TControlBlock::ShowParamDisplay() {
  if (!m_dataDisplay) {
    // The display comes from the class's factory; a class without one gets no display.
    TDataDisplay* display = m_class.DataDisplayClass ? m_class.DataDisplayClass() : nullptr;
    if (!display) return;
    AddMember(display);
    // If AddMember did not make this block the display's group, nothing owns the display, so it is
    // deleted here.
    if (display->Group() != this) {
      delete display;
      return;
    }
    m_dataDisplay = display;
    if (auto* shown = dynamic_cast<TStdDataDisplay*>(display)) shown->Source = this;
  }
  LayoutParamDisplay();
  PlaceParamDisplay();
  SetModified(true);
  // Changes are applied at once only when no update scope holds the block; otherwise they wait for
  // the scope to end.
  if (UpdateLock() == 0) ApplyChanges();
}

void TControlBlock::HideParamDisplay() {
  if (m_dataDisplay) DeleteMember(m_dataDisplay);
}

void TControlBlock::RefreshParamDisplay() {
  // Refreshing a block that has no display creates one through ShowParamDisplay.
  if (!m_dataDisplay) {
    ShowParamDisplay();
    return;
  }
  LayoutParamDisplay();
  PlaceParamDisplay();
  SetModified(true);
}

TPoint TControlBlock::GetParamDisplayPosition() const {
  const TRect frame = FrameRect();
  const TPoint centre = RectCenter(frame);
  if (!m_dataDisplay) return centre;
  const TRect r = m_dataDisplay->GetBounds();
  const std::int64_t height = std::int64_t{r.Bottom} - r.Top;
  // The display is centred under the frame with its top edge 100 below the frame bottom: frame
  // bottom 800 and display height 300 give y = 800 + 150 + 100 = 1050. The sum is done in 64 bits
  // and saturated.
  return TPoint{centre.X, Saturate32(std::int64_t{frame.Bottom} + height / 2 + 100)};
}

void TControlBlock::PlaceParamDisplay() {
  // A display the user placed (self-positioning off) is only moved while the block is still being
  // created.
  if (m_dataDisplay && (IsCreating() || m_dataDisplaySelfPositioning))
    m_dataDisplay->MoveCenterTo(GetParamDisplayPosition());
}

// ---------------------------------------------------------------------------------------------
// Parameters

void TControlBlock::CreateDataItems() {
  if (const TBlockDecl* decl = Declaration()) AddItems(decl->Items);
}

TBlockData* TControlBlock::AddItem(const TItemDecl& decl) {
  Extended value = decl.Default;
  // Items declared to default to the logic level or threshold take the current global setting at
  // creation, not the declared Default.
  if (decl.DefaultFrom == TItemDefault::LogicHigh) value = BlockSettings().LogicHigh;
  if (decl.DefaultFrom == TItemDefault::LogicThreshold) value = BlockSettings().LogicThreshold;
  auto* item = NewObject<TBlockData>();
  item->SetKind(decl.Kind);
  item->SetKey(decl.Key);
  item->SetCaptionId(decl.CaptionId);
  item->SetHelpId(decl.HelpId);
  item->SetPageId(decl.PageId);
  item->SetAlwaysShow(decl.AlwaysShow);
  // Both the hard limits and the range start from the declared Min and Max.
  item->SetMax(decl.Max);
  item->SetMin(decl.Min);
  item->SetRangeMax(decl.Max);
  item->SetRangeMin(decl.Min);
  item->SetDefault(value);
  item->SetValues({value});
  item->SetUnit(decl.Unit);
  item->SetSymbol(decl.Symbol);
  if (!decl.Choices.empty()) item->SetChoices({decl.Choices.begin(), decl.Choices.end()});
  // The item gets one value per parameter set of the block, so a block with three sets creates
  // items with three values.
  item->SetValueCount(m_paramSetCount);
  item->SetOwner(this);
  return item;
}

void TControlBlock::AddItems(std::span<const TItemDecl> decls) {
  for (const TItemDecl& decl : decls) AddItem(decl);
}

TBlockData* TControlBlock::FindDataItem(std::int32_t key) const {
  // Returns the first item with the key; later items with the same key are never found.
  for (TBlockData* item : m_dataItems)
    if (item->Key() == key) return item;
  return nullptr;
}

TBlockData* TControlBlock::DataItem(int index) const {
  if (index < 0 || index >= DataItemCount()) return nullptr;
  return m_dataItems[static_cast<std::size_t>(index)];
}

Extended TControlBlock::ParamByIndex(std::int32_t index, std::int32_t set) const {
  // Looks up the item's own Index(), not its position in the list; a missing index gives 0, and
  // FindDataItem is not used here.
  for (const TBlockData* item : m_dataItems)
    if (item->Index() == index) return item->GetValue(set);
  return 0;
}

Extended TControlBlock::ParamByKey(std::int32_t key, std::int32_t set, Extended fallback) const {
  const TBlockData* item = FindDataItem(key);
  return item ? item->GetValue(set) : fallback;
}

void TControlBlock::SetParamSetCount(std::int32_t n) {
  // Counts outside 1..MaxParamSets are clamped, e.g. 0 becomes 1; an unchanged count does nothing,
  // so it raises no change notification.
  n = std::clamp(n, 1, MaxParamSets);
  if (n == m_paramSetCount) return;
  m_paramSetCount = n;
  for (TBlockData* item : m_dataItems) item->SetValueCount(n);
  SetModified(true);
  Changed(ChangeFlag::Parameters);
}

void TControlBlock::ApplyParameter(std::int32_t key, const std::string& unit, std::int32_t mode,
                                   Extended value) {
  TBlockData* item = FindDataItem(key);
  if (!item) return;
  const bool wasShown = ShownInDisplay(*item);
  bool changed = false;
  // Mode 1 sets only the default, mode 0 only the first value and unit, mode 2 all three; any
  // other mode changes nothing.
  if ((mode == 1 || mode == 2) && !SameExtended(item->Default(), value)) {
    item->SetDefault(value);
    changed = true;
  }
  if (mode == 0 || mode == 2) {
    if (!SameExtended(item->GetValue(0), value)) {
      item->SetValue(0, value);
      changed = true;
    }
    if (item->Unit() != unit) {
      item->SetUnit(unit);
      changed = true;
    }
  }
  // Redraws only if the item was shown before or is shown now, since a change of default can show
  // or hide an item.
  if (changed && (wasShown || item->AlwaysShow() || ShownInDisplay(*item))) {
    Repaint();
    RefreshParamDisplay();
  }
}

void TControlBlock::CollectBlockKinds(std::uint32_t& kinds,
                                      std::vector<TControlBlock*>* transmitters,
                                      std::vector<TControlBlock*>* nonLinear) {
  // Members are searched before this block's own kind and inner objects after it, which sets the
  // order of the transmitter and non-linear lists.
  CollectKindsIn(m_members, kinds, transmitters, nonLinear);
  // Each kind 0 to 7 sets its own bit; larger kinds set no bit.
  if (m_class.BlockKind <= 7) kinds |= 1u << m_class.BlockKind;
  if (m_class.BlockKind == 3 && nonLinear) nonLinear->push_back(this);
  if (IsTransmitter() && transmitters) transmitters->push_back(this);
  CollectKindsIn(m_innerObjects, kinds, transmitters, nonLinear);
}

// ---------------------------------------------------------------------------------------------
// Dialog exchange

bool TControlBlock::ExchangeDialog(TBlockDialogData& data, bool toDialog) {
  // Only the sampling period, logic high and logic threshold have an apply-to-all switch; every
  // other key maps to 0, meaning none.
  const auto applyKeyOf = [](std::int32_t key) {
    switch (key) {
      case DataKey::SamplingPeriod:
        return ApplyToAllKey::SamplingPeriod;
      case DataKey::LogicHigh:
        return ApplyToAllKey::LogicHigh;
      case DataKey::LogicThreshold:
        return ApplyToAllKey::LogicThreshold;
      default:
        return 0;
    }
  };
  if (toDialog) {
    data = TBlockDialogData{};
    data.Caption = GetLabelText();
    data.OldVersion = IsSuperseded();
    if (IsSuperseded() || m_layoutVersion < 9)
      data.NoteLines.push_back(Translate("ids_blockdlg_oldblock"));
    data.DialogImageId = m_class.DialogImageId;
    data.HelpContext = m_class.HelpContext;
    // The dialog counts parameter sets from 0, so a block with one set shows 0; the reverse
    // direction adds 1.
    data.ParamSetCount = m_paramSetCount - 1;
    data.LayoutVersion = m_layoutVersion;
    data.HasDisplayOptions = m_class.HasDisplayOptions;
    for (const TBlockData* item : m_dataItems) {
      TBlockDialogDataItem row;
      row.Kind = item->Kind();
      row.Index = item->Index();
      row.Key = item->Key();
      row.PageId = item->PageId();
      row.CaptionId = item->CaptionId();
      row.DefaultCaption = item->GetCatalogueCaption();
      row.Caption = item->GetCaption();
      row.Symbol = item->Symbol();
      row.Unit = item->Unit();
      row.Values = item->Values();
      row.RangeMin = item->RangeMin();
      row.RangeMax = item->RangeMax();
      row.Min = item->Min();
      row.Max = item->Max();
      row.AlwaysShow = item->AlwaysShow();
      row.HelpId = item->HelpId();
      row.Formula = item->Formula();
      row.UseFormula = item->UseFormula();
      row.Choices = item->Choices();
      row.Multiple = item->ValueCount() > 1;
      data.Items.push_back(row);
      // An item with an apply-to-all switch is followed by an extra boolean row: items
      // SamplingPeriod and Gain produce rows SamplingPeriod, its switch, Gain. The reading pass
      // relies on this order.
      if (const std::int32_t applyKey = applyKeyOf(item->Key())) {
        TBlockDialogDataItem apply;
        apply.Kind = DataKind::Boolean;
        apply.Key = applyKey;
        apply.PageId = item->PageId();
        apply.CaptionId = applyKey == ApplyToAllKey::SamplingPeriod ? 1626
                          : applyKey == ApplyToAllKey::LogicHigh    ? 1632
                                                                    : 1633;
        apply.HelpId = applyKey == ApplyToAllKey::SamplingPeriod ? 5130
                       : applyKey == ApplyToAllKey::LogicHigh    ? 5131
                                                                 : 5132;
        apply.DefaultCaption = apply.Caption = TranslateNumber(apply.CaptionId);
        apply.Values = {item->ApplyToAll() ? 1.0L : 0.0L};
        data.Items.push_back(apply);
      }
    }
    data.DisplayColumns = m_displayColumns;
    data.DataDisplaySelfPositioning = m_dataDisplaySelfPositioning;
    data.LabelSelfPositioning = LabelSelfPositioning;
    // Filling the dialog never counts as a change.
    return false;
  }

  bool changed = false;
  TUpdateScope update(*this);
  // The set count is applied first, so values from the dialog replace values already resized to
  // the new count.
  const std::int32_t sets = std::clamp(data.ParamSetCount + 1, 1, MaxParamSets);
  if (sets != m_paramSetCount) {
    SetParamSetCount(sets);
    changed = true;
  }
  std::size_t row = 0;
  for (TBlockData* item : m_dataItems) {
    // Rows are matched to items by position; extra items without a row keep their data.
    if (row >= data.Items.size()) break;
    const TBlockDialogDataItem& d = data.Items[row++];
    // Each property is written only when it differs, and only then is the exchange reported as a
    // change.
    const auto set = [&changed](bool differs, auto&& apply) {
      if (!differs) return;
      apply();
      changed = true;
    };
    const bool sameValues =
        d.Values.size() == item->Values().size() &&
        std::equal(d.Values.begin(), d.Values.end(), item->Values().begin(), SameExtended);
    set(!d.Values.empty() && !sameValues, [&] { item->SetValues(d.Values); });
    set(d.Caption != item->GetCaption(), [&] { item->SetCaption(d.Caption); });
    set(d.Symbol != item->Symbol(), [&] { item->SetSymbol(d.Symbol); });
    set(d.Unit != item->Unit(), [&] { item->SetUnit(d.Unit); });
    set(!SameExtended(d.Min, item->Min()), [&] { item->SetMin(d.Min); });
    set(!SameExtended(d.Max, item->Max()), [&] { item->SetMax(d.Max); });
    set(d.Formula != item->Formula(), [&] { item->SetFormula(d.Formula); });
    set(d.UseFormula != item->UseFormula(), [&] { item->SetUseFormula(d.UseFormula); });
    set(d.AlwaysShow != item->AlwaysShow(), [&] { item->SetAlwaysShow(d.AlwaysShow); });
    const std::int32_t applyKey = applyKeyOf(item->Key());
    // The switch row is consumed only when the next row carries the matching apply key; otherwise
    // that row is taken as the next item.
    if (applyKey && row < data.Items.size() && data.Items[row].Key == applyKey) {
      const TBlockDialogDataItem& a = data.Items[row++];
      const bool on = !a.Values.empty() && a.Values[0] != 0;
      set(on != item->ApplyToAll(), [&] { item->SetApplyToAll(on); });
    }
  }
  if (data.Caption != GetLabelText()) {
    SetLabelText(data.Caption);
    changed = true;
  }
  if (data.DisplayColumns != m_displayColumns) {
    m_displayColumns = data.DisplayColumns;
    changed = true;
  }
  if (data.DataDisplaySelfPositioning != m_dataDisplaySelfPositioning) {
    m_dataDisplaySelfPositioning = data.DataDisplaySelfPositioning;
    changed = true;
  }
  if (data.LabelSelfPositioning != LabelSelfPositioning) {
    LabelSelfPositioning = data.LabelSelfPositioning;
    changed = true;
  }
  if (changed) SetModified(true);
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Simulation hooks

void TControlBlock::CreateFunction(TMultiFunction& system) {
  // A function built earlier is reused: its ports are cleared and it is given to the new system,
  // so only a block without one calls the class factory.
  if (m_simFunction) {
    m_simFunction->SetPortCount(0);
    m_simFunction->SetOwner(&system);
    return;
  }
  if (!m_class.FunctionClass) return;
  TSimFunction* fn = m_class.FunctionClass(system);
  m_simFunction = fn;
  fn->SetBlock(this);
}

void TControlBlock::ConnectSISOFunction() {
  const std::vector<TNode*> ports = Ports();
  if (!m_simFunction || ports.size() < 2) return;
  m_simFunction->SetPortCount(2);
  // The first port is passed with a negated number as reference 1 and the second port as reference
  // 2; blocks with fewer than two ports or no function are left unconnected.
  m_simFunction->SetPortRef(1, -ports[0]->Number());
  m_simFunction->SetPortRef(2, ports[1]->Number());
}

void TControlBlock::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  (void)props;
  if (!m_simFunction) return;
  m_simFunction->SetDiscrete(IsTimeDiscrete());
  // The sampling period is set only for blocks that have the item, taken from the requested
  // parameter set.
  if (const TBlockData* item = FindDataItem(DataKey::SamplingPeriod))
    m_simFunction->SetSamplePeriod(item->GetValue(paramSet));
  // Blocks without a threshold item use the global logic threshold.
  m_simFunction->Threshold =
      ParamByKey(DataKey::LogicThreshold, paramSet, BlockSettings().LogicThreshold);
}

void TControlBlock::UpdateFunction(const TSimProps& props, std::int32_t paramSet) {
  if (m_simFunction) SetupFunction(props, paramSet);
}

// ---------------------------------------------------------------------------------------------
// Variable ports

TNode* TControlBlock::NewVariablePort() { return NewObject<TBlockNode>(); }

bool TControlBlock::SetVariablePorts(int inputs, int outputs) {
  // Negative counts are treated as 0; when the variable ports already match, the method returns
  // false and changes nothing.
  inputs = std::max(inputs, 0);
  outputs = std::max(outputs, 0);
  const auto isVariable = [](const TNode* n) { return n->HasOption(DrawOption::VariablePort); };
  const auto portsOf = [this](std::int32_t direction, bool variableOnly) {
    std::vector<TNode*> list;
    for (TNode* n : Ports())
      if (n->Direction() == direction && (!variableOnly || n->HasOption(DrawOption::VariablePort)))
        list.push_back(n);
    return list;
  };
  const std::vector<TNode*> ports = Ports();
  const auto countOf = [&](std::int32_t direction, bool variableOnly) {
    return static_cast<int>(std::count_if(ports.begin(), ports.end(), [&](const TNode* n) {
      return n->Direction() == direction && (!variableOnly || isVariable(n));
    }));
  };
  const int vi = countOf(NodeDirection::Input, true);
  const int vo = countOf(NodeDirection::Output, true);
  if (vi == inputs && vo == outputs) return false;

  TUpdateScope update(*this);
  TRect frame = FrameRect();
  // Totals include the fixed ports, which are never added or removed and count toward the frame
  // height below.
  const int totalIn = countOf(NodeDirection::Input, false) - vi + inputs;
  const int totalOut = countOf(NodeDirection::Output, false) - vo + outputs;

  const auto adjust = [&](std::int32_t direction, int wanted) {
    std::vector<TNode*> variable = portsOf(direction, true);
    // Surplus ports go from the last backwards, unlinked ones first.
    for (int pass = 0; pass < 2 && static_cast<int>(variable.size()) > wanted; ++pass) {
      for (int i = static_cast<int>(variable.size()) - 1;
           i >= 0 && static_cast<int>(variable.size()) > wanted; --i) {
        TNode* n = variable[static_cast<std::size_t>(i)];
        if (pass == 0 && n->LinkCount() > 0) continue;
        variable.erase(variable.begin() + i);
        DeleteMember(n);
      }
    }
    while (static_cast<int>(variable.size()) < wanted) {
      TNode* n = NewVariablePort();
      n->SetOption(DrawOption::VariablePort, true);
      AddMember(n);
      // If AddMember did not take the port, it is deleted and no further ports of this direction
      // are added.
      if (n->Group() != this) {
        delete n;
        return;
      }
      n->SetDirection(direction);
      // Into the node list after the last variable port of this direction.
      if (!variable.empty()) {
        const std::vector<TNodeBase*>& list = GetNodeList();
        const auto last = std::find(list.begin(), list.end(), variable.back());
        if (last != list.end()) {
          const int at = static_cast<int>(last - list.begin()) + 1;
          RemoveNode(n);
          InsertNode(at, n);
        }
      }
      variable.push_back(n);
    }
  };
  adjust(NodeDirection::Input, inputs);
  adjust(NodeDirection::Output, outputs);

  const auto spread = [&](std::int32_t direction, std::int32_t x) {
    const std::vector<TNode*> side = portsOf(direction, false);
    const std::int64_t n = static_cast<std::int64_t>(side.size());
    // One port sits at 400 below the top, two at 200 and 600, three or more every 200 from 200:
    // three ports go to 200, 400 and 600.
    const std::int64_t first = n == 1 ? 400 : 200;
    const std::int64_t step = n == 2 ? 400 : 200;
    for (std::int64_t k = 0; k < n; ++k) {
      TNode* node = side[static_cast<std::size_t>(k)];
      node->SetPosition(TPoint{x, Saturate32(std::int64_t{frame.Top} + first + k * step)});
      node->ValidateLinks();
    }
  };
  spread(NodeDirection::Input, frame.Left);
  spread(NodeDirection::Output, frame.Right);

  const int m = std::max(totalIn, totalOut);
  // Up to two ports per side keep the height of 800; more make it 200 + 200 * m, so four ports
  // give 1000. Only the frame member is resized.
  frame.Bottom = Saturate32(std::int64_t{frame.Top} + (m > 2 ? 200 + 200 * std::int64_t{m} : 800));
  if (TDrawObject* first = GetMember(0)) first->SetBounds(frame);
  if (TBlockArrow* arrow = GetArrow()) {
    // The arrow sits 200 in from the right when there is one output or fewer outputs than inputs,
    // otherwise 600, and always 200 above the bottom.
    const std::int32_t dx = totalOut == 1 || totalOut < totalIn ? 200 : 600;
    arrow->PlaceAt(TPoint{Saturate32(std::int64_t{frame.Right} - dx),
                          Saturate32(std::int64_t{frame.Bottom} - 200)});
  }
  SetModified(true);
  Changed(ChangeFlag::Geometry);
  return true;
}

// Note the argument order: the output start number comes before the input one.
void TControlBlock::NameVariablePorts(const std::string& inPrefix, const std::string& outPrefix,
                                      int firstOut, int firstIn) {
  const TPoint centre = RectCenter(FrameRect());
  const auto name = [&](std::int32_t direction, const std::string& prefix, int first) {
    std::vector<TNode*> variable;
    for (TNode* n : Ports())
      if (n->Direction() == direction && n->HasOption(DrawOption::VariablePort))
        variable.push_back(n);
    for (std::size_t k = 0; k < variable.size(); ++k) {
      TNode* node = variable[k];
      const std::string text =
          variable.size() == 1 ? prefix : prefix + std::to_string(first + static_cast<int>(k));
      node->SetLabelText(text);
      TDrawObject* label = node->Label();
      if (!label) continue;
      if (auto* t = dynamic_cast<TTextObject*>(label)) t->SetFontSize(6);
      label->SetOption(DrawOption::Editable, false);
      // The label is updated before its bounds are read, so the width already fits the new text.
      label->UpdateIfModified();
      const TPoint p = node->GetPosition();
      const TRect r = label->GetBounds();
      const std::int64_t distance = (std::int64_t{r.Right} - r.Left) / 2 + 100;
      // The label is moved toward the frame centre, its centre half its width plus 100 from the
      // port: a label 300 wide sits 250 inside.
      const std::int64_t x = p.X > centre.X ? p.X - distance : p.X + distance;
      label->MoveCenterTo(TPoint{Saturate32(x), p.Y});
    }
  };
  name(NodeDirection::Input, inPrefix, firstIn);
  name(NodeDirection::Output, outPrefix, firstOut);
}

// ---------------------------------------------------------------------------------------------
// Members added to a block, expansion of custom blocks

void TControlBlock::MemberAdded(TDrawObject* member) {
  TBlockObject::MemberAdded(member);
  if (!member || member->AsNode()) return;
  // Only members added by hand are wired through; nodes and objects added while creating, reading
  // or assigning are skipped.
  if (IsCreating() || (State & csReading) || IsAssigning()) return;
  std::vector<TLinkRecord> records;
  member->CollectLinkRecords(records);
  std::vector<std::pair<TNode*, TNode*>> created;  // inner node N, its port P
  for (const TLinkRecord& rec : records) {
    TNode* n = rec.Node;
    TNode* l = rec.Linked;
    if (!n || !n->Enabled()) continue;
    // When the inner node has several links and a port is already linked to the outside node, the
    // inner node is routed through that port and no new port is made.
    if (l && n->LinkCount() > 1) {
      TNode* shared = nullptr;
      for (TNode* p : Ports())
        if (p->IsLinkedTo(l)) shared = p;
      if (shared) {
        n->RemoveLink(l);
        n->AddLink(shared, LinkKind::Signal);
        shared->AddLink(n, LinkKind::Structural);
        l->RemoveLink(n);
        continue;
      }
    }
    TNode* p = nullptr;
    // Each inner node gets at most one port, however many of its links lead outside.
    for (const auto& [inner, port] : created)
      if (inner == n) p = port;
    if (!p) {
      auto* port = NewObject<TBlockNode>();
      AddMember(port);
      if (port->Group() != this) {
        delete port;
        continue;
      }
      port->SetPosition(n->GetPosition());
      port->SetDirection(n->Direction());
      // The port takes the inner node's position and direction; only outputs pass on their signal
      // type.
      if (n->IsOutput()) port->SetSignalType(n->SignalType());
      created.emplace_back(n, port);
      p = port;
    }
    if (l) {
      // The outside link is split into n to port and outside to port, each keeping its own former
      // link kind, or Signal when none was found.
      const int at = n->IndexOfLink(l);
      const std::uint8_t kind = at >= 0 ? n->Link(at).Kind : LinkKind::Signal;
      n->RemoveLink(l);
      n->AddLink(p, kind);
      const int back = l->IndexOfLink(n);
      const std::uint8_t backKind = back >= 0 ? l->Link(back).Kind : LinkKind::Signal;
      l->RemoveLink(n);
      l->AddLink(p, backKind);
      p->AddLink(l, LinkKind::Signal);
    } else if (!n->IsLinkedTo(p)) {
      n->AddLink(p, LinkKind::Signal);
    }
    // The port's Structural link back to the inner node is what BypassOuterNodes later uses to
    // find the inner ends.
    if (!p->IsLinkedTo(n)) p->AddLink(n, LinkKind::Structural);
    if (l) p->ValidateLinks();
  }
}

std::vector<TNode*> TControlBlock::BypassOuterNodes() {
  std::vector<TNode*> innerEnds;
  for (TNode* outer : Ports()) {
    // Iterates over a copy of the links, since removing links changes the port's list.
    const std::vector<TNodeLink> links = outer->Links();
    for (const TNodeLink& link : links) {
      if (link.Kind == LinkKind::Structural && link.Node) innerEnds.push_back(link.Node);
      if (link.Node) link.Node->RemoveLink(outer);
    }
    // Every pair of the port's neighbours is linked directly in both directions with Signal links:
    // a port joined to inner X and outside Y and Z leaves X, Y and Z linked to each other.
    for (const TNodeLink& a : links)
      for (const TNodeLink& b : links)
        if (a.Node && b.Node && a.Node != b.Node) a.Node->AddLink(b.Node, LinkKind::Signal);
    outer->ClearLinks();
  }
  return innerEnds;
}

void TControlBlock::Ungroup(std::vector<TDrawObject*>* list) {
  TGroupObject* parent = Group();
  // Only a block with a parent and inner objects can be ungrouped; otherwise nothing changes.
  if (!parent || m_innerObjects.empty()) return;
  const int at = parent->IndexOfMember(this);
  if (at < 0) return;
  TUpdateScope update(*parent);
  SetState(TemporaryState, true);
  // The ports are bypassed before the block is removed, so inner and outside nodes stay connected
  // once the ports go.
  const std::vector<TNode*> innerEnds = BypassOuterNodes();
  const std::vector<TDrawObject*> objects = m_innerObjects;
  TRect united{};
  for (TDrawObject* obj : objects) united = UnionRect(united, obj->GetBounds());
  const TPoint from = RectCenter(united);
  const TPoint to = GetCenter();
  // Moves the inner objects so the centre of their united bounds lands on the block's centre,
  // computed in 64 bits and saturated.
  const std::int32_t dx = Saturate32(std::int64_t{to.X} - from.X);
  const std::int32_t dy = Saturate32(std::int64_t{to.Y} - from.Y);
  parent->RemoveMember(this);
  int index = at;
  // Going backwards while the index rises, the last inner object takes the block's former place in
  // the parent.
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    TDrawObject* obj = *it;
    obj->MoveBy(dx, dy);
    parent->InsertMember(index++, obj);
    if (list) list->push_back(obj);
    if (auto* block = dynamic_cast<TControlBlock*>(obj)) {
      for (TBlockData* item : block->DataItems()) {
        // Freed blocks drop their formulas and get their displays shown, since they now stand
        // alone in the drawing.
        item->SetUseFormula(false);
        item->SetFormula("");
      }
      block->ShowParamDisplay();
      block->Changed(ChangeFlag::Geometry);
      block->Repaint();
    }
  }
  m_innerObjects.clear();
  // Links of the former inner ends are checked again once all objects are in place.
  for (TNode* node : innerEnds) node->ValidateLinks();
}

void TControlBlock::Dissolve(std::vector<TDrawObject*>* list) {
  TGroupObject* parent = Group();
  if (!parent) return;
  const int at = parent->IndexOfMember(this);
  if (at < 0) return;
  TUpdateScope update(*parent);
  SetState(TemporaryState, true);
  BypassOuterNodes();
  parent->RemoveMember(this);
  // The display is deleted before members are moved, so only the symbol and ports go to the
  // parent, in member order.
  HideParamDisplay();
  const std::vector<TDrawObject*> members = m_members;
  int index = at;
  for (TDrawObject* m : members) {
    parent->InsertMember(index++, m);
    if (list) list->push_back(m);
  }
}

// ---------------------------------------------------------------------------------------------
// Alternative symbols

bool TControlBlock::SetView(std::int32_t index) {
  TBlockViews* views = BlockViewStore().FindViews(ClassName(), m_viewSet);
  // A view set with a single member offers nothing to switch to; indexes outside the set are
  // refused.
  if (!views || views->MemberCount() <= 1 || index < 0 || index >= views->MemberCount())
    return false;
  const auto* view = dynamic_cast<const TControlBlock*>(views->GetMember(index));
  TGroupObject* parent = Group();
  if (!view || std::string_view(view->ClassName()) != ClassName() || !parent) return false;
  const int at = parent->IndexOfMember(this);
  if (at < 0) return false;

  // The unique_ptr owns the new block until the parent accepts it; if InsertMember fails, the copy
  // is freed on return and this block is left unchanged.
  std::unique_ptr<TCopyObject> copy(IsCloning() ? CopyObject(*view) : CloneObject(*view));
  auto* block = dynamic_cast<TControlBlock*>(copy.get());
  if (!block) return false;
  parent->InsertMember(at, block);
  if (block->Group() != parent) return false;
  copy.release();
  FreeHandles();
  SetVisible(false);
  block->MoveCenterTo(GetCenter());
  TRect area{};
  block->SnapToGrid(area);

  const std::vector<TNode*> oldPorts = Ports();
  const std::vector<TNode*> newPorts = block->Ports();
  // A view with fewer ports takes over the links of the ports it has.
  const std::size_t shared = std::min(oldPorts.size(), newPorts.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const std::vector<TNodeLink> links = oldPorts[i]->Links();
    for (const TNodeLink& link : links)
      if (link.Kind == LinkKind::Signal && link.Node)
        link.Node->ReplaceLink(oldPorts[i], newPorts[i]);
    newPorts[i]->ValidateLinks();
  }
  // The index is set before AssignSettings, which does not copy it, so the new block keeps the
  // chosen view.
  block->m_viewIndex = index;
  block->AssignSettings(*this);
  block->RefreshParamDisplay();
  if (TSelectObject* selection = Selection()) {
    selection->RemoveMember(this);
    selection->InsertMember(selection->MemberCount(), block);
    block->SetSelected(true);
  }
  block->Repaint();
  // The old block deletes itself last; after a true return the caller must not use this pointer.
  delete this;
  return true;
}

bool TControlBlock::NextView() {
  const TBlockViews* views = BlockViewStore().FindViews(ClassName(), m_viewSet);
  if (!views || views->MemberCount() <= 1) return false;
  // A stored index may be anything: every index outside the set starts again at 0.
  const std::int32_t last = views->MemberCount() - 1;
  // With three views, index 1 goes to 2 and index 2 wraps to 0.
  const std::int32_t next = m_viewIndex >= 0 && m_viewIndex < last ? m_viewIndex + 1 : 0;
  return SetView(next);
}

// ---------------------------------------------------------------------------------------------
// TStandardBlock

void TStandardBlock::InitDefaults() {
  TControlBlock::InitDefaults();
  PutOptions(DrawOption::Decomposable, false);
}

void TStandardBlock::OptionsChanged(std::uint32_t flags) {
  TControlBlock::OptionsChanged(flags);
  // Flag bit 1 only records a view request, which ApplyPendingViews carries out later; bit 2
  // refreshes the display when bit 1 is not set.
  if (flags & 1)
    RequestView(BlockSettings().BlockViewIndex);
  else if (flags & 2)
    RefreshParamDisplay();
}

// ---------------------------------------------------------------------------------------------
// Views and the store

void TBlockViews::AssignData(const TCopyObject& source) {
  TGroupObject::AssignData(source);
  const auto& src = dynamic_cast<const TBlockViews&>(source);
  BlockClassName = src.BlockClassName;
  ViewSet = src.ViewSet;
}

void TBlockViews::ReadData(TExtReader& reader) {
  TGroupObject::ReadData(reader);
  const std::int64_t at = reader.Position();
  std::string name = reader.ReadString();
  // A name longer than 255 characters aborts reading, reported at the stream position where the
  // name began.
  if (name.size() > MaxViewClassName) throw EReadError(TReadFault::InvalidValue, at);
  BlockClassName = std::move(name);
  ViewSet = reader.ReadInteger();
}

void TBlockViews::WriteData(TExtWriter& writer) const {
  TGroupObject::WriteData(writer);
  writer.WriteString(BlockClassName);
  writer.WriteInteger(ViewSet);
}

void TBlockViewStore::InitDefaults() {
  TGroupObject::InitDefaults();
  PutOptions(DrawOption::Group, false);
}

void TBlockViewStore::AddViews(TBlockViews* views) {
  if (!views) return;
  // A set for the same class and view set replaces the old one; adding a set that is already
  // stored does not delete it.
  if (TBlockViews* old = FindViews(views->BlockClassName, views->ViewSet); old && old != views)
    DeleteMember(old);
  AddMember(views);
}

TBlockViews* TBlockViewStore::FindViews(std::string_view className, std::int32_t viewSet) const {
  for (TDrawObject* m : m_members) {
    auto* views = dynamic_cast<TBlockViews*>(m);
    // Class names match case-insensitively, view set numbers exactly.
    if (views && views->ViewSet == viewSet && SameText(views->BlockClassName, className))
      return views;
  }
  return nullptr;
}

namespace {
std::unique_ptr<TBlockViewStore>& StoreSlot() {
  static std::unique_ptr<TBlockViewStore> store;
  return store;
}
}  // namespace

TBlockViewStore& BlockViewStore() {
  auto& store = StoreSlot();
  // The store is created on first use and lives until reset or program end.
  if (!store) store.reset(NewObject<TBlockViewStore>());
  return *store;
}

// Passing nullptr makes the next BlockViewStore call create an empty store.
void ResetBlockViewStore(std::unique_ptr<TBlockViewStore> store) { StoreSlot() = std::move(store); }

// ---------------------------------------------------------------------------------------------
// Walks over a drawing

void ApplyOptionsChanged(TGroupObject& root, std::uint32_t flags) {
  root.OptionsChanged(flags);
  // Views requested while the options walk runs are applied afterwards, because SetView deletes
  // the blocks it replaces.
  ApplyPendingViews(root);
}

void ApplyPendingViews(TGroupObject& root) {
  std::vector<TControlBlock*> blocks;
  CollectBlocks(root.GetMemberList(), blocks);
  // Each block is taken out of the list by value: SetView frees the block it is called on.
  for (TControlBlock* block : blocks) {
    const std::int32_t view = block->PendingView();
    if (view < 0) continue;
    // The request is cleared before SetView, because a successful SetView frees the block; a
    // failed one leaves no request behind.
    block->RequestView(-1);
    block->SetView(view);
  }
}

std::vector<TControlBlock*> CollectControlBlocks(TDrawObject& obj) {
  std::vector<TControlBlock*> blocks;
  // The object itself is included when it is a control block.
  CollectBlocks({&obj}, blocks);
  return blocks;
}

void ApplyParameterToAll(TGroupObject& root, std::int32_t key, const std::string& unit,
                         std::int32_t mode, Extended value) {
  std::vector<TControlBlock*> blocks;
  CollectBlocks(root.GetMemberList(), blocks);
  // Reaches blocks inside custom blocks as well; blocks without an item for the key are left
  // unchanged.
  for (TControlBlock* block : blocks) block->ApplyParameter(key, unit, mode, value);
}

void CollectBlockKinds(TGroupObject& root, std::uint32_t& kinds,
                       std::vector<TControlBlock*>* transmitters,
                       std::vector<TControlBlock*>* nonLinear) {
  // Only the root's members are walked; the root's own kind is not collected.
  CollectKindsIn(root.GetMemberList(), kinds, transmitters, nonLinear);
}

void RegisterControlBlockClasses() {
  // Each class is registered under its id from ClassIds.
  RegisterCopyClass<TBlockData>(ClassIds::TBlockData);
  RegisterCopyClass<TControlBlock>(ClassIds::TControlBlock);
  RegisterCopyClass<TStandardBlock>(ClassIds::TStandardBlock);
  RegisterCopyClass<TBlockViews>(ClassIds::TBlockViews);
  RegisterCopyClass<TBlockViewStore>(ClassIds::TBlockViewStore);
  RegisterCopyClass<TBlockArrow>(ClassIds::TBlockArrow);
  RegisterCopyClass<TTimeProbe>(ClassIds::TTimeProbe);
  RegisterCopyClass<TBodeProbe>(ClassIds::TBodeProbe);
  RegisterCopyClass<TXYGraph>(ClassIds::TXYGraph);
  RegisterCopyClass<TSlideObject>(ClassIds::TSlideObject);
  RegisterCopyClass<TControlObject>(ClassIds::TControlObject);
}

}  // namespace cvx
