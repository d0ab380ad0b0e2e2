// The bench as a list of named, independent error sources, each moving one or more of the
// four readings.
#pragma once

#include <array>
#include <cstddef>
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

// The sources of a bench, in this order:
// - each reading's own error, u_voltage_reading for U' and U'', u_current_reading for I' and
//   I'', in the order of the readings U1, I1, U2, I2 ("U' reading", key "U1"), for each
//   meter whose own_error is set; drawn from `distribution` in the check;
// - then the voltmeter's and then the ammeter's other sources, each meter's in this order:
//   its offset and its gain common to both readings ("voltmeter offset", "U_offset";
//   "ammeter gain", "I_gain"), drawn from `distribution`, both shared; and the terms of its
//   data sheet, rectangular in the check, a bound a giving a/sqrt(3) (JCGM 100 4.3.7):
//   the class (C/100 of the range, an offset: "voltmeter class", "U_class"), the full scale
//   (a fraction of the range, an offset: "voltmeter full scale", "U_fullscale"), the part
//   of the reading (a gain: "voltmeter reading %", "U_pct_reading") and the digits (counts
//   of the resolution, an offset: "voltmeter digits", "U_digits"), each common to both
//   readings and shared, or with `independent` one source per reading, not shared
//   ("U' class", "U1_class"; "U'' class", "U2_class"); and last each reading's rounding to
//   the resolution, half-width R/2 and so u = R/(2 sqrt(3)) (JCGM 100 F.2.2.1), its own
//   ("U' resolution", "U1_resolution").
// A term that is 0 in the data sheet gives no source. Every key is unique, and no more than
// max_bench_sources sources come out.
[[nodiscard]] std::vector<Source> error_sources(const Instruments& bench,
                                                Distribution distribution = Distribution::normal);

// The most sources error_sources() makes: four own errors, and per meter an offset, a gain,
// four data-sheet terms for each of its two readings and their two roundings.
inline constexpr std::size_t max_bench_sources = 4 + 2 * (2 + 4 * 2 + 2);

}  // namespace arithmetic
