#include "markweft/validating/usfmparser.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usxmodel.h"
#include "support/testsupport.h"

using namespace markweft;
using namespace markweft::validating;

namespace {

// Whether the matcher `name` of back end `b` matches all of `text`.
bool matchesAll(UsfmParserBackend& b, const std::string& name, const std::string& text) {
  Group* top = b.top();
  b.match(name, top, false);
  try {
    parseusfm(text, *top);
    return true;
  } catch (const NoParseError&) {
    return false;
  }
}

std::filesystem::path realData(const std::string& rel) { return testsupport::sourceDir() / "tests" / "data" / rel; }

bool same(const ParentElement& a, const ParentElement& b) {
  return etCmp(a, b, {.verbose = true, .print = [](const std::string& d) { ADD_FAILURE() << d; }});
}

const std::string kZaln = "\\marker zaln-s\n\\category milestone\n\\marker zaln-e\n\\category milestone\n";

}  // namespace

TEST(UsfmParserBackend, MatchersByTheirName) {
  UsfmParserBackend b;
  b.add_terminal("NLIT", "'\\n'");
  const struct {
    std::string name, text;
    bool ok;
  } cases[] = {
      {"'\\n'", "\n", true},         // a quoted literal reads "\n" as a line feed
      {"'a.b'", "a.b", true},
      {"'a.b'", "axb", false},        // and matches its text as plain text
      {"\"x\\\\y\"", "x\\y", true},   // "\\" is one backslash
      {"NLIT", "\\n", true},          // a terminal's literal reads no backslash pairs
      {"nlit", "\n", false},
      {"/\\u00E9/", "\xC3\xA9", true},  // code points named in a pattern
      {"/[a-z]+/", "abc", true},
      {"WS", " ", true},              // terminal names in any case
      {"ws", "\t", true},
      {"UNKNOWN", "", true},          // an unknown name matches nothing and does not move
      {"UNKNOWN", "x", false},
      {"", "", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name + " on " + c.text);
    EXPECT_EQ(matchesAll(b, c.name, c.text), c.ok);
  }
}

TEST(UsfmParserBackend, EachBackEndHasItsOwnTerminals) {
  UsfmParserBackend one, two;
  one.add_terminal("WORDX", "/x+/");
  EXPECT_TRUE(matchesAll(one, "wordx", "xxx"));
  EXPECT_FALSE(matchesAll(two, "wordx", "xxx"));
  two.add_terminal("WS", "'-'");  // replaces that back end's own "ws" only
  EXPECT_TRUE(matchesAll(two, "ws", "-"));
  EXPECT_TRUE(matchesAll(one, "ws", " "));
}

TEST(UsfmParserBackend, NeighbouringMatchersFuse) {
  UsfmParserBackend b;
  Group* seq = b.append_seq(b.top());
  b.match("'a'", seq, false);
  b.match("/b+/", seq, true);
  ASSERT_EQ(seq->children.size(), 1u);
  EXPECT_EQ(seq->children[0]->str(), "/(a)b+/!");
  EXPECT_EQ(parseusfm("abb", *seq).repr(), "'a'");

  Group* alt = b.append_or(b.top());
  b.match("'a'", alt, false);
  b.match("'b'", alt, false);
  ASSERT_EQ(alt->children.size(), 1u);
  EXPECT_EQ(alt->children[0]->str(), "/(a|b)/!");

  // A dropped part keeps its own groups and alternatives to itself.
  Group* odd = b.append_seq(b.top());
  b.match("/(x)|y/", odd, true);
  b.match("'z'", odd, false);
  EXPECT_EQ(odd->children[0]->str(), "/(?:(x)|y)(z)/!");
  EXPECT_EQ(parseusfm("yz", *odd).repr(), "'z'");
  EXPECT_EQ(parseusfm("xz", *odd).repr(), "'z'");

  // Two kept values stay apart.
  Group* two = b.append_seq(b.top());
  b.match("'a'", two, false);
  b.match("'b'", two, false);
  EXPECT_EQ(two->children.size(), 2u);
  EXPECT_EQ(parseusfm("ab", *two).repr(), "['a', 'b']");
}

TEST(UsfmParserBackend, BackReferencesMatchTheCapturedText) {
  GlobalState gs("qt1 qt2");
  gs.closeCapture(1, "qt1");
  Reference r(1, true);
  ParseValue v;
  std::size_t end = 0;
  EXPECT_TRUE(r.run(State{&gs, 0}, v, end));
  EXPECT_EQ(v.repr(), "'qt1'");
  EXPECT_EQ(end, 3u);
  EXPECT_FALSE(r.run(State{&gs, 4}, v, end));
  EXPECT_EQ(gs.failure.text(), "String from backref (qt1) not found");

  // A capture group keeps its text readable after it ends.
  UsfmParserBackend b;
  Group* top = b.top();
  b.match("'\\\\'", top, true);
  b.match("/[a-z]+[0-9]/", b.append_seq(top, 1), false);
  b.match("/ [^\\\\]*\\\\/", top, true);
  b.backref(1, top, true);
  b.match("'*'", top, true);
  EXPECT_EQ(parseusfm("\\qt1 said \\qt1*", *top).repr(), "'qt1'");
  EXPECT_THROW_MSG(parseusfm("\\qt1 said \\qt2*", *top), NoParseError,
                   "String from backref (qt1) not found: qt2*");
}

TEST(UsfmParserBackend, ElementsAndAttributes) {
  auto b = std::make_shared<Element>();
  b->name = "b";
  Element a;
  a.name = "a";
  a.add(ParseValue(ParseValue::List{ParseValue(std::string("abc")), ParseValue(b), ParseValue(std::string("def"))}));
  a.add(ParseValue(std::string("ghi")));
  auto e = a.asEt();
  EXPECT_EQ(e->tag, "a");
  EXPECT_EQ(e->text, "abc");
  ASSERT_EQ(e->size(), 1u);
  EXPECT_EQ(e->children()[0]->tail, "defghi");

  // A default attribute is named by the property map for the style.
  Element w;
  w.propmap.set("w", "lemma");
  w.add(ParseValue(Attribute::make("style", ParseValue(std::string("w")), std::nullopt)));
  w.add(ParseValue(Attribute::make("_default", ParseValue(std::string("grace")), "style")));
  w.add(ParseValue(Attribute::make("_default", ParseValue(), "style")));  // no value: not set
  EXPECT_EQ(w.attributes.get("lemma"), std::optional<std::string>("grace"));
  EXPECT_EQ(w.attributes.size(), 2u);
  Element bare;
  bare.add(ParseValue(Attribute::make("_default", ParseValue(std::string("g")), "style")));
  EXPECT_TRUE(bare.attributes.contains("_default"));

  // A matched name and its value; more parts are a fault of the grammar.
  auto named = Attribute::make("_default", ParseValue(ParseValue::List{ParseValue(std::string("x-a")), ParseValue(std::string("1"))}), {});
  EXPECT_EQ(named->name, "x-a");
  EXPECT_EQ(named->value, "1");
  ParseValue three(ParseValue::List{ParseValue(std::string("a")), ParseValue(std::string("b")), ParseValue(std::string("c"))});
  EXPECT_THROW_MSG(Attribute::make("x", three, {}), InvalidValueError,
                   "Attribute x has 3 parts, expected a name and a value");
}

TEST(UsfmParserRealData, BooksReadAsByTheDefaultParser) {
  // Whole small books; the aligned book is read with its milestones declared
  // and without the milestone before its first chapter, which the USX
  // schema does not allow there.
  const struct {
    std::string file;
    bool aligned;
  } books[] = {{"web-ebible/33-JONeng-web.usfm", false},
               {"web-ebible/09-RUTeng-web.usfm", false},
               {"ult/65-3JN.usfm", true}};
  auto schema = schemaGrammar(std::nullopt, {Source::text(kZaln)});
  for (auto& bk : books) {
    SCOPED_TRACE(bk.file);
    std::string text = testsupport::readFile(realData(bk.file));
    if (bk.aligned) text.replace(text.find("\\ts\\*\n\\c 1"), 5, "");
    ReadOptions d;
    d.informat = "usfm";
    if (bk.aligned) d.extfiles = {Source::text(kZaln)};
    auto want = readFile(Source::text(text), d);
    ReadOptions v = d;
    v.altparser = true;
    v.schema = schema;
    auto got = readFile(Source::text(text), v);
    ASSERT_TRUE(want && got);
    EXPECT_TRUE(same(*want->xml, *got->xml));

    // Written through the grammar and read back, the book is unchanged.
    UsfmOutOptions uo;
    uo.altparser = true;
    uo.schemaDoc = _grammarDoc(Source::path(defaultGrammarFile()), {Source::text(kZaln)});
    auto again = readFile(Source::text(got->outUsfm(uo)), v);
    EXPECT_TRUE(same(*got->xml, *again->xml));
  }
}

TEST(UsfmParserRealData, CraftedNestingIsRefusedQuickly) {
  std::string text = "\\id GEN\n\\c 1\n\\p\n\\v 1 ";
  for (int i = 0; i < 5000; ++i) text += "\\w a ";
  ReadOptions v;
  v.informat = "usfm";
  v.altparser = true;
  try {
    readFile(Source::text(text), v);
    ADD_FAILURE() << "no error";
  } catch (const NoParseError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Markup nested too deeply to parse: a \\w a")) << e.what();
  }
}
