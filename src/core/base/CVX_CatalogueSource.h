// SPDX-License-Identifier: GPL-3.0-or-later
// Where message catalogues come from: the directory appended to the running executable (the
// program's normal source), or a folder in gettext layout ("<folder>/<language>/LC_MESSAGES/
// <domain>.mo", used for development runs and tests).  Sources hand out raw bytes; parsing
// and checking is the reader's job.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CVX_CatalogueDirectory.h"

namespace cvx {

inline constexpr std::string_view kDefaultDomain = "default";

// A read-only set of catalogue files.  Implementations are immutable after construction and
// may be used from any thread.
class TCatalogueSource {
 public:
  virtual ~TCatalogueSource() = default;

  // The language codes (as stored, e.g. "de" or "de_DE") that have a catalogue of `domain`.
  virtual std::vector<std::string> Languages(std::string_view domain) const = 0;

  // The bytes of the catalogue of `language` and `domain`; nothing when there is none or it
  // cannot be read (never more than TMoCatalogue::kMaxSize bytes).
  virtual std::optional<std::string> Read(std::string_view language,
                                          std::string_view domain) const = 0;
};

// The catalogues appended to an executable file.  The directory is read once, at construction.
class TEmbeddedCatalogues : public TCatalogueSource {
 public:
  // The running program: /proc/self/exe with the offset from its own marker.
  TEmbeddedCatalogues();
  // Any file with a directory at `firstEntry` (tests and the embedding tool).
  TEmbeddedCatalogues(std::string path, std::uint64_t firstEntry);

  std::vector<std::string> Languages(std::string_view domain) const override;
  std::optional<std::string> Read(std::string_view language,
                                  std::string_view domain) const override;

  const std::vector<TCatalogueFile>& Files() const { return m_files; }

 private:
  std::string m_path;
  std::vector<TCatalogueFile> m_files;
};

// Catalogues in a folder laid out as gettext installs them.
class TFolderCatalogues : public TCatalogueSource {
 public:
  explicit TFolderCatalogues(std::filesystem::path folder);

  std::vector<std::string> Languages(std::string_view domain) const override;
  std::optional<std::string> Read(std::string_view language,
                                  std::string_view domain) const override;

 private:
  std::filesystem::path m_folder;
};

}  // namespace cvx
