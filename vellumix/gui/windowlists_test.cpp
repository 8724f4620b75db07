// The window's lists and style sheet in the real widgets.
#include "vellumix/gui/windowlists.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The suite shares one GtkViewModel, built once from the real interface definition, so the stores
// keep what an earlier test put in them. Tests that count rows therefore refill their store first
// instead of expecting it empty.
class WindowLists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    view_ = new GtkViewModel(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
    view_->setConsole(out_);
    view_->buildWindow(uiDefinitionFile());
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
  }
  static GtkViewModel& view() { return *view_; }
  static inline GtkViewModel* view_ = nullptr;
  static inline std::ostringstream out_;
};

// Entry i gets the id "Q" plus 100 + i, so index 3 gives id "Q103", guid "gQ103" and path
// "/trees/Q103". Only index 3 carries 50 and only index 1 carries the true flag, which lets a test
// tell which rows those values affect; with n below 4 no entry has the 50.
std::vector<ProjectEntry> projects(int n) {
  std::vector<ProjectEntry> out;
  for (int i = 0; i < n; ++i) {
    std::string id = "Q", guid = "g", path = "/trees/";
    id += std::to_string(100 + i);
    guid += id;
    path += id;
    out.push_back({{id, guid, path}, i == 3 ? 50 : 0, i == 1});
  }
  return out;
}

// A null parent makes GTK count the top-level rows, which in a flat list store is the whole list.
int rowCount(GtkViewModel& view, const char* id) {
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(view.object(id)), nullptr);
}

TEST(WindowStyle, GtkAcceptsEveryRule) {
  EXPECT_EQ(styleSheetErrors(windowCss()), std::vector<std::string>{});
  // GTK spells the property `color`, so the first rule parses, the second does not, and exactly
  // one fault is expected.
  EXPECT_EQ(styleSheetErrors(".a { font-weight: bold; }\n.b { colour: red; }").size(), 1u);  // the check itself works

  installWindowStyle();
  installWindowStyle();  // once only
  GtkWidget* label = gtk_label_new("x");
  // A new label has a floating reference. Since no container will take it, the test sinks it and
  // owns the label until the unref at the end.
  g_object_ref_sink(label);
  GtkStyleContext* ctx = gtk_widget_get_style_context(label);
  gtk_style_context_add_class(ctx, "red-label");
  GdkRGBA colour;
  gtk_style_context_get_color(ctx, gtk_style_context_get_state(ctx), &colour);
  EXPECT_DOUBLE_EQ(colour.red, 1.0);
  EXPECT_DOUBLE_EQ(colour.green, 0.0);
  EXPECT_DOUBLE_EQ(colour.blue, 0.0);
  g_object_unref(label);
}

// The pixels of `widget` drawn alone in an offscreen window.
std::string drawnPixels(GtkWidget* widget) {
  GtkWidget* window = gtk_offscreen_window_new();
  // The container takes over the widget's floating reference, so destroying the window below also
  // disposes of the widget unless the caller holds a reference of its own.
  gtk_container_add(GTK_CONTAINER(window), widget);
  gtk_widget_show_all(window);
  // Sizes are only settled once the main loop has run; reading the allocation earlier could give a
  // surface of the wrong size.
  guitesting::pump();
  GtkAllocation size;
  gtk_widget_get_allocation(window, &size);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(window, cr);
  cairo_destroy(cr);
  // Drawing must be flushed before the pixel memory is read directly. The bytes are copied, stride
  // times height of them, because they belong to the surface and go with it.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::string pixels(reinterpret_cast<const char*>(cairo_image_surface_get_data(surface)), size_t(stride) * size.height);
  cairo_surface_destroy(surface);
  gtk_widget_destroy(window);
  return pixels;
}

// A shared library loaded into the process is listed by its path in this memory map, so finding
// the name there means the loader is present.
bool svgLoaderLoaded() {
  return markweft::readFileBytes("/proc/self/maps").find("librsvg") != std::string::npos;
}

TEST(WindowStyle, CheckAndRadioMarksAreDrawnWithoutTheSvgLoader) {
  installWindowStyle();
  // If the loader is already mapped, the closing check could not tell whether drawing the marks
  // had brought it in.
  if (svgLoaderLoaded()) GTEST_SKIP() << "something before this test loaded the SVG loader";
  const auto marks = [](bool radio) {
    std::vector<std::string> out;
    for (int state = 0; state < 3; ++state) {  // off, on, mixed
      GtkWidget* button = radio ? gtk_radio_button_new_with_label(nullptr, "x") : gtk_check_button_new_with_label("x");
      // (a radio button is off only when another of its group is on)
      GtkWidget* other = radio ? gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(button)) : nullptr;
      if (other) g_object_ref_sink(other);
      // For a check button, state 0 sets the button itself to off. For a radio button, state 0
      // switches `other` on instead, which turns `button` off through the group. States 1 and 2
      // both switch `button` on, and state 2 then adds the inconsistent flag.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(state != 0 || !other ? button : other), state != 0 || other);
      gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(button), state == 2);
      out.push_back(drawnPixels(button));
      if (other) g_object_unref(other);
    }
    return out;
  };
  for (bool radio : {false, true}) {
    SCOPED_TRACE(radio ? "radio" : "check");
    const auto drawn = marks(radio);
    // The pixel strings are compared inside EXPECT_TRUE, so a failure does not print whole images
    // as text.
    EXPECT_TRUE(drawn[1] != drawn[0]);  // each state shows its mark
    EXPECT_TRUE(drawn[2] != drawn[0]);
    EXPECT_TRUE(drawn[2] != drawn[1]);
  }
  EXPECT_FALSE(svgLoaderLoaded());
}

TEST(PopupMenus, PangoTakesTheMenuMarkup) {
  // The length of -1 tells Pango that the markup ends at its null character. The error is set only
  // on failure, and the test then has to free it.
  for (auto colour : {kLevelMenuColour, kShowPDFMenuColour}) {
    const std::string markup = menuLabelMarkup("Level", true, colour);
    GError* err = nullptr;
    EXPECT_TRUE(pango_parse_markup(markup.c_str(), -1, 0, nullptr, nullptr, nullptr, &err)) << markup;
    if (err) g_error_free(err);
  }
}

TEST_F(WindowLists, ProjectStoresAndDropDownColumns) {
  // Fifteen projects give 16 rows in the chooser because it has an extra import row, while the
  // digits list has the projects alone. The fallback list gets one row, matching the single
  // flagged entry.
  fillProjectStores(view(), projectLists(projects(15)));
  EXPECT_EQ(rowCount(view(), "ls_projects"), 16);
  EXPECT_EQ(rowCount(view(), "ls_digprojects"), 15);
  EXPECT_EQ(rowCount(view(), "ls_strongsfallbackprojects"), 1);
  for (const char* id : {"fcb_project", "fcb_impProject", "fcb_strongsFallbackProj"}) {
    GObject* o = view().object(id);
    ASSERT_TRUE(o && GTK_IS_COMBO_BOX(o)) << id;
    EXPECT_EQ(gtk_combo_box_get_wrap_width(GTK_COMBO_BOX(o)), 2) << id;
  }
  // Choosing the row runs the bundle dialog, cancelled here.
  view().answerDialog = [](std::string_view) { return GTK_RESPONSE_CANCEL; };
  view().set("fcb_project", "Import...");
  // The suffix [1] reads column 1 of the chosen row, the identifier behind the text shown.
  EXPECT_EQ(view().get("fcb_project[1]"), SettingValue("__IMPORT_PROJECT__"));

  GtkTreeModel* m = GTK_TREE_MODEL(view().object("ls_projects"));
  GtkTreeIter it;
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(m, &it, nullptr, 3));
  gint weight = 0;
  gchar* colour = nullptr;
  // Column 2 is the weight and column 3 the colour. GTK hands out a copy of the string, hence the
  // g_free, and -1 ends the argument list.
  gtk_tree_model_get(m, &it, 2, &weight, 3, &colour, -1);
  EXPECT_EQ(weight, kWeightBold);
  EXPECT_STREQ(colour, "#00008B");
  g_free(colour);

  fillProjectStores(view(), projectLists(projects(14)));  // refilled, not added to
  EXPECT_EQ(rowCount(view(), "ls_projects"), 15);
  // Fourteen projects fit one column and fifteen need two, so the two fills test both sides of the
  // limit.
  EXPECT_EQ(gtk_combo_box_get_wrap_width(GTK_COMBO_BOX(view().object("fcb_project"))), 1);
}

TEST_F(WindowLists, DigitStoreKeepsValuesAcrossRefills) {
  // One own file makes 64 rows. The second digitRows call is given the stored rows but no files,
  // so the own row disappears and 63 remain, while the value changed in row 1 has to survive.
  fillDigitStore(view(), digitRows({}, {"Own.tec"}));
  auto rows = digitStoreRows(view());
  ASSERT_EQ(rows.size(), 64u);
  rows[1].second = "adlam-own";
  fillDigitStore(view(), rows);
  const auto again = digitRows(digitStoreRows(view()), {});
  fillDigitStore(view(), again);
  const auto stored = digitStoreRows(view());
  ASSERT_EQ(stored.size(), 63u);
  EXPECT_EQ(stored[1], (DigitRow{"Adlam", "adlam-own"}));
  view().set("fcb_fontdigits", "Default");
  EXPECT_EQ(view().get("fcb_fontdigits"), SettingValue("Default"));
}

TEST_F(WindowLists, WidgetsNeedingTheTextsAgainHaveAChangeSignal) {
  for (std::string_view id : processingNeeded()) {
    GObject* o = view().object(id);
    if (!o) continue;  // the window reports a missing one when connecting
    EXPECT_TRUE(changeSignal(G_OBJECT_TYPE_NAME(o))) << id << " " << G_OBJECT_TYPE_NAME(o);
  }
}

TEST_F(WindowLists, ObjectClassesReachTheWidgets) {
  addObjectClasses(view().ui());
  EXPECT_TRUE(view().ui().hasClass("nbk_Main", "mainnb"));
  EXPECT_TRUE(view().ui().hasClass("b_print", "printbutton"));
}

TEST_F(WindowLists, ProjectTreesFillTheChooser) {
  testsupport::TempDir tmp;
  for (const char* id : {"Beta", "alpha"}) {
    fs::create_directories(tmp / id);
    testsupport::writeFile(tmp / id / "Settings.xml",
                           std::string("<ScriptureText>\n  <Guid>guid-") + id + "</Guid>\n</ScriptureText>\n");
  }
  auto tree = std::make_shared<ProjectList>();
  tree->saveGuids = false;
  tree->addTreedir(tmp.path().string());
  // The view is shared by the suite, so its project tree is swapped only for the refill and put
  // back before any assertion can leave the test.
  auto keep = view().prjTree;
  view().prjTree = tree;
  const auto fallback = resetProjectsList(view());
  view().prjTree = keep;
  ASSERT_EQ(tree->size(), 2u);
  EXPECT_EQ(rowCount(view(), "ls_projects"), 3);
  ASSERT_TRUE(fallback);
  // Plain byte order would put "Beta" before "alpha", so this also shows that the ordering ignores
  // case.
  EXPECT_EQ(fallback->prjid, "alpha");  // no "unique.id" anywhere: the first by id
  view().set("fcb_project", "Beta");
  EXPECT_EQ(view().get("fcb_project[1]"), SettingValue("guid-Beta"));
}

}  // namespace
}  // namespace vellumix
