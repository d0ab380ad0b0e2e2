// The four prompts of a cycle, written with the scales of the bench in force.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "arithmetic/instruments.hpp"

namespace dialogue {

// The text of one prompt, held in place: building it allocates nothing.
class PromptText {
 public:
  // Room for the longest prompt: 10 bytes of label, two numbers of at most 24 characters
  // each (the longest shortest form of a double), " -" and "=".
  static constexpr std::size_t max = 64;

  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.data(), size_}; }
  // Appends `text`; anything beyond `max` bytes is dropped.
  void append(std::string_view text) noexcept;
  // Appends x in the shortest form that reads back as the same double (1.5, 0.05, 6,
  // 2.5e-05), as std::to_chars writes it without a precision.
  void append(double x) noexcept;

 private:
  std::array<char, max> bytes_{};
  std::size_t size_ = 0;
};

// The prompts for U', I', U'' and I'', in that order. For the default bench they are
// "(k=1)  U'/1.5=", "(k=1)  I'/0.05 -6=", "(k=2) U''/1.5=" and "(k=2) I''/0.05 -6=": the
// step follows the slash, and the offset is shown as what the operator subtracts to get the
// ammeter's own scale reading. A negative Izero is written "+|Izero|" ("I'/0.1 +2=");
// an Izero of 0 or -0 is left out ("I'/0.1="), since adding either leaves a reading as
// typed. The k=1 prompts have an extra blank, so that each is as long as its k=2 counterpart.
[[nodiscard]] std::array<PromptText, 4> prompt_texts(const arithmetic::Instruments& bench) noexcept;

}  // namespace dialogue
