// SPDX-License-Identifier: GPL-3.0-or-later
// Memory and file streams over POSIX descriptors, and the stream exceptions.
#include "base/CVX_Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace cvx {

namespace {

const char* ReadFaultText(TReadFault fault) {
  return fault == TReadFault::InvalidValue ? "Invalid property value" : "Stream read error";
}

std::string WithReason(const char* text, int error) {
  std::string message = text;
  if (error != 0) {
    message += ": ";
    message += std::strerror(error);
  }
  return message;
}

}  // namespace

EReadError::EReadError(TReadFault fault, std::int64_t position)
    : EStreamError(ReadFaultText(fault)), m_fault(fault), m_position(position) {}

// Reading at or past the end, which a Seek beyond the size allows, returns 0 and leaves the buffer
// untouched. Otherwise it copies min(count, remaining): with a size of 10, position 7 and count 5,
// it copies 3 bytes and the position becomes 10.
std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(m_data.size());
  if (m_position >= size || count == 0) return 0;
  const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(size - m_position));
  std::memcpy(buffer, m_data.data() + m_position, n);
  m_position += static_cast<std::int64_t>(n);
  return n;
}

void TMemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return;
  // The end is checked against max_size before resizing, so an impossible length becomes an
  // EWriteError rather than an exception from the vector.
  const auto end = static_cast<std::uint64_t>(m_position) + count;
  if (end > m_data.max_size()) throw EWriteError("Stream write error");
  try {
    // resize zero-fills any gap left by an earlier Seek past the end. A write inside the existing
    // bytes overwrites them and never shrinks the block.
    if (end > m_data.size()) m_data.resize(static_cast<std::size_t>(end));
  } catch (const std::bad_alloc&) {
    // An allocation failure is turned into the stream family, so that callers catch one exception
    // type.
    throw EWriteError("Stream write error: out of memory");
  }
  std::memcpy(m_data.data() + m_position, buffer, count);
  m_position = static_cast<std::int64_t>(end);
}

void TMemoryStream::Seek(std::int64_t position) {
  // Only a negative position is refused; a position past the end is kept, and a later Write fills
  // the gap with zeros.
  if (position < 0) throw EStreamError("Stream seek error");
  m_position = position;
}

std::vector<std::uint8_t> TMemoryStream::TakeBytes() noexcept {
  std::vector<std::uint8_t> bytes = std::move(m_data);
  // After the move, the source vector is valid but unspecified; clear makes it certainly empty
  // before reuse.
  m_data.clear();
  m_position = 0;
  return bytes;
}

void TMemoryStream::Clear() noexcept {
  m_data.clear();
  // Unlike TakeBytes, Clear also gives the capacity back.
  m_data.shrink_to_fit();
  m_position = 0;
}

TFileStream::TFileStream(const std::filesystem::path& path, TFileMode mode)
    : m_path(path), m_mode(mode) {
  if (mode == TFileMode::Read) {
    // O_CLOEXEC keeps the descriptor out of any program started with exec.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) throw EFOpenError("Cannot open file " + path.string());
  } else {
    // Create empties an existing file to length 0. The mode 0666 is further reduced by the process
    // umask.
    m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0) throw EFOpenError("Cannot create file " + path.string());
  }
}

TFileStream::~TFileStream() {
  if (m_fd >= 0) ::close(m_fd);
}

void TFileStream::RequireOpen() const {
  if (m_fd < 0) throw EStreamError("Stream is closed");
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
  RequireOpen();
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // read may return fewer bytes than asked, so the loop goes on until count is reached. A result
    // of 0 is the end of the file, and done is then less than count.
    const ssize_t n = ::read(m_fd, bytes + done, count - done);
    if (n == 0) break;
    if (n < 0) {
      // A signal that interrupted the call is not a failure; the same read is retried.
      if (errno == EINTR) continue;
      // The reported position is where the stream stood after the bytes this call had already
      // read.
      throw EReadError(TReadFault::StreamRead, m_position);
    }
    done += static_cast<std::size_t>(n);
    m_position += n;
  }
  return done;
}

void TFileStream::Write(const void* buffer, std::size_t count) {
  RequireOpen();
  if (m_mode != TFileMode::Create) throw EWriteError("Stream write error: file is read only");
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    // write may accept only part of the bytes, so the loop retries with the rest until all count
    // bytes are out.
    const ssize_t n = ::write(m_fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EWriteError(WithReason("Stream write error", errno));
    }
    // A write that takes nothing and reports no error would loop for ever; it is treated as a
    // failure.
    if (n == 0) throw EWriteError("Stream write error");
    done += static_cast<std::size_t>(n);
    m_position += n;
  }
}

void TFileStream::Seek(std::int64_t position) {
  RequireOpen();
  // The negative case is tested first, so lseek never sees it. errno is passed only when lseek
  // actually failed; for a negative position the message has no reason appended.
  if (position < 0 || ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) < 0) {
    throw EStreamError(WithReason("Stream seek error", position < 0 ? 0 : errno));
  }
  // The position changes only after lseek has succeeded, so a failed seek leaves it as it was.
  m_position = position;
}

std::int64_t TFileStream::Size() const {
  RequireOpen();
  struct stat info {};
  if (::fstat(m_fd, &info) != 0) throw EStreamError(WithReason("Stream size error", errno));
  // The size is the file's current length as the system reports it, independent of the stream's
  // own position.
  return static_cast<std::int64_t>(info.st_size);
}

void TFileStream::Flush() {
  RequireOpen();
  // A stream opened for reading has written nothing, so there is nothing to synchronise.
  if (m_mode != TFileMode::Create) return;
  // Character devices and pipes cannot be synchronised; what they accepted is delivered.
  if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
    throw EWriteError(WithReason("Stream write error", errno));
  }
}

void TFileStream::Close() {
  if (m_fd < 0) return;
  // The descriptor is kept in a local so that it can still be closed after Flush throws.
  const int fd = m_fd;
  try {
    Flush();
  } catch (...) {
    ::close(fd);
    // The stream is marked closed before the rethrow. The destructor then does not close the
    // descriptor a second time, and later calls throw "Stream is closed".
    m_fd = -1;
    throw;
  }
  // The descriptor is given up before close. Even if close reports an error, it must not be closed
  // again.
  m_fd = -1;
  if (::close(fd) != 0) throw EWriteError(WithReason("Stream write error", errno));
}

}  // namespace cvx
