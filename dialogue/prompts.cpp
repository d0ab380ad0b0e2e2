// Prompt texts from the scales of the bench.
#include "dialogue/prompts.hpp"

#include <algorithm>
#include <charconv>

namespace dialogue {
namespace {

[[nodiscard]] PromptText voltage_prompt(std::string_view label, double Ustep) noexcept {
  PromptText text;
  text.append(label);
  text.append(Ustep);
  text.append("=");
  return text;
}

[[nodiscard]] PromptText current_prompt(std::string_view label, double Istep,
                                        double Izero) noexcept {
  PromptText text;
  text.append(label);
  text.append(Istep);
  if (Izero < 0) {
    text.append(" +");
    // Negated first, so that an Izero of -2 gives " +2" and not " +-2".
    text.append(-Izero);
  } else if (Izero != 0) {  // positive, or a NaN shown as it is
    text.append(" -");
    text.append(Izero);
  }
  text.append("=");
  return text;
}

}  // namespace

void PromptText::append(std::string_view text) noexcept {
  // size_ never exceeds max, so the subtraction cannot wrap; with 60 bytes held, a text of 10 adds
  // only its first 4.
  const std::size_t n = std::min(text.size(), max - size_);
  text.copy(bytes_.data() + size_, n);
  size_ += n;
}

void PromptText::append(double x) noexcept {
  std::array<char, 32> digits;  // not cleared: to_chars writes what is used
  const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), x);
  // The pointer pair makes a string_view, so this calls the text overload, which keeps to max; a
  // failed conversion adds nothing.
  if (error == std::errc{}) append({digits.data(), end});
}

std::array<PromptText, 4> prompt_texts(const arithmetic::Instruments& bench) noexcept {
  // Session::read_cycle pairs these by index with its table of conversions and fields, so a new
  // order here needs the same order there.
  return {
      voltage_prompt("(k=1)  U'/", bench.Ustep),
      current_prompt("(k=1)  I'/", bench.Istep, bench.Izero),
      voltage_prompt("(k=2) U''/", bench.Ustep),
      current_prompt("(k=2) I''/", bench.Istep, bench.Izero),
  };
}

}  // namespace dialogue
