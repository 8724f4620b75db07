/*
 * Checks the settings search from counting matches to the rows shown, along with the level, list
 * height and dialog lookups. The functions keep no state between calls, so each test builds its
 * own small index and name map and the tests can run in any order. The level test relies on the
 * real minimal and basic lists, and its expected values change if the ids it uses move between
 * them.
 */
#include "vellumix/windowlogic/settingsearch.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(SettingsSearch, CountsOverlappingOccurrences) {
  const struct {
    std::string_view text, query;
    int n;
  } cases[] = {
      {"aaa", "aa", 2},  // overlapping
      {"margin margin", "margin", 2},
      {"margins", "gutter", 0},
      {"abc", "", 4},  // an empty query: once more than the length
      {"", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.query));
    EXPECT_EQ(countOccurrences(c.text, c.query), c.n);
  }
}

TEST(SettingsSearch, OrdersByScoreThenByFirstScoring) {
  const std::vector<SearchIndexEntry> index = {
      {"top margin", {"s_topmargin", 4}},
      {"the margin above the margin line", {"s_headerposition", 1}},  // tooltip: 2 x 1
      {"margin at the bottom", {"s_bottommargin", 4}},
      {"margin notes", {"c_nodisplayname", 4}},
      {"unrelated", {"c_hyphenate", 4}},
      {"gutter margin", {"s_pagegutter", 1}},
      {"gutter", {"s_pagegutter", 1}},
  };
  const std::map<std::string, std::string, std::less<>> names = {{"s_topmargin", "Top margin"},
                                                                 {"s_headerposition", "Header position"},
                                                                 {"s_bottommargin", "Bottom margin"},
                                                                 {"c_hyphenate", "Hyphenate"},
                                                                 {"s_pagegutter", "Gutter"}};
  // The title entries score 1 x 4 = 4 each and keep their index order, the tooltip scores 2 x 1 =
  // 2 and the gutter entry 1 x 1 = 1. "c_nodisplayname" also scores 4 but is dropped for want of a
  // name.
  EXPECT_EQ(searchSettings("margin", index, names),
            (std::vector<std::string>{"s_topmargin", "s_bottommargin", "s_headerposition", "s_pagegutter"}));
  // Two entries of the same widget match, and their scores add up to 2 in a single result.
  EXPECT_EQ(searchSettings("gutter", index, names), (std::vector<std::string>{"s_pagegutter"}));
  EXPECT_TRUE(searchSettings("nothing like it", index, names).empty());
}

TEST(SettingsSearch, LevelToRevealAndListHeight) {
  EXPECT_EQ(levelToReveal("c_mirrorpages", 2), 4);  // basic list
  // A current level above the basic list's 4 is kept, so revealing a widget does not lower the
  // level.
  EXPECT_EQ(levelToReveal("c_mirrorpages", 5), 5);
  EXPECT_EQ(levelToReveal("t_find", 1), 2);       // minimal list
  EXPECT_EQ(levelToReveal("c_hyphenate", 6), 6);  // neither: always 6
  EXPECT_EQ(levelToReveal("c_hyphenate", 2), 6);
  EXPECT_EQ(resultListHeight(0), 30);
  EXPECT_EQ(resultListHeight(3), 90);
  // Eight results are capped at seven rows, 7 x 30 = 210.
  EXPECT_EQ(resultListHeight(8), 210);
}

TEST(SettingsSearch, ResultRowsShowDisplayNamesOrOneRowForNoMatch) {
  const std::map<std::string, std::string, std::less<>> names = {{"s_topmargin", "Top margin"},
                                                                 {"c_hyphenate", "Hyphenate"}};
  EXPECT_EQ(findRows({"c_hyphenate", "s_topmargin"}, names, "No matches"),
            (std::vector<FindRow>{{"c_hyphenate", "Hyphenate"}, {"s_topmargin", "Top margin"}}));
  EXPECT_EQ(findRows({}, names, "No matches"), (std::vector<FindRow>{{"t_find", "No matches"}}));
}

TEST(SettingsSearch, DialogsOpenThroughTheirOpeners) {
  // The count is fixed here, so a dialog added to or taken from the table needs this number
  // changed too.
  EXPECT_EQ(dialogTriggers().size(), 14u);
  EXPECT_EQ(dialogOpener("dlg_password"), "onLockUnlockSavedConfig");
  EXPECT_EQ(dialogOpener("dlg_borders"), "onSBborderClicked");
  EXPECT_EQ(dialogOpener("dlg_configName"), "");  // holds settings but opens no other way
}

}  // namespace
}  // namespace vellumix
