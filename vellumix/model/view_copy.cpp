// Copying a configuration into a new or existing one, and merging it into an
// existing one of this or another project.
#include <algorithm>
#include <array>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/model/configmerge.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// One file or folder of a configuration, as a copy or merge handles it.
struct ConfigPath {
  fs::path src;    // in the source configuration
  fs::path dest;   // in the target configuration
  fs::path base;   // its base copy in the target's "base" folder
};

enum class RowKind {
  Settings,  // vellumix.cfg: copied, or merged setting by setting
  Styles,    // a stylesheet: copied, or merged through style models
  Text,      // copied, or merged line by line
  Folder,    // copied with its entries renamed; never merged
  PicList,   // the picture list: copied under the new name; never merged
};

struct Row {
  std::string_view name;
  RowKind kind;
  bool sameProjectOnly;
};

constexpr std::array<Row, 9> rows = {{
    {"vellumix.cfg", RowKind::Settings, false},
    {"vellumix.sty", RowKind::Styles, false},
    {"vellumix-mods.sty", RowKind::Styles, false},
    {"vellumix-premods.tex", RowKind::Text, false},
    {"vellumix-mods.tex", RowKind::Text, false},
    {"changes.txt", RowKind::Text, false},
    {"FRTlocal.sfm", RowKind::Text, false},
    {"PicLists", RowKind::Folder, false},
    {"AdjLists", RowKind::Folder, true},
}};

void copyFileOver(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Moves a file or folder; across file systems by copying and removing.
void movePath(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::exists(to)) fs::rename(from, to, ec);
  if (!ec && !fs::exists(from)) return;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove_all(from);
}

void copyFile(const ConfigPath& p, bool moving, bool nobase) {
  if (moving)
    movePath(p.src, p.dest);
  else
    copyFileOver(p.src, p.dest);
  if (!nobase) copyFileOver(p.dest, p.base);
}

// A folder gets no base copy.
void copyDir(const ConfigPath& p, bool moving, const std::string& oldcfg, const std::string& newcfg) {
  if (moving) {
    movePath(p.src, p.dest);
    return;
  }
  fs::create_directories(p.dest);
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(p.src)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  for (const auto& e : entries) {
    fs::path to = p.dest / renamedForConfig(e.filename().string(), oldcfg, newcfg);
    fs::copy(e, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
}

void requireFiles(std::initializer_list<fs::path> paths) {
  for (const auto& p : paths)
    if (!markweft::isFile(p)) throw MissingFileError(markweft::messages::fileNotFound(p.string()));
}

// Merges the styles of the source configuration into the target's file:
// three style models over the base sheet, loaded with the stylesheets of
// the source, the target and the target's base copies.
void mergeStyles(ViewModel& model, const ConfigPath& p, const std::string& oldcfg, const std::string& newcfg,
                 const Project& newprj) {
  requireFiles({p.src, p.dest, p.base});
  const fs::path basesheet = model.scriptsdir / "usfm_sb.sty";
  auto styles = [&](const StyleSheetOptions& which) {
    auto se = model.parts().styleModel(model, basesheet);
    se->reset(basesheet);
    se->load(model.getStyleSheets(which));
    return se;
  };
  auto source = styles({oldcfg, nullptr, ""});
  auto target = styles({newcfg, &newprj, ""});
  auto base = styles({newcfg, &newprj, "base"});
  target->merge(*base, *source);
  std::ostringstream text;
  target->output_ownfile(text);
  ownErrors([&] { writeFileIfChanged(p.dest, text.str()); });
  copyFileOver(p.src, p.base);
}

}  // namespace

bool ViewModel::applyConfig(const std::optional<std::string>& oldcfg, const std::string& newcfg,
                            const ApplyConfigOptions& opts) {
  std::optional<fs::path> srcdir;
  if (oldcfg && project) {
    std::string dir = project->srcPath(oldcfg);
    if (!dir.empty()) srcdir = dir;
  }
  if (!opts.newprj && !project) return false;
  Project target = opts.newprj ? *opts.newprj : *project;
  const bool sameProject = !opts.newprj || (project && *opts.newprj == *project);
  bool created = false;
  const fs::path destdir = target.createConfigDir(newcfg, true, &created);
  if (sameProject && project) project->configs = target.configs;  // the new folder is known from now on
  ConfigAction action = ConfigAction::Copy;
  if (opts.action) {
    action = *opts.action;
  } else if (!created) {
    return false;
  }
  triggervcs = true;
  fs::create_directories(destdir);
  if (!srcdir || markweft::sameFile(*srcdir, destdir)) return false;

  MW_DEBUG(logger(), "applyConfig " + *oldcfg + " -> " + target.prjid + ":" + newcfg +
                         (action == ConfigAction::Merge ? " (merge)" : " (copy)"));
  const fs::path basedir = destdir / "base";
  auto pathsOf = [&](const std::string& srcname, const std::string& destname) {
    return ConfigPath{*srcdir / srcname, destdir / destname, basedir / destname};
  };
  auto run = [&](const Row& row, const ConfigPath& p) {
    if (!fs::exists(p.src)) return;
    fs::create_directories(basedir);
    if (action == ConfigAction::Copy) {
      if (row.kind == RowKind::Folder)
        copyDir(p, opts.moving, *oldcfg, newcfg);
      else
        copyFile(p, opts.moving, opts.nobase);
      return;
    }
    switch (row.kind) {
      case RowKind::Settings:
        mergeSettingsFiles(p.src, p.dest, p.base);
        break;
      case RowKind::Styles:
        mergeStyles(*this, p, *oldcfg, newcfg, target);
        break;
      case RowKind::Text:
        mergeTextFiles(p.src, p.dest, p.base);
        break;
      case RowKind::Folder:
      case RowKind::PicList:
        break;  // never merged
    }
  };
  for (const auto& row : rows) {
    if (row.sameProjectOnly && !sameProject) continue;
    run(row, pathsOf(std::string(row.name), std::string(row.name)));
  }
  if (sameProject) {
    const std::string prjid = project->prjid;
    run(Row{"", RowKind::PicList, true}, pathsOf(prjid + "-" + *oldcfg + ".piclist", prjid + "-" + newcfg + ".piclist"));
  }
  return true;
}

}  // namespace vellumix
