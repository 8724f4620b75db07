// The host's project settings file (Settings.xml) beside two book files.
#include "fuzzing.h"
#include "hostproject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto dir = fuzzing::hostProject({{"Settings.xml", fuzzing::bytes(data, size)},
                                   {"41MATtest.SFM", "\\id MAT\n\\c 1\n"},
                                   {"GENx.sfm", "\xEF\xBB\xBF\\id GEN\n"}});
  fuzzing::useHostProject(dir);
  return 0;
}
