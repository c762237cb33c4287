// SPDX-License-Identifier: GPL-3.0-or-later
// Byte helpers shared by the test programs: hexadecimal fixtures and printing, the files of
// tests/data, and the seeded damage that the hostile-file tests do to a stored file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace cvx::test {

// The folder of the example drawings' descriptions (examples/ of the source tree).
inline const std::string kExamples = std::string(CORVIX_TEST_DATA_DIR) + "/../../examples/";

using TBytes = std::vector<std::uint8_t>;

// The bytes of a hexadecimal text; anything but hexadecimal digits is skipped.
inline TBytes Hex(const std::string& hex) {
  TBytes bytes;
  int high = -1;
  for (char c : hex) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

// The bytes of a file below tests/data (empty, with a failure, when it cannot be read).
inline TBytes DataFile(const std::string& path) {
  std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/" + path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read tests/data/" << path;
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// "0A FF 12": for failure messages and for fixtures to compare.
inline std::string ToHex(const TBytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// One to three random edits of a file: a flipped bit, a byte set to a value that stored
// counts, tags and lengths often hold, a random byte, a removed run of up to 8 bytes, or (with
// `insertions`) a copied run of up to 16 bytes inserted elsewhere.
inline void Mutate(TBytes& m, std::mt19937& random, bool insertions = true) {
  static constexpr std::uint8_t kInteresting[] = {0x00, 0x01, 0x02, 0x05, 0x06, 0x08, 0x09,
                                                  0x0C, 0x13, 0x14, 0x7F, 0x80, 0xFF};
  const int edits = 1 + static_cast<int>(random() % 3);
  for (int e = 0; e < edits && !m.empty(); ++e) {
    const std::size_t at = random() % m.size();
    switch (random() % (insertions ? 5 : 4)) {
      case 0:
        m[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 1:
        m[at] = kInteresting[random() % sizeof kInteresting];
        break;
      case 2:
        m[at] = static_cast<std::uint8_t>(random());
        break;
      case 3:
        m.erase(m.begin() + static_cast<std::ptrdiff_t>(at),
                m.begin() + static_cast<std::ptrdiff_t>(std::min(m.size(), at + 1 + random() % 8)));
        break;
      default: {
        const std::size_t from = random() % m.size();
        const std::size_t len = std::min<std::size_t>(m.size() - from, 1 + random() % 16);
        const TBytes chunk(m.begin() + static_cast<std::ptrdiff_t>(from),
                           m.begin() + static_cast<std::ptrdiff_t>(from + len));
        m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
      }
    }
  }
}

// One of the shapes that files were crafted with against the object reader, put where an
// object of a drawing starts (its class identifier 1024 ... 1535, then the boolean of its
// children); anywhere when there is no such place:
// - an empty list that claims 2^22 entries (a TExtList of item size 0: 32 MiB of pointers);
// - the largest identity, 2^31 - 1, in place of the object's own;
// - 600 groups, each with a children list of one, nested in each other.
inline void InsertHostileShape(TBytes& m, std::mt19937& random) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 5 < m.size(); ++i) {
    if (m[i] == 0x03 && (m[i + 2] == 0x04 || m[i + 2] == 0x05) &&
        (m[i + 3] == 0x08 || m[i + 3] == 0x09))
      starts.push_back(i);
  }
  const std::size_t at =
      starts.empty() ? random() % (m.size() + 1) : starts[random() % starts.size()];
  const auto insert = [&](const TBytes& shape) {
    m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), shape.begin(), shape.end());
  };
  switch (random() % 3) {
    case 0:
      insert(Hex("02 01 04 00 00 40 00 02 00"));
      break;
    case 1: {
      // Without children the identity follows at once: an integer of tag 2, 3 or 4.
      if (starts.empty() || m[at + 3] != 0x08) {
        insert(Hex("04 FF FF FF 7F"));
        break;
      }
      const std::size_t id = at + 4;
      const std::size_t length = m[id] == 0x02 ? 2 : m[id] == 0x03 ? 3 : 5;
      const TBytes largest = Hex("04 FF FF FF 7F");
      m.erase(m.begin() + static_cast<std::ptrdiff_t>(id),
              m.begin() + static_cast<std::ptrdiff_t>(std::min(m.size(), id + length)));
      m.insert(m.begin() + static_cast<std::ptrdiff_t>(id), largest.begin(), largest.end());
      break;
    }
    default: {
      const TBytes group = Hex("03 53 04 09 02 01 02 01 02 FF");
      TBytes nest;
      for (int i = 0; i < 600; ++i) nest.insert(nest.end(), group.begin(), group.end());
      insert(nest);
    }
  }
}

}  // namespace cvx::test
