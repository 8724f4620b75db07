/*
 * Keeps log records in a list that the handler and both readers lock, the readers returning
 * copies.
 */
#include "support/logcapture.h"

namespace testsupport {

LogCapture::LogCapture(int level) {
  id_ = markweft::addLogHandler(
      [this](const markweft::LogRecord& r) {
        std::lock_guard lk(mu_);
        records_.push_back(r);
      },
      level);
}

LogCapture::~LogCapture() { stop(); }

void LogCapture::stop() {
  // An empty id_ means the handler is already removed, so the destructor may follow an earlier
  // stop().
  if (!id_) return;
  markweft::removeLogHandler(*id_);
  id_.reset();
}

std::vector<markweft::LogRecord> LogCapture::records() const {
  std::lock_guard lk(mu_);
  return records_;
}

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lk(mu_);
  std::vector<std::string> out;
  for (const auto& r : records_) out.push_back(r.message);
  return out;
}

}  // namespace testsupport
