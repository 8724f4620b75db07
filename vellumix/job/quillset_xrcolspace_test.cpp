// The space between the notes of the cross-references' column of its own
// (\XrefColumn, notes/xrpos centre): a note that would meet the one before
// it is pushed down to stand notes/internotespace points below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;

constexpr double ptBp = 72 / 72.27;

// Ruth with a long cross-reference ("QnoteN ... QendN") at each of a few
// verses that follow each other, so that their notes meet in the column;
// XeTeX run again while the column's record of places changes.  The PDF.
fs::path printRuth(const std::string& name, const std::string& internote) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto keys = quillsetjob::defaultKeys();
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "%";
  keys["notes/xrpos"] = "centre";
  keys["notes/xrlocation"] = "";
  keys["notes/internotespace"] = internote;
  const std::vector<std::string> noted = {"1:1", "1:2", "1:3", "1:8", "1:9", "1:10", "2:1", "2:2", "2:3", "3:1", "3:2", "3:3"};
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  testsupport::writeFile(dir / names[0], quillsetjob::withNotesAt(testsupport::readFile(dir / names[0]), noted,
                                                                  [](int n, const std::string&, const std::string&) {
                                                                    return "\\x - \\xo Qnote" + std::to_string(n) +
                                                                           " \\xt Judges\u00a02:16; Psalm\u00a0119:105; "
                                                                           "Micah\u00a06:8 Qend" +
                                                                           std::to_string(n) + "\\x*";
                                                                  }));
  return quillsetjob::printUntilSettled(dir, keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}, "xrcol");
}

// For each note N whose next note stands below it on its page: from the
// foot of N's last line to the top of the next one's first, bp.
std::map<int, double> spacesBelow(const fs::path& pdf) {
  std::map<int, pdftext::Word> starts, ends;
  for (const auto& w : pdftext::pdfWords(pdf)) {
    if (w.text.starts_with("Qnote")) starts.emplace(std::stoi(w.text.substr(5)), w);
    if (w.text.starts_with("Qend")) ends.emplace(std::stoi(w.text.substr(4)), w);
  }
  std::map<int, double> out;
  for (const auto& [n, end] : ends) {
    auto next = starts.find(n + 1);
    if (next != starts.end() && next->second.page == end.page && next->second.y0 > end.y1)
      out[n] = next->second.y0 - end.y1;
  }
  return out;
}

// Notes that meet stand the space of the setting apart: 30 pt where the
// same notes stood 3 pt apart stand 27 pt further.
TEST(QuillsetXrefColumnSpace, NotesPushedDownStandTheirSpaceApart) {
  auto near = spacesBelow(printRuth("xrcolspace-3", "3"));
  auto far = spacesBelow(printRuth("xrcolspace-30", "30"));
  int pushed = 0;
  for (const auto& [n, s] : near) {
    // (pushed: no further below the note before than the space and the
    // room of a line's letters)
    if (s > 10 || !far.count(n)) continue;
    ++pushed;
    EXPECT_NEAR(far[n] - s, 27 * ptBp, 0.5) << "after note " << n;
  }
  EXPECT_GE(pushed, 3) << "notes pushed down below the one before";
}

}  // namespace
