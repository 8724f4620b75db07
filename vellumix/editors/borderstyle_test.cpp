/*
 * Takes a sidebar marker's border and image styles through the dialog cycle: keys are set in the
 * style editor, a style object is built from them, shown in in-memory widgets, read back and
 * written into the same marker. That order matters, since readBack fills the object from the
 * widgets and toStyle writes what the object holds. The preview, sensitivity and scale text
 * functions need no model and are called with plain values.
 */
#include "vellumix/editors/borderstyle.h"

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/editors/imagestyle.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/project.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

constexpr std::string_view sbMarker = "cat:boxA|esb";

class SidebarStyleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { initFontCache(true); }
  SidebarStyleTest() { model_.setConsole(out_); }

  std::string val(std::string_view key) { return settingText(se_.getval(sbMarker, key, SettingValue())); }
  // Looks in the editor's own sheet and not through getval, so it tells whether the key is stored
  // there; a marker without a record gives false.
  bool has(std::string_view key) {
    auto rec = se_.sheet.find(sbMarker);
    return rec != se_.sheet.end() && rec->second.contains(markweft::lower(key));
  }

  // The border dialog's widgets in memory.
  static MemoryUiPort borderDialog() {
    // The widgets come from BorderStyle's own tables, so a field or side added there gets its
    // widget here without a change.
    MemoryUiPort ui;
    for (const auto& [key, wid] : BorderStyle::fieldmap()) ui.add(wid);
    for (const auto& [side, wid] : BorderStyle::bordermap()) ui.add(wid);
    return ui;
  }
  static MemoryUiPort imageDialog() {
    MemoryUiPort ui;
    for (std::string_view id :
         {"fr_sbBackground", "fr_sbForeground", "l_sbFGorBG", "lb_sbFilename", "s_sbi_scaleWidth",
          "s_sbi_scaleHeight", "c_sbi_lockRatio", "col_sbiBgColor", "s_sbiAlpha", "fcb_sbiLayerOrder", "fcb_sbiScaleTo",
          "fcb_sbiOversize", "r_sbiPosn_above", "r_sbiPosn_beside", "r_sbiPosn_cutout", "s_sbiCutoutLines"})
      ui.add(id);
    for (std::string_view p : {"above", "beside", "cutout"})
      ui.addCombo("fcb_sbi_posn_" + std::string(p), {{"tl", "Top left"}, {"c", "Cut"}, {"sl", "Left"}, {"bl", "B"}});
    return ui;
  }

  // The order counts: se_ is built from model_, and out_, which model_ gets as its console, has to
  // be destroyed after it.
  std::ostringstream out_;
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  StyleEditor se_{model_};
};

TEST_F(SidebarStyleTest, BorderSidesReadAndWriteBack) {
  const struct {
    std::string_view border;
    std::optional<std::vector<BorderSide>> untick, tick;
    std::string_view want;  // written back; "" when no border style is built
  } cases[] = {
      {"All", {}, {}, "All"},                                   // opens as the four sides, written back as All
      {"top bottom", {}, {}, "Top Bottom"},
      {"none", {}, {}, ""},                                     // no border style
      {"NONE", {}, {}, ""},
      {"", {}, {}, ""},
      {"All Top", std::vector{BorderSide::Bottom, BorderSide::Left, BorderSide::Right}, {}, "Top All"},
      {"Top", std::vector{BorderSide::Top}, std::vector{BorderSide::Top, BorderSide::Bottom, BorderSide::Inner,
                                                       BorderSide::Outer},
       "All"},
      {"Left", std::vector{BorderSide::Left}, {}, "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.border);
    // The rows share one editor, so the record of the row before has to go; the empty row then
    // stands for a marker without a Border key.
    se_.sheet.clear();
    if (!c.border.empty()) se_.setval(sbMarker, "Border", std::string(c.border));
    auto bs = borderStyleFromStyle(se_, sbMarker);
    // An empty want means that no style is built. Unticking the only side is different: the style
    // exists by then and writes None.
    ASSERT_EQ(bs.has_value(), !c.want.empty());
    if (!bs) continue;
    // A lone All is unfolded into the four sides with its own flag off. In "All Top" that flag
    // stays on, so once bottom, left and right are unticked, Top and All remain.
    if (c.border == "All") {
      for (BorderSide s : {BorderSide::Top, BorderSide::Bottom, BorderSide::Left, BorderSide::Right})
        EXPECT_TRUE(bs->side(s));
      EXPECT_FALSE(bs->side(BorderSide::All));
    }
    // Unticking goes first, so a side in both lists ends up ticked: the Top row leaves top,
    // bottom, inner and outer, which fold into All.
    for (BorderSide s : c.untick.value_or(std::vector<BorderSide>{})) bs->setSide(s, false);
    for (BorderSide s : c.tick.value_or(std::vector<BorderSide>{})) bs->setSide(s, true);
    bs->toStyle(se_, sbMarker);
    EXPECT_EQ(val("Border"), c.want);
  }
}

TEST_F(SidebarStyleTest, BorderDialogRoundTripKeepsValuesAndTurnsColours) {
  se_.setval(sbMarker, "Border", "Top Bottom");
  se_.setval(sbMarker, "BorderWidth", "2");
  se_.setval(sbMarker, "BorderColor", "xFF0000");
  se_.setval(sbMarker, "BoxLPadding", "-3");
  auto bs = borderStyleFromStyle(se_, sbMarker);
  ASSERT_TRUE(bs);
  MemoryUiPort ui = borderDialog();
  // If show kept a tick left over in the dialog, readBack would give the style a side it never
  // had.
  ui.set("c_sbBorder_lhs", true);  // cleared: the style has no left side
  bs->show(ui);
  EXPECT_EQ(settingText(ui.get("col_sbBorderColor")), "rgb(255,0,0)");
  EXPECT_EQ(settingText(ui.get("col_sbBorderFillColor")), "rgb(0,0,0)");  // black when missing
  EXPECT_FALSE(widgetBoolean(ui.get("c_sbBorder_lhs")));
  EXPECT_EQ(settingText(ui.get("s_sbBoxPadL")), "-3");
  ui.set("c_sbBorder_rhs", true);
  ui.set("col_sbBorderColor", "rgb(0,128,255)");
  bs->readBack(ui);
  // Three sides do not fold into All, so Right is written after Top and Bottom; in the colour 0,
  // 128, 255 becomes 00, 80, FF.
  bs->toStyle(se_, sbMarker);
  EXPECT_EQ(val("Border"), "Top Bottom Right");
  EXPECT_EQ(val("BorderColor"), "x0080FF");
  EXPECT_EQ(val("BorderWidth"), "2");
}

TEST(BorderPreview, OverhangSensitivityAndVisibility) {
  EXPECT_EQ(borderOverhang(1, -3), 2);  // padding -3, thickness 1
  EXPECT_EQ(borderOverhang(1, 2), 0);
  BorderPreviewInput in;
  in.thickness = 1;
  in.box = {-3, 0, 4, 0};
  in.border = {5, 6, 7, 8};
  in.top = true;
  in.inner = true;
  auto w = borderPreview(in);
  auto find = [&](std::string_view id) {
    for (const auto& p : w)
      if (p.id == id) return p;
    ADD_FAILURE() << id;
    return PreviewWidget{};
  };
  EXPECT_TRUE(find("oT").visible);
  EXPECT_FALSE(find("oB").visible);
  EXPECT_TRUE(find("oL").visible);  // inner shows the left line
  EXPECT_FALSE(find("oR").visible);
  // Thickness 1 plus the top box padding -3 is -2, so the overhang is 2.
  EXPECT_EQ(find("xT").height, 2);
  EXPECT_EQ(find("tL").width, 4);
  // The height is 7 - 1.5 = 5.5; dividing by 2.0 keeps the half that integer division would drop.
  EXPECT_EQ(find("e_box").height, 7 + -3 / 2.0);
  EXPECT_EQ(find("iL").marginLeft, 7);
  EXPECT_EQ(find("iR").marginRight, 8);

  // Plain is 1, double 2 and ornaments 4, and a widget is usable when its mask shares a bit with
  // the type. The line width is off for plain and on for double, so its mask holds 2 but not 1.
  const struct {
    std::string_view type;
    std::string_view id;
    bool on;
  } sens[] = {
      {"none", "s_sbBorderWidth", false},       {"plain", "s_sbBorderWidth", true},
      {"plain", "s_sbBorderLineWidth", false},  {"double", "s_sbBorderLineWidth", true},
      {"double", "fcb_sbBorderOrnament", false}, {"ornaments", "fcb_sbBorderOrnament", true},
      {"wavy", "col_sbBorderColor", false},      // an unknown type counts as none
  };
  for (const auto& c : sens) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.id));
    // Catches a widget that is absent from the list, which the loop alone would pass without a
    // check.
    bool found = false;
    for (const auto& [id, on] : borderSensitivity(c.type))
      if (id == c.id) {
        found = true;
        EXPECT_EQ(on, c.on);
      }
    EXPECT_TRUE(found);
  }
}

TEST(ImageScale, Texts) {
  // A factor of 1 is left out: width 2 with height 1 gives the width alone, width 1 with height
  // 0.5 gives "x0.5", and two ones give no text.
  const struct {
    double w, h;
    std::string_view want;
  } cases[] = {
      {0.5, 0.5, "0.5x0.5"}, {2, 1, "2.0"}, {1, 0.5, "x0.5"}, {1, 1, ""}, {0, 0, ""}, {1.25, 3, "1.25x3.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(imageScaleText(c.w, c.h), c.want) << c.w << " " << c.h;
  // A missing half is filled in as 1.0, while a given half keeps its spelling, so "2" does not
  // become "2.0".
  EXPECT_EQ(splitImageScale("x0.5"), (std::pair<std::string, std::string>{"1.0", "0.5"}));
  EXPECT_EQ(splitImageScale("2"), (std::pair<std::string, std::string>{"2", "1.0"}));
}

TEST_F(SidebarStyleTest, ForegroundCutoutRoundTrip) {
  se_.setval(sbMarker, "FgImage", "pic.png");
  se_.setval(sbMarker, "FgImagePos", "c3");
  se_.setval(sbMarker, "FgImageScale", "x0.5");
  auto is = imageStyleFromStyle(se_, sbMarker, false);
  ASSERT_TRUE(is);
  EXPECT_EQ(is->position, ImagePlacement::Cutout);
  EXPECT_EQ(is->pos, "c");
  EXPECT_EQ(is->lines, 3);
  EXPECT_EQ(is->width, "1.0");
  EXPECT_EQ(is->height, "0.5");
  EXPECT_EQ(is->lockratio, false);
  MemoryUiPort ui = imageDialog();
  is->show(ui);
  EXPECT_FALSE(ui.isVisible("fr_sbBackground"));
  EXPECT_EQ(settingText(ui.get("l_sbFGorBG")), "Sidebar Foreground");
  EXPECT_TRUE(widgetBoolean(ui.get("r_sbiPosn_cutout")));
  is->readBack(ui);
  is->toStyle(se_, sbMarker);
  EXPECT_EQ(val("FgImagePos"), "c3");
  EXPECT_EQ(val("FgImageScale"), "x0.5");
  // With no lines the count is dropped and the bare position letter is written.
  is->lines = 0;
  is->toStyle(se_, sbMarker);
  EXPECT_EQ(val("FgImagePos"), "c");
  se_.setval(sbMarker, "FgImagePos", "c99999999999");  // typed past what a count can hold
  EXPECT_EQ(imageStyleFromStyle(se_, sbMarker, false)->lines, 99999);
}

TEST_F(SidebarStyleTest, ScaleLockAndRemoval) {
  ImageStyle bg(true);
  MemoryUiPort ui = imageDialog();
  bg.show(ui);
  EXPECT_EQ(settingText(ui.get("col_sbiBgColor")), "rgb(0,0,0)");
  ui.set("lb_sbFilename", "back.jpg");
  ui.set("s_sbi_scaleWidth", 0.5);
  ui.set("s_sbi_scaleHeight", 2);
  // With the ratio locked the height of 2 is ignored and the width is used for both, hence
  // "0.5x0.5".
  ui.set("c_sbi_lockRatio", true);
  ui.set("col_sbiBgColor", "rgb(255,255,0)");
  bg.readBack(ui);
  bg.toStyle(se_, sbMarker);
  EXPECT_EQ(val("BgImage"), "back.jpg");
  EXPECT_EQ(val("BgImageScale"), "0.5x0.5");
  EXPECT_EQ(val("BgImageColor"), "xFFFF00");
  // The scale stored by the first pass is still in the record, so toStyle has to remove the key
  // when the text becomes empty, or 0.5x0.5 would come back.
  ui.set("s_sbi_scaleWidth", 1);
  ui.set("c_sbi_lockRatio", false);
  ui.set("s_sbi_scaleHeight", 1);
  bg.readBack(ui);
  bg.toStyle(se_, sbMarker);
  EXPECT_FALSE(has("BgImageScale"));  // width and height 1 remove the key
  bg.removeStyle(se_, sbMarker);
  for (std::string_view key : {"BgImage", "BgImageScale", "BgImageColor", "BgImageAlpha"})
    EXPECT_FALSE(has(key)) << key;
  EXPECT_FALSE(imageStyleFromStyle(se_, sbMarker, true));
}

TEST_F(SidebarStyleTest, UnknownForegroundPositionIsRefused) {
  se_.setval(sbMarker, "FgImage", "pic.png");
  se_.setval(sbMarker, "FgImagePos", "x2");
  EXPECT_THROW_MSG(imageStyleFromStyle(se_, sbMarker, false), InvalidValueError,
                   "Unknown FgImagePos for cat:boxA|esb");
  // A marker without a foreground image gives no style, and its position is not complained about.
  EXPECT_FALSE(imageStyleFromStyle(se_, "p", false));
}

}  // namespace
}  // namespace vellumix
