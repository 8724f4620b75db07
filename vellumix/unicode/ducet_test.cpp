#include "vellumix/unicode/ducet.h"

#include <algorithm>
#include <thread>

#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

using namespace vellumix::unicode;

namespace {

// Sorts by sort key (all levels, variable characters shifted and trimmed).
std::vector<std::string> sorted(std::vector<std::string> words, const DUCET& table, Variable v = SHIFTTRIM) {
  std::stable_sort(words.begin(), words.end(),
                   [&](const std::string& a, const std::string& b) { return table.sortkey(a, 0, v) < table.sortkey(b, 0, v); });
  return words;
}

std::string level(const std::string& key, int n) {
  // The n-th level (from 1) of a sort key: levels are split by 0000.
  std::size_t start = 0;
  for (int l = 1; l < n; ++l) {
    std::size_t i = start;
    while (i + 1 < key.size() && !(key[i] == 0 && key[i + 1] == 0)) i += 2;
    start = i + 2;
  }
  std::size_t end = start;
  while (end + 1 < key.size() && !(key[end] == 0 && key[end + 1] == 0)) end += 2;
  return key.substr(start, end - start);
}

std::vector<std::string> keysOf(const DUCET& t, std::string_view text) {
  std::vector<std::string> out;
  for (const auto& ce : t.getces(text)) out.push_back(strkey(ce));
  return out;
}

}  // namespace

TEST(Ducet, TableAndAnchorsFromTheDataFile) {
  const DUCET& t = defaultDucet();
  EXPECT_EQ(strkey(t[U"a"].ces), "20B3.0020.0002");
  EXPECT_FALSE(t[U"a"].variable);
  EXPECT_TRUE(t[U"-"].variable);
  EXPECT_TRUE(t.contains(U"L\u00B7"));  // a contraction of the source
  EXPECT_FALSE(t.find(U"\u4E00"));      // listed nowhere: implicit
  // The anchors computed while loading.
  const auto lpi = *t.specials().get("last primary ignorable");
  EXPECT_EQ(lpi[0], 0);
  EXPECT_GT(lpi[1], 0x20);
  EXPECT_GT((*t.specials().get("last variable"))[0], 0x200);
  EXPECT_GT((*t.specials().get("first regular"))[0], (*t.specials().get("last variable"))[0]);
  EXPECT_EQ(*t.parameters().get("alternate"), "non-ignorable");
  EXPECT_THROW_MSG(t[U"xyz"], vellumix::MissingKeyError, "Unknown key: xyz");
}

TEST(Ducet, SortKeysAndVariableWeighting) {
  EXPECT_EQ(get_sortkey(""), "");
  EXPECT_EQ(strkey(get_sortkey("ab", 0, SHIFTTRIM)), "20B3.20CD.0000.0020.0020.0000.0002.0002.0000.0000");
  // The hyphen is variable: the first three levels agree, the fifth differs.
  EXPECT_EQ(strkey(get_sortkey("a-b", 0, SHIFTTRIM)), "20B3.20CD.0000.0020.0020.0000.0002.0002.0000.0000.020D");
  EXPECT_EQ(get_sortkey("a-b", 3, SHIFTTRIM), get_sortkey("ab", 3, SHIFTTRIM));
  EXPECT_LT(get_sortkey("ab", 0, SHIFTTRIM), get_sortkey("a-b", 0, SHIFTTRIM));
  // Under SHIFT a combining mark after a variable character is ignorable.
  EXPECT_EQ(get_sortkey("a-\u0301b", 0, SHIFT), get_sortkey("a-b", 0, SHIFT));
  EXPECT_NE(get_sortkey("a-\u0301b", 0, NONIGNORE), get_sortkey("a-b", 0, NONIGNORE));
  // BLANK drops variable characters entirely.
  EXPECT_EQ(get_sortkey("a-b", 0, BLANK), get_sortkey("ab", 0, BLANK));
  // Canonically equivalent texts collate alike.
  EXPECT_EQ(get_sortkey("\u00C5"), get_sortkey("A\u030A"));
  EXPECT_EQ(sorted({"b", "B", "a", "\u00E1", "A"}, defaultDucet()),
            (std::vector<std::string>{"a", "A", "\u00E1", "b", "B"}));
}

TEST(Ducet, CollationElementsAndIndexLetters) {
  EXPECT_TRUE(get_ces("").empty());
  const auto ces = get_ces("ab");
  ASSERT_EQ(ces.size(), 2u);
  EXPECT_EQ(strkey(ces[0]), "20B3.0020.0002.0100.0061");
  EXPECT_EQ(strkey(get_ces("-", SHIFT)[0]), "0000.0000.0000.0000.020D");
  EXPECT_EQ(strkey(get_ces("a", SHIFT)[0]), "20B3.0020.0002.0000.FFFF");
  EXPECT_EQ(get_index_letter("apple"), std::string("\x20\xB3", 2));
  EXPECT_EQ(get_index_letter("Apple"), get_index_letter("apple"));
  EXPECT_NE(get_index_letter("banana"), get_index_letter("apple"));
  EXPECT_EQ(get_index_letter(""), "");
}

TEST(Ducet, ImplicitWeightsOrderByCodePoint) {
  // Han ideographs and unlisted characters: never equal, in code point order.
  const std::vector<std::string> han = {"\u4E8C", "\u4E00", "\U00020000", "\u9FA5", "\uFA0E", "\u3400"};
  for (Variable v : {NONIGNORE, SHIFTTRIM}) {
    EXPECT_NE(get_sortkey("\u4E00", 0, v), get_sortkey("\u4E8C", 0, v));
    EXPECT_EQ(sorted(han, defaultDucet(), v),
              (std::vector<std::string>{"\u4E00", "\u4E8C", "\u9FA5", "\uFA0E", "\u3400", "\U00020000"}));
  }
  EXPECT_EQ(keysOf(defaultDucet(), "\u4E00"), (std::vector<std::string>{"FB40.0000.0000.0100.4E00.CE00.0000.0000.0100.4E00"}));
  // Letters of the table sort before ideographs; unassigned code points last.
  EXPECT_EQ(sorted({"\u0378", "\u4E00", "z"}, defaultDucet()), (std::vector<std::string>{"z", "\u4E00", "\u0378"}));
  // Ranges with their own implicit weights (Tangut) order by code point too.
  EXPECT_LT(get_sortkey("\U00017000"), get_sortkey("\U00017001"));
  EXPECT_EQ(strkey(defaultDucet()[U"\U00017001"].ces), "FB00.0000.0000.8001.0000.0000");
}

TEST(Ducet, TailoringPrimaryRelations) {
  const DUCET t = tailored("&a < b < c");
  EXPECT_EQ(level(t.sortkey("b"), 1), std::string("\x20\xB3\xFC\xC3", 4));
  EXPECT_EQ(level(t.sortkey("c"), 1), std::string("\x20\xB3\xFC\xC4", 4));
  EXPECT_EQ(sorted({"b", "c", "a", "ab", "az", "d"}, t), (std::vector<std::string>{"a", "ab", "az", "b", "c", "d"}));
  // The base table is not changed.
  EXPECT_EQ(sorted({"c", "b", "az"}, defaultDucet()), (std::vector<std::string>{"az", "b", "c"}));
}

TEST(Ducet, TailoringContractionsAndExtensions) {
  const DUCET t = tailored("&C<cs<<<cS<<<Cs<<<CS");
  EXPECT_EQ(sorted({"cz", "cs", "d", "cS", "ca", "Cs", "czz", "CS"}, t),
            (std::vector<std::string>{"ca", "cz", "czz", "cs", "cS", "Cs", "CS", "d"}));
  // cS follows cs at the tertiary level only.
  EXPECT_EQ(t.sortkey("cs", 2), t.sortkey("cS", 2));
  EXPECT_LT(t.sortkey("cs"), t.sortkey("cS"));

  const DUCET hu = tailored("&cs<<<ccs/cs", &t);
  EXPECT_EQ(hu.getces("ccs").size(), 1u);   // one key
  EXPECT_EQ(hu.getces("cca").size(), 2u);   // the prefix cc, then a
  EXPECT_EQ(keysOf(hu, "cca")[0], strkey(defaultDucet().getces("c")[0]) + "." + strkey(defaultDucet().getces("c")[0]));
  // ccs sorts as cs followed by cs.
  EXPECT_EQ(hu.sortkey("ccs", 2), t.sortkey("cscs", 2));
  EXPECT_FALSE(t.contains(U"ccs"));         // tailoring copies
}

TEST(Ducet, TailoringFromAnAnchorAndOptions) {
  const DUCET t = tailored("&[first primary ignorable] << 0 << 1 << 2 << 3 << 4 << 5 << 6 << 7 << 8 << 9");
  EXPECT_EQ(t.sortkey("a1", 1), t.sortkey("a2", 1));
  EXPECT_LT(t.sortkey("a1", 2), t.sortkey("a2", 2));
  EXPECT_EQ(t.sortkey("a1", 1), t.sortkey("a", 1));
  EXPECT_EQ(sorted({"a9", "b", "a10", "a2"}, t), (std::vector<std::string>{"a10", "a2", "a9", "b"}));

  // Precomposed letters in rules match decomposed text; settings are kept.
  const DUCET es = tailored("[strength 2] &N<\u00F1<<<\u00D1");
  EXPECT_EQ(*es.parameters().get("strength"), "2");
  EXPECT_EQ(sorted({"o", "\u00F1", "n", "N\u0303", "nz"}, es),
            (std::vector<std::string>{"n", "nz", "\u00F1", "N\u0303", "o"}));

  // "=" sorts equal to the anchor; [before n] is read and ignored; blanks and
  // several expressions.
  const DUCET eq = tailored("& x = y \n &[before 1]b < q");
  EXPECT_EQ(eq.sortkey("y", 3), eq.sortkey("x", 3));
  EXPECT_EQ(sorted({"q", "c", "b"}, eq), (std::vector<std::string>{"b", "q", "c"}));
  EXPECT_NO_THROW(tailored("& < <<< & [last variable] < @ &"));
}

TEST(Ducet, SourceFileErrors) {
  testsupport::TempDir dir;
  EXPECT_THROW(DUCET(dir / "allkeys.txt"), vellumix::MissingFileError);
  testsupport::writeFile(dir / "bad.txt", "0061 ; [.20B3.0020.0002]\n0062 ; [.20CD.0020]\n");
  EXPECT_THROW_MSG(DUCET(dir / "bad.txt"), CollationError, "bad.txt:2: bad collation element");
  testsupport::writeFile(dir / "small.txt",
                         "@version 1.0\n# comment\n\n@implicitweights 4E00..4E01; FB00 # two\n"
                         "0061 ; [.0100.0020.0002] # a\n0062 ; [*0050.0020.0002][.0000.0030.0002]\n");
  const DUCET small(dir / "small.txt");
  EXPECT_EQ(strkey(small[U"b"].ces), "0050.0020.0002.0000.0030.0002");
  EXPECT_TRUE(small[U"b"].variable);
  EXPECT_EQ(strkey(small[U"\u4E01"].ces), "FB00.0000.0000.8001.0000.0000");
  EXPECT_EQ(*small.specials().get("last variable"), (DUCET::Weights{0x50, 0x20, 2}));
  EXPECT_EQ(*small.specials().get("first regular"), (DUCET::Weights{0x100, 0x20, 2}));
  EXPECT_EQ(*small.specials().get("last primary ignorable"), (DUCET::Weights{0, 0, 0}));
}

TEST(Ducet, ThreadsThatStartTogetherShareAWorkingDefaultTable) {
  // The first use may come from several threads at once: each gets the
  // whole table (run under the sanitizers, a race shows here).
  bool ordered[4] = {};
  std::vector<std::thread> threads;
  for (auto& o : ordered)
    threads.emplace_back([&o] {
      const DUCET& d = defaultDucet();
      o = d.sortkey("a") < d.sortkey("b") && d.sortkey("c") < d.sortkey("\u00E7") &&
          d.sortkey("\u00E7") < d.sortkey("d");
    });
  for (auto& th : threads) th.join();
  for (bool o : ordered) EXPECT_TRUE(o);
}
