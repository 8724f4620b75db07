// The layout pages in the window: the margin diagram follows the column,
// rule and no-ink options and narrows to one arrow under the pointer; the
// thumb-tab samples turn and show as the tab options say; the lines on a
// page and a one-click correction; a style link jumps to the style editor
// and wiggles its tab label on a timer; Control-click marks a control.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>
#include <sstream>

#include "fixtures/fixturewindow.h"
#include "support/guitesting.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/windowlists.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/windowlogic/margindiagram.h"

namespace vellumix {
namespace {

class LayoutPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    installWindowStyle();
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_, withJob()));
    v().refreshLayoutPages();
    gtk_window_resize(GTK_WINDOW(v().mw), 1100, 860);
    gtk_widget_show(v().mw);
    guitesting::pump();
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  static GtkViewModel& v() { return *window_->view; }
  static GtkWidget* widget(std::string_view id) { return GTK_WIDGET(v().object(id)); }
  static void showPage(std::string_view page) {
    GtkNotebook* nb = GTK_NOTEBOOK(widget("nbk_Main"));
    gtk_notebook_set_current_page(nb, gtk_notebook_page_num(nb, widget(page)));
    guitesting::pump();
  }
  static void toggle(std::string_view id, bool on) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(id)), on);
    guitesting::pump();
  }
  static std::set<std::string> shownImages() {
    std::set<std::string> out;
    for (const auto& id : layout::marginImageIds())
      if (gtk_widget_get_visible(widget(id))) out.insert(id);
    return out;
  }
  // Lets the window lay itself out (a frame of the frame clock) before a
  // screenshot.
  static void settle() {
    bool done = false;
    g_timeout_add(150, [](gpointer d) -> gboolean { *static_cast<bool*>(d) = true; return G_SOURCE_REMOVE; }, &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    guitesting::pump();
  }
  static void shot(const std::string& name) {
    settle();
    guitesting::screenshot(v().mw, name);
  }
  static void crossing(std::string_view id, bool enter) {
    GdkEvent* ev = gdk_event_new(enter ? GDK_ENTER_NOTIFY : GDK_LEAVE_NOTIFY);
    gboolean stop = FALSE;
    g_signal_emit_by_name(widget(id), enter ? "enter-notify-event" : "leave-notify-event", ev, &stop);
    gdk_event_free(ev);
    guitesting::pump();
  }

  static inline std::ostringstream out_;
  static inline fixtures::FixtureWindow* window_ = nullptr;
};

TEST_F(LayoutPages, MarginDiagramFollowsTheOptions) {
  showPage("tb_Layout");
  for (const auto& id : layout::marginImageIds()) {
    ASSERT_TRUE(GTK_IS_IMAGE(widget(id))) << id;
    EXPECT_NE(gtk_image_get_pixbuf(GTK_IMAGE(widget(id))), nullptr) << id << " is drawn";
  }
  toggle("c_doublecolumn", true);
  toggle("c_verticalrule", true);
  std::set<std::string> s = shownImages();
  for (auto id : {"img_topgrid", "img_top2col", "img_topvrule", "img_botgrid", "img_bot2col", "img_botvrule", "img_botred"})
    EXPECT_TRUE(s.contains(id)) << id;
  EXPECT_FALSE(s.contains("img_top1col"));
  shot("layout_margins_two_columns");

  toggle("c_doublecolumn", false);
  s = shownImages();
  EXPECT_TRUE(s.contains("img_top1col"));
  EXPECT_FALSE(s.contains("img_topvrule")) << "one column: no rule between columns";

  toggle("c_noinkinmargin", true);
  crossing("s_bottommargin", true);
  s = shownImages();
  EXPECT_TRUE(s.contains("img_nibotred"));
  for (auto id : {"img_botred", "img_topred", "img_nibotblue", "img_toporange"}) EXPECT_FALSE(s.contains(id)) << id;
  shot("layout_margins_hover_bottom");
  crossing("s_bottommargin", false);
  s = shownImages();
  for (auto id : {"img_nibotgrid", "img_nibot1col", "img_nibotred", "img_topred"}) EXPECT_TRUE(s.contains(id)) << id;
  EXPECT_FALSE(s.contains("img_botgrid"));
  shot("layout_margins_noink");
  toggle("c_noinkinmargin", false);
}

TEST_F(LayoutPages, HeaderAndFooterLabelsShowForTheOpenConfiguration) {
  v().set("bl_fontR", FontRef("DejaVu Serif"));
  v().set("l_margin2header", std::string("0mm"));
  v().refreshLayoutPages();
  Margins m = v().getMargins();
  EXPECT_EQ(settingText(v().get("l_margin2header", std::string())), f2s(m.headerLabel, 1) + "mm");
  EXPECT_EQ(settingText(v().get("l_footer2edge", std::string())), f2s(m.footerLabel, 1) + "mm");
  EXPECT_NE(m.headerLabel, 0.0);
}

TEST_F(LayoutPages, LinesOnPageAndTheTopMarginCorrection) {
  showPage("tb_Layout");
  v().layout().onBodyHeightChanged();
  guitesting::pump();
  std::string shown = settingText(v().get("l_linesOnPage", std::string()));
  ASSERT_FALSE(shown.empty());
  if (layout::wholeLines(shown)) {
    // Make the body hold a part line first.
    v().set("s_topmargin", f2s(widgetNumber(v().get("s_topmargin", 0)) + 1.3));
    guitesting::pump();
    shown = settingText(v().get("l_linesOnPage", std::string()));
  }
  EXPECT_FALSE(layout::wholeLines(shown)) << shown;
  EXPECT_TRUE(v().ui().hasClass("l_linesOnPage", "red-label"));
  EXPECT_TRUE(gtk_widget_get_sensitive(widget("btn_adjust_top")));
  gtk_button_clicked(GTK_BUTTON(widget("btn_adjust_top")));
  guitesting::pump();
  shown = settingText(v().get("l_linesOnPage", std::string()));
  EXPECT_TRUE(layout::wholeLines(shown)) << shown;
  EXPECT_TRUE(v().ui().hasClass("l_linesOnPage", "blue-label"));
  EXPECT_FALSE(gtk_widget_get_sensitive(widget("btn_adjust_top")));
}

TEST_F(LayoutPages, ThumbTabSamplesTurnAndShow) {
  showPage("tb_Body");
  v().set("col_thumbback", std::string("rgb(255,238,221)"));
  v().changed(false);
  showPage("tb_TabsBorders");
  EXPECT_EQ(settingText(v().get("l_thumbbackValue", std::string())), "#ffeedd") << "coloured when the page shows";
  EXPECT_FALSE(v().isChanged) << "looking at the page changes nothing";
  toggle("c_thumbtabs", true);
  v().set("fcb_rotateTabs", std::string("2"));
  guitesting::pump();
  EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(widget("l_thumbVerticalL"))), 90);
  EXPECT_EQ(gtk_label_get_angle(GTK_LABEL(widget("l_thumbVerticalR"))), 270);
  toggle("c_thumbrotate", true);
  toggle("c_tabsOddOnly", true);
  EXPECT_TRUE(gtk_widget_get_visible(widget("l_thumbVerticalR")));
  for (auto id : {"l_thumbVerticalL", "l_thumbHorizontalL", "l_thumbHorizontalR"})
    EXPECT_FALSE(gtk_widget_get_visible(widget(id))) << id;
  toggle("c_tabsOddOnly", false);
  EXPECT_TRUE(gtk_widget_get_visible(widget("l_thumbVerticalL")));
  std::string markup = gtk_label_get_label(GTK_LABEL(widget("l_thumbVerticalR")));
  EXPECT_TRUE(markup.starts_with("<span background=\"#")) << markup;
  GtkAdjustment* down = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget("tb_TabsBorders")));
  gtk_adjustment_set_value(down, gtk_adjustment_get_upper(down));
  shot("tabs_thumb_samples");
  toggle("c_thumbtabs", false);
  EXPECT_FALSE(gtk_widget_get_visible(widget("l_thumbVerticalR")));
}

TEST_F(LayoutPages, StyleLinkJumpsAndWigglesOnATimer) {
  showPage("tb_Body");
  std::string before = gtk_label_get_label(GTK_LABEL(widget("lb_StyleEditor")));
  gboolean stop = FALSE;
  g_signal_emit_by_name(widget("lb_style_v"), "activate-link", "v", &stop);
  EXPECT_TRUE(stop) << "the link goes nowhere else";
  EXPECT_EQ(v().editStyleMarker, "v");
  GtkNotebook* nb = GTK_NOTEBOOK(widget("nbk_Main"));
  EXPECT_EQ(gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb)), widget("tb_StyleEditor"));
  // The handler came back at once: the label moves on the timer.
  EXPECT_TRUE(v().wiggling());
  EXPECT_EQ(std::string(gtk_label_get_label(GTK_LABEL(widget("lb_StyleEditor")))), "        " + before);
  for (int i = 0; i < 400 && v().wiggling(); ++i) g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(v().wiggling());
  EXPECT_EQ(std::string(gtk_label_get_label(GTK_LABEL(widget("lb_StyleEditor")))), before);
}

TEST_F(LayoutPages, PictureCaptionAndRubyLinksJumpToTheirStyles) {
  showPage("tb_Body");
  const struct {
    const char* link;
    const char* marker;
  } cases[] = {{"lb_style_fig", "fig"}, {"lb_style_rb", "rb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    ASSERT_TRUE(GTK_IS_LABEL(widget(c.link)));
    showPage("tb_Body");
    gboolean stop = FALSE;
    g_signal_emit_by_name(widget(c.link), "activate-link", c.marker, &stop);
    EXPECT_EQ(v().editStyleMarker, c.marker);
    GtkNotebook* nb = GTK_NOTEBOOK(widget("nbk_Main"));
    EXPECT_EQ(gtk_notebook_get_nth_page(nb, gtk_notebook_get_current_page(nb)), widget("tb_StyleEditor"));
    for (int i = 0; i < 400 && v().wiggling(); ++i) g_main_context_iteration(nullptr, TRUE);
  }
}

// The front matter switch and the cover switch both run the local front
// matter handler: the colophon goes the other way, and turning the local
// front matter off turns the cover off with a word in the status line.
TEST_F(LayoutPages, LocalFrontMatterSwitchesTheColophonAndTheCover) {
  toggle("c_makeCoverPage", false);
  toggle("c_frontmatter", false);
  v().set("c_colophon", false);
  toggle("c_frontmatter", true);
  EXPECT_FALSE(truthy(v().get("c_colophon")));
  std::optional<std::filesystem::path> frt = v().configFRT();
  ASSERT_TRUE(frt);
  EXPECT_GT(std::filesystem::file_size(*frt), 0u) << "made from the basic template";
  toggle("c_makeCoverPage", true);
  EXPECT_TRUE(truthy(v().get("c_makeCoverPage")));
  toggle("c_frontmatter", false);
  EXPECT_TRUE(truthy(v().get("c_colophon")));
  EXPECT_FALSE(truthy(v().get("c_makeCoverPage")));
  EXPECT_EQ(settingText(v().get("l_statusLine", std::string())),
            "The Cover is disabled because Local Front Matter is turned off.");
  // A cover asked for again brings the local front matter back with it
  // (the cover page's own rule), and so the colophon goes off.
  toggle("c_makeCoverPage", true);
  EXPECT_TRUE(truthy(v().get("c_makeCoverPage")));
  EXPECT_TRUE(truthy(v().get("c_frontmatter")));
  EXPECT_FALSE(truthy(v().get("c_colophon")));
  toggle("c_makeCoverPage", false);
  v().set("l_statusLine", std::string());
}

// The custom cross-reference list: its chooser works with the "own file"
// source, and its radio button says whether a file is chosen.
TEST_F(LayoutPages, CustomCrossReferenceListRow) {
  showPage("tb_NotesRefs");
  GtkNotebook* notes = GTK_NOTEBOOK(widget("nbk_fnxr"));
  for (int i = 0; i < gtk_notebook_get_n_pages(notes); ++i)
    if (gtk_notebook_get_tab_label(notes, gtk_notebook_get_nth_page(notes, i)) == widget("lb_xrefs"))
      gtk_notebook_set_current_page(notes, i);
  std::optional<std::vector<std::filesystem::path>> answer;
  v().answerFileChooser = [&](const FileChooserRequest& req) {
    EXPECT_EQ(req.title, "Select a Custom Cross-Reference file");
    return answer;
  };
  v().set("fcb_xRefExtListSource", std::string("standard"));
  guitesting::pump();
  EXPECT_FALSE(gtk_widget_get_sensitive(widget("btn_selectXrFile")));
  v().set("fcb_xRefExtListSource", std::string("custom"));
  guitesting::pump();
  EXPECT_TRUE(gtk_widget_get_sensitive(widget("btn_selectXrFile")));
  EXPECT_EQ(v().ui().tooltip("btn_infoXrefSource"), v().ui().tooltip("r_xrSource_custom"));
  EXPECT_FALSE(v().ui().tooltip("btn_infoXrefSource").empty());

  const std::filesystem::path list = window_->tree->path() / "mine.xrf";
  answer = std::vector<std::filesystem::path>{list};
  gtk_button_clicked(GTK_BUTTON(widget("btn_selectXrFile")));
  guitesting::pump();
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("r_xrSource_custom"))));
  EXPECT_EQ(v().ui().tooltip("btn_selectXrFile"), list.string());
  const auto* chosen = std::get_if<Path>(&v().pathField("customXRfile"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path(), list);
  shot("notes_xrefs_custom_list");

  answer.reset();
  gtk_button_clicked(GTK_BUTTON(widget("btn_selectXrFile")));
  guitesting::pump();
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("r_xrSource_custom"))));
  EXPECT_EQ(v().ui().tooltip("btn_selectXrFile"), "");
  v().answerFileChooser = nullptr;
  v().set("fcb_xRefExtListSource", std::string("standard"));
}

// A configuration that names a custom cross-reference list opens with the
// list's radio button on and the file shown on its chooser.
TEST_F(LayoutPages, LoadedCustomCrossReferenceListIsShownChosen) {
  const std::filesystem::path list = window_->tree->path() / "loaded.xrf";
  v().ui().set("r_xrSource_custom", false);
  v().loadConfig(IniDocument::parse("[project]\nselectxrfile = " + list.string() + "\n"));
  guitesting::pump();
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("r_xrSource_custom"))));
  EXPECT_EQ(v().ui().tooltip("btn_selectXrFile"), list.string());

  v().setPathField("customXRfile", std::monostate{});
  v().ui().set("r_xrSource_custom", false);
  v().loadConfig(IniDocument::parse("[project]\nselectscript =\n"));
  guitesting::pump();
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("r_xrSource_custom"))));
  EXPECT_EQ(v().ui().tooltip("btn_selectXrFile"), "");
}

namespace {
class NoStrongs : public StrongsData {
 public:
  void generateStrongsIndex(const std::string&, int, const std::filesystem::path&, bool, ViewModel&) override {}
};
}  // namespace

// Controls whose handlers come from the window's definition: each reaches
// its handler when the user changes it.
TEST_F(LayoutPages, ControlsReachTheirOptionHandlers) {
  // The picture list's protection shows or hides its warnings.
  toggle("c_protectPicList", true);
  EXPECT_FALSE(gtk_widget_get_visible(widget("l_picListWarn1")));
  EXPECT_FALSE(gtk_widget_get_visible(widget("l_picListWarn2")));
  toggle("c_protectPicList", false);
  EXPECT_TRUE(gtk_widget_get_visible(widget("l_picListWarn1")));
  EXPECT_TRUE(gtk_widget_get_visible(widget("l_picListWarn2")));

  // Pictures with a print format warn that conversion takes time.
  v().set("l_statusLine", std::string());
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget("fcb_outputFormat")), "CMYK");
  toggle("c_includeillustrations", false);
  toggle("c_includeillustrations", true);
  guitesting::pump();
  EXPECT_EQ(settingText(v().get("l_statusLine", std::string())),
            "Note: It may take a while for pictures to convert for selected PDF Output Format (CMYK).");
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(widget("fcb_outputFormat")), "Screen");
  guitesting::pump();
  EXPECT_EQ(settingText(v().get("l_statusLine", std::string())), "");
  toggle("c_includeillustrations", false);

  // A style colour other than black turns coloured text on.
  toggle("c_colorfonts", false);
  v().set("l_statusLine", std::string());
  GdkRGBA red{1.0, 0.0, 0.0, 1.0};
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(widget("col_styColor")), &red);
  g_signal_emit_by_name(widget("col_styColor"), "color-set");
  guitesting::pump();
  EXPECT_EQ(settingText(v().get("l_styColor", std::string())), "Color:\n#ff0000");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("c_colorfonts"))));
  EXPECT_EQ(settingText(v().get("l_statusLine", std::string())),
            "'Enable Colored Text' has now been turned on. (See Fonts+Script tab for details.)");

  // Verse-only references drop the Strong's data made with the old choice.
  v().strongs = std::make_shared<NoStrongs>();
  toggle("c_xoVerseOnly", !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget("c_xoVerseOnly"))));
  EXPECT_EQ(v().strongs, nullptr);

  // The picture resolution decides whether illustrations can be requested.
  toggle("r_pictureRes_Low", true);
  EXPECT_FALSE(gtk_widget_get_sensitive(widget("btn_requestIllustrations")));
  toggle("r_pictureRes_High", true);
  EXPECT_TRUE(gtk_widget_get_sensitive(widget("btn_requestIllustrations")));
}

TEST_F(LayoutPages, CrossReferenceTabLabelShowsTheListIsUsed) {
  for (bool on : {true, false}) {
    v().set("c_useXrefList", on);
    v().colorTabs();
    std::string label = gtk_label_get_label(GTK_LABEL(widget("lb_xrefs")));
    EXPECT_NE(label.find("Cross-References"), std::string::npos) << label;
    EXPECT_EQ(label.find("#0000CD") != std::string::npos, on) << label;
  }
}

TEST_F(LayoutPages, ControlClickMarksAControl) {
  GtkWidget* w = widget("c_verticalrule");
  auto release = [&](unsigned state) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
    ev->button.state = state;
    ev->button.window = gtk_widget_get_window(w) ? GDK_WINDOW(g_object_ref(gtk_widget_get_window(w))) : nullptr;
    gboolean stop = FALSE;
    g_signal_emit_by_name(w, "button-release-event", ev, &stop);
    gdk_event_free(ev);
    return stop;
  };
  EXPECT_FALSE(release(0));
  EXPECT_FALSE(v().ui().hasClass("c_verticalrule", "yellowlighted"));
  EXPECT_TRUE(release(GDK_CONTROL_MASK));
  EXPECT_TRUE(v().ui().hasClass("c_verticalrule", "yellowlighted"));
  EXPECT_TRUE(release(GDK_CONTROL_MASK));
  EXPECT_FALSE(v().ui().hasClass("c_verticalrule", "yellowlighted"));
}

TEST_F(LayoutPages, PagesAsTheUserSeesThem) {
  // For a person to look at: every page this part of the window lays out.
  for (auto page : {"tb_Body", "tb_HeadFoot"}) {
    showPage(page);
    shot(std::string("layout_page_") + page);
  }
  showPage("tb_NotesRefs");
  GtkNotebook* notes = GTK_NOTEBOOK(widget("nbk_fnxr"));
  for (int i = 0; i < gtk_notebook_get_n_pages(notes); ++i) {
    gtk_notebook_set_current_page(notes, i);
    shot("layout_page_notes_" + std::to_string(i));
  }
  EXPECT_GT(gtk_notebook_get_n_pages(notes), 2);
}

// A number typed into a spin button: text that is no number is refused and
// the value stays; a number outside the range is brought into it; both say
// the range on the status line.
TEST_F(LayoutPages, TypedNumbersOutsideTheRangeOrNotNumbersAreSaid) {
  GtkSpinButton* spin = GTK_SPIN_BUTTON(widget("s_fontsize"));
  double lo = 0, hi = 0;
  gtk_spin_button_get_range(spin, &lo, &hi);
  gtk_spin_button_set_value(spin, 11);
  const std::string range = "a number from " + f2s(lo) + " to " + f2s(hi);
  const struct {
    std::string typed;
    double value;
    std::string status;  // empty: nothing said
  } cases[] = {
      {"abc", 11, "Font size (pt) takes " + range + "."},  // a field for numbers drops the letters
      {"", 11, "Font size (pt) takes " + range + "."},
      {"12.5", 12.5, ""},
      {"99999", hi, "Font size (pt) takes " + range + ": 99999 became " + f2s(hi) + "."},
      {"-5", lo, "Font size (pt) takes " + range + ": -5 became " + f2s(lo) + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    v().doStatus("");
    gtk_entry_set_text(GTK_ENTRY(spin), c.typed.c_str());
    gtk_spin_button_update(spin);
    guitesting::pump();
    EXPECT_DOUBLE_EQ(gtk_spin_button_get_value(spin), c.value);
    EXPECT_EQ(settingText(v().get("l_statusLine")), c.status);
  }
}

}  // namespace
}  // namespace vellumix
