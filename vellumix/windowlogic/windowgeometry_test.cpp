/*
 * Pins down the saved keys, the fallbacks on reading, the choice of monitor, the clamping
 * arithmetic and the list of windows to restore, using settings built in memory and no real
 * window. The larger tests are tables run through one loop that puts the input into the failure
 * message, so a new case is usually one more row.
 */
#include "vellumix/windowlogic/windowgeometry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumix {
namespace {

TEST(WindowGeometry, WritesAllFourteenKeysUnderTheWindowName) {
  IniDocument cfg;
  WindowGeometry g;
  g.x = 10;
  g.y = -20;
  g.width = 1024;
  g.height = 700;
  g.monitor = 1;
  // mon_y keeps its default of 0 and its key is still expected below, since toConfig writes
  // defaults as well.
  g.mon_x = 1920;
  g.mon_w = 1280;
  g.mon_h = 1024;
  g.outer_w = 1030;
  g.outer_h = 740;
  g.dx = -3;
  g.dy = -37;
  g.toConfig(cfg, "vellumix");
  ASSERT_TRUE(cfg.has_section("geometry"));
  // Compared as an ordered list, so the order of the writes in toConfig counts as well as the
  // names.
  const std::vector<std::string> want{"vellumix_x",      "vellumix_y",       "vellumix_width",   "vellumix_height",
                                      "vellumix_maximized", "vellumix_monitor", "vellumix_mon_x", "vellumix_mon_y",
                                      "vellumix_mon_w",  "vellumix_mon_h",   "vellumix_outer_w", "vellumix_outer_h",
                                      "vellumix_dx",     "vellumix_dy"};
  EXPECT_EQ(cfg.options("geometry"), want);
  EXPECT_EQ(cfg.at("geometry", "vellumix_maximized"), "False");
  EXPECT_EQ(cfg.at("geometry", "vellumix_y"), "-20");
  EXPECT_EQ(cfg.at("geometry", "vellumix_mon_x"), "1920");
  EXPECT_EQ(cfg.at("geometry", "vellumix_dy"), "-37");
  g.maximized = true;
  g.toConfig(cfg, "dlg_preview");
  EXPECT_EQ(cfg.at("geometry", "dlg_preview_maximized"), "True");
  EXPECT_EQ(cfg.options("geometry").size(), 28u);  // the other window's keys stay

  // Read back: the first ten fields come back, the frame fields do not.
  WindowGeometry back = WindowGeometry::fromConfig(cfg, "vellumix");
  // g was set to maximised after the "vellumix" keys were written, so the copy has to undo that.
  // The frame fields go back to 0 because fromConfig does not ask for them.
  WindowGeometry expected = g;
  expected.maximized = false;
  expected.outer_w = expected.outer_h = expected.dx = expected.dy = 0;
  EXPECT_EQ(back, expected);
  // And through the written text.
  const auto reread = IniDocument::parse(cfg.write());
  // Shows that the written "True" is still read as a boolean after a trip through the file text.
  EXPECT_TRUE(WindowGeometry::fromConfig(reread, "dlg_preview").maximized);
}

TEST(WindowGeometry, MissingOrUnreadableKeysGiveTheDefaults) {
  const WindowGeometry dflt;
  // The defaults are spelled out as numbers because the table below compares against dflt itself,
  // and would not notice a changed default.
  EXPECT_EQ(dflt.x, -1);
  EXPECT_EQ(dflt.y, -1);
  EXPECT_EQ(dflt.width, 800);
  EXPECT_EQ(dflt.height, 600);
  struct Case {
    const char* text;
    WindowGeometry want;
  };
  // Changes only the named fields of a default record, so each row also checks that the remaining
  // fields keep their defaults.
  const auto with = [](auto f) {
    WindowGeometry g;
    f(g);
    return g;
  };
  // Goes from no section at all, through another window's key, partial settings and padded values,
  // to unusable ones such as 99999999999, which does not fit an int. The last row holds only frame
  // keys, which must have no effect.
  const std::vector<Case> cases{
      {"", dflt},
      {"[geometry]\n", dflt},
      {"[geometry]\nother_x = 5\n", dflt},
      {"[geometry]\nvellumix_x = 5\nvellumix_maximized = True\n", with([](auto& g) {
         g.x = 5;
         g.maximized = true;
       })},
      {"[geometry]\nvellumix_maximized = yes\nvellumix_width =  1200 \n", with([](auto& g) {
         g.maximized = true;
         g.width = 1200;
       })},
      {"[geometry]\nvellumix_maximized = perhaps\nvellumix_width = wide\nvellumix_height = 1.5\n"
       "vellumix_x = 99999999999\nvellumix_y = \n",
       dflt},
      {"[geometry]\nvellumix_outer_w = 900\nvellumix_dx = 4\n", dflt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WindowGeometry::fromConfig(IniDocument::parse(c.text), "vellumix"), c.want);
  }
}

TEST(WindowGeometry, ChoosesTheMonitorByRectangleThenIndexThenTheFirst) {
  const std::vector<ScreenRect> two{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int monitor;
    ScreenRect rect;
    std::vector<ScreenRect> monitors;
    int want;
  };
  // The row of width 0 fails the size test although its x and height fit the second monitor, and
  // gets 1 from the index alone. The last row has no monitors and still expects 0.
  const std::vector<Case> cases{
      {0, {1920, 0, 1280, 1024}, two, 1},   // the rectangle wins over the index
      {1, {0, 0, 1920, 1080}, two, 0},
      {1, {0, 0, 2560, 1440}, two, 1},      // rectangle gone: the index when it exists
      {3, {0, 0, 2560, 1440}, two, 0},      // neither: monitor 0
      {-1, {0, 0, 0, 0}, two, 0},
      {1, {1920, 0, 0, 1024}, two, 1},      // no size: the rectangle is not looked for
      {0, {0, 0, 0, 0}, {}, 0},
  };
  for (const auto& c : cases) {
    WindowGeometry g;
    g.monitor = c.monitor;
    g.mon_x = c.rect.x;
    g.mon_y = c.rect.y;
    g.mon_w = c.rect.width;
    g.mon_h = c.rect.height;
    EXPECT_EQ(chooseMonitor(g, c.monitors), c.want) << c.monitor << " " << c.rect.width;
  }
}

TEST(WindowGeometry, ClampsThePositionOntoTheMonitor) {
  struct Case {
    int x, y, w, h;
    ScreenRect mon;
    ScreenPoint want;
  };
  // In the first row the limit is 0 + 1920 - 800 = 1120, below the saved 1800. On the second
  // monitor the limits are 1920 + 1280 - 800 = 2400 and 0 + 1024 - 600 = 424. The last row takes
  // positions at the ends of int's range through the same steps, to 0 and 1080 - 600 = 480.
  const std::vector<Case> cases{
      {1800, 100, 800, 600, {0, 0, 1920, 1080}, {1120, 100}},      // beyond the right edge: moved left
      {-1, -1, 800, 600, {0, 0, 1920, 1080}, {0, 0}},              // first start: the top left corner
      {100, 900, 800, 600, {0, 0, 1920, 1080}, {100, 480}},        // beyond the bottom edge
      {2000, 50, 2400, 1200, {0, 0, 1920, 1080}, {-480, -120}},    // larger: right and bottom edges on the monitor's
      {100, 100, 800, 600, {1920, 0, 1280, 1024}, {1920, 100}},    // on a monitor to the right
      {3000, 2000, 800, 600, {1920, 0, 1280, 1024}, {2400, 424}},
      {-2147483647, 2147483647, 800, 600, {0, 0, 1920, 1080}, {0, 480}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clampOntoMonitor(c.x, c.y, c.w, c.h, c.mon), c.want) << c.x << "," << c.y;
  }
  // The offset of 80 counts from the monitor's own corner: 1920 + 80 and 0 + 80.
  EXPECT_EQ(maximizeStagingPoint({1920, 0, 1280, 1024}), (ScreenPoint{2000, 80}));
}

TEST(WindowGeometry, RestoresThePreviewOnlyInPreviewMode) {
  const std::vector<RestoreTask> both{{"vellumix", false}, {"dlg_preview", true}};
  const std::vector<RestoreTask> mainOnly{{"vellumix", false}};
  EXPECT_EQ(restoreTasks("preview"), both);
  // The mode is compared exactly, so "Preview" with a capital does not bring the preview window
  // back.
  for (const char* mode : {"", "default", "none", "Preview"}) EXPECT_EQ(restoreTasks(mode), mainOnly) << mode;
  std::vector<bool> ticks;
  // Runs one tick past PresentTicks (3), because the false at tick 4 is what ends the timer.
  for (int n = 1; n <= 4; ++n) ticks.push_back(presentsOnTick(n));
  EXPECT_EQ(ticks, (std::vector<bool>{true, true, true, false}));
}

}  // namespace
}  // namespace vellumix
