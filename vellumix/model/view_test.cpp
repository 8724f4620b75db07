/*
 * Checks a ViewModel that runs without a window: how it converts and stores settings, keeps
 * variables, writes dates, starts and resets, prints what a window would show, runs actions by
 * name and files the runtime log. Most tests share one fixture, which gives each test a new model
 * with no project open and collects its console output in a string stream. They drive the model
 * through its public calls, often a set followed by a get on the same id, since the kind of
 * conversion follows the start of the id ("s_", "c_", "bl_", "r_"). The dispatch and parts tests
 * build their own models, with replaced operations or replaced factories. Tests that turn on the
 * runtime log echo point it at a local stream and must turn it off again before that stream ends.
 */
#include "vellumix/model/view.h"

#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "markweft/regex.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/standins.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace {

// GoogleTest builds a new fixture object for each test, so no setting or output carries over from
// one to the next. The aliases below reuse this one class under several suite names, which only
// groups the tests in the results.
class ViewModelTest : public ::testing::Test {
 protected:
  ViewModelTest() { model_.setConsole(out_); }

  // Declared before the model so that it outlives it: members are destroyed in reverse order, and
  // the model writes to this stream.
  std::ostringstream out_;
  ViewModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros"};
};

// ---- value store ----

using ViewModelStore = ViewModelTest;

// An "s_" id stores number text, whatever type comes in: 2.0 becomes "2" and 1.23456 becomes
// "1.235". Empty text and no value remain two different results, so neither turns into "0".
TEST_F(ViewModelStore, KeepsNumbersAsShortestText) {
  const struct {
    SettingValue in;
    SettingValue want;
  } cases[] = {
      {"12.50", "12.5"}, {3, "3"}, {2.0, "2"}, {1.23456, "1.235"}, {" 7 ", "7"}, {true, "1"},
      {"abc", "abc"},  // no number: kept, with a warning in the log
      {"", ""},
      {SettingValue(), SettingValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settingText(c.in));
    model_.set("s_fontsize", c.in);
    EXPECT_EQ(model_.get("s_fontsize"), c.want);
  }
}

// A "c_" id ignores case and outer blanks in a text, and takes a number as true when it is not
// zero. Empty text reads as false, but no value stays no value, so a reader can still tell an
// unset box from a cleared one.
TEST_F(ViewModelStore, KeepsCheckBoxesAsBooleans) {
  const struct {
    SettingValue in;
    SettingValue want;
  } cases[] = {
      {"false", false}, {"no", false}, {"off", false}, {"0", false}, {"FALSE", false}, {" False ", false},
      {"", false},      {"true", true},  {"Yes", true},  {"ON", true}, {"1", true},         {0, false},
      {2, true},        {0.0, false},    {true, true},   {false, false},
      {SettingValue(), SettingValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(settingText(c.in));
    model_.set("c_includeillustrations", c.in);
    EXPECT_EQ(model_.get("c_includeillustrations"), c.want);
  }
}

// The expected list holds exactly one message, which also proves that the second call logged
// nothing.
TEST_F(ViewModelStore, WarnsAboutValuesThatDoNotSuitTheirId) {
  testsupport::LogCapture log;
  model_.set("s_margins", "wide");
  model_.set("s_margins", SettingValue());  // no value is no number, and no mistake
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Setting s_margins: \"wide\" is not a number; kept as it is"}));
}

// The number 2 is accepted as true in the test above, but the text "2" is refused here: texts must
// be one of the known boolean words. The outer loop tries both earlier values, so a refusal that
// still wrote true or false would show in one of the two rounds.
TEST_F(ViewModelStore, RefusesACheckBoxTextThatIsNoBooleanNamingTheSetting) {
  for (bool before : {false, true}) {
    for (const char* text : {"flase", "yes please", "maybe", "2"}) {
      SCOPED_TRACE(text);
      model_.set("c_includeillustrations", before);
      // The message names the id, then its configuration key in parentheses, then the reason with
      // the offending text.
      EXPECT_THROW_MSG(model_.set("c_includeillustrations", text), InvalidSettingError,
                       std::string("c_includeillustrations (document/ifinclfigs): Not a boolean: ") + text);
      EXPECT_EQ(model_.get("c_includeillustrations"), SettingValue(before));  // never read as true
    }
  }
  // An id no configuration key holds is named alone.
  EXPECT_THROW_MSG(model_.set("c_notakey", "flase"), InvalidSettingError, "c_notakey: Not a boolean: flase");
}

// A text without a bar is a family name and is trimmed. A text with bars must be the complete
// configuration form: the one with four bars is read, while "DejaVu Serif|Bold" is refused. Empty
// text stores no value instead of a font without a name.
TEST_F(ViewModelStore, TakesAFontsTextAsTheFont) {
  const struct {
    const char* text;
    SettingValue want;
  } cases[] = {
      {"DejaVu Serif", FontRef("DejaVu Serif")},  // a family alone
      {" TeX Gyre Pagella ", FontRef("TeX Gyre Pagella")},
      {"DejaVu Serif|Bold|false|false|", FontRef::fromConfig("DejaVu Serif|Bold|false|false|")},
      {"", SettingValue()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    model_.set("bl_fontR", c.text);
    EXPECT_EQ(model_.get("bl_fontR"), c.want);
  }
  // A known font goes in first, so that the last check can show the refused text left it in place.
  model_.set("bl_fontR", FontRef("DejaVu Sans"));
  EXPECT_THROW_MSG(model_.set("bl_fontR", "DejaVu Serif|Bold"), InvalidSettingError,
                   "bl_fontR (document/fontregular): Cannot read the font setting: DejaVu Serif|Bold");
  EXPECT_EQ(model_.get("bl_fontR"), SettingValue(FontRef("DejaVu Sans")));
}

// Setting a member to true writes the member's name into its group: r_book_multiple = true makes
// r_book "multiple". Reading a member compares its name with the group's value, so choosing
// r_book_single makes r_book_multiple read false without a separate write.
TEST_F(ViewModelStore, StoresARadioMemberUnderItsGroup) {
  EXPECT_TRUE(model_.get("r_book_multiple").isNone());  // no group value yet
  model_.set("r_book_multiple", false);
  EXPECT_EQ(model_.get("r_book_multiple"), SettingValue(false));
  model_.set("r_book_multiple", true);
  EXPECT_EQ(model_.get("r_book"), SettingValue("multiple"));
  EXPECT_EQ(model_.get("r_book_multiple"), SettingValue(true));  // the group holds it

  // Clearing a member that is not the chosen one must not disturb the group, so "single" survives
  // r_book_multiple = false.
  model_.set("r_book", "single");
  model_.set("r_book_multiple", false);
  EXPECT_EQ(model_.get("r_book_multiple"), SettingValue(false));
  EXPECT_EQ(model_.get("r_book"), SettingValue("single"));
  model_.set("r_book_multiple", true);
  model_.set("r_book_single", true);  // another member takes the group
  EXPECT_EQ(model_.get("r_book_multiple"), SettingValue(false));
  EXPECT_EQ(model_.get("r_book_single"), SettingValue(true));

  // Splitting at the first underscore after the prefix would give group r_side and member
  // below_note; the check that r_side is unset rules that out. The text "yes" is read as a boolean
  // here, as for a check box.
  model_.set("r_side_below_note", "yes");  // the member is the text after the last "_"
  EXPECT_EQ(model_.get("r_side_below"), SettingValue("note"));
  EXPECT_TRUE(model_.get("r_side").isNone());
  model_.set("r_fnpos", "page");  // a group id is stored as it is
  EXPECT_EQ(model_.get("r_fnpos"), SettingValue("page"));
}

// The default stands in for a missing entry, not for an empty one. Once an id has been set, even
// to empty text or to no value, that stored value is the answer and the default is ignored.
TEST_F(ViewModelStore, AnswersTheDefaultOnlyForIdsNeverSet) {
  EXPECT_EQ(model_.get("t_never", "d"), SettingValue("d"));
  EXPECT_TRUE(model_.get("t_never").isNone());
  model_.set("t_x", "");
  EXPECT_EQ(model_.get("t_x", "d"), SettingValue(""));
  model_.set("t_y", SettingValue());
  EXPECT_TRUE(model_.get("t_y", "d").isNone());
}

// The index becomes part of the id, so sub = 1 and the written form "fcb_impProject[1]" reach the
// same entry, while the plain id stays unset. The conversion by prefix still applies to an indexed
// id: "1.50" is stored as "1.5".
TEST_F(ViewModelStore, KeepsIndexedValuesApart) {
  model_.set("fcb_impProject", "P", {.sub = 1});
  EXPECT_EQ(model_.get("fcb_impProject", {}, {.sub = 1}), SettingValue("P"));
  EXPECT_TRUE(model_.get("fcb_impProject").isNone());
  EXPECT_EQ(model_.get("fcb_impProject[1]"), SettingValue("P"));
  model_.set("s_x", "1.50", {.sub = 0});
  EXPECT_EQ(model_.get("s_x", {}, {.sub = 0}), SettingValue("1.5"));
}

// These ids get no number or boolean conversion: under "+uiChangeLevel" the 4 stays a number,
// where an "s_" id would have turned it into text.
TEST_F(ViewModelStore, HoldsFontsAndListsUnchanged) {
  FontRef font("DejaVu Serif", "Bold");
  model_.set("bl_fontB", font);
  EXPECT_EQ(model_.get("bl_fontB"), SettingValue(font));
  model_.set("_files", SettingList{"a", "b"});
  EXPECT_EQ(model_.get("_files"), SettingValue(SettingList{"a", "b"}));
  model_.set("+uiChangeLevel", 4);
  EXPECT_EQ(model_.get("+uiChangeLevel"), SettingValue(4));
}

TEST_F(ViewModelStore, MarksChanges) {
  EXPECT_FALSE(model_.isChanged);
  model_.changed();
  EXPECT_TRUE(model_.isChanged);
  model_.changed(false);
  EXPECT_FALSE(model_.isChanged);
}

// ---- variables ----

using ViewModelVars = ViewModelTest;

// The calls that name no set work on VarSet::Publication. Setting title a second time replaces its
// value but keeps its place, so the order is that of first setting: title, then author. Clearing
// empties that set alone, and the Strongs entry is still there afterwards.
TEST_F(ViewModelVars, KeepsTwoSetsInOrder) {
  EXPECT_EQ(model_.getvar("title"), "");
  EXPECT_EQ(model_.getvar("title", "none yet"), "none yet");
  model_.setvar("title", "Jonah");
  model_.setvar("author", "A");
  model_.setvar("title", "Jonah 2", VarSet::Publication, {.editable = false, .colour = "#FFDAB9"});
  model_.setvar("index_book_title", "Index", VarSet::Strongs);
  EXPECT_EQ(model_.getvar("title"), "Jonah 2");
  EXPECT_EQ(model_.allvars(), (std::vector<std::string>{"title", "author"}));
  EXPECT_EQ(model_.allvars(VarSet::Strongs), std::vector<std::string>{"index_book_title"});
  EXPECT_EQ(model_.getvar("index_book_title"), "");
  EXPECT_EQ(model_.getvar("index_book_title", "", VarSet::Strongs), "Index");

  model_.clearvars();
  EXPECT_TRUE(model_.allvars().empty());
  EXPECT_EQ(model_.getvar("index_book_title", "", VarSet::Strongs), "Index");
}

// ---- dates ----

std::tm moment(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0. The
  // fields not set here stay zero.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// The offset is in seconds east of UTC, and the clock time is written as given, not shifted by it.
// 19800 is 5 * 3600 + 30 * 60, hence +05:30. For -12600 the sign is written once and the digits
// come from the magnitude, 3 hours and 30 minutes; rounding the hours down would give -04. Zero is
// written as Z.
TEST(ViewModelDates, WritesThreeForms) {
  const struct {
    long offset;
    DateTexts want;
  } cases[] = {
      {0, {"20240105143000Z", "2024-01-05 14:30:00 Z", "2024-01-05T14:30:00Z"}},
      {3600, {"20240105143000+01'00'", "2024-01-05 14:30:00 +01'00'", "2024-01-05T14:30:00+01:00"}},
      {19800, {"20240105143000+05'30'", "2024-01-05 14:30:00 +05'30'", "2024-01-05T14:30:00+05:30"}},    // India
      {-12600, {"20240105143000-03'30'", "2024-01-05 14:30:00 -03'30'", "2024-01-05T14:30:00-03:30"}},  // Newfoundland
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    DateTexts d = dateTexts(moment(2024, 1, 5, 14, 30, 0), c.offset);
    EXPECT_EQ(d.pdfdate, c.want.pdfdate);
    EXPECT_EQ(d.date, c.want.date);
    EXPECT_EQ(d.xmpdate, c.want.xmpdate);
  }
  // A year below 1000 is padded to four digits, which keeps the field widths fixed.
  EXPECT_EQ(dateTexts(moment(987, 12, 31, 9, 5, 7), 0).date, "0987-12-31 09:05:07 Z");
}

using ViewModelStart = ViewModelTest;

TEST_F(ViewModelStart, SetupStoresTheDatesAndClearsTheReport) {
  EXPECT_TRUE(model_.get("_pdfdate").isNone());  // the constructor sets nothing
  auto& report = dynamic_cast<StandInReport&>(*model_.report);
  markweft::Logger& log = markweft::getLogger("vellumix.viewtest");
  log.setLevel(markweft::loglevel::INFO);
  std::ostringstream echo;
  setRuntimeLogEcho(&echo);
  MW_INFO(log, "before setup");
  // The echo holds a pointer to a local stream, so it is taken away before the stream goes out of
  // scope.
  setRuntimeLogEcho(nullptr);
  // Proves there is an entry to clear; without it the check after setup_ini would also pass on a
  // report that never received anything.
  ASSERT_EQ(report.entries(StandInReport::RuntimeSection).size(), 1u);

  EXPECT_TRUE(model_.setup_ini());
  EXPECT_TRUE(report.entries(StandInReport::RuntimeSection).empty());
  // The patterns check the form only, since the time is the current one and the zone depends on
  // the machine; hence either Z or a signed offset is accepted.
  const struct {
    const char* id;
    const char* pattern;
  } forms[] = {
      {"_pdfdate", R"(^\d{14}(Z|[+-]\d\d'\d\d')$)"},
      {"_date", R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (Z|[+-]\d\d'\d\d')$)"},
      {"_xmpdate", R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$)"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.id);
    SettingValue v = model_.get(f.id);
    auto text = v.text();
    // text() returns a null pointer when the value is not a text, so this must stop the test
    // before the pointer is followed below.
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(markweft::Regex(f.pattern).search(*text).has_value()) << *text;
  }
}

// The direction is worked out during the reset from the host settings present at that moment, so
// each change to lmosettings is followed by a new reset before it is checked.
TEST_F(ViewModelStart, WritesRightToLeftForARightToLeftProject) {
  model_.resetToInitValues();
  EXPECT_EQ(model_.get("fcb_textDirection"), SettingValue("ltr"));  // no host settings
  testsupport::TempDir tree;
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  model_.lmosettings = std::make_shared<LumoraSettings>(tree / "WEBT");
  model_.resetToInitValues(false);
  EXPECT_EQ(model_.get("fcb_textDirection"), SettingValue("ltr"));
  model_.lmosettings->dir = "right";
  model_.resetToInitValues();
  EXPECT_EQ(model_.get("fcb_textDirection"), SettingValue("rtl"));
}

// A model starts, and a reset starts it again, with the initial values of a
// configuration; a reset that keeps the book choice keeps it.
TEST_F(ViewModelStart, StartsWithTheInitialValues) {
  const std::pair<const char*, SettingValue> initial[] = {
      {"c_mainBodyText", true}, {"c_verseNumbers", true}, {"s_fontsize", "10"}, {"c_includeFootnotes", false}};
  // Read before any reset, so these values come from the constructor itself.
  for (const auto& [id, value] : initial) EXPECT_EQ(model_.get(id), value) << id;
  EXPECT_TRUE(model_.get("c_marginalverses").isNone());  // not in the table: unset
  model_.set("c_mainBodyText", false);
  model_.set("s_fontsize", 14);
  model_.set("r_book", "multiple");
  model_.set("ecb_booklist", "RUT JON");
  model_.set("c_marginalverses", true);
  // With false, r_book and ecb_booklist survive while everything else set above goes back.
  // c_marginalverses has no initial value, so the reset has to remove it instead of overwriting
  // it.
  model_.resetToInitValues(false);
  for (const auto& [id, value] : initial) EXPECT_EQ(model_.get(id), value) << id;
  EXPECT_TRUE(model_.get("c_marginalverses").isNone());
  EXPECT_EQ(model_.get("r_book"), SettingValue("multiple"));
  EXPECT_EQ(model_.get("ecb_booklist"), SettingValue("RUT JON"));
  model_.resetToInitValues();
  EXPECT_TRUE(model_.get("ecb_booklist").isNone());
  EXPECT_EQ(model_.get("c_mainBodyText"), SettingValue(true));
}

// The size is the number at the end of the text, and the name is all that stands before it,
// including a trailing space. "10.5" is cut off as a whole but gives 10; in "x .5" no digit
// precedes the point, so the point stays with the name and the size is 5. No number gives size 0,
// and a number too large for an int is held at the largest int, 2147483647.
TEST_F(ViewModelStart, SplitsAFontDescriptionAtItsSize) {
  const struct {
    const char* font;
    std::string name;
    int size;
  } cases[] = {
      {"Imaginary Sans 12", "Imaginary Sans ", 12},
      {"DejaVu Serif 10.5", "DejaVu Serif ", 10},  // the whole part of a decimal size
      {"Arial12", "Arial", 12},
      {"Arial", "Arial", 0},
      {"", "", 0},
      {"x .5", "x .", 5},
      {"Big 99999999999999999999", "Big ", 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.font);
    EXPECT_EQ(model_.parse_fontname(c.font), std::make_pair(c.name, c.size));
  }
}

// ---- user-interface operations without a window ----

using ViewModelHooks = ViewModelTest;

// Each part of an error goes on its own line, and the second part may be absent. The title and
// threaded options leave no trace in the output, and an empty status or a button status without
// text prints nothing.
TEST_F(ViewModelHooks, PrintWhatTheWindowWouldShow) {
  model_.doError("Cannot open", "the file is locked", {.title = "T", .threaded = true});
  model_.doError("Only one");
  model_.doStatus("");
  model_.doStatus("Saved");
  model_.setPrintBtnStatus(2, "No Config found for diglot: X");
  model_.setPrintBtnStatus(2);
  EXPECT_EQ(out_.str(),
            "Cannot open\nthe file is locked\nOnly one\nStatus: Saved\nStatus: No Config found for diglot: X\n");
}

TEST_F(ViewModelHooks, AnswersQuestionsWithTheirDefault) {
  EXPECT_FALSE(model_.msgQuestion("Q1", "Q2"));
  EXPECT_TRUE(model_.msgQuestion("Overwrite?", "It exists", true));
  EXPECT_EQ(out_.str(), "Answering \"no\" to: Q1\nQ2\nAnswering \"no\" to: Overwrite?\nIt exists\n");
}

TEST_F(ViewModelHooks, RunIdleWorkAtOnceAndWaitForThreads) {
  int ran = 0;
  model_.onIdle([&] { ++ran; });
  // Already 1 when onIdle returns: with no event loop, the work runs inside the call.
  EXPECT_EQ(ran, 1);
  std::thread worker([&] { ran = 2; });
  model_.waitThread(worker);
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(ran, 2);
  // Joining a std::thread that is no longer joinable throws, so waitThread has to accept a
  // finished thread without joining it again.
  model_.waitThread(worker);  // already ended
}

// A model without a window must accept these calls quietly; the empty stream at the end shows that
// none of them prints.
TEST_F(ViewModelHooks, DoNothingElse) {
  model_.paintLock("s_margins", true, false);
  model_.updateSavedConfigList();
  model_.updateimpProjectConfigList();
  model_.updateBookList();
  model_.editFile_delayed("x.log", "wrk", "tb_XeTeXlog", false);
  model_.updatePicList();
  model_.onGeneratePicListClicked();
  model_.finished(false);
  model_.incrementProgress(false, JobStage::LayingOut, 2);
  EXPECT_FALSE(model_.isCoverTabOpen());
  EXPECT_EQ(out_.str(), "");
}

// The free function has no model and so no console stream; it writes to standard output. Each of
// its two texts becomes a separate log message, not one joined message.
TEST(ViewModelModule, DoErrorWithoutAModelPrintsAndLogs) {
  testsupport::LogCapture log(markweft::loglevel::ERROR);
  testing::internal::CaptureStdout();
  doError("Failed", "because");
  std::string printed = testing::internal::GetCapturedStdout();
  log.stop();
  EXPECT_EQ(printed, "Failed\nbecause\n");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed", "because"}));
}

// ---- actions ----

using ViewModelActions = ViewModelTest;

// Whatever an operation returns is turned into a SettingValue: a list of names becomes a
// SettingList, a bool stays a bool, and an operation without a result answers no value. An unknown
// name throws instead of being ignored.
TEST_F(ViewModelActions, RunOperationsByName) {
  model_.setvar("a", "1");
  EXPECT_EQ(model_.runAction("allvars"), SettingValue(SettingList{"a"}));
  EXPECT_EQ(model_.runAction("isCoverTabOpen"), SettingValue(false));
  EXPECT_TRUE(model_.runAction("clearvars").isNone());
  EXPECT_TRUE(model_.allvars().empty());
  EXPECT_EQ(model_.runAction("setup_ini"), SettingValue(true));
  EXPECT_FALSE(model_.get("_date").isNone());
  EXPECT_THROW_MSG(model_.runAction("deleteEverything"), UnknownNameError,
                   "Unknown action: deleteEverything (vellumix -A help lists them)");
  EXPECT_TRUE(model_.actions().contains("updateimpProjectConfigList"));
}

// A window-like model: the operations it replaces are the ones that run.
class RecordingModel : public ViewModel {
 public:
  using ViewModel::ViewModel;
  // Names of the replaced operations in the order they ran, so that a test can compare order as
  // well as presence.
  std::vector<std::string> calls;
  // Answers true where the plain model answers false, so the result alone shows which version ran.
  bool isCoverTabOpen() override {
    calls.push_back("isCoverTabOpen");
    return true;
  }
  // Records the call and then passes it on, so values are still stored as in the plain model.
  void set(std::string_view wid, SettingValue v, const SetOptions& opts = {}) override {
    calls.push_back("set " + std::string(wid));
    ViewModel::set(wid, std::move(v), opts);
  }
  void updateimpProjectConfigList() override { calls.push_back("updateimpProjectConfigList"); }
};

TEST(ViewModelDispatch, ReachesTheReplacedOperations) {
  RecordingModel m(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  EXPECT_TRUE(m.calls.empty());  // the constructor calls no replaceable operation
  EXPECT_EQ(m.runAction("isCoverTabOpen"), SettingValue(true));
  // setup_ini stores its three dates through the replaceable set, which is why they appear in the
  // expected list, in the order _pdfdate, _date, _xmpdate.
  m.setup_ini();
  // The table holds pointers to member functions. Calling a virtual function through such a
  // pointer still picks the derived version, so the replaced operation is the one recorded.
  for (const auto& k : ViewModel::_activekeys) (m.*k.operation)();
  EXPECT_EQ(m.calls, (std::vector<std::string>{"isCoverTabOpen", "set _pdfdate", "set _date", "set _xmpdate",
                                               "updateimpProjectConfigList"}));
}

// ---- the report's runtime log ----

TEST(ViewModelLog, MakingModelsAddsNoHandlerEachTime) {
  std::ostringstream echo;
  setRuntimeLogEcho(&echo);
  markweft::Logger& log = markweft::getLogger("vellumix.viewtest");
  log.setLevel(markweft::loglevel::INFO);
  std::vector<std::unique_ptr<ViewModel>> models;
  // Three models are alive at once. If each had attached its own handler, the message below would
  // be echoed three times.
  for (int i = 0; i < 3; ++i)
    models.push_back(std::make_unique<ViewModel>(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(),
                                                 "/macros"));
  MW_INFO(log, "Built the job");
  // The echo is still switched on when the next message is logged, so its absence from the output
  // shows that the handler left with the last model.
  models.clear();
  MW_INFO(log, "After the models");
  setRuntimeLogEcho(nullptr);
  EXPECT_EQ(echo.str(), "Built the job\n");
}

// One message is filed in both reports: the models share the runtime log, but each report keeps
// its own entries.
TEST(ViewModelLog, EachModelsReportFilesTheRuntimeLog) {
  ViewModel a(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  ViewModel b(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros");
  std::ostringstream echo;
  setRuntimeLogEcho(&echo);
  markweft::Logger& log = markweft::getLogger("vellumix.viewtest");
  log.setLevel(markweft::loglevel::INFO);
  MW_WARNING(log, "Font missing");
  setRuntimeLogEcho(nullptr);
  for (ViewModel* m : {&a, &b})
    EXPECT_EQ(dynamic_cast<StandInReport&>(*m->report).entries(StandInReport::RuntimeSection),
              (std::vector<RuntimeEntry>{{markweft::loglevel::WARNING, "Font missing"}}));
}

// ---- fields, tables and parts ----

using ViewModelFields = ViewModelTest;

// These are the values a model holds before a project or configuration is opened; the two path
// calls answer nothing while there is no project.
TEST_F(ViewModelFields, StartAsTheTableSays) {
  EXPECT_FALSE(model_.project);
  EXPECT_FALSE(model_.cfgid);
  EXPECT_FALSE(model_.prjid);
  EXPECT_EQ(model_.scriptsdir, "/macros");
  EXPECT_EQ(model_.args, nullptr);
  EXPECT_EQ(model_.lmosettings, nullptr);
  EXPECT_EQ(model_.usfms, nullptr);
  EXPECT_EQ(model_.picinfos, nullptr);
  EXPECT_TRUE(model_.polyglots.empty() && model_.diglotViews.empty() && model_.digbasepics.empty());
  EXPECT_EQ(model_.digSuffix, "");
  EXPECT_FALSE(model_.isDiglot || model_.isDisplay || model_.isChanged || model_.loadingConfig ||
               model_.triggervcs || model_.docreatediff);
  EXPECT_EQ(model_.font2baselineRatio, 1.0);
  EXPECT_EQ(model_.spine, 0);
  ASSERT_NE(model_.picChecksView, nullptr);
  ASSERT_NE(model_.report, nullptr);
  auto& style = dynamic_cast<StandInStyleModel&>(*model_.styleEditor);
  // The base sheet is derived from the scripts folder given to the constructor, so a different
  // folder there moves this path too.
  EXPECT_EQ(style.basesheet(), std::filesystem::path("/macros/usfm_sb.sty"));
  EXPECT_FALSE(model_.projectPath());
  EXPECT_FALSE(model_.printPath());
  // This count follows the default key table, so adding or removing a key there means changing the
  // number here.
  EXPECT_EQ(model_.keys().entries().size(), 444u);  // the key map's table
}

// Every path field in the table starts out unset. The table also fixes each field's shape:
// FrontPDFs takes a list and watermarks a single path, and the wrong shape throws
// std::invalid_argument. An unknown field name is a different error, UnknownNameError.
TEST_F(ViewModelFields, KeepPathSettingsByField) {
  for (const auto& a : ViewModel::_attributes) {
    SCOPED_TRACE(std::string(a.field));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(model_.pathField(a.field)));
  }
  model_.setPathField("FrontPDFs", std::vector<Path>{Path("/a/x.pdf"), Path("/b/y.pdf")});
  model_.setPathField("watermarks", Path("/w.pdf"));
  EXPECT_EQ(std::get<std::vector<Path>>(model_.pathField("FrontPDFs")).size(), 2u);
  EXPECT_EQ(std::get<Path>(model_.pathField("watermarks")).str(), "/w.pdf");
  EXPECT_THROW(model_.setPathField("FrontPDFs", Path("/a.pdf")), std::invalid_argument);
  EXPECT_THROW(model_.setPathField("watermarks", std::vector<Path>{}), std::invalid_argument);
  EXPECT_THROW_MSG(model_.pathField("nosuch"), UnknownNameError, "No path field nosuch");
  int outside = 0;
  // Each entry whose inConfig is false adds 1, so the sum is the number of path fields kept out of
  // the configuration.
  for (const auto& a : ViewModel::_attributes) outside += !a.inConfig;
  EXPECT_EQ(outside, 3);
}

// The replaced factories note when they are called, which fixes the order in which the constructor
// makes its parts: picture checks, style model, report. The lambdas hold a reference to the list,
// so it must outlive the parts that carry them.
TEST(ViewModelParts, MakesItsPartsThroughTheFactories) {
  std::vector<std::string> made;
  ViewParts parts = ViewParts::standIns();
  parts.styleModel = [&](ViewModel&, const std::optional<std::filesystem::path>& base) {
    made.push_back("style " + base->generic_string());
    return std::make_unique<StandInStyleModel>(base);
  };
  parts.pictureChecks = [&](ViewModel&) {
    made.push_back("checks");
    return std::make_unique<StandInPictureChecks>();
  };
  parts.report = [&] {
    made.push_back("report");
    return std::make_unique<StandInReport>();
  };
  // A table with a single row replaces the default one, so finding its key in the model shows that
  // the given table is used.
  parts.keys = std::make_shared<SettingKeyTable>(std::vector<SettingKey>{{"paper/margins", "s_margins", "layout"}});
  ViewModel m(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/q", nullptr, parts);
  EXPECT_EQ(made, (std::vector<std::string>{"checks", "style /q/usfm_sb.sty", "report"}));
  EXPECT_EQ(m.keys().find("paper/margins")->widget, "s_margins");

  // An empty factory is refused when the model is built, not later when a print job is first
  // wanted.
  parts.printJob = nullptr;
  EXPECT_THROW(ViewModel(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/q", nullptr, parts),
               std::invalid_argument);
}

}  // namespace
}  // namespace vellumix
