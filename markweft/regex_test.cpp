/*
 * Checks the regex wrapper through its public calls: searching, anchored and full matching,
 * substitution, splitting, templates, span matching, limits and compile errors. Offsets need care
 * throughout: a Match's start and end count code points, its bstart counts bytes, and the spans
 * from matchSpan are in bytes too. Expected values are mostly written out, but the late-JIT test
 * compares two compilations of one pattern with each other. The threaded tests share const Regex
 * objects and join their threads before the pattern or the results go out of scope.
 */
#include "markweft/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "support/testsupport.h"

using namespace markweft;

namespace {

// The separator goes before every element but the first, so empty pieces stay visible: {"", "a",
// ""} gives "|a|".
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += '|';
    out += v[i];
  }
  return out;
}

}  // namespace

TEST(Regex, UnicodeClassesAndCodePointOffsets) {
  Regex digits(R"(\d+)");
  auto m = digits.search("\u00e9\u00e9 \u0661\u0662x");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "\u0661\u0662");
  // The text before the digits is three code points but five bytes (2 + 2 + 1), so start is 3
  // while bstart is 5.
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
  // The optional ":verse" part is skipped for "GEN 12", so group 4 has no value and its start is
  // npos; that differs from a group that matched the empty string.
  EXPECT_FALSE(m->groupOpt(4));
  EXPECT_EQ(m->start(4), Match::npos);
  EXPECT_FALSE(r.fullmatch("GEN 12 "));
  // match tries only the position it is given: "x" cannot begin the book group at 0, while a start
  // of 1 skips it.
  EXPECT_FALSE(r.match("xGEN 1"));
  EXPECT_TRUE(r.match("xGEN 1", 1));
  EXPECT_TRUE(Regex(R"(a\Z)").search("a"));
  // \Z holds only at the very end of the text here, as in Python; PCRE2's own \Z would also accept
  // the place before a final newline.
  EXPECT_FALSE(Regex(R"(a\Z)").search("a\n"));
  EXPECT_TRUE(Regex(R"([\u0300-\u036F])").search("e\u0301"));
  EXPECT_TRUE(Regex(R"(\U0001F600)").fullmatch("\U0001F600"));
  EXPECT_FALSE(Regex(R"([\u0300-\u036F])").search("e"));
}

// A pattern compiled for the JIT late matches as one compiled at once,
// before the switch, across it (from several threads) and after it.
TEST(Regex, LateJitMatchesAsTheJitDoes) {
  // The lookahead makes the pattern give back optional parts. In "GEN 1:1x" neither "GEN 1:1" nor
  // "GEN 1" is followed by a separator, and the possessive quantifiers allow no shorter number, so
  // the match falls back to "GEN".
  const char* pattern = R"((?i)\s*(?P<bk>[0-9]?[A-Z][A-Z0-9]*+)(?:\s+(?P<c>[0-9]++)(?::(?P<v>[0-9]++))?)?(?=[-;,\s]|\z))";
  const Regex early(pattern), late(pattern, Regex::LateJit);
  const std::vector<std::string> subjects = {"GEN 1:1", "  1jn 3", "rev", "GEN 1:1x", "ps 23;", "", "é", "mat 5:3-4"};
  // ASSERT_EQ returns only from this lambda, so a mismatch ends the comparison of one subject and
  // the loops around it go on.
  auto same = [&](const std::string& s) {
    auto a = early.match(s), b = late.match(s);
    ASSERT_EQ(a.has_value(), b.has_value()) << s;
    if (a) {
      EXPECT_EQ(a->end(), b->end()) << s;
      for (const char* g : {"bk", "c", "v"}) EXPECT_EQ(a->groupOpt(g), b->groupOpt(g)) << s << " " << g;
    }
    EXPECT_EQ(early.sub(s, "<\\g<bk>>"), late.sub(s, "<\\g<bk>>")) << s;
    // The last argument picks the group whose bounds the span reports; 2 is the group named "c".
    auto x = early.matchSpan(s, 0, 2), y = late.matchSpan(s, 0, 2);
    ASSERT_EQ(x.has_value(), y.has_value()) << s;
    if (x) {
      EXPECT_EQ(std::tie(x->end, x->gstart, x->gend), std::tie(y->end, y->gstart, y->gend)) << s;
    }
  };
  // Five rounds over eight subjects with three calls each use the late pattern 120 times on one
  // thread before the four threads start.
  for (int round = 0; round < 5; ++round)
    for (const auto& s : subjects) same(s);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 40; ++round)
        for (const auto& s : subjects) same(s);
    });
  for (auto& t : threads) t.join();
  for (const auto& s : subjects) same(s);
}

TEST(Regex, LineEndsAndAnchors) {
  // Only "\n" ends a line; in multi-line mode "^" also matches after a final newline.
  EXPECT_EQ(Regex("^", Regex::Multiline).findall("a\nb\n").size(), 3u);
  // Without multi-line mode "$" still matches before a final newline, so the "a" is found.
  EXPECT_EQ(Regex("a$").findall("a\n").size(), 1u);
  EXPECT_FALSE(Regex("a$", Regex::Multiline).search("a\rb"));
  EXPECT_EQ(Regex(".").findall("a\r\n").size(), 2u);
}

TEST(Regex, EmptyMatchesAndSplit) {
  std::vector<std::string> seen;
  // The empty match at 2 begins where the "x" ended: an empty match may directly follow a
  // non-empty one. Returning true asks for the next match.
  Regex("x*").finditer("axb", [&](const Match& m) {
    seen.push_back(std::to_string(m.start()) + ":" + m.group());
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"0:", "1:x", "2:", "3:"}));
  // Each row holds the result of sub with "-" and the pieces of split. For "x*" on "abxd" the
  // matches are empty at 0 and 1, "x" at 2, then empty at 3 and 4, which makes five dashes.
  // Captured groups are put between the pieces, as "(,)" shows.
  const struct {
    std::string_view pattern, subject, subbed, split;
  } cases[] = {
      {"x*", "abxd", "-a-b--d-", "|a|b||d|"},
      {R"(\W*)", "...words...", "--w-o-r-d-s--", "||w|o|r|d|s||"},
      {",", "a,b,,c", "a-b--c", "a|b||c"},
      {"(,)", "a,b", "a-b", "a|,|b"},
      {"(,)|(;)", "a,b;c", "a-b-c", "a|,||b||;|c"},  // a group that took no part splits as ""
      {R"(\b)", "a b", "-a- -b-", "|a| |b|"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern));
    Regex re(c.pattern);
    EXPECT_EQ(re.sub(c.subject, "-"), c.subbed);
    EXPECT_EQ(joined(re.split(c.subject)), c.split);
  }
  // The limit counts cuts, not pieces: one cut gives two pieces, and the rest stays whole.
  EXPECT_EQ(joined(Regex(",").split("a,b,c", 1)), "a|b,c");
  EXPECT_EQ(Regex("a").sub("aaa", "b", 2), "bba");
}

TEST(Regex, BackslashKStartsTheMatchLater) {
  // The pattern walks from "\c 3" over anything but another chapter marker, and \K then drops that
  // walk from the match. So sub replaces only "\v 2 b " and leaves the chapter marker and verse 1
  // in place.
  Regex r(R"(\\c 3\D(?:[^\\]|\\(?!c\s))*?\K\\v 2\D.*?(?=$|\\[cv]\s))", Regex::DotAll | Regex::Version1);
  std::string text = "\\c 3 \\v 1 a \\v 2 b \\v 3 c";
  auto m = r.search(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->group(), "\\v 2 b ");
  EXPECT_EQ(r.sub(text, "X"), "\\c 3 \\v 1 a X\\v 3 c");
}

TEST(RegexTemplate, ExpandsGroupsAndEscapes) {
  Regex r(R"((a)(b)?(?P<n>c))");
  auto m = r.search("xacx");
  ASSERT_TRUE(m);
  // The match is "ac", and the group named n is also group 3, so \g<n>\g<3>\g<0> gives "c", "c"
  // and "ac". Hex escapes with too few digits stay as written.
  const struct {
    std::string_view templ, want;
  } cases[] = {
      {R"(\1)", "a"},
      {R"(\2)", ""},  // a group that took no part
      {R"(\0)", "ac"},
      {R"(\g<n>\g<3>\g<0>)", "ccac"},
      {R"(\n\t\r\f\v\a\b\\)", "\n\t\r\f\v\a\b\\"},
      {R"(\x41\u00e9\U0001F600)", "A\u00e9\U0001F600"},
      {R"(\+wh \* \q \g)", R"(\+wh \* \q \g)"},  // other escapes stay as written
      {R"(\x4 \u12)", R"(\x4 \u12)"},
      {R"(\1\1x)", "aax"},
      {"plain", "plain"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.templ));
    EXPECT_EQ(m->expand(Template(c.templ)), c.want);
  }
  EXPECT_EQ(Template("plain").literal(), "plain");
  EXPECT_FALSE(Template(R"(\1)").literal());
  // Groups the pattern lacks fail before any match is looked for.
  EXPECT_THROW_MSG(r.sub("zzz", R"(\10)"), RegexError, "invalid group reference 10");
  EXPECT_THROW_MSG(r.sub("zzz", R"(\g<zz>)"), RegexError, "unknown group name 'zz'");
  auto bracket = [](const Match& mm) {
    std::string out = "<";
    out += mm.group();
    out += '>';
    return out;
  };
  // \d takes one digit at a time, so "22" is two matches and the function is called for each.
  EXPECT_EQ(Regex(R"(\d)").sub("a1b22", bracket), "a<1>b<2><2>");
}

TEST(RegexLimits, RunawayPatternsStop) {
  // A run of 40 letters can be divided among the repeats of (a+)+ in 2^39 ways, and none reaches
  // "$" because of the "b". The limit must surface as an exception, since "no match" would be an
  // answer the search never reached.
  std::string subject(40, 'a');
  subject += 'b';
  EXPECT_THROW_MSG(Regex("(a+)+$").search(subject), RegexLimitError, "match limit exceeded");
  // The same pattern on a text it matches quickly works.
  EXPECT_TRUE(Regex("(a+)+$").search("aaa"));
}

TEST(Regex, CompileErrorsAndEscape) {
  // Positions count from 0, so 2 is the open parenthesis itself.
  EXPECT_THROW_MSG(Regex r("ab("), RegexError, "missing ), unterminated subpattern at position 2");
  // PCRE2's own messages carry the position in the pattern as written when
  // nothing was translated.
  EXPECT_THROW_MSG(Regex r("(?<n>a)(?<n>b)"), RegexError, "two named subpatterns have the same name (PCRE2_DUPNAMES not set) at position 12");
  // Blanks and "#" are escaped too, which keeps the text literal even in a pattern that ignores
  // blanks and comments.
  EXPECT_EQ(Regex::escape("a.b-c d#"), R"(a\.b\-c\ d\#)");
  EXPECT_TRUE(Regex(Regex::escape("(x+)?")).fullmatch("(x+)?"));
}

TEST(Regex, SharedBetweenThreads) {
  const Regex r(R"((?<=\\v \d+ )\w+)");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\\v " + std::to_string(i) + " word ";
  // Sized before the threads start, so each thread can write its own element without a lock.
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] { counts[t] = r.findall(text).size(); });
  for (auto& th : threads) th.join();
  for (auto n : counts) EXPECT_EQ(n, 200u);
}

// A pattern is made ready for the JIT on its first match: threads that all
// match a new pattern first at once get the same answers as one alone.
TEST(Regex, FirstMatchesOnSeveralThreadsAtOnce) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "\\v " + std::to_string(i) + " word ";
  const struct {
    const char* pattern;
    std::size_t matches;
  } cases[] = {
      {R"(\\v (\d+) )", 200},      // matched span by span
      {R"((?<!\d )word)", 0},      // with a look-behind: the full matching session
      {R"((?<=\d )word\b)", 200},  // a look-behind that holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (int round = 0; round < 5; ++round) {
      // The pattern is compiled anew in each round, because only its first match goes through the
      // setup that the threads are meant to meet together.
      const Regex r(c.pattern);
      std::vector<std::size_t> counts(6);
      std::vector<std::optional<Match>> firsts(counts.size());
      std::vector<std::thread> threads;
      for (std::size_t t = 0; t < counts.size(); ++t)
        threads.emplace_back([&, t] {
          firsts[t] = r.search(text);
          counts[t] = r.findall(text).size();
        });
      for (auto& th : threads) th.join();
      for (std::size_t t = 0; t < counts.size(); ++t) {
        EXPECT_EQ(counts[t], c.matches);
        EXPECT_EQ(firsts[t].has_value(), c.matches > 0);
      }
    }
  }
}

TEST(Regex, AnchoredSpansForLongTexts) {
  // In bytes, "abc " takes 0 to 3, the accented word 4 to 8 and the blank 9, so group 1 spans 4 to
  // 9 and the whole match ends at 10.
  std::string text = "abc \xC3\xA9t\xC3\xA9 xyz";
  Regex word("([a-z\\x{e9}]+)( )", Regex::Anchored);
  auto s = word.matchSpan(text, 4, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(text.substr(s->gstart, s->gend - s->gstart), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(s->end, 10u);
  EXPECT_FALSE(word.matchSpan(text, 3));  // only at the position given
  // This pattern lacks the Anchored flag, yet the blank at 3 is not found from 2: matchSpan itself
  // does not move on.
  EXPECT_FALSE(Regex("(?<=c) ").matchSpan(text, 2));
  EXPECT_TRUE(Regex("(?<=c) ").matchSpan(text, 3));  // looks behind the start
  auto none = Regex("a(x)?").matchSpan(text, 0, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->gstart, Match::npos);
  // A match too long for the JIT's stack is finished by the interpreter.
  std::string lng(200000, 'a');
  // The lazy group takes one letter at a time and tests for the end after each, so the match needs
  // 200000 steps.
  auto all = Regex("(?:a|b)+?(?=$)", Regex::Anchored).matchSpan(lng, 0);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->end, lng.size());
  // A look-behind of any length holds here too.
  auto lb = Regex(R"((?<=\\v \d+ )\w+)", Regex::Anchored).matchSpan("\\v 12 word", 6);
  ASSERT_TRUE(lb);
  EXPECT_EQ(lb->end, 10u);
  // From 7 the text behind is "\v 12 w", which the look-behind does not accept.
  EXPECT_FALSE(Regex(R"((?<=\\v \d+ )\w+)", Regex::Anchored).matchSpan("\\v 12 word", 7));
}
