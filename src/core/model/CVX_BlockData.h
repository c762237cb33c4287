// SPDX-License-Identifier: GPL-3.0-or-later
// TBlockData, one parameter of a control block: its kind, key and captions, one value per
// parameter set, default, unit, symbol, ranges, formula and choices.  Items are owned children
// of their block; every change ends in Notify, which tells the block.  Files of every version
// since the first are read; the newest layout is written.  User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/CVX_Types.h"
#include "model/CVX_CopyObj.h"

namespace cvx {

class TBlockData;

// A parameter value that cannot become an integer option (NaN or beyond 32 bits).  The text
// starts with "TBlockData.GetOption: ".
class EBlockDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The kinds of parameter (stored as a byte).
namespace DataKind {
inline constexpr std::uint8_t Real = 0;
inline constexpr std::uint8_t Boolean = 1;  // value 0 or 1
inline constexpr std::uint8_t Choice = 2;   // value = message number of the chosen entry
inline constexpr std::uint8_t Integer = 3;
inline constexpr std::uint8_t Hex = 4;
}  // namespace DataKind

// The dialog pages of parameters (message numbers).
namespace DataPage {
inline constexpr std::int32_t Unknown = -1;
inline constexpr std::int32_t Common = 20000;
inline constexpr std::int32_t DiscreteTime = 20001;
inline constexpr std::int32_t Logic = 20002;
}  // namespace DataPage

// The keys of the standard parameters.
namespace DataKey {
inline constexpr std::int32_t SamplingPeriod = 36;   // '$'
inline constexpr std::int32_t LogicThreshold = 101;  // 'e'
inline constexpr std::int32_t LogicHigh = 99;        // 'c'
inline constexpr std::int32_t DiscreteTime = 130;
inline constexpr std::int32_t IntegrationRule = 132;
}  // namespace DataKey

// Parameter bounds that are markers rather than limits: an upper bound of None (and a lower one
// of -None) means no bound, a lower bound of Smallest means "above zero" where the dialog
// refuses zero, while the parameter display lets any value through.
namespace ParamBound {
inline constexpr Extended None = 1e100L;
inline constexpr Extended Smallest = 1e-100L;
}  // namespace ParamBound

// Limits of one value, each end absent where there is none.
struct TValueRange {
  std::optional<Extended> Lower;
  std::optional<Extended> Upper;

  bool Contains(Extended v) const { return (!Lower || v >= *Lower) && (!Upper || v <= *Upper); }
  // Both ends divided by a unit factor (> 0): the limits of a value shown in that unit.
  TValueRange Scaled(Extended factor) const;
};

// The object that owns parameters and is told of their changes (the control block).
class TBlockDataOwner {
 public:
  virtual ~TBlockDataOwner() = default;
  // Called by Notify after the owner's Changed(64), before the item's OnChange.
  virtual void DataItemChanged(TBlockData& item) = 0;
};

class TBlockData : public TCopyObject {
  CVX_STREAMABLE(TBlockData)
 public:
  // Values and choices a file may give one parameter; more is refused.
  static constexpr std::int32_t MaxValueCount = 10000;
  static constexpr std::int32_t MaxChoiceCount = 10000;

  void InitDefaults() override;
  // Copies everything but OnChange (an event of the source's block).
  void AssignData(const TCopyObject& source) override;
  // Every layout from file version 1 on (see the .cpp).  Throws EReadError for a kind outside
  // 0 .. 4 and for counts beyond the limits; the item then keeps its previous state.
  void ReadData(TExtReader& reader) override;
  // The newest layout.
  void WriteData(TExtWriter& writer) const override;

  // The value of a parameter set; the last value for an index beyond the array.  Throws
  // std::out_of_range for a negative index.
  Extended GetValue(std::int32_t set) const;
  // Nothing for an index beyond the array or an equal value; throws std::out_of_range for a
  // negative index.
  void SetValue(std::int32_t set, Extended value);
  // At least 1 and at most MaxValueCount; new entries copy the last value.
  void SetValueCount(std::int32_t n);
  std::int32_t ValueCount() const { return static_cast<std::int32_t>(m_values.size()); }
  const std::vector<Extended>& Values() const { return m_values; }
  // Replaces all values (at least one: an empty list keeps Default as its single value).
  void SetValues(const std::vector<Extended>& values);

  bool AsBoolean() const { return GetValue(0) != 0; }
  void SetBoolean(bool on) { SetValue(0, on ? 1 : 0); }
  // The value of the set rounded halves-to-even.  Throws EBlockDataError "TBlockData.GetOption:
  // " + the message of the error for NaN and for values beyond the 32-bit range.
  std::int32_t AsInteger(std::int32_t set = 0) const;

  // CaptionId > 0: the catalogue text; otherwise CustomCaption, or CaptionText when both the
  // identifier and the custom caption are empty.
  std::string GetCaption() const;
  // Nothing when equal to GetCaption.  The catalogue text of the identifier restores it
  // (CaptionId positive, no custom caption); any other text becomes CustomCaption with
  // CaptionId := -|CaptionId|.
  void SetCaption(const std::string& text);
  // The catalogue text of |CaptionId|, or CaptionText when CaptionId is 0.
  std::string GetCatalogueCaption() const;

  // Each setter does nothing when the value equals the current one, else stores it and calls
  // Notify.
  void SetKind(std::uint8_t kind);
  void SetKey(std::int32_t key);
  void SetPageId(std::int32_t id);
  void SetCaptionId(std::int32_t id);
  void SetIndex(std::int32_t index);
  void SetDefault(Extended value);
  void SetUnit(const std::string& unit);
  void SetSymbol(const std::string& symbol);
  void SetCaptionText(const std::string& text);
  void SetMin(Extended value);
  void SetMax(Extended value);
  void SetRangeMin(Extended value);
  void SetRangeMax(Extended value);
  void SetFormula(const std::string& formula);
  void SetUseFormula(bool on);
  void SetAlwaysShow(bool on);
  void SetHelpId(std::int32_t id);
  void SetApplyToAll(bool on);
  void SetChoices(const std::vector<std::int32_t>& choices);

  std::uint8_t Kind() const { return m_kind; }
  std::int32_t PageId() const { return m_pageId; }
  std::int32_t Key() const { return m_key; }
  std::int32_t CaptionId() const { return m_captionId; }
  std::int32_t Index() const { return m_index; }
  Extended Default() const { return m_default; }
  const std::string& Unit() const { return m_unit; }
  const std::string& Symbol() const { return m_symbol; }
  const std::string& CustomCaption() const { return m_customCaption; }
  const std::string& CaptionText() const { return m_captionText; }
  Extended Min() const { return m_min; }
  Extended Max() const { return m_max; }
  Extended RangeMin() const { return m_rangeMin; }
  Extended RangeMax() const { return m_rangeMax; }
  const std::string& Formula() const { return m_formula; }
  bool UseFormula() const { return m_useFormula; }
  bool AlwaysShow() const { return m_alwaysShow; }
  std::int32_t HelpId() const { return m_helpId; }
  bool ApplyToAll() const { return m_applyToAll; }
  const std::vector<std::int32_t>& Choices() const { return m_choices; }

  // The range the parameter display (and its edit control) enforces, in the item's base unit:
  // Min .. Max when Min < Max, without a lower end where Min is ParamBound::Smallest or
  // -ParamBound::None and without an upper end where Max is ParamBound::None; no range at
  // all otherwise (Min and Max both 0 mean none).
  TValueRange DisplayRange() const;

  // The end of every change: the owning block is marked modified and records ChangeFlags 64,
  // a TBlockDataOwner is told, then OnChange runs.
  void Notify();

  // Runtime only: neither copied nor stored.  Blocks that must react to every change of their
  // parameters, also after copying and reading, override TBlockDataOwner::DataItemChanged.
  std::function<void(TBlockData&)> OnChange;

 private:
  std::uint8_t m_kind = DataKind::Real;
  std::int32_t m_pageId = DataPage::Unknown;
  std::int32_t m_key = 0;
  std::int32_t m_captionId = 0;
  std::int32_t m_index = 0;
  std::vector<Extended> m_values{0};
  Extended m_default = 0;
  std::string m_unit;
  std::string m_symbol;
  std::string m_customCaption;
  std::string m_captionText;
  Extended m_min = 0;
  Extended m_max = 0;
  std::string m_formula;
  bool m_useFormula = false;
  bool m_alwaysShow = false;
  Extended m_rangeMin = 0;
  Extended m_rangeMax = 0;
  std::int32_t m_helpId = 0;
  bool m_applyToAll = false;
  std::vector<std::int32_t> m_choices;
};

// True when both are equal or both are NaN (parameter setters use it so that a NaN does not
// count as a change every time).
bool SameExtended(Extended a, Extended b);

}  // namespace cvx
