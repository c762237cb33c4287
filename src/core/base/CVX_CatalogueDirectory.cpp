// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogue directory: the marker, walking a directory with every offset checked against the
// file size, and building one for the embedding tool.  All numbers are little-endian.
#include "base/CVX_CatalogueDirectory.h"

#include <array>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace cvx {

namespace {

// The marker is 36 GUID characters with no terminator, followed by the directory offset as 8
// little-endian bytes; both members are char arrays, so the struct has no padding and is 44 bytes.
struct TCatalogueMarker {
  char Guid[36];
  unsigned char Offset[8];
};
static_assert(sizeof(TCatalogueMarker) == 44);

// The embedding tool finds these bytes in the executable file and overwrites Offset; the
// loaded program then sees the patched value.  volatile keeps the compiler from folding the
// zero it was compiled with, and from keeping a second copy of the GUID anywhere.
[[gnu::used]] volatile const TCatalogueMarker g_marker = {
    {'6', '6', '3', '7', 'D', 'B', '2', 'E', '-', '6', '2', 'E', '1', '-', '4', 'A', '6', '0',
     '-', 'A', 'C', '1', '9', '-', 'C', '2', '3', '8', '6', '7', '0', '4', '6', 'A', '8', '9'},
    {0, 0, 0, 0, 0, 0, 0, 0}};

// Byte 7 is shifted in first and byte 0 last, so p[0] becomes the lowest byte; for example, bytes
// 01 02 00 00 00 00 00 00 give 0x0201.
std::uint64_t Le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// This is the inverse of Le64: it always appends 8 bytes, lowest first.
void PutLe64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Reads `count` bytes at `offset` into `buffer`; false when they are not all in the file.
using TReadAt = std::function<bool(std::uint64_t offset, std::size_t count, unsigned char* buffer)>;

// Only non-empty paths of printable ASCII, space through tilde, pass. Walk drops entries whose
// path fails this check, and BuildCatalogueDirectory refuses them.
bool PathIsPrintable(std::string_view path) {
  if (path.empty()) return false;
  for (char c : path)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Each entry holds the next entry's offset, the data offset, the data size and the fixed-width
// path. The walk stops without error on a short read, on the zero terminator, on a chain that does
// not move forward, or after kCatalogueMaxEntries entries, and returns what it has collected.
std::vector<TCatalogueFile> Walk(std::uint64_t fileSize, std::uint64_t firstEntry,
                                 const TReadAt& readAt) {
  std::vector<TCatalogueFile> files;
  if (firstEntry == 0) return files;
  std::uint64_t at = firstEntry;
  std::array<unsigned char, kCatalogueEntrySize> entry{};
  // The loop runs one step past the limit, so a full directory's terminator is still read before
  // the limit check ends the walk.
  for (std::size_t n = 0; n <= kCatalogueMaxEntries; ++n) {
    // Only the 8-byte next field is read at first, so a terminator at the very end of the file
    // does not need a whole entry after it.
    if (!readAt(at, 8, entry.data())) break;
    const std::uint64_t next = Le64(entry.data());
    if (next == 0) break;  // the terminator
    if (n == kCatalogueMaxEntries) break;
    if (!readAt(at, kCatalogueEntrySize, entry.data())) break;
    const std::uint64_t offset = Le64(entry.data() + 8);
    const std::uint64_t size = Le64(entry.data() + 16);
    std::string_view path(reinterpret_cast<const char*>(entry.data() + 24), kCataloguePathSize);
    while (!path.empty() && (path.back() == ' ' || path.back() == '\0')) path.remove_suffix(1);
    // Writing the test as size <= fileSize - offset avoids the wrap-around that offset + size
    // could cause. An out-of-range entry is skipped, but the chain is still followed.
    if (offset <= fileSize && size <= fileSize - offset && PathIsPrintable(path))
      files.push_back({std::string(path), offset, size});
    // The chain must move forward past this entry, which also rules out cycles.
    if (next < at + kCatalogueEntrySize) break;
    at = next;
  }
  return files;
}

}  // namespace

// The GUID is copied one character at a time because a volatile array cannot be passed to
// std::string's constructors.
std::string CatalogueMarkerGuid() {
  std::string guid(sizeof g_marker.Guid, ' ');
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = g_marker.Guid[i];
  return guid;
}

// A zero offset, the value compiled in, makes Walk return an empty list.
std::uint64_t EmbeddedDirectoryOffset() {
  unsigned char bytes[8];
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = g_marker.Offset[i];
  return Le64(bytes);
}

std::vector<TCatalogueFile> ParseCatalogueDirectory(std::string_view image,
                                                    std::uint64_t firstEntry) {
  const std::uint64_t size = image.size();
  return Walk(size, firstEntry, [&](std::uint64_t offset, std::size_t count, unsigned char* out) {
    if (offset > size || size - offset < count) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<unsigned char>(image[offset + i]);
    return true;
  });
}

std::vector<TCatalogueFile> ReadCatalogueDirectory(const std::string& path,
                                                   std::uint64_t firstEntry) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return {};
  const auto size = static_cast<std::uint64_t>(end);
  return Walk(size, firstEntry, [&](std::uint64_t offset, std::size_t count, unsigned char* out) {
    if (offset > size || size - offset < count) return false;
    // A short read earlier leaves the stream failed, and every later seek would then fail.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return file.gcount() == static_cast<std::streamsize>(count);
  });
}

// The files' bytes are placed from imageSize onward and padded to 8-byte alignment, then one entry
// per file, each pointing to the next, then a terminator. For example, with imageSize 100 and
// files of 3 and 5 bytes, the data starts at 100 and 103, padding runs to 112, and firstEntry is
// 112.
std::string BuildCatalogueDirectory(const std::vector<TCatalogueData>& files,
                                    std::uint64_t imageSize, std::uint64_t& firstEntry) {
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const TCatalogueData& f : files) {
    offsets.push_back(imageSize + out.size());
    out += f.Bytes;
  }
  while ((imageSize + out.size()) % 8 != 0) out.push_back('\0');
  firstEntry = imageSize + out.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string path = files[i].Path;
    // Slashes become backslashes, the separator SplitCataloguePath expects.
    for (char& c : path)
      if (c == '/') c = '\\';
    if (path.size() > kCataloguePathSize || !PathIsPrintable(path))
      throw std::invalid_argument("Unusable catalogue path: " + files[i].Path);
    const std::uint64_t entryAt = firstEntry + kCatalogueEntrySize * i;
    PutLe64(out, entryAt + kCatalogueEntrySize);
    PutLe64(out, offsets[i]);
    PutLe64(out, files[i].Bytes.size());
    // The path is padded with spaces and has no NUL terminator.
    path.resize(kCataloguePathSize, ' ');
    out += path;
  }
  // The terminator is only the 8-byte next field, which is all Walk reads before stopping.
  PutLe64(out, 0);
  return out;
}

// Only locale\<language>\LC_MESSAGES\<domain>.mo is accepted, where language and domain are
// non-empty and contain no backslash. For example, locale\de\LC_MESSAGES\cvx.mo gives "de" and
// "cvx". On failure the outputs are left untouched.
bool SplitCataloguePath(std::string_view path, std::string& language, std::string& domain) {
  constexpr std::string_view kPrefix = "locale\\";
  constexpr std::string_view kMiddle = "\\LC_MESSAGES\\";
  constexpr std::string_view kSuffix = ".mo";
  if (path.substr(0, kPrefix.size()) != kPrefix) return false;
  path.remove_prefix(kPrefix.size());
  const std::size_t middle = path.find(kMiddle);
  if (middle == 0 || middle == std::string_view::npos) return false;
  const std::string_view lang = path.substr(0, middle);
  std::string_view file = path.substr(middle + kMiddle.size());
  if (file.size() <= kSuffix.size() || file.substr(file.size() - kSuffix.size()) != kSuffix)
    return false;
  file.remove_suffix(kSuffix.size());
  if (lang.find('\\') != std::string_view::npos || file.find('\\') != std::string_view::npos)
    return false;
  language.assign(lang);
  domain.assign(file);
  return true;
}

}  // namespace cvx
