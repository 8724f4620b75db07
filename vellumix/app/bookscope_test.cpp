/*
 * Checks the book scope functions through tables of typed input and expected results. They are
 * pure functions, so no window or fixture is needed, and the cases do not depend on each other.
 */
#include "vellumix/app/bookscope.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(BookScope, TypedBookListsAreMadeTidy) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  mat-rev ; gén 1-3 ", "MAT-REV ; GEN 1-3"},
      {"GEN-end", "GEN-end"},
      {"gen-end", "GEN-end"},
      {"rut\t\t1:1-4:22,  jon", "RUT 1:1-4:22, JON"},
      {"mat!? (1)", "MAT 1"},
      {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(normaliseBookList(in), out) << in;
}

TEST(BookScope, RecentBookListsKeepTheTenNewest) {
  std::vector<std::string> recent;
  // Eleven entries are one more than the default limit of ten, so "GEN 1" drops off the end.
  for (int i = 1; i <= 11; ++i) recent = addRecentBookList(recent, "GEN " + std::to_string(i));
  ASSERT_EQ(recent.size(), 10u);
  EXPECT_EQ(recent.front(), "GEN 11");
  EXPECT_EQ(recent.back(), "GEN 2");
  // A list already there, and an empty one, change nothing.
  EXPECT_EQ(addRecentBookList(recent, "GEN 5"), recent);
  EXPECT_EQ(addRecentBookList(recent, ""), recent);
}

TEST(BookScope, ChapterRangeWhenTheFieldsAreLeft) {
  struct Case {
    std::string_view from, to;
    std::optional<int> chapters;
    ChapterRange start, end;  // leaving the start field, the end field
  };
  // The first two rows show halves going to the even neighbour. With "5" and "0" the field left
  // last wins: leaving the start raises the end to 5, leaving the end pulls the start to 0. The
  // "x" is no number and reads as 0, which only leaving the start lifts to 1.
  const Case cases[] = {
      {"2.5", "", 50, {2, 999}, {2, 50}},
      {"3.5", "10", 50, {4, 10}, {4, 10}},
      {"60", "", 50, {50, 999}, {60, 50}},
      {"5", "0", 50, {5, 5}, {0, 0}},
      {"", "", std::nullopt, {1, 999}, {0, 999}},
      {"7", "3", std::nullopt, {1, 3}, {3, 3}},
      {"x", "150", 150, {1, 150}, {0, 150}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + std::string(c.to));
    EXPECT_EQ(leaveStartChapter(c.from, c.to, c.chapters), c.start);
    // Both calls get the same typed texts; the result of the first is not fed into the second.
    EXPECT_EQ(leaveEndChapter(c.from, c.to, c.chapters), c.end);
  }
}

TEST(BookScope, RangeButtonsAndAllChoosesEverySlot) {
  EXPECT_EQ(bookRangeSlots(BookRange::All), (SlotRange{0, 125}));  // the last slot (LAO) too
  EXPECT_EQ(bookRangeSlots(BookRange::OT), (SlotRange{0, 39}));
  EXPECT_EQ(bookRangeSlots(BookRange::NT), (SlotRange{40, 67}));
  EXPECT_EQ(bookRangeSlots(BookRange::DC), (SlotRange{67, 85}));
  EXPECT_EQ(bookRangeSlots(BookRange::Extra), (SlotRange{85, 124}));
  // 27 New Testament books present, 26 chosen: the button chooses all; with
  // all 27 chosen it clears them.
  EXPECT_TRUE(rangeSwitchesOn(27, 26));
  EXPECT_FALSE(rangeSwitchesOn(27, 27));
  // With no books present there is nothing to switch on.
  EXPECT_FALSE(rangeSwitchesOn(0, 0));
}

}  // namespace
}  // namespace vellumix
