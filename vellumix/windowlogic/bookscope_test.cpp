/*
 * Checks the book-scope decisions on literal inputs, without a window. Most tests are tables of
 * input and wanted result, so a new rule is usually one more row. The range-button test instead
 * builds its own presence text and toggle list from the shared book table, and changes that list
 * between steps, so its checks depend on their order. The style sheet test looks for single rules
 * inside the sheet, so other rules may stand around them.
 */
#include "vellumix/windowlogic/bookscope.h"

#include <gtest/gtest.h>

#include "vellumix/services/utils_books.h"

namespace vellumix {
namespace {

TEST(BookScope, TypedBookListsAreMadeTidy) {
  // In "GEN-end" the whole text is upper-cased first and "-END" is then put back to "-end", so
  // both spellings meet in one form. In "mat!? (1)" the dropped characters leave the single blank
  // between the word and the number.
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
  // Eleven different entries go in one at a time, each call taking the list the last one gave. The
  // eleventh pushes out "GEN 1", so "GEN 2" is the oldest left.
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
  // Each row is run twice from the same field texts, once per field left; the second result does
  // not build on the first. With "60" and an empty end in a book of 50 chapters, leaving the start
  // gives 50 to 999, while leaving the end only cuts 999 to 50 and keeps the start at 60. With "5"
  // and "0", leaving the start raises the end to 5, and leaving the end pulls the start down to 0.
  // The eleven-digit start shows that a huge number is held at 1000000000 instead of overflowing.
  const Case cases[] = {
      {"2.5", "", 50, {2, 999}, {2, 50}},
      {"3.5", "10", 50, {4, 10}, {4, 10}},
      {"60", "", 50, {50, 999}, {60, 50}},
      {"5", "0", 50, {5, 5}, {0, 0}},
      {"", "", std::nullopt, {1, 999}, {0, 999}},
      {"7", "3", std::nullopt, {1, 3}, {3, 3}},
      {"x", "150", 150, {1, 150}, {0, 150}},
      {"55555555555", "", 50, {50, 999}, {1000000000, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + std::string(c.to));
    EXPECT_EQ(leaveStartChapter(c.from, c.to, c.chapters), c.start);
    EXPECT_EQ(leaveEndChapter(c.from, c.to, c.chapters), c.end);
  }
}

// The end of a range is excluded, so slot 39 belongs to neither OT nor NT, and slot 124 is reached
// by All alone.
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
  // A range without present books compares 0 with 0, so the button does not switch on.
  EXPECT_FALSE(rangeSwitchesOn(0, 0));
}

TEST(BookScope, RangeButtonsCountPresentBooksAndActiveToggles) {
  const auto& slots = allbooks();
  // One character per slot, so an index into the table is also an index into this text.
  std::string present(slots.size(), '0');
  std::vector<std::pair<std::string, bool>> toggles;
  for (int i = 40; i < 67; ++i) {  // the New Testament, all present, all but REV chosen
    // The presence text and the toggles have to be filled together: the button compares a count
    // from the one with a count from the other. Here that is 27 present against 26 chosen.
    present[i] = '1';
    toggles.emplace_back(slots[i], slots[i] != "REV");
  }
  // GEN and LAO lie outside the NT slots; they must not show up in the NT answer, whose list stays
  // at 27 books.
  toggles.emplace_back("GEN", true);
  present[0] = '1';
  toggles.emplace_back("LAO", false);
  present[124] = '1';
  RangeToggle nt = toggleRange(bookRangeSlots(BookRange::NT), present, toggles);
  EXPECT_TRUE(nt.on);
  // The list names every toggle of the range, also the 26 that are already on, not just the one
  // that would change.
  EXPECT_EQ(nt.books.size(), 27u);
  EXPECT_EQ(nt.books.front(), "MAT");
  for (auto& t : toggles) t.second = true;
  EXPECT_FALSE(toggleRange(bookRangeSlots(BookRange::NT), present, toggles).on);
  // "All" reaches LAO in the last slot; "Extra" does not.
  toggles.back().second = false;
  RangeToggle all = toggleRange(bookRangeSlots(BookRange::All), present, toggles);
  EXPECT_TRUE(all.on);
  EXPECT_EQ(all.books.back(), "LAO");
  EXPECT_EQ(toggleRange(bookRangeSlots(BookRange::Extra), present, toggles).books, std::vector<std::string>{});
}

TEST(BookScope, ChapterFieldsKeepDigitsBeforeTheFirstDot) {
  // The cut at the dot comes before the digits are picked: "1.2.3" gives "1", not "123", and ".5"
  // gives nothing. A blank between digits does not end the number, so "1 0" gives "10".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" 12.5", "12"}, {"3a", "3"}, {"1.2.3", "1"}, {".5", ""}, {"", ""}, {"x", ""}, {"1 0", "10"}};
  for (auto [in, out] : cases) EXPECT_EQ(chapterDigits(in), out) << in;
}

TEST(BookScope, ChooserGridAndGroupClasses) {
  EXPECT_EQ(chooserCell(0), (GridCell{0, 0}));
  EXPECT_EQ(chooserCell(12), (GridCell{0, 12}));
  EXPECT_EQ(chooserCell(13), (GridCell{1, 0}));
  // 27 is two full columns of 13 and one more, so column 2, row 1.
  EXPECT_EQ(chooserCell(27), (GridCell{2, 1}));
  const std::pair<std::string_view, std::string_view> classes[] = {
      {"GEN", "category-pentateuch-button"},        {"1SA", "category-ot-historical-button"},
      {"MAL", "category-minor-prophets-button"},    {"ACT", "category-acts-button"},
      {"JUD", "category-general-epistles-button"},  {"LAO", "category-deuterocanon-button"},
      {"XXM", "category-unique-extras-button"},     {"ZZZ", "category-default-button"},
  };
  for (auto [code, cls] : classes) EXPECT_EQ(bookToggleClass(code), cls) << code;
}

TEST(BookScope, ChooserStyleSheet) {
  // 0.05 of 255 is 12.75: E3 is 227, less 12.75 is 214.25, written D6.
  EXPECT_EQ(darkerColour("#E3F2FD", 0.05), "#D6E5F0");
  EXPECT_EQ(darkerColour("#050000", 0.05), "#000000");  // not below 0
  EXPECT_EQ(darkerColour("blue", 0.05), std::nullopt);
  EXPECT_EQ(darkerColour("#E3F2FG", 0.05), std::nullopt);
  const std::string css = bookToggleCss();
  EXPECT_NE(css.find(".book-toggle-button.category-pentateuch-button { background-image: none; background-color: "
                     "#E3F2FD; color: #000000; border: 1px solid #D0D0D0; border-radius: 3px; }"),
            std::string::npos)
      << css;
  EXPECT_NE(css.find(".book-toggle-button.category-pentateuch-button:checked { background-color: #BBDEFB; "
                     "font-weight: bold; border-color: #909090; }"),
            std::string::npos);
  EXPECT_NE(css.find(".book-toggle-button.category-default-button:hover { background-color: #EDEDED; }"),
            std::string::npos);
}

TEST(BookScope, ChosenBooksInDisplayOrder) {
  // XYZ and ABC are not in the display order, so they follow in the order given and are not
  // sorted.
  EXPECT_EQ(chosenBookList({"MAT", "GEN", "TOB", "XYZ", "INT", "ABC"}), "INT GEN TOB MAT XYZ ABC");
  EXPECT_EQ(chosenBookList({}), "");
}

TEST(BookScope, ContentsTableOptions) {
  struct Case {
    bool toc1, toc2, toc3, autoToC, thumbtabs;
    TocChoice want;
  };
  // An unset member means that the window leaves that control as it is. The second row, with
  // automatic contents and thumb tabs but without the third table, is the one that sets a text;
  // the last row, without thumb tabs, changes nothing.
  const Case cases[] = {
      {false, false, false, false, false, {true, std::nullopt, true}},
      {true, false, false, true, true, {false, "zthumbtab", false}},
      {false, false, true, true, true, {false, std::nullopt, true}},
      {true, false, false, true, false, {false, std::nullopt, std::nullopt}},
  };
  // The five flags are printed as digits, so "10011" in a failure names the second row.
  for (const auto& c : cases)
    EXPECT_EQ(tocChoice(c.toc1, c.toc2, c.toc3, c.autoToC, c.thumbtabs), c.want)
        << c.toc1 << c.toc2 << c.toc3 << c.autoToC << c.thumbtabs;
}

}  // namespace
}  // namespace vellumix
