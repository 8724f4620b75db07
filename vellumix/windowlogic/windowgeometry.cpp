/*
 * Carries a window's geometry between the user settings and a WindowGeometry record, and works out
 * from that record where the window goes. Reading and writing build their keys the same way, so a
 * changed field name or separator has to change on both sides. chooseMonitor answers an index into
 * the monitor list, and the rectangle at that index can then go to clampOntoMonitor or
 * maximizeStagingPoint. Nothing here keeps state between calls.
 */
#include "vellumix/windowlogic/windowgeometry.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "markweft/ustring.h"

namespace vellumix {

namespace {

constexpr std::string_view Section = "geometry";

std::string key(std::string_view name, std::string_view field) {
  std::string k(name);
  k += '_';
  k += field;
  return k;
}

std::string intText(int v) {
  // An int needs at most 11 characters (-2147483648), so the buffer cannot run out. to_chars
  // writes no terminator, hence the end taken from r.ptr.
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// `into` arrives holding the default and is assigned only once the checks pass, so a missing,
// unreadable or too large value (99999999999) leaves the default in place.
void readInt(const IniDocument& cfg, std::string_view name, std::string_view field, int& into) {
  const auto text = cfg.get(Section, key(name, field));
  if (!text) return;
  const auto v = markweft::parseAsciiInt(markweft::strip(*text));
  if (v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max())
    into = static_cast<int>(*v);
}

}  // namespace

WindowGeometry WindowGeometry::fromConfig(const IniDocument& userconfig, std::string_view name) {
  WindowGeometry g;
  readInt(userconfig, name, "x", g.x);
  readInt(userconfig, name, "y", g.y);
  readInt(userconfig, name, "width", g.width);
  readInt(userconfig, name, "height", g.height);
  if (const auto text = userconfig.get(Section, key(name, "maximized"))) {
    if (const auto b = iniBoolean(*text)) g.maximized = *b;
  }
  readInt(userconfig, name, "monitor", g.monitor);
  readInt(userconfig, name, "mon_x", g.mon_x);
  readInt(userconfig, name, "mon_y", g.mon_y);
  readInt(userconfig, name, "mon_w", g.mon_w);
  readInt(userconfig, name, "mon_h", g.mon_h);
  return g;
}

void WindowGeometry::toConfig(IniDocument& userconfig, std::string_view name) const {
  // Made only when missing, so saving one window leaves the other window's keys alone.
  if (!userconfig.has_section(Section)) userconfig.add_section(std::string(Section));
  const auto put = [&](std::string_view field, int v) { userconfig.set(Section, key(name, field), intText(v)); };
  put("x", x);
  put("y", y);
  put("width", width);
  put("height", height);
  userconfig.set(Section, key(name, "maximized"), maximized ? "True" : "False");
  put("monitor", monitor);
  put("mon_x", mon_x);
  put("mon_y", mon_y);
  put("mon_w", mon_w);
  put("mon_h", mon_h);
  put("outer_w", outer_w);
  put("outer_h", outer_h);
  put("dx", dx);
  put("dy", dy);
}

int chooseMonitor(const WindowGeometry& saved, const std::vector<ScreenRect>& monitors) {
  const ScreenRect want = saved.monitorRect();
  if (want.width > 0 && want.height > 0) {
    // All four numbers must match: a monitor that kept its place but changed its resolution is not
    // found here and the saved index decides. Of two equal rectangles the first is taken.
    const auto it = std::find(monitors.begin(), monitors.end(), want);
    if (it != monitors.end()) return static_cast<int>(it - monitors.begin());
  }
  if (saved.monitor >= 0 && saved.monitor < static_cast<int>(monitors.size())) return saved.monitor;
  // An empty monitor list ends here too, and then 0 is not a valid index into it.
  return 0;
}

ScreenPoint clampOntoMonitor(int x, int y, int width, int height, const ScreenRect& monitor) {
  // In long arithmetic: saved values come from a file people may edit.
  const auto place = [](long long pos, long long size, long long start, long long extent) {
    // The order matters: the far edge is applied last and so wins for a window larger than the
    // monitor. Position 2000 with size 2400 on a monitor from 0 to 1920 stays 2000 here, then
    // drops to 0 + 1920 - 2400 = -480.
    pos = std::max(pos, start);
    pos = std::min(pos, start + extent - size);
    return static_cast<int>(std::clamp<long long>(pos, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
  };
  return {place(x, width, monitor.x, monitor.width), place(y, height, monitor.y, monitor.height)};
}

ScreenPoint maximizeStagingPoint(const ScreenRect& monitor) {
  return {monitor.x + MaximizeStagingOffset, monitor.y + MaximizeStagingOffset};
}

bool previewWanted(std::string_view showPDFmode) { return showPDFmode == "preview"; }

std::vector<RestoreTask> restoreTasks(std::string_view showPDFmode) {
  std::vector<RestoreTask> tasks{{std::string(MainWindowGeometryName), false}};
  if (previewWanted(showPDFmode)) tasks.push_back({std::string(PreviewWindowGeometryName), true});
  return tasks;
}

}  // namespace vellumix
