// SPDX-License-Identifier: GPL-3.0-or-later
// Coefficient data of rational blocks and its stored layouts.
#include "blocks/CVX_RationalData.h"

#include <algorithm>
#include <cmath>

namespace cvx {
namespace {

constexpr std::size_t kExtendedBytes = ExtendedBytes;
// One slot per power from 0 up to kMaxRationalDegree. The arrays always hold this many entries,
// and the current layout streams only the first degree + 1 of them.
constexpr std::size_t kEntries = kMaxRationalDegree + 1;
// Before version 6: int32 m, int32 n, 32 numerator, 32 denominator and 32 initial values,
// the gain, padded to 980 bytes.
constexpr std::size_t kOldRecordBytes = 980;

// Reports the reader's current position, which lies after the field just read.
[[noreturn]] void Invalid(const TExtReader& reader) {
  throw EReadError(TReadFault::InvalidValue, reader.Position());
}

// Refusing degrees outside 0 … kMaxRationalDegree keeps M + 1 and N + 1 within the coefficient
// arrays.
int ReadDegree(TExtReader& reader) {
  const std::int32_t d = reader.ReadInteger();
  if (d < 0 || d > kMaxRationalDegree) Invalid(reader);
  return d;
}

// Coefficients, initial values and gains are numbers: a stored infinity or NaN is refused at
// the value (position at).
Extended Finite(Extended v, std::int64_t at) {
  if (!std::isfinite(v)) throw EReadError(TReadFault::InvalidValue, at);
  return v;
}

Extended ReadFiniteFloat(TExtReader& reader) {
  const std::int64_t at = reader.Position();
  return Finite(reader.ReadFloat(), at);
}

// Clears every slot first, so entries past count read as 0. With degree 2, count is 3 and slots 3
// and up stay zero. Each value is checked for finiteness at its own start position.
void ReadEntries(TExtReader& reader, std::array<Extended, kEntries>& out, int count) {
  out.fill(0);
  for (int i = 0; i < count; ++i) {
    const std::int64_t at = reader.Position();
    std::uint8_t raw[kExtendedBytes];
    reader.Read(raw, sizeof raw);
    out[static_cast<std::size_t>(i)] = Finite(DecodeExtended(raw), at);
  }
}

// Writes only the first count entries, in the raw encoding that ReadEntries decodes.
void WriteEntries(TExtWriter& writer, const std::array<Extended, kEntries>& in, int count) {
  for (int i = 0; i < count; ++i) {
    std::uint8_t raw[kExtendedBytes];
    EncodeExtended(in[static_cast<std::size_t>(i)], raw);
    writer.Write(raw, sizeof raw);
  }
}

// Builds a little-endian int32 byte by byte, whatever the host byte order or alignment. The bytes
// 01 00 00 00 give 1.
std::int32_t Int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
      static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// The reference cast throws std::bad_cast if the object is not a TRationalData.
void ReadData(TPersistent& obj, TExtReader& reader) {
  dynamic_cast<TRationalData&>(obj).ReadData(reader);
}

void WriteData(const TPersistent& obj, TExtWriter& writer) {
  dynamic_cast<const TRationalData&>(obj).WriteData(writer);
}

TPersistent* Make() { return new TRationalData(); }

}  // namespace

// Clamps instead of failing. With three sets, Set(5) and Set(-1) both give Sets[2]. This relies on
// Sets never being empty, which the constructor, SetCount and ReadData maintain.
const TRationalParamSet& TRationalData::Set(int i) const {
  const int last = Count() - 1;
  return Sets[static_cast<std::size_t>(i < 0 || i > last ? last : i)];
}

TRationalParamSet& TRationalData::Set(int i) {
  return const_cast<TRationalParamSet&>(static_cast<const TRationalData&>(*this).Set(i));
}

// Growing from two sets to four copies set 1 into slots 2 and 3. Shrinking drops the trailing
// sets.
void TRationalData::SetCount(int count) {
  count = std::max(count, 1);
  const TRationalParamSet last = Sets.back();
  Sets.resize(static_cast<std::size_t>(count), last);
}

void TRationalData::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TRationalData*>(&source);
  if (!s) {
    TPersistent::Assign(source);
    return;
  }
  M = s->M;
  N = s->N;
  Sets = s->Sets;
  Changed = s->Changed;
}

// Parses into a local object and copies into this one only at the end. A throw from any check
// therefore leaves M, N and Sets as they were.
void TRationalData::ReadData(TExtReader& reader) {
  TRationalData fresh;
  // Older files hold one fixed-size record: a single set, with all kEntries slots stored whatever
  // the degrees.
  if (reader.FileVersion() < kVersionWithNewBlockLayouts) {
    const std::int64_t start = reader.Position();
    std::uint8_t raw[kOldRecordBytes];
    reader.Read(raw, sizeof raw);
    const std::int32_t m = Int32At(raw), n = Int32At(raw + 4);
    if (m < 0 || m > kMaxRationalDegree || n < 0 || n > kMaxRationalDegree) Invalid(reader);
    fresh.M = m;
    fresh.N = n;
    TRationalParamSet& set = fresh.Sets[0];
    const std::uint8_t* p = raw + 8;
    // The file position of the value p points at, so an error names the value's place in the
    // record.
    const auto at = [&] { return start + (p - raw); };
    for (auto* arr : {&set.B, &set.A, &set.C}) {
      for (std::size_t i = 0; i < kEntries; ++i, p += kExtendedBytes)
        (*arr)[i] = Finite(DecodeExtended(p), at());
    }
    set.K = Finite(DecodeExtended(p), at());
    // Old records carry no parallel gain.
    set.ParallelGain = 0;
  } else {
    fresh.M = ReadDegree(reader);
    fresh.N = ReadDegree(reader);
    const std::int32_t count = reader.ReadInteger();
    // Each set holds at least its two row counts and three coefficients.
    if (count < 1 || count > MaxSets) Invalid(reader);
    reader.CheckCount(count, 2 + 3 * static_cast<std::int64_t>(kExtendedBytes));
    fresh.Sets.assign(static_cast<std::size_t>(count), TRationalParamSet{});
    for (TRationalParamSet& set : fresh.Sets) {
      // Each set repeats its row counts. With M = 2 the first one must be 3.
      if (reader.ReadInteger() != fresh.M + 1 || reader.ReadInteger() != fresh.N + 1)
        Invalid(reader);
      ReadEntries(reader, set.B, fresh.M + 1);
      ReadEntries(reader, set.A, fresh.N + 1);
      ReadEntries(reader, set.C, fresh.N + 1);
      set.K = ReadFiniteFloat(reader);
      // Files before kVersionWithLayoutVersion end a set after K.
      set.ParallelGain =
          reader.FileVersion() < kVersionWithLayoutVersion ? 0 : ReadFiniteFloat(reader);
    }
  }
  M = fresh.M;
  N = fresh.N;
  Sets = std::move(fresh.Sets);
}

// Always writes the newest layout, ParallelGain included, whatever version the data was read from.
void TRationalData::WriteData(TExtWriter& writer) const {
  writer.WriteInteger(static_cast<std::int32_t>(M));
  writer.WriteInteger(static_cast<std::int32_t>(N));
  writer.WriteInteger(static_cast<std::int32_t>(Count()));
  for (const TRationalParamSet& set : Sets) {
    writer.WriteInteger(static_cast<std::int32_t>(M + 1));
    writer.WriteInteger(static_cast<std::int32_t>(N + 1));
    WriteEntries(writer, set.B, M + 1);
    WriteEntries(writer, set.A, N + 1);
    WriteEntries(writer, set.C, N + 1);
    writer.WriteFloat(set.K);
    writer.WriteFloat(set.ParallelGain);
  }
}

void RegisterRationalData() {
  RegisterStreamClass(&ReadData, &WriteData, &Make, TRationalData::StaticClassName, 1318);
}

}  // namespace cvx
