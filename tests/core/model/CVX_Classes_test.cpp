// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Classes.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace cvx {
namespace {

// SetUpTestSuite registers the container classes once, before any test of the suite looks them up
// or streams them.
class Classes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterContainerClasses(); }

  // Writes obj as an object and reads it back.
  static std::unique_ptr<TPersistent> RoundTrip(const TPersistent& obj, std::vector<std::uint8_t>* bytes = nullptr) {
    // Writes obj as an object and flushes. When bytes is given, the written bytes are copied into
    // it. Then the object is read back from position 0, and the caller owns it.
    TMemoryStream s;
    TExtWriter w(s);
    WriteObject(w, &obj);
    w.FlushBuffer();
    if (bytes) {
      bytes->resize(static_cast<std::size_t>(s.Size()));
      s.Seek(0);
      s.Read(bytes->data(), bytes->size());
    }
    s.Seek(0);
    TExtReader r(s);
    return std::unique_ptr<TPersistent>(ReadObject(r));
  }

  // The serialised form of obj; the object read back is discarded.
  static std::vector<std::uint8_t> Bytes(const TPersistent& obj) {
    std::vector<std::uint8_t> b;
    RoundTrip(obj, &b);
    return b;
  }
};

TEST_F(Classes, RegistryKeepsTheFirstEntryOfAName) {
  // Lookups by name ignore case: "textlist" and "TEXTLIST" both find identifier 1.
  const TRegisterRec* before = FindRegisterRec("textlist");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->ClassId, 1);
  // Registering the name again under 77 is ignored: the first entry keeps identifier 1, and 77
  // stays unknown.
  RegisterStreamClass(nullptr, nullptr, nullptr, "TExtList", 77);
  EXPECT_EQ(FindRegisterRec("TEXTLIST")->ClassId, 1);
  EXPECT_EQ(FindRegisterRecById(77), nullptr);
  EXPECT_EQ(FindRegisterRecById(5)->ClassName, "TExtArray");
  try {
    CreateInstanceByID(4242, nullptr);
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "CreateInstanceByID: ClassID <4242> not registered");
  }
  // An unregistered class fails in WriteObject with its name in the message. CloneByStream refuses
  // it with EClassNotFound.
  TNameList unregistered;
  TMemoryStream s;
  TExtWriter w(s);
  try {
    WriteObject(w, &unregistered);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "WriteObject: Class <TNameList> not registered");
  }
  EXPECT_THROW(CloneByStream(unregistered), EClassNotFound);
}

TEST_F(Classes, ListsRoundTripByItemSize) {
  // An owning list writes each item in full, and a nullptr item reads back as nullptr. The list
  // read back must write exactly the bytes of the original.
  TExtList owning;
  auto* inner = new TExtStringList();
  inner->Strings = {"a", "b"};
  owning.AddObject(inner);
  owning.AddObject(nullptr);
  auto back = RoundTrip(owning);
  auto* list = dynamic_cast<TExtList*>(back.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(dynamic_cast<TExtStringList*>(list->Object(0))->Strings, inner->Strings);
  EXPECT_EQ(list->Object(1), nullptr);
  EXPECT_EQ(Bytes(*list), Bytes(owning));

  // Borrowed items: only count and item size are written, and their owner writes the items
  // after the list (references, at least a byte each); reading gives nil entries.
  TExtList borrowed(0);
  // Item size 0 makes the entries borrowed. The list holds itself and owning, and neither is
  // written as an object.
  borrowed.Add(&borrowed);
  borrowed.Add(&owning);
  TMemoryStream s;
  {
    TExtWriter w(s);
    WriteObject(w, &borrowed);
    EXPECT_EQ(w.Position(), 6);  // class id, count and item size, tag and byte each
    // These two integers follow the list where its owner's references go. With them the list
    // reads; without them the data runs out, as the RoundTrip below shows.
    w.WriteInteger(std::int32_t{0});
    w.WriteInteger(std::int32_t{1});
    w.FlushBuffer();
  }
  s.Seek(0);
  TExtReader r(s);
  std::unique_ptr<TPersistent> b(ReadObject(r));
  auto* bl = dynamic_cast<TExtList*>(b.get());
  ASSERT_EQ(bl->Count(), 2);
  EXPECT_EQ(bl->Get(0), nullptr);
  // Alone, the list claims entries that nothing stands for.
  EXPECT_THROW(RoundTrip(borrowed), EReadError);

  // Item size 3: each entry is a block of three bytes written into the stream, and the block read
  // back must match byte for byte.
  TExtList blocks(3);
  auto* block = new std::uint8_t[3]{1, 2, 3};
  blocks.Add(block);
  auto c = RoundTrip(blocks);
  EXPECT_EQ(std::memcmp(dynamic_cast<TExtList*>(c.get())->Get(0), block, 3), 0);
}

// The text and position of the read error that ends read, or "" when it succeeds.
struct TReadOutcome {
  std::string Error;
  std::int64_t Position = -1;
};

// Runs read over bytes and reports the EReadError that stops it, with the stream position it
// carries. Success leaves Error empty and Position -1. Other exceptions pass through to the test.
TReadOutcome ReadOutcome(const std::vector<std::uint8_t>& bytes,
                         const std::function<void(TExtReader&)>& read) {
  TMemoryStream s(bytes);
  TExtReader r(s);
  try {
    read(r);
  } catch (const EReadError& e) {
    return {e.what(), e.Position()};
  }
  return {};
}

// Writes a stream and remembers where a value of interest starts.
struct TCrafted {
  std::vector<std::uint8_t> Bytes;
  std::int64_t Mark = -1;
};

// Passes write the writer and the mark to set, then flushes before taking the bytes so nothing
// buffered is lost.
TCrafted Craft(const std::function<void(TExtWriter&, std::int64_t&)>& write) {
  TMemoryStream s;
  TExtWriter w(s);
  TCrafted c;
  write(w, c.Mark);
  w.FlushBuffer();
  c.Bytes = s.Bytes();
  return c;
}

void Ints(TExtWriter& w, std::initializer_list<std::int32_t> values) {
  for (const std::int32_t v : values) w.WriteInteger(v);
}

// A TExtList of item size 0 that claims 2^22 entries (32 MiB of pointers) in 9 bytes; countAt
// receives where its count starts.
void WriteEmptyList(TExtWriter& w, std::int64_t* countAt = nullptr) {
  w.WriteInteger(std::int32_t{1});
  if (countAt) *countAt = w.Position();
  // 2^22 = 4194304 entries with item size 0, and nothing after them backs those entries.
  w.WriteInteger(std::int32_t{1} << 22);
  w.WriteInteger(std::int32_t{0});
}

// Counts are bounded by the bytes that follow, and items are refused by their class before
// anything of them is read: a stored list cannot make the reader allocate what the file does
// not hold.  Each case names the error and where it must point.
TEST_F(Classes, ListsAreCheckedItemByItemAndCountsAgainstTheData) {
  const std::string kInvalid = "Invalid property value", kEnd = "Stream read error";
  // rows takes TExtStringList items, at most 100, and its last argument lets an entry be empty.
  // arrays takes TDataArray items, at most 100, and refuses an empty entry.
  const auto rows = [](TExtReader& r) { ReadOwnedListOf<TExtStringList>(r, 100, true); };
  const auto arrays = [](TExtReader& r) { ReadOwnedListOf<TDataArray>(r, 100); };
  struct TCase {
    const char* Name;
    TCrafted Stream;
    std::function<void(TExtReader&)> Read;
    std::string Error;  // "" for a stream that must be read
  };
  // clang-format off
  const TCase cases[] = {
      {"an empty list of 2^22 entries alone",
       Craft([](TExtWriter& w, std::int64_t& at) { WriteEmptyList(w, &at); }),
       [](TExtReader& r) { delete ReadObject(r); }, kEnd},
      {"a list item that is a list, refused by its class",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // A list of 3 objects (item size -1 marks an object list) whose first item is a class 7
         // string list. The second item is a list, refused at its class identifier, so neither
         // 2^22-entry list is read.
         Ints(w, {1, 3, -1, 7});
         w.WriteListBegin(); w.WriteString("a"); w.WriteListEnd();
         at = w.Position();
         WriteEmptyList(w);
         WriteEmptyList(w);
       }),
       rows, kInvalid},
      {"no object where one is required",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // Count 1 of objects, then 0 for no object, which a TDataArray list refuses at that 0.
         Ints(w, {1, 1, -1}); at = w.Position(); Ints(w, {0});
       }),
       arrays, kInvalid},
      {"no object where the list allows it",
       Craft([](TExtWriter& w, std::int64_t&) { Ints(w, {1, 1, -1, 0}); }),
       rows, ""},
      {"more items than the list may hold",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // Count 101 exceeds the limit of 100 and is refused at the count, before any item is
         // read.
         Ints(w, {1}); at = w.Position(); Ints(w, {101, -1});
         for (int i = 0; i < 101; ++i) Ints(w, {0});
       }),
       rows, kInvalid},
      {"more items than the data holds",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // The list claims 50 entries but only 48 follow. The error must point at the count, not
         // at the place where the data ends.
         Ints(w, {1}); at = w.Position(); Ints(w, {50, -1});
         for (int i = 0; i < 48; ++i) Ints(w, {0});
       }),
       rows, kEnd},
      {"a list of blocks for a list of objects",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // Item size 1 makes this a list of one-byte blocks, which a list of string lists refuses
         // at that size.
         Ints(w, {1, 1}); at = w.Position(); Ints(w, {1}); w.Write("x", 1);
       }),
       rows, kInvalid},
      {"another class for a list",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // Class 7 where a list is required is refused at its identifier.
         at = w.Position(); Ints(w, {7}); w.WriteListBegin(); w.WriteListEnd();
       }),
       rows, kInvalid},
      {"an object of another class, refused before its data",
       Craft([](TExtWriter& w, std::int64_t& at) { at = w.Position(); WriteEmptyList(w); }),
       [](TExtReader& r) { delete ReadObjectAs<TExtStringList>(r); }, kInvalid},
      {"borrowed entries, each followed by its reference",
       Craft([](TExtWriter& w, std::int64_t&) { Ints(w, {1, 2, 0, 5, -1}); }),
       [](TExtReader& r) { EXPECT_EQ(ReadBorrowedListHead(r, 2), 2); }, ""},
      {"borrowed entries without their references",
       Craft([](TExtWriter& w, std::int64_t& at) { WriteEmptyList(w, &at); }),
       [](TExtReader& r) { ReadBorrowedListHead(r, 2); }, kEnd},
      {"borrowed entries in a list of objects",
       Craft([](TExtWriter& w, std::int64_t& at) {
         // Item size -1 declares a list of objects, which ReadBorrowedListHead refuses at that
         // size.
         Ints(w, {1, 0}); at = w.Position(); Ints(w, {-1});
       }),
       [](TExtReader& r) { ReadBorrowedListHead(r, 2); }, kInvalid},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TReadOutcome outcome = ReadOutcome(c.Stream.Bytes, c.Read);
    EXPECT_EQ(outcome.Error, c.Error);
    // Only failing cases are checked for position; the other cases leave Mark at -1.
    if (!c.Error.empty()) {
      EXPECT_EQ(outcome.Position, c.Stream.Mark);
    }
  }
}

// Lists in lists: exactly as deep as the reader allows reads, one level more is refused at the
// class identifier of the level too deep.
TEST_F(Classes, NestingDeeperThanTheReaderAllowsIsARefusal) {
  // Each level writes class 1, a count of 1 (0 at the innermost) and item size -1, so each level
  // holds the next as its only item. The mark falls on the class identifier of level MaxNesting +
  // 1.
  const auto nested = [](int depth) {
    return Craft([depth](TExtWriter& w, std::int64_t& at) {
      for (int level = 1; level <= depth; ++level) {
        if (level == TExtReader::MaxNesting + 1) at = w.Position();
        w.WriteInteger(std::int32_t{1});
        w.WriteInteger(std::int32_t{level < depth ? 1 : 0});
        w.WriteInteger(std::int32_t{-1});
      }
    });
  };
  const TCrafted deepest = nested(TExtReader::MaxNesting);
  EXPECT_EQ(ReadOutcome(deepest.Bytes, [](TExtReader& r) { delete ReadObject(r); }).Error, "");
  // 50000 levels must fail at the same mark as MaxNesting + 1, so the read stops at the first
  // level too deep.
  for (const int depth : {TExtReader::MaxNesting + 1, 50000}) {
    SCOPED_TRACE(depth);
    const TCrafted tooDeep = nested(depth);
    const TReadOutcome outcome =
        ReadOutcome(tooDeep.Bytes, [](TExtReader& r) { delete ReadObject(r); });
    EXPECT_EQ(outcome.Error, "Invalid property value");
    EXPECT_EQ(outcome.Position, tooDeep.Mark);
  }
}

TEST_F(Classes, SortedListWithDuplicatesFindsItemsByIdentity) {
  TSortedIntList ints;
  // AddInt returns the insert index: 5 goes to 0, then 1 goes to 0 ahead of it. A second 5 is
  // refused with -1 until Duplicates is set, and then goes in at 1.
  EXPECT_EQ(ints.AddInt(5), 0);
  EXPECT_EQ(ints.AddInt(1), 0);
  EXPECT_EQ(ints.AddInt(5), -1);
  ints.Duplicates = true;
  EXPECT_EQ(ints.AddInt(5), 1);
  EXPECT_EQ(ints.Count(), 3);

  TNameList names;
  // Key 7 is refused a second time, so the count stays 2. The stored text comes back with its CR
  // LF as a single space.
  names.Add(7, "seven\r\nlines");
  names.Add(3, "three");
  names.Add(7, "again");
  std::string text;
  ASSERT_TRUE(names.Lookup(7, text));
  EXPECT_EQ(text, "seven lines");
  EXPECT_FALSE(names.Lookup(4, text));
  EXPECT_EQ(names.Count(), 2);

  names.Duplicates = true;
  // With Duplicates set, both records keep key 9. IndexOfItem finds each one by its pointer rather
  // than its key, giving two different indexes.
  auto* first = new TNameRec{9, "a"};
  auto* second = new TNameRec{9, "b"};
  names.AddSorted(first);
  names.AddSorted(second);
  ASSERT_GE(names.IndexOfItem(first), 0);
  ASSERT_GE(names.IndexOfItem(second), 0);
  EXPECT_NE(names.IndexOfItem(first), names.IndexOfItem(second));
  EXPECT_EQ(static_cast<const TNameRec*>(names.Get(names.IndexOfItem(first)))->Text, "a");
  EXPECT_EQ(static_cast<const TNameRec*>(names.Get(names.IndexOfItem(second)))->Text, "b");
}

TEST_F(Classes, TypedArraysCheckIndexesAndRoundTrip) {
  TExtArray ext;
  ext.SetCount(3);
  ext.SetData(0, 0.1L);
  // -1e4000 lies beyond double range, so reading it back exactly shows the extended value is
  // stored whole. The unset element 1 reads 0.
  ext.SetData(2, -1e4000L);
  ext.Name = "values";
  auto back = RoundTrip(ext);
  auto* e = dynamic_cast<TExtArray*>(back.get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetData(0), 0.1L);
  EXPECT_EQ(e->GetData(1), 0);
  EXPECT_EQ(e->GetData(2), -1e4000L);
  EXPECT_TRUE(e->SameArray(ext));
  EXPECT_EQ(Bytes(*e), Bytes(ext));

  TCpxArray cpx;
  cpx.SetCount(1);
  cpx.SetData(0, {1.5L, -2.5L});
  EXPECT_EQ(cpx.GetData(0).Im, -2.5L);

  TIntArray ints;
  ints.SetCount(2);
  EXPECT_EQ(ints.Inc(1), 1);
  struct TAccess {
    const char* Text;
    std::function<void()> Call;
  };
  // Each out-of-range index throws std::out_of_range whose text names the class and method.
  // Indexes are refused on both sides, at -1 and at Count or beyond.
  const TAccess bad[] = {
      {"TIntArray.SetData", [&] { ints.SetData(2, 0); }},
      {"TIntArray.GetData", [&] { ints.GetData(-1); }},
      {"TIntArray.Inc", [&] { ints.Inc(5); }},
      {"TExtArray.GetData", [&] { ext.GetData(3); }},
      {"TCpxArray.SetData", [&] { cpx.SetData(1, {}); }},
  };
  for (const auto& b : bad) {
    try {
      b.Call();
      ADD_FAILURE() << b.Text;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), b.Text);
    }
  }
  // A negative count is refused with runtime_error, and afterwards Count is 0, not the earlier 2.
  EXPECT_THROW(ints.SetCount(-1), std::runtime_error);
  EXPECT_EQ(ints.Count, 0);

  TDataArray plain;
  plain.SetCount(2);
  // Kind 2 gives 10-byte elements, and Data becomes Count × ElementSize = 20 bytes even though the
  // count was set first.
  plain.SetKind(2);
  EXPECT_EQ(plain.ElementSize, 10);
  EXPECT_EQ(plain.Count, 2);
  EXPECT_EQ(plain.Data.size(), 20u);
}

TEST_F(Classes, PointArrayRecognisesRectangles) {
  struct TCase {
    std::vector<TPoint> Points;
    bool Rectangle;
  };
  // A fifth point equal to the first still counts as a rectangle. A fifth point elsewhere, a
  // slanted edge, only three points, or collinear points do not.
  const TCase cases[] = {
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true},
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {0, 0}}, true},
      {{{0, 0}, {10, 0}, {10, 5}, {0, 5}, {1, 0}}, false},
      {{{0, 0}, {10, 1}, {10, 5}, {0, 5}}, false},
      {{{0, 0}, {10, 0}, {10, 5}}, false},
      {{{0, 0}, {10, 0}, {20, 0}, {0, 0}}, false},
  };
  for (const auto& c : cases) {
    TPtArray a;
    a.SetCount(static_cast<std::int32_t>(c.Points.size()));
    for (std::size_t i = 0; i < c.Points.size(); ++i) a.SetData(static_cast<std::int32_t>(i), c.Points[i]);
    EXPECT_EQ(a.IsRectangle(), c.Rectangle) << c.Points.size();
  }
}

TEST_F(Classes, StoredSizesAreCheckedAgainstClassAndData) {
  struct TCase {
    const char* Name;
    std::function<void(TExtWriter&)> Write;
  };
  const TCase cases[] = {
      {"int array with 10-byte elements",
       [](TExtWriter& w) {
         // The int array's stored element size of 10 is refused by its class.
         w.WriteInteger(std::int32_t{3});
         w.WriteInteger(std::int32_t{0});
         w.WriteInteger(std::int32_t{10});
         w.WriteInteger(std::int32_t{1});
         w.WriteString("");
         w.Write("0123456789", 10);
       }},
      {"array larger than the data",
       [](TExtWriter& w) {
         // A count of 100000000 ten-byte elements claims far more data than the stream holds.
         w.WriteInteger(std::int32_t{5});
         w.WriteInteger(std::int32_t{2});
         w.WriteInteger(std::int32_t{10});
         w.WriteInteger(std::int32_t{100000000});
         w.WriteString("");
       }},
      {"list of huge blocks",
       [](TExtWriter& w) {
         w.WriteInteger(std::int32_t{1});
         w.WriteInteger(std::int32_t{2});
         // Each block claims 2000000000 bytes.
         w.WriteInteger(std::int32_t{2000000000});
       }},
      {"list with too many borrowed items",
       [](TExtWriter& w) {
         w.WriteInteger(std::int32_t{1});
         // Two billion borrowed entries with no references behind them.
         w.WriteInteger(std::int32_t{2000000000});
         w.WriteInteger(std::int32_t{0});
       }},
      {"string list cut short",
       [](TExtWriter& w) {
         // The string list lacks its list end.
         w.WriteInteger(std::int32_t{7});
         w.WriteListBegin();
         w.WriteString("a");
       }},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    TExtWriter w(s);
    c.Write(w);
    w.FlushBuffer();
    s.Seek(0);
    TExtReader r(s);
    // delete frees whatever an unexpectedly successful read returns.
    EXPECT_THROW(delete ReadObject(r), EReadError) << c.Name;
  }
}

}  // namespace
}  // namespace cvx
