// The shortest round-trip text and its fast path against std::to_chars, on two million
// doubles; the long version, on about a billion, runs under the `exhaustive` label.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/shortest_cases.hpp"

namespace {

TEST(Shortest, BothPathsMatchToCharsOnEveryFamily) {
  std::uint64_t checked = 0;
  std::uint64_t fast = 0;
  std::uint64_t failures = 0;
  shortest_cases::for_each_case(7, 100'000, 6, 100'000, [&](double x) {
    ++checked;
    if (const auto wrong = shortest_cases::mismatch(x, fast)) {
      if (failures++ < 20) ADD_FAILURE() << *wrong;
    }
  });
  EXPECT_EQ(failures, 0U);
  // Every n / 10^k above has at most 7 significant digits: the fast path takes them all.
  EXPECT_GE(fast, 2U * 700'000U);
  EXPECT_GE(checked, 2U * 700'000U + 500'000U);
}

}  // namespace
