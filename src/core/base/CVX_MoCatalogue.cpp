// SPDX-License-Identifier: GPL-3.0-or-later
// .mo reader.  Layout (all 32-bit words in the file's byte order): magic 0x950412de, revision,
// message count N, offset of the id table, offset of the text table, hash size, hash offset;
// each table holds N (length, offset) pairs of NUL-terminated strings.
#include "base/CVX_MoCatalogue.h"

#include <cctype>
#include <cstdint>

namespace cvx {

namespace {

constexpr std::uint32_t kMagic = 0x950412deu;
constexpr std::uint64_t kHeaderSize = 28;

// Reverses the four bytes, e.g. 0x950412de becomes 0xde120495, which is how the magic reads when
// the file's byte order is the opposite of the little-endian assembly in At.
std::uint32_t SwapBytes(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Every rejection ends here; the offset goes into the message so what() says where reading
// stopped.
[[noreturn]] void Fail(const std::string& what, std::uint64_t offset) {
  throw ECatalogueError("Corrupt message catalogue: " + what + " (offset " +
                        std::to_string(offset) + ")");
}

class TWordReader {
 public:
  TWordReader(std::string_view bytes, bool swap) : m_bytes(bytes), m_swap(swap) {}

  // Written as offset > size || size - offset < 4, not offset + 4 > size, so a huge offset cannot
  // wrap round; the word is assembled little-endian and swapped when the file uses the other
  // order.
  std::uint32_t At(std::uint64_t offset, const char* what) const {
    if (offset > m_bytes.size() || m_bytes.size() - offset < 4)
      Fail(std::string(what) + " lies beyond the end of the data", offset);
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + offset);
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    return m_swap ? SwapBytes(v) : v;
  }

  // String `index` of the (length, offset) table at `table`; the table itself is known to lie
  // inside the data.  The string must end with a NUL inside the data.
  std::string_view String(std::uint64_t table, std::uint32_t index, const char* what) const {
    // `table` is a widened 32-bit value and `index` is below 2^32, so this sum cannot overflow 64
    // bits.
    const std::uint64_t slot = table + 8ull * index;
    const std::uint64_t length = At(slot, what);
    const std::uint64_t offset = At(slot + 4, what);
    // Using <= leaves room for the NUL at offset + length: with 10 bytes of data, offset 6 and
    // length 4 fail because byte 10 does not exist.
    if (offset > m_bytes.size() || m_bytes.size() - offset <= length)
      Fail(std::string(what) + " " + std::to_string(index) + " lies beyond the end of the data",
           slot);
    if (m_bytes[offset + length] != '\0')
      Fail(std::string(what) + " " + std::to_string(index) + " is not terminated", offset);
    return m_bytes.substr(offset, length);
  }

 private:
  std::string_view m_bytes;
  bool m_swap;
};

// Strict check: lead bytes 0x80-0xc1 and above 0xf4 are rejected at once (0xc0 and 0xc1 would only
// give overlong two-byte forms), continuation bytes must be 10xxxxxx, and the decoded code point
// is then range-checked.
bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // s.size() - i counts the lead byte too, so <= extra means fewer than `extra` bytes follow and
    // the sequence is cut off.
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, surrogates and code points above U+10FFFF.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += extra + 1;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// '\r' is trimmed only at the back, so header lines ending in "\r\n" still match.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Looks for "name: value" line by line; the name must match exactly, case included, after
// trimming, and the first matching line wins.
std::string FieldOf(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find('\n');
    const std::string_view line = header.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && Trim(line.substr(0, colon)) == name)
      return std::string(Trim(line.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

std::shared_ptr<const TMoCatalogue> TMoCatalogue::Parse(std::string_view bytes) {
  // The size limit is checked first, so every later length check works on at most kMaxSize bytes.
  if (bytes.size() > kMaxSize) Fail("the catalogue is too large", kMaxSize);
  if (bytes.size() < kHeaderSize) Fail("the header is truncated", bytes.size());
  // Read without swapping; a match with the swapped constant means every later word must be
  // swapped.
  const std::uint32_t magic = TWordReader(bytes, false).At(0, "magic number");
  if (magic != kMagic && magic != SwapBytes(kMagic)) Fail("not a .mo catalogue", 0);
  const TWordReader words(bytes, magic != kMagic);

  // The major revision is the upper 16 bits; 0 and 1 pass and the minor part is not checked.
  if ((words.At(4, "revision") >> 16) > 1) Fail("unknown revision", 4);
  const std::uint32_t count = words.At(8, "message count");
  const std::uint64_t ids = words.At(12, "id table offset");
  const std::uint64_t texts = words.At(16, "text table offset");
  const std::uint64_t hashSize = words.At(20, "hash table size");
  const std::uint64_t hashOffset = words.At(24, "hash table offset");
  // Eight bytes per (length, offset) pair; both tables are checked whole here, which is what
  // String relies on.
  const std::uint64_t tableBytes = 8ull * count;
  if (ids > bytes.size() || bytes.size() - ids < tableBytes) Fail("id table out of range", 12);
  if (texts > bytes.size() || bytes.size() - texts < tableBytes)
    Fail("text table out of range", 16);
  // Dividing the remaining bytes by 4 avoids multiplying hashSize; the hash table is only
  // range-checked, never read, since look-ups go through m_texts.
  if (hashSize != 0 && (hashOffset > bytes.size() || (bytes.size() - hashOffset) / 4 < hashSize))
    Fail("hash table out of range", 20);

  std::shared_ptr<TMoCatalogue> catalogue(new TMoCatalogue);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string_view id = words.String(ids, i, "message id");
    std::string_view text = words.String(texts, i, "message text");
    // Plural entries hold further forms after a NUL; the first form is the one used.
    id = id.substr(0, id.find('\0'));
    text = text.substr(0, text.find('\0'));
    // The reported offset is that of the id table, for a bad id and a bad text alike.
    if (!IsUtf8(id) || !IsUtf8(text)) Fail("message " + std::to_string(i) + " is not UTF-8", ids);
    // The empty id is the header entry, and a later one replaces an earlier one; for a repeated
    // non-empty id, emplace keeps the first text.
    if (id.empty())
      catalogue->m_header.assign(text);
    else
      catalogue->m_texts.emplace(id, text);
  }

  // Field names match exactly but the value is lowered, so "text/plain; charset=UTF-8" yields
  // "utf-8"; the name runs to the end of the field, and a header without "charset=" is accepted.
  const std::string contentType = Lower(FieldOf(catalogue->m_header, "Content-Type"));
  const std::size_t charset = contentType.find("charset=");
  if (charset != std::string::npos) {
    const std::string name = contentType.substr(charset + 8);
    if (name != "utf-8" && name != "ascii" && name != "us-ascii")
      Fail("character set \"" + name + "\" is not UTF-8", 0);
  }
  return catalogue;
}

const std::string* TMoCatalogue::Find(std::string_view id) const {
  const auto it = m_texts.find(id);
  // The pointer refers into m_texts, which only Parse fills, so it stays valid while the catalogue
  // lives.
  return it == m_texts.end() ? nullptr : &it->second;
}

std::string TMoCatalogue::HeaderField(std::string_view name) const {
  return FieldOf(m_header, name);
}

}  // namespace cvx
