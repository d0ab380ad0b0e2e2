// The ordered block runner: the same blocks in the same order whatever the number of
// threads, an early stop, no thread before the first block or with one thread, workers kept
// from run to run, at most a window of blocks filled or held at a time; and the count of
// usable cores following the process's affinity.
#include "arithmetic/blocks.hpp"

#include <sched.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arithmetic/random.hpp"
#include "tests/support.hpp"

namespace {

using arithmetic::OrderedBlocks;

constexpr std::size_t block_size = 1000;
constexpr std::uint64_t seed = 77;

// What the fake fill writes for a block, computed here on its own as the expectation.
[[nodiscard]] std::vector<std::uint64_t> expected_block(std::uint64_t block) {
  arithmetic::Generator g{arithmetic::mix64(seed + arithmetic::mix64(block))};
  std::vector<std::uint64_t> v(block_size);
  for (std::uint64_t& x : v) x = g.next();
  return v;
}

// The threads of this process, from /proc/self/status.
[[nodiscard]] int threads_now() {
  std::ifstream status{"/proc/self/status"};
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// Ends the test program if the test that made it is still running after 30 s: a runner
// that waits forever fails its test instead of hanging the suite. Made before a test
// counts the process's threads, since it is one.
class Watchdog {
 public:
  Watchdog()
      : thread_([this] {
          std::unique_lock lock{mutex_};
          if (!done_cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            std::fputs("the block runner hangs\n", stderr);
            std::abort();
          }
        }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  Watchdog(Watchdog&&) = delete;
  Watchdog& operator=(Watchdog&&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard lock{mutex_};
      done_ = true;
    }
    done_cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// A fake check: slots of buffers, a fill that takes an uneven time per block, so that the
// blocks finish out of order, and counts of what it did.
struct Fake {
  Fake(unsigned thread_count, std::size_t window)
      : threads(thread_count), slots(window, std::vector<std::uint64_t>(block_size)) {}

  void fill(std::uint64_t block, std::size_t slot, unsigned thread) {
    const int live = ++in_flight;
    int seen = most_in_flight.load();
    while (live > seen && !most_in_flight.compare_exchange_weak(seen, live)) {
    }
    // A block is filled only while its slot is free: less than a window past the block
    // the consumer holds or waits for.
    if (block >= consumed.load() + slots.size()) ++beyond_window;
    if (busy.at(slot).exchange(true)) ++slot_clashes;
    // Each thread has its own number, the caller 0, and fills one block at a time.
    if (thread >= threads || thread_busy.at(thread).exchange(true)) ++thread_clashes;
    if ((thread == 0) != (std::this_thread::get_id() == caller)) ++thread_clashes;
    arithmetic::Generator g{arithmetic::mix64(seed + arithmetic::mix64(block))};
    for (std::uint64_t& x : slots[slot]) x = g.next();
    // Uneven work: 0 to 300 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(arithmetic::mix64(block) % 300));
    if (std::this_thread::get_id() != caller) ++off_caller;
    ++fills;
    if (thread < threads) thread_busy.at(thread).store(false);
    busy.at(slot).store(false);
    --in_flight;
  }

  unsigned threads;
  std::vector<std::vector<std::uint64_t>> slots;
  std::array<std::atomic<bool>, 64> busy{};
  std::array<std::atomic<bool>, 64> thread_busy{};
  std::atomic<int> thread_clashes{0};
  std::atomic<int> in_flight{0};
  std::atomic<int> most_in_flight{0};
  std::atomic<std::uint64_t> consumed{0};  // the block the consumer holds or waits for
  std::atomic<int> beyond_window{0};
  std::atomic<int> slot_clashes{0};
  std::atomic<int> off_caller{0};
  std::atomic<int> fills{0};
  const std::thread::id caller = std::this_thread::get_id();
};

struct Consumed {
  std::vector<std::vector<std::uint64_t>> blocks;  // as consumed, in order
  int fills = 0;
  int off_caller = 0;
  int most_in_flight = 0;
};

// Consumes `count` blocks of a run of `limit` blocks on `threads` threads, pausing now and
// then so that the workers run ahead, and checking that a held slot keeps its contents
// meanwhile.
[[nodiscard]] Consumed consume(unsigned threads, std::size_t window, std::uint64_t count,
                               std::uint64_t limit = 1'000'000) {
  Fake fake{threads, window};
  Consumed run;
  arithmetic::Workers workers;
  {
    OrderedBlocks blocks{
        threads, window, limit,
        [&fake](std::uint64_t b, std::size_t s, unsigned t) { fake.fill(b, s, t); }, workers};
    for (std::uint64_t n = 0; n < count; ++n) {
      fake.consumed = n;
      const OrderedBlocks::Filled f = blocks.next();
      EXPECT_EQ(f.block, n);
      EXPECT_EQ(f.slot, n % window);
      const std::vector<std::uint64_t> got = fake.slots[f.slot];
      if (n % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
      EXPECT_EQ(fake.slots[f.slot], got) << "block " << n << " changed while held";
      run.blocks.push_back(got);
    }
  }
  // After the runner is gone, no fill runs.
  const int fills = fake.fills;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(fake.fills, fills);
  EXPECT_EQ(fake.in_flight, 0);
  EXPECT_EQ(fake.beyond_window, 0);
  EXPECT_EQ(fake.slot_clashes, 0);
  EXPECT_EQ(fake.thread_clashes, 0);
  run.fills = fills;
  run.off_caller = fake.off_caller;
  run.most_in_flight = fake.most_in_flight;
  return run;
}

TEST(Blocks, TheConsumedBlocksDoNotDependOnTheThreads) {
  const Watchdog watchdog;
  constexpr std::uint64_t count = 200;
  std::vector<std::vector<std::uint64_t>> expected;
  for (std::uint64_t b = 0; b < count; ++b) expected.push_back(expected_block(b));
  for (const unsigned threads : {1U, 2U, 3U, 8U}) {
    SCOPED_TRACE(threads);
    const Consumed run = consume(threads, std::size_t{2} * threads, count);
    EXPECT_EQ(run.blocks, expected);
    // Beyond the blocks consumed, at most a window's worth were filled and dropped.
    EXPECT_GE(run.fills, static_cast<int>(count));
    EXPECT_LE(run.fills, static_cast<int>(count + std::uint64_t{2} * threads));
    EXPECT_LE(run.most_in_flight, static_cast<int>(threads));
  }
}

// A run of as many blocks as are consumed fills none beyond them, however far the window
// would let the workers run ahead.
TEST(Blocks, NoBlockBeyondTheRunIsFilled) {
  const Watchdog watchdog;
  for (const std::uint64_t count : {1U, 7U, 40U}) {
    SCOPED_TRACE(count);
    const Consumed run = consume(8, 32, count, count);
    EXPECT_EQ(run.blocks.size(), count);
    EXPECT_EQ(run.fills, static_cast<int>(count));
  }
}

TEST(Blocks, OneThreadRunsEverythingOnTheCaller) {
  const Watchdog watchdog;
  const int before = threads_now();
  Fake fake{1, 2};
  arithmetic::Workers workers;
  {
    OrderedBlocks blocks{
        1, 2, 100, [&fake](std::uint64_t b, std::size_t s, unsigned t) { fake.fill(b, s, t); },
        workers};
    for (int n = 0; n < 10; ++n) {
      const OrderedBlocks::Filled f = blocks.next();
      EXPECT_EQ(fake.slots[f.slot], expected_block(f.block));
      EXPECT_EQ(threads_now(), before);
    }
  }
  EXPECT_EQ(fake.fills, 10);  // none ahead of the caller
  EXPECT_EQ(fake.off_caller, 0);
}

// The workers start at a runner's first block, as many as it wants beside the caller, and
// stay for the next runners, which start only those still missing; they end with the Workers.
TEST(Blocks, ThreadsStartAtTheFirstBlockAndStayForTheNextRuns) {
  const Watchdog watchdog;
  const int before = threads_now();
  ASSERT_GT(before, 0);
  {
    arithmetic::Workers workers;
    EXPECT_EQ(threads_now(), before);
    for (const unsigned threads : {8U, 4U, 8U, 10U}) {
      SCOPED_TRACE(threads);
      const int started = threads_now();
      Fake fake{threads, 16};
      OrderedBlocks blocks{
          threads, 16, 100,
          [&fake](std::uint64_t b, std::size_t s, unsigned t) { fake.fill(b, s, t); }, workers};
      EXPECT_EQ(threads_now(), started);
      EXPECT_EQ(fake.fills, 0);
      for (std::uint64_t n = 0; n < 100; ++n) {
        const OrderedBlocks::Filled f = blocks.next();
        ASSERT_EQ(f.block, n);
        EXPECT_EQ(fake.slots[f.slot], expected_block(n));
      }
      // Seven workers and the caller for the first runner; nine for the last.
      EXPECT_EQ(threads_now(), before + std::max(7, static_cast<int>(threads) - 1));
      EXPECT_EQ(fake.thread_clashes, 0);
    }
  }
  EXPECT_EQ(threads_now(), before);
}

// The consumer stops early, with workers busy and waiting: the destructor returns, having
// filled no more than the window beyond the last block held.
TEST(Blocks, StoppingEarlyDropsTheBlocksBeyond) {
  const Watchdog watchdog;
  for (const std::uint64_t stop : {1U, 5U, 33U}) {
    SCOPED_TRACE(stop);
    const Consumed run = consume(8, 12, stop);
    EXPECT_EQ(run.blocks.size(), stop);
    EXPECT_LE(run.fills, static_cast<int>(stop - 1 + 12));
  }
  // A runner never asked for a block fills none.
  Fake fake{4, 4};
  arithmetic::Workers workers;
  {
    OrderedBlocks unused{
        4, 4, 100, [&fake](std::uint64_t b, std::size_t s, unsigned t) { fake.fill(b, s, t); },
        workers};
  }
  EXPECT_EQ(fake.fills, 0);
}

// A window of exactly the threads: every slot busy, none to spare, and still no deadlock.
TEST(Blocks, AWindowOfTheThreadsAloneMakesProgress) {
  const Watchdog watchdog;
  std::vector<std::vector<std::uint64_t>> expected;
  for (std::uint64_t b = 0; b < 60; ++b) expected.push_back(expected_block(b));
  for (const unsigned threads : {2U, 3U, 8U}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(consume(threads, threads, 60).blocks, expected);
  }
}

TEST(Blocks, UsableCoresFollowTheAffinity) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(arithmetic::usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one CPU: no smaller mask to try";
  const cpu_set_t two = support::first_two_cpus(all);
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  EXPECT_EQ(arithmetic::usable_cores(), 2U);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

}  // namespace
