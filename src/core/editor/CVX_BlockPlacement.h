// SPDX-License-Identifier: GPL-3.0-or-later
// Placing new objects from a tool or the palette: the object a tool creates (for a block, a
// clone of its preferred symbol from the block-symbol store when there is one) and the steps
// that make a block ready once it is attached to its window (its data items, the window's
// default sampling period and logic values, the label and the parameter table).  The insert
// and box tools and the palette build on these; user-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/CVX_Types.h"

namespace cvx {

class TBlockViewStore;
class TDrawObject;
class TWindowContents;

// What a drawing window hands every block placed into it: its default sampling period with
// its unit (from its time settings) and its logic values.
struct TPlacementDefaults {
  Extended SamplingPeriod = 0.1L;  // seconds
  std::string SamplingPeriodUnit = "s";
  Extended LogicHigh = 1.0L;
  Extended LogicThreshold = 0.5L;
};

// The defaults of a window's stored state.
TPlacementDefaults PlacementDefaults(const TWindowContents& contents);

// A new object of the registered class, as a tool creates it: when the store's view set 0 of
// the class holds a view at viewIndex that is a block of exactly that class, a clone of it
// (its ViewIndex set to viewIndex); otherwise a new instance with its defaults.  nullptr for
// a class that is not registered or is not a draw object.  The result belongs to nothing yet.
std::unique_ptr<TDrawObject> NewObjectForPlacing(std::string_view className,
                                                 const TBlockViewStore& store,
                                                 std::int32_t viewIndex);

// The steps after a new object was attached to its window (before it is added to the
// container): a control block runs InitDataItems; every control block in obj (obj itself or
// the blocks of a group, custom blocks' inner ones included) receives the default sampling
// period with its unit and the logic high value and threshold as defaults and as values of
// set 0 (ApplyParameter mode 2); a control block then positions its label (when it positions
// itself) and its parameter table (PlaceParamDisplay).
void PrepareForPlacing(TDrawObject& obj, const TPlacementDefaults& defaults);

}  // namespace cvx
