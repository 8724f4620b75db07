// The program's one table of scripture book codes, everything derived from it,
// and the sort key that orders reference texts.
//
// All tables are built once, on first use (thread-safe), and are read-only
// afterwards; the references they return stay valid for the life of the
// process.  Two numberings exist side by side: the slot number (position in
// `allbooks` plus 1, used by `books` and `refKey`) and the host's book number
// (`booknumbers`, from the two-character file-name codes).  They differ for
// the peripheral books: FRT is slot 101 but book number 110.
//
// The markup library keeps its own, slightly different book table for
// ordering references; this one is the application's.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <stdexcept>  // used by orderedmap.h

#include "markweft/orderedmap.h"

namespace vellumix {

template <typename V>
using BookMap = markweft::OrderedMap<std::string, V>;

// The 125 book codes in slot order, fillers ("ZZZ") included: index i holds
// the book of slot i+1 (MAT at index 40).
const std::vector<std::string>& allbooks();
// Code to 0-based slot index, for books whose chapter count is not 0
// (fillers, FRT, XXM and XXS are absent); in slot order.  100 entries.
const BookMap<int>& books();
// Code to chapter count as text ("999" for peripheral books of any length,
// "0" for fillers, FRT, XXM and XXS).  104 entries.
const BookMap<std::string>& chaps();
// Codes of books with exactly one chapter, in slot order.
const std::vector<std::string>& oneChbooks();
// Code to the two-character code used in host file names ("01" GEN, "41"
// MAT, "A0" FRT, "100" XXG).  103 entries.
const BookMap<std::string>& bookcodes();
// Code to the host's book number, `booknum` of its `bookcodes` entry.
const BookMap<int>& booknumbers();
// The 17 peripheral (non-scripture) book codes.
const std::vector<std::string>& nonScriptureBooks();

// The display order of books: FRT, INT, Old Testament, deuterocanon, New
// Testament, extra books (103 codes).
const std::vector<std::string>& _allbooks();
// Code to its 0-based position in the display order (FRT 0, GEN 2, MAT 61).
const BookMap<int>& _allbkmap();
// Position in the display order; a code not in it sorts after all (103).
int allbkPosition(std::string_view code);
// The 39 books of the Hebrew Bible in Hebrew canon order.
const std::vector<std::string>& _hebOrder();

// Book groups of the book chooser, by name, with their member codes.
const BookMap<std::vector<std::string>>& _bookCategories();
// Code to its group name (only codes that are in a group).
const BookMap<std::string>& _bookToCategory();
// A code's group name, "Default" for a code in no group.
std::string bookCategory(std::string_view code);

// Colours ("#RRGGBB") of a group in the book chooser.
struct CategoryColors {
  std::string normal;   // background when not chosen
  std::string checked;  // background when chosen
  std::string text;     // text colour
  friend bool operator==(const CategoryColors&, const CategoryColors&) = default;
};
// Each group and "Default" to its colours (14 entries).
const BookMap<CategoryColors>& _categoryColors();

// Number of a two-character file-name code: "A0".."C9" are 100 plus ten times
// the letter's place in the alphabet plus the digit ("A7" 117, "C3" 133); any
// other code is a decimal number ("41", "101"); "" is 0.  Throws
// InvalidValueError for a code that is neither.
int booknum(std::string_view code);

// Sort key of a reference text, compared field by field: book slot number
// (100 for no known book), chapter, verse, glot letter (the capital right
// after the book code, as R in "MATR 5:3"), the caller's tie-break `info`,
// the verse extra ("a", "-18", "*"), and the rest from the first blank after
// it (with that blank).  Missing chapter or verse count as 0.
using RefKey = std::tuple<int, int, int, std::string, std::string, std::string, std::string>;
RefKey refKey(std::string_view r, std::string_view info = "");
// As refKey, but a text with neither chapter nor verse and a non-empty verse
// extra (a label such as "GEN intro") gets book number 100, so it sorts after
// all scripture books.
RefKey refSort(std::string_view r, std::string_view info = "");
// The reference text with the glot letter removed ("MATR 5:3" -> "MAT 5:3").
std::string dediglotref(std::string_view r);

}  // namespace vellumix
