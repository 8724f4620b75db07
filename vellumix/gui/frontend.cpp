// The window as start-up uses it.
#include "vellumix/gui/frontend.h"

#include <gtk/gtk.h>
#include <stdlib.h>

#include "vellumix/gui/capture.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowstart.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

GtkViewModel& windowOf(ViewModel& view) { return dynamic_cast<GtkViewModel&>(view); }

class GtkFrontEnd : public WindowFrontEnd {
 public:
  bool startToolkit(const StartState& st) override {
    if (started_) return true;
    // The environment the toolkit reads must be in place before it starts.
    for (const auto& [name, value] : st.toolkitEnv) setenv(name.c_str(), value.c_str(), 1);
    started_ = gtk_init_check(nullptr, nullptr);
    return started_;
  }

  std::shared_ptr<ViewModel> makeView(const StartState& st, const std::string& lang) override {
    if (!startToolkit(st)) throw UnavailableError(_("No display to open the window on"));
    setup_i18n(lang);
    // A language written right to left mirrors the window.
    reset_gtk_direction();
    auto view =
        std::make_shared<GtkViewModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs(), st.hooks->parts());
    view->lang = lang;
    return view;
  }

  std::optional<std::string> getLMODir() override { return vellumix::getLMODir(); }

  void setNoInternet(ViewModel& view) override { windowOf(view).noInt = true; }

  void setFallbackProject(ViewModel& view) override { windowOf(view).setFallbackProject(); }

  void keepServer(ViewModel& view, std::unique_ptr<IPCServer> server) override {
    server_ = std::move(server);
    serverView_ = &view;
  }

  void run(ViewModel& view, const PrintCallback& doit) override {
    windowOf(view).run(doit);
    // The link talks to this window: it ends with it, before the window goes.
    if (serverView_ == &view) {
      server_.reset();
      serverView_ = nullptr;
    }
  }

  void whenOpened(ViewModel& view, std::function<void()> fn) override { windowOf(view).whenOpened(std::move(fn)); }

  std::string language(ViewModel& view) override { return windowOf(view).lang; }

  std::vector<std::pair<std::string, std::vector<std::string>>> runTest(ViewModel& view, const std::string& testfile,
                                                                        bool noclose,
                                                                        const PrintCallback& doit) override {
    GtkViewModel& window = windowOf(view);
    auto tester = std::make_shared<GtkTester>(std::nullopt, window);
    // The recorded files are in place before the window opens the project.
    tester->setuprun(testfile);
    window.testing = tester;
    tester->startReplay(noclose);
    window.run(doit);
    for (const auto& p : tester->replayProblems()) view.console() << "Not replayed: " << p << "\n";
    return tester->run_finalise();
  }

 private:
  bool started_ = false;
  std::unique_ptr<IPCServer> server_;  // the single-instance link, while its window runs
  ViewModel* serverView_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowFrontEnd> makeGtkFrontEnd() { return std::make_unique<GtkFrontEnd>(); }

}  // namespace vellumix
