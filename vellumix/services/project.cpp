// Finding host projects in project trees.  A project's identity is its GUID:
// the host's, unless this program wrote one into lmoxSettings.xml (for a
// folder without one, or for a copy whose GUID another folder already uses).
// Tree listings are sorted by name, so which of two copies of a project is
// given the new GUID does not depend on the file system's order.
#include "vellumix/services/project.h"

#include <algorithm>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/lmosettings.h"

namespace fs = std::filesystem;
using markweft::isDir;
using markweft::isFile;

namespace vellumix {

const std::string_view vellumixReadMe =
    "This folder contains (downloaded) resource projects for Vellumix. These projects\n"
    "are NOT visible in Lumora, but appear in purple in the list of selectable projects \n"
    "in Vellumix. You may safely delete any projects in here that are no longer required. \n"
    "Note that this folder is NOT included in Lumora's Send/Recv operation, so if you \n"
    "have carefully crafted Vellumix settings [in the 'shared' subfolder], you will need \n"
    "to back these up yourself.\n";

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.project"); }

// An absolute, normalised path text without a trailing separator.
std::string absPath(const fs::path& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The entries of a folder, sorted by name.  Throws when it cannot be listed.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
  std::vector<fs::directory_entry> out{fs::directory_iterator(folder), fs::directory_iterator()};
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return out;
}

// Writes the _Vellumix folder's ReadMe.txt when there is none; a failure is
// only logged.
void writeReadMe(const fs::path& folder) {
  fs::path fname = folder / "ReadMe.txt";
  std::error_code ec;
  if (fs::exists(fname, ec)) return;
  try {
    markweft::writeFileBytes(fname, vellumixReadMe);
  } catch (const std::exception& e) {
    MW_WARNING(logger(), e.what());
  }
}

// Saves settings that carry a made or replaced GUID as the folder's
// lmoxSettings.xml.  A folder that cannot be written keeps working with the
// GUID for this run.
void saveOwnSettings(const LumoraSettings& settings, const fs::path& folder) {
  try {
    settings.saveAs(folder / "lmoxSettings.xml");
  } catch (const std::exception& e) {
    MW_WARNING(logger(), std::string("Cannot keep the project's GUID: ") + e.what());
  }
}

// Copies a folder's contents into another, symbolic links as links, without
// replacing files already there unless `overwrite`.
void copyFolder(const fs::path& from, const fs::path& to, bool overwrite) {
  auto opts = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
              (overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing);
  fs::create_directories(to);
  fs::copy(from, to, opts);
}

}  // namespace

// ---- Project ----

Project::Project(const ProjectDir& prjdir, std::optional<std::string> extension)
    : prjid(prjdir.prjid), guid(prjdir.guid), path(prjdir.path), ext(std::move(extension)) {
  findConfigs();
}

void Project::findConfigs() {
  fs::path root(path);
  if (!isDir(root / "shared/vellumix") && isDir(root / "shared/Vellumix")) shareddir = "shared/Vellumix";
  for (const auto& sub : {shareddir, localdir}) {
    fs::path folder = root / sub;
    if (!isDir(folder)) continue;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code ec2;
      if (!it->is_directory(ec2) || !isFile(it->path() / "vellumix.cfg")) continue;
      std::string name = it->path().filename().string();
      configs.emplace(name, ConfigDir{name, (folder / name).string()});
    }
  }
}

std::string Project::srcPath(const std::optional<std::string>& cfgid) const {
  if (!cfgid) return (fs::path(path) / shareddir).string();
  auto it = configs.find(*cfgid);
  return it == configs.end() ? std::string() : it->second.path;
}

std::string Project::printPath(const std::optional<std::string>& cfgid, const std::optional<std::string>& extension,
                               bool noext) const {
  fs::path p = fs::path(path) / printdir;
  if (!cfgid) return p.string();
  p /= *cfgid;
  const auto& e = extension ? extension : ext;
  if (e && !noext) p /= *e;
  return p.string();
}

bool isConfigName(std::string_view name) {
  constexpr std::string_view separators("/\\\0", 3);
  return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string_view::npos;
}

std::string Project::createConfigDir(const std::string& cfgid, bool shared, bool* created) {
  if (!isConfigName(cfgid)) throw InvalidValueError("Not a configuration name: " + cfgid);
  fs::path target = fs::path(path) / (shared ? shareddir : localdir) / cfgid;
  auto known = configs.find(cfgid);
  if (known != configs.end() && isDir(target)) {
    if (created) *created = false;
    return target.string();
  }
  bool existed = isDir(target);
  fs::create_directories(target);
  // A configuration that lived elsewhere (only in the local folder) brings
  // its files along, so that its picture lists, changes and adjustments are
  // not left behind when it is first saved to its new place.
  if (known != configs.end() && fs::path(known->second.path) != target && isDir(known->second.path))
    copyFolder(known->second.path, target, false);
  configs[cfgid] = ConfigDir{cfgid, target.string()};
  if (created) *created = !existed;
  return target.string();
}

bool Project::shareConfig(const std::string& cfgid, bool toshared) {
  auto it = configs.find(cfgid);
  if (it == configs.end()) return false;
  fs::path target = fs::path(path) / (toshared ? shareddir : localdir) / cfgid;
  if (fs::path(it->second.path) == target) return false;
  copyFolder(it->second.path, target, true);
  it->second.path = target.string();
  return true;
}

std::string Project::str() const { return prjid + " [" + guid + "] " + path; }

// ---- ProjectList ----

bool ProjectList::addTreedir(const std::string& path) {
  std::string tree = absPath(path);
  if (std::find(treedirs.begin(), treedirs.end(), tree) != treedirs.end()) return false;
  if (!isDir(tree)) return false;
  auto entries = sortedEntries(tree);
  treedirs.push_back(tree);
  for (const auto& e : entries) {
    std::error_code ec;
    if (!e.is_directory(ec)) continue;
    try {
      scanProjectFolder(e.path());
    } catch (const std::exception& ex) {
      MW_WARNING(logger(), "Skipping the project folder " + e.path().string() + ": " + ex.what());
    }
  }
  for (const char* sub : {"_projectById", "_Vellumix"}) {
    fs::path p = fs::path(tree) / sub;
    if (isDir(p)) addTreedir(p.string());
  }
  return true;
}

void ProjectList::scanProjectFolder(const fs::path& folder) {
  std::string name = folder.filename().string();
  std::string prjid = name.substr(0, name.find('.'));
  bool found = false;
  std::optional<std::string> guid;
  // When both files exist the second, written by this program, decides.  It
  // is written only for folders that were listed, so its copy of the host's
  // project kind does not skip the folder: a listed project stays listed.
  for (const char* fname : {"Settings.xml", "lmoxSettings.xml"}) {
    fs::path p = folder / fname;
    if (!isFile(p)) continue;
    auto scan = scanSettingsFile(p);
    if (!scan) continue;
    found = !scan->skip || std::string_view(fname) == "lmoxSettings.xml";
    guid = scan->guid;
  }
  if (!guid) {
    if (!found)
      for (const auto& e : sortedEntries(folder)) {
        std::error_code ec;
        if (!e.is_directory(ec) && markweft::lowerAscii(e.path().filename().string()).ends_with("sfm")) {
          found = true;
          break;
        }
      }
    if (!found) return;
    LumoraSettings settings(folder);
    guid = settings.get("Guid");
    if (settings.saveme) saveGuid(settings, absPath(folder));
  }
  if (found) addProject(prjid, folder.string(), guid);
}

ProjectDir ProjectList::addProject(const std::string& prjid, const std::string& path,
                                   const std::optional<std::string>& guid) {
  std::string folder = absPath(path);
  std::optional<LumoraSettings> settings;
  std::string id;
  if (guid && !guid->empty()) {
    id = *guid;
  } else {
    settings.emplace(folder);
    id = settings->get("Guid").value_or("");
    if (settings->saveme) saveGuid(*settings, folder);
  }
  auto other = projects.find(id);
  if (other != projects.end() && other->second.path != folder) {
    if (!settings) settings.emplace(folder);
    id = settings->createGuid();
    saveGuid(*settings, folder);
  }
  ProjectDir rec{prjid, id, folder};
  projects[id] = rec;
  return rec;
}

void ProjectList::saveGuid(const LumoraSettings& settings, const std::string& folder) {
  if (saveGuids) {
    saveOwnSettings(settings, folder);
    unsavedGuids_.erase(folder);
  } else if (auto guid = settings.get("Guid")) {
    unsavedGuids_[folder] = *guid;
  }
}

bool ProjectList::keepGuid(const std::string& path) {
  auto it = unsavedGuids_.find(absPath(path));
  if (it == unsavedGuids_.end()) return false;
  // The settings are read again: the file takes what the folder holds now,
  // with the GUID the projects are known by in this run.
  try {
    LumoraSettings settings(it->first);
    settings.set("Guid", it->second);
    saveOwnSettings(settings, it->first);
  } catch (const std::exception& e) {
    MW_WARNING(logger(), std::string("Cannot keep the project's GUID: ") + e.what());
  }
  unsavedGuids_.erase(it);
  return true;
}

std::optional<Project> ProjectList::getProject(const std::string& guid, const std::optional<std::string>& name) const {
  auto it = projects.find(guid);
  if (it != projects.end()) return Project(it->second);
  return findProject(name);
}

std::vector<ProjectDir> ProjectList::projectList() const {
  std::vector<std::pair<std::string, ProjectDir>> keyed;
  for (const auto& [g, p] : projects) keyed.emplace_back(markweft::lower(p.prjid), p);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.path, a.second.guid) < std::tie(b.first, b.second.path, b.second.guid);
  });
  std::vector<ProjectDir> out;
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::optional<Project> ProjectList::findProject(const std::optional<std::string>& prjid) const {
  if (!prjid || prjid->empty()) return std::nullopt;
  for (const auto& tree : treedirs) {
    std::string want = (fs::path(tree) / *prjid).string();
    for (const auto& [g, p] : projects)
      if (p.path == want) return Project(p);
  }
  return std::nullopt;
}

std::optional<std::string> ProjectList::findFile(const std::string& fname) const {
  for (const auto& tree : treedirs) {
    fs::path p = fs::path(tree) / fname;
    std::error_code ec;
    if (fs::exists(p, ec)) return p.string();
  }
  return std::nullopt;
}

std::optional<std::string> ProjectList::findWriteable() {
  for (const auto& tree : treedirs)
    if (tree.find("_Vellumix") != std::string::npos) {
      writeReadMe(tree);
      return tree;
    }
  for (std::size_t i = 0; i < treedirs.size(); ++i) {
    fs::path p = fs::path(treedirs[i]) / "_Vellumix";
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec || !isDir(p)) continue;
    writeReadMe(p);
    std::string tree = absPath(p);
    addTreedir(tree);
    return tree;
  }
  return std::nullopt;
}

}  // namespace vellumix
