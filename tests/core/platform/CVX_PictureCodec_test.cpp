// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures: tests/data/pictures, made by make_pictures.py there.
#include "platform/CVX_PictureCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace cvx {
namespace {

// The path is built from CORVIX_TEST_DATA_DIR, set at build time. EXPECT_TRUE only records a
// failure, so a missing fixture yields an empty vector and the caller then fails on the empty
// input.
std::vector<std::uint8_t> ReadFixture(const std::string& name) {
  const std::string path = std::string(CORVIX_TEST_DATA_DIR) + "/pictures/" + name;
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// Every channel, alpha included, must be within the tolerance on its own; there is no summed
// distance.
bool Near(const TRgba& a, const TRgba& b, int tolerance) {
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance && std::abs(a.A - b.A) <= tolerance;
}

std::string Show(const TRgba& c) {
  return "(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A) + ")";
}

// Pixels holds Width × Height entries, read at index y × Width + x.
struct TPngCase {
  const char* File;
  int Width;
  int Height;
  std::vector<TRgba> Pixels;  // row by row
};

class PngDecoding : public testing::TestWithParam<TPngCase> {};

// The size assertions stop the test before the loop, so a wrongly sized image never indexes Pixels
// out of range.
TEST_P(PngDecoding, GivesTheExactRgbaPixels) {
  const TPngCase& c = GetParam();
  const TRgbaImage image = DecodePng(ReadFixture(c.File));
  ASSERT_TRUE(image.IsValid());
  ASSERT_EQ(image.Width, c.Width);
  ASSERT_EQ(image.Height, c.Height);
  for (int y = 0; y < c.Height; ++y) {
    for (int x = 0; x < c.Width; ++x) {
      const TRgba& expected = c.Pixels[static_cast<std::size_t>(y * c.Width + x)];
      EXPECT_EQ(image.At(x, y), expected) << x << "," << y << " is " << Show(image.At(x, y));
    }
  }
}

// Builds the 5×5 expected image in the same row-major order. For example, (4,1) is (200, 50, 100,
// 255).
std::vector<TRgba> Adam7Pixels() {
  std::vector<TRgba> pixels;
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      pixels.push_back(
          TRgba{static_cast<std::uint8_t>(x * 50), static_cast<std::uint8_t>(y * 50), 100, 255});
    }
  }
  return pixels;
}

// The expected values show that grey images expand to equal R, G and B, images without alpha get
// 255, palette transparency sets per-entry alpha, and 16-bit grey comes out as 0 and 255.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, PngDecoding,
    testing::Values(
        TPngCase{"rgb_3x2.png",
                 3,
                 2,
                 {{255, 0, 0, 255},
                  {0, 255, 0, 255},
                  {0, 0, 255, 255},
                  {255, 255, 255, 255},
                  {0, 0, 0, 255},
                  {128, 64, 32, 255}}},
        TPngCase{"rgba_2x2.png",
                 2,
                 2,
                 {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {10, 20, 30, 40}}},
        TPngCase{"grey1_8x1.png",
                 8,
                 1,
                 {{255, 255, 255, 255},
                  {0, 0, 0, 255},
                  {255, 255, 255, 255},
                  {255, 255, 255, 255},
                  {0, 0, 0, 255},
                  {0, 0, 0, 255},
                  {255, 255, 255, 255},
                  {0, 0, 0, 255}}},
        TPngCase{
            "palette_trns_3x1.png", 3, 1, {{255, 0, 0, 0}, {0, 255, 0, 200}, {0, 0, 255, 255}}},
        TPngCase{"grey16_2x1.png", 2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        TPngCase{"adam7_rgb_5x5.png", 5, 5, Adam7Pixels()}));

struct TJpegCase {
  const char* File;
  int Width;
  int Height;
  // Expected colours at points, within the tolerance of lossy coding.
  std::vector<std::pair<std::pair<int, int>, TRgba>> Probes;
};

class JpegDecoding : public testing::TestWithParam<TJpegCase> {};

// The tolerance of 12 applies per channel. Only the probed points are checked, not every pixel.
TEST_P(JpegDecoding, GivesTheColoursWithinLossyTolerance) {
  const TJpegCase& c = GetParam();
  const TRgbaImage image = DecodeJpeg(ReadFixture(c.File));
  ASSERT_TRUE(image.IsValid());
  ASSERT_EQ(image.Width, c.Width);
  ASSERT_EQ(image.Height, c.Height);
  for (const auto& [at, expected] : c.Probes) {
    const TRgba actual = image.At(at.first, at.second);
    EXPECT_TRUE(Near(actual, expected, 12))
        << at.first << "," << at.second << " is " << Show(actual);
  }
}

// Points 3 and 12 on a 16×16 picture each lie well inside one quarter, away from the middle lines
// where lossy coding blends the colours.
const std::vector<std::pair<std::pair<int, int>, TRgba>> QuadrantProbes = {
    {{3, 3}, {255, 0, 0, 255}},
    {{12, 3}, {0, 255, 0, 255}},
    {{3, 12}, {0, 0, 255, 255}},
    {{12, 12}, {255, 255, 255, 255}},
};

// The CMYK case must still yield red in RGB, so the decoder has to convert that colour space.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, JpegDecoding,
    testing::Values(TJpegCase{"quadrants_16x16.jpg", 16, 16, QuadrantProbes},
                    TJpegCase{"quadrants_progressive_16x16.jpg", 16, 16, QuadrantProbes},
                    TJpegCase{"grey_8x8.jpg", 8, 8, {{{4, 4}, {100, 100, 100, 255}}}},
                    TJpegCase{"red_adobe_cmyk_8x8.jpg", 8, 8, {{{4, 4}, {255, 0, 0, 255}}}}));

// EXPECT_THROW also fails if some other exception type escapes, so every refusal must come as
// EPictureError.
TEST(PictureCodec, CraftedFilesEndInPictureErrors) {
  const char* const files[] = {
      "bad_huge_side.png",    "bad_too_many_pixels.png",
      "bad_zero_width.png",   "bad_colour_type.png",
      "bad_header_crc.png",   "bad_zlib.png",
      "bad_missing_rows.png", "bad_huge.jpg",
      "bad_no_image.jpg",
  };
  for (const char* file : files) {
    EXPECT_THROW(DecodePicture(ReadFixture(file)), EPictureError) << file;
  }
}

// FAIL is reached only when decoding returns normally. The messages are compared whole: format
// prefix, then width × height.
TEST(PictureCodec, SizeLimitsAreReportedAsSuch) {
  try {
    DecodePicture(ReadFixture("bad_too_many_pixels.png"));
    FAIL() << "no error";
  } catch (const EPictureError& e) {
    EXPECT_EQ(std::string(e.what()), "PNG: unsupported picture size 16000 x 16000");
  }
  try {
    DecodePicture(ReadFixture("bad_huge.jpg"));
    FAIL() << "no error";
  } catch (const EPictureError& e) {
    EXPECT_EQ(std::string(e.what()), "JPEG: unsupported picture size 65000 x 65000");
  }
}

// Every proper prefix of a good file is refused, however it is cut.
TEST(PictureCodec, EveryTruncationFailsCleanly) {
  // The full file must decode first, so any throw below is caused by the cut alone. Lengths run
  // from 0, covering empty input, up to one byte short.
  for (const char* file : {"rgb_3x2.png", "adam7_rgb_5x5.png", "quadrants_16x16.jpg",
                           "quadrants_progressive_16x16.jpg"}) {
    const std::vector<std::uint8_t> bytes = ReadFixture(file);
    ASSERT_NO_THROW(DecodePicture(bytes)) << file;
    for (std::size_t length = 0; length < bytes.size(); ++length) {
      const std::span<const std::uint8_t> prefix(bytes.data(), length);
      EXPECT_THROW(DecodePicture(prefix), EPictureError) << file << " cut at " << length;
    }
  }
}

// Random damage must end in a picture or an EPictureError, never in a crash (the sanitizers
// watch).  Set CORVIX_TEST_SEED to repeat a run.
TEST(PictureCodec, RandomMutationsDecodeOrFailCleanly) {
  // The seed is read as a decimal number from the environment, or else drawn at random. Printing
  // it lets a failing run be repeated with the same damage.
  const char* seedText = std::getenv("CORVIX_TEST_SEED");
  const unsigned seed = seedText != nullptr
                            ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                            : std::random_device{}();
  std::printf("CORVIX_TEST_SEED=%u\n", seed);
  std::mt19937 random(seed);
  for (const char* file : {"rgba_2x2.png", "palette_trns_3x1.png", "quadrants_16x16.jpg",
                           "quadrants_progressive_16x16.jpg", "red_adobe_cmyk_8x8.jpg"}) {
    const std::vector<std::uint8_t> original = ReadFixture(file);
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> bytes = original;
      // One to four bytes are overwritten. A write may pick the same byte twice or store the value
      // already there, so some rounds decode the unchanged file.
      const int changes = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < changes; ++i) {
        bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      }
      try {
        const TRgbaImage image = DecodePicture(bytes);
        // A decode that returns rather than throws must still give a valid image.
        EXPECT_TRUE(image.IsValid()) << file << " round " << round;
      } catch (const EPictureError&) {
      }
    }
  }
}

TEST(PictureCodec, DetectsFormatsFromTheLeadingBytes) {
  // These buffers are only as long as the detector needs: 44 bytes for the EMF case, with 1 first
  // and " EMF" at offset 40, and 14 bytes for BMP with "BM" first.
  std::vector<std::uint8_t> emf(44, 0);
  emf[0] = 1;
  emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
  std::vector<std::uint8_t> wmf = {1, 0, 9, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> bmp(14, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  struct TCase {
    std::vector<std::uint8_t> Bytes;
    TPictureFormat Expected;
  };
  // Detection looks at leading bytes only. A signature cut short, or input shorter than the
  // header, gives Unknown rather than a guess.
  const TCase cases[] = {
      {ReadFixture("rgb_3x2.png"), TPictureFormat::Png},
      {ReadFixture("grey_8x8.jpg"), TPictureFormat::Jpeg},
      {bmp, TPictureFormat::Bmp},
      {emf, TPictureFormat::Emf},
      {wmf, TPictureFormat::Wmf},
      {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, TPictureFormat::Wmf},
      {{0x89, 'P', 'N', 'G'}, TPictureFormat::Unknown},  // cut signature
      {{'B', 'M'}, TPictureFormat::Unknown},
      {{}, TPictureFormat::Unknown},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DetectPictureFormat(c.Bytes), c.Expected) << c.Bytes.size();
  }
  // Being detected does not make a format decodable; these header-only BMP and EMF buffers still
  // end in EPictureError.
  EXPECT_THROW(DecodePicture(bmp), EPictureError);
  EXPECT_THROW(DecodePicture(emf), EPictureError);
}

}  // namespace
}  // namespace cvx
