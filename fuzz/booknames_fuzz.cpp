// The host's book names file (BookNames.xml), then references written and
// parsed with those names.
#include "fuzzing.h"
#include "hostproject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dir = fuzzing::hostProject({{"Settings.xml", "<ScriptureText><BookSequenceSeparator>; |x</BookSequenceSeparator></ScriptureText>"},
                                   {"BookNames.xml", fuzzing::bytes(data, size)}});
  fuzzing::useHostProject(dir);
  return 0;
}
