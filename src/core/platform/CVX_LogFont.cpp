// SPDX-License-Identifier: GPL-3.0-or-later
// The 60-byte logical-font record: encoding, decoding and the face name.
#include "platform/CVX_LogFont.h"

#include <algorithm>
#include <cstring>

namespace cvx {

namespace {

// Writes the least significant byte first through the unsigned bit pattern, so a negative value
// keeps its two's-complement form: -353 becomes the bytes 9F FE FF FF.
void PutInt32(std::uint8_t* out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

// Reassembles the four bytes in the same order; the final cast turns the assembled 0xFFFFFE9F back
// into -353.
std::int32_t GetInt32(const std::uint8_t* in) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits |= std::uint32_t{in[i]} << (8 * i);
  }
  return static_cast<std::int32_t>(bits);
}

}  // namespace

std::string TLogFont::FaceNameText() const {
  // With no zero byte anywhere in the array, find returns end and all 32 bytes become the text.
  const auto end = std::find(FaceName.begin(), FaceName.end(), '\0');
  return std::string(FaceName.begin(), end);
}

void TLogFont::SetFaceName(std::string_view name) {
  // Clearing first removes the tail of a longer earlier name; copying at most 31 bytes leaves the
  // last byte zero.
  FaceName.fill('\0');
  const std::size_t count = std::min(name.size(), LogFontFaceSize - 1);
  std::copy_n(name.begin(), count, FaceName.begin());
}

TLogFont StandardLogFont() {
  TLogFont font;
  font.Height = -353;
  font.Weight = 400;
  font.CharSet = 1;
  font.SetFaceName("Arial");
  return font;
}

// Offsets follow the record: five integers at 0 to 19, eight single bytes at 20 to 27, and the
// face name at 28 to 59, which fills the 60 bytes exactly.
std::array<std::uint8_t, LogFontRecordSize> EncodeLogFont(const TLogFont& font) {
  std::array<std::uint8_t, LogFontRecordSize> bytes{};
  PutInt32(&bytes[0], font.Height);
  PutInt32(&bytes[4], font.Width);
  PutInt32(&bytes[8], font.Escapement);
  PutInt32(&bytes[12], font.Orientation);
  PutInt32(&bytes[16], font.Weight);
  bytes[20] = font.Italic;
  bytes[21] = font.Underline;
  bytes[22] = font.StrikeOut;
  bytes[23] = font.CharSet;
  bytes[24] = font.OutPrecision;
  bytes[25] = font.ClipPrecision;
  bytes[26] = font.Quality;
  bytes[27] = font.PitchAndFamily;
  std::memcpy(&bytes[28], font.FaceName.data(), LogFontFaceSize);
  return bytes;
}

TLogFont DecodeLogFont(std::span<const std::uint8_t, LogFontRecordSize> bytes) {
  TLogFont font;
  font.Height = GetInt32(&bytes[0]);
  font.Width = GetInt32(&bytes[4]);
  font.Escapement = GetInt32(&bytes[8]);
  font.Orientation = GetInt32(&bytes[12]);
  font.Weight = GetInt32(&bytes[16]);
  font.Italic = bytes[20];
  font.Underline = bytes[21];
  font.StrikeOut = bytes[22];
  font.CharSet = bytes[23];
  font.OutPrecision = bytes[24];
  font.ClipPrecision = bytes[25];
  font.Quality = bytes[26];
  font.PitchAndFamily = bytes[27];
  std::memcpy(font.FaceName.data(), &bytes[28], LogFontFaceSize);
  return font;
}

}  // namespace cvx
