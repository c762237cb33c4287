// SPDX-License-Identifier: GPL-3.0-or-later
// Coefficient data: parameter-set access, the stored layout and its round trip, the layouts
// of versions 8 and 5, and crafted data that must be refused without touching the object.
#include "blocks/CVX_RationalData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "base/CVX_Stream.h"

namespace cvx {
namespace {

// Tests the rational coefficient data. They cover access to parameter sets past the last one,
// growing the set count by copying the last set, and a write/read round trip that must give the
// same bytes. They also read the layouts of versions 8 and 5, check that crafted input throws
// EReadError and leaves a filled object as it was, and stream the object through the class
// registry. Bytes captures what a writer callback produces, ReadInto reads bytes at a chosen file
// version, Raw writes an Extended as its 10 raw bytes, and Fill builds the two-set object that
// most checks compare against.
std::vector<std::uint8_t> Bytes(const std::function<void(TExtWriter&)>& write) {
  TMemoryStream stream;
  {
    TExtWriter writer(stream);
    write(writer);
    // The flush must come before the writer goes out of scope, or buffered bytes would be missing
    // from what TakeBytes returns.
    writer.FlushBuffer();
  }
  return stream.TakeBytes();
}

void ReadInto(TRationalData& data, std::vector<std::uint8_t> bytes, std::int32_t version) {
  TMemoryStream stream(std::move(bytes));
  TExtReader reader(stream);
  // The file version set here decides which layout ReadData expects.
  reader.SetFileVersion(version);
  data.ReadData(reader);
}

void Raw(TExtWriter& w, Extended v) {
  std::uint8_t raw[10];
  // Copies the first 10 bytes of the Extended in memory order, the same 10-byte form the version-5
  // record below holds.
  std::memcpy(raw, &v, 10);
  w.Write(raw, 10);
}

void Fill(TRationalData& d) {
  d.M = 1;
  d.N = 2;
  d.Sets[0].B = {2, 3};
  d.Sets[0].A = {1, 0.5L, 0.25L};
  d.Sets[0].C = {7, -1};
  d.Sets[0].K = 1.5L;
  // Set 0 is filled before the count grows, so set 1 starts as a copy of it and then differs only
  // in ParallelGain and B[1].
  d.SetCount(2);
  d.Sets[1].ParallelGain = 4;
  d.Sets[1].B[1] = -3;
}

TEST(RationalData, SetsBeyondTheLastAreTheLastAndGrowByCopies) {
  TRationalData d;
  Fill(d);
  // Index 5 is past the two sets, so Set returns the last one (B[1] = -3), while set 0 keeps its
  // own B[1] = 3.
  EXPECT_EQ(d.Set(5).B[1], -3);
  EXPECT_EQ(d.Set(0).B[1], 3);
  d.SetCount(4);
  // The new sets 2 and 3 copy set 1, the last set at that moment, so they carry its ParallelGain
  // of 4.
  EXPECT_EQ(d.Sets[3].ParallelGain, 4);
  TRationalData fresh;
  // A fresh object has one set whose B[0], A[0] and K default to 1, with the other coefficients at
  // 0.
  EXPECT_EQ(fresh.Set(0).B[0], 1);
  EXPECT_EQ(fresh.Set(0).A[0], 1);
  EXPECT_EQ(fresh.Set(0).K, 1);
  EXPECT_EQ(fresh.Set(0).A[1], 0);
}

TEST(RationalData, RoundTripGivesIdenticalBytes) {
  TRationalData d;
  Fill(d);
  const auto first = Bytes([&](TExtWriter& w) { d.WriteData(w); });
  TRationalData back;
  ReadInto(back, first, CurrentFileVersion);
  EXPECT_EQ(back.M, 1);
  EXPECT_EQ(back.N, 2);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Sets[0].C[1], -1);
  EXPECT_EQ(back.Sets[1].ParallelGain, 4);
  EXPECT_EQ(back.Sets[0].B[2], 0);  // beyond the degree nothing is stored
  // Writing the object that was read back must give exactly the first bytes, so nothing is lost or
  // added in a round trip.
  EXPECT_EQ(Bytes([&](TExtWriter& w) { back.WriteData(w); }), first);
}

TEST(RationalData, OlderLayouts) {
  // Version 8: no parallel gain.
  const auto v8 = Bytes([](TExtWriter& w) {
    // m = 0, n = 1 and one set, then the row lengths 1 and 2, which match m + 1 and n + 1. After
    // them come b0 = 5, a = (1, 2), c = (9, 0), and K = 3 written as a float.
    for (int i : {0, 1, 1, 1, 2}) w.WriteInteger(i);
    Raw(w, 5);
    Raw(w, 1);
    Raw(w, 2);
    Raw(w, 9);
    Raw(w, 0);
    w.WriteFloat(3);
  });
  TRationalData d8;
  Fill(d8);
  // The object is filled first, so the checks below also show that reading replaces both of its
  // sets, and that ParallelGain is 0 because version 8 has no such field.
  ReadInto(d8, v8, 8);
  EXPECT_EQ(d8.N, 1);
  ASSERT_EQ(d8.Count(), 1);
  EXPECT_EQ(d8.Sets[0].A[1], 2);
  EXPECT_EQ(d8.Sets[0].C[0], 9);
  EXPECT_EQ(d8.Sets[0].K, 3);
  EXPECT_EQ(d8.Sets[0].ParallelGain, 0);

  // Version 5: one fixed record of 980 bytes.
  std::vector<std::uint8_t> v5(980, 0);
  // In the fixed record, m is at offset 0 and n at offset 4. Ten-byte entries start at offset 8: b
  // uses entries 0 to 31, a 32 to 63, c 64 to 95, and K is entry 96. So a3 sits at 8 + 10 * 35 =
  // 358, and the record ends at 978, inside 980.
  v5[0] = 1;  // m
  v5[4] = 3;  // n
  const auto put = [&](std::size_t entry, Extended v) { std::memcpy(&v5[8 + 10 * entry], &v, 10); };
  put(1, -2);      // b1
  put(32 + 3, 4);  // a3
  put(64 + 2, 6);  // c2
  put(96, 0.5L);   // K
  TRationalData d5;
  ReadInto(d5, v5, 5);
  EXPECT_EQ(d5.M, 1);
  EXPECT_EQ(d5.N, 3);
  EXPECT_EQ(d5.Sets[0].B[1], -2);
  EXPECT_EQ(d5.Sets[0].A[3], 4);
  EXPECT_EQ(d5.Sets[0].C[2], 6);
  EXPECT_EQ(d5.Sets[0].K, 0.5L);
}

TEST(RationalData, CraftedDataIsRefusedAndLeavesTheObjectUntouched) {
  const std::vector<std::function<void(TExtWriter&)>> crafted = {
      [](TExtWriter& w) {  // degree 40
        for (int i : {40, 1, 1}) w.WriteInteger(i);
      },
      [](TExtWriter& w) {  // rows that do not match the degrees
        for (int i : {1, 1, 1, 3, 2}) w.WriteInteger(i);
        for (int k = 0; k < 8; ++k) Raw(w, 1);
        w.WriteFloat(1);
        w.WriteFloat(0);
      },
      [](TExtWriter& w) {  // a set count far beyond the data
        for (int i : {0, 0, 2000000000}) w.WriteInteger(i);
      },
      [](TExtWriter& w) {  // no sets
        for (int i : {0, 0, 0}) w.WriteInteger(i);
      },
      [](TExtWriter& w) {  // truncated inside a set
        for (int i : {2, 2, 1, 3, 3}) w.WriteInteger(i);
        Raw(w, 1);
      },
  };
  for (std::size_t k = 0; k < crafted.size(); ++k) {
    SCOPED_TRACE(k);
    TRationalData d;
    Fill(d);
    // Every crafted input must throw. The three checks that follow prove that the filled object
    // kept its degree, both sets, and set 1's own B[1].
    EXPECT_THROW(ReadInto(d, Bytes(crafted[k]), CurrentFileVersion), EReadError);
    EXPECT_EQ(d.M, 1);
    EXPECT_EQ(d.Count(), 2);
    EXPECT_EQ(d.Sets[1].B[1], -3);
  }
  std::vector<std::uint8_t> old(980, 0);
  // m = 32 would need 33 entries of b, but a row of the fixed record holds only 32, so this record
  // is refused.
  old[0] = 32;
  TRationalData d;
  Fill(d);
  EXPECT_THROW(ReadInto(d, old, 5), EReadError);
  // A 100-byte input is shorter than the 980-byte record, so reading runs out of data.
  EXPECT_THROW(ReadInto(d, std::vector<std::uint8_t>(100, 0), 5), EReadError);
  EXPECT_EQ(d.N, 2);
}

TEST(RationalData, StreamsAsRegisteredClass1318) {
  // Registration is needed so that WriteObject and ReadObjectAs can map the object to its class id
  // and back.
  RegisterRationalData();
  TRationalData d;
  Fill(d);
  TMemoryStream stream;
  {
    TExtWriter w(stream);
    WriteObject(w, &d);
    w.FlushBuffer();
  }
  // The stream is rewound so that the reader starts at the object just written.
  stream.Seek(0);
  TExtReader r(stream);
  std::unique_ptr<TRationalData> back(ReadObjectAs<TRationalData>(r));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Sets[1].ParallelGain, 4);
  EXPECT_EQ(FindRegisterRecById(1318)->ClassName, "TRationalData");
}

}  // namespace
}  // namespace cvx
