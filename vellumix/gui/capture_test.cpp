// Recording the window and replaying a recording: a value changed in the
// window is recorded with the configuration's files before and after; a
// session of clicks alone writes nothing; changes in two configurations
// store both; a replay puts the recorded files back only inside the
// project trees, sets the values and reports what differs both ways.
#include "vellumix/gui/capture.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "support/guitesting.h"
#include "support/testsupport.h"
#include "vellumix/editors/gui/styleeditorview.h"
#include "vellumix/gui/gtkview.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/model/config.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/utils_zip.h"
#include "vellumix/startup/commandargs.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

}  // namespace

// gtest finds this printer by argument-dependent lookup, so it has to stand in `vellumix` itself;
// that is why the unnamed namespace is closed before it and opened again after. The event is shown
// as a one-element list in the form `writeEvents` gives, so a failed comparison reads like
// events.json.
void PrintTo(const CaptureEvent& e, std::ostream* os) { *os << writeEvents({e}); }

namespace {

// Each test gets its own temporary tree and window. The tests call `openWindow` themselves, since
// some record into a file and others only replay.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both configurations get a one-line file with a known note, so that tests can compare whole
    // files as text and tell Default from Draft.
    tree_ = fixtures::copyHostProjects(tmp_ / "tree", {"WEBT"});
    testsupport::writeFile(cfgFile("Default"), "[config]\nnotes = webt default\n");
    testsupport::writeFile(cfgFile("Draft"), "[config]\nnotes = webt draft\n");
  }

  // The window on WEBT's "Default"; recording into `capture` when given.
  void openWindow(const std::optional<fs::path>& capture = std::nullopt) {
    auto prjs = std::make_shared<ProjectList>();
    prjs->addTreedir(tree_.string());
    auto args = std::make_shared<CommandArgs>();
    if (capture) args->capture = capture->string();
    view_ = std::make_unique<GtkViewModel>(prjs, std::make_shared<IniDocument>(),
                                           testsupport::sourceDir() / "data" / "quillset", args, withJob());
    view_->setConsole(out_);
    ASSERT_TRUE(view_->setup_ini());
    view_->initialised = true;
    switchTo("Default");
    // Recording starts last, once the window is filled for Default: the tests take
    // `events().front()` to be the first thing they did themselves.
    view_->startCapture();
  }
  void switchTo(const std::string& cfg) {
    auto p = view_->prjTree->findProject("WEBT");
    // ASSERT_TRUE returns from the function it stands in, so helpers that use it must return void.
    ASSERT_TRUE(p);
    view_->setPrjid("WEBT", p->guid, {.startup = true});
    view_->setConfigId(cfg);
    guitesting::pump();
  }
  fs::path cfgFile(const std::string& cfg) const { return tree_ / "WEBT" / "shared" / "vellumix" / cfg / ConfigFileName; }
  GtkWidget* widget(const char* id) const { return GTK_WIDGET(view_->object(id)); }
  // What a user does: types a number into a spin button.
  void typeNumber(const char* id, double v) {
    // GTK emits "value-changed" only when the number really changes, so `v` must differ from the
    // value shown; otherwise there is no event to record.
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(id)), v);
    guitesting::pump();
  }
  void click(const char* id) {
    // Emits "clicked" at once. If the handler runs a modal dialog, this call comes back only after
    // the dialog is answered, so the answer has to be queued beforehand (`answerSaveAs`).
    gtk_button_clicked(GTK_BUTTON(widget(id)));
    guitesting::pump();
  }
  std::vector<std::string> members(const fs::path& zip) const {
    std::vector<std::string> out;
    for (const auto& n : ZipFile(zip).namelist()) out.push_back(n);
    return out;
  }

  testsupport::TempDir tmp_;
  fs::path tree_;
  std::ostringstream out_;
  // Declared last and so destroyed first: the window goes while the stream it was given as console
  // and the folders of its projects still exist.
  std::unique_ptr<GtkViewModel> view_;
};

TEST_F(Capture, AChangedValueIsRecordedWithItsFilesBeforeAndAfter) {
  const fs::path zip = tmp_ / "rec.zip";
  openWindow(zip);
  typeNumber("s_fontsize", 13);
  // The order matters: typing the number stores the "before" files, saving then changes the file
  // on disk, and only closing the capture stores "after". So "before" must still hold the text
  // from `SetUp`, and "after" the text read here.
  view_->saveCurrentConfig();
  const std::string saved = testsupport::readFile(cfgFile("Default"));
  view_->finishCapture();
  ASSERT_TRUE(fs::exists(zip));
  // The complete list, in alphabetical rather than stored order. Settings.xml is expected under
  // before/ only, and the folder entries are part of the expectation too.
  EXPECT_EQ(members(zip), (std::vector<std::string>{"after/", "after/WEBT/", "after/WEBT/Default/",
                                                    "after/WEBT/Default/vellumix.cfg", "after/WEBT/Default/vellumix.sty",
                                                    "before/", "before/WEBT/Default/vellumix.cfg",
                                                    "before/WEBT/Default/vellumix.sty", "before/WEBT/Settings.xml",
                                                    "events.json"}));
  ZipFile z(zip);
  EXPECT_EQ(z.read("before/WEBT/Default/vellumix.cfg"), "[config]\nnotes = webt default\n");
  EXPECT_EQ(z.read("after/WEBT/Default/vellumix.cfg"), saved);
  auto events = parseEvents(z.read("events.json"));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (CaptureEvent{"s_fontsize", "set", SettingValue("13"), {}}));  // as the window gives it
}

TEST_F(Capture, ClicksAloneWriteNoCaptureFile) {
  const fs::path zip = tmp_ / "clicks.zip";
  openWindow(zip);
  click("btn_saveConfig");
  view_->finishCapture();
  EXPECT_FALSE(fs::exists(zip));
  // The click was recorded in memory, so the file is absent because no value event came, not
  // because recording was off. The events can still be read after `finishCapture`.
  ASSERT_FALSE(view_->testing->events().empty());
  EXPECT_EQ(view_->testing->events().front(), (CaptureEvent{"btn_saveConfig", "signal", {}, {"clicked"}}));
}

TEST_F(Capture, FillingTheStyleAndPictureFormsRecordsNothing) {
  openWindow(tmp_ / "forms.zip");
  view_->makeStyleEditorView();
  StyleEditorView* page = view_->styleEditorView();
  ASSERT_TRUE(page);
  // Counts rather than expects an empty list, because making the page beforehand may have recorded
  // something.
  const std::size_t before = view_->testing->events().size();
  ASSERT_TRUE(page->selectMarker("q1"));
  // A second marker makes the form fill again over the values of the first, so widgets that are
  // already filled are covered as well.
  ASSERT_TRUE(page->selectMarker("p"));
  guitesting::pump();
  EXPECT_EQ(view_->testing->events().size(), before) << writeEvents(view_->testing->events());
  EXPECT_FALSE(view_->testing->paused());  // recording goes on after the form
}

TEST_F(Capture, ChangesInTwoConfigurationsStoreBoth) {
  const fs::path zip = tmp_ / "two.zip";
  openWindow(zip);
  typeNumber("s_fontsize", 13);
  switchTo("Draft");  // the switch itself is not recorded
  typeNumber("s_fontsize", 9);
  view_->finishCapture();
  std::vector<std::string> names = members(zip);
  // One value event in each configuration is enough: 13 stores Default's "before" files, 9 stores
  // Draft's, and closing stores "after" for both, although only Draft is open by then.
  for (const char* m : {"before/WEBT/Default/vellumix.cfg", "before/WEBT/Draft/vellumix.cfg",
                        "after/WEBT/Default/vellumix.cfg", "after/WEBT/Draft/vellumix.cfg"})
    EXPECT_NE(std::find(names.begin(), names.end(), m), names.end()) << m;
  auto events = parseEvents(ZipFile(zip).read("events.json"));
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (CaptureEvent{"s_fontsize", "set", SettingValue("9"), {}}));
}

// What a user does in the configuration's Save As dialog, once it runs:
// types `name` and clicks OK.  A watchdog answers a dialog left open with
// Cancel, so that a replay stuck in it fails instead of hanging.
void answerSaveAs(GtkViewModel& view, const char* name) {
  // The callback has to be a plain function pointer, so its data travels in this heap object. It
  // runs once and deletes the object itself. `name` is kept as a pointer and must live until then;
  // a string literal does.
  struct Answer {
    GtkViewModel* view;
    const char* name;
  };
  // Queued before the dialog exists: the idle callback runs in the dialog's own main loop, when
  // the entry and the OK button can be used.
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* a = static_cast<Answer*>(p);
        gtk_entry_set_text(GTK_ENTRY(a->view->object("t_configName")), a->name);
        gtk_button_clicked(GTK_BUTTON(a->view->object("btn_cfg_ok")));
        delete a;
        return G_SOURCE_REMOVE;
      },
      new Answer{&view, name});
}
// Returns the source id, which the caller must remove: the timer repeats every 30 seconds and
// holds a pointer to the view.
unsigned dialogWatchdog(GtkViewModel& view) {
  return g_timeout_add_seconds(
      30,
      [](gpointer v) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(static_cast<GtkViewModel*>(v)->object("dlg_configName")), GTK_RESPONSE_CANCEL);
        return G_SOURCE_CONTINUE;
      },
      &view);
}

TEST_F(Capture, ASaveAsSessionRecordsTheDialogsEventsAndReplaysThroughTheDialog) {
  const fs::path zip = tmp_ / "saveas.zip";
  const fs::path second = tree_ / "WEBT" / "shared" / "vellumix" / "Second";
  openWindow(zip);
  answerSaveAs(*view_, "Second");
  click("btn_saveAsConfig");
  view_->finishCapture();
  ASSERT_TRUE(fs::exists(second / ConfigFileName));
  auto events = parseEvents(ZipFile(zip).read("events.json"));
  // The dialog's own events come between the click that opened it and the
  // one that answered it.
  std::vector<CaptureEvent> dialog;
  // Other events may lie between these, such as the name entry being set to some other text, so
  // only the three whose order matters are picked out.
  for (const CaptureEvent& e : events)
    if (e.id && (*e.id == "btn_saveAsConfig" || *e.id == "btn_cfg_ok" ||
                 (*e.id == "t_configName" && e.value == SettingValue("Second"))))
      dialog.push_back(e);
  EXPECT_EQ(dialog, (std::vector<CaptureEvent>{{"btn_saveAsConfig", "signal", {}, {"clicked"}},
                                             {"t_configName", "set", SettingValue("Second"), {}},
                                             {"btn_cfg_ok", "signal", {}, {"clicked"}}}))
      << writeEvents(events);

  // The replay, on the files as they were: the dialog is answered from the
  // recording and the same configuration is made.
  view_.reset();
  // Without this the check for Second's file at the end would pass on the recorded session's
  // leftovers, even if the replay made nothing.
  fs::remove_all(second);
  openWindow();
  GtkTester tester(std::nullopt, *view_);
  tester.setuprun(zip);
  // The dialog is answered by the replayed click on OK, not by the
  // watchdog's Cancel.
  std::vector<int> responses;
  // The unary plus turns the lambda into a function pointer, which the G_CALLBACK cast needs. All
  // responses are kept in order, so the first one shows what closed the dialog.
  g_signal_connect(view_->object("dlg_configName"), "response",
                   G_CALLBACK(+[](GtkDialog*, int response, gpointer list) {
                     static_cast<std::vector<int>*>(list)->push_back(response);
                   }),
                   &responses);
  const unsigned watchdog = dialogWatchdog(*view_);
  // The window is to stay open, since the comparison below still works through it. The steps run
  // from the main loop, so the loop is pumped until none is left.
  tester.replaySteps(true);
  while (tester.replaying()) guitesting::pump();
  // Removed before the assertions: a failing ASSERT leaves the test at once and would otherwise
  // leave the timer pointing at a destroyed view.
  g_source_remove(watchdog);
  ASSERT_FALSE(responses.empty());
  EXPECT_EQ(responses.front(), GTK_RESPONSE_OK);
  EXPECT_TRUE(tester.replayProblems().empty());
  EXPECT_TRUE(fs::exists(second / ConfigFileName));
  for (const auto& [file, lines] : tester.run_finalise()) EXPECT_TRUE(lines.empty()) << file;
}

// A recording laid out as a folder, as our recordings are kept.
fs::path writeRecording(const fs::path& dir, const std::string& before, const std::string& after,
                        const std::string& events) {
  testsupport::writeFile(dir / "before" / "WEBT" / "Default" / "vellumix.cfg", before);
  testsupport::writeFile(dir / "after" / "WEBT" / "Default" / "vellumix.cfg", after);
  testsupport::writeFile(dir / "events.json", events);
  return dir;
}

TEST_F(Capture, AReplayPutsTheFilesBackSetsTheValuesAndComparesBothWays) {
  // The two texts differ in each way the comparison tells apart: a changed note, a section only in
  // the recording, and a gitversion that is to be ignored.
  const fs::path rec =
      writeRecording(tmp_ / "rec", "[config]\nnotes = recorded before\n", "[config]\ngitversion = 0ld\nnotes = recorded after\n[gone]\nx = 1\n",
                     R"({"events": [["t_configNotes", "set", "replayed"], [null, "signal", "changed"],
                                    ["b_nowhere", "signal", "clicked"]]})");
  openWindow();
  GtkTester tester(std::nullopt, *view_);
  tester.setuprun(rec);
  EXPECT_EQ(testsupport::readFile(cfgFile("Default")), "[config]\nnotes = recorded before\n");
  EXPECT_TRUE(tester.paused());
  while (tester.run_action(false)) guitesting::pump();
  // The event without a widget (null) is passed over silently; only the id that the window does
  // not know is reported.
  EXPECT_EQ(tester.replayProblems(), (std::vector<std::string>{"Event of b_nowhere: the window has no such widget"}));
  // Saved by another build: that is no difference.
  testsupport::writeFile(cfgFile("Default"), "[config]\ngitversion = n3w\nnotes = replayed\n[extra]\ny = 2\n");
  CaptureDiffs diffs = tester.run_finalise();
  // Only files recorded under "after" are compared, so Draft, which also lies in the project,
  // gives no entry.
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0].first, "WEBT/Default/vellumix.cfg");
  // Values read replay first, then recording. "extra" is only in the replayed file and "gone" only
  // in the recorded one; 0ld against n3w for gitversion gives no line.
  EXPECT_EQ(diffs[0].second, (std::vector<std::string>{"Differences in sections: extra",
                                                        "Differences in sections missing from the replay: gone",
                                                        "config/notes: replayed -> recorded after"}));
}

TEST_F(Capture, AReplayWritesNothingForARefusedArchiveOrAnUnknownProject) {
  openWindow();
  const std::string before = testsupport::readFile(cfgFile("Default"));
  {
    ZipWriter w(tmp_ / "escape.zip");
    w.add("events.json", "{\"events\": []}");
    // A valid member comes before the refused one, so a replay that wrote files while still
    // checking would be caught by the last comparison of this test.
    w.add("before/WEBT/Default/vellumix.cfg", "[config]\nnotes = overwritten\n");
    w.add("../x", "gotcha");
    w.close();
  }
  GtkTester tester(std::nullopt, *view_);
  EXPECT_THROW_MSG(tester.setuprun(tmp_ / "escape.zip"), CaptureFileError,
                   (tmp_ / "escape.zip").string() + ": Refused member '../x'");
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
  const fs::path rec = writeRecording(tmp_ / "other", "[config]\n", "[config]\n", "{\"events\": []}");
  testsupport::writeFile(rec / "before" / "NOPE" / "Settings.xml", "<x/>");
  EXPECT_THROW_MSG(tester.setuprun(rec), CaptureFileError, rec.string() + ": project NOPE is not in the project trees");
  // Covers both attempts: the first would have left the note "overwritten", the second a bare
  // [config], since that recording also holds a valid WEBT file beside NOPE.
  EXPECT_EQ(testsupport::readFile(cfgFile("Default")), before);  // nothing was written
}

TEST_F(Capture, AReplayDoesNotFollowALinkOutOfTheProject) {
  openWindow();
  const fs::path outside = tmp_ / "outside";
  fs::create_directories(outside);
  // The member name has no ".." and looks as if it lies inside WEBT; only resolving the link shows
  // that the target is elsewhere.
  fs::create_directory_symlink(outside, tree_ / "WEBT" / "shared" / "vellumix" / "Linked");
  const fs::path rec = tmp_ / "linked";
  testsupport::writeFile(rec / "before" / "WEBT" / "Linked" / "vellumix.cfg", "[config]\n");
  testsupport::writeFile(rec / "events.json", "{\"events\": []}");
  GtkTester tester(std::nullopt, *view_);
  EXPECT_THROW_MSG(tester.setuprun(rec), CaptureFileError,
                   rec.string() + ": before/WEBT/Linked/vellumix.cfg would be written outside project WEBT");
  EXPECT_FALSE(fs::exists(outside / "vellumix.cfg"));
}

TEST(CompareSty, ReadsStylesheetsAndReportsBothWays) {
  // The replayed sheet comes first. Here the unqualified line names markers found only in the
  // recording (s), the reverse of the section lines for vellumix.cfg, where it names those only in
  // the replay. Field names are reported in lower case.
  EXPECT_EQ(compare_sty("\\Marker p\n\\FontSize 12\n\\Marker q\n\\Bold\n", "\\Marker p\n\\FontSize 11\n\\Marker s\n"),
            (CompareLines{"Different markers: s", "Different markers only in the replay: q", "p/fontsize: 12 -> 11"}));
}

}  // namespace
}  // namespace vellumix
