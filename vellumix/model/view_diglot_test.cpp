/*
 * Checks how a main model opens, renames and drops the secondary views of its columns. A column's
 * settings go into polyglots under a code; createDiglotView reads them, opens the partner project
 * in a plain ViewModel and stores it in diglotViews under the same code. BlockingModel records the
 * print blocks and configuration offers made on the way, and FakePictures shows picture merging as
 * plain strings. Later tests let setConfigId read the columns from a configuration file instead.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/polyglot.h"
#include "vellumix/model/view.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::FakePictures;

constexpr const char* webtGuid = "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061";

// A model of its own class that records the print-blocking reasons, as the
// window's model would.
class BlockingModel : public ViewModel {
 public:
  using ViewModel::ViewModel;
  // Keyed by the number of the reason; an entry stays until the same number is reported with empty
  // text.
  std::map<int, std::string> blocks;
  // The answer to the offer to make a column's missing configuration.
  bool makeConfig = false;
  // Filled before the answer is given, so refused offers are counted too.
  std::vector<std::string> offers;
  bool offerDiglotConfig(const Project& prj, const std::string& cfg) override {
    offers.push_back(prj.prjid + ":" + cfg);
    // Nothing is written unless makeConfig is set. The result says whether the configuration file
    // now exists, and createDiglotView tries the column again only if it is true.
    return makeConfig && makeProjectConfig(prj, cfg);
  }
  void setPrintBtnStatus(int idnty, const std::string& txt) override {
    if (txt.empty())
      blocks.erase(idnty);
    else
      blocks[idnty] = txt;
  }
};

// WEBT open as the main text; WEBL, with a configuration "Default" that
// has pictures, as the column "R".
class ViewDiglot : public ::testing::Test {
 protected:
  ViewDiglot() {
    fixtures::copyHostProjects(tmp_ / "tree");
    fixtures::addConfig(tmp_ / "tree" / "WEBL", "shared/vellumix", "Default");
    // Written before any view opens WEBL, since a view takes its settings from this file when its
    // configuration is opened.
    testsupport::writeFile(tmp_ / "tree" / "WEBL" / "shared" / "vellumix" / "Default" / "vellumix.cfg",
                           "[document]\nifinclfigs = True\n");  // the column has pictures
    fs::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
    model_.setConsole(out_);
    // An ASSERT macro returns from the enclosing function in a way a constructor does not allow,
    // so this has to be EXPECT.
    EXPECT_EQ(model_.setPrjid("WEBT", webtGuid, {.startup = true}), SwitchOutcome::Opened);
  }
  // Puts the settings in place without opening a view; a second call with the same code replaces
  // them. No guid is given, so the partner is found by project name. An absent cfg and an empty
  // one differ: createDiglotView throws for the first and blocks printing for the second.
  std::shared_ptr<PolyglotConfig> column(const std::string& code, std::optional<std::string> prj,
                                         std::optional<std::string> cfg) {
    auto pc = std::make_shared<PolyglotConfig>();
    pc->code = code;
    pc->prj = std::move(prj);
    pc->cfg = std::move(cfg);
    model_.polyglots.set(code, pc);
    return pc;
  }
  // The model takes ownership, and the returned reference stays valid as long as picinfos holds
  // this list, because moving the pointer does not move the object.
  FakePictures& mainPictures(std::vector<std::string> pics) {
    auto list = std::make_unique<FakePictures>(log_, true);
    list->pics = std::move(pics);
    list->isLoaded = true;
    FakePictures& ref = *list;
    model_.picinfos = std::move(list);
    return ref;
  }

  // The model comes last because it is built from members above it; being destroyed first, it also
  // never outlives the stream it was given as console.
  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
  BlockingModel model_{trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr,
                       testsupport::fakeParts(log_)};
};

TEST_F(ViewDiglot, AColumnGetsAPlainSecondaryView) {
  // createDiglotView clears reason 2 before doing anything else, so this old text must be gone
  // after a successful opening.
  model_.blocks[2] = "left from before";
  column("R", "WEBL", "Default");
  auto view = model_.createDiglotView("R");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(typeid(*view), typeid(ViewModel));  // never the model's own class
  EXPECT_TRUE(view->isDiglot);
  EXPECT_EQ(view->digSuffix, "R");
  EXPECT_EQ(model_.digSuffix, "R");
  ASSERT_TRUE(view->project);
  EXPECT_EQ(view->project->prjid, "WEBL");
  EXPECT_EQ(view->cfgid, "Default");
  EXPECT_EQ(model_.diglotViews.get("R"), view);
  EXPECT_TRUE(model_.blocks.empty());
  EXPECT_EQ(model_.createDiglotView("S"), nullptr);  // a code without column settings
}

TEST_F(ViewDiglot, AColumnThatCannotBeOpened) {
  // The block names the partner project and says how to give it the
  // configuration; the second row's partner was never set up.
  const struct {
    const char* cfg;
    bool removeConfigs;
    const char* want;
  } cases[] = {
      {"", false,
       "No Config found for diglot: none chosen (project WEBL). Choose a configuration of WEBL for the secondary "
       "text on the Diglot page, then print again."},
      {"Default", true,
       "No Config found for diglot: Default (project WEBL). Open WEBL, save a configuration named Default there, "
       "then print again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfg);
    // The folder is not restored afterwards, so the row that removes it comes last; the two
    // columns after the loop throw before a configuration would be opened.
    if (c.removeConfigs) fs::remove_all(tmp_ / "tree" / "WEBL" / "shared" / "vellumix");
    column("R", "WEBL", c.cfg);
    // For "Default" the model is offered the configuration first and, with makeConfig false,
    // declines; only then is the reason set. The empty name skips the offer.
    EXPECT_EQ(model_.createDiglotView("R"), nullptr);
    EXPECT_EQ(model_.blocks[2], c.want);
    EXPECT_FALSE(model_.diglotViews.contains("R"));
  }

  // WEBL is found here, but without a cfg value the call throws; below, the cfg is present and the
  // project is unknown. Both end in the same message.
  column("R", "WEBL", std::nullopt);
  EXPECT_THROW_MSG(model_.createDiglotView("R"), InvalidValueError, "No Config found for Diglot [R]");
  column("R", "NOPE", "Default");
  EXPECT_THROW_MSG(model_.createDiglotView("R"), InvalidValueError, "No Config found for Diglot [R]");
}

// A partner without the configuration is offered it once; made from the
// partner's defaults, the column opens and nothing blocks the print.
TEST_F(ViewDiglot, AMissingPartnerConfigurationIsMadeWhenTheUserAgrees) {
  const fs::path configs = tmp_ / "tree" / "WEBL" / "shared" / "vellumix";
  fs::remove_all(configs);
  column("R", "WEBL", "Default");
  EXPECT_EQ(model_.createDiglotView("R"), nullptr);
  EXPECT_EQ(model_.offers, std::vector<std::string>{"WEBL:Default"});
  EXPECT_TRUE(model_.blocks.contains(2));
  EXPECT_FALSE(fs::exists(configs / "Default" / "vellumix.cfg"));

  model_.makeConfig = true;
  // The offer now writes the file, and createDiglotView calls itself to open the column, so the
  // view returned comes from that inner call.
  auto view = model_.createDiglotView("R");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->cfgid, "Default");
  EXPECT_TRUE(fs::exists(configs / "Default" / "vellumix.cfg"));
  EXPECT_FALSE(model_.blocks.contains(2));
  // One offer came from the refused call and one from this call; the inner call finds the new
  // configuration and makes none.
  EXPECT_EQ(model_.offers.size(), 2u);
  EXPECT_EQ(view->project->prjid, "WEBL");

  // No configuration is offered for the empty choice.
  model_.offers.clear();
  column("R", "WEBL", "");
  EXPECT_EQ(model_.createDiglotView("R"), nullptr);
  EXPECT_TRUE(model_.offers.empty());
}

TEST_F(ViewDiglot, InsertingAViewMergesItsPictures) {
  auto& pics = mainPictures({"RUT 1.1 main"});
  column("R", "WEBL", "Default");
  // Pictures are merged only when inserting is true and the main model has a list. The column's
  // code is appended to the book, so RUT in column R becomes RUTR.
  ASSERT_NE(model_.createDiglotView("R", true), nullptr);
  EXPECT_EQ(pics.pics, (std::vector<std::string>{"RUT 1.1 main", "RUTR 1.1 WEBL-from-books captions"}));
}

TEST_F(ViewDiglot, RenamingAColumnMovesItsViewSettingsAndPictures) {
  auto& pics = mainPictures({"RUT 1.1 main"});
  column("R", "WEBL", "Default");
  auto view = model_.createDiglotView("R", true);
  ASSERT_NE(view, nullptr);
  // The view object itself is moved, not reopened. Its pictures are taken out under R before they
  // are merged under S; otherwise RUTR would remain beside RUTS.
  model_.moveDiglot("R", "S");
  EXPECT_FALSE(model_.diglotViews.contains("R"));
  EXPECT_EQ(model_.diglotViews.get("S"), view);
  EXPECT_FALSE(model_.polyglots.contains("R"));
  ASSERT_TRUE(model_.polyglots.contains("S"));
  EXPECT_EQ(model_.polyglots.at("S")->code, "S");
  EXPECT_EQ(view->digSuffix, "S");
  EXPECT_EQ(pics.pics, (std::vector<std::string>{"RUT 1.1 main", "RUTS 1.1 WEBL-from-books captions"}));
}

TEST_F(ViewDiglot, DroppingAColumn) {
  auto& pics = mainPictures({"RUT 1.1 main", "RUTS 1.2 of S"});
  column("R", "WEBL", "Default");
  ASSERT_NE(model_.createDiglotView("R", true), nullptr);
  // Erasing a code that has no view or settings is harmless, and unmerge drops just the entries
  // with that suffix: RUTS goes, RUTR stays.
  model_.removeDiglotView("S");  // no view: only the pictures change
  EXPECT_EQ(pics.pics, (std::vector<std::string>{"RUT 1.1 main", "RUTR 1.1 WEBL-from-books captions"}));
  EXPECT_EQ(model_.diglotViews.size(), 1u);
  EXPECT_EQ(model_.polyglots.size(), 1u);

  model_.removeDiglotView("R");
  EXPECT_EQ(pics.pics, std::vector<std::string>{"RUT 1.1 main"});
  EXPECT_TRUE(model_.diglotViews.empty());
  EXPECT_TRUE(model_.polyglots.empty());
}

TEST_F(ViewDiglot, ReadingAConfigurationMakesTheViewsOfItsColumns) {
  testsupport::writeFile(tmp_ / "tree" / "WEBT" / "shared" / "vellumix" / "Default" / "vellumix.cfg",
                         "[document]\nifdiglot = True\n"
                         "[diglot_L]\nprojectid = WEBT\nconfig = Default\n"
                         "[diglot_R]\nprojectid = WEBL\nconfig = Default\n"
                         "[diglot_A]\nprojectid = NOPE\nconfig = Default\n");
  ASSERT_EQ(model_.setConfigId("Default"), SwitchOutcome::Opened);
  // All three columns keep their settings in file order, even the two that get no view.
  EXPECT_EQ(model_.polyglots.keys(), (std::vector<std::string>{"L", "R", "A"}));
  EXPECT_EQ(model_.diglotViews.keys(), std::vector<std::string>{"R"});  // L is this view; A names no project
  EXPECT_EQ(out_.str(), "");
}

// The primary text's share of the width comes from its column, as the
// window's table gives it, so that a print without the window agrees.
TEST_F(ViewDiglot, ThePrimarysShareOfTheWidthIsItsColumns) {
  // In the first row the column's own 60 wins over the 30 in the poly section; in the second no
  // column names WEBT, so the default 50 applies.
  const struct {
    std::string_view columns, want;
  } cases[] = {
      {"[poly]\nfraction = 30\n[diglot_L]\nprojectid = WEBT\nfraction = 60\n", "60"},
      {"[diglot_R]\nprojectid = WEBL\nconfig = Default\n", "50"},  // no column of its own: a new one's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    testsupport::writeFile(tmp_ / "tree" / "WEBT" / "shared" / "vellumix" / "Default" / "vellumix.cfg",
                           "[document]\nifdiglot = True\n" + std::string(c.columns));
    // By the second row Default is already open, so force is needed to have the rewritten file
    // read again.
    ASSERT_EQ(model_.setConfigId("Default", {.force = true}), SwitchOutcome::Opened);
    EXPECT_EQ(settingText(model_.get("polyfraction_")), c.want);
  }
}

TEST_F(ViewDiglot, AViewOnAnyProjectAndConfiguration) {
  // Unlike createDiglotView, this neither marks the view as a diglot nor stores it in diglotViews,
  // so the caller holds it alone.
  auto view = model_.createView(*trees_->findProject("WEBL"), "Default");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(typeid(*view), typeid(ViewModel));
  EXPECT_FALSE(view->isDiglot);
  EXPECT_EQ(view->project->prjid, "WEBL");
  EXPECT_EQ(view->cfgid, "Default");
  EXPECT_EQ(model_.project->prjid, "WEBT");  // this model stays where it was
}

}  // namespace
}  // namespace vellumix
