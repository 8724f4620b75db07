// The window's main loop: running the application, the one-second monitor
// of worker errors, quitting and waiting for a worker.
#include <gtk/gtk.h>
#include <gtksourceview/gtksource.h>

#include <atomic>
#include <memory>
#include <string>

#include "markweft/logging.h"
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/syntax.h"
#include "vellumix/gui/windowplacement.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/services/font.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/services/utils_i18n.h"
#include "vellumix/services/worker.h"
#include "vellumix/windowlogic/windowrun.h"
#include "vellumix/windowlogic/windowtables.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

gboolean buildLaterOnFirstDraw(GtkWidget* w, cairo_t*, gpointer self) {
  g_signal_handlers_disconnect_by_func(w, reinterpret_cast<gpointer>(buildLaterOnFirstDraw), self);
  static_cast<GtkViewModel*>(self)->buildLaterPartsSoon();
  return FALSE;
}

}  // namespace

// The application object: every start is an instance of its own, and it
// holds itself, so it runs until the window quits it, also while no window
// is open.  Its start puts the application window and its menu in place.
void GtkViewModel::onApplicationStartup() {
  g_application_hold(G_APPLICATION(application));
  g_set_prgname(std::string(ApplicationId).c_str());
  if (mainapp) gtk_application_add_window(application, GTK_WINDOW(mainapp));
  GMenu* menu = _add_mac_menu(application, applicationMenu());
  gtk_application_set_app_menu(application, G_MENU_MODEL(menu));
  g_object_unref(menu);
  // The content was shown whole before the level hid what it leaves out:
  // showing the window must not show that again.
  if (mainapp) {
    g_signal_connect(mainapp, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer) -> gboolean {
                       startupMark("first frame");
                       returnFreeHeapWhenIdle();
                       g_signal_handlers_disconnect_matched(w, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                            GINT_TO_POINTER(1));
                       return FALSE;
                     }),
                     GINT_TO_POINTER(1));
    // What sits below the pages' first screen is built once the first
    // frame is out.
    g_signal_connect(mainapp, "draw", G_CALLBACK(buildLaterOnFirstDraw), this);
    gtk_widget_show(mainapp);
    startupMark("shown");
  }
  firstMethod();
}

namespace {

// The action of a menu item: the operation of the handler table by that name.
struct MenuAction {
  GtkViewModel* view;
  std::string name;
};

void activateMenuAction(GSimpleAction*, GVariant*, gpointer data) {
  auto* a = static_cast<MenuAction*>(data);
  auto handler = a->view->findHandler(a->name);
  if (!handler) return;
  SignalCall call;
  call.signal = "activate";
  a->view->runHandler(*handler, call, a->name);
}

}  // namespace

GMenu* GtkViewModel::_add_mac_menu(GtkApplication* app, const std::vector<MenuEntry>& table, GMenu* parent) {
  GMenu* menu = parent ? parent : g_menu_new();
  for (const auto& entry : table) {
    if (!entry.submenu.empty()) {
      GMenu* sub = _add_mac_menu(app, entry.submenu, g_menu_new());
      g_menu_append_submenu(menu, entry.label.c_str(), G_MENU_MODEL(sub));
      g_object_unref(sub);
      continue;
    }
    if (app && !g_action_map_lookup_action(G_ACTION_MAP(app), entry.action.c_str())) {
      GSimpleAction* action = g_simple_action_new(entry.action.c_str(), nullptr);
      g_signal_connect_data(action, "activate", G_CALLBACK(activateMenuAction), new MenuAction{this, entry.action},
                            [](gpointer p, GClosure*) { delete static_cast<MenuAction*>(p); }, GConnectFlags(0));
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
      g_object_unref(action);
    }
    g_menu_append(menu, entry.label.c_str(), ("app." + entry.action).c_str());
  }
  return menu;
}

void GtkViewModel::buildLaterPartsSoon() {
  if (laterSource_) return;
  // A moment later: the first frame reaches the display before the build
  // keeps the loop busy (an idle call right after the first drawing holds
  // the frame back on the display by as long as the build takes).
  laterSource_ = g_timeout_add(
      300,
      [](gpointer self) -> gboolean {
        auto* view = static_cast<GtkViewModel*>(self);
        view->laterSource_ = 0;
        view->runGuarded([view] { view->buildLaterParts(); });
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkViewModel::makeViewerPages() {
  // The window holds each page's buffer (its view, once made, holds it too).
  for (GtkSourceBuffer* b : buf)
    if (b) g_object_unref(b);
  fileViews.clear();
  buf.clear();
  cursors.clear();
  const auto& specs = viewerPageSpecs();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ViewerPageSpec& page = specs[i];
    cursors.emplace_back(0, 0);
    const bool present = gtk_builder_get_object(builder_, page.id.c_str()) || lazyOwner_.contains(page.id);
    if (page.adjList || !present) {
      // The adjustment-list editor comes with its own page.
      fileViews.emplace_back(nullptr, nullptr);
      buf.push_back(nullptr);
      continue;
    }
    // The text is kept in the buffer from the start; its view is made when
    // the page is built (the Viewer page waits for its first showing).
    GtkSourceBuffer* buffer = gtk_source_buffer_new(nullptr);
    highlightAs(buffer, page.highlightAs);
    fileViews.emplace_back(buffer, nullptr);
    buf.push_back(buffer);
    whenBuilt(page.id, [this, i, buffer](GObject* scrolled) {
      // (A later set of pages has taken this one's place: its buffer stays unshown.)
      if (i < buf.size() && buf[i] == buffer && !fileViews[i].second && GTK_IS_SCROLLED_WINDOW(scrolled))
        makeViewerView(static_cast<int>(i), GTK_WIDGET(scrolled));
    });
  }
}

void GtkViewModel::makeViewerView(int index, GtkWidget* scrolled) {
  const ViewerPageSpec& page = viewerPageSpecs()[static_cast<std::size_t>(index)];
  GtkSourceBuffer* buffer = buf[static_cast<std::size_t>(index)];
  GtkWidget* view = gtk_source_view_new_with_buffer(buffer);
  // The page's place holder gives way to the source view.
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(scrolled))) gtk_container_remove(GTK_CONTAINER(scrolled), old);
  gtk_container_add(GTK_CONTAINER(scrolled), view);
  GtkTextView* tv = GTK_TEXT_VIEW(view);
  gtk_text_view_set_left_margin(tv, 8);
  gtk_text_view_set_top_margin(tv, 6);
  gtk_text_view_set_bottom_margin(tv, 24);
  gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(view), page.lineNumbers);
  gtk_text_view_set_editable(tv, page.editable);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_CHAR);
  g_object_set_data_full(G_OBJECT(view), "pageid", g_strdup(page.id.c_str()), g_free);
  if (!page.styleClass.empty()) gtk_style_context_add_class(gtk_widget_get_style_context(view), page.styleClass.c_str());
  // Focus, editing keys and the edit tracker (gtkview_viewer.cpp).
  gtk_widget_show(view);
  fileViews[static_cast<std::size_t>(index)].second = GTK_SOURCE_VIEW(view);
  connectViewerPage(index, GTK_SOURCE_VIEW(view));
  applyViewerFontSize();
}

void GtkViewModel::run(const PrintCallback& cb) {
  ViewModel::setup_ini();
  callback = cb;
  initFontCache(args && args->nofontcache);
  initialised = true;
  for (std::string_view id : untilProjectChosen()) ui().setSensitive(id, false);
  setPrintBtnStatus(1, _("No project set"));
  updateWindowTitle();
  startupMark("run");
  makeViewerPages();
  makeAdjListView();
  startupMark("viewer pages");
  openPendingProject();
  startupMark("project");
  whenBuilt("tv_fontFamily", [this](GObject*) { setupFontFamilyTree(); });
  startupMark("font tree");
  showContent();
  set_uiChangeLevel(uilevel);
  startupMark("level");
  // The expert options' page is built when it is first shown or asked for.
  indexTeXOptions();
  whenBuilt("gr_texoptions", [this](GObject*) { setupTeXOptions(); });
  startupMark("expert options");
  monitorTimer_ = g_timeout_add(
      1000, [](gpointer self) -> gboolean { return static_cast<GtkViewModel*>(self)->monitor(); }, this);
  startCapture();
  bool englinks = false;
  try {
    englinks = userconfig && userconfig->has_option("init", "englinks") && userconfig->getboolean("init", "englinks");
  } catch (const std::exception& e) {
    MW_WARNING(logger(), std::string("[init] englinks: ") + e.what());
  }
  set("c_useEngLinks", englinks, {.skipmissing = true});
  ui().setSensitive("c_variableLineSpacing", truthy(get("c_noGrid")));
  emptyFontFamilyStore();
  // The narrower note-lines colour button comes with the layout page's look.
  endSplash();
  changed(false);
  if (!application) {
    // The name is the process's: set once, however many windows follow.
    static bool named = false;
    if (!named) g_set_application_name("Vellumix");
    named = true;
    application = gtk_application_new(std::string(ApplicationId).c_str(), G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "startup", G_CALLBACK(+[](GApplication*, gpointer self) {
                       auto* view = static_cast<GtkViewModel*>(self);
                       view->runGuarded([view] { view->onApplicationStartup(); });
                     }),
                     this);
    // Nothing to do when activated: the window is up from the start.
    g_signal_connect(application, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
  }
  startupMark("main loop");
  g_application_run(G_APPLICATION(application), 0, nullptr);
  if (monitorTimer_) g_source_remove(monitorTimer_);
  monitorTimer_ = 0;
}

void GtkViewModel::openPendingProject() {
  if (pendingPid) {
    auto [pid, guid] = *pendingPid;
    pendingPid.reset();
    setPrjid(pid, guid, {.startup = true});
  }
  if (pendingConfig) {
    std::string cfg = *pendingConfig;
    pendingConfig.reset();
    if (project && cfg != cfgid.value_or("")) setConfigId(cfg);
  }
  // Settings given for the start go over the configuration just read.
  auto waiting = std::move(pendingWhenOpened);
  pendingWhenOpened.clear();
  for (auto& fn : waiting) fn();
}

void GtkViewModel::whenOpened(std::function<void()> fn) {
  if (initialised)
    fn();
  else
    pendingWhenOpened.push_back(std::move(fn));
}

void GtkViewModel::showContent() {
  if (!mw) return;
  // One window on screen: the content window's widgets move into the
  // application window, whose size and place are the ones remembered.
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(mw));
  if (mainapp && content && !gtk_bin_get_child(GTK_BIN(mainapp))) {
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(mw), content);
    gtk_container_add(GTK_CONTAINER(mainapp), content);
    g_object_unref(content);
  }
  if (content && gtk_widget_get_parent(content) != mw)
    gtk_widget_show_all(content);
  else
    gtk_widget_show_all(mw);
}

void GtkViewModel::firstMethod() {
  // The configuration name's check (doConfigNameChange) comes with the
  // configuration chooser.
  if (!deleteSavesGeometry_ && mainapp) {
    deleteSavesGeometry_ = true;
    g_signal_connect(mainapp, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       saveWindowGeometry(*static_cast<GtkViewModel*>(self));
                       return FALSE;
                     }),
                     this);
    // A number typed into a field counts once the focus leaves the field,
    // also when the window itself does not hold the keyboard (an assistive
    // tool typed it): the field takes the text before the focus moves on.
    g_signal_connect(mainapp, "set-focus", G_CALLBACK(+[](GtkWindow* win, GtkWidget* next, gpointer) {
                       GtkWidget* was = gtk_window_get_focus(win);
                       if (was && was != next && GTK_IS_SPIN_BUTTON(was)) gtk_spin_button_update(GTK_SPIN_BUTTON(was));
                     }),
                     nullptr);
  }
  // Once placed, the preview fits its pages to its window.
  restoreWindowGeometry(*this, [this] {
    if (PDFViewer* pv = pdf_viewer()) pv->onmaximized();
  });
}

bool GtkViewModel::monitor() {
  // SIGINT or SIGTERM ends the window as its close button does, so that the
  // program can end as it says it will.
  if (stopSignal()) {
    onCancel({});
    return true;
  }
  // Showing an error runs a dialog, inside which the timer fires again: the
  // outer call shows what comes meanwhile.
  if (monitoring_) return true;
  monitoring_ = true;
  for (;;) {
    auto errors = takePendingErrors();
    if (errors.empty()) break;
    for (const auto& e : errors) doError(e.text, e.secondary, e.opts, e.box);
  }
  monitoring_ = false;
  return true;
}

void GtkViewModel::quitMainLoop() {
  if (application) g_application_quit(G_APPLICATION(application));
  else if (gtk_main_level() > 0) gtk_main_quit();
}

bool GtkViewModel::onDestroy(const SignalCall&) {
  finishCapture();
  if (monitorTimer_) g_source_remove(monitorTimer_);
  monitorTimer_ = 0;
  if (mainapp) {
    GtkWidget* win = mainapp;
    mainapp = nullptr;
    gtk_widget_destroy(win);
  }
  quitMainLoop();
  return true;
}

bool GtkViewModel::onMainAppWinDeleted(const SignalCall& call) {
  if (!settleUnsavedChanges()) return true;  // the window stays open
  saveWindowGeometry(*this);
  return onDestroy(call);
}

bool GtkViewModel::settleUnsavedChanges() {
  // A number still being typed counts as typed: the field takes it as
  // leaving it would.
  for (GtkWidget* win : {mainapp, mw})
    if (win && GTK_IS_WINDOW(win))
      if (GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(win)); focus && GTK_IS_SPIN_BUTTON(focus))
        gtk_spin_button_update(GTK_SPIN_BUTTON(focus));
  const bool open = project && !project->prjid.empty();
  const bool autosave = truthy(get("c_autoSave", false, {.skipmissing = true}));
  switch (closingStep(open && isChanged, open && configLocked(), autosave)) {
    case CloseStep::Close:
      return true;
    case CloseStep::Save:
      saveCurrentConfig();
      return true;
    case CloseStep::Ask:
      break;
  }
  switch (askUnsavedChanges()) {
    case UnsavedAnswer::Save:
      saveCurrentConfig();
      return true;
    case UnsavedAnswer::Discard:
      return true;
    case UnsavedAnswer::Cancel:
      break;
  }
  return false;
}

UnsavedAnswer GtkViewModel::askUnsavedChanges() {
  const std::string name = cfgid.value_or(std::string(DefaultConfigName));
  const std::string prjid = project ? project->prjid : std::string();
  GtkWidget* box = gtk_message_dialog_new(mainapp ? GTK_WINDOW(mainapp) : nullptr, GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                          f_("Save the changes to the configuration {cfg} of {prj} before closing?",
                                             {{"cfg", name}, {"prj", prjid}})
                                              .c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                           _("If you close without saving, the changes are lost.").c_str());
  gtk_window_set_title(GTK_WINDOW(box), _("Unsaved changes").c_str());
  const struct {
    const char* label;
    int response;
    const char* id;
  } buttons[] = {{"_Discard", GTK_RESPONSE_REJECT, "btn_unsavedDiscard"},
                 {"_Cancel", GTK_RESPONSE_CANCEL, "btn_unsavedCancel"},
                 {"_Save", GTK_RESPONSE_ACCEPT, "btn_unsavedSave"}};
  for (const auto& b : buttons) {
    GtkWidget* w = gtk_dialog_add_button(GTK_DIALOG(box), _(b.label).c_str(), b.response);
    if (AtkObject* acc = gtk_widget_get_accessible(w)) atk_object_set_accessible_id(acc, b.id);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  if (response == GTK_RESPONSE_ACCEPT) return UnsavedAnswer::Save;
  if (response == GTK_RESPONSE_REJECT) return UnsavedAnswer::Discard;
  return UnsavedAnswer::Cancel;
}

bool GtkViewModel::onCancel(const SignalCall& call) {
  saveWindowGeometry(*this);
  return onDestroy(call);
}

bool GtkViewModel::onKeyPress(const SignalCall& call) {
  if (call.nparams < 1 || !call.params) return false;
  const GValue* event = static_cast<const GValue*>(call.params);
  if (!G_VALUE_HOLDS_BOXED(event)) return false;
  auto* ev = static_cast<GdkEvent*>(g_value_get_boxed(event));
  guint keyval = 0;
  return ev && gdk_event_get_keyval(ev, &keyval) && keyval == GDK_KEY_Escape;
}

void GtkViewModel::doSysError(const std::exception& e) {
  ErrorOptions letter;
  letter.copy2clip = true;
  doError(escapedErrorText(_("An error reached the main loop"), exceptionKind(e), e.what()), std::nullopt, letter);
}

void GtkViewModel::waitThread(std::thread& thread) {
  if (!thread.joinable()) return;
  // The worker's end wakes the main loop, which sleeps until then unless
  // events, timers or queued work come; handlers run meanwhile.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  GMainContext* context = g_main_context_default();
  bool announced = whenWorkerEnds(thread.get_id(), [ended, context] {
    ended->store(true);
    g_main_context_wakeup(context);
  });
  if (announced)
    while (!ended->load()) g_main_context_iteration(context, TRUE);
  thread.join();
}

}  // namespace vellumix
