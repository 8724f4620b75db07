// The initial values table ("initialvalues.json"): read, then each value
// written back as a configuration file's text.
#include "fuzzing.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/model/modelmap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    for (const auto& v : vellumix::parseInitialValues(fuzzing::bytes(data, size), "fuzz"))
      for (const auto& e : vellumix::ModelMap::table())
        if (e.widget == v.widget) (void)e.configText(v.value);
  });
  return 0;
}
