// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the catalogue tests: files and temporary folders, a writer of small .mo
// catalogues for crafting damaged ones, and an in-memory settings store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/CVX_Settings.h"

namespace cvx::test {

std::string ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// A little-endian revision-0 .mo image of `messages` (id -> text; "" is the header), laid out
// as msgfmt does without a hash table: header, id table, text table, then the strings.
std::string MakeMo(const std::map<std::string, std::string>& messages);

// Reads and writes 32-/64-bit little-endian words inside a byte image.
std::uint32_t GetLe32(const std::string& bytes, std::size_t at);
void SetLe32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint64_t GetLe64(const std::string& bytes, std::size_t at);
void SetLe64(std::string& bytes, std::size_t at, std::uint64_t value);

// Writes `bytes` as <root>/<language>/LC_MESSAGES/default.mo.
void PutCatalogue(const std::filesystem::path& root, const std::string& language,
                  const std::string& bytes);

// The test catalogues (tests/data/catalogue) and the program's compiled ones (build tree).
std::filesystem::path TestCatalogueFolder();
std::filesystem::path BuiltCatalogueFolder();

using TMemorySettings = TMemorySettingsStore;

}  // namespace cvx::test
