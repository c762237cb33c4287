// SPDX-License-Identifier: GPL-3.0-or-later
// The .mo reader: catalogues written by GNU msgfmt in both byte orders, and damaged ones,
// which must end in ECatalogueError and never read outside the data.
#include "base/CVX_MoCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>

#include "CVX_Catalogue_support.h"

namespace cvx {
namespace {

using test::GetLe32;
using test::MakeMo;
using test::SetLe32;

// Tests TMoCatalogue::Parse, which turns the bytes of a compiled .mo catalogue into an object
// answering Find, Count, HeaderField and Texts, or throws ECatalogueError. TestMo loads the
// committed test catalogue for one language. MakeMo builds a small catalogue whose fixed offsets
// the damage cases patch through SetLe32 and GetLe32. One parameterised suite breaks a single
// field at a time, and another test cuts a real catalogue at every length. A seeded loop applies
// random byte changes and requires either a consistent catalogue or the exception.
std::string TestMo(const std::string& language) {
  return test::ReadBytes(test::TestCatalogueFolder() / language / "LC_MESSAGES" / "default.mo");
}

TEST(MoCatalogue, ReadsCatalogueOfMsgfmtInEitherByteOrder) {
  const std::string little = TestMo("de");
  const std::string big = test::ReadBytes(std::filesystem::path(CORVIX_TEST_DATA_DIR) /
                                          "catalogue" / "de-big-endian.mo");
  ASSERT_NE(little, big);
  for (const std::string* bytes : {&little, &big}) {
    const auto catalogue = TMoCatalogue::Parse(*bytes);
    // The empty-id header entry is not counted; the damage suite shows the same, where three
    // entries give a count of 2.
    EXPECT_EQ(catalogue->Count(), 5u);
    ASSERT_NE(catalogue->Find("ids_menu_file"), nullptr);
    EXPECT_EQ(*catalogue->Find("ids_menu_file"), "Datei");
    EXPECT_EQ(*catalogue->Find("ids_pageof_%d_%d"), "Seite %d von %d");
    // A bare number is an id like any other, and its text keeps the embedded newline.
    EXPECT_EQ(*catalogue->Find("1364"), "Lead/Lag-\nRegler");
    EXPECT_EQ(catalogue->Find("ids_test_englishonly"), nullptr);
    EXPECT_EQ(catalogue->Find(""), nullptr);
    // HeaderField reads a field line from the empty-id header entry; an absent field gives an
    // empty string, not an exception.
    EXPECT_EQ(catalogue->HeaderField("Language"), "de");
    EXPECT_EQ(catalogue->HeaderField("Nonexistent"), "");
  }
}

TEST(MoCatalogue, KeepsFirstFormOfPluralEntryAndUtf8Texts) {
  const auto en = TMoCatalogue::Parse(TestMo("en"));
  ASSERT_NE(en->Find("ids_test_objects_%d"), nullptr);
  // For a plural entry, Find under the singular id returns the first form.
  EXPECT_EQ(*en->Find("ids_test_objects_%d"), "%d object");
  const auto fr = TMoCatalogue::Parse(TestMo("fr"));
  // The expected text is raw UTF-8 bytes, so multibyte sequences pass through unchanged. The
  // literal is split so that the hex escape does not swallow the hex letter that follows.
  EXPECT_EQ(*fr->Find("2326"),
            "Lin\xc3\xa9"
            "aire");
}

// Each case damages a small valid catalogue in one way.
struct TDamage {
  const char* Name;
  std::function<void(std::string&)> Apply;
};
// Lets GoogleTest show the case's Name in failure output instead of the struct's raw bytes.
void PrintTo(const TDamage& damage, std::ostream* os) { *os << damage.Name; }

class MoCatalogueDamage : public testing::TestWithParam<TDamage> {};

TEST_P(MoCatalogueDamage, IsRejected) {
  std::string bytes = MakeMo(
      {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"ids_a", "Alpha"}, {"ids_b", "Beta"}});
  // Parsing the untouched bytes first proves that a later throw comes from the damage, not from
  // MakeMo.
  ASSERT_EQ(TMoCatalogue::Parse(bytes)->Count(), 2u);
  GetParam().Apply(bytes);
  EXPECT_THROW(TMoCatalogue::Parse(bytes), ECatalogueError);
}

// Layout of MakeMo: header 28 bytes, id table at 28, text table at 28 + 8n (n = 3 here).
constexpr std::size_t kIds = 28, kTexts = 28 + 24;

// Header offsets patched below are 0 magic, 4 revision, 8 string count, 12 id-table offset, 16
// text-table offset, 20 hash size and 24 hash offset. Each table entry is a 4-byte length followed
// by a 4-byte offset, so kIds + 12 is the offset of entry 1, "ids_a", and kTexts + 8 is the length
// of its text.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoCatalogueDamage,
    testing::Values(
        TDamage{"Empty", [](std::string& b) { b.clear(); }},
        TDamage{"HeaderCut", [](std::string& b) { b.resize(27); }},
        TDamage{"Magic", [](std::string& b) { SetLe32(b, 0, 0x12345678u); }},
        TDamage{"Revision", [](std::string& b) { SetLe32(b, 4, 2u << 16); }},
        TDamage{"HugeCount", [](std::string& b) { SetLe32(b, 8, 0xffffffffu); }},
        TDamage{"CountTooLarge", [](std::string& b) { SetLe32(b, 8, GetLe32(b, 8) + 1000); }},
        TDamage{"IdTableBeyondEnd",
                [](std::string& b) { SetLe32(b, 12, static_cast<std::uint32_t>(b.size())); }},
        TDamage{"TextTableOverlapsEnd",
                [](std::string& b) { SetLe32(b, 16, static_cast<std::uint32_t>(b.size() - 8)); }},
        TDamage{"StringOffsetBeyondEnd",
                [](std::string& b) { SetLe32(b, kIds + 8 + 4, 0xfffffff0u); }},
        TDamage{"StringLengthWraps", [](std::string& b) { SetLe32(b, kTexts + 8, 0xffffffffu); }},
        TDamage{"StringRunsPastEnd",
                [](std::string& b) {
                  SetLe32(b, kTexts + 16, GetLe32(b, kTexts + 16) + 2);  // last text, +2 bytes
                }},
        TDamage{"MissingTerminator",
                [](std::string& b) { b[GetLe32(b, kIds + 12) + 5] = 'x'; }},  // after "ids_a"
        TDamage{"HashTableBeyondEnd",
                [](std::string& b) {
                  // A hash table of 7 four-byte slots needs 28 bytes; starting it 8 bytes before
                  // the end makes it run 20 bytes past the data.
                  SetLe32(b, 20, 7);
                  SetLe32(b, 24, static_cast<std::uint32_t>(b.size() - 8));
                }},
        TDamage{"TextNotUtf8", [](std::string& b) { b[GetLe32(b, kTexts + 12)] = '\xc3'; }},
        TDamage{"OverlongUtf8",
                [](std::string& b) {
                  const std::size_t at = GetLe32(b, kTexts + 12);  // "Alpha"
                  // A two-byte UTF-8 sequence led by 0xC0 always encodes a value that fits in one
                  // byte, so a strict check must reject it.
                  b[at] = '\xc0';
                  b[at + 1] = '\x81';
                }},
        TDamage{"Latin1Catalogue",
                [](std::string& b) {
                  // The whole catalogue is replaced, not patched: it is well formed but declares a
                  // charset other than UTF-8, which Parse refuses.
                  b = MakeMo(
                      {{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"ids_a", "Alpha"}});
                }}),
    [](const testing::TestParamInfo<TDamage>& info) { return info.param.Name; });

TEST(MoCatalogue, EveryTruncationOfRealCatalogueIsRejected) {
  const std::string bytes = TestMo("en");
  ASSERT_NO_THROW(TMoCatalogue::Parse(bytes));
  // Every proper prefix, from empty up to one byte short, must throw; none may pass as a smaller
  // catalogue.
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_THROW(TMoCatalogue::Parse(bytes.substr(0, size)), ECatalogueError) << size;
}

// Seeded random damage to the program's English catalogue: every outcome is a parsed
// catalogue or ECatalogueError; the sanitizers catch any read outside the data.  The seed is
// printed; CORVIX_TEST_SEED repeats a run.
TEST(MoCatalogue, RandomDamageEndsCleanly) {
  const std::filesystem::path built =
      test::BuiltCatalogueFolder() / "en" / "LC_MESSAGES" / "default.mo";
  // The catalogue built from the program's po files is preferred when it exists, so the damage
  // hits a full-size catalogue; otherwise the small test catalogue is used.
  const std::string original =
      std::filesystem::exists(built) ? test::ReadBytes(built) : TestMo("en");
  const char* seedText = std::getenv("CORVIX_TEST_SEED");
  // strtoul in base 10 reads the seed; text that is not a number gives 0, which is still a valid
  // seed.
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                 : std::random_device{}();
  std::cout << "seed " << seed << "\n";
  std::mt19937 random(seed);
  // Damage near the start hits the header and the tables, where it matters most.
  std::uniform_int_distribution<std::size_t> anywhere(0, original.size() - 1);
  // The bound is the first 4096 bytes, or the whole catalogue if it is smaller, so the upper limit
  // stays inside the data.
  std::uniform_int_distribution<std::size_t> tables(
      0, std::min<std::size_t>(original.size(), 4096) - 1);
  std::uniform_int_distribution<int> byte(0, 255), count(1, 8);
  int parsed = 0, rejected = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string bytes = original;
    for (int k = count(random); k > 0; --k)
      bytes[(k % 2 ? tables : anywhere)(random)] = static_cast<char>(byte(random));
    // Every tenth round also cuts the damaged bytes to a random length below the original size.
    if (round % 10 == 0) bytes.resize(anywhere(random));
    try {
      const auto catalogue = TMoCatalogue::Parse(bytes);
      // A catalogue that parses must be self-consistent: looking up each id listed by Texts
      // returns the address of that very stored text.
      for (const auto& [id, text] : catalogue->Texts()) EXPECT_EQ(catalogue->Find(id), &text);
      ++parsed;
    } catch (const ECatalogueError&) {
      ++rejected;
    }
  }
  // At least one rejection shows that the damage reached the checks; the seed is repeated so a
  // failing run can be replayed.
  EXPECT_GT(rejected, 0) << "seed " << seed;
  EXPECT_EQ(parsed + rejected, 1000);
}

}  // namespace
}  // namespace cvx
