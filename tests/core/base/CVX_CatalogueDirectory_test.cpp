// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue directory appended to executables: building it and reading it back, and
// directories with bad offsets, which must lose entries but never crash or loop.
#include "base/CVX_CatalogueDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "CVX_Catalogue_support.h"

namespace cvx {
namespace {

using test::GetLe64;
using test::SetLe64;

// The expected GUID is spelled out in full, dashes included, so any change to the marker text
// fails here.
TEST(CatalogueDirectory, MarkerCarriesTheGuid) {
  // Assembled from pieces: an executable that gets catalogues attached must hold the GUID
  // only in its marker.
  const std::string guid = std::string("6637DB2E") + "-62E1" + "-4A60" + "-AC19" + "-C23867046A89";
  EXPECT_EQ(CatalogueMarkerGuid(), guid);
}

// An "executable" of `imageSize` bytes with catalogues appended.
std::string Image(const std::vector<TCatalogueData>& files, std::size_t imageSize,
                  std::uint64_t& firstEntry) {
  // Filler bytes come before the directory, so every offset the directory holds counts from the
  // start of the whole image and not from the directory.
  std::string image(imageSize, 'x');
  // The current image size tells the builder where its output will start. It returns the first
  // entry's offset through `firstEntry`, and the data of each file comes before that entry.
  image += BuildCatalogueDirectory(files, image.size(), firstEntry);
  return image;
}

TEST(CatalogueDirectory, RoundTripKeepsOrderPathsAndData) {
  // Slashes and backslashes are mixed in the input, and every path reads back with backslashes.
  // The empty French data checks that an entry of size 0 survives the round trip.
  const std::vector<TCatalogueData> files = {{"locale/de/LC_MESSAGES/default.mo", "german"},
                                             {"locale\\en\\LC_MESSAGES\\default.mo", "english!"},
                                             {"locale/fr/LC_MESSAGES/default.mo", ""}};
  // Images of 0, 1 and 1001 bytes are tried. The odd sizes make the builder pad before the entries
  // so that the first entry still starts at a multiple of 8.
  for (std::size_t imageSize : {0u, 1u, 1001u}) {
    std::uint64_t first = 0;
    const std::string image = Image(files, imageSize, first);
    EXPECT_EQ(first % 8, 0u);
    // Three entries and the terminator end the file.
    EXPECT_EQ(image.size(), first + 3 * kCatalogueEntrySize + 8);
    // The terminator is the 8-byte word 0 in the last 8 bytes.
    EXPECT_EQ(GetLe64(image, image.size() - 8), 0u);
    const std::vector<TCatalogueFile> read = ParseCatalogueDirectory(image, first);
    ASSERT_EQ(read.size(), 3u);
    const char* paths[] = {"locale\\de\\LC_MESSAGES\\default.mo",
                           "locale\\en\\LC_MESSAGES\\default.mo",
                           "locale\\fr\\LC_MESSAGES\\default.mo"};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(read[i].Path, paths[i]);
      // Offset and Size index the whole image, so a substring of the image gives back each file's
      // bytes.
      EXPECT_EQ(image.substr(read[i].Offset, read[i].Size), files[i].Bytes);
    }
  }
}

TEST(CatalogueDirectory, EmptyDirectoryAndNoDirectory) {
  std::uint64_t first = 0;
  // A directory with no files still gets built, and parsing it yields nothing.
  const std::string image = Image({}, 100, first);
  EXPECT_TRUE(ParseCatalogueDirectory(image, first).empty());
  // An offset of 0 points into the filler, and no files come back.
  EXPECT_TRUE(ParseCatalogueDirectory(image, 0).empty());
  // A path one byte longer than the fixed path field is refused with std::invalid_argument rather
  // than cut short.
  EXPECT_THROW(BuildCatalogueDirectory({{std::string(kCataloguePathSize + 1, 'a'), ""}}, 0, first),
               std::invalid_argument);
}

TEST(CatalogueDirectory, FileReaderMatchesMemoryReaderAlsoWhenTruncated) {
  std::uint64_t first = 0;
  const std::string image = Image(
      {{"locale/de/LC_MESSAGES/default.mo", "de"}, {"locale/en/LC_MESSAGES/default.mo", "en"}}, 64,
      first);
  test::TTempFolder folder;
  // The file is tried whole, without its 8-byte terminator, with 200 bytes cut off, and cut to 70
  // bytes, just past the 64 filler bytes. The last two cuts lose entries.
  for (std::size_t size : {image.size(), image.size() - 8, image.size() - 200, std::size_t(70)}) {
    const std::string cut = image.substr(0, size);
    test::WriteBytes(folder.Path() / "exe", cut);
    // The memory parser gets the same `first` as the file reader, even when the cut leaves `first`
    // beyond the end. The two must agree entry by entry.
    const auto fromMemory = ParseCatalogueDirectory(cut, first);
    const auto fromFile = ReadCatalogueDirectory((folder.Path() / "exe").string(), first);
    ASSERT_EQ(fromFile.size(), fromMemory.size()) << size;
    for (std::size_t i = 0; i < fromFile.size(); ++i) {
      EXPECT_EQ(fromFile[i].Path, fromMemory[i].Path);
      EXPECT_EQ(fromFile[i].Offset, fromMemory[i].Offset);
    }
  }
  // A file that does not exist gives an empty list instead of an exception.
  EXPECT_TRUE(ReadCatalogueDirectory((folder.Path() / "missing").string(), first).empty());
}

// A directory of three entries damaged in one way; `Expected` lists the paths still read.
struct TBadDirectory {
  // Used as the test's name by the instantiation below and by PrintTo.
  const char* Name;
  // Mutates the built image or the first-entry offset before parsing.
  std::function<void(std::string& image, std::uint64_t& first)> Damage;
  // Two-letter languages in the order the parser must return them.
  std::vector<std::string> Expected;
};
// gtest finds this overload by argument lookup and prints the case name instead of the struct's
// bytes in failure messages.
void PrintTo(const TBadDirectory& damage, std::ostream* os) { *os << damage.Name; }

class CatalogueDirectoryDamage : public testing::TestWithParam<TBadDirectory> {};

TEST_P(CatalogueDirectoryDamage, LosesOnlyTheBadEntries) {
  std::uint64_t first = 0;
  std::string image = Image({{"locale/de/LC_MESSAGES/default.mo", "DE"},
                             {"locale/en/LC_MESSAGES/default.mo", "EN"},
                             {"locale/fr/LC_MESSAGES/default.mo", "FR"}},
                            40, first);
  // The three entries lie at `first`, `first + kEntry` and `first + 2·kEntry`, in the order de,
  // en, fr.
  GetParam().Damage(image, first);
  std::vector<std::string> languages;
  for (const TCatalogueFile& f : ParseCatalogueDirectory(image, first)) {
    // Whatever damage was done, no returned entry may reach past the image. An entry whose range
    // escapes must be dropped, not returned.
    ASSERT_LE(f.Offset + f.Size, image.size());
    // Characters 7 and 8 follow "locale\" and are the language code.
    languages.push_back(f.Path.substr(7, 2));
  }
  EXPECT_EQ(languages, GetParam().Expected);
}

// Shorthand for the entry stride used by the damage lambdas.
constexpr std::uint64_t kEntry = kCatalogueEntrySize;

// Within an entry, the damage below writes the next-entry offset at +0, the data offset at +8, the
// size at +16 and the path from +24, as the lambdas use them. A missing terminator still reads all
// three entries, while cutting 100 bytes loses fr.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueDirectoryDamage,
    testing::Values(
        TBadDirectory{"Intact", [](std::string&, std::uint64_t&) {}, {"de", "en", "fr"}},
        TBadDirectory{"FirstEntryBeyondFile",
                      [](std::string& image, std::uint64_t& first) { first = image.size() + 8; },
                      {}},
        TBadDirectory{"FirstEntryHuge",
                      [](std::string&, std::uint64_t& first) { first = ~std::uint64_t(0) - 3; },
                      {}},
        TBadDirectory{"DataBeyondFile",
                      [](std::string& image, std::uint64_t& first) {
                        // With its data offset set to image.size() − 1, en's 2 bytes run one byte
                        // past the end, so en is dropped. The chain still leads on to fr.
                        SetLe64(image, first + kEntry + 8, image.size() - 1);  // en: size 2
                      },
                      {"de", "fr"}},
        TBadDirectory{"SizeWrapsAround",
                      [](std::string& image, std::uint64_t& first) {
                        // de's size becomes 2^64 − 1, so offset + size wraps. de is dropped while
                        // en and fr stay.
                        SetLe64(image, first + 16, ~std::uint64_t(0));
                      },
                      {"en", "fr"}},
        TBadDirectory{"NextPointsBack",
                      [](std::string& image, std::uint64_t& first) {
                        // en's next pointer leads back to de. The parser must notice the repeat
                        // and stop after en instead of looping.
                        SetLe64(image, first + kEntry, first);  // en -> de: a cycle
                      },
                      {"de", "en"}},
        TBadDirectory{
            "NextPointsToItself",
            [](std::string& image, std::uint64_t& first) { SetLe64(image, first, first); },
            {"de"}},
        TBadDirectory{
            "NextPointsIntoEntry",
            [](std::string& image, std::uint64_t& first) { SetLe64(image, first, first + 8); },
            {"de"}},
        TBadDirectory{"NextBeyondFile",
                      [](std::string& image, std::uint64_t& first) {
                        // de's next pointer lies beyond the file, so the chain ends after de.
                        SetLe64(image, first, image.size() + kEntry);
                      },
                      {"de"}},
        TBadDirectory{"ControlCharacterInPath",
                      [](std::string& image, std::uint64_t& first) {
                        // Byte 3 of fr's path, inside "locale", becomes a control character, and
                        // fr is rejected.
                        image[first + 2 * kEntry + 24 + 3] = '\x01';
                      },
                      {"de", "en"}},
        TBadDirectory{"TerminatorMissing",
                      [](std::string& image, std::uint64_t&) { image.resize(image.size() - 8); },
                      {"de", "en", "fr"}},
        TBadDirectory{"LastEntryCut",
                      [](std::string& image, std::uint64_t&) { image.resize(image.size() - 100); },
                      {"de", "en"}}),
    [](const testing::TestParamInfo<TBadDirectory>& info) { return info.param.Name; });

TEST(CatalogueDirectory, LongChainIsCut) {
  // kCatalogueMaxEntries + 10 identical entries form one valid chain, and parsing stops at the
  // limit.
  std::vector<TCatalogueData> files(kCatalogueMaxEntries + 10,
                                    {"locale/xx/LC_MESSAGES/default.mo", "x"});
  std::uint64_t first = 0;
  const std::string image = Image(files, 16, first);
  // Exactly the limit comes back, not an error and not zero.
  EXPECT_EQ(ParseCatalogueDirectory(image, first).size(), kCatalogueMaxEntries);
}

TEST(CatalogueDirectory, SplitsCataloguePaths) {
  struct TCase {
    const char* Path;
    bool Ok;
    const char* Language;
    const char* Domain;
  };
  // Only backslash paths of the form locale\<language>\LC_MESSAGES\<domain>.mo split. An empty
  // language or domain, another extension, forward slashes or an extra folder all fail.
  const TCase cases[] = {
      {"locale\\de\\LC_MESSAGES\\default.mo", true, "de", "default"},
      {"locale\\fr_CA\\LC_MESSAGES\\qtbase.mo", true, "fr_CA", "qtbase"},
      {"locale/de/LC_MESSAGES/default.mo", false, "", ""},
      {"locale\\\\LC_MESSAGES\\default.mo", false, "", ""},
      {"locale\\de\\LC_MESSAGES\\.mo", false, "", ""},
      {"locale\\de\\LC_MESSAGES\\default.txt", false, "", ""},
      {"locale\\de\\x\\LC_MESSAGES\\default.mo", false, "", ""},
      {"locale\\de\\LC_MESSAGES\\sub\\default.mo", false, "", ""},
      {"", false, "", ""},
  };
  for (const TCase& c : cases) {
    std::string language, domain;
    EXPECT_EQ(SplitCataloguePath(c.Path, language, domain), c.Ok) << c.Path;
    // The outputs are checked only on success, since nothing is asserted about them after a failed
    // split.
    if (c.Ok) {
      EXPECT_EQ(language, c.Language);
      EXPECT_EQ(domain, c.Domain);
    }
  }
}

}  // namespace
}  // namespace cvx
