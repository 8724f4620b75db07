// Pictures of the macro package, typeset by XeTeX and xdvipdfmx: column
// pictures where the columns are balanced at a book's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/editors/piclist.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using pdftext::pdfWords;
using pdftext::Word;

// A picture's box on its page, in bp from the page's top left.
struct Pic {
  int page;
  double x0, y0, x1, y1;
};
std::vector<Pic> pictureBoxes(const std::string& parlocs) {
  const double sp = 72 / 72.27 / 65536, pageHeight = 210 * 72 / 25.4;
  static const std::regex pgstart(R"(\\@pgstart\{(\d+)\})"),
      start(R"(\\@parpicstart\{[^}]*\}\{[^}]*\}\{(-?\d+)sp\}\{(-?\d+)sp\})"),
      size(R"(\\@parpicsize\{\w+\}\{\w+\}\{([\d.]+)pt\}\{([\d.]+)pt\})");
  std::vector<Pic> out;
  int page = 0;
  double x = 0, top = 0;
  std::istringstream in(parlocs);
  std::smatch m;
  for (std::string l; std::getline(in, l);) {
    if (std::regex_search(l, m, pgstart)) page = std::stoi(m[1]);
    if (std::regex_search(l, m, start)) x = std::stod(m[1]) * sp, top = pageHeight - std::stod(m[2]) * sp;
    if (std::regex_search(l, m, size))
      out.push_back({page, x, top, x + std::stod(m[1]) * 72 / 72.27, top + std::stod(m[2]) * 72 / 72.27});
  }
  return out;
}

// Two column pictures near the end of Jonah, which ends in balanced
// columns before Ruth starts a page: they stand on Jonah's last page, at
// the top or the foot of the column their position names, clear of the
// text, and the columns are balanced around them (before, they waited for
// the next page's columns and stood on Ruth's first page).
TEST(QuillsetFigures, ColumnPicturesStayOnTheBalancedLastPageOfTheirBook) {
  const struct {
    const char *name, *first, *second;
  } cases[] = {
      {"both at the top of the left column", "t", "tl"},
      {"both at the foot of the right column", "br", "br"},
      {"one at the top left, one at the foot right", "tl", "br"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", std::string("colpics-") + c.first + "-" + c.second);
    ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir));
    for (auto [from, to] : {std::pair{"33-JONeng-web.usfm", "JON.usfm"}, {"09-RUTeng-web.usfm", "RUT.usfm"}})
      fs::copy_file(testsupport::testdataDir() / "web-ebible" / from, dir / to, fs::copy_options::overwrite_existing);
    testsupport::writeFile(dir / "job.piclist", std::string("JON 4.6 First|src=\"pic.pdf\" size=\"col\" pgpos=\"") +
                                                    c.first + "\" scale=\"0.9\"\nJON 4.9 Second|src=\"pic.pdf\" "
                                                    "size=\"col\" pgpos=\"" + c.second + "\" scale=\"0.9\"\n");
    auto keys = quillsetjob::defaultKeys();
    keys["document/piclistfile"] = "job.piclist";
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(
                                                                                            {"JON.usfm", "RUT.usfm"})}}));
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
    ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);

    auto words = pdfWords(dir / "job.pdf");
    int last = 0, ruth = 0;  // Jonah's last page, Ruth's first
    for (auto& w : words) {
      if (w.text == "animals?\u201D") last = w.page;
      if (w.text.rfind("Elimelech", 0) == 0 && !ruth) ruth = w.page;
    }
    ASSERT_GT(last, 0);
    ASSERT_EQ(ruth, last + 1) << "Ruth starts the page after Jonah's last";
    auto pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
    ASSERT_EQ(pics.size(), 2u);
    const double mid = words.front().pageWidth / 2, line = 12 * 72 / 72.27, foot = 210 * 72 / 25.4 - 40;
    double bottom[2] = {0, 0};  // the lowest text or picture of each column
    for (auto& p : pics) {
      EXPECT_EQ(p.page, last);
      bottom[p.x0 > mid] = std::max(bottom[p.x0 > mid], p.y1);
    }
    for (auto& w : words) {
      if (w.page != last || w.y0 < 40 || w.y1 > foot) continue;  // (the running head and foot)
      bottom[w.x0 > mid] = std::max(bottom[w.x0 > mid], w.y1);
      for (auto& p : pics)
        EXPECT_FALSE(w.x1 > p.x0 && w.x0 < p.x1 && w.y1 > p.y0 && w.y0 < p.y1) << w.text << " on a picture";
    }
    // (a column's foot picture ends at the column's foot; a caption is
    // below it, but inside the picture's box)
    EXPECT_LT(std::abs(bottom[0] - bottom[1]), 1.5 * line) << "left column ends at " << bottom[0] << ", right at "
                                                          << bottom[1];
  }
}

// A caption with character markup, whose own attributes stand after a bar
// ("\w river|lemma="x"\w*"): from the picture list, as the list's writer
// writes it, and from a \fig in the text, the picture is found and printed
// with its caption, whose markup is set in its own style (bold inside the
// italic caption) and whose attributes are not printed.
TEST(QuillsetFigures, ACaptionWithCharacterMarkup) {
  const std::string caption = R"(The \w river|lemma="x"\w* at \bd dawn\bd*)";
  for (bool fromList : {true, false}) {
    SCOPED_TRACE(fromList ? "from the picture list" : "from the text");
    fs::path dir = testsupport::artefactDir("quillset", fromList ? "caption-markup-list" : "caption-markup-text");
    fs::remove_all(dir);
    ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir));
    std::string jon = testsupport::readFile(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm");
    auto keys = quillsetjob::defaultKeys();
    if (fromList) {
      vellumix::Piclist list(nullptr);
      vellumix::Picture p;
      p.set("anchor", std::string("JON 1.3"));
      p.set("caption", caption);
      p.set("src", std::string("pic.pdf"));
      p.set("size", std::string("col"));
      p.set("pgpos", std::string("t"));
      p.set("ref", std::string("1:3"));
      list.set(std::move(p));
      std::string text;
      for (const auto& l : list.outLines()) text += l + "\n";
      testsupport::writeFile(dir / "job.piclist", text);
      keys["document/piclistfile"] = "job.piclist";
    } else {
      auto at = jon.find("\\v 3 ");
      ASSERT_NE(at, std::string::npos);
      jon.insert(at + 5, "\\fig " + caption + "|src=\"pic.pdf\" size=\"col\" ref=\"1:3\"\\fig* ");
    }
    testsupport::writeFile(dir / "JON.usfm", jon);
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}}));
    quillsetjob::passOk(dir, "job");
    std::string log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("MISSING IMAGE"), std::string::npos) << log;
    EXPECT_EQ(log.find("pictures were used"), std::string::npos) << log;
    auto pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
    ASSERT_EQ(pics.size(), 1u);

    auto words = pdfWords(dir / "job.pdf");
    std::string below;  // the words under the picture, in order
    for (const auto& w : words) {
      EXPECT_EQ(w.text.find("lemma"), std::string::npos) << "an attribute printed";
      if (w.page == pics[0].page && w.x0 >= pics[0].x0 - 1 && w.x1 <= pics[0].x1 + 1 && w.y0 > pics[0].y1 &&
          w.y0 < pics[0].y1 + 20)
        below += (below.empty() ? "" : " ") + w.text;
    }
    EXPECT_EQ(below, "The river at dawn (1:3)");
    std::string fonts = vellumix::checkoutput({"pdffonts", (dir / "job.pdf").string()});
    EXPECT_NE(fonts.find("Pagella-BoldItalic"), std::string::npos) << fonts;
  }
}

// A picture across both columns at the page's foot, on a page with notes,
// keeps the room above the note rule that the columns keep under their last
// line: with the sample's settings (no space above the notes or under their
// rule) its caption once stood on the rule.  The rule is the first row dark
// across the text block's width below the caption, on the rendered page.
TEST(QuillsetFigures, ABottomBandsCaptionStandsClearOfTheNoteRule) {
  fs::path dir = testsupport::artefactDir("quillset", "botband-noterule");
  fs::remove_all(dir);
  ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir, 1));
  fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / "JON.usfm");
  // (beside Jonah's footnotes at 1:1, 1:6, 1:9 and 2:2)
  std::string list;
  for (const char* at : {"1.2", "1.9", "2.2"})
    list += std::string("JON ") + at + " Picture " + at + "|src=\"pic.pdf\" size=\"span\" pgpos=\"b\"\n";
  testsupport::writeFile(dir / "job.piclist", list);
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = "job.piclist";
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}}));
  quillsetjob::passOk(dir, "job");
  ASSERT_EQ(testsupport::readFile(dir / "job.log").find("Overfull \\vbox"), std::string::npos);

  auto words = pdfWords(dir / "job.pdf");
  const double px = 72.0 / 144;  // bp a pixel
  int measured = 0;
  for (const auto& w : words) {
    if (w.text != "Picture") continue;
    auto g = pagepixels::render(dir / "job.pdf", w.page, 144, true, dir / ("grey-" + std::to_string(w.page)));
    ASSERT_GT(g.width, 0);
    int x0 = g.width * 12 / 100, x1 = g.width * 88 / 100;
    auto across = [&](int y) {
      int n = 0;
      for (int x = x0; x < x1; ++x) n += static_cast<unsigned char>(g.pixels[std::size_t(y) * g.width + x]) < 128;
      return n > (x1 - x0) * 9 / 10;
    };
    int y = int(w.y0 / px);
    while (y < g.height && !across(y)) ++y;
    if (y >= g.height) continue;  // no notes under this picture
    ++measured;
    // (a word's box ends at its font's descent, below its letters; the
    // caption's box once ran 2bp into the rule)
    EXPECT_GE(y * px - w.y1, 0.5) << "the caption on page " << w.page << " ends " << y * px - w.y1
                                  << "bp above the note rule";
  }
  EXPECT_GE(measured, 2) << "bottom pictures over notes";
}

// Captions off print the picture alone; placeholders print, in each
// picture's place, an empty frame of the picture's size (the block picture
// is black throughout: its middle is dark, a frame's is white), with its
// caption.
TEST(QuillsetFigures, CaptionsAndPlaceholdersFollowTheirSwitches) {
  const struct {
    const char *name, *captions, *placeholders;
    bool caption, image;
  } cases[] = {
      {"as set by default", "true", "false", true, true},
      {"captions off", "FALSE", "false", false, true},
      {"placeholders", "true", "true", true, false},
  };
  double width = 0, height = 0;  // the picture's, as printed by default
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path dir = testsupport::artefactDir("quillset", std::string("fig-switches-") + c.captions + c.placeholders);
    fs::remove_all(dir);
    ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir, 2));
    fs::copy_file(testsupport::testdataDir() / "web-ebible" / "33-JONeng-web.usfm", dir / "JON.usfm");
    testsupport::writeFile(dir / "job.piclist", "JON 1.3 Roads at dusk|src=\"pic.pdf\" size=\"col\" pgpos=\"t\" "
                                                "ref=\"1:3\"\n");
    auto keys = quillsetjob::defaultKeys();
    keys["document/piclistfile"] = "job.piclist";
    keys["document/iffigshowcaptions"] = c.captions;
    keys["document/iffigplaceholders"] = c.placeholders;
    testsupport::writeFile(dir / "job.tex",
                           quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}}));
    quillsetjob::passOk(dir, "job");
    auto pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
    ASSERT_EQ(pics.size(), 1u);
    const Pic& p = pics[0];
    int captionWords = 0;
    for (const auto& w : pdfWords(dir / "job.pdf"))
      if (w.page == p.page && (w.text == "dusk" || w.text == "(1:3)") && w.y0 > p.y1 && w.y0 < p.y1 + 20)
        ++captionWords;
    EXPECT_EQ(captionWords, c.caption ? 2 : 0);
    if (width == 0) width = p.x1 - p.x0, height = p.y1 - p.y0;
    EXPECT_NEAR(p.x1 - p.x0, width, 0.5);
    EXPECT_NEAR(p.y1 - p.y0, height, 0.5);
    auto g = pagepixels::render(dir / "job.pdf", p.page, 72, true, dir / "grey");
    ASSERT_GT(g.width, 0);
    auto dark = [&](double x, double y) {
      return static_cast<unsigned char>(g.pixels[std::size_t(y) * g.width + std::size_t(x)]) < 128;
    };
    EXPECT_EQ(dark((p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2), c.image) << "the middle of the picture";
    int edge = 0;  // the dark pixels down the picture's left edge
    for (double y = p.y0 + 4; y < p.y1 - 4; ++y) edge += dark(p.x0, y) || dark(p.x0 + 1, y);
    EXPECT_GT(edge, (p.y1 - p.y0 - 8) * 0.8) << "the picture's left edge";
  }
}

// Matthew without its notes, in two columns and unhyphenated, with the
// pictures of `list` (a picture list whose pictures are "pic.pdf", a
// block), printed in `dir`: the print's words and its pictures' boxes.
void printMatthewWithPictures(const fs::path& dir, const std::string& list, std::vector<Word>& words,
                              std::vector<Pic>& pics) {
  ASSERT_NO_FATAL_FAILURE(quillsetjob::writeBlockPicture(dir));
  auto mat = quillsetjob::copyWebBooks(dir, {"70-MATeng-web.usfm"});
  std::string text = testsupport::readFile(dir / mat[0]);
  text = std::regex_replace(text, std::regex(R"(\\(f|x) .*?\\\1\*)"), "");
  testsupport::writeFile(dir / mat[0], text);
  testsupport::writeFile(dir / "job.piclist", list);
  auto keys = quillsetjob::defaultKeys();
  keys["document/piclistfile"] = "job.piclist";
  keys["paragraph/ifnothyphenate"] = "";
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(mat)}}));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log");
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);

  words = pdfWords(dir / "job.pdf");
  pics = pictureBoxes(testsupport::readFile(dir / "job.parlocs"));
}

// Column pictures at the top and the foot of either column and in the
// flow of a column ("here", after the paragraph), of several heights,
// through Matthew (its notes left out, so that below the columns stands
// only the folio): on every full page that has one, the picture's column
// ends on the other column's last line (the last line of a foot picture's
// caption standing there), within 1 pt.  Before, the lines under a top or
// a flowing picture were off the other column's lines by what the
// picture's height is over whole lines, and a foot picture's caption ended
// off the other column's last line.
TEST(QuillsetFigures, APicturesColumnEndsOnTheOtherColumnsLastLine) {
  fs::path dir = testsupport::artefactDir("quillset", "colpic-feet");
  fs::remove_all(dir);
  const struct {
    const char *where, *scale;
  } cases[] = {{"tl", "0.5"}, {"br", "0.63"}, {"tr", "0.71"}, {"bl", "0.44"}, {"h", "0.57"}, {"p", "0.52"}};
  std::string list;
  int n = 0;
  for (int chapter = 2; chapter <= 28; chapter += 2, ++n) {
    const auto& c = cases[n % std::size(cases)];
    list += "MAT " + std::to_string(chapter) + ".10 Picture " + std::to_string(n) + "|src=\"pic.pdf\" size=\"col\" " +
            "pgpos=\"" + c.where + "\" scale=\"" + c.scale + "\"\n";
  }
  std::vector<Word> words;
  std::vector<Pic> pics;
  ASSERT_NO_FATAL_FAILURE(printMatthewWithPictures(dir, list, words, pics));
  int last = 0;
  for (auto& w : words) last = std::max(last, w.page);
  const double foot = 210 * 72 / 25.4 - 40;  // (above the folio)
  std::set<int> pages;
  for (auto& p : pics)
    if (p.page < last) pages.insert(p.page);
  EXPECT_GE(pages.size(), 10u);
  for (int page : pages) {
    double bottom[2] = {0, 0};  // the baseline of each column's lowest word (not a chapter's big number)
    for (auto& w : words)
      if (w.page == page && w.y0 > 40 && w.y1 < foot && w.y1 - w.y0 < 15)
        bottom[w.x0 > w.pageWidth / 2] = std::max(bottom[w.x0 > w.pageWidth / 2], w.y1 - 0.2 * (w.y1 - w.y0));
    EXPECT_LT(std::abs(bottom[0] - bottom[1]), 1.0) << "page " << page << ": the left column ends at " << bottom[0]
                                                    << ", the right at " << bottom[1];
  }
}

// A column's picture placed here whose column has no room left for it
// floats to the head of the next column, and the text after it fills the
// column it left: no column of a full page stops short before a picture.
// Matthew in two columns, a tall picture placed before verse 10 of every
// other chapter, at heights that bring some of them to a column's foot;
// on every page but the last the columns' lowest baselines (a picture
// ending a column counts as its foot) stand within a line of each other.
// Before, the picture went to the next column whole and the column before
// it stopped as many lines short as the picture was high.
TEST(QuillsetFigures, AHerePictureWithNoRoomInItsColumnLeavesNoColumnShort) {
  fs::path dir = testsupport::artefactDir("quillset", "colpic-here-float");
  fs::remove_all(dir);
  const char* scales[] = {"0.9", "0.8", "0.95", "0.85"};
  std::string list;
  int n = 0;
  for (int chapter = 2; chapter <= 28; chapter += 2, ++n)
    list += "MAT " + std::to_string(chapter) + ".10 Picture " + std::to_string(n) +
            "|src=\"pic.pdf\" size=\"col\" pgpos=\"h\" scale=\"" + scales[n % std::size(scales)] + "\"\n";
  std::vector<Word> words;
  std::vector<Pic> pics;
  ASSERT_NO_FATAL_FAILURE(printMatthewWithPictures(dir, list, words, pics));
  EXPECT_EQ(pics.size(), 14u);
  int last = 0;
  for (auto& w : words) last = std::max(last, w.page);
  const double foot = 210 * 72 / 25.4 - 40, line = 12 * 72 / 72.27;  // (above the folio)
  int pages = 0;
  for (int page = 1; page < last; ++page) {
    double bottom[2] = {0, 0};  // each column's lowest baseline or picture foot
    for (auto& w : words)
      if (w.page == page && w.y0 > 40 && w.y1 < foot && w.y1 - w.y0 < 15)
        bottom[w.x0 > w.pageWidth / 2] = std::max(bottom[w.x0 > w.pageWidth / 2], w.y1 - 0.2 * (w.y1 - w.y0));
    if (bottom[0] == 0 || bottom[1] == 0) continue;
    for (auto& p : pics)
      if (p.page == page) bottom[p.x0 > words.front().pageWidth / 2] =
          std::max(bottom[p.x0 > words.front().pageWidth / 2], p.y1);
    ++pages;
    EXPECT_LT(std::abs(bottom[0] - bottom[1]), line) << "page " << page << ": the left column ends at " << bottom[0]
                                                     << ", the right at " << bottom[1];
  }
  EXPECT_GT(pages, 20);
}

}  // namespace
