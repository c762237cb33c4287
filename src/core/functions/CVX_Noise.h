// SPDX-License-Identifier: GPL-3.0-or-later
// The random generator of the noise source: a subtractive generator in floating-point form
// with its deviates (uniform, standard normal, Poisson) and the log-gamma function that the
// Poisson deviate needs.  Each noise function owns one generator, so a run's sequences depend
// only on the seeds, never on other functions or threads.
#pragma once

#include <cstdint>

#include "base/CVX_Types.h"

namespace cvx {

// ln Γ(x) by a six-term Lanczos series; absolute error below 2.2e-10 for x >= 0.5, and
// relative error below 2e-10 once |ln Γ(x)| >= 1.  Meant for x > 0.
Extended LnGamma(Extended x);

// Knuth's subtractive generator with a table of 55 reals (MBIG 4,000,000, MSEED 1,618,033),
// the polar method for normal deviates and, for Poisson deviates, multiplication of uniforms
// below a mean of 12 and rejection from a Lorentzian above.  Not thread-safe: one generator
// per function, used on the worker thread of a run.
class TNoiseGenerator {
 public:
  // The seed of a new generator is -100.  Any value is allowed: 0 becomes 100 and a positive
  // seed is negated, so every seed rebuilds the table at the next draw.  Forgets the kept
  // normal deviate.
  explicit TNoiseGenerator(std::int64_t seed = -100) { SetSeed(seed); }
  void SetSeed(std::int64_t seed);
  // The current seed: negative until the first draw after SetSeed, 1 afterwards.
  std::int64_t Seed() const { return m_seed; }

  // The next value in [0, 1), a whole multiple of 2.5e-7.
  Extended Uniform();
  // A standard normal deviate; every second call returns the partner of the previous pair.
  Extended Normal();
  // A Poisson deviate with the given mean (a whole number, 0 for a mean <= 0).
  Extended Poisson(Extended mean);

 private:
  void Rebuild();

  std::int64_t m_seed = -100;
  Extended m_table[56] = {};  // 1-based: entries 1..55
  int m_next = 0;
  int m_nextp = 31;
  bool m_hasSpare = false;
  Extended m_spare = 0;
  // Quantities that depend only on the Poisson mean, recomputed when it changes.
  bool m_hasMean = false;
  Extended m_mean = 0;
  Extended m_sq = 0, m_logMean = 0, m_g = 0;
};

}  // namespace cvx
