// Web links and the update check: pages open in the browser only while the
// user allows the internet; otherwise the window says that internet access
// is disabled.  The update check runs on Windows only, at most once a day.
#include <gtk/gtk.h>

#include <chrono>
#include <thread>

#include "markweft/numtext.h"
#include "vellumix/app/windowlinks.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/download.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/version.h"

namespace vellumix {

void GtkViewModel::deniedInternet() {
  doError(_("Internet Access Disabled"), _("All Internet URLs have been disabled \nusing the option on the Advanced Tab"));
}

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

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

#ifdef _WIN32
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

}  // namespace

void GtkViewModel::checkUpdates() {
  double checked = 0;
  if (userconfig)
    if (auto t = userconfig->get("init", "checkedupdate"))
      if (auto n = markweft::parseFloat(*t)) checked = *n;
  const double now = nowSeconds();
  if (!updateCheckDue(now, startedtime, checked)) return;
  lastUpdatetime = now;
  if (userconfig) {
    if (!userconfig->has_section("init")) userconfig->add_section("init");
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
  opts.maxBytes = 65536;
  std::thread([this, url, opts, age] {
    auto notice = checkForUpdate([&] { return fetchText(url, opts); }, VersionStr, age);
    onIdle([this, notice] { showUpdateNotice(notice); });
  }).detach();
}

void GtkViewModel::showUpdateNotice(const std::optional<UpdateNotice>& notice) {
  if (!notice) return;  // a failed check changes nothing
  if (!notice->newer) {
    ui().setVisible("btn_download_update", false);
    return;
  }
  ui().setTooltip("btn_download_update", notice->tooltip);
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

}  // namespace vellumix
