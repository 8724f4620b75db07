// Settings that cannot work stop a print before anything is written for
// XeTeX, naming the setting; a print folder that cannot be written stops it
// too.  The batch runs print the sample project (they stop before XeTeX).
#include "vellumix/job/settingchecks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "support/mainhooks.h"
#include "support/testsupport.h"
#include "vellumix/app/view.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(TexLength, TeXUnitsInPoints) {
  const struct {
    std::string text;
    std::optional<double> want;
  } cases[] = {
      {"148mm", 148 * 72.27 / 25.4}, {" 8.5 in", 8.5 * 72.27}, {"-3pt", -3}, {"+2cm", 2 * 72.27 / 2.54},
      {"72bp", 72.27},               {"1pc", 12},             {"65536sp", 1},
      {"148", std::nullopt},          // TeX needs a unit
      {"A4", std::nullopt},           //
      {"148 furlongs", std::nullopt}, //
      {"mm", std::nullopt},           //
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = texLength(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-9);
    }
  }
}

TEST(UnwritableFolder, MakesAMissingFolderAndNamesOneThatCannotBe) {
  testsupport::TempDir tmp;
  EXPECT_EQ(unwritableFolder(tmp / "a" / "b"), std::nullopt);
  EXPECT_TRUE(fs::is_directory(tmp / "a" / "b"));
  EXPECT_TRUE(fs::is_empty(tmp / "a" / "b"));  // the probe is gone
  testsupport::writeFile(tmp / "file", "x");
  EXPECT_EQ(unwritableFolder(tmp / "file" / "b"),
            "Cannot write '" + (tmp / "file" / "b").string() + "': Not a directory");
  if (::geteuid() != 0) {  // permissions do not stop root
    fs::create_directories(tmp / "ro");
    fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(unwritableFolder(tmp / "ro"), "Cannot write '" + (tmp / "ro").string() + "': Permission denied");
    fs::permissions(tmp / "ro", fs::perms::owner_all);
  }
}

class SettingChecks : public ::testing::Test {
 protected:
  SettingChecks() {
    fs::copy(testsupport::sourceDir() / "data" / "sample" / "projects", tmp_ / "projects", fs::copy_options::recursive);
  }
  // Prints the sample in a batch run with these settings; the exit code.
  int print(const std::vector<std::string>& defines) {
    out_.str("");
    return testsupport::printSampleWith(tmp_.path(), out_, [] { return withPrintJob(withJob()); }, defines);
  }
  fs::path printDir() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default"; }

  testsupport::TempDir tmp_;
  std::ostringstream out_;
};

TEST_F(SettingChecks, RefusedBeforeTypesettingNamingTheSetting) {
  const std::string cfgdir = (tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default").string();
  const struct {
    std::vector<std::string> defines;
    std::string want;
  } cases[] = {
      {{"ecb_pagesize=0mm, 210mm"}, "ecb_pagesize (paper/pagesize): the page width is 0"},
      {{"ecb_pagesize=148mm, -210mm"}, "ecb_pagesize (paper/pagesize): the page height -210mm is negative"},
      {{"ecb_pagesize=20mm, 30mm"}, "ecb_pagesize (paper/pagesize): the page width 20mm is below the smallest page, 25.4 mm"},
      {{"ecb_pagesize=148mm, 6000mm"},
       "ecb_pagesize (paper/pagesize): the page height 6000mm is beyond the longest length XeTeX can set, "
       "16383.99 pt (5758.3 mm)"},
      {{"ecb_pagesize=A4"},
       "ecb_pagesize (paper/pagesize): \"A4\" is not a page size: give a width and a height with units, such as "
       "148mm, 210mm"},
      {{"s_fontsize=0"}, "s_fontsize (paper/fontfactor): the font size 0 pt is not above 0"},
      {{"s_fontsize=-4"}, "s_fontsize (paper/fontfactor): the font size -4 pt is not above 0"},
      {{"s_fontsize=0.2"}, "s_fontsize (paper/fontfactor): the font size 0.2 pt is below 1 pt"},
      {{"s_fontsize=5000"},
       "s_fontsize (paper/fontfactor): the font size 5000 pt is beyond the largest font XeTeX can set, 2047 pt"},
      {{"s_fontsize=900"}, "s_fontsize (paper/fontfactor): the font size 900 pt is more than the page height, 597.51 pt"},
      {{"s_fontsize=twelve"}, "s_fontsize (paper/fontfactor): \"twelve\" is not a number"},
      {{"s_linespacing=0"}, "s_linespacing (paragraph/linespacing): the line spacing 0 pt is not above 0"},
      {{"s_topmargin=wide"}, "s_topmargin (paper/topmargin): \"wide\" is not a number"},
      {{"t_chapfrom=one"}, "t_chapfrom (document/chapfrom): \"one\" is not a number"},
      {{"c_useModsTex=true"}, "c_useModsTex (project/ifusemodstex): the file " + cfgdir +
                                   "/vellumix-mods.tex is missing: add it or turn the setting off"},
      {{"c_usePreModsTex=true"}, "c_usePreModsTex (project/ifusepremodstex): the file " + cfgdir +
                                      "/vellumix-premods.tex is missing: add it or turn the setting off"},
      {{"s_fontsize=0", "s_linespacing=abc"},
       "s_linespacing (paragraph/linespacing): \"abc\" is not a number\n"
       "s_fontsize (paper/fontfactor): the font size 0 pt is not above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(print(c.defines), jobres::NotTypeset) << out_.str();
    EXPECT_NE(out_.str().find(c.want + "\n"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("\n! "), std::string::npos) << out_.str();  // no TeX trace
    EXPECT_EQ(out_.str().find("In TeXModel"), std::string::npos) << out_.str();
    EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT-JON_vlmx.tex"));
  }
}

TEST_F(SettingChecks, SettingsThatWorkAreLeftAlone) {
  testsupport::TempDir home;
  MainHooks h = testsupport::batchHooks(home.path(), out_, out_);
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"-A", "getBooks", "-p", (tmp_ / "projects").string(), "WEB", "-D", "ecb_pagesize=5.5in x 8.5in",
                       "-D", "s_fontsize=10.5", "-D", "s_linespacing=13", "-D", "t_chapfrom=2"},
                      h);
  ASSERT_TRUE(r.view) << out_.str();
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  r.view->set("ecb_pagesize", SettingValue());  // unset: the default A5
  r.view->set("s_fontsize", std::string(""));
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
  // A hook file that is there.
  testsupport::writeFile(tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix-mods.tex", "\\relax\n");
  r.view->set("c_useModsTex", true);
  EXPECT_EQ(checkSettings(*r.view).size(), 0u);
}

TEST_F(SettingChecks, APrintFolderThatCannotBeWrittenStopsThePrint) {
  fs::path local = tmp_ / "projects" / "WEB" / "local";
  fs::remove_all(local);
  testsupport::writeFile(local, "not a folder");
  EXPECT_EQ(print({}), jobres::NotTypeset) << out_.str();
  EXPECT_NE(out_.str().find("Cannot write '" + (local / "vellumix").string() + "': Not a directory\n"),
            std::string::npos)
      << out_.str();
}

}  // namespace
}  // namespace vellumix
