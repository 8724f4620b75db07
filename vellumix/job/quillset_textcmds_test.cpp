// Commands of the job file and of peripheral texts that the macro package
// carries out rather than only accepting: introduction divisions asked for
// by the book list (\zgetperiph|id\*), also when their \periph line names
// the id in the attribute's short form, a picture (\fig ... \fig*) that
// the front matter places, and the Strong's number milestone (\xts) of a
// cross-reference made from a Strong's list.  Read back with pdftotext
// -bbox and the log.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/booktesting.h"
#include "support/testsupport.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

const char* const kIntro = R"(\id INT introductions
\periph New Testament Introduction|intnt
\is1 Newintro heading
\ip Shortform division text.
\periph Gospels Introduction|id="intgospels"
\ip Idform division text.
\periph Epistles Introduction
\ip Noid division text.
)";

const char* const kBook = R"(\id MAT a made-up book
\h Matthew
\mt1 Matthew
\c 1
\p
\v 1 The first verse.
\v 2 The second verse \zBottomRag of the book.
)";

// A job of the front matter, the introductions and the book, the book list
// asking for the given divisions before the book; the folder.
fs::path print(const std::string& name, const std::string& front, const std::vector<std::string>& ids) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  testsupport::writeFile(dir / "FRT.SFM", front);
  testsupport::writeFile(dir / "INT.SFM", kIntro);
  testsupport::writeFile(dir / "MAT.usfm", kBook);
  auto keys = quillsetjob::defaultKeys();
  keys["project/iffrontmatter"] = "";
  keys["project/frontfile"] = "FRT.SFM";
  keys["project/intfile"] = "\\lmoxfile{INT.SFM}";
  auto d = quillsetjob::bookDirectives({"MAT.usfm"});
  auto& list = d["%\\lmoxfile"];
  std::vector<std::string> asks;
  for (const auto& id : ids) asks.push_back("\\prepusfm\\zgetperiph|" + id + "\\*\\unprepusfm");
  list.insert(list.begin() + 2, asks.begin(), asks.end());  // after \scripturebooktrue, as the job puts them
  quillsetjob::printJob(dir, keys, d);
  return dir;
}

std::string pageText(const std::vector<Word>& words, int page) {
  std::string s;
  for (const auto& w : words)
    if (w.page == page) s += w.text + " ";
  return s;
}

TEST(QuillsetTextCommands, DivisionsAskedForByTheBookListPrintInline) {
  auto dir = print("textcmds-periph", "\\id FRT front\n\\periph Title Page|id=\"title\"\n\\mt1 Atitle\n",
                   {"intnt", "intgospels", "intepistles"});
  auto words = pdftext::pdfWords(dir / "job.pdf");
  auto log = testsupport::readFile(dir / "job.log");
  std::string all;
  for (const auto& w : words) all += w.text + " ";
  // The short form "|intnt" names the division as id="intnt" does.
  EXPECT_NE(all.find("Newintro heading Shortform division text."), std::string::npos) << all;
  EXPECT_NE(all.find("Idform division text."), std::string::npos) << all;
  EXPECT_EQ(log.find("no peripheral division \"intnt\""), std::string::npos);
  // A division without an id cannot be asked for; the log says so.
  EXPECT_EQ(all.find("Noid"), std::string::npos);
  EXPECT_NE(log.find("quillset: no peripheral division \"intepistles\" to print"), std::string::npos);
  // Inline, one after another on the page after the front matter.
  EXPECT_NE(pageText(words, 2).find("Shortform division text. Idform division text."), std::string::npos)
      << pageText(words, 2);
  // \zBottomRag stands in the text and leaves nothing behind.
  EXPECT_NE(all.find("The second verse of the book."), std::string::npos);
  EXPECT_EQ(log.find("not supported yet"), std::string::npos);
}

TEST(QuillsetTextCommands, FrontMatterPicturesArePlaced) {
  // The front matter's picture, named by its full path as the job writes
  // it for an image of the program's data folder.
  auto image = fs::absolute(quillsetjob::dataDir() / "picLocationPreviews.png").generic_string();
  auto dir = print("textcmds-fig",
                   "\\id FRT front\n\\periph Title Page|id=\"title\"\n\\mt1 Atitle\n\\fig |src=\"" + image +
                       "\" copy=\"None\"\\fig*\n\\pc Belowpicture\n",
                   {});
  auto words = pdftext::pdfWords(dir / "job.pdf");
  const Word *title = nullptr, *below = nullptr;
  for (const auto& w : words) {
    if (w.page == 1 && w.text == "Atitle") title = &w;
    if (w.page == 1 && w.text == "Belowpicture") below = &w;
  }
  ASSERT_TRUE(title && below);
  EXPECT_GT(below->y0 - title->y1, 50) << "the picture stands between them";
  auto pages = testsupport::readFile(dir / "job.picpages");
  EXPECT_NE(pages.find("\\figonpage{i}"), std::string::npos) << "a front page by its folio: " << pages;
  EXPECT_NE(pages.find("picLocationPreviews.png"), std::string::npos) << pages;
  EXPECT_EQ(testsupport::readFile(dir / "job.log").find("not supported yet"), std::string::npos);
}

TEST(QuillsetTextCommands, StrongsNumbersOfListedCrossReferencesPrint) {
  // A note made from a Strong's list heads each group of references with
  // the number as a milestone (\xts|strongs="n" align="r"\*).
  fs::path dir = testsupport::artefactDir("quillset", "textcmds-xts");
  fs::remove_all(dir);
  fs::create_directories(dir);
  testsupport::writeFile(dir / "JON.usfm", "\\id JON a made-up book\n\\h Jonah\n\\c 1\n\\p\n"
                                           "\\v 1 The first verse.\\x - \\xo 1:1 \\xt \\xts|strongs=\"3124\" "
                                           "align=\"r\"\\*\\nobreak\u2006Genesis 4:1\\x* And more.\n");
  auto keys = quillsetjob::defaultKeys();
  quillsetjob::printJob(dir, keys, quillsetjob::bookDirectives({"JON.usfm"}));
  std::string all;
  for (const auto& w : pdftext::pdfWords(dir / "job.pdf")) all += w.text + " ";
  EXPECT_NE(all.find("3124 Genesis 4:1"), std::string::npos) << all;
  EXPECT_EQ(all.find("strongs"), std::string::npos) << all;
}

// Empty verses hidden with an ellipsis (c_hideEmptyVerses with
// c_elipsizeMissingVerses): the book as the conversion leaves it, then
// typeset.  The ellipsis that stands for verses 2 and 3 prints apart from
// verse 4's number, a space between them as between any verse's text and
// the next number (it once ran into it, "...4").
TEST(QuillsetTextCmds, EllipsisOfHiddenVersesStandsApartFromTheNextNumber) {
  auto dir = testsupport::artefactDir("quillset", "ellipsis-verses");
  auto doc = booktesting::parse("\\id JON test\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Alpha.\n"
                                "\\v 2\n\\v 3\n\\v 4 Bravo.\n");
  doc.stripEmptyChVs(true);
  testsupport::writeFile(dir / "JON.usfm", doc.asUsfm());
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                              {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})}}));
  quillsetjob::passOk(dir, "job");
  std::vector<Word> words = pdftext::pdfWords(dir / "job.pdf");
  const Word *dots = nullptr, *four = nullptr;
  for (const Word& w : words) {
    if (w.text == "..." || w.text == "\u2026") dots = &w;
    if (w.text == "4") four = &w;
  }
  ASSERT_TRUE(dots && four) << "the ellipsis and verse 4's number print as words of their own";
  EXPECT_LT(std::abs(dots->y0 - four->y0), 3) << "on one line";
  EXPECT_GT(four->x0 - dots->x1, 1.5) << "a space between the ellipsis and the number";
}

}  // namespace
