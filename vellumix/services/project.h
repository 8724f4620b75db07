// The host's project trees and the projects found in them, and the
// configuration and print folders of one project.
//
// A project tree is a folder that holds host project folders.  Layout of one
// project folder, as read and written here:
//   Settings.xml, lmoxSettings.xml          the host's settings, and ours
//   shared/vellumix/<configuration>/        a shared configuration (holds vellumix.cfg)
//   shared/Vellumix/<configuration>/        the same, older name (when shared/vellumix is absent)
//   local/vellumix/<configuration>/         a local configuration, and every
//                                           configuration's print working folder
// A tree's "_projectById" and "_Vellumix" folders are trees of their own;
// "_Vellumix" holds downloaded and unpacked projects.
//
// Nothing here is synchronised: one thread (the window's or the batch run's).
// Scanning writes lmoxSettings.xml into project folders that have no usable
// GUID of their own, unless the list keeps such GUIDs in memory (saveGuids).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellumix {

class LumoraSettings;

// One project found in a tree.
struct ProjectDir {
  std::string prjid;
  std::string guid;
  std::string path;  // absolute folder path
  friend bool operator==(const ProjectDir&, const ProjectDir&) = default;
};

// One configuration folder.
struct ConfigDir {
  std::string cfgid;
  std::string path;
  friend bool operator==(const ConfigDir&, const ConfigDir&) = default;
};

// The configuration a project doesn't have: empty name, empty path.
inline const ConfigDir NullConfigDir{};

// One host project folder and the configurations stored in it.  Made afresh
// by every lookup, so `configs` shows the folders on disk at that moment.
class Project {
 public:
  // Takes the record and finds the configurations.
  explicit Project(const ProjectDir& prjdir, std::optional<std::string> ext = std::nullopt);

  std::string prjid;
  std::string guid;
  std::string path;
  // A sub-folder name added to print paths.
  std::optional<std::string> ext;
  // Configuration name to its folder.
  std::map<std::string, ConfigDir> configs;
  // Folders relative to the project folder.
  std::string shareddir = "shared/vellumix";
  std::string localdir = "local/vellumix";
  std::string printdir = "local/vellumix";

  // The configuration's folder; "" for a configuration the project doesn't
  // have; the shared folder when none is named.
  std::string srcPath(const std::optional<std::string>& cfgid = std::nullopt) const;
  // The print working folder: <project>/local/vellumix/<cfgid>, then /<ext>
  // (the argument, else the project's) unless `noext`; the print root when
  // no configuration is named.  The same for shared and local configurations.
  std::string printPath(const std::optional<std::string>& cfgid, const std::optional<std::string>& ext = std::nullopt,
                        bool noext = false) const;
  // The configuration's folder, created (with its parents) when needed:
  // <project>/<shareddir>/<cfgid>, or the local folder when not `shared`.
  // When `created` is given it tells whether the folder was new.  A
  // configuration found only in the local folder moves to a new shared folder
  // and takes the local folder's files with it (existing files are kept).
  // Failures reach the caller as std::filesystem errors; a name that is not
  // one plain folder name (isConfigName) is InvalidValueError "Not a
  // configuration name: <name>", so that no name leads out of the project.
  std::string createConfigDir(const std::string& cfgid, bool shared = true, bool* created = nullptr);
  // Copies a configuration to the shared (or local) folder and records it
  // there; false when the project doesn't have it or it is there already.
  bool shareConfig(const std::string& cfgid, bool toshared = true);

  // "<id> [<GUID>] <path>"
  std::string str() const;
  friend bool operator==(const Project& a, const Project& b) { return a.guid == b.guid && a.path == b.path; }

 private:
  void findConfigs();
};

// Whether a configuration name can be a folder of its own: not empty, not
// "." or "..", and without "/", "\\" or a NUL character.
bool isConfigName(std::string_view name);

// The project trees in use and the projects found in them, keyed by GUID.
class ProjectList {
 public:
  // Tree folders: absolute, in the order added, each once.
  std::vector<std::string> treedirs;
  // GUID to project.
  std::map<std::string, ProjectDir> projects;
  // Whether a GUID made for a folder is saved in its lmoxSettings.xml at
  // once.  Off, it is kept in memory until keepGuid saves it: the program
  // scans with it off and saves only the GUID of a project it prints.
  bool saveGuids = true;

  ProjectList() = default;

  // Adds a tree and every project in it (and its _projectById and _Vellumix
  // trees); false when the folder is already a tree or does not exist.  A
  // project folder whose settings cannot be read is logged and left out; a
  // tree folder that cannot be listed raises std::filesystem::filesystem_error.
  bool addTreedir(const std::string& path);
  // Records one project folder.  Without a GUID the folder's settings give
  // one (made and saved in lmoxSettings.xml when they have none); a GUID
  // already used by another folder is replaced by a new one, saved the same
  // way.  A failure to read the settings reaches the caller.
  ProjectDir addProject(const std::string& prjid, const std::string& path,
                        const std::optional<std::string>& guid = std::nullopt);
  // Saves the GUID made for the folder while saveGuids was off as its
  // lmoxSettings.xml (a failure is only logged); false when this list made
  // none for it or saved it already.
  bool keepGuid(const std::string& path);
  // The project with that GUID, else findProject(name).
  std::optional<Project> getProject(const std::string& guid, const std::optional<std::string>& name = std::nullopt) const;
  // Every project, sorted by lower-case id, then path, then GUID.
  std::vector<ProjectDir> projectList() const;
  // The project whose folder is exactly <tree>/<prjid>, trees in order.
  std::optional<Project> findProject(const std::optional<std::string>& prjid) const;
  // <tree>/<fname> in the first tree where it exists.
  std::optional<std::string> findFile(const std::string& fname) const;
  // A tree into which projects may be unpacked: the first tree whose path
  // holds "_Vellumix", else a new <tree>/_Vellumix in the first tree that
  // allows it (added as a tree); no value when none does.
  std::optional<std::string> findWriteable();

  // Replaces `section` of a parsed settings file by options "1", "2", ...
  // holding the trees in order.  Config offers has_section, remove_section,
  // add_section and set(section, option, value).
  template <class Config>
  void addToConfig(Config& config, const std::string& section = "projectdirs") const {
    if (config.has_section(section)) config.remove_section(section);
    config.add_section(section);
    for (std::size_t i = 0; i < treedirs.size(); ++i) config.set(section, std::to_string(i + 1), treedirs[i]);
  }

  std::size_t size() const { return projects.size(); }

 private:
  // One entry of a tree: the project found there, if any.
  void scanProjectFolder(const std::filesystem::path& folder);
  // Saves the settings now, or with saveGuids off keeps their GUID for keepGuid.
  void saveGuid(const LumoraSettings& settings, const std::string& folder);

  // Folder to the GUID made for it and not saved yet.
  std::map<std::string, std::string> unsavedGuids_;
};

// The text of the _Vellumix folder's ReadMe.txt.
extern const std::string_view vellumixReadMe;

}  // namespace vellumix

template <>
struct std::hash<vellumix::Project> {
  std::size_t operator()(const vellumix::Project& p) const noexcept { return std::hash<std::string>()(p.guid); }
};
