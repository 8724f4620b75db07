#include "vellumix/startup/stopsignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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
    ssize_t n = ::write(2, line.data() + at, line.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
}

void takeSignals(sigset_t set) {
  int taken = 0;
  for (;;) {
    int signo = 0;
    if (sigwait(&set, &signo) != 0) continue;
    if (++taken == 1) {
      say(signalName(signo) + ": ending XeTeX and xdvipdfmx; " + signalName(signo) + " again ends at once");
      requestStop(signo);
    } else {
      killChildren();
      say(signalName(signo) + " again: ended at once");
      ::_exit(signalExitCode(signo));
    }
  }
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
