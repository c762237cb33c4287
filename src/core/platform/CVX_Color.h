// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the model stores them: 32-bit values in the Windows layout (red in the low byte),
// system colours with the top bit set, and the "no colour" value.  Canvases resolve them to
// RGB through a small table of system colours that the user-interface layer may refill.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace cvx {

// 0x00BBGGRR for a plain colour; 0x800000nn for system colour nn.
using TColor = std::uint32_t;

// Transparent: nothing is drawn in it.  Attribute getters return it where the attribute does
// not apply.
inline constexpr TColor ColorNone = 0x1FFFFFFF;
// Markers of combined attributes of a selection (not colours; they resolve to no colour).
inline constexpr TColor ColorMixed = 0x2FFFFFFF;
inline constexpr TColor ColorNotPresent = 0x3FFFFFFF;

inline constexpr TColor ColorBlack = 0x000000;
inline constexpr TColor ColorWhite = 0xFFFFFF;
inline constexpr TColor ColorRed = 0x0000FF;
inline constexpr TColor ColorYellow = 0x00FFFF;
inline constexpr TColor ColorBlue = 0xFF0000;

inline constexpr TColor MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return TColor{red} | (TColor{green} << 8) | (TColor{blue} << 16);
}

// The system colour indexes of the Windows layout (the low byte of a system colour).
enum class TSystemColor : std::uint8_t {
  ScrollBar = 0,
  Background = 1,
  ActiveCaption = 2,
  InactiveCaption = 3,
  Menu = 4,
  Window = 5,
  WindowFrame = 6,
  MenuText = 7,
  WindowText = 8,
  CaptionText = 9,
  ActiveBorder = 10,
  InactiveBorder = 11,
  AppWorkspace = 12,
  Highlight = 13,
  HighlightText = 14,
  BtnFace = 15,
  BtnShadow = 16,
  GrayText = 17,
  BtnText = 18,
  InactiveCaptionText = 19,
  BtnHighlight = 20,
  DarkShadow3D = 21,
  Light3D = 22,
  InfoText = 23,
  InfoBk = 24,
  HotLight = 26,
  GradientActiveCaption = 27,
  GradientInactiveCaption = 28,
  MenuHighlight = 29,
  MenuBar = 30,
};

inline constexpr TColor SystemColor(TSystemColor index) {
  return 0x80000000u | static_cast<TColor>(index);
}

inline constexpr bool IsSystemColor(TColor color) { return (color & 0x80000000u) != 0; }

struct TRgb {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// The RGB values behind the system colours.  Starts with the classic grey desktop scheme, so
// that tests and exports do not depend on the machine; the user-interface layer may fill it
// from the platform's palette.
class TSystemColors {
 public:
  static constexpr int Count = 31;

  TSystemColors();

  // Indexes outside 0 .. Count-1 (possible in colours read from files) give black.
  TRgb Get(int index) const;
  // Ignored for indexes outside the table.
  void Set(int index, TRgb rgb);

 private:
  std::array<TRgb, Count> m_rgb;
};

// The colour as it is painted: nothing for ColorNone and the two markers, the table entry for
// a system colour (its low byte is the index), else the low 24 bits.
std::optional<TRgb> ResolveColor(TColor color, const TSystemColors& system);

}  // namespace cvx
