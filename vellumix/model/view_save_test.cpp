/*
 * Checks what saving a configuration writes and what it leaves alone, and how picture lists and
 * adjustment lists are made, loaded and merged. A test opens WEBT, plants changes in the fake
 * parts or the settings, saves, and then compares files, file times and the shared call log. The
 * time of vellumix.cfg is the sign of a change: it stays when nothing was changed and moves on
 * when something was. A locked configuration has to be written to disk before the project is
 * opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "support/testsupport.h"
#include "vellumix/model/config.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeAdjList;
using testsupport::FakePictures;
using testsupport::readFile;
using testsupport::writeFile;

constexpr const char* webtGuid = "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061";

// A model that counts the window's requests for a picture list.
class CountingModel : public ViewModel {
 public:
  using ViewModel::ViewModel;
  // Stands in for the window: the count shows whether loadPics() fell back on asking for a list.
  int generateRequests = 0;
  void onGeneratePicListClicked() override { ++generateRequests; }
};

// WEBT open with its configuration "Default".
class ViewSave : public ::testing::Test {
 protected:
  // Opens nothing yet, so that a test can still put its own files into the configuration first.
  ViewSave() {
    fixtures::copyHostProjects(tmp_ / "tree");
    fs::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
    model_.setConsole(out_);
  }
  // A failed ASSERT leaves only this helper, not the test that called it.
  void open() { ASSERT_EQ(model_.setPrjid("WEBT", webtGuid, {.startup = true}), SwitchOutcome::Opened); }
  // Replaces the whole settings file with one that holds just the lock, and does so before
  // opening, when the file is read.
  void lock() {
    writeFile(cfgFile(), "[config]\npwd = " + legacyLockDigest("secret") + "\n");
    open();
    ASSERT_TRUE(model_.configLocked());
  }
  fs::path cfgdir() const { return tmp_ / "tree" / "WEBT" / "shared" / "vellumix" / "Default"; }
  fs::path cfgFile() const { return cfgdir() / "vellumix.cfg"; }
  // Sets the configuration file's time an hour back and answers it.
  fs::file_time_type ageConfigFile() {
    auto t = fs::last_write_time(cfgFile()) - std::chrono::hours(1);
    fs::last_write_time(cfgFile(), t);
    return t;
  }
  // Puts a filled list in place of the model's own. It has to count as loaded, as savePics()
  // passes over one that is not. The reference is good until picinfos is replaced.
  FakePictures& loadedPictures(ViewModel& m, std::vector<std::string> pics) {
    auto list = std::make_unique<FakePictures>(log_, false);
    list->pics = std::move(pics);
    list->isLoaded = true;
    FakePictures& ref = *list;
    m.picinfos = std::move(list);
    return ref;
  }

  // The model comes last, as its initialiser uses the members above, and it is destroyed before
  // them.
  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
  CountingModel model_{trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr,
                       testsupport::fakeParts(log_)};
};

TEST_F(ViewSave, SavingWithoutChangesKeepsTheConfigurationsTime) {
  open();
  auto before = ageConfigFile();
  model_.saveConfig();
  // The second save starts from the time that the first one put back, so the time must not creep
  // forward over repeated saves.
  model_.saveConfig();
  EXPECT_EQ(fs::last_write_time(cfgFile()), before);

  model_.set("s_margins", 13);
  // Marks the model as changed, so that saveConfig() lets the file keep its new time.
  model_.changed();
  model_.saveConfig();
  EXPECT_NE(fs::last_write_time(cfgFile()), before);
  EXPECT_FALSE(model_.isChanged);
  EXPECT_EQ(IniDocument::read(cfgFile()).get("paper", "margins"), "13");
}

TEST_F(ViewSave, AChangedAdjustmentListAloneIsAChange) {
  open();
  auto before = ageConfigFile();
  auto* adj = dynamic_cast<FakeAdjList*>(model_.get_adjlist("RUT"));
  ASSERT_NE(adj, nullptr);
  // The model itself is not marked as changed. The new time comes only from saveAdjlists()
  // reporting that it saved a list.
  adj->changed = true;
  model_.saveConfig();
  EXPECT_NE(fs::last_write_time(cfgFile()), before);
  EXPECT_EQ(readFile(*adj->spec.file), "changed\n");
}

TEST_F(ViewSave, ALockedConfigurationSavesNothingOfItsOwnUnlessForced) {
  lock();
  const std::string cfg = readFile(cfgFile());
  const std::string sty = readFile(cfgdir() / "vellumix.sty");
  // From here on every kind of data gets something to save, settings, adjustment list, pictures
  // and styles, so that each of the lock's checks is put to the test.
  model_.set("s_margins", 13);
  model_.changed();
  auto* adj = dynamic_cast<FakeAdjList*>(model_.get_adjlist("RUT"));
  ASSERT_NE(adj, nullptr);
  adj->changed = true;
  loadedPictures(model_, {"RUT 1.1 pic"});
  auto* styles = dynamic_cast<testsupport::FakeStyles*>(model_.styleEditor.get());
  ASSERT_NE(styles, nullptr);
  styles->setOwn("p", "FontSize", std::string("10"));

  model_.saveConfig();
  EXPECT_EQ(readFile(cfgFile()), cfg);
  EXPECT_FALSE(fs::exists(*adj->spec.file));
  EXPECT_FALSE(fs::exists(cfgdir() / "WEBT-Default.piclist"));
  EXPECT_EQ(readFile(cfgdir() / "vellumix.sty"), sty);
  // The lock makes savePics() answer false even though a loaded list is waiting.
  EXPECT_FALSE(model_.savePics());

  // The same changes are still in memory after the refused save, so forcing it writes them all.
  model_.saveConfig(true);
  EXPECT_EQ(IniDocument::read(cfgFile()).get("paper", "margins"), "13");
  EXPECT_EQ(readFile(*adj->spec.file), "changed\n");
  EXPECT_EQ(readFile(cfgdir() / "WEBT-Default.piclist"), "RUT 1.1 pic\n");
  EXPECT_EQ(readFile(cfgdir() / "vellumix.sty"), "\n\\Marker p\n\\fontsize 10\n");
}

TEST_F(ViewSave, SecondaryViewsGetTheMergedListAsWell) {
  open();
  loadedPictures(model_, {"RUT 1.1 pic"});
  EXPECT_TRUE(model_.savePics());
  EXPECT_TRUE(fs::exists(cfgdir() / "WEBT-Default.piclist"));
  EXPECT_FALSE(fs::exists(cfgdir() / "WEBT-Default-diglot.piclist"));
  EXPECT_TRUE(log_->saw("checks.writeCfg " + (tmp_ / "tree" / "WEBT" / "shared" / "vellumix").string() + " Default"));

  // A bare model without a project will do, since only the presence of a view decides on the
  // second file.
  model_.diglotViews.set("R", std::make_shared<ViewModel>(trees_, model_.userconfig, model_.scriptsdir));
  model_.savePics();
  EXPECT_EQ(readFile(cfgdir() / "WEBT-Default-diglot.piclist"), "RUT 1.1 pic\n");
  // The usual list is written beside the one for secondary views, with the same content.
  EXPECT_EQ(readFile(cfgdir() / "WEBT-Default.piclist"), "RUT 1.1 pic\n");
}

TEST_F(ViewSave, SecondaryViewsWithChangesAreSavedToo) {
  open();
  auto other = std::make_shared<ViewModel>(trees_, model_.userconfig, model_.scriptsdir, nullptr,
                                           testsupport::fakeParts(log_));
  other->setConsole(out_);
  ASSERT_EQ(other->setPrjid("WEBT", webtGuid, {.startup = true}), SwitchOutcome::Opened);
  // "Other" does not exist yet and is made as a copy of "Default", so the two models save to
  // different folders of one project.
  ASSERT_EQ(other->setConfigId("Other"), SwitchOutcome::Opened);
  other->set("s_margins", 21);
  // saveConfig() passes over a secondary view that is not marked as changed.
  other->changed();
  model_.diglotViews.set("R", other);
  model_.saveConfig();
  EXPECT_FALSE(other->isChanged);
  EXPECT_EQ(IniDocument::read(cfgdir().parent_path() / "Other" / "vellumix.cfg").get("paper", "margins"), "21");
}

TEST_F(ViewSave, CaptionsMergeUnlessTheBookIsSetSerially) {
  const struct {
    const char* serial;  // nullptr: the default "FRT BAK GLO"
    const char* bk;
    bool want;
  } cases[] = {
      {nullptr, "MAT", true},
      {nullptr, "GLO", false},
      {"MAT", "MAT", false},
      {"", "FRT", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bk);
    // No project is opened, because mergeCaptions() reads nothing but one setting.
    ViewModel m(trees_, model_.userconfig, model_.scriptsdir);
    if (c.serial) m.set("s_diglotSerialBooks", std::string(c.serial));
    EXPECT_EQ(m.mergeCaptions(c.bk), c.want);
  }
}

TEST_F(ViewSave, AdjustmentListsAreNamedAfterTheirBook) {
  open();
  // The setting adds "-diglot" to the name of the adjustment list, while the trigger file's name
  // stays without it.
  model_.set("c_diglot", true);
  auto* adj = dynamic_cast<FakeAdjList*>(model_.get_adjlist("RUT"));
  ASSERT_NE(adj, nullptr);
  // The file need not exist: the list is made all the same and knows where it will be saved.
  EXPECT_EQ(adj->spec.file, cfgdir() / "AdjLists" / "08RUTWEBT-Default-diglot.SFM.adj");
  EXPECT_EQ(adj->spec.triggerFile, tmp_ / "tree" / "WEBT" / "local" / "vellumix" / "Default" /
                                       "08RUTWEBT-Default.SFM-1.triggers");
  EXPECT_EQ(adj->spec.centre, 100);
  EXPECT_EQ(adj->spec.lowdiff, 95);
  EXPECT_EQ(adj->spec.highdiff, 105);
  EXPECT_EQ(model_.get_adjlist("RUT"), adj);  // made once
  EXPECT_EQ(model_.get_adjlist(""), nullptr);  // no book, no file name
}

TEST_F(ViewSave, LoadingPictures) {
  open();
  model_.loadingConfig = true;
  // Emptied first, so that a list found afterwards could only have been made by loadPics().
  model_.picinfos.reset();
  model_.loadPics();
  EXPECT_EQ(model_.picinfos, nullptr);  // nothing while a configuration loads
  model_.loadingConfig = false;

  model_.loadPics();  // pictures are off: an empty list
  ASSERT_NE(model_.picinfos, nullptr);
  EXPECT_FALSE(model_.picinfos->loaded());

  model_.set("c_includeillustrations", true);
  model_.loadPics();  // no file: read from the books, and the window is asked
  EXPECT_EQ(model_.generateRequests, 1);
  // Force clears the list that is there, and with no file to read the window is asked once more.
  model_.loadPics({.mustLoad = true, .force = true});
  EXPECT_EQ(model_.generateRequests, 2);

  writeFile(cfgdir() / "WEBT-Default.piclist", "RUT 1.2 from file\n");
  // Now the file is found, so loadPics() returns before it reaches the request and the count stays
  // at 2.
  model_.loadPics({.force = true});
  EXPECT_EQ(dynamic_cast<FakePictures&>(*model_.picinfos).pics, std::vector<std::string>{"RUT 1.2 from file"});
  EXPECT_EQ(model_.generateRequests, 2);
}

TEST_F(ViewSave, PicturesOfSecondaryViewsAreMergedUnderTheirCode) {
  open();
  fixtures::addConfig(tmp_ / "tree" / "WEBL", "shared/vellumix", "Default");
  auto other = std::make_shared<ViewModel>(trees_, model_.userconfig, model_.scriptsdir, nullptr,
                                           testsupport::fakeParts(log_));
  other->setConsole(out_);
  // Opened without the start-up option, hence only a quick load, which is enough for its pictures
  // to be read.
  ASSERT_EQ(other->setPrjid("WEBL", trees_->findProject("WEBL")->guid), SwitchOutcome::QuickLoaded);
  model_.diglotViews.set("R", other);
  model_.set("c_includeillustrations", true);
  model_.loadPics({.force = true});
  // The code "R" follows the book id, so RUT 1.1 of WEBL becomes "RUTR 1.1". The word "captions"
  // shows that mergeCaptions() answered true for RUT.
  EXPECT_EQ(dynamic_cast<FakePictures&>(*model_.picinfos).pics,
            (std::vector<std::string>{"RUT 1.1 WEBT-from-books", "RUTR 1.1 WEBL-from-books captions"}));
  // With secondary views the lists are merged, and the window is not asked for one.
  EXPECT_EQ(model_.generateRequests, 0);

  model_.set("c_doublecolumn", true);
  model_.generatePicList(std::vector<std::string>{"RUT"});
  // Two columns come from c_doublecolumn; without it read_books would be given 1.
  EXPECT_TRUE(log_->saw("pics.read_books RUT cols=2"));
}

}  // namespace
}  // namespace vellumix
