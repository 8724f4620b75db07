// The logging configuration file vellumix_logging.cfg: read, and its levels
// named again, without setting the process's logging up.
#include "fuzzing.h"
#include "markweft/logging.h"
#include "vellumix/startup/logconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    auto setup = vellumix::parseLoggingConfig(fuzzing::bytes(data, size), "vellumix_logging.cfg");
    (void)markweft::levelName(setup.level);
    for (const auto& [name, level] : setup.loggers) (void)markweft::levelName(level);
  });
  return 0;
}
