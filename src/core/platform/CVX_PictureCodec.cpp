// SPDX-License-Identifier: GPL-3.0-or-later
// PNG decoding with libpng and JPEG decoding with libjpeg.  Both libraries report fatal errors
// by longjmp.  Each jump lands in a small function that holds no object with a destructor
// (only the library calls between its setjmp and its return), so no C++ frame with live
// objects is ever skipped; the C++ caller frees everything and throws EPictureError.
#include "platform/CVX_PictureCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace cvx {

namespace {

// Size of the message buffers; CopyMessage cuts longer texts to fit and keeps the terminating
// zero.
constexpr std::size_t MessageSize = 200;
// Ancillary chunks (text, colour profiles) may not make libpng take more than this at once.
constexpr png_alloc_size_t MaxPngChunkMemory = 8 * 1024 * 1024;
// libjpeg's working memory (progressive coefficient buffers) beyond the output pixels.
constexpr long MaxJpegMemory = 512L * 1024 * 1024;
// Progressive files with absurd numbers of scans only cost time; refuse them.
constexpr int MaxJpegScans = 1000;

// Rejects a zero side, either side above MaxPictureSide, or an area above MaxPicturePixels. The
// product is only formed once both sides are at most 16384, so it cannot overflow. Example: 8192 x
// 4096 = 33,554,432 pixels passes, exactly the limit, while 8192 x 4097 is refused.
void CheckSize(const char* kind, std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || width > static_cast<std::uint64_t>(MaxPictureSide) ||
      height > static_cast<std::uint64_t>(MaxPictureSide) ||
      width * height > static_cast<std::uint64_t>(MaxPicturePixels)) {
    throw EPictureError(std::string(kind) + ": unsupported picture size " + std::to_string(width) +
                        " x " + std::to_string(height));
  }
}

// The "%s" format copies the message as text rather than using it as a format, and a null message
// becomes "unknown error".
void CopyMessage(char* target, const char* message) {
  std::snprintf(target, MessageSize, "%s", message != nullptr ? message : "unknown error");
}

// ---- PNG ----

struct TPngJob {
  // State shared with the libpng callbacks through the error and I/O pointers: Data, Size and
  // Position form the read cursor, Width and Height come from the header, and Message holds the
  // last error text.
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::size_t Position = 0;
  png_uint_32 Width = 0;
  png_uint_32 Height = 0;
  char Message[MessageSize] = {};
};

// Records the text, then jumps to the setjmp of whichever reading function is running, which then
// returns false.
void PngError(png_structp png, png_const_charp message) {
  auto* job = static_cast<TPngJob*>(png_get_error_ptr(png));
  CopyMessage(job->Message, message);
  png_longjmp(png, 1);
}

// Warnings are dropped; only errors stop decoding.
void PngWarning(png_structp, png_const_charp) {}

// Position never passes Size, so the subtraction cannot wrap; a request beyond the remaining bytes
// raises an error instead of copying.
void PngRead(png_structp png, png_bytep out, std::size_t count) {
  auto* job = static_cast<TPngJob*>(png_get_io_ptr(png));
  if (count > job->Size - job->Position) {
    png_error(png, "the data ends early");
  }
  std::memcpy(out, job->Data + job->Position, count);
  job->Position += count;
}

// Reads the header and sets up the conversion to 8-bit RGBA.  libpng may jump back here.
bool PngReadHeader(TPngJob* job) {
  // A jump from PngError lands here with setjmp returning nonzero.
  if (setjmp(png_jmpbuf(job->Png))) {
    return false;
  }
  png_structp png = job->Png;
  png_infop info = job->Info;
  png_read_info(png, info);
  int depth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &job->Width, &job->Height, &depth, &colorType, nullptr, nullptr, nullptr);
  // Read before the transformations are chosen, because the filler is only added when the file has
  // neither an alpha channel nor a transparency chunk.
  const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (hasTransparency) {
    png_set_tRNS_to_alpha(png);
  }
  if (depth == 16) {
    png_set_scale_16(png);
  }
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Example: 8-bit RGB without tRNS gets an opaque 0xFF filler as its fourth byte; 16-bit grey
  // with alpha is scaled to 8 bits and widened to RGB, which already gives four channels.
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Makes png_read_image run every interlace pass, so the rows come out fully deinterlaced.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Guards the row buffer of Read, which assumes exactly Width * 4 bytes per row.
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
      png_get_rowbytes(png, info) != static_cast<png_size_t>(job->Width) * 4) {
    png_error(png, "unexpected pixel layout after conversion");
  }
  return true;
}

// Reads all rows and the chunks up to the end chunk.  libpng may jump back here.
bool PngReadRows(TPngJob* job, png_bytepp rows) {
  if (setjmp(png_jmpbuf(job->Png))) {
    return false;
  }
  png_read_image(job->Png, rows);
  // Reads the chunks after the image data through the end chunk, so a file cut off after its last
  // row still fails.
  png_read_end(job->Png, nullptr);
  return true;
}

class TPngReader {
 public:
  explicit TPngReader(std::span<const std::uint8_t> bytes) {
    m_job.Data = bytes.data();
    m_job.Size = bytes.size();
    // The job serves as error pointer and, below, as I/O pointer, so both callbacks reach its
    // buffer and message.
    m_job.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &m_job, PngError, PngWarning);
    if (m_job.Png == nullptr) {
      throw EPictureError("PNG: cannot set up the decoder");
    }
    m_job.Info = png_create_info_struct(m_job.Png);
    if (m_job.Info == nullptr) {
      // The constructor throws here, so the destructor will not run; the read struct is freed
      // directly.
      png_destroy_read_struct(&m_job.Png, nullptr, nullptr);
      throw EPictureError("PNG: cannot set up the decoder");
    }
    png_set_read_fn(m_job.Png, &m_job, PngRead);
    // libpng refuses wider or higher headers itself, before CheckSize sees them.
    png_set_user_limits(m_job.Png, MaxPictureSide, MaxPictureSide);
    png_set_chunk_malloc_max(m_job.Png, MaxPngChunkMemory);
  }
  ~TPngReader() { png_destroy_read_struct(&m_job.Png, &m_job.Info, nullptr); }
  TPngReader(const TPngReader&) = delete;
  TPngReader& operator=(const TPngReader&) = delete;

  TRgbaImage Read() {
    if (!PngReadHeader(&m_job)) {
      Fail();
    }
    // Header values are checked again, against the area limit too, before any pixel memory is
    // taken.
    CheckSize("PNG", m_job.Width, m_job.Height);
    TRgbaImage image;
    image.Width = static_cast<int>(m_job.Width);
    image.Height = static_cast<int>(m_job.Height);
    const std::size_t stride = static_cast<std::size_t>(image.Width) * 4;
    image.Pixels.resize(stride * static_cast<std::size_t>(image.Height));
    // Row pointers into Pixels let libpng write each converted row in place, top to bottom.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.Height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
      rows[y] = image.Pixels.data() + y * stride;
    }
    if (!PngReadRows(&m_job, rows.data())) {
      Fail();
    }
    return image;
  }

 private:
  // Message holds the text that PngError recorded before its jump.
  [[noreturn]] void Fail() const { throw EPictureError(std::string("PNG: ") + m_job.Message); }

  TPngJob m_job;
};

// ---- JPEG ----

struct TJpegJob {
  // Everything the libjpeg callbacks need, reached through client_data; Message has at least
  // JMSG_LENGTH_MAX bytes because format_message writes up to that many.
  jpeg_decompress_struct Info;
  jpeg_error_mgr Errors;
  jpeg_progress_mgr Progress;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX > MessageSize ? JMSG_LENGTH_MAX : MessageSize];
  // Set when libjpeg warns that the data ran out; JpegReadLines turns that into a failure after
  // decoding.
  bool DataEnded;
};

void JpegErrorExit(j_common_ptr info) {
  auto* job = static_cast<TJpegJob*>(info->client_data);
  (*info->err->format_message)(info, job->Message);
  // Returns through the setjmp of the reading function now running, which then returns false.
  std::longjmp(job->Jump, 1);
}

void JpegEmitMessage(j_common_ptr info, int level) {
  // Negative levels are warnings; trace messages at zero and above are ignored, and warnings still
  // increase num_warnings.
  if (level < 0) {
    auto* job = static_cast<TJpegJob*>(info->client_data);
    // The memory source raises this warning when the bytes run out and supplies a fake end marker,
    // so decoding would otherwise finish quietly on truncated data.
    if (info->err->msg_code == JWRN_JPEG_EOF) {
      job->DataEnded = true;
    }
    ++info->err->num_warnings;
  }
}

void JpegProgress(j_common_ptr info) {
  // Called by libjpeg between units of work; input_scan_number counts the scans read, so a
  // progressive file with more than 1000 scans stops with a jump.
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > MaxJpegScans) {
    auto* job = static_cast<TJpegJob*>(info->client_data);
    CopyMessage(job->Message, "too many scans");
    std::longjmp(job->Jump, 1);
  }
}

// Reads the header and chooses the output colour space.  libjpeg may jump back here.
bool JpegReadHeader(TJpegJob* job, const unsigned char* data, unsigned long size) {
  if (setjmp(job->Jump)) {
    return false;
  }
  // The memory limit and the progress monitor are set after creation, because creating the
  // decompressor clears the structure except for err and client_data, and the memory manager only
  // exists from then on.
  jpeg_create_decompress(&job->Info);
  job->Info.mem->max_memory_to_use = MaxJpegMemory;
  job->Info.progress = &job->Progress;
  jpeg_mem_src(&job->Info, data, size);
  jpeg_read_header(&job->Info, TRUE);
  // Grey stays one component, CMYK and YCCK come out as four CMYK components, and everything else
  // becomes three RGB components; ConvertJpegRow relies on these counts.
  switch (job->Info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      job->Info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      job->Info.out_color_space = JCS_CMYK;
      break;
    default:
      job->Info.out_color_space = JCS_RGB;
      break;
  }
  // Fills output_width, output_height and output_components, which Read uses to size its buffers
  // before decoding starts.
  jpeg_calc_output_dimensions(&job->Info);
  return true;
}

void ConvertJpegRow(const TJpegJob* job, const std::uint8_t* in, std::uint8_t* out) {
  const JDIMENSION width = job->Info.output_width;
  const int components = job->Info.output_components;
  // Example for a CMYK pixel: with the Adobe marker, the ink byte 200 and K 128 are taken as they
  // are, giving (200 * 128 + 127) / 255 = 100; without it, 55 and 127 are inverted to the same 200
  // and 128, also giving 100.
  const bool adobeInverted = job->Info.saw_Adobe_marker != 0;
  for (JDIMENSION x = 0; x < width; ++x, in += components, out += 4) {
    if (components == 1) {
      out[0] = out[1] = out[2] = in[0];
    } else if (components == 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    } else {
      // Adobe's files store the inks inverted (255 = no ink).
      const unsigned k = adobeInverted ? in[3] : 255u - in[3];
      for (int c = 0; c < 3; ++c) {
        const unsigned ink = adobeInverted ? in[c] : 255u - in[c];
        // Adding 127 before dividing rounds to the nearest value instead of down.
        out[c] = static_cast<std::uint8_t>((ink * k + 127) / 255);
      }
    }
    // JPEG carries no alpha, so every pixel is opaque.
    out[3] = 0xFF;
  }
}

// Decodes every line into pixels (row is scratch space for one output line).  libjpeg may jump
// back here.
bool JpegReadLines(TJpegJob* job, std::uint8_t* pixels, std::uint8_t* row) {
  if (setjmp(job->Jump)) {
    return false;
  }
  // Captured before jpeg_start_decompress so that a change in the output geometry, which would no
  // longer match the buffers Read allocated, is detected.
  const JDIMENSION width = job->Info.output_width;
  const JDIMENSION height = job->Info.output_height;
  const int components = job->Info.output_components;
  jpeg_start_decompress(&job->Info);
  if (job->Info.output_width != width || job->Info.output_height != height ||
      job->Info.output_components != components) {
    CopyMessage(job->Message, "the output size changed while decoding");
    return false;
  }
  while (job->Info.output_scanline < height) {
    const std::size_t y = job->Info.output_scanline;
    JSAMPROW rows[1] = {row};
    // A call that yields no line is treated as truncated data rather than retried.
    if (jpeg_read_scanlines(&job->Info, rows, 1) != 1) {
      CopyMessage(job->Message, "the data ends early");
      return false;
    }
    // Each line goes through the scratch row first, since its component count differs from the
    // four bytes per pixel of the image.
    ConvertJpegRow(job, row, pixels + y * static_cast<std::size_t>(width) * 4);
  }
  jpeg_finish_decompress(&job->Info);
  // The fake end marker let decoding finish; this flag is what catches the truncation.
  if (job->DataEnded) {
    CopyMessage(job->Message, "the data ends before the end-of-image marker");
    return false;
  }
  return true;
}

class TJpegReader {
 public:
  explicit TJpegReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {
    // Zeroing gives DataEnded false and an empty message before libjpeg touches the job.
    std::memset(&m_job, 0, sizeof m_job);
    // err and client_data are set before JpegReadHeader creates the decompressor, which keeps
    // both.
    m_job.Info.err = jpeg_std_error(&m_job.Errors);
    m_job.Errors.error_exit = JpegErrorExit;
    m_job.Errors.emit_message = JpegEmitMessage;
    m_job.Progress.progress_monitor = JpegProgress;
    m_job.Info.client_data = &m_job;
  }
  // Safe also when creating the decompressor failed: its memory manager is then null.
  ~TJpegReader() { jpeg_destroy_decompress(&m_job.Info); }
  TJpegReader(const TJpegReader&) = delete;
  TJpegReader& operator=(const TJpegReader&) = delete;

  TRgbaImage Read() {
    if (m_bytes.empty()) {
      throw EPictureError("JPEG: no data");
    }
    // jpeg_mem_src takes an unsigned long length; a span larger than that type can hold would
    // otherwise be cut short.
    if (m_bytes.size() > static_cast<std::size_t>(static_cast<unsigned long>(-1))) {
      throw EPictureError("JPEG: too much data");
    }
    if (!JpegReadHeader(&m_job, m_bytes.data(), static_cast<unsigned long>(m_bytes.size()))) {
      Fail();
    }
    CheckSize("JPEG", m_job.Info.output_width, m_job.Info.output_height);
    const int components = m_job.Info.output_components;
    // Only the component counts ConvertJpegRow handles are accepted.
    if (components != 1 && components != 3 && components != 4) {
      throw EPictureError("JPEG: unsupported number of colour components");
    }
    TRgbaImage image;
    image.Width = static_cast<int>(m_job.Info.output_width);
    image.Height = static_cast<int>(m_job.Info.output_height);
    image.Pixels.resize(static_cast<std::size_t>(image.Width) *
                        static_cast<std::size_t>(image.Height) * 4);
    // Scratch for one line in libjpeg's output layout, width times components bytes.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.Width) *
                                  static_cast<std::size_t>(components));
    if (!JpegReadLines(&m_job, image.Pixels.data(), row.data())) {
      Fail();
    }
    return image;
  }

 private:
  [[noreturn]] void Fail() const { throw EPictureError(std::string("JPEG: ") + m_job.Message); }

  std::span<const std::uint8_t> m_bytes;
  TJpegJob m_job;
};

// False when bytes is shorter than the prefix, so short inputs never match.
bool StartsWith(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Callers first make sure the bytes at through at + 3 exist; nothing is checked here.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

std::uint16_t LittleEndian16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

TPictureFormat DetectPictureFormat(std::span<const std::uint8_t> bytes) {
  // PNG has an eight-byte signature; JPEG is recognised by its start-of-image marker followed by
  // the first byte of the next marker.
  if (StartsWith(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
    return TPictureFormat::Png;
  }
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    return TPictureFormat::Jpeg;
  }
  // A BMP needs at least its 14-byte file header as well as the two letters.
  if (bytes.size() >= 14 && StartsWith(bytes, {'B', 'M'})) {
    return TPictureFormat::Bmp;
  }
  // An enhanced metafile starts with a header record of type 1 whose signature sits at byte 40, so
  // at least 44 bytes are needed.
  if (bytes.size() >= 44 && LittleEndian32(bytes, 0) == 1 &&
      StartsWith(bytes.subspan(40), {' ', 'E', 'M', 'F'})) {
    return TPictureFormat::Emf;
  }
  // This test looks only at the four leading bytes; the next one reads a metafile header that
  // starts without them.
  if (StartsWith(bytes, {0xD7, 0xCD, 0xC6, 0x9A})) {
    return TPictureFormat::Wmf;
  }
  if (bytes.size() >= 18) {
    const std::uint16_t type = LittleEndian16(bytes, 0);
    const std::uint16_t headerWords = LittleEndian16(bytes, 2);
    const std::uint16_t version = LittleEndian16(bytes, 4);
    // A plain header: type 1 or 2, a header length of 9 sixteen-bit words and version 0x0100 or
    // 0x0300. Example: leading bytes 01 00 09 00 00 03 pass.
    if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x0100 || version == 0x0300)) {
      return TPictureFormat::Wmf;
    }
  }
  return TPictureFormat::Unknown;
}

TRgbaImage DecodePng(std::span<const std::uint8_t> bytes) {
  TPngReader reader(bytes);
  return reader.Read();
}

TRgbaImage DecodeJpeg(std::span<const std::uint8_t> bytes) {
  TJpegReader reader(bytes);
  return reader.Read();
}

TRgbaImage DecodePicture(std::span<const std::uint8_t> bytes) {
  switch (DetectPictureFormat(bytes)) {
    case TPictureFormat::Png:
      return DecodePng(bytes);
    case TPictureFormat::Jpeg:
      return DecodeJpeg(bytes);
    case TPictureFormat::Bmp:
      throw EPictureError("BMP pictures are not decoded here");
    case TPictureFormat::Emf:
    case TPictureFormat::Wmf:
      throw EPictureError("metafiles are not decoded here");
    case TPictureFormat::Unknown:
      // Breaking out of the switch sends Unknown, and any value outside the enumeration, to the
      // throw below.
      break;
  }
  throw EPictureError("unknown picture format");
}

}  // namespace cvx
