/*
 * Checks the in-memory port through its public calls alone: values by prefix, combo rows and
 * columns, then look and page state. Each test builds its own port, but steps within a test share
 * widgets, so later expectations rest on earlier writes.
 */
#include "vellumix/windowlogic/uiport.h"

#include <gtest/gtest.h>

#include "support/settingtesting.h"

namespace vellumix {
namespace {

TEST(UiPort, MemoryPortReadsAndWritesByPrefix) {
  MemoryUiPort ui;
  for (auto id : {"c_x", "s_x", "t_x", "l_x", "nbk_x", "btn_x", "r_book_single", "r_book_multiple"}) ui.add(id);
  // Expected values are the normalised forms: "s_x" given the number 2.5 answers the text "2.5",
  // and "nbk_x" given the text "2" answers the number 2. Cases with the same id write to one
  // widget in turn, so each must fully replace the last.
  const struct {
    const char* id;
    SettingValue in, out;
  } cases[] = {
      {"c_x", "TRUE", true},    {"c_x", "yes", false},      {"c_x", "", false},   {"c_x", 1, true},
      {"s_x", 2.5, "2.5"},      {"s_x", "3.000", "3"},      {"s_x", "", "0"},     {"s_x", {}, "0"},
      {"t_x", "abc", "abc"},    {"t_x", {}, ""},            {"nbk_x", "2", 2},    {"btn_x", "/a/b.pdf", "/a/b.pdf"},
      {"l_x", "<b>x</b>", "<b>x</b>"},
  };
  for (const auto& c : cases) {
    // Names the widget in a failure, since the expectation inside the loop is the same line for
    // each case.
    SCOPED_TRACE(c.id);
    ui.set(c.id, c.in);
    EXPECT_EQ(ui.get(c.id), c.out);
  }
  // Switched on first, so that its later false shows the group rule at work and not merely a fresh
  // widget.
  ui.set("r_book_multiple", true);
  ui.set("r_book_single", true);
  EXPECT_EQ(ui.get("r_book_single"), SettingValue(true));
  EXPECT_EQ(ui.get("r_book_multiple"), SettingValue(false));
  EXPECT_EQ(ui.get("t_missing", "dflt"), SettingValue("dflt"));
  EXPECT_FALSE(ui.exists("t_missing"));
  ui.set("t_missing", "x");  // nothing to write
  EXPECT_FALSE(ui.exists("t_missing"));
}

TEST(UiPort, MemoryPortCombosAnswerIdsAndColumns) {
  MemoryUiPort ui;
  ui.addCombo("fcb_units", {{"cm", "Centimetres"}, {"in", "Inches"}});
  ui.addCombo("ecb_book", {{"GEN", "GEN"}, {"EXO", "EXO"}});
  // No row is active yet, so the default comes back although the combo exists.
  EXPECT_EQ(ui.get("fcb_units", "none"), SettingValue("none"));
  ui.set("fcb_units", "in");
  EXPECT_EQ(ui.get("fcb_units"), SettingValue("in"));
  EXPECT_EQ(ui.get("fcb_units", {}, 0), SettingValue("Inches"));
  EXPECT_EQ(ui.get("fcb_units", {}, 1), SettingValue("in"));
  ui.set("fcb_units", "Centimetres", false, 0);  // by the text column
  EXPECT_EQ(ui.get("fcb_units"), SettingValue("cm"));
  // "yd" matches no row id, so the earlier choice of "cm" is dropped and not kept.
  ui.set("fcb_units", "yd");
  EXPECT_EQ(ui.get("fcb_units", "none"), SettingValue("none"));
  ui.set("ecb_book", "EXO");
  EXPECT_EQ(ui.get("ecb_book"), SettingValue("EXO"));
  ui.set("ecb_book", "Psalms 1-3");  // no row: the entry shows it
  EXPECT_EQ(ui.get("ecb_book"), SettingValue("Psalms 1-3"));
  // Only the new list is checked here; replacing it also leaves the combo without an active row.
  ui.setRows("ecb_book", {{"RUT", "RUT"}});
  EXPECT_EQ(ui.rows("ecb_book"), (std::vector<ComboRow>{{"RUT", "RUT"}}));
}

TEST(UiPort, MemoryPortKeepsLookAndState) {
  MemoryUiPort ui;
  ui.add("btn_x");
  ui.add("nbk_Main");
  ui.setSensitive("btn_x", false);
  ui.setVisible("btn_x", false);
  ui.addClass("btn_x", "highlighted");
  ui.setTooltip("btn_x", "Press");
  ui.setPage("nbk_Main", 3);
  EXPECT_FALSE(ui.isSensitive("btn_x"));
  EXPECT_FALSE(ui.isVisible("btn_x"));
  EXPECT_TRUE(ui.hasClass("btn_x", "highlighted"));
  ui.removeClass("btn_x", "highlighted");
  EXPECT_FALSE(ui.hasClass("btn_x", "highlighted"));
  EXPECT_EQ(ui.tooltip("btn_x"), "Press");
  EXPECT_EQ(ui.currentPage("nbk_Main"), 3);
  // The page set through `setPage` is visible to `get` as well, because both use the same field.
  EXPECT_EQ(ui.get("nbk_Main"), SettingValue(3));
  // Ids that were never added answer -1 and false instead of failing.
  EXPECT_EQ(ui.currentPage("nbk_none"), -1);
  EXPECT_FALSE(ui.isSensitive("nbk_none"));
}

}  // namespace
}  // namespace vellumix
