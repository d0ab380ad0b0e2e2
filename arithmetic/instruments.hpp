// The two instruments of a bench: their scales and the uncertainty of their readings.
#pragma once

namespace arithmetic {

// How typed scale readings become volts and amperes, and how far each may be off. The
// defaults are the bench ohmcalc was first written for; every field may be set per run.
struct Instruments {
  double Ustep = 1.5;   // volts per voltmeter scale step
  double Istep = 0.05;  // amperes per ammeter scale step
  double Izero = 6;     // scale steps added to a typed current reading before it is scaled
  double du = 1.5;      // standard uncertainty of every voltage, volts
  double di = 0.05;     // standard uncertainty of every current, amperes
};

}  // namespace arithmetic
