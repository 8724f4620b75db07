// Study notes (\ef) of the macro package, typeset by XeTeX and xdvipdfmx:
// below the footnotes, under their own rule, within the text block, in two
// columns where the text has two.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::pdfWords;

constexpr double mmBp = 72 / 25.4;

// WEB Ruth with a footnote and a study note at every fifth verse;
// `study` is the study-note rule's definitions, `more` settings besides the
// plain job's; `note` the study notes' text.  The print's folder.
fs::path printRuth(const std::string& name, const std::string& study, const quillsetjob::Keys& more = {},
                   const std::string& note = "A study note on this verse, long enough to fill a line of the notes "
                                             "and to run on to a second line of them.") {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string ruth = testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm");
  int n = 0;
  for (std::size_t at = ruth.find("\\v "); at != std::string::npos; at = ruth.find("\\v ", at + 3)) {
    if (++n % 5) continue;
    std::size_t end = std::min(ruth.find('\n', at), ruth.find("\\v ", at + 3));
    if (end == std::string::npos) end = ruth.size();
    ruth.insert(end, "\\f + \\fr " + std::to_string(n) + " \\ft A footnote.\\f*"
                     "\\ef - \\fr " + std::to_string(n) + " \\ft " + note + "\\ef*");
  }
  testsupport::writeFile(dir / "RUT.usfm", ruth);
  auto keys = quillsetjob::defaultKeys();
  keys["noterules/study"] = study;
  for (const auto& [k, v] : more) keys[k] = v;
  quillsetjob::printJob(dir, keys, quillsetjob::bookDirectives({"RUT.usfm"}));
  return dir;
}

std::string studyRule(const std::string& below, const std::string& above) {
  return "\\def\\StudyNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\StudyNoteRuleRightIndent{\\hss}\n"
         "\\def\\StudyNoteRuleThickness{0.4 pt}\n\\def\\StudyNoteRuleWidth{0.25}\n"
         "\\def\\BelowStudyNoteRuleSpace{" + below + " pt}\n\\AboveStudyNoteSpace=" + above + " pt";
}

// The room under the study-note rule, small or large, is room the page
// keeps for the notes: their last line stays in the text block, and no
// page is overfull (50 pt under the rule once overfilled the pages).
TEST(QuillsetStudyNotes, TheSpaceUnderTheirRuleStaysInTheTextBlock) {
  const struct {
    const char *name, *below, *above;
  } cases[] = {
      {"no space under the rule", "0.0", "8.0"},
      {"50 pt under the rule", "50.0", "58.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = printRuth(std::string("studynotes-below-") + c.below, studyRule(c.below, c.above));
    std::string log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos) << log;
    // (A5: the text block ends 12 mm times 1.25 above the paper's foot; the
    // folio stands below it)
    const double foot = (210 - 12 * 1.25) * mmBp;
    int notes = 0;
    std::map<int, std::pair<double, double>> gaps;  // page: the footnotes' foot, the study notes' top
    for (const auto& w : pdfWords(dir / "job.pdf")) {
      auto& [fn, st] = gaps.try_emplace(w.page, 0.0, 1e9).first->second;
      if (w.text == "footnote.") fn = std::max(fn, w.y1);
      if (w.text == "study") ++notes, st = std::min(st, w.y0);
      if (w.text == "them.") {
        EXPECT_LT(w.y1 - 0.2 * (w.y1 - w.y0), foot + 0.5) << "page " << w.page;
      }
    }
    EXPECT_GE(notes, 12) << "study notes printed";
    // Between the footnotes and the study notes: the space above the study
    // notes (which holds the space under their rule), the rule, and the
    // room a line of notes takes above its letters.
    int measured = 0;
    for (const auto& [page, g] : gaps) {
      if (g.first == 0 || g.second == 1e9 || g.second < g.first) continue;
      ++measured;
      EXPECT_LT(g.second - g.first, std::stod(c.above) + 12) << "page " << page;
    }
    EXPECT_GE(measured, 2) << "pages with footnotes over study notes";
  }
}

// The plain job's text block (A5, 12 mm margins, no gutter), in bp from the
// paper's left and top: its middle, and its foot (12 mm times 1.25 above
// the paper's foot; the folio stands below it).
constexpr double blockMiddle = 74 * mmBp;
constexpr double blockFoot = (210 - 12 * 1.25) * mmBp;
constexpr double ptBp = 72 / 72.27;

// The words of the study notes: those from the top of the first study
// note's first line ("A study note on ...") of its page down to the foot
// of the text block.
std::vector<pdftext::Word> studyWords(const fs::path& pdf) {
  auto words = pdfWords(pdf);
  std::map<int, double> top;
  for (const auto& w : words)
    if (w.text == "study") {
      auto [at, added] = top.try_emplace(w.page, w.y0);
      at->second = std::min(at->second, w.y0);
    }
  std::vector<pdftext::Word> out;
  for (const auto& w : words)
    if (top.count(w.page) && w.y0 > top[w.page] - 2 && w.y1 < blockFoot + 2) out.push_back(w);
  return out;
}

// Where the text is in two columns, the study notes are too: the gap
// between their columns is s_ef_colgutterfactor (written as \FontSizeUnit
// steps, 0.8333 pt in the plain job) in the middle of the text block, and
// c_ef_verticalrule draws a rule there, s_ef_colgutteroffset mm to the right.
TEST(QuillsetStudyNotes, StandInTwoColumnsWithTheGapAndRuleOfTheirSettings) {
  const struct {
    const char *name, *gutter;
    bool rule;
    const char* offset;
  } cases[] = {
      {"the gap of 12 steps, no rule", "12", false, "0.0"},
      {"the gap of 36 steps, ruled", "36", true, "0.0"},
      {"the gap of 36 steps, the rule 5 mm right", "36", true, "5.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = printRuth(std::string("studynotes-cols-") + c.gutter + (c.rule ? "-rule-" : "-") + c.offset,
                             studyRule("3.0", "8.0"),
                             {{"studynotes/colgutterfactor", c.gutter},
                              {"studynotes/ifverticalrule", c.rule ? "true" : "false"},
                              {"studynotes/colgutteroffset", c.offset}});
    std::string log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("Overfull \\vbox"), std::string::npos) << log;
    const double halfGap = std::stod(c.gutter) * 0.83333333 * ptBp / 2;
    // page: the left column's right edge, the right column's left edge
    std::map<int, std::pair<double, double>> edges;
    std::map<int, std::pair<double, double>> span;  // page: the notes' top and foot
    for (const auto& w : studyWords(dir / "job.pdf")) {
      auto& [leftEnd, rightStart] = edges.try_emplace(w.page, 0.0, 1e9).first->second;
      auto& [top, foot] = span.try_emplace(w.page, 1e9, 0.0).first->second;
      top = std::min(top, w.y0), foot = std::max(foot, w.y1);
      EXPECT_FALSE(w.x0 < blockMiddle && w.x1 > blockMiddle) << w.text << " across the middle, page " << w.page;
      if (w.x1 <= blockMiddle) leftEnd = std::max(leftEnd, w.x1);
      if (w.x0 >= blockMiddle) rightStart = std::min(rightStart, w.x0);
    }
    int columned = 0;
    for (const auto& [page, e] : edges) {
      if (e.first == 0 || e.second == 1e9) continue;
      ++columned;
      // (justified lines fill the left column; the right one's lines start
      // at its edge)
      EXPECT_NEAR(e.first, blockMiddle - halfGap, 1.0) << "page " << page;
      EXPECT_NEAR(e.second, blockMiddle + halfGap, 1.0) << "page " << page;
    }
    EXPECT_GE(columned, 3) << "pages with study notes in two columns";
    // The rule: dark pixels down the rule's place over the notes' lines.
    const double ruleX = blockMiddle + std::stod(c.offset) * mmBp;
    int ruled = 0;
    for (const auto& [page, s] : span) {
      pagepixels::Page px =
          pagepixels::render(dir / "job.pdf", page, 72, true, dir / ("px" + std::to_string(page)));
      ASSERT_GT(px.width, 0);
      int rows = 0, dark = 0;
      for (int y = static_cast<int>(s.first) + 2; y < static_cast<int>(s.second) - 2; ++y) {
        ++rows;
        for (int x = static_cast<int>(ruleX) - 1; x <= static_cast<int>(ruleX) + 1; ++x)
          if (static_cast<unsigned char>(px.pixels[static_cast<std::size_t>(y) * px.width + x]) < 160) {
            ++dark;
            break;
          }
      }
      if (rows > 0 && dark > rows * 3 / 4) ++ruled;
    }
    EXPECT_EQ(ruled > 0, c.rule) << ruled << " pages ruled";
    if (c.rule) {
      EXPECT_GE(ruled, columned);
    }
  }
}

// s_ef_internote sets study notes further apart: paragraphed, beside each
// other on a line (past the footnotes' space of 7 to 27 pt; a line with no
// room for the next note's start after the space ends short); each a
// paragraph of its own, one below the other.  Measured against the same
// print without it.
TEST(QuillsetStudyNotes, StandFurtherApartByTheirInternoteSpace) {
  // (across: the space from a note's last word to the next note's
  // reference on its line; down: from a note's last baseline to the next
  // note's first in the same column)
  auto spaces = [](const fs::path& pdf, bool across) {
    auto words = studyWords(pdf);
    std::vector<double> out;
    for (const auto& end : words) {
      if (end.text != "them.") continue;
      double best = 1e9;
      for (const auto& w : words) {
        if (w.page != end.page) continue;
        if (across && std::abs(w.y1 - end.y1) < 1 && w.x0 > end.x1) best = std::min(best, w.x0 - end.x1);
        if (!across && w.text == "study" && w.y1 > end.y1 + 1 && (w.x0 < blockMiddle) == (end.x0 < blockMiddle))
          best = std::min(best, w.y1 - end.y1);
      }
      if (best < 1e9) out.push_back(best);
    }
    return out;
  };
  for (bool paragraphed : {true, false}) {
    SCOPED_TRACE(paragraphed ? "paragraphed" : "each a paragraph");
    std::map<std::string, std::vector<double>> measured;
    // (100 pt between short notes: no room on a line for two)
    for (const char* internote : {"0.0", "24.0", "100.0"}) {
      const bool wide = std::string(internote) == "100.0";
      fs::path dir =
          printRuth(std::string("studynotes-internote-") + (paragraphed ? "par-" : "lines-") + internote,
                    studyRule("3.0", "8.0"),
                    {{"studynotes/internote", internote}, {"notes/fneachnewline", paragraphed ? "" : "%"}},
                    wide ? "A study." : "A study note on this verse, long enough to fill a line "
                                                       "of the notes and to run on to a second line of them.");
      EXPECT_EQ(testsupport::readFile(dir / "job.log").find("Overfull \\vbox"), std::string::npos);
      if (!wide) measured[internote] = spaces(dir / "job.pdf", paragraphed);
      // (however far apart, the notes stay in their columns)
      for (const auto& w : studyWords(dir / "job.pdf")) {
        EXPECT_FALSE(w.x0 < blockMiddle && w.x1 > blockMiddle) << w.text << ", internote " << internote;
        EXPECT_LT(w.x1, (148 - 12) * mmBp + 0.5) << w.text << ", internote " << internote;
      }
      if (!wide) {
        EXPECT_GE(measured[internote].size(), 2u) << "notes after a note, internote " << internote;
      }
    }
    if (measured["0.0"].empty() || measured["24.0"].empty()) continue;
    if (paragraphed) {
      for (double s : measured["24.0"]) EXPECT_GE(s, (7 + 24) * ptBp - 0.5);
    } else {
      // (the lines of a note and of the notes without the space: all as far
      // apart, as the first without it)
      const double plain = *std::min_element(measured["0.0"].begin(), measured["0.0"].end());
      for (double s : measured["24.0"]) EXPECT_NEAR(s, plain + 24 * ptBp, 0.5);
    }
  }
}

}  // namespace
