// The window's errors, status line and Print action.
#include "vellumix/gui/gtkview.h"

namespace vellumix {

void GtkViewModel::doStatus(const std::string&) {}

bool GtkViewModel::onHideStatusMsgClicked(const SignalCall&) { return false; }

void GtkViewModel::setPrintBtnStatus(int, const std::string&) {}

bool GtkViewModel::checkFontsMissing() { return false; }

void GtkViewModel::onOK(std::string_view) {}

bool GtkViewModel::onOKClicked(const SignalCall& call) {
  onOK(call.emitterId);
  return false;
}

}  // namespace vellumix
