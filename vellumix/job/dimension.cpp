/*
 * Turns a length text into points in one pass: sign and digits, blanks, then a unit word, each
 * step moving the same index on. Both constructors and asunits go through unitSize, so a factor
 * changed there holds for both directions.
 */
#include "vellumix/job/dimension.h"

#include <cctype>
#include <string>

#include "markweft/numtext.h"
#include "vellumix/services/errors.h"

namespace vellumix {

double Dimension::unitSize(std::string_view unit) {
  if (unit == "pt") return 1.0;
  if (unit == "in") return 72.27;
  if (unit == "mm") return 72.27 / 25.4;
  return 1.0;
}

Dimension::Dimension(double value, std::string_view units) : val(value * unitSize(units.empty() ? "pt" : units)) {}

Dimension::Dimension(std::string_view value, std::string_view units) {
  auto bad = [&] { return InvalidValueError("Not a length: '" + std::string(value) + "'"); };
  std::size_t i = 0;
  if (i < value.size() && value[i] == '-') ++i;
  std::size_t digits = i;
  while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  if (i < value.size() && value[i] == '.') {
    ++i;
    while (i < value.size() && std::isdigit(static_cast<unsigned char>(value[i]))) ++i;
  }
  std::string_view number = value.substr(0, i);
  // Nothing after the sign leaves i at digits, as for "mm" or "-". A lone point moves i on and
  // needs its own test, while ".5" and "5." get past both.
  if (i == digits || number == "-" || number == "." || number == "-.") throw bad();
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  std::string_view word = value.substr(i);
  // Refuses "12mm3" for its last digit and "1,5mm" for the comma, where the number ended.
  for (char c : word)
    if (!std::isalpha(static_cast<unsigned char>(c))) throw bad();
  auto x = markweft::parseFloat(number);
  if (!x) throw bad();
  std::string_view unit = !word.empty() ? word : !units.empty() ? units : std::string_view("pt");
  val = *x * unitSize(unit);
}

double Dimension::asunits(std::string_view u) const { return val / unitSize(u.empty() ? "pt" : u); }

}  // namespace vellumix
