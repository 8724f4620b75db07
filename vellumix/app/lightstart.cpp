/*
 * Decides whether this process can answer a command line itself, and can replace the process with
 * the full program. The decision parses VELLUMIX_OPTS together with the arguments.
 */
#include "vellumix/app/lightstart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

#include "markweft/datadir.h"
#include "markweft/cmdline.h"
#include "vellumix/app/commandargs.h"
#include "vellumix/app/startup.h"

namespace vellumix {

namespace {

// The -A operations that run a print job and so need the full program.
const std::set<std::string, std::less<>>& printingActions() {
  static const std::set<std::string, std::less<>> actions{"createArchive"};
  return actions;
}

}  // namespace

bool runsInLightStart(const std::vector<std::string>& argv, const EnvLookup& env) {
  try {
    ParsedCommandLine parsed = parseCommandLine(commandLineParser(), env("VELLUMIX_OPTS"), argv);
    if (parsed.help || parsed.version) return true;
    const CommandArgs& a = parsed.args;
    // "-A getBooks" passes; adding -P or -t, naming createArchive, or giving no action at all does
    // not.
    return a.action && !a.print && !a.test && !printingActions().count(*a.action);
  } catch (const markweft::ArgumentError&) {
    return true;  // the usage error is said by the light start
  }
}

int runFullProgram(char** argv) {
  const std::string full = (markweft::executableDir() / FullProgramName).string();
  std::vector<char*> args{const_cast<char*>(full.c_str())};
  // The program's full path takes the place of argv[0], so copying starts at argv[1]; a null or
  // empty argv adds nothing.
  for (char** a = argv && *argv ? argv + 1 : argv; a && *a; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execv(full.c_str(), args.data());
  // Reached only when execv failed; errno is saved before stream output can change it.
  const int err = errno;
  std::cerr << "vellumix: cannot start " << full << ": " << std::strerror(err) << "\n";
  return exitcode::Failure;
}

}  // namespace vellumix
