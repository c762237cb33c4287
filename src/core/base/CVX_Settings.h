// SPDX-License-Identifier: GPL-3.0-or-later
// The per-user settings store as the core sees it: named sections of named text values.  The
// desktop program backs it with QSettings; tests and headless runs use the in-memory store.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cvx {

// Implementations are used from the user-interface thread only and must not throw for
// missing sections or values.
class TSettingsStore {
 public:
  virtual ~TSettingsStore() = default;

  // Whether the section (e.g. "Settings") exists at all.
  virtual bool SectionExists(std::string_view section) const = 0;

  // The value `name` of `section` as text, or nothing when the section or the value is absent.
  virtual std::optional<std::string> ReadString(std::string_view section,
                                                std::string_view name) const = 0;

  // Stores the value, creating the section when needed.
  virtual void WriteString(std::string_view section, std::string_view name,
                           std::string_view value) = 0;
};

// Sections and values in memory.
class TMemorySettingsStore : public TSettingsStore {
 public:
  bool SectionExists(std::string_view section) const override {
    return Sections.count(std::string(section)) > 0;
  }
  std::optional<std::string> ReadString(std::string_view section,
                                        std::string_view name) const override {
    auto s = Sections.find(std::string(section));
    if (s == Sections.end()) return std::nullopt;
    auto v = s->second.find(std::string(name));
    if (v == s->second.end()) return std::nullopt;
    return v->second;
  }
  void WriteString(std::string_view section, std::string_view name,
                   std::string_view value) override {
    Sections[std::string(section)][std::string(name)] = std::string(value);
  }

  std::map<std::string, std::map<std::string, std::string>> Sections;
};

}  // namespace cvx
