// SPDX-License-Identifier: GPL-3.0-or-later
// TBlockData: parameter values, captions, the change protocol and the stored layouts.
#include "model/CVX_BlockData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/CVX_Multilingual.h"
#include "model/CVX_DrawObj.h"

namespace cvx {

namespace {

// Help texts of the first versions used numbers 9000 .. 9999 that no catalogue holds.
bool IsObsoleteHelpId(std::int32_t id) { return id >= 9000 && id <= 9999; }

// Early files used other keys for two parameters.
std::int32_t ModernKey(std::int32_t key) {
  // Only keys 34 and 33 are mapped; every other key passes unchanged.
  if (key == 34) return 43;
  if (key == 33) return 44;
  return key;
}

// Returns whether the field changed, so each setter calls Notify only on a real change.
template <class V>
bool Store(V& field, const V& value) {
  if (field == value) return false;
  field = value;
  return true;
}

// Goes by SameExtended, so writing NaN over NaN is no change and fires no Notify.
bool StoreExtended(Extended& field, Extended value) {
  if (SameExtended(field, value)) return false;
  field = value;
  return true;
}


}  // namespace

// An absent end stays absent. Example: Lower 2000 with factor 1000 gives Lower 2.
TValueRange TValueRange::Scaled(Extended factor) const {
  TValueRange r;
  if (Lower) r.Lower = *Lower / factor;
  if (Upper) r.Upper = *Upper / factor;
  return r;
}

// Examples: Min 0, Max 10 gives 0 … 10; Min ParamBound::Smallest, Max 10 gives only the upper end
// 10; Min 0, Max 0 gives no range.
TValueRange TBlockData::DisplayRange() const {
  TValueRange r;
  // NaN limits from a file compare false here and leave the value open.
  if (!(m_min < m_max)) return r;
  if (m_min != ParamBound::Smallest && m_min != -ParamBound::None) r.Lower = m_min;
  if (m_max != ParamBound::None) r.Upper = m_max;
  return r;
}

bool SameExtended(Extended a, Extended b) {
  // NaN never equals itself under ==, so it is tested first.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b;
}

void TBlockData::InitDefaults() {
  m_kind = DataKind::Real;
  m_pageId = DataPage::Unknown;
  // Keeps the rule that a parameter holds at least one value.
  m_values.assign(1, 0);
}

void TBlockData::AssignData(const TCopyObject& source) {
  TCopyObject::AssignData(source);
  // A dynamic_cast to a reference throws std::bad_cast when source is no TBlockData.
  const auto& src = dynamic_cast<const TBlockData&>(source);
  m_kind = src.m_kind;
  m_pageId = src.m_pageId;
  m_key = src.m_key;
  m_captionId = src.m_captionId;
  m_index = src.m_index;
  // Values and choices are copied as whole vectors; no Notify is called here, so copying raises no
  // change event.
  m_values = src.m_values;
  m_default = src.m_default;
  m_unit = src.m_unit;
  m_symbol = src.m_symbol;
  m_customCaption = src.m_customCaption;
  m_captionText = src.m_captionText;
  m_min = src.m_min;
  m_max = src.m_max;
  m_formula = src.m_formula;
  m_useFormula = src.m_useFormula;
  m_alwaysShow = src.m_alwaysShow;
  m_rangeMin = src.m_rangeMin;
  m_rangeMax = src.m_rangeMax;
  m_helpId = src.m_helpId;
  m_applyToAll = src.m_applyToAll;
  m_choices = src.m_choices;
}

// Layouts by file version v:
//   Kind: none before 2 (0); from 2 an integer, for 2 .. 5 followed by the legacy boolean.
//   Key (34 and 33 become 43 and 44); CaptionId from 5 (else 0); AlwaysShow, Index,
//   CaptionText, CustomCaption, Symbol, Unit.
//   Before 6: an ignored integer, mantissa and factor (one value = mantissa x factor,
//   Default 0; a boolean item takes the legacy boolean).  From 6: Default, count, values.
//   RangeMin, RangeMax, Min, Max, Formula, UseFormula, HelpId (9000 .. 9999 become 0).
//   ApplyToAll from 6.  PageId and the choices from 9 (else -1 and none).
void TBlockData::ReadData(TExtReader& reader) {
  TCopyObject::ReadData(reader);
  const std::int32_t v = reader.FileVersion();
  TBlockData r;  // read into a scratch item, so that a failure changes nothing here

  bool legacyBoolean = false;
  if (v >= kVersionWithParameterKinds) {
    const std::int64_t at = reader.Position();
    // at is the position of the kind, so the error points at that field.
    const std::int32_t kind = reader.ReadInteger();
    if (kind < DataKind::Real || kind > DataKind::Hex)
      throw EReadError(TReadFault::InvalidValue, at);
    r.m_kind = static_cast<std::uint8_t>(kind);
    // The legacy boolean exists only in versions with kinds but before plain values; it later
    // decides a Boolean item's value.
    if (v < kVersionWithPlainParameterValues) legacyBoolean = reader.ReadBoolean();
  }
  // Old keys are rewritten at once, so the rest of the program sees only the current keys.
  r.m_key = ModernKey(reader.ReadInteger());
  r.m_captionId = v >= kVersionWithCaptionIds ? reader.ReadInteger() : 0;
  r.m_alwaysShow = reader.ReadBoolean();
  r.m_index = reader.ReadInteger();
  r.m_captionText = reader.ReadString();
  r.m_customCaption = reader.ReadString();
  r.m_symbol = reader.ReadString();
  r.m_unit = reader.ReadString();
  if (v < kVersionWithPlainParameterValues) {
    (void)reader.ReadInteger();
    const Extended mantissa = reader.ReadFloat();
    const Extended factor = reader.ReadFloat();
    r.m_default = 0;
    // Example: mantissa 2.5 and factor 1000 give the single value 2500.
    r.m_values.assign(1, mantissa * factor);
    // Files older than the kinds leave r.m_kind Real, so only kinded files can take the boolean
    // here.
    if (r.m_kind == DataKind::Boolean) r.m_values[0] = legacyBoolean ? 1 : 0;
  } else {
    r.m_default = reader.ReadFloat();
    // The count is read with MaxValueCount as its limit before it sizes the reserve.
    const std::int32_t n = reader.ReadCount(MaxValueCount);
    r.m_values.clear();
    r.m_values.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) r.m_values.push_back(reader.ReadFloat());
    // Every parameter holds at least one value; a file without any gets the default.
    if (r.m_values.empty()) r.m_values.push_back(r.m_default);
  }
  r.m_rangeMin = reader.ReadFloat();
  r.m_rangeMax = reader.ReadFloat();
  r.m_min = reader.ReadFloat();
  r.m_max = reader.ReadFloat();
  r.m_formula = reader.ReadString();
  r.m_useFormula = reader.ReadBoolean();
  r.m_helpId = reader.ReadInteger();
  if (IsObsoleteHelpId(r.m_helpId)) r.m_helpId = 0;
  // Files older than plain values carry no ApplyToAll field.
  r.m_applyToAll = v >= kVersionWithPlainParameterValues ? reader.ReadBoolean() : false;
  if (v >= kVersionWithLayoutVersion) {
    r.m_pageId = reader.ReadInteger();
    const std::int32_t n = reader.ReadCount(MaxChoiceCount);
    r.m_choices.clear();
    r.m_choices.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) r.m_choices.push_back(reader.ReadInteger());
  } else {
    r.m_pageId = DataPage::Unknown;
    r.m_choices.clear();
  }

  // Only after every field has been read does the scratch item replace this one; AssignData calls
  // no Notify, so reading signals no change through this item.
  AssignData(r);
}

// The kind is written without the legacy boolean, and the order must match ReadData's newest
// branch field for field.
void TBlockData::WriteData(TExtWriter& writer) const {
  TCopyObject::WriteData(writer);
  writer.WriteInteger(static_cast<std::int32_t>(m_kind));
  writer.WriteInteger(m_key);
  writer.WriteInteger(m_captionId);
  writer.WriteBoolean(m_alwaysShow);
  writer.WriteInteger(m_index);
  writer.WriteString(m_captionText);
  writer.WriteString(m_customCaption);
  writer.WriteString(m_symbol);
  writer.WriteString(m_unit);
  writer.WriteFloat(m_default);
  writer.WriteInteger(static_cast<std::int32_t>(m_values.size()));
  for (Extended value : m_values) writer.WriteFloat(value);
  writer.WriteFloat(m_rangeMin);
  writer.WriteFloat(m_rangeMax);
  writer.WriteFloat(m_min);
  writer.WriteFloat(m_max);
  writer.WriteString(m_formula);
  writer.WriteBoolean(m_useFormula);
  writer.WriteInteger(m_helpId);
  writer.WriteBoolean(m_applyToAll);
  writer.WriteInteger(m_pageId);
  writer.WriteInteger(static_cast<std::int32_t>(m_choices.size()));
  for (std::int32_t choice : m_choices) writer.WriteInteger(choice);
}

// Example: values {1, 2}: set 0 gives 1, set 5 gives 2; an empty list falls back to Default.
Extended TBlockData::GetValue(std::int32_t set) const {
  if (set < 0) throw std::out_of_range("TBlockData.GetValue: negative parameter set");
  if (m_values.empty()) return m_default;
  const auto index = static_cast<std::size_t>(set);
  return index < m_values.size() ? m_values[index] : m_values.back();
}

void TBlockData::SetValue(std::int32_t set, Extended value) {
  if (set < 0) throw std::out_of_range("TBlockData.SetValue: negative parameter set");
  const auto index = static_cast<std::size_t>(set);
  // An index beyond the list is ignored and does not grow it; SetValueCount must come first.
  if (index >= m_values.size()) return;
  if (StoreExtended(m_values[index], value)) Notify();
}

void TBlockData::SetValueCount(std::int32_t n) {
  // Example: values {3} and n = 3 give {3, 3, 3}; n = 0 is raised to 1 and n = 20000 lowered to
  // MaxValueCount.
  n = std::clamp(n, 1, MaxValueCount);
  if (static_cast<std::size_t>(n) == m_values.size()) return;
  // The fill value is the last entry, or 0 for an empty list.
  const Extended last = m_values.empty() ? 0 : m_values.back();
  m_values.resize(static_cast<std::size_t>(n), last);
  Notify();
}

void TBlockData::SetValues(const std::vector<Extended>& values) {
  std::vector<Extended> v = values;
  // Entries beyond MaxValueCount are dropped without notice.
  if (v.size() > static_cast<std::size_t>(MaxValueCount)) v.resize(MaxValueCount);
  if (v.empty()) v.push_back(m_default);
  // Compared with SameExtended, so a list with NaN in the same places counts as unchanged.
  if (v.size() == m_values.size() && std::equal(v.begin(), v.end(), m_values.begin(), SameExtended))
    return;
  m_values = std::move(v);
  Notify();
}

std::int32_t TBlockData::AsInteger(std::int32_t set) const {
  const Extended value = GetValue(set);
  if (std::isnan(value))
    throw EBlockDataError("TBlockData.GetOption: " + Translate("ids_err_einvalidop"));
  // Halves to even, checked against the 32-bit range before the conversion.
  const Extended rounded = std::nearbyint(value);
  // The check is on the rounded value, so 2147483647.4 passes while 2147483647.6, which rounds to
  // 2147483648, throws.
  if (rounded < static_cast<Extended>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<Extended>(std::numeric_limits<std::int32_t>::max()))
    throw EBlockDataError("TBlockData.GetOption: " + Translate("ids_err_eintoverflow"));
  return static_cast<std::int32_t>(rounded);
}

std::string TBlockData::GetCaption() const {
  // A negative id marks a user override, and only the custom caption is returned for it.
  if (m_captionId > 0) return TranslateNumber(m_captionId);
  // An id of 0 with a non-empty custom caption also returns the custom caption.
  if (m_captionId == 0 && m_customCaption.empty()) return m_captionText;
  return m_customCaption;
}

void TBlockData::SetCaption(const std::string& text) {
  if (text == GetCaption()) return;
  // The sign of CaptionId records the override while keeping the catalogue number. Example: id 12
  // and text X give id -12 and custom caption X; the catalogue text of 12 then gives id 12 again
  // and clears the custom caption. With id 0 any text becomes the custom caption.
  if (m_captionId != 0 && text == GetCatalogueCaption()) {
    m_captionId = std::abs(m_captionId);
    m_customCaption.clear();
  } else {
    m_customCaption = text;
    m_captionId = -std::abs(m_captionId);
  }
  Notify();
}

std::string TBlockData::GetCatalogueCaption() const {
  if (m_captionId == 0) return m_captionText;
  // Widening to long long before std::abs keeps the minimum int32 from overflowing.
  return TranslateNumber(std::abs(static_cast<long long>(m_captionId)));
}

// Each setter below lets Store or StoreExtended decide and calls Notify only on a change.
void TBlockData::SetKind(std::uint8_t kind) {
  if (Store(m_kind, kind)) Notify();
}
void TBlockData::SetKey(std::int32_t key) {
  if (Store(m_key, key)) Notify();
}
void TBlockData::SetPageId(std::int32_t id) {
  if (Store(m_pageId, id)) Notify();
}
void TBlockData::SetCaptionId(std::int32_t id) {
  if (Store(m_captionId, id)) Notify();
}
void TBlockData::SetIndex(std::int32_t index) {
  if (Store(m_index, index)) Notify();
}
void TBlockData::SetDefault(Extended value) {
  if (StoreExtended(m_default, value)) Notify();
}
void TBlockData::SetUnit(const std::string& unit) {
  if (Store(m_unit, unit)) Notify();
}
void TBlockData::SetSymbol(const std::string& symbol) {
  if (Store(m_symbol, symbol)) Notify();
}
void TBlockData::SetCaptionText(const std::string& text) {
  if (Store(m_captionText, text)) Notify();
}
void TBlockData::SetMin(Extended value) {
  if (StoreExtended(m_min, value)) Notify();
}
void TBlockData::SetMax(Extended value) {
  if (StoreExtended(m_max, value)) Notify();
}
void TBlockData::SetRangeMin(Extended value) {
  if (StoreExtended(m_rangeMin, value)) Notify();
}
void TBlockData::SetRangeMax(Extended value) {
  if (StoreExtended(m_rangeMax, value)) Notify();
}
void TBlockData::SetFormula(const std::string& formula) {
  if (Store(m_formula, formula)) Notify();
}
void TBlockData::SetUseFormula(bool on) {
  if (Store(m_useFormula, on)) Notify();
}
void TBlockData::SetAlwaysShow(bool on) {
  if (Store(m_alwaysShow, on)) Notify();
}
void TBlockData::SetHelpId(std::int32_t id) {
  if (Store(m_helpId, id)) Notify();
}
void TBlockData::SetApplyToAll(bool on) {
  if (Store(m_applyToAll, on)) Notify();
}
void TBlockData::SetChoices(const std::vector<std::int32_t>& choices) {
  if (Store(m_choices, choices)) Notify();
}

void TBlockData::Notify() {
  // dynamic_cast on a null or foreign owner gives null, so an item without a block owner only runs
  // OnChange.
  if (auto* block = dynamic_cast<TDrawObject*>(Owner())) {
    block->SetModified(true);
    block->Changed(ChangeFlag::Parameters);
  }
  // An owner that is both a TDrawObject and a TBlockDataOwner is told both ways.
  if (auto* owner = dynamic_cast<TBlockDataOwner*>(Owner())) owner->DataItemChanged(*this);
  // Skipped when no handler is set.
  if (OnChange) OnChange(*this);
}

}  // namespace cvx
