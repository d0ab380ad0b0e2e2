// The floor of the batch job: what a program that does nothing but the unavoidable work
// takes for a batch of well-formed readings, each stage timed on its own.
//
// It streams standard input in 64 KiB reads, as ohmcalc does. Each block's numbers are
// parsed with std::from_chars, each completed cycle converted and derived, and the prompts
// and reports written with the same exact formatter as ohmcalc into a 64 KiB buffer that is
// written out whenever it is full: byte for byte ohmcalc's output for a batch of plain
// numbers ended by a negative one. There is no checking beyond that (a text that is not a
// number ends the batch) and no dialogue. The stage times go to standard error, one
// "stage milliseconds" line each.
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "arithmetic/instruments.hpp"
#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/sources.hpp"
#include "numbers/fixed.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct Cycle {
  arithmetic::Readings r;
  arithmetic::Derived d;
};

// Collects output in a 64 KiB buffer and writes it when full, timing only the writes.
class Writer {
 public:
  char* room(std::size_t size) {
    if (size > buffer_.size() - used_) flush();
    return buffer_.data() + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }
  void put(std::string_view text) {
    char* const p = room(text.size());
    commit(p + text.copy(p, text.size()));
  }
  void flush() {
    const Clock::time_point start = Clock::now();
    for (std::size_t done = 0; done < used_;) {
      const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, used_ - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    write_time += Clock::now() - start;
  }
  Clock::duration write_time{};

 private:
  std::array<char, 65536> buffer_{};
  std::size_t used_ = 0;
};

constexpr std::array<std::string_view, 4> prompts{
    "(k=1)  U'/1.5=", "(k=1)  I'/0.05 -6=", "(k=2) U''/1.5=", "(k=2) I''/0.05 -6="};

void write_line(Writer& out, std::string_view label, double value, double uncertainty) {
  constexpr std::string_view separator = " (+/-) ";
  char* p = out.room(8 + 2 * numbers::fixed_max + separator.size() + 1);
  p += label.copy(p, label.size());
  *p++ = '=';
  p = numbers::format_fixed(value, p);
  p += separator.copy(p, separator.size());
  p = numbers::format_fixed(uncertainty, p);
  *p++ = '\n';
  out.commit(p);
}

void write_cycle(Writer& out, const Cycle& c) {
  out.put("\n");
  for (const std::string_view prompt : prompts) out.put(prompt);
  for (std::size_t q = 0; q < arithmetic::quantity_count; ++q) {
    write_line(out, arithmetic::quantities.at(q).label, c.d.estimates.at(q).value,
               c.d.estimates.at(q).u);
  }
}

// Times the stages of the batch, block by block.
class Floor {
 public:
  void run() {
    bool more = true;
    while (more) {
      more = read_block() && parse_block();
      derive_block();
      const Clock::time_point start = Clock::now();
      const Clock::duration writing = out_.write_time;
      for (const Cycle& c : cycles_) write_cycle(out_, c);
      format_ += Clock::now() - start - (out_.write_time - writing);
    }
    // The unfinished cycle: its prompts up to the one the negative reading answered.
    out_.put("\n");
    for (std::size_t n = 0; n <= numbers_.size() && n < prompts.size(); ++n) out_.put(prompts[n]);
    out_.put("\n");
    out_.flush();
    std::fprintf(stderr, "read %.3f\nparse %.3f\nderive %.3f\nformat %.3f\nwrite %.3f\n",
                 milliseconds(read_), milliseconds(parse_), milliseconds(derive_),
                 milliseconds(format_), milliseconds(out_.write_time));
  }

 private:
  // Reads the next block after the unfinished word that the last one ended in.
  bool read_block() {
    const Clock::time_point start = Clock::now();
    const ssize_t n = ::read(STDIN_FILENO, input_.data() + kept_, input_.size() - kept_);
    read_ += Clock::now() - start;
    ended_ = n <= 0;
    size_ = kept_ + (ended_ ? 0 : static_cast<std::size_t>(n));
    return size_ != 0;
  }

  // Parses the whole words of the block; false at a negative reading or a text that is not
  // a number.
  bool parse_block() {
    const Clock::time_point start = Clock::now();
    const char* p = input_.data();
    const char* const end = p + size_;
    // Only words that white space ends are whole, unless the input has ended.
    const char* last = end;
    while (!ended_ && last != p && !is_space(last[-1])) --last;
    bool go_on = true;
    for (;;) {
      while (p != last && is_space(*p)) ++p;
      if (p == last) break;
      double n = 0;
      const auto [next, error] = std::from_chars(p, last, n);
      if (error != std::errc{} || n < 0) {
        go_on = false;
        break;
      }
      numbers_.push_back(n);
      p = next;
    }
    kept_ = static_cast<std::size_t>(end - last);
    std::memmove(input_.data(), last, kept_);
    parse_ += Clock::now() - start;
    return go_on && !(ended_ && kept_ == 0);
  }

  // Converts and derives the completed cycles; keeps the readings of an unfinished one.
  void derive_block() {
    const Clock::time_point start = Clock::now();
    cycles_.clear();
    std::size_t c = 0;
    for (; c + 4 <= numbers_.size(); c += 4) {
      const arithmetic::Readings r{arithmetic::voltage(numbers_[c], bench_),
                                   arithmetic::current(numbers_[c + 1], bench_),
                                   arithmetic::voltage(numbers_[c + 2], bench_),
                                   arithmetic::current(numbers_[c + 3], bench_)};
      cycles_.push_back({r, propagation_.derive(r)});
    }
    numbers_.erase(numbers_.begin(), numbers_.begin() + static_cast<std::ptrdiff_t>(c));
    derive_ += Clock::now() - start;
  }

  arithmetic::Instruments bench_{};
  std::vector<arithmetic::Source> sources_ = arithmetic::error_sources(bench_);
  arithmetic::Propagation propagation_{sources_};
  std::array<char, 65536> input_{};
  std::size_t kept_ = 0;  // bytes of an unfinished word at the front of input_
  std::size_t size_ = 0;
  bool ended_ = false;
  std::vector<double> numbers_;
  std::vector<Cycle> cycles_;
  Writer out_;
  Clock::duration read_{}, parse_{}, derive_{}, format_{};
};

}  // namespace

int main() {
  Floor{}.run();
  return 0;
}
