/*
 * Checks the expert TeX options against the program's own data file and against small tables
 * written in the tests. Cases on the table alone look options up by key. Cases on the fixture go
 * through a view model: load() first gives the options their values from a configuration text,
 * then set() changes some, and saved() or generateTeX shows what came of it. Expected counts,
 * positions and defaults are those of the data file, so an edit there has to be matched here. A
 * test that leaves out load() sees a view without option values.
 */
#include "vellumix/job/texpert.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/openproject.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

// Searches by table key, not by ident, and throws on a miss, so a misspelt key stops the test with
// its name instead of handing back a null. The reference stays valid after the call because the
// table is kept for the whole process.
const O& option(std::string_view key) {
  for (const auto& o : texpertOptions())
    if (o.key == key) return o;
  throw MissingKeyError("no option " + std::string(key));
}

// GoogleTest builds a new fixture object for each test, so values set in one view do not reach the
// next test.
class TeXpertTest : public ::testing::Test {
 protected:
  // Declared before the view because makeModel is given this stream: members are destroyed in
  // reverse order, so the stream outlives the model.
  std::ostringstream out_;
  std::unique_ptr<ViewModel> view_ = fixtures::makeModel(out_);

  // The view with every option at its default, as a configuration without
  // [texpert] leaves it, then `config`'s [texpert] read.
  void load(std::string_view config = "") { TeXpert::loadConfig(IniDocument::parse(std::string(config)), *view_); }
  // Starts from an empty document, so the returned text holds just what saveConfig wrote; an empty
  // text means that no option differed from its default.
  std::string saved() {
    IniDocument config;
    TeXpert::saveConfig(config, *view_);
    return config.write();
  }
};

// ---- the table ----

TEST(TeXpertTable, HoldsTheOptionsByGroupInOrder) {
  const auto& opts = texpertOptions();
  ASSERT_EQ(opts.size(), 103u);
  // The map sorts by group code, so this comparison says nothing about table order; the checks by
  // position below do that. The ten counts add up to the 103 options.
  std::map<std::string, int> perGroup;
  for (const auto& o : opts) ++perGroup[o.group];
  EXPECT_EQ(perGroup, (std::map<std::string, int>{{"BDY", 12}, {"CVS", 7}, {"DIG", 8}, {"FNT", 4}, {"LAY", 16},
                                                  {"NTS", 21}, {"OTH", 7}, {"PDF", 7}, {"PIC", 7}, {"PRV", 14}}));
  EXPECT_EQ(opts.front().key, "lmoxversion");
  EXPECT_EQ(opts[8].key, "squashgridbox");
  EXPECT_EQ(opts.back().key, "vertThumbtabVadj");
  const auto& groups = texpertTable().groups;
  ASSERT_EQ(groups.size(), 10u);
  EXPECT_EQ(groups[4].code, "NTS");
  EXPECT_EQ(groups[4].title, "Footnotes, Cross-references, Study Notes");
  for (const auto& o : opts) {
    SCOPED_TRACE(o.key);
    EXPECT_FALSE(o.name.empty());
    EXPECT_FALSE(o.descr.empty());
  }
}

TEST(TeXpertTable, GivesEachOptionItsKindDefaultAndRange) {
  const struct {
    std::string_view key, ident, widget;
    SettingValue dflt;
  } cases[] = {
      {"squashgridbox", "squashgrid", "c_squashgrid", true},
      {"AdvCompatLineSpacing", "linespacebase", "c_linespacebase", false},
      {"bottomRag", "bottomrag", "s_bottomrag", 3.0},
      {"PageFullFactor", "pagefullfactor", "s_pagefullfactor", 0.65},
      {"vertThumbtabVadj", "thumbvvadj", "s_thumbvvadj", -2.0},
      {"PageAlign", "bookstartpage", "fcb_bookstartpage", "page"},
      {"TextBorderMode", "textbordermode", "fcb_textbordermode", "1"},
      {"BadSpaces", "spaceEms", "s_spaceEms", 1.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const O& o = option(c.key);
    EXPECT_EQ(o.ident, c.ident);
    EXPECT_EQ(o.widgetId(), c.widget);
    // The default is a variant of its own, so it is turned into a SettingValue to let one list of
    // cases compare truths, numbers and texts. The kind counts as well: TextBorderMode has the
    // text "1", not the number 1.
    EXPECT_EQ(std::visit([](const auto& d) { return SettingValue(d); }, o.dflt), c.dflt);
  }
  const auto& r = *option("RiverThreshold").range;
  EXPECT_EQ((std::vector<double>{r.lower, r.upper, r.step, r.pagestep}), (std::vector<double>{1.0, 1000, 0.1, 1}));
  EXPECT_EQ(r.decimals, 1);
  EXPECT_FALSE(option("squashgridbox").range);
  const auto& choices = option("vhyphenmode").choices;
  ASSERT_EQ(choices.size(), 5u);
  // A choice pairs the stored value with the title shown for it. The first half is what a
  // configuration holds, as in "vhyphenmode = none".
  EXPECT_EQ(choices[0], std::make_pair(std::string("bottom"), std::string("Always down")));
  EXPECT_EQ(choices[4], std::make_pair(std::string("none"), std::string("No hyphens")));
  EXPECT_EQ(option("bottomRag").name, "Unbalanced Lines (Max)");
}

TEST(TeXpertTable, OptsAndHasoptAnswerByTableKey) {
  auto entries = TeXpert::opts();
  ASSERT_EQ(entries.size(), 103u);
  EXPECT_EQ(entries[2].key, "PageAlign");
  EXPECT_EQ(entries[2].option.ident, "bookstartpage");
  EXPECT_EQ(entries[2].widget, "fcb_bookstartpage");
  EXPECT_TRUE(TeXpert::hasopt("squashgridbox"));
  EXPECT_FALSE(TeXpert::hasopt("squashgrid"));  // an ident, not a key
  // Keys are compared with regard to case, since TeX macro names are; idents, which go into
  // configuration files, are not.
  EXPECT_FALSE(TeXpert::hasopt("SquashGridBox"));
}

TEST(TeXpertTable, RefusesABrokenDataFile) {
  // Wraps the options in a document that is otherwise valid and knows the single group LAY, so a
  // refusal comes from the option under test.
  auto table = [](std::string_view options) {
    return R"({"groups": [{"code": "LAY", "title": "Layout"}], "options": [)" + std::string(options) + "]}";
  };
  // This option is accepted first, which shows that the variants below are refused for their one
  // change and not for something they share.
  const std::string ok = R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "label": "L", "help": "H"})";
  EXPECT_EQ(parseTexpertTable(table(ok), "t.json").options->options().size(), 1u);
  // An option may name the window's handler of its changes.
  const std::string named = R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "label": "L", "help": "H",
                               "method": "onSimpleClicked"})";
  EXPECT_EQ(parseTexpertTable(table(named), "t.json").options->options()[0].method, "onSimpleClicked");
  EXPECT_EQ(parseTexpertTable(table(ok), "t.json").options->options()[0].method, "");
  // The messages pin the order of the checks too. The repeated option has both its key and its
  // ident twice, and the key is the one reported; an ident clash needs a second key, as with K2.
  const struct {
    std::string text, want;
  } cases[] = {
      {"[", "t.json: not a JSON text"},
      {"[]", "t.json: not a JSON object"},
      {table(ok + "," + ok), "t.json: key K is given twice"},
      {table(R"({"key": "K", "ident": "k", "group": "XXX", "check": true, "label": "L", "help": "H"})"),
       "t.json: option K: unknown group \"XXX\""},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "number": [1, 0, 2, 1, 1, 0],
                 "label": "L", "help": "H"})"),
       "t.json: option K: give exactly one of \"check\", \"number\" and \"choices\""},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "number": [1, 0, 2], "label": "L", "help": "H"})"),
       "t.json: option K: \"number\" must be six numbers"},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "choices": [], "label": "L", "help": "H"})"),
       "t.json: option K: \"choices\" must be a list of choices"},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "tex": "{0}={2}",
                 "label": "L", "help": "H"})"),
       "t.json: option K: the TeX form may hold only {0}, {1}, {{ and }} in braces"},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "valfn": "eval",
                 "label": "L", "help": "H"})"),
       "t.json: option K: unknown value function \"eval\""},
      {table(ok + R"(,{"key": "K2", "ident": "K", "group": "LAY", "check": true, "label": "L", "help": "H"})"),
       "t.json: ident K is given twice"},  // configuration files ignore case
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "help": "H"})"),
       "t.json: option K: \"label\" must be a text"},
      {table(R"({"key": "K", "ident": "k", "group": "LAY", "check": true, "label": "L", "help": "H", "method": 1})"),
       "t.json: option K: \"method\" must be a text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THROW_MSG(parseTexpertTable(c.text, "t.json"), InvalidValueError, c.want);
  }
}

// ---- saving and loading ----

TEST_F(TeXpertTest, AConfigurationAtTheDefaultsSavesNothing) {
  load();
  EXPECT_EQ(view_->get("c_squashgrid"), SettingValue(true));
  // Number options are held in the view as texts in their short form: "3", not "3.0" and not the
  // number 3. A comparison with SettingValue(3.0) would test something else.
  EXPECT_EQ(view_->get("s_pagefullfactor"), SettingValue("0.65"));
  EXPECT_EQ(view_->get("s_riverthreshold"), SettingValue("3"));
  EXPECT_EQ(view_->get("fcb_intropagealign"), SettingValue("page"));
  EXPECT_EQ(saved(), "");
}

TEST_F(TeXpertTest, SavesOnlyWhatDiffersUnderLowerCaseIdents) {
  load();
  view_->set("c_squashgrid", false);
  // Set as a number, while the river threshold below is set as a text: saving has to compare
  // number options by value, whichever form the view holds.
  view_->set("s_spaceEms", 2.5);
  view_->set("fcb_bookstartpage", "odd");
  view_->set("s_riverthreshold", "3.0");  // the default, however written
  view_->set("c_doublesided", true);      // the default
  // The order comes from the table and not from the calls above: PageAlign is at index 2 and
  // squashgridbox at index 8, so bookstartpage is written before squashgrid although it was set
  // after it.
  EXPECT_EQ(saved(), "[texpert]\nbookstartpage = odd\nsquashgrid = false\nspaceems = 2.5\n\n");  // table order
}

TEST_F(TeXpertTest, ReadsEachKindAndFallsBackToTheDefault) {
  // An unreadable value does not mean the same for each kind. "yes" makes squashgrid false
  // although its default is true, whereas "abc" for a number gives back the default 3.
  load(
      "[texpert]\nsquashgrid = yes\nlastnoeject = T\nmidnotes = 1\nbadsppen = 200\nnotelineoffset = abc\n"
      "spaceems = 2.5\nbookstartpage = odd\nnosuchoption = 1\n");
  const struct {
    std::string_view widget;
    SettingValue want;
  } cases[] = {
      {"c_squashgrid", false},  // only true, 1 and t are true
      {"c_lastnoeject", true},  // in any case
      {"c_midnotes", true},
      {"c_doublesided", true},  // absent: the default
      {"s_badsppen", "200"},
      {"s_notelineoffset", "3"},  // no number: the default
      {"s_spaceEms", "2.5"},      // written in lower case, read without regard to case
      {"fcb_bookstartpage", "odd"},
      {"fcb_notelinetype", "rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget);
    EXPECT_EQ(view_->get(c.widget), c.want);
  }
  // An ident that the table does not know is passed over without an error and leaves no value in
  // the view.
  EXPECT_TRUE(view_->get("c_nosuchoption").isNone());
}

TEST_F(TeXpertTest, ASavedConfigurationReadsBackTheSame) {
  load("[texpert]\nsquashgrid = false\nbottomrag = 5\nvhyphenmode = none\nunderlineposition = -0.25\n");
  std::string first = saved();
  // A second model is used so that the values can only come from the saved text, not from what the
  // first view still holds.
  auto again = fixtures::makeModel(out_);
  TeXpert::loadConfig(IniDocument::parse(first), *again);
  IniDocument config;
  TeXpert::saveConfig(config, *again);
  EXPECT_EQ(config.write(), first);
  EXPECT_EQ(first, "[texpert]\nbottomrag = 5\nsquashgrid = false\nvhyphenmode = none\nunderlineposition = -0.25\n\n");
}

// ---- TeX ----

// The TeX lines but those of the after-space factors, which every job writes.
std::string withoutFactors(const std::string& tex) {
  // Puts the separator before a line and only when something is already there, so the result has
  // no trailing line feed and is empty when nothing but factor lines came in.
  std::string res;
  std::istringstream lines(tex);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("\\def\\After")) continue;
    if (!res.empty()) res += '\n';
    res += line;
  }
  return res;
}

TEST_F(TeXpertTest, AtTheDefaultsWritesOnlyTheAfterSpaceFactors) {
  load();
  // Both lines appear although nothing was changed: the value functions return texts, "3" and
  // "1.8", which do not equal the defaults they were computed from.
  EXPECT_EQ(TeXpert::generateTeX(*view_), "\\def\\AfterChapterSpaceFactor{3}\n\\def\\AfterVerseSpaceFactor{1.8}");
}

TEST_F(TeXpertTest, WritesALineForEachOptionThatDiffers) {
  const struct {
    std::string_view widget;
    SettingValue value;
    std::string_view want;  // the line besides the after-space factors
  } cases[] = {
      {"c_squashgrid", false, "\\squashgridboxfalse"},
      {"c_lastnoeject", true, "\\lastbooknoejecttrue"},
      {"s_badsppen", 200, "\\badspacepenalty=200"},
      {"s_notelineoffset", 5, "\\def\\NoteLineXoffset{5mm}"},
      {"s_notelinemajor", "0.75", "\\def\\NoteLineLineMajor{0.75pt}"},
      {"s_pagefullfactor", 0.7, "\\def\\PageFullFactor{0.7}"},
      {"s_pagefullfactor", 0.65, ""},
      {"s_underlineposition", "", "\\def\\UnderlineLower{-0.1em}"},  // empty is -0.1, not the default 0.1
      {"s_underlineposition", 0.1, ""},
      {"s_underlinethickness", "", ""},  // empty is the default 0.05
      {"fcb_textbordermode", "2", "\\TextBorderMode=2"},
      {"fcb_bookstartpage", "odd", "\\def\\PageAlign{odd}"},
      {"fcb_bookstartpage", "page", ""},
      {"s_bottomrag", 5, ""},              // no TeX form
      {"c_linespacebase", true, ""},       // a value function and no TeX form
      {"c_showhboxerrorbars", true, ""},   // the same
      {"s_thumbvvadj", 0, "\\def\\vertThumbtabVadj{0pt}"},
      {"s_lmoxversion", 7, "\\def\\lmoxversion{7}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.widget);
    // Loading again inside the loop puts the options back to their defaults. Without it the lines
    // of earlier cases would pile up in later results.
    load();
    view_->set(c.widget, c.value);
    EXPECT_EQ(withoutFactors(TeXpert::generateTeX(*view_)), c.want);
  }
}

TEST_F(TeXpertTest, KeepsTableOrderAndScalesTheAfterSpaces) {
  // The factor is twelve times the setting: 0.2 gives 2.4 here, and a chapter space of 0.25 gives
  // 3. The configuration lists its entries in another order than the table, which the expected
  // text follows.
  load("[texpert]\nafterversespace = 0.2\nlastnoeject = true\nbookstartpage = multi\nsquashgrid = false\n");
  EXPECT_EQ(TeXpert::generateTeX(*view_),
            "\\def\\PageAlign{multi}\n\\squashgridboxfalse\n\\lastbooknoejecttrue\n"
            "\\def\\AfterChapterSpaceFactor{3}\n\\def\\AfterVerseSpaceFactor{2.4}");
}

// Text that a settings file or a -D setting puts in an option never reaches
// TeX unless it is one of the option's values.
TEST_F(TeXpertTest, WritesNoTeXForValuesThatAreNoneOfTheOptions) {
  // The choice text closes a brace and goes on with a command. The view keeps it unchanged, so the
  // refusal has to happen when the TeX is generated.
  load("[texpert]\nbookstartpage = odd}\\input{/etc/passwd}\n");
  EXPECT_EQ(view_->get("fcb_bookstartpage"), SettingValue("odd}\\input{/etc/passwd}"));  // kept as read
  view_->set("s_badsppen", "1\\input x");  // no number: kept as it is
  view_->set("s_hyphenpenalty", "nan");      // TeX reads no such number
  view_->set("s_pagefullfactor", "inf");     // its value function's fallback: the default
  EXPECT_EQ(TeXpert::generateTeX(*view_), "\\def\\AfterChapterSpaceFactor{3}\n\\def\\AfterVerseSpaceFactor{1.8}");
}

// The underline line shows up here but not after load(): without a value the function gives -0.1,
// which differs from the default 0.1, while a loaded view holds 0.1 itself.
TEST_F(TeXpertTest, WritesNothingForAnOptionWithoutAValue) {
  // A fresh view holds no option: only the value functions give values,
  // and PageFullFactor's is its default.
  EXPECT_EQ(TeXpert::generateTeX(*view_),
            "\\def\\AfterChapterSpaceFactor{3}\n\\def\\AfterVerseSpaceFactor{1.8}\n\\def\\UnderlineLower{-0.1em}");
}

TEST(TeXpertOutput, FillsTheFormOrTheGivenDefault) {
  const O& squash = option("squashgridbox");
  const O& align = option("PageAlign");
  const O& rag = option("bottomRag");
  EXPECT_EQ(TeXpert::generateOutput(squash, "squashgridbox", false, TeXpert::BoolForm{}), "\\squashgridboxfalse");
  EXPECT_EQ(TeXpert::generateOutput(squash, "squashgridbox", true), "");  // no form given
  // In a pattern {0} gives the backslash and the key, {1} the value, and doubled braces give one
  // literal brace: \def{0}{{{1}}} becomes \def, \PageAlign, {, odd, }.
  EXPECT_EQ(TeXpert::generateOutput(align, "PageAlign", "odd", std::string("\\def{0}{{{1}}}")),
            "\\def\\PageAlign{odd}");
  // An option that says it has no TeX form writes nothing even when a default form is passed, so
  // the caller's default cannot bring it back.
  EXPECT_EQ(TeXpert::generateOutput(rag, "bottomRag", 5, TeXpert::BoolForm{}), "");  // its own form: none
  EXPECT_EQ(TeXpert::generateOutput(option("NoteLineY"), "NoteLineY", "1.5"), "\\def\\NoteLineY{1.5mm}");
}

TEST_F(TeXpertTest, JobValuesPassThroughTheValueFunctions) {
  load();
  const struct {
    std::string_view key;
    SettingValue value, want;
  } cases[] = {
      {"AdvCompatLineSpacing", true, "14"},
      {"AdvCompatLineSpacing", false, "12"},
      {"AdvCompatGlyphMetrics", true, "%"},
      {"ShowHboxErrorBars", false, ""},
      {"AfterChapterSpaceFactor", "0.5", "6"},
      {"AfterChapterSpaceFactor", "x", "3"},  // no number: 0.25
      {"PageFullFactor", "", "0.65"},
      {"underlineThickness", "0.1", "0.1"},
      {"bottomRag", "4", "4"},  // no value function
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const O& o = option(c.key);
    // Each case writes its own widget just before reading it, so values left by earlier cases do
    // not matter and one load() is enough.
    view_->set(o.widgetId(), c.value);
    EXPECT_EQ(TeXpert::jobValue(o, *view_), c.want);
  }
}

}  // namespace
}  // namespace vellumix
