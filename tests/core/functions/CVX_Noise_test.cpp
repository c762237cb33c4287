// SPDX-License-Identifier: GPL-3.0-or-later
#include "functions/CVX_Noise.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cvx {
namespace {

// noise_reference.txt, made by make_noise_reference.py in the same folder.
struct TReference {
  std::vector<std::pair<std::string, std::string>> LnGamma;  // x, ln Γ(x) as decimal text
  std::map<std::int64_t, std::vector<std::int64_t>> Draws;   // seed -> draws × 4,000,000
};

// Reads line by line and dispatches on the first word: lngamma lines keep both fields as text, and
// a draws line appends every integer after its seed; other lines are ignored, and a missing file
// gives an empty result that the count checks then catch.
TReference ReadReference() {
  TReference ref;
  std::ifstream in(std::string(CORVIX_TEST_DATA_DIR) + "/sources/noise_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "lngamma") {
      std::string x, value;
      fields >> x >> value;
      ref.LnGamma.emplace_back(x, value);
    } else if (kind == "draws") {
      std::int64_t seed = 0, draw = 0;
      fields >> seed;
      while (fields >> draw) ref.Draws[seed].push_back(draw);
    }
  }
  return ref;
}

TEST(NoiseGenerator, LnGammaMatchesReference) {
  const TReference ref = ReadReference();
  // The expected count guards against a missing or truncated reference file.
  ASSERT_EQ(ref.LnGamma.size(), 18u);
  for (const auto& [xText, valueText] : ref.LnGamma) {
    const Extended x = std::stold(xText);
    const Extended expected = std::stold(valueText);
    // The tolerance is relative for large values and absolute near zero: expected 100 allows 2e-8,
    // expected 0.01 allows 2e-10.
    const Extended tolerance = 2e-10L * std::max(1.0L, std::fabs(expected));
    EXPECT_NEAR(static_cast<double>(LnGamma(x)), static_cast<double>(expected),
                static_cast<double>(tolerance))
        << "x = " << xText;
  }
}

TEST(NoiseGenerator, DrawsMatchAnExactIntegerModel) {
  const TReference ref = ReadReference();
  ASSERT_EQ(ref.Draws.size(), 8u);
  for (const auto& [seed, draws] : ref.Draws) {
    TNoiseGenerator g(seed);
    for (std::size_t k = 0; k < draws.size(); ++k) {
      const Extended u = g.Uniform();
      ASSERT_GE(u, 0);
      ASSERT_LT(u, 1);
      // The draw is the whole number times 2.5e-7, which has no exact binary form.
      EXPECT_EQ(RoundHalfEven(u * 4000000), draws[k]) << "seed " << seed << " draw " << k;
      // Besides rounding to the right whole number, the scaled draw must sit within 1e-9 of it, so
      // a small drift cannot hide behind the rounding.
      EXPECT_NEAR(static_cast<double>(u * 4000000 - draws[k]), 0.0, 1e-9);
    }
    EXPECT_EQ(g.Seed(), 1);
  }
  // Positive seeds and zero are seeded as their negatives and as 100.
  TNoiseGenerator plus(100), zero(0), minus(-100);
  for (int k = 0; k < 200; ++k) {
    const Extended u = minus.Uniform();
    EXPECT_EQ(plus.Uniform(), u);
    EXPECT_EQ(zero.Uniform(), u);
  }
}

// Normal yields deviates in pairs and keeps the second for the next call; reseeding must discard
// that kept value.
TEST(NoiseGenerator, ReseedingForgetsTheKeptNormalDeviate) {
  TNoiseGenerator a(77), b(77);
  const Extended first = a.Normal();
  EXPECT_EQ(b.Normal(), first);
  a.SetSeed(77);  // a kept the partner of its first pair; seeding drops it
  EXPECT_EQ(a.Normal(), first);
  // b still holds the partner of its first pair, so its second deviate differs from the first.
  EXPECT_NE(b.Normal(), first);
}

// Fixed seeds; the bounds are about five standard errors of each estimate.
TEST(NoiseGenerator, Moments) {
  constexpr int n = 200000;
  const std::int64_t seed = 20240613;
  SCOPED_TRACE("seed " + std::to_string(seed));
  TNoiseGenerator g(seed);
  Extended sum = 0, sum2 = 0;
  for (int k = 0; k < n; ++k) {
    const Extended u = g.Uniform();
    sum += u;
    sum2 += u * u;
  }
  Extended mean = sum / n;
  // The standard error of the mean of a uniform variable is sqrt(1/12/n).
  EXPECT_NEAR(static_cast<double>(mean), 0.5, 5 * std::sqrt(1.0 / 12 / n));
  // 0.0745 is sqrt(1/80 − 1/144), the spread of a single squared deviation for a uniform variable.
  EXPECT_NEAR(static_cast<double>(sum2 / n - mean * mean), 1.0 / 12, 5 * 0.0745 / std::sqrt(n));

  // The normal draws continue on the same generator after the uniform ones.
  sum = sum2 = 0;
  Extended sum3 = 0, sum4 = 0;
  for (int k = 0; k < n; ++k) {
    const Extended x = g.Normal();
    sum += x;
    sum2 += x * x;
    sum3 += x * x * x;
    sum4 += x * x * x * x;
  }
  // For a standard normal variable x, x², x³ and x⁴ have variances 1, 2, 15 and 96, which give
  // these bounds.
  EXPECT_NEAR(static_cast<double>(sum / n), 0.0, 5 / std::sqrt(n));
  EXPECT_NEAR(static_cast<double>(sum2 / n), 1.0, 5 * std::sqrt(2.0 / n));
  EXPECT_NEAR(static_cast<double>(sum3 / n), 0.0, 5 * std::sqrt(15.0 / n));
  EXPECT_NEAR(static_cast<double>(sum4 / n), 3.0, 5 * std::sqrt(96.0 / n));
}

// Both Poisson branches against the Poisson law by a chi-square test over the likely counts.
TEST(NoiseGenerator, PoissonFollowsItsLaw) {
  for (Extended mean : {0.7L, 3.5L, 11.9L, 12.0L, 30.0L, 250.0L}) {
    const std::int64_t seed = 1234;
    SCOPED_TRACE("mean " + std::to_string(double(mean)) + ", seed " + std::to_string(seed));
    TNoiseGenerator g(seed);
    constexpr int n = 100000;
    std::map<std::int64_t, int> counts;
    Extended sum = 0, sum2 = 0;
    for (int k = 0; k < n; ++k) {
      const Extended x = g.Poisson(mean);
      // Every Poisson draw must be a whole number that is not negative.
      ASSERT_EQ(x, std::trunc(x));
      ASSERT_GE(x, 0);
      counts[static_cast<std::int64_t>(x)]++;
      sum += x;
      sum2 += x * x;
    }
    const Extended m = sum / n;
    EXPECT_NEAR(static_cast<double>(m), static_cast<double>(mean),
                5 * std::sqrt(static_cast<double>(mean) / n));
    // For a Poisson law the sample variance has a standard deviation of about mean·sqrt(2/n +
    // 1/(mean·n)).
    EXPECT_NEAR(
        static_cast<double>(sum2 / n - m * m), static_cast<double>(mean),
        static_cast<double>(mean) * 5 * std::sqrt(2.0 / n + 1 / (static_cast<double>(mean) * n)));
    // Cells with an expected count of at least 20; the rest in one tail cell.
    double chi2 = 0, tailExpected = n, tailObserved = n;
    int cells = 0;
    // Counts up to ten times the mean plus 20 cover every cell that could reach an expected 20.
    for (std::int64_t k = 0; k < 10 * static_cast<std::int64_t>(mean) + 20; ++k) {
      // The probability is formed through logarithms so that mean^k and k! cannot overflow for
      // large k.
      const double p =
          std::exp(k * std::log(static_cast<double>(mean)) - static_cast<double>(mean) -
                   std::lgamma(static_cast<double>(k) + 1));
      const double expected = p * n;
      if (expected < 20) continue;
      const double observed = counts[k];
      chi2 += (observed - expected) * (observed - expected) / expected;
      // Both tail totals start at n and lose every cell that is tested on its own, leaving the
      // rest in one cell.
      tailExpected -= expected;
      tailObserved -= observed;
      ++cells;
    }
    if (tailExpected >= 20) {
      chi2 += (tailObserved - tailExpected) * (tailObserved - tailExpected) / tailExpected;
      ++cells;
    }
    // The 99.99 % point of chi-square with d degrees of freedom is below d + 6·sqrt(2d) + 16.
    const double dof = cells - 1;
    EXPECT_LT(chi2, dof + 6 * std::sqrt(2 * dof) + 16) << cells << " cells";
  }
}

// A zero or negative mean gives 0.
TEST(NoiseGenerator, PoissonOfExtremeMeansEnds) {
  TNoiseGenerator g(5);
  EXPECT_EQ(g.Poisson(0), 0);
  EXPECT_EQ(g.Poisson(-20000), 0);
  const auto start = std::chrono::steady_clock::now();
  for (Extended mean : {1e14L, 1e16L, 1e20L, 1e100L}) {
    Extended sum = 0;
    for (int k = 0; k < 1000; ++k) {
      const Extended x = g.Poisson(mean);
      ASSERT_EQ(x, std::trunc(x));
      sum += x;
    }
    // The extra 1e-15 keeps the bound above double precision, where 5/sqrt(1000·mean) alone would
    // be far smaller for the largest means.
    EXPECT_NEAR(static_cast<double>(sum / 1000 / mean), 1.0,
                5 / std::sqrt(1000 * static_cast<double>(mean)) + 1e-15)
        << double(mean);
  }
  // The time bound checks that huge means still finish in a bounded time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace cvx
