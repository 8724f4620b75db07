/*
 * Drives a GTK interface from inside a test, on the thread that turns the main loop. Dialog
 * answers, accessible clicks and user steps are queued as timeouts or idle calls, so they act only
 * while something turns that loop: pump(), UserSteps::run() or a dialog's own loop. An answer
 * therefore has to be armed before the call that runs the dialog. Widgets are found by walking the
 * tree, and pictures are drawn into a cairo image after a fresh paint. Logged warnings may come
 * from other threads, so their list is guarded by a mutex.
 */
#include "support/guitesting.h"

#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <functional>
#include <mutex>

#include "support/testsupport.h"

namespace guitesting {

bool displayAvailable() {
  // The static runs GTK's start-up once, on the first call; later calls return the remembered
  // result.
  static const bool ok = gtk_init_check(nullptr, nullptr);
  return ok;
}

// Returns once nothing is pending and does not wait for timeouts that are not due yet.
void pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

namespace {

// Owned by the timeout source, which deletes it when it is removed. The record is shared with the
// test, so it outlives the watch.
struct Watch {
  int response;
  std::shared_ptr<DialogSeen> seen;
  std::string screenshot;
  const ::testing::TestInfo* test;  // the test that waits for the dialog
};

gboolean answerIfShown(gpointer data) {
  auto* w = static_cast<Watch*>(data);
  // A test that ended without its dialog: its watch must not answer the
  // next test's.
  if (::testing::UnitTest::GetInstance()->current_test_info() != w->test) return G_SOURCE_REMOVE;
  // The list is ours to free, but the windows in it are not referenced.
  GList* tops = gtk_window_list_toplevels();
  GtkDialog* found = nullptr;
  for (GList* l = tops; l; l = l->next) {
    // A dialog that is built but not yet mapped is passed over; the timer stays and looks again 20
    // ms later.
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)) && gtk_window_get_modal(GTK_WINDOW(l->data))) {
      found = GTK_DIALOG(l->data);
      break;
    }
  }
  g_list_free(tops);
  if (!found) return G_SOURCE_CONTINUE;
  if (const char* t = gtk_window_get_title(GTK_WINDOW(found))) w->seen->title = t;
  if (GTK_IS_MESSAGE_DIALOG(found)) {
    gchar* text = nullptr;
    gchar* secondary = nullptr;
    // g_object_get hands out copies of the strings, which are freed below; either may be null.
    g_object_get(found, "text", &text, "secondary-text", &secondary, nullptr);
    w->seen->text = text ? text : "";
    w->seen->secondary = secondary ? secondary : "";
    g_free(text);
    g_free(secondary);
  }
  // This turns the main loop inside the callback. GLib does not dispatch a source again while its
  // own callback runs, so the dialog is not answered twice.
  if (!w->screenshot.empty()) screenshot(GTK_WIDGET(found), w->screenshot);
  // The record is complete before the response goes out, because response handlers run inside that
  // call and may destroy the dialog.
  w->seen->answered = true;
  gtk_dialog_response(found, w->response);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::shared_ptr<DialogSeen> answerNextDialog(int response, const std::string& screenshot) {
  auto* w = new Watch{response, std::make_shared<DialogSeen>(), screenshot,
                      ::testing::UnitTest::GetInstance()->current_test_info()};
  // Taken before the timer owns the watch. If no dialog comes, the caller's record keeps answered
  // at false.
  auto seen = w->seen;
  g_timeout_add_full(G_PRIORITY_DEFAULT, 20, answerIfShown, w, [](gpointer p) { delete static_cast<Watch*>(p); });
  return seen;
}

namespace {

// Searches depth first, a widget before its children, and stops at the first match. A null root
// gives null.
GtkWidget* findIn(GtkWidget* w, const std::function<bool(GtkWidget*)>& match) {
  if (!w) return nullptr;
  if (match(w)) return w;
  GtkWidget* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = kids; l && !found; l = l->next) found = findIn(GTK_WIDGET(l->data), match);
    g_list_free(kids);
  }
  // Tab labels are not among a notebook's children, so they are searched separately, after the
  // pages.
  if (!found && GTK_IS_NOTEBOOK(w)) {
    GtkNotebook* nb = GTK_NOTEBOOK(w);
    for (int i = 0; i < gtk_notebook_get_n_pages(nb) && !found; ++i)
      found = findIn(gtk_notebook_get_tab_label(nb, gtk_notebook_get_nth_page(nb, i)), match);
  }
  return found;
}

}  // namespace

GtkWidget* findWidget(GtkWidget* root, std::string_view id) {
  return findIn(root, [&](GtkWidget* w) {
    const gchar* name = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
    // The null check comes first, since comparing a string_view with a null pointer is undefined.
    return name && id == name;
  });
}

GtkWidget* findByAccessibleId(GtkWidget* root, std::string_view id) {
  return findIn(root, [&](GtkWidget* w) {
    AtkObject* acc = gtk_widget_get_accessible(w);
    const gchar* aid = acc ? atk_object_get_accessible_id(acc) : nullptr;
    return aid && id == aid;
  });
}

namespace {

// Turns the main loop until the window has been laid out and painted once
// more: a window whose size is still to be worked out cannot be drawn.
void waitForPaint(GtkWidget* window) {
  GdkFrameClock* clock = gtk_widget_get_mapped(window) ? gtk_widget_get_frame_clock(window) : nullptr;
  if (!clock) return;
  bool painted = false;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* done) { *done = true; }), &painted);
  // Asks for a frame; an idle clock would otherwise have no reason to paint.
  gtk_widget_queue_draw(window);
  // The frame clock ticks on its own; the wake-ups and the bound only keep
  // a clock that never paints from holding the test for ever.
  guint wake = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Each turn blocks until an event, and the timer above supplies one every 20 ms, so 500 turns
  // last about 10 seconds at most when nothing else happens.
  for (int turns = 0; !painted && turns < 500; ++turns) gtk_main_iteration_do(TRUE);
  g_source_remove(wake);
  // The handler writes to a local variable, so it must be gone before this function returns.
  g_signal_handler_disconnect(clock, id);
  pump();
}

// A tree view draws its column titles only onto the screen, not when the
// window is drawn into a picture: draw each shown title over it, cut to the
// list's own area.
void drawColumnTitles(GtkWidget* w, GtkWidget* window, cairo_t* cr) {
  if (!gtk_widget_is_drawable(w)) return;
  if (GTK_IS_TREE_VIEW(w) && gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(w))) {
    int tx = 0, ty = 0;
    if (!gtk_widget_translate_coordinates(w, window, 0, 0, &tx, &ty)) return;
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(w));
    for (GList* l = columns; l; l = l->next) {
      GtkTreeViewColumn* col = GTK_TREE_VIEW_COLUMN(l->data);
      GtkWidget* title = gtk_tree_view_column_get_button(col);
      int x = 0, y = 0;
      if (!gtk_tree_view_column_get_visible(col) || !title || !gtk_widget_is_drawable(title) ||
          !gtk_widget_translate_coordinates(title, window, 0, 0, &x, &y))
        continue;
      cairo_save(cr);
      // The clip is set in window coordinates, before the translation. With a list at x 10 that is
      // 200 wide, a title at x 180 that is 60 wide is drawn only up to x 210.
      cairo_rectangle(cr, tx, ty, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
      cairo_clip(cr);
      cairo_translate(cr, x, y);
      gtk_widget_draw(title, cr);
      // Undoes both clip and translation, so the next title starts from window coordinates again.
      cairo_restore(cr);
    }
    g_list_free(columns);
    return;
  }
  if (!GTK_IS_CONTAINER(w)) return;
  struct Walk {
    GtkWidget* window;
    cairo_t* cr;
  } walk{window, cr};
  // Unlike a walk over the ordinary children, forall also visits internal ones. It returns after
  // the last child, so the walk data can live on the stack.
  gtk_container_forall(
      GTK_CONTAINER(w),
      +[](GtkWidget* child, gpointer data) {
        auto* k = static_cast<Walk*>(data);
        drawColumnTitles(child, k->window, k->cr);
      },
      &walk);
}

}  // namespace

std::filesystem::path screenshot(GtkWidget* window, const std::string& name) {
  gtk_widget_show(window);
  pump();
  waitForPaint(window);
  // Measured only after the paint, since layout may still change the size before it.
  int w = gtk_widget_get_allocated_width(window);
  int h = gtk_widget_get_allocated_height(window);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  drawColumnTitles(window, window, cr);
  cairo_destroy(cr);
  auto dir = testsupport::binaryDir() / "screenshots";
  std::filesystem::create_directories(dir);
  auto path = dir / (name + ".png");
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  return path;
}

bool writePicture(const std::filesystem::path& file, int w, int h, unsigned rgba, const char* type) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // The picture has no alpha channel, so the lowest byte of rgba has no effect: 0xFF0000FF gives
  // plain red.
  GdkPixbuf* pix = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(pix, rgba);
  bool saved = gdk_pixbuf_save(pix, file.string().c_str(), type, nullptr, nullptr);
  g_object_unref(pix);
  return saved;
}

namespace {

// Guards warningsSeen, which is global because the log handler is a plain function that gets no
// object.
std::mutex warningsMu;
std::vector<std::string> warningsSeen;

void keepWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // The level is a set of flags that may carry others besides the severity, so bits are tested
  // rather than compared.
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::lock_guard<std::mutex> lock(warningsMu);
    warningsSeen.push_back(std::string(domain ? domain : "") + ((level & G_LOG_LEVEL_CRITICAL) ? "-CRITICAL: " : "-WARNING: ") +
                           (message ? message : ""));
  }
  // Every message is passed on, kept or not, and the lock is already released here.
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

ToolkitWarnings::ToolkitWarnings() {
  std::lock_guard<std::mutex> lock(warningsMu);
  warningsSeen.clear();
  g_log_set_default_handler(keepWarning, nullptr);
}

ToolkitWarnings::~ToolkitWarnings() { g_log_set_default_handler(g_log_default_handler, nullptr); }

std::vector<std::string> ToolkitWarnings::messages() const {
  std::lock_guard<std::mutex> lock(warningsMu);
  return warningsSeen;
}

// True means that the click was queued, not that it has happened; the loop must turn first.
bool clickAccessibly(GtkWidget* w) {
  AtkObject* acc = w ? gtk_widget_get_accessible(w) : nullptr;
  if (!acc || !ATK_IS_ACTION(acc) || atk_action_get_n_actions(ATK_ACTION(acc)) < 1) return false;
  if (!gtk_widget_is_sensitive(w) || !gtk_widget_get_visible(w)) return false;
  // The action comes as a message of its own, as over the bus: a dialog it
  // runs turns the main loop while the caller goes on.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        atk_action_do_action(ATK_ACTION(p), 0);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(acc), g_object_unref);
  return true;
}

bool selectTabAccessibly(GtkWidget* notebook, int index) {
  AtkObject* acc = notebook ? gtk_widget_get_accessible(notebook) : nullptr;
  if (!acc || !ATK_IS_SELECTION(acc)) return false;
  return atk_selection_add_selection(ATK_SELECTION(acc), index);
}

bool showPageOfAccessibly(GtkWidget* notebook, GtkWidget* widget) {
  if (!notebook || !widget || !GTK_IS_NOTEBOOK(notebook)) return false;
  GtkNotebook* book = GTK_NOTEBOOK(notebook);
  for (int i = 0; i < gtk_notebook_get_n_pages(book); ++i)
    if (gtk_widget_is_ancestor(widget, gtk_notebook_get_nth_page(book, i))) return selectTabAccessibly(notebook, i);
  return false;
}

namespace {

void tellFocus(GtkWindow* top, bool in) {
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  e->focus_change.in = in;
  // Freeing the event drops a reference to its window, so it is given one of its own. The toplevel
  // must be realized by now.
  e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(top))));
  gtk_widget_send_focus_change(GTK_WIDGET(top), e);
  gdk_event_free(e);
  pump();
}

}  // namespace

namespace {

long windowPid(Display* d, Window w) {
  Atom type;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &n,
                         &after, &data) == Success &&
      data) {
    // Xlib returns 32-bit properties as an array of long, even where a long has 64 bits.
    if (n == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

}  // namespace

bool showsWindow(long pid) {
  if (!displayAvailable()) return false;
  GdkDisplay* display = gdk_display_get_default();
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* d = gdk_x11_display_get_xdisplay(display);
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  bool found = false;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XWindowAttributes a;
    // The pid is compared first, so attributes are asked for only on a match, and map_state is
    // read only once they are filled in.
    found = windowPid(d, kids[i]) == pid && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable;
  }
  if (kids) XFree(kids);
  return found;
}

void giveKeyboardTo(GtkWidget* window) {
  GtkWindow* top = GTK_WINDOW(gtk_widget_get_toplevel(window));
  // Up to 150 rounds of 20 ms, about 3 seconds, with the window presented again every tenth round,
  // or 200 ms.
  for (int i = 0; i < 150 && !gtk_window_is_active(top); ++i) {
    if (i % 10 == 0) gtk_window_present(top);
    g_usleep(20000);
    pump();
  }
  if (!gtk_window_is_active(top)) tellFocus(top, true);
}

void takeKeyboardFrom(GtkWidget* window) { tellFocus(GTK_WINDOW(gtk_widget_get_toplevel(window)), false); }

UserSteps::UserSteps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
  // The timer keeps a pointer to this object, so the object must stay at its address.
  source_ = g_timeout_add(20, reinterpret_cast<GSourceFunc>(&UserSteps::tick), this);
}

UserSteps::~UserSteps() {
  // Non-zero only while the timer is installed; tick() clears it when the timer ends itself.
  if (source_) g_source_remove(source_);
}

// Does at most one step per tick. GLib does not call it again until the step returns, so a step
// that opens a dialog should queue the click, as clickAccessibly() does, for the next step to run
// inside that dialog's loop.
int UserSteps::tick(void* self) {
  auto* s = static_cast<UserSteps*>(self);
  if (s->at_ < s->steps_.size() && s->steps_[s->at_]()) ++s->at_;
  if (s->at_ < s->steps_.size()) return G_SOURCE_CONTINUE;
  s->source_ = 0;
  return G_SOURCE_REMOVE;
}

bool UserSteps::run(int turns) {
  // Each turn waits for the next event at most; the step timer is one.
  for (int i = 0; i < turns && at_ < steps_.size(); ++i) gtk_main_iteration_do(TRUE);
  // Handles what the last step queued, before the caller checks the outcome.
  pump();
  return at_ == steps_.size();
}

}  // namespace guitesting
