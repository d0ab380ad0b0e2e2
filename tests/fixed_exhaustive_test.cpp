// The long check of "%f" formatting: over 20 million doubles of every hard family against
// the C library's printf, on all cores. Labelled `exhaustive`, outside the normal suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixed_cases.hpp"

namespace {

TEST(FixedExhaustive, FixedAndBothPathsMatchPrintfOnOverTwentyMillionDoubles) {
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  // Each thread checks its own seed's cases; 4 * scale of them per thread.
  const std::uint64_t scale = 5'100'000 / threads + 1;
  std::atomic<std::uint64_t> checked{0};
  std::atomic<std::uint64_t> failures{0};
  std::mutex first_lock;
  std::vector<std::string> first;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::uint64_t count = 0;
      fixed_cases::for_each_case(1000 + t, scale, [&](double x) {
        ++count;
        if (const auto wrong = fixed_cases::mismatch(x)) {
          if (failures++ < 20) {
            const std::lock_guard lock{first_lock};
            first.push_back(*wrong);
          }
        }
      });
      checked += count;
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (const std::string& wrong : first) ADD_FAILURE() << wrong;
  EXPECT_EQ(failures.load(), 0U);
  EXPECT_GE(checked.load(), 20'000'000U);
  std::printf("checked %llu doubles on %u threads\n",
              static_cast<unsigned long long>(checked.load()), threads);
}

}  // namespace
