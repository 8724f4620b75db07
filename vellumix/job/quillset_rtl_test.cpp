// A whole job set right to left by the macro package: a made-up book in
// Hebrew letters, in two columns, beside the same book set left to right.
// Read back with pdftotext -bbox: the first column, the dropped chapter
// numbers, the verse numbers, the running heads, the notes and a centred
// title stand where a reader of the direction looks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// Made-up words in Hebrew letters (each letter two bytes of UTF-8).
const std::vector<std::string> kWords = {
    "\u05E1\u05E4\u05E8", "\u05D1\u05D9\u05EA", "\u05D9\u05DC\u05D3", "\u05E2\u05D9\u05E8",
    "\u05D3\u05E8\u05DA", "\u05E9\u05DE\u05E9", "\u05D9\u05E8\u05D7", "\u05D4\u05E8",
    "\u05E0\u05D4\u05E8", "\u05E2\u05E5", "\u05E4\u05E8\u05D9", "\u05DC\u05D7\u05DD",
    "\u05DE\u05D9\u05DD", "\u05D0\u05D1\u05DF", "\u05E9\u05D3\u05D4", "\u05E9\u05E2\u05E8",
    "\u05E7\u05D5\u05DC", "\u05D3\u05D1\u05E8", "\u05D0\u05D9\u05E9", "\u05D2\u05D3\u05D5\u05DC",
    "\u05E7\u05D8\u05DF", "\u05D9\u05E4\u05D4", "\u05D7\u05D3\u05E9"};

std::string sentence(int n, int k, int length) {
  std::string s;
  for (int i = 0; i < length; ++i) {
    if (i) s += ' ';
    s += kWords[static_cast<std::size_t>(n * 7 + i * 5 + k) % kWords.size()];
  }
  return s;
}
// The first word of verse v of chapter c.
std::string firstWord(int c, int v) { return kWords[static_cast<std::size_t>((c * 20 + v) * 7) % kWords.size()]; }

// Three chapters of fourteen verses, a heading each, a note in every fifth
// verse from the second.
std::string book() {
  std::string s = "\\id JON a made-up book\n\\h \u05E1\u05E4\u05E8\n\\mt1 \u05E1\u05E4\u05E8 \u05D4\u05D3\u05E8\u05DA\n";
  for (int c = 1; c <= 3; ++c) {
    s += "\\c " + std::to_string(c) + "\n\\s1 " + sentence(c, 3, 6) + "\n\\p\n";
    for (int v = 1; v <= 14; ++v) {
      s += "\\v " + std::to_string(v) + " " + sentence(c * 20 + v, 0, 9 + (c * 20 + v) % 5) + " " +
           sentence(v, 2, 9 + v % 5);
      if (v % 5 == 2) s += " \\f + \\fr " + std::to_string(c) + ":" + std::to_string(v) + " \\ft " + sentence(v, 1, 8) + "\\f*";
      s += "\n";
      if (v % 6 == 0) s += "\\p\n";
    }
  }
  return s;
}

// pdftotext gives a word of right-to-left letters in its visual order,
// whichever way the job runs.
std::string visual(const std::string& word) {
  std::string out;
  for (std::size_t i = word.size(); i >= 2; i -= 2) out += word.substr(i - 2, 2);
  return out;
}

bool isNumber(const std::string& t) { return !t.empty() && std::all_of(t.begin(), t.end(), ::isdigit); }
double height(const Word& w) { return w.y1 - w.y0; }

TEST(QuillsetRtl, AWholeJobReadsFromTheRight) {
  for (bool rtl : {true, false}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    fs::path dir = testsupport::artefactDir("quillset", rtl ? "rtl" : "ltr");
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::writeFile(dir / "BOOK.usfm", book());
    auto keys = quillsetjob::defaultKeys();
    keys["document/ifrtl"] = rtl ? "true" : "false";
    keys["document/script"] = ":script=hebr";
    keys["document/fontregular"] = "DejaVu Sans";
    keys["document/fontbold"] = "DejaVu Sans/B";
    keys["document/fontitalic"] = "DejaVu Sans/I";
    keys["document/fontbolditalic"] = "DejaVu Sans/BI";
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"BOOK.usfm"});
    d["%\\horiznotespacing"] = {"\\internoteskip=16pt plus 11pt minus 9pt"};
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    auto words = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(words.empty());
    const double pageW = words.front().pageWidth, centre = pageW / 2, margin = 12 * 72 / 25.4;
    auto onPage = [&](int page) {
      std::vector<Word> out;
      for (const auto& w : words)
        if (w.page == page) out.push_back(w);
      return out;
    };
    auto page1 = onPage(1);

    // The title, centred.
    std::vector<Word> title;
    for (const auto& w : page1)
      if (w.y0 < page1.front().y0 + 1 && !isNumber(w.text)) title.push_back(w);
    ASSERT_EQ(title.size(), 2u);
    EXPECT_NEAR((std::min(title[0].x0, title[1].x0) + std::max(title[0].x1, title[1].x1)) / 2, centre, 1);
    // Its words in reading order: the first one at the reading side.
    const Word& firstOfTitle = title[0].text == visual("\u05E1\u05E4\u05E8") ? title[0] : title[1];
    EXPECT_EQ(firstOfTitle.x0 > centre, rtl);

    // Dropped chapter numbers (two lines high): chapter 1 in the first
    // column, chapter 2 in the second, each at the column's edge where its
    // lines start.
    const Word* drop[3] = {nullptr, nullptr, nullptr};
    for (const auto& w : page1)
      if ((w.text == "1" || w.text == "2") && height(w) > 15) drop[w.text[0] - '0'] = &w;
    ASSERT_TRUE(drop[1] && drop[2]) << "both numbers on the first page";
    EXPECT_EQ(drop[1]->x0 > centre, rtl) << "the first column";
    EXPECT_EQ(drop[2]->x0 > centre, !rtl) << "the second column";
    if (rtl) {
      EXPECT_NEAR(drop[1]->x1, pageW - margin, 2);
      EXPECT_LT(drop[2]->x1, centre);
      EXPECT_GT(drop[2]->x1, centre - 12);
    } else {
      EXPECT_NEAR(drop[1]->x0, margin, 2);
    }

    // A verse number stands on the side of its verse's first word where
    // the line reads from, next to it.
    int checked = 0;
    for (const auto& num : page1) {
      if (!isNumber(num.text) || height(num) > 9 || num.y0 > 480) continue;
      int v = std::stoi(num.text);
      if (v < 3 || v > 14) continue;
      int c = (num.x0 > centre) == rtl ? 1 : 2;  // page 1: chapter 1 in the first column
      std::string first = visual(firstWord(c, v));
      for (const auto& w : page1) {
        if (w.text != first || num.y1 < w.y0 || num.y1 > w.y1) continue;  // raised on its line
        double gap = rtl ? num.x0 - w.x1 : w.x0 - num.x1;
        if (gap > -0.5 && gap < 6) ++checked;
      }
    }
    EXPECT_GE(checked, 4) << "verse numbers beside their first words";

    // Running head of page 2: the page's first reference on the reading
    // side.
    std::vector<Word> refs;
    for (const auto& w : onPage(2))
      if (w.text.find(':') != std::string::npos && w.y0 < 30) refs.push_back(w);
    ASSERT_EQ(refs.size(), 2u);
    std::sort(refs.begin(), refs.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
    auto key = [](const std::string& r) { return std::stoi(r) * 100 + std::stoi(r.substr(r.find(':') + 1)); };
    EXPECT_EQ(key(refs[0].text) > key(refs[1].text), rtl) << refs[0].text << " " << refs[1].text;

    // Notes at the foot: the first one starts at the reading side.
    const Word* note = nullptr;
    for (const auto& w : page1)
      if (w.text == "1:2" && w.y0 > 400) note = &w;
    ASSERT_TRUE(note);
    if (rtl)
      EXPECT_GT(note->x1, pageW - margin - 20);
    else
      EXPECT_LT(note->x0, margin + 20);
  }
}

}  // namespace
