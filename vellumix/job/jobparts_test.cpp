/*
 * Checks the job's parts first directly and then through a whole program start. The second test
 * adds an expert section to a copied project's configuration, opens it with the job's parts hooked
 * in, looks at the view and the TeX made from it, then saves and reads the file again. Its steps
 * build on each other, so the early ones are assertions that stop the test.
 */
#include "vellumix/job/jobparts.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fixtures/hostprojects.h"
#include "support/settingtesting.h"
#include "support/mainhooks.h"
#include "support/testsupport.h"
#include "vellumix/job/texpert.h"
#include "vellumix/model/ini.h"
#include "vellumix/model/view.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

TEST(JobParts, HandTheProgramItsExpertOptions) {
  auto parts = withJob();
  EXPECT_EQ(parts.expertOptions, texpertTable().options);
  EXPECT_TRUE(parts.expertOptions->hasOption("SpaceEms"));  // idents, without regard to case
  EXPECT_FALSE(parts.expertOptions->hasOption("BadSpaces"));
  ASSERT_TRUE(parts.scriptClass);
  EXPECT_EQ(parts.scriptClass("Mymr")->name(), "mymr");  // writing systems by code, any case
  // A code without a class of its own gives an empty result, not an error.
  EXPECT_FALSE(parts.scriptClass("Latn"));
}

// The program opens a configuration with expert options, reads them and
// saves them back.
TEST(JobPartsStartup, OpensAConfigurationWithExpertOptions) {
  testsupport::TempDir tmp;
  fixtures::copyHostProjects(tmp / "tree", {"WEBT"});
  auto cfg = tmp / "tree/WEBT/shared/vellumix/Default/vellumix.cfg";
  {
    // The inner block closes the stream, so the added lines are on disk before the program reads
    // the file.
    std::ofstream f(cfg, std::ios::app);
    f << "\n[texpert]\nsquashgrid = false\nspaceems = 2.5\nbookstartpage = odd\nnosuchoption = kept\n";
  }
  std::ostringstream out, err;
  MainHooks hooks = testsupport::batchHooks(tmp.path(), out, err);
  hooks.parts = [] { return withJob(); };
  auto res = vellumix::main({"--nofontcache", "-A", "isCoverTabOpen", "-p", (tmp / "tree").string(), "WEBT"}, hooks);
  ASSERT_EQ(res.code, exitcode::Success) << out.str() << err.str();
  ASSERT_TRUE(res.view);
  EXPECT_EQ(res.view->get("c_squashgrid"), SettingValue(false));
  // The value comes back as text, not as the number 2.5.
  EXPECT_EQ(res.view->get("s_spaceEms"), SettingValue("2.5"));
  EXPECT_EQ(res.view->get("c_doublesided"), SettingValue(true));
  EXPECT_EQ(TeXpert::generateTeX(*res.view),
            "\\def\\PageAlign{odd}\n\\squashgridboxfalse\n"
            "\\def\\AfterChapterSpaceFactor{3}\n\\def\\AfterVerseSpaceFactor{1.8}");

  // Saves to the same file that is read back next.
  res.view->writeConfig(std::nullopt, true);
  auto saved = IniDocument::read(cfg);
  const auto* section = saved.section("texpert");
  ASSERT_TRUE(section);
  // Copied into a list of pairs so that the comparison covers order too: bookstartpage was added
  // third but is saved first, and the unknown key comes last.
  std::vector<std::pair<std::string, std::string>> entries(section->begin(), section->end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, std::string>>{
                         {"bookstartpage", "odd"}, {"squashgrid", "false"}, {"spaceems", "2.5"},
                         {"nosuchoption", "kept"}}));  // not an option: kept as it was
}

}  // namespace
}  // namespace vellumix
