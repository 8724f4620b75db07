// The interface levels in the window: what each level shows, the level kept
// in the user settings, options greyed out as the settings change, page
// labels turning blue, lock painting undone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/services/ini.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/windowlogic/margindiagram.h"
#include "vellumix/windowlogic/uilevels.h"

namespace vellumix {
namespace {

class Levels : public ::testing::Test {
 protected:
  void SetUp() override {
    uc_ = std::make_shared<IniDocument>();
    view_ = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), uc_, "/macros");
    view_->setConsole(out_);
    view_->buildWindow(uiDefinitionFile());
    view_->getInitValues();
    view_->connectSimpleClicked();
    view_->setupTeXOptions();
    gtk_window_resize(GTK_WINDOW(view_->mw), 1100, 820);
    gtk_widget_show(view_->mw);
  }
  GtkViewModel& view() { return *view_; }
  // Shown on screen: the widget and every parent up to the window visible.
  bool shown(std::string_view id) {
    GObject* o = view().object(id);
    EXPECT_TRUE(o) << id;
    return o && gtk_widget_is_visible(GTK_WIDGET(o));
  }
  void toggle(std::string_view id) {
    auto* b = GTK_TOGGLE_BUTTON(view().object(id));
    gtk_toggle_button_set_active(b, !gtk_toggle_button_get_active(b));
  }

  std::shared_ptr<IniDocument> uc_;
  std::ostringstream out_;
  std::unique_ptr<GtkViewModel> view_;
};

TEST_F(Levels, EachLevelShowsItsWidgets) {
  const struct {
    int level;
    bool menu, layoutPage, mirror, hyphenate;
  } cases[] = {
      {1, false, false, false, false}, {2, true, true, false, false}, {3, true, true, false, false},
      {4, true, true, true, false},    {5, true, true, true, false},  {6, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    ASSERT_TRUE(view().set_uiChangeLevel(c.level));
    EXPECT_EQ(view().uilevel, c.level);
    EXPECT_EQ(uc_->get("init", "userinterface"), std::to_string(c.level));
    EXPECT_EQ(view().ui().isVisible("btn_menu"), c.menu);
    EXPECT_EQ(view().ui().isVisible("tb_Layout"), c.layoutPage);
    EXPECT_EQ(view().ui().isVisible("c_mirrorpages"), c.mirror);
    EXPECT_EQ(view().ui().isVisible("c_hyphenate"), c.hyphenate);
    EXPECT_FALSE(view().ui().isVisible("tb_Logging"));  // never shown
    EXPECT_TRUE(gtk_widget_is_visible(GTK_WIDGET(view().object("btn_menu_level"))));  // at every level
    // A label without an id follows the control it names.
    GList* labels = gtk_widget_list_mnemonic_labels(GTK_WIDGET(view().object("t_configNotes")));
    ASSERT_TRUE(labels);
    EXPECT_EQ(gtk_widget_get_visible(GTK_WIDGET(labels->data)), c.level >= 4);
    g_list_free(labels);
  }
  EXPECT_EQ(view().get("l_menu_level"), SettingValue("View Level"));
}

// The image-set dialog opens with its file button at every level, whether
// it is built after the level was chosen or before (a later switch).
TEST_F(Levels, ADialogTheLevelNamesNothingOfOpensWhole) {
  view().initialised = true;
  for (int level : {1, 4, 6, 4, 2}) {
    SCOPED_TRACE(level);
    view().set_uiChangeLevel(level);
    ASSERT_TRUE(view().object("c_downloadImages"));  // built on first use
    for (const char* id : {"c_downloadImages", "btn_locateImageSet", "lb_imageSetFilename"})
      EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view().object(id)))) << id;
  }
}

// The advice after a failed print sends the user to 'Tidy Up' and 'Create
// Archive...' on the Help tab: they are there, at the levels that show them.
TEST_F(Levels, TheButtonsTheFailureAdviceNamesAreOnTheHelpPage) {
  view().set_uiChangeLevel(4);
  const struct { const char* id; const char* label; } buttons[] = {
      {"btn_deleteTempFiles", "Tidy Up"}, {"btn_createZipArchiveXtra", "Create Archive..."}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.id);
    GtkWidget* w = GTK_WIDGET(view().object(b.id));
    ASSERT_TRUE(w);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w)), b.label);
    EXPECT_TRUE(gtk_widget_is_ancestor(w, GTK_WIDGET(view().object("tb_Help"))));
    EXPECT_TRUE(shown(b.id));
  }
}

// The level menu offers the levels there are (1 to 6) and nothing above.
TEST_F(Levels, TheLevelMenuOffersOnlyLevelsThatExist) {
  GtkTreeModel* store = GTK_TREE_MODEL(view().object("ls_uiLevel"));
  GtkTreeIter it;
  std::vector<int> levels;
  for (bool ok = gtk_tree_model_get_iter_first(store, &it); ok; ok = gtk_tree_model_iter_next(store, &it)) {
    int n = 0;
    gtk_tree_model_get(store, &it, 1, &n, -1);
    levels.push_back(n);
  }
  EXPECT_EQ(levels, (std::vector<int>{1, 2, 4, 6}));
}

// At a level that shows the import dialog's categories, every box of them
// shows, "Everything" and the other-settings boxes the lists leave out too.
TEST_F(Levels, TheImportDialogShowsAllItsCategoryBoxes) {
  view().set_uiChangeLevel(4);
  view().initialised = true;
  for (const char* id : {"c_impEverything", "c_impPictures", "c_oth_Body", "c_oth_Finish", "c_oth_Texpert",
                         "c_oth_Decorate", "c_oth_customScript"}) {
    ASSERT_TRUE(view().object(id)) << id;
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(view().object(id)))) << id;
  }
}

// Labels without controls of their own go with what they name: the folder
// labels show at level 6 only, the processing script's label with its
// choice.
TEST_F(Levels, LabelsFollowWhatTheyName) {
  const struct {
    int level;
    bool folders, script;
  } cases[] = {{3, false, false}, {4, false, false}, {6, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    view().set_uiChangeLevel(c.level);
    for (const char* id : {"l_prjdir", "lb_prjdir", "l_settings_dir", "lb_settings_dir", "l_vellumixdir",
                           "lb_vellumixdir"})
      EXPECT_EQ(view().ui().isVisible(id), c.folders) << id;
    for (const char* id : {"lb_projects_dir", "lb_working_dir", "r_when2processScript_before"}) {
      GList* labels = gtk_widget_list_mnemonic_labels(GTK_WIDGET(view().object(id)));
      ASSERT_TRUE(labels) << id;
      EXPECT_EQ(gtk_widget_get_visible(GTK_WIDGET(labels->data)), id[0] == 'r' ? c.script : c.folders) << id;
      g_list_free(labels);
    }
  }
}

// Whether a widget has no id of the definition's (the builder names those
// "___object_N___").
bool anonymous(GtkWidget* w) {
  const char* name = GTK_IS_BUILDABLE(w) ? gtk_buildable_get_name(GTK_BUILDABLE(w)) : nullptr;
  return !name || std::string_view(name).starts_with("___");
}

// Whether a widget shows something: visible, and, a container without an id
// of its own, holding something that shows.
bool showsSomething(GtkWidget* w) {
  if (!gtk_widget_get_visible(w)) return false;
  if (!anonymous(w) || !GTK_IS_CONTAINER(w) || GTK_IS_BUTTON(w) || GTK_IS_COMBO_BOX(w) || GTK_IS_ENTRY(w) ||
      GTK_IS_TREE_VIEW(w) || GTK_IS_TEXT_VIEW(w))
    return true;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
  bool any = kids == nullptr;
  for (GList* l = kids; l && !any; l = l->next) any = showsSomething(GTK_WIDGET(l->data));
  g_list_free(kids);
  return any;
}

// Every caption of the window's pages and dialogs (a label without an id
// that names a control, or stands before one in a grid's row) shows at
// each level exactly when what it names shows: no caption stands alone
// ("Lines on page:" without its figure at level 4), and no field without
// its caption.
TEST_F(Levels, CaptionsShowExactlyWithWhatTheyName) {
  view().initialised = true;
  for (const auto& id : view().allControls) view().object(id);  // (every page and dialog built)
  for (int level : {2, 4, 6}) {
    SCOPED_TRACE(level);
    view().set_uiChangeLevel(level);
    guitesting::pump();
    int captions = 0;
    std::vector<std::string> apart;
    std::vector<GtkWidget*> labels;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
      if (GTK_IS_LABEL(w) && anonymous(w)) labels.push_back(w);
      if (!GTK_IS_CONTAINER(w)) return;
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = kids; k; k = k->next) walk(GTK_WIDGET(k->data));
      g_list_free(kids);
    };
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) walk(GTK_WIDGET(t->data));
    g_list_free(tops);
    for (GtkWidget* label : labels) {
      GtkWidget* named = gtk_label_get_mnemonic_widget(GTK_LABEL(label));
      GtkWidget* parent = gtk_widget_get_parent(label);
      if (!named && parent && GTK_IS_GRID(parent)) {
        gint left = 0, top = 0, width = 1;
        gtk_container_child_get(GTK_CONTAINER(parent), label, "left-attach", &left, "top-attach", &top, "width",
                                &width, nullptr);
        named = gtk_grid_get_child_at(GTK_GRID(parent), left + width, top);
      }
      if (!named) continue;
      ++captions;
      if (gtk_widget_get_visible(label) != showsSomething(named))
        apart.push_back(std::string(gtk_label_get_text(GTK_LABEL(label))) + " / " + getWidgetId(G_OBJECT(named)) +
                        (gtk_widget_get_visible(label) ? " (caption alone)" : " (field alone)"));
    }
    EXPECT_GT(captions, 150);
    EXPECT_EQ(apart, std::vector<std::string>{});
  }
  // The Layout page at level 4: "Lines on page:", "Header to text:" and
  // "Footer to page edge:" go with their figures.
  view().set_uiChangeLevel(4);
  GtkNotebook* main = GTK_NOTEBOOK(view().object("nbk_Main"));
  gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(view().object("tb_Layout"))));
  guitesting::pump();
  guitesting::screenshot(view().mw, "levels_layout_captions");
}

// The expert options' tab shows with its page (level 6 only); the label the
// level switch keeps hidden stays hidden on the page.
TEST_F(Levels, TheExpertTabShowsWithItsPage) {
  GtkNotebook* nb = GTK_NOTEBOOK(view().object("nbk_Advanced"));
  GtkWidget* page = GTK_WIDGET(view().object("tb_texpert"));
  view().set_uiChangeLevel(4);
  guitesting::pump();
  EXPECT_FALSE(gtk_widget_get_visible(page));
  view().set_uiChangeLevel(6);
  guitesting::pump();
  EXPECT_TRUE(gtk_widget_get_visible(page));
  EXPECT_TRUE(gtk_widget_get_visible(gtk_notebook_get_tab_label(nb, page)));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(view().object("lb_Expert"))));
}

// The viewer's text size and the preview's zoom start at values they can
// have, not at 0.
TEST_F(Levels, TheBasicPageSpinButtonsStartAtUsableValues) {
  EXPECT_EQ(view().get("s_viewEditFontSize"), SettingValue("12"));
  EXPECT_EQ(view().get("s_pdfZoomLevel"), SettingValue("100"));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(view().object("s_pdfZoomLevel"))), "100");
}

// The sample project's configuration names neither setting: its window
// shows the start values, and the spin buttons' entries say so too.
TEST(LevelsSampleWindow, TheBasicPageSpinButtonsShowUsableValues) {
  std::filesystem::path tmp = testsupport::sampleTree("levels-spins");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  ASSERT_EQ(view->cfgid, "Default");
  view->showContent();
  guitesting::pump();
  EXPECT_EQ(view->get("s_viewEditFontSize"), SettingValue("12"));
  EXPECT_EQ(view->get("s_pdfZoomLevel"), SettingValue("100"));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(view->object("s_viewEditFontSize"))), "12");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(view->object("s_pdfZoomLevel"))), "100");
  // A configuration saved with 0 (as earlier versions wrote) shows the
  // smallest size the control allows, never 0.
  view->set("s_viewEditFontSize", std::string("0"));
  EXPECT_EQ(view->get("s_viewEditFontSize"), SettingValue("6"));
}

TEST_F(Levels, UnexpectedLevelsGiveFourAndALoadChangesNothing) {
  view().set_uiChangeLevel(6);
  view().set_uiChangeLevel("abc");
  EXPECT_EQ(view().uilevel, 4);
  view().set_uiChangeLevel(7);
  EXPECT_EQ(view().uilevel, 4);
  view().loadingConfig = true;
  EXPECT_FALSE(view().set_uiChangeLevel(2));
  view().set("+uiChangeLevel", "2");
  EXPECT_EQ(view().uilevel, 4);
  view().loadingConfig = false;
  view().set("+uiChangeLevel", "2");
  EXPECT_EQ(view().uilevel, 2);
  EXPECT_FALSE(view().ui().isVisible("c_mirrorpages"));
}

TEST_F(Levels, ChangingAnOptionGreysItsDependantsAndColoursItsPage) {
  view().set_uiChangeLevel(6);
  view().set("c_includeFootnotes", true);
  toggle("c_includeFootnotes");
  EXPECT_FALSE(view().ui().isSensitive("c_fneachnewline"));
  toggle("c_includeFootnotes");
  EXPECT_TRUE(view().ui().isSensitive("c_fneachnewline"));
  EXPECT_TRUE(view().isChanged);

  view().set("c_includeillustrations", false);
  toggle("c_includeillustrations");
  EXPECT_EQ(std::string(gtk_label_get_label(GTK_LABEL(view().object("lb_Pictures")))),
            "<span color=\"#0000CD\">Pictures</span>");
  EXPECT_TRUE(view().textsNeedProcessing);
  toggle("c_includeillustrations");
  EXPECT_EQ(std::string(gtk_label_get_label(GTK_LABEL(view().object("lb_Pictures")))), "Pictures");
}

TEST_F(Levels, LockedWidgetsStayLockedUntilUnlocked) {
  view().set("c_includeFootnotes", true);
  view().paintLock("c_fneachnewline", true, false);
  view().paintLock("c_hyphenate", false, true);
  EXPECT_FALSE(view().ui().isSensitive("c_fneachnewline"));
  EXPECT_TRUE(view().ui().hasClass("c_hyphenate", "highlighted"));
  toggle("c_includeFootnotes");
  toggle("c_includeFootnotes");
  EXPECT_FALSE(view().ui().isSensitive("c_fneachnewline"));
  view().unpaintUnlock();
  EXPECT_TRUE(view().ui().isSensitive("c_fneachnewline"));
  EXPECT_FALSE(view().ui().hasClass("c_hyphenate", "highlighted"));
}

// What a level shows is on screen: no container above it stays hidden,
// except the status bar (shown when it has something to say) and the pages
// the level leaves out.
TEST_F(Levels, ShownWidgetsAreOnScreen) {
  const std::set<std::string> hiddenOnPurpose = {"bx_statusMsgBar", "tb_Body",  "tb_NotesRefs",
                                                 "tb_xrefs",        "nbk_fnxr", "tb_Diglot"};
  for (int level : {2, 4, 6}) {
    SCOPED_TRACE(level);
    view().set_uiChangeLevel(level);
    std::vector<std::string_view> ids(uiMinimal().begin(), uiMinimal().end());
    if (level >= 4) ids.insert(ids.end(), uiBasic().begin(), uiBasic().end());
    for (auto id : ids) {
      GObject* o = gtk_builder_get_object(view().builder(), std::string(id).c_str());
      if (!o || !GTK_IS_WIDGET(o) || gtk_widget_get_toplevel(GTK_WIDGET(o)) != view().mw) continue;
      for (GtkWidget* p = gtk_widget_get_parent(GTK_WIDGET(o)); p; p = gtk_widget_get_parent(p)) {
        std::string name = gtk_buildable_get_name(GTK_BUILDABLE(p)) ? gtk_buildable_get_name(GTK_BUILDABLE(p)) : "";
        if (!hiddenOnPurpose.contains(name)) {
          EXPECT_TRUE(gtk_widget_get_visible(p)) << name << " above " << id;
        }
      }
    }
  }
}

// Level 6 shows every control of the window (in its place: every container
// above it shown too), except the always-hidden ids and what is in them,
// the web links while internet use is not allowed, and the sensitivity-only
// ids, whose showing follows the configuration.
TEST_F(Levels, LevelSixShowsEveryControl) {
  view().set_uiChangeLevel(6);
  std::set<std::string_view> hidden(uiKeepHidden().begin(), uiKeepHidden().end());
  hidden.insert(webLinkWidgets().begin(), webLinkWidgets().end());
  for (std::string_view id : {"l_vellumixdir", "lb_vellumixdir", "l_prjdir", "lb_prjdir", "l_settings_dir",
                              "lb_settings_dir", "l_techFAQ", "lb_ornaments_cat", "lb_tech_ref", "lb_omitPics"})
    hidden.insert(id);
  hidden.insert(uiNoToggleVisible().begin(), uiNoToggleVisible().end());
  // The margin diagram shows the images its options choose, at every level.
  for (const std::string& img : layout::marginImageIds()) hidden.insert(img);
  auto hiddenOnPurpose = [&](GtkWidget* w) {
    for (; w; w = gtk_widget_get_parent(w))
      if (const char* name = gtk_buildable_get_name(GTK_BUILDABLE(w)); name && hidden.contains(name)) return true;
    return false;
  };
  std::vector<std::string> notShown;
  for (const auto& id : view().allControls) {
    GObject* o = gtk_builder_get_object(view().builder(), id.c_str());
    if (!o || !GTK_IS_WIDGET(o) || gtk_widget_get_toplevel(GTK_WIDGET(o)) != view().mw) continue;
    if (!gtk_widget_is_visible(GTK_WIDGET(o)) && !hiddenOnPurpose(GTK_WIDGET(o))) notShown.push_back(id);
  }
  EXPECT_TRUE(notShown.empty()) << testing::PrintToString(notShown);
}

// The Help page's web links (each named label in its help frame) hide while
// internet access is off, at every level, and all show at level 6 when it is
// allowed.
TEST_F(Levels, TheHelpPagesWebLinksHideWhileInternetAccessIsOff) {
  std::vector<std::string> links;
  std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
    const char* name = gtk_buildable_get_name(GTK_BUILDABLE(w));
    if (GTK_IS_LABEL(w) && name && !std::string_view(name).starts_with("___")) links.emplace_back(name);
    if (GTK_IS_CONTAINER(w)) {
      GList* kids = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = kids; k; k = k->next) collect(GTK_WIDGET(k->data));
      g_list_free(kids);
    }
  };
  collect(GTK_WIDGET(view().object("fr_Help")));
  ASSERT_GE(links.size(), 10u);
  for (bool offline : {true, false}) {
    for (int level : {2, 6}) {
      view().set_uiChangeLevel(level);
      view().ui().setPage("nbk_Main", gtk_notebook_page_num(GTK_NOTEBOOK(view().object("nbk_Main")),
                                                            GTK_WIDGET(view().object("tb_Help"))));
      auto* box = GTK_TOGGLE_BUTTON(view().object("c_noInternet"));
      if (gtk_toggle_button_get_active(box) != offline) gtk_toggle_button_set_active(box, offline);
      guitesting::pump();
      for (const auto& id : links) {
        if (offline || level == 6) {
          EXPECT_EQ(gtk_widget_is_visible(GTK_WIDGET(view().object(id))), !offline)
              << id << " at level " << level << (offline ? " offline" : " online");
        }
      }
    }
  }
}

TEST_F(Levels, TypingAWidgetIdRevealsItOnItsPage) {
  view().set_uiChangeLevel(2);
  view().ui().setPage("nbk_Main", 0);
  gtk_entry_set_text(GTK_ENTRY(view().object("t_find")), "c_hyphenate");
  g_signal_emit_by_name(view().object("t_find"), "activate");
  EXPECT_EQ(view().uilevel, 6);  // in neither list
  EXPECT_TRUE(gtk_widget_is_visible(GTK_WIDGET(view().object("c_hyphenate"))));
  EXPECT_TRUE(view().ui().hasClass("c_hyphenate", "highlighted"));
  GtkWidget* page = GTK_WIDGET(view().object("c_hyphenate"));
  while (page && !std::string_view(gtk_buildable_get_name(GTK_BUILDABLE(page))).starts_with("tb_"))
    page = gtk_widget_get_parent(page);
  ASSERT_TRUE(page);
  GtkWidget* above = page;
  while (gtk_widget_get_parent(above) != GTK_WIDGET(view().object("nbk_Main"))) above = gtk_widget_get_parent(above);
  EXPECT_EQ(view().ui().currentPage("nbk_Main"), gtk_notebook_page_num(GTK_NOTEBOOK(view().object("nbk_Main")), above));
  // A widget of the basic list raises level 2 to 4 only.
  view().set_uiChangeLevel(2);
  view().doFind("c_mirrorpages");
  EXPECT_EQ(view().uilevel, 4);
  EXPECT_FALSE(view().ui().hasClass("c_hyphenate", "highlighted"));  // a new search clears the marks
  view().doFind(std::nullopt);
  EXPECT_FALSE(view().ui().hasClass("c_mirrorpages", "highlighted"));
}

TEST_F(Levels, ScreenshotsAtLevelsOneThreeAndSix) {
  for (int level : {1, 3, 6}) {
    view().set_uiChangeLevel(level);
    view().ui().setPage("nbk_Main", 0);
    for (int i = 0; i < 3; ++i) guitesting::pump();
    auto path = guitesting::screenshot(view().mw, "level_" + std::to_string(level));
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }
  view().set_uiChangeLevel(3);
  view().ui().setPage("nbk_Main", 1);
  guitesting::screenshot(view().mw, "level_3_layout");
}

}  // namespace
}  // namespace vellumix
