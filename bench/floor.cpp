// The floor of the batch job: what a program that does nothing but the unavoidable work
// takes for a batch of well-formed readings, each stage timed on its own.
//
// It reads the whole of standard input, parses every number with std::from_chars, converts
// and derives each cycle, writes the prompts and reports with the same exact formatter as
// ohmcalc into a 64 KiB buffer and writes each full buffer to standard output: byte for
// byte ohmcalc's output for a batch of plain numbers ended by a negative one. There is no
// checking beyond that (a text that is not a number ends the batch) and no dialogue. The
// stage times go to standard error, one "stage milliseconds" line each.
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <vector>

#include "arithmetic/instruments.hpp"
#include "arithmetic/quantities.hpp"
#include "formats/fixed.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<char> read_all(int fd) {
  std::vector<char> bytes;
  std::size_t size = 0;
  for (;;) {
    if (bytes.size() - size < 65536) bytes.resize(size + std::size_t{4} * 65536 + size / 2);
    const ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (n <= 0) break;
    size += static_cast<std::size_t>(n);
  }
  bytes.resize(size);
  return bytes;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The readings up to the first negative one or the first text that is not a number.
std::vector<double> parse(const std::vector<char>& bytes) {
  std::vector<double> numbers;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  for (;;) {
    while (p != end && is_space(*p)) ++p;
    double n = 0;
    const auto [next, error] = std::from_chars(p, end, n);
    if (error != std::errc{} || n < 0) break;
    numbers.push_back(n);
    p = next;
  }
  return numbers;
}

struct Cycle {
  arithmetic::Readings r;
  arithmetic::Derived d;
};

std::vector<Cycle> derive_all(const std::vector<double>& n, const arithmetic::Instruments& bench) {
  std::vector<Cycle> cycles(n.size() / 4);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const double* reading = &n[4 * c];
    const arithmetic::Readings r{
        arithmetic::voltage(reading[0], bench), arithmetic::current(reading[1], bench),
        arithmetic::voltage(reading[2], bench), arithmetic::current(reading[3], bench)};
    cycles[c] = {r, arithmetic::derive(r, bench)};
  }
  return cycles;
}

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
  char* p = out.room(8 + 2 * formats::fixed_max + separator.size() + 1);
  p += label.copy(p, label.size());
  p = formats::format_fixed(value, p);
  p += separator.copy(p, separator.size());
  p = formats::format_fixed(uncertainty, p);
  *p++ = '\n';
  out.commit(p);
}

void write_all(Writer& out, const std::vector<Cycle>& cycles, std::size_t readings_left,
               const arithmetic::Instruments& bench) {
  for (const Cycle& c : cycles) {
    out.put("\n");
    for (const std::string_view prompt : prompts) out.put(prompt);
    write_line(out, " U'=", c.r.U1, bench.du);
    write_line(out, " I'=", c.r.I1, bench.di);
    write_line(out, "U''=", c.r.U2, bench.du);
    write_line(out, "I''=", c.r.I2, bench.di);
    write_line(out, "dI/I=", c.d.i, c.d.di);
    write_line(out, "dU/U=", c.d.u, c.d.du);
    write_line(out, "  R=", c.d.R, c.d.dR);
    write_line(out, "1/R=", c.d.P, c.d.dP);
    write_line(out, "ra=", c.d.ra, c.d.dra);
    write_line(out, "rv=", c.d.rv, c.d.drv);
  }
  // The unfinished cycle: its prompts up to the one answered by the negative reading.
  out.put("\n");
  for (std::size_t n = 0; n <= readings_left && n < prompts.size(); ++n) out.put(prompts[n]);
  out.put("\n");
}

}  // namespace

int main() {
  const arithmetic::Instruments bench{};
  const Clock::time_point start = Clock::now();
  const std::vector<char> bytes = read_all(STDIN_FILENO);
  const Clock::time_point read = Clock::now();
  const std::vector<double> numbers = parse(bytes);
  const Clock::time_point parsed = Clock::now();
  const std::vector<Cycle> cycles = derive_all(numbers, bench);
  const Clock::time_point derived = Clock::now();
  Writer out;
  write_all(out, cycles, numbers.size() % 4, bench);
  out.flush();
  const Clock::time_point written = Clock::now();
  std::fprintf(stderr, "read %.3f\nparse %.3f\nderive %.3f\nformat %.3f\nwrite %.3f\n",
               milliseconds(read - start), milliseconds(parsed - read),
               milliseconds(derived - parsed), milliseconds(written - derived - out.write_time),
               milliseconds(out.write_time));
  return 0;
}
