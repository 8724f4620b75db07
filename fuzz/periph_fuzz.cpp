// Peripheral divisions: a front-matter or introduction book's text read
// into divisions by id, and the picture-credit calls of each division
// lower-cased as the job does before it writes them.
#include "fuzzing.h"
#include "markweft/orderedmap.h"
#include "vellumix/job/textemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    markweft::OrderedMap<std::string, std::string> divs;
    vellumix::readPeriphDivisions(text, "FRT", nullptr, divs);
    for (const auto& [id, division] : divs) (void)vellumix::lowerImageCopyrightCalls(division);
  });
  return 0;
}
