/*
 * Checks how a line of a converted book is traced back to the user's file, from the alignment up
 * to the print folder. The alignment gives one source line per converted line, the side table
 * stores that as runs, and a lookup adds the distance from the start of a run. The message
 * rewriting is tested with a stub lookup, so it needs no table. Just the last test touches the
 * disk, in a temporary folder.
 */
#include "vellumix/job/sourcelines.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// What the conversion does to lines: drops some (\ide, a whole
// introduction, a range of chapters), takes markers out of lines, adds one.
TEST(AlignLines, LinesAreMatchedByTheMarkerThatOpensThem) {
  std::string intro;
  for (int i = 0; i < 100; ++i) intro += "\\ip Introduction line\n";
  const struct {
    std::string name, source, converted;
    std::vector<int> lines;
  } cases[] = {
      {"a line left out", "\\id JON\n\\ide UTF-8\n\\h Jonah\n\\c 1\n\\p\n\\v 1 \\w Now|strong=\"H1\"\\w* Yahweh\n",
       "\\id JON\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Now Yahweh\n", {1, 3, 4, 5, 6}},
      {"an introduction left out", "\\id JON\n" + intro + "\\c 1\n\\p\n\\v 1 Now\n", "\\id JON\n\\c 1\n\\p\n\\v 1 Now\n",
       {1, 102, 103, 104}},
      {"chapters cut", "\\id JON\n\\c 1\n\\p\n\\v 1 a\n\\c 2\n\\p\n\\v 1 b\n", "\\id JON\n\\c 2\n\\p\n\\v 1 b\n",
       {1, 5, 6, 7}},
      {"a line added", "\\id JON\n\\c 1\n\\v 1 a\n\\v 2 b\n", "\\id JON\n\\c 1\n\\s Added\n\\v 1 a\n\\v 2 b\n",
       {1, 2, 3, 3, 4}},
      {"text lines and a verse split", "\\c 1\n\\p\nsome text\n\\v 1 a\n", "\\c 1\n\\p\nsome text\n\\v 1\na\n",
       {1, 2, 3, 4, 4}},
      {"nothing to match", "", "\\c 1\n", {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(alignLines(c.source, c.converted), c.lines);
  }
}

TEST(SourceLinesTable, WrittenAndReadBack) {
  const std::string source = "\\id JON\n\\ide UTF-8\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Now\n";
  const std::string converted = "\\id JON\n\\h Jonah\n\\c 1\n\\p\n\\v 1 Now\n";
  const std::string text = sourceLinesText("books/32JONWEB.SFM", source, converted);
  // The converted lines come from 1, 3, 4, 5 and 6, so a new run starts only at the jump from 1 to
  // 3.
  EXPECT_EQ(text, "books/32JONWEB.SFM\n1 1\n2 3\n");
  const auto table = parseSourceLines(text);
  ASSERT_TRUE(table);
  EXPECT_FALSE(table->place(0));
  for (auto [line, src] : {std::pair{1, 1}, {2, 3}, {5, 6}, {9, 10}}) {
    auto at = table->place(line);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->file, "books/32JONWEB.SFM");
    EXPECT_EQ(at->line, src);
  }
  EXPECT_EQ(sourceLinesText("two\nlines", source, converted), "");
  // In order: no text, no file name, no runs, half a pair, converted lines going backwards, a word
  // for a number, a line below 1 on either side, and a number too large for an int.
  for (const char* bad : {"", "\n1 1\n", "f\n", "f\n1\n", "f\n2 1\n1 1\n", "f\n1 x\n", "f\n0 1\n", "f\n1 -3\n",
                          "f\n99999999999 1\n"})
    EXPECT_FALSE(parseSourceLines(bad)) << bad;
}

TEST(InSource, NamesTheLinesThatThePlaceKnows) {
  // Shifts the line by one, so that a number left unchanged shows up as a failure.
  SourcePlace place = [](const std::string& converted, int line) -> std::optional<SourceLine> {
    if (converted != "32JONWEB-Default.SFM") return std::nullopt;
    return SourceLine{"32JONWEB.SFM", line + 1};
  };
  const struct {
    std::string text, shown;
  } cases[] = {
      {"! quillset: JON (32JONWEB-Default.SFM) line 35: \\c without a chapter number",
       "! quillset: JON (32JONWEB.SFM) line 36: \\c without a chapter number"},
      {"(32JONWEB-Default.SFM) line 1 and (32JONWEB-Default.SFM) line 9", "(32JONWEB.SFM) line 2 and (32JONWEB.SFM) line 10"},
      {"(08RUTWEB-Default.SFM) line 3", "(08RUTWEB-Default.SFM) line 3"},
      {"(32JONWEB-Default.SFM) line x", "(32JONWEB-Default.SFM) line x"},
      {"() line 3) line 4", "() line 3) line 4"},
      {") line 5", ") line 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(inSource(c.text, place), c.shown);
  // An empty callback must leave the text as it is, not be called, since calling an empty
  // std::function throws.
  EXPECT_EQ(inSource(cases[0].text, {}), cases[0].text);
}

// The tables are read from the print folder only.
TEST(SourcePlaces, ReadFromThePrintFolder) {
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path() / "print";
  fs::create_directories(dir);
  testsupport::writeFile(sourceLinesFile(dir / "32JONWEB-Default.SFM"), "32JONWEB.SFM\n1 2\n");
  // This table exists and is well formed, so the refusals below come from its place outside the
  // folder and not from a missing file.
  testsupport::writeFile(sourceLinesFile(tmp.path() / "outside.SFM"), "outside.SFM\n1 2\n");
  SourcePlaces places(dir);
  auto at = places.place("32JONWEB-Default.SFM", 10);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->file, "32JONWEB.SFM");
  EXPECT_EQ(at->line, 11);
  EXPECT_FALSE(places.place("../outside.SFM", 1));
  EXPECT_FALSE(places.place((tmp.path() / "outside.SFM").string(), 1));
  EXPECT_FALSE(places.place("missing.SFM", 1));
}

}  // namespace
}  // namespace vellumix
