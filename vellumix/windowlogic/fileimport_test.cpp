// The file pickers' labels, the archive name, the import dialog's OK rule
// and the archive folder rule, over an in-memory window.
#include "vellumix/windowlogic/fileimport.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

// The ending is matched with its case, so "/home/u/odd.PDF" stays whole like the ".zip" path,
// while the ".pdf" paths are cut after the last separator of either kind; "plain.pdf" has none and
// comes back unchanged.
TEST(FileImport, PickedFileLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/pdfs/cover.pdf", "cover.pdf"},
      {"C:\\work\\front.pdf", "front.pdf"},
      {"/home/u/settings/WEB-DefaultVellumixArchive.zip", "/home/u/settings/WEB-DefaultVellumixArchive.zip"},
      {"/home/u/odd.PDF", "/home/u/odd.PDF"},
      {"plain.pdf", "plain.pdf"},
  };
  for (const auto& [path, shown] : cases) EXPECT_EQ(pickedFileLabel(path), shown) << path;
  PickedPdfs two = pickedPdfs({"/a/one.pdf", "/b/two.pdf"});
  EXPECT_EQ(two.tooltip, "/a/one.pdf\n/b/two.pdf");
  EXPECT_EQ(two.label, "one.pdf, two.pdf");
}

TEST(FileImport, ArchiveNames) {
  EXPECT_EQ(archiveFileName("ABC", "Default"), "ABC-DefaultVellumixArchive.zip");
  EXPECT_EQ(archiveFileName("ABC", ""), "ABCVellumixArchive.zip");
}

TEST(FileImport, PickerTablesAndFilters) {
  ASSERT_EQ(pdfPickers().size(), 8u);
  const PdfPicker* diff = findPdfPicker("onSelectDiffPDFclicked");
  // ASSERT, not EXPECT: the pointer is dereferenced next, so a missing handler has to end the test
  // here.
  ASSERT_TRUE(diff);
  EXPECT_FALSE(diff->checkbox);
  EXPECT_EQ(diff->base, PdfPicker::Base::PrintFolder);
  EXPECT_TRUE(findPdfPicker("onFrontPDFsClicked")->several);
  EXPECT_FALSE(findPdfPicker("nothing"));
  // The cross-reference chooser opens on .xrf and plain-text files only.
  const FileFilter first = xrefFilters().front();
  EXPECT_TRUE(first.isDefault);
  EXPECT_EQ(first.patterns, std::vector<std::string>{"*.xrf"});
  EXPECT_EQ(first.mimes, std::vector<std::string>{"text/plain"});
  EXPECT_EQ(importSegmentPage("c_impLayout"), "tb_impLayout");
}

// The import dialog in memory, set up as the window opens it on WEB's
// "Default" with the other project chosen as source.
class ImportDialog : public ::testing::Test {
 protected:
  // gtest runs this before each test. It lays out a request that passes: source ABC/Default,
  // target WEB/Default, one category ticked. A refusal in a test then comes from the widgets that
  // test changed.
  void SetUp() override {
    for (const char* id :
         {"r_impSource_config", "r_impSource_pdf", "r_impTarget_prjcfg", "r_impTarget_folder", "lb_impSource_pdf",
          "lb_tgtFolder", "ecb_impConfig", "ecb_targetProject", "ecb_targetConfig", "c_oth_customScript",
          "btn_importSettingsOK"})
      ui.add(id);
    for (const auto& id : importCategoryBoxes()) ui.add(id);
    // The source project is chosen by the row's id and the target project by its name, so the rule
    // can match "guid-web" with "WEB" only through this list.
    ui.addCombo("fcb_impProject", {{"guid-web", "WEB"}, {"guid-abc", "ABC"}});
    ui.set("r_impSource_config", true);
    ui.set("r_impTarget_prjcfg", true);
    ui.set("fcb_impProject", "guid-abc");
    ui.set("ecb_impConfig", "Default");
    ui.set("ecb_targetProject", "WEB");
    ui.set("ecb_targetConfig", "Default");
    ui.set("c_impLayout", true);
  }
  MemoryUiPort ui;
};

TEST_F(ImportDialog, OkNeedsSourceTargetAndACategory) {
  EXPECT_TRUE(setImportButtonOKsensitivity(ui));
  EXPECT_TRUE(ui.isSensitive("btn_importSettingsOK"));
  ui.set("c_impLayout", false);
  EXPECT_FALSE(setImportButtonOKsensitivity(ui));
  EXPECT_FALSE(ui.isSensitive("btn_importSettingsOK"));
}

TEST_F(ImportDialog, BlockedCases) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, SettingValue>> sets;
  };
  // Each entry spoils the passing state in one place. "guid-web" makes source and target both
  // WEB/Default; the last two switch to a PDF or a folder but leave its path label unfilled.
  const Case cases[] = {
      {"source is the target", {{"fcb_impProject", "guid-web"}}},
      {"no import configuration", {{"ecb_impConfig", ""}}},
      {"no import project", {{"fcb_impProject", "none"}}},
      {"no target configuration", {{"ecb_targetConfig", ""}}},
      {"a PDF source not chosen", {{"r_impSource_pdf", true}}},
      {"a target folder not chosen", {{"r_impTarget_folder", true}}},
  };
  for (const auto& c : cases) {
    // gtest calls SetUp once per test, not per loop turn. Without this call the empty
    // "ecb_impConfig" of the second case would still block the third, hiding whether a missing
    // project is refused.
    SetUp();
    for (const auto& [id, v] : c.sets) ui.set(id, v);
    EXPECT_FALSE(setImportButtonOKsensitivity(ui)) << c.what;
  }
}

TEST_F(ImportDialog, TargetFolderLocksEverythingOn) {
  ui.set("r_impTarget_folder", true);
  ui.set("lb_tgtFolder", "/tmp/out");
  EXPECT_TRUE(setImportButtonOKsensitivity(ui));
  EXPECT_TRUE(widgetBoolean(ui.get("c_impEverything")));
  // Here "c_impEverything" itself is locked too, unlike when it is ticked for a project target.
  for (const auto& id : importCategoryBoxes()) EXPECT_FALSE(ui.isSensitive(id)) << id;
  ui.set("r_impTarget_prjcfg", true);
  setImportButtonOKsensitivity(ui);
  // Everything stays ticked: only it is there to untick.
  for (const auto& id : importCategoryBoxes()) EXPECT_EQ(ui.isSensitive(id), id == "c_impEverything") << id;
  ui.set("c_impEverything", false);
  setImportButtonOKsensitivity(ui);
  for (const auto& id : importCategoryBoxes()) EXPECT_TRUE(ui.isSensitive(id)) << id;
}

// Everything ticked leaves the categories nothing to choose: they are
// greyed out until it is unticked; it alone chooses enough to import.
TEST_F(ImportDialog, EverythingGreysOutTheCategories) {
  // Clears the category SetUp ticked, so the OK below rests on "c_impEverything" alone.
  ui.set("c_impLayout", false);
  ui.set("c_impEverything", true);
  EXPECT_TRUE(setImportButtonOKsensitivity(ui));
  for (const auto& id : importCategoryBoxes()) EXPECT_EQ(ui.isSensitive(id), id == "c_impEverything") << id;
  ui.set("c_impEverything", false);
  EXPECT_FALSE(setImportButtonOKsensitivity(ui));
  for (const auto& id : importCategoryBoxes()) EXPECT_TRUE(ui.isSensitive(id)) << id;
}

TEST_F(ImportDialog, ScriptOptionOffForAPdfSource) {
  // Ticked first, so that the checks below show the rule clearing the option and not merely
  // greying it out.
  ui.set("c_oth_customScript", true);
  ui.set("r_impSource_pdf", true);
  ui.set("lb_impSource_pdf", "print.pdf");
  EXPECT_TRUE(setImportButtonOKsensitivity(ui));
  EXPECT_FALSE(ui.isSensitive("c_oth_customScript"));
  EXPECT_FALSE(widgetBoolean(ui.get("c_oth_customScript")));
  // The radio button still says PDF and only the label changes. A path ending in ".zip" unlocks
  // the option, so the rule has to read the label as well as the button.
  ui.set("lb_impSource_pdf", "/home/u/a.zip");
  setImportButtonOKsensitivity(ui);
  EXPECT_TRUE(ui.isSensitive("c_oth_customScript"));
}

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members) {
  ZipWriter zw;
  for (const auto& [n, d] : members) zw.add(n, d);
  return zw.closeToBytes();
}

TEST(FileImport, ProjectInArchive) {
  {
    // Only the first member names both parts, so its folder is the answer without any "ifdiglot"
    // line.
    ZipBytes one(zipOf({{"WEB/shared/vellumix/Default/vellumix.cfg", "[config]\n"}, {"WEB/41RUTWEB.SFM", ""}}));
    EXPECT_EQ(findProjectInArchive(one), "WEB/shared/vellumix/Default");
  }
  {
    // Both members are candidates, so their contents decide. The blanks around the line and the
    // capital in "True" must not stop the match; "False" rules out the second although it comes
    // last.
    ZipBytes diglot(zipOf({{"WEB/shared/vellumix/Main/vellumix.cfg", "[snippets]\n  ifdiglot = True  \n"},
                           {"FRA/shared/vellumix/Side/vellumix.cfg", "[snippets]\nifdiglot = False\n"}}));
    EXPECT_EQ(findProjectInArchive(diglot), "WEB/shared/vellumix/Main");
  }
  {
    // Two candidates and no "ifdiglot" line: the answer stays empty instead of guessing at either
    // folder.
    ZipBytes none(zipOf({{"WEB/shared/vellumix/A/vellumix.cfg", "[config]\n"},
                         {"WEB/shared/vellumix/B/vellumix.cfg", "[config]\n"}}));
    EXPECT_FALSE(findProjectInArchive(none));
  }
  {
    ZipBytes empty(zipOf({{"readme.txt", "hello"}}));
    EXPECT_FALSE(findProjectInArchive(empty));
  }
}

}  // namespace
}  // namespace vellumix
