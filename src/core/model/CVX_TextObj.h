// SPDX-License-Identifier: GPL-3.0-or-later
// The draw objects that carry a font and text colours and are edited in place: TEditObject
// (font, colours, word wrap, alignment and the in-place editing protocol), TTextObject (free
// texts and block labels, optionally showing a catalogue text) and TIntegerObject.  Tables are
// in CVX_GridObj.  Text is measured through the window's TEditorHost; user-interface thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/CVX_DrawObj.h"
#include "platform/CVX_InPlaceEditor.h"

namespace cvx {

// The settings that text objects consult; the program fills them at start-up and when the
// options dialog closes.  User-interface thread.
struct TTextSettings {
  std::int32_t ParamFontSize = 8;  // points, the font of parameter displays
  TColor PageColor = ColorWhite;   // behind an edit control whose object has no text background
};
TTextSettings& TextSettings();

// Text with every line break (CR, LF or CR LF) as CR LF, the form objects store.
std::string NormalizeLineBreaks(std::string_view text);
// The lines of a text split at CR LF, a lone CR or a lone LF; an empty text is one empty line.
std::vector<std::string_view> SplitLines(std::string_view text);
// Code points of a UTF-8 text (bytes that do not start a code point are not counted).
std::int32_t CharCount(std::string_view text);
// One of 0, 900, 1800, 2700: the quarter turn nearest to an orientation in tenths of a degree.
std::int32_t QuarterOrientation(std::int32_t orientation);

// Font, text colours and in-place editing.  The edit control exists only while the object is
// edited; it belongs to the window and is handed back to it when the editing ends.
class TEditObject : public TSingleObject {
  CVX_ABSTRACT_STREAMABLE(TEditObject)
 public:
  // Ends an open editing without taking its text over.
  ~TEditObject() override;

  void InitDefaults() override;
  void InitClassData() override;
  void AssignData(const TCopyObject& source) override;
  // WordWrap and Alignment only from file version 6 (older: true and 0).
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Deselecting closes the editor.
  void SetSelected(bool on) override;
  bool CanEditTextAt(const TPoint& p) const override;

  // Takes height, width, weight, italic, underline, strike-out and face name field by field,
  // each unless it holds a marker of combined fonts (AttrNotPresent, AttrMixed, FontFlag...,
  // an empty face or one starting with FaceNameMixed); the other fields keep their values.
  void SetFont(const TLogFont& value) override;
  TLogFont GetFont() const override { return m_font; }
  void SetTextColor(TColor value) override;
  TColor GetTextColor() const override { return m_textColor; }
  void SetTextBackColor(TColor value) override;
  TColor GetTextBackColor() const override { return m_textBackColor; }
  // 0 left, 1 right, 2 centred; other values are ignored.
  void SetTextAlignment(std::int32_t value) override;
  std::int32_t GetTextAlignment() const override { return m_alignment; }

  // A new text or table is placed by moving it (Mode Move), so it keeps the standard font.
  void BeginCreateDrag(TDragInfo& drag) override;

  // The editing protocol (see BeginTextEdit).
  virtual void CloseEditor();
  virtual TInPlaceEditor* CreateEditor();
  virtual void RepaintEditArea() { Repaint(); }
  virtual void PlaceEditor() {}
  virtual void EditorChanged();
  virtual void TextEdited() {}
  // True when the key was consumed.
  virtual bool EditorKeyDown(TEditorKey key, std::uint32_t shift);
  // The Font scaled to device units by the ruler (upright: orientation and escapement 0);
  // nothing when the font cannot be made (a height that scales to 0 from a non-zero height).
  virtual std::optional<TLogFont> CreateDeviceFont(const TRuler& ruler, bool upright) const;
  virtual void AttachEditorEvents();
  virtual void DetachEditorEvents();
  virtual void ShowEditor();
  virtual void ApplyEditText() {}
  virtual void LoadEditText();
  virtual void SaveTextForCancel() = 0;
  virtual void RestoreSavedText() = 0;
  virtual TEditorKind EditorClass() const { return TEditorKind::Text; }
  // Opens (or shows again) the editor; false when no editor could be had.
  virtual bool BeginTextEdit();
  virtual bool BeginTextEditAt(const TPoint& p);

  bool IsEditing() const { return m_editor != nullptr; }
  // On: BeginTextEdit; off: ApplyEditText, then CloseEditor.
  void SetEditing(bool on);
  // Height := -(2540 * points / 72), rounded.
  void SetFontSize(std::int32_t points);
  // Width of one line of text and the line height, in model units; nothing outside a window
  // that can measure.
  std::optional<TPoint> MeasureText(std::string_view text) const;

  bool WordWrap() const { return m_wordWrap; }
  void SetWordWrap(bool on);
  TInPlaceEditor* Editor() const { return m_editor; }
  bool LoadingEditor() const { return m_loadingEditor; }

 protected:
  TEditorHost* Host() const;
  // The change protocol for one text attribute.
  template <class V>
  void SetTextLook(V& field, V value);
  // After a change of font, text colour or alignment while the editor is open.
  void RefreshEditor();
  // The editor without any virtual call (used while the object goes away).
  void DropEditor();
  TRect DeviceBounds(const TRuler& ruler) const { return DeviceRect(ruler, m_bounds); }

  TLogFont m_font;
  TColor m_textColor = 0;
  TColor m_textBackColor = ColorNone;
  bool m_wordWrap = true;
  std::int32_t m_alignment = 0;
  TInPlaceEditor* m_editor = nullptr;  // borrowed from the window while editing
  bool m_loadingEditor = false;
};

// The text of the diagram.  TextId > 0 shows the catalogue text of that message number and
// keeps Text empty; < 0 means the user replaced the catalogue text (|TextId| keeps the number);
// 0 plain Text.  Texts hold line breaks as CR LF.
class TTextObject : public TEditObject {
  CVX_STREAMABLE(TTextObject)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  // TextId only from file version 5 (older: 0).
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Lays the bounds out around the shown text (only in a window that measures).
  void UpdateContents() override;
  // Then FitFont when the size changed (a move keeps the font).
  void SetBounds(const TRect& r) override;
  void Transform(const TTransformMapping& mapping) override;
  // Quarter turns and vertical flips turn the font too.
  void RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) override;
  bool IsBigEnough() const override { return !GetShownText().empty(); }
  // A drag that was not a move fits the font to the new bounds.
  void EndDrag(TDragInfo& drag) override;
  // Moves the top-left corner onto the grid of the window's ruler; records ChangeFlags 8.
  void SnapToGrid(TRect& area) override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
  std::string GetLabelText() const override { return GetShownText(); }
  void SetLabelText(const std::string& text) override { SetText(text); }

  void PlaceEditor() override;
  void DetachEditorEvents() override;
  void ShowEditor() override;
  void ApplyEditText() override;
  void LoadEditText() override;
  void SaveTextForCancel() override { m_savedText = GetShownText(); }
  void RestoreSavedText() override { SetText(m_savedText); }

  std::string GetShownText() const;
  // Line breaks of any form are taken as CR LF.
  void SetText(const std::string& text);
  // Nothing for n <= 0.
  void SetTextId(std::int32_t n);
  // Fits the font to the bounds; ends also when the text fits at no size.
  void FitFont();

  const std::string& Text() const { return m_text; }
  std::int32_t TextId() const { return m_textId; }

 protected:
  std::string m_text;
  std::int32_t m_textId = 0;
  std::string m_savedText;
};

// A text that holds an integer, edited with an integer control.
class TIntegerObject : public TTextObject {
  CVX_STREAMABLE(TIntegerObject)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  TEditorKind EditorClass() const override { return TEditorKind::Integer; }
  void LoadEditText() override;
  // A text that is no integer in MinValue .. MaxValue restores the text of before.
  void ApplyEditText() override;

  std::int32_t MinValue = 0;
  std::int32_t MaxValue = 0x7FFFFFFF;
};

// Registers the text and table classes and installs the block label hooks.  Idempotent.
void RegisterTextClasses();

}  // namespace cvx
