#include "vellumix/gui/gtkutils.h"

#include <gtk/gtk.h>

namespace vellumix {

bool guiAvailable() { return gtk_init_check(nullptr, nullptr); }

}  // namespace vellumix
