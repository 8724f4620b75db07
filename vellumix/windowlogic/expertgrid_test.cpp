/*
 * Checks the expert page's data and its label marking without a window. Small builders make
 * options of each kind, and a table runs them through the tooltip, start value, search target and
 * handler functions. The label tests share a fixture with a MemoryUiPort and a map of start
 * values. No change handlers are connected there, so a test calls changeLabel itself after it has
 * set a control.
 */
#include "vellumix/windowlogic/expertgrid.h"

#include <gtest/gtest.h>

#include <map>

namespace vellumix {
namespace {

// The ident is moved into the option first, so the key is built from o.ident; the parameter is no
// longer usable by then.
ExpertOption check(std::string ident, std::string group, bool dflt) {
  ExpertOption o{.ident = std::move(ident), .dflt = dflt};
  o.group = std::move(group);
  o.key = "Key" + o.ident;
  return o;
}

// The range is given as lower, upper, step, page step and decimals, the order in which the tooltip
// prints it after the default.
ExpertOption number(std::string ident, std::string group, double dflt, ExpertRange r) {
  ExpertOption o{.ident = std::move(ident), .dflt = dflt};
  o.group = std::move(group);
  o.key = "Key" + o.ident;
  o.range = r;
  return o;
}

// Takes the option by value, so it can wrap any of the builders in the table below.
ExpertOption named(ExpertOption o, std::string method) {
  o.method = std::move(method);
  return o;
}

// The default is also the first choice's stored value, so the tooltip shows "page" and not "Next
// page".
ExpertOption choice(std::string ident, std::string group) {
  ExpertOption o{.ident = std::move(ident), .dflt = std::string("page")};
  o.group = std::move(group);
  o.key = "Key" + o.ident;
  o.choices = {{"page", "Next page"}, {"multi", "Same page"}};
  return o;
}

TEST(ExpertGrid, SectionsFollowTheFirstOccurrenceOfTheirGroups) {
  // LAY occurs again after PRV, so "c" has to join the first section instead of opening a new one.
  // XYZ is in no caption.
  const std::vector<ExpertOption> options = {check("a", "LAY", false), check("b", "PRV", true),
                                             check("c", "LAY", true), check("d", "XYZ", true)};
  const std::vector<ExpertCaption> captions = {{"PRV", "Preview Pane: Adjustment and Analysis Settings"},
                                               {"LAY", "Page Layout and Spacing"}};
  auto sections = expertSections(options, captions);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].caption, "Page Layout and Spacing");
  ASSERT_EQ(sections[0].options.size(), 2u);
  EXPECT_EQ(sections[0].options[1]->ident, "c");
  EXPECT_EQ(sections[1].code, "PRV");
  EXPECT_EQ(sections[2].caption, "XYZ");  // a group without caption shows its code
  EXPECT_EQ(expertSectionMarkup("Fonts & Underline"),
            "<span weight='bold' foreground='cornflowerblue'>Fonts &amp; Underline</span>");
}

TEST(ExpertGrid, TooltipsStartValuesTargetsAndHandlers) {
  // One row for each path through expertHandler. The rows with a named method repeat the three
  // kinds, and a PRV check, to show when the name counts.
  const struct {
    ExpertOption option;
    std::string tooltip;
    SettingValue start;
    std::string target;
    ExpertHandler handler;
  } cases[] = {
      {check("showadj", "PDF", true), "Keyshowadj:\t[True]\n\nHelp.", true, "l_showadj", ExpertHandler::ButtonChanged},
      {check("off", "LAY", false), "Keyoff:\t[False]\n\nHelp.", false, "l_off", ExpertHandler::ButtonChanged},
      {number("bottomrag", "LAY", 3.0, {0, 120, 0.1, 1, 1}), "Keybottomrag:\t[(3, 0, 120, 0.1, 1, 1)]\n\nHelp.", "3",
       "s_bottomrag", ExpertHandler::LabelledChanged},
      {number("spaceEms", "PRV", 0.65, {0.3, 0.9, 0.05, 0.05, 2}), "KeyspaceEms:\t[(0.65, 0.3, 0.9, 0.05, 0.05, 2)]\n\nHelp.",
       "0.65", "s_spaceEms", ExpertHandler::ViewerValChanged},
      {check("precise", "PRV", false), "Keyprecise:\t[False]\n\nHelp.", false, "l_precise",
       ExpertHandler::ViewerValChanged},
      {choice("bookstartpage", "LAY"), "Keybookstartpage:\t[page]\n\nHelp.", {}, "fcb_bookstartpage",
       ExpertHandler::None},
      // An option's own handler replaces its kind's, but not the preview's
      // redraw, and a choice still has none.
      {named(check("own", "LAY", false), "onSimpleClicked"), "Keyown:\t[False]\n\nHelp.", false, "l_own",
       ExpertHandler::Method},
      {named(number("ownnum", "BDY", 1.0, {0, 2, 1, 1, 0}), "onSimpleClicked"),
       "Keyownnum:\t[(1, 0, 2, 1, 1, 0)]\n\nHelp.", "1", "s_ownnum", ExpertHandler::Method},
      {named(check("ownprv", "PRV", true), "onSimpleClicked"), "Keyownprv:\t[True]\n\nHelp.", true, "l_ownprv",
       ExpertHandler::ViewerValChanged},
      {named(choice("ownchoice", "LAY"), "onSimpleClicked"), "Keyownchoice:\t[page]\n\nHelp.", {},
       "fcb_ownchoice", ExpertHandler::None},
  };
  for (const auto& c : cases) {
    // Names the option in a failure message, since all rows share the same four checks.
    SCOPED_TRACE(c.option.ident);
    EXPECT_EQ(expertTooltip(c.option, "Help."), c.tooltip);
    EXPECT_EQ(expertStartValue(c.option), c.start);
    EXPECT_EQ(expertSearchTarget(c.option), c.target);
    EXPECT_EQ(expertHandler(c.option), c.handler);
  }
}

class ExpertGridLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The choice has both its label and its control here, so what stops changeLabel for it is the
    // missing start value alone.
    for (auto id : {"l_bottomrag", "s_bottomrag", "l_showadj", "c_showadj", "l_bookstartpage", "fcb_bookstartpage"})
      ui.add(id);
    // Set as a number while the start value below is the text "3"; the first test relies on the
    // port giving back an equal value.
    ui.set("s_bottomrag", 3.0);
    ui.set("c_showadj", true);
  }
  // The function returns pointers into `starts` and captures the fixture, so it must not be used
  // after the test ends. Ids without an entry give null, which means no start value.
  StartValues start() {
    return [this](std::string_view id) -> const SettingValue* {
      auto it = starts.find(std::string(id));
      return it == starts.end() ? nullptr : &it->second;
    };
  }
  MemoryUiPort ui;
  std::map<std::string, SettingValue> starts = {{"s_bottomrag", "3"}, {"c_showadj", true}};
};

TEST_F(ExpertGridLabels, AChangedNumberIsMarkedAndItsLabelPutsTheDefaultBack) {
  // True says that the label was handled, not that it was marked: the value equals its start value
  // here.
  EXPECT_TRUE(changeLabel(ui, "s_bottomrag", std::nullopt, start()));
  EXPECT_FALSE(ui.hasClass("l_bottomrag", "changed"));
  ui.set("s_bottomrag", 2.5);
  changeLabel(ui, "s_bottomrag", std::nullopt, start());
  EXPECT_TRUE(ui.hasClass("l_bottomrag", "changed"));
  EXPECT_TRUE(resetLabel(ui, "l_bottomrag", start()));
  EXPECT_EQ(ui.get("s_bottomrag"), SettingValue("3"));
  // resetLabel changed the value but not the class, so this call stands in for the handler that
  // clears the mark.
  changeLabel(ui, "s_bottomrag", std::nullopt, start());  // the control's change handler
  EXPECT_FALSE(ui.hasClass("l_bottomrag", "changed"));
  EXPECT_FALSE(resetLabel(ui, "l_bottomrag", start()));  // a second click does nothing
}

TEST_F(ExpertGridLabels, AnInsensitiveNumberKeepsItsValue) {
  ui.set("s_bottomrag", 5.0);
  // Marks the label, so that only the insensitive control can make the reset fail.
  changeLabel(ui, "s_bottomrag", std::nullopt, start());
  ui.setSensitive("s_bottomrag", false);
  EXPECT_FALSE(resetLabel(ui, "l_bottomrag", start()));
  EXPECT_EQ(ui.get("s_bottomrag"), SettingValue("5"));
}

TEST_F(ExpertGridLabels, ChecksAreMarkedAndChoicesNever) {
  ui.set("c_showadj", false);
  changeLabel(ui, "c_showadj", std::nullopt, start());
  EXPECT_TRUE(ui.hasClass("l_showadj", "changed"));
  ui.set("fcb_bookstartpage", "multi");
  EXPECT_FALSE(changeLabel(ui, "fcb_bookstartpage", std::nullopt, start()));  // no start value
  EXPECT_FALSE(ui.hasClass("l_bookstartpage", "changed"));
  EXPECT_FALSE(changeLabel(ui, "s_nolabel", std::nullopt, start()));
  // A label named outright.
  ui.set("c_showadj", true);
  // With a label given, the one derived from the control's id is not touched. The check is back at
  // its start value, so the named label ends up unmarked.
  changeLabel(ui, "c_showadj", std::string("l_bottomrag"), start());
  EXPECT_FALSE(ui.hasClass("l_bottomrag", "changed"));
}

}  // namespace
}  // namespace vellumix
