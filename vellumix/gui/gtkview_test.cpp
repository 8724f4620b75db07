// The window built from the assembled UI definition: settings read and
// written through their widgets, the variable lists, starting values, the
// handler table and the error path.
#include "vellumix/gui/gtkutils.h"
#include "vellumix/gui/gtkview.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "support/guitesting.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "markweft/numtext.h"
#include "vellumix/model/initvalues.h"
#include "vellumix/model/modelmap_help.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/windowlogic/uiport.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/model/widgetid.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/gui/widgetval.h"
#include "vellumix/job/settingchecks.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

// Drives a real GTK window through the view model's set and get and compares what the widgets, the
// store and the console then hold. The GtkView fixture builds one window for its tests and puts it
// back to its recorded starting values before each, so a test may write freely but has to undo
// whatever that reset does not cover. A test that alters the window's tooltips builds a window of
// its own. The helpers madeUp and readBack serve the round trip over the key map: one invents a
// value for a widget, the other gives the form in which reading should return it. The last tests
// check label and spin button helpers without a window.
std::unique_ptr<GtkViewModel> makeView(std::ostream& out) {
  auto view = std::make_unique<GtkViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(),
                                             "/macros");
  view->setConsole(out);
  return view;
}

// One window for the suite: building it is the slow part.
class GtkView : public ::testing::Test {
 protected:
  // The order is fixed: getInitValues records the starting values of the window that buildWindow
  // made, and the reset in SetUp goes back to those. The released pointer is owned by the suite
  // from here on and is deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    view_ = makeView(out_).release();
    view_->buildWindow(uiDefinitionFile());
    view_->getInitValues();
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
  }
  // The reset comes first because it writes settings itself. Whatever it marks as changed or
  // prints is cleared by the next two lines, so a test sees just its own effects in isChanged and
  // out_.
  void SetUp() override {
    view_->resetToInitValues();
    view_->changed(false);
    out_.str("");
  }
  static GtkViewModel& view() { return *view_; }

  static inline GtkViewModel* view_ = nullptr;
  // The view writes its console messages here, so the stream has to live as long as the shared
  // window. Being static it does, and tests that check messages read it with str().
  static inline std::ostringstream out_;
};

TEST_F(GtkView, BuildsBothWindowsAndTheNotebooks) {
  ASSERT_TRUE(view().mw);
  ASSERT_TRUE(view().mainapp);
  EXPECT_TRUE(GTK_IS_WINDOW(view().object("dlg_preview")));
  for (auto nbk : {"nbk_Main", "nbk_Viewer", "nbk_PicList", "nbk_fnxr", "nbk_Import", "nbk_Advanced", "nbk_PDFviewer",
                   "nbk_printers"})
    EXPECT_TRUE(GTK_IS_NOTEBOOK(view().object(nbk))) << nbk;
  // The position in this list is the page's number in the notebook, and the viewer code picks
  // pages by that number. Page 3, for instance, has to be tb_TeXfile with the tab label l_TeXfile.
  const char* pages[] = {"FrontMatter", "AdjList", "FinalSFM", "TeXfile", "XeTeXlog", "Settings1", "Settings2", "Settings3"};
  GtkNotebook* viewer = GTK_NOTEBOOK(view().object("nbk_Viewer"));
  // An assertion and not an expectation: with fewer pages, gtk_notebook_get_nth_page would return
  // null and the id lookups below would work on nothing.
  ASSERT_EQ(gtk_notebook_get_n_pages(viewer), 8);
  for (int i = 0; i < 8; ++i) {
    GtkWidget* page = gtk_notebook_get_nth_page(viewer, i);
    EXPECT_EQ(getWidgetId(G_OBJECT(page)), std::string("tb_") + pages[i]);
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(page));
    EXPECT_EQ(getWidgetId(G_OBJECT(gtk_notebook_get_tab_label(viewer, page))), std::string("l_") + pages[i]);
  }
  EXPECT_TRUE(view().printers.empty());
  EXPECT_EQ(view().radios.at("book"), (std::set<std::string>{"single", "multiple", "module"}));
  EXPECT_FALSE(view().allControls.empty());
  EXPECT_FALSE(view().finddata.empty());
}

TEST_F(GtkView, EveryWidgetCarriesItsIdAsItsAccessibleIdAndControlsHaveNames) {
  int checked = 0;
  for (const auto& e : ModelMap::table()) {
    if (!e.widget) continue;
    GObject* o = view().object(*e.widget);
    // A label is named by what it shows; only controls need a name of their own.
    if (!o || !GTK_IS_WIDGET(o) || GTK_IS_LABEL(o)) continue;
    AtkObject* acc = gtk_widget_get_accessible(GTK_WIDGET(o));
    ASSERT_TRUE(acc);
    EXPECT_STREQ(atk_object_get_accessible_id(acc), std::string(*e.widget).c_str());
    const char* name = atk_object_get_name(acc);
    EXPECT_TRUE(name && *name) << *e.widget << " has no accessible name";
    ++checked;
  }
  // Missing widgets and labels are skipped without a word above, so this floor is what shows that
  // the loop really examined the window.
  EXPECT_GT(checked, 350);
  EXPECT_EQ(guitesting::findByAccessibleId(view().mw, "s_fontsize"), GTK_WIDGET(view().object("s_fontsize")));
}

// The window's number settings offer ranges a print can use: both ends of
// a length are lengths XeTeX can set, and a setting that the print reads
// as a number when it is unset starts at that number.
TEST_F(GtkView, NumberRangesArePrintableAndStartAtThePrintsDefault) {
  int lengths = 0, defaults = 0;
  for (const auto& e : ModelMap::table()) {
    if (!e.widget || !e.widget->starts_with("s_")) continue;
    const std::string wid(*e.widget);
    GObject* w = view().object(wid);
    // Spin buttons and sliders both keep their range in a GtkAdjustment but have separate getters
    // for it. Any other widget yields null and is passed over.
    GtkAdjustment* adj = GTK_IS_SPIN_BUTTON(w) ? gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(w))
                         : GTK_IS_RANGE(w)     ? gtk_range_get_adjustment(GTK_RANGE(w))
                                               : nullptr;
    if (!adj) continue;
    SCOPED_TRACE(wid);
    const double lower = gtk_adjustment_get_lower(adj), upper = gtk_adjustment_get_upper(adj);
    EXPECT_LT(lower, upper);
    // A result of zero or less means that the key has no length to check. Otherwise both ends are
    // converted to points first: a unit of 2 points and an upper end of 100 would be compared as
    // 200. The ends are taken as absolute values because a range may start below zero.
    if (const double unit = pointsPerUnit(e.texname); unit > 0) {
      EXPECT_LE(std::abs(lower * unit), MaxTeXLength);
      EXPECT_LE(std::abs(upper * unit), MaxTeXLength);
      ++lengths;
    }
    const SettingHelp* help = settingHelp(e.texname);
    // The condition tests whether a number was found, not its value, so a default of 0 is still
    // compared. A key without help, or with a default that is not a number, is skipped. The
    // comparison relies on SetUp having just reset the widget.
    if (auto dflt = help ? markweft::parseFloat(help->dflt) : std::nullopt) {
      EXPECT_EQ(gtk_adjustment_get_value(adj), *dflt);
      ++defaults;
    }
  }
  EXPECT_GT(lengths, 40);
  EXPECT_GT(defaults, 15);
}

// Values of the key map's widgets: from a real configuration where it has
// the key, otherwise one made up per kind of widget.
struct Written {
  std::string wid;
  SettingValue value;
};

// Chooses a value that suits the widget's id prefix, varied by n so that neighbouring widgets get
// different ones. With n = 5 a "c" widget gets false, an "s" widget 2.25 and an "ecb" widget
// "Custom 5". An unknown prefix returns none, which the round trip test reports as a failure, so a
// new kind of widget needs a case here.
SettingValue madeUp(GtkViewModel& v, const std::string& wid, int n) {
  std::string k(idPrefix(wid));
  if (k == "c") return n % 2 == 0;
  if (k == "s") {
    // Gives quarter steps from 1 (n = 0) to 10.75 (n = 39) and then starts again.
    double value = 0.25 * (n % 40) + 1;
    // A spin button or scale keeps its value inside its own range: a
    // made-up value outside it becomes a whole number inside.
    GObject* w = v.object(wid);
    GtkAdjustment* adj = GTK_IS_SPIN_BUTTON(w) ? gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(w))
                         : GTK_IS_RANGE(w)     ? gtk_range_get_adjustment(GTK_RANGE(w))
                                               : nullptr;
    if (!adj) return value;
    double lower = gtk_adjustment_get_lower(adj), upper = gtk_adjustment_get_upper(adj);
    // With a range of 20 to 25 and n = 7 the value 2.75 lies too low, so it becomes the smaller of
    // 20 + 7 and 25, which is 25.
    if (value < lower || value > upper) value = std::min(std::ceil(lower) + n % 10, upper);
    return value;
  }
  if (k == "t") return "Text " + std::to_string(n);
  if (k == "l") return std::to_string(n) + ".5mm";
  if (k == "txbf") return "First line " + std::to_string(n) + "\nSecond line";
  if (k == "btn") return "figures/file" + std::to_string(n) + ".pdf";
  if (k == "col") return "rgb(" + std::to_string(n % 256) + ",34,200)";
  if (k == "bl") return FontRef("DejaVu Sans", "Bold");
  // Odd numbers give text that has to be typed into the entry, even ones pick the last existing
  // row, so both ways of filling such a box are exercised.
  if (k == "ecb") return n % 2 ? SettingValue("Custom " + std::to_string(n)) : SettingValue(v.ui().rows(wid).empty() ? "Row" : v.ui().rows(wid).back().text);
  if (k == "fcb") {
    // A choice list can hold only an id that one of its rows has, so an empty list is given a row
    // before its id is returned.
    if (v.ui().rows(wid).empty()) v.ui().setRows(wid, {{"PRJ" + std::to_string(n), "Project " + std::to_string(n)}});
    return v.ui().rows(wid).back().id;
  }
  return {};
}

// What reading gives back for a written value.
SettingValue readBack(const std::string& wid, const SettingValue& v) {
  std::string k(idPrefix(wid));
  if (k == "c") return widgetBoolean(v);
  // Numbers are read back as text in their short form: 2.5 gives "2.5" and 3 gives "3", without a
  // decimal point.
  if (k == "s") return f2s(widgetNumber(v));
  if (k == "bl") return v;
  return settingText(v);
}

TEST_F(GtkView, SetsEveryKeyMapWidgetFromARealConfigurationAndReadsItBack) {
  auto cfg = IniDocument::read(testsupport::sourceDir() / "data/sample/projects/WEB/shared/vellumix/Default/vellumix.cfg");
  std::map<std::string, SettingValue> last;  // several keys may share a widget: the last write counts
  std::vector<std::string> order;
  int n = 0, fromConfig = 0;
  // Written as a configuration load writes them: the option handlers that
  // keep related settings in step wait while a configuration loads.
  FlagGuard loading(view().loadingConfig);
  for (const auto& e : ModelMap::table()) {
    // Radio members are left out here because their value belongs to the group, which the second
    // loop writes under its "r_" id.
    if (!e.widget || !view().object(*e.widget) || radioMember(*e.widget)) continue;
    std::string wid(*e.widget);
    SettingValue value;
    if (auto text = cfg.get(std::string(e.section()), e.option())) {
      if (auto v = e.configValue(*text)) {
        value = *v;
        ++fromConfig;
      }
    }
    // Reached both when the configuration lacks the key and when its text could not be turned into
    // a value. The counter moves on only for invented values.
    if (value.isNone()) value = madeUp(view(), wid, ++n);
    ASSERT_FALSE(value.isNone()) << wid;
    view().set(wid, value);
    // A widget shared by several keys is listed once, while the map entry below takes the latest
    // value written to it.
    if (!last.contains(wid)) order.push_back(wid);
    last[wid] = value;
  }
  // Radio groups: their members hold the value.
  for (const auto& [group, members] : view().radios) {
    // The members are a sorted set, so this is the last one alphabetically: of module, multiple
    // and single the group "book" gets "single".
    std::string member = *std::next(members.begin(), static_cast<long>(members.size() - 1));
    // Cross-references in a centre column put the footnotes into columns
    // (also while loading): that group takes a member that implies nothing.
    if (group == "xrpos") member = *members.begin();
    view().set("r_" + group, member);
    last["r_" + group] = member;
    order.push_back("r_" + group);
  }
  view().loadingConfig = false;
  // Without these floors the test could pass on invented values alone, for example if the sample
  // configuration were read as empty.
  EXPECT_GE(fromConfig, 20);
  EXPECT_GT(order.size(), 370u);
  // Reading starts only after the last write, so a write that disturbs a widget set earlier shows
  // up here as a mismatch.
  for (const auto& wid : order) {
    SCOPED_TRACE(wid);
    EXPECT_EQ(view().get(wid), readBack(wid, last[wid]));
  }
  // Each member's own id has to read true for the chosen member and false for the others.
  for (const auto& [group, members] : view().radios)
    for (const auto& m : members)
      EXPECT_EQ(view().get("r_" + group + "_" + m), SettingValue(last["r_" + group] == SettingValue(m))) << m;
}

TEST_F(GtkView, ReadsAndWritesByPrefix) {
  // Each row is a widget, the value written and the value read back. The rows fix the conversions:
  // empty text in a number field becomes 0, "TRUE" ticks a check box whereas "yes" does not, and a
  // "[0]" after the id addresses that column of the list instead of the id column.
  const struct {
    const char* wid;
    SettingValue in, out;
  } cases[] = {
      {"s_fontsize", 2.5, "2.5"},   {"s_fontsize", 3, "3"},          {"s_margins", "", "0"},
      {"c_doublecolumn", "TRUE", true}, {"c_doublecolumn", "false", false}, {"c_doublecolumn", "yes", false},
      {"c_doublecolumn", "", false},   {"c_doublecolumn", 1, true},     {"t_configNotes", "Draft", "Draft"},
      {"t_configNotes", {}, ""},      {"col_noteLines", "rgb(204,0,0)", "rgb(204,0,0)"},
      {"col_noteLines", "rgba(204,0,0,0.5)", "rgba(204,0,0,0.5)"},
      {"ecb_pagesize", "210mm, 297mm (A4)", "210mm, 297mm (A4)"},
      {"ecb_pagesize", "100mm, 150mm", "100mm, 150mm"},  // no such row: the entry shows it
      {"fcb_gridUnits", "in", "in"},  {"fcb_gridUnits[0]", "Centimetres", "Centimetres"},
      {"nbk_Main", 2, 2},             {"btn_selectFigureFolder", "/a/b", "/a/b"},
  };
  // Written and read in turn, since several rows use the same widget and would overwrite each
  // other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wid);
    view().set(c.wid, c.in);
    EXPECT_EQ(view().get(c.wid), c.out);
  }
  // An id without a row leaves nothing chosen, so get falls back to the default it is handed.
  view().set("fcb_gridUnits", "yd");  // no such row
  EXPECT_EQ(view().get("fcb_gridUnits", "none"), SettingValue("none"));
  EXPECT_THROW_MSG(view().set("s_fontsize", "abc"), InvalidValueError, "Setting s_fontsize, not a number: abc");
}

TEST_F(GtkView, ProjectColumnAndRadioGroups) {
  // Starts from an empty list, so that the two rows added below are the only ones to choose from.
  view().ui().setRows("fcb_project", {});
  GtkListStore* store = GTK_LIST_STORE(view().object("ls_projects"));
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  // The arguments are pairs of column number and value, ended by -1. Column 0 holds the id that
  // set looks for, column 1 the guid that the "[1]" form reads.
  gtk_list_store_set(store, &iter, 0, "ABC", 1, "guid-abc", 2, 400, 3, "#000000", -1);
  gtk_list_store_append(store, &iter);
  gtk_list_store_set(store, &iter, 0, "XYZ", 1, "guid-xyz", 2, 400, 3, "#000000", -1);
  view().set("fcb_project", "XYZ");
  EXPECT_EQ(view().get("fcb_project"), SettingValue("XYZ"));
  EXPECT_EQ(view().get("fcb_project[1]"), SettingValue("guid-xyz"));
  // The shared window would otherwise carry these rows into the tests that follow.
  gtk_list_store_clear(store);

  view().set("r_book", "multiple");
  EXPECT_EQ(view().get("r_book"), SettingValue("multiple"));
  EXPECT_EQ(view().get("r_book_multiple"), SettingValue(true));
  EXPECT_EQ(view().get("r_book_single"), SettingValue(false));
  view().set("r_book", "nothing");  // names no member: stored, nothing activated
  EXPECT_EQ(view().get("r_book"), SettingValue("nothing"));
  EXPECT_EQ(view().get("r_book_multiple"), SettingValue(true));
}

TEST_F(GtkView, MarksTheConfigurationChangedExceptForTheNoChangeList) {
  const struct {
    const char* wid;
    bool mod;
    bool changed;
  } cases[] = {
      {"t_chapfrom", true, false}, {"t_chapto", true, false},     {"t_configNotes", true, true},
      {"t_configNotes", false, false}, {"nbk_Main", true, false}, {"l_statusLine", true, false},
      {"c_doublecolumn", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wid);
    // The flag stays on once it is set, so it is cleared before each case.
    view().changed(false);
    view().set(c.wid, "1", {.mod = c.mod});
    // The same widget can go either way: t_configNotes marks a change when mod is true and leaves
    // the flag alone when it is false. The chapter fields, the notebook and the status line do not
    // mark one even with mod true.
    EXPECT_EQ(view().isChanged, c.changed);
  }
}

TEST_F(GtkView, StatusLineShowsItsBar) {
  view().set("l_statusLine", "Printing");
  EXPECT_TRUE(view().ui().isVisible("bx_statusMsgBar"));
  view().set("l_statusLine", "");
  EXPECT_FALSE(view().ui().isVisible("bx_statusMsgBar"));
  view().set("l_statusLine", "<b>Done</b>", {.useMarkup = true});
  EXPECT_EQ(view().get("l_statusLine"), SettingValue("Done"));
}

TEST_F(GtkView, IdsWithoutAWidgetUseTheStore) {
  // The plus sign is not part of the stored name: the value is found under "uiChangeLevel", while
  // reading with the plus gives the default.
  view().set("+uiChangeLevel", "4");
  EXPECT_EQ(view().get("+uiChangeLevel", "none", {.skipmissing = true}), SettingValue("none"));
  EXPECT_EQ(view().get("uiChangeLevel", {}, {.skipmissing = true}), SettingValue("4"));
  // The message is only a notice. The value is stored all the same, as the last line of the test
  // shows.
  view().set("t_notAWidget", "x");
  EXPECT_EQ(out_.str(), "Can't set t_notAWidget in the model\n");
  out_.str("");
  // Three ways to store without a message: an id with the check box prefix, one that starts with
  // an underscore, and the skipmissing option.
  view().set("c_notAWidget", true);
  view().set("_internal", "x");
  view().set("t_quiet", "x", {.skipmissing = true});
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(view().get("t_notAWidget"), SettingValue("x"));
}

TEST_F(GtkView, VariableLists) {
  view().setvar("title", "The Book", VarSet::Publication, {.colour = "#FFDAB9"});
  view().setvar("author", "Someone");
  view().setvar("title", "The Good Book");  // no colour: the row keeps its own
  view().setvar("index_book_title", "Index", VarSet::Strongs);
  // Setting "title" a second time changes its row in place, so it still comes before "author". The
  // Strongs variable stays out, because calls without a set mean the publication's.
  EXPECT_EQ(view().allvars(), (std::vector<std::string>{"title", "author"}));
  EXPECT_EQ(view().getvar("title"), "The Good Book");
  EXPECT_EQ(view().getvar("index_book_title", "none"), "none");
  EXPECT_EQ(view().getvar("index_book_title", "", VarSet::Strongs), "Index");
  GtkTreeModel* model = GTK_TREE_MODEL(view().object("ls_zvarList"));
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &iter));
  gchar* colour = nullptr;
  // GTK hands out a fresh copy of the string on each read, so each one is freed before the pointer
  // is used again.
  gtk_tree_model_get(model, &iter, 3, &colour, -1);
  EXPECT_STREQ(colour, "#FFDAB9");
  g_free(colour);
  view().setvar("title", "X", VarSet::Publication, {.colour = "#FFFFFF"});
  gtk_tree_model_get(model, &iter, 3, &colour, -1);
  EXPECT_STREQ(colour, "#FFFFFF");
  g_free(colour);
  view().clearvars();
  EXPECT_TRUE(view().allvars().empty());
  EXPECT_EQ(view().allvars(VarSet::Strongs), (std::vector<std::string>{"index_book_title"}));
  // The plain clearvars above leaves this set alone, so it is emptied separately for the tests
  // that follow.
  view().clearvars(VarSet::Strongs);
}

// The built window records the starting values of the initial values
// table, or none where a choice list starts with no row chosen: the reset
// then chooses the table's (the whole window is compared with a model
// without one in gtkview_setup_test).
TEST_F(GtkView, RecordsTheInitialValuesOfAConfiguration) {
  const auto& init = view().initValues();
  // The yardstick is a model with no widgets, made with the same kind of arguments as the
  // window's. If both answer alike, the widgets have not altered a starting value.
  auto plain = std::make_unique<ViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  for (const auto& v : initialValues()) {
    SCOPED_TRACE(v.widget);
    ASSERT_TRUE(init.contains(v.widget));
    if (init.getptr(v.widget)->isNone() && v.widget.starts_with("fcb_")) continue;
    EXPECT_EQ(*init.getptr(v.widget), plain->get(v.widget));
    EXPECT_EQ(view().get(v.widget), plain->get(v.widget));
  }
}

TEST_F(GtkView, ResetKeepsTheBookChoiceWhenAsked) {
  const auto& init = view().initValues();
  // The pointers from getptr are dereferenced further down, so a missing entry has to stop the
  // test here.
  ASSERT_TRUE(init.contains("s_fontsize"));
  view().set("r_book", "multiple");
  view().set("ecb_booklist", "RUT JON");
  view().set("t_chapfrom", "3");
  view().set("s_fontsize", 14);
  // Takes the opposite of the starting value, whatever that is, so that the reset has something to
  // undo.
  view().set("c_doublecolumn", !widgetBoolean(*init.getptr("c_doublecolumn")));
  // With false the reset spares the book choice, the book list and the chapter, while the font
  // size and the columns go back. The call with true further down resets the books as well.
  view().resetToInitValues(false);
  EXPECT_EQ(view().get("r_book"), SettingValue("multiple"));
  EXPECT_EQ(view().get("ecb_booklist"), SettingValue("RUT JON"));
  EXPECT_EQ(view().get("t_chapfrom"), SettingValue("3"));
  EXPECT_EQ(view().get("s_fontsize"), *init.getptr("s_fontsize"));
  EXPECT_EQ(view().get("c_doublecolumn"), *init.getptr("c_doublecolumn"));
  view().resetToInitValues(true);
  EXPECT_EQ(view().get("ecb_booklist"), *init.getptr("ecb_booklist"));
  EXPECT_EQ(view().get("r_book"), *init.getptr("r_book"));
  // A flag left on would keep the option handlers waiting long after the reset.
  EXPECT_FALSE(view().loadingConfig);
}

TEST_F(GtkView, FontButtonsHoldTheirFont) {
  FontRef font("DejaVu Serif", "Bold");
  view().set("bl_fontB", font);
  EXPECT_EQ(view().get("bl_fontB"), SettingValue(font));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(view().object("bl_fontB"))), "DejaVu Serif\nBold");
  view().set("bl_fontB", SettingValue{});
  EXPECT_EQ(view().get("bl_fontB", "none"), SettingValue("none"));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(view().object("bl_fontB"))), "Set Font...");
}

TEST(GtkViewIdentify, TooltipsNameTheKeyAndTheId) {
  std::ostringstream out;
  auto view = makeView(out);
  view->buildWindow(uiDefinitionFile());
  // Passing true adds the key and the id to the tooltips. That would stay in the window, which is
  // why this test does not use the shared one.
  view->getInitValues(true);
  std::string key;
  for (const auto& e : ModelMap::table())
    if (e.widget == "s_fontsize") key = e.texname;
  // With an empty key the ending looked for below would no longer name the setting.
  ASSERT_FALSE(key.empty());
  EXPECT_TRUE(view->ui().tooltip("s_fontsize").ends_with("\n" + key + " (s_fontsize)")) << view->ui().tooltip("s_fontsize");
  EXPECT_EQ(view->ui().tooltip("btn_menu"), "More actions\n(btn_menu)");  // a button bound to no setting
  // A file setting's tooltip is its value: it stays as it was.
  EXPECT_EQ(view->ui().tooltip("btn_selectFigureFolder"), "");
  EXPECT_EQ(view->get("btn_selectFigureFolder", "none"), SettingValue("none"));
}

TEST(WidgetVal, FontButtonLabels) {
  FontRef plain("DejaVu Sans");
  FontRef styled("DejaVu Sans", "Condensed Bold");
  FontRef faked("DejaVu Sans", std::nullopt);
  // Made-up bold and slant appear in brackets, and the italic flag adds the word itself, which
  // gives "(bold) (italic) Italic" after the line break.
  faked.feats["embolden"] = markweft::Value(2.0);
  faked.feats["slant"] = markweft::Value(0.2);
  faked.isItalic = true;
  EXPECT_EQ(fontButtonLabel(nullptr), "Set Font...");
  EXPECT_EQ(fontButtonLabel(&plain), "DejaVu Sans\n");
  EXPECT_EQ(fontButtonLabel(&styled), "DejaVu Sans\nCondensed");  // its own style words
  EXPECT_EQ(fontButtonLabel(&faked), "DejaVu Sans\n(bold) (italic) Italic");
}

TEST(WidgetVal, SpinButtonFactory) {
  GtkWidget* spin = makeSpinButton(0, 100, 50, 1, 10);
  // A new widget has a floating reference. Sinking it makes the test the owner, so the unref at
  // the end destroys the button.
  g_object_ref_sink(spin);
  GtkAdjustment* adj = gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(spin));
  EXPECT_EQ(gtk_adjustment_get_lower(adj), 0);
  EXPECT_EQ(gtk_adjustment_get_upper(adj), 100);
  EXPECT_EQ(gtk_adjustment_get_step_increment(adj), 1);
  EXPECT_EQ(gtk_adjustment_get_page_increment(adj), 10);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 0);  // the start is the caller's
  g_object_unref(spin);
}

}  // namespace
}  // namespace vellumix
