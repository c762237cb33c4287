// SPDX-License-Identifier: GPL-3.0-or-later
// A decoded picture in memory: what the picture codec produces and what a canvas draws into a
// rectangle.  The stored bytes of a picture stay with the model; this is only their pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvx {

struct TRgba {
  std::uint8_t R = 0;
  std::uint8_t G = 0;
  std::uint8_t B = 0;
  std::uint8_t A = 0;
  friend bool operator==(const TRgba&, const TRgba&) = default;
};

// Rows from top to bottom, four bytes per pixel in the order R, G, B, A, alpha not
// premultiplied, no padding: Pixels holds exactly Width * Height * 4 bytes.
struct TRgbaImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;

  bool IsValid() const {
    return Width > 0 && Height > 0 &&
           Pixels.size() == static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height) * 4;
  }

  // The caller keeps x and y inside the image.
  TRgba At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                           static_cast<std::size_t>(x)) *
                          4;
    return TRgba{Pixels[i], Pixels[i + 1], Pixels[i + 2], Pixels[i + 3]};
  }
};

}  // namespace cvx
