// SPDX-License-Identifier: GPL-3.0-or-later
// Tables of the diagram: TGridObject (cells with column widths and row heights, the current
// cell of in-place editing), TStringGridObject (a table of strings) and the parameter displays
// of blocks (TDataDisplay, TStdDataDisplay), whose rows the block supplies through
// TDataDisplaySource.  User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/CVX_TextObj.h"

namespace cvx {

// The directions of MoveCurrentCell.
enum class TCellMove : std::uint8_t { Right, Left, Down, Up };

namespace GridOption {
inline constexpr std::int32_t VertLines = 1;
inline constexpr std::int32_t HorzLines = 2;
inline constexpr std::int32_t Outline = 4;
}  // namespace GridOption

// A table of ColCount x RowCount cells at the top-left corner of the bounds.  Widths and
// heights are model units, never negative; the bounds always span exactly the cells.
class TGridObject : public TEditObject {
  CVX_ABSTRACT_STREAMABLE(TGridObject)
 public:
  // Columns and rows a table may have; a file that stores more is refused.
  static constexpr std::int32_t MaxCount = 10000;

  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  // Throws EReadError for counts outside 1 .. MaxCount, a current cell outside the table and
  // negative sizes; the object then keeps its previous state.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  // Right and bottom from the cell sizes.
  void UpdateContents() override;
  // The cells keep their sizes; the table moves with the top-left corner.
  void SetBounds(const TRect& r) override;
  // A grid never turns its cells: its centre moves to the mapped centre.
  void RotateOrFlip(const TPoint& doubledAxis, TTurnKind kind) override;
  bool CanEditTextAt(const TPoint& p) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
  // The rectangle of the bounds with the inner column dividers, in XOR (drawing twice erases).
  void DrawDragOutline(TCanvas& canvas, TRuler& ruler) override;

  // 2 x ColCount + 2 handles: 1 .. 4 at the corners of the bounds (clockwise from the top
  // left), then for divider i handle i + 4 on the top edge and handle i + ColCount + 3 on the
  // bottom edge.  A divider handle whose number equals a special drag mode (Move, Create,
  // CreateDone) stays inactive, so that no drag mistakes it for that mode.
  void CreateDefaultHandles() override;
  // With the Grid option the corners resize and the dividers inside the bounds are active;
  // without it (the standard data display) every corner moves the table.
  void SetupHandles() override;
  // A pointer inside the table within the horizontal extent of an active divider handle.
  bool HitSpecial(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) override;
  // Corners set their corner of the bounds (the right ones through the last column's width),
  // dividers move by the pointer (DragDivider), Move moves the table; the bounds then span the
  // cells again from the top-left corner.
  void DragTo(const TPoint& p, TDragInfo& drag) override;
  // The divider (1 .. ColCount-1) a handle number stands for; 0 for the corners and others.
  std::int32_t DividerOfHandle(std::int32_t number) const;

  void RepaintEditArea() override { RepaintCell(m_currentCell.X, m_currentCell.Y); }
  void PlaceEditor() override;
  bool EditorKeyDown(TEditorKey key, std::uint32_t shift) override;
  bool BeginTextEditAt(const TPoint& p) override;
  void LoadEditText() override;
  void ApplyEditText() override;
  void SaveTextForCancel() override {
    m_savedCellText = CellText(m_currentCell.X, m_currentCell.Y);
  }
  void RestoreSavedText() override;

  // True when the cell lies within the table (narrowed by subclasses to editable cells).
  virtual bool IsCellValid(std::int32_t col, std::int32_t row) const;
  // The text of a cell as the editor shows it; empty here.
  virtual std::string CellText(std::int32_t col, std::int32_t row) const;
  // Takes an edited text into a cell; nothing here.
  virtual void PutCellText(std::int32_t col, std::int32_t row, const std::string& text);
  // How a cell's text is drawn: right-aligned or not (left), and in which colour (the table's
  // text colour here).
  virtual bool CellRightAligned(std::int32_t col, std::int32_t row) const;
  virtual TColor CellTextColor(std::int32_t col, std::int32_t row) const;

  // In model units; the cell need not exist (missing columns and rows count 0 wide).
  TRect CellRect(std::int32_t col, std::int32_t row) const;
  // (-1, -1) left of or above the table; otherwise each coordinate -1 beyond the table.
  TPoint CellAt(const TPoint& p) const;
  // Both clamped to 1 .. MaxCount.
  void SetSize(std::int32_t cols, std::int32_t rows);
  void SetColCount(std::int32_t n) { SetSize(n, m_rowCount); }
  void SetRowCount(std::int32_t n) { SetSize(m_colCount, n); }
  std::int32_t GetColWidth(std::int32_t index) const;
  // Nothing for an index outside the table; a negative width counts as 0.
  void SetColWidth(std::int32_t index, std::int32_t width);
  std::int32_t GetRowHeight(std::int32_t index) const;
  void SetRowHeight(std::int32_t index, std::int32_t height);
  void RepaintCell(std::int32_t col, std::int32_t row);
  // Only while editing; wraps at the table's ends and skips cells that are not valid.
  void MoveCurrentCell(TCellMove direction);
  // The x of divider i (1 .. ColCount-1) between columns i-1 and i.
  std::int32_t DividerX(std::int32_t divider) const;
  // Drags divider i by dx: column i-1 changes by dx and the last column by -dx, neither
  // becoming negative (dx is limited accordingly).  Answers the dx applied.
  std::int32_t DragDivider(std::int32_t divider, std::int32_t dx);
  // Widens (or narrows, never below 0) the last column, as the right corner handles do.
  void ResizeLastColumn(std::int32_t dx);

  std::int32_t ColCount() const { return m_colCount; }
  std::int32_t RowCount() const { return m_rowCount; }
  std::int32_t DefaultColWidth() const { return m_colWidth; }
  std::int32_t DefaultRowHeight() const { return m_rowHeight; }
  TPoint CurrentCell() const { return m_currentCell; }
  std::int32_t GridOptions() const { return m_gridOptions; }
  void SetGridOptions(std::int32_t options);
  bool HasColWidths() const { return !m_colWidths.empty(); }
  bool HasRowHeights() const { return !m_rowHeights.empty(); }

 protected:
  std::int64_t TotalWidth() const;
  std::int64_t TotalHeight() const;
  // The device font of cell texts, or nothing.
  // Every non-empty CellText in the device font and TextColor, inside its cell.
  void DrawCellTexts(TCanvas& canvas, TRuler& ruler);

  std::int32_t m_colWidth = 640;
  std::int32_t m_rowHeight = 600;
  std::int32_t m_rowCount = 5;
  std::int32_t m_colCount = 5;
  TPoint m_currentCell;
  std::int32_t m_gridOptions = 7;
  std::vector<std::int32_t> m_colWidths;   // empty: every column ColWidth wide
  std::vector<std::int32_t> m_rowHeights;  // empty: every row RowHeight high
  std::string m_savedCellText;
};

// A table of strings; Cells holds one TExtStringList per row (or none at all).
class TStringGridObject : public TGridObject {
  CVX_STREAMABLE(TStringGridObject)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  // Cells with more than MaxCount rows or columns, or of another kind, are refused.
  void ReadData(TExtReader& reader) override;
  void WriteData(TExtWriter& writer) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;
  std::string CellText(std::int32_t col, std::int32_t row) const override {
    return GetCell(col, row);
  }
  void PutCellText(std::int32_t col, std::int32_t row, const std::string& text) override;

  // Empty for a cell that does not exist.
  std::string GetCell(std::int32_t col, std::int32_t row) const;
  // Creates missing rows and columns of Cells; false (nothing changes) for an index outside
  // 0 .. MaxCount-1.
  bool SetCell(std::int32_t col, std::int32_t row, const std::string& text);
  bool HasCells() const { return m_cells != nullptr; }

 protected:
  std::unique_ptr<TExtList> m_cells;  // owned TExtStringList rows, or none
};

// The base of the parameter displays of blocks: its font follows the setting ParamFontSize,
// whatever height was stored or copied.
class TDataDisplay : public TGridObject {
  CVX_ABSTRACT_STREAMABLE(TDataDisplay)
 public:
  void InitDefaults() override;
  void AssignData(const TCopyObject& source) override;
  void ReadData(TExtReader& reader) override;
  TInPlaceEditor* CreateEditor() override;

  // -(2540 * ParamFontSize / 72), rounded.
  static std::int32_t DisplayFontHeight();
};

// What a parameter display needs of its block: the block's data items supply the rows.
class TDataDisplaySource {
 public:
  virtual ~TDataDisplaySource() = default;
  virtual std::int32_t ItemCount() const = 0;
  virtual std::string CellText(std::int32_t col, std::int32_t row) const = 0;
  virtual void SetCellText(std::int32_t col, std::int32_t row, const std::string& text) = 0;
  // The control for a cell; None for cells that cannot be edited.
  virtual TEditorKind EditorOf(std::int32_t col, std::int32_t row) const = 0;
  // Whether a cell's text is right-aligned (else left-aligned).
  virtual bool RightAligned(std::int32_t col, std::int32_t row) const = 0;
  // Whether a row is drawn in red (else in black).
  virtual bool Highlighted(std::int32_t row) const = 0;
};

// The standard parameter display of a block.  Without a source it shows an empty table and
// edits nothing.
class TStdDataDisplay : public TDataDisplay {
  CVX_STREAMABLE(TStdDataDisplay)
 public:
  void InitDefaults() override;
  bool IsCellValid(std::int32_t col, std::int32_t row) const override;
  TEditorKind EditorClass() const override;
  std::string CellText(std::int32_t col, std::int32_t row) const override;
  void PutCellText(std::int32_t col, std::int32_t row, const std::string& text) override;
  bool CellRightAligned(std::int32_t col, std::int32_t row) const override;
  TColor CellTextColor(std::int32_t col, std::int32_t row) const override;
  void DrawShape(TCanvas& canvas, TRuler& ruler) override;

  // Not owned, not stored: the block sets it and clears it before it goes away.
  TDataDisplaySource* Source = nullptr;
};

// Registers TStringGridObject and TStdDataDisplay (RegisterTextClasses calls it).
void RegisterGridClasses();

}  // namespace cvx
