// What a print keeps of its books and what it says about them: a note left
// open takes no verse with it, a book without a file is named and left out
// of the PDF's name and the report, front matter of an earlier print is not
// typeset again, and the switches of the generated notes are read as the
// user ticked them.  Fake xetex and xdvipdfmx (tests/fixtures/fakejob): what
// is checked is made before the first pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <regex>

#include <sys/stat.h>

#include "markweft/datadir.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/runjob.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/output/outputparts.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

class RunJobBooks : public ::testing::Test {
 protected:
  RunJobBooks() : tmp_(testsupport::sampleTree("runjob_books")) {}

  std::shared_ptr<ViewModel> open(std::vector<std::string> extra = {}) {
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withOutput()); };
    std::vector<std::string> argv{"-P", "-p", (tmp_ / "projects").string(), "WEB"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    MainResult r = main(argv, h);
    EXPECT_TRUE(r.view) << out_.str();
    if (r.view) r.view->setConsole(out_);
    return r.view;
  }

  // Prints with the fake programs; gives the job.
  std::unique_ptr<RunJob> print(ViewModel& view) {
    fs::create_directories(printDir());
    writeFile(printDir() / "fake.mode", "ok");
    auto j = std::make_unique<RunJob>(view, testsupport::printSpec());
    j->nothreads = true;
    const char* path = std::getenv("PATH");
    j->extraEnv = {{"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    ::testing::internal::CaptureStderr();
    j->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(isLocked());
    return j;
  }

  fs::path project() const { return tmp_ / "projects" / "WEB"; }
  fs::path printDir() const { return project() / "local" / "vellumix" / "Default"; }
  std::string converted(const std::string& file) const {
    fs::path p = printDir() / file;
    return fs::exists(p) ? readFile(p) : std::string("<no file>");
  }
  bool said(const std::string& text) const { return out_.str().find(text) != std::string::npos; }

  fs::path tmp_;
  std::ostringstream out_;
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Jonah of the World English Bible with the footnote of 1:1 left open: the
// verses after it stay, printed notes or not, and the open note is reported
// with its file, line and reference.
TEST_F(RunJobBooks, AnOpenNoteInJonahTakesNoVerseWithIt) {
  std::string jonah = readFile(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm");
  const std::string close = "in other translations.\\f*";
  ASSERT_NE(jonah.find(close), std::string::npos);
  jonah.replace(jonah.find(close), close.size(), "in other translations.");
  writeFile(project() / "32JONWEB.SFM", jonah);
  const std::string file = (project() / "32JONWEB.SFM").string();
  for (bool notes : {false, true}) {
    SCOPED_TRACE(notes ? "footnotes printed" : "footnotes left out");
    out_.str("");
    auto view = open({"-b", "JON"});
    view->set("c_includeFootnotes", notes);
    auto j = print(*view);
    EXPECT_EQ(j->res, 0) << out_.str();
    EXPECT_TRUE(said("Notes without their closing marker in " + file)) << out_.str();
    EXPECT_TRUE(said("line 11, JON 1:1: \\f has no closing \\f*")) << out_.str();
    std::string out = converted("32JONWEB-Default.SFM");
    EXPECT_EQ(count(out, "\\v "), count(jonah, "\\v "));
    // (The book is written for TeX without the attributes of its \w spans,
    // and without their markers where the "w" style changes nothing.)
    EXPECT_EQ(out.find("|strong="), std::string::npos);
    for (const char* word : {"Arise", "Nineveh", "wickedness", "Tarshish"})
      EXPECT_TRUE(out.find(std::string("\\w ") + word + "\\w*") != std::string::npos ||
                  out.find(std::string(" ") + word) != std::string::npos)
          << word;
    // The note ends before verse 2, whose text is no note's.
    std::size_t v2 = out.find("\\v 2 ");
    ASSERT_NE(v2, std::string::npos);
    std::string before = out.substr(0, v2);
    EXPECT_EQ(count(before, "\\f + "), notes ? count(before, "\\f*") : 0u) << before;
  }
}

// A book of the list without a file is named in the run, and the PDF and
// the report tell only the books the print holds; a file whose \id names
// another book is reported.
// A book whose file is a FIFO or a link to a device is named as such (not
// as missing) and left out; reading it would wait or never end.
TEST_F(RunJobBooks, ABookThatIsNoFileIsNamedForWhatItIs) {
  const fs::path jonah = project() / "32JONWEB.SFM";
  const struct {
    std::function<void()> make;
    std::string what;
  } cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(jonah.c_str(), 0644), 0); }, "a FIFO (named pipe)"},
      {[&] { fs::create_symlink("/dev/zero", jonah); }, "a link to a device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(jonah);
    c.make();
    out_.str("");
    auto view = open();
    auto j = print(*view);
    EXPECT_EQ(j->res, 0) << out_.str();
    EXPECT_TRUE(said(jonah.string() + " is " + c.what + ", not a book file: JON is left out of the print")) << out_.str();
    EXPECT_EQ(j->pdffile.filename(), "WEB_Default_RUT_vlmx.pdf");
  }
}

// Ruth as one paragraph of 5000 verses (some 350,000 characters, more than
// XeTeX sets in reasonable time) is refused by name before XeTeX runs.
TEST_F(RunJobBooks, AParagraphTooLongToSetIsRefusedBeforeXeTeX) {
  std::string ruth = "\\id RUT a made-up book\n\\h Ruth\n\\c 1\n\\p\n";
  for (int v = 1; v <= 5000; ++v)
    ruth += "\\v " + std::to_string(v) + " and the people of the land went out to meet them at the gate.\n";
  writeFile(project() / "08RUTWEB.SFM", ruth);
  auto view = open({"-b", "RUT"});
  auto j = print(*view);
  EXPECT_NE(j->res, 0) << out_.str();
  const std::string why = "RUT: the paragraph from 1:1 to 1:5000 holds 348895 characters, more than the 200000 that "
                          "XeTeX can set as one paragraph: split it into paragraphs";
  EXPECT_TRUE(said(why)) << out_.str();
  EXPECT_NE(j->statusLine.find(why), std::string::npos) << j->statusLine;
  EXPECT_FALSE(fs::exists(printDir() / "xetex.calls"));
}

TEST_F(RunJobBooks, ABookWithoutAFileIsNamedAndLeftOut) {
  fs::remove(project() / "32JONWEB.SFM");
  auto view = open();
  auto j = print(*view);
  EXPECT_EQ(j->res, 0) << out_.str();
  EXPECT_TRUE(said("Can't find file for JON: JON is in the book list, but the project has no file for it; it is "
                   "left out of the print"))
      << out_.str();
  EXPECT_EQ(j->pdffile.filename(), "WEB_Default_RUT_vlmx.pdf");
  EXPECT_TRUE(fs::exists(j->pdffile));
  std::string report = readFile(printDir() / "WEB_Default_RUT_vlmx.html");
  EXPECT_EQ(report.find("JON"), std::string::npos) << report;
  EXPECT_NE(report.find("Books passed: RUT"), std::string::npos);
  EXPECT_EQ(view->getBooks(), (std::vector<std::string>{"RUT", "JON"}));  // the view's choice is its own

  std::string ruth = readFile(project() / "08RUTWEB.SFM");
  writeFile(project() / "08RUTWEB.SFM", std::regex_replace(ruth, std::regex(R"(\\id RUT)"), "\\id JDG"));
  out_.str("");
  auto again = open({"-b", "RUT"});
  print(*again);
  EXPECT_TRUE(said("The book file of RUT names another book: " + (project() / "08RUTWEB.SFM").string())) << out_.str();
  EXPECT_TRUE(said("Its \\id line names JDG, not RUT.")) << out_.str();
}

// Front matter switched on without its file: the run says so, and the
// front matter an earlier print left is not typeset again.
TEST_F(RunJobBooks, FrontMatterOfAnEarlierPrintIsNotTypesetAgain) {
  fs::path cfgdir = project() / "shared" / "vellumix" / "Default";
  writeFile(cfgdir / "FRTlocal.sfm", "\\id FRT\n\\mt1 Old front\n");
  auto view = open({"-b", "RUT"});
  view->set("c_frontmatter", true);
  print(*view);
  const fs::path front = printDir() / "WEB_Default_RUT_vlmx_FRT.SFM";
  ASSERT_TRUE(fs::exists(front)) << out_.str();
  EXPECT_FALSE(said("no front matter file"));

  fs::remove(cfgdir / "FRTlocal.sfm");
  out_.str("");
  auto again = open({"-b", "RUT"});
  again->set("c_frontmatter", true);
  auto j = print(*again);
  EXPECT_EQ(j->res, 0) << out_.str();
  EXPECT_FALSE(fs::exists(front));
  EXPECT_TRUE(said("Front matter is switched on, but the configuration has no front matter file: the print has none"))
      << out_.str();
  EXPECT_EQ(std::count(j->texfiles.begin(), j->texfiles.end(), front.string()), 0);
}

// What the passes of an earlier print learnt about its pages (the
// paragraphs set a line longer for level feet, the books set tighter at
// their ends) belongs to that print's text and settings: a print starts
// without it.
TEST_F(RunJobBooks, APrintStartsWithoutTheLastPrintsPageFiles) {
  fs::create_directories(printDir());
  for (const char* ext : {"level", "tighten"})
    writeFile(printDir() / (std::string("WEB_Default_RUT_vlmx.") + ext), "\\lmox@tighten{RUT}{1001}\n");
  auto view = open({"-b", "RUT"});
  auto j = print(*view);
  EXPECT_EQ(j->res, 0) << out_.str();
  for (const char* ext : {"level", "tighten"})
    EXPECT_FALSE(fs::exists(printDir() / (std::string("WEB_Default_RUT_vlmx.") + ext))) << ext;
}

// FRT named in the book list while the front matter is off: the print
// says that it has none, instead of dropping FRT unseen; with the front
// matter on nothing is said.
TEST_F(RunJobBooks, FrtInTheBookListWithoutFrontMatterIsSaid) {
  writeFile(project() / "shared" / "vellumix" / "Default" / "FRTlocal.sfm", "\\id FRT\n\\mt1 Front\n");
  auto view = open({"-b", "FRT RUT"});
  view->set("c_frontmatter", false);
  auto j = print(*view);
  EXPECT_EQ(j->res, 0) << out_.str();
  EXPECT_TRUE(said("FRT is in the list of books, but the print has no front matter")) << out_.str();

  out_.str("");
  auto again = open({"-b", "FRT RUT"});
  again->set("c_frontmatter", true);
  print(*again);
  EXPECT_FALSE(said("FRT is in the list of books")) << out_.str();
}

// A data folder like the program's, whose cross-reference lists hold a
// "standard" list as well (the sample list under that name).
class StandardListData {
 public:
  explicit StandardListData(const fs::path& dir) : before_(markweft::dataDir()) {
    fs::path data = fs::canonical(before_);
    fs::create_directories(dir / "xrefs");
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename() != "xrefs") fs::create_directory_symlink(e.path(), dir / e.path().filename());
    for (const auto& e : fs::directory_iterator(data / "xrefs")) fs::copy_file(e.path(), dir / "xrefs" / e.path().filename());
    fs::copy_file(data / "xrefs" / "sample.xrf", dir / "xrefs" / "standard.xrf");
    markweft::setDataDir(dir);
  }
  ~StandardListData() { markweft::setDataDir(before_); }

 private:
  fs::path before_;
};

// The external cross-reference list ticked and unticked: its notes, the
// Strong's numbers in the text and the list's credit come with the tick.
TEST_F(RunJobBooks, TheExternalListSwitchIsReadAsTicked) {
  StandardListData data(tmp_ / "data");
  fs::copy_file(testsupport::fixturesDir() / "strongs" / "TermRenderings.xml", project() / "TermRenderings.xml");
  const fs::path triggers = printDir() / "32JONWEB-Default.SFM.triggers";
  for (bool ticked : {true, false}) {
    SCOPED_TRACE(ticked ? "ticked" : "unticked");
    // Generated cross-references: the book's trigger file.
    {
      auto view = open();
      view->set("c_useXrefList", ticked);
      view->set("fcb_xRefExtListSource", "sample");
      print(*view);
      EXPECT_EQ(fs::exists(triggers), ticked) << out_.str();
      if (ticked && fs::exists(triggers)) {
        EXPECT_NE(readFile(triggers).find("\\AddTrigger JON1.17"), std::string::npos) << readFile(triggers);
      }
    }
    // Strong's numbers in the text.
    {
      auto view = open();
      view->set("c_useXrefList", ticked);
      view->set("fcb_xRefExtListSource", "strongs");
      view->set("c_strongsShowInText", true);
      print(*view);
      std::string jon = converted("32JONWEB-Default.SFM");
      EXPECT_EQ(jon.find("\\xts|strongs=\"3124\"") != std::string::npos, ticked) << jon.substr(0, 1500);
    }
    // The standard list: credited and its notes printed, or neither.
    {
      auto view = open();
      view->set("c_useXrefList", ticked);
      view->set("fcb_xRefExtListSource", "standard");
      print(*view);
      std::string tex = readFile(printDir() / "WEB_Default_RUT-JON_vlmx.tex");
      EXPECT_EQ(tex.find("Cross-references from the Vellumix sample list.") != std::string::npos, ticked);
      EXPECT_EQ(fs::exists(triggers), ticked) << out_.str();
    }
  }
}

}  // namespace
}  // namespace vellumix
