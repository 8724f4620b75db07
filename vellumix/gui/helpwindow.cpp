/*
 * Builds one reusable window around a read-only text view and shows help text in it, with or
 * without waiting. A waiting call runs a nested main loop, and the window's close handler ends
 * that loop. Closing hides the window rather than destroying it, so the text can still be read and
 * the window shown again.
 */
#include "vellumix/gui/helpwindow.h"

#include <gtk/gtk.h>

namespace vellumix {

HelpTextViewWindow::HelpTextViewWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // GTK holds its own reference to a top-level window, so this adds one for the object. The
  // destructor therefore has to both destroy the window and release it.
  g_object_ref_sink(window_);
  gtk_window_set_title(GTK_WINDOW(window_), "VelluMix help");
  gtk_window_set_default_size(GTK_WINDOW(window_), 580, 740);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_hexpand(scroll, TRUE);
  gtk_widget_set_vexpand(scroll, TRUE);
  view_ = gtk_text_view_new();
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view_), TRUE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), FALSE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view_), 8);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view_), 8);
  gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view_), 6);
  gtk_container_add(GTK_CONTAINER(scroll), view_);
  gtk_container_add(GTK_CONTAINER(window_), scroll);
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer self) -> gboolean {
                     auto* me = static_cast<HelpTextViewWindow*>(self);
                     gtk_widget_hide(w);
                     // gtk_main_quit may run only for a loop that print_message started; after a
                     // plain show it would end somebody else's loop.
                     if (me->looping_) {
                       me->looping_ = false;
                       gtk_main_quit();
                     }
                     // TRUE stops GTK's default answer to a close, which would destroy the window.
                     return TRUE;
                   }),
                   this);
}

HelpTextViewWindow::~HelpTextViewWindow() {
  gtk_widget_destroy(window_);
  g_object_unref(window_);
}

void HelpTextViewWindow::show(const std::string& message) {
  GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  gtk_text_buffer_set_text(buf, message.c_str(), static_cast<int>(message.size()));
  gtk_widget_show_all(window_);
}

void HelpTextViewWindow::print_message(const std::string& message) {
  show(message);
  looping_ = true;
  gtk_main();
}

// The buffer returns a newly allocated string, so it is copied and then freed.
std::string HelpTextViewWindow::text() const {
  GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  gchar* s = gtk_text_buffer_get_text(buf, &a, &b, TRUE);
  std::string out(s);
  g_free(s);
  return out;
}

}  // namespace vellumix
