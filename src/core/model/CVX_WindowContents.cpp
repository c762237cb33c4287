// SPDX-License-Identifier: GPL-3.0-or-later
// The stored state of a drawing window: writing it, and reading it by file version into a new
// object that replaces the old state only when the whole read succeeded.
#include "model/CVX_WindowContents.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/CVX_CopyObj.h"
#include "model/CVX_Drawing.h"
#include "base/CVX_ExtStream.h"

namespace cvx {

namespace {

// Each rejection carries the stream position where the bad value began, taken by the caller before
// its read.
[[noreturn]] void Invalid(std::int64_t at) { throw EReadError(TReadFault::InvalidValue, at); }

std::int32_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high) {
  return std::clamp(v, low, high);
}

// Each coordinate is clamped on its own, so the rectangle is not reordered.
TRect ClampRect(const TRect& r, std::int32_t low, std::int32_t high) {
  return TRect{Clamp(r.Left, low, high), Clamp(r.Top, low, high), Clamp(r.Right, low, high),
               Clamp(r.Bottom, low, high)};
}

// Any value the ruler would not accept becomes the nearest one it does (NaN the natural size).
Extended SaneViewScale(Extended scale) {
  // NaN must be caught first: every comparison with NaN is false, so std::clamp would hand it back
  // unchanged. Infinity and other values clamp, e.g. 25 becomes 10 and 0.05 becomes 0.1.
  if (std::isnan(scale)) return 1.0L;
  return std::clamp(scale, Extended{0.1L}, Extended{10.0L});
}

Extended ReadFiniteFloat(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  const Extended v = reader.ReadFloat();
  if (!std::isfinite(v)) Invalid(at);
  return v;
}

// The kind the caller's record already holds is the one expected; ReadData may overwrite it from
// the stream.
void ReadSimProps(TExtReader& reader, TSimProps& props) {
  const std::int64_t at = reader.Position();
  const std::uint8_t kind = props.Kind;
  props.ReadData(reader);
  // A frequency record where the time settings belong (or the reverse) would hand the dialogs
  // and runs fields they never see.
  if (props.Kind != kind) Invalid(at);
}

// The encoded integer as it stood in the stream: the tag and its little-endian payload.
void AppendInteger(std::vector<std::uint8_t>& out, TValueTag tag, std::int32_t value) {
  // Example: tag Int16 with value 300 (0x012C) appends the tag byte, then 0x2C and 0x01; any tag
  // other than Int8 or Int16 gets four bytes.
  out.push_back(static_cast<std::uint8_t>(tag));
  const int size = tag == TValueTag::Int8 ? 1 : tag == TValueTag::Int16 ? 2 : 4;
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

// The grid size is kept at 1 or more, so a zero or negative default never reaches the ruler.
TWindowContents::TWindowContents(const TDocumentDefaults& defaults)
    : Margins(defaults.Margins),
      LogicHighValue(defaults.LogicHighValue),
      LogicThreshold(defaults.LogicThreshold),
      m_defaults(defaults),
      m_drawing(NewObject<TDrawing>()) {
  Ruler.GridSize = std::max(defaults.GridSize, std::int32_t{1});
}

TWindowContents::~TWindowContents() = default;
TWindowContents::TWindowContents(TWindowContents&&) noexcept = default;
TWindowContents& TWindowContents::operator=(TWindowContents&&) noexcept = default;

// A null drawing is ignored, so m_drawing is never emptied here.
void TWindowContents::SetDrawing(std::unique_ptr<TDrawing> drawing) {
  if (drawing) m_drawing = std::move(drawing);
}

void TWindowContents::ClearStoredResultWindows() {
  m_storedResults.clear();
  m_storedResultCount = 0;
}

// The undo form stops after ReadOnly; logic values, simulation settings and result windows go only
// into files. The stored results are raw bytes that already begin with their encoded count, so an
// empty store writes a count of 0 itself.
void TWindowContents::WriteContents(TExtWriter& writer, bool forUndo) const {
  WriteObjectTree(writer, m_drawing.get());
  writer.WriteInteger(Ruler.GridSize);
  writer.WriteFloat(Ruler.ViewScale);
  writer.WriteRect(Ruler.ScrollMargins);
  writer.WriteInteger(Ruler.PagesAcross);
  writer.WriteInteger(Ruler.PagesDown);
  writer.WriteRect(Margins);
  writer.WritePoint(ViewCenter.value_or(TPoint{}));
  writer.WriteInteger(Orientation);
  writer.WriteBoolean(ReadOnly);
  if (forUndo) return;
  writer.WriteFloat(LogicHighValue);
  writer.WriteFloat(LogicThreshold);
  TimeProps.WriteData(writer);
  FreqProps.WriteData(writer);
  if (m_storedResults.empty())
    writer.WriteInteger(std::int32_t{0});
  else
    writer.Write(m_storedResults.data(), m_storedResults.size());
}

// Everything is read into next, built from the same defaults; a thrown EReadError leaves this
// object as it was. The order of reads mirrors WriteContents and must stay in step with it.
void TWindowContents::ReadContents(TExtReader& reader, bool forUndo) {
  const std::int32_t version = reader.FileVersion();
  TWindowContents next(m_defaults);

  const std::int64_t treeAt = reader.Position();
  // root owns the tree until the type check passes and is released only then, so a root that is no
  // drawing is freed when Invalid throws.
  std::unique_ptr<TCopyObject> root(ReadObjectTree(reader));
  auto* drawing = dynamic_cast<TDrawing*>(root.get());
  if (!drawing) Invalid(treeAt);
  root.release();
  next.m_drawing.reset(drawing);

  if (version >= kVersionWithGridSize)
    next.Ruler.GridSize = std::max(reader.ReadInteger(), std::int32_t{1});
  // Older files have no view scale or scroll margins; the grid returns to the default and the
  // scale is set to two thirds.
  if (version < kVersionWithWindowView) {
    next.Ruler.GridSize = std::max(m_defaults.GridSize, std::int32_t{1});
    next.Ruler.ViewScale = 2.0L / 3.0L;
  } else {
    next.Ruler.ViewScale = SaneViewScale(reader.ReadFloat());
    next.Ruler.ScrollMargins = ClampRect(reader.ReadRect(), 0, MaxMargin);
  }
  next.Ruler.PagesAcross = Clamp(reader.ReadInteger(), 1, MaxPages);
  next.Ruler.PagesDown = Clamp(reader.ReadInteger(), 1, MaxPages);
  next.Margins = ClampRect(reader.ReadRect(), 0, MaxMargin);
  if (version >= kVersionWithWindowView) {
    const TPoint c = reader.ReadPoint();
    next.ViewCenter = TPoint{Clamp(c.X, -MaxCoordinate, MaxCoordinate),
                             Clamp(c.Y, -MaxCoordinate, MaxCoordinate)};
  }
  const std::int64_t orientationAt = reader.Position();
  next.Orientation = reader.ReadInteger();
  // Only 0 and 1 are accepted; any other value rejects the whole read instead of being clamped.
  if (next.Orientation != 0 && next.Orientation != 1) Invalid(orientationAt);
  next.ReadOnly = reader.ReadBoolean();

  // An undo snapshot holds no logic values, simulation settings or results, so the current ones
  // are carried over.
  if (forUndo) {
    next.LogicHighValue = LogicHighValue;
    next.LogicThreshold = LogicThreshold;
    next.TimeProps = TimeProps;
    next.FreqProps = FreqProps;
    next.m_storedResults = m_storedResults;
    next.m_storedResultCount = m_storedResultCount;
  } else {
    if (version >= kVersionWithWindowView) {
      next.LogicHighValue = ReadFiniteFloat(reader);
      next.LogicThreshold = ReadFiniteFloat(reader);
    }
    ReadSimProps(reader, next.TimeProps);
    ReadSimProps(reader, next.FreqProps);
    if (version >= kVersionWithWindowView) next.ReadResultWindows(reader);
  }

  // ViewKind is not stored in the stream, so the new drawing takes the current one.
  next.m_drawing->ViewKind = m_drawing->ViewKind;
  // Conversions of older layouts; still on the new drawing, so that a failure leaves this
  // object as it was.
  if (!forUndo) next.m_drawing->AfterLoad();
  // OnChange is moved only after AfterLoad, the last step that may throw, so a failed read keeps
  // the handler on the old drawing.
  next.m_drawing->OnChange = std::move(m_drawing->OnChange);
  *this = std::move(next);
}

void TWindowContents::ReadResultWindows(TExtReader& reader) {
  // Without a block the store stays empty as constructed.
  if (reader.Remaining() <= 0) return;
  const std::int64_t at = reader.Position();
  // The tag is kept so the count can be re-encoded at the same width it had in the stream.
  const TValueTag tag = reader.NextValue();
  const std::int32_t count = reader.ReadInteger();
  if (count < 0) Invalid(at);
  // Each window takes at least its kind.
  reader.CheckCount(count, 2);
  std::vector<std::uint8_t> bytes;
  AppendInteger(bytes, tag, count);
  // Every remaining byte is taken unparsed after the count, so WriteContents can write the block
  // back verbatim; it must be the last thing in the stream.
  const std::int64_t rest = reader.Remaining();
  const std::size_t head = bytes.size();
  bytes.resize(head + static_cast<std::size_t>(rest));
  reader.Read(bytes.data() + head, static_cast<std::size_t>(rest));
  m_storedResults = std::move(bytes);
  m_storedResultCount = count;
}

}  // namespace cvx
