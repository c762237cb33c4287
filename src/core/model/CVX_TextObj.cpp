// SPDX-License-Identifier: GPL-3.0-or-later
// Edit objects, texts and integer fields: layout, font fitting, painting and in-place editing.
#include "model/CVX_TextObj.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/CVX_Multilingual.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_GridObj.h"
#include "model/CVX_GroupObj.h"

namespace cvx {

namespace {

// A font-fitting loop that has not ended after this many steps has met a measurer that is not
// monotonic; it stops rather than hang.
constexpr int MaxFitSteps = 10000;
// Implements the text-bearing drawing objects: TEditObject holds font, colours, wrap and
// alignment, streams them, and manages an in-place editor obtained from the window's editor host;
// TTextObject adds the text or a translated text number, sizes its bounds from measured lines,
// fits the font to its bounds and paints lines in four quarter orientations; TIntegerObject
// accepts only numbers checked against MinValue and MaxValue. Editing runs BeginTextEdit, then
// ShowEditor with PlaceEditor and LoadEditText while m_loadingEditor is set, and ends through
// SetEditing(false), which applies the text before CloseEditor. The free functions normalise line
// breaks, split lines, count UTF-8 characters and snap orientations to quarters, and the
// registration wires text objects in as block labels.
constexpr std::int32_t MaxFontWidth = 100000;

// Gives -1, 0 or 1; FitFont compares it to notice the error changing side.
int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

}  // namespace

TTextSettings& TextSettings() {
  // One shared instance created on first use; its PageColor backs the editor of texts without a
  // back colour.
  static TTextSettings settings;
  return settings;
}

// Every break becomes CR LF: "a\nb\r\nc\rd" gives "a\r\nb\r\nc\r\nd".
std::string NormalizeLineBreaks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // CR followed by LF is one break, so an existing CR LF is not doubled.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      result += "\r\n";
    } else if (c == '\n') {
      result += "\r\n";
    } else {
      result += c;
    }
  }
  return result;
}

// Splits at CR, LF or CR LF; "a\r\n" gives {"a", ""} and an empty text gives one empty line, so
// the result is never empty.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::int32_t CharCount(std::string_view text) {
  std::int32_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::int32_t QuarterOrientation(std::int32_t orientation) {
  // Tenths of a degree; the remainder is taken in 64 bits and lifted into 0..3599 for negative
  // input.
  std::int64_t o = std::int64_t{orientation} % 3600;
  if (o < 0) o += 3600;
  // Rounds to the nearest quarter, halves upward, and wraps 3600 to 0: 449 gives 0, 450 gives 900,
  // 3200 gives 0, and -900 gives 2700.
  return static_cast<std::int32_t>(((o + 450) / 900) % 4 * 900);
}

// ---------------------------------------------------------------------------------------------
// TEditObject

TEditObject::~TEditObject() {
  // The editor's callbacks capture this, so DropEditor clears them and hands the editor back
  // first.
  DropEditor();
  Dispose();
}

void TEditObject::InitDefaults() {
  TSingleObject::InitDefaults();
  PutOptions(DrawOption::Editable, true);
  SetEditableOptions(0x07C00214);
  m_font = StandardLogFont();
  m_textColor = 0;
  // ColorNone as back colour means transparent painting and, in the editor, the page colour.
  m_textBackColor = ColorNone;
}

void TEditObject::InitClassData() {
  TSingleObject::InitClassData();
  SetAttributeKinds(AttrKind::Text | AttrKind::Pen | AttrKind::Fill | AttrKind::Shape);
}

void TEditObject::AssignData(const TCopyObject& source) {
  TSingleObject::AssignData(source);
  // The reference cast throws std::bad_cast when source is not an edit object.
  const auto& src = dynamic_cast<const TEditObject&>(source);
  m_font = src.m_font;
  m_textColor = src.m_textColor;
  m_textBackColor = src.m_textBackColor;
  m_wordWrap = src.m_wordWrap;
  m_alignment = src.m_alignment;
}

void TEditObject::ReadData(TExtReader& reader) {
  TSingleObject::ReadData(reader);
  // Everything is read into locals and assigned only at the end, so a read that throws partway
  // leaves the members as they were.
  std::array<std::uint8_t, LogFontRecordSize> bytes{};
  reader.Read(bytes.data(), bytes.size());
  std::uint8_t color[4];
  reader.Read(color, 4);
  // Four little-endian bytes; the top byte is widened to unsigned before shifting into bit 31.
  const TColor textColor = static_cast<TColor>(color[0] | color[1] << 8 | color[2] << 16 |
                                               static_cast<std::uint32_t>(color[3]) << 24);
  reader.Read(color, 4);
  const TColor backColor = static_cast<TColor>(color[0] | color[1] << 8 | color[2] << 16 |
                                               static_cast<std::uint32_t>(color[3]) << 24);
  bool wordWrap = true;
  std::int32_t alignment = 0;
  // Files before kVersionWithWordWrap lack these two fields; they default to wrapping on and
  // alignment 0.
  if (reader.FileVersion() >= kVersionWithWordWrap) {
    wordWrap = reader.ReadBoolean();
    alignment = reader.ReadInteger();
  }
  m_font = DecodeLogFont(bytes);
  m_textColor = textColor;
  m_textBackColor = backColor;
  m_wordWrap = wordWrap;
  m_alignment = alignment;
}

void TEditObject::WriteData(TExtWriter& writer) const {
  TSingleObject::WriteData(writer);
  const auto bytes = EncodeLogFont(m_font);
  writer.Write(bytes.data(), bytes.size());
  for (TColor c : {m_textColor, m_textBackColor}) {
    const std::uint8_t raw[4] = {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                                 static_cast<std::uint8_t>(c >> 16),
                                 static_cast<std::uint8_t>(c >> 24)};
    writer.Write(raw, 4);
  }
  // Wrap and alignment are always written.
  writer.WriteBoolean(m_wordWrap);
  writer.WriteInteger(m_alignment);
}

void TEditObject::BeginCreateDrag(TDragInfo& drag) {
  TSingleObject::BeginCreateDrag(drag);
  // Creation drags as a move, so TTextObject::EndDrag does not refit the font while a new text is
  // placed.
  drag.Mode = DragMode::Move;
  drag.HitBounds = GetBounds();
  drag.HitCenter = GetCenter();
}

void TEditObject::SetSelected(bool on) {
  // Deselecting closes an open editor; CloseEditor does not apply the edited text, only
  // SetEditing(false) does.
  if (!on) CloseEditor();
  TSingleObject::SetSelected(on);
}

bool TEditObject::CanEditTextAt(const TPoint& p) const {
  (void)p;
  return HasOption(DrawOption::Editable);
}

void TEditObject::SetFont(const TLogFont& value) {
  // A group hands its members the font it answered, in which every field the members do not
  // share carries a marker: only real values are taken, so that changing the face of a mixed
  // selection leaves each member's height as it was.
  TLogFont font = m_font;
  // A field is taken only when the value is neither marker.
  const auto take = [](auto& field, auto v, auto notPresent, auto mixed) {
    if (v != notPresent && v != mixed) field = v;
  };
  take(font.Height, value.Height, AttrNotPresent, AttrMixed);
  take(font.Width, value.Width, AttrNotPresent, AttrMixed);
  take(font.Weight, value.Weight, AttrNotPresent, AttrMixed);
  take(font.Italic, value.Italic, FontFlagNotPresent, FontFlagMixed);
  take(font.Underline, value.Underline, FontFlagNotPresent, FontFlagMixed);
  take(font.StrikeOut, value.StrikeOut, FontFlagNotPresent, FontFlagMixed);
  const std::string face = value.FaceNameText();
  // The face marker is tested on the first character, and an unchanged face is not set again.
  if (!face.empty() && face.front() != FaceNameMixed && face != font.FaceNameText())
    font.SetFaceName(face);
  // Nothing changed: no update, no modified flag, editor left alone.
  if (font == m_font) return;
  {
    TUpdateScope update(*this);
    m_font = font;
    Changed(ChangeFlag::Font | ChangeFlag::Geometry);
    SetModified(true);
  }
  // Runs after the update scope has closed, so the editor is rebuilt only once the font change is
  // complete.
  RefreshEditor();
}

void TEditObject::SetTextColor(TColor value) {
  if (value == m_textColor) return;
  // The early return spares RefreshEditor, which closes and reopens the editor.
  SetTextLook(m_textColor, value);
  RefreshEditor();
}

void TEditObject::SetTextBackColor(TColor value) { SetTextLook(m_textBackColor, value); }

void TEditObject::SetTextAlignment(std::int32_t value) {
  // Only 0, 1 and 2 are accepted; DrawShape paints 1 right-aligned, 2 centred, anything else left.
  if (value < 0 || value > 2 || value == m_alignment) return;
  SetTextLook(m_alignment, value);
  RefreshEditor();
}

void TEditObject::SetWordWrap(bool on) { SetTextLook(m_wordWrap, on); }

template <class V>
void TEditObject::SetTextLook(V& field, V value) {
  // Equal values change nothing; otherwise one look change inside an update scope.
  if (field == value) return;
  TUpdateScope update(*this);
  field = value;
  Changed(ChangeFlag::Look);
  SetModified(true);
}

// Null when there is no window or the window is not an editor host.
TEditorHost* TEditObject::Host() const { return dynamic_cast<TEditorHost*>(Window()); }

void TEditObject::DropEditor() {
  if (!m_editor) return;
  TInPlaceEditor* editor = m_editor;
  // m_editor is cleared and the handlers removed before Hide, so anything the editor triggers
  // while hiding finds no editor here.
  m_editor = nullptr;
  editor->OnChange = nullptr;
  editor->OnKey = nullptr;
  editor->Hide();
  // Without a host the editor is only hidden, not released.
  if (TEditorHost* host = Host()) host->ReleaseInPlaceEditor(editor);
}

void TEditObject::CloseEditor() {
  if (!m_editor) return;
  // Skipped while disposing, so overrides such as TTextObject's, which makes the object visible
  // again, do not run then.
  if (!IsDisposing()) DetachEditorEvents();
  DropEditor();
}

TInPlaceEditor* TEditObject::CreateEditor() {
  TEditorHost* host = Host();
  if (!host) return nullptr;
  TEditorSetup setup;
  // The wrap setting decides whether the editor takes several lines.
  setup.MultiLine = m_wordWrap;
  setup.Alignment = m_alignment;
  return host->CreateInPlaceEditor(EditorClass(), setup);
}

void TEditObject::EditorChanged() {
  // Text put in by ShowEditor is not reported as a user edit.
  if (!m_loadingEditor) TextEdited();
}

bool TEditObject::EditorKeyDown(TEditorKey key, std::uint32_t shift) {
  if (key == TEditorKey::Return) {
    // Ctrl+Return in a wrapping editor returns false, so the key is not consumed here.
    if ((shift & KeyShift::Ctrl) && m_wordWrap) return false;
    // Return ends editing through the host when there is one, otherwise through SetEditing(false),
    // which applies the text.
    if (TEditorHost* host = Host())
      host->EndTextEdit();
    else
      SetEditing(false);
    return true;
  }
  if (key == TEditorKey::Escape) {
    // Escape closes without applying, then restores the text saved when the editor was shown.
    CloseEditor();
    RestoreSavedText();
    if (TEditorHost* host = Host()) host->LeaveTextEdit();
    return true;
  }
  return false;
}

std::optional<TLogFont> TEditObject::CreateDeviceFont(const TRuler& ruler, bool upright) const {
  TLogFont f = m_font;
  f.Height = ruler.LogicalLengthY(m_font.Height);
  f.Width = std::max(ruler.LogicalLengthX(m_font.Width), 0);
  // A nonzero height that the ruler turns into 0 gives no font; BeginTextEdit then closes the
  // editor.
  if (f.Height == 0 && m_font.Height != 0) return std::nullopt;
  // Upright: the editor shows the text unrotated whatever the object's orientation.
  if (upright) f.Orientation = f.Escapement = 0;
  return f;
}

void TEditObject::AttachEditorEvents() {
  if (!m_editor) return;
  // Both lambdas capture this; DetachEditorEvents and DropEditor clear them before the editor can
  // outlive the object.
  m_editor->OnChange = [this] { EditorChanged(); };
  m_editor->OnKey = [this](TEditorKey key, std::uint32_t shift) {
    return EditorKeyDown(key, shift);
  };
}

void TEditObject::DetachEditorEvents() {
  if (!m_editor) return;
  m_editor->OnChange = nullptr;
  m_editor->OnKey = nullptr;
}

void TEditObject::ShowEditor() {
  if (!m_editor) return;
  // Suppresses EditorChanged while text is loaded; cleared again on an exception before
  // rethrowing, so later edits are still reported.
  m_loadingEditor = true;
  try {
    PlaceEditor();
    LoadEditText();
  } catch (...) {
    m_loadingEditor = false;
    throw;
  }
  m_loadingEditor = false;
  // Saved after loading, so Escape brings back the text shown when editing began.
  SaveTextForCancel();
  m_editor->Show();
  m_editor->SetFocus();
  m_editor->SelectAll();
}

void TEditObject::LoadEditText() {
  // Base edit objects only show this fixed text; TTextObject and TIntegerObject override it.
  if (m_editor) m_editor->SetText("?????");
}

bool TEditObject::BeginTextEdit() {
  // An object whose editor kind is None cannot be edited; any open editor is closed.
  if (EditorClass() == TEditorKind::None) {
    CloseEditor();
    return false;
  }
  // An editor already open is placed, loaded and shown again.
  if (m_editor) {
    ShowEditor();
    return true;
  }
  TModelWindow* window = Window();
  if (!window) return false;
  m_editor = CreateEditor();
  if (!m_editor) return false;
  // An editor created for a font that is too small is closed again at once.
  const std::optional<TLogFont> font = CreateDeviceFont(window->Ruler(), true);
  if (!font) {
    CloseEditor();
    return false;
  }
  m_editor->SetFont(*font);
  m_editor->SetColors(m_textBackColor == ColorNone ? TextSettings().PageColor : m_textBackColor,
                      m_textColor);
  AttachEditorEvents();
  ShowEditor();
  return true;
}

bool TEditObject::BeginTextEditAt(const TPoint& p) {
  (void)p;
  return BeginTextEdit();
}

void TEditObject::SetEditing(bool on) {
  if (on == IsEditing()) return;
  if (on) {
    BeginTextEdit();
  } else {
    // Applied first because ApplyEditText reads the editor's text, which CloseEditor releases.
    ApplyEditText();
    CloseEditor();
  }
}

void TEditObject::RefreshEditor() {
  if (!m_editor) return;
  // Keeps the selection, applies and closes, forces the update, then reopens with the new font and
  // alignment.
  int start = 0;
  int length = 0;
  m_editor->GetSelection(start, length);
  SetEditing(false);
  SetModified(true);
  UpdateIfModified();
  SetEditing(true);
  // Reopening can fail, for instance without a host or with a font too small, so m_editor is
  // checked again.
  if (m_editor) m_editor->SetSelection(start, length);
}

void TEditObject::SetFontSize(std::int32_t points) {
  // 2540/72 per point, rounded half to even and negated: 12 points give 423.33, stored as -423.
  const auto height =
      static_cast<std::int32_t>(-RoundHalfEven(static_cast<Extended>(2540) * points / 72));
  if (height == m_font.Height) return;
  TUpdateScope update(*this);
  m_font.Height = height;
  Changed(ChangeFlag::Font | ChangeFlag::Geometry);
  SetModified(true);
  RefreshEditor();
}

std::optional<TPoint> TEditObject::MeasureText(std::string_view text) const {
  TModelWindow* window = Window();
  TEditorHost* host = Host();
  TCanvas* canvas = host ? host->MeasureCanvas() : nullptr;
  // No window or measuring canvas gives no size; UpdateContents and FitFont then stop.
  if (!window || !canvas) return std::nullopt;
  const TRuler& ruler = window->Ruler();
  TLogFont f = m_font;
  f.Height = ruler.LogicalLengthY(m_font.Height);
  // A device height of zero or above is forced to -1 before measuring.
  if (f.Height >= 0) f.Height = -1;
  f.Width = std::max(ruler.LogicalLengthX(m_font.Width), 0);
  // The saver restores the canvas state when it leaves scope.
  TCanvasStateSaver saver(*canvas);
  canvas->SetFont(f);
  const TTextSize size = canvas->TextExtent(text);
  const TTextMetrics metrics = canvas->TextMetrics();
  // Width from the text extent, height from the font's line height, both converted back to logical
  // units.
  return TPoint{ruler.DeviceLengthToLogical(size.Width),
                ruler.DeviceLengthToLogical(metrics.Height)};
}

// ---------------------------------------------------------------------------------------------
// TTextObject

void TTextObject::InitDefaults() {
  TEditObject::InitDefaults();
  PutOptions(DrawOption::SelectableInSymbol | DrawOption::AffectsAxes, false);
  SetEditableOptions(EditableOptions() | DrawOption::SelectableInSymbol);
  m_wordWrap = true;
  m_alignment = 0;
  // Empty bounds until the text is placed.
  m_bounds = TRect{};
}

void TTextObject::AssignData(const TCopyObject& source) {
  TEditObject::AssignData(source);
  const auto& src = dynamic_cast<const TTextObject&>(source);
  m_text = src.m_text;
  m_textId = src.m_textId;
}

void TTextObject::ReadData(TExtReader& reader) {
  TEditObject::ReadData(reader);
  std::string text = reader.ReadString();
  // Files before kVersionWithCaptionIds lack the text number; 0 means plain text.
  const std::int32_t id = reader.FileVersion() >= kVersionWithCaptionIds ? reader.ReadInteger() : 0;
  m_text = std::move(text);
  m_textId = id;
}

void TTextObject::WriteData(TExtWriter& writer) const {
  TEditObject::WriteData(writer);
  writer.WriteString(m_text);
  writer.WriteInteger(m_textId);
}

std::string TTextObject::GetShownText() const {
  // A positive number shows its translation; zero or negative shows m_text.
  return m_textId > 0 ? TranslateNumber(m_textId) : m_text;
}

void TTextObject::SetText(const std::string& text) {
  const std::string normal = NormalizeLineBreaks(text);
  if (normal == GetShownText()) return;
  TUpdateScope update(*this);
  // The sign of m_textId records whether the text matches its translation; the smallest int32 has
  // no positive counterpart, so it becomes the largest.
  const std::int32_t id = m_textId == std::numeric_limits<std::int32_t>::min()
                              ? std::numeric_limits<std::int32_t>::max()
                              : std::abs(m_textId);
  // Example: with id 5, typing other text stores it and makes the id -5; typing the translation of
  // 5 again restores id 5 and clears m_text.
  if (id != 0 && TranslateNumber(id) == normal) {
    m_textId = id;
    m_text.clear();
  } else {
    m_text = normal;
    m_textId = -id;
  }
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

void TTextObject::SetTextId(std::int32_t n) {
  // Zero and negative numbers are ignored.
  if (n <= 0) return;
  TUpdateScope update(*this);
  m_textId = n;
  m_text.clear();
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

void TTextObject::UpdateContents() {
  const std::string shown = GetShownText();
  const auto lines = SplitLines(shown);
  std::int32_t w = 0;
  std::int32_t h = 0;
  for (std::string_view line : lines) {
    // An empty text is measured as one letter so it still gets one line's size.
    const auto size = MeasureText(shown.empty() ? std::string_view("E") : line);
    // Without a measurement the bounds stay as they are.
    if (!size) return;
    w = std::max(w, size->X);
    h = size->Y;
  }
  // Lines are stacked: 3 lines of height 40 take 120 across the text.
  const std::int64_t across = std::int64_t{h} * static_cast<std::int64_t>(lines.size());
  TRect r = m_bounds;
  // Each quarter keeps a different corner: at 900 the text runs up from the bottom-left, so the
  // top is moved; at 1800 it runs left from the bottom-right.
  switch (QuarterOrientation(m_font.Orientation)) {
    case 900:
      r.Right = Saturate32(r.Left + across);
      r.Top = Saturate32(std::int64_t{r.Bottom} - w);
      break;
    case 1800:
      r.Left = Saturate32(std::int64_t{r.Right} - w);
      r.Top = Saturate32(r.Bottom - across);
      break;
    case 2700:
      r.Right = Saturate32(r.Left + across);
      r.Bottom = Saturate32(std::int64_t{r.Top} + w);
      break;
    default:
      r.Right = Saturate32(std::int64_t{r.Left} + w);
      r.Bottom = Saturate32(r.Top + across);
      break;
  }
  PutBounds(r);
  Changed(ChangeFlag::Geometry);
  Repaint();
}

void TTextObject::SetBounds(const TRect& r) {
  TUpdateScope update(*this);
  const TRect before = m_bounds;
  TEditObject::SetBounds(r);
  // A move (a drag in Mode Move, the creation of a text) keeps the font as it is.
  const auto width = [](const TRect& b) { return std::int64_t{b.Right} - b.Left; };
  const auto height = [](const TRect& b) { return std::int64_t{b.Bottom} - b.Top; };
  // Only a change of size refits the font; a pure move keeps it.
  if (width(before) != width(m_bounds) || height(before) != height(m_bounds)) FitFont();
}

void TTextObject::Transform(const TTransformMapping& mapping) {
  TUpdateScope update(*this);
  TEditObject::Transform(mapping);
  // After a transform the font is refitted to the new bounds.
  FitFont();
}

void TTextObject::EndDrag(TDragInfo& drag) {
  // Only drags other than moves refit.
  if (drag.Mode != DragMode::Move) FitFont();
  TEditObject::EndDrag(drag);
}

void TTextObject::SnapToGrid(TRect& area) {
  if (!Window()) return;
  TUpdateScope update(*this);
  TEditObject::SnapToGrid(area);
  Changed(ChangeFlag::Geometry);
}

void TTextObject::RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) {
  TUpdateScope update(*this);
  TEditObject::RotateOrFlip(doubledAxis, kind);
  std::int64_t o = m_font.Orientation;
  // Quarter turns change the orientation only with Rotate set, a vertical flip adds 1800 only with
  // FlipVert set, and a horizontal flip never changes it.
  if (HasOption(DrawOption::Rotate) && kind == TTurnKind::Clockwise)
    o -= 900;
  else if (HasOption(DrawOption::Rotate) && kind == TTurnKind::CounterClockwise)
    o += 900;
  else if (HasOption(DrawOption::FlipVert) && kind == TTurnKind::FlipVertical)
    o += 1800;
  // Wrapped into 0..3599; escapement is set equal so the line direction follows the characters.
  o %= 3600;
  if (o < 0) o += 3600;
  m_font.Orientation = m_font.Escapement = static_cast<std::int32_t>(o);
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

void TTextObject::FitFont() {
  // Nothing is fitted without a window to measure in or with empty m_text.
  if (!Window() || m_text.empty()) return;
  std::int64_t boxW = std::llabs(std::int64_t{m_bounds.Right} - m_bounds.Left);
  std::int64_t boxH = std::llabs(std::int64_t{m_bounds.Bottom} - m_bounds.Top);
  const std::int32_t q = QuarterOrientation(m_font.Orientation);
  // For sideways quarters the extents are swapped so boxW lies along the text.
  if (q == 900 || q == 2700) std::swap(boxW, boxH);
  if (boxW == 0 || boxH == 0) return;
  const std::string shown = GetShownText();
  const auto lines = SplitLines(shown);
  const auto n = static_cast<std::int64_t>(lines.size());
  std::int64_t c = 1;
  // c is the longest line in characters, at least 1.
  for (std::string_view line : lines) c = std::max<std::int64_t>(c, CharCount(line));

  const TLogFont before = m_font;
  auto measure = [&](std::int64_t& w, std::int64_t& h) {
    w = 0;
    h = 0;
    for (std::string_view line : lines) {
      const auto size = MeasureText(line);
      if (!size) return false;
      w = std::max<std::int64_t>(w, size->X);
      h = size->Y;
    }
    return true;
  };
  // Starting guess: box 300 by 120 with 2 lines and 10 characters gives height -60 and width 30.
  m_font.Height = Saturate32(-(boxH / n));
  m_font.Width = Saturate32(boxW / c);
  std::int64_t w = 0;
  std::int64_t h = 0;
  if (!measure(w, h)) {
    // If measuring fails the font is restored.
    m_font = before;
    return;
  }

  // The height first: n lines of height h are to fill boxH exactly.
  // The step shrinks each time the error changes its sign, so the search closes in on the
  // exact height instead of stalling on one side of it.
  std::int64_t error = n * h - boxH;
  int side = Sign(error);
  // The first step is the gap between the wanted line height and the measured one, or 2 when they
  // agree.
  std::int64_t step = std::llabs(boxH / n - h);
  if (step == 0) step = 2;
  for (int i = 0; error != 0 && step > 0 && i < MaxFitSteps; ++i) {
    if (Sign(error) != side) {
      side = Sign(error);
      // Each change of side divides the step by 4 from 9 up, else by 2: 20 becomes 5, 2, 1, then 0
      // and the loop ends.
      step = step >= 9 ? step / 4 : step / 2;
      if (step == 0) break;
    }
    const std::int32_t old = m_font.Height;
    if (error > 0)
      m_font.Height = Saturate32(std::min<std::int64_t>(std::int64_t{m_font.Height} + step, -1));
    else
      m_font.Height = Saturate32(std::int64_t{m_font.Height} - step);
    // At the smallest (or largest) height the text still does not fit: nothing more to gain.
    if (m_font.Height == old) break;
    if (!measure(w, h)) break;
    // While the height is searched, lines too wide lose one width unit per step.
    if (w > boxW && m_font.Width > 0) --m_font.Width;
    error = n * h - boxH;
  }

  // Then the width: the widest line is to fill boxW.
  error = w - boxW;
  side = Sign(error);
  // Width step: the gap spread over the longest line's characters, at least 1.
  step = std::max<std::int64_t>(std::llabs(boxW - w) / c, 1);
  for (int i = 0; error != 0 && step > 0 && i < MaxFitSteps; ++i) {
    if (Sign(error) != side) {
      side = Sign(error);
      step = step >= 9 ? step / 4 : step / 2;
      if (step == 0) break;
    }
    const std::int32_t old = m_font.Width;
    if (error > 0)
      m_font.Width = Saturate32(std::max<std::int64_t>(std::int64_t{m_font.Width} - step, 1));
    else
      m_font.Width = Saturate32(std::int64_t{m_font.Width} + step);
    if (m_font.Width == old || m_font.Width > MaxFontWidth) break;
    if (!measure(w, h)) break;
    error = w - boxW;
  }
  // Marked modified in any case; Changed is sent only when the font really differs.
  SetModified(true);
  if (!(m_font == before)) Changed(ChangeFlag::Font | ChangeFlag::Geometry);
}

void TTextObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  TLogFont f = m_font;
  f.Height = ruler.LogicalLengthY(m_font.Height);
  f.Width = std::max(ruler.LogicalLengthX(m_font.Width), 0);
  // Device heights of 8 or less switch to this face with width 0.
  if (std::abs(std::int64_t{f.Height}) <= 8) {
    f.SetFaceName("Small Fonts");
    f.Width = 0;
  }
  canvas.SetFont(f);
  canvas.SetTextColor(m_textColor);
  if (m_textBackColor == ColorNone) {
    canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  } else {
    canvas.SetBackgroundMode(TBackgroundMode::Opaque);
    canvas.SetBackgroundColor(m_textBackColor);
  }
  const TRect dev = DeviceBounds(ruler);
  const TTextMetrics metrics = canvas.TextMetrics();
  // A line height of at most 1 draws pixels along the top edge alternating text and back colour.
  if (metrics.Height <= 1) {
    // Too small to read: a dotted line marks where the text is.
    for (std::int32_t x = dev.Left; x < dev.Right; ++x)
      canvas.SetPixel(TPoint{x, dev.Top}, (x - dev.Left) % 2 ? m_textBackColor : m_textColor);
    return;
  }
  TPoint start;
  TPoint dir;
  TPoint across;
  std::int64_t extent = 0;
  // Each quarter picks the start corner, the direction along a line, and the direction in which
  // further lines stack.
  switch (QuarterOrientation(m_font.Orientation)) {
    case 900:
      start = {dev.Left, dev.Bottom}, dir = {0, -1}, across = {1, 0};
      extent = std::int64_t{dev.Bottom} - dev.Top;
      break;
    case 1800:
      start = {dev.Right, dev.Bottom}, dir = {-1, 0}, across = {0, -1};
      extent = std::int64_t{dev.Right} - dev.Left;
      break;
    case 2700:
      start = {dev.Right, dev.Top}, dir = {0, 1}, across = {-1, 0};
      extent = std::int64_t{dev.Bottom} - dev.Top;
      break;
    default:
      start = {dev.Left, dev.Top}, dir = {1, 0}, across = {0, 1};
      extent = std::int64_t{dev.Right} - dev.Left;
      break;
  }
  THorzTextAlign align = THorzTextAlign::Left;
  if (m_alignment == 1) {
    align = THorzTextAlign::Right;
  } else if (m_alignment == 2) {
    align = THorzTextAlign::Center;
    extent /= 2;
  } else {
    extent = 0;
  }
  canvas.SetTextAlign(align, TVertTextAlign::Top);
  const std::string shown = GetShownText();
  std::int64_t offset = 0;
  for (std::string_view line : SplitLines(shown)) {
    const TPoint at{Saturate32(start.X + dir.X * extent + across.X * offset),
                    Saturate32(start.Y + dir.Y * extent + across.Y * offset)};
    canvas.TextOut(at, line);
    // Each line is placed one line height further across.
    offset += metrics.Height;
  }
}

void TTextObject::PlaceEditor() {
  TModelWindow* window = Window();
  if (!m_editor || !window) return;
  const TRuler& ruler = window->Ruler();
  TRect r = DeviceBounds(ruler);
  // Bounds of zero width or height give a square editor one line height plus external leading on a
  // side.
  if (m_bounds.Left == m_bounds.Right || m_bounds.Top == m_bounds.Bottom) {
    int side = 0;
    TEditorHost* host = Host();
    TCanvas* canvas = host ? host->MeasureCanvas() : nullptr;
    const std::optional<TLogFont> font = CreateDeviceFont(ruler, true);
    if (canvas && font) {
      TCanvasStateSaver saver(*canvas);
      canvas->SetFont(*font);
      // The extent of this sample is discarded; only the metrics read after it are used.
      canvas->TextExtent("\xC3\x84\xC3\xA7");
      const TTextMetrics m = canvas->TextMetrics();
      side = m.Height + m.ExternalLeading;
    }
    r = TRect{r.Left, r.Top, r.Left + side, r.Top + side};
  }
  const std::int32_t q = QuarterOrientation(m_font.Orientation);
  // The editor shows text upright, so a sideways rectangle is turned about its centre:
  // {0,0,100,20} becomes {40,-40,60,60}.
  if (q == 900 || q == 2700) {
    const std::int64_t cx2 = std::int64_t{r.Left} + r.Right;
    const std::int64_t cy2 = std::int64_t{r.Top} + r.Bottom;
    const std::int64_t w = std::int64_t{r.Right} - r.Left;
    const std::int64_t h = std::int64_t{r.Bottom} - r.Top;
    r = NormalizeRect(TRect{Saturate32((cx2 - h) / 2), Saturate32((cy2 - w) / 2),
                            Saturate32((cx2 + h) / 2), Saturate32((cy2 + w) / 2)});
  }
  m_editor->Place(r);
}

void TTextObject::DetachEditorEvents() {
  TEditObject::DetachEditorEvents();
  // ShowEditor hid the object while its editor was open; detaching shows it again.
  SetVisible(true);
}

void TTextObject::ShowEditor() {
  TEditObject::ShowEditor();
  // Hidden while the editor shows its text.
  if (m_editor) SetVisible(false);
}

void TTextObject::LoadEditText() {
  if (m_editor) m_editor->SetText(GetShownText());
}

void TTextObject::ApplyEditText() {
  if (!m_editor) return;
  const std::string text = NormalizeLineBreaks(m_editor->Text());
  if (text == GetShownText()) return;
  SetText(text);
  // Marked modified and updated at once so the new text takes effect before the editor closes.
  SetModified(true);
  UpdateIfModified();
}

// ---------------------------------------------------------------------------------------------
// TIntegerObject

void TIntegerObject::InitDefaults() {
  TTextObject::InitDefaults();
  MinValue = 0;
  MaxValue = 0x7FFFFFFF;
}

void TIntegerObject::AssignData(const TCopyObject& source) {
  TTextObject::AssignData(source);
  const auto& src = dynamic_cast<const TIntegerObject&>(source);
  MinValue = src.MinValue;
  MaxValue = src.MaxValue;
}

void TIntegerObject::ReadData(TExtReader& reader) {
  TTextObject::ReadData(reader);
  const std::int32_t minValue = reader.ReadInteger();
  const std::int32_t maxValue = reader.ReadInteger();
  MinValue = minValue;
  MaxValue = maxValue;
}

void TIntegerObject::WriteData(TExtWriter& writer) const {
  TTextObject::WriteData(writer);
  writer.WriteInteger(MinValue);
  writer.WriteInteger(MaxValue);
}

void TIntegerObject::LoadEditText() {
  if (!m_editor) return;
  // The range is set before the text is loaded.
  m_editor->SetRange(MinValue, MaxValue);
  TTextObject::LoadEditText();
}

void TIntegerObject::ApplyEditText() {
  if (!m_editor) return;
  std::string text = m_editor->Text();
  if (text == m_text) return;
  // An empty entry counts as 0.
  if (text.empty()) text = "0";
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // MinValue above MaxValue turns the range off: with 10 and 5 any parsed value passes.
  const bool inRange = MinValue > MaxValue || (value >= MinValue && value <= MaxValue);
  // Text that is not a plain decimal int32 with nothing after it, or out of range, brings back the
  // saved text.
  if (ec != std::errc() || ptr != end || !inRange) {
    RestoreSavedText();
    return;
  }
  TUpdateScope update(*this);
  m_text = text;
  // A typed number is plain text; any text number is dropped.
  m_textId = 0;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
  // The bounds are resized to the new number.
  UpdateContents();
}

// ---------------------------------------------------------------------------------------------
// Registration and block labels

namespace {

TDrawObject* CreateBlockLabel(TBlockObject& block, int points) {
  (void)block;
  // The block is not used; the label gets the given size and centred alignment.
  auto* label = NewObject<TTextObject>();
  label->SetFontSize(points);
  label->SetTextAlignment(2);
  return label;
}

std::string LabelText(const TDrawObject& label) {
  const auto* text = dynamic_cast<const TTextObject*>(&label);
  // A label that is not a text object gives an empty string.
  return text ? text->GetShownText() : std::string();
}

void SetLabelTextHook(TDrawObject& label, const std::string& text) {
  if (auto* t = dynamic_cast<TTextObject*>(&label)) t->SetText(text);
}

void SetLabelTextIdHook(TDrawObject& label, std::int32_t id) {
  if (auto* t = dynamic_cast<TTextObject*>(&label)) t->SetTextId(id);
}

}  // namespace

void RegisterTextClasses() {
  RegisterCopyClass<TTextObject>(ClassIds::TTextObject);
  RegisterCopyClass<TIntegerObject>(ClassIds::TIntegerObject);
  RegisterGridClasses();
  TLabelHooks hooks;
  hooks.CreateLabel = &CreateBlockLabel;
  hooks.GetText = &LabelText;
  hooks.SetText = &SetLabelTextHook;
  hooks.SetTextId = &SetLabelTextIdHook;
  // The hooks let block code create and edit labels through plain function pointers.
  SetLabelHooks(hooks);
}

}  // namespace cvx
