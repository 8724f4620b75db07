// Switching the interface language (the window closes and start-up builds
// it again in the same process) and deleting the print working folders.
#include <gtk/gtk.h>

#include <system_error>

#include "vellumix/gui/gtkview.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/windowlogic/windowlinks.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Whether the program can show its texts in `code`: the system has its
// locale, the texts are English already, or a catalogue for it (or its
// primary language) is installed.  Translations do not need the system's
// locale, so a language with a catalogue is offered on any system.
bool languageUsable(const std::string& code, bool localeFound) {
  if (localeFound) return true;
  std::string primary = code.substr(0, code.find_first_of("_-."));
  if (primary == "en") return true;
  std::error_code ec;
  for (const std::string& c : {code, primary})
    if (fs::exists(localeDir() / c / "LC_MESSAGES" / "vellumix.mo", ec)) return true;
  return false;
}

}  // namespace

bool GtkViewModel::changeInterfaceLang(const std::string& newLang) {
  if (newLang.empty() || newLang == lang) return false;
  const bool usable = switchLanguage ? switchLanguage(newLang) : languageUsable(newLang, setup_i18n(newLang));
  if (!usable) {
    if (!switchLanguage) setup_i18n(lang);
    doError(_("Unsupported Locale"), _("This locale is not supported on your system, you may need to install it"));
    return false;
  }
  lang = newLang;
  dropPreview();
  if (mw) {
    GtkWidget* content = mw;
    mw = nullptr;
    gtk_widget_destroy(content);
  }
  if (GObject* preview = object("dlg_preview"); preview && GTK_IS_WIDGET(preview))
    gtk_widget_hide(GTK_WIDGET(preview));
  onDestroy({});
  i18nizeURIs();
  return true;
}

bool GtkViewModel::onDeleteTempFolders(const SignalCall&) {
  if (!project) return true;
  std::vector<fs::path> folders;
  for (const auto& [name, dir] : project->configs) folders.emplace_back(project->printPath(name));
  auto failed = deleteFolders(folders);
  if (failed.empty()) return true;
  std::string list;
  for (const auto& f : failed) {
    if (!list.empty()) list += '\n';
    list += f.string();
  }
  doError(_("Warning: Could not completely delete") + "\n" + _("some temporary folder(s):"), list);
  return true;
}

}  // namespace vellumix
