// SPDX-License-Identifier: GPL-3.0-or-later
// The logical-font record that text objects store as 60 raw bytes and that canvases take to
// create fonts.  In the model its height and width are in model units; a canvas receives a
// copy scaled to device units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cvx {

inline constexpr std::size_t LogFontRecordSize = 60;
inline constexpr std::size_t LogFontFaceSize = 32;

// Field order and sizes are those of the stored record: five little-endian 32-bit integers,
// eight bytes, then the face name.
struct TLogFont {
  std::int32_t Height = 0;       // < 0: character height; > 0: cell height; 0: default size
  std::int32_t Width = 0;        // average character width; 0: natural width
  std::int32_t Escapement = 0;   // direction of the text line, tenths of a degree anticlockwise
  std::int32_t Orientation = 0;  // direction of each character, tenths of a degree
  std::int32_t Weight = 0;       // 0 default, 400 normal, 700 bold
  std::uint8_t Italic = 0;
  std::uint8_t Underline = 0;
  std::uint8_t StrikeOut = 0;
  std::uint8_t CharSet = 0;  // 1: the platform default
  std::uint8_t OutPrecision = 0;
  std::uint8_t ClipPrecision = 0;
  std::uint8_t Quality = 0;  // 3: no antialiasing
  std::uint8_t PitchAndFamily = 0;
  // The stored bytes as they are (Windows-1252), normally ended by a zero byte.  A record read
  // from a file may fill all 32 bytes without one: read it with FaceNameText only.
  std::array<char, LogFontFaceSize> FaceName{};

  friend bool operator==(const TLogFont&, const TLogFont&) = default;

  // The face name up to its first zero byte, at most 32 bytes.
  std::string FaceNameText() const;
  // Stores at most 31 bytes and fills the rest with zero bytes, so the result is always
  // terminated.
  void SetFaceName(std::string_view name);
};

// Arial, height -353 (10 points in model units), weight 400, character set 1.
TLogFont StandardLogFont();

std::array<std::uint8_t, LogFontRecordSize> EncodeLogFont(const TLogFont& font);
// Takes every byte as it is; the face name keeps all 32 bytes, terminated or not.
TLogFont DecodeLogFont(std::span<const std::uint8_t, LogFontRecordSize> bytes);

}  // namespace cvx
