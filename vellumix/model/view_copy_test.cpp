/*
 * Runs applyConfig on project folders in a temporary tree and checks the files it leaves, its
 * result and triggervcs. The fixture fills one source configuration, which the tests copy or merge
 * inside WEBT or into WEBL. Merge tests copy first, because a merge needs the target file and the
 * base copy that a copy leaves behind. The closing round trip builds its own model and gets its
 * settings files by saving them, not by writing them by hand.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "markweft/errors.h"
#include "support/fakeparts.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* webtGuid = "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061";

// The fixture projects in a fresh tree, WEBT open with its configuration
// "Default" filled with one file or folder of every kind that is copied.
class ViewCopy : public ::testing::Test {
 protected:
  // The project is assigned directly instead of through setPrjid, so the tests rest on the
  // project, the configuration name and the files written here.
  ViewCopy() {
    fixtures::copyHostProjects(tmp_ / "tree");
    trees_->addTreedir((tmp_ / "tree").string());
    model_.project = trees_->getProject(webtGuid);
    model_.cfgid = "Default";
    fs::path src = dir("WEBT", "shared/vellumix/Default");
    writeFile(src / "vellumix.cfg", "[paper]\npagesize = A5\n");
    writeFile(src / "vellumix.sty", "\\Marker p\n\\FontSize 11\n");
    writeFile(src / "changes.txt", "a\nb\nc\n");
    writeFile(src / "FRTlocal.sfm", "\\id FRT\n");
    writeFile(src / "PicLists" / "08RUTWEBT-Default.SFM", "pics\n");
    writeFile(src / "AdjLists" / "08RUTWEBT-Default.SFM.adj", "adj\n");
    writeFile(src / "WEBT-Default.piclist", "RUT 1.1 pic\n");
    // The model gets macros as its scriptsdir, where mergeStyles looks for usfm_sb.sty, so the
    // style merge depends on this copy.
    fs::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
  }

  fs::path dir(const std::string& prj, const std::string& sub) const { return tmp_ / "tree" / prj / sub; }
  Project webl() const { return *trees_->findProject("WEBL"); }

  // Members are initialised in declaration order and model_ is built from the three above it, so
  // it has to stay last.
  testsupport::TempDir tmp_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
  ViewModel model_{trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr, testsupport::fakeParts(log_)};
};

TEST_F(ViewCopy, CopiesEveryFileIntoANewConfigurationWithBaseCopies) {
  ASSERT_TRUE(model_.applyConfig("Default", "Proof2"));
  fs::path dest = dir("WEBT", "shared/vellumix/Proof2");
  for (const char* f : {"vellumix.cfg", "vellumix.sty", "changes.txt", "FRTlocal.sfm"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(readFile(dest / f), readFile(dir("WEBT", "shared/vellumix/Default") / f));
    EXPECT_EQ(readFile(dest / "base" / f), readFile(dest / f));
  }
  EXPECT_EQ(readFile(dest / "WEBT-Proof2.piclist"), "RUT 1.1 pic\n");
  EXPECT_EQ(readFile(dest / "base" / "WEBT-Proof2.piclist"), "RUT 1.1 pic\n");
  EXPECT_EQ(readFile(dest / "PicLists" / "08RUTWEBT-Proof2.SFM"), "pics\n");
  EXPECT_EQ(readFile(dest / "AdjLists" / "08RUTWEBT-Proof2.SFM.adj"), "adj\n");
  EXPECT_FALSE(fs::exists(dest / "base" / "AdjLists"));  // folders get no base copy
  EXPECT_FALSE(fs::exists(dest / "vellumix-mods.sty"));  // what the source lacks is skipped
  EXPECT_TRUE(model_.triggervcs);
  // applyConfig makes the folder through a copy of the project and then assigns the copy's configs
  // back; without that step this lookup would not know Proof2.
  EXPECT_EQ(model_.project->srcPath("Proof2"), dest.string());
}

// The source name "A" also occurs inside the book code: replacing every A would turn
// 41MATxyz-A.SFM.adj into 41MBTxyz-B.SFM.adj, while only the part after the hyphen may change.
TEST_F(ViewCopy, RenamesOnlyTheConfigurationPartOfCopiedNames) {
  fs::path a = dir("WEBT", "shared/vellumix/A");
  writeFile(a / "vellumix.cfg", "[config]\n");
  writeFile(a / "AdjLists" / "41MATxyz-A.SFM.adj", "adj\n");
  // The project is fetched again because folder A was written after the fixture fetched it; if
  // srcPath did not know A, applyConfig would have no source and return false.
  model_.project = trees_->getProject(webtGuid);
  ASSERT_TRUE(model_.applyConfig("A", "B"));
  EXPECT_TRUE(fs::exists(dir("WEBT", "shared/vellumix/B/AdjLists/41MATxyz-B.SFM.adj")));
}

TEST_F(ViewCopy, AnExistingConfigurationIsTouchedOnlyWhenAskedTo) {
  ASSERT_TRUE(model_.applyConfig("Default", "Proof2"));
  fs::path cfg = dir("WEBT", "shared/vellumix/Proof2/vellumix.cfg");
  writeFile(cfg, "[paper]\npagesize = B5\n");
  // The first copy set the flag, so it is cleared here to show that the refused call returns
  // before setting it. Without an action, a folder that already exists ends the call; an explicit
  // Copy gets past that check and overwrites B5 with A5.
  model_.triggervcs = false;
  EXPECT_FALSE(model_.applyConfig("Default", "Proof2"));
  EXPECT_EQ(readFile(cfg), "[paper]\npagesize = B5\n");
  EXPECT_FALSE(model_.triggervcs);
  EXPECT_TRUE(model_.applyConfig("Default", "Proof2", {.action = ConfigAction::Copy}));
  EXPECT_EQ(readFile(cfg), "[paper]\npagesize = A5\n");
}

TEST_F(ViewCopy, WithoutASourceOnlyTheFolderIsMade) {
  // The folder is made before the missing source is noticed, so the call returns false and still
  // leaves an empty directory. The moving option has no effect, as no row is run.
  EXPECT_FALSE(model_.applyConfig(std::nullopt, "Fresh", {.moving = true}));
  EXPECT_TRUE(fs::is_directory(dir("WEBT", "shared/vellumix/Fresh")));
  EXPECT_TRUE(fs::is_empty(dir("WEBT", "shared/vellumix/Fresh")));
  // The explicit action passes the check for an existing folder, so false comes from the
  // comparison of source and target folder.
  EXPECT_FALSE(model_.applyConfig("Default", "Default", {.action = ConfigAction::Copy}));  // one folder
}

TEST_F(ViewCopy, AnotherProjectGetsNeitherAdjustmentsNorThePictureList) {
  ASSERT_TRUE(model_.applyConfig("Default", "Default", {.newprj = webl()}));
  fs::path dest = dir("WEBL", "shared/vellumix/Default");
  EXPECT_EQ(readFile(dest / "vellumix.cfg"), "[paper]\npagesize = A5\n");
  // The entry keeps WEBT in its name even inside WEBL, since renaming replaces the configuration
  // name and not the project id.
  EXPECT_TRUE(fs::exists(dest / "PicLists" / "08RUTWEBT-Default.SFM"));
  EXPECT_FALSE(fs::exists(dest / "AdjLists"));
  EXPECT_FALSE(fs::exists(dest / "WEBT-Default.piclist"));
  EXPECT_FALSE(fs::exists(dest / "WEBL-Default.piclist"));
}

TEST_F(ViewCopy, UnusableNamesAreRefused) {
  EXPECT_THROW_MSG(model_.applyConfig("Default", "../../escape"), InvalidValueError,
                   "Not a configuration name: ../../escape");
  EXPECT_FALSE(fs::exists(tmp_ / "escape"));
}

TEST_F(ViewCopy, MergeKeepsTheTargetsChangesAndTakesTheSources) {
  // This copy also writes the base files, which are the common ancestor for the merge below.
  ASSERT_TRUE(model_.applyConfig("Default", "Default", {.newprj = webl()}));
  fs::path src = dir("WEBT", "shared/vellumix/Default"), dest = dir("WEBL", "shared/vellumix/Default");
  // Since the copy the target changed the page size, a change rule and a
  // style; the source added a setting, a section, a rule and a style.
  writeFile(dest / "vellumix.cfg", "[paper]\npagesize = B5\n");
  writeFile(dest / "changes.txt", "a\nx\nb\nc\n");
  writeFile(dest / "vellumix.sty", "\\Marker p\n\\FontSize 10\n");
  writeFile(src / "vellumix.cfg", "[paper]\npagesize = A4\nmargins = 12\n[texpert]\nbottomrag = 4\n");
  writeFile(src / "changes.txt", "a\nc\nd\n");
  writeFile(src / "vellumix.sty", "\\Marker p\n\\FontSize 11\n\\Bold\n\n\\Marker q\n\\FontSize 9\n");

  ASSERT_TRUE(model_.applyConfig("Default", "Default", {.action = ConfigAction::Merge, .newprj = webl()}));
  // From base A5 the target went to B5 and the source to A4; where both changed a setting the
  // target wins. Margins and texpert exist only in the source and are added.
  EXPECT_EQ(readFile(dest / "vellumix.cfg"), "[paper]\npagesize = B5\nmargins = 12\n\n[texpert]\nbottomrag = 4\n\n");
  // Against the base a, b, c the target inserted x and the source dropped b and appended d; all
  // three edits survive, giving a, x, c, d.
  EXPECT_EQ(readFile(dest / "changes.txt"), "a\nx\nc\nd\n");
  // The source left the size at the base's 11, so the target's 10 stays, while the bold and the
  // marker q that only the source added are taken over.
  EXPECT_EQ(readFile(dest / "vellumix.sty"), "\n\\Marker p\n\\bold \n\\fontsize 10\n\n\\Marker q\n\\fontsize 9\n");
  for (const char* f : {"vellumix.cfg", "changes.txt", "vellumix.sty"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(readFile(dest / "base" / f), readFile(src / f));  // the source is the next merge's ancestor
  }
}

TEST_F(ViewCopy, AMergeWithoutItsBaseCopyStops) {
  ASSERT_TRUE(model_.applyConfig("Default", "Default", {.newprj = webl()}));
  fs::path dest = dir("WEBL", "shared/vellumix/Default");
  // Source and target both still have the file, so only the ancestor is absent. Rows run in table
  // order, which means settings and styles are merged before this one throws.
  fs::remove(dest / "base" / "changes.txt");
  auto missing = (dest / "base" / "changes.txt").string();
  EXPECT_THROW_MSG(model_.applyConfig("Default", "Default", {.action = ConfigAction::Merge, .newprj = webl()}),
                   MissingFileError, markweft::messages::fileNotFound(missing));
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// Open, create, save, copy to another project, change both sides, merge.
TEST(ViewCopyRoundTrip, OpenCreateSaveCopyMerge) {
  namespace fs = std::filesystem;
  testsupport::TempDir tmp;
  fixtures::copyHostProjects(tmp / "tree");
  fs::copy(testsupport::fixturesDir() / "stylesheets", tmp / "macros");
  auto trees = std::make_shared<ProjectList>();
  trees->addTreedir((tmp / "tree").string());
  auto log = std::make_shared<testsupport::PartsLog>();
  std::ostringstream out;
  ViewModel model(trees, std::make_shared<IniDocument>(), tmp / "macros", nullptr, testsupport::fakeParts(log));
  model.setConsole(out);

  ASSERT_EQ(model.setPrjid("WEBT", webtGuid, {.startup = true}), SwitchOutcome::Opened);
  ASSERT_EQ(model.setConfigId("Proof"), SwitchOutcome::Opened);  // a new configuration
  model.set("s_margins", 14);
  model.set("t_configNotes", "first proof");
  model.changed();
  model.saveConfig();
  fs::path proof = tmp / "tree" / "WEBT" / "shared" / "vellumix" / "Proof" / "vellumix.cfg";
  // Reads the file from disk, so the check covers the saved value and its place in the file, not
  // the model's memory.
  EXPECT_EQ(IniDocument::read(proof).get("paper", "margins"), "14");

  Project webl = *trees->findProject("WEBL");
  // Proof is new in WEBL, so no action has to be given. The base copy now holds margins 14 and the
  // notes "first proof".
  ASSERT_TRUE(model.applyConfig("Proof", "Proof", {.newprj = webl}));
  fs::path copy = tmp / "tree" / "WEBL" / "shared" / "vellumix" / "Proof" / "vellumix.cfg";
  EXPECT_EQ(readFile(copy), readFile(proof));

  // The copy changes its notes; the source its margins and its changes file.
  auto other = model.createView(*trees->findProject("WEBL"), "Proof");
  other->setConsole(out);
  ASSERT_EQ(other->cfgid, "Proof");
  EXPECT_EQ(other->get("s_margins"), SettingValue("14"));
  other->set("t_configNotes", "WEBL notes");
  other->changed();
  other->saveConfig();
  model.set("s_margins", 12);
  model.changed();
  model.saveConfig();

  // Margins are 14 in base and target but 12 in the source, so 12 wins; the notes differ from the
  // base only in the target, so they stay.
  ASSERT_TRUE(model.applyConfig("Proof", "Proof", {.action = ConfigAction::Merge, .newprj = webl}));
  // A fresh view is needed to see the merged file, because the earlier one was loaded before the
  // merge.
  auto merged = model.createView(*trees->findProject("WEBL"), "Proof");
  merged->setConsole(out);
  EXPECT_EQ(merged->get("s_margins"), SettingValue("12"));                // the source's change
  EXPECT_EQ(merged->get("t_configNotes"), SettingValue("WEBL notes"));   // the target's own
  EXPECT_EQ(IniDocument::read(copy).get("project", "id"), "WEBL");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vellumix
