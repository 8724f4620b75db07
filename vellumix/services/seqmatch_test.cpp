/*
 * Checks the matcher and the line differ against results written out in full. Most tests loop over
 * a table of inputs and expected values, with a trace naming the row that failed. The strings are
 * short enough to follow by hand, except where 199 or 200 items are needed to reach either side of
 * the popularity rule. The PrintTo overloads make failed comparisons readable.
 */
#include "vellumix/services/seqmatch.h"

#include <ostream>
#include <string>
#include <vector>

#include "support/testsupport.h"

namespace vellumix {

// GoogleTest finds these overloads by argument-dependent lookup, so they have to live in the
// namespace of the types they print.
void PrintTo(const MatchingBlock& m, std::ostream* os) { *os << "(" << m.a << "," << m.b << "," << m.size << ")"; }

void PrintTo(const Opcode& op, std::ostream* os) {
  // Indexed by the enum's value, so the order must follow the declaration of OpTag.
  static const char* names[] = {"equal", "replace", "delete", "insert"};
  *os << names[static_cast<int>(op.tag)] << "(" << op.a1 << "," << op.a2 << "," << op.b1 << "," << op.b2 << ")";
}

void PrintTo(const DiffLine& l, std::ostream* os) {
  // Same order as LineMark: unchanged, removed, inserted.
  static const char* marks[] = {"  ", "- ", "+ "};
  *os << marks[static_cast<int>(l.mark)] << l.text;
}

}  // namespace vellumix

namespace {

using vellumix::DiffLine;
using vellumix::LineMark;
using vellumix::MatchingBlock;
using vellumix::Opcode;
using vellumix::OpTag;
using vellumix::SequenceMatcher;

// Both strings go through one `of` call, which is what gives equal characters the same symbol on
// both sides.
SequenceMatcher chars(const std::string& a, const std::string& b) { return SequenceMatcher::of(a, b); }

// `head` followed by `count` copies of `fill`.
std::string padded(const std::string& head, char fill, std::size_t count) { return head + std::string(count, fill); }

// In "ab" against "ba" both letters match with length 1, and "a" wins because it comes first in a.
// In "xay" against "aa" the one "a" fits b[0] and b[1], and b[0] wins. With nothing in common the
// result keeps the start of both ranges and size 0.
TEST(Seqmatch, LongestMatchTakesTheEarliestOfEqualLength) {
  const struct {
    std::string a, b;
    MatchingBlock want;
  } cases[] = {
      {" abcd", "abcd abcd", {0, 4, 5}},
      {"ab", "ba", {0, 1, 1}},  // earliest in the first sequence
      {"xay", "aa", {1, 0, 1}},  // then earliest in the second
      {"abc", "xyz", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(chars(c.a, c.b).findLongestMatch(0, c.a.size(), 0, c.b.size()), c.want);
  }
}

TEST(Seqmatch, MatchingBlocksEndWithTheSentinel) {
  // "ab" and "cd" tie at length 2, so "ab" is taken first and "cd" is found in the piece to its
  // right. The closing block carries the two lengths, 5 and 4.
  auto m = chars("abxcd", "abcd");
  EXPECT_EQ(m.matchingBlocks(), (std::vector<MatchingBlock>{{0, 0, 2}, {3, 2, 2}, {5, 4, 0}}));
  EXPECT_EQ(chars("", "").matchingBlocks(), (std::vector<MatchingBlock>{{0, 0, 0}}));
}

// In the first row the blocks are (1,0,2), (4,3,2) and the closing (6,6,0); the gaps before them
// give the delete of "q", the replace of "x" by "y" and the insert of "f". In the rows of 200
// items "a" occurs three times, just within the limit of 3, so it stays indexed.
TEST(Seqmatch, Opcodes) {
  const struct {
    std::string a, b;
    std::vector<Opcode> want;
  } cases[] = {
      {"qabxcd",
       "abycdf",
       {{OpTag::Delete, 0, 1, 0, 0},
        {OpTag::Equal, 1, 3, 0, 2},
        {OpTag::Replace, 3, 4, 2, 3},
        {OpTag::Equal, 4, 6, 3, 5},
        {OpTag::Insert, 6, 6, 5, 6}}},
      {"ab", "ba", {{OpTag::Insert, 0, 0, 0, 1}, {OpTag::Equal, 0, 1, 1, 2}, {OpTag::Delete, 1, 2, 2, 2}}},
      {"", "xy", {{OpTag::Insert, 0, 0, 0, 2}}},
      {"same", "same", {{OpTag::Equal, 0, 4, 0, 4}}},
      // Second sequence of 200 items: "b" occurs 197 times, more than
      // 200/100 + 1, so it anchors nothing; the one "a" does.
      {"bbbbba",
       padded("aaa", 'b', 197),
       {{OpTag::Delete, 0, 5, 0, 0}, {OpTag::Equal, 5, 6, 0, 1}, {OpTag::Insert, 6, 6, 1, 200}}},
      // A match found through "a" still takes in the popular "b" after it.
      {"bbaaab",
       padded("aaa", 'b', 197),
       {{OpTag::Delete, 0, 2, 0, 0}, {OpTag::Equal, 2, 6, 0, 4}, {OpTag::Insert, 6, 6, 4, 200}}},
      // 199 items: no item is popular, so the run of "b" is the longest block.
      {"bbbbba",
       padded("aaa", 'b', 196),
       {{OpTag::Insert, 0, 0, 0, 3}, {OpTag::Equal, 0, 5, 3, 8}, {OpTag::Replace, 5, 6, 8, 199}}},
  };
  for (const auto& c : cases) {
    // Cuts the padded strings of about 200 characters down to a readable trace.
    SCOPED_TRACE(c.a + " | " + c.b.substr(0, 12));
    EXPECT_EQ(chars(c.a, c.b).opcodes(), c.want);
  }
}

// "abcd" and "bcde" share the block "bcd": 2 × 3 / 8 = 0.75. "ab" and "ba" share a block of one
// item, 2 × 1 / 4 = 0.5, while counting without order finds both letters. For "abc" and "a" the
// lengths alone already give 2 × 1 / 4.
TEST(Seqmatch, Ratios) {
  const struct {
    std::string a, b;
    double ratio, quick, realQuick;
  } cases[] = {
      {"abcd", "bcde", 0.75, 0.75, 1.0},
      {"ab", "ba", 0.5, 1.0, 1.0},  // quick ratio ignores order
      {"abc", "a", 0.5, 0.5, 0.5},
      {"", "", 1.0, 1.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    auto m = chars(c.a, c.b);
    EXPECT_DOUBLE_EQ(m.ratio(), c.ratio);
    EXPECT_DOUBLE_EQ(m.quickRatio(), c.quick);
    EXPECT_DOUBLE_EQ(m.realQuickRatio(), c.realQuick);
  }
}

TEST(Seqmatch, ReplacingOneSideKeepsTheOther) {
  SequenceMatcher cp({'a', 'b'}, {'b', 'c'});
  EXPECT_DOUBLE_EQ(cp.ratio(), 0.5);
  // The ratio was cached by the call before, so this gives 1.0 only if setSeq1 drops the blocks.
  cp.setSeq1({'b', 'c'});
  EXPECT_DOUBLE_EQ(cp.ratio(), 1.0);
  // "c" moves from position 1 to position 0 of b, so the expected steps also need a rebuilt index.
  cp.setSeq2({'c'});
  EXPECT_EQ(cp.opcodes(), (std::vector<Opcode>{{OpTag::Delete, 0, 1, 0, 0}, {OpTag::Equal, 1, 2, 0, 1}}));
}

std::vector<std::string> lines(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// In the second row "three" and "tree" pair first, at 2 × 5 / 11 = 0.91 with the line end counted.
// The lines before them are then compared again, where "one" and "ore" reach exactly 0.75 and
// still pair, leaving "two" as removed. In the "line ends count" row, "b" and "b\n" reach only 2 ×
// 1 / 3, so they are listed as a plain replacement.
TEST(SeqmatchDiffLines, MarksEveryLine) {
  const struct {
    const char* note;
    std::vector<std::string> a, b;
    std::vector<DiffLine> want;
  } cases[] = {
      {"deleted and appended lines",
       lines({"a\n", "b\n", "c\n"}),
       lines({"a\n", "c\n", "d\n"}),
       {{LineMark::Unchanged, "a\n"}, {LineMark::Removed, "b\n"}, {LineMark::Unchanged, "c\n"}, {LineMark::Inserted, "d\n"}}},
      {"similar lines side by side",
       lines({"one\n", "two\n", "three\n"}),
       lines({"ore\n", "tree\n", "emu\n"}),
       {{LineMark::Removed, "one\n"},
        {LineMark::Inserted, "ore\n"},
        {LineMark::Removed, "two\n"},
        {LineMark::Removed, "three\n"},
        {LineMark::Inserted, "tree\n"},
        {LineMark::Inserted, "emu\n"}}},
      {"a block without a similar pair, fewer new lines: new lines first",
       lines({"abc\n", "def\n"}),
       lines({"xyz\n"}),
       {{LineMark::Inserted, "xyz\n"}, {LineMark::Removed, "abc\n"}, {LineMark::Removed, "def\n"}}},
      {"a block without a similar pair, as many new lines: old lines first",
       lines({"abc\n"}),
       lines({"xyz\n"}),
       {{LineMark::Removed, "abc\n"}, {LineMark::Inserted, "xyz\n"}}},
      {"line ends count",
       lines({"a\n", "b"}),
       lines({"a\n", "b\n"}),
       {{LineMark::Unchanged, "a\n"}, {LineMark::Removed, "b"}, {LineMark::Inserted, "b\n"}}},
      {"nothing at all", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(vellumix::diffLines(c.a, c.b), c.want);
  }
}

TEST(SeqmatchDiffLines, TheWellKnownExample) {
  auto a = lines({"  1. Beautiful is better than ugly.\n", "  2. Explicit is better than implicit.\n",
                  "  3. Simple is better than complex.\n", "  4. Complex is better than complicated.\n"});
  auto b = lines({"  1. Beautiful is better than ugly.\n", "  3.   Simple is better than complex.\n",
                  "  4. Complicated is better than complex.\n", "  5. Flat is better than nested.\n"});
  // a[2] and b[1] differ by two spaces and pair first; a[1] is left over before them. Comparing
  // the rest again pairs a[3] with b[2] and leaves b[3] as inserted.
  std::vector<DiffLine> want = {
      {LineMark::Unchanged, a[0]}, {LineMark::Removed, a[1]}, {LineMark::Removed, a[2]},  {LineMark::Inserted, b[1]},
      {LineMark::Removed, a[3]},   {LineMark::Inserted, b[2]}, {LineMark::Inserted, b[3]},
  };
  EXPECT_EQ(vellumix::diffLines(a, b), want);
}

TEST(SeqmatchDiffLines, PopularLinesPairUpOnlyAsALastResort) {
  // 200 equal lines are all popular: nothing anchors, the whole is one
  // replaced block, and with no similar pair in it the first identical pair
  // is put side by side.
  std::vector<std::string> b(200, "p\n");
  auto got = vellumix::diffLines(lines({"x\n", "p\n", "y\n"}), b);
  std::vector<DiffLine> want = {{LineMark::Removed, "x\n"}, {LineMark::Unchanged, "p\n"}, {LineMark::Removed, "y\n"}};
  // After the identical pair, "y" faces the other 199 lines. "y\n" and "p\n" are only 0.5 alike,
  // so that block is written plainly, with the shorter removed side first.
  want.insert(want.end(), 199, DiffLine{LineMark::Inserted, "p\n"});
  EXPECT_EQ(got, want);
}

TEST(SeqmatchDiffLines, ComparesCodePointsNotBytes) {
  // In code points "éa\n" and "éb\n" are 2 × 2 / 6 = 0.67 alike, too little
  // to pair them; their bytes would be 2 × 3 / 8 = 0.75 alike.
  auto got = vellumix::diffLines(lines({"\xC3\xA9" "a\n", "z\n"}), lines({"\xC3\xA9" "b\n"}));
  // The extra "z" makes the new side the shorter one, so an unpaired block starts with the
  // inserted line, whereas a pair would start with the removed one. The literals are split because
  // "a" and "b" are hex digits and would be read as part of the escape.
  std::vector<DiffLine> want = {
      {LineMark::Inserted, "\xC3\xA9" "b\n"}, {LineMark::Removed, "\xC3\xA9" "a\n"}, {LineMark::Removed, "z\n"}};
  EXPECT_EQ(got, want);
}

}  // namespace
