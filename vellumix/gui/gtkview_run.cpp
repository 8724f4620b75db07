// The window's main loop: running the application, the one-second monitor
// of worker errors, quitting and waiting for a worker.
#include <gtk/gtk.h>

#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowplacement.h"

namespace vellumix {

void GtkViewModel::run(const PrintCallback& cb) { callback = cb; }

void GtkViewModel::firstMethod() {}

bool GtkViewModel::monitor() { return true; }

bool GtkViewModel::onDestroy(const SignalCall&) { return false; }

bool GtkViewModel::onMainAppWinDeleted(const SignalCall&) {
  saveWindowGeometry(*this);
  // The window stays (the builder owns it); closing it ends the main loop.
  if (mainapp) gtk_widget_hide(mainapp);
  if (gtk_main_level() > 0) gtk_main_quit();
  return true;
}

bool GtkViewModel::onCancel(const SignalCall&) { return false; }

bool GtkViewModel::onKeyPress(const SignalCall&) { return false; }

void GtkViewModel::doSysError(const std::exception&) {}

void GtkViewModel::waitThread(std::thread& thread) {
  if (thread.joinable()) thread.join();
}

}  // namespace vellumix
