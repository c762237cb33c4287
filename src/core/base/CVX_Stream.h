// SPDX-License-Identifier: GPL-3.0-or-later
// Byte streams under the tagged value reader and writer: a block of memory (clipboard data,
// undo snapshots, cloning) or a file.  The stream exceptions live here too, so that the
// reader, the writer and the file code raise one family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace cvx {

// Every failure of a stream, its reader or its writer.
class EStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What went wrong while reading tagged values.
enum class TReadFault {
  StreamRead,    // "Stream read error": the data ended early, a length was out of bounds, or
                 // the device failed
  InvalidValue,  // "Invalid property value": a tag that the requested value does not accept
};

// A read that cannot go on.  Position is the byte offset in the stream at which the failing
// value starts (for a device failure, where the stream stood).  The whole read is abandoned:
// the caller frees what it read so far.
class EReadError : public EStreamError {
 public:
  EReadError(TReadFault fault, std::int64_t position);
  TReadFault Fault() const noexcept { return m_fault; }
  std::int64_t Position() const noexcept { return m_position; }

 private:
  TReadFault m_fault;
  std::int64_t m_position;
};

// A write or flush that did not reach the device ("Stream write error", followed by the
// system's reason when there is one).  A save that sees it has failed.
class EWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A file that cannot be opened ("Cannot open file <path>") or created ("Cannot create file
// <path>").
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// A seekable sequence of bytes.  Positions and sizes are byte counts from the start.  A stream
// is used by one thread at a time.
class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes at the position and advances it; returns how many were read,
  // fewer than count only at the end of the data.  Throws EReadError (StreamRead) when the
  // device fails.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Writes all count bytes at the position and advances it, or throws EWriteError.
  virtual void Write(const void* buffer, std::size_t count) = 0;
  virtual std::int64_t Position() const = 0;
  // Moves to an absolute position (at or past the end is allowed; a later write fills a gap
  // with zero bytes).  Throws EStreamError for a negative position or a device failure.
  virtual void Seek(std::int64_t position) = 0;
  virtual std::int64_t Size() const = 0;
  // Hands everything written so far to the device; throws EWriteError when it refuses.
  virtual void Flush() {}
};

// A stream over a growable block of memory that it owns.
class TMemoryStream final : public TStream {
 public:
  TMemoryStream() = default;
  // Takes the bytes over for reading (and writing); the position is 0.
  explicit TMemoryStream(std::vector<std::uint8_t> bytes) : m_data(std::move(bytes)) {}

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Position() const override { return m_position; }
  void Seek(std::int64_t position) override;
  std::int64_t Size() const override { return static_cast<std::int64_t>(m_data.size()); }

  const std::vector<std::uint8_t>& Bytes() const noexcept { return m_data; }
  // Hands the bytes out and leaves the stream empty at position 0.
  std::vector<std::uint8_t> TakeBytes() noexcept;
  void Clear() noexcept;

 private:
  std::vector<std::uint8_t> m_data;
  std::int64_t m_position = 0;
};

enum class TFileMode {
  Read,    // an existing file, read only
  Create,  // a new or emptied file, write only
};

// A stream over a file of the platform.  Reads and writes go straight to the system (the
// reader and writer buffer); every failure is reported at the call that met it.  The
// destructor closes the file and ignores errors: a writer calls Close (or Flush) and checks.
class TFileStream final : public TStream {
 public:
  // Throws EFOpenError.
  TFileStream(const std::filesystem::path& path, TFileMode mode);
  ~TFileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::int64_t Position() const override { return m_position; }
  void Seek(std::int64_t position) override;
  std::int64_t Size() const override;
  // Forces the written data onto the storage device (so that a rename after it publishes a
  // complete file).  Throws EWriteError.
  void Flush() override;
  // Flushes and closes; throws EWriteError when either fails.  Further use of the stream
  // throws EStreamError.
  void Close();

  const std::filesystem::path& Path() const noexcept { return m_path; }

 private:
  void RequireOpen() const;

  std::filesystem::path m_path;
  int m_fd = -1;
  TFileMode m_mode;
  std::int64_t m_position = 0;
};

}  // namespace cvx
