// The window built and filled by setup_ini on a fixture project tree: the
// script chooser, the recent book lists, the pop-up menus, the project
// chooser, the widgets whose change needs the texts again, the splash screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <set>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "markweft/datadir.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/job/jobrules.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/model/modelmap_help.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/windowlogic/viewlists.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

struct Options {
  bool quiet = true;
  int experimental = 0;
  std::string init{};  // the [init] section's lines
  std::string lang = "en";
};

// A project tree of two small projects and a window set up over it.
class SetupIni : public ::testing::Test {
 protected:
  std::unique_ptr<GtkViewModel> makeWindow(const Options& o) {
    for (const char* id : {"AAA", "BBB"}) {
      fixtures::writeSettings(tmp_ / id, {{"Name", id}, {"Encoding", "65001"}, {"FileNameBookNameForm", "MAT"}});
      fixtures::writeBook(tmp_ / id / "RUT.SFM", "RUT");
    }
    // BBB was opened last.
    testsupport::writeFile(tmp_ / "BBB" / "unique.id", "b");
    auto tree = std::make_shared<ProjectList>();
    tree->addTreedir(tmp_.path().string());
    auto uc = std::make_shared<IniDocument>(IniDocument::parse(o.init.empty() ? "" : "[init]\n" + o.init));
    auto args = std::make_shared<CommandArgs>();
    args->quiet = o.quiet;
    args->experimental = o.experimental;
    auto view = std::make_unique<GtkViewModel>(tree, uc, tmp_ / "macros", args);
    view->lang = o.lang;
    view->setConsole(out_);
    EXPECT_TRUE(view->setup_ini());
    return view;
  }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
};

int rowCount(GtkViewModel& view, const char* id) {
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(view.object(id)), nullptr);
}

// The label markups of a menu button's pop-up menu.
std::vector<std::string> menuMarkups(GtkViewModel& view, const char* button) {
  std::vector<std::string> out;
  GtkMenu* menu = gtk_menu_button_get_popup(GTK_MENU_BUTTON(view.object(button)));
  if (!menu) return out;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = items; l; l = l->next)
    out.push_back(gtk_label_get_label(GTK_LABEL(gtk_bin_get_child(GTK_BIN(l->data)))));
  g_list_free(items);
  return out;
}

// The header and footer lists offer the header table's choices, each of
// which the job turns into its TeX (no "Running Header", printed as those
// words).
TEST_F(SetupIni, TheHeaderAndFooterListsOfferTheHeaderTable) {
  auto view = makeWindow({});
  std::vector<ComboRow> table;
  for (const auto& [label, tex] : headermappings()) table.push_back({label, label});
  ASSERT_EQ(table.size(), 10u);
  for (const char* id : {"ecb_hdrleft", "ecb_hdrcenter", "ecb_hdrright", "ecb_ftrcenter"})
    EXPECT_EQ(view->ui().rows(id), table) << id;
  GtkNotebook* main = GTK_NOTEBOOK(view->object("nbk_Main"));
  for (int i = 0; i < gtk_notebook_get_n_pages(main); ++i)
    if (gtk_widget_is_ancestor(GTK_WIDGET(view->object("ecb_hdrleft")), gtk_notebook_get_nth_page(main, i)))
      view->ui().setPage("nbk_Main", i);
  guitesting::screenshot(view->mw, "setup_ini_header_choices");
}

// A configuration starts alike in the window and in a print without it:
// every setting of the initial values and every colour and choice setting
// of the key map (colour buttons, choice lists, radio groups) holds the
// same value in both, an empty text counting as none.  The book scope,
// which the window shows as one book, stays unset without it: without a
// list of books that prints the one book too.
TEST_F(SetupIni, StartsEverySettingWhereAPrintWithoutTheWindowStarts) {
  auto view = makeWindow({});
  auto plain = std::make_unique<ViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  plain->resetToInitValues();
  std::set<std::string> ids;
  for (const auto& v : initialValues()) ids.insert(v.widget);
  for (const auto& e : ModelMap::table()) {
    if (!e.saved()) continue;
    const std::string id(*e.widget);
    if (id.starts_with("col_") || id.starts_with("fcb_") || id.starts_with("ecb_") ||
        (id.starts_with("r_") && !radioMember(id)))
      ids.insert(id);
  }
  auto empty = [](const SettingValue& v) { return v.isNone() || v == SettingValue(""); };
  for (const std::string& id : ids) {
    SettingValue shown = view->get(id, {}, {.skipmissing = true}), batch = plain->get(id);
    if (id == "r_book") {
      EXPECT_EQ(shown, SettingValue("single"));
      EXPECT_TRUE(batch.isNone());
      continue;
    }
    EXPECT_TRUE(shown == batch || (empty(shown) && empty(batch)))
        << id << ": the window starts at " << (shown.isNone() ? "none" : settingText(shown)) << ", a print without it at "
        << (batch.isNone() ? "none" : settingText(batch));
  }
  EXPECT_GT(ids.size(), 100u);
}

TEST_F(SetupIni, BuildsAndFillsTheWindow) {
  auto view = makeWindow({.lang = "fr_FR.UTF-8"});
  ASSERT_TRUE(view->mw);
  EXPECT_FALSE(view->initialised);  // until `run`
  EXPECT_FALSE(view->splashPid());  // -q
  EXPECT_TRUE(view->isDisplay);
  EXPECT_EQ(view->uilevel, 4);
  EXPECT_EQ(view->startedtime - view->lastUpdatetime, 3600);

  // The script chooser: 154 rows, "Default" chosen.
  EXPECT_EQ(rowCount(*view, "ls_scripts"), 154);
  EXPECT_EQ(view->get("fcb_script"), SettingValue("Zyyy"));
  GtkTreeIter it;
  ASSERT_TRUE(gtk_combo_box_get_active_iter(GTK_COMBO_BOX(view->object("fcb_script")), &it));
  gchar* shown = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(view->object("ls_scripts")), &it, 0, &shown, -1);
  EXPECT_STREQ(shown, "Default");
  g_free(shown);

  // No recent book lists: one empty entry.
  EXPECT_EQ(view->mruBookList, std::vector<std::string>{""});
  EXPECT_EQ(view->ui().rows("ecb_booklist"), (std::vector<ComboRow>{{"", ""}}));

  // The language in use in bold and blue, and the menu's label translated.
  auto langs = menuMarkups(*view, "btn_menu_lang");
  ASSERT_GE(langs.size(), 2u);
  EXPECT_EQ(langs[0], "English");
  EXPECT_EQ(langs[1], "<span foreground=\"medium blue\"><b>Français</b></span>");
  EXPECT_EQ(view->get("l_menu_uilang"), SettingValue("Language"));
  // The level and Show-PDF menus mark the current choice.
  auto levels = menuMarkups(*view, "btn_menu_level");
  EXPECT_EQ(std::count_if(levels.begin(), levels.end(), [](auto& m) { return m.find("#0000CD") != std::string::npos; }),
            1);
  auto modes = menuMarkups(*view, "btn_menu_showPDF");
  ASSERT_FALSE(modes.empty());
  EXPECT_NE(modes[0].find("<b>"), std::string::npos);  // "preview" by default

  // Notebooks, viewer texts, projects.
  ASSERT_EQ(view->notebooks.at("Viewer").size(), 8u);
  EXPECT_EQ(view->notebooks.at("Viewer").front(), "tb_FrontMatter");
  EXPECT_FALSE(view->notebooks.at("Main").empty());
  EXPECT_EQ(view->uneditedText.size(), 8u);
  EXPECT_EQ(rowCount(*view, "ls_projects"), 3);  // two and "Import..."
  ASSERT_TRUE(view->fallbackPrj);
  EXPECT_EQ(view->fallbackPrj->prjid, "BBB");
  EXPECT_TRUE(view->comboFields.contains("fcb_project"));
  EXPECT_TRUE(view->comboFields.contains("fcb_script"));
  EXPECT_EQ(view->pubvarlist, view->object("ls_zvarList"));
  EXPECT_FALSE(view->ui().isVisible("scr_previewPDF"));
  EXPECT_FALSE(view->initValues().empty());

  // The cover's style links are styled as links; a styled widget the window
  // does not offer is passed over without a word on the console.
  for (const char* id : {"lb_style_cat:coverfront|esb", "lb_style_cat:coverback|esb", "lb_style_cat:coverspine|esb",
                         "lb_style_cat:coverwhole|esb"})
    EXPECT_TRUE(view->ui().hasClass(id, "stylinks")) << id;
  EXPECT_EQ(out_.str().find("Can't find"), std::string::npos) << out_.str();

  // Before `run` the fallback project is only remembered.
  view->setFallbackProject();
  ASSERT_TRUE(view->pendingPid);
  EXPECT_EQ(view->pendingPid->first, "BBB");

  guitesting::screenshot(view->mw, "setup_ini_window");
  view->ui().setPage("nbk_Main", 2);  // fonts and script
  guitesting::screenshot(view->mw, "setup_ini_fonts_page");
}

TEST(Splash, DefinitionHasItsWindow) {
  GtkBuilder* b = gtk_builder_new_from_file(markweft::dataPath("splash.glade").c_str());
  GObject* win = gtk_builder_get_object(b, "splash");
  ASSERT_TRUE(win && GTK_IS_WINDOW(win));
  guitesting::screenshot(GTK_WIDGET(win), "splash");
  gtk_widget_destroy(GTK_WIDGET(win));
  g_object_unref(b);
}

// Counts of lines, pages, tabs and the like show as whole numbers.
TEST_F(SetupIni, WholeNumbersShowWithoutDecimals) {
  auto view = makeWindow({});
  std::vector<std::string> ids = {"s_sbLines", "s_sliceLength"};  // line counts
  for (const ModelInfo& e : ModelMap::table()) {
    const SettingHelp* help = settingHelp(e.texname);
    if (e.widget && e.widget->starts_with("s_") && help && help->values.find("whole") != std::string_view::npos)
      ids.emplace_back(*e.widget);
  }
  EXPECT_EQ(ids.size(), 12u);
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    GObject* o = view->object(id);
    ASSERT_TRUE(o && GTK_IS_SPIN_BUTTON(o));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(o), 3);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(o)), "3");
  }
}

// The cross-reference book filter offers only choices the filter knows:
// every one but "all" names books.
TEST_F(SetupIni, TheCrossReferenceFilterOffersWhatTheFilterKnows) {
  auto view = makeWindow({});
  GtkTreeModel* items = gtk_combo_box_get_model(GTK_COMBO_BOX(view->object("fcb_filterXrefs")));
  const int idColumn = gtk_combo_box_get_id_column(GTK_COMBO_BOX(view->object("fcb_filterXrefs")));
  std::vector<std::string> offered;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(items, &it); ok; ok = gtk_tree_model_iter_next(items, &it)) {
    gchar* id = nullptr;
    gtk_tree_model_get(items, &it, idColumn, &id, -1);
    offered.emplace_back(id ? id : "");
    g_free(id);
  }
  EXPECT_EQ(offered, (std::vector<std::string>{"all", "pub", "prj", "ot", "nt"}));
  for (const std::string& choice : offered) {
    SCOPED_TRACE(choice);
    EXPECT_EQ(xrefBookFilter(choice, "RUT JON", {"RUT"}).has_value(), choice != "all");
  }
}

TEST_F(SetupIni, UserSettingsChooseLevelMenusAndRecentBooks) {
  auto view = makeWindow({.experimental = 1,
                     .init = "userinterface = 2\nmrubooks = GEN EXO\n\tRUT\nshowpdfmode = openfolder\n"
                             "quickrun = true\nupdatepdf = false\n"});
  EXPECT_EQ(view->uilevel, 2);
  EXPECT_EQ(view->showPDFmode, "openfolder");
  EXPECT_EQ(view->ui().rows("ecb_booklist"), (std::vector<ComboRow>{{"GEN EXO", "GEN EXO"}, {"RUT", "RUT"}}));
  EXPECT_EQ(view->get("c_updatePDF"), SettingValue(false));
  auto levels = menuMarkups(*view, "btn_menu_level");
  ASSERT_GE(levels.size(), 2u);
  EXPECT_EQ(levels[1], "<span foreground=\"#0000CD\"><b>Basic</b></span>");
  auto modes = menuMarkups(*view, "btn_menu_showPDF");
  ASSERT_GE(modes.size(), 3u);
  EXPECT_EQ(modes[0].find("<b>"), std::string::npos);
  EXPECT_NE(modes[2].find("<b>"), std::string::npos);
  EXPECT_TRUE(view->ui().isVisible("tb_Printers"));  // odd -E
  // No language row is a prefix of "en"?  English is.
  EXPECT_NE(menuMarkups(*view, "btn_menu_lang")[0].find("<b>"), std::string::npos);
}

TEST_F(SetupIni, ProcessingNeededWidgetsAreConnectedOnce) {
  auto view = makeWindow({});
  view->connectSimpleClicked();  // a second time: no second handler
  GObject* hyph = view->object("c_hyphenate");
  ASSERT_TRUE(hyph);
  const auto match = GSignalMatchType(G_SIGNAL_MATCH_DATA | G_SIGNAL_MATCH_UNBLOCKED);
  int handlers = 0;
  std::vector<gulong> blocked;
  while (gulong id = g_signal_handler_find(hyph, match, 0, 0, nullptr, nullptr, view.get())) {
    ++handlers;
    g_signal_handler_block(hyph, id);
    blocked.push_back(id);
  }
  for (gulong id : blocked) g_signal_handler_unblock(hyph, id);
  EXPECT_EQ(handlers, 1);

  EXPECT_FALSE(view->textsNeedProcessing);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(hyph), !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(hyph)));
  EXPECT_TRUE(view->textsNeedProcessing);
  // Widgets the window lacks are named, not fatal.
  for (std::string_view id : processingNeeded()) {
    if (view->object(id)) continue;
    EXPECT_NE(out_.str().find("Failed to connect: " + std::string(id)), std::string::npos) << id;
  }
}

TEST_F(SetupIni, ControlReleaseWithControlHeldMarksTheSetting) {
  auto view = makeWindow({});
  GtkWidget* w = GTK_WIDGET(view->object("c_hyphenate"));
  ASSERT_TRUE(w);
  gtk_widget_show_all(view->mw);
  guitesting::pump();
  auto release = [&](guint state) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
    // (A widget on a page not shown has no window of its own yet.)
    if (GdkWindow* gw = gtk_widget_get_window(w)) ev->button.window = GDK_WINDOW(g_object_ref(gw));
    ev->button.button = 1;
    ev->button.state = state;
    gboolean handled = FALSE;
    g_signal_emit_by_name(w, "button-release-event", ev, &handled);
    gdk_event_free(ev);
    return handled;
  };
  EXPECT_TRUE(release(GDK_CONTROL_MASK));
  EXPECT_TRUE(view->ui().hasClass("c_hyphenate", "yellowlighted"));
  release(0);  // passes on: no change
  EXPECT_TRUE(view->ui().hasClass("c_hyphenate", "yellowlighted"));
  EXPECT_TRUE(release(GDK_CONTROL_MASK));
  EXPECT_FALSE(view->ui().hasClass("c_hyphenate", "yellowlighted"));
}

// Setting up the window builds no dialog that holds no setting; one built
// later gets what the set-up gives its widgets.
TEST_F(SetupIni, DialogsWithoutSettingsWaitUntilAskedFor) {
  auto view = makeWindow({});
  for (const char* id : {"dlg_password", "dlg_addMap", "dlg_borders", "t_password", "fcb_lmoxMapBook"})
    EXPECT_FALSE(gtk_builder_get_object(view->builder(), id)) << id;
  GtkWidget* password = view->widgetOf("t_password");
  ASSERT_TRUE(password);
  EXPECT_TRUE(gtk_widget_get_events(password) & GDK_BUTTON_RELEASE_MASK);
  EXPECT_STREQ(atk_object_get_accessible_id(gtk_widget_get_accessible(password)), "t_password");
  GObject* book = view->object("fcb_lmoxMapBook");
  ASSERT_TRUE(book && GTK_IS_COMBO_BOX(book));
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(book));
  EXPECT_EQ(g_list_length(cells), 1u);
  g_list_free(cells);
  EXPECT_FALSE(gtk_builder_get_object(view->builder(), "dlg_borders"));
}

// The dialogs whose widgets the set-up reads, fills, marks or connects wait
// too; once built they show what the set-up gave them and are connected.
TEST_F(SetupIni, DialogsTheSetupTouchesWaitAndOpenAsBuiltFirst) {
  auto view = makeWindow({});
  auto built = [&](const char* id) { return gtk_builder_get_object(view->builder(), id) != nullptr; };
  for (const char* id : {"dlg_fontChooser", "dlg_imagePicker", "dlg_styModsdialog", "dlg_createHyphenList",
                         "dlg_strongsGenerate", "dlg_DBLbundle", "dlg_importSettings"})
    EXPECT_FALSE(built(id)) << id;
  // A radio button's handler reads the group where it is kept.
  view->set("r_impPics_elements", true);
  EXPECT_EQ(view->get("r_impPics"), SettingValue(std::string("elements")));
  EXPECT_FALSE(built("dlg_importSettings"));
  ASSERT_TRUE(view->object("r_impPics_elements"));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(view->object("r_impPics_elements"))));
  // A setting whose change needs the texts again.
  view->textsNeedProcessing = false;
  const bool hyphens = truthy(view->get("c_nonBreakingHyphens", false));
  view->set("c_nonBreakingHyphens", !hyphens);
  EXPECT_TRUE(view->textsNeedProcessing);
  view->ui().setSensitive("lb_openBible", false);
  const std::vector<ComboRow> digits = view->ui().rows("fcb_fontdigits");
  EXPECT_FALSE(digits.empty());
  view->ui().addClass("l_styType", "changed");
  for (const char* id : {"dlg_fontChooser", "dlg_createHyphenList", "dlg_styModsdialog", "dlg_DBLbundle"})
    EXPECT_FALSE(built(id)) << id;

  GObject* box = view->object("c_nonBreakingHyphens");
  ASSERT_TRUE(box && GTK_IS_TOGGLE_BUTTON(box));
  EXPECT_EQ(bool(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(box))), !hyphens);
  view->textsNeedProcessing = false;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(box), hyphens);
  EXPECT_TRUE(view->textsNeedProcessing);
  EXPECT_FALSE(gtk_widget_get_sensitive(view->widgetOf("lb_openBible")));
  ASSERT_TRUE(view->object("fcb_fontdigits"));
  EXPECT_EQ(view->ui().rows("fcb_fontdigits"), digits);
  EXPECT_TRUE(gtk_style_context_has_class(gtk_widget_get_style_context(view->widgetOf("l_styType")), "changed"));
  for (const char* id : {"c_nonBreakingHyphens", "lb_openBible", "fcb_fontdigits", "l_styType"})
    EXPECT_STREQ(atk_object_get_accessible_id(gtk_widget_get_accessible(view->widgetOf(id))), id) << id;
  // Pictures of the dialogs opened after the set-up.
  for (const char* id : {"dlg_fontChooser", "dlg_imagePicker", "dlg_styModsdialog", "dlg_createHyphenList",
                         "dlg_strongsGenerate", "dlg_DBLbundle", "dlg_importSettings"}) {
    GtkWidget* dialog = view->widgetOf(id);
    ASSERT_TRUE(dialog) << id;
    EXPECT_GT(std::filesystem::file_size(guitesting::screenshot(dialog, std::string("after_setup_") + id)), 1000u) << id;
    gtk_widget_hide(dialog);
  }
}

TEST_F(SetupIni, SplashRunsUntilEndedOrTheWindowGoes) {
  auto view = makeWindow({.quiet = false});
  auto pid = view->splashPid();
  ASSERT_TRUE(pid) << "runsplash did not start";
  EXPECT_EQ(kill(*pid, 0), 0);
  view->endSplash();
  EXPECT_FALSE(view->splashPid());
  EXPECT_NE(kill(*pid, 0), 0);  // ended and reaped
  view->endSplash();            // again: nothing

  auto other = makeWindow({.quiet = false});
  auto pid2 = other->splashPid();
  ASSERT_TRUE(pid2);
  other.reset();  // a start that fails drops the window model
  EXPECT_NE(kill(*pid2, 0), 0);
}

}  // namespace
}  // namespace vellumix
