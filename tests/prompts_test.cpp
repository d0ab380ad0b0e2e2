// Prompt texts: the scales of the bench in shortest round-trip form, the offset's sign.
#include "dialogue/prompts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/support.hpp"

namespace {

// Whole strings are compared, so spacing and the count of primes matter as much as the numbers.
TEST(Prompts, ShowTheScalesOfTheBench) {
  struct Case {
    const char* note;
    arithmetic::Instruments bench;
    std::array<std::string, 4> expected;
  };
  // The size must follow the list: a missing case would leave an entry with empty expected texts,
  // which then fails.
  const std::array<Case, 8> cases{{
      {"the default bench gives the prompts ohmcalc always had",
       {},
       {support::P1, support::P2, support::P3, support::P4}},
      {"no offset: the term is left out",
       {0.5, 0.01, 0, 0.5, 0.01},
       {"(k=1)  U'/0.5=", "(k=1)  I'/0.01=", "(k=2) U''/0.5=", "(k=2) I''/0.01="}},
      {"an offset of -0 adds nothing either",
       {0.5, 0.01, -0.0, 0.5, 0.01},
       {"(k=1)  U'/0.5=", "(k=1)  I'/0.01=", "(k=2) U''/0.5=", "(k=2) I''/0.01="}},
      {"a negative offset is added back: +|Izero|",
       {2, 0.1, -2.5, 2, 0.1},
       {"(k=1)  U'/2=", "(k=1)  I'/0.1 +2.5=", "(k=2) U''/2=", "(k=2) I''/0.1 +2.5="}},
      {"small steps in exponent form, as std::to_chars writes them",
       {0.001, 2.5e-05, 0.5, 0, 0},
       {"(k=1)  U'/0.001=", "(k=1)  I'/2.5e-05 -0.5=", "(k=2) U''/0.001=",
        "(k=2) I''/2.5e-05 -0.5="}},
      {"uncertainties are not shown",
       {1.5, 0.05, 6, 0.1, 0.2},
       {support::P1, support::P2, support::P3, support::P4}},
      {"every digit that tells the double apart: 0.1 + 0.2",
       {0.1 + 0.2, 1e22, 10, 1, 1},
       {"(k=1)  U'/0.30000000000000004=", "(k=1)  I'/1e+22 -10=", "(k=2) U''/0.30000000000000004=",
        "(k=2) I''/1e+22 -10="}},
      {"the longest numbers fit",
       {2.2250738585072014e-308, 2.2250738585072014e-308, -2.2250738585072014e-308, 1, 1},
       {"(k=1)  U'/2.2250738585072014e-308=",
        "(k=1)  I'/2.2250738585072014e-308 +2.2250738585072014e-308=",
        "(k=2) U''/2.2250738585072014e-308=",
        "(k=2) I''/2.2250738585072014e-308 +2.2250738585072014e-308="}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::array<dialogue::PromptText, 4> texts = dialogue::prompt_texts(c.bench);
    for (std::size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(texts.at(n).view(), c.expected.at(n));
  }
}

// The two prompts of a quantity are equally long, so the readings typed after them line up.
TEST(Prompts, KOneAndKTwoPromptsAreEquallyLong) {
  for (const arithmetic::Instruments& bench :
       {arithmetic::Instruments{}, arithmetic::Instruments{0.5, 0.01, 0, 0.5, 0.01},
        arithmetic::Instruments{2, 0.1, -2.5, 2, 0.1}}) {
    const std::array<dialogue::PromptText, 4> texts = dialogue::prompt_texts(bench);
    // The second space after "(k=1)" makes up for the second prime of k=2: "(k=1)  U'/0.5=" and
    // "(k=2) U''/0.5=" both have 14 characters.
    EXPECT_EQ(texts[0].view().size(), texts[2].view().size());
    EXPECT_EQ(texts[1].view().size(), texts[3].view().size());
  }
}

}  // namespace
