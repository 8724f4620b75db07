/*
 * Sets up logging from a configuration file or from command-line values. Both ways turn the level
 * text into a number and the file text into an optional path, then hand them to
 * markweft::configureLogging. A bad level throws when it comes from the file, but only gives false
 * when it comes from the command line.
 */
#include "vellumix/app/logconfig.h"

#include "markweft/cmdline.h"
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "vellumix/app/ini.h"
#include "vellumix/services/errors.h"

namespace vellumix {

std::optional<int> logLevelFromText(std::string_view text) {
  if (auto n = markweft::parseInteger(text)) {
    // A number out of range is refused here and not tried as a name: "1001" gives no level.
    if (*n < 0 || *n > 1000) return std::nullopt;
    return static_cast<int>(*n);
  }
  return markweft::levelFromName(text);
}

std::optional<std::filesystem::path> logFileFromText(const std::string& logfile) {
  if (markweft::lower(logfile) == "none") return std::nullopt;
  return std::filesystem::path(logfile);
}

void configureLoggingFromFile(const std::filesystem::path& cfgfile) {
  IniDocument cfg = IniDocument::read(cfgfile);
  auto levelOf = [&](std::string_view section, std::string_view option, const std::string& text) {
    auto level = logLevelFromText(text);
    if (!level)
      throw InvalidValueError(cfgfile.string() + ": [" + std::string(section) + "] " + std::string(option) +
                              ": not a logging level: " + text);
    return *level;
  };
  int level = levelOf("logging", "level", cfg.get("logging", "level").value_or("WARNING"));
  auto file = logFileFromText(cfg.get("logging", "file").value_or("vellumix.log"));
  std::vector<std::pair<std::string, int>> loggers;
  if (cfg.has_section("loggers"))
    for (const auto& name : cfg.options("loggers")) loggers.emplace_back(name, levelOf("loggers", name, cfg.at("loggers", name)));
  // All levels have been read by now, so a bad one throws before the logging setup is touched.
  ownErrors([&] { markweft::configureLogging(level, file); });
  for (const auto& [name, lv] : loggers) markweft::getLogger(name).setLevel(lv);
}

bool configureLoggingFromArgs(const std::optional<std::string>& level, const std::string& logfile) {
  if (!level) return false;
  auto lv = logLevelFromText(*level);
  if (!lv) return false;
  ownErrors([&] { markweft::configureLogging(*lv, logFileFromText(logfile)); });
  return true;
}

}  // namespace vellumix
