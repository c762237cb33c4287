// SPDX-License-Identifier: GPL-3.0-or-later
// What text, integer and table objects need from the drawing window to be edited in place: an
// edit control that lies over the object while the user types (TInPlaceEditor), and the window
// side that creates and disposes of such controls, measures text and ends the active tool's
// editing (TEditorHost).  The desktop program implements both over Qt widgets; tests use fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/CVX_Geometry.h"
#include "platform/CVX_Color.h"
#include "platform/CVX_LogFont.h"

namespace cvx {

class TCanvas;

// The kinds of edit control; None refuses editing.
enum class TEditorKind : std::uint8_t { None, Text, Integer, Hex, Float };

// The keys that in-place editing reacts to; every other key is Other and stays with the control.
enum class TEditorKey : std::uint8_t { Return, Escape, Tab, Up, Down, Left, Right, Other };

// Modifier bits of a key event.
namespace KeyShift {
inline constexpr std::uint32_t Shift = 1;
inline constexpr std::uint32_t Ctrl = 2;
inline constexpr std::uint32_t Alt = 4;
}  // namespace KeyShift

// How a control is set up when it is created.
struct TEditorSetup {
  bool MultiLine = false;         // accepts line breaks, scrolls vertically, never horizontally
  std::int32_t Alignment = 0;     // 0 left, 1 right, 2 centred
  bool SingleLineBorder = false;  // parameter displays show a thin frame around the control
};

// One edit control.  It belongs to the window that created it; the model holds it only between
// CreateInPlaceEditor and ReleaseInPlaceEditor.  Texts carry line breaks as CR LF in both
// directions (the implementation converts to and from its toolkit's form).  User-interface
// thread only; no operation throws.
class TInPlaceEditor {
 public:
  virtual ~TInPlaceEditor() = default;

  virtual void SetText(const std::string& text) = 0;
  virtual std::string Text() const = 0;
  // A font in device units.
  virtual void SetFont(const TLogFont& deviceFont) = 0;
  virtual void SetColors(TColor background, TColor text) = 0;
  // Moves and sizes the control to the device rectangle (client coordinates of the window).
  virtual void Place(const TRect& deviceRect) = 0;
  // Numeric controls never become narrower than this (device units).
  virtual void SetMinWidth(int width) = 0;
  // The range of an integer control.
  virtual void SetRange(std::int32_t minValue, std::int32_t maxValue) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetFocus() = 0;
  virtual void SelectAll() = 0;
  // Start and length of the selection, in characters.
  virtual void GetSelection(int& start, int& length) const = 0;
  virtual void SetSelection(int start, int length) = 0;

  // Events: set by the object while it edits, cleared when it stops -- possibly inside one of
  // these handlers, so an implementation calls a copy.  OnKey answers true when the key was
  // consumed.
  std::function<void()> OnChange;
  std::function<bool(TEditorKey key, std::uint32_t shift)> OnKey;
};

// The drawing window's part in in-place editing.  A window that implements TModelWindow and
// offers in-place editing implements this interface too; objects find it by asking their
// window.
class TEditorHost {
 public:
  virtual ~TEditorHost() = default;

  // A new, hidden control of the kind, owned by the window; nullptr when none can be made.
  virtual TInPlaceEditor* CreateInPlaceEditor(TEditorKind kind, const TEditorSetup& setup) = 0;
  // Takes the control back; the window destroys it once the current event has been handled,
  // never inside the control's own event handler.
  virtual void ReleaseInPlaceEditor(TInPlaceEditor* editor) = 0;
  // A device context of the window for measuring text, or nullptr (then nothing is laid out).
  virtual TCanvas* MeasureCanvas() = 0;
  // The active tool ends the editing with the text taken over (Return) ...
  virtual void EndTextEdit() = 0;
  // ... or leaves it after the text was restored (Escape).
  virtual void LeaveTextEdit() = 0;
};

}  // namespace cvx
