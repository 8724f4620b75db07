// The preview notebook and its PDF viewers on the virtual display, over
// PDFs drawn in the test: loading, tabs, zoom, navigation by buttons and
// keys, right-to-left books, unreadable files, printer settings, and the
// rendered pages against pdftoppm's rendering of the same page.
#include "vellumix/output/gui/pdfviewer.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Draws small PDFs with cairo, loads them through a real PDFViewer in a shown window, and checks
// both the rendered surfaces and what the viewer told its host. The `Preview` fixture builds the
// window, the notebook and the viewer anew for each test, and `FakeHost` records the viewer's
// calls for the test to read back. GTK does layout and timers only while its main loop runs, so
// tests that depend on them call `settle()` first. The printing and rendering tests need no
// notebook and call the free functions directly. The two constants are A5 (148 × 210 mm) in PDF
// points.
constexpr double A5w = 419.53, A5h = 595.28;

// A PDF of `pages` A5 pages, each with a coloured block and its number in
// large digits.
void writePdf(const fs::path& file, int pages, double w = A5w, double h = A5h) {
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), w, h);
  cairo_t* cr = cairo_create(s);
  for (int i = 1; i <= pages; ++i) {
    // The green part follows the last digit of the page number: page 3 has 0.3, and page 10 starts
    // again at 0.
    cairo_set_source_rgb(cr, 0.8, 0.1 * (i % 10), 0.2);
    cairo_rectangle(cr, 40, 60, w - 80, 120);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0.5);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 72);
    cairo_move_to(cr, 60, 320);
    std::string label = std::to_string(i);
    label.insert(label.begin(), 'p');
    cairo_show_text(cr, label.c_str());
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, 40, 400);
    cairo_line_to(cr, w - 40, h - 40);
    cairo_stroke(cr);
    // Ends the page; without it, every pass of the loop would draw on the same page.
    cairo_show_page(cr);
  }
  // The context holds a reference to the surface, so both must be released before cairo finishes
  // the PDF. Only then can the file be loaded.
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

// Stands in for the window: it keeps the latest value per id and the status messages in order, so
// a test can check what the viewer reported.
class FakeHost : public PreviewHost {
 public:
  void status(const std::string& text) override { statuses.push_back(text); }
  // An id never written reads as empty text, as `operator[]` adds an empty entry for it.
  std::string value(std::string_view id) override { return values[std::string(id)]; }
  void setValue(std::string_view id, const std::string& text) override {
    values[std::string(id)] = text;
    // Counted apart from the value, so that a test can tell "not written" from "the same text
    // written again".
    ++writes[std::string(id)];
  }
  void setSensitive(std::string_view id, bool on) override { sensitive[std::string(id)] = on; }
  void previewPages(std::optional<int> npages, const std::string& units, std::tuple<int, int, int>) override {
    pages = npages;
    // The parameter hides the member of the same name, hence `this->`.
    this->units = units;
  }
  std::string language() override { return lang; }
  IniDocument* userSettings() override { return &settings; }
  GtkWidget* dialogParent() override { return nullptr; }

  std::vector<std::string> statuses;
  std::map<std::string, std::string> values;
  std::map<std::string, int> writes;
  // An id never reported reads as false here.
  std::map<std::string, bool> sensitive;
  std::optional<int> pages;
  std::string units;
  std::string lang = "en";
  IniDocument settings;
};

// A window with a notebook of four tabs, each a box in a viewport in a
// scrolled window, as the UI definition lays out the preview.
class Preview : public ::testing::Test {
 protected:
  // The window is shown and the main loop pumped before the viewer is made, so the tabs already
  // have a size when a load fits its page to the window.
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 500, 700);
    nb_ = GTK_NOTEBOOK(gtk_notebook_new());
    // The order is that of the boxes PDFViewer's constructor takes: content, cover, difference,
    // manual. A box's place in `boxes_` is therefore also its tab index.
    for (const char* name : {"Content", "Cover", "Difference", "Manual"}) {
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
      gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
      GtkWidget* vp = gtk_viewport_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(vp), box);
      GtkWidget* sw = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(sw), vp);
      gtk_widget_set_hexpand(sw, TRUE);
      gtk_widget_set_vexpand(sw, TRUE);
      gtk_notebook_append_page(nb_, sw, gtk_label_new(name));
      boxes_.push_back(box);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(nb_));
    gtk_widget_show_all(window_);
    guitesting::pump();
    viewer_ = std::make_unique<PDFViewer>(host_, nb_, boxes_);
    dir_ = std::make_unique<testsupport::TempDir>();
  }
  void TearDown() override {
    // The viewer keeps plain pointers to the notebook and the boxes, so it goes before the window
    // that owns them.
    viewer_.reset();
    gtk_widget_destroy(window_);
  }
  // Writes the PDF into the test's own directory. A `_cover` or `_diff` file is found by loadnshow
  // through its name, so callers may ignore the path returned.
  fs::path pdf(const std::string& name, int pages, double w = A5w, double h = A5h) {
    fs::path p = dir_->path() / name;
    writePdf(p, pages, w, h);
    return p;
  }
  // Lets the window lay itself out again (before a picture is taken).
  void settle() {
    // Five rounds with 20 ms between them, at least 100 ms in all, so that timers and redraws that
    // follow from one round are handled in a later one.
    for (int i = 0; i < 5; ++i) {
      guitesting::pump();
      g_usleep(20000);
    }
  }
  // The pixel size of the first page shown: {0, 0} when no page is shown, {-1, -1} when the widget
  // holds no page surface. `v` must be a PDFFileViewer.
  std::pair<int, int> imageSize(PdfViewerBase& v) {
    auto* fv = dynamic_cast<PDFFileViewer*>(&v);
    auto imgs = fv->images();
    if (imgs.empty()) return {0, 0};
    cairo_surface_t* page = pageImageSurface(imgs[0]);
    if (!page) return {-1, -1};
    return {cairo_image_surface_get_width(page), cairo_image_surface_get_height(page)};
  }
  // Hands a made-up key event straight to the handler, so neither focus nor the main loop plays a
  // part. The result tells whether the viewer used the key.
  bool key(PDFFileViewer& v, guint keyval, bool ctrl = false) {
    GdkEventKey ev{};
    ev.type = GDK_KEY_PRESS;
    ev.keyval = keyval;
    ev.state = ctrl ? GDK_CONTROL_MASK : 0;
    return v.on_key_press_event(&ev);
  }

  FakeHost host_;
  GtkWidget* window_ = nullptr;
  GtkNotebook* nb_ = nullptr;
  std::vector<GtkWidget*> boxes_;
  std::unique_ptr<PDFViewer> viewer_;
  std::unique_ptr<testsupport::TempDir> dir_;
};

TEST_F(Preview, ARunWithCoverAndDifferenceShowsThreeTabsThenALaterRunHidesThem) {
  fs::path main = pdf("job.pdf", 3);
  pdf("job_cover.pdf", 1);
  pdf("job_diff.pdf", 2);
  LoadOptions o;
  // This file is never written: the test checks only that its path reaches the content viewer.
  o.parlocs = dir_->path() / "job.parlocs";
  viewer_->loadnshow(main, std::nullopt, {}, o);
  settle();
  EXPECT_TRUE(viewer_->tabVisible("content"));
  EXPECT_TRUE(viewer_->tabVisible("cover"));
  EXPECT_TRUE(viewer_->tabVisible("diff"));
  EXPECT_FALSE(viewer_->tabVisible("manual"));
  EXPECT_EQ(gtk_notebook_get_current_page(nb_), 0);
  EXPECT_EQ(viewer_->current().numpages(), 3);
  EXPECT_EQ(viewer_->current().parlocs(), o.parlocs);
  EXPECT_EQ(host_.pages, 3);
  EXPECT_EQ(host_.units, "Pages:");
  EXPECT_EQ(host_.values["t_pgNum"], "1");
  guitesting::screenshot(window_, "preview_three_tabs");

  // With the same main PDF but no companion files, the second load must hide the tabs the first
  // one showed.
  fs::remove(dir_->path() / "job_cover.pdf");
  fs::remove(dir_->path() / "job_diff.pdf");
  viewer_->loadnshow(main, std::nullopt, {}, o);
  EXPECT_TRUE(viewer_->tabVisible("content"));
  EXPECT_FALSE(viewer_->tabVisible("cover"));
  EXPECT_FALSE(viewer_->tabVisible("diff"));

  viewer_->loadnshow(std::nullopt);
  EXPECT_FALSE(viewer_->tabVisible("content"));
  EXPECT_FALSE(viewer_->tabVisible("cover"));
}

TEST_F(Preview, ExtraPdfsGetOneTabEachReusedNextTime) {
  fs::path main = pdf("job.pdf", 2);
  // Only `intro` gets a tab of its own: the four fixed tabs and one more make the five pages
  // expected below.
  std::map<std::string, std::string> extras = {{" Original", main.string()},
                                               {"intro", pdf("intro.pdf", 1).string()}};
  viewer_->loadnshow(main, std::nullopt, extras);
  int pages = gtk_notebook_get_n_pages(nb_);
  EXPECT_EQ(pages, 5);
  EXPECT_TRUE(viewer_->tabVisible("intro"));
  GtkWidget* label = gtk_notebook_get_tab_label(nb_, gtk_notebook_get_nth_page(nb_, 4));
  EXPECT_DOUBLE_EQ(gtk_label_get_angle(GTK_LABEL(label)), 270);
  // The same extras again: the tab is found by its name and reused, so the count stays at five.
  viewer_->loadnshow(main, std::nullopt, extras);
  EXPECT_EQ(gtk_notebook_get_n_pages(nb_), 5);
  ASSERT_EQ(viewer_->boxcodes().size(), 5u);
  EXPECT_EQ(viewer_->boxcodes()[4].first, "intro");
  settle();
  gtk_notebook_set_current_page(nb_, 4);
  settle();
  // Made while its tab was not laid out, the page keeps its size (100 %).
  EXPECT_EQ(imageSize(*viewer_->viewer("intro")), std::make_pair(419, 595));
  guitesting::screenshot(window_, "preview_extra_tab");
}

TEST_F(Preview, OptionsFallBackToTheContentViewerAndValuesReadEmptyElsewhere) {
  fs::path main = pdf("job.pdf", 2);
  pdf("job_cover.pdf", 1);
  LoadOptions o;
  o.parlocs = dir_->path() / "job.parlocs";
  viewer_->loadnshow(main, std::nullopt, {}, o);
  // The cover viewer has no `showguides` option, so `set` below has to fall back to the content
  // viewer.
  viewer_->selectTab("cover");
  EXPECT_EQ(gtk_notebook_get_current_page(nb_), 1);
  viewer_->set("showguides", true);
  EXPECT_TRUE(viewer_->content().showguides);
  EXPECT_THROW_MSG(viewer_->set("sideways", true), InvalidValueError, "No attribute sideways setting to True");
  viewer_->loadnshow(pdf("manual.pdf", 1), std::string("manual"));
  EXPECT_EQ(gtk_notebook_get_current_page(nb_), 3);
  EXPECT_TRUE(viewer_->current().parlocs().empty());
  EXPECT_EQ(viewer_->current().fname().filename(), "manual.pdf");
  // An operation only the content viewer has does nothing here.
  viewer_->current().setShowAdjOverlay(false);
  // The manual tab is current, and its viewer inherits the empty default of PdfViewerBase, so the
  // content viewer's switch stays on.
  EXPECT_TRUE(viewer_->content().showAdjOverlay);
}

TEST_F(Preview, AnUnreadablePdfSaysSoAndLeavesTheViewerEmptyAndUsable) {
  fs::path bad = dir_->path() / "job.pdf";
  // The temporary stream is closed at the end of this statement, so the whole text is on disk
  // before the load.
  std::ofstream(bad) << "%PDF-1.4\n1 0 obj << /Type /Catalog";  // cut short
  viewer_->loadnshow(bad);
  ASSERT_FALSE(host_.statuses.empty());
  EXPECT_TRUE(host_.statuses.back().starts_with("Error opening PDF: ")) << host_.statuses.back();
  EXPECT_FALSE(viewer_->content().hasDocument());
  // Without a document, these three calls have nothing to work on and must simply return; the test
  // passes this part by getting beyond them.
  viewer_->current().set_page("next");
  viewer_->current().set_zoom(2.0);
  viewer_->current().show_pdf(3);
  // A good PDF loads afterwards.
  viewer_->loadnshow(pdf("good.pdf", 2));
  EXPECT_TRUE(viewer_->content().hasDocument());
  EXPECT_EQ(viewer_->content().numpages(), 2);
}

TEST_F(Preview, ZoomStepsChangeTheRenderedSize) {
  viewer_->loadnshow(pdf("job.pdf", 4));
  settle();
  PDFFileViewer& v = viewer_->content();
  // Loading fitted the page to the window, so the zoom is first set to a known 100 %.
  v.set_zoom(1.0);
  EXPECT_EQ(imageSize(v), std::make_pair(419, 595));
  EXPECT_EQ(host_.values["s_pdfZoomLevel"], "100");
  EXPECT_TRUE(key(v, GDK_KEY_plus, true));
  EXPECT_NEAR(v.zoomLevel(), 1.2, 1e-9);
  // Sizes are cut, not rounded: 419.53 × 1.2 = 503.4 and 595.28 × 1.2 = 714.3 give 503 × 714.
  EXPECT_EQ(imageSize(v), std::make_pair(503, 714));
  EXPECT_EQ(host_.values["s_pdfZoomLevel"], "120");
  EXPECT_TRUE(key(v, GDK_KEY_minus, true));
  // A step out multiplies by 0.8, so it does not undo a step in: 1.2 × 0.8 = 0.96.
  EXPECT_NEAR(v.zoomLevel(), 0.96, 1e-9);
  EXPECT_TRUE(key(v, GDK_KEY_0, true));
  EXPECT_NEAR(v.zoomLevel(), 1.0, 1e-9);
  int writes = host_.writes["s_pdfZoomLevel"];
  v.set_zoom(1.005);  // too small a change
  EXPECT_EQ(host_.writes["s_pdfZoomLevel"], writes);
  EXPECT_NEAR(v.zoomLevel(), 1.0, 1e-9);
  // Fit: the page fills the height of the tab.
  EXPECT_TRUE(key(v, GDK_KEY_f, true));
  GtkAllocation a;
  gtk_widget_get_allocation(gtk_widget_get_parent(boxes_[0]), &a);
  auto [w, h] = imageSize(v);
  // A fitted page touches the viewport in one direction only, depending on the window's shape;
  // cutting to whole pixels can cost one pixel.
  EXPECT_TRUE(std::abs(h - a.height) <= 1 || std::abs(w - a.width) <= 1) << w << "x" << h << " in " << a.width << "x" << a.height;
  // A wheel zoom rescales at once and renders again later.
  v.zoom_at_point(10, 10, 0, true);
  // Checked before the main loop runs again, while the timer cannot have fired yet.
  EXPECT_TRUE(v.rerenderPending());
  settle();
  guitesting::screenshot(window_, "preview_zoomed");
}

// A zoom while scrolling stretches the page shown to its new size at once
// (the page stays, not a blank); the page is drawn anew at that size when
// the zooming stops.
TEST_F(Preview, AScrolledZoomStretchesThePageShownThenDrawsItAgain) {
  viewer_->loadnshow(pdf("job.pdf", 2));
  PDFFileViewer& v = viewer_->content();
  v.set_zoom(1.0);
  settle();
  GtkWidget* before = v.images().at(0);
  // `scrolled` is true, as for a wheel zoom: the present bitmap is stretched now and the page
  // rendered later by a timer.
  v.set_zoom(2.0, true);
  ASSERT_TRUE(v.rerenderPending());
  ASSERT_EQ(v.images().size(), 1u);
  EXPECT_EQ(v.images()[0], before);  // the same image, stretched
  // 419.53 × 2 = 839.06 and 595.28 × 2 = 1190.56, cut to 839 × 1190. The later rendering must have
  // the same size, or the page would jump.
  EXPECT_EQ(imageSize(v), std::make_pair(839, 1190));
  cairo_surface_t* page = pageImageSurface(v.images()[0]);
  ASSERT_NE(page, nullptr);
  // Cairo requires a flush before the pixels are read directly.
  cairo_surface_flush(page);
  const auto* px = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(page));
  // An ARGB32 pixel is one 32-bit word with alpha in its top byte. The first pixel lies in the
  // page's empty margin.
  EXPECT_EQ(px[0] >> 24, 0xffu);  // opaque: the white of the page
  // Stops as soon as the timer has fired; the bound of 100 rounds keeps a timer that never fires
  // from hanging the test.
  for (int i = 0; i < 100 && v.rerenderPending(); ++i) settle();
  EXPECT_FALSE(v.rerenderPending());
  EXPECT_EQ(imageSize(v), std::make_pair(839, 1190));
  // A new widget has a floating reference; taking it makes the test the owner, so the unref below
  // frees the label.
  GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
  EXPECT_EQ(pageImageSurface(label), nullptr);  // no page image
  g_object_unref(label);
}

TEST_F(Preview, AZoomBeyondMemoryIsLimitedWithAMessage) {
  viewer_->loadnshow(pdf("huge.pdf", 1, 14000, 14000));
  PDFFileViewer& v = viewer_->content();
  // Drops any message from the load, so that the one checked below comes from `set_zoom`.
  host_.statuses.clear();
  v.set_zoom(8.0);
  auto [w, h] = imageSize(v);
  // At 800 % the page would be 112000 pixels square, about 50 GB. The limit of 64 MB is a square
  // of 4096 × 4096 pixels at 4 bytes each, which is a zoom of about 29 % here.
  EXPECT_LE(std::size_t(w) * h * 4, std::size_t(64) << 20);
  ASSERT_FALSE(host_.statuses.empty());
  EXPECT_TRUE(host_.statuses.back().starts_with("Zoom limited to ")) << host_.statuses.back();
}

TEST_F(Preview, NavigationByButtonsAndKeys) {
  viewer_->loadnshow(pdf("job.pdf", 5));
  PDFFileViewer& v = viewer_->content();
  EXPECT_EQ(v.currentIndex(), 1);
  EXPECT_FALSE(host_.sensitive["btn_page_previous"]);
  EXPECT_TRUE(host_.sensitive["btn_page_next"]);
  EXPECT_FALSE(host_.sensitive["btn_seekPage2fill_next"]);
  v.set_page("next");
  EXPECT_EQ(v.currentIndex(), 2);
  EXPECT_EQ(host_.values["t_pgNum"], "2");
  v.set_page("last");
  EXPECT_EQ(v.currentIndex(), 5);
  EXPECT_FALSE(host_.sensitive["btn_page_next"]);
  EXPECT_TRUE(key(v, GDK_KEY_Home, true));
  EXPECT_EQ(v.currentIndex(), 1);
  EXPECT_TRUE(key(v, GDK_KEY_Page_Down));
  EXPECT_TRUE(key(v, GDK_KEY_Right));
  EXPECT_EQ(v.currentIndex(), 3);
  EXPECT_TRUE(key(v, GDK_KEY_Left));
  EXPECT_EQ(v.currentIndex(), 2);
  EXPECT_TRUE(key(v, GDK_KEY_End, true));
  EXPECT_EQ(v.currentIndex(), 5);
  // False leaves the key to other handlers.
  EXPECT_FALSE(key(v, GDK_KEY_a));
  v.set_page("sideways");
  EXPECT_EQ(v.currentIndex(), 5);
  EXPECT_EQ(v.minmaxnumpages(), std::make_tuple(1, 5, 5));
}

TEST_F(Preview, ARightToLeftBookMirrorsTheButtonsButNotTheKeys) {
  LoadOptions o;
  o.rtl = true;
  viewer_->loadnshow(pdf("job.pdf", 5), std::nullopt, {}, o);
  PDFFileViewer& v = viewer_->content();
  EXPECT_EQ(v.currentIndex(), 1);
  // The "next" button goes to the lower page, so on page 1 it is off.
  EXPECT_FALSE(host_.sensitive["btn_page_next"]);
  EXPECT_TRUE(host_.sensitive["btn_page_previous"]);
  v.set_page("previous");
  EXPECT_EQ(v.currentIndex(), 2);
  v.set_page("next");
  EXPECT_EQ(v.currentIndex(), 1);
  EXPECT_TRUE(key(v, GDK_KEY_Page_Down));
  EXPECT_EQ(v.currentIndex(), 2);
  // The language is changed without a new load, yet counts at the next step: under a right-to-left
  // interface language the buttons are no longer mirrored, so "next" goes from 2 to 3. The keys go
  // forward either way.
  host_.lang = "ar_SA";
  v.set_page("next");
  EXPECT_EQ(v.currentIndex(), 3);
  EXPECT_TRUE(key(v, GDK_KEY_Page_Down));
  EXPECT_EQ(v.currentIndex(), 4);
}

TEST_F(Preview, ClearingDropsTheDocumentAndTitlesTheWindow) {
  viewer_->loadnshow(pdf("job.pdf", 2));
  pdf("job_diff.pdf", 1);
  // The difference PDF was written after the first load, so a second one is needed to show its
  // tab.
  viewer_->loadnshow(dir_->path() / "job.pdf");
  EXPECT_TRUE(viewer_->tabVisible("diff"));
  viewer_->clear(nullptr, std::string("diff"), true);
  EXPECT_FALSE(viewer_->tabVisible("diff"));
  EXPECT_TRUE(viewer_->content().hasDocument());
  viewer_->clear(nullptr, std::string("nosuch"));
  EXPECT_TRUE(viewer_->content().hasDocument());
  viewer_->clear(window_);
  EXPECT_FALSE(viewer_->content().hasDocument());
  EXPECT_TRUE(viewer_->content().images().empty());
  EXPECT_TRUE(std::string(gtk_window_get_title(GTK_WINDOW(window_))).starts_with("PDF Preview "));
}

TEST(PreviewPrinting, SavedPrinterSettingsAreReadBack) {
  IniDocument saved;
  GtkPrintSettings* ps = gtk_print_settings_new();
  gtk_print_settings_set_printer(ps, "Imaginary Laser");
  gtk_print_settings_set_n_copies(ps, 3);
  savePrinterSettings(ps, saved);
  // Released before restoring, so the values read back below can come only from `saved`.
  g_object_unref(ps);
  EXPECT_EQ(saved.get("printer", "printer"), "Imaginary Laser");

  // A new operation has no settings yet: it starts from the saved ones.
  GtkPrintOperation* op = gtk_print_operation_new();
  restorePrinterSettings(op, &saved);
  // The operation owns these settings, so they are not released here.
  GtkPrintSettings* got = gtk_print_operation_get_print_settings(op);
  ASSERT_TRUE(got);
  EXPECT_STREQ(gtk_print_settings_get_printer(got), "Imaginary Laser");
  EXPECT_EQ(gtk_print_settings_get_n_copies(got), 3);
  g_object_unref(op);

  // Settings for another printer are left alone.
  op = gtk_print_operation_new();
  GtkPrintSettings* other = gtk_print_settings_new();
  gtk_print_settings_set_printer(other, "Other Printer");
  gtk_print_operation_set_print_settings(op, other);
  // The operation keeps its own reference.
  g_object_unref(other);
  restorePrinterSettings(op, &saved);
  EXPECT_STREQ(gtk_print_settings_get_printer(gtk_print_operation_get_print_settings(op)), "Other Printer");
  // One copy is GTK's default: the saved 3 was not mixed into the other printer's settings.
  EXPECT_EQ(gtk_print_settings_get_n_copies(gtk_print_operation_get_print_settings(op)), 1);
  g_object_unref(op);
}

// pdftoppm's rendering of page 1 at `dpi` as RGB bytes.
std::vector<std::uint8_t> pdftoppm(const fs::path& pdf, int dpi, int* w, int* h) {
  fs::path out = pdf.parent_path() / "ref";
  // `-singlefile` leaves the page number out of the output name, so the result is `ref.ppm`.
  std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile '" + pdf.string() + "' '" +
                    out.string() + "'";
  // An empty result means the command failed; `w` and `h` are then left as they were.
  if (std::system(cmd.c_str()) != 0) return {};
  std::ifstream in(out.string() + ".ppm", std::ios::binary);
  std::string magic;
  int maxv = 0;
  in >> magic >> *w >> *h >> maxv;
  // Exactly one whitespace byte separates the PPM header from the pixels, and `>>` leaves it
  // unread. Without this, every colour value would be shifted by one byte.
  in.get();
  std::vector<std::uint8_t> bytes(std::size_t(*w) * *h * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

TEST(PreviewRender, PagesAgreeWithPdftoppm) {
  testsupport::TempDir dir;
  fs::path file = dir.path() / "page.pdf";
  writePdf(file, 1, 432, 576);  // 6 × 8 inches: whole pixels at 72 and 144 dpi
  GError* err = nullptr;
  // Poppler opens documents by URI, not by path.
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &err);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, &err);
  g_free(uri);
  ASSERT_TRUE(doc);
  PopplerPage* page = poppler_document_get_page(doc, 0);
  for (int dpi : {72, 144}) {
    std::pair<int, int> size;
    // PDF points are 1/72 inch, so 144 dpi is zoom 2 and the page becomes 864 × 1152 pixels.
    std::vector<std::uint8_t> ours = renderPageRgba(page, dpi / 72.0, &size);
    int w = 0, h = 0;
    std::vector<std::uint8_t> ref = pdftoppm(file, dpi, &w, &h);
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(size, std::make_pair(w, h));
    double diff = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
      for (int c = 0; c < 3; ++c) {
        // Our pixels have four bytes and the reference three, so the same pixel starts at `i * 4`
        // and `i * 3`.
        int d = int(ours[i * 4 + c]) - int(ref[i * 3 + c]);
        diff += std::abs(d);
        if (std::abs(d) > 64) ++off;
      }
      EXPECT_EQ(ours[i * 4 + 3], 255);
      // Stops at the first pixel that is not opaque, rather than reporting a failure for each of
      // up to a million.
      if (ours[i * 4 + 3] != 255) break;
    }
    double mean = diff / (double(w) * h * 3);
    // Edges may be smoothed slightly differently, so small differences pass: on average under 2 of
    // 255 levels, with fewer than 1 % of the colour values off by more than 64. At 144 dpi that is
    // under 29860 of 2985984 values.
    EXPECT_LT(mean, 2.0) << dpi << " dpi";
    EXPECT_LT(double(off) / (double(w) * h * 3), 0.01) << dpi << " dpi";
  }
  g_object_unref(page);
  g_object_unref(doc);
}

}  // namespace
}  // namespace vellumix
