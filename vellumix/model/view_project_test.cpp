/*
 * Checks how ViewModel opens projects and switches configurations, driving it over a temporary
 * project tree. The fake parts write the calls they get to a shared log; a test notes the log's
 * length, makes a call, and tells from the added entries what was read, reloaded or saved. The
 * settings, the files on disk and the returned SwitchOutcome are checked beside the log. A test
 * gets a fresh tree and model, but within a test the order counts, as later steps start from the
 * project and configuration that earlier ones left open.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "markweft/ustring.h"
#include "support/fakeparts.h"
#include "support/testsupport.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/services/lmosettings.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Passed together with the id "WEBT". Opening goes by the GUID as well, so a value that names no
// project makes the switch fail.
constexpr const char* webtGuid = "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061";

// The fixture projects in a fresh tree and a model with working parts over
// them; WEBL gets a shared configuration "Default" as well.
class ViewProject : public ::testing::Test {
 protected:
  // The model is already built when this body runs, with an empty project list and no macros
  // folder yet. It sees both later because it shares trees_ and holds the folder's path, so they
  // have to be in place before a test opens a project.
  ViewProject() {
    fixtures::copyHostProjects(tmp_ / "tree");
    fixtures::addConfig(tmp_ / "tree" / "WEBL", "shared/vellumix", "Default");
    // Without options fs::copy makes the target folder and copies the files directly in the
    // source, but not its subfolders.
    fs::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
    model_.setConsole(out_);
  }

  // WEBL has to be in the tree, as the search result is used without a check.
  std::string weblGuid() const { return trees_->findProject("WEBL")->guid; }
  fs::path cfgdir(const std::string& prj, const std::string& cfg) const {
    return tmp_ / "tree" / prj / "shared" / "vellumix" / cfg;
  }
  // With startup set, setPrjid opens the project fully and answers Opened; a later switch without
  // it answers QuickLoaded.
  SwitchOutcome openWebt() { return model_.setPrjid("WEBT", webtGuid, {.startup = true}); }
  // The calls logged since `from`.
  std::vector<std::string> callsSince(std::size_t from) const {
    // Take `from` as the log's size before the call under test. The cast is there because iterator
    // offsets are signed.
    return {log_->calls.begin() + static_cast<long>(from), log_->calls.end()};
  }
  // rfind with position 0 can match only at the start, so "styles.reset" finds "styles.reset
  // /x/usfm_sb.sty" but not an entry that has the words further on.
  static bool has(const std::vector<std::string>& calls, const std::string& prefix) {
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // The order of these members matters: the model's initialiser uses tmp_, trees_ and log_, and as
  // the last member it is destroyed first, while its folder and the console stream still exist.
  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
  ViewModel model_{trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr, testsupport::fakeParts(log_)};
};

// No configuration is named in the call, so "Default" has to come from the model itself.
TEST_F(ViewProject, OpensAProjectWithItsDefaultConfigurationInOrder) {
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  ASSERT_TRUE(model_.project);
  EXPECT_EQ(model_.project->prjid, "WEBT");
  EXPECT_EQ(model_.cfgid, "Default");
  ASSERT_TRUE(model_.lmosettings);
  const std::string macros = (tmp_ / "macros").string();
  const std::string shared = (tmp_ / "tree" / "WEBT" / "shared" / "vellumix").string();
  // The whole log is compared, so an extra call or a changed order fails as well: the style sheets
  // come first, then the books, then the checks.
  EXPECT_EQ(log_->calls, (std::vector<std::string>{
                             "styles.reset " + macros + "/usfm_sb.sty",
                             "styles.load usfm_sb.sty quillset.sty vellumix.sty",
                             "books.new WEBT",
                             "checks.init " + shared,
                         }));
  EXPECT_FALSE(model_.isChanged);
  EXPECT_EQ(model_.get("t_kstQuestionsLang"), SettingValue("en"));  // from "en:::"
  EXPECT_EQ(model_.get("fcb_script"), SettingValue("Latn"));         // found in the books
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ViewProject, AScriptAlreadyChosenStays) {
  // Written before the project is opened. The books would give "Latn", so "Grek" can only come
  // from this file and shows that the search does not replace a script already set.
  writeFile(cfgdir("WEBT", "Default") / "vellumix.cfg", "[document]\nscript = Grek\n");
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  EXPECT_EQ(model_.get("fcb_script"), SettingValue("Grek"));
}

// The cases run in order on one model and build on each other: the second needs the project opened
// by the first, and the last goes back from WEBL to WEBT.
TEST_F(ViewProject, EachCallReadsWhatItShould) {
  const struct {
    const char* note;
    std::function<SwitchOutcome(ViewModel&)> call;
    SwitchOutcome want;
    // Each flag is read off one log entry: "styles.reset" stands for a configuration that was
    // read, "checks.init" for a full reload. The quick load of WEBL logs the first but not the
    // second.
    bool readsConfig, reloads;
  } cases[] = {
      {"start-up: the project without its configuration",
       [](ViewModel& m) { return m.setPrjid("WEBT", webtGuid, {.loadConfig = false, .startup = true}); },
       SwitchOutcome::Opened, false, false},
      {"start-up: then the configuration", [](ViewModel& m) { return m.setConfigId("Default"); },
       SwitchOutcome::Opened, true, true},
      {"a secondary view: another project, read but not reloaded",
       [this](ViewModel& m) { return m.setPrjid("WEBL", weblGuid()); }, SwitchOutcome::QuickLoaded, true, false},
      {"the window's project list: back, saving the old one",
       [](ViewModel& m) { return m.updateProjectSettings("WEBT", webtGuid, {.saveCurrConfig = true}); },
       SwitchOutcome::Opened, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Measured anew for each case, so that entries of earlier cases do not count.
    std::size_t from = log_->calls.size();
    EXPECT_EQ(c.call(model_), c.want);
    auto calls = callsSince(from);
    EXPECT_EQ(has(calls, "styles.reset"), c.readsConfig);
    EXPECT_EQ(has(calls, "checks.init"), c.reloads);
  }
}

TEST_F(ViewProject, OpeningTheOpenConfigurationWithoutReadingChangesNothing) {
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  // Held in memory only and never saved, so reading the configuration again would lose it.
  model_.set("t_configNotes", "kept");
  std::size_t from = log_->calls.size();
  EXPECT_EQ(model_.setConfigId("Default", {.loadConfig = false}), SwitchOutcome::Opened);
  EXPECT_TRUE(callsSince(from).empty());
  EXPECT_EQ(model_.get("t_configNotes"), SettingValue("kept"));
}

TEST_F(ViewProject, ANewNameIsACopyOfTheOpenConfigurationAndKeepsItsLock) {
  // The lock is the pwd entry of [config]. Here it holds the digest of the legacy form, which
  // configLocked() has to accept too.
  writeFile(cfgdir("WEBT", "Default") / "vellumix.cfg",
            "[config]\npwd = " + legacyLockDigest("secret") + "\n[paper]\nmargins = 14\n");
  writeFile(cfgdir("WEBT", "Default") / "changes.txt", "# rules\n");
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  ASSERT_TRUE(model_.configLocked());

  // A name without a configuration is not an error: the open one is copied to it and becomes the
  // open configuration.
  ASSERT_EQ(model_.setConfigId("Proof2"), SwitchOutcome::Opened);
  EXPECT_EQ(model_.cfgid, "Proof2");
  EXPECT_EQ(readFile(cfgdir("WEBT", "Proof2") / "changes.txt"), "# rules\n");
  // The copy places changes.txt twice: in the new configuration's folder and once more in "base"
  // below it.
  EXPECT_EQ(readFile(cfgdir("WEBT", "Proof2") / "base" / "changes.txt"), "# rules\n");
  EXPECT_EQ(model_.get("s_margins"), SettingValue("14"));
  EXPECT_TRUE(model_.configLocked());  // saving a locked configuration under a new name keeps it locked
}

// What one configuration holds never leaks into the next one opened: a
// value the next file lacks starts from its initial value (none).
TEST_F(ViewProject, OpeningAConfigurationStartsFromTheInitialValues) {
  // Fills one value of each kind, a lock, boxes, a number, a path and both sets of variables,
  // while the second file holds only the margins. Whatever else is found after the switch would
  // have leaked.
  writeFile(cfgdir("WEBT", "Default") / "vellumix.cfg",
            "[config]\npwd = " + configLockDigest("secret") +
                "\n[project]\nusechangesfile = True\nfrontincludes = /x/front.pdf\n"
                "[paper]\nmargins = 14\nifgrid = True\n[vars]\ntitle = Ruth\n[strongsvars]\nindex = I\n");
  writeFile(cfgdir("WEBT", "Open") / "vellumix.cfg", "[paper]\nmargins = 12\n");
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  ASSERT_TRUE(model_.configLocked());
  // This value is in neither file, so it shows that the switch also resets what was only set in
  // memory.
  model_.set("c_periphPageBreak", true);  // as the window sets a box
  ASSERT_EQ(model_.setConfigId("Open"), SwitchOutcome::Opened);
  EXPECT_FALSE(model_.configLocked());
  // An empty SettingValue means that no value is set, which differs from a box that is turned off.
  EXPECT_EQ(model_.get("c_useFolioproofChanges"), SettingValue());
  EXPECT_EQ(model_.get("c_periphPageBreak"), SettingValue());
  EXPECT_EQ(model_.get("s_margins"), SettingValue("12"));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(model_.pathField("FrontPDFs")));
  EXPECT_TRUE(model_.allvars().empty());
  EXPECT_TRUE(model_.allvars(VarSet::Strongs).empty());
  EXPECT_EQ(model_.get("t_kstQuestionsLang"), SettingValue("en"));  // set again when the configuration opens

  // The open configuration saves what the user changes.
  model_.set("s_margins", 13);
  model_.changed();
  model_.saveConfig();
  // Read back from disk, so that the check is on what was written and not on what the model holds.
  IniDocument saved = IniDocument::read(cfgdir("WEBT", "Open") / "vellumix.cfg");
  EXPECT_EQ(saved.get("paper", "margins"), "13");
  EXPECT_EQ(saved.get("config", "pwd"), std::nullopt);
  EXPECT_EQ(saved.get("project", "usechangesfile"), std::nullopt);
  EXPECT_FALSE(saved.has_section("vars"));
}

TEST_F(ViewProject, SwitchingProjectsSavesTheOldConfigurationFirst) {
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  model_.set("s_margins", 17);
  model_.set("t_configNotes", "notes of WEBT");
  model_.changed();
  std::size_t from = log_->calls.size();
  ASSERT_EQ(model_.updateProjectSettings("WEBL", weblGuid(), {.saveCurrConfig = true}), SwitchOutcome::Opened);
  EXPECT_EQ(IniDocument::read(cfgdir("WEBT", "Default") / "vellumix.cfg").get("paper", "margins"), "17");
  auto calls = callsSince(from);
  // Stops the test here if nothing was logged, since front() on an empty vector is undefined.
  ASSERT_FALSE(calls.empty());
  // Writing WEBT's picture checks has to be the very first call: once WEBL is open, the old
  // project's folder and settings are no longer at hand.
  EXPECT_TRUE(calls.front().starts_with("checks.writeCfg " + (tmp_ / "tree" / "WEBT").string()));
  EXPECT_EQ(model_.project->prjid, "WEBL");
  EXPECT_EQ(model_.get("t_configNotes"), SettingValue());  // WEBL's configuration has no notes
}

TEST_F(ViewProject, QuestionsLanguageComesFromTheHostLanguageCode) {
  const struct {
    const char* iso;
    const char* preset;
    const char* want;
  } cases[] = {
      {"abc:XY", "", "abc-XY"},
      {":", "", ""},
      {"abc:XY", "fra", "fra"},  // a language already set stays
  };
  fs::path settings = tmp_ / "tree" / "WEBT" / "Settings.xml";
  const std::string xml = readFile(settings);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    std::string changed = xml;
    // Each case starts from the untouched text, so the five characters "en:::" are there to be
    // replaced. With "abc:XY" the setting becomes "abc-XY".
    changed.replace(changed.find("en:::"), 5, c.iso);
    writeFile(settings, changed);
    // Without a preset the file still has to exist, because a configuration without vellumix.cfg
    // does not open.
    writeFile(cfgdir("WEBT", "Default") / "vellumix.cfg",
              *c.preset ? std::string("[studynotes]\nkstlangtag = ") + c.preset + "\n" : "[config]\n");
    // A new model for each case, so that the language set by the case before cannot pass for one
    // already chosen.
    ViewModel fresh(trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr, testsupport::fakeParts(log_));
    fresh.setConsole(out_);
    ASSERT_EQ(fresh.setPrjid("WEBT", webtGuid, {.startup = true}), SwitchOutcome::Opened);
    EXPECT_EQ(fresh.get("t_kstQuestionsLang"), SettingValue(c.want));
  }
}

TEST_F(ViewProject, FailuresLeaveWhatTheyShould) {
  // A GUID that names no project: no project is open.
  EXPECT_EQ(model_.updateProjectSettings("NONE", "0000"), SwitchOutcome::Failed);
  EXPECT_FALSE(model_.project);
  EXPECT_EQ(model_.setConfigId("Default"), SwitchOutcome::Failed);

  // A configuration without vellumix.cfg: refused, or taken with force.
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  fs::create_directories(cfgdir("WEBT", "Empty"));
  // With force off the refusal comes before anything is switched, so "Default" stays open.
  EXPECT_EQ(model_.setConfigId("Empty", {.force = false}), SwitchOutcome::Failed);
  EXPECT_EQ(model_.cfgid, "Default");
  // Without that option the answer is Failed again, yet the configuration has been switched. A
  // caller cannot take Failed to mean that nothing changed.
  EXPECT_EQ(model_.setConfigId("Empty"), SwitchOutcome::Failed);
  EXPECT_EQ(model_.cfgid, "Empty");
}

TEST_F(ViewProject, ChangingTheTreeForgetsTheOpenProject) {
  ASSERT_EQ(openWebt(), SwitchOutcome::Opened);
  fs::path other = tmp_ / "other";
  fixtures::copyHostProjects(other, {"WEBL"});
  model_.changeProjectTree(other.string());
  EXPECT_FALSE(model_.project);
  EXPECT_FALSE(model_.cfgid);
  // The new folder replaces the old one in the list and is not added to it, so only the one
  // project copied there is counted.
  EXPECT_EQ(model_.prjTree->treedirs, std::vector<std::string>{other.string()});
  EXPECT_EQ(model_.prjTree->size(), 1u);
}

// Whoever shares the project list (start-up remembers its trees in the user
// settings when the program ends) sees the new tree.
TEST_F(ViewProject, ChangingTheTreeChangesTheSharedList) {
  std::shared_ptr<ProjectList> shared = model_.prjTree;
  fs::path other = tmp_ / "other";
  fixtures::copyHostProjects(other, {"WEBL"});
  model_.changeProjectTree(other.string());
  // The same object is changed in place. Were the model given a new list instead, other holders of
  // the pointer would go on seeing the old trees.
  EXPECT_EQ(shared, model_.prjTree);
  EXPECT_EQ(shared->treedirs, std::vector<std::string>{other.string()});
  EXPECT_TRUE(shared->findProject("WEBL"));
  EXPECT_FALSE(shared->findProject("WEBT"));
}

}  // namespace
}  // namespace vellumix
