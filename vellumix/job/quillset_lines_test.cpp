// The lines of the macro package in data/quillset with the settings a fresh
// configuration starts with (data/initialvalues.json: hyphenation, word
// spaces, widows and orphans) over the sample project's layout: in the
// hyphenated New Testament books few lines are loose and none overfull,
// and no column opens with a paragraph's last line alone or ends with its
// first line alone; words are broken by the patterns of the project's
// language only.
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
#include "vellumix/model/initvalues.h"
#include "vellumix/model/setting.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

std::string initial(const std::string& widget) {
  for (const auto& v : vellumix::initialValues())
    if (v.widget == widget) return v.text;
  return "";
}

// The sample layout with the initial values of the settings of lines, as
// the job settings hold them.
quillsetjob::Keys initialLineKeys() {
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["document/fontregular"] = "DejaVu Serif";
  keys["document/fontbold"] = "DejaVu Serif/B";
  keys["document/fontitalic"] = "DejaVu Serif/I";
  keys["document/fontbolditalic"] = "DejaVu Serif/BI";
  keys["paragraph/ifnothyphenate"] = initial("c_hyphenate") == "true" ? "%" : "";
  keys["document/ifspacing"] = initial("c_spacing") == "true" ? "" : "%";
  auto number = [](const std::string& w, double dflt) {
    auto t = initial(w);
    return t.empty() ? dflt : std::stod(t);
  };
  keys["document/spacestretch"] = std::to_string((number("s_maxSpace", 150) - 100) / 100);
  keys["document/spaceshrink"] = std::to_string((100 - number("s_minSpace", 66)) / 100);
  keys["document/preventwidows"] = initial("c_preventwidows");
  keys["document/preventorphans"] = initial("c_preventorphans");
  return keys;
}

fs::path print(const std::string& name, const std::vector<std::string>& books, const quillsetjob::Keys& keys) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto names = quillsetjob::copyWebBooks(dir, books);
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
  quillsetjob::settledPasses(dir);
  return dir;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool bodyWord(const Word& w) { return std::abs(w.y1 - w.y0 - 10.03) < 0.2; }

// The body lines of each column in reading order (page, then left and
// right), each line's words from the left: its words of body text and the
// verse numbers and callers raised beside them.
using Line = std::vector<Word>;
std::vector<std::vector<Line>> columns(const std::vector<Word>& words) {
  std::map<std::pair<int, bool>, std::map<long, Line>> cols;
  for (auto& w : words)
    if (bodyWord(w)) cols[{w.page, w.x0 > w.pageWidth / 2}][std::lround(w.y1)].push_back(w);
  for (auto& w : words) {
    if (bodyWord(w) || w.y1 - w.y0 > 8) continue;
    auto it = cols.find({w.page, w.x0 > w.pageWidth / 2});
    if (it == cols.end()) continue;
    for (auto& [y, line] : it->second)
      if (w.y0 > line.front().y0 - 3 && w.y1 < line.front().y1 + 0.5) {
        line.push_back(w);
        break;
      }
  }
  std::vector<std::vector<Line>> out;
  for (auto& [key, lines] : cols) {
    out.emplace_back();
    for (auto& [y, line] : lines) {
      std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.x0 < b.x0; });
      out.back().push_back(line);
    }
  }
  return out;
}

// The edge most lines of a column keep.
double commonEdge(const std::vector<Line>& col, bool right) {
  std::map<long, int> n;
  for (auto& l : col) ++n[std::lround(right ? l.back().x1 : l.front().x0)];
  return double(std::max_element(n.begin(), n.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

TEST(QuillsetLines, InitialValuesSetTheNewTestamentWithoutLooseOrLoneLines) {
  auto dir = print("lines-nt", {"70-MATeng-web.usfm", "75-ROMeng-web.usfm", "96-REVeng-web.usfm"}, initialLineKeys());
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_LE(count(log, "Underfull \\hbox (badness 10000)"), 50u) << "loose lines";
  EXPECT_EQ(count(log, "Overfull \\hbox"), 0u);

  // A widow: a column's first line starts at the left edge and ends short,
  // where the column before ends in a full line.  An orphan: a column's
  // last line is full and indented (a paragraph's first) under a line at
  // the left edge, and the next column starts at the left edge.
  auto cols = columns(pdftext::pdfWords(dir / "job.pdf"));
  ASSERT_GT(cols.size(), 150u);
  std::vector<std::string> lone;
  for (std::size_t i = 1; i < cols.size(); ++i) {
    auto& prev = cols[i - 1];
    auto& col = cols[i];
    if (prev.size() < 3 || col.size() < 3) continue;
    double left = commonEdge(col, false), right = commonEdge(col, true);
    double prevLeft = commonEdge(prev, false), prevRight = commonEdge(prev, true);
    const Line& last = prev.back();
    const Line& first = col.front();
    bool lastFull = last.back().x1 > prevRight - 2;
    bool atLeft = first.front().x0 < left + 2;
    if (lastFull && atLeft && first.back().x1 < right - 12)
      lone.push_back("widow p" + std::to_string(first.front().page) + " " + first.front().text);
    const Line& beforeLast = prev[prev.size() - 2];  // (lines beside a chapter's numeral are all indented)
    if (lastFull && atLeft && last.front().x0 > prevLeft + 4 && last.front().x0 < prevLeft + 30 &&
        beforeLast.front().x0 < prevLeft + 2)
      lone.push_back("orphan p" + std::to_string(last.front().page) + " " + last.front().text);
  }
  std::string all;
  for (auto& l : lone) all += l + "; ";
  EXPECT_TRUE(lone.empty()) << lone.size() << " lines alone: " << all;
}

// Words break by the patterns of the project's language: English has them
// in the format, a language without patterns breaks none.
TEST(QuillsetLines, WordsBreakByTheLanguagesPatternsOnly) {
  for (const std::string lang : {"en", "xx"}) {
    SCOPED_TRACE(lang);
    auto keys = initialLineKeys();
    keys["document/hyphenlang_"] = lang;
    auto dir = print("lines-lang-" + lang, {"09-RUTeng-web.usfm"}, keys);
    // (a word the book spells with a hyphen, "mother-in-law", may break there)
    auto book = testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm");
    int broken = 0;
    for (auto& w : pdftext::pdfWords(dir / "job.pdf"))
      if (bodyWord(w) && w.text.size() > 2 && w.text.back() == '-' &&
          std::isalpha(static_cast<unsigned char>(w.text[w.text.size() - 2])) && book.find(w.text) == std::string::npos)
        ++broken;
    if (lang == "en")
      EXPECT_GT(broken, 5);
    else
      EXPECT_EQ(broken, 0);
  }
}

// Letter spacing (document/letterspace, with its stretch and shrink in
// ems): Ruth justified in the sample's two columns without hyphenation,
// whose lines are loose where a long word goes over.  Off, a word prints
// the same width wherever it stands and the lines take their slack in
// their spaces; on, the letters of a word move apart or together with
// its line, so "the" prints at several widths and the spaces between
// words are narrower on average; a larger stretch narrows them further,
// and a larger shrink lets words close up further than 1 per cent allows.
TEST(QuillsetLines, LetterSpacingTakesPartOfTheSlackBetweenLetters) {
  struct Measure {
    double gap = 0;             // the mean space between words of the full lines
    double least = 1e9, most = 0;  // the narrowest and widest "the"
  };
  auto measure = [](const std::string& name, const std::string& on, const std::string& stretch,
                    const std::string& shrink) {
    auto keys = initialLineKeys();
    keys["paragraph/ifnothyphenate"] = "";
    keys["document/letterspace"] = on;
    keys["document/letterstretch"] = stretch;
    keys["document/lettershrink"] = shrink;
    fs::path dir = print(name, {"09-RUTeng-web.usfm"}, keys);
    auto words = pdftext::pdfWords(dir / "job.pdf");
    Measure m;
    double sum = 0;
    int gaps = 0;
    for (auto& col : columns(words)) {
      double right = commonEdge(col, true);
      for (auto& line : col) {
        std::vector<Word> body;
        for (auto& w : line)
          if (bodyWord(w)) body.push_back(w);
        if (body.size() < 3 || std::abs(body.back().x1 - right) > 0.5) continue;
        for (std::size_t i = 1; i < body.size(); ++i) sum += body[i].x0 - body[i - 1].x1, ++gaps;
      }
    }
    for (auto& w : words)
      if (bodyWord(w) && w.text == "the") m.least = std::min(m.least, w.x1 - w.x0), m.most = std::max(m.most, w.x1 - w.x0);
    EXPECT_GT(gaps, 300) << name;
    m.gap = sum / std::max(gaps, 1);
    return m;
  };
  Measure off = measure("letterspace-off", "0", "0.05", "0.01");
  Measure on = measure("letterspace-on", "1", "0.05", "0.01");
  Measure wide = measure("letterspace-stretch", "1", "0.15", "0.01");
  Measure tight = measure("letterspace-shrink", "1", "0.05", "0.08");
  const double pt = 72 / 72.27, em = 10 * pt;
  EXPECT_LT(off.most - off.least, 0.05) << "off: one width for every \"the\"";
  EXPECT_GT(on.most - on.least, 0.2) << "on: the letters move with the line";
  // ("the" has two spaces between letters: 1 per cent of an em each at most)
  EXPECT_GT(on.least, off.least - 2 * 0.01 * em - 0.02);
  EXPECT_LT(on.gap, off.gap - 0.2) << "off " << off.gap << ", on " << on.gap;
  EXPECT_LT(wide.gap, on.gap - 0.1) << "stretch 5% " << on.gap << ", 15% " << wide.gap;
  EXPECT_LT(tight.least, off.least - 2 * 0.01 * em - 0.05) << "shrink 8% lets \"the\" close up beyond 1%";
}

// However far the letters of a word may move apart (half an em and an em,
// far past the spaces' own stretch), the words of a line stay apart: a
// space grows at least as the gaps between letters do, so that no line
// reads as one word letter-spaced ("F o r y o u t h r e w").  Every run of
// three letters or more that the PDF's text finds in the body of Ruth and
// Jonah is (part of) a word of the books: letters so far apart that the
// text reads a word in pieces are no words run together.  Jonah's poetry
// is ragged: its lines take their slack at the margin, not between their
// letters.
TEST(QuillsetLines, WideLetterSpacingKeepsTheWordsApart) {
  auto runs = [](const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
      if (std::isalpha(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128)
        out.back() += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      else if (!out.back().empty())
        out.emplace_back();
    }
    return out;
  };
  std::string bookWords = "|";  // "|in|the|days|..."
  const std::vector<std::string> books = {"09-RUTeng-web.usfm", "33-JONeng-web.usfm"};
  for (auto& b : books)
    for (auto& r : runs(testsupport::readFile(testsupport::testdataDir() / "web-ebible" / b))) bookWords += r + "|";
  for (const std::string stretch : {"0.5", "1.0"}) {
    SCOPED_TRACE(stretch);
    auto keys = initialLineKeys();
    keys["paragraph/ifnothyphenate"] = "";
    keys["document/letterspace"] = "1";
    keys["document/letterstretch"] = stretch;
    fs::path dir = print("letterspace-wide-" + stretch, books, keys);
    int words = 0;
    std::vector<std::string> runTogether;
    for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
      if (!bodyWord(w)) continue;
      ++words;
      for (auto& r : runs(w.text))
        if (r.size() >= 3 && bookWords.find(r) == std::string::npos) {
          runTogether.push_back("p" + std::to_string(w.page) + " " + w.text);
          break;
        }
    }
    EXPECT_GT(words, 3000);
    std::string all;
    for (auto& r : runTogether) all += r + "; ";
    EXPECT_TRUE(runTogether.empty()) << runTogether.size() << " words run together: " << all;
  }
}

// Letter spacing in a script whose letters take marks and make conjuncts
// (Bengali, in Noto Sans Bengali): the spacing goes between the clusters
// (a consonant or vowel with its signs, consonants joined by the virama),
// never inside one, so each cluster shapes as it does without the
// spacing.  A made-up text: every word alone on a line keeps its natural
// width (within the kerning between two clusters; a cluster parted would
// show its virama or a sign on a dotted circle: points wider), and in a
// justified paragraph the spacing moves the clusters apart.
TEST(QuillsetLines, LetterSpacingKeepsBengaliClustersWhole) {
  const std::vector<std::string> words = {
      "\u0995\u09cd\u09b7\u09ae\u09be",                        // a conjunct and a sign after
      "\u09aa\u09cd\u09b0\u09be\u09b0\u09cd\u09a5\u09a8\u09be",  // ra-phala, reph
      "\u09b8\u09cd\u09ac\u09aa\u09cd\u09a8",                    // two conjuncts
      "\u09b8\u09a8\u09cd\u09a7\u09cd\u09af\u09be",              // three consonants joined
      "\u0995\u09c3\u09b7\u09cd\u09a3",                         // a sign below
      "\u09b0\u09be\u09a4\u09cd\u09b0\u09bf",                    // a sign before the cluster
      "\u0995\u09c7\u09ae\u09a8",                              // a sign before its consonant
      "\u09aa\u09c3\u09a5\u09bf\u09ac\u09c0",
      "\u09b6\u09c1\u09a6\u09cd\u09a7\u09cb",                    // a sign on both sides
      "\u09ac\u09be\u0982\u09b2\u09be"};
  std::string usfm = "\\id GEN\n\\c 1\n";
  int verse = 0;
  for (const auto& w : words) usfm += "\\p \\v " + std::to_string(++verse) + " " + w + "\n";
  usfm += "\\p \\v " + std::to_string(++verse);
  for (int i = 0; i < 6; ++i)
    for (const auto& w : words) usfm += " " + w;
  usfm += "\n";
  // Each print's words of the text's size, by line (their feet; the left
  // column's, then the right's), and the
  // spaces between the words of its full lines: runs of blank columns of
  // pixels at least 1.5 pt wide (the space is 2.6 pt; Bengali's head line
  // joins a word's letters), their count and their whole width.
  struct Print {
    std::map<long, std::vector<Word>> lines;
    int spaces = 0;
    double width = 0;
  } prints[2];
  const int dpi = 200;
  for (int on = 0; on < 2; ++on) {
    auto keys = quillsetjob::defaultKeys();
    for (auto [key, face] : {std::pair{"document/fontregular", ""}, {"document/fontbold", "/B"},
                             {"document/fontitalic", ""}, {"document/fontbolditalic", "/B"}})
      keys[key] = std::string("Noto Sans Bengali") + face;
    keys["document/script"] = ":script=beng";
    keys["document/letterspace"] = on ? "1" : "0";
    keys["document/letterstretch"] = "0.5";
    keys["document/lettershrink"] = "0";  // (the lines break as without the spacing)
    fs::path dir = testsupport::artefactDir("quillset", "letterspace-bengali-" + std::to_string(on));
    fs::remove_all(dir);
    fs::create_directories(dir);
    testsupport::writeFile(dir / "GEN.usfm", usfm);
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"GEN.usfm"})}}));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
    for (const auto& w : pdftext::pdfWords(dir / "job.pdf"))
      if (w.page == 1 && w.y1 - w.y0 > 12 && w.y1 - w.y0 < 14)
        prints[on].lines[std::lround(w.y1) + (w.x0 > w.pageWidth / 2 ? 100000 : 0)].push_back(w);
    pagepixels::Page page = pagepixels::render(dir / "job.pdf", 1, dpi, true, dir / "page");
    ASSERT_GT(page.width, 0);
    auto px = [&](double pt) { return static_cast<int>(pt * dpi / 72); };
    int full = 0;
    for (auto& [at, line] : prints[on].lines) {
      if (line.size() <= 3) continue;
      ++full;
      double top = line.front().y0, bottom = line.front().y1;
      for (auto& w : line) top = std::min(top, w.y0), bottom = std::max(bottom, w.y1);
      int run = 0;
      for (int x = px(line.front().x0); x < px(line.back().x1); ++x) {
        bool blank = true;
        for (int y = px(top); y < px(bottom) && blank; ++y)
          blank = static_cast<unsigned char>(page.pixels[static_cast<std::size_t>(y) * page.width + x]) > 200;
        if (blank) {
          ++run;
        } else {
          if (run >= px(1.5)) ++prints[on].spaces, prints[on].width += run * 72.0 / dpi;
          run = 0;
        }
      }
    }
    ASSERT_GE(full, 3);
  }
  // The lines of a word alone: the same words, each as wide.
  std::vector<std::string> wider;
  int alone = 0;
  for (auto& [at, line] : prints[0].lines) {
    if (line.size() > 3) break;
    auto other = prints[1].lines.find(at);
    ASSERT_NE(other, prints[1].lines.end()) << at;
    ASSERT_EQ(other->second.size(), line.size()) << at;
    ++alone;
    const Word &w0 = line.back(), &w1 = other->second.back();
    if (std::abs((w1.x1 - w1.x0) - (w0.x1 - w0.x0)) > 0.3) wider.push_back(w0.text);
  }
  EXPECT_GE(alone, 9);  // (the first beside the chapter's number)
  std::string all;
  for (auto& w : wider) all += w + " ";
  EXPECT_TRUE(wider.empty()) << "clusters parted in: " << all;
  ASSERT_GT(prints[0].spaces, 40);
  ASSERT_GT(prints[1].spaces, 40);
  const double off = prints[0].width / prints[0].spaces, on = prints[1].width / prints[1].spaces;
  EXPECT_LT(on, off - 0.3) << "the clusters take their share of the lines' slack: spaces of " << off << " pt, " << on
                           << " pt with the spacing";
}

}  // namespace

// Letter spacing leaves the dropped chapter number and the lines beside it
// where they stand without it: the number at the column's edge, its two
// lines starting right of it, whether the paragraph after \c starts with
// a verse or with text, in a Latin and in an Indic script.  The number's
// font is loaded inside its box, where the word space the spacing widens
// must leave nothing behind.  (Page 1's first lines: where each starts,
// and the tall number's left edge.)
TEST(QuillsetLines, LetterSpacingKeepsTheDroppedChapterNumberInPlace) {
  struct Case {
    const char* name;
    std::string font, script, usfm;
  };
  std::string latin, bengali;
  for (int i = 0; i < 40; ++i) latin += " words of the first paragraph";
  for (int i = 0; i < 40; ++i) bengali += " \u0995\u09c7\u09ae\u09a8 \u09aa\u09c3\u09a5\u09bf\u09ac\u09c0";
  const Case cases[] = {
      {"dropnum-latin-text", "DejaVu Serif", "", "\\p Opening" + latin + "\n"},
      {"dropnum-latin-verse", "DejaVu Serif", "", "\\p \\v 1 Opening" + latin + "\n"},
      {"dropnum-bengali-text", "Noto Sans Bengali", ":script=beng", "\\p" + bengali + "\n"},
      {"dropnum-bengali-verse", "Noto Sans Bengali", ":script=beng", "\\p \\v 1" + bengali + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<long, double> starts[2];  // a line's foot: its left edge
    for (int on = 0; on < 2; ++on) {
      auto keys = quillsetjob::defaultKeys();
      for (auto [key, face] : {std::pair{"document/fontregular", ""}, {"document/fontbold", "/B"},
                               {"document/fontitalic", ""}, {"document/fontbolditalic", "/B"}})
        keys[key] = c.font + face;
      keys["document/script"] = c.script;
      keys["document/letterspace"] = on ? "1" : "0";
      // (a stretch wider than the font's word space: each font loaded
      // takes a wider one)
      keys["document/letterstretch"] = "0.5";
      keys["document/lettershrink"] = "0";
      fs::path dir = testsupport::artefactDir("quillset", std::string(c.name) + "-" + std::to_string(on));
      fs::remove_all(dir);
      fs::create_directories(dir);
      testsupport::writeFile(dir / "GEN.usfm", "\\id GEN\n\\c 1\n" + c.usfm);
      testsupport::writeFile(dir / "job.tex",
                             quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"GEN.usfm"})}}));
      ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
      ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
      for (const auto& w : pdftext::pdfWords(dir / "job.pdf")) {
        if (w.page != 1 || w.x0 > w.pageWidth / 2) continue;
        long foot = std::lround(w.y1) + (w.y1 - w.y0 > 15 ? 100000 : 0);  // (the number apart)
        auto [it, fresh] = starts[on].try_emplace(foot, w.x0);
        if (!fresh) it->second = std::min(it->second, w.x0);
      }
    }
    ASSERT_GE(starts[0].size(), 4u);
    int compared = 0;
    for (auto& [foot, x] : starts[0]) {
      if (compared == 4 && foot < 100000) continue;  // the first four lines and the number
      if (foot < 100000) ++compared;
      auto it = starts[1].find(foot);
      ASSERT_NE(it, starts[1].end()) << "no line at " << foot << " with letter spacing";
      EXPECT_NEAR(it->second, x, 0.5) << (foot < 100000 ? "the line at " + std::to_string(foot)
                                                          : std::string("the chapter number"));
    }
  }
}
