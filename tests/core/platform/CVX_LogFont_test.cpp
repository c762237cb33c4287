// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/CVX_LogFont.h"

#include <gtest/gtest.h>

#include <numeric>

namespace cvx {
namespace {

// The expected array starts zero-filled and only the head is copied in, so every byte after the
// face name must encode as zero.
TEST(LogFont, StandardFontEncodesAsTheStoredRecord) {
  const auto bytes = EncodeLogFont(StandardLogFont());
  std::array<std::uint8_t, LogFontRecordSize> expected{};
  // Height -353, width 0, escapement 0, orientation 0, weight 400, character set 1, "Arial".
  const std::uint8_t head[] = {0x9F, 0xFE, 0xFF, 0xFF, 0, 0,    0,    0,   0,   0,   0,
                               0,    0,    0,    0,    0, 0x90, 0x01, 0,   0,   0,   0,
                               0,    1,    0,    0,    0, 0,    'A',  'r', 'i', 'a', 'l'};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(bytes, expected);
}

// Underline and StrikeOut get values other than 0 and 1, so the record must carry them byte for
// byte. The double round trip checks that decode keeps every field and that encode reproduces the
// bytes.
TEST(LogFont, EveryFieldRoundTripsThroughTheRecord) {
  TLogFont font;
  font.Height = -282;
  font.Width = 17;
  font.Escapement = 900;
  font.Orientation = 2700;
  font.Weight = 700;
  font.Italic = 1;
  font.Underline = 0xFD;
  font.StrikeOut = 0xFE;
  font.CharSet = 238;
  font.OutPrecision = 3;
  font.ClipPrecision = 2;
  font.Quality = 5;
  font.PitchAndFamily = 0x22;
  font.SetFaceName("Small Fonts");
  const auto bytes = EncodeLogFont(font);
  EXPECT_EQ(DecodeLogFont(bytes), font);
  EXPECT_EQ(EncodeLogFont(DecodeLogFont(bytes)), bytes);
}

TEST(LogFont, FaceNameWithoutTerminatorIsReadWithinTheRecord) {
  std::array<std::uint8_t, LogFontRecordSize> bytes{};
  // Fills every byte from offset 28 to the end with consecutive letters starting at 'A'. The face
  // name area is then full with no zero byte, and decoding must stop at the record's end.
  std::iota(bytes.begin() + 28, bytes.end(), std::uint8_t{'A'});  // 32 letters, no zero byte
  const TLogFont font = DecodeLogFont(bytes);
  EXPECT_EQ(font.FaceNameText(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`");
  // The stored bytes stay as they were.
  EXPECT_EQ(EncodeLogFont(font), bytes);
}

// The name is pre-filled with 'x' so the terminator checked below must be written by SetFaceName
// rather than left over from zero initialisation. The 40 letters are cut to 31, leaving the last
// byte for the zero.
TEST(LogFont, SetFaceNameKeepsATerminator) {
  TLogFont font;
  font.FaceName.fill('x');
  font.SetFaceName(std::string(40, 'y'));
  EXPECT_EQ(font.FaceNameText(), std::string(31, 'y'));
  EXPECT_EQ(font.FaceName.back(), '\0');
  font.SetFaceName("");
  EXPECT_EQ(font.FaceNameText(), "");
}

}  // namespace
}  // namespace cvx
