// SPDX-License-Identifier: GPL-3.0-or-later
// Message look-up and language switching.  The loaded catalogues of the current language and
// English form one immutable snapshot behind an atomic shared pointer: Translate reads the
// snapshot it finds, UseLanguage builds a new one and swaps it in, and a snapshot lives as
// long as any reader still holds it.
#include "base/CVX_Multilingual.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <system_error>

#include "base/CVX_CatalogueSource.h"
#include "base/CVX_MoCatalogue.h"
#include "base/CVX_Settings.h"

namespace cvx {

namespace {

// One snapshot; for "en", Texts and English hold the same pointer.
struct TActiveCatalogues {
  std::string Language;
  std::shared_ptr<const TMoCatalogue> Texts;    // the language's catalogue, may be null
  std::shared_ptr<const TMoCatalogue> English;  // may be null
};

// "de_AT" gives "de"; shorter strings come back whole.
std::string FirstTwo(std::string_view code) { return std::string(code.substr(0, 2)); }

// Every member that touches the source or the cache holds m_mutex; Active only loads the atomic,
// so Translate never waits for a switch.
class TCatalogueManager {
 public:
  std::shared_ptr<const TActiveCatalogues> Active() const {
    return m_active.load(std::memory_order_acquire);
  }

  // Source, cache and snapshot are dropped together, so nothing read from the old source stays
  // current; readers that still hold an old snapshot keep it until they let go.
  void SetSource(std::shared_ptr<const TCatalogueSource> source) {
    std::lock_guard lock(m_mutex);
    m_source = std::move(source);
    m_loaded.clear();
    m_active.store(nullptr, std::memory_order_release);
  }

  bool Use(std::string_view code) {
    std::lock_guard lock(m_mutex);
    // The snapshot is filled completely before the release store, so a reader that acquires it
    // sees all three fields set.
    auto active = std::make_shared<TActiveCatalogues>();
    active->Language = std::string(code);
    active->English = LoadLocked("en");
    // For "en" the English pointer is reused, so no second copy is parsed.
    active->Texts = code == "en" ? active->English : LoadLocked(code);
    const bool loaded = active->Texts != nullptr;
    m_active.store(std::move(active), std::memory_order_release);
    return loaded;
  }

  std::vector<std::string> Languages() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> codes;
    for (const std::string& language : SourceLocked().Languages(kDefaultDomain)) {
      const std::string code = FirstTwo(language);
      // Deduplicated in source order: "de" and "de_AT" give one "de".
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    return codes;
  }

  bool Loads(std::string_view code) {
    std::lock_guard lock(m_mutex);
    return LoadLocked(code) != nullptr;
  }

 private:
  const TCatalogueSource& SourceLocked() {
    // Created on first use, under the mutex held by every caller.
    if (!m_source) m_source = std::make_shared<TEmbeddedCatalogues>();
    return *m_source;
  }

  // The catalogue of the two-letter `code`, read and parsed on first use; null when it is
  // missing or corrupt (remembered, so a bad catalogue is read only once).
  std::shared_ptr<const TMoCatalogue> LoadLocked(std::string_view code) {
    const std::string key(code);
    if (const auto it = m_loaded.find(key); it != m_loaded.end()) return it->second;
    std::shared_ptr<const TMoCatalogue> catalogue;
    const TCatalogueSource& source = SourceLocked();
    const std::vector<std::string> languages = source.Languages(kDefaultDomain);
    // An exact match ("de") is preferred to a regional one ("de_AT").
    auto match = std::find(languages.begin(), languages.end(), key);
    // Only when no exact name exists does the first regional name, in source order, count.
    if (match == languages.end())
      match = std::find_if(languages.begin(), languages.end(),
                           [&](const std::string& l) { return FirstTwo(l) == key; });
    // A key that is not two characters never loads, but its null result is still cached.
    if (key.size() == 2 && match != languages.end()) {
      if (const std::optional<std::string> bytes = source.Read(*match, kDefaultDomain)) {
        try {
          catalogue = TMoCatalogue::Parse(*bytes);
        } catch (const ECatalogueError&) {
          catalogue = nullptr;
        }
      }
    }
    m_loaded.emplace(key, catalogue);
    return catalogue;
  }

  std::mutex m_mutex;
  std::shared_ptr<const TCatalogueSource> m_source;
  std::map<std::string, std::shared_ptr<const TMoCatalogue>, std::less<>> m_loaded;
  // Null before the first Use and after SetSource.
  std::atomic<std::shared_ptr<const TActiveCatalogues>> m_active;
};

TCatalogueManager& Manager() {
  static TCatalogueManager manager;
  return manager;
}

// "de_DE.UTF-8" gives "de"; "C" and "1x" give the empty string.
std::string LowerTwoLetters(std::string_view text) {
  if (text.size() < 2 || !std::isalpha(static_cast<unsigned char>(text[0])) ||
      !std::isalpha(static_cast<unsigned char>(text[1])))
    return {};
  return {static_cast<char>(std::tolower(static_cast<unsigned char>(text[0]))),
          static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])))};
}

}  // namespace

std::string Translate(std::string_view id) {
  const std::shared_ptr<const TActiveCatalogues> active = Manager().Active();
  // With no snapshot (no UseLanguage yet, or the source just replaced) every id comes back
  // unchanged.
  if (active) {
    if (active->Texts)
      if (const std::string* text = active->Texts->Find(id)) return *text;
    // The pointer comparison skips a second look-up in the same catalogue when the language is
    // English.
    if (active->English && active->English != active->Texts)
      if (const std::string* text = active->English->Find(id)) return *text;
  }
  return std::string(id);
}

std::string TranslateNumber(long long n) { return Translate(std::to_string(n)); }

std::string TranslateFormat(std::string_view id, std::initializer_list<TFormatArg> args) {
  return FormatText(Translate(id), args);
}

void SetCatalogueSource(std::shared_ptr<const TCatalogueSource> source) {
  Manager().SetSource(std::move(source));
}

bool UseLanguage(std::string_view code) { return Manager().Use(code); }

std::string CatalogueLanguage() {
  const std::shared_ptr<const TActiveCatalogues> active = Manager().Active();
  return active ? active->Language : std::string();
}

std::vector<std::string> CatalogueLanguages() { return Manager().Languages(); }

// "en" counts as available even without a catalogue, since Translate then falls back to the ids.
bool LanguageAvailable(std::string_view code) { return code == "en" || Manager().Loads(code); }

std::string SystemLanguage(const std::function<const char*(const char*)>& getEnv) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getEnv(name);
    // The first set, non-empty variable decides even when it yields nothing; later ones are not
    // tried. A LANGUAGE list such as "de:en" gives "de" because only two letters are taken.
    if (value && *value) return LowerTwoLetters(value);
  }
  return {};
}

std::string StartupLanguage(std::string_view systemLanguage, const TSettingsStore* settings) {
  std::string code(systemLanguage);
  // The section's existence decides: with "Settings" present but no "Language" value, value_or
  // keeps the system language.
  if (settings && settings->SectionExists("Settings"))
    code = settings->ReadString("Settings", "Language").value_or(code);
  code = LowerTwoLetters(code);
  // E.g. a stored "DE" gives "de"; "it" or an empty string gives "en".
  return code == "de" || code == "fr" ? code : "en";
}

std::filesystem::path ChooseHelpFile(
    std::string_view code, const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& exists) {
  // This default order applies to every code other than "de" and "fr", "en" included.
  const char* order[3] = {"en", "de", "fr"};
  if (code == "de") {
    order[0] = "de";
    order[1] = "en";
    order[2] = "fr";
  } else if (code == "fr") {
    order[0] = "fr";
    order[1] = "en";
    order[2] = "de";
  }
  for (const char* language : order) {
    std::filesystem::path candidate = folder / (std::string("Corvix_") + language + ".chm");
    if (exists(candidate)) return candidate;
  }
  // When nothing exists, the preferred name is returned anyway, so HelpFile always names a path.
  return folder / (std::string("Corvix_") + order[0] + ".chm");
}

TAppLanguage::TAppLanguage(std::filesystem::path programFolder,
                           std::function<bool(const std::filesystem::path&)> fileExists)
    : m_programFolder(std::move(programFolder)), m_fileExists(std::move(fileExists)) {
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  if (!m_fileExists)
    m_fileExists = [](const std::filesystem::path& path) {
      std::error_code error;
      return std::filesystem::is_regular_file(path, error);
    };
}

bool TAppLanguage::SetLanguage(std::string_view code) {
  if (code == m_language || !LanguageAvailable(code)) return false;
  // Observers may remove themselves (or others) while being told; each is told only while
  // it is still registered.
  const std::vector<TLanguageObserver*> observers = m_observers;
  const auto registered = [this](TLanguageObserver* o) {
    return std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end();
  };
  for (TLanguageObserver* o : observers)
    if (registered(o)) o->BeforeLanguageChange();
  m_language = std::string(code);
  // Its result is not needed: availability was checked above, and for "en" a missing English
  // catalogue leaves the ids as texts.
  UseLanguage(m_language);
  m_helpFile = ChooseHelpFile(m_language, m_programFolder, m_fileExists);
  for (TLanguageObserver* o : observers)
    if (registered(o)) o->LanguageChanged(m_language);
  return true;
}

void TAppLanguage::Start(std::string_view systemLanguage, const TSettingsStore* settings) {
  // StartupLanguage yields "de", "fr" or "en"; SetLanguage also returns false when that code is
  // already current, and the "en" call then runs too.
  if (!SetLanguage(StartupLanguage(systemLanguage, settings))) SetLanguage("en");
}

void TAppLanguage::AddObserver(TLanguageObserver* observer) {
  // Null is ignored and duplicates are skipped, so each observer is told at most once per switch.
  if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
    m_observers.push_back(observer);
}

void TAppLanguage::RemoveObserver(TLanguageObserver* observer) {
  // Erase-remove drops every copy; an unregistered observer leaves the list unchanged.
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                    m_observers.end());
}

}  // namespace cvx
