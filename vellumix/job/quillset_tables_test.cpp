// Tables of the macro package in data/quillset on the page, in the sample
// project's two columns and in one: Ruth with the made-up tables of
// tests/fixtures/tables put in before its chapters.  Measured in the PDF:
// no word of a table prints over another word or past the text block, long
// cells wrap in their column, a table's header row stands above its rows in
// every column and on every page it runs on to, and a table too wide for its
// column is said in the log with its reference.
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
#include "vellumix/output/finishing.h"

namespace {

namespace fs = std::filesystem;
using pdftext::Word;

constexpr double mmToBp = 72 / 25.4;

// The fixture's tables, each under the "\rem" line that says where it goes.
std::map<std::string, std::string> fixtureTables() {
  std::string text = testsupport::readFile(testsupport::sourceDir() / "tests" / "fixtures" / "tables" / "tables.usfm");
  std::map<std::string, std::string> tables;
  std::string where;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.starts_with("\\rem before ")) {
      where = line.substr(12, line.find(':') - 12);
    } else if (line.starts_with("\\rem at the end")) {
      where = "end";
    } else {
      tables[where] += line + "\n";
    }
  }
  return tables;
}

// Where the long table goes: before chapter 4, twice as long (its rows
// after the header once more, so that it runs over a page whatever the
// columns hold before it), or as it is at the end of the book, where the
// columns of the last page are balanced, with a heading too long for its
// column (the header row wraps; the table is narrowed to the column); and
// so with a column picture at the top of the last page's columns after it.
enum class LongTable { BeforeChapter4, AtTheEnd, AtTheEndWithAPicture };

// Ruth with the tables, typeset in the sample layout in `columns` columns;
// gives the folder.
fs::path printRuth(int columns, LongTable longTable = LongTable::BeforeChapter4) {
  const bool picture = longTable == LongTable::AtTheEndWithAPicture;
  if (picture) longTable = LongTable::AtTheEnd;
  fs::path dir = testsupport::artefactDir("quillset", "tables-" + std::to_string(columns) +
                                                         (longTable == LongTable::AtTheEnd ? "-end" : "") +
                                                         (picture ? "-picture" : ""));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (picture) quillsetjob::writeBlockPicture(dir, 1);
  auto names = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  std::string ruth = testsupport::readFile(dir / names[0]);
  auto tables = fixtureTables();
  std::string& camps = tables["\\c 4"];
  if (longTable == LongTable::AtTheEnd) {
    camps.replace(camps.find("Camp"), 4, "Camp where they stopped at nightfall");
    tables["end"] += "\\p The last words.\n" + camps;
    tables.erase("\\c 4");
  } else {
    camps += camps.substr(camps.find('\n') + 1);
  }
  // (lines of text of their own before the first chapter move the rows
  // along the columns)
  for (auto& [where, rows] : tables) {
    if (where == "end") {
      ruth += "\n" + rows + "\\p\n";
      if (picture) ruth += "The end.\\fig Picture|src=\"pic.pdf\" size=\"col\" pgpos=\"t\"\\fig*\n";
    } else {
      auto at = ruth.find(where + " ");
      EXPECT_NE(at, std::string::npos) << where;
      ruth.insert(at, rows);
    }
  }
  testsupport::writeFile(dir / names[0], ruth);
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["paragraph/ifnothyphenate"] = "";
  keys["paper/columns"] = std::to_string(columns);
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
  quillsetjob::settledPasses(dir, 3);
  return dir;
}

std::string place(const Word& w) { return "p" + std::to_string(w.page) + " " + w.text; }

// Words that print over others: boxes of the same page that meet by more
// than a hair (raised verse numbers and callers stand clear of their words).
std::vector<std::string> wordsOverOthers(const std::vector<Word>& words) {
  std::vector<std::string> over;
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
      auto& a = words[i];
      auto& b = words[j];
      if (a.y1 - a.y0 > 15 || b.y1 - b.y0 > 15) continue;  // a dropped chapter number's box
      double dx = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), dy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (dx > 0.5 && dy > 1) over.push_back(place(a) + " over " + b.text);
    }
  return over;
}

// The long table runs over columns and pages (at least `parts` of them):
// every column that holds its rows holds the words of its header row
// (`heads`) once, above the first of them, the header's last line on the
// line above (in two columns or two sides, left or right of the page's
// middle).  Its rows are found by the first word of their camps.
void expectHeaderAboveEveryPart(const std::vector<Word>& words, int columns, std::size_t parts,
                                const std::vector<std::string>& heads = {"Day", "Camp", "Miles"}) {
  std::set<std::string> camps;
  std::string rows = fixtureTables()["\\c 4"];
  for (std::size_t at = rows.find("\\tc2 "); at != std::string::npos; at = rows.find("\\tc2 ", at + 1)) {
    auto start = at + 5;
    camps.insert(rows.substr(start, rows.find_first_of(" \\", start) - start));
  }
  // (a column: its page, and left or right of the page's middle)
  auto columnOf = [&](const Word& w) { return std::pair(w.page, columns > 1 && w.x0 > w.pageWidth / 2); };
  std::map<std::pair<int, bool>, double> firstRow;
  for (auto& w : words)
    if (camps.count(w.text)) {
      auto key = columnOf(w);
      if (!firstRow.count(key) || w.y0 < firstRow[key]) firstRow[key] = w.y0;
    }
  ASSERT_GE(firstRow.size(), parts) << "the long table does not break";
  for (auto& [key, top] : firstRow) {
    std::string where = "page " + std::to_string(key.first) + (key.second ? " right" : " left");
    double lowest = 0;
    for (auto& head : heads) {
      std::vector<Word> found;
      for (auto& w : words)
        if (w.text == head && columnOf(w) == key) found.push_back(w);
      ASSERT_EQ(found.size(), 1u) << head << " in the table's part on " << where;
      EXPECT_LT(found[0].y1, top) << head << " below the rows on " << where;
      lowest = std::max(lowest, found[0].y0);
    }
    EXPECT_GT(lowest, top - 20) << "the header is not on the line above the rows on " << where;
  }
}

TEST(QuillsetTables, TablesKeepToTheirColumn) {
  auto dir = printRuth(2);
  auto words = pdftext::pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  std::map<std::string, std::vector<Word>> at;
  for (auto& w : words) at[w.text].push_back(w);
  for (auto t : {"46,500", "40,000", "603,550", "drawn", "sunrise", "Succoth", "Medeba", "7,890,123"})
    ASSERT_TRUE(at.count(t)) << t << " is not printed";

  auto over = wordsOverOthers(words);
  EXPECT_TRUE(over.empty()) << over.size() << " words print over others, first " << over.front();

  // Every word stands inside the text block: 12mm side margins of A5.
  const double left = 12 * mmToBp, right = (148 - 12) * mmToBp;
  std::vector<std::string> outside;
  for (auto& w : words)
    if (w.x0 < left - 0.5 || w.x1 > right + 0.5) outside.push_back(place(w));
  EXPECT_TRUE(outside.empty()) << "past the text block: " << outside.front();

  // The census's numbers and its head "Men" end flush right at one place
  // in each column of the page they stand in.
  std::map<std::pair<int, bool>, double> ends;
  for (auto t : {"Men", "46,500", "59,300", "45,650", "74,600", "54,400", "57,400", "40,000", "32,200", "35,400",
                 "62,700", "41,500", "53,400", "603,550"}) {
    ASSERT_TRUE(at.count(t)) << t;
    const auto& w = at[t].front();
    auto key = std::pair(w.page, w.x0 > w.pageWidth / 2);
    if (!ends.count(key)) ends[key] = w.x1;
    EXPECT_NEAR(w.x1, ends[key], 0.3) << t << " is not flush right in its column";
  }
  // The long cells wrap: "drawn" stands on a line below the cell's first
  // ("A lamb"), left of "sunrise"'s cell.
  const auto& lamb = at["lamb"].front();
  const auto& drawn = at["drawn"].front();
  EXPECT_GT(drawn.y0, lamb.y0 + 5) << "the long cell is one line";
  EXPECT_LT(drawn.x1, at["Every"].front().x0 + 0.5);

  // The long table runs on to the right column and the next page, with its
  // header row above its rows in each.
  expectHeaderAboveEveryPart(words, 2, 3);

  // The table too wide for a column is said with its reference, and no
  // table runs over its column unsaid.
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_NE(log.find("quillset: RUT 4:22: a table of 8 columns is too wide for its column"), std::string::npos);
  EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);
}

// A row whose cells wrap stays whole in its column, and no line of it
// hangs below the column's foot: a long table of two-line rows under a
// paragraph of one to six lines, in two columns over pages; the lowest
// line of every column stands no lower than the foot most columns end on.
TEST(QuillsetTables, WrappedRowsNeverHangBelowTheColumnFoot) {
  for (int lead = 1; lead <= 8; ++lead) {
    SCOPED_TRACE(lead);
    fs::path dir = testsupport::artefactDir("quillset", "tables-wrapped-" + std::to_string(lead));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string usfm = "\\id RUT\n\\c 1\n\\p\n\\v 1";
    for (int i = 0; i < lead * 5; ++i) usfm += " word";
    usfm += "\n\\tr \\th1 Day \\th2 Camp \\thr3 Miles\n";
    for (int r = 1; r <= 24; ++r)
      usfm += "\\tr \\tc1 " + std::to_string(r) + " \\tc2 the camp by the well of the long valley road \\tcr3 " +
              std::to_string(r * 3) + "\n";
    usfm += "\\p\n\\v 2";
    for (int i = 0; i < 900; ++i) usfm += i % 9 ? " word" : " words";
    usfm += "\n";
    testsupport::writeFile(dir / "RUT.usfm", usfm);
    auto keys = quillsetjob::sampleLayoutKeys();
    keys["paragraph/ifnothyphenate"] = "";
    testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"RUT.usfm"})}}));
    quillsetjob::settledPasses(dir, 3);
    std::map<std::pair<int, bool>, double> feet;  // (page, right column) -> lowest foot
    for (auto& w : pdftext::pdfWords(dir / "job.pdf")) {
      if (w.y1 - w.y0 > 15 || w.y1 - w.y0 < 7) continue;  // (a dropped number; the folio)
      double& foot = feet[{w.page, w.x0 > w.pageWidth / 2}];
      foot = std::max(foot, w.y1);
    }
    ASSERT_GT(feet.size(), 4u);
    std::map<long, int> counts;  // feet to a tenth of a point -> columns
    for (auto& [column, foot] : feet) ++counts[std::lround(foot * 10)];
    auto common = std::max_element(counts.begin(), counts.end(),
                                   [](auto& a, auto& b) { return a.second < b.second; })->first / 10.0;
    for (auto& [column, foot] : feet)
      EXPECT_LE(foot, common + 1) << "p" << column.first << (column.second ? " right" : " left") << " ends "
                                  << foot - common << " pt below the columns' foot";
  }
}

// The header row repeats in one column, where the long table runs over
// pages, and where it ends the book and the balanced columns of the last
// page part it, also where they hold a picture.
TEST(QuillsetTables, HeaderRowRepeatsInOneColumnAndBalancedColumns) {
  for (auto [columns, longTable] : {std::pair(1, LongTable::BeforeChapter4), std::pair(2, LongTable::AtTheEnd),
                                    std::pair(2, LongTable::AtTheEndWithAPicture)}) {
    SCOPED_TRACE(columns);
    SCOPED_TRACE(int(longTable));
    auto dir = printRuth(columns, longTable);
    auto words = pdftext::pdfWords(dir / "job.pdf");
    ASSERT_FALSE(words.empty());
    if (longTable != LongTable::BeforeChapter4) {
      expectHeaderAboveEveryPart(words, columns, 3, {"Day", "Camp", "nightfall", "Miles"});
    } else {
      expectHeaderAboveEveryPart(words, columns, 2);
    }
    auto log = testsupport::readFile(dir / "job.log");
    EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);
  }
}

// A diglot block whose side L holds the long table beside side R's lines
// (or, with `tableInR`, whose two sides hold it), the sides laid out as
// `layout` says, side L shaded; typeset and finished as a print finishes
// it (on "Screen").  Gives the folder and its PDF's words, of which none
// prints over another.
std::pair<fs::path, std::vector<Word>> printDiglotTable(const std::string& name, const std::string& layout,
                                                        bool tableInR) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  std::string right;
  for (int i = 0; i < 40; ++i) right += " Words of the right side that run on for a while.";
  const std::string table = fixtureTables()["\\c 4"];
  testsupport::writeFile(dir / "JON.usfm", "\\id JON test\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Before the block.\n"
                                           "\\polyglotcolumn L\n\\p\n\\v 2 The left side starts.\n" +
                                               table + "\\p\n\\v 3 After the table.\n\\polyglotcolumn R\n\\p\n\\v 2" +
                                               right + "\n" + (tableInR ? table : "") +
                                               "\\polyglotendcols\n\\p\n\\v 4 After the block.\n");
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["paragraph/ifnothyphenate"] = "";
  testsupport::writeFile(dir / "job.tex",
                         quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList({"JON.usfm"})},
                                                     {"%\\snippets",
                                                      {"\\polyglotpages{" + layout + "}", "\\diglottrue",
                                                       "\\SetDiglotBGColour{L}{1 0.85 0.7}{}"}}}));
  quillsetjob::settledPasses(dir, 3);
  vellumix::FinishingRequest req;
  req.outfname = dir / "job.tex";
  req.pdffile = dir / "job.pdf";
  vellumix::FinishingResult done = vellumix::procpdf(req);
  EXPECT_FALSE(done.failure) << *done.failure;
  auto words = pdftext::pdfWords(dir / "job.pdf");
  EXPECT_FALSE(words.empty());
  auto over = wordsOverOthers(words);
  EXPECT_TRUE(over.empty()) << over.size() << " words print over others, first " << over.front();
  return {dir, words};
}

// In a diglot the long table is side L's text of a block, beside side R's
// lines: its wrapped rows keep their lines apart from the next row's, and
// its header row stands again above its rows on the next page.  Side L is
// shaded: the header row where it repeats is shaded as L's rows are.
TEST(QuillsetTables, DiglotTableRepeatsItsHeaderAndKeepsWrappedRowsApart) {
  auto [dir, words] = printDiglotTable("tables-diglot", "LR", false);
  expectHeaderAboveEveryPart(words, 2, 2);

  // The shade between the header's "Day" and "Camp" on every page but the
  // first.
  std::map<int, std::map<std::string, Word>> heads;
  for (auto& w : words)
    if (w.page > 1 && (w.text == "Day" || w.text == "Camp")) heads[w.page].emplace(w.text, w);
  ASSERT_FALSE(heads.empty());
  for (auto& [page, at] : heads) {
    ASSERT_EQ(at.size(), 2u) << "page " << page;
    auto g = pagepixels::render(dir / "job.pdf", page, 72, false, dir / ("rgb-" + std::to_string(page)));
    ASSERT_GT(g.width, 0);
    int shaded = 0, all = 0;
    for (int y = int(at["Day"].y0) + 1; y < int(at["Day"].y1); ++y)
      for (int x = int(at["Day"].x1) + 2; x < int(at["Camp"].x0) - 1; ++x, ++all) {
        std::size_t i = (std::size_t(y) * g.width + std::size_t(x)) * 3;
        shaded += std::abs(static_cast<unsigned char>(g.pixels[i + 1]) - 217) <= 3 &&
                  std::abs(static_cast<unsigned char>(g.pixels[i + 2]) - 178) <= 3;
      }
    ASSERT_GT(all, 0);
    EXPECT_GT(double(shaded) / all, 0.95) << "the header row is not shaded on page " << page;
  }
}

// In a spread (side L on the left page, R on the right) where both sides
// hold the long table, its header row stands again above its rows on each
// page of the next spread, level on both.
TEST(QuillsetTables, SpreadTableRepeatsItsHeaderOnBothPages) {
  auto words = printDiglotTable("tables-spread", "L,R", true).second;
  expectHeaderAboveEveryPart(words, 1, 4);
  // (the spreads after the one where the table starts: its first camp,
  // "Succoth", not on them)
  std::map<int, double> day;
  std::set<int> starts;
  for (auto& w : words) {
    if (w.text == "Day") day[w.page] = w.y0;
    if (w.text == "Succoth") starts.insert(w.page);
  }
  int repeated = 0;
  for (auto& [page, y] : day)
    if (page % 2 == 0 && !starts.count(page) && !starts.count(page + 1)) {
      ++repeated;
      ASSERT_TRUE(day.count(page + 1)) << "no header row on page " << page + 1;
      EXPECT_NEAR(day[page + 1], y, 0.5) << "the header rows of pages " << page << " and " << page + 1;
    }
  EXPECT_GT(repeated, 0);
}

}  // namespace
