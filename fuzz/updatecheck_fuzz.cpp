// The update document a server sends: read as JSON, its version compared
// with the program's and the button's colour chosen, at several ages.
#include <string>

#include "fuzzing.h"
#include "vellumix/windowlogic/windowlinks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string doc(fuzzing::bytes(data, size));
  for (double age : {0.0, 80 * 86400.0, 400 * 86400.0}) {
    auto notice = vellumix::checkForUpdate([&] { return doc; }, "3.0.18", age);
    if (notice && notice->newer && notice->colour.empty()) __builtin_trap();
  }
  (void)vellumix::compareVersions(doc, "3.0.18");
  return 0;
}
