// SPDX-License-Identifier: GPL-3.0-or-later
// Code page, UTF-16 and UTF-8 conversions of stored strings.  The Windows-1252 table is checked
// against glibc's iconv (tests/data/stream/cp1252.txt, made by make_cp1252_table.sh).
#include "base/CVX_CodePage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cvx {
namespace {

TEST(CodePage, EveryByteDecodesAsIconvDoes) {
  std::ifstream table(std::string(CORVIX_TEST_DATA_DIR) + "/stream/cp1252.txt");
  ASSERT_TRUE(table);
  std::string line;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string byteText, codeText;
    fields >> byteText >> codeText;
    const auto byte = static_cast<std::uint8_t>(std::stoi(byteText, nullptr, 16));
    SCOPED_TRACE(byteText);
    if (codeText == "-") {
      // Undefined in the code page: kept as the C1 control of the same value.
      EXPECT_EQ(Cp1252ToUnicode(byte), char32_t{byte});
    } else {
      EXPECT_EQ(Cp1252ToUnicode(byte), static_cast<char32_t>(std::stoul(codeText, nullptr, 16)));
    }
    std::string expected;
    AppendUtf8(expected, Cp1252ToUnicode(byte));
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(byte))), expected);
    ++rows;
  }
  EXPECT_EQ(rows, 256);
}

std::string Utf16(const std::vector<char16_t>& units) {
  std::vector<std::uint8_t> bytes;
  for (const char16_t u : units) {
    bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return Utf16LeToUtf8(bytes.data(), units.size());
}

TEST(CodePage, Utf16SurrogatesPairOrBecomeReplacements) {
  const std::string kReplacement = "\xEF\xBF\xBD";
  EXPECT_EQ(Utf16({u'A', 0x00E9, 0x20AC}), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(Utf16({0xD834, 0xDD1E}), "\xF0\x9D\x84\x9E");
  EXPECT_EQ(Utf16({0xD834}), kReplacement);
  EXPECT_EQ(Utf16({0xDD1E, u'x'}), kReplacement + "x");
  EXPECT_EQ(Utf16({0xD834, u'x'}), kReplacement + "x");
}

TEST(CodePage, IllFormedUtf8IsRepairedPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain \xC3\xA9 \xF0\x9D\x84\x9E", "plain \xC3\xA9 \xF0\x9D\x84\x9E"},
      {"\xC0\x80", r + r},                       // overlong
      {"\xED\xA0\x80", r + r + r},               // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
      {"\xE2\x82", r},                           // cut at the end
      {std::string("\xE2\x82") + "A", r + "A"},  // cut before a new character
      {"\xFF", r},
  };
  for (const Case& c : cases) EXPECT_EQ(RepairUtf8(c.in), c.out);
}

}  // namespace
}  // namespace cvx
