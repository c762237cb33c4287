// SPDX-License-Identifier: GPL-3.0-or-later
// The tagged value writer and reader: golden bytes, bit-exact reals, the reading rules, bounds
// on every stored length, and hostile input (every prefix and seeded random corruptions of a
// stream holding every kind of value).
#include "base/CVX_ExtStream.h"

#include <gtest/gtest.h>

#include "core/CVX_TestBytes.h"
#include "core/CVX_TestSeed.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cvx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a golden file from the stream test data.
Bytes LoadFile(const std::string& name) { return test::DataFile("stream/" + name); }

template <typename Fn>
Bytes Written(Fn&& write, std::size_t bufferSize = ExtStreamBufferSize) {
  TMemoryStream stream;
  TExtWriter writer(stream, bufferSize);
  write(writer);
  // The explicit flush is needed because the writer's destructor drops buffered bytes.
  writer.FlushBuffer();
  return stream.Bytes();
}

// Comparing the 10 stored bytes instead of values makes NaNs equal to themselves and tells −0 from
// +0.
std::array<std::uint8_t, 10> BitsOf(Extended x) {
  std::array<std::uint8_t, 10> bits{};
  std::memcpy(bits.data(), &x, bits.size());
  return bits;
}

// The text of the read error that ends reading, or "" when reading succeeded.
std::string ReadFailure(const Bytes& bytes, const std::function<void(TExtReader&)>& read) {
  TMemoryStream stream(bytes);
  TExtReader reader(stream);
  try {
    read(reader);
  } catch (const EReadError& e) {
    return e.what();
  }
  return "";
}

// Tag 2 takes 1 byte, 3 takes 2, 4 takes 4 and 19 takes 8. For example, 128 is too big for a
// signed byte, so it becomes 03 80 00, and −129 becomes 03 7F FF.
TEST(ExtWriter, IntegersTakeTheNarrowestTag) {
  struct Case {
    std::int64_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0x02, 0x00}},
      {127, {0x02, 0x7F}},
      {128, {0x03, 0x80, 0x00}},
      {-128, {0x02, 0x80}},
      {-129, {0x03, 0x7F, 0xFF}},
      {32767, {0x03, 0xFF, 0x7F}},
      {32768, {0x04, 0x00, 0x80, 0x00, 0x00}},
      {-32769, {0x04, 0xFF, 0x7F, 0xFF, 0xFF}},
      {std::int64_t{1} << 31, {0x13, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {-(std::int64_t{1} << 31), {0x04, 0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The 32-bit overload is tried only for values it can hold.
    const bool fits32 = c.value >= std::numeric_limits<std::int32_t>::min() &&
                        c.value <= std::numeric_limits<std::int32_t>::max();
    if (fits32) {
      EXPECT_EQ(Written([&](TExtWriter& w) { w.WriteInteger(static_cast<std::int32_t>(c.value)); }),
                c.bytes);
    }
    EXPECT_EQ(Written([&](TExtWriter& w) { w.WriteInteger(c.value); }), c.bytes);
    TMemoryStream stream(c.bytes);
    TExtReader reader(stream);
    // ReadInt64 accepts every narrower tag and sign-extends.
    EXPECT_EQ(reader.ReadInt64(), c.value);
  }
}

TEST(ExtWriter, RealsAreTheirTenBytes) {
  // 1.0 is mantissa 0x8000000000000000 with biased exponent 0x3FFF, stored low byte first after
  // tag 5.
  EXPECT_EQ(Written([](TExtWriter& w) { w.WriteFloat(1.0L); }),
            (Bytes{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x3F}));

  Extended payloadNaN;
  const std::uint8_t nanBits[10] = {0x21, 0x43, 0x65, 0x87, 0, 0, 0, 0xC0, 0xFF, 0xFF};
  std::memcpy(&payloadNaN, nanBits, sizeof nanBits);
  using Limits = std::numeric_limits<Extended>;
  const Extended values[] = {0.1L,
                             1e100L,
                             Limits::max(),
                             Limits::denorm_min(),
                             Limits::min(),
                             Limits::infinity(),
                             -Limits::infinity(),
                             Limits::quiet_NaN(),
                             payloadNaN,
                             -0.0L,
                             -1.0L / 3.0L};
  // Each real is tag 5 followed by exactly its 10 in-memory bytes.
  for (const Extended x : values) {
    const Bytes bytes = Written([&](TExtWriter& w) { w.WriteFloat(x); });
    ASSERT_EQ(bytes.size(), 11u);
    EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(), BitsOf(x).begin()))
        << "written bit for bit";
    TMemoryStream stream(bytes);
    TExtReader reader(stream);
    const Extended back = reader.ReadFloat();
    // Every value except the payload NaN must read back bit for bit.
    if (BitsOf(x) != BitsOf(payloadNaN)) {
      EXPECT_EQ(BitsOf(back), BitsOf(x));
    } else {
      // A NaN reads as the quiet NaN of its sign: the payload is not kept.
      EXPECT_EQ(BitsOf(back), BitsOf(-Limits::quiet_NaN()));
    }
  }
}

// The stored 10 bytes as sign, biased exponent and mantissa (integer bit included).
std::array<std::uint8_t, 10> Pattern(bool negative, unsigned exponent, std::uint64_t mantissa) {
  // Mantissa bytes come first, low first, then sign and exponent in bytes 8–9. Pattern(false,
  // 0x3FFF, 1<<63) gives the bytes of 1.0 above.
  std::array<std::uint8_t, 10> bytes{};
  for (int i = 0; i < 8; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  const unsigned top = (negative ? 0x8000u : 0u) | (exponent & 0x7FFFu);
  bytes[8] = static_cast<std::uint8_t>(top);
  bytes[9] = static_cast<std::uint8_t>(top >> 8);
  return bytes;
}

// Decoding computes the value of the bytes; on this machine the bytes copied into memory are
// the reference for every pattern that is a number of the format.
TEST(ExtendedForm, EveryNumberDecodesToItsValueAndEncodesBack) {
  // The fixed seed is printed so that a failing pattern can be reproduced.
  std::mt19937_64 rng(20261214);
  std::printf("seed 20261214\n");
  constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
  for (int i = 0; i < 200000; ++i) {
    const bool negative = (rng() & 1) != 0;
    // Normal numbers over the whole exponent range, and denormals (exponent 0, no integer bit),
    // with mantissas of random bits and of few bits.
    const bool denormal = i % 8 == 0;
    // Normal exponents run from 1 to 0x7FFE. 0 and 0x7FFF are checked separately below.
    const unsigned exponent = denormal ? 0u : 1u + static_cast<unsigned>(rng() % 0x7FFE);
    std::uint64_t mantissa = rng();
    // Every third mantissa is shifted to leave low zero bits.
    if (i % 3 == 0) mantissa <<= rng() % 64;
    // The integer bit is forced to match the class: set for normals, clear for denormals.
    mantissa = denormal ? mantissa & ~kIntegerBit : mantissa | kIntegerBit;
    const auto bytes = Pattern(negative, exponent, mantissa);
    Extended reference;
    std::memcpy(&reference, bytes.data(), bytes.size());
    // DecodeExtended computes the value from the bytes, and the memcpy copy is the reference it
    // must match.
    const Extended value = DecodeExtended(bytes.data());
    ASSERT_EQ(BitsOf(value), BitsOf(reference))
        << "exponent " << exponent << " mantissa " << mantissa;
    std::array<std::uint8_t, 10> back{};
    // Encoding must give back the original bytes exactly.
    EncodeExtended(value, back.data());
    ASSERT_EQ(back, bytes);
  }

  using Limits = std::numeric_limits<Extended>;
  const auto decode = [](const std::array<std::uint8_t, 10>& bytes) {
    return DecodeExtended(bytes.data());
  };
  EXPECT_EQ(BitsOf(decode(Pattern(false, 0, 0))), BitsOf(0.0L));
  EXPECT_EQ(BitsOf(decode(Pattern(true, 0, 0))), BitsOf(-0.0L));
  EXPECT_EQ(decode(Pattern(false, 0, 1)), Limits::denorm_min());
  // The largest finite value is exponent 0x7FFE with all mantissa bits set.
  EXPECT_EQ(decode(Pattern(false, 0x7FFE, ~std::uint64_t{0})), Limits::max());
  EXPECT_EQ(decode(Pattern(false, 0x7FFF, kIntegerBit)), Limits::infinity());
  EXPECT_EQ(decode(Pattern(true, 0x7FFF, kIntegerBit)), -Limits::infinity());
  // A pseudo-denormal has the value of the normal number with the same mantissa.
  EXPECT_EQ(decode(Pattern(true, 0, kIntegerBit | 5)),
            -std::ldexp(static_cast<Extended>(kIntegerBit | 5), -16445));
  // NaNs keep their sign; patterns that are no number (a pseudo-infinity, a pseudo-NaN, an
  // unnormal) are NaN too, so that no check for finite numbers takes them for one.
  struct TNotANumber {
    const char* Name;
    std::array<std::uint8_t, 10> Bytes;
    bool Negative;
  };
  // The two top mantissa bits set form a quiet NaN. Exponent 0x7FFF with a clear integer bit, or a
  // normal exponent without it, is not a number of the format.
  const TNotANumber notNumbers[] = {
      {"quiet NaN", Pattern(false, 0x7FFF, kIntegerBit | kIntegerBit >> 1), false},
      {"indefinite", Pattern(true, 0x7FFF, kIntegerBit | kIntegerBit >> 1), true},
      {"signalling NaN", Pattern(false, 0x7FFF, kIntegerBit | 1), false},
      {"pseudo-infinity", Pattern(true, 0x7FFF, 0), true},
      {"pseudo-NaN", Pattern(false, 0x7FFF, 12345), false},
      {"unnormal", Pattern(false, 0x3FFF, kIntegerBit >> 1), false},
  };
  for (const TNotANumber& c : notNumbers) {
    const Extended v = decode(c.Bytes);
    EXPECT_TRUE(std::isnan(v)) << c.Name;
    EXPECT_EQ(std::signbit(v), c.Negative) << c.Name;
  }
}

TEST(ExtWriter, StringsTakeTheTagsOfTheirContent) {
  // 255 ASCII characters still fit tag 6, whose length is one byte.
  EXPECT_EQ(Written([](TExtWriter& w) { w.WriteString(std::string(255, 'a')); })[0], 6);
  const Bytes longAscii = Written([](TExtWriter& w) { w.WriteString(std::string(256, 'a')); });
  // 256 characters need tag 12 with a 4-byte length, here 0x100.
  EXPECT_EQ(Bytes(longAscii.begin(), longAscii.begin() + 5), (Bytes{12, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(Written([](TExtWriter& w) { w.WriteString("\xC3\xA9"); }),
            (Bytes{20, 0x02, 0x00, 0x00, 0x00, 0xC3, 0xA9}));
}

// The values of every_value.bin, in order.  Keep in step with make_every_value.py.
struct TEveryValue {
  std::vector<std::int32_t> Ints;
  std::vector<std::int64_t> Int64s;
  // The initial values are the opposite of those expected, so a value that was never read shows up
  // as a failure.
  bool True = false;
  bool False = true;
  std::vector<Extended> Reals;
  std::vector<std::string> Strings;
  TPoint Point;
  TRect Rect;
  std::array<std::uint8_t, 4> Raw{};
  std::string CodePageShort, CodePageLong, Wide;
  Extended RealFromInteger = 0;
  bool BooleanAfter = true;
};

// Each value sits on a side of a tag boundary: 127/128, −128/−129, 32767/32768, −32768/−32769.
const std::int32_t kInts[] = {0,
                              127,
                              128,
                              -128,
                              -129,
                              32767,
                              32768,
                              -32768,
                              -32769,
                              std::numeric_limits<std::int32_t>::max(),
                              std::numeric_limits<std::int32_t>::min()};
// Values just outside the 32-bit range need the 64-bit tag.
const std::int64_t kInt64s[] = {std::int64_t{1} << 31, -(std::int64_t{1} << 31) - 1,
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
const Extended kReals[] = {1.0L,
                           0.1L,
                           1e100L,
                           -2.5L,
                           std::numeric_limits<Extended>::max(),
                           std::numeric_limits<Extended>::denorm_min(),
                           std::numeric_limits<Extended>::infinity(),
                           -std::numeric_limits<Extended>::infinity(),
                           std::numeric_limits<Extended>::quiet_NaN(),
                           0.0L,
                           -0.0L,
                           1.0L / 3.0L};
// 255 and 256 characters straddle the short-string limit. The last string is UTF-8.
const std::string kStrings[] = {"", "Corvix", std::string(255, 'a'), std::string(256, 'b'),
                                "Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x82\xAC"};
const TPoint kPoint{100, -200};
const TRect kRect{-1, 2, 300000, -40000};
const std::array<std::uint8_t, 4> kRaw{0x00, 0x01, 0xFE, 0xFF};

void WriteEverything(TExtWriter& w) {
  // Everything goes inside one list. The golden file holds further values after it that this
  // writer does not produce.
  w.WriteListBegin();
  for (const std::int32_t v : kInts) w.WriteInteger(v);
  for (const std::int64_t v : kInt64s) w.WriteInteger(v);
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  for (const Extended v : kReals) w.WriteFloat(v);
  for (const std::string& s : kStrings) w.WriteString(s);
  w.WritePoint(kPoint);
  w.WriteRect(kRect);
  w.Write(kRaw.data(), kRaw.size());
  w.WriteListEnd();
}

TEveryValue ReadEverything(TExtReader& r) {
  TEveryValue v;
  r.ReadListBegin();
  // The counts come from the constant tables, so reader and writer stay in step.
  for (std::size_t i = 0; i < std::size(kInts); ++i) v.Ints.push_back(r.ReadInteger());
  for (std::size_t i = 0; i < std::size(kInt64s); ++i) v.Int64s.push_back(r.ReadInt64());
  v.True = r.ReadBoolean();
  v.False = r.ReadBoolean();
  for (std::size_t i = 0; i < std::size(kReals); ++i) v.Reals.push_back(r.ReadFloat());
  for (std::size_t i = 0; i < std::size(kStrings); ++i) v.Strings.push_back(r.ReadString());
  v.Point = r.ReadPoint();
  v.Rect = r.ReadRect();
  r.Read(v.Raw.data(), v.Raw.size());
  // A value left inside the list becomes a read error, so hostile input that adds values fails
  // like any other damage.
  if (!r.EndOfList()) throw EReadError(TReadFault::InvalidValue, r.Position());
  r.ReadListEnd();
  // The values after the list are present only in the golden file: code-page strings, a wide
  // string, a real stored as an integer, and a boolean.
  v.CodePageShort = r.ReadString();
  v.CodePageLong = r.ReadString();
  v.Wide = r.ReadString();
  v.RealFromInteger = r.ReadFloat();
  v.BooleanAfter = r.ReadBoolean();
  return v;
}

void ExpectEverything(const TEveryValue& v) {
  EXPECT_EQ(v.Ints, std::vector<std::int32_t>(std::begin(kInts), std::end(kInts)));
  EXPECT_EQ(v.Int64s, std::vector<std::int64_t>(std::begin(kInt64s), std::end(kInt64s)));
  EXPECT_TRUE(v.True);
  EXPECT_FALSE(v.False);
  ASSERT_EQ(v.Reals.size(), std::size(kReals));
  // Reals are compared by bits so that NaN and −0 are checked too.
  for (std::size_t i = 0; i < v.Reals.size(); ++i) EXPECT_EQ(BitsOf(v.Reals[i]), BitsOf(kReals[i]));
  EXPECT_EQ(v.Strings, std::vector<std::string>(std::begin(kStrings), std::end(kStrings)));
  EXPECT_EQ(v.Point, kPoint);
  EXPECT_EQ(v.Rect, kRect);
  EXPECT_EQ(v.Raw, kRaw);
  EXPECT_EQ(v.CodePageShort, kStrings[4]);
  EXPECT_EQ(v.CodePageLong, kStrings[4]);
  EXPECT_EQ(v.Wide, kStrings[4] + "\xF0\x9D\x84\x9E");
  // Read with ReadFloat from an integer tag, which converts.
  EXPECT_EQ(v.RealFromInteger, 1000.0L);
  EXPECT_FALSE(v.BooleanAfter);
}

// Buffer sizes that put value boundaries everywhere relative to the buffer's end.
const std::size_t kBufferSizes[] = {16, 17, 31, 64, ExtStreamBufferSize};

TEST(ExtStream, WriterMatchesTheIndependentEncoding) {
  const Bytes golden = LoadFile("every_value.bin");
  for (const std::size_t size : kBufferSizes) {
    SCOPED_TRACE(size);
    const Bytes written = Written(WriteEverything, size);
    // The writer's output must be an exact prefix of the golden file.
    ASSERT_LE(written.size(), golden.size());
    EXPECT_EQ(written,
              Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(written.size())));
    // Byte 0 is the list-end tag.
    EXPECT_EQ(golden[written.size() - 1], 0) << "the writer's part ends with the list end";
  }
}

TEST(ExtStream, ReaderDecodesEveryValue) {
  const Bytes golden = LoadFile("every_value.bin");
  for (const std::size_t size : kBufferSizes) {
    SCOPED_TRACE(size);
    TMemoryStream stream(golden);
    TExtReader reader(stream, size);
    ExpectEverything(ReadEverything(reader));
    // The whole golden file must be consumed, trailing values included.
    EXPECT_EQ(reader.Remaining(), 0);
  }
  // A file stream is read as well as memory.
  TFileStream file(std::string(CORVIX_TEST_DATA_DIR) + "/stream/every_value.bin", TFileMode::Read);
  TExtReader reader(file);
  ExpectEverything(ReadEverything(reader));
}

TEST(ExtReader, AcceptsOnlyTheTagsOfEachValue) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(TExtReader&)> read;
    std::string failure;
  };
  // The two error texts of EReadError that these tests expect.
  const std::string kInvalid = "Invalid property value";
  const std::string kEnd = "Stream read error";
  const Case cases[] = {
      {"integer from a real",
       {5, 0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F},
       [](TExtReader& r) { r.ReadInteger(); },
       kInvalid},
      {"integer from a 64-bit integer",
       {19, 1, 0, 0, 0, 0, 0, 0, 0},
       [](TExtReader& r) { r.ReadInteger(); },
       kInvalid},
      {"64-bit integer sign-extends",
       {3, 0x00, 0x80},
       [](TExtReader& r) { EXPECT_EQ(r.ReadInt64(), -32768); },
       ""},
      {"real from an integer",
       {2, 0xFB},
       [](TExtReader& r) { EXPECT_EQ(r.ReadFloat(), -5.0L); },
       ""},
      {"real from a string", {6, 0}, [](TExtReader& r) { r.ReadFloat(); }, kInvalid},
      {"boolean true", {9}, [](TExtReader& r) { EXPECT_TRUE(r.ReadBoolean()); }, ""},
      {"boolean from another tag is false and takes one byte",
       {1, 9},
       [](TExtReader& r) {
         // A tag other than True reads as false and uses only its tag byte, so the following 9
         // reads as true.
         EXPECT_FALSE(r.ReadBoolean());
         EXPECT_TRUE(r.ReadBoolean());
       },
       ""},
      {"string from an integer", {2, 1}, [](TExtReader& r) { r.ReadString(); }, kInvalid},
      {"list begin from a list end", {0}, [](TExtReader& r) { r.ReadListBegin(); }, kInvalid},
      {"list end from a list begin", {1}, [](TExtReader& r) { r.ReadListEnd(); }, kInvalid},
      {"end of list consumes nothing",
       {0},
       [](TExtReader& r) {
         // EndOfList only peeks; the list end is still there for ReadListEnd.
         EXPECT_TRUE(r.EndOfList());
         r.ReadListEnd();
       },
       ""},
      {"end of list at the end of the data", {}, [](TExtReader& r) { r.EndOfList(); }, kEnd},
      {"integer cut short", {4, 1, 2}, [](TExtReader& r) { r.ReadInteger(); }, kEnd},
      {"real cut short", {5, 1, 2, 3}, [](TExtReader& r) { r.ReadFloat(); }, kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFailure(c.bytes, c.read), c.failure);
  }
}

TEST(ExtReader, StoredLengthsAreCheckedAgainstTheData) {
  const auto readString = [](TExtReader& r) { r.ReadString(); };
  // Each length is impossible for the bytes that follow or is negative.
  const Bytes lengths[] = {
      {6, 10, 'a', 'b', 'c'},                     // short string longer than the data
      {12, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},          // 2 GiB string
      {12, 0xFF, 0xFF, 0xFF, 0xFF},               // negative length
      {20, 0x00, 0x00, 0x00, 0x80},               // most negative length
      {18, 0x00, 0x00, 0x00, 0x40, 'a', 0},       // 2^30 UTF-16 units: 2 GiB
      {18, 0x02, 0x00, 0x00, 0x00, 'a', 0, 'b'},  // a unit cut in half
  };
  for (const Bytes& bytes : lengths) {
    TMemoryStream stream(bytes);
    TExtReader reader(stream);
    try {
      reader.ReadString();
      ADD_FAILURE() << "a bad length was accepted";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Fault(), TReadFault::StreamRead);
      // The error names the value's start at 0, not where the length check failed.
      EXPECT_EQ(e.Position(), 0) << "the error names where the value starts";
    }
    EXPECT_EQ(ReadFailure(bytes, readString), "Stream read error");
  }

  // A count takes its items' bytes from what remains after it: 98 bytes follow the count 49.
  Bytes counted = {2, 49};
  // 98 bytes follow the 2-byte count.
  counted.resize(100);
  EXPECT_EQ(ReadFailure(counted, [](TExtReader& r) { EXPECT_EQ(r.ReadCount(100), 49); }), "");
  // 49 items of 3 bytes need 147 bytes, more than the 98 left.
  EXPECT_EQ(ReadFailure(counted, [](TExtReader& r) { r.ReadCount(100, 3); }), "Stream read error");
  // 49 exceeds the maximum 48, which is an invalid value rather than a short stream.
  EXPECT_EQ(ReadFailure(counted, [](TExtReader& r) { r.ReadCount(48); }), "Invalid property value");

  TMemoryStream stream(Bytes(100, 0));
  TExtReader reader(stream);
  // 25·4 = 100 fits the 100 bytes exactly, while 26·4 = 104 does not.
  EXPECT_NO_THROW(reader.CheckCount(25, 4));
  EXPECT_THROW(reader.CheckCount(26, 4), EReadError);
  EXPECT_THROW(reader.CheckCount(-1, 4), EReadError);
  // 2^62·8 = 2^65 wraps in 64 bits. The check must refuse it instead of accepting the wrapped
  // product.
  EXPECT_THROW(reader.CheckCount(std::int64_t{1} << 62, 8), EReadError);  // count·size overflows
  std::uint8_t raw[101];
  // A raw read of 101 bytes from 100 fails as a whole.
  EXPECT_THROW(reader.Read(raw, sizeof raw), EReadError);
}

TEST(ExtReader, NestingEndsInAReadErrorBeyondItsLimit) {
  TMemoryStream stream(Bytes(10, 0));
  TExtReader reader(stream);
  {
    // Each TNesting raises the reader's level while it lives.
    std::vector<std::unique_ptr<TExtReader::TNesting>> levels;
    for (int i = 0; i < TExtReader::MaxNesting; ++i)
      levels.push_back(std::make_unique<TExtReader::TNesting>(reader, i));
    EXPECT_EQ(reader.Nesting(), TExtReader::MaxNesting);
    try {
      // The refused level reports the position given to it, 7.
      TExtReader::TNesting tooDeep(reader, 7);
      ADD_FAILURE() << "nested beyond the limit";
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Invalid property value");
      EXPECT_EQ(e.Position(), 7) << "the error names where the nested value starts";
    }
    EXPECT_EQ(reader.Nesting(), TExtReader::MaxNesting) << "a refused level is not entered";
  }
  // Destroying the levels brings the count back to 0, and nesting works again.
  EXPECT_EQ(reader.Nesting(), 0);
  EXPECT_NO_THROW(TExtReader::TNesting(reader, 0));
}

// Reads value after value by its tag until the data ends, as a reader that does not know the
// layout would; raw bytes are skipped one at a time.
void WalkByTags(TExtReader& r) {
  while (r.Remaining() > 0) {
    // NextValue peeks at the tag. Every branch consumes at least one byte, so the walk always
    // ends.
    switch (r.NextValue()) {
      case TValueTag::Null:
        r.ReadListEnd();
        break;
      case TValueTag::List:
        r.ReadListBegin();
        break;
      case TValueTag::Int8:
      case TValueTag::Int16:
      case TValueTag::Int32:
        r.ReadInteger();
        break;
      case TValueTag::Int64:
        r.ReadInt64();
        break;
      case TValueTag::Extended:
        r.ReadFloat();
        break;
      case TValueTag::False:
      case TValueTag::True:
        r.ReadBoolean();
        break;
      case TValueTag::String:
      case TValueTag::LString:
      case TValueTag::WString:
      case TValueTag::Utf8String:
        r.ReadString();
        break;
      // Unknown tags are skipped one byte at a time.
      default: {
        std::uint8_t byte;
        r.Read(&byte, 1);
      }
    }
  }
}

// Runs both readers over the bytes; anything but success or a read error fails the test.
void ReadHostile(const Bytes& bytes, std::size_t bufferSize, bool mustFail) {
  TMemoryStream stream(bytes);
  TExtReader reader(stream, bufferSize);
  bool failed = false;
  try {
    ReadEverything(reader);
  } catch (const EReadError& e) {
    failed = true;
    // A reported position may never lie beyond the data.
    EXPECT_LE(e.Position(), static_cast<std::int64_t>(bytes.size()));
  }
  // Only cut streams must fail, since a random edit can leave a stream that still parses.
  if (mustFail) {
    EXPECT_TRUE(failed) << "a cut stream was read as complete";
  }
  TMemoryStream again(bytes);
  TExtReader walker(again, bufferSize);
  // The walker's read errors are ignored. Only crashes, hangs or other exceptions fail here.
  try {
    WalkByTags(walker);
  } catch (const EReadError&) {
  }
}

using test::TestSeed;

TEST(ExtStream, EveryPrefixEndsInAReadError) {
  const Bytes golden = LoadFile("every_value.bin");
  // Every prefix shorter than the file must fail, since ReadEverything reads up to the last byte.
  for (std::size_t length = 0; length < golden.size(); ++length) {
    SCOPED_TRACE(length);
    // Even lengths use a 16-byte buffer and odd ones the default, so cuts fall at many buffer
    // positions.
    ReadHostile(Bytes(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(length)),
                length % 2 == 0 ? 16 : ExtStreamBufferSize, true);
  }
}

TEST(ExtStream, RandomCorruptionsEndCleanly) {
  const Bytes golden = LoadFile("every_value.bin");
  std::mt19937_64 rng(TestSeed());
  // Uniform over 0 … n−1. n must be positive, which the non-empty check below ensures.
  const auto below = [&rng](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(rng));
  };
  for (int trial = 0; trial < 4000; ++trial) {
    Bytes bytes = golden;
    // One to four edits per trial.
    const int edits = 1 + static_cast<int>(below(4));
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const std::size_t at = below(bytes.size());
      switch (below(5)) {
        case 0:
          bytes[at] = static_cast<std::uint8_t>(below(256));
          break;
        case 1:
          // Values 0 to 20 cover the tags used in this file.
          bytes[at] = static_cast<std::uint8_t>(below(21));
          break;  // a plausible tag
        case 2:   // a length or count turned huge or negative
          // Up to four bytes become 0xFF, stopping at the end of the data.
          for (std::size_t k = at; k < std::min(bytes.size(), at + 4); ++k) bytes[k] = 0xFF;
          break;
        case 3:
          bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       static_cast<std::uint8_t>(below(256)));
          break;
        default:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
          break;
      }
    }
    SCOPED_TRACE(trial);
    // Every third trial uses the 16-byte buffer.
    ReadHostile(bytes, trial % 3 == 0 ? 16 : ExtStreamBufferSize, false);
  }
}

// A device that takes nothing, like a full disk.
class TFullStream final : public TStream {
 public:
  // Reads yield nothing and every write throws, like a full device.
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void*, std::size_t) override { throw EWriteError("Stream write error"); }
  std::int64_t Position() const override { return 0; }
  void Seek(std::int64_t) override {}
  std::int64_t Size() const override { return 0; }
};

TEST(ExtWriter, OnlyAnExplicitFlushWritesAndItsFailureReachesTheCaller) {
  TMemoryStream stream;
  {
    TExtWriter writer(stream);
    writer.WriteInteger(1);
    writer.WriteString("kept");
    // Nothing reaches the stream before FlushBuffer.
    EXPECT_EQ(stream.Size(), 0) << "values wait in the buffer";
    writer.FlushBuffer();
    // 8 bytes: the integer 1 takes 2 (02 01) and "kept" takes 6 (tag 6, length 4, four
    // characters).
    EXPECT_EQ(stream.Size(), 8);
    writer.WriteInteger(2);
  }
  // The integer 2 was never flushed and is lost.
  EXPECT_EQ(stream.Size(), 8) << "the destructor drops what was not flushed";

  TFullStream full;
  TExtWriter small(full);
  small.WriteInteger(7);
  EXPECT_THROW(small.FlushBuffer(), EWriteError);
  TExtWriter large(full, 16);
  const Bytes block(64, 0xAB);
  // A 64-byte block does not fit the 16-byte buffer, so Write itself throws instead of waiting for
  // a flush.
  EXPECT_THROW(large.Write(block.data(), block.size()), EWriteError);

  // On Linux, writes to /dev/full fail for lack of space, so the flush must throw.
  if (std::filesystem::exists("/dev/full")) {
    TFileStream disk("/dev/full", TFileMode::Create);
    TExtWriter writer(disk);
    writer.WriteString("a drawing that does not fit");
    EXPECT_THROW(writer.FlushBuffer(), EWriteError);
  }
}

TEST(ExtStream, DataWrittenAndReadStraightThroughTheStream) {
  const Bytes picture = {0x89, 'P', 'N', 'G'};
  TMemoryStream stream;
  TExtWriter writer(stream, 16);
  writer.WriteInteger(5);
  // The test relies on Stream() passing the buffered integer 5 to the stream first, since the
  // reader finds 5 before the picture.
  writer.Stream().Write(picture.data(), picture.size());
  writer.WriteInteger(7);
  writer.FlushBuffer();

  stream.Seek(0);
  {
    TExtReader reader(stream, 16);
    EXPECT_EQ(reader.ReadInteger(), 5);
    Bytes got(picture.size());
    // The reader's Stream() must likewise give back what the reader has buffered, so the raw read
    // starts right after the 5.
    EXPECT_EQ(reader.Stream().Read(got.data(), got.size()), got.size());
    EXPECT_EQ(got, picture);
    // 6 = 2 bytes of the integer + 4 bytes of the picture.
    EXPECT_EQ(reader.Position(), 6);
    EXPECT_EQ(reader.ReadInteger(), 7);
  }
  // A reader that ends gives back what it buffered: the stream stands after its last value.
  stream.Seek(0);
  {
    TExtReader first(stream);
    first.ReadInteger();
  }
  // Although the reader may buffer ahead, the stream stands at 2, right after the one integer it
  // read.
  EXPECT_EQ(stream.Position(), 2);
}

}  // namespace
}  // namespace cvx
