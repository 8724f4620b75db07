// Opening a project and a configuration in the window: remembered until the
// main loop runs, then opened, with the pages that need a project made
// usable and the choice shown in the project list, the configuration name
// and the title.
#include <gtk/gtk.h>

#include "vellumix/app/windowtables.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

SwitchOutcome GtkViewModel::setPrjid(const std::string& prjid, const std::string& guid,
                                     const OpenProjectOptions& opts) {
  if (!initialised) {
    pendingPid = std::make_pair(prjid, guid);
    return SwitchOutcome::Opened;
  }
  SwitchOutcome opened = ViewModel::setPrjid(prjid, guid, opts);
  if (opened == SwitchOutcome::Failed || !project) return opened;
  for (std::string_view id : untilProjectChosen()) ui().setSensitive(id, true);
  set("fcb_project", project->prjid, {.skipmissing = true});
  if (cfgid) set("ecb_savedConfig", *cfgid, {.skipmissing = true});
  setPrintBtnStatus(1);
  checkFontsMissing();
  updateWindowTitle();
  return opened;
}

SwitchOutcome GtkViewModel::setConfigId(const std::string& configid, const OpenConfigOptions& opts) {
  if (!initialised) {
    pendingConfig = configid;
    return SwitchOutcome::Opened;
  }
  SwitchOutcome opened = ViewModel::setConfigId(configid, opts);
  if (opened == SwitchOutcome::Failed) return opened;
  if (cfgid) set("ecb_savedConfig", *cfgid, {.skipmissing = true});
  checkFontsMissing();
  updateWindowTitle();
  return opened;
}

void GtkViewModel::updateWindowTitle() {
  if (mainapp) gtk_window_set_title(GTK_WINDOW(mainapp), getDialogTitle().c_str());
}

}  // namespace vellumix
