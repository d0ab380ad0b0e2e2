// The bench as a list of named, independent error sources, each moving one or more of the
// four readings.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "arithmetic/instruments.hpp"
#include "arithmetic/quantities.hpp"

namespace arithmetic {

// How a source's error is distributed, for the Monte Carlo check: normal with standard
// deviation u, or rectangular with the same standard deviation (half-width sqrt(3) u).
enum class Distribution { normal, uniform };

// One error source: a quantity of standard uncertainty u, independent of every other source,
// that adds to reading r (U1, I1, U2, I2) the amount offset[r] + gain[r] * x_r per unit of
// itself, x_r being the reading. A reading's own error moves that reading alone (offset 1
// there); an error common to both readings of one meter moves both; a gain, a fraction,
// moves each reading in proportion to it.
struct Source {
  std::string_view name;  // for people: "U' reading"
  std::string_view key;   // for machines: "U1"
  double u = 0;           // volts or amperes for an offset, a fraction for a gain
  Distribution distribution = Distribution::normal;
  std::array<double, reading_count> offset{};
  std::array<double, reading_count> gain{};
  // Whether the error is common to every cycle measured with the same meters (a calibration
  // offset or gain), so that repeating the measurement does not average it away; a reading's
  // own error is drawn anew in every cycle.
  bool shared = false;

  // How far each reading moves per unit of the source, at readings x: offset + gain * x.
  [[nodiscard]] constexpr std::array<double, reading_count> effect(
      const Readings& x) const noexcept {
    std::array<double, reading_count> a{};
    for (std::size_t r = 0; r < reading_count; ++r) {
      a[r] = offset[r] + gain[r] * (x.*reading_fields[r]);
    }
    return a;
  }
};

// The sources of a bench: each reading's own error, u_voltage_reading for U' and U'',
// u_current_reading for I' and I'', drawn from `distribution` in the check. They come in the
// order of the readings, U1, I1, U2, I2.
[[nodiscard]] std::vector<Source> error_sources(const Instruments& bench,
                                                Distribution distribution = Distribution::normal);

}  // namespace arithmetic
