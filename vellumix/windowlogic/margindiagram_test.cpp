/*
 * Checks the diagram's ids, pixels, arrow lookup and shown images, and the border style tables,
 * through the public functions alone. The images are really rendered, so cairo must be available
 * when the tests run. Drawing every listed id is what ties the id list to the painter table, since
 * an id without a painter comes back empty.
 */
#include "vellumix/windowlogic/margindiagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace vellumix::layout {
namespace {

bool has(const std::vector<std::string>& v, std::string_view id) { return std::find(v.begin(), v.end(), id) != v.end(); }

TEST(MarginDiagram, TwentyFourImagesEachDrawn) {
  const auto& ids = marginImageIds();
  EXPECT_EQ(ids.size(), 24u);
  // A set drops duplicates, so an id listed twice would make this count fall below 24.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 24u);
  for (auto id : {"img_topgrid", "img_nibotvrule", "img_bot2col", "img_tophrule", "img_toporange", "img_nibotblue"})
    EXPECT_TRUE(has(ids, id)) << id;
  for (const auto& id : ids) {
    SCOPED_TRACE(id);
    auto px = drawMarginImage(id);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(marginImageWidth * marginImageHeight));
    // Alpha is the top byte of each pixel, so partly covered edge pixels count as inked too.
    std::size_t inked = std::count_if(px.begin(), px.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
    EXPECT_GT(inked, 20u) << "every image draws something";
    EXPECT_LT(inked, px.size()) << "and leaves the rest transparent for the images below";
  }
  // A mere prefix of real ids must not match.
  EXPECT_TRUE(drawMarginImage("img_ni").empty());
}

TEST(MarginDiagram, ArrowsInTheirColours) {
  // Some opaque pixel of the arrow has its colour: (r, g, b) within 0x30.
  auto carries = [](std::string_view id, int r, int g, int b) {
    for (std::uint32_t p : drawMarginImage(id)) {
      // Channels are premultiplied, so an edge pixel at half coverage would show red near 0x6c
      // instead of 0xd9 and miss the tolerance.
      if ((p >> 24) != 0xff) continue;
      int pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
      if (std::abs(pr - r) < 0x30 && std::abs(pg - g) < 0x30 && std::abs(pb - b) < 0x30) return true;
    }
    return false;
  };
  EXPECT_TRUE(carries("img_botred", 0xd9, 0x1a, 0x1a));
  EXPECT_TRUE(carries("img_nibotred", 0xd9, 0x1a, 0x1a));
  EXPECT_TRUE(carries("img_toporange", 0xed, 0x80, 0x0d));
  EXPECT_TRUE(carries("img_topgreen", 0x1a, 0x99, 0x33));
  // The counter-check: without it, a tolerance wide enough to accept everything would pass.
  EXPECT_FALSE(carries("img_topgreen", 0xd9, 0x1a, 0x1a));
}

TEST(MarginDiagram, ArrowStems) {
  EXPECT_EQ(marginArrowStem("bottommargin"), "botred");
  EXPECT_EQ(marginArrowStem("margins"), "toporange");
  EXPECT_EQ(marginArrowStem("linespacing"), std::nullopt);
  EXPECT_EQ(marginArrowFor("s_bottommargin", true), "img_nibotred");
  EXPECT_EQ(marginArrowFor("s_bottommargin", false), "img_botred");
  // The head arrows have no "ni" form, so the option must leave this one alone.
  EXPECT_EQ(marginArrowFor("s_topmargin", true), "img_topred");
  EXPECT_EQ(marginArrowFor("l_footer2edge", true), "img_nibotblue");
  EXPECT_EQ(marginArrowFor("s_fontsize", false), std::nullopt);
}

TEST(MarginDiagram, ImagesShownForTheOptions) {
  // The four flags are given by position: two columns, vertical rule, head rule, no ink. The lists
  // are samples, not the full result; the first case really yields 14 images.
  const struct {
    MarginDiagramState s;
    std::vector<std::string_view> shown, hidden;
  } cases[] = {
      {{true, true, false, false},
       {"img_topgrid", "img_top2col", "img_topvrule", "img_botgrid", "img_bot2col", "img_botvrule", "img_botred"},
       {"img_top1col", "img_tophrule", "img_nibotgrid", "img_nibotred"}},
      {{false, true, true, false},
       {"img_top1col", "img_bot1col", "img_tophrule"},
       {"img_topvrule", "img_botvrule", "img_top2col"}},
      {{false, false, false, true},
       {"img_nibotgrid", "img_nibot1col", "img_nibotred", "img_nibotpurple", "img_nibotblue", "img_toporange"},
       {"img_botgrid", "img_bot1col", "img_botred", "img_nibotvrule"}},
  };
  for (const auto& c : cases) {
    auto shown = marginImagesShown(c.s);
    for (auto id : c.shown) EXPECT_TRUE(has(shown, id)) << id;
    for (auto id : c.hidden) EXPECT_FALSE(has(shown, id)) << id;
  }
}

TEST(OrnamentBorders, StylesAndConditions) {
  EXPECT_EQ(borderStyleMarker(BorderStyle::Section), "cat:headingsbox|esb");
  // Vector equality also fixes the order of the conditions.
  EXPECT_EQ(borderConditions(BorderStyle::Text),
            (std::vector<std::string_view>{"c_useOrnaments", "c_inclPageBorder", "r_border_text"}));
  EXPECT_EQ(borderConditions(BorderStyle::Title), (std::vector<std::string_view>{"c_useOrnaments", "c_inclTitleBorders"}));
}

}  // namespace
}  // namespace vellumix::layout
