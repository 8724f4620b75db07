// The publication archive over the fixture project WEBT, with a print job
// that only writes its TeX file.
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "fixtures/openproject.h"
#include "support/testsupport.h"
#include "vellumix/app/view.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Writes the job's TeX file into the print folder and names it.
class ArchiveJob : public PrintJob {
 public:
  ArchiveJob(ViewModel& m, bool archive) : model_(m), archive_(archive) {}
  JobOutcome doit(const JobRunOptions&) override {
    // Fails the test if createArchive asks for a job without setting inArchive.
    EXPECT_TRUE(archive_);
    fs::path dir = model_.printPath().value();
    fs::create_directories(dir);
    writeFile(dir / "WEBT_Default_RUT_vlmx.tex", "\\input quillset");
    // The bare name makes createArchive resolve it against the print folder, and its .tex ending
    // puts it into the run scripts.
    model_.tempFiles.push_back("WEBT_Default_RUT_vlmx.tex");
    return {};
  }
  int wait() override { return 0; }

 private:
  ViewModel& model_;
  bool archive_;
};

ViewParts archiveParts() {
  auto parts = ViewParts::standIns();
  parts.printJob = [](ViewModel& m, const PrintJobSpec& spec) { return std::make_unique<ArchiveJob>(m, spec.inArchive); };
  return parts;
}

// Compares the whole shell script but just the ends and the cd line of the batch file. Neither
// script ends with a newline, since the lines are joined and not terminated.
TEST(ViewModelArchive, RuntexScripts) {
  EXPECT_EQ(runtexShell("Default", {"ABC_Default_GEN_vlmx.tex"}),
            "#!/bin/sh\ncd local/vellumix/Default\nhyph_size=32749 stack_size=32768 "
            "FONTCONFIG_FILE=`pwd`/../../../fonts.conf TEXINPUTS=../../../src:. xetex ABC_Default_GEN_vlmx.tex");
  std::string bat = runtexBatch("Default", {"ABC_Default_GEN_vlmx.tex"});
  EXPECT_TRUE(bat.ends_with("\nif exist \"%truetex%\" \"%truetex%\" ABC_Default_GEN_vlmx.tex\ncd ..\\..\\..")) << bat;
  EXPECT_NE(bat.find("\ncd local\\\\vellumix\\\\Default\n"), std::string::npos);
}

TEST(ViewModelArchive, UnpacksIntoAFreshTreeAndReopensAlike) {
  // The archive is made from tree and unpacked into fresh, so a path that still pointed into tree
  // would show up in the checks on the unpacked files.
  testsupport::TempDir tree, fresh, macros;
  writeFile(macros / "quillset.tex", "% macros");
  // Present so that the check further down can prove that createArchive leaves usfm.sty out of
  // src.
  writeFile(macros / "usfm.sty", "x");
  fixtures::copyHostProjects(tree.path(), {"WEBT"});
  std::ostringstream out;
  ViewModel model(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path(), nullptr,
                  archiveParts());
  model.setConsole(out);
  fixtures::openProject(model, tree.path(), "WEBT");
  model.set("c_verticalrule", true);
  writeFile(tree / "fix.sh", "echo");
  // The script lies beside the project folder, not in it, so the archive has to bring it in and
  // rewrite its path.
  model.setPathField("customScript", Path((tree / "fix.sh").generic_string()));
  model.writeConfig();

  // Passed without an extension to cover the added ".zip".
  auto zip = model.createArchive(tree / "out");
  ASSERT_TRUE(zip);
  EXPECT_EQ(zip->filename(), "out.zip");
  // The model keeps the script where it was.
  EXPECT_EQ(std::get<Path>(model.pathField("customScript")).path(), tree / "fix.sh");

  extractZip(*zip, fresh.path());
  EXPECT_TRUE(fs::exists(fresh / "WEBT/src/quillset.tex"));
  EXPECT_FALSE(fs::exists(fresh / "WEBT/src/usfm.sty"));
  EXPECT_TRUE(fs::exists(fresh / "WEBT/local/vellumix/Default/WEBT_Default_RUT_vlmx.tex"));
  EXPECT_TRUE(fs::exists(fresh / "WEBT/fix.sh"));
  std::string cfg = readFile(fresh / "WEBT/shared/vellumix/Default/vellumix.cfg");
  EXPECT_NE(cfg.find("${prjdir}/fix.sh"), std::string::npos) << cfg;
  // No path of the original tree may remain in the archived configuration, whichever field it came
  // from.
  EXPECT_EQ(cfg.find(tree.path().string()), std::string::npos) << cfg;

  // A second model with its own project list and settings, so nothing can carry over from the
  // first except through the unpacked files.
  ViewModel reopened(std::make_shared<ProjectList>(), std::make_shared<IniDocument>(), macros.path());
  reopened.setConsole(out);
  fixtures::openProject(reopened, fresh.path(), "WEBT");
  reopened.readConfig();
  EXPECT_TRUE(truthy(reopened.get("c_verticalrule")));
  // The variable now resolves against the new location, which shows that the script is found after
  // the move.
  EXPECT_EQ(std::get<Path>(reopened.pathField("customScript")).path(), fresh / "WEBT/fix.sh");
  EXPECT_EQ(reopened.createConfig().get("paper", "ifverticalrule"), model.createConfig().get("paper", "ifverticalrule"));
}

}  // namespace
}  // namespace vellumix
