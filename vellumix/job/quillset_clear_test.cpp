// What stands on a page of the macro package in data/quillset besides the
// text, and where: no piece of TeX printed as words; a border round the
// text block clear of every word; the first line of the endnotes clear of
// their rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "markweft/regex.h"
#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// Typesets the book text in a fresh folder with the default keys and the
// changes; gives the PDF.
fs::path printBook(const std::string& name, const std::string& usfm, const quillsetjob::Keys& changes,
                   const std::vector<std::string>& snippets = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  testsupport::writeFile(dir / "BOOK.usfm", usfm);
  auto keys = quillsetjob::defaultKeys();
  for (const auto& [k, v] : changes) keys[k] = v;
  auto d = quillsetjob::bookDirectives({"BOOK.usfm"});
  d["%\\snippets"] = snippets;
  return quillsetjob::printJob(dir, keys, d);
}

// A book of songs: a title, a chapter label, a heading over each chapter
// and, in the third, acrostic headings over its stanzas.
std::string songs() {
  std::string s = "\\id PSA a made-up book\n\\h Songs\n\\mt1 The Book of Songs\n\\cl Song\n";
  const std::vector<std::string> letters = {"ALEPH", "BETH", "GIMEL"};
  for (int c = 1; c <= 3; ++c) {
    s += "\\c " + std::to_string(c) + "\n\\s1 A song of the morning\n";
    for (int v = 1; v <= 12; ++v) {
      if (c == 3 && v % 4 == 1) s += "\\qa " + letters[std::size_t(v / 4)] + "\n";
      s += "\\q1\n\\v " + std::to_string(v) + " Sing to the one who made the hills and the sea,\n"
           "\\q2 for the morning comes and the evening with it.\n";
    }
  }
  return s;
}

TEST(QuillsetClear, OneColumnPrintsNoGlueAsText) {
  // The space over a heading may stretch; in one column it was printed as
  // "plus 16384sp" before the title, every chapter label and heading.
  auto words = pdftext::pdfWords(printBook("one-column-headings", songs(), {{"paper/columns", "1"}}));
  static const markweft::Regex tex(R"(plus|minus|16384|\d(sp|pt)\b)");
  std::vector<std::string> leaks;
  bool aleph = false, label = false, title = false;
  for (const Word& w : words) {
    if (tex.search(w.text)) leaks.push_back(w.text);
    aleph = aleph || w.text == "ALEPH";
    label = label || w.text == "Song";
    title = title || w.text == "Book";
  }
  EXPECT_TRUE(aleph && label && title) << "the headings print";
  EXPECT_TRUE(leaks.empty()) << leaks.size() << " words of TeX, the first: " << leaks.front();
}

// WEB Ruth typeset with the default keys and the changes, the stylesheet
// lines (if any) in the job's vellumix.sty; gives the PDF.
fs::path printRuth(const std::string& name, const std::string& sty, const quillsetjob::Keys& changes = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  auto books = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  if (!sty.empty()) testsupport::writeFile(dir / "vellumix.sty", sty);
  auto keys = quillsetjob::defaultKeys();
  for (const auto& [k, v] : changes) keys[k] = v;
  return quillsetjob::printJob(dir, keys, {{"%\\lmoxfile", quillsetjob::bookList(books)}});
}

TEST(QuillsetClear, TextBorderKeepsOffEveryWord) {
  // A text border as the window's border dialog writes it, every padding
  // 0: its rules and ornaments stand round the text block, the running
  // head and the folio, never over a word.  Measured against the same page
  // without the border: no pixel inside a word's box is darker with it.
  const int dpi = 144;
  const double px = dpi / 72.0;
  auto plainPdf = printRuth("border-none", "");
  auto words = pdftext::pdfWords(plainPdf);
  auto bare = pagepixels::render(plainPdf, 2, dpi, true, plainPdf.parent_path() / "page2");
  ASSERT_GT(bare.width, 0);
  for (const char* style : {"plain", "double", "ornaments"}) {
    SCOPED_TRACE(style);
    std::string sty = std::string("\\Marker textborder\n\\TextProperties publishable verse\n\\Border All\n") +
                      "\\BorderStyle " + style + "\n\\BorderRef Single\n\\BorderWidth 1\n\\BorderColor x000000\n";
    for (const char* side : {"T", "B", "L", "R"})
      sty += std::string("\\Box") + side + "Padding 0\n\\Border" + side + "Padding 0\n";
    auto pdf = printRuth(std::string("border-") + style, sty);
    auto framed = pagepixels::render(pdf, 2, dpi, true, pdf.parent_path() / "page2");
    ASSERT_EQ(framed.width, bare.width);
    ASSERT_EQ(framed.height, bare.height);
    int inked = 0, framePixels = 0;
    std::vector<std::string> hit;
    auto at = [](const pagepixels::Page& p, int x, int y) {
      return static_cast<int>(static_cast<unsigned char>(p.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x)]));
    };
    for (int y = 0; y < bare.height; ++y)
      for (int x = 0; x < bare.width; ++x) framePixels += at(framed, x, y) + 64 < at(bare, x, y);
    for (const Word& w : words) {
      if (w.page != 2) continue;
      int n = 0;
      for (int y = int((w.y0 + 0.5) * px); y < int((w.y1 - 0.5) * px) && y < bare.height; ++y)
        for (int x = int((w.x0 + 0.5) * px); x < int((w.x1 - 0.5) * px) && x < bare.width; ++x)
          n += at(framed, x, y) + 64 < at(bare, x, y);
      if (n > 0) hit.push_back(w.text);
      inked += n;
    }
    EXPECT_GT(framePixels, 1000) << "the border is drawn";
    EXPECT_EQ(inked, 0) << hit.size() << " words under the border, the first: " << (hit.empty() ? "" : hit.front());
  }
}

// The first dark row under the endnotes' rule (a fifth of the text width
// from the left margin, nothing dark just past its end) and the rule's
// last row, in pixels of a page rendered at 144 dpi; {-1, -1} without one.
std::pair<int, int> ruleAndInkBelow(const pagepixels::Page& g) {
  auto at = [&](int x, int y) { return static_cast<unsigned char>(g.pixels[std::size_t(y) * std::size_t(g.width) + std::size_t(x)]); };
  const int left = int(12 * 72 / 25.4 * 2), width = int((148 - 24) * 72 / 25.4 * 2);
  for (int y = g.height / 3; y < g.height; ++y) {
    bool rule = at(left + width / 5 + 20, y) >= 160;
    for (int x = left + 2; rule && x < left + width / 5 - 2; ++x) rule = at(x, y) < 160;
    if (!rule) continue;
    while (y + 1 < g.height && at(left + 4, y + 1) < 160) ++y;
    for (int below = y + 1; below < g.height; ++below)
      for (int x = left; x < left + width; ++x)
        if (at(x, below) < 160) return {y, below};
    return {y, -1};
  }
  return {-1, -1};
}

TEST(QuillsetClear, EndnotesStandClearOfTheirRule) {
  // The sample's rule (no space above the notes or under the rule) over
  // endnotes that start with a capital with ring and acute: the first
  // line's ink stands 1.5pt under the rule, as under the footnotes' rule.
  std::string usfm = "\\id JON a made-up book\n\\h Book\n\\mt1 Book\n";
  int n = 0;
  for (int c = 1; c <= 2; ++c) {
    usfm += "\\c " + std::to_string(c) + "\n\\p\n";
    for (int v = 1; v <= 9; ++v) {
      usfm += "\\v " + std::to_string(v) + " Verse words run on for a line or two so that the column has text in it";
      if (v % 2) usfm += "\\f + \\fr " + std::to_string(c) + ":" + std::to_string(v) + " \\ft \u01faNote " +
                         std::to_string(++n) + " says a word.\\f*";
      usfm += " and ends.\n";
    }
  }
  auto pdf = printBook("endnote-rule", usfm,
                       {{"noterules/endnotemarkers", "\\NoteAtEnd{f}"},
                        {"noterules/end",
                         "\\def\\EndNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\EndNoteRuleRightIndent{\\hss}\n"
                         "\\def\\EndNoteRuleThickness{0.4 pt}\n\\def\\EndNoteRuleWidth{0.20}\n"
                         "\\def\\BelowEndNoteRuleSpace{0.0 pt}\n\\AboveEndNoteSpace=0.0 pt"}});
  auto g = pagepixels::render(pdf, 1, 144, true, pdf.parent_path() / "page1");
  auto [rule, ink] = ruleAndInkBelow(g);
  ASSERT_GT(rule, 0) << "the rule over the notes";
  ASSERT_GT(ink, 0);
  EXPECT_GE((ink - rule - 1) / 2.0, 0.9) << "bp between the rule and the first note line's ink";
}

TEST(QuillsetClear, FolioStandsBelowTheLastLine) {
  // The sample's layout (A5, 12 mm sides, top margin 16 mm, bottom 14 mm,
  // the folio 0.5pt below the bottom margin) in DejaVu Serif at several
  // sizes: on every page of Ruth the folio's box starts below the lowest
  // box of the text.  At 14pt on 17pt lines the last line's descenders
  // stood 1.4pt into the folio.
  // On A4 the notes end the pages: their last line's descenders stood
  // 1.1pt into the folio.
  const double mm = 72.27 / 25.4;
  struct Case {
    double size, spacing;
    std::string width, height;
  };
  for (auto [size, spacing, width, height] : {Case{14.0, 17.0, "148mm", "210mm"}, Case{10.0, 12.0, "148mm", "210mm"},
                                             Case{11.0, 12.5, "148mm", "210mm"}, Case{10.0, 12.0, "210mm", "297mm"}}) {
    SCOPED_TRACE(std::to_string(size) + "pt on " + std::to_string(spacing) + "pt, " + width);
    const double top = 16 + (spacing - size) / mm;
    quillsetjob::Keys keys = {
        {"paper/width", width},
        {"paper/height", height},
        {"paper/fontfactor", std::to_string(size / 12)},
        {"paragraph/linespacingfactor", std::to_string(spacing / size)},
        {"paper/topmarginfactor", std::to_string(top / 12)},
        {"paper/bottommarginfactor", std::to_string(14.0 / 12)},
        {"paper/headerposition", std::to_string((16 - 0.5 / mm - 0.7 * size / mm) / 12)},
        {"paper/footerposition", std::to_string(0.5 / mm / 12)},
        {"paper/ruleposition", "-3.5"},
        {"header/ifrhrule", ""},
        {"document/fontregular", "DejaVu Serif"},
        {"document/fontbold", "DejaVu Serif/B"},
        {"document/fontitalic", "DejaVu Serif/I"},
        {"document/fontbolditalic", "DejaVu Serif/BI"}};
    auto words = pdftext::pdfWords(printRuth("folio-" + std::to_string(int(size * 10)) + "-" + width, "", keys));
    std::map<int, const Word*> folio;
    for (const Word& w : words)
      if (!folio.count(w.page) || w.y1 > folio[w.page]->y1) folio[w.page] = &w;
    int pages = 0;
    std::vector<std::string> touching;
    for (auto [page, f] : folio) {
      double lowest = 0;
      for (const Word& w : words)
        if (w.page == page && &w != f) lowest = std::max(lowest, w.y1);
      ++pages;
      if (lowest > f->y0) {
        std::string where = "page ";
        where += std::to_string(page);
        where += " by ";
        where += std::to_string(lowest - f->y0);
        touching.push_back(where);
      }
    }
    EXPECT_GE(pages, width == "148mm" ? 5 : 3);
    EXPECT_TRUE(touching.empty()) << touching.size() << " pages, the first " << touching.front();
  }
}

TEST(QuillsetClear, TableCellsKeepANumberWithItsWords) {
  // Cells that wrap in a narrow column: "Day 1" and "131 shekels" stay on
  // one line each ("Day" ended a line and "1" began the next).
  std::string usfm = "\\id NUM test\n\\h Numbers\n\\c 1\n\\p\n\\v 1 Before the table.\n"
                     "\\tr \\th1 Day \\th2 Offering\n";
  for (int d = 1; d <= 5; ++d)
    usfm += "\\tr \\tc1 Day " + std::to_string(d) + " \\tc2 one silver platter weighing 13" + std::to_string(d) +
            " shekels, one silver bowl of 70 shekels, one golden ladle of 10 shekels, full of incense\n";
  usfm += "\\p\n\\v 2 After the table.\n";
  auto words = pdftext::pdfWords(printBook("table-numbers", usfm, {}));
  auto sameLineAfter = [&](const Word& a, const Word& b) {
    return a.page == b.page && std::abs(a.y1 - b.y1) < 1 && b.x0 > a.x1 && b.x0 < a.x1 + 12;
  };
  int days = 0, weights = 0;
  for (const Word& w : words) {
    const bool isDay = w.text == "Day", isWeight = w.text.size() == 3 && w.text.starts_with("13");
    if (!isDay && !isWeight) continue;
    bool kept = false;
    for (const Word& next : words)
      if (sameLineAfter(w, next) && (isDay ? std::isdigit(static_cast<unsigned char>(next.text[0])) != 0
                                           : next.text == "shekels,"))
        kept = true;
    (isDay ? days : weights) += kept;
  }
  EXPECT_EQ(days, 5) << "\"Day\" and its number on one line (the header's \"Day\" has none)";
  EXPECT_EQ(weights, 5) << "a weight and its \"shekels\" on one line";
}

}  // namespace

TEST(QuillsetClear, ParagraphTallerThanTeXsLargestDimensionPrintsOnTheGrid) {
  // One paragraph of some 1600 lines: its lines below the first measure
  // more than 16383.99pt, which stopped the print with "Dimension too
  // large" when the grid took their height; the next paragraph still
  // starts a whole number of lines below the column's first line.
  std::string book = "\\id RUT a made-up book\n\\h Ruth\n\\c 1\n\\p\n";
  for (int v = 1; v <= 800; ++v)
    book += "\\v " + std::to_string(v) + " and the people of the land went out to meet them at the gate of the city.\n";
  book += "\\p \\v 801 Closing words.\n";
  auto words = pdftext::pdfWords(printBook("long-paragraph", book, {}));
  const Word* closing = nullptr;
  for (const Word& w : words)
    if (w.text == "Closing") closing = &w;
  ASSERT_TRUE(closing);
  double top = closing->y0;
  for (const Word& w : words)
    if (w.page == closing->page && (w.x0 < w.pageWidth / 2) == (closing->x0 < w.pageWidth / 2) &&
        (w.text == "people" || w.text == "land" || w.text == "went"))
      top = std::min(top, w.y0);
  const double lines = (closing->y0 - top) / 12;
  EXPECT_NEAR(lines, std::round(lines), 0.05) << closing->y0 << " against " << top;
}
