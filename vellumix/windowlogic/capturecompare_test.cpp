/*
 * Checks the comparisons on short literal texts and compares the whole list of lines, so the
 * wording, the order of the lines and the sorting of names are all fixed here. A change to a
 * message in the comparisons needs the same change in these tables. The last tests also cover the
 * fallback from settings to plain lines and the format of the context diff.
 */
#include "vellumix/windowlogic/capturecompare.h"

#include <gtest/gtest.h>

#include <array>

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

TEST(CompareCfg, ReportsValuesSectionsAndOptionsBothWays) {
  // The section names are written c, b and reported b, c, as names are sorted. The percent row
  // shows that "%(y)s" is compared as written and not filled in.
  const struct {
    const char* note;
    std::string replayed, recorded;
    Lines want;
  } cases[] = {
      {"same", "[a]\nx = 1\n", "[a]\nx = 1\n", {}},
      {"value left elsewhere", "[a]\nx = 1\n", "[a]\nx = 2\n", {"a/x: 1 -> 2"}},
      {"percent is text", "[a]\nx = 50%\n", "[a]\nx = 5%(y)s\n", {"a/x: 50% -> 5%(y)s"}},
      {"option case", "[a]\nX = 1\n", "[a]\nx = 1\n", {}},
      {"section only in the replay", "[a]\n[c]\n[b]\n", "[a]\n", {"Differences in sections: b, c"}},
      {"section the replay lost", "[a]\n", "[a]\n[b]\n", {"Differences in sections missing from the replay: b"}},
      {"options both ways",
       "[a]\nz = 1\nx = 1\n",
       "[a]\nx = 2\ny = 1\n",
       {"Differences in options in section a: z", "Differences in options missing from the replay in section a: y",
        "a/x: 1 -> 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(compare_cfg(c.replayed, c.recorded), c.want);
  }
}

TEST(CompareCfg, ATextThatIsNoConfigurationIsComparedAsLines) {
  Lines got = compare_cfg("x = 1\n", "[a]\n");
  // Stops the test before the indexing below if the fallback gave too few lines.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "The replay's file is no configuration file: the replay's file, line 1: option before any section");
  EXPECT_EQ(got[1], "*** test/UNK");
}

TEST(CompareMarkers, ReportsMarkersFieldsAndValuesBothWays) {
  auto sheet = [](std::initializer_list<std::array<std::string, 3>> rows) {
    MarkerFields out;
    // Rows with the same marker gather in one inner map, so "p" ends up with two fields.
    for (const auto& [marker, field, value] : rows) out[marker][field] = value;
    return out;
  };
  const MarkerFields replay = sheet({{"p", "fontsize", "12"}, {"p", "spacebefore", "1"}, {"q", "fontsize", "10"}});
  const MarkerFields record = sheet({{"p", "fontsize", "11"}, {"p", "bold", ""}, {"s", "fontsize", "14"}});
  EXPECT_EQ(compareMarkers(replay, record),
            (Lines{"Different markers: s", "Different markers only in the replay: q",
                   "Different fields in marker p: bold", "Different fields only in the replay in marker p: spacebefore",
                   "p/fontsize: 12 -> 11"}));
  EXPECT_TRUE(compareMarkers(replay, replay).empty());
}

TEST(DiffCompare, GivesAContextDiffLabelledTestAndResult) {
  std::string a = "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n";
  std::string b = "a\nB\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\n";
  EXPECT_EQ(diffcompare(a, b, "x.txt"),
            (Lines{"*** test/x.txt", "--- result/x.txt", "***************", "*** 1,5 ****", "  a", "! b", "  c", "  d",
                   "  e", "--- 1,5 ----", "  a", "! B", "  c", "  d", "  e", "***************", "*** 9,11 ****",
                   "--- 9,12 ----", "  i", "  j", "  k", "+ l"}));
  EXPECT_EQ(diffcompare("x\n", ""),
            (Lines{"*** test/UNK", "--- result/UNK", "***************", "*** 1 ****", "- x", "--- 0 ----"}));
  EXPECT_TRUE(diffcompare("same\r\nlines\n", "same\nlines").empty());  // line ends are not compared
}

}  // namespace
}  // namespace vellumix
