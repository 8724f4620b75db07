/*
 * Fills the dialog from the style, runs it, and calls readBack only after an OK response.
 */
#include "vellumix/editors/gui/sbimagedialog.h"

#include <gtk/gtk.h>

#include "vellumix/windowlogic/uiport.h"

namespace vellumix {

bool runImageDialog(UiPort& ui, ImageStyle& style, const std::function<int()>& runDialog) {
  style.show(ui);
  if (runDialog() != GTK_RESPONSE_OK) return false;
  style.readBack(ui);
  return true;
}

}  // namespace vellumix
