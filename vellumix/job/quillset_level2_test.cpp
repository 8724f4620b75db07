// The macro package's pictures, contents table, front matter,
// introductions, triggers, paragraph stretch, colophon and hyphenation
// file, on one fixture job: front matter with a frontispiece and the
// contents table, two introduction divisions, Jonah with pictures of every
// kind of placement, a study-note trigger and a colophon with picture
// credits.  The job is typeset twice, as the print job does (the second
// pass prints the contents table and the credits that the first one left);
// the PDF is read back with poppler (pdftotext -bbox, pdfimages -list).
//
// The pictures are PNG files made here, each of its own pixel size, so
// that pdfimages tells them apart.  Pages are written as PNG files beside
// the PDF (test-artefacts/quillset/level2) for looking at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/pdftext.h"
#include "support/pngfile.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"
#include "vellumix/output/adjactions.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;

const std::string stem = "WEB_Default_JON_vlmx";
const std::string book = "33-JONeng-web-Default.usfm";

std::string readText(const fs::path& p) { return fs::exists(p) ? testsupport::readFile(p) : std::string(); }

// The pictures: file name to pixel size.
const std::map<std::string, std::pair<int, int>> pictures = {
    {"wide.png", {400, 300}}, {"tall.png", {200, 400}}, {"square.png", {300, 300}},
    {"map.png", {250, 150}},  {"shade.png", {160, 120}}};

const char* picList =
    "% the job's picture list\n"
    "FRT p001 Frontispiece|src=\"wide.png\" size=\"span\" pgpos=\"t\"\n"
    "JON 1.3 Jonah flees|src=\"tall.png\" size=\"col\" pgpos=\"tr\" ref=\"1:3\" scale=\"0.6\" x-credit=\"Artist A\"\n"
    "JON 2.1 Inside the fish|src=\"square.png\" size=\"col\" pgpos=\"h\" ref=\"2:1\" scale=\"0.5\"\n"
    "JON 3.0 Nineveh repents|src=\"wide.png\" size=\"span\" pgpos=\"b\" ref=\"3:4\"\n"
    "JON 4.2 The prayer|src=\"square.png\" size=\"col\" pgpos=\"cr\" ref=\"4:2\" scale=\"0.4\"\n"
    "JON 4.6 The vine|src=\"tall.png\" size=\"page\" ref=\"4:6\"\n"
    "JON 4.10 Lost picture|src=\"gone.jpg\" size=\"col\" pgpos=\"p\"\n"
    "JON 4.10 The shade|src=\"shade.png\" size=\"col\" pgpos=\"p\" scale=\"0.4\"\n"
    "GEN 1.1 Not in this job|src=\"wide.png\" size=\"col\" pgpos=\"t\"\n";

const char* frontMatter = R"(\id FRT Front matter
\periph Title Page|id="title"
\zfiga|p001\*
\mt1 The Book of Tests
\periph Table of Contents|id="contents"
\mt1 Contents
\ztoc|main\*
\periph Publication Data|id="pubdata"
\pc \zimagecopyrights
\p A picture in the text, in the USFM 2 form:
\fig A map|map.png|col|h|None|The map of the voyage|1:3\fig*
\p The frontispiece is marked here too, and the list places it:
\fig Frontispiece|wide.png|span|t|||\fig*
)";

const char* introductions = R"(\id INT Introductions
\h Introductions
\periph Old Testament Introduction|id="intot"
\is1 About the Old Testament
\ip The first part tells of a people and their God.
\periph Prophecy Introduction|id="intprophesy"
\is1 About the prophets
\ip The prophets spoke for God, and Jonah was one of them.
)";

// ---- the job file ----

quillsetjob::Keys jobKeys(const std::string& credits) {
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = stem + ".piclist";
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = stem + "_FRT.SFM";
  keys["project/intfile"] = "\\lmoxfile{" + stem + "_INT.SFM}";
  keys["paragraph/ifhavehyphenate"] = "";
  keys["/lmoxrpath"] = ".";
  keys["document/imageCopyrights"] = credits;
  return keys;
}

quillsetjob::Directives jobDirectives() {
  auto list = quillsetjob::bookList({book});
  // the section introductions before the book: one in the text, one on
  // pages of its own
  auto at = std::find(list.begin(), list.end(), "\\lastlmoxfiletrue");
  list.insert(at, {"\\diglotfalse", "\\prepusfm\\zgetperiph|intot\\*\\unprepusfm", "\\intropages{intprophesy}"});
  list.insert(list.end() - 1, "\\endbooknoejecttrue");
  return {{"%\\lmoxfile", list},
          {"%\\horiznotespacing", {"\\internoteskip=16pt plus 11pt minus 9pt"}},
          {"%\\snippets",
           {"", "\\catcode\"FDEE=1 \\catcode\"FDEF=2", "\\prepusfm",
            "\\def\\zcolophon\uFDEE\\esb\\cat colophon\\cat*", "\\bigskip", "\\pc Printed for the tests.",
            "\\pc \\zimagecopyrights", "\\esbe \uFDEF", "\\unprepusfm", ""}}};
}

// ---- reading the results ----

// A page's \pageno (a front page's negative) and its sheet in the PDF
// (from 1), from the \@pgstart records of a .parlocs text.
std::map<int, int> sheetsOfPages(const std::string& parlocs) {
  std::map<int, int> out;
  std::regex re(R"(\\@pgstart\{(-?\d+)\}\{(\d+)\})");
  for (std::sregex_iterator it(parlocs.begin(), parlocs.end(), re), end; it != end; ++it)
    out.emplace(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return out;
}

// The \pageno of a folio: a number, or a front page's lower-case roman
// numeral (negative).
int pagenoOfFolio(const std::string& folio) {
  if (!folio.empty() && std::isdigit(static_cast<unsigned char>(folio[0]))) return std::stoi(folio);
  const std::map<char, int> digit = {{'i', 1}, {'v', 5}, {'x', 10}, {'l', 50}, {'c', 100}};
  int n = 0;
  for (std::size_t i = 0; i < folio.size(); ++i) {
    int d = digit.at(folio[i]);
    n += i + 1 < folio.size() && digit.at(folio[i + 1]) > d ? -d : d;
  }
  return -n;
}

struct PicPage {
  int page;           // the PDF's sheet, from 1 (the folio's number without `parlocs`)
  std::string folio;  // as the page prints it
  std::string number, path, anchor, credit, size;
};

// The records of a .picpages text; with the job's .parlocs, each on the
// sheet its folio names.
std::vector<PicPage> picPages(const std::string& text, const std::string& parlocs = {}) {
  std::vector<PicPage> out;
  auto sheets = sheetsOfPages(parlocs);
  std::regex re(R"(\\figonpage\{(\w+)\}\{(\d+)\}\{([^}]*)\}\{([^}]*)\}\{([^}]*)\}\{([^}]+)\})");
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) {
    int pageno = pagenoOfFolio((*it)[1]);
    int sheet = sheets.contains(pageno) ? sheets[pageno] : pageno;
    out.push_back({sheet, (*it)[1], (*it)[2], (*it)[3], (*it)[4], (*it)[5], (*it)[6]});
  }
  return out;
}

const PicPage* findPic(const std::vector<PicPage>& pics, const std::string& anchor) {
  for (auto& p : pics)
    if (p.anchor == anchor) return &p;
  return nullptr;
}

std::string run(const std::vector<std::string>& args) {
  vellumix::RunOptions o;
  o.err = vellumix::Stream::Null;
  return vellumix::checkoutput(args, std::nullopt, o);
}

// Pages of the PDF's text (pdftotext puts a form feed after each page).
std::vector<std::string> pageTexts(const fs::path& pdf) {
  std::vector<std::string> pages;
  std::string all = run({"pdftotext", "-layout", "-enc", "UTF-8", pdf.string(), "-"});
  std::size_t s = 0;
  for (auto ff = all.find('\f'); ff != std::string::npos; ff = all.find('\f', s)) {
    pages.push_back(all.substr(s, ff - s));
    s = ff + 1;
  }
  return pages;
}

// The images of each page (from 1) by pixel size.
std::multimap<int, std::pair<int, int>> imagesByPage(const fs::path& pdf) {
  std::multimap<int, std::pair<int, int>> out;
  std::istringstream in(run({"pdfimages", "-list", pdf.string()}));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int page, num, w, h;
    std::string type;
    if (f >> page >> num >> type >> w >> h) out.emplace(page, std::make_pair(w, h));
  }
  return out;
}

// Where a word stands: page (from 1), its box in bp from the top left.
struct WordBox {
  int page = 0;
  double x = 0, y = 0;
};

std::map<std::string, std::vector<WordBox>> wordBoxes(const fs::path& pdf, double& pageWidth, double& pageHeight) {
  std::map<std::string, std::vector<WordBox>> out;
  std::string html = run({"pdftotext", "-bbox", pdf.string(), "-"});
  std::regex pageRe(R"re(<page width="([\d.]+)" height="([\d.]+)")re");
  std::regex wordRe(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
  int page = 0;
  std::istringstream in(html);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, pageRe)) {
      ++page;
      pageWidth = std::stod(m[1]);
      pageHeight = std::stod(m[2]);
    } else if (std::regex_search(line, m, wordRe)) {
      out[m[3]].push_back({page, std::stod(m[1]), std::stod(m[2])});
    }
  }
  return out;
}

// The "p" paragraphs of a paragraph-location text, in order: the reference
// each starts in, its number and its lines (its \@pe record).
struct ParLength {
  std::string ref;
  int number = 0, lines = 0;
};

std::vector<ParLength> bodyParagraphs(const std::string& parlocs) {
  std::vector<ParLength> out;
  std::regex rec(R"(\\@pe\{[^}]*\}\{[^}]*\}\{([^}]*)\}\{(\d+)\}\{(\d+)\}\{([^}]*)\})");
  for (std::sregex_iterator it(parlocs.begin(), parlocs.end(), rec), end; it != end; ++it)
    if ((*it)[4] == "p") out.push_back({(*it)[1], std::stoi((*it)[2]), std::stoi((*it)[3])});
  return out;
}

// ---- the fixture: made and typeset once ----

class QuillsetLevel2 : public ::testing::Test {
 protected:
  static inline fs::path dir;
  static inline std::string log1, log2, parlocs1, parlocs2, picpages1, picpages2;
  static inline int rc1 = -1, rc2 = -1, rcPdf = -1;
  static inline std::string adjRef;
  static inline int adjLines = 0;

  static int pass() {
    return quillsetjob::runXetex(dir, stem);
  }

  static void SetUpTestSuite() {
    dir = testsupport::binaryDir() / "test-artefacts" / "quillset" / "level2";
    fs::remove_all(dir);
    fs::create_directories(dir / "tmpPics");
    fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / book);
    std::uint8_t shade = 20;
    for (auto& [name, size] : pictures) {
      pngfile::write(dir / "tmpPics" / name, size.first, size.second, shade, 200 - shade, 90);
      shade += 35;
    }
    testsupport::writeFile(dir / (stem + ".piclist"), picList);
    testsupport::writeFile(dir / (stem + "_FRT.SFM"), frontMatter);
    testsupport::writeFile(dir / (stem + "_INT.SFM"), introductions);
    testsupport::writeFile(dir / (book + ".triggers"),
                           "\n\\AddTrigger JON1.2\n\\ef - \\fr 1:2 \\ft Why was Jonah sent to Nineveh?\\ef*\n"
                           "\\EndTrigger\n");
    // a word with a real hyphen (U+2010), which TeX knows no lower case of
    testsupport::writeFile(dir / "shared" / "vellumix" / "hyphen-WEB.tex",
                           "\\catcode\"200C=12\n\\catcode\"200D=12\n\\hyphenation{\nco-op\u2010er-ate\nNin-e-veh\n}");

    testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(jobKeys(""), jobDirectives()));
    rc1 = pass();
    log1 = readText(dir / (stem + ".log"));
    parlocs1 = readText(dir / (stem + ".parlocs"));
    picpages1 = readText(dir / (stem + ".picpages"));

    // A paragraph of three lines or more is to be set one line longer.
    for (auto& p : bodyParagraphs(parlocs1))
      if (p.ref.starts_with("JON ") && p.number == 1 && p.lines >= 3) {
        adjRef = p.ref;
        adjLines = p.lines;
        break;
      }
    testsupport::writeFile(dir / "AdjLists" / (book + ".adj"), adjRef + " +1 % mrk=p\nJON 9.9 nonsense\n");
    // Between the passes the job makes the picture credits from the last
    // .picpages file; here, one line naming every picture's page.  The
    // pages settle in the second pass (the credits fill a page of the
    // front matter), as the contents table does.
    for (int n = 2; n <= 3; ++n) {
      std::string pages;
      for (auto& p : picPages(readText(dir / (stem + ".picpages")))) pages += (pages.empty() ? "" : ", ") + p.folio;
      std::string credits = "\\def\\zimagecopyrightsen{%\n\\pc Illustrations on pages " + pages +
                            ".\n}\n\\let\\zimagecopyrights=\\zimagecopyrightsen";
      testsupport::writeFile(dir / (stem + ".tex"), quillsetjob::jobText(jobKeys(credits), jobDirectives()));
      rc2 = pass();
      if (rc2 != 0) break;
      picpages1 = picpages2;
      picpages2 = readText(dir / (stem + ".picpages"));
    }
    log2 = readText(dir / (stem + ".log"));
    parlocs2 = readText(dir / (stem + ".parlocs"));
    rcPdf = quillsetjob::runXdvipdfmx(dir, stem);
    vellumix::RunOptions o;
    o.cwd = dir.string();
    o.out = vellumix::Stream::Null;
    o.err = vellumix::Stream::Null;
    vellumix::call({"pdftoppm", "-r", "60", "-png", stem + ".pdf", stem}, o);
  }

  static fs::path pdf() { return dir / (stem + ".pdf"); }
};

TEST_F(QuillsetLevel2, BothPassesRunAndThePdfIsMade) {
  ASSERT_EQ(rc1, 0) << log1.substr(log1.size() > 3000 ? log1.size() - 3000 : 0);
  ASSERT_EQ(rc2, 0) << log2.substr(log2.size() > 3000 ? log2.size() - 3000 : 0);
  EXPECT_EQ(rcPdf, 0);
  EXPECT_EQ(log2.find("Undefined control sequence"), std::string::npos);
  EXPECT_EQ(log2.find("is not supported yet"), std::string::npos) << "every command used here is typeset";
  EXPECT_NE(log2.find("lmoxfile ./" + stem + "_INT.SFM introductions"), std::string::npos);
}

TEST_F(QuillsetLevel2, EveryPictureStandsOnThePageItsRecordNames) {
  ASSERT_EQ(rcPdf, 0);
  auto pics = picPages(picpages2, parlocs2);
  // two pictures at JON 4.10 (one missing); the frontispiece that the text
  // marks too is placed once, from the list
  ASSERT_EQ(pics.size(), 9u) << picpages2;
  auto images = imagesByPage(pdf());
  for (auto& p : pics) {
    auto name = fs::path(p.path).filename().string();
    if (name == "gone.jpg") continue;
    ASSERT_TRUE(pictures.count(name)) << p.path;
    EXPECT_EQ(p.path, "tmpPics/" + name);
    bool found = false;
    auto range = images.equal_range(p.page);
    for (auto it = range.first; it != range.second; ++it) found = found || it->second == pictures.at(name);
    EXPECT_TRUE(found) << p.anchor << " (" << name << ") is not on page " << p.page;
  }
  EXPECT_EQ(images.size(), 8u) << "the missing picture is not drawn";
  EXPECT_EQ(std::count_if(pics.begin(), pics.end(), [](auto& p) { return p.anchor == "JON 4.10"; }), 2);
  // records: credit text or None, the size of each
  auto flees = findPic(pics, "JON 1.3");
  ASSERT_TRUE(flees);
  EXPECT_EQ(flees->credit, "Artist A");
  EXPECT_EQ(flees->size, "col");
  auto vine = findPic(pics, "JON 4.6");
  ASSERT_TRUE(vine);
  EXPECT_EQ(vine->credit, "None");
  auto map = findPic(pics, "FRT 0.0");
  ASSERT_TRUE(map) << "the \\fig of the front matter";
  EXPECT_EQ(map->path, "tmpPics/map.png") << "the file of the USFM 2 form";
  EXPECT_EQ(vine->size, "page");
  EXPECT_EQ(picpages1, picpages2) << "the pages settle in the second pass";
  // the missing picture and the picture of another book are reported
  EXPECT_NE(log2.find("MISSING IMAGE: \"gone.jpg\" -> JON 4.10"), std::string::npos);
  EXPECT_NE(log2.find("** Only 9 pictures were used out of 10 defined."), std::string::npos);
  EXPECT_NE(log2.find("Unused references: GEN 1.1"), std::string::npos);
}

TEST_F(QuillsetLevel2, PicturesStandWhereTheirPositionCodesSay) {
  ASSERT_EQ(rcPdf, 0);
  double w = 0, h = 0;
  auto words = wordBoxes(pdf(), w, h);
  auto pics = picPages(picpages2, parlocs2);
  auto captionOn = [&](const std::string& word, int page) {
    for (auto& b : words[word])
      if (b.page == page) return b;
    return WordBox{};
  };
  // tr: at the top of the right column; the caption under the picture
  auto flees = captionOn("flees", findPic(pics, "JON 1.3")->page);
  ASSERT_GT(flees.page, 0);
  EXPECT_GT(flees.x, w / 2);
  EXPECT_LT(flees.y, h * 0.55);  // a tall picture under the book's titles
  // b, span: across the foot of the page
  auto nineveh = captionOn("repents", findPic(pics, "JON 3.0")->page);
  ASSERT_GT(nineveh.page, 0);
  EXPECT_GT(nineveh.y, h * 0.55);
  // cr: cut into the right side of the paragraph after its anchor, whose
  // lines stop short of it
  auto prayer = captionOn("prayer", findPic(pics, "JON 4.2")->page);
  ASSERT_GT(prayer.page, 0);
  int beside = 0, over = 0;
  for (auto& [word, boxes] : words)
    for (auto& b : boxes)
      if (b.page == prayer.page && b.y > prayer.y - 40 && b.y < prayer.y - 2) {
        if (b.x < prayer.x - 20 && b.x > prayer.x - 150) ++beside;
        if (b.x >= prayer.x - 2 && b.x < prayer.x + 30) ++over;
      }
  EXPECT_GT(beside, 3) << "the paragraph's lines stand beside the picture";
  EXPECT_EQ(over, 0) << "no text over the picture";
  // page: a page of its own, after the page of its anchor, no verse on it
  auto vine = findPic(pics, "JON 4.6");
  auto pages = pageTexts(pdf());
  ASSERT_GE(pages.size(), static_cast<std::size_t>(vine->page));
  EXPECT_NE(pages[vine->page - 1].find("The vine (4:6)"), std::string::npos) << pages[vine->page - 1];
  EXPECT_EQ(pages[vine->page - 1].find("Jonah 4"), std::string::npos) << "no running head of verses";
  // t, span, in the front matter: above the title
  auto front = captionOn("Frontispiece", 1);
  auto title = captionOn("Tests", 1);
  ASSERT_GT(front.page, 0);
  ASSERT_GT(title.page, 0);
  EXPECT_LT(front.y, title.y);
  // h, \\fig in the text: between the paragraph before and the caption
  auto map = captionOn("voyage", findPic(pics, "FRT 0.0")->page);
  auto before = captionOn("form:", findPic(pics, "FRT 0.0")->page);
  ASSERT_GT(map.page, 0);
  ASSERT_GT(before.page, 0);
  EXPECT_GT(map.y, before.y + 50);
}

TEST_F(QuillsetLevel2, ContentsListTheBookWithThePageItsTextStartsOn) {
  ASSERT_EQ(rcPdf, 0);
  auto pages = pageTexts(pdf());
  int jonahPage = 0;
  for (std::size_t i = 0; i < pages.size() && !jonahPage; ++i)
    if (pages[i].find("Now Yahweh") != std::string::npos) jonahPage = static_cast<int>(i) + 1;
  ASSERT_GT(jonahPage, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pages[1], m, std::regex(R"(The Book of Jonah[ .]*Jon[ .]*\.\s+(\d+))")))
      << pages[1];
  // the folio of the page (the front matter's pages are numbered apart)
  int folio = 0;
  for (auto [pageno, sheet] : sheetsOfPages(parlocs2))
    if (sheet == jonahPage) folio = pageno;
  ASSERT_GT(folio, 0);
  EXPECT_LT(folio, jonahPage);
  EXPECT_EQ(std::stoi(m[1]), folio);
  EXPECT_NE(readText(dir / (stem + ".toc")).find("{" + std::to_string(folio) + "}"), std::string::npos);
}

TEST_F(QuillsetLevel2, CreditsNameEachPicturesPage) {
  ASSERT_EQ(rcPdf, 0);
  std::string pagesList;
  for (auto& p : picPages(picpages2)) pagesList += (pagesList.empty() ? "" : ", ") + p.folio;
  auto text = run({"pdftotext", "-raw", "-enc", "UTF-8", pdf().string(), "-"});
  // in the publication data of the front matter and in the colophon
  auto first = text.find("Illustrations on pages " + pagesList + ".");
  ASSERT_NE(first, std::string::npos) << text.substr(0, 600);
  EXPECT_NE(text.find("Illustrations on pages " + pagesList + ".", first + 1), std::string::npos);
  auto colophon = text.find("Printed for the tests.");
  EXPECT_NE(colophon, std::string::npos);
  EXPECT_GT(colophon, text.find("many animals?")) << "the colophon follows the last book";
}

TEST_F(QuillsetLevel2, IntroductionsTriggersAndStretchReachTheText) {
  ASSERT_EQ(rcPdf, 0);
  auto pages = pageTexts(pdf());
  int ot = 0, prophets = 0, jonah = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!ot && pages[i].find("tells of a people") != std::string::npos) ot = int(i) + 1;
    if (!prophets && pages[i].find("The prophets spoke") != std::string::npos) prophets = int(i) + 1;
    if (!jonah && pages[i].find("Now Yahweh") != std::string::npos) jonah = int(i) + 1;
  }
  EXPECT_GT(ot, 0);
  EXPECT_GT(prophets, ot) << "on pages of its own after the first";
  EXPECT_GT(jonah, prophets);
  EXPECT_EQ(pages[prophets - 1].find("Yahweh"), std::string::npos) << "the division has its page to itself";
  // the trigger's study note at the foot of the page of verse 1:2
  EXPECT_NE(pages[jonah - 1].find("Why was Jonah sent to Nineveh?"), std::string::npos);
  // the .adj stretch: one line more (a nonsense line is skipped)
  ASSERT_FALSE(adjRef.empty());
  auto after = bodyParagraphs(parlocs2);
  auto stretched = std::find_if(after.begin(), after.end(), [](auto& p) { return p.ref == adjRef && p.number == 1; });
  ASSERT_NE(stretched, after.end()) << adjRef;
  EXPECT_EQ(stretched->lines, adjLines + 1) << adjRef;
  // Every line looser than the package's \hbadness (800) is reported in the
  // log, those narrowed by pictures among them.
  auto loose =
      pdftext::looseLinesWithoutWarning(pdf(), log2, 800, {pdftext::pagella(10), pdftext::pagella(25.0 / 3)});
  EXPECT_GT(loose.loose, 0);
  EXPECT_TRUE(loose.unwarned.empty()) << loose.unwarned.size() << " of " << loose.loose << ", first: "
                                      << (loose.unwarned.empty() ? "" : loose.unwarned.front());
}

// A paragraph's stretch is keyed by the verse it starts in and its number
// among the paragraphs that start there, as the preview writes it: the
// first paragraph runs from verse 1 into verse 2, the second carries on in
// verse 2 (the first to start there, though the second to end there).  A
// click that lengthens each of them, made from the page model of a first
// pass, sets each one line longer in the next; the third stays as it was.
TEST(QuillsetStretch, AClickOnAParagraphAcrossVersesReachesThePrint) {
  auto adjDir = testsupport::binaryDir() / "test-artefacts" / "quillset" / "stretch-start";
  const std::string file = "JONstretch-Default.usfm";
  fs::remove_all(adjDir);
  testsupport::writeFile(
      adjDir / file,
      "\\id JON A made-up text\n\\c 1\n\\p\n"
      "\\v 1 In the first days of the long journey the travellers walked along the river, carrying bread and "
      "water, and they spoke quietly of the towns they had left behind and of the hills that rose before them "
      "in the morning light.\n"
      "\\v 2 When evening came they built a small fire beside the stones, and the youngest of them asked why the "
      "road was so long and why nobody had gone this way before,\n"
      "\\p and the eldest answered that every road is long to those who walk it for the first time, and that the "
      "hills would grow lower as they climbed them, one by one, until the valley lay open below.\n"
      "\\p\n\\v 3 On the third day they reached the top of the pass and saw the valley, green and wide, with a "
      "village at its heart and smoke rising from the roofs, and they rested there until the sun went down.\n");
  testsupport::writeFile(adjDir / (stem + ".tex"), quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                                        {{"%\\lmoxfile", quillsetjob::bookList({file})}}));
  // The body paragraphs of a pass: reference, paragraph number, lines.
  auto paragraphs = [&] {
    vellumix::Paragraphs model;
    model.readParlocs(adjDir / (stem + ".parlocs"));
    std::vector<std::tuple<std::string, int, int>> out;
    for (auto& e : model.entries)
      if (auto p = std::dynamic_pointer_cast<vellumix::ParInfo>(e); p && p->mrk == "p")
        out.emplace_back(p->ref, p->parnum.value_or(0), p->lines);
    return out;
  };
  ASSERT_EQ(quillsetjob::runXetex(adjDir, stem), 0) << readText(adjDir / (stem + ".log"));
  auto before = paragraphs();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(std::get<0>(before[0]), "JON 1.1");
  EXPECT_EQ(std::get<0>(before[1]), "JON 1.2");
  EXPECT_EQ(std::get<1>(before[1]), 1) << "the first paragraph that starts in verse 2";
  EXPECT_EQ(std::get<0>(before[2]), "JON 1.3");

  vellumix::AdjListSpec spec;
  spec.file = adjDir / "AdjLists" / (file + ".adj");
  vellumix::AdjList list(spec);
  for (int i : {0, 1})
    ASSERT_TRUE(vellumix::adjust::applyParaAction(
        list, vellumix::adjust::adjRef(std::get<0>(before[i]), std::get<1>(before[i])), "p",
        vellumix::adjust::ParaAction::ExpandLine, {}));
  list.save();
  EXPECT_EQ(readText(*spec.file), "JON 1.1 1\nJON 1.2 1\n");

  ASSERT_EQ(quillsetjob::runXetex(adjDir, stem), 0) << readText(adjDir / (stem + ".log"));
  ASSERT_EQ(quillsetjob::runXdvipdfmx(adjDir, stem), 0);
  auto after = paragraphs();
  ASSERT_EQ(after.size(), 3u);
  const int added[] = {1, 1, 0};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::get<2>(after[i]), std::get<2>(before[i]) + added[i]) << std::get<0>(before[i]);
}

// A job whose only picture is cut into the paragraph its verse opens: the
// paragraph makes room for it although no picture has waited before.
TEST(QuillsetPictures, ACutPictureIsTheFirstToWaitForAParagraph) {
  auto cutDir = testsupport::binaryDir() / "test-artefacts" / "quillset" / "cut-first";
  fs::remove_all(cutDir);
  fs::create_directories(cutDir / "tmpPics");
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", cutDir / book);
  pngfile::write(cutDir / "tmpPics" / "square.png", 300, 300, 60, 140, 90);
  testsupport::writeFile(cutDir / (stem + ".piclist"),
                         "JON 1.7 Sortition|src=\"square.png\" size=\"col\" pgpos=\"cl\" ref=\"1:7\" scale=\"0.4\"\n");
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = stem + ".piclist";
  testsupport::writeFile(cutDir / (stem + ".tex"),
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({book})}}));
  ASSERT_EQ(quillsetjob::runXetex(cutDir, stem), 0) << readText(cutDir / (stem + ".log"));
  ASSERT_EQ(quillsetjob::runXdvipdfmx(cutDir, stem), 0);
  double w = 0, h = 0;
  auto words = wordBoxes(cutDir / (stem + ".pdf"), w, h);
  ASSERT_FALSE(words["Sortition"].empty());
  auto caption = words["Sortition"].front();
  int right = 0, over = 0;
  for (auto& [word, boxes] : words)
    for (auto& b : boxes)
      if (b.page == caption.page && b.y > caption.y - 40 && b.y < caption.y - 2 && b.x < caption.x + 150) {
        if (b.x > caption.x + 20) ++right;
        if (b.x < caption.x + 2) ++over;
      }
  EXPECT_GT(right, 3) << "the paragraph's lines stand beside the picture";
  EXPECT_EQ(over, 0) << "no text over the picture";
}

// Pictures across both columns of Matthew, anchored "here" (after the line
// of their verse) and "after the paragraph", of four sizes: each stands
// under the columns before it, balanced, or, where the page has no room
// left for it, at the top of the next page while the page fills up; no
// page stops short for a picture that did not fit on it.  Regions: above
// each picture, and at the foot of every page but the last; in each the
// left column's last line stands level with the right one's or one line
// lower.
TEST(QuillsetPictures, SpanningPicturesStandUnderLevelColumns) {
  auto spanDir = testsupport::binaryDir() / "test-artefacts" / "quillset" / "span";
  const std::string mat = "70-MATeng-web-Default.usfm";
  fs::remove_all(spanDir);
  fs::create_directories(spanDir / "tmpPics");
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "70-MATeng-web.usfm", spanDir / mat);
  pngfile::write(spanDir / "tmpPics" / "wide.png", 400, 300, 60, 140, 90);
  // every 23rd verse from the sixth, "here" and "after" in turn
  std::vector<std::pair<int, int>> verses;
  int chapter = 0;
  std::regex marker(R"(\\([cv]) (\d+))");
  auto text = readText(spanDir / mat);
  for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it) {
    if ((*it)[1] == "c") chapter = std::stoi((*it)[2]);
    else verses.emplace_back(chapter, std::stoi((*it)[2]));
  }
  std::string list;
  int pictures = 0;
  for (std::size_t i = 5; i < verses.size(); i += 23, ++pictures) {
    auto [c, v] = verses[i];
    auto at = std::to_string(c) + "." + std::to_string(v);
    const char* scales[] = {"0.35", "0.45", "0.55", "0.65"};
    list += "MAT " + at + " Picture " + at + "|src=\"wide.png\" size=\"span\" pgpos=\"" + (pictures % 2 ? "p" : "h") +
            "\" scale=\"" + scales[pictures % 4] + "\"\n";
  }
  testsupport::writeFile(spanDir / "span.piclist", list);
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = "span.piclist";
  // (hyphenation off: a column may not end in a broken word, which can
  // keep a column two lines longer than the other)
  keys["paragraph/ifnothyphenate"] = "";
  testsupport::writeFile(spanDir / "span.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({mat})}}));
  ASSERT_EQ(quillsetjob::runXetex(spanDir, "span"), 0) << readText(spanDir / "span.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(spanDir, "span"), 0);
  auto log = readText(spanDir / "span.log");
  EXPECT_EQ(log.find("pictures were used"), std::string::npos) << "a picture was not placed";
  EXPECT_EQ(int(picPages(readText(spanDir / "span.picpages")).size()), pictures);

  // Where each picture's top stands: page and bp from the page's top.
  const double sp = 72 / 72.27 / 65536, line = 12 * 72 / 72.27, pageHeight = 210 * 72 / 25.4;
  std::map<int, std::vector<std::pair<double, double>>> tops;  // page: (top, height)
  std::regex pgstart(R"(\\@pgstart\{(\d+)\})"), picstart(R"(\\@parpicstart\{[^}]*\}\{[^}]*\}\{-?\d+sp\}\{(-?\d+)sp\})"),
      picsize(R"(\\@parpicsize\{width\}\{\w+\}\{[\d.]+pt\}\{([\d.]+)pt\})");
  int page = 0;
  double top = 0;
  std::istringstream parlocs(readText(spanDir / "span.parlocs"));
  std::smatch m;
  for (std::string l; std::getline(parlocs, l);) {
    if (std::regex_search(l, m, pgstart)) page = std::stoi(m[1]);
    if (std::regex_search(l, m, picstart)) top = pageHeight - std::stod(m[1]) * sp;
    if (std::regex_search(l, m, picsize)) tops[page].emplace_back(top, std::stod(m[1]) * 72 / 72.27);
  }
  auto words = pdftext::pdfWords(spanDir / "span.pdf");
  int pages = 0;
  for (auto& w : words) pages = std::max(pages, w.page);
  int midPage = 0, regions = 0;
  std::vector<std::string> unlevel;
  for (int p = 1; p <= pages; ++p) {
    std::vector<std::tuple<double, double, bool>> bounds;  // from, to, above a picture
    double from = 40;
    for (auto [y, h] : tops[p]) {
      if (y > 90) ++midPage;
      bounds.emplace_back(from, y, true);
      from = y + h + line;
    }
    if (p < pages) bounds.emplace_back(from, pageHeight - 40, false);
    for (auto [a, b, above] : bounds) {
      double left = 0, right = 0;
      for (auto& w : words)
        if (w.page == p && std::abs(w.y1 - w.y0 - 10.03) < 0.1 && w.y0 > a && w.y1 < b)
          (w.x1 < w.pageWidth / 2 ? left : right) = std::max(w.x1 < w.pageWidth / 2 ? left : right, w.y1);
      if (left == 0 || right == 0) continue;
      ++regions;
      double d = (left - right) / line;
      if (d > 1.5 || d < -0.5)
        unlevel.push_back("p" + std::to_string(p) + (above ? " above a picture " : " foot ") + std::to_string(d));
    }
  }
  EXPECT_GT(midPage, pictures / 3) << "pictures under the columns of their page";
  EXPECT_GT(regions, pictures + pages / 2);
  EXPECT_TRUE(unlevel.empty()) << unlevel.size() << " of " << regions << ": " << unlevel.front();
}

// Pictures in a diglot: a picture listed with a column letter stands in
// that side's column, at its width; only the sides that \DiglotCaptions
// names caption their pictures.
TEST(QuillsetPictures, DiglotSidesHaveTheirOwnPictures) {
  auto dgDir = testsupport::binaryDir() / "test-artefacts" / "quillset" / "diglot-pictures";
  fs::remove_all(dgDir);
  fs::create_directories(dgDir / "tmpPics");
  pngfile::write(dgDir / "tmpPics" / "square.png", 300, 300, 60, 140, 90);
  pngfile::write(dgDir / "tmpPics" / "wide.png", 400, 300, 160, 40, 90);
  testsupport::writeFile(dgDir / "JON.usfm", R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Before the block the text runs as it always does in this book, on and on for a line or two more.
\polyglotcolumn L
\p
\v 2 Alpha begins the left side with a few words that run on for a while and on and on.
\polyglotcolumn R
\p
\v 2 Bravo begins the right side with words that run on and on for a while longer.
\polyglotendcols
\polyglotcolumn L
\p
\v 3 Charlie follows on the left.
\polyglotcolumn R
\p
\v 3 Delta follows on the right.
\polyglotendcols
)");
  testsupport::writeFile(dgDir / "dg.piclist",
                         "JONL 1.3 Left picture|src=\"square.png\" size=\"col\" pgpos=\"p\" scale=\"0.5\"\n"
                         "JONR 1.3 Right picture|src=\"wide.png\" size=\"col\" pgpos=\"p\" scale=\"0.8\"\n");
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = "dg.piclist";
  testsupport::writeFile(dgDir / "dg.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                     {"%\\snippets",
                                                      {"\\polyglotpages{LR}", "\\diglottrue", "\\def\\DiglotCaptions{R}"}}}));
  ASSERT_EQ(quillsetjob::runXetex(dgDir, "dg"), 0) << readText(dgDir / "dg.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dgDir, "dg"), 0);
  auto pics = picPages(readText(dgDir / "dg.picpages"));
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_EQ(pics[0].anchor, "JONL 1.3");
  EXPECT_EQ(pics[1].anchor, "JONR 1.3");
  // where each picture's left edge stands (\@parpicstart), in bp
  std::regex picstart(R"(\\@parpicstart\{(JON[LR]) [^}]*\}\{[^}]*\}\{(-?\d+)sp\}\{-?\d+sp\}\s*\\@parpicsize\{\w+\}\{\w+\}\{([\d.]+)pt\})");
  auto parlocs = readText(dgDir / "dg.parlocs");
  std::map<std::string, std::pair<double, double>> at;  // side: left edge, width
  for (std::sregex_iterator it(parlocs.begin(), parlocs.end(), picstart), end; it != end; ++it)
    at[(*it)[1]] = {std::stod((*it)[2]) * 72 / 72.27 / 65536, std::stod((*it)[3]) * 72 / 72.27};
  ASSERT_EQ(at.size(), 2u) << parlocs.substr(0, 2000);
  const double middle = 148 * 72 / 25.4 / 2;
  EXPECT_LT(at["JONL"].first + at["JONL"].second, middle) << "side L's picture in its column";
  EXPECT_GT(at["JONR"].first, middle) << "side R's picture in its column";
  auto text = run({"pdftotext", "-enc", "UTF-8", (dgDir / "dg.pdf").string(), "-"});
  EXPECT_NE(text.find("Right picture"), std::string::npos);
  EXPECT_EQ(text.find("Left picture"), std::string::npos) << "side L has no captions";
  // The block starts below the columns before it (the first paragraph of
  // the chapter keeps its first two lines together beside its number).
  double w = 0, h = 0;
  auto words = wordBoxes(dgDir / "dg.pdf", w, h);
  ASSERT_TRUE(words.count("always") && words.count("Alpha"));
  EXPECT_GT(words["Alpha"].front().y, words["always"].front().y + 8);
}

}  // namespace

// ---- a right-to-left side of a diglot ----

namespace {

// A diglot block of chapter 2, one side in English and one in made-up
// Hebrew words set right to left: side R in a job that reads from the
// left (R's hooks turn \RTLtrue on), or side L in a job that reads from
// the right (R's hooks turn it off again).  Each side drops its chapter
// number at the edge of its column where its lines start, the lines
// beside the number indented from that edge.
TEST(QuillsetDiglotRtl, EachSideDropsItsChapterNumberWhereItsLinesStart) {
  struct Case {
    std::string name;
    bool rtlJob;  // side L (and the job) right to left, side R left to right
  };
  for (const Case& c : {Case{"rtl-side", false}, Case{"rtl-job", true}}) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", "diglot-" + c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::vector<std::string> hebrew = {"\u05E1\u05E4\u05E8", "\u05D1\u05D9\u05EA", "\u05D9\u05DC\u05D3",
                                             "\u05E2\u05D9\u05E8", "\u05D3\u05E8\u05DA", "\u05E9\u05DE\u05E9",
                                             "\u05D9\u05E8\u05D7"};
    std::string english, rtl;
    for (int v = 1; v <= 4; ++v) {
      english += "\\v " + std::to_string(v) + " Alpha" + std::to_string(v) +
                 " starts the verse of the English side, and its words run on for a few lines of the column.\n";
      rtl += "\\v " + std::to_string(v);
      for (int i = 0; i < 16; ++i) rtl += " " + hebrew[static_cast<std::size_t>(v * 3 + i) % hebrew.size()];
      rtl += ".\n";
    }
    const std::string& left = c.rtlJob ? rtl : english;
    const std::string& right = c.rtlJob ? english : rtl;
    // (as the merge writes it: the chapter in a row of its own)
    testsupport::writeFile(dir / "JON.usfm", "\\id JON test\n\\h Jonah\n\\polyglotcolumn L\n\\c 2\n\\p\n"
                                             "\\polyglotcolumn R\n\\c 2\n\\p\n\\polyglotendcols\n"
                                             "\\polyglotcolumn L\n\\p\n" + left + "\\polyglotcolumn R\n\\p\n" + right +
                                                 "\\polyglotendcols\n");
    auto keys = quillsetjob::defaultKeys();
    const std::string side = c.rtlJob ? "" : "R";  // the faces of the Hebrew side
    std::vector<std::string> snippets = {
        "\\polyglotpages{LR}", "\\diglottrue", c.rtlJob ? "\\addToSideHooks{R}{\\RTLfalse}" : "\\addToSideHooks{R}{\\RTLtrue}",
        "\\def\\regular" + side + "{\"DejaVu Sans:script=hebr\"}", "\\def\\bold" + side + "{\"DejaVu Sans/B\"}",
        "\\def\\italic" + side + "{\"DejaVu Sans/I:script=hebr\"}",
        "\\def\\bolditalic" + side + "{\"DejaVu Sans/BI:script=hebr\"}"};
    if (c.rtlJob) {
      keys["document/ifrtl"] = "true";
      snippets.insert(snippets.end(), {"\\def\\regularR{\"TeX Gyre Pagella\"}", "\\def\\boldR{\"TeX Gyre Pagella/B\"}",
                                       "\\def\\italicR{\"TeX Gyre Pagella/I\"}",
                                       "\\def\\bolditalicR{\"TeX Gyre Pagella/BI\"}"});
    }
    quillsetjob::Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}, {"%\\snippets", snippets}};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    run({"pdftoppm", "-r", "60", "-png", "-f", "1", "-l", "1", (dir / "job.pdf").string(), (dir / "page").string()});
    auto words = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(words.empty());
    const double pageW = words.front().pageWidth, centre = pageW / 2, margin = 12 * 72 / 25.4;
    std::vector<pdftext::Word> drops;
    for (const auto& w : words)
      if (w.page == 1 && w.text == "2" && w.y1 - w.y0 > 15) drops.push_back(w);
    ASSERT_EQ(drops.size(), 2u) << "a dropped number in each side";
    // The sides stand in their columns as in any diglot, L at the left:
    // the Hebrew side is L in the right-to-left job.
    auto inHebrewColumn = [&](const pdftext::Word& w) { return c.rtlJob ? w.x1 < centre : w.x0 > centre; };
    ASSERT_NE(inHebrewColumn(drops[0]), inHebrewColumn(drops[1]));
    const pdftext::Word& rtlDrop = inHebrewColumn(drops[0]) ? drops[0] : drops[1];
    const pdftext::Word& ltrDrop = inHebrewColumn(drops[0]) ? drops[1] : drops[0];
    // The lines beside each number and below it: the Hebrew ones start at
    // the column's right edge, where the number stands, and those beside
    // it end left of it; the English ones the other way round.
    double besideRtl = 0, belowRtl = 0, besideLtr = pageW, belowLtr = pageW;
    for (const auto& w : words) {
      if (w.page != 1 || w.text == "2") continue;
      const pdftext::Word& drop = inHebrewColumn(w) ? rtlDrop : ltrDrop;
      bool beside = w.y0 > drop.y0 - 2 && w.y1 < drop.y1 + 2, below = w.y0 > drop.y1 + 2 && w.y0 < drop.y1 + 40;
      if (inHebrewColumn(w)) {
        if (beside) besideRtl = std::max(besideRtl, w.x1);
        if (below) belowRtl = std::max(belowRtl, w.x1);
      } else {
        if (beside) besideLtr = std::min(besideLtr, w.x0);
        if (below) belowLtr = std::min(belowLtr, w.x0);
      }
    }
    EXPECT_NEAR(rtlDrop.x1, belowRtl, 1.5) << "the Hebrew side's number at its column's right edge";
    EXPECT_GT(besideRtl, 0);
    EXPECT_LT(besideRtl, rtlDrop.x0) << "the Hebrew lines beside the number stand left of it";
    EXPECT_NEAR(ltrDrop.x0, belowLtr, 1.5) << "the English side's number at its column's left edge";
    EXPECT_GT(besideLtr, ltrDrop.x1) << "the English lines beside the number stand right of it";
    if (!c.rtlJob) {
      EXPECT_NEAR(ltrDrop.x0, margin, 2);
      EXPECT_NEAR(rtlDrop.x1, pageW - margin, 2);
    } else {
      EXPECT_NEAR(ltrDrop.x0, centre, 12) << "the English side in the right column";
      EXPECT_NEAR(rtlDrop.x1, centre, 12) << "the Hebrew side in the left column";
    }
  }
}

}  // namespace
