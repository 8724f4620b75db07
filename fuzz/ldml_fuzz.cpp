// The language's LDML file: note callers, fonts, direction, month and day
// names, the index list and the collation rules.
#include "fuzzing.h"
#include "hostproject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dir = fuzzing::hostProject(
      {{"Settings.xml", "<ScriptureText><LanguageIsoCode>xx:::</LanguageIsoCode></ScriptureText>"},
       {"xx.ldml", fuzzing::bytes(data, size)}});
  fuzzing::useHostProject(dir);
  return 0;
}
