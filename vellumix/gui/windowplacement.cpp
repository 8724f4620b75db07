/*
 * Records where the application and preview windows are and later puts them back without blocking
 * the main loop. The restore side sets up the preview, then builds a heap-allocated chain of steps
 * that runNext works through, giving each window to a WindowRestorer whose completion callback
 * calls runNext again, so that windows are placed strictly one after another. A restorer moves
 * through idle, signal and timer callbacks that all end in finish(). After the last step a timer
 * brings the application window forward and finally deletes the chain. Chain and restorer hold
 * window references, since a window may be destroyed between callbacks.
 */
#include "vellumix/gui/windowplacement.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "markweft/logging.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/windowlogic/windowsetup.h"

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.window"); }

// The application window and the preview window by the names they are kept under.
constexpr std::pair<std::string_view, const char*> KeptWindows[] = {
    {MainWindowGeometryName, "mainapp_win"},
    {PreviewWindowGeometryName, "dlg_preview"},
};

// Translates a settings name into a widget id; the two differ for the application window, which is
// saved as "vellumix" but built as "mainapp_win". An unknown name gives null, which heldWindow
// accepts.
const char* windowId(std::string_view name) {
  for (const auto& [kept, id] : KeptWindows) {
    if (kept == name) return id;
  }
  return nullptr;
}

// The position in the result is the display's own monitor number, so an index chosen from this
// list can later be compared with monitorIndex(). Without a display the list is empty.
std::vector<ScreenRect> monitorsOf(GdkDisplay* display) {
  std::vector<ScreenRect> out;
  if (!display) return out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

int monitorIndex(GdkDisplay* display, GdkMonitor* monitor) {
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  }
  return -1;
}

// Whether the window is still one of the toolkit's windows: a window that
// was destroyed while held by a reference must not be shown again (that
// would realise what is left of it).
bool stillAlive(GtkWindow* window) {
  // The list belongs to the caller but the windows in it do not, so only the list is freed.
  GList* all = gtk_window_list_toplevels();
  const bool found = g_list_find(all, window) != nullptr;
  g_list_free(all);
  return found;
}

}  // namespace

std::optional<WindowGeometry> geometryOfWindow(GtkWindow* window) {
  if (!window || !gtk_widget_get_realized(GTK_WIDGET(window))) return std::nullopt;
  GdkWindow* gdkwin = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdkwin) return std::nullopt;
  WindowGeometry g;
  gtk_window_get_position(window, &g.x, &g.y);
  gtk_window_get_size(window, &g.width, &g.height);
  GdkDisplay* display = gdk_window_get_display(gdkwin);
  if (GdkMonitor* mon = display ? gdk_display_get_monitor_at_window(display, gdkwin) : nullptr) {
    GdkRectangle r{};
    gdk_monitor_get_geometry(mon, &r);
    // A monitor that is not found gives -1, which is stored as monitor 0.
    g.monitor = std::max(0, monitorIndex(display, mon));
    g.mon_x = r.x;
    g.mon_y = r.y;
    g.mon_w = r.width;
    g.mon_h = r.height;
  }
  // The frame includes the decorations drawn by the window manager. dx and dy keep its offset from
  // the reported position: a frame at x 115 with the window at 120 gives dx = -5. With an empty
  // frame the inner size stands in for the outer one.
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdkwin, &frame);
  if (frame.width > 0 && frame.height > 0) {
    g.outer_w = frame.width;
    g.outer_h = frame.height;
    g.dx = frame.x - g.x;
    g.dy = frame.y - g.y;
  } else {
    g.outer_w = g.width;
    g.outer_h = g.height;
  }
  // Either the toolkit's flag or the window system's state is enough to count as maximised.
  g.maximized = gtk_window_is_maximized(window) ||
                (gdk_window_get_state(gdkwin) & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return g;
}

// ---- WindowRestorer ----

WindowRestorer::WindowRestorer(GdkScreen* screen, GtkWindow* window, std::string name, WindowGeometry saved,
                               std::function<void()> onDone)
    : screen_(screen), dialog_(window), name_(std::move(name)), geom_(saved), onDone_(std::move(onDone)) {
  // This reference keeps the pointer valid for stillAlive() even if the window is destroyed while
  // a callback is pending.
  if (dialog_) g_object_ref(dialog_);
  GdkScreen* scr = screen_ ? screen_ : (dialog_ ? gtk_window_get_screen(dialog_) : gdk_screen_get_default());
  const auto monitors = monitorsOf(scr ? gdk_screen_get_display(scr) : nullptr);
  targetIdx_ = chooseMonitor(geom_, monitors);
  // With no monitors the list size is 0, so a target of 0 fails this test and the window is later
  // left unmoved.
  if (targetIdx_ < static_cast<int>(monitors.size())) {
    targetRect_ = monitors[static_cast<std::size_t>(targetIdx_)];
    haveMonitor_ = true;
  }
}

WindowRestorer::~WindowRestorer() {
  if (dialog_) g_object_unref(dialog_);
}

void WindowRestorer::run(GdkScreen* screen, GtkWindow* window, std::string name, WindowGeometry saved,
                         std::function<void()> onDone) {
  // Here the callback runs before run() returns, so callers must have their own state updated
  // before calling.
  if (!window) {
    if (onDone) onDone();
    return;
  }
  (new WindowRestorer(screen, window, std::move(name), saved, std::move(onDone)))->start();
}

void WindowRestorer::start() {
  // A window already realised may not send another map-event, so its placement starts from an idle
  // call instead.
  if (gtk_widget_get_realized(GTK_WIDGET(dialog_))) {
    g_idle_add(&WindowRestorer::onIdleStart, this);
  } else {
    handlerId_ = g_signal_connect(dialog_, "map-event", G_CALLBACK(&WindowRestorer::onMapped), this);
  }
}

int WindowRestorer::onIdleStart(void* self) {
  static_cast<WindowRestorer*>(self)->place();
  return G_SOURCE_REMOVE;
}

int WindowRestorer::onMapped(GtkWidget*, GdkEvent*, void* self) {
  auto* r = static_cast<WindowRestorer*>(self);
  // The connection has to go before place() runs, because place() may store its configure-event
  // connection in the same field, and a later mapping must not place the window again.
  if (r->handlerId_) {
    g_signal_handler_disconnect(r->dialog_, r->handlerId_);
    r->handlerId_ = 0;
  }
  r->place();
  return FALSE;
}

void WindowRestorer::place() {
  // finish() is still called for a destroyed window, so that the callback runs and the remaining
  // windows get their turn.
  if (!stillAlive(dialog_)) {
    finish();
    return;
  }
  if (!geom_.maximized) {
    gtk_window_unmaximize(dialog_);
    // Clearing any size request lets the window shrink to a saved size smaller than that request.
    gtk_widget_set_size_request(GTK_WIDGET(dialog_), -1, -1);
    // A size of none or less (an edited settings file) leaves the window's own.
    if (geom_.width > 0 && geom_.height > 0) gtk_window_resize(dialog_, geom_.width, geom_.height);
    // The toolkit reports the new size only once the window system has
    // answered; until then the size asked for, but never below the smallest
    // the window accepts, is the size the window gets.
    int w = 0;
    int h = 0;
    gtk_window_get_size(dialog_, &w, &h);
    if (geom_.width > 0 && geom_.height > 0) {
      GtkRequisition least{};
      gtk_widget_get_preferred_size(GTK_WIDGET(dialog_), &least, nullptr);
      w = std::max(geom_.width, least.width);
      h = std::max(geom_.height, least.height);
    }
    gtk_window_set_role(dialog_, ("vellumix-" + name_).c_str());
    if (haveMonitor_) {
      // The clamp uses the size the window will get: a 640 wide window saved at x = 1500 on a 1600
      // wide monitor goes to x = 960.
      const ScreenPoint p = clampOntoMonitor(geom_.x, geom_.y, w, h, targetRect_);
      gtk_window_move(dialog_, p.x, p.y);
    } else {
      MW_DEBUG(logger(), "No monitor to place " + name_ + " on");
    }
    finish();
    return;
  }
  // A window manager maximises a window on the monitor it is on, so the window is first made
  // normal and moved to the target. The move is only a request, so maximising waits for a
  // configure event or the timer, whichever comes first.
  gtk_window_unmaximize(dialog_);
  if (haveMonitor_) {
    const ScreenPoint p = maximizeStagingPoint(targetRect_);
    gtk_window_move(dialog_, p.x, p.y);
  }
  handlerId_ = g_signal_connect(dialog_, "configure-event", G_CALLBACK(&WindowRestorer::onConfigure), this);
  timeoutId_ = g_timeout_add(MaximizeFallbackMs, &WindowRestorer::onTimeout, this);
}

int WindowRestorer::onConfigure(GtkWidget*, GdkEventConfigure*, void* self) {
  auto* r = static_cast<WindowRestorer*>(self);
  if (r->finished_) return FALSE;
  GdkWindow* gdkwin = gtk_widget_get_window(GTK_WIDGET(r->dialog_));
  GdkDisplay* display = gdkwin ? gdk_window_get_display(gdkwin) : nullptr;
  GdkMonitor* mon = display ? gdk_display_get_monitor_at_window(display, gdkwin) : nullptr;
  // Events that find the window on another monitor are ignored, and the connection stays open for
  // the next one.
  if (mon && monitorIndex(display, mon) == r->targetIdx_) {
    gtk_window_maximize(r->dialog_);
    r->finish();
  }
  return FALSE;  // other handlers see the event too
}

int WindowRestorer::onTimeout(void* self) {
  auto* r = static_cast<WindowRestorer*>(self);
  // Clearing the id keeps finish() from removing the source that is now running; the return value
  // removes it.
  r->timeoutId_ = 0;  // the source ends with this call
  if (!r->finished_) {
    if (stillAlive(r->dialog_)) gtk_window_maximize(r->dialog_);
    r->finish();
  }
  return G_SOURCE_REMOVE;
}

// Both the event and the timer can lead here, so a second call does nothing. Whatever is still
// pending is cancelled because it holds a pointer to this object, and deletion is left to an idle
// call because the calling member functions are still running on it.
void WindowRestorer::finish() {
  if (finished_) return;
  finished_ = true;
  if (handlerId_) {
    g_signal_handler_disconnect(dialog_, handlerId_);
    handlerId_ = 0;
  }
  if (timeoutId_) {
    g_source_remove(timeoutId_);
    timeoutId_ = 0;
  }
  g_idle_add(&WindowRestorer::onIdleDone, this);
}

int WindowRestorer::onIdleDone(void* self) {
  auto* r = static_cast<WindowRestorer*>(self);
  // The callback is moved out first because it must outlive the restorer; running it last means
  // that the next restorer starts after this one has released its window.
  std::function<void()> done = std::move(r->onDone_);
  delete r;
  if (done) done();
  return G_SOURCE_REMOVE;
}

// ---- the view's side ----

void saveWindowGeometry(GtkViewModel& view) {
  if (!view.userconfig) return;
  for (const auto& [name, id] : KeptWindows) {
    GObject* obj = view.object(id);
    if (!obj || !GTK_IS_WINDOW(obj)) continue;
    // A window without a geometry is skipped, so nothing is written over its earlier keys.
    if (const auto g = geometryOfWindow(GTK_WINDOW(obj))) g->toConfig(*view.userconfig, name);
  }
}

namespace {

// The windows to place and the window to present, each held by a
// reference, so that the chain outlives nothing it uses when the window
// model goes before its timers have run.
struct RestoreChain {
  struct Step {
    RestoreTask task;
    GtkWindow* window = nullptr;
  };
  std::shared_ptr<IniDocument> userconfig;
  std::vector<Step> steps;
  std::size_t next = 0;
  GtkWindow* app = nullptr;
  std::function<void()> fitPreviewPage;
  int ticks = 0;

  // Gives back the references taken by heldWindow(). The application window can be held twice,
  // once as a step and once as `app`, and each is released separately.
  ~RestoreChain() {
    for (const auto& s : steps) {
      if (s.window) g_object_unref(s.window);
    }
    if (app) g_object_unref(app);
  }
};

GtkWindow* heldWindow(GtkViewModel& view, const char* id) {
  GObject* obj = id ? view.object(id) : nullptr;
  if (!obj || !GTK_IS_WINDOW(obj)) return nullptr;
  g_object_ref(obj);
  return GTK_WINDOW(obj);
}

int presentTick(void* data) {
  auto* chain = static_cast<RestoreChain*>(data);
  // Ticks count from 1. The first one presentsOnTick() refuses ends the timer and frees the chain,
  // so nothing may use the chain after that.
  ++chain->ticks;
  if (!presentsOnTick(chain->ticks)) {
    delete chain;
    return G_SOURCE_REMOVE;
  }
  if (chain->app && stillAlive(chain->app)) {
    gtk_window_present(chain->app);
  } else {
    MW_DEBUG(logger(), "No application window to present");
  }
  return G_SOURCE_CONTINUE;
}

void runNext(RestoreChain* chain) {
  if (chain->next >= chain->steps.size()) {
    g_timeout_add(PresentTimerMs, presentTick, chain);
    return;
  }
  // `next` advances before the restorer starts, because a step without a window calls back at once
  // and re-enters this function. The reference into `steps` stays valid since the vector no longer
  // changes once the chain is running.
  const RestoreChain::Step& step = chain->steps[chain->next++];
  const auto saved =
      chain->userconfig ? WindowGeometry::fromConfig(*chain->userconfig, step.task.name) : WindowGeometry{};
  const bool fits = step.task.fitsPreviewPage;
  WindowRestorer::run(step.window ? gtk_window_get_screen(step.window) : nullptr, step.window, step.task.name, saved,
                      [chain, fits] {
                        if (fits && chain->fitPreviewPage) chain->fitPreviewPage();
                        runNext(chain);
                      });
}

}  // namespace

void restoreWindowGeometry(GtkViewModel& view, std::function<void()> fitPreviewPage) {
  // A mode never chosen is the default one, the preview.
  const std::string mode = readInitChoices(view.userconfig.get()).showPDFmode;
  const bool wanted = previewWanted(mode);
  if (GObject* obj = view.object("dlg_preview"); obj && GTK_IS_WINDOW(obj)) {
    GtkWindow* preview = GTK_WINDOW(obj);
    if (wanted) {
      // The preview is made an independent window: not modal, so the application window still
      // takes input, not tied above it, and not taking the focus when it appears.
      gtk_window_set_modal(preview, FALSE);
      gtk_window_set_keep_above(preview, FALSE);
      gtk_window_set_transient_for(preview, nullptr);
      gtk_window_set_focus_on_map(preview, FALSE);
      // Showing the preview before the chain starts means its restorer finds it realised and need
      // not wait for a map-event.
      if (!gtk_widget_get_visible(GTK_WIDGET(preview))) gtk_widget_show_all(GTK_WIDGET(preview));
    } else if (gtk_widget_get_visible(GTK_WIDGET(preview))) {
      gtk_widget_hide(GTK_WIDGET(preview));
    }
  } else if (wanted) {
    MW_WARNING(logger(), "Error setting up preview window: no window dlg_preview");
  }
  auto* chain = new RestoreChain;
  chain->userconfig = view.userconfig;
  for (auto& task : restoreTasks(mode)) {
    // The window is looked up before the task is moved into the step, as the lookup still needs
    // its name.
    GtkWindow* win = heldWindow(view, windowId(task.name));
    chain->steps.push_back({std::move(task), win});
  }
  chain->app = heldWindow(view, "mainapp_win");
  chain->fitPreviewPage = std::move(fitPreviewPage);
  // From here the chain belongs to the callbacks, and presentTick() deletes it.
  runNext(chain);
}

}  // namespace vellumix
