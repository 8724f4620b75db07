#include "vellumix/editors/editorparts.h"

#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "support/fakeparts.h"
#include "support/settingtesting.h"
#include "support/testsupport.h"
#include "vellumix/app/ini.h"
#include "vellumix/app/view.h"
#include "markweft/ustring.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/services/project.h"
#include "vellumix/textprep/strongs.h"

namespace vellumix {
namespace {

using testsupport::writeFile;

TEST(EditorParts, TheViewModelHoldsTheRealParts) {
  testsupport::TempDir dir;
  writeFile(dir / "usfm_sb.sty", "\\Marker fk\n\\FontSize 12\n\\Marker x\n\\FontSize 9\n");
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), dir.path(), nullptr,
                  withEditors());
  auto* styles = dynamic_cast<StyleEditor*>(model.styleEditor.get());
  ASSERT_NE(styles, nullptr);
  EXPECT_EQ(styles->getval("fk", "FontSize"), SettingValue(1.0));  // the base sheet, read when the model was made

  // The configuration upgrade moves the note markers' sizes to FontScale, and
  // the cleared FontSize is kept in the configuration's stylesheet.
  model.updateStyles(1.6015);
  EXPECT_TRUE(model.isChanged);
  std::ostringstream sty;
  styles->output_diffile(sty);
  EXPECT_EQ(sty.str(), "\n\\Marker fk\n\\FontSize \n\\Fontscale 1\n");

  auto adj = model.parts().adjustmentList(AdjListSpec{.file = dir / "GEN.adj", .triggerFile = dir / "GEN.triggers"});
  ASSERT_NE(dynamic_cast<AdjList*>(adj.get()), nullptr);
  dynamic_cast<AdjList&>(*adj).setval("GEN", "1.1", 1, "-1", "p");
  adj->save();
  EXPECT_EQ(testsupport::readFile(dir / "GEN.adj"), "GEN 1.1 -1 % mrk=p\n");
}

TEST(EditorParts, TheStrongsIndexIsTheRealOne) {
  testsupport::TempDir dir;
  writeFile(dir / "xrefs/strongs.xml", "<xrefs><xref ref=\"RUT 1:1\"><refgroup strongs=\"H430\"><ref>RUT 1:2</ref></refgroup></xref></xrefs>");
  auto data = withEditors().strongsData(StrongsSpec{.xrfile = dir / "xrefs/strongs.xml", .cacheDir = dir / "cache"});
  auto* index = dynamic_cast<StrongsXrefs*>(data.get());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->getstrongs(markweft::Ref::make("RUT 1:1")), std::vector<std::optional<std::string>>{"H430"});
}

// A configuration's styles and adjustments, edited, saved with the
// configuration and opened again by another model.
class EditorPartsProject : public ::testing::Test {
 protected:
  EditorPartsProject() {
    fixtures::copyHostProjects(tmp_ / "tree");
    std::filesystem::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
  }
  std::unique_ptr<ViewModel> opened() {
    // The other parts are the tests' working fakes.
    auto m = std::make_unique<ViewModel>(trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr,
                                         withEditors(testsupport::fakeParts(log_)));
    m->setConsole(out_);
    EXPECT_EQ(m->setPrjid("WEBT", "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061", {.startup = true}), SwitchOutcome::Opened);
    return m;
  }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
};

TEST_F(EditorPartsProject, EditsSurviveSavingAndOpeningAgain) {
  auto model = opened();
  auto& styles = dynamic_cast<StyleEditor&>(*model->styleEditor);
  EXPECT_EQ(styles.getval("p", "FontSize"), SettingValue(11.0 / 12));  // quillset.sty over usfm_sb.sty
  EXPECT_FALSE(model->isChanged);
  styles.setval("p", "FontSize", "10", true);
  styles.setval("p", "FirstLineIndent", {}, false);  // only the base sheets have it
  EXPECT_TRUE(model->isChanged);
  auto* adj = dynamic_cast<AdjList*>(model->get_adjlist("RUT"));
  ASSERT_NE(adj, nullptr);
  adj->increment(adj->getinfo("RUT 1:2", true)->handle, -1, "p");
  model->saveConfig();

  auto again = opened();
  auto& back = dynamic_cast<StyleEditor&>(*again->styleEditor);
  EXPECT_EQ(back.getval("p", "FontSize"), SettingValue(10.0 / 12));
  EXPECT_EQ(back.getval("p", "FirstLineIndent"), SettingValue(""));
  EXPECT_FALSE(again->isChanged);
  auto* list = dynamic_cast<AdjList*>(again->get_adjlist("RUT"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->getinfo("RUT 1.2"));
  EXPECT_EQ(list->getinfo("RUT 1.2")->stretch, "-1");
}

// The picture list of a project whose Genesis holds pictures of both marker
// forms, through the view model: opened, read from the book, saved, copied
// with its configuration and merged with a second column.
class EditorPartsPictures : public ::testing::Test {
 protected:
  EditorPartsPictures() {
    std::filesystem::copy(testsupport::fixturesDir() / "picproject", tmp_ / "tree",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(testsupport::fixturesDir() / "stylesheets", tmp_ / "macros");
    trees_->addTreedir((tmp_ / "tree").string());
  }
  std::unique_ptr<ViewModel> opened(const std::string& cfg = "Default") {
    auto m = std::make_unique<ViewModel>(trees_, std::make_shared<IniDocument>(), tmp_ / "macros", nullptr,
                                         withEditors(testsupport::fakeParts(log_)));
    m->setConsole(out_);
    EXPECT_EQ(m->setPrjid("GENP", "7C1D2E3F40516273849AABBCCDDEEFF0", {.startup = true}), SwitchOutcome::Opened);
    if (cfg != "Default") {
      EXPECT_EQ(m->setConfigId(cfg), SwitchOutcome::Opened);
    }
    return m;
  }
  std::filesystem::path cfgdir(const std::string& cfg) const { return tmp_ / "tree" / "GENP" / "shared" / "vellumix" / cfg; }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::shared_ptr<testsupport::PartsLog> log_ = std::make_shared<testsupport::PartsLog>();
};

TEST_F(EditorPartsPictures, ReadFromBooksSavedCopiedAndMerged) {
  auto model = opened();
  auto* pics = dynamic_cast<Piclist*>(model->picinfos.get());
  ASSERT_NE(pics, nullptr);
  EXPECT_TRUE(pics->loaded());
  std::filesystem::path file = cfgdir("Default") / "GENP-Default.piclist";
  // Opening found no list, so the book was read and the list saved.
  std::string scanned = testsupport::readFile(file);
  std::vector<std::string> lines = markweft::split(markweft::rstrip(scanned), "\n");
  ASSERT_EQ(lines.size(), 5u) << scanned;
  EXPECT_EQ(lines[0].substr(0, lines[0].find("pgpos")),
            R"(GEN 1.0 The heavens and the earth|src="vx00123a.jpg" size="span" )");
  EXPECT_EQ(lines[1].substr(0, lines[1].find("pgpos")), R"(GEN 1.3 Let there be light|src="light.png" size="col" )");
  EXPECT_NE(lines[1].find(R"(ref="1:3" copy="Public domain" alt="Light over dark water" media="p" srcref="GEN 1.3")"),
            std::string::npos);
  EXPECT_NE(lines[2].find(R"(GEN 2.2 The seventh day|src="rest.jpg")"), std::string::npos);
  EXPECT_NE(lines[2].find(R"(media="aw")"), std::string::npos);
  EXPECT_NE(lines[3].find(R"(GEN 2.3 God blessed the day|src="blessing.jpg")"), std::string::npos);
  EXPECT_NE(lines[4].find(R"(GEN 2.3 A garden eastward|src="garden.jpg" size="page" pgpos="br" ref="2:8")"),
            std::string::npos);

  // The file reads back into the same list.
  Piclist back(model.get());
  back.read_piclist(file);
  EXPECT_EQ(back.outLines(), lines);

  // Reading the book again in protected mode keeps the list as it is.
  model->set("c_protectPicList", true);
  model->generatePicList(std::vector<std::string>{"GEN"});
  EXPECT_EQ(pics->outLines(), lines);

  // An edited caption is saved and copied with the configuration.
  pics->find({{"src", "light.png"}}).at(0)->set("caption", std::string("Light!"));
  ASSERT_TRUE(model->savePics());
  ASSERT_TRUE(model->applyConfig("Default", "Proof2"));
  EXPECT_EQ(testsupport::readFile(cfgdir("Proof2") / "GENP-Proof2.piclist"), testsupport::readFile(file));
  EXPECT_NE(testsupport::readFile(file).find("GEN 1.3 Light!|"), std::string::npos);

  // A second column, opened on the copy, whose list is read from its file.
  auto column = opened("Proof2");
  auto* colpics = dynamic_cast<Piclist*>(column->picinfos.get());
  ASSERT_NE(colpics, nullptr);
  EXPECT_EQ(colpics->outLines(), pics->outLines());
  colpics->find({{"src", "rest.jpg"}}).at(0)->set("caption", std::string("Day seven"));
  model->reloadDiglotPics(*column, "", "R");
  auto rest = pics->find({{"src", "rest.jpg"}});
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]->get("captionR"), "Day seven");
  EXPECT_EQ(pics->size(), 5u);  // every picture matched one of the column
  ASSERT_TRUE(model->savePics());
  EXPECT_NE(testsupport::readFile(file).find(R"(captionR="Day seven")"), std::string::npos);

  model->removeDiglotView("R");
  EXPECT_FALSE(rest[0]->has("captionR"));
}

}  // namespace
}  // namespace vellumix
