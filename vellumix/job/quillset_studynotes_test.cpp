// Study notes (\ef) of the macro package, typeset by XeTeX and xdvipdfmx:
// below the footnotes, under their own rule, within the text block.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::pdfWords;

constexpr double mmBp = 72 / 25.4;

// WEB Ruth with a footnote and a study note at every fifth verse;
// `study` is the study-note rule's definitions.  The print's folder.
fs::path printRuth(const std::string& name, const std::string& study) {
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
                     "\\ef - \\fr " + std::to_string(n) + " \\ft A study note on this verse, long enough to "
                     "fill a line of the notes and to run on to a second line of them.\\ef*");
  }
  testsupport::writeFile(dir / "RUT.usfm", ruth);
  auto keys = quillsetjob::defaultKeys();
  keys["noterules/study"] = study;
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

}  // namespace
