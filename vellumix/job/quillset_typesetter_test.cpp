// What a typesetter looks at on the pages of the macro package in
// data/quillset, with the sample project's layout (head 0.5pt above the top
// margin, its rule 4pt under the head's baseline, two columns on the
// baseline grid): the rule under the running head against the first line
// of text, and the columns of a book's first page against the lines of the
// other pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

constexpr double mmToBp = 72 / 25.4;
constexpr double ptToBp = 72 / 72.27;

// The WEB books named, typeset in a fresh folder (two passes, as the job's
// second pass reads what the first wrote); gives the PDF.
fs::path print(const std::string& name, const std::vector<std::string>& books) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, books);
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::sampleLayoutKeys(),
                                                               {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
  EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  return dir / "job.pdf";
}

std::map<int, std::vector<Word>> byPage(const fs::path& pdf) {
  std::map<int, std::vector<Word>> pages;
  for (auto& w : pdftext::pdfWords(pdf)) pages[w.page].push_back(w);
  return pages;
}

// The height of the commonest word box on the page: the body text's.
double bodyHeight(const std::vector<Word>& words) {
  std::map<long, int> count;
  for (auto& w : words) ++count[std::lround((w.y1 - w.y0) * 100)];
  auto best = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return best == count.end() ? 0 : best->first / 100.0;
}

// The bottom (bp from the top) of the highest rule across most of the text
// width in the page's top 60bp, rendered at 144 dpi; 0 when there is none.
double headRuleBottom(const fs::path& pdf, int page, double left, double right) {
  pagepixels::Page p = pagepixels::render(pdf, page, 144, true, pdf.parent_path() / ("grey-" + std::to_string(page)));
  auto at = [&](int x, int y) { return static_cast<unsigned char>(p.pixels[std::size_t(y) * p.width + x]); };
  int x0 = int(left * 2), x1 = int(right * 2);
  double bottom = 0;
  for (int y = 0; y < 120 && y < p.height; ++y) {
    int dark = 0;
    for (int x = x0; x < x1 && x < p.width; ++x) dark += at(x, y) < 160;
    if (dark > (x1 - x0) * 8 / 10) bottom = (y + 1) / 2.0;
    else if (bottom > 0) break;
  }
  return bottom;
}

// The rule under the head stands above the text block, clear of the first
// line: the body's glyph boxes (their tops at the ascenders) start at least
// 2bp under it, and nothing of the text (raised verse numbers and callers
// either) reaches up to it.  The settings put it 4pt under the head's
// baseline, 1.5pt into the text block, where it crossed the verse numbers of
// the first line and all but touched its ascenders: head and rule rise
// until the rule stands those 4pt above the text block.
TEST(QuillsetTypesetter, HeadRuleKeepsClearOfTheFirstLine) {
  auto pdf = print("typesetter-headrule", {"75-ROMeng-web.usfm"});
  auto pages = byPage(pdf);
  ASSERT_GT(pages.size(), 8u);
  const double left = 12 * mmToBp, right = (148 - 12) * mmToBp;
  const double headBaseline = 16 * mmToBp + 2 * ptToBp - 8 * ptToBp;
  int checked = 0;
  for (int page = 2; page <= 8; ++page) {
    double rule = headRuleBottom(pdf, page, left, right);
    ASSERT_GT(rule, 0) << "no head rule on page " << page;
    // under the head, 4pt above the top of the text block (16mm + 2pt)
    EXPECT_GT(rule, headBaseline + 2 * ptToBp) << "page " << page;
    EXPECT_LT(rule, 16 * mmToBp - 2 * ptToBp + 0.6) << "page " << page;
    auto& words = pages[page];
    double body = bodyHeight(words);
    double bodyTop = 1e9, anyTop = 1e9;
    for (auto& w : words) {
      if (w.y0 < rule) continue;  // the head
      anyTop = std::min(anyTop, w.y0);
      if (std::abs(w.y1 - w.y0 - body) < 0.05) bodyTop = std::min(bodyTop, w.y0);
    }
    EXPECT_GE(bodyTop - rule, 2.0) << "the first line's ascenders under the rule on page " << page;
    EXPECT_GE(anyTop - rule, 0.5) << "text at the rule on page " << page;
    for (auto& w : words)
      EXPECT_FALSE(w.y0 < rule && w.y1 > rule - 0.4) << "'" << w.text << "' crosses the rule on page " << page;
    ++checked;
  }
  EXPECT_EQ(checked, 7);
}

// On a book's first page the columns under the titles stand on the lines
// of the other pages: each body line's foot is a whole number of lines from
// those of the next page.  Before, the titles' height (not a whole number of
// lines) put them a part of a line off (Psalms 0.024 of a line low, Romans
// and Ruth 0.143 high); the space under the titles now grows to the next
// line (Romans, Ruth), or gives up a part that the foot of the text block
// has room for (Psalms), so that columns that run to the foot of the text
// block hold as many lines as before.
TEST(QuillsetTypesetter, FirstPageColumnsKeepToTheBaselineGrid) {
  const double line = 12 * ptToBp;
  for (const std::string book : {"20-PSAeng-web.usfm", "75-ROMeng-web.usfm", "09-RUTeng-web.usfm"}) {
    SCOPED_TRACE(book);
    auto pdf = print("typesetter-grid-" + book.substr(3, 3), {book});
    auto pages = byPage(pdf);
    ASSERT_GT(pages.size(), 2u);
    double body = bodyHeight(pages[2]);
    ASSERT_GT(body, 5);
    double grid = 0;
    for (auto& w : pages[2])
      if (std::abs(w.y1 - w.y0 - body) < 0.05) grid = w.y1;
    // (A column of poetry that a line which may not part left short is
    // feathered to the foot: its first and last lines stand on the grid,
    // the lines between a fraction of a point further apart each.)
    std::vector<std::string> off;
    int lines = 0;
    std::map<bool, std::map<double, std::string>> columns;  // right column: baseline, a word
    for (auto& w : pages[1]) {
      if (std::abs(w.y1 - w.y0 - body) >= 0.05) continue;
      ++lines;
      columns[w.x0 > w.pageWidth / 2][std::round(w.y1 * 10) / 10] = w.text;
    }
    auto offGrid = [&](double y) {
      double d = (y - grid) / line;
      return d - std::round(d);
    };
    for (auto& [right, baselines] : columns) {
      std::vector<double> ys;
      for (auto& [y, text] : baselines) ys.push_back(y);
      bool feathered = false;
      for (std::size_t i = 1; i < ys.size(); ++i)
        feathered |= ys[i] - ys[i - 1] < 1.5 * line && ys[i] - ys[i - 1] > line + 0.05;
      for (std::size_t i = 0; i < ys.size(); ++i) {
        bool end = i == 0 || i + 1 == ys.size();
        double gap = i > 0 ? ys[i] - ys[i - 1] : line;
        bool ok = std::abs(offGrid(ys[i])) <= 0.01 ||
                  (!end && feathered && (gap > 1.5 * line || (gap >= line - 0.1 && gap <= line + 1.0)));
        if (!ok) off.push_back(baselines[ys[i]] + " " + std::to_string(offGrid(ys[i])));
      }
    }
    EXPECT_GT(lines, 20);
    EXPECT_TRUE(off.empty()) << off.size() << " lines off the grid, e.g. " << (off.empty() ? "" : off.front());
  }
}

}  // namespace
