// Number scanning: the "%lf" syntax, correct rounding against strtod, unbounded lengths,
// and read boundaries that fall anywhere.
#include "dialogue/scanner.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using dialogue::Scanned;
using Kind = dialogue::Scanned::Kind;

constexpr double inf = std::numeric_limits<double>::infinity();
// Equal to nothing, itself included, so rows that expect it are compared through same_double().
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Scans `input` delivered `chunk` bytes per read; keeps what the scanner saw and left.
struct Scan {
  // The chunk is the most bytes one read hands over. The default holds the short cases in a single
  // read; a small one puts read ends inside words.
  explicit Scan(std::string_view input, std::size_t chunk = 65536)
      : source{input, chunk}, out{sink, false}, in{source, out}, scanner{in} {}

  // Takes whatever is still unread and uses it up: a second call returns an empty string, and a
  // later scanner.read() finds the end of input. Call it only after the reads under test.
  std::string rest() {
    std::string left;
    // A negative result of peek() marks the end, so the test is against 0 and a NUL byte counts as
    // ordinary input.
    for (int c = in.peek(); c >= 0; c = in.peek()) {
      left += static_cast<char>(c);
      in.advance();
    }
    return left;
  }

  // Members are initialised in the order they are declared here, whatever order the constructor
  // lists. out is built on sink, in on source and out, and scanner on in, so each must stay below
  // what it uses.
  io::MemorySource source;
  io::StringSink sink;
  io::Output out;
  io::Input in;
  dialogue::Scanner scanner;
};

// Compares bit patterns, so 0.0 and -0.0 differ, which == would let pass. NaNs are matched by kind
// alone: "nan(12_ab)" may carry other payload bits than the quiet NaN it is compared with.
bool same_double(double a, double b) {
  return std::isnan(a) ? std::isnan(b)
                       : std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Scanner, ReadsWordsInTheSyntaxOfStrtod) {
  struct Case {
    const char* note;
    // A view carries its own length, which the row with the NUL byte needs: it passes 4 bytes,
    // where a view made from the bare literal would stop at the first byte and be empty.
    std::string_view input;
    Kind kind;
    // Compared only in rows whose kind is number; the 0 in the other rows is a filler.
    double value;
    std::string_view text;
    std::string_view rest;
  };
  // The count has to follow the list. One row too many does not compile, but a row too few does:
  // the array is then filled up with a value-initialised row, a null note and empty input, which
  // runs as a case.
  const std::array<Case, 43> cases{{
      {"plain integer", "2\n", Kind::number, 2, "2", "\n"},
      {"white space and line ends first", " \t\r\n\v\f 7 8", Kind::number, 7, "7", " 8"},
      {"point and exponent", "-1.25e+2 x", Kind::number, -125, "-1.25e+2", " x"},
      {"leading point", ".5", Kind::number, 0.5, ".5", ""},
      {"trailing point", "5.", Kind::number, 5, "5.", ""},
      {"explicit plus", "+3", Kind::number, 3, "+3", ""},
      {"negative zero", "-0", Kind::number, -0.0, "-0", ""},
      {"letters glued to a number spoil the word", "2abc 3", Kind::not_a_number, 0, "2abc", " 3"},
      {"a letter after a finished exponent", "1e5x", Kind::not_a_number, 0, "1e5x", ""},
      {"hexadecimal with binary exponent", "0x1.8p3 ", Kind::number, 12, "0x1.8p3", " "},
      {"hexadecimal, upper case, no exponent", "0XA", Kind::number, 10, "0XA", ""},
      {"hexadecimal fraction only", "0x.8", Kind::number, 0.5, "0x.8", ""},
      {"zero then a letter that is no hex mark", "0y", Kind::not_a_number, 0, "0y", ""},
      {"infinity", "inf ", Kind::number, inf, "inf", " "},
      {"infinity spelt out, any case", "+InFiNiTy", Kind::number, inf, "+InFiNiTy", ""},
      {"negative infinity", "-inf", Kind::number, -inf, "-inf", ""},
      {"inf followed by other letters", "infx", Kind::not_a_number, 0, "infx", ""},
      {"not-a-number", "NaN", Kind::number, nan, "NaN", ""},
      {"not-a-number with its payload", "nan(12_ab)\tz", Kind::number, nan, "nan(12_ab)", "\tz"},
      {"overflow is infinite", "1e400", Kind::number, inf, "1e400", ""},
      {"negative overflow", "-1e400", Kind::number, -inf, "-1e400", ""},
      {"underflow is zero", "1e-400", Kind::number, 0, "1e-400", ""},
      {"the smallest subnormal", "4e-324", Kind::number, std::numeric_limits<double>::denorm_min(),
       "4e-324", ""},
      {"huge exponent digits", "1e99999999999999999999999", Kind::number, inf,
       "1e99999999999999999999999", ""},
      {"a word is no number", "abc def", Kind::not_a_number, 0, "abc", " def"},
      {"a lone sign", "- 5", Kind::not_a_number, 0, "-", " 5"},
      {"a lone point", ".\n", Kind::not_a_number, 0, ".", "\n"},
      {"two signs", "+-1", Kind::not_a_number, 0, "+-1", ""},
      {"an exponent without mantissa", "e5", Kind::not_a_number, 0, "e5", ""},
      {"an unfinished exponent spoils the number", "1e+x 2", Kind::not_a_number, 0, "1e+x", " 2"},
      {"an unfinished hexadecimal form", "0x 1", Kind::not_a_number, 0, "0x", " 1"},
      {"an unfinished infinity", "infin", Kind::not_a_number, 0, "infin", ""},
      {"an unclosed payload", "nan(12", Kind::not_a_number, 0, "nan(12", ""},
      {"a NUL byte", std::string_view{"\0x 1", 4}, Kind::not_a_number, 0,
       std::string_view{"\0x", 2}, " 1"},
      {"no input", "", Kind::end, 0, "", ""},
      {"only white space", " \r\n\t", Kind::end, 0, "", ""},
      {"a decimal comma", "1,5\n", Kind::decimal_comma, 0, "1,5", "\n"},
      {"a decimal comma after a sign", "-0,25", Kind::decimal_comma, 0, "-0,25", ""},
      {"a comma after a fraction is no decimal comma", "1.5,2", Kind::not_a_number, 0, "1.5,2", ""},
      {"nor is a comma without digits after it", "1, 5", Kind::not_a_number, 0, "1,", " 5"},
      {"nor are two commas", "1,5,3", Kind::not_a_number, 0, "1,5,3", ""},
      {"nor a comma before an exponent", "1,5e3", Kind::not_a_number, 0, "1,5e3", ""},
      {"a comma in hexadecimal", "0x1,8", Kind::not_a_number, 0, "0x1,8", ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Scan scan{c.input};
    const Scanned got = scan.scanner.read();
    EXPECT_EQ(got.kind, c.kind);
    if (c.kind == Kind::number) {
      EXPECT_TRUE(same_double(got.value, c.value)) << got.value;
    }
    // The text excludes the white space skipped before the word, and the rest starts at the byte
    // that ended it. From " \t\r\n\v\f 7 8" the first read leaves the text "7" and the rest " 8",
    // with the blank not yet consumed.
    EXPECT_EQ(scan.scanner.text(), c.text);
    EXPECT_EQ(scan.rest(), c.rest);
  }
}

// Random decimal and hexadecimal texts of every length and exponent, up to well past the
// 800 digits that are kept, each checked bit for bit against the C library.
std::string random_number_text(std::mt19937_64& rng) {
  // Both bounds are inclusive, so pick(0, 3) == 0 holds one time in four. Every call advances rng,
  // so adding or moving one changes all the texts that follow.
  const auto pick = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>{low, high}(rng);
  };
  const bool hex = pick(0, 3) == 0;
  const char* digits = hex ? "0123456789abcdef" : "0123456789";
  std::string text = hex ? "0x" : "";
  // One text in ten has 700 to 1500 digits and the others 1 to 25. There is at least one digit, so
  // a lone point cannot come out.
  const int length = pick(0, 9) == 0 ? pick(700, 1500) : pick(1, 25);
  // The point goes before digit number `point`. With 0 the text begins with it, as in ".52"; with
  // `length` the loop never gets there and the number has no point.
  const int point = pick(0, length);
  for (int n = 0; n < length; ++n) {
    if (n == point) text += '.';
    text += digits[pick(0, hex ? 15 : 9)];
  }
  // Long runs of zeros put the non-zero digits beyond the kept ones.
  if (pick(0, 4) == 0) text.insert(text.size() - 1, static_cast<std::size_t>(pick(1, 1000)), '0');
  // The text ends in a digit here, since the loop adds the point only ahead of one and the zeros
  // go in before the last character. One text in three stays without an exponent.
  if (pick(0, 2) != 0) {
    text += hex ? 'p' : 'e';
    // Both ranges go past the ends of a double, about 5e-324 to 1.8e308 or 2^-1074 to 2^1024, so
    // overflow, underflow and subnormal results occur too. A hexadecimal exponent is itself
    // written in decimal and counts powers of two.
    text += std::to_string(pick(hex ? -1200 : -400, hex ? 1100 : 350));
  }
  return text;
}

TEST(Scanner, RoundsLikeStrtod) {
  // The fixed seed repeats the same texts on each run with one standard library. Another library
  // may give other texts, because the standard fixes the engine's output but not that of
  // uniform_int_distribution.
  std::mt19937_64 rng{1};
  for (int n = 0; n < 20'000; ++n) {
    const std::string text = random_number_text(rng);
    Scan scan{text};
    const Scanned got = scan.scanner.read();
    ASSERT_EQ(got.kind, Kind::number) << text;
    EXPECT_TRUE(same_double(got.value, std::strtod(text.c_str(), nullptr))) << text;
    // The number runs up to the end of input with no white space after it, so nothing may be left.
    EXPECT_EQ(scan.rest(), "") << text;
  }
}

// Exactly halfway between two doubles a number rounds to the even one; any non-zero digit
// further on, however far, rounds it up.
TEST(Scanner, RoundsHalfwayCasesByEveryDigit) {
  std::mt19937_64 rng{2};
  std::vector<double> lows{std::numeric_limits<double>::denorm_min(), 0.0, 1.0, 9007199254740992.0,
                           std::numeric_limits<double>::max() / 2};
  // The shift clears the sign and the top exponent bit. The exponent field is then at most 1023,
  // so these values are finite, not negative and below 2, down to the subnormals.
  for (int n = 0; n < 300; ++n) lows.push_back(std::abs(std::bit_cast<double>(rng() >> 2)));
  for (const double low : lows) {
    // The midpoint of two neighbouring doubles needs one bit more than a double has, so this
    // relies on a long double with a wider mantissa. For 9007199254740992 (2^53) the next double
    // is 2 higher and the midpoint is 9007199254740993. In a plain double it would round to one of
    // its neighbours, and the text would be no tie.
    const long double midpoint =
        (static_cast<long double>(low) + static_cast<long double>(std::nextafter(low, inf))) / 2;
    // Room for the leading digit, the point, 1,100 decimals, the exponent and the closing NUL. The
    // midpoints have fewer than 800 significant digits, so 1,100 decimals write them out exactly
    // and the loop below drops nothing but zeros.
    std::array<char, 1200> exact{};
    std::snprintf(exact.data(), exact.size(), "%.1100Le", midpoint);
    std::string mantissa{exact.data()};
    // The exponent is set aside because digits can be added only at the end of the mantissa; each
    // text gets it back afterwards.
    const std::string exponent = mantissa.substr(mantissa.find('e'));
    mantissa.erase(mantissa.find('e'));
    while (mantissa.back() == '0') mantissa.pop_back();
    // The tie itself, the tie padded past the kept digits, and one non-zero digit beyond.
    const std::string tie = mantissa + exponent;
    // The mantissa still has its point, so the added zeros are decimals and leave the value
    // unchanged. 900 of them push a following digit past the 800 that are kept, however short the
    // tie is.
    const std::string padded = mantissa + std::string(900, '0');
    const std::string padded_tie = padded + exponent;
    // Just above the tie: 9007199254740993 alone goes to the even 9007199254740992, but with this
    // 1 far behind it, it must go to 9007199254740994.
    const std::string above = padded + '1';
    for (const std::string& text : {tie, padded_tie, above + exponent}) {
      Scan scan{text};
      const Scanned got = scan.scanner.read();
      EXPECT_TRUE(same_double(got.value, std::strtod(text.c_str(), nullptr))) << text;
    }
  }
}

TEST(Scanner, ReadsNumbersWholeWhateverTheirLength) {
  struct Case {
    const char* note;
    std::string input;
    double value;
  };
  // The exponents cancel the zeros. The 2 stands at decimal place 200,001, so e200001 brings it
  // back to 2; 100,000 hexadecimal zeros are a factor of 2^400000, which p-400000 undoes. A
  // scanner that dropped digits without counting their places would miss both values.
  const std::array<Case, 5> cases{{
      {"5,000 digits after the point", "3." + std::string(5000, '0') + "1 ", 3},
      {"200,000 digits, beyond any buffer", "0." + std::string(200'000, '0') + "2e200001 ", 2},
      {"200,000 integer digits overflow", "1" + std::string(200'000, '0') + " ", inf},
      {"200,000 leading zeros", std::string(200'000, '0') + "42 ", 42},
      {"a long hexadecimal mantissa", "0x1" + std::string(100'000, '0') + "p-400000 ", 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Every input is longer than 4093 bytes, so at that size each number spans at least two reads.
    for (const std::size_t chunk : {std::size_t{65536}, std::size_t{4093}}) {
      Scan scan{c.input, chunk};
      const Scanned got = scan.scanner.read();
      EXPECT_EQ(got.kind, Kind::number);
      EXPECT_EQ(got.value, c.value);
      EXPECT_EQ(scan.rest(), " ");
      // Only the text is limited to text_max bytes, and text_cut() reports that. The value above
      // still depends on the whole word.
      EXPECT_EQ(scan.scanner.text().size(), dialogue::Scanner::text_max);
      EXPECT_TRUE(scan.scanner.text_cut());
    }
  }
}

// Whatever follows a number without white space spoils it, however long the number and
// wherever the reads end; the refused word is consumed whole, the rest of the line kept.
TEST(Scanner, GluedWordsAreRefusedWhole) {
  struct Case {
    const char* note;
    std::string input;
  };
  // In the last row the hexadecimal escape ends at '[', which is no hexadecimal digit, so the word
  // is 45, the byte 0x1b and "[D1".
  const std::array<Case, 4> cases{{
      {"a letter after 200,000 digits", std::string(200'000, '7') + "x 5"},
      {"a comma after 200,000 digits", "1" + std::string(200'000, '0') + ",5 5"},
      {"a second point after a long fraction", "0." + std::string(100'000, '3') + ".1 5"},
      {"an escape sequence after a number", "45\x1b[D1 5"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    for (const std::size_t chunk : {std::size_t{65536}, std::size_t{4093}, std::size_t{1}}) {
      Scan scan{c.input, chunk};
      const Scanned got = scan.scanner.read();
      EXPECT_NE(got.kind, Kind::number);
      // Only the row with "1", zeros and ",5" holds a comma, and it has to be recognised as a
      // decimal comma although its integer part is far longer than the kept text. The other rows
      // must be plain refusals.
      EXPECT_EQ(got.kind == Kind::decimal_comma, c.input.find(',') != std::string::npos);
      EXPECT_EQ(scan.rest(), " 5");
    }
  }
}

// The place of a word is where it begins: its line, and the name of its input.
TEST(Scanner, TellsTheLineOnWhichEachWordBegan) {
  const std::string input = "\n\n  2\r\n\n x1 " + std::string(70'000, '1') + "\n";
  Scan scan{input, 4093};
  const std::array<std::pair<Kind, std::uint64_t>, 4> expected{
      {{Kind::number, 3}, {Kind::not_a_number, 5}, {Kind::number, 5}, {Kind::end, 6}}};
  for (const auto& [kind, line] : expected) {
    const Scanned got = scan.scanner.read();
    EXPECT_EQ(got.kind, kind);
    EXPECT_EQ(got.line, line);
    EXPECT_EQ(got.file, "<stdin>");
  }
}

// A number split across reads, at any byte, is still one number.
TEST(Scanner, ReadBoundariesNeverSplitANumber) {
  const std::string input =
      "2 -1.25e+2 0x1.8p3 4e-324 1e400 nan(7) -0 12345678901234567890 abc 1e+ 7\r\n"
      "2abc 12,5 3.5.1\v7";
  // Builds a new Scan for each size, since reading uses the input up. Refused words are listed
  // too, so a word split in two would show as an extra entry.
  const auto scan_all = [&input](std::size_t chunk) {
    Scan scan{input, chunk};
    std::vector<std::pair<Kind, double>> all;
    for (Scanned s = scan.scanner.read(); s.kind != Kind::end; s = scan.scanner.read()) {
      all.emplace_back(s.kind, s.value);
    }
    return all;
  };
  const auto whole = scan_all(65536);
  // The indices below rely on this count: 11 is "2abc", 12 is "12,5", 13 is "3.5.1" and 14 is the
  // 7 after the vertical tab.
  ASSERT_EQ(whole.size(), 15U);
  EXPECT_EQ(whole[11].first, Kind::not_a_number);
  EXPECT_EQ(whole[12].first, Kind::decimal_comma);
  EXPECT_EQ(whole[13].first, Kind::not_a_number);
  EXPECT_EQ(whole[14].second, 7);
  // One byte per read puts a boundary at every position; the larger sizes mix whole and split
  // words.
  for (std::size_t chunk = 1; chunk <= 8; ++chunk) {
    const auto split = scan_all(chunk);
    // Has to stop the test on a mismatch, because the loop below indexes both lists by the same n.
    ASSERT_EQ(split.size(), whole.size()) << chunk;
    for (std::size_t n = 0; n < whole.size(); ++n) {
      EXPECT_EQ(split[n].first, whole[n].first) << chunk;
      EXPECT_TRUE(same_double(split[n].second, whole[n].second)) << chunk;
    }
  }
}

// Which words the scanner converts where they lie in the input buffer; all others take
// the byte-at-a-time path.
TEST(Scanner, RecognisesPlainDecimalsForConversionInPlace) {
  struct Case {
    const char* note;
    std::string word;
    // The bytes of the number without the white space after it, or 0 if the word is not to be
    // converted in place. "12" at the end of the buffer gives 0 because the next read may bring
    // more digits, while "12 3" gives 2.
    std::size_t size;
  };
  // "1." and 38 fives make 40 bytes, the longest word taken in place; one more 5 gives 41 and the
  // result 0.
  const std::string forty = "1." + std::string(38, '5');
  const std::array<Case, 18> cases{{
      {"an integer", "12 3", 2},
      {"every part, line end after it", "-1.5e+3\n", 7},
      {"a plus sign", "+7\t", 2},
      {"no integer digits", ".5 ", 2},
      {"no fraction digits", "5. ", 2},
      {"an exponent without sign", "1E5\r\n", 3},
      {"the end of the buffer: the number may go on", "12", 0},
      {"the end of the buffer inside an exponent", "1e", 0},
      {"hexadecimal", "0x1p3 ", 0},
      {"infinity", "inf ", 0},
      {"a partial exponent", "1e+ ", 0},
      {"an exponent without digits", "1e ", 0},
      {"a lone sign", "- ", 0},
      {"a lone point", ". ", 0},
      {"letters glued on", "2abc ", 0},
      {"a decimal comma", "1,5 ", 0},
      {"exactly text_max bytes", forty.substr(0, 40) + " ", 40},
      {"longer than text_max", forty + "5 ", 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(dialogue::Scanner::plain_decimal_size(c.word), c.size);
  }
}

// Numbers converted in place and byte by byte: with the whole input in one read most are
// taken in place; one byte per read sends every number down the byte path; odd read sizes
// put buffer edges inside numbers, so that the two paths alternate. strtod is the judge.
TEST(Scanner, InPlaceAndBytePathsGiveStrtodsValueAndText) {
  std::mt19937_64 rng{21};
  // Fixed words at the edges of rounding: 1.7976931348623158e308 still rounds to the largest
  // double, while ...159e308 overflows to infinity. 9007199254740993 lies halfway between two
  // doubles and goes to the even 9007199254740992.
  std::vector<std::string> words = {"0",
                                    "-0",
                                    "4.9e-324",
                                    "2.4703282292062328e-324",
                                    "2.4703282292062329e-324",
                                    "1e-400",
                                    "1e400",
                                    "1.7976931348623158e308",
                                    "1.7976931348623159e308",
                                    "9007199254740993",
                                    "0.1000000000000000055511151231257827"};
  for (int n = 0; n < 3000; ++n) {
    const auto x = std::bit_cast<double>(rng());
    // Random bits can form an infinity or a NaN, which printf would write as a word without
    // digits.
    if (!std::isfinite(x)) continue;
    std::array<char, 64> text{};
    const int digits = static_cast<int>(rng() % 18);
    // Three forms in turn: exponent form, fixed point with the value brought below 1e6 by fmod,
    // and whole numbers. The random shift of 0 to 63 bits varies the length of the whole numbers,
    // and a set top bit makes them negative. None comes near 64 characters.
    const int size =
        n % 3 == 0   ? std::snprintf(text.data(), text.size(), "%.*e", digits, x)
        : n % 3 == 1 ? std::snprintf(text.data(), text.size(), "%.*f", digits, std::fmod(x, 1e6))
                     : std::snprintf(text.data(), text.size(), "%lld",
                                     static_cast<long long>(rng() >> (rng() % 64)));
    words.emplace_back(text.data(), static_cast<std::size_t>(size));
  }
  std::string input;
  // Every word, the last included, is followed by white space, which conversion in place needs to
  // see where a number ends.
  for (const std::string& word : words) input += word + (rng() % 2 == 0 ? " " : "\n");
  for (const std::size_t chunk :
       {std::size_t{65536}, std::size_t{1}, std::size_t{7}, std::size_t{13}, std::size_t{4093}}) {
    SCOPED_TRACE(chunk);
    Scan scan{input, chunk};
    for (const std::string& word : words) {
      const Scanned got = scan.scanner.read();
      // Words and reads advance in step, so the test stops at the first word that is not read as a
      // number.
      ASSERT_EQ(got.kind, Kind::number) << word;
      EXPECT_TRUE(same_double(got.value, std::strtod(word.c_str(), nullptr))) << word;
      EXPECT_EQ(scan.scanner.text(), std::string_view{word}.substr(0, dialogue::Scanner::text_max));
      EXPECT_EQ(scan.scanner.text_cut(), word.size() > dialogue::Scanner::text_max);
    }
    // The white space after the last word must not produce one more word.
    EXPECT_EQ(scan.scanner.read().kind, Kind::end);
  }
}

TEST(Scanner, SkipLineDiscardsThroughTheLineEnd) {
  Scan scan{"abc 1 2\r\n3"};
  EXPECT_EQ(scan.scanner.read().kind, Kind::not_a_number);
  // The refused word is already consumed, so this drops " 1 2\r\n" and the next line starts at
  // "3".
  scan.scanner.skip_line();
  EXPECT_EQ(scan.rest(), "3");
  Scan unended{"abc 1 2"};
  // Without a line end the skip stops at the end of input, and the next read reports the end.
  unended.scanner.skip_line();
  EXPECT_EQ(unended.scanner.read().kind, Kind::end);
}

}  // namespace
