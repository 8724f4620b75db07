/*
 * Converts small USX documents against small grammars and compares the exact USFM, or the exact
 * failure message, with what is expected. Text passes from a USX string and a grammar body through
 * parsing into usxtousfm, and the outcome comes back as one string. Most cases share the book
 * grammar below; those on versions, references, repetitions and interleaves bring their own. Where
 * a test needs the state left after a walk, it builds the converter or validator itself.
 */
#include "markweft/validating/usxparser.h"

#include <gtest/gtest.h>

#include "markweft/validating/usfmgrammar.h"
#include "support/testsupport.h"

using namespace markweft;
using namespace markweft::validating;

namespace {

// Wraps the body in a root that makes RELAX NG the default namespace and binds the usfm and a
// prefixes. The body therefore writes patterns without a prefix and must not bring a grammar root
// of its own.
ElementPtr grammarOf(const std::string& body) {
  return readGrammarDoc(Source::text(
      R"(<grammar xmlns="http://relaxng.org/ns/structure/1.0" xmlns:usfm="http://usfm.bible/parse/2023"
                  xmlns:a="http://relaxng.org/ns/compatibility/annotations/1.0">)" +
      body + "</grammar>"));
}

// Books of paragraphs p, q or b holding text and characters.
const std::string kBookGrammar = R"(
  <start><ref name="Book"/></start>
  <define name="Book"><element><name>book</name><zeroOrMore><ref name="Para"/></zeroOrMore></element></define>
  <define name="Para"><element><name>para</name>
    <attribute><usfm:match before="'\n\\'" after="' '"/><name>style</name>
      <choice><a:documentation>paragraphs</a:documentation><value>p</value><value>q</value></choice></attribute>
    <zeroOrMore><choice><text><usfm:text/></text><ref name="Char"/></choice></zeroOrMore>
  </element></define>
  <define name="Char"><element><name>char</name>
    <attribute><usfm:match before="'\\'" matchid="c" after="' '"/><name>style</name><data type="string"/></attribute>
    <optional><attribute><usfm:matchpair before="'|'" between="'=&quot;'" after="'&quot;'"/><name>lemma</name><text/></attribute></optional>
    <zeroOrMore><choice><text><usfm:text/></text><ref name="Char"/></choice></zeroOrMore>
    <usfm:match before="'\\'" matchref="c" after="'*'"/>
  </element></define>)";

ElementPtr usx(const std::string& xml) { return parseXmlText(xml); }

std::string convert(const std::string& xml, ConverterOptions o = {}, const std::string& grammar = kBookGrammar) {
  auto [f, text] = usxtousfm(usx(xml), grammarOf(grammar), o);
  // A Failure is true when nothing failed, so f selects the text. The prefix lets one string
  // comparison cover both outcomes.
  return f ? text : "FAILED " + f.message();
}

}  // namespace

// Output follows the pattern's order, so a lemma is written before the character's text. In the
// nested case the inner character closes with its own stored id, w, and the outer one still finds
// wj.
TEST(UsxParserConverter, WritesUsfmAsTheAnnotationsSay) {
  const struct {
    std::string xml, usfm;
  } cases[] = {
      {R"(<book><para style="p">In the beginning</para></book>)", "\n\\p In the beginning"},
      {R"(<book><para style="p">a~b \x // c</para></book>)", "\n\\p a\\~b \\\\x \\// c"},  // escaped content
      {R"(<book><para style="p">x <char style="w">y</char> <char style="w">z</char>
</para></book>)",
       "\n\\p x \\w y\\w* \\w z\\w*\n"},  // the blank between two characters is kept
      {R"(<book><para style="q"><char style="wj">a <char style="w" lemma="s&quot;x">b</char> </char></para></book>)",
       "\n\\q \\wj a \\w |lemma=\"s\\\"x\"b\\w* \\wj*"},  // attribute values escaped; ids nest
      {R"(<book>
  <para style="p">
</para>
</book>)",
       "\n\\p "},  // layout blanks and a paragraph's leading line feed are no text
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(convert(c.xml), c.usfm);
  }
}

// A paragraph that does not fit is reported from the book: the repetition steps back and ends, and
// the paragraph is left over. Positions count children as 2k+1, so the second child is at 3. The
// root has no parent, hence the message ending in "in ".
TEST(UsxParserConverter, TreesThatDoNotFitFail) {
  const struct {
    std::string xml, failure;
  } cases[] = {
      {R"(<usx/>)", "FAILED Bad element name of usx in usx at 1 in "},
      {R"(<book><para style="z"/></book>)", "FAILED Unmatched content para at 1 in book of book"},
      {R"(<book><para style="p"/><other/></book>)", "FAILED Unmatched content other at 3 in book of book"},
      {R"(<book><para style="p" extra="1"/></book>)", "FAILED Unmatched content para at 1 in book of book"},
      {R"(<book extra="1"/>)", "FAILED Unmatched attribute extra of book"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(convert(c.xml), c.failure);
  }
  // Internal attributes and namespace declarations are never in a grammar.
  auto tree = usx(R"(<book xmlns:x="urn:x"><para style="p">a</para></book>)");
  // Set on the tree because XML cannot spell a name that begins with a space.
  tree->set(" internal", "1");
  EXPECT_TRUE(usxtousfm(tree, grammarOf(kBookGrammar)).first);
}

// The first branch writes A and stores an id, then fails because qt is not "never". The second
// applies unless the version is 3.0, in which case the third writes the plus form.
TEST(UsxParserConverter, VersionsAndStoredIds) {
  const std::string grammar = R"(<start><element><name>ms</name><attribute><name>style</name>
      <choice>
        <group><usfm:match before="'A'" matchid="m"/><value>never</value></group>
        <group><usfm:match before="'\\'" skip="3.0"/></group>
        <group><usfm:match before="'\\+'"/></group>
      </choice></attribute></element></start>)";
  auto tree = usx(R"(<ms style="qt"/>)");
  const struct {
    std::optional<std::string> version;
    std::string usfm;
  } cases[] = {{std::nullopt, "\\qt"}, {"3.1", "\\qt"}, {"3.0", "\\+qt"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.version.value_or("none"));
    USXConverter conv(grammarOf(grammar), ConverterOptions{c.version});
    auto [f, state] = conv.parse(tree);
    // Must stop the test on failure, since state is dereferenced below and holds nothing then.
    ASSERT_TRUE(f) << f.message();
    std::string out;
    for (auto& r : state->results) out += r;
    EXPECT_EQ(out, c.usfm);
    EXPECT_TRUE(conv.matchids.empty());  // the abandoned branch took its id with it
  }
}

TEST(UsxParserConverter, ReferencesAndRepetitionsEnd) {
  // The double space is the empty text of a, which stands before the position.
  EXPECT_EQ(convert("<a/>", {}, R"(<start><element><name>a</name><ref name="Nope"/></element></start>)"),
            "FAILED Undefined reference Nope at  at 0 in a");
  // A repetition whose body moves nothing runs once.
  EXPECT_EQ(convert("<a/>", {}, R"(<start><element><name>a</name>
      <zeroOrMore><usfm:match match="'x'"/></zeroOrMore><oneOrMore><optional><text/></optional></oneOrMore>
      </element></start>)"),
            "x");
  // An interleave moves only as far as its children do.
  const std::string inter = R"(<start><element><name>a</name><interleave>
      <element><name>b</name><usfm:match match="'b'"/></element><element><name>c</name><usfm:match match="'c'"/></element>
      </interleave><optional><element><name>d</name><usfm:match match="'d'"/></element></optional></element></start>)";
  // The interleave takes c before b, so output follows the document and not the grammar. Without
  // b, the pattern for b is still owed and meets d at position 3.
  EXPECT_EQ(convert("<a><c/><b/><d/></a>", {}, inter), "cbd");
  EXPECT_EQ(convert("<a><c/><d/></a>", {}, inter), "FAILED Bad element name of d in d at 3 in a");
}

// An empty value still counts as present. If the text pattern refused it, the optional would step
// back and leave lemma unmatched, and the character would fail.
TEST(UsxParserConverter, AttributeValuesMayBeEmpty) {
  EXPECT_EQ(convert(R"(<book><para style="p"><char style="w" lemma="">x</char></para></book>)"),
            "\n\\p \\w |lemma=\"\"x\\w*");
}

TEST(UsxParserValidator, AnnotationsAreNotPatterns) {
  RelaxValidator v(grammarOf(kBookGrammar));
  EXPECT_TRUE(v.parse(usx(R"(<book><para style="q">x<char style="w">y</char></para></book>)")).first);
  auto [f, state] = v.parse(usx(R"(<book><para style="r"/></book>)"));
  EXPECT_EQ(f.message(), "Unmatched content para at 1 in book of book");
  // A failed walk hands back no cursor.
  EXPECT_FALSE(state);
}

TEST(UsxParserConverter, Escaping) {
  // The pair of slashes gets one backslash in front, while the single slash in d/e stays as it is.
  EXPECT_EQ(escapeContent("a\\b~c//d/e"), "a\\\\b\\~c\\//d/e");
  EXPECT_EQ(escapeAttribute("a\\b~\"'"), "a\\\\b\\~\\\"\\'");
}
