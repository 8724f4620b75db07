// The runtime messages that reports gather: one log handler for the whole
// process, at INFO level, which prints each record's message once and files
// the record with every report that is alive.
//
// A report registers for its lifetime.  The first registration installs the
// handler and the last one to go removes it, so however many view models (and
// reports) a window makes for its secondary and import views, a log line is
// printed once and no handler outlives the reports.
//
// Any thread may log; records reach the sinks on the logging thread, one at a
// time.  A sink that logs while it files a record does not receive its own
// message again.
#pragma once

#include <iosfwd>

#include "markweft/logging.h"

namespace vellumix {

class RuntimeLogSink {
 public:
  virtual ~RuntimeLogSink() = default;
  virtual void fileRuntimeRecord(const markweft::LogRecord& rec) = 0;
};

// Keeps `sink` registered while it lives.
class RuntimeLogRegistration {
 public:
  explicit RuntimeLogRegistration(RuntimeLogSink& sink);
  ~RuntimeLogRegistration();
  RuntimeLogRegistration(const RuntimeLogRegistration&) = delete;
  RuntimeLogRegistration& operator=(const RuntimeLogRegistration&) = delete;

 private:
  RuntimeLogSink* sink_;
};

// Where the handler prints the messages: the error output unless a stream is
// set (null restores it).  The stream must outlive its use.
void setRuntimeLogEcho(std::ostream* out);

}  // namespace vellumix
