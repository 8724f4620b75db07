/*
 * Checks the cover arithmetic and texts with fixed values, then sends generator settings through a
 * real style editor and back. The style test depends on its order: it writes, looks at the raw
 * style values, reads them into a fresh generator, and then writes again with features switched
 * off over the same styles.
 */
#include "vellumix/windowlogic/coverlayout.h"

#include <gtest/gtest.h>

#include "vellumix/editors/styleditor.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"

namespace vellumix {
namespace {

// The width is compared as label text, so tiny floating point errors, such as from 84.5 / 0.845,
// vanish in the three decimals. The last row shows that no pages and no adjustment give a zero
// spine, not an error.
TEST(CoverLayout, SpineWidth) {
  const struct {
    double paper;
    bool weight;
    double pages, adjust;
    std::string_view want;
  } cases[] = {
      {100, false, 300, 0, "15.000mm"},
      {84.5, true, 300, 0, "15.000mm"},  // a paper weight becomes a thickness
      {100, false, 300, 1.25, "16.250mm"},
      {90, false, 0, 0, "0.000mm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(spineWidthText(spineWidth(c.paper, c.weight, c.pages, c.adjust)), c.want) << c.paper;
}

TEST(CoverLayout, SpinePreviewAndTitle) {
  EXPECT_EQ(pageWidthMm("148mm, 210mm (A5)"), 148);
  EXPECT_EQ(pageWidthMm(""), 148);
  // Inches are converted, 5.5 * 25.4 = 139.7, and the product need not be exact in binary, hence
  // the tolerance.
  EXPECT_NEAR(pageWidthMm("5.5in x 8.5in"), 139.7, 1e-9);
  EXPECT_EQ(spinePreviewWidth(15, 148), 18);
  EXPECT_EQ(spineRotation(90), "l");
  EXPECT_EQ(spineRotation(270), "r");
  EXPECT_EQ(spineRotation(0), "F");
  EXPECT_EQ(spineRotation(180), "F");
  EXPECT_EQ(spineTitle(90), "Main Title   -   Subtitle");
  EXPECT_EQ(spineTitle(0), "Main\nTitle\n\nSubtitle");
}

TEST(CoverLayout, PageCountSaysWhenItIsAnEstimate) {
  // The 12 typeset pages must not show through when there are no books.
  EXPECT_EQ(coverPageCount(false, 12).pages, 0);
  auto counted = coverPageCount(true, 212);
  EXPECT_EQ(counted.pages, 212);
  EXPECT_FALSE(counted.estimate);
  EXPECT_EQ(pageCountNote(counted), "");
  auto guessed = coverPageCount(true, std::nullopt);
  EXPECT_EQ(guessed.pages, 99);
  EXPECT_TRUE(guessed.estimate);
  EXPECT_EQ(pageCountNote(guessed),
            "The books have not been typeset yet: the spine is computed for an estimated 99 pages.");
  // A typeset file that holds only the cover has no page of the books.
  auto coverOnly = coverPageCount(true, 0);
  EXPECT_EQ(coverOnly.pages, 99);
  EXPECT_TRUE(coverOnly.estimate);
}

TEST(CoverLayout, CoverSections) {
  auto plain = coverPeriphs();
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].first, "coverfront");
  EXPECT_EQ(plain[1].second,
            "\\periph spine|id=\"coverspine\"\n\\mt2 \\zvar|maintitle\\*\\zifvarset|var=\"subtitle\" emptyok=\"F\"\\*"
            "\\ztruetext ~~-~~ \\zvar|subtitle\\*\\ztruetext*\n\\p");
  // The prefix has to be followed by a line break and then directly by the section's own \periph,
  // in all of the sections.
  for (const auto& [id, text] : coverPeriphs("\\zglot|\\*")) EXPECT_TRUE(text.starts_with("\\zglot|\\*\n\\periph ")) << id;
}

// Members are built in the order declared and destroyed in reverse. se_ is made from model_ and
// must stay below it, and out_ stands first so that the console stream outlives the model. The
// font cache is set up once for the whole suite.
class CoverStylesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initFontCache(true); }
  CoverStylesTest() { model_.setConsole(out_); }
  std::string val(std::string_view mkr, std::string_view key) { return settingText(se_.getval(mkr, key)); }
  std::ostringstream out_;
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  StyleEditor se_{model_};
};

TEST_F(CoverStylesTest, GeneratorWritesAndReadsTheCoverStyles) {
  CoverGenerator gen;
  gen.useImage = true;
  // The quotes around the file name are there to be stripped; the blank inside it must survive.
  gen.imageFile = "\"cover art.jpg\"";
  gen.imageFront = true;
  gen.imageSize = "page";
  gen.imageAlpha = 0.3;
  gen.useBorder = true;
  gen.borderRef = "set2";
  gen.borderColor = "rgb(255,0,0)";
  gen.textScale = 2;
  gen.textColor = "rgb(0,0,255)";
  writeCoverStyles(se_, gen);
  EXPECT_EQ(val("cat:coverfront|esb", "BgImage"), "cover art.jpg");
  EXPECT_EQ(val("cat:coverfront|esb", "BgImageAlpha"), "0.3");
  EXPECT_EQ(val("cat:coverwhole|esb", "BgImageAlpha"), "0.701");
  EXPECT_EQ(val("cat:coverfront|esb", "Border"), "All");
  EXPECT_EQ(val("cat:coverfront|esb", "BorderColor"), "xFF0000");
  EXPECT_EQ(val("cat:coverwhole|esb", "Alpha"), "0.001");  // no shading
  EXPECT_EQ(val("cat:coverfront|mt1", "Color"), "x0000FF");

  // A fresh generator makes sure that the values come from the styles. The image alpha is not
  // compared, because the reader leaves it at its default.
  CoverGenerator back;
  readCoverStyles(se_, back);
  EXPECT_TRUE(back.useImage);
  EXPECT_TRUE(back.imageFront);
  EXPECT_EQ(back.imageFile, "cover art.jpg");
  EXPECT_EQ(back.imageSize, "page");
  EXPECT_TRUE(back.useBorder);
  EXPECT_EQ(back.borderRef, "set2");
  EXPECT_EQ(back.borderColor, "rgb(255,0,0)");
  EXPECT_FALSE(back.useShading);
  EXPECT_EQ(back.textColor, "rgb(0,0,255)");
  EXPECT_DOUBLE_EQ(back.textScale, 2);

  // Writing over the styles of the first round shows that "off" really clears them: a leftover
  // image or border value would switch the feature on again in the next read.
  gen.useBorder = false;
  gen.useImage = false;
  writeCoverStyles(se_, gen);
  EXPECT_EQ(val("cat:coverfront|esb", "Border"), "None");
  CoverGenerator again;
  readCoverStyles(se_, again);
  EXPECT_FALSE(again.useImage);
  EXPECT_FALSE(again.useBorder);
}

}  // namespace
}  // namespace vellumix
