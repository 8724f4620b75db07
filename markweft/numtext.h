// Number text that never depends on the process locale.
//
// The program sets a locale for translations (and the window toolkit sets one
// too), so nothing that writes or reads numbers for settings, TeX or data
// files may go through printf, iostreams or strtod.  These helpers use
// std::to_chars/std::from_chars only.
//
// floatRepr writes a float the way the settings files and stylesheets of the
// program have always held them: the shortest digits that read back to the
// same value, a whole number with ".0" ("12.0"), and exponent form outside
// 1e-4 <= |x| < 1e16 ("1e+16", "1.5e-07").  parseFloat reads a number the way
// a user writes one into a setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace markweft {

// The shortest round-trip text of `x`: "12.0", "0.5", "1e+16", "1e-05",
// "-0.0", "inf", "-inf", "nan".
std::string floatRepr(double x);

// `x` with exactly `decimals` decimals (0..20), rounded to nearest as C's
// "%.Nf" does: fixedRepr(5, 2) is "5.00", fixedRepr(0.125, 1) is "0.1".
std::string fixedRepr(double x, int decimals);

// A floating-point number as a person writes it: surrounding whitespace, an
// optional sign, decimal digits of any script with single "_" between digits,
// an optional fraction and exponent; or "inf", "infinity", "nan" in any case.
// A value too large gives infinity, one too small zero.  No value when the
// text is not such a number.
std::optional<double> parseFloat(std::string_view text);

}  // namespace markweft
