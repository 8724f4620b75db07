// The macro package's format: made in a print folder, loaded by a job file
// that names it, and made again or left unused when what it was made from
// changes.
#include "vellumix/job/texformat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using vellumix::ensureFormat;

fs::path workDir(const std::string& name) { return testsupport::artefactDir("texformat", name); }

// The environment of a pass with the package in `macros`.
vellumix::EnvOverrides passEnv(const fs::path& dir, const fs::path& macros) {
  std::string texinputs = ":";
  texinputs.append(fs::absolute(dir).string()).append("//:").append(macros.string()).append("//");
  return {{"TEXINPUTS", texinputs}, {"max_print_line", "32767"}};
}

int pass(const fs::path& dir, const fs::path& macros, const std::string& stem) {
  vellumix::RunOptions o{.cwd = dir.string(), .env = passEnv(dir, macros), .out = vellumix::Stream::Null,
                         .err = vellumix::Stream::Null};
  return vellumix::call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "-no-pdf", stem + ".tex"}, o);
}

// A job of Jonah in dir, its first line naming the format when asked.
void writeJonah(const fs::path& dir, bool named) {
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / "JON.usfm",
                fs::copy_options::overwrite_existing);
  std::string text = quillsetjob::jobText(quillsetjob::defaultKeys(),
                                          {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}});
  testsupport::writeFile(dir / "job.tex", (named ? vellumix::formatLine() + "\n" : std::string()) + text);
}

std::string logOf(const fs::path& dir, const std::string& stem = "job") {
  return testsupport::readFile(dir / (stem + ".log"));
}

// XDV without its preamble (which holds the date).
std::string pagesOf(const fs::path& dir) {
  std::string xdv = testsupport::readFile(dir / "job.xdv");
  return xdv.size() > 200 ? xdv.substr(200) : std::string();
}

fs::path fmtIn(const fs::path& dir) { return dir / (std::string(vellumix::kPackageFormat) + ".fmt"); }

// A copy of the package that a test may change.
fs::path macrosCopy(const fs::path& dir) {
  fs::path copy = dir / "macros";
  fs::copy(quillsetjob::macrosDir(), copy, fs::copy_options::recursive);
  return copy;
}

}  // namespace

// Two passes of a job with the format set the same pages and write the same
// paragraph locations as two without it.
TEST(TexFormat, AJobThatLoadsTheFormatSetsTheSamePages) {
  auto plain = workDir("plain"), fast = workDir("fast");
  const fs::path macros = quillsetjob::macrosDir();
  writeJonah(plain, false);
  writeJonah(fast, true);
  ASSERT_TRUE(ensureFormat(fast, macros, passEnv(fast, macros)));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(pass(plain, macros, "job"), 0);
    ASSERT_EQ(pass(fast, macros, "job"), 0) << logOf(fast);
  }
  const std::string preloaded = "(preloaded format=" + std::string(vellumix::kPackageFormat) + " ";
  EXPECT_NE(logOf(fast).find(preloaded), std::string::npos);
  EXPECT_EQ(logOf(plain).find(preloaded), std::string::npos);
  EXPECT_NE(logOf(fast).find("Reading Lumora stylesheet \"usfm_sb.sty\""), std::string::npos);
  EXPECT_FALSE(pagesOf(plain).empty());
  EXPECT_TRUE(pagesOf(plain) == pagesOf(fast)) << "the pages differ";
  EXPECT_EQ(testsupport::readFile(plain / "job.parlocs"), testsupport::readFile(fast / "job.parlocs"));
  // Nothing of the making is left beside the job but the format and its key.
  EXPECT_FALSE(fs::exists(fast / (std::string(vellumix::kPackageFormat) + ".build")));
}

// A format that is current is kept; a change to a file it was made from
// makes it again; a file in the print folder named like a package file
// (XeTeX would read it first) leaves none.
TEST(TexFormat, TheFormatFollowsWhatItWasMadeFrom) {
  auto dir = workDir("follows");
  auto job = dir / "print";
  fs::create_directories(job);
  const fs::path macros = macrosCopy(dir);
  const auto env = passEnv(job, macros);
  ASSERT_TRUE(ensureFormat(job, macros, env));
  auto made = fs::last_write_time(fmtIn(job));
  ASSERT_TRUE(ensureFormat(job, macros, env));
  EXPECT_EQ(fs::last_write_time(fmtIn(job)), made) << "a current format is kept";

  // A changed macro: the format holds the new definition.
  testsupport::writeFile(macros / "lmox-decor.tex",
                         "\\def\\lmoxFormatProbe{changed}\n" + testsupport::readFile(macros / "lmox-decor.tex"));
  ASSERT_TRUE(ensureFormat(job, macros, env));
  testsupport::writeFile(job / "probe.tex", vellumix::formatLine() +
                                                "\n\\immediate\\write16{PROBE=\\meaning\\lmoxFormatProbe}\\end\n");
  ASSERT_EQ(pass(job, macros, "probe"), 0);
  EXPECT_NE(logOf(job, "probe").find("PROBE=macro:->changed"), std::string::npos);

  // Another environment: made again.
  made = fs::last_write_time(fmtIn(job));
  auto other = env;
  other.emplace_back("hyph_size", "65521");
  ASSERT_TRUE(ensureFormat(job, macros, other));
  EXPECT_NE(fs::last_write_time(fmtIn(job)), made);

  // A shadowing file: no format.
  testsupport::writeFile(job / "lmox-notes.tex", "% mine\n");
  EXPECT_FALSE(ensureFormat(job, macros, env));
  EXPECT_FALSE(fs::exists(fmtIn(job)));
}

// A format that cannot be made leaves none, and the job reads the package.
TEST(TexFormat, AFormatThatCannotBeMadeLeavesNone) {
  auto dir = workDir("fails");
  auto job = dir / "print";
  fs::create_directories(job);
  const fs::path macros = macrosCopy(dir);
  fs::remove(macros / "lmox-format.tex");
  EXPECT_FALSE(ensureFormat(job, macros, passEnv(job, macros)));
  EXPECT_FALSE(fs::exists(fmtIn(job)));
  writeJonah(job, true);
  ASSERT_EQ(pass(job, macros, "job"), 0) << logOf(job);
  EXPECT_NE(logOf(job).find("(preloaded format=xetex"), std::string::npos);
}

// A main stylesheet found elsewhere than the one the format holds (here
// earlier on TEXINPUTS) is read over it, with a warning.
TEST(TexFormat, AnotherMainStylesheetIsReadOverTheFormats) {
  auto dir = workDir("othersheet");
  auto job = dir / "print", mine = dir / "mine";
  fs::create_directories(job);
  fs::create_directories(mine);
  const fs::path macros = quillsetjob::macrosDir();
  ASSERT_TRUE(ensureFormat(job, macros, passEnv(job, macros)));
  testsupport::writeFile(mine / "usfm_sb.sty",
                         testsupport::readFile(macros / "usfm_sb.sty") + "\n\\Marker p\n\\FontSize 14\n");
  testsupport::writeFile(job / "sheet.tex", vellumix::formatLine() +
                                                "\n\\input lumora2.tex\n\\stylesheet{usfm_sb.sty}"
                                                "\\immediate\\write16{P=\\csname lmox@s@p@fontsize\\endcsname}\\end\n");
  vellumix::RunOptions o{.cwd = job.string(),
                         .env = {{"TEXINPUTS", mine.string() + "//:" + macros.string() + "//:"},
                                 {"max_print_line", "32767"}},
                         .out = vellumix::Stream::Null,
                         .err = vellumix::Stream::Null};
  ASSERT_EQ(vellumix::call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "sheet.tex"}, o), 0);
  std::string log = logOf(job, "sheet");
  EXPECT_NE(log.find("P=14\n"), std::string::npos);
  EXPECT_NE(log.find("is not the stylesheet of the format"), std::string::npos);
}
