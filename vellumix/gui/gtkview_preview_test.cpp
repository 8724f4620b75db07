// The feedback of a run and the preview in the window: the produced PDF by
// the show-PDF mode, the page-number field and its wait, the zoom field,
// Save As, the preview window's closing, the question box, and a real print
// of the sample project ending in its preview.
#include <cairo-pdf.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixtures/fixturewindow.h"
#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/guitesting.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/job/runjob.h"
#include "vellumix/output/gui/pdfviewer.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Writes a real PDF with the given number of pages, making its folder if needed. Cairo measures
// PDF surfaces in points.
void writePdf(const fs::path& file, int pages) {
  fs::create_directories(file.parent_path());
  cairo_surface_t* s = cairo_pdf_surface_create(file.c_str(), 419.53, 595.28);
  cairo_t* cr = cairo_create(s);
  for (int i = 1; i <= pages; ++i) {
    cairo_set_source_rgb(cr, 0.2, 0.3, 0.7);
    // The bar is 110 high on page 1 and 10 more on each following page, so pages can be told apart
    // in a picture.
    cairo_rectangle(cr, 40, 40, 300, 100 + i * 10);
    cairo_fill(cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // The file is complete only when the surface is finished, which happens as its last reference
  // goes. The drawing context holds one too and is destroyed before it.
  cairo_surface_destroy(s);
}

// Keeps the GUI's events and timers running for the given time. A plain sleep on this thread would
// stop the very timers a test waits for.
void wait(int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    guitesting::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// One window serves the whole suite, since starting it is costly in steps. Settings a test changes
// stay for the next one, so tests put back their switches and set those they depend on.
class GtkPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The window opens with one short book chosen, and the job names used by mainPdf follow from
    // these settings.
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_, withOutput()));
    v().set("r_book", "single");
    v().set("ecb_book", "RUT");
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    v().showPDFmode = "preview";
    opened_.clear();
    // The test object is new for each test while the window stays, so the opener is bound again to
    // this object's list. It also keeps the tests from starting desktop programs.
    v().desktopOpener = [this](const fs::path& p) { opened_.push_back(p); };
  }
  static GtkViewModel& v() { return *window_->view; }
  // The place where onShowPDF looks when no path is given. It needs a window with an open project,
  // as both values are used without a check.
  static fs::path mainPdf() { return v().printPath()->parent_path() / (v().baseTeXPDFnames()[0] + ".pdf"); }
  // Dereferences the viewer, so it suits tests that have already shown a PDF or can rely on the
  // notebook being there.
  static PdfViewerBase& shown() { return v().pdf_viewer()->current(); }
  static UiPort& ui() { return v().ui(); }

  static inline fixtures::FixtureWindow* window_ = nullptr;
  static inline std::ostringstream out_;
  std::vector<fs::path> opened_;
};

TEST_F(GtkPreview, ShowPdfByMode) {
  fs::path pdf = mainPdf();
  writePdf(pdf, 3);
  // No path is given, so the job's own PDF is taken.
  v().onShowPDF();
  guitesting::pump();
  ASSERT_TRUE(v().pdf_viewer());
  EXPECT_EQ(shown().fname(), pdf);
  EXPECT_EQ(shown().numpages(), 3);
  // The locations are looked for inside the print directory, although the PDF lies in the folder
  // above it.
  EXPECT_EQ(shown().parlocs(), *v().printPath() / (v().baseTeXPDFnames()[0] + ".parlocs"));
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(v().object("dlg_preview"))));
  EXPECT_EQ(settingText(v().get("l_pdfPgCount")), "3");
  EXPECT_EQ(settingText(v().get("t_pgNum")), "1");

  // A cover PDF leads to the main PDF, without paragraph locations.
  fs::path cover = pdf.parent_path() / (pdf.stem().string() + "_cover.pdf");
  writePdf(cover, 1);
  v().onShowPDF(cover);
  EXPECT_EQ(shown().fname(), pdf);
  EXPECT_TRUE(shown().parlocs().empty());
  EXPECT_TRUE(v().pdf_viewer()->tabVisible("cover"));
  // The window and its output folder are shared, so a cover left behind would turn up in later
  // tests.
  fs::remove(cover);

  v().showPDFmode = "sysviewer";
  v().onShowPDF(pdf);
  v().showPDFmode = "openfolder";
  v().onShowPDF(pdf);
  // The missing file must open nothing, not even its existing folder. That is why the list below
  // has two entries after three calls.
  v().onShowPDF(pdf.parent_path() / "missing.pdf");
  EXPECT_EQ(opened_, (std::vector<fs::path>{pdf, pdf.parent_path()}));
}

TEST_F(GtkPreview, AFailedRunEmptiesThePreview) {
  writePdf(mainPdf(), 2);
  v().onShowPDF();
  EXPECT_TRUE(shown().hasDocument());
  v().finished(false);
  // finished only posts its work to the GUI thread; the pump lets it run before the checks.
  guitesting::pump();
  EXPECT_FALSE(v().pdf_viewer()->tabVisible("content"));
  EXPECT_FALSE(v().pdf_viewer()->tabVisible("cover"));
}

TEST_F(GtkPreview, TypedPagesJumpOnceAfterTheLastDigit) {
  v().set("c_bkView", false);  // single pages: "next" is the following page, not a spread
  // Twelve pages make both 1 and 12 possible targets, so a jump after the first digit could not
  // hide behind a limit.
  writePdf(mainPdf(), 12);
  v().onShowPDF();
  GtkEntry* e = GTK_ENTRY(v().object("t_pgNum"));
  gtk_entry_set_text(e, "1");
  // Follows before the wait for the first text is over, so it has to replace that jump.
  gtk_entry_set_text(e, "12");
  EXPECT_TRUE(v().pageJumpPending());
  // The index counts from 1. The preview is still on its first page, so the new text has not acted
  // yet.
  EXPECT_EQ(shown().currentIndex(), 1);
  // The jump waits for a pause in the typing; a busy machine may run the
  // timer late, so wait for it rather than for a fixed time.
  for (int i = 0; i < 50 && v().pageJumpPending(); ++i) wait(100);
  EXPECT_FALSE(v().pageJumpPending());
  EXPECT_EQ(shown().currentIndex(), 12);
  gtk_entry_set_text(e, "123");  // beyond the last page: the last
  // Confirming the entry skips the wait: the timer is gone and the page shown as soon as the
  // signal returns.
  g_signal_emit_by_name(e, "activate");
  EXPECT_FALSE(v().pageJumpPending());
  EXPECT_EQ(shown().currentIndex(), 12);
  // Text that is no page number starts no timer.
  gtk_entry_set_text(e, "abc");
  EXPECT_FALSE(v().pageJumpPending());
  // The buttons step from there.
  gtk_button_clicked(GTK_BUTTON(v().object("btn_page_first")));
  EXPECT_EQ(shown().currentIndex(), 1);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_page_next")));
  EXPECT_EQ(shown().currentIndex(), 2);
  EXPECT_EQ(settingText(v().get("t_pgNum")), "2");
  EXPECT_FALSE(v().pageJumpPending());  // the viewer's own writing is no typing
}

TEST_F(GtkPreview, TheZoomFieldIsClamped) {
  writePdf(mainPdf(), 2);
  v().onShowPDF();
  // 10 and 1000 lie outside the range on either side: the zoom ends at 0.3 and 8.0, which is 30
  // and 800 percent.
  v().set("s_pdfZoomLevel", 10);
  EXPECT_NEAR(shown().zoomLevel(), 0.3, 1e-9);
  v().set("s_pdfZoomLevel", 1000);
  EXPECT_NEAR(shown().zoomLevel(), 8.0, 1e-9);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_zoom100")));
  EXPECT_NEAR(shown().zoomLevel(), 1.0, 1e-9);
  // The button's zoom has to show in the field too, although it was not set there.
  EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")), "100");
}

// Out of range, whether written or typed, is cut to the nearest end; the
// field shows what the preview does.
TEST_F(GtkPreview, AZeroOrNegativeZoomGivesTheSmallest) {
  writePdf(mainPdf(), 2);
  v().onShowPDF();
  GtkSpinButton* spin = GTK_SPIN_BUTTON(v().object("s_pdfZoomLevel"));
  // For each text, the factor the preview takes and the text the field must show afterwards. 29
  // lies just under the lower end and 250 within the range, so it passes unchanged.
  const struct {
    const char* text;
    double zoom;
    const char* shown;
  } cases[] = {{"0", 0.3, "30"}, {"-5", 0.3, "30"}, {"250", 2.5, "250"}, {"5000", 8.0, "800"}, {"29", 0.3, "30"}};
  // Every case runs both ways, because a value set by the program and one typed by the user reach
  // the handler by different paths.
  for (bool typed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(typed ? "typed " : "set ") + c.text);
      // Starting again from 100 percent keeps a case from passing on the level left by the one
      // before it.
      gtk_button_clicked(GTK_BUTTON(v().object("btn_zoom100")));
      ASSERT_NEAR(shown().zoomLevel(), 1.0, 1e-9);
      if (typed) {
        gtk_entry_set_text(GTK_ENTRY(spin), c.text);
        // Setting the text alone does not change a spin button's value; the update reads the text,
        // as leaving the field would.
        gtk_spin_button_update(spin);
      } else {
        v().set("s_pdfZoomLevel", std::string(c.text));
      }
      guitesting::pump();
      EXPECT_NEAR(shown().zoomLevel(), c.zoom, 1e-9);
      EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")), c.shown);
      // The stored value and the visible text are checked apart, since a spin button can hold one
      // and show another.
      EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(spin)), c.shown);
    }
  }
}

// Before the first preview of a shown window: making the preview must not
// put its starting zoom over the level just asked for.
TEST(GtkPreviewFirst, TheFirstZoomAskedForHoldsInTheFieldAndThePreview) {
  // The field's text, the way it gets there, and the expected result. The case inside the range
  // shows that the asked level is kept also when nothing is cut.
  const struct {
    bool typed;
    const char* text;
    double zoom;
    const char* shown;
  } cases[] = {{true, "0", 0.3, "30"}, {false, "0", 0.3, "30"}, {false, "250", 2.5, "250"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed ? "typed " : "set ") + c.text);
    std::ostringstream out;
    fs::path tree = testsupport::sampleTree("first-zoom");
    // Each case starts a window of its own: only the first preview of a window is of interest, and
    // the suite's shared one may have made its already.
    std::shared_ptr<GtkViewModel> v = fixtures::startSampleWindow(tree, out);
    ASSERT_TRUE(v) << out.str();
    v->showContent();
    guitesting::pump();
    GtkSpinButton* spin = GTK_SPIN_BUTTON(v->object("s_pdfZoomLevel"));
    if (c.typed) {
      gtk_entry_set_text(GTK_ENTRY(spin), c.text);
      gtk_spin_button_update(spin);
    } else {
      v->set("s_pdfZoomLevel", std::string(c.text));
    }
    guitesting::pump();
    // The zoom change itself should have made the preview; no PDF has been shown in this window.
    ASSERT_TRUE(v->pdf_viewer());
    EXPECT_NEAR(v->pdf_viewer()->current().zoomLevel(), c.zoom, 1e-9);
    EXPECT_EQ(settingText(v->get("s_pdfZoomLevel")), c.shown);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(spin)), c.shown);
  }
}

// The preview opens at the zoom saved with the settings, not at 100% nor
// fitted over it; the zoom field says so.
TEST_F(GtkPreview, ThePreviewOpensAtTheSavedZoom) {
  writePdf(mainPdf(), 3);
  // One level above and one below 100, so that neither a fixed 100 percent nor a mere upper limit
  // could pass.
  for (const char* saved : {"150", "60"}) {
    SCOPED_TRACE(saved);
    // The saved zoom is taken only for a window that is not visible, so the preview is hidden
    // before each round.
    gtk_widget_hide(GTK_WIDGET(v().object("dlg_preview")));
    guitesting::pump();
    // With the flag on, onZoomLevelChanged returns at once. The level then rests in the field
    // alone, and the preview must pick it up on opening.
    v().loadingConfig = true;  // as opening a configuration sets it
    v().set("s_pdfZoomLevel", std::string(saved));
    v().loadingConfig = false;
    v().onShowPDF();
    guitesting::pump();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(v().object("dlg_preview"))));
    // 150 in the field must give 1.5 and 60 must give 0.6.
    EXPECT_NEAR(shown().zoomLevel(), std::stoi(saved) / 100.0, 1e-9);
    EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")), saved);
  }
}

TEST_F(GtkPreview, EachTabKeepsItsZoomAndTheFieldsFollowTheTab) {
  fs::path pdf = mainPdf();
  writePdf(pdf, 4);
  fs::path cover = pdf.parent_path() / (pdf.stem().string() + "_cover.pdf");
  writePdf(cover, 1);
  v().onShowPDF();
  PDFViewer& pv = *v().pdf_viewer();
  // The content tab gets a zoom and a page that the cover, with its single page, does not share.
  // The fields can then show which tab they follow.
  pv.content().set_zoom(2.0);
  pv.content().set_page("last");
  EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")), "200");
  pv.selectTab("cover");
  EXPECT_NEAR(pv.content().zoomLevel(), 2.0, 1e-9);  // the tab left keeps its zoom
  // The cover's zoom comes from the viewer, so the expected text is worked out from it, with the
  // fraction of a percent cut off.
  EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")),
            std::to_string(static_cast<int>(pv.viewer("cover")->zoomLevel() * 100)));
  EXPECT_EQ(settingText(v().get("t_pgNum")), "1");
  EXPECT_EQ(settingText(v().get("l_pdfPgCount")), "1");
  // Going back must bring up the content tab's own page, zoom and page count, not those of the
  // cover.
  pv.selectTab("content");
  EXPECT_EQ(settingText(v().get("t_pgNum")), "4");
  EXPECT_EQ(settingText(v().get("s_pdfZoomLevel")), "200");
  EXPECT_EQ(settingText(v().get("l_pdfPgCount")), "4");
  // Removed so that later tests in this window do not find a cover.
  fs::remove(cover);
}

TEST_F(GtkPreview, SaveAsAddsTheExtensionAndKeepsTheFolder) {
  writePdf(mainPdf(), 1);
  v().onShowPDF();
  testsupport::TempDir out;
  // The target has no extension; the returned path tells the name really used.
  std::optional<fs::path> saved = v().savePDFas(out.path() / "out");
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, out.path() / "out.pdf");
  EXPECT_TRUE(fs::exists(*saved));
  // The copy must carry the time of its source, not the time of saving.
  EXPECT_EQ(fs::last_write_time(*saved), fs::last_write_time(mainPdf()));
  EXPECT_EQ(settingText(v().get("l_statusLine")), "PDF saved as: " + saved->string());
  EXPECT_EQ(v().userconfig->get("init", "saveasfolder"), out.path().generic_string());
  // An extension in capitals counts as one, so no second is added.
  EXPECT_EQ(v().savePDFas(out.path() / "OUT.PDF"), out.path() / "OUT.PDF");

  // The failing save opens an error box and waits in it, so the answer has to be arranged
  // beforehand.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  EXPECT_FALSE(v().savePDFas(out.path() / "no" / "such" / "folder" / "x"));
  EXPECT_TRUE(settingText(v().get("l_statusLine")).starts_with("Error saving PDF: "));
}

TEST_F(GtkPreview, ClosingThePreviewHidesIt) {
  writePdf(mainPdf(), 1);
  v().onShowPDF();
  GtkWidget* dlg = GTK_WIDGET(v().object("dlg_preview"));
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  GdkEvent* ev = gdk_event_new(GDK_DELETE);
  // gdk_event_free releases the event's window, so the event needs a reference of its own.
  ev->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dlg)));
  gtk_widget_event(dlg, ev);
  gdk_event_free(ev);
  EXPECT_FALSE(gtk_widget_get_visible(dlg));
  // Showing the preview again proves that the window was hidden and not destroyed; dlg is still
  // the same widget.
  v().onShowPDF();
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  gtk_button_clicked(GTK_BUTTON(v().object("btn_closePreview")));
  EXPECT_FALSE(gtk_widget_get_visible(dlg));
}

TEST_F(GtkPreview, QuestionsAnswerYesOnlyForYes) {
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_YES);
  EXPECT_TRUE(v().msgQuestion("Overwrite?", "The file exists."));
  EXPECT_EQ(seen->text, "Overwrite?");
  EXPECT_EQ(seen->secondary, "The file exists.");
  seen = guitesting::answerNextDialog(GTK_RESPONSE_NO);
  EXPECT_FALSE(v().msgQuestion("Overwrite?", "The file exists."));
  // This is what GTK answers when the box is closed without a button, and it must count as No.
  seen = guitesting::answerNextDialog(GTK_RESPONSE_DELETE_EVENT);
  EXPECT_FALSE(v().msgQuestion("Overwrite?", "The file exists.", true));
}

TEST_F(GtkPreview, LayoutOnlyClickEndsThePauseAndTheColophon) {
  GtkToggleButton* box = GTK_TOGGLE_BUTTON(v().object("c_noupdate"));
  // The order of these three lines matters: switching layout-only on turns the colophon off, so
  // the colophon is switched on after it.
  v().set("c_colophon", false);
  v().set("c_noupdate", true);
  v().set("c_colophon", true);
  v().pauseNoUpdate();
  // The second pause finds the box already off. If it kept that value, the unpause below would
  // bring back false instead of true.
  v().pauseNoUpdate();
  EXPECT_TRUE(gtk_toggle_button_get_inconsistent(box));
  EXPECT_FALSE(truthy(v().get("c_noupdate")));
  v().unpauseNoUpdate();  // the first value comes back
  EXPECT_FALSE(gtk_toggle_button_get_inconsistent(box));
  EXPECT_TRUE(truthy(v().get("c_noupdate")));
  // The pause's own writing is no click: the colophon stays.
  EXPECT_TRUE(truthy(v().get("c_colophon")));

  v().pauseNoUpdate();
  // Paused, the box stands at off, so one click turns it on. Unlike the pause's own writing, this
  // has to clear the pause and act on the colophon.
  gtk_button_clicked(GTK_BUTTON(box));  // the user's own click turns it on
  EXPECT_FALSE(v().noUpdatePaused());
  EXPECT_FALSE(gtk_toggle_button_get_inconsistent(box));
  EXPECT_TRUE(truthy(v().get("c_noupdate")));
  EXPECT_FALSE(truthy(v().get("c_colophon")));
  EXPECT_EQ(settingText(v().get("l_statusLine")), "Colophon updates have also been disabled in 'Layout Only' mode");
  // Puts the shared window's switch back for the tests that follow.
  v().set("c_noupdate", false);
}

TEST_F(GtkPreview, RulesAndGridReachTheContentViewerFromAnyTab) {
  fs::path pdf = mainPdf();
  writePdf(pdf, 2);
  fs::path cover = pdf.parent_path() / (pdf.stem().string() + "_cover.pdf");
  writePdf(cover, 1);
  // With automatic updating on, changing the rules or grid could start a print in the middle of
  // the test.
  v().set("c_updatePDF", false);
  v().onShowPDF();
  PDFViewer& pv = *v().pdf_viewer();
  // The cover is in front from here on, while the flags are read from the content viewer behind
  // it.
  pv.selectTab("cover");
  v().set("c_gridLines", true);
  EXPECT_TRUE(pv.content().showguides);
  v().set("c_gridGraph", true);
  EXPECT_TRUE(pv.content().showgrid);
  v().set("c_gridGraph", false);
  EXPECT_FALSE(pv.content().showgrid);

  // The grid dialog: OK applies the grid toggle, the defaults button resets.
  v().set("s_gridMinorDivisions", 9);
  v().set("c_gridGraph", true);
  // The flag is taken back behind the switch, which stays on. Only the OK of the dialog can then
  // turn it on again.
  pv.content().showgrid = false;
  // The dialog runs its own loop inside the click below, so its answer must be ready before the
  // button is pressed.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_gridSettings")));
  EXPECT_TRUE(seen->answered);
  EXPECT_TRUE(pv.content().showgrid);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(v().object("dlg_gridSettings"))));
  // OK applies the grid but leaves the changed setting alone; the defaults button below is what
  // puts 5 in place of 9.
  EXPECT_EQ(settingText(v().get("s_gridMinorDivisions")), "9");
  gtk_button_clicked(GTK_BUTTON(v().object("btn_resetGrid")));
  EXPECT_EQ(settingText(v().get("s_gridMinorDivisions")), "5");
  EXPECT_EQ(settingText(v().get("col_gridMajor")), "rgb(204,0,0)");
  // (The grid's settings show at level 6; all of them are shown here.)
  GtkWidget* dlg = GTK_WIDGET(v().object("dlg_gridSettings"));
  gtk_widget_show_all(dlg);
  guitesting::pump();
  guitesting::screenshot(dlg, "preview_grid_settings");
  gtk_widget_hide(dlg);
  guitesting::screenshot(GTK_WIDGET(v().object("dlg_preview")), "preview_controls");
  v().set("c_gridLines", false);
  v().set("c_gridGraph", false);
  // Leaves the shared window and its folder without the grid, the rules and the cover.
  fs::remove(cover);
}

TEST_F(GtkPreview, OverlaySwitchesGoToTheViewer) {
  writePdf(mainPdf(), 2);
  v().onShowPDF();
  PDFContentViewer& cv = v().pdf_viewer()->content();
  // Set before the switches, since the analysis handler reads the threshold at the moment its
  // switch changes.
  v().set("s_spaceEms", 4.5);
  // On comes first, so that going off is also a real change and fires the handlers a second time.
  for (bool on : {true, false}) {
    v().set("c_pdfadjoverlay", on);
    v().set("c_pdfparabounds", on);
    v().set("c_layoutAnalysis", on);
    EXPECT_EQ(cv.showAdjOverlay, on);
    EXPECT_EQ(cv.showParaBoxes, on);
    EXPECT_EQ(cv.showAnalysis, on);
    EXPECT_NEAR(cv.spaceThreshold, 4.5, 1e-9);
    EXPECT_EQ(v().ui().isSensitive("btn_findButton"), on);  // the analysis settings go with it
  }
}

TEST_F(GtkPreview, BookViewRefitsAndKeepsThePage) {
  writePdf(mainPdf(), 6);
  v().onShowPDF();
  guitesting::pump();  // laid out: the window has its size
  PdfViewerBase& cv = shown();
  // A zoom this large leaves the page far bigger than the window, so any fit to the window has to
  // come out smaller.
  cv.set_zoom(3.0);
  cv.show_pdf(4);
  // Flips whatever state the earlier tests left, so the handler fires either way.
  v().set("c_bkView", !truthy(v().get("c_bkView")));
  EXPECT_LT(cv.zoomLevel(), 3.0);
  EXPECT_EQ(cv.currentIndex(), 4);
}

TEST_F(GtkPreview, MaximisingThePreviewFitsItsPage) {
  writePdf(mainPdf(), 2);
  v().onShowPDF();
  guitesting::pump();
  shown().set_zoom(3.0);
  GtkWidget* dlg = GTK_WIDGET(v().object("dlg_preview"));
  GdkEvent* ev = gdk_event_new(GDK_WINDOW_STATE);
  // As with any event made by hand, freeing it releases the window, hence the extra reference.
  ev->window_state.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dlg)));
  // The handler looks at the changed bits only. The window itself is not maximised here, which
  // spares the test from depending on a window manager.
  ev->window_state.changed_mask = GDK_WINDOW_STATE_MAXIMIZED;
  ev->window_state.new_window_state = GDK_WINDOW_STATE_MAXIMIZED;
  gtk_widget_event(dlg, ev);
  gdk_event_free(ev);
  EXPECT_NEAR(shown().zoomLevel(), 3.0, 1e-9);  // once laid out, not before
  guitesting::pump();
  EXPECT_LT(shown().zoomLevel(), 3.0);
}

TEST_F(GtkPreview, DifferenceOffDropsTheDifferencePdf) {
  fs::path pdf = mainPdf();
  writePdf(pdf, 2);
  // The second name belongs to the difference PDF, the one onCreateDiffClicked would delete.
  std::vector<std::string> names = v().baseTeXPDFnames(std::nullopt, true);
  fs::path diff = pdf.parent_path() / (names.at(1) + ".pdf");
  writePdf(diff, 2);
  v().onShowPDF();
  PDFViewer& pv = *v().pdf_viewer();
  // Showing the main PDF also brings up the difference found next to it.
  EXPECT_TRUE(pv.tabVisible("diff"));
  // A configuration that loads with the switch off deletes nothing.
  v().set("c_createDiff", true);
  v().loadingConfig = true;
  v().set("c_createDiff", false);
  v().loadingConfig = false;
  EXPECT_TRUE(fs::exists(diff));
  EXPECT_TRUE(pv.tabVisible("diff"));
  // With the difference tab in front, the test can see that switching off leads back to the
  // content tab.
  pv.selectTab("diff");
  v().set("c_createDiff", true);
  EXPECT_TRUE(fs::exists(diff));
  // Now outside a loading configuration, so this counts as the user's doing and the file goes.
  v().set("c_createDiff", false);
  EXPECT_FALSE(fs::exists(diff));
  EXPECT_FALSE(pv.tabVisible("diff"));
  EXPECT_EQ(gtk_notebook_get_current_page(pv.notebook()), 0);
  EXPECT_EQ(settingText(v().get("l_statusLine")), "Removed _diff file");
}

TEST_F(GtkPreview, FoldersOpenWithTheDesktop) {
  // The opener is reached only for folders that exist, so the print directory and its parent are
  // made first.
  fs::create_directories(*v().printPath());
  gtk_button_clicked(GTK_BUTTON(v().object("btn_prvOpenFolder")));
  EXPECT_EQ(opened_, (std::vector<fs::path>{v().printPath()->parent_path()}));
  opened_.clear();
  // A folder link opens the folder its first href names; the label's own
  // web-link handling is stopped.
  GtkWidget* link = gtk_label_new(nullptr);
  // A new widget has a floating reference. Sinking it makes the test the owner, and the unref at
  // the end frees the label.
  g_object_ref_sink(link);
  std::string folder = v().printPath()->string();
  // The escaping form is used so that a folder name with an ampersand or the like cannot break the
  // markup.
  gchar* markup = g_markup_printf_escaped("<a href=\"%s\">%s</a>", folder.c_str(), folder.c_str());
  gtk_label_set_markup(GTK_LABEL(link), markup);
  g_free(markup);
  SignalCall call;
  call.emitter = link;
  EXPECT_TRUE(v().onOpenFolderClicked(call));
  gtk_label_set_markup(GTK_LABEL(link), "<a href=\"/no/such/folder\">x</a>");
  // The link is still claimed as handled although nothing opens, so the list below holds just the
  // first folder.
  EXPECT_TRUE(v().onOpenFolderClicked(call));
  EXPECT_EQ(opened_, (std::vector<fs::path>{*v().printPath()}));
  g_object_unref(link);
}

TEST_F(GtkPreview, TheReportButtonWritesAndOpensTheReport) {
  SignalCall call;
  v().onGenerateReportClicked(call);
  ASSERT_EQ(opened_.size(), 1u);
  // The path is known only from the recorded call: the handler hands the finished report straight
  // to the opener.
  EXPECT_EQ(opened_[0].extension(), ".html");
  EXPECT_TRUE(fs::exists(opened_[0]));
}

TEST_F(GtkPreview, TheLogPageComesForward) {
  // Starting from another page makes sure that page 4 is the doing of showLogFile.
  ui().setPage("nbk_Viewer", 0);
  v().showLogFile();
  EXPECT_EQ(ui().currentPage("nbk_Viewer"), 4);
  GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
  GtkWidget* page = gtk_notebook_get_nth_page(main, gtk_notebook_get_current_page(main));
  // The viewer may be the notebook's page itself or lie deeper inside it; either way it must be
  // within the page in front.
  EXPECT_TRUE(page == GTK_WIDGET(v().object("tb_Viewer")) ||
              gtk_widget_is_ancestor(GTK_WIDGET(v().object("tb_Viewer")), page));
}

TEST_F(GtkPreview, TheAnchorDialogChecksEachKey) {
  GtkEntry* e = GTK_ENTRY(v().object("t_newAnchor"));
  gtk_entry_set_text(e, "3JN 1:14");
  // The cursor stands after "3JN", in the middle of the text, where a reset to the start or the
  // end would be noticed.
  gtk_editable_set_position(GTK_EDITABLE(e), 3);
  SignalCall call;
  v().onAnchorKeyRelease(call);
  // The colon between chapter and verse becomes a full stop, and the anchor then counts as valid.
  EXPECT_EQ(std::string(gtk_entry_get_text(e)), "3JN 1.14");
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(e)), 3);
  EXPECT_TRUE(v().ui().isSensitive("btn_anc_ok"));
  // Without the space after the book code the anchor is invalid, and the OK button goes off with a
  // message.
  gtk_entry_set_text(e, "RUT1.2");
  v().onAnchorKeyRelease(call);
  EXPECT_FALSE(v().ui().isSensitive("btn_anc_ok"));
  EXPECT_EQ(settingText(v().get("l_newAnchorMsg")), "Invalid Anchor; use format: JHN 3.16");
}

// ---- a real print ----

TEST(GtkPreviewPrint, APrintEndsWithItsPdfInThePreview) {
  fs::path tmp = testsupport::sampleTree("gtkpreview");
  std::ostringstream out;
  // A window and project tree of its own, so that the print does not meet output or settings left
  // by the other tests.
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  view->showPDFmode = "preview";
  PrintJobSpec spec = testsupport::printSpec();
  // Connects the window's print button to the real job; the two folders and the arguments come
  // from the test's print settings.
  view->callback = PrintCallback(spec.scriptsdir, spec.macrosdir, spec.args);
  gtk_widget_show(view->mw);
  fs::path pdf = view->printPath().value().parent_path() / (view->baseTeXPDFnames()[0] + ".pdf");
  gtk_button_clicked(GTK_BUTTON(view->object("b_print")));
  // Lets the work posted to the GUI thread run before the result is looked at.
  guitesting::pump();
  // On a failure the collected output is added, as it is the place to look for the reason of a
  // failed print.
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  ASSERT_TRUE(view->pdf_viewer());
  PdfViewerBase& shown = view->pdf_viewer()->current();
  EXPECT_EQ(shown.fname(), pdf);
  EXPECT_GE(shown.numpages(), 1);
  EXPECT_EQ(shown.currentIndex(), 1);
  GtkWidget* dlg = GTK_WIDGET(view->object("dlg_preview"));
  EXPECT_TRUE(gtk_widget_get_visible(dlg));
  EXPECT_EQ(settingText(view->get("l_pdfPgCount")), std::to_string(shown.numpages()));
  // Gives the window time to draw its page before the picture is taken.
  wait(100);
  guitesting::screenshot(dlg, "preview_after_print");
  if (shown.numpages() > 1) {
    gtk_button_clicked(GTK_BUTTON(view->object("btn_page_next")));
    // In book view (spreads 1, 2-3, ...) the next page of page 1 is the spread 2-3.
    EXPECT_EQ(shown.currentIndex(), view->pdf_viewer()->content().spread_mode ? 3 : 2);
    wait(50);
    guitesting::screenshot(dlg, "preview_after_print_page2");
  }
}

}  // namespace
}  // namespace vellumix
