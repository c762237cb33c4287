// SPDX-License-Identifier: GPL-3.0-or-later
// Argument substitution: texts are data, so missing arguments leave directives alone and
// arguments are never themselves substituted into.
#include "base/CVX_MessageFormat.h"

#include <gtest/gtest.h>

namespace cvx {
namespace {

// Checks FormatText, which fills each %s or %d directive in order from the argument list, and
// FormatDirectives, which lists those directives in order. The cases fix the edges. Surplus
// arguments are ignored, and a directive with no argument left stays as written. %% becomes one %,
// and any other % sequence, including a trailing lone %, passes through unchanged. Argument text
// is copied as it is and never scanned for directives.
TEST(MessageFormat, SubstitutesInOrderAndNeverReadsPastArguments) {
  struct TCase {
    const char* Text;
    std::vector<TFormatArg> Args;
    const char* Expected;
  };
  const TCase cases[] = {
      {"Cannot open file %s", {"a.cvx"}, "Cannot open file a.cvx"},
      {"Page %d  of %d", {2, 17}, "Page 2  of 17"},
      {"Cannot save library \"%s\".\n%s",
       {"x.clb", "Disk full"},
       "Cannot save library \"x.clb\".\nDisk full"},
      {"Value must be between %d and %d.", {10}, "Value must be between 10 and %d."},
      {"%s and %s", {}, "%s and %s"},
      {"no directives", {"surplus", 3}, "no directives"},
      {"%s", {"%s%d%%"}, "%s%d%%"},
      {"100% view, 50%% off, %x, %", {"unused"}, "100% view, 50% off, %x, %"},
      {"%%s means %s", {"this"}, "%s means this"},
      {"%d", {-2147483647LL - 1}, "-2147483648"},
      {"", {"a"}, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatText(c.Text, c.Args), c.Expected) << c.Text;
  // The unsigned 4u shows that TFormatArg also takes unsigned integers for %d.
  EXPECT_EQ(FormatText("%s = %d", {"n", 4u}), "n = 4");
}

TEST(MessageFormat, ListsDirectives) {
  using Strings = std::vector<std::string>;
  EXPECT_EQ(FormatDirectives("Cannot save library \"%s\".\n%s"), (Strings{"%s", "%s"}));
  EXPECT_EQ(FormatDirectives("Page %d  of %d"), (Strings{"%d", "%d"}));
  EXPECT_EQ(FormatDirectives("%s: %d"), (Strings{"%s", "%d"}));
  EXPECT_EQ(FormatDirectives("100%% and 100% view, %x"), Strings{});
  // %%s is an escaped percent followed by a plain s, and the trailing % has no letter, so only the
  // middle %s counts.
  EXPECT_EQ(FormatDirectives("%%s%s%"), (Strings{"%s"}));
  // The lists are compared element by element, so the same directives in another order give a
  // different list.
  EXPECT_NE(FormatDirectives("%d then %s"), FormatDirectives("%s then %d"));
}

}  // namespace
}  // namespace cvx
