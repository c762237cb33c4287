// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding the PNG and JPEG pictures that drawings hold into RGBA pixels for painting, and
// recognising picture formats by their bytes.  The bytes are only read: the model keeps a
// picture exactly as it was stored.  Picture bytes come from files and the clipboard, so every
// size is checked and every decoder failure ends in EPictureError.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

#include "platform/CVX_Image.h"

namespace cvx {

enum class TPictureFormat : std::uint8_t {
  Unknown,
  Png,
  Jpeg,
  Bmp,
  Emf,  // enhanced metafile
  Wmf,  // standard metafile, plain or with the placeable header
};

// The format that the leading bytes announce; Unknown for anything else (or too few bytes).
TPictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes);

// A picture that cannot be decoded: damaged, cut short, too large or of an unsupported kind.
// The message says which (in English; callers show their own text around it).
class EPictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Decoded pictures are at most this wide and high, and hold at most MaxPicturePixels pixels
// (128 MiB of RGBA); larger ones are refused before any pixel memory is taken.
inline constexpr int MaxPictureSide = 16384;
inline constexpr std::int64_t MaxPicturePixels = std::int64_t{1} << 25;

// PNG of any colour type and depth (palettes, transparency, 16 bits, interlacing) to 8-bit
// RGBA.  The whole file, up to its end chunk, must be present.  Throws EPictureError.
TRgbaImage DecodePng(std::span<const std::uint8_t> bytes);

// Baseline and progressive JPEG in grey, YCbCr, RGB or CMYK (Adobe's inverted form when the
// Adobe marker says so) to RGBA with opaque alpha.  Data that ends before the end-of-image
// marker is refused.  Throws EPictureError.
TRgbaImage DecodeJpeg(std::span<const std::uint8_t> bytes);

// DecodePng or DecodeJpeg by the detected format; other formats throw EPictureError.
TRgbaImage DecodePicture(std::span<const std::uint8_t> bytes);

}  // namespace cvx
