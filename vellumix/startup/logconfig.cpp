/*
 * Turns a configuration file or the command-line values into a root level, a log destination and
 * levels for single loggers. Both routes share the same level and file name readers, and both
 * finish reading levels before they touch the logging set-up, so a bad level changes nothing.
 */
#include "vellumix/startup/logconfig.h"

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/ini.h"
#include "vellumix/services/errors.h"

namespace vellumix {

std::optional<int> logLevelFromText(std::string_view text) {
  if (auto n = markweft::parseInteger(text)) {
    // A number out of range ends here and is not tried as a name: "1000" gives 1000, "1001" and
    // "-1" give no value.
    if (*n < 0 || *n > 1000) return std::nullopt;
    return static_cast<int>(*n);
  }
  return markweft::levelFromName(text);
}

std::optional<std::filesystem::path> logFileFromText(const std::string& logfile) {
  if (markweft::lower(logfile) == "none") return std::nullopt;
  return std::filesystem::path(logfile);
}

LoggingSetup parseLoggingConfig(std::string_view text, std::string_view source) {
  // Bytes that are not UTF-8 are dropped instead of failing the whole file.
  IniDocument cfg = IniDocument::parse(markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore), source);
  auto levelOf = [&](std::string_view section, std::string_view option, const std::string& value) {
    auto level = logLevelFromText(value);
    if (!level)
      throw InvalidValueError(std::string(source) + ": [" + std::string(section) + "] " + std::string(option) +
                              ": not a logging level: " + value);
    return *level;
  };
  LoggingSetup setup;
  setup.level = levelOf("logging", "level", cfg.get("logging", "level").value_or("WARNING"));
  setup.file = logFileFromText(cfg.get("logging", "file").value_or("vellumix.log"));
  // Without this section the list stays empty and loggers get no level of their own.
  if (cfg.has_section("loggers"))
    for (const auto& name : cfg.options("loggers"))
      setup.loggers.emplace_back(name, levelOf("loggers", name, cfg.at("loggers", name)));
  return setup;
}

void configureLoggingFromFile(const std::filesystem::path& cfgfile) {
  std::string text = ownErrors([&] { return markweft::readFileBytes(cfgfile.string()); });
  LoggingSetup setup = parseLoggingConfig(text, cfgfile.string());
  ownErrors([&] { markweft::configureLogging(setup.level, setup.file); });
  // Runs after the root is configured; a logger's own level may be finer than the root's.
  for (const auto& [name, lv] : setup.loggers) markweft::getLogger(name).setLevel(lv);
}

bool configureLoggingFromArgs(const std::optional<std::string>& level, const std::string& logfile) {
  if (!level) return false;
  auto lv = logLevelFromText(*level);
  if (!lv) return false;
  ownErrors([&] { markweft::configureLogging(*lv, logFileFromText(logfile)); });
  return true;
}

}  // namespace vellumix
