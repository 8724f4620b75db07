// How the program's log is set up at start: from the logging configuration
// file "vellumix_logging.cfg" in the per-user configuration folder when it
// exists, otherwise from the command line's -l and --logfile.
//
// The logging configuration file is an INI file (the program's one dialect,
// ini.h):
//
//   [logging]
//   level = DEBUG          ; a level name in any case, or a number (5 logs the
//                          ; three levels finer than DEBUG too); default WARNING
//   file = vellumix.log    ; where lines go, relative to the current folder;
//                          ; "none" (any case): the error output;
//                          ; default vellumix.log
//   [loggers]
//   vellumix.ipcserver = DEBUG   ; a logger's own level (dotted name)
//
// Lines have the program's log format (markweft/logging.h).
//
// Call these from the main thread at start-up; they replace the handler an
// earlier call installed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

// The file name of the logging configuration file.
inline constexpr std::string_view LoggingConfigName = "vellumix_logging.cfg";

// A level given as a whole number or as a level name in any case (DEBUG 10,
// INFO 20, WARNING or WARN 30, ERROR 40, CRITICAL or FATAL 50, NOTSET 0); no
// value for any other text.
std::optional<int> logLevelFromText(std::string_view text);

// Where log lines go for a --logfile value: no value (the error output) for
// "none" in any case, else the file.
std::optional<std::filesystem::path> logFileFromText(const std::string& logfile);

// What a logging configuration file asks for.
struct LoggingSetup {
  int level = 30;                                  // the root level (WARNING)
  std::optional<std::filesystem::path> file;       // no value: the error output
  std::vector<std::pair<std::string, int>> loggers;  // dotted name and its own level
};

// Reads the text of a logging configuration file (`source` names it in
// messages).  InvalidValueError "<source>: [<section>] <option>: not a
// logging level: <text>" for a level that is no level, IniFormatError for
// text that breaks the INI rules.
LoggingSetup parseLoggingConfig(std::string_view text, std::string_view source);

// Sets logging up from a logging configuration file.  InvalidValueError for
// a level that is no level, IniFormatError for a file that breaks the INI
// rules, FileAccessError when the log file cannot be created.
void configureLoggingFromFile(const std::filesystem::path& cfgfile);

// Sets logging up from -l and --logfile: nothing when `level` is no level.
// Returns whether logging was set up; FileAccessError when the log file
// cannot be created.
bool configureLoggingFromArgs(const std::optional<std::string>& level, const std::string& logfile);

}  // namespace vellumix
