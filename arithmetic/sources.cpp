// The error sources of a bench.
#include "arithmetic/sources.hpp"

#include <cassert>
#include <numbers>

namespace arithmetic {
namespace {

// The name and key of a term of a meter: as one source common to both readings, and as
// one source of each reading, the first and the second.
struct Label {
  std::string_view shared_name, shared_key;
  std::string_view first_name, first_key;
  std::string_view second_name, second_key;
};

// A meter's two readings among U1, I1, U2, I2, and the labels of its terms.
struct MeterLabels {
  std::size_t first, second;
  Label offset, gain, class_index, of_range, of_reading, digits, resolution;
};

// clang-format off
constexpr MeterLabels voltmeter_labels{
    0, 2,
    {"voltmeter offset", "U_offset", "", "", "", ""},
    {"voltmeter gain", "U_gain", "", "", "", ""},
    {"voltmeter class", "U_class", "U' class", "U1_class", "U'' class", "U2_class"},
    {"voltmeter full scale", "U_fullscale", "U' full scale", "U1_fullscale",
     "U'' full scale", "U2_fullscale"},
    {"voltmeter reading %", "U_pct_reading", "U' reading %", "U1_pct_reading",
     "U'' reading %", "U2_pct_reading"},
    {"voltmeter digits", "U_digits", "U' digits", "U1_digits", "U'' digits", "U2_digits"},
    {"", "", "U' resolution", "U1_resolution", "U'' resolution", "U2_resolution"},
};
constexpr MeterLabels ammeter_labels{
    1, 3,
    {"ammeter offset", "I_offset", "", "", "", ""},
    {"ammeter gain", "I_gain", "", "", "", ""},
    {"ammeter class", "I_class", "I' class", "I1_class", "I'' class", "I2_class"},
    {"ammeter full scale", "I_fullscale", "I' full scale", "I1_fullscale",
     "I'' full scale", "I2_fullscale"},
    {"ammeter reading %", "I_pct_reading", "I' reading %", "I1_pct_reading",
     "I'' reading %", "I2_pct_reading"},
    {"ammeter digits", "I_digits", "I' digits", "I1_digits", "I'' digits", "I2_digits"},
    {"", "", "I' resolution", "I1_resolution", "I'' resolution", "I2_resolution"},
};
// clang-format on

// Whether a term moves a reading by a fixed amount or in proportion to it.
enum class Moves { offset, gain };

// One unit of the source moves reading r by 1, or by 1 times the reading.
void moves_reading(Source& s, std::size_t r, Moves how) noexcept {
  (how == Moves::offset ? s.offset : s.gain).at(r) = 1;
}

// A term common to both readings of the meter, the same error in every cycle.
void add_shared(std::vector<Source>& sources, const MeterLabels& m, const Label& l, double u,
                Distribution distribution, Moves how) {
  Source s{l.shared_name, l.shared_key, u, distribution, {}, {}, true};
  moves_reading(s, m.first, how);
  moves_reading(s, m.second, how);
  sources.push_back(s);
}

// A term of each reading of the meter on its own: two sources.
void add_per_reading(std::vector<Source>& sources, const MeterLabels& m, const Label& l, double u,
                     Distribution distribution, Moves how) {
  Source first{l.first_name, l.first_key, u, distribution, {}, {}, false};
  moves_reading(first, m.first, how);
  Source second{l.second_name, l.second_key, u, distribution, {}, {}, false};
  moves_reading(second, m.second, how);
  sources.push_back(first);
  sources.push_back(second);
}

// The terms of a data sheet, each a bound a with u = a/sqrt(3) (JCGM 100 4.3.7), and the
// readings' rounding to the resolution, u = R/(2 sqrt(3)) (JCGM 100 F.2.2.1).
void add_sheet(std::vector<Source>& sources, const MeterLabels& m, const DataSheet& sheet) {
  constexpr double sqrt3 = std::numbers::sqrt3;
  constexpr Distribution rectangular = Distribution::uniform;
  const auto add_bound = [&](const Label& l, double bound, Moves how) {
    if (bound == 0) return;
    if (sheet.independent) {
      add_per_reading(sources, m, l, bound / sqrt3, rectangular, how);
    } else {
      add_shared(sources, m, l, bound / sqrt3, rectangular, how);
    }
  };
  add_bound(m.class_index, sheet.class_index / 100 * sheet.range, Moves::offset);
  add_bound(m.of_range, sheet.of_range * sheet.range, Moves::offset);
  add_bound(m.of_reading, sheet.of_reading, Moves::gain);
  add_bound(m.digits, sheet.digits * sheet.resolution, Moves::offset);
  if (sheet.resolution != 0) {
    add_per_reading(sources, m, m.resolution, sheet.resolution / (2 * sqrt3), rectangular,
                    Moves::offset);
  }
}

// A meter's sources besides its readings' own errors.
void add_meter(std::vector<Source>& sources, const MeterLabels& m, const Meter& meter,
               Distribution distribution) {
  if (meter.u_offset) {
    add_shared(sources, m, m.offset, *meter.u_offset, distribution, Moves::offset);
  }
  if (meter.u_gain) add_shared(sources, m, m.gain, *meter.u_gain, distribution, Moves::gain);
  if (meter.sheet) add_sheet(sources, m, *meter.sheet);
}

}  // namespace

std::vector<Source> error_sources(const Instruments& bench, Distribution distribution) {
  const double uU = bench.u_voltage_reading;
  const double uI = bench.u_current_reading;
  std::vector<Source> sources;
  sources.reserve(max_bench_sources);
  const bool U = bench.voltmeter.own_error;
  const bool I = bench.ammeter.own_error;
  if (U) sources.push_back({"U' reading", "U1", uU, distribution, {1, 0, 0, 0}, {}});
  if (I) sources.push_back({"I' reading", "I1", uI, distribution, {0, 1, 0, 0}, {}});
  if (U) sources.push_back({"U'' reading", "U2", uU, distribution, {0, 0, 1, 0}, {}});
  if (I) sources.push_back({"I'' reading", "I2", uI, distribution, {0, 0, 0, 1}, {}});
  add_meter(sources, voltmeter_labels, bench.voltmeter, distribution);
  add_meter(sources, ammeter_labels, bench.ammeter, distribution);
  assert(sources.size() <= max_bench_sources);
  return sources;
}

}  // namespace arithmetic
