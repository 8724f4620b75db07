// The content tab on the virtual display over a PDF and a paragraph-location
// file made in the test: printed page numbers, spreads, the outline, the
// overlays at their pixels, clicks that adjust paragraphs, the menus, the
// resets, issue seeking with its tooltips and the delayed re-print.
#include "vellumix/output/gui/pdfcontentviewer.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <cstring>
#include <map>

#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Page size in points, the same 420 by 595 that writeParlocs() states in each page record. Cairo's
// y runs down from the top and the page model's runs up from the bottom, so H - y turns one into
// the other: a paragraph top at 555 lies 40 points below the page top.
constexpr double W = 420, H = 595;
// Five pages printed -1, 0, 1, 2, 3; every page has two paragraphs, the
// first from 555 down to 400 points, the second from 380 down to 200, both
// from x 40 to 380 (the page model's frame: y up from the bottom).
const int Folios[] = {-1, 0, 1, 2, 3};

// Draws the five pages with cairo. The folio is mere text here; the viewer takes its printed
// numbers from the paragraph-location file, as the first test shows by deleting that file.
void writePdf(const fs::path& file) {
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), W, H);
  cairo_t* cr = cairo_create(s);
  cairo_pdf_surface_add_outline(s, CAIRO_PDF_OUTLINE_ROOT, "Ruth", "page=3", CAIRO_PDF_OUTLINE_FLAG_OPEN);
  // The parent is given as id 1, which cairo hands to the first outline entry added, so this entry
  // nests under Ruth. Another entry added before Ruth would shift the ids.
  cairo_pdf_surface_add_outline(s, 1, "Chapter 2", "page=4", cairo_pdf_outline_flags_t(0));
  for (int i = 0; i < 5; ++i) {
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (double y = H - 555 + 10; y < H - 200; y += 13) {
      // Leaves the gap between the paragraphs, 195 to 215 from the top, free of text: the baseline
      // at 206 is dropped, those at 193 and 219 stay.
      if (y > H - 400 && y < H - 380) continue;
      cairo_move_to(cr, 50, y);
      cairo_show_text(cr, "Lorem ipsum dolor sit amet, consectetur adipiscing elit sed do");
    }
    cairo_set_font_size(cr, 9);
    cairo_move_to(cr, W / 2, H - 30);
    cairo_show_text(cr, std::to_string(Folios[i]).c_str());
    cairo_show_page(cr);
  }
  // The PDF is completed when the surface's last reference goes. The context holds one too, so
  // both must be released before the file is loaded.
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// Page i (from 0) carries verses 2i + 1 and 2i + 2, so a reference tells its page: the third page,
// folio 1, holds RUT 1.5 with marker p and RUT 1.6 with marker q. The click, hint and menu tests
// rely on these two. Each page record pairs the folio with the index counted from 1.
void writeParlocs(const fs::path& file) {
  std::string t;
  for (int i = 0; i < 5; ++i) {
    std::string v = std::to_string(2 * i + 1), w = std::to_string(2 * i + 2);
    t += "\\@pgstart{" + std::to_string(Folios[i]) + "}{" + std::to_string(i + 1) + "}{420bp}{595bp}\n";
    t += "\\@colstart{500bp}{0pt}{340bp}{40bp}{555bp}\n";
    t += "\\@parstart{RUT 1." + v + "}{x}{p}{13bp}{0}{542bp}\n\\@parend{0}{380bp}{400bp}\n";
    t += "\\@parlen{RUT 1." + v + "}{1}{12}{p}\n";
    t += "\\@parstart{RUT 1." + w + "}{x}{q}{13bp}{0}{367bp}\n\\@parend{0}{300bp}{200bp}\n";
    t += "\\@parlen{RUT 1." + w + "}{1}{14}{q}\n";
    t += "\\@colstop{40bp}{190bp}\n\\@parpageend{0}{0}{0}\n";
  }
  testsupport::writeFile(file, t);
}

// Keeps what the viewer writes in maps keyed by widget id, so that a test can read back the page
// field and the state of the buttons.
class FakeHost : public PreviewHost {
 public:
  void status(const std::string& text) override { statuses.push_back(text); }
  // An id not written yet gives an empty text, and operator[] leaves an empty entry for it in the
  // map.
  std::string value(std::string_view id) override { return values[std::string(id)]; }
  void setValue(std::string_view id, const std::string& text) override { values[std::string(id)] = text; }
  void setSensitive(std::string_view id, bool on) override { sensitive[std::string(id)] = on; }
  void previewPages(std::optional<int>, const std::string&, std::tuple<int, int, int>) override {}
  std::string language() override { return "en"; }
  IniDocument* userSettings() override { return nullptr; }
  GtkWidget* dialogParent() override { return nullptr; }
  std::vector<std::string> statuses;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> sensitive;
};

class FakeContent : public ContentHost {
 public:
  // An absent id gives none, which the viewer can tell from an empty text; a test fills in just
  // the settings it depends on.
  std::optional<std::string> setting(std::string_view id) override {
    auto it = settings.find(std::string(id));
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
  void writeSetting(std::string_view id, const std::string& text) override { settings[std::string(id)] = text; }
  AdjList* adjlist(const std::string& book) override { return book == "RUT" ? &ruth : nullptr; }
  std::vector<int> underfilledPages() override { return underfilled; }
  std::pair<double, double> header() override { return {8, 10}; }
  fs::path configFolder() override { return folder; }
  void setTooltip(std::string_view id, const std::string& markup) override { tooltips[std::string(id)] = markup; }
  // The two page buttons answer with their original words even after setTooltip() has stored
  // others. What the viewer wrote must therefore be read from `tooltips`, as the issue-seeking
  // test does; other ids give the last text set.
  std::string tooltip(std::string_view id) override {
    std::string s(id);
    if (s == "btn_page_first") return "First page";
    if (s == "btn_page_next") return "Next page";
    return tooltips[s];
  }
  // Counts the calls, so that a test can tell one joined print from several.
  void print() override { ++prints; }
  bool markerKnown(const std::string& m) override { return m == "p" || m == "q"; }
  void editStyle(const std::string& marker, const std::optional<std::string>&) override { styled = marker; }
  void speedSlice(const std::string&) override {}
  bool hasPictureList() override { return false; }
  std::optional<PicFields> picture(const std::string&) override { return std::nullopt; }
  void setPictureField(const std::string&, const std::string&, const std::string&) override {}
  std::optional<std::string> askAnchor(const std::string&) override { return std::nullopt; }
  void showPictureDetails(const std::string&) override {}

  std::map<std::string, std::string> settings;
  AdjList ruth{AdjListSpec{}};
  std::vector<int> underfilled;
  fs::path folder;
  std::map<std::string, std::string> tooltips;
  int prints = 0;
  std::string styled;
};

// Builds a small preview window, the outline tree beside a notebook, and gives each test fresh
// files in a temporary folder. The host and content members are declared before the viewer, which
// refers to both, so they outlive it.
class ContentViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 700);
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    tv_ = GTK_TREE_VIEW(gtk_tree_view_new());
    gtk_widget_set_size_request(GTK_WIDGET(tv_), 140, -1);
    gtk_paned_pack1(GTK_PANED(paned), GTK_WIDGET(tv_), FALSE, FALSE);
    nb_ = GTK_NOTEBOOK(gtk_notebook_new());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    GtkWidget* vp = gtk_viewport_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(vp), box);
    GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(sw), vp);
    gtk_widget_set_hexpand(sw, TRUE);
    gtk_widget_set_vexpand(sw, TRUE);
    gtk_notebook_append_page(nb_, sw, gtk_label_new("Content"));
    gtk_paned_pack2(GTK_PANED(paned), GTK_WIDGET(nb_), TRUE, FALSE);
    gtk_container_add(GTK_CONTAINER(window_), paned);
    // The window has to be on show: click() takes a page box's GdkWindow, which exists only once
    // the widget is realized.
    gtk_widget_show_all(window_);
    guitesting::pump();
    viewer_ = std::make_unique<PDFViewer>(host_, nb_, std::vector<GtkWidget*>{box});
    dir_ = std::make_unique<testsupport::TempDir>();
    content_.folder = dir_->path();
    content_.settings = {{"c_bkView", "False"}};
    v().attach(&content_, tv_);
    writePdf(dir_->path() / "job.pdf");
    writeParlocs(dir_->path() / "job.parlocs");
  }
  void TearDown() override {
    // The viewer works on widgets that the window owns, so it goes before the window is destroyed.
    viewer_.reset();
    gtk_widget_destroy(window_);
  }
  PDFContentViewer& v() { return viewer_->content(); }
  // `page` is a printed number, not an index. Zoom 1 makes one page point one pixel, so the tests
  // can hand page coordinates to pixel() unchanged.
  void load(std::optional<int> page = std::nullopt) {
    LoadOptions o;
    o.parlocs = dir_->path() / "job.parlocs";
    o.page = page;
    viewer_->loadnshow(dir_->path() / "job.pdf", std::nullopt, {}, o);
    v().set_zoom(1.0);
    settle();
  }
  // Turns the main loop five times with 20 ms after each, about 100 ms in all, so that redraws and
  // short timers get to run.
  void settle() {
    for (int i = 0; i < 5; ++i) {
      guitesting::pump();
      g_usleep(20000);
    }
  }
  // (red, green, blue) of a pixel of the shown page `n` (from 0).
  std::array<int, 3> pixel(int x, int y, std::size_t n = 0) {
    auto imgs = v().images();
    cairo_surface_t* page = pageImageSurface(imgs.at(n));
    if (!page) return {-1, -1, -1};
    // Pending drawing must reach the image's memory before its bytes are read directly.
    cairo_surface_flush(page);
    std::uint32_t argb = 0;  // premultiplied; the page is opaque
    // Rows lie a stride apart, which may be more than 4 bytes times the width. Copying into a
    // native 32-bit value keeps the shifts below right for either byte order.
    std::memcpy(&argb, cairo_image_surface_get_data(page) + y * cairo_image_surface_get_stride(page) + x * 4, 4);
    return {int(argb >> 16 & 0xff), int(argb >> 8 & 0xff), int(argb & 0xff)};
  }
  // A button released at page point (x, y from the top) of page box `n`.
  bool click(unsigned button, GdkModifierType state, double x, double y, std::size_t n = 0) {
    GdkEvent* ev = gdk_event_new(GDK_BUTTON_RELEASE);
    GtkWidget* eb = v().pageBoxes().at(n);
    // gdk_event_free() drops a reference to the event's window, so the event needs one of its own;
    // otherwise each click would take one from the widget.
    ev->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(eb)));
    ev->button.button = button;
    ev->button.state = state;
    ev->button.x = x * v().zoomLevel();
    ev->button.y = y * v().zoomLevel();
    // Called directly instead of through GTK's dispatch, so the result tells whether the viewer
    // took the click or passed it on.
    bool handled = v().on_button_release(&ev->button);
    gdk_event_free(ev);
    return handled;
  }
  void shoot(const std::string& name) {
    settle();
    guitesting::screenshot(window_, name);
  }

  FakeHost host_;
  FakeContent content_;
  GtkWidget* window_ = nullptr;
  GtkTreeView* tv_ = nullptr;
  GtkNotebook* nb_ = nullptr;
  std::unique_ptr<PDFViewer> viewer_;
  std::unique_ptr<testsupport::TempDir> dir_;
};

TEST_F(ContentViewer, PrintedPageNumbersAndIndexesStayApart) {
  load(1);  // printed page 1 is the third page
  EXPECT_EQ(v().currentIndex(), 3);
  EXPECT_EQ(host_.values["t_pgNum"], "1");
  // The lowest folio, the highest folio and the number of pages.
  EXPECT_EQ(v().minmaxnumpages(), std::tuple(-1, 3, 5));
  EXPECT_EQ(v().getpnum(1, 1), 3);
  // No page is printed 20, so the nearest folio comes back: 3, which stands on the fifth page.
  EXPECT_EQ(v().closestpnum(20), 3);
  EXPECT_EQ(v().pageIndexFor(0), 2);
  v().set_page("next");
  EXPECT_EQ(v().currentIndex(), 4);
  EXPECT_EQ(host_.values["t_pgNum"], "2");
  // A missing page-location file: indexes are the numbers.
  fs::remove(dir_->path() / "job.parlocs");
  load(2);
  // With the page model, folio 2 would be the fourth page; without it, 2 is simply the second.
  EXPECT_EQ(v().currentIndex(), 2);
  EXPECT_EQ(v().minmaxnumpages(), std::tuple(1, 5, 5));
  EXPECT_FALSE(click(3, GdkModifierType(0), 100, 100));  // nothing found: no menu
}

// A reprint reloads the PDF on show: it stays on the page the user was on,
// unless a page is asked for.
TEST_F(ContentViewer, AReloadOfThePdfOnShowKeepsItsPage) {
  load();
  v().set_page("next");
  v().set_page("next");
  const std::optional<int> was = v().currentIndex();
  ASSERT_TRUE(was);
  // Being past the first page matters: a reload that fell back to the start would otherwise go
  // unnoticed.
  ASSERT_GT(*was, 1);
  load();
  EXPECT_EQ(v().currentIndex(), was);
  load(1);  // asked for: printed page 1 is the third page
  EXPECT_EQ(v().currentIndex(), 3);
}

TEST_F(ContentViewer, BookViewShowsSpreadsAndTheOutlineOpensExpanded) {
  content_.settings["c_bkView"] = "True";
  load(1);
  ASSERT_EQ(v().images().size(), 2u);  // pages 2 and 3 side by side
  GtkTreeModel* model = gtk_tree_view_get_model(tv_);
  ASSERT_TRUE(model);
  // Only Ruth is at the top level; Chapter 2 is its child.
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);
  settle();
  GtkTreePath* child = gtk_tree_path_new_from_string("0:0");
  EXPECT_TRUE(gtk_tree_view_row_expanded(tv_, gtk_tree_path_new_from_string("0")));
  gtk_tree_view_row_activated(tv_, child, gtk_tree_view_get_column(tv_, 0));
  gtk_tree_path_free(child);
  // Chapter 2 points to page 4 of the PDF. Outline targets count pages, not folios, so the page
  // shown is the one printed 2.
  EXPECT_EQ(v().currentIndex(), 4);
  ASSERT_EQ(v().images().size(), 2u);  // 4 and 5
  shoot("content_spread_outline");
}

TEST_F(ContentViewer, OverlaysDrawAtTheirPlaces) {
  load(1);
  auto white = std::array<int, 3>{255, 255, 255};
  EXPECT_EQ(pixel(200, 15), white);
  v().setShowParaBoxes(true);
  // The first paragraph's box: 40..380 across, 40 (595 - 555) down.
  auto edge = pixel(200, 40);
  // The text is a neutral grey with equal channels, so one channel exceeding another reveals a
  // coloured layer and not ink. The pixel is read without turning the main loop in between, so the
  // switch has to redraw before it returns.
  EXPECT_GT(edge[2], edge[0]);
  shoot("content_overlay_boxes");
  v().setShowParaBoxes(false);

  // insert() adds only keys that are not there yet, so the c_bkView set in SetUp() stays.
  content_.settings.insert({{"s_margins", "10"}, {"s_topmargin", "15"}, {"s_bottommargin", "12"},
                            {"s_linespacing", "13"}, {"c_doublecolumn", "True"}});
  viewer_->set("showguides", true);
  // The left margin line: 10 mm in, 0.8 points wide, reddish.
  auto margin = pixel(28, 300);
  EXPECT_GT(margin[0], margin[2]);
  shoot("content_overlay_guides");
  viewer_->set("showguides", false);

  content_.settings.insert({{"fcb_gridOffset", "page"}, {"fcb_gridUnits", "in"}, {"s_gridMinorDivisions", "4"},
                            {"col_gridMajor", "(0.2, 0.4, 0.9)"}, {"s_gridMajorThick", "1"}});
  viewer_->set("showgrid", true);
  auto major = pixel(72, 300);  // one inch in
  EXPECT_GT(major[2], major[0]);
  shoot("content_overlay_grid");
  viewer_->set("showgrid", false);
}

TEST_F(ContentViewer, ClicksShrinkAndExpandAndTheHintShows) {
  content_.settings["c_updatePDF"] = "True";
  content_.settings["s_autoupdatedelay"] = "0.05";
  load(1);
  // Shift + left click in the first paragraph: one line shorter.
  EXPECT_TRUE(click(1, GDK_SHIFT_MASK, 200, 100));
  ASSERT_TRUE(content_.ruth.getinfo("RUT 1.5"));
  EXPECT_EQ(content_.ruth.getinfo("RUT 1.5")->stretch, "-1");
  // The line hint: a 3-point bar at the paragraph's left edge.
  auto bar = pixel(41, 45);
  EXPECT_GT(bar[2], 200);
  EXPECT_LT(bar[1], 200);
  // Ctrl + right click in the second paragraph: larger text, a bar at the right edge.
  EXPECT_TRUE(click(3, GDK_CONTROL_MASK, 200, 300));
  EXPECT_EQ(content_.ruth.getinfo("RUT 1.6")->expand, 103);
  // Page index 3, second paragraph: the edge is read from the model, so the check follows the
  // paragraph's own width.
  const double right = v().model()->getParas(3).at(1).second->xend;
  auto text = pixel(static_cast<int>(right) - 2, 300);
  EXPECT_EQ(text[0], 255);
  EXPECT_LT(text[1], 200);
  shoot("content_overlay_hints");
  // One print after the quiet delay.
  for (int i = 0; i < 100 && content_.prints == 0; ++i) {
    guitesting::pump();
    g_usleep(10000);
  }
  EXPECT_EQ(content_.prints, 1);
  // A plain left click passes on.
  EXPECT_FALSE(click(1, GdkModifierType(0), 200, 100));
  // Ctrl + middle click resets the paragraph.
  EXPECT_TRUE(click(2, GDK_CONTROL_MASK, 200, 100));
  // The paragraph's entry is gone from the list, not set back to neutral values.
  EXPECT_FALSE(content_.ruth.getinfo("RUT 1.5"));
}

TEST_F(ContentViewer, MenusComeFromTheModelAndActOnTheParagraph) {
  testsupport::writeFile(dir_->path() / "UIExtensions.json",
                         R"([{"id": "dc", "type": "trigger", "menuEntry": "Drop cap", "content": "dropcap"},
                             {"id": "dc", "type": "trigger", "menuEntry": "Again"}, 5])");
  load(1);
  // Only the first entry is kept: the second repeats its id and the 5 is not an object.
  ASSERT_EQ(v().customEntries().size(), 1u);
  PDFContentViewer::Hit hit = v().get_parloc(0, 200, 300);
  ASSERT_TRUE(hit.item);
  EXPECT_EQ(hit.pageIndex, 3);
  auto menu = v().menuFor(hit);
  ASSERT_FALSE(menu.empty());
  // Reference, marker, line change and text size; +0 and 100% stand for a paragraph not adjusted
  // yet.
  EXPECT_EQ(menu[0].label, "RUT 1.6 \\q +0 100%");
  // Looks through the top level and one level of submenus and returns a copy. An unknown action
  // gives an empty entry, so a misspelt name shows up as a failed expectation afterwards.
  auto find = [&](std::string_view action) {
    for (auto& e : menu) {
      if (e.action == action) return e;
      for (auto& c : e.children)
        if (c.action == action) return c;
    }
    return adjust::MenuEntry{};
  };
  v().activate(find("shrink_both"), hit);
  EXPECT_EQ(content_.ruth.getinfo("RUT 1.6")->stretch, "-1");
  // Shrinking steps from 100 down to 95, a larger step than the one up to 103 in the click test.
  EXPECT_EQ(content_.ruth.getinfo("RUT 1.6")->expand, 95);
  v().activate(find("trigger"), hit);
  // The list receives the extension's `content`, not its id or its menu text.
  EXPECT_EQ(content_.ruth.getTriggers("RUT 1.6"), std::vector<std::string>{"dropcap"});
  v().activate(find("edit_style"), hit);
  EXPECT_EQ(content_.styled, "q");
  EXPECT_EQ(content_.prints, 0);  // automatic update is off
  // The menu's own update prints at once, with automatic update off and without the main loop
  // being turned.
  v().activate(find("update_pdf"), hit);
  EXPECT_EQ(content_.prints, 1);
  // A page reset drops both paragraphs of the page.
  content_.ruth.setval("RUT", "1.5", 1, "+1");
  // The hit is on RUT 1.6, yet the page scope also takes RUT 1.5, which was adjusted again just
  // above so that there are two paragraphs to drop.
  v().resetAdjustments("page", hit);
  EXPECT_EQ(content_.ruth.size(), 0u);
  // The real menu pops up on a right click.
  EXPECT_TRUE(click(3, GdkModifierType(0), 200, 300));
  ASSERT_TRUE(v().menu());
  settle();
  guitesting::screenshot(gtk_widget_get_toplevel(v().menu()), "content_menu");
  // Takes the menu down, and with it its input grab, before TearDown() destroys the window.
  gtk_menu_popdown(GTK_MENU(v().menu()));
}

TEST_F(ContentViewer, IssueSeekingUsesIndexesAndShowsFolios) {
  content_.underfilled = {0, 2};  // printed numbers: pages 2 and 4
  // Folio -1 is the first page, before both issue pages, so only the seek forward has somewhere to
  // go.
  load(-1);
  EXPECT_EQ(v().issuePages(), (std::vector<int>{2, 4}));
  EXPECT_TRUE(host_.sensitive["btn_seekPage2fill_next"]);
  EXPECT_FALSE(host_.sensitive["btn_seekPage2fill_previous"]);
  EXPECT_EQ(content_.tooltips["btn_seekPage2fill_next"], "Locate next issue page.\n<b>0</b>  <b>2</b>");
  v().seekUFpage("next");
  EXPECT_EQ(v().currentIndex(), 2);
  // The folio of the page on show is put in angle brackets, escaped because tooltips are markup.
  EXPECT_EQ(content_.tooltips["btn_seekPage2fill_next"], "Locate next issue page.\n&lt;<b>0</b>&gt;  <b>2</b>");
  v().seekUFpage("next");
  EXPECT_EQ(v().currentIndex(), 4);
  v().seekUFpage("next");
  // Seeking past the last issue page stays there and does not wrap round to the first.
  EXPECT_EQ(v().currentIndex(), 4);
  v().seekUFpage("previous");
  EXPECT_EQ(v().currentIndex(), 2);
  EXPECT_EQ(content_.tooltips["btn_page_first"], "First page");
  // A right-to-left book mirrors the page buttons' words.
  LoadOptions o;
  // load() offers no right-to-left switch, so the options are built by hand.
  o.rtl = true;
  o.parlocs = dir_->path() / "job.parlocs";
  viewer_->loadnshow(dir_->path() / "job.pdf", std::nullopt, {}, o);
  EXPECT_EQ(content_.tooltips["btn_page_first"], "Last page");
  EXPECT_EQ(content_.tooltips["btn_page_next"], "Previous page");
}

}  // namespace
}  // namespace vellumix
