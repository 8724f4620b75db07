#include "vellumix/output/overlays.h"

#include <cairo/cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace vellumix::overlays {
namespace {

bool has(const std::vector<FillRect>& rs, double x, double y, double w, double h) {
  return std::any_of(rs.begin(), rs.end(), [&](const FillRect& r) {
    return std::abs(r.x - x) < 1e-6 && std::abs(r.y - y) < 1e-6 && std::abs(r.w - w) < 1e-6 && std::abs(r.h - h) < 1e-6;
  });
}

// A page drawn on a white image surface at one pixel per point.
struct Canvas {
  Canvas(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface)) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // (red, green, blue) of a pixel.
  std::array<int, 3> at(int x, int y) {
    cairo_surface_flush(surface);
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t px = reinterpret_cast<std::uint32_t*>(row)[x];
    return {int((px >> 16) & 0xff), int((px >> 8) & 0xff), int(px & 0xff)};
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

TEST(Overlays, GutterSideFollowsParityDirectionAndOuterSwitch) {
  struct Case {
    int folio;
    bool rtl, outer;
    double left, right;
  } cases[] = {
      {7, false, false, 15, 10}, {7, false, true, 10, 15}, {8, false, false, 10, 15}, {8, false, true, 15, 10},
      {7, true, false, 10, 15},  {7, true, true, 15, 10},  {8, true, false, 15, 10},  {8, true, true, 10, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folio) + (c.rtl ? " rtl" : " ltr") + (c.outer ? " outer" : " inner"));
    SideMargins m = pageMargins(10, 5, c.folio, c.rtl, c.outer);
    EXPECT_EQ(m.left, c.left);
    EXPECT_EQ(m.right, c.right);
  }
}

GuideSettings a5Guides() {
  GuideSettings s;
  s.page = {.width = 420, .height = 595, .top = 40, .bottom = 30, .left = 30, .right = 30};
  s.headerPos = 20;
  s.headerFontSize = 10;
  s.lineSpacing = 100;
  s.footerPos = 12;
  s.fontSize = 10;
  return s;
}

TEST(Overlays, GuidesMarkTheTextBlockAndBaselines) {
  GuideSettings s = a5Guides();
  // An odd page with a 5 mm outer gutter: the right margin line moves 5 mm in.
  SideMargins m = pageMargins(mmToPt(10), mmToPt(5), 7, false, true);
  s.page.left = m.left;
  s.page.right = m.right;
  auto lines = guideLines(s);
  EXPECT_TRUE(has(lines, 420 - mmToPt(15) - 0.4, 0, 0.8, 595));
  EXPECT_TRUE(has(lines, mmToPt(10) - 0.4, 0, 0.8, 595));
  EXPECT_TRUE(has(lines, 0, 40 - 0.4, 420, 0.8));     // text top
  EXPECT_TRUE(has(lines, 0, 595 - 30, 420, 0.8));     // text bottom
  EXPECT_TRUE(has(lines, 0, 140, 420, 0.5));          // baselines every 100 points
  EXPECT_TRUE(has(lines, 0, 640, 420, 0.5));          // the last one passes the bottom
  EXPECT_FALSE(has(lines, 0, 740, 420, 0.5));
  EXPECT_TRUE(has(lines, m.left, 30, 420 - m.left - m.right, 0.5));  // header, lower line
  EXPECT_TRUE(has(lines, m.left, 595 - 30 + 12, 420 - m.left - m.right, 0.5));  // footer

  // Crop marks move every edge 36 points in.
  s.page.cropmarks = true;
  lines = guideLines(s);
  EXPECT_TRUE(has(lines, 0, 76 - 0.4, 420, 0.8));
  EXPECT_TRUE(has(lines, m.left + 36 - 0.4, 0, 0.8, 595));
}

TEST(Overlays, ColumnGuidesWithCentreReferencesAndMarginalVerses) {
  GuideSettings s = a5Guides();
  s.doubleColumn = true;
  s.colGutter = 20;
  s.xrCentre = true;
  s.centreColWidth = 30;
  s.xrGutterWidth = 10;
  s.marginalVerses = true;
  s.columnShift = 8;
  s.marginVrsPosn = "inner";
  auto lines = guideLines(s);
  const double centre = 210, inner = 595 - 40 - 30;
  EXPECT_TRUE(has(lines, centre - 0.4, 0, 0.8, 595));
  // Half gap 10 + 20; inner widens both sides by the shift.
  EXPECT_TRUE(has(lines, centre - 38 - 0.25, 40, 0.5, inner));
  EXPECT_TRUE(has(lines, centre + 38 - 0.25, 40, 0.5, inner));
  s.marginVrsPosn = "outer";
  lines = guideLines(s);
  EXPECT_TRUE(has(lines, 30 + 8 - 0.25, 40, 0.5, inner));
  EXPECT_TRUE(has(lines, 420 - 30 - 0.25, 40, 0.5, inner));
  EXPECT_TRUE(has(lines, centre - 30 - 0.25, 40, 0.5, inner));
}

TEST(Overlays, GridInInchesWithFourDivisions) {
  GridSettings g;
  g.page = {.width = 200, .height = 150};
  g.inches = true;
  g.divisions = 4;
  g.offset = "page";
  auto lines = gridLines(g);
  // Horizontal: majors at 72 and 144 (none on the top edge), minors every 18.
  EXPECT_FALSE(has(lines, 0, 0, 200, g.majorThick));
  EXPECT_TRUE(has(lines, 0, 72, 200, g.majorThick));
  EXPECT_TRUE(has(lines, 0, 144, 200, g.majorThick));
  for (double y : {18.0, 36.0, 54.0, 90.0, 126.0}) EXPECT_TRUE(has(lines, 0, y, 200, g.minorThick)) << y;
  EXPECT_FALSE(has(lines, 0, 162, 200, g.minorThick));  // past the page
  EXPECT_TRUE(has(lines, 72, 0, g.majorThick, 150));
  EXPECT_TRUE(has(lines, 198, 0, g.minorThick, 150));

  g.divisions = 0;
  EXPECT_EQ(gridLines(g).size(), 2u + 2u);  // majors only
  g.offset = "bleed";
  EXPECT_TRUE(gridLines(g).empty());
}

TEST(Overlays, GridInMarginsLeavesTheTextBlockEmpty) {
  GridSettings g;
  g.page = {.width = 300, .height = 300, .top = 50, .bottom = 50, .left = 50, .right = 50};
  g.divisions = 1;
  g.offset = "margin";
  for (const FillRect& r : gridLines(g)) {
    bool insideText = r.x > 50 && r.x + r.w < 250 && r.y > 50 && r.y + r.h < 250;
    EXPECT_FALSE(insideText) << r.x << "," << r.y;
  }
  g.offset = "text";
  const double step = mmToPt(10);
  EXPECT_TRUE(has(gridLines(g), 50, 50 + step, 200, g.majorThick));
}

TEST(Overlays, HintBarsShowDirectionAndSize) {
  HintBox box{.left = 100, .top = 100, .right = 300, .bottom = 148, .baseline = 12};
  // Shrunk a line and 95 %: both dashed from the left edge, the text bar one dash lower.
  auto bars = hintBars(box, -1, 95);
  EXPECT_TRUE(has(bars, 100, 100, 3, 8));
  EXPECT_TRUE(has(bars, 100, 116, 3, 8));
  EXPECT_TRUE(has(bars, 100, 108, 5, 8));
  EXPECT_TRUE(has(bars, 100, 140, 5, 8));
  EXPECT_EQ(bars.size(), 6u);
  // The colours: violet blue and red at alpha 0.4.
  EXPECT_NEAR(bars[0].colour.b, 1.0, 1e-9);
  EXPECT_NEAR(bars[0].colour.g, 0.0, 1e-9);
  EXPECT_EQ(bars.back().colour, (Rgba{1, 0, 0, 0.4}));
  // Two lines longer at 100 %: one solid bar 6 wide ending at the right edge.
  bars = hintBars(box, 2, 100);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_TRUE(has(bars, 294, 100, 6, 48));
  // Opposite directions: solid bars; text size alone: the text bar.
  EXPECT_EQ(hintBars(box, -1, 105).size(), 2u);
  EXPECT_TRUE(has(hintBars(box, 0, 103), 297, 100, 3, 48));
  EXPECT_TRUE(hintBars(box, 0, 100).empty());
}

TEST(Overlays, PaintersDrawAtTheirPlaces) {
  Canvas c(200, 200);
  auto rect = std::make_shared<ParRect>();
  rect->xstart = 20;
  rect->ystart = 180;  // 20 from the top
  rect->xend = 120;
  rect->yend = 100;    // 100 from the top
  drawParaBoxes(c.cr, {rect}, 200);
  drawSpaces(c.cr, {BadSpace{1, nullptr, {50, 150}, 30, 3}});
  drawCollisions(c.cr, {{150, 10, 20, 20}});
  River r;
  r.add({150, 150, 10, 20});
  drawRivers(c.cr, {r});
  drawHints(c.cr, {.left = 20, .top = 20, .right = 120, .bottom = 100, .baseline = 12}, 0, 90);

  auto box = c.at(70, 20);  // on the box's top edge
  EXPECT_LT(box[2] - box[0], 255);
  EXPECT_GT(box[2], box[0]);
  EXPECT_EQ(c.at(70, 60), (std::array<int, 3>{255, 255, 255}));  // inside: not filled
  auto space = c.at(60, 147);
  EXPECT_GT(space[2], space[0]);  // cyan over white
  EXPECT_EQ(c.at(60, 152), (std::array<int, 3>{255, 255, 255}));
  auto hit = c.at(160, 20);
  EXPECT_EQ(hit[0], 255);
  EXPECT_LT(hit[1], 150);
  auto river = c.at(155, 160);
  EXPECT_EQ(river[0], 255);
  EXPECT_LT(river[2], 200);
  auto hint = c.at(25, 50);  // the 10-point text bar from the left edge
  EXPECT_EQ(hint[0], 255);
  EXPECT_LT(hint[1], 200);
  EXPECT_EQ(c.at(35, 50), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
}  // namespace vellumix::overlays
