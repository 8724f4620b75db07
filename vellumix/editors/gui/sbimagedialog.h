// The sidebar image dialog (dlg_SBimage): shows an ImageStyle, runs the
// dialog and reads the answer back.  GUI thread only.
#pragma once

#include <functional>

#include "vellumix/editors/imagestyle.h"

namespace vellumix {

class UiPort;

// Shows `style`, runs the dialog through `runDialog` (its response) and on
// OK reads the answer back; true for OK.
bool runImageDialog(UiPort& ui, ImageStyle& style, const std::function<int()>& runDialog);

}  // namespace vellumix
