// SPDX-License-Identifier: GPL-3.0-or-later
// Handles and dragging: the pointer and drag records that the editing tools hand to the
// objects, the cursor and hit codes of handles, and the geometry rules of a drag (squaring a
// rectangle, the orthogonal constraint of new corners, removing superfluous corners, the foot
// of a perpendicular).  The objects' own drag operations live with the objects (CVX_DrawObj,
// CVX_GroupObj).  Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "base/CVX_Geometry.h"

namespace cvx {

class TNodeBase;

// The shift state of a pointer or key event.
namespace ShiftKey {
inline constexpr std::uint32_t Shift = 1;
inline constexpr std::uint32_t Alt = 2;
inline constexpr std::uint32_t Ctrl = 4;
inline constexpr std::uint32_t Left = 8;
inline constexpr std::uint32_t Right = 16;
inline constexpr std::uint32_t Middle = 32;
inline constexpr std::uint32_t Double = 64;
}  // namespace ShiftKey

// Cursor identifiers chosen by hit tests: negative ones are the platform's sizing and drag
// cursors, the positive ones the program's own corner-editing cursors.
namespace HandleCursor {
inline constexpr std::int16_t None = 0;
inline constexpr std::int16_t SizeNeSw = -6;
inline constexpr std::int16_t SizeVert = -7;
inline constexpr std::int16_t SizeNwSe = -8;
inline constexpr std::int16_t SizeHorz = -9;
inline constexpr std::int16_t Drag = -12;
inline constexpr std::int16_t SplitColumn = -14;
inline constexpr std::int16_t EditCorner = 109;
inline constexpr std::int16_t MoveSegment = 116;
inline constexpr std::int16_t InsertCorner = 117;
inline constexpr std::int16_t DeleteCorner = 120;
}  // namespace HandleCursor

// Values of TDragInfo::Mode besides handle kinds (1 .. 8, corner numbers) and segments
// (-(i + 1) for segment i of a polygon).
namespace DragMode {
inline constexpr std::int32_t None = 0;
inline constexpr std::int32_t Move = 1000;
inline constexpr std::int32_t Create = 1001;
inline constexpr std::int32_t CreateDone = 1002;
}  // namespace DragMode

// What the drawing window records for one pointer event.  Logical points are 0.01 mm; the
// hit tests look at LogicalPoint, the drag operations at SnappedPoint.
struct TPointerRecord {
  TPoint ScreenPoint;
  TPoint ClientPoint;
  TPoint ScrolledPoint;
  TPoint LogicalPoint;  // unsnapped
  TPoint SnappedPoint;  // snapped when snapping is active
  TPoint GridPoint;     // always snapped
  TPoint Spare;

  // A record whose logical, snapped and grid points are all p (tests, programmatic drags).
  static TPointerRecord At(const TPoint& p) {
    TPointerRecord r;
    r.LogicalPoint = r.SnappedPoint = r.GridPoint = p;
    return r;
  }
};

// The drag record of a box tool, handed to the object's hit test and drag operations.
struct TDragInfo {
  std::int32_t Mode = DragMode::None;
  std::uint32_t Shift = 0;  // ShiftKey bits of the last event
  TPointerRecord Start;     // the press
  TPointerRecord Last;      // the last applied move; the tool updates it after DragTo
  std::int16_t HitCursor = HandleCursor::None;
  TRect Area;  // paint bounds touched by the drag, logical units
  // Filled by the hit test.
  TPoint HandlePoint;
  TPoint GrabOffset;  // pointer minus HandlePoint
  TRect HitBounds;
  TPoint HitCenter;
  TNodeBase* HandleNode = nullptr;  // not owned
  bool CornerAdded = false;
};

// The rectangle r (not normalised; Left/Top/Right/Bottom as dragged) made square for a drag of
// corner handle mode (1 .. 4, or DragMode::Create): the shorter side is extended to the length
// of the longer one with its own sign, keeping the edge opposite the dragged corner.  Other
// modes give r.  Saturates to the 32-bit range.
TRect SquareDragRect(const TRect& r, std::int32_t mode);

// The orthogonal constraint of a new corner p placed after corner a: horizontal, vertical or
// on the 45 degree diagonal, whichever is nearest.
TPoint AlignOrthogonal(const TPoint& a, const TPoint& p);

// The foot of the perpendicular from p onto the line through a and b, rounded halves to even
// and saturated; a itself when a and b coincide.  Exact for every 32-bit input.
TPoint PerpendicularFoot(const TPoint& p, const TPoint& a, const TPoint& b);

// True when mid lies on the line through prev and next in the sense of Optimize: closer than
// 10 units to a slanted line, exactly on a horizontal or vertical one, equal to both when they
// coincide.
bool CornerOnLine(const TPoint& prev, const TPoint& mid, const TPoint& next);

// The corners without those that lie on the line through their neighbours (the walk of
// Optimize; a closed polygon also tests corner 0 against the last corner and corner 1).
// Fewer than three corners come back unchanged.
std::vector<TPoint> OptimizeCorners(const std::vector<TPoint>& corners, bool closed);

// The Euclidean distance of two points, rounded halves to even (saturated).
std::int64_t RoundedDistance(const TPoint& a, const TPoint& b);

}  // namespace cvx
