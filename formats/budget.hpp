// The uncertainty budget as each format writes it.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "arithmetic/propagation.hpp"
#include "arithmetic/quantities.hpp"
#include "arithmetic/sources.hpp"

namespace formats {

// How the report lines write the budget's numbers.
enum class BudgetNumbers {
  fixed,    // the contribution with six decimals and the share as a fraction with six
  rounded,  // the contribution to two significant digits with the unit, the share in percent
};

// The lines of the budget after a cycle's report, one per derived quantity, each ended by
// '\n'; the sources that move the quantity (a sensitivity other than 0) in falling order of
// their share of its variance, ties in the sources' order:
//   budget    R: U'' reading 3.000000 share 0.917431, I' reading 0.900000 share 0.082569
//   budget    R: U'' reading 3.0 Ohm 92 %, I' reading 0.90 Ohm 8 %      (rounded)
// A share below 0.5 % reads "<1 %". A quantity whose uncertainty is 0 has "budget dI/I: no
// uncertainty"; one whose value or uncertainty is not finite "budget dU/U: no budget: its
// value or uncertainty is not finite".
[[nodiscard]] std::string budget_lines(const arithmetic::Budget& budget,
                                       const arithmetic::Derived& derived,
                                       std::span<const arithmetic::Source> sources,
                                       BudgetNumbers numbers);

// The csv columns of the budget, each preceded by a comma: <q>_u_<source>, the
// contribution of each source (in the sources' order) to each derived quantity q (in the
// table's order).
[[nodiscard]] std::string budget_header(std::span<const arithmetic::Source> sources);

// Longest text that budget_row() and budget_json() write for a bench of `sources` sources.
[[nodiscard]] constexpr std::size_t budget_max(std::size_t sources) noexcept {
  return 64 + arithmetic::derived_count * (16 + sources * 256);
}

// The csv fields under budget_header(), each preceded by a comma: the contribution in the
// shortest form that reads back as the same double, an empty field where it is not finite
// or the quantity's value or uncertainty is not. `out` must have room for
// budget_max(budget.sources) bytes.
char* budget_row(const arithmetic::Budget& budget, const arithmetic::Derived& derived,
                 char* out) noexcept;

// The json member "budget":{"i":[...],...,"rv":[...]}, each quantity an array, in the
// sources' order, of {"source":key,"name":name,"sensitivity":c,"u":u,"contribution":|c|u,
// "share":share}; null for a number that is not finite or a share that does not exist.
// `out` must have room for budget_max(budget.sources) bytes.
char* budget_json(const arithmetic::Budget& budget, std::span<const arithmetic::Source> sources,
                  char* out) noexcept;

}  // namespace formats
