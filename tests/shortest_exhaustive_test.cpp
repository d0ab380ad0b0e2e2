// The long check of the shortest round-trip text and its shortcuts against std::to_chars:
// over about a billion doubles on all cores. Labelled `exhaustive`, outside the normal suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/shortest_cases.hpp"

namespace {

TEST(ShortestExhaustive, EveryPathMatchesToChars) {
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> short_numbers{0};
  std::atomic<std::uint64_t> long_numbers{0};
  std::atomic<std::uint64_t> failures{0};
  std::mutex first_lock;
  std::vector<std::string> first;
  std::vector<std::thread> workers;
  // Thread t takes the places t, t + threads, ... of 0 to 22 for every n up to 10^7, and its
  // own share of 100 million random bit patterns and long decimals.
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t count = 0;
      shortest_cases::Taken taken;
      const auto check = [&](double x) {
        ++count;
        if (const auto wrong = shortest_cases::mismatch(x, taken)) {
          if (failures++ < 20) {
            const std::lock_guard lock{first_lock};
            first.push_back(*wrong);
          }
        }
      };
      for (unsigned k = t; k <= 22; k += threads) {
        shortest_cases::for_each_case(100 + k, 10'000'000, 0, 0,
                                      [&](double x) { check(x / std::pow(10.0, k)); });
      }
      shortest_cases::for_each_case(1000 + t, 0, 0, 100'000'000 / threads, check);
      checked += count;
      short_numbers += taken.short_numbers;
      long_numbers += taken.long_numbers;
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& wrong : first) ADD_FAILURE() << wrong;
  EXPECT_EQ(failures.load(), 0U);
  EXPECT_GE(checked.load(), 400'000'000U);
  std::printf(
      "checked %llu doubles on %u threads, %llu taken by format_short, %llu by format_long\n",
      static_cast<unsigned long long>(checked.load()), threads,
      static_cast<unsigned long long>(short_numbers.load()),
      static_cast<unsigned long long>(long_numbers.load()));
}

}  // namespace
