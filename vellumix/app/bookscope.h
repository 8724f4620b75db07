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

}  // namespace vellumix
