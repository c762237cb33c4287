// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the JPEG fixtures of the picture codec tests with libjpeg.  Built and run once by
// make_pictures.py (which passes the output folder); the results are committed.
#include <jpeglib.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Quadrants of 8 x 8 units each: red, green / blue, white (one colour per DCT block, so little
// ringing).
std::vector<unsigned char> Quadrants() {
  std::vector<unsigned char> rgb(16 * 16 * 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      unsigned char* p = &rgb[(y * 16 + x) * 3];
      const bool right = x >= 8;
      const bool lower = y >= 8;
      if (!lower && !right) {
        p[0] = 255, p[1] = 0, p[2] = 0;
      } else if (!lower) {
        p[0] = 0, p[1] = 255, p[2] = 0;
      } else if (!right) {
        p[0] = 0, p[1] = 0, p[2] = 255;
      } else {
        p[0] = 255, p[1] = 255, p[2] = 255;
      }
    }
  }
  return rgb;
}

void Write(const std::string& path, int width, int height, int components, J_COLOR_SPACE space,
           const std::vector<unsigned char>& pixels, bool progressive, bool adobe) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  // Full chroma resolution keeps the colours of the small quadrants apart.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  if (progressive) {
    jpeg_simple_progression(&info);
  }
  info.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  const int stride = width * components;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&pixels[info.next_scanline * stride]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s output-folder\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::vector<unsigned char> quadrants = Quadrants();
  Write(folder + "/quadrants_16x16.jpg", 16, 16, 3, JCS_RGB, quadrants, false, false);
  Write(folder + "/quadrants_progressive_16x16.jpg", 16, 16, 3, JCS_RGB, quadrants, true, false);

  const std::vector<unsigned char> grey(8 * 8, 100);
  Write(folder + "/grey_8x8.jpg", 8, 8, 1, JCS_GRAYSCALE, grey, false, false);

  // Pure red in Adobe's inverted CMYK (stored 255 - ink): cyan 0, magenta 255, yellow 255,
  // black 0.
  std::vector<unsigned char> cmyk(8 * 8 * 4);
  for (std::size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 255, cmyk[i + 1] = 0, cmyk[i + 2] = 0, cmyk[i + 3] = 255;
  }
  Write(folder + "/red_adobe_cmyk_8x8.jpg", 8, 8, 4, JCS_CMYK, cmyk, false, true);
  return 0;
}
