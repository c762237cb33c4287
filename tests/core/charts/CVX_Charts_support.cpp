// SPDX-License-Identifier: GPL-3.0-or-later
#include "CVX_Charts_support.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/CVX_ExtStream.h"

namespace cvx::test {

std::vector<std::uint8_t> WriteObjectBytes(const TPersistent& obj) {
  TMemoryStream stream;
  TExtWriter writer(stream);
  WriteObject(writer, &obj);
  // The writer is flushed before the bytes are taken, so buffered output is included.
  writer.FlushBuffer();
  return stream.Bytes();
}

TPersistent* ReadObjectBytes(const std::vector<std::uint8_t>& bytes, std::int32_t version) {
  TMemoryStream stream(bytes);
  TExtReader reader(stream);
  // The version is set before ReadObject, so the bytes are read as a file of that version.
  reader.SetFileVersion(version);
  return ReadObject(reader);
}

std::vector<std::uint8_t> ChartFixture(const std::string& name) {
  const std::string path = std::string(CORVIX_TEST_DATA_DIR) + "/charts/" + name;
  std::ifstream in(path, std::ios::binary);
  // The error names the full path, which is built from the compile-time data directory.
  if (!in) throw std::runtime_error("missing fixture " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TExtSeries* AddValues(TChartData& data, const std::vector<Extended>& values,
                      std::int32_t quantity) {
  // The series has an empty name; the values are appended in the given order.
  TExtSeries* s = data.AddSeries("", quantity);
  for (Extended v : values) s->Append(v);
  return s;
}

}  // namespace cvx::test
