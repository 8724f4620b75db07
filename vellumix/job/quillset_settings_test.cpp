// Settings that reach the page only through the job file's lines: the
// running heads' references without book or chapter, the rule over the
// footnotes, the thickness of the column rule, breaks without a hyphen and
// the indent of a paragraph after a heading.  Each prints Ruth with the
// plain job's keys and measures the PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// Typesets the books in a fresh folder (each book's text first changed by
// `edit` when given), two passes; gives the folder.
fs::path print(const std::string& name, const std::vector<std::string>& books, const quillsetjob::Keys& keys,
               const std::function<std::string(std::string)>& edit = {}, const std::string& styles = "") {
  std::map<std::string, std::string> files;
  if (!styles.empty()) files["vellumix.sty"] = styles;
  return quillsetjob::printWebBooks(name, books, keys, edit, files);
}

std::map<int, std::vector<Word>> wordsByPage(const fs::path& pdf) {
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  return byPage;
}

// The words of a page's top line, joined by blanks.
std::string headOf(const std::vector<Word>& list) {
  double top = 1e9;
  for (auto& w : list) top = std::min(top, w.y0);
  std::string head;
  for (auto& w : list)
    if (w.y0 < top + 2) head += (head.empty() ? "" : " ") + w.text;
  return head;
}

struct Grey {
  pagepixels::Page p;
  int width() const { return p.width; }
  int height() const { return p.height; }
  int at(int x, int y) const { return static_cast<unsigned char>(p.pixels[std::size_t(y) * p.width + x]); }
};

// Page `page` of the PDF in grey at 144 dpi (2 pixels a bp).
Grey render(const fs::path& pdf, int page) {
  return {pagepixels::render(pdf, page, 144, true, pdf.parent_path() / ("page" + std::to_string(page)))};
}

// Running heads with the reference's book or chapter left out: the head of
// every page after the first names only what its settings keep.
TEST(QuillsetSettings, HeadReferencesLeaveOutBookOrChapter) {
  struct Case {
    std::string name, hideBook, hideChapter;
    bool book, chapter;
  };
  const std::vector<Case> cases = {{"both", "false", "false", true, true},
                                   {"no-book", "true", "false", false, true},
                                   {"no-chapter", "false", "true", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = quillsetjob::defaultKeys();
    keys["header/ifshowbook"] = c.hideBook;
    keys["header/ifshowchapter"] = c.hideChapter;
    keys["header/oddleft"] = keys["header/evenleft"] = "\\rangeref";
    auto dir = print("settings-head-" + c.name, {"09-RUTeng-web.usfm"}, keys);
    auto byPage = wordsByPage(dir / "job.pdf");
    ASSERT_GE(byPage.size(), 4u);
    for (auto& [page, list] : byPage) {
      if (page == 1) continue;
      std::string head = headOf(list);
      EXPECT_EQ(head.find("Ruth") != std::string::npos, c.book) << "page " << page << ": " << head;
      EXPECT_EQ(head.find(':') != std::string::npos, c.chapter) << "page " << page << ": " << head;
      EXPECT_EQ(head.find_first_of("0123456789") != std::string::npos, c.chapter) << "page " << page << ": " << head;
    }
  }
}

// The darkest row's dark pixels in the band of rows between y0 and y1 (bp)
// of page 1, over the text block's width.
int darkestRow(const Grey& g, double y0, double y1) {
  int best = 0;
  for (int y = int(y0 * 2); y < int(y1 * 2) && y < g.height(); ++y) {
    int n = 0;
    for (int x = 0; x < g.width(); ++x) n += g.at(x, y) < 160;
    best = std::max(best, n);
  }
  return best;
}

// The rule over the footnotes prints only when asked for; without it the
// notes stand where they stood under it.
TEST(QuillsetSettings, FootnoteRulePrintsOnlyWhenAskedFor) {
  double firstNote[2] = {0, 0};
  int page = 0;
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on ? "rule" : "no rule");
    auto keys = quillsetjob::defaultKeys();
    keys["notes/iffootnoterule"] = on ? "%" : "";
    auto dir = print(std::string("settings-fnrule-") + (on ? "on" : "off"), {"09-RUTeng-web.usfm"}, keys);
    auto byPage = wordsByPage(dir / "job.pdf");
    // the first page with notes: the words under its lowest body line
    // (10pt type)
    double textBottom = 0, noteTop = 1e9;
    page = 0;
    for (auto& [p, list] : byPage) {
      textBottom = 0;
      for (auto& w : list)
        if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) textBottom = std::max(textBottom, w.y1);
      for (auto& w : list)
        if (w.y0 > textBottom) noteTop = std::min(noteTop, w.y0);
      if (noteTop < 1e9) {
        page = p;
        break;
      }
    }
    ASSERT_GT(page, 0) << "no page with notes";
    firstNote[on] = noteTop;
    int dark = darkestRow(render(dir / "job.pdf", page), textBottom + 1, noteTop - 0.5);
    if (on)
      EXPECT_GT(dark, 40) << "no rule over the notes";
    else
      EXPECT_LT(dark, 10) << "a rule over the notes";
  }
  EXPECT_NEAR(firstNote[0], firstNote[1], 0.1);
}

// The widest dark run across a row near the middle of page 1's height, at
// the page's middle (where the column rule stands), in pixels.
int ruleWidth(const fs::path& pdf, double pageWidthBp) {
  auto g = render(pdf, 1);
  const int middle = int(pageWidthBp);
  int best = 0;
  for (int y = g.height() / 3; y < g.height() / 2; y += 7) {
    int n = 0;
    for (int x = middle - 12; x <= middle + 12; ++x) n += g.at(x, y) < 160;
    best = std::max(best, n);
  }
  return best;
}

// The rule between the columns is as thick as the rule thickness says.
TEST(QuillsetSettings, ColumnRuleTakesTheRuleThickness) {
  std::map<std::string, int> width;
  for (std::string t : {"0.4", "2.5"}) {
    auto keys = quillsetjob::defaultKeys();
    keys["paper/ifverticalrule"] = "true";
    keys["document/rulethickness"] = t;
    auto dir = print("settings-rule-" + t, {"09-RUTeng-web.usfm"}, keys);
    auto words = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(words.empty());
    width[t] = ruleWidth(dir / "job.pdf", words.front().pageWidth);
  }
  // (2 pixels a bp; a rule's edges shade a pixel more on each side)
  EXPECT_GE(width["0.4"], 1);
  EXPECT_LE(width["0.4"], 3);
  EXPECT_GE(width["2.5"], width["0.4"] + 3);
}

// With the hyphen left out a word broken at a line's end prints no hyphen,
// and the words still break: the text takes no more lines.
TEST(QuillsetSettings, OmittedHyphenBreaksWithoutAHyphen) {
  std::map<bool, int> hyphens, pages;
  for (bool omit : {false, true}) {
    auto keys = quillsetjob::defaultKeys();
    keys["paragraph/ifomithyphen"] = omit ? "" : "%";
    auto dir = print(std::string("settings-omithyphen-") + (omit ? "on" : "off"), {"09-RUTeng-web.usfm"}, keys);
    int n = 0, last = 0;
    for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
      last = std::max(last, w.page);
      // (the book has no hyphenated words of its own)
      if (w.text.size() > 1 && w.text.back() == '-') ++n;
    }
    hyphens[omit] = n;
    pages[omit] = last;
  }
  EXPECT_GT(hyphens[false], 3) << "the text breaks no word: the test shows nothing";
  EXPECT_EQ(hyphens[true], 0);
  EXPECT_EQ(pages[true], pages[false]);
}

// The first paragraph after a heading is indented only when the setting
// says so: a heading put before Ruth 1:11's paragraph.
TEST(QuillsetSettings, FirstParagraphAfterHeadingIndent) {
  auto withHeading = [](std::string text) {
    auto at = text.find("\\p\n\\v 11 ");
    return at == std::string::npos ? text : text.substr(0, at) + "\\s Naomi Goes Home\n" + text.substr(at);
  };
  std::map<bool, double> indentOf;
  for (bool indent : {false, true}) {
    auto keys = quillsetjob::defaultKeys();
    keys["document/firstparaindent"] = indent ? "true" : "false";
    auto dir = print(std::string("settings-firstindent-") + (indent ? "on" : "off"), {"09-RUTeng-web.usfm"},
                     keys, withHeading);
    // the verse number 11 after the heading, from its column's left edge
    // (the leftmost word of that column's 10pt body lines)
    for (auto& [page, list] : wordsByPage(dir / "job.pdf")) {
      for (std::size_t i = 2; i + 1 < list.size(); ++i) {
        if (list[i].text != "11" || list[i - 1].text != "Home" || list[i - 2].text != "Goes") continue;
        const bool right = list[i].x0 > list[i].pageWidth / 2;
        double left = 1e9;
        for (auto& w : list)
          if ((w.x0 > w.pageWidth / 2) == right && std::abs(w.y1 - w.y0 - 10.03) < 0.1) left = std::min(left, w.x0);
        indentOf[indent] = list[i].x0 - left;
      }
    }
  }
  ASSERT_TRUE(indentOf.contains(false) && indentOf.contains(true)) << "no heading before verse 11";
  EXPECT_LT(indentOf[false], 1) << "the paragraph after the heading is indented";
  EXPECT_GT(indentOf[true], 5) << "the paragraph after the heading is not indented";
}

// With the page break before chapter 1 a book's introduction stands on
// pages of its own and chapter 1 starts the next page; a book without an
// introduction starts on its title's page either way.
TEST(QuillsetSettings, ChapterOneStartsAPageAfterTheIntroduction) {
  auto withIntro = [](std::string text) {
    auto at = text.find("\\c 1");
    return text.substr(0, at) + "\\is Introduction\n\\ip Ruth tells how a woman of Moab came to Bethlehem.\n" +
           text.substr(at);
  };
  struct Case {
    std::string name;
    bool intro, pageBreak;
    int chapterPage;
  };
  const std::vector<Case> cases = {{"intro-break", true, true, 2},
                                   {"intro", true, false, 1},
                                   {"no-intro-break", false, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keys = quillsetjob::defaultKeys();
    keys["document/ch1pagebreak"] = c.pageBreak ? "true" : "false";
    auto dir = print("settings-ch1-" + c.name, {"09-RUTeng-web.usfm"}, keys,
                     c.intro ? std::function<std::string(std::string)>(withIntro) : nullptr);
    // the page of 1:1's first words
    int page = 0;
    for (auto& [p, list] : wordsByPage(dir / "job.pdf"))
      for (std::size_t i = 0; i + 3 < list.size() && !page; ++i)
        if (list[i].text == "the" && list[i + 1].text == "days" && list[i + 2].text == "when") page = p;
    EXPECT_EQ(page, c.chapterPage);
  }
}

// Jonah 2's poetry: with its lines hung, a turned line of a q1 or q2 line
// stands 0.4375in right of its column's edge (the style's left margin of
// 0.25in and the hang); without, at the style's margin.
TEST(QuillsetSettings, TurnedPoetryLinesHangOnlyWhenAskedFor) {
  const double hung = 0.4375 * 72;
  for (bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "hung" : "not hung");
    auto keys = quillsetjob::defaultKeys();
    keys["document/hangpoetry"] = hang ? "" : "%";
    auto dir = print(std::string("settings-hangpoetry-") + (hang ? "on" : "off"), {"33-JONeng-web.usfm"}, keys);
    int atHang = 0;
    for (auto& [page, list] : wordsByPage(dir / "job.pdf")) {
      double left[2] = {1e9, 1e9};
      for (auto& w : list)
        if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) {
          double& l = left[w.x0 > w.pageWidth / 2];
          l = std::min(l, w.x0);
        }
      // each body line's first word, from its column's edge
      std::map<std::pair<int, int>, double> starts;
      for (auto& w : list) {
        if (std::abs(w.y1 - w.y0 - 10.03) >= 0.1) continue;
        const int col = w.x0 > w.pageWidth / 2;
        auto key = std::make_pair(col, int(std::lround(w.y1)));
        auto it = starts.find(key);
        const double off = w.x0 - left[col];
        if (it == starts.end() || off < it->second) starts[key] = off;
      }
      for (auto& [key, off] : starts) atHang += std::abs(off - hung) < 1.5;
    }
    if (hang)
      EXPECT_GT(atHang, 2) << "no turned line hangs";
    else
      EXPECT_EQ(atHang, 0) << "turned lines hang";
  }
}

// A style's colour prints only with coloured text on: Ruth's words (all in
// \w spans) in a red \w style.
TEST(QuillsetSettings, StyleColoursPrintOnlyWithColouredText) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "coloured" : "black");
    auto keys = quillsetjob::defaultKeys();
    keys["document/ifcolorfonts"] = colour ? "%" : "";
    auto dir = print(std::string("settings-colour-") + (colour ? "on" : "off"), {"09-RUTeng-web.usfm"}, keys, {},
                     "\\Marker w\n\\Color 255\n");
    auto page = pagepixels::render(dir / "job.pdf", 1, 72, false, dir / "colour");
    ASSERT_GT(page.width, 0);
    int red = 0;
    for (std::size_t i = 0; i + 2 < page.pixels.size(); i += 3) {
      int r = static_cast<unsigned char>(page.pixels[i]), g = static_cast<unsigned char>(page.pixels[i + 1]),
          b = static_cast<unsigned char>(page.pixels[i + 2]);
      red += r > 150 && g < 100 && b < 100;
    }
    if (colour)
      EXPECT_GT(red, 500) << "the words print black";
    else
      EXPECT_EQ(red, 0) << "the words print red";
  }
}

}  // namespace
