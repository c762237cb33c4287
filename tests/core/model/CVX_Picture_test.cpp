// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/CVX_Picture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "CVX_DrawTest_support.h"

namespace cvx {
namespace {

using test::Hex;
using test::TBytes;
using test::ToHex;

// Reads a whole fixture as raw bytes. A file that cannot be opened gives an empty vector rather
// than an exception.
TBytes ReadFixture(const std::string& name) {
  std::ifstream file(std::string(CORVIX_TEST_DATA_DIR) + "/pictures/" + name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(file), {});
}

// Serialises one picture and returns every byte the memory stream then holds. The writer is
// flushed before Size is taken so that the copy includes everything it buffered.
TBytes Write(const TExtPicture* picture) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObject(writer, picture);
  writer.FlushBuffer();
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), bytes.size());
  return bytes;
}

// Parses the bytes as one picture. The raw pointer from ReadObjectAs goes straight into a
// unique_ptr, and callers assert that it is not null.
std::unique_ptr<TExtPicture> Read(const TBytes& bytes) {
  TMemoryStream stream;
  stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  TExtReader reader(stream);
  return std::unique_ptr<TExtPicture>(ReadObjectAs<TExtPicture>(reader));
}

// The stored form: class name, and a count in front of every image but PNG.
TBytes Stored(const std::string& className, const TBytes& image, bool counted) {
  // For example, a 26-byte image with counted set gives one length byte, then the class name, then
  // 1A 00 00 00 (the count, lowest byte first), then the 26 image bytes.
  TBytes s{static_cast<std::uint8_t>(className.size())};
  s.insert(s.end(), className.begin(), className.end());
  if (counted) {
    const auto n = static_cast<std::uint32_t>(image.size());
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  s.insert(s.end(), image.begin(), image.end());
  return s;
}

class Picture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterPictureClass(); }
};

// Each case gives the file bytes, the class they must be stored under, whether a count precedes
// the image, and the decoded width, where 0 means no image came out.
TEST_F(Picture, ImageFilesGetTheStoredFormOfTheirKind) {
  struct TCase {
    const char* Name;
    TBytes File;
    const char* ClassName;
    bool Counted;
    int Width;  // 0: not decoded
  };
  TBytes bmp = Hex("42 4D 1E 00 00 00 00 00 00 00 1A 00 00 00");
  TBytes emf(44, 0);
  emf[0] = 1;
  emf[40] = ' ';
  emf[41] = 'E';
  emf[42] = 'M';
  emf[43] = 'F';
  const TCase cases[] = {
      {"png", ReadFixture("rgb_3x2.png"), PictureClassPng, false, 3},
      {"jpeg", ReadFixture("quadrants_16x16.jpg"), PictureClassJpeg, true, 16},
      {"bitmap", bmp, PictureClassBitmap, true, 0},
      {"metafile", emf, PictureClassMetafile, true, 0},
      {"damaged png", ReadFixture("bad_zlib.png"), PictureClassPng, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto picture = TExtPicture::FromImageFile(c.File);
    EXPECT_EQ(picture->GraphicClass(), c.ClassName);
    // PNG bytes follow the class name directly; every other kind carries the four-byte count.
    EXPECT_EQ(picture->Stored(), Stored(c.ClassName, c.File, c.Counted));
    EXPECT_EQ(TBytes(picture->ImageBytes().begin(), picture->ImageBytes().end()), c.File);
    const TRgbaImage* image = picture->Image();
    // The damaged PNG keeps its class and its bytes but decodes to nothing, so its width counts as
    // 0.
    EXPECT_EQ(image ? image->Width : 0, c.Width);

    // Written and read back, the bytes stay as they were.
    const TBytes written = Write(picture.get());
    auto read = Read(written);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Stored(), picture->Stored());
    // Comparing hex text makes a mismatch print readable bytes. A second write must repeat the
    // first byte for byte.
    EXPECT_EQ(ToHex(Write(read.get())), ToHex(written));
  }
  // Bytes of no known image kind are refused with std::invalid_argument.
  EXPECT_THROW(TExtPicture::FromImageFile(Hex("00 01 02 03")), std::invalid_argument);
}

TEST_F(Picture, UnknownGraphicsAndEmptyPicturesKeepTheirBytes) {
  const TBytes unknown = Stored("TGIFImage", Hex("47 49 46 38 39 61"), false);
  // An unknown class name, an empty stored form and a single zero byte must all survive a read and
  // a write unchanged, and none of them yields an image.
  for (const TBytes& stored : {unknown, TBytes{}, TBytes{0}}) {
    TBytes bytes = Hex("02 14");  // class identifier 20
    // The length of the stored form follows the class identifier, lowest byte first.
    const auto n = static_cast<std::uint32_t>(stored.size());
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    auto read = Read(bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Image(), nullptr);
    // Only a stored form of more than one byte counts as a graphic.
    EXPECT_EQ(read->HasGraphic(), stored.size() > 1);
    EXPECT_EQ(ToHex(Write(read.get())), ToHex(bytes));
  }
}

// A read that throws part way through must leave the picture as it was: the same stored bytes, the
// same class and a decoded image.
TEST_F(Picture, AFailedReadKeepsThePreviousPicture) {
  auto picture = TExtPicture::FromImageFile(ReadFixture("rgb_3x2.png"));
  const TBytes before = picture->Stored();
  // A JPEG whose inner count runs past the stored bytes.
  const TBytes broken = Hex("0B 00 00 00 0A 54 4A 50 45 47 49 6D 61 67 65 FF");
  TMemoryStream stream;
  stream.Write(broken.data(), broken.size());
  stream.Seek(0);
  TExtReader reader(stream);
  EXPECT_THROW(picture->ReadData(reader), EReadError);
  EXPECT_EQ(picture->Stored(), before);
  EXPECT_EQ(picture->GraphicClass(), PictureClassPng);
  ASSERT_NE(picture->Image(), nullptr);
}

}  // namespace
}  // namespace cvx
