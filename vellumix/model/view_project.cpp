// Switching the open project and configuration: the one road that start-up,
// the window's lists, saving under a new name and the secondary views take.
// The steps keep their order: the old configuration is saved before
// anything of the new project is read, and the configuration file is read
// before the styles and everything that depends on them.
#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/model/config.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.view"); }

// A project's own font folder.
fs::path fontFolder(const Project& p) { return fs::path(p.path) / "shared" / "fonts"; }

// "abc:XY" as "abc-XY": the non-empty parts of a host language code.
std::string languageCode(const std::string& iso) {
  std::vector<std::string> parts;
  for (auto& part : markweft::split(iso, ":"))
    if (!part.empty()) parts.push_back(std::move(part));
  return markweft::join(parts, "-");
}

// Whether the configuration has its settings file.
bool hasConfigFile(const Project& p, const std::string& cfg) {
  std::string folder = p.srcPath(cfg);
  return !folder.empty() && markweft::isFile(fs::path(folder) / ConfigFileName);
}

}  // namespace

std::optional<std::string> scriptOfParsedBooks(ViewModel& view) {
  auto settings = view._getLmoSettings();
  if (!settings) return std::nullopt;
  for (auto bk = settings->getABook(); bk; bk = settings->getABook(bk))
    if (auto book = view.get_usfm(*bk))
      if (auto script = book->findScript()) return script;
  return std::nullopt;
}

namespace {

// A configuration that names no script ("Zyyy") takes the project's.
void takeProjectScript(ViewModel& view, const ViewParts& parts) {
  if (settingText(view.get("fcb_script", std::string("Zyyy"))) != "Zyyy") return;
  if (auto script = parts.projectScript ? parts.projectScript(view) : scriptOfParsedBooks(view))
    view.set("fcb_script", *script);
}

}  // namespace

SwitchOutcome ViewModel::updateProjectSettings(const std::string& prjid, const std::string& guid,
                                               const ProjectSwitch& opts) {
  MW_DEBUG(logger(), "Changing project to " + prjid + " [" + guid + "] from " +
                         (project ? project->prjid + ":" + cfgid.value_or("") : std::string("none")));
  std::optional<bool> reading = opts.readConfig;
  bool projectChanged = false;
  if (!project || project->guid != guid) {
    if (project && !project->prjid.empty() && opts.saveCurrConfig) {
      saveConfig();
      set("t_savedConfig", std::string(), {.mod = false});
      set("t_configNotes", std::string(), {.mod = false});
      if (markweft::isDir(fontFolder(*project))) cacheremovepath(fontFolder(*project).string());
    }
    lmosettings.reset();
    project = prjTree ? prjTree->getProject(guid) : std::nullopt;
    cfgid = "Default";
    projectChanged = true;
    if (!project || project->prjid.empty()) return SwitchOutcome::Failed;
    lmosettings = std::make_shared<LumoraSettings>(project->path);
    updateBookList();
    if (markweft::isDir(fontFolder(*project))) cachepath(fontFolder(*project).string());
    if (reading != false) reading = true;
  }
  const bool read = reading.value_or(false);
  const std::string name = opts.configName.value_or(cfgid.value_or("Default"));
  if (!read && name == cfgid) return SwitchOutcome::Opened;

  bool newConfig = false;
  // A read-only model opens what is there: no configuration is copied, nor
  // moved from the local folder to the shared one.
  if (!projectChanged && !readOnly) {
    if (name == "Default") {
      applyConfig(std::nullopt, name, {.moving = true});
    } else {
      const bool unsaved = isChanged && cfgid && cfgid != name;
      newConfig = applyConfig(cfgid, name);
      // The copy holds the open configuration's saved files; what the user
      // changed since goes into it too, so nothing is lost (the open one's
      // files stay as they were).
      if (newConfig && unsaved && hasConfigFile(*project, name)) {
        cfgid = name;
        writeConfig(name, true);
        savePics(true);
        saveStyles(true);
      }
      // The open configuration has no file to copy (a project without
      // configurations): the new one is made from the values at hand, the
      // initial values unless they were changed.
      if (!readOnly && cfgid != name && !hasConfigFile(*project, name) &&
          !hasConfigFile(*project, cfgid.value_or(""))) {
        applyProjectDefaults();
        cfgid = name;  // the file names the configuration it is
        writeConfig(name, true);
        newConfig = true;
      }
    }
  }
  if (!newConfig) resetToInitValues(false);
  // A new configuration keeps the book choice of the one it was made from,
  // when the model holds one; one opened before any configuration was read
  // (a batch start) reads its own.
  const bool heldBooks = !(get("r_book").isNone() && get("ecb_booklist").isNone() && get("ecb_book").isNone());
  const bool keepBooks = newConfig && heldBooks;
  double version = readConfig(name, !keepBooks);
  if (version >= 0 || opts.forceConfig) cfgid = name;
  if (version < 0) {
    // Without a file to read, the configuration starts from the initial
    // values and what the project gives them.
    if (!configError) applyProjectDefaults();
    // Under the window a configuration without a file (a project never set
    // up) opens with these values, ready to print: its file is written when
    // it is saved.  Elsewhere there is nothing to open, and what is printed
    // takes the project's script as the window finds it.
    if (configError || !isDisplay) {
      try {
        if (!configError) takeProjectScript(*this, parts_);
      } catch (const UnavailableError&) {
        // A model that cannot read books finds no script.
      }
      return SwitchOutcome::Failed;
    }
    cfgid = name;
  }
  styleEditor->reset(scriptsdir / "usfm_sb.sty");
  styleEditor->load(getStyleSheets({name}));
  updateStyles(version);
  // A copy keeps the lock of the configuration it was made from: saving a
  // locked configuration under a new name must not unlock it.
  if (opts.quickload) return SwitchOutcome::QuickLoaded;

  if (read) {
    usfms.reset();
    get_usfms();
  }
  strongs.reset();
  onNumTabsChanged();
  readCopyrights(true);
  picChecksView->init(fs::path(project->srcPath()));
  picinfos.reset();
  loadPics({.mustLoad = false, .force = true});
  hyphenation.reset();
  adjlists.clear();
  changed(false);
  if (lmosettings) {
    std::string lang = languageCode(lmosettings->get("LanguageIsoCode").value_or(":"));
    if (settingText(get("t_kstQuestionsLang", std::string())).empty()) set("t_kstQuestionsLang", lang);
  }
  takeProjectScript(*this, parts_);
  return SwitchOutcome::Opened;
}

SwitchOutcome ViewModel::setPrjid(const std::string& prjid, const std::string& guid, const OpenProjectOptions& opts) {
  return updateProjectSettings(prjid, guid,
                               {.saveCurrConfig = opts.saveCurrConfig,
                                .configName = opts.configName.value_or("Default"),
                                .readConfig = opts.loadConfig,
                                .quickload = !opts.startup});
}

SwitchOutcome ViewModel::setConfigId(const std::string& configid, const OpenConfigOptions& opts) {
  if (!project) return SwitchOutcome::Failed;
  return updateProjectSettings(project->prjid, project->guid,
                               {.saveCurrConfig = opts.saveCurrConfig,
                                .configName = configid,
                                .forceConfig = opts.force,
                                .readConfig = opts.loadConfig});
}

void ViewModel::changeProjectTree(const std::string& treedir) {
  // The list is replaced in place: whoever shares it (the start-up code
  // remembers the trees in the user settings at the end) sees the new trees.
  if (prjTree)
    *prjTree = ProjectList();
  else
    prjTree = std::make_shared<ProjectList>();
  prjTree->saveGuids = false;  // as at start-up: a print saves its project's GUID
  prjTree->addTreedir(treedir);
  project.reset();
  cfgid.reset();
}

}  // namespace vellumix
