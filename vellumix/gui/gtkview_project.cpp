// Opening a project and a configuration in the window: remembered until the
// main loop runs, then opened, with the pages that need a project made
// usable and the choice shown in the project list, the configuration list
// and the title.  The user switches through fcb_project and
// ecb_savedConfig, saves (under a new name too) and deletes configurations.
//
// A switch the model could not complete would leave the window between two
// configurations, so the window first checks that the project is there and
// that the configuration's settings file reads; otherwise it keeps the
// previous choice and says why.
#include <gtk/gtk.h>

#include <filesystem>
#include <system_error>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/app/config.h"
#include "vellumix/app/viewlists.h"
#include "vellumix/app/windowtables.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// Sets a flag for the life of a scope.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = old_; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
  bool old_;
};

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

SwitchOutcome GtkViewModel::setPrjid(const std::string& prjid, const std::string& guid,
                                     const OpenProjectOptions& opts) {
  if (!initialised) {
    pendingPid = std::make_pair(prjid, guid);
    return SwitchOutcome::Opened;
  }
  SwitchOutcome opened = ViewModel::setPrjid(prjid, guid, opts);
  if (opened == SwitchOutcome::Failed || !project) return opened;
  rememberChoice();
  showProjectChoice();
  return opened;
}

SwitchOutcome GtkViewModel::setConfigId(const std::string& configid, const OpenConfigOptions& opts) {
  if (!initialised) {
    pendingConfig = configid;
    return SwitchOutcome::Opened;
  }
  SwitchOutcome opened = ViewModel::setConfigId(configid.empty() ? std::string(DefaultConfigName) : configid, opts);
  if (opened == SwitchOutcome::Failed) return opened;
  rememberChoice();
  showProjectChoice();
  return opened;
}

void GtkViewModel::updateWindowTitle() {
  if (mainapp) gtk_window_set_title(GTK_WINDOW(mainapp), getDialogTitle().c_str());
}

void GtkViewModel::rememberChoice() {
  if (!userconfig || !project || project->prjid.empty()) return;
  if (!userconfig->has_section("init")) userconfig->add_section("init");
  userconfig->set("init", "project", project->prjid);
  if (cfgid) {
    userconfig->set("init", "config", *cfgid);
    if (!userconfig->has_section("projects")) userconfig->add_section("projects");
    userconfig->set("projects", project->prjid, *cfgid);
  }
}

SwitchRefusal GtkViewModel::configRefusal(const Project& prj, const std::string& name, std::string* detail) const {
  auto it = prj.configs.find(name);
  if (it == prj.configs.end()) return SwitchRefusal::None;
  fs::path file = fs::path(it->second.path) / ConfigFileName;
  if (!markweft::isFile(file)) return SwitchRefusal::NoConfigFile;
  try {
    IniDocument::read(file);
  } catch (const std::exception& e) {
    if (detail) *detail = e.what();
    return SwitchRefusal::UnreadableConfig;
  }
  return SwitchRefusal::None;
}

void GtkViewModel::showProjectChoice() {
  FlagGuard guard(showingChoice_);
  if (!project) {
    set("fcb_project", std::string(), {.skipmissing = true, .mod = false});
    return;
  }
  // The row of this project: the GUID tells apart projects of one name in
  // different trees.
  set("fcb_project", project->guid, {.sub = 1, .skipmissing = true, .mod = false});
  updateSavedConfigList();
  const std::string cfg = cfgid.value_or(std::string(DefaultConfigName));
  set("ecb_savedConfig", cfg, {.skipmissing = true, .mod = false});
  const bool isDefault = cfg == DefaultConfigName;
  ui().setSensitive("btn_lockunlock", !isDefault);
  ui().setVisible("btn_deleteConfig", !isDefault);
  ui().setVisible("btn_resetDefaults", isDefault);
  for (std::string_view id : untilProjectChosen()) ui().setSensitive(id, true);
  std::string fullname, copyright;
  if (lmosettings) {
    fullname = lmosettings->get("FullName").value_or("");
    copyright = lmosettings->get("Copyright").value_or("");
  }
  if (ui().exists("l_projectFullName")) {
    ui().set("l_projectFullName", fullname);
    ui().setTooltip("l_projectFullName", copyright);
  }
  setPrintBtnStatus(1);
  checkFontsMissing();
  updateWindowTitle();
  showLock();
}

void GtkViewModel::updateSavedConfigList() {
  if (!ui().exists("ecb_savedConfig")) return;
  FlagGuard guard(fillingConfigList_);
  std::optional<Project> prj = project && prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  std::vector<std::string> names;
  if (prj)
    for (const auto& [name, dir] : prj->configs) names.push_back(name);
  std::vector<ComboRow> rows;
  for (const auto& n : names) rows.push_back({n, n});
  const std::string current = settingText(get("ecb_savedConfig", std::string()));
  ui().setRows("ecb_savedConfig", rows);
  if (names.empty()) {
    set("t_savedConfig", std::string(), {.skipmissing = true, .mod = false});
    set("t_configNotes", std::string(), {.skipmissing = true, .mod = false});
    return;
  }
  std::optional<std::string> remembered;
  if (userconfig && project) remembered = userconfig->get("projects", project->prjid);
  set("ecb_savedConfig", keptConfigChoice(names, remembered, current), {.mod = false});
}

std::string GtkViewModel::getConfigName() {
  std::string typed = pendingConfig ? *pendingConfig : settingText(get("ecb_savedConfig", std::string()));
  std::string name = cleanConfigName(typed);
  if (name != typed) {
    if (pendingConfig) {
      pendingConfig = name;
    } else {
      FlagGuard guard(fillingConfigList_);
      set("ecb_savedConfig", name, {.skipmissing = true, .mod = false});
    }
  }
  if (name.empty()) return cfgid.value_or(std::string(DefaultConfigName));
  return name;
}

bool GtkViewModel::onProjectChange(const SignalCall& /*call*/) {
  if (!initialised || showingChoice_) return false;
  ui().setSensitive("btn_saveConfig", true);
  ui().setSensitive("btn_lockunlock", false);
  const std::string guid = settingText(get("fcb_project", std::string(), {.sub = 1}));
  const std::string prjid = settingText(get("fcb_project", std::string()));
  if (guid.empty()) return false;
  if (guid == kImportRowGuid) {
    // Importing a bundle as a new project is not in this window yet: the
    // open project stays chosen.
    if (project) showProjectChoice();
    return false;
  }
  std::optional<Project> prj = prjTree ? prjTree->getProject(guid) : std::nullopt;
  if (!prj || prj->prjid.empty() || !markweft::isDir(prj->path)) {
    // Said on the status line; the open project, when there is one, stays
    // chosen (without one the list keeps what was picked).
    if (project) showProjectChoice();
    doStatus(switchRefusalMessage(SwitchRefusal::NoProject, prjid));
    return false;
  }
  std::string cfg = std::string(DefaultConfigName);
  if (pendingConfig) {
    cfg = *pendingConfig;
    pendingConfig.reset();
  } else if (userconfig) {
    if (auto remembered = userconfig->get("projects", prj->prjid)) cfg = *remembered;
  }
  if (!prj->configs.contains(cfg)) cfg = std::string(DefaultConfigName);
  std::string detail;
  if (SwitchRefusal why = configRefusal(*prj, cfg, &detail); why != SwitchRefusal::None) {
    doError(switchRefusalMessage(why, prj->prjid + " / " + cfg, detail));
    showProjectChoice();
    return false;
  }
  updateProjectSettings(prj->prjid, prj->guid, {.saveCurrConfig = true, .configName = cfg, .readConfig = true});
  if (project) rememberChoice();
  showProjectChoice();
  changed(false);
  return false;
}

bool GtkViewModel::doConfigNameChange(const SignalCall& /*call*/) {
  if (!initialised || showingChoice_ || fillingConfigList_ || !project) return false;
  const std::string typed = settingText(get("ecb_savedConfig", std::string()));
  if (typed.empty()) return false;
  const std::string name = getConfigName();
  ui().setSensitive("btn_lockunlock", name != DefaultConfigName);
  if (name == cfgid) return false;
  std::optional<Project> prj = prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  // A name the project does not have is made when the configuration is saved.
  if (!prj || !prj->configs.contains(name)) return false;
  std::string detail;
  if (SwitchRefusal why = configRefusal(*prj, name, &detail); why != SwitchRefusal::None) {
    doError(switchRefusalMessage(why, name, detail));
    showProjectChoice();
    return false;
  }
  // The configuration being opened brings its own lock.
  set("t_invisiblePassword", std::string(), {.skipmissing = true, .mod = false});
  updateProjectSettings(project->prjid, project->guid, {.configName = name, .readConfig = true});
  rememberChoice();
  showProjectChoice();
  set("c_layoutAnalysis", false, {.skipmissing = true, .mod = false});
  return false;
}

bool GtkViewModel::onSaveConfig(const SignalCall& /*call*/) {
  saveCurrentConfig();
  return false;
}

void GtkViewModel::saveCurrentConfig(bool force) {
  if (!project || project->prjid.empty()) return;
  if (configLocked() && !force) return;
  const std::string name = getConfigName();
  if (name != cfgid) {
    // A new name: the model makes it as a copy of the open configuration.
    updateProjectSettings(project->prjid, project->guid, {.configName = name, .readConfig = true});
    rememberChoice();
    showProjectChoice();
    set("c_layoutAnalysis", false, {.skipmissing = true, .mod = false});
  }
  if (userconfig) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    userconfig->set("init", "project", project->prjid);
    const std::pair<const char*, const char*> flags[] = {{"nointernet", "c_noInternet"},
                                                         {"quickrun", "c_quickRun"},
                                                         {"updatepdf", "c_updatePDF"},
                                                         {"bkview", "c_bkView"},
                                                         {"englinks", "c_useEngLinks"}};
    for (auto [key, wid] : flags) userconfig->set("init", key, boolText(truthy(get(wid, false))));
    noInt = truthy(get("c_noInternet", false));
    if (cfgid) userconfig->set("init", "config", *cfgid);
  }
  saveConfig(force);
}

bool GtkViewModel::runConfirmDelete(const std::string& question) {
  GObject* dlg = object("dlg_confirmDelete");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
  gtk_window_set_title(GTK_WINDOW(dlg), question.c_str());
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  int response = gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_hide(GTK_WIDGET(dlg));
  return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
}

bool GtkViewModel::onDeleteConfig(const SignalCall& /*call*/) {
  if (!project || project->prjid.empty()) return false;
  const std::string name = cleanConfigName(settingText(get("t_savedConfig", std::string())));
  if (name.empty()) return false;
  const bool isDefault = name == DefaultConfigName;
  // Both a reset of "Default" and a deletion lose the configuration's
  // files (adjustment and picture lists, changes, styles): ask first.
  const std::string question = isDefault ? _("Reset the configuration 'Default' to its initial settings?")
                                         : f_("Delete the configuration {name}?", {{"name", name}});
  if (!(confirmDelete ? confirmDelete(question) : runConfirmDelete(question))) return false;
  std::optional<Project> prj = prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  if (!prj) return false;
  if (isDefault) {
    std::string note;
    resetToInitValues();
    if (std::string folder = prj->srcPath(name); !folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
      if (ec || fs::exists(folder))
        note = "\n" + _("But the 'Default' folder could not be erased completely:") + "\n" + folder;
    }
    cfgid = std::string(DefaultConfigName);
    triggervcs = true;  // the host's version control learns of the fresh file
    writeConfig(std::string(DefaultConfigName), true);
    updateProjectSettings(prj->prjid, prj->guid, {.configName = std::string(DefaultConfigName), .readConfig = true});
    showProjectChoice();
    doStatus(_("The 'Default' config settings have been reset.") + note);
    return false;
  }
  const std::string folder = prj->srcPath(name);
  if (folder.empty() || !markweft::isFile(fs::path(folder) / ConfigFileName)) {
    fs::path where = folder.empty() ? fs::path(prj->path) / prj->shareddir / name : fs::path(folder);
    doStatus(_("Internal error occurred, trying to delete a directory tree") + _("Folder: ") + where.string());
    return false;
  }
  std::string msg;
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) {
    msg = _("Cannot delete folder from disk!") + _("Folder: ") + folder;
  } else {
    const std::string printFolder = prj->printPath(name, std::nullopt, true);
    std::error_code pec;
    if (fs::exists(printFolder, pec)) fs::remove_all(printFolder, pec);
    if (pec)
      msg = _("Cannot delete folder from disk!") + _("Folder: ") + printFolder;
    else
      msg = _("Deleted config: {}");
  }
  if (auto at = msg.find("{}"); at != std::string::npos) msg.replace(at, 2, name);
  MW_INFO(logger(), "Configuration " + name + " of " + prj->prjid + ": " + msg);
  updateProjectSettings(prj->prjid, prj->guid, {.configName = std::string(DefaultConfigName), .readConfig = true});
  rememberChoice();
  showProjectChoice();
  set("c_layoutAnalysis", false, {.skipmissing = true, .mod = false});
  doStatus(msg);
  return false;
}

}  // namespace vellumix

namespace vellumix {

void GtkViewModel::showLock() {
  const bool locked = configLocked();
  if (GObject* btn = object("btn_lockunlock"); btn && GTK_IS_BUTTON(btn)) {
    const char* icon = locked ? "changes-prevent-symbolic" : "changes-allow-symbolic";
    gtk_button_set_image(GTK_BUTTON(btn), gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_LARGE_TOOLBAR));
  }
  for (std::string_view id : {"btn_saveConfig", "btn_deleteConfig", "t_configNotes", "btn_Generate", "btn_plAdd",
                              "btn_plDel"})
    ui().setSensitive(id, !locked);
}

bool GtkViewModel::onPasswordChanged(const SignalCall& /*call*/) {
  showLock();
  return false;
}

std::pair<PasswordResponse, std::string> GtkViewModel::runPasswordDialog() {
  GObject* dlg = object("dlg_password");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return {PasswordResponse::Other, ""};
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
  int response = gtk_dialog_run(GTK_DIALOG(dlg));
  std::string password = settingText(get("t_password", std::string()));
  set("t_password", std::string(), {.mod = false});
  gtk_widget_hide(GTK_WIDGET(dlg));
  PasswordResponse r = response == GTK_RESPONSE_OK     ? PasswordResponse::Ok
                       : response == GTK_RESPONSE_CANCEL ? PasswordResponse::Cancel
                                                         : PasswordResponse::Other;
  return {r, password};
}

bool GtkViewModel::onLockUnlockSavedConfig(const SignalCall& /*call*/) {
  if (!project || cfgid.value_or(std::string(DefaultConfigName)) == DefaultConfigName) {
    ui().setSensitive("btn_lockunlock", false);
    return false;
  }
  auto [response, password] = askPassword ? askPassword() : runPasswordDialog();
  const std::string stored = settingText(get("t_invisiblePassword", std::string()));
  switch (lockStep(response, password, stored)) {
    case LockStep::Lock:
      set("t_invisiblePassword", configLockDigest(password));
      // The lock goes into the file at once, past itself.
      saveCurrentConfig(true);
      break;
    case LockStep::Unlock:
      // Saved with the next save: closing without saving keeps the file locked.
      set("t_invisiblePassword", std::string());
      break;
    case LockStep::NeedPassword:
      doStatus(_("Give a password to lock this configuration."));
      break;
    case LockStep::WrongPassword:
    case LockStep::Nothing:
      break;
  }
  showLock();
  return false;
}

}  // namespace vellumix

namespace vellumix {

bool GtkViewModel::onConfigKeyPressed(const SignalCall& /*call*/) {
  const std::string name = settingText(get("t_configName", std::string()));
  std::optional<Project> prj = project && prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  NewNameCheck check =
      checkNewConfigName(name, [&](const std::string& n) { return prj && prj->configs.contains(n); });
  ui().set("l_configNameMsg", check.message);
  ui().setSensitive("btn_cfg_ok", check.ok);
  return false;
}

bool GtkViewModel::onSaveAsNewConfig(const SignalCall& /*call*/) {
  if (!project || project->prjid.empty()) return false;
  GObject* dlg = object("dlg_configName");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
  set("t_configName", std::string(), {.mod = false});
  onConfigKeyPressed({});
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  int response = answerConfigName ? answerConfigName() : gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_hide(GTK_WIDGET(dlg));
  const std::string name = settingText(get("t_configName", std::string()));
  if (response != GTK_RESPONSE_OK) return false;
  std::optional<Project> prj = prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  // Enter in the entry answers OK even while OK is insensitive.
  if (!checkNewConfigName(name, [&](const std::string& n) { return prj && prj->configs.contains(n); }).ok)
    return false;
  {
    FlagGuard guard(fillingConfigList_);
    set("ecb_savedConfig", name, {.mod = false});
  }
  changed(true);
  saveCurrentConfig();
  return false;
}

}  // namespace vellumix
