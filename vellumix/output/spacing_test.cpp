// Lines built from glyph boxes of a made-up font (every glyph 5 pt wide and
// 7 pt tall at 10 pt), their gaps, collisions and rivers, and the page
// model's findings over attached lines.
#include "vellumix/output/spacing.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/output/parlocs.h"

namespace {

using vellumix::Line;
using vellumix::LineFont;

std::shared_ptr<const LineFont> font10() {
  auto f = std::make_shared<LineFont>();
  f->points = 10;
  f->upem = 1000;
  f->boxes = {{0, 0, 500, 700}};
  f->spaceWidthEm = 0.25;
  return f;
}

// A line on baseline y with one one-glyph cluster at each x.
std::shared_ptr<Line> lineAt(double y, std::vector<double> xs, std::shared_ptr<vellumix::ParRect> rect = nullptr) {
  auto l = std::make_shared<Line>("JON 1.1", y, font10(), rect);
  for (double x : xs) l->add_glyphs({x, y}, {{0, 0}}, {0});
  l->takeIn(l->glyph_clusters.back());
  return l;
}

TEST(Spacing, WideGaps) {
  EXPECT_TRUE(lineAt(20, {0})->has_badspace().gaps.empty());
  EXPECT_EQ(lineAt(20, {0})->has_badspace().count, 0);
  auto res = lineAt(20, {0, 46, 55})->has_badspace(4);  // gaps 41 and 4
  ASSERT_EQ(res.gaps.size(), 1u);
  EXPECT_DOUBLE_EQ(res.gaps[0].width, 41);
  EXPECT_DOUBLE_EQ(res.gaps[0].widthem, 4.1);
  EXPECT_DOUBLE_EQ(res.gaps[0].pos.first, 5);
  EXPECT_EQ(res.count, 2);
  EXPECT_NEAR(res.sqexcess, (4.1 - 0.25) * (4.1 - 0.25) + (0.4 - 0.25) * (0.4 - 0.25), 1e-9);
  EXPECT_EQ(lineAt(20, {0, 46, 55})->has_badspace(4).count, 2);  // asking again gives the same
}

TEST(Spacing, LetterSpacingRunRestartsAtABreakingGap) {
  // Gaps 2, 20, 20.5, 20.2: the 2-point gap breaks nothing worth a run; the
  // run of evenly wide gaps starts at the 20-point gap.
  auto l = lineAt(20, {0, 7, 32, 57.5, 82.7});
  EXPECT_TRUE(l->has_badspace(4, 0).gaps.empty());  // no letter-spacing test
  auto res = l->has_badspace(4, 1);
  ASSERT_EQ(res.gaps.size(), 3u);
  EXPECT_DOUBLE_EQ(res.gaps[0].width, 20);
  EXPECT_DOUBLE_EQ(res.gaps[2].width, 20.2);
}

TEST(Spacing, CollisionsWithTheLineAbove) {
  auto above = lineAt(20, {0, 20});  // ink from 13 to 20
  const struct {
    double y;
    std::size_t marks;
  } cases[] = {
      {26, 1},    // top at 19: overlaps
      {27.3, 1},  // top 0.3 below the line above: within the threshold
      {28, 0},    // 1 point apart
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.y);
    auto below = lineAt(c.y, {2});
    below->check_line_collisions(*above, 0.5);
    EXPECT_EQ(below->has_collisions().size(), c.marks);
  }
}

TEST(Spacing, Rivers) {
  vellumix::Rivers two;
  for (double y : {20.0, 32.0}) two.add_line(*lineAt(y, {0, 17}));
  two.finish();
  EXPECT_TRUE(two.all_rivers().empty());  // two spaces are never a river

  vellumix::Rivers three;
  for (double y : {20.0, 32.0, 44.0}) three.add_line(*lineAt(y, {0, 17}));
  three.finish();  // the river reaches the last line and is still reported
  ASSERT_EQ(three.all_rivers().size(), 1u);
  EXPECT_DOUBLE_EQ(three.all_rivers()[0].width, 36);
  auto& sp = three.all_rivers()[0].spaces;
  EXPECT_DOUBLE_EQ(sp[0][1] + sp[0][3], sp[1][1]);  // the stored spaces touch
}

TEST(Spacing, FindingsOfThePageModel) {
  testsupport::TempDir dir;
  std::string text;
  for (int p = 1; p <= 2; ++p)
    text += "\\@pgstart{" + std::to_string(p) + "}{1}{400bp}{800bp}\n\\@colstart{600bp}{0pt}{300bp}{50bp}{700bp}\n"
            "\\@parstart{JON " + std::to_string(p) + ".1}{x}{p}{12bp}{0}{688bp}\n\\@parend{0}{120bp}{100bp}\n"
            "\\@parlen{JON 1.1}{1}{50}{p}\n\\@colstop{50bp}{100bp}\n\\@parpageend{0}{0}{0}\n";
  testsupport::writeFile(dir.path() / "j.parlocs", text);
  vellumix::Paragraphs m;
  m.readParlocs(dir.path() / "j.parlocs");
  auto stats = m.getstats(7, 4, 0);
  EXPECT_TRUE(stats.badspaces.empty() && stats.collisions.empty() && stats.rivers.empty());
  EXPECT_TRUE(m.getnbadspaces().empty());

  auto r2 = m.getParas(2).at(0).second;
  for (double y : {120.0, 132.0, 144.0}) m.addxdvline(lineAt(y, {60, 77, 140}), 2, r2);  // a river; gaps 12, 58
  auto hit = lineAt(150.0, {62}, r2);
  hit->check_line_collisions(*lineAt(144.0, {60}), 0.5);
  m.addxdvline(hit, 2, r2);
  EXPECT_EQ(m.allxdvlines().size(), 4u);
  stats = m.getstats(7, 4, 0);
  EXPECT_EQ(stats.badspaces, std::vector<int>{2});
  EXPECT_EQ(stats.collisions, std::vector<int>{2});
  EXPECT_EQ(stats.rivers, std::vector<int>{2});  // the river reaches the page's last line
  EXPECT_EQ(m.getbadspaces(2, 4, 0).size(), 3u);
  EXPECT_EQ(m.getcollisions(2).size(), 1u);
  auto first = m.getnbadspaces();
  EXPECT_EQ(first.size(), 4u);  // 2 entries: 4 gaps kept at most
  EXPECT_DOUBLE_EQ(first.front().width, 12);
  EXPECT_EQ(m.getnbadspaces().size(), first.size());  // no side effects
  m.countspaces();
  m.countspaces();
  EXPECT_EQ(r2->nspace, 6);
}

}  // namespace
