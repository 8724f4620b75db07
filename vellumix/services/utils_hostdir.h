// Where the host editor Lumora keeps its projects: its studio folder, its
// registry entry (the Windows registry, elsewhere the registry files Lumora
// keeps below the home folder) or its default folder names.
//
// Nothing here reads the process environment except HostEnv::fromProcess, so
// callers and tests can pass a home folder of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "markweft/xmlutils.h"

namespace vellumix {

enum class HostPlatform { Windows, MacOS, Other };
// The platform this program was built for.
HostPlatform currentPlatform();

// What the search looks at.
struct HostEnv {
  std::filesystem::path home;
  HostPlatform platform = currentPlatform();
  // Whether a folder exists; tests replace it to stand in for drive roots.
  std::function<bool(const std::filesystem::path&)> isDir;

  // The user's home folder from the process environment and the real file
  // system.
  static HostEnv fromProcess();
  // `home` with the real file system.
  static HostEnv withHome(std::filesystem::path home, HostPlatform platform = currentPlatform());
};

// A key of the host's registry: on Windows an open registry key (not
// available in this build), elsewhere the key's parsed "values.xml".
struct RegistryKey {
  markweft::ElementPtr values;
};

// The host's projects folder as a path text, or no value when none is found.
// The studio folder wins, then the "Settings_Directory" value of the registry
// key "Lumora/8" (as it stands, even when empty), then the default folder
// names for versions 9 and 8.  A registry file that is not well-formed XML is
// logged and passed over.
std::optional<std::string> get_lmosettings(const HostEnv& env);
std::optional<std::string> get_lmosettings();

// The registry key of a key name such as "Lumora/8" ("/" separates levels),
// or no value when it does not exist.  Elsewhere than on Windows this is the
// file "values.xml" in ~/.config/lumora/registry/LocalMachine/software/<key
// levels in lower case>; InvalidValueError when that file is not well-formed XML.
std::optional<RegistryKey> openkey(const std::string& path, const HostEnv& env);

// The text of the first `value` element (at any depth) whose attribute
// "name" is `name`; the empty text when there is none.
std::string queryvalue(const RegistryKey& key, const std::string& name);

}  // namespace vellumix
