// Log records collected while a test runs.  The handler is attached when the
// capture is made and removed when it goes (or on stop()), also when a test
// fails half-way, so no handler outlives its test.  Records may arrive from any
// thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "markweft/logging.h"

namespace testsupport {

class LogCapture {
 public:
  // Collects the records at `level` and above.
  explicit LogCapture(int level = markweft::loglevel::WARNING);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Stops collecting; what was collected stays.
  void stop();

  std::vector<markweft::LogRecord> records() const;
  // The records' messages, in order.
  std::vector<std::string> messages() const;

 private:
  mutable std::mutex mu_;
  std::vector<markweft::LogRecord> records_;
  std::optional<int> id_;
};

}  // namespace testsupport
