// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store as the core sees it: named sections of named values.  The
// desktop program backs it with its configuration file; tests use an in-memory fake.  Only
// reading is declared so far; the full store (writing, typed values) grows with the options.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cvx {

// Read access to the settings store.  Implementations are used from the user-interface
// thread only and must not throw for missing sections or values.
class TSettingsStore {
 public:
  virtual ~TSettingsStore() = default;

  // Whether the section (e.g. "Settings") exists at all.
  virtual bool SectionExists(std::string_view section) const = 0;

  // The value `name` of `section` as text, or nothing when the section or the value is absent.
  virtual std::optional<std::string> ReadString(std::string_view section,
                                                std::string_view name) const = 0;
};

}  // namespace cvx
