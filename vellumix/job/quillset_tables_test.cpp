// Tables of the macro package in data/quillset on the page, in the sample
// project's two columns: Ruth with the made-up tables of
// tests/fixtures/tables put in before its chapters.  Measured in the PDF:
// no word of a table prints over another word or past the text block, long
// cells wrap in their column, and a table too wide for its column is said in
// the log with its reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/pdftext.h"
#include "support/quillsetjob.h"
#include "support/testsupport.h"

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

// Ruth with the tables, typeset in the sample layout; gives the folder.
fs::path printRuth() {
  fs::path dir = testsupport::artefactDir("quillset", "tables");
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto names = quillsetjob::copyWebBooks(dir, {"09-RUTeng-web.usfm"});
  std::string ruth = testsupport::readFile(dir / names[0]);
  auto tables = fixtureTables();
  // The long table twice as long (its rows after the header once more),
  // so that it runs over a page whatever the columns hold before it.
  std::string& camps = tables["\\c 4"];
  camps += camps.substr(camps.find('\n') + 1);
  for (auto& [where, rows] : tables) {
    if (where == "end") {
      ruth += "\n" + rows + "\\p\n";
    } else {
      auto at = ruth.find(where + " ");
      EXPECT_NE(at, std::string::npos) << where;
      ruth.insert(at, rows);
    }
  }
  testsupport::writeFile(dir / names[0], ruth);
  auto keys = quillsetjob::sampleLayoutKeys();
  keys["paragraph/ifnothyphenate"] = "";
  testsupport::writeFile(dir / "job.tex", quillsetjob::jobText(keys, {{"%\\lmoxfile", quillsetjob::bookList(names)}}));
  quillsetjob::settledPasses(dir, 3);
  return dir;
}

std::string place(const Word& w) { return "p" + std::to_string(w.page) + " " + w.text; }

TEST(QuillsetTables, TablesKeepToTheirColumn) {
  auto dir = printRuth();
  auto words = pdftext::pdfWords(dir / "job.pdf");
  ASSERT_FALSE(words.empty());
  std::map<std::string, std::vector<Word>> at;
  for (auto& w : words) at[w.text].push_back(w);
  for (auto t : {"46,500", "40,000", "603,550", "drawn", "sunrise", "Succoth", "Medeba", "7,890,123"})
    ASSERT_TRUE(at.count(t)) << t << " is not printed";

  // No word prints over another: boxes of the same page meet by less than
  // a hair (raised verse numbers and callers stand clear of their words).
  std::vector<std::string> over;
  for (std::size_t i = 0; i < words.size(); ++i)
    for (std::size_t j = i + 1; j < words.size() && words[j].page == words[i].page; ++j) {
      auto& a = words[i];
      auto& b = words[j];
      if (a.y1 - a.y0 > 15 || b.y1 - b.y0 > 15) continue;  // a dropped chapter number's box
      double dx = std::min(a.x1, b.x1) - std::max(a.x0, b.x0), dy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      if (dx > 0.5 && dy > 1) over.push_back(place(a) + " over " + b.text);
    }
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

  // The long table runs on to the next page, whose text starts with its
  // header row ("Day", "Camp", "Miles") above its rows there.
  const auto& first = at["Succoth"].front();
  const auto& last = at["Medeba"].back();
  ASSERT_GT(last.page, first.page) << "the long table does not break across pages";
  for (auto t : {"Day", "Camp", "Miles"}) {
    std::vector<int> pages;
    for (auto& w : at[t]) pages.push_back(w.page);
    EXPECT_NE(std::find(pages.begin(), pages.end(), first.page), pages.end()) << t << " is not on the table's first page";
    auto again = std::find_if(at[t].begin(), at[t].end(), [&](const Word& w) { return w.page == last.page; });
    ASSERT_NE(again, at[t].end()) << t << " is not repeated on page " << last.page;
    for (auto& w : at["Medeba"]) {
      if (w.page == last.page && std::abs(w.x0 - again->x0) < 60) {
        EXPECT_LT(again->y1, w.y0) << t << " below a row";
      }
    }
  }

  // The table too wide for a column is said with its reference, and no
  // table runs over its column unsaid.
  auto log = testsupport::readFile(dir / "job.log");
  EXPECT_NE(log.find("quillset: RUT 4:22: a table of 8 columns is too wide for its column"), std::string::npos);
  EXPECT_EQ(log.find("Overfull \\hbox"), std::string::npos);
}

}  // namespace
