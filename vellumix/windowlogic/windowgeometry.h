// Where the window's top-level windows were: their position, size, monitor
// and maximised state, kept in the user settings' [geometry] section, and the
// decisions of putting a window back there (which monitor, which position).
// No toolkit here: the window's side (gui/windowplacement.h) reads the
// toolkit's windows and monitors into these records and acts on the answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellumix/services/ini.h"

namespace vellumix {

// The names the two top-level windows are kept under.
inline constexpr std::string_view MainWindowGeometryName = "vellumix";
inline constexpr std::string_view PreviewWindowGeometryName = "dlg_preview";

// A monitor's (or any) rectangle, in screen pixels.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// One window's geometry.
struct WindowGeometry {
  int x = -1;
  int y = -1;
  int width = 800;   // without the frame
  int height = 600;
  bool maximized = false;
  int monitor = 0;   // index of the monitor that held the window
  int mon_x = 0;     // and its rectangle
  int mon_y = 0;
  int mon_w = 0;
  int mon_h = 0;
  int outer_w = 0;   // size with the frame
  int outer_h = 0;
  int dx = 0;        // the frame's corner relative to the position
  int dy = 0;

  ScreenRect monitorRect() const { return {mon_x, mon_y, mon_w, mon_h}; }

  // The geometry kept under `name` ("vellumix_x", "vellumix_width", ...).
  // Each missing key, and each value that is not a whole number (for
  // `maximized`: not a boolean), gives the field's default; the frame
  // fields are never read back.
  static WindowGeometry fromConfig(const IniDocument& userconfig, std::string_view name);
  // Writes all fourteen fields under `name`, making [geometry] when it is
  // missing; `maximized` as "True" or "False".
  void toConfig(IniDocument& userconfig, std::string_view name) const;

  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The monitor a saved window goes back to: when the saved monitor rectangle
// has a positive size, the first monitor with exactly that rectangle; else
// the saved index when such a monitor exists; else monitor 0.
int chooseMonitor(const WindowGeometry& saved, const std::vector<ScreenRect>& monitors);

// Where a window that is not maximised goes on `monitor`, given the size it
// really got: the saved position raised to the monitor's left (top) edge,
// then lowered so the window's right (bottom) edge is on the monitor; a
// window larger than the monitor ends on its right (bottom) edge.
struct ScreenPoint {
  int x = 0;
  int y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
ScreenPoint clampOntoMonitor(int x, int y, int width, int height, const ScreenRect& monitor);

// Where a maximised window is moved before it is maximised on `monitor`.
ScreenPoint maximizeStagingPoint(const ScreenRect& monitor);

// One window to restore, in order: its name and whether the preview's page
// is fitted to it when it has been placed.
struct RestoreTask {
  std::string name;
  bool fitsPreviewPage = false;
  friend bool operator==(const RestoreTask&, const RestoreTask&) = default;
};
// Whether the preview window takes part, by the Show-PDF mode.
bool previewWanted(std::string_view showPDFmode);
// The windows to restore: the main window, then the preview when wanted.
std::vector<RestoreTask> restoreTasks(std::string_view showPDFmode);

// After the windows are placed, the main window is brought to the front at
// each of the first three ticks of a timer; the timer stops at the fourth.
inline constexpr int PresentTimerMs = 150;
inline constexpr int PresentTicks = 3;
inline constexpr int MaximizeFallbackMs = 250;
inline constexpr int MaximizeStagingOffset = 80;
// Whether tick `n` (from 1) presents the window; false also ends the timer.
inline bool presentsOnTick(int n) { return n >= 1 && n <= PresentTicks; }

}  // namespace vellumix
