// Blocks of work filled on several threads and handed on in order: the check's blocks are
// independent given their numbers, so workers may run ahead of the block being merged, and
// the merged result does not depend on the number of threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace arithmetic {

// The most threads a run is given: beyond, the threads' stacks and slots cost more than
// the cores can return.
inline constexpr unsigned max_threads = 1024;

// The number of cores this process may run on: the CPUs of its affinity mask, not the
// machine's total; at least 1. Where the mask cannot be read, the machine's count
// (std::thread::hardware_concurrency), or 1.
[[nodiscard]] unsigned usable_cores() noexcept;

// Threads kept from run to run, so that a run does not start and join its own: started when
// a run first wants them, joined when this is destroyed. A run hands them one task, which
// each runs once and returns from when the run ends.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  Workers(Workers&&) = delete;
  Workers& operator=(Workers&&) = delete;
  // Not while a task runs: after wait().
  ~Workers();

  // Runs task(n) for n = 1 to count on workers of their own, starting those not yet there,
  // and returns at once. Requires count <= max_threads and no task running (after wait()).
  // Throws std::system_error where a thread cannot be started: the task then runs on none.
  void run(unsigned count, std::function<void(unsigned)> task);
  // Returns once every worker has returned from the task.
  void wait() noexcept;

 private:
  // Worker n's: runs each task of a generation after `done` that it is one of the workers of.
  void loop(unsigned n, std::uint64_t done) noexcept;

  std::mutex mutex_;  // guards what follows
  std::condition_variable task_or_stopping_;
  std::condition_variable all_returned_;
  std::function<void(unsigned)> task_;
  std::uint64_t generation_ = 0;  // of the task: each worker runs each one once
  unsigned count_ = 0;            // the workers that run it, 1 to count_
  unsigned returned_ = 0;         // of those, the ones that have returned from it
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Blocks 0, 1, 2, ... up to count - 1 filled by `threads` threads: threads - 1 workers of a
// Workers and the caller, which fills blocks itself while the one it waits for is not ready. Each
// block is filled into one of `window` slots, block b into slot b % window, whose buffers the
// caller owns (one set per slot); at most `window` blocks are filled or held at a time, so workers
// run ahead of the caller by at most window - 1 blocks. next() hands the blocks on strictly in
// order. The caller may stop at any block: destroying the runner drops the blocks beyond unmerged,
// waiting only for the fills already begun. With one thread everything runs on the calling
// thread and no worker is used; otherwise the workers take part from the first next().
class OrderedBlocks {
 public:
  // Fills block `block` into the buffers of `slot`, from the block's number alone, on thread
  // `thread` (0 the caller, 1 to threads - 1 the workers), which may keep buffers of its own
  // for the work: a thread fills one block at a time. It runs on several threads at once,
  // each on a different slot, and must not throw.
  using Fill = std::function<void(std::uint64_t block, std::size_t slot, unsigned thread)>;

  struct Filled {
    std::uint64_t block;
    std::size_t slot;
  };

  // 1 <= threads <= max_threads and window >= threads (each thread has a slot to fill while the
  // caller holds one: window > threads lets the workers run on while the caller merges).
  // Only blocks below `count` are filled: none is filled beyond the last the caller may ask.
  // `workers` must outlive the runner and run no other task meanwhile.
  OrderedBlocks(unsigned threads, std::size_t window, std::uint64_t count, Fill fill,
                Workers& workers);
  OrderedBlocks(const OrderedBlocks&) = delete;
  OrderedBlocks& operator=(const OrderedBlocks&) = delete;
  OrderedBlocks(OrderedBlocks&&) = delete;
  OrderedBlocks& operator=(OrderedBlocks&&) = delete;
  ~OrderedBlocks();

  // The next block, 0 first, below `count`: waits until it is filled, and gives its slot,
  // whose buffers stay as filled until the following call, which releases them. Throws
  // std::system_error when a worker cannot be started (the first call only), as
  // Workers::run().
  [[nodiscard]] Filled next();

  [[nodiscard]] std::size_t window() const noexcept { return window_; }

 private:
  void work(unsigned thread) noexcept;
  // A block may be claimed when its slot is free, below the held block plus the window, and
  // when it is one of the run's.
  [[nodiscard]] bool claimable() const noexcept {
    return claimed_ < held_ + window_ && claimed_ < count_;
  }
  // Claims the next block, fills it on `thread` with the lock released, and marks it filled.
  void fill_one(std::unique_lock<std::mutex>& lock, unsigned thread);

  const unsigned threads_;
  const std::size_t window_;
  const std::uint64_t count_;
  const Fill fill_;
  Workers& workers_;
  bool working_ = false;      // whether the workers run this runner's task
  std::uint64_t wanted_ = 0;  // the block the next call of next() hands on

  std::mutex mutex_;  // guards what follows
  std::condition_variable claimable_or_stopping_;
  std::condition_variable filled_one_;
  std::uint64_t claimed_ = 0;          // blocks below are filled or being filled
  std::uint64_t held_ = 0;             // the block the caller holds or waits for
  std::vector<std::uint64_t> filled_;  // per slot: 1 + the block last filled in it, 0 for none
  bool stopping_ = false;
};

}  // namespace arithmetic
