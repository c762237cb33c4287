// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogue sources: the executable's appended directory and gettext-style folders.
#include "base/CVX_CatalogueSource.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "base/CVX_MoCatalogue.h"

namespace cvx {

namespace {

std::optional<std::string> ReadRange(const std::filesystem::path& path, std::uint64_t offset,
                                     std::uint64_t size) {
  // The size is checked before the buffer is allocated, so a directory entry that claims a huge
  // size never causes a large allocation.
  if (size > TMoCatalogue::kMaxSize) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  // A short read returns nothing rather than partial bytes, for example when the offset lies past
  // the end of the file. A size of 0 gives an empty string.
  if (file.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return bytes;
}

// A language code or domain name that can be used as one path component.
bool IsPlainName(std::string_view name) {
  // Rejects "", "." and "..", and any name holding a slash or backslash, so that the name stays
  // one component below the folder.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

TEmbeddedCatalogues::TEmbeddedCatalogues()
    : TEmbeddedCatalogues("/proc/self/exe", EmbeddedDirectoryOffset()) {}

TEmbeddedCatalogues::TEmbeddedCatalogues(std::string path, std::uint64_t firstEntry)
    : m_path(std::move(path)), m_files(ReadCatalogueDirectory(m_path, firstEntry)) {}

// Languages keep the order of the directory, and each is listed once even when several entries
// name the same language. Entries whose path SplitCataloguePath rejects are ignored.
std::vector<std::string> TEmbeddedCatalogues::Languages(std::string_view domain) const {
  std::vector<std::string> languages;
  std::string language, fileDomain;
  for (const TCatalogueFile& f : m_files)
    if (SplitCataloguePath(f.Path, language, fileDomain) && fileDomain == domain &&
        std::find(languages.begin(), languages.end(), language) == languages.end())
      languages.push_back(language);
  return languages;
}

// When the directory lists a language and domain pair twice, the first entry wins. The file is
// opened again on each call.
std::optional<std::string> TEmbeddedCatalogues::Read(std::string_view language,
                                                     std::string_view domain) const {
  std::string fileLanguage, fileDomain;
  for (const TCatalogueFile& f : m_files)
    if (SplitCataloguePath(f.Path, fileLanguage, fileDomain) && fileLanguage == language &&
        fileDomain == domain)
      return ReadRange(m_path, f.Offset, f.Size);
  return std::nullopt;
}

TFolderCatalogues::TFolderCatalogues(std::filesystem::path folder) : m_folder(std::move(folder)) {}

std::vector<std::string> TFolderCatalogues::Languages(std::string_view domain) const {
  std::vector<std::string> languages;
  std::error_code error;
  // An error while listing ends the loop quietly, and the languages found so far are still
  // returned.
  for (std::filesystem::directory_iterator it(m_folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code fileError;
    // An error from is_regular_file counts as "no catalogue" for that language.
    if (IsPlainName(name) &&
        std::filesystem::is_regular_file(it->path() / "LC_MESSAGES" / (std::string(domain) + ".mo"),
                                         fileError))
      languages.push_back(name);
  }
  // Sorted, because directory iteration order is unspecified.
  std::sort(languages.begin(), languages.end());
  return languages;
}

std::optional<std::string> TFolderCatalogues::Read(std::string_view language,
                                                   std::string_view domain) const {
  // Both names are checked before the path is built, so a language such as ".." cannot reach
  // outside m_folder.
  if (!IsPlainName(language) || !IsPlainName(domain)) return std::nullopt;
  const std::filesystem::path path =
      m_folder / std::string(language) / "LC_MESSAGES" / (std::string(domain) + ".mo");
  std::error_code error;
  // A missing or unreadable file gives nothing. An oversized one is refused by ReadRange.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return ReadRange(path, 0, size);
}

}  // namespace cvx
