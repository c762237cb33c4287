// SPDX-License-Identifier: GPL-3.0-or-later
// What the drawing model needs from outside: the window that shows a drawing (its ruler,
// repainting, read-only state, error log, beep and message boxes) and the few settings that
// painting consults.  The editor's drawing window implements TModelWindow; objects that no
// window shows never repaint, never report errors and are never hit.
#pragma once

#include <cstdint>
#include <string>

#include "base/CVX_Geometry.h"
#include "platform/CVX_Color.h"

namespace cvx {

class TErrorLog;
class TRuler;

// The drawing window as the model sees it.  User-interface thread only.
class TModelWindow {
 public:
  virtual ~TModelWindow() = default;

  // The model-to-device mapping of the window (hit tolerance, snapping).
  virtual TRuler& Ruler() = 0;
  // Asks for a repaint of the logical rectangle grown by `deviceGrow` device units on each
  // side; `erase` repaints the background too.
  virtual void InvalidateModelRect(const TRect& logical, int deviceGrow, bool erase) = 0;
  // Editing commands are disabled (a simulation runs, or the document is protected).
  virtual bool ReadOnly() const { return false; }
  // Selected objects are not painted (the window draws them itself while dragging).
  virtual bool HidesSelectedObjects() const { return false; }
  // The error log of the window's drawing, or nullptr.
  virtual TErrorLog* ErrorLog() { return nullptr; }
  virtual void Beep() {}
  virtual void ShowMessage(const std::string& caption, const std::string& text) {
    (void)caption, (void)text;
  }
  // True when a print job that paints the drawing was cancelled.
  virtual bool PaintCancelled() const { return false; }
};

// The settings that painting of draw objects consults.  The program fills them from its
// stored settings at start-up and when the options dialog closes; user-interface thread.
struct TDrawSettings {
  // Fill of frame primitives (option 0x20000) and of block symbols.
  TColor ObjectBkColor = 0xE0E0E0;
  // The same for time-discrete blocks.
  TColor ObjectBkColorTD = 0xFFE6CC;
  // Signal wires: pen width (logical units; 0 and 1 draw a hairline), colours and dash style.
  std::int32_t WireWidth = 40;
  TColor WireColor = 0;
  TColor ArrowColor = 0;
  std::int32_t WireStyle = 0;
  // Probe wires.
  std::int32_t ProbeWireWidth = 1;
  TColor ProbeWireColor = 0xFF0000;
  TColor ProbeArrowColor = 0xFF0000;
  std::int32_t ProbeWireStyle = 1;
  // A wire dragged by itself detaches from its nodes unless Shift is held (Shift detaches
  // when this is off).
  bool DetachWires = false;
};

// The process-wide settings.
TDrawSettings& DrawSettings();

}  // namespace cvx
