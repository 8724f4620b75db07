// What a typesetter's review of printed pages counts, on pages of the macro
// package in data/quillset over real books: pages that stop short in both
// columns, and notes that touch the rule above them.  (The whole review,
// over prints of the program, is scripts/review_print.sh.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

constexpr double ptToBp = 72 / 72.27;

// Typesets the WEB books named (as in tests/data/web-ebible) with `keys`
// in a fresh folder: passes (two by default, as the job's second pass reads
// what the first wrote), then the PDF; gives its path.
fs::path print(const std::string& name, const std::vector<std::string>& books, const quillsetjob::Keys& keys,
              int passes = 2) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, books);
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
  for (int pass = 0; pass < passes; ++pass)
    EXPECT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
  EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  return dir / "job.pdf";
}

// In two columns a heading that must stand with its text may move to the
// top of the right column, leaving the left one short; the right column
// keeps its full height.  Before, the right column was cut where the left
// one ended, and Psalms had pages that stopped up to six lines short in
// both columns.  Checked on the pages whose right column starts with a
// psalm's title ("Psalm" and its number above the psalm): each reaches the
// page's full height (the commonest place of a page's lowest line, the
// notes' or the text's, not the folio under them) less one line.
TEST(QuillsetReview, AHeadingAtTheTopOfTheRightColumnDoesNotShortenIt) {
  auto pdf = print("review-psalms", {"20-PSAeng-web.usfm"}, quillsetjob::defaultKeys());
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  ASSERT_GT(byPage.size(), 80u);
  std::map<int, double> bottom;
  std::map<long, int> seen;
  std::map<int, const Word*> rightTop;
  for (auto& [page, words] : byPage) {
    std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.y1 < b.y1; });
    if (!words.empty() && std::all_of(words.back().text.begin(), words.back().text.end(), ::isdigit)) words.pop_back();
    if (words.empty()) continue;
    bottom[page] = words.back().y1;
    ++seen[std::lround(words.back().y1)];
    for (auto& w : words)  // below the running head
      if (w.y0 > 45 && w.x0 > w.pageWidth / 2 && !rightTop.count(page)) rightTop[page] = &w;
  }
  long full = std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
  int headed = 0;
  std::string shortPages;
  int last = byPage.rbegin()->first;
  for (auto& [page, top] : rightTop) {
    if (page == last || top->text != "Psalm") continue;
    ++headed;
    if (full - bottom[page] > (12 + 3) * ptToBp)
      shortPages.append("p").append(std::to_string(page)).append(" ");
  }
  EXPECT_GT(headed, 5) << "pages whose right column starts with a psalm";
  EXPECT_TRUE(shortPages.empty()) << "pages short by two lines or more under a psalm's title: " << shortPages;
}

// The notes' first line stands clear of the rule above them even when the
// settings leave no space below the rule (the sample's settings): tall
// letters, quotes and raised callers of a paragraph of notes once touched
// it.  Checked on the rendered pages: the rule is the row dark across the
// text block's width in the lower half of the page, and the rows under it
// (past its own antialiased edge) are blank for 1pt.
TEST(QuillsetReview, NotesStandClearOfTheRuleAboveThem) {
  auto keys = quillsetjob::defaultKeys();
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  auto pdf = print("review-noterule", {"09-RUTeng-web.usfm", "33-JONeng-web.usfm"}, keys);
  int pages = 0, ruled = 0;
  std::vector<std::string> touching;
  for (auto& w : pdftext::pdfWords(pdf)) pages = std::max(pages, w.page);
  ASSERT_GT(pages, 4);
  for (int page = 1; page <= pages; ++page) {
    auto g = pagepixels::render(pdf, page, 144, true, pdf.parent_path() / ("grey-" + std::to_string(page)));
    ASSERT_GT(g.width, 0);
    auto dark = [&](int x, int y) { return static_cast<unsigned char>(g.pixels[std::size_t(y) * g.width + x]) < 128; };
    auto tinted = [&](int x, int y) { return static_cast<unsigned char>(g.pixels[std::size_t(y) * g.width + x]) < 230; };
    // 12mm side margins: the text block's middle 80%.
    int x0 = g.width * 12 / 100, x1 = g.width * 88 / 100;
    auto across = [&](int y, auto test) {
      int n = 0;
      for (int x = x0; x < x1; ++x) n += test(x, y);
      return n > (x1 - x0) * 9 / 10;
    };
    for (int y = g.height / 2; y < g.height - 4; ++y) {
      if (!across(y, dark)) continue;
      ++ruled;
      int below = y + 1;
      while (below < g.height && across(below, tinted)) ++below;
      bool clear = true;
      for (int row = below; row < below + 2; ++row)
        for (int x = x0; x < x1; ++x) clear = clear && !dark(x, row);
      if (!clear) touching.push_back("p" + std::to_string(page));
      break;
    }
  }
  EXPECT_GT(ruled, 4);
  std::string list;
  for (auto& s : touching) list += s + " ";
  EXPECT_TRUE(touching.empty()) << "notes within 1pt of their rule on " << list;
}

// Cross-reference callers that run on over the pages (not started again
// on each page) from a list of three: a page of Romans with more than three
// cross-references once gave "*" to two of them.  Past the list's length on
// a page they double, as callers started again on each page do.  Checked
// on the notes at the foot of each page (below its lowest line of 10pt
// text), where each caller stands before its note.
TEST(QuillsetReview, CallersRunningOnNeverMarkTwoNotesOfAPage) {
  auto keys = quillsetjob::defaultKeys();
  keys["notes/xrresetcallers"] = "%";
  keys["notes/includefootnotes"] = "";  // the cross-references alone
  auto pdf = print("review-runon", {"75-ROMeng-web.usfm"}, keys, 3);
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  int crowded = 0;
  std::string shared;
  for (auto& [page, words] : byPage) {
    double textBottom = 0;
    for (auto& w : words)
      if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) textBottom = std::max(textBottom, w.y1);
    std::map<std::string, int> seen;
    for (auto& w : words)
      if (w.y0 > textBottom && w.text.find_first_not_of("*\xE2\x80\xA0\xA1") == std::string::npos) ++seen[w.text];
    crowded += seen.size() > 3;
    for (auto& [text, n] : seen)
      if (n > 1) shared.append("p").append(std::to_string(page)).append(" ").append(text).append(" ");
  }
  EXPECT_GT(crowded, 3) << "pages with more cross-references than callers in the list";
  EXPECT_TRUE(shared.empty()) << "callers standing for two notes of a page: " << shared;
}

// Without hyphenation a hyphen that the text spells is still a place to
// break a line where nothing else keeps it inside the column: beside a
// dropped chapter number, ULT Ruth 3:1's "Then Naomi, her mother-in-law,"
// once ran 8pt past the column.  Here a compound longer than a column, each
// part in alignment milestones and \w markup as the ULT has them, breaks at
// its hyphens.
TEST(QuillsetReview, WithoutHyphenationASpelledHyphenStillBreaksALine) {
  auto keys = quillsetjob::defaultKeys();
  keys["paragraph/ifhyphenate"] = "%";
  keys["paragraph/ifnothyphenate"] = "";
  std::string parts[] = {"the", "son", "of", "the", "brother", "of", "the", "husband", "of", "her",
                         "mother", "in", "law", "and", "of", "the", "sister", "in", "law", "of", "her", "son"};
  std::string compound;
  for (auto& p : parts)
    compound += (compound.empty() ? "" : "-") + std::string("\\zaln-s |x-strong=\"H0001\"\\*\\w ") + p +
                "|x-occurrence=\"1\"\\w*\\zaln-e\\*";
  fs::path dir = testsupport::artefactDir("quillset", "review-hardhyphen");
  fs::remove_all(dir);
  fs::create_directories(dir);
  testsupport::writeFile(dir / "RUT-Default.usfm", "\\id RUT made-up text\n\\h Ruth\n\\mt1 Ruth\n\\c 1\n\\p\n\\v 1 Then "
                                                     "Naomi, " + compound + ", said to her, \"My daughter.\"\n");
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"RUT-Default.usfm"})}}));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  auto log = testsupport::readFile(dir / "job.log");
  auto over = log.find("Overfull \\hbox");
  EXPECT_EQ(over, std::string::npos) << log.substr(over == std::string::npos ? 0 : over, 200);
  int broken = 0;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf")) broken += w.text.size() > 1 && w.text.back() == '-';
  EXPECT_GE(broken, 2) << "lines ending at a hyphen of the compound";
}

}  // namespace
