#include "vellumix/job/stylechecks.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/view.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Records that would put TeX of their own into the job are named by file,
// line and marker; the package's own sheets and ordinary records pass.
TEST(StylesheetChecks, RecordsThatWouldActAsTeXAreNamed) {
  const struct {
    std::string_view text;
    std::vector<std::string> want;
  } cases[] = {
      {"\\Marker zq\n\\Name zq - a \\made-up {style}\n\\Description x } y\n\\StyleType character\n"
       "\\Endmarker zq*\n\\FontSize 12\n\\Marker cat:my cat|esb\n\\Marker qt-s\n",
       {}},
      {"\\Marker zq\\input{notes.txt}\n\\FontSize 12\n",
       {"custom.sty, line 1: the marker name \"zq\\input{notes.txt}\" may hold only letters, digits and \"-\""}},
      {"\\Marker zq\n\\FontName x}\\input{notes.txt}\n",
       {"custom.sty, line 2: marker zq, \\FontName \"x}\\input{notes.txt}\" holds \"}\", which no style value may "
        "hold"}},
      {"\\Marker p\n  \\Color 0 \\relax\n\\Endmarker p*}\n\\Marker w{\n",
       {"custom.sty, line 2: marker p, \\Color \"0 \\relax\" holds a second backslash, which no style value may hold",
        "custom.sty, line 3: the end marker name \"p*}\" may hold only letters, digits and \"-\"",
        "custom.sty, line 4: the marker name \"w{\" may hold only letters, digits and \"-\""}},
      {"\\Marker x\u00E9\n",
       {"custom.sty, line 1: the marker name \"x\u00E9\" may hold only letters, digits and \"-\""}},
      {"text before a record \\input{x}\n# \\Marker {\n", {}},  // no records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(stylesheetProblems(c.text, "custom.sty"), c.want);
  }
}

TEST(StylesheetChecks, ThePackagesSheetsPass) {
  const fs::path dir = testsupport::sourceDir() / "data" / "quillset";
  EXPECT_EQ(stylesheetFileProblems({dir / "usfm_sb.sty", dir / "quillset.sty", dir / "no such.sty"}),
            std::vector<std::string>{});
}

// Prints Jonah of the sample with the project's custom.sty holding `sheet`;
// the job's exit status, and what it said in `out`.
int printWithCustomSheet(const std::string& sheet, std::ostringstream& out) {
  fs::path tmp = testsupport::sampleTree("stylechecks");
  fs::path prj = tmp / "projects" / "WEB";
  testsupport::writeFile(prj / "custom.sty", sheet);
  testsupport::writeFile(prj / "notes.txt", "SECRETNOTES\n");
  MainHooks h = testsupport::batchHooks(tmp, out, out);
  h.parts = [] { return withPrintJob(withJob()); };
  MainResult r = main({"-P", "-p", (tmp / "projects").string(), "WEB", "-b", "JON"}, h);
  EXPECT_TRUE(r.view) << out.str();
  if (!r.view) return -1;
  r.view->setConsole(out);
  r.view->set("c_useCustomSty", true);
  auto job = std::make_unique<RunJob>(*r.view, testsupport::printSpec());
  job->nothreads = true;
  ::testing::internal::CaptureStderr();
  job->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  return job->res;
}

// A custom stylesheet whose records would act as TeX stops the print before
// XeTeX runs, and the run names each record.
TEST(StylesheetChecks, APrintRefusesSuchASheetByName) {
  std::ostringstream out;
  EXPECT_NE(printWithCustomSheet("\\Marker zq\\input{notes.txt}\n\\StyleType paragraph\n"
                                 "\\Marker zr\n\\FontName x}\\input{notes.txt}\n",
                                 out),
            0);
  const std::string said = out.str();
  EXPECT_NE(said.find("A stylesheet cannot be used: mend these records or take the stylesheet out of the job"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("custom.sty, line 1: the marker name \"zq\\input{notes.txt}\" may hold only letters, digits "
                      "and \"-\""),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("custom.sty, line 4: marker zr, \\FontName \"x}\\input{notes.txt}\" holds \"}\", which no "
                      "style value may hold"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("SECRETNOTES"), std::string::npos);
}

// A marker named after a command of TeX would take that command's place
// (and let a book's "\input" through as markup): the first pass stops,
// naming the sheet and the marker.
TEST(StylesheetChecks, AMarkerNamedAfterATeXCommandStopsThePrint) {
  for (const char* type : {"paragraph", "standalone"}) {
    SCOPED_TRACE(type);
    std::ostringstream out;
    EXPECT_NE(printWithCustomSheet(std::string("\\Marker input\n\\StyleType ") + type + "\n", out), 0);
    EXPECT_NE(out.str().find("names a marker \\input, which is a command of TeX. Give the marker another name in "
                             "the stylesheet"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find("SECRETNOTES"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumix
