// Helpers over parsed configuration files (IniDocument) that the view model's
// reading, writing and upgrade of configurations share: setting and reading
// one option by key, the configuration lock's digests, and the clean-up of
// stray adjustment files.  The view model's own operations on configuration
// files are declared in view.h (view_config.cpp), the upgrade in
// configupgrade.h.
//
// A configuration key is a section, "/" and an option, split at the first
// "/": "paper/margins" is option margins of [paper]; "scripts/arab/lrcolon"
// is option "arab/lrcolon" of [scripts].
//
// Everything here is a plain function of its arguments (clean_adj_files
// touches the folder it is given); any thread may call it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vellumix/model/setting.h"

namespace vellumix {

class IniDocument;

// The files of one configuration and of its project.
inline constexpr std::string_view ConfigFileName = "vellumix.cfg";                   // in the configuration folder
inline constexpr std::string_view OverrideFileName = "vellumix_override.cfg";        // in the configuration folder
inline constexpr std::string_view ProjectOverrideFileName = "vellumix_project.cfg";  // in its parent folder
inline constexpr std::string_view UniqueIdFileName = "unique.id";                    // in the project folder

// A configuration key split at its first "/"; a key without "/" is a section
// name with the empty option name.
struct ConfigKey {
  std::string section;
  std::string option;
};
ConfigKey splitConfigKey(std::string_view key);

struct ConfigSetOptions {
  bool update = true;  // false: an option already set keeps its value
};

// Sets the option of `key` to the value's text, adding its section when
// missing; a boolean is written "true" or "false", no value "None".
void _configset(IniDocument& config, std::string_view key, const SettingValue& value,
                const ConfigSetOptions& opts = {});

// The option's text; the fallback when the section or option is missing.
// MissingOptionError (as IniDocument::at) when it is missing and there is no
// fallback.
std::string _config_get(const IniDocument& config, std::string_view section, std::string_view option,
                        const std::optional<std::string>& fallback = std::nullopt);

// The option as an INI boolean (iniBoolean).  A missing section or option,
// or a text that is no boolean, gives the fallback; without one
// MissingOptionError (missing) or InvalidSettingError "Not a boolean: <text>".
bool _config_bool(std::string_view section, std::string_view option, const IniDocument& config,
                  std::optional<bool> fallback = std::nullopt);

// ---- the configuration lock ([config] pwd) ----
//
// A locked configuration holds a digest of its password, never the password:
// new locks a salted PBKDF2-HMAC-SHA256 digest,
//   "pbkdf2-sha256$<iterations>$<Base64 salt>$<Base64 digest>",
// older files the Base64 text of the unsalted MD5 digest (24 characters).
// Neither the password nor a digest is ever logged.

// The text a new lock stores for `password` (UTF-8), with a fresh salt.
std::string configLockDigest(std::string_view password);
// The Base64 text of the MD5 digest of `password`, as older files hold it.
std::string legacyLockDigest(std::string_view password);
// Whether `password` opens the lock `stored` (either form); false for a text
// that is neither form.
bool configLockMatches(std::string_view stored, std::string_view password);
// Whether the text has the form of a digest: a new lock's, or 24 Base64
// characters ending in "==" (an MD5 digest).
bool isLockDigest(std::string_view stored);

// ---- adjustment files ----

// The first line of the placeholder text that the window's file viewer shows
// for an adjustment file that does not exist.
inline constexpr std::string_view adjPlaceholder = "This file doesn't exist yet.";

// Deletes every ".adj" file in `folder_path` that is smaller than 200 bytes
// and whose first line, stripped, begins with adjPlaceholder, logging
// "Deleting bogus .adj file: <path>" (information).  A file that cannot be
// tested or deleted is logged as a warning "Error testing/deleting adj file:
// <path>: <error>" and the others are still looked at.  A missing folder is
// nothing to do.
void clean_adj_files(const std::filesystem::path& folder_path);

}  // namespace vellumix
