// The script of a book told by a scan of its USFM text: any text gives a
// script or none, and a script the scan is sure of is the one the parsed
// book gives.
#include <cstdlib>

#include "fuzzing.h"
#include "markweft/grammar.h"
#include "vellumix/job/bookfacts.h"
#include "vellumix/textprep/usxutils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  static const markweft::Grammar grammar;
  std::optional<std::string> scanned = vellumix::scanBookScript(text, grammar);
  if (!scanned) return 0;
  fuzzing::expectErrors([&] {
    auto doc = vellumix::Usfm::readfile(markweft::Source::text(std::string(text)), {.informat = "usfm"});
    if (doc && doc->findScript() != scanned) std::abort();
  });
  return 0;
}
