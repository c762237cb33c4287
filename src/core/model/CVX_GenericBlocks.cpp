// SPDX-License-Identifier: GPL-3.0-or-later
// The block arrow, the probes, the XY graph, the slide block and its hosted slider.
#include "model/CVX_GenericBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/CVX_NumberFormat.h"
#include "model/CVX_Node.h"

namespace cvx {

namespace {

constexpr TColor ThumbColor = 255;  // red
// A 6-point font in logical units: 2540 x 6 / 72, rounded.
constexpr std::int32_t SixPointHeight = 212;

std::int32_t Round32(Extended v) { return Saturate32(RoundHalfEven(v)); }

// Serializes the four coordinates as 16 bytes, each 32-bit value least significant byte first
// whatever the host byte order; the cast to unsigned keeps two's-complement bits, so Left = 1
// gives 01 00 00 00 and -1 gives FF FF FF FF.
void WriteRawRect(TExtWriter& writer, const TRect& r) {
  std::uint8_t bytes[16];
  const std::int32_t values[4] = {r.Left, r.Top, r.Right, r.Bottom};
  for (int i = 0; i < 4; ++i) {
    const auto u = static_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(u >> (8 * b));
  }
  writer.Write(bytes, sizeof bytes);
}

// Drops line feeds, turns carriage returns into spaces, then trims leading and trailing spaces
// only; "A\r\nB " becomes "A B", and text made only of spaces or line breaks gives an empty
// string.
std::string SingleLine(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') continue;
    s.push_back(c == '\r' ? ' ' : c);
  }
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// TBlockArrow

void TBlockArrow::InitDefaults() {
  // Base defaults first, so the options, colours and corners set below override them.
  TPolygonObject::InitDefaults();
  PutOptions(DrawOption::Orthogonal | DrawOption::AffectsAxes | DrawOption::EditPoints |
                 DrawOption::Formattable,
             false);
  SetEditableOptions(0x06000004);
  m_penColor = ColorBlack;
  m_fillColor = ColorBlack;
  m_closed = true;
  SetCorners({TPoint{-75, -75}, TPoint{-75, 75}, TPoint{75, 0}});
}

void TBlockArrow::PlaceAt(const TPoint& p) { MoveCenterTo(p); }

// ---------------------------------------------------------------------------------------------
// Hosted controls

void THostedControl::SetSize(std::int32_t width, std::int32_t height) {
  // Clamping comes before the comparison, so a repeated out-of-range size counts as unchanged;
  // Layout runs only on a real change, which keeps the per-paint SetSize from DrawShape cheap.
  width = std::clamp(width, 0, MaxExtent);
  height = std::clamp(height, 0, MaxExtent);
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  Layout();
}

// The order here must match ReadState field for field; the control's own fields follow outside the
// list.
void THostedControl::WriteState(TExtWriter& writer) const {
  writer.WriteListBegin();
  writer.WriteString(ControlClassName());
  writer.WriteString(ComponentName);
  writer.WriteInteger(Position.X);
  writer.WriteInteger(Position.Y);
  writer.WriteInteger(m_width);
  writer.WriteInteger(m_height);
  writer.WriteListEnd();
  WriteFields(writer);
}

std::unique_ptr<THostedControl> THostedControl::ReadState(TExtReader& reader) {
  reader.ReadListBegin();
  // at remembers where the field being checked started, so EReadError reports that position.
  std::int64_t at = reader.Position();
  const std::string className = reader.ReadString();
  // An empty class name is the record TControlObject::WriteData stores for no control; its list
  // end is still consumed before returning nullptr.
  if (className.empty()) {
    reader.ReadListEnd();
    return nullptr;
  }
  if (className.size() > MaxClassName || className != TSlideControl::StaticClassName)
    throw EReadError(TReadFault::InvalidValue, at);
  // Created before the remaining fields are read; if a later check throws, the unique_ptr frees
  // it.
  std::unique_ptr<THostedControl> control = std::make_unique<TSlideControl>();
  at = reader.Position();
  std::string name = reader.ReadString();
  if (name.size() > MaxComponentName) throw EReadError(TReadFault::InvalidValue, at);
  TPoint position;
  position.X = reader.ReadInteger();
  position.Y = reader.ReadInteger();
  at = reader.Position();
  const std::int32_t width = reader.ReadInteger();
  const std::int32_t height = reader.ReadInteger();
  // Width and height are both read before checking, so a bad height is reported at the width's
  // position.
  if (width < 0 || width > MaxExtent || height < 0 || height > MaxExtent)
    throw EReadError(TReadFault::InvalidValue, at);
  reader.ReadListEnd();
  control->ComponentName = std::move(name);
  control->Position = position;
  // SetSize lays the control out for the stored size; ReadFields then replaces the values and lays
  // it out again.
  control->SetSize(width, height);
  control->ReadFields(reader);
  return control;
}

void TSliderLink::Set(Extended value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_value = value;
}

Extended TSliderLink::Get() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_value;
}

Extended TSliderLink::TryGet(Extended previous) const {
  // try_to_lock never blocks: when the user-interface thread is inside Set at that moment, the
  // caller's previous value comes back unchanged, so a simulation step never waits on the slider.
  std::unique_lock<std::mutex> lock(m_mutex, std::try_to_lock);
  return lock.owns_lock() ? m_value : previous;
}

// ---------------------------------------------------------------------------------------------
// TSlideControl

std::unique_ptr<THostedControl> TSlideControl::Clone() const {
  // The copy constructor copies the callbacks too, and they are bound to the original's host; the
  // copy's host reattaches its own through AttachControl and BindSlider. Clearing the drag flag
  // keeps a copy made mid-drag from starting in drag.
  auto copy = std::make_unique<TSlideControl>(*this);
  // The events belong to the original's host.
  copy->OnChange = nullptr;
  copy->OnInvalidate = nullptr;
  copy->m_dragging = false;
  return copy;
}

// The value box takes the top fifth with 5% insets, and the scale runs from 10% below the box to
// 10% above the bottom. For 1000 x 800: box {50, 40, 950, 120}, scale {0, 200, 1000, 720}. The
// std::max guards keep both rectangles from inverting at tiny sizes.
void TSlideControl::Layout() {
  const Extended w = m_width;
  const Extended h = m_height;
  const std::int32_t insetX = Round32(0.05L * w);
  const std::int32_t insetY = Round32(0.05L * h);
  const std::int32_t boxBottom = Round32(0.2L * h);
  m_valueBox = TRect{insetX, insetY, m_width - insetX, std::max(insetY, boxBottom - insetY)};
  const std::int32_t margin = Round32(0.1L * h);
  const std::int32_t top = m_valueBox.Bottom + margin;
  const std::int32_t bottom = std::max(top, m_height - margin);
  m_scale = TRect{0, top, m_width, bottom};
  PlaceThumb();
}

// Centre plus a tenth of the scale width: 500 + 100 = 600 for a width of 1000. Ticks run from the
// centre to here, and the thumb starts here.
std::int32_t TSlideControl::TickEndX() const {
  const std::int32_t centre = (m_scale.Left + m_scale.Right) / 2;
  return centre + Round32(0.1L * (static_cast<Extended>(m_scale.Right) - m_scale.Left));
}

void TSlideControl::PlaceThumb() {
  const std::int32_t tickEnd = TickEndX();
  // The thumb's height is the device distance between ticks, capped at half the track right of the
  // tick end and at least 6. For 1000 x 800 with range 10 and step 1: trackHalf 200, spacing 520 x
  // 1 / 10 = 52, height 52.
  const Extended trackHalf = (static_cast<Extended>(m_width) - tickEnd) / 2;
  const Extended range = std::fabs(Max - Min);
  Extended spacing = trackHalf;
  // A zero or non-finite range or step leaves the spacing at trackHalf.
  if (range > 0 && std::isfinite(range) && TickStep > 0 && std::isfinite(TickStep))
    spacing = (static_cast<Extended>(m_scale.Bottom) - m_scale.Top) * TickStep / range;
  const std::int32_t height = Round32(std::max<Extended>(6, std::min(spacing, trackHalf)));
  // A value far outside the range lies far off the scale: saturate instead of wrapping.
  const std::int32_t top = Saturate32(std::int64_t{YOfValue(m_value)} - height / 2);
  m_thumb = TRect{tickEnd, top, std::max(tickEnd, m_width), Saturate32(std::int64_t{top} + height)};
}

std::int32_t TSlideControl::YOfValue(Extended v) const {
  // Min maps to the scale bottom and Max to its top; with Max below Min the range is negative and
  // the direction flips. Example: 720 - 520 / 10 x 5 = 460.
  const Extended range = Max - Min;
  if (range == 0 || !std::isfinite(range) || !std::isfinite(v)) return m_scale.Bottom;
  const Extended bottom = m_scale.Bottom;
  return Round32(bottom - (bottom - m_scale.Top) / range * (v - Min));
}

Extended TSlideControl::ValueAtY(std::int32_t y) const {
  // Inverse of YOfValue, unrounded: y = 460 gives 10 / 520 x (720 - 460) + 0 = 5. A y outside the
  // scale gives a value outside Min .. Max, which SnapValue clamps.
  const Extended height = static_cast<Extended>(m_scale.Bottom) - m_scale.Top;
  if (height <= 0 || Max == Min) return Min;
  return (Max - Min) / height * (static_cast<Extended>(m_scale.Bottom) - y) + Min;
}

Extended TSlideControl::SnapValue(Extended v) const {
  if (std::isnan(v)) return m_value;
  const Extended step = std::fabs(Resolution);
  // Resolution 0.5 and v = 3.7 give q = 7.4, rounded to 7, so 3.5. When v / step overflows, v
  // stays unsnapped but is still clamped.
  if (step > 0 && std::isfinite(step)) {
    const Extended q = v / step;
    if (std::isfinite(q)) v = std::nearbyint(q) * step;
  }
  // The bounds are ordered first, so clamping also works when Min exceeds Max.
  return std::clamp(v, std::min(Min, Max), std::max(Min, Max));
}

void TSlideControl::SetValue(Extended value) {
  // SetValue neither snaps nor clamps; only the drag path does that.
  if (SameExtended(value, m_value)) return;
  m_value = value;
  // The thumb moves before the repaint request so the repaint sees the new position; OnChange
  // comes last and, in the slide block, pushes the value into the link.
  PlaceThumb();
  if (OnInvalidate) OnInvalidate();
  if (OnChange) OnChange(*this);
}

bool TSlideControl::OwnsPoint(const TPoint& p) const {
  // Half-open: the right and bottom edges are outside the thumb.
  return p.X >= m_thumb.Left && p.X < m_thumb.Right && p.Y >= m_thumb.Top && p.Y < m_thumb.Bottom;
}

bool TSlideControl::MouseDown(const TPoint& p) {
  if (!OwnsPoint(p)) return false;
  m_dragging = true;
  // Thumb centre minus pointer y: a thumb spanning 434 .. 486 pressed at 450 gives 10, so dragging
  // keeps the thumb where it was grabbed instead of jumping its centre to the pointer.
  m_grabOffset = Saturate32((std::int64_t{m_thumb.Top} + m_thumb.Bottom) / 2 - p.Y);
  return true;
}

void TSlideControl::MouseMove(const TPoint& p) {
  // A scale without height is skipped, because ValueAtY would answer Min for every y.
  if (!m_dragging || m_scale.Bottom <= m_scale.Top) return;
  // With offset 10, a pointer at 400 reads y 410, value (720 - 410) x 10 / 520 ≈ 5.96, snapped to
  // 6.
  SetValue(SnapValue(ValueAtY(Saturate32(std::int64_t{p.Y} + m_grabOffset))));
}

void TSlideControl::MouseUp(const TPoint& p) {
  (void)p;
  m_dragging = false;
}

void TSlideControl::Paint(TCanvas& canvas, const TRect& deviceRect, std::int32_t fontHeight) {
  TCanvasStateSaver saver(canvas);
  canvas.IntersectClipRect(deviceRect);
  // Both helpers shift control units into device units; point saturates in 64-bit so extreme
  // offsets do not wrap.
  const auto at = [&](const TRect& r) { return OffsetRect(r, deviceRect.Left, deviceRect.Top); };
  const auto point = [&](std::int32_t x, std::int32_t y) {
    return TPoint{Saturate32(std::int64_t{x} + deviceRect.Left),
                  Saturate32(std::int64_t{y} + deviceRect.Top)};
  };
  canvas.SetPen(TPen{ColorBlack, 0});
  canvas.SetBrush(TBrush::Solid(kSymbolFill));
  canvas.FillRect(deviceRect);
  TLogFont font = canvas.State().Font;
  // At least 1, so a zero or negative fontHeight still selects a font.
  font.Height = -std::max(1, fontHeight);
  font.Weight = 400;
  canvas.SetFont(font);
  canvas.SetBackgroundMode(TBackgroundMode::Transparent);
  const std::int32_t textHeight = canvas.TextMetrics().Height;

  canvas.SetBrush(TBrush::Solid(ColorWhite));
  canvas.Rectangle(at(m_valueBox));
  canvas.SetTextAlign(THorzTextAlign::Center, TVertTextAlign::Top);
  const TPoint box = RectCenter(m_valueBox);
  // Top-aligned text starting half a line above the box centre centres the value vertically.
  canvas.TextOut(point(box.X, box.Y - textHeight / 2), FormatGeneral(m_value, 7));

  const std::int32_t centre = (m_scale.Left + m_scale.Right) / 2;
  const std::int32_t tickEnd = TickEndX();
  const Extended range = Max - Min;
  if (TickStep > 0 && std::isfinite(TickStep) && range > 0 && std::isfinite(range)) {
    // first is the smallest multiple of TickStep not below Min, and count is how many multiples
    // reach Max: Min 0, Max 10, step 1 give first 0 and 11 ticks. Ticks appear only for an
    // ascending range, and none when there would be more than MaxTicks.
    const Extended first = std::ceil(Min / TickStep) * TickStep;
    const Extended count = std::floor((Max - first) / TickStep) + 1;
    if (count >= 1 && count <= MaxTicks) {
      canvas.SetTextAlign(THorzTextAlign::Right, TVertTextAlign::Top);
      for (int k = 0; k < static_cast<int>(count); ++k) {
        const Extended v = first + k * TickStep;
        const std::int32_t y = YOfValue(v);
        canvas.MoveTo(point(centre, y));
        canvas.LineTo(point(tickEnd, y));
        // Labels are right-aligned, ending 2 units left of the tick's start.
        canvas.TextOut(point(centre - 2, Saturate32(std::int64_t{y} - textHeight / 2)),
                       FormatGeneral(v, 7));
      }
    }
  }
  canvas.MoveTo(point(tickEnd, m_scale.Top));
  canvas.LineTo(point(tickEnd, m_scale.Bottom));
  // Thumb painted last so it lies over the ticks and the track line.
  canvas.SetBrush(TBrush::Solid(ThumbColor));
  canvas.Rectangle(at(m_thumb));
}

void TSlideControl::WriteFields(TExtWriter& writer) const {
  // The order here must match ReadFields; the rectangles are written as three 16-byte raw blocks.
  writer.WriteFloat(m_value);
  writer.WriteFloat(Min);
  writer.WriteFloat(Max);
  writer.WriteFloat(TickStep);
  writer.WriteFloat(Resolution);
  writer.WriteBoolean(m_dragging);
  WriteRawRect(writer, m_thumb);
  WriteRawRect(writer, m_valueBox);
  WriteRawRect(writer, m_scale);
  writer.WriteInteger(m_grabOffset);
}

void TSlideControl::ReadFields(TExtReader& reader) {
  Extended values[5];
  // All five floats are checked before any is assigned, so a non-finite one throws with the
  // control's fields untouched.
  for (Extended& v : values) {
    const std::int64_t at = reader.Position();
    v = reader.ReadFloat();
    if (!std::isfinite(v)) throw EReadError(TReadFault::InvalidValue, at);
  }
  (void)reader.ReadBoolean();
  // The rectangles follow from the size; the stored ones are not trusted.
  std::uint8_t rects[48];
  // Three 16-byte rectangles read and discarded, like the drag flag and the grab offset around
  // them.
  reader.Read(rects, sizeof rects);
  (void)reader.ReadInteger();
  m_value = values[0];
  Min = values[1];
  Max = values[2];
  TickStep = values[3];
  Resolution = values[4];
  m_dragging = false;
  m_grabOffset = 0;
  // Rebuilds the rectangles from the size ReadState set before calling ReadFields.
  Layout();
}

// ---------------------------------------------------------------------------------------------
// TControlObject

TControlObject::~TControlObject() {
  // The control, whose OnInvalidate captures this, is released before Dispose runs.
  m_control.reset();
  Dispose();
}

void TControlObject::AttachControl() {
  // Rebound on every control change so repaint requests reach this object; OnChange is left alone.
  if (m_control) m_control->OnInvalidate = [this] { Repaint(); };
}

void TControlObject::SetControl(std::unique_ptr<THostedControl> control) {
  m_control = std::move(control);
  AttachControl();
  Repaint();
}

void TControlObject::AssignData(const TCopyObject& source) {
  TBoxObject::AssignData(source);
  const auto& src = dynamic_cast<const TControlObject&>(source);
  // Each copy gets its own control through Clone; never shared. Clone cleared the callbacks, and
  // AttachControl binds the copy to this object.
  m_control = src.m_control ? src.m_control->Clone() : nullptr;
  AttachControl();
}

void TControlObject::ReadData(TExtReader& reader) {
  TBoxObject::ReadData(reader);
  // nullptr for an empty class name, in which case AttachControl does nothing.
  m_control = THostedControl::ReadState(reader);
  AttachControl();
}

void TControlObject::WriteData(TExtWriter& writer) const {
  TBoxObject::WriteData(writer);
  if (m_control) {
    m_control->WriteState(writer);
    return;
  }
  // The empty record that ReadState turns back into nullptr.
  writer.WriteListBegin();
  writer.WriteString("");
  writer.WriteListEnd();
}

void TControlObject::DrawShape(TCanvas& canvas, TRuler& ruler) {
  if (!m_control) return;
  const TRect device = DeviceRect(ruler, m_bounds);
  // The difference is taken in 64-bit and saturated, then SetSize clamps it to 0 .. MaxExtent; the
  // control's size and Position follow the view on every paint.
  m_control->SetSize(Saturate32(std::int64_t{device.Right} - device.Left),
                     Saturate32(std::int64_t{device.Bottom} - device.Top));
  m_control->Position = TPoint{device.Left, device.Top};
  m_control->Paint(canvas, device, ruler.LogicalLengthToDevice(SixPointHeight));
}

TPoint TControlObject::ControlPoint(const TPoint& p) const {
  // Without a window there is no ruler, so the result is the plain logical offset from the bounds'
  // top-left corner.
  if (!Window()) {
    return TPoint{Saturate32(std::int64_t{p.X} - m_bounds.Left),
                  Saturate32(std::int64_t{p.Y} - m_bounds.Top)};
  }
  const TRuler& ruler = Window()->Ruler();
  const TRect device = DeviceRect(ruler, m_bounds);
  return TPoint{Saturate32(std::int64_t{ruler.LogicalToDeviceX(p.X)} - device.Left),
                Saturate32(std::int64_t{ruler.LogicalToDeviceY(p.Y)} - device.Top)};
}

THostedControl* TControlObject::ControlAt(const TPoint& p) const {
  if (!m_control || !Window() || !IsVisible()) return nullptr;
  return m_control->OwnsPoint(ControlPoint(p)) ? m_control.get() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// TSlideFunction

void TSlideFunction::Calculate(const TSimStep& step) {
  // Only the first evaluation in a step reads the link, so repeated evaluations within a step see
  // one value. Passing Value as the fallback keeps the old value when the user-interface thread is
  // writing.
  if (Link && step.StepIndex != m_lastStep) {
    m_lastStep = step.StepIndex;
    Value = Link->TryGet(Value);
  }
  TConstFunction::Calculate(step);
}

// ---------------------------------------------------------------------------------------------
// Probes

void TProbe::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.DialogPages = 2;
  m_class.HasDisplayOptions = false;
}

void TProbe::CreateProbeSymbol(const TRect& frame, const TRect& ellipse) {
  AddSymbolFrame(*this, frame, true);
  auto* circle = NewObject<TEllipseObject>();
  circle->SetBounds(ellipse);
  circle->SetPenWidth(60);
  circle->SetPenColor(ColorBlack);
  circle->SetFillColor(kSymbolFill);
  circle->SetOption(DrawOption::SymbolFrame, true);
  circle->SetOption(DrawOption::AffectsAxes, false);
  AddMember(circle);
}

void TTimeProbe::InitClassData() {
  TProbe::InitClassData();
  m_class.HelpContext = 1247;
  m_class.LabelTextId = 1310;
  SetCaptionId(1311);
}

void TTimeProbe::CreatePorts() {
  CreatePortNode<TMultiInputNode>(*this, TPoint{400, 700}, NodeDirection::Input);
}

void TTimeProbe::CreateSymbol() {
  CreateProbeSymbol(TRect{0, 0, 800, 1000}, TRect{200, 500, 600, 900});
}

// One TProbeFunction per input port that has links; a port without links creates none. Port
// references are 1-based and hold the negated number of the linked node, 0 with analog type when
// the link has no node.
void TTimeProbe::CreateFunction(TMultiFunction& system) {
  const std::string caption = SingleLine(GetLabelText());
  for (TNode* node : Ports()) {
    if (!node->IsInput() || node->LinkCount() == 0) continue;
    auto* fn = new TProbeFunction(&system);
    fn->Caption = caption;
    fn->SetPortCount(node->LinkCount());
    for (int j = 0; j < node->LinkCount(); ++j) {
      const TNode* linked = node->LinkedNode(j);
      fn->SetPortRef(j + 1, linked ? -linked->Number() : 0);
      fn->SignalTypes[static_cast<std::size_t>(j)] = linked ? linked->SignalType() : stAnalog;
    }
    fn->SetBlock(this);
  }
}

void TSOMIProbe::InitClassData() {
  TProbe::InitClassData();
  m_class.HelpContext = 1248;
  m_class.LabelTextId = 1312;
  SetCaptionId(1313);
}

void TSOMIProbe::CreatePorts() {
  CreatePortNode<TMultiInputNode>(*this, TPoint{900, 400}, NodeDirection::Input);
  CreatePortNode<TSingleOutputNode>(*this, TPoint{300, 400}, NodeDirection::Output);
}

void TSOMIProbe::CreateSymbol() {
  CreateProbeSymbol(TRect{0, 0, 1200, 800}, TRect{700, 200, 1100, 600});
}

// Unlike the time probe, this walks output ports and stores the linked node numbers unnegated.
void TSOMIProbe::CreateFunction(TMultiFunction& system) {
  for (TNode* node : Ports()) {
    if (!node->IsOutput() || node->LinkCount() == 0) continue;
    auto* fn = new TBodeProbeFunction(&system);
    for (int j = 0; j < node->LinkCount(); ++j) {
      const TNode* linked = node->LinkedNode(j);
      fn->SetPortRef(j + 1, linked ? linked->Number() : 0);
    }
    fn->SetBlock(this);
  }
}

// ---------------------------------------------------------------------------------------------
// TXYGraph

void TXYGraph::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.DialogPages = 2;
  m_class.HasDisplayOptions = false;
  m_class.HelpContext = 1245;
  m_class.FunctionClass = &MakeFunction<TXYFunction>;
  m_class.LabelTextId = 1314;
  SetCaptionId(1315);
}

void TXYGraph::BeforeCreateItems() { m_displayColumns &= ~DisplayColumn::Unit; }

void TXYGraph::CreatePorts() {
  // Five TBlockNode inputs, then the TXYNode; ConnectFunction pairs ports by index 0 .. 5.
  for (const TPoint& p :
       {TPoint{0, 200}, TPoint{0, 600}, TPoint{400, 1200}, TPoint{800, 1200}, TPoint{1200, 200}})
    CreatePortNode<TBlockNode>(*this, p, NodeDirection::Input);
  CreatePortNode<TXYNode>(*this, TPoint{1200, 600}, NodeDirection::Input);
}

void TXYGraph::CreateSymbol() { AddSymbolFrame(*this, TRect{0, 0, 1200, 1200}, false); }

void TXYGraph::ConnectFunction() {
  auto* fn = dynamic_cast<TXYFunction*>(m_simFunction);
  const std::vector<TNode*> ports = Ports();
  // With fewer than six ports, or a function of another class, the function is left unconnected.
  if (!fn || ports.size() < 6) return;
  fn->Caption = SingleLine(GetLabelText());
  fn->SetPortCount(6);
  // For k = 1, ports 3 and 4 read ports[2] and ports[3], and PairUsed[1] is set when either has a
  // link.
  for (int k = 0; k < 3; ++k) {
    const TNode* x = ports[static_cast<std::size_t>(2 * k)];
    const TNode* y = ports[static_cast<std::size_t>(2 * k + 1)];
    fn->SetPortRef(2 * k + 1, -x->Number());
    fn->SetPortRef(2 * k + 2, -y->Number());
    fn->PairUsed[k] = x->LinkCount() > 0 || y->LinkCount() > 0;
  }
}

// ---------------------------------------------------------------------------------------------
// TSlideObject

TSlideObject::TSlideObject() : m_link(std::make_shared<TSliderLink>(5.0L)) {}

TSlideObject::~TSlideObject() { Dispose(); }

void TSlideObject::InitClassData() {
  TStandardBlock::InitClassData();
  m_class.FunctionClass = &MakeFunction<TSlideFunction>;
  m_class.BlockKind = 3;
}

void TSlideObject::AssignData(const TCopyObject& source) {
  TStandardBlock::AssignData(source);
  const auto& src = dynamic_cast<const TSlideObject&>(source);
  // Corresponding gives this object's counterpart of the source's control; it is kept only when it
  // is one of this object's members.
  auto* control = dynamic_cast<TControlObject*>(Corresponding(src, src.m_controlObject));
  m_controlObject = control && IndexOfMember(control) >= 0 ? control : nullptr;
  BindSlider();
}

void TSlideObject::ReadData(TExtReader& reader) {
  TStandardBlock::ReadData(reader);
  // Kept aside until ReferencesResolved checks it.
  ReadReference(reader, m_readControl);
}

void TSlideObject::WriteData(TExtWriter& writer) const {
  TStandardBlock::WriteData(writer);
  WriteReference(writer, m_controlObject);
}

void TSlideObject::ReferencesResolved() {
  TStandardBlock::ReferencesResolved();
  auto* control = dynamic_cast<TControlObject*>(m_readControl);
  // Cleared so the read reference is used once.
  m_readControl = nullptr;
  m_controlObject = control && IndexOfMember(control) >= 0 ? control : nullptr;
  BindSlider();
}

void TSlideObject::ChildChanged(TCopyObject* child, bool removed) {
  TStandardBlock::ChildChanged(child, removed);
  // Dropping a removed control keeps the pointer from outliving its member.
  if (removed && child == m_controlObject) m_controlObject = nullptr;
}

void TSlideObject::CreatePorts() {
  CreatePortNode<TBlockNode>(*this, TPoint{1000, 400}, NodeDirection::Output);
}

void TSlideObject::CreateSymbol() {
  TStandardBlock::CreateSymbol();
  auto* control = NewObject<TControlObject>();
  control->SetBounds(TRect{0, 0, 1000, 800});
  auto slider = std::make_unique<TSlideControl>();
  slider->SetSize(1000, 800);
  control->SetControl(std::move(slider));
  // Right above the frame, so that the frame's fill does not hide the slider.
  int at = MemberCount();
  for (int i = 0; i < MemberCount(); ++i)
    if (GetMember(i)->HasOption(DrawOption::SymbolFrame)) {
      at = i + 1;
      break;
    }
  InsertMember(at, control);
  // The control is kept only when the insertion made this object its group; otherwise it is
  // deleted here.
  m_controlObject = control->Group() == this ? control : nullptr;
  if (!m_controlObject) delete control;
  BindSlider();
}

TSlideControl* TSlideObject::Slider() const {
  return m_controlObject ? dynamic_cast<TSlideControl*>(m_controlObject->Control()) : nullptr;
}

void TSlideObject::BindSlider() {
  TSlideControl* slider = Slider();
  if (!slider) return;
  std::shared_ptr<TSliderLink> link = m_link;
  // The callback captures a copy of the shared link rather than this block, so it keeps the link
  // alive on its own.
  slider->OnChange = [link](TSlideControl& s) { link->Set(s.Value()); };
  // Seeds the link with the slider's current value so a run starts from it.
  link->Set(slider->Value());
}

void TSlideObject::CreateFunction(TMultiFunction& system) {
  TStandardBlock::CreateFunction(system);
  // The function shares the same link the slider writes to.
  if (auto* fn = dynamic_cast<TSlideFunction*>(m_simFunction)) fn->Link = m_link;
}

void TSlideObject::ConnectFunction() {
  const std::vector<TNode*> ports = Ports();
  if (!m_simFunction || ports.empty()) return;
  m_simFunction->SetPortCount(2);
  // Port 2 reads the first port's node number.
  m_simFunction->SetPortRef(2, ports[0]->Number());
}

void TSlideObject::SetupFunction(const TSimProps& props, std::int32_t paramSet) {
  TStandardBlock::SetupFunction(props, paramSet);
  // The waiting Get at setup gives the first step the slider's value even if the first TryGet
  // finds the link locked.
  if (auto* fn = dynamic_cast<TSlideFunction*>(m_simFunction)) fn->Value = m_link->Get();
}

}  // namespace cvx
