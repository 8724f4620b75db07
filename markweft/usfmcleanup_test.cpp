/*
 * Checks clean-up, the normal forms and the comparison on small trees, mostly by serialising the
 * result and matching the whole string. The first test feeds USFM, where clean-up runs as part of
 * parsing; the others call the functions directly on trees made with fromXml or on plain strings.
 * Whole-string matches also pin blanks and attribute order, so a change in either makes them fail.
 */
#include "markweft/usfmcleanup.h"

#include <gtest/gtest.h>

#include "markweft/usfmparser.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::fromXml;
using testsupport::xml;

namespace {

// A book of the lines given, cleaned as every reader cleans it.
ElementPtr parsed(const std::string& usfm) { return parseUsfm("\\id GEN\n" + usfm); }

}  // namespace

TEST(UsfmCleanup, ParagraphEdgesEscapesAndConversions) {
  const struct { std::string usfm, want; } cases[] = {
      {"\\p   text with blanks   ", "<para style=\"p\">text with blanks</para>"},
      {"\\p a~b \\\\ c\\~d\\|e", "<para style=\"p\">a\xC2\xA0" "b \\ c~d|e</para>"},
      {"\\p end of para\\\n", "<para style=\"p\">end of para\n</para>"},  // trimmed before escapes resolve
      {"\\tr \\tc2-4 x\\tcr1 y", "<table><row style=\"tr\"><cell style=\"tc2\" colspan=\"3\" align=\"start\">x</cell>"
                                "<cell style=\"tcr1\" align=\"end\">y</cell></row></table>"},
      // A span that ends before it begins is no span: the marker stays as written.
      {"\\tr \\tc3-1 x", "<table><row style=\"tr\"><cell style=\"tc3-1\" align=\"start\">x</cell></row></table>"},
      {"\\p \\fig Desc|a.jpg|col||||GEN 1:1\\fig*",
       "<para style=\"p\"><figure style=\"fig\" alt=\"Desc\" size=\"col\" ref=\"GEN 1:1\" file=\"a.jpg\">Desc</figure></para>"},
      {"\\p \\fig Cap|src=\"b.png\" size=\"span\"\\fig*",
       "<para style=\"p\"><figure style=\"fig\" size=\"span\" file=\"b.png\">Cap</figure></para>"},
      {"\\x - \\xt Gen 1:1|href=\"GEN 1:1\"\\xt*\\x*",
       "<note style=\"x\" caller=\"-\"><char style=\"xt\" href=\"GEN 1:1\"><ref loc=\"GEN 1:1\" gen=\"true\">Gen 1:1</ref>"
       "</char></note>"},
      {"\\p \\w a\\|b|lemma=\"x\\\\y\"\\w*", "<para style=\"p\"><char style=\"w\" lemma=\"x\\y\">a|b</char></para>"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usfm);
    auto root = parsed(c.usfm);
    // The \id line that parsed adds yields the first child, so the element under test is child 1;
    // the assertion ends the test before a missing child is read.
    ASSERT_GE(root->size(), 2u);
    EXPECT_EQ(xml(*root->child(1)), c.want);
  }
}

// The last child is an end milestone without a tail, so the paragraph end is the tail "text  "
// before it. The blank after "a" stays, because only the start of the paragraph text is trimmed.
TEST(UsfmCleanup, VerseEndMilestoneKeepsThePreviousTailTrimmed) {
  auto root = fromXml("<para style=\"p\"> a <verse number=\"1\" style=\"v\"/>text  <verse eid=\"GEN 1:1\"/></para>");
  cleanup(root);
  EXPECT_EQ(xml(*root), "<para style=\"p\">a <verse number=\"1\" style=\"v\" />text<verse eid=\"GEN 1:1\" /></para>");
}

TEST(UsfmCleanupStrnormal, Modes) {
  // The first two rows differ in tag alone: para folds the newline and blanks into one blank,
  // while verse lets the newline win. The entity row shows a doubly escaped "<" undone in one
  // call.
  const struct { std::optional<std::string> s; std::string_view tag; int mode; std::string want; } cases[] = {
      {"a\n  b", "para", 0, "a b"},
      {"a\n  b", "verse", 0, "a\nb"},
      {"  a  ", "char", 1, "a "},
      {"  a  ", "char", 3, "a"},
      {"&amp;lt; &quot;x&apos;", "", 0, "< \"x'"},
      {std::nullopt, "para", 3, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(strnormal(c.s, c.tag, c.mode), c.want);
  }
}

TEST(UsfmCleanupCanonicalise, NotesAndGeneratedRefs) {
  auto note = fromXml("<usx><para style=\"p\">x<note caller=\"+\" style=\"f\">text after caller"
                      "<char style=\"fr\">1:1 </char><char style=\"ft\">words</char></note></para></usx>");
  // The loose text after the caller becomes an ft of its own in front of fr; it is not merged with
  // the ft further on.
  canonicalise(note);
  EXPECT_EQ(xml(*note->child(0)->child(0)),
            "<note caller=\"+\" style=\"f\"><char style=\"ft\">text after caller</char><char style=\"fr\">1:1 </char>"
            "<char style=\"ft\">words</char></note>");

  // A part of another kind inside the note goes into the filler before it.
  auto mixed = fromXml("<note caller=\"+\" style=\"f\"><char style=\"ft\">see </char><char style=\"w\">word</char> more</note>");
  // The tail " more" is first split into " " and a filler "more"; merging then joins both fillers
  // around the w part, so its tail reads " more" again.
  canonicalise(mixed);
  EXPECT_EQ(xml(*mixed),
            "<note caller=\"+\" style=\"f\"><char style=\"ft\">see <char style=\"w\">word</char> more</char></note>");

  const std::string xt = "<usx><para style=\"p\">See <char style=\"xt\">"
                         "<ref loc=\"GEN 1:1\" gen=\"true\">Gen 1:1</ref></char>.</para></usx>";
  // The same tree is run under both versions, so the version argument alone decides whether the xt
  // gives way to its ref.
  auto v31 = fromXml(xt);
  canonicalise(v31, false, nullptr, "3.1");
  EXPECT_EQ(xml(*v31->child(0)), "<para style=\"p\">See <ref loc=\"GEN 1:1\">Gen 1:1</ref>.</para>");
  auto v30 = fromXml(xt);
  canonicalise(v30, false, nullptr, "3.0");
  EXPECT_NE(xml(*v30).find("<char style=\"xt\"><ref"), std::string::npos);
}

TEST(UsfmCleanupRegularise, LiftsVersesOutOfCharactersAndClearsEmpties) {
  auto root = fromXml("<usx><chapter number=\"1\" style=\"c\"/><para style=\"p\"><char style=\"add\">a "
                      "<verse number=\"2\" style=\"v\"/>b</char> c<char style=\"nd\"/>d</para></usx>");
  // With lmox false the grammar is not consulted, so a default one will do.
  Grammar g;
  std::map<std::string, std::string> info;
  regularise(root, false, g, &info);
  EXPECT_EQ(info["c"], "1");
  EXPECT_EQ(info["v"], "2");
  // The verse has a blank before it although the first half already ends in one: that blank lies
  // inside the char, and the string right before the verse was empty.
  EXPECT_EQ(xml(*root->child(1)),
            "<para style=\"p\"><char style=\"add\">a </char> <verse number=\"2\" style=\"v\" /><char style=\"add\">b</char>"
            " c<char style=\"nd\" />d</para>");
  // The empty nd goes and its tail "d" joins the tail " c" of the char before it.
  clear_empties(root, false, g);
  EXPECT_EQ(xml(*root->child(1)),
            "<para style=\"p\"><char style=\"add\">a </char> <verse number=\"2\" style=\"v\" /><char style=\"add\">b</char>"
            " cd</para>");
}

TEST(UsfmCleanupEtCmp, ComparesContentNotLayout) {
  // a and b differ in vid, closed, a doubled blank and a final newline, which the comparison
  // levels out.
  auto a = fromXml("<para style=\"p\" vid=\"GEN 1:1\">a  b <char style=\"w\">x</char>\n</para>");
  auto b = fromXml("<para style=\"p\">a b <char style=\"w\" closed=\"false\">x</char></para>");
  EXPECT_TRUE(etCmp(*a, *b));
  auto c = fromXml("<para style=\"p\">a b <char style=\"w\">y</char></para>");
  std::string said;
  EXPECT_FALSE(etCmp(*a, *c, {.verbose = true, .print = [&](const std::string& s) { said += s + "\n"; }}));
  // The text difference in the inner char is reported first, and the parent's child mismatch
  // follows it.
  EXPECT_EQ(said.substr(0, 13), "text or tag: ");
  EXPECT_NE(said.find("child mismatch "), std::string::npos);
}

TEST(UsfmCleanupEscapes, ProtectAndHelpers) {
  EXPECT_EQ(protect("a\"b=c|d\\e~f/g"), "a\\\"b\\=c\\|d\\\\e\\~f\\/g");
  EXPECT_EQ(protect("\"=", true), "\"\\=");
  // The carriage return is not in the stripped set, so stripping stops there and the blank after
  // it stays.
  EXPECT_EQ(_stripws(std::string(" \t\r a \n"), false), std::optional<std::string>("\r a \n"));
  EXPECT_EQ(_stripws(std::string(" a \n"), true), std::optional<std::string>(" a"));
  EXPECT_FALSE(_stripws(std::nullopt, true));
  // In characters the input is a\nb\\nc: the first pair gives a newline, the double backslash
  // gives one backslash, and the n after it stays a letter.
  EXPECT_EQ(add_specials(std::string("a\\nb\\\\nc")), std::optional<std::string>("a\nb\\nc"));
  EXPECT_FALSE(add_specials(std::nullopt));
}
