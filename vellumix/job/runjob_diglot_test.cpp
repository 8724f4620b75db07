// Diglot and polyglot print jobs: WEB Ruth beside ULT Ruth (tests/data),
// merged in each mode and typeset by XeTeX; the failures that stop a job
// before anything is converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "markweft/regex.h"
#include "support/mainhooks.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/jobparts.h"
#include "vellumix/job/runjob.h"
#include "vellumix/job/texmodel.h"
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

TEST(DiglotMergeMode, ModeAndSynchronisation) {
  const struct {
    std::string setting, mode, sync;
  } cases[] = {
      {"", "doc", "normal"},
      {"True", "doc", "normal"},  // a boolean that reached the configuration as text
      {"False", "doc", "normal"},
      {"simple", "simple", "normal"},
      {"scores-chapter", "scores", "chapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(diglotMergeMode(c.setting), std::make_pair(c.mode, c.sync));
  }
  EXPECT_EQ(diglotMergedName("41MATPRJ-Default.SFM"), "41MATPRJ-Default-diglot.SFM");
  EXPECT_EQ(diglotMergedName("a.b/41MAT"), "a.b/41MAT-diglot");
}

// Projects WEB (Ruth, Jonah), ULT (Ruth) and WEBS (the sample's Ruth), with
// WEB's configuration set up as a diglot or polyglot.
class DiglotJobTest : public ::testing::Test {
 protected:
  DiglotJobTest() {
    tmp_ = testsupport::sampleTree("runjob_diglot");
    fs::copy_file(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm",
                  web() / "08RUTWEB.SFM", fs::copy_options::overwrite_existing);
    side("ULT", testsupport::testdataDir() / "ult" / "08-RUT.usfm", "3C1E5A7B9D2F4E6A8B0C1D2E3F405177");
    // ULT's own styles: larger paragraphs, on its side only.
    writeFile(tmp_ / "projects" / "ULT" / "shared" / "vellumix" / "Default" / "vellumix.sty",
              "\\Marker p\n\\FontSize 14\n");
    side("WEBS", testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB" / "08RUTWEB.SFM",
         "3C1E5A7B9D2F4E6A8B0C1D2E3F405178");
  }

  fs::path web() const { return tmp_ / "projects" / "WEB"; }
  fs::path cfgFile() const { return web() / "shared" / "vellumix" / "Default" / "vellumix.cfg"; }
  fs::path printDir() const { return web() / "local" / "vellumix" / "Default"; }

  // A secondary project holding one Ruth, with the sample's configuration.
  void side(const std::string& id, const fs::path& ruth, const std::string& guid) {
    fs::path prj = tmp_ / "projects" / id;
    fs::create_directories(prj / "shared" / "vellumix" / "Default");
    fs::copy_file(ruth, prj / ("08RUT" + id + ".SFM"));
    std::string settings = readFile(web() / "Settings.xml");
    for (auto [from, to] : {std::pair<std::string, std::string>{"<Name>WEB</Name>", "<Name>" + id + "</Name>"},
                            {"WEB.SFM", id + ".SFM"},
                            {"3C1E5A7B9D2F4E6A8B0C1D2E3F405162", guid}})
      settings.replace(settings.find(from), from.size(), to);
    writeFile(prj / "Settings.xml", settings);
    // Each side prints its footnotes by its own settings.
    writeFile(prj / "shared" / "vellumix" / "Default" / "vellumix.cfg",
              readFile(cfgFile()) + "\n[notes]\nincludefootnotes = true\n");
  }

  // WEB's configuration printing `books` with the columns given
  // ("R=ULT", ...) and further lines for [document].
  void columns(const std::string& books, const std::vector<std::string>& sides, const std::string& document = "") {
    std::string cfg = readFile(cfgFile());
    cfg.replace(cfg.find("booklist = RUT JON"), 18, "booklist = " + books);
    cfg.replace(cfg.find("[document]\n"), 11, "[document]\nifdiglot = True\n" + document);
    cfg += "\n[notes]\nincludefootnotes = true\n";
    cfg += "\n[diglot_L]\nprojectid = WEB\nconfig = Default\nfraction = " +
           std::to_string(100 / (sides.size() + 1)) + "\n";
    for (const std::string& s : sides)
      cfg += "\n[diglot_" + s.substr(0, 1) + "]\nprojectid = " + s.substr(2) + "\nconfig = Default\nfraction = " +
             std::to_string(100 / (sides.size() + 1)) + (s[0] == 'A' ? "\nbackcolor = rgb(255,240,200)" : "") + "\n";
    writeFile(cfgFile(), cfg);
  }

  std::shared_ptr<ViewModel> open() {
    MainHooks h = testsupport::batchHooks(tmp_, out_, out_);
    h.parts = [] { return withPrintJob(withJob()); };
    MainResult r = main({"-P", "-p", (tmp_ / "projects").string(), "WEB"}, h);
    EXPECT_TRUE(r.view) << out_.str();
    if (r.view) r.view->setConsole(out_);
    return r.view;
  }

  // Runs the job; with `fake` XeTeX and xdvipdfmx are the test's stand-ins.
  std::unique_ptr<RunJob> run(ViewModel& view, bool fake, const std::function<void(RunJob&)>& tweak = {},
                              bool noaction = false) {
    auto args = std::make_shared<CommandArgs>();
    args->runs = 2;  // enough for the running heads; keeps the test short
    auto j = std::make_unique<RunJob>(
        view, testsupport::printSpec(args));
    j->nothreads = true;
    if (tweak) tweak(*j);
    if (fake) {
      fs::create_directories(printDir());
      writeFile(printDir() / "fake.mode", "ok");
      const char* path = std::getenv("PATH");
      j->extraEnv = {{"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    }
    ::testing::internal::CaptureStderr();
    j->doit({.noview = true, .noaction = noaction});
    err_ = ::testing::internal::GetCapturedStderr();
    return j;
  }

  fs::path tmp_;
  std::ostringstream out_;
  std::string err_;
};

TEST_F(DiglotJobTest, SecondaryLacksABook) {
  columns("RUT JON", {"R=ULT"});
  auto view = open();
  auto j = run(*view, true);
  EXPECT_EQ(j->res, jobres::NotTypeset);
  EXPECT_EQ(j->failure, "These books are not available in the secondary diglot project: JON");
  EXPECT_NE(out_.str().find("These books are not available in the secondary diglot project"), std::string::npos);
  EXPECT_FALSE(isLocked());
  // Nothing converted, on either side.
  EXPECT_FALSE(fs::exists(printDir() / "08RUTWEB-Default.SFM"));
  EXPECT_FALSE(fs::exists(printDir() / "08RUTULT-Default-R.SFM"));
}

TEST_F(DiglotJobTest, CrossReferencesFromAListAreSaidToBeLeftOut) {
  columns("RUT", {"R=ULT"});
  std::string cfg = readFile(cfgFile());
  cfg.replace(cfg.find("[notes]\nincludefootnotes = true\n"), 31,
              "[notes]\nincludefootnotes = true\nifxrexternalist = true\n");
  writeFile(cfgFile(), cfg);
  auto view = open();
  auto j = run(*view, true);
  ASSERT_EQ(j->res, 0) << out_.str() << err_;
  EXPECT_NE(out_.str().find("Cross-references from a list are left out of a diglot print"), std::string::npos)
      << out_.str();
}

TEST_F(DiglotJobTest, SerialBookIsNotMerged) {
  columns("RUT JON", {"R=ULT"}, "diglotserialbooks = JON\n");
  auto view = open();
  auto j = run(*view, true);
  ASSERT_EQ(j->res, 0) << out_.str() << err_;
  EXPECT_TRUE(fs::exists(printDir() / "08RUTWEB-Default-diglot.SFM"));
  EXPECT_FALSE(fs::exists(printDir() / "32JONWEB-Default-diglot.SFM"));
  EXPECT_EQ(*j->info->get("project/books").list(),
            (SettingList{"08RUTWEB-Default-diglot.SFM", "32JONWEB-Default.SFM"}));
  EXPECT_EQ(*j->info->diglots.at("R")->get("project/books").list(), (SettingList{"08RUTULT-Default-R.SFM", ""}));
  EXPECT_TRUE(fs::exists(printDir() / "diglot_R.sty"));
  std::string tex = readFile(printDir() / "WEB_Default_RUT-JON_vlmx.tex");
  EXPECT_NE(tex.find("\\lmoxfile{08RUTWEB-Default-diglot.SFM}"), std::string::npos);
  EXPECT_NE(tex.find("\\stylesheetR{"), std::string::npos) << tex;
  EXPECT_FALSE(isLocked());
}

// With introductions on both sides each side's file is written and the
// primary's introduction entry runs them in column order, each in its own
// side's fonts.
TEST_F(DiglotJobTest, SideIntroductionsAreCombined) {
  for (const std::string id : {"WEB", "ULT"}) {
    fs::path cfg = tmp_ / "projects" / id / "shared" / "vellumix" / "Default" / "vellumix.cfg";
    std::string text = readFile(cfg);
    text.replace(text.find("[project]\n"), 10, "[project]\nsectintros = True\n");
    writeFile(cfg, text);
    writeFile(tmp_ / "projects" / id / ("A7INT" + id + ".SFM"), "\\id INT\n\\periph Introduction\n\\p " + id + " intro.\n");
  }
  columns("RUT", {"R=ULT"});
  auto view = open();
  auto j = run(*view, true);
  ASSERT_EQ(j->res, 0) << out_.str() << err_;
  EXPECT_NE(readFile(printDir() / "WEB_Default_RUT_vlmx_INT.SFM").find("WEB intro."), std::string::npos);
  EXPECT_NE(readFile(printDir() / "WEB_Default_RUT_vlmx_INTR.SFM").find("ULT intro."), std::string::npos);
  EXPECT_EQ(j->info->text("project/intfile"),
            "\\diglottrue\\zglot|L\\*\\lmoxfile{WEB_Default_RUT_vlmx_INT.SFM}"
            "\\zglot|R\\*\\lmoxfile{WEB_Default_RUT_vlmx_INTR.SFM}\\zglot|\\*");
}

// A secondary project that names its book files as the primary does (both
// configurations "Default"): each column converts into a file of its own,
// and the diglot holds both texts, WEB's beside ULT's.
TEST_F(DiglotJobTest, ColumnsWhoseProjectsNameTheirFilesAlikeEachKeepTheirOwnText) {
  side("TWIN", testsupport::testdataDir() / "ult" / "08-RUT.usfm", "3C1E5A7B9D2F4E6A8B0C1D2E3F405179");
  const fs::path twin = tmp_ / "projects" / "TWIN";
  fs::rename(twin / "08RUTTWIN.SFM", twin / "08RUTWEB.SFM");
  std::string settings = readFile(twin / "Settings.xml");
  settings.replace(settings.find("TWIN.SFM"), 8, "WEB.SFM");
  writeFile(twin / "Settings.xml", settings);
  columns("RUT", {"R=TWIN"});
  auto view = open();
  auto j = run(*view, true);
  ASSERT_EQ(j->res, 0) << out_.str() << err_;
  const std::string web = "\\w A\\w* certain", ult = "x-occurrence=";  // WEB's words, ULT's alignment
  const std::string primary = readFile(printDir() / "08RUTWEB-Default.SFM");
  const std::string secondary = readFile(printDir() / "08RUTWEB-Default-R.SFM");
  EXPECT_NE(primary.find(web), std::string::npos);
  EXPECT_EQ(primary.find(ult), std::string::npos);
  EXPECT_NE(secondary.find(ult), std::string::npos);
  EXPECT_EQ(secondary.find(web), std::string::npos);
  const std::string merged = readFile(printDir() / "08RUTWEB-Default-diglot.SFM");
  EXPECT_NE(merged.find(web), std::string::npos);
  EXPECT_NE(merged.find(ult), std::string::npos);
}

// The adjustment lists a diglot or polyglot reads (the merged text's, and
// each side's of a book printed one side after the other) are checked row
// by row as a single text's are: a damaged row stops the job before XeTeX,
// naming the list and the row.
TEST_F(DiglotJobTest, DamagedAdjustmentRowsAreRefusedNamed) {
  const fs::path adjlists = web() / "shared" / "vellumix" / "Default" / "AdjLists";
  const struct {
    std::vector<std::string> sides;
    std::string document, list, rows, want;
  } cases[] = {
      {{"R=ULT"}, "", "08RUTWEB-Default-diglot.SFM.adj", "RUTL 1.1 -1\nRUTR\n",
       "row 2: \"RUTR\" is not a row of an adjustment list: give the book, the reference and the stretch, such as "
       "RUT 1.1 -1"},
      {{"R=ULT", "A=WEBS"}, "diglotmergemode = scores\n", "08RUTWEB-Default-diglot.SFM.adj", "RUTA 1.1 99999999999\n",
       "row 1: the stretch 99999999999 is beyond the numbers XeTeX can count"},
      {{"R=ULT"}, "diglotserialbooks = RUT\n", "08RUTULT-Default-R.SFM.adj", "% kept\nRUT 1.1\n",
       "row 2: \"RUT 1.1\" is not a row of an adjustment list"},
  };
  fs::copy_file(cfgFile(), tmp_ / "cfg.orig");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + ": " + c.want);
    fs::copy_file(tmp_ / "cfg.orig", cfgFile(), fs::copy_options::overwrite_existing);
    fs::remove_all(adjlists);
    columns("RUT", c.sides, c.document);
    testsupport::writeFile(adjlists / c.list, c.rows);
    out_.str("");
    auto view = open();
    auto j = run(*view, true);
    EXPECT_EQ(j->res, jobres::NotTypeset) << out_.str() << err_;
    EXPECT_NE(j->failure.find((adjlists / c.list).string() + " " + c.want), std::string::npos) << j->failure;
    EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT_vlmx.tex"));
    EXPECT_FALSE(isLocked());
  }
}

TEST_F(DiglotJobTest, NoActionKeepsTheMergedNamesWithoutMerging) {
  columns("RUT", {"R=ULT"});
  auto view = open();
  auto j = run(*view, true, {}, true);
  ASSERT_EQ(j->res, 0) << out_.str() << err_;
  EXPECT_EQ(*j->info->get("project/books").list(), SettingList{"08RUTWEB-Default-diglot.SFM"});
  EXPECT_FALSE(fs::exists(printDir() / "08RUTWEB-Default-diglot.SFM"));
  EXPECT_NE(std::find(j->texfiles.begin(), j->texfiles.end(), (printDir() / "08RUTWEB-Default-diglot.SFM").string()),
            j->texfiles.end());
}

TEST_F(DiglotJobTest, FailingSecondaryFailsTheJob) {
  const struct {
    std::string project;  // of column R
    bool nofont;          // the secondary has no regular font
    std::string said;
  } cases[] = {
      {"ULT", true, "Missing font (regular) in diglot secondary"},
      {"NOPE", false, "No Config found for Diglot [R] in diglot secondary"},  // no such project
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    columns("RUT", {"R=" + c.project});
    fs::remove_all(printDir());
    auto view = open();
    if (c.nofont) view->diglotViews.get("R").value()->set("bl_fontR", SettingValue());
    auto j = run(*view, true);
    EXPECT_EQ(j->res, jobres::NotTypeset);
    EXPECT_EQ(j->failure, c.said);
    EXPECT_FALSE(isLocked());
    EXPECT_FALSE(fs::exists(printDir() / "08RUTWEB-Default.SFM"));
    fs::remove(cfgFile());
    fs::copy_file(testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB" / "shared" / "vellumix" /
                      "Default" / "vellumix.cfg",
                  cfgFile());
  }
}

TEST_F(DiglotJobTest, MergeThatCannotPairItsInputs) {
  columns("RUT", {"R=ULT"});
  auto view = open();
  fs::create_directories(printDir());
  writeFile(printDir() / "08RUTWEB-Default-diglot.SFM", "stale merge of an earlier run");
  // The secondary side's conversion gives no file after the checks passed.
  auto j = run(*view, true, [](RunJob& job) {
    job.converter = [](TexModel& info, const ConvertRequest& req) -> std::optional<std::string> {
      if (req.prjdir.filename() == "ULT") return std::nullopt;
      return convertJobBook(info, req);
    };
  });
  EXPECT_EQ(j->res, jobres::NotTypeset);
  EXPECT_EQ(j->failure,
            "The print job stopped: The diglot sides of RUT cannot be merged: side R gave no converted text");
  EXPECT_FALSE(isLocked());
  EXPECT_FALSE(fs::exists(printDir() / "08RUTWEB-Default-diglot.SFM"));
  EXPECT_FALSE(fs::exists(printDir() / "WEB_Default_RUT_vlmx.tex"));
}

// ---- with the real programs ----

std::string letters(std::string_view s) {
  std::string out;
  for (unsigned char c : s)
    if (std::isalpha(c)) out += static_cast<char>(std::tolower(c));
  return out;
}

// The verses' first twelve letters (notes, attributes and markers left
// out): few enough that a note's caller letter seldom falls among them.
std::vector<std::string> verseKeys(const std::string& usfm) {
  static const markweft::Regex notes(R"(\\(f|x|fe) [\s\S]*?\\\1\*)"), attrs(R"(\|[^\\]*)"), verse(R"(\\v \d+ )"),
      markers(R"(\\[a-z0-9+-]+\*?)");
  std::string text = attrs.sub(notes.sub(usfm, ""), "");
  std::vector<std::string> keys;
  std::vector<std::string> pieces = verse.split(text);
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    std::string own = markers.sub(pieces[i].substr(0, pieces[i].find("\\c ")), " ");
    keys.push_back(letters(own).substr(0, 12));
  }
  return keys;
}

// Every verse of `usfm` found, in order, in the letters of `text`.
std::size_t inOrder(const std::string& usfm, const std::string& text) {
  std::size_t pos = 0, found = 0;
  std::string all = letters(text);
  for (const std::string& k : verseKeys(usfm)) {
    std::size_t f = all.find(k, pos);
    if (f == std::string::npos) {
      ADD_FAILURE() << "verse not found in order: " << k;
      continue;
    }
    ++found;
    pos = f + k.size();
  }
  return found;
}

// The text of the body words (10pt type: notes, callers and verse numbers
// are smaller) whose horizontal middle lies in [x0, x1), page after page,
// line after line (pdftotext -bbox; a word within 5pt of a
// line's lowest edge is on that line).
std::string columnText(const fs::path& pdf, double x0, double x1) {
  std::string html = checkoutput({"pdftotext", "-bbox", pdf.string(), "-"});
  static const markweft::Regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>|<page )re");
  struct Word {
    int page;
    double y, x;
    std::string text;
  };
  std::vector<Word> words;
  int page = 0;
  for (const auto& m : word.findall(html)) {
    if (m.group(0).starts_with("<page")) {
      ++page;
      continue;
    }
    double left = std::stod(m.group(1)), mid = (left + std::stod(m.group(3))) / 2;
    double height = std::stod(m.group(4)) - std::stod(m.group(2));
    if (mid >= x0 && mid < x1 && height > 9.5) words.push_back({page, std::stod(m.group(4)), left, m.group(5)});
  }
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    return a.page != b.page ? a.page < b.page : a.y < b.y;
  });
  for (std::size_t i = 0; i < words.size();) {  // each line by x
    std::size_t j = i + 1;
    while (j < words.size() && words[j].page == words[i].page && words[j].y - words[i].y < 5) ++j;
    std::stable_sort(words.begin() + i, words.begin() + j, [](const Word& a, const Word& b) { return a.x < b.x; });
    i = j;
  }
  std::string out;
  for (const Word& w : words) out += w.text + " ";
  return out;
}

// The most common height of the words in [x0, x1), in pt.
double bodyHeight(const fs::path& pdf, double x0, double x1) {
  std::string html = checkoutput({"pdftotext", "-bbox", pdf.string(), "-"});
  static const markweft::Regex word(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">)re");
  std::map<int, int> counts;  // tenths of a point
  for (const auto& m : word.findall(html)) {
    double mid = (std::stod(m.group(1)) + std::stod(m.group(3))) / 2;
    if (mid >= x0 && mid < x1) ++counts[static_cast<int>((std::stod(m.group(4)) - std::stod(m.group(2))) * 10 + 0.5)];
  }
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return most == counts.end() ? 0 : most->first / 10.0;
}

TEST_F(DiglotJobTest, RuthDiglotInEachMergeModeAndAPolyglot) {
  const std::string webRuth = readFile(web() / "08RUTWEB.SFM");
  const std::string ultRuth = readFile(tmp_ / "projects" / "ULT" / "08RUTULT.SFM");
  const struct {
    std::string mode;
    std::vector<std::string> sides;
  } cases[] = {
      {"doc", {"R=ULT"}},
      {"simple", {"R=ULT"}},
      {"scores", {"R=ULT"}},
      {"scores", {"R=ULT", "A=WEBS"}},  // three columns (the doc merge takes two)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " " + std::to_string(c.sides.size() + 1) + " columns");
    fs::copy_file(tmp_ / "projects" / "WEB" / "shared" / "vellumix" / "Default" / "vellumix.cfg",
                  tmp_ / "cfg.orig", fs::copy_options::skip_existing);
    fs::copy_file(tmp_ / "cfg.orig", cfgFile(), fs::copy_options::overwrite_existing);
    columns("RUT", c.sides, "diglotmergemode = " + c.mode + "\n");
    auto view = open();
    auto j = run(*view, false);
    ASSERT_EQ(j->res, 0) << out_.str() << err_;
    fs::path pdf = j->pdffile;
    ASSERT_TRUE(fs::exists(pdf));
    fs::copy_file(pdf, tmp_ / ("ruth-" + c.mode + "-" + std::to_string(c.sides.size() + 1) + ".pdf"),
                  fs::copy_options::overwrite_existing);
    // A5 is 419.5pt wide, its side margins 12mm; the columns, about 10pt
    // apart, share the text block evenly: a word belongs to the column
    // whose span (up to the middle of the gaps) holds its middle.
    const double margin = 34.016, gap = 10, n = static_cast<double>(c.sides.size() + 1);
    const double col = (419.5 - 2 * margin - (n - 1) * gap) / n;
    auto edge = [&](int i) { return i == 0 ? 0.0 : i == n ? 419.5 : margin + i * (col + gap) - gap / 2; };
    EXPECT_EQ(inOrder(webRuth, columnText(pdf, edge(0), edge(1))), 85u);
    EXPECT_EQ(inOrder(ultRuth, columnText(pdf, edge(1), edge(2))), 85u);
    // Each side in its own size: ULT's paragraphs are larger.
    EXPECT_NEAR(bodyHeight(pdf, edge(0), edge(1)), 10.0, 0.5);
    EXPECT_NEAR(bodyHeight(pdf, edge(1), edge(2)), 11.7, 0.5);
    // The notes of both sides reach the foot of the page.
    std::string all = checkoutput({"pdftotext", pdf.string(), "-"});
    EXPECT_NE(all.find("is God’s proper Name"), std::string::npos);
    EXPECT_NE(all.find("meaning of Hebrew uncertain"), std::string::npos);
    if (c.sides.size() == 2) {
      EXPECT_EQ(inOrder(readFile(tmp_ / "projects" / "WEBS" / "08RUTWEBS.SFM"), columnText(pdf, edge(2), edge(3))),
                85u);
      // Column A's lines carry the background pieces that finishing paints.
      std::string objects = checkoutput({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
      EXPECT_NE(objects.find("/Subtype /Background"), std::string::npos);
      EXPECT_NE(objects.find("/Ref (dgA"), std::string::npos);
    }
    EXPECT_FALSE(isLocked());
  }
}

// A side whose project folder is named with blanks (two in a row) or quotes
// prints with its own styles, whether from its configuration's stylesheet
// or from the project's custom.sty: larger paragraphs.  Its hyphenation
// list, where the list writer puts it, is read too.
TEST_F(DiglotJobTest, ASideInAProjectFolderNamedWithBlanksOrQuotesPrintsWithItsStyles) {
  const struct {
    std::string project, sheet;
  } cases[] = {{"UL  T", "vellumix.sty"}, {"Jo's \"UL\" T", "custom.sty"}};
  fs::copy_file(cfgFile(), tmp_ / "cfg.orig");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    fs::copy_file(tmp_ / "cfg.orig", cfgFile(), fs::copy_options::overwrite_existing);
    side(c.project, testsupport::testdataDir() / "ult" / "08-RUT.usfm", "3C1E5A7B9D2F4E6A8B0C1D2E3F405179");
    const fs::path prj = tmp_ / "projects" / c.project, cfg = prj / "shared" / "vellumix" / "Default";
    writeFile(c.sheet == "custom.sty" ? prj / c.sheet : cfg / c.sheet, "\\Marker p\n\\FontSize 14\n");
    writeFile(Hyphenation::texPath(c.project, prj), "\\hyphenation{\nNa-o-mi\n}");
    std::string sidecfg = readFile(cfg / "vellumix.cfg");
    if (c.sheet == "custom.sty") sidecfg.replace(sidecfg.find("[project]\n"), 10, "[project]\nifusecustomsty = true\n");
    writeFile(cfg / "vellumix.cfg", sidecfg);
    columns("RUT", {"R=" + c.project});
    auto view = open();
    auto j = run(*view, false);
    ASSERT_EQ(j->res, 0) << out_.str() << err_;
    const double margin = 34.016, gap = 10, middle = margin + (419.5 - 2 * margin - gap) / 2 + gap / 2;
    EXPECT_NEAR(bodyHeight(j->pdffile, 0, middle), 10.0, 0.5);
    EXPECT_NEAR(bodyHeight(j->pdffile, middle, 419.5), 11.7, 0.5);
    EXPECT_NE(readFile(printDir() / "WEB_Default_RUT_vlmx.log").find("diglot_R/shared/vellumix/" + Hyphenation::texName(c.project)), std::string::npos);
    fs::remove_all(prj);
  }
}

}  // namespace
}  // namespace vellumix
