// Scale constants of the two instruments.
#pragma once

namespace arithmetic {

// Volts per scale step of the voltmeter; also the absolute uncertainty of every voltage.
inline constexpr double Ustep = 1.5;

// Amperes per scale step of the ammeter; also the absolute uncertainty of every current.
inline constexpr double Istep = 0.05;

// Scale steps added to a typed current reading before it is scaled.
inline constexpr double Izero = 6;

}  // namespace arithmetic
