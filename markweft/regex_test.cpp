#include "markweft/regex.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace markweft;

TEST(Regex, UnicodeClassesAndCodePointOffsets) {
  Regex digits(R"(\d+)");
  auto m = digits.search("\u00e9\u00e9 \u0661\u0662x");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "\u0661\u0662");
  EXPECT_EQ(m->start(), 3u);
  EXPECT_EQ(m->end(), 5u);
  EXPECT_EQ(m->bstart(), 5u);
  EXPECT_TRUE(Regex(R"(^\w+$)").search("\u05e9\u05dc\u05d5\u05dd"));
  EXPECT_TRUE(Regex(R"(\s)").search("a\u00a0b"));
}

TEST(Regex, GroupsNamesAndAnchors) {
  Regex r(R"((?P<book>[A-Z0-9]{3}) (\d+)(:(\d+))?)");
  auto m = r.fullmatch("GEN 12");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group("book"), "GEN");
  EXPECT_EQ(m->group(2), "12");
  EXPECT_FALSE(m->groupOpt(4));
  EXPECT_EQ(m->start(4), Match::npos);
  EXPECT_FALSE(r.fullmatch("GEN 12 "));
  EXPECT_FALSE(r.match("xGEN 1"));
  EXPECT_TRUE(r.match("xGEN 1", 1));
  EXPECT_TRUE(Regex(R"(a\Z)").search("a"));
  EXPECT_FALSE(Regex(R"(a\Z)").search("a\n"));
  // Code-point escapes, in classes and outside them.
  EXPECT_TRUE(Regex(R"([\u0300-\u036F])").search("e\u0301"));
  EXPECT_TRUE(Regex(R"(\U0001F600)").fullmatch("\U0001F600"));
  EXPECT_FALSE(Regex(R"([\u0300-\u036F])").search("e"));
}

TEST(Regex, EmptyMatchesFollowTheUsualRules) {
  std::vector<std::string> found;
  Regex("x*").finditer("axb", [&](const Match& m) {
    found.push_back(std::to_string(m.start()) + ":" + m.group());
    return true;
  });
  EXPECT_EQ(found, (std::vector<std::string>{"0:", "1:x", "2:", "3:"}));
  EXPECT_EQ(Regex("x*").sub("abxd", "-"), "-a-b--d-");
}

TEST(Regex, SubstitutionTemplatesAndFunctions) {
  Regex r(R"((\w)(\w)?)");
  EXPECT_EQ(r.sub("ab c", R"(\2\1|)"), "ba| c|");
  EXPECT_EQ(Regex("(?P<w>o)").sub("foo", R"([\g<w>\g<1>]\n)", 1), "f[oo]\no");
  EXPECT_EQ(Regex(R"(\d)").sub("a1b22", [](const Match& m) { return std::string("<").append(m.group()).append(">"); }),
            "a<1>b<2><2>");
  EXPECT_THROW(Regex("a").sub("a", R"(\q)"), RegexError);
  EXPECT_THROW(Regex("a").sub("a", R"(\3)"), RegexError);
  EXPECT_EQ(Regex(",").split("a,b,,c"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Regex("(,)").split("a,b", 0), (std::vector<std::string>{"a", ",", "b"}));
}

TEST(Regex, CompileErrorsAndEscape) {
  EXPECT_THROW(Regex("(a"), RegexError);
  try {
    Regex("ab(");
  } catch (const RegexError& e) {
    EXPECT_NE(std::string(e.what()).find("at position 3"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Regex::escape("a.b-c d#"), R"(a\.b\-c\ d\#)");
  EXPECT_TRUE(Regex(Regex::escape("(x+)?")).fullmatch("(x+)?"));
}

TEST(Regex, AnchoredSpansForLongTexts) {
  std::string text = "abc \xC3\xA9t\xC3\xA9 xyz";
  Regex word("([a-z\\x{e9}]+)( )", Regex::Anchored);
  auto s = word.matchSpan(text, 4, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(text.substr(s->gstart, s->gend - s->gstart), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s->end, 10u);
  EXPECT_FALSE(word.matchSpan(text, 3));  // only at the position given
  EXPECT_FALSE(Regex("(?<=c) ").matchSpan(text, 2));
  EXPECT_TRUE(Regex("(?<=c) ").matchSpan(text, 3));  // looks behind the start
  auto none = Regex("a(x)?").matchSpan(text, 0, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->gstart, Match::npos);
  // A match too long for the JIT's stack is finished by the interpreter.
  std::string lng(200000, 'a');
  auto all = Regex("(?:a|b)+?(?=$)", Regex::Anchored).matchSpan(lng, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->end, lng.size());
}
