// The viewer pages under the window: a print's TeX file and log in their
// pages, editor pages that open, rotate, track edits and save, files whose
// bytes are not UTF-8, and the log the print job asks for from its worker.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "fixtures/fixturewindow.h"
#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/uifile.h"
#include "vellumix/services/ini.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using namespace viewerpage;

// Missing folders are made first, so a test can name a file in a configuration or print folder
// that does not exist yet. An existing file is replaced whole.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  markweft::writeFileAtomically(p, text);
}

// One window for the suite, on the fixture project WEBT (Ruth and Jonah).
class GtkViewer : public ::testing::Test {
 protected:
  // The window is costly to build, so the tests share it. Files written and pages opened by one
  // test are still there in the next, and a test must set up whatever state it depends on.
  static void SetUpTestSuite() {
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_));
    v().prepareViewerPages();
    gtk_window_resize(GTK_WINDOW(v().mw), 1000, 700);
    gtk_widget_show(v().mw);
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  // Puts back the book choice and empties the captured output before each test. The editor pages
  // and the files on disk are not reset.
  void SetUp() override {
    v().set("r_book", "single");
    v().set("ecb_book", "RUT");
    out_.str("");
  }
  static GtkViewModel& v() { return *window_->view; }
  // Gives the label as the user reads it, with markup removed. labelMarkup gives the raw string
  // with its span tags, which is where the colour of an edited page shows.
  static std::string label(int page) {
    return gtk_label_get_text(GTK_LABEL(v().object(viewerLabelId(page))));
  }
  static std::string labelMarkup(int page) {
    const char* m = gtk_label_get_label(GTK_LABEL(v().object(viewerLabelId(page))));
    return m ? m : "";
  }
  static std::string tip(int page) { return v().ui().tooltip(viewerLabelId(page)); }
  // The print job's files share the first base name and differ by extension, so ".tex" and ".log"
  // give the two files the viewer pages read. The print path is dereferenced unchecked, so the
  // view must have a project.
  static fs::path jobFile(const std::string& ext) {
    return *v().printPath() / (v().baseTeXPDFnames().front() + ext);
  }
  // Goes through the notebooks as a click would: first the viewer tab of the main notebook, then
  // the page inside it. Selecting a page that is already current emits no switch signal, so a test
  // that wants a page read again has to leave it first.
  static void showViewer(int page) {
    GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
    gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(v().object("tb_Viewer"))));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(v().object("nbk_Viewer")), page);
    guitesting::pump();
  }
  // Lets the window lay itself out before a picture is taken.
  static void picture(const std::string& name) {
    // Five rounds of handling events and waiting 20 ms give the window about a tenth of a second
    // to settle.
    for (int i = 0; i < 5; ++i) {
      guitesting::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    guitesting::screenshot(v().mw, name);
  }
  static fs::path cfgDir() { return fs::path(v().project->srcPath(v().cfgid)); }

  static inline fixtures::FixtureWindow* window_ = nullptr;
  static inline std::ostringstream out_;
};

TEST_F(GtkViewer, TeXFileAndLogOpenInTheirPagesAndMissingFilesSaySo) {
  // The shared print folder may hold files from an earlier test, so both are removed to be sure of
  // the missing-file case.
  fs::remove(jobFile(".tex"));
  fs::remove(jobFile(".log"));
  showViewer(TeXfile);
  EXPECT_EQ(v().viewerText(TeXfile), missingFileMessage());
  EXPECT_EQ(tip(TeXfile), "");

  put(jobFile(".tex"), "\\input vellumix-setup\n\\bye\n");
  put(jobFile(".log"), "This is a log\n");
  // Moving to the log and back makes the TeX page a newly chosen page, so the file that has just
  // appeared is read in place of the missing-file message.
  showViewer(XeTeXlog);
  showViewer(TeXfile);
  EXPECT_EQ(v().viewerText(TeXfile), "\\input vellumix-setup\n\\bye\n");
  EXPECT_EQ(tip(TeXfile), jobFile(".tex").string());
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(v().fileViews[TeXfile].second)));
  EXPECT_FALSE(v().ui().isSensitive("c_autoSave"));
  // A page only to be read says so on its button; its tooltip stays.
  auto button = [] { return std::string(gtk_button_get_label(GTK_BUTTON(v().object("btn_viewEdit")))); };
  // Taken while a view-only page is shown, and compared again on an editable page below: the
  // button's label changes between them but its tooltip must not.
  const std::string tooltip = v().ui().tooltip("btn_viewEdit");
  EXPECT_EQ(button(), "View Only...");
  EXPECT_EQ(tooltip, "Open the page's file with the system's editor");
  picture("viewer-texfile");
  showViewer(FrontMatter);
  EXPECT_EQ(button(), "View/Edit...");
  EXPECT_EQ(v().ui().tooltip("btn_viewEdit"), tooltip);
  showViewer(TeXfile);
  showViewer(XeTeXlog);
  EXPECT_EQ(v().viewerText(XeTeXlog), "This is a log\n");
  // Saving never writes a view-only page back.
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(v().buf[XeTeXlog]), "changed", -1);
  // Naming the page saves that one whatever page is in front. The buffer now says "changed", so a
  // write would show up in the file.
  v().saveEdits("tb_XeTeXlog");
  EXPECT_EQ(markweft::readFileBytes(jobFile(".log").string()), "This is a log\n");
}

TEST_F(GtkViewer, ALongFileOnAViewOnlyPageShowsItsStartAtOnceAndTheRestFollows) {
  // Lines run from 22 to 26 characters, 508,890 in all. The text is plain ASCII, so the buffer's
  // character count and the string's byte size can be compared directly.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "\\v " + std::to_string(i) + " In the beginning\n";
  put(jobFile(".tex"), text);
  GtkTextBuffer* b = GTK_TEXT_BUFFER(v().buf[TeXfile]);
  v().loadViewerPage(TeXfile);
  // The count is taken straight from the buffer because viewerText would complete the page first.
  // Under a quarter, here 127,222 characters, must be in place when the load returns.
  EXPECT_LT(static_cast<std::size_t>(gtk_text_buffer_get_char_count(b)), text.size() / 4);
  EXPECT_EQ(v().viewerText(TeXfile), text);  // reading the page puts the rest in
  v().loadViewerPage(TeXfile);
  // This time the main loop does the filling. The iterations do not block and their number is
  // capped, so a fill that stalls fails the next check instead of hanging the suite.
  for (int i = 0; i < 100000 && static_cast<std::size_t>(gtk_text_buffer_get_char_count(b)) < text.size(); ++i)
    gtk_main_iteration_do(FALSE);
  EXPECT_EQ(static_cast<std::size_t>(gtk_text_buffer_get_char_count(b)), text.size());
  EXPECT_EQ(v().viewerText(TeXfile), text);
  // A new load replaces one still filling.
  v().loadViewerPage(TeXfile);
  put(jobFile(".tex"), "short\n");
  // The long text may still be waiting to be added when the short file loads. If the earlier fill
  // were left running, the pump below would append its remainder after "short".
  v().loadViewerPage(TeXfile);
  guitesting::pump();
  EXPECT_EQ(v().viewerText(TeXfile), "short\n");
}

// Checks both sides of the limit: LogShownChars characters appear without a note, and one more
// gives the same number of characters followed by the truncation note.
TEST_F(GtkViewer, ALogOfExactlySixtyThousandCharactersIsShownWhole) {
  put(jobFile(".log"), std::string(LogShownChars, 'x'));
  v().loadViewerPage(XeTeXlog);
  EXPECT_EQ(v().viewerText(XeTeXlog), std::string(LogShownChars, 'x'));
  put(jobFile(".log"), std::string(LogShownChars + 1, 'x'));
  v().loadViewerPage(XeTeXlog);
  EXPECT_EQ(v().viewerText(XeTeXlog), std::string(LogShownChars, 'x') + truncationNote());
}

TEST_F(GtkViewer, AnEditedChangesFileIsMarkedSavedAndUnmarked) {
  put(cfgDir() / "changes.txt", "\"Naomi\" > \"Noemi\"\n");
  v().set("c_noupdate", true);  // layout only: an edit pauses it
  v().editFile("changes.txt", "cfg");
  guitesting::pump();
  EXPECT_EQ(v().ui().currentPage("nbk_Viewer"), Settings1);
  EXPECT_EQ(label(Settings1), "changes.txt");
  EXPECT_EQ(tip(Settings1), (cfgDir() / "changes.txt").string());
  EXPECT_EQ(v().viewerText(Settings1), "\"Naomi\" > \"Noemi\"\n");
  // An unedited page already carries a plain span, so marking it as edited changes the span's
  // attribute and not the visible name.
  EXPECT_EQ(labelMarkup(Settings1), "<span>changes.txt</span>");

  GtkTextBuffer* b = GTK_TEXT_BUFFER(v().buf[Settings1]);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  // Inserting through the buffer emits the same change signal as typing, which is what turns the
  // label crimson and pauses the no-update setting.
  gtk_text_buffer_insert(b, &end, "\"Boaz\" > \"Booz\"\n", -1);
  EXPECT_EQ(labelMarkup(Settings1), "<span color=\"crimson\">changes.txt</span>");
  EXPECT_TRUE(v().noUpdatePaused());
  picture("viewer-changes-edited");

  v().saveEdits();
  EXPECT_EQ(markweft::readFileBytes((cfgDir() / "changes.txt").string()),
            "\"Naomi\" > \"Noemi\"\n\"Boaz\" > \"Booz\"\n");
  EXPECT_EQ(labelMarkup(Settings1), "<span>changes.txt</span>");
  // The window is shared, so the pause and the setting are undone for the tests that follow.
  v().unpauseNoUpdate();
  v().set("c_noupdate", false);
}

TEST_F(GtkViewer, EmptyingAPageAndSavingAsksFirst) {
  fs::path file = cfgDir() / "vellumix-mods.sty";
  put(file, "\\Marker p\n");
  v().editFile("vellumix-mods.sty", "cfg");
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(v().buf[Settings1]), "", -1);
  // The answer has to be arranged before saving, because saveEdits does not return until the
  // dialog is answered. Answering No must leave the old text on disk.
  auto no = guitesting::answerNextDialog(GTK_RESPONSE_NO);
  v().saveEdits();
  EXPECT_TRUE(no->answered);
  EXPECT_EQ(markweft::readFileBytes(file.string()), "\\Marker p\n");
  auto yes = guitesting::answerNextDialog(GTK_RESPONSE_YES);
  v().saveEdits();
  EXPECT_TRUE(yes->answered);
  EXPECT_EQ(yes->text, "Empty the file?");
  EXPECT_EQ(markweft::readFileBytes(file.string()), "");
}

TEST_F(GtkViewer, AFileWithBytesThatAreNotUtf8OpensReadOnlyAndIsNeverSavedBack) {
  fs::path file = cfgDir() / "latin.txt";
  put(file, "first\nsecond \xe9t\xe9\n");
  v().editFile("latin.txt", "cfg");
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(v().fileViews[Settings1].second)));
  EXPECT_EQ(settingText(v().ui().get("l_statusLine")),
            "latin.txt: line 2 holds bytes that are not UTF-8; the page is read-only so that saving cannot lose "
            "them.");
  // Setting the buffer from code works even when the view is not editable, so this tests that
  // saving itself refuses the page, not just that typing is blocked.
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(v().buf[Settings1]), "replaced", -1);
  v().saveEdits();
  EXPECT_EQ(markweft::readFileBytes(file.string()), "first\nsecond \xe9t\xe9\n");
}

// The newest file takes Settings1 and the others move along. Opening a, b and c gives c, b, a;
// opening d then gives d, c, b, and a drops out.
TEST_F(GtkViewer, OpeningAFourthFileRotatesTheEditorPagesAndAShownFileIsReused) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) put(cfgDir() / name, std::string(name) + "\n");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) v().editFile(name, "cfg");
  EXPECT_EQ(label(Settings1), "c.txt");
  EXPECT_EQ(label(Settings2), "b.txt");
  EXPECT_EQ(label(Settings3), "a.txt");
  v().editFile("b.txt", "cfg");  // already shown: that page, nothing moves
  EXPECT_EQ(v().ui().currentPage("nbk_Viewer"), Settings2);
  EXPECT_EQ(label(Settings1), "c.txt");
  v().editFile("d.txt", "cfg");
  EXPECT_EQ(label(Settings1), "d.txt");
  EXPECT_EQ(label(Settings2), "c.txt");
  EXPECT_EQ(label(Settings3), "b.txt");
  // Text and tooltip are checked as well as the label, since all three have to move together when
  // a page shifts.
  EXPECT_EQ(v().viewerText(Settings3), "b.txt\n");
  EXPECT_EQ(tip(Settings3), (cfgDir() / "b.txt").string());
  EXPECT_EQ(v().viewerText(Settings1), "d.txt\n");
}

TEST_F(GtkViewer, TheLogAskedForFromAWorkerOpensOnTheGuiThread) {
  put(jobFile(".log"), "from the worker\n");
  std::thread worker([] { v().editFile_delayed(jobFile(".log").filename().string(), "wrk", "tb_XeTeXlog", false); });
  // Joining before the main loop runs shows that the worker does not wait for the GUI thread; if
  // it did, this would never return.
  worker.join();
  // The page is emptied after the worker has finished, so the text found later must come from the
  // load that the pump carries out.
  gtk_text_buffer_set_text(GTK_TEXT_BUFFER(v().buf[XeTeXlog]), "", -1);
  guitesting::pump();
  EXPECT_EQ(v().viewerText(XeTeXlog), "from the worker\n");
  EXPECT_EQ(tip(XeTeXlog), jobFile(".log").string());
}

TEST_F(GtkViewer, EditingKeysWithControlOrAltRunTheirActions) {
  put(cfgDir() / "keys.txt", "first\nsecond\n");
  v().editFile("keys.txt", "cfg");
  GtkTextBuffer* b = GTK_TEXT_BUFFER(v().buf[Settings1]);
  GtkTextIter it;
  // Lines count from 0, so the cursor goes to the start of "second".
  gtk_text_buffer_get_iter_at_line(b, &it, 1);
  gtk_text_buffer_place_cursor(b, &it);
  // A single real key event reaches the view's handler.
  GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
  // The event owns a reference to its window, and gdk_event_free drops it. Without the extra
  // reference here, the main window's own count would fall by one.
  ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(v().mw)));
  ev->key.state = GDK_CONTROL_MASK;
  ev->key.keyval = GDK_KEY_0;
  gtk_widget_event(GTK_WIDGET(v().fileViews[Settings1].second), ev);
  gdk_event_free(ev);
  // Control+0 puts "# " before the cursor's line. The Alt+L that follows deletes that whole line,
  // leaving "first".
  EXPECT_EQ(v().viewerText(Settings1), "first\n# second\n");
  EXPECT_TRUE(v().onTextEditKeypress(Settings1, GDK_MOD1_MASK, GDK_KEY_l));  // Alt works as Control
  EXPECT_EQ(v().viewerText(Settings1), "first\n");
  EXPECT_FALSE(v().onTextEditKeypress(Settings1, 0, GDK_KEY_l));  // no modifier: the view's own key
  EXPECT_FALSE(v().onTextEditKeypress(XeTeXlog, GDK_CONTROL_MASK, GDK_KEY_d));  // view-only: no such binding
  // The selection's code points in the status line, and nothing is cut.
  gtk_text_buffer_set_text(b, "\u0633\u0644\u0627\u0645", -1);
  GtkTextIter s, e;
  gtk_text_buffer_get_bounds(b, &s, &e);
  gtk_text_buffer_select_range(b, &s, &e);
  // Control+X would normally cut the selection. The handler reports the key as dealt with, so the
  // text view does not go on to cut, and the four letters stay in the page.
  EXPECT_TRUE(v().onTextEditKeypress(Settings1, GDK_CONTROL_MASK, GDK_KEY_x));
  EXPECT_EQ(settingText(v().ui().get("l_statusLine")), "\\u0633\\u0644\\u0627\\u0645");
  EXPECT_EQ(v().viewerText(Settings1), "\u0633\u0644\u0627\u0645");
  // The text size.
  v().set("s_viewEditFontSize", 12.0);
  // The size keys work from a view-only page too, unlike Control+D above. One step is 1, so 12
  // goes to 13 and back.
  EXPECT_TRUE(v().onTextEditKeypress(XeTeXlog, GDK_CONTROL_MASK, GDK_KEY_equal));
  EXPECT_EQ(widgetNumber(v().get("s_viewEditFontSize")), 13.0);
  EXPECT_TRUE(v().onTextEditKeypress(XeTeXlog, GDK_CONTROL_MASK, GDK_KEY_minus));
  EXPECT_EQ(widgetNumber(v().get("s_viewEditFontSize")), 12.0);
}

TEST_F(GtkViewer, EachPageShowsItsSnippetSetAndAChosenSnippetGoesInAtTheCursor) {
  put(cfgDir() / "FRTlocal.sfm", "\\id FRT\n");
  showViewer(FrontMatter);
  v().loadViewerPage(FrontMatter, true);
  // Asserted rather than expected, because the next lines pass the pointer to GTK.
  ASSERT_TRUE(v().currCodeletVbox);
  EXPECT_EQ(v().currCodeletVbox, v().codeletVboxes.at("Front"));
  EXPECT_TRUE(gtk_widget_get_visible(v().currCodeletVbox));
  EXPECT_TRUE(v().object("btn_Front_Pages"));
  picture("viewer-frontmatter-snippets");
  GtkTextBuffer* b = GTK_TEXT_BUFFER(v().buf[FrontMatter]);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  gtk_text_buffer_place_cursor(b, &end);
  // Clears the flag first, so that finding it set below can only be the work of the inserted
  // snippet.
  v().changed(false);
  v().insertCodelet({"New page", "", "insert", "\\pb"});
  // The snippet "\pb" has no line end of its own; inserting it adds one.
  EXPECT_EQ(v().viewerText(FrontMatter), "\\id FRT\n\\pb\n");
  EXPECT_TRUE(v().isChanged);
  // The save button writes the page.
  gtk_button_clicked(GTK_BUTTON(v().object("btn_saveEdits")));
  EXPECT_EQ(markweft::readFileBytes((cfgDir() / "FRTlocal.sfm").string()), "\\id FRT\n\\pb\n");
  // An editor page shows the set of its file's extension; the adjust list none.
  put(cfgDir() / "changes.txt", "");
  v().editFile("changes.txt", "cfg");
  v().loadViewerPage(Settings1);
  EXPECT_EQ(v().currCodeletVbox, v().codeletVboxes.at(".txt"));
  showViewer(viewerpage::AdjList);
  EXPECT_FALSE(v().currCodeletVbox);
  EXPECT_FALSE(v().ui().isVisible("l_codeSnippets"));
}

TEST_F(GtkViewer, TheTeXModsButtonCreatesTheFileWithItsIntroAndOpensIt) {
  // With the file gone, the button has to take the path that creates it. An existing file would
  // leave the intro untested.
  fs::remove(cfgDir() / "vellumix-mods.tex");
  gtk_button_clicked(GTK_BUTTON(v().object("btn_editModsTeX")));
  guitesting::pump();
  std::string intro =
      "% This is the .tex file specific for the WEBT project used by Vellumix.\n% Saved Configuration name: Default\n";
  // The file on disk and the page are checked separately, since the intro has to be saved and not
  // merely shown.
  EXPECT_EQ(markweft::readFileBytes((cfgDir() / "vellumix-mods.tex").string()), intro);
  EXPECT_EQ(v().ui().currentPage("nbk_Viewer"), Settings1);
  EXPECT_EQ(label(Settings1), "vellumix-mods.tex");
  EXPECT_EQ(v().viewerText(Settings1), intro);
}

}  // namespace
}  // namespace vellumix
