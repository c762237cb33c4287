// SPDX-License-Identifier: GPL-3.0-or-later
// Text held in memory is UTF-8.  Files of older versions store strings in the western 8-bit
// code page (Windows-1252) or as UTF-16LE; these conversions bring them to UTF-8, and repair
// stored UTF-8 that is not well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvx {

// The code point of a Windows-1252 byte.  The five bytes the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value, as the platform that wrote
// the files did, so that no byte is lost.
char32_t Cp1252ToUnicode(std::uint8_t byte) noexcept;

// Windows-1252 bytes as UTF-8.
std::string Cp1252ToUtf8(std::string_view bytes);

// count UTF-16LE code units starting at data (2·count bytes) as UTF-8.  An unpaired surrogate
// becomes U+FFFD.
std::string Utf16LeToUtf8(const std::uint8_t* data, std::size_t count);

// The bytes unchanged when they are well-formed UTF-8, else with every ill-formed part
// (overlong forms, surrogates, values above U+10FFFF, cut sequences) replaced by U+FFFD, one
// replacement per maximal ill-formed subpart.
std::string RepairUtf8(std::string_view bytes);

// True when every byte is below 0x80: the text reads the same in UTF-8 and in the code page.
bool IsAscii(std::string_view text) noexcept;

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF append U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace cvx
