// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the catalogue tests.
#include "CVX_Catalogue_support.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cvx::test {

std::string ReadBytes(const std::filesystem::path& path) {
  // Binary mode keeps every byte, including CR and NUL.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  // Reads to the end of the file.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Missing parent folders are created first.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream state is checked after the write, so a short write throws too.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TTempFolder::TTempFolder() {
  // The process id and a shared counter make each folder name unique within a run and between
  // runs.
  static std::atomic<int> counter{0};
  m_path =
      std::filesystem::temp_directory_path() /
      ("corvix-catalogue-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clears anything left from an earlier process that had the same id.
  std::filesystem::remove_all(m_path);
  std::filesystem::create_directories(m_path);
}

TTempFolder::~TTempFolder() {
  std::error_code error;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(m_path, error);
}

std::uint32_t GetLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Builds the word from the highest byte down. `at` throws std::out_of_range when the word
  // reaches past the end.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return v;
}

void SetLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t GetLe64(const std::string& bytes, std::size_t at) {
  // The low word comes first: bytes 0–3 give bits 0–31.
  return GetLe32(bytes, at) | std::uint64_t(GetLe32(bytes, at + 4)) << 32;
}

void SetLe64(std::string& bytes, std::size_t at, std::uint64_t value) {
  SetLe32(bytes, at, static_cast<std::uint32_t>(value));
  SetLe32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::string MakeMo(const std::map<std::string, std::string>& messages) {
  // std::map keeps ids sorted by byte value, which is the order .mo lookup expects.
  const auto n = static_cast<std::uint32_t>(messages.size());
  // A 28-byte header, then the id table, then the text table. For 2 messages, ids start at 28,
  // texts at 44, and the strings at 60.
  const std::uint32_t ids = 28, texts = ids + 8 * n;
  std::string out(texts + 8 * n, '\0');
  // The little-endian .mo magic. The revision word at offset 4 stays 0.
  SetLe32(out, 0, 0x950412deu);
  SetLe32(out, 8, n);
  SetLe32(out, 12, ids);
  SetLe32(out, 16, texts);
  std::uint32_t i = 0;
  for (const auto& [id, text] : messages) {
    SetLe32(out, ids + 8 * i, static_cast<std::uint32_t>(id.size()));
    // Each string's offset is its position before it is appended.
    SetLe32(out, ids + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
    out += id;
    // The terminating NUL follows each string but is not counted in its length.
    out.push_back('\0');
    SetLe32(out, texts + 8 * i, static_cast<std::uint32_t>(text.size()));
    SetLe32(out, texts + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
    out += text;
    out.push_back('\0');
    ++i;
  }
  return out;
}

void PutCatalogue(const std::filesystem::path& root, const std::string& language,
                  const std::string& bytes) {
  WriteBytes(root / language / "LC_MESSAGES" / "default.mo", bytes);
}

std::filesystem::path TestCatalogueFolder() {
  return std::filesystem::path(CORVIX_TEST_DATA_DIR) / "catalogue" / "locale";
}

std::filesystem::path BuiltCatalogueFolder() {
  return std::filesystem::path(CORVIX_BUILD_DIR) / "locale";
}


}  // namespace cvx::test
