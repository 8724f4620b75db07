// A length with a unit, held in TeX points.
//
// Units and their size in points: "pt" 1, "in" 72.27, "mm" 72.27 / 25.4;
// any other unit word counts 1.  A text that is not a number, optionally
// followed by a unit word, is InvalidValueError, so a length that does not
// read never becomes a silent zero.
#pragma once

#include <string>
#include <string_view>

namespace vellumix {

class Dimension {
 public:
  // `value`: an optional minus, digits, an optional point and digits,
  // optional blanks and an optional unit word ("148mm", "2 in", "12").
  // The unit is the word, else `units`, else "pt".  InvalidValueError
  // "Not a length: '<value>'" when the text does not read so.
  explicit Dimension(std::string_view value = "0", std::string_view units = "");
  // A number taken in `units` ("pt" when none is given).
  explicit Dimension(double value, std::string_view units = "");

  // The length in points.
  double val = 0;

  // The length in the unit `u` ("pt" when none is given).
  double asunits(std::string_view u = "pt") const;

  // The size of one `unit` in points (1 for an unknown unit).
  static double unitSize(std::string_view unit);
};

}  // namespace vellumix
