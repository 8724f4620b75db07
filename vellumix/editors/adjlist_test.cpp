/*
 * These tests pin down how paragraph adjustment rows are turned into lines and back, stored in
 * files, and edited in a list. The line tests call genline and parseline directly, without a list.
 * The others mostly use a fixture whose list starts empty and points at files in a temporary
 * folder; they fill it through setval or readAdjlist and then compare the rows as text or the
 * files byte for byte. The changed flag is state shared by several steps of one test, so tests set
 * or clear it by hand before the step whose effect on it they check.
 */
#include "vellumix/editors/adjlist.h"

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {

// Googletest finds this by argument-dependent lookup, so it has to stay in the namespace of AdjRow
// and outside the unnamed one. A failing comparison then shows the row as its line; an expand
// value of 100 does not appear there, because 100 is passed as the centre.
void PrintTo(const AdjRow& r, std::ostream* os) { *os << "[" << genline(r, 100) << "]"; }

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// Copies whole rows in store order, so a comparison covers each field, including those a line
// leaves out or rewrites, such as a ":" in the c.v.
std::vector<AdjRow> rowsOf(const AdjList& l) {
  std::vector<AdjRow> rows;
  for (std::size_t i = 0; i < l.size(); ++i) rows.push_back(l.liststore().row(i));
  return rows;
}

// Uses the list's own centre, so a row whose expand value equals it shows no "expand=" part.
std::vector<std::string> linesOf(const AdjList& l) {
  std::vector<std::string> lines;
  for (const auto& r : rowsOf(l)) lines.push_back(genline(r, l.centre));
  return lines;
}

// Googletest builds a new fixture for each test, so no rows or files carry over. The order of the
// members matters: the paths are built from dir_ and the list from both paths, and members are
// initialised in the order they are declared.
class AdjListTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  fs::path adj_ = dir_ / "AdjLists" / "41MATxyz-Default.SFM.adj";
  fs::path trig_ = dir_ / "local" / "41MATxyz-Default.SFM-1.triggers";
  AdjList list_{AdjListSpec{.file = adj_, .triggerFile = trig_}};
};

// ---- lines ----

TEST(AdjListLines, WrittenAndRead) {
  // Each case is checked in both directions, so its line must be exactly what genline writes. An
  // expand value of 0 is written out, as only the centre is left off, and without marker, expand
  // value and comment the " % " goes too.
  const struct {
    AdjRow row;
    std::string line;
  } cases[] = {
      {{"GEN", "1.1", 1, "-1", "p", 100, ""}, "GEN 1.1 -1 % mrk=p"},
      {{"GEN", "1.1", 2, "-1", "p", 95, "trig=x"}, "GEN 1.1 -1[2] % mrk=p expand=95 trig=x"},
      {{"GEN", "1.1", 1, "0", "", 100, ""}, "GEN 1.1 0"},
      {{"GENR", "10.2-4", 1, "+-0", "q1", 100, "note"}, "GENR 10.2-4 +-0 % mrk=q1 note"},
      {{"JHN", "3.16", 3, "+-3", "", 103, ""}, "JHN 3.16 +-3[3] % expand=103"},
      {{"FRT", "title", 1, "-0", "mt1", 100, ""}, "FRT title -0 % mrk=mt1"},
      {{"RUT", "1.2", 1, "+2", "", 0, ""}, "RUT 1.2 +2 % expand=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(genline(c.row, 100), c.line);
    auto row = parseline(c.line, 100);
    ASSERT_TRUE(row);
    row->comment = markweft::strip(row->comment);  // a blank after the expand value stays in the cell
    EXPECT_EQ(*row, c.row);
  }
}

TEST(AdjListLines, WrittenForms) {
  // A ":" becomes "." and blanks go; the comment is trimmed, its line breaks blanks.
  EXPECT_EQ(genline({"GEN", "1 : 1", 1, "0", "", 100, " a\nb "}, 100), "GEN 1.1 0 % a b");
}

TEST(AdjListLines, CommentsThatLookLikeMarkersOrNumbersReadBack) {
  const struct {
    AdjRow row;
    std::string line;
  } cases[] = {
      {{"GEN", "1.1", 1, "0", "", 100, "2 lines too long"}, "GEN 1.1 0 % expand=100 2 lines too long"},
      {{"GEN", "1.1", 1, "0", "p", 100, "mrk=q"}, "GEN 1.1 0 % mrk=p expand=100 mrk=q"},
      {{"GEN", "1.1", 1, "0", "", 100, "\\fig"}, "GEN 1.1 0 % expand=100 \\fig"},
      {{"GEN", "1.1", 1, "0", "", 95, "3"}, "GEN 1.1 0 % expand=95 3"},
  };
  // Without the explicit "expand=100", the comment "2 lines too long" would read back as an expand
  // value of 2. The last case needs nothing extra, since its "expand=95" already stands before the
  // "3".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(genline(c.row, 100), c.line);
    auto row = parseline(c.line, 100);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->marker, c.row.marker);
    EXPECT_EQ(row->expand, c.row.expand);
    EXPECT_EQ(markweft::strip(row->comment), c.row.comment);
  }
}

TEST(AdjListLines, CommentParts) {
  const struct {
    std::string line;
    std::string marker;
    int expand;
    std::string comment;
  } cases[] = {
      {"GEN 1.1 0 % mrk=p trig=x", "p", 100, "trig=x"},
      {"GEN 1.1 0 % \\p 95 note", "p", 95, " note"},  // the leading blank stays
      {"GEN 1.1 0 % 97 lines", "", 97, " lines"},     // digits first: an expand value
      {"GEN 1.1 0 %expand=-5", "", -5, ""},
      {"GEN 1.1 0 % just a note % with more", "", 100, "just a note % with more"},
      {"GEN 1.1 0 trailing text ignored", "", 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto row = parseline(c.line, 100);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->marker, c.marker);
    EXPECT_EQ(row->expand, c.expand);
    EXPECT_EQ(row->comment, c.comment);
  }
}

// The paragraph and expand values with eleven digits have the right shape but exceed a 32-bit int,
// so they must give no value instead of a wrapped number.
TEST(AdjListLines, LinesOfAnotherShape) {
  for (std::string_view line : {"", "   ", "% only a comment", "GEN", "GEN 1.1", "GEN 1.1 x", "GE",
                                "GEN 1.1 0[99999999999]", "GEN 1.1 0 % expand=99999999999"})
    EXPECT_FALSE(parseline(line, 100)) << line;
  // Stretch forms read back as written; "-0" and "0" differ.
  for (std::string s : {"+-0", "+-3", "-0", "+2", "0", "+0", "-12"})
    EXPECT_EQ(parseline("GEN 1.1 " + s, 100)->stretch, s);
  // Reading keeps the ":" in the row; it becomes "." only when genline writes the line.
  EXPECT_EQ(parseline("GENR 1:1 0", 100)->cv, "1:1");
  EXPECT_EQ(parseline("GENR 1:1 0", 100)->book, "GENR");
}

// ---- files ----

using AdjListFiles = AdjListTest;

TEST_F(AdjListFiles, ReadInKeyOrder) {
  // The input mixes a paragraph 2 before paragraph 1, two rows with the same key, a line of
  // another shape, an empty line and one "\r\n" ending.
  writeFile(adj_, "MAT 10.1 0\nMAT 9.3 -1[2]\nstray text\n\nMAT 9.3 +0\nMATR 9.3 1 % first\nMATR 9.3 2 % second\r\nMAT 9.10 0\n");
  list_.readAdjlist(adj_);
  // Paragraph ranks before column letter, so MATR 9.3 comes between the two paragraphs of MAT 9.3.
  // The rows "first" and "second" have equal keys and keep their file order, and 9.10 follows 9.3
  // because verses compare as numbers.
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 9.3 +0", "MATR 9.3 1 % first", "MATR 9.3 2 % second",
                                                      "MAT 9.3 -1[2]", "MAT 9.10 0", "MAT 10.1 0"}));
  EXPECT_EQ(list_.adjfile, adj_);
  EXPECT_FALSE(list_.changed);
}

TEST_F(AdjListFiles, ARoundTrip) {
  const std::string text =
      "MAT 1.1 -1 % mrk=p\nMATR 1.1 +2\nMAT 1.1 +-0[2] % mrk=q1 expand=95 note trig=a trig=b\nMAT 2.3 -0 % expand=103\n";
  // The text is already in key order and in the form genline writes, which is why the saved file
  // can be compared with it byte for byte.
  writeFile(adj_, text);
  list_.readAdjlist(adj_);
  // Reading leaves the flag clear, so it is set here to let save() answer true and then show that
  // it clears it.
  list_.changed = true;
  EXPECT_TRUE(list_.save());
  EXPECT_FALSE(list_.changed);
  EXPECT_EQ(readFile(adj_), text);
  AdjList back(AdjListSpec{.file = adj_, .triggerFile = {}});
  back.readAdjlist(adj_);
  EXPECT_EQ(rowsOf(back), rowsOf(list_));
  // MATR 1.1 has neither an expand value nor triggers and gets no block. The paragraph number
  // follows the "=", so "[2]" becomes "MAT1.1=2", and the plain word "note" stays out of the
  // block.
  EXPECT_EQ(readFile(trig_),
            "\n\\AddTrigger MAT1.1=2\n\\zexp 95\\*\n\\a\n\\b\n\\EndTrigger"
            "\n\\AddTrigger MAT2.3=1\n\\zexp 103\\*\n\\EndTrigger");
}

TEST_F(AdjListFiles, TheOrderSurvivesWritingAndReading) {
  // A label's ":" is written as "."; rows are ordered by their written form.
  list_.setval("FRT", "b:x", 1, "0");
  list_.setval("FRT", "b.a", 1, "0");
  list_.sort();
  list_.save();
  AdjList back(AdjListSpec{.file = adj_, .triggerFile = {}});
  back.readAdjlist(adj_);
  back.save();
  EXPECT_EQ(readFile(adj_), "FRT b.a 0\nFRT b.x 0\n");
}

TEST_F(AdjListFiles, TriggerBlocksKeepTheStoredReference) {
  // The trigger name already has its backslash and is written with just that one, while a plain
  // "trig=a" gains one in its block.
  list_.setval("MAT", "1:1", 1, "0", "p", {.comment = "trig=\\custom"});
  list_.createTriggerlist();
  EXPECT_EQ(readFile(trig_), "\n\\AddTrigger MAT1:1=1\n\\custom\n\\EndTrigger");
  list_.createAdjlist();
  EXPECT_EQ(readFile(adj_), "MAT 1.1 0 % mrk=p trig=\\custom\n");
}

TEST_F(AdjListFiles, EmptyListsDeleteTheirFiles) {
  list_.setval("MAT", "1.1", 1, "0");
  // The answer only tells whether there were edits; both files are written all the same, as the
  // next checks show.
  EXPECT_FALSE(list_.save());  // unchanged
  EXPECT_EQ(readFile(adj_), "MAT 1.1 0\n");
  EXPECT_EQ(readFile(trig_), "");  // rows, but none needs a block
  list_.clear();
  list_.save();
  EXPECT_FALSE(fs::exists(adj_));
  EXPECT_FALSE(fs::exists(trig_));
  list_.save();  // nothing to delete
}

TEST(AdjListFilesNone, NoFileNoSave) {
  AdjList list(AdjListSpec{});
  list.setval("MAT", "1.1", 1, "0");
  list.changed = true;
  // With no path nothing is written, so the flag has to survive or the pending edits would look
  // saved.
  EXPECT_FALSE(list.save());
  EXPECT_TRUE(list.changed);
  EXPECT_THROW(list.readAdjlist("/nonexistent/x.adj"), MissingFileError);
}

// ---- rows ----

using AdjListRows = AdjListTest;

TEST_F(AdjListRows, SetvalPlacesRowsByTheirText) {
  list_.setval("MAT", "2.1", 1, "0");
  list_.setval("MAT", "1.5", 1, "0");
  list_.setval("MAT", "1.5", 3, "0");
  list_.setval("MAT", "1.5", 2, "0");
  list_.setval("MAT", "10.1", 1, "0");  // "10.1" sorts before "2.1" as text
  // Needs append: placed by text, "1.1" would come before "1.5" and land at the top.
  list_.setval("MATR", "1.1", 1, "0", "", {.append = true});
  // As text "1.5" is less than "10.1" because "." sorts before "0", and "10.1" is less than "2.1".
  // Paragraph 2 was added after 3 but goes before it.
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 1.5 0", "MAT 1.5 0[2]", "MAT 1.5 0[3]", "MAT 10.1 0",
                                                      "MAT 2.1 0", "MATR 1.1 0"}));
  list_.sort();
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MATR 1.1 0", "MAT 1.5 0", "MAT 1.5 0[2]", "MAT 1.5 0[3]",
                                                      "MAT 2.1 0", "MAT 10.1 0"}));
  EXPECT_FALSE(list_.changed);
}

TEST_F(AdjListRows, RegeneratingReplacesTheRowOfAParagraph) {
  // The later calls for this paragraph give no expand value or comment, so 95 and "mine" stay. The
  // second call changes the marker to q1, and the third, with an empty marker, leaves it.
  list_.setval("MAT", "1.1", 1, "0", "p", {.expand = 95, .comment = "mine"});
  list_.setval("MAT", "1.1", 1, "-0", "q1");
  list_.setval("MAT", "1:1", 1, "+-0", "");  // the same paragraph
  list_.setval("MATR", "1.1", 1, "+0", "p");  // another column: another paragraph
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 1.1 +-0 % mrk=q1 expand=95 mine", "MATR 1.1 +0 % mrk=p"}));
  // With force the options left out count as well: the expand value returns to the centre and the
  // comment becomes empty.
  list_.setval("MAT", "1.1", 1, "-0", "p", {.force = true});
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 1.1 -0 % mrk=p", "MATR 1.1 +0 % mrk=p"}));
}

TEST_F(AdjListRows, RegeneratingKeepsTheUsersStretch) {
  // The user's number stays unless it is 0, while the marks come from the new stretch. So "-1"
  // with "+0" gives "+-1", and "+2" with "-0" loses its "+" and gives "2".
  const struct {
    std::string user, generated, kept;
  } cases[] = {
      {"-1", "0", "-1"},     {"-1", "+0", "+-1"}, {"+2", "-0", "2"},
      {"+-1", "+-0", "+-1"}, {"-0", "+0", "+0"},  {"0", "-0", "-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " " + c.generated);
    // Each case starts from an empty list, so that the first setval adds the row and the second
    // one meets it.
    list_.clear();
    list_.setval("MAT", "1.1", 1, c.user, "p");
    list_.setval("MAT", "1.1", 1, c.generated, "p");
    EXPECT_EQ(list_.liststore().row(0).stretch, c.kept);
  }
  list_.setval("MAT", "1.1", 1, "0", "p", {.force = true});  // the user chose to start again
  EXPECT_EQ(list_.liststore().row(0).stretch, "0");
}

TEST_F(AdjListRows, IncrementKeepsTheMarks) {
  // Going up from -1 leaves "-0", but going down from 2 leaves "0"; a leading "+" survives both
  // ways, as in "+-1" + 1 = "+-0" and then + 1 = "+1".
  const struct {
    std::string old;
    int offset;
    std::string next;
  } cases[] = {
      {"0", -1, "-1"},  {"-1", 1, "-0"},  {"-0", 1, "1"},  {"+0", -1, "+-1"},
      {"+-1", 1, "+-0"}, {"+-0", 1, "+1"}, {"2", -2, "0"},  {"+1", 2, "+3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old + " " + std::to_string(c.offset));
    list_.clear();
    list_.setval("MAT", "5.3", 1, c.old);
    // The increment of the case before left the flag set, so it is cleared to make each case prove
    // its own edit.
    list_.changed = false;
    list_.increment("MAT 5:3", c.offset, "p");
    EXPECT_EQ(list_.liststore().row(0).stretch, c.next);
    EXPECT_EQ(list_.liststore().row(0).marker, "p");
    EXPECT_TRUE(list_.changed);
  }
  list_.setval("MAT", "5.3", 1, "x", "", {.force = true});
  EXPECT_THROW_MSG(list_.increment("MAT 5.3", 1), InvalidValueError, "Not a number of lines: 'x'");
  // The failed increment must leave the stored stretch as it was.
  EXPECT_EQ(list_.liststore().row(0).stretch, "x");
}

TEST_F(AdjListRows, FindingAndInsertingParagraphs) {
  list_.setval("MAT", "5.3", 1, "-1", "", {.expand = 95});
  list_.setval("MAT", "5.3", 2, "0");
  list_.setval("MAT", "7.1", 1, "0");

  auto info = list_.getinfo("MAT 5:3");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->stretch, "-1");
  EXPECT_EQ(info->expand, 95);
  EXPECT_EQ(list_.getinfo("MAT5.3[2]")->stretch, "0");

  // A lookup without insert neither adds a row nor sets the flag; the same reference with insert
  // does both.
  EXPECT_FALSE(list_.getinfo("MAT 6:1"));
  EXPECT_FALSE(list_.changed);
  info = list_.getinfo("MAT 6:1", true);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->stretch, "0");
  EXPECT_EQ(info->expand, 100);
  EXPECT_TRUE(list_.changed);
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 5.3 -1 % expand=95", "MAT 5.3 0[2]", "MAT 6.1 0",
                                                      "MAT 7.1 0"}));
  // The handle stays with its row when rows are inserted before it.
  list_.getinfo("MAT 1:1", true);
  list_.increment(info->handle, 1);
  list_.expand(info->handle, -3, "q1");
  EXPECT_EQ(list_.getinfo("MAT 6.1")->stretch, "1");
  EXPECT_EQ(list_.getinfo("MAT 6.1")->expand, 97);
  // The new row for 1.1 pushed 6.1 from position 2 to 3, and the edits made through the handle
  // followed it.
  EXPECT_EQ(list_.liststore().row(3).marker, "q1");

  // At the end; beyond chapter 200 verse 200; unreadable references.
  EXPECT_TRUE(list_.getinfo("MAT 28:20", true));
  EXPECT_EQ(list_.size(), 6u);
  EXPECT_FALSE(list_.getinfo("MAT 200:200", true));
  EXPECT_FALSE(list_.getinfo("MAT 250:1", true));
  EXPECT_EQ(list_.size(), 6u);
  EXPECT_FALSE(list_.changeval("M", [](std::size_t) {}));
  EXPECT_FALSE(list_.getinfo(""));
  list_.liststore().erase(0);  // the preview deletes rows directly
  // Erasing the first row moved this one up a position, yet the handle taken before still finds
  // it.
  EXPECT_EQ(list_.getinfo(info->handle)->stretch, "1");
}

TEST_F(AdjListRows, Triggers) {
  list_.setval("MAT", "1.1", 1, "0", "", {.comment = "note trig=b"});
  EXPECT_EQ(list_.getTriggers("MAT 1:1"), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(list_.getTriggers("MAT 2:1").empty());
  // Asking for the triggers of a paragraph without a row does not create one.
  EXPECT_EQ(list_.size(), 1u);

  list_.addTrigger("MAT 1:1", "a");
  EXPECT_EQ(list_.liststore().row(0).comment, "note trig=a trig=b");
  EXPECT_TRUE(list_.changed);
  list_.changed = false;
  list_.addTrigger("MAT 1:1", "a");  // already there
  EXPECT_FALSE(list_.changed);
  list_.addTrigger("MAT 1:1", "b", false);
  EXPECT_EQ(list_.liststore().row(0).comment, "note trig=a");
  // Without a name all tokens go, although enabled is left at true; the rest of the comment stays.
  list_.addTrigger("MAT 1:1", std::nullopt);
  EXPECT_EQ(list_.liststore().row(0).comment, "note");

  list_.addTrigger("MAT 3:1", "x");  // inserts the paragraph
  EXPECT_EQ(linesOf(list_), (std::vector<std::string>{"MAT 1.1 0 % note", "MAT 3.1 0 % trig=x"}));
  // With insert off, a paragraph without a row is passed over and the list keeps its two rows.
  list_.addTrigger("MAT 4:1", "x", true, false);
  EXPECT_EQ(list_.size(), 2u);
}

}  // namespace
}  // namespace vellumix
