/*
 * Checks the text helpers on small fixed inputs against literal results: decoding of broken UTF-8,
 * code-point positions, whitespace, line ends, excerpts, case mapping and numbers. The tests share
 * no state and can run in any order. Where a test loops over a table under SCOPED_TRACE, a failure
 * also names the input that caused it. The last test turns to OrderedMap, where key order and
 * equality follow different rules.
 */
#include "markweft/ustring.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "markweft/orderedmap.h"
#include "support/testsupport.h"

using namespace markweft;

// Literals such as "\xff" "A" are split in two because a hex escape swallows all hex digits after
// it: "\xffA" would be read as one escape too large for a char.
TEST(UStringDecode, ReplacementPerMaximalSubpart) {
  const struct {
    std::string in, want;
  } cases[] = {
      {"\xff" "A", "\uFFFD" "A"},
      {"a\xe2\x82" "b", "a\uFFFD" "b"},               // truncated 3-byte sequence: one replacement
      {"\xe0\x80" "x", "\uFFFD\uFFFD" "x"},           // E0 80 is not a prefix of anything
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},         // a surrogate is never valid
      {"\xf0\x9f\x98", "\uFFFD"},                      // truncated at the end
      {"caf\xc3\xa9", "caf\u00e9"},                    // valid stays as it is
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(decodeUtf8(c.in), c.want);
  }
  EXPECT_EQ(decodeUtf8("a\xff" "b", DecodeErrorMode::Ignore), "ab");
  // Positions in the message are byte offsets from zero, so twelve leading letters put the bad
  // byte at 12.
  EXPECT_THROW_MSG(decodeUtf8(std::string(12, 'a') + "\xff", DecodeErrorMode::Strict), DecodeError,
                   "Cannot decode byte 0xff at position 12 as utf-8: invalid start byte");
  // A sequence cut off by the end of the data is reported as an inclusive range: "ab" fills 0 and
  // 1, the two stray bytes 2 and 3.
  EXPECT_THROW_MSG(decodeUtf8("ab\xe2\x82", DecodeErrorMode::Strict), DecodeError,
                   "Cannot decode bytes at positions 2-3 as utf-8: unexpected end of data");
}

TEST(UStringCodePoints, LengthsOffsetsAndSlices) {
  // The code points start at bytes 0, 1, 3, 6 and 10, and the text is 11 bytes long; the offsets
  // expected below follow from this.
  std::string s = "a\u00e9\u4e2d\U0001F600z";  // 1, 2, 3, 4 and 1 bytes
  EXPECT_EQ(cpLength(s), 5u);
  EXPECT_EQ(cpToByte(s, 3), 6u);
  EXPECT_EQ(cpToByte(s, 99), s.size());
  EXPECT_EQ(byteToCp(s, 6), 3u);
  EXPECT_EQ(cpSlice(s, 1, 3), "\u00e9\u4e2d");
  EXPECT_EQ(cpSlice(s, -2), "\U0001F600z");
  EXPECT_EQ(cpSlice(s, 3, 1), "");
  EXPECT_EQ(toUtf8(toU32(s)), s);
}

TEST(UStringWhitespace, UnicodeSpacesStripAndSplit) {
  // Failures print the number of the code point, since most of these characters cannot be seen in
  // a log.
  for (char32_t c : {U' ', U'\t', U'\x1c', U'\x1f', U'\u00a0', U'\u2009', U'\u3000', U'\u0085'}) EXPECT_TRUE(isSpace(c)) << static_cast<unsigned>(c);
  for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'_'}) EXPECT_FALSE(isSpace(c)) << static_cast<unsigned>(c);
  EXPECT_EQ(strip("\u00a0 x y\t\n"), "x y");
  EXPECT_EQ(lstrip("  x "), "x ");
  EXPECT_EQ(rstrip("  x \r\n"), "  x");
  EXPECT_EQ(strip("--x-", "-"), "x");
  EXPECT_EQ(split("  a b\u00a0c  "), (std::vector<std::string>{"a", "b", "c"}));
  // The two spaces form one run and so use up a single split; the space between "b" and "c" is
  // then kept.
  EXPECT_EQ(split("a  b c", 1), (std::vector<std::string>{"a", "b c"}));
  EXPECT_EQ(split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(rsplit("a.b.c", ".", 1), (std::vector<std::string>{"a.b", "c"}));
  EXPECT_TRUE(isBlank(" \u3000"));
}

TEST(UStringLines, EveryLineEndForm) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(textLines(""), Lines{});
  EXPECT_EQ(textLines("a\nb\r\nc\rd"), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(textLines("a\n\nb\n"), (Lines{"a", "", "b"}));
  // The first "\r" ends a line by itself because no "\n" follows it directly; the second pairs
  // with the "\n", giving two empty lines and not three.
  EXPECT_EQ(textLines("\r\r\n"), (Lines{"", ""}));
  EXPECT_EQ(textLines("a"), (Lines{"a"}));
  EXPECT_EQ(textLines("\n"), (Lines{""}));
  EXPECT_EQ(textLines("\r"), (Lines{""}));
  EXPECT_EQ(textLines("a\rb\rc\nd\r"), (Lines{"a", "b", "c", "d"}));
  // The pair counts as one end in the order "\r\n" only; "\n\r" is two ends with an empty line
  // between them.
  EXPECT_EQ(textLines("a\r\r\nb\n\rc"), (Lines{"a", "", "b", "", "c"}));
  EXPECT_EQ(textLines("\r\n\r\n"), (Lines{"", ""}));
  EXPECT_EQ(textLines("x\n\n"), (Lines{"x", ""}));
}

TEST(UStringExcerpt, FirstLineCutAtCodePoints) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string text;
    std::size_t max;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"short", 60, "short"},
           {"", 60, ""},
           {"abcdef", 3, "abc" + ellipsis},
           {"abc", 3, "abc"},
           {"first\nsecond", 60, "first" + ellipsis},
           {"first\r\nsecond", 60, "first" + ellipsis},
           {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9" + ellipsis},  // never inside a code point
           {std::string(10'000'000, 'x'), 60, std::string(60, 'x') + ellipsis},
       })
    EXPECT_EQ(markweft::excerpt(c.text, c.max), c.expected) << c.text.substr(0, 20);
}

TEST(UStringCase, TitleLowerUpper) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"1CO", "1Co"}, {"S3Y", "S3Y"}, {"gen", "Gen"}, {"hello wORLD", "Hello World"}, {"\u00e9cole", "\u00c9cole"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(title(c.in), c.want);
  }
  EXPECT_EQ(lower("\u00c9A"), "\u00e9a");
  // The sharp s becomes two letters, so a full case mapping can change the number of code points.
  EXPECT_EQ(upper("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(lowerAscii("\u00c9A"), "\u00c9a");
}

TEST(UStringNumbers, ParseInt) {
  const struct {
    std::string_view in;
    std::optional<long long> want;
  } cases[] = {
      {"12", 12},       {" -3 ", -3},     {"+7", 7},          {"1_000", 1000}, {"\u0661\u0662", 12},
      {"1__0", {}},     {"_1", {}},       {"1_", {}},         {"", {}},        {"1a", {}},
      {"-", {}},        {"99999999999999999999", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(parseInt(c.in), c.want);
  }
  // parseInt accepts this Arabic digit in the table above, while the ASCII form refuses it.
  EXPECT_EQ(parseAsciiInt("\u0661"), std::nullopt);
  EXPECT_EQ(parseAsciiInt(" 1"), std::nullopt);
  EXPECT_EQ(parseAsciiInt("-12"), -12);
  std::size_t used = 0;
  EXPECT_EQ(leadingInt("12a", &used), 12);
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(leadingInt("a12"), std::nullopt);
}

TEST(OrderedMap, DictionaryOrderRules) {
  OrderedMap<std::string, int> m{{"a", 1}, {"b", 2}};
  m.set("a", 3);
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"a", "b"}));
  // Setting an existing key kept its place, but erasing and adding it again moves it to the end.
  m.erase("a");
  m["a"] = 4;
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(m.get("a"), 4);
  EXPECT_EQ(m.get("z"), std::nullopt);
  EXPECT_EQ(m.pop("b"), 2);
  OrderedMap<std::string, int> n{{"a", 4}};
  // The pop left just "a" with 4 in m, so a map with another history of edits compares equal when
  // its entries match.
  EXPECT_TRUE(m == n);
  n.set("c", 1);
  EXPECT_FALSE(m == n);
}
