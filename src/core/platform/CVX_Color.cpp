// SPDX-License-Identifier: GPL-3.0-or-later
// Resolving stored colours to RGB and the default system colour table.
#include "platform/CVX_Color.h"

namespace cvx {

namespace {

constexpr TRgb Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return TRgb{r, g, b}; }

}  // namespace

TSystemColors::TSystemColors()
    : m_rgb{
          Rgb(200, 200, 200),  // scroll bar
          Rgb(58, 110, 165),   // desktop
          Rgb(10, 36, 106),    // active caption
          Rgb(128, 128, 128),  // inactive caption
          Rgb(212, 208, 200),  // menu
          Rgb(255, 255, 255),  // window
          Rgb(0, 0, 0),        // window frame
          Rgb(0, 0, 0),        // menu text
          Rgb(0, 0, 0),        // window text
          Rgb(255, 255, 255),  // caption text
          Rgb(212, 208, 200),  // active border
          Rgb(212, 208, 200),  // inactive border
          Rgb(128, 128, 128),  // application workspace
          Rgb(10, 36, 106),    // highlight
          Rgb(255, 255, 255),  // highlight text
          Rgb(212, 208, 200),  // button face
          Rgb(128, 128, 128),  // button shadow
          Rgb(128, 128, 128),  // grey text
          Rgb(0, 0, 0),        // button text
          Rgb(212, 208, 200),  // inactive caption text
          Rgb(255, 255, 255),  // button highlight
          Rgb(64, 64, 64),     // 3-D dark shadow
          Rgb(212, 208, 200),  // 3-D light
          Rgb(0, 0, 0),        // tooltip text
          Rgb(255, 255, 225),  // tooltip background
          Rgb(0, 0, 0),        // unused slot 25
          Rgb(0, 0, 128),      // hot-tracked item
          Rgb(166, 202, 240),  // gradient of the active caption
          Rgb(192, 192, 192),  // gradient of the inactive caption
          Rgb(10, 36, 106),    // menu highlight
          Rgb(212, 208, 200),  // menu bar
      } {}

TRgb TSystemColors::Get(int index) const {
  if (index < 0 || index >= Count) {
    return TRgb{};
  }
  return m_rgb[static_cast<std::size_t>(index)];
}

void TSystemColors::Set(int index, TRgb rgb) {
  if (index >= 0 && index < Count) {
    m_rgb[static_cast<std::size_t>(index)] = rgb;
  }
}

std::optional<TRgb> ResolveColor(TColor color, const TSystemColors& system) {
  if (color == ColorNone || color == ColorMixed || color == ColorNotPresent) {
    return std::nullopt;
  }
  if (IsSystemColor(color)) {
    return system.Get(static_cast<int>(color & 0xFF));
  }
  return TRgb{static_cast<std::uint8_t>(color & 0xFF),
              static_cast<std::uint8_t>((color >> 8) & 0xFF),
              static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

}  // namespace cvx
