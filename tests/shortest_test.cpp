// The shortest round-trip text and its shortcuts against std::to_chars, on two million
// doubles; the long version, on about a billion, runs under the `exhaustive` label.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/shortest_cases.hpp"

namespace {

TEST(Shortest, EveryPathMatchesToCharsOnEveryFamily) {
  std::uint64_t checked = 0;
  shortest_cases::Taken taken;
  std::uint64_t failures = 0;
  shortest_cases::for_each_case(7, 100'000, 6, 100'000, [&](double x) {
    ++checked;
    if (const auto wrong = shortest_cases::mismatch(x, taken)) {
      if (failures++ < 20) ADD_FAILURE() << *wrong;
    }
  });
  EXPECT_EQ(failures, 0U);
  // Every n / 10^k above has at most 7 significant digits and lies from 1e-6 to 1e5: both
  // shortcuts take them all. Of the 200,000 random doubles of binary exponent -40 to 60,
  // those from -33 to 52 (86 in 101, about 170,000) are in the long shortcut's range.
  EXPECT_GE(taken.short_numbers, 2U * 700'000U);
  EXPECT_GE(taken.long_numbers, (2U * 700'000U) + 160'000U);
  EXPECT_GE(checked, 2U * 700'000U + 500'000U);
}

}  // namespace
