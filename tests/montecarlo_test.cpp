// The Monte Carlo check: known answers, a nearly linear cycle, the heavy tails of the worked
// example, quantities that cannot be checked, the trial cap, reproducibility and the
// uniform distribution. Seeds are fixed; every tolerance is the method's own delta.
#include "arithmetic/montecarlo.hpp"
#include "arithmetic/draws.hpp"
#include "arithmetic/propagation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using arithmetic::CheckPlan;
using arithmetic::CheckResult;
using arithmetic::Distribution;
using arithmetic::Instruments;
using arithmetic::QuantityCheck;
using arithmetic::Readings;
using arithmetic::Verdict;

enum Quantity : std::size_t { i, u, R, P, ra, rv };
const std::vector<std::string> names{"i", "u", "R", "P", "ra", "rv"};

CheckResult run_check(const Readings& r, const Instruments& bench, CheckPlan plan = {}) {
  if (plan.seed == 0) plan.seed = 1;
  arithmetic::MonteCarlo monte_carlo;
  const std::vector<arithmetic::Source> sources =
      arithmetic::error_sources(bench, plan.distribution);
  return monte_carlo.check(r, arithmetic::derive(r, sources), sources, plan);
}

// The worked example: readings typed as 2, 4, 3, 2.
constexpr Readings worked{3, 0.5, 4.5, 0.4};
// Large readings with small uncertainties: every quantity close to linear, and every
// first-order uncertainty beginning with 10 to 14, so delta is 1/20 to 1/28 of it.
constexpr Readings linear_readings{100, 20, 600, 2};
constexpr Instruments precise{.u_voltage_reading = 0.02, .u_current_reading = 0.0002};

TEST(Tolerance, IsHalfTheLastPlaceOfTwoSignificantDigits) {
  struct Case {
    double u0, delta;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {0.901388, 0.005, "dU/U of the worked example: 90 x 10^-2"},
           {3.132092, 0.05, "R of the worked example: 31 x 10^-1"},
           {35.178118, 0.5, "rv of the worked example: 35 x 10^0"},
           {10, 0.5, "a power of ten: 10 x 10^0"},
           {0.1, 0.005, "a power of ten below one: 10 x 10^-2"},
           {0.0994, 0.0005, "99 x 10^-3"},
           {0.0996, 0.005, "rounds to 100 x 10^-3, which is 10 x 10^-2"},
           {12340, 500, "12 x 10^3"},
       }) {
    SCOPED_TRACE(c.why);
    EXPECT_NEAR(arithmetic::tolerance(c.u0), c.delta, c.delta * 1e-12);
  }
}

// With exact currents (di = 0), R = U''/I', ra = (U'' - U')/I' and rv = U''/(I' - I'') are
// normal: their 95 % intervals are y0 -+ 1.96 u0 up to the 1.95996 of the exact quantile,
// 2e-5 u0, far inside delta >= u0/200. dI/I is exact.
TEST(MonteCarlo, KnownAnswersWithExactCurrents) {
  constexpr Instruments bench{.u_voltage_reading = 1.5, .u_current_reading = 0};
  const Readings r{30, 1, 45, 0.5};
  const CheckResult result = run_check(r, bench);
  struct Case {
    Quantity q;
    double y0, u0;
  };
  for (const Case& c :
       std::vector<Case>{{R, 45, 1.5}, {ra, 15, std::sqrt(2.0) * 1.5}, {rv, 90, 3}}) {
    SCOPED_TRACE(names[c.q]);
    const QuantityCheck& q = result.quantities.at(c.q);
    EXPECT_EQ(q.verdict, Verdict::validated);
    ASSERT_TRUE(q.low && q.high && q.mean && q.sd);
    EXPECT_NEAR(q.delta, arithmetic::tolerance(c.u0), 1e-15);
    EXPECT_LE(std::abs(*q.low - (c.y0 - 1.96 * c.u0)), q.delta);
    EXPECT_LE(std::abs(*q.high - (c.y0 + 1.96 * c.u0)), q.delta);
    EXPECT_TRUE(q.moments_settled);
    EXPECT_LE(std::abs(*q.mean - c.y0), q.delta);
    EXPECT_LE(std::abs(*q.sd - c.u0), q.delta);
  }
  const QuantityCheck& exact = result.quantities.at(i);
  EXPECT_EQ(exact.verdict, Verdict::validated);
  EXPECT_EQ(exact.delta, 0);
  EXPECT_EQ(exact.low, 0.5);
  EXPECT_EQ(exact.high, 0.5);
  EXPECT_EQ(exact.mean, 0.5);
  EXPECT_EQ(exact.sd, 0);
  EXPECT_TRUE(exact.settled);
}

// Rectangular readings with the same standard deviation keep R's mean and standard
// deviation; its 95 % interval becomes y0 -+ 0.95 sqrt(3) u0, which the first-order
// y0 -+ 1.96 u0 does not match.
TEST(MonteCarlo, UniformReadingsKeepMeanAndDeviationAndChangeTheInterval) {
  constexpr Instruments bench{.u_voltage_reading = 1.5, .u_current_reading = 0};
  const CheckResult result =
      run_check({30, 1, 45, 0.5}, bench, {.distribution = Distribution::uniform, .seed = 1});
  const QuantityCheck& q = result.quantities.at(R);
  ASSERT_TRUE(q.low && q.high && q.mean && q.sd);
  EXPECT_TRUE(q.moments_settled);
  EXPECT_LE(std::abs(*q.mean - 45), q.delta);
  EXPECT_LE(std::abs(*q.sd - 1.5), q.delta);
  EXPECT_LE(std::abs(*q.low - (45 - 0.95 * std::sqrt(3.0) * 1.5)), q.delta);
  EXPECT_LE(std::abs(*q.high - (45 + 0.95 * std::sqrt(3.0) * 1.5)), q.delta);
  EXPECT_EQ(q.verdict, Verdict::not_validated);
}

TEST(MonteCarlo, UniformReadingsChangeTheIntervalsOfTheWorkedExample) {
  const CheckResult normal = run_check(worked, {}, {.max_trials = 500'000, .seed = 1});
  const CheckResult uniform = run_check(
      worked, {}, {.distribution = Distribution::uniform, .max_trials = 500'000, .seed = 1});
  // R and 1/R follow U'' above all, which becomes rectangular.
  for (const Quantity q : {R, P}) {
    SCOPED_TRACE(names[q]);
    const QuantityCheck& n = normal.quantities.at(q);
    const QuantityCheck& f = uniform.quantities.at(q);
    ASSERT_TRUE(n.low && f.low && n.s_low && f.s_low && n.high && f.high && n.s_high && f.s_high);
    // An end farther apart than the two averages' uncertainties and the tolerance explain.
    const double low_apart = std::abs(*n.low - *f.low) - 4 * (*n.s_low + *f.s_low);
    const double high_apart = std::abs(*n.high - *f.high) - 4 * (*n.s_high + *f.s_high);
    EXPECT_GT(std::max(low_apart, high_apart), n.delta);
  }
}

TEST(MonteCarlo, NearlyLinearCycleIsValidated) {
  const CheckResult result = run_check(linear_readings, precise);
  for (const Quantity q : {i, u, R, P, ra, rv}) {
    SCOPED_TRACE(names[q]);
    EXPECT_EQ(result.quantities.at(q).verdict, Verdict::validated);
  }
}

// dU/U of the worked example divides by U' = 3 +- 1.5, whose distribution reaches zero: on
// every seed it is refuted, and its interval is skewed. A cap of 20 blocks is enough.
TEST(MonteCarlo, WorkedExampleIsNotValidatedOnEverySeed) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const CheckResult result = run_check(worked, {}, {.max_trials = 200'000, .seed = seed});
    const QuantityCheck& q = result.quantities.at(u);
    EXPECT_EQ(q.verdict, Verdict::not_validated);
    ASSERT_TRUE(q.low && q.high);
    const double y0 = 0.5;
    // Skewed: the interval reaches more than twice as far above y0 as below it.
    EXPECT_GT(*q.high - y0, 2 * (y0 - *q.low));
  }
}

// R = U''/I' with exact currents is normal, its first-order interval exact up to 2e-5 u0:
// validated on every seed, which a rule that decides on a spread from two blocks is not.
TEST(MonteCarlo, ExactlyLinearQuantityIsValidatedOnEverySeed) {
  constexpr Instruments bench{.u_voltage_reading = 1.5, .u_current_reading = 0};
  const Readings r{30, 1, 45, 0.5};
  for (std::uint64_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const QuantityCheck q =
        run_check(r, bench, {.max_trials = 400'000, .seed = seed}).quantities.at(R);
    EXPECT_EQ(q.verdict, Verdict::validated);
    EXPECT_TRUE(q.settled);
    // The printed interval's tolerance: u = 1.5 implied by the interval, 2 digits, 0.05.
    EXPECT_EQ(q.interval_delta, 0.05);
  }
}

TEST(MonteCarlo, QuantitiesWithZeroDivisorsAreNotChecked) {
  struct Case {
    const char* why;
    Readings r;
    std::vector<Quantity> unchecked;
  };
  for (const Case& c : std::vector<Case>{
           {"equal currents", {3, 0.5, 4.5, 0.5}, {rv}},
           {"U' = 0", {0, 0.5, 4.5, 0.4}, {u}},
           {"U'' = 0", {3, 0.5, 0, 0.4}, {P}},
       }) {
    SCOPED_TRACE(c.why);
    const CheckResult result = run_check(c.r, {}, {.max_trials = 100'000, .seed = 1});
    EXPECT_GT(result.trials, 0U);
    for (const Quantity q : {i, u, R, P, ra, rv}) {
      SCOPED_TRACE(names[q]);
      const QuantityCheck& check = result.quantities.at(q);
      if (std::find(c.unchecked.begin(), c.unchecked.end(), q) != c.unchecked.end()) {
        EXPECT_EQ(check.verdict, Verdict::not_checked);
        EXPECT_FALSE(check.mean || check.sd || check.low || check.high || check.linear_low ||
                     check.linear_high);
      } else {
        EXPECT_NE(check.verdict, Verdict::not_checked);
        EXPECT_TRUE(check.low && check.high && check.linear_low && check.linear_high);
      }
    }
  }
}

TEST(MonteCarlo, TinyCapLeavesVerdictsOpen) {
  const CheckResult result = run_check(linear_readings, precise, {.max_trials = 1, .seed = 1});
  EXPECT_EQ(result.trials, arithmetic::block_trials);
  for (const Quantity q : {i, u, R, P, ra, rv}) {
    SCOPED_TRACE(names[q]);
    EXPECT_EQ(result.quantities.at(q).verdict, Verdict::not_stabilised);
    EXPECT_FALSE(result.quantities.at(q).settled);
    EXPECT_TRUE(result.quantities.at(q).low);
  }
}

TEST(MonteCarlo, ExactReadingsNeedTwoBlocks) {
  const CheckResult result = run_check(worked, {.u_voltage_reading = 0, .u_current_reading = 0});
  EXPECT_EQ(result.trials, 2 * arithmetic::block_trials);
  for (const Quantity q : {i, u, R, P, ra, rv}) {
    SCOPED_TRACE(names[q]);
    EXPECT_EQ(result.quantities.at(q).verdict, Verdict::validated);
    EXPECT_EQ(result.quantities.at(q).low, result.quantities.at(q).high);
    EXPECT_TRUE(result.quantities.at(q).settled);
  }
  // The largest cap the option takes, whose count of blocks must not wrap around.
  const CheckResult uncapped = run_check(worked, {.u_voltage_reading = 0, .u_current_reading = 0},
                                         {.max_trials = std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(uncapped.trials, 2 * arithmetic::block_trials);
}

[[nodiscard]] std::vector<std::uint64_t> bits_of(const CheckResult& result) {
  std::vector<std::uint64_t> bits{result.trials, result.seed};
  for (const QuantityCheck& q : result.quantities) {
    bits.push_back(static_cast<std::uint64_t>(q.verdict));
    for (const auto& figure : {q.mean, q.sd, q.low, q.high, q.s_mean, q.s_sd, q.s_low, q.s_high}) {
      bits.push_back(std::bit_cast<std::uint64_t>(figure.value_or(-1.0)));
    }
    bits.push_back(q.non_finite);
    bits.push_back(q.settled ? 1 : 0);
    bits.push_back(q.moments_settled ? 1 : 0);
  }
  return bits;
}

TEST(MonteCarlo, SameSeedSameResultOtherSeedOtherResult) {
  arithmetic::MonteCarlo reused;
  const Instruments bench{};
  const auto once = [&](std::uint64_t seed) {
    const std::vector<arithmetic::Source> sources = arithmetic::error_sources(bench);
    return reused.check(worked, arithmetic::derive(worked, sources), sources,
                        {.max_trials = 100'000, .seed = seed});
  };
  const CheckResult first = once(7);
  (void)once(8);  // a check in between leaves nothing behind
  EXPECT_EQ(bits_of(once(7)), bits_of(first));
  EXPECT_NE(bits_of(once(8)), bits_of(first));
}

// The blocks are independent given their numbers and merged in block order, so the result
// is the same to the bit on any number of threads: fewer blocks than threads, runs that stop
// at a look with workers ahead of it, runs cut at the cap, non-finite trials, and both
// distributions.
TEST(MonteCarlo, ResultDoesNotDependOnTheThreads) {
  struct Case {
    Readings r;
    Instruments bench;
    Distribution distribution;
    std::uint64_t max_trials;
    const char* why;
  };
  const Instruments exact_currents{.u_voltage_reading = 1.5, .u_current_reading = 0};
  const Instruments exact{.u_voltage_reading = 0, .u_current_reading = 0};
  for (const Case& c : std::vector<Case>{
           {worked, {}, Distribution::normal, 300'000, "heavy tails, cut at the cap of 30 blocks"},
           {worked, {}, Distribution::uniform, 250'000, "uniform, cut at a cap between looks"},
           {linear_readings, precise, Distribution::normal, 10'000'000,
            "nearly linear: decided at a look, workers ahead of it"},
           {{30, 1, 45, 0.5},
            exact_currents,
            Distribution::uniform,
            10'000'000,
            "sources of u = 0 beside uniform ones"},
           {{3, 0.5, 4.5, 0.5},
            {},
            Distribution::normal,
            50'000,
            "I' = I'': rv infinite in the first order, trials beyond the range"},
           {worked, exact, Distribution::normal, 10'000'000, "exact readings: two blocks only"},
       }) {
    SCOPED_TRACE(c.why);
    const CheckResult one = run_check(
        c.r, c.bench, {.distribution = c.distribution, .max_trials = c.max_trials, .seed = 5});
    ASSERT_GT(one.trials, 0U);
    for (const unsigned threads : {2U, 3U, 8U}) {
      SCOPED_TRACE(threads);
      const CheckResult many = run_check(c.r, c.bench,
                                         {.distribution = c.distribution,
                                          .max_trials = c.max_trials,
                                          .seed = 5,
                                          .threads = threads});
      EXPECT_EQ(bits_of(many), bits_of(one));
    }
  }
}

// The draws of a block are the rows of Draws{seed, block}, one per source in the sources'
// order: with only U'' uncertain, block 0's R = (U'' + u z) / I' takes the third row of
// normals (or 2 u - 1 of the third row of uniforms, times sqrt(3) u), and its interval's ends
// are ranks 250 and 9750 of those trials.
TEST(MonteCarlo, BlockTakesEachSourcesRowOfTheDrawsInTurn) {
  constexpr std::size_t n = arithmetic::block_trials;
  constexpr double U2 = 45;
  constexpr double I1 = 1;
  constexpr double u = 1.5;
  for (const Distribution distribution : {Distribution::normal, Distribution::uniform}) {
    SCOPED_TRACE(distribution == Distribution::normal ? "normal" : "uniform");
    std::vector<arithmetic::Source> sources;
    for (std::size_t k = 0; k < arithmetic::reading_count; ++k) {
      arithmetic::Source s{.name = "reading", .key = "k", .u = k == 2 ? u : 0};
      s.distribution = distribution;
      s.offset.at(k) = 1;
      sources.push_back(s);
    }
    const Readings r{30, I1, U2, 0.5};
    arithmetic::MonteCarlo monte_carlo;
    const CheckResult result =
        monte_carlo.check(r, arithmetic::derive(r, sources), sources,
                          {.distribution = distribution, .max_trials = 1, .seed = 9});
    std::vector<double> rows(3 * n);
    arithmetic::Draws draws{9, 0};
    if (distribution == Distribution::normal) {
      draws.normals(rows);
    } else {
      draws.uniforms(rows);
    }
    std::vector<double> R;
    for (std::size_t t = 2 * n; t < 3 * n; ++t) {
      const double z = distribution == Distribution::normal
                           ? u * rows[t]
                           : std::sqrt(3.0) * u * (2 * rows[t] - 1);
      R.push_back((U2 + z) / I1);
    }
    std::sort(R.begin(), R.end());
    const QuantityCheck& q = result.quantities.at(Quantity::R);
    EXPECT_EQ(q.low, R[249]);
    EXPECT_EQ(q.high, R[9749]);
  }
}

// A case the cap cuts short: the nearly linear cycle needs about 20 blocks for k s to fall
// below delta, and a cap of 50000 trials gives it five; nothing is decided, yet the figures
// are there.
TEST(MonteCarlo, CapBeforeTheEvidenceIsNotStabilised) {
  const CheckResult result = run_check(linear_readings, precise, {.max_trials = 50'000, .seed = 3});
  EXPECT_EQ(result.trials, 50'000U);
  for (const Quantity q : {u, R, P, ra, rv}) {
    SCOPED_TRACE(names[q]);
    EXPECT_EQ(result.quantities.at(q).verdict, Verdict::not_stabilised);
    EXPECT_TRUE(result.quantities.at(q).low && result.quantities.at(q).s_low);
  }
}

// R of 10 V, 0.5 A, 15 V, 0.4 A with du = 0.5 V, di = 0.01 A sits at the border: its d is
// 0.967 delta by a reference of 10^8 trials (bench/verdict_reference.json, "U' at 20 sd").
// No seed may decide it; at a cap of 30 blocks each leaves it not stabilised.
TEST(MonteCarlo, BorderlineCaseIsNotStabilisedOnEverySeed) {
  constexpr Instruments bench{.u_voltage_reading = 0.5, .u_current_reading = 0.01};
  const Readings r{10, 0.5, 15, 0.4};
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const CheckResult result = run_check(r, bench, {.max_trials = 300'000, .seed = seed});
    EXPECT_EQ(result.trials, 300'000U);
    EXPECT_EQ(result.quantities.at(R).verdict, Verdict::not_stabilised);
  }
}

// dU/U of the same cycle divides by U' = 10 +- 0.5, 20 standard deviations from zero: its
// mean and standard deviation settle even in a run cut short, so no "heavy tails" is due.
TEST(MonteCarlo, WellBehavedMomentsSettleInAShortRun) {
  constexpr Instruments bench{.u_voltage_reading = 0.5, .u_current_reading = 0.01};
  const Readings r{10, 0.5, 15, 0.4};
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const QuantityCheck q =
        run_check(r, bench, {.max_trials = 500'000, .seed = seed}).quantities.at(u);
    EXPECT_TRUE(q.moments_settled);
    ASSERT_TRUE(q.mean && q.sd);
    // E[U''] E[1/U'] - 1 with E[1/U'] = (1 + c^2 + 3 c^4 + 15 c^6) / 10 for c = 0.05 (the
    // series of the normal's moments; the next term is 1e-10): 0.5037781.
    const double c = 0.05;
    const double expected = 15 * (1 + c * c + 3 * std::pow(c, 4) + 15 * std::pow(c, 6)) / 10 - 1;
    ASSERT_TRUE(q.s_mean);
    EXPECT_LE(std::abs(*q.mean - expected), 4 * *q.s_mean);
  }
}

TEST(CoverageRanks, FollowTheRoundingOfJcgm101) {
  struct Case {
    std::uint64_t M, r, q;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {10'000, 250, 9500, "one block: 0.95 M whole, M - q even"},
           {70'000, 1750, 66'500, "seven blocks"},
           {100, 3, 95, "M - q = 5 odd: r rounds up"},
           {45, 1, 43, "0.95 M = 42.75 rounds to 43"},
           {50, 1, 48, "0.95 M = 47.5: a half rounds up"},
       }) {
    SCOPED_TRACE(c.why);
    const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(c.M);
    EXPECT_EQ(k.r, c.r);
    EXPECT_EQ(k.q, c.q);
  }
}

[[nodiscard]] std::vector<double> shuffled_range(double first, std::size_t n, std::uint64_t seed) {
  std::vector<double> x(n);
  for (std::size_t k = 0; k < n; ++k) x[k] = first + static_cast<double>(k);
  arithmetic::Generator g{seed};
  for (std::size_t k = n - 1; k > 0; --k) std::swap(x[k], x[g.next() % (k + 1)]);
  return x;
}

// The trials 0 ... M - 1, shuffled over seven blocks: y_(r) and y_(r+q) counted from 1 are the
// values r - 1 and r + q - 1; ranks one place off give other values.
TEST(PooledEnds, ShuffledRangeOverSeveralBlocksGivesRanksROfAllTrials) {
  constexpr std::size_t n = arithmetic::block_trials;
  constexpr std::size_t blocks = 7;
  const std::vector<double> all = shuffled_range(0, n * blocks, 5);
  arithmetic::PooledEnds pooled;
  for (std::size_t b = 0; b < blocks; ++b) {
    const auto [low, high] = pooled.add(std::span(all).subspan(b * n, n));
    // Each block's own ends are its 250th and 9750th smallest.
    std::vector<double> block(all.begin() + static_cast<std::ptrdiff_t>(b * n),
                              all.begin() + static_cast<std::ptrdiff_t>((b + 1) * n));
    std::sort(block.begin(), block.end());
    EXPECT_EQ(low, block[249]);
    EXPECT_EQ(high, block[9749]);
  }
  ASSERT_TRUE(pooled.covers());
  const auto [low, high] = pooled.ends();
  EXPECT_EQ(low, 1749);    // r = 1750
  EXPECT_EQ(high, 68249);  // r + q = 68250
  // About 8 % kept, not all.
  EXPECT_LT(pooled.kept(), n * blocks / 10);
}

// Normal trials with ties at the guards: the pooled ends are those of a sort of all trials.
TEST(PooledEnds, MatchASortOfAllTrials) {
  arithmetic::Generator g{11};
  arithmetic::Normal normal;
  std::vector<double> all;
  arithmetic::PooledEnds pooled;
  for (std::size_t b = 0; b < 5; ++b) {
    std::vector<double> block(arithmetic::block_trials);
    // Rounded to a coarse grid, so that many values equal the guards.
    for (double& x : block) x = std::round(normal(g) * 8) / 8;
    (void)pooled.add(block);
    all.insert(all.end(), block.begin(), block.end());
  }
  std::sort(all.begin(), all.end());
  const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(all.size());
  ASSERT_TRUE(pooled.covers());
  const auto [low, high] = pooled.ends();
  EXPECT_EQ(low, all[k.r - 1]);
  EXPECT_EQ(high, all[k.r + k.q - 1]);
}

// Over many blocks a look selects among the values near the blocks' own ends; when the later
// blocks drift (here down by a tenth of a standard deviation per block from block 15 on), the
// pooled ends leave that band, and it is set anew: after every block, the pooled ends are
// those of a selection on all trials.
TEST(PooledEnds, MatchASelectionOfAllTrialsAfterEveryBlock) {
  arithmetic::Generator g{17};
  arithmetic::Normal normal;
  std::vector<double> all;
  arithmetic::PooledEnds pooled;
  // 25 blocks: beyond, the drift leaves too few values above the first block's upper guard.
  for (std::size_t b = 0; b < 25; ++b) {
    SCOPED_TRACE(b);
    const double shift = b < 15 ? 0 : -0.1 * static_cast<double>(b - 14);
    std::vector<double> block(arithmetic::block_trials);
    for (double& x : block) x = normal(g) + shift;
    (void)pooled.add(block);
    all.insert(all.end(), block.begin(), block.end());
    ASSERT_TRUE(pooled.covers());
    const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(all.size());
    std::vector<double> sorted = all;
    const auto at = [&sorted](std::uint64_t rank) {
      const auto kth = sorted.begin() + static_cast<std::ptrdiff_t>(rank);
      std::nth_element(sorted.begin(), kth, sorted.end());
      return *kth;
    };
    const auto [low, high] = pooled.ends();
    EXPECT_EQ(low, at(k.r - 1));
    EXPECT_EQ(high, at(k.r + k.q - 1));
  }
}

// Over hundreds of blocks the looks select within bands that narrow as the blocks grow, and
// within a window about the last look's end: steady blocks first, where both hold the ends,
// then blocks whose spread grows by a tenth of a per cent per block, which carries the ends
// out of the windows and the narrowed bands. At every look of the schedule the pooled ends
// are those of a selection on all trials.
TEST(PooledEnds, MatchASelectionOfAllTrialsAtTheLooksAsBandsNarrow) {
  constexpr std::size_t n = 1000;
  arithmetic::Generator g{29};
  arithmetic::Normal normal;
  std::vector<double> all;
  arithmetic::PooledEnds pooled;
  std::uint64_t look = arithmetic::next_look(0);
  for (std::size_t b = 0; b < 500; ++b) {
    const double scale = b < 200 ? 1 : 1 + 0.001 * static_cast<double>(b - 200);
    std::vector<double> block(n);
    for (double& x : block) x = normal(g) * scale;
    (void)pooled.add(block);
    all.insert(all.end(), block.begin(), block.end());
    // A first block of 1000 sets its guards with less certainty than one of 10^4.
    if (!pooled.covers()) {
      pooled.rescan(b + 1, [&all](std::uint64_t r) { return std::span(all).subspan(r * n, n); });
    }
    if (b + 1 != look) continue;
    look = arithmetic::next_look(b + 1);
    SCOPED_TRACE(b + 1);
    ASSERT_TRUE(pooled.covers());
    const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(all.size());
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    const auto [low, high] = pooled.ends();
    EXPECT_EQ(low, sorted[k.r - 1]);
    EXPECT_EQ(high, sorted[k.r + k.q - 1]);
  }
}

// A block screened as the check's workers screen it: split in parts of 400 values (the last
// shorter), then the screening finished without the block's values, and where it needs them,
// the block screened again whole.
[[nodiscard]] arithmetic::PooledEnds::Screened screen_in_parts(
    std::span<const double> x, double low, double high, const arithmetic::PooledEnds::Hints& hints,
    arithmetic::PooledEnds::Room& room) {
  arithmetic::PooledEnds::make_room(room, x.size());
  arithmetic::SplitPass pass{low, high, room.below.data(), room.above.data(), 0};
  for (std::size_t t = 0; t < x.size(); t += 400) {
    pass.add(x.subspan(t, std::min<std::size_t>(400, x.size() - t)));
  }
  const arithmetic::Split split = pass.result();
  arithmetic::PooledEnds::Screened s;
  if (!arithmetic::PooledEnds::finish_screen(split, {}, x.size(), low, high, s, room, nullptr,
                                             hints)) {
    arithmetic::PooledEnds::screen(x, low, high, s, room, nullptr, hints, 0);  // all again
  }
  return s;
}

[[nodiscard]] std::vector<double> copy(std::span<const double> x) { return {x.begin(), x.end()}; }

void expect_same_screening(const arithmetic::PooledEnds::Screened& a,
                           const arithmetic::PooledEnds::Screened& b) {
  EXPECT_EQ(copy(a.below), copy(b.below));
  EXPECT_EQ(copy(a.above), copy(b.above));
  EXPECT_EQ(a.below_count, b.below_count);
  EXPECT_EQ(a.above_count, b.above_count);
  EXPECT_EQ(a.kept, b.kept);
  for (std::size_t e = 0; e < 2; ++e) {
    EXPECT_EQ(copy(a.within.at(e)), copy(b.within.at(e)));
    EXPECT_EQ(a.beyond.at(e), b.beyond.at(e));
    EXPECT_EQ(a.band.at(e), b.band.at(e));
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.sums.total), std::bit_cast<std::uint64_t>(b.sums.total));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.sums.squares),
            std::bit_cast<std::uint64_t>(b.sums.squares));
  EXPECT_EQ(a.at_low, b.at_low);
  EXPECT_EQ(a.at_high, b.at_high);
  EXPECT_EQ(a.trials, b.trials);
  EXPECT_EQ(a.ends, b.ends);
}

// As the check screens its blocks: against the guards and the bands of the last look, so
// that once the bands are set a block keeps only the values within them. Where the ends
// leave the bands (the spread grows from block 200 on, as in the test above), the values are
// rebuilt from the blocks, and at every look the ends are those of a selection on all trials.
TEST(PooledEnds, BlocksScreenedAgainstBandsAreRebuiltWhereTheEndsLeaveThem) {
  constexpr std::size_t n = 1000;
  arithmetic::Generator g{31};
  arithmetic::Normal normal;
  std::vector<double> all;
  arithmetic::PooledEnds pooled;
  arithmetic::PooledEnds::Screened screened;
  arithmetic::PooledEnds::Room room;
  arithmetic::PooledEnds::Room parts_room;
  const auto block = [&all](std::uint64_t r) { return std::span(all).subspan(r * n, n); };
  std::uint64_t look = arithmetic::next_look(0);
  bool kept_only_bands = false;
  for (std::size_t b = 0; b < 500; ++b) {
    const double scale = b < 200 ? 1 : 1 + 0.001 * static_cast<double>(b - 200);
    std::vector<double> x(n);
    for (double& v : x) v = normal(g) * scale;
    all.insert(all.end(), x.begin(), x.end());
    if (const auto guards = pooled.guards()) {
      // At once, and as a worker screens a block in parts: the same screening.
      const auto [low, high] = *guards;
      arithmetic::PooledEnds::screen(x, low, high, screened, room, nullptr, pooled.hints(), 0);
      arithmetic::PooledEnds::Screened in_parts =
          screen_in_parts(x, low, high, pooled.hints(), parts_room);
      expect_same_screening(in_parts, screened);
      (void)pooled.add(b % 2 == 0 ? screened : in_parts);
    } else {
      (void)pooled.add(x);
    }
    if (!pooled.covers()) pooled.rescan(b + 1, block);
    kept_only_bands = kept_only_bands || !pooled.complete();
    if (b + 1 != look) continue;
    look = arithmetic::next_look(b + 1);
    SCOPED_TRACE(b + 1);
    ASSERT_TRUE(pooled.covers());
    const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(all.size());
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    const auto [low, high] = pooled.ends(b + 1, block);
    EXPECT_EQ(low, sorted[k.r - 1]);
    EXPECT_EQ(high, sorted[k.r + k.q - 1]);
  }
  EXPECT_TRUE(kept_only_bands);
}

// Where a block's own ends lie between the guards (here at +-3 standard deviations, beyond
// which lie 0.13 % of the values, not the 2.5 % of the ends), only the block's values hold
// them: without them the screening says it is unfinished, with them it selects them.
TEST(PooledEnds, AScreeningWithoutTheValuesSaysWhereItNeedsThem) {
  arithmetic::Generator g{9};
  arithmetic::Normal normal;
  std::vector<double> x(1000);
  for (double& v : x) v = normal(g);
  arithmetic::PooledEnds::Room room;
  arithmetic::PooledEnds::make_room(room, x.size());
  const arithmetic::Split split =
      arithmetic::split(x, -3, 3, room.below.data(), room.above.data(), 0);
  arithmetic::PooledEnds::Screened s;
  EXPECT_FALSE(
      arithmetic::PooledEnds::finish_screen(split, {}, x.size(), -3, 3, s, room, nullptr, {}));
  ASSERT_TRUE(
      arithmetic::PooledEnds::finish_screen(split, x, x.size(), -3, 3, s, room, nullptr, {}));
  std::vector<double> sorted = x;
  std::sort(sorted.begin(), sorted.end());
  const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(x.size());
  EXPECT_EQ(s.ends[0], sorted[k.r - 1]);
  EXPECT_EQ(s.ends[1], sorted[k.r + k.q - 1]);
}

// The store hands out parts one after the other until its room is used up, then none; a
// screening that finds it full keeps its values in its own vector, the same values.
TEST(PooledEnds, TheStoreHandsOutItsRoomAndAScreeningDoesWithoutIt) {
  arithmetic::PooledEnds::Store store;
  store.reserve(100);
  double* const first = store.claim(60);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(store.claim(40), first + 60);
  EXPECT_EQ(store.claim(1), nullptr);
  EXPECT_EQ(store.claim(1), nullptr);  // still full, however much was asked before
  store.reserve(10);                   // less than it has: the room stays
  store.clear();
  EXPECT_EQ(store.claim(100), first);

  arithmetic::Generator g{5};
  arithmetic::Normal normal;
  std::vector<double> x(1000);
  for (double& v : x) v = normal(g);
  std::vector<double> below;
  std::vector<double> above;
  std::copy_if(x.begin(), x.end(), std::back_inserter(below), [](double v) { return v < -1.5; });
  std::copy_if(x.begin(), x.end(), std::back_inserter(above), [](double v) { return v > 1.5; });
  arithmetic::PooledEnds::Screened screened;
  arithmetic::PooledEnds::Room room;
  arithmetic::PooledEnds::screen(x, -1.5, 1.5, screened, room, &store, {}, 0);
  EXPECT_EQ(screened.own.size(), below.size() + above.size());
  EXPECT_EQ(std::vector<double>(screened.below.begin(), screened.below.end()), below);
  EXPECT_EQ(std::vector<double>(screened.above.begin(), screened.above.end()), above);
}

// A first block unlike the later ones: its guards at 400 and 9599 are soon too far out at
// both ends (the later blocks lie below and above it), and a rescan must widen them.
TEST(PooledEnds, GuardsWidenWhenTheFirstBlockMisleads) {
  constexpr std::size_t n = arithmetic::block_trials;
  std::vector<std::vector<double>> blocks{shuffled_range(10'000, n, 1)};
  for (std::uint64_t b = 1; b < 6; ++b) {
    blocks.push_back(shuffled_range(b % 2 == 0 ? 0 : 20'000, n, b + 1));
  }
  arithmetic::PooledEnds pooled;
  std::vector<double> all;
  bool widened = false;
  for (const std::vector<double>& block : blocks) {
    (void)pooled.add(block);
    all.insert(all.end(), block.begin(), block.end());
    if (pooled.covers()) continue;
    widened = true;
    const std::size_t so_far = all.size() / n;
    pooled.rescan(so_far,
                  [&blocks](std::uint64_t b) { return std::span<const double>(blocks[b]); });
    EXPECT_EQ(pooled.trials(), all.size());
    ASSERT_TRUE(pooled.covers());
  }
  EXPECT_TRUE(widened);
  std::sort(all.begin(), all.end());
  const arithmetic::CoverageRanks k = arithmetic::coverage_ranks(all.size());
  const auto [low, high] = pooled.ends();
  EXPECT_EQ(low, all[k.r - 1]);
  EXPECT_EQ(high, all[k.r + k.q - 1]);
}

TEST(Looks, FollowARoughlyGeometricSchedule) {
  std::vector<std::uint64_t> looks;
  for (std::uint64_t h = arithmetic::next_look(0); h <= 1000; h = arithmetic::next_look(h)) {
    looks.push_back(h);
  }
  EXPECT_EQ(looks, (std::vector<std::uint64_t>{2,   3,   4,   5,   6,   8,   10,  12,  15,
                                               20,  25,  30,  40,  50,  60,  80,  100, 120,
                                               150, 200, 250, 300, 400, 500, 600, 800, 1000}));
  // The cap is a look of its own, in the schedule or not.
  EXPECT_EQ(arithmetic::look_count(1000), 27U);
  EXPECT_EQ(arithmetic::look_count(1001), 28U);
  EXPECT_EQ(arithmetic::look_count(10), 7U);
  EXPECT_EQ(arithmetic::look_count(1), 1U);
}

// k is Student's t at 1 - 0.01 / (2 looks), against the closed forms of its quantile for one
// and two degrees of freedom: tan(pi (p - 1/2)) and (2p - 1) / sqrt(2 p (1 - p)).
TEST(Looks, CertaintyFactorPaysForEveryLook) {
  const double pi = std::acos(-1.0);
  for (const std::uint64_t looks : {1U, 7U, 27U}) {
    SCOPED_TRACE(looks);
    const double p = 1 - 0.01 / (2.0 * static_cast<double>(looks));
    EXPECT_NEAR(arithmetic::certainty_factor(2, looks), std::tan(pi * (p - 0.5)),
                1e-9 * std::tan(pi * (p - 0.5)));
    const double t2 = (2 * p - 1) / std::sqrt(2 * p * (1 - p));
    EXPECT_NEAR(arithmetic::certainty_factor(3, looks), t2, 1e-9 * t2);
  }
  EXPECT_NEAR(arithmetic::certainty_factor(2, 27), 1718.9, 0.1);
  // Falling towards the normal quantile at 1 - 0.01/54, 3.56, with many blocks.
  EXPECT_NEAR(arithmetic::certainty_factor(1000, 27), 3.6, 0.05);
}

// Shared sources in the check: a voltmeter offset and gain common to U' and U'', an ammeter
// gain, and data sheets (class, % of reading, digits, each reading's resolution; rectangular)
// on the nearly linear cycle. The check's mean and standard deviation of ra and dU/U must
// agree with the first-order value and uncertainty within what N trials allow: 4 standard
// errors, sd/sqrt(N) for a mean and sd/sqrt(2N) for a standard deviation (the latter exact for
// normal trials and an upper bound for the lighter tails that rectangular sources give), plus,
// for the mean, the second-order bias 1/2 sum H_rt cov(x_r, x_t), bounded from the readings'
// uncertainties. Drawing a shared source independently for each reading would move both sds
// by many times that tolerance, as the same sources made independent show.
TEST(MonteCarlo, SharedSourcesAgreeWithFirstOrder) {
  using arithmetic::DataSheet;
  const Instruments bench{
      .u_voltage_reading = 0.02,
      .u_current_reading = 0.0002,
      .voltmeter = {.u_offset = 0.05,
                    .u_gain = 0.001,
                    .sheet = DataSheet{.class_index = 0.1, .range = 100}},
      .ammeter = {.u_gain = 0.0005,
                  .sheet = DataSheet{.of_reading = 0.0005, .digits = 2, .resolution = 0.001}}};
  const Readings x = linear_readings;
  const std::vector<arithmetic::Source> sources = arithmetic::error_sources(bench);
  const arithmetic::Derived d = arithmetic::derive(x, sources);
  arithmetic::MonteCarlo monte_carlo;
  const CheckResult result = monte_carlo.check(x, d, sources, {.seed = 16});
  const auto N = static_cast<double>(result.trials);
  ASSERT_GE(N, 20'000);

  // Each source split into one per reading it moves: the readings' errors made independent.
  std::vector<arithmetic::Source> apart;
  for (const arithmetic::Source& s : sources) {
    for (std::size_t r = 0; r < 4; ++r) {
      if (s.offset.at(r) == 0 && s.gain.at(r) == 0) continue;
      arithmetic::Source one = s;
      one.offset = {};
      one.gain = {};
      one.offset.at(r) = s.offset.at(r);
      one.gain.at(r) = s.gain.at(r);
      apart.push_back(one);
    }
  }
  const arithmetic::Derived independent = arithmetic::derive(x, apart);

  // Second-order biases: ra = (U2 - U1)/I1 with U and I uncorrelated has
  // (U2 - U1)/I1^3 var(I1); dU/U = U2/U1 - 1 has U2/U1^3 var(U1) - cov(U1, U2)/U1^2, where
  // |cov| <= u(U1) u(U2).
  const double uU1 = d[arithmetic::Key::U1].u;
  const double uU2 = d[arithmetic::Key::U2].u;
  const double uI1 = d[arithmetic::Key::I1].u;
  struct Case {
    Quantity q;
    arithmetic::Key key;
    double bias;
  };
  for (const Case& c : std::vector<Case>{
           {ra, arithmetic::Key::ra, (x.U2 - x.U1) / (x.I1 * x.I1 * x.I1) * uI1 * uI1},
           {u, arithmetic::Key::u,
            x.U2 / (x.U1 * x.U1 * x.U1) * uU1 * uU1 + uU1 * uU2 / (x.U1 * x.U1)},
       }) {
    SCOPED_TRACE(names[c.q]);
    const QuantityCheck& q = result.quantities.at(c.q);
    ASSERT_TRUE(q.mean && q.sd);
    const double y0 = d[c.key].value;
    const double u0 = d[c.key].u;
    const double mean_tolerance = 4 * u0 / std::sqrt(N) + std::abs(c.bias);
    const double sd_tolerance = 4 * u0 / std::sqrt(2 * N);
    EXPECT_NEAR(*q.mean, y0, mean_tolerance);
    EXPECT_NEAR(*q.sd, u0, sd_tolerance);
    // The test tells shared from independent errors.
    EXPECT_GT(std::abs(independent[c.key].u - u0), 5 * sd_tolerance);
  }
}

}  // namespace
