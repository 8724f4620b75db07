// Logging for the library and the application.
//
// Loggers form a tree by dotted name ("vellumix.texmodel" is below
// "vellumix", which is below the root).  A logger without its own level takes
// its parent's; the root starts at WARNING.  Records go to the handlers
// installed with addHandler; with none installed, WARNING and above are
// written to the error output as the bare message.
//
// The configured line format is
//   14/Dec/2026 13:45:02.123 DEBUG:texmodel(212) message
// (date and time, milliseconds, level name, module, source line).  Levels 5,
// 6 and 7 lie below DEBUG and trace the text through each preparation step.
//
// All functions may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace markweft {

namespace loglevel {
inline constexpr int NOTSET = 0;
inline constexpr int TRACE5 = 5;
inline constexpr int TRACE6 = 6;
inline constexpr int TRACE7 = 7;
inline constexpr int DEBUG = 10;
inline constexpr int INFO = 20;
inline constexpr int WARNING = 30;
inline constexpr int ERROR = 40;
inline constexpr int CRITICAL = 50;
}  // namespace loglevel

struct LogRecord {
  int level = 0;
  std::string logger;   // full dotted name
  std::string module;   // the last part of the logger's name
  int line = 0;         // source line of the call
  std::string message;
  std::chrono::system_clock::time_point time;
};

class Logger {
 public:
  Logger(std::string name, Logger* parent);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  const std::string& name() const { return name_; }
  // NOTSET makes the logger follow its parent.
  void setLevel(int level);
  int level() const;
  int effectiveLevel() const;
  bool isEnabledFor(int level) const;
  // Emits unconditionally; callers check isEnabledFor first (see MW_LOG).
  void log(int level, int line, std::string_view message) const;

 private:
  std::string name_;
  std::string module_;
  Logger* parent_;
  int level_;  // guarded by the registry's lock
};

// The logger of that dotted name ("" is the root), made on first use; the
// reference stays valid for the life of the process.
Logger& getLogger(std::string_view name);

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL", "NOTSET", else "Level <n>".
std::string levelName(int level);
// A level from a name in any case (WARN and FATAL too), or no value.
std::optional<int> levelFromName(std::string_view name);

// The standard line of a record, without a newline.
std::string formatRecord(const LogRecord& rec);

using LogHandlerFn = std::function<void(const LogRecord&)>;
// Installs a handler that receives records at `level` and above; returns an id
// for removeLogHandler.
int addLogHandler(LogHandlerFn fn, int level = loglevel::NOTSET);
void removeLogHandler(int id);
void removeAllLogHandlers();

// Sends formatted lines at `level` and above to `file` (created anew, UTF-8)
// or, when no file is given, to the error output.  Replaces the handlers that
// an earlier call installed.  Throws FileAccessError when the file cannot be created.
void configureLogging(int level, const std::optional<std::filesystem::path>& file = std::nullopt);

}  // namespace markweft

// Logs `msg` (any expression convertible to std::string_view) on `logger` at
// `level`; the message is not built when the level is disabled.
#define MW_LOG(logger, level, msg)                                    \
  do {                                                                \
    if ((logger).isEnabledFor(level)) (logger).log((level), __LINE__, (msg)); \
  } while (false)
#define MW_DEBUG(logger, msg) MW_LOG(logger, ::markweft::loglevel::DEBUG, msg)
#define MW_INFO(logger, msg) MW_LOG(logger, ::markweft::loglevel::INFO, msg)
#define MW_WARNING(logger, msg) MW_LOG(logger, ::markweft::loglevel::WARNING, msg)
#define MW_ERROR(logger, msg) MW_LOG(logger, ::markweft::loglevel::ERROR, msg)
