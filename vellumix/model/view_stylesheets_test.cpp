// The stylesheet stack of a configuration, and the macro package's two
// stylesheets that head it.
#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "markweft/datadir.h"
#include "markweft/grammar.h"
#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

class ViewModelStyleSheets : public ::testing::Test {
 protected:
  ViewModelStyleSheets() {
    fixtures::copyHostProjects(tree_.path(), {"WEBT", "WEBL"});
    trees_->addTreedir(tree_.path().string());
    model_.setConsole(out_);
  }

  void open(const std::string& prjid, const std::string& cfgid) {
    model_.project = trees_->findProject(prjid);
    ASSERT_TRUE(model_.project);
    model_.cfgid = cfgid;
  }
  fs::path prjdir(const std::string& prjid) const { return tree_ / prjid; }
  fs::path macro(const char* name) const { return fs::path("/macros") / name; }

  testsupport::TempDir tree_;
  std::shared_ptr<ProjectList> trees_ = std::make_shared<ProjectList>();
  std::ostringstream out_;
  ViewModel model_{trees_, std::make_shared<IniDocument>(), "/macros"};
};

TEST_F(ViewModelStyleSheets, IsEmptyWithoutAProject) { EXPECT_EQ(model_.getStyleSheets(), Paths{}); }

TEST_F(ViewModelStyleSheets, FindsTheMacroSheetsInTheBuildTreesPackageFolder) {
  // A build tree keeps the macro package's sheets in "quillset" below the
  // code folder.
  testsupport::TempDir code;
  testsupport::writeFile(code.path() / "quillset" / "usfm_sb.sty", "\\Marker p\n");
  ViewModel model{trees_, std::make_shared<IniDocument>(), code.path()};
  model.project = trees_->findProject("WEBT");
  model.cfgid = "Default";
  std::vector<fs::path> sheets = model.getStyleSheets();
  ASSERT_GE(sheets.size(), 2u);
  EXPECT_EQ(sheets[0], code.path() / "quillset" / "usfm_sb.sty");
  EXPECT_EQ(sheets[1], code.path() / "quillset" / "quillset.sty");
}

TEST_F(ViewModelStyleSheets, LayersTheMacroSheetsUnderTheConfigurations) {
  open("WEBT", "Default");
  fs::path cfg = prjdir("WEBT") / "shared/vellumix/Default";
  EXPECT_EQ(model_.getStyleSheets(), (Paths{macro("usfm_sb.sty"), macro("quillset.sty"), cfg / "vellumix.sty"}));

  model_.set("c_useCustomSty", true);
  model_.set("c_useModsSty", true);  // but there is no vellumix-mods.sty
  EXPECT_EQ(model_.getStyleSheets(),
            (Paths{macro("usfm_sb.sty"), macro("quillset.sty"), prjdir("WEBT") / "custom.sty", cfg / "vellumix.sty"}));

  testsupport::writeFile(cfg / "vellumix-mods.sty", "\\Marker p\n");
  EXPECT_EQ(model_.getStyleSheets(), (Paths{macro("usfm_sb.sty"), macro("quillset.sty"), prjdir("WEBT") / "custom.sty",
                                            cfg / "vellumix-mods.sty", cfg / "vellumix.sty"}));
  model_.set("c_useModsSty", false);
  EXPECT_EQ(model_.getStyleSheets().size(), 4u);
}

TEST_F(ViewModelStyleSheets, NamesOtherConfigurationsProjectsAndSubfolders) {
  open("WEBT", "Default");
  model_.set("c_useModsSty", true);
  fs::path base = prjdir("WEBT") / "shared/vellumix/Default/base";
  fs::create_directories(base);
  testsupport::writeFile(base / "vellumix-mods.sty", "");
  EXPECT_EQ(model_.getStyleSheets({.subdir = "base"}),
            (Paths{macro("usfm_sb.sty"), macro("quillset.sty"), base / "vellumix-mods.sty", base / "vellumix.sty"}));

  // A configuration the project does not have has no folder.
  EXPECT_EQ(model_.getStyleSheets({.cfgname = "Nonesuch"}), (Paths{macro("usfm_sb.sty"), macro("quillset.sty")}));

  // Another project's configuration, with this model's switches.
  auto webl = trees_->findProject("WEBL");
  ASSERT_TRUE(webl);
  model_.set("c_useCustomSty", true);
  fs::path draft = prjdir("WEBL") / "local/vellumix/Draft";
  EXPECT_EQ(
      model_.getStyleSheets({.cfgname = "Draft", .prj = &*webl}),
      (Paths{macro("usfm_sb.sty"), macro("quillset.sty"), prjdir("WEBL") / "custom.sty", draft / "vellumix.sty"}));
}

// ---- the macro package's stylesheets ----

// The record names of a stylesheet as its readers find them: a line counts
// when it begins with a backslash; its key is the run of non-blank
// characters after it; a key "Marker" (any case) opens the record named by
// the rest of the line.
std::set<std::string> recordNames(std::string_view text) {
  std::set<std::string> names;
  for (const auto& line : markweft::split(text, "\n")) {
    if (line.empty() || line[0] != '\\') continue;
    std::string_view rest = std::string_view(line).substr(1);
    auto end = rest.find_first_of(" \t\r");
    std::string key = markweft::lowerAscii(rest.substr(0, end));
    if (key == "marker" && end != std::string_view::npos) names.insert(markweft::strip(rest.substr(end)));
  }
  return names;
}

// The markers of the default grammar that no sheet has a record for.
std::vector<std::string> missingMarkers(const std::vector<fs::path>& sheets) {
  std::set<std::string> names;
  for (const auto& sheet : sheets) names.merge(recordNames(testsupport::readFile(sheet)));
  std::vector<std::string> missing;
  for (const auto& [marker, category] : markweft::Grammar::default_marker_categories())
    if (!names.count(marker)) missing.push_back(marker);
  std::sort(missing.begin(), missing.end());
  return missing;
}

TEST(ViewModelStyleSheetRecords, AreFoundAsTheirReadersFindThem) {
  fs::path dir = testsupport::fixturesDir() / "stylesheets";
  EXPECT_EQ(recordNames(testsupport::readFile(dir / "usfm_sb.sty")), (std::set<std::string>{"id", "p", "v"}));
  EXPECT_EQ(recordNames(testsupport::readFile(dir / "quillset.sty")), (std::set<std::string>{"p", "s"}));
  auto missing = missingMarkers({dir / "usfm_sb.sty", dir / "quillset.sty"});
  EXPECT_EQ(std::count(missing.begin(), missing.end(), "p"), 0);
  EXPECT_EQ(std::count(missing.begin(), missing.end(), "q1"), 1);
  EXPECT_EQ(missing.size(), markweft::Grammar::default_marker_categories().size() - 4);  // id, p, s, v
}

TEST(ViewModelStyleSheetsShipped, LoadAndCoverEveryMarkerOfTheDefaultGrammar) {
  const std::vector<fs::path> sheets = {markweft::dataPath("quillset/usfm_sb.sty"),
                                        markweft::dataPath("quillset/quillset.sty")};
  for (const auto& sheet : sheets)
    if (!fs::exists(sheet)) GTEST_SKIP() << sheet.generic_string() << " is not in the data folder yet";
  for (const auto& sheet : sheets) {
    SCOPED_TRACE(sheet.generic_string());
    std::string text = testsupport::readFile(sheet);
    EXPECT_TRUE(markweft::isValidUtf8(text));
    EXPECT_FALSE(recordNames(text).empty());
  }
  auto missing = missingMarkers(sheets);
  EXPECT_TRUE(missing.empty()) << "markers without a style: " << markweft::join(missing, " ");
}

}  // namespace
}  // namespace vellumix
