// The window as start-up uses it (WindowFrontEnd of startup/startup.h): the
// toolkit is started here, never before, so a batch run needs no display.
#pragma once

#include <memory>

#include "vellumix/startup/startup.h"

namespace vellumix {

// The one way to make the window's front end.
std::unique_ptr<WindowFrontEnd> makeGtkFrontEnd();

}  // namespace vellumix
