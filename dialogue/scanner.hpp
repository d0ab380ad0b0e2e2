// Reads readings from input: whole words in the number syntax of C's "%lf".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/console.hpp"

namespace dialogue {

struct Scanned {
  enum class Kind {
    number,         // `value` holds the number read
    not_a_number,   // the word at the input position is not a number
    decimal_comma,  // the word is digits, a comma and digits ("1,5"), no number either
    end,            // the input ended before a number began
    failed,         // reading the input failed
  };
  Kind kind;
  double value;
  std::uint64_t line = 0;  // the input line on which the word began
  std::string_view file;   // the name of the input file of `line`, as io::Input::name() gave it
};

// Reads one white-space-separated word per call and returns its number. White space (line
// ends and carriage returns included) is skipped, then the longest text that is, or could
// begin, a number is consumed, with the syntax of C's scanf("%lf"): an optional sign and then
// decimal digits with an optional point and e-exponent, a hexadecimal form such as 0x1.8p3,
// "inf", "infinity", "nan" or "nan(chars)", letters in either case. If that text is a whole
// number and white space or the end of input follows it, its value is returned, correctly
// rounded however many digits it has; overflow gives an infinity and underflow zero, as
// strtod does. Anything else is not_a_number (decimal_comma for [sign]digits,digits), and the
// whole word, up to the next white space, is consumed: "2abc", "1,5", "2.5.3", "1e+" and "-"
// give no number and leave nothing of themselves behind. Memory use is fixed, whatever the
// length of the input.
class Scanner {
 public:
  explicit Scanner(io::Input& in) noexcept : in_(in) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() = default;

  [[nodiscard]] Scanned read() noexcept;
  // Discards the input up to and including the next line end.
  void skip_line() noexcept;
  // The word consumed by the last read(), cut to at most text_max bytes; valid until the
  // next call on this scanner or its input.
  [[nodiscard]] std::string_view text() const noexcept { return {text_, text_size_}; }
  // True if text() was cut short.
  [[nodiscard]] bool text_cut() const noexcept { return text_cut_; }

  static constexpr std::size_t text_max = 40;

  // The length of the plain decimal number that `word` begins with, the kind read() converts
  // in place: [sign] digits [. digits] [e [sign] digits], with at least one mantissa digit,
  // at most text_max bytes, and white space after it within `word`. 0 if there is none.
  [[nodiscard]] static std::size_t plain_decimal_size(std::string_view word) noexcept;

 private:
  class Mantissa;

  [[nodiscard]] int peek() noexcept { return in_.peek(); }
  void take() noexcept;
  [[nodiscard]] bool take_if(char lower) noexcept;
  [[nodiscard]] bool take_word(std::string_view lower) noexcept;
  // What the text of a magnitude turned out to be.
  enum class Form {
    partial,  // only the start of a number, or none
    integer,  // decimal digits alone
    number,   // any other whole number
  };

  [[nodiscard]] bool at_word_end() noexcept;
  [[nodiscard]] std::optional<double> read_plain_in_place() noexcept;
  [[nodiscard]] Form read_magnitude(double& magnitude) noexcept;
  [[nodiscard]] Form read_positional(bool hex, bool seen_digit, double& magnitude) noexcept;
  [[nodiscard]] bool read_exponent(long long& exponent) noexcept;
  [[nodiscard]] bool read_infinity(double& magnitude) noexcept;
  [[nodiscard]] bool read_nan(double& magnitude) noexcept;
  [[nodiscard]] bool take_digits() noexcept;
  void skip_word() noexcept;

  io::Input& in_;
  std::array<char, text_max> taken_{};  // the text as the byte-at-a-time path takes it
  const char* text_ = taken_.data();    // taken_, or a number converted in place
  std::size_t text_size_ = 0;
  bool text_cut_ = false;
};

}  // namespace dialogue
