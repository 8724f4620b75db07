// The dialect's translation, step by step: pattern -> PCRE2 text -> matches.
#include "markweft/detail/regex_dialect.h"

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "support/testsupport.h"

using namespace markweft;
using detail::DialectFlags;
using detail::DialectSteps;
using detail::translateDialect;

namespace {

// The matches of `re` in `subject`, joined with "|".
std::string found(const Regex& re, std::string_view subject) {
  // An empty result is ambiguous: no match and one single empty match both give "".
  std::string out;
  // A flag is kept because testing out.empty() would lose the separator after an empty first
  // match. In "aa|a|" the last bar is followed by an empty match.
  bool first = true;
  // Returning true from the callback keeps the search going, so later matches are collected too.
  re.finditer(subject, [&](const Match& m) {
    if (!first) out += '|';
    out += m.group();
    first = false;
    return true;
  });
  return out;
}

// One row of a table. The views own nothing, so whatever they point at must outlive the runCases
// call; string literals do, and a local string has to be a named variable.
struct Case {
  std::string_view pattern;
  std::string_view translation;  // "" when the table does not check it
  std::string_view subject;
  std::string_view matches;  // joined with "|"
  // Last and defaulted, so rows can leave it out. Zero selects version 0 behaviour unless the
  // pattern itself says (?V1).
  unsigned flags = 0;
};

// Compiles each pattern, compares the translated text where one is given, then compares the
// matches. The EXPECT macros are not fatal, so a wrong row does not hide the rows after it.
void runCases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern));
    // Built outside any EXPECT: a pattern the dialect rejects throws here and ends the whole test.
    // Patterns meant to fail therefore have tables of their own.
    Regex re(c.pattern, c.flags);
    if (!c.translation.empty()) {
      EXPECT_EQ(re.translation(), c.translation);
    }
    EXPECT_EQ(found(re, c.subject), c.matches);
  }
}

// \w as the dialect has it: letters with their marks, digits, connectors.
#define W "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]"

// Runs the translation alone, with chosen steps, and builds no Regex. A test can so switch off a
// single step and look at the text that results, without matching anything.
std::string translated(std::string_view pattern, const DialectSteps& steps, bool version1 = false) {
  DialectFlags f;
  f.version1 = version1;
  return translateDialect(pattern, f, steps).pattern;
}

}  // namespace

TEST(RegexDialectEscapes, NameCharactersAndEnds) {
  // The octal escape \101 is 1*64 + 0*8 + 1 = 65, "A". The row with \0 gives its views explicit
  // lengths, since a view made from a plain literal would stop at the NUL. \g<x> has to become
  // \k<x> because PCRE2 reads \g<x> as a call of the group: on "abba" that would match "ab", while
  // the back-reference needs the same letter twice and finds "bb".
  runCases({
      {R"(a\Z)", R"(a\z)", "a\na", "a"},  // \Z is the very end, not before a final newline
      {R"(\u00e9\U0001F600)", "\u00e9\U0001F600", "e\u00e9\U0001F600", "\u00e9\U0001F600"},
      {R"(\N{GREEK SMALL LETTER ALPHA}+)", "\u03b1+", "a\u03b1\u03b1", "\u03b1\u03b1"},
      {R"(\N{latin small letter b})", "b", "abc", "b"},
      {R"(\v)", R"(\x{B})", "a\nb\vc", "\v"},  // the vertical tab, not a class
      {R"(\101\0)", R"(A\x{0})", std::string_view("xA\0", 3), std::string_view("A\0", 2)},
      {R"([\101-\103\v])", R"([A-C\x{B}])", "ABD\v", "A|B|\v"},
      {R"((a)\1)", R"((a)\g{1})", "aab", "aa"},
      {R"((?P<x>[ab])\g<x>)", R"((?P<x>[ab])\k<x>)", "abba", "bb"},
      {R"((a)(b)\g<2>)", R"((a)(b)\g{2})", "abb", "abb"},
      {R"(\x{200E}\x41)", "\u200eA", "\u200eA", "\u200eA"},
  });
}

TEST(RegexDialectEscapes, SwitchedOffTheyReachPcre2AsWritten) {
  DialectSteps off;
  off.escapes = false;
  EXPECT_EQ(translated(R"(a\Z\u00e9\v\1\g<x>)", off), R"(a\Z\u00e9\v\1\g<x>)");
}

TEST(RegexDialectEscapes, RejectsWhatTheDialectRejects) {
  // Positions count from zero in the pattern as written and point at the construct at fault. In
  // "(?:ab){1s<2}" the group fills 0 to 5, so the brace is at 6; in "a**" the second star is at 2.
  const struct {
    std::string_view pattern, message;
  } cases[] = {
      {R"(\q)", R"(bad escape \q at position 0)"},
      {R"(ab\L<words>)", "named lists are not supported at position 2"},
      {R"(\N{NO SUCH CHARACTER})", "undefined character name 'NO SUCH CHARACTER' at position 0"},
      {R"(x\u12)", R"(incomplete escape \u at position 1)"},
      {R"([\Z])", R"(bad escape \Z at position 1)"},
      {"a{e<=1}", "fuzzy matching is not supported at position 1"},
      {"(?:ab){1s<2}", "fuzzy matching is not supported at position 6"},
      {"*a", "nothing to repeat at position 0"},
      {"a**", "multiple repeat at position 2"},
      {"(a", "missing ), unterminated subpattern at position 0"},
      {"a)", "unbalanced parenthesis at position 1"},
      {"[ab", "unterminated character set at position 0"},
      {"[z-a]", "bad character range z-a at position 1"},
      {"(*COMMIT)a", "unknown verb at position 0"},
      {"(?Q)", "unknown extension ?Q at position 0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern));
    // The first macro argument is a whole declaration, so it is the constructor that must throw,
    // before any subject is searched.
    EXPECT_THROW_MSG(Regex r(c.pattern), RegexError, std::string(c.message));
  }
}

TEST(RegexDialectQuantifiers, OpenLowerBound) {
  // On "aaa", a{,2} greedily takes "aa", then "a", then matches the empty string at the end, which
  // gives "aa|a|". Braces that form no quantifier come out escaped, so that PCRE2 takes them as
  // text as well.
  runCases({
      {"a{,2}", "a{0,2}", "aaa", "aa|a|"},
      {"a{2,}b{1}", "a{2,}b{1}", "ab aab", "aab"},
      {"x{,}", R"(x\{,\})", "x{,}", "x{,}"},  // no bound at all: text
      {"a{1,2,3}", R"(a\{1,2,3\})", "a{1,2,3}", "a{1,2,3}"},
  });
  DialectSteps off;
  off.openQuantifier = false;
  EXPECT_EQ(translated("a{,2}", off), "a{,2}");
}

TEST(RegexDialectWords, MarksJoinersAndConnectorsAreWordCharacters) {
  runCases({
      // Devanagari with a virama and vowel signs, Hebrew with points: one word each.
      {R"(\w+)", W "+", "\u0928\u092e\u0938\u094d\u0924\u0947 \u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd",
       "\u0928\u092e\u0938\u094d\u0924\u0947|\u05e9\u05c1\u05b8\u05dc\u05d5\u05b9\u05dd"},
      {R"(\W+)", "[^\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]+", "a, b", ", "},
      // "cafe" followed by a combining acute is not the word "cafe".
      {R"(\bcafe\b)", "", "cafe cafe\u0301 xcafe", "cafe"},
      {R"(\Bfe\B)", "", "cafes fe", "fe"},
      {R"(\mfoo)", "(?:(?<!" W ")(?=" W "))foo", "foo xfoo", "foo"},
      {R"(foo\M)", "foo(?:(?<=" W ")(?!" W "))", "foo foox", "foo"},
      {R"([\w.]+)", "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}.]+", "a\u0301.b c", "a\u0301.b|c"},
  });
  // \b becomes both edges as alternatives, the end of a word first and then its start. \M and \m
  // each use just one of them.
  EXPECT_EQ(Regex(R"(\b)").translation(),
            "(?:(?<=" W ")(?!" W ")|(?<!" W ")(?=" W "))");
  DialectSteps off;
  off.wordClasses = false;
  EXPECT_EQ(translated(R"(\w\b[\w])", off), R"(\w\b[\w])");
  // ASCII mode keeps PCRE2's own ASCII classes.
  runCases({{R"((?a)\w+)", R"(\w+)", "caf\u00e9", "caf"}});
}

TEST(RegexDialectProperties, LongNamesAliasesBlocksAndScripts) {
  // A bare script name means script extensions (scx), while an explicit sc= keeps the narrower
  // script property. Blocks turn into a class of their code point range. Negation, written as ^ or
  // as =No, moves into \P. U+01C0 is a letter without case, so \p{L&} leaves it out.
  runCases({
      {R"(\p{Letter}+)", R"(\p{L}+)", "ab1", "ab"},
      {R"(\p{Uppercase_Letter})", R"(\p{Lu})", "aBc", "B"},
      {R"(\p{gc=Nd}\p{General_Category:Decimal_Number})", R"(\p{Nd}\p{Nd})", "a12", "12"},
      {R"(\p{Greek})", R"(\p{scx:Grek})", "a\u03b1", "\u03b1"},  // a bare script name: its extensions
      {R"(\p{IsGreek})", R"(\p{scx:Grek})", "a\u03b1", "\u03b1"},
      {R"(\p{sc=Greek})", R"(\p{sc:Grek})", "a\u03b1", "\u03b1"},
      {R"(\p{Script_Extensions=Arab})", R"(\p{scx:Arab})", "a\u0628", "\u0628"},
      {R"(\p{InBasicLatin}+)", R"([\x{0}-\x{7F}]+)", "ab\u00e9", "ab"},
      {R"(\p{Block=Greek_and_Coptic})", R"([\x{370}-\x{3FF}])", "a\u03b1", "\u03b1"},
      {R"(\P{L})", R"(\P{L})", "a1", "1"},
      {R"(\p{^L})", R"(\P{L})", "a1", "1"},
      {R"(\p{Alpha=No})", R"(\P{Alpha})", "a1", "1"},
      {R"(\p{Alphabetic})", R"(\p{Alpha})", "a1", "a"},
      {R"(\p{L&})", R"(\p{LC})", "a\u01c0", "a"},
      {R"(\pL)", R"(\p{L})", "a1", "a"},
      {R"(\p{Word}+)", W "+", "a\u0301_ b", "a\u0301_|b"},
      {R"([[:alpha:]]+)", R"([\p{Alpha}]+)", "ab1", "ab"},
      {R"([\p{Lu}\d])", R"([\p{Lu}\d])", "aB1", "B|1"},
  });
  EXPECT_THROW_MSG(Regex r(R"(x\p{Nonsense})"), RegexError, "unknown property 'Nonsense' at position 1");
  DialectSteps off;
  off.propertyNames = false;
  EXPECT_EQ(translated(R"(\p{Letter}[[:alpha:]])", off), R"(\p{Letter}[[:alpha:]])");
}

TEST(RegexDialectSets, VersionOneEvaluatesSetOperations) {
  // In "[ab||cd--c]" the difference is taken first: cd--c leaves d, and the union gives a, b and
  // d, so "abcd" yields "ab|d". A leading ^ negates the finished result: "[^[a-z]--[b]]" excludes
  // every lower-case ASCII letter but b, so b matches again.
  runCases({
      {"[[a-z]--[aeiou]]+", "", "banana", "b|n|n", Regex::Version1},
      {"[a-c||x-z]+", "", "abcdxyz", "abc|xyz", Regex::Version1},
      {"[[a-d]~~[c-f]]+", "", "abcdefg", "ab|ef", Regex::Version1},
      {"[ab||cd--c]+", "", "abcd", "ab|d", Regex::Version1},  // || binds loosest
      {"[\\w&&[^a-z]]+", "", "abCD9e", "CD9", Regex::Version1},
      {"[\\p{L}--\\p{Lu}]+", "", "aBc\u00e9", "a|c\u00e9", Regex::Version1},
      {"[\\p{Po}\\p{Pe}--[*\\\\]]+", "", "a.*)\\!b", ".|)|!", Regex::Version1},
      {"(?V1)[[a-c]--b]+", "", "abc", "a|c"},
      {"[abc]", "[abc]", "b", "b", Regex::Version1},  // a plain class stays as written
      {"[^[a-z]--[b]]", "", "ab1", "b|1", Regex::Version1},
  });
  // The explicit class lists the ranges left.
  EXPECT_EQ(Regex("[[a-z]--[b-y]]", Regex::Version1).translation(), "[\\x{61}\\x{7A}]");
  // a-c and b-d share b and c, which are 62 and 63 in hexadecimal.
  EXPECT_EQ(Regex("[[a-c]&&[b-d]]", Regex::Version1).translation(), "[\\x{62}-\\x{63}]");
  EXPECT_EQ(Regex("[a--a]", Regex::Version1).translation(), "[^\\x{0}-\\x{10FFFF}]");  // empty: matches nothing
  // Version 0: "[" in a class and "--" are plain characters.
  runCases({
      {"[[a]+", "[\\[a]+", "x[a", "[a"},
      {"[&&|~~]+", "[&&|~~]+", "a&|~", "&|~"},
  });
  // (?V1) fills positions 0 to 4 and the outer bracket stands at 5. The only "]" closes the nested
  // class, so the outer one stays open. In version 0 the same brackets form a complete class.
  EXPECT_THROW_MSG(Regex r("(?V1)[[a]"), RegexError, "unterminated character set at position 5");
  DialectSteps off;
  // The version 1 flag is still passed below, which shows that this step, and not the version
  // alone, decides whether nested sets are read.
  off.setOperations = false;
  // Read as version 0: "[[a-z]" is one class, then text.
  EXPECT_EQ(translated("[[a-z]--[aeiou]]", off, true), "[\\[a-z]--[aeiou]\\]");
}

TEST(RegexDialectFlags, VersionZeroFlagsHoldForTheWholePattern) {
  // Where a flag holds for the whole pattern it vanishes from the translated text, as in "ab" for
  // "a(?i)b". Under x the blanks and comments are removed by the translation itself, even those
  // written before the flag. In version 1 a flag ends with its group: "(?:a(?i)b)c" finds "aBc"
  // but not "aBC".
  runCases({
      {"a(?i)b", "ab", "AB aB", "AB|aB"},                           // version 0: the flag reaches back
      {"a(?i)b", "a(?i)b", "AB aB", "aB", Regex::Version1},         // version 1: up to the group's end
      {"(?:a(?i)b)c", "(?:a(?i)b)c", "aBc aBC", "aBc", Regex::Version1},
      {"(?i:a)b", "(?i:a)b", "Ab AB", "Ab"},
      {"(?x) a b  # comment\n c", "abc", "abc", "abc"},
      {"a (?x) b", "ab", "ab a b", "ab"},                          // x from anywhere in version 0
      {"(?u)a", "a", "a", "a"},
      {"(?s)a.b", "a.b", "a\nb", "a\nb"},
      {"(?m)^b", "^b", "a\nb", "b"},
      {"(?#note)a", "a", "a", "a"},
  });
  // A flag that covers the whole pattern cannot be turned off partway or limited to a group. The
  // scoped form (?i:a) is accepted, as the table above shows.
  const struct {
    std::string_view pattern, message;
  } errors[] = {
      {"(?-i)a", "bad inline flags: cannot turn off global flag at position 0"},
      {"(?L)a", "unsupported flag 'L' at position 2"},
      {"(?V1:a)", "bad inline flags: the version flag is global at position 0"},
  };
  for (auto& e : errors) {
    SCOPED_TRACE(std::string(e.pattern));
    EXPECT_THROW_MSG(Regex r(e.pattern), RegexError, std::string(e.message));
  }
}

TEST(RegexDialectLookbehind, VariableLengthIsEmulated) {
  // The (?C1) in the output is a PCRE2 callout standing for the look-behind. When it is moved
  // behind the rest, the look-behind still applies to where the match began: for (?<=a\d{1,3})b
  // the text before the b counts. "a1b" passes, "a1234b" has four digits and fails, "ab" has none
  // and fails. With alternatives, as in "b|c", the callout stays in front of its own branch so
  // that c is not subject to it.
  runCases({
      // Opening the pattern, the look-behind is tested after the rest.
      {R"((?<=\\v \d+ )\w+)", W "+(?:(?C1))", "\\v 12 hello \\v 3 there", "hello|there"},
      {R"((?<!\\\S+)\s+(?=\\v\s))", "", "a \\w x\\w* \\v 1 b  \\v 2", "  "},
      {R"((?<=ab|c)x)", R"((?<=ab|c)x)", "abx cx bx", "x|x"},  // fixed per branch: PCRE2's own
      {R"((?<=a\d{1,3})b)", "b(?:(?C1))", "a1b a1234b ab", "b"},
      {R"((?<=a\d{1,3})b|c)", "(?:(?C1))b|c", "a1b a1234b c", "b|c"},
      {R"(c(?<=c\d*)\d)", "c(?:(?C1))\\d", "c1 d2", "c1"},
      {R"((?<=^\d+)x)", "", "12x\n3x a4x", "x|x", Regex::Multiline},
      {R"((?<=^\d+)x)", "", "12x\n3x a4x", "x"},
      {R"((?<=\bfoo\s+)bar)", "", "foo  bar xfoo bar", "bar"},
      {R"((?i)(?<=AB+)c)", "", "abbc xc", "c"},
      {R"((?<![a-z]+)\d)", "", "ab1 2", "2"},
      {R"((?<=(?:ab)+|x)y)", "", "ababy xy by", "y|y"},
      {R"((?<=a.*)b)", "", "xb ab", "b"},
      {R"((?<=\n.*)b)", "", "ab\nxb", "b"},
      {R"((?<=x$\n\w*)b)", "", "x\nab", "b", Regex::Multiline},
      // Text of two-, three- and four-byte characters looked back over, in
      // and beyond runs of ASCII longer than a word.
      {R"((?<=[\x{3B1}\x{3B2}]\S*)x)", "", "\u03B1\u03A9\U0001F600abcdefghijx \u03B2x \u03B3x y\u20ACx", "x|x"},
      {R"((?<!\\\S*)\*)", "", "\\w \u00E9t\u00E9\\w* \u4E2D* abcdefghijklmnop\\\u00E9*", "*"},
  });
  // These parts are refused when the Regex is built. The position is that of the look-behind, not
  // of the part inside it: in the second row it is 1, although the look-ahead comes later.
  const struct {
    std::string_view pattern, message;
  } errors[] = {
      {R"((?<=(\d+))x)", "look-behind of variable length cannot hold a capturing group at position 0"},
      {R"(a(?<=\d+(?=x))b)", "look-behind of variable length cannot be emulated: it holds a look-ahead at position 1"},
      {R"((?<=(?:a)\1*)b)", "look-behind of variable length cannot be emulated: it holds a back-reference at position 0"},
      {R"((?<=a++)b)", "look-behind of variable length cannot be emulated: it holds a possessive quantifier at position 0"},
  };
  for (auto& e : errors) {
    SCOPED_TRACE(std::string(e.pattern));
    EXPECT_THROW_MSG(Regex r(e.pattern), RegexError, std::string(e.message));
  }
  DialectSteps off;
  off.variableLookbehind = false;
  EXPECT_EQ(translated(R"((?<=a\d+)b)", off), R"((?<=a\d+)b)");
}

TEST(RegexDialectCase, FullCaseFoldingWhereAsked) {
  runCases({
      {"stra\u00dfe", "stra\u00dfe", "STRASSE Stra\u00dfe", "Stra\u00dfe", Regex::IgnoreCase},  // simple folding
      {"(?f)stra\u00dfe", "", "STRASSE Stra\u00dfe", "STRASSE|Stra\u00dfe", Regex::IgnoreCase},
      {"strasse", "(?:st|\\x{FB05}|\\x{FB06})ra(?:ss|\\x{DF}|\\x{1E9E})e", "Stra\u00dfe STRASSE", "Stra\u00dfe|STRASSE",
       Regex::IgnoreCase | Regex::Version1},
      {"\u00df+", "(?:\u00df|ss)+", "SSss x", "SSss", Regex::IgnoreCase | Regex::FullCase},
      {"strasse", "strasse", "Stra\u00dfe", "", Regex::Version1},  // no ignore-case, no folding
  });
  DialectSteps off;
  off.fullCaseFolding = false;
  DialectFlags f;
  // Both flags are set so that folding would apply if the step were on; the unchanged text is then
  // due to the step alone. The helper sets only the version, hence the direct call.
  f.ignoreCase = f.version1 = true;
  EXPECT_EQ(translateDialect("strasse", f, off).pattern, "strasse");
}

TEST(RegexDialectSteps, WhatTheLinkedPcre2Needs) {
  // Four of the steps are pinned here; escapes, propertyNames and fullCaseFolding are not
  // asserted.
  DialectSteps s = DialectSteps::needed();
  EXPECT_TRUE(s.setOperations);
  EXPECT_TRUE(s.openQuantifier);
  EXPECT_TRUE(s.variableLookbehind);
  EXPECT_TRUE(s.wordClasses);
  // A pattern in the common subset passes unchanged.
  EXPECT_EQ(Regex(R"((?P<bk>[A-Z]{3}) (\d+):(\d+)(?=\s|$))").translation(), R"((?P<bk>[A-Z]{3}) (\d+):(\d+)(?=\s|$))");
}

TEST(RegexRequiredLiteral, TheLongestRunEveryMatchHolds) {
  // The input is PCRE2 text, already translated. An optional item ends a run, and of equally long
  // runs the first wins: "abc?de" has "ab" and "de" and gives "ab". A repeated item ends one run
  // and starts the next with its last copy, so "ab+cdef*" holds "bcde". A positive look-ahead
  // contributes its text; look-behinds and negative look-aheads do not. An empty answer means no
  // literal is promised, which is the result for a top-level alternation or ignored case.
  const struct {
    std::string_view pcre, literal;
  } cases[] = {
      {R"(\\ref (.+?)\|loc)", "\\ref "},
      {R"(\s+(?=\\ior\*))", "\\ior*"},
      {"\\s?\u2000\\s?(?:(?C1))", "\u2000"},
      {R"(abc?de)", "ab"},
      {R"(ab+cdef*)", "bcde"},
      {R"(x{2,}yz{0,3}w)", "xy"},
      {R"(\x{2000}\x{41}\t)", "\u2000A\t"},
      {"\u00E9t\u00E9+s", "\u00E9t\u00E9"},
      {R"((?:ab|cd)xyz)", "xyz"},
      {R"((?:abcd)?xy)", "xy"},
      {R"((?>abcd)+xy)", "abcd"},
      {R"(ab\s+cd)", "ab"},
      {R"((?<name>abc)d)", "abc"},
      {R"(a[bc]de\d+fgh.ij)", "fgh"},
      {R"([]x\]]abc[[:alpha:]x])", "abc"},
      {R"((?<!\\\S*)ab(?!cde))", "ab"},
      {R"((?<=xyz)ab)", "ab"},
      {R"(ab(?s:cde)f)", "cde"},
      {R"(a\.b\\c)", "a.b\\c"},
      // Nothing known.
      {R"(abc|def)", ""},
      {R"((abc)\1)", ""},
      {R"(a(?i)bc)", ""},
      {R"((?i:abc)d)", ""},
      {R"(\Qabc\E)", ""},
      {R"((*UTF)abc)", ""},
      {R"(a{b)", ""},
      {R"(\p{L}+\d)", ""},
      {R"((?|(a)|(b))c)", "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pcre));
    EXPECT_EQ(detail::requiredLiteral(c.pcre, false), c.literal);
  }
  EXPECT_EQ(detail::requiredLiteral("abc", true), "");
}

TEST(RegexRequiredLiteral, MatchesAreTheSameWithAndWithoutIt) {
  // Named rather than written in each row, because the rows keep only views of it and it must live
  // until runCases returns.
  const std::string text = "\\v 1 a \\ior x\\ior*  b\\f + \\fr 1:1 \\ft note\\f* \u2000 c \\ref q|loc=\"z\"\\ref*\n";
  // Subjects with and without the literal are mixed. In the first row "\ior*" is present but
  // follows an x, so nothing matches. In the second, the blank before U+2000 comes right after
  // "\f*" and the look-behind bars a start there; the match starts at U+2000 itself and takes the
  // blank after it.
  runCases({
      {R"(\s+(?=\\ior\*))", "", text, ""},
      {R"((?<!\\\S+)\s?\u2000\s?)", "", text, "\u2000 "},
      {R"((?<!\\\S+)\s?\u2000\s?)", "", "\\v 1 a b c\n", ""},
      {R"(\\ref (.+?)\|loc=".+?"\\ref\*)", "", text, "\\ref q|loc=\"z\"\\ref*"},
      {R"(\\ref (.+?)\|loc=".+?"\\ref\*)", "", "\\ref q\\ref*", ""},
      {R"(\\f (.+?)\\f\*|\\x)", "", text, "\\f + \\fr 1:1 \\ft note\\f*"},
      {R"(b(?=\\f))", "", text, "b"},
      {R"(x?\\ior\*)", "", text, "x\\ior*"},
  });
  // A subject that is not UTF-8 is reported when it is to be checked,
  // whether or not it holds the literal.
  const Regex re(R"(a\\ior\*)");
  // The byte FF never occurs in UTF-8. This subject lacks the literal, so giving up early for that
  // reason must not skip the check.
  EXPECT_THROW(re.sub("a\xFF", Template("b"), 0, Utf8::Check), RegexError);
  // The blank after \xFF also ends the hexadecimal escape; a letter "a" directly behind it would
  // be read as another digit.
  EXPECT_THROW(re.sub("a\xFF a\\ior*", Template("b"), 0, Utf8::Check), RegexError);
}
