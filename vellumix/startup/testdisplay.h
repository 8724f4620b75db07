// The display a replayed GUI test (-t) runs on when it has no screen of its
// own: the toolkit's Broadway display server, "broadwayd".
//
// A test run either is given a Broadway display (BROADWAY_DISPLAY set in
// its environment: the caller runs the server) or starts one of its own on
// the first display from :5 up whose web port (8880 + display) it can
// bind, serving on the loopback address only, and ends it when the test
// ends.  So test runs side by side each get their own display, and no test
// ends a server that another one uses.
//
// Start-up's thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "vellumix/services/runner.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

// The display a test run uses, and the server when the run started it.
class TestDisplay {
 public:
  TestDisplay(std::string display, std::optional<Process> server) : display_(std::move(display)), server_(std::move(server)) {}
  TestDisplay(TestDisplay&&) noexcept = default;
  TestDisplay& operator=(TestDisplay&&) = delete;
  // Ends the server this run started (nothing for a given display).
  ~TestDisplay();

  // The value of BROADWAY_DISPLAY, ":<n>".
  const std::string& display() const { return display_; }
  bool ownsServer() const { return server_ && server_->pid() > 0; }

 private:
  std::string display_;
  std::optional<Process> server_;
};

// How a test display is found or started.
struct TestDisplayOptions {
  int first = 5;              // the first display tried
  int tries = 40;             // displays tried from `first` on
  std::string program = "broadwayd";
  double startTimeout = 10;  // seconds a server has to answer on its port
};

// The display given in the environment, else a server started on a free
// display.  No value when none could be started; `out` then says why.
std::optional<TestDisplay> startTestDisplay(const EnvLookup& env, std::ostream& out,
                                            const TestDisplayOptions& opts = {});

}  // namespace vellumix
