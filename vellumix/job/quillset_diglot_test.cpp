// Diglot and polyglot pages of the macro package, typeset by XeTeX and
// xdvipdfmx and finished as a print finishes them: a side's background
// colour, lines left alone at a page break, notes beside their callers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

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

// A page rendered in colour at 72 dpi (one pixel a bp).
struct Rgb {
  int width = 0, height = 0;
  std::string pixels;
  std::array<int, 3> at(int x, int y) const {
    std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 3;
    return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
            static_cast<unsigned char>(pixels[i + 2])};
  }
};
Rgb render(const fs::path& pdf, int page) {
  pagepixels::Page p = pagepixels::render(pdf, page, 72, false, pdf.parent_path() / ("rgb-" + std::to_string(page)));
  return Rgb{p.width, p.height, std::move(p.pixels)};
}

// The pixels of a box that have the colour `c` (each channel within 3),
// and all its pixels.
std::pair<int, int> count(const Rgb& g, double x0, double y0, double x1, double y1, std::array<int, 3> c) {
  int n = 0, hit = 0;
  for (int y = std::max(0, int(y0)); y < std::min(g.height, int(y1)); ++y)
    for (int x = std::max(0, int(x0)); x < std::min(g.width, int(x1)); ++x, ++n) {
      auto p = g.at(x, y);
      hit += std::abs(p[0] - c[0]) <= 3 && std::abs(p[1] - c[1]) <= 3 && std::abs(p[2] - c[2]) <= 3;
    }
  return {hit, n};
}
double share(const Rgb& g, double x0, double y0, double x1, double y1, std::array<int, 3> c) {
  auto [hit, n] = count(g, x0, y0, x1, y1, c);
  return n ? double(hit) / n : 0;
}

// Typesets the book (JON.usfm) in `dir` with side R shaded and finishes
// the PDF as a print does (on "Screen", which converts no colours); gives
// the PDF.
fs::path printShaded(const fs::path& dir, const std::string& book) {
  testsupport::writeFile(dir / "JON.usfm", book);
  Directives d = {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                  {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue", "\\SetDiglotBGColour{R}{1 0.85 0.7}{}"}}};
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(), d));
  passOk(dir, "job");
  vellumix::FinishingRequest req;
  req.outfname = dir / "job.tex";
  req.pdffile = dir / "job.pdf";
  vellumix::FinishingResult done = vellumix::procpdf(req);
  EXPECT_FALSE(done.failure) << *done.failure;
  EXPECT_EQ(done.files.size(), 1u);
  if (!done.files.empty()) {
    EXPECT_EQ(done.files[0].first, " Original");
  }
  return req.pdffile;
}

// Side R has a pastel background: the finished PDF (on "Screen", which
// converts no colours) shows it behind the whole of R's column, from the
// block's first row to its last, and nowhere else; the text stands on top
// of it.
TEST(QuillsetDiglot, SideBackgroundIsPaintedBehindItsColumn) {
  auto dir = artefactDir("diglot-background");
  const fs::path pdf = printShaded(dir, R"(\id JON test
\h Jonah
\c 1
\p
\v 1 Before the block the text runs as it always does in this book.
\polyglotcolumn L
\p
\v 2 Alpha begins the left side with a few words that run on for a while and longer still, over lines.
\polyglotcolumn R
\p
\v 2 Bravo begins the right side.
\p
\v 3 Charlie ends it with a short line.
\polyglotendcols
\p
\v 4 After the block the text runs on again as before.
)");
  std::string objects =
      vellumix::checkoutput({"qpdf", "--qdf", "--object-streams=disable", pdf.string(), "-"});
  EXPECT_EQ(objects.find("/Background"), std::string::npos) << "pieces left as annotations";

  std::map<std::string, Word> at;
  for (auto& w : pdfWords(pdf)) at.emplace(w.text, w);
  for (auto t : {"Alpha", "Bravo", "Charlie", "lines.", "Before", "After"}) ASSERT_TRUE(at.count(t)) << t;
  Rgb page = render(pdf, 1);
  ASSERT_GT(page.width, 0);
  const std::array<int, 3> shade{255, 217, 178};
  const double mid = page.width / 2.0, right = page.width - 12 * 72 / 25.4;
  // Past the ends of R's two short lines, up to the column's right edge:
  // the shade.
  for (auto [first, last] : {std::pair{"Bravo", "side."}, {"Charlie", "line."}}) {
    Word end{};
    for (auto& w : pdfWords(pdf))
      if (w.text == last && w.y0 >= at[first].y0 - 1 && w.y1 <= at[first].y1 + 1) end = w;
    ASSERT_GT(end.x1, mid) << last;
    EXPECT_GT(share(page, end.x1 + 2, at[first].y0 + 1, right - 1, at[first].y1 - 1, shade), 0.95) << last;
  }
  // Between R's two rows too, and nowhere outside R's column from the
  // block's first row to its last, L's "lines." (side L, the text above and
  // below the block).
  EXPECT_GT(share(page, mid + 8, at["Bravo"].y1, right - 1, at["Charlie"].y0, shade), 0.95);
  const int all = count(page, 0, 0, page.width, page.height, shade).first,
            inR = count(page, mid - 2, at["Bravo"].y0 - 3, right + 4, at["lines."].y1 + 3, shade).first;
  EXPECT_GT(inR, 1000);
  EXPECT_EQ(all, inR) << "shaded pixels outside side R's column";
  // The text on top: Bravo's letters are dark.
  int darkest = 255;
  for (int y = int(at["Bravo"].y0); y < int(at["Bravo"].y1); ++y)
    for (int x = int(at["Bravo"].x0); x < int(at["Bravo"].x1); ++x) darkest = std::min(darkest, page.at(x, y)[1]);
  EXPECT_LT(darkest, 80);
}

// A side's shade reaches \DiglotColourPad (3pt unless the job says other)
// beyond its column at the side, not 2pt: measured on a row of a short
// line, from the column's right edge (the text block's) to the shade's end.
TEST(QuillsetDiglot, SideShadeReachesItsPadBeyondTheColumn) {
  auto dir = artefactDir("diglot-shade-pad");
  const fs::path pdf = printShaded(dir, R"(\id JON test
\h Jonah
\c 1
\polyglotcolumn L
\p
\v 1 Alpha begins the left side with a few words that run on for a while and longer still, over lines.
\polyglotcolumn R
\p
\v 1 Bravo begins the right side.
\polyglotendcols
)");
  Word bravo{};
  for (auto& w : pdfWords(pdf))
    if (w.text == "Bravo") bravo = w;
  ASSERT_GT(bravo.x1, 0);
  const int dpi = 288;
  pagepixels::Page p = pagepixels::render(pdf, 1, dpi, false, dir / "rgb-hi");
  ASSERT_GT(p.width, 0);
  const int y = int((bravo.y0 + bravo.y1) / 2 * dpi / 72);
  const double right = p.width * 72.0 / dpi - 12 * 72 / 25.4;
  int last = -1;
  for (int x = int(right * dpi / 72) - 20; x < p.width; ++x) {
    std::size_t i = (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * 3;
    if (std::abs(static_cast<unsigned char>(p.pixels[i + 1]) - 217) <= 6) last = x;
  }
  ASSERT_GT(last, 0);
  EXPECT_NEAR((last + 1) * 72.0 / dpi - right, 3 * 72 / 72.27, 0.3) << "bp of shade beyond the column";
}

// A shaded side is one piece down its column on each page: from its first
// row to the last row of the blocks, over the space below a title that is
// shorter than the other side's, and beside the rows where the other side
// runs on after its own text of a block has ended.
TEST(QuillsetDiglot, SideShadeRunsDownItsColumnInOnePiece) {
  auto dir = artefactDir("diglot-shade-column");
  std::string left;
  for (int i = 0; i < 40; ++i) left += " word";
  const fs::path pdf = printShaded(dir, R"(\id JON test
\h Jonah
\polyglotcolumn L
\mt2 Leftupper
\mt1 Lefttitle
\polyglotcolumn R
\mt1 Righttitle
\polyglotendcols
\polyglotcolumn L
\c 1
\p
\v 1 Alpha runs on)" + left + R"( Leftlast.
\polyglotcolumn R
\c 1
\p
\v 1 Bravo stops.
\polyglotendcols
\polyglotcolumn L
\p
\v 2 Charlie in step.
\polyglotcolumn R
\p
\v 2 Delta in step.
\polyglotendcols
\p
\v 3 Echo after the blocks runs across the page as it always does in this book.
)");
  std::map<std::string, Word> at;
  for (auto& w : pdfWords(pdf)) at.emplace(w.text, w);
  for (auto t : {"Righttitle", "Lefttitle", "Bravo", "Leftlast.", "Delta", "Echo"}) ASSERT_TRUE(at.count(t)) << t;
  ASSERT_EQ(at["Echo"].page, 1);
  Rgb page = render(pdf, 1);
  ASSERT_GT(page.width, 0);
  const std::array<int, 3> shade{255, 217, 178};
  // Just right of R's column (the shade reaches 2bp past it; no text does).
  const int x = int(page.width - 12 * 72 / 25.4) + 1;
  std::vector<std::pair<int, int>> runs;  // shaded rows, first and last
  for (int y = 0; y < page.height; ++y) {
    if (share(page, x, y, x + 1, y + 1, shade) < 1) continue;
    if (runs.empty() || runs.back().second + 1 < y) runs.push_back({y, y});
    runs.back().second = y;
  }
  ASSERT_EQ(runs.size(), 1u) << "the shade in pieces, the last from row " << (runs.empty() ? 0 : runs.back().first);
  EXPECT_LE(runs[0].first, at["Righttitle"].y0);
  EXPECT_GE(runs[0].second, at["Leftlast."].y1) << "white beside the left side's last lines";
  EXPECT_GE(runs[0].second, at["Delta"].y1 - 1);
  EXPECT_LT(runs[0].second, at["Echo"].y0) << "the shade runs on under the blocks";
}

// No side of a diglot leaves a paragraph's first line alone at a page's
// foot or its last line alone at the next page's head, where the job asks
// for that (the sample's initial values), and the pages stay full to within
// a line: blocks of two paragraphs of four lines or more on one side beside
// a line on the other, the sides in turn, then blocks of a paragraph a side,
// one a line or so longer than the other, of word counts that vary from
// block to block so that the pages break at every place in them.  Each
// paragraph starts with "Start<n>" and ends with "End<n>." (n counts the
// paragraphs), so the lines are read from the PDF.
// Prints `book` (JON, its sides L and R side by side) with widow and
// orphan control on, to settled passes.
void printSpread(const fs::path& dir, const std::string& book) {
  testsupport::writeFile(dir / "JON.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["document/preventwidows"] = "true";
  keys["document/preventorphans"] = "true";
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                     {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}}));
  quillsetjob::settledPasses(dir, 3);
}

TEST(QuillsetDiglot, NoSideLeavesALineAloneAtAPageBreak) {
  auto dir = artefactDir("diglot-widows");
  const std::vector<std::string> filler = {"and", "the", "people", "of", "the", "city", "went", "out", "to",
                                           "the", "gate", "to", "see", "what", "had", "come", "to", "pass"};
  std::string book = "\\id JON test\n\\h Jonah\n\\c 1\n";
  int verse = 0, para = 0;
  auto paragraph = [&](int words) {
    std::string p = "\\p\n\\v " + std::to_string(++verse) + " Start" + std::to_string(++para);
    for (int i = 0; i < words; ++i) p += " " + filler[(i + para) % filler.size()];
    return p + " End" + std::to_string(para) + ".\n";
  };
  for (int b = 0; b < 40; ++b) {
    std::string paragraphs = paragraph(30 + (b * 13) % 37);
    paragraphs += paragraph(34 + (b * 17) % 41);
    std::string line = paragraph(1);
    book += "\\polyglotcolumn L\n" + (b % 2 ? line : paragraphs);
    book += "\\polyglotcolumn R\n" + (b % 2 ? paragraphs : line) + "\\polyglotendcols\n";
  }
  // Then blocks whose sides both end a paragraph a line apart: the side
  // that would leave its last line alone below the other's gives its line
  // to the next page.
  for (int b = 0; b < 90; ++b) {
    const int words = 40 + (b * 13) % 47;
    std::string shorter = paragraph(words);
    std::string longer = paragraph(words + 7 + b % 3);
    book += "\\polyglotcolumn L\n" + (b % 2 ? longer : shorter);
    book += "\\polyglotcolumn R\n" + (b % 2 ? shorter : longer) + "\\polyglotendcols\n";
  }
  printSpread(dir, book);
  auto words = pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  // The lines of each side's column on each page (by their baselines),
  // from the top; words of the head and foot hold no marker and no filler.
  std::map<std::pair<int, bool>, std::map<int, std::vector<std::string>>> lines;
  int lastPage = 0;
  for (auto& w : words) {
    bool ours = w.text.starts_with("Start") || w.text.starts_with("End") ||
                std::find(filler.begin(), filler.end(), w.text) != filler.end();
    if (!ours) continue;
    lines[{w.page, w.x0 > w.pageWidth / 2}][int(std::lround(w.y1))].push_back(w.text);
    lastPage = std::max(lastPage, w.page);
  }
  ASSERT_GE(lastPage, 6);
  auto holds = [](const std::vector<std::string>& line, const std::string& prefix) {
    return std::any_of(line.begin(), line.end(), [&](auto& t) { return t.starts_with(prefix); });
  };
  std::vector<std::string> alone;
  for (auto& [column, rows] : lines) {
    std::string where = "page " + std::to_string(column.first) + (column.second ? " right" : " left");
    auto& top = rows.begin()->second;
    auto& foot = rows.rbegin()->second;
    if (column.first > 1 && holds(top, "End") && !holds(top, "Start")) alone.push_back(where + " opens with a last line");
    if (column.first < lastPage && holds(foot, "Start") && !holds(foot, "End"))
      alone.push_back(where + " ends with a first line");
  }
  EXPECT_TRUE(alone.empty()) << alone.size() << " lines alone, first: " << alone.front();
  // The pages keep their length: none but the last ends more than a line
  // (12pt) above the lowest foot of them.
  std::map<int, double> foot;
  for (auto& [column, rows] : lines) foot[column.first] = std::max(foot[column.first], double(rows.rbegin()->first));
  double lowest = 0;
  for (auto& [page, y] : foot) lowest = std::max(lowest, y);
  for (auto& [page, y] : foot) {
    if (page < lastPage) {
      EXPECT_GT(y, lowest - 13) << "page " << page << " is short";
    }
  }
}

// A row below which a page may end only by leaving a side's last line
// alone gives that side's cell to the next page, also where the row has
// notes (a row with notes once kept its cells, the line left alone), and
// the notes whose callers stand in the cell go with it.  Blocks whose
// sides both end a paragraph a line apart, notes in the last lines of
// each paragraph, their callers after "Mark<k>", the notes reading
// "Note<k>": no column opens with a paragraph's last line, and every note
// stands on the page of its caller.
TEST(QuillsetDiglot, NotesGoWithACellMovedToTheNextPage) {
  auto dir = artefactDir("diglot-moved-notes");
  const std::vector<std::string> filler = {"and", "the", "people", "of", "the", "city", "went", "out", "to",
                                           "the", "gate", "to", "see", "what", "had", "come", "to", "pass"};
  std::string book = "\\id JON test\n\\h Jonah\n\\c 1\n";
  int verse = 0, para = 0, notes = 0;
  auto paragraph = [&](int words) {
    std::string p = "\\p\n\\v " + std::to_string(++verse) + " Start" + std::to_string(++para);
    for (int i = 0; i < words; ++i)
      if (words - i == 4 || words - i == 10) {
        auto k = std::to_string(++notes);
        p += " Mark" + k + "\\f + \\fr 1:" + std::to_string(verse) + " \\ft Note" + k + " tells.\\f*";
      } else {
        p += " " + filler[(i + para) % filler.size()];
      }
    return p + " End" + std::to_string(para) + ".\n";
  };
  for (int b = 0; b < 60; ++b) {
    const int words = 38 + (b * 13) % 47;
    std::string shorter = paragraph(words);
    std::string longer = paragraph(words + 7 + b % 3);
    book += "\\polyglotcolumn L\n" + (b % 2 ? longer : shorter);
    book += "\\polyglotcolumn R\n" + (b % 2 ? shorter : longer) + "\\polyglotendcols\n";
  }
  printSpread(dir, book);
  // the page of each caller and of its note; the words of each column's
  // top line (by its baseline)
  std::map<int, int> callerPage, notePage;
  std::map<std::pair<int, bool>, std::map<int, std::vector<std::string>>> lines;
  for (auto& w : pdfWords(dir / "job.pdf")) {
    if (w.text.starts_with("Mark")) callerPage[std::atoi(w.text.c_str() + 4)] = w.page;
    if (w.text.starts_with("Note")) notePage[std::atoi(w.text.c_str() + 4)] = w.page;
    if (w.text.starts_with("Start") || w.text.starts_with("End") || w.text.starts_with("Mark") ||
        std::find(filler.begin(), filler.end(), w.text) != filler.end())
      lines[{w.page, w.x0 > w.pageWidth / 2}][int(std::lround(w.y1))].push_back(w.text);
  }
  ASSERT_EQ(callerPage.size(), std::size_t(notes));
  ASSERT_GE(callerPage.rbegin()->second, 6);
  std::vector<std::string> wrong;
  for (auto& [column, rows] : lines) {
    auto& top = rows.begin()->second;
    auto holds = [&](const std::string& prefix) {
      return std::any_of(top.begin(), top.end(), [&](auto& t) { return t.starts_with(prefix); });
    };
    if (column.first > 1 && holds("End") && !holds("Start"))
      wrong.push_back("page " + std::to_string(column.first) + (column.second ? " right" : " left") +
                      " opens with a last line");
  }
  for (auto& [k, page] : callerPage)
    if (notePage[k] != page)
      wrong.push_back("Mark" + std::to_string(k) + " on page " + std::to_string(page) + ", its note on " +
                      std::to_string(notePage[k]));
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " faults, first: " << wrong.front();
}

}  // namespace

namespace {

// A diglot Jonah of `blocks` blocks: each side's paragraph has a note,
// "NoteL<k>" on side L and "NoteR<k>" on side R; each side names the book
// its own way (\h Jonah, \h Jonas).
std::string notedDiglot(int blocks) {
  std::string book = "\\id JON test\n\\c 1\n";
  const std::string filler =
      " and the people of the city went out to the gate to see what had come to pass in the land";
  for (int b = 1; b <= blocks; ++b) {
    auto k = std::to_string(b);
    book += "\\polyglotcolumn L\n" + std::string(b == 1 ? "\\h Jonah\n" : "") + "\\p\n\\v " + k + " Word" + filler +
            "\\f + \\fr 1:" + k + " \\ft NoteL" + k + " tells of the left.\\f*" + filler + ".\n";
    book += "\\polyglotcolumn R\n" + std::string(b == 1 ? "\\h Jonas\n" : "") + "\\p\n\\v " + k + " Word" + filler +
            "\\f + \\fr 1:" + k + " \\ft NoteR" + k + " tells of the right.\\f*" + filler + ".\n\\polyglotendcols\n";
  }
  return book;
}

fs::path printNoted(const fs::path& dir, const std::vector<std::string>& snippets,
                    const std::map<std::string, std::string>& heads = {}, int blocks = 6) {
  testsupport::writeFile(dir / "JON.usfm", notedDiglot(blocks));
  auto keys = quillsetjob::defaultKeys();
  for (auto& [k, v] : heads) keys[k] = v;
  std::vector<std::string> lines = {"\\polyglotpages{LR}", "\\diglottrue"};
  lines.insert(lines.end(), snippets.begin(), snippets.end());
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                                     {"%\\snippets", lines}}));
  quillsetjob::settledPasses(dir, 3);
  return dir / "job.pdf";
}

// With separate notes each text's notes stand under its own column, each
// with its rule; a rule between the two sets stands in the gap where the
// setting asks for it, and runs up to the text where joined; together,
// the notes of both texts share one set across the page.
TEST(QuillsetDiglot, EachTextsNotesStandUnderItsOwnColumn) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    bool apart, rule, joined;
  };
  const std::vector<Case> cases = {
      {"together", {}, false, false, false},
      {"apart", {"\\DiglotSeparateNotes{true}"}, true, false, false},
      {"rule", {"\\DiglotSeparateNotes{true}", "\\DiglotNotesRule{true}"}, true, true, false},
      {"joined", {"\\DiglotSeparateNotes{true}", "\\DiglotNotesRule{true}", "\\DiglotJoinVrule{true}"}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = printNoted(artefactDir("diglot-notes-" + c.name), c.lines);
    auto words = pdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const double mid = words.front().pageWidth / 2;
    // every note on page 1 (the caller's); the notes' top and the text's foot
    int crossing = 0, notes = 0;
    double notesTop = 1e9, notesFoot = 0, textFoot = 0;
    for (auto& w : words) {
      bool left = w.text.starts_with("NoteL"), right = w.text.starts_with("NoteR");
      if (left || right) {
        ++notes;
        EXPECT_EQ(w.page, 1) << w.text;
        if ((left && w.x1 > mid) || (right && w.x0 < mid)) ++crossing;
      }
    }
    ASSERT_EQ(notes, 12);
    for (auto& w : words)
      if (w.page == 1 && (w.text == "tells" || w.text.starts_with("Note"))) {
        notesTop = std::min(notesTop, w.y0);
        notesFoot = std::max(notesFoot, w.y1);
      }
    for (auto& w : words)
      if (w.page == 1 && w.y1 < notesTop - 4 && w.text != "1") textFoot = std::max(textFoot, w.y1);
    if (c.apart) {
      EXPECT_EQ(crossing, 0) << "notes on the other text's side";
    } else {
      EXPECT_GT(crossing, 0) << "the notes kept apart";
    }
    // the gap's middle, in the notes and above them
    Rgb g = render(pdf, 1);
    auto dark = [&](double y0, double y1) {
      return count(g, mid - 3, y0, mid + 3, y1, {0, 0, 0}).first;
    };
    int inNotes = dark(notesTop, notesFoot);
    int above = dark(textFoot + 2, notesTop - 8);
    EXPECT_EQ(inNotes > 0, c.rule) << inNotes << " dark pixels in the gap among the notes";
    EXPECT_EQ(above > 0, c.joined) << above << " dark pixels in the gap above the notes (" << textFoot << " to "
                                   << notesTop - 8 << ")";
  }
}

// Each text's heads name its books as that text does (\headfootL, \headfootR
// and the texts' references); with both texts' references asked for, a
// reference of either text is followed by the other's.
TEST(QuillsetDiglot, EachTextsHeadsNameItsOwnBooks) {
  struct Case {
    std::string name, left;
    bool both;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"book-l", "\\headfootL{\\book}", false, "Jonah"},
      {"book-r", "\\headfootR{\\book}", false, "Jonas"},
      {"ref-l", "\\firstrefL", false, "Jonah 1:#"},
      {"ref-r", "\\cstyle{hR}{\\firstrefR}", false, "Jonas 1:#"},
      {"both-l", "\\firstrefL", true, "Jonah 1:# / Jonas 1:#"},
      {"both-r", "\\cstyle{hR}{\\firstrefR}", true, "Jonas 1:# / Jonah 1:#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    if (c.both) lines.push_back("\\DiglotHeaders{true}");
    auto pdf = printNoted(artefactDir("diglot-heads-" + c.name), lines,
                          {{"header/oddleft", c.left}, {"header/evenleft", c.left}, {"header/oddright", "\\empty"},
                           {"header/evenright", "\\empty"}, {"header/noVoddleft", c.left},
                           {"header/noVevenleft", c.left}},
                          14);
    // the left head of page 2 (the book's first page has none), its verse
    // numbers as "#"
    std::string head;
    for (auto& w : pdfWords(pdf))
      if (w.page == 2 && w.y1 < 40 && w.x1 < w.pageWidth / 2) head += (head.empty() ? "" : " ") + w.text;
    std::string shown;
    for (std::size_t i = 0; i < head.size(); ++i) {
      bool verse = std::isdigit(static_cast<unsigned char>(head[i])) && i > 0 && head[i - 1] == ':';
      shown += verse ? '#' : head[i];
      if (verse)
        while (i + 1 < head.size() && std::isdigit(static_cast<unsigned char>(head[i + 1]))) ++i;
    }
    EXPECT_EQ(shown, c.expected) << head;
  }
}


// A serial book (its texts one after the other, at the full width): one
// whose first text has no \h of its own takes the name that the other
// text's file gives it, in the heads of that text's pages; with each
// text's notes asked to stand under its column, a serial book's notes
// still run across the page, as its text does (a diglot block first, so
// that the notes of blocks are apart).
TEST(QuillsetDiglot, ASerialBookNamedOnlyByTheOtherTextKeepsThatName) {
  auto dir = artefactDir("diglot-serial-name");
  std::string left = "\\id JON test\n\\c 1\n", right = "\\id JON test\n\\h Jonas\n\\c 1\n";
  const std::string filler = " and the people of the city went out to the gate to see what had come to pass";
  for (int v = 1; v <= 40; ++v) {
    std::string verse = "\\p\n\\v " + std::to_string(v) + filler + ".\n";
    if (v == 3) verse = "\\p\n\\v 3" + filler + "\\f + \\fr 1:3 \\ft Serial" + filler + filler + ".\\f*.\n";
    left += verse;
    right += verse;
  }
  testsupport::writeFile(dir / "JON.usfm", left);
  testsupport::writeFile(dir / "JONR.usfm", right);
  testsupport::writeFile(dir / "RUT.usfm", "\\id RUT test\n\\c 1\n\\polyglotcolumn L\n\\p\n\\v 1 One.\n"
                                           "\\polyglotcolumn R\n\\p\n\\v 1 One.\n\\polyglotendcols\n");
  auto keys = quillsetjob::defaultKeys();
  for (auto k : {"header/oddleft", "header/evenleft"}) keys[k] = "\\headfootL{\\book}";
  auto lines = quillsetjob::bookList({"RUT.usfm"});
  lines.erase(std::find(lines.begin(), lines.end(), "\\lastlmoxfiletrue"));
  lines.insert(lines.end(), {"\\zglot|L\\*", "\\lmoxfile{JON.usfm}", "\\zglot|R\\*",
                             "\\lastlmoxfiletrue", "\\lmoxfile{JONR.usfm}", "\\zglot|\\*", "\\diglottrue"});
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", lines},
                                                     {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue",
                                                                        "\\DiglotSeparateNotes{true}"}}}));
  quillsetjob::settledPasses(dir, 3);
  std::map<int, std::string> heads;
  int pages = 0;
  auto words = pdfWords(dir / "job.pdf");
  for (auto& w : words) {
    pages = std::max(pages, w.page);
    if (w.y1 < 40 && w.x1 < w.pageWidth / 2) heads[w.page] += w.text;
  }
  // the first text's note: how far right its lines reach (the note's
  // words from its first word down; the folio stands at the middle)
  auto serial = std::find_if(words.begin(), words.end(), [](auto& w) { return w.text == "Serial"; });
  ASSERT_NE(serial, words.end());
  double reach = 0;
  for (auto& w : words)
    if (w.page == serial->page && w.y0 >= serial->y0 - 1) reach = std::max(reach, w.x1 / w.pageWidth);
  EXPECT_GT(reach, 0.6) << "a serial book's note kept to the first column";
  // (the second text's pages follow the first's: its last page is no
  // book's first)
  ASSERT_GE(pages, 4);
  EXPECT_EQ(heads[pages], "Jonas");
}

}  // namespace

// With the cross-references in a column of their own (on the text's left,
// right or inner side), the diglot's two texts share what the text block
// keeps beside that column: every word stands inside the text block, none
// over the column's strip or past the paper's edge.
TEST(QuillsetDiglot, TextsStandBesideACrossReferenceColumn) {
  for (std::string side : {"1", "2", "3"}) {
    auto dir = artefactDir("diglot-xrcol-" + side);
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto pdf = printNoted(dir, {}, {{"notes/xrlocation", ""}, {"notes/xrcolside", side}}, 4);
    auto words = pdfWords(pdf);
    ASSERT_FALSE(words.empty());
    const double margin = 12 / 25.4 * 72, strip = 60;  // the side margins; the column is 60 pt wide
    for (auto& w : words) {
      if (w.y0 < 70 || w.y1 > 520) continue;  // (the running head and the folio)
      EXPECT_GE(w.x0, margin - 1) << side << ": \"" << w.text << "\" on page " << w.page;
      EXPECT_LE(w.x1, w.pageWidth - margin + 1) << side << ": \"" << w.text << "\" on page " << w.page;
    }
    // (the column's strip is given up by the texts: they fill the rest)
    double lo = 1e9, hi = 0;
    for (auto& w : words)
      if (w.y0 >= 70 && w.y1 <= 520) lo = std::min(lo, w.x0), hi = std::max(hi, w.x1);
    EXPECT_LT(hi - lo, words.front().pageWidth - 2 * margin - strip + 2) << side;
  }
}

// Cross-references of both texts in a column of their own stand beside
// their callers' lines, as in a print of one text: each note's first line
// within a line of its caller's, on its caller's page.
TEST(QuillsetDiglot, CrossReferencesInTheirColumnStandBesideTheirCallers) {
  auto dir = artefactDir("diglot-xrcol-callers");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string filler;
  for (int i = 0; i < 30; ++i) filler += " word";
  std::string book = "\\id JON\n\\c 1\n";
  for (int b = 1; b <= 8; ++b) {
    auto k = std::to_string(b);
    book += "\\polyglotcolumn L\n\\p\n\\v " + k + filler + " Lmark" + k + "\\x - \\xo 1:" + k + " \\xt Lnote" + k +
            "\\x*" + filler + ".\n";
    book += "\\polyglotcolumn R\n\\p\n\\v " + k + filler + filler + " Rmark" + k + "\\x - \\xo 1:" + k +
            " \\xt Rnote" + k + "\\x*.\n\\polyglotendcols\n";
  }
  testsupport::writeFile(dir / "JON.usfm", book);
  auto keys = quillsetjob::defaultKeys();
  keys["notes/xrlocation"] = "";
  keys["notes/xrcolside"] = "2";
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                     {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}}));
  quillsetjob::settledPasses(dir, 4);
  std::map<std::string, Word> marks, notes;
  for (auto& w : pdfWords(dir / "job.pdf")) {
    for (auto side : {"L", "R"}) {
      std::string m = std::string(side) + "mark", n = std::string(side) + "note";
      // (a caller prints against its word: "Lmark1*")
      if (w.text.starts_with(m)) marks[side + std::to_string(std::atoi(w.text.c_str() + m.size()))] = w;
      if (w.text.starts_with(n)) notes[side + std::to_string(std::atoi(w.text.c_str() + n.size()))] = w;
    }
  }
  ASSERT_EQ(marks.size(), 16u);
  for (auto& [key, m] : marks) {
    ASSERT_TRUE(notes.count(key)) << key;
    auto& n = notes[key];
    EXPECT_EQ(n.page, m.page) << key;
    EXPECT_LT(std::abs(n.y1 - m.y1), 13) << key << ": note at " << n.y1 << ", caller at " << m.y1;
  }
}
