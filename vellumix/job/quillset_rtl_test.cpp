// A whole job set right to left by the macro package: a made-up book in
// Hebrew letters, in two columns, beside the same book set left to right.
// Read back with pdftotext -bbox: the first column, the dropped chapter
// numbers, the verse numbers, the running heads, the notes and a centred
// title stand where a reader of the direction looks for them.  Then the
// binding gutter and the thumb tabs of a book bound on either side, poetry
// with its verse numbers hung where its lines start, and the rules over the
// notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/pagepixels.h"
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
    quillsetjob::printJob(dir, keys, quillsetjob::bookDirectives({"BOOK.usfm"}));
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

// ---- the binding, poetry and the note rules of a right-to-left job ----

namespace {

constexpr double mmBp = 72 / 25.4;

// The made-up book set in a fresh folder with the settings of the first
// test (Hebrew letters in DejaVu Sans) and the given changes; the PDF.
fs::path printRtl(const std::string& name, const std::string& text, const quillsetjob::Keys& changes,
                  const std::vector<std::string>& snippets = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  testsupport::writeFile(dir / "BOOK.usfm", text);
  auto keys = quillsetjob::defaultKeys();
  keys["document/ifrtl"] = "true";
  keys["document/script"] = ":script=hebr";
  keys["document/fontregular"] = "DejaVu Sans";
  keys["document/fontbold"] = "DejaVu Sans/B";
  keys["document/fontitalic"] = "DejaVu Sans/I";
  keys["document/fontbolditalic"] = "DejaVu Sans/BI";
  for (const auto& [k, v] : changes) keys[k] = v;
  auto d = quillsetjob::bookDirectives({"BOOK.usfm"});
  d["%\\snippets"] = snippets;
  return quillsetjob::printJob(dir, keys, d);
}

// The made-up book with an ASCII running-head name, so that the thumb tab
// that carries it can be told from the text.
std::string bookWithName() {
  std::string s = book();
  auto h = s.find("\\h ");
  return s.substr(0, h) + "\\h Tabname" + s.substr(s.find('\n', h));
}

TEST(QuillsetRtl, GutterAndThumbTabsFollowTheBinding) {
  // Odd and even pages of a book bound on the left or on the right, with
  // the gutter at the bound or at the outer edge: where the text block
  // stands, and the tab at the edge away from the binding.
  const double pageW = 148 * mmBp, margin = 12 * mmBp, gutter = 20 * mmBp, tab = 15 * mmBp;
  const std::vector<std::string> tabs = {"\\NumTabs=3",           "\\setthumbtab{JON}{2}", "\\def\\tabBoxCol{0.8 0.8 0.8}",
                                         "\\TabAutoRotatefalse",  "\\TabRotationNormaltrue", "\\TabsOddOnlyfalse",
                                         "\\tabheight=8.00mm",    "\\tabwidth=15.00mm"};
  for (bool right : {false, true})
    for (bool outer : {false, true}) {
      SCOPED_TRACE(std::string(right ? "bound on the right" : "bound on the left") + (outer ? ", outer gutter" : ""));
      auto words = pdftext::pdfWords(printRtl("rtl-binding", bookWithName(),
                            {{"cover/rtlbookbinding", right ? "true" : "false"},
                             {"paper/ifaddgutter", "true"},
                             {"paper/gutter", "20"},
                             {"paper/ifoutergutter", outer ? "true" : "false"}},
                            tabs));
      for (int page : {1, 2}) {
        SCOPED_TRACE("page " + std::to_string(page));
        double left = pageW, rightEdge = 0;
        const Word* tabWord = nullptr;
        for (const auto& w : words) {
          if (w.page != page || w.y0 < 50 || w.y1 > 560) continue;  // not the head and the foot
          if (w.text == "Tabname") {
            tabWord = &w;
            continue;
          }
          left = std::min(left, w.x0);
          rightEdge = std::max(rightEdge, w.x1);
        }
        // The gutter at the left: odd pages bound on the left, even pages
        // bound on the right; the outer gutter on the other pages.
        bool boundLeft = (page % 2 == 1) != right;
        bool gutterLeft = boundLeft != outer;
        EXPECT_NEAR(left, margin + (gutterLeft ? gutter : 0), 1.5);
        EXPECT_NEAR(rightEdge, pageW - margin - (gutterLeft ? 0 : gutter), 1.5);
        ASSERT_TRUE(tabWord);
        if (boundLeft)
          EXPECT_GT(tabWord->x0, pageW - tab);
        else
          EXPECT_LT(tabWord->x1, tab);
      }
    }
}

// A psalm of poetry: each verse a first-level line that starts with the
// verse and a second-level line, every fourth verse a first-level line
// without a verse after it; no chapter number.
std::string poetry() {
  std::string s = "\\id JON a made-up book\n\\h \u05E1\u05E4\u05E8\n\\c 1\n";
  for (int v = 1; v <= 12; ++v) {
    s += "\\q1\n\\v " + std::to_string(v) + " " + sentence(v, 0, 3) + "\n\\q2 " + sentence(v, 1, 4) + "\n";
    if (v % 4 == 0) s += "\\q1 " + sentence(v, 2, 3) + "\n";
  }
  return s;
}

TEST(QuillsetRtl, PoetryHangsVerseNumbersWhereItsLinesStart) {
  const double pageW = 148 * mmBp, margin = 12 * mmBp;
  // The stylesheet's first lines: q1 at 0.0625in, q2 at 0.1875in.
  const double q1 = 0.0625 * 72, q2 = 0.1875 * 72;
  for (bool rtl : {true, false}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    auto words = pdftext::pdfWords(printRtl(rtl ? "rtl-poetry" : "ltr-poetry", poetry(),
                                            {{"document/ifrtl", rtl ? "true" : "false"},
                                             {"paper/columns", "1"},
                                             {"document/ifshowchapternums", ""}}));
    // The lines of page 1 below the head, by baseline: each line's words
    // from where it starts.
    std::map<long, std::vector<Word>> lines;
    for (const auto& w : words)
      if (w.page == 1 && w.y0 > 40 && w.y1 < 560 && !(isNumber(w.text) && height(w) < 9))
        lines[std::lround(w.y1)].push_back(w);
    int q1Lines = 0, q2Lines = 0, hung = 0;
    for (auto& [y, line] : lines) {
      std::sort(line.begin(), line.end(), [&](const Word& a, const Word& b) { return rtl ? a.x1 > b.x1 : a.x0 < b.x0; });
      const Word& first = line.front();
      double start = rtl ? pageW - margin - first.x1 : first.x0 - margin;
      if (std::abs(start - q1) < 1) ++q1Lines;
      else if (std::abs(start - q2) < 1) ++q2Lines;
      else ADD_FAILURE() << "a line starts " << start << "bp in: " << first.text;
      // A verse number on the line stands beyond its start, next to it.
      for (const auto& num : words) {
        if (num.page != 1 || !isNumber(num.text) || height(num) >= 9 || num.y1 < first.y0 || num.y1 > first.y1)
          continue;
        double gap = rtl ? num.x0 - first.x1 : first.x0 - num.x1;
        EXPECT_GT(gap, 0.5) << num.text;
        EXPECT_LT(gap, 4) << num.text;
        ++hung;
      }
    }
    EXPECT_EQ(q1Lines, 12 + 3);
    EXPECT_EQ(q2Lines, 12);
    EXPECT_EQ(hung, 12);
  }
}

// Dark runs at least `least` bp long on the rows of a grey page rendered
// at 144 dpi, below `top` bp: their ends in bp.
std::vector<std::pair<double, double>> ruleRuns(const fs::path& pdf, double top, double least) {
  auto p = pagepixels::render(pdf, 1, 144, true, pdf.parent_path() / "grey-1");
  std::vector<std::pair<double, double>> runs;
  for (int y = int(top * 2); y < p.height; ++y) {
    int start = -1;
    for (int x = 0; x <= p.width; ++x) {
      bool dark = x < p.width && static_cast<unsigned char>(p.pixels[std::size_t(y) * p.width + x]) < 128;
      if (dark && start < 0) start = x;
      if (!dark && start >= 0) {
        if (x - start >= least * 2) runs.emplace_back(start / 2.0, x / 2.0);
        start = -1;
      }
    }
  }
  return runs;
}

TEST(QuillsetRtl, NoteRulesAreMeasuredFromWhereTheLinesStart) {
  // The footnotes' rule a fifth of the text block long at the edge, the
  // study notes' rule three tenths long 5mm in: from the left, or from the
  // right in a right-to-left job.
  const double pageW = 148 * mmBp, margin = 12 * mmBp, width = pageW - 2 * margin;
  std::string text = book();
  text.insert(text.find("\\v 3 "), "\\ef - \\fr 1:2 \\ft " + sentence(2, 4, 8) + "\\ef*\n");
  for (bool rtl : {true, false}) {
    SCOPED_TRACE(rtl ? "right to left" : "left to right");
    auto pdf = printRtl(rtl ? "rtl-rules" : "ltr-rules", text,
             {{"document/ifrtl", rtl ? "true" : "false"},
              {"noterules/study",
               "\\def\\StudyNoteRuleLeftIndent{\\hskip 5.00 mm}\n\\def\\StudyNoteRuleRightIndent{\\hss}\n"
               "\\def\\StudyNoteRuleThickness{1 pt}\n\\def\\StudyNoteRuleWidth{0.30}\n"
               "\\def\\BelowStudyNoteRuleSpace{3.0 pt}\n\\AboveStudyNoteSpace=9.0 pt"}});
    auto runs = ruleRuns(pdf, 300, 0.15 * width);
    std::set<std::pair<long, long>> rules;  // to whole bp: a rule covers two or three rows
    for (auto& [a, b] : runs) rules.insert({std::lround(a), std::lround(b)});
    auto expect = [&](double from, double length) {
      double a = rtl ? pageW - margin - from - length : margin + from;
      for (auto& [x0, x1] : rules)
        if (std::abs(x0 - a) <= 1.5 && std::abs(x1 - (a + length)) <= 1.5) return true;
      return false;
    };
    EXPECT_TRUE(expect(0, 0.20 * width)) << "the footnotes' rule";
    EXPECT_TRUE(expect(5 * mmBp, 0.30 * width)) << "the study notes' rule";
  }
}

TEST(QuillsetRtl, NoteRulesStopAtTheTextBlock) {
  // A footnote rule indented so far that its length would carry it past
  // the text block is cut to the room the indent leaves; one indented past
  // the block prints nothing.  Either way nothing runs beyond the block.
  const double pageW = 148 * mmBp, margin = 12 * mmBp, width = pageW - 2 * margin;
  struct Case {
    const char* name;
    bool rtl;
    double indentMM, length;
    double expectLength;  // bp; 0: no rule
  };
  const Case cases[] = {
      {"ltr-rule-indent50", false, 50, 1.00, width - 50 * mmBp},
      {"rtl-rule-indent50", true, 50, 1.00, width - 50 * mmBp},
      {"ltr-rule-indent30-half", false, 30, 0.50, 0.50 * width},
      {"ltr-rule-indent-past", false, 200, 0.40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = printRtl(c.name, book(),
                        {{"document/ifrtl", c.rtl ? "true" : "false"},
                         {"noterules/foot", "\\def\\FootNoteRuleLeftIndent{\\hskip " + std::to_string(c.indentMM) +
                                                " mm}\n\\def\\FootNoteRuleRightIndent{\\hss}\n"
                                                "\\def\\FootNoteRuleThickness{1 pt}\n\\def\\FootNoteRuleWidth{" +
                                                std::to_string(c.length) +
                                                "}\n\\def\\BelowFootNoteRuleSpace{3.0 pt}\n\\AboveNoteSpace=9.0 pt"}});
    auto runs = ruleRuns(pdf, 300, 0.15 * width);
    double from = margin + c.indentMM * mmBp;
    double a = c.rtl ? pageW - from - c.expectLength : from;
    for (auto& [x0, x1] : runs) {
      EXPECT_GE(x0, margin - 1.5) << "a rule starts left of the text block";
      EXPECT_LE(x1, pageW - margin + 1.5) << "a rule ends right of the text block";
    }
    if (c.expectLength == 0) {
      EXPECT_TRUE(runs.empty()) << "a rule printed, " << runs.front().first << " to " << runs.front().second;
      continue;
    }
    bool found = false;
    for (auto& [x0, x1] : runs)
      found = found || (std::abs(x0 - a) <= 1.5 && std::abs(x1 - (a + c.expectLength)) <= 1.5);
    EXPECT_TRUE(found) << "no rule from " << a << " to " << a + c.expectLength << " bp";
  }
}

}  // namespace

// ---- numbers in a right-to-left job whose body font has no digits ----

namespace {

// The digits and the colon set in the job's fallback font by the lines the
// job writes for a fallback font with those characters.
std::vector<std::string> fallbackDigitLines() {
  std::vector<std::string> lines = {
      "\\def\\extraregular{\"DejaVu Serif\"}", "\\catcode`\\@=11\\catcode`\\^=7",
      "\\def\\do@xtrafont{\\x@\\s@textrafont\\ifx\\thisch@rstyle\\undefined\\m@rker\\else\\thisch@rstyle\\fi}"};
  const std::string names = "@abcdefghij";
  for (int d = 0; d <= 10; ++d) {
    std::string hex = d < 10 ? "3" + std::to_string(d) : "3a";
    std::string name = names.substr(std::size_t(d), 1);
    lines.push_back("\\def\\@ctivec" + name + "{\\leavevmode{\\do@xtrafont ^^" + hex + "}}");
    lines.push_back("\\DefineActiveChar{^^" + hex + "}{\\@ctivec" + name + "}");
  }
  lines.push_back("\\activ@tecustomch@rs\\catcode`\\@=12");
  return lines;
}

TEST(QuillsetRtl, NumbersFromAnotherFontReadInTheirOrder) {
  // Noto Serif Hebrew has no digits: the verse numbers, the notes'
  // references and the heads' take theirs from a free Latin font, or from
  // the job's fallback font.  Each reads as written, "12" and not "21".
  for (bool settings : {false, true}) {
    SCOPED_TRACE(settings ? "the job's fallback font" : "a free Latin font");
    fs::path dir = testsupport::artefactDir("quillset", settings ? "rtl-digits-fallback" : "rtl-digits");
    testsupport::writeFile(dir / "BOOK.usfm", book());
    auto keys = quillsetjob::defaultKeys();
    keys["document/ifrtl"] = "true";
    keys["document/script"] = ":script=hebr";
    for (auto [key, face] : {std::pair{"document/fontregular", ""}, {"document/fontbold", "/B"},
                             {"document/fontitalic", ""}, {"document/fontbolditalic", "/B"}})
      keys[key] = std::string("Noto Serif Hebrew") + face;
    quillsetjob::Directives d;
    d["%\\lmoxfile"] = quillsetjob::bookList({"BOOK.usfm"});
    d["%\\horiznotespacing"] = {"\\internoteskip=16pt plus 11pt minus 9pt"};
    if (settings) d["%\\extrafont"] = fallbackDigitLines();
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    std::set<std::string> numbers, refs;
    for (const auto& w : pdftext::pdfWords(dir / "job.pdf")) {
      if (isNumber(w.text)) numbers.insert(w.text);
      if (w.text.find(':') != std::string::npos) refs.insert(w.text);
    }
    for (const char* v : {"10", "12", "13", "14"}) EXPECT_TRUE(numbers.count(v)) << "verse " << v;
    for (const char* reversed : {"01", "21", "31", "41"}) EXPECT_FALSE(numbers.count(reversed)) << reversed;
    // notes on verses 2, 7 and 12 of each chapter; heads name verses
    for (const char* r : {"1:2", "1:12", "2:12"}) EXPECT_TRUE(refs.count(r)) << r;
    for (const char* reversed : {"21:1", "21:2"}) EXPECT_FALSE(refs.count(reversed)) << reversed;
  }
}

}  // namespace
