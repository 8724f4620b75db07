/*
 * Turns SIGINT and SIGTERM into a stop with a time limit. watchStopSignals blocks both and hands
 * the set to a detached thread, which sleeps in sigwait. The first signal goes to requestStop, and
 * the thread then waits for a second one or the deadline; either ends the process from here. A run
 * that finishes sooner takes the thread with it when the process exits.
 */
#include "vellumix/startup/stopsignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

std::string signalName(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signo);
  }
}

void say(const std::string& text) {
  std::string line = "vellumix: " + text + "\n";
  for (std::size_t at = 0; at < line.size();) {
    // write may take only part of the line, so the loop goes on from `at`; an error drops the
    // rest.
    ssize_t n = ::write(2, line.data() + at, line.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
}

void takeSignals(sigset_t set) {
  int signo = 0;
  while (sigwait(&set, &signo) != 0) {
  }
  say(signalName(signo) + ": ending XeTeX and xdvipdfmx; " + signalName(signo) + " again ends at once");
  requestStop(signo);
  // The run stops at its next piece of work; a second signal, or a piece
  // that outlasts the grace, ends it here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StopGraceSeconds);
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) break;
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(left);
    // tv_nsec must stay below one billion, so 2.75 s left becomes 2 s and 750000000 ns.
    timespec wait{static_cast<time_t>(secs.count()),
                  static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - secs).count())};
    int again = sigtimedwait(&set, nullptr, &wait);
    if (again > 0) {
      // _exit runs no destructors or atexit handlers, so the children must be ended before it.
      killChildren();
      say(signalName(again) + " again: ended at once");
      ::_exit(signalExitCode(again));
    }
    // EAGAIN means the time ran out; after another error, such as EINTR, the wait is worked out
    // afresh from the same deadline.
    if (errno == EAGAIN) break;
  }
  killChildren();
  say(signalName(signo) + ": the run had not stopped after " + std::to_string(StopGraceSeconds) +
      " s: ended at once");
  ::_exit(signalExitCode(signo));
}

}  // namespace

void watchStopSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(takeSignals, set).detach();
  });
}

std::string stoppedMessage(int signo) {
  return "Stopped by " + signalName(signo) +
         ": XeTeX and the other programs it ran were ended; the last good PDF is kept";
}

}  // namespace vellumix
