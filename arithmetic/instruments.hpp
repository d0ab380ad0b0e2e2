// The two instruments of a bench: their scales and how far each of their readings may be off.
#pragma once

#include <optional>

namespace arithmetic {

// A meter's accuracy as its data sheet states it: each term a bound a of an error whose
// distribution is taken as rectangular, so that its standard uncertainty is a/sqrt(3)
// (JCGM 100 4.3.7); 0 where the sheet has no such term. Values in volts for the voltmeter,
// amperes for the ammeter.
struct DataSheet {
  double class_index = 0;  // accuracy class C: a bound of C/100 of `range`, an offset
  double range = 0;        // the range M on which the meter reads, for the class and full scale
  double of_range = 0;     // a bound of this fraction of `range` (full scale), an offset
  double of_reading = 0;   // a bound of this fraction of the reading, a gain
  double digits = 0;       // a bound of this many counts of `resolution`, an offset
  // One count of the display or one division of the scale: each reading is rounded to it,
  // an error of half of it at most, of its own (JCGM 100 F.2.2.1); 0 for none.
  double resolution = 0;
  // The terms are each reading's own instead of common to both of the meter's readings, as
  // for readings taken on different ranges.
  bool independent = false;
};

// The error sources of one meter besides each reading's own error.
struct Meter {
  // Whether each reading has its own error of Instruments::u_voltage_reading or
  // u_current_reading; a data sheet given without that uncertainty replaces it.
  bool own_error = true;
  // The standard uncertainty of an additive error common to both readings: volts or amperes.
  std::optional<double> u_offset{};
  // The standard uncertainty of a relative error common to both readings, which moves each
  // by that fraction of itself: 0 or more and below 1.
  std::optional<double> u_gain{};
  std::optional<DataSheet> sheet{};
};

// How typed scale readings become volts and amperes, and the standard uncertainty of each
// reading's own error. The defaults are the bench ohmcalc was first written for; every field
// may be set per run.
struct Instruments {
  double Ustep = 1.5;   // volts per voltmeter scale step
  double Istep = 0.05;  // amperes per ammeter scale step
  double Izero = 6;     // scale steps added to a typed current reading before it is scaled
  // The standard uncertainty of each voltmeter reading, volts, and of each ammeter reading,
  // amperes: an error of its own, independent of every other reading's.
  double u_voltage_reading = 1.5;
  double u_current_reading = 0.05;
  // What else each meter's readings may be off by; by default nothing.
  Meter voltmeter{};
  Meter ammeter{};
};

}  // namespace arithmetic
