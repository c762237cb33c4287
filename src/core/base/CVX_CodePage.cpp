// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252, UTF-16LE and UTF-8 conversions of stored strings.
#include "base/CVX_CodePage.h"

#include <array>

namespace cvx {

namespace {

// 0x80..0x9F, the only range where Windows-1252 differs from Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// Written in place of every code point or byte sequence that cannot be represented.
constexpr char32_t kReplacement = 0xFFFD;

// True for bytes of the form 10xxxxxx, the only form a byte after the lead of a multibyte sequence
// may take.
bool IsContinuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Only 0x80..0x9F go through the table; for example, 0x80 gives U+20AC. Every other byte is its
// own code point, as in Latin-1.
char32_t Cp1252ToUnicode(std::uint8_t byte) noexcept {
  if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
  return byte;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // This replacement comes first, so U+FFFD is then encoded by the three-byte branch.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Each byte yields at least one output byte, so the reservation covers all-ASCII input exactly.
  for (const char c : bytes) AppendUtf8(out, Cp1252ToUnicode(static_cast<std::uint8_t>(c)));
  return out;
}

std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t count) {
  std::string out;
  out.reserve(count);
  auto unit = [data](std::size_t i) -> char32_t {
    return static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t u = unit(i);
    // A high surrogate in the last unit has no partner, so it falls through to U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Example: units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

std::string RepairUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t lead = p[i];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (which excludes
    // overlong forms, surrogates and values above U+10FFFF).
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    // Continuation bytes, 0xC0, 0xC1 and 0xF5..0xFF never begin a sequence, so they keep length 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // E0 with a second byte below A0 would be overlong, and ED above 9F would encode a
      // surrogate. Likewise, F0 below 90 is overlong and F4 above 8F exceeds U+10FFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      AppendUtf8(out, kReplacement);
      ++i;
      continue;
    }
    std::size_t valid = 1;
    // Stops at the first byte that does not fit or at the end of input. valid is then the length
    // of the longest prefix that could still have been completed.
    while (valid < length && i + valid < n) {
      const std::uint8_t b = p[i + valid];
      const bool ok = valid == 1 ? (b >= low && b <= high) : IsContinuation(b);
      if (!ok) break;
      ++valid;
    }
    if (valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      AppendUtf8(out, kReplacement);
    }
    // Only the accepted prefix is skipped, so the byte that broke it is examined again as a lead.
    // For example, E2 82 41 gives U+FFFD then "A", and E0 80 gives two U+FFFD.
    i += valid;
  }
  return out;
}

bool IsAscii(std::string_view text) noexcept {
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace cvx
