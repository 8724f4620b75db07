// The facts kept of a parsed book, read from a file's text under a key: any
// text gives facts or none, and facts read back from the text they are
// written as are the same.
#include <cstdlib>

#include "fuzzing.h"
#include "vellumix/job/bookfacts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::bytes(data, size);
  fuzzing::expectErrors([&] {
    for (const char* key : {"k", ""}) {
      std::optional<vellumix::BookFacts> facts = vellumix::parseBookFacts(text, key);
      if (!facts) continue;
      if (vellumix::parseBookFacts(vellumix::bookFactsText(key, *facts), key) != facts) std::abort();
    }
  });
  return 0;
}
