// The Monte Carlo check as each format writes it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "arithmetic/montecarlo.hpp"

namespace formats {

// The verdict in words: "validated", "not validated", "not stabilised", "not checked".
[[nodiscard]] std::string_view verdict_name(arithmetic::Verdict v) noexcept;

// How the report lines write the check's numbers.
enum class CheckNumbers {
  fixed,    // six decimals, as the classic report
  rounded,  // mean +/- sd rounded as a measurement result; interval ends to the place of u0's
            // second significant digit, or to one significant digit when that is finer
};

// The lines of the check after a cycle's report, one per derived quantity, then one for the
// run; each line ends with '\n':
//   check dI/I: mean 0.191705 sd 0.130847; 95% [-0.089031, 0.426148];
//     linear [-0.051002, 0.451002]; not validated, use the Monte Carlo interval; settled
// (on one line). The labels are right-aligned in four columns. When the mean and standard
// deviation did not settle, the words "heavy tails: no stable mean or standard deviation"
// stand in their place. The verdicts read "validated", "not validated, use the Monte Carlo
// interval" and "not stabilised after N trials", and the interval is "settled" or "not
// settled". A quantity not checked has "check   rv: not checked: its first-order value or
// uncertainty is not finite". The last line is "check: 30000 trials, normal inputs, seed 1".
// In the rounded style, the mean and sd read "mean +/- sd = 0.19 +/- 0.13".
[[nodiscard]] std::string check_lines(const arithmetic::CheckResult& check, CheckNumbers numbers);

// The csv columns of the check, each preceded by a comma: <q>_mc_mean, <q>_mc_sd, <q>_mc_low,
// <q>_mc_high and <q>_verdict for q in i, u, R, P, ra, rv, then trials and seed.
[[nodiscard]] std::string check_header();

// Longest text that check_row() and check_json() write.
inline constexpr std::size_t check_max = 4096;

// The csv fields of `check` under check_header(), each preceded by a comma: numbers in the
// shortest form that reads back as the same double, an empty field for a figure that does
// not exist, the verdict in words. `out` must have room for check_max bytes.
char* check_row(const arithmetic::CheckResult& check, char* out) noexcept;

// The json member "check":{"seed":S,"trials":N,"i":{...},...,"rv":{...}}, each quantity with
// the keys mean, sd, low, high, linear_low, linear_high, settled, moments_settled and
// verdict; null for a figure that does not exist. `out` must have room for check_max bytes.
char* check_json(const arithmetic::CheckResult& check, char* out) noexcept;

}  // namespace formats
