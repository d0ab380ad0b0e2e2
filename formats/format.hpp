// What an output format is given, and what it does with it.
#pragma once

#include <cstdint>

#include "arithmetic/instruments.hpp"
#include "arithmetic/quantities.hpp"

namespace formats {

// One completed cycle: its readings and what was derived from them.
struct Cycle {
  std::uint64_t number;      // counts from 1
  std::uint64_t first_line;  // the input line of the cycle's first reading, from 1
  std::uint64_t last_line;   // the input line of its last reading
  arithmetic::Readings readings;
  arithmetic::Derived derived;
};

// An output format writes the results of a run, cycle by cycle, to the output it was made
// for. Write errors are kept by that output (io::Output::failed()), not reported here.
class Format {
 public:
  Format() = default;
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
  virtual ~Format() = default;

  // Writes the results of one completed cycle.
  virtual void cycle(const Cycle& c) noexcept = 0;
};

}  // namespace formats
