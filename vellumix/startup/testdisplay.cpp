// The Broadway display of a replayed GUI test.
#include "vellumix/startup/testdisplay.h"

#include <chrono>

#include "vellumix/startup/startup.h"

namespace vellumix {

TestDisplay::~TestDisplay() {
  // A display moved away from holds a server without a process.
  if (!server_ || server_->pid() <= 0) return;
  try {
    server_->terminate();
    server_->wait();
  } catch (const std::exception&) {
    // Nothing more can be done about a server that cannot be waited for.
  }
}

std::optional<TestDisplay> startTestDisplay(const EnvLookup& env, std::ostream& out, const TestDisplayOptions& opts) {
  if (std::optional<std::string> given = env("BROADWAY_DISPLAY"); given && !given->empty())
    return TestDisplay(*given, std::nullopt);
  for (int n = opts.first; n < opts.first + opts.tries; ++n) {
    const int port = 8880 + n;
    if (testport("127.0.0.1", port, 0.2)) continue;  // another server's
    std::string display(1, ':');  // not ":" + text: GCC 12 warns falsely about that
    display += std::to_string(n);
    std::optional<Process> server;
    try {
      // Served on the loopback address only: the window of a test is no
      // one else's to see or drive.
      RunOptions quiet;
      quiet.out = Stream::Null;
      quiet.err = Stream::Null;
      server.emplace(popen({opts.program, "-p", std::to_string(port), "-a", "127.0.0.1", display}, quiet));
    } catch (const std::exception& e) {
      out << "Cannot start the Broadway display server " << opts.program << " (Debian package libgtk-3-bin): "
          << e.what() << "\n";
      return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(opts.startTimeout);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < end) {
      // A server that ends at once found its port or display taken.
      if (server->wait(std::chrono::milliseconds(50))) break;
      up = testport("127.0.0.1", port, 0.2) && !server->poll();
    }
    if (up) return TestDisplay(display, std::move(server));
    if (!server->poll()) {
      server->terminate();
      server->wait();
      out << "The Broadway display server did not answer on port " << port << "\n";
      return std::nullopt;
    }
  }
  out << "No free Broadway display from :" << opts.first << " to :" << opts.first + opts.tries - 1 << "\n";
  return std::nullopt;
}

}  // namespace vellumix
