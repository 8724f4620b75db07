// The command line: the argument line of VELLUMIX_OPTS (up to the first NUL)
// and the real command line (the rest, one argument per NUL-separated
// piece), then the positional argument decoded as start-up decodes it.
#include <sstream>
#include <string>
#include <vector>

#include "fuzzing.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [first, rest] = fuzzing::splitAt(fuzzing::bytes(data, size), std::string_view("\0", 1));
  const std::string line(first);
  std::vector<std::string> argv;
  while (!rest.empty()) {
    auto [arg, more] = fuzzing::splitAt(rest, std::string_view("\0", 1));
    argv.emplace_back(arg);
    rest = more;
  }
  static const markweft::ArgumentParser parser = vellumix::commandLineParser();
  fuzzing::expectErrors([&] {
    auto parsed = vellumix::parseCommandLine(parser, line, argv);
    if (parsed.help) return;
    const vellumix::CommandArgs& a = parsed.args;
    (void)a.str();
    (void)a.xdvipdfmxVersion();
    if (a.pid) {
      std::ostringstream out;
      (void)vellumix::decodePositional(*a.pid, a.zip.has_value(), "/tree", a.config, out);
    }
  });
  return 0;
}
