/*
 * Runs short USFM texts through the lexer and the parser and compares tokens, XML, positions and
 * recorded errors with expected values. lex() drives the lexer alone through ParserImpl, while
 * parse() runs a whole USFMParser, copies its errors and then cleans up the tree. Tests that need
 * options, a grammar, a factory or the version build the parser themselves and see the tree
 * without clean-up. Further tests cover the memory arena beneath the trees and whole books read
 * from the test data.
 */
#include "markweft/usfmparser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "markweft/detail/arena.h"
#include "markweft/detail/usfmparser_impl.h"
#include "markweft/usfmcleanup.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::xml;
using detail::Token;

namespace {

// The default version 99 lies above any the tests name, so the newest rules apply. `errs` is
// overwritten and not added to, so one vector can serve several calls.
std::vector<Token> lex(const std::string& text, Version version = {99}, std::vector<UsfmError>* errs = nullptr) {
  detail::ParserImpl p(text, {});
  p.version = std::move(version);
  std::vector<Token> out;
  p.lexer.reset();
  while (auto t = p.lexer.next()) out.push_back(*t);
  if (errs) *errs = p.errors;
  return out;
}

// One letter for each token: S text, M marker, A attribute list, b bare attribute value, O
// optional break. The letter is picked by the enum's value, so the string must keep the order of
// Token::Kind.
std::string kinds(const std::vector<Token>& toks) {
  std::string out;
  for (auto& t : toks) {
    if (!out.empty()) out += ' ';
    out += "SMAbO"[static_cast<int>(t.kind)];
  }
  return out;
}

struct Parsed {
  ElementPtr root;
  std::vector<UsfmError> errors;
  std::string usx() const { return xml(*root); }
  // One line for each error, as in "GEN 1: (3:3): message"; an empty string means that nothing was
  // recorded.
  std::string messages() const {
    std::string out;
    for (auto& e : errors) out += e.ref + " (" + e.pos.str() + "): " + e.message + "\n";
    return out;
  }
};

Parsed parse(const std::string& text, bool clean = true) {
  USFMParser p(text);
  // Braced initialisers are evaluated from left to right, so parse() has run before errors() is
  // read. With parentheses in a function call that order would not be certain.
  Parsed r{p.parse(), p.errors()};
  if (clean) cleanup(r.root);
  return r;
}

}  // namespace

// ---- memory ----

TEST(UsfmParserArena, ARecyclingArenaHandsDroppedMemoryToTheNextObjectOfItsSize) {
  using detail::Arena;
  Arena* a = Arena::create(Arena::Reuse::Recycle);
  std::vector<std::pair<void*, std::size_t>> live;
  // The size is kept beside each block because release() has to be told it again.
  auto make = [&](std::size_t n) {
    live.emplace_back(a->allocate(n, 8), n);
    return live.back().first;
  };
  auto drop = [&](void* p) {
    auto it = std::find_if(live.begin(), live.end(), [p](auto& e) { return e.first == p; });
    a->release(p, it->second, 8);
    live.erase(it);
  };
  make(48);
  void* y = make(48);
  void* z = make(96);
  drop(y);
  // Freed blocks are kept by size: the 48 bytes of `y` come back for the next request for 48, and
  // the one after that must get other memory.
  EXPECT_EQ(make(48), y);  // the same size again: the same memory
  EXPECT_NE(make(48), y);  // (only once)
  drop(z);
  EXPECT_NE(make(48), z);  // another size does not take it
  EXPECT_EQ(make(96), z);
  // The arena goes with the last reference (a leak checker would tell).
  a->releaseCreator();
  while (!live.empty()) drop(live.back().first);

  // A plain arena never reuses.
  Arena* b = Arena::create();
  // `u` is released before `v` is requested, so a recycling arena would hand out the same address
  // here.
  void* u = b->allocate(48, 8);
  b->release(u, 48, 8);
  void* v = b->allocate(48, 8);
  EXPECT_NE(v, u);
  b->releaseCreator();
  b->release(v, 48, 8);
}

// ---- lexer ----

TEST(UsfmParserLexer, MarkerThenTextWithPositionsAndLengths) {
  detail::ParserImpl p("\\p In the beginning\n", {});
  p.lexer.reset();
  auto m = p.lexer.next();
  ASSERT_TRUE(m && m->kind == Token::Kind::Marker);
  EXPECT_EQ(m->tag.name, "p");
  // Lines and columns count from 0, and a marker's position is that of its name, after the
  // backslash. The text follows at column 2 and keeps its leading blank.
  EXPECT_EQ(m->pos.str(), "0:1");
  auto s = p.lexer.next();
  ASSERT_TRUE(s && s->kind == Token::Kind::String);
  EXPECT_EQ(s->text, " In the beginning\n");
  EXPECT_EQ(s->pos.str(), "0:2");
  EXPECT_FALSE(p.lexer.next());
  // A line's length includes its line end: 2 for the marker, 17 for the text and 1 for the LF make
  // 20.
  EXPECT_EQ(p.lexer.lengths, std::vector<long>{20});
}

TEST(UsfmParserLexer, TokenKinds) {
  // `shown` joins the tokens with "|", and an attribute token also prints its own leading bar. An
  // empty bare value therefore appears as three bars in a row: separator, token, separator.
  const struct { std::string text, kinds, shown; } cases[] = {
      {"\\+nd text\\+nd*", "M S M", "\\+nd| text|\\+nd*"},
      {"\\*", "M", "\\*"},
      {"\\w word|lemma=\"a\" strong=\"H1\"\\w*", "M S A M", "\\w| word||lemma=\"a\" strong=\"H1\"|\\w*"},
      {"\\w word|bare\\w*", "M S b M", "\\w| word||bare|\\w*"},
      {"\\w word|\\w*", "M S b M", "\\w| word|||\\w*"},
      {"one//two/three", "S O S", "one|//|two/three"},
      {"a\\.b \\\\ c", "S", "a.b \\\\ c"},  // an escaped backslash stays for the clean-up
      {"a\\u0041b", "S", "aAb"},
      {"x\\u00e9\\UD800", "S M", "x\xC3\xA9|\\UD800"},  // not an escape: a marker
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto toks = lex(c.text);
    EXPECT_EQ(kinds(toks), c.kinds);
    std::vector<std::string> shown;
    for (auto& t : toks) shown.push_back(t.str());
    EXPECT_EQ(join(shown, "|"), c.shown);
  }
  // Under version 3.0 the same characters are no escape, so the lexer reads a marker named
  // "u0041b".
  auto old = lex("a\\u0041b", {3, 0});
  ASSERT_EQ(kinds(old), "S M");
  EXPECT_EQ(old[1].tag.name, "u0041b");
  auto plus = lex("\\+nd x\\+nd*");
  EXPECT_TRUE(plus[0].tag.isplus);
  EXPECT_TRUE(plus[2].tag.isplus && plus[2].tag.isend);
}

TEST(UsfmParserLexer, AttributeErrors) {
  std::vector<UsfmError> errs;
  // Plain text after a quoted value, with no closing marker, breaks the attribute list.
  lex("\\w x|a=\"1\" more text", {99}, &errs);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].message, "Bad end of attributes");

  // The line end inside the value is reported, yet the token still carries the whole value, line
  // end included.
  auto toks = lex("\\w x|a=\"one\ntwo\"\\w*", {99}, &errs);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].message, "Newlines not allowed in attributes: 'a=\"one\ntwo\"'");
  EXPECT_EQ(toks[2].attribs.get("a"), std::optional<std::string>("one\ntwo"));
  // A front attribute list ends with "|" under the newest rules.
  toks = lex("\\w |lemma=\"x\"| word\\w*", {99}, &errs);
  EXPECT_TRUE(errs.empty());
  EXPECT_EQ(kinds(toks), "M S A S M");
  // After a front attribute list the text comes without its leading blank, unlike the " word" that
  // follows a plain \w in the cases above.
  EXPECT_EQ(toks[3].text, "word");
}

TEST(UsfmParserLexer, LineEndsAndPositions) {
  // Each token is written as its text, "@" and its start position. The lengths count line ends, so
  // "\p one" with a CR is 7 and "\p two" with CR LF is 8. The last line has no line end and gets
  // no entry.
  const struct { std::string text, tokens; std::vector<long> lengths; } cases[] = {
      // A lone carriage return ends a line; nothing after it is lost.
      {"\\p one\r\\p two\r\n\\p three", "\\p@0:1| one\r@0:2|\\p@1:1| two\r\n@1:2|\\p@2:1| three@2:2", {7, 8}},
      // An escaped line end stays in the text but still counts as a line.
      {"\\p a\\\nb\n\\q c", "\\p@0:1| a\\\nb\n@0:2|\\q@2:1| c@2:2", {6, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The parser object is made here and not through lex(), because the line lengths are read from
    // its lexer afterwards.
    detail::ParserImpl p(c.text, {});
    p.lexer.reset();
    std::vector<std::string> seen;
    while (auto t = p.lexer.next()) seen.push_back(t->str() + "@" + t->pos.str());
    EXPECT_EQ(join(seen, "|"), c.tokens);
    EXPECT_EQ(p.lexer.lengths, c.lengths);
  }
}

TEST(UsfmParserLexer, TaggerReadsNamesItsOwnWay) {
  // A tagger in the style of the text-preparation one: "^NN" is a stretch.
  Tagger stretch = [](std::string_view written, long l, long c, const std::optional<std::string>& xp) {
    auto hat = written.find('^');
    // Names without "^" get the ordinary tag, so \id in the text below is read as usual.
    if (hat == std::string_view::npos) return Tag(written, l, c, xp);
    std::string name(written.substr(0, hat));
    bool end = written.back() == '*';
    // Takes what stands between "^" and an optional final "*": in "q1^95" the hat is at 2 of 5
    // characters, which leaves the two digits "95".
    auto digits = written.substr(hat + 1, written.size() - hat - 1 - (end ? 1 : 0));
    Tag t(name + (end ? "*" : ""), l, c, xp);
    long n = parseAsciiInt(digits).value_or(0);
    std::ostringstream os;
    // Hundredths are written with two digits: 95 gives "0.95" and 105 would give "1.05". setw
    // holds for the next value only, so it stands right before the remainder. Digits that cannot
    // be read count as 0.
    os << n / 100 << "." << std::setw(2) << std::setfill('0') << n % 100;
    t.attribs = Attributes{{"stretch", os.str()}};
    return t;
  };
  USFMParser p("\\id GEN\n\\q1^95 text\n", {.tagger = stretch});
  auto root = p.parse();
  EXPECT_EQ(xml(*root->child(1)), "<para style=\"q1\" stretch=\"0.95\">text</para>");
  // Lengths measure the source as written, so the "^95" that the tagger takes out of the name
  // still counts in the 12.
  EXPECT_EQ(p.lengths(), (std::vector<long>{8, 12}));
}

// ---- parser ----

TEST(UsfmParser, BookChapterVerse) {
  // The source has no \p: the paragraph in the expected XML is the one the parser opens for a
  // verse that follows a chapter directly.
  auto r = parse("\\id GEN Genesis book\n\\c 1\n\\v 1 In the beginning\n");
  EXPECT_EQ(r.usx(),
            "<usx version=\"3.0\"><book style=\"id\" code=\"GEN\">Genesis book</book>"
            "<chapter style=\"c\" number=\"1\" />"
            "<para style=\"p\"><verse style=\"v\" number=\"1\" />In the beginning</para></usx>");
  EXPECT_EQ(r.messages(), "");
  auto verse = r.root->find(".//verse");
  ASSERT_TRUE(verse && verse->tailpos);
  // The verse text " 1 In the beginning" starts at 2:2; the number and the two blanks around it
  // take three columns.
  EXPECT_EQ(verse->tailpos->str(), "2:5");
}

TEST(UsfmParser, Structures) {
  // `want` holds only what follows the book element, since the loop adds the \id line to the
  // source and strips the fixed start and end from the result.
  const struct { std::string usfm, want; } cases[] = {
      {"\\c 1\n\\p\n\\v 1a text", "<chapter style=\"c\" number=\"1\" /><para style=\"p\"><verse style=\"v\" number=\"1a\" />text</para>"},
      {"\\p\n\\v 2 \\va 3\\va* text", "<para style=\"p\"><verse style=\"v\" number=\"2\" altnumber=\"3\" />text</para>"},
      {"\\p\n\\v 1 a\\f + \\fr 1:1 \\ft some words\\f* b",
       "<para style=\"p\"><verse style=\"v\" number=\"1\" />a<note style=\"f\" caller=\"+\"><char style=\"fr\">1:1 "
       "</char><char style=\"ft\">some words</char></note> b</para>"},
      {"\\p \\add one \\nd two\\nd* three\\add* four",
       "<para style=\"p\"><char style=\"add\">one <char style=\"nd\">two</char> three</char> four</para>"},
      {"\\tr \\th1 A \\th2 B\n\\tr \\tc1-2 C\n\\p after",
       // Cells are no paragraphs: their line ends stay.
       "<table><row style=\"tr\"><cell style=\"th1\" align=\"start\">A </cell><cell style=\"th2\" align=\"start\">B\n</cell>"
       "</row><row style=\"tr\"><cell style=\"tc1\" colspan=\"2\" align=\"start\">C\n</cell></row></table>"
       "<para style=\"p\">after</para>"},
      {"\\p a \\qt-s |who=\"Jesus\"\\* b \\qt-e\\* c",
       "<para style=\"p\">a <ms style=\"qt-s\" who=\"Jesus\" /> b <ms style=\"qt-e\" /> c</para>"},
      {"\\p a \\qt-s |Jesus\\* b", "<para style=\"p\">a <ms style=\"qt-s\" who=\"Jesus\" /> b</para>"},
      {"\\c 1\n\\v 1 text", "<chapter style=\"c\" number=\"1\" /><para style=\"p\"><verse style=\"v\" number=\"1\" />text</para>"},
      {"\\p \\add a \\v 2 b\\add* c",
       "<para style=\"p\"><char style=\"add\">a <verse style=\"v\" number=\"2\" />b</char> c</para>"},
      {"\\p \\w gracious|lemma=\"grace\" x-a=\"1\"\\w*",
       "<para style=\"p\"><char style=\"w\" lemma=\"grace\" x-a=\"1\">gracious</char></para>"},
      {"\\p \\fig Desc|a.jpg|col||||GEN 1:1\\fig*",
       "<para style=\"p\"><figure style=\"fig\" alt=\"Desc\" size=\"col\" ref=\"GEN 1:1\" file=\"a.jpg\">Desc</figure></para>"},
      {"\\c 1\n\\cp A\n\\p x", "<chapter style=\"c\" number=\"1\" pubnumber=\"A\" /><para style=\"p\">x</para>"},
      {"\\esb\n\\p in\n\\esbe\n\\p out",
       "<sidebar style=\"esb\"><para style=\"p\">in</para></sidebar>\n<para style=\"p\">out</para>"},
      {"\\p a\\x - \\xo 1:1 \\xt Gen 2:3\\x* b",
       "<para style=\"p\">a<note style=\"x\" caller=\"-\"><char style=\"xo\">1:1 </char><char style=\"xt\">Gen 2:3</char></note> b</para>"},
      {"\\p a//b", "<para style=\"p\">a<optbreak />b</para>"},
      {"\\p a \\ts\\* b", "<para style=\"p\">a <ms style=\"ts\" /> b</para>"},
      // Text after a nested style or a note keeps its blank: the paragraph
      // holds text already, inside them.
      {"\\p\n\\v 1 \\w \\+pn Name\\+pn*|key\\w* text",
       "<para style=\"p\"><verse style=\"v\" number=\"1\" /><char style=\"w\" lemma=\"key\"><char style=\"pn\">Name</char>"
       "</char> text</para>"},
      {"\\p\n\\v 2 \\x - \\xt Ps 1\\x* Their gods",
       "<para style=\"p\"><verse style=\"v\" number=\"2\" /><note style=\"x\" caller=\"-\"><char style=\"xt\">Ps 1</char>"
       "</note> Their gods</para>"},
      // The blank before the closing marker of an end-of-span list is no text.
      {"\\p \\w word|lemma=\"x\" \\w*-\\w next\\w*",
       "<para style=\"p\"><char style=\"w\" lemma=\"x\">word</char>-<char style=\"w\">next</char></para>"},
      // Escaped quotes and backslashes in attribute values.
      {"\\p \\fig Cap|alt=\"say \\\"hi\\\"\" src=\"a\\\\\"\\fig*",
       "<para style=\"p\"><figure style=\"fig\" alt=\"say &quot;hi&quot;\" file=\"a\\\">Cap</figure></para>"},
      // A \vid left open gives nothing to the verse or paragraph after it.
      {"\\c 1\n\\vid|GEN 1:1\n\\v 1 text",
       "<chapter style=\"c\" number=\"1\" /><para style=\"p\"><verse style=\"v\" number=\"1\" />text</para>"},
      {"\\p\n\\vid|GEN 1:1\n\\cp A", "<para style=\"p\"><para style=\"cp\">A</para></para>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usfm);
    auto r = parse("\\id GEN\n" + c.usfm);
    std::string s = r.usx();
    std::string head = "<usx version=\"3.0\"><book style=\"id\" code=\"GEN\" />";
    // An ASSERT, because the next line cuts the string at the length of `head` and would compare
    // the wrong part if the start differed.
    ASSERT_EQ(s.substr(0, head.size()), head);
    // The 6 is the length of the closing "</usx>".
    EXPECT_EQ(s.substr(head.size(), s.size() - head.size() - 6), c.want);
    // Every case here has to parse without a recorded error; texts that do record one belong in
    // the next test.
    EXPECT_EQ(r.messages(), "");
  }
}

TEST(UsfmParser, RecordedErrors) {
  const struct { std::string usfm, messages; } cases[] = {
      {"\\c 1\n\\p\n\\v x text", "GEN 1: (3:3): Bad verse or chapter number: 'x'\n"},
      {"\\c 1\n\\p \\va 2\\va* x",
       "GEN 1: (2:4): Attrib marker 'va' found after 'p' but may only follow 'v'\n"},
      {"\\c 1\n\\p a \\zz b\\zz* c", "GEN 1: (2:6): Unknown tag 'zz' in 'p'\n"},
      {"\\p text\\nd* more",
       "GEN : (1:12): Closing 'nd' with no corresponding opening\n"
       "GEN : (1:1): Unexpected extra text ' more' following 'text' in element para[p]\n"},
      {"\\c 2\n\\p\n\\v 1 x\n\\v", "GEN 2:1 (4:1): Missing number argument in 'v'\n"},
      {"\\c 2\n\\p\n\\v 1 x\n\\v\n", "GEN 2:1 (4:1): Missing number argument in 'v'\n"},
      {"\\p text\\vid|GEN 1:1\\* more", "GEN : (1:1): Unexpected extra text ' more' following 'text' in element para[p]\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usfm);
    // The whole list is compared, so an extra error or a changed order fails as well.
    EXPECT_EQ(parse("\\id GEN\n" + c.usfm).messages(), c.messages);
  }
  // A first marker whose looked-up name is empty.
  EXPECT_EQ(parse("\\_x a \\_x b").messages(),
            " : (0:1): Unknown tag '_x' in 'usx'\n : (0:7): Unknown tag '_x' in '_x'\n");
  // The unknown marker closed by its end marker is a character style; the
  // misplaced attribute still lands on the paragraph.
  EXPECT_NE(parse("\\id GEN\n\\p a \\zz b\\zz* c").usx().find("<char style=\"zz\">b</char>"), std::string::npos);
  EXPECT_NE(parse("\\id GEN\n\\p \\va 2\\va* x").usx().find("<para style=\"p\" altnumber=\"2\">"), std::string::npos);
}

TEST(UsfmParser, IdLine) {
  // The description may start on the line after the code: the code is the first three characters
  // and the rest is stripped at both ends.
  auto r = parse("\\id GEN\nsome text\n\\c 1\n");
  EXPECT_EQ(r.root->child(0)->get("code"), std::optional<std::string>("GEN"));
  EXPECT_EQ(r.root->child(0)->text, std::optional<std::string>("some text"));
  // One character is too short for a book code, so the attribute is left out altogether.
  auto shortid = parse("\\id G\n\\c 1\n");
  EXPECT_FALSE(shortid.root->child(0)->get("code"));
}

TEST(UsfmParser, VersionRulesAndRemarks) {
  auto dflt = parse("\\id GEN\n\\rem a \\b remark\n\\p text");
  EXPECT_EQ(xml(*dflt.root->child(1)), "<para style=\"rem\">a \\b remark</para>");
  EXPECT_EQ(dflt.messages(), "");

  // Under 3.0 the \b ends the remark and opens a paragraph of its own, and the blank after "a" is
  // trimmed as the end of a paragraph.
  USFMParser p("\\id GEN\n\\usfm 3.0 beta\n\\rem a \\b remark\n\\p text");
  auto root = p.parse();
  EXPECT_EQ(p.version(), (Version{3, 0}));
  EXPECT_EQ(root->get("version"), std::optional<std::string>("3.0 beta"));
  EXPECT_EQ(xml(*root->child(1)), "<para style=\"rem\">a</para>");
  EXPECT_EQ(xml(*root->child(2)), "<para style=\"b\">remark</para>");

  USFMParser q("\\usfm 3.1.2\n");
  q.parse();
  EXPECT_EQ(q.version(), (Version{3, 1, 2}));
}

TEST(UsfmParser, StrictModeStopsAtTheFirstError) {
  USFMParser p("\\id GEN\n\\c 1\n\\p \\zz x", {.strict = true});
  EXPECT_THROW_MSG(p.parse(), ParseError, "GEN 1:: Unknown tag 'zz' in 'p' at line 3, char 5");
  // The error is recorded before it is thrown, so a caller that catches it can still read it from
  // the parser.
  ASSERT_EQ(p.errors().size(), 1u);

  // A misplaced attribute marker is recorded twice and becomes a character.
  USFMParser q("\\id GEN\n\\c 1\n\\p \\va 2\\va*", {.strict = true});
  // This parse must return normally even in strict mode, unlike the unknown tag above.
  auto root = q.parse();
  ASSERT_EQ(q.errors().size(), 2u);
  EXPECT_EQ(q.errors()[1].message,
            "GEN 1:: Attrib marker 'va' found after 'p' but may only follow 'v' at line 3, char 5");
  EXPECT_NE(xml(*root).find("<char style=\"va\">2</char>"), std::string::npos);
}

TEST(UsfmParser, MarkersOpenWithoutEndStopAtAThousand) {
  // Each round opens another \w and never closes it, so the number of open markers grows with n.
  auto nested = [](int n) {
    std::string s = "\\id GEN\n\\c 1\n\\p\n\\v 1 ";
    for (int i = 0; i < n; ++i) s += "\\w a ";
    return s;
  };
  // The position is that of the text after the marker one too many.
  USFMParser ok(nested(996));
  EXPECT_NO_THROW(ok.parse());
  // Too many open markers end the parse in either mode; this is not one of the errors that are
  // merely recorded when strict is off.
  for (bool strict : {false, true}) {
    USFMParser deep(nested(20000), {.strict = strict});
    EXPECT_THROW_MSG(deep.parse(), ParseError, "GEN 1:1: More than 1000 markers open at line 4, char 4999");
  }
}

TEST(UsfmParser, GrammarExtensionsChangeTheParse) {
  // The categories have to be set before the parser is made, because the parser takes a copy of
  // the grammar.
  Grammar g;
  g.setCategory("zaln-s", "milestone");
  g.setCategory("zaln-e", "milestone");
  g.setCategory("zz", "standalone");
  USFMParser p("\\id GEN\n\\p a \\zaln-s |x=\"1\"\\*b\\zaln-e\\* \\zz c", {.grammar = &g});
  auto root = p.parse();
  EXPECT_TRUE(p.errors().empty());
  // As a standalone marker \zz needs no closing \* and takes no text, so " c" stays in the
  // paragraph after it.
  EXPECT_EQ(xml(*root->child(1)),
            "<para style=\"p\">a <ms style=\"zaln-s\" x=\"1\" />b<ms style=\"zaln-e\" /> "
            "<ms style=\"zz\" x-bare=\"true\" /> c</para>");
}

// Parsers share one default grammar; a change made through one parser, or to
// the grammar a parser was given, reaches no other parser.
TEST(UsfmParser, GrammarChangesStayWithTheirParser) {
  Grammar g;
  USFMParser given("\\id GEN\n\\p a \\zz b", {.grammar = &g});
  g.setCategory("zz", "standalone");  // after the parser copied it
  USFMParser edited("\\id GEN\n\\p a \\zz b");
  edited.grammar().setCategory("zz", "standalone");
  USFMParser plain("\\id GEN\n\\p a \\zz b");
  // The change made through `edited` shows in that parser alone; the other two and the shared
  // default still do not know the marker.
  EXPECT_EQ(edited._getcategory("zz"), "standalone");
  EXPECT_EQ(plain._getcategory("zz"), "");
  EXPECT_EQ(given._getcategory("zz"), "");
  EXPECT_EQ(Grammar::shared_default()->category("zz"), "");
  ParserGrammar copy = edited.grammar();  // shares, and copies on its own first change
  copy.setCategory("zz", "milestone");
  // Changing the copy must not reach back into the parser it was taken from, although the two
  // shared their data until then.
  EXPECT_EQ(edited._getcategory("zz"), "standalone");
  // Parsing the same text with both shows that the lookup results above really steer the parse:
  // one accepts \zz and the other records it.
  edited.parse();
  plain.parse();
  EXPECT_TRUE(edited.errors().empty());
  // ASSERT, since the next line reads the first entry and must not run on an empty list.
  ASSERT_EQ(plain.errors().size(), 1u);
  EXPECT_EQ(plain.errors()[0].message, "Unknown tag 'zz' in 'p'");
}

// The parser keeps the positions and elements of a tree in memory of its own:
// the tree must stay whole after the parser is gone, and a given factory must
// still make every element.
TEST(UsfmParser, TreesOutliveTheParserAndFactoriesAreUsed) {
  // Chapter, verse, a character style and a named attribute give the parser several kinds of
  // element and position to create.
  const std::string text = "\\id GEN\n\\c 1\n\\p \\v 1 In \\w the|strong=\"H1\"\\w* beginning.";
  const std::string want =
      "<usx version=\"3.0\"><book style=\"id\" code=\"GEN\" /><chapter style=\"c\" number=\"1\" />"
      "<para style=\"p\"><verse style=\"v\" number=\"1\" />In <char style=\"w\" strong=\"H1\">the</char> "
      "beginning.</para></usx>";
  ElementPtr first, second, word;
  {
    USFMParser p(text);
    first = p.parse();
    second = p.parse();  // a second parse makes a tree of its own
    // `word` belongs to the first tree, and at the end of this block the parser is gone while both
    // trees are still held.
    word = first->find(".//char");
  }
  first.reset();
  ASSERT_TRUE(word);  // an element kept alone outlives its tree
  EXPECT_EQ(word->textpos->str(), "2:14");
  EXPECT_EQ(xml(*second), want);

  std::vector<std::string> made;
  // Records each tag before making the element in the ordinary way, so the resulting XML can be
  // compared with the same text as before. It holds `made` by reference, so the vector must live
  // as long as the parser uses the factory.
  ElementFactory f = [&](const std::string& tag, Attributes a, const ElementPtr& parent, const PosPtr& pos) {
    made.push_back(tag);
    return ParentElement::make(tag, std::move(a), parent, pos);
  };
  USFMParser q(text, {.factory = f});
  EXPECT_EQ(xml(*q.parse()), want);
  // Each element is made once, in document order and with the root first. An element made without
  // the factory would be absent from this list.
  EXPECT_EQ(join(made, " "), "usx book chapter para verse char");
}

// ---- real books ----

TEST(UsfmParser, RealBooksParseCleanly) {
  std::vector<std::filesystem::path> books;
  for (auto dir : {"web-ebible", "ult"})
    for (auto& f : std::filesystem::directory_iterator(testsupport::testdataDir() / dir))
      if (f.path().extension() == ".usfm") books.push_back(f.path());
  // Without this check, missing or empty data folders would let the test pass with no book parsed.
  ASSERT_GE(books.size(), 12u);
  for (auto& b : books) {
    SCOPED_TRACE(b.string());
    std::string text = readsrc(Source::path(b.string()));
    std::size_t vmarkers = 0;
    // The blank in the search text matters: it counts \v but not longer names such as \va or \vid.
    for (std::size_t i = text.find("\\v "); i != std::string::npos; i = text.find("\\v ", i + 1)) ++vmarkers;
    USFMParser p(text);
    ElementPtr root;
    ASSERT_NO_THROW(root = p.parse());
    cleanup(root);
    // Each verse marker in the source must give exactly one verse element, so none may be lost or
    // doubled in the parse or the clean-up.
    EXPECT_EQ(root->iter("verse").size(), vmarkers);
    // The prefix test lets through unknown-tag errors for these milestones only; any other message
    // fails and is shown with its reference and position.
    for (auto& e : p.errors()) {
      // The aligned texts use the private alignment milestones \zaln-s and
      // \zaln-e, which the default grammar rightly does not know.
      bool alignment = e.message.rfind("Unknown tag 'zaln-", 0) == 0;
      EXPECT_TRUE(alignment) << e.ref << " (" << e.pos.str() << "): " << e.message;
    }
    // Compares two truth values: books in "web-ebible" must record no errors, and each book from
    // the other folder must record at least one.
    EXPECT_EQ(p.errors().empty(), b.parent_path().filename() == "web-ebible");
  }
}
