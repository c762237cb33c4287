// SPDX-License-Identifier: GPL-3.0-or-later
// What a drawing window stores of itself, without the window: the drawing, the ruler's view
// settings, the page layout, write protection, the logic levels, both simulation settings and
// the stored result windows.  Drawing files hold it after their header and undo snapshots hold
// its first part; the window applies it to its ruler and views after a successful read.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/CVX_SimProps.h"
#include "base/CVX_Types.h"
#include "base/CVX_Geometry.h"

namespace cvx {

class TDrawing;
class TExtReader;
class TExtWriter;

// The settings that a new drawing window starts from, and that files older than version 6
// fall back to.  The program fills it from its options; the defaults are those of a first
// start.
struct TDocumentDefaults {
  std::int32_t GridSize = 200;            // logical units
  TRect Margins{1500, 2200, 1500, 1500};  // paper margins, logical units
  Extended LogicHighValue = 1.0L;         // "LogicHigh"
  Extended LogicThreshold = 0.5L;         // "LogicThreshold"
};

// The part of the ruler that files keep (its WriteSettings).
struct TRulerSettings {
  std::int32_t GridSize = 200;  // logical units, at least 1
  Extended ViewScale = 1.0L;    // logical units per displayed unit, 0.1 .. 10
  TRect ScrollMargins;          // logical distances, not negative
  std::int32_t PagesAcross = 1;
  std::int32_t PagesDown = 1;
};

// The stored state of one drawing window.
//
// Values read from a file are outside input: view settings that cannot come from the program
// are brought into range (grid at least 1, scale 0.1 .. 10, margins and distances 0 ..
// MaxMargin, page grid 1 .. MaxPages, the view centre within +-MaxCoordinate); an orientation
// other than 0 or 1, logic values that are not finite numbers, simulation settings of the wrong
// kind and a negative result-window count are refused as "Invalid property value".
class TWindowContents {
 public:
  static constexpr std::int32_t MaxPages = 100;
  static constexpr std::int32_t MaxMargin = 1000000;      // 10 m
  static constexpr std::int32_t MaxCoordinate = 1 << 30;  // about 10 km

  // An empty drawing and every setting from defaults; the view scale is 1, the orientation
  // landscape, the view centre unknown.
  explicit TWindowContents(const TDocumentDefaults& defaults = {});
  ~TWindowContents();
  TWindowContents(const TWindowContents&) = delete;
  TWindowContents& operator=(const TWindowContents&) = delete;
  TWindowContents(TWindowContents&&) noexcept;
  TWindowContents& operator=(TWindowContents&&) noexcept;

  // Owned; never null.  A successful ReadContents replaces it (pointers into the old drawing
  // die with it); its OnChange and ViewKind carry over to the new one.
  TDrawing& Drawing() const { return *m_drawing; }
  // Takes the drawing over (null is ignored) and frees the old one.
  void SetDrawing(std::unique_ptr<TDrawing> drawing);
  const TDocumentDefaults& Defaults() const { return m_defaults; }

  // The drawing's object tree, the ruler settings, Margins, ViewCenter, Orientation and
  // ReadOnly; unless forUndo then the logic values, TimeProps, FreqProps and the stored result
  // windows.  Throws EWriteError and what the objects' writers throw.
  void WriteContents(TExtWriter& writer, bool forUndo) const;

  // Reads what WriteContents wrote, by the reader's file version: the grid size only from
  // version 4 on and the default grid below version 6; below version 6 no view scale (2/3,
  // 150 %, instead), no scroll margins, no view centre and no logic values (the defaults), and
  // no result windows.  A stream that ends where the result-window count would be gives none.
  // Everything is read into a new object first: on any error (EReadError, EClassNotFound, ...)
  // this object is unchanged.  forUndo reads only the first part and leaves the logic values,
  // the simulation settings and the result windows as they are.  After a file (not an undo
  // snapshot) the new drawing gets AfterLoad.
  void ReadContents(TExtReader& reader, bool forUndo);

  TRulerSettings Ruler;
  TRect Margins;
  // The logical point at the centre of the view; empty for a new document and for files older
  // than version 6 (the window keeps its start position).  Written as (0, 0) when empty.
  std::optional<TPoint> ViewCenter;
  std::int32_t Orientation = 1;  // 0 portrait, 1 landscape
  bool ReadOnly = false;
  Extended LogicHighValue = 1.0L;
  Extended LogicThreshold = 0.5L;
  TSimProps TimeProps{0};
  TSimProps FreqProps{1};

  // The result windows marked for saving, kept as stored until the result windows read them
  // themselves: the encoded count followed by each window's kind and data, exactly as read.
  // Empty means none (written as count 0).
  const std::vector<std::uint8_t>& StoredResultWindows() const { return m_storedResults; }
  // How many result windows StoredResultWindows holds.
  std::int32_t StoredResultWindowCount() const { return m_storedResultCount; }
  // Forgets them (a new run that replaces the stored results, tests).
  void ClearStoredResultWindows();

 private:
  void ReadResultWindows(TExtReader& reader);

  TDocumentDefaults m_defaults;
  std::unique_ptr<TDrawing> m_drawing;
  std::vector<std::uint8_t> m_storedResults;
  std::int32_t m_storedResultCount = 0;
};

}  // namespace cvx
