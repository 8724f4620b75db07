// The job's front matter and introduction files.
#include <gtest/gtest.h>

#include <sstream>

#include "fixtures/openproject.h"
#include "fixtures/texmodelproject.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/model/view.h"
#include "vellumix/services/utils_files.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Files are compared as raw bytes, so line ends count.
struct PeriphFiles : fixtures::TexModelProject {
  std::string read(const fs::path& p) { return markweft::readFileBytes(p.string()); }
};

TEST_F(PeriphFiles, FrontMatterPlaceholders) {
  // The project's own FRT book supplies the foreword; the configuration's file below is the
  // template that asks for it.
  testsupport::writeFile(prj / "A0FRTWEBT.SFM", "\\id FRT\n\\periph Foreword|id=\"foreword\"\n\\p Thanks.\n");
  testsupport::writeFile(*view->configFRT(),
                         "\\id FRT\n  \\rem a note\n\\remark stays\n\\zgetperiph|foreword\\*\n"
                         "\\zgetperiph |maps \\*\n\\zbl|3\\*\n\\zccimg logo|width=\"2\"\\*\n"
                         "\\zccimg seal\\*\n\\p \\fig |src=\"C:\\pics\\a.jpg\"\\fig*   \n");
  // One of the outputs that count as CMYK, hence the "_cmyk" in the expected picture names.
  m.set("snippets/pdfoutput", "PDF/X-1A");
  fs::path outf = tmp / "job_FRT.SFM";
  m.createFrontMatter(outf);
  EXPECT_EQ(m.text("project/frontfile"), "job_FRT.SFM");
  std::string img = (pycodedir() / "images").generic_string();
  // The indented \rem is gone but \remark stays, the unknown id "maps" leaves a remark, and
  // trailing blanks and the last newline are cut.
  EXPECT_EQ(read(outf), "\\id FRT\n\\remark stays\n\\periph Foreword|id=\"foreword\"\n\\p Thanks.\n"
                        "\\rem zgetperiph|maps\\*\n\\b\n\\b\n\\b\n"
                        "\\fig |src=\"" + img + "/logo_cmyk.jpg\" copy=\"None\" width=\"2\"\\fig*\n"
                        "\\fig |src=\"" + img + "/seal_cmyk.jpg\" copy=\"None\" \\fig*\n"
                        "\\p \\fig |src=\"C:/pics/a.jpg\"\\fig*");
}

TEST_F(PeriphFiles, NoFrontMatterFileWritesNothing) {
  fs::path outf = tmp / "job_FRT.SFM";
  m.createFrontMatter(outf);
  // The name is set although no file was written.
  EXPECT_EQ(m.text("project/frontfile"), "job_FRT.SFM");
  EXPECT_FALSE(fs::exists(outf));
}

TEST_F(PeriphFiles, IntroductionGetsStandardIds) {
  fs::path outf = tmp / "job_INT.SFM";
  // Asked before the project has an INT book.
  EXPECT_EQ(m.addInt(outf), std::nullopt);
  EXPECT_FALSE(fs::exists(outf));
  // The three headings cover a known title, one with its own id and an unknown title; only the
  // first may change. The \r\n line ends check that the id lands before the carriage return.
  testsupport::writeFile(prj / "A7INTWEBT.SFM",
                         "\\id INT\r\n\\periph Pentateuch Introduction\r\n\\p Moses.\r\n"
                         "\\periph Gospels Introduction|id=\"x\"\r\n\\periph Something Else\r\n");
  EXPECT_EQ(m.addInt(outf), outf);
  EXPECT_EQ(m.text("project/intfile"), "\\lmoxfile{job_INT.SFM}");
  EXPECT_EQ(read(outf), "\\id INT\r\n\\periph Pentateuch Introduction|id=\"intpent\"\r\n\\p Moses.\r\n"
                        "\\periph Gospels Introduction|id=\"x\"\r\n\\periph Something Else\r\n");
}

}  // namespace
}  // namespace vellumix
