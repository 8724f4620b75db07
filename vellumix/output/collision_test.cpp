// Hulls and the separating-axis test on made-up shapes, and the outline
// test on real glyphs of DejaVu Serif.
#include "vellumix/output/collision.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using vellumix::Hull;
using vellumix::HullPoint;
using vellumix::hulls_collide;

Hull square(double x, double y, double side) { return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}}; }

const char* const kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

TEST(Collision, ConvexHull) {
  // Inner and collinear points go; the corners stay.
  Hull h = vellumix::get_convex_hull({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 0}});
  std::sort(h.begin(), h.end());
  EXPECT_EQ(h, (Hull{{0, 0}, {0, 2}, {2, 0}, {2, 2}}));
  // Three collinear points make a segment of two.
  EXPECT_EQ(vellumix::get_convex_hull({{0, 0}, {1, 1}, {2, 2}}), (Hull{{0, 0}, {2, 2}}));
  EXPECT_EQ(vellumix::get_convex_hull({{3, 4}}), (Hull{{3, 4}}));
  // Axes are unit normals, one per edge.
  auto axes = vellumix::get_axes(square(0, 0, 10));
  ASSERT_EQ(axes.size(), 4u);
  EXPECT_DOUBLE_EQ(axes[0].x, 0);
  EXPECT_DOUBLE_EQ(std::abs(axes[0].y), 1);
  EXPECT_EQ(vellumix::project(square(0, 0, 10), {1, 0}), (std::pair<double, double>{0, 10}));
}

TEST(Collision, SeparatingAxes) {
  const struct {
    const char* what;
    Hull a, b;
    double t;
    bool collide;
  } cases[] = {
      {"edges 0.4 apart, t 0.5", square(0, 0, 10), square(10.4, 0, 10), 0.5, true},
      {"edges 0.4 apart, t 0.3", square(0, 0, 10), square(10.4, 0, 10), 0.3, false},
      {"overlapping", square(0, 0, 10), square(5, 5, 10), 0, true},
      {"diagonal gap", square(0, 0, 10), {{10.5, 10.5}, {20, 10.5}, {10.5, 20}}, 0.5, false},
      {"empty hull (a space)", {}, square(0, 0, 10), 100, false},
      {"segment beside a square", {{0, 0}, {0, 10}}, square(0.2, 0, 10), 0.3, true},
      {"collinear segments apart", {{0, 0}, {5, 0}}, {{6, 0}, {9, 0}}, 0.5, false},
      {"collinear segments touching", {{0, 0}, {5, 0}}, {{5.3, 0}, {9, 0}}, 0.5, true},
      {"two points apart", {{0, 0}}, {{3, 4}}, 4, false},
      {"two points close", {{0, 0}}, {{3, 4}}, 6, true},
      {"point inside a square", {{5, 5}}, square(0, 0, 10), 0, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hulls_collide(c.a, c.b, c.t), c.collide);
    EXPECT_EQ(hulls_collide(c.b, c.a, c.t), c.collide);
  }
}

TEST(Collision, PenScalesFlipsAndBoundsCurves) {
  vellumix::PointExtractorPen pen({100, 200}, 0.01);
  pen.moveTo(0, 0);
  pen.qCurveTo(100, 100, 200, 0);  // midpoints of the two legs and the end
  pen.curveTo(300, 0, 300, -100, 200, -100);
  EXPECT_EQ(pen.points, (std::vector<HullPoint>{{100, 200},
                                                {100.5, 199.5},
                                                {101.5, 199.5},
                                                {102, 200},
                                                {103, 200},
                                                {103, 201},
                                                {102, 201}}));
}

TEST(Collision, RealGlyphOutlines) {
  vellumix::OutlineFont font(kSerif);
  auto gid = [&](char32_t c) { return *font.glyphId(font.cmap()->at(c)); };
  const double s = 10.0 / 2048;  // 10 points
  // The hull of "o" lies within its advance and x-height.
  Hull o = vellumix::get_glyph_hull(font, gid(U'o'), {0, 100}, s);
  ASSERT_GE(o.size(), 8u);
  for (auto& p : o) {
    EXPECT_GE(p.x, 0);
    EXPECT_LE(p.x, 7);
    EXPECT_LE(p.y, 100.2);  // y down: the baseline at 100, ink above it
    EXPECT_GE(p.y, 94);
  }
  // A space has no outline.
  EXPECT_TRUE(vellumix::get_glyph_hull(font, gid(U' '), {0, 100}, s).empty());
  EXPECT_FALSE(vellumix::glyph_collision(font, font, gid(U' '), gid(U'o'), {0, 100}, {0, 100}, s, s, 1));
  // A composite glyph: the hull of "é" reaches above the "e" to the accent.
  auto top = [](const Hull& h) { return std::min_element(h.begin(), h.end(), [](auto& a, auto& b) { return a.y < b.y; })->y; };
  Hull e = vellumix::get_glyph_hull(font, gid(U'e'), {0, 100}, s);
  Hull eacute = vellumix::get_glyph_hull(font, gid(U'\u00E9'), {0, 100}, s);
  EXPECT_LT(top(eacute), top(e) - 1.5);
  // A "g" reaching down into a "T" on the line below collides; 3 points
  // apart it does not.
  const unsigned g = gid(U'g'), t = gid(U'T');
  EXPECT_TRUE(vellumix::glyph_collision(font, font, g, t, {0, 100}, {0, 109}, s, s, 0.5));
  EXPECT_FALSE(vellumix::glyph_collision(font, font, g, t, {0, 100}, {0, 115}, s, s, 0.5));
  // A "V" over an "A" moved half a letter right: their boxes touch, but the
  // V's point and the A's apex are apart.
  const unsigned v = gid(U'V'), a = gid(U'A');
  Hull ah = vellumix::get_glyph_hull(font, a, {3.6, 100}, s);
  const double capTop = top(ah) - 100;  // negative: the A's top above its baseline
  const HullPoint below{3.6, 100 - capTop + 0.2};
  EXPECT_FALSE(vellumix::glyph_collision(font, font, v, a, {0, 100}, below, s, s, 0.5));
  EXPECT_TRUE(vellumix::glyph_collision(font, font, v, a, {0, 100}, {0.2, below.y}, s, s, 0.5));

}

}  // namespace
