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

#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "markweft/logging.h"
#include "markweft/utils.h"
#include "vellumix/editors/gui/styleeditorview.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/polyglotsetup.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/model/config.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_files.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/windowlogic/viewlists.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

std::string boolText(bool b) { return b ? "true" : "false"; }

}  // namespace

// Before initialisation the pair is parked in pendingPid and reported as Opened, although nothing
// has been loaded yet. Afterwards the base class does the switch, and the window then records the
// choice and redraws itself from the model. A failed switch, or one that leaves no project,
// returns before either step, so the remembered choice stays as it was.
SwitchOutcome GtkViewModel::setPrjid(const std::string& prjid, const std::string& guid,
                                     const OpenProjectOptions& opts) {
  if (!initialised) {
    pendingPid = std::make_pair(prjid, guid);
    return SwitchOutcome::Opened;
  }
  // Leaving the open project saves its configuration first, whoever asks
  // (the project list does the same).
  if (project && !project->prjid.empty() && project->prjid != prjid) saveCurrentConfig();
  // A configuration name given by the caller wins; configToOpen is asked when there is none.
  OpenProjectOptions withConfig = opts;
  if (!withConfig.configName) withConfig.configName = configToOpen(prjid, guid);
  SwitchOutcome opened = ViewModel::setPrjid(prjid, guid, withConfig);
  if (opened == SwitchOutcome::Failed || !project) return opened;
  rememberChoice();
  showProjectChoice();
  return opened;
}

// An empty id stands for the default configuration. That translation comes after the early return,
// so an empty id given before initialisation is parked as it is.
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

// Tries the pending name, then the one stored for this project in the user settings, then falls
// back to the default. The first two count only if the project has a configuration of that name:
// with "A" pending but absent and "B" remembered and present, the result is "B".
std::string GtkViewModel::configToOpen(const std::string& prjid, const std::string& guid) {
  std::optional<Project> prj;
  if (prjTree) prj = guid.empty() ? prjTree->findProject(prjid) : prjTree->getProject(guid);
  auto has = [&](const std::string& name) { return prj && prj->configs.contains(name); };
  // The exchange empties pendingConfig as it is used, so it steers one opening and not the later
  // switches. A pending name this project lacks stays pending.
  if (pendingConfig && has(*pendingConfig)) return *std::exchange(pendingConfig, std::nullopt);
  if (userconfig)
    if (auto remembered = userconfig->get("projects", prjid); remembered && has(*remembered)) return *remembered;
  return std::string(DefaultConfigName);
}

void GtkViewModel::updateWindowTitle() {
  if (mainapp) gtk_window_set_title(GTK_WINDOW(mainapp), getDialogTitle().c_str());
}

// Two sections are written: init holds the last project together with its configuration, while
// projects maps a project to its own last configuration, which configToOpen reads back.
void GtkViewModel::rememberChoice() {
  if (!userconfig || !project || project->prjid.empty()) return;
  if (!userconfig->has_section("init")) userconfig->add_section("init");
  userconfig->set("init", "project", project->prjid);
  // Without a configuration id the project is still recorded, and the earlier entries for the
  // configuration are left in place.
  if (cfgid) {
    userconfig->set("init", "config", *cfgid);
    if (!userconfig->has_section("projects")) userconfig->add_section("projects");
    userconfig->set("projects", project->prjid, *cfgid);
  }
}

// Tests a switch before anything in the window changes. A name missing from the project is no
// refusal, since it can still be created; a listed one must have its settings file, and that file
// must parse. The parsed document is dropped, as the aim is to learn whether reading throws.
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

// Redraws the controls that depend on the open project. showLock has to come after the loop over
// untilProjectChosen and the button calls: it switches controls off for a locked configuration,
// and the earlier steps could make them usable again.
void GtkViewModel::showProjectChoice() {
  // While this flag is up, onProjectChange and doConfigNameChange return at once. Without it,
  // setting the two lists here could be taken for a choice by the user and start another switch.
  FlagGuard guard(showingChoice_);
  if (!project) {
    set("fcb_project", std::string(), {.skipmissing = true, .mod = false});
    return;
  }
  // The row of this project: the GUID tells apart projects of one name in
  // different trees.
  set("fcb_project", project->guid, {.sub = 1, .skipmissing = true, .mod = false});
  // The list is refilled before the selection is set, so a configuration just made or deleted is
  // already reflected in the rows.
  updateSavedConfigList();
  const std::string cfg = cfgid.value_or(std::string(DefaultConfigName));
  set("ecb_savedConfig", cfg, {.skipmissing = true, .mod = false});
  // The default configuration cannot be locked. onLockUnlockSavedConfig makes the same test again
  // before it asks for a password.
  ui().setSensitive("btn_lockunlock", cfg != DefaultConfigName);
  showConfigButtons();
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

// A missing configuration id counts as the default one, so without an id Reset is shown and Delete
// is hidden.
void GtkViewModel::showConfigButtons() {
  const bool isDefault = cfgid.value_or(std::string(DefaultConfigName)) == DefaultConfigName;
  // Only the configuration decides which of the two shows: showing the
  // whole window leaves them alone.
  for (const char* id : {"btn_deleteConfig", "btn_resetDefaults"})
    if (GObject* o = object(id); o && GTK_IS_WIDGET(o)) gtk_widget_set_no_show_all(GTK_WIDGET(o), TRUE);
  ui().setVisible("btn_deleteConfig", !isDefault);
  ui().setVisible("btn_resetDefaults", isDefault);
  // Reset is what Delete is for "Default": usable at the levels Delete is.
  ui().setSensitive("btn_resetDefaults", ui().isSensitive("btn_deleteConfig"));
}

// Rebuilds the rows from a fresh project record out of the tree, then lets keptConfigChoice select
// from the names, the remembered one and the text shown before. The flag keeps doConfigNameChange
// from treating the refill as the user's choice.
void GtkViewModel::updateSavedConfigList() {
  if (!ui().exists("ecb_savedConfig")) return;
  FlagGuard guard(fillingConfigList_);
  std::optional<Project> prj = project && prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  std::vector<std::string> names;
  if (prj)
    for (const auto& [name, dir] : prj->configs) names.push_back(name);
  std::vector<ComboRow> rows;
  for (const auto& n : names) rows.push_back({n, n});
  // Read before setRows, because replacing the rows can lose the text shown so far.
  const std::string current = settingText(get("ecb_savedConfig", std::string()));
  ui().setRows("ecb_savedConfig", rows);
  // With no configurations the name and notes are cleared too, so details of the previous one do
  // not linger beside an empty list.
  if (names.empty()) {
    set("t_savedConfig", std::string(), {.skipmissing = true, .mod = false});
    set("t_configNotes", std::string(), {.skipmissing = true, .mod = false});
    return;
  }
  std::optional<std::string> remembered;
  if (userconfig && project) remembered = userconfig->get("projects", project->prjid);
  set("ecb_savedConfig", keptConfigChoice(names, remembered, current), {.mod = false});
}

// A pending name takes precedence over the text in the list, and whichever source was used gets
// the cleaned form written back. When cleaning leaves nothing, the open configuration's name is
// returned, or the default if there is none.
std::string GtkViewModel::getConfigName() {
  std::string typed = pendingConfig ? *pendingConfig : settingText(get("ecb_savedConfig", std::string()));
  std::string name = cleanConfigName(typed);
  if (name != typed) {
    if (pendingConfig) {
      pendingConfig = name;
    } else {
      // doConfigNameChange calls this method, so without the flag writing the corrected text could
      // enter it a second time.
      FlagGuard guard(fillingConfigList_);
      set("ecb_savedConfig", name, {.skipmissing = true, .mod = false});
    }
  }
  if (name.empty()) return cfgid.value_or(std::string(DefaultConfigName));
  return name;
}

// Handles a row picked by the user. The target is tested first: the import row, then the project
// and its folder on disk, then the configuration's file. A refusal returns before
// updateProjectSettings, so the open project is kept.
bool GtkViewModel::onProjectChange(const SignalCall& /*call*/) {
  if (!initialised || showingChoice_) return false;
  ui().setSensitive("btn_saveConfig", true);
  ui().setSensitive("btn_lockunlock", false);
  // Column 1 holds the GUID, which decides what is opened. The id read after it serves the message
  // when that project cannot be found.
  const std::string guid = settingText(get("fcb_project", std::string(), {.sub = 1}));
  const std::string prjid = settingText(get("fcb_project", std::string()));
  if (guid.empty()) return false;
  if (guid == kImportRowGuid) {
    // A bundle imported as a new project opens it; otherwise (cancelled,
    // faulty bundle, no name) the open project stays chosen.
    // (Shown again either way: the list changed while the row was chosen.)
    onImportProject();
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
  const std::string cfg = configToOpen(prj->prjid, prj->guid);
  // configToOpen clears a pending name only when it uses it. Dropping a leftover here stops
  // getConfigName, which prefers the pending name over the list, from returning a name meant for
  // another opening.
  pendingConfig.reset();
  std::string detail;
  // Tested before the switch, because afterwards the values of the previous configuration would
  // already have been replaced.
  if (SwitchRefusal why = configRefusal(*prj, cfg, &detail); why != SwitchRefusal::None) {
    doError(switchRefusalMessage(why, prj->prjid + " / " + cfg, detail));
    showProjectChoice();
    return false;
  }
  // saveCurrConfig asks for the configuration being left to be saved as part of the switch.
  // doConfigNameChange does not ask for this when it moves between configurations of one project.
  updateProjectSettings(prj->prjid, prj->guid, {.saveCurrConfig = true, .configName = cfg, .readConfig = true});
  updateFonts();
  if (project) rememberChoice();
  showProjectChoice();
  // Filling the controls can look like editing. The mark is taken back because what they show now
  // is what was loaded.
  changed(false);
  return false;
}

// Reacts to a pick or to typing in the configuration list. A name the project has is opened at
// once. An unknown one stays in the list as text, with the polyglot setup and the lock button
// following it, until saveCurrentConfig turns it into a configuration.
bool GtkViewModel::doConfigNameChange(const SignalCall& /*call*/) {
  if (!initialised || showingChoice_ || fillingConfigList_ || !project) return false;
  const std::string typed = settingText(get("ecb_savedConfig", std::string()));
  // The raw text is tested first, since getConfigName answers an empty entry with the open
  // configuration's name and would hide that nothing was typed.
  if (typed.empty()) return false;
  const std::string name = getConfigName();
  if (gtkpolyglot) gtkpolyglot->changeConfigName(name);
  ui().setSensitive("btn_lockunlock", name != DefaultConfigName);
  // Choosing the open configuration again must not load it again, which would replace unsaved
  // edits with the values in the file.
  if (name == cfgid) return false;
  std::optional<Project> prj = prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  // A name the project does not have is made when the configuration is saved.
  if (!prj || !prj->configs.contains(name)) return false;
  std::string detail;
  // On a refusal showProjectChoice puts the open configuration's name back into the list.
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

// The two exception types caught below count as a refused folder and end in the message; other
// exceptions pass through to the caller.
bool GtkViewModel::onSaveConfig(const SignalCall& /*call*/) {
  // A folder that refuses the files (a read-only project) is said in the
  // user's terms; what the system said goes below it.
  auto refused = [this](const std::exception& e) {
    const std::string folder = project ? project->srcPath(cfgid.value_or(std::string(DefaultConfigName))) : "";
    doError(f_("Cannot save the configuration {cfg} in the folder {folder}. Check that you can write to that folder.",
               {{"cfg", cfgid.value_or(std::string(DefaultConfigName))}, {"folder", folder}}),
            std::string(e.what()));
  };
  try {
    saveCurrentConfig();
  } catch (const FileAccessError& e) {
    refused(e);
  } catch (const fs::filesystem_error& e) {
    refused(e);
  }
  return false;
}

// Saves the open configuration, first switching to the name in the list if that differs. A locked
// configuration is left alone unless force is set, which is how the lock itself reaches the file.
// With "Default" open and "Draft" typed, the switch makes Draft as a copy and saveConfig then
// writes Draft.
void GtkViewModel::saveCurrentConfig(bool force) {
  if (!project || project->prjid.empty()) return;
  if (configLocked() && !force) return;
  // This can differ from cfgid because doConfigNameChange leaves an unknown name in the list
  // without switching to it.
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
    // Each pair joins a key of the user settings to the check box it mirrors. boolText stores the
    // state as the word true or false.
    const std::pair<const char*, const char*> flags[] = {{"nointernet", "c_noInternet"},
                                                         {"quickrun", "c_quickRun"},
                                                         {"updatepdf", "c_updatePDF"},
                                                         {"bkview", "c_bkView"},
                                                         {"englinks", "c_useEngLinks"}};
    for (auto [key, wid] : flags) userconfig->set("init", key, boolText(truthy(get(wid, false))));
    // The copy in noInt is refreshed from the check box that was just stored, so the two agree.
    noInt = truthy(get("c_noInternet", false));
    if (cfgid) userconfig->set("init", "config", *cfgid);
  }
  saveConfig(force);
}

// OK and Yes count as consent. Cancel, closing the window and a missing dialog give false, so a
// deletion needs an explicit answer.
bool GtkViewModel::runConfirmDelete(const std::string& question) {
  GObject* dlg = object("dlg_confirmDelete");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
  gtk_window_set_title(GTK_WINDOW(dlg), question.c_str());
  // The question names the configuration in the dialog too, not only in
  // its title bar.
  if (GObject* text = object("msg_confirmDelete"); text && GTK_IS_LABEL(text))
    gtk_label_set_text(GTK_LABEL(text), question.c_str());
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  int response = gtk_dialog_run(GTK_DIALOG(dlg));
  // Hidden and not destroyed, because the same dialog object is looked up and run again for the
  // next question.
  gtk_widget_hide(GTK_WIDGET(dlg));
  return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
}

// Acts on the name in t_savedConfig, which need not be the text in the list: the default
// configuration is reset, another one is deleted. In both cases the project record is fetched anew
// after the question, and the switch that follows the work asks for Default.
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
    // The order matters: the controls go back to their initial values, the old folder is removed,
    // writeConfig stores those values as a fresh file, and the switch reads it back. Writing
    // before removing would delete the new file.
    resetToInitValues();
    if (std::string folder = prj->srcPath(name); !folder.empty()) {
      // With an error code a file that cannot be removed does not throw halfway. What remains is
      // reported in the note and the reset carries on.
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
  // remove_all takes a whole tree, so the folder must first prove to be a configuration by holding
  // its settings file. An empty path or a folder without that file ends in a message and nothing
  // is removed.
  if (folder.empty() || !markweft::isFile(fs::path(folder) / ConfigFileName)) {
    // When no folder is known, this path is put together for the message alone; nothing is deleted
    // by it.
    fs::path where = folder.empty() ? fs::path(prj->path) / prj->shareddir / name : fs::path(folder);
    doStatus(_("Internal error occurred, trying to delete a directory tree") + _("Folder: ") + where.string());
    return false;
  }
  std::string msg;
  std::error_code ec;
  fs::remove_all(folder, ec);
  // If the settings folder cannot be removed completely, the print folder is left as it is.
  if (ec) {
    msg = _("Cannot delete folder from disk!") + _("Folder: ") + folder;
  } else {
    const std::string printFolder = prj->printPath(name, std::nullopt, true);
    std::error_code pec;
    // A missing print folder is no error, as a configuration need not have been printed. The
    // settings are already gone at this point, so a failure here is reported but nothing is
    // brought back.
    if (fs::exists(printFolder, pec)) fs::remove_all(printFolder, pec);
    if (pec)
      msg = _("Cannot delete folder from disk!") + _("Folder: ") + printFolder;
    else
      msg = _("Deleted config: {}");
  }
  // The success text carries the placeholder through translation and gets the name here: for
  // "Draft" the untranslated text becomes "Deleted config: Draft".
  if (auto at = msg.find("{}"); at != std::string::npos) msg.replace(at, 2, name);
  MW_INFO(logger(), "Configuration " + name + " of " + prj->prjid + ": " + msg);
  // The switch to Default also follows a failed removal, since part of the configuration's files
  // may be gone by then.
  updateProjectSettings(prj->prjid, prj->guid, {.configName = std::string(DefaultConfigName), .readConfig = true});
  rememberChoice();
  showProjectChoice();
  set("c_layoutAnalysis", false, {.skipmissing = true, .mod = false});
  doStatus(msg);
  return false;
}

}  // namespace vellumix

namespace vellumix {

// Brings the button's icon and the listed controls into line with configLocked. Call it after
// changing t_invisiblePassword, and after code that sets the sensitivity of these controls for
// other reasons.
void GtkViewModel::showLock() {
  const bool locked = configLocked();
  if (GObject* btn = object("btn_lockunlock"); btn && GTK_IS_BUTTON(btn)) {
    const char* icon = locked ? "changes-prevent-symbolic" : "changes-allow-symbolic";
    // Setting an image replaces the button's previous one, so repeated calls do not pile up icons.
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

// The entry is read before it is emptied, and emptied before the dialog is hidden, so the next
// opening starts blank. Closing the window gives Other, as does a missing dialog.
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

// lockStep turns the dialog's answer, the typed password and the stored text into one step, and
// this method carries it out. What the control keeps is the result of configLockDigest, not the
// typed password.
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
    // Both cases leave the stored text and the file as they are.
    case LockStep::WrongPassword:
    case LockStep::Nothing:
      break;
  }
  showLock();
  return false;
}

}  // namespace vellumix

namespace vellumix {

// Judges the typed name and sets the message and the OK button from the same result, so the two
// cannot disagree. Without a project record no name counts as taken.
bool GtkViewModel::onConfigKeyPressed(const SignalCall& /*call*/) {
  const std::string name = settingText(get("t_configName", std::string()));
  std::optional<Project> prj = project && prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  NewNameCheck check =
      checkNewConfigName(name, [&](const std::string& n) { return prj && prj->configs.contains(n); });
  ui().set("l_configNameMsg", check.message);
  ui().setSensitive("btn_cfg_ok", check.ok);
  return false;
}

// Puts the new name into the configuration list and leaves the rest to saveCurrentConfig, which
// sees that it differs from cfgid, makes the copy and writes it.
bool GtkViewModel::onSaveAsNewConfig(const SignalCall& /*call*/) {
  if (!project || project->prjid.empty()) return false;
  GObject* dlg = object("dlg_configName");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
  set("t_configName", std::string(), {.mod = false});
  // Called directly so that the message and the OK button match the emptied entry, even when
  // emptying an already empty entry emits no signal.
  onConfigKeyPressed({});
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  int response = answerConfigName ? answerConfigName() : gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_hide(GTK_WIDGET(dlg));
  // The dialog is only hidden, so its entry can still be read here.
  const std::string name = settingText(get("t_configName", std::string()));
  if (response != GTK_RESPONSE_OK) return false;
  std::optional<Project> prj = prjTree ? prjTree->getProject(project->guid) : std::nullopt;
  // Enter in the entry answers OK even while OK is insensitive.
  if (!checkNewConfigName(name, [&](const std::string& n) { return prj && prj->configs.contains(n); }).ok)
    return false;
  {
    // With the flag up the text changes without doConfigNameChange reacting to it;
    // saveCurrentConfig picks the name up below.
    FlagGuard guard(fillingConfigList_);
    set("ecb_savedConfig", name, {.mod = false});
  }
  changed(true);
  saveCurrentConfig();
  return false;
}

}  // namespace vellumix

// ---- the window's side of a switch, folders, copies, import lists ----

namespace vellumix {

namespace {

// For values the program fills in itself: a missing control is passed over and the write does not
// count as an edit.
constexpr SetOptions kQuietSet{.skipmissing = true, .mod = false};

// Needed wherever a name or path enters markup, since a bare ampersand, as in R&D, would make the
// markup invalid. GLib allocates the escaped text, so it is copied and freed here.
std::string escapeMarkup(const std::string& s) {
  gchar* e = g_markup_escape_text(s.c_str(), -1);
  std::string out(e);
  g_free(e);
  return out;
}

// A label's link to a folder: its target and its text are both the folder.
std::string folderLink(const std::string& folder) {
  if (folder.empty()) return {};
  // The conversion returns null for a path that is not absolute; the plain path then serves as the
  // target. g_free accepts the null.
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  std::string target = uri ? uri : folder;
  g_free(uri);
  return "<a href=\"" + escapeMarkup(target) + "\">" + escapeMarkup(folder) + "</a>";
}

}  // namespace

// Calls the handlers directly with an empty SignalCall for the check boxes that are on. A missing
// check box counts as off.
void GtkViewModel::updateViewNedit() {
  auto on = [this](std::string_view id) { return truthy(get(id, false, {.skipmissing = true})); };
  if (on("c_useModsTex")) onEditModsTeX(SignalCall{});
  if (on("c_useFolioproofChanges")) onEditChangesFile(SignalCall{});
  if (on("c_inclMaps")) onEditMaps(SignalCall{});
}

// The base class moves the model, and the rest brings the window into line with it. That rest is
// skipped before initialisation, without a project, and for an outcome other than Opened.
SwitchOutcome GtkViewModel::updateProjectSettings(const std::string& prjid, const std::string& guid,
                                                  const ProjectSwitch& opts) {
  // Kept in a variable so that the pause lasts until the method returns, on the early return too.
  auto capturePause = pauseCapture();  // a recording names the new pair when the switch is done
  SwitchOutcome out = ViewModel::updateProjectSettings(prjid, guid, opts);
  if (out == SwitchOutcome::Failed) labelFontButtonsUnset();
  if (!initialised || out != SwitchOutcome::Opened || !project || project->prjid.empty()) return out;
  updatePrjLinks();
  rememberChoice();
  // A scope of one book or a list that yields none takes the project's
  // first book.
  const std::string scope = settingText(get("r_book", std::string()));
  if (scope == "single" || scope == "multiple") {
    std::optional<std::vector<std::string>> bks;
    try {
      bks = getBooks({.local = true});
    } catch (const std::exception&) {
      // A scope that cannot be read counts as one without books. It takes the fallback below
      // instead of ending the switch with an exception.
      bks = std::vector<std::string>{};
    }
    if (!bks || bks->empty()) {
      for (const auto& [bk, path] : getAllBooks()) {
        // These two are passed over: if the books come as FRT, GEN, EXO, the choice falls on GEN.
        // When there is no other book, the scope stays as it was.
        if (bk == "FRT" || bk == "MOD") continue;
        set("ecb_book", bk, kQuietSet);
        set("r_book", std::string("single"), kQuietSet);
        break;
      }
    }
  }
  // The label's id comes from the page's id by swapping the prefix, so tb_Abc leads to l_Abc. Its
  // tooltip may still speak of the previous configuration.
  for (std::string_view page : viewerPages())
    if (page.starts_with("tb_")) ui().setTooltip("l_" + std::string(page.substr(3)), "");
  setEntryBoxFont();
  setupDigits(*this);
  updateWindowTitle();
  set("c_layoutAnalysis", false, kQuietSet);
  refreshLayoutPages();
  loadPolyglotSettings();
  enableKSToption();
  checkFontsMissing();
  // The buffers are emptied before updateViewNedit runs the handlers for the new configuration; in
  // the other order this could wipe what they loaded.
  clearEditableBuffers();
  if (StyleEditorView* sev = styleEditorView()) sev->editMarker();
  updatePicList();
  updateViewNedit();
  ui().setPage("nbk_Main", 0);
  // Taken after the steps above have set their controls, so that those values count as opened and
  // not as edits. If no file was read, an empty document stands in and the keys get no file text.
  rememberOpened(lastRead ? *lastRead : IniDocument());
  changed(false);
  showmybook(true);
  return out;
}

// Notes two texts for a key that has a widget: what the control would save right now, and what the
// file holds. They can differ, as when the file says 1.50 and the control shows 1.5. savedText and
// jobValue rely on this pair.
void GtkViewModel::rememberOpened(const IniDocument& config) {
  // Entries of the previous configuration must go, or a control could match an old value and bring
  // back another file's text.
  opened_.clear();
  for (const auto& k : keys().entries()) {
    if (!k.widget) continue;
    auto [section, option] = splitConfigKey(k.key);
    opened_[k.key] = {ViewModel::savedText(k), config.get(section, option)};
  }
}

// Keeps an untouched setting as the file wrote it. With 1.50 in the file and 1.5 shown on opening,
// a control still at 1.5 saves 1.50; once changed to 2 it saves 2.
std::optional<std::string> GtkViewModel::savedText(const SettingKey& k) {
  std::optional<std::string> shown = ViewModel::savedText(k);
  auto it = opened_.find(k.key);
  if (it == opened_.end() || it->second.shown != shown) return shown;
  // This has no value when the file lacked the key, so a control left at its default is not
  // reported as a setting.
  return it->second.file;
}

// Runs work that may change controls without the change counting as the user's edit. Keys unedited
// beforehand get their shown text renewed afterwards. Keys the user had already edited are left
// out of the map and so stay edited.
void GtkViewModel::asOpened(const std::function<void()>& work) {
  std::map<std::string_view, std::optional<std::string>> before;
  for (const auto& k : keys().entries())
    if (auto it = opened_.find(k.key); it != opened_.end() && ViewModel::savedText(k) == it->second.shown)
      before.emplace(k.key, it->second.shown);
  work();
  for (const auto& k : keys().entries())
    if (auto was = before.find(k.key); was != before.end()) opened_[k.key].shown = ViewModel::savedText(k);
}

// Gives the value from the file's text where an untouched control shows it differently, for
// instance rounded: with 1.25 in the file and 1.3 shown, the result is 1.25. Otherwise the
// control's value is used.
SettingValue GtkViewModel::jobValue(std::string_view key, std::string_view wid, const GetOptions& opts) {
  auto it = opened_.find(key);
  const SettingKey* k = it == opened_.end() ? nullptr : keys().find(key);
  // The control's value stands if the key was not recorded, if its widget is listed in
  // workedOutOnLoad, if the file had no text or the same text, or if the control was changed since
  // opening.
  if (!k || workedOutOnLoad.contains(std::string(wid)) || !it->second.file || it->second.file == it->second.shown || ViewModel::savedText(*k) != it->second.shown)
    return get(wid, {}, opts);
  try {
    const ModelInfo info{k->key, *k->widget, std::nullopt, {}};  // its value forms follow the widget id
    if (auto v = info.configValue(*it->second.file)) return *v;
  } catch (const Error&) {
    // A text the model cannot read was passed over when opening: the
    // control's value stands.
  }
  return get(wid, {}, opts);
}

// Shows the existing PDF if it is at least as new as the configuration file. An older one no
// longer matches the settings, so the viewer is cleared: a file saved at 10:05 and a PDF made at
// 10:00 give an empty preview.
void GtkViewModel::showmybook(bool isfirst) {
  if (!initialised || showPDFmode != "preview" || otherDiglot || !project || project->prjid.empty()) return;
  const std::optional<fs::path> cfgprint = printPath();
  const std::string folder = project->srcPath(cfgid);
  if (!cfgprint || folder.empty()) return;
  const fs::path cfgfile = fs::path(folder) / ConfigFileName;
  std::error_code ec;
  const auto cfgtime = fs::last_write_time(cfgfile, ec);
  if (ec) return;  // no configuration file: the preview stays as it is
  fs::path pdf;
  try {
    pdf = cfgprint->parent_path() / getPDFname(std::nullopt, true);
  } catch (const std::exception&) {
    return;  // a scope that cannot be read names no PDF
  }
  GtkWidget* window = nullptr;
  if (GObject* w = object("dlg_preview"); w && GTK_IS_WIDGET(w)) window = GTK_WIDGET(w);
  // A second error code, because the two files are treated differently: a missing configuration
  // file leaves the preview alone, a missing PDF clears it.
  std::error_code pec;
  const auto pdftime = fs::last_write_time(pdf, pec);
  if (pec || pdftime < cfgtime) {
    if (pdfViewer_) pdfViewer_->clear(window);
    return;
  }
  // A scope or an adjustment list that cannot be read does not keep the PDF from being shown.
  try {
    if (auto bks = getBooks())
      for (const auto& bk : *bks) get_adjlist(bk);
  } catch (const std::exception&) {
  }
  PDFViewer* pv = pdf_viewer();
  if (!pv) return;
  // previewPlaced_ limits this to a single placement, so a window the user has moved since stays
  // where it is.
  if (isfirst && !previewPlaced_ && window && GTK_IS_WINDOW(window)) {
    // Placed at the top right of the screen the first time.
    previewPlaced_ = true;
    gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_NORTH_EAST);
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may name no primary monitor; its first monitor then serves.
    if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      int w = 0;
      gtk_window_get_size(GTK_WINDOW(window), &w, nullptr);
      // With a work area starting at 0 and 1920 wide and a window 800 wide, x becomes 1120. Adding
      // area.x keeps the window on the right monitor when that one does not start at 0.
      gtk_window_move(GTK_WINDOW(window), area.x + area.width - w, area.y);
    }
  }
  LoadOptions opts;
  opts.window = window;
  opts.zoom = previewOpeningZoom(window);
  opts.page = 1;
  opts.rtl = truthy(get("c_RTLbookBinding", false, {.skipmissing = true}));
  opts.isdiglot = truthy(get("c_diglot", false, {.skipmissing = true}));
  std::vector<std::string> names = baseTeXPDFnames();
  if (!names.empty() && !names[0].empty()) opts.parlocs = *cfgprint / (jobFileStem(names[0]) + ".parlocs");
  pv->loadnshow(pdf, std::nullopt, {}, opts);
}

// Parts that are not known stay empty, and folderLink turns an empty folder into empty text.
// Without a project its labels are therefore blanked and do not keep the previous links.
void GtkViewModel::updatePrjLinks() {
  std::string trees, prjdir, settings, working;
  if (prjTree && !prjTree->treedirs.empty()) trees = prjTree->treedirs.front();
  if (project && !project->prjid.empty()) {
    prjdir = project->path;
    settings = project->srcPath(cfgid);
    if (cfgid) working = workingFolder(project->printPath(cfgid, std::nullopt, true), *cfgid);
  }
  std::string codeFolder = pycodedir().string();
#ifdef _WIN32
  codeFolder += "\\";
#endif
  const std::pair<const char*, std::string> links[] = {{"lb_projects_dir", trees},
                                                      {"lb_vellumixdir", codeFolder},
                                                      {"lb_prjdir", prjdir},
                                                      {"lb_settings_dir", settings},
                                                      {"lb_working_dir", working}};
  for (const auto& [id, folder] : links)
    if (ui().exists(id)) ui().setMarkup(id, folderLink(folder));
}

// Without the folder the box is switched off as well as greyed out, so a value loaded from a
// configuration does not stay on where the user cannot reach it.
void GtkViewModel::enableKSToption() {
  const bool has = project && !project->prjid.empty() &&
                   markweft::isDir(fs::path(project->path) / "pluginData" / "Kestrova" / "Kestrova");
  ui().setSensitive("c_kstQuestionsInclude", has);
  if (!has) set("c_kstQuestionsInclude", false, kQuietSet);
}

// ---- copying the configuration into other projects ----

bool GtkViewModel::onChooseTargetProjectsClicked(const SignalCall& /*call*/) {
  if (!project || project->prjid.empty() || !cfgid) return false;
  GObject* dlg = object("dlg_multiProjSelector");
  GObject* grid = object("mps_grid");
  if (!dlg || !GTK_IS_DIALOG(dlg) || !grid || !GTK_IS_GRID(grid)) return false;
  // The returned list is a copy, so destroying the widgets while walking it does not disturb the
  // walk. The list itself has to be freed.
  GList* children = gtk_container_get_children(GTK_CONTAINER(grid));
  for (GList* c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  // These are plain pointers to the widgets just destroyed, so they must not outlive them.
  projectToggles_.clear();

  std::vector<std::pair<std::string, std::string>> projects;  // name, GUID
  if (GObject* s = object("ls_projects"); s && GTK_IS_TREE_MODEL(s)) {
    GtkTreeModel* m = GTK_TREE_MODEL(s);
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(m, &it); ok; ok = gtk_tree_model_iter_next(m, &it)) {
      gchar* name = nullptr;
      gchar* guid = nullptr;
      // GTK returns both texts as copies that belong to the caller, hence the two g_free calls for
      // skipped rows too. The import row is left out because it is an action and not a project.
      gtk_tree_model_get(m, &it, 0, &name, 1, &guid, -1);
      if (guid && std::string_view(guid) != kImportRowGuid) projects.emplace_back(name ? name : "", guid);
      g_free(name);
      g_free(guid);
    }
  }
  const int columns = projectChooserColumns(projects.size());
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const auto& [name, guid] = projects[i];
    GtkWidget* w = nullptr;
    // The open project appears as a label and gets no entry in projectToggles_, so the
    // configuration cannot be copied onto itself.
    if (guid == project->guid) {
      w = gtk_label_new(nullptr);
      gtk_label_set_markup(GTK_LABEL(w), ("<span weight=\"bold\" foreground=\"white\" background=\"black\">  " +
                                          escapeMarkup(name) + " </span>")
                                             .c_str());
    } else {
      w = gtk_toggle_button_new_with_label(name.c_str());
      if (AtkObject* acc = gtk_widget_get_accessible(w)) atk_object_set_accessible_id(acc, ("mps_" + name).c_str());
      projectToggles_.emplace_back(guid, w);
    }
    // The grid fills row by row: with 3 columns, item 4 lands in column 1 of row 1, counting from
    // 0.
    gtk_grid_attach(GTK_GRID(grid), w, static_cast<int>(i) % columns, static_cast<int>(i) / columns, 1, 1);
  }
  gtk_widget_show_all(GTK_WIDGET(grid));
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  const int response = answerProjectChooser ? answerProjectChooser() : gtk_dialog_run(GTK_DIALOG(dlg));
  if (response == GTK_RESPONSE_OK) {
    const CopyMode mode = copyModeOf(settingText(get("r_copyConfig", std::string("noReplace"))));
    for (const auto& [guid, toggle] : projectToggles_) {
      if (!gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle))) continue;
      std::optional<Project> target = prjTree ? prjTree->getProject(guid) : std::nullopt;
      if (!target) continue;
      ApplyConfigOptions how{.newprj = *target};
      // A mode that is neither of these two leaves the action at its default in
      // ApplyConfigOptions.
      if (mode == CopyMode::Merge) how.action = ConfigAction::Merge;
      if (mode == CopyMode::Overwrite) how.action = ConfigAction::Copy;
      // The handlers sit inside the loop and the two MissingFileError types, one from each
      // namespace, come before the general one, which would otherwise catch them first.
      try {
        applyConfig(cfgid, *cfgid, how);
        // Reached once applyConfig has returned without throwing, so a failed copy leaves the
        // target's unique.id as it was. The content is made from the current time.
        markweft::writeFileBytes(fs::path(target->path) / "unique.id",
                            uniqueIdText(static_cast<std::int64_t>(std::time(nullptr))));
      } catch (const MissingFileError& e) {
        doError(_("File not found"), e.what());
      } catch (const markweft::MissingFileError& e) {
        doError(_("File not found"), e.what());
      } catch (const std::exception& e) {
        // The next project is still tried.
        doError(f_("The configuration could not be copied into {prj}", {{"prj", target->prjid}}), e.what());
      }
    }
  }
  gtk_widget_hide(GTK_WIDGET(dlg));
  // The next opening destroys these widgets, so the pointers to them are dropped now.
  projectToggles_.clear();
  return false;
}

// ---- the projects folder ----

void GtkViewModel::changeProjectTree(const std::string& treedir) {
  // The base class changes the tree first, because the steps below read prjTree and would
  // otherwise show the old folder.
  ViewModel::changeProjectTree(treedir);
  // The user settings remember the new folder for the next start.
  if (userconfig && prjTree) prjTree->addToConfig(*userconfig);
  resetProjectsList(*this);
  {
    // Both flags are raised so that emptying the project list and the configuration list is not
    // taken for a choice by the user.
    FlagGuard guard(showingChoice_);
    set("fcb_project", std::string(), kQuietSet);
    FlagGuard list(fillingConfigList_);
    ui().setRows("ecb_savedConfig", {});
  }
  resetToInitValues(false);
  updatePrjLinks();
  ui().set("l_projectFullName", _("<<< Select a project to get started"));
  // The counterpart of the loop in showProjectChoice, which makes the same controls usable once a
  // project is open.
  for (std::string_view id : untilProjectChosen()) ui().setSensitive(id, false);
  setPrintBtnStatus(1, _("No project set"));
  updateWindowTitle();
  ui().setPage("nbk_Main", 0);
}

bool GtkViewModel::onChangeProjectTreeClicked(const SignalCall& /*call*/) {
  std::optional<std::string> folder;
  // A function set here answers in place of the dialog, as confirmDelete and askPassword do for
  // theirs.
  if (chooseProjectTree) {
    folder = chooseProjectTree();
  } else {
    GtkWidget* dlg = gtk_file_chooser_dialog_new(_("Select the projects root folder").c_str(), nullptr,
                                                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, _("Cancel").c_str(),
                                                 GTK_RESPONSE_CANCEL, _("Select").c_str(), GTK_RESPONSE_ACCEPT,
                                                 nullptr);
    gtk_window_set_default_size(GTK_WINDOW(dlg), 400, 300);
    if (gtk_dialog_run(GTK_DIALOG(dlg)) == GTK_RESPONSE_ACCEPT) {
      // A selection without a local path gives null. The folder then stays unset and nothing
      // changes.
      gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
      if (f) folder = f;
      g_free(f);
    }
    gtk_widget_destroy(dlg);
  }
  // Cancelling ends here, before anything is saved or let go.
  if (!folder || folder->empty()) return false;
  // The open configuration is saved before its project is let go.
  if (project && !project->prjid.empty() && !configLocked()) saveConfig();
  changeProjectTree(*folder);
  return false;
}

// ---- the import dialog's lists ----

void GtkViewModel::fillConfigList(std::string_view projectCombo, std::string_view configCombo) {
  // The dialog's lists are filled once it is built (a configuration load
  // asks too, and must not build it).
  if (lazyOwner_.contains(std::string(configCombo)) || !ui().exists(configCombo)) return;
  std::optional<Project> prj;
  const std::string guid = settingText(get(projectCombo, std::string(), {.sub = 1, .skipmissing = true}));
  if (prjTree && !guid.empty()) prj = prjTree->getProject(guid);
  // The GUID in column 1 is tried first. If it finds nothing, the shown name is compared with the
  // project ids, and the first match wins.
  if (!prj && prjTree) {
    const std::string name = settingText(get(projectCombo, std::string(), {.sub = 0, .skipmissing = true}));
    for (const auto& p : prjTree->projectList())
      if (!name.empty() && p.prjid == name) {
        prj = prjTree->getProject(p.guid);
        break;
      }
  }
  std::vector<ComboRow> rows;
  if (prj)
    for (const auto& [name, dir] : prj->configs) rows.push_back({name, name});
  // The comparison goes by character code, so "Zeta" comes before "alpha".
  std::sort(rows.begin(), rows.end(), [](const ComboRow& a, const ComboRow& b) { return a.text < b.text; });
  ui().setRows(configCombo, rows);
  if (!rows.empty()) ui().set(configCombo, std::string(DefaultConfigName));
}

void GtkViewModel::updateimpProjectConfigList() { fillConfigList("fcb_impProject", "ecb_impConfig"); }
void GtkViewModel::updatetgtProjectConfigList() { fillConfigList("ecb_targetProject", "ecb_targetConfig"); }
void GtkViewModel::updateAllConfigLists() {
  updateSavedConfigList();
  updateimpProjectConfigList();
  updatetgtProjectConfigList();
}

// Picking a project implies importing from a configuration, so the source is switched to that, and
// the configuration list is refilled to match the new project.
bool GtkViewModel::onimpProjectChanged(const SignalCall& /*call*/) {
  set("r_impSource", std::string("config"), {.skipmissing = true});
  updateimpProjectConfigList();
  return false;
}
bool GtkViewModel::onimpConfigChanged(const SignalCall& /*call*/) {
  set("r_impSource", std::string("config"), {.skipmissing = true});
  return false;
}
// The target side of onimpProjectChanged: the pick selects the project configuration as target and
// refills its list.
bool GtkViewModel::ontgtProjectChanged(const SignalCall& /*call*/) {
  set("r_impTarget", std::string("prjcfg"), {.skipmissing = true});
  updatetgtProjectConfigList();
  return false;
}
bool GtkViewModel::ontgtConfigChanged(const SignalCall& /*call*/) {
  set("r_impTarget", std::string("prjcfg"), {.skipmissing = true});
  return false;
}
// Overwriting has a meaning only with at least one of the two boxes on. With both off the choice
// is cleared as well as greyed out, so it does not take effect again unseen when one is switched
// back on.
bool GtkViewModel::onCoverFrontBackClicked(const SignalCall& /*call*/) {
  const bool either = truthy(get("c_oth_FrontMatter", false, {.skipmissing = true})) ||
                      truthy(get("c_oth_Cover", false, {.skipmissing = true}));
  ui().setSensitive("c_oth_OverwriteFrtMatter", either);
  if (!either) set("c_oth_OverwriteFrtMatter", false, {.skipmissing = true});
  return false;
}

// A name is taken if anything of that name exists in the first projects folder, whether it is a
// project or not. Without a projects folder there is nothing to clash with, and the other rules of
// checkNewProjectName decide.
bool GtkViewModel::onProjectKeyPressed(const SignalCall& /*call*/) {
  const std::string name = settingText(get("t_DBLprojName", std::string(), {.skipmissing = true}));
  const std::string tree = prjTree && !prjTree->treedirs.empty() ? prjTree->treedirs.front() : std::string();
  NewNameCheck check = checkNewProjectName(
      name, [&](const std::string& n) { return !tree.empty() && fs::exists(fs::path(tree) / n); });
  ui().set("l_projectNameMsg", check.message);
  ui().setSensitive("btn_dbl_ok", check.ok);
  return false;
}

bool GtkViewModel::onAboutClicked(const SignalCall& /*call*/) {
  GObject* dlg = object("dlg_about");
  if (!dlg || !GTK_IS_DIALOG(dlg)) return false;
  // Set before the dialog runs, because gtk_dialog_run does not return until the user has closed
  // it.
  ui().set("l_aboutVersion", "Vellumix " + std::string(VersionStr));
  if (mainapp) gtk_window_set_transient_for(GTK_WINDOW(dlg), GTK_WINDOW(mainapp));
  gtk_dialog_run(GTK_DIALOG(dlg));
  gtk_widget_hide(GTK_WIDGET(dlg));
  return false;
}

}  // namespace vellumix
