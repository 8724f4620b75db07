/*
 * Fans each log record out from one process-wide handler to the echo stream and the registered
 * sinks. Registrations add and remove sinks in a shared registry. Its mutex is held for a whole
 * dispatch, so a registration's destructor waits for a running one and its sink gets nothing
 * afterwards.
 */
#include "vellumix/model/runtimelog.h"

#include <algorithm>
#include <iostream>
#include <mutex>
#include <vector>

namespace vellumix {
namespace {

struct Registry {
  std::mutex mu;
  std::vector<RuntimeLogSink*> sinks;
  int handlerId = -1;
  std::ostream* echo = nullptr;
};

// Never destroyed: a record logged while the process ends still finds it.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

thread_local bool dispatching = false;

void dispatch(const markweft::LogRecord& rec) {
  // Tested before the lock: a sink that logs re-enters here on the same thread, and locking the
  // mutex twice would hang.
  if (dispatching) return;
  struct Guard {
    Guard() { dispatching = true; }
    ~Guard() { dispatching = false; }
  } guard;
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  (r.echo ? *r.echo : std::cerr) << rec.message << '\n';
  for (RuntimeLogSink* sink : r.sinks) sink->fileRuntimeRecord(rec);
}

}  // namespace

RuntimeLogRegistration::RuntimeLogRegistration(RuntimeLogSink& sink) : sink_(&sink) {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  if (r.sinks.empty()) r.handlerId = markweft::addLogHandler(dispatch, markweft::loglevel::INFO);
  r.sinks.push_back(sink_);
}

RuntimeLogRegistration::~RuntimeLogRegistration() {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  std::erase(r.sinks, sink_);
  if (r.sinks.empty()) {
    markweft::removeLogHandler(r.handlerId);
    r.handlerId = -1;
  }
}

void setRuntimeLogEcho(std::ostream* out) {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  r.echo = out;
}

}  // namespace vellumix
