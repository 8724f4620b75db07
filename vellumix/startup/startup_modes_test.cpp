// A batch run's first print of a user's own project: a configuration made
// with -c, a configuration file that breaks the rules, -D values that do not
// suit their setting, the regular font, and a bare host project printed by
// the real program with XeTeX.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "fixtures/hostprojects.h"
#include "markweft/regex.h"
#include "support/fakeparts.h"
#include "support/mainhooks.h"
#include "support/pdftext.h"
#include "support/pngfile.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/model/view.h"
#include "vellumix/services/ini.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// A print job that records the books of the model it prints and ends well.
class BooksJob : public PrintJob {
 public:
  explicit BooksJob(std::vector<std::string>& books) : books_(books) {}
  JobOutcome doit(const JobRunOptions&) override { return {JobOutcome::Kind::Finished, 0}; }
  int wait() override { return 0; }
  std::vector<std::string>& books_;
};

// Runs `main` in-process on a copy of the fixture projects, with folders of
// its own, the fake parts and a job that records what it would print.
class BatchStart : public ::testing::Test {
 protected:
  BatchStart() { fs::create_directories(tmp_ / "home"); }

  MainResult start(std::vector<std::string> argv) {
    MainHooks h = testsupport::batchHooks(tmp_.path(), out_, out_);
    h.retview = false;
    h.parts = [this] { return testsupport::fakeParts(partsLog_); };
    h.doitfn = [this](ViewModel& printer, const PrintJobSpec&) {
      printed_ = printer.getBooks().value_or(std::vector<std::string>{});
      return std::make_unique<BooksJob>(printed_);
    };
    argv.insert(argv.begin(), {"-p", tree_.string()});
    argv.push_back("--nofontcache");
    return main(argv, h);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  fs::path cfgfile(const std::string& prj, const std::string& cfg) const {
    return tree_ / prj / "shared" / "vellumix" / cfg / "vellumix.cfg";
  }

  TempDir tmp_;
  fs::path tree_ = fixtures::copyHostProjects(tmp_ / "tree");
  std::ostringstream out_;
  std::shared_ptr<testsupport::PartsLog> partsLog_ = std::make_shared<testsupport::PartsLog>();
  std::vector<std::string> printed_;
};

TEST_F(BatchStart, AConfigurationMadeWithMinusCPrintsEveryBookOfItsList) {
  writeFile(cfgfile("WEBT", "Default"), "[project]\nbookscope = multiple\nbooklist = RUT JON\n");
  EXPECT_EQ(start({"-P", "-c", "Proof", "WEBT"}).code, 0) << out_.str();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Configuration Proof of project WEBT made as a copy of Default",
                                               "Printing RUT JON", "res=0"}));
  EXPECT_EQ(printed_, (std::vector<std::string>{"RUT", "JON"}));
  // Its second run prints the same.
  printed_.clear();
  out_.str("");
  EXPECT_EQ(start({"-P", "-c", "Proof", "WEBT"}).code, 0) << out_.str();
  EXPECT_EQ(printed_, (std::vector<std::string>{"RUT", "JON"}));
}

TEST_F(BatchStart, APrintNamesItsBooksAndHowToPrintTheOthers) {
  // WEBT holds Ruth and Jonah; Philemon is added, and its configuration
  // taken away: a bare project prints its first book.
  fixtures::writeBook(tree_ / "WEBT" / "58PHMWEBT.SFM", "PHM");
  fs::remove_all(tree_ / "WEBT" / "shared");
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{}, "Printing RUT (one book; the project also has JON PHM: -b or bookscope = multiple)"},
      {{"-b", "JON RUT"}, "Printing JON RUT (2 books; the project also has PHM: -b or bookscope = multiple)"},
      {{"-b", "RUT JON PHM"}, "Printing RUT JON PHM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    out_.str("");
    std::vector<std::string> args{"-P"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("WEBT");
    EXPECT_EQ(start(args).code, 0) << out_.str();
    EXPECT_EQ(lines(), (std::vector<std::string>{c.said, "res=0"}));
  }
}

TEST_F(BatchStart, MinusCOnAProjectWithoutConfigurationsMakesOneFromTheInitialSettings) {
  // WEBL has no configuration in its shared folder.
  EXPECT_EQ(start({"-P", "-c", "Proof", "WEBL"}).code, 0) << out_.str();
  EXPECT_EQ(lines(), (std::vector<std::string>{"Configuration Proof of project WEBL made from the initial settings",
                                               "Printing FRT (one book; the project also has GLO: -b or "
                                               "bookscope = multiple)",
                                               "res=0"}));
  ASSERT_TRUE(fs::exists(cfgfile("WEBL", "Proof")));
  IniDocument made = IniDocument::read(cfgfile("WEBL", "Proof"));
  EXPECT_EQ(made.get("project", "book"), "FRT");  // the project's first book
  EXPECT_EQ(made.get("config", "name"), "Proof");
  EXPECT_EQ(printed_, (std::vector<std::string>{"FRT"}));
  // The next run opens it.
  out_.str("");
  EXPECT_EQ(start({"-P", "-c", "Proof", "WEBL"}).code, 0) << out_.str();
  EXPECT_EQ(lines().back(), "res=0");
  EXPECT_EQ(lines().size(), 2u) << out_.str();
}

TEST_F(BatchStart, AConfigurationFileThatBreaksTheRulesStopsTheRunNamingItsLine) {
  const struct {
    std::string file;     // the file that breaks the rules
    std::string problem;  // and how
  } cases[] = {
      {"Default/vellumix.cfg", "line 3: not a section, an option or a comment"},
      {"Default/vellumix_override.cfg", "line 3: not a section, an option or a comment"},
      {"vellumix_project.cfg", "line 3: not a section, an option or a comment"},
  };
  const fs::path shared = tree_ / "WEBT" / "shared" / "vellumix";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(shared / "Default" / "vellumix.cfg", "[paper]\nmargins = 12\n");
    writeFile(shared / c.file, "[paper]\nmargins = 12\nfontsize 11\n");
    printed_ = {"none"};
    out_.str("");
    EXPECT_EQ(start({"-P", "WEBT"}).code, exitcode::Failure);
    const std::string where = (shared / c.file).string() + ", " + c.problem;
    EXPECT_EQ(lines().back(), "res=1");
    EXPECT_NE(out_.str().find("Stopped: configuration Default of project WEBT cannot be read: " + where +
                              " (mend the file, or move it away to print with the initial settings)\n"),
              std::string::npos)
        << out_.str();
    EXPECT_EQ(printed_, std::vector<std::string>{"none"});  // no job was made
    if (c.file != "Default/vellumix.cfg") fs::remove(shared / c.file);
  }
  // A copy of a configuration that cannot be read stops too, and the run
  // leaves no folder of its own behind.
  writeFile(shared / "Default" / "vellumix.cfg", "[paper]\nmargins = 12\nfontsize 11\n");
  out_.str("");
  EXPECT_EQ(start({"-P", "-c", "Proof", "WEBT"}).code, exitcode::Failure);
  EXPECT_NE(out_.str().find("Stopped: configuration Proof of project WEBT cannot be read: " +
                            (shared / "Proof" / "vellumix.cfg").string() + ", line 3: "),
            std::string::npos)
      << out_.str();
  EXPECT_FALSE(fs::exists(shared / "Proof"));
}

TEST_F(BatchStart, AMinusDValueThatIsNoBooleanStopsTheRunNamingTheSetting) {
  for (const char* text : {"flase", "yes please"}) {
    SCOPED_TRACE(text);
    out_.str("");
    EXPECT_EQ(start({"-P", "-D", std::string("c_includeillustrations=") + text, "WEBT"}).code, exitcode::Failure);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           std::string("Stopped: -D: c_includeillustrations (document/ifinclfigs): Not a boolean: ") +
                               text,
                           "res=1"}));
    EXPECT_TRUE(printed_.empty());
  }
  out_.str("");
  EXPECT_EQ(start({"-P", "-D", "bl_fontR=DejaVu Serif|Bold", "WEBT"}).code, exitcode::Failure);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Stopped: -D: bl_fontR (document/fontregular): Cannot read the font "
                                               "setting: DejaVu Serif|Bold",
                                               "res=1"}));
}

TEST_F(BatchStart, OnlyAFinishedPrintMayEndTheProcessWithoutTakingItDown) {
  // A print that went to its end: its job and the view model are gone.
  EXPECT_TRUE(start({"-P", "WEBT"}).settled) << out_.str();
  // An operation, a print with an operation, a run stopped before printing:
  // the process ends as any other.
  EXPECT_FALSE(start({"-A", "isCoverTabOpen", "WEBT"}).settled) << out_.str();
  EXPECT_FALSE(start({"-P", "-A", "isCoverTabOpen", "WEBT"}).settled) << out_.str();
  EXPECT_FALSE(start({"-P", "NOPE"}).settled) << out_.str();
  EXPECT_FALSE(start({"-P", "-D", "c_includeillustrations=flase", "WEBT"}).settled) << out_.str();
}

// ---- the real program ----

// A print ends its process without taking down its caches: what it wrote to
// either stream, buffered or not, is all there.
TEST(TheRealProgram, EndsAPrintWithEveryLineItWroteOnBothStreams) {
  const fs::path tmp = testsupport::sampleTree("startupmodes");
  const fs::path printdir = tmp / "projects" / "WEB" / "local" / "vellumix";
  RunOptions opts;
  opts.cwd = tmp.string();
  opts.env = testsupport::sampleTreeEnv(tmp);
  // Both streams go to files: the standard output is then fully buffered.
  opts.out = Stream::File;
  opts.outFile = (tmp / "stdout.txt").string();
  opts.err = Stream::File;
  opts.errFile = (tmp / "stderr.txt").string();
  RunResult r = run({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-P", "-p",
                     (tmp / "projects").string(), "WEB", "--nofontcache"},
                    opts);
  const std::string err = readFile(tmp / "stderr.txt");
  EXPECT_EQ(r.returncode, 0) << err;
  EXPECT_EQ(readFile(tmp / "stdout.txt"), "res=0\n");
  const fs::path pdf = printdir / "WEB_Default_RUT-JON_vlmx.pdf";
  const fs::path report = printdir / "Default" / "WEB_Default_RUT-JON_vlmx.html";
  EXPECT_NE(err.find(pdf.string() + "\nReport: " + report.string() + "\n"), std::string::npos) << err;
  EXPECT_TRUE(readFile(pdf).starts_with("%PDF-1.4 fake\n"));
  EXPECT_TRUE(readFile(report).ends_with("</body></html>"));
}

// A print with -D leaves the configuration's files as they were, also where
// a setting changes a style for the job (marginal verses set the Position
// of \v): the job file carries the change.
TEST(TheRealProgram, APrintWithMinusDLeavesTheConfigurationsFilesAsTheyWere) {
  const fs::path tmp = testsupport::sampleTree("startupmodes");
  const fs::path cfgdir = tmp / "projects" / "WEB" / "shared" / "vellumix" / "Default";
  auto files = [&] {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(cfgdir))
      if (e.is_regular_file()) all[fs::relative(e.path(), cfgdir).string()] = readFile(e.path());
    return all;
  };
  RunOptions opts;
  opts.cwd = tmp.string();
  opts.env = testsupport::sampleTreeEnv(tmp);
  opts.out = Stream::Capture;
  opts.err = Stream::File;
  opts.errFile = (tmp / "stderr.txt").string();
  auto print = [&](std::vector<std::string> defines) {
    std::vector<std::string> args = {(testsupport::binaryDir() / "bin" / "vellumix").string(), "-P", "-p",
                                     (tmp / "projects").string(), "WEB", "--nofontcache"};
    for (auto& d : defines) args.insert(args.end(), {"-D", d});
    RunResult r = run(args, opts);
    EXPECT_EQ(r.returncode, 0) << readFile(tmp / "stderr.txt");
  };
  // (a first print leaves the folder as prints keep it)
  print({});
  const auto before = files();
  ASSERT_FALSE(before.empty());
  print({"c_marginalverses=true", "fcb_marginVrsPosn=right", "s_columnShift=20", "r_xrpos=blend"});
  const auto after = files();
  for (const auto& [name, text] : after) {
    auto was = before.find(name);
    if (was == before.end())
      ADD_FAILURE() << name << " was made";
    else
      EXPECT_EQ(text, was->second) << name << " changed";
  }
  EXPECT_EQ(after.size(), before.size());
  // The job's TeX file has the setting.
  std::string job;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "projects" / "WEB" / "local" / "vellumix"))
    if (e.path().filename() == "WEB_Default_RUT-JON_vlmx.tex") job = readFile(e.path());
  ASSERT_FALSE(job.empty()) << "no job file";
  EXPECT_NE(job.find("\\MarginalVerses{right}"), std::string::npos);
  EXPECT_NE(job.find("\\ColumnShift=20pt"), std::string::npos);
  EXPECT_NE(job.find("\\XrefPosition{blend}"), std::string::npos);
}

// Runs the built program in folders of its own on a bare host project: book
// files and a Settings.xml, nothing else.
class FirstPrint : public ::testing::Test {
 protected:
  struct Ran {
    int code = -1;
    std::string out, err;
  };
  // A project "MYP" holding Ruth and Jonah; `font` is the host's default
  // font (none when empty).
  void bareProject(const std::string& font) {
    fixtures::SettingsValues settings = {{"Name", "MYP"},
                                         {"Guid", "0A1B2C3D4E5F60718293A4B5C6D7E8F9"},
                                         {"LanguageIsoCode", "en"},
                                         {"Encoding", "65001"},
                                         {"FileNameBookNameForm", "41MAT"},
                                         {"FileNamePostPart", "MYP.SFM"},
                                         {"Versification", "4"}};
    if (!font.empty()) settings.emplace_back("DefaultFont", font);
    fixtures::writeSettings(prj_, settings);
    writeFile(prj_ / "08RUTMYP.SFM",
              "\\id RUT Ruth\n\\h Ruth\n\\mt1 Ruth\n\\c 1\n\\s1 Naomi returns\n\\p\n\\v 1 Naomi went home.\n"
              "\\v 2 Ruth went with her.\n\\v 3 They came to Bethlehem.\n\\c 2\n\\p\n\\v 1 Boaz saw the field.\n");
    writeFile(prj_ / "32JONMYP.SFM", "\\id JON Jonah\n\\h Jonah\n\\mt1 Jonah\n\\c 1\n\\p\n\\v 1 Jonah ran away.\n");
  }
  // The sweep's fixture project printed with the arguments `args` and each
  // of `defines` as -D, in a tree of its own (named after the first -D
  // setting); the PDFs the print made.
  std::vector<fs::path> printSweepFixture(const std::vector<std::string>& args,
                                          const std::vector<std::string>& defines) {
    const std::string first = defines.empty() ? "plain" : defines.front().substr(0, defines.front().find('='));
    const fs::path tree = tmp_ / first, prj = tree / "SWP";
    fs::create_directories(tree);
    fs::copy(testsupport::fixturesDir() / "sweep" / "SWP", prj, fs::copy_options::recursive);
    std::vector<std::string> all = {"-P", "-p", tree.string(), "SWP"};
    all.insert(all.end(), args.begin(), args.end());
    for (const auto& d : defines) all.insert(all.end(), {"-D", d});
    Ran r = vellumix(all);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    std::vector<fs::path> pdf;
    for (const auto& e : fs::directory_iterator(prj / "local" / "vellumix"))
      if (e.path().extension() == ".pdf") pdf.push_back(e.path());
    return pdf;
  }
  Ran vellumix(std::vector<std::string> args) {
    RunOptions opts;
    opts.env = {{"HOME", (tmp_ / "home").string()},
                {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
                {"VELLUMIX_OPTS", std::nullopt},
                {"VELLUMIX_PROJECTSDIR", std::nullopt}};
    opts.cwd = tmp_.path().string();
    opts.out = Stream::Capture;
    opts.err = Stream::File;
    opts.errFile = (tmp_ / "stderr.txt").string();
    args.insert(args.begin(), (testsupport::binaryDir() / "bin" / "vellumix").string());
    RunResult r = run(args, opts);
    return {r.returncode, r.output, readFile(tmp_ / "stderr.txt")};
  }
  // The PDFs the print folder holds.
  std::vector<fs::path> pdfs() const {
    std::vector<fs::path> out;
    fs::path dir = prj_ / "local" / "vellumix";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".pdf") out.push_back(e.path());
    return out;
  }

  // The project holding Romans 1-9 of the WEB alone, with the sample's
  // configuration changed as given (each text replaced once), footnotes,
  // cross-references and the folio in the foot.
  void romansOneToNine(std::initializer_list<std::pair<const char*, const char*>> changes) {
    bareProject("DejaVu Serif");
    fs::remove(prj_ / "08RUTMYP.SFM");
    fs::remove(prj_ / "32JONMYP.SFM");
    std::string romans;
    {
      std::istringstream in(readFile(testsupport::testdataDir() / "web-ebible" / "75-ROMeng-web.usfm"));
      for (std::string line; std::getline(in, line) && !line.starts_with("\\c 10");) romans += line + "\n";
    }
    writeFile(prj_ / "46ROMMYP.SFM", romans);
    std::string cfg = readFile(testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB" / "shared" /
                               "vellumix" / "Default" / "vellumix.cfg");
    std::vector<std::pair<const char*, const char*>> all = {{"booklist = RUT JON", "booklist = ROM"}};
    all.insert(all.end(), changes.begin(), changes.end());
    for (auto [from, to] : all) {
      ASSERT_NE(cfg.find(from), std::string::npos) << cfg;
      cfg.replace(cfg.find(from), std::string_view(from).size(), to);
    }
    cfg += "\n[notes]\nincludefootnotes = true\nincludexrefs = true\n\n[footer]\nftrcenter = Page Number\n";
    writeFile(prj_ / "shared" / "vellumix" / "Default" / "vellumix.cfg", cfg);
  }

  // Prints the project, checking that the print took two XeTeX passes and
  // made one PDF; the text of its pages.
  std::string printInTwoPasses() {
    Ran r = vellumix({"-P", "-p", tree_.string(), "MYP"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("XeTeX pass 2 of"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("XeTeX pass 3 of"), std::string::npos) << r.err;
    const std::vector<fs::path> made = pdfs();
    EXPECT_EQ(made.size(), 1u);
    return made.size() == 1 ? checkoutput({"pdftotext", "-layout", made.front().string(), "-"}) : std::string();
  }

  TempDir tmp_;
  fs::path tree_ = tmp_ / "tree";
  fs::path prj_ = tree_ / "MYP";
};

TEST_F(FirstPrint, ABareHostProjectPrintsInItsHostsDefaultFontOrTheOneGiven) {
  const struct {
    std::string hostFont;
    std::vector<std::string> extra;
    std::string boldFace = "DejaVuSerif-Bold", boldFont = "DejaVu Serif/B";
    std::string note = "";  // what the user is told about the font
  } cases[] = {
      {"DejaVu Serif", {}},
      {"", {"-D", "bl_fontR=DejaVu Serif"}},  // a fresh project given its font
      // The host's font is not installed: an installed one stands in.
      {"Imaginary Serif", {}, "NotoSerif-Bold", "Noto Serif/B",
       "The default font Imaginary Serif is not installed: Noto Serif is used instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostFont);
    fs::remove_all(tree_);
    bareProject(c.hostFont);
    std::vector<std::string> args = {"-P", "-p", tree_.string(), "MYP"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Ran r = vellumix(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with("res=0\n")) << r.out;
    ASSERT_EQ(pdfs().size(), 1u) << r.err;
    // The first book, as a configuration without a book choice has it, its
    // title set in the bold face of the host's font.
    EXPECT_EQ(pdfs().front().filename(), "MYP_Default_RUT_vlmx.pdf");
    std::string text = pdftext::letters(checkoutput({"pdftotext", pdfs().front().string(), "-"}));
    EXPECT_NE(text.find("ruth"), std::string::npos) << text;
    EXPECT_NE(checkoutput({"pdffonts", pdfs().front().string()}).find(c.boldFace), std::string::npos);
    // The bold font follows the regular one.
    std::string tex;
    for (const auto& e : fs::directory_iterator(prj_ / "local" / "vellumix" / "Default"))
      if (e.path().extension() == ".tex" && e.path().filename().string().starts_with("MYP_")) tex = readFile(e.path());
    EXPECT_NE(tex.find(c.boldFont), std::string::npos);
    if (!c.note.empty()) {
      EXPECT_NE((r.out + r.err).find(c.note), std::string::npos) << r.out << r.err;
    }
  }
}

// A project without a configuration prints its scripture readably from the
// initial values: the text, chapter and verse numbers and section heads, not
// only the book's title; so does a configuration made with -c from them.
TEST_F(FirstPrint, AFreshConfigurationPrintsTheTextWithItsNumbers) {
  const struct {
    std::vector<std::string> extra;
    const char* pdf;
  } cases[] = {
      {{}, "MYP_Default_RUT_vlmx.pdf"},
      {{"-c", "NEW"}, "MYP_NEW_RUT_vlmx.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pdf);
    fs::remove_all(tree_);
    bareProject("DejaVu Serif");
    std::vector<std::string> args = {"-P", "-p", tree_.string(), "MYP"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Ran r = vellumix(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(pdfs().size(), 1u) << r.err;
    EXPECT_EQ(pdfs().front().filename(), c.pdf);
    // In the order the page draws them: each number before its text.
    std::string raw = checkoutput({"pdftotext", "-raw", pdfs().front().string(), "-"});
    std::string text = pdftext::letters(raw);
    for (const char* words : {"naomireturns", "naomiwenthome", "ruthwentwithher", "boazsawthefield"})
      EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << raw;
    const char* numbered[] = {
        R"(1\s*Naomi\s+went)",   // chapter 1
        R"(2\s*Ruth\s+went)",    // verse 2
        R"(3\s*They\s+came)",    // verse 3
        R"(2\s*Boaz\s+saw)",     // chapter 2
    };
    for (const char* pattern : numbered)
      EXPECT_TRUE(markweft::Regex(pattern).search(raw).has_value()) << pattern << "\n" << raw;
  }
}

// A first print with a contents table in its front matter settles in two
// XeTeX passes: the first pass prints a table of as many lines as the
// second (the 66 books of a Bible run over a page; the job knows their
// titles before the pass), and sets the callers of Ruth's footnotes, more than
// the list has, as the second sets them, without doubled ones where a
// page holds fewer notes than the list; the second pass only sets the
// table's page numbers.
TEST_F(FirstPrint, AFirstPrintWithNotesAndAContentsTableTakesTwoPasses) {
  bareProject("DejaVu Serif");
  const char* books[] = {"GEN", "EXO", "LEV", "NUM", "DEU", "JOS", "JDG", "RUT", "1SA", "2SA", "1KI", "2KI", "1CH",
                         "2CH", "EZR", "NEH", "EST", "JOB", "PSA", "PRO", "ECC", "SNG", "ISA", "JER", "LAM", "EZK",
                         "DAN", "HOS", "JOL", "AMO", "OBA", "JON", "MIC", "NAM", "HAB", "ZEP", "HAG", "ZEC", "MAL",
                         "MAT", "MRK", "LUK", "JHN", "ACT", "ROM", "1CO", "2CO", "GAL", "EPH", "PHP", "COL", "1TH",
                         "2TH", "1TI", "2TI", "TIT", "PHM", "HEB", "JAS", "1PE", "2PE", "1JN", "2JN", "3JN", "JUD",
                         "REV"};
  std::string list;
  for (std::size_t i = 0; i < std::size(books); ++i) {
    const std::string bk = books[i];
    std::string text = "\\id " + bk + "\n\\h " + bk + "\n\\toc1 The Book Called " + bk + "\n\\toc2 " + bk +
                       "\n\\mt1 " + bk + "\n\\c 1\n\\p\n\\v 1 The first words of " + bk + ".\n";
    if (bk == "RUT")
      for (int v = 2; v <= 60; ++v)
        text += "\\p\n\\v " + std::to_string(v) +
                " Naomi went home with Ruth, and they walked along the road from the fields of Moab for many days, "
                "talking of the harvest, of the people they had known and of the town that waited for them.\\f + "
                "\\fr 1:" + std::to_string(v) + " \\ft A note on this verse.\\f*\n";
    const std::size_t number = i < 39 ? i + 1 : i + 2;  // (the host numbers MAT 41)
    char file[32];
    std::snprintf(file, sizeof file, "%02zu%sMYP.SFM", number, bk.c_str());
    writeFile(prj_ / file, text);
    list += (list.empty() ? "" : " ") + bk;
  }
  const fs::path cfg = prj_ / "shared" / "vellumix" / "Default";
  writeFile(cfg / "vellumix.cfg",
            "[project]\nbookscope = multiple\nbooklist = " + list + "\niffrontmatter = true\n"
            "[document]\ntoc = true\n[notes]\nincludefootnotes = true\n");
  writeFile(cfg / "FRTlocal.sfm", "\\id FRT Front matter\n\\periph Table of Contents|id=\"contents\"\n"
                                  "\\mt1 Contents\n\\ztoc|main\\*\n");
  const std::string text = printInTwoPasses();
  for (const char* entry : {R"(The Book Called GEN[ .]+\d+)", R"(The Book Called REV[ .]+\d+)"})
    EXPECT_TRUE(markweft::Regex(entry).search(text).has_value()) << entry << "\n" << text.substr(0, 3000);
}

// A first print with cross-references, more on many pages than their
// callers, settles in two XeTeX passes: the first pass counts the notes of
// the page being filled from the last note of the pages already out, so
// that notes set before that page went out and landing on the next one
// count for it, and the callers it doubles are those the second doubles.
// (Before, the count started again at the first note set after a page went
// out: on a page of Romans 9 the first pass set single callers where the
// second set doubled ones, and a third pass followed.)  Romans 1-9 of the
// WEB in one column, with the sample's configuration.
TEST_F(FirstPrint, AFirstPrintDoublesTheCallersItsSecondPassDoubles) {
  ASSERT_NO_FATAL_FAILURE(romansOneToNine({{"columns = true", "columns = false"}}));
  const std::string text = printInTwoPasses();
  EXPECT_NE(text.find("\xE2\x80\xA1\xE2\x80\xA1 9:"), std::string::npos) << "a doubled caller in Romans 9";
}

// A first print whose paragraph ends in a note past a page break settles in
// two XeTeX passes: the first pass sets the paragraph, and counts its note
// for the page being filled, before the page breaks inside it; the note
// lands on the next page, where the second pass gives it another caller,
// and the paragraph's last line ends elsewhere.  The first pass writes that
// end as it will stand with the caller of the note's page, so that the
// second pass finds the file as the first left it.  (Before, the first pass
// wrote the end of its own line, a doubled caller's width further on, and a
// third pass followed.)  Romans 1-9 of the WEB in two columns, with the
// sample's configuration: 9:26 ends a paragraph across a page break.
TEST_F(FirstPrint, AFirstPrintWritesTheEndOfAParagraphAsItsNotesPageSetsIt) {
  ASSERT_NO_FATAL_FAILURE(romansOneToNine({{"[paragraph]\n", "[paragraph]\nifhyphenate = false\n"}}));
  const std::string text = printInTwoPasses();
  EXPECT_TRUE(markweft::Regex(R"((^|\s)\* 9:26 Hosea)").search(text).has_value()) << "a single caller for 9:26\n" << text;
}

// Two fresh copies of a project print the same pages: a first print scans
// the books for their pictures and places each one without a position of
// its own, and the second copy places them where the first did.  Ruth of
// the sweep fixture with five more pictures, so that places drawn anew for
// each copy would differ somewhere.
TEST_F(FirstPrint, TwoFreshCopiesOfAProjectWithPicturesPrintTheSamePages) {
  const fs::path fixture = testsupport::fixturesDir() / "sweep" / "SWP";
  std::vector<std::vector<pdftext::Word>> pages;
  for (const char* copy : {"one", "two"}) {
    const fs::path tree = tmp_ / copy, prj = tree / "SWP";
    fs::create_directories(tree);
    fs::copy(fixture, prj, fs::copy_options::recursive);
    std::string ruth = readFile(prj / "08RUTSWP.SFM");
    for (const char* v : {"8", "11", "14", "17", "20"}) {
      const std::string verse = std::string("\n\\v ") + v + " ";
      const std::size_t at = ruth.find(verse);
      ASSERT_NE(at, std::string::npos) << v;
      ruth.insert(at, std::string("\n\\fig Road ") + v + "|src=\"road.png\" size=\"col\" ref=\"1:" + v + "\"\\fig*");
    }
    writeFile(prj / "08RUTSWP.SFM", ruth);
    Ran r = vellumix({"-P", "-p", tree.string(), "SWP", "-b", "RUT"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::vector<fs::path> pdf;
    for (const auto& e : fs::directory_iterator(prj / "local" / "vellumix"))
      if (e.path().extension() == ".pdf") pdf.push_back(e.path());
    ASSERT_EQ(pdf.size(), 1u);
    pages.push_back(pdftext::pdfWords(pdf.front()));
  }
  ASSERT_EQ(pages[0].size(), pages[1].size());
  for (std::size_t i = 0; i < pages[0].size(); ++i) {
    const pdftext::Word &a = pages[0][i], &b = pages[1][i];
    EXPECT_EQ(std::tie(a.text, a.page, a.x0, a.y0, a.x1, a.y1), std::tie(b.text, b.page, b.x0, b.y0, b.x1, b.y1))
        << "word " << i << ": " << a.text << " on page " << a.page;
    if (HasFailure()) break;
  }
}

// The sweep fixture's first page: Ruth's introduction across the page,
// under it two columns, the right one ending in Ruth 1:5's picture and the
// left one stopping before the heading that opens the right one (a line,
// 11.8 pt, above the caption with the first settings; two without
// footnotes, or with them at the book's end; three with no bottom margin;
// five with no introduction, only its outline).  The right column is
// split that much shorter and both columns stand that much lower under
// the outline, the picture's caption ending level with the left column's
// last line at the page's foot; off the grid too, where the caption's last
// line stood its depth, 1.4 pt, above that line, and off it with variable
// line spacing, where the caption ended at the columns' foot and the left
// column's last line on the lowest line a column of plain lines holds,
// 1.0 pt above it.  (The caption is set
// smaller: its words' boxes end above the text's on one baseline, by as
// much on every print.)
TEST_F(FirstPrint, AColumnBesideAPictureAtTheOtherColumnsFootEndsLevelWithIt) {
  const std::vector<std::vector<std::string>> cases = {{"c_chapterNumber=false"},
                                                       {"c_useChapterLabel=true", "t_clHeading=Chapter"},
                                                       {"c_includeFootnotes=false"},
                                                       {"r_fnpos=endnote"},
                                                       {"s_bottommargin=0"},
                                                       {"c_bookIntro=false"},
                                                       {"c_noGrid=true"},
                                                       {"c_variableLineSpacing=true", "c_noGrid=true"}};
  std::optional<double> apart;
  for (const auto& defines : cases) {
    std::vector<fs::path> pdf = printSweepFixture({"-b", "RUT"}, defines);
    ASSERT_EQ(pdf.size(), 1u);
    std::vector<pdftext::Word> first;
    for (const auto& w : pdftext::pdfWords(pdf.front()))
      if (w.page == 1) first.push_back(w);
    // (the caption's last word, and the left column's lowest word above it)
    const pdftext::Word* caption = nullptr;
    for (const auto& w : first)
      if (w.text.find("dusk") != std::string::npos) caption = &w;
    ASSERT_TRUE(caption) << defines.front();
    double left = 0;
    for (const auto& w : first)
      if (w.x1 < w.pageWidth / 2 && w.y1 < caption->y1 + 6) left = std::max(left, w.y1);
    EXPECT_NEAR(left, caption->y1, 2.0) << defines.front() << ": the left column's foot against the caption's";
    if (!apart) apart = left - caption->y1;
    EXPECT_NEAR(left - caption->y1, *apart, 0.5) << defines.front() << ": on one baseline as in the first print";
  }
}

// Off the grid the spaces around headings keep their own sizes, so that a
// column with a heading ends off the lines of a column without one: on a
// full page the gaps between its paragraphs and around its headings grow
// (never the baselines inside a paragraph) until it ends level with its
// neighbour.  The sweep fixture's Jonah, its first page under the book's
// titles, its left column opening with a heading: with fixed line spacing
// that column stopped 19.9 pt above the right one's last line; without
// cross-references, or with variable spacing of 15 pt lines, the column
// with the heading ended 4 or 5 pt below the lowest line the right one
// holds, which the right one stretched to and no further.  Both
// columns' lowest lines of text (the notes, set smaller, and the verse
// numbers left out) end within a point of each other (with variable line
// spacing, whose baselines stretch, they did already).
TEST_F(FirstPrint, AFullPageOffTheGridEndsItsColumnsLevel) {
  const std::vector<std::vector<std::string>> cases = {
      {"c_noGrid=true"},
      {"c_variableLineSpacing=true", "c_noGrid=true"},
      {"c_includeXrefs=false", "c_noGrid=true"},
      {"s_linespacing=15", "c_noGrid=true", "c_variableLineSpacing=true"}};
  for (const auto& defines : cases) {
    std::vector<fs::path> pdf = printSweepFixture({"-b", "JON"}, defines);
    ASSERT_EQ(pdf.size(), 1u);
    const std::vector<pdftext::Word> words = pdftext::pdfWords(pdf.front());
    // (the text's words are the commonest height; the notes' and the
    // numbers' are lower, the headings' higher)
    std::map<long, int> heights;
    for (const auto& w : words)
      if (w.page == 1) ++heights[std::lround((w.y1 - w.y0) * 10)];
    ASSERT_FALSE(heights.empty()) << defines.front();
    const double body =
        std::max_element(heights.begin(), heights.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first / 10.0;
    // (the notes start at their first reference, "1:1", set smaller)
    double notes = 1e9;
    for (const auto& w : words)
      if (w.page == 1 && w.y1 - w.y0 < body - 0.5 && markweft::Regex(R"(^\d+:\d+$)").search(w.text))
        notes = std::min(notes, w.y0);
    double left = 0, right = 0;
    for (const auto& w : words) {
      if (w.page != 1 || w.y1 > notes || std::abs((w.y1 - w.y0) - body) > 0.5) continue;
      double& foot = (w.x1 < w.pageWidth / 2) ? left : right;
      foot = std::max(foot, w.y1);
    }
    ASSERT_GT(left, 0) << defines.front();
    ASSERT_GT(right, 0) << defines.front();
    EXPECT_NEAR(left, right, 1.0) << defines.front() << ": the columns' feet on Jonah's first page";
  }
}

// Genesis as the typesetter's review prints it (the sample's project and
// configuration, notes, hyphenation, the folio in the foot), with a grey
// picture after verse 6 of every third chapter, in turn one at the top of
// the left column, across the page's top, at a column's foot, across the
// page where it falls, in the column where it falls, across the page's
// foot.  Every full page without a picture ends level, also where the
// picture of a verse at its foot waits for the next page: what such a
// picture leaves its first page (an empty box) made that page one with a
// picture at its left column's foot, whose columns are not levelled
// (Genesis 42:24 to 43:5 ended a line apart, before Picture 15 at the foot
// of the next page's left column).
TEST_F(FirstPrint, APageWhoseColumnPictureWaitsForTheNextEndsLevel) {
  const fs::path sample = testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB";
  const fs::path prj = tree_ / "WEB";
  fs::create_directories(prj / "shared" / "vellumix" / "Default");
  fs::create_directories(prj / "figures");
  fs::copy_file(sample / "Settings.xml", prj / "Settings.xml");
  pngfile::write(prj / "figures" / "colpic.png", 300, 200, 170, 170, 170);
  pngfile::write(prj / "figures" / "spanpic.png", 600, 250, 180, 180, 180);
  const char* kinds[][3] = {{"colpic", "col", "tl"}, {"spanpic", "span", "t"}, {"colpic", "col", "b"},
                            {"spanpic", "span", "h"}, {"colpic", "col", "h"},  {"spanpic", "span", "b"}};
  std::string genesis;
  {
    std::istringstream in(readFile(testsupport::testdataDir() / "web-ebible" / "02-GENeng-web.usfm"));
    int chapter = 0, n = 0;
    for (std::string line; std::getline(in, line);) {
      genesis += line + "\n";
      if (line.starts_with("\\c ")) chapter = std::stoi(line.substr(3));
      if (line.starts_with("\\v 6 ") && chapter % 3 == 1) {
        const auto& k = kinds[n % 6];
        genesis += "\\fig Picture " + std::to_string(++n) + "|src=\"" + k[0] + ".png\" size=\"" + k[1] +
                   "\" pgpos=\"" + k[2] + "\" ref=\"" + std::to_string(chapter) + ":6\"\\fig*\n";
      }
    }
  }
  writeFile(prj / "01GENWEB.SFM", genesis);
  std::string cfg = readFile(sample / "shared" / "vellumix" / "Default" / "vellumix.cfg");
  ASSERT_NE(cfg.find("booklist = RUT JON"), std::string::npos);
  cfg.replace(cfg.find("booklist = RUT JON"), 18, "booklist = GEN");
  writeFile(prj / "shared" / "vellumix" / "Default" / "vellumix.cfg", cfg);
  Ran r = vellumix({"-P", "-p", tree_.string(), "WEB", "-D", "c_includeFootnotes=true", "-D", "c_includeXrefs=true",
                    "-D", "c_hyphenate=true", "-D", "c_includeillustrations=true", "-D",
                    "ecb_ftrcenter=Page Number"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<fs::path> pdf;
  for (const auto& e : fs::directory_iterator(prj / "local" / "vellumix"))
    if (e.path().extension() == ".pdf") pdf.push_back(e.path());
  ASSERT_EQ(pdf.size(), 1u);
  // Per page: the foot of each column's body text (its words of the
  // text's size), and whether a caption ("Picture") stands on it.
  std::map<int, std::pair<double, double>> feet;
  std::map<int, bool> pictured;
  int pages = 0;
  for (const auto& w : pdftext::pdfWords(pdf.front())) {
    pages = std::max(pages, w.page);
    if (w.text == "Picture") pictured[w.page] = true;
    // (a note's word in Hebrew letters may have the text's height)
    if (std::abs(w.y1 - w.y0 - 9.96) > 0.2 || w.y1 < 50 || w.y1 > 552 || static_cast<unsigned char>(w.text[0]) > 127)
      continue;
    auto& f = feet[w.page];
    (w.x0 > w.pageWidth / 2 ? f.second : f.first) = std::max(w.x0 > w.pageWidth / 2 ? f.second : f.first, w.y1);
  }
  ASSERT_GT(pages, 60);
  ASSERT_GT(pictured.size(), 10u);
  std::vector<std::string> apart;
  for (const auto& [page, f] : feet)
    if (page > 1 && page < pages && !pictured[page] && f.first > 0 && f.second > 0 && std::abs(f.first - f.second) > 1)
      apart.push_back("p" + std::to_string(page) + " " + std::to_string(std::lround(f.second - f.first)));
  std::string list;
  for (const auto& a : apart) list += a + " ";
  EXPECT_TRUE(apart.empty()) << "full pages without pictures whose columns end apart: " << list;
}

// The same first page where the left column stopped two lines above the
// caption (without footnotes, or with them at the book's end): Ruth 1:1-5
// beside the picture was set two lines longer to reach it, its spaces
// visibly wide (half as wide again as the text's on page 2, the median
// space between its words 6.8 bp against 3.8).  The columns stand lower
// instead, and the paragraph keeps its spaces: the median space between
// the words of the left column under its heading is no wider than a fifth
// more than that of page 2's text.
TEST_F(FirstPrint, AParagraphBesideTheFirstPagesPictureKeepsItsSpaces) {
  for (const char* define : {"c_includeFootnotes=false", "r_fnpos=endnote"}) {
    std::vector<fs::path> pdf = printSweepFixture({"-b", "RUT"}, {define});
    ASSERT_EQ(pdf.size(), 1u);
    // (the spaces between words of the text's size on one baseline, on page
    // 1 in the left column below its heading, on page 2 everywhere)
    std::vector<pdftext::Word> words = pdftext::pdfWords(pdf.front());
    double heading = 0;
    for (const auto& w : words)
      if (w.page == 1 && w.text == "Naomi" && w.y1 - w.y0 > 9.9 && w.x1 < w.pageWidth / 2) heading = w.y1;
    ASSERT_GT(heading, 0) << define;
    auto spaces = [&](int page, bool leftBelowHeading) {
      std::map<std::pair<bool, long>, std::vector<const pdftext::Word*>> lines;
      for (const auto& w : words) {
        if (w.page != page || std::abs(w.y1 - w.y0 - 9.96) > 0.2) continue;
        bool left = w.x1 < w.pageWidth / 2;
        if (leftBelowHeading && (!left || w.y1 < heading + 6)) continue;
        lines[{left, std::lround(w.y1)}].push_back(&w);
      }
      std::vector<double> gaps;
      for (auto& [key, line] : lines) {
        std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->x0 < b->x0; });
        for (std::size_t i = 1; i < line.size(); ++i) gaps.push_back(line[i]->x0 - line[i - 1]->x1);
      }
      std::sort(gaps.begin(), gaps.end());
      return gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
    };
    const double beside = spaces(1, true), text = spaces(2, false);
    ASSERT_GT(text, 0) << define;
    EXPECT_LT(beside, 1.2 * text) << define << ": median space " << beside << " bp beside the picture, " << text
                                  << " bp on page 2";
  }
}

// Jonah in two columns, its notes as endnotes on a page of their own after
// its text: a page of so few lines is no book's last lines alone, and the
// book's end set looser for it (as a one-column book's is) overfilled its
// last page of text while \output was active.
TEST_F(FirstPrint, ATwoColumnBookWhoseEndnotesStandAloneNeverOverfillsItsLastPage) {
  std::vector<fs::path> pdf = printSweepFixture({}, {"r_fnpos=endnote", "s_xrAboveSpace=50"});
  ASSERT_EQ(pdf.size(), 1u);
  fs::path log = pdf.front().parent_path() / "Default" / (pdf.front().stem().string() + ".log");
  ASSERT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(readFile(log).find("has occurred while \\output is active"), std::string::npos);
}

// Jonah on a digest page, its end set tighter because its last lines stood
// alone: its columns and notes then fill the last page to less than a
// line from the foot, and the empty box that ends that page neither
// overfilled it while \output was active nor went on to a page of its own
// holding nothing but the running heads.
TEST_F(FirstPrint, ATightenedTwoColumnBookEndFillingItsPageLeavesNoEmptyPageAfterIt) {
  std::vector<fs::path> pdf = printSweepFixture({}, {"ecb_pagesize=5.25in, 8.25in (Digest)", "c_lockUI4Layout=false"});
  ASSERT_EQ(pdf.size(), 1u);
  fs::path log = pdf.front().parent_path() / "Default" / (pdf.front().stem().string() + ".log");
  ASSERT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(readFile(log).find("has occurred while \\output is active"), std::string::npos);
  std::map<int, int> words;
  bool tail = false;
  for (const auto& w : pdftext::pdfWords(pdf.front())) {
    ++words[w.page];
    if (w.text.find("dry") != std::string::npos) tail = true;
  }
  ASSERT_FALSE(words.empty());
  ASSERT_TRUE(tail) << "Jonah 2:10 printed";
  // (the running heads and folio are a handful of words; a page of text many)
  EXPECT_GT(words.rbegin()->second, 20) << "last page " << words.rbegin()->first << " holds only its heads";
}

// The sweep fixture's first page on A4, on Letter and without
// cross-references: Ruth's introduction across the page, under it the left
// column's text beside the right column's picture of Ruth 1:5.  Two fresh
// copies print the same words in the same places, and the left column ends
// level with the caption under the picture (2.5 pt above it once).
TEST_F(FirstPrint, TheFirstPageBesideItsPictureEndsLevelAndTheSameInTwoCopies) {
  const std::vector<std::vector<std::string>> cases = {{"ecb_pagesize=210mm, 297mm (A4)", "c_lockUI4Layout=false"},
                                                       {"ecb_pagesize=8.5in, 11in (Letter)", "c_lockUI4Layout=false"},
                                                       {"c_includeXrefs=false"}};
  int n = 0;
  for (const auto& defines : cases) {
    std::vector<std::vector<pdftext::Word>> copies;
    for (int copy = 0; copy < 2; ++copy) {
      const fs::path tree = tmp_ / ("copy" + std::to_string(n++)), prj = tree / "SWP";
      fs::create_directories(tree);
      fs::copy(testsupport::fixturesDir() / "sweep" / "SWP", prj, fs::copy_options::recursive);
      std::vector<std::string> args = {"-P", "-p", tree.string(), "SWP"};
      for (const auto& d : defines) args.insert(args.end(), {"-D", d});
      Ran r = vellumix(args);
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      std::vector<fs::path> pdf;
      for (const auto& e : fs::directory_iterator(prj / "local" / "vellumix"))
        if (e.path().extension() == ".pdf") pdf.push_back(e.path());
      ASSERT_EQ(pdf.size(), 1u);
      copies.push_back(pdftext::pdfWords(pdf.front()));
    }
    ASSERT_EQ(copies[0].size(), copies[1].size()) << defines.front();
    for (std::size_t i = 0; i < copies[0].size(); ++i) {
      const pdftext::Word &a = copies[0][i], &b = copies[1][i];
      ASSERT_EQ(std::tie(a.text, a.page, a.x0, a.y0, a.x1, a.y1), std::tie(b.text, b.page, b.x0, b.y0, b.x1, b.y1))
          << defines.front() << ": word " << i << " on page " << a.page;
    }
    // (the caption's last word, and the left column's lowest word above it)
    const pdftext::Word* caption = nullptr;
    for (const auto& w : copies[0])
      if (w.page == 1 && w.text.find("(1:5)") != std::string::npos) caption = &w;
    ASSERT_TRUE(caption) << defines.front();
    double left = 0;
    for (const auto& w : copies[0])
      if (w.page == 1 && w.x1 < w.pageWidth / 2 && w.y1 < caption->y1 + 6) left = std::max(left, w.y1);
    EXPECT_NEAR(left, caption->y1, 1.5) << defines.front() << ": the left column's foot against the caption's";
  }
}

// Jonah in two columns with marginal verses 72 pt wide: at its end the
// lines that may not part made the left column two lines longer than the
// right one, and balanced so, the columns stood taller than the page left
// them over their notes: the last page overfilled while \output was
// active, its notes running 15 pt below the foot of every other page.
// Columns that do not fit over their notes are made as on a full page.
TEST_F(FirstPrint, ABookEndWhoseBalancedColumnsStandTallerThanTheirNotesLeaveDoesNotOverfill) {
  std::vector<fs::path> pdf = printSweepFixture({}, {"c_marginalverses=true", "s_columnShift=72"});
  ASSERT_EQ(pdf.size(), 1u);
  fs::path log = pdf.front().parent_path() / "Default" / (pdf.front().stem().string() + ".log");
  ASSERT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(readFile(log).find("has occurred while \\output is active"), std::string::npos);
  // each page's lowest word against the pages' commonest foot
  std::map<int, double> foot;
  bool tail = false;
  for (const auto& w : pdftext::pdfWords(pdf.front())) {
    foot[w.page] = std::max(foot[w.page], w.y1);
    if (w.text.find("dry") != std::string::npos) tail = true;
  }
  ASSERT_TRUE(tail) << "Jonah 2:10 printed";
  ASSERT_GT(foot.size(), 4u);
  std::vector<double> feet;
  for (const auto& [page, y] : foot) feet.push_back(y);
  std::sort(feet.begin(), feet.end());
  const double common = feet[feet.size() / 2];
  for (const auto& [page, y] : foot) EXPECT_LE(y, common + 2.0) << "page " << page << " runs below the foot";
}

// A print's words of the text's size (the commonest word height: heads
// and notes are set smaller) page by page, its last page, and that page's
// lines column by column (split at the middle of the text of the page
// before, a full page).
struct BookEndPages {
  std::map<int, std::vector<pdftext::Word>> byPage;
  int last = 0;
  std::map<long, int> left, right;
};
BookEndPages bookEndPages(const fs::path& pdf) {
  auto words = pdftext::pdfWords(pdf);
  std::map<long, int> heights;
  for (const auto& w : words) ++heights[std::lround((w.y1 - w.y0) * 100)];
  BookEndPages r;
  if (heights.empty()) return r;
  const long body = std::max_element(heights.begin(), heights.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                    })->first;
  for (const auto& w : words)
    if (std::lround((w.y1 - w.y0) * 100) == body) r.byPage[w.page].push_back(w);
  if (r.byPage.size() < 2) return r;
  r.last = r.byPage.rbegin()->first;
  double x0 = 1e9, x1 = 0;
  for (const auto& w : r.byPage[r.last - 1]) x0 = std::min(x0, w.x0), x1 = std::max(x1, w.x1);
  for (const auto& w : r.byPage[r.last]) ++((w.x0 + w.x1) / 2 < (x0 + x1) / 2 ? r.left : r.right)[std::lround(w.y1)];
  return r;
}

// Jonah with 72 pt marginal verses, set tighter from 2:1, still ended with
// the last two lines of 2:10 alone on a page after a full one (its
// paragraphs of poetry cannot give a line back).  The page before then
// gives the last line of each of its columns: the last page holds 2:10 in
// both columns, and the page before stops no more than a line short.
TEST_F(FirstPrint, ABookEndSetTighterInVainTakesALineOfEachColumnFromThePageBefore) {
  std::vector<fs::path> pdf = printSweepFixture({}, {"c_marginalverses=true", "s_columnShift=72"});
  ASSERT_EQ(pdf.size(), 1u);
  fs::path log = pdf.front().parent_path() / "Default" / (pdf.front().stem().string() + ".log");
  ASSERT_TRUE(fs::exists(log)) << log;
  EXPECT_EQ(readFile(log).find("has occurred while \\output is active"), std::string::npos);
  auto [byPage, last, left, right] = bookEndPages(pdf.front());
  ASSERT_GT(byPage.size(), 4u);
  EXPECT_GT(left.size() + right.size(), 4u) << "Jonah's last page holds " << left.size() + right.size() << " lines";
  EXPECT_FALSE(right.empty()) << "Jonah's last lines stand in one column";
  // the page before against the pages' commonest foot
  std::map<int, double> foot;
  for (const auto& [page, list] : byPage)
    for (const auto& w : list) foot[page] = std::max(foot[page], w.y1);
  std::vector<double> feet;
  for (const auto& [page, y] : foot) feet.push_back(y);
  std::sort(feet.begin(), feet.end());
  const double common = feet[feet.size() / 2];
  EXPECT_GE(foot[last - 1], common - 12.5) << "page " << last - 1 << " stops more than a line short";
}

// Off the grid without pictures and footnotes the fixture's Ruth ended
// with its last paragraph, 2:11, four lines that may not part but in two,
// alone in the left column of a page of its own: set tighter, the last
// page kept two lines, and the page before gave a line of each column to
// them, four again (so too with variable line spacing, and with
// hyphenation).  A book whose page before gives it lines is no longer
// set tighter: its last page holds more than four lines in both columns,
// and the page before stops no more than a line short.
TEST_F(FirstPrint, AnOffGridBookEndTakesMoreThanFourLinesFromThePageBefore) {
  const std::vector<std::vector<std::string>> cases = {
      {"c_noGrid=true", "c_includeillustrations=false", "c_includeFootnotes=false"},
      {"c_variableLineSpacing=true", "c_noGrid=true", "c_includeillustrations=false", "c_includeFootnotes=false"},
      {"c_hyphenate=true", "c_noGrid=true", "c_includeillustrations=false", "c_includeFootnotes=false"}};
  for (const auto& defines : cases) {
    std::vector<fs::path> pdf = printSweepFixture({"-b", "RUT"}, defines);
    ASSERT_EQ(pdf.size(), 1u);
    auto [byPage, last, left, right] = bookEndPages(pdf.front());
    ASSERT_GE(byPage.size(), 2u) << defines.front();
    EXPECT_GT(left.size() + right.size(), 4u)
        << defines.front() << ": Ruth's last page holds " << left.size() + right.size() << " lines";
    EXPECT_FALSE(right.empty()) << defines.front() << ": Ruth's last lines stand in one column";
    // the page before against the first page's foot (both full)
    double foot1 = 0, footBefore = 0;
    for (const auto& w : byPage[1]) foot1 = std::max(foot1, w.y1);
    for (const auto& w : byPage[last - 1]) footBefore = std::max(footBefore, w.y1);
    if (last - 1 > 1) EXPECT_GE(footBefore, foot1 - 14.5) << defines.front() << ": the page before stops short";
  }
}

// A font the user chose (here with -D) is not replaced.
TEST_F(FirstPrint, AFontThatIsNotInstalledStopsThePrintNamingIt) {
  bareProject("DejaVu Serif");
  Ran r = vellumix({"-P", "-p", tree_.string(), "MYP", "-D", "bl_fontR=Imaginary Serif"});
  EXPECT_EQ(r.code, exitcode::Failure);
  EXPECT_EQ(r.out, "res=1\n");
  EXPECT_NE(r.err.find("Not printed: the regular font \"Imaginary Serif\" of configuration Default is not installed: "
                       "install it (or add its folder with -f), or choose an installed font with -D "
                       "\"bl_fontR=<family>\" or in the configuration\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(pdfs().empty());
}

}  // namespace
}  // namespace vellumix
