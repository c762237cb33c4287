// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor tests share: a drawing window without a screen (a ruler at 2540 dots per
// inch, an error log) and the registration of the classes that drawings hold, the catalogue's
// linear and source blocks included.
#pragma once

#include "blocks/CVX_LinearBlocks.h"
#include "blocks/CVX_SourceBlocks.h"
#include "engine/CVX_ErrorLog.h"
#include "model/CVX_ControlBlock.h"
#include "model/CVX_DrawContext.h"
#include "model/CVX_Drawing.h"
#include "platform/CVX_Ruler.h"

namespace cvx::test {

class TEditorTestWindow : public TModelWindow {
 public:
  TEditorTestWindow() : m_ruler(2540, 2540) {}
  TRuler& Ruler() override { return m_ruler; }
  void InvalidateModelRect(const TRect&, int, bool) override {}
  TErrorLog* ErrorLog() override { return &Log; }
  TErrorLog Log;

 private:
  TScaledRuler m_ruler;
};

inline void RegisterEditorTestClasses() {
  RegisterDrawObjectClasses();
  RegisterControlBlockClasses();
  RegisterLinearBlockClasses();
  RegisterSourceBlockClasses();
}

}  // namespace cvx::test
