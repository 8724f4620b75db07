// The settings search in the window: words typed into `t_find` list the
// matching settings above it, choosing one reveals it on its page (level
// raised, notebooks switched, marked), a setting in a dialog opens the
// dialog, and Escape, the clear icon or a new search take the marks away.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/ustring.h"
#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/windowlogic/settingsearch.h"

namespace vellumix {
namespace {

class WindowSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installWindowStyle();  // the marks show as the user sees them
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_));
    v().setupTeXOptions();
    gtk_window_resize(GTK_WINDOW(v().mw), 1100, 820);
    gtk_widget_show(v().mw);
    guitesting::pump();
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    v().doFind(std::nullopt);
    v().set_uiChangeLevel(2);
    v().ui().setPage("nbk_Main", 0);
    guitesting::pump();
  }
  static GtkViewModel& v() { return *window_->view; }

  // The rows of the open result list.
  static std::vector<std::string> rows() {
    std::vector<std::string> out;
    GtkWidget* tree = v().findPopover() ? guitesting::findWidget(v().findPopover(), "tv_findResults") : nullptr;
    if (!tree) return out;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(tree));
    GtkTreeIter it;
    for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &it, 0, &text, -1);
      out.emplace_back(text ? text : "");
      g_free(text);
    }
    return out;
  }
  // Clicks the row showing `text`, as the user does.
  static void choose(const std::string& text) {
    auto all = rows();
    auto at = std::find(all.begin(), all.end(), text);
    ASSERT_NE(at, all.end()) << text;
    GtkWidget* tree = guitesting::findWidget(v().findPopover(), "tv_findResults");
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(at - all.begin()), -1);
    gtk_tree_view_row_activated(GTK_TREE_VIEW(tree), path, gtk_tree_view_get_column(GTK_TREE_VIEW(tree), 0));
    gtk_tree_path_free(path);
    guitesting::pump();
  }
  static void type(const std::string& text) {
    gtk_entry_set_text(GTK_ENTRY(v().object("t_find")), text.c_str());
    g_signal_emit_by_name(v().object("t_find"), "activate");
    guitesting::pump();
  }
  static bool onScreen(std::string_view id) {
    GObject* o = v().object(id);
    return o && gtk_widget_get_mapped(GTK_WIDGET(o));
  }

  static inline std::ostringstream out_;
  static inline fixtures::FixtureWindow* window_ = nullptr;
};

TEST_F(WindowSearch, AWordListsItsSettingsAndAChoiceRevealsOneOnItsPage) {
  type("mirror");
  ASSERT_TRUE(v().findPopover());
  const std::string name = v().widgetnames.at("c_mirrorpages");
  EXPECT_EQ(rows().front(), name);  // the name scores above tooltips
  guitesting::screenshot(v().mw, "search_results");
  choose(name);
  EXPECT_FALSE(v().findPopover());
  EXPECT_EQ(v().uilevel, 4);  // a setting of the basic list
  EXPECT_TRUE(onScreen("c_mirrorpages"));
  EXPECT_TRUE(v().ui().hasClass("c_mirrorpages", "highlighted"));
  guitesting::screenshot(v().mw, "search_revealed");
}

TEST_F(WindowSearch, ASettingInAnExpanderOrAnInnerNotebookIsOpenedUpTo) {
  // An expert option lies in a collapsed section of the Advanced page's
  // second tab, shown at level 6 only.
  type(markweft::lower(v().widgetnames.at("s_lmoxversion")));
  choose(v().widgetnames.at("s_lmoxversion"));
  EXPECT_EQ(v().uilevel, 6);
  EXPECT_TRUE(gtk_expander_get_expanded(GTK_EXPANDER(v().object("ex_texpertLAY"))));
  EXPECT_TRUE(onScreen("s_lmoxversion"));
  EXPECT_TRUE(v().ui().hasClass("s_lmoxversion", "highlighted"));
}

TEST_F(WindowSearch, NoMatchOffersOneRowThatMarksTheSearchEntry) {
  type("qqzzxx");
  EXPECT_EQ(rows(), std::vector<std::string>{"No matches found - try another search term"});
  GtkWidget* scroll = gtk_bin_get_child(GTK_BIN(v().findPopover()));
  int w = 0, h = 0;
  gtk_widget_get_size_request(scroll, &w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 30);
  choose("No matches found - try another search term");
  EXPECT_TRUE(v().ui().hasClass("t_find", "highlighted"));
}

TEST_F(WindowSearch, ManyResultsScrollInAListOfSevenRows) {
  type("page");
  ASSERT_GT(rows().size(), 7u);
  int w = 0, h = 0;
  gtk_widget_get_size_request(gtk_bin_get_child(GTK_BIN(v().findPopover())), &w, &h);
  EXPECT_EQ(h, 210);
}

TEST_F(WindowSearch, EscapeTheClearIconAndANewSearchTakeTheMarksAway) {
  v().doFind("c_mirrorpages");  // an id reveals its widget without a list
  EXPECT_FALSE(v().findPopover());
  ASSERT_TRUE(v().ui().hasClass("c_mirrorpages", "highlighted"));

  GdkEvent* esc = gdk_event_new(GDK_KEY_PRESS);
  esc->key.keyval = GDK_KEY_Escape;
  esc->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(v().mw)));
  gboolean stopped = FALSE;
  g_signal_emit_by_name(v().object("t_find"), "key-press-event", esc, &stopped);
  gdk_event_free(esc);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(v().ui().hasClass("c_mirrorpages", "highlighted"));
  EXPECT_EQ(v().get("t_find"), SettingValue(""));

  v().doFind("c_mirrorpages");
  g_signal_emit_by_name(v().object("t_find"), "icon-press", GTK_ENTRY_ICON_SECONDARY, nullptr);
  EXPECT_FALSE(v().ui().hasClass("c_mirrorpages", "highlighted"));

  gtk_entry_set_text(GTK_ENTRY(v().object("t_find")), "Mirror");
  g_signal_emit_by_name(v().object("t_find"), "icon-press", GTK_ENTRY_ICON_PRIMARY, nullptr);
  EXPECT_TRUE(v().findPopover());
  EXPECT_EQ(v().get("t_find"), SettingValue("mirror"));  // searched in lower case
}

TEST_F(WindowSearch, ASettingInADialogOpensTheDialog) {
  // The password dialog opens through the lock button's handler, which
  // asks for the password (answered here) for a configuration but "Default".
  const auto keep = v().cfgid;
  v().cfgid = "Draft";
  int asked = 0;
  v().askPassword = [&] {
    ++asked;
    EXPECT_TRUE(v().ui().hasClass("t_password", "highlighted"));
    return std::pair{PasswordResponse::Cancel, std::string()};
  };
  v().doFind("t_password");
  EXPECT_EQ(asked, 1);
  v().askPassword = nullptr;
  v().cfgid = keep;
  v().doFind(std::nullopt);
  EXPECT_FALSE(v().ui().hasClass("t_password", "highlighted"));
}

TEST_F(WindowSearch, ADialogWhoseOpenerIsNotInTheWindowYetStillOpens) {
  // A dialog that nothing in the window opens yet runs as it is, and the
  // search goes on once the user closes it.
  GtkWidget* dialog = nullptr;
  for (const auto& t : dialogTriggers())
    if (!GtkViewModel::handlerTable().contains(t.opener) && v().object(t.dialog)) {
      dialog = GTK_WIDGET(v().object(t.dialog));
      break;
    }
  if (!dialog) GTEST_SKIP() << "every dialog the search opens has its opener in the window";
  GtkWidget* cancel = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_NE(cancel, nullptr);
  const std::string inner = gtk_buildable_get_name(GTK_BUILDABLE(cancel));
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_CANCEL);
  v().highlightwidget(inner);
  EXPECT_TRUE(seen->answered);
  EXPECT_FALSE(gtk_widget_get_visible(dialog));
}

}  // namespace
}  // namespace vellumix
