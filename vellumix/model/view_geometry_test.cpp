// The view model's page geometry and thumb tabs.  Settings are given as a
// configuration file holds them and read through the key map.  The font
// cache holds only the font built here: "Geo Test" (ascent 1900, descent
// -500, 2048 units per em).
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fakestyles.h"
#include "fixtures/openproject.h"
#include "support/testfont.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/font.h"

namespace vellumix {
namespace {

class ViewModelGeometryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testsupport::TempDir dir;
    testfonts::writeFont(dir, "geo.ttf", testfonts::testFont("Geo Test", "Regular", false));
    initFontCache(true);
    ASSERT_TRUE(cachepath(dir.path().string()).empty());
  }
  ViewModelGeometryTest() {
    fixtures::applyConfig(*model_, {{"paper/height", "148mm, 210mm"},
                                    {"paper/fontfactor", "12"},
                                    {"paragraph/linespacing", "14"},
                                    {"paper/margins", "12"},
                                    {"paper/topmargin", "15"},
                                    {"paper/bottommargin", "10"},
                                    {"paper/headerpos", "10"},
                                    {"paper/footerpos", "20"},
                                    {"paper/rulegap", "4"}});
  }
  ViewModel& model() { return *model_; }
  void setRegularFont() { model().set("bl_fontR", FontRef("Geo Test", "Regular")); }

  std::ostringstream out_;
  std::shared_ptr<fixtures::FakeStyleModel> styles_ = std::make_shared<fixtures::FakeStyleModel>();
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_, fixtures::partsWithStyles(styles_));
};

using ViewModelGeometry = ViewModelGeometryTest;

TEST(ViewModelPageSize, ReadsWidthAndHeight) {
  const struct {
    std::string_view text;
    double width, height;
  } cases[] = {
      {"148mm, 210mm", 148, 210},
      {"148mm, 210mm (A5)", 148, 210},
      {"5.5in x 8.5in", 139.7, 215.9},
      {"21cm x 29.7cm", 210, 297},
      {"5.5\" X 8.5\"", 139.7, 215.9},
      {"148 x 210 mm", 148, 210},  // blanks around the x, unit only at the end
      {"150 x 220 mm", 150, 220},
      {"150 mm , 220 mm", 150, 220},
      {"6pt x 9pt", 6, 9},  // another unit counts as millimetres
      {"A4", 148, 210},     // not a size: A5
      {"", 148, 210},
      {"1.2.3mm x 4mm", 148, 210},
      {" 150mm x 220mm", 148, 210},  // a size must come first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PageSize p = pageSizeOf(c.text);
    EXPECT_NEAR(p.width, c.width, 1e-9);
    EXPECT_NEAR(p.height, c.height, 1e-9);
  }
}

TEST_F(ViewModelGeometry, MeasuresTheBodyBelowTheRegularFontsDescender) {
  BodyHeight plain = model().calcBodyHeight();
  EXPECT_NEAR(plain.height, 210 - 10 - 15, 1e-9);
  EXPECT_NEAR(plain.linespacing, 4.920437, 1e-6);

  setRegularFont();  // the bottom margin grows by 500/2048 of the body size
  EXPECT_NEAR(model().calcBodyHeight().height, 183.970333, 1e-6);
  model().set("bl_fontR", FontRef("No Such Font Family"));  // no file: no descender
  EXPECT_NEAR(model().calcBodyHeight().height, 185, 1e-9);
}

TEST_F(ViewModelGeometry, PlacesHeaderAndFooterFromTheFonts) {
  Margins none = model().getMargins();  // no font at all
  EXPECT_EQ(none.side, 0);
  EXPECT_EQ(none.headerFontSize, 0);

  setRegularFont();
  Margins m = model().getMargins();
  EXPECT_NEAR(m.side, 12, 1e-9);
  EXPECT_NEAR(m.top, 15.702920, 1e-6);  // 15 + 4.920 - 4.218
  EXPECT_NEAR(m.bottom, 10, 1e-9);
  EXPECT_NEAR(m.header, 8.533140, 1e-6);
  EXPECT_NEAR(m.footer, 7.029196, 1e-6);
  EXPECT_NEAR(m.ruler, 2.108759, 1e-6);
  EXPECT_NEAR(m.headerLabel, 7.572666, 1e-6);
  EXPECT_NEAR(m.footerLabel, -0.941932, 1e-6);
  EXPECT_NEAR(m.headerFontSize, 4.217518, 1e-6);

  model().set("c_noinkinmargin", true);
  EXPECT_NEAR(model().getMargins().footerLabel, 10, 1e-9);
  model().set("c_noinkinmargin", false);

  // The style "h" gives the header's font and size; a font without a file
  // has no ascent.
  styles_->setOwn("h", "font", FontRef("No Such Font Family"));
  styles_->setOwn("h", "FontSize", 0.75);
  Margins h = model().getMargins();
  EXPECT_NEAR(h.headerFontSize, 3.163138, 1e-6);
  EXPECT_NEAR(h.header, 9.271205, 1e-6);
  EXPECT_NEAR(h.headerLabel, 11.485402, 1e-6);
  EXPECT_NEAR(h.footerLabel, 2.970804, 1e-6);
  styles_->setOwn("h", "FontSize", "large");  // not a number: the body size
  EXPECT_NEAR(model().getMargins().headerFontSize, 4.217518, 1e-6);
}

TEST_F(ViewModelGeometry, LabelsTheMarginsUnlessLoading) {
  setRegularFont();
  model().loadingConfig = true;
  EXPECT_FALSE(model().onNumTabsChanged());
  EXPECT_TRUE(model().get("l_margin2header").isNone());
  model().loadingConfig = false;
  EXPECT_TRUE(model().onNumTabsChanged());
  EXPECT_EQ(model().get("l_margin2header"), SettingValue("7.6mm"));
  EXPECT_EQ(model().get("l_footer2edge"), SettingValue("-0.9mm"));
}

TEST_F(ViewModelGeometry, KeepsFontSizeAndSpacingInProportion) {
  model().updateFont2BaselineRatio();
  EXPECT_NEAR(model().font2baselineRatio, 12.0 / 14.0, 1e-12);
  model().set("s_linespacing", 0);  // no spacing: the ratio stays
  model().updateFont2BaselineRatio();
  EXPECT_NEAR(model().font2baselineRatio, 12.0 / 14.0, 1e-12);
}

TEST_F(ViewModelGeometry, FitsThumbTabsBetweenTheMargins) {
  const struct {
    std::string_view pagesize;
    bool rotate;
    std::string_view height, length, want;
  } cases[] = {
      {"148mm, 210mm", false, "4", "10", "44"},                                           // (210 - 15 - 10 - 7.029) / 4
      {"5.5in x 8.5in", false, "4", "10", "45"},                                          // 215.9 mm high
      {"148 x 210 mm", false, "4", "10", "44"},                                           // blanks around the x
      {"148mm 210mm", false, "4", "10", "44"},                                            // no separator: 210 mm
      {"148mm, 210mm", false, "0", "10", "44"},                                           // no height: 4 mm
      {"148mm, 210mm", false, "", "10", "44"},   {"148mm, 210mm", true, "4", "0", "17"},  // rotated, no length: 10 mm
      {"148mm, 210mm", true, "4", "20", "8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pagesize);
    fixtures::applyConfig(model(), {{"paper/height", std::string(c.pagesize)},
                                    {"thumbtabs/rotate", c.rotate ? "True" : "False"},
                                    {"thumbtabs/height", std::string(c.height)},
                                    {"thumbtabs/length", std::string(c.length)}});
    model().updateThumbLines();
    EXPECT_EQ(model().get("s_thumbtabs"), SettingValue(c.want));
  }
}

TEST_F(ViewModelGeometry, LoadingAConfigurationCountsTheTabsAgain) {
  const std::string cfg =
      "[paper]\nheight = 148 x 210 mm\ntopmargin = 15\nbottommargin = 10\nfontfactor = 11\n"
      "[paragraph]\nlinespacing = 13.2\n"
      "[thumbtabs]\nifthumbtabs = %s\nheight = 4\n";
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    auto fresh = fixtures::makeModel(out_);
    std::string text = cfg;
    text.replace(text.find("%s"), 2, on ? "True" : "False");
    fresh->loadConfig(IniDocument::parse(text));
    EXPECT_NEAR(fresh->font2baselineRatio, 11 / 13.2, 1e-12);
    EXPECT_EQ(fresh->get("s_thumbtabs"), on ? SettingValue("44") : SettingValue());
  }
  // A settings import that does not take the thumb tabs leaves them alone.
  auto imported = fixtures::makeModel(out_);
  imported->set("c_thumbtabs", true);
  imported->loadConfig(IniDocument::parse("[paper]\ntopmargin = 15\n"),
                       {.categories = std::set<std::string, std::less<>>{"layout"}});
  EXPECT_TRUE(imported->get("s_thumbtabs").isNone());
}

}  // namespace
}  // namespace vellumix
