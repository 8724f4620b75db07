/*
 * Checks that length texts convert to the expected number in a chosen unit and that malformed ones
 * throw. Results are compared within 1e-9, since the unit factors are not exact in binary.
 */
#include "vellumix/job/dimension.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

TEST(Dimension, ReadsLengthsWithUnits) {
  const struct {
    std::string_view value, units, as;
    double want;
  } cases[] = {
      {"148mm", "", "mm", 148},
      {"2in", "", "pt", 144.54},
      {"2 in", "", "pt", 144.54},
      {"12", "", "pt", 12},     // a plain number is points
      {"12", "mm", "mm", 12},   // or the unit given
      {"-3.5pt", "", "pt", -3.5},
      {"10furlongs", "", "pt", 10},  // an unknown unit counts 1
      {"0", "", "mm", 0},
  };
  // Each text is read with its default unit and asked back in another: "2in" is stored as 2 *
  // 72.27 = 144.54 points.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_NEAR(Dimension(c.value, c.units).asunits(c.as), c.want, 1e-9);
  }
  EXPECT_NEAR(Dimension(3.0, "in").val, 216.81, 1e-9);
}

TEST(Dimension, RefusesWhatIsNoLength) {
  for (std::string_view bad : {"", "mm", "abc", "12mm3", "1,5mm", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Dimension{bad}, InvalidValueError);
  }
  EXPECT_THROW_MSG(Dimension("A4"), InvalidValueError, "Not a length: 'A4'");
}

}  // namespace
}  // namespace vellumix
