// SIGINT and SIGTERM: the program ends its children and then itself.
//
// No work is done in a signal handler: the signals are blocked in every
// thread and taken by one thread of their own with sigwait.  The first one
// ends every program the runner started (their process groups, with their
// own children) and keeps any other from starting (runner.h requestStop);
// the run then stops at its next step, keeps the last good PDF (xdvipdfmx
// writes beside it and the finished PDF replaces it only whole), says why,
// and ends with SignalExitBase + the signal.  A second one ends the children
// and the program at once; so does the end of StopGrace after the first,
// when a piece of work that cannot be cut short (a whole book's
// conversion, a large picture, a PDF the library writes) still runs.
// Files are written beside their targets and renamed over them, so an end
// at once leaves whole files only.
#pragma once

#include <string>

namespace vellumix {

// A run ended by a signal ends with this plus the signal's number: 130 for
// SIGINT, 143 for SIGTERM.
inline constexpr int SignalExitBase = 128;

// How long a run may take to stop after the first signal.
inline constexpr int StopGraceSeconds = 3;

// Blocks SIGINT and SIGTERM in the calling thread and starts the thread
// that takes them.  Call it first in main, before any other thread starts,
// so that every thread inherits the mask.  Once per process; later calls do
// nothing.
void watchStopSignals();

// The exit code of a run that `signo` ended.
inline int signalExitCode(int signo) { return SignalExitBase + signo; }

// "Stopped by SIGTERM: ..." as the run says it at its end.
std::string stoppedMessage(int signo);

}  // namespace vellumix
