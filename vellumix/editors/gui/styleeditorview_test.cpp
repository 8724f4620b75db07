// The Styles page on a display: the marker tree built from the macro
// package's stylesheets, the panel filled for "p", values written back and
// reset, a value typed for one marker never landing on the next, search,
// the filter, adding and deleting a marker through the marker dialog, the
// publishable switch, the help link, and a hand-written stylesheet saved
// back with its comments and order.
#include "vellumix/editors/gui/styleeditorview.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/editorparts.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/project.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

class StylePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(),
                                          testsupport::sourceDir() / "data" / "quillset", nullptr, withEditors());
    view->setConsole(out);
    view->buildWindow(uiDefinitionFile());
    view->getInitValues();
    fixtures::copyHostProjects(tree.path());
    fixtures::openProject(*view, tree.path(), "WEBT");
    cfgdir = view->project->srcPath(view->cfgid);
    // Internet access allowed, so the panel links each marker to its help page.
    view->set("c_noInternet", false);
    writeOwnSheet();
    view->makeStyleEditorView();
    ASSERT_TRUE(page());
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
    GtkWidget* tb = GTK_WIDGET(view->object("tb_StyleEditor"));
    g_object_ref(tb);
    gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(tb)), tb);
    gtk_container_add(GTK_CONTAINER(window), tb);
    g_object_unref(tb);
    gtk_widget_show_all(window);
    guitesting::pump();
  }
  void TearDown() override {
    if (window) gtk_widget_destroy(window);
  }
  virtual void writeOwnSheet() {}
  StyleEditorView* page() { return view->styleEditorView(); }
  UiPort& ui() { return view->ui(); }
  // The marker's own value of the key (none when the own layer lacks it).
  SettingValue own(const std::string& mkr, const std::string& key) {
    auto it = page()->sheet.find(mkr);
    if (it == page()->sheet.end()) return SettingValue();
    return it->second.get(key, SettingValue());
  }
  // Turns the main loop for `ms` milliseconds.
  void wait(int ms) {
    gint64 end = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < end) {
      guitesting::pump();
      g_usleep(5000);
    }
  }

  std::ostringstream out;
  testsupport::TempDir tree;
  std::unique_ptr<GtkViewModel> view;
  std::string cfgdir;
  GtkWidget* window = nullptr;
};

TEST_F(StylePageTest, TreeFilesMarkersAndShowsP) {
  std::string outline = page()->treeOutline();
  EXPECT_NE(outline.find("Paragraphs\n"), std::string::npos) << outline;
  EXPECT_NE(outline.find("\n  p\n    p1\n"), std::string::npos) << outline;
  EXPECT_NE(outline.find("\n    pi\n      pi1\n      pi2\n"), std::string::npos) << outline;
  EXPECT_NE(outline.find("Tables\n"), std::string::npos);
  EXPECT_NE(outline.find("    thr\n      thr1\n"), std::string::npos) << outline;
  // Categories come in their order: Identification first, Paragraphs before Poetry.
  EXPECT_EQ(outline.find("Identification"), 0u);
  EXPECT_LT(outline.find("Paragraphs"), outline.find("Poetry"));
  auto sel = page()->selectedRow();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->first, "p");
  EXPECT_EQ(heldText(ui().get("l_styleTag")), "\\p");
  EXPECT_EQ(settingText(ui().get("s_styFontSize")), "1");
  EXPECT_EQ(settingText(ui().get("s_styFirstLineIndent")), "0.125");
  EXPECT_FALSE(ui().isSensitive("s_styFontSize"));  // p's size is the body's
  EXPECT_TRUE(truthy(ui().get("c_styTextProperties")));
  EXPECT_NE(ui().tooltip("l_url_usfm").find("usfm/latest/para/paragraphs/p.html"), std::string::npos);
  guitesting::screenshot(window, "stylepage_p");
}

TEST_F(StylePageTest, PanelWritesBackMarksAndResets) {
  ASSERT_TRUE(page()->selectMarker("q1"));
  ui().set("s_stySpaceBefore", 0.5);
  EXPECT_EQ(own("q1", "spacebefore"), SettingValue(0.5));
  EXPECT_TRUE(ui().hasClass("l_stySpaceBefore", "changed"));
  EXPECT_TRUE(view->isChanged);
  // The reset button's label names the row.
  page()->resetParam("l_stySpaceBefore");
  EXPECT_TRUE(own("q1", "spacebefore").isNone());
  EXPECT_FALSE(ui().hasClass("l_stySpaceBefore", "changed"));
  // Choosing "q" shows and edits "q1".
  page()->marker = "q";
  page()->editMarker();
  EXPECT_EQ(page()->marker, "q1");
  // Bold on a marker without a font stores the body font in bold.
  ui().set("c_styFaceBold", true);
  EXPECT_EQ(own("q1", "bold"), SettingValue(true));
  // A raise below 0.001 is no change.
  ui().set("s_styRaise", 0.0004);
  EXPECT_FALSE(ui().hasClass("l_styRaise", "changed"));
}

TEST_F(StylePageTest, SwitchingAPairConvertsItsValue) {
  view->set("s_linespacing", 14);
  ASSERT_TRUE(page()->selectMarker("q2"));
  page()->setval("q2", "FontSize", SettingValue(0.8), StyleSetOptions{});
  EXPECT_EQ(settingText(ui().get("s_styFontSize")), "0.8");
  ui().set("c_styFontScale", true);
  EXPECT_EQ(own("q2", "fontscale"), SettingValue(0.8));
  EXPECT_TRUE(own("q2", "fontsize").isNone());
  EXPECT_EQ(heldText(ui().get("l_styFontSize")), "Font Scale:");
  ui().set("c_styFontScale", false);
  EXPECT_EQ(own("q2", "fontsize"), SettingValue(0.8));
  EXPECT_TRUE(own("q2", "fontscale").isNone());
  EXPECT_EQ(heldText(ui().get("l_styFontSize")), "Font Size\nFactor:");
  // A line spacing factor of 1 becomes a baseline of the body's 14 points.
  ui().set("c_styAbsoluteLineSpacing", true);
  EXPECT_EQ(own("q2", "baseline"), SettingValue(14.0));
  EXPECT_EQ(settingText(ui().get("s_styLineSpacing")), "14");
  EXPECT_EQ(heldText(ui().get("l_styLineSpacing")), "Baseline:");
}

TEST_F(StylePageTest, AValueTypedForOneMarkerNeverLandsOnTheNext) {
  ASSERT_TRUE(page()->selectMarker("m"));
  GtkWidget* spin = GTK_WIDGET(view->object("s_stySpaceAfter"));
  // The spin button was filled for "m"; the current marker moves on before
  // the value arrives (focus leaving the field after the selection moved).
  page()->marker = "q2";
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), 0.75);
  EXPECT_EQ(own("m", "spaceafter"), SettingValue(0.75));
  EXPECT_TRUE(own("q2", "spaceafter").isNone());
  // Choosing another row first stores what is being typed for the row left.
  ASSERT_TRUE(page()->selectMarker("m"));
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(spin);
  gtk_entry_set_text(GTK_ENTRY(spin), "0.25");
  guitesting::pump();
  ASSERT_TRUE(page()->selectMarker("q2"));
  guitesting::pump();
  if (gtk_widget_has_focus(spin)) GTEST_SKIP() << "the display gives no keyboard focus";
  EXPECT_EQ(own("m", "spaceafter"), SettingValue(0.25));
  EXPECT_TRUE(own("q2", "spaceafter").isNone());
}

TEST_F(StylePageTest, SearchMarksRowsAndSelectsTheMarker) {
  ui().set("t_styleSearch", std::string("\\V"));
  wait(250);
  EXPECT_TRUE(page()->searchPending());  // one search after the typing stops
  wait(600);
  EXPECT_FALSE(page()->searchPending());
  auto sel = page()->selectedRow();
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->first, "v");
  EXPECT_GT(page()->searchMatches().size(), 3u);
  EXPECT_EQ(page()->marker, "v");
  guitesting::screenshot(window, "stylepage_search");
  ui().set("t_styleSearch", std::string("  "));
  wait(250);
  EXPECT_TRUE(page()->searchMatches().empty());
  EXPECT_FALSE(page()->searchPending());
}

TEST_F(StylePageTest, FilterShowsOnlyUsedMarkersAndCategories) {
  page()->add_filter(true, widenAliases({"p", "q1"}));
  std::string shown = page()->treeOutline(true);
  EXPECT_NE(shown.find("\n  p\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n  q\n    q1\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("  m\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("pi1"), std::string::npos) << shown;  // under pi, which is not used
  EXPECT_FALSE(page()->selectMarker("m"));
  EXPECT_TRUE(page()->selectMarker("q1"));
  page()->add_filter(false, {});
  EXPECT_TRUE(page()->selectMarker("m"));
}

TEST_F(StylePageTest, MarkerDialogAddsAndDeleteRemovesOnlyAddedMarkers) {
  ASSERT_TRUE(page()->selectMarker("bd"));
  view->answerDialog = [this](std::string_view dialog) {
    EXPECT_EQ(dialog, "dlg_styModsdialog");
    EXPECT_TRUE(ui().isSensitive("t_styMarker"));
    ui().set("t_styMarker", std::string(" \\zmine "));
    EXPECT_EQ(heldText(ui().get("t_styName")), "zmine - Character - Bold Text");  // follows the marker
    ui().set("t_styName", std::string("zmine - Character - my style"));
    ui().set("fcb_styType", std::string("char"));
    return GTK_RESPONSE_OK;
  };
  page()->mkrDialog(true);
  EXPECT_EQ(page()->marker, "zmine");
  EXPECT_EQ(page()->getval("zmine", "endmarker"), SettingValue("zmine*"));
  EXPECT_EQ(page()->getval("zmine", "bold"), SettingValue(true));  // taken from bd
  EXPECT_EQ(page()->getval("zmine", "styletype"), SettingValue("Character"));
  std::string outline = page()->treeOutline();
  EXPECT_NE(outline.find("Character Styling\n"), std::string::npos);
  EXPECT_NE(outline.find("  zmine\n"), std::string::npos) << outline;
  EXPECT_EQ(page()->selectedRow()->first, "zmine");
  page()->delKey();
  EXPECT_FALSE(page()->sheet.contains("zmine"));
  EXPECT_EQ(page()->treeOutline().find("zmine"), std::string::npos);
  // The panel moves on: an edit there never writes the deleted marker back.
  ASSERT_TRUE(page()->marker);
  EXPECT_NE(*page()->marker, "zmine");
  EXPECT_TRUE(heldText(ui().get("l_styleTag")).starts_with("\\" + *page()->marker));
  ui().set("s_stySpaceBefore", 0.5);
  EXPECT_FALSE(page()->sheet.contains("zmine"));
  // A marker of the stylesheets stays.
  page()->delKey(std::string("p"));
  EXPECT_NE(page()->treeOutline().find("  p\n"), std::string::npos);
  // Editing a marker of the stylesheets renames its row and adds none.
  ASSERT_TRUE(page()->selectMarker("bd"));
  view->answerDialog = [this](std::string_view) {
    EXPECT_FALSE(ui().isSensitive("t_styMarker"));
    ui().set("t_styName", std::string("bd - Character - Strong"));
    return GTK_RESPONSE_OK;
  };
  page()->mkrDialog(false);
  EXPECT_EQ(page()->selectedRow()->second, "bd - Character - Strong");
  EXPECT_EQ(own("bd", "name"), SettingValue("bd - Character - Strong"));
  EXPECT_EQ(own("bd", " deletable"), SettingValue());
  std::string rows = page()->treeOutline();
  EXPECT_EQ(rows.find("  bd\n"), rows.rfind("  bd\n"));
  // Cancel changes nothing.
  view->answerDialog = [](std::string_view) { return GTK_RESPONSE_CANCEL; };
  page()->mkrDialog(true);
  EXPECT_FALSE(page()->sheet.contains("zmine"));
}

TEST_F(StylePageTest, PublishableSwitchStrikesTheRow) {
  ASSERT_TRUE(page()->selectMarker("p"));
  ui().set("c_styTextProperties", false);
  EXPECT_EQ(settingText(own("p", "textproperties")), "nonpublishable\nparagraph\nvernacular");
  EXPECT_TRUE(page()->struckThrough("p"));
  ui().set("c_styTextProperties", true);
  EXPECT_FALSE(page()->struckThrough("p"));
}

TEST_F(StylePageTest, RefreshKeepsOnlyTheMarkersIdentity) {
  ASSERT_TRUE(page()->selectMarker("q2"));
  ui().set("s_styLeftMargin", 0.5);
  page()->setval("q2", "Name", SettingValue("q2 - Poetry - mine"), StyleSetOptions{});
  page()->refreshKey();
  EXPECT_TRUE(own("q2", "leftmargin").isNone());
  EXPECT_EQ(own("q2", "name"), SettingValue("q2 - Poetry - mine"));
  EXPECT_EQ(settingText(ui().get("s_styLeftMargin")), settingText(page()->getval("q2", "leftmargin", SettingValue(0))));
}

class HandWrittenSheetTest : public StylePageTest {
 protected:
  void writeOwnSheet() override {
    markweft::writeFileAtomically(fs::path(cfgdir) / "vellumix.sty", kSheet);
  }
  static constexpr const char* kSheet =
      "# My own changes, kept by hand\n"
      "\\Marker q1\n"
      "\\LeftMargin 0.5   # indented more\n"
      "\n"
      "# headings\n"
      "\\Marker s1\n"
      "\\Bold -\n";
};

TEST_F(HandWrittenSheetTest, PanelChangesAreSavedIntoTheSheetAsWritten) {
  ASSERT_TRUE(page()->selectMarker("q1"));
  EXPECT_EQ(settingText(ui().get("s_styLeftMargin")), "0.5");
  EXPECT_TRUE(ui().hasClass("l_styLeftMargin", "changed"));
  ui().set("s_styLeftMargin", 0.75);
  ASSERT_TRUE(page()->selectMarker("p"));
  ui().set("s_stySpaceBefore", 0.5);
  view->saveStyles();
  std::string text = markweft::readFileBytes((fs::path(cfgdir) / "vellumix.sty").string());
  EXPECT_EQ(text,
            "# My own changes, kept by hand\n"
            "\\Marker q1\n"
            "\\LeftMargin 0.75\n"
            "\n"
            "# headings\n"
            "\\Marker s1\n"
            "\\Bold -\n"
            "\n"
            "\\Marker p\n"
            "\\SpaceBefore 6\n"
            "\n"
            "\\Marker q\n"  // an alias is written with its "1" marker's values
            "\\LeftMargin 0.75\n");
}

}  // namespace
}  // namespace vellumix
