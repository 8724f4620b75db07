/*
 * Chooses which program runs a command line and can replace the current process with a named one.
 * The choice parses VELLUMIX_OPTS and the arguments together, and runProgram passes the arguments
 * on unparsed.
 */
#include "vellumix/startup/lightstart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

#include "markweft/datadir.h"
#include "markweft/cmdline.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/startup.h"

namespace vellumix {

namespace {

// The -A operations that run a print job.
const std::set<std::string, std::less<>>& printingActions() {
  static const std::set<std::string, std::less<>> actions{"createArchive"};
  return actions;
}

}  // namespace

StartProgram programFor(const std::vector<std::string>& argv, const EnvLookup& env) {
  try {
    ParsedCommandLine parsed = parseCommandLine(commandLineParser(), env("VELLUMIX_OPTS"), argv);
    if (parsed.help || parsed.version) return StartProgram::Light;
    const CommandArgs& a = parsed.args;
    // Tested before the print and action cases, so "-P -t test.txt" gives Window, not Batch.
    if (a.test) return StartProgram::Window;
    if (a.action && !a.print && !printingActions().count(*a.action)) return StartProgram::Light;
    return a.print || a.action ? StartProgram::Batch : StartProgram::Window;
  } catch (const markweft::ArgumentError&) {
    return StartProgram::Light;  // the usage error is said without a print job
  }
}

int runProgram(std::string_view name, char** argv) {
  const std::string path = (markweft::executableDir() / name).string();
  std::vector<char*> args{const_cast<char*>(path.c_str())};
  // The full path stands in for argv[0]. A null or empty argv adds nothing, as argv + 1 would step
  // past the terminator.
  for (char** a = argv && *argv ? argv + 1 : argv; a && *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execv(path.c_str(), args.data());
  // Kept at once, since writing to the stream may change errno.
  const int err = errno;
  std::cerr << "vellumix: cannot start " << path << ": " << std::strerror(err) << "\n";
  return exitcode::Failure;
}

}  // namespace vellumix
