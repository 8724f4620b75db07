/*
 * Checks that numbers are written as the shortest text that reads back unchanged, that user-typed
 * numbers are read or refused as a whole, and that neither direction follows the global locale.
 * The tables pair an input with its expected result, and one test feeds the output of floatRepr
 * into parseFloat.
 */
#include "markweft/numtext.h"

#include <cmath>
#include <locale>

#include <gtest/gtest.h>

namespace markweft {
namespace {

TEST(NumTextFloatRepr, WritesShortestRoundTripText) {
  const struct { double x; const char* want; } cases[] = {
      {12, "12.0"},
      {0.5, "0.5"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {100000, "100000.0"},           // no exponent below 1e16
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e17, "1.5e+17"},
      {1e100, "1e+100"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {-123.456, "-123.456"},
      {139.70000000000002, "139.70000000000002"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "nan"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(floatRepr(c.x), c.want);
  }
}

TEST(NumTextFloatRepr, RoundTripsThroughParseFloat) {
  // Includes the smallest subnormal and the largest finite double, where a lost digit or a wrong
  // range decision would show.
  for (double x : {0.1, 2.0 / 3, 1e-300, 5e-324, 1.7976931348623157e308, 123456789.125}) {
    auto back = parseFloat(floatRepr(x));
    ASSERT_TRUE(back.has_value()) << floatRepr(x);
    EXPECT_EQ(*back, x) << floatRepr(x);
  }
}

TEST(NumTextParseFloat, ReadsNumbersAsUsersWriteThem) {
  const struct { const char* text; double want; } cases[] = {
      {"1.5", 1.5},
      {"  -2.25 \n", -2.25},
      {"+3", 3},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"1_000.5", 1000.5},
      {"\u0661\u0662", 12},   // Arabic-Indic digits
      {"1e400", INFINITY},    // too large
      {"-1e400", -INFINITY},
      {"1e-400", 0},          // too small
      {"Infinity", INFINITY},
      {"-inf", -INFINITY},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parseFloat(c.text);
    // Stops the test here on failure, because the next line dereferences the optional.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, c.want);
  }
  // Kept out of the table because NaN compares unequal even to itself.
  EXPECT_TRUE(std::isnan(*parseFloat("NaN")));
}

TEST(NumTextParseFloat, RejectsWhatIsNoNumber) {
  // The rejections come from different steps: "1__0" and "1._5" break the rule that "_" stands
  // between digits, "+-1" leaves a body starting with a sign, and "1e" is parsed only up to the
  // "e".
  for (const char* text : {"", " ", "abc", "1,5", "1.2.3", "1e", "e5", "--1", "+-1", "1__0", "_1", "1_",
                           "1._5", "0x10", "nan(1)", "5mm", "."}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parseFloat(text).has_value());
  }
}

// A process that sets a locale with a decimal comma must still read and
// write "1.5".
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character's value is the group size, so this means groups of three; a locale-aware writer
  // would turn 1234567 into "1.234.567".
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumText, IgnoresTheProcessLocale) {
  // The locale takes ownership of the facet, so nothing deletes it here. The checks below use
  // EXPECT, which continues after a failure, so the old locale is still restored at the end.
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  EXPECT_EQ(floatRepr(1.5), "1.5");
  EXPECT_EQ(floatRepr(1234567.0), "1234567.0");
  EXPECT_EQ(parseFloat("1.5"), 1.5);
  EXPECT_FALSE(parseFloat("1,5").has_value());
  std::locale::global(old);
}

}  // namespace
}  // namespace markweft
