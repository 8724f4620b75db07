// Web links, the update check and the illustration service's forms: pages
// open in the browser only while the user allows the internet; otherwise the
// window says that internet access is disabled (the permission request then
// becomes a letter to send).  The update check runs on Windows only, at most
// once a day.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "markweft/numtext.h"
#include "markweft/utils.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/download.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"
#include "vellumix/windowlogic/requestforms.h"
#include "vellumix/windowlogic/windowlinks.h"

namespace vellumix {

void GtkViewModel::deniedInternet() {
  doError(_("Internet Access Disabled"), _("All Internet URLs have been disabled \nusing the option on the Advanced Tab"));
}

// The permission check comes first, so with internet access disabled neither the urlOpener hook
// nor the desktop's browser receives the address. When set, urlOpener replaces the GTK call
// entirely. A failed launch is reported in the status line only, and callers get no result to
// test.
void GtkViewModel::openURL(const std::string& url) {
  if (internetForbidden()) {
    deniedInternet();
    return;
  }
  if (urlOpener) {
    urlOpener(url);
    return;
  }
  GError* err = nullptr;
  if (!gtk_show_uri_on_window(mainapp ? GTK_WINDOW(mainapp) : nullptr, url.c_str(), GDK_CURRENT_TIME, &err)) {
    doStatus(err ? err->message : url);
    if (err) g_error_free(err);
  }
}

namespace {

// Wall-clock seconds since the epoch, because the value is saved in the user settings and compared
// in later runs. A steady clock's count could not be compared that way.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

#ifdef _WIN32
// A constant rather than an #ifdef around the check itself, so the code after the early return in
// checkUpdates is still compiled on every platform.
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

}  // namespace

void GtkViewModel::checkUpdates() {
  // Stays 0 when there are no user settings, no saved time, or a saved time that does not parse as
  // a number.
  double checked = 0;
  if (userconfig)
    if (auto t = userconfig->get("init", "checkedupdate"))
      if (auto n = markweft::parseFloat(*t)) checked = *n;
  const double now = nowSeconds();
  if (!updateCheckDue(now, startedtime, checked)) return;
  // The attempt is recorded before the platform and internet tests below, so a run that stops at
  // either of them, or whose download fails, still counts as a check.
  lastUpdatetime = now;
  if (userconfig) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
    // The cast drops the fraction: 1700000000.75 is saved as "1700000000".
    userconfig->set("init", "checkedupdate", std::to_string(static_cast<long long>(now)));
  }
  if (!OnWindows) return;
  double age = 0;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto t = std::filesystem::last_write_time(exe, ec);
    if (!ec)
      age = now - std::chrono::duration<double>(std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
  }
  if (internetForbidden()) return;
  const std::string url = web.server + "downloads/r/vellumix/latest.win.json";
  DownloadOptions opts = downloads.options;
  // Caps the reply at 64 KiB. opts is a copy, so the limit does not touch the settings other
  // downloads use.
  opts.maxBytes = 65536;
  // The download runs on its own thread so the window stays responsive. url, opts and age are
  // captured by value because this function returns before the thread is done. GTK widgets belong
  // to the main thread, so the result goes back through onIdle instead of being shown here.
  std::thread([this, url, opts, age] {
    auto notice = checkForUpdate([&] { return fetchText(url, opts); }, VersionStr, age);
    onIdle([this, notice] { showUpdateNotice(notice); });
  }).detach();
}

// Three outcomes: no notice leaves the button as it was, a notice that is not newer hides it, and
// a newer one sets tooltip and colour before showing it.
void GtkViewModel::showUpdateNotice(const std::optional<UpdateNotice>& notice) {
  if (!notice) return;  // a failed check changes nothing
  if (!notice->newer) {
    ui().setVisible("btn_download_update", false);
    return;
  }
  ui().setTooltip("btn_download_update", notice->tooltip);
  // Clears the colour of an earlier notice first; otherwise a button going from "update-blue" to
  // "update-red" would carry both classes.
  for (const char* c : {"update-blue", "update-orange", "update-red"}) ui().removeClass("btn_download_update", c);
  ui().addClass("btn_download_update", "update-" + notice->colour);
  ui().setVisible("btn_download_update", true);
}

bool GtkViewModel::onUpdateButtonClicked(const SignalCall&) {
  openURL(web.site + "vellumix/download");
  return true;
}

bool GtkViewModel::onGiveFeedbackClicked(const SignalCall&) {
  popdownMainMenu();
  openURL(web.feedback);
  return true;
}

bool GtkViewModel::onDonateClicked(const SignalCall&) {
  popdownMainMenu();
  openURL(web.donate);
  return true;
}

// ---- the illustration service's forms ----

std::string GtkViewModel::getUserName() {
  // No project tree, no list file and an unreadable file all give an empty name, and both forms
  // carry on with it.
  std::optional<std::string> list = prjTree ? prjTree->findFile("localUsers.txt") : std::nullopt;
  if (!list) return {};
  try {
    return userNameFromList(markweft::readFileBytes(*list));
  } catch (const std::exception&) {
    return {};
  }
}

// Reports an empty result to the user itself, so callers only need to stop when the list comes
// back empty.
std::vector<std::string> GtkViewModel::getPicsInConfig(const std::vector<std::string>& books) {
  std::vector<std::pair<std::string, std::string>> pictures;  // anchor, source
  if (!picinfos) loadPics();
  // The cast gives null if picinfos is still unset or holds another type; no pictures are then
  // collected.
  if (auto* list = dynamic_cast<Piclist*>(picinfos.get()))
    for (const Picture* p : std::as_const(*list).get_pics()) pictures.emplace_back(p->get("anchor"), p->get("src"));
  std::vector<std::string> ids = picsInConfig(pictures, books);
  if (ids.empty()) {
    ErrorOptions opts;
    opts.title = "Vellumix";
    doError(_("Request Error"), _("No illustrations were detected for this configuration."), opts);
  }
  return ids;
}

bool GtkViewModel::onFillRequestIllustrationsForm(const SignalCall&) {
  const std::vector<std::string> books = getBooks().value_or(std::vector<std::string>{});
  const std::vector<std::string> pics = getPicsInConfig(books);
  if (pics.empty()) return true;
  IllustrationRequest in;
  if (lmosettings) in.projectName = lmosettings->get("FullName").value_or("");
  in.userName = getUserName();
  in.pubEntity = getvar("pubentity");
  in.pictures = pics;
  openURL(prefilledUrl(forms.requestForm, illustrationRequestFields(in, forms.requestKeys)));
  return true;
}

// Works in three stages: stop without pictures, ask for missing details, then open the web form
// or, with internet access disabled, show a letter made from the same details.
bool GtkViewModel::onFillPicturePermissionForm(const SignalCall&) {
  const std::vector<std::string> books = getBooks().value_or(std::vector<std::string>{});
  const std::vector<std::string> pics = getPicsInConfig(books);
  if (pics.empty()) return true;
  bool missing = false;
  for (const auto& [var, placeholder] : permissionPlaceholders())
    if (getvar(var).empty()) {
      // Only empty variables get a placeholder, so details already entered are kept. The loop runs
      // on after the first gap, so all gaps are marked in one go.
      setvar(var, placeholder);
      missing = true;
    }
  ErrorOptions box;
  box.title = "Vellumix";
  if (missing) {
    GObject* main = object("nbk_Main");
    GObject* page = object("tb_Peripherals");
    if (main && page && GTK_IS_NOTEBOOK(main) && GTK_IS_WIDGET(page))
      gtk_notebook_set_current_page(GTK_NOTEBOOK(main), gtk_notebook_page_num(GTK_NOTEBOOK(main), GTK_WIDGET(page)));
    doError(_("Missing details for permission request form"),
            _("Please fill in any missing <Values> on") + "\n" + _("the Peripherals tab before proceeding."), box);
    return true;
  }
  auto vars = [this](std::string_view k) { return getvar(k); };
  const std::string user = getUserName();
  const bool sensitive = truthy(get("c_sensitive", false));
  if (!internetForbidden()) {
    // The empty second field is the registry page, filled in below only when the project settings
    // hold a non-empty registry id.
    PermissionRequest in{user, "", sensitive, books, pics};
    if (lmosettings)
      if (auto reg = lmosettings->get("LumoraRegistryId"); reg && !reg->empty()) in.registryPage = forms.registryPage + *reg;
    openURL(prefilledUrl(forms.permissionForm, permissionRequestFields(in, vars, forms.permissionKeys)));
    return true;
  }
  const std::string letter =
      permissionLetter({forms.permissionsAddressee, user, books, pics, sensitive}, vars);
  // Set only now, so the missing-details message above, which uses the same options, is shown
  // without it.
  box.copy2clip = true;
  ErrorBoxOptions to;
  to.who2email = forms.permissionsEmail;
  doError(_("Illustration Usage Permission Request"), letter, box, to);
  return true;
}

}  // namespace vellumix
