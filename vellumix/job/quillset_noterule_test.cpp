// The space under the rule over the notes at the foot of a page: the first
// note line stands as far under the rule whether its group of notes holds
// one line or many, for footnotes and cross-references, paragraphed or one
// per line, in one column and in two, with and without space under the
// rule; and notes set one per line, the cross-references under the
// footnotes among them, stand a note line apart however many lines each
// runs over.  Measured on the PDF: the rule on the page rendered at 288
// dpi, the note words' boxes from its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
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

// A made-up book of one chapter whose verses 2 and 4 carry the notes
// given (USFM note markup), set with the default keys and `changes` in a
// fresh folder; the PDF.
fs::path printNotes(const std::string& name, const std::vector<std::string>& notes,
                    const quillsetjob::Keys& changes) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string usfm = "\\id JON a made-up book\n\\h Book\n\\mt1 Book\n\\c 1\n\\p\n";
  for (int v = 1; v <= 6; ++v) {
    usfm += "\\v " + std::to_string(v) + " The words of a verse run on for a line or two of the column here";
    if (v == 2 && !notes.empty()) usfm += notes[0];
    if (v == 4 && notes.size() > 1) usfm += notes[1];
    usfm += " and end.\n";
  }
  testsupport::writeFile(dir / "BOOK.usfm", usfm);
  auto keys = quillsetjob::defaultKeys();
  for (const auto& [k, v] : changes) keys[k] = v;
  return quillsetjob::printJob(dir, keys, quillsetjob::bookDirectives({"BOOK.usfm"}));
}

// Note texts: each starts with the word "Alpha" and runs on for `words`
// more words.
std::string noteText(int words) {
  std::string s = "Alpha";
  for (int i = 0; i < words; ++i) s += i % 3 ? " word" : " more";
  return s;
}
std::string footnote(int words) { return "\\f + \\fr 1:2 \\ft " + noteText(words) + ".\\f*"; }
std::string crossref(int words) { return "\\x + \\xo 1:4 \\xt " + noteText(words) + ".\\x*"; }

// The middle of the rule over the notes on page 1 (bp from the page's top):
// the lowest run of rows dark along the text block's first fifth from its
// left edge (12mm), weighted by their ink; -1 for none.
double ruleMiddle(const fs::path& pdf) {
  auto g = pagepixels::render(pdf, 1, 288, true, pdf.parent_path() / "grey-1");
  if (g.width == 0) return -1;
  auto at = [&](int x, int y) { return static_cast<unsigned char>(g.pixels[std::size_t(y) * std::size_t(g.width) + std::size_t(x)]); };
  const int left = int(12 * mmToBp * 4), fifth = int((148 - 24) * mmToBp * 4 / 5);
  auto dark = [&](int y) {
    for (int x = left + 4; x < left + fifth - 4; ++x)
      if (at(x, y) >= 160) return false;
    return true;
  };
  int last = -1;
  for (int y = g.height / 3; y < g.height; ++y)
    if (dark(y)) last = y;
  if (last < 0) return -1;
  double ink = 0, sum = 0;
  for (int y = last - 3; y <= last + 3; ++y) {
    double row = 0;
    for (int x = left + 4; x < left + fifth - 4; ++x) row += (255 - at(x, y)) / 255.0;
    ink += row;
    sum += row * (y + 0.5);
  }
  return sum / ink / 4;
}

// The bottoms of the boxes of the words `text` on page 1 below `from` (bp),
// from the top, one a line.
std::vector<double> lineBottoms(const fs::path& pdf, const std::string& text, double from) {
  std::vector<double> ys;
  for (auto& w : pdftext::pdfWords(pdf))
    if (w.page == 1 && w.y0 > from && w.text.rfind(text, 0) == 0) ys.push_back(w.y1);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end(), [](double a, double b) { return std::abs(a - b) < 1; }), ys.end());
  return ys;
}

// How far the first note line (its "Alpha") stands under the rule on page 1.
double firstLineUnderRule(const fs::path& pdf) {
  double rule = ruleMiddle(pdf);
  EXPECT_GT(rule, 0) << "the rule over the notes in " << pdf;
  auto alphas = lineBottoms(pdf, "Alpha", rule);
  EXPECT_FALSE(alphas.empty()) << "a note line under the rule in " << pdf;
  return alphas.empty() ? -1 : alphas.front() - rule;
}

const std::string sampleRule = quillsetjob::sampleFootNoteRule();

TEST(QuillsetNoteRule, FirstNoteLineStandsAsFarUnderTheRuleWhateverTheGroupsHeight) {
  struct Case {
    std::string name;
    quillsetjob::Keys keys;
    bool crossReferences;
  };
  const std::vector<Case> cases = {
      {"footnotes paragraphed, two columns, 3pt under the rule", {}, false},
      {"footnotes paragraphed, two columns, no space under the rule", {{"noterules/foot", sampleRule}}, false},
      {"footnotes one per line, one column", {{"notes/fneachnewline", "%"}, {"paper/columns", "1"}}, false},
      {"cross-references paragraphed, two columns, no space under the rule", {{"noterules/foot", sampleRule}}, true},
      {"cross-references one per line, one column, 3pt under the rule",
       {{"notes/xreachnewline", "%"}, {"paper/columns", "1"}},
       true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto note = c.crossReferences ? crossref : footnote;
    std::string stem = "noterule-" + std::to_string(i);
    // one short note: a group of one line; two long ones: a group of many
    double one = firstLineUnderRule(printNotes(stem + "-one", {note(1)}, c.keys));
    auto many = printNotes(stem + "-many", {note(40), note(40)}, c.keys);
    double rule = ruleMiddle(many);
    ASSERT_GE(lineBottoms(many, "word", rule).size(), 3u) << "note lines under the rule";
    EXPECT_NEAR(firstLineUnderRule(many), one, 0.15) << "bp from the rule to the first note line";
  }
}

// Notes set one per line: the cross-references under the footnotes start
// one note line below the footnotes' last line, and each note one note line
// below the last line of the note before it, however many lines that one
// runs over (the cross-references' own line spacing: between the lines of
// their words after "Alpha").
TEST(QuillsetNoteRule, NotesSetOnePerLineStandALineApart) {
  for (int words : {1, 40}) {
    SCOPED_TRACE(std::to_string(words) + " words in each cross-reference");
    auto pdf = printNotes("noterule-fnxr-" + std::to_string(words),
                          {"\\f + \\fr 1:2 \\ft Omega.\\f*", crossref(words) + crossref(words)},
                          {{"notes/xreachnewline", "%"}, {"notes/fneachnewline", "%"}, {"paper/columns", "1"}});
    double rule = ruleMiddle(pdf);
    auto omega = lineBottoms(pdf, "Omega", rule);
    auto alphas = lineBottoms(pdf, "Alpha", rule);
    ASSERT_EQ(omega.size(), 1u);
    ASSERT_EQ(alphas.size(), 2u);
    auto lines = lineBottoms(pdf, words == 1 ? "more" : "word", rule);
    ASSERT_EQ(lines.size(), words == 1 ? 2u : 6u);
    const double pitch = lines[1] - lines[0];
    EXPECT_GT(pitch, 8);
    EXPECT_NEAR(alphas[0] - omega[0], pitch, 0.3) << "bp from the footnote's line to the cross-reference's first";
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
      EXPECT_NEAR(lines[i + 1] - lines[i], pitch, 0.3) << "bp between note lines " << i << " and " << i + 1;
  }
}

}  // namespace
