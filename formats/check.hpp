// The Monte Carlo check as each format writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "arithmetic/montecarlo.hpp"
#include "numbers/rounding.hpp"

namespace formats {

// The verdict in words: "validated", "not validated", "not stabilised", "not checked".
[[nodiscard]] std::string_view verdict_name(arithmetic::Verdict v) noexcept;

// How the report lines write the check's numbers.
enum class CheckNumbers {
  fixed,    // six decimals, as the classic report
  rounded,  // mean +/- sd rounded as a measurement result; interval ends to the place of u0's
            // second significant digit, or to one significant digit when that is finer
};

// The line to report for one quantity, "<label> = ..." (the label without its padding):
//   validated:      "R = 9.0 +/- 3.1 Ohm (first order; Monte Carlo agrees)"
//   not validated:  "R = 9.1 Ohm, 95 % interval [3.1, 15.6] Ohm (Monte Carlo; the
//                   first-order interval is not valid here)"
//   not stabilised: "R = 9.1 Ohm, 95 % interval [3.1, 15.6] Ohm (Monte Carlo; no verdict
//                   within 20000 trials)"
//   not checked:    "rv: not checked, its first-order value or uncertainty is not finite"
// An interval whose end is not finite reads "95 % interval unbounded". The first-order
// result is rounded as a measurement result; the Monte Carlo estimate (its mean where that
// settled, else the first-order value) and ends to the place of the interval's own
// tolerance, interval_delta (for an unbounded interval or a point, the estimate to the place
// of moments_delta, else of delta). With CheckNumbers::fixed every number has six decimals. The
// numbers are also given one by one, empty where the line has none; basis is "first order",
// "Monte Carlo" or empty for a quantity not checked.
struct Report {
  std::string_view basis;
  std::string value, uncertainty, low, high;
  std::string unit;  // after a space, or empty
  std::string text;
};
[[nodiscard]] Report report_of(const arithmetic::QuantityCheck& q, std::size_t quantity,
                               std::uint64_t trials, CheckNumbers numbers);

// The lines of the check after a cycle's report, two per derived quantity, then one for the
// run; each line ends with '\n':
//   check dI/I: mean 0.191705 sd 0.130847; 95% [-0.089031, 0.426148];
//     linear [-0.051002, 0.451002]; not validated
//   report dI/I = 0.191705, 95 % interval [-0.089031, 0.426148] (Monte Carlo; the
//     first-order interval is not valid here)
// (each on one line). The labels of the check lines are right-aligned in four columns. When
// the interval has settled but the mean and standard deviation did not, the words "heavy
// tails: no stable mean or standard deviation" stand in their place. The verdicts read
// "validated", "not validated" and "not stabilised after N trials"; "; not settled" follows
// a bounded interval that the cap left unsettled. A quantity not checked has "check   rv:
// not checked: its first-order value or uncertainty is not finite". The report line is
// report_of()'s. The last line is "check: 30000 trials, normal inputs, seed 1". In the
// rounded style, the mean and sd read "mean +/- sd = 0.19 +/- 0.13", to the coarser place
// their spread supports while they have not settled.
// The inputs are named by the distributions of `sources` ("normal inputs", "uniform
// inputs", "normal and uniform inputs"), or by check.distribution where none are given.
[[nodiscard]] std::string check_lines(const arithmetic::CheckResult& check, CheckNumbers numbers,
                                      std::span<const arithmetic::Source> sources = {});

// The csv columns of the check, each preceded by a comma: <q>_mc_mean, <q>_mc_sd, <q>_mc_low,
// <q>_mc_high, <q>_verdict, <q>_settled, <q>_moments_settled and <q>_report for q in i, u,
// R, P, ra, rv, then trials and seed.
[[nodiscard]] std::string check_header();

// Longest text that check_row() and check_json() write: per quantity the rounded
// measurement result at most twice (the report's text, and its value and uncertainty), and
// less than 512 bytes besides (six numbers in shortest form, three rounded to a place, the
// keys and words); the seed and trial count.
inline constexpr std::size_t check_max =
    (arithmetic::derived_count * (2 * numbers::rounded_max + 512)) + 128;

// The csv fields of `check` under check_header(), each preceded by a comma: numbers in the
// shortest form that reads back as the same double, an empty field for a figure that does
// not exist, the verdict in words, the flags as true or false, and the rounded report
// line's text in double quotes. `out` must have room for check_max bytes.
char* check_row(const arithmetic::CheckResult& check, char* out) noexcept;

// The json member "check":{"seed":S,"trials":N,"i":{...},...,"rv":{...}}, each quantity with
// the keys mean, sd, low, high, linear_low, linear_high, settled, moments_settled, verdict
// and report, null for a figure that does not exist; report is {"basis":...,"value":...,
// "uncertainty":...,"low":...,"high":...,"unit":...,"text":...} from report_of() in the
// rounded style, its numbers as rounded there. `out` must have room for check_max bytes.
char* check_json(const arithmetic::CheckResult& check, char* out) noexcept;

}  // namespace formats
