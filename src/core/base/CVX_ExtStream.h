// SPDX-License-Identifier: GPL-3.0-or-later
// The tagged value stream: every file of the program, its clipboard format and its undo
// snapshots are one sequence of values, each a one-byte tag and a little-endian payload,
// written by TExtWriter and read back by TExtReader over a TStream.  Object framing and file
// envelopes are built on top of these two classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/CVX_FileVersions.h"
#include "base/CVX_Types.h"
#include "base/CVX_Geometry.h"
#include "base/CVX_Stream.h"

namespace cvx {

// The value tags.  Tag 18 (UTF-16) is only read; the writer stores non-ASCII text as tag 20.
enum class TValueTag : std::uint8_t {
  Null = 0,  // list end
  List = 1,  // list begin
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,  // 10 bytes: the 80-bit format (64-bit mantissa with explicit integer bit)
  String = 6,    // one length byte, then code page bytes
  False = 8,
  True = 9,
  LString = 12,  // four-byte length, then code page bytes
  WString = 18,  // four-byte count of UTF-16LE units, then the units
  Int64 = 19,
  Utf8String = 20,  // four-byte length in bytes, then UTF-8
};


// The buffer that readers and writers keep over their stream.
inline constexpr std::size_t ExtStreamBufferSize = 4096;

// The stored form of an Extended: 64-bit mantissa with its explicit integer bit, then the sign
// and the 15-bit biased exponent, little-endian.
inline constexpr std::size_t ExtendedBytes = 10;

// The 10 bytes of a value, bit for bit (NaN payloads and denormals included).
void EncodeExtended(Extended value, std::uint8_t* out);
// The value of 10 stored bytes, computed from sign, exponent and mantissa, so that any bytes give
// a well-formed number: every finite value (denormals and pseudo-denormals included) comes back
// exactly, infinities with their sign, and NaNs as the quiet NaN with their sign (payloads are
// not kept).  Patterns that are no number of the format (unnormals, pseudo-infinities and
// pseudo-NaNs, which the 80-bit arithmetic refuses as invalid operands) give NaN.
Extended DecodeExtended(const std::uint8_t* bytes);

// Writes tagged values into a buffer over a stream that belongs to the caller.
//
// Nothing reaches the stream before FlushBuffer (or a full buffer); FlushBuffer also flushes
// the stream, so a save is complete exactly when FlushBuffer returned.  The destructor only
// releases the buffer: values written after the last FlushBuffer are dropped, never written
// behind the caller's back.  Every write may throw EWriteError; after one the output is
// incomplete and the caller abandons it.  One thread at a time.
class TExtWriter {
 public:
  explicit TExtWriter(TStream& stream, std::size_t bufferSize = ExtStreamBufferSize);
  ~TExtWriter() = default;
  TExtWriter(const TExtWriter&) = delete;
  TExtWriter& operator=(const TExtWriter&) = delete;

  // The narrowest of tags 2, 3 and 4 that holds the value.
  void WriteInteger(std::int32_t value);
  // Tag 19 when the value needs more than 32 bits, else as above.
  void WriteInteger(std::int64_t value);
  void WriteBoolean(bool value);
  // Tag 5 and EncodeExtended of the value.
  void WriteFloat(Extended value);
  // UTF-8 text.  ASCII is stored as tag 6 (below 256 bytes) or tag 12; anything else as
  // tag 20 with its bytes.  Throws EWriteError for text of 2 GiB or more.
  void WriteString(std::string_view text);
  void WriteListBegin();
  void WriteListEnd();
  // Untagged bytes, for fixed records and array contents.
  void Write(const void* data, std::size_t count);
  void WritePoint(const TPoint& point);
  void WriteRect(const TRect& rect);

  // Moves the buffered bytes into the stream and flushes the stream to its device.  Throws
  // EWriteError.
  void FlushBuffer();
  // The stream, with the buffered bytes moved into it (not yet flushed to the device), for
  // data written straight into it (pictures).  Throws EWriteError.
  TStream& Stream();
  // Bytes written through this writer so far, counted from the stream's start.
  std::int64_t Position() const { return m_stream.Position() + static_cast<std::int64_t>(m_count); }

 private:
  void Put(const void* data, std::size_t count);
  void PutTag(TValueTag tag);
  void MoveBufferToStream();

  TStream& m_stream;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_count = 0;
};

// Reads tagged values through a buffer over a stream that belongs to the caller.
//
// Data is outside input: every length and count is checked against the bytes that remain
// before anything is allocated.  Reading past the end, or a length that cannot fit, throws
// EReadError "Stream read error"; a tag that the requested value does not accept throws
// EReadError "Invalid property value".  After either the read of the whole stream is over.
// The reader carries the file version that classes consult for older layouts.  One thread at
// a time.
class TExtReader {
 public:
  explicit TExtReader(TStream& stream, std::size_t bufferSize = ExtStreamBufferSize);
  // Gives the bytes it buffered but did not read back to the stream (errors are ignored).
  ~TExtReader();
  TExtReader(const TExtReader&) = delete;
  TExtReader& operator=(const TExtReader&) = delete;

  // Tags 2, 3 and 4.
  std::int32_t ReadInteger();
  // Tag 19 or any 32-bit integer tag.
  std::int64_t ReadInt64();
  // Consumes one tag: true for tag 9, false for any other (without reading a payload).
  bool ReadBoolean();
  // Tag 5 (through DecodeExtended, so NaNs and infinities may come back: callers that need a
  // finite number check), or an integer tag converted exactly.
  Extended ReadFloat();
  // Tags 6 and 12 (Windows-1252), 18 (UTF-16LE) and 20 (UTF-8; ill-formed parts become
  // U+FFFD), always returned as UTF-8.
  std::string ReadString();
  void ReadListBegin();
  void ReadListEnd();
  // True when the next tag is a list end; consumes nothing.
  bool EndOfList();
  // The next tag without consuming it.
  TValueTag NextValue();
  // Untagged bytes.
  void Read(void* data, std::size_t count);
  TPoint ReadPoint();
  TRect ReadRect();

  // Throws EReadError "Stream read error" unless count items of itemSize bytes can still
  // follow (count and itemSize must not be negative).  Callers check a count read from the
  // stream with it before they allocate for it.
  void CheckCount(std::int64_t count, std::int64_t itemSize) const;
  // A count read from a file: refused when negative or above max (InvalidValue), or when its
  // items cannot follow at itemBytes each (StreamRead; every tagged value takes at least two
  // bytes); the error names where the count starts.
  std::int32_t ReadCount(std::int32_t max, std::int64_t itemBytes = 2);
  // Bytes not yet read.
  std::int64_t Remaining() const;
  // Offset of the next byte to read, counted from the stream's start.
  std::int64_t Position() const;

  // Objects nest in a stream (an object in the children list of an object in a children list
  // ...), and the readers of objects, like everything else that walks a tree of objects, recurse
  // once per level.  No drawing comes near this depth (each level of groups or custom blocks
  // takes two: the object and its list), while a thousand levels keep every walk of the tree
  // well inside the stack: reading them takes under 2 MB of a thread's 8 MB even in the
  // sanitised build, under 0.5 MB without it.
  static constexpr int MaxNesting = 1000;

  // One level of nesting while it lives.  Throws EReadError "Invalid property value" at
  // position (where the nested value starts) when the stream would nest deeper than
  // MaxNesting.
  class TNesting {
   public:
    TNesting(TExtReader& reader, std::int64_t position);
    ~TNesting() { --m_reader.m_nesting; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    TExtReader& m_reader;
  };
  // The levels of nesting entered and not yet left.
  int Nesting() const noexcept { return m_nesting; }

  std::int32_t FileVersion() const noexcept { return m_fileVersion; }
  void SetFileVersion(std::int32_t version) noexcept { m_fileVersion = version; }

  // Gives the buffered bytes back, so that the stream stands where reading stopped.
  void FlushBuffer();
  // The stream, after FlushBuffer, for data read straight from it; the reader picks up from
  // the stream's position afterwards.
  TStream& Stream();

 private:
  std::uint8_t ReadTag();
  void Fetch(void* data, std::size_t count);
  std::int32_t ReadIntegerPayload(std::uint8_t tag);
  [[noreturn]] void Fail(TReadFault fault) const;
  std::size_t Buffered() const noexcept { return m_end - m_pos; }

  TStream& m_stream;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::int64_t m_streamPos = 0;   // the stream's position, after the buffered bytes
  std::int64_t m_streamSize = 0;  // the stream's size when reading (re)started
  std::int64_t m_valueStart = 0;  // where the value being read began
  bool m_detached = false;        // the caller may have moved the stream since Stream()
  int m_nesting = 0;
  std::int32_t m_fileVersion = CurrentFileVersion;
};

}  // namespace cvx
