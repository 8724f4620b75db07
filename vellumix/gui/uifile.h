// Where the window's UI definition file is.
#pragma once

#include <filesystem>

namespace vellumix {

// "vellumix.glade": the file named by VELLUMIX_UI when set; else beside the
// running executable (a build tree assembles it there); else in the data
// folder (an installed copy); else the build tree's copy recorded at build
// time.  The first that exists (the data folder's path when none does).
std::filesystem::path uiDefinitionFile();

}  // namespace vellumix
