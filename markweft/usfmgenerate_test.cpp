/*
 * Checks the writer that turns a USX tree into USFM text, from single escapes and attribute lists
 * up to whole books. Trees come from small XML fragments or from parsed USFM, go through
 * `usx2usfm` into a string stream, and are compared with literal text. The helpers `usfm` and
 * `fragment` cover the plain case, while tests that need the returned element and reference, or
 * text written before an error, call `usx2usfm` themselves. The last test closes the loop by
 * parsing the written text again and comparing trees as well as text.
 */
#include "markweft/usfmgenerate.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "markweft/usjproc.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::fromXml;
using testsupport::xml;

namespace {

// The whole tree as USFM, as a document is written.
std::string usfm(const ElementPtr& root, std::optional<Version> version = std::nullopt,
                 const UsfmWriteOptions& options = {}, std::string escapes = {}, bool forcevid = false) {
  // Static, so one grammar is built on the first call and shared by the later ones.
  static const Grammar grammar;
  std::ostringstream out;
  // The first null says that no earlier element has a tail waiting, the second that no reference
  // is carried in. The returned pair is dropped because the tree goes out in a single call.
  usx2usfm(out, root, grammar, nullptr, std::move(version), std::move(escapes), forcevid, nullptr, std::nullopt,
           options);
  return out.str();
}

// A USX fragment written as USFM.
UsfmWriteOptions notilde() {
  // With this set a no-break space goes out as itself instead of as "~".
  UsfmWriteOptions o;
  o.notilde = true;
  return o;
}

// The version argument decides the form only where the XML has no root with a version of its own.
// The default of 3.1 puts attributes after the text, so tests of the 3.2 form must name that
// version.
std::string fragment(const std::string& usx, std::optional<Version> version = Version{3, 1}) {
  return usfm(fromXml(usx), std::move(version));
}

}  // namespace

TEST(UsfmGenerate, BookLineFollowsTheVersion) {
  const struct { std::string in; std::optional<Version> version; std::string want; } cases[] = {
      {"\\id GEN text\n\\usfm 3.1\n", std::nullopt, "\\id GEN text\n\n\\usfm 3.1\n"},
      {"\\id GEN text\n", std::nullopt, "\\id GEN text\n\n"},  // parsed roots say 3.0
      // The root's own version is the one written, whatever the caller asks.
      {"\\id GEN text\n\\usfm 3.2\n", Version{3, 1}, "\\id GEN text\n\n\\usfm 3.2\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(usfm(parseUsfm(c.in), c.version), c.want);
  }
}

// A bare "~" stands for a no-break space in USFM, so a literal tilde needs a backslash and U+00A0
// becomes the bare "~". The pair "//" is the optional break and takes one backslash in front of
// the pair, not one for each slash.
TEST(UsfmGenerate, EscapesText) {
  const struct { std::string in, want; bool notilde; } cases[] = {
      {"a~b", "a\\~b", false},
      {"a|b", "a\\|b", false},
      {"a\\b", "a\\\\b", false},
      {"a//b", "a\\//b", false},
      {"a\u00A0b", "a~b", false},
      {"a\u00A0b", "a\u00A0b", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escaped(c.in, {}, nullptr, c.notilde), c.want);
  }
  // Attribute values follow other rules than text: the double quote is escaped because it would
  // end the value, and U+00A0 stays as it is instead of turning into "~".
  EXPECT_EQ(attribescaped("say \"hi\"|a\\b\u00A0"), "say \\\"hi\\\"\\|a\\\\b\u00A0");
  // A pattern of the caller's replaces the default choice of what gets a backslash: the pipe is
  // escaped and the tilde is left bare. Turning U+00A0 into "~" is a separate step that the
  // pattern does not govern, hence the last character of the result.
  Regex onlyPipes(R"(\|)");
  EXPECT_EQ(escaped("a|b~c\u00A0", {}, &onlyPipes), "a\\|b~c~");

  // Text of the tree goes out escaped; markup does not.
  EXPECT_EQ(fragment("<para style=\"p\">a|b~c\u00A0d</para>"), "\\p a\\|b\\~c~d\n");
  // The same switch as in the table above, now given through the write options, so it has to reach
  // the escaping of text inside the tree.
  std::ostringstream out;
  usx2usfm(out, fromXml("<para style=\"p\">a\u00A0b</para>"), {}, nullptr, Version{3, 1}, {}, false, nullptr,
           std::nullopt, notilde());
  EXPECT_EQ(out.str(), "\\p a\u00A0b\n");
}

TEST(UsfmGenerate, EscapeSetOnlyFromVersion32) {
  auto root = [] { return fromXml("<para style=\"p\">e\u0301\U0001F600</para>"); };
  EXPECT_EQ(usfm(root(), Version{3, 2}, {}, "\\u0301\\U0001F600"), "\\p e\\u0301\\U0001F600\n");
  EXPECT_EQ(usfm(root(), Version{3, 1}, {}, "\\u0301"), "\\p e\u0301\U0001F600\n");
  EXPECT_EQ(escaped("x\u00E9", "\u00E9"), "x\\u00E9");
}

TEST(UsfmGenerate, EmitterCollapsesLineEndsWithinOneCall) {
  std::ostringstream out;
  Emitter emit(out);
  // Blanks and tabs around a line end shrink to the one line end, while the two blanks inside "b
  // c" stay. Collapsing does not reach across calls: the two single line ends that follow both
  // survive and give an empty line.
  emit("a \n\t b  c");
  emit("\n");
  emit("\n");
  emit(std::nullopt);
  // The second argument asks for escaping. Without it the text is taken as markup and its pipe
  // would go out bare.
  emit("x|y", true);
  EXPECT_EQ(out.str(), "a\nb  c\n\nx\\|y");

  std::ostringstream tags;
  Emitter t(tags);
  // A cell's span is written as a range whose end is number + colspan - 1, so tc1 over 2 gives
  // "tc1-2" and tc2 over 2 gives "tc2-3". "tcx" has no number to count from and takes the span
  // itself. A missing or empty style writes nothing, and the separator "\n\n" collapses to one
  // line end as in other output.
  t.tag(*fromXml("<cell style=\"tc1\" colspan=\"2\"/>"));
  t.tag(*fromXml("<cell style=\"tc2\" colspan=\"2\"/>"), "");
  t.tag(*fromXml("<cell style=\"tcx\" colspan=\"2\"/>"), "");
  t.tag(*fromXml("<para/>"));
  t.tag(*fromXml("<para style=\"\"/>"));
  t.tag(*fromXml("<para style=\"q1\"/>"), "\n\n");
  EXPECT_EQ(tags.str(), "\\tc1-2 \\tc2-3\\tcx-2\\q1\n");
}

// Before 3.2 the attribute list follows the text after one pipe; from 3.2 it stands between two
// pipes ahead of the text. 3.1.1 still sorts below 3.2 and keeps the older form. In the older form
// a sole default attribute is written as its bare value, and an excluded name such as "title" does
// not count against that: lemma plus title still gives the short form, lemma plus strong gives
// names for both. A \ref keeps its location behind the text in either version, and a generated one
// leaves only its text.
TEST(UsfmGenerate, AttributesBeforeOrAfterTheMarker) {
  const struct { std::string usx; Version version; std::string want; } cases[] = {
      {"<char style=\"w\" lemma=\"grace\">grace</char>", {3, 1}, "\\w grace|grace\\w*"},
      {"<char style=\"w\" lemma=\"grace\" strong=\"H1\">grace</char>", {3, 1},
       "\\w grace|lemma=\"grace\" strong=\"H1\"\\w*"},
      {"<char style=\"w\" lemma='a\"b' title=\"t\"> x</char>", {3, 1}, "\\w x|a\\\"b\\w*"},  // excluded names
      {"<char style=\"w\" lemma=\"grace\" strong=\"H1\">grace</char>", {3, 2},
       "\\w |lemma=\"grace\" strong=\"H1\"|grace\\w*"},
      {"<char style=\"w\" lemma=\"grace\" strong=\"H1\">grace</char>", {3, 1, 1},
       "\\w grace|lemma=\"grace\" strong=\"H1\"\\w*"},
      {"<ms style=\"qt-s\" who=\"Pilate\"/>", {3, 1}, "\\qt-s|Pilate\\*"},
      {"<ms style=\"qt-s\" who=\"Pilate\" sid=\"a\"/>", {3, 2}, "\\qt-s|who=\"Pilate\" sid=\"a\"\\*"},
      {"<ref loc=\"GEN 1:1\">Genesis 1:1</ref>", {3, 1}, "\\ref Genesis 1:1|GEN 1:1\\ref*"},
      {"<ref loc=\"GEN 1:1\">Genesis 1:1</ref>", {3, 2}, "\\ref Genesis 1:1|GEN 1:1\\ref*"},
      {"<ref loc=\"GEN 1:1\" gen=\"TRUE\">Genesis 1:1</ref>", {3, 1}, "Genesis 1:1"},
      {"<periph alt=\"Title Page\" id=\"title\"/>", {3, 1}, "\\periph Title Page|id=\"title\"\n"},
      {"<note style=\"f\" caller=\"+\" category=\"c\">n</note>", {3, 1}, "\\f + \\cat c\\cat*n\\f*"},
      {"<note style=\"f\" caller=\"+\" category=\"c\">n</note>", {3, 2}, "\\f|category=\"c\"| + n\\f*"},
      {"<optbreak/>", {3, 1}, "//"},
      {"<unmatched style=\"x\"/>", {3, 1}, "\\x"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usx);
    EXPECT_EQ(fragment(c.usx, c.version), c.want);
  }

  std::ostringstream out;
  Emitter emit(out);
  auto w = fromXml("<char style=\"w\" lemma=\"a\" strong=\"H1\"/>");
  // The pair holds the name to write and the attribute to read, so lemma goes out as "lem" and
  // strong is left out. When the attribute to read is missing, nothing is written, not even the
  // pipe.
  append_attribs(*w, emit, nullptr, std::pair<std::string, std::string>{"lem", "lemma"});
  append_attribs(*w, emit, nullptr, std::pair<std::string, std::string>{"x", "missing"}, false, {}, true);
  EXPECT_EQ(out.str(), "|lem=\"a\"");
}

TEST(UsfmGenerate, BareMilestones) {
  // A marker read without its "\*" (an unknown one) goes out bare, its words
  // kept apart by a blank; a milestone marker always gets its "\*".
  EXPECT_EQ(fragment("<para style=\"p\">a<ms style=\"zz\" x-bare=\"true\"/>b</para>"), "\\p a\\zz b\n");
  // The tail already begins with a blank, so no second one is added and the result equals that of
  // the case before.
  EXPECT_EQ(fragment("<para style=\"p\">a<ms style=\"zz\" x-bare=\"true\"/> b</para>"), "\\p a\\zz b\n");
  EXPECT_EQ(fragment("<para style=\"p\">a<ms style=\"ts\" x-bare=\"true\"/>b</para>"), "\\p a\\ts\\*b\n");
  // An attribute list needs something to end it, so a bare marker that has one is closed with "\*"
  // after all.
  EXPECT_EQ(fragment("<para style=\"p\">a<ms style=\"zz\" x-bare=\"true\" sid=\"1\"/>b</para>"),
            "\\p a\\zz|sid=\"1\"\\*b\n");
}

TEST(UsfmGenerate, NoteCharactersCloseOnlyOutsideTheirNote) {
  // Inside the note \fr needs no closing marker because the parser ends it at \ft. In running text
  // nothing else would end it, so there "\fr*" must be written. The \w is opened while \ft is
  // still open, which makes it nested and earns it the "+".
  auto root = parseUsfm("\\id GEN\n\\c 1\n\\p \\v 1 a\\f + \\fr 1:1 \\ft text \\w x\\w*\\f* b \\fr c\\fr*\n");
  std::string out = usfm(root, Version{3, 1});
  EXPECT_NE(out.find("\\f + \\fr 1:1 \\ft text \\+w x\\+w*\\f*"), std::string::npos) << out;
  EXPECT_NE(out.find(" b \\fr c\\fr*\n"), std::string::npos) << out;
}

TEST(UsfmGenerate, WhatIsWrittenReadsBackAsTheSameTree) {
  // Nested character styles keep their "+" from 3.0 on; a note's character
  // style is closed whenever its attributes, a tail or a sibling after it
  // would otherwise read back differently.
  const struct { std::string version, body, want; } cases[] = {
      {"3.1", "\\w \\+pn Name\\+pn*|key\\w* text", "\\w \\+pn Name\\+pn*|key\\w* text"},
      {"3.0", "\\add a \\+nd b \\+w c\\+w*\\+nd*\\add*", "\\add a \\+nd b \\+w c\\+w*\\+nd*\\add*"},
      {"3.1", "a\\x - \\xt Ps 1|href=\"PSA 1:1\"\\xt*\\x* Their gods", "\\x - \\xt Ps 1|PSA 1:1\\xt*\\x* Their"},
      {"3.1", "a\\f + \\fq his mother.\\fq* Some manuscripts\\f*", "\\fq his mother.\\fq* Some manuscripts\\f*"},
      {"3.1", "a\\f + \\fq b\\fq*\\w c\\w*\\f*", "\\fq b\\fq*\\w c\\w*\\f*"},
      {"3.1", "a\\f + \\fr 1:1 \\ft text \\fq q\\f*", "\\f + \\fr 1:1 \\ft text \\fq q\\f*"},
      {"3.2", "a\\f + \\fq |x-a=\"1\"|b\\fq*\\ft c\\f*", "\\fq |x-a=\"1\"|b\\ft c\\f*"},
  };
  // Two of the cases show when a closing marker is needed. In 3.1 "\xt Ps 1|PSA 1:1" must be
  // closed, since its attributes come last; in 3.2 the list of \fq stands before its text, so the
  // following \ft is enough to end it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version + ": " + c.body);
    auto first = parseUsfm("\\id GEN\n\\usfm " + c.version + "\n\\c 1\n\\p \\v 1 " + c.body + "\n");
    std::string written = usfm(first);
    EXPECT_NE(written.find(c.want), std::string::npos) << written;
    auto second = parseUsfm(written);
    // Equal trees show that nothing moved into or out of a style on the way. Equal text on the
    // second writing shows that the output is already settled after one pass.
    EXPECT_EQ(xml(*second), xml(*first)) << written;
    EXPECT_EQ(usfm(second), written);
  }
  // Before 3.0 there is no "+" (such a book has no \usfm line to keep its
  // version, so it is not read back here).
  auto old = parseUsfm("\\id GEN\n\\usfm 2.5\n\\c 1\n\\p \\v 1 \\w \\+pn Name\\+pn*|key\\w* text\n");
  EXPECT_NE(usfm(old).find("\\w \\pn Name\\pn*|key\\w*"), std::string::npos) << usfm(old);
}

// Below 3.2 the other numbers become markers of their own, \ca and \cp for chapters, \va and \vp
// for verses; in 3.2 altnumber is an attribute ahead of the number. An element with only an eid
// marks an end: for a chapter it leaves just a line end, for a verse nothing.
TEST(UsfmGenerate, ChapterAndVerseStarts) {
  const struct { std::string usx; Version version; std::string want; } cases[] = {
      {"<chapter style=\"c\" number=\"3\" altnumber=\"4\"/>", {3, 1}, "\\c 3 \\ca 4\\ca*\n"},
      {"<chapter style=\"c\" number=\"1\" pubnumber=\"A\"/>", {3, 1}, "\\c 1 \\cp A\n\n"},
      {"<chapter style=\"c\" number=\"1\" pubnumber=\"A\u00A0B\"/>", {3, 1}, "\\c 1 \\cp A~B\n\n"},
      {"<chapter style=\"c\" number=\"3\" altnumber=\"4\"/>", {3, 2}, "\\c|altnumber=\"4\"| 3\n"},
      {"<chapter eid=\"GEN 1\"/>", {3, 1}, "\n"},
      {"<verse style=\"v\" number=\"5\" altnumber=\"6\" pubnumber=\"5a\"/>", {3, 1},
       "\\v 5 \\va 6\\va* \\vp 5a\\vp* "},
      {"<verse style=\"v\" number=\"5\"/>", {3, 2}, "\\v 5 "},
      {"<verse eid=\"GEN 1:5\"/>", {3, 1}, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.usx);
    EXPECT_EQ(fragment(c.usx, c.version), c.want);
  }
}

TEST(UsfmGenerate, ChapterNumbersTheReaderAcceptsAreWritten) {
  // "1a" is a chapter number the reader takes; it counts as chapter 1.
  testing::internal::CaptureStdout();
  auto root = parseUsfm("\\id GEN\n\\c 1a\n\\p \\v 1 a\n\\c x\n\\p \\v 2 b\n");
  // The children are book, chapter, paragraph, chapter, paragraph, so 1 and 3 are the chapters.
  // Setting the numbers here fixes what the writer sees, whatever the parser stored.
  root->child(1)->set("number", "1a");
  root->child(3)->set("number", "x");
  std::ostringstream out;
  auto [last, cref] = usx2usfm(out, root, {}, nullptr, Version{3, 1});
  EXPECT_NE(out.str().find("\\c 1a\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("\\c x\n"), std::string::npos) << out.str();
  ASSERT_TRUE(cref);
  // "x" has no leading digits and counts as chapter 0; the verse 2 after it gives 0:2. The number
  // is still written as it stands.
  EXPECT_EQ(cref->str(), "GEN 0:2");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // diagnostics go to the log

  auto [l2, c2] = usx2usfm(out, fromXml("<chapter style=\"c\" number=\"1a\"/>"), {}, nullptr, Version{3, 1});
  ASSERT_TRUE(c2);
  EXPECT_EQ(c2->chapter, 1);
}

TEST(UsfmGenerate, VerseIdLines) {
  // Builds a chapter 1 whose first paragraph ends at the verse under test, followed by a paragraph
  // with the id 1:3. The writer compares that id with the reference it has reached.
  auto doc = [](const std::string& before, const std::string& version = "3.1") {
    return fromXml("<usx version=\"" + version + "\"><book style=\"id\" code=\"GEN\"/><chapter style=\"c\" number=\"1\"/>"
                   "<para style=\"p\">" + before + "</para><para style=\"p\" vid=\"GEN 1:3\">more</para></usx>");
  };
  // From verse 1 the id 1:3 skips a verse, so a \vid line is needed to keep it; verses 2 and 3
  // imply it. `forcevid` writes the line even then. In 3.2 there is no such line, because the id
  // becomes an attribute of the paragraph marker.
  const struct { std::string before; bool forcevid; std::string version; bool line; } cases[] = {
      {"<verse style=\"v\" number=\"3\"/>a", false, "3.1", false},  // continues verse 3
      {"<verse style=\"v\" number=\"2\"/>a", false, "3.1", false},  // opens the next verse
      {"<verse style=\"v\" number=\"1\"/>a", false, "3.1", true},
      {"<verse style=\"v\" number=\"3\"/>a", true, "3.1", true},
      {"<verse style=\"v\" number=\"1\"/>a", false, "3.2", false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.before);
    std::string out = usfm(doc(c.before, c.version), std::nullopt, {}, {}, c.forcevid);
    EXPECT_EQ(out.find("\\vid|GEN 1:3\\*\n\\p more") != std::string::npos, c.line) << out;
  }
  EXPECT_NE(usfm(doc("a", "3.2")).find("\\p |vid=\"GEN 1:3\"|more"), std::string::npos);
  // A verse id that is no reference does not stop the book: it goes out as
  // it stands.
  EXPECT_EQ(fragment("<para style=\"p\" vid=\"not a ref!\">x</para>"), "\\vid|not a ref!\\*\n\\p x\n");
  EXPECT_EQ(fragment("<para style=\"p\" vid=\"\">x</para>"), "\\vid|\\*\n\\p x\n");

  // A reference follows on if it is the same verse, the next one, or verse 1 of the next chapter.
  // The last rule takes 2:1 after 1:3 without asking how many verses chapter 1 has. A reference
  // with a book alone has no place to continue from, so even 1:1 is refused.
  Ref cref(RefFields{.book = "GEN", .chapter = 1, .verse = 3});
  EXPECT_TRUE(_isnextref(cref, Ref("GEN 1:3")));
  EXPECT_TRUE(_isnextref(cref, Ref("GEN 1:4")));
  EXPECT_FALSE(_isnextref(cref, Ref("GEN 1:5")));
  EXPECT_TRUE(_isnextref(cref, Ref("GEN 2:1")));
  EXPECT_FALSE(_isnextref(cref, Ref("GEN 2:2")));
  EXPECT_FALSE(_isnextref(Ref(RefFields{.book = "GEN"}), Ref("GEN 1:1")));
}

// The value of `file` is written under the name src and wins over an src already present.
// Comparing the XML after both writings would catch a writer that renames the attribute in the
// tree itself.
TEST(UsfmGenerate, FigureWritesSrcWithoutChangingTheTree) {
  auto fig = "<figure style=\"fig\" file=\"a.jpg\" size=\"col\" src=\"old\">Cap</figure>";
  auto root = fromXml(fig);
  EXPECT_EQ(usfm(root, Version{3, 1}), "\\fig Cap|size=\"col\" src=\"a.jpg\"\\fig*");
  EXPECT_EQ(usfm(root, Version{3, 2}), "\\fig |size=\"col\" src=\"a.jpg\"|Cap\\fig*");
  EXPECT_EQ(xml(*root), fig);
}

TEST(UsfmGenerate, WhitespaceBeforeParagraphsAndInEmptyText) {
  // Text of nothing but white space is dropped, and white space before a paragraph shrinks to one
  // line end. The blank after "\p" belongs to the marker and stays. The table has no marker of its
  // own, so its row follows directly.
  EXPECT_EQ(fragment("<usx><para style=\"p\">  \n </para>\n\n<para style=\"q1\"><char style=\"w\">a</char> \n"
                     "</para>\n<table><row style=\"tr\"><cell style=\"tc1\">x</cell> </row></table></usx>"),
            "\\p \n\\q1 \\w a\\w*\n\\tr \\tc1 x\n");
  // A paragraph that opens with a paragraph puts its first child on a new line.
  EXPECT_EQ(fragment("<sidebar style=\"esb\"><para style=\"p\">x</para></sidebar>"),
            "\\esb\n\\p x\n\n\n\\esbe\n");
}

TEST(UsfmGenerate, UnknownElementStopsTheWriter) {
  std::ostringstream out;
  auto root = fromXml("<para style=\"p\">a<foo/>b</para>");
  EXPECT_THROW_MSG(usx2usfm(out, root, {}, nullptr, Version{3, 1}), ParseError, "foo");
  // Output is written during the walk, so whatever came before the unknown element is already in
  // the stream when the error is thrown.
  EXPECT_EQ(out.str(), "\\p a");
}

TEST(UsfmGenerate, PiecewiseWritingCarriesTheTailAndReference) {
  auto para = fromXml("<para style=\"p\"><verse style=\"v\" number=\"4\"/>a <char style=\"w\">b</char> c"
                      "<verse style=\"v\" number=\"5\"/>d</para>");
  auto start = std::make_shared<Ref>(RefFields{.book = "GEN", .chapter = 2, .verse = 3});
  std::ostringstream out;
  ElementPtr last;
  RefPtr cref = start;
  for (auto& kid : para->children()) {
    auto before = cref;
    // Each call first writes the tail of the element handed in, then its own element, and leaves
    // that one's tail to the next call. Passing on both results is what keeps the text between the
    // pieces and the verse count: 2:3 becomes 2:4 and then 2:5.
    std::tie(last, cref) = usx2usfm(out, kid, GrammarTables::defaults(), last, Version{3, 1}, {}, false, cref,
                                    std::nullopt, notilde());
    EXPECT_EQ(last, kid);  // its tail is pending
    if (kid->tag == "char") {
      EXPECT_EQ(cref->str(), before->str());
    }
  }
  // No further call follows, so the last tail, "d", has to be written by hand.
  out << *last->tail;
  EXPECT_EQ(out.str(), "\\v 4 a \\w b\\w* c\\v 5 d");
  EXPECT_EQ(cref->str(), "GEN 2:5");
  EXPECT_EQ(start->str(), "GEN 2:3");  // the caller's reference is not changed

  // The pending tail goes out first, trimmed before a paragraph.
  std::ostringstream next;
  auto p = fromXml("<para style=\"p\">e</para>");
  auto tail = fromXml("<char style=\"w\">x</char>");
  tail->tail = "tail \n";
  usx2usfm(next, p, {}, tail, Version{3, 1});
  EXPECT_EQ(next.str(), "tail\\p e\n");
}

namespace {

// An emitter that marks every marker it is asked to write.
class MarkingEmitter : public Emitter {
 public:
  using Emitter::Emitter;
  // Leaves out elements without a style, as the base class does, and keeps the separator it is
  // given so that spacing stays with the writer.
  void tag(const ParentElement& e, std::string_view sep) override {
    auto style = e.get("style");
    if (!style || style->empty()) return;
    (*this)("\\" + *style + "^" + e.get("stretch", "0") + std::string(sep));
  }
};

}  // namespace

TEST(UsfmGenerate, EmitterSubclassWritesOpeningMarkers) {
  auto root = parseUsfm("\\id GEN x\n\\usfm 3.1\n\\c 1\n\\p \\v 1 a \\w b\\w*\\f + \\ft n\\f* \\qt-s\\*\n\\q1\n\\b\n");
  root->child(2)->set("stretch", "95");
  UsfmWriteOptions opts;
  // The options carry a factory instead of an emitter, so the writer can make one for the stream
  // it was given.
  opts.emitter = emitterFactory<MarkingEmitter>();
  EXPECT_EQ(usfm(root, Version{3, 1}, opts),
            "\\id^0 GEN x\n\n\\usfm 3.1\n\\c 1\n\\p^95 \\v 1 a \\w^0 b\\w*\\f^0 + \\ft^0 n\\f* \\qt-s^0\\*\n"
            "\\q1^0 \n\\b^0 \n");
}

TEST(UsfmGenerate, WalkVisitsStartAndEndEvents) {
  auto root = fromXml("<a><b><c/></b><d/></a>");
  std::string seen;
  iterels(root, IterEvents::Both, [&](bool isStart, const ElementPtr& e) {
    seen += (isStart ? "+" : "-") + e->tag;
    // Removing b at its start event must not cut the walk short: c, b's own end and the sibling d
    // still follow.
    if (isStart && e->tag == "b") root->remove(*e);  // edits do not disturb the walk
  });
  EXPECT_EQ(seen, "+a+b+c-c-b+d-d-a");
  std::string ends;
  // b and c are gone by now, which leaves d, and a parent ends after its children.
  iterels(root, IterEvents::End, [&](bool, const ElementPtr& e) { ends += e->tag; });
  EXPECT_EQ(ends, "da");
}

TEST(UsfmGenerate, RealBooksAndSmallCasesRoundTrip) {
  // Every book once, and small books of the faults once found:
  // USFM -> tree -> USFM -> tree gives the same tree, and writing that tree
  // again gives the same USFM text; in the normal form the converter writes
  // (canonicalised) the two trees are the same USX text to the byte.  The
  // tree through USJ text and back gives the same tree and the same USFM.
  std::vector<std::pair<std::string, std::string>> books;  // (name, text)
  std::vector<std::filesystem::path> files;
  for (auto dir : {"web-ebible", "ult"})
    for (auto& f : std::filesystem::directory_iterator(testsupport::testdataDir() / dir))
      if (f.path().extension() == ".usfm") files.push_back(f.path());
  // Directory order is unspecified; sorting keeps the order of the books the same between runs.
  std::sort(files.begin(), files.end());
  // Without this check a nearly empty data directory would let the test pass having compared next
  // to nothing.
  ASSERT_GE(files.size(), 12u);
  for (auto& f : files) {
    std::string text = readsrc(Source::path(f.string()));
    // Drops the three bytes of a UTF-8 byte order mark, so the text begins with its first marker.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    books.emplace_back(f.filename().string(), std::move(text));
  }
  const std::string head = "\\id GEN test\n\\usfm 3.1\n\\c 1\n\\p\n";
  for (const char* body : {
           "\\v 1 \\w \\+pn Name\\+pn*|key\\w* text\n",                      // nested style, leading blank
           "\\v 2 \\x - \\xt Ps 1|href=\"PSA 1:1\"\\xt*\\x* Their gods\n",    // note style with attributes
           "\\v 3 \\f + \\fq his mother.\\fq* Some manuscripts\\f* end\n",   // closed note style, then text
           "\\v 4 \\fig Cap|alt=\"say \\\"hi\\\"\" src=\"a.jpg\" size=\"col\"\\fig*\n",  // escaped quotes
           "\\v 5 \\w word|lemma=\"x\" \\w*-\\w next\\w*\n",               // blank before the closing marker
           "\\v 6 a\n\\vid|GEN 1:6 x\n\\q b\n",                             // a \vid left open
           "\\v 7 a\n\\tr \\tc1 b \\tc2 c\n",                              // a table closes the book
       })
    books.emplace_back(body, head + body);

  const Grammar grammar;
  auto write = [&grammar](const ElementPtr& root) {
    std::ostringstream out;
    usx2usfm(out, root, grammar);
    return out.str();
  };
  // Each difference is reported as a failure of its own as it is found, so the log says where two
  // trees part and not just that they do.
  auto same = [](const ParentElement& a, const ParentElement& b) {
    return etCmp(a, b, {.verbose = true, .print = [](const std::string& d) { ADD_FAILURE() << d; }});
  };
  for (auto& [name, text] : books) {
    SCOPED_TRACE(name);
    auto first = parseUsfm(text);
    std::string written = write(first);
    auto second = parseUsfm(written);
    EXPECT_TRUE(same(*first, *second));
    EXPECT_EQ(write(second), written);

    // Goes through JSON text, not just the object, and uses the ordered type because key order
    // would otherwise be lost.
    auto fromUsj = usjtousx(nlohmann::ordered_json::parse(usxtousj(*first).dump(2)));
    EXPECT_TRUE(same(*first, *fromUsj));
    EXPECT_EQ(write(fromUsj), written);

    // This changes the tree in place, so it must come after the comparisons that need the tree as
    // parsed. The tree read back is brought to the same form before the stricter comparison, byte
    // for byte.
    canonicalise(first);
    const std::string canonical = write(first);
    auto again = parseUsfm(canonical);
    canonicalise(again);
    EXPECT_EQ(xml(*again), xml(*first));
    EXPECT_EQ(write(again), canonical);
  }
}
