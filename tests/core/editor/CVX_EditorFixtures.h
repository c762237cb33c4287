// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor tests share: the model tests' drawing window without a screen (a ruler at
// 2540 dots per inch, an error log) and the registration of the classes that drawings hold, the catalogue's
// linear and source blocks included.
#pragma once

#include "blocks/CVX_LinearBlocks.h"
#include "blocks/CVX_SourceBlocks.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_DrawContext.h"
#include "model/CVX_Drawing.h"
#include "platform/CVX_Ruler.h"

#include "core/model/CVX_DrawTest_support.h"

namespace cvx::test {

using TEditorTestWindow = TFakeWindow;

inline void RegisterEditorTestClasses() {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  RegisterLinearBlockClasses();
  RegisterSourceBlockClasses();
}

}  // namespace cvx::test
