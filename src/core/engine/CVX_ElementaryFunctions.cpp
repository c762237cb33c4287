// SPDX-License-Identifier: GPL-3.0-or-later
// Elementary functions and the reference state item.
#include "engine/CVX_ElementaryFunctions.h"

namespace cvx {

TIntegratorFunction::TIntegratorFunction(TMultiFunction* owner, Extended gain, Extended initial)
    : TSISOFunction(owner), K(gain), Item(NewItem<TStateItem>(initial)) {}

TLagFunction::TLagFunction(TMultiFunction* owner, Extended gain, Extended timeConstant,
                           Extended initial)
    : TSISOFunction(owner), K(gain), T(timeConstant), Item(NewItem<TStateItem>(initial)) {}

}  // namespace cvx
