// SPDX-License-Identifier: GPL-3.0-or-later
// TExtPicture, the stored picture of a picture object (class identifier 20).  Its bytes are
// kept exactly as they were read, so a drawing written again carries them unchanged; PNG and
// JPEG graphics are decoded for painting, other kinds (bitmaps, metafiles, unknown classes)
// stay opaque.  The stored form: a 32-bit little-endian count n, then n bytes holding the
// graphic's class name as a length-prefixed string and the graphic's own data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/CVX_Classes.h"
#include "platform/CVX_Image.h"

namespace cvx {

// The graphic class names of the stored form.
inline constexpr const char* PictureClassPng = "TPNGObject";
inline constexpr const char* PictureClassJpeg = "TJPEGImage";
inline constexpr const char* PictureClassBitmap = "TExtBitmap";
inline constexpr const char* PictureClassMetafile = "TExtMetaFile";

class TExtPicture : public TPersistent {
  CVX_STREAMABLE(TExtPicture)
 public:
  // The largest stored picture that is read (256 MiB); larger counts are read errors.
  static constexpr std::int64_t MaxStoredSize = std::int64_t{1} << 28;
  // Class names are at most this long.
  static constexpr std::size_t MaxClassNameLength = 63;

  TExtPicture() = default;

  // A picture holding the image file: PNG and JPEG, Windows bitmaps and metafiles are
  // recognised by their bytes.  Throws std::invalid_argument for anything else.
  static std::unique_ptr<TExtPicture> FromImageFile(std::span<const std::uint8_t> file);

  void Assign(const TPersistent& source) override;

  // Holds no graphic (stored as an empty class name).
  void Clear();
  // The stored bytes after the count.
  const std::vector<std::uint8_t>& Stored() const { return m_stored; }
  bool HasGraphic() const { return !m_className.empty(); }
  // The graphic's class name ("TPNGObject", ...), empty for no graphic.
  const std::string& GraphicClass() const { return m_className; }
  // The image file inside the stored bytes (the PNG, JPEG, BMP or metafile image).
  std::span<const std::uint8_t> ImageBytes() const;
  // The decoded pixels of a PNG or JPEG graphic; nothing for other kinds or when the image
  // cannot be decoded.  Decoded once and kept.
  const TRgbaImage* Image() const;

  // Reads the stored form; throws EReadError when the count does not fit the stream or the
  // class name or an inner count does not fit the stored bytes.
  void ReadData(TExtReader& reader);
  void WriteData(TExtWriter& writer) const;

 protected:
  void AssignTo(TPersistent& dest) const override;

 private:
  // Splits m_stored into class name and image; false when the layout is broken.
  bool Parse();

  std::vector<std::uint8_t> m_stored;
  std::string m_className;
  std::size_t m_imageOffset = 0;
  std::size_t m_imageSize = 0;
  mutable std::optional<TRgbaImage> m_decoded;
  mutable bool m_decodeTried = false;
};

// Registers TExtPicture (identifier 20) with its own routines.  Idempotent.
void RegisterPictureClass();

}  // namespace cvx
