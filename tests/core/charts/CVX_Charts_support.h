// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the chart tests: streaming objects to bytes and back, and fixture files.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "charts/CVX_ChartData.h"
#include "base/CVX_Stream.h"

namespace cvx::test {

inline constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();

// The bytes that WriteObject produces for obj (class identifier and data).
std::vector<std::uint8_t> WriteObjectBytes(const TPersistent& obj);
// ReadObject over bytes read as a file of the given version; the caller owns the result.
TPersistent* ReadObjectBytes(const std::vector<std::uint8_t>& bytes,
                             std::int32_t version = CurrentFileVersion);
// A file of tests/data/charts.
std::vector<std::uint8_t> ChartFixture(const std::string& name);

// A stored series holding the values.
TExtSeries* AddValues(TChartData& data, const std::vector<Extended>& values,
                      std::int32_t quantity = SeriesQuantity::TimeValue);

}  // namespace cvx::test
