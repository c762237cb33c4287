// SPDX-License-Identifier: GPL-3.0-or-later
// Wires, their marks and the wire clean-up of the drawing.
#include "model/CVX_Wire.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/CVX_Multilingual.h"
#include "base/CVX_ExtStream.h"
#include "model/CVX_Handles.h"

namespace cvx {

namespace {

// Fixed look of digital wires: ApplyStyle uses these for pen colour, arrow colour, width and dash
// instead of the drawing settings.
constexpr TColor DigitalColor = 0x8000;
constexpr std::int32_t DigitalWidth = 50;
constexpr std::int32_t DigitalDash = 1;

// Rounds each coordinate to the nearest integer under the current rounding mode, then narrows it
// to 32 bits through Saturate32.
TPoint RoundPoint(long double x, long double y) {
  return TPoint{Saturate32(static_cast<std::int64_t>(std::nearbyintl(x))),
                Saturate32(static_cast<std::int64_t>(std::nearbyintl(y)))};
}

// A wire that is not a probe wire.
bool IsPlainWire(const TDrawObject* obj) {
  // ArrowEnd counts only these among the links at an output end, so probe wires there never
  // suppress an arrow.
  const auto* wire = dynamic_cast<const TWire*>(obj);
  return wire && !wire->IsProbeWire();
}


// Moves every link of from (kind kept) to to.
void TransferLinks(TNode* from, TNode* to) {
  if (!from || !to) return;
  // The links are copied first because Disconnect changes from's list while the loop runs; a null
  // node on either side makes the call do nothing.
  const std::vector<TNodeLink> links = from->Links();
  for (const TNodeLink& link : links) {
    from->Disconnect(link.Node);
    to->LinkWith(link.Node, link.Kind);
  }
}

}  // namespace

// If one axis is more than three times the other, the larger axis is returned as is: (0,0) to
// (400,100) gives 400 (exact 412). Otherwise the exact distance is rounded: (0,0) to (300,400)
// gives 500. Differences are taken in 64 bits, so extreme 32-bit coordinates cannot overflow.
std::int64_t ApproxLength(const TPoint& p, const TPoint& q) {
  const std::int64_t dx = std::llabs(std::int64_t{q.X} - p.X);
  const std::int64_t dy = std::llabs(std::int64_t{q.Y} - p.Y);
  if (dx > 3 * dy) return dx;
  if (dy > 3 * dx) return dy;
  const long double exact = std::sqrt(static_cast<long double>(dx) * dx +
                                      static_cast<long double>(dy) * dy);
  return static_cast<std::int64_t>(std::nearbyintl(exact));
}

TWire::~TWire() { Dispose(); }

// Wires never take formatting but do optimize and edit points; two end nodes are created as
// children and the first is made the input.
void TWire::InitDefaults() {
  TPolygonObject::InitDefaults();
  PutOptions(DrawOption::Formattable, false);
  PutOptions(DrawOption::Optimize | DrawOption::EditPoints, true);
  SetEditableOptions(0);
  m_signalType = stAnalog;
  ApplyStyle();
  auto* first = NewObject<TWireNode>(this);
  NewObject<TWireNode>(this);
  first->SetDirection(NodeDirection::Input);
}

void TWire::InitClassData() { TPolygonObject::InitClassData(); }

void TWire::AssignData(const TCopyObject& source) {
  TPolygonObject::AssignData(source);
  const auto& src = dynamic_cast<const TWire&>(source);
  m_signalType = src.m_signalType;
  m_arrowColor = src.m_arrowColor;
  m_arrowCorner = src.m_arrowCorner;
  m_arrowPoints = src.m_arrowPoints;
  m_signRect = src.m_signRect;
}

void TWire::ReadData(TExtReader& reader) {
  TPolygonObject::ReadData(reader);
  // Older files have neither field, so they fall back to analog with arrow colour 0; an
  // out-of-range type is read as analog rather than refused.
  if (reader.FileVersion() >= kVersionWithSignalTypes) {
    const std::int32_t type = reader.ReadInteger();
    m_signalType = type >= stAnalog && type <= stPhaseAmplLin ? static_cast<TSignalType>(type)
                                                              : stAnalog;
    m_arrowColor = static_cast<TColor>(reader.ReadInteger());
  } else {
    m_signalType = stAnalog;
    m_arrowColor = 0;
  }
}

// Both fields are always written; ReadData reads them back only from kVersionWithSignalTypes on.
void TWire::WriteData(TExtWriter& writer) const {
  TPolygonObject::WriteData(writer);
  writer.WriteInteger(static_cast<std::int32_t>(m_signalType));
  writer.WriteInteger(static_cast<std::int32_t>(m_arrowColor));
}

// Null for an index other than 0 or 1, for a node that is not a TWireNode owned by this wire, and
// when both indices give the same node; every caller checks for null.
TWireNode* TWire::End(int index) const {
  if (index != 0 && index != 1) return nullptr;
  auto* node = dynamic_cast<TWireNode*>(GetNode(index));
  // An end is a child of this wire, and the two ends differ.
  if (!node || node->Owner() != this) return nullptr;
  return GetNode(1 - index) != node ? node : nullptr;
}

// Keeps the end nodes on the first and last corner; with one corner both ends sit on corner 0.
void TWire::CornersChanged() {
  const int n = CornerCount();
  if (n == 0) return;
  if (TWireNode* first = End(0)) first->SetPosition(Corner(0));
  if (TWireNode* last = End(1)) last->SetPosition(Corner(n - 1));
}

// The bounds grow by the end nodes, each arrowhead point as a 1×1 rectangle and the sign
// rectangle; ComputeMarks runs here so the marks follow every contents update.
void TWire::UpdateContents() {
  TPolygonObject::UpdateContents();
  for (int i = 0; i < 2; ++i) {
    TWireNode* node = End(i);
    if (!node) continue;
    node->UpdateIfModified();
    m_bounds = UnionRect(m_bounds, node->GetBounds());
  }
  ComputeMarks();
  if (m_arrowCorner >= 0) {
    for (const TPoint& p : m_arrowPoints) m_bounds = UnionRect(m_bounds, TRect{p.X, p.Y, p.X + 1, p.Y + 1});
  }
  if (!IsEmptyRect(m_signRect)) m_bounds = UnionRect(m_bounds, m_signRect);
}

// Inflates by half the wider of the paint width and the configured wire width so a thick pen is
// not clipped; an empty rectangle stays empty.
TRect TWire::GetPaintBounds() const {
  const std::int32_t half = std::max(PaintStyle().Width, DrawSettings().WireWidth) / 2;
  return IsEmptyRect(m_bounds) ? m_bounds : InflateRect(m_bounds, half, half);
}

bool TWire::IsProbeWire() const {
  for (int i = 0; i < 2; ++i) {
    const TWireNode* node = End(i);
    if (node && node->IsLinkedToProbe()) return true;
  }
  return false;
}

// Picks the output end, with end 1 winning if both are outputs. A probe wire always shows the
// arrow there. Otherwise the arrow is dropped only when exactly one plain wire is linked at that
// end and the last other signal link does not belong to a control block, as where one wire simply
// continues another.
int TWire::ArrowEnd() const {
  int end = -1;
  for (int i = 0; i < 2; ++i) {
    const TWireNode* node = End(i);
    if (node && node->IsOutput()) end = i;
  }
  if (end < 0) return -1;
  if (IsProbeWire()) return end;
  const TWireNode* node = End(end);
  int plainWires = 0;
  const TNode* lastOther = nullptr;
  for (const TNodeLink& link : node->Links()) {
    if (link.Kind != LinkKind::Signal) continue;
    if (IsPlainWire(link.Node->OwnerObject()))
      ++plainWires;
    else
      lastOther = link.Node;
  }
  if (plainWires != 1) return end;
  const TDrawObject* owner = lastOther ? lastOther->OwnerObject() : nullptr;
  return owner && owner->IsControlBlock() ? end : -1;
}

// Starts from no marks; a wire with fewer than two corners gets none. The arrow length is max(200,
// 5 × base width), capped at the segment length minus the wire width. With WireWidth 20, a
// 1000-long end segment gives 200, a 100-long one gives 80, and a 15-long one gives −5, so no
// arrow.
void TWire::ComputeMarks() {
  m_arrowCorner = -1;
  m_arrowPoints = {};
  m_signRect = TRect{};
  const int n = CornerCount();
  if (n < 2) return;
  const TDrawSettings& settings = DrawSettings();
  const std::int64_t wireWidth = settings.WireWidth;
  const bool probe = IsProbeWire();
  const auto arrowLength = [&](std::int64_t length) {
    const std::int64_t base = probe ? settings.ProbeWireWidth : settings.WireWidth;
    return std::min(std::max<std::int64_t>(200, 5 * base), length - wireWidth);
  };
  const auto endPoints = [&](int end, TPoint& p, TPoint& q) {
    p = end == 0 ? Corner(0) : Corner(n - 1);
    q = end == 0 ? Corner(1) : Corner(n - 2);
  };
  const int arrowEnd = ArrowEnd();
  if (arrowEnd >= 0) {
    TPoint p, q;
    endPoints(arrowEnd, p, q);
    const std::int64_t length = ApproxLength(p, q);
    const std::int64_t f = length > 0 ? arrowLength(length) : 0;
    // A wire shorter than its own width has no room for an arrowhead.
    if (length > 0 && f > 0) {
      const long double dx = static_cast<long double>(q.X) - p.X;
      const long double dy = static_cast<long double>(q.Y) - p.Y;
      const long double norm = std::sqrt(dx * dx + dy * dy);
      const long double ux = dx / norm, uy = dy / norm;
      // The tip is the end corner p, the base centre lies f along the end segment, and each side
      // reaches f/3 across: f = 200 gives a base about 133 wide.
      const long double half = (static_cast<long double>(f) / 1.5L) / 2;
      const long double bx = p.X + f * ux, by = p.Y + f * uy;
      m_arrowCorner = arrowEnd == 0 ? 0 : n - 1;
      m_arrowPoints = {p, RoundPoint(bx + half * uy, by - half * ux),
                       RoundPoint(bx - half * uy, by + half * ux)};
    }
  }
  // Only the first output end that is negated and linked to a sum gets a sign; a zero-length end
  // segment stops the search with no sign.
  for (int end = 0; end < 2; ++end) {
    const TWireNode* node = End(end);
    if (!node || !node->IsOutput() || !node->Negate() || !node->IsLinkedToSum()) continue;
    TPoint p, q;
    endPoints(end, p, q);
    const std::int64_t length = ApproxLength(p, q);
    if (length == 0) break;
    const long double dx = static_cast<long double>(q.X) - p.X;
    const long double dy = static_cast<long double>(q.Y) - p.Y;
    const long double norm = std::sqrt(dx * dx + dy * dy);
    const long double ux = dx / norm, uy = dy / norm;
    const long double vx = uy, vy = -ux;
    const long double f = static_cast<long double>(arrowLength(length));
    // The sign is a square of side 4 × wireWidth centred f + 3w along the segment and 4w to its
    // side; w = 20 and f = 200 centre it 260 along and 80 aside.
    const long double along = f + 3 * wireWidth, aside = 4 * wireWidth;
    const TPoint c = RoundPoint(p.X + along * ux + aside * vx, p.Y + along * uy + aside * vy);
    const std::int64_t half = 2 * wireWidth;
    m_signRect = TRect{Saturate32(c.X - half), Saturate32(c.Y - half), Saturate32(c.X + half),
                       Saturate32(c.Y + half)};
    break;
  }
}

// Probe wires use the probe settings whatever their signal type and are never turned red when
// marked; digital wires use their own pen fields, and all others use the global wire settings.
TWire::TPaintStyle TWire::PaintStyle() const {
  const TDrawSettings& settings = DrawSettings();
  if (IsProbeWire())
    return TPaintStyle{settings.ProbeWireWidth, settings.ProbeWireColor, settings.ProbeArrowColor,
                       settings.ProbeWireStyle};
  TPaintStyle style;
  if (m_signalType == stDigital)
    style = TPaintStyle{m_penWidth, m_penColor, m_arrowColor, GetPenStyle()};
  else
    style = TPaintStyle{settings.WireWidth, settings.WireColor, settings.ArrowColor,
                        settings.WireStyle};
  if (HasState(DrawState::Marked)) style.Color = ColorRed;
  return style;
}

void TWire::Paint(TCanvas& canvas, TRuler& ruler, const TRect& clip) {
  (void)clip;
  if (!IsVisible() || CornerCount() < 2) return;
  TCanvasStateSaver saver(canvas);
  const TPaintStyle style = PaintStyle();
  // Keeps the upper bits of the pen style and replaces the low four with the style's dash value.
  const std::uint32_t bits = (PenStyleBits() & ~0xFu) | (static_cast<std::uint32_t>(style.DashStyle) & 0xFu);
  TPen pen = MakeModelPen(bits, ruler.PenWidthToDevice(style.Width), style.Color);
  // Highlighting recolours only the line; the arrowhead and sign below keep the style colours.
  if (HasState(DrawState::Highlighted)) pen.Color = ColorYellow;
  canvas.SetPen(pen);
  canvas.SetBrush(TBrush::Empty());
  std::vector<TPoint> points = CornerPoints();
  for (TPoint& p : points) p = ruler.LogicalToDevicePoint(p);
  canvas.Polyline(points);
  if (m_arrowCorner >= 0) {
    canvas.SetPen(TPen{style.Arrow, 0});
    canvas.SetBrush(TBrush::Solid(style.Arrow));
    std::array<TPoint, 3> arrow{};
    for (std::size_t i = 0; i < 3; ++i) arrow[i] = ruler.LogicalToDevicePoint(m_arrowPoints[i]);
    canvas.Polygon(arrow);
  }
  // The sign is drawn as a horizontal minus across the middle of its square, inset by half a wire
  // width at each side.
  if (!IsEmptyRect(m_signRect)) {
    const std::int32_t wireWidth = DrawSettings().WireWidth;
    const std::int32_t y = (m_signRect.Top + m_signRect.Bottom) / 2;
    TPen signPen = MakeModelPen(0, ruler.PenWidthToDevice(wireWidth), style.Color);
    canvas.SetPen(signPen);
    canvas.MoveTo(ruler.LogicalToDevicePoint(TPoint{m_signRect.Left + wireWidth / 2, y}));
    canvas.LineTo(ruler.LogicalToDevicePoint(TPoint{m_signRect.Right - wireWidth / 2, y}));
  }
}

// Overwrites pen width, pen colour and arrow colour, and only the low four dash bits of the pen
// style, so other style bits survive a type change.
void TWire::ApplyStyle() {
  const TDrawSettings& settings = DrawSettings();
  const bool digital = m_signalType == stDigital;
  m_penWidth = digital ? DigitalWidth : settings.WireWidth;
  m_penColor = digital ? DigitalColor : settings.WireColor;
  m_arrowColor = digital ? DigitalColor : settings.ArrowColor;
  const std::int32_t dash = digital ? DigitalDash : settings.WireStyle;
  m_penStyle = (m_penStyle & ~0xFu) | (static_cast<std::uint32_t>(dash) & 0xFu);
}

// The ends take the type even when the wire already has it; restyling, marking and repainting
// happen only on a real change.
void TWire::SetSignalType(TSignalType type) {
  for (int i = 0; i < 2; ++i) {
    if (TWireNode* node = End(i)) node->SetSignalType(type);
  }
  if (type == m_signalType) return;
  TUpdateScope update(*this);
  m_signalType = type;
  ApplyStyle();
  Changed(ChangeFlag::Look);
  SetModified(true);
  Repaint();
}

void TWire::SetArrowColor(TColor color) {
  if (color == m_arrowColor) return;
  TUpdateScope update(*this);
  m_arrowColor = color;
  Changed(ChangeFlag::Look);
  SetModified(true);
}

// Selection is passed on to both end nodes so they are shown with the wire.
void TWire::SetSelected(bool on) {
  TPolygonObject::SetSelected(on);
  for (int i = 0; i < 2; ++i) {
    if (TWireNode* node = End(i)) node->SetSelected(on);
  }
}

// Only an exact hit on the first or last corner counts; if both corners equal p, end 0 is
// returned.
TNodeBase* TWire::NodeAtPoint(const TPoint& p) const {
  const int n = CornerCount();
  if (n == 0) return nullptr;
  if (Corner(0) == p && End(0)) return End(0);
  if (Corner(n - 1) == p && End(1)) return End(1);
  return nullptr;
}

// Repainting before and after the change invalidates both the old and the new position; moving an
// end onto its own position does nothing.
void TWire::MoveEnd(int index, const TPoint& p) {
  const int n = CornerCount();
  if (n == 0 || (index != 0 && index != 1)) return;
  const int corner = index == 0 ? 0 : n - 1;
  if (Corner(corner) == p) return;
  Repaint();
  PutCorner(corner, p);
  EditedCorners(true);
  Repaint();
}

// Moves this wire's end onto its attach point at other. It refuses when the node is not this
// wire's end, when the wire is neither directly in the drawing nor in the same group as other's
// owner, and when the end is also linked to a control block that is not a terminal.
bool TWire::FollowLinkedNode(TNode* own, TNode* other) {
  auto* end = dynamic_cast<TWireNode*>(own);
  if (!end || end->Wire() != this || !other) return false;
  const int index = end->EndIndex();
  if (index < 0) return false;
  TGroupObject* group = Group();
  const TDrawObject* otherOwner = other->OwnerObject();
  const bool placed = group && (dynamic_cast<TDrawing*>(group) ||
                                (otherOwner && otherOwner->Group() == group));
  if (!placed) return false;
  for (const TNodeLink& link : end->Links()) {
    if (link.Node == other) continue;
    const TDrawObject* owner = link.Node->OwnerObject();
    if (owner && owner->IsControlBlock() && !owner->IsTerminal()) return false;
  }
  MoveEnd(index, end->AttachTo(*other));
  UpdateIfModified();
  return true;
}

void TWire::CollectLinkRecords(std::vector<TLinkRecord>& list) {
  for (int i = 0; i < 2; ++i) {
    if (TWireNode* node = End(i)) node->CollectLinkRecords(list);
  }
}

void TWire::ClearLinks() {
  for (int i = 0; i < 2; ++i) {
    if (TWireNode* node = End(i)) node->ClearLinks();
  }
}

void TWire::CollectNodes(std::vector<TNodeBase*>& list) {
  for (int i = 0; i < 2; ++i) {
    if (TWireNode* node = End(i)) list.push_back(node);
  }
}

// When end 0 is linked to a probe, end 1 is handled first. If an end connects to another wire's
// end, that other wire moves its end onto this one rather than this wire moving.
void TWire::AfterMove() {
  TUpdateScope update(*this);
  TWireNode* first = End(0);
  const bool fromLast = first && first->IsLinkedToProbe();
  for (int k = 0; k < 2; ++k) {
    const int index = fromLast ? 1 - k : k;
    TWireNode* node = End(index);
    if (!node) continue;
    node->ValidateLinks();
    TPoint attach;
    TNode* found = node->ConnectToNearbyNodes(attach);
    auto* foundEnd = dynamic_cast<TWireNode*>(found);
    TWire* other = foundEnd ? foundEnd->Wire() : nullptr;
    if (other && other != this && foundEnd->EndIndex() >= 0)
      other->MoveEnd(foundEnd->EndIndex(), foundEnd->AttachTo(*node));
  }
  SnapEndsToNodes();
  Optimize();
  SetModified(true);
  UpdateIfModified();
}

// An end that connects to a nearby node moves there; otherwise it snaps to its first non-wire
// signal link. An end still without a signal link splits a wire it lies on if it is an input or
// the wire is a probe wire.
void TWire::SnapEndsToNodes() {
  const bool probe = IsProbeWire();
  for (int index = 0; index < 2; ++index) {
    TWireNode* node = End(index);
    if (!node) continue;
    TPoint attach;
    if (node->ConnectToNearbyNodes(attach)) {
      MoveEnd(index, attach);
      continue;
    }
    // An end already linked to a node that is not a wire sits on its attach point.
    for (const TNodeLink& link : node->Links()) {
      if (link.Kind == LinkKind::Signal && !link.Node->BelongsToWire()) {
        MoveEnd(index, node->AttachTo(*link.Node));
        break;
      }
    }
    if (node->HasSignalLink()) continue;
    if (node->IsInput() || probe) SplitAt(node);
  }
}

bool TWire::SplitAt(TWireNode* node) {
  if (!node || node->Wire() != this) return false;
  TGroupObject* drawing = RootGroupOf(this);
  if (!drawing) return false;
  const TPoint p = node->GetPosition();
  const std::int32_t tolerance =
      Window() ? std::max(Window()->Ruler().ScreenMillimetresToLogical(1), 1) : 0;
  TWire* target = nullptr;
  // The first visible other top-level wire with a corner within tolerance wins, corners before
  // segments. Corner index 2 gives hit 3, segment 1 gives hit −2.
  int hit = 0;  // corner handle k >= 1, or segment -(i + 1)
  for (TDrawObject* member : drawing->GetMemberList()) {
    auto* wire = dynamic_cast<TWire*>(member);
    if (!wire || wire == this || !wire->IsVisible()) continue;
    const std::vector<TPoint> corners = wire->CornerPoints();
    const int n = static_cast<int>(corners.size());
    for (int k = 0; k < n && hit == 0; ++k) {
      if (SquaredDistance(corners[static_cast<std::size_t>(k)], p) <=
          std::int64_t{tolerance} * tolerance)
        hit = k + 1;
    }
    for (int i = 0; i + 1 < n && hit == 0; ++i) {
      if (PointNearSegment(p, corners[static_cast<std::size_t>(i)],
                           corners[static_cast<std::size_t>(i) + 1], tolerance))
        hit = -(i + 1);
    }
    if (hit == 0) continue;
    // A corner handle must be an inner one; the last corner is no split point.
    if (hit > 0 && hit == n) {
      hit = 0;
      continue;
    }
    target = wire;
    break;
  }
  if (!target || target->IsSelected() || target->Selection()) return false;
  const std::vector<TPoint> corners = target->CornerPoints();
  const int n = static_cast<int>(corners.size());
  std::vector<TPoint> first, second;
  // A segment hit on corners A, B, C at segment 1 gives A, B, p and p, C. A corner hit must be an
  // inner corner: with four corners and hit 2 the parts are A, B and B, C, D; a hit on corner 0
  // ends the split with no result.
  if (hit < 0) {
    const int i = -hit - 1;
    first.assign(corners.begin(), corners.begin() + i + 1);
    first.push_back(p);
    second.push_back(p);
    second.insert(second.end(), corners.begin() + i + 1, corners.end());
  } else {
    if (hit < 2 || hit > n - 1 || n <= 2) return false;
    first.assign(corners.begin(), corners.begin() + hit);
    second.assign(corners.begin() + hit - 1, corners.end());
  }
  auto* group = target->Group() ? target->Group() : drawing;
  std::unique_ptr<TWire> q(dynamic_cast<TWire*>(CopyObject(*target)));
  std::unique_ptr<TWire> r(dynamic_cast<TWire*>(CopyObject(*target)));
  if (!q || !r || !q->End(0) || !q->End(1) || !r->End(0) || !r->End(1)) return false;
  q->SetSelected(false);
  r->SetSelected(false);
  q->SetCorners(first);
  r->SetCorners(second);
  // The target's far links go to the copies' far ends before the target is removed, and the copies
  // are inserted at its index so the member order is kept.
  TransferLinks(target->End(0), q->End(0));
  TransferLinks(target->End(1), r->End(1));
  const int index = group->IndexOfMember(target);
  target->Repaint();
  group->DeleteMember(target);
  TWire* qw = q.release();
  group->InsertMember(index, qw);
  TWire* rw = r.release();
  group->InsertMember(index + 1, rw);
  // The two halves are linked at the joint and the splitting end is linked to the same node.
  ConnectNodes(qw->End(1), rw->End(0), LinkKind::Signal);
  ConnectNodes(node, qw->End(1), LinkKind::Signal);
  qw->SetModified(true);
  rw->SetModified(true);
  qw->UpdateIfModified();
  rw->UpdateIfModified();
  qw->Repaint();
  rw->Repaint();
  const int end = node->EndIndex();
  if (end >= 0) MoveEnd(end, qw->Corner(-1));
  return true;
}

// Reports the negate flag of the first output end; a wire without an output end has no sign.
bool TWire::GetSign() const {
  for (int i = 0; i < 2; ++i) {
    const TWireNode* node = End(i);
    if (node && node->IsOutput()) return node->Negate();
  }
  return false;
}

// Sets the flag on the last output end and does nothing if it already matches. Old and new sign
// squares are invalidated, grown by half a wire width, since the sign lies beside the line.
void TWire::SetSign(bool negate) {
  TWireNode* input = nullptr;
  for (int i = 0; i < 2; ++i) {
    TWireNode* node = End(i);
    if (node && node->IsOutput()) input = node;
  }
  if (!input || input->Negate() == negate) return;
  const std::int32_t grow = DrawSettings().WireWidth / 2;
  const TRect before = m_signRect;
  input->SetNegate(negate);
  ComputeMarks();
  SetModified(true);
  UpdateIfModified();
  if (TModelWindow* window = Window()) {
    if (!IsEmptyRect(before)) window->InvalidateModelRect(InflateRect(before, grow, grow), 0, true);
    if (!IsEmptyRect(m_signRect))
      window->InvalidateModelRect(InflateRect(m_signRect, grow, grow), 0, true);
  }
}

void TWire::ToggleSign() { SetSign(!GetSign()); }

// Both ends lose their links, the first node's direction is negated and it is moved to index 1,
// and the corners are reversed, so the old start becomes end 1; the ends are then snapped again.
void TWire::Reverse() {
  TWireNode* first = End(0);
  TWireNode* last = End(1);
  if (!first || !last) return;
  TUpdateScope update(*this);
  Repaint();
  first->DisconnectAll();
  last->DisconnectAll();
  first->SetDirection(-first->Direction());
  RemoveNode(first);
  InsertNode(1, first);
  std::vector<TPoint> corners = CornerPoints();
  std::reverse(corners.begin(), corners.end());
  SetCorners(corners);
  Changed(ChangeFlag::Geometry);
  SnapEndsToNodes();
  SetModified(true);
  UpdateIfModified();
  Repaint();
}

// Plus clears the sign, minus sets it, Home and End reverse the wire.
void TWire::KeyPressed(int key) {
  switch (key) {
    case KeyAdd:
      SetSign(false);
      break;
    case KeySubtract:
      SetSign(true);
      break;
    case KeyHome:
    case KeyEnd:
      Reverse();
      break;
    default:
      break;
  }
}

// Both entries are disabled in a read-only window; the sign entry is checked when the wire is
// negated. The actions capture this wire, so the menu must not outlive it.
void TWire::BuildPopupMenu(std::vector<TMenuEntry>& menu) {
  TPolygonObject::BuildPopupMenu(menu);
  const bool editable = !(Window() && Window()->ReadOnly());
  menu.push_back(TMenuEntry{"ids_drwobj_changesign", Translate("ids_drwobj_changesign"), editable,
                            GetSign(), [this] { ToggleSign(); }});
  menu.push_back(TMenuEntry{"ids_drwobj_turnarrow", Translate("ids_drwobj_turnarrow"), editable,
                            false, [this] { Reverse(); }});
}

void TWire::TurnGeometry(const TPoint& doubledAxis, TTurnKind kind) {
  TPolygonObject::TurnGeometry(doubledAxis, kind);
}

// ---------------------------------------------------------------------------------------------
// Clean-up

namespace {

// Corners of wire oriented so that node `end` comes last (last) or first (!last).
std::vector<TPoint> Oriented(const TWire& wire, const TWireNode* end, bool last) {
  // Reverses the corners if needed so that end comes last (last) or first (!last).
  std::vector<TPoint> points = wire.CornerPoints();
  const bool endIsLast = end == wire.End(1);
  if (endIsLast != last) std::reverse(points.begin(), points.end());
  return points;
}

void RemoveShortWires(TDrawing& drawing, TRect& area) {
  // Runs back to front so deleting a member does not shift the indices still to visit. Squared
  // distances compare without a square root; the deleted wire's paint bounds join area and it
  // leaves its selection first.
  for (int i = drawing.MemberCount() - 1; i >= 0; --i) {
    auto* wire = dynamic_cast<TWire*>(drawing.GetMember(i));
    if (!wire || !wire->End(0) || !wire->End(1)) continue;
    if (SquaredDistance(wire->End(0)->GetPosition(), wire->End(1)->GetPosition()) >=
        std::int64_t{TWire::MinLength} * TWire::MinLength)
      continue;
    area = UnionRect(area, wire->GetPaintBounds());
    if (TSelectObject* selection = wire->Selection()) selection->RemoveMember(wire);
    drawing.DeleteMember(wire);
  }
}

// The wire that W merges with at one of its ends, and the two joined ends.
struct TMergePartner {
  TWire* Other = nullptr;
  TWireNode* Own = nullptr;
  TWireNode* Joined = nullptr;
};

// Takes the first end with exactly one link to another wire's end. No partner when it is the same
// wire, when the joined node is not an end, when the far end already links to the other wire, when
// groups or classes differ, when either is a probe wire, or when both joints have the same
// direction.
TMergePartner FindMergePartner(TWire& wire) {
  TWireNode* own = nullptr;
  TWireNode* joined = nullptr;
  for (int i = 0; i < 2 && !own; ++i) {
    TWireNode* end = wire.End(i);
    if (!end || end->LinkCount() != 1) continue;
    auto* linked = dynamic_cast<TWireNode*>(end->LinkedNode(0));
    if (!linked || !linked->Wire()) continue;
    own = end;
    joined = linked;
  }
  if (!own) return {};
  TWire* other = joined->Wire();
  TWireNode* far = own->OtherEnd();
  if (other == &wire || joined->EndIndex() < 0 || !far) return {};
  if (far->IsLinkedToOwner(other)) return {};
  if (other->Group() != wire.Group()) return {};
  if (std::string_view(other->ClassName()) != wire.ClassName()) return {};
  if (wire.IsProbeWire() || other->IsProbeWire()) return {};
  if (own->Direction() == joined->Direction()) return {};
  return TMergePartner{other, own, joined};
}

}  // namespace

void CleanUpWires(TDrawing& drawing, TRect& area) {
  RemoveShortWires(drawing, area);
  TSelectObject* selection = nullptr;
  TWire* remembered = nullptr;
  bool selectedState = false;
  int i = 0;
  while (i < drawing.MemberCount()) {
    auto* wire = dynamic_cast<TWire*>(drawing.GetMember(i));
    const TMergePartner partner = wire ? FindMergePartner(*wire) : TMergePartner{};
    if (!partner.Other) {
      ++i;
      continue;
    }
    TWire* other = partner.Other;
    // Corners in signal direction: the end with the higher direction feeds the other wire.
    const bool wireFirst = partner.Own->Direction() > partner.Joined->Direction();
    TWire& upstream = wireFirst ? *wire : *other;
    TWire& downstream = wireFirst ? *other : *wire;
    TWireNode* upJoint = wireFirst ? partner.Own : partner.Joined;
    TWireNode* downJoint = wireFirst ? partner.Joined : partner.Own;
    std::vector<TPoint> corners = Oriented(upstream, upJoint, true);
    std::vector<TPoint> tail = Oriented(downstream, downJoint, false);
    // A joint point shared by both corner lists is kept once.
    if (!corners.empty() && !tail.empty() && corners.back() == tail.front()) tail.erase(tail.begin());
    corners.insert(corners.end(), tail.begin(), tail.end());

    std::unique_ptr<TWire> merged(dynamic_cast<TWire*>(wire->NewInstance()));
    if (!merged) {
      ++i;
      continue;
    }
    merged->Construct(nullptr);
    merged->SetSignalType(wire->SignalType());
    merged->SetCorners(corners);
    // The merged wire is negated if either part was.
    merged->SetSign(wire->GetSign() || other->GetSign());
    // The far ends keep their links; the joint goes away with the old wires.
    TransferLinks(upstream.End(0) == upJoint ? upstream.End(1) : upstream.End(0), merged->End(0));
    TransferLinks(downstream.End(0) == downJoint ? downstream.End(1) : downstream.End(0),
                  merged->End(1));
    const auto selected = [](const TWire* w) { return w->IsSelected() || w->Selection(); };
    // Selection state moves to the merged wire: whether either part was selected, and the
    // selection object, which is cleared now and given the result at the end.
    if (selected(wire) || selected(other) || wire == remembered || other == remembered) {
      for (TWire* w : {wire, other}) {
        selectedState = selectedState || w->IsSelected();
        if (TSelectObject* s = w->Selection()) {
          selection = s;
          s->Clear();
        }
      }
      remembered = merged.get();
    }
    area = UnionRect(area, wire->GetPaintBounds());
    area = UnionRect(area, other->GetPaintBounds());
    wire->Repaint();
    other->Repaint();
    // The partner is deleted before the wire's index is taken, so the merged wire lands where the
    // wire stands after that deletion.
    drawing.DeleteMember(other);
    const int index = drawing.IndexOfMember(wire);
    drawing.DeleteMember(wire);
    TWire* result = merged.release();
    drawing.InsertMember(index, result);
    result->Optimize();
    result->AfterMove();
    area = UnionRect(area, result->GetPaintBounds());
    result->Repaint();
    // The merged wire is examined again, so chains of wires merge one pair at a time.
    i = index;
  }
  // A wire split or merged away after it was remembered is no member any more.
  if (!remembered || drawing.IndexOfMember(remembered) < 0) return;
  if (selectedState) remembered->SetSelected(true);
  if (selection) selection->AddMember(remembered);
}

}  // namespace cvx
