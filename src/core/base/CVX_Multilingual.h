// SPDX-License-Identifier: GPL-3.0-or-later
// Message look-up and the program's language: every user-visible text is named by a message
// id (ids_area_name or a number) and looked up in the catalogue of the current language.
// Catalogues come from a TCatalogueSource (by default those appended to the executable), are
// immutable once loaded and are swapped atomically, so worker threads may translate while the
// user interface switches languages.  The platform domain (the toolkit's own dialog texts)
// is loaded by the user interface from the toolkit's installed translations; it is not here.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/CVX_MessageFormat.h"

namespace cvx {

class TCatalogueSource;
class TSettingsStore;

// The text of `id` in the current language.  An id that the current catalogue lacks (or a
// current catalogue that could not be loaded) falls back to the English catalogue, and an id
// that English lacks too is returned unchanged, so a missing text shows its id.  Thread-safe;
// may be called from worker threads at any time.
std::string Translate(std::string_view id);

// Translate of the decimal text of `n` (block names, parameters, help popups).
std::string TranslateNumber(long long n);

// Translate(id) with its "%s"/"%d" directives replaced by `args` (see FormatText).
std::string TranslateFormat(std::string_view id, std::initializer_list<TFormatArg> args);

// Replaces the source of catalogues; nullptr restores the default (the catalogues appended to
// the running executable).  Forgets every loaded catalogue: until the next UseLanguage every
// id translates to itself.  User-interface thread.
void SetCatalogueSource(std::shared_ptr<const TCatalogueSource> source);

// Makes the "default"-domain catalogue of `code` (two letters, e.g. "de") current, with the
// English catalogue behind it.  Returns false when that catalogue is missing or corrupt; the
// texts then come from English, or are the ids when English is unusable too.  Catalogues are
// read once and kept.  Any thread; calls are serialised.
bool UseLanguage(std::string_view code);

// The code last passed to UseLanguage (empty before the first call and after
// SetCatalogueSource).
std::string CatalogueLanguage();

// The two-letter codes of the languages the "default" domain has catalogue files for.
std::vector<std::string> CatalogueLanguages();

// "en" always; any other code when the "default" domain has a catalogue for it that loads
// without error.  (There are no separate resource modules: the catalogue is all a language
// needs.)
bool LanguageAvailable(std::string_view code);

// The first two letters, in lower case, of the user-interface language the environment names:
// LANGUAGE (its first entry), LC_ALL, LC_MESSAGES or LANG, the first that is set and not
// empty.  Empty when none is, or when it does not start with two letters (e.g. "C").  The
// program passes [](const char* name) { return std::getenv(name); }.
std::string SystemLanguage(const std::function<const char*(const char*)>& getEnv);

// The language to start in: `systemLanguage`, replaced by the value "Language" of the section
// "Settings" when that section exists; any result other than "de" or "fr" becomes "en".
// `settings` may be null (no store).
std::string StartupLanguage(std::string_view systemLanguage, const TSettingsStore* settings);

// The help file for `code` in `folder`: "Corvix_de.chm", "Corvix_en.chm" and "Corvix_fr.chm",
// tried in the order German, English, French for "de"; French, English, German for "fr";
// English, German, French otherwise.  The first that `exists` is chosen, the first candidate
// when none exists.
std::filesystem::path ChooseHelpFile(
    std::string_view code, const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path&)>& exists);

// Told about language switches; the windows that translate themselves are observers.  Called
// on the thread that calls SetLanguage (the user-interface thread).
class TLanguageObserver {
 public:
  virtual ~TLanguageObserver() = default;
  // Before the switch (e.g. the attribute dialog saves its state).
  virtual void BeforeLanguageChange() {}
  // After the catalogues and the help file changed: retranslate, rebuild palettes and menus.
  virtual void LanguageChanged(const std::string& code) = 0;
};

// The application's language state: the current language, the help file and the switch.
// Owned by the application object; user-interface thread only.
class TAppLanguage {
 public:
  // `programFolder` holds the help files; `fileExists` answers for them (default: the file
  // system).
  explicit TAppLanguage(std::filesystem::path programFolder,
                        std::function<bool(const std::filesystem::path&)> fileExists = {});

  // Two-letter code; "??" before the first choice.
  const std::string& Language() const { return m_language; }
  const std::filesystem::path& HelpFile() const { return m_helpFile; }

  // The switch: nothing happens (false) when `code` is the current language or not
  // available.  Otherwise observers hear BeforeLanguageChange, the language and its
  // catalogues become current, the help file is chosen, and observers hear LanguageChanged.
  bool SetLanguage(std::string_view code);

  // Start-up: SetLanguage(StartupLanguage(...)), falling back to "en" when that language is
  // not available.
  void Start(std::string_view systemLanguage, const TSettingsStore* settings);

  // Observers are not owned; one must be removed before it is destroyed.  Adding twice has no
  // effect.  Removing during a notification is allowed.
  void AddObserver(TLanguageObserver* observer);
  void RemoveObserver(TLanguageObserver* observer);

 private:
  std::filesystem::path m_programFolder;
  std::function<bool(const std::filesystem::path&)> m_fileExists;
  std::string m_language = "??";
  std::filesystem::path m_helpFile;
  std::vector<TLanguageObserver*> m_observers;
};

}  // namespace cvx
