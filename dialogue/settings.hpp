// Everything a run of the dialogue can be told, as one plain value.
#pragma once

#include <string>
#include <vector>

#include "arithmetic/instruments.hpp"
#include "arithmetic/montecarlo.hpp"
#include "arithmetic/sources.hpp"
#include "arithmetic/summary.hpp"
#include "formats/factory.hpp"

namespace dialogue {

// What the command line sets; each field's default is ohmcalc's behaviour without options.
struct Settings {
  arithmetic::Instruments bench{};
  formats::Kind format = formats::Kind::classic;
  bool summary = false;  // summarise the series after the run
  // The coverage probability of the summary's interval in percent, above 0 and below 100;
  // when given, the rounded report without a summary adds each cycle's expanded
  // uncertainties.
  double coverage = arithmetic::default_coverage;
  bool coverage_given = false;
  std::string record;   // the file each cycle is appended to as a csv row; empty for none
  bool strict = false;  // the first refused reading ends the run, with exit status 1
  bool check = false;   // check each cycle by Monte Carlo after its report
  bool budget = false;  // give each cycle's uncertainty budget after its report
  arithmetic::CheckPlan check_plan;  // its distribution, trial cap and seed
  bool seed_given = false;           // the seed was set; otherwise the program draws one
  // The check's threads, 1 to arithmetic::max_threads; the command line's default is the
  // number of cores the process may use.
  unsigned threads = 1;

  // The bench's error sources, in the order the budget and the check take them.
  [[nodiscard]] std::vector<arithmetic::Source> sources() const {
    return arithmetic::error_sources(bench, check_plan.distribution);
  }

  // Not options: the program sets these from what its standard streams are.
  // The input is not typed at a terminal: messages name the input file and line, refused
  // readings and dropped cycles give exit status 1, and rounded results have no prompts.
  bool show_place = true;
  bool leave_hint = false;  // a refused "quit" and the like hears how a run ends (a terminal)
  // Where csv and json rows come from, drawn at start as the seed is: the run's identifier,
  // 8 lowercase hexadecimal digits, and its start time in UTC, ISO 8601 to the second
  // ("2026-12-25T16:24:26Z"). Empty, they give empty fields.
  std::string run;
  std::string started;
};

}  // namespace dialogue
