// The page of expert options in the window: every option of the program's
// table gets its control in a section of its group, a changed option is
// marked and saved to the configuration, a click on a number's label puts
// its default back, and values of a configuration opened before the page
// was built show in it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/ustring.h"
#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/job/texpert.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/settingsearch.h"

namespace vellumix {
namespace {

class ExpertPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installWindowStyle();  // the marks show as the user sees them
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_));
    // A configuration opened before the page is built.
    TeXpert::loadConfig(IniDocument::parse("[texpert]\nbottomrag = 5\nlinespacebase = true\n"), v());
    v().changed(false);
    v().setupTeXOptions();
    gtk_window_resize(GTK_WINDOW(v().mw), 1100, 820);
    gtk_widget_show(v().mw);
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  static GtkViewModel& v() { return *window_->view; }
  static bool changedStyle(std::string_view label) { return v().ui().hasClass(label, "changed"); }
  static void clickLabel(std::string_view label) {
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(v().object(label)));
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
    gboolean stop = FALSE;
    g_signal_emit_by_name(box, "button-release-event", ev, &stop);
    gdk_event_free(ev);
  }

  static inline std::ostringstream out_;
  static inline fixtures::FixtureWindow* window_ = nullptr;
};

TEST_F(ExpertPage, HoldsEveryOptionInTheSectionOfItsGroup) {
  const auto& options = texpertOptions();
  ASSERT_EQ(options.size(), 103u);
  for (const auto& o : options) {
    SCOPED_TRACE(o.ident);
    GObject* ctrl = v().object(o.widgetId());
    ASSERT_TRUE(ctrl);
    ASSERT_TRUE(v().object("l_" + o.ident));
    GtkWidget* section = GTK_WIDGET(v().object("gr_texpert" + o.group));
    EXPECT_TRUE(gtk_widget_is_ancestor(GTK_WIDGET(ctrl), section));
    EXPECT_NE(std::find(v().allControls.begin(), v().allControls.end(), o.widgetId()), v().allControls.end());
  }
  // Sections in the order their groups first occur, collapsed.
  GtkGrid* page = GTK_GRID(v().object("gr_texoptions"));
  EXPECT_EQ(gtk_grid_get_child_at(page, 0, 0), GTK_WIDGET(v().object("ex_texpert" + options.front().group)));
  EXPECT_FALSE(gtk_expander_get_expanded(GTK_EXPANDER(v().object("ex_texpertLAY"))));
  EXPECT_FALSE(v().isChanged);  // building the page changes no setting
}

TEST_F(ExpertPage, ValuesOfAnEarlierConfigurationShowAndAreMarked) {
  EXPECT_EQ(v().get("s_bottomrag"), SettingValue("5"));
  EXPECT_TRUE(changedStyle("l_bottomrag"));
  EXPECT_EQ(v().get("c_linespacebase"), SettingValue(true));
  EXPECT_TRUE(changedStyle("l_linespacebase"));
  EXPECT_EQ(v().get("fcb_bookstartpage"), SettingValue("page"));  // the first choice
  EXPECT_FALSE(changedStyle("l_lmoxversion"));
}

TEST_F(ExpertPage, AChangedNumberIsMarkedSavedAndPutBackByItsLabel) {
  auto* spin = GTK_SPIN_BUTTON(v().object("s_lmoxversion"));
  v().changed(false);
  gtk_spin_button_set_value(spin, 3);
  EXPECT_TRUE(changedStyle("l_lmoxversion"));
  EXPECT_TRUE(v().isChanged);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(v().object("fcb_bookstartpage")), "multi");
  EXPECT_FALSE(changedStyle("l_bookstartpage"));  // a choice is never marked
  IniDocument saved;
  TeXpert::saveConfig(saved, v());
  EXPECT_EQ(saved.get("texpert", "lmoxversion"), "3");
  EXPECT_EQ(saved.get("texpert", "bookstartpage"), "multi");

  clickLabel("l_lmoxversion");
  EXPECT_EQ(v().get("s_lmoxversion"), SettingValue("0"));
  EXPECT_FALSE(changedStyle("l_lmoxversion"));
  // An insensitive control keeps its value.
  gtk_spin_button_set_value(spin, 4);
  gtk_widget_set_sensitive(GTK_WIDGET(spin), FALSE);
  clickLabel("l_lmoxversion");
  EXPECT_EQ(v().get("s_lmoxversion"), SettingValue("4"));
  gtk_widget_set_sensitive(GTK_WIDGET(spin), TRUE);
  clickLabel("l_lmoxversion");
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(v().object("fcb_bookstartpage")), "page");
}

TEST_F(ExpertPage, ACheckIsMarkedWhenItLeavesItsDefault) {
  auto* box = GTK_TOGGLE_BUTTON(v().object("c_linespacebase"));
  gtk_toggle_button_set_active(box, FALSE);
  EXPECT_FALSE(changedStyle("l_linespacebase"));
  gtk_toggle_button_set_active(box, TRUE);
  EXPECT_TRUE(changedStyle("l_linespacebase"));
}

TEST_F(ExpertPage, TheSearchFindsAnOptionByItsNameAndItsHelp) {
  const O& o = texpertOptions().front();
  const std::string target = o.widgetId();  // a number option is found at its control
  const std::string name = v().widgetnames.at(target);
  auto found = searchSettings(markweft::lower(name), v().finddata.entries(), v().widgetnames);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), target);
  // A check option is found at its label.
  EXPECT_TRUE(v().widgetnames.contains("l_linespacebase"));
  EXPECT_TRUE(v().ui().tooltip("s_lmoxversion").starts_with("lmoxversion:\t[(0, 0, 10, 1, 1, 0)]\n\n"));
  // A phrase of the help text finds it too.
  found = searchSettings("older publication laid out", v().finddata.entries(), v().widgetnames);
  EXPECT_EQ(found, std::vector<std::string>{target});
}

TEST_F(ExpertPage, Screenshot) {
  v().set_uiChangeLevel(6);
  v().ui().setPage("nbk_Main", gtk_notebook_page_num(GTK_NOTEBOOK(v().object("nbk_Main")),
                                                     GTK_WIDGET(v().object("tb_Advanced"))));
  v().ui().setPage("nbk_Advanced", 1);
  gtk_expander_set_expanded(GTK_EXPANDER(v().object("ex_texpertLAY")), TRUE);
  for (int i = 0; i < 3; ++i) guitesting::pump();
  auto path = guitesting::screenshot(v().mw, "expert_options");
  EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

// An option that names a handler of the window gets that handler in place
// of marking its label; one that names a handler the window lacks gets the
// usual marking.
TEST(ExpertPageOfATable, AnOptionsOwnHandlerRunsInPlaceOfItsKinds) {
  std::ostringstream out;
  GtkViewModel v(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  v.setConsole(out);
  v.buildWindow(uiDefinitionFile());
  v.getInitValues();
  const TexpertTable table = parseTexpertTable(R"({"groups": [{"code": "LAY", "title": "Layout"}], "options": [
      {"key": "Own", "ident": "own", "group": "LAY", "check": false, "label": "Own", "help": "H",
       "method": "onSimpleClicked"},
      {"key": "Plain", "ident": "plain", "group": "LAY", "check": false, "label": "Plain", "help": "H"},
      {"key": "Lost", "ident": "lost", "group": "LAY", "number": [1, 0, 9, 1, 1, 0], "label": "Lost", "help": "H",
       "method": "noSuchHandler"}]})",
                                               "test.json");
  v.setupTeXOptions(&table);
  v.changed(false);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.object("c_own")), TRUE);
  EXPECT_TRUE(v.isChanged);  // the generic handler marks the configuration changed
  EXPECT_FALSE(v.ui().hasClass("l_own", "changed"));  // and does not mark the label
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.object("c_plain")), TRUE);
  EXPECT_TRUE(v.ui().hasClass("l_plain", "changed"));
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(v.object("s_lost")), 4);
  EXPECT_TRUE(v.ui().hasClass("l_lost", "changed"));
}

}  // namespace
}  // namespace vellumix
