// The light start: the `vellumix` executable links only what reading the
// command line, the user settings and a project needs, so that the version,
// the help and the -A questions start without loading the picture, PDF
// rendering and window libraries.  Every other run is handed, before
// anything else happens, to one of the two programs beside it, which read
// the same command line and environment again: a print or an -A operation
// that may print to the batch program (BatchProgramName: every part but the
// window, so that it loads none of the window's libraries), the window and
// a replayed test to the full program (FullProgramName).
//
// Main thread, at the very start of the process (before any other thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/utils_files.h"

namespace vellumix {

// The programs' file names, in the folder of the running executable.
inline constexpr std::string_view FullProgramName = "vellumix-full";
inline constexpr std::string_view BatchProgramName = "vellumix-batch";

// Which program runs a command line.
enum class StartProgram {
  Light,   // the light start itself: the help, the version, a command line
           // that does not fit (its usage error is said the same way), and
           // -A operations without -P or -t, except those that print
           // (createArchive)
  Batch,   // the other runs without a window: -P, and -A without -t
  Window,  // the window, and a replayed test (-t)
};

// The program for `argv`.  `env` gives VELLUMIX_OPTS, read before `argv` as
// start-up reads it.
StartProgram programFor(const std::vector<std::string>& argv, const EnvLookup& env);

// Replaces this process with the program `name` beside it, with the same
// arguments (`argv` as main got it).  Returns only when it cannot be
// started, having said why on the error output; the exit code to end with.
int runProgram(std::string_view name, char** argv);

}  // namespace vellumix
