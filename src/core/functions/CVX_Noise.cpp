// SPDX-License-Identifier: GPL-3.0-or-later
// The noise source's random generator and its deviates.
#include "functions/CVX_Noise.h"

#include <cmath>
#include <numbers>

namespace cvx {

namespace {
constexpr std::int64_t kMBig = 4000000;
constexpr std::int64_t kMSeed = 1618033;
constexpr Extended kScale = 2.5e-7L;  // 1 / kMBig
// Above this mean the exponent of the rejection test, a difference of terms near M·ln M,
// loses its accuracy in 64-bit mantissas: from about 1e19 on every candidate would be
// rejected and the draw would never end.  There the Poisson law is a normal law to within
// 1/sqrt(M) < 3e-8, which is what is drawn instead.
constexpr Extended kLorentzianLimit = 1e15L;
}  // namespace

Extended LnGamma(Extended x) {
  const Extended xx = x - 1;
  const Extended tmp = xx + 5.5L;
  const Extended ser = 1 + 76.18009173L / (xx + 1) - 86.50532033L / (xx + 2) +
                       24.01409822L / (xx + 3) - 1.231739516L / (xx + 4) +
                       0.00120858003L / (xx + 5) - 0.00000536382L / (xx + 6);
  return (xx + 0.5L) * std::log(tmp) - tmp + std::log(2.50662827465L * ser);
}

void TNoiseGenerator::SetSeed(std::int64_t seed) {
  // Zero first, then the sign: a zero seed must still rebuild the table.
  if (seed == 0) seed = 100;
  m_seed = seed > 0 ? -seed : seed;
  m_hasSpare = false;
}

void TNoiseGenerator::Rebuild() {
  // |seed| in unsigned arithmetic, so that the most negative seed has a magnitude too.
  const std::uint64_t magnitude = 0 - static_cast<std::uint64_t>(m_seed);
  std::int64_t mj = (kMSeed - static_cast<std::int64_t>(magnitude % kMBig)) % kMBig;
  if (mj < 0) mj += kMBig;
  m_table[55] = static_cast<Extended>(mj);
  Extended mjx = m_table[55];
  Extended mk = 1;
  for (int i = 1; i <= 54; ++i) {
    const int ii = (21 * i) % 55;
    m_table[ii] = mk;
    mk = mjx - mk;
    if (mk < 0) mk += kMBig;
    mjx = m_table[ii];
  }
  for (int k = 1; k <= 4; ++k) {
    for (int i = 1; i <= 55; ++i) {
      m_table[i] -= m_table[1 + (i + 30) % 55];
      if (m_table[i] < 0) m_table[i] += kMBig;
    }
  }
  m_next = 0;
  m_nextp = 31;
  m_seed = 1;
}

Extended TNoiseGenerator::Uniform() {
  if (m_seed < 0) Rebuild();
  if (++m_next == 56) m_next = 1;
  if (++m_nextp == 56) m_nextp = 1;
  Extended mj = m_table[m_next] - m_table[m_nextp];
  if (mj < 0) mj += kMBig;
  m_table[m_next] = mj;
  return mj * kScale;
}

Extended TNoiseGenerator::Normal() {
  if (m_hasSpare) {
    m_hasSpare = false;
    return m_spare;
  }
  Extended v1, v2, r;
  do {
    v1 = 2 * Uniform() - 1;
    v2 = 2 * Uniform() - 1;
    r = v1 * v1 + v2 * v2;
  } while (r >= 1 || r == 0);
  const Extended f = std::sqrt(-2 * std::log(r) / r);
  m_spare = v1 * f;
  m_hasSpare = true;
  return v2 * f;
}

Extended TNoiseGenerator::Poisson(Extended mean) {
  if (mean <= 0) {
    // The product of one draw is already at most e^-mean; e^-mean itself may overflow.
    Uniform();
    return 0;
  }
  const bool changed = !m_hasMean || mean != m_mean;
  m_hasMean = true;
  m_mean = mean;
  if (mean < 12) {
    if (changed) m_g = std::exp(-mean);
    Extended em = -1, t = 1;
    do {
      ++em;
      t *= Uniform();
    } while (t > m_g);
    return em;
  }
  if (mean >= kLorentzianLimit) {
    const Extended em = std::floor(mean + std::sqrt(mean) * Normal() + 0.5L);
    return em < 0 ? 0 : em;
  }
  if (changed) {
    m_sq = std::sqrt(2 * mean);
    m_logMean = std::log(mean);
    m_g = mean * m_logMean - LnGamma(mean + 1);
  }
  Extended em, t;
  do {
    Extended y;
    do {
      y = std::tan(std::numbers::pi_v<Extended> * Uniform());
      em = m_sq * y + mean;
    } while (em < 0);
    em = std::trunc(em);
    t = 0.9L * (1 + y * y) * std::exp(em * m_logMean - LnGamma(em + 1) - m_g);
  } while (Uniform() > t);
  return em;
}

}  // namespace cvx
