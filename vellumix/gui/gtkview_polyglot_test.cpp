// The diglot page under the virtual display: the table of texts with its
// edits and messages, the layout string and preview, the colour picker,
// a diglot set up entirely in the window and printed (WEB Ruth beside ULT
// Ruth), and the auto-adjust's guards and its stop on a failed trial.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/fixturewindow.h"
#include "markweft/numtext.h"
#include "support/guitesting.h"
#include "support/logcapture.h"
#include "support/pdftext.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/gui/colourpicker.h"
#include "vellumix/gui/polyglotsetup.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/services/runner.h"
#include "vellumix/services/utils_convert.h"

namespace vellumix {
namespace {
namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Reads the text the status line holds now. A later message replaces it, so each check has to
// follow the action it is about.
std::string statusText(GtkViewModel& v) { return heldText(v.ui().get("l_statusLine")); }

// Sets a toggle by widget id and pumps the main loop, so handlers and queued work have run before
// the caller looks. GTK emits "toggled" only on a change of state, so ticking a box that is
// already on starts nothing. The ASSERT leaves only this helper: the test goes on after a missing
// widget, which is why the callers check gtkpolyglot themselves.
void tick(GtkViewModel& v, std::string_view id, bool on) {
  GObject* o = v.object(id);
  ASSERT_TRUE(o && GTK_IS_TOGGLE_BUTTON(o)) << id;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(o), on);
  guitesting::pump();
}

class WindowPolyglot : public ::testing::Test {
 protected:
  void SetUp() override {
    w_ = fixtures::openFixtureWindow(out_);
    ASSERT_TRUE(w_.view);
  }
  GtkViewModel& v() { return *w_.view; }
  // Dereferences without a check. It holds good only while the diglot is on, so tests assert
  // gtkpolyglot after ticking c_diglot and before the first call.
  PolyglotSetup& table() { return *v().gtkpolyglot; }

  // Declared before w_ and so destroyed after it: the stream handed to openFixtureWindow outlives
  // the window.
  std::ostringstream out_;
  fixtures::FixtureWindow w_;
};

TEST_F(WindowPolyglot, DiglotOnShowsTheTwoTextsAndTheirLayout) {
  EXPECT_FALSE(v().gtkpolyglot);
  tick(v(), "c_diglot", true);
  // The rest of the test reads through table(), so a missing table has to end it here and not
  // merely count as a failure.
  ASSERT_TRUE(v().gtkpolyglot);
  ASSERT_EQ(table().rowCount(), 2u);
  EXPECT_EQ(table().table().rows()[0].code, "L");
  EXPECT_EQ(table().table().rows()[0].prj, "WEBT");
  EXPECT_EQ(table().table().rows()[1].code, "R");
  EXPECT_EQ(table().table().rows()[1].prj, "(Select)");
  EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(table().store()), nullptr), 2);
  EXPECT_EQ(heldText(v().get("t_layout")), "LR");
  EXPECT_TRUE(truthy(v().get("c_doublecolumn")));
  EXPECT_FALSE(v().ui().isSensitive("c_doublecolumn"));
  // Two texts are offered five merge modes. EditsAndTheirMessages sees the list shrink to three
  // once there are four texts.
  EXPECT_EQ(v().ui().rows("fcb_diglotMerge").size(), 5u);
  // Nine columns, the titles as the table names them.
  GList* cols = gtk_tree_view_get_columns(GTK_TREE_VIEW(v().object("tv_polyglot")));
  EXPECT_EQ(g_list_length(cols), 9u);
  EXPECT_STREQ(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(cols->data)), "Code");
  EXPECT_STREQ(gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(g_list_nth_data(cols, 7))), "% Width");
  EXPECT_TRUE(gtk_tree_view_get_headers_visible(GTK_TREE_VIEW(v().object("tv_polyglot"))));
  // Frees the list alone. The columns belong to the tree view and stay valid.
  g_list_free(cols);

  tick(v(), "c_diglot", false);
  EXPECT_TRUE(v().ui().isSensitive("c_doublecolumn"));
  EXPECT_TRUE(v().diglotViews.empty());
}

// Turning the diglot off gives back what turning it on changed, except what
// the user changed meanwhile.
TEST_F(WindowPolyglot, DiglotOffGivesBackWhatDiglotOnChanged) {
  const struct {
    bool userEdits;  // the user sets the line spacing while the diglot is on
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userEdits);
    // Both cases run in one window, so each starts by setting its own values; otherwise the second
    // would begin with the spacing of 15 the first comparison must not see.
    v().set("c_doublecolumn", false);
    v().set("s_linespacing", 12);
    v().set("s_fontsize", 10);
    guitesting::pump();
    // Taken after the pump and before the diglot goes on. Read any later, these would hold the
    // diglot's values and the comparison below would prove nothing.
    const SettingValue indent = v().get("s_indentUnit"), spacing = v().get("s_linespacing"),
                       size = v().get("s_fontsize");
    tick(v(), "c_diglot", true);
    EXPECT_TRUE(truthy(v().get("c_doublecolumn")));
    // The edit comes between on and off, so on turning off the window has to tell this value from
    // the one the diglot put there itself.
    if (c.userEdits) v().set("s_linespacing", 15);
    tick(v(), "c_diglot", false);
    EXPECT_FALSE(truthy(v().get("c_doublecolumn")));
    EXPECT_EQ(v().get("s_indentUnit"), indent);
    EXPECT_EQ(v().get("s_fontsize"), size);
    // With the edit, 15 must survive; without it, the spacing read before the diglot went on must
    // return. Font size and indent are not edited in either case and must return in both.
    EXPECT_EQ(v().get("s_linespacing"), c.userEdits ? SettingValue("15") : spacing);
  }
}

TEST_F(WindowPolyglot, ATypedConfigurationNameReachesTheFirstText) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  v().set("ecb_savedConfig", std::string("Fresh"));
  guitesting::pump();
  EXPECT_EQ(table().table().rows()[0].cfg, "Fresh");
}

TEST_F(WindowPolyglot, BodyFontSizeAndLineSpacingReachTheFirstText) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  v().set("c_lockFontSize2Baseline", false);
  // The value goes in through the spin button, as from the user, so it is the widget's own signal
  // that has to carry it to row L.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(v().object("s_fontsize")), 13);
  guitesting::pump();
  EXPECT_EQ(table().table().rows()[0].fontsize, 13);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(v().object("s_linespacing")), 17);
  guitesting::pump();
  EXPECT_EQ(table().table().rows()[0].baseline, 17);
  // Checked again after the spacing changed: with the lock off, 17 for the spacing must leave the
  // size at 13.
  EXPECT_EQ(table().table().rows()[0].fontsize, 13);
}

// One long run over one table, each step building on the last: the row count goes 2, 3, 4, 9 and
// then 8. A step put in between shifts the row numbers and codes that later steps rely on.
TEST_F(WindowPolyglot, EditsAndTheirMessages) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  PolyglotSetup& t = table();
  // Text that is no number is refused as a whole: the message quotes it and the cell keeps its 11.
  t.editCell(1, "Font Size", "abc");
  EXPECT_EQ(statusText(v()), "Invalid input: abc");
  EXPECT_EQ(t.table().rows()[1].fontsize, 11.0);
  // Row L stands for the project the window has open, so its project is refused even when the
  // value typed is the one already there.
  t.editCell(0, "Project", "WEBT");
  EXPECT_EQ(statusText(v()), "Cannot edit that value for 'L' row");
  // The new row takes the next free code, A, and goes on page 2. The layout has to name each text,
  // so "LR" grows to "LR,A" without being asked.
  t.menuAction("Add a row/text", 0);
  ASSERT_EQ(t.rowCount(), 3u);
  EXPECT_EQ(t.table().rows()[2].code, "A");
  EXPECT_EQ(t.table().rows()[2].pg, "2");
  EXPECT_EQ(heldText(v().get("t_layout")), "LR,A");  // forced
  t.editCell(2, "Code", "R");
  EXPECT_EQ(statusText(v()), "Duplicate Code not allowed");
  // Row A may not take the project and configuration row R uses.
  t.editCell(1, "Project", "WEBL");
  // The message test below needs R to hold WEBL with a configuration; without this the duplicate
  // could not arise.
  ASSERT_EQ(t.table().rows()[1].prj, "WEBL");
  EXPECT_EQ(t.table().rows()[1].cfg, "Draft");  // the project's first configuration
  t.editCell(2, "Project", "WEBL");
  EXPECT_EQ(statusText(v()), "Duplicate Project+Configuration not allowed)");
  // A refused edit leaves the row as it was, still without a project.
  EXPECT_EQ(t.table().rows()[2].prj, "(Select)");
  // Widths 60 and 50 on the left page are both marked.
  t.editCell(0, "% Width", "60");
  EXPECT_EQ(t.table().rows()[0].widcol, "#FF0000");
  EXPECT_EQ(t.table().rows()[1].widcol, "#FF0000");
  // 60 + 40 makes 100, so the edit of row R also takes the mark off row L: the check is on the
  // page's sum, not on one cell.
  t.editCell(1, "% Width", "40");
  EXPECT_EQ(t.table().rows()[0].widcol, "#000000");
  // The first row's width is kept as a setting too, in per cent. It is the value PageCountJob
  // reads during the auto-adjust.
  EXPECT_EQ(settingText(v().get("polyfraction_")), "60");
  // A fourth text: a polyglot offers only the scored merge modes.
  v().set("fcb_diglotMerge", std::string("doc"));
  // The mode was set to "doc" just before, which two texts allow. With the fourth text it is no
  // longer offered, so the choice has to move to one that is, "scores".
  t.menuAction("Add a row/text", 0);
  ASSERT_EQ(t.rowCount(), 4u);
  EXPECT_EQ(v().ui().rows("fcb_diglotMerge").size(), 3u);
  EXPECT_EQ(heldText(v().get("fcb_diglotMerge")), "scores");
  // Called on row 3 and checked on row 2: the action deals with more than the row it was called
  // on.
  t.menuAction("Distribute Widths", 3);
  EXPECT_DOUBLE_EQ(t.table().rows()[2].fraction, 50.0);
  while (t.rowCount() < 9) t.menuAction("Add a row/text", 0);
  // The limit is kept twice: the menu state stops offering the entry at nine rows, and menuAction
  // refuses it as well when it is called regardless.
  EXPECT_FALSE(polyMenuState(t.rowCount(), 3).add);
  t.menuAction("Add a row/text", 0);
  EXPECT_EQ(statusText(v()), "Maximum of 9 rows reached. Cannot add more.");
  EXPECT_EQ(t.rowCount(), 9u);
  // The nine rows are L, R and A to G, so index 8 is G. Its settings have to leave the view's
  // polyglots along with the row.
  t.menuAction("Delete Row", 8);
  EXPECT_EQ(t.rowCount(), 8u);
  EXPECT_FALSE(v().polyglots.contains("G"));
  // The user's reordering of the same length stays.
  v().set("t_layout", std::string("RL,ABCDEF"));
  // An action that has nothing to do with the layout. The typed "RL,ABCDEF" names the eight
  // remaining texts, as long as the layout the table would make itself, so it must not be
  // replaced.
  t.menuAction("Copy Font Size to All", 2);
  EXPECT_EQ(heldText(v().get("t_layout")), "RL,ABCDEF");
  v().gtkpolyglot->update_layout_preview();
  guitesting::pump();
  gtk_widget_show_all(v().mw);
  v().ui().setPage("nbk_Main", 0);
  GObject* page = v().object("tb_Diglot");
  GObject* nbk = v().object("nbk_Main");
  // The page number is looked up from the widget, so the test does not depend on the order of the
  // notebook's pages.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(nbk), gtk_notebook_page_num(GTK_NOTEBOOK(nbk), GTK_WIDGET(page)));
  guitesting::pump();
  guitesting::screenshot(v().mw, "polyglot_table");
}

TEST_F(WindowPolyglot, ColourOfARowGoesIntoTheCellAndTheSettings) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  std::optional<std::string> offered;
  // Takes the place of the colour dialog, which would wait for a user. It also notes which colour
  // the dialog would have opened with.
  table().answerColour = [&](const std::optional<std::string>& current) {
    offered = current;
    return std::optional<std::string>("rgb(230,243,250)");
  };
  table().menuAction("Set Color...", 1);
  // A row without a colour of its own carries #FFFFFE, and that is what the dialog is offered.
  EXPECT_EQ(offered, "#FFFFFE");
  // The answer is turned into lower-case hex: 230 is e6, 243 is f3 and 250 is fa. The table row
  // and the view's settings for R must both get this form.
  EXPECT_EQ(table().table().rows()[1].color, "#e6f3fa");
  EXPECT_EQ(v().polyglots.get("R").value()->color, "#e6f3fa");
  // Called on row 0 but checked on row 1: it clears the colours of the whole table, and cleared
  // means back to #FFFFFE and not empty.
  table().menuAction("Remove All Colors", 0);
  EXPECT_EQ(table().table().rows()[1].color, "#FFFFFE");
}

// The cell renderer of a column of the table, by its title.
GtkCellRenderer* cellOf(GtkTreeView* tv, const char* title) {
  // Past the last column gtk_tree_view_get_column returns null, which ends the loop, so the number
  // of columns need not be known.
  for (int i = 0; GtkTreeViewColumn* col = gtk_tree_view_get_column(tv, i); ++i) {
    if (g_strcmp0(gtk_tree_view_column_get_title(col), title) != 0) continue;
    // The returned list is the caller's to free, while the renderer in it still belongs to the
    // column and must not be released by the caller.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(col));
    auto* cell = cells ? GTK_CELL_RENDERER(cells->data) : nullptr;
    g_list_free(cells);
    return cell;
  }
  return nullptr;
}

// Collects column 0 of the top-level rows in order. That column has to hold strings, and a null
// string is returned as an empty one, so the result has one entry for each row.
std::vector<std::string> firstColumn(GtkTreeModel* model) {
  std::vector<std::string> out;
  GtkTreeIter it;
  for (bool ok = gtk_tree_model_get_iter_first(model, &it); ok; ok = gtk_tree_model_iter_next(model, &it)) {
    gchar* s = nullptr;
    // For a string column this hands back a copy, hence the g_free below.
    gtk_tree_model_get(model, &it, 0, &s, -1);
    out.emplace_back(s ? s : "");
    g_free(s);
  }
  return out;
}

TEST_F(WindowPolyglot, TheTableKeepsItsRowsInTheStoresOfTheWindowDefinition) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  GtkTreeView* tv = GTK_TREE_VIEW(v().object("tv_polyglot"));
  GObject* rows = v().object("ls_treeview");
  ASSERT_TRUE(rows && GTK_IS_LIST_STORE(rows));
  // The view, the table and the window definition must share one store. With a second one, edits
  // could reach a model the view does not show.
  EXPECT_EQ(gtk_tree_view_get_model(tv), GTK_TREE_MODEL(rows));
  EXPECT_EQ(table().store(), GTK_LIST_STORE(rows));
  EXPECT_EQ(firstColumn(GTK_TREE_MODEL(rows)), (std::vector<std::string>{"L", "R"}));
  // A row's configuration choice lists its project's configurations.
  table().editCell(1, "Project", "WEBL");
  // A combo box that is in no window. Sinking the floating reference makes the test its owner
  // until the unref at the end.
  GtkWidget* combo = gtk_combo_box_new();
  g_object_ref_sink(combo);
  // Emits what GTK emits when a cell editor opens, with the row path "1". The handler then fills
  // the configuration store for that row and gives it to the combo, with no editor on screen.
  g_signal_emit_by_name(cellOf(tv, "Configuration"), "editing-started", combo, "1");
  GObject* configs = v().object("ls_config");
  ASSERT_TRUE(configs && GTK_IS_LIST_STORE(configs));
  EXPECT_EQ(gtk_combo_box_get_model(GTK_COMBO_BOX(combo)), GTK_TREE_MODEL(configs));
  EXPECT_EQ(firstColumn(GTK_TREE_MODEL(configs)), table().table().configsOf(1));
  // The comparison above would also pass with two empty lists, so the store must be shown to hold
  // something.
  EXPECT_FALSE(firstColumn(GTK_TREE_MODEL(configs)).empty());
  g_object_unref(combo);
}

TEST_F(WindowPolyglot, PuttingTheSettingsBackLetsTheTableGo) {
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  table().menuAction("Add a row/text", 0);
  ASSERT_EQ(table().rowCount(), 3u);
  // Fetched before the reset, because these same widgets have to outlive the table that rearranged
  // them.
  GtkTreeView* tv = GTK_TREE_VIEW(v().object("tv_polyglot"));
  GtkWidget* page = GTK_WIDGET(v().object("bx_polyglot"));
  v().resetToInitValues();
  EXPECT_FALSE(v().gtkpolyglot);
  EXPECT_TRUE(v().polyglots.empty());
  EXPECT_TRUE(v().diglotViews.empty());
  // The tree view is back in its place, empty and without columns.
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(tv)), page);
  // Columns left behind would still carry renderers whose handlers point at the table that is
  // gone, and the next diglot would add nine more to them.
  EXPECT_EQ(gtk_tree_view_get_n_columns(tv), 0u);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(tv), nullptr), 0);
  GList* kids = gtk_container_get_children(GTK_CONTAINER(page));
  EXPECT_EQ(g_list_length(kids), 1u);  // the table's own box is gone
  g_list_free(kids);

  // The next diglot makes a table of its own, whose cells reach it.
  ASSERT_FALSE(truthy(v().get("c_diglot")));
  // Ticking works here because the reset left the box off; had it stayed on, no signal would come
  // and no table would be made.
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  EXPECT_EQ(table().rowCount(), 2u);
  EXPECT_EQ(gtk_tree_view_get_n_columns(tv), 9u);
  // Emits the renderer's own signal for row 1. The edit must reach the new table, which shows that
  // the handlers are bound to it and not to the earlier one.
  g_signal_emit_by_name(cellOf(tv, "Font Size"), "edited", "1", "12.5");
  EXPECT_DOUBLE_EQ(table().table().rows()[1].fontsize, 12.5);
  GtkTreeIter it;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(gtk_tree_view_get_model(tv), &it, nullptr, 1));
  double shown = 0;
  // Column 5 of the store holds the font size as a double. The variable passed has to be of
  // exactly that type, since GTK writes through an untyped pointer.
  gtk_tree_model_get(gtk_tree_view_get_model(tv), &it, 5, &shown, -1);
  EXPECT_DOUBLE_EQ(shown, 12.5);
}

TEST(WindowColourPicker, SwatchesAndCustomChoice) {
  ColorPickerDialog picker(nullptr, std::string("#e6f3fa"));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(picker.dialog())), "Choose a Color");
  ASSERT_TRUE(picker.swatch(15));
  guitesting::pump();
  guitesting::screenshot(picker.dialog(), "colour_picker");
  // Cancelling the custom chooser leaves nothing chosen.
  picker.answerCustom = [] { return std::optional<std::string>(); };
  picker.chooseCustom();
  EXPECT_FALSE(picker.selected_color);
  // Runs after the cancelled choice, so the value can only have come from this swatch. Swatch
  // colours come back in upper case.
  picker.chooseSwatch(14);
  EXPECT_EQ(picker.selected_color, "#E6F3FA");
}

TEST_F(WindowPolyglot, AutoAdjustGuards) {
  GtkWidget* btn = gtk_toggle_button_new_with_label("Adjust");
  g_object_ref_sink(btn);
  // The handler is called directly with a button that is not in the window. Setting this button's
  // state therefore starts nothing by itself, and each call below is one deliberate run.
  SignalCall call{btn, "btn_adjust_diglot", "toggled"};
  // Diglot off: released at once, nothing printed.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn), TRUE);
  v().onDiglotAutoAdjust(call);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn)));
  // During a search it stays pressed and starts nothing.
  tick(v(), "c_diglot", true);
  // Set by hand to look like a search under way, which is the state a second press would meet.
  v().isDiglotMeasuring = true;
  v().onDiglotAutoAdjust(call);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn)));
  // Has to be cleared, or the next call would return at the same guard and the failed print would
  // never be reached.
  v().isDiglotMeasuring = false;
  // A window that cannot print stops with a message, widths as they were.
  v().set("r_book", std::string("single"));
  v().set("ecb_book", std::string("RUT"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn), TRUE);
  double before = table().get_fraction();
  // Set up before the call, because the message box appears inside it and the handler does not
  // return until the box is answered.
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onDiglotAutoAdjust(call);
  EXPECT_TRUE(box->answered);
  EXPECT_EQ(box->text,
            "The column widths were not adjusted: a trial print failed (the window cannot print). The widths and "
            "the print files are as they were.");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn)));
  EXPECT_FALSE(v().isDiglotMeasuring);
  // Compared exactly on purpose: the stored value must be the same one, not one worked out again
  // from per cents.
  EXPECT_EQ(table().get_fraction(), before);
  g_object_unref(btn);
}

// The test above calls the handler itself; here the button of the window definition has to be
// connected to it. If it were not, the button would stay pressed.
TEST_F(WindowPolyglot, TheAutoAdjustButtonOnThePageRunsItsHandler) {
  GObject* o = v().object("btn_adjust_diglot");
  ASSERT_TRUE(o && GTK_IS_TOGGLE_BUTTON(o));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(o)), "Auto-adjust widths");
  // Diglot off: pressing it runs the handler, which releases it at once.
  tick(v(), "btn_adjust_diglot", true);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(o)));
}

// A print job that typesets nothing: it writes an XDV file whose number of
// pages follows the primary text's width share (fewest pages at 0.37),
// followed by a cover spread when asked, or fails when told to.
class PageCountJob : public PrintJob {
 public:
  PageCountJob(ViewModel& v, bool fails, bool cover = false) : v_(v), fails_(fails), cover_(cover) {}
  // Called in place of a real run. On failure it sets res to 1 and writes no file; otherwise it
  // leaves an XDV file where the auto-adjust looks for the page count.
  JobOutcome doit(const JobRunOptions&) override {
    if (fails_) {
      res = 1;
      return {JobOutcome::Kind::Finished, 1};
    }
    // The setting is in per cent, so "60" becomes 0.6; where it cannot be read as a number, 50 is
    // used.
    double f = asfloat(markweft::Value(settingText(v_.get("polyfraction_"))), 50) / 100.0;
    // A parabola with its lowest point at 0.37. There it gives 40 pages, at 0.5 it gives 43.38,
    // rounded to 43, and at 0.6 it gives 50.58, rounded to 51. Rounding keeps the count at 40 for
    // shares less than 0.05 away from 0.37, so the lowest count is a stretch and not a single
    // point.
    int pages = static_cast<int>(std::lround(40 + 200 * (f - 0.37) * (f - 0.37)));
    xdvtesting::XdvBytes x;
    x.pre();
    // Each page start records where the previous one began, and the first page has -1 there, as
    // the DVI format lays down.
    std::int64_t lastbop = -1;
    for (int n = 1; n <= pages; ++n) {
      // The offset has to be taken before bop writes, as it must point at the page's opening byte.
      std::int64_t here = static_cast<std::int64_t>(x.s.size());
      x.bop(n, lastbop).op(140);
      lastbop = here;
    }
    if (cover_) {
      // The cover spread keeps the number the book's next page would have.
      std::int64_t bookbop = lastbop;
      // The cover becomes the last page of the file, so lastbop moves on to it, while bookbop
      // still gives it the link back to the book's last page.
      lastbop = static_cast<std::int64_t>(x.s.size());
      x.bop(pages + 1, bookbop)
          .special("pdf:put @thispage << /PieceInfo << /vellumix << /Private << /Insertion /cover >> >> >> >>")
          .op(140);
    }
    // The closing part points at the last page, and readers walk the pages backwards from there.
    // With a stale offset the cover would not be found.
    x.end(lastbop);
    // The same path as a real print's XDV file, so each trial overwrites the one before it.
    writeFile(v_.printPath().value() / (v_.baseTeXPDFnames().front() + ".xdv"), x.s);
    return {JobOutcome::Kind::Finished, 0};
  }
  int wait() override { return res; }

 private:
  // A reference to the view that is printing, read when doit runs: that is how each trial sees the
  // width set for it.
  ViewModel& v_;
  bool fails_;
  bool cover_;
};

// Builds the entry that the preview's context menu would pass on for "edit style"; the fields not
// set here keep their defaults.
adjust::MenuEntry editStyle(const std::string& marker) {
  adjust::MenuEntry e;
  e.action = "edit_style";
  e.arg = marker;
  return e;
}

TEST_F(WindowPolyglot, AutoAdjustFindsTheSplitThenPrintsOnce) {
  tick(v(), "c_diglot", true);
  v().set("r_book", std::string("single"));
  v().set("ecb_book", std::string("RUT"));
  // The job writes straight into this directory, and no real print has run in this window to make
  // it.
  fs::create_directories(v().printPath().value());
  int trials = 0, finals = 0;
  // The factory supplies the jobs, so the paths are never run. A spec asking for a single run is
  // counted as a trial, and one with any other number or without arguments as the final print.
  v().callback = PrintCallback("/nowhere", "/nowhere", nullptr, [&](ViewModel& printer, const PrintJobSpec& spec) {
    (spec.args && spec.args->runs == 1 ? trials : finals)++;
    return std::make_unique<PageCountJob>(printer, false);
  });
  GtkWidget* btn = gtk_toggle_button_new_with_label("Adjust");
  g_object_ref_sink(btn);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn), TRUE);
  v().onDiglotAutoAdjust(SignalCall{btn, "btn_adjust_diglot", "toggled"});
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn)));
  EXPECT_FALSE(v().isDiglotMeasuring);
  double f = table().get_fraction();
  // The page count is the same from about 0.32 to 0.42, so a search that stopped at either end of
  // that stretch would fail here.
  EXPECT_NEAR(f, 0.37, 0.02);
  EXPECT_GE(trials, 2);
  EXPECT_LE(trials, 21);
  // The widths found are printed in full once, after the trials, so the user ends up with a
  // complete print and not the last trial.
  EXPECT_EQ(finals, 1);
  // The rows hold per cents and get_fraction a share of 1: at 0.37 the rows read 37 and 63. Both
  // are derived from the same number, so they add up to 100.
  EXPECT_NEAR(table().table().rows()[0].fraction, 100 * f, 1e-9);
  EXPECT_NEAR(table().table().rows()[1].fraction, 100 * (1 - f), 1e-9);
  g_object_unref(btn);
}

// A trial that also made a cover counts the book's pages only.
TEST_F(WindowPolyglot, AutoAdjustLeavesTheCoverOutOfTheTrialsPageCount) {
  tick(v(), "c_diglot", true);
  v().set("r_book", std::string("single"));
  v().set("ecb_book", std::string("RUT"));
  fs::create_directories(v().printPath().value());
  v().callback = PrintCallback("/nowhere", "/nowhere", nullptr, [&](ViewModel& printer, const PrintJobSpec&) {
    return std::make_unique<PageCountJob>(printer, false, true);
  });
  // The page counts show up only in the log, at INFO, so this logger has to let that level through
  // for as long as the test runs.
  testsupport::LogLevelScope level("vellumix.diglot", markweft::loglevel::INFO);
  testsupport::LogCapture log(markweft::loglevel::INFO);
  GtkWidget* btn = gtk_toggle_button_new_with_label("Adjust");
  g_object_ref_sink(btn);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn), TRUE);
  v().onDiglotAutoAdjust(SignalCall{btn, "btn_adjust_diglot", "toggled"});
  g_object_unref(btn);
  log.stop();
  std::optional<double> fewest;
  for (const std::string& m : log.messages()) {
    if (!m.starts_with("Diglot split ") || !m.ends_with(" pages")) continue;
    // From a message ending in ": 40 pages" this keeps "40 pages", and the next line cuts the last
    // six characters, leaving "40".
    std::string count = m.substr(m.rfind(": ") + 2);
    count.resize(count.size() - std::string_view(" pages").size());
    std::optional<double> n = markweft::parseFloat(count);
    ASSERT_TRUE(n) << m;
    // On the first match fewest is empty, so value_or starts the minimum with that count.
    fewest = std::min(fewest.value_or(*n), *n);
  }
  ASSERT_TRUE(fewest);
  // The smallest file has 41 pages, 40 of the book and the cover. Reading 40 shows that the marked
  // page was left out.
  EXPECT_EQ(*fewest, 40);
  EXPECT_NEAR(table().get_fraction(), 0.37, 0.02);
}

TEST_F(WindowPolyglot, AutoAdjustStopsOnAFailedPrintAndPutsTheFilesBack) {
  tick(v(), "c_diglot", true);
  v().set("r_book", std::string("single"));
  v().set("ecb_book", std::string("RUT"));
  fs::path xdv = v().printPath().value() / (v().baseTeXPDFnames().front() + ".xdv");
  writeFile(xdv, "the last print's XDV");
  int calls = 0;
  v().callback = PrintCallback("/nowhere", "/nowhere", nullptr, [&](ViewModel& printer, const PrintJobSpec&) {
    // The third job fails. By then two trials have written over the XDV file, so there is
    // something to put back.
    return std::make_unique<PageCountJob>(printer, ++calls == 3);
  });
  const double before = table().get_fraction();
  GtkWidget* btn = gtk_toggle_button_new_with_label("Adjust");
  g_object_ref_sink(btn);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn), TRUE);
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().onDiglotAutoAdjust(SignalCall{btn, "btn_adjust_diglot", "toggled"});
  EXPECT_TRUE(box->answered);
  EXPECT_EQ(box->text,
            "The column widths were not adjusted: a trial print failed (the print ended with result 1). The widths "
            "and the print files are as they were.");
  // No further trial and no final print may follow the failure.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(table().get_fraction(), before);
  EXPECT_EQ(readFile(xdv), "the last print's XDV");
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn)));
  g_object_unref(btn);
}

// The sample tree `name` with WEB's Ruth and a second project ULT holding
// ULT's Ruth, configured as WEB is.
fs::path sampleWithUlt(const std::string& name) {
  // A tree under a name of its own for each test, since the caller goes on to change it.
  fs::path tmp = testsupport::sampleTree(name);
  fs::path web = tmp / "projects" / "WEB";
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm", web / "08RUTWEB.SFM",
                fs::copy_options::overwrite_existing);
  fs::path ult = tmp / "projects" / "ULT";
  fs::create_directories(ult / "shared" / "vellumix" / "Default");
  fs::copy_file(testsupport::testdataDir() / "ult" / "08-RUT.usfm", ult / "08RUTULT.SFM");
  std::string settings = readFile(web / "Settings.xml");
  // Each pair replaces the first place where it occurs. All three texts have to be in WEB's
  // Settings.xml: if one is missing, find returns npos and replace throws.
  for (auto [from, to] : {std::pair<std::string, std::string>{"<Name>WEB</Name>", "<Name>ULT</Name>"},
                          {"WEB.SFM", "ULT.SFM"},
                          {"3C1E5A7B9D2F4E6A8B0C1D2E3F405162", "3C1E5A7B9D2F4E6A8B0C1D2E3F405177"}})
    settings.replace(settings.find(from), from.size(), to);
  writeFile(ult / "Settings.xml", settings);
  // Copied unchanged, so a difference between the two columns comes from the diglot and not from
  // the configurations.
  writeFile(ult / "shared" / "vellumix" / "Default" / "vellumix.cfg",
            readFile(web / "shared" / "vellumix" / "Default" / "vellumix.cfg"));
  return tmp;
}

TEST(WindowPolyglotSides, TheSecondaryTextPrintsOnItsOwnAndTheStyleEditorSwitchesSides) {
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(sampleWithUlt("gtkpolyglot-sides"), out);
  ASSERT_TRUE(view) << out.str();
  auto v = [&]() -> GtkViewModel& { return *view; };
  // Looks up gtkpolyglot at each call. Switching between the texts may replace the table, so no
  // reference to it is kept in this test.
  auto table = [&]() -> PolyglotSetup& { return *view->gtkpolyglot; };
  tick(v(), "c_diglot", true);
  ASSERT_TRUE(v().gtkpolyglot);
  table().editCell(1, "Project", "ULT");
  // Counts both a missing entry and a null view as no partner, and prints the status line, where
  // the reason would stand.
  ASSERT_TRUE(v().diglotViews.get("R").value_or(nullptr)) << statusText(v()) << out.str();
  GtkWidget* second = GTK_WIDGET(v().object("b_print2ndDiglotText"));
  EXPECT_FALSE(gtk_widget_get_visible(second));

  // Editing a style of side R from the preview shows that text's styles.
  PDFViewer* pv = v().pdf_viewer();
  ASSERT_TRUE(pv);
  auto par = std::make_shared<ParInfo>();
  // The letter after the book code names the side: "RUTR" is Ruth in text R, while plain "RUT",
  // used further down, means the primary text.
  par->ref = "RUTR 1.1";
  par->mrk = "p";
  PDFContentViewer::Hit hit{par, 1, std::nullopt};
  pv->content().activate(editStyle("p"), hit);
  guitesting::pump();
  ASSERT_TRUE(v().project);
  EXPECT_EQ(v().project->prjid, "ULT");
  // While the secondary text is shown, otherDiglot holds the primary one to return to. It is also
  // what tells the two states apart.
  ASSERT_TRUE(v().otherDiglot);
  EXPECT_EQ(v().otherDiglot->first, "WEB");
  EXPECT_TRUE(gtk_widget_get_visible(second));
  GtkNotebook* nb = GTK_NOTEBOOK(v().object("nbk_Main"));
  EXPECT_EQ(gtk_notebook_get_current_page(nb), gtk_notebook_page_num(nb, GTK_WIDGET(v().object("tb_StyleEditor"))));
  gtk_widget_show_all(v().mw);
  guitesting::pump();
  guitesting::screenshot(v().mw, "polyglot_secondary_text");

  // Its own button prints the secondary text; Print returns to the primary.
  std::vector<std::string> printed;
  // Notes which project and configuration a print was started for. The job is told to fail, as
  // only the start matters here and no PDF is needed.
  v().callback = PrintCallback("/nowhere", "/nowhere", nullptr, [&](ViewModel& printer, const PrintJobSpec&) {
    printed.push_back(printer.project->prjid + "/" + printer.cfgid.value_or(""));
    return std::make_unique<PageCountJob>(printer, true);
  });
  v().set("r_book", std::string("single"));
  v().set("ecb_book", std::string("RUT"));
  gtk_button_clicked(GTK_BUTTON(second));
  guitesting::pump();
  EXPECT_EQ(printed, std::vector<std::string>{"ULT/Default"}) << statusText(v());
  EXPECT_EQ(v().project->prjid, "ULT");
  // Printing the secondary text by its own button must not switch the window back.
  EXPECT_TRUE(v().otherDiglot);

  // Editing a primary text's style goes back to the primary first.
  par->ref = "RUT 1.1";
  // hit shares the ParInfo with par, so the changed reference is seen without building a new hit.
  pv->content().activate(editStyle("p"), hit);
  guitesting::pump();
  EXPECT_EQ(v().project->prjid, "WEB");
  EXPECT_FALSE(v().otherDiglot);
  EXPECT_FALSE(gtk_widget_get_visible(second));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(v().object("b_print"))), "Print (Make PDF)");
  // Still the one print from before: going back to the primary text must not start another.
  EXPECT_EQ(printed.size(), 1u);
  ASSERT_TRUE(v().gtkpolyglot);
  EXPECT_EQ(table().table().rows()[1].prj, "ULT");
}

// WEB Ruth beside ULT Ruth, set up in the table and printed.
TEST(WindowPolyglotPrint, EachSideInItsOwnColumnWithItsWidthAndColour) {
  fs::path tmp = sampleWithUlt("gtkpolyglot-print");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", std::string("single"));
  view->set("ecb_book", std::string("RUT"));
  tick(*view, "c_diglot", true);
  ASSERT_TRUE(view->gtkpolyglot);
  PolyglotSetup& t = *view->gtkpolyglot;
  t.editCell(1, "Project", "ULT");
  ASSERT_EQ(t.table().rows()[1].prj, "ULT") << out.str();
  EXPECT_EQ(t.table().rows()[1].cfg, "Default");
  ASSERT_TRUE(view->diglotViews.get("R").value_or(nullptr));
  t.editCell(0, "% Width", "60");
  t.editCell(1, "% Width", "40");
  t.answerColour = [](const std::optional<std::string>&) { return std::optional<std::string>("#E6F3FA"); };
  t.menuAction("Set Color...", 1);
  EXPECT_EQ(heldText(view->get("t_layout")), "LR");

  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  std::string pending;
  // Collects the errors the print left with the view, so that a missing PDF is reported together
  // with its cause.
  for (const PendingError& e : view->takePendingErrors()) pending += e.text + " " + e.secondary.value_or("") + "\n";
  ASSERT_TRUE(fs::exists(pdf)) << out.str() << pending << statusText(*view);

  std::vector<pdftext::Word> words = pdftext::pdfWords(pdf);
  ASSERT_FALSE(words.empty());
  // Words found only in one text: WEB's "judged", ULT's "ruling".
  auto first = [&](const std::string& text) -> const pdftext::Word* {
    // Prefers a match on page 1 and falls back to the first one on a later page. The pointer leads
    // into words and is good only until words is assigned again.
    for (const auto& w : words)
      if (w.page == 1 && w.text == text) return &w;
    for (const auto& w : words)
      if (w.text == text) return &w;
    return nullptr;
  };
  // Punctuation stays attached to a word, so the form with the comma is tried before the bare one.
  const pdftext::Word* webWord = first("judged,");
  if (!webWord) webWord = first("judged");
  const pdftext::Word* ultWord = first("ruling");
  ASSERT_TRUE(webWord) << "no WEB word";
  ASSERT_TRUE(ultWord) << "no ULT word";
  // The left column takes 60 % of the text width, so WEB's words stand left
  // of ULT's, and every ULT word right of the split.
  EXPECT_LT(webWord->x1, ultWord->x0);
  // The rightmost edge of the WEB word on its page. Comparing with the largest edge covers each
  // occurrence, not just the first one found.
  double split = 0;
  for (const auto& w : words)
    if (w.page == webWord->page && (w.text == "judged," || w.text == "judged")) split = std::max(split, w.x1);
  for (const auto& w : words) {
    if (w.page == ultWord->page && w.text == "ruling") {
      EXPECT_GT(w.x0, split);
    }
  }
  EXPECT_GT(ultWord->x0, 0.5 * ultWord->pageWidth);  // 60 % leaves the right side under 40 %

  // The right side's lines carry its shade: background pieces of that
  // colour referring to side R's blocks.
  RunOptions plain;
  plain.err = Stream::Null;
  // qpdf writes the PDF with its streams uncompressed and its objects in plain form, so the
  // colours and references can be found by text search.
  std::string qdf = checkoutput({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"}, std::nullopt, plain);
  EXPECT_NE(qdf.find("/Ref (dgR"), std::string::npos);
  // The shade as parts of 255, to two places: 230 gives .90, written .9, 243 gives .95 and 250
  // gives .98. The line breaks and spaces are those of qpdf's output.
  EXPECT_NE(qdf.find("  /C [\n    .9\n    .95\n    .98\n  ]"), std::string::npos);
  EXPECT_EQ(qdf.find("/Ref (dgL"), std::string::npos);  // the left side has none

  // The columns' settings are saved with the configuration.
  std::string cfg = readFile(view->project->srcPath(view->cfgid) + "/vellumix.cfg");
  EXPECT_NE(cfg.find("[diglot_R]"), std::string::npos);
  // The dialog answered in upper case and the file has lower case: the colour is brought to one
  // form before it is saved.
  EXPECT_NE(cfg.find("backcolor = #e6f3fa"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("fraction = 40"), std::string::npos) << cfg;

  // Narrower on the left, wider on the right, and another shade: the next
  // print moves the split and carries the new shade instead.
  const double ultBefore = ultWord->x0;
  t.editCell(0, "% Width", "35");
  t.editCell(1, "% Width", "65");
  t.answerColour = [](const std::optional<std::string>&) { return std::optional<std::string>("#FCE8D9"); };
  t.menuAction("Set Color...", 1);
  fs::path again = fixtures::printFromWindow(*view);
  ASSERT_TRUE(fs::exists(again)) << out.str() << statusText(*view);
  // The assignment ends the life of the words that webWord and ultWord point at. That is why the
  // old position was kept as a number and both are looked up anew.
  words = pdftext::pdfWords(again);
  webWord = first("judged,");
  if (!webWord) webWord = first("judged");
  ultWord = first("ruling");
  ASSERT_TRUE(webWord && ultWord);
  EXPECT_LT(webWord->x1, ultWord->x0);
  EXPECT_LT(ultWord->x0, ultBefore - 50);  // a quarter of the text width further left
  EXPECT_LT(ultWord->x0, 0.5 * ultWord->pageWidth);
  qdf = checkoutput({"qpdf", "--qdf", "--object-streams=disable", again.string(), "-"}, std::nullopt, plain);
  // #FCE8D9 worked out the same way: 252 gives .99, 232 gives .91 and 217 gives .85.
  EXPECT_NE(qdf.find("  /C [\n    .99\n    .91\n    .85\n  ]"), std::string::npos);
  EXPECT_EQ(qdf.find("  /C [\n    .9\n    .95\n    .98\n  ]"), std::string::npos);

  // "Edit Settings..." shows the secondary text; Print returns to the primary.
  t.menuAction("Edit Settings...", 1);
  guitesting::pump();
  ASSERT_TRUE(view->project);
  EXPECT_EQ(view->project->prjid, "ULT");
  ASSERT_TRUE(view->otherDiglot);
  EXPECT_EQ(view->otherDiglot->first, "WEB");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(view->object("b_print"))), "Return to Primary");
  EXPECT_FALSE(view->ui().isSensitive("b_reprint"));
  // With the secondary text shown, the same button switches back instead of printing, as its label
  // says.
  gtk_button_clicked(GTK_BUTTON(view->object("b_print")));
  guitesting::pump();
  EXPECT_EQ(view->project->prjid, "WEB");
  EXPECT_FALSE(view->otherDiglot);
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(view->object("b_print"))), "Print (Make PDF)");
  ASSERT_TRUE(view->gtkpolyglot);
  ASSERT_EQ(view->gtkpolyglot->rowCount(), 2u);
  EXPECT_EQ(view->gtkpolyglot->table().rows()[1].prj, "ULT");
  // The table must come back from the switch with the partner and the edited width, not with fresh
  // defaults.
  EXPECT_DOUBLE_EQ(view->gtkpolyglot->table().rows()[1].fraction, 65.0);
}

// A partner project without any configuration: the window asks to make
// it; on yes it is made from the partner's defaults, Print and Save are
// free again and the diglot prints both texts.  On no, Print stays greyed
// with the message.
TEST(WindowPolyglotPrint, APartnerWithoutAConfigurationIsOfferedOne) {
  fs::path tmp = sampleWithUlt("gtkpolyglot-noconfig");
  // Takes away the configuration that sampleWithUlt made, leaving a project with text and settings
  // but nothing to print from.
  fs::remove_all(tmp / "projects" / "ULT" / "shared" / "vellumix");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->set("r_book", std::string("single"));
  view->set("ecb_book", std::string("RUT"));
  tick(*view, "c_diglot", true);
  ASSERT_TRUE(view->gtkpolyglot);
  PolyglotSetup& t = *view->gtkpolyglot;
  // Set up before the edit, as the question comes up while editCell is still running.
  auto refused = guitesting::answerNextDialog(GTK_RESPONSE_NO);
  t.editCell(1, "Project", "ULT");
  guitesting::pump();
  ASSERT_TRUE(refused->answered);
  EXPECT_EQ(refused->text, "Make the configuration Default of ULT?");
  // After the no, side R is named in the table but has no view behind it, and that is what keeps
  // Print greyed.
  EXPECT_FALSE(view->diglotViews.get("R").value_or(nullptr));
  EXPECT_FALSE(view->ui().isSensitive("b_print"));
  EXPECT_NE(statusText(*view).find("Open ULT, save a configuration named Default there"), std::string::npos)
      << statusText(*view);

  // Not asked again meanwhile; turned on anew, the diglot asks again.
  auto agreed = guitesting::answerNextDialog(GTK_RESPONSE_YES, "diglot_make_partner_config");
  tick(*view, "c_diglot", false);
  // The answer was set up before switching off. Partner ULT is still remembered when the diglot
  // comes on again, so the question returns without another edit.
  tick(*view, "c_diglot", true);
  guitesting::pump();
  ASSERT_TRUE(agreed->answered);
  ASSERT_TRUE(view->diglotViews.get("R").value_or(nullptr)) << statusText(*view);
  // The configuration has to be on disk and not just in the window, since the folder was removed
  // at the start.
  EXPECT_TRUE(fs::exists(tmp / "projects" / "ULT" / "shared" / "vellumix" / "Default" / "vellumix.cfg"));
  EXPECT_TRUE(view->ui().isSensitive("b_print"));
  EXPECT_TRUE(view->ui().isSensitive("btn_saveConfig"));

  fs::path pdf = fixtures::printFromWindow(*view);
  ASSERT_FALSE(pdf.empty());
  ASSERT_TRUE(fs::exists(pdf)) << out.str() << statusText(*view);
  bool web = false, ult = false;
  for (const auto& w : pdftext::pdfWords(pdf)) {
    // A prefix match, as the word may carry a comma; "ruling" is compared whole.
    web = web || w.text.starts_with("judged");
    ult = ult || w.text == "ruling";
  }
  EXPECT_TRUE(web && ult) << "both texts are printed";
}

}  // namespace
}  // namespace vellumix
