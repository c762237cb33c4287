// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the Qt tests.
#pragma once

#include <QColor>

#include "platform/CVX_Color.h"

namespace cvx::ui {

// The Qt pixel value of a colour (red in the low byte of TColor).
inline QRgb Rgb(TColor color) {
  return qRgb(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace cvx::ui
