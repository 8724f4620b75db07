// The window geometry kept in the user settings: read from any settings
// text, then used as the window does (monitor chosen, position clamped,
// written back and read again unchanged).
#include <cstdlib>
#include <vector>

#include "fuzzing.h"
#include "vellumix/windowlogic/windowgeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::expectErrors([&] {
    const auto doc = vellumix::IniDocument::parse(fuzzing::bytes(data, size), "fuzz");
    const std::vector<vellumix::ScreenRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    for (const auto name : {vellumix::MainWindowGeometryName, vellumix::PreviewWindowGeometryName}) {
      const auto g = vellumix::WindowGeometry::fromConfig(doc, name);
      const int idx = vellumix::chooseMonitor(g, monitors);
      if (idx < 0 || idx >= static_cast<int>(monitors.size())) std::abort();
      (void)vellumix::clampOntoMonitor(g.x, g.y, g.width, g.height, monitors[static_cast<std::size_t>(idx)]);
      vellumix::IniDocument out;
      g.toConfig(out, name);
      if (!(vellumix::WindowGeometry::fromConfig(out, name) == g)) std::abort();
    }
  });
  return 0;
}
