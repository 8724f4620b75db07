// Small helpers of the GTK front end.
#pragma once

namespace vellumix {

// Whether a display can be opened (initialises GTK when it can).
bool guiAvailable();

}  // namespace vellumix
