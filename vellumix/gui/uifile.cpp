/*
 * Picks the path of the UI definition by trying a fixed order of places.
 */
#include "vellumix/gui/uifile.h"

#include <cstdlib>

#include "markweft/datadir.h"

namespace vellumix {

std::filesystem::path uiDefinitionFile() {
  namespace fs = std::filesystem;
  // An empty value counts as unset; a set one is returned even when no such file exists.
  if (const char* env = std::getenv("VELLUMIX_UI"); env && *env) return env;
  std::error_code ec;
  fs::path candidates[] = {markweft::executableDir() / "vellumix.glade", markweft::dataPath("vellumix.glade"),
#ifdef VELLUMIX_BUILD_UI_FILE
                           fs::path(VELLUMIX_BUILD_UI_FILE),
#endif
  };
  for (const auto& c : candidates)
    if (fs::exists(c, ec)) return c;
  return markweft::dataPath("vellumix.glade");
}

}  // namespace vellumix
