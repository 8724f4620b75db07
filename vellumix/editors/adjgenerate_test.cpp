/*
 * Checks how three measuring passes become adjustment lists, from the parsing of length records up
 * to a whole run. The first tests call the free functions with literal records, so a wrong sign,
 * key or order shows up there before it reaches a list. The driver tests run generateAdjLists over
 * a fake host that hands out canned pass texts and real AdjList objects whose files live in a
 * temporary folder. They then look at the lists' lines, the recorded question and error, and the
 * files on disk.
 */
#include "vellumix/editors/adjgenerate.h"

#include <gtest/gtest.h>

#include <map>

#include "markweft/utils.h"
#include "support/testsupport.h"
#include "vellumix/editors/adjlist.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(AdjGenerate, StretchSignComparesTheThreeLengths) {
  struct Case {
    int b, v, a;
    const char* sign;
  };
  // A length of 0 stands for a pass that gave no record, so it must not count as a shorter
  // paragraph: {0, 5, 6} gives "+0", not "+-0". A paragraph that grows when set tighter, as in {6,
  // 5, 4}, gets no mark either.
  for (const Case& c : {Case{4, 5, 6, "+-0"}, Case{5, 5, 5, "0"}, Case{4, 5, 5, "-0"}, Case{0, 5, 6, "+0"},
                        Case{5, 5, 0, "0"}, Case{6, 5, 4, "0"}})
    EXPECT_EQ(stretchSign(c.b, c.v, c.a), c.sign) << c.b << " " << c.v << " " << c.a;
}

TEST(AdjGenerate, ParlenLinesAreReadAndOtherLinesPassedOver) {
  ParLenRecords recs;
  readParlens(
      "\\@pgstart{1}{1}{100}{200}\n"
      "\\@parlen{RUT 1.1}{1}{5}{p}\n"
      "\\@parlen{RUT 1.1}{2}{3}{q1}\n"
      "\\@parlen{RUT 1.2}{x}{3}{p}\n"   // no number: passed over
      "\\@parlen{RUT 1.3}{1}{3}\n"      // three groups
      "  \\@parlen{RUT 1.4}{1}{3}{p}\n",  // not at the line's start
      1, recs);
  // Lengths stand in the order before, at, after, so pass 1 fills the middle one and the others
  // stay 0. The two paragraphs of RUT 1.1 are kept apart by their number.
  ParLenRecords want{{{"RUT 1.1", 1}, {0, 5, 0, "p"}}, {{"RUT 1.1", 2}, {0, 3, 0, "q1"}}};
  EXPECT_EQ(recs, want);
  readParlens("\\@parlen{RUT 1.1}{1}{6}{p}\n", 2, recs);
  EXPECT_EQ(recs.at({"RUT 1.1", 1}), (ParLengths{0, 5, 6, "p"}));
}

TEST(AdjGenerate, AParagraphAcrossVersesIsKeyedByTheVerseItStartsIn) {
  ParLenRecords recs;
  // A start record serves one length record. If the start in JON 1.2 still held for the last line,
  // its 4 lines would land on the key of the second paragraph and JON 1.3 would have no entry.
  readParlens(
      "\\@parstart{JON 1.1}{body}{p}{12pt}{0}{700pt}\n"
      "\\@parend{0}{100pt}{300pt}{1000}\n"
      "\\@parlen{JON 1.2}{1}{11}{p}\n"  // ends in verse 2
      "\\@parstart{JON 1.2}{body}{p}{12pt}{0}{500pt}\n"
      "\\@parlen{JON 1.2}{1}{5}{p}\n"
      "\\@parlen{JON 1.3}{1}{4}{p}\n",  // no start record of its own: its own reference
      1, recs);
  ParLenRecords want{{{"JON 1.1", 1}, {0, 11, 0, "p"}}, {{"JON 1.2", 1}, {0, 5, 0, "p"}}, {{"JON 1.3", 1}, {0, 4, 0, "p"}}};
  EXPECT_EQ(recs, want);
}

TEST(AdjGenerate, EndRecordsCarryTheirOwnKeyLengthAndMarker) {
  // The package's end records: {end x}{y}{ref started in}{number}{lines}
  // {marker}{ref ended in, empty when the same}.  They need no start record
  // (in a right-to-left job a column's first paragraph ends before the
  // record of its start is written).
  ParLenRecords recs;
  // The record that starts in JON 0.0 ends in JONk.intro, another book code, so it is keyed by the
  // reference it ends in; the first record stays within JON and is keyed by its start.
  readParlens(
      "\\@pe{100}{300}{JON 1.1}{1}{11}{p}{JON 1.2}\n"  // ends in verse 2: keyed by verse 1
      "\\@ps{JON 1.2}{versetext}{q1}{11.9999pt}{500}\n"
      "\\@pe{100}{300}{JON 1.2}{1}{5}{q1}{}\n"
      "\\@pe{100}{300}{JON 1.2}{2}{4}{q2}\n"            // no end ref at all: the same
      "\\@pe{100}{300}{JON 0.0}{1}{2}{ip}{JONk.intro}\n" // a key it ends in counts
      "\\@pe{100}{300}{JON 1.3}{1}{x}{p}{}\n"           // lines no number: passed over
      "\\@pe{100}{300}{JON 1.4}{1}{3}\n"                // no marker: passed over
      "\\@parlen{JON 1.5}{1}{6}{p}\n",                  // an older file's length record
      1, recs);
  ParLenRecords want{{{"JON 1.1", 1}, {0, 11, 0, "p"}},   {{"JON 1.2", 1}, {0, 5, 0, "q1"}},
                     {{"JON 1.2", 2}, {0, 4, 0, "q2"}},   {{"JONk.intro", 1}, {0, 2, 0, "ip"}},
                     {{"JON 1.5", 1}, {0, 6, 0, "p"}}};
  EXPECT_EQ(recs, want);
}

TEST(AdjGenerate, RowsOfOneBookInReferenceOrderWithPeripheralKeys) {
  ParLenRecords recs;
  // The map orders its keys as text, with "RUT 1.10" ahead of "RUT 1.9", so the rows have to be
  // sorted by number to meet the expected order. RUTR is book RUT with a column letter and must
  // come along; JON must not.
  recs[{"RUT 1.10", 1}] = {4, 5, 6, "p"};
  recs[{"RUT 1.9", 1}] = {5, 5, 5, "p"};
  recs[{"RUTR 2.1", 2}] = {4, 5, 5, "q1"};
  recs[{"JON 1.1", 1}] = {4, 5, 6, "p"};
  recs[{"RUT intro", 1}] = {0, 5, 6, "ip"};
  recs[{"RUT 0.0", 2}] = {1, 1, 1, "mt1"};
  std::vector<GeneratedRow> rows = generatedRows(recs, "RUT");
  std::vector<GeneratedRow> want{
      {"RUT", "0.0", 2, "0", "mt1"},  // a title: written and read back as "0.0"
      {"RUT", "1.9", 1, "0", "p"},
      {"RUT", "1.10", 1, "+-0", "p"},
      {"RUTR", "2.1", 2, "-0", "q1"},
      {"RUT", "intro", 1, "+0", "ip"},  // a key without chapter and verse sorts after the verses
  };
  EXPECT_EQ(rows, want);
  // With an expand value equal to the centre the line is "RUT 0.0 0[2] % mrk=mt1", and reading it
  // back must give the same row.
  EXPECT_EQ(parseline(genline({"RUT", "0.0", 2, "0", "mt1", 100, ""}, 100), 100),
            std::optional<AdjRow>(AdjRow{"RUT", "0.0", 2, "0", "mt1", 100, ""}));
}

TEST(AdjGenerate, TheQuestionNamesAtMostTwelveLists) {
  std::vector<std::string> names;
  for (int i = 1; i <= 14; ++i) {
    std::string n = "B";
    n += std::to_string(i);
    n += ".adj";
    names.push_back(n);
  }
  std::vector<std::string> shown = shownListNames(names);
  ASSERT_EQ(shown.size(), 13u);
  EXPECT_EQ(shown[5], "B6.adj");
  EXPECT_EQ(shown[6], "...");
  EXPECT_EQ(shown[7], "B9.adj");
  EXPECT_EQ(shownListNames({names.begin(), names.begin() + 13}).size(), 13u);
  EXPECT_EQ(existingListsQuestion({"a.adj", "b.adj"}),
            "a.adj\nb.adj\n\nDo you want to OVERWRITE the existing list(s)?\n"
            "   Yes - Wipe out existing list(s) and start again\n"
            "   No - Keep existing list(s) and merge new [safe option]\n"
            "   Cancel - leave Adjust List(s) as they are [do nothing]");
}

// A window stand-in: passes write the paragraph-location texts given per
// looseness; lists live in a folder.
class FakeGenerationHost : public AdjGenerationHost {
 public:
  explicit FakeGenerationHost(fs::path folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> adjListFile(const std::string& book) override { return folder_ / "AdjLists" / (book + ".adj"); }
  // Makes the list on first request and reads its file if there is one, so an empty `lists` proves
  // that the driver fetched none. A file written later is not seen until the entry is removed.
  AdjList* adjList(const std::string& book) override {
    auto& l = lists[book];
    if (!l) {
      AdjListSpec spec;
      l = std::make_unique<AdjList>(spec);
      if (fs::exists(*adjListFile(book))) l->readAdjlist(*adjListFile(book));
    }
    return l.get();
  }
  OverwriteChoice askOverwrite(const std::string& primary, const std::string& secondary) override {
    asked = primary + "|" + secondary;
    return answer;
  }
  MeasureResult measure(int looseness) override {
    loosenesses.push_back(looseness);
    auto it = passes.find(looseness);
    // A looseness without an entry in `passes` is how a test makes a pass fail.
    if (it == passes.end()) return {false, "", "XeTeX ended with 1"};
    return {true, it->second, ""};
  }
  void error(const std::string& text, const std::string& secondary) override { errors = text + "|" + secondary; }

  std::map<std::string, std::unique_ptr<AdjList>> lists;
  std::map<int, std::string> passes;
  OverwriteChoice answer = OverwriteChoice::Merge;
  std::string asked, errors;
  std::vector<int> loosenesses;

 private:
  fs::path folder_;
};

std::vector<std::string> lines(const AdjList& l) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < l.size(); ++i) out.push_back(genline(l.liststore().row(i), l.centre));
  return out;
}

class AdjGenerateDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // RUT 1.1 measures 4, 5, 6 and gets "+-0"; RUT 1.2 measures 5, 5, 6 and gets "+0". JON 1.1 is
    // missing from the tightest pass, so its lengths are 0, 3, 3 and its stretch is "0".
    host.passes = {{-1, "\\@parlen{RUT 1.1}{1}{4}{p}\n\\@parlen{RUT 1.2}{1}{5}{p}\n"},
                   {0, "\\@parlen{RUT 1.1}{1}{5}{p}\n\\@parlen{RUT 1.2}{1}{5}{p}\n\\@parlen{JON 1.1}{1}{3}{p}\n"},
                   {1, "\\@parlen{RUT 1.1}{1}{6}{p}\n\\@parlen{RUT 1.2}{1}{6}{p}\n\\@parlen{JON 1.1}{1}{3}{p}\n"}};
  }
  // Has to run before the host first hands out the book's list, since that is when the file is
  // read.
  void existing(const std::string& book, const std::string& text) {
    fs::create_directories(dir.path() / "AdjLists");
    markweft::writeFileAtomically(dir.path() / "AdjLists" / (book + ".adj"), text);
  }
  // Declared ahead of `host`, whose initializer already needs the folder's path.
  testsupport::TempDir dir;
  FakeGenerationHost host{dir.path()};
};

TEST_F(AdjGenerateDriver, ThreePassesMakeTheListsOfEachBook) {
  EXPECT_EQ(generateAdjLists({"RUT", "JON"}, host), GenerationEnd::Generated);
  EXPECT_EQ(host.loosenesses, (std::vector<int>{-1, 0, 1}));
  EXPECT_EQ(host.asked, "");  // no lists yet: no question
  EXPECT_EQ(lines(*host.lists.at("RUT")), (std::vector<std::string>{"RUT 1.1 +-0 % mrk=p", "RUT 1.2 +0 % mrk=p"}));
  EXPECT_EQ(lines(*host.lists.at("JON")), (std::vector<std::string>{"JON 1.1 0 % mrk=p"}));
  EXPECT_TRUE(host.lists.at("RUT")->changed);
  EXPECT_TRUE(fs::is_directory(dir.path() / "AdjLists"));
  // Written at the list's next save, to the file the generation named.
  EXPECT_TRUE(host.lists.at("RUT")->save());
  EXPECT_EQ(markweft::readFileBytes((dir.path() / "AdjLists" / "RUT.adj").string()),
            "RUT 1.1 +-0 % mrk=p\nRUT 1.2 +0 % mrk=p\n");
}

TEST_F(AdjGenerateDriver, MergingKeepsUnmeasuredRowsAndWipingReplacesTheList) {
  // Row 1.1 holds a user value of -1, which merging keeps behind the new "+" mark as "+-1". Row
  // 3.1 is not measured and stays, and the new row 1.2 must land between them.
  existing("RUT", "RUT 1.1 -1 % mrk=p\nRUT 3.1 2 % mrk=q\n");
  host.answer = OverwriteChoice::Merge;
  EXPECT_EQ(generateAdjLists({"RUT"}, host), GenerationEnd::Generated);
  EXPECT_EQ(host.asked.substr(0, host.asked.find('|')), "One or more Adjust List(s) already exist!");
  EXPECT_EQ(host.asked.substr(host.asked.find('|') + 1, 8), "RUT.adj\n");
  EXPECT_EQ(lines(*host.lists.at("RUT")),
            (std::vector<std::string>{"RUT 1.1 +-1 % mrk=p", "RUT 1.2 +0 % mrk=p", "RUT 3.1 2 % mrk=q"}));

  // Dropping the merged list makes the host read the file again, so the wipe starts from the
  // file's rows.
  host.lists.clear();
  host.answer = OverwriteChoice::Wipe;
  EXPECT_EQ(generateAdjLists({"RUT"}, host), GenerationEnd::Generated);
  EXPECT_EQ(lines(*host.lists.at("RUT")), (std::vector<std::string>{"RUT 1.1 +-0 % mrk=p", "RUT 1.2 +0 % mrk=p"}));
}

TEST_F(AdjGenerateDriver, CancelOrAFailedPassLeavesEveryListAsItWas) {
  existing("RUT", "RUT 3.1 2 % mrk=q\n");
  host.answer = OverwriteChoice::Cancel;
  EXPECT_EQ(generateAdjLists({"RUT"}, host), GenerationEnd::Cancelled);
  // The question comes before the first pass, so cancelling costs no typesetting.
  EXPECT_TRUE(host.loosenesses.empty());

  host.answer = OverwriteChoice::Wipe;
  // With the last of the three passes failing, two have already succeeded, and even then the
  // chosen wipe must not have begun.
  host.passes.erase(1);  // the loosest pass fails
  EXPECT_EQ(generateAdjLists({"RUT"}, host), GenerationEnd::Failed);
  EXPECT_EQ(host.errors,
            "The Adjust Lists were not generated|The print at looseness +1 failed: XeTeX ended with 1\n"
            "The existing lists are as they were.");
  EXPECT_TRUE(host.lists.empty());  // no list was even fetched
  EXPECT_EQ(markweft::readFileBytes((dir.path() / "AdjLists" / "RUT.adj").string()), "RUT 3.1 2 % mrk=q\n");
}

TEST_F(AdjGenerateDriver, NoBooksNoPasses) {
  EXPECT_EQ(generateAdjLists({}, host), GenerationEnd::NoBooks);
  EXPECT_TRUE(host.loosenesses.empty());
}

}  // namespace
}  // namespace vellumix
