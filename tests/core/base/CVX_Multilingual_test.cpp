// SPDX-License-Identifier: GPL-3.0-or-later
// Message look-up and the language switch: the look-up rule with its English fallback, the
// program's English catalogue, the start-up language, the switch and its observers, damaged
// catalogues, the help-file choice, and translating on other threads during switches.
#include "base/CVX_Multilingual.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "CVX_Catalogue_support.h"
#include "base/CVX_CatalogueSource.h"

namespace cvx {
namespace {

// Tests the translation layer. SetCatalogueSource installs where catalogues come from, here a
// TFolderCatalogues over a folder. Installing a source clears the chosen language, so Translate
// gives ids until UseLanguage picks a catalogue. Translate, TranslateNumber and TranslateFormat
// look a text up in the current catalogue, then in English, and finally give back the id.
// SystemLanguage, StartupLanguage and ChooseHelpFile take the environment, settings and
// file-existence test as arguments, so tables drive them. TAppLanguage wraps the switch and tells
// registered observers before and after each change.
void UseFolder(const std::filesystem::path& folder) {
  SetCatalogueSource(std::make_shared<TFolderCatalogues>(folder));
}

TEST(Multilingual, UnknownIdReturnsTheId) {
  UseFolder(test::TestCatalogueFolder());
  EXPECT_EQ(Translate("ids_menu_file"), "ids_menu_file");  // no language chosen yet
  ASSERT_TRUE(UseLanguage("en"));
  EXPECT_EQ(Translate("ids_menu_file"), "File");
  EXPECT_EQ(Translate("ids_unknown_message"), "ids_unknown_message");
  // An empty id gives an empty text. TranslateNumber looks up the decimal form as an id, so a
  // number with no entry, negative included, comes back as its digits.
  EXPECT_EQ(Translate(""), "");
  EXPECT_EQ(TranslateNumber(987654), "987654");
  EXPECT_EQ(TranslateNumber(-1), "-1");
}

TEST(Multilingual, ProgramsEnglishCatalogue) {
  UseFolder(test::BuiltCatalogueFolder());
  // This needs the catalogue compiled from the program's po files; the message names the build
  // target that makes it.
  ASSERT_TRUE(UseLanguage("en")) << "build the target corvix_catalogues first";
  EXPECT_EQ(TranslateNumber(2326), "Linear");
  EXPECT_EQ(TranslateNumber(1000), "Gain");
  EXPECT_EQ(Translate("ids_menu_language"), "Language");
  // The id carries two %s, filled in order from the arguments by the FormatText rules.
  EXPECT_EQ(TranslateFormat("ids_libwin_cannotsave_%s_%s", {"a.clb", "Disk full"}),
            "Cannot save library \"a.clb\".\nDisk full");
  EXPECT_EQ(TranslateNumber(1364), "Lead/Lag\ncontroller");
}

TEST(Multilingual, MissingTranslationFallsBackToEnglishThenToTheId) {
  UseFolder(test::TestCatalogueFolder());
  ASSERT_TRUE(UseLanguage("de"));
  EXPECT_EQ(CatalogueLanguage(), "de");
  EXPECT_EQ(Translate("ids_menu_file"), "Datei");
  // German lacks this id, so the English catalogue supplies it even while German is current.
  EXPECT_EQ(Translate("ids_test_englishonly"), "Only in English");
  EXPECT_EQ(Translate("ids_unknown_message"), "ids_unknown_message");
  // Substitution happens in the German text, not in the English one.
  EXPECT_EQ(TranslateFormat("ids_pageof_%d_%d", {3, 4}), "Seite 3 von 4");
}

TEST(Multilingual, SystemLanguageFromEnvironment) {
  using TEnv = std::map<std::string, std::string>;
  // LANGUAGE wins when it is set and not empty, and its first colon-separated entry is used; an
  // empty LANGUAGE is skipped. LC_ALL outranks LC_MESSAGES, which outranks LANG. The result is the
  // two-letter language, lowercased, as DE_at shows. LC_ALL=C gives an empty result without
  // falling through to LANG, as do a one-letter value and no variables at all.
  const std::pair<TEnv, const char*> cases[] = {
      {{{"LANGUAGE", "fr:de"}, {"LANG", "de_DE.UTF-8"}}, "fr"},
      {{{"LANGUAGE", ""}, {"LC_MESSAGES", "it_IT.UTF-8"}, {"LANG", "de_DE"}}, "it"},
      {{{"LC_ALL", "DE_at"}, {"LC_MESSAGES", "fr_FR"}}, "de"},
      {{{"LANG", "de_AT.UTF-8"}}, "de"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, ""},
      {{{"LANG", "x"}}, ""},
      {{}, ""},
  };
  for (const auto& [env, expected] : cases) {
    // SystemLanguage reads variables only through this function, which answers from the case's map
    // and returns null for absent names, so the process environment is untouched.
    const auto getEnv = [&env = env](const char* name) -> const char* {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(SystemLanguage(getEnv), expected);
  }
}

TEST(Multilingual, StartupLanguage) {
  test::TMemorySettings none, withLanguage, sectionWithoutValue, otherSection;
  withLanguage.Sections["Settings"]["Language"] = "de";
  sectionWithoutValue.Sections["Settings"]["Palette"] = "x.cpl";
  otherSection.Sections["Options"]["Language"] = "fr";
  test::TMemorySettings italianSetting;
  italianSetting.Sections["Settings"]["Language"] = "it";
  struct TCase {
    const char* System;
    const TSettingsStore* Settings;
    const char* Expected;
  };
  // A Language key in the Settings section wins over the system code, while the same key in
  // another section is ignored. A chosen language with no catalogue gives en and does not fall
  // back to the system code, as the Italian setting over a German system shows. An empty system
  // code also gives en, and FR is lowercased.
  const TCase cases[] = {
      {"it", nullptr, "en"},         {"it", &none, "en"},
      {"de", nullptr, "de"},         {"fr", &otherSection, "fr"},
      {"fr", &withLanguage, "de"},   {"de", &sectionWithoutValue, "de"},
      {"de", &italianSetting, "en"}, {"", nullptr, "en"},
      {"FR", nullptr, "fr"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(StartupLanguage(c.System, c.Settings), c.Expected) << c.System;
}

// Records each notification together with what Translate returns at that moment. The expected list
// therefore proves that BeforeLanguageChange runs while the old catalogue is still current and
// LanguageChanged runs after the new one is.
class TRecordingObserver : public TLanguageObserver {
 public:
  void BeforeLanguageChange() override { Events.push_back("before:" + Translate("ids_menu_file")); }
  void LanguageChanged(const std::string& code) override {
    Events.push_back(code + ":" + Translate("ids_menu_file"));
  }
  std::vector<std::string> Events;
};

TEST(Multilingual, SwitchingLanguagesChangesTextsAndTellsObservers) {
  UseFolder(test::TestCatalogueFolder());
  // The second argument decides whether a help file exists; answering false everywhere makes
  // HelpFile fall back to the current language's own file name.
  TAppLanguage app("/corvix", [](const std::filesystem::path&) { return false; });
  EXPECT_EQ(app.Language(), "??");
  TRecordingObserver observer;
  app.AddObserver(&observer);
  // Adding the same observer twice registers it once, as the single pair of events per switch
  // below shows.
  app.AddObserver(&observer);

  // Italian has no catalogue and there are no settings, so Start ends in English; this first
  // choice already produces the first two events.
  app.Start("it", nullptr);
  EXPECT_EQ(app.Language(), "en");
  EXPECT_EQ(Translate("ids_menu_file"), "File");

  EXPECT_TRUE(app.SetLanguage("de"));
  EXPECT_EQ(Translate("ids_menu_file"), "Datei");
  EXPECT_TRUE(app.SetLanguage("fr"));
  EXPECT_EQ(Translate("ids_menu_file"), "Fichier");
  EXPECT_EQ(TranslateNumber(2326),
            "Lin\xc3\xa9"
            "aire");
  EXPECT_TRUE(app.SetLanguage("de"));
  EXPECT_EQ(Translate("ids_menu_file"), "Datei");

  EXPECT_FALSE(app.SetLanguage("de"));  // already current
  EXPECT_FALSE(app.SetLanguage("it"));  // no catalogue
  EXPECT_EQ(app.Language(), "de");
  EXPECT_EQ(observer.Events,
            (std::vector<std::string>{"before:ids_menu_file", "en:File", "before:File", "de:Datei",
                                      "before:Datei", "fr:Fichier", "before:Fichier", "de:Datei"}));
  EXPECT_EQ(app.HelpFile(), std::filesystem::path("/corvix/Corvix_de.chm"));

  app.RemoveObserver(&observer);
  EXPECT_TRUE(app.SetLanguage("en"));
  // After RemoveObserver no further events arrive, so the count stays at the eight recorded above.
  EXPECT_EQ(observer.Events.size(), 8u);
}

TEST(Multilingual, ObserverMayRemoveObserversWhileBeingTold) {
  UseFolder(test::TestCatalogueFolder());
  TAppLanguage app("/corvix");
  struct TRemover : TLanguageObserver {
    TAppLanguage* App = nullptr;
    TLanguageObserver* Victim = nullptr;
    int Told = 0;
    // Each observer removes the other and then itself while it is being told.
    void LanguageChanged(const std::string&) override {
      ++Told;
      App->RemoveObserver(Victim);
      App->RemoveObserver(this);
    }
  };
  TRemover first, second;
  first.App = second.App = &app;
  first.Victim = &second;
  second.Victim = &first;
  app.AddObserver(&first);
  app.AddObserver(&second);
  EXPECT_TRUE(app.SetLanguage("fr"));
  EXPECT_EQ(first.Told, 1);
  // The first observer told removes the second before its turn, so removing an observer not yet
  // reached stops it from being called during that notification.
  EXPECT_EQ(second.Told, 0);
}

TEST(Multilingual, StartFallsBackToEnglishWhenTheLanguageHasNoCatalogue) {
  test::TTempFolder folder;
  test::PutCatalogue(folder.Path(), "en",
                     test::ReadBytes(test::TestCatalogueFolder() / "en/LC_MESSAGES/default.mo"));
  UseFolder(folder.Path());
  test::TMemorySettings settings;
  settings.Sections["Settings"]["Language"] = "de";
  TAppLanguage app(folder.Path());
  // The setting asks for de and the system for fr, but only en has a catalogue, so Start lands on
  // English.
  app.Start("fr", &settings);
  EXPECT_EQ(app.Language(), "en");
  EXPECT_FALSE(LanguageAvailable("de"));
  EXPECT_EQ(CatalogueLanguages(), std::vector<std::string>{"en"});
  EXPECT_EQ(Translate("ids_menu_language"), "Language");
}

// A damaged catalogue makes its language unavailable; a damaged English catalogue leaves the
// ids.  Nothing crashes, and the sanitizers see no bad read.
TEST(Multilingual, DamagedCataloguesFallBack) {
  const std::string good[3] = {
      test::ReadBytes(test::TestCatalogueFolder() / "en/LC_MESSAGES/default.mo"),
      test::ReadBytes(test::TestCatalogueFolder() / "de/LC_MESSAGES/default.mo"),
      test::ReadBytes(test::TestCatalogueFolder() / "fr/LC_MESSAGES/default.mo")};
  struct TCase {
    const char* Name;
    bool DamageEnglish;
    std::function<std::string(const std::string&)> Damage;
  };
  const TCase cases[] = {
      {"truncated", false, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"empty", false, [](const std::string&) { return std::string(); }},
      {"garbage", false, [](const std::string& b) { return std::string(b.size(), '\xa5'); }},
      {"tables beyond end", false,
       [](const std::string& b) {
         std::string d = b;
         test::SetLe32(d, 12, static_cast<std::uint32_t>(d.size() - 4));
         return d;
       }},
      {"english truncated", true, [](const std::string& b) { return b.substr(0, 40); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TTempFolder folder;
    test::PutCatalogue(folder.Path(), "en", c.DamageEnglish ? c.Damage(good[0]) : good[0]);
    test::PutCatalogue(folder.Path(), "de", c.DamageEnglish ? good[1] : c.Damage(good[1]));
    test::PutCatalogue(folder.Path(), "fr", c.Damage(good[2]));
    UseFolder(folder.Path());
    // All three folders are listed whatever their content, so the list comes from the folder, not
    // from parsing.
    EXPECT_EQ(CatalogueLanguages(), (std::vector<std::string>{"de", "en", "fr"}));
    EXPECT_TRUE(LanguageAvailable("en"));
    // fr is damaged in every case, so it is never available and UseLanguage refuses it.
    EXPECT_FALSE(LanguageAvailable("fr"));
    EXPECT_FALSE(UseLanguage("fr"));
    // With English damaged, lookups that fall back to English give the id itself.
    const std::string english = c.DamageEnglish ? "ids_menu_file" : "File";
    EXPECT_EQ(Translate("ids_menu_file"), english);
    EXPECT_EQ(UseLanguage("en"), !c.DamageEnglish);
    EXPECT_EQ(Translate("ids_menu_file"), english);
    // de is damaged exactly when English is not, so its availability follows DamageEnglish.
    EXPECT_EQ(LanguageAvailable("de"), c.DamageEnglish);
    TAppLanguage app(folder.Path());
    app.Start("de", nullptr);
    // Start lands on de when its catalogue is intact; otherwise it lands on the intact English
    // catalogue.
    EXPECT_EQ(app.Language(), c.DamageEnglish ? "de" : "en");
    // With de current this id needs English, so it stays the id when English is damaged.
    EXPECT_EQ(Translate("ids_test_englishonly"),
              c.DamageEnglish ? "ids_test_englishonly" : "Only in English");
  }
}

TEST(Multilingual, HelpFileChoice) {
  struct TCase {
    const char* Code;
    std::set<std::string> Present;
    const char* Expected;
  };
  // The requested language's file comes first, then English, then German, then French. When no
  // file exists at all, the requested language's name is returned anyway.
  const TCase cases[] = {
      {"de", {"de", "en", "fr"}, "Corvix_de.chm"},
      {"de", {"en"}, "Corvix_en.chm"},
      {"de", {"fr"}, "Corvix_fr.chm"},
      {"de", {}, "Corvix_de.chm"},
      {"fr", {"de", "en"}, "Corvix_en.chm"},
      {"fr", {"de"}, "Corvix_de.chm"},
      {"en", {"de", "fr"}, "Corvix_de.chm"},
      {"en", {}, "Corvix_en.chm"},
      {"it", {"fr"}, "Corvix_fr.chm"},
  };
  for (const TCase& c : cases) {
    const auto exists = [&c](const std::filesystem::path& p) {
      const std::string name = p.filename().string();
      // Accepts only files in /opt/corvix whose code at characters 7 and 8, the two letters after
      // Corvix_, is in the case's set.
      return p.parent_path() == "/opt/corvix" && c.Present.count(name.substr(7, 2)) > 0;
    };
    EXPECT_EQ(ChooseHelpFile(c.Code, "/opt/corvix", exists),
              std::filesystem::path("/opt/corvix") / c.Expected)
        << c.Code;
  }
}

// Worker threads translate while the user interface switches languages: every text seen is
// one of the catalogues' texts (or the id, between a source change and the next choice), and
// no catalogue is freed under a reader (the sanitizers watch).
TEST(Multilingual, TranslatingDuringSwitchesIsSafe) {
  UseFolder(test::TestCatalogueFolder());
  UseLanguage("en");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0}, reads{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 3; ++t)
    workers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = Translate("ids_menu_file");
        if (text != "File" && text != "Datei" && text != "Fichier" && text != "ids_menu_file")
          ++bad;
        // The result is never empty, whichever catalogue is current or none, because the id itself
        // is the last fallback.
        if (TranslateNumber(2326).empty()) ++bad;
        ++reads;
      }
    });
  const char* codes[] = {"de", "fr", "en"};
  // At least 300 switches, and on until the workers have translated during them: on a
  // loaded machine they may not be scheduled before the first 300 are done.
  for (int i = 0; i < 300 || reads.load() < 30; ++i) {
    UseLanguage(codes[i % 3]);
    // Reinstalling the source every 50 switches reloads the catalogues under the readers and
    // clears the language until the next UseLanguage, which is why the id is accepted above.
    if (i % 50 == 0) UseFolder(test::TestCatalogueFolder());  // catalogues reloaded
  }
  stop = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace cvx
