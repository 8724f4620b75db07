// Polyglot layouts of the macro package over the two pages of a spread,
// and the switch to a side's own setting of text (\zglot) in side
// introductions: typeset by XeTeX and xdvipdfmx, read back with pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "markweft/regex.h"
#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/output/finishing.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using pdftext::pdfWords;
using pdftext::Word;
using quillsetjob::Directives;

fs::path artefactDir(const std::string& name) { return testsupport::artefactDir("quillset", name); }

using quillsetjob::passOk;

// A verse number: digits only, set smaller than the text (6.6 bp high; the
// dropped chapter numbers are taller, the folios stand below the text).
bool isVerseNumber(const Word& w) {
  return !w.text.empty() && std::all_of(w.text.begin(), w.text.end(), ::isdigit) && w.y1 - w.y0 < 8 &&
         w.y1 < 560;
}

// The verse numbers of one page between x0 and x1, top down: their texts
// and tops.
std::vector<std::pair<std::string, double>> verseNumbers(const std::vector<Word>& words, int page, double x0,
                                                         double x1) {
  std::vector<std::pair<std::string, double>> out;
  for (const Word& w : words)
    if (w.page == page && isVerseNumber(w) && w.x0 >= x0 && w.x1 <= x1) out.emplace_back(w.text, w.y0);
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return out;
}

// WEB Ruth (L), the sample's Ruth (A) and ULT Ruth (R) merged verse by
// verse into "RUT.usfm" in dir, one block per verse, each verse's sides in
// the order `order` names them; false when the three do not have the same
// verses (86 blocks).
bool writeThreeRuths(const fs::path& dir, const std::string& order) {
  using quillsetjob::versePieces;
  std::map<char, std::vector<std::string>> sides = {
      {'L', versePieces(testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm"))},
      {'A', versePieces(testsupport::readFile(testsupport::sourceDir() / "data" / "sample" / "projects" / "WEB" /
                                              "08RUTWEB.SFM"))},
      {'R', versePieces(testsupport::readFile(testsupport::testdataDir() / "ult" / "08-RUT.usfm"))}};
  for (const auto& [side, pieces] : sides)
    if (pieces.size() != 86u) return false;
  std::string merged;
  for (std::size_t i = 0; i < 86u; ++i) {
    for (char s : order) merged += std::string("\\polyglotcolumn ") + s + "\n" + sides[s][i] + "\n";
    merged += "\\polyglotendcols\n";
  }
  testsupport::writeFile(dir / "RUT.usfm", merged);
  return true;
}

// WEB Ruth (L), the sample's Ruth (A) and ULT Ruth (R) merged verse by
// verse, laid out "LA,R": L and A share the left page of each spread (60
// and 40 per cent), R fills the right page.  Every page of the book comes
// in a spread (the first one even), each side's text stands on its own
// page, the verses of the two pages start level, and each page has the
// notes of its own sides at its foot.
TEST(QuillsetPolyglot, SpreadLayoutSetsEachPageWithItsOwnSidesInStep) {
  auto dir = artefactDir("polyglot-spread");
  ASSERT_TRUE(writeThreeRuths(dir, "LAR"));
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                  {"%\\snippets",
                   {"\\def\\DiglotLFraction{0.6}", "\\polyglotpages{LA,R}", "\\def\\DiglotAFraction{0.4}",
                    "\\def\\DiglotRFraction{1}", "\\diglottrue"}}};
  auto keys = quillsetjob::defaultKeys();
  keys["header/oddcenter"] = keys["header/evencenter"] = "\\rangerefR";  // side R's verses between L's
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  passOk(dir, "job");
  std::string log = testsupport::readFile(dir / "job.log");
  EXPECT_EQ(log.find("not supported"), std::string::npos);
  EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos);

  auto words = pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  int pages = 0;
  std::map<int, int> textOn;  // words per page
  for (const Word& w : words) {
    pages = std::max(pages, w.page);
    ++textOn[w.page];
  }
  // A5: the text block 12 mm in from each side, columns 10 bp apart.
  const double left = 12 * 72 / 25.4, right = (148 - 12) * 72 / 25.4, gap = 10 * 72 / 72.27;
  const double splitLA = left + 0.6 * (right - left - gap) + gap / 2;
  EXPECT_EQ(textOn.count(1), 0u) << "the first spread starts on page 2, page 1 is left blank";
  EXPECT_EQ(pages % 2, 1) << "the book ends with a whole spread";
  ASSERT_GE(pages, 9);
  // Each side on its page: WEB's and the sample's "Chilion" on left pages,
  // in their columns; ULT's "Kilion" on right pages; the notes likewise
  // ("proper Name" in WEB's notes, "acquaintance" in ULT's).
  int chilionL = 0, chilionA = 0, kilion = 0, proper = 0, acquaintance = 0;
  for (const Word& w : words) {
    bool even = w.page % 2 == 0;
    if (w.text.starts_with("Chilion")) {
      EXPECT_TRUE(even) << "page " << w.page;
      ++(w.x1 < splitLA ? chilionL : chilionA);
    }
    if (w.text.starts_with("Kilion")) {
      EXPECT_FALSE(even) << "page " << w.page;
      ++kilion;
    }
    if (w.text == "proper") {
      EXPECT_TRUE(even) << "page " << w.page;
      ++proper;
    }
    if (w.text == "acquaintance") {
      EXPECT_FALSE(even) << "page " << w.page;
      ++acquaintance;
      EXPECT_GT(w.y0, 450) << "at the foot of the page";
    }
  }
  EXPECT_EQ(chilionL, 3);
  EXPECT_EQ(chilionA, 3);
  EXPECT_EQ(kilion, 3);
  EXPECT_EQ(proper, 2);  // (L's and A's)
  EXPECT_EQ(acquaintance, 1);
  // In step: on every spread the verses of L, A and R start at the same
  // heights, one for one.
  int level = 0;
  for (int p = 2; p + 1 <= pages; p += 2) {
    SCOPED_TRACE("pages " + std::to_string(p) + " and " + std::to_string(p + 1));
    auto l = verseNumbers(words, p, 0, splitLA), a = verseNumbers(words, p, splitLA, 500),
         r = verseNumbers(words, p + 1, 0, 500);
    ASSERT_EQ(l.size(), r.size());
    ASSERT_EQ(a.size(), r.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_EQ(l[i].first, r[i].first);
      EXPECT_EQ(a[i].first, r[i].first);
      EXPECT_NEAR(l[i].second, r[i].second, 0.5) << "verse " << r[i].first;
      EXPECT_NEAR(a[i].second, r[i].second, 0.5) << "verse " << r[i].first;
      ++level;
    }
  }
  // The heads of both pages of a spread: L's first and last verses at the
  // sides, R's range between them, which starts where L's does (the rows
  // are in step), page after page.
  for (int p = 4; p <= pages; ++p) {
    std::vector<Word> head;
    for (const Word& w : words)
      if (w.page == p && w.y1 < 40) head.push_back(w);
    std::sort(head.begin(), head.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
    ASSERT_EQ(head.size(), 6u) << "page " << p;
    EXPECT_EQ(head[2].text, head[0].text);
    EXPECT_TRUE(head[3].text.starts_with(head[1].text + "\u2013")) << "page " << p << ": " << head[1].text
                                                                     << " but R from " << head[3].text;
  }
  EXPECT_EQ(level, 85 - 4) << "every verse but each chapter's first (beside its dropped number)";
}

// Side introductions as the diglot job writes them: each side's
// introduction file read after "\zglot|<side>\*", then "\zglot|\*".  A
// division the book list prints on the primary side is followed by the
// same division of side R, set in R's own way: its faces and size, its own
// stylesheet's paragraph size, its hooks (R reads from the right); then
// the text goes on in the primary's setting.  Each side keeps its own
// division of an id.
TEST(QuillsetPolyglot, SideIntroductionsSwitchToTheirSide) {
  auto dir = artefactDir("polyglot-intro");
  testsupport::writeFile(dir / "job_INT.SFM", "\\id INT primary\n\\periph NT Introduction|id=\"intnt\"\n"
                                              "\\ip Alpha opens the primary introduction in its own face.\n");
  testsupport::writeFile(dir / "job_INTR.SFM", "\\id INT secondary\n\\periph NT Introduction|id=\"intnt\"\n"
                                               "\\ip Bravo opens the second side's introduction, which runs on "
                                               "from the right over more than one line of the page.\n");
  testsupport::writeFile(dir / "sideR.sty", "\\Marker ip\n\\FontSize 14\n");
  testsupport::writeFile(dir / "JON.usfm", "\\id JON test\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Charlie follows in the book.\n");
  auto keys = quillsetjob::defaultKeys();
  keys["project/intfile"] =
      "\\diglottrue\\zglot|L\\*\\lmoxfile{job_INT.SFM}\\zglot|R\\*\\lmoxfile{job_INTR.SFM}\\zglot|\\*";
  std::vector<std::string> books = quillsetjob::bookList({"JON.usfm"});
  books.insert(books.begin() + 1, {"\\zglot|L\\*", "\\prepusfm\\zgetperiph|intnt\\*\\unprepusfm", "\\diglottrue"});
  Directives d = {{"%\\lmoxfile", books},
                  {"%\\snippets",
                   {"\\polyglotpages{LR}", "\\addToSideHooks{L}{\\RTLfalse}", "\\stylesheetR{sideR.sty}",
                    "\\def\\regularR{\"DejaVu Serif\"}", "\\FontSizeUnitR=0.83333333pt",
                    "\\addToSideHooks{R}{\\RTLtrue}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  passOk(dir, "job");
  std::string log = testsupport::readFile(dir / "job.log");
  EXPECT_EQ(log.find("not supported"), std::string::npos);
  auto words = pdfWords(dir / "job.pdf");
  std::map<std::string, Word> at;
  for (const Word& w : words) at.emplace(w.text, w);
  for (auto t : {"Alpha", "Bravo", "Charlie", "runs", "from", "page."}) ASSERT_TRUE(at.count(t)) << t;
  // The primary's division, then side R's under it.
  EXPECT_GT(at["Bravo"].y0, at["Alpha"].y1);
  EXPECT_EQ(at.count("Bravo"), 1u);
  // R's paragraph in its stylesheet's 14 pt (twelfths of 10 pt): its lines
  // 14 pt apart, where the primary's stand 12 pt apart.
  const double bp = 72 / 72.27;
  EXPECT_NEAR(at["page."].y0 - at["runs"].y0, 14 * bp, 0.3);
  EXPECT_NEAR(at["Charlie"].y1 - at["Charlie"].y0, at["Alpha"].y1 - at["Alpha"].y0, 0.2);
  // Right to left: Bravo at the right of its first line, the paragraph's
  // last line starting at the right ("from", its last word "page." to the
  // left of it); the primary's text after it reads from the left again.
  const double left = 12 * 72 / 25.4, right = (148 - 12) * 72 / 25.4;
  EXPECT_GT(at["Bravo"].x1, right - 30) << "R's first word at the right edge";
  EXPECT_GT(at["from"].x1, right - 1) << "R's last line starts at the right";
  EXPECT_LT(at["page."].x1, at["from"].x0);
  EXPECT_LT(at["Alpha"].x0, left + 30);
  EXPECT_LT(at["Charlie"].x0, left + 40) << "the book reads from the left again";
  // The face: R's words in DejaVu Serif, the others not.
  std::string fonts = vellumix::checkoutput({"pdffonts", (dir / "job.pdf").string()});
  EXPECT_NE(fonts.find("DejaVuSerif"), std::string::npos) << fonts;
}

// A side with a background colour on the right page of a spread ("L,R"):
// after finishing, its shade stands behind its column on that page only,
// from the block's first row to its last.  The right page is the odd one,
// or the even one in a book bound on the right.
TEST(QuillsetPolyglot, SpreadSideShadeOnItsOwnPage) {
  for (bool rightBound : {false, true}) {
    SCOPED_TRACE(rightBound ? "bound on the right" : "bound on the left");
    auto dir = artefactDir(rightBound ? "polyglot-spread-shade-rtl" : "polyglot-spread-shade");
    testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\polyglotcolumn L
\c 1
\p
\v 1 Alpha begins the left side with a few words that run on for a while and longer still, over lines.
\polyglotcolumn R
\c 1
\p
\v 1 Bravo begins the right side.
\p
\v 2 Charlie ends it with a short line.
\polyglotendcols
)");
    Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                    {"%\\snippets",
                     {"\\def\\DiglotLFraction{1}", "\\polyglotpages{L,R}", "\\def\\DiglotRFraction{1}",
                      "\\diglottrue", "\\SetDiglotBGColour{R}{1 0.85 0.7}{}"}}};
    auto keys = quillsetjob::defaultKeys();
    keys["cover/rtlbookbinding"] = rightBound ? "true" : "false";
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    passOk(dir, "job");
    vellumix::FinishingRequest req;
    req.outfname = dir / "job.tex";
    req.pdffile = dir / "job.pdf";
    vellumix::FinishingResult done = vellumix::procpdf(req);
    ASSERT_FALSE(done.failure) << *done.failure;
    std::map<std::string, Word> at;
    for (auto& w : pdfWords(req.pdffile)) at.emplace(w.text, w);
    for (auto t : {"Alpha", "Bravo", "Charlie"}) ASSERT_TRUE(at.count(t)) << t;
    const int leftPage = rightBound ? 3 : 2, rightPage = rightBound ? 2 : 3;
    EXPECT_EQ(at["Alpha"].page, leftPage);
    EXPECT_EQ(at["Bravo"].page, rightPage);
    EXPECT_NEAR(at["Alpha"].y0, at["Bravo"].y0, 0.5) << "the block starts level on both pages";
    auto shaded = [&](int page, double x0, double y0, double x1, double y1) {
      pagepixels::Page p = pagepixels::render(req.pdffile, page, 72, false, dir / ("rgb-" + std::to_string(page)));
      int hit = 0, n = 0;
      for (int y = std::max(0, int(y0)); y < std::min(p.height, int(y1)); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(p.width, int(x1)); ++x, ++n) {
          std::size_t i = (std::size_t(y) * p.width + std::size_t(x)) * 3;
          auto c = [&](int k) { return static_cast<unsigned char>(p.pixels[i + k]); };
          hit += std::abs(c(0) - 255) <= 3 && std::abs(c(1) - 217) <= 3 && std::abs(c(2) - 178) <= 3;
        }
      return n ? double(hit) / n : 0.0;
    };
    const double right = (148 - 12) * 72 / 25.4;
    // Past the ends of R's short lines, up to the column's edge: shaded;
    // the whole left page: not.
    for (auto [first, last] : {std::pair{"Bravo", "side."}, {"Charlie", "line."}}) {
      Word end{};
      for (auto& w : pdfWords(req.pdffile))
        if (w.text == last && w.page == rightPage) end = w;
      ASSERT_EQ(end.page, rightPage) << last;
      EXPECT_GT(shaded(rightPage, end.x1 + 2, at[first].y0 + 1, right - 1, at[first].y1 - 1), 0.95) << last;
    }
    EXPECT_EQ(shaded(leftPage, 0, 0, 420, 595), 0.0);
  }
}

// The order of the letters of a page's layout is the order of its texts
// across the page: "RL" sets side R at the left, L at the right.
TEST(QuillsetPolyglot, LayoutOrderIsTheOrderAcrossThePage) {
  auto dir = artefactDir("polyglot-order");
  testsupport::writeFile(dir / "JON.usfm", R"(\id JON test
\h Jonah
\polyglotcolumn L
\c 1
\p
\v 1 Alpha stands on the primary side.
\polyglotcolumn R
\c 1
\p
\v 1 Bravo stands on the second side.
\polyglotendcols
)");
  for (std::string layout : {"LR", "RL"}) {
    SCOPED_TRACE(layout);
    Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                    {"%\\snippets", {"\\polyglotpages{" + layout + "}", "\\diglottrue"}}};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
    passOk(dir, "job");
    std::map<std::string, Word> at;
    for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
    ASSERT_TRUE(at.count("Alpha") && at.count("Bravo"));
    EXPECT_EQ(at["Alpha"].page, at["Bravo"].page);
    EXPECT_NEAR(at["Alpha"].y0, at["Bravo"].y0, 0.5);
    const Word& first = layout == "LR" ? at["Alpha"] : at["Bravo"];
    const Word& second = layout == "LR" ? at["Bravo"] : at["Alpha"];
    EXPECT_LT(first.x1, second.x0);
  }
}

// WEB Ruth 1-2 without its footnotes, cut at its verse numbers (the text
// before verse 1 first).
std::vector<std::string> ruthVersesWithoutNotes() {
  std::string book = testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm");
  static const markweft::Regex notes(R"(\\f [\s\S]*?\\f\*)"), verse(R"(\\v \d+ )");
  return verse.split(notes.sub(book.substr(0, book.find("\\c 3")), ""));
}

// Ruth's verses merged verse by verse, "L" and "R", each verse's words
// marked ("sl<n>" on the left, "vx<n>" on the right) and followed by what
// `extraL` and `extraR` give for that verse (a picture, a note).
std::string ruthMergedWithExtras(const std::vector<std::string>& text, const std::map<std::size_t, std::string>& extraL,
                                 const std::map<std::size_t, std::string>& extraR) {
  auto extra = [](const std::map<std::size_t, std::string>& m, std::size_t k) {
    auto it = m.find(k);
    return it == m.end() ? std::string() : it->second;
  };
  std::string merged = "\\polyglotcolumn L\n" + text[0] + "\\polyglotcolumn R\n" + text[0] + "\\polyglotendcols\n";
  for (std::size_t k = 1; k < text.size(); ++k) {
    std::string n = std::to_string(k);
    merged += "\\polyglotcolumn L\n\\v " + n + " sl" + n + " " + extra(extraL, k) + text[k] +
              "\\polyglotcolumn R\n\\v " + n + " vx" + n + " " + extra(extraR, k) + text[k] + "\\polyglotendcols\n";
  }
  return merged;
}

// Ruth's verses merged verse by verse, "L" and "R", each verse's words
// marked ("sl<n>" on the left, "vx<n>" on the right), with a note of half a
// line in every third verse of L ("nl<n>") and one of most of a line in
// every second verse of R ("nx<n>").
std::string ruthMergedWithNotesOnBothSides(const std::vector<std::string>& text) {
  std::string merged = "\\polyglotcolumn L\n" + text[0] + "\\polyglotcolumn R\n" + text[0] + "\\polyglotendcols\n";
  for (std::size_t k = 1; k < text.size(); ++k) {
    std::string n = std::to_string(k);
    std::string noteL = k % 3 ? " " : " \\f + \\ft nl" + n + " is a note of the left side, of about half a line.\\f* ";
    std::string noteR =
        k % 2 ? " " : " \\f + \\ft nx" + n + " is a note of the right side that runs on for most of a line.\\f* ";
    merged += "\\polyglotcolumn L\n\\v " + n + " sl" + n + noteL + text[k] + "\\polyglotcolumn R\n\\v " + n + " vx" +
              n + noteR + text[k] + "\\polyglotendcols\n";
  }
  return merged;
}

// Ruth merged with notes on both sides (ruthMergedWithNotesOnBothSides),
// printed in `dir` with `snippets`: nothing overfull, and every note on
// the page of its verse.  The print's words, the words by their text, and
// its pages.
struct BothSidesPrint {
  std::vector<Word> words;
  std::map<std::string, Word> at;
  int pages = 0;
};
BothSidesPrint printRuthWithNotesOnBothSides(const fs::path& dir, const std::vector<std::string>& snippets) {
  std::vector<std::string> text = ruthVersesWithoutNotes();
  testsupport::writeFile(dir / "RUT.usfm", ruthMergedWithNotesOnBothSides(text));
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})}, {"%\\snippets", snippets}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  BothSidesPrint r;
  passOk(dir, "job");
  EXPECT_EQ(testsupport::readFile(dir / "job.log").find("Overfull \\vbox"), std::string::npos);
  r.words = pdfWords(dir / "job.pdf");
  for (const Word& w : r.words) r.at.emplace(w.text, w), r.pages = std::max(r.pages, w.page);
  for (std::size_t k = 1; k < text.size(); ++k) {
    std::string n = std::to_string(k);
    EXPECT_TRUE(r.at.count("vx" + n) && r.at.count("sl" + n)) << n;
    if (k % 3 == 0) EXPECT_EQ(r.at["nl" + n].page, r.at["sl" + n].page) << "the note of L's verse " << n;
    if (k % 2 == 0) EXPECT_EQ(r.at["nx" + n].page, r.at["vx" + n].page) << "the note of R's verse " << n;
  }
  return r;
}

// From the rows' last line to the first note line on `page` (bp): lines of
// text are 10 bp high in the PDF's boxes, the notes' 8.4 bp.
double gapAboveNotes(const std::vector<Word>& words, int page) {
  const double foot = 210 * 72 / 25.4 - 1.25 * 12 * 72 / 25.4;
  double rows = 0, notesTop = 1000;
  for (const Word& w : words)
    if (w.page == page && w.y0 > 40 && w.y1 < foot + 2 && w.y1 - w.y0 > 9.5) rows = std::max(rows, w.y1);
  for (const Word& w : words)
    if (w.page == page && w.y0 > rows && w.y1 - w.y0 > 8 && w.y1 - w.y0 < 9) notesTop = std::min(notesTop, w.y0);
  return notesTop - rows;
}

// Where the right page's notes are taller than the left page's (here the
// left has none), the rows of both pages stop above them, and every note
// stands on the page of its verse: the page builder counts the right
// page's notes as it counts the left page's.
TEST(QuillsetPolyglot, SpreadNotesStayWithTheirVerses) {
  auto dir = artefactDir("polyglot-spread-notes");
  std::vector<std::string> left = ruthVersesWithoutNotes();
  std::string merged = "\\polyglotcolumn L\n" + left[0] + "\\polyglotcolumn R\n" + left[0] + "\\polyglotendcols\n";
  for (std::size_t k = 1; k < left.size(); ++k) {
    std::string n = std::to_string(k);
    merged += "\\polyglotcolumn L\n\\v " + n + " " + left[k] + "\\polyglotcolumn R\n\\v " + n + " vx" + n +
              " \\f + \\ft nx" + n + " is a long note of the right side that runs on, long enough to fill a good "
              "part of a line and more besides.\\f* " + left[k] + "\\polyglotendcols\n";
  }
  testsupport::writeFile(dir / "RUT.usfm", merged);
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                  {"%\\snippets",
                   {"\\def\\DiglotLFraction{1}", "\\polyglotpages{L,R}", "\\def\\DiglotRFraction{1}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  passOk(dir, "job");
  std::map<std::string, Word> at;
  double lowestText = 0;
  for (auto& w : pdfWords(dir / "job.pdf")) at.emplace(w.text, w);
  int checked = 0;
  for (std::size_t k = 1; k < left.size(); ++k) {
    std::string n = std::to_string(k);
    ASSERT_TRUE(at.count("vx" + n) && at.count("nx" + n)) << n;
    EXPECT_EQ(at["nx" + n].page, at["vx" + n].page) << "the note of verse " << n;
    EXPECT_EQ(at["vx" + n].page % 2, 1) << "side R on the right pages";
    lowestText = std::max(lowestText, at["vx" + n].y1);
    ++checked;
  }
  EXPECT_GT(checked, 40);
  EXPECT_LT(lowestText, 560.0);
}

// A picture's box on its page from the records of the .parlocs file, in
// bp from the page's top left (A5 pages).
struct Pic {
  std::string anchor;
  int page;
  double x0, y0, x1, y1;
};
std::vector<Pic> pictureBoxes(const std::string& parlocs) {
  const double sp = 72 / 72.27 / 65536, pageHeight = 210 * 72 / 25.4;
  static const markweft::Regex pgstart(R"(\\@pgstart\{(\d+)\})"),
      start(R"(\\@parpicstart\{([^}]*)\}\{[^}]*\}\{(-?\d+)sp\}\{(-?\d+)sp\})"),
      size(R"(\\@parpicsize\{\w+\}\{\w+\}\{([\d.]+)pt\}\{([\d.]+)pt\})");
  std::vector<Pic> out;
  int page = 0;
  std::string anchor;
  double x = 0, top = 0;
  std::istringstream in(parlocs);
  for (std::string l; std::getline(in, l);) {
    if (auto m = pgstart.search(l)) page = std::stoi(m->group(1));
    if (auto m = start.search(l))
      anchor = m->group(1), x = std::stod(m->group(2)) * sp, top = pageHeight - std::stod(m->group(3)) * sp;
    if (auto m = size.search(l))
      out.push_back({anchor, page, x, top, x + std::stod(m->group(1)) * 72 / 72.27,
                     top + std::stod(m->group(2)) * 72 / 72.27});
  }
  return out;
}

// Ruth 1-2 laid out "L,R", side R's pictures and study notes among its
// verses (a picture at the top of the page, one at its foot, one on a page
// of its own), side L's a smaller picture at the top and a study note of
// its own.  Each side's pictures and study notes stand on the page of that
// side, beside the verse they belong to; the rows of both pages stay level
// (the page whose top picture is the shorter leaves the same room); no
// text stands on a picture; a picture on a page of its own follows the
// spread instead of coming between its two pages.  The right page is the
// odd one, or the even one in a book bound on the right.
TEST(QuillsetPolyglot, SpreadPicturesAndStudyNotesStandOnTheirSidesPage) {
  std::vector<std::string> text = ruthVersesWithoutNotes();
  ASSERT_EQ(text.size(), 46u);
  const std::map<std::size_t, std::string> extraR = {
      {5, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"t\"\\fig* "},
      {9, "\\ef - \\ft stx9 is a study note of the right side.\\ef* "},
      {14, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"b\"\\fig* "},
      {30, "\\ef - \\ft stx30 is a study note of the right side.\\ef* "},
      {33, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"t\"\\fig* "},
      {40, "\\fig|src=\"pic.pdf\" size=\"page\"\\fig* "}};
  const std::map<std::size_t, std::string> extraL = {
      {20, "\\ef - \\ft stl20 is a study note of the left side.\\ef* "},
      {24, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"t\" scale=\"0.5\"\\fig* "},
      {33, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"t\" scale=\"0.7\"\\fig* "}};
  std::string merged = ruthMergedWithExtras(text, extraL, extraR);
  for (bool rightBound : {false, true}) {
    SCOPED_TRACE(rightBound ? "bound on the right" : "bound on the left");
    auto dir = artefactDir(rightBound ? "polyglot-spread-pics-rtl" : "polyglot-spread-pics");
    ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir, 2));
    testsupport::writeFile(dir / "RUT.usfm", merged);
    Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                    {"%\\snippets",
                     {"\\def\\DiglotLFraction{1}", "\\polyglotpages{L,R}", "\\def\\DiglotRFraction{1}",
                      "\\diglottrue"}}};
    auto keys = quillsetjob::defaultKeys();
    keys["cover/rtlbookbinding"] = rightBound ? "true" : "false";
    keys["noterules/study"] =
        "\\def\\StudyNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\StudyNoteRuleRightIndent{\\hss}\n"
        "\\def\\StudyNoteRuleThickness{0.4 pt}\n\\def\\StudyNoteRuleWidth{1.00}\n"
        "\\def\\BelowStudyNoteRuleSpace{0.0 pt}\n\\AboveStudyNoteSpace=4.0 pt";
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    passOk(dir, "job");
    std::string log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("MISSING IMAGE"), std::string::npos);
    EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos);

    auto words = pdfWords(dir / "job.pdf");
    std::map<std::string, Word> at;
    for (const Word& w : words) at.emplace(w.text, w);
    auto isRight = [&](int page) { return (page % 2 == 1) != rightBound; };
    // Every verse of each side on a page of that side, the rows of the two
    // pages of its spread level.
    for (std::size_t k = 1; k < text.size(); ++k) {
      std::string n = std::to_string(k);
      ASSERT_TRUE(at.count("vx" + n) && at.count("sl" + n)) << n;
      const Word &r = at["vx" + n], &l = at["sl" + n];
      EXPECT_TRUE(isRight(r.page)) << "verse " << n << " of R on page " << r.page;
      EXPECT_FALSE(isRight(l.page)) << "verse " << n << " of L on page " << l.page;
      EXPECT_EQ(std::max(l.page, r.page) - std::min(l.page, r.page), 1) << "verse " << n;
      EXPECT_EQ(std::min(l.page, r.page) % 2, 0) << "verse " << n << ": a spread starts on an even page";
      EXPECT_NEAR(l.y0, r.y0, 0.5) << "verse " << n;
    }
    // The study notes at the foot of their verses' pages.
    for (auto [note, verseWord] : {std::pair{"stx9", "vx9"}, {"stx30", "vx30"}, {"stl20", "sl20"}}) {
      ASSERT_TRUE(at.count(note)) << note;
      EXPECT_EQ(at[note].page, at[verseWord].page) << note;
      for (const Word& w : words)
        if (w.page == at[note].page && (w.text.starts_with("vx") || w.text.starts_with("sl"))) {
          EXPECT_LT(w.y1, at[note].y0) << note << " below " << w.text;
        }
    }
    // The pictures on their sides' pages: at the top or the foot of the
    // page of their verse's spread (or of the next one), the one of a page
    // of its own after the spread of its verse; no word on any of them.
    // (L's pictures are the narrower ones)
    auto pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
    ASSERT_EQ(pics.size(), 6u);
    const double top = 1.33 * 12 * 72 / 25.4, foot = 210 * 72 / 25.4 - 1.25 * 12 * 72 / 25.4;
    for (const Pic& p : pics) {
      SCOPED_TRACE(p.anchor + " on page " + std::to_string(p.page));
      // (the verses are numbered on through chapter 2)
      std::string v = p.anchor.substr(p.anchor.find('.') + 1);
      bool ofL = p.x1 - p.x0 < 300;
      int versePage = at[(ofL ? "sl" : "vx") + v].page;
      if (p.anchor == "RUT 2.40") {  // size="page"
        EXPECT_GT(p.page, std::max(at["sl" + v].page, at["vx" + v].page)) << "after the spread";
        continue;
      }
      EXPECT_NE(isRight(p.page), ofL);
      EXPECT_GE(p.page, versePage);
      EXPECT_LE(p.page, versePage + 2);
      EXPECT_GT(p.y0, top - 20);
      EXPECT_LT(p.y1, foot);
      for (const Word& w : words)
        if (w.page == p.page) {
          EXPECT_FALSE(w.x1 > p.x0 && w.x0 < p.x1 && w.y1 > p.y0 && w.y0 < p.y1) << w.text << " on a picture";
        }
    }
    // Verse 33's pictures, one at the top of each page of a spread: the
    // rows of that spread still run down to the foot (less than three
    // lines short of it), as the page builder, which counts both pictures,
    // would not have them.
    std::vector<int> both;
    for (const Pic& p : pics)
      if (p.anchor == "RUT 2.33") both.push_back(p.page);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(std::min(both[0], both[1]) % 2, 0);
    EXPECT_EQ(std::abs(both[0] - both[1]), 1);
    for (int page : both) {
      double lowest = 0;
      for (const Word& w : words)
        if (w.page == page && w.y1 < foot + 2) lowest = std::max(lowest, w.y1);
      EXPECT_GT(lowest, foot - 3 * 12) << "page " << page;
    }
  }
}

// Ruth 1-2 laid out "L,R" with notes on both sides (every third verse of
// L, every second of R): the page builder counts the notes of both pages,
// where the rows need room for the taller of the two notes blocks only,
// so the page is made again with the difference.  Every note stays on the
// page of its verse, and on each spread but the book's last the rows run
// down to the taller notes block (less than 36 bp from the rows' last
// line to its first line: the space the page leaves over notes and less
// than a line; counted twice, the notes left the rows more than five
// lines short).
TEST(QuillsetPolyglot, SpreadWithNotesOnBothPagesRunsDownToTheNotes) {
  auto dir = artefactDir("polyglot-spread-bothnotes");
  auto [words, at, pages] = printRuthWithNotesOnBothSides(
      dir, {"\\def\\DiglotLFraction{1}", "\\polyglotpages{L,R}", "\\def\\DiglotRFraction{1}", "\\diglottrue"});
  for (int k = 1; at.count("sl" + std::to_string(k)); ++k) {
    std::string n = std::to_string(k);
    EXPECT_NEAR(at["sl" + n].y0, at["vx" + n].y0, 0.5) << "verse " << n;
  }
  int spreads = 0;
  for (int p = 2; p + 1 < pages; p += 2) {
    EXPECT_LT(std::min(gapAboveNotes(words, p), gapAboveNotes(words, p + 1)), 36) << "pages " << p << " and " << p + 1;
    ++spreads;
  }
  EXPECT_GE(spreads, 2);
}

// WEB Ruth (L, a fifth of the width), ULT Ruth (R) and the sample's Ruth
// (A, half the width) merged verse by verse, three texts on each page, the
// footnotes' callers running on over the pages.  L's lines are the
// shortest, so within a verse A's caller often stands rows above L's and
// its note comes first at the foot: the callers are given in the order
// the notes stand at the feet of the pages (not in the order the sides
// were set, L's first), so that at every foot they read a, b, c... and on
// from page to page, each note on its caller's page.
TEST(QuillsetPolyglot, ThreeTextsNotesReadInTheirCallersOrder) {
  auto dir = artefactDir("polyglot-three-notes");
  ASSERT_TRUE(writeThreeRuths(dir, "LRA"));
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                  {"%\\snippets",
                   {"\\def\\DiglotLFraction{0.2}", "\\polyglotpages{LRA}", "\\def\\DiglotRFraction{0.3}",
                    "\\def\\DiglotAFraction{0.5}", "\\diglottrue"}}};
  auto keys = quillsetjob::defaultKeys();
  keys["notes/fnresetcallers"] = "%";  // callers run on over the pages
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  quillsetjob::settledPasses(dir, 5);
  auto words = pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  // Callers: single small letters (the text's are 10 bp high, the notes'
  // 8.4 bp, the callers less than 7 bp).  Those at the foot start the
  // notes; those above stand in the text.
  const double foot = 210 * 72 / 25.4 - 14 * 72 / 25.4;
  // (callers side by side in the text read as one word: "qr")
  auto isCaller = [](const Word& w) {
    return !w.text.empty() && w.y1 - w.y0 < 7.5 &&
           std::all_of(w.text.begin(), w.text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  };
  std::map<int, double> notesTop;  // the top of each page's notes
  for (const Word& w : words)
    if (w.y0 > 40 && w.y1 - w.y0 > 8 && w.y1 - w.y0 < 9 && w.y1 < foot + 20) {  // (not the heads)
      auto [it, fresh] = notesTop.emplace(w.page, w.y0);
      if (!fresh) it->second = std::min(it->second, w.y0);
    }
  std::vector<Word> atFoot;
  std::map<std::string, int> inText;
  for (const Word& w : words)
    if (isCaller(w)) {
      if (notesTop.count(w.page) && w.y0 >= notesTop[w.page] - 2) atFoot.push_back(w);
      else
        for (char c : w.text) inText[std::string(1, c)] = w.page;
    }
  // (in reading order: page, line, then from the left)
  std::sort(atFoot.begin(), atFoot.end(), [](const Word& a, const Word& b) {
    return std::tuple(a.page, std::lround(a.y0), a.x0) < std::tuple(b.page, std::lround(b.y0), b.x0);
  });
  std::string order;
  for (const Word& w : atFoot) order += w.text;
  EXPECT_EQ(order, "abcdefghijklmnopqrstu") << "the notes' callers as they stand at the feet, page by page";
  for (const Word& w : atFoot) {
    EXPECT_EQ(inText[w.text], w.page) << "note " << w.text << " on the page of its caller";
  }
}

// Ruth 1-2 merged verse by verse, the two texts side by side on each page
// ("LR"), each text a column picture at the foot of its column (L's in
// verse 7, R's in verse 12, "bl" and "br", and one more of R's listed
// for the picture list's right column): each picture stands in its own
// text's column and the other text's lines of its verse go on beside it (before, the
// picture stood at the page's foot across the rows of both texts, the
// other column empty beside it and the page short by the picture's
// height); no word stands on a picture, and every page but the last runs
// down to within two lines of the lowest page's last line.
TEST(QuillsetPolyglot, AColumnPictureOfOneTextLeavesTheOtherTextGoingOnBesideIt) {
  std::vector<std::string> text = ruthVersesWithoutNotes();
  ASSERT_EQ(text.size(), 46u);
  const std::map<std::size_t, std::string> extraL = {{7, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"bl\"\\fig* "}};
  const std::map<std::size_t, std::string> extraR = {{12, "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"br\"\\fig* "}};
  std::string merged = ruthMergedWithExtras(text, extraL, extraR);
  auto dir = artefactDir("diglot-verse-pics");
  ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir, 2));
  testsupport::writeFile(dir / "RUT.usfm", merged);
  // (the list's picture anchored at verse 30 without a side, for the right
  // column)
  fs::copy_file(dir / "pic.pdf", dir / "tmpPics" / "listed.pdf", fs::copy_options::overwrite_existing);
  testsupport::writeFile(dir / "job.piclist", "RUT 2.30 Listed|src=\"listed.pdf\" size=\"col\" pgpos=\"br\"\n");
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = "job.piclist";
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  passOk(dir, "job");
  EXPECT_EQ(testsupport::readFile(dir / "job.log").find("MISSING IMAGE"), std::string::npos);

  auto words = pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  const double mid = words.front().pageWidth / 2, line = 12 * 72 / 72.27;
  auto pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
  ASSERT_EQ(pics.size(), 3u);
  for (const Pic& p : pics) {
    SCOPED_TRACE(p.anchor + " on page " + std::to_string(p.page));
    bool right = p.anchor != "RUT 1.7";
    EXPECT_EQ((p.x0 + p.x1) / 2 > mid, right) << "in its own text's column";
    std::set<int> beside;  // the other text's lines beside the picture
    for (const Word& w : words) {
      if (w.page != p.page) continue;
      EXPECT_FALSE(w.x1 > p.x0 && w.x0 < p.x1 && w.y1 > p.y0 && w.y0 < p.y1) << w.text << " on a picture";
      if (((w.x0 + w.x1) / 2 > mid) != right && w.y0 > p.y0 && w.y1 < p.y1) beside.insert(int(w.y1));
    }
    EXPECT_GE(beside.size(), 2u) << "lines of the other text beside the picture";
  }
  int last = 0;
  for (const Word& w : words) last = std::max(last, w.page);
  std::map<int, double> lowest;  // each page's lowest line of text or picture's foot
  for (const Word& w : words)
    if (w.y1 - w.y0 > 8 && w.y1 - w.y0 < 15 && w.y1 < 210 * 72 / 25.4 - 30)
      lowest[w.page] = std::max(lowest[w.page], w.y1);
  for (const Pic& p : pics) lowest[p.page] = std::max(lowest[p.page], p.y1);
  double deepest = 0;
  for (auto [page, y] : lowest) deepest = std::max(deepest, y);
  for (auto [page, y] : lowest)
    if (page < last) EXPECT_GT(y, deepest - 2 * line) << "page " << page << " stops short";
}

// Ruth 1-2 merged verse by verse, the two texts side by side ("LR"), each
// text's notes under its own column (notes in both, every third verse of
// L, every second of R): the page builder counts the notes of both texts,
// where the rows need room for the taller set only, so the page is made
// again with the difference.  Every note stays on its caller's page, and
// every page but the last runs down to its notes (less than 36 bp from the
// rows' last line to the notes' first; counted twice, the notes left the
// rows lines short).
TEST(QuillsetPolyglot, EachTextsNotesUnderItsColumnLetThePageRunDownToThem) {
  auto dir = artefactDir("diglot-sepnotes-both");
  auto [words, at, pages] =
      printRuthWithNotesOnBothSides(dir, {"\\polyglotpages{LR}", "\\diglottrue", "\\DiglotSeparateNotes{true}"});
  ASSERT_GE(pages, 3);
  for (int page = 1; page < pages; ++page) EXPECT_LT(gapAboveNotes(words, page), 36) << "page " << page;
}

}  // namespace

namespace {

// The lines of each text on the last page of a diglot print on A5 (left
// and right of the page's middle), by their baselines: words between the
// head and the folio, verse numbers (digits set smaller) left out.
std::pair<std::set<long>, std::set<long>> lastPageLines(const std::vector<Word>& words) {
  int last = 0;
  for (const Word& w : words) last = std::max(last, w.page);
  const double mm = 72 / 25.4, top = 12 * 1.33 * mm - 2, foot = 210 * mm - 12 * 1.25 * mm + 2;
  std::set<long> left, right;
  for (const Word& w : words) {
    if (w.page != last || w.y0 < top || w.y1 > foot) continue;
    if (std::all_of(w.text.begin(), w.text.end(), ::isdigit) && w.y1 - w.y0 < 8) continue;
    ((w.x0 + w.x1) / 2 < w.pageWidth / 2 ? left : right).insert(std::lround(w.y1));
  }
  return {left, right};
}

// A diglot's book end is balanced over its last pages as a single text's
// is: where its last page holds four lines or fewer of a text (the second
// text set smaller, so that it ends higher in the last block than the
// first), the last pages are set tighter in another pass, and where that
// does not take the lines back the page before gives the last page the
// rows that hold what the text lacks, two at most (the page before it
// giving it one where there are two).  WEB Ruth 1-2 merged a
// few verses to a block and cut after the verse given (the blocks, the
// verses): the second text's last three or four lines stood alone on the
// last page beside five or six of the first.  Each text has more than
// four lines on the last page, no page before it stops more than a row
// short, and no page or line is overfull.
TEST(QuillsetPolyglot, ABooksLastPageHoldsMoreThanAFewLinesOfEachText) {
  std::vector<std::string> text = ruthVersesWithoutNotes();
  ASSERT_EQ(text.size(), 46u);
  for (auto [per, cut] : std::vector<std::pair<std::size_t, std::size_t>>{{3, 39}, {5, 39}}) {
    std::string which = std::to_string(per) + " verses a block, " + std::to_string(cut) + " verses";
    SCOPED_TRACE(which);
    auto dir = artefactDir("diglot-book-end-" + std::to_string(per) + "-" + std::to_string(cut));
    std::string merged = "\\polyglotcolumn L\n" + text[0] + "\\polyglotcolumn R\n" + text[0] + "\\polyglotendcols\n";
    for (std::size_t k = 1; k <= cut; k += per) {
      std::string verses;
      for (std::size_t j = k; j < k + per && j <= cut; ++j) verses += "\\v " + std::to_string(j) + " " + text[j];
      merged += "\\polyglotcolumn L\n" + verses + "\\polyglotcolumn R\n" + verses + "\\polyglotendcols\n";
    }
    testsupport::writeFile(dir / "RUT.usfm", merged);
    Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})},
                    {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue", "\\FontSizeUnitR=0.7pt"}}};
    quillsetjob::printUntilSettled(dir, quillsetjob::defaultKeys(), d, "tighten", 5);
    const std::string log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos);
    EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);
    auto words = pdfWords(dir / "job.pdf");
    std::map<int, double> foot;  // each page's lowest line of text (above the folio)
    for (const Word& w : words)
      if (w.y1 < 210 * 72 / 25.4 - 12 * 1.25 * 72 / 25.4 + 2) foot[w.page] = std::max(foot[w.page], w.y1);
    ASSERT_GE(foot.size(), 3u);
    double deepest = 0;
    for (auto [page, y] : foot) deepest = std::max(deepest, y);
    for (auto [page, y] : foot)
      if (page < int(foot.size())) EXPECT_GT(y, deepest - 12 - 1) << "page " << page << " stops short";
    auto [left, right] = lastPageLines(words);
    EXPECT_GT(left.size(), 4u) << "lines of the first text on the last page";
    EXPECT_GT(right.size(), 4u) << "lines of the second text on the last page";
  }
}

}  // namespace
