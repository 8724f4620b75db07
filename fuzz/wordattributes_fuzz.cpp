// A book's text as the job writes it for TeX, without the attributes of its
// \w spans: any text gives a text no longer than itself with the same line
// ends, and a text so written is written the same again.
#include <algorithm>
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/convertbook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  const std::string out = vellumix::dropWordAttributes(text);
  if (out.size() > text.size()) std::abort();
  if (std::count(out.begin(), out.end(), '\n') != std::count(text.begin(), text.end(), '\n')) std::abort();
  if (vellumix::dropWordAttributes(out) != out) std::abort();
  return 0;
}
