/*
 * Runs the page and issue functions of the preview on small literal inputs and compares whole
 * results, so a change in order, clamping or markup shows up at once. Folios and page indexes are
 * given different values wherever both occur, which makes a mix-up of the two fail. Where a
 * function has many input shapes, a local table of cases feeds one loop. The seek test is a
 * sequence instead: its calls share one position, so their order matters.
 */
#include "vellumix/output/pagenav.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vellumix::pagenav {
namespace {

TEST(PageNav, SpreadsPairEvenWithOddPages) {
  struct Case {
    int index, numpages;
    bool rtl;
    std::vector<int> want;
  } cases[] = {
      {1, 10, false, {1}},         {2, 10, false, {2, 3}}, {3, 10, false, {2, 3}},  {9, 10, false, {8, 9}},
      {10, 10, false, {10}},       // a last even page stands alone
      {10, 11, false, {10, 11}},   {11, 11, false, {10, 11}},
      {5, 10, true, {5, 4}},       // right to left: the higher page first
      {1, 1, true, {1}},
  };
  for (const Case& c : cases) {
    // The loop reports the same source place for every row, so the trace tells which index and
    // page count failed.
    SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.numpages));
    EXPECT_EQ(get_spread(c.index, c.numpages, c.rtl), c.want);
  }
}

TEST(PageNav, FoliosAndIndexesMapBothWays) {
  // Twelve pages printed -1, 0, 1, ..., 10.
  std::vector<int> folios(12);
  // The folio is the page index minus 2 here, so index 7 carries folio 5, and folio 11 would need
  // a thirteenth page.
  std::iota(folios.begin(), folios.end(), -1);
  PageNumbers pn(folios);
  EXPECT_EQ(pn.indexOf(5), 7);
  EXPECT_EQ(pn.indexOf(11), std::nullopt);
  EXPECT_EQ(pn.folioOf(7), 5);
  EXPECT_EQ(pn.folioOf(13), 13);
  EXPECT_EQ(pn.closest(20), 10);
  EXPECT_EQ(pn.closest(4), 4);
  EXPECT_EQ(pn.minmax(12), std::tuple(-1, 10, 12));

  // A repeated folio keeps its first page; the last folio is the last to appear.
  PageNumbers rep({1, 2, 2, 3, 1});
  EXPECT_EQ(rep.indexOf(2), 2);
  // The last page carries 1, but by first appearance the order is 1, 2, 3, so the middle value is
  // 3. Five pages hold three distinct folios.
  EXPECT_EQ(rep.minmax(5), std::tuple(1, 3, 3));
  // Equally near folios: the first to appear wins.
  EXPECT_EQ(PageNumbers({10, 4, 6}).closest(5), 4);

  PageNumbers none;
  EXPECT_EQ(none.minmax(7), std::tuple(0, 7, 7));
  EXPECT_EQ(none.closest(20), 20);
}

TEST(PageNav, IssueListFollowsTheSwitchesAndHoldsIndexes) {
  // Folios start at 3 on page 1: underfilled folio 5 is page index 3.
  PageNumbers pn({3, 4, 5, 6, 7, 8});
  // Folio 40 is not among 3 to 8 and drops out when the folios are known. The other three lists
  // are page indexes already and pass unmapped.
  IssueSources src{.underfilled = {5, 40}, .spaces = {2}, .collisions = {6}, .rivers = {2, 4}};
  struct Case {
    IssueSwitches on;
    std::vector<int> want;
  } cases[] = {
      {{}, {3}},                                                  // analysis off: only underfilled pages
      {{.layoutAnalysis = true}, {}},                             // on, nothing chosen
      {{.layoutAnalysis = true, .unbalanced = true}, {3}},
      {{.layoutAnalysis = true, .collisions = true, .whitespace = true}, {2, 6}},
      {{.layoutAnalysis = true, .unbalanced = true, .collisions = true, .whitespace = true, .rivers = true},
       {2, 3, 4, 6}},
  };
  // In the last row page 2 has both wide spaces and rivers, yet is expected once.
  for (const Case& c : cases) EXPECT_EQ(issueIndexes(src, c.on, pn), c.want);
  // Without folios an underfilled page number is the index.
  EXPECT_EQ(issueIndexes(src, {}, PageNumbers()), (std::vector<int>{5, 40}));
}

TEST(PageNav, SeekStepsThroughIssuesAndStaysAtTheEnds) {
  const std::vector<int> issues{3, 8, 15};
  int pos = 0;
  // The first issue above 8 is 15, at place 2. The next calls start from the place this one leaves
  // behind.
  EXPECT_EQ(seek(issues, 8, true, pos), 15);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(seek(issues, 15, true, pos), 15);  // no further issue: stays
  EXPECT_EQ(seek(issues, 8, false, pos), 3);
  EXPECT_EQ(seek(issues, 1, false, pos), 3);
  // A position left from a longer list is clamped.
  pos = 9;
  EXPECT_EQ(seek(issues, 20, false, pos), 15);
  pos = 9;
  // 9 is clamped to 2, the last place. No issue lies above 20, so the clamped place itself gives
  // the answer.
  EXPECT_EQ(seek(issues, 20, true, pos), 15);
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(seek({}, 1, true, pos), std::nullopt);
}

TEST(PageNav, SeekButtonsSensitivity) {
  const std::vector<int> issues{3, 8};
  struct Case {
    int current;
    bool mirrored;
    std::pair<bool, bool> want;  // previous, next
  } cases[] = {
      {1, false, {false, true}},  {3, false, {false, true}}, {5, false, {true, true}},
      {8, false, {true, false}},  {10, false, {true, false}},
      {5, true, {true, true}},    {8, true, {false, true}},  {3, true, {true, false}},
  };
  // At page 8 nothing lies ahead, so only the previous button is live; mirroring swaps the pair
  // and leaves only the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    EXPECT_EQ(seekSensitivity(issues, c.current, 10, c.mirrored), c.want);
  }
  EXPECT_EQ(seekSensitivity({}, 5, 10, false), std::pair(false, false));
}

TEST(PageNav, TooltipListsAWindowOfElevenAroundTheCurrentPage) {
  std::vector<int> issues(20);
  std::iota(issues.begin(), issues.end(), 1);
  PageNumbers pn;
  TooltipData d{.issues = &issues, .current = 10};
  std::string want = "Locate next issue page.\n...";
  for (int p = 5; p <= 15; ++p) want += "  " + std::string(p == 10 ? "&lt;<b>10</b>&gt;" : "<b>" + std::to_string(p) + "</b>");
  want += "  ... (of 20)";
  EXPECT_EQ(seekTooltip("next", d, pn), want);

  d.current = 1;
  std::string head = seekTooltip("previous", d, pn);
  // 49 characters are the heading with its line break (28), the marked page 1 (16) and the start
  // of the next entry (5), so a leading "..." would fail here.
  EXPECT_EQ(head.substr(0, 49), "Locate previous issue page.\n&lt;<b>1</b>&gt;  <b>");
  EXPECT_EQ(head.find("..."), head.rfind("..."));  // only after
}

TEST(PageNav, TooltipColoursShowFolios) {
  const std::vector<int> issues{1, 2, 3, 4, 5};
  PageNumbers pn({11, 12, 13, 14, 15});
  // Page 5 has wide spaces and a collision and must come out red: the collision colour wins over
  // the others.
  TooltipData d{.issues = &issues, .spaces = {2, 3, 5}, .collisions = {5}, .rivers = {3, 4}, .current = 1};
  EXPECT_EQ(seekTooltip("next", d, pn),
            "Locate next issue page.\n&lt;<b>11</b>&gt;  <span foreground='lightblue'><b>12</b></span>  "
            "<span foreground='lightgreen'><b>13</b></span>  <span foreground='yellow'><b>14</b></span>  "
            "<span foreground='red'><b>15</b></span>");
  d.reversed = true;
  // The heading and its line break take 24 characters, so the part compared begins at the first
  // listed page, now the last issue.
  EXPECT_EQ(seekTooltip("next", d, pn).substr(24, 44), "<span foreground='red'><b>15</b></span>  <sp");
  // A default TooltipData has a null issue list, which must read like a list without issues.
  EXPECT_EQ(seekTooltip("previous", TooltipData{}, pn), "Locate previous issue page.\n(None identified)");
}

TEST(PageNav, PageButtonTooltipsMirror) {
  EXPECT_EQ(mirroredTooltip("First page", "first", "last"), "Last page");
  EXPECT_EQ(mirroredTooltip("Next page", "next", "previous"), "Previous page");
  EXPECT_EQ(mirroredTooltip("Next page", "next", "next"), "Next page");
}

}  // namespace
}  // namespace vellumix::pagenav
