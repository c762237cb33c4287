// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVX_DrawTest_support.h"

#include <cstdio>
#include <stdexcept>

namespace cvx::test {

void RegisterTestClasses() {
  RegisterDrawObjectClasses();
  RegisterCopyClass<TDrawTestNode>(TestNodeId);
  RegisterCopyClass<TDrawTestWire>(TestWireId);
  RegisterCopyClass<TDrawTestBlock>(TestBlockId);
  RegisterCopyClass<TDrawTestText>(TestTextId);
  RegisterCopyClass<TBlockObject>(BlockObjectId);
}

TBytes Hex(const std::string& hex) {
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
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return bytes;
}

std::string ToHex(const TBytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

namespace {

TBytes Contents(TMemoryStream& stream) {
  TBytes bytes(static_cast<std::size_t>(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

TBytes WriteList(const std::vector<TCopyObject*>& list) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObjectList(writer, list);
  writer.FlushBuffer();
  return Contents(stream);
}

TBytes WriteTree(const TCopyObject* root) { return WriteList({const_cast<TCopyObject*>(root)}); }

std::vector<std::unique_ptr<TCopyObject>> ReadList(const TBytes& bytes, std::int32_t version) {
  TMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  stream.Seek(0);
  TExtReader reader(stream);
  reader.SetFileVersion(version);
  std::vector<TCopyObject*> list;
  ReadObjectList(reader, list);
  std::vector<std::unique_ptr<TCopyObject>> owned;
  for (TCopyObject* obj : list) owned.emplace_back(obj);
  return owned;
}

}  // namespace cvx::test
