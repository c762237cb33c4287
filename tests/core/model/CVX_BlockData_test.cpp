// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_BlockData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "CVX_DrawTest_support.h"
#include "base/CVX_Multilingual.h"
#include "model/CVX_ClassIds.h"
#include "model/CVX_ControlBlock.h"

namespace cvx {
namespace {

using namespace test;

// SetUpTestSuite runs once for the whole suite, registering the test and control-block classes
// before any stream is read or object made.
class BlockData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterTestClasses();
    RegisterControlBlockClasses();
  }
};

// One TBlockData object in the framing of an object list, its own fields written by payload.
TBytes ItemStream(const std::function<void(TExtWriter&)>& payload) {
  // Frames the payload as an object table of one entry: the count 1, then a list holding the class
  // identifier, a false children flag and Id 7, followed by whatever fields the payload writes.
  // The result is the whole stream copied out from position 0.
  TMemoryStream stream;
  TExtWriter w(stream);
  w.WriteInteger(1);  // objects in the table
  w.WriteListBegin();
  w.WriteInteger(ClassIds::TBlockData);
  w.WriteBoolean(false);  // no children
  w.WriteInteger(7);      // Id
  payload(w);
  w.WriteListEnd();
  // Flushed before Size is taken, so the copy includes bytes the writer may still hold in its
  // buffer.
  w.FlushBuffer();
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), bytes.size());
  return bytes;
}

// The fields common to every layout after the value part.
void WriteTail(TExtWriter& w, std::int32_t helpId) {
  // The tail order is RangeMin, RangeMax, Min, Max, formula, UseFormula flag, help identifier. The
  // loop in EveryFileVersionDecodes checks -1, 9, 8, "a*2" and true from these for every version.
  w.WriteFloat(-1);  // RangeMin
  w.WriteFloat(9);   // RangeMax
  w.WriteFloat(0);   // Min
  w.WriteFloat(8);   // Max
  w.WriteString("a*2");
  w.WriteBoolean(true);
  w.WriteInteger(helpId);
}

void WriteStrings(TExtWriter& w) {
  // Read back in this order as CaptionText, CustomCaption, Symbol and Unit.
  w.WriteString("Caption");
  w.WriteString("Mine");
  w.WriteString("K");
  w.WriteString("s");
}

// One stored version: the payload to write under it and every field the decoded item must show.
// Cases before version 10 expect PageId -1 and no choices.
struct TVersionCase {
  const char* Name;
  std::int32_t Version;
  std::function<void(TExtWriter&)> Payload;
  std::uint8_t Kind;
  std::int32_t Key;
  std::int32_t CaptionId;
  std::vector<Extended> Values;
  Extended Default;
  std::int32_t HelpId;
  bool ApplyToAll;
  std::int32_t PageId;
  std::vector<std::int32_t> Choices;
};

TEST_F(BlockData, EveryFileVersionDecodes) {
  // Each case writes only the fields its version stores, in its order. Help identifiers 9500, 9000
  // and 9999 are expected back as 0, while 8002, 8006 and 5 are kept.
  const TVersionCase cases[] = {
      {"v1: no kind, key 34 becomes 43, mantissa x factor, help 9500 dropped",
       1,
       [](TExtWriter& w) {
         // Version 1 stores no kind, so the stream starts at the key: 34 here, expected back as
         // 43.
         w.WriteInteger(34);
         w.WriteBoolean(true);  // AlwaysShow
         w.WriteInteger(2);     // Index
         WriteStrings(w);
         w.WriteInteger(77);  // ignored
         // Mantissa and factor: 1.5 × 4 gives the single expected value 6.
         w.WriteFloat(1.5L);
         w.WriteFloat(4);
         WriteTail(w, 9500);
       },
       DataKind::Real,
       43,
       0,
       {6},
       0,
       0,
       false,
       -1,
       {}},
      {"v4: boolean from the legacy flag, key 33 becomes 44",
       4,
       [](TExtWriter& w) {
         // A kind of 1 together with the legacy flag true is expected to decode as Boolean. The
         // key 33 follows and comes back as 44.
         w.WriteInteger(1);
         w.WriteBoolean(true);  // legacy boolean
         w.WriteInteger(33);
         w.WriteBoolean(true);
         w.WriteInteger(2);
         WriteStrings(w);
         w.WriteInteger(0);
         w.WriteFloat(3);
         w.WriteFloat(2);
         WriteTail(w, 9000);
       },
       DataKind::Boolean,
       44,
       0,
       {1},
       0,
       0,
       false,
       -1,
       {}},
      {"v5: caption identifier, help 8002 kept",
       5,
       [](TExtWriter& w) {
         w.WriteInteger(0);
         w.WriteBoolean(true);
         w.WriteInteger(6);
         // From version 5 a caption identifier follows the key: 1000, kept as stored.
         w.WriteInteger(1000);
         w.WriteBoolean(true);
         w.WriteInteger(2);
         WriteStrings(w);
         w.WriteInteger(0);
         // 0.25 × 1000 gives the expected value 250.
         w.WriteFloat(0.25L);
         w.WriteFloat(1000);
         WriteTail(w, 8002);
       },
       DataKind::Real,
       6,
       1000,
       {250},
       0,
       8002,
       false,
       -1,
       {}},
      {"v6: default, values and ApplyToAll",
       6,
       [](TExtWriter& w) {
         w.WriteInteger(3);
         w.WriteInteger(36);
         w.WriteInteger(1015);
         w.WriteBoolean(true);
         w.WriteInteger(2);
         WriteStrings(w);
         // From version 6, the ignored integer and the mantissa/factor pair are replaced by a
         // default (2), a value count (2) and that many values (3, 4). ApplyToAll follows the
         // tail.
         w.WriteFloat(2);
         w.WriteInteger(2);
         w.WriteFloat(3);
         w.WriteFloat(4);
         WriteTail(w, 9999);
         w.WriteBoolean(true);
       },
       DataKind::Integer,
       36,
       1015,
       {3, 4},
       2,
       0,
       true,
       -1,
       {}},
      {"v8: as 6",
       8,
       [](TExtWriter& w) {
         w.WriteInteger(4);
         w.WriteInteger(99);
         // A negative caption identifier is expected back unchanged.
         w.WriteInteger(-1106);
         w.WriteBoolean(true);
         w.WriteInteger(2);
         WriteStrings(w);
         w.WriteFloat(1);
         w.WriteInteger(1);
         w.WriteFloat(255);
         WriteTail(w, 8006);
         w.WriteBoolean(false);
       },
       DataKind::Hex,
       99,
       -1106,
       {255},
       1,
       8006,
       false,
       -1,
       {}},
      {"v10: page and choices",
       10,
       [](TExtWriter& w) {
         w.WriteInteger(2);
         w.WriteInteger(130);
         w.WriteInteger(1016);
         w.WriteBoolean(true);
         w.WriteInteger(2);
         WriteStrings(w);
         w.WriteFloat(1300);
         w.WriteInteger(1);
         w.WriteFloat(1301);
         WriteTail(w, 5);
         w.WriteBoolean(false);
         // Version 10 adds a page identifier after ApplyToAll, then a choice count and that many
         // choice identifiers. The default 1300 and the value 1301 are both among the choices.
         w.WriteInteger(20001);
         w.WriteInteger(2);
         w.WriteInteger(1300);
         w.WriteInteger(1301);
       },
       DataKind::Choice,
       130,
       1016,
       {1301},
       1300,
       5,
       false,
       20001,
       {1300, 1301}},
  };
  for (const TVersionCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The version passed here decides which layout the bytes are decoded by.
    auto item = ReadTreeAs<TBlockData>(ItemStream(c.Payload), c.Version);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Kind(), c.Kind);
    EXPECT_EQ(item->Key(), c.Key);
    EXPECT_EQ(item->CaptionId(), c.CaptionId);
    EXPECT_EQ(item->Values(), c.Values);
    EXPECT_EQ(item->Default(), c.Default);
    EXPECT_EQ(item->HelpId(), c.HelpId);
    EXPECT_EQ(item->ApplyToAll(), c.ApplyToAll);
    EXPECT_EQ(item->PageId(), c.PageId);
    EXPECT_EQ(item->Choices(), c.Choices);
    // The fields every layout holds.
    EXPECT_TRUE(item->AlwaysShow());
    EXPECT_EQ(item->Index(), 2);
    EXPECT_EQ(item->CaptionText(), "Caption");
    EXPECT_EQ(item->CustomCaption(), "Mine");
    EXPECT_EQ(item->Symbol(), "K");
    EXPECT_EQ(item->Unit(), "s");
    EXPECT_EQ(item->RangeMin(), -1);
    EXPECT_EQ(item->RangeMax(), 9);
    EXPECT_EQ(item->Max(), 8);
    EXPECT_EQ(item->Formula(), "a*2");
    EXPECT_TRUE(item->UseFormula());
  }
}

// The newest layout written by hand with the given value count and kind.
TBytes NewestStream(std::int32_t kind, std::int32_t valueCount, std::int32_t choiceCount) {
  // Newest layout: kind, key 6, caption 1000, AlwaysShow false, Index 0, strings, default 2.5,
  // value count, values, tail, ApplyToAll false, page 20000, choice count.
  return ItemStream([=](TExtWriter& w) {
    w.WriteInteger(kind);
    w.WriteInteger(6);
    w.WriteInteger(1000);
    w.WriteBoolean(false);
    w.WriteInteger(0);
    WriteStrings(w);
    w.WriteFloat(2.5L);  // Default
    w.WriteInteger(valueCount);
    // At most three values are written, whatever the count claims, and none for a negative count.
    // So counts of 5000 or MaxValueCount + 1 claim values the bytes do not hold.
    for (std::int32_t i = 0; i < std::max(valueCount, 0) && i < 3; ++i) w.WriteFloat(i);
    WriteTail(w, 0);
    w.WriteBoolean(false);
    w.WriteInteger(20000);
    // No choice identifiers follow, so any positive choice count runs past the data.
    w.WriteInteger(choiceCount);
  });
}

TEST_F(BlockData, AStreamWithoutValuesKeepsOneValue) {
  // A value count of 0 reads back as one value equal to the default 2.5. Index 4, past that value,
  // returns it too.
  auto item = ReadTreeAs<TBlockData>(NewestStream(0, 0, 0));
  ASSERT_TRUE(item);
  ASSERT_EQ(item->ValueCount(), 1);
  EXPECT_EQ(item->GetValue(0), 2.5L) << "the default stands in";
  EXPECT_EQ(item->GetValue(4), 2.5L);
}

TEST_F(BlockData, CorruptStreamsEndInCleanErrors) {
  const struct {
    const char* Name;
    TBytes Bytes;
  } cases[] = {
      {"negative value count", NewestStream(0, -1, 0)},
      {"value count beyond the limit", NewestStream(0, TBlockData::MaxValueCount + 1, 0)},
      {"value count beyond the stream", NewestStream(0, 5000, 0)},
      {"negative choice count", NewestStream(0, 1, -3)},
      {"choice count beyond the stream", NewestStream(0, 1, 9000)},
      {"unknown kind", NewestStream(5, 1, 0)},
      {"negative kind", NewestStream(-1, 1, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each malformed field must end the read with EReadError, not with success or another
    // exception.
    EXPECT_THROW(ReadList(c.Bytes), EReadError);
  }
}

TEST_F(BlockData, NewestLayoutRoundTripsByteForByte) {
  auto item = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  item->SetKind(DataKind::Choice);
  item->SetKey(130);
  item->SetCaptionId(-1016);
  item->SetCaption("Own caption");
  item->SetAlwaysShow(true);
  item->SetIndex(3);
  item->SetCaptionText("text");
  item->SetSymbol("Ts");
  item->SetUnit("ms");
  item->SetDefault(0.1L);
  // NaN is included among the values. Because NaN never equals itself, the round trip is checked
  // by comparing the written bytes rather than the values.
  item->SetValues({0.1L, 1e-100L, std::numeric_limits<Extended>::quiet_NaN()});
  item->SetRangeMin(1e-100L);
  item->SetRangeMax(1e100L);
  item->SetMin(-3);
  item->SetMax(7);
  item->SetFormula("x+1");
  item->SetUseFormula(true);
  item->SetHelpId(8002);
  item->SetApplyToAll(true);
  item->SetPageId(20002);
  item->SetChoices({1300, 1301, 1302});
  // Written, read, then written again: equal hex means every field survived, including the
  // negative caption identifier and its custom caption.
  const TBytes first = WriteTree(item.get());
  auto back = ReadTreeAs<TBlockData>(first);
  ASSERT_TRUE(back);
  EXPECT_EQ(ToHex(WriteTree(back.get())), ToHex(first));
  EXPECT_EQ(back->CustomCaption(), "Own caption");
  EXPECT_EQ(back->ValueCount(), 3);
}

TEST_F(BlockData, ValuesBeyondTheArrayAndNegativeSets) {
  auto item = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  item->SetValues({1, 2});
  int notified = 0;
  item->OnChange = [&](TBlockData&) { ++notified; };
  EXPECT_EQ(item->GetValue(1), 2);
  EXPECT_EQ(item->GetValue(100), 2) << "the last value stands for missing sets";
  // Index 5 lies past the two values and is ignored. Setting index 1 to its current 2 is no
  // change. Neither call reaches OnChange.
  item->SetValue(5, 9);
  item->SetValue(1, 2);
  EXPECT_EQ(item->Values(), (std::vector<Extended>{1, 2}));
  EXPECT_EQ(notified, 0) << "ignored and equal values do not notify";
  item->SetValue(0, 4);
  EXPECT_EQ(notified, 1);
  // Unlike too large an index, which is ignored or clamped to the last value, a negative index
  // throws for both get and set.
  EXPECT_THROW(item->GetValue(-1), std::out_of_range);
  EXPECT_THROW(item->SetValue(-1, 3), std::out_of_range);

  // Growing {4, 2} to four values appends copies of the last value. Shrinking to 0, or setting an
  // empty list, still leaves one value.
  item->SetValueCount(4);
  EXPECT_EQ(item->Values(), (std::vector<Extended>{4, 2, 2, 2})) << "new sets copy the last value";
  item->SetValueCount(0);
  EXPECT_EQ(item->Values(), (std::vector<Extended>{4})) << "at least one value";
  item->SetValues({});
  EXPECT_EQ(item->ValueCount(), 1);
}

TEST_F(BlockData, CaptionsAndTheCatalogueIdentifier) {
  auto item = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  item->SetCaptionId(1000);
  int notified = 0;
  item->OnChange = [&](TBlockData&) { ++notified; };
  // While the identifier is positive, GetCaption gives the catalogue text for it. Setting that
  // same text is no change and does not notify.
  const std::string catalogue = TranslateNumber(1000);
  EXPECT_EQ(item->GetCaption(), catalogue);
  item->SetCaption(catalogue);
  EXPECT_EQ(notified, 0) << "the current caption changes nothing";

  // Any other text negates the identifier to -1000 and becomes the custom caption.
  // GetCatalogueCaption still gives the text for 1000.
  item->SetCaption("Amplification");
  EXPECT_EQ(item->CaptionId(), -1000);
  EXPECT_EQ(item->GetCaption(), "Amplification");
  EXPECT_EQ(item->GetCatalogueCaption(), catalogue);

  // Setting the catalogue text again brings back 1000 and empties the custom caption. Only these
  // two calls changed anything, so the count is 2.
  item->SetCaption(catalogue);
  EXPECT_EQ(item->CaptionId(), 1000) << "the catalogue text restores the identifier";
  EXPECT_EQ(item->CustomCaption(), "");
  EXPECT_EQ(notified, 2);

  auto plain = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  // With identifier 0, SetCaption leaves the identifier at 0 and GetCaption gives the new text.
  plain->SetCaptionText("Plain");
  EXPECT_EQ(plain->GetCaption(), "Plain");
  plain->SetCaption("Other");
  EXPECT_EQ(plain->CaptionId(), 0);
  EXPECT_EQ(plain->GetCaption(), "Other");
}

TEST_F(BlockData, IntegerOptions) {
  // Halves round to the even neighbour (2.5→2, 3.5→4, -2.5→-2). Both ends of the 32-bit range are
  // accepted: 2147483647.4 rounds to the maximum and -2147483648 is exact.
  const struct {
    Extended Value;
    std::int32_t Expected;
  } good[] = {{2.5L, 2},
              {3.5L, 4},
              {-2.5L, -2},
              {2147483647.4L, 2147483647},
              {-2147483648.0L, -2147483647 - 1}};
  auto item = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  for (const auto& c : good) {
    item->SetValue(0, c.Value);
    EXPECT_EQ(item->AsInteger(), c.Expected) << static_cast<double>(c.Value);
  }
  // NaN, infinity, and any value whose rounding leaves the 32-bit range (2^31 included) must throw
  // EBlockDataError.
  for (Extended bad : {std::numeric_limits<Extended>::quiet_NaN(), 2147483648.0L, -1e300L,
                       std::numeric_limits<Extended>::infinity()}) {
    item->SetValue(0, bad);
    try {
      (void)item->AsInteger();
      ADD_FAILURE() << "no error for " << static_cast<double>(bad);
    } catch (const EBlockDataError& e) {
      // rfind from position 0 returns 0 only when the message starts with the prefix.
      EXPECT_EQ(std::string(e.what()).rfind("TBlockData.GetOption: ", 0), 0u) << e.what();
    }
  }
}

// 1e-100 below and +-1e100 stand for open ends; a range holds only where Min < Max.
TEST_F(BlockData, DisplayRangeOpensTheMarkerBounds) {
  constexpr Extended nan = std::numeric_limits<Extended>::quiet_NaN();
  // -1 marks an absent end, so no case uses -1 as an expected bound. has_value is checked as well
  // as the value.
  constexpr Extended none = -1;  // no end expected
  // clang-format off
  const struct {
    Extended Min, Max;
    Extended Lower, Upper;
  } cases[] = {
      // Min        Max        Lower  Upper
      {1e-100L,    1e100L,    none,  none},   // the sampling period
      {-1e100L,    1e100L,    none,  none},
      {0,          1e100L,    0,     none},
      {1e-100L,    5,         none,  5},
      {-2,         3,         -2,    3},
      {0,          0,         none,  none},   // no range
      {3,          3,         none,  none},
      {4,          2,         none,  none},
      {nan,        2,         none,  none},
  };
  // clang-format on
  auto item = std::unique_ptr<TBlockData>(NewObject<TBlockData>());
  // For {0, 1e100}, 0 is a real lower end and 1e100 is open, so only Lower is set. Min equal to or
  // above Max gives no range at all, and so does a NaN Min, which fails every comparison.
  for (const auto& c : cases) {
    item->SetMin(c.Min);
    item->SetMax(c.Max);
    const TValueRange r = item->DisplayRange();
    SCOPED_TRACE(testing::Message()
                 << static_cast<double>(c.Min) << " .. " << static_cast<double>(c.Max));
    EXPECT_EQ(r.Lower.has_value(), c.Lower != none);
    EXPECT_EQ(r.Upper.has_value(), c.Upper != none);
    EXPECT_EQ(r.Lower.value_or(none), c.Lower);
    EXPECT_EQ(r.Upper.value_or(none), c.Upper);
  }
  item->SetMin(0.002L);
  item->SetMax(2);
  // Scaled(0.001) turns 0.002 .. 2 into 2 .. 2000, dividing each end by the factor. EXPECT_NEAR is
  // used because 0.001 has no exact binary form.
  const TValueRange ms = item->DisplayRange().Scaled(0.001L);
  EXPECT_NEAR(static_cast<double>(*ms.Lower), 2, 1e-12);
  EXPECT_NEAR(static_cast<double>(*ms.Upper), 2000, 1e-9);
}

}  // namespace
}  // namespace cvx
