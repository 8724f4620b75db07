// The window's status line, print-blocking reasons and Print button, with a
// print job whose work runs on a worker thread, and one real print of the
// sample project.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <fstream>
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
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/joblock.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/ini.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// The button must have a label, since a std::string cannot be built from the null pointer GTK
// returns for one without.
std::string labelOf(GObject* o) { return gtk_button_get_label(GTK_BUTTON(o)); }
// Reads the widget's own flag: a widget flagged visible inside a hidden parent still counts as
// visible here. The sensitive check below works the same way.
bool visible(GObject* o) { return gtk_widget_get_visible(GTK_WIDGET(o)); }
bool sensitive(GObject* o) { return gtk_widget_get_sensitive(GTK_WIDGET(o)); }
bool spinning(GObject* o) {
  // g_object_get writes a gboolean, which is the size of an int, through this pointer, so a C++
  // bool would be too small to receive it.
  gboolean on = FALSE;
  g_object_get(o, "active", &on, nullptr);
  return on;
}
// Lets the window lay itself out again before a picture is taken.
std::filesystem::path picture(GtkWidget* window, const std::string& name) {
  // Five rounds with a 20 ms pause give about 100 ms, because resizing and redrawing take several
  // turns of the main loop.
  for (int i = 0; i < 5; ++i) {
    guitesting::pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return guitesting::screenshot(window, name);
}
std::string placeholderOf(GObject* o) {
  const char* p = gtk_entry_get_placeholder_text(GTK_ENTRY(o));
  // An entry without a placeholder returns null, which is read here as empty text.
  return p ? p : "";
}

// A job whose work runs on a worker thread while the main loop turns, as a
// print job's passes do in the window.
class WorkerJob : public PrintJob {
 public:
  using Work = std::function<void(ViewModel&)>;
  WorkerJob(ViewModel& printer, Work work, std::function<void()> during)
      : printer_(printer), work_(std::move(work)), during_(std::move(during)) {}
  // Runs the work on a second thread and turns the main loop on this one until it ends, so calls
  // the worker posts to the window are carried out during the run. The steps are ordered: take the
  // lock, run, join, release the lock, then report the result. If the lock is held elsewhere, no
  // thread is started.
  JobOutcome doit(const JobRunOptions& opts) override {
    if (!lockme(this)) return {JobOutcome::Kind::LockHeld, 0};
    noaction = opts.noaction;
    // Written by the worker and read by the loop below, so it has to be atomic. The worker refers
    // to this local variable, which stays alive because of the join before the return.
    std::atomic<bool> done = false;
    std::thread worker([&] {
      work_(printer_);
      done = true;
    });
    bool seen = false;
    while (!done) {
      // FALSE makes this return at once when nothing is waiting; a blocking call could sleep on
      // after the worker has finished.
      g_main_context_iteration(nullptr, FALSE);
      // The hook runs at most once, and not at all if the work ends before the loop first looks. A
      // test that relies on it must therefore give the worker something that takes time.
      if (!seen && during_) {
        during_();
        seen = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    unlockme();
    // Reported after the join, on the thread that called doit, with a result of 0 counting as
    // success.
    printer_.finished(res == 0);
    return {JobOutcome::Kind::Finished, res};
  }
  int wait() override { return res; }
  bool noaction = false;

 private:
  ViewModel& printer_;
  Work work_;
  std::function<void()> during_;
};

// One window for the suite, on the fixture project WEBT (Ruth and Jonah).
class GtkStatus : public ::testing::Test {
 protected:
  // The window is opened once and shared by the tests of this suite, so what one test changes is
  // seen by the next unless SetUp or the test itself puts it back.
  static void SetUpTestSuite() {
    window_ = new fixtures::FixtureWindow(fixtures::openFixtureWindow(out_, withJob()));
    gtk_window_resize(GTK_WINDOW(v().mw), 1100, 820);
    gtk_widget_show(v().mw);
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  // Puts back the book, chapters, fonts, print counter and print callback, which the tests alter.
  // Settings not listed here, such as c_noupdate, are left to the test that changes them.
  void SetUp() override {
    v().set("r_book", "single");
    v().set("ecb_book", "RUT");
    v().set("t_chapfrom", "");
    v().set("t_chapto", "");
    for (auto id : BodyFontIds) v().set(id, FontRef("DejaVu Serif"));
    v().set("_printcount", "");
    // Clearing the field alone would leave the buttons as the last test left them; the call below,
    // with no text, makes their sensitivity follow the cleared reasons.
    v().printReason = 0;
    v().setPrintBtnStatus(printreason::NoProject);
    // Without a callback there is nothing to print with, so a test that prints has to install its
    // own, mostly through fakePrinting.
    v().callback.reset();
    jobs_ = 0;
    out_.str("");
  }
  static GtkViewModel& v() { return *window_->view; }
  static GObject* w(const char* id) { return v().object(id); }

  // A print callback whose jobs run `work` on their worker and call
  // `during` once while it runs.
  void fakePrinting(WorkerJob::Work work = [](ViewModel&) {}, std::function<void()> during = {}) {
    // Both functions are captured by value because the callback outlives this call. A new job is
    // made for each print that gets this far, so jobs_ tells a print that ran from one refused
    // earlier.
    v().callback = PrintCallback("/scripts", "/macros", nullptr,
                                 [this, work, during](ViewModel& printer, const PrintJobSpec&) {
                                   ++jobs_;
                                   return std::make_unique<WorkerJob>(printer, work, during);
                                 });
  }
  void clickPrint() {
    // The signal handler runs before gtk_button_clicked returns; the pump afterwards carries out
    // calls that are still queued.
    gtk_button_clicked(GTK_BUTTON(w("b_print")));
    guitesting::pump();
  }

  static inline fixtures::FixtureWindow* window_ = nullptr;
  static inline std::ostringstream out_;
  int jobs_ = 0;
};

TEST_F(GtkStatus, StatusLineAndItsDismissButton) {
  // The doubled backslashes make this escape text, thirteen characters long, and not two Arabic
  // letters. Such codes turn the button's label into the copying one and are what the click puts
  // on the clipboard.
  v().doStatus("\\u0633 \\u0644");
  guitesting::pump();
  EXPECT_EQ(labelOf(w("btn_dismissStatusLine")), " Copy to Clipboard ");
  EXPECT_TRUE(visible(w("bx_statusMsgBar")));
  picture(v().mw, "status_charcodes");
  gtk_button_clicked(GTK_BUTTON(w("btn_dismissStatusLine")));
  guitesting::pump();
  EXPECT_FALSE(visible(w("bx_statusMsgBar")));
  // The returned string belongs to the caller and is null when the clipboard holds no text, hence
  // the assertion before it is compared and the g_free after.
  gchar* clip = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  ASSERT_TRUE(clip);
  EXPECT_STREQ(clip, "\\u0633 \\u0644");
  g_free(clip);

  v().doStatus("x");
  EXPECT_EQ(labelOf(w("btn_dismissStatusLine")), "Dismiss");
  EXPECT_TRUE(visible(w("bx_statusMsgBar")));
  gtk_button_clicked(GTK_BUTTON(w("btn_dismissStatusLine")));
  EXPECT_FALSE(visible(w("bx_statusMsgBar")));
  // Shows the bar again first, so that the empty text is what hides it.
  v().doStatus("x");
  v().doStatus("");
  EXPECT_FALSE(visible(w("bx_statusMsgBar")));
}

TEST_F(GtkStatus, ReasonsKeepPrintAndSaveInsensitiveUntilTheLastGoes) {
  v().setPrintBtnStatus(printreason::NoProject, "No project set");
  v().setPrintBtnStatus(printreason::FontsNotSet, "Font(s) not set");
  // Two reasons are raised and the first is lifted, so only FontsNotSet may remain: the buttons
  // stay insensitive and its text stays on the line.
  v().setPrintBtnStatus(printreason::NoProject);
  EXPECT_EQ(v().printReason, printreason::FontsNotSet);
  EXPECT_FALSE(sensitive(w("b_print")));
  EXPECT_FALSE(sensitive(w("btn_saveConfig")));
  EXPECT_EQ(settingText(v().get("l_statusLine")), "Font(s) not set");
  guitesting::pump();
  picture(v().mw, "status_fonts_not_set");
  // The last reason goes, which frees both buttons and also hides the status bar.
  v().setPrintBtnStatus(printreason::FontsNotSet);
  EXPECT_TRUE(sensitive(w("b_print")));
  EXPECT_TRUE(sensitive(w("btn_saveConfig")));
  EXPECT_FALSE(visible(w("bx_statusMsgBar")));
}

TEST_F(GtkStatus, MissingFontsBlockPrinting) {
  EXPECT_FALSE(v().checkFontsMissing());
  // An empty value unsets one font of the set, and one gap is enough to block printing.
  v().set("bl_fontBI", SettingValue());
  EXPECT_TRUE(v().checkFontsMissing());
  EXPECT_EQ(v().printReason, printreason::FontsNotSet);
  EXPECT_FALSE(sensitive(w("b_print")));
  v().set("bl_fontBI", FontRef("DejaVu Serif", "Bold Italic"));
  EXPECT_FALSE(v().checkFontsMissing());
  EXPECT_TRUE(sensitive(w("b_print")));
}

TEST_F(GtkStatus, PrintButtonRunsTheJobWithItsWorkOnAWorkerThread) {
  bool duringSpinning = false;
  std::string duringStage;
  fakePrinting(
      [](ViewModel& printer) {
        // The job's passes report through the window from the worker.
        printer.incrementProgress(false, JobStage::LayingOut, 0);
        // The later step carries the number 1, which is what the hook finds in the placeholder as
        // "Redoing layout 1...".
        printer.incrementProgress(false, JobStage::LayingOut, 1);
        // Keeps the worker busy for 150 ms, well past the 50 ms the hook waits, so the hook looks
        // at the window while the run is still going on.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
      },
      [&] {
        // Gives the worker time to post its steps; the pump that follows then applies them to the
        // widgets.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        guitesting::pump();
        // The values are kept in local variables and checked after the click, when the spinner
        // itself has already stopped.
        duringSpinning = spinning(w("spin_preview"));
        duringStage = placeholderOf(w("t_find"));
        picture(v().mw, "print_during");
      });
  picture(v().mw, "print_before");
  clickPrint();
  EXPECT_EQ(jobs_, 1);
  EXPECT_TRUE(duringSpinning);
  EXPECT_EQ(duringStage, "Redoing layout 1...");
  EXPECT_FALSE(spinning(w("spin_preview")));
  EXPECT_DOUBLE_EQ(gtk_entry_get_progress_fraction(GTK_ENTRY(w("t_find"))), 0);
  EXPECT_EQ(placeholderOf(w("t_find")), "Search for settings");  // the last stage's text goes with the run
  EXPECT_EQ(settingText(v().get("_printcount")), "1");
  EXPECT_EQ(settingText(v().get("l_updateDelay")), "(3s delay)");  // the initial value as the store keeps it
  EXPECT_FALSE(isLocked());
  EXPECT_TRUE(sensitive(w("b_print")));
  picture(v().mw, "print_after");
}

TEST_F(GtkStatus, PrintReturnsFromTheSecondaryTextWithoutPrinting) {
  fakePrinting();
  // The label, the two buttons and otherDiglot are set by hand to the state the window has while
  // the secondary text is open.
  gtk_button_set_label(GTK_BUTTON(w("b_print")), "Return to Primary");
  gtk_widget_show(GTK_WIDGET(w("b_print2ndDiglotText")));
  gtk_widget_set_sensitive(GTK_WIDGET(w("b_reprint")), false);
  v().otherDiglot = std::pair<std::string, std::string>("WEBT", "Default");
  clickPrint();
  EXPECT_EQ(jobs_, 0);
  // The stored pair is used up by the return, so the next click prints again.
  EXPECT_FALSE(v().otherDiglot);
  EXPECT_EQ(labelOf(w("b_print")), "Print (Make PDF)");
  EXPECT_FALSE(visible(w("b_print2ndDiglotText")));
  EXPECT_TRUE(sensitive(w("b_reprint")));
  // SetUp emptied the counter, and it is still empty: going back to the primary text does not
  // count as a print.
  EXPECT_TRUE(settingText(v().get("_printcount")).empty());
}

TEST_F(GtkStatus, RefusedPrintsSayWhyAndLeaveTheWindowUsable) {
  fakePrinting();
  v().set("ecb_book", "GEN");  // WEBT has no Genesis
  clickPrint();
  EXPECT_EQ(settingText(v().get("l_statusLine")), "No books to print");
  EXPECT_TRUE(visible(w("bx_statusMsgBar")));
  EXPECT_FALSE(spinning(w("spin_preview")));
  // A refused print is counted too: this one makes the counter 1, and the refusal over the font
  // below makes it 2, though no job has been made.
  EXPECT_EQ(settingText(v().get("_printcount")), "1");
  picture(v().mw, "print_no_books");

  v().set("ecb_book", "RUT");
  v().set("bl_fontI", SettingValue());
  clickPrint();
  EXPECT_EQ(settingText(v().get("l_statusLine")), "One of more fonts have not been set yet");
  EXPECT_FALSE(spinning(w("spin_preview")));
  EXPECT_EQ(jobs_, 0);
  EXPECT_EQ(settingText(v().get("_printcount")), "2");

  v().set("bl_fontI", FontRef("DejaVu Serif", "Italic"));
  // With the font set again the check lifts the fonts reason, and the third click is the first to
  // reach the job.
  EXPECT_FALSE(v().checkFontsMissing());
  clickPrint();
  EXPECT_EQ(jobs_, 1);
  EXPECT_TRUE(visible(w("vellumix")));
}

// A print folder the project cannot take (a read-only project; here a file
// stands where the folder would be made) is named on the status line, not
// taken for a PDF held open, and nothing prints.
TEST_F(GtkStatus, APrintFolderThatCannotBeMadeIsNamed) {
  fakePrinting();
  const std::filesystem::path cfgPrint = v().printPath().value();
  // The folder may exist from an earlier run, and a file cannot be opened under its name until it
  // is gone. The parent is then created if needed, since opening a stream does not make folders.
  std::filesystem::remove_all(cfgPrint);
  std::filesystem::create_directories(cfgPrint.parent_path());
  { std::ofstream(cfgPrint) << "in the way"; }
  clickPrint();
  // The blocking file is removed before the expectations are checked, because the other tests use
  // the same project.
  std::filesystem::remove(cfgPrint);
  EXPECT_EQ(jobs_, 0);
  // The message names the parent folder, the one in which the print folder would have to be made.
  EXPECT_EQ(settingText(v().get("l_statusLine")),
            "Cannot print: the folder " + cfgPrint.parent_path().string() +
                " cannot be written into. Get write permission for it, or copy the project to a folder you can write "
                "to.");
  EXPECT_TRUE(visible(w("bx_statusMsgBar")));
  EXPECT_FALSE(spinning(w("spin_preview")));
  picture(v().mw, "print_folder_not_writable");
}

TEST_F(GtkStatus, AJobThatCannotStartShowsTheErrorBoxAndFreesTheLock) {
  // The return type is written out because the body only throws; the lambda would otherwise be
  // deduced to return void and not fit the callback.
  v().callback = PrintCallback("/scripts", "/macros", nullptr, [](ViewModel&, const PrintJobSpec&) -> std::unique_ptr<PrintJob> {
    throw SyntaxError("Unknown marker \\zq");
  });
  // The answer has to be arranged before the click, because the dialog opens during the click and
  // waits for a response.
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  clickPrint();
  ASSERT_TRUE(seen->answered);
  EXPECT_EQ(seen->text,
            "Failed due to an error in the generated USFM file.\nRun the Basic Checks in Lumora and try again.\n\n"
            "vellumix::SyntaxError: Unknown marker \\zq");
  // The error comes while the job is being made, before there is a job to release anything, so
  // these checks show that the failure path itself leaves the lock free and the window reset.
  EXPECT_FALSE(isLocked());
  EXPECT_EQ(placeholderOf(w("t_find")), "Search for settings");
  EXPECT_FALSE(spinning(w("spin_preview")));
  EXPECT_TRUE(visible(w("vellumix")));
  EXPECT_TRUE(sensitive(w("b_print")));
}

TEST_F(GtkStatus, AnErrorInsideThePrintActionReachesTheErrorBox) {
  fakePrinting();
  v().set("t_chapfrom", "one");  // no chapter number: working out the books fails
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  clickPrint();
  ASSERT_TRUE(seen->answered);
  // Only the error's type name is looked for, so the rest of the wording may change without
  // breaking this test.
  EXPECT_NE(seen->text.find("vellumix::InvalidSettingError: "), std::string::npos) << seen->text;
  EXPECT_FALSE(spinning(w("spin_preview")));
  EXPECT_EQ(jobs_, 0);
  EXPECT_TRUE(visible(w("vellumix")));
}

TEST_F(GtkStatus, ProgressStepsPostedFromAWorkerRunOnTheGuiThread) {
  GtkEntry* find = GTK_ENTRY(w("t_find"));
  gtk_entry_set_progress_fraction(find, 0);
  // The GUI thread is held in join while the worker runs, so the main loop does not turn and the
  // steps pile up in its queue: twenty for Processing and one for None.
  std::thread worker([] {
    for (int i = 0; i < 20; ++i) v().incrementProgress(false, JobStage::Processing);
    v().incrementProgress(false, JobStage::None);
  });
  worker.join();
  EXPECT_DOUBLE_EQ(gtk_entry_get_progress_fraction(find), 0);  // nothing changed off the GUI thread
  guitesting::pump();
  EXPECT_NEAR(gtk_entry_get_progress_fraction(find), 0.677, 0.001);  // 21 steps
  // The None step came last and leaves no stage text behind.
  EXPECT_EQ(placeholderOf(w("t_find")), "");
  // A failed run also has to bring the bar back to zero.
  v().finished(false);
  guitesting::pump();
  EXPECT_DOUBLE_EQ(gtk_entry_get_progress_fraction(find), 0);
}

TEST_F(GtkStatus, StatusAndErrorsFromAWorkerWaitForTheGuiThread) {
  // The status and any waiting errors of earlier tests are cleared, so that what is found below
  // can only come from the worker.
  v().doStatus("");
  v().takePendingErrors();
  std::thread worker([] {
    v().doStatus("From the worker");
    v().doError("Worker failed", std::string("details"));
  });
  worker.join();
  // Joining the worker is not enough to show its text; the main loop has to turn first.
  EXPECT_FALSE(visible(w("bx_statusMsgBar")));
  guitesting::pump();
  EXPECT_EQ(settingText(v().get("l_statusLine")), "From the worker");
  EXPECT_TRUE(visible(w("bx_statusMsgBar")));
  // The error is held in the window's list instead of opening a box, and taking the list empties
  // it for the tests that follow.
  std::vector<PendingError> parked = v().takePendingErrors();
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_EQ(parked[0].text, "Worker failed");
  EXPECT_EQ(parked[0].secondary, std::optional<std::string>("details"));
  EXPECT_FALSE(parked[0].opts.threaded);
}

// With c_noupdate on, an error switches it off and remembers the pause. The successful print ends
// the pause and switches the setting on again, so both are checked before and after.
TEST_F(GtkStatus, AnErrorPausesLayoutOnlyModeUntilAPrintSucceeds) {
  v().set("c_noupdate", true);
  auto seen = guitesting::answerNextDialog(GTK_RESPONSE_OK);
  v().doError("Something failed");
  ASSERT_TRUE(seen->answered);
  EXPECT_TRUE(v().noUpdatePaused());
  EXPECT_FALSE(truthy(v().get("c_noupdate")));
  fakePrinting();
  clickPrint();
  EXPECT_EQ(jobs_, 1);
  EXPECT_FALSE(v().noUpdatePaused());
  EXPECT_TRUE(truthy(v().get("c_noupdate")));
  // SetUp does not reset this setting, so it is switched off here for the tests after this one.
  v().set("c_noupdate", false);
}

// ---- a real print ----

TEST(GtkStatusPrint, ThePrintButtonMakesThePdfOfTheSampleProject) {
  fs::path tmp = testsupport::sampleTree("gtkstatus");
  std::ostringstream out;
  std::shared_ptr<GtkViewModel> view = fixtures::startSampleWindow(tmp, out);
  ASSERT_TRUE(view) << out.str();
  PrintJobSpec spec = testsupport::printSpec();
  // No job factory is given, unlike in the tests above, so the callback makes its own print job
  // from the sample's folders and arguments.
  view->callback = PrintCallback(spec.scriptsdir, spec.macrosdir, spec.args);
  gtk_window_resize(GTK_WINDOW(view->mw), 1100, 820);
  gtk_widget_show(view->mw);
  std::vector<std::string> names = view->baseTeXPDFnames();
  // An assertion and not an expectation, because names[0] is read on the next line.
  ASSERT_EQ(names.size(), 1u);
  // The PDF is expected beside the print folder, not inside it, under the base name the window
  // gives.
  fs::path pdf = view->printPath().value().parent_path() / (names[0] + ".pdf");
  gtk_button_clicked(GTK_BUTTON(view->object("b_print")));
  guitesting::pump();
  EXPECT_TRUE(fs::exists(pdf)) << out.str();
  EXPECT_FALSE(isLocked());
  EXPECT_FALSE(spinning(view->object("spin_preview")));
  EXPECT_DOUBLE_EQ(gtk_entry_get_progress_fraction(GTK_ENTRY(view->object("t_find"))), 0);
  EXPECT_EQ(settingText(view->get("_printcount")), "1");
  picture(view->mw, "print_sample_after");
}

}  // namespace
}  // namespace vellumix
