// The adjustment-list page, the Generate button and the tatweel rule dialog
// under the window: the examined book's list in its table, edited, deleted
// and saved; lists generated from three passes of a fake print (and, at the
// end, of a real print of the sample project); the tatweel rule put into a
// changes file.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "fixtures/fixturewindow.h"
#include "markweft/utils.h"
#include "support/guitesting.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjgenerate.h"
#include "vellumix/editors/gui/adjlistview.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/gui/tatweeldialog.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/model/joblock.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a test can write into an AdjLists or print folder that does
// not exist yet.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  markweft::writeFileAtomically(p, text);
}

// A print that writes the paragraph lengths given for its looseness into
// the paragraph-location file; a looseness without text fails.
class MeasuringJob : public PrintJob {
 public:
  // The texts are copied, so each job keeps the map as it stood when the job was made.
  MeasuringJob(ViewModel& v, const std::map<int, std::string>& texts) : v_(v), texts_(texts) {}
  JobOutcome doit(const JobRunOptions&) override {
    // 99 is not a key in the maps used here, so a job without a forced looseness fails like one
    // whose text is missing.
    auto it = texts_.find(forcedlooseness.value_or(99));
    res = it == texts_.end() ? 1 : 0;
    // Writes where WindowGenerationHost::measure will look: the print folder, under the first base
    // name. A mismatch would turn each pass into a read error.
    if (it != texts_.end()) put(*v_.printPath() / (v_.baseTeXPDFnames().front() + ".parlocs"), it->second);
    // The outcome is Finished even when res is 1. That carries the run past the lock and
    // early-stop checks, so the failure is reported by its result number.
    return {JobOutcome::Kind::Finished, res};
  }
  int wait() override { return res; }

 private:
  ViewModel& v_;
  std::map<int, std::string> texts_;
};

class GtkAdjLists : public ::testing::Test {
 protected:
  // One window serves the whole suite, so its lists, pages and settings carry over from test to
  // test. SetUp resets the book selection and the callback, and the tests clear the files and
  // lists they depend on.
  static void SetUpTestSuite() {
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_, withJob()));
    v().prepareViewerPages();
    gtk_window_resize(GTK_WINDOW(v().mw), 1000, 700);
    gtk_widget_show(v().mw);
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    v().set("r_book", "single");
    v().set("ecb_book", "RUT");
    v().ui().set("ecb_examineBook", "RUT");
    // Keyed by looseness. RUT 1.1 measures 4, 5 and 6, so it can get both shorter and longer and
    // becomes "+-0". RUT 1.2 measures 5, 5 and 6, so it can only get longer and becomes "+0".
    passes = {{-1, "\\@parlen{RUT 1.1}{1}{4}{p}\n\\@parlen{RUT 1.2}{1}{5}{p}\n"},
              {0, "\\@parlen{RUT 1.1}{1}{5}{p}\n\\@parlen{RUT 1.2}{1}{5}{p}\n"},
              {1, "\\@parlen{RUT 1.1}{1}{6}{p}\n\\@parlen{RUT 1.2}{1}{6}{p}\n"}};
    // The factory reads passes when a print starts, so a test may alter the map after SetUp. It
    // captures this fixture, which ends with its test; the next SetUp replaces the callback before
    // another print.
    v().callback = PrintCallback("/macros", "/macros", nullptr, [this](ViewModel& m, const PrintJobSpec&) {
      return std::make_unique<MeasuringJob>(m, passes);
    });
    // Drops earlier output, so a failure message shows what this test wrote.
    out_.str("");
  }
  static GtkViewModel& v() { return *window_->view; }
  static fs::path cfgDir() { return fs::path(v().project->srcPath(v().cfgid)); }
  static fs::path adjFile() { return cfgDir() / "AdjLists" / *v().getAdjListFilename("RUT"); }
  // Brings the Viewer tab and then one of its pages to the front. The outer page is found by its
  // widget and not by a number, so reordering the main tabs does no harm.
  static void showViewer(int page) {
    GtkNotebook* main = GTK_NOTEBOOK(v().object("nbk_Main"));
    gtk_notebook_set_current_page(main, gtk_notebook_page_num(main, GTK_WIDGET(v().object("tb_Viewer"))));
    gtk_notebook_set_current_page(GTK_NOTEBOOK(v().object("nbk_Viewer")), page);
    guitesting::pump();
    v().loadViewerPage(page);  // also when the page was shown already
  }
  // Gives the table's rows as the text lines a list file would hold. It goes through shownAdjList,
  // so a list the model has dropped gives no rows, the same as an empty list.
  static std::vector<std::string> shownRows() {
    std::vector<std::string> out;
    AdjList* l = v().shownAdjList();
    if (!l) return out;
    for (std::size_t i = 0; i < l->size(); ++i) out.push_back(genline(l->liststore().row(i), l->centre));
    return out;
  }
  static void picture(const std::string& name, GtkWidget* w = nullptr) {
    // Five rounds of events with 20 ms between them give the window at least 100 ms to lay out and
    // draw before the picture is taken.
    for (int i = 0; i < 5; ++i) {
      guitesting::pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    guitesting::screenshot(w ? w : v().mw, name);
  }
  // Drops the lists the model holds, so the next one is read from its file.
  static void forgetLists() {
    // Unbinding comes first: the table points into a list that clear() destroys.
    v().adjView->unbind();
    v().adjlists.clear();
  }

  // Belongs to each test's own fixture, unlike the shared window below, so erasing a pass does not
  // reach the next test.
  std::map<int, std::string> passes;
  static inline fixtures::FixtureWindow* window_ = nullptr;
  static inline std::ostringstream out_;
};

TEST_F(GtkAdjLists, TheExaminedBooksListIsEditedDeletedAndSaved) {
  put(adjFile(), "RUT 1.1 -1 % mrk=p\nRUT 1.2 0 % mrk=p\nRUT 1.3 +1 % mrk=q1\n");
  forgetLists();
  showViewer(viewerpage::AdjList);
  EXPECT_TRUE(v().ui().isSensitive("btn_Generate"));
  ASSERT_EQ(shownRows().size(), 3u);
  GtkTreeView* tv = GTK_TREE_VIEW(v().adjView->widget());
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(tv)), GTK_WIDGET(v().object("tb_AdjList")));
  picture("adjlist-page");
  // Changes the first row's -1 to -2, which the saved file must show.
  v().adjView->edit("0", "-2", 3);
  // Index 1 is the second row, RUT 1.2; the -1 ends the argument list. The selection does not take
  // the path over, so it is freed after use.
  GtkTreePath* p = gtk_tree_path_new_from_indices(1, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(tv), p);
  gtk_tree_path_free(p);
  v().adjView->on_key_press(GDK_KEY_Delete);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_saveEdits")));
  // The first row carries the edit, RUT 1.2 is gone and RUT 1.3 is untouched, so both changes
  // reached the file through the save button.
  EXPECT_EQ(markweft::readFileBytes(adjFile().string()), "RUT 1.1 -2 % mrk=p\nRUT 1.3 +1 % mrk=q1\n");
}

TEST_F(GtkAdjLists, GenerateWipesTheListOnYesAndMeasuresEveryParagraph) {
  // None of the passes measures 3.1, so its absence afterwards shows that the old list was wiped
  // and not merged.
  put(adjFile(), "RUT 3.1 2 % mrk=q\n");
  forgetLists();
  showViewer(viewerpage::AdjList);
  // The answer is arranged before the click, because the question runs its own loop inside the
  // click handler and would otherwise wait for a user.
  auto yes = guitesting::answerNextDialog(GTK_RESPONSE_YES);
  // Clears the mark, so the later check proves that the generation set it.
  v().changed(false);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_Generate")));
  guitesting::pump();
  EXPECT_TRUE(yes->answered);
  EXPECT_EQ(yes->text, "One or more Adjust List(s) already exist!");
  EXPECT_EQ(yes->secondary.substr(0, adjFile().filename().string().size()), adjFile().filename().string());
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"RUT 1.1 +-0 % mrk=p", "RUT 1.2 +0 % mrk=p"}));
  EXPECT_TRUE(v().isChanged);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_saveEdits")));
  EXPECT_EQ(markweft::readFileBytes(adjFile().string()), "RUT 1.1 +-0 % mrk=p\nRUT 1.2 +0 % mrk=p\n");
}

TEST_F(GtkAdjLists, AFailedPassOrABusyPrinterStopsGenerationWithAMessage) {
  // With the file gone and the lists dropped, the next list starts empty, and a file found at the
  // end could only come from this test.
  fs::remove(adjFile());
  forgetLists();
  showViewer(viewerpage::AdjList);
  // A row made in the window, not saved yet: it must stay as it is.
  v().shownAdjList()->setval("RUT", "3.1", 1, "2", "q");
  // The pass at -1 still succeeds and the one at 0 ends with result 1, so this covers a failure
  // after some measuring has been done.
  passes.erase(0);
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  EXPECT_EQ(v().generateAdjList(), GenerationEnd::Failed);
  EXPECT_TRUE(box->answered);
  EXPECT_EQ(box->text, "The Adjust Lists were not generated");
  EXPECT_EQ(box->secondary,
            "The print at looseness 0 failed: the print ended with result 1\nThe existing lists are as they were.");
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"RUT 3.1 2 % mrk=q"}));

  MeasuringJob other(v(), {});
  // Holding the lock makes the print refuse to start. The message names -1, the first looseness
  // tried.
  ASSERT_TRUE(lockme(&other));
  auto busy = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  EXPECT_EQ(v().generateAdjList(), GenerationEnd::Failed);
  // Released before the checks, so a failed expectation cannot leave the lock held for later
  // tests.
  unlockme();
  EXPECT_EQ(busy->secondary,
            "The print at looseness -1 failed: another print is running; try again when it has finished\n"
            "The existing lists are as they were.");
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"RUT 3.1 2 % mrk=q"}));
  // Neither failure may write a list file; the unsaved row exists in memory alone.
  EXPECT_FALSE(fs::exists(adjFile()));
}

TEST_F(GtkAdjLists, TheExaminedBookMustBeInTheScope) {
  showViewer(viewerpage::AdjList);
  // With the flag set, onExamineBookChanged returns at once and JON's list is not loaded.
  v().noUpdate = true;  // the table is not needed here
  v().ui().set("ecb_examineBook", "JON");
  v().noUpdate = false;
  auto box = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_Generate")));
  guitesting::pump();
  EXPECT_EQ(box->text, "The Book in focus is not within scope");
  EXPECT_EQ(box->secondary, "To generate an AdjList, the book must be\nin the list of books to be printed.");
}

TEST_F(GtkAdjLists, GenerateOnTheFinalTextPagePreparesTheBook) {
  fs::path final = *v().printPath() / "08RUTWEBT-Default.SFM";
  // Removed first, so finding the file later shows that this click made it and not an earlier
  // print.
  fs::remove(final);
  showViewer(viewerpage::FinalSFM);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_Generate")));
  guitesting::pump();
  ASSERT_TRUE(fs::exists(final)) << out_.str();
  EXPECT_EQ(v().viewerText(viewerpage::FinalSFM).substr(0, 7), "\\id RUT");
  EXPECT_EQ(v().ui().tooltip("l_FinalSFM"), final.string());
}

TEST_F(GtkAdjLists, GenerateOnTheFrontMatterPageMakesItFromTheChosenTemplate) {
  fs::path frt = cfgDir() / "FRTlocal.sfm";
  fs::remove(frt);
  showViewer(viewerpage::FrontMatter);
  // Sets the radio choice before the dialog opens, since the arranged answer just presses OK.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v().object("r_generateFRT_basic")), TRUE);
  auto ok = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_Generate")));
  EXPECT_TRUE(ok->answered);
  // The project has no front-matter book of its own to take.
  EXPECT_FALSE(v().ui().isSensitive("r_generateFRT_lumora"));
  // The controls are made visible when the dialog opens, even one that was not chosen.
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(v().object("r_generateFRT_advanced"))));
  ASSERT_TRUE(fs::exists(frt)) << out_.str();
  EXPECT_EQ(v().viewerText(viewerpage::FrontMatter), markweft::readFileBytes(frt.string()));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(v().object("dlg_generateFRT"))));
}

TEST_F(GtkAdjLists, TheTatweelDialogTakesACopiedWordAndItsRuleGoesIntoTheChangesFile) {
  put(cfgDir() / "changes.txt", "# rules\n");
  v().editFile("changes.txt", "cfg");
  GtkTextBuffer* b = GTK_TEXT_BUFFER(v().buf[viewerpage::Settings1]);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  // The rule is inserted at the cursor, so placing it at the end makes the rule follow "# rules".
  gtk_text_buffer_place_cursor(b, &end);
  // The snippet that opens it.
  v().insertCodelet({"Tatweel rule...", "", "method", "showMakeTatweelRuleDialog"});
  ASSERT_TRUE(v().tatweelDialog);
  TatweelDialog& d = *v().tatweelDialog;
  EXPECT_TRUE(gtk_widget_get_visible(d.dialog));
  EXPECT_TRUE(d.polling());
  // A length of -1 tells GTK to measure the text up to its closing null.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "\u0633\u0644\u0627\u0645\u0629", -1);
  d.check_clipboard();
  GtkEntry* word = GTK_ENTRY(v().object("t_tatweelText"));
  // Clipboard text arrives through the event loop, so the test polls for at most 50 rounds of 10
  // ms, about half a second plus the time spent on events.
  for (int i = 0; i < 50 && std::string(gtk_entry_get_text(word)).empty(); ++i) {
    guitesting::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_STREQ(gtk_entry_get_text(word), "\u0633\u0644\u0627\u0645\u0629");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(v().object("t_tatweelRef"))), "");  // no shared reference here
  gtk_entry_set_text(GTK_ENTRY(v().object("t_tatweelRef")), "RUT 1:1");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(v().object("s_tatweelLength")), 3);
  // Positions count characters, not bytes. From position 2, three tatweels move the cursor to 5,
  // as checked below. The same key without Control is not handled and adds nothing.
  gtk_editable_set_position(GTK_EDITABLE(word), 2);
  EXPECT_TRUE(d.on_key_press(GDK_CONTROL_MASK, GDK_KEY_grave));
  EXPECT_FALSE(d.on_key_press(0, GDK_KEY_grave));
  EXPECT_STREQ(gtk_entry_get_text(word), "\u0633\u0644\u0640\u0640\u0640\u0627\u0645\u0629");
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(word)), 5);
  std::string rule = "at RUT 1:1 '\u0633\u0644\u0627\u0645\u0629' > '\u0633\u0644\u0640\u0640\u0640\u0627\u0645\u0629'";
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(v().object("t_tatweelPreview"))), rule.c_str());
  // Its controls show whatever the interface level.
  EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(word)));
  EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(v().object("btn_tatweel_insertRule"))));
  picture("tatweel-dialog", d.dialog);
  v().changed(false);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_tatweel_insertRule")));
  // The last line break is added by the insert handler, as the rule itself has none.
  EXPECT_EQ(v().viewerText(viewerpage::Settings1), "# rules\n" + rule + "\n");
  EXPECT_TRUE(v().isChanged);
  gtk_button_clicked(GTK_BUTTON(v().object("btn_tatweel_close")));
  EXPECT_FALSE(d.polling());
  EXPECT_FALSE(gtk_widget_get_visible(d.dialog));
  // Opened again: the same dialog, polling again, the word kept.
  v().insertCodelet({"Tatweel rule...", "", "method", "showMakeTatweelRuleDialog"});
  EXPECT_EQ(&d, v().tatweelDialog.get());
  EXPECT_TRUE(d.polling());
  // Closing stops the clipboard polling, so it does not run on after this test.
  gtk_button_clicked(GTK_BUTTON(v().object("btn_tatweel_close")));
}

// ---- a real print ----

TEST(GtkAdjListsPrint, GenerateWritesTheListOfARealPrintOfTheSampleProject) {
  fs::path tmp = testsupport::sampleTree("gtkadjlists");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  PrintJobSpec spec = testsupport::printSpec();
  // No job factory is passed here, unlike in the fixture above, so the callback runs real print
  // jobs.
  view->callback = PrintCallback(spec.scriptsdir, spec.macrosdir, spec.args);
  view->prepareViewerPages();
  view->set("r_book", "single");
  view->set("ecb_book", "JON");
  view->ui().set("ecb_examineBook", "JON");
  EXPECT_EQ(view->generateAdjList(), GenerationEnd::Generated) << out.str();
  auto* list = dynamic_cast<AdjList*>(view->get_adjlist("JON"));
  ASSERT_TRUE(list);
  ASSERT_GT(list->size(), 10u);
  for (std::size_t i = 0; i < list->size(); ++i) {
    AdjRow r = list->liststore().row(i);
    EXPECT_EQ(r.book, "JON");
    // A measured row has an amount of zero, and the signs before it tell which ways the paragraph
    // can change length.
    EXPECT_TRUE(r.stretch == "0" || r.stretch == "-0" || r.stretch == "+0" || r.stretch == "+-0") << r.stretch;
  }
  EXPECT_EQ(list->liststore().row(0).cv, "0.0");  // the book's titles
  EXPECT_TRUE(list->save());
  // The path is read after save() and must be set by then, as the optional is dereferenced
  // unchecked.
  fs::path file = *list->adjfile;
  EXPECT_EQ(file.parent_path().filename(), "AdjLists");
  std::string text = markweft::readFileBytes(file.string());
  EXPECT_EQ(text.substr(0, 8), "JON 0.0 ") << text;
  // Rows are keyed by the verse a paragraph starts in: Jonah's first
  // paragraph runs from 1:1 into 1:2 and the next starts at 1:3.
  EXPECT_NE(text.find("\nJON 1.1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("\nJON 1.2 "), std::string::npos) << text;
  EXPECT_NE(text.find("\nJON 1.3 "), std::string::npos) << text;
  // The passes must give the print lock back, or the next print would be refused.
  EXPECT_FALSE(isLocked());
}

}  // namespace
}  // namespace vellumix
