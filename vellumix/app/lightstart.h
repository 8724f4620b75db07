// The light start: the `vellumix` executable links only what reading the
// command line, the user settings and a project needs, so that the version,
// the help and the -A questions start without loading the picture, PDF
// rendering and window libraries.  Every other run (a print, the window, a
// replayed test, an -A operation that prints) is handed, before anything
// else happens, to the full program beside it (FullProgramName), which has
// every part; it reads the same command line and environment again.
//
// Main thread, at the very start of the process (before any other thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/utils_files.h"

namespace vellumix {

// The full program's file name, in the folder of the running executable.
inline constexpr std::string_view FullProgramName = "vellumix-full";

// Whether the light start runs this command line itself: the help, the
// version, a command line that does not fit (its usage error is said the
// same way), and -A operations without -P or -t, except those that print
// (createArchive).  `env` gives VELLUMIX_OPTS, read before `argv` as start-up
// reads it.
bool runsInLightStart(const std::vector<std::string>& argv, const EnvLookup& env);

// Replaces this process with the full program, with the same arguments
// (`argv` as main got it).  Returns only when it cannot be started, having
// said why on the error output; the exit code to end with.
int runFullProgram(char** argv);

}  // namespace vellumix
