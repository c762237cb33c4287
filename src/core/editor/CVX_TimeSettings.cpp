// SPDX-License-Identifier: GPL-3.0-or-later
// The time settings command and the "apply to all" of block dialogs.
#include "editor/CVX_TimeSettings.h"

#include "model/CVX_ControlBlock.h"
#include "model/CVX_Drawing.h"
#include "model/CVX_WindowContents.h"

namespace cvx {

namespace {

// ApplyParameter modes: the value of set 0 with the unit, the default, or both.
constexpr std::int32_t kValueAndUnit = 0;
constexpr std::int32_t kDefaultOnly = 1;
constexpr std::int32_t kDefaultValueAndUnit = 2;

}  // namespace

void PassSamplingPeriod(TGroupObject& root, const TSimProps& props) {
  ApplyParameterToAll(root, DataKey::SamplingPeriod, props.SamplingPeriodUnit,
                      props.SamplingPeriodForAll ? kDefaultValueAndUnit : kDefaultOnly,
                      props.SamplingPeriod);
}

void ApplyTimeSettings(const TSimProps& edited, bool saveAsDefaults, TWindowContents& window,
                       TSimProps* defaults) {
  window.TimeProps.Assign(edited);
  window.Drawing().ParamSetCount = edited.ParamSetCount;
  if (saveAsDefaults && defaults) defaults->Assign(edited);
  PassSamplingPeriod(window.Drawing(), edited);
}

bool ApplyBlockValuesToAll(TControlBlock& block, TWindowContents& window) {
  bool applied = false;
  for (const std::int32_t key :
       {DataKey::SamplingPeriod, DataKey::LogicHigh, DataKey::LogicThreshold}) {
    const TBlockData* item = block.FindDataItem(key);
    if (!item || !item->ApplyToAll()) continue;
    // Copies: the walk below changes the items of every block, this one's too.
    const Extended value = item->GetValue(0);
    const std::string unit = item->Unit();
    switch (key) {
      case DataKey::SamplingPeriod:
        window.TimeProps.SamplingPeriod = value;
        window.TimeProps.SamplingPeriodUnit = unit;
        window.TimeProps.SamplingPeriodForAll = true;
        break;
      case DataKey::LogicHigh:
        window.LogicHighValue = value;
        break;
      default:
        window.LogicThreshold = value;
        break;
    }
    ApplyParameterToAll(window.Drawing(), key, unit, kValueAndUnit, value);
    applied = true;
  }
  return applied;
}

}  // namespace cvx
