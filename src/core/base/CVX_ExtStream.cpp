// SPDX-License-Identifier: GPL-3.0-or-later
// The tagged value writer and reader.
#include "base/CVX_ExtStream.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/CVX_CodePage.h"

namespace cvx {

// Writing copies the first ten bytes of the in-memory value, which on a little-endian x87
// target (CVX_Types checks the 64-bit mantissa) are the stored form; the rest of the 16 bytes is
// padding.  Reading computes the value instead (DecodeExtended).
static_assert(std::endian::native == std::endian::little,
              "the writer copies the 80-bit form from memory");
static_assert(sizeof(Extended) >= ExtendedBytes &&
                  std::numeric_limits<Extended>::max_exponent == 16384,
              "Extended must be the 80-bit x87 format");

namespace {

// Every fixed-size value a writer emits is at most 11 bytes (a tag and an Extended), so it is
// smaller than the buffer and passes through it. A reader's one-byte tag fetch therefore always
// lands in the buffer.
constexpr std::size_t kMinBufferSize = 16;
// A stored number is m * 2^(E - kExponentBias - 63), m the 64-bit mantissa read as an integer
// and E the exponent field, which scales as 1 where it is 0.
constexpr int kExponentBias = 16383;
// Counts the explicit integer bit, so the scale of the lowest mantissa bit is 2^(E − bias − 63).
constexpr int kMantissaBits = 64;

// Shifts an unsigned copy so that negative values are handled bit by bit. For example, int16 −2 is
// stored as FE FF.
template <typename T>
void StoreLittle(std::uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  auto bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    out[i] = static_cast<std::uint8_t>(bits & 0xFF);
    bits = static_cast<U>(bits >> 8);
  }
}

// Builds the value from the highest byte down. The cast back to T restores the sign, so FE FF read
// as int16 gives −2.
template <typename T>
T LoadLittle(const std::uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

}  // namespace

// Copies ExtendedBytes bytes straight from memory; the static_asserts above make that the stored
// form.
void EncodeExtended(Extended value, std::uint8_t* out) { std::memcpy(out, &value, ExtendedBytes); }

// Example: 1.0 is mantissa 0x8000000000000000 with exponent field 16383. ldexp(2^63, 16383 − 16383
// − 63) then gives 1.
Extended DecodeExtended(const std::uint8_t* bytes) {
  const auto mantissa = LoadLittle<std::uint64_t>(bytes);
  const auto top = LoadLittle<std::uint16_t>(bytes + 8);
  // Bit 15 of the top word is the sign. It is applied last, through copysign.
  const int exponent = top & 0x7FFF;
  const bool integerBit = (mantissa >> 63) != 0;
  using Limits = std::numeric_limits<Extended>;
  Extended magnitude;
  if (exponent == 0x7FFF) {
    // Only the pattern with the integer bit set and all other mantissa bits clear is infinity.
    // Every other all-ones-exponent pattern reads as a quiet NaN, and its payload is not kept.
    magnitude = integerBit && (mantissa << 1) == 0 ? Limits::infinity() : Limits::quiet_NaN();
  } else if (exponent == 0) {
    // Zero, denormals and pseudo-denormals (integer bit set) share the smallest scale.
    magnitude =
        std::ldexp(static_cast<Extended>(mantissa), 1 - kExponentBias - (kMantissaBits - 1));
  } else if (!integerBit) {
    magnitude = Limits::quiet_NaN();  // an unnormal
  } else {
    // Exact: the mantissa has 64 bits, as many as Extended holds.
    magnitude =
        std::ldexp(static_cast<Extended>(mantissa), exponent - kExponentBias - (kMantissaBits - 1));
  }
  // copysign also carries the sign onto zero and NaN, so a stored −0 reads back as −0.
  return std::copysign(magnitude, (top & 0x8000) != 0 ? Extended{-1} : Extended{1});
}

TExtWriter::TExtWriter(TStream& stream, std::size_t bufferSize)
    : m_stream(stream), m_buffer(std::max(bufferSize, kMinBufferSize)) {}

void TExtWriter::MoveBufferToStream() {
  if (m_count == 0) return;
  m_stream.Write(m_buffer.data(), m_count);
  m_count = 0;
}

// With a 16-byte buffer holding 10 bytes, 8 more bytes first flush the 10 and are then copied in.
// 20 bytes flush the 10 and are written straight to the stream. Flushing first keeps the bytes in
// order.
void TExtWriter::Put(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (count > m_buffer.size() - m_count) {
    MoveBufferToStream();
    if (count >= m_buffer.size()) {
      m_stream.Write(bytes, count);
      return;
    }
  }
  std::memcpy(m_buffer.data() + m_count, bytes, count);
  m_count += count;
}

void TExtWriter::PutTag(TValueTag tag) {
  const auto byte = static_cast<std::uint8_t>(tag);
  Put(&byte, 1);
}

// Picks the shortest form: 100 takes 2 bytes (Int8), 200 takes 3 bytes (Int16) and 70000 takes 5
// bytes (Int32).
void TExtWriter::WriteInteger(std::int32_t value) {
  std::uint8_t bytes[5];
  std::size_t size;
  if (value >= -128 && value <= 127) {
    bytes[0] = static_cast<std::uint8_t>(TValueTag::Int8);
    StoreLittle(bytes + 1, static_cast<std::int8_t>(value));
    size = 2;
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = static_cast<std::uint8_t>(TValueTag::Int16);
    StoreLittle(bytes + 1, static_cast<std::int16_t>(value));
    size = 3;
  } else {
    bytes[0] = static_cast<std::uint8_t>(TValueTag::Int32);
    StoreLittle(bytes + 1, value);
    size = 5;
  }
  Put(bytes, size);
}

// Values in the int32 range use the narrow forms, so 5 is written as an Int8 tag and readable by
// ReadInteger. Only larger values get the 9-byte Int64 form.
void TExtWriter::WriteInteger(std::int64_t value) {
  if (value >= std::numeric_limits<std::int32_t>::min() &&
      value <= std::numeric_limits<std::int32_t>::max()) {
    WriteInteger(static_cast<std::int32_t>(value));
    return;
  }
  std::uint8_t bytes[9];
  bytes[0] = static_cast<std::uint8_t>(TValueTag::Int64);
  StoreLittle(bytes + 1, value);
  Put(bytes, sizeof bytes);
}

void TExtWriter::WriteBoolean(bool value) { PutTag(value ? TValueTag::True : TValueTag::False); }

void TExtWriter::WriteFloat(Extended value) {
  std::uint8_t bytes[1 + ExtendedBytes];
  bytes[0] = static_cast<std::uint8_t>(TValueTag::Extended);
  EncodeExtended(value, bytes + 1);
  Put(bytes, sizeof bytes);
}

void TExtWriter::WriteString(std::string_view text) {
  // The long forms store the length as an int32, so longer text cannot be represented.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw EWriteError("Stream write error: string too long");
  }
  // Short ASCII uses one length byte. Longer ASCII uses LString with four length bytes, and any
  // non-ASCII text uses Utf8String; for example, "é" (2 bytes) gets tag, length 2, then C3 A9.
  if (IsAscii(text) && text.size() < 256) {
    const std::uint8_t head[2] = {static_cast<std::uint8_t>(TValueTag::String),
                                  static_cast<std::uint8_t>(text.size())};
    Put(head, sizeof head);
  } else {
    std::uint8_t head[5];
    head[0] = static_cast<std::uint8_t>(IsAscii(text) ? TValueTag::LString : TValueTag::Utf8String);
    StoreLittle(head + 1, static_cast<std::int32_t>(text.size()));
    Put(head, sizeof head);
  }
  Put(text.data(), text.size());
}

void TExtWriter::WriteListBegin() { PutTag(TValueTag::List); }

// A list ends with a Null tag, which ReadListEnd and EndOfList look for.
void TExtWriter::WriteListEnd() { PutTag(TValueTag::Null); }

void TExtWriter::Write(const void* data, std::size_t count) { Put(data, count); }

void TExtWriter::WritePoint(const TPoint& point) {
  WriteInteger(point.X);
  WriteInteger(point.Y);
}

void TExtWriter::WriteRect(const TRect& rect) {
  WriteInteger(rect.Left);
  WriteInteger(rect.Top);
  WriteInteger(rect.Right);
  WriteInteger(rect.Bottom);
}

void TExtWriter::FlushBuffer() {
  MoveBufferToStream();
  m_stream.Flush();
}

// Buffered bytes are written out first, so anything the caller writes directly lands after them.
TStream& TExtWriter::Stream() {
  MoveBufferToStream();
  return m_stream;
}

// The stream position and size are taken once here; Remaining relies on that size until the reader
// is detached. m_valueStart is the offset that errors report.
TExtReader::TExtReader(TStream& stream, std::size_t bufferSize)
    : m_stream(stream),
      m_buffer(std::max(bufferSize, kMinBufferSize)),
      m_streamPos(stream.Position()),
      m_streamSize(stream.Size()),
      m_valueStart(m_streamPos) {}

// FlushBuffer seeks the stream back to the first unread byte, so later users of the stream see the
// bytes the reader buffered but did not consume.
TExtReader::~TExtReader() {
  try {
    FlushBuffer();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the destructor must not throw
  }
}

void TExtReader::Fail(TReadFault fault) const { throw EReadError(fault, m_valueStart); }

// The bytes already taken from the stream but not yet consumed are subtracted. For example, a
// stream at 4096 with 10 bytes left in the buffer gives 4086.
std::int64_t TExtReader::Position() const {
  if (m_detached) return m_stream.Position();
  return m_streamPos - static_cast<std::int64_t>(Buffered());
}

std::int64_t TExtReader::Remaining() const {
  if (m_detached) return std::max<std::int64_t>(m_stream.Size() - m_stream.Position(), 0);
  return static_cast<std::int64_t>(Buffered()) +
         std::max<std::int64_t>(m_streamSize - m_streamPos, 0);
}

void TExtReader::CheckCount(std::int64_t count, std::int64_t itemSize) const {
  // Dividing instead of multiplying keeps count·itemSize from overflowing. For example, 2^61 items
  // of 8 bytes fail the check rather than wrapping around.
  if (count < 0 || itemSize < 0 || (itemSize > 0 && count > Remaining() / itemSize)) {
    throw EReadError(TReadFault::StreamRead, Position());
  }
}

void TExtReader::Fetch(void* data, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(data);
  if (m_detached) {
    // The caller used the stream directly; reading resumes where it left it.
    m_streamPos = m_stream.Position();
    m_streamSize = m_stream.Size();
    m_detached = false;
  }
  // The whole request is checked against Remaining first, so an oversized read fails before any
  // byte is consumed.
  if (count > static_cast<std::uint64_t>(Remaining())) Fail(TReadFault::StreamRead);
  while (count > 0) {
    if (Buffered() == 0) {
      // Requests at least as large as the buffer go straight into the caller's memory, and only
      // when the buffer is empty, which keeps the bytes in order.
      if (count >= m_buffer.size()) {
        // Large raw blocks bypass the buffer.
        const std::size_t n = m_stream.Read(out, count);
        m_streamPos += static_cast<std::int64_t>(n);
        if (n < count) Fail(TReadFault::StreamRead);
        return;
      }
      m_pos = 0;
      m_end = m_stream.Read(m_buffer.data(), m_buffer.size());
      m_streamPos += static_cast<std::int64_t>(m_end);
      // Remaining said enough bytes were left, so an empty read here means the stream delivered
      // less than its reported size.
      if (m_end == 0) Fail(TReadFault::StreamRead);
    }
    const std::size_t n = std::min(count, Buffered());
    std::memcpy(out, m_buffer.data() + m_pos, n);
    m_pos += n;
    out += n;
    count -= n;
  }
}

std::uint8_t TExtReader::ReadTag() {
  std::uint8_t tag;
  Fetch(&tag, 1);
  return tag;
}

TValueTag TExtReader::NextValue() {
  m_valueStart = Position();
  const std::uint8_t tag = ReadTag();
  // A one-byte fetch never bypasses the buffer, so the tag is always at m_pos − 1 here. The next
  // ReadTag or ++m_pos takes it again.
  --m_pos;  // the tag was just taken from the buffer, so it can be put back
  return static_cast<TValueTag>(tag);
}

std::int32_t TExtReader::ReadIntegerPayload(std::uint8_t tag) {
  switch (static_cast<TValueTag>(tag)) {
    case TValueTag::Int8: {
      std::uint8_t b[1];
      Fetch(b, sizeof b);
      return LoadLittle<std::int8_t>(b);
    }
    case TValueTag::Int16: {
      std::uint8_t b[2];
      Fetch(b, sizeof b);
      return LoadLittle<std::int16_t>(b);
    }
    case TValueTag::Int32: {
      std::uint8_t b[4];
      Fetch(b, sizeof b);
      return LoadLittle<std::int32_t>(b);
    }
    default:
      Fail(TReadFault::InvalidValue);
  }
}

// The error position is where the count value starts. A count outside 0..max is InvalidValue. A
// count that would need more than the remaining bytes at itemBytes each is StreamRead, raised
// before the caller allocates anything.
std::int32_t TExtReader::ReadCount(std::int32_t max, std::int64_t itemBytes) {
  const std::int64_t at = Position();
  const std::int32_t n = ReadInteger();
  if (n < 0 || n > max) throw EReadError(TReadFault::InvalidValue, at);
  if (itemBytes > 0 && n > Remaining() / itemBytes) throw EReadError(TReadFault::StreamRead, at);
  return n;
}

TExtReader::TNesting::TNesting(TExtReader& reader, std::int64_t position) : m_reader(reader) {
  // The depth check comes before the increment, so at most MaxNesting levels are ever counted.
  if (reader.m_nesting >= MaxNesting) throw EReadError(TReadFault::InvalidValue, position);
  ++reader.m_nesting;
}

std::int32_t TExtReader::ReadInteger() {
  m_valueStart = Position();
  return ReadIntegerPayload(ReadTag());
}

// Accepts the Int64 form as well as the narrower forms WriteInteger emits, so every value the
// int64 overload writes reads back.
std::int64_t TExtReader::ReadInt64() {
  m_valueStart = Position();
  const std::uint8_t tag = ReadTag();
  if (tag == static_cast<std::uint8_t>(TValueTag::Int64)) {
    std::uint8_t b[8];
    Fetch(b, sizeof b);
    return LoadLittle<std::int64_t>(b);
  }
  return ReadIntegerPayload(tag);
}

bool TExtReader::ReadBoolean() {
  m_valueStart = Position();
  return ReadTag() == static_cast<std::uint8_t>(TValueTag::True);
}

Extended TExtReader::ReadFloat() {
  // Integer-tagged values are accepted too; for example, Int8 3 reads as 3.0. On the Extended
  // path, ++m_pos consumes the tag that NextValue only peeked at.
  if (NextValue() != TValueTag::Extended) return static_cast<Extended>(ReadInt64());
  ++m_pos;
  std::uint8_t b[ExtendedBytes];
  Fetch(b, sizeof b);
  return DecodeExtended(b);
}

std::string TExtReader::ReadString() {
  m_valueStart = Position();
  const auto tag = static_cast<TValueTag>(ReadTag());
  std::int64_t length = 0;
  switch (tag) {
    case TValueTag::String: {
      std::uint8_t b;
      Fetch(&b, 1);
      length = b;
      break;
    }
    case TValueTag::LString:
    case TValueTag::WString:
    case TValueTag::Utf8String: {
      std::uint8_t b[4];
      Fetch(b, sizeof b);
      length = LoadLittle<std::int32_t>(b);
      break;
    }
    default:
      Fail(TReadFault::InvalidValue);
  }
  // WString lengths count UTF-16 units, so the length 3 means 6 bytes. The check divides Remaining
  // by the unit size before anything is allocated.
  const std::int64_t unitSize = tag == TValueTag::WString ? 2 : 1;
  if (length < 0 || length > Remaining() / unitSize) Fail(TReadFault::StreamRead);
  std::string bytes(static_cast<std::size_t>(length * unitSize), '\0');
  Fetch(bytes.data(), bytes.size());
  switch (tag) {
    case TValueTag::WString:
      return Utf16LeToUtf8(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                           static_cast<std::size_t>(length));
    case TValueTag::Utf8String:
      return RepairUtf8(bytes);
    default:
      // String and LString payloads are taken as Windows-1252 unless they are pure ASCII, which is
      // copied unchanged.
      return IsAscii(bytes) ? bytes : Cp1252ToUtf8(bytes);
  }
}

void TExtReader::ReadListBegin() {
  m_valueStart = Position();
  if (ReadTag() != static_cast<std::uint8_t>(TValueTag::List)) Fail(TReadFault::InvalidValue);
}

void TExtReader::ReadListEnd() {
  m_valueStart = Position();
  if (ReadTag() != static_cast<std::uint8_t>(TValueTag::Null)) Fail(TReadFault::InvalidValue);
}

// The Null tag is only peeked at, so the caller must still call ReadListEnd to consume it.
bool TExtReader::EndOfList() { return NextValue() == TValueTag::Null; }

void TExtReader::Read(void* data, std::size_t count) {
  m_valueStart = Position();
  Fetch(data, count);
}

TPoint TExtReader::ReadPoint() {
  TPoint p;
  p.X = ReadInteger();
  p.Y = ReadInteger();
  return p;
}

TRect TExtReader::ReadRect() {
  TRect r;
  r.Left = ReadInteger();
  r.Top = ReadInteger();
  r.Right = ReadInteger();
  r.Bottom = ReadInteger();
  return r;
}

// When bytes are still buffered, the stream is moved back to the first unread one; when none are,
// the stream already stands at Position. The emptied buffer then refills from there.
void TExtReader::FlushBuffer() {
  if (m_detached) return;
  const std::int64_t position = Position();
  if (Buffered() > 0) m_stream.Seek(position);
  m_pos = m_end = 0;
  m_streamPos = position;
}

// After this the reader is detached. Position and Remaining query the stream itself, and the next
// Fetch resumes from wherever the caller left the stream.
TStream& TExtReader::Stream() {
  FlushBuffer();
  m_detached = true;
  return m_stream;
}

}  // namespace cvx
