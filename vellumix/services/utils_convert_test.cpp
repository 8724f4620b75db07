/*
 * Runs the conversions against tables of input and expected result, where SCOPED_TRACE names the
 * row that failed. The number table serves two tests, once as the process stands and once under a
 * locale with a decimal comma, so both must give the same text. The colour tests also feed the
 * output of one conversion into another to show that the forms agree. The header label tests
 * depend on process-wide state: each sets the catalogue folder and then the interface language
 * itself, so neither relies on the other having run.
 */
#include "vellumix/services/utils_convert.h"

#include <clocale>
#include <cmath>
#include <locale>

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {
namespace {

using markweft::Value;

// Both number tests walk this table. At one place 12.04 first rounds to 12.0 and then loses the
// zero and the point, and 1e20 must come out in full digits, not with an exponent.
const struct F2sCase { double x; int dp; const char* want; } f2sCases[] = {
    {12, 3, "12"},
    {0.5, 3, "0.5"},
    {1.23456, 3, "1.235"},
    {100.1, 3, "100.1"},
    {0, 3, "0"},
    {0.0001, 3, "0"},
    {-0.0001, 3, "-0"},      // the sign of a value rounded to nothing stays
    {1.5, 3, "1.5"},
    {2, 3, "2"},
    {2.25, 1, "2.2"},        // exact binary value, rounded to nearest even
    {12.04, 1, "12"},
    {0.125, 8, "0.125"},
    {1, 8, "1"},
    {-3.14159, 3, "-3.142"},
    {1e20, 3, "100000000000000000000"},
    {1234567.5, 1, "1234567.5"},
};

TEST(UtilsConvertF2s, WritesShortDecimals) {
  for (auto& c : f2sCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(f2s(c.x, c.dp), c.want);
  }
}

// A process in a locale with a decimal comma still writes "1.5".
struct CommaDecimal : std::numpunct<char> {
  // With this facet a stream would write 1234567.5 as "1.234.567,5", so a conversion that went
  // through one would fail the shared table at once.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The character is the number 3, not the digit: groups of three.
  std::string do_grouping() const override { return "\3"; }
};

TEST(UtilsConvertF2s, IgnoresTheProcessLocale) {
  // The locale takes ownership of the facet and deletes it with its last copy, so nothing here
  // frees it.
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Where the system has a German locale, set the C library's too.
  std::string cOld = std::setlocale(LC_ALL, nullptr);
  // The locale set above has no name, and the standard ties the C library's locale only to named
  // ones, so it needs this call of its own. A null result means that the German locale is not
  // installed and nothing was changed; the other checks still run. The old name was copied into a
  // string first because a later setlocale may overwrite the text it returned.
  bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  for (auto& c : f2sCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(f2s(c.x, c.dp), c.want);
  }
  // The reading side: a reader that followed the comma locale would stop at the point and give 1.
  EXPECT_EQ(asfloat(Value{std::string("1.5")}, 0), 1.5);
  EXPECT_EQ(convert2mm("2.5 cm"), 25);
  EXPECT_EQ(textocol("rgb(12,34,56)"), "rgb(12.0,34.0,56.0)");
  // A failed EXPECT does not leave the function, so both locales are put back after a failed row
  // too and later tests in the process start from the old ones.
  if (german) std::setlocale(LC_ALL, cOld.c_str());
  std::locale::global(old);
}

// The default is 7, which is none of the numbers the readable rows give, so a fall-back cannot
// pass for a reading. "1,5" must give the default rather than 1: a text that reads only in part is
// no number.
TEST(UtilsConvertAsfloat, ReadsNumbersOrGivesTheDefault) {
  const struct { Value v; double want; } cases[] = {
      {Value{std::string("1.5")}, 1.5},
      {Value{std::string(" -2 ")}, -2},
      {Value{std::string("1e3")}, 1000},
      {Value{std::string("abc")}, 7},
      {Value{std::string("")}, 7},
      {Value{std::string("1,5")}, 7},
      {Value{}, 7},
      {Value{3LL}, 3},
      {Value{2.5}, 2.5},
      {Value{true}, 1},
  };
  for (auto& c : cases) EXPECT_EQ(asfloat(c.v, 7), c.want);
}

// Blanks are not stripped, so " true" is false, and words such as "yes" and "on" are false rather
// than errors. The integer 1 throws although the text "1" is true.
TEST(UtilsConvertStrtobool, ReadsBooleanTexts) {
  for (const char* t : {"true", "True", "TRUE", "1", "t", "T"}) EXPECT_TRUE(strtobool(Value{std::string(t)})) << t;
  for (const char* t : {"false", "0", "yes", "on", "", " true"}) EXPECT_FALSE(strtobool(Value{std::string(t)})) << t;
  EXPECT_TRUE(strtobool(Value{true}));
  EXPECT_FALSE(strtobool(Value{false}));
  EXPECT_THROW_MSG(strtobool(Value{1LL}), vellumix::WrongTypeError, "strtobool: expected a boolean or a text");
  EXPECT_THROW(strtobool(Value{}), vellumix::WrongTypeError);
}

// Only the last dot splits off the extension, and a leading dot does not. For "a-org.pdf" the stem
// "a-org" loses "-org", gains "-new" and gets ".pdf" back. An `ext` of "tex." matches neither with
// nor without the dot, so the name stays whole.
TEST(UtilsConvertSwapext, ExchangesStemSuffixesAndExtensions) {
  const struct { const char* s; const char* pref; const char* ext; const char* withpref; const char* withext;
                 const char* want; } cases[] = {
      {"x.tex", "", ".tex", "", ".delayed", "x.delayed"},
      {"x.foo", "", ".tex", "", ".delayed", "x.foo.delayed"},
      {"a-org.pdf", "-org", "", "-new", "", "a-new.pdf"},
      {"book.tex", "", ".tex", "", "_FRT.SFM", "book_FRT.SFM"},
      {"book.toc", "", "", "_org", "", "book_org.toc"},
      {"x.tex", "", "tex", "", ".pdf", "x.pdf"},        // without the dot
      {"x.tex", "", "tex.", "", "", "x.tex"},
      {"a-new.pdf", "-org", "", "", "", "a-new.pdf"},   // stem does not end with pref
      {"dir.d/file", "", "", "", ".txt", "dir.d/file.txt"},  // a dot in a folder is no extension
      {".bashrc", "", ".bashrc", "", "", ".bashrc"},
      {"a.b.c", "", ".c", "", "", "a.b"},
      {"", "", "", "", ".x", ".x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(swapext(c.s, c.pref, c.ext, c.withpref, c.withext), c.want);
  }
}

// The surrogate row works out as 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. A lone surrogate costs
// only itself: the "x" after it is kept.
TEST(UtilsConvertEscaping, TexprotectHtmlprotectUstr) {
  const struct { const char* in; const char* tex; } texCases[] = {
      {"a://b", "a:/\\ZWNBSP/b"},
      {"http://x.org/a://b", "http:/\\ZWNBSP/x.org/a:/\\ZWNBSP/b"},
      {"\\u00e9t\\u00C9", "\u00e9t\u00c9"},
      {"\\U0001F600", "\U0001F600"},
      {"\\ud83d\\ude00", "\U0001F600"},  // a surrogate pair
      {"\\ud800x", "\uFFFDx"},           // a lone surrogate
      {"\\U00110000", "\uFFFD"},
      {"\\u12G4 \\u12", "\\u12G4 \\u12"},  // not four hexadecimal digits
      {"\\u003a//", ":/\\ZWNBSP/"},       // escapes first, then "://"
  };
  for (auto& c : texCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(texprotect(c.in), c.tex);
  }
  // The slashes stay as they are here; only texprotect puts the no-break command between them.
  EXPECT_EQ(ustr("a://b \\u0041"), "a://b A");
  EXPECT_EQ(htmlprotect("<a href='x'>&\"</a>"), "&lt;a href=&apos;x&apos;&gt;&amp;&quot;&lt;/a&gt;");
  // Escaping is not idempotent: text that already holds entities is escaped again, so a text must
  // pass through htmlprotect just once.
  EXPECT_EQ(htmlprotect("&amp;"), "&amp;amp;");
}

// The expected patterns are built from wordFormingClass, so they follow a change of the class. An
// escape takes as few letters as it needs: "\word" is \w followed by "ord". A doubled backslash is
// consumed as a pair, which leaves the "w" after it a plain letter.
TEST(UtilsConvertRegexLocaliser, ReplacesWordBoundaryEscapes) {
  const std::string wf(wordFormingClass);
  const struct { const char* in; std::string want; } cases[] = {
      {"\\bbword\\ba", "(?<=^|[^" + wf + "])word(?=$|[^" + wf + "])"},
      {"\\BA", "(?=$|[" + wf + "])"},
      {"\\BB", "(?<=^|[" + wf + "])"},
      {"\\w+\\W", "[" + wf + "]+[^" + wf + "]"},
      {"\\word", "[" + wf + "]ord"},
      {"\\b\\d\\s", "\\b\\d\\s"},
      {"\\\\w", "\\\\w"},  // an escaped backslash before a letter w
      {"a\\", "a\\"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(regex_localiser(c.in), c.want);
  }
}

// Runs the rewritten pattern instead of comparing its text. The look-arounds consume nothing and
// also accept the ends of the text, so "am" alone matches, while an accent, a hyphen or a joiner
// beside it makes it part of a longer word.
TEST(UtilsConvertRegexLocaliser, PatternsFindWholeWordsInAnyScript) {
  markweft::Regex re(regex_localiser("\\bbam\\ba"));
  const struct { const char* text; bool found; } cases[] = {
      {"am", true},
      {"I am here", true},
      {"(am)", true},
      {"ham", false},
      {"amen", false},
      {"\u00e9am", false},       // a letter with accent
      {"a\u0301am", false},      // a combining mark
      {"x-am", false},           // the hyphen forms words
      {"am\u200D", false},       // a joiner too
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(re.search(c.text).has_value(), c.found);
  }
  // The first word holds a virama and a vowel sign, which are marks. Because the class includes
  // marks it is one match, and "hi" is the second; without them the word would fall into two and
  // the count would be 3.
  EXPECT_EQ(markweft::Regex(regex_localiser("\\w+")).findall("\u0928\u092E\u0938\u094D\u0924\u0947 hi").size(), 2u);
}

// Each channel is truncated, then written with at least two digits: 12.9 becomes 12 and "0C". 256
// becomes "100", so that colour has seven digits in all. Numbers no integer can hold, such as nan
// and 1e300, give the empty text like unreadable ones.
TEST(UtilsConvertColours, Coltotex) {
  const struct { const char* in; const char* want; } cases[] = {
      {"rgb(255,128,0)", "xFF8000"},
      {"rgb(255, 128, 0)", "xFF8000"},
      {"rgba(10,20,30,0.5)", "x0A141E"},  // alpha ignored
      {"rgb(12.9,0,1)", "x0C0001"},       // truncated
      {"rgb(256,0,0)", "x1000000"},       // no clamping
      {"rgb(a,0,0)", ""},
      {"rgb(1,2)", ""},
      {"rgb(nan,0,0)", ""},
      {"rgb(1e300,0,0)", ""},
      {"", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(coltotex(c.in), c.want);
  }
}

// 51 and hexadecimal 33 are the same channel value, and 51 / 255 = 0.2. One bad channel or a
// missing number turns the whole colour into the grey fall-back, not just that channel.
TEST(UtilsConvertColours, Coltoonemax) {
  using A = std::array<double, 3>;
  const struct { const char* in; A want; } cases[] = {
      {"rgb(255,255,255)", {1, 1, 1}},  // white is white
      {"rgb(0, 51, 255)", {0, 0.2, 1}},
      {"rgba(255,0,0,0.5)", {1, 0, 0}},
      {"0 0.5 1", {0, 0.5, 1}},
      {"#FF0033", {1, 0, 0.2}},
      {"#ff0033", {1, 0, 0.2}},
      {"junk", {0.8, 0.8, 0.8}},
      {"rgb(a,b,c)", {0.8, 0.8, 0.8}},
      {"#GG0000", {0.8, 0.8, 0.8}},
      {"#FFF", {0.8, 0.8, 0.8}},
      {"0 1", {0.8, 0.8, 0.8}},
      {"", {0.8, 0.8, 0.8}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    A got = coltoonemax(c.in);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got[i], c.want[i]);
  }
}

// A fraction is scaled by 255 and truncated, so 0.5 gives 127.5 and then 127. A single number is
// an integer colour with red in the lowest byte: 16711680 is 0xFF0000, whose set byte is the
// highest one, blue.
TEST(UtilsConvertColours, Textocol) {
  const struct { std::optional<std::string> in; const char* want; } cases[] = {
      {"x00FF00", "rgb(0,255,0)"},
      {"#0A141e", "rgb(10,20,30)"},
      {"xZZ0000", "rgb(0,0,0)"},
      {"x00", "rgb(0,0,0)"},
      {"0 0 1", "rgb(0,0,255)"},
      {"1 0.5 0", "rgb(255,127,0)"},
      {"rgb(12,34,56)", "rgb(12.0,34.0,56.0)"},
      {"rgb(255, 0, 0)", "rgb(255.0,0.0,0.0)"},  // blanks after the commas
      {"rgb(a,0,0)", "rgb(0,0,0)"},
      {"255", "rgb(255,0,0)"},
      {"16711680", "rgb(0,0,255)"},
      {"65280", "rgb(0,255,0)"},
      {"junk", "rgb(0,0,0)"},
      {"1 x 0", "rgb(0,0,0)"},
      {std::nullopt, "rgb(0,0,0)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("<none>"));
    EXPECT_EQ(textocol(c.in), c.want);
  }
}

TEST(UtilsConvertColours, RoundTripThroughTheirForms) {
  for (const char* col : {"rgb(255,255,255)", "rgb(0,51,255)", "rgb(18,52,86)"}) {
    SCOPED_TRACE(col);
    // The colours are whole numbers because the hexadecimal form keeps no fractions: 18, 52 and 86
    // travel as "x123456" and come back the same.
    EXPECT_EQ(textocol(coltotex(col)), col);
  }
  // White and black survive the trip through 0..1 (channels are truncated,
  // so other values may come back one lower).
  for (const char* col : {"rgb(255,255,255)", "rgb(0,0,0)", "rgb(0,51,255)"}) {
    SCOPED_TRACE(col);
    auto one = coltoonemax(col);
    // Eight places are not enough for every channel: 20 would be written 0.07843137, which times
    // 255 is just under 20 and truncates to 19. The chosen channels 0, 51 and 255 are 0, 0.2 and 1
    // and need no rounding.
    EXPECT_EQ(textocol(f2s(one[0], 8) + " " + f2s(one[1], 8) + " " + f2s(one[2], 8)), col);
  }
}

// An inch is 25.4 mm, so 5in is 127. An unknown unit is no error: "3pt" counts as 3 mm. The small
// tolerance allows for products such as 5.5 * 25.4 that binary fractions cannot hold exactly.
TEST(UtilsConvertConvert2mm, ReadsMeasures) {
  const struct { const char* in; double want; } cases[] = {
      {"5in", 127}, {"5.5in", 139.7}, {"21cm", 210}, {"148mm", 148}, {"148", 148}, {"2.5 cm", 25},
      {"  10mm ", 10}, {"1\"", 25.4}, {"3pt", 3}, {".5cm", 5},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_NEAR(convert2mm(c.in), c.want, 1e-9);
  }
  EXPECT_NEAR(convert2mm(Value{148.0}), 148, 1e-9);
  EXPECT_NEAR(convert2mm(Value{210LL}), 210, 1e-9);
  EXPECT_THROW_MSG(convert2mm("A5"), vellumix::InvalidValueError, "Not a number: 'A5'");
  // The message quotes the run of digits and points that did not read, without the unit. Where no
  // such run starts the text, as in "A5" and "-5mm", it quotes the whole text.
  EXPECT_THROW_MSG(convert2mm("1.2.3mm"), vellumix::InvalidValueError, "Not a number: '1.2.3'");
  EXPECT_THROW_MSG(convert2mm("-5mm"), vellumix::InvalidValueError, "Not a number: '-5mm'");
  EXPECT_THROW(convert2mm(Value{}), vellumix::InvalidValueError);
}

TEST(UtilsConvertWritingSystems, Lists) {
  EXPECT_EQ(rtlScripts.size(), 18u);
  EXPECT_NE(std::find(rtlScripts.begin(), rtlScripts.end(), "Hebr"), rtlScripts.end());
  EXPECT_EQ(nonSpacingScripts[3], "Thai");
}

// Each row is checked in both directions, so the two label functions must undo each other under
// the German interface, for translated labels as well as for those the catalogue lacks and for
// free text.
TEST(UtilsConvertHeaderLabels, TranslateBothWays) {
  setLocaleDir(testsupport::fixturesDir() / "mo");
  setup_i18n("de");
  EXPECT_EQ(headermappings().size(), 10u);
  EXPECT_EQ(headermappings().at("Printed on YYYY-MM-DD"), "Printed\\ on\\ \\isodate");
  auto local = localhdrmappings();
  EXPECT_EQ(local.at("Seitenzahl"), "\\pagenumber");
  EXPECT_EQ(local.at("Last Reference"), "\\lastref");  // no translation

  const struct { const char* stored; const char* shown; } cases[] = {
      {"Page Number", "Seitenzahl"},
      {"First Reference", "Erste Stelle"},
      {"Book (\\h)", "Buch (\\h)"},
      {"-empty-", "-empty-"},
      {"My own text", "My own text"},  // free text passes through
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(global2localhdr(c.stored), c.shown);
    EXPECT_EQ(local2globalhdr(c.shown), c.stored);
  }
  // The stored label itself is accepted while German is shown, so converting a label that is
  // already in stored form does no harm.
  EXPECT_EQ(local2globalhdr("Page Number"), "Page Number");  // not a shown label now, kept
  setup_i18n("en");
  EXPECT_EQ(global2localhdr("Page Number"), "Page Number");
}

// The interface is English while the installed catalogue is German, so the German rows can only be
// found by searching the installed languages, not the current one.
TEST(UtilsConvertHeaderLabels, ReadInAnyInstalledLanguage) {
  setLocaleDir(testsupport::fixturesDir() / "mo");  // holds German labels
  setup_i18n("en");
  const struct { const char* label; std::optional<std::string> tex; const char* stored; } cases[] = {
      {"Page Number", "\\pagenumber", "Page Number"},
      {"Seitenzahl", "\\pagenumber", "Page Number"},  // a file saved under a German interface
      {"Erste Stelle", "\\firstref", "First Reference"},
      {"\\rangeref", "\\rangeref", "Reference Range"},  // the TeX text itself
      {"My own text", std::nullopt, "My own text"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(headerLabelTeX(c.label), c.tex);
    EXPECT_EQ(local2globalhdr(c.label), c.stored);
    // Free text has no TeX and is skipped here. For the other rows the shown label equals the
    // stored one because the interface is English.
    if (c.tex) {
      EXPECT_EQ(global2localhdr(c.label), c.stored);  // shown in the interface language
    }
  }
}

// Long lists are built from the back. For five items "end" gives "d + e", "middle" puts c and then
// b in front ("b; c; d + e"), and "start" adds the first: "a: b; c; d + e". Two items use the "2"
// template where there is one and "end" otherwise.
TEST(UtilsConvertPluralstr, JoinsListsByTemplates) {
  const ListTemplates en = {{"middle", "{0}, {1}"}, {"end", "{0} and {1}"}};
  const ListTemplates counted = {{"2", "{0} & {1}"}, {"start", "{0}: {1}"}, {"middle", "{0}; {1}"},
                                 {"end", "{0} + {1}"}};
  const struct { const ListTemplates* t; std::vector<std::string> items; const char* want; } cases[] = {
      {&en, {}, ""},
      {&en, {"3"}, "3"},
      {&en, {"3", "5"}, "3 and 5"},
      {&en, {"3", "5", "8"}, "3, 5 and 8"},
      {&en, {"3", "5", "8", "9"}, "3, 5, 8 and 9"},
      {&counted, {"a", "b"}, "a & b"},           // the count template
      {&counted, {"a", "b", "c"}, "a: b + c"},
      {&counted, {"a", "b", "c", "d", "e"}, "a: b; c; d + e"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(pluralstr(*c.t, c.items), c.want);
  }
}

// "start" has no part in a list of two, so with only that template "a" and "b" are joined by the
// default. In the four-item row "c and d" comes from "end", b is put in front by the default, and
// a by "start".
TEST(UtilsConvertPluralstr, NeverFailsOnMissingTemplates) {
  const struct { ListTemplates t; std::vector<std::string> items; const char* want; } cases[] = {
      {{}, {"a", "b"}, "a, b"},
      {{}, {"a", "b", "c"}, "a, b, c"},
      {{{"start", "{0}: {1}"}}, {"a", "b"}, "a, b"},  // the first item appears once
      {{{"start", "{0}: {1}"}, {"end", "{0} and {1}"}}, {"a", "b", "c", "d"}, "a: b, c and d"},
      {{{"middle", "{0} / {1}"}}, {"a", "b", "c"}, "a / b / c"},
      {{{"end", "{} and {}"}}, {"a", "b", "c"}, "a, b and c"},  // automatic numbering
      {{{"end", "{0} {5} {x} {{}}"}}, {"a", "b"}, "a {5} {x} {}"},  // unknown fields stay
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(pluralstr(c.t, c.items), c.want);
  }
}

// Zero has no key of its own and is not above one, so its text is empty, and an addon then still
// brings its leading blank. An exact count key wins over "mult".
TEST(UtilsConvertMultstr, PicksTheCountTemplate) {
  const ListTemplates t = {{"1", "{} picture"}, {"mult", "{} pictures"}};
  const struct { long long num; const char* text; const char* addon; const char* want; } cases[] = {
      {1, "one", "", "one picture"},
      {5, "five", "", "five pictures"},
      {0, "none", "", ""},
      {2, "two", "(p. 3)", "two pictures (p. 3)"},
      {0, "none", "x", " x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(multstr(t, "en", c.num, c.text, c.addon), c.want);
  }
  EXPECT_EQ(multstr({{"2", "both {0}"}, {"mult", "all {0}"}}, "en", 2, "x"), "both x");
}

}  // namespace
}  // namespace vellumix
