// SPDX-License-Identifier: GPL-3.0-or-later
// What the time settings of a drawing window do to its drawing: the time settings command
// after the dialog's OK (store, parameter-set count, defaults, the default sampling period to
// the blocks), and the "apply to all" of a block dialog, which hands one block's sampling
// period or logic value to the window and to every block of the drawing.  The dialogs are the
// user interface's; user-interface thread only.
#pragma once

#include "engine/CVX_SimProps.h"

namespace cvx {

class TControlBlock;
class TGroupObject;
class TWindowContents;

// The default sampling period to the blocks: every block below root with a sampling-period
// item (key 36, custom blocks' inner ones included) gets SamplingPeriod as its default;
// with SamplingPeriodForAll also as the value of parameter set 0, with SamplingPeriodUnit.
// Blocks whose shown parameter changed refresh their parameter table.
void PassSamplingPeriod(TGroupObject& root, const TSimProps& props);

// The time settings command after OK in the dialog (edited is checked, CheckTimeProps): the
// window's time settings become edited, its drawing's ParamSetCount becomes edited's, with
// saveAsDefaults the main window's defaults become edited as well (defaults may then not be
// nullptr), then PassSamplingPeriod over the drawing.
void ApplyTimeSettings(const TSimProps& edited, bool saveAsDefaults, TWindowContents& window,
                       TSimProps* defaults);

// After OK in the dialog of a block of the window's drawing, for each of the block's
// sampling period, logic high and logic threshold items whose ApplyToAll is set: the window's
// default takes the block's value of set 0 (for the sampling period also its unit, and
// SamplingPeriodForAll is set), and every block of the drawing with that item gets the value
// for set 0 and the unit, its default left as it was.  True when any item applied.
bool ApplyBlockValuesToAll(TControlBlock& block, TWindowContents& window);

}  // namespace cvx
