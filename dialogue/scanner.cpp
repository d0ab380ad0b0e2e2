// Number scanning: a byte-at-a-time recogniser of the strtod syntax, feeding a bounded
// digit buffer that std::from_chars converts, and a check that the number is the whole word.
#include "dialogue/scanner.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>

namespace dialogue {
namespace {

[[nodiscard]] constexpr bool is_space(int c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');  // \t \n \v \f \r, as isspace in the C locale
}

[[nodiscard]] constexpr bool is_decimal_digit(int c) noexcept { return c >= '0' && c <= '9'; }

[[nodiscard]] constexpr bool is_hex_digit(int c) noexcept {
  return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

[[nodiscard]] constexpr int to_lower(int c) noexcept {
  return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Exponents are clamped here while they are read; any exponent this large already makes
// every mantissa overflow or underflow, and the clamp keeps the arithmetic in range.
constexpr long long exponent_limit = 1'000'000'000'000'000;

}  // namespace

// The significant digits of a mantissa and the power of the base that scales them.
// Correct rounding never needs more than the first 768 significant decimal digits (no
// midpoint between two doubles has more) and a note of whether any later digit is non-zero;
// for hexadecimal digits 15 would do. Keeping those, and counting the rest only for their
// place, gives the exact result of the whole text in fixed memory.
class Scanner::Mantissa {
 public:
  explicit Mantissa(bool hex) noexcept : hex_(hex), limit_(hex ? 20 : 800) {}

  void integer_digit(char c) noexcept {
    if (count_ == 0 && c == '0') return;
    if (count_ < limit_) {
      digits_[count_++] = c;
    } else {
      ++scale_;
      sticky_ = sticky_ || c != '0';
    }
  }

  void fraction_digit(char c) noexcept {
    if (count_ == 0 && c == '0') {
      --scale_;
    } else if (count_ < limit_) {
      digits_[count_++] = c;
      --scale_;
    } else {
      sticky_ = sticky_ || c != '0';
    }
  }

  // The mantissa times 10^exponent (decimal) or 2^exponent (hexadecimal), correctly rounded.
  [[nodiscard]] double value(long long exponent) noexcept {
    if (count_ == 0) return 0.0;
    long long scale = scale_;
    std::size_t size = count_;
    if (sticky_) {
      // A trailing non-zero digit stands for all the non-zero digits that were dropped.
      digits_[size++] = '1';
      --scale;
    }
    const long long bits_per_digit = hex_ ? 4 : 1;
    const long long power =
        std::clamp(exponent + scale * bits_per_digit, -exponent_limit, exponent_limit);
    char* const end = digits_.data() + digits_.size();
    char* p = digits_.data() + size;
    *p++ = hex_ ? 'p' : 'e';
    p = std::to_chars(p, end, power).ptr;
    double result = 0;
    const auto format = hex_ ? std::chars_format::hex : std::chars_format::general;
    const auto [ptr, ec] = std::from_chars(digits_.data(), p, result, format);
    if (ec == std::errc::result_out_of_range) {
      // Out of range one way or the other: the place of the leading digit tells which.
      const bool overflow = power + static_cast<long long>(size) * bits_per_digit > 0;
      return overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return result;
  }

 private:
  bool hex_;
  std::size_t limit_;
  std::size_t count_ = 0;
  long long scale_ = 0;  // the power of the base that scales the kept digits
  bool sticky_ = false;
  // Room for the digits, a sticky digit and an exponent; not cleared, since only what was
  // written is read, and clearing it for every number would cost more than the number.
  std::array<char, 832> digits_;
};

void Scanner::take() noexcept {
  if (text_size_ < taken_.size()) {
    taken_[text_size_++] = static_cast<char>(peek());
  } else {
    text_cut_ = true;
  }
  in_.advance();
}

bool Scanner::take_if(char lower) noexcept {
  if (to_lower(peek()) != lower) return false;
  take();
  return true;
}

bool Scanner::take_word(std::string_view lower) noexcept {
  return std::all_of(lower.begin(), lower.end(), [this](char c) { return take_if(c); });
}

Scanned Scanner::read() noexcept {
  text_ = taken_.data();
  text_size_ = 0;
  text_cut_ = false;
  while (is_space(peek())) in_.advance();
  const std::uint64_t line = in_.line();
  const std::string_view file = in_.name();
  if (peek() < 0) {
    return {in_.failed() ? Scanned::Kind::failed : Scanned::Kind::end, 0, line, file};
  }
  if (const std::optional<double> value = read_plain_in_place()) {
    return {Scanned::Kind::number, *value, line, file};
  }
  const bool negative = peek() == '-';
  if (negative || peek() == '+') take();
  double magnitude = 0;
  const Form form = read_magnitude(magnitude);
  if (in_.failed()) return {Scanned::Kind::failed, 0, line, file};
  if (form != Form::partial && at_word_end()) {
    return {Scanned::Kind::number, negative ? -magnitude : magnitude, line, file};
  }
  // Anything glued to a number spoils the whole word; a decimal comma is worth a hint.
  const bool decimal_comma =
      form == Form::integer && take_if(',') && take_digits() && at_word_end();
  skip_word();
  return {decimal_comma ? Scanned::Kind::decimal_comma : Scanned::Kind::not_a_number, 0, line,
          file};
}

// A number that meets the end of `word` may go on in the next read, so it is not taken.
std::size_t Scanner::plain_decimal_size(std::string_view word) noexcept {
  const std::size_t limit = std::min(word.size(), text_max + 1);
  std::size_t n = 0;
  const auto digits = [&] {
    const std::size_t first = n;
    while (n < limit && is_decimal_digit(word[n])) ++n;
    return n - first;
  };
  if (n < limit && (word[n] == '-' || word[n] == '+')) ++n;
  std::size_t mantissa = digits();
  if (n < limit && word[n] == '.') {
    ++n;
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (n < limit && (word[n] == 'e' || word[n] == 'E')) {
    ++n;
    if (n < limit && (word[n] == '-' || word[n] == '+')) ++n;
    if (digits() == 0) return 0;
  }
  return n < limit && n <= text_max && is_space(word[n]) ? n : 0;
}

// The shortcut for the common case, beside the byte-at-a-time path it stands for: a plain
// decimal number that lies wholly in the input buffer, white space after it, is converted
// where it lies. Its syntax is a subset of what the byte path accepts, and std::from_chars
// rounds it correctly, as the byte path does with the same digits, so the value is the same;
// so is the text shown in messages, since the number is shorter than text_max. Everything
// else, and a number out of range (which the byte path turns into infinity or zero), is
// left to the byte path, with nothing consumed.
std::optional<double> Scanner::read_plain_in_place() noexcept {
  const std::string_view word = in_.buffered();
  const std::size_t size = plain_decimal_size(word);
  if (size == 0) return std::nullopt;
  const bool negative = word[0] == '-';
  const std::size_t sign = negative || word[0] == '+' ? 1 : 0;
  double magnitude = 0;
  const auto [end, error] = std::from_chars(word.data() + sign, word.data() + size, magnitude);
  if (error != std::errc{} || end != word.data() + size) return std::nullopt;
  text_ = word.data();  // not copied: a copy would cost as much as the conversion
  text_size_ = size;
  in_.consume(size);
  return negative ? -magnitude : magnitude;
}

bool Scanner::at_word_end() noexcept { return peek() < 0 || is_space(peek()); }

Scanner::Form Scanner::read_magnitude(double& magnitude) noexcept {
  const int c = to_lower(peek());
  if (c == 'i') return read_infinity(magnitude) ? Form::number : Form::partial;
  if (c == 'n') return read_nan(magnitude) ? Form::number : Form::partial;
  if (c != '0') return read_positional(false, false, magnitude);
  take();
  if (take_if('x')) return read_positional(true, false, magnitude);
  return read_positional(false, true, magnitude);  // the 0 was the first digit
}

Scanner::Form Scanner::read_positional(bool hex, bool seen_digit, double& magnitude) noexcept {
  const auto is_digit = hex ? is_hex_digit : is_decimal_digit;
  Mantissa mantissa{hex};
  while (is_digit(peek())) {
    mantissa.integer_digit(static_cast<char>(peek()));
    take();
    seen_digit = true;
  }
  const bool point = take_if('.');
  if (point) {
    while (is_digit(peek())) {
      mantissa.fraction_digit(static_cast<char>(peek()));
      take();
      seen_digit = true;
    }
  }
  if (!seen_digit) return Form::partial;
  long long exponent = 0;
  const bool exponent_mark = take_if(hex ? 'p' : 'e');
  if (exponent_mark && !read_exponent(exponent)) return Form::partial;
  magnitude = mantissa.value(exponent);
  return hex || point || exponent_mark ? Form::number : Form::integer;
}

bool Scanner::read_exponent(long long& exponent) noexcept {
  const bool negative = peek() == '-';
  if (negative || peek() == '+') take();
  if (!is_decimal_digit(peek())) return false;
  while (is_decimal_digit(peek())) {
    if (exponent < exponent_limit) exponent = exponent * 10 + (peek() - '0');
    take();
  }
  if (negative) exponent = -exponent;
  return true;
}

bool Scanner::read_infinity(double& magnitude) noexcept {
  if (!take_word("inf")) return false;
  // "inf" is whole; once an "i" follows, only the whole of "infinity" is.
  if (to_lower(peek()) == 'i' && !take_word("inity")) return false;
  magnitude = std::numeric_limits<double>::infinity();
  return true;
}

bool Scanner::read_nan(double& magnitude) noexcept {
  if (!take_word("nan")) return false;
  if (take_if('(')) {
    const auto is_nan_char = [](int c) {
      return is_decimal_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'z') || c == '_';
    };
    while (is_nan_char(peek())) take();
    if (!take_if(')')) return false;
  }
  magnitude = std::numeric_limits<double>::quiet_NaN();
  return true;
}

bool Scanner::take_digits() noexcept {
  if (!is_decimal_digit(peek())) return false;
  while (is_decimal_digit(peek())) take();
  return true;
}

void Scanner::skip_word() noexcept {
  while (peek() >= 0 && !is_space(peek())) take();
}

void Scanner::skip_line() noexcept {
  for (int c = peek(); c >= 0; c = peek()) {
    in_.advance();
    if (c == '\n') return;
  }
}

}  // namespace dialogue
