// The view model's front matter (FRTlocal.sfm of the configuration), picture
// extensions and project combo boxes, over the fixture project WEBT.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/model/view.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Checks the front matter functions against real files: each test gets its own temporary copy of
// the host projects and a model opened on WEBT in it. A test writes FRTlocal.sfm or fills periphs,
// calls the model, and compares the file's text byte for byte. Because the tree is private to the
// test, it may overwrite files and settings freely, but steps within one test build on each other
// and their order matters.
class ViewModelFrontMatterTest : public ::testing::Test {
 protected:
  ViewModelFrontMatterTest() {
    fixtures::copyHostProjects(tree_.path());
    fixtures::openProject(model(), tree_.path(), "WEBT");
  }
  ViewModel& model() { return *model_; }
  fs::path frt() const { return tree_ / "WEBT/shared/vellumix/Default/FRTlocal.sfm"; }
  std::string frtText() const { return testsupport::readFile(frt()); }

  testsupport::TempDir tree_;
  std::ostringstream out_;
  // Built from out_, so it has to be declared after it; members are initialised in the order of
  // declaration.
  std::unique_ptr<ViewModel> model_ = fixtures::makeModel(out_);
};

using ViewModelFrontMatter = ViewModelFrontMatterTest;

TEST(ViewModelPeriphs, IdentifiesPeripheralTitles) {
  const struct {
    std::string_view title, id;
  } cases[] = {
      {"Title Page", "title"},
      {"  table of CONTENTS ", "contents"},
      {"Cover", "cover"},
      {"LXX Quotes in NT", "lxxquotes"},
      {"Prophecy Introduction", "intprophesy"},
      {"My Own Page", "my own page"},  // not in the table: itself
  };
  for (const auto& c : cases) EXPECT_EQ(periphId(c.title), c.id) << c.title;
  // Guards the table's size: adding or removing a title means changing this number too.
  EXPECT_EQ(_periphids.size(), 27u);
}

TEST_F(ViewModelFrontMatter, StartsFromATemplateOrTheHostsBook) {
  const struct {
    FrontMatterSource source;
    std::string_view template_;
    std::set<std::string> sections;
  } cases[] = {
      {FrontMatterSource::Basic, "FRTtemplateBasic.txt", {"title", "pubdata", "contents"}},
      {FrontMatterSource::Advanced,
       "FRTtemplateAdvanced.txt",
       {"halftitle", "title", "pubdata", "foreword", "preface", "contents", "alphacontents", "abbreviations",
        "coverfront", "coverspine", "coverback"}},
  };
  // Both rounds write the same file, so the second also shows that an existing front matter is
  // replaced whole and not merged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.template_);
    EXPECT_TRUE(model().generateFrontMatter(c.source));
    EXPECT_EQ(frtText(), testsupport::readFile(pycodedir() / c.template_));
    // Each id is asked for in a set of its own, because a set of several would pass as soon as one
    // of them is found.
    for (const auto& id : c.sections) EXPECT_TRUE(model().isPeriphInFrontMatter(std::nullopt, {id})) << id;
    // Every section of a template names its id.
    std::istringstream lines(frtText());
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("\\periph")) continue;
      EXPECT_NE(line.find("|id=\""), std::string::npos) << line;
    }
  }
  EXPECT_FALSE(model().generateFrontMatter(FrontMatterSource::Lumora));  // WEBT has no FRT book
  EXPECT_EQ(frontMatterSourceOf("advanced"), FrontMatterSource::Advanced);
  EXPECT_EQ(frontMatterSourceOf("lumora"), FrontMatterSource::Lumora);
  EXPECT_FALSE(frontMatterSourceOf("Basic"));

  // Has to come last, since from here on the model no longer points at a folder it can write to.
  model().cfgid = "Missing";  // no configuration folder to write into
  EXPECT_FALSE(model().generateFrontMatter());
}

TEST_F(ViewModelFrontMatter, MergesPendingSectionsByTheirIds) {
  // Mixes a heading with an id, one known only by its title, an indented line and a final line
  // break. The indentation and the final break are missing from every expected text, even where
  // nothing is replaced.
  const std::string file =
      "\\id FRT\n"
      "\\periph Title Page|id=\"title\"\n"
      "   \\mt1 Old title\n"
      "\\periph Table of Contents\n"
      "\\ztoc|main\\*\n";
  // The cover has no heading in the file, so all three cases expect it at the end; only the title
  // section depends on force and forcenames.
  const struct {
    std::string_view note;
    bool force;
    std::set<std::string> forcenames;
    std::string want;
  } cases[] = {
      {"forced",
       true,
       {},
       "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 New title\n\\periph Table of Contents\n\\ztoc|main\\*\n"
       "\\periph Cover|id=\"cover\"\n\\pc Front"},
      {"not forced",
       false,
       {},
       "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 Old title\n\\periph Table of Contents\n\\ztoc|main\\*\n"
       "\\periph Cover|id=\"cover\"\n\\pc Front"},
      {"named",
       false,
       {"title"},
       "\\id FRT\n\\periph Title Page|id=\"title\"\n\\mt1 New title\n\\periph Table of Contents\n\\ztoc|main\\*\n"
       "\\periph Cover|id=\"cover\"\n\\pc Front"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // The file and the pending sections are set afresh in each round, because the update rewrites
    // the one and empties the other.
    testsupport::writeFile(frt(), file);
    // The line breaks around this text must not reach the file as blank lines.
    model().periphs.set("title", "\n\\periph Title Page|id=\"title\"\n\\mt1 New title\n\n");
    model().periphs.set("cover", "\\periph Cover|id=\"cover\"\n\\pc Front\n");
    model().updateFrontMatter({.force = c.force, .forcenames = c.forcenames});
    EXPECT_EQ(frtText(), c.want);
    // Holds in the "not forced" case too, where the new title was never written.
    EXPECT_TRUE(model().periphs.empty());
  }
}

TEST_F(ViewModelFrontMatter, FindsSectionsWithoutAnIdByTheirTitle) {
  testsupport::writeFile(frt(), "\\periph Table of Contents\nold\n\\periph Preface  |  id = \"pref\"\nkept\n");
  model().periphs.set("contents", "\\periph Table of Contents\nnew");
  // Called without options, the update replaces the section already in the file.
  model().updateFrontMatter();
  EXPECT_EQ(frtText(), "\\periph Table of Contents\nnew\n\\periph Preface  |  id = \"pref\"\nkept");
  EXPECT_TRUE(model().isPeriphInFrontMatter(std::nullopt, {"pref"}));
  // The title's own id does not count once the heading names another.
  EXPECT_FALSE(model().isPeriphInFrontMatter(std::nullopt, {"preface"}));
  EXPECT_FALSE(model().isPeriphInFrontMatter(std::nullopt, {}));
}

TEST_F(ViewModelFrontMatter, WritesOnlyThePendingSectionsWithoutAFile) {
  fs::path other = tree_ / "elsewhere.sfm";
  // A file that does not exist reads as having no sections and is no error.
  EXPECT_FALSE(model().isPeriphInFrontMatter(other, {"cover"}));
  model().periphs.set("cover", "  \\periph Cover|id=\"cover\"\n\\pc Front  \n");
  model().periphs.set("spine", "\\periph Spine|id=\"spine\"");
  model().updateFrontMatter({.fpath = other});
  EXPECT_EQ(testsupport::readFile(other), "\\periph Cover|id=\"cover\"\n\\pc Front\n\\periph Spine|id=\"spine\"");
  // Only "spine" is there; one id out of the set is enough.
  EXPECT_TRUE(model().isPeriphInFrontMatter(other, {"spine", "title"}));
  // A path given by the caller takes the place of the configuration's file, which is not created
  // alongside.
  EXPECT_FALSE(fs::exists(frt()));
}

// ---- picture extensions and projects ----

TEST_F(ViewModelFrontMatter, OrdersPictureExtensions) {
  // Covers each separator, capitals, and the two default orders, which are the reverse of each
  // other. An order made only of separators counts as empty.
  const struct {
    std::string_view order;
    bool lowres;
    std::vector<std::string> want;
  } cases[] = {
      {"PNG; jpg", false, {"png", "jpg"}},
      {"tif/pdf>png<jpg,bmp", false, {"tif", "pdf", "png", "jpg", "bmp"}},
      {"", false, {"pdf", "bmp", "tiff", "tif", "png", "jpeg", "jpg"}},
      {" ;, ", true, {"jpg", "jpeg", "png", "tif", "tiff", "bmp", "pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order);
    model().set("t_imageTypeOrder", c.order);
    model().set("c_useLowResPics", c.lowres);
    EXPECT_EQ(model().getExtOrder(), c.want);
  }
}

TEST_F(ViewModelFrontMatter, FindsTheProjectOfAComboBox) {
  model().set("fcb_impProject", "WEBL");
  ASSERT_TRUE(model()._getProject("fcb_impProject"));
  EXPECT_EQ(model()._getProject("fcb_impProject")->prjid, "WEBL");
  // The second column's GUID wins over the text.
  model().set("fcb_impProject", "5F3A1C2E9B7D4E6F8A0B1C2D3E4F5061", {.sub = 1});
  // The text still says "WEBL" here, so finding WEBT shows that the second column decided.
  EXPECT_EQ(model()._getProject("fcb_impProject")->prjid, "WEBT");
  model().set("fcb_impProject", "NOPE");
  // The GUID has to be emptied as well; left in place, it would still find WEBT despite the
  // unknown name.
  model().set("fcb_impProject", "", {.sub = 1});
  EXPECT_FALSE(model()._getProject("fcb_impProject"));
}

}  // namespace
}  // namespace vellumix
