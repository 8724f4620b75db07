// The print job over the sample project.  Fake xetex and xdvipdfmx
// (tests/fixtures/fakejob, first on the PATH the job gives its children)
// drive reruns, failures, signals, time-outs and the programs' arguments;
// the real programs print the sample and the nine WEB books of tests/data.
#include "vellumix/job/runjob.h"
#include "vellumix/job/texformat.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <fstream>
#include <sstream>

#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "support/mainhooks.h"
#include "support/pngfile.h"
#include "support/printjob.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/job/convertcache.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/jobpics.h"
#include "vellumix/model/joblock.h"
#include "vellumix/model/view.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/commandargs.h"
#include "vellumix/startup/startup.h"
#include "vellumix/textprep/hyphen.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

std::vector<std::string> linesOf(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(fs::exists(p) ? readFile(p) : std::string());
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class RunJobTest : public ::testing::Test {
 protected:
  RunJobTest() {
    tmp_ = testsupport::sampleTree("runjob");
  }

  // The sample project's model as a batch run prepares it.
  std::shared_ptr<ViewModel> open(const std::string& prj = "WEB", std::vector<std::string> extra = {}) {
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withJob()); };
    std::vector<std::string> argv{"-P", "-p", (tmp_ / "projects").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"--", prj});  // (a project named "-D..." is no option)
    MainResult r = main(argv, h);
    EXPECT_TRUE(r.view) << out_.str();
    if (r.view) r.view->setConsole(out_);
    return r.view;
  }

  std::unique_ptr<RunJob> job(ViewModel& view, const CommandArgs& a = {}, bool fake = true) {
    auto j = std::make_unique<RunJob>(
        view, testsupport::printSpec(std::make_shared<CommandArgs>(a)));
    j->nothreads = true;
    if (fake) {
      const char* path = std::getenv("PATH");
      j->extraEnv = {{"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    }
    return j;
  }

  fs::path printDir() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "Default"; }
  fs::path pdf() const { return tmp_ / "projects" / "WEB" / "local" / "vellumix" / "WEB_Default_RUT-JON_vlmx.pdf"; }
  void mode(const std::string& m) {
    fs::create_directories(printDir());
    writeFile(printDir() / "fake.mode", m);
  }

  fs::path tmp_;
  std::ostringstream out_;
};

TEST(BookJobs, ABookThatComesBackGetsASecondJob) {
  std::vector<JobEntry> jobs = bookJobs(markweft::RefList("GEN 1; GEN 2-3; EXO 1; GEN 5"));
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].book(), "GEN");
  EXPECT_EQ(jobs[0].refs.size(), 2u);
  EXPECT_EQ(jobs[1].book(), "EXO");
  EXPECT_EQ(jobs[2].book(), "GEN");
}

// The log's kept lines and its request for another pass, looked for piece by
// piece, are what a look at the whole log finds: requests and UTF-8
// sequences across the pieces' ends, logs that are not UTF-8, lines longer
// than a piece, a last line without its end.
TEST(ParseJobLog, AsALookAtTheWholeLog) {
  // The whole log looked at in one piece.
  auto whole = [](std::string text, std::size_t keep) {
    if (!markweft::isValidUtf8(text)) text = markweft::decodeUtf8(text, markweft::DecodeErrorMode::Ignore);
    const std::string_view all(text);
    constexpr std::string_view request = "PARLOC: Rerun.";
    bool rerun = all.starts_with(request);
    for (std::size_t at = all.find(request); !rerun && at != std::string_view::npos; at = all.find(request, at + 1))
      rerun = all[at - 1] == '\n';
    std::size_t start = all.size();
    for (std::size_t n = 0; n < keep && start > 0; ++n) {
      const std::size_t nl = start >= 2 ? all.rfind('\n', start - 2) : std::string_view::npos;
      start = nl == std::string_view::npos ? 0 : nl + 1;
    }
    std::vector<std::string> lines;
    for (std::size_t pos = start; pos < all.size();) {
      const std::size_t nl = all.find('\n', pos);
      const std::size_t end = nl == std::string_view::npos ? all.size() : nl + 1;
      lines.emplace_back(all.substr(pos, end - pos));
      pos = end;
    }
    return std::pair{lines, rerun};
  };
  const std::size_t piece = 65536;
  auto lines = [](std::size_t n, std::size_t width) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += std::string(width, static_cast<char>('a' + i % 26)) + "\n";
    return out;
  };
  const std::string pad = lines(piece / 40, 39);  // a little less than a piece
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"asked at the start", "PARLOC: Rerun.\nmore\n"},
      {"asked on a line", "x\nPARLOC: Rerun. (3)\ny"},
      {"not at a line's start", "x PARLOC: Rerun.\n"},
      {"asked across a piece's end", std::string(piece - 5, 'x') + "\nPARLOC: Rerun.\n"},
      {"asked just after a piece's end", std::string(piece - 1, 'x') + "\nPARLOC: Rerun.\n"},
      {"asked at a piece's start, not a line's", std::string(piece, 'x') + "PARLOC: Rerun.\n"},
      {"asked at a piece's start and a line's", std::string(piece - 1, 'x') + "\n" + "PARLOC: Rerun.\n"},
      {"many lines", pad + pad + pad + lines(500, 10)},
      {"lines longer than a piece", std::string(piece * 3, 'y') + "\n" + std::string(piece + 7, 'z') + "\nend"},
      {"few long lines", lines(5, piece / 2)},
      {"UTF-8 across a piece's end", std::string(piece - 1, 'x') + "\xE2\x80\x94 dash\n"},
      {"not UTF-8", "a\n\xFF\xFEPARLOC: Rerun.\n" + pad},
      {"not UTF-8 in a later piece", pad + pad + "\n\xC3PARLOC: Rerun.\n"},
      {"a sequence cut at the end", "abc\n\xE2\x80"},
      {"no line end at the end", pad + "last"},
      {"only line ends", std::string(1000, '\n')},
  };
  testsupport::TempDir dir;
  const fs::path log = dir.path() / "job.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(log, c.text);
    for (std::size_t keep : {std::size_t{1}, std::size_t{3}, std::size_t{300}})
      EXPECT_EQ(parseJobLog(log, keep), whole(c.text, keep)) << keep;
  }
  EXPECT_EQ(parseJobLog(dir.path() / "missing.log", 300), (std::pair<std::vector<std::string>, bool>{}));
}

TEST(FileHoldsBytes, ByteForBytePieceByPiece) {
  testsupport::TempDir dir;
  const fs::path file = dir.path() / "a.parlocs";
  const std::string big(200000, 'p');
  const struct {
    std::string held, asked;
    bool same;
  } cases[] = {
      {"", "", true},     {"abc", "abc", true},          {"abc", "abd", false},
      {"abc", "ab", false}, {"ab", "abc", false},        {big, big, true},
      {big, big + "x", false}, {big + "x", big, false}, {big, big.substr(0, 100000) + "q" + big.substr(100001), false},
  };
  for (const auto& c : cases) {
    writeFile(file, c.held);
    EXPECT_EQ(fileHoldsBytes(file, c.asked), c.same) << c.held.size() << " " << c.asked.size();
  }
  // A file that cannot be read holds nothing.
  EXPECT_TRUE(fileHoldsBytes(dir.path() / "missing", ""));
  EXPECT_FALSE(fileHoldsBytes(dir.path() / "missing", "x"));
}

TEST(TexEnv, MacrosBeforePrintFolderAfterTheInherited) {
  const struct {
    std::optional<std::string> inherited;
    std::string want;
  } cases[] = {
      {std::nullopt, ":/m//:/p//"},            // unset: kpathsea's default path first
      {"/a:/b", "/a:/b:/m//:/p//"},            //
      {"/a:/p", "/a:/p:/m//"},                 // the print folder is there already
      {"/m:/x", "/m:/x:/p//"},                 //
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inherited.value_or("(unset)"));
    EnvOverrides env = texEnv(c.inherited, "/p", "/m", {"/f1", "/f2"}, std::nullopt);
    std::map<std::string, std::string> m;
    for (const auto& [k, v] : env) m[k] = v.value_or("");
    EXPECT_EQ(m["TEXINPUTS"], c.want);
    EXPECT_EQ(m["MISCFONTS"], "/f1:/f2");
    EXPECT_EQ(m["max_print_line"], "32767");
    EXPECT_FALSE(m.contains("FONTCONFIG_FILE"));
  }
  EnvOverrides env = texEnv(std::nullopt, "/p", "/m", {}, fs::path("/p/fonts.conf"));
  EXPECT_EQ(env.back(), (std::pair<std::string, std::optional<std::string>>{"FONTCONFIG_FILE", "/p/fonts.conf"}));
}

TEST_F(RunJobTest, PassesAndReruns) {
  const struct {
    std::string mode;
    int runs;  // -R
    int passes;
    std::vector<std::string> reasons;
    std::string said;  // on standard error
  } cases[] = {
      {"ok", 0, 1, {}, ""},
      {"toc", 0, 5, {"table of contents"}, "Rerunning because the table of contents changed"},
      {"toc", 3, 3, {"table of contents"}, "XeTeX pass 3 of at most 3"},
      // The first pass writes what the second does: its contents table is
      // new, its paragraph locations too, and the second pass settles it.
      {"settled", 0, 2, {}, "Rerunning because the table of contents changed"},
      // Changed picture pages whose credits differ from the job file's
      // renew them and run again; pages alone are no reason.
      {"picpages", 0, 2, {}, "Rerunning because the image copyrights changed"},
      {"picpages", 1, 1, {"image copyrights"}, ""},  // no pass left: said on the status line
      {"delayed", 0, 2, {}, "Rerunning because the delayed file asked us to"},
      {"delayedlog", 2, 2, {}, ""},  // the log asked: the delayed file is not read
      {"warn", 0, 1, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto view = open();
    mode(c.mode);
    fs::remove(printDir() / "xetex.calls");
    for (const char* ext : {"picpages", "parlocs", "toc"})  // as in a first print
      fs::remove(printDir() / ("WEB_Default_RUT-JON_vlmx." + std::string(ext)));
    CommandArgs a;
    a.runs = c.runs;
    auto j = job(*view, a);
    ::testing::internal::CaptureStderr();
    JobOutcome o = j->doit({.noview = true});
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.kind, JobOutcome::Kind::Finished);
    EXPECT_EQ(j->res, 0) << out_.str();
    EXPECT_EQ(j->passes, c.passes);
    EXPECT_EQ(linesOf(printDir() / "xetex.calls").size(), static_cast<std::size_t>(c.passes));
    EXPECT_EQ(j->rerunReasons, c.reasons);
    if (!c.said.empty()) {
      EXPECT_NE(err.find(c.said + "\n"), std::string::npos) << err;
    }
    EXPECT_NE(err.find("Converting RUT (1 of 2)\n"), std::string::npos) << err;
    if (c.mode == "picpages" && c.runs == 0) {
      EXPECT_NE(readFile(printDir() / "WEB_Default_RUT-JON_vlmx.tex").find("\\def\\zimagecopyrightsen{%"),
                std::string::npos);
    }
    if (c.mode == "toc" && c.runs == 0) {
      EXPECT_EQ(j->statusLine, "Rerun to fix: table of contents");
    }
    EXPECT_TRUE(fs::exists(pdf()));
    EXPECT_FALSE(isLocked());
  }
  // The summary of the log of a run that made its PDF, printed and appended.
  EXPECT_NE(out_.str().find("XeTeX Log Summary: Info: 0   Warn: 2   Error: 0\n"
                            "Warning: Unknown picture location \"x\"\n"),
            std::string::npos)
      << out_.str();
}

// A model that counts the PDFs the job asks it to show.
class ShowingModel : public ViewModel {
 public:
  using ViewModel::ViewModel;
  void onShowPDF(const std::optional<std::filesystem::path>& p, const std::map<std::string, std::string>&) override {
    paths.push_back(p ? p->filename().string() : "");
  }
  std::vector<std::string> paths;
};

// A caller that measures (Generate's passes) asks for no preview: the job
// shows its PDF only when asked to.
TEST_F(RunJobTest, TheFinishedPdfIsShownOnlyWhenTheCallerWantsIt) {
  for (bool noview : {true, false}) {
    SCOPED_TRACE(noview);
    std::shared_ptr<ShowingModel> model;
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withJob()); };
    h.viewClass = [&](const StartState& st) {
      model = std::make_shared<ShowingModel>(st.prjTree, st.userconfig, st.macrosdir, st.sharedArgs(), h.parts());
      return model;
    };
    MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), "WEB"}, h);
    ASSERT_TRUE(model && r.view) << out_.str();
    model->setConsole(out_);
    model->paths.clear();
    mode("warn");
    auto j = job(*model);
    ::testing::internal::CaptureStderr();
    j->doit({.noview = noview});
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(j->res, 0) << out_.str();
    EXPECT_EQ(j->noview, noview);
    EXPECT_EQ(model->paths.size(), noview ? 0u : 1u) << testing::PrintToString(model->paths);
  }
}

// The log's summary is of the log as it is when the job ends, though it is
// made while xdvipdfmx runs: a log that grew meanwhile is read again.
TEST_F(RunJobTest, TheSummaryIsOfTheLogAsItEnds) {
  auto view = open();
  mode("warn");
  writeFile(printDir() / "fake.xdvlog", "Unknown picture location \"late\"\n");
  auto j = job(*view);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  fs::remove(printDir() / "fake.xdvlog");
  ASSERT_EQ(j->res, 0) << out_.str();
  EXPECT_NE(out_.str().find("XeTeX Log Summary: Info: 0   Warn: 3   Error: 0\n"
                            "Warning: Unknown picture location \"x\"\n"
                            "  Try 1. Fix piclist or relevant figure definition\n"
                            "Warning: Unknown picture location \"late\"\n"),
            std::string::npos)
      << out_.str();
}

// A reprint of what settled compares the contents table a pass writes with
// the one the last pass wrote, not with the job's rewrite of it: one pass.
// The books are not converted again.
TEST_F(RunJobTest, AReprintOfWhatSettledTakesOnePass) {
  auto view = open();
  mode("stabletoc");
  fs::remove(printDir() / "WEB_Default_RUT-JON_vlmx.toc");
  auto first = job(*view);
  ::testing::internal::CaptureStderr();
  first->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(first->res, 0) << out_.str();
  EXPECT_EQ(first->passes, 2);
  ASSERT_TRUE(fs::exists(printDir() / "08RUTWEB-Default.SFM.digest"));
  const auto converted = fs::last_write_time(printDir() / "08RUTWEB-Default.SFM");
  auto view2 = open();
  auto again = job(*view2);
  ::testing::internal::CaptureStderr();
  again->doit({.noview = true});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(again->res, 0) << out_.str();
  EXPECT_EQ(again->passes, 1) << err;
  EXPECT_EQ(err.find("Rerunning"), std::string::npos) << err;
  EXPECT_EQ(fs::last_write_time(printDir() / "08RUTWEB-Default.SFM"), converted);
}

// The contents table a pass writes as the last job's did is rewritten as
// that job left it, by its record; a record that does not match what is
// there is not trusted, and the table is sorted afresh.
TEST_F(RunJobTest, AnUnchangedContentsTableKeepsItsLastRewrite) {
  mode("stabletoc");
  const fs::path toc = printDir() / "WEB_Default_RUT-JON_vlmx.toc";
  const fs::path record = printDir() / "WEB_Default_RUT-JON_vlmx.toc.digest";
  auto print = [&] {
    auto view = open();
    auto j = job(*view);
    ::testing::internal::CaptureStderr();
    j->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(j->res, 0) << out_.str();
  };
  print();
  const std::string rewritten = readFile(toc);
  ASSERT_NE(rewritten.find("\\defTOC{sorta}"), std::string::npos) << rewritten;
  const std::string kept = readFile(record);
  const std::string key = kept.substr(4, kept.find('\n') - 4);
  // The record serves: what it vouches for is the table the pass gets.
  const std::string vouched = rewritten + "% vouched for\n";
  writeFile(toc, vouched);
  writeFile(record, "key " + key + "\noutput " + sha256Hex(vouched) + "\n");
  print();
  EXPECT_EQ(readFile(toc), vouched);
  const struct {
    const char* what;
    std::string table, record;
  } stale[] = {
      {"a table the record is not of", rewritten + "% changed\n", kept},
      {"a record of another table as written", rewritten, "key x" + kept.substr(kept.find(' ')) },
      {"no record", rewritten, ""},
  };
  for (const auto& c : stale) {
    SCOPED_TRACE(c.what);
    writeFile(toc, c.table);
    if (c.record.empty()) fs::remove(record);
    else writeFile(record, c.record);
    print();
    EXPECT_EQ(readFile(toc), rewritten);
    EXPECT_EQ(readFile(record), kept);
  }
}

// Pictures drawn here into the fixture project's "figures": each found one
// lands in tmpPics and in the job's list; a missing one and an unreadable
// one are reported and never listed.
TEST_F(RunJobTest, GathersPicturesIntoTmpPics) {
  fs::copy(testsupport::fixturesDir() / "picproject" / "GENP", tmp_ / "projects" / "GENP", fs::copy_options::recursive);
  fs::path cfg = tmp_ / "projects" / "GENP" / "shared" / "vellumix" / "Default" / "vellumix.cfg";
  writeFile(cfg, readFile(cfg) + "ifinclfigs = true\n" + R"([paper]
columns = true
[project]
iffrontmatter = true
)");
  writeFile(cfg.parent_path() / "FRTlocal.sfm", "\\id FRT\n\\rem dropped\n\\mt1 Pictures\n\\zbl|2\\*\n");
  // A caption with character markup, whose attributes have a bar of their own.
  fs::path book = tmp_ / "projects" / "GENP" / "01GENGENP.SFM";
  std::string text = readFile(book);
  const std::string plain = "\\fig God blessed the day|";
  ASSERT_NE(text.find(plain), std::string::npos);
  text.replace(text.find(plain), plain.size(), "\\fig God \\w blessed|strong=\"H1288\"\\w* the day|");
  // A picture larger than a page can use, and one cut short.
  const std::string garden = "\\fig A garden|";
  ASSERT_NE(text.find(garden), std::string::npos);
  text.insert(text.find(garden), "\\fig Vast|src=\"vast.png\" size=\"col\"\\fig* \\fig Torn|src=\"torn.jpg\" size=\"col\"\\fig* ");
  writeFile(book, text);
  fs::path figs = tmp_ / "projects" / "GENP" / "figures";
  fs::create_directories(figs);
  Image narrow = Image::blank(60, 240, Image::Model::RGB, 40);
  writeImage(narrow, figs / "vx00123a.jpg");
  writeImage(Image::blank(50, 50, Image::Model::RGB, 200), figs / "light.png");
  writeImage(Image::blank(50, 50, Image::Model::RGB, 90), figs / "blessing.jpg");
  writeFile(figs / "garden.jpg", "not a picture");  // rest.jpg is missing altogether
  writeFile(figs / "vast.png", pngfile::claiming(50000, 50000));
  Image noise = Image::blank(64, 64, Image::Model::RGB, 0);
  for (std::size_t i = 0; i < noise.pixels.size(); ++i) noise.pixels[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  writeImage(noise, figs / "torn.jpg");
  const std::string torn = readFile(figs / "torn.jpg");
  writeFile(figs / "torn.jpg", torn.substr(0, torn.size() / 2));
  auto view = open("GENP", {"-b", "GEN"});
  fs::path dir = tmp_ / "projects" / "GENP" / "local" / "vellumix" / "Default";
  fs::create_directories(dir);
  writeFile(dir / "fake.mode", "ok");
  auto j = job(*view);
  testsupport::LogCapture log;
  j->doit({.noview = true});
  EXPECT_EQ(j->res, 0) << out_.str();
  EXPECT_NE(out_.str().find("Failed to get size of (image) file: " + (figs / "garden.jpg").string()), std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("Picture " + (figs / "vast.png").string() + " is left out: 50000 x 50000 pixels"),
            std::string::npos)
      << out_.str();
  EXPECT_NE(out_.str().find("Picture " + (figs / "torn.jpg").string() + " is left out: it cannot be read to its end"),
            std::string::npos)
      << out_.str();
  std::set<std::string> made;
  for (const auto& e : fs::directory_iterator(dir / "tmpPics")) made.insert(e.path().filename().string());
  EXPECT_EQ(made, (std::set<std::string>{"blessing.jpg", "light.jpg", "vx00123.jpg"}));
  std::string list = readFile(dir / "GENP_Default_GEN_vlmx.piclist");
  EXPECT_NE(list.find("src=\"vx00123.jpg\""), std::string::npos) << list;
  EXPECT_NE(list.find("src=\"light.jpg\""), std::string::npos) << list;
  EXPECT_NE(list.find("GEN 2.3 God \\w blessed|strong=\"H1288\"\\w* the day|src=\"blessing.jpg\""),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("garden"), std::string::npos) << list;
  EXPECT_EQ(list.find("rest"), std::string::npos) << list;
  EXPECT_EQ(list.find("vast"), std::string::npos) << list;
  EXPECT_EQ(list.find("torn"), std::string::npos) << list;
  EXPECT_EQ(j->picfiles.back(), "GENP_Default_GEN_vlmx.piclist");
  EXPECT_EQ(settingText(view->get("l_missingPictureString")),
            "Missing Pictures: rest.jpg, vast.png, torn.jpg, garden.jpg");
  EXPECT_EQ(view->missingPictures, (std::vector<std::string>{"rest.jpg", "vast.png", "torn.jpg", "garden.jpg"}));
  // The run names the picture it did not find, once (the one it could not
  // make was named above).
  const std::vector<std::string> said = log.messages();
  EXPECT_EQ(std::count(said.begin(), said.end(), "Picture rest.jpg (GEN 2.2) is left out: its file is not found"), 1);
  EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& m) { return m.starts_with("Picture garden"); }),
            0);
  EXPECT_EQ(readFile(dir / "GENP_Default_GEN_vlmx_FRT.SFM"), "\\id FRT\n\\mt1 Pictures\n\\b\n\\b");
  // The span picture, too narrow for the page, was widened with white.
  auto wide = decodeImage(readFile(dir / "tmpPics" / "vx00123.jpg"));
  ASSERT_TRUE(wide);
  EXPECT_GT(wide->width, 60);
  EXPECT_EQ(wide->height, 240);
}

// References hidden: the job's list leaves out the pictures' chapter and
// verse references, on the print after the setting is turned on, while the
// configuration's own list (made by the first print) keeps them.
TEST_F(RunJobTest, HiddenPictureReferencesLeaveTheJobsListOnly) {
  fs::copy(testsupport::fixturesDir() / "picproject" / "GENP", tmp_ / "projects" / "GENP", fs::copy_options::recursive);
  fs::path cfg = tmp_ / "projects" / "GENP" / "shared" / "vellumix" / "Default" / "vellumix.cfg";
  const std::string base = readFile(cfg) + "ifinclfigs = true\n";
  fs::path figs = tmp_ / "projects" / "GENP" / "figures";
  fs::create_directories(figs);
  writeImage(Image::blank(240, 60, Image::Model::RGB, 40), figs / "vx00123a.jpg");
  writeImage(Image::blank(50, 50, Image::Model::RGB, 200), figs / "light.png");
  fs::path dir = tmp_ / "projects" / "GENP" / "local" / "vellumix" / "Default";
  fs::path own = cfg.parent_path() / "GENP-Default.piclist";
  for (bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden" : "shown");
    writeFile(cfg, base + "iffighiderefs = " + (hide ? "true" : "false") + "\n");
    auto view = open("GENP", {"-b", "GEN"});
    fs::create_directories(dir);
    writeFile(dir / "fake.mode", "ok");
    auto j = job(*view);
    j->doit({.noview = true});
    ASSERT_EQ(j->res, 0) << out_.str();
    std::string list = readFile(dir / "GENP_Default_GEN_vlmx.piclist");
    EXPECT_NE(list.find("src=\"vx00123.jpg\""), std::string::npos) << list;
    EXPECT_EQ(list.find("ref=\"1:1\"") == std::string::npos, hide) << list;
    EXPECT_EQ(list.find("ref=\"1:3\"") == std::string::npos, hide) << list;
    std::string kept = readFile(own);
    EXPECT_NE(kept.find("ref=\"1:1\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("ref=\"1:3\""), std::string::npos) << kept;
  }
}

TEST_F(RunJobTest, ProgramArguments) {
  auto view = open();
  mode("ok");
  CommandArgs a;
  a.pdfversion = 17;
  a.extras = 3;
  auto j = job(*view, a);
  j->forcedlooseness = -1;
  j->doit({.noview = true});
  ASSERT_EQ(j->res, 0) << out_.str();
  std::vector<std::string> x = linesOf(printDir() / "xetex.calls");
  ASSERT_EQ(x.size(), 1u);
  EXPECT_TRUE(x[0].starts_with("-halt-on-error|-interaction=nonstopmode|-output-comment=\"date=")) << x[0];
  EXPECT_NE(x[0].find(" run=0\"|-no-pdf|\\def\\ForcedLooseness{-1}\\input WEB_Default_RUT-JON_vlmx.tex|"),
            std::string::npos)
      << x[0];
  // XeTeX reads no first line to name a format in: the job makes none.
  EXPECT_FALSE(readFile(printDir() / "WEB_Default_RUT-JON_vlmx.tex").starts_with("%&"));
  std::vector<std::string> d = linesOf(printDir() / "xdvipdfmx.calls");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], "-E|-V|1.7|-C|16|-v|-vvv|-o|" + pdf().string() + ".part|WEB_Default_RUT-JON_vlmx.xdv|");
  EXPECT_NE(out_.str().find("Subprocess return value: 0\n"), std::string::npos);
}

TEST_F(RunJobTest, TeXProgramsRunWithMallocTunablesUnlessTheUserSetsThem) {
  const char* inherited = std::getenv("GLIBC_TUNABLES");
  const struct {
    std::optional<std::string> user;  // GLIBC_TUNABLES among the job's own variables
    std::string xetex, xdvipdfmx;
  } cases[] = {
      {std::nullopt, inherited ? inherited : "glibc.malloc.hugetlb=1",
       inherited ? inherited : "glibc.malloc.hugetlb=1:glibc.malloc.trim_threshold=1073741824"},
      {"glibc.malloc.check=0", "glibc.malloc.check=0", "glibc.malloc.check=0"},
  };
  auto view = open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.value_or("(not set)"));
    mode("ok");
    fs::remove(printDir() / "xetex.tunables");
    fs::remove(printDir() / "xdvipdfmx.tunables");
    auto j = job(*view);
    if (c.user) j->extraEnv.emplace_back("GLIBC_TUNABLES", *c.user);
    j->doit({.noview = true});
    ASSERT_EQ(j->res, 0) << out_.str();
    EXPECT_EQ(linesOf(printDir() / "xetex.tunables"), std::vector<std::string>{c.xetex});
    EXPECT_EQ(linesOf(printDir() / "xdvipdfmx.tunables"), std::vector<std::string>{c.xdvipdfmx});
  }
}

TEST_F(RunJobTest, FailuresAreNonZeroAndKeepTheLastGoodPdf) {
  const struct {
    std::string mode;
    int timeout;
    int res;
    std::string said;
  } cases[] = {
      {"fail2", 0, 3, "This might be related to a USFM marker error"},
      {"signal", 0, jobres::Signalled, "XeTeX was ended by signal 9"},
      {"sleep", 1, jobres::TimedOut, "XeTeX did not finish within 1 seconds"},
      {"xdvfail", 0, jobres::XdvipdfmxFailed, "To fix this error: Use a different font which is not a Variable Font."},
      // xdvipdfmx ends well with its PDF cut short (a full disk)
      {"xdvcut", 0, jobres::XdvipdfmxFailed, "The PDF xdvipdfmx wrote is incomplete (is the disk full?): "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    out_.str("");
    auto view = open();
    const bool xdv = c.mode.starts_with("xdv");
    mode(xdv ? "ok" : c.mode);
    if (xdv) writeFile(printDir() / ("fake." + c.mode), "");
    writeFile(pdf(), "last good");
    fs::remove(printDir() / "xdvipdfmx.calls");
    CommandArgs a;
    a.timeout = c.timeout;
    auto j = job(*view, a);
    ::testing::internal::CaptureStderr();
    j->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(j->res, c.res);
    EXPECT_NE(out_.str().find(c.said), std::string::npos) << out_.str();
    // Without a window there is no log page to send the user to, and a
    // pass cut off by its time limit is not said to have stopped unexplained.
    EXPECT_EQ(out_.str().find("log page"), std::string::npos) << out_.str();
    if (c.mode == "sleep") {
      EXPECT_EQ(out_.str().find("without saying why"), std::string::npos) << out_.str();
    }
    EXPECT_EQ(readFile(pdf()), "last good");
    EXPECT_FALSE(fs::exists(pdf().string() + ".part"));
    if (!xdv) {
      EXPECT_FALSE(fs::exists(printDir() / "xdvipdfmx.calls"));
    }
    if (c.mode == "fail2") {
      EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT-JON_vlmx.toc"));
    }
    EXPECT_FALSE(isLocked());
    fs::remove(printDir() / ("fake." + c.mode));
  }
}

// A disk that fills while the job writes (the converted books, the TeX
// file) ends the job non-zero, naming the file and the system's reason, and
// leaves the last good PDF.
TEST_F(RunJobTest, AFullDiskEndsTheJobNonZeroWithTheReason) {
  for (std::uint64_t bytesLeft : {0, 3000}) {
    SCOPED_TRACE(bytesLeft);
    auto view = open();
    mode("ok");
    writeFile(pdf(), "last good");
    fs::remove(printDir() / "WEB_Default_RUT-JON_vlmx.tex");
    for (const auto& e : fs::directory_iterator(printDir()))
      if (e.path().extension() == ".SFM") fs::remove(e.path());
    out_.str("");
    auto j = job(*view);
    ::testing::internal::CaptureStderr();
    markweft::simulateFullDisk(bytesLeft);
    j->doit({.noview = true});
    markweft::simulateFullDisk(std::nullopt);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(j->res, jobres::NotTypeset) << out_.str();
    EXPECT_NE(out_.str().find("': No space left on device"), std::string::npos) << out_.str();
    EXPECT_EQ(readFile(pdf()), "last good");
    EXPECT_FALSE(isLocked());
  }
}

// The last PDF is replaced by the new one, or kept when xdvipdfmx fails; the
// second name it has while xdvipdfmx runs is gone either way, and the old
// file's other names (a hard link) keep its text.
TEST_F(RunJobTest, TheNewPdfTakesTheLastOnesPlaceAndLeavesNoSecondName) {
  const fs::path second = printDir() / (pdf().filename().string() + ".replaced");
  const fs::path elsewhere = tmp_ / "linked.pdf";
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "xdvipdfmx fails" : "xdvipdfmx succeeds");
    auto view = open();
    mode("ok");
    if (fails) writeFile(printDir() / "fake.xdvfail", "");
    writeFile(pdf(), "last good");
    fs::remove(elsewhere);
    fs::create_hard_link(pdf(), elsewhere);
    writeFile(second, "stale");  // left by a job that was killed
    auto j = job(*view);
    ::testing::internal::CaptureStderr();
    j->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    j.reset();  // the job's threads are done
    EXPECT_EQ(readFile(pdf()) == "last good", fails);
    EXPECT_EQ(readFile(elsewhere), "last good");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_FALSE(fs::exists(pdf().string() + ".part"));
    fs::remove(printDir() / "fake.xdvfail");
  }
}

// A print ended while its PDF is finished leaves no finished PDF of the last
// print beside its new PDF: those go before the new PDF takes its place.
TEST_F(RunJobTest, FinishingStartsWithTheLastPrintsFinishedPdfGone) {
  auto seen = std::make_shared<std::set<std::string>>();
  const fs::path folder = pdf().parent_path();
  MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
  h.parts = [seen, folder] {
    ViewParts p = withPrintJob(withJob());
    p.finishPdf = [seen, folder](const FinishingRequest&) {
      // What a reader finds were the run ended here.
      for (const auto& e : fs::directory_iterator(folder)) seen->insert(e.path().filename().string());
      return FinishingResult{};
    };
    return p;
  };
  MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), "WEB"}, h);
  ASSERT_TRUE(r.view) << out_.str();
  r.view->setConsole(out_);
  r.view->set("fcb_outputFormat", std::string("CMYK"));
  mode("ok");
  const fs::path cmyk = folder / "WEB_Default_RUT-JON_vlmx_cmyk.pdf", other = folder / "WEB_Default_RUT-JON_vlmx_2up.pdf";
  writeFile(pdf(), "last print");
  writeFile(cmyk, "last print, finished");
  writeFile(other, "not of this print's finishing");
  auto j = job(*r.view);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(j->res, 0) << out_.str();
  EXPECT_FALSE(seen->contains(cmyk.filename().string()));
  EXPECT_TRUE(seen->contains(pdf().filename().string()));
  EXPECT_NE(readFile(pdf()), "last print");
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(RunJobTest, EarlyFailuresSayWhatToDoAndReleaseTheLock) {
  const struct {
    std::vector<std::string> args;
    std::string widget;  // set to no value
    std::string said;
  } cases[] = {
      {{"-b", "GEN"}, "", "No book could be converted: check that the books' files exist in the project folder"},
      {{}, "bl_fontR", "Missing font (regular): set it in the configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    out_.str("");
    auto view = open("WEB", c.args);
    if (!c.widget.empty()) view->set(c.widget, SettingValue());
    auto j = job(*view);
    ::testing::internal::CaptureStderr();
    JobOutcome o = j->doit({.noview = true});
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(o.kind, JobOutcome::Kind::LockHeld);
    EXPECT_EQ(j->res, jobres::NotTypeset);
    EXPECT_EQ(j->failure, c.said);
    EXPECT_NE(out_.str().find(c.said), std::string::npos) << out_.str();
    EXPECT_FALSE(isLocked());
  }
  // A later job is not refused, also on a worker thread.
  mode("ok");
  auto again = open();
  auto k = job(*again);
  k->nothreads = false;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(k->doit({.noview = true}).kind, JobOutcome::Kind::Finished);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(k->res, 0) << out_.str();
  EXPECT_FALSE(isLocked());
}

// A print of a bare host project that stops (its font is nobody's) leaves
// no empty style file and no empty folders behind; a project that had its
// folders keeps them.
TEST_F(RunJobTest, AFailedPrintLeavesTheProjectAsItFoundIt) {
  const fs::path prj = tmp_ / "projects" / "BARE";
  fs::create_directories(prj);
  writeFile(prj / "Settings.xml",
            "<ScriptureText><Encoding>65001</Encoding><FileNameBookNameForm>41MAT</FileNameBookNameForm>"
            "<FileNamePostPart>BARE.SFM</FileNamePostPart><Name>BARE</Name><DefaultFont>Madeup Sans</DefaultFont>"
            "<Guid>1111111111111111111111111111AAAA</Guid></ScriptureText>");
  writeFile(prj / "32JONBARE.SFM", "\\id JON\n\\c 1\n\\p\n\\v 1 Now the word came to Jonah.\n");
  const fs::path web = tmp_ / "projects" / "WEB";
  fs::create_directories(web / "local" / "vellumix" / "Default");  // was there before: stays
  auto listing = [](const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.insert(fs::relative(e.path(), dir).string());
    return out;
  };
  const std::set<std::string> bare = listing(prj), before = listing(web);
  for (const char* project : {"BARE", "WEB"}) {
    SCOPED_TRACE(project);
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.retview = false;
    h.parts = [] { return withPrintJob(withJob()); };
    // The WEB print fails for want of the font as well.
    MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), project, "-D", "bl_fontR=Madeup Sans"}, h);
    EXPECT_NE(r.code, 0) << out_.str();
  }
  EXPECT_EQ(listing(prj), bare);
  EXPECT_EQ(listing(web), before);
}

TEST_F(RunJobTest, LockHeldByAnotherJob) {
  auto view = open();
  auto other = job(*view);
  ASSERT_TRUE(lockme(other.get()));
  auto j = job(*view);
  EXPECT_EQ(j->doit().kind, JobOutcome::Kind::LockHeld);
  EXPECT_TRUE(isLocked());
  unlockme();
}

// The host's checking questions of a book go beside its converted file as
// its trigger file; without questions (or with them switched off) an old
// trigger file is removed.
TEST_F(RunJobTest, WritesAndRemovesTriggerFiles) {
  writeFile(tmp_ / "projects" / "WEB" / "pluginData" / "Kestrova" / "Kestrova" /
                "Translated Checking Questions for JON.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ComprehensionCheckingQuestionsForBook><Questions>"
            "<Question overview=\"false\" startChapter=\"1\" startVerse=\"3\" endVerse=\"0\">"
            "<Q><StringAlt xml:lang=\"en\">Where did Jonah go?</StringAlt></Q></Question>"
            "</Questions></ComprehensionCheckingQuestionsForBook>\n");
  auto triggerFiles = [this] {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(printDir()))
      if (e.path().extension() == ".triggers") out.push_back(e.path());
    return out;
  };
  auto view = open();
  view->set("c_kstQuestionsInclude", true);  // questions in the language the configuration names ("en")
  mode("ok");
  ::testing::internal::CaptureStderr();
  job(*view)->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  std::vector<fs::path> files = triggerFiles();
  ASSERT_EQ(files.size(), 1u) << out_.str();  // Ruth has no questions
  EXPECT_NE(files[0].filename().string().find("JON"), std::string::npos);
  std::string text = readFile(files[0]);
  EXPECT_NE(text.find("\\AddTrigger JON1.3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Where did Jonah go?"), std::string::npos) << text;

  view->set("c_kstQuestionsInclude", false);
  ::testing::internal::CaptureStderr();
  job(*view)->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(triggerFiles().empty());
}

TEST_F(RunJobTest, KeptVersions) {
  auto view = open();
  view->set("s_keepVersions", 2);
  mode("ok");
  writeFile(pdf(), "old");
  writeFile(pdf().parent_path() / "WEB_Default_RUT-JON_vlmx_1.pdf", "older");
  auto j = job(*view);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(pdf().parent_path() / "WEB_Default_RUT-JON_vlmx_2.pdf"), "older");
  EXPECT_EQ(readFile(pdf().parent_path() / "WEB_Default_RUT-JON_vlmx_1.pdf"), "old");
  EXPECT_TRUE(readFile(pdf()).starts_with("%PDF-1.4 fake\n"));
}

// ---- with the real programs ----

std::string pdftext(const fs::path& pdf) { return checkoutput({"pdftotext", "-raw", pdf.string(), "-"}); }

// The ASCII letters of a text, lower-cased: what survives line breaks,
// hyphenation, verse numbers and notes.
std::string letters(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalpha(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// How many verses of the USFM book are found, in order, in the letters of
// the PDF text (each by the first 24 letters of its own words, notes and
// word attributes left out).
std::size_t versesInOrder(const std::string& usfm, const std::string& pdfletters, std::size_t& pos,
                          std::size_t& total) {
  static const markweft::Regex notes(R"(\\(f|x|fe) [\s\S]*?\\\1\*)"), attrs(R"(\|[^\\]*)"), verse(R"(\\v \d+ )"),
      markers(R"(\\[a-z0-9+]+\*?)");
  std::string text = attrs.sub(notes.sub(usfm, ""), "");
  std::size_t found = 0;
  std::vector<std::string> pieces = verse.split(text);
  for (std::size_t i = 1; i < pieces.size(); ++i) {  // the text before the first verse is no verse
    std::string own = pieces[i].substr(0, pieces[i].find("\\c "));
    own = markers.sub(own, " ");
    std::string key = letters(own).substr(0, 24);
    ++total;
    std::size_t f = key.empty() ? pos : pdfletters.find(key, pos);
    if (f != std::string::npos) {
      ++found;
      pos = f + key.size();
    } else {
      ADD_FAILURE() << "verse " << total << " not found in order: " << key;
    }
  }
  return found;
}

std::set<std::string> destinations(const fs::path& pdf) {
  QPDF q;
  q.processFile(pdf.string().c_str());
  std::set<std::string> names;
  QPDFObjectHandle dests = q.getRoot().getKey("/Names").getKey("/Dests");
  if (dests.isDictionary()) {
    QPDFNameTreeObjectHelper tree(dests, q);
    for (const auto& [name, obj] : tree) names.insert(name);
  }
  return names;
}

TEST_F(RunJobTest, PrintsTheSampleWithXeTeX) {
  auto view = open();
  auto j = job(*view, {}, false);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(j->res, 0) << out_.str();
  // The contents table is new after the first pass; the second pass writes
  // what the first did and is the last.
  EXPECT_EQ(j->passes, 2) << err;
  std::string text = pdftext(pdf());
  // Every verse of both books, in order (the running head, each page's
  // first line of text, may stand inside a verse that crosses the page).
  std::string body;
  for (std::size_t at = 0; at < text.size();) {
    auto ff = text.find('\f', at);
    std::string page = text.substr(at, ff == std::string::npos ? std::string::npos : ff - at);
    auto nl = page.find('\n');
    body += nl == std::string::npos ? "" : page.substr(nl + 1);
    at = ff == std::string::npos ? text.size() : ff + 1;
  }
  std::string all = letters(body);
  std::size_t pos = 0, total = 0, found = 0;
  for (const char* book : {"08RUTWEB.SFM", "32JONWEB.SFM"})
    found += versesInOrder(readFile(tmp_ / "projects" / "WEB" / book), all, pos, total);
  EXPECT_EQ(total, 85u + 48u);
  EXPECT_EQ(found, total);
  std::set<std::string> dests = destinations(pdf());
  for (const char* ref : {"RUT.1:1", "RUT.4:22", "JON.1:1", "JON.4:11"}) EXPECT_TRUE(dests.contains(ref)) << ref;
  // Ruth has 85 verses and Jonah 48: one destination each.
  EXPECT_GE(std::count_if(dests.begin(), dests.end(), [](const std::string& d) { return d.find(':') != std::string::npos; }),
            85 + 48);
  // The passes loaded the package's format, which the job made beside them.
  EXPECT_TRUE(readFile(printDir() / "WEB_Default_RUT-JON_vlmx.tex").starts_with(formatLine() + "\n"));
  EXPECT_NE(readFile(printDir() / "WEB_Default_RUT-JON_vlmx.log").find("(preloaded format=" + std::string(kPackageFormat) + " "),
            std::string::npos);
  // Nothing changed: no more passes, the same text.
  auto view2 = open();
  auto again = job(*view2, {}, false);
  ::testing::internal::CaptureStderr();
  again->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(again->res, 0) << out_.str();
  EXPECT_EQ(again->passes, 1);
  EXPECT_EQ(pdftext(pdf()), text);
  // One verse changed: its book is converted again, and two passes at most.
  const fs::path ruth = tmp_ / "projects" / "WEB" / "08RUTWEB.SFM";
  std::string src = readFile(ruth);
  src.replace(src.find("Naomi"), 5, "Naomy");
  writeFile(ruth, src);
  auto view3 = open();
  auto edited = job(*view3, {}, false);
  ::testing::internal::CaptureStderr();
  edited->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(edited->res, 0) << out_.str();
  EXPECT_LE(edited->passes, 2);
  EXPECT_NE(pdftext(pdf()).find("Naomy"), std::string::npos);
}

// Project names with blanks (one and two in a row), quotes, a leading dash,
// letters beyond ASCII and bytes that are no UTF-8 print, and print again over what the first
// print left: TeX and xdvipdfmx get file names they can take, the PDF keeps
// the project's name.  The project's hyphenation list, where the list
// writer puts it, is read too.
TEST_F(RunJobTest, ProjectsNamedAsUsersNameThemPrintTwice) {
  // (The last is a name from an archive made elsewhere: Latin-1, not UTF-8.)
  for (const std::string name : {"My Proj", "Two  Blanks", "-Dash", "Jo's \"Bible\"", "Prøjèct Ünï", "W\xe9" "B"}) {
    SCOPED_TRACE(name);
    const fs::path prj = tmp_ / "projects" / name;
    fs::remove_all(prj);
    fs::copy(tmp_ / "projects" / "WEB", prj, fs::copy_options::recursive);
    fs::remove_all(prj / "local");
    fs::rename(prj / "shared" / "vellumix" / "hyphen-WEB.tex", Hyphenation::texPath(name, prj));
    const fs::path pdfOf = prj / "local" / "vellumix" / (name + "_Default_JON_vlmx.pdf");
    for (int print = 1; print <= 2; ++print) {
      SCOPED_TRACE(print);
      out_.str("");
      auto view = open(name, {"-b", "JON"});
      ASSERT_TRUE(view);
      auto j = job(*view, {}, false);
      ::testing::internal::CaptureStderr();
      j->doit({.noview = true});
      ::testing::internal::GetCapturedStderr();
      ASSERT_EQ(j->res, 0) << out_.str();
      EXPECT_NE(pdftext(pdfOf).find("Jonah"), std::string::npos);
      const fs::path log = prj / "local" / "vellumix" / "Default" / (jobFileStem(name + "_Default_JON_vlmx") + ".log");
      EXPECT_NE(readFile(log).find(Hyphenation::texName(name)), std::string::npos);
    }
    fs::remove_all(prj);
  }
}

}  // namespace
}  // namespace vellumix

namespace vellumix {
namespace {

// A markup error in a book is named by the user's file and line, not by the
// job's copy of the book (which leaves out the \ide line) in the run's
// error summary.
TEST_F(RunJobTest, AMarkupErrorNamesTheUsersFileAndLine) {
  const fs::path jonah = tmp_ / "projects" / "WEB" / "32JONWEB.SFM";
  std::string src = readFile(jonah);
  src.replace(src.find("\\c 2 "), 5, "\\c two ");
  writeFile(jonah, src);
  ASSERT_EQ(linesOf(jonah).at(35), "\\c two  ");  // line 36
  auto view = open("WEB", {"-b", "JON"});
  ASSERT_TRUE(view);
  auto j = job(*view, {}, false);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  ::testing::internal::GetCapturedStderr();
  ASSERT_NE(j->res, 0);
  const std::string said = out_.str();
  EXPECT_NE(said.find("XeTeX stopped in JON (32JONWEB.SFM), at line 36: quillset: JON (32JONWEB.SFM) line 36: \\c "
                      "without a chapter number (found \"two\")"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("32JONWEB-Default.SFM"), std::string::npos) << said;
}

// A project made of the nine WEB books of tests/data prints in one job
// (about 10 s: three passes over some 300 pages).
TEST_F(RunJobTest, PrintsTheNineWebBooksInOneJob) {
  fs::path prj = tmp_ / "projects" / "W9";
  fs::create_directories(prj / "shared" / "vellumix" / "Default");
  for (const auto& e : fs::directory_iterator(testsupport::testdataDir() / "web-ebible")) {
    std::string name = e.path().filename().string();  // "02-GENeng-web.usfm"
    if (e.path().extension() != ".usfm") continue;
    std::string bk = name.substr(name.find('-') + 1, 3);
    fs::copy_file(e.path(), prj / (markweft::bookcodes().at(bk) + bk + "W9.SFM"));
  }
  std::string settings = readFile(tmp_ / "projects" / "WEB" / "Settings.xml");
  for (auto [from, to] : {std::pair<std::string, std::string>{"<Name>WEB</Name>", "<Name>W9</Name>"},
                          {"WEB.SFM", "W9.SFM"},
                          {"3C1E5A7B9D2F4E6A8B0C1D2E3F405162", "3C1E5A7B9D2F4E6A8B0C1D2E3F405199"}})
    settings.replace(settings.find(from), from.size(), to);
  writeFile(prj / "Settings.xml", settings);
  std::string cfg = readFile(tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg");
  cfg.replace(cfg.find("RUT JON"), 7, "GEN RUT PSA JON MAT ROM REV GLO FRT");
  writeFile(prj / "shared" / "vellumix" / "Default" / "vellumix.cfg", cfg);

  auto view = open("W9");
  auto j = job(*view, {}, false);
  ::testing::internal::CaptureStderr();
  j->doit({.noview = true});
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(j->res, 0) << out_.str() << err;
  EXPECT_NE(err.find("Converting GLO (8 of 8)\n"), std::string::npos) << err;
  std::set<std::string> dests = destinations(j->pdffile);
  for (const char* ref : {"GEN.1:1", "GEN.50:26", "RUT.4:22", "PSA.150:6", "JON.4:11", "MAT.28:20", "ROM.16:25",
                          "REV.22:21"})
    EXPECT_TRUE(dests.contains(ref)) << ref;
}

}  // namespace
}  // namespace vellumix
