#include "vellumix/unicode/UnicodeSets.h"

#include "markweft/ustring.h"
#include "support/testsupport.h"

using namespace vellumix::unicode;
using Strings = std::vector<std::string>;

TEST(UnicodeSets, Flatten) {
  const struct { std::string_view pattern; Strings want; } cases[] = {
      {"[A B C]", {"A", "B", "C"}},
      {"[a-e]", {"a", "b", "c", "d", "e"}},
      {"[a {ch} d]", {"a", "ch", "d"}},
      {"[d ch {ch} c]", {"c", "ch", "d", "h"}},  // sorted by code point
      {"[ab][xy]", {"ax", "bx", "ay", "by"}},    // first set changes fastest
      {"[\\u0041\\u{42}\\x43]", {"A", "B", "C"}},
      {"[\\u{41 42}]", {"AB"}},
      {"[\\U0001F600]", {"\U0001F600"}},
      {"[\\u005D a]", {"]", "a"}},               // a hex "]" is a member
      {"[\\] a]", {"]", "a"}},                   // so is an escaped one
      {"a-b", {"a-b"}},                          // top level: three sets
      {"[[a-c]]", {"a]", "b]", "c]"}},           // no nesting
      {"[\\t \\\\ \\x]", {"\t", "\\", "x"}},
      {"[\\1]", {"\\1"}},                        // a group reference stays
      {"[-a]", {"-", "a"}},                      // no previous item
      {"[a-]", {"-", "a"}},                      // no next item
      {"[a-c-e]", {"-", "a", "b", "c", "e"}},    // after a combination
      {"[{ch}-x y]", {"-", "ch", "y"}},          // "-" between others: x dropped
      {"[^a b]", {"a", "b"}},                    // negation not considered
      {"", {}},
      {"[]", {}},
      {"[\u00E1 \u00E9]", {"\u00E1", "\u00E9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(flatten(c.pattern), c.want);
  }
  EXPECT_EQ(flatten("[{a\u0301} {e\u0301}]", NormalForm::NFC), (Strings{"\u00E1", "\u00E9"}));
  EXPECT_EQ(flatten("[a\u0301]", NormalForm::NFC), (Strings{"a", "\u0301"}));  // two members
}

TEST(UnicodeSets, SetOperations) {
  // A class ends at its first "]", so an operand class can only stand last:
  // "[a|[^ab]" is one class holding the combination's result.
  const struct { std::string_view pattern; Strings want; bool negative; } cases[] = {
      {"[a|b]", {"a", "b"}, false},
      {"[{ab}|c]", {"ab", "c"}, false},
      {"[a|[ab]", {"a", "b"}, false},
      {"[a&[ab]", {"a"}, false},
      {"[c|[^ab]", {"a", "b"}, true},   // plain | negative: next without previous
      {"[a|[^ab]", {"b"}, true},
      {"[c&[^ab]", {"c"}, false},       // plain & negative: previous without next
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const auto seq = parse(c.pattern);
    ASSERT_EQ(seq.sets.size(), 1u);
    const UnicodeSet& cls = seq.sets[0];
    EXPECT_TRUE(cls.isclass);
    EXPECT_TRUE(cls.items().empty());
    ASSERT_EQ(cls.nested().size(), 1u);  // the combination's result
    const UnicodeSet& r = cls.nested()[0];
    EXPECT_FALSE(r.isclass);
    EXPECT_EQ(r.negative, c.negative);
    const auto m = r.members();
    EXPECT_EQ(Strings(m.begin(), m.end()), c.want);
  }
  // An empty result leaves an empty class, which is no set of the sequence.
  EXPECT_TRUE(parse("[a&[^ab]").sets.empty());
  EXPECT_TRUE(parse("[a&b]").sets.empty());
  // "-" between a character and a class is a member; the class is dropped.
  const auto seq = parse("[a-[bc]");
  ASSERT_EQ(seq.sets.size(), 1u);
  EXPECT_EQ(seq.sets[0].items(), (std::set<std::string>{"-", "a"}));
  EXPECT_TRUE(seq.sets[0].nested().empty());
}

TEST(UnicodeSets, SetsAndSequences) {
  const auto seq = parse("[^a b] x [c]");
  ASSERT_EQ(seq.sets.size(), 3u);
  EXPECT_TRUE(seq.sets[0].negative);
  EXPECT_TRUE(seq.sets[0].asSet().empty());
  EXPECT_EQ(seq.sets[0].members().size(), 2u);
  EXPECT_FALSE(seq.sets[1].isclass);
  EXPECT_TRUE(seq.sets[2].isclass);
  EXPECT_TRUE(seq.groups.empty());

  UnicodeSetSequence grouped(seq.sets);
  grouped.groups = {{0, 2}};
  const auto rev = grouped.reverse();
  EXPECT_EQ(rev.sets.size(), 3u);
  EXPECT_EQ(rev.groups, (std::vector<std::pair<long, long>>{{3, 1}}));

  EXPECT_EQ(us2list("[c a {ab}] [x]"), (Strings{"a", "ab", "c"}));
  EXPECT_EQ(us2list(""), Strings{});
}

TEST(UnicodeSets, WritingAndEscapes) {
  EXPECT_EQ(escapechar(U'-'), "\\-");
  EXPECT_EQ(escapechar(U'a'), "a");
  auto marksAlone = [](char32_t c, bool isolated) { return isolated && c == 0x301; };
  EXPECT_EQ(list2us({"a", "ch", "[", "\u0301", "e\u0301"}, marksAlone), "[a {ch} \\[ \\u0301 \u00E9]");
  EXPECT_EQ(list2us({"\U0001F600"}, [](char32_t, bool) { return true; }), "[\\U0001f600]");
  // A written pattern reads back as its strings.
  EXPECT_EQ(flatten(list2us({"a", "ch", "-"}, marksAlone)), (Strings{"-", "a", "ch"}));

  EXPECT_EQ(struni("\\u0041\\x42\\t\\2\\1\\9", {"one", "two"}), "AB\ttwoone\\9");
}

TEST(UnicodeSets, RefusesHugeExpansions) {
  const struct { const char* pattern; const char* message; } ranges[] = {
      {"[\\u0000-\\U0010FFFF]",
       "UnicodeSet range too large: U+0000-U+10FFFF holds 1114112 code points, at most 16384 are allowed"},
      {"[\\u0000-\\U000F423E]",  // about a million from nineteen bytes
       "UnicodeSet range too large: U+0000-U+F423E holds 999999 code points, at most 16384 are allowed"},
      {"[\\u4E00-\\u8E00]",
       "UnicodeSet range too large: U+4E00-U+8E00 holds 16385 code points, at most 16384 are allowed"},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.pattern);
    EXPECT_THROW_MSG(flatten(r.pattern), UnicodeSetError, r.message);
  }
  // The largest range allowed, every Hangul syllable among it.
  EXPECT_EQ(flatten("[\\u4E00-\\u8DFF]").size(), 16384u);
  EXPECT_EQ(flatten("[\\uAC00-\\uD7A3]").size(), 11172u);
  EXPECT_EQ(flatten("[z-a]"), Strings{});  // a backward range stands for nothing
  EXPECT_THROW(flatten("[ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab][ab]"),
               UnicodeSetError);
}
