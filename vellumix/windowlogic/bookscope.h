// Plain decisions of the window's book scope: the typed book list made
// tidy, the recent book lists, the chapter range as the fields are left,
// and the range buttons of the book chooser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumix {

// A typed book list made tidy: trimmed, accents taken off (decomposed, the
// non-spacing marks dropped), only A-Z, a-z, 0-9, "-", ":", ";", "," and
// blanks kept, runs of white space made one blank, upper-cased, and "-END"
// written "-end": "  mat-rev ; gén 1-3 " gives "MAT-REV ; GEN 1-3".
std::string normaliseBookList(std::string_view text);

// The recent book lists (newest first) after `entry` was used: a non-empty
// entry not yet among them goes first and at most `keep` stay; otherwise
// the lists are unchanged.
std::vector<std::string> addRecentBookList(std::vector<std::string> recent, const std::string& entry,
                                           std::size_t keep = 10);

// A chapter field's text as a whole number: the text is trimmed, the number
// rounded to the nearest whole, halves to the even neighbour ("2.5" 2,
// "3.5" 4); `empty` for an empty text or one that is no number.
int chapterNumber(std::string_view text, int empty);

struct ChapterRange {
  int from = 1;
  int to = 999;
  friend bool operator==(const ChapterRange&, const ChapterRange&) = default;
};
// The range when the start field is left.  `chapters`: the chosen book's
// chapter count (999 for a book without one), no value without a book or
// with the module scope.  The start (empty: 0) is at least 1 and at most
// the highest chapter (1 and 999 without a book); the end (empty: 999) is
// raised to the start when below it.
ChapterRange leaveStartChapter(std::string_view from, std::string_view to, std::optional<int> chapters);
// The range when the end field is left: with a book, an end above its
// chapter count becomes the count; otherwise an end below the start pulls
// the start down to it.
ChapterRange leaveEndChapter(std::string_view from, std::string_view to, std::optional<int> chapters);

// The range buttons of the book chooser, as half-open ranges of slots of
// the 125-slot book table.
enum class BookRange { All, OT, NT, DC, Extra };
struct SlotRange {
  int start = 0;
  int end = 0;  // excluded
  friend bool operator==(const SlotRange&, const SlotRange&) = default;
};
// All 0-125 (every slot, the last one, LAO, included), OT 0-39, NT 40-67,
// DC 67-85, Extra 85-124.
SlotRange bookRangeSlots(BookRange r);
// Whether a range button switches its books on: fewer of the range's books
// are chosen than the project has.
bool rangeSwitchesOn(int present, int chosen);

// What a range button does to the chooser's toggles.  `present` is the
// host's BooksPresent text (one "1" or "0" per slot of the book table);
// `toggles` the chooser's books (code, active).  The books of the range
// that the project has are counted from `present`, the chosen ones from
// `toggles`; the answer is whether every toggle of the range goes on or
// off, and which codes those are.
struct RangeToggle {
  bool on = false;
  std::vector<std::string> books;
  friend bool operator==(const RangeToggle&, const RangeToggle&) = default;
};
RangeToggle toggleRange(SlotRange range, std::string_view present,
                        const std::vector<std::pair<std::string, bool>>& toggles);

// A chapter field as it is typed: trimmed, cut at its first ".", only its
// digits kept ("12.5" gives "12", " 3a" gives "3").
std::string chapterDigits(std::string_view text);

// ---- the book chooser's look ----

// The chooser fills its grid column by column, this many books a column.
inline constexpr int kChooserRows = 13;
struct GridCell {
  int column = 0;
  int row = 0;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};
// Where the book at `index` (from 0, in the chooser's order) goes.
GridCell chooserCell(std::size_t index);
// The style class of a book's toggle for its group: "category-" + the group
// name in lower case with "_" made "-" + "-button" ("GEN":
// "category-pentateuch-button", "ZZZ": "category-default-button").
std::string bookToggleClass(std::string_view code);
// "#RRGGBB" with `by` (0 to 1) taken off each of red, green and blue, not
// below 0; no value for a text that is no such colour.
std::optional<std::string> darkerColour(std::string_view colour, double by);
// The style sheet of the chooser's toggles ("book-toggle-button" and each
// group's class): the group's background and text colour, a light border
// and round corners; bold on the chosen background when active; the
// background darkened by 0.05 under the pointer.
std::string bookToggleCss();
// The chosen books as the book list: in the display order of books (codes
// not in it last, in the order given), joined by blanks.
std::string chosenBookList(const std::vector<std::string>& codes);

// ---- the contents-table options ----

// What pressing one of the contents-table check boxes leads to.
struct TocChoice {
  bool switchOnToc1 = false;                  // none was on: c_usetoc1 goes on
  std::optional<std::string> thumbText;       // r_thumbText takes this member
  std::optional<bool> thumbChoiceSensitive;   // r_thumbText_toc3 and _zthumbtab
  friend bool operator==(const TocChoice&, const TocChoice&) = default;
};
TocChoice tocChoice(bool toc1, bool toc2, bool toc3, bool autoToC, bool thumbtabs);

}  // namespace vellumix
