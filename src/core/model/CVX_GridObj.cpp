// SPDX-License-Identifier: GPL-3.0-or-later
// Tables: cell geometry, column widths, the current cell of in-place editing, painting,
// storing, and the parameter displays of blocks.
#include "model/CVX_GridObj.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "model/CVX_ClassIds.h"
#include "model/CVX_RectOps.h"

namespace cvx {

namespace {

// Reads a table dimension and refuses anything outside 1 .. MaxCount. The position is taken before
// the read, so the error reports where the bad value starts rather than the byte after it.
std::int32_t ReadCount(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  const std::int32_t n = reader.ReadInteger();
  if (n < 1 || n > TGridObject::MaxCount) throw EReadError(TReadFault::InvalidValue, at);
  return n;
}

// Reads one width or height. Zero is accepted, so zero-wide columns and zero-high rows can come
// from a file, but negative values are refused at the value's own position.
std::int32_t ReadSize(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  const std::int32_t n = reader.ReadInteger();
  if (n < 0) throw EReadError(TReadFault::InvalidValue, at);
  return n;
}

// The optional table of per-column (per-row) sizes: a boolean, then count integers.
std::vector<std::int32_t> ReadSizes(TExtReader& reader, std::int32_t count) {
  // An absent table comes back empty, which the getters treat as "every entry uses the default
  // size".
  std::vector<std::int32_t> sizes;
  if (!reader.ReadBoolean()) return sizes;
  // The count is checked before the vector reserves memory for it, so a huge stored count is
  // vetted first.
  reader.CheckCount(count, 2);  // an integer takes at least two bytes
  sizes.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) sizes.push_back(ReadSize(reader));
  return sizes;
}

// Mirrors ReadSizes: a presence flag, then the entries. For the file to read back, a non-empty
// vector must hold exactly ColCount (or RowCount) entries. SetSize, SetColWidth and SetRowHeight
// keep that size.
void WriteSizes(TExtWriter& writer, const std::vector<std::int32_t>& sizes) {
  writer.WriteBoolean(!sizes.empty());
  for (std::int32_t s : sizes) writer.WriteInteger(s);
}

// The common part of two rectangles; the empty rectangle when they do not meet.
TRect Intersection(const TRect& a, const TRect& b) {
  // Example: {0,0,10,10} and {5,5,20,20} give {5,5,10,10}. Rectangles that only touch, such as
  // {0,0,10,10} and {10,0,20,10}, give Left == Right and so the empty rectangle.
  const TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                std::min(a.Bottom, b.Bottom)};
  return r.Left < r.Right && r.Top < r.Bottom ? r : TRect{};
}

// The hit rectangle of a table handle: 10 x 10 device units centred on the point.
TRect HandleSquare(const TPoint& device) {
  // The offsets are computed in 64 bits and then saturated, so a point near the int32 limits
  // yields a clipped square instead of wrapping. Example: (100, 50) gives {95, 45, 105, 55}.
  constexpr std::int64_t size = 10;
  return TRect{Saturate32(device.X - size / 2), Saturate32(device.Y - size / 2),
               Saturate32(device.X - size / 2 + size), Saturate32(device.Y - size / 2 + size)};
}

// Handle numbers equal to these drag-mode values would be indistinguishable from the mode itself
// when stored in THandle::Kind and TDragInfo::Mode. SetupHandles uses this test to keep such
// divider handles inactive.
bool IsSpecialMode(std::int32_t number) {
  return number == DragMode::Move || number == DragMode::Create || number == DragMode::CreateDone;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TGridObject

void TGridObject::InitDefaults() {
  TEditObject::InitDefaults();
  PutOptions(DrawOption::Grid, true);
  // 7 is VertLines | HorzLines | Outline (1 | 2 | 4), so a new table draws its outline and all
  // inner lines.
  m_gridOptions = 7;
  m_colWidth = 640;
  m_rowHeight = 600;
  m_colCount = 5;
  m_rowCount = 5;
  m_colWidths.clear();
  m_rowHeights.clear();
  m_currentCell = TPoint{};
  // Bounds must be rebuilt from the counts and default sizes just set. Example: 5 x 640 by 5 x 600
  // gives {0, 0, 3200, 3000}.
  m_bounds = TRect{0, 0, m_colCount * m_colWidth, m_rowCount * m_rowHeight};
}

void TGridObject::AssignData(const TCopyObject& source) {
  TEditObject::AssignData(source);
  // The reference dynamic_cast throws std::bad_cast when the source is not a TGridObject, after
  // the base part has already been copied.
  const auto& src = dynamic_cast<const TGridObject&>(source);
  m_colWidth = src.m_colWidth;
  m_rowHeight = src.m_rowHeight;
  m_rowCount = src.m_rowCount;
  m_colCount = src.m_colCount;
  m_currentCell = src.m_currentCell;
  m_gridOptions = src.m_gridOptions;
  m_colWidths = src.m_colWidths;
  m_rowHeights = src.m_rowHeights;
}

// Every field is read into a local first and members are assigned only after the last read
// succeeds. A throw anywhere therefore leaves the object's own table fields untouched.
void TGridObject::ReadData(TExtReader& reader) {
  TEditObject::ReadData(reader);
  const std::int32_t colWidth = ReadSize(reader);
  const std::int32_t rowHeight = ReadSize(reader);
  const std::int32_t rowCount = ReadCount(reader);
  const std::int32_t colCount = ReadCount(reader);
  const std::int64_t at = reader.Position();
  const TPoint current = reader.ReadPoint();
  // The current cell is checked against the counts just read, not the old ones, because they
  // become the new table size.
  if (current.X < 0 || current.X >= colCount || current.Y < 0 || current.Y >= rowCount)
    throw EReadError(TReadFault::InvalidValue, at);
  const std::int32_t options = reader.ReadInteger();
  // Each size table must hold exactly as many entries as the count read before it.
  std::vector<std::int32_t> colWidths = ReadSizes(reader, colCount);
  std::vector<std::int32_t> rowHeights = ReadSizes(reader, rowCount);
  m_colWidth = colWidth;
  m_rowHeight = rowHeight;
  m_rowCount = rowCount;
  m_colCount = colCount;
  m_currentCell = current;
  m_gridOptions = options;
  m_colWidths = std::move(colWidths);
  m_rowHeights = std::move(rowHeights);
}

void TGridObject::WriteData(TExtWriter& writer) const {
  TEditObject::WriteData(writer);
  writer.WriteInteger(m_colWidth);
  writer.WriteInteger(m_rowHeight);
  writer.WriteInteger(m_rowCount);
  writer.WriteInteger(m_colCount);
  writer.WritePoint(m_currentCell);
  writer.WriteInteger(m_gridOptions);
  WriteSizes(writer, m_colWidths);
  WriteSizes(writer, m_rowHeights);
}

// Columns outside the table are 0 wide. This is what lets CellRect and CellAt treat missing
// columns as contributing nothing.
std::int32_t TGridObject::GetColWidth(std::int32_t index) const {
  if (index < 0 || index >= m_colCount) return 0;
  return m_colWidths.empty() ? m_colWidth : m_colWidths[static_cast<std::size_t>(index)];
}

std::int32_t TGridObject::GetRowHeight(std::int32_t index) const {
  if (index < 0 || index >= m_rowCount) return 0;
  return m_rowHeights.empty() ? m_rowHeight : m_rowHeights[static_cast<std::size_t>(index)];
}

// Summed in 64 bits: up to MaxCount entries of up to INT32_MAX each can exceed 32 bits. Callers
// saturate the result when forming coordinates.
std::int64_t TGridObject::TotalWidth() const {
  if (m_colWidths.empty()) return std::int64_t{m_colWidth} * m_colCount;
  std::int64_t sum = 0;
  for (std::int32_t w : m_colWidths) sum += w;
  return sum;
}

std::int64_t TGridObject::TotalHeight() const {
  if (m_rowHeights.empty()) return std::int64_t{m_rowHeight} * m_rowCount;
  std::int64_t sum = 0;
  for (std::int32_t h : m_rowHeights) sum += h;
  return sum;
}

// Keeps the top-left corner and recomputes the right and bottom edges from the cell sizes,
// restoring the rule that the bounds span exactly the cells.
void TGridObject::UpdateContents() {
  PutBounds(TRect{m_bounds.Left, m_bounds.Top, Saturate32(m_bounds.Left + TotalWidth()),
                  Saturate32(m_bounds.Top + TotalHeight())});
}

void TGridObject::SetBounds(const TRect& r) {
  // Only the normalized top-left of r is used; r's size is ignored. Example: {500, 400, 0, 0}
  // normalizes to {0, 0, 500, 400}, and the table is placed at (0, 0) with its own width and
  // height.
  const TRect n = NormalizeRect(r);
  PutBounds(
      TRect{n.Left, n.Top, Saturate32(n.Left + TotalWidth()), Saturate32(n.Top + TotalHeight())});
}

void TGridObject::RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) {
  // The update scope groups the move and the change notification into one update.
  TUpdateScope update(*this);
  MoveCenterTo(TurnPoint(doubledAxis, kind, GetCenter()));
  SetModified(true);
  Changed(ChangeFlag::Geometry);
}

TRect TGridObject::CellRect(std::int32_t col, std::int32_t row) const {
  // Offsets run up to std::min(col, ColCount), so a col beyond the table stops at the right edge.
  // Example with 640-wide columns and Left 0: col 2 gives left 1280 and right 1920.
  std::int64_t left = m_bounds.Left;
  for (std::int32_t i = 0; i < std::min(col, m_colCount); ++i) left += GetColWidth(i);
  std::int64_t top = m_bounds.Top;
  for (std::int32_t i = 0; i < std::min(row, m_rowCount); ++i) top += GetRowHeight(i);
  // A negative or too-large col or row has zero width or height through GetColWidth/GetRowHeight,
  // giving an empty rectangle at that edge.
  return TRect{Saturate32(left), Saturate32(top), Saturate32(left + GetColWidth(col)),
               Saturate32(top + GetRowHeight(row))};
}

TPoint TGridObject::CellAt(const TPoint& p) const {
  // Both coordinates become -1 as soon as the point lies left of or above the table, even if the
  // other coordinate would fall inside.
  if (p.X < m_bounds.Left || p.Y < m_bounds.Top) return TPoint{-1, -1};
  TPoint cell{-1, -1};
  std::int64_t edge = m_bounds.Left;
  for (std::int32_t i = 0; i < m_colCount; ++i) {
    edge += GetColWidth(i);
    // Strictly greater, so a point exactly on a divider belongs to the column on its right.
    // Example with 640-wide columns from 0: x 640 gives column 1, x 639 gives column 0. A
    // zero-wide column never advances the edge, so it is never returned.
    if (edge > p.X) {
      cell.X = i;
      break;
    }
  }
  edge = m_bounds.Top;
  for (std::int32_t i = 0; i < m_rowCount; ++i) {
    edge += GetRowHeight(i);
    if (edge > p.Y) {
      cell.Y = i;
      break;
    }
  }
  return cell;
}

bool TGridObject::IsCellValid(std::int32_t col, std::int32_t row) const {
  return col >= 0 && col < m_colCount && row >= 0 && row < m_rowCount;
}

bool TGridObject::CellRightAligned(std::int32_t col, std::int32_t row) const {
  (void)col, (void)row;
  return false;
}

TColor TGridObject::CellTextColor(std::int32_t col, std::int32_t row) const {
  (void)col, (void)row;
  return m_textColor;
}

std::string TGridObject::CellText(std::int32_t col, std::int32_t row) const {
  (void)col, (void)row;
  return {};
}

void TGridObject::PutCellText(std::int32_t col, std::int32_t row, const std::string& text) {
  (void)col, (void)row, (void)text;
}

bool TGridObject::CanEditTextAt(const TPoint& p) const {
  // Both coordinates at the int32 minimum mark "no point"; such a point never allows editing.
  constexpr std::int32_t absent = std::numeric_limits<std::int32_t>::min();
  if (p.X == absent && p.Y == absent) return false;
  const TPoint cell = CellAt(p);
  return IsCellValid(cell.X, cell.Y);
}

void TGridObject::SetSize(std::int32_t cols, std::int32_t rows) {
  // Clamping first means out-of-range requests still change the size. Example: SetSize(0, 20000)
  // gives 1 column and MaxCount rows.
  cols = std::clamp(cols, 1, MaxCount);
  rows = std::clamp(rows, 1, MaxCount);
  if (cols == m_colCount && rows == m_rowCount) return;
  TUpdateScope update(*this);
  // Per-column widths are only kept when already in use. Added columns take the default width, and
  // removed ones are dropped, so the vector stays ColCount long.
  if (!m_colWidths.empty()) m_colWidths.resize(static_cast<std::size_t>(cols), m_colWidth);
  if (!m_rowHeights.empty()) m_rowHeights.resize(static_cast<std::size_t>(rows), m_rowHeight);
  m_colCount = cols;
  m_rowCount = rows;
  // The current cell is pulled inside the new table so that later CellText and editor calls
  // address an existing cell.
  m_currentCell = TPoint{std::min(m_currentCell.X, cols - 1), std::min(m_currentCell.Y, rows - 1)};
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TGridObject::SetColWidth(std::int32_t index, std::int32_t width) {
  if (index < 0 || index >= m_colCount) return;
  width = std::max(width, 0);
  // Equal widths return early, so the object is not marked modified and no update is sent.
  if (width == GetColWidth(index)) return;
  TUpdateScope update(*this);
  // The first individual width turns the implicit "all default" state into an explicit table.
  // Example: 5 columns of 640, setting index 2 to 800, gives {640, 640, 800, 640, 640}.
  if (m_colWidths.empty()) m_colWidths.assign(static_cast<std::size_t>(m_colCount), m_colWidth);
  m_colWidths[static_cast<std::size_t>(index)] = width;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TGridObject::SetRowHeight(std::int32_t index, std::int32_t height) {
  if (index < 0 || index >= m_rowCount) return;
  height = std::max(height, 0);
  if (height == GetRowHeight(index)) return;
  TUpdateScope update(*this);
  if (m_rowHeights.empty()) m_rowHeights.assign(static_cast<std::size_t>(m_rowCount), m_rowHeight);
  m_rowHeights[static_cast<std::size_t>(index)] = height;
  Changed(ChangeFlag::Geometry);
  SetModified(true);
}

void TGridObject::SetGridOptions(std::int32_t options) {
  if (options == m_gridOptions) return;
  TUpdateScope update(*this);
  m_gridOptions = options;
  // Grid options only change which lines are drawn, so a Look change is sent rather than a
  // Geometry change.
  Changed(ChangeFlag::Look);
  SetModified(true);
}

// The left edge of column `divider`, which is where the divider between it and the previous column
// lies.
std::int32_t TGridObject::DividerX(std::int32_t divider) const { return CellRect(divider, 0).Left; }

std::int32_t TGridObject::DragDivider(std::int32_t divider, std::int32_t dx) {
  // Divider 0 would be the table's left edge and ColCount its right edge; neither is a divider, so
  // both are ignored.
  if (divider < 1 || divider >= m_colCount) return 0;
  const std::int32_t column = divider - 1;
  const std::int32_t last = m_colCount - 1;
  // The limit keeps both columns non-negative and the total width unchanged. Example with five
  // 640-wide columns and divider 2: dx -1000 becomes -640 (column 1 → 0, last → 1280), and dx
  // +1000 becomes +640 (column 1 → 1280, last → 0).
  const std::int64_t limited =
      std::clamp<std::int64_t>(dx, -std::int64_t{GetColWidth(column)}, GetColWidth(last));
  if (limited == 0) return 0;
  // One scope around both SetColWidth calls, so the two width changes reach observers as one
  // update.
  TUpdateScope update(*this);
  SetColWidth(column, Saturate32(GetColWidth(column) + limited));
  SetColWidth(last, Saturate32(GetColWidth(last) - limited));
  return static_cast<std::int32_t>(limited);
}

void TGridObject::ResizeLastColumn(std::int32_t dx) {
  const std::int32_t last = m_colCount - 1;
  // The sum is formed in 64 bits and floored at 0 before saturating. Example: width 640 and dx
  // -1000 give 0.
  SetColWidth(last, Saturate32(std::max<std::int64_t>(std::int64_t{GetColWidth(last)} + dx, 0)));
}

void TGridObject::RepaintCell(std::int32_t col, std::int32_t row) {
  // Only the part of the cell inside the bounds is invalidated. Without a window nothing happens.
  if (TModelWindow* window = Window())
    window->InvalidateModelRect(Intersection(CellRect(col, row), m_bounds), 1, true);
}

void TGridObject::MoveCurrentCell(TCellMove direction) {
  if (!IsEditing()) return;
  const TPoint start = m_currentCell;
  TPoint cell = start;
  // Steps at least once, then continues past invalid cells. If no valid cell is found it stops on
  // its way back to the start, so the loop always ends.
  do {
    switch (direction) {
      case TCellMove::Right:
        // Moving right off the last column wraps to the next row, and from the last row back to
        // row 0. Example in 5 x 5: (4, 2) → (0, 3), and (4, 4) → (0, 0).
        if (++cell.X >= m_colCount) cell.X = 0, cell.Y = cell.Y + 1 >= m_rowCount ? 0 : cell.Y + 1;
        break;
      case TCellMove::Left:
        if (--cell.X < 0)
          cell.X = m_colCount - 1, cell.Y = cell.Y < 1 ? m_rowCount - 1 : cell.Y - 1;
        break;
      case TCellMove::Down:
        // Down and Up move along columns the same way: leaving the last row wraps to the top of
        // the next column.
        if (++cell.Y >= m_rowCount) cell.Y = 0, cell.X = cell.X + 1 >= m_colCount ? 0 : cell.X + 1;
        break;
      case TCellMove::Up:
        if (--cell.Y < 0)
          cell.Y = m_rowCount - 1, cell.X = cell.X < 1 ? m_colCount - 1 : cell.X - 1;
        break;
    }
  } while (!IsCellValid(cell.X, cell.Y) && !(cell == start));
  // The editor text must be applied while m_currentCell still names the old cell, because
  // ApplyEditText writes to the current cell.
  ApplyEditText();
  RepaintCell(start.X, start.Y);
  m_currentCell = cell;
  BeginTextEdit();
}

bool TGridObject::EditorKeyDown(TEditorKey key, std::uint32_t shift) {
  // The base class gets the key first. Return and Escape are then left to the caller, not to cell
  // navigation.
  if (TEditObject::EditorKeyDown(key, shift)) return true;
  if (key == TEditorKey::Return || key == TEditorKey::Escape) return false;
  switch (key) {
    case TEditorKey::Tab:
      MoveCurrentCell((shift & KeyShift::Shift) ? TCellMove::Left : TCellMove::Right);
      return true;
    case TEditorKey::Up:
      MoveCurrentCell(TCellMove::Up);
      return true;
    case TEditorKey::Down:
      MoveCurrentCell(TCellMove::Down);
      return true;
    default:
      return false;
  }
}

bool TGridObject::BeginTextEditAt(const TPoint& p) {
  // Pending text is committed to the old current cell before the current cell changes.
  if (IsEditing()) ApplyEditText();
  const TPoint cell = CellAt(p);
  // An invalid target does not change the current cell. The text applied above stays applied.
  if (!IsCellValid(cell.X, cell.Y)) return false;
  // The old cell is repainted so that it is drawn again without the editor.
  RepaintCell(m_currentCell.X, m_currentCell.Y);
  m_currentCell = cell;
  return BeginTextEdit();
}

void TGridObject::PlaceEditor() {
  TModelWindow* window = Window();
  if (!m_editor || !window) return;
  // The editor covers only the visible part of the cell; a cell clipped away entirely gets no
  // placement.
  const TRect cell = Intersection(CellRect(m_currentCell.X, m_currentCell.Y), m_bounds);
  if (IsEmptyRect(cell)) return;
  TRect r = DeviceRect(window->Ruler(), cell);
  const std::int32_t q = QuarterOrientation(m_font.Orientation);
  // For text turned by 90 or 270 degrees, width and height swap around the same centre. Doubled
  // coordinates keep the centre exact. Example: {0,0,100,20} gives cx2 100, cy2 20 and becomes
  // {40,-40,60,60}, which is 20 wide and 100 high around (50,10).
  if (q == 900 || q == 2700) {
    const std::int64_t cx2 = std::int64_t{r.Left} + r.Right;
    const std::int64_t cy2 = std::int64_t{r.Top} + r.Bottom;
    const std::int64_t w = std::int64_t{r.Right} - r.Left;
    const std::int64_t h = std::int64_t{r.Bottom} - r.Top;
    r = NormalizeRect(TRect{Saturate32((cx2 - h) / 2), Saturate32((cy2 - w) / 2),
                            Saturate32((cx2 + h) / 2), Saturate32((cy2 + w) / 2)});
  }
  m_editor->SetMinWidth(r.Right - r.Left);
  // The editor rectangle is one device unit larger than the cell at the right and bottom.
  m_editor->Place(TRect{r.Left, r.Top, Saturate32(std::int64_t{r.Right} + 1),
                        Saturate32(std::int64_t{r.Bottom} + 1)});
}

void TGridObject::LoadEditText() {
  if (m_editor) m_editor->SetText(CellText(m_currentCell.X, m_currentCell.Y));
}

void TGridObject::ApplyEditText() {
  if (!m_editor) return;
  const std::string text = m_editor->Text();
  // An unchanged text returns early, so leaving a cell without editing never marks the object
  // modified.
  if (text == CellText(m_currentCell.X, m_currentCell.Y)) return;
  PutCellText(m_currentCell.X, m_currentCell.Y, text);
  SetModified(true);
  UpdateIfModified();
}

void TGridObject::RestoreSavedText() {
  // Puts back the text that SaveTextForCancel took from the current cell, which must still be the
  // same cell.
  PutCellText(m_currentCell.X, m_currentCell.Y, m_savedCellText);
}

void TGridObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  canvas.SetPen(TPen{ColorBlack, 0, TPenStyle::Solid});
  const TRect dev = DeviceBounds(ruler);
  // With Outline a rectangle is drawn one unit larger at the right and bottom. Otherwise the
  // device bounds are filled with the canvas's current brush.
  if (m_gridOptions & GridOption::Outline)
    canvas.Rectangle(TRect{dev.Left, dev.Top, Saturate32(std::int64_t{dev.Right} + 1),
                           Saturate32(std::int64_t{dev.Bottom} + 1)});
  else
    canvas.FillRect(dev);
  if (m_gridOptions & GridOption::HorzLines) {
    std::int64_t bottom = m_bounds.Top;
    // Only inner lines are drawn: r + 1 < RowCount skips the bottom edge, which belongs to the
    // outline.
    for (std::int32_t r = 0; r + 1 < m_rowCount; ++r) {
      bottom += GetRowHeight(r);
      const std::int32_t y = ruler.LogicalToDeviceY(Saturate32(bottom));
      // A divider that lands on or past the bottom edge, for example after trailing zero-high
      // rows, is skipped. Later rows are still tried, hence continue and not break.
      if (y >= dev.Bottom) continue;
      canvas.MoveTo(TPoint{dev.Left, y});
      canvas.LineTo(TPoint{dev.Right, y});
    }
  }
  if (m_gridOptions & GridOption::VertLines) {
    std::int64_t right = m_bounds.Left;
    for (std::int32_t c = 0; c + 1 < m_colCount; ++c) {
      right += GetColWidth(c);
      const std::int32_t x = ruler.LogicalToDeviceX(Saturate32(right));
      if (x >= dev.Right) continue;
      canvas.MoveTo(TPoint{x, dev.Top});
      canvas.LineTo(TPoint{x, dev.Bottom});
    }
  }
}

void TGridObject::DrawDragOutline(TCanvas& canvas, TRuler& ruler) {
  TEditObject::DrawDragOutline(canvas, ruler);
  // The saver restores the canvas's pen mode and pen after the XOR drawing.
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Xor);
  canvas.SetPen(TPen{ColorWhite, 0, TPenStyle::Dot});
  const TRect dev = DeviceBounds(ruler);
  std::int64_t right = m_bounds.Left;
  // Unlike DrawShape, every inner column divider is drawn here, with no check against the device
  // right edge.
  for (std::int32_t c = 0; c + 1 < m_colCount; ++c) {
    right += GetColWidth(c);
    const std::int32_t x = ruler.LogicalToDeviceX(Saturate32(right));
    canvas.MoveTo(TPoint{x, dev.Top});
    canvas.LineTo(TPoint{x, dev.Bottom});
  }
}

std::int32_t TGridObject::DividerOfHandle(std::int32_t number) const {
  // Top-edge handles 5 .. ColCount+3 and bottom-edge handles ColCount+4 .. 2·ColCount+2 both map
  // to dividers 1 .. ColCount-1. Example with 5 columns: 5..8 → 1..4 and 9..12 → 1..4.
  if (number >= 5 && number <= m_colCount + 3) return number - 4;
  if (number >= m_colCount + 4 && number <= 2 * m_colCount + 2) return number - m_colCount - 3;
  return 0;
}

void TGridObject::CreateDefaultHandles() {
  // Window() must be non-null here, since its ruler converts every handle point to device units.
  const TRuler& ruler = Window()->Ruler();
  const std::size_t cols = static_cast<std::size_t>(m_colCount);
  // Example: 5 columns give 12 handles, that is 4 corners plus 4 dividers on each of the two
  // edges.
  m_handles.assign(2 * cols + 2, THandle{});
  const TPoint corners[4] = {{m_bounds.Left, m_bounds.Top},
                             {m_bounds.Right, m_bounds.Top},
                             {m_bounds.Right, m_bounds.Bottom},
                             {m_bounds.Left, m_bounds.Bottom}};
  for (std::size_t i = 0; i < 4; ++i) {
    m_handles[i].Point = corners[i];
    m_handles[i].HitRect = HandleSquare(ruler.LogicalToDevicePoint(corners[i]));
  }
  // Running sums keep this linear in the number of columns.
  std::int64_t x = m_bounds.Left;
  for (std::size_t i = 1; i < cols; ++i) {
    x += GetColWidth(static_cast<std::int32_t>(i) - 1);
    const TPoint top{Saturate32(x), m_bounds.Top};
    const TPoint bottom{Saturate32(x), m_bounds.Bottom};
    // Vector index i+3 holds handle number i+4 (top edge), and index i+cols+2 holds number
    // i+cols+3 (bottom edge), matching DividerOfHandle.
    m_handles[i + 3].Point = top;
    m_handles[i + 3].HitRect = HandleSquare(ruler.LogicalToDevicePoint(top));
    m_handles[i + cols + 2].Point = bottom;
    m_handles[i + cols + 2].HitRect = HandleSquare(ruler.LogicalToDevicePoint(bottom));
  }
}

void TGridObject::SetupHandles() {
  // Fixed takes precedence over EditPoints. Only style 0 handles are drawn filled.
  const std::uint8_t style = HasOption(DrawOption::Fixed)        ? 2
                             : HasOption(DrawOption::EditPoints) ? 1
                                                                 : 0;
  const bool sized = HasOption(DrawOption::Grid);
  const bool sizeV = HasOption(DrawOption::SizeVert);
  for (std::size_t i = 0; i < m_handles.size(); ++i) {
    THandle& h = m_handles[i];
    const std::int32_t number = static_cast<std::int32_t>(i) + 1;
    h.Style = style;
    h.Filled = style == 0 ? 1 : 0;
    if (number <= 4) {
      h.Active = true;
      if (sized) {
        h.Kind = static_cast<std::int16_t>(number);
        // Without SizeVert every corner shows the horizontal sizing cursor. With it, corners 1 and
        // 3 show the NW-SE cursor and corners 2 and 4 the NE-SW cursor.
        h.Cursor = !sizeV                       ? HandleCursor::SizeHorz
                   : number == 1 || number == 3 ? HandleCursor::SizeNwSe
                                                : HandleCursor::SizeNeSw;
      } else {
        h.Kind = static_cast<std::int16_t>(DragMode::Move);
        h.Cursor = HandleCursor::Drag;
      }
      continue;
    }
    h.Kind = static_cast<std::int16_t>(number);
    h.Cursor = HandleCursor::SplitColumn;
    // A divider handle is active only with the Grid option, when it is not a special mode number,
    // and when its x lies within the bounds. One unit of tolerance is allowed on the left.
    h.Active = sized && !IsSpecialMode(number) &&
               std::int64_t{h.Point.X} >= std::int64_t{m_bounds.Left} - 1 &&
               std::int64_t{h.Point.X} <= m_bounds.Right;
  }
}

bool TGridObject::HitSpecial(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) {
  if (!PtInRect(m_bounds, pointer.LogicalPoint)) return false;
  // Only x is compared, so any pointer inside the table above or below a divider counts as hitting
  // it.
  const std::int32_t x = Window()->Ruler().LogicalToDevicePoint(pointer.LogicalPoint).X;
  // Walks from the last handle down to index 4, so bottom-edge handles are tried before top-edge
  // ones. Both map to the same divider, and the first active match wins.
  for (std::size_t i = m_handles.size(); i-- > 4;) {
    const THandle& h = m_handles[i];
    if (!h.Active || x < h.HitRect.Left || x >= h.HitRect.Right) continue;
    FillHandleHit(static_cast<int>(i) + 1, pointer, shift, drag);
    return true;
  }
  return false;
}

void TGridObject::DragTo(const TPoint& p, TDragInfo& drag) {
  const std::int32_t mode = drag.Mode;
  if (mode == DragMode::Move) {
    TEditObject::DragTo(p, drag);
    return;
  }
  // The grab offset is removed so that the handle, not the pointer, follows the motion.
  const std::int64_t x = std::int64_t{p.X} - drag.GrabOffset.X;
  const std::int64_t y = std::int64_t{p.Y} - drag.GrabOffset.Y;
  const bool create = mode == DragMode::Create;
  const std::int32_t divider = create ? 0 : DividerOfHandle(mode);
  // A mode that is neither Create, a divider nor a corner 1..4 is ignored before any update scope
  // opens.
  if (!create && divider == 0 && (mode < 1 || mode > 4)) return;
  TUpdateScope update(*this);
  if (divider > 0) {
    // dx is the distance from the divider's current x to the target. Example: divider at 1280 and
    // target x 1400 give dx 120, before DragDivider's limits.
    DragDivider(divider, Saturate32(x - DividerX(divider)));
  } else {
    // Creating drags the bottom-right corner.
    const std::int32_t corner = create ? 3 : mode;
    std::int64_t left = m_bounds.Left;
    std::int64_t top = m_bounds.Top;
    if (create || HasOption(DrawOption::SizeHorz)) {
      // Left corners move the left edge, and the fixed width then moves the whole table with it.
      // Right corners instead change the last column. Example: right edge 3200 and x 3400 widen
      // the last column by 200.
      if (corner == 1 || corner == 4)
        left = x;
      else
        ResizeLastColumn(Saturate32(x - m_bounds.Right));
    }
    // Only the top corners move the top edge. Bottom corners change nothing vertically, because no
    // row height is changed here.
    if ((create || HasOption(DrawOption::SizeVert)) && (corner == 1 || corner == 2)) top = y;
    // Bounds are rebuilt from the new top-left and the current cell sizes, so right and bottom
    // always follow the cells.
    PutBounds(TRect{Saturate32(left), Saturate32(top), Saturate32(left + TotalWidth()),
                    Saturate32(top + TotalHeight())});
  }
  Changed(ChangeFlag::Geometry);
}

void TGridObject::DrawCellTexts(TCanvas& canvas, TRuler& ruler) {
  const std::optional<TLogFont> font = CreateDeviceFont(ruler, false);
  // Without a device font no text is drawn.
  if (!font) return;
  canvas.SetFont(*font);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  for (std::int32_t r = 0; r < m_rowCount; ++r) {
    for (std::int32_t c = 0; c < m_colCount; ++c) {
      const std::string text = CellText(c, r);
      if (text.empty()) continue;
      // Text is placed within the visible part of its cell, inset by one device unit from the top
      // and from the left or right side.
      const TRect cell = Intersection(CellRect(c, r), m_bounds);
      if (IsEmptyRect(cell)) continue;
      const TRect d = DeviceRect(ruler, cell);
      const bool right = CellRightAligned(c, r);
      canvas.SetTextColor(CellTextColor(c, r));
      canvas.SetTextAlign(right ? THorzTextAlign::Right : THorzTextAlign::Left, TVertTextAlign::Top);
      const std::int64_t x = right ? std::int64_t{d.Right} - 1 : std::int64_t{d.Left} + 1;
      canvas.TextOut(TPoint{Saturate32(x), Saturate32(std::int64_t{d.Top} + 1)}, text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TStringGridObject

void TStringGridObject::InitDefaults() {
  TGridObject::InitDefaults();
  // The base defaults set a 5 x 5 table, so the counts are overridden and the bounds recomputed
  // for 10 x 10.
  m_colCount = 10;
  m_rowCount = 10;
  m_bounds = TRect{0, 0, m_colCount * m_colWidth, m_rowCount * m_rowHeight};
  m_cells = std::make_unique<TExtList>(-1);
  for (std::int32_t r = 0; r < m_rowCount; ++r) {
    auto* row = new TExtStringList();
    // Each row is filled with one fixed text for all columns, so a new table shows content.
    row->Strings.assign(static_cast<std::size_t>(m_colCount), "Hallo");
    m_cells->AddObject(row);
  }
}

void TStringGridObject::AssignData(const TCopyObject& source) {
  TGridObject::AssignData(source);
  const auto& src = dynamic_cast<const TStringGridObject&>(source);
  // Cells are dropped first, so a source without cells leaves this object without cells too.
  m_cells.reset();
  if (!src.m_cells) return;
  auto cells = std::make_unique<TExtList>(-1);
  for (int i = 0; i < src.m_cells->Count(); ++i) {
    auto* row = new TExtStringList();
    cells->AddObject(row);
    // Rows are copied deeply. A source entry that is not a TExtStringList becomes an empty row,
    // keeping the row indexes aligned.
    if (const auto* from = dynamic_cast<const TExtStringList*>(src.m_cells->Object(i)))
      row->Strings = from->Strings;
  }
  m_cells = std::move(cells);
}

void TStringGridObject::ReadData(TExtReader& reader) {
  TGridObject::ReadData(reader);
  std::unique_ptr<TExtList> cells;
  if (reader.ReadBoolean()) {
    // Rows of texts, or no object for an empty row.
    const std::int64_t at = reader.Position();
    // Rows may be absent (null), which GetCell treats as an empty row. Each present row is checked
    // against MaxCount before m_cells is replaced.
    cells = ReadOwnedListOf<TExtStringList>(reader, MaxCount, true);
    for (int i = 0; cells && i < cells->Count(); ++i) {
      const auto* row = static_cast<const TExtStringList*>(cells->Object(i));
      if (row && row->Strings.size() > static_cast<std::size_t>(MaxCount))
        throw EReadError(TReadFault::InvalidValue, at);
    }
  }
  m_cells = std::move(cells);
}

void TStringGridObject::WriteData(TExtWriter& writer) const {
  TGridObject::WriteData(writer);
  // The flag lets ReadData tell "no cells" from an empty list.
  writer.WriteBoolean(m_cells != nullptr);
  if (m_cells) WriteObject(writer, m_cells.get());
}

std::string TStringGridObject::GetCell(std::int32_t col, std::int32_t row) const {
  if (!m_cells || col < 0 || row < 0 || row >= m_cells->Count()) return {};
  const auto* line = dynamic_cast<const TExtStringList*>(m_cells->Object(row));
  // Rows or columns beyond what is stored read as empty text.
  if (!line || static_cast<std::size_t>(col) >= line->Strings.size()) return {};
  return line->Strings[static_cast<std::size_t>(col)];
}

bool TStringGridObject::SetCell(std::int32_t col, std::int32_t row, const std::string& text) {
  if (col < 0 || row < 0 || col >= MaxCount || row >= MaxCount) return false;
  // An unchanged text returns true early without marking the object modified.
  if (GetCell(col, row) == text) return true;
  if (!m_cells) m_cells = std::make_unique<TExtList>(-1);
  while (m_cells->Count() <= row) m_cells->AddObject(new TExtStringList());
  auto* line = dynamic_cast<TExtStringList*>(m_cells->Object(row));
  if (!line) {
    line = new TExtStringList();
    // An entry of another kind, or a null entry, is replaced by a new empty row. The new row is
    // created before the old one is deleted.
    delete m_cells->Object(row);
    m_cells->Put(row, line);
  }
  if (line->Strings.size() <= static_cast<std::size_t>(col))
    line->Strings.resize(static_cast<std::size_t>(col) + 1);
  line->Strings[static_cast<std::size_t>(col)] = text;
  TUpdateScope update(*this);
  Changed(ChangeFlag::Look);
  SetModified(true);
  RepaintCell(col, row);
  return true;
}

void TStringGridObject::PutCellText(std::int32_t col, std::int32_t row, const std::string& text) {
  // The result of SetCell is not passed on; a rejected index changes nothing.
  SetCell(col, row, text);
}

void TStringGridObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  TGridObject::DrawShape(canvas, ruler);
  // Texts are drawn after the grid, so they lie on top of its fill and lines.
  DrawCellTexts(canvas, ruler);
}

// ---------------------------------------------------------------------------------------------
// Parameter displays

std::int32_t TDataDisplay::DisplayFontHeight() {
  // Recomputed from the current setting on each call. Example: ParamFontSize 9 gives 2540·9/72 =
  // 317.5, rounded half-even to 318, so the height is -318.
  return static_cast<std::int32_t>(
      -RoundHalfEven(static_cast<Extended>(2540) * TextSettings().ParamFontSize / 72));
}

void TDataDisplay::InitDefaults() {
  TGridObject::InitDefaults();
  // A parameter display does not take part in axis calculations.
  PutOptions(DrawOption::AffectsAxes, false);
  m_font.Height = DisplayFontHeight();
}

void TDataDisplay::AssignData(const TCopyObject& source) {
  TGridObject::AssignData(source);
  // The copied font height is overwritten, so the display always follows the setting rather than
  // the source object.
  m_font.Height = DisplayFontHeight();
}

void TDataDisplay::ReadData(TExtReader& reader) {
  TGridObject::ReadData(reader);
  m_font.Height = DisplayFontHeight();
}

TInPlaceEditor* TDataDisplay::CreateEditor() {
  TEditorHost* host = Host();
  // Without a host no editor can be created and nullptr is returned.
  if (!host) return nullptr;
  TEditorSetup setup;
  setup.MultiLine = false;
  setup.Alignment = m_alignment;
  setup.SingleLineBorder = true;
  // The kind of editor comes from the virtual EditorClass, so it depends on the current cell in
  // subclasses.
  return host->CreateInPlaceEditor(EditorClass(), setup);
}

void TStdDataDisplay::InitDefaults() {
  TDataDisplay::InitDefaults();
  // Clearing Grid makes SetupHandles give every corner the move role and leave all divider handles
  // inactive.
  PutOptions(DrawOption::Grid, false);
  PutOptions(DrawOption::SelectableInSymbol | DrawOption::EditableAsPart |
                 DrawOption::LabelOrDisplay | DrawOption::StdDataDisplay,
             true);
  // Clears VertLines, HorzLines and Outline, so DrawShape fills the bounds and draws no lines. The
  // fill colour is set to none.
  m_gridOptions &= ~7;
  m_fillColor = ColorNone;
}

bool TStdDataDisplay::IsCellValid(std::int32_t col, std::int32_t row) const {
  // The narrowing applies wherever IsCellValid is used: CanEditTextAt, BeginTextEditAt and the
  // skipping in MoveCurrentCell. Rows past the source's item count and cells without an editor are
  // never entered.
  return TDataDisplay::IsCellValid(col, row) && Source && row < Source->ItemCount() &&
         Source->EditorOf(col, row) != TEditorKind::None;
}

TEditorKind TStdDataDisplay::EditorClass() const {
  // None whenever there is no source or the current cell cannot be edited.
  if (!Source || !IsCellValid(m_currentCell.X, m_currentCell.Y)) return TEditorKind::None;
  return Source->EditorOf(m_currentCell.X, m_currentCell.Y);
}

std::string TStdDataDisplay::CellText(std::int32_t col, std::int32_t row) const {
  // Only the row is checked against the source; the column is passed to the source unchanged.
  if (!Source || row < 0 || row >= Source->ItemCount()) return {};
  return Source->CellText(col, row);
}

void TStdDataDisplay::PutCellText(std::int32_t col, std::int32_t row, const std::string& text) {
  if (!Source || row < 0 || row >= Source->ItemCount()) return;
  Source->SetCellText(col, row, text);
  // The cell is repainted after the source takes the text, so the display shows the value as the
  // source now returns it.
  RepaintCell(col, row);
}

bool TStdDataDisplay::CellRightAligned(std::int32_t col, std::int32_t row) const {
  return Source && row >= 0 && row < Source->ItemCount() && Source->RightAligned(col, row);
}

TColor TStdDataDisplay::CellTextColor(std::int32_t col, std::int32_t row) const {
  (void)col;
  // A parameter whose value differs between parameter sets stands out in red.
  return Source && row >= 0 && row < Source->ItemCount() && Source->Highlighted(row) ? TColor{255}
                                                                                       : ColorBlack;
}

void TStdDataDisplay::DrawShape(TCanvas& canvas, TRuler& ruler) {
  TDataDisplay::DrawShape(canvas, ruler);
  DrawCellTexts(canvas, ruler);
}

void RegisterGridClasses() {
  // Only the concrete classes are registered; TGridObject and TDataDisplay are abstract
  // streamables.
  RegisterCopyClass<TStringGridObject>(ClassIds::TStringGridObject);
  RegisterCopyClass<TStdDataDisplay>(ClassIds::TStdDataDisplay);
}

}  // namespace cvx
