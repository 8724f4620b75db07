// Bringing an older configuration file forward to the current format.
//
// A configuration carries the format version that wrote it in [config]
// version.  Versions are decimal numbers and compare as numbers (2.1 lies
// between 2.09 and 2.12).  upgradeConfig runs, in order, every step whose
// threshold lies above the file's version, then four rewrites that every
// file gets; a missing or empty version counts as the current one, so such a
// file passes no step.  Beyond the rewrites of the format, a lock password
// that a file holds in clear (written by hand) becomes a digest in every
// version.  A step changes the parsed configuration; a few also
// rename, create or delete files in the configuration folder, and only when a
// folder is given (a configuration taken in by a settings import has none).
//
// Values the steps write are texts; booleans are "true" and "false".  A
// boolean option whose text is no boolean, and a number option whose text is
// no number, count as the step's default for them.
//
// The view model wraps upgradeConfig (ViewModel::versionFwdConfig) and tells
// the user what the upgrade found.  Everything here runs on the caller's
// thread and touches only the configuration and the folder it is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

class IniDocument;

// What upgrading one parsed configuration found.
struct UpgradeOutcome {
  // The version the file had before upgrading.
  double oldversion = 0;
  // The file must be written back at once: a compatibility setting was
  // switched off, or a password held in clear became a digest.
  bool rewrite = false;
  // The names of the compatibility settings that were switched off
  // ("Legacy 1/14 LineSpacing", "Use glyph metrics"), for the warning.
  std::vector<std::string> compatibilityOff;
  // The text of a [config] version that is not a number; such a file passes
  // no step, as a file without version does.
  std::optional<std::string> badVersion;
};

// The version of a parsed configuration: [config] version as a number; the
// current format's version when it is missing, empty or no number.
double configVersion(const IniDocument& config);

// Upgrades `config` in place; `cfgpath` is the configuration folder, or no
// value for a configuration without files.
UpgradeOutcome upgradeConfig(IniDocument& config, const std::optional<std::filesystem::path>& cfgpath);

// One step of the upgrade: runs on files whose version lies below `below`.
struct UpgradeContext {
  IniDocument& config;
  const std::optional<std::filesystem::path>& cfgpath;
  UpgradeOutcome& outcome;
};
struct UpgradeStep {
  double below;
  void (*apply)(UpgradeContext& ctx);
};
// The steps in the order they run (37).
const std::vector<UpgradeStep>& upgradeSteps();
// The step of that threshold; std::out_of_range for another number.
const UpgradeStep& upgradeStep(double below);

// The rule line that the step for 2.13 adds to a configuration's changes.txt.
inline constexpr std::string_view underscoreMarkerRule = "\"(\\\\[a-z0-9]+)_([0-9]+)\" > \"\\1^\\2\"";

// The text of the warning given when compatibility settings were switched
// off: the title, and the explanation for the names switched off.
inline constexpr std::string_view compatibilityWarningTitle = "Warning: Compatibility Settings Changed";
std::string compatibilityWarning(const std::vector<std::string>& names);

// The one line of a stylesheet made when a configuration has none.
inline constexpr std::string_view blankStylesheet = "# This file left intentionally blank\n";

}  // namespace vellumix
