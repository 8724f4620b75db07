// The grid settings on the page: paragraphs off the baseline grid keep
// their spaces' own sizes, variable line spacing takes a full page's lines
// to the foot of the text block, and unbalanced columns leave a block's end
// with a longer left column.  Each prints Ruth with the plain job's keys
// (A5, two columns) and measures the PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// Ruth with a section heading after each chapter's start and before a
// few paragraphs inside the chapters (its text has none).
std::string withHeadings(std::string text) {
  std::size_t at = 0;
  int n = 0;
  while ((at = text.find("\n\\p\n\\v ", at)) != std::string::npos) {
    if (n++ % 6 == 0) text.insert(at + 1, "\\s1 Heading " + std::to_string(n) + "\n");
    at += 4;
  }
  return text;
}

fs::path print(const std::string& name, const quillsetjob::Keys& keys) {
  return quillsetjob::printWebBooks(name, {"09-RUTeng-web.usfm"}, keys, withHeadings) / "job.pdf";
}

// The plain job with no notes, running head or folio: only the text's
// words print.
quillsetjob::Keys bareKeys() {
  auto keys = quillsetjob::defaultKeys();
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  for (auto k : {"header/oddleft", "header/oddright", "header/evenleft", "header/evenright", "footer/oddcenter",
                 "footer/evencenter", "footer/titleoddcenter", "footer/titleevencenter"})
    keys[k] = "\\empty";
  return keys;
}

// The body's words: those of the most common height (not headings, verse
// numbers or chapter numbers).
std::vector<Word> bodyWords(const fs::path& pdf) {
  auto words = pdftext::pdfWords(pdf);
  std::map<long, int> heights;
  for (auto& w : words) ++heights[std::lround((w.y1 - w.y0) * 10)];
  long common = std::max_element(heights.begin(), heights.end(), [](auto& a, auto& b) {
                  return a.second < b.second;
                })->first;
  std::vector<Word> body;
  for (auto& w : words)
    if (std::lround((w.y1 - w.y0) * 10) == common) body.push_back(w);
  return body;
}

// The distinct foot lines (word bottoms, to a tenth of a point) of a list.
std::set<long> lineSet(const std::vector<Word>& words) {
  std::set<long> lines;
  for (auto& w : words) {
    long y = std::lround(w.y1 * 10);
    if (lines.count(y - 1) || lines.count(y + 1)) continue;
    lines.insert(y);
  }
  return lines;
}

// Off the grid the spaces around headings keep their own sizes: lines
// under a heading no longer stand level with the other column's lines.  On
// the grid every line of a column stands level with one of the other's.
TEST(QuillsetGrid, ParagraphsLeaveTheGridOnlyWhenAskedFor) {
  struct Case {
    const char* nogrid;
    bool offGrid;
  };
  for (auto c : {Case{"%", false}, Case{"", true}}) {
    auto keys = bareKeys();
    keys["document/nogrid"] = c.nogrid;
    auto pdf = print(std::string("grid-off-") + (c.offGrid ? "on" : "off"), keys);
    auto body = bodyWords(pdf);
    ASSERT_FALSE(body.empty());
    double half = body.front().pageWidth / 2;
    std::map<int, std::vector<Word>> left, right;
    for (auto& w : body) (w.x0 < half ? left : right)[w.page].push_back(w);
    // (the line spacing: the most common step between a column's lines)
    std::map<long, int> steps;
    for (auto& [page, words] : right) {
      auto lines = lineSet(words);
      for (auto it = lines.begin(); std::next(it) != lines.end(); ++it) ++steps[*std::next(it) - *it];
    }
    ASSERT_FALSE(steps.empty());
    long common = std::max_element(steps.begin(), steps.end(), [](auto& a, auto& b) {
                    return a.second < b.second;
                  })->first;
    double sum = 0;
    int count = 0;
    for (auto& [s, n] : steps)
      if (std::abs(s - common) <= 2) sum += double(s) * n, count += n;
    double step = sum / count / 10.0;
    int apart = 0;  // lines of a left column standing between the right one's lines, off its grid
    for (auto& [page, words] : left) {
      auto theirs = lineSet(right[page]);
      if (theirs.empty()) continue;
      for (long y : lineSet(words)) {
        double lines = (y - *theirs.begin()) / 10.0 / step;
        if (std::abs(lines - std::round(lines)) * step > 0.5) ++apart;
      }
    }
    if (c.offGrid)
      EXPECT_GT(apart, 0) << "no line left the grid";
    else
      EXPECT_EQ(apart, 0) << "lines off the grid";
  }
}

// Off the grid, with variable line spacing, the columns of every full page
// (all but the book's last) end level, and below the first page (under the
// book's titles) at the foot of the text block; so they do with fixed
// spacing, where the gaps between paragraphs and around headings grow
// instead: no two lines of a column stand closer than the line spacing, the
// commonest step between them.  (With fixed spacing the columns with a
// heading once stopped short of the foot.)
TEST(QuillsetGrid, VariableLineSpacingFillsFullPages) {
  struct Case {
    const char* variable;
    bool stretches;
  };
  for (auto c : {Case{"%", false}, Case{"", true}}) {
    auto keys = bareKeys();
    keys["document/nogrid"] = "";
    keys["document/varlinespacing"] = c.variable;
    auto pdf = print(std::string("grid-variable-") + (c.stretches ? "on" : "off"), keys);
    auto body = bodyWords(pdf);
    ASSERT_FALSE(body.empty());
    int last = 0;
    for (auto& w : body) last = std::max(last, w.page);
    ASSERT_GE(last, 3);
    double half = body.front().pageWidth / 2;
    std::vector<double> feet;  // each column's lowest line on the full pages below the first
    double apart = 0;          // the most a full page's columns end apart
    std::map<long, int> steps;  // the steps between a column's lines on the full pages, in tenths of a point
    for (int page = 1; page < last; ++page) {
      double foot[2] = {0, 0};
      std::vector<Word> column[2];
      for (auto& w : body)
        if (w.page == page) {
          foot[w.x0 < half ? 0 : 1] = std::max(foot[w.x0 < half ? 0 : 1], w.y1);
          column[w.x0 < half ? 0 : 1].push_back(w);
        }
      for (auto& words : column) {
        auto lines = lineSet(words);
        for (auto it = lines.begin(); !lines.empty() && std::next(it) != lines.end(); ++it)
          ++steps[*std::next(it) - *it];
      }
      apart = std::max(apart, std::abs(foot[0] - foot[1]));
      if (page > 1) feet.insert(feet.end(), {foot[0], foot[1]});
    }
    auto [lo, hi] = std::minmax_element(feet.begin(), feet.end());
    EXPECT_LT(apart, 0.5) << c.stretches << ": a full page's columns end apart";
    EXPECT_LT(*hi - *lo, 0.5) << c.stretches << ": a full page's column stops short of the foot";
    ASSERT_FALSE(steps.empty());
    long common = std::max_element(steps.begin(), steps.end(), [](auto& a, auto& b) {
                    return a.second < b.second;
                  })->first;
    if (!c.stretches)
      EXPECT_GE(steps.begin()->first, common - 2) << "fixed spacing: lines closer than the line spacing";
  }
}

// A block's end in columns allowed to be unbalanced: Ruth's last page ends
// its left column lines below the right one, by no more than the rag;
// balanced, the columns end within a line of each other.
TEST(QuillsetGrid, UnbalancedColumnsEndApartByNoMoreThanTheRag) {
  struct Case {
    const char* allow;
    const char* rag;
    int least, most;  // left column's lines less the right one's
  };
  for (auto c : {Case{"%", "3", 0, 1}, Case{"", "0", 0, 1}, Case{"", "1", 0, 1}, Case{"", "3", 2, 3}}) {
    auto keys = bareKeys();
    keys["paper/allowunbalanced"] = c.allow;
    keys["texpert/bottomrag"] = c.rag;
    auto pdf = print(std::string("grid-unbalanced-") + (*c.allow ? "no" : "yes") + "-" + c.rag, keys);
    auto body = bodyWords(pdf);
    ASSERT_FALSE(body.empty());
    int last = 0;
    for (auto& w : body) last = std::max(last, w.page);
    double half = body.front().pageWidth / 2;
    double step = 0, footL = 0, footR = 0;  // the line spacing, each column's lowest line
    std::vector<double> ys;
    for (auto& w : body)
      if (w.page == last) {
        (w.x0 < half ? footL : footR) = std::max(w.x0 < half ? footL : footR, w.y1);
        if (w.x0 >= half) ys.push_back(w.y1);
      }
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 1; i < ys.size(); ++i)
      if (ys[i] - ys[i - 1] > 5 && (step == 0 || ys[i] - ys[i - 1] < step)) step = ys[i] - ys[i - 1];
    ASSERT_GT(step, 5);
    int diff = int(std::lround((footL - footR) / step));
    EXPECT_GE(diff, c.least) << "rag " << c.rag << (*c.allow ? " (not allowed)" : "");
    EXPECT_LE(diff, c.most) << "rag " << c.rag << (*c.allow ? " (not allowed)" : "");
  }
}

}  // namespace
