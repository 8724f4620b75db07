/*
 * Checks the book tables against literal sizes, codes and positions, and the reference parser and
 * sort key against worked examples. The tables come from several hand-written lists, so the tests
 * also hold those lists against each other: a book added to one list alone shows up as a wrong
 * size, a shifted position or a missing group. The accessors share one read-only object, so the
 * tests do not depend on their order. refKey is tested first, then what refSort changes in its
 * result.
 */
#include "vellumix/services/utils_books.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

TEST(UtilsBooksTables, HaveTheirSizes) {
  // 125 slots less 22 fillers leave 103 codes. chaps adds one shared "ZZZ" entry (104), and books
  // drops FRT, XXM and XXS (100). bookcodes takes 90 codes from the first 99 slots and 13 from the
  // list of later ones.
  EXPECT_EQ(allbooks().size(), 125u);
  EXPECT_EQ(books().size(), 100u);
  EXPECT_EQ(chaps().size(), 104u);
  EXPECT_EQ(bookcodes().size(), 103u);
  EXPECT_EQ(booknumbers().size(), 103u);
  EXPECT_EQ(nonScriptureBooks().size(), 17u);
  EXPECT_EQ(_allbooks().size(), 103u);
  EXPECT_EQ(_allbkmap().size(), 103u);
  EXPECT_EQ(_hebOrder().size(), 39u);
  EXPECT_EQ(_bookCategories().size(), 13u);
  EXPECT_EQ(_categoryColors().size(), 14u);
  // The comparison covers the order too, which is slot order and so puts LJE after JUD.
  EXPECT_EQ(oneChbooks(), (std::vector<std::string>{"OBA", "PHM", "2JN", "3JN", "JUD", "LJE", "S3Y", "SUS",
                                                     "BEL", "MAN", "PS2", "LAO"}));
}

TEST(UtilsBooksTables, SlotsHoldTheHostBookNumbers) {
  // The index is one below the slot number. The cases sit at the edges of each run of fillers,
  // where a missing or extra "ZZZ" would shift everything behind it.
  const struct { std::size_t index; const char* code; } cases[] = {
      {0, "GEN"}, {38, "MAL"}, {39, "ZZZ"}, {40, "MAT"}, {66, "REV"}, {67, "TOB"}, {84, "PS2"},
      {85, "ZZZ"}, {93, "XXA"}, {99, "XXG"}, {100, "FRT"}, {103, "XXM"}, {104, "XXS"},
      {108, "INT"}, {113, "DAG"}, {114, "ZZZ"}, {124, "LAO"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(allbooks().at(c.index), c.code);
  }
  EXPECT_EQ(std::count(allbooks().begin(), allbooks().end(), "ZZZ"), 22);
}

TEST(UtilsBooksTables, BooksAndChaptersLeaveOutChapterlessBooks) {
  for (const char* code : {"ZZZ", "FRT", "XXM", "XXS"}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(books().contains(std::string(code)));
    EXPECT_EQ(chaps().at(std::string(code)), "0");
  }
  EXPECT_EQ(books().at("GEN"), 0);
  EXPECT_EQ(books().at("LAO"), 124);
  EXPECT_EQ(chaps().at("PSA"), "150");
  EXPECT_EQ(chaps().at("BAK"), "999");
  EXPECT_EQ(chaps().at("DAG"), "14");
  // In slot order.
  EXPECT_EQ(books().begin()->first, "GEN");
  // The map iterates in the order of insertion, so its two ends show that the slots were entered
  // from first to last.
  EXPECT_EQ(std::prev(books().end())->first, "LAO");
}

TEST(UtilsBooksTables, FileCodesAndBookNumbers) {
  // XXF and XXG lie on either side of the two-digit limit. Beyond them slot and book number part:
  // FRT is in slot 101 but has number 110.
  const struct { const char* code; const char* file; int number; } cases[] = {
      {"GEN", "01", 1},   {"MAL", "39", 39},  {"MAT", "41", 41},  {"PS2", "85", 85},
      {"XXA", "94", 94},  {"XXF", "99", 99},  {"XXG", "100", 100},  // XXG lies in slot 100
      {"FRT", "A0", 110}, {"BAK", "A1", 111}, {"OTH", "A2", 112}, {"INT", "A7", 117},
      {"CNC", "A8", 118}, {"GLO", "A9", 119}, {"TDX", "B0", 120}, {"NDX", "B1", 121},
      {"DAG", "B2", 122}, {"LAO", "C3", 133}, {"XXM", "101", 101}, {"XXS", "102", 102},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(bookcodes().at(c.code), c.file);
    EXPECT_EQ(booknumbers().at(c.code), c.number);
  }
  EXPECT_FALSE(bookcodes().contains("ZZZ"));
}

TEST(UtilsBooksBooknum, ReadsFileCodes) {
  const struct { const char* code; int want; } cases[] = {
      {"", 0}, {"A0", 110}, {"A7", 117}, {"A9", 119}, {"B2", 122}, {"C3", 133}, {"41", 41}, {"102", 102},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(booknum(c.code), c.want);
  }
  // "XY" fails as a decimal number, and "A" fails because no digit follows the letter.
  EXPECT_THROW_MSG(booknum("XY"), vellumix::InvalidValueError, "invalid book file code: 'XY'");
  EXPECT_THROW(booknum("A"), vellumix::InvalidValueError);
}

TEST(UtilsBooksTables, DisplayOrder) {
  const struct { const char* code; int pos; } cases[] = {
      {"FRT", 0}, {"INT", 1}, {"GEN", 2}, {"MAL", 40}, {"TOB", 41}, {"DAG", 59}, {"LAO", 60},
      {"MAT", 61}, {"REV", 87}, {"XXA", 88}, {"XXG", 94}, {"XXS", 95}, {"XXM", 96}, {"BAK", 102},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(_allbkmap().at(c.code), c.pos);
    EXPECT_EQ(allbkPosition(c.code), c.pos);
  }
  EXPECT_EQ(allbkPosition("ZZZ"), 103);
  EXPECT_EQ(allbkPosition("gen"), 103);
  // Index 7 would be RUT in slot order; here RUT stands later, after SNG, and 1SA moves up behind
  // JDG.
  EXPECT_EQ(_hebOrder()[7], "1SA");
  EXPECT_EQ(_hebOrder().back(), "2CH");
}

TEST(UtilsBooksTables, CategoriesAndColours) {
  EXPECT_EQ(bookCategory("GEN"), "Pentateuch");
  EXPECT_EQ(bookCategory("DAG"), "Deuterocanon");
  EXPECT_EQ(bookCategory("XXS"), "Unique_Extras");
  EXPECT_EQ(bookCategory("ZZZ"), "Default");
  EXPECT_EQ(_categoryColors().at("Acts"), (CategoryColors{"#E0F7FA", "#B2EBF2", "#000000"}));
  EXPECT_EQ(_categoryColors().at("Default"), (CategoryColors{"#FAFAFA", "#EAEAEA", "#000000"}));
  // Every book of the display order but none other has a group.
  std::size_t grouped = 0;
  // An equal total, together with a group for each displayed code, rules out both a code in two
  // groups and a grouped code that is not displayed.
  for (auto& [name, members] : _bookCategories()) grouped += members.size();
  EXPECT_EQ(grouped, _allbooks().size());
  for (auto& code : _allbooks()) EXPECT_NE(bookCategory(code), "Default") << code;
}

// Takes the fields in the order in which RefKey compares them, so info stands before the verse
// extra.
RefKey key(int bk, int c, int v, std::string glot, std::string info, std::string extra, std::string rest) {
  return {bk, c, v, glot, info, extra, rest};
}

TEST(UtilsBooksRefKey, ReadsReferenceTexts) {
  // FRT and "XYZ" both get 100: books leaves out the first and does not know the second. "hello
  // world" splits into "hel", "lo" and " world", because a glot letter must be a capital and the
  // second l is not.
  const struct { const char* text; RefKey want; } cases[] = {
      {"GEN 1:1", key(1, 1, 1, "", "", "", "")},
      {"GEN1:1", key(1, 1, 1, "", "", "", "")},
      {"MAT 5.3a", key(41, 5, 3, "", "", "a", "")},
      {"MATR 5.3a", key(41, 5, 3, "R", "", "a", "")},     // glot letter of a diglot
      {"JHN 3:16-18 extra text", key(44, 3, 16, "", "", "-18", " extra text")},
      {"ROM 3", key(46, 3, 0, "", "", "", "")},
      {"GEN", key(1, 0, 0, "", "", "", "")},
      {"XYZ 1:1", key(100, 1, 1, "", "", "", "")},
      {"mat 5:3", key(100, 5, 3, "", "", "", "")},
      {"FRT intro", key(100, 0, 0, "", "", "intro", "")},
      {"GEN intro", key(1, 0, 0, "", "", "intro", "")},
      {"", key(100, 0, 0, "", "", "", "")},
      {"hello world", key(100, 0, 0, "", "", "lo", " world")},  // any three non-digits are a code
      {"XXA 2:4*", key(94, 2, 4, "", "", "*", "")},
      {"BAK 1", key(102, 1, 0, "", "", "", "")},
      {"DAG 3:24", key(114, 3, 24, "", "", "", "")},
      {"LAO 1:1", key(125, 1, 1, "", "", "", "")},
      {"XXG 1:1", key(100, 1, 1, "", "", "", "")},
      {"EXO \u0663:\u0664", key(2, 3, 4, "", "", "", "")},  // Arabic-Indic digits
      {"a\nb", key(100, 0, 0, "", "", "", "")},               // a newline is a non-digit
      {"GEN 1:1 x\ny", key(100, 0, 0, "GEN 1:1 x\ny", "", "", "")},  // rest spans two lines
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refKey(c.text), c.want);
  }
  EXPECT_EQ(refKey("GEN 1:1", "b"), key(1, 1, 1, "", "b", "", ""));
}

TEST(UtilsBooksRefSort, PutsLabelsAfterAllBooks) {
  // refKey leaves the label with its book; the move to 100 happens in refSort alone.
  EXPECT_EQ(std::get<0>(refKey("GEN intro")), 1);
  EXPECT_EQ(refSort("GEN intro"), key(100, 0, 0, "", "", "intro", ""));
  EXPECT_EQ(refSort("GEN 1:1"), refKey("GEN 1:1"));
  EXPECT_EQ(refSort("GEN"), key(1, 0, 0, "", "", "", ""));

  std::vector<std::string> refs = {"GEN intro", "REV 22:21", "MAT 5:3b", "MAT 5:3a", "MATR 5:3", "GEN 10:1",
                                   "GEN 2:1", "LAO 1:1", "FRT intro"};
  // Chapters compare as numbers, so 2 precedes 10. MATR follows both MAT verses because the glot
  // letter is compared before the extra. The two labels have equal keys and keep their input
  // order, which needs stable_sort. LAO, in slot 125, comes after their 100.
  std::stable_sort(refs.begin(), refs.end(), [](auto& a, auto& b) { return refSort(a) < refSort(b); });
  EXPECT_EQ(refs, (std::vector<std::string>{"GEN 2:1", "GEN 10:1", "MAT 5:3a", "MAT 5:3b", "MATR 5:3",
                                            "REV 22:21", "GEN intro", "FRT intro",  // stable among equals
                                            "LAO 1:1"}));
}

TEST(UtilsBooksDediglotref, DropsTheGlotLetter) {
  EXPECT_EQ(dediglotref("MATR 5:3"), "MAT 5:3");
  // The code may begin with a digit, so the fourth character, L, is the glot letter here.
  EXPECT_EQ(dediglotref("1COL 2:1"), "1CO 2:1");
  EXPECT_EQ(dediglotref("MAT 5:3"), "MAT 5:3");
}

}  // namespace
}  // namespace vellumix
