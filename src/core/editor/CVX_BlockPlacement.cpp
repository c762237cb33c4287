// SPDX-License-Identifier: GPL-3.0-or-later
// Placing new objects: the preferred symbol from the store, and a new block's first steps in
// its window.
#include "editor/CVX_BlockPlacement.h"

#include "model/CVX_Classes.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_WindowContents.h"

namespace cvx {

TPlacementDefaults PlacementDefaults(const TWindowContents& contents) {
  TPlacementDefaults d;
  d.SamplingPeriod = contents.TimeProps.SamplingPeriod;
  d.SamplingPeriodUnit = contents.TimeProps.SamplingPeriodUnit;
  d.LogicHigh = contents.LogicHighValue;
  d.LogicThreshold = contents.LogicThreshold;
  return d;
}

std::unique_ptr<TDrawObject> NewObjectForPlacing(std::string_view className,
                                                 const TBlockViewStore& store,
                                                 std::int32_t viewIndex) {
  const TRegisterRec* rec = FindRegisterRec(className);
  if (!rec || !rec->ClassRef) return nullptr;
  // The canonical spelling: the store compares without case, the clone must match exactly.
  const std::string& name = rec->ClassName;
  if (const TBlockViews* views = store.FindViews(name, 0)) {
    const auto* view = dynamic_cast<const TControlBlock*>(views->GetMember(viewIndex));
    // A store read from a file may hold anything; only a block of the class itself will do.
    if (view && name == view->ClassName()) {
      std::unique_ptr<TCopyObject> copy(CloneObject(*view));
      if (auto* block = dynamic_cast<TControlBlock*>(copy.get())) {
        copy.release();
        block->SetViewIndex(viewIndex);
        return std::unique_ptr<TDrawObject>(block);
      }
    }
  }
  std::unique_ptr<TPersistent> bare(rec->ClassRef());
  auto* obj = dynamic_cast<TDrawObject*>(bare.get());
  if (!obj) return nullptr;
  bare.release();
  std::unique_ptr<TDrawObject> result(obj);
  result->Construct(nullptr);
  return result;
}

void PrepareForPlacing(TDrawObject& obj, const TPlacementDefaults& defaults) {
  auto* block = dynamic_cast<TControlBlock*>(&obj);
  if (block) block->InitDataItems();
  for (TControlBlock* b : CollectControlBlocks(obj)) {
    b->ApplyParameter(DataKey::SamplingPeriod, defaults.SamplingPeriodUnit, 2,
                      defaults.SamplingPeriod);
    b->ApplyParameter(DataKey::LogicHigh, "", 2, defaults.LogicHigh);
    b->ApplyParameter(DataKey::LogicThreshold, "", 2, defaults.LogicThreshold);
  }
  if (!block) return;
  // A label measured for the first time in this window has its final size only now.
  if (TDrawObject* label = block->Label()) label->UpdateIfModified();
  block->PositionLabel(false);
  block->PlaceParamDisplay();
}

}  // namespace cvx
