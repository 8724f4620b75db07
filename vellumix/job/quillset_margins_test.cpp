// Verse numbers in the margin of their column (\MarginalVerses): where the
// numbers stand against the text of one and two columns for each position,
// and that nothing overprints the text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/marginnotes.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// Typesets Ruth without notes with the keys, tidying the margin notes
// between passes as the print job does, until they settle; gives the PDF.
// (`figures`: a picture marker put after the line of each verse it names,
// "1:5" and so on; the picture tmpPics/pic.pdf is made for them)
fs::path printRuth(const std::string& name, quillsetjob::Keys keys,
                   const std::map<std::string, std::string>& figures = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "";
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  if (!figures.empty()) {
    quillsetjob::writeBlockPicture(dir, 2);
    std::string book = testsupport::readFile(dir / names[0]), out, chapter;
    std::istringstream in(book);
    for (std::string line; std::getline(in, line);) {
      out += line + "\n";
      if (line.starts_with("\\c ")) chapter = line.substr(3, line.find_first_of(" \r", 3) - 3);
      if (!line.starts_with("\\v ")) continue;
      std::string v = line.substr(3, line.find(' ', 3) - 3);
      if (auto it = figures.find(chapter + ":" + v); it != figures.end()) out += it->second + "\n";
    }
    testsupport::writeFile(dir / names[0], out);
  }
  quillsetjob::Directives d;
  d["%\\lmoxfile"] = quillsetjob::bookList(names);
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, d));
  std::string last;
  for (int pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    const double pageheight = 210 * 72.27 / 25.4;
    vellumix::tidymarginnotes(dir / "job.marginnotes", pageheight, pageheight, 0);
    std::string now = testsupport::readFile(dir / "job.marginnotes");
    if (now == last) break;
    last = now;
  }
  EXPECT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  return dir / "job.pdf";
}

bool digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

struct Extent {
  double x0 = 1e9, x1 = -1e9;
  void add(const Word& w) { x0 = std::min(x0, w.x0), x1 = std::max(x1, w.x1); }
};

bool overlaps(const Word& a, const Word& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0.3 && h > 0.3;
}

struct Case {
  int columns;
  std::string position;
  std::string shift = "16";  // the column shift, pt
};

class MarginalVerses : public ::testing::TestWithParam<Case> {};

// Every verse number stands beside the text of its column, at the side the
// position gives, on one of the column's lines, over no word.
TEST_P(MarginalVerses, NumbersStandOutsideTheirColumnAtTheirSide) {
  const Case c = GetParam();
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = std::to_string(c.columns);
  keys["document/marginalverses"] = "";
  keys["document/marginalposn"] = c.position;
  keys["document/columnshift"] = c.shift;
  const fs::path pdf = printRuth("margins-" + std::to_string(c.columns) + "-" + c.position + "-" + c.shift, keys);
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 3u);
  int numbers = 0;
  for (auto& [page, list] : byPage) {
    SCOPED_TRACE("page " + std::to_string(page));
    const double middle = list.front().pageWidth / 2;
    // The text of each column (words of body size that are no number);
    // the head and the folio are left out by their place.
    Extent left, right;
    double top = 1e9, bottom = -1e9;
    for (auto& w : list)
      if (!digits(w.text) && std::abs(w.y1 - w.y0 - 10.03) < 0.1) top = std::min(top, w.y0), bottom = std::max(bottom, w.y1);
    for (auto& w : list) {
      if (digits(w.text) || w.y0 < top + 14 || w.y1 > bottom + 1) continue;
      if (c.columns == 1 || (w.x0 + w.x1) / 2 < middle) left.add(w); else right.add(w);
    }
    for (auto& n : list) {
      if (!digits(n.text) || n.y0 < top - 1 || n.y1 > bottom + 1 || n.y1 - n.y0 > 10) continue;
      ++numbers;
      SCOPED_TRACE("verse " + n.text + " at x " + std::to_string(n.x0));
      for (auto& w : list)
        if (&w != &n) {
          EXPECT_FALSE(overlaps(n, w)) << "over \"" << w.text << "\"";
        }
      const bool beforeLeft = n.x1 <= left.x0 + 0.5, afterLeft = n.x0 >= left.x1 - 0.5;
      if (c.columns == 1) {
        const bool oddPage = page % 2 == 1;
        const bool atLeft = c.position == "left" || (c.position == "inner") == oddPage;
        EXPECT_TRUE(atLeft ? beforeLeft : afterLeft);
        continue;
      }
      const bool beforeRight = n.x1 <= right.x0 + 0.5, afterRight = n.x0 >= right.x1 - 0.5;
      const bool inGap = afterLeft && beforeRight;
      // (a number in the gap keeps clear of the other column's line ends)
      if (inGap && n.x0 > middle) {
        EXPECT_GE(n.x0 - left.x1, 2) << "against the left column";
      }
      if (inGap && n.x1 < middle) {
        EXPECT_GE(right.x0 - n.x1, 2) << "against the right column";
      }
      bool atSide = false;
      if (c.position == "left") atSide = beforeLeft || (inGap && n.x0 > middle);
      if (c.position == "right") atSide = afterRight || (inGap && n.x1 < middle);
      if (c.position == "inner") atSide = inGap;
      if (c.position == "outer") atSide = beforeLeft || afterRight;
      EXPECT_TRUE(atSide);
    }
    // (a number stands on a line of text: its foot is within some word's height)
    for (auto& n : list) {
      if (!digits(n.text) || n.y0 < top - 1 || n.y1 > bottom + 1 || n.y1 - n.y0 > 10) continue;
      bool online = std::any_of(list.begin(), list.end(), [&](const Word& w) {
        return !digits(w.text) && n.y1 > w.y0 && n.y1 < w.y1;
      });
      EXPECT_TRUE(online) << "verse " << n.text << " stands on no line";
    }
  }
  // Ruth's 85 verses less the four that follow a chapter number.
  EXPECT_GE(numbers, 75);
}

INSTANTIATE_TEST_SUITE_P(Positions, MarginalVerses,
                         ::testing::Values(Case{2, "left"}, Case{2, "right"}, Case{2, "inner"}, Case{2, "outer"},
                                           Case{1, "left"}, Case{1, "inner"},
                                           // no shift: the strip still holds the numbers
                                           Case{2, "left", "0"}, Case{2, "right", "0"}),
                         [](const auto& info) {
                           return std::to_string(info.param.columns) + "col_" + info.param.position +
                                  (info.param.shift == "16" ? "" : "_shift" + info.param.shift);
                         });

// A column's pictures beside verse numbers in the margin (two columns,
// the strip at the left of each column, then at the right): each picture
// has the width of its column's lines and stands over them, clear of the
// strip and of every number in it (it once kept the column's whole width
// and reached over the strip or past the column).
TEST(MarginalVersesPictures, ColumnPicturesKeepClearOfTheStrip) {
  for (std::string position : {"left", "right"}) {
    SCOPED_TRACE(position);
    auto keys = quillsetjob::defaultKeys();
    keys["paper/columns"] = "2";
    keys["document/marginalverses"] = "";
    keys["document/marginalposn"] = position;
    const fs::path pdf = printRuth("margins-pics-" + position, keys,
                                   {{"1:5", "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"tl\"\\fig*"},
                                    {"1:16", "\\fig|src=\"pic.pdf\" size=\"col\" pgpos=\"tr\"\\fig*"}});
    // The pictures' boxes from the page model: x from the page's left,
    // y from its top (A5), in bp.
    struct Box {
      int page;
      double x0, y0, x1, y1;
    };
    std::vector<Box> pics;
    {
      const double sp = 72 / 72.27 / 65536, pageHeight = 210 * 72 / 25.4;
      std::istringstream in(testsupport::readFile(pdf.parent_path() / "job.parlocs"));
      int page = 0;
      double x = 0, top = 0;
      for (std::string l; std::getline(in, l);) {
        if (l.starts_with("\\@pgstart{")) page = std::stoi(l.substr(10));
        if (l.starts_with("\\@parpicstart{")) {
          auto f = l.rfind("}{", l.rfind("}{") - 1);
          x = std::stod(l.substr(f + 2)) * sp;
          top = pageHeight - std::stod(l.substr(l.rfind("}{") + 2)) * sp;
        }
        if (l.starts_with("\\@parpicsize{")) {
          auto w = l.rfind("}{", l.rfind("}{") - 1);
          double width = std::stod(l.substr(w + 2)) * 72 / 72.27, height = std::stod(l.substr(l.rfind("}{") + 2)) * 72 / 72.27;
          pics.push_back({page, x, top, x + width, top + height});
        }
      }
    }
    ASSERT_EQ(pics.size(), 2u);
    auto words = pdftext::pdfWords(pdf);
    for (const Box& b : pics) {
      SCOPED_TRACE("picture on page " + std::to_string(b.page) + " at x " + std::to_string(b.x0));
      const double middle = words.front().pageWidth / 2;
      const bool leftColumn = (b.x0 + b.x1) / 2 < middle;
      // its column's lines: the words of body size beside no number
      Extent lines;
      for (const Word& w : words)
        if (w.page == b.page && !digits(w.text) && std::abs(w.y1 - w.y0 - 10.03) < 0.1 && w.y0 > 40 &&
            ((w.x0 + w.x1) / 2 < middle) == leftColumn)
          lines.add(w);
      EXPECT_GT(b.x0, lines.x0 - 0.5);
      EXPECT_LT(b.x1, lines.x1 + 0.5);
      for (const Word& w : words)
        if (w.page == b.page && w.x1 > b.x0 + 0.3 && w.x0 < b.x1 - 0.3 && w.y1 > b.y0 + 0.3 && w.y0 < b.y1 - 0.3) {
          ADD_FAILURE() << "\"" << w.text << "\" on the picture";
        }
    }
  }
}

}  // namespace
