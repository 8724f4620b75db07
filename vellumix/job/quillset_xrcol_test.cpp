// Cross-references in a column of their own (\XrefColumn): each note beside
// its caller's line, in order, over no word; the text narrowed for it; the
// column at the side and width the settings give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/pagepixels.h"
#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

// The verses of Ruth (chapter:verse) that get a cross-reference: the word
// "QmarkN" ends the verse and carries the note "QnoteN" (N counts them).
// Verses close together make notes that meet and must be pushed down; the
// last verses' notes reach below the book's last line unless kept up.
const std::vector<std::string> kNoted = {"1:1", "1:2", "1:3", "1:8", "1:9", "1:14", "1:15", "1:20",
                                         "2:1", "2:2", "2:10", "3:1", "3:5", "4:1", "4:13", "4:14", "4:15", "4:16", "4:17", "4:18", "4:19", "4:20", "4:21", "4:22"};

// Typesets Ruth with those notes and the keys, XeTeX run again while the
// column's record of places changes; gives the PDF.
// (more: words added to every note; after: WEB books printed after Ruth)
fs::path printRuth(const std::string& name, quillsetjob::Keys keys, const std::string& more = "",
                   const std::vector<std::string>& after = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "%";
  keys["notes/xrpos"] = "centre";
  keys["notes/xrlocation"] = "";
  std::vector<std::string> books = {"09-RUTeng-web.usfm"};
  books.insert(books.end(), after.begin(), after.end());
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, books);
  testsupport::writeFile(dir / names[0],
                         quillsetjob::withNotesAt(testsupport::readFile(dir / names[0]), kNoted,
                                                  [&](int n, const std::string& chapter, const std::string& v) {
                                                    return " Qmark" + std::to_string(n) + "\\x - \\xo Qnote" +
                                                           std::to_string(n) + " \\xt " + chapter + ":" + v +
                                                           " Judges\u00a02:16" + more + "\\x*";
                                                  }));
  return quillsetjob::printUntilSettled(dir, keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}, "xrcol");
}

bool overlaps(const Word& a, const Word& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0.3 && h > 0.3;
}

struct Case {
  std::string name;
  int columns;
  std::string side, width, gutter;
  bool align, rule;
};

class XrefColumn : public ::testing::TestWithParam<Case> {};

// Each note's first line stands on its caller's baseline or, where the note
// before it reaches lower, below that note; the notes keep their order,
// overprint nothing, and stand where the column goes: between the two
// columns (the gap at least the column's width), or at the side named.
TEST_P(XrefColumn, NotesStandBesideTheirCallersInTheirColumn) {
  const Case c = GetParam();
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = std::to_string(c.columns);
  keys["notes/xrcolside"] = c.side;
  keys["notes/xrcentrecolwidth"] = c.width;
  keys["notes/xrcolalign"] = c.align ? "true" : "false";
  keys["notes/xrguttermargin"] = c.gutter;
  keys["notes/xrcolrule"] = c.rule ? "true" : "false";
  const fs::path pdf = printRuth("xrcol-" + c.name, keys);
  const double width = std::stod(c.width);
  EXPECT_EQ(testsupport::readFile(pdf.parent_path() / "job.log").find("while \\output is active"), std::string::npos)
      << "a page is overfull";
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  ASSERT_GE(byPage.size(), 3u);
  int found = 0, beside = 0, ruled = 0, flushRight = 0;
  for (auto& [page, list] : byPage) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::map<int, const Word*> mark, note;
    for (auto& w : list) {
      if (w.text.starts_with("Qmark")) mark[std::stoi(w.text.substr(5))] = &w;
      if (w.text.starts_with("Qnote")) note[std::stoi(w.text.substr(5))] = &w;
    }
    // (the words of the notes: those within the notes' horizontal extent
    // that are no text of the columns)
    double nx0 = 1e9, nx1 = -1e9;
    for (auto& [k, w] : note) nx0 = std::min(nx0, w->x0), nx1 = std::max(nx1, w->x1);
    for (auto& [k, w] : note) {
      SCOPED_TRACE("note " + std::to_string(k));
      ++found;
      ASSERT_TRUE(mark.count(k)) << "its caller is on another page";
      // beside its caller's line, or moved off it by the notes around it
      if (std::abs(w->y1 - mark[k]->y1) < 1.5) ++beside;
      // in the order of their callers down the page
      for (auto& [k2, w2] : note)
        if (mark.count(k2) && mark[k2]->y1 > mark[k]->y1 + 0.5) {
          EXPECT_GT(w2->y0, w->y1 - 0.3) << "above note " << k2;
        }
      for (auto& o : list)
        if (&o != w) {
          EXPECT_FALSE(overlaps(*w, o)) << "over \"" << o.text << "\"";
        }
    }
    if (note.empty()) continue;
    EXPECT_LE(nx1 - nx0, width + 0.5);
    // the text's words left and right of the notes
    double textLeft = 1e9, textRight = -1e9, leftEnd = -1e9, rightStart = 1e9;
    for (auto& w : list) {
      if (std::abs(w.y1 - w.y0 - 10.03) > 0.1) continue;  // the body's words
      if (w.x1 <= nx0) leftEnd = std::max(leftEnd, w.x1);
      if (w.x0 >= nx1) rightStart = std::min(rightStart, w.x0);
      textLeft = std::min(textLeft, w.x0), textRight = std::max(textRight, w.x1);
    }
    if (c.columns == 2) {
      EXPECT_GT(rightStart - leftEnd, width + std::stod(c.gutter)) << "the columns leave no room for the notes";
      // a note of the right column flush right where the notes align
      for (auto& [k, w] : note)
        if (mark.count(k) && mark[k]->x0 > nx1 && w->x0 > nx0 + 2) ++flushRight;
      // the rules: dark pixels down the middle of the spaces beside the notes
      pagepixels::Page px = pagepixels::render(pdf, page, 72, true, pdf.parent_path() / ("px" + std::to_string(page)));
      for (double x : {(leftEnd + nx0) / 2, (nx1 + rightStart) / 2}) {
        int dark = 0;
        for (int dx = -2; dx <= 2; ++dx)
          for (int y = 0; y < px.height; ++y) {
            int col = static_cast<int>(x) + dx;
            if (col >= 0 && col < px.width && static_cast<unsigned char>(px.pixels[y * px.width + col]) < 128) ++dark;
          }
        if (dark > px.height / 3) ++ruled;
      }
    } else if (c.side == "1" || c.side == "None") {
      EXPECT_LT(nx1, textLeft + width + 1);
      EXPECT_LT(nx0, textLeft + 0.5);
    } else {
      EXPECT_GT(nx0, textRight - width - 1);
    }
  }
  EXPECT_EQ(found, static_cast<int>(kNoted.size()));
  EXPECT_GT(beside, found / 2) << "most notes stand beside their callers";
  EXPECT_EQ(ruled > 0, c.rule);
  EXPECT_EQ(flushRight > 0, c.align);
}

// The lowest foot of the notes' words (those that start where a note's
// first word starts, smaller than the body's) and of the body's words on
// the last page.
std::pair<double, double> lastPageFeet(const fs::path& pdf) {
  std::vector<Word> words = pdftext::pdfWords(pdf);
  const int last = words.empty() ? 0 : words.back().page;
  double x0 = 1e9, notes = -1e9, text = -1e9;
  for (auto& w : words)
    if (w.page == last && w.text.starts_with("Qnote")) x0 = std::min(x0, w.x0);
  for (auto& w : words) {
    if (w.page != last) continue;
    const bool body = std::abs(w.y1 - w.y0 - 10.03) < 0.1;
    if (body) text = std::max(text, w.y1);
    if (!body && std::abs(w.x0 - x0) < 0.5) notes = std::max(notes, w.y1);
  }
  return {notes, text};
}

// With the column's bottom kept, the last page's notes end no lower than its
// text (pushed up beside it); without, they run on below it.
TEST(XrefColumnBottom, NotesEndWithTheTextWhenAsked) {
  auto keys = quillsetjob::defaultKeys();
  keys["notes/xrcolbottom"] = "false";
  auto [freeNotes, freeText] = lastPageFeet(printRuth("xrcol-bottom-free", keys));
  keys["notes/xrcolbottom"] = "true";
  auto [keptNotes, keptText] = lastPageFeet(printRuth("xrcol-bottom-kept", keys));
  EXPECT_GT(freeNotes, freeText + 5);
  EXPECT_LE(keptNotes, keptText + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefColumn,
                         ::testing::Values(Case{"two", 2, "3", "60", "2.0", false, false},
                                           Case{"two-wide", 2, "3", "90", "2.0", true, false},
                                           Case{"two-ruled", 2, "3", "60", "20.0", false, true},
                                           Case{"one-left", 1, "1", "60", "2.0", false, false},
                                           Case{"one-right", 1, "2", "70", "2.0", false, false},
                                           // (a side left unset: the job writes "None")
                                           Case{"one-unset", 1, "None", "60", "2.0", false, false}),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// Page sizes and margins that put many notes on a page: every page of the
// print holds text (none is left over after the last), and no page is
// overfull.
struct PageCase {
  std::string name, width, height, margins;
};
class XrefColumnPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(XrefColumnPages, NoEmptyOrOverfullPage) {
  const PageCase c = GetParam();
  auto keys = quillsetjob::defaultKeys();
  keys["paper/width"] = c.width;
  keys["paper/height"] = c.height;
  keys["paper/margins"] = c.margins;
  const fs::path pdf = printRuth("xrcol-pages-" + c.name, keys);
  const std::string log = testsupport::readFile(pdf.parent_path() / "job.log");
  EXPECT_EQ(log.find("while \\output is active"), std::string::npos) << "a page is overfull";
  std::string info = vellumix::checkoutput({"pdfinfo", pdf.string()});
  const auto at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  const int pages = std::stoi(info.substr(at + 6));
  std::map<int, int> words;
  // (the words of the text: the running head and the folio are "Ruth",
  // references and numbers)
  for (auto& w : pdftext::pdfWords(pdf))
    if (w.text != "Ruth" && std::any_of(w.text.begin(), w.text.end(), [](char ch) { return std::islower(ch); }))
      ++words[w.page];
  for (int p = 1; p <= pages; ++p) {
    EXPECT_GT(words[p], 3) << "page " << p << " of " << pages << " holds no text";
  }
}

// Notes taller than the room beside the text (long notes; with the column's
// bottom kept, the last page's notes may reach no lower than its short
// text): those that do not fit go on to the head of the next page's column.
// Every note prints once, on its caller's page or the next, none over
// another word or past the room it may take, and they keep their order: a
// page's notes carried from the page before stand above its own, and each
// page's notes follow their callers' order down the page before (the
// carried) or on it.
struct CarryCase {
  std::string name;
  int columns;
  bool bottom;
};
class XrefColumnCarry : public ::testing::TestWithParam<CarryCase> {};

TEST_P(XrefColumnCarry, NotesThatDoNotFitGoToTheNextPage) {
  const CarryCase c = GetParam();
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = std::to_string(c.columns);
  keys["notes/xrcolside"] = "2";
  keys["notes/xrcolbottom"] = c.bottom ? "true" : "false";
  const fs::path pdf = printRuth("xrcol-carry-" + c.name, keys, "; Genesis 1:1; Exodus 2:3; Numbers 4:5; Judges 6:7; Samuel 8:9");
  const std::string log = testsupport::readFile(pdf.parent_path() / "job.log");
  EXPECT_EQ(log.find("while \\output is active"), std::string::npos) << "a page is overfull";
  const std::vector<Word> words = pdftext::pdfWords(pdf);
  std::map<int, const Word*> mark, note;
  std::map<int, double> textFoot;
  double blockFoot = -1e9;
  for (auto& w : words) {
    const bool body = std::abs(w.y1 - w.y0 - 10.03) < 0.1;
    if (body) textFoot[w.page] = std::max(textFoot[w.page], w.y1), blockFoot = std::max(blockFoot, w.y1);
    if (w.text.starts_with("Qmark")) mark[std::stoi(w.text.substr(5))] = &w;
    if (w.text.starts_with("Qnote")) {
      EXPECT_FALSE(note.count(std::stoi(w.text.substr(5)))) << w.text << " twice";
      note[std::stoi(w.text.substr(5))] = &w;
    }
  }
  ASSERT_EQ(note.size(), kNoted.size()) << "a note is lost";
  int carried = 0;
  for (auto& [k, w] : note) {
    SCOPED_TRACE("note " + std::to_string(k) + " on page " + std::to_string(w->page));
    ASSERT_TRUE(mark.count(k));
    EXPECT_TRUE(w->page == mark[k]->page || w->page == mark[k]->page + 1) << "its caller is on page " << mark[k]->page;
    if (w->page != mark[k]->page) ++carried;
    // (the place in the order: the caller's page, its line, the text's order)
    auto key = [&](int n) { return std::make_tuple(mark[n]->page, std::round(mark[n]->y1), n); };
    for (auto& [k2, w2] : note)
      if (w2->page == w->page && key(k2) > key(k)) {
        EXPECT_GT(w2->y0, w->y1 - 0.3) << "above note " << k2;
      }
  }
  EXPECT_GT(carried, 0) << "the notes fit: the case shows nothing";
  // none over a word (its own note's words apart), none past the room
  std::map<int, double> notesFoot;
  for (auto& w : words) {
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) continue;
    const bool noteWord = w.text.starts_with("Qnote") || w.text.starts_with("Judges") || w.text.starts_with("Samuel") ||
                          w.text.starts_with("Genesis");
    if (noteWord) notesFoot[w.page] = std::max(notesFoot[w.page], w.y1);
    for (auto& o : words)
      if (&o != &w && o.page == w.page && noteWord) {
        EXPECT_FALSE(overlaps(w, o)) << "\"" << w.text << "\" over \"" << o.text << "\" on page " << w.page;
      }
  }
  // (the block's foot lies below the last line's descenders by less than
  // the body's depth)
  for (auto& [page, foot] : notesFoot) {
    EXPECT_LE(foot, blockFoot + 3) << "page " << page << ": past the text block";
    // (the text's last line reaches below its letters by its strut: the
    // notes' letters end with the line, up to 3 pt below the text's)
    if (c.bottom && textFoot.count(page)) {
      EXPECT_LE(foot, textFoot[page] + 3) << "page " << page << ": past the text";
    }
  }
}

// A note taller than the whole room beside the text cannot go on to a
// page with more room: it stays first on its page, runs past the foot, and
// the log says so, naming the page, for the run to show.
TEST(XrefColumnOverfull, ANoteTallerThanTheRoomIsReported) {
  auto keys = quillsetjob::defaultKeys();
  std::string more;
  for (int i = 1; i <= 70; ++i) more += "; Genesis " + std::to_string(i) + ":" + std::to_string(i + 1);
  const fs::path pdf = printRuth("xrcol-overfull", keys, more);
  const std::string log = testsupport::readFile(pdf.parent_path() / "job.log");
  std::map<int, double> notesFoot;
  double blockFoot = -1e9;
  for (auto& w : pdftext::pdfWords(pdf)) {
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) blockFoot = std::max(blockFoot, w.y1);
    else if (w.text.starts_with("Qnote") || w.text.starts_with("Genesis"))
      notesFoot[w.page] = std::max(notesFoot[w.page], w.y1);
  }
  int over = 0;
  for (auto& [page, foot] : notesFoot)
    if (foot > blockFoot + 5) {
      ++over;
      EXPECT_NE(log.find("quillset: the cross-references of page " + std::to_string(page) +
                         " are taller than the text beside them"),
                std::string::npos)
          << "page " << page;
    }
  EXPECT_GT(over, 0) << "the notes fit";
}

// In a column as narrow as the settings allow (3 em), a book name wider
// than the column ("Ecclesiastes", "Deuteronomy") stays inside it, broken
// or in smaller type, and overprints no word of the text beside it.
TEST(XrefColumnNarrow, LongWordsStayInsideTheColumn) {
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "2";
  keys["notes/xrcentrecolwidth"] = "36";
  keys["notes/xrcolalign"] = "false";
  const fs::path pdf = printRuth("xrcol-narrow", keys, "; Ecclesiastes 1:2; Deuteronomy 6:4");
  std::map<int, std::vector<Word>> byPage;
  for (auto& w : pdftext::pdfWords(pdf)) byPage[w.page].push_back(w);
  int books = 0;
  for (auto& [page, list] : byPage) {
    SCOPED_TRACE("page " + std::to_string(page));
    double left = 1e9;
    for (auto& w : list)
      if (w.text.starts_with("Qnote")) left = std::min(left, w.x0);
    for (auto& w : list) {
      if (!w.text.starts_with("Ec") && !w.text.starts_with("Deu")) continue;
      SCOPED_TRACE(w.text);
      if (w.text.starts_with("Ec")) ++books;
      EXPECT_GT(w.x0, left - 0.5);
      EXPECT_LT(w.x1, left + 36.5) << "past the column's edge";
      for (auto& o : list)
        if (&o != &w) {
          EXPECT_FALSE(overlaps(w, o)) << "over \"" << o.text << "\"";
        }
    }
  }
  EXPECT_EQ(books, static_cast<int>(kNoted.size())) << "every note's words print";
}

namespace {

// The pages of `pdf` holding only Ruth's column notes (no body word) have
// the head of a page of Ruth, naming the first and the last verse whose
// notes each holds ("QnoteN 4:16"), where the page before has its head
// when `headWhereBefore`; at least one such page is printed.
void expectNotesPagesHaveRuthsHead(const fs::path& pdf, bool headWhereBefore) {
  const std::vector<Word> words = pdftext::pdfWords(pdf);
  // (the text block's top: the highest body word; a head stands above it)
  double blockTop = 1e9;
  std::map<int, int> bodyWords;
  for (auto& w : words)
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) blockTop = std::min(blockTop, w.y0), ++bodyWords[w.page];
  std::map<int, std::vector<std::string>> head;
  std::map<int, double> headFoot;
  std::map<int, std::vector<int>> noteVerses;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (w.y1 < blockTop - 2) head[w.page].push_back(w.text), headFoot[w.page] = std::max(headFoot[w.page], w.y1);
    if (w.text.starts_with("Qnote") && i + 1 < words.size() && words[i + 1].text.starts_with("4:"))
      noteVerses[w.page].push_back(std::stoi(words[i + 1].text.substr(2)));
  }
  int notesOnly = 0;
  for (auto& [page, verses] : noteVerses) {
    if (bodyWords[page] > 0) continue;
    SCOPED_TRACE("page " + std::to_string(page) + " holds only notes");
    ++notesOnly;
    const auto [lo, hi] = std::minmax_element(verses.begin(), verses.end());
    EXPECT_EQ(head[page], (std::vector<std::string>{"Ruth", "4:" + std::to_string(*lo), "Ruth", "4:" + std::to_string(*hi)}))
        << "its head";
    if (headWhereBefore) EXPECT_NEAR(headFoot[page], headFoot[page - 1], 0.5) << "not where the page before has its head";
  }
  EXPECT_GT(notesOnly, 0) << "the notes all fit beside the text: the case shows nothing";
}
}  // namespace

// Notes still waiting after the book's last line (the column's bottom kept
// with the book's text, long notes) go on pages of their own: each has the
// head of a page of that book, where the book's other pages have theirs,
// naming the first and the last verse whose notes it holds.
TEST(XrefColumnAfterTheLastPage, NotesPagesHaveTheBooksHead) {
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "2";
  keys["notes/xrcolbottom"] = "true";
  const fs::path pdf = printRuth("xrcol-after-last", keys,
                                 "; Genesis 1:1; Exodus 2:3; Numbers 4:5; Judges 6:7; Samuel 8:9; Kings 10:11");
  expectNotesPagesHaveRuthsHead(pdf, true);
}

// Ruth beside itself in a diglot ("LR"), the first text with the notes
// of printRuth (`more` added to each), the second without: typeset with
// the keys and the column, XeTeX run again while the column's record of
// places changes; gives the PDF.
fs::path printDiglotRuth(const std::string& name, quillsetjob::Keys keys, const std::string& more) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "%";
  keys["notes/xrpos"] = "centre";
  keys["notes/xrlocation"] = "";
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  const std::string plain = testsupport::readFile(dir / names[0]);
  const std::string noted =
      quillsetjob::withNotesAt(plain, kNoted, [&](int n, const std::string& chapter, const std::string& v) {
        return " Qmark" + std::to_string(n) + "\\x - \\xo Qnote" + std::to_string(n) + " \\xt " + chapter + ":" + v +
               " Judges\u00a02:16" + more + "\\x*";
      });
  std::vector<std::string> left = quillsetjob::versePieces(noted), right = quillsetjob::versePieces(plain);
  EXPECT_EQ(left.size(), right.size());
  std::string merged;
  for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i)
    merged += "\\polyglotcolumn L\n" + left[i] + "\n\\polyglotcolumn R\n" + right[i] + "\n\\polyglotendcols\n";
  testsupport::writeFile(dir / names[0], merged);
  return quillsetjob::printUntilSettled(
      dir, keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}, {"%\\snippets", {"\\polyglotpages{LR}", "\\diglottrue"}}},
      "xrcol");
}

// In a diglot too, the pages after the last that hold only the column's
// notes have the head of a page of their book (they had an empty one):
// the first and last verse whose notes each holds.
TEST(XrefColumnAfterTheLastPage, DiglotNotesPagesHaveTheBooksHead) {
  auto keys = quillsetjob::defaultKeys();
  keys["notes/xrcolbottom"] = "true";
  const fs::path pdf = printDiglotRuth("xrcol-diglot-after-last", keys,
                                       "; Genesis 1:1; Exodus 2:3; Numbers 4:5; Judges 6:7; Samuel 8:9; Kings 10:11; "
                                       "Genesis 11:12; Exodus 13:14; Numbers 15:16; Judges 17:18");
  expectNotesPagesHaveRuthsHead(pdf, false);
}

// A one-column print with the column, its paragraphs of every kind (the
// sweep's Ruth: titles, an introduction, headings, a picture, poetry, a
// table, paragraphs without a verse), no indent after a heading, no
// footnotes: every page is made (the column measures where a page's text
// ends from its lines alone, not from a box of a line the text left), and
// the cross-reference prints.
TEST(XrefColumnOneColumn, EveryKindOfParagraphPrints) {
  fs::path dir = testsupport::artefactDir("quillset", "xrcol-one-sweep");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = "1";
  keys["document/firstparaindent"] = "false";
  keys["notes/includefootnotes"] = "";
  keys["notes/includexrefs"] = "%";
  keys["notes/xrpos"] = "centre";
  keys["notes/xrlocation"] = "";
  fs::copy_file(testsupport::fixturesDir() / "sweep" / "SWP" / "08RUTSWP.SFM", dir / "08RUTSWP-Default.usfm");
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"08RUTSWP-Default.usfm"})}}));
  ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
  ASSERT_EQ(quillsetjob::runXdvipdfmx(dir, "job"), 0);
  int judges = 0;
  for (auto& w : pdftext::pdfWords(dir / "job.pdf"))
    if (w.text.find("Judges") != std::string::npos) ++judges;
  EXPECT_GE(judges, 2) << "the cross-reference is not printed (nor the heading's reference)";
}

// Ruth's notes still waiting at the book's end, Jonah printed after it:
// they stand with Ruth, on its last page or on pages of their own after
// it that carry Ruth's head, and never on a page of Jonah, under its title
// (two columns and one, the column's bottom kept with the text or not; the
// pages of A5 and of Letter).
struct BookEndCase {
  std::string name;
  int columns;
  bool bottom;
  std::string width, height;
};
class XrefColumnBookEnd : public ::testing::TestWithParam<BookEndCase> {};

TEST_P(XrefColumnBookEnd, ABooksNotesStayBeforeTheNextBook) {
  const BookEndCase c = GetParam();
  auto keys = quillsetjob::defaultKeys();
  keys["paper/columns"] = std::to_string(c.columns);
  keys["notes/xrcolside"] = "2";
  keys["notes/xrcolbottom"] = c.bottom ? "true" : "false";
  keys["paper/width"] = c.width;
  keys["paper/height"] = c.height;
  const fs::path pdf =
      printRuth("xrcol-bookend-" + c.name, keys,
                "; Genesis 1:1; Exodus 2:3; Numbers 4:5; Judges 6:7; Samuel 8:9; Kings 10:11; Psalms 12:13",
                {"33-JONeng-web.usfm"});
  const std::string log = testsupport::readFile(pdf.parent_path() / "job.log");
  EXPECT_EQ(log.find("while \\output is active"), std::string::npos) << "a page is overfull";
  const std::vector<Word> words = pdftext::pdfWords(pdf);
  // (Jonah's first page: the first with its name, in its title or head;
  // the text block's top: the highest word of the text's size)
  int jonah = 1 << 30;
  double blockTop = 1e9;
  std::map<int, int> bodyWords;
  for (auto& w : words) {
    if (w.text.starts_with("Jonah")) jonah = std::min(jonah, w.page);
    if (std::abs(w.y1 - w.y0 - 10.03) < 0.1) blockTop = std::min(blockTop, w.y0), ++bodyWords[w.page];
  }
  ASSERT_LT(jonah, 1 << 30) << "Jonah is not printed";
  std::map<int, std::string> head;
  std::map<int, int> notes;
  for (auto& w : words) {
    if (w.y1 < blockTop - 2 && !head.count(w.page)) head[w.page] = w.text;
    if (w.text.starts_with("Qnote")) ++notes[w.page];
  }
  int total = 0;
  for (auto& [page, n] : notes) {
    SCOPED_TRACE("page " + std::to_string(page) + ", Jonah from page " + std::to_string(jonah));
    total += n;
    EXPECT_LT(page, jonah) << n << " of Ruth's notes under Jonah";
    if (bodyWords[page] == 0) {
      EXPECT_EQ(head[page], "Ruth") << "the head of a page of Ruth's notes";
    }
  }
  EXPECT_EQ(total, static_cast<int>(kNoted.size())) << "a note is lost or printed twice";
  EXPECT_NE(log.find("do not fit beside its text"), std::string::npos)
      << "the notes all fit beside the text: the case shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefColumnBookEnd,
                         ::testing::Values(BookEndCase{"two_kept_a5", 2, true, "148mm", "210mm"},
                                           BookEndCase{"one_kept_a5", 1, true, "148mm", "210mm"},
                                           BookEndCase{"two_free_a5", 2, false, "148mm", "210mm"},
                                           BookEndCase{"two_kept_letter", 2, true, "8.5in", "11in"}),
                         [](const auto& info) { return info.param.name; });

// The keys of Matthew on Letter in the sample's layout with footnotes and
// the centre column, the callers of both running on over the pages; `dir`
// made afresh for the print.
quillsetjob::Keys matthewOnLetterKeys(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["paper/width"] = "8.5in";
  keys["paper/height"] = "11in";
  keys["notes/includefootnotes"] = "%";
  keys["notes/includexrefs"] = "%";
  keys["notes/xrpos"] = "centre";
  keys["notes/xrlocation"] = "";
  keys["notes/fnresetcallers"] = "%";
  keys["notes/xrresetcallers"] = "%";
  return keys;
}

// A book on Letter with footnotes and the centre column, its callers run
// on over the pages: the column's notes stand in their callers' order down
// each page, and each caller follows the place its note takes.  The passes
// settle within the five the job allows: the fifth (or an earlier one)
// writes the places of the paragraphs, the callers and the column's notes
// as the pass before did and asks for no other.  (A note whose caller
// moved took its caller from where the notes stood a pass before, and the
// caller's new width moved the words once more: six passes.  Romans 14-16
// with a cross-reference after every verse number: two callers of the two columns on one line took
// their places in the order of the text, not in that of the pass before,
// so that the later one's caller, taken a pass before from its place
// higher up, moved it down a line, and the order went back: six passes,
// and in other prints more than any number.)
struct PassesCase {
  std::string name, book;
  bool bottom;
  std::vector<std::string> noted;  // the chapters whose every verse gets a cross-reference
};
class XrefColumnPasses : public ::testing::TestWithParam<PassesCase> {};

// (`book` with "Xmk" and a cross-reference after each verse number of the
// chapters `chapters`)
std::string withNotesAfterVerseNumbers(const std::string& book, const std::vector<std::string>& chapters) {
  std::istringstream in(book);
  std::string out, line, at;
  while (std::getline(in, line)) {
    if (line.starts_with("\\c ")) at = line.substr(3, line.find_first_of(" \r", 3) - 3);
    if (std::find(chapters.begin(), chapters.end(), at) != chapters.end() && line.starts_with("\\v ")) {
      const std::size_t end = line.find(' ', 3);
      const std::string v = line.substr(3, end - 3);
      line.insert(end + 1, "Xmk \\x + \\xo " + at + ":" + v +
                               " \\xt Genesis 1:1; Exodus 2:3; Numbers 4:5\\x* ");
    }
    out += line + "\n";
  }
  return out;
}

TEST_P(XrefColumnPasses, TheJobSettlesWithinItsPasses) {
  const PassesCase c = GetParam();
  fs::path dir = testsupport::artefactDir("quillset", "xrcol-passes-" + c.name);
  auto keys = matthewOnLetterKeys(dir);
  keys["notes/xrcallers"] = keys["notes/fncallers"];
  keys["notes/xrcolbottom"] = c.bottom ? "true" : "false";
  // (the sample's type: DejaVu Serif, its spaces, no widow or orphan)
  keys["document/fontregular"] = "DejaVu Serif";
  keys["document/fontbold"] = "DejaVu Serif/B";
  keys["document/fontitalic"] = "DejaVu Serif/I";
  keys["document/fontbolditalic"] = "DejaVu Serif/B/I";
  keys["document/firstparaindent"] = "false";
  keys["document/hangpoetry"] = "%";
  keys["document/ifspacing"] = "";
  keys["document/spacestretch"] = "0.6";
  keys["document/spaceshrink"] = "0.4";
  keys["document/preventwidows"] = "True";
  keys["document/preventorphans"] = "True";
  keys["noterules/foot"] = quillsetjob::sampleFootNoteRule();
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {c.book});
  if (!c.noted.empty())
    testsupport::writeFile(dir / names[0], withNotesAfterVerseNumbers(testsupport::readFile(dir / names[0]), c.noted));
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, quillsetjob::bookDirectives(names)));
  std::map<std::string, std::string> last;
  int settled = 0;
  for (int pass = 1; pass <= 7 && !settled; ++pass) {
    ASSERT_EQ(quillsetjob::runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    bool same = pass > 1;
    for (const std::string ext : {"parlocs", "callers", "xrcol"}) {
      std::string now = testsupport::readFile(dir / ("job." + ext));
      if (now != last[ext]) same = false;
      last[ext] = now;
    }
    const bool asks = fs::exists(dir / "job.delayed") &&
                      testsupport::readFile(dir / "job.delayed").find("\\Rerun") != std::string::npos;
    if (same && !asks) settled = pass;
  }
  EXPECT_GT(settled, 0) << "not settled in seven passes";
  EXPECT_LE(settled, 5) << "settled only in pass " << settled;
  EXPECT_NE(last["xrcol"].find("xcat"), std::string::npos) << "no note in the column";
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefColumnPasses,
                         ::testing::Values(PassesCase{"matthew", "70-MATeng-web.usfm", false, {}},
                                           PassesCase{"romans_14_16_noted", "75-ROMeng-web.usfm", false,
                                                      {"14", "15", "16"}}),
                         [](const auto& info) { return info.param.name; });

// Matthew on Letter with the centre column and the sample's three callers
// running on over the pages, more cross-references on a page than callers:
// on every page each cross-reference's caller is a text of its own, in the
// text as in the column (past the list's end the callers double).
TEST(XrefColumnCallers, NoCallerTwiceOnAPage) {
  fs::path dir = testsupport::artefactDir("quillset", "xrcol-callers");
  auto keys = matthewOnLetterKeys(dir);
  ASSERT_EQ(keys["notes/xrcallers"], "*,\u2020,\u2021");
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, {"70-MATeng-web.usfm"});
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, quillsetjob::bookDirectives(names)));
  quillsetjob::settledPasses(dir, 5);
  // (a caller: the symbols that end a word, or a word of them alone; those
  // at the column's left edge, where most of them stand, are the notes'
  // own, the others the text's)
  auto callerOf = [](std::string w) {
    std::string caller;
    for (bool more = true; more;) {
      more = false;
      for (const std::string s : {"*", "\u2020", "\u2021"})
        if (w.size() >= s.size() && w.compare(w.size() - s.size(), s.size(), s) == 0) {
          caller.insert(0, s);
          w.resize(w.size() - s.size());
          more = true;
        }
    }
    return caller;
  };
  std::vector<Word> callers;
  std::map<long, int> edges;
  for (Word w : pdftext::pdfWords(dir / "job.pdf")) {
    w.text = callerOf(w.text);
    if (!w.text.empty()) callers.push_back(w), ++edges[std::lround(w.x0 * 10)];
  }
  ASSERT_FALSE(edges.empty()) << "no caller found";
  const long edge = std::max_element(edges.begin(), edges.end(), [](auto& a, auto& b) {
                      return a.second < b.second;
                    })->first;
  std::map<std::pair<int, bool>, std::map<std::string, int>> seen;  // (page, in the column)
  int repeated = 0, pastTheList = 0;
  for (const Word& w : callers) {
    const bool inColumn = std::lround(w.x0 * 10) == edge;
    if (++seen[{w.page, inColumn}][w.text] == 2) {
      ++repeated;
      ADD_FAILURE() << "page " << w.page << (inColumn ? ", in the column" : ", in the text") << ": the caller "
                    << w.text << " twice";
    }
    if (w.text.size() > 3) ++pastTheList;
  }
  EXPECT_EQ(repeated, 0);
  EXPECT_GT(pastTheList, 0) << "no page with more notes than callers: the case shows nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, XrefColumnCarry,
                         ::testing::Values(CarryCase{"two_kept", 2, true}, CarryCase{"two_free", 2, false},
                                           CarryCase{"one_kept", 1, true}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Cases, XrefColumnPages,
                         ::testing::Values(PageCase{"a5", "148mm", "210mm", "12"},
                                           PageCase{"a4_narrow", "210mm", "297mm", "6"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
