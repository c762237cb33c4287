// SPDX-License-Identifier: GPL-3.0-or-later
// Series, legend descriptions, chart lines and chart data: values, storage and file layout.
#include "charts/CVX_ChartData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "base/CVX_Multilingual.h"
#include "charts/CVX_Chart.h"

namespace cvx {

namespace {

constexpr std::int32_t ExtListClassId = 1;
constexpr std::int32_t ExtSeriesClassId = 1005;
constexpr std::int32_t LegendItemClassId = 1006;
constexpr std::int32_t ChartDataClassId = 1007;
constexpr std::int32_t ChartLineClassId = 1008;
constexpr std::int32_t BodeDataClassId = 1009;

// A line takes at least its 40-byte display block in a file.
constexpr std::int64_t MinStoredLineBytes = 40;

// Every rejection of file contents goes through here, so the error carries the reader position at
// which the bad value was found.
[[noreturn]] void InvalidValue(const TExtReader& reader) {
  throw EReadError(TReadFault::InvalidValue, reader.Position());
}

// Reads a field that is stored as a full integer but must fit a byte; any value outside 0 to 255
// rejects the file instead of being truncated.
std::uint8_t ReadByteValue(TExtReader& reader) {
  const std::int32_t v = reader.ReadInteger();
  if (v < 0 || v > 255) InvalidValue(reader);
  return static_cast<std::uint8_t>(v);
}

// The capacity after growing a full array: the old increments (50, 100, 200) as a minimum,
// but at least half the capacity, so that long runs do not copy their values over and over.
std::int64_t GrownCapacity(std::int64_t capacity) {
  // For example, capacity 40 grows to 90, because the increment 50 beats half of 40; capacity 1000
  // grows to 1500, because half (500) beats the increment 200.
  const std::int64_t increment = capacity <= 50 ? 50 : (capacity <= 100 ? 100 : 200);
  return capacity + std::max(increment, capacity / 2);
}

// Raised as ESeriesCapacityError, with the count asked for and the limit, so that callers can tell
// a capacity failure apart from other series errors.
[[noreturn]] void TooManyValues(std::int64_t values, std::int32_t limit) {
  throw ESeriesCapacityError(TranslateFormat("ids_chart_toomanyvalues_%d_%d", {values, limit}));
}

[[noreturn]] void OutOfMemory(std::int64_t values) {
  throw ESeriesCapacityError(TranslateFormat("ids_chart_outofmemory_%d", {values}));
}

// Object lists are stored as a TExtList object that owns its items: the list's class
// identifier, the count, the item size -1, then each item with its class identifier.
template <class T>
void WriteOwnedList(TExtWriter& writer, const std::vector<std::unique_ptr<T>>& items) {
  writer.WriteInteger(ExtListClassId);
  writer.WriteInteger(static_cast<std::int32_t>(items.size()));
  // An item size of -1 marks items of varying size; ReadOwnedList accepts no other value.
  writer.WriteInteger(std::int32_t{-1});
  for (const auto& item : items) WriteObject(writer, item.get());
}

// Reads such a list whose items must all be of class T (identifier classId).  The items are
// read here rather than through ReadObject, so a file cannot nest arbitrary objects in them.
template <class T>
std::vector<std::unique_ptr<T>> ReadOwnedList(TExtReader& reader, std::int32_t classId) {
  std::vector<std::unique_ptr<T>> items;
  const std::int32_t listId = reader.ReadInteger();
  // An identifier of 0 means no list object was stored, which reads as an empty list.
  if (listId == 0) return items;
  if (listId != ExtListClassId) InvalidValue(reader);
  const std::int32_t count = reader.ReadInteger();
  const std::int32_t itemSize = reader.ReadInteger();
  if (count < 0 || itemSize != -1) InvalidValue(reader);
  // The count is checked against the stream before reserve allocates for it; the second argument
  // is the least number of bytes an item takes, as with MinStoredLineBytes for the lines.
  reader.CheckCount(count, 2);
  items.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    // Each item carries its own class identifier, and any mismatch rejects the whole list; the
    // items already read are freed with the vector.
    if (reader.ReadInteger() != classId) InvalidValue(reader);
    auto item = std::make_unique<T>();
    item->ReadData(reader);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

TChartOptions& ChartOptions() {
  // A function-local static, created on first use and shared by every caller; the TChartLine
  // constructor reads its Interpolation and LineWidth atomically.
  static TChartOptions options;
  return options;
}

void TSeries::SetCount(std::int32_t n) {
  try {
    TDataArray::SetCount(n);
  } catch (...) {
    // If the base resize throws, the visible count drops to 0 before the rethrow, so it can never
    // claim more values than the array holds.
    m_count = 0;
    throw;
  }
  // After a successful resize the visible count is only ever cut, never raised: shrinking hides
  // the values past the new end, and growing leaves m_count as it was.
  m_count = std::min(m_count, std::max<std::int32_t>(TDataArray::Count, 0));
}

std::int32_t TSeries::MaxCapacity() const {
  // The largest element count whose byte size still fits in 32 bits; for 10-byte elements that is
  // 214748364.
  return ElementSize > 0 ? std::numeric_limits<std::int32_t>::max() / ElementSize
                         : std::numeric_limits<std::int32_t>::max();
}

void TSeries::Reallocate(std::int32_t n) {
  const std::size_t bytes = static_cast<std::size_t>(std::max(n, 0)) *
                            static_cast<std::size_t>(std::max(ElementSize, 0));
  // A new block of exactly the size wanted: growing the vector in place would let it round
  // the allocation up, and a failure half-way must leave the values where they are.
  std::vector<std::uint8_t> block;
  try {
    block.reserve(bytes);
  } catch (const std::exception&) {
    // A failed reservation becomes the out-of-memory error for n values; Data has not been touched
    // at that point.
    OutOfMemory(n);
  }
  // Copies the old values up to the new size, so shrinking drops the tail; the resize below
  // zero-fills any new elements.
  block.assign(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, Data.size())));
  block.resize(bytes, 0);
  Data.swap(block);
  TDataArray::Count = n;
  m_count = std::min(m_count, std::max<std::int32_t>(n, 0));
}

void TSeries::Reserve(std::int64_t expected) {
  const std::int32_t limit = MaxCapacity();
  // Throws before anything changes; the expected count is remembered even for a computed series,
  // so that Grow can use it if the series later becomes stored.
  if (expected > limit) TooManyValues(expected, limit);
  m_expected = std::max<std::int64_t>(expected, 0);
  if (Storage == TSeriesStorage::Computed) return;
  const auto reserve =
      static_cast<std::int32_t>(std::min<std::int64_t>(m_expected, InitialReserve));
  // Allocates at most InitialReserve elements up front and never shrinks an array that is already
  // larger.
  if (reserve > Capacity()) Reallocate(reserve);
}

void TSeries::Grow() {
  const std::int32_t capacity = Capacity();
  const std::int32_t limit = MaxCapacity();
  const std::int64_t needed = std::int64_t{m_count} + 1;
  if (capacity >= limit || needed > limit) TooManyValues(needed, limit);
  // For example, capacity 100 with 120 values announced: GrownCapacity gives 200, which is cut to
  // 120; once 120 is reached, later growth follows GrownCapacity alone.
  std::int64_t wanted = GrownCapacity(capacity);
  // Up to the count the run announced, and no further while it has not been reached.
  if (m_expected > capacity) wanted = std::min(wanted, m_expected);
  // A series switched from computed to stored may count more values than it holds.
  wanted = std::max(wanted, needed);
  Reallocate(static_cast<std::int32_t>(std::min<std::int64_t>(wanted, limit)));
}

Extended TSeries::ComputedValue(Extended i) const {
  // The axis of a run starts one step before 0; (i - 1) * Step keeps its values exact.
  if (Start == -Step && i >= 1) return (i - 1) * Step;
  return i * Step + Start;
}

std::int64_t TSeries::MemorySize() const {
  if (Storage == TSeriesStorage::Computed) return 0;
  // Counts only the bytes of the values held, not the reserved capacity.
  return std::int64_t{m_count} * ElementSize;
}

void TSeries::Finish() {
  if (Storage == TSeriesStorage::Computed) {
    // Computed values need no array; a count of zeroed elements would only cost memory.
    const std::int32_t count = m_count;
    // This clears the base array directly; m_count is put back afterwards, because the computed
    // count still stands.
    TDataArray::SetCount(0);
    Data.shrink_to_fit();
    m_count = count;
  } else {
    // Cuts the array to the values held, so any spare capacity from Grow is dropped before the
    // shrink.
    SetCount(m_count);
    // Shrinking keeps the block; only a copy of the exact size gives the rest back.
    Data.shrink_to_fit();
  }
}

void TSeries::AssignTo(TPersistent& dest) const {
  // The base part is always copied; the series fields follow only when the destination is itself a
  // TSeries.
  TDataArray::AssignTo(dest);
  if (auto* s = dynamic_cast<TSeries*>(&dest)) {
    s->Storage = Storage;
    s->m_count = m_count;
    s->Quantity = Quantity;
    s->Start = Start;
    s->Step = Step;
    s->MaxValue = MaxValue;
    s->MinValue = MinValue;
    s->Crossing = Crossing;
    s->m_extremesSet = m_extremesSet;
    s->m_expected = m_expected;
  }
}

void TSeries::WriteData(TExtWriter& writer) const {
  TDataArray::WriteData(writer);
  // The field order here is the order ReadData expects for files that have the new chart layout
  // and the layout version.
  writer.WriteInteger(static_cast<std::int32_t>(Storage));
  writer.WriteInteger(m_count);
  writer.WriteInteger(Quantity);
  writer.WriteFloat(Start);
  writer.WriteFloat(Step);
  writer.WriteFloat(MaxValue);
  writer.WriteFloat(MinValue);
  writer.WriteFloat(Crossing);
}

void TSeries::ReadData(TExtReader& reader) {
  // Zeroed before the base replaces the array, so a failure anywhere below leaves a series that
  // claims no values; all other fields are read into locals and assigned only at the end.
  m_count = 0;
  TDataArray::ReadData(reader);
  const std::int32_t version = reader.FileVersion();
  const std::int32_t storage = reader.ReadInteger();
  std::int32_t count = reader.ReadInteger();
  const std::int32_t quantity =
      version >= kVersionWithNewChartLayout ? reader.ReadInteger() : SeriesQuantity::None;
  Extended start = reader.ReadFloat();
  const Extended step = reader.ReadFloat();
  Extended maxValue = reader.ReadFloat();
  Extended minValue = reader.ReadFloat();
  const Extended crossing =
      version >= kVersionWithNewChartLayout ? reader.ReadFloat() : Extended{-1};
  if (storage != 0 && storage != 1) InvalidValue(reader);
  const bool computed = storage == 1;
  // A stored series holds its values in the array; a computed one may not claim more than a
  // stored one could hold, so that nothing iterates over an absurd count.
  if (count < 0 || count > (computed ? MaxCapacity() : Capacity())) InvalidValue(reader);
  bool extremesSet = count > 0;
  if (version < kVersionWithLayoutVersion) {
    // Older runs had no sample before time 0: computed axes gain the value -Step in front,
    // and a stored series may carry that first value separately.
    if (computed && count > 0) {
      // Checked before the increment, so the grown count still stays within MaxCapacity.
      if (count >= MaxCapacity()) InvalidValue(reader);
      ++count;
      start -= step;
    }
    if (reader.ReadBoolean()) {
      const Extended first = reader.ReadFloat();
      if (!computed) {
        if (count >= MaxCapacity()) InvalidValue(reader);
        // A full array grows by one element; the memmove then shifts the count values up one
        // place, freeing index 0 for the first value.
        if (count >= Capacity()) SetCount(count + 1);
        std::memmove(Data.data() + ElementSize, Data.data(),
                     static_cast<std::size_t>(count) * static_cast<std::size_t>(ElementSize));
        // The element is zeroed first, so the bytes that the encoding does not fill stay zero.
        std::memset(Data.data(), 0, static_cast<std::size_t>(ElementSize));
        EncodeExtended(first, Data.data());
        ++count;
        // A NaN first value is stored but leaves the extremes alone, as in Append.
        if (!std::isnan(first)) {
          maxValue = extremesSet ? std::max(maxValue, first) : first;
          minValue = extremesSet ? std::min(minValue, first) : first;
          extremesSet = true;
        }
      }
    }
  }
  // Stored values are bytes from a file: every one becomes a well-formed number once, here, so
  // that reading values later is a plain copy.  Finite values keep their bytes.
  if (!computed && ElementSize == static_cast<std::int32_t>(ExtendedBytes)) {
    // Decoding and encoding every element once in place; a computed series, or one with another
    // element size, is left as read.
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint8_t* p = Data.data() + static_cast<std::size_t>(i) * ExtendedBytes;
      EncodeExtended(DecodeExtended(p), p);
    }
  }
  Storage = computed ? TSeriesStorage::Computed : TSeriesStorage::Stored;
  m_count = count;
  Quantity = quantity;
  Start = start;
  Step = step;
  MaxValue = maxValue;
  MinValue = minValue;
  Crossing = crossing;
  m_extremesSet = extremesSet;
}

TExtSeries::TExtSeries() {
  // Kind 2 with 10-byte elements: each value occupies 10 bytes of Data, copied with memcpy by
  // Value, SetValue and Append.
  Kind = 2;
  ElementSize = 10;
}

Extended TExtSeries::Value(std::int64_t i) const {
  if (i < 0) throw ESeriesError("TExtSeries.GetValue: Index < 0");
  if (i >= m_count) throw ESeriesError("TExtSeries.GetValue: Index >= FCount");
  if (Storage == TSeriesStorage::Computed) return ComputedValue(static_cast<Extended>(i));
  // A second check against the array itself, because a stored series can count more values than
  // its array holds (see Grow).
  if (static_cast<std::uint64_t>(i) >= Data.size() / 10u)
    throw ESeriesError("TExtSeries.GetValue: Index >= FCount");
  Extended v = 0;
  std::memcpy(&v, Data.data() + static_cast<std::size_t>(i) * 10u, 10);
  return v;
}

void TExtSeries::SetValue(std::int64_t i, Extended v) {
  if (Storage == TSeriesStorage::Computed || i < 0 ||
      static_cast<std::uint64_t>(i) >= Data.size() / 10u)
    throw ESeriesError("TExtSeries.SetValue");
  std::memcpy(Data.data() + static_cast<std::size_t>(i) * 10u, &v, 10);
}

Extended TExtSeries::InterpolatedValue(Extended x) const {
  if (Storage == TSeriesStorage::Computed) {
    // The same formula as ComputedValue for fractional positions, with no range check; with Start
    // equal to -Step, x = 0.5 gives -0.5 * Step either way.
    if (Start == -Step && x > 0) return (x - 1) * Step;
    return x * Step + Start;
  }
  // The negated test also rejects a NaN x.
  if (!(x >= 0 && x < static_cast<Extended>(m_count)))
    throw ESeriesError("TExtSeries.GetExtValue: Index out of bounds");
  const auto i = static_cast<std::int64_t>(x);
  const Extended a = Value(i);
  const Extended fraction = x - static_cast<Extended>(i);
  if (i + 1 >= m_count || fraction == 0) return a;
  // Linear interpolation between neighbours; for example, values 2 and 4 at indexes 3 and 4 give 2
  // + 2 * 0.25 = 2.5 at x = 3.25.
  return a + (Value(i + 1) - a) * fraction;
}

void TExtSeries::Append(Extended v) {
  if (Storage == TSeriesStorage::Computed) {
    // A computed series only counts: no array is touched, and the extreme on the side of the
    // step's sign becomes count * Step.
    if (m_count == std::numeric_limits<std::int32_t>::max())
      TooManyValues(std::int64_t{m_count} + 1, m_count);
    ++m_count;
    if (Step > 0)
      MaxValue = static_cast<Extended>(m_count) * Step;
    else if (Step < 0)
      MinValue = static_cast<Extended>(m_count) * Step;
    return;
  }
  if (m_count >= Capacity()) Grow();
  if (static_cast<std::size_t>(m_count) >= Data.size() / 10u)
    throw std::logic_error("TExtSeries.Append: the array is smaller than its capacity");
  std::memcpy(Data.data() + static_cast<std::size_t>(m_count) * 10u, &v, 10);
  ++m_count;
  if (!std::isnan(v)) {
    // The first value that is not NaN sets both extremes; later ones only widen them.
    if (!m_extremesSet) {
      MaxValue = MinValue = v;
      m_extremesSet = true;
    } else {
      MaxValue = std::max(MaxValue, v);
      MinValue = std::min(MinValue, v);
    }
  }
  CheckCrossing();
}

void TExtSeries::CheckCrossing() {
  // Records one crossing at most, since it returns once Crossing is set; it only acts for the
  // three quantities below.
  if (Crossing >= 0 || m_count < 2) return;
  Extended threshold = 0, tolerant = 0;
  switch (Quantity) {
    case SeriesQuantity::MagnitudeDb:
      threshold = 0;
      tolerant = 1e-6L;
      break;
    case SeriesQuantity::MagnitudeLin:
      threshold = 1;
      tolerant = 1.000001L;
      break;
    case SeriesQuantity::PhaseDeg:
      threshold = -180;
      tolerant = -180;
      break;
    default:
      return;
  }
  const Extended now = Value(m_count - 1);
  const Extended before = Value(m_count - 2);
  // The index of the first value at or below the tolerant level whose predecessor lay above the
  // threshold; for example, dB values 3 then -2 at indexes 4 and 5 give Crossing 5, and phases
  // -170 then -185 also give a crossing.
  if (now <= tolerant && before > threshold) Crossing = static_cast<Extended>(m_count - 1);
}

// Returns a fractional index; callers such as SetCursorValue feed it to InterpolatedValue.
std::optional<Extended> TExtSeries::IndexOf(Extended v) const {
  if (m_count == 0 || std::isnan(v)) return std::nullopt;
  if (Storage == TSeriesStorage::Computed) {
    if (Step == 0 || !std::isfinite(Step)) {
      if (v == Start) return Extended{0};
      return std::nullopt;
    }
    // For example, with Start 0 and Step 0.5, the value 1.25 gives 2.5.
    const Extended r = (v - Start) / Step;
    // Before the first value is outside the series as much as after the last.
    if (r >= 0 && r < static_cast<Extended>(m_count)) return r;
    return std::nullopt;
  }
  // The tolerance bands are relative to the magnitudes, so that they are not turned inside
  // out for negative values.
  const Extended lowest = MinValue - std::fabs(MinValue) * 1e-6L;
  const Extended highest = MaxValue + std::fabs(MaxValue) * 1e-5L;
  // The binary search below assumes that the stored values ascend; values outside the recorded
  // extremes, widened slightly, are not searched at all.
  if (!(v >= lowest && v <= highest)) return std::nullopt;
  const Extended bandLow = v - std::fabs(v) * 1e-6L;
  const Extended bandHigh = v + std::fabs(v) * 1e-6L;
  std::int64_t lo = 0, hi = m_count - 1;
  while (lo <= hi) {
    const std::int64_t m = lo + (hi - lo) / 2;
    // The search moves left while the middle value lies above the band, and moves right while it
    // lies below the band and its successor is still at or below the band's top; otherwise it
    // stops at m.
    const Extended x = Value(m);
    if (x > bandHigh) {
      hi = m - 1;
      continue;
    }
    if (x < bandLow && m + 1 < m_count && Value(m + 1) <= bandHigh) {
      lo = m + 1;
      continue;
    }
    Extended result = static_cast<Extended>(m);
    if (m + 1 < m_count) {
      const Extended next = Value(m + 1);
      if (next != x) {
        // For example, values 1, 2 and 3 with v = 2.5 stop at m = 1, and (2.5 - 2) / (3 - 2) gives
        // 1.5.
        const Extended fraction = (v - x) / (next - x);
        if (std::isfinite(fraction)) result += fraction;
      }
    }
    return std::clamp(result, Extended{0}, static_cast<Extended>(m_count - 1));
  }
  return std::nullopt;
}

std::int32_t TExtSeries::IntegerIndexOf(Extended v) const {
  const std::optional<Extended> r = IndexOf(v);
  // The smallest int32 means not found; found indexes are never negative, so truncation rounds
  // them down.
  if (!r) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(*r));
}

Extended TExtSeries::MaxOf() const {
  // A stored series answers from its tracked extremes; a computed one takes its first or last
  // value by the sign of Step, and a Step of 0 gives the first value.
  if (Storage == TSeriesStorage::Stored) return MaxValue;
  if (m_count == 0) return Start;
  return Step > 0 ? Value(m_count - 1) : Value(0);
}

Extended TExtSeries::MinOf() const {
  if (Storage == TSeriesStorage::Stored) return MinValue;
  if (m_count == 0) return Start;
  return Step > 0 ? Value(0) : Value(m_count - 1);
}

TCpxSeries::TCpxSeries() {
  Kind = 3;
  // 24-byte elements: the real part lies in bytes 0 to 9 and the imaginary part in bytes 12 to 21;
  // SetValue zeroes the whole element first, so the gaps stay zero.
  ElementSize = 24;
}

Complex TCpxSeries::Value(std::int64_t i) const {
  if (i < 0 || i >= m_count) throw ESeriesError("TCpxSeries.GetValue");
  // A computed series yields its axis value with a zero imaginary part.
  if (Storage == TSeriesStorage::Computed) return Complex(ComputedValue(static_cast<Extended>(i)), 0);
  if (static_cast<std::uint64_t>(i) >= Data.size() / 24u) throw ESeriesError("TCpxSeries.GetValue");
  const std::uint8_t* p = Data.data() + static_cast<std::size_t>(i) * 24u;
  Extended re = 0, im = 0;
  std::memcpy(&re, p, 10);
  std::memcpy(&im, p + 12, 10);
  return Complex(re, im);
}

void TCpxSeries::SetValue(std::int64_t i, const Complex& v) {
  if (Storage == TSeriesStorage::Computed || i < 0 ||
      static_cast<std::uint64_t>(i) >= Data.size() / 24u)
    throw ESeriesError("TCpxSeries.SetValue");
  std::uint8_t* p = Data.data() + static_cast<std::size_t>(i) * 24u;
  const Extended re = v.real(), im = v.imag();
  std::memset(p, 0, 24);
  std::memcpy(p, &re, 10);
  std::memcpy(p + 12, &im, 10);
}

void TCpxSeries::Append(const Complex& v) {
  if (Storage == TSeriesStorage::Computed) {
    if (m_count == std::numeric_limits<std::int32_t>::max())
      TooManyValues(std::int64_t{m_count} + 1, m_count);
    ++m_count;
    return;
  }
  // Unlike TExtSeries::Append, no extremes or crossing are tracked for complex values.
  if (m_count >= Capacity()) Grow();
  SetValue(m_count, v);
  ++m_count;
}

void TLegendItemDesc::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TLegendItemDesc*>(&source);
  // Any other source type goes to the base Assign.
  if (!s) {
    TPersistent::Assign(source);
    return;
  }
  Caption = s->Caption;
  Colour = s->Colour;
  Checked = s->Checked;
  ImageIndex = s->ImageIndex;
  Identifier = s->Identifier;
  Expanded = s->Expanded;
  ParentIdentifier = s->ParentIdentifier;
  Value1 = s->Value1;
  Value2 = s->Value2;
  Extra = s->Extra;
}

void TLegendItemDesc::ReadData(TExtReader& reader) {
  Caption = reader.ReadString();
  Colour = reader.ReadInteger();
  Checked = reader.ReadBoolean();
  ImageIndex = reader.ReadInteger();
  Identifier = reader.ReadInteger();
  Expanded = reader.ReadBoolean();
  ParentIdentifier = reader.ReadInteger();
  Value1 = reader.ReadInteger();
  Value2 = reader.ReadInteger();
  // Files older than the run-number version get 0, which RemoveRun never matches, because it only
  // removes items with Extra above 0.
  Extra = reader.FileVersion() >= kVersionWithRunNumbers ? reader.ReadInteger() : 0;
}

void TLegendItemDesc::WriteData(TExtWriter& writer) const {
  writer.WriteString(Caption);
  writer.WriteInteger(Colour);
  writer.WriteBoolean(Checked);
  writer.WriteInteger(ImageIndex);
  writer.WriteInteger(Identifier);
  writer.WriteBoolean(Expanded);
  writer.WriteInteger(ParentIdentifier);
  writer.WriteInteger(Value1);
  writer.WriteInteger(Value2);
  writer.WriteInteger(Extra);
}

TChartLine::TChartLine() {
  const TChartOptions& options = ChartOptions();
  // Only an option value of exactly 1 gives interpolation 1; any other gives 0, and the width is
  // kept within 1 to MaxLineWidth.
  Interpolation = options.Interpolation.load(std::memory_order_relaxed) == 1 ? 1 : 0;
  LineWidth = std::clamp(options.LineWidth.load(std::memory_order_relaxed), 1, MaxLineWidth);
}

TChartLine::~TChartLine() {
  // Leaves the chart it is shown on, so the chart stops referring to this line.
  if (m_chart) m_chart->RemoveLine(this);
}

void TChartLine::Changed() const {
  if (m_chart) m_chart->Changed();
}

void TChartLine::SetSignalType(std::uint8_t type) {
  SignalType = type;
  // Signal type 1 forces interpolation 1, which makes SetCursorValue take Y from the whole index;
  // other types keep the current interpolation.
  if (type == 1) SetInterpolation(1);
}

void TChartLine::SetVisible(bool visible) {
  if (Visible == visible) return;
  Visible = visible;
  Changed();
}

void TChartLine::SetColour(TColor colour) {
  Colour = colour;
  if (m_data) {
    for (const auto& item : m_data->LegendItems()) {
      // Legend items whose Value1 equals this line's Extra1 take the new colour; Changed is called
      // even if the colour was the same, unlike the other setters.
      if (item->Value1 == Extra1) item->Colour = static_cast<std::int32_t>(colour);
    }
  }
  Changed();
}

void TChartLine::SetInterpolation(std::uint8_t interpolation) {
  if (Interpolation == interpolation) return;
  Interpolation = interpolation;
  Changed();
}

void TChartLine::SetLineWidth(int width) {
  width = std::clamp(width, 1, MaxLineWidth);
  if (LineWidth == width) return;
  LineWidth = width;
  Changed();
}

void TChartLine::BringToFront() {
  if (m_chart) m_chart->MoveLine(this, true);
}

void TChartLine::SendToBack() {
  if (m_chart) m_chart->MoveLine(this, false);
}

bool TChartLine::UsesSeries(const TExtSeries* s) const {
  return s && (XSeries == s || YSeries == s || TagSeries == s);
}

std::string TChartLine::DisplayCaption() const {
  std::string text = Caption;
  const std::size_t at = text.find("%*%");
  // Only the first "%*%" is replaced.
  if (at != std::string::npos) text.replace(at, 3, " / ");
  return text;
}

std::int64_t TChartLine::PointCount() const {
  if (!XSeries || !YSeries) return 0;
  // The shorter of the two series; 0 when either is missing.
  return std::min(XSeries->Count(), YSeries->Count());
}

bool TChartLine::SetCursorValue(Extended tagValue) {
  // Cleared first, so any failure leaves no cursor.
  HasCursor = false;
  const TExtSeries* key = TagSeries ? TagSeries : XSeries;
  const std::int64_t n = PointCount();
  if (!key || n == 0) return false;
  const std::optional<Extended> index = key->IndexOf(tagValue);
  // The index comes from the tag series when there is one, else from the X series, and must not
  // pass the last point of both series.
  if (!index || *index > static_cast<Extended>(n - 1)) return false;
  const Extended i = *index;
  const Extended whole = std::trunc(i);
  CursorX = XSeries->InterpolatedValue(i);
  CursorY = Interpolation == 1 ? YSeries->Value(static_cast<std::int64_t>(whole))
                               : YSeries->InterpolatedValue(i);
  HasCursor = true;
  return true;
}

void TChartLine::ReadData(TExtReader& reader) {
  const std::int32_t version = reader.FileVersion();
  Tag = reader.ReadInteger();
  // Series are stored as indexes; they wait here until TChartData::ReadData checks them and
  // resolves them to pointers, which is why the pointers are cleared at the end.
  for (std::int32_t& index : m_pendingIndex) index = reader.ReadInteger();
  Kind = ReadByteValue(reader);
  SignalType = ReadByteValue(reader);
  Visible = reader.ReadBoolean();
  DisplayFlag = version >= kVersionWithChartLineFlags ? reader.ReadBoolean() : false;
  Extra1 = reader.ReadInteger();
  Extra2 = reader.ReadInteger();
  ParameterSet = reader.ReadInteger();
  SimulationNumber = reader.ReadInteger();
  Extra3 = reader.ReadInteger();
  Colour = static_cast<TColor>(reader.ReadInteger());
  Interpolation = ReadByteValue(reader);
  // The width is clamped rather than rejected.
  LineWidth = std::clamp(reader.ReadInteger(), 1, MaxLineWidth);
  Caption = reader.ReadString();
  ShowLabel = reader.ReadBoolean();
  reader.Read(DisplayData.data(), DisplayData.size());
  GainMarginIndex = version >= kVersionWithNewChartLayout ? reader.ReadFloat() : Extended{-1};
  PhaseMarginIndex = version >= kVersionWithNewChartLayout ? reader.ReadFloat() : Extended{-1};
  RunNumber = version >= kVersionWithRunNumbers ? reader.ReadInteger() : 0;
  XSeries = YSeries = TagSeries = nullptr;
}

void TChartLine::WriteData(TExtWriter& writer) const {
  auto indexOf = [this](const TExtSeries* s, int slot) {
    // With owning chart data, the series' position in it is written, or -1 when it is missing or
    // not found; without it, a null series writes back the index that was read, and a set one
    // writes -1.
    if (m_data) return static_cast<std::int32_t>(m_data->IndexOfSeries(s));
    return s ? std::int32_t{-1} : m_pendingIndex[static_cast<std::size_t>(slot)];
  };
  writer.WriteInteger(Tag);
  writer.WriteInteger(indexOf(XSeries, 0));
  writer.WriteInteger(indexOf(YSeries, 1));
  writer.WriteInteger(indexOf(TagSeries, 2));
  writer.WriteInteger(std::int32_t{Kind});
  writer.WriteInteger(std::int32_t{SignalType});
  writer.WriteBoolean(Visible);
  writer.WriteBoolean(DisplayFlag);
  writer.WriteInteger(Extra1);
  writer.WriteInteger(Extra2);
  writer.WriteInteger(ParameterSet);
  writer.WriteInteger(SimulationNumber);
  writer.WriteInteger(Extra3);
  writer.WriteInteger(static_cast<std::int32_t>(Colour));
  writer.WriteInteger(std::int32_t{Interpolation});
  writer.WriteInteger(LineWidth);
  writer.WriteString(Caption);
  writer.WriteBoolean(ShowLabel);
  writer.Write(DisplayData.data(), DisplayData.size());
  writer.WriteFloat(GainMarginIndex);
  writer.WriteFloat(PhaseMarginIndex);
  writer.WriteInteger(RunNumber);
}

TChartData::~TChartData() { ClearAll(); }

void TChartData::ClearAll() {
  // Lines first: they leave their charts and refer to the series.
  m_lines.clear();
  m_series.clear();
  m_legend.clear();
}

TExtSeries* TChartData::AddSeries(const std::string& name, std::int32_t quantity,
                                  TSeriesStorage storage, std::int64_t expected) {
  // Reserve may throw before the series is added, and then nothing is added.
  auto series = std::make_unique<TExtSeries>();
  series->Name = name;
  series->Quantity = quantity;
  series->Storage = storage;
  if (expected > 0) series->Reserve(expected);
  series->m_chartData = this;
  m_series.push_back(std::move(series));
  return m_series.back().get();
}

TChartLine* TChartData::AddLine(std::unique_ptr<TChartLine> line) {
  // Series must belong to this data, because lines are stored with indexes into its series list.
  for (const TExtSeries* s : {line->XSeries, line->YSeries, line->TagSeries}) {
    if (s && IndexOfSeries(s) < 0)
      throw std::invalid_argument("TChartData.AddLine: series of another chart data");
  }
  line->m_data = this;
  const std::int32_t key = line->Extra3;
  // Keeps the lines ordered by Extra3; upper_bound puts a new line after those with the same key,
  // the same order that the stable sort in ReadData gives.
  auto at = std::upper_bound(
      m_lines.begin(), m_lines.end(), key,
      [](std::int32_t k, const std::unique_ptr<TChartLine>& l) { return k < l->Extra3; });
  return m_lines.insert(at, std::move(line))->get();
}

TLegendItemDesc* TChartData::AddLegendItem(std::unique_ptr<TLegendItemDesc> item) {
  m_legend.push_back(std::move(item));
  return m_legend.back().get();
}

int TChartData::RemoveRun(std::int32_t simulationNumber) {
  std::set<std::int32_t> runs;
  TLineList kept;
  TLineList removed;
  for (auto& line : m_lines) {
    if (line->SimulationNumber == simulationNumber) {
      if (line->RunNumber > 0) runs.insert(line->RunNumber);
      // Removed lines are destroyed when this function returns, each leaving its chart in its
      // destructor; their series stay until RemoveUnusedSeries.
      removed.push_back(std::move(line));
    } else {
      kept.push_back(std::move(line));
    }
  }
  m_lines.swap(kept);
  // Legend items are erased only when their Extra names a run number of a removed line.
  std::erase_if(m_legend, [&](const std::unique_ptr<TLegendItemDesc>& d) {
    return d->Extra > 0 && runs.count(d->Extra) > 0;
  });
  return static_cast<int>(removed.size());
}

bool TChartData::SeriesInUse(const TExtSeries* s) const {
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [s](const std::unique_ptr<TChartLine>& l) { return l->UsesSeries(s); });
}

int TChartData::RemoveUnusedSeries() {
  const std::size_t before = m_series.size();
  std::erase_if(m_series,
                [this](const std::unique_ptr<TExtSeries>& s) { return !SeriesInUse(s.get()); });
  return static_cast<int>(before - m_series.size());
}

int TChartData::IndexOfSeries(const TExtSeries* s) const {
  if (!s) return -1;
  for (std::size_t i = 0; i < m_series.size(); ++i) {
    if (m_series[i].get() == s) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::int32_t> TChartData::DataGroups() const {
  std::set<std::int32_t> groups;
  // The distinct Extra2 values of all lines, in ascending order.
  for (const auto& line : m_lines) groups.insert(line->Extra2);
  return {groups.begin(), groups.end()};
}

std::int64_t TChartData::MemorySize() const {
  std::int64_t total = 0;
  for (const auto& s : m_series) total += s->MemorySize();
  return total;
}

void TChartData::Finish() {
  for (const auto& s : m_series) s->Finish();
}

void TChartData::WriteData(TExtWriter& writer) const {
  // Title, legend list, series list, then the line count and the lines without class identifiers;
  // lines refer to series by their positions, so the order of the series list is part of the
  // layout.
  writer.WriteString(Title);
  WriteOwnedList(writer, m_legend);
  WriteOwnedList(writer, m_series);
  writer.WriteInteger(static_cast<std::int32_t>(m_lines.size()));
  for (const auto& line : m_lines) line->WriteData(writer);
}

void TChartData::ReadData(TExtReader& reader) {
  std::string title = reader.ReadString();
  TLegendList legend = ReadOwnedList<TLegendItemDesc>(reader, LegendItemClassId);
  TSeriesList series = ReadOwnedList<TExtSeries>(reader, ExtSeriesClassId);
  const std::int32_t lineCount = reader.ReadInteger();
  if (lineCount < 0) InvalidValue(reader);
  reader.CheckCount(lineCount, MinStoredLineBytes);
  TLineList lines;
  lines.reserve(static_cast<std::size_t>(lineCount));
  for (std::int32_t i = 0; i < lineCount; ++i) {
    auto line = std::make_unique<TChartLine>();
    line->ReadData(reader);
    TExtSeries* slots[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k) {
      const std::int32_t index = line->m_pendingIndex[static_cast<std::size_t>(k)];
      // An index must be -1 (no series) or a position in the series list read above; anything else
      // rejects the file.
      if (index < -1 || index >= static_cast<std::int32_t>(series.size())) InvalidValue(reader);
      if (index >= 0) slots[k] = series[static_cast<std::size_t>(index)].get();
    }
    line->XSeries = slots[0];
    line->YSeries = slots[1];
    line->TagSeries = slots[2];
    lines.push_back(std::move(line));
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::unique_ptr<TChartLine>& a, const std::unique_ptr<TChartLine>& b) {
                     return a->Extra3 < b->Extra3;
                   });
  // Everything is read and checked before this point, so a rejected file leaves the current
  // contents as they were.
  ClearAll();
  Title = std::move(title);
  m_legend = std::move(legend);
  m_series = std::move(series);
  m_lines = std::move(lines);
  // The owner pointers are set after the move, so each line and series refers to this object.
  for (const auto& s : m_series) s->m_chartData = this;
  for (const auto& l : m_lines) l->m_data = this;
}

void TBodeData::Finish() {
  TChartData::Finish();
  const auto& lines = Lines();
  // Lines are taken in pairs, magnitude at the even index and phase at the odd one; a last
  // unpaired line is ignored.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    TChartLine& magnitude = *lines[i];
    TChartLine& phase = *lines[i + 1];
    // Only a Crossing above 0 counts, which skips the -1 of no crossing found.
    if (magnitude.YSeries && magnitude.YSeries->Crossing > 0) {
      magnitude.GainMarginIndex = magnitude.YSeries->Crossing;
      phase.PhaseMarginIndex = magnitude.YSeries->Crossing;
    }
    if (phase.YSeries && phase.YSeries->Crossing > 0) {
      phase.GainMarginIndex = phase.YSeries->Crossing;
      magnitude.PhaseMarginIndex = phase.YSeries->Crossing;
    }
  }
}

namespace {

template <class T>
void RegisterChartClass(std::int32_t classId) {
  // Registers the read, write and create functions under the class name and identifier; the
  // dynamic_cast to a reference throws std::bad_cast if the object passed is not a T.
  RegisterStreamClass(
      [](TPersistent& o, TExtReader& r) { dynamic_cast<T&>(o).ReadData(r); },
      [](const TPersistent& o, TExtWriter& w) { dynamic_cast<const T&>(o).WriteData(w); },
      []() -> TPersistent* { return new T(); }, T::StaticClassName, classId);
}

}  // namespace

std::string SeriesCapacityProblem(std::int64_t values) {
  // Returns an empty string when the count fits within MaxExtSeriesValues, else the translated
  // message.
  if (values <= MaxExtSeriesValues) return {};
  return TranslateFormat("ids_chart_toomanyvalues_%d_%d", {values, MaxExtSeriesValues});
}

void RegisterChartClasses() {
  // The container classes are registered before the chart classes.
  RegisterContainerClasses();
  RegisterChartClass<TExtSeries>(ExtSeriesClassId);
  RegisterChartClass<TLegendItemDesc>(LegendItemClassId);
  RegisterChartClass<TChartData>(ChartDataClassId);
  RegisterChartClass<TChartLine>(ChartLineClassId);
  RegisterChartClass<TBodeData>(BodeDataClassId);
}

}  // namespace cvx
