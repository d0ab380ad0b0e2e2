// Reads decimal and hexadecimal numbers from input with the syntax of C's "%lf".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/console.hpp"

namespace dialogue {

struct Scanned {
  enum class Kind {
    number,        // `value` holds the number read
    not_a_number,  // the text at the input position is not a number
    end,           // the input ended before a number began
    failed,        // reading the input failed
  };
  Kind kind;
  double value;
  std::uint64_t line = 0;  // the input line on which the number or refused text began
};

// Reads one number per call, as C's scanf("%lf") does: white space (line ends and carriage
// returns included) is skipped, then the longest text that is, or could begin, a number is
// consumed: an optional sign and then decimal digits with an optional point and e-exponent,
// a hexadecimal form such as 0x1.8p3, "inf", "infinity", "nan" or "nan(chars)", letters in
// either case. If that text is a whole number its value is returned, correctly rounded
// however many digits it has, and whatever follows stays unread ("2abc" gives 2, then "abc"
// is no number). Overflow gives an infinity and underflow zero, as strtod does. If the
// text is only the start of a number ("", "-", ".", "1e+", "0x") the read is
// not_a_number and the rest of that word, up to the next white space, is consumed too.
// Memory use is fixed, whatever the length of the input.
class Scanner {
 public:
  explicit Scanner(io::Input& in) noexcept : in_(in) {}

  [[nodiscard]] Scanned read() noexcept;
  // Discards the input up to and including the next line end.
  void skip_line() noexcept;
  // The text consumed by the last read(), cut to at most text_max bytes.
  [[nodiscard]] std::string_view text() const noexcept { return {text_.data(), text_size_}; }
  // True if text() was cut short.
  [[nodiscard]] bool text_cut() const noexcept { return text_cut_; }

  static constexpr std::size_t text_max = 40;

 private:
  class Mantissa;

  [[nodiscard]] int peek() noexcept { return in_.peek(); }
  void take() noexcept;
  [[nodiscard]] bool take_if(char lower) noexcept;
  [[nodiscard]] bool take_word(std::string_view lower) noexcept;
  [[nodiscard]] bool read_magnitude(double& magnitude) noexcept;
  [[nodiscard]] bool read_positional(bool hex, bool seen_digit, double& magnitude) noexcept;
  [[nodiscard]] bool read_exponent(long long& exponent) noexcept;
  [[nodiscard]] bool read_infinity(double& magnitude) noexcept;
  [[nodiscard]] bool read_nan(double& magnitude) noexcept;
  void skip_word() noexcept;

  io::Input& in_;
  std::array<char, text_max> text_{};
  std::size_t text_size_ = 0;
  bool text_cut_ = false;
};

}  // namespace dialogue
