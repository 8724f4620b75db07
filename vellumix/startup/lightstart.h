// The start of the `vellumix` executable: it has every part but the window
// and links --as-needed, reaching the picture, PDF rendering, digest and
// other large libraries only on first use (services/lazylib.h), so that it
// starts without loading them.  It answers the version, the help and the -A
// questions, prints and runs -A operations in its own process; the window
// and a replayed test are handed, before anything else happens, to the full
// program beside it (FullProgramName), which reads the same command line and
// environment again.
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

// What a command line asks for, and so which program runs it.
enum class StartProgram {
  Light,   // a question, answered without a print job: the help, the
           // version, a command line that does not fit (its usage error is
           // said the same way), and -A operations without -P or -t, except
           // those that print (createArchive)
  Batch,   // the other runs without a window: -P, and -A without -t; the
           // heap is made ready for a print
  Window,  // the window, and a replayed test (-t): the full program
};

// The program for `argv`.  `env` gives VELLUMIX_OPTS, read before `argv` as
// start-up reads it.
StartProgram programFor(const std::vector<std::string>& argv, const EnvLookup& env);

// Replaces this process with the program `name` beside it, with the same
// arguments (`argv` as main got it).  Returns only when it cannot be
// started, having said why on the error output; the exit code to end with.
int runProgram(std::string_view name, char** argv);

}  // namespace vellumix
