// The layout analysis over XDV files built byte by byte against a small
// page model, and over a real print of the macro package (WEB Jonah).
#include "vellumix/output/spacing_oddities.h"

#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/services/font.h"

namespace {

namespace fs = std::filesystem;
using vellumix::Paragraphs;
using xdvtesting::XdvBytes;

// PDF points in DVI units (XeTeX's preamble: 65781.76 units a point).
std::int64_t dvi(double bp) { return std::llround(bp * 65781.76); }

// One page 400 x 800 bp, one paragraph whose rectangle spans x 50..350 and,
// from the page top, y 100..700.
const char* const kParlocs =
    "\\@pgstart{1}{1}{400bp}{800bp}\n"
    "\\@colstart{600bp}{0pt}{300bp}{50bp}{700bp}\n"
    "\\@parstart{JON 1.1}{x}{p}{12bp}{0}{688bp}\n"
    "\\@parend{0}{120bp}{100bp}\n"
    "\\@parlen{JON 1.1}{1}{50}{p}\n"
    "\\@colstop{50bp}{100bp}\n"
    "\\@parpageend{0}{0}{0}\n";

struct Built {
  testsupport::TempDir dir;
  Paragraphs model;
  fs::path xdv;
};

// The page model above and an XDV file made by `body` (after the preamble,
// the font definition of DejaVu Serif at 10 pt as font 0, and bop; it ends
// the page itself).
std::unique_ptr<Built> build(const std::function<void(XdvBytes&)>& body, const char* parlocs = kParlocs) {
  auto b = std::make_unique<Built>();
  testsupport::writeFile(b->dir.path() / "job.parlocs", parlocs);
  b->model.readParlocs(b->dir.path() / "job.parlocs");
  XdvBytes x;
  x.pre().nativeFont(0, xdvtesting::dejaVuSerif, 655360).bop(1);
  body(x);
  x.end();
  b->xdv = b->dir.path() / "job.xdv";
  testsupport::writeFile(b->xdv, x.s);
  return b;
}

// Moves to (x, y) in points from the page's top left corner (the page
// starts at 72, 72), inside a push ... pop.
void at(XdvBytes& x, double px, double py, const std::function<void()>& f) {
  x.op(141).op(146).u(dvi(px - 72), 4).op(160).u(dvi(py - 72), 4);
  f();
  x.op(142);
}

// A glyph run of n letters "o" (DejaVu Serif glyph 82; "g" 74 and "l" 79)
// 6 points apart.
void word(XdvBytes& x, int n, std::uint16_t glyph = 82) {
  std::vector<std::pair<std::int32_t, std::int32_t>> pos;
  std::vector<std::uint16_t> ids;
  for (int i = 0; i < n; ++i) pos.emplace_back(static_cast<std::int32_t>(dvi(6 * i)), 0), ids.push_back(glyph);
  x.glyphs(static_cast<std::int32_t>(dvi(6 * n)), pos, ids);
}

std::vector<vellumix::LinePtr> lines(const Paragraphs& m) {
  std::vector<vellumix::LinePtr> out;
  for (auto& [l, e, r] : m.allxdvlines()) out.push_back(l);
  return out;
}

TEST(SpacingOddities, RunsBecomeLinesOfTheirRectangle) {
  auto b = build([](XdvBytes& x) {
    x.op(171);                                          // select font 0
    at(x, 60, 50, [&] { word(x, 3); });                 // running head: outside the rectangle
    x.special("pdf:dest (JON.1:1) [@thispage /XYZ @xpos @ypos null]");
    at(x, 60, 200, [&] { word(x, 3); });                // line 1
    at(x, 100, 200, [&] { word(x, 2); });               // same baseline: same line
    at(x, 120, 206.9, [&] { word(x, 1); });             // 6.9 below: still line 1
    at(x, 60, 214, [&] { word(x, 4); });                // 14 below the line: line 2
    x.op(140);
  });
  vellumix::SpacingOddities so(b->xdv, b->model);
  so.run();
  auto ls = lines(b->model);
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0]->ref, "JON.1:1");
  EXPECT_EQ(ls[0]->glyph_clusters.size(), 3u);
  EXPECT_NEAR(ls[0]->vstart, 200, 1e-4);
  EXPECT_EQ(ls[1]->glyph_clusters.size(), 1u);
  EXPECT_NEAR(ls[1]->vstart, 214, 1e-4);
  EXPECT_EQ(ls[0]->inrect.lock(), b->model.getParas(1).at(0).second);
  // The first line's gap: from the third "o"'s ink to x 100.
  auto gaps = ls[0]->has_badspace(1).gaps;
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_NEAR(gaps[0].pos.first + gaps[0].width, ls[0]->glyph_clusters[1].glyphs[0].left, 1e-6);
  EXPECT_GT(gaps[0].widthem, 2);
  EXPECT_LT(gaps[0].widthem, 2.5);
  // The natural space of DejaVu Serif is known (U+0020's glyph).
  EXPECT_GT(ls[0]->has_badspace(1).sqexcess, 0);
  EXPECT_EQ(so.page_index, 1);
}

TEST(SpacingOddities, LinesAreFreedWithTheirPageModel) {
  // A rectangle owns its lines; a line only points back at its rectangle,
  // so dropping the model frees both (no ownership cycle).
  auto b = build([](XdvBytes& x) {
    x.op(171);
    at(x, 60, 200, [&] { word(x, 3); });
    x.op(140);
  });
  {
    vellumix::SpacingOddities so(b->xdv, b->model);
    so.run();
  }
  auto ls = lines(b->model);
  ASSERT_EQ(ls.size(), 1u);
  std::weak_ptr<vellumix::Line> line = ls[0];
  std::weak_ptr<vellumix::ParRect> rect = ls[0]->inrect;
  ls.clear();
  b.reset();
  EXPECT_TRUE(line.expired());
  EXPECT_TRUE(rect.expired());
}

TEST(SpacingOddities, RunsOutsideEveryRectangleAreIgnored) {
  auto b = build([](XdvBytes& x) {
    x.op(171);
    at(x, 60, 50, [&] { word(x, 3); });   // running head
    at(x, 60, 760, [&] { word(x, 3); });  // footer
    at(x, 380, 200, [&] { word(x, 3); }); // right of the column
    x.op(140);
  });
  vellumix::SpacingOddities so(b->xdv, b->model);
  so.run();
  EXPECT_TRUE(b->model.allxdvlines().empty());
  EXPECT_EQ(so.cursor, (std::pair<double, double>{0, 0}));  // never moved
}

TEST(SpacingOddities, TheLastLineOfEachPageIsAnalysed) {
  std::string parlocs = kParlocs;
  std::string two = parlocs;
  for (auto pos = two.find("{1}{1}"); pos != std::string::npos; pos = std::string::npos) two.replace(pos, 6, "{2}{1}");
  auto b = build(
      [](XdvBytes& x) {
        x.op(171);
        at(x, 60, 200, [&] { word(x, 2); });
        x.op(140).bop(2);
        x.op(171);
        at(x, 60, 300, [&] { word(x, 2); });
        x.op(140);
      },
      (parlocs + two).c_str());
  vellumix::analyseLayout(b->xdv, b->model);
  ASSERT_EQ(b->model.pageLines(1).size(), 1u);
  ASSERT_EQ(b->model.pageLines(2).size(), 1u);  // the document's last line too
  EXPECT_NEAR(b->model.pageLines(2)[0]->vstart, 300, 1e-4);
}

TEST(SpacingOddities, CollisionsWithTheLineAbove) {
  // At 10 points "g" reaches about 2 points below its baseline and "l"
  // about 7.6 above: a line of "l" 8 points below a line of "g" touches
  // it, 14 points below does not.
  for (auto [gap, marks] : {std::pair{8.0, true}, std::pair{14.0, false}}) {
    SCOPED_TRACE(gap);
    auto b = build([gap = gap](XdvBytes& x) {
      x.op(171);
      at(x, 60, 200, [&] { word(x, 3, 74); });
      at(x, 60, 200 + gap, [&] { word(x, 3, 79); });
      x.op(140);
    });
    Paragraphs& m = b->model;
    vellumix::analyseLayout(b->xdv, m, 0.5, 10, false);
    ASSERT_EQ(m.pageLines(1).size(), 2u);
    EXPECT_EQ(m.getcollisions(1).empty(), !marks);
    Paragraphs m2;
    m2.readParlocs(b->dir.path() / "job.parlocs");
    vellumix::analyseLayout(b->xdv, m2, 0.5, 10, true);  // on outlines the same
    EXPECT_EQ(m2.getcollisions(1).empty(), !marks);
  }
}

TEST(SpacingOddities, ABadFontFileStopsTheAnalysis) {
  testsupport::TempDir dir;
  XdvBytes x;
  x.pre().nativeFont(0, (dir.path() / "missing.ttf").string()).bop(1).op(140).end();
  testsupport::writeFile(dir.path() / "a.xdv", x.s);
  Paragraphs m;
  EXPECT_THROW(vellumix::analyseLayout(dir.path() / "a.xdv", m), vellumix::MissingFileError);
}

// ---- a real print ----

TEST(SpacingOdditiesPrint, LinesOfARealPrint) {
  const std::string stem = "WEB_Default_JON_vlmx";
  auto dir = quillsetjob::webPrint(testsupport::binaryDir() / "test-artefacts" / "spacing" / "jonah", stem,
                                   {"33-JONeng-web.usfm"});

  Paragraphs m;
  m.readParlocs(dir / (stem + ".parlocs"));
  vellumix::analyseLayout(dir / (stem + ".xdv"), m);
  // Every paragraph piece gets its lines: the macros count the baseline
  // skips its rectangle spans, which is its lines or one less (a chapter
  // number's drop cap is a line of its own).
  int pieces = 0, found = 0;
  for (auto& [p, r] : m.getRects()) {
    ++pieces;
    const int n = r->xdvlines ? static_cast<int>(r->xdvlines->size()) : 0;
    found += n;
    EXPECT_GE(n, r->lines) << p->pid() << " page " << r->pagenum;
    EXPECT_LE(n, r->lines + 2) << p->pid() << " page " << r->pagenum;
  }
  ASSERT_GT(pieces, 30);
  // Lines begin with the verse they are in, and lie in their rectangles.
  int withRef = 0;
  for (auto& [l, e, r] : m.allxdvlines()) {
    withRef += l->ref.rfind("JON.", 0) == 0;
    const double h = m.pheights.at(r->pagenum - 1);
    EXPECT_LE(h - l->vstart, r->ystart + 0.01);
    EXPECT_GE(h - l->vstart, r->yend - 0.01);
  }
  EXPECT_GT(withRef, found * 9 / 10);
  // Justified text in two columns: word gaps of a third of an em or so, few
  // over two ems; letters never touch the line above.
  int gaps = 0;
  for (auto& [l, e, r] : m.allxdvlines()) gaps += l->has_badspace(4).count;
  EXPECT_GT(gaps, found * 3);
  auto stats = m.getstats(3, 2, 0);
  EXPECT_LT(stats.badspaces.size(), static_cast<std::size_t>(m.numPages()));
  EXPECT_TRUE(stats.collisions.empty()) << stats.collisions.size();
  // The findings as JSON: each with its page and the verse its line began
  // in, placed in the page model's frame (y up from the page bottom).
  auto j = nlohmann::json::parse(vellumix::pageModelJson(m, vellumix::FindingsOptions{1.5, 0, {}}));
  auto& f = j.at("findings");
  EXPECT_EQ(f.at("lines").get<int>(), found);
  ASSERT_FALSE(f.at("wide_spaces").empty());
  for (auto& w : f.at("wide_spaces")) {
    EXPECT_EQ(w.at("ref").get<std::string>().rfind("JON ", 0), 0u) << w;
    EXPECT_GT(w.at("ems").get<double>(), 1.5);
    const int page = w.at("page").get<int>();
    bool inside = false;  // in one of the page's paragraph rectangles
    for (auto& [p, r] : m.getParas(page))
      inside |= r->yend - 1 <= w.at("y").get<double>() && w.at("y").get<double>() <= r->ystart &&
                r->xstart <= w.at("x").get<double>() && w.at("x").get<double>() <= r->xend;
    EXPECT_TRUE(inside) << w;
  }
}

}  // namespace
