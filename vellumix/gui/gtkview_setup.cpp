// Building the window and filling it from the user settings.
#include "vellumix/gui/gtkview.h"

namespace vellumix {

bool GtkViewModel::setup_ini() { return true; }

}  // namespace vellumix
