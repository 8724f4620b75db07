/*
 * Keeps a process-wide registry of loggers and handlers and passes log records from the one to the
 * other. A logger is created together with its ancestors on first request, and its threshold is
 * the nearest level set on the way up to the root. Emitting builds a record, copies the handler
 * list under the registry lock and calls the handlers after releasing it. That lock also guards
 * the logger levels and is not recursive, so code holding it must not call getLogger or the level
 * methods.
 */
#include "markweft/logging.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "markweft/errors.h"
#include "markweft/ustring.h"

namespace markweft {

namespace {

struct Handler {
  int id;
  int level;
  LogHandlerFn fn;
  bool configured;  // installed by configureLogging
};

struct Registry {
  std::mutex mu;
  // Entries are never erased and each logger sits behind a unique_ptr, so references and parent
  // pointers stay valid as the map grows. The transparent comparison allows searching with a
  // string_view.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
  std::vector<std::shared_ptr<Handler>> handlers;
  int nextId = 1;
  std::shared_ptr<std::ofstream> file;  // of the configured handler
  // Separate from mu, so that a slow write does not hold up level checks or logger lookups in
  // other threads.
  std::mutex emitMu;                    // serialises writes to streams
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: loggers may log during exit
  return *r;
}

// The caller must hold r.mu. A missing logger first gets its parent by recursion on the text
// before the last dot: "a.b" asks for "a", which asks for "", the root, where the recursion ends.
Logger& lookup(Registry& r, std::string_view name) {
  auto it = r.loggers.find(name);
  if (it != r.loggers.end()) return *it->second;
  Logger* parent = nullptr;
  if (!name.empty()) {
    auto dot = name.rfind('.');
    parent = &lookup(r, dot == std::string_view::npos ? std::string_view() : name.substr(0, dot));
  }
  auto lg = std::make_unique<Logger>(std::string(name), parent);
  Logger& ref = *lg;
  r.loggers.emplace(std::string(name), std::move(lg));
  return ref;
}

}  // namespace

// Only the root has no parent, and it starts at WARNING so that the walk in effectiveLevel
// normally ends at a real level. The constructor sets level_ without locking, since lookup runs
// with the lock already held.
Logger::Logger(std::string name, Logger* parent)
    : name_(std::move(name)), parent_(parent), level_(parent ? loglevel::NOTSET : loglevel::WARNING) {
  auto dot = name_.rfind('.');
  module_ = dot == std::string::npos ? name_ : name_.substr(dot + 1);
  if (module_.empty()) module_ = "root";
}

void Logger::setLevel(int level) {
  std::lock_guard lk(registry().mu);
  level_ = level;
}

int Logger::level() const {
  std::lock_guard lk(registry().mu);
  return level_;
}

int Logger::effectiveLevel() const {
  std::lock_guard lk(registry().mu);
  // Reads level_ directly, because calling level() here would lock the same mutex again. If even
  // the root is NOTSET, the result is 0 and every level from 0 up is enabled.
  for (const Logger* l = this; l; l = l->parent_)
    if (l->level_ != loglevel::NOTSET) return l->level_;
  return loglevel::NOTSET;
}

bool Logger::isEnabledFor(int level) const { return level >= effectiveLevel(); }

void Logger::log(int level, int line, std::string_view message) const {
  LogRecord rec;
  rec.level = level;
  rec.logger = name_;
  rec.module = module_;
  rec.line = line;
  rec.message = std::string(message);
  rec.time = std::chrono::system_clock::now();

  Registry& r = registry();
  std::vector<std::shared_ptr<Handler>> handlers;
  {
    std::lock_guard lk(r.mu);
    // The copy lets a handler log, or add and remove handlers, without deadlock. Its shared
    // pointers keep a handler alive if another thread removes it meanwhile, so that handler may
    // still receive this record after removeLogHandler has returned.
    handlers = r.handlers;
  }
  // This fallback depends on there being no handlers at all: when some are installed but their
  // levels reject the record, nothing is printed.
  if (handlers.empty()) {
    if (level >= loglevel::WARNING) {
      std::lock_guard lk(r.emitMu);
      std::cerr << rec.message << '\n';
    }
    return;
  }
  for (auto& h : handlers)
    if (level >= h->level) h->fn(rec);
}

Logger& getLogger(std::string_view name) {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  return lookup(r, name);
}

std::string levelName(int level) {
  switch (level) {
    case loglevel::CRITICAL: return "CRITICAL";
    case loglevel::ERROR: return "ERROR";
    case loglevel::WARNING: return "WARNING";
    case loglevel::INFO: return "INFO";
    case loglevel::DEBUG: return "DEBUG";
    case loglevel::NOTSET: return "NOTSET";
    default: return "Level " + std::to_string(level);
  }
}

// Not a full inverse of levelName: the trace levels have no names here, so "Level 5" gives no
// value, and neither does a plain number.
std::optional<int> levelFromName(std::string_view name) {
  std::string n = upperAscii(name);
  if (n == "CRITICAL" || n == "FATAL") return loglevel::CRITICAL;
  if (n == "ERROR") return loglevel::ERROR;
  if (n == "WARNING" || n == "WARN") return loglevel::WARNING;
  if (n == "INFO") return loglevel::INFO;
  if (n == "DEBUG") return loglevel::DEBUG;
  if (n == "NOTSET") return loglevel::NOTSET;
  return std::nullopt;
}

std::string formatRecord(const LogRecord& rec) {
  // A fixed table keeps the month names English whatever the process locale is.
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  auto t = system_clock::to_time_t(rec.time);
  auto ms = duration_cast<milliseconds>(rec.time.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // The reentrant form fills the local tm, so threads formatting at the same time do not share a
  // buffer.
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%s/%04d %02d:%02d:%02d.%03d ", tm.tm_mday, months[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  std::string out = buf;
  out += levelName(rec.level);
  out += ':';
  out += rec.module;
  out += '(' + std::to_string(rec.line) + ") ";
  out += rec.message;
  return out;
}

int addLogHandler(LogHandlerFn fn, int level) {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  int id = r.nextId++;
  r.handlers.push_back(std::make_shared<Handler>(Handler{id, level, std::move(fn), false}));
  return id;
}

void removeLogHandler(int id) {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  std::erase_if(r.handlers, [id](const auto& h) { return h->id == id; });
}

void removeAllLogHandlers() {
  Registry& r = registry();
  std::lock_guard lk(r.mu);
  r.handlers.clear();
  r.file.reset();
}

void configureLogging(int level, const std::optional<std::filesystem::path>& file) {
  std::shared_ptr<std::ofstream> out;
  if (file) {
    // The file is opened before the registry is touched, so a failure throws with the previous
    // handlers and root level still in place.
    out = std::make_shared<std::ofstream>(*file, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!*out) throw FileAccessError(messages::cannotWrite(file->string(), std::generic_category().message(errno)));
  }
  Registry& r = registry();
  // The lambda shares ownership of the stream, which therefore stays open while any copy of the
  // handler list is in use. Holding the registry by reference is fine because it is never
  // destroyed.
  auto fn = [out, &r](const LogRecord& rec) {
    std::string line = formatRecord(rec);
    line += '\n';
    std::lock_guard lk(r.emitMu);
    if (out) {
      *out << line;
      out->flush();
    } else {
      std::cerr << line;
    }
  };
  {
    std::lock_guard lk(r.mu);
    std::erase_if(r.handlers, [](const auto& h) { return h->configured; });
    // The handler accepts every level; filtering is left to the loggers. A logger with its own
    // DEBUG level thus still reaches the output when the root is set to INFO.
    r.handlers.push_back(std::make_shared<Handler>(Handler{r.nextId++, loglevel::NOTSET, fn, true}));
    r.file = out;
  }
  // Must come after the block above has released r.mu, since both calls lock it.
  getLogger("").setLevel(level);
}

}  // namespace markweft
