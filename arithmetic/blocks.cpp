// The ordered block runner and the count of usable cores.
#include "arithmetic/blocks.hpp"

#include <sched.h>

#include <cassert>
#include <cerrno>
#include <utility>

namespace arithmetic {

unsigned usable_cores() noexcept {
  // The mask of a machine with more than 1024 CPUs needs a larger set than cpu_set_t: the
  // kernel refuses a set smaller than its own with EINVAL.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20U); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const bool read = sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read && count > 0) return static_cast<unsigned>(count);
    if (read || errno != EINVAL) break;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

Workers::~Workers() {
  {
    const std::lock_guard lock{mutex_};
    assert(returned_ == count_);
    stopping_ = true;
  }
  task_or_stopping_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void Workers::run(unsigned count, std::function<void(unsigned)> task) {
  assert(count <= max_threads);
  std::unique_lock lock{mutex_};
  assert(returned_ == count_);
  // A worker started now runs the task of the generation after this one, like the others.
  threads_.reserve(count);
  while (threads_.size() < count) {
    const auto n = static_cast<unsigned>(threads_.size() + 1);
    threads_.emplace_back([this, n, before = generation_] { loop(n, before); });
  }
  task_ = std::move(task);
  count_ = count;
  returned_ = 0;
  ++generation_;
  lock.unlock();
  task_or_stopping_.notify_all();
}

void Workers::wait() noexcept {
  std::unique_lock lock{mutex_};
  all_returned_.wait(lock, [this] { return returned_ == count_; });
}

void Workers::loop(unsigned n, std::uint64_t done) noexcept {
  std::unique_lock lock{mutex_};
  for (;;) {
    task_or_stopping_.wait(lock, [&] { return stopping_ || (generation_ != done && n <= count_); });
    if (stopping_) return;
    done = generation_;
    lock.unlock();
    task_(n);
    lock.lock();
    if (++returned_ == count_) all_returned_.notify_all();
  }
}

OrderedBlocks::OrderedBlocks(unsigned threads, std::size_t window, std::uint64_t count, Fill fill,
                             Workers& workers)
    : threads_(threads),
      window_(window),
      count_(count),
      fill_(std::move(fill)),
      workers_(workers),
      filled_(window, 0) {
  assert(threads >= 1 && threads <= max_threads && window >= threads && fill_);
}

OrderedBlocks::~OrderedBlocks() {
  {
    const std::lock_guard lock{mutex_};
    stopping_ = true;
  }
  claimable_or_stopping_.notify_all();
  if (working_) workers_.wait();
}

OrderedBlocks::Filled OrderedBlocks::next() {
  const std::uint64_t block = wanted_++;
  assert(block < count_);
  const std::size_t slot = block % window_;
  if (threads_ == 1) {
    fill_(block, slot, 0);
    return {block, slot};
  }
  if (!working_) {
    workers_.run(threads_ - 1, [this](unsigned thread) { work(thread); });
    working_ = true;
  }
  std::unique_lock lock{mutex_};
  // The block held before is released: its slot may take the block a window ahead. A
  // worker is woken (a system call when it waits) only once a few slots are free, as many
  // as the threads when the window is wide: it fills on while blocks are claimable.
  held_ = block;
  const std::uint64_t batch = window_ >= 4 * std::size_t{threads_} ? threads_ : 1;
  if (claimed_ + batch <= held_ + window_) claimable_or_stopping_.notify_one();
  while (filled_[slot] != block + 1) {
    if (claimable()) {
      fill_one(lock, 0);
    } else {
      filled_one_.wait(lock);
    }
  }
  return {block, slot};
}

void OrderedBlocks::work(unsigned thread) noexcept {
  std::unique_lock lock{mutex_};
  for (;;) {
    claimable_or_stopping_.wait(lock, [this] { return stopping_ || claimable(); });
    if (stopping_) return;
    fill_one(lock, thread);
    filled_one_.notify_one();
  }
}

void OrderedBlocks::fill_one(std::unique_lock<std::mutex>& lock, unsigned thread) {
  const std::uint64_t block = claimed_++;
  const std::size_t slot = block % window_;
  lock.unlock();
  fill_(block, slot, thread);
  lock.lock();
  filled_[slot] = block + 1;
}

}  // namespace arithmetic
