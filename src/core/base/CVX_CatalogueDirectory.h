// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue directory appended to the executable: the catalogue files, one 256-byte entry
// per file and a 64-bit zero terminator, found through a 44-byte marker in the program's data
// (36 characters of a GUID, then the file offset of the first entry, written by the embedding
// tool after linking).  Reading treats the file as outside input; writing serves that tool.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cvx {

// One catalogue file listed in the directory.  Offsets are absolute file offsets.
struct TCatalogueFile {
  std::string Path;  // relative path with backslashes, e.g. "locale\de\LC_MESSAGES\default.mo"
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
};

inline constexpr std::size_t kCatalogueEntrySize = 256;
inline constexpr std::size_t kCataloguePathSize = 232;
inline constexpr std::size_t kCatalogueMaxEntries = 64;

// The 36 GUID characters of the marker, read from the marker itself so that the program
// holds them exactly once.
std::string CatalogueMarkerGuid();

// The directory offset the embedding tool wrote into this program's marker; 0 when no
// catalogues were attached.
std::uint64_t EmbeddedDirectoryOffset();

// Walks the directory whose first entry is at `firstEntry` in `image` (the whole file, or as
// much of it as `fileSize` says; only `image` is read).  Entries are checked against the file
// size: an entry whose data lies outside the file, or whose path is not printable ASCII, is
// skipped; a chain that leaves the file, does not move forward or exceeds
// kCatalogueMaxEntries ends the walk.  Never throws for bad data.
std::vector<TCatalogueFile> ParseCatalogueDirectory(std::string_view image,
                                                    std::uint64_t firstEntry);

// Reads the directory of the file at `path` in the same way, reading only the entries.
// Returns nothing when the file cannot be opened.
std::vector<TCatalogueFile> ReadCatalogueDirectory(const std::string& path,
                                                   std::uint64_t firstEntry);

// The bytes to append to a file of `imageSize` bytes: the catalogues' data one after another,
// the directory and the terminator.  `firstEntry` receives the offset of the first entry.
// Paths may use "/" (stored as "\"); a path longer than kCataloguePathSize throws
// std::invalid_argument.
struct TCatalogueData {
  std::string Path;
  std::string Bytes;
};
std::string BuildCatalogueDirectory(const std::vector<TCatalogueData>& files,
                                    std::uint64_t imageSize, std::uint64_t& firstEntry);

// Splits "locale\<language>\LC_MESSAGES\<domain>.mo"; false for any other path.
bool SplitCataloguePath(std::string_view path, std::string& language, std::string& domain);

}  // namespace cvx
