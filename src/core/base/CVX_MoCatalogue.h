// SPDX-License-Identifier: GPL-3.0-or-later
// Reader of GNU gettext binary message catalogues (".mo").  A catalogue is outside input: every
// count, offset and length in it is checked against the size of the data before use, and a
// catalogue that fails any check is rejected as a whole.  Parsed catalogues are immutable.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cvx {

// A catalogue that is truncated, inconsistent or not a UTF-8 .mo file.  what() names the
// defect and, where there is one, the byte offset at which reading stopped.
class ECatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One parsed catalogue: message id -> text.  Immutable after Parse, so one instance may be
// read from any number of threads at once.
class TMoCatalogue {
 public:
  // Upper bound on the size of a catalogue that Parse accepts (bytes).
  static constexpr std::size_t kMaxSize = 16u << 20;

  // Parses the bytes of a .mo file (either byte order, revision 0 or 1).  Only the first form
  // of a plural entry is kept.  Throws ECatalogueError when any check fails.
  static std::shared_ptr<const TMoCatalogue> Parse(std::string_view bytes);

  // The text of `id`, or nullptr when the catalogue lacks it.  The pointer lives as long as
  // the catalogue.
  const std::string* Find(std::string_view id) const;

  // A field of the header entry (e.g. "Language"), trimmed; empty when absent.
  std::string HeaderField(std::string_view name) const;

  // Number of messages, the header entry not counted.
  std::size_t Count() const { return m_texts.size(); }

  const std::map<std::string, std::string, std::less<>>& Texts() const { return m_texts; }

 private:
  TMoCatalogue() = default;

  std::string m_header;
  std::map<std::string, std::string, std::less<>> m_texts;
};

}  // namespace cvx
