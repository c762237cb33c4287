// SPDX-License-Identifier: GPL-3.0-or-later
// The working transfer record of rational blocks.
#include "functions/CVX_TransferRecord.h"

#include <algorithm>

namespace cvx {

void TrimTransferRecord(TTransferRecord& record) noexcept {
  record.M = std::clamp(record.M, 0, kMaxRationalDegree);
  record.N = std::clamp(record.N, 0, kMaxRationalDegree);
  while (record.N > 0 && record.A[static_cast<std::size_t>(record.N)] == 0) --record.N;
  while (record.M > 0 && record.B[static_cast<std::size_t>(record.M)] == 0) --record.M;
}

}  // namespace cvx
