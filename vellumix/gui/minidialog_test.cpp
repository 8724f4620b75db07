// A mini dialog over a plain view model: its boxes, OK writes back, Cancel
// writes nothing.
#include "vellumix/gui/minidialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/guitesting.h"
#include "vellumix/model/view.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

MiniNode check(std::string id, std::string label) { return {MiniCheckButton{std::move(id), std::move(label), "tip"}}; }

// Uses a real ViewModel without a main window, so the settings have no controls behind them. The
// structure has two buttons at the top and two in a nested list, numbered 0 to 3 depth first.
class MiniDialogs : public ::testing::Test {
 protected:
  ViewModel view_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
  MiniStructure structure_ = {
      check("c_scrA", "A"), check("c_scrB", "B"), {MiniStructure{check("c_scrC", "C"), check("c_scrD", "D")}}};
};

TEST_F(MiniDialogs, BoxesAndStartingValues) {
  // Only B gets a value, so the test sees both a ticked start and a missing setting.
  view_.set("c_scrB", true, {.skipmissing = true});
  MiniDialog dlg(view_, structure_, "Test Script Settings");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dlg.dialog())), "Test Script Settings");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dlg.button(0))));  // no value: unticked
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dlg.button(1))));
  // C and D sit in the nested list, so they share a box that runs across the vertical content
  // area, while A is placed in that area directly.
  GtkWidget* inner = gtk_widget_get_parent(dlg.button(2));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(inner)), GTK_ORIENTATION_HORIZONTAL);
  EXPECT_EQ(gtk_widget_get_parent(dlg.button(3)), inner);
  EXPECT_EQ(gtk_widget_get_parent(dlg.button(0)), gtk_dialog_get_content_area(GTK_DIALOG(dlg.dialog())));
  guitesting::screenshot(dlg.dialog(), "minidialog");
}

TEST_F(MiniDialogs, OkWritesBackCancelDoesNot) {
  {
    MiniDialog dlg(view_, structure_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dlg.button(0)), true);
    // The reply is arranged before run, which blocks until it has a response.
    guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
    EXPECT_EQ(dlg.run(), GTK_RESPONSE_CANCEL);
  }
  // A was ticked in the cancelled dialog and must still have no value at all, not false.
  EXPECT_TRUE(view_.get("c_scrA", {}, {.skipmissing = true}).isNone());
  {
    MiniDialog dlg(view_, structure_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dlg.button(3)), true);
    guitesting::answerNextDialog(GTK_RESPONSE_OK);
    EXPECT_EQ(dlg.run(), GTK_RESPONSE_OK);
  }
  // OK writes the buttons nobody touched too, so A goes from no value to false while D becomes
  // true.
  EXPECT_EQ(view_.get("c_scrA", {}, {.skipmissing = true}), SettingValue(false));
  EXPECT_EQ(view_.get("c_scrD", {}, {.skipmissing = true}), SettingValue(true));
}

}  // namespace
}  // namespace vellumix
