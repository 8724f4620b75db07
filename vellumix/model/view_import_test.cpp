// The settings zip and settings import, over the fixture project WEBT.
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/fakeparts.h"
#include "support/testsupport.h"
#include "vellumix/model/config.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// A model whose user answers every question with `answer`.
class AnsweringModel : public ViewModel {
 public:
  using ViewModel::ViewModel;
  // Records only the first text, so the second text and the default answer the caller passes play
  // no part in what the tests compare.
  bool msgQuestion(const std::string& q1, const std::string&, bool) override {
    questions.push_back(q1);
    return answer;
  }
  // Stays false unless a test changes it, so an import that asks is refused by default.
  bool answer = false;
  std::vector<std::string> questions;
};

using Members = std::vector<std::pair<std::string, std::string>>;

// Googletest builds a fresh fixture object for each test, so each one starts from its own copy of
// the host projects with WEBT open. Loops inside a test share that copy and must reset what an
// earlier turn left behind.
class ViewModelImportTest : public ::testing::Test {
 protected:
  // The projects must be on disk before one can be opened, and the console is redirected first so
  // that output from opening WEBT goes to out_ too.
  ViewModelImportTest() {
    fixtures::copyHostProjects(tree_.path());
    model_.setConsole(out_);
    fixtures::openProject(model_, tree_.path(), "WEBT");
  }
  fs::path cfgdir() const { return tree_ / "WEBT/shared/vellumix/Default"; }
  // Writes a zip named a.zip holding the members.
  fs::path zipOf(const Members& members) {
    // The archive name is part of the expected results: the changes file test looks for "Imported
    // from a.zip". The writer is closed before the path is returned, because the caller opens the
    // archive for reading straight away.
    ZipWriter zw(tree_ / "a.zip");
    for (const auto& [n, d] : members) zw.add(n, d);
    zw.close();
    return tree_ / "a.zip";
  }
  void import(const Members& members, const std::vector<std::string>& boxes) {
    // Boxes are only switched on, never off again, so a second import in the same test runs with
    // the earlier boxes still set.
    for (const auto& b : boxes) model_.set(b, true);
    ZipFile zf(zipOf(members));
    model_.importConfig(zf, std::nullopt, *model_.project, "Default");
  }

  // Members are built in this order and destroyed in reverse. model_ comes last because its
  // initializer calls parts(log_), and so that it goes away before the stream and the folder it
  // was given.
  testsupport::TempDir tree_;
  std::ostringstream out_;
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
  // Stylesheet merges answer the texts they were given.
  static ViewParts parts(const std::shared_ptr<testsupport::PartsLog>& log) {
    auto p = testsupport::fakeParts(log);
    // The result spells out the arguments, so a test can read them back from the written file:
    // "mine" and "theirs", not forced and with fontname excluded, give "mine+theirs nofonts".
    p.mergeStyleText = [](std::string_view target, std::string_view source, bool forced,
                          const std::set<std::string, std::less<>>& excluded) {
      return std::string(target) + "+" + std::string(source) + (forced ? " forced" : "") +
             (excluded.contains("fontname") ? " nofonts" : "");
    };
    return p;
  }
  AnsweringModel model_{std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), "/macros", nullptr,
                        parts(log_)};
  // Gives tests the fake's own and base tables. The cast to a reference throws std::bad_cast if
  // the model holds another kind of style editor.
  fixtures::FakeStyleModel& styles() { return dynamic_cast<fixtures::FakeStyleModel&>(*model_.styleEditor); }
  // A style value as text, "" for none.
  std::string style(std::string_view marker, std::string_view key) {
    // A value that is missing and one that is an empty text both come back as "", so an expected
    // "" cannot tell them apart.
    SettingValue v = model_.styleEditor->getval(marker, key);
    return v.isNone() ? "" : settingText(v);
  }
};

using ViewModelImport = ViewModelImportTest;
using ViewModelSettingsZip = ViewModelImportTest;

TEST_F(ViewModelSettingsZip, HoldsSettingsFilesOnly) {
  // The comma operator makes the parent folder and writes the file in one loop statement. Of the
  // seven files, vellumix_override.cfg, notes.md, tmp/y.txt and _runinfo.txt must be left out. The
  // comparison below is exact, in order as well as content.
  for (const char* f : {"vellumix.cfg", "vellumix_override.cfg", "notes.md", "AdjLists/x.adj", "tmp/y.txt",
                        "Triggers/t.txt", "_runinfo.txt"})
    fs::create_directories((cfgdir() / f).parent_path()), writeFile(cfgdir() / f, "x");
  auto zw = model_.createSettingsZip();
  EXPECT_EQ(zw->names(), (std::vector<std::string>{"vellumix.cfg", "AdjLists/x.adj", "Triggers/t.txt"}));
}

TEST_F(ViewModelImport, LayoutOnlyChangesLayoutKeys) {
  // Both switches start off and the source turns both on, so the one that changes shows which
  // section the layout box lets through.
  model_.set("c_verticalrule", false);
  model_.set("c_noGrid", false);
  import({{"vellumix.cfg", "[paper]\nifverticalrule = True\n[document]\nnogrid = True\n"}}, {"c_impLayout"});
  EXPECT_TRUE(truthy(model_.get("c_verticalrule")));
  EXPECT_FALSE(truthy(model_.get("c_noGrid")));
  // The source says "True" but the saved file holds "true": the value was read and written anew,
  // not copied as text.
  EXPECT_NE(readFile(cfgdir() / "vellumix.cfg").find("ifverticalrule = true"), std::string::npos);
}

TEST_F(ViewModelImport, ChangesFileIsAppendedOrReplaced) {
  // switchOn is the model's own setting before the import. When on, "old" stays and the new part
  // follows it; when off, "old" is dropped, yet the line break before the heading remains.
  const struct {
    bool switchOn;
    std::string expected;
  } cases[] = {
      {true, "old\n# Imported from a.zip\nnew"},
      {false, "\n# Imported from a.zip\nnew"},
  };
  for (const auto& c : cases) {
    // The previous turn's import rewrote this file, so it is put back to "old" each time.
    writeFile(cfgdir() / "changes.txt", "old");
    model_.set("c_useFolioproofChanges", c.switchOn);
    import({{"vellumix.cfg", "[project]\nusechangesfile = True\n"}, {"changes.txt", "new"}},
           {"c_impOther", "c_oth_Advanced"});
    EXPECT_EQ(readFile(cfgdir() / "changes.txt"), c.expected) << c.switchOn;
    // The source has usechangesfile = True, so the switch ends on even in the turn that began with
    // it off.
    EXPECT_TRUE(truthy(model_.get("c_useFolioproofChanges")));
  }
}

TEST_F(ViewModelImport, ScriptAndTexFilesNeedTheUsersAgreement) {
  const Members src = {{"vellumix.cfg",
                        "[project]\nprocessscript = True\nselectscript = fix.sh\nwhen2processscript = before\n"
                        "ifusemodstex = True\n"},
                       {"fix.sh", "rm -rf ~"},
                       {"vellumix-mods.tex", "\\write18{evil}"}};
  // Refusal has to come first: fix.sh is not removed between turns, so a copy left by an agreed
  // import would make the check for its absence fail.
  for (bool answer : {false, true}) {
    model_.answer = answer;
    model_.questions.clear();
    model_.set("c_processScript", false);
    model_.set("c_useModsTex", false);
    fs::remove(cfgdir() / "vellumix-mods.tex");
    import(src, {"c_impOther", "c_oth_Advanced"});
    // Both questions come once and in this order, whatever the answer: refusing the TeX code does
    // not stop the script question.
    EXPECT_EQ(model_.questions,
              (std::vector<std::string>{"Import TeX code?", "Run the imported processing script?"}));
    EXPECT_EQ(truthy(model_.get("c_processScript")), answer);
    EXPECT_EQ(fs::exists(cfgdir() / "fix.sh"), answer);
    EXPECT_EQ(fs::exists(cfgdir() / "vellumix-mods.tex"), answer);
    EXPECT_EQ(truthy(model_.get("c_useModsTex")), answer);
    if (answer) {
      EXPECT_EQ(settingText(model_.get("r_when2processScript")), "before");
    }
  }
}

TEST_F(ViewModelImport, VariablesOnlyWithTheirBox) {
  const Members src = {{"vellumix.cfg", "[vars]\nmaintitle = Imported\n"},
                       {"FRTlocal.sfm", "\\periph Title Page|id=\"title\"\n\\mt Book\n"}};
  import(src, {"c_impOther", "c_oth_FrontMatter"});
  // The same zip delivers its front matter file here, while its [vars] section stays behind.
  EXPECT_EQ(model_.getvar("maintitle"), "");
  EXPECT_NE(readFile(cfgdir() / "FRTlocal.sfm").find("\\mt Book"), std::string::npos);
  import(src, {"c_impVariables"});
  EXPECT_EQ(model_.getvar("maintitle"), "Imported");
}

TEST_F(ViewModelImport, CoverOnlyLeavesTheTitlePage) {
  // Both sides have a title page, but only the source has a front cover, so a plain copy of the
  // source file would lose "Mine".
  writeFile(cfgdir() / "FRTlocal.sfm", "\\periph Title Page|id=\"title\"\n\\mt Mine");
  import({{"vellumix.cfg", "[cover]\nmakecoverpage = True\n"},
          {"FRTlocal.sfm", "\\periph Title Page|id=\"title\"\n\\mt Theirs\n\\periph Front Cover|id=\"coverfront\"\n\\p Front"}},
         {"c_impOther", "c_oth_Cover"});
  std::string frt = readFile(cfgdir() / "FRTlocal.sfm");
  EXPECT_NE(frt.find("\\mt Mine"), std::string::npos);
  EXPECT_EQ(frt.find("Theirs"), std::string::npos);
  // The heading "\periph Front Cover" does not contain this text, so a match shows that the body
  // of the cover came over too.
  EXPECT_NE(frt.find("\\p Front"), std::string::npos);
}

TEST_F(ViewModelImport, StyleFontsOnlyWithFontsAndScript) {
  const Members src = {{"vellumix.sty", "\\Marker p\n\\FontName Noto Sans\n\\FontSize 10\n"}};
  for (bool fonts : {false, true}) {
    SCOPED_TRACE(fonts);
    // The first turn leaves an imported size of 10 among the own values; without clearing them the
    // second turn would pass on old data.
    styles().own.clear();
    styles().ownOrder.clear();
    model_.set("c_impFontsScript", fonts);
    import(src, {"c_impStyles"});
    EXPECT_EQ(style("p", "fontsize"), "10");
    EXPECT_EQ(style("p", "fontname"), fonts ? "Noto Sans" : "");
    // Marker keys are saved in lower case, so "\FontSize 10" from the source is looked for as
    // "\fontsize 10".
    EXPECT_NE(readFile(cfgdir() / "vellumix.sty").find("\\fontsize 10"), std::string::npos);
  }
}

TEST_F(ViewModelImport, OwnStyleChangesStayUnlessOverridden) {
  const Members src = {{"vellumix.sty", "\\Marker p\n\\FontSize 10\n"}};
  for (bool override : {false, true}) {
    SCOPED_TRACE(override);
    // Set again each turn so that the target always holds 9 against the source's 10: without the
    // override 9 stays, with it 10 wins.
    styles().setOwn("p", "fontsize", "9");
    model_.set("c_sty_OverrideAllStyles", override);
    import(src, {"c_impStyles"});
    EXPECT_EQ(style("p", "fontsize"), override ? "10" : "9");
  }
}

TEST_F(ViewModelImport, CoverBringsItsStyles) {
  // This 20 sits in the base table, not among the own values, so it does not hold back the
  // imported 30 although the test never asks for an override.
  styles().base["cat:coverfront|mt1"]["fontsize"] = std::string("20");
  import({{"vellumix.cfg", "[cover]\nmakecoverpage = True\n"},
          {"vellumix.sty", "\\Marker cat:coverfront|mt1\n\\Name Cover title\n\\FontSize 30\n\\FontName Noto Sans\n"
                           "\\Marker cat:coverback|p\n\\Name Back\n\\Bold 1\n\\Marker p\n\\FontSize 10\n"}},
         {"c_impOther", "c_oth_Cover"});
  EXPECT_EQ(style("cat:coverfront|mt1", "fontsize"), "30");
  EXPECT_EQ(style("cat:coverfront|mt1", "fontname"), "");
  EXPECT_EQ(style("cat:coverback|p", "name"), "Back");
  EXPECT_EQ(style("cat:coverback|p", "bold"), "1");
  EXPECT_EQ(style("p", "fontsize"), "");  // not a cover style
  // The source names no ornaments setting; bringing in the cover is enough to turn them on.
  EXPECT_TRUE(truthy(model_.get("c_useOrnaments")));
}

TEST_F(ViewModelImport, ModsStylesheetIsMergedOrReplaced) {
  const Members src = {{"vellumix.cfg", "[project]\nifusemodssty = True\n"}, {"vellumix-mods.sty", "theirs"}};
  // The first two cases merge and show how the font and override switches reach the merge. In the
  // third there is nothing to merge with, so the source text arrives unchanged, without the "
  // nofonts" mark although fonts is false.
  const struct {
    bool useMods, override, fonts, targetHasOne;
    std::string want;
  } cases[] = {
      {true, false, false, true, "mine+theirs nofonts"},
      {true, true, true, true, "mine+theirs forced"},
      {true, false, false, false, "theirs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // Clears the result of the previous turn, which the last case would otherwise merge into.
    fs::remove(cfgdir() / "vellumix-mods.sty");
    if (c.targetHasOne) writeFile(cfgdir() / "vellumix-mods.sty", "mine");
    model_.set("c_useModsSty", c.useMods);
    model_.set("c_sty_OverrideAllStyles", c.override);
    model_.set("c_impFontsScript", c.fonts);
    import(src, {"c_impOther", "c_oth_Advanced"});
    EXPECT_EQ(readFile(cfgdir() / "vellumix-mods.sty"), c.want);
  }
}

TEST_F(ViewModelImport, IntoAnotherConfigurationLeavesTheOpenOneAlone) {
  model_.set("c_verticalrule", false);
  // Saved first so that the text kept in before already holds the switched-off rule; a later
  // difference can then only come from the import.
  model_.writeConfig();
  std::string before = readFile(cfgdir() / "vellumix.cfg");
  model_.set("c_impLayout", true);
  // The import helper always targets Default, so this test builds the archive and makes the call
  // itself.
  ZipFile zf(zipOf({{"vellumix.cfg", "[paper]\nifverticalrule = True\n"}}));
  model_.importConfig(zf, std::nullopt, *model_.project, "Other");
  EXPECT_FALSE(truthy(model_.get("c_verticalrule")));
  EXPECT_EQ(readFile(cfgdir() / "vellumix.cfg"), before);
  EXPECT_NE(readFile(cfgdir().parent_path() / "Other/vellumix.cfg").find("ifverticalrule = true"), std::string::npos);
  // An empty path would mean that the project does not know the configuration, so the import must
  // have made it known as well as written its file.
  EXPECT_NE(model_.project->srcPath("Other"), "");
}

// The view opened on the target reads the target's own file: nothing of the
// configuration it opened first (Default, locked) reaches the target.
TEST_F(ViewModelImport, IntoAnotherConfigurationTakesNothingOfTheFirstOneOpened) {
  writeFile(cfgdir() / "vellumix.cfg", "[config]\npwd = " + configLockDigest("secret") +
                                           "\n[project]\nusechangesfile = True\nperiphpagebreak = True\n"
                                           "[document]\nnogrid = True\n");
  // The margins are the target's own value and must survive beside the imported rule, so the file
  // is merged into, not replaced.
  writeFile(cfgdir().parent_path() / "Other2/vellumix.cfg", "[paper]\nmargins = 12\n");
  model_.set("c_impLayout", true);
  ZipFile zf(zipOf({{"vellumix.cfg", "[paper]\nifverticalrule = True\n"}}));
  model_.importConfig(zf, std::nullopt, *model_.project, "Other2");
  IniDocument saved = IniDocument::read(cfgdir().parent_path() / "Other2/vellumix.cfg");
  EXPECT_EQ(saved.get("paper", "ifverticalrule"), "true");
  EXPECT_EQ(saved.get("paper", "margins"), "12");
  // A missing key gives nullopt, so these checks demand that the key is absent, not just empty or
  // false.
  EXPECT_EQ(saved.get("config", "pwd"), std::nullopt);
  EXPECT_EQ(saved.get("project", "usechangesfile"), std::nullopt);
  EXPECT_EQ(saved.get("project", "periphpagebreak"), std::nullopt);
  EXPECT_EQ(saved.get("document", "nogrid"), std::nullopt);
}

TEST_F(ViewModelImport, EntirePictureListReplacesTheTargets) {
  auto list = std::make_unique<testsupport::FakePictures>(log_, false);
  // The open model holds a loaded list with an entry of its own, which the exact comparison below
  // shows to be gone.
  list->pics = {"RUT 1.2 mine"};
  list->isLoaded = true;
  model_.picinfos = std::move(list);
  model_.set("r_impPics", "entire");
  import({{"vellumix.cfg", "[project]\nid = SRC\n[config]\nname = Cfg\n"}, {"SRC-Cfg.piclist", "RUT 1.1 theirs\n"}},
         {"c_impPictures"});
  // The source file is found by the id and name in its own settings, SRC and Cfg, and is written
  // under the target's, WEBT and Default.
  EXPECT_EQ(readFile(cfgdir() / "WEBT-Default.piclist"), "RUT 1.1 theirs\n");
}

TEST_F(ViewModelImport, FrontMatterBoxWorksWithoutOtherSettings) {
  model_.set("c_inclFrontMatter", false);
  import({{"vellumix.cfg", "[project]\nifinclfrontpdf = True\n"},
          {"FRTlocal.sfm", "\\periph Title Page|id=\"title\"\n\\mt Theirs\n"}},
         {"c_oth_FrontMatter"});
  EXPECT_NE(readFile(cfgdir() / "FRTlocal.sfm").find("\\mt Theirs"), std::string::npos);
  // With c_impOther unticked, the front matter file comes over but the source's True does not
  // reach this switch.
  EXPECT_FALSE(truthy(model_.get("c_inclFrontMatter")));
}

TEST_F(ViewModelImport, OrnamentsOnlyWhenTheSourceHasThem) {
  // A source with ornaments turns the switch on; one without leaves it as it was, so the last case
  // stays on.
  const struct {
    std::string source;
    bool before, after;
  } cases[] = {
      {"True", false, true},
      {"False", false, false},
      {"False", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + (c.before ? " on" : " off"));
    model_.set("c_useOrnaments", c.before);
    import({{"vellumix.cfg", "[fancy]\nenableornaments = " + c.source + "\n"}}, {"c_impLayout"});
    EXPECT_EQ(truthy(model_.get("c_useOrnaments")), c.after);
  }
}

TEST(ViewModelSettingsUnpack, RenamesAndStaysInside) {
  testsupport::TempDir tmp;
  ZipWriter zw;
  zw.add("vellumix.cfg", "[project]\nid = OLD\n[config]\nname = Cfg\n");
  zw.add("OLD-Cfg.piclist", "p");
  zw.add("AdjLists/OLD-Cfg-GEN.adj", "a");
  // The prefix to replace comes from the archive's own settings: OLD-Cfg becomes NEW-Mine, also
  // inside AdjLists and with the rest of the name, "-GEN.adj", kept.
  unpackSettingsZip(zw.closeToBytes(), "NEW", "Mine", tmp / "cfg");
  EXPECT_EQ(readFile(tmp / "cfg/NEW-Mine.piclist"), "p");
  EXPECT_EQ(readFile(tmp / "cfg/AdjLists/NEW-Mine-GEN.adj"), "a");
  EXPECT_NE(readFile(tmp / "cfg/vellumix.cfg").find("name = Mine"), std::string::npos);
  ZipWriter bad;
  // Seen from tmp/cfg this name leads to tmp/escape.txt, which is why the last check looks there
  // after the throw.
  bad.add("../escape.txt", "x");
  EXPECT_THROW(unpackSettingsZip(bad.closeToBytes(), "NEW", "Mine", tmp / "cfg"), InvalidValueError);
  EXPECT_FALSE(fs::exists(tmp / "escape.txt"));
}

}  // namespace
}  // namespace vellumix
