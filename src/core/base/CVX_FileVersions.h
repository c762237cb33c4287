// SPDX-License-Identifier: GPL-3.0-or-later
// The file versions that readers branch on, named after what each version added.  A reader
// of an old layout compares the version of the file being read (TExtReader::FileVersion)
// with one of these, so that the branch says why it exists.  Several names may share a
// number: version 6 brought many fields at once.
#pragma once

#include <cstdint>

namespace cvx {

// Version 2: parameters carry their kind (before: real); chart lines their display flag.
inline constexpr std::int32_t kVersionWithParameterKinds = 2;
inline constexpr std::int32_t kVersionWithChartLineFlags = 2;
// Version 3: the noise source stores its seed.
inline constexpr std::int32_t kVersionWithNoiseSeed = 3;
// Version 4: the ruler stores its grid size.
inline constexpr std::int32_t kVersionWithGridSize = 4;
// Version 5: parameters carry a caption identifier, texts a text identifier.
inline constexpr std::int32_t kVersionWithCaptionIds = 5;
// Version 6: parameters stored as plain values (before: an extra boolean, then mantissa and
// factor) with their apply-to-all flag; signal types of nodes and wires; label and display
// self-positioning; parameter-set counts of blocks; word wrap and alignment of texts; the
// view of a drawing and its result windows; unit names of settings; iterative sources; the
// newer layouts of the sum, rational, trigger, characteristic and file-source blocks.
inline constexpr std::int32_t kVersionWithPlainParameterValues = 6;
inline constexpr std::int32_t kVersionWithSignalTypes = 6;
inline constexpr std::int32_t kVersionWithLabelPositioning = 6;
inline constexpr std::int32_t kVersionWithParamSetCounts = 6;
inline constexpr std::int32_t kVersionWithWordWrap = 6;
inline constexpr std::int32_t kVersionWithWindowView = 6;
inline constexpr std::int32_t kVersionWithUnitNames = 6;
inline constexpr std::int32_t kVersionWithIterativeSources = 6;
inline constexpr std::int32_t kVersionWithNewBlockLayouts = 6;
// Version 8: the newer layouts of settings, chart series, axes and chart lines.
inline constexpr std::int32_t kVersionWithNewChartLayout = 8;
// Version 9: the layout version of blocks; pages and choice lists of parameters; the parallel
// gain of rational data; limit modes; chart series no longer converted on reading.
inline constexpr std::int32_t kVersionWithLayoutVersion = 9;
// Version 10: the kind and newest layout of settings; run numbers and extra fields of chart
// data.
inline constexpr std::int32_t kVersionWithSettingsKind = 10;
inline constexpr std::int32_t kVersionWithRunNumbers = 10;

// The file version the program writes, and the one a reader assumes until a file header
// tells it otherwise.
inline constexpr std::int32_t CurrentFileVersion = 10;

}  // namespace cvx
