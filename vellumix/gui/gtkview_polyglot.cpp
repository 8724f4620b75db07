// The diglot page: the table of texts, switching the diglot on and off,
// moving the window to a secondary text and back, the page's merge modes,
// and the auto-adjust of the column widths.
//
// The rules are plain (windowlogic/polyglotlayout.h, windowlogic/polyglottable.h,
// windowlogic/diglotadjust.h); here the window applies them to its widgets and
// runs the trial prints through the print callback, which waits for each
// job on the main loop.
#include <gtk/gtk.h>

#include <map>
#include <utility>

#include "markweft/logging.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/polyglotsetup.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/utils_xdvpdf.h"
#include "vellumix/windowlogic/diglotadjust.h"

namespace vellumix {
namespace fs = std::filesystem;

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.diglot"); }

constexpr int DiglotBlock = 2;  // the print-blocking reason of a missing column configuration

// The signal's emitter wins when it is a toggle button; otherwise the page's own button is looked
// up. The result is null when neither exists, so callers must test it before use.
GtkToggleButton* toggleOf(const SignalCall& call, GtkViewModel& v) {
  if (call.emitter && GTK_IS_TOGGLE_BUTTON(call.emitter)) return GTK_TOGGLE_BUTTON(call.emitter);
  GObject* o = v.object("btn_adjust_diglot");
  return o && GTK_IS_TOGGLE_BUTTON(o) ? GTK_TOGGLE_BUTTON(o) : nullptr;
}

// The auto-adjust's trial prints, as the window runs them.
class WindowAdjustHost : public DiglotAdjustHost {
 public:
  // The path is fixed for the whole run: trial() reads its page count from this one file after
  // each print, so it must be the file the print callback writes.
  WindowAdjustHost(GtkViewModel& v, fs::path xdv) : v_(v), xdv_(std::move(xdv)) {}

  std::optional<double> fraction() override {
    return v_.gtkpolyglot ? v_.gtkpolyglot->table().getFraction() : std::nullopt;
  }
  void setFraction(double f) override {
    if (v_.gtkpolyglot) v_.gtkpolyglot->set_fraction(f);
  }
  // Each failure handled here comes back as an empty count with a message instead of an exception.
  // The outcome tests run from the outside in: an empty run first, then how it ended, then its
  // job, because run->job->res may only be read once a job is known to exist.
  DiglotTrial trial() override {
    if (!v_.callback) return {std::nullopt, _("the window cannot print")};
    std::optional<PrintRun> run;
    try {
      run = (*v_.callback)(v_, {.maxruns = 1, .noview = true});
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
    if (!run || run->outcome.kind == JobOutcome::Kind::LockHeld)
      return {std::nullopt, _("another print is running; try again when it has finished")};
    if (run->outcome.kind == JobOutcome::Kind::StoppedEarly || !run->job)
      return {std::nullopt, _("the print stopped before typesetting")};
    if (run->job->res != 0)
      return {std::nullopt, f_("the print ended with result {n}", {{"n", std::to_string(run->job->res)}})};
    try {
      // A cover spread shipped after the book is no page of the book.
      return {static_cast<double>(xdvibookpages(xdv_)), ""};
    } catch (const std::exception& e) {
      return {std::nullopt, e.what()};
    }
  }
  // The measuring flag is dropped before printing, so this last print runs as an ordinary one with
  // default options, unlike the trials. An exception is shown to the user and goes no further.
  void finalPrint() override {
    v_.isDiglotMeasuring = false;
    if (!v_.callback) return;
    try {
      (*v_.callback)(v_, {});
    } catch (const std::exception& e) {
      v_.doError(_("The print after adjusting the column widths failed"), e.what());
    }
  }
  void stopped(const std::string& message) override { v_.doError(message); }

 private:
  GtkViewModel& v_;
  fs::path xdv_;
};

}  // namespace

// Old rows are cleared even when the diglot is off. The setup object is built and packed into its
// box only the first time; later calls reuse it, which keeps a second table from being added. A
// given configuration name is applied before the rows are loaded.
void GtkViewModel::loadPolyglotSettings(const std::optional<std::string>& config) {
  if (gtkpolyglot) gtkpolyglot->clear_polyglot_treeview();
  if (!truthy(get("c_diglot", false, {.skipmissing = true}))) return;
  if (!gtkpolyglot) {
    GObject* tv = object("tv_polyglot");
    GObject* box = object("bx_polyglot");
    if (!tv || !GTK_IS_TREE_VIEW(tv) || !box || !GTK_IS_BOX(box)) return;
    gtkpolyglot = std::make_shared<PolyglotSetup>(*this, GTK_TREE_VIEW(tv));
    gtk_box_pack_start(GTK_BOX(box), gtkpolyglot->widget(), TRUE, TRUE, 0);
  }
  if (config) gtkpolyglot->changeConfigName(*config);
  gtkpolyglot->load_polyglots_into_treeview();
}

namespace {

// The value of every setting the window shows, by widget id.
std::map<std::string, SettingValue> shownSettings(GtkViewModel& v) {
  std::map<std::string, SettingValue> out;
  for (const auto& k : v.keys().entries())
    if (k.widget && !k.widget->starts_with("_") && v.object(*k.widget))
      out.emplace(*k.widget, v.get(*k.widget, {}, {.skipmissing = true}));
  return out;
}

}  // namespace

// Switching on compares the settings before and after and keeps each difference as a pair of old
// and new value. For example, c_doublecolumn going from false to true is kept as {false, true};
// switching off sets it to false only if it still reads true. While a configuration loads, only
// the visibility and tab colours are updated.
bool GtkViewModel::onDiglotClicked(const SignalCall&) {
  sensiVisible("c_diglot");
  colorTabs();
  if (loadingConfig) return false;
  if (truthy(get("c_diglot", false))) {
    // This snapshot has to come before the table, the secondary view and the column setting below,
    // since each may change settings that must be restorable.
    const std::map<std::string, SettingValue> before = shownSettings(*this);
    diglotTook_.clear();
    declinedConfigs_.clear();
    loadPolyglotSettings();
    // Having no usable secondary text is not fatal: the error is logged and the diglot stays on.
    try {
      createDiglotView("R");
    } catch (const Error& e) {
      MW_DEBUG(logger(), std::string("No secondary text yet: ") + e.what());
    }
    // (The tables grey out the column choice while the diglot is on, and
    // give it back when it goes off unless the layout is locked.)
    set("c_doublecolumn", true);
    for (const auto& [id, now] : shownSettings(*this)) {
      auto was = before.find(id);
      if (id != "c_diglot" && was != before.end() && was->second != now) diglotTook_[id] = {was->second, now};
    }
  } else {
    setPrintBtnStatus(DiglotBlock);
    diglotViews.clear();
    // What turning it on changed goes back, unless the user has changed it
    // since.
    for (const auto& [id, took] : std::exchange(diglotTook_, {}))
      if (get(id, {}, {.skipmissing = true}) == took.second) set(id, took.first);
  }
  updateWindowTitle();
  set("c_layoutAnalysis", false);
  try {
    loadPics({.mustLoad = false, .force = true});
  } catch (const Error& e) {
    MW_WARNING(logger(), std::string("Pictures not reloaded: ") + e.what());
  }
  return false;
}

void GtkViewModel::changeBtnLabel(std::string_view id, const std::string& label) {
  GObject* o = object(id);
  if (!o || !GTK_IS_BUTTON(o)) return;
  gtk_widget_hide(GTK_WIDGET(o));
  gtk_button_set_label(GTK_BUTTON(o), label.c_str());
  gtk_widget_show(GTK_WIDGET(o));
}

// Returns false, with nothing changed, when the code has no view or a project is absent. The
// secondary is saved and the present project and configuration are noted in otherDiglot before the
// selectors change, because afterwards the window no longer shows where to return to.
bool GtkViewModel::switchToDiglot(const std::string& code) {
  std::shared_ptr<ViewModel> secondary = diglotViews.get(code).value_or(nullptr);
  if (!secondary || !secondary->project || !project) return false;
  secondary->saveConfig();
  otherDiglot = std::make_pair(project->prjid, cfgid.value_or("Default"));
  const std::string prjid = secondary->project->prjid;
  const std::string cfg = secondary->cfgid.value_or("Default");
  changeBtnLabel("b_print", _("Return to Primary"));
  ui().setVisible("b_print2ndDiglotText", true);
  ui().setSensitive("b_reprint", false);
  ui().set("fcb_project", prjid);
  ui().set("ecb_savedConfig", cfg);
  set("c_layoutAnalysis", false);
  return true;
}

// Auto-adjust is offered for up to two rows; a third disables it. The merge mode is read before
// its list is replaced, then fitted to the new row count, with "scores" standing in for an empty
// choice.
void GtkViewModel::update_diglot_polyglot_UI() {
  const std::size_t n = gtkpolyglot ? gtkpolyglot->rowCount() : 0;
  ui().setSensitive("btn_adjust_diglot", n < 3);
  const std::string current = heldText(ui().get("fcb_diglotMerge", std::string()));
  ui().setRows("fcb_diglotMerge", mergeModes(n));
  ui().set("fcb_diglotMerge", keptMergeMode(current.empty() ? "scores" : current, n));
}

bool GtkViewModel::onDiglotAutoAdjust(const SignalCall& call) {
  GtkToggleButton* btn = toggleOf(call, *this);
  // Setting a toggle button emits its signal and can re-enter this handler, so the state is
  // changed only when it differs.
  auto press = [btn](bool on) {
    if (btn && gtk_toggle_button_get_active(btn) != on) gtk_toggle_button_set_active(btn, on);
  };
  // A click during a run does not stop it; the button is just pressed in again.
  if (isDiglotMeasuring) {
    press(true);
    return false;
  }
  if (!truthy(get("c_diglot", false)) || !gtkpolyglot) {
    press(false);
    return false;
  }
  if (btn && !gtk_toggle_button_get_active(btn)) return false;  // being released
  isDiglotMeasuring = true;
  press(true);
  std::optional<fs::path> work = printPath();
  std::vector<std::string> bases = baseTeXPDFnames();
  if (!work || bases.empty() || bases.front().empty()) {
    // The flag is cleared before the button is released: a re-entrant call that still saw it set
    // would press the button back in.
    isDiglotMeasuring = false;
    doError(_("The column widths cannot be adjusted: there are no books to print"));
    press(false);
    return false;
  }
  fs::create_directories(*work);
  WindowAdjustHost host(*this, *work / (jobFileStem(bases.front()) + ".xdv"));
  // The backup covers the work folder and its parent, and is handed to the adjustment along with
  // the host.
  PrintFilesBackup backup({*work, work->parent_path()}, bases.front());
  DiglotAdjustEnd end = runDiglotAdjust(host, &backup);
  // Cleared here as well as in finalPrint(), since a run may end without a final print.
  isDiglotMeasuring = false;
  if (end.found)
    MW_INFO(logger(), "Diglot split found: " + std::to_string(end.fraction) + " after " + std::to_string(end.trials) +
                          " trial prints");
  press(false);
  return false;
}

bool GtkViewModel::onPolyglotLayoutFocusOut(const SignalCall&) {
  if (gtkpolyglot) gtkpolyglot->update_layout_preview();
  return false;
}

// The setup is told to release before the pointer is dropped. Handlers here test that pointer, so
// later calls find no table, and loadPolyglotSettings() can build a new one.
void GtkViewModel::releasePolyglotTable() {
  if (!gtkpolyglot) return;
  gtkpolyglot->release();
  gtkpolyglot.reset();
}

bool GtkViewModel::print2ndDiglotTextClicked(const SignalCall&) {
  onOK("b_print2ndDiglotText");
  return false;
}

}  // namespace vellumix
