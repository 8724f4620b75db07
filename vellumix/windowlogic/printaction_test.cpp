// The Print action's decisions and its order of steps, over a plain model,
// MemoryUiPort and a host that records what the window would do.
#include "vellumix/windowlogic/printaction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/model/joblock.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_debug.h"
#include "vellumix/windowlogic/uiport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// ---- print-blocking reasons ----

TEST(PrintReason, SetsAndClearsBitsAndTheStatusLineAsTheTableSays) {
  // The bits form a mask, so the wanted reason follows from bit arithmetic: 4 with bit 2 set is 6,
  // and 5 with bit 1 cleared is 4, which is not 0 and so leaves the status line unchanged.
  const struct {
    int reason, bit;
    std::string text;
    int want;
    std::optional<std::string> status;
  } cases[] = {
      {0, 1, "No project set", 1, "No project set"},
      {1, 1, "", 0, ""},                             // the last reason goes: the status line is emptied
      {5, 1, "", 4, std::nullopt},                   // one of several: the status line stays
      {4, 2, "No Config found for diglot: Draft", 6, "No Config found for diglot: Draft"},
      {0, 4, "", 0, ""},                             // clearing a bit that is not set
      {4, 4, "Font(s) not set", 4, "Font(s) not set"},
  };
  for (const auto& c : cases) {
    PrintReasonChange got = printReasonChange(c.reason, c.bit, c.text);
    EXPECT_EQ(got.reason, c.want) << c.reason << "/" << c.bit << " " << c.text;
    EXPECT_EQ(got.status, c.status) << c.reason << "/" << c.bit << " " << c.text;
    EXPECT_EQ(got.printable(), c.want == 0);
  }
}

// The mask runs 0, 4, 5 and back to 4. Clearing the project bit removes only that bit, so the font
// reason alone still blocks printing.
TEST(PrintReason, ClearingTheProjectReasonWhileFontsAreMissingKeepsPrintingBlocked) {
  PrintReasonChange a = printReasonChange(0, printreason::FontsNotSet, "Font(s) not set");
  PrintReasonChange b = printReasonChange(a.reason, printreason::NoProject, "No project set");
  PrintReasonChange c = printReasonChange(b.reason, printreason::NoProject, "");
  EXPECT_EQ(c.reason, printreason::FontsNotSet);
  EXPECT_FALSE(c.printable());
  EXPECT_FALSE(c.status);  // "No project set" was shown last and stays until a text replaces it
}

// The same two reasons in the other order: 0, 1, 5, then 4. The end mask is the same as in the
// test above, but here the text shown last belongs to the reason that remains.
TEST(PrintReason, ClearingTheProjectReasonLeavesTheFontReasonInTheStatusLine) {
  PrintReasonChange a = printReasonChange(0, printreason::NoProject, "No project set");
  PrintReasonChange b = printReasonChange(a.reason, printreason::FontsNotSet, "Font(s) not set");
  PrintReasonChange c = printReasonChange(b.reason, printreason::NoProject, "");
  EXPECT_EQ(b.status, std::optional<std::string>("Font(s) not set"));
  EXPECT_EQ(c.reason, printreason::FontsNotSet);
  EXPECT_FALSE(c.status);
}

// ---- status line ----

TEST(StatusLine, CharacterCodesGetTheCopyButtonAndOtherTextsDismiss) {
  // The doubled backslash in the source is one backslash in the text, so the first row holds the
  // six characters of an escape and not the letter it stands for.
  const struct {
    std::string text, label;
    bool shown;
  } cases[] = {
      {"\\u0633", " Copy to Clipboard ", true},
      {"\\u0633 \\u0644", " Copy to Clipboard ", true},
      {"x", "Dismiss", true},
      {"\\U0633", "Dismiss", true},  // only a small "u"
      {"u0633", "Dismiss", true},
      {"", "Dismiss", false},
  };
  // The label is filled in even for the empty text, whose bar stays hidden; only `shown` tells the
  // two "Dismiss" cases apart.
  for (const auto& c : cases) {
    StatusLineView v = statusLineView(c.text);
    EXPECT_EQ(v.text, c.text);
    EXPECT_EQ(v.dismissLabel, c.label) << c.text;
    EXPECT_EQ(v.shown, c.shown) << c.text;
  }
}

TEST(StatusLine, DismissHidesTheBarAndHandsCharacterCodesToTheClipboard) {
  MemoryUiPort ui;
  ui.add("l_statusLine");
  ui.add("bx_statusMsgBar");
  ui.set("l_statusLine", "\\u0633");
  EXPECT_EQ(dismissStatus(ui), std::optional<std::string>("\\u0633"));
  EXPECT_FALSE(ui.isVisible("bx_statusMsgBar"));
  // The first dismissal left the bar hidden, so it is shown again here; otherwise the last check
  // would pass even if a plain text did not hide it.
  ui.setVisible("bx_statusMsgBar", true);
  ui.set("l_statusLine", "Printing busy");
  EXPECT_EQ(dismissStatus(ui), std::nullopt);
  EXPECT_FALSE(ui.isVisible("bx_statusMsgBar"));
}

// ---- texts ----

TEST(PrintActionTexts, FontsAreCheckedInOrder) {
  EXPECT_EQ(firstMissingFont([](std::string_view) { return true; }), std::nullopt);
  // Regular and bold count as set, italic and bold italic do not. Both of the latter are missing,
  // and the answer is the one that stands earlier in `BodyFontIds`.
  EXPECT_EQ(firstMissingFont([](std::string_view id) { return id != "bl_fontI" && id != "bl_fontBI"; }),
            std::optional<std::string_view>("bl_fontI"));
}

TEST(PrintActionTexts, DelayAndPrintCount) {
  EXPECT_EQ(updateDelayText(SettingValue()), "(3.0s delay)");
  EXPECT_EQ(updateDelayText("2.5"), "(2.5s delay)");
  // The count is read as a number before 1 is added, so "3.0" gives 4, while "many" cannot be
  // read, counts as 0 and gives 1.
  const struct {
    SettingValue count;
    int want;
  } counts[] = {{SettingValue(), 1}, {"", 1}, {"0", 1}, {"41", 42}, {"3.0", 4}, {"many", 1}};
  for (const auto& c : counts) EXPECT_EQ(nextPrintCount(c.count), c.want) << settingText(c.count);
}

TEST(PrintActionTexts, LockedPdfQuestionLineByLine) {
  EXPECT_EQ(std::string(LockedPdfTitle), "Cannot update PDF file while it is locked!");
  // The runs of spaces before the line breaks are part of the text, so trimming them on either
  // side makes this comparison fail.
  EXPECT_EQ(lockedPdfQuestion("WEBT_Default_RUT_vlmx.pdf"),
            "Please close the file in your PDF viewer.                         \n"
            "\n"
            "WEBT_Default_RUT_vlmx.pdf\n"
            "\n"
            " Note: It is better to use the Preview Pane.                                 \n"
            " See 'Show PDF' options on the Vellumix menu.                                \n"
            "\n"
            "       Do you want to try again?");
}

TEST(PrintActionTexts, AGeneratedTextErrorExplainsItselfAndOthersNameTheFailure) {
  // The kind carries its namespace, which is why the message function has to find SyntaxError
  // within the name and cannot compare the whole of it.
  EXPECT_EQ(exceptionKind(SyntaxError("bad marker")), "vellumix::SyntaxError");
  EXPECT_EQ(printFailureMessage(exceptionKind(SyntaxError("bad marker \\zz")), "bad marker \\zz"),
            "Failed due to an error in the generated USFM file.\n"
            "Run the Basic Checks in Lumora and try again.\n"
            "\n"
            "vellumix::SyntaxError: bad marker \\zz");
  // This kind does not name a SyntaxError, so the advice about the generated file is left out, but
  // the closing "<kind>: <what>" line is built the same way.
  EXPECT_EQ(printFailureMessage(exceptionKind(MissingFileError("no macros")), "no macros"),
            "The print could not be started.\n\nvellumix::MissingFileError: no macros");
}

// ---- locked PDF ----

TEST(LockedPdf, AnOpenableOrMissingFileIsFreeAndARefusedOneIsLocked) {
  testsupport::TempDir dir;
  fs::path pdf = dir / "a.pdf";
  EXPECT_TRUE(pdfWritable(pdf));  // missing
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next probe opens it.
  std::ofstream(pdf) << "%PDF-1.4\n";
  EXPECT_TRUE(pdfWritable(pdf));
  // Eight characters and a line feed make 9 bytes; a probe that truncated the file would leave 0.
  EXPECT_EQ(fs::file_size(pdf), 9u);  // opened for appending, nothing written
  // A directory cannot be opened for writing either, but the cause is not a lack of permission, so
  // it must raise an error and not be reported as a locked PDF.
  EXPECT_THROW_MSG(pdfWritable(dir.path()), FileAccessError,
                   "Cannot open " + dir.path().string() + ": Is a directory");
  // The superuser can open a read-only file for writing, so the last check would fail there. The
  // skip stands this late so that the checks above still run for every user.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold for the superuser";
  // Without a further option this replaces all permission bits, so owner read is the only one left
  // and opening for appending is refused.
  fs::permissions(pdf, fs::perms::owner_read);
  EXPECT_FALSE(pdfWritable(pdf));
}

// ---- layout-only mode ----

TEST(LayoutOnly, PauseDecision) {
  testsupport::TempDir dir;
  // `age` is in seconds before now, so a larger number means an older file. The time is set after
  // the temporary stream has closed, because the write itself would otherwise stamp the file as
  // new.
  auto touch = [&](const std::string& name, const std::string& content, int age) {
    fs::path p = dir / name;
    std::ofstream(p) << content;
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return p;
  };
  // The ages put the files in a fixed order, oldest first: both xdv files at 100, the old script
  // at 80, the PDF at 50, the new script at 10. The wide gaps keep the comparison independent of
  // the file system's time resolution.
  fs::path xdv = touch("job.xdv", "xdv", 100), empty = touch("empty.xdv", "", 100);
  fs::path pdf = touch("job.pdf", "pdf", 50), oldScript = touch("old.py", "#", 80), newScript = touch("new.py", "#", 10);
  // The rows fill `PauseFacts` in field order. Without a script the new books decide. With one, an
  // existing PDF is compared with the script and that answer replaces the one for new books; when
  // there is no PDF, a missing or empty xdv asks for the pause.
  const struct {
    const char* name;
    PauseFacts facts;
    bool want;
  } cases[] = {
      {"nothing new", {false, false, xdv, pdf, newScript}, false},
      {"new books", {true, false, xdv, pdf, oldScript}, true},
      {"script without pdf, xdv there", {false, true, xdv, dir / "none.pdf", newScript}, false},
      {"script without pdf, xdv missing", {false, true, dir / "none.xdv", dir / "none.pdf", oldScript}, true},
      {"script without pdf, xdv empty", {false, true, empty, dir / "none.pdf", oldScript}, true},
      {"script newer than pdf", {false, true, xdv, pdf, newScript}, true},
      {"script older than pdf", {false, true, empty, pdf, oldScript}, false},  // the PDF decides alone
      {"new books, script older than pdf", {true, true, xdv, pdf, oldScript}, false},
      {"missing script", {false, true, xdv, pdf, dir / "none.py"}, false},
  };
  // The case name is printed with a mismatch, since two path-laden rows are hard to tell apart by
  // their values.
  for (const auto& c : cases) EXPECT_EQ(pauseNeeded(c.facts), c.want) << c.name;
}

TEST(LayoutOnly, PausingTwiceAndUnpausingOnceRestoresTheFirstValue) {
  NoUpdatePause p;
  // The check box was on: the pause keeps that true for later and returns false as the value to
  // show.
  EXPECT_EQ(p.pause(true), std::optional<bool>(false));
  EXPECT_TRUE(p.mixed());
  // The argument is what the check box shows during the pause. Were it saved, the true of the
  // first call would be lost and the next line would give back false.
  EXPECT_EQ(p.pause(false), std::nullopt);  // already paused
  EXPECT_EQ(p.unpause(), std::optional<bool>(true));
  EXPECT_FALSE(p.mixed());
  // The first `unpause` ended the mixed state, so a second one must not hand out the saved value
  // again.
  EXPECT_EQ(p.unpause(), std::nullopt);
  // A check box that was off shows no mixed state, and there is nothing to end.
  EXPECT_EQ(p.pause(false), std::optional<bool>(false));
  EXPECT_FALSE(p.mixed());
  EXPECT_EQ(p.unpause(), std::nullopt);
}

// ---- progress ----

TEST(RunProgress, StepsCloseInOnTheFullBar) {
  double v = 0;
  // 0 lies below 0.1, so the first step is the fixed one to 0.1 and not a twentieth of the rest,
  // which would give 0.05.
  v = nextProgress(v);
  EXPECT_DOUBLE_EQ(v, 0.1);
  // The count starts at 1 because one step is already taken, which makes 20 in all. These 19 each
  // leave 95% of the remaining distance: 0.145 after the first, then 0.18775, and 1 - 0.9 *
  // 0.95^19, about 0.660, at the end.
  for (int i = 1; i < 20; ++i) v = nextProgress(v);
  EXPECT_NEAR(v, 0.66, 0.01);
}

TEST(RunProgress, StageTexts) {
  // Only a run above 0 is named as a redo, so the same stage with run 0 gets the plain text on the
  // next line.
  EXPECT_EQ(stageText(JobStage::LayingOut, 2), "Redoing layout 2...");
  EXPECT_EQ(stageText(JobStage::LayingOut, 0), "Laying out...");
  EXPECT_EQ(stageText(JobStage::None), "");
  EXPECT_EQ(stageText(JobStage::GatheringPics), "Gathering pics...");
  EXPECT_EQ(stageText(JobStage::Processing), "Processing...");
  EXPECT_EQ(stageText(JobStage::MakingPdf), "Making PDF...");
  EXPECT_EQ(stageText(JobStage::Finishing), "Finishing...");
  EXPECT_EQ(stageText(JobStage::AnalysingLayout), "Analyzing Layout...");
}

// ---- the Print action ----

class FakeJob : public PrintJob {
 public:
  // `res` belongs to the base class, so it is assigned in the body; a derived constructor cannot
  // name it in its initializer list.
  explicit FakeJob(int code) { res = code; }
  JobOutcome doit(const JobRunOptions&) override { return {}; }
  int wait() override { return res; }
};

// Records what the window would do.
class RecordingHost : public PrintActionHost {
 public:
  explicit RecordingHost(ViewModel& m) : m_(m) {
    for (auto id : {"l_updateDelay", "fcb_project", "ecb_savedConfig"}) ui_.add(id);
  }
  ViewModel& model() override { return m_; }
  UiPort& ui() override { return ui_; }
  void status(const std::string& text) override { statuses.push_back(text); }
  // Switching on and switching off both count. A run that starts the spinner and stops it gives 2,
  // and 0 shows that it was never touched, which `spinning` alone could not tell.
  void spinner(bool on) override {
    spinning = on;
    ++spinnerCalls;
  }
  void progress(double f) override { fraction = f; }
  void findPlaceholder(const std::string& text) override { placeholder = text; }
  bool fontsMissing() override { return missingFonts; }
  // Each queued entry stands for one Yes and is used up. An empty queue answers No, which ends the
  // action's retries, so a PDF that stays locked cannot keep a test running.
  bool ask(const std::string& title, const std::string&) override {
    asked.push_back(title);
    return answers.empty() ? false : (answers.erase(answers.begin()), true);
  }
  // Held PDFs: how many more probes find each one locked.
  bool pdfFree(const fs::path& pdf) override {
    // The probe is recorded before its result is known, so a repeated try for the same file shows
    // up as a second entry.
    probed.push_back(pdf.filename().string());
    // The key is the bare file name, not the path. With a count of 1 the first probe finds the
    // file locked and lowers the count to 0, and the second finds it free.
    auto it = held.find(pdf.filename().string());
    if (it == held.end() || it->second == 0) return true;
    --it->second;
    return false;
  }
  // Paths are compared by their spelling, so an entry must be written just as the action passes
  // the folder.
  bool canWriteIn(const fs::path& dir) override { return !readOnly.contains(dir); }
  void saveViewerEdits() override {}
  void saveConfig() override { ++saved; }
  void checkUpdates() override {}
  // Pauses, their ends and the results of `finished` go into one list, so that a test can check
  // their order as well as their number. The model's c_noupdate is left as it was.
  void pauseNoUpdate() override { events.push_back("pause"); }
  void unpauseNoUpdate() override { events.push_back("unpause"); }
  void finished(bool passed) override { events.push_back(passed ? "finished" : "failed"); }
  void printError(const std::string& text) override { errors.push_back(text); }
  void returnToPrimary(const std::pair<std::string, std::string>& p) override { returnedTo = p; }
  std::optional<PrintRun> print(bool noaction) override {
    ++prints;
    printedNoaction = noaction;
    // The spinner is off again by the time the action returns, so its state has to be noted here,
    // while the callback runs.
    spinningDuringPrint = spinning;
    // The exception leaves before the lock is taken, so this host never throws while holding it.
    if (throwing) std::rethrow_exception(throwing);
    if (!jobCode) return std::nullopt;
    // An EXPECT is needed here, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(lockme(&lockHolder));  // a job holds the lock while it runs
    PrintRun run{std::make_unique<FakeJob>(*jobCode), {}};
    // The lock is released before the run is handed back, so that the next press in the same test
    // is not answered with Busy.
    unlockme();
    return run;
  }

  std::vector<std::string> statuses, asked, events, errors, probed;
  std::vector<bool> answers;  // the user's answers before the last "No"
  std::map<std::string, int> held;
  std::set<fs::path> readOnly;  // folders that refuse new files
  bool spinning = false, spinningDuringPrint = false, missingFonts = false, printedNoaction = false;
  int spinnerCalls = 0, saved = 0, prints = 0;
  // No progress fraction is negative, so a 0 found after a print proves that the action set it.
  double fraction = -1;
  std::string placeholder;
  std::optional<std::pair<std::string, std::string>> returnedTo;
  // 0 is a job that succeeded and another number one that failed; no value means that the callback
  // starts no job.
  std::optional<int> jobCode = 0;
  // Null by default, which makes `print` go on normally; a test fills it to make the callback
  // fail.
  std::exception_ptr throwing;
  // This is a member and not a local of `print`, so the job whose address is passed to the lock
  // exists for as long as the host does.
  FakeJob lockHolder{0};

 private:
  // The host does not own the model, which must therefore outlive it.
  ViewModel& m_;
  MemoryUiPort ui_;
};

class PrintActionTest : public ::testing::Test {
 protected:
  // Opens a copy in the temporary folder, so prints do not alter the fixture itself, and selects
  // one book. A test that presses without calling this has nothing to print and ends with NoBooks.
  void openWebt() {
    fixtures::copyHostProjects(tree_.path());
    fixtures::openProject(*model_, tree_.path(), "WEBT");
    model_->set("r_book", "single");
    model_->set("ecb_book", "RUT");
  }
  // `other_` is passed by reference, so a test can see after the press whether step 1 cleared it.
  PrintActionEnd press(std::string_view button = "b_print") { return runPrintAction(host_, button, other_); }

  // The order of these members matters. They are built from top to bottom and destroyed in
  // reverse: the stream must exist before the model that is made with it, and the model before the
  // host that refers to it.
  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_);
  RecordingHost host_{*model_};
  std::optional<std::pair<std::string, std::string>> other_;
};

using PrintAction = PrintActionTest;

TEST_F(PrintAction, NoBooksCountsThePrintStopsTheSpinnerAndSavesNothing) {
  model_->set("_printcount", "6");
  EXPECT_EQ(press(), PrintActionEnd::NoBooks);
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"No books to print"});
  // The count goes from 6 to 7 although nothing is printed, because it is raised before the books
  // are looked at.
  EXPECT_EQ(settingText(model_->get("_printcount")), "7");
  EXPECT_FALSE(host_.spinning);
  EXPECT_EQ(host_.spinnerCalls, 2);
  EXPECT_EQ(host_.saved, 0);
  EXPECT_EQ(host_.prints, 0);
  EXPECT_EQ(settingText(host_.ui().get("l_updateDelay")), "(3.0s delay)");
}

TEST_F(PrintAction, MissingFontsStopBeforeSaving) {
  openWebt();
  host_.missingFonts = true;
  EXPECT_EQ(press(), PrintActionEnd::FontsMissing);
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"One of more fonts have not been set yet"});
  // The count had no value, which reads as 0, so this press makes it 1; the fonts too are checked
  // after counting.
  EXPECT_EQ(settingText(model_->get("_printcount")), "1");
  EXPECT_FALSE(host_.spinning);
  EXPECT_EQ(host_.saved, 0);
}

TEST_F(PrintAction, ABusyJobLockOnlySaysSo) {
  FakeJob other(0);
  ASSERT_TRUE(lockme(&other));
  PrintActionEnd end = press();
  // The result is kept and the lock released before the checks, so that a failing one cannot leave
  // it held for the tests that follow.
  unlockme();
  EXPECT_EQ(end, PrintActionEnd::Busy);
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"Printing busy"});
  EXPECT_EQ(host_.spinnerCalls, 0);
  // Unlike the refusals above, Busy is decided before the count is raised and before the spinner
  // starts.
  EXPECT_TRUE(model_->get("_printcount").isNone());
}

TEST_F(PrintAction, AnotherPrintOfTheConfigurationIsRefusedBeforeSaving) {
  openWebt();
  fs::create_directories(model_->printPath().value());
  std::optional<PrintFolderLock> other = PrintFolderLock::tryTake(model_->printPath().value());
  ASSERT_TRUE(other);
  EXPECT_EQ(press(), PrintActionEnd::Busy);
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"Another print of WEBT/Default is running"});
  EXPECT_EQ(host_.saved, 0);
  EXPECT_EQ(host_.prints, 0);
  EXPECT_FALSE(host_.spinning);
  // Gives the folder back. The same press now goes through, which shows that the held folder was
  // the only thing in its way.
  other.reset();
  EXPECT_EQ(press(), PrintActionEnd::Printed);
  // The total over both presses is 1, so the refused one added no save.
  EXPECT_EQ(host_.saved, 1);
}

TEST_F(PrintAction, TheSecondaryTextReturnsToThePrimaryWithoutPrinting) {
  other_ = std::pair<std::string, std::string>("WEBT", "Default");
  EXPECT_EQ(press("b_print"), PrintActionEnd::ReturnedToPrimary);
  EXPECT_EQ(host_.returnedTo, (std::pair<std::string, std::string>("WEBT", "Default")));
  EXPECT_FALSE(other_);
  EXPECT_EQ(host_.prints, 0);
  EXPECT_EQ(host_.spinnerCalls, 0);
  // The secondary text's own button prints it.
  other_ = std::pair<std::string, std::string>("WEBT", "Default");
  // Step 1 depends on the pressed button: with this one the action carries on, leaves `other_`
  // alone and stops only because no book is chosen.
  press("b_print2ndDiglotText");
  EXPECT_TRUE(other_);
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"No books to print"});
}

TEST_F(PrintAction, APrintSavesFirstAndUnpausesOnSuccessOrPausesOnFailure) {
  openWebt();
  model_->set("c_noupdate", true);
  EXPECT_EQ(press(), PrintActionEnd::Printed);
  EXPECT_EQ(host_.saved, 1);
  EXPECT_EQ(host_.prints, 1);
  // c_noupdate was set above and is expected to reach the callback. The pause recorded in this run
  // does not change it, since this host only notes the call.
  EXPECT_TRUE(host_.printedNoaction);
  EXPECT_TRUE(host_.spinningDuringPrint);
  EXPECT_FALSE(host_.spinning);
  EXPECT_EQ(host_.fraction, 0);
  EXPECT_EQ(host_.placeholder, "Processing...");
  EXPECT_TRUE(fs::is_directory(model_->printPath().value()));
  // The books are new to the print folder: the texts are prepared again.
  EXPECT_EQ(host_.events, (std::vector<std::string>{"pause", "unpause"}));
  host_.events.clear();
  // A job that ran but failed still ends as a print. The first "pause" comes from the preparation
  // check before the run, the second from the failure, where a success would record "unpause".
  host_.jobCode = 1;
  press();
  EXPECT_EQ(host_.events, (std::vector<std::string>{"pause", "pause"}));
  host_.events.clear();
  host_.jobCode = std::nullopt;  // the callback started no job
  press();
  EXPECT_EQ(host_.events, (std::vector<std::string>{"pause", "unpause"}));
  // Each of the three presses was counted, including the failed job and the one that started none.
  EXPECT_EQ(settingText(model_->get("_printcount")), "3");
}

TEST_F(PrintAction, AFailingStartShowsItsMessageAndPutsEverythingRight) {
  openWebt();
  host_.throwing = std::make_exception_ptr(SyntaxError("Unknown marker \\zq"));
  FakeJob stale(0);
  ASSERT_TRUE(lockme(&stale));  // as a job that failed while holding it would leave it
  unlockme();
  EXPECT_EQ(press(), PrintActionEnd::Failed);
  ASSERT_EQ(host_.errors.size(), 1u);
  EXPECT_EQ(host_.errors[0],
            "Failed due to an error in the generated USFM file.\nRun the Basic Checks in Lumora and try again.\n\n"
            "vellumix::SyntaxError: Unknown marker \\zq");
  EXPECT_FALSE(isLocked());
  // The search field gets its usual prompt back, so no stage text of a print that never ran is
  // left in it.
  EXPECT_EQ(host_.placeholder, "Search for settings");
  EXPECT_FALSE(host_.spinning);
  EXPECT_EQ(host_.events.back(), "pause");
  EXPECT_EQ(host_.saved, 1);  // saved before the start was tried
}

TEST_F(PrintAction, AnErrorBeforeTheCallbackStillStopsTheSpinner) {
  openWebt();
  model_->set("r_book", "single");
  model_->set("t_chapfrom", "one");  // a chapter that is no number
  // Only exceptions from the print callback are turned into the end Failed; one raised earlier
  // leaves the action and reaches the caller. The two spinner calls below show that it was stopped
  // on the way out.
  EXPECT_THROW(press(), InvalidSettingError);
  EXPECT_FALSE(host_.spinning);
  EXPECT_EQ(host_.spinnerCalls, 2);
}

TEST_F(PrintAction, ALockedPdfIsAskedAboutAndGivingUpSavesNothing) {
  openWebt();
  // With this setting the list of names has a second entry, the difference PDF, which the locked
  // test must cover as well.
  model_->set("c_createDiff", true);
  std::vector<std::string> names = model_->baseTeXPDFnames(std::nullopt, true);
  ASSERT_EQ(names.size(), 2u);
  // The PDFs lie in the project's print folder, one level above the configuration's own.
  fs::path prjPrint = model_->printPath().value().parent_path();
  fs::create_directories(prjPrint);
  // Only the difference PDF is held: it is tested too.
  for (const auto& n : names) std::ofstream(prjPrint / (n + ".pdf")) << "%PDF";
  // 5 is more than the probes this test makes, so the file never becomes free and only the answer
  // No can end the questions.
  host_.held[names[1] + ".pdf"] = 5;
  host_.answers = {true};  // "Yes" once, then "No"
  EXPECT_EQ(press(), PrintActionEnd::PdfLocked);
  // The first file is free and is probed once. The second is locked, the Yes probes that file
  // again without going back to the start of the list, and the No ends it: three probes and two
  // questions.
  EXPECT_EQ(host_.probed, (std::vector<std::string>{names[0] + ".pdf", names[1] + ".pdf", names[1] + ".pdf"}));
  EXPECT_EQ(host_.asked, std::vector<std::string>(2, "Cannot update PDF file while it is locked!"));
  EXPECT_EQ(host_.statuses, std::vector<std::string>{"Close the old PDF file before you try again."});
  EXPECT_EQ(host_.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(host_.saved, 0);
  EXPECT_EQ(host_.prints, 0);
  EXPECT_FALSE(host_.spinning);
}

TEST_F(PrintAction, APdfFreedWhileAskingIsPrinted) {
  openWebt();
  std::string name = model_->baseTeXPDFnames().front() + ".pdf";
  fs::path prjPrint = model_->printPath().value().parent_path();
  fs::create_directories(prjPrint);
  std::ofstream(prjPrint / name) << "%PDF";
  // Locked for one probe only: the question is asked once, the Yes probes again with the count at
  // 0, and the print goes on.
  host_.held[name] = 1;
  host_.answers = {true};
  EXPECT_EQ(press(), PrintActionEnd::Printed);
  EXPECT_EQ(host_.asked.size(), 1u);
  EXPECT_EQ(host_.prints, 1);
}

// A print folder that cannot be written into is named as such, whether or
// not a PDF lies in it, and nothing is saved or printed; the question about
// a PDF held open is not asked.
TEST_F(PrintAction, AFolderThatCannotBeWrittenIsNamedNotTakenForALockedPdf) {
  openWebt();
  const fs::path cfgPrint = model_->printPath().value();
  const fs::path prjPrint = cfgPrint.parent_path();
  const std::string pdf = model_->baseTeXPDFnames().front() + ".pdf";
  // The rows cover the project's folder with and without a PDF in it, and then the configuration's
  // folder, so both folders have to be checked.
  const struct {
    fs::path folder;
    bool withPdf;
  } cases[] = {{prjPrint, true}, {prjPrint, false}, {cfgPrint, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    fs::create_directories(cfgPrint);
    if (c.withPdf) std::ofstream(prjPrint / pdf) << "%PDF";
    // With a PDF present it is also marked as held, so probing it would bring up the question. The
    // empty `asked` below thus shows that the folder is checked first.
    host_.held[pdf] = c.withPdf ? 1 : 0;
    host_.readOnly = {c.folder};
    // Only the statuses start afresh for each row. The questions, saves and prints are never
    // reset, so their checks hold for all rows up to this one.
    host_.statuses.clear();
    EXPECT_EQ(press(), PrintActionEnd::FolderReadOnly);
    EXPECT_EQ(host_.statuses, std::vector<std::string>{"Cannot print: the folder " + c.folder.string() +
                                                       " cannot be written into. Get write permission for it, or "
                                                       "copy the project to a folder you can write to."});
    EXPECT_TRUE(host_.asked.empty());
    EXPECT_EQ(host_.saved, 0);
    EXPECT_EQ(host_.prints, 0);
    EXPECT_FALSE(host_.spinning);
    // Clears the way for the rows without a PDF. Removing a file that does not exist is no error,
    // so this also works where none was written.
    fs::remove(prjPrint / pdf);
  }
}

}  // namespace
}  // namespace vellumix
