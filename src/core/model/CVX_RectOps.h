// SPDX-License-Identifier: GPL-3.0-or-later
// Rectangle and point arithmetic of the drawing model: the empty-rectangle convention, unions,
// the rectangle-to-rectangle mapping that scales objects, quarter turns and flips about a
// doubled axis, and the distance rule of hit tests.  Coordinates may come from files, so
// every operation works in 64 bits and saturates its results to the 32-bit range.
#pragma once

#include <cstdint>

#include "base/CVX_Geometry.h"

namespace cvx {

// The value clamped to the 32-bit range.
std::int32_t Saturate32(std::int64_t value);

// "No rectangle": all four coordinates are 0.  A rectangle of zero area elsewhere (a point, a
// horizontal line) is not empty.
bool IsEmptyRect(const TRect& r);
TRect NormalizeRect(const TRect& r);
// The smallest rectangle holding both; an empty operand gives the other one.
TRect UnionRect(const TRect& a, const TRect& b);
TRect InflateRect(const TRect& r, std::int64_t dx, std::int64_t dy);
TRect OffsetRect(const TRect& r, std::int64_t dx, std::int64_t dy);
// Left <= x < Right and Top <= y < Bottom.
bool PtInRect(const TRect& r, const TPoint& p);
// True when the two rectangles share at least one point (edges included).
bool RectsTouch(const TRect& a, const TRect& b);
// True when the union of the two is outer (inner lies entirely inside outer).
bool RectInside(const TRect& inner, const TRect& outer);
// Integer halves rounded towards zero.
TPoint RectCenter(const TRect& r);
// The sum of the opposite corners: twice the centre without rounding.
TPoint RectDoubleCenter(const TRect& r);
// The rectangle of two points, normalised.
TRect RectOfPoints(const TPoint& a, const TPoint& b);

// The affine map of a source rectangle onto a target rectangle, applied to objects when a
// group or selection is resized.  Scales and offsets are doubles; the y offset is taken from
// the bottom edges.  A source of zero extent on an axis gives that axis scale 0 and the
// target's left (x) or bottom (y) as offset.  Mask carries option bits for the objects.
struct TTransformMapping {
  double ScaleX = 1;
  double OffsetX = 0;
  double ScaleY = 1;
  double OffsetY = 0;
  TRect Source;
  TRect Target;
  std::uint32_t Mask = 0;

  static TTransformMapping Make(const TRect& source, const TRect& target, std::uint32_t mask);

  // round(offset + scale * v), halves to even, saturated.
  std::int32_t MapX(std::int32_t x) const;
  std::int32_t MapY(std::int32_t y) const;
  TPoint MapPoint(const TPoint& p) const;
  // Both coordinates of each axis mapped, except that an axis of scale 0 whose offset is the
  // target's left (bottom) takes the target's two coordinates; the result is normalised.
  TRect MapRect(const TRect& r) const;
};

// The kinds of RotateOrFlip: clockwise and counter-clockwise quarter turns on the screen
// (y downwards), flips about the vertical and about the horizontal axis.
enum class TTurnKind : std::int32_t {
  Clockwise = 0,
  CounterClockwise = 1,
  FlipHorizontal = 2,
  FlipVertical = 3,
};

// Maps p about the axis given in doubled coordinates (twice the axis point), halves rounded
// towards zero.  Four quarter turns in the same direction give p back.
TPoint TurnPoint(const TPoint& doubledAxis, TTurnKind kind, const TPoint& p);

// The segment rule of hit tests: an axis-parallel segment is near when p lies in its rectangle
// grown by t (plus one unit at the right and bottom); a slanted one when its bounding
// rectangle meets the square of side 2t around p and p is closer than t to an end point or to
// the foot of the perpendicular on the segment.
bool PointNearSegment(const TPoint& p, const TPoint& a, const TPoint& b, std::int32_t t);

}  // namespace cvx
