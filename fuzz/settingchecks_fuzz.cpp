// Lengths a user types for the page size, as the print job's settings
// check reads them: a TeX length, and a page size split into its width and
// height.  A length read must be a finite number of points.  The same
// bytes as a picture's scale and as an adjustment list checked row by row:
// a refused row is named by its number.  The same bytes as a book's text
// whose paragraph markers are looked up: each marker is letters and digits.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/settingchecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzzing::bytes(data, size);
  auto [width, height] = fuzzing::splitAt(bytes, ",");
  for (std::string_view text : {bytes, width, height})
    if (auto len = vellumix::texLength(text); len && !std::isfinite(*len)) std::abort();
  (void)vellumix::pictureScaleProblem(bytes, 400);
  auto file = fuzzing::writeScratch("in.adj", bytes);
  for (const std::string& problem : vellumix::adjListProblems(file))
    if (problem.rfind(file.string() + " row ", 0) != 0) std::abort();
  for (const std::string& marker : vellumix::markersIn(bytes))
    if (marker.empty() ||
        !std::all_of(marker.begin(), marker.end(), [](unsigned char c) { return std::isalnum(c) != 0; }))
      std::abort();
  return 0;
}
