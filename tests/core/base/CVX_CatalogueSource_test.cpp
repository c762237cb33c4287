// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogue sources: gettext-style folders, catalogues appended to a file, and (in the test
// executable that carries the program's catalogues, CORVIX_EMBEDDED_CATALOGUES) the running
// program's own catalogues read through /proc/self/exe, intact and damaged.
#include "base/CVX_CatalogueSource.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "CVX_Catalogue_support.h"
#include "base/CVX_MoCatalogue.h"
#include "base/CVX_Multilingual.h"

namespace cvx {
namespace {

using Strings = std::vector<std::string>;

TEST(CatalogueSource, FolderListsAndReadsLanguages) {
  const TFolderCatalogues folder(test::TestCatalogueFolder());
  // The languages come back sorted. The domain name picks which .mo files count.
  EXPECT_EQ(folder.Languages(kDefaultDomain), (Strings{"de", "en", "fr"}));
  EXPECT_TRUE(folder.Languages("qtbase").empty());
  const std::optional<std::string> de = folder.Read("de", kDefaultDomain);
  ASSERT_TRUE(de);
  // Read returns the file's bytes unchanged.
  EXPECT_EQ(*de, test::ReadBytes(test::TestCatalogueFolder() / "de/LC_MESSAGES/default.mo"));
  EXPECT_FALSE(folder.Read("it", kDefaultDomain));
  // Languages or domains that could leave the folder are refused, even "de/../en", which would
  // resolve inside it.
  EXPECT_FALSE(folder.Read("..", kDefaultDomain));
  EXPECT_FALSE(folder.Read("de/../en", kDefaultDomain));
  EXPECT_FALSE(folder.Read("de", "../default"));
  // A missing root gives an empty list, not an exception.
  EXPECT_TRUE(TFolderCatalogues("/nonexistent/corvix").Languages(kDefaultDomain).empty());
}

TEST(CatalogueSource, EmbeddedReadsCataloguesAppendedToAFile) {
  std::vector<TCatalogueData> files;
  for (const char* language : {"de", "en", "fr"})
    files.push_back(
        {std::string("locale/") + language + "/LC_MESSAGES/default.mo",
         test::ReadBytes(test::TestCatalogueFolder() / language / "LC_MESSAGES" / "default.mo")});
  // A second domain and an entry that is no catalogue are mixed in, to check that Languages
  // filters by domain.
  files.push_back({"locale/de/LC_MESSAGES/qtbase.mo", "platform texts"});
  files.push_back({"readme.txt", "not a catalogue"});
  std::uint64_t first = 0;
  // 4321 filler bytes come before the catalogues, so entry offsets are not small numbers.
  std::string image(4321, '\x7f');
  image += BuildCatalogueDirectory(files, image.size(), first);
  test::TTempFolder temp;
  test::WriteBytes(temp.Path() / "program", image);

  const TEmbeddedCatalogues source((temp.Path() / "program").string(), first);
  // Files lists every entry, readme.txt included, while Languages lists only matching catalogue
  // paths.
  EXPECT_EQ(source.Files().size(), files.size());
  EXPECT_EQ(source.Languages(kDefaultDomain), (Strings{"de", "en", "fr"}));
  EXPECT_EQ(source.Languages("qtbase"), (Strings{"de"}));
  // files[2] is the French catalogue.
  EXPECT_EQ(source.Read("fr", kDefaultDomain), files[2].Bytes);
  EXPECT_EQ(source.Read("de", "qtbase"), "platform texts");
  EXPECT_FALSE(source.Read("it", kDefaultDomain));

  // The file shrank since the directory was read: reading fails, it does not crash.
  test::WriteBytes(temp.Path() / "program", image.substr(0, 4321 + 10));
  // Only 10 bytes past the filler remain, so the French data is gone and Read yields no value.
  EXPECT_FALSE(source.Read("fr", kDefaultDomain));
}

#ifdef CORVIX_EMBEDDED_CATALOGUES

// This executable got the program's catalogues appended after linking.
const std::filesystem::path kPoFolder = std::filesystem::path(CORVIX_TEST_DATA_DIR) / "../../po";

Strings PoLanguages() {
  // The stems of the .po files, sorted to match the sorted list from Languages.
  Strings languages;
  for (const auto& entry : std::filesystem::directory_iterator(kPoFolder))
    if (entry.path().extension() == ".po") languages.push_back(entry.path().stem().string());
  std::sort(languages.begin(), languages.end());
  return languages;
}

TEST(EmbeddedCatalogues, RunningProgramCarriesEveryCatalogue) {
  // An offset of 0 means no directory was found in this executable.
  ASSERT_NE(EmbeddedDirectoryOffset(), 0u) << "the catalogues were not attached";
  // Default construction reads the running program's own directory.
  const TEmbeddedCatalogues own;
  EXPECT_EQ(own.Languages(kDefaultDomain), PoLanguages());
  std::string previous;
  for (const TCatalogueFile& f : own.Files()) {
    // Paths must rise strictly, so the directory is sorted and has no duplicates.
    EXPECT_LT(previous, f.Path) << "directory order";
    previous = f.Path;
    const std::optional<std::string> bytes =
        own.Read(f.Path.substr(7, f.Path.find('\\', 7) - 7), kDefaultDomain);
    ASSERT_TRUE(bytes) << f.Path;
    // Every embedded catalogue must parse as a .mo file.
    EXPECT_NO_THROW(TMoCatalogue::Parse(*bytes)) << f.Path;
  }
}

TEST(EmbeddedCatalogues, TranslateUsesTheProgramsOwnCatalogues) {
  // Passing nullptr makes translation use the program's own embedded catalogues, as the following
  // checks show.
  SetCatalogueSource(nullptr);
  EXPECT_TRUE(UseLanguage("en"));
  EXPECT_EQ(TranslateNumber(2326), "Linear");
  EXPECT_EQ(Translate("ids_menu_language"), "Language");
  // An unknown id is returned as it stands.
  EXPECT_EQ(Translate("ids_no_such_message"), "ids_no_such_message");
  for (const std::string& language : PoLanguages()) {
    EXPECT_TRUE(LanguageAvailable(language)) << language;
    EXPECT_TRUE(UseLanguage(language)) << language;
    if (language != "en") {
      // Every language other than English must translate this id differently from the English
      // text, so a catalogue falling back to English is caught.
      EXPECT_NE(Translate("ids_menu_file"), "File") << language;
    }
  }
  // Leaves English selected for the tests that follow.
  UseLanguage("en");
}

// A copy of this executable with its catalogues or its directory damaged.
class EmbeddedCatalogues_Damaged : public testing::Test {
 protected:
  void SetUp() override {
    // A private copy of the running executable, damaged per test.
    m_image = test::ReadBytes("/proc/self/exe");
    m_first = EmbeddedDirectoryOffset();
    ASSERT_NE(m_first, 0u);
    for (const TCatalogueFile& f : ParseCatalogueDirectory(m_image, m_first))
      if (f.Path == "locale\\en\\LC_MESSAGES\\default.mo") m_english = f;
    // More than 100 bytes, so the byte at offset 9 and the 100-byte cut below fall inside real
    // data.
    ASSERT_GT(m_english.Size, 100u);
  }

  // Translate with the damaged copy as the source.
  std::string TranslateWithCopy(std::string_view id, bool& englishLoaded) {
    // The copy is written on each call, so it holds the image as the test damaged it.
    test::WriteBytes(m_temp.Path() / "copy", m_image);
    SetCatalogueSource(
        std::make_shared<TEmbeddedCatalogues>((m_temp.Path() / "copy").string(), m_first));
    englishLoaded = UseLanguage("en");
    std::string text = Translate(id);
    // Restores the global source and the language, so a damaged copy cannot leak into later tests.
    SetCatalogueSource(nullptr);
    UseLanguage("en");
    return text;
  }

  test::TTempFolder m_temp;
  std::string m_image;
  std::uint64_t m_first = 0;
  TCatalogueFile m_english;
};

TEST_F(EmbeddedCatalogues_Damaged, CorruptEnglishCatalogueShowsIds) {
  // Byte 9 lies in the 32-bit message count at offset 8. Flipping 0x40 there changes the count by
  // 0x4000, that is 16384 messages, which the catalogue cannot hold.
  m_image[m_english.Offset + 9] ^= 0x40;  // the message count
  bool loaded = true;
  EXPECT_EQ(TranslateWithCopy("2326", loaded), "2326");
  EXPECT_FALSE(loaded);
}

TEST_F(EmbeddedCatalogues_Damaged, DirectoryWithBadOffsetsShowsIds) {
  // Every entry's data now starts beyond the end of the file.
  const std::size_t count = ParseCatalogueDirectory(m_image, m_first).size();
  for (std::size_t e = 0; e < count; ++e)
    test::SetLe64(m_image, m_first + e * kCatalogueEntrySize + 8, m_image.size() + e);
  EXPECT_TRUE(ParseCatalogueDirectory(m_image, m_first).empty());
  bool loaded = true;
  EXPECT_EQ(TranslateWithCopy("ids_menu_language", loaded), "ids_menu_language");
  EXPECT_FALSE(loaded);
}

TEST_F(EmbeddedCatalogues_Damaged, TruncatedCopyShowsIds) {
  // The cut keeps only 100 bytes of the directory, which cannot hold all its entries.
  m_image.resize(m_first + 100);
  bool loaded = true;
  EXPECT_EQ(TranslateWithCopy("ids_menu_language", loaded), "ids_menu_language");
  EXPECT_FALSE(loaded);
}

// The same path with an undamaged copy must translate, so the failures above come from the damage.
TEST_F(EmbeddedCatalogues_Damaged, IntactCopyTranslates) {
  bool loaded = false;
  EXPECT_EQ(TranslateWithCopy("2326", loaded), "Linear");
  EXPECT_TRUE(loaded);
}

#endif

}  // namespace
}  // namespace cvx
