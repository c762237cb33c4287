// SPDX-License-Identifier: GPL-3.0-or-later
// Memory and file streams: positions, gaps, and failures that reach the caller.
#include "base/CVX_Stream.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <string>

namespace cvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Tests TMemoryStream and TFileStream, both read and written through Write, Read, Seek, Position
// and Size. The memory stream grows on write, zero-fills a gap left by seeking past its end, and
// gives short reads at the end. TakeBytes hands its buffer over. The file stream throws
// EStreamError after Close, and EWriteError when writing a read-only stream or a full device.
// Opening a missing file or one in a missing folder throws EFOpenError naming the path.
// FileStreamTest gives each test its own temporary folder.
TEST(MemoryStream, WritesGrowReadsStopAtTheEnd) {
  TMemoryStream stream;
  const Bytes head = {1, 2, 3};
  stream.Write(head.data(), head.size());
  stream.Seek(5);
  const std::uint8_t tail = 9;
  stream.Write(&tail, 1);
  EXPECT_EQ(stream.Bytes(), (Bytes{1, 2, 3, 0, 0, 9})) << "a gap is zero-filled";

  stream.Seek(4);
  std::uint8_t got[4] = {};
  // From position 4 only two bytes remain, 0 and 9, so Read returns 2 and fills got[0] and got[1].
  EXPECT_EQ(stream.Read(got, sizeof got), 2u);
  EXPECT_EQ(got[1], 9);
  // A read at the end returns 0 rather than throwing.
  EXPECT_EQ(stream.Read(got, sizeof got), 0u);
  // A negative position throws rather than clamping to zero.
  EXPECT_THROW(stream.Seek(-1), EStreamError);

  const Bytes taken = stream.TakeBytes();
  EXPECT_EQ(taken.size(), 6u);
  // TakeBytes leaves the stream empty, with its position back at 0.
  EXPECT_EQ(stream.Size(), 0);
  EXPECT_EQ(stream.Position(), 0);
}

class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name joins the process id and the test name, so concurrent runs and separate tests never
    // share a folder; TearDown removes it with all its files.
    m_dir = std::filesystem::temp_directory_path() /
            ("corvix-stream-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::filesystem::path m_dir;
};

TEST_F(FileStreamTest, WrittenBytesReadBack) {
  const auto path = m_dir / "values.bin";
  const Bytes data = {10, 20, 30, 40, 50};
  {
    TFileStream out(path, TFileMode::Create);
    out.Write(data.data(), data.size());
    EXPECT_EQ(out.Position(), 5);
    out.Close();
    EXPECT_THROW(out.Write(data.data(), 1), EStreamError) << "a closed stream refuses use";
  }
  TFileStream in(path, TFileMode::Read);
  EXPECT_EQ(in.Size(), 5);
  in.Seek(2);
  Bytes got(8);
  EXPECT_EQ(in.Read(got.data(), got.size()), 3u);
  EXPECT_EQ(got[0], 30);
  EXPECT_EQ(in.Position(), 5);
  // A stream opened with TFileMode::Read refuses writes with EWriteError.
  EXPECT_THROW(in.Write(data.data(), 1), EWriteError);
}

TEST_F(FileStreamTest, FailuresNameTheFileOrTheReason) {
  try {
    TFileStream missing(m_dir / "absent.cvx", TFileMode::Read);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + (m_dir / "absent.cvx").string());
  }
  EXPECT_THROW(TFileStream(m_dir / "no" / "such" / "dir.cvx", TFileMode::Create), EFOpenError);

  // /dev/full exists only on some systems; it opens normally but fails every write for lack of
  // space, so the write must throw.
  if (std::filesystem::exists("/dev/full")) {
    TFileStream full("/dev/full", TFileMode::Create);
    const Bytes data(100, 1);
    try {
      full.Write(data.data(), data.size());
      ADD_FAILURE() << "a full device accepted the data";
    } catch (const EWriteError& e) {
      // rfind from position 0 returning 0 means the message starts with this text; a reason may
      // follow it.
      EXPECT_EQ(std::string(e.what()).rfind("Stream write error", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace cvx
