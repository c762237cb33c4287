// SPDX-License-Identifier: GPL-3.0-or-later
// Handles and dragging: the drag geometry rules, and the handle, hit-test and drag operations
// of boxes and polygons (declared with the classes in CVX_DrawObj.h).
#include "model/CVX_Handles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/CVX_Multilingual.h"
#include "base/CVX_Types.h"
#include "model/CVX_DrawObj.h"
#include "model/CVX_RectOps.h"

namespace cvx {

namespace {

// Side length of a handle's hit rectangle, device units.
constexpr int HandleSize = 10;
// How far box handles stand outside the device rectangle of the object.
constexpr int HandleMargin = 5;
// Corners closer than this end the creation of a polygon (a double click).
constexpr std::int64_t CreateEndDistance = 50;

// Returns -1 for negatives and 1 for zero and positives, so a zero-width or zero-height rectangle
// is squared towards the positive side.
std::int64_t SignNotZero(std::int64_t v) { return v < 0 ? -1 : 1; }

// A square of side size whose top left lies size/2 before the point, e.g. size 10 around device
// (100,100) gives (95,95)-(105,105); coordinates are saturated to 32 bits.
TRect HitSquare(const TPoint& device, int size) {
  const std::int64_t low = size / 2;
  return TRect{Saturate32(device.X - low), Saturate32(device.Y - low),
               Saturate32(device.X - low + size), Saturate32(device.Y - low + size)};
}

// Adds in 64 bits and saturates, so offsets past the 32-bit range clamp instead of wrapping.
TPoint Offset(const TPoint& p, std::int64_t dx, std::int64_t dy) {
  return TPoint{Saturate32(p.X + dx), Saturate32(p.Y + dy)};
}

TPoint Difference(const TPoint& a, const TPoint& b) {
  return TPoint{Saturate32(std::int64_t{a.X} - b.X), Saturate32(std::int64_t{a.Y} - b.Y)};
}

// Handle positions 1 .. 8 of a rectangle: corners clockwise from the top left, then the
// edge centres clockwise from the top.
TPoint HandlePosition(const TRect& r, int number) {
  // The sum is taken in 64 bits so that two large coordinates do not overflow; the division
  // truncates towards zero, e.g. mid(-3, 0) is -1.
  const auto mid = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>((std::int64_t{a} + b) / 2);
  };
  // Numbers outside 1 .. 7 fall to the default, the centre of the left edge (handle 8).
  switch (number) {
    case 1:
      return TPoint{r.Left, r.Top};
    case 2:
      return TPoint{r.Right, r.Top};
    case 3:
      return TPoint{r.Right, r.Bottom};
    case 4:
      return TPoint{r.Left, r.Bottom};
    case 5:
      return TPoint{mid(r.Left, r.Right), r.Top};
    case 6:
      return TPoint{r.Right, mid(r.Top, r.Bottom)};
    case 7:
      return TPoint{mid(r.Left, r.Right), r.Bottom};
    default:
      return TPoint{r.Left, mid(r.Top, r.Bottom)};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Geometry rules

TRect SquareDragRect(const TRect& r, std::int32_t mode) {
  // Only corner modes 1 .. 4 and the creation mode are squared; edge modes and other values return
  // r unchanged.
  const bool create = mode == DragMode::Create;
  if (!create && (mode < 1 || mode > 4)) return r;
  const std::int64_t w = std::int64_t{r.Right} - r.Left;
  const std::int64_t h = std::int64_t{r.Bottom} - r.Top;
  TRect out = r;
  // The shorter side is stretched to the longer side's length, keeping its own sign; equal lengths
  // leave r as it is.
  if (std::llabs(w) < std::llabs(h)) {
    const std::int64_t side = SignNotZero(w) * std::llabs(h);
    // Corners 1 and 4 are dragged by their left edge, so Left moves and Right stays fixed.
    if (mode == 1 || mode == 4)
      out.Left = Saturate32(std::int64_t{r.Right} - side);
    else
      out.Right = Saturate32(std::int64_t{r.Left} + side);
  } else if (std::llabs(h) < std::llabs(w)) {
    const std::int64_t side = SignNotZero(h) * std::llabs(w);
    // Corners 1 and 2 are dragged by their top edge, so Top moves. Example: r (0,0,100,40) in mode
    // 3 has h < w, side 100, and Bottom becomes 100, giving (0,0,100,100).
    if (mode == 1 || mode == 2)
      out.Top = Saturate32(std::int64_t{r.Bottom} - side);
    else
      out.Bottom = Saturate32(std::int64_t{r.Top} + side);
  }
  return out;
}

// Bends p towards a horizontal, vertical or 45-degree line from a: nearly horizontal keeps a's Y,
// nearly vertical keeps a's X, otherwise p.X is kept and Y lies dx away from a.Y on p's side.
// Example: a (0,0), p (100,30) gives (100,0); p (100,80) gives (100,100).
TPoint AlignOrthogonal(const TPoint& a, const TPoint& p) {
  const std::int64_t dx = std::llabs(std::int64_t{p.X} - a.X);
  const std::int64_t dy = std::llabs(std::int64_t{p.Y} - a.Y);
  if (dy < dx / 2) return TPoint{p.X, a.Y};
  if (dx < dy / 2) return TPoint{a.X, p.Y};
  return TPoint{p.X, Saturate32(std::int64_t{a.Y} + (p.Y < a.Y ? -dx : dx))};
}

// Projects p onto the whole line through a and b (u is not clamped), so the foot can lie outside
// the segment; a == b returns a, avoiding a division by zero. Example: a (0,0), b (100,0), p
// (30,50) gives u 0.3 and (30,0).
TPoint PerpendicularFoot(const TPoint& p, const TPoint& a, const TPoint& b) {
  if (a == b) return a;
  // Differences need 33 bits and their products 66: long double carries them exactly enough
  // for a rounded result (64-bit mantissa), where 32-bit products would overflow.
  const Extended dx = static_cast<Extended>(b.X) - a.X;
  const Extended dy = static_cast<Extended>(b.Y) - a.Y;
  const Extended u =
      ((static_cast<Extended>(p.X) - a.X) * dx + (static_cast<Extended>(p.Y) - a.Y) * dy) /
      (dx * dx + dy * dy);
  return TPoint{Saturate32(RoundHalfEven(a.X + u * dx)), Saturate32(RoundHalfEven(a.Y + u * dy))};
}

// mid counts as on the line when its perpendicular distance from the line through prev and next is
// under 10 logical units; horizontal and vertical lines need an exact match, coinciding ends need
// mid to equal them, and the line is not limited to the span between prev and next.
bool CornerOnLine(const TPoint& prev, const TPoint& mid, const TPoint& next) {
  if (prev == next) return mid == prev;
  if (prev.Y == next.Y) return mid.Y == prev.Y;
  if (prev.X == next.X) return mid.X == prev.X;
  const Extended dx = static_cast<Extended>(next.X) - prev.X;
  const Extended dy = static_cast<Extended>(next.Y) - prev.Y;
  const Extended cross =
      dx * (static_cast<Extended>(mid.Y) - prev.Y) - dy * (static_cast<Extended>(mid.X) - prev.X);
  // The cross product divided by the length of prev-next is the perpendicular distance of mid.
  return std::fabs(cross) / std::sqrt(dx * dx + dy * dy) < 10;
}

// Fewer than three corners come back unchanged. prev stays on the last corner kept, so a run of
// near-collinear corners is measured against the line from that corner. An open path takes n-2
// steps, so its first and last corners always stay; a closed one takes n-1 steps, the last of
// which wraps next to corner 0. Example: open (0,0),(50,3),(100,0) drops (50,3).
std::vector<TPoint> OptimizeCorners(const std::vector<TPoint>& corners, bool closed) {
  const std::size_t n = corners.size();
  if (n < 3) return corners;
  std::vector<bool> removed(n, false);
  std::size_t prev = 0, mid = 1;
  const std::size_t steps = closed ? n - 1 : n - 2;
  for (std::size_t k = 0; k < steps; ++k) {
    const std::size_t next = (k + 2) % n;
    if (CornerOnLine(corners[prev], corners[mid], corners[next]))
      removed[mid] = true;
    else
      prev = mid;
    mid = next;
  }
  std::vector<TPoint> kept;
  for (std::size_t i = 0; i < n; ++i)
    if (!removed[i]) kept.push_back(corners[i]);
  // Corner 0 is never the middle one in the loop, so a closed shape checks it here against the
  // last and the second corner kept.
  if (closed && kept.size() > 2 && CornerOnLine(kept.back(), kept[0], kept[1]))
    kept.erase(kept.begin());
  return kept;
}

// Euclidean distance rounded half to even, e.g. (0,0) to (30,40) gives 50.
std::int64_t RoundedDistance(const TPoint& a, const TPoint& b) {
  const Extended dx = static_cast<Extended>(a.X) - b.X;
  const Extended dy = static_cast<Extended>(a.Y) - b.Y;
  return RoundHalfEven(std::sqrt(dx * dx + dy * dy));
}

// ---------------------------------------------------------------------------------------------
// TDrawObject

std::int16_t TDrawObject::HitCursor(const TPointerRecord& pointer, std::uint32_t shift) {
  // Probes with a throwaway drag record and keeps only the cursor, so hovering changes no drag
  // state.
  TDragInfo drag;
  return HitTestHandles(pointer, shift, drag) ? drag.HitCursor : HandleCursor::None;
}

// ---------------------------------------------------------------------------------------------
// TBoxObject

void TBoxObject::CreateHandles() {
  // Clearing first means an object without a window ends with no handles; positions are made
  // before SetupHandles gives them kinds and cursors.
  m_handles.clear();
  if (!Window()) return;
  CreateDefaultHandles();
  SetupHandles();
}

// Only objects that already show handles get them back, so a rebuild never adds handles to an
// unselected object.
void TBoxObject::RebuildHandles() {
  if (HasHandles()) CreateHandles();
}

// The default device frame is that of the bounds; rectangles override it to include their pen.
TRect TBoxObject::HandleDeviceFrame(const TRuler& ruler) const {
  return DeviceRect(ruler, m_bounds);
}

void TBoxObject::CreateDefaultHandles() {
  CreateHandlesForRect(m_bounds, HandleDeviceFrame(Window()->Ruler()));
}

// Handle points come from the logical rectangle; hit squares come from the normalized device
// rectangle, grown by the margin and one pixel at right and bottom. Example: device
// (100,100,200,150) becomes (95,95,206,156), and handle 1 gets the square (90,90,100,100).
void TBoxObject::CreateHandlesForRect(const TRect& logical, const TRect& deviceRect) {
  TRect d = InflateRect(NormalizeRect(deviceRect), HandleMargin, HandleMargin);
  d.Right = Saturate32(std::int64_t{d.Right} + 1);
  d.Bottom = Saturate32(std::int64_t{d.Bottom} + 1);
  m_handles.assign(8, THandle{});
  for (int i = 0; i < 8; ++i) {
    THandle& h = m_handles[static_cast<std::size_t>(i)];
    h.Point = HandlePosition(logical, i + 1);
    h.HitRect = HitSquare(HandlePosition(d, i + 1), HandleSize);
  }
}

void TBoxObject::SetupHandles() {
  // Style 2 marks fixed objects, 1 point editing and 0 plain boxes; only style 0 handles are drawn
  // filled.
  const std::uint8_t style = HasOption(DrawOption::Fixed)        ? 2
                             : HasOption(DrawOption::EditPoints) ? 1
                                                                 : 0;
  const bool sizeH = HasOption(DrawOption::SizeHorz);
  const bool sizeV = HasOption(DrawOption::SizeVert);
  const bool move = HasOption(DrawOption::MoveHorz | DrawOption::MoveVert);
  for (std::size_t i = 0; i < m_handles.size(); ++i) {
    THandle& h = m_handles[i];
    const int number = static_cast<int>(i) + 1;
    h.Style = style;
    h.Filled = style == 0 ? 1 : 0;
    h.Active = true;
    h.Kind = static_cast<std::int16_t>(number);
    // With both size options, each handle moves its own corner or edge, with the matching diagonal
    // or straight cursor.
    if (sizeH && sizeV) {
      h.Cursor = number == 1 || number == 3   ? HandleCursor::SizeNwSe
                 : number == 2 || number == 4 ? HandleCursor::SizeNeSw
                 : number == 5 || number == 7 ? HandleCursor::SizeVert
                                              : HandleCursor::SizeHorz;
    } else if (sizeH) {
      // The top and bottom edge centres cannot resize horizontally, so they are switched off;
      // corners stay, but ComputeDragRect keeps their Y.
      h.Active = number != 5 && number != 7;
      h.Cursor = HandleCursor::SizeHorz;
    } else if (sizeV) {
      h.Active = number != 6 && number != 8;
      h.Cursor = HandleCursor::SizeVert;
    } else if (move) {
      h.Kind = static_cast<std::int16_t>(DragMode::Move);
      h.Cursor = HandleCursor::Drag;
    } else {
      // Objects that can neither size nor move get handles of kind 0 and no cursor.
      h.Kind = 0;
      h.Cursor = HandleCursor::None;
    }
  }
}

void TBoxObject::FillHandleHit(int number, const TPointerRecord& pointer, std::uint32_t shift,
                               TDragInfo& drag) {
  (void)shift;
  // at() throws for a number outside 1 .. handle count.
  const THandle& h = m_handles.at(static_cast<std::size_t>(number - 1));
  drag.Mode = h.Kind;
  drag.HitCursor = h.Cursor;
  drag.HandlePoint = h.Point;
  // The grab offset lets ComputeDragRect keep the handle where it was grabbed: handle (100,100)
  // grabbed at (103,98) stores (3,-2), and a later pointer (150,120) puts the edge at (147,122).
  drag.GrabOffset = Difference(pointer.SnappedPoint, h.Point);
  drag.HandleNode = NodeAtPoint(h.Point);
}

bool TBoxObject::HitTestHandles(const TPointerRecord& pointer, std::uint32_t shift,
                                TDragInfo& drag) {
  // The record is reset before any test, so even a miss leaves it with the current bounds and
  // centre.
  drag.Mode = DragMode::None;
  drag.Shift = shift;
  drag.HitCursor = HandleCursor::None;
  drag.HandlePoint = drag.GrabOffset = TPoint{};
  drag.HandleNode = nullptr;
  drag.HitBounds = GetBounds();
  drag.HitCenter = GetCenter();
  if (HasOption(DrawOption::Fixed) || !HasHandles() || !Window()) return false;
  // Handles are tried first, then class-specific areas such as polygon segments, then the body;
  // the first hit wins.
  return HitHandle(pointer, shift, drag) || HitSpecial(pointer, shift, drag) ||
         HitMoveArea(pointer, shift, drag);
}

bool TBoxObject::HitHandle(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) {
  // Hit squares are in device units, so the pointer is converted before the test.
  const TPoint device = Window()->Ruler().LogicalToDevicePoint(pointer.LogicalPoint);
  // Searched from the last handle down, so the later of two overlapping squares wins.
  for (std::size_t i = m_handles.size(); i-- > 0;) {
    const THandle& h = m_handles[i];
    if (!h.Active || !PtInRect(h.HitRect, device)) continue;
    FillHandleHit(static_cast<int>(i) + 1, pointer, shift, drag);
    return true;
  }
  return false;
}

bool TBoxObject::HitMoveArea(const TPointerRecord& pointer, std::uint32_t shift, TDragInfo& drag) {
  (void)shift;
  // No body move while corners are edited; the pointer must hit the object itself with tolerance
  // 0, and a move option must be set.
  if (HasOption(DrawOption::EditPoints) || !HitTest(pointer.LogicalPoint, 0) ||
      !HasOption(DrawOption::MoveHorz | DrawOption::MoveVert))
    return false;
  drag.Mode = DragMode::Move;
  drag.HitCursor = HandleCursor::Drag;
  drag.GrabOffset = TPoint{};
  return true;
}

void TBoxObject::ComputeDragRect(const TPoint& p, TDragInfo& drag, TRect& r) {
  const std::int32_t mode = drag.Mode;
  // A move is computed from the bounds at hit time and the start point, so each call gives an
  // absolute position and calls do not add up; an axis without its move option moves by 0.
  if (mode == DragMode::Move) {
    const std::int64_t dx =
        HasOption(DrawOption::MoveHorz) ? std::int64_t{p.X} - drag.Start.SnappedPoint.X : 0;
    const std::int64_t dy =
        HasOption(DrawOption::MoveVert) ? std::int64_t{p.Y} - drag.Start.SnappedPoint.Y : 0;
    const TRect target = OffsetRect(drag.HitBounds, dx, dy);
    // A delayed drag only reports the target rectangle; otherwise the object is moved now and r
    // reports its new bounds.
    if (HasOption(DrawOption::DelayedDrag)) {
      r = target;
    } else {
      MoveBy(Saturate32(std::int64_t{target.Left} - m_bounds.Left),
             Saturate32(std::int64_t{target.Top} - m_bounds.Top));
      r = m_bounds;
    }
    return;
  }
  const bool create = mode == DragMode::Create;
  // Creation treats the pointer as corner 3 (bottom right); an axis that cannot be sized keeps the
  // handle's coordinate.
  const bool changeX = create || HasOption(DrawOption::SizeHorz);
  const bool changeY = create || HasOption(DrawOption::SizeVert);
  const std::int32_t x =
      changeX ? Saturate32(std::int64_t{p.X} - drag.GrabOffset.X) : drag.HandlePoint.X;
  const std::int32_t y =
      changeY ? Saturate32(std::int64_t{p.Y} - drag.GrabOffset.Y) : drag.HandlePoint.Y;
  switch (create ? 3 : mode) {
    case 1:
      r.Left = x, r.Top = y;
      break;
    case 2:
      r.Right = x, r.Top = y;
      break;
    case 3:
      r.Right = x, r.Bottom = y;
      break;
    case 4:
      r.Left = x, r.Bottom = y;
      break;
    case 5:
      r.Top = y;
      break;
    case 6:
      r.Right = x;
      break;
    case 7:
      r.Bottom = y;
      break;
    case 8:
      r.Left = x;
      break;
    // Any other mode leaves r as it was and is not squared.
    default:
      return;
  }
  // Shift squares the rectangle about the corner opposite the one dragged.
  if (drag.Shift & ShiftKey::Shift) r = SquareDragRect(r, mode);
}

void TBoxObject::DragTo(const TPoint& p, TDragInfo& drag) {
  // Starts from the current bounds, so edges that are not dragged keep their place.
  TRect r = m_bounds;
  ComputeDragRect(p, drag, r);
  TUpdateScope update(*this);
  SetBounds(r);
  Changed(ChangeFlag::Geometry);
}

void TBoxObject::BeginCreateDrag(TDragInfo& drag) {
  // drag.Area collects the painted area, which is redrawn when the drag changes the object.
  drag.Area = UnionRect(drag.Area, GetPaintBounds());
}

void TBoxObject::BeginDrag(TDragInfo& drag) { drag.Area = UnionRect(drag.Area, GetPaintBounds()); }

void TBoxObject::EndDrag(TDragInfo& drag) {
  // Optimize runs before the update, and the area is enlarged afterwards so that it covers both
  // the old and the new shape.
  Optimize();
  SetModified(true);
  UpdateIfModified();
  drag.Area = UnionRect(drag.Area, GetPaintBounds());
}

void TBoxObject::SnapToGrid(TRect& area) {
  if (!Window()) return;
  // Only the top left corner is snapped and the whole object moves by the same amount, so the size
  // is kept; an already aligned object leaves area untouched.
  const TPoint topLeft{m_bounds.Left, m_bounds.Top};
  const TPoint snapped = Window()->Ruler().SnapPoint(topLeft, true);
  if (snapped == topLeft) return;
  // The area takes the paint bounds before and after the move, so both places get redrawn.
  area = UnionRect(area, GetPaintBounds());
  MoveBy(Saturate32(std::int64_t{snapped.X} - topLeft.X),
         Saturate32(std::int64_t{snapped.Y} - topLeft.Y));
  area = UnionRect(area, GetPaintBounds());
}

void TBoxObject::DrawDragOutline(TCanvas& canvas, TRuler& ruler) {
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Xor);
  // XOR with white inverts whatever lies below, so a second call erases.
  canvas.SetPen(TPen{ColorWhite, 0, TPenStyle::Dot});
  canvas.SetBrush(TBrush::Empty());
  // The outline is the logical bounds in device units, drawn dotted.
  canvas.Rectangle(DeviceRect(ruler, m_bounds));
}

void TBoxObject::DrawHandles(TCanvas& canvas, TRuler& ruler) {
  (void)ruler;
  if (m_handles.empty()) return;
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Xor);
  canvas.SetPen(TPen{ColorWhite});
  for (const THandle& h : m_handles) {
    if (!h.Active) continue;
    // Fixed objects show smaller marks so that they read as "cannot be changed".
    const TRect r = h.Style == 2 ? InflateRect(h.HitRect, -3, -3) : InflateRect(h.HitRect, -2, -2);
    // Only style-0 (plain box) handles are filled.
    canvas.SetBrush(h.Filled ? TBrush::Solid(ColorWhite) : TBrush::Empty());
    canvas.Rectangle(r);
  }
}

// ---------------------------------------------------------------------------------------------
// TRectObject

TRect TRectObject::HandleDeviceFrame(const TRuler& ruler) const {
  // Handles sit outside the stroke: the shape rectangle grows by half the pen's device width, and
  // even widths take one pixel back at right and bottom. Example: width 4 grows by 2, then Right
  // and Bottom shrink by 1; width 3 grows by 1 only; zero or negative widths add nothing.
  const int pen = m_penWidth > 0 ? ruler.PenWidthToDevice(m_penWidth) : 0;
  TRect d = InflateRect(DeviceRect(ruler, m_shapeRect), pen / 2, pen / 2);
  if (pen != 0 && pen % 2 == 0) {
    d.Right = Saturate32(std::int64_t{d.Right} - 1);
    d.Bottom = Saturate32(std::int64_t{d.Bottom} - 1);
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// TPolygonObject

void TPolygonObject::CreateDefaultHandles() {
  // Without point editing a polygon shows the eight box handles.
  if (!HasOption(DrawOption::EditPoints)) {
    TSingleObject::CreateDefaultHandles();
    return;
  }
  const TRuler& ruler = Window()->Ruler();
  const int n = CornerCount();
  // Wire ends get squares of at least 12 from the ruler's length for 100, inner wire corners at
  // least 12 from the pen width; other polygons use the fixed 10.
  const int endSize = std::max(12, std::abs(ruler.LogicalLengthX(100)));
  const int innerSize = std::max(12, std::abs(ruler.LogicalLengthX(m_penWidth)));
  m_handles.assign(static_cast<std::size_t>(n), THandle{});
  for (int i = 0; i < n; ++i) {
    THandle& h = m_handles[static_cast<std::size_t>(i)];
    h.Point = Corner(i);
    const int size = !IsWire() ? HandleSize : (i == 0 || i == n - 1) ? endSize : innerSize;
    h.HitRect = HitSquare(ruler.LogicalToDevicePoint(h.Point), size);
  }
}

void TPolygonObject::SetupHandles() {
  if (!HasOption(DrawOption::EditPoints)) {
    TSingleObject::SetupHandles();
    return;
  }
  // Corner handles are unfilled, style 2 when fixed, otherwise 1.
  const std::uint8_t style = HasOption(DrawOption::Fixed) ? 2 : 1;
  for (std::size_t i = 0; i < m_handles.size(); ++i) {
    THandle& h = m_handles[i];
    // A corner whose number equals the move or creation mode could not be told apart from
    // them in the drag record: it is not offered as a handle (every other edit still reaches
    // it, and the segments on both sides can still be dragged).
    const std::size_t number = i + 1;
    h.Active = number < static_cast<std::size_t>(DragMode::Move) ||
               number > static_cast<std::size_t>(DragMode::CreateDone);
    // Kind is 16 bits wide, so corner numbers above 32767 are clamped here; FillHandleHit puts the
    // full number in the mode.
    h.Kind = static_cast<std::int16_t>(std::min<std::size_t>(i + 1, 32767));
    h.Cursor = HandleCursor::EditCorner;
    h.Style = style;
    h.Filled = 0;
  }
}

void TPolygonObject::FillHandleHit(int number, const TPointerRecord& pointer, std::uint32_t shift,
                                   TDragInfo& drag) {
  TSingleObject::FillHandleHit(number, pointer, shift, drag);
  if (!HasOption(DrawOption::EditPoints)) return;
  // Corner numbers beyond the 16-bit kind still address their corner.
  drag.Mode = number;
  const bool end = number == 1 || number == CornerCount();
  // Shift over a corner shows the delete cursor, except on the two ends of a wire.
  if ((shift & ShiftKey::Shift) && (!IsWire() || !end)) drag.HitCursor = HandleCursor::DeleteCorner;
}

bool TPolygonObject::HitSpecial(const TPointerRecord& pointer, std::uint32_t shift,
                                TDragInfo& drag) {
  const int n = CornerCount();
  // Segment hits need point editing and at least one segment; an open polygon has n-1 segments, a
  // closed one also the closing segment.
  if (!HasOption(DrawOption::EditPoints) || n < 2) return false;
  // The tolerance is the larger of the hit tolerance and half the pen width, so thick lines can be
  // hit anywhere on their stroke.
  const std::int32_t t = std::max(HitTolerance(), m_penWidth / 2);
  const TPoint p = pointer.LogicalPoint;
  const int segments = m_closed ? n : n - 1;
  for (int i = 0; i < segments; ++i) {
    if (!PointNearSegment(p, Corner(i), Corner(i + 1), t)) continue;
    // Segment i is coded as mode -(i+1), e.g. the segment from corner 0 to corner 1 is -1;
    // MoveSegment decodes it. Corner handles are tested before this, so they win near a corner.
    drag.Mode = -(i + 1);
    drag.HitCursor = HandleCursor::MoveSegment;
    if (shift & ShiftKey::Shift) {
      drag.HitCursor = HandleCursor::InsertCorner;
    } else if (shift & ShiftKey::Ctrl) {
      drag.Mode = DragMode::Move;
      drag.HitCursor = HandleCursor::Drag;
    }
    return true;
  }
  return false;
}

bool TPolygonObject::ConstraintApplies(const TDragInfo& drag) const {
  const bool orthogonal = Window() && Window()->Ruler().OrthogonalLines();
  // Shift inverts the ruler's orthogonal-lines setting; without a window only Shift counts.
  return ((drag.Shift & ShiftKey::Shift) != 0) != orthogonal;
}

void TPolygonObject::AppendCorner(const TPoint& p, bool align) {
  // Alignment needs an earlier corner to align against.
  const TPoint q = align && CornerCount() > 0 ? AlignOrthogonal(Corner(-1), p) : p;
  m_corners->AddObject(new TCorner(q));
}

void TPolygonObject::RemoveLastCorner() {
  if (CornerCount() > 0) m_corners->Delete(CornerCount() - 1);
}

void TPolygonObject::EditedCorners(bool update) {
  // The common tail of every corner edit; handles are rebuilt last so their squares follow the new
  // corners.
  TUpdateScope scope(*this);
  CornersChanged();
  SetModified(true);
  Changed(ChangeFlag::Geometry);
  if (update) UpdateContents();
  RebuildHandles();
}

void TPolygonObject::MoveCorner(std::int32_t x, std::int32_t y, TDragInfo& drag) {
  const int n = CornerCount();
  if (n == 0) return;
  // Mode k addresses corner k-1, wrapped into 0 .. n-1, e.g. mode 5 with 4 corners moves corner 0.
  const int i = ((drag.Mode - 1) % n + n) % n;
  PutCorner(i, TPoint{x, y});
}

void TPolygonObject::MoveSegment(std::int32_t dx, std::int32_t dy, TDragInfo& drag) {
  const int n = CornerCount();
  if (n == 0) return;
  // Mode -k addresses the segment from corner k-1 to the next one; j wraps to 0 for a closed
  // shape's last segment and equals i only with a single corner.
  const int i = ((-drag.Mode - 1) % n + n) % n;
  const int j = (i + 1) % n;
  // Segments move by relative steps, unlike corners, which are set to absolute points.
  PutCorner(i, Offset(Corner(i), dx, dy));
  if (j != i) PutCorner(j, Offset(Corner(j), dx, dy));
}

int TPolygonObject::InsertCorner(int after, const TPoint& p) {
  const int n = CornerCount();
  if (n == 0) return -1;
  // after is wrapped into range; the new corner lies at the foot of the perpendicular from p, on
  // the line through corners i and i+1, and its index i+1 is returned (-1 without corners).
  const int i = (after % n + n) % n;
  const TPoint foot = PerpendicularFoot(p, Corner(i), Corner(i + 1));
  m_corners->Insert(i + 1, static_cast<TPersistent*>(new TCorner(foot)));
  EditedCorners(true);
  return i + 1;
}

bool TPolygonObject::DeleteCorner(int index) {
  const int n = CornerCount();
  if (n == 0) return false;
  // The index is wrapped into range; false comes back only when there are no corners.
  m_corners->Delete((index % n + n) % n);
  EditedCorners(true);
  return true;
}

bool TPolygonObject::StepSegment(int index) {
  const int n = CornerCount();
  if (n < 2) return false;
  const int i = (index % n + n) % n;
  // An open polygon has no segment from its last corner back to the first.
  if (!m_closed && i == n - 1) return false;
  const TPoint p0 = Corner(i);
  const TPoint p1 = Corner(i + 1);
  // Segments that are already horizontal or vertical are refused.
  if (p0.X == p1.X || p0.Y == p1.Y) return false;
  const auto snap = [this](const TPoint& p) {
    return Window() ? Window()->Ruler().SnapPoint(p, true) : p;
  };
  // The diagonal becomes a step: a lies on p0's row at the middle X, b at a's X on p1's row.
  // Example: p0 (0,0), p1 (100,60) without snapping gives a (50,0), b (50,60).
  const auto m = static_cast<std::int32_t>((std::int64_t{p0.X} + p1.X) / 2);
  const TPoint a = snap(TPoint{m, p0.Y});
  const TPoint b = snap(TPoint{a.X, p1.Y});
  const TRect before = GetPaintBounds();
  // b is inserted before a at the same place, so the order ends as p0, a, b, p1.
  m_corners->Insert(i + 1, static_cast<TPersistent*>(new TCorner(b)));
  m_corners->Insert(i + 1, static_cast<TPersistent*>(new TCorner(a)));
  Optimize();
  EditedCorners(true);
  if (TModelWindow* window = Window())
    window->InvalidateModelRect(UnionRect(before, GetPaintBounds()), HasHandles() ? 11 : 0, true);
  return true;
}

void TPolygonObject::Optimize() {
  // Runs only with the optimize option and at least three corners; if no corner can go, nothing is
  // marked or redrawn.
  if (!HasOption(DrawOption::Optimize) || CornerCount() < 3) return;
  const std::vector<TPoint> kept = OptimizeCorners(CornerPoints(), m_closed);
  if (static_cast<int>(kept.size()) == CornerCount()) return;
  TUpdateScope update(*this);
  SetModified(true);
  // Repainting before and after the change redraws both the old and the new shape.
  Repaint();
  m_corners->Clear();
  for (const TPoint& p : kept) m_corners->AddObject(new TCorner(p));
  CornersChanged();
  Changed(ChangeFlag::Geometry);
  UpdateContents();
  RebuildHandles();
  Repaint();
}

void TPolygonObject::SnapToGrid(TRect& area) {
  if (!Window()) return;
  const TRuler& ruler = Window()->Ruler();
  const TRect before = GetPaintBounds();
  bool moved = false;
  for (int i = 0; i < CornerCount(); ++i) {
    // Each corner snaps by itself, unlike boxes, which keep their size, so the shape can change.
    const TPoint snapped = ruler.SnapPoint(Corner(i), true);
    if (snapped == Corner(i)) continue;
    PutCorner(i, snapped);
    moved = true;
  }
  if (!moved) return;
  area = UnionRect(area, before);
  // Snapping can line corners up, so Optimize may then remove some of them.
  Optimize();
  EditedCorners(true);
  area = UnionRect(area, GetPaintBounds());
}

void TPolygonObject::BeginCreateDrag(TDragInfo& drag) {
  // The first press places the anchor corner; BeginDrag then appends the corner that follows the
  // pointer, so both start at the same point.
  if (CornerCount() == 0) m_corners->AddObject(new TCorner(drag.Start.SnappedPoint));
  BeginDrag(drag);
}

void TPolygonObject::BeginDrag(TDragInfo& drag) {
  drag.Area = UnionRect(drag.Area, GetPaintBounds());
  if (drag.Mode != DragMode::Create) return;
  // In creation mode every press appends a corner; CornerAdded records that it exists.
  AppendCorner(drag.Start.SnappedPoint, ConstraintApplies(drag));
  drag.CornerAdded = true;
  EditedCorners(true);
}

void TPolygonObject::DragTo(const TPoint& p, TDragInfo& drag) {
  const int mode = drag.Mode;
  const int n = CornerCount();
  if (mode == DragMode::Create) {
    if (n == 0) return;
    // The moving last corner aligns against the corner before it only when the orthogonal option
    // and the constraint both apply.
    const bool align = HasOption(DrawOption::Orthogonal) && ConstraintApplies(drag) && n > 1;
    PutCorner(n - 1, align ? AlignOrthogonal(Corner(-2), p) : p);
  } else if (!HasOption(DrawOption::EditPoints)) {
    // Only the box follows; FinishDrag maps the corners onto it.
    TRect r = m_bounds;
    ComputeDragRect(p, drag, r);
    // An immediate move was already made by MoveBy inside ComputeDragRect, so only resizes and
    // delayed moves set the box here.
    if (mode != DragMode::Move || HasOption(DrawOption::DelayedDrag)) {
      // Set without Modified: an update would fit the bounds to the corners again.
      m_bounds = NormalizeRect(r);
      Changed(ChangeFlag::Geometry);
    }
    return;
  } else if (mode == DragMode::Move) {
    const std::int64_t dx =
        HasOption(DrawOption::MoveHorz) ? std::int64_t{p.X} - drag.Start.SnappedPoint.X : 0;
    const std::int64_t dy =
        HasOption(DrawOption::MoveVert) ? std::int64_t{p.Y} - drag.Start.SnappedPoint.Y : 0;
    // Measured from the bounds at hit time, so the total offset since the start is applied, not
    // one step.
    const TRect target = OffsetRect(drag.HitBounds, dx, dy);
    MoveBy(Saturate32(std::int64_t{target.Left} - m_bounds.Left),
           Saturate32(std::int64_t{target.Top} - m_bounds.Top));
  } else if (mode >= 1 && mode <= n) {
    MoveCorner(p.X, p.Y, drag);
  } else if (mode <= -1 && mode >= -n) {
    // Segment drags use the step since the last pointer position, as MoveSegment adds it to both
    // ends.
    MoveSegment(Saturate32(std::int64_t{p.X} - drag.Last.SnappedPoint.X),
                Saturate32(std::int64_t{p.Y} - drag.Last.SnappedPoint.Y), drag);
  } else {
    // Unknown modes leave the corners as they are and skip EditedCorners.
    return;
  }
  EditedCorners(true);
}

void TPolygonObject::FinishCreateDrag(TDragInfo& drag) {
  // With orthogonal drawing in force, the corner that followed the pointer is taken off before the
  // drag ends.
  if (HasOption(DrawOption::Orthogonal) && drag.CornerAdded && ConstraintApplies(drag)) {
    RemoveLastCorner();
    EditedCorners(true);
  }
  EndDrag(drag);
}

void TPolygonObject::FinishDrag(TDragInfo& drag) {
  if (drag.Mode == DragMode::Create) {
    const int n = CornerCount();
    // Two last corners closer than 50 units end the creation: the duplicate is dropped and the
    // mode becomes CreateDone; otherwise ContinueCreate waits for the next corner. Example:
    // (200,100) after (230,140) is exactly 50, so creation goes on.
    if (n > 2 && RoundedDistance(Corner(-1), Corner(-2)) < CreateEndDistance) {
      RemoveLastCorner();
      drag.CornerAdded = false;
      drag.Mode = DragMode::CreateDone;
      EditedCorners(true);
    } else {
      ContinueCreate(drag);
    }
  } else if (!HasOption(DrawOption::EditPoints) && drag.Mode != DragMode::None &&
             !IsEmptyRect(drag.HitBounds) && drag.HitBounds != m_bounds &&
             (drag.Mode != DragMode::Move || HasOption(DrawOption::DelayedDrag))) {
    const TRect target = m_bounds;
    // The bounds go back to their hit-time value first, so the transform maps the original corners
    // onto the dragged box.
    m_bounds = drag.HitBounds;
    Transform(TTransformMapping::Make(drag.HitBounds, target, DrawOption::TransformMask));
    UpdateContents();
  }
  EndDrag(drag);
}

void TPolygonObject::DrawCornerRange(TCanvas& canvas, TRuler& ruler, int last, int first) {
  const int n = CornerCount();
  if (n == 0) return;
  // Both ends are wrapped into range and the path runs forward from first, wrapping past the last
  // corner; the size check stops it after at most n+1 points, and first == last gives a single
  // point.
  first = (first % n + n) % n;
  last = (last % n + n) % n;
  std::vector<TPoint> points;
  for (int i = first;; i = (i + 1) % n) {
    points.push_back(ruler.LogicalToDevicePoint(Corner(i)));
    if (i == last || static_cast<int>(points.size()) > n) break;
  }
  canvas.Polyline(points);
}

void TPolygonObject::DrawDragOutline(TCanvas& canvas, TRuler& ruler) {
  const int n = CornerCount();
  if (n < 2) return;
  TCanvasStateSaver saver(canvas);
  canvas.SetPenMode(TPenMode::Xor);
  canvas.SetPen(TPen{ColorWhite});
  // An open path runs from corner 0 to the last corner; a closed one also draws the segment back
  // to corner 0.
  DrawCornerRange(canvas, ruler, n - 1, 0);
  if (m_closed) DrawCornerRange(canvas, ruler, 0, n - 1);
}

void TPolygonObject::SetOption(std::uint32_t mask, bool on) {
  const std::uint32_t before = Options();
  TSingleObject::SetOption(mask, on);
  // Only bits that really changed count, so setting an option to its current value does nothing
  // here.
  const std::uint32_t switched = before ^ Options();
  if (switched & DrawOption::EditPoints) {
    // Point editing swaps box handles for corner handles, so the area is invalidated before and
    // after the rebuild.
    Invalidate(true);
    RebuildHandles();
    Invalidate(true);
  }
  // Optimize runs only when the option has just been switched on.
  if ((switched & DrawOption::Optimize) && on) Optimize();
}

void TPolygonObject::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  TSingleObject::BuildPopupMenu(menu);
  // Entries stay in the menu but are disabled in a read-only window; each toggle inverts the state
  // captured when the menu was built.
  const bool editable = !(Window() && Window()->ReadOnly());
  const bool editPoints = HasOption(DrawOption::EditPoints);
  menu.push_back(
      TMenuEntry{"ids_drwobj_editpoints", Translate("ids_drwobj_editpoints"), editable, editPoints,
                 [this, editPoints] { SetOption(DrawOption::EditPoints, !editPoints); }});
  const bool optimize = HasOption(DrawOption::Optimize);
  menu.push_back(TMenuEntry{"ids_drwobj_optimize", Translate("ids_drwobj_optimize"), editable,
                            optimize,
                            [this, optimize] { SetOption(DrawOption::Optimize, !optimize); }});
  // Wires get no entry to close the shape.
  if (IsWire()) return;
  menu.push_back(TMenuEntry{"ids_drwobj_closeshape", Translate("ids_drwobj_closeshape"), editable,
                            m_closed, [this] { SetClosed(!m_closed); }});
}

}  // namespace cvx
