/*
 * Tests saving and loading of an option table against a real view model, with a small table in
 * place of the program's own. Values set in the view must reach the configuration text only when
 * they differ from the defaults, and loading must respect the choice between named and all
 * options.
 */
#include "vellumix/model/expertoptions.h"

#include <gtest/gtest.h>

#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

// One option of each kind; their order here is the order of the lines in the saved text.
ExpertOptionTable testTable() {
  return ExpertOptionTable({
      {"bottomrag", 3.0},
      {"showadjpoints", false},
      {"bookstartpage", std::string("page")},
  });
}

TEST(ExpertOptions, GiveEachOptionTheWidgetIdOfItsKind) {
  ExpertOptionTable table = testTable();
  EXPECT_EQ(table.options()[0].widgetId(), "s_bottomrag");
  EXPECT_EQ(table.options()[1].widgetId(), "c_showadjpoints");
  EXPECT_EQ(table.options()[2].widgetId(), "fcb_bookstartpage");
}

TEST(ExpertOptions, WritesOnlyValuesThatDifferFromTheirDefaults) {
  ViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  ExpertOptionTable table = testTable();
  IniDocument config;
  table.saveConfig(config, view);  // nothing set: every option at its default
  EXPECT_EQ(config.write(), "");
  // Equal to the default as a number, so nothing may be written.
  view.set("s_bottomrag", "3.0");
  view.set("c_showadjpoints", false);
  view.set("fcb_bookstartpage", "page");
  table.saveConfig(config, view);
  EXPECT_EQ(config.write(), "");
  view.set("s_bottomrag", "2.5");
  view.set("c_showadjpoints", true);
  view.set("fcb_bookstartpage", "multi");
  table.saveConfig(config, view);
  EXPECT_EQ(config.write(), "[texpert]\nbottomrag = 2.5\nshowadjpoints = true\nbookstartpage = multi\n\n");
  EXPECT_TRUE(table.hasOption("BottomRag"));
  EXPECT_FALSE(table.hasOption("vhyphen"));
}

TEST(ExpertOptions, LoadsOnlyTheNamedOptionsOfAnOverrideFile) {
  ViewModel view(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  ExpertOptionTable table = testTable();
  view.set("fcb_bookstartpage", "multi");
  // Only showadjpoints is named, so "multi" survives and bottomrag stays without a value.
  table.loadConfig(IniDocument::parse("[texpert]\nshowadjpoints = t\n"), view, ExpertLoad::Named);
  EXPECT_EQ(view.get("c_showadjpoints"), SettingValue(true));
  EXPECT_EQ(view.get("fcb_bookstartpage"), SettingValue("multi"));
  EXPECT_TRUE(view.get("s_bottomrag").isNone());
  // An empty document with All resets the options to their defaults, replacing "multi".
  table.loadConfig(IniDocument(), view, ExpertLoad::All);
  EXPECT_EQ(view.get("fcb_bookstartpage"), SettingValue("page"));
  EXPECT_EQ(view.get("s_bottomrag"), SettingValue("3"));
}

}  // namespace
}  // namespace vellumix
