// Log records collected while a test runs.  The handler is attached when the
// capture is made and removed when it goes (or on stop()), also when a test
// fails half-way, so no handler outlives its test.  Records may arrive from any
// thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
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

// Sets a logger's level (and so that of the loggers below it that have none
// of their own) while it lives, and gives the old level back when it goes.
class LogLevelScope {
 public:
  LogLevelScope(std::string_view logger, int level) : logger_(markweft::getLogger(logger)), before_(logger_.level()) {
    logger_.setLevel(level);
  }
  ~LogLevelScope() { logger_.setLevel(before_); }
  LogLevelScope(const LogLevelScope&) = delete;
  LogLevelScope& operator=(const LogLevelScope&) = delete;

 private:
  markweft::Logger& logger_;
  int before_;
};

}  // namespace testsupport
