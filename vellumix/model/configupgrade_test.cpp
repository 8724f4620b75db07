/*
 * Checks the configuration upgrade at three levels: single steps on a fixture configuration, steps
 * that work on files in a folder, and the whole of upgradeConfig. The step tests fetch one step by
 * its threshold and call apply on a context they build, so no version check stands between a step
 * and its input. The folder tests do the same with a real path in the context and then look at the
 * files left behind. The last group goes through upgradeConfig, where the file's version decides
 * which steps run and where the rewrites that need no step show up.
 */
#include "vellumix/model/configupgrade.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Reads the fixture from disk at each call, so a test that changes its configuration in place
// leaves nothing behind for the next one.
IniDocument era(const std::string& name) { return IniDocument::read(testsupport::fixturesDir() / "configs" / name); }

// Takes the key as "section/option" and gives no value for an absent option, so the result
// compares directly with an Expected entry, where std::nullopt demands that the option be missing.
std::optional<std::string> option(const IniDocument& c, std::string_view key) {
  auto [section, opt] = splitConfigKey(key);
  return c.get(section, opt);
}

// The options a step must leave: a value, or absent (no value).
using Expected = std::map<std::string, std::optional<std::string>>;

// ---- each step on a configuration of its era ----

TEST(ConfigUpgradeSteps, ChangeTheOptionsOfTheirEra) {
  // A step is looked up by its threshold alone, so a row may pair it with a file of a later era;
  // that is how the branches for absent options are reached. Several rows follow from arithmetic.
  // For 1.503 on v0.8.cfg, 11pt is 11 * 25.4 / 72.27 = 3.866 mm, and 18 - 6 - 3.866 gives the
  // header position 8.134. For 2.1 on v2.0.cfg, 28.4527... is 10 mm in points, 10 * 72.27 / 25.4.
  // For 2.24, the right column gets 40 because the left one takes 60 of 100.
  const struct {
    // The threshold that names the step; upgradeStep throws for a number that no step has, so a
    // mistyped row fails instead of passing unchecked.
    double below;
    const char* file;
    // The options compared after the step. A change to an option that is not listed goes
    // unnoticed, so a new effect of a step needs its own entry here.
    Expected want;
  } cases[] = {
      {0.9,
       "v0.8.cfg",
       {{"document/ifshowchapternums", "false"},
        {"document/ifshowversenums", "true"},
        {"document/bookintro", "false"},
        {"document/introoutline", "true"},
        {"document/firstparaindent", "false"},  // "yes"
        {"document/sectionheads", "true"},      // "0"
        {"document/parallelrefs", "false"}}},   // "on"
      {1.2, "v0.8.cfg", {{"project/bookscope", "multiple"}}},
      {1.2, "v1.5.cfg", {{"project/bookscope", "single"}}},  // empty book list
      {1.4, "v0.8.cfg", {{"document/indentunit", "1.000"}}},
      {1.404, "v0.8.cfg", {{"fancy/versedecoratorshift", "-5"}}},
      {1.502, "v0.8.cfg", {{"document/includeimg", "True"}}},
      {1.502, "v1.5.cfg", {{"document/includeimg", "false"}}},
      {1.503,
       "v0.8.cfg",
       {{"paper/topmargin", "18"},
        {"paper/headerpos", "8.134"},  // 18 - 6 - 11pt in mm
        {"paper/bottommargin", "12"},
        {"paper/footerpos", "9"},
        {"paper/rulegap", "4"}}},
      {1.503,
       "v1.5.cfg",
       {{"paper/topmargin", "18"},
        {"paper/headerpos", "4.782"},
        {"paper/bottommargin", "12"},
        {"paper/footerpos", "7.5"},
        {"paper/rulegap", "0"}}},
      {1.503, "v2.0.cfg", {{"paper/topmargin", std::nullopt}}},  // no margins: nothing to convert
      {1.504, "v1.5.cfg", {{"notes/fneachnewline", "true"}, {"notes/xreachnewline", "false"}}},
      {1.602, "v0.8.cfg", {{"notes/belownoterulespace", "3.0"}, {"notes/abovenotespace", "5"}}},
      {1.602, "v1.5.cfg", {{"notes/abovenotespace", "3"}}},  // default 6
      {1.7, "v1.5.cfg", {{"document/pdfoutput", "PDF/X-1A"}}},
      {1.7, "v0.8.cfg", {{"document/pdfoutput", std::nullopt}}},
      {1.9, "v1.9.cfg", {{"scripts/mymr/syllables", "true"}}},
      {1.9, "v0.8.cfg", {{"scripts/mymr/syllables", "false"}}},
      {1.93, "v1.9.cfg", {{"notes/xrcolside", "3"}}},
      {1.94,
       "v1.9.cfg",
       {{"document/ifshow1chbooknum", "true"},
        {"header/ifshowchapter", "false"},
        {"header/ifshowverse", "false"},
        {"header/ifshowbook", "true"}}},
      {1.94,
       "v0.8.cfg",
       {{"document/ifshow1chbooknum", "false"}, {"header/ifshowchapter", "true"}, {"header/ifshowverse", "true"}}},
      {1.95, "v1.9.cfg", {{"texpert/bottomrag", "0"}}},
      {1.96,
       "v1.9.cfg",
       {{"project/uilevel", "6"},
        {"document/fontregular", "Foo|||mapping=mappings/arabdigits"},  // a family only: three fields
        {"document/fontbold", "Foo|Bold|false|false|smcp=1|language=ar|mapping=mappings/arabdigits"},
        {"document/fontitalic", "Foo||false|mapping=mappings/arabdigits"},
        {"document/fontbolditalic", "|||||mapping=mappings/arabdigits"},  // default: four bars
        {"notes/fnruleposn", "1"},
        {"notes/fnpos", "page"},
        {"notes/xrpos", "page"},
        {"notes/xrruleindent", "0"},
        {"notes/xrrulelength", "100"},
        {"notes/xrrulethick", "0.4"}}},
      {1.96, "v0.8.cfg", {{"project/uilevel", "6"}, {"document/fontregular", std::nullopt}}},
      {1.96, "v1.5.cfg", {{"project/uilevel", "4"}}},  // advanced settings hidden by default
      {1.97, "v1.96.cfg", {{"paragraph/linespacebase", "false"}, {"paragraph/useglyphmetrics", "false"}}},
      {2.06, "v2.0.cfg", {{"document/diffcolayout", "false"}, {"document/diffcolayoutbooks", "FRT GLO"}}},
      {2.06,
       "v0.8.cfg",
       {{"document/diffcolayout", "true"}, {"document/diffcolayoutbooks", "FRT INT PSA PRO BAK GLO"}}},
      {2.08, "v2.0.cfg", {{"snippets/pdfoutput", "Screen"}}},
      {2.09, "v2.0.cfg", {{"finishing/pgsperspread", "1"}, {"paper/cropmarks", "true"}}},  // was "None"
      {2.1,
       "v2.0.cfg",
       {{"paper/footerpos", "28.45275590551181"}, {"document/marginalposn", "left"}, {"footer/noinkinmargin", "true"}}},
      {2.1, "v1.5.cfg", {{"paper/footerpos", "0"}}},  // 10 - 10: not positive
      {2.12, "v2.1.cfg", {{"document/odiffcolor", "rgb(200,100,0)"}, {"document/ndiffcolor", "rgb(0,100,200)"}}},
      {2.12, "v2.0.cfg", {{"document/odiffcolor", std::nullopt}, {"document/ndiffcolor", std::nullopt}}},
      {2.15, "v2.0.cfg", {{"fancy/enableornaments", "true"}, {"project/plugins", "xyz"}}},
      {2.17,
       "v2.1.cfg",
       {{"fancy/pageborders", "true"},
        {"fancy/pagebordertype", "pdf"},
        {"fancy/enableornaments", std::nullopt},
        {"fancy/sectionborder", "legacy"}}},
      {2.18, "v2.1.cfg", {{"texpert/bookstartpage", "multi"}}},
      {2.2, "v2.1.cfg", {{"texpert/bottomrag", "0"}, {"paper/allowunbalanced", "false"}}},
      {2.2, "v1.5.cfg", {{"texpert/bottomrag", "3"}, {"paper/allowunbalanced", "true"}}},
      {2.22,
       "v2.1.cfg",
       {{"texpert/showadjpoints", "true"}, {"texpert/showusfmcodes", "false"}, {"texpert/showhboxerrorbars", "true"}}},
      {2.23, "v2.1.cfg", {{"grid/gridgraph", "false"}, {"grid/gridlines", "false"}}},
      {2.24,
       "v2.2.cfg",
       {{"diglot_R/projectid", "WEBL"},
        {"diglot_R/projectguid", "0123abcd"},
        {"diglot_R/config", "Draft"},
        {"diglot_R/backcolor", "#FFEEDD"},
        {"diglot_L/page", "1"},
        {"diglot_R/page", "1"},
        {"diglot_L/weight", "50"},
        {"diglot_R/weight", "50"},
        {"poly/fraction", "60"},
        {"diglot_L/fraction", "60"},
        {"diglot_R/fraction", "40"},
        {"diglot_L/captions", "true"},  // "bth"
        {"diglot_R/captions", "true"},
        {"diglot_L/projectid", "WEBT"},
        {"diglot_L/config", "Diglot"},
        {"document/diglotlayout", "RL"},
        {"diglot_L/fontsize", "10"},
        {"diglot_L/baseline", "13"}}},
      {2.24, "v2.1.cfg", {{"diglot_L/page", std::nullopt}}},  // no diglot
      {2.25, "v2.2.cfg", {{"cover/makecoverpage", "false"}}},
      {3.01, "v3.0.cfg", {{"texpert/vhyphenmode", "bottom"}}},
  };
  for (const auto& c : cases) {
    // All rows share the same expectation line, so a failure would not tell which row it came
    // from; the trace adds the file and the threshold, as in "v0.8.cfg below 0.900000".
    SCOPED_TRACE(std::string(c.file) + " below " + std::to_string(c.below));
    IniDocument config = era(c.file);
    UpgradeOutcome outcome;
    std::optional<fs::path> nofolder;
    // The context holds references, so the three objects must outlive the call, and what the step
    // writes is found afterwards in config and outcome.
    UpgradeContext ctx{config, nofolder, outcome};
    upgradeStep(c.below).apply(ctx);
    for (const auto& [key, value] : c.want) EXPECT_EQ(option(config, key), value) << key;
  }
}

TEST(ConfigUpgradeSteps, AreTheThirtySevenInOrder) {
  const auto& steps = upgradeSteps();
  // An assertion and not an expectation, since front() and back() below need a list that is not
  // empty.
  ASSERT_EQ(steps.size(), 37u);
  // Strictly ascending also rules out two steps with one threshold, which upgradeStep could not
  // tell apart.
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i - 1].below, steps[i].below);
  EXPECT_EQ(steps.front().below, 0.9);
  EXPECT_EQ(steps.back().below, 3.01);
  // 2.11 lies between the existing 2.1 and 2.12; the lookup must refuse it and not settle for a
  // neighbour.
  EXPECT_THROW(upgradeStep(2.11), std::out_of_range);
}

// The step reports through the outcome as well as through the options: the rewrite flag, and the
// names in the order the warning lists them. The warning text is checked with one name, hence the
// single bullet line.
TEST(ConfigUpgradeSteps, SwitchOffCompatibilitySettingsAndAskForARewrite) {
  IniDocument config = era("v1.96.cfg");
  UpgradeOutcome outcome;
  std::optional<fs::path> nofolder;
  UpgradeContext ctx{config, nofolder, outcome};
  upgradeStep(1.97).apply(ctx);
  EXPECT_TRUE(outcome.rewrite);
  EXPECT_EQ(outcome.compatibilityOff, (std::vector<std::string>{"Legacy 1/14 LineSpacing", "Use glyph metrics"}));
  EXPECT_EQ(compatibilityWarning({"Use glyph metrics"}),
            "We noticed the following setting(s) were turned ON:\n"
            "   * Use glyph metrics\n"
            "We have turned these settings OFF on the Advanced page due to the confusion it caused people. Note "
            "that compatibility settings will change your layout. If you need to keep the layout as it is then turn "
            "the compatibility setting(s) back ON. We will not do this again.\n\n"
            "(Ignore this minor warning if you don't understand it)");
}

// The digest is salted, so its full text can't be written down as an expected value. The test
// checks the prefix with scheme and round count, then lets configLockMatches confirm that the
// password fits and that a change of case does not.
TEST(ConfigUpgradeSteps, TurnAPasswordInClearIntoASaltedDigest) {
  IniDocument config = era("v2.0.cfg");
  UpgradeOutcome outcome;
  std::optional<fs::path> nofolder;
  UpgradeContext ctx{config, nofolder, outcome};
  // Both log objects must exist before the step runs, and the level goes down to DEBUG so that
  // even the most detailed messages are searched for the password.
  testsupport::LogLevelScope levels("vellumix", markweft::loglevel::DEBUG);
  testsupport::LogCapture log(markweft::loglevel::DEBUG);
  upgradeStep(2.15).apply(ctx);
  std::string pwd = *config.get("config", "pwd");
  EXPECT_TRUE(outcome.rewrite);
  EXPECT_TRUE(pwd.starts_with("pbkdf2-sha256$100000$")) << pwd;
  EXPECT_EQ(pwd.find("secret"), std::string::npos);
  EXPECT_TRUE(configLockMatches(pwd, "secret"));
  EXPECT_FALSE(configLockMatches(pwd, "Secret"));
  for (const auto& m : log.messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;
}

// ---- steps that work on the configuration folder ----

class ConfigUpgradeFolder : public ::testing::Test {
 protected:
  // The members are ready before this body runs, so folder_ already has its full path here.
  ConfigUpgradeFolder() { fs::create_directories(folder_); }

  // Takes the configuration by value, so repeated runs share only the folder on disk. That lets a
  // test run a step again on an unchanged old configuration and see whether the files alone keep
  // it from acting twice.
  UpgradeOutcome run(double below, IniDocument config) {
    UpgradeOutcome outcome;
    std::optional<fs::path> folder = folder_;
    UpgradeContext ctx{config, folder, outcome};
    upgradeStep(below).apply(ctx);
    return outcome;
  }
  // Creates the parent folders first, so that a path such as "AdjLists/bogus.adj" can be written
  // into an empty configuration folder.
  void write(const fs::path& rel, std::string_view text) {
    fs::create_directories((folder_ / rel).parent_path());
    testsupport::writeFile(folder_ / rel, text);
  }
  std::string read(const fs::path& rel) { return testsupport::readFile(folder_ / rel); }

  // Must stay declared before folder_, whose initializer uses it; members are initialized in the
  // order of their declaration.
  testsupport::TempDir tmp_;
  // The last part of the path serves as the configuration's name: the step for 1.201 turns
  // "WEBT-draft.piclist" into "WEBT-Proof.piclist".
  fs::path folder_ = tmp_ / "shared" / "vellumix" / "Proof";
};

// RUT has a list under both names. Renaming its draft would overwrite the list already called
// Proof, so both files must keep their contents, while the lists without such a double are
// renamed.
TEST_F(ConfigUpgradeFolder, RenamesDraftListsAfterTheConfiguration) {
  write("PicLists/WEBT-draft.piclist", "a");
  write("AdjLists/41MATWEBT-draft.SFM.adj", "b");
  write("AdjLists/08RUTWEBT-draft.SFM.adj", "new");
  write("AdjLists/08RUTWEBT-Proof.SFM.adj", "kept");  // a file of the new name stays
  run(1.201, era("v0.8.cfg"));
  EXPECT_EQ(read("PicLists/WEBT-Proof.piclist"), "a");
  EXPECT_EQ(read("AdjLists/41MATWEBT-Proof.SFM.adj"), "b");
  EXPECT_EQ(read("AdjLists/08RUTWEBT-Proof.SFM.adj"), "kept");
  EXPECT_EQ(read("AdjLists/08RUTWEBT-draft.SFM.adj"), "new");
}

TEST_F(ConfigUpgradeFolder, MovesTheModsStylesheetWhenThereIsNoOther) {
  write("vellumix-mods.sty", "\\Marker p\n");
  run(1.29, era("v0.8.cfg"));
  EXPECT_EQ(read("vellumix.sty"), "\\Marker p\n");
  // The old file reads as empty after the move, so the test fills it again below to give the
  // second run something it could move.
  EXPECT_EQ(read("vellumix-mods.sty"), "");
  write("vellumix-mods.sty", "other");
  run(1.29, era("v0.8.cfg"));  // vellumix.sty exists now: nothing moves
  EXPECT_EQ(read("vellumix-mods.sty"), "other");
}

TEST_F(ConfigUpgradeFolder, DeletesNestedStyles) {
  write("NestedStyles.sty", "x");
  run(1.403, era("v0.8.cfg"));
  EXPECT_FALSE(fs::exists(folder_ / "NestedStyles.sty"));
}

TEST_F(ConfigUpgradeFolder, CreatesTheChangesFileWhenOneIsUsed) {
  run(2.07, era("v2.0.cfg"));
  EXPECT_EQ(read("changes.txt"), chgsHeader);
  run(2.07, era("v0.8.cfg"));  // an existing file stays as it is
  // The file held the bare header before the second run, so a header appended again would show up
  // as a difference.
  EXPECT_EQ(read("changes.txt"), chgsHeader);
}

// Each run starts from a fresh 2.1 configuration, so the step can't tell from the version that it
// has run before; it has to find its own rule in changes.txt. The rule turns the underscore
// between a marker and a number into a caret, so "\q1_2" becomes "\q1^2".
TEST_F(ConfigUpgradeFolder, AddsTheUnderscoreRuleOnceHoweverOftenItRuns) {
  std::string rules = testsupport::readFile(testsupport::fixturesDir() / "configs" / "changes-2.1.txt");
  write("changes.txt", rules);
  for (int i = 0; i < 3; ++i) run(2.13, era("v2.1.cfg"));
  // Spells the rule out instead of using underscoreMarkerRule, so an accidental change of the
  // constant fails here.
  EXPECT_EQ(read("changes.txt"), rules + "\"(\\\\[a-z0-9]+)_([0-9]+)\" > \"\\1^\\2\"\n");
}

// The one underscore stands in a comment line and must not count as use. The text also lacks a
// final line break, so even a tidied line end would be noticed.
TEST_F(ConfigUpgradeFolder, LeavesChangesWithoutUnderscoresAlone) {
  write("changes.txt", "# a_comment\n\"a\" > \"b\"");
  run(2.13, era("v2.1.cfg"));
  EXPECT_EQ(read("changes.txt"), "# a_comment\n\"a\" > \"b\"");
}

// Both files begin with the same placeholder line of 29 characters and are filled up with 139 and
// 221 more, to 168 and 250 bytes. The text alone therefore doesn't condemn a file; its size counts
// too.
TEST_F(ConfigUpgradeFolder, CleansStrayAdjustmentFiles) {
  std::string placeholder = "This file doesn't exist yet.\n";
  write("AdjLists/bogus.adj", placeholder + std::string(168 - placeholder.size(), 'x'));
  write("AdjLists/large.adj", placeholder + std::string(250 - placeholder.size(), 'x'));
  run(2.21, era("v2.1.cfg"));
  EXPECT_FALSE(fs::exists(folder_ / "AdjLists/bogus.adj"));
  EXPECT_TRUE(fs::exists(folder_ / "AdjLists/large.adj"));
}

// Version 0.8 lies below the first threshold, so all the steps that handle files run here, yet
// without a folder they must skip that part. The same holds for the blank stylesheet, which an
// upgrade with a folder creates.
TEST_F(ConfigUpgradeFolder, StepsWithoutAFolderTouchNoFile) {
  write("NestedStyles.sty", "x");
  IniDocument config = era("v0.8.cfg");
  upgradeConfig(config, std::nullopt);
  EXPECT_TRUE(fs::exists(folder_ / "NestedStyles.sty"));
  EXPECT_FALSE(fs::exists(folder_ / "vellumix.sty"));
}

// ---- the whole upgrade ----

TEST(ConfigUpgrade, PassesEveryStepAboveTheFilesVersion) {
  // The version equals the threshold of the 2.1 step, and a step runs on files strictly below its
  // threshold, so 2.1 is skipped along with 2.09, while 2.12 runs.
  IniDocument config = era("v2.1.cfg");
  UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
  EXPECT_EQ(outcome.oldversion, 2.1);
  EXPECT_FALSE(outcome.rewrite);
  EXPECT_EQ(option(config, "document/ndiffcolor"), "rgb(0,100,200)");  // 2.12
  EXPECT_EQ(option(config, "finishing/pgsperspread"), std::nullopt);   // 2.09 not run
  EXPECT_EQ(option(config, "document/marginalposn"), std::nullopt);    // 2.1 not run
  EXPECT_EQ(option(config, "config/version"), "3.01");
}

TEST(ConfigUpgrade, BringsTheOldestEraForward) {
  IniDocument config = era("v0.8.cfg");
  UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
  EXPECT_EQ(outcome.oldversion, 0.8);
  // Shows steps working on each other's results. The step for 1.503 leaves a bottom margin of 12
  // and a footer position of 9; the step for 2.1 takes 12 - 9 = 3 mm and writes 3 * 72.27 / 25.4 =
  // 8.5358 pt. Running them in the other order would give a different footer.
  const Expected want = {
      {"document/ifshowchapternums", "false"},  {"project/bookscope", "multiple"}, {"paper/topmargin", "18"},
      {"paper/footerpos", "8.535826771653545"},  // 9 mm from the bottom margin's 12 mm, in pt
      {"header/chvseparator", "period"},        {"texpert/bottomrag", "0"},        {"paper/allowunbalanced", "false"},
      {"cover/makecoverpage", "false"},         {"config/version", "3.01"},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(option(config, key), value) << key;
}

TEST(ConfigUpgrade, GivesAFileWithoutVersionTheFixedRewritesOnly) {
  IniDocument config = era("noversion.cfg");
  UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
  EXPECT_EQ(outcome.oldversion, 3.01);
  // No threshold lies above 3.01, so even the step for 0.9 is passed over: its option stays absent
  // and the older ifomitchapternum keeps its text.
  EXPECT_EQ(option(config, "document/ifshowchapternums"), std::nullopt);
  EXPECT_EQ(option(config, "document/ifomitchapternum"), "True");
  EXPECT_EQ(option(config, "header/chvseparator"), "colon");
  EXPECT_EQ(option(config, "project/colophontext"), "\\zimagecopyrights");
  EXPECT_EQ(option(config, "config/version"), "3.01");
}

TEST(ConfigUpgrade, LowersTheColophonMacros) {
  IniDocument config = era("v2.2.cfg");
  upgradeConfig(config, std::nullopt);
  // The macros come out in lower case, and the rest of the value stays: braces where they stand,
  // none where there are none, and the line break.
  EXPECT_EQ(option(config, "project/colophontext"), "\\zcopyright{} \\zimagecopyrights{}\n\\zlicense");
  EXPECT_EQ(option(config, "header/chvseparator"), "colon");
}

TEST(ConfigUpgrade, ReadsAVersionThatIsNoNumberAsTheCurrentOne) {
  // Three ways of being no number: a word, a number with something left over, and "nan", which
  // common parsers such as std::strtod accept as a value although it can't be ordered against a
  // threshold.
  for (const char* version : {"abc", "2.1.3", "nan"}) {
    SCOPED_TRACE(version);
    IniDocument config =
        IniDocument::parse(std::string("[config]\nversion = ") + version + "\n[document]\nifomitchapternum = True\n");
    UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
    EXPECT_EQ(outcome.badVersion, version);
    EXPECT_EQ(outcome.oldversion, 3.01);
    EXPECT_EQ(option(config, "document/ifshowchapternums"), std::nullopt);
    EXPECT_EQ(option(config, "config/version"), "3.01");
  }
}

// The current version is written into older files, but 3.05 must not be lowered to 3.01, or the
// file would pass for an older format than it has.
TEST(ConfigUpgrade, KeepsTheVersionOfANewerFile) {
  IniDocument config = era("v3.05.cfg");
  UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
  EXPECT_EQ(outcome.oldversion, 3.05);
  EXPECT_EQ(option(config, "config/version"), "3.05");
}

// With version 1.5 both the 1.503 and the 1.602 step run, and their messages are expected in that
// order. Margins that can't be read leave the positions unconverted, whereas the unreadable note
// space counts as 6 and becomes 3, just as if the option were missing. The whole list is compared,
// so a further captured message fails the test.
TEST(ConfigUpgrade, TakesNonNumbersAsTheStepsDefaults) {
  IniDocument config =
      IniDocument::parse("[config]\nversion = 1.5\n[paper]\nmargins = wide\n[notes]\nabovenotespace = x\n");
  testsupport::LogCapture log;
  upgradeConfig(config, std::nullopt);
  EXPECT_EQ(option(config, "paper/topmargin"), std::nullopt);
  EXPECT_EQ(option(config, "notes/abovenotespace"), "3");
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{
                "Configuration upgrade: paper/margins is missing or no number, so the margins and header positions "
                "stay as they are",
                "Configuration upgrade: notes/abovenotespace holds \"x\", which is no number; 6 is taken instead"}));
}

// At version 3.01 the step for 2.15 does not run, so this digest comes from the part of the
// upgrade that all files pass.
TEST(ConfigUpgrade, TurnsAPasswordWrittenInClearIntoADigestInAnyVersion) {
  IniDocument config = IniDocument::parse("[config]\nversion = 3.01\npwd = hunter2\n");
  UpgradeOutcome outcome = upgradeConfig(config, std::nullopt);
  EXPECT_TRUE(outcome.rewrite);
  EXPECT_TRUE(configLockMatches(*option(config, "config/pwd"), "hunter2"));

  // Digesting a stored digest once more would lock the user out, since the password would no
  // longer match; the upgrade has to tell the two kinds of text apart.
  config = IniDocument::parse("[config]\nversion = 3.01\npwd = Xr4ilOzQ4PCOq3aQ0qbuaQ==\n");
  outcome = upgradeConfig(config, std::nullopt);
  EXPECT_FALSE(outcome.rewrite);  // a digest of an older file stays as it is
  EXPECT_EQ(option(config, "config/pwd"), "Xr4ilOzQ4PCOq3aQ0qbuaQ==");
}

TEST(ConfigUpgrade, CreatesABlankStylesheetInTheFolder) {
  testsupport::TempDir tmp;
  IniDocument config = era("v3.0.cfg");
  // The step for 1.29 is far behind a file of this era, so the stylesheet comes from the work done
  // for all files.
  upgradeConfig(config, tmp.path());
  EXPECT_EQ(testsupport::readFile(tmp / "vellumix.sty"), "# This file left intentionally blank\n");
}

}  // namespace
}  // namespace vellumix
