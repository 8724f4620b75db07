/*
 * Finds the folder where the Lumora host keeps its projects. get_lmosettings tries a fixed studio
 * folder under the home folder, then the settings directory named in a registry values file, then
 * the default folders of versions 9 and 8. openkey and queryvalue serve the registry step,
 * defaultFolder the last one. HostEnv carries the home folder, platform and folder test through
 * each step, so a caller can run the search against a different home.
 */
#include "vellumix/services/utils_hostdir.h"

#include <exception>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "markweft/xmlutils.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.utils"); }

// The default folder of one host version, or no value.
std::optional<std::string> defaultFolder(const HostEnv& env, const std::string& version) {
  // A HostEnv built by hand may leave isDir unset; the ordinary folder test then stands in.
  const auto& isDir = env.isDir ? env.isDir : markweft::isDir;
  switch (env.platform) {
    case HostPlatform::Windows:
      // The first drive from C to Z that holds the folder wins. A drive whose root is absent is
      // skipped before its candidate path is built.
      for (char drive = 'C'; drive <= 'Z'; ++drive) {
        std::string root = std::string(1, drive) + ":\\";
        if (!isDir(root)) continue;
        std::string cand = root + "My Lumora " + version + " Projects";
        if (isDir(cand)) return cand;
      }
      return std::nullopt;
    case HostPlatform::MacOS: {
      fs::path cand = env.home / "Library" / "Application Support" / "lumoralite" / ("Lumora" + version + "Projects");
      if (isDir(cand)) return cand.string();
      return std::nullopt;
    }
    case HostPlatform::Other: {
      fs::path cand = env.home / ("Lumora" + version + "Projects");
      if (isDir(cand)) return cand.string();
      return std::nullopt;
    }
  }
  // Each case above returns, so only a value outside the enumeration gets here.
  return std::nullopt;
}

}  // namespace

HostPlatform currentPlatform() {
#if defined(_WIN32)
  return HostPlatform::Windows;
#elif defined(__APPLE__)
  return HostPlatform::MacOS;
#else
  return HostPlatform::Other;
#endif
}

HostEnv HostEnv::fromProcess() { return withHome(homeDir()); }

HostEnv HostEnv::withHome(fs::path home, HostPlatform platform) {
  HostEnv env;
  env.home = std::move(home);
  env.platform = platform;
  env.isDir = markweft::isDir;
  return env;
}

std::optional<RegistryKey> openkey(const std::string& path, const HostEnv& env) {
#if defined(_WIN32)
  // The Windows registry is not read in this build.
  (void)path;
  (void)env;
  MW_DEBUG(logger(), "The Windows registry is not available in this build");
  return std::nullopt;
#else
  // Levels are lower-cased and empty ones dropped: "Lumora/8" leads to
  // .config/lumora/registry/LocalMachine/software/lumora/8/values.xml under the home folder. A
  // missing file gives no value, while one that cannot be parsed throws.
  fs::path file = env.home / ".config" / "lumora" / "registry" / "LocalMachine" / "software";
  for (const auto& level : markweft::split(path, "/"))
    if (!level.empty()) file /= markweft::lowerAscii(level);
  file /= "values.xml";
  if (!markweft::isFile(file)) return std::nullopt;
  return RegistryKey{ownErrors([&] { return markweft::parsexml(file.string()); })};
#endif
}

// The first value element with this exact name wins. An empty string stands alike for no document,
// no such name and a value without text.
std::string queryvalue(const RegistryKey& key, const std::string& name) {
  if (!key.values) return "";
  for (const auto& e : key.values->iter("value")) {
    auto n = e->get("name");
    if (n && *n == name) return e->text.value_or("");
  }
  return "";
}

std::optional<std::string> get_lmosettings(const HostEnv& env) {
  const auto& isDir = env.isDir ? env.isDir : markweft::isDir;
  fs::path studio = env.home / ".lumora-10-studio" / "projects" / "Lumora 9 Projects";
  if (isDir(studio)) return studio.string();

  try {
    if (auto key = openkey("Lumora/8", env)) return queryvalue(*key, "Settings_Directory");
  } catch (const std::exception& e) {
    // Another program's file: a damaged one must not stop the search.
    MW_WARNING(logger(), std::string("Ignoring the Lumora registry entry: ") + e.what());
  }

  MW_DEBUG(logger(), "No Lumora registry key found; searching for its data folder");
  // Version 9 is looked for everywhere before version 8, so on Windows a version 9 folder on D:
  // beats a version 8 folder on C:.
  for (const char* version : {"9", "8"}) {
    if (auto found = defaultFolder(env, version)) {
      MW_DEBUG(logger(), "Found Lumora data folder: " + *found);
      return found;
    }
  }
  MW_DEBUG(logger(), "No Lumora data folder found");
  return std::nullopt;
}

// The home folder is looked up before the search and its try block, so failing to find one throws
// here instead of giving no value.
std::optional<std::string> get_lmosettings() { return get_lmosettings(HostEnv::fromProcess()); }

}  // namespace vellumix
