// SPDX-License-Identifier: GPL-3.0-or-later
// The stored picture of picture objects.
#include "model/CVX_Picture.h"

#include <cstring>
#include <stdexcept>

#include "model/CVX_ClassIds.h"
#include "platform/CVX_PictureCodec.h"

namespace cvx {

namespace {

// Builds, copies, parses and streams the stored bytes of a picture object, keeping them unchanged
// and deriving from them the graphic's class name and the span of the embedded image file.
// FromImageFile assembles the stored form from a raw image file, and ReadData takes it from a
// stream; both end in Parse, which fills m_className, m_imageOffset and m_imageSize and resets the
// decode cache. Image decodes PNG and JPEG on its first call and keeps the result in mutable
// members, so every path that replaces m_stored must also reset m_decoded and m_decodeTried.
// WriteData emits the count and the stored bytes as they are.
std::uint32_t LoadLe32(const std::uint8_t* p) {
  // Lowest byte first; the caller must guarantee four readable bytes. Example: bytes 10 00 00 00
  // give 16.
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The layout LoadLe32 reads back: 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Graphics whose image follows a 32-bit count.
bool HasInnerCount(const std::string& className) {
  // PNG is not listed, so a PNG image runs from just after the class name to the end of the stored
  // bytes.
  return className == PictureClassJpeg || className == PictureClassBitmap ||
         className == PictureClassMetafile;
}

}  // namespace

std::unique_ptr<TExtPicture> TExtPicture::FromImageFile(std::span<const std::uint8_t> file) {
  std::string className;
  // The format is judged from the file's bytes alone; both metafile kinds share one graphic class.
  switch (DetectPictureFormat(file)) {
    case TPictureFormat::Png:
      className = PictureClassPng;
      break;
    case TPictureFormat::Jpeg:
      className = PictureClassJpeg;
      break;
    case TPictureFormat::Bmp:
      className = PictureClassBitmap;
      break;
    case TPictureFormat::Emf:
    case TPictureFormat::Wmf:
      className = PictureClassMetafile;
      break;
    case TPictureFormat::Unknown:
      throw std::invalid_argument("Unknown picture format");
  }
  // Keeps the file 64 bytes under MaxStoredSize, as headroom for the length byte, class name and
  // inner count that precede it.
  if (file.size() > static_cast<std::size_t>(MaxStoredSize) - 64)
    throw std::invalid_argument("Picture too large");
  auto picture = std::make_unique<TExtPicture>();
  auto& s = picture->m_stored;
  // The length prefix is a single byte, followed by the name's characters without a terminator.
  s.push_back(static_cast<std::uint8_t>(className.size()));
  s.insert(s.end(), className.begin(), className.end());
  if (HasInnerCount(className)) AppendLe32(s, static_cast<std::uint32_t>(file.size()));
  s.insert(s.end(), file.begin(), file.end());
  // Fills name, offset and size from the bytes just built; the result is not checked because this
  // function wrote the layout itself.
  picture->Parse();
  return picture;
}

void TExtPicture::Assign(const TPersistent& source) {
  // A source of another type is handed to the base class's Assign.
  const auto* src = dynamic_cast<const TExtPicture*>(&source);
  if (!src) {
    TPersistent::Assign(source);
    return;
  }
  // Copying is done by the source's AssignTo, so both directions share one copy routine.
  src->AssignTo(*this);
}

void TExtPicture::AssignTo(TPersistent& dest) const {
  auto* d = dynamic_cast<TExtPicture*>(&dest);
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  // Self-assignment returns early instead of resetting its own decode cache.
  if (d == this) return;
  d->m_stored = m_stored;
  d->m_className = m_className;
  d->m_imageOffset = m_imageOffset;
  d->m_imageSize = m_imageSize;
  // Decoded pixels are not copied; the destination decodes again on its first Image call.
  d->m_decoded.reset();
  d->m_decodeTried = false;
}

void TExtPicture::Clear() {
  // A single zero byte is an empty class name; Parse then gives offset 1, size 0 and HasGraphic
  // false.
  m_stored.assign(1, 0);
  Parse();
}

std::span<const std::uint8_t> TExtPicture::ImageBytes() const {
  // Parse checked offset and size against m_stored, so the subspan stays inside the vector.
  return std::span<const std::uint8_t>(m_stored).subspan(m_imageOffset, m_imageSize);
}

const TRgbaImage* TExtPicture::Image() const {
  // The flag, not m_decoded, marks the attempt, so a failed decode or a non-decodable class is not
  // retried on every paint.
  if (!m_decodeTried) {
    m_decodeTried = true;
    if (m_className == PictureClassPng || m_className == PictureClassJpeg) {
      try {
        m_decoded =
            m_className == PictureClassPng ? DecodePng(ImageBytes()) : DecodeJpeg(ImageBytes());
      } catch (const EPictureError&) {
        // A damaged image is painted as a placeholder; its bytes are kept as they are.
        m_decoded.reset();
      }
    }
  }
  return m_decoded ? &*m_decoded : nullptr;
}

bool TExtPicture::Parse() {
  m_className.clear();
  m_imageOffset = m_imageSize = 0;
  m_decoded.reset();
  m_decodeTried = false;
  // Empty stored bytes, as in a new object, are valid: no class name and an empty image.
  if (m_stored.empty()) return true;
  const std::size_t length = m_stored[0];
  // Fails when the length byte exceeds 63 or the name runs past the end: 5 stored bytes with a
  // length byte of 10 need 11.
  if (length > MaxClassNameLength || 1 + length > m_stored.size()) return false;
  m_className.assign(reinterpret_cast<const char*>(m_stored.data()) + 1, length);
  std::size_t at = 1 + length;
  std::size_t size = m_stored.size() - at;
  // Example: 110 bytes follow the name and the count says 100; the image is 100 bytes and the 6
  // after it stay in m_stored outside ImageBytes.
  if (HasInnerCount(m_className)) {
    if (size < 4) return false;
    const std::uint32_t count = LoadLe32(m_stored.data() + at);
    at += 4;
    size -= 4;
    if (count > size) return false;
    size = count;
  }
  m_imageOffset = at;
  m_imageSize = size;
  return true;
}

void TExtPicture::ReadData(TExtReader& reader) {
  const std::int64_t start = reader.Position();
  std::uint8_t countBytes[4];
  reader.Read(countBytes, sizeof countBytes);
  // Read as signed, so a count with the top bit set is negative and rejected below.
  const auto count = static_cast<std::int32_t>(LoadLe32(countBytes));
  if (count < 0 || count > MaxStoredSize) throw EReadError(TReadFault::StreamRead, start);
  // Per the header, a count the stream cannot supply is a read error; the check comes before the
  // vector is allocated.
  reader.CheckCount(count, 1);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(count));
  if (count > 0) reader.Read(stored.data(), stored.size());
  std::vector<std::uint8_t> previous;
  // The new bytes are swapped in while the old ones are held, so a broken layout restores the
  // previous bytes and their parse before the throw.
  previous.swap(m_stored);
  m_stored.swap(stored);
  if (!Parse()) {
    m_stored.swap(previous);
    Parse();
    throw EReadError(TReadFault::InvalidValue, start);
  }
}

void TExtPicture::WriteData(TExtWriter& writer) const {
  std::uint8_t countBytes[4];
  const auto count = static_cast<std::uint32_t>(m_stored.size());
  // The same little-endian layout as AppendLe32; the count covers everything in m_stored.
  for (int i = 0; i < 4; ++i) countBytes[i] = static_cast<std::uint8_t>(count >> (8 * i));
  writer.Write(countBytes, sizeof countBytes);
  if (!m_stored.empty()) writer.Write(m_stored.data(), m_stored.size());
}

void RegisterPictureClass() {
  // The reader and writer lambdas cast to TExtPicture, relying on the registry pairing them with
  // objects from the factory lambda.
  RegisterStreamClass(
      [](TPersistent& o, TExtReader& r) { dynamic_cast<TExtPicture&>(o).ReadData(r); },
      [](const TPersistent& o, TExtWriter& w) { dynamic_cast<const TExtPicture&>(o).WriteData(w); },
      []() -> TPersistent* { return new TExtPicture(); }, TExtPicture::StaticClassName,
      ClassIds::TExtPicture);
}

}  // namespace cvx
