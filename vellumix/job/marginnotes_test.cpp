/*
 * Checks how margin notes are parsed, moved apart and written back. The placing cases build their
 * lines with note(), read them through fromText(), run processpages() and compare yshift, which is
 * positive upwards. Cases on the written form look at the text from outtext(), and one goes
 * through a real file in a temporary directory to see what tidymarginnotes() leaves there. The
 * text block runs from 50 up to 700 throughout.
 */
#include "vellumix/job/marginnotes.h"

#include <gtest/gtest.h>

#include "markweft/utils.h"
#include "tests/support/testsupport.h"

namespace vellumix {
namespace {

// One note line: lengths in points, positions in points (written as sp).
std::string note(std::string ref, std::string marker, std::string hpos, std::string vpos, double height, int page,
                 double xpos, double ypos, double width = 10, double depth = 0) {
  auto sp = [](double v) { return std::to_string(static_cast<long long>(v * 65536)); };
  // Gap and yoffset are fixed at 2pt and 1.5pt, so the cases below can count on 1.5 as the
  // starting offset. Its glue part has to be dropped on reading.
  return "\\@marginnote{" + ref + "}{" + marker + "}{" + hpos + "}{" + vpos + "}{2pt}{" + std::to_string(width) +
         "pt}{" + std::to_string(height) + "pt}{" + std::to_string(depth) + "pt}{0pt}{1.5pt plus 1fil}{" +
         std::to_string(page) + "}{" + sp(xpos) + "}{" + sp(ypos) + "}\n";
}

TEST(MarginNotes, Lengths) {
  const struct { std::string_view text; double want; } cases[] = {
      {"12.5pt", 12.5}, {"1in", 72}, {"65536sp", 1}, {"131072", 2}, {"3pt plus 1fil", 3},
      {"-2pt minus 1pt", -2}, {"junk", 0}, {"5cm", 0}, {"", 0},
      {"infpt", 0}, {"nan", 0}, {"1e999pt", 0},  // no finite length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(marginLength(c.text), c.want);
  }
}

TEST(MarginNotes, InnerAndOuterSides) {
  EXPECT_EQ(getside("inner", 0), "left");   // page 1
  EXPECT_EQ(getside("inner", 1), "right");  // page 2
  EXPECT_EQ(getside("outer", 0), "right");
  EXPECT_EQ(getside("middle", 3), "middle");
}

TEST(MarginNotes, TwoVerseNumbersShareTheMovement) {
  // The notes stand at 100..110 and 94..104. The lower is pushed by 4, and equal weights halve
  // that into 2 up and 2 down.
  auto m = MarginNotes::fromText(note("GEN 1:1", "v", "left", "top", 10, 1, 50, 100) + note("GEN 1:2", "v", "left", "top", 10, 1, 50, 94),
                800, 700, 50);
  m.processpages();
  ASSERT_EQ(m.pages.size(), 1u);
  EXPECT_DOUBLE_EQ(m.pages[0][0].yshift, 2);
  EXPECT_DOUBLE_EQ(m.pages[0][1].yshift, -2);
  bool moved = false;
  std::string out = m.outtext(moved);
  EXPECT_TRUE(moved);
  // The rise of 2 makes yoffset 1.5 - 2 = -0.5, the fall 1.5 + 2 = 3.5. Positions are written
  // unmoved: 50 * 65536 = 3276800.
  EXPECT_NE(out.find("{0.00000pt}{-0.50000pt}{1}{3276800}{6553600}"), std::string::npos) << out;
  EXPECT_NE(out.find("{0.00000pt}{3.50000pt}{1}{3276800}{6160384}"), std::string::npos) << out;
}

TEST(MarginNotes, GroupPushedBelowTheLowerLimitSitsOnIt) {
  // A light footnote caller pushed under a verse number, past the limit 50.
  auto m = MarginNotes::fromText(
      note("a", "v", "left", "top", 10, 1, 50, 56) + note("b", "f", "left", "top", 10, 1, 50, 52), 800, 700, 50);
  m.processpages();
  const auto& a = m.pages[0][0];
  const auto& b = m.pages[0][1];
  // b is first pushed by 6 to 46..56, so the group is lifted by 4 to reach 50, which leaves b at
  // -6 + 4 = -2.
  EXPECT_DOUBLE_EQ(b.ymin() + b.yshift, 50);
  EXPECT_DOUBLE_EQ(a.yshift, 4);  // 56..66 moves with the group to 60..70
  EXPECT_DOUBLE_EQ(b.yshift, -2);
  EXPECT_TRUE(m.errors.empty());  // the page is full only when the group cannot be lifted
}

TEST(MarginNotes, OppositeSidesNeverPush) {
  auto m = MarginNotes::fromText(note("a", "v", "left", "top", 10, 1, 50, 100) + note("b", "v", "right", "top", 10, 1, 400, 95), 800,
                700, 50);
  // Sideways the notes cover 40..48 and 402..412, so their overlap in height does not matter.
  EXPECT_EQ(m.get_tracks(0).size(), 2u);
  m.processpages();
  EXPECT_EQ(m.pages[0][0].yshift, 0);
  EXPECT_EQ(m.pages[0][1].yshift, 0);
}

TEST(MarginNotes, NothingMovedKeepsOffsetsAndAnswersFalse) {
  testsupport::TempDir dir;
  auto path = dir.path() / "x.marginnotes";
  // Page 2 fills index 1 and leaves index 0 empty, so a page without notes is passed over as well.
  markweft::writeFileBytes(path, "junk line\n" + note("a", "v", "left", "top", 10, 2, 50, 300) +
                                     note("b", "s", "left", "top", 10, 2, 50, 100));
  EXPECT_FALSE(tidymarginnotes(path, 800, 700, 50));
  std::string out = markweft::readFileBytes(path.string());
  EXPECT_EQ(out.find("junk"), std::string::npos);
  EXPECT_NE(out.find("{1.50000pt}{2}"), std::string::npos) << out;

  markweft::writeFileBytes(path, "no notes here\n");
  EXPECT_FALSE(tidymarginnotes(path, 800, 700, 50));
  // Only lines read as notes are written back, so a file with none ends up empty.
  EXPECT_EQ(markweft::readFileBytes(path.string()), "");
}

TEST(MarginNotes, HugeLengthIsWrittenAsZero) {
  auto m = MarginNotes::fromText(note("a", "v", "left", "top", 10, 1, 50, 100, 40000), 800, 700, 50);
  bool moved = false;
  std::string out = m.outtext(moved);
  // Only the width falls to 0; the gap and height beside it are kept.
  EXPECT_NE(out.find("{2.00000pt}{0.00000pt}{10.00000pt}"), std::string::npos) << out;
  ASSERT_EQ(m.errors.size(), 1u);
  EXPECT_EQ(m.errors[0], "Dimension [width] on page 0 of 40000.00000pt too large in a");
}

TEST(MarginNotes, HugePositionIsWrittenAsZero) {
  // A position far beyond any page, which no scaled-point count can hold.
  auto m = MarginNotes::fromText(
      "\\@marginnote{a}{v}{left}{top}{2pt}{10pt}{10pt}{0pt}{0pt}{0pt}{1}{1e70pt}{6553600}\n", 800, 700, 50);
  bool moved = false;
  std::string out = m.outtext(moved);
  EXPECT_NE(out.find("{1}{0}{6553600}"), std::string::npos) << out;
  ASSERT_EQ(m.errors.size(), 1u);
  // Stops short of the printed value.
  EXPECT_EQ(m.errors[0].substr(0, 30), "Dimension [xpos] on page 0 of ");
}

}  // namespace
}  // namespace vellumix
