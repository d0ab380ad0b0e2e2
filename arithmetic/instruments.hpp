// The two instruments of a bench: their scales and how far each of their readings may be off.
#pragma once

namespace arithmetic {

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
};

}  // namespace arithmetic
