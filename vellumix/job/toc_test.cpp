/*
 * Feeds contents-file text to TOC::fromText, has createtocvariants derive the named tables from
 * the entries, and compares single columns of those tables with the expected order and filling.
 * One test passes the tables on to generateTex to check the text written for them. The last test
 * takes another path: it writes book files to a temporary folder and asks tocBeforeFirstPass for
 * the finished text, without any TOC object.
 */
#include "vellumix/job/toc.h"

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/testsupport.h"

namespace vellumix {
namespace {

// Each row gives the five groups of one entry in file order: the book code, three name cells and
// the page. They sit in a "main" table because that is the one fromText reads.
std::string tocFile(const std::vector<std::array<std::string, 5>>& rows) {
  std::string s = "\\relax\n\\defTOC{main}{\n";
  for (const auto& r : rows) s += "\\doTOCline{" + r[0] + "}{" + r[1] + "}{" + r[2] + "}{" + r[3] + "}{" + r[4] + "}\n";
  return s + "}\n";
}

// Keeps the table's order, so one comparison checks both which entries are in a table and how they
// are sorted. Column 0 is the book code and column 4 the page.
std::vector<std::string> column(const TocTable& t, int col) {
  std::vector<std::string> out;
  for (const auto& e : t) out.push_back(e->cells[col]);
  return out;
}

// Of the four entry lines only GEN counts: XXX stands before the main table opens, LEV after it
// closes, and EXO has four groups instead of five. The braces inside GEN's fourth group belong to
// the cell, so a reader that stopped at the first "}" would fail here.
TEST(Toc, ReadsOnlyTheMainTable) {
  TOC toc = TOC::fromText(
      "\\doTOCline{XXX}{a}{b}{c}{1}\n\\defTOC{main}{\n\\doTOCline{GEN}{Genesis}{Gen}{{\\it Gn}}{1}\n"
      "not an entry\n\\doTOCline{EXO}{Exodus}{}{}\n}\n\\doTOCline{LEV}{Leviticus}{}{}{}{9}\n");
  ASSERT_EQ(toc.tocentries.size(), 1u);
  EXPECT_EQ(toc.tocentries[0]->cells[3], "{\\it Gn}");
  EXPECT_TRUE(toc.sides.empty());
}

// Each of the 14 tables takes two lines, its opening and its "}", which makes 28; the last table
// therefore opens at index 13 * 2 = 26. A newline at the end would add an empty 29th piece to the
// split.
TEST(Toc, WithoutMainEveryTableIsWrittenEmpty) {
  TOC toc = TOC::fromText("\\relax\n");
  std::string tex = generateTex(toc.createtocvariants());
  auto lines = markweft::split(tex, "\n");
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "\\defTOC{main}{");
  EXPECT_EQ(lines[1], "}");
  EXPECT_EQ(lines[26], "\\defTOC{bibc}{");
  EXPECT_NE(tex.back(), '\n');
}

// A code ending in L or R marks a diglot. Its 14 tables then come three times: for L at 0 to 13,
// for R at 14 to 27, and for both sides together, without a suffix, from 28. The sides are listed
// in sorted order although the file has R first.
TEST(Toc, TableNamesSingleAndDiglot) {
  TOC single = TOC::fromText(tocFile({{"GEN", "Genesis", "", "", "1"}}));
  std::vector<std::string> want = {"main", "ot",    "nt",   "dc",    "pre",  "post",  "heb",
                                   "bible", "sorta", "biba", "sortb", "bibb", "sortc", "bibc"};
  EXPECT_EQ(single.createtocvariants().keys(), want);

  TOC dig = TOC::fromText(tocFile({{"GENR", "Genesis", "", "", "1"}, {"GENL", "Génesis", "", "", "1"}}));
  EXPECT_EQ(dig.sides, (std::vector<std::string>{"L", "R"}));
  auto names = dig.createtocvariants().keys();
  ASSERT_EQ(names.size(), 42u);
  EXPECT_EQ(names[0], "mainL");
  EXPECT_EQ(names[13], "bibcL");
  EXPECT_EQ(names[14], "mainR");
  EXPECT_EQ(names[28], "main");
}

// Compared as plain text "1 Kings" would come before "Genesis", since digits sort before letters.
// The rows are given in reverse, so no expected order can come from the file order alone.
TEST(Toc, NaturalSortPutsTheNameBeforeTheNumber) {
  TOC toc = TOC::fromText(
      tocFile({{"2KI", "2 Kings", "", "", "30"}, {"1KI", "1 Kings", "", "", "20"}, {"GEN", "Genesis", "", "", "1"}}));
  auto t = toc.createtocvariants();
  EXPECT_EQ(column(t.at("sorta"), 1), (std::vector<std::string>{"Genesis", "1 Kings", "2 Kings"}));
  EXPECT_EQ(column(t.at("ot"), 0), (std::vector<std::string>{"GEN", "1KI", "2KI"}));
  EXPECT_EQ(column(t.at("main"), 4), (std::vector<std::string>{"1", "20", "30"}));
}

// A column counts as used when some entry of the whole contents has text in it. Matthew's "Mt" is
// enough to fill Genesis's empty cell, even in the "ot" table where Matthew is absent; with no
// such text anywhere the cell stays empty.
TEST(Toc, EmptyCellsOfUsedColumnsAreFilled) {
  TOC toc = TOC::fromText(tocFile({{"GEN", "Genesis", "Gen", "", "1"}, {"MAT", "Matthew", "Mat", "Mt", "50"}}));
  auto t = toc.createtocvariants();
  EXPECT_EQ(column(t.at("ot"), 3), (std::vector<std::string>{"\\kern-3pt"}));
  EXPECT_EQ(column(t.at("main"), 3), (std::vector<std::string>{"\\kern-3pt", "Mt"}));

  TOC none = TOC::fromText(tocFile({{"GEN", "Genesis", "", "", "1"}}));
  EXPECT_EQ(column(none.createtocvariants().at("main"), 3), (std::vector<std::string>{""}));
}

// GENR is the only entry on its side and has no text in column 3, so that column is unused within
// R and used only when both sides are taken together. The filling shows in mainR and sortaR but
// must not reach the cells of otR and bibaR.
TEST(Toc, SideTablesKeepTheirOwnFilling) {
  TOC toc = TOC::fromText(tocFile({{"GENL", "Genesis", "", "Gn", "1"}, {"GENR", "Génesis", "", "", "1"}}));
  auto t = toc.createtocvariants();
  EXPECT_EQ(t.at("mainR")[0]->cells[3], "\\kern-3pt");  // filled by the all-entries table
  EXPECT_EQ(t.at("sortaR")[0]->cells[3], "\\kern-3pt");
  EXPECT_EQ(t.at("otR")[0]->cells[3], "");
  EXPECT_EQ(t.at("bibaR")[0]->cells[3], "");
}

// The "pre" table goes by page, i before iii, although the file lists INT first. The "bible" table
// goes by book instead: by page, Tobit on 30 would come before Matthew on 40.
TEST(Toc, GroupsAndPageOrder) {
  TOC toc = TOC::fromText(tocFile({{"MAT", "Matthew", "", "", "40"},
                                   {"INT", "Introduction", "", "", "iii"},
                                   {"FRT", "Preface", "", "", "i"},
                                   {"GLO", "Glossary", "", "", "90"},
                                   {"GEN", "Genesis", "", "", "1"},
                                   {"TOB", "Tobit", "", "", "30"}}));
  auto t = toc.createtocvariants();
  EXPECT_EQ(column(t.at("pre"), 0), (std::vector<std::string>{"FRT", "INT"}));
  EXPECT_EQ(column(t.at("post"), 0), (std::vector<std::string>{"GLO"}));
  EXPECT_EQ(column(t.at("bible"), 0), (std::vector<std::string>{"GEN", "MAT", "TOB"}));  // the host numbers TOB after REV
  EXPECT_EQ(column(t.at("dc"), 0), (std::vector<std::string>{"TOB"}));
  EXPECT_EQ(column(t.at("heb"), 0), (std::vector<std::string>{"GEN"}));
}

// Pages that are not whole numbers never stop the sort: roman folios come
// first by value, anything else last in file order.
TEST(Toc, PageOrderCopesWithRomanAndEmptyPages) {
  TOC toc = TOC::fromText(tocFile({{"GEN", "Genesis", "", "", ""},
                                   {"EXO", "Exodus", "", "", "12"},
                                   {"FRT", "Preface", "", "", "iv"},
                                   {"LEV", "Leviticus", "", "", "3"},
                                   {"INT", "Intro", "", "", "ii"},
                                   {"NUM", "Numbers", "", "", "x7"}}));
  auto t = toc.createtocvariants();
  // The roman pages ii and iv count as 2 and 4, which puts INT before FRT. LEV precedes EXO
  // because 3 is less than 12 as a number, though not as text. The empty page and "x7" have no
  // value, so GEN and NUM keep their file order.
  EXPECT_EQ(column(t.at("main"), 0), (std::vector<std::string>{"INT", "FRT", "LEV", "EXO", "GEN", "NUM"}));
  EXPECT_EQ(t.at("main")[4]->page(), "\\kern-3pt");
}

// The table a first pass would write, known before it from the book files
// the job file reads: the entries in the job's order with page "0", books
// without \toc lines and an introduction file left out; no table where
// the job prints none or an entry is not plain text.
TEST(Toc, TheTableBeforeTheFirstPass) {
  const testsupport::TempDir dir;
  const std::string frt = "\\id FRT\n\\periph Contents|id=\"contents\"\n\\ztoc|main\\*\n";
  // The run of spaces, the trailing space and the carriage return in the title must all be gone
  // from the entry. There is no \toc2 line, so the third group of the expected entry is empty
  // while "Gn" still lands in the fourth.
  const std::string gen = "\\id GEN Genesis\n\\toc1  The First   Book \r\n\\toc3 Gn\n\\c 1\n\\p\n\\v 1 In the beginning.\n";
  const std::string exo = "\\id EXO\n\\c 1\n\\p\n\\v 1 No titles.\n";
  const std::string intro = "\\id INT\n\\periph Preface|id=\"pref\"\n\\toc1 Preface\n";
  const std::string want = "\\defTOC{main}{\n\\doTOCline{GEN}{The First Book}{}{Gn}{0}\n}\n";
  const struct {
    const char* what;
    std::string frt, gen;
    bool table;
  } cases[] = {
      {"plain titles", frt, gen, true},
      {"no contents table printed", "\\id FRT\n\\mt1 Title\n", gen, false},
      {"a title with markup", frt, "\\id GEN\n\\toc1 The \\it First\\it* Book\n\\c 1\n", false},
      {"a title after the first chapter", frt, "\\id GEN\n\\c 1\n\\toc1 Late\n\\p\n", false},
  };
  // Every round writes all four files again, so no case sees the book files of the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::writeFile(dir / "frt.sfm", c.frt);
    testsupport::writeFile(dir / "gen.sfm", c.gen);
    testsupport::writeFile(dir / "exo.sfm", exo);
    testsupport::writeFile(dir / "int.sfm", intro);
    // The line for old.sfm is commented out and that file is never written. A reader that took it
    // for a book would find it unreadable and give no table.
    const std::string job = "\\StartJob\n\\lmoxfile{frt.sfm}\n\\lmoxfile{int.sfm}\n%\\lmoxfile{old.sfm}\n"
                            "\\lmoxfile{gen.sfm}\n\\lmoxfile{exo.sfm}\n\\EndJob\n";
    const std::optional<std::string> toc = tocBeforeFirstPass(job, dir.path());
    EXPECT_EQ(toc.has_value(), c.table);
    // EXPECT_EQ does not end the test when it fails, so the value is looked at only when there is
    // one.
    if (c.table && toc) {
      EXPECT_EQ(*toc, want);
    }
  }
  // A book file the job file names that cannot be read: no table.
  EXPECT_FALSE(tocBeforeFirstPass("\\lmoxfile{frt.sfm}\n\\lmoxfile{gone.sfm}\n", dir.path()));
}

}  // namespace
}  // namespace vellumix
