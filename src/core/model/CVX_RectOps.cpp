// SPDX-License-Identifier: GPL-3.0-or-later
// Rectangle and point arithmetic of the drawing model.
#include "model/CVX_RectOps.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/CVX_Types.h"

namespace cvx {

// Provides integer rectangle and point operations that widen to 64 bits before adding and clamp
// back through Saturate32, plus a double-based affine mapping between rectangles. The all-zero
// rectangle stands for no rectangle: UnionRect skips it, and RectInside is built on UnionRect, so
// containment follows the same rule. TTransformMapping::Make derives scales and offsets once, and
// MapX, MapY, MapPoint and MapRect then apply them with halves rounded to even. TurnPoint and
// PointNearSegment serve rotation and hit testing with the same saturating helpers.
std::int32_t Saturate32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool IsEmptyRect(const TRect& r) {
  return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0;
}

TRect NormalizeRect(const TRect& r) {
  // Swaps each pair so that Left <= Right and Top <= Bottom: {10,5,2,8} becomes {2,5,10,8}.
  return TRect{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
               std::max(r.Top, r.Bottom)};
}

TRect UnionRect(const TRect& a, const TRect& b) {
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  // The operands are not normalised here; min of lefts and max of rights assume each is already
  // ordered.
  return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
               std::max(a.Bottom, b.Bottom)};
}

TRect InflateRect(const TRect& r, std::int64_t dx, std::int64_t dy) {
  // Positive dx and dy grow the rectangle, negative ones shrink it: {0,0,10,10} with 2 gives
  // {-2,-2,12,12}.
  return TRect{Saturate32(r.Left - dx), Saturate32(r.Top - dy), Saturate32(r.Right + dx),
               Saturate32(r.Bottom + dy)};
}

TRect OffsetRect(const TRect& r, std::int64_t dx, std::int64_t dy) {
  return TRect{Saturate32(r.Left + dx), Saturate32(r.Top + dy), Saturate32(r.Right + dx),
               Saturate32(r.Bottom + dy)};
}

bool PtInRect(const TRect& r, const TPoint& p) {
  // Right and bottom edges are excluded, so a rectangle of zero width holds no point.
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

bool RectsTouch(const TRect& a, const TRect& b) {
  // The <= lets rectangles that share only an edge or corner touch: {0,0,5,5} and {5,5,9,9} meet
  // at (5,5).
  return std::max(a.Left, b.Left) <= std::min(a.Right, b.Right) &&
         std::max(a.Top, b.Top) <= std::min(a.Bottom, b.Bottom);
}

// Since UnionRect returns the other operand for an empty one, an all-zero inner counts as inside
// any outer.
bool RectInside(const TRect& inner, const TRect& outer) { return UnionRect(inner, outer) == outer; }

TPoint RectCenter(const TRect& r) {
  // The sum is taken in 64 bits; division truncates toward zero, so Left -3 and Right 0 give -1.
  return TPoint{static_cast<std::int32_t>((std::int64_t{r.Left} + r.Right) / 2),
                static_cast<std::int32_t>((std::int64_t{r.Top} + r.Bottom) / 2)};
}

TPoint RectDoubleCenter(const TRect& r) {
  // Keeps the half unrounded: {0,0,3,3} gives (3,3) where RectCenter gives (1,1).
  return TPoint{Saturate32(std::int64_t{r.Left} + r.Right),
                Saturate32(std::int64_t{r.Top} + r.Bottom)};
}

TRect RectOfPoints(const TPoint& a, const TPoint& b) {
  return NormalizeRect(TRect{a.X, a.Y, b.X, b.Y});
}

TTransformMapping TTransformMapping::Make(const TRect& source, const TRect& target,
                                          std::uint32_t mask) {
  TTransformMapping m;
  m.Source = source;
  m.Target = target;
  m.Mask = mask;
  // Extents are taken in double so the subtraction cannot overflow 32 bits.
  const double sw = static_cast<double>(source.Right) - source.Left;
  const double sh = static_cast<double>(source.Bottom) - source.Top;
  if (sw == 0) {
    m.ScaleX = 0;
    m.OffsetX = target.Left;
  } else {
    m.ScaleX = (static_cast<double>(target.Right) - target.Left) / sw;
    // The offset puts source.Left on target.Left: source 0..100 onto 50..250 gives scale 2, offset
    // 50, and MapX(100) is 250.
    m.OffsetX = target.Left - source.Left * m.ScaleX;
  }
  if (sh == 0) {
    m.ScaleY = 0;
    // A source of zero height sends every y to target.Bottom; MapRect recognises this pair.
    m.OffsetY = target.Bottom;
  } else {
    m.ScaleY = (static_cast<double>(target.Bottom) - target.Top) / sh;
    // The y axis is anchored on the bottom edges, so source.Bottom maps exactly onto
    // target.Bottom.
    m.OffsetY = target.Bottom - source.Bottom * m.ScaleY;
  }
  return m;
}

namespace {

std::int32_t MapValue(double offset, double scale, std::int32_t v) {
  const double x = offset + scale * v;
  // A NaN result maps to 0 instead of being rounded and clamped.
  if (std::isnan(x)) return 0;
  return Saturate32(RoundHalfEven(static_cast<Extended>(x)));
}

}  // namespace

std::int32_t TTransformMapping::MapX(std::int32_t x) const { return MapValue(OffsetX, ScaleX, x); }
std::int32_t TTransformMapping::MapY(std::int32_t y) const { return MapValue(OffsetY, ScaleY, y); }
TPoint TTransformMapping::MapPoint(const TPoint& p) const { return TPoint{MapX(p.X), MapY(p.Y)}; }

TRect TTransformMapping::MapRect(const TRect& r) const {
  TRect out;
  // This is the pair Make sets for a zero-width source; the axis then spans the whole target
  // instead of collapsing to one value.
  if (ScaleX == 0 && OffsetX == Target.Left) {
    out.Left = Target.Left;
    out.Right = Target.Right;
  } else {
    out.Left = MapX(r.Left);
    out.Right = MapX(r.Right);
  }
  if (ScaleY == 0 && OffsetY == Target.Bottom) {
    out.Top = Target.Top;
    out.Bottom = Target.Bottom;
  } else {
    out.Top = MapY(r.Top);
    out.Bottom = MapY(r.Bottom);
  }
  // Normalised because a target with reversed edges yields a negative scale that swaps the mapped
  // edges.
  return NormalizeRect(out);
}

TPoint TurnPoint(const TPoint& a, TTurnKind kind, const TPoint& p) {
  const std::int64_t ax = a.X, ay = a.Y, x = p.X, y = p.Y;
  // Half the sum of the doubled axis coordinates, truncated toward zero; used by both quarter
  // turns.
  const std::int64_t h = (ax + ay) / 2;
  switch (kind) {
    case TTurnKind::Clockwise:
      // With centre (cx,cy) this sends (cx+dx, cy+dy) to (cx-dy, cy+dx): about the doubled axis
      // (0,0), (1,0) goes to (0,1), to the right becoming below on a y-down screen.
      return TPoint{Saturate32(h - y), Saturate32(x + (ay - ax) / 2)};
    case TTurnKind::CounterClockwise:
      return TPoint{Saturate32(y + (ax - ay) / 2), Saturate32(h - x)};
    case TTurnKind::FlipHorizontal:
      // The doubled axis makes the mirror exact: doubled x 10 sends x 3 to 7.
      return TPoint{Saturate32(ax - x), p.Y};
    case TTurnKind::FlipVertical:
      return TPoint{p.X, Saturate32(ay - y)};
  }
  // Reached only for a kind outside the four enumerators; the point comes back unchanged.
  return p;
}

bool PointNearSegment(const TPoint& p, const TPoint& a, const TPoint& b, std::int32_t t) {
  const TRect box = RectOfPoints(a, b);
  // Horizontal, vertical and zero-length segments use the rectangle test, which also keeps the
  // projection below from dividing by zero.
  if (a.X == b.X || a.Y == b.Y) {
    TRect grown = InflateRect(box, t, t);
    // PtInRect excludes right and bottom, so one more unit there: a=(0,0), b=(10,0), t=2 give
    // {-2,-2,13,3}, so (12,2) is near and (13,0) is not.
    grown.Right = Saturate32(std::int64_t{grown.Right} + 1);
    grown.Bottom = Saturate32(std::int64_t{grown.Bottom} + 1);
    return PtInRect(grown, p);
  }
  const TRect square = InflateRect(TRect{p.X, p.Y, p.X, p.Y}, t, t);
  // Integer pre-test before any floating-point work.
  if (!RectsTouch(box, square)) return false;
  const double px = p.X, py = p.Y, ax = a.X, ay = a.Y, bx = b.X, by = b.Y;
  const double tt = static_cast<double>(t);
  if (std::hypot(px - ax, py - ay) < tt || std::hypot(px - bx, py - by) < tt) return true;
  const double dx = bx - ax, dy = by - ay;
  // u is the foot's position along the segment, 0 at a and 1 at b; both dx and dy are nonzero
  // here, so the denominator is positive.
  const double u = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
  // A foot beyond either end is not near, the end points having already failed the distance test.
  if (u < 0 || u > 1) return false;
  return std::hypot(px - (ax + u * dx), py - (ay + u * dy)) < tt;
}

}  // namespace cvx
