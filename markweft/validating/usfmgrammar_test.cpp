/*
 * Runs the grammar compiler on small inline grammars, and lastly on the shipped one, and compares
 * what comes out: printed values, matcher forms, error texts and XML. The helpers wrap a fragment
 * in a grammar root, compile its definition "S" and parse a text with it. Tests that look at
 * compiled groups or parse more than one definition build their own UsfmGrammarParser and keep it
 * in scope while its groups are in use.
 */
#include "markweft/validating/usfmgrammar.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "support/testsupport.h"

using namespace markweft;
using namespace markweft::validating;

namespace {

// A grammar document around `body`.
ElementPtr grammarOf(const std::string& body) {
  return readGrammarDoc(Source::text(
      R"(<grammar xmlns="http://relaxng.org/ns/structure/1.0" xmlns:usfm="http://usfm.bible/parse/2023">)" + body +
      "</grammar>"));
}

// The element tree `text` parses to under the definition "S" of `body`.
std::string parsed(const std::string& body, const std::string& text) {
  auto doc = grammarOf(body);
  // p must outlive the parse: parseRef gives a bare pointer to a group made in the back end that p
  // holds, and parseusfm works on that group directly.
  UsfmGrammarParser p(doc);
  return parseusfm(text, *p.parseRef("S")).repr();
}

// The "parsed " prefix keeps an unexpected success from looking like an error text. Other
// exceptions than NoParseError are not turned into text and leave the function.
std::string failure(const std::string& body, const std::string& text) {
  try {
    return "parsed " + parsed(body, text);
  } catch (const NoParseError& e) {
    return e.what();
  }
}

}  // namespace

TEST(UsfmGrammar, SiblingsCompileInTheirOrder) {
  const std::string body = R"(<define name="S">
      <usfm:match match="'c'" usfm:order="2"/><usfm:match match="'b'" usfm:order="1"/><usfm:match match="'a'"/>
    </define>)";
  EXPECT_EQ(parsed(body, "abc"), "['a', 'b', 'c']");
  EXPECT_EQ(failure(body, "cba"), "String ((a)) not found: cba");  // a kept value is a group

  auto doc = grammarOf(R"(<optional><group usfm:order="5"/></optional><optional usfm:order="2"><group usfm:order="5"/></optional>
      <group><group usfm:order="5"/><group/></group><group usfm:order=""/>)");
  std::vector<int> orders;
  for (auto& e : doc->children()) orders.push_back(UsfmGrammarParser::getorder(*e));
  // An optional without an order takes the 5 of its only child; an order of its own, 2, wins; with
  // two children nothing is inherited, so 0; an empty order also counts as 0.
  EXPECT_EQ(orders, (std::vector<int>{5, 2, 0, 0}));
  auto bad = grammarOf(R"(<group usfm:order="x"/>)");
  EXPECT_THROW_MSG(UsfmGrammarParser::getorder(*bad->children().front()), InvalidValueError,
                   "invalid literal for order: 'x'");
}

TEST(UsfmGrammar, DefinitionsAreSharedAndMayReferToThemselves) {
  auto doc = grammarOf(R"(<define name="S"><group><ref name="X"/><ref name="X"/></group></define>
      <define name="X"><usfm:match match="'x'"/></define>
      <define name="R"><optional><usfm:match match="'r'"/><ref name="R"/></optional></define>)");
  UsfmGrammarParser p(doc);
  Group* top = p.parseRef("S");
  auto* seq = dynamic_cast<Group*>(top->children.at(0));
  ASSERT_TRUE(seq);
  ASSERT_EQ(seq->children.size(), 2u);
  EXPECT_EQ(seq->children[0], seq->children[1]);
  EXPECT_EQ(seq->children[0]->inref, std::optional<std::string>("X"));
  EXPECT_EQ(parseusfm("xx", *top).repr(), "['x', 'x']");
  // R is an optional "r" followed by R itself: four levels take one letter each and the fifth
  // matches nothing. joinedText leaves the nesting of the values out of the check.
  EXPECT_EQ(parseusfm("rrrr", *p.parseRef("R")).joinedText(), "rrrr");
  EXPECT_THROW_MSG(p.parseRef("Scripture"), OutOfRangeError, "Scripture not in grammar");
}

TEST(UsfmGrammar, VariablesAndMatchValues) {
  auto doc = grammarOf(R"(<usfm:terminal name="WS" value="'\s'"/><usfm:terminal name="TWO" value="/${WS}${WS}/"/>)");
  UsfmGrammarParser p(doc);
  EXPECT_EQ(p.expandvars("${WS}x"), "\\sx");
  // TWO loses its slashes and leaves ${WS}${WS}, which is expanded again to \s\s; NONE has no
  // variable, so its name stays.
  EXPECT_EQ(p.expandvars("${TWO}|${NONE}"), "\\s\\s|NONE");

  const struct {
    std::string match, form;
  } cases[] = {
      {"p", "/(p)/!"},              // a word is a literal
      {"WORD", "/([^\\s\\\\]+)/!"},  // an upper-case word names a terminal
      {"/[a-z]+/", "/([a-z]+)/!"},  // a pattern stays a pattern
      {"'a.b'", "/(a\\.b)/!"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.match);
    UsfmGrammarParser q(grammarOf(R"(<define name="S"><usfm:match match=")" + c.match + R"("/></define>)"));
    EXPECT_EQ(q.parseRef("S")->str(), c.form);
  }
}

TEST(UsfmGrammar, MatchIdsReachIntoNestedDefinitions) {
  const std::string body = R"(<define name="S"><ref name="Char"/></define>
      <define name="Char"><group><usfm:match matchid="m" match="/[a-z]+/"/><ref name="Inner"/></group></define>
      <define name="Inner"><usfm:match matchref="m" before="'|'"/></define>)";
  EXPECT_EQ(parsed(body, "ab|ab"), "['ab', 'ab']");
  // The bar matches before the back reference is tried, so the rest shown in the message starts at
  // "cd".
  EXPECT_EQ(failure(body, "ab|cd"), "String from backref (ab) not found: cd");
}

TEST(UsfmGrammar, ManyWrapsTheRestOfItsSiblings) {
  const std::string body = R"(<define name="S">
      <usfm:match match="'a'"/><usfm:match match="'b'" usfm:many="*"/><usfm:match match="'c'"/></define>)";
  EXPECT_EQ(parsed(body, "abcbc"), "['a', [['b', 'c'], ['b', 'c']]]");
  EXPECT_EQ(parsed(body, "a"), "'a'");
  // The star may match zero times, but then "c" is left over and the parse fails instead of
  // stopping early; the message names the "b" that could have gone on.
  EXPECT_EQ(failure(body, "ac"), "String ((b)) not found: c");
}

TEST(UsfmGrammar, ElementsAttributesAndAliases) {
  const std::string body = R"(
      <usfm:alias name="usfm:tag" def="match"><usfm:match before="'\\'" after="' '"/></usfm:alias>
      <define name="S"><element><name>char</name>
        <attribute><usfm:tag/><name>style</name>
          <choice><value usfm:propval="lemma">w</value><value>nd</value></choice></attribute>
        <text><usfm:match match="/[a-z]+/"/></text>
        <optional><attribute usfm:fallback-from="style"><usfm:match before="'|'" match="/[a-z]+/"/><anyName/></attribute></optional>
        <usfm:tag dump="true">end</usfm:tag>
        <optional usfm:ignore="true"><usfm:match match="'never'"/></optional>
      </element></define>)";
  auto doc = grammarOf(body);
  UsfmGrammarParser p(doc);
  auto v = parseusfm("\\w grace|gr\\end ", *p.parseRef("S"));
  ASSERT_TRUE(v.isElement());
  std::string out;
  _serialize_xml(out, *v.element()->asEt());
  // The tag alias takes "\w " and leaves "w" as the style. That value maps to lemma, so the
  // unnamed attribute after the bar is written as lemma; "nd" below has no propval and keeps
  // _default.
  EXPECT_EQ(out, R"(<char style="w" lemma="gr">grace</char>)");
  v = parseusfm("\\nd lord|x\\end ", *p.parseRef("S"));
  out.clear();
  _serialize_xml(out, *v.element()->asEt());
  EXPECT_EQ(out, R"(<char style="nd" _default="x">lord</char>)");
}

TEST(UsfmGrammar, CompilingOneGrammarNeverChangesAnother) {
  auto withX = grammarOf(R"(<usfm:terminal name="X" value="'x'"/><define name="S"><usfm:match match="X"/></define>)");
  auto plain = grammarOf(R"(<define name="S"><usfm:match match="X"/></define>)");
  // Both grammars are compiled before either is run, so a terminal table shared between back ends
  // would let b see the X of a.
  auto a = compileGrammar(withX, "S");
  auto b = compileGrammar(plain, "S");
  EXPECT_EQ(parseusfm("x", a->root()).repr(), "'x'");
  EXPECT_EQ(parseusfm("", b->root()).repr(), "None");  // X names nothing there
}

TEST(UsfmGrammar, ShippedGrammarCompiles) {
  auto g = compileGrammar(readGrammarDoc(Source::path((testsupport::sourceDir() / "data/markweft/usx.rng").string())));
  auto v = parseusfm("\\id GEN A book\n\\c 1\n\\p\n\\v 1 In the beginning.\n", g->root());
  ASSERT_TRUE(v.isElement());
  std::string out;
  _serialize_xml(out, *v.element()->asEt());
  // The last newline of the input stays in the verse text, while those that end the book, chapter
  // and paragraph lines do not reach the XML.
  EXPECT_EQ(out,
            "<usx><book style=\"id\" code=\"GEN\">A book</book><chapter style=\"c\" number=\"1\" />"
            "<para style=\"p\"><verse style=\"v\" number=\"1\" />In the beginning.\n</para></usx>");
}
