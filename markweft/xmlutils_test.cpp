/*
 * Checks the element tree behind the USX code: how it is built, walked, copied, written, indented
 * and parsed. Most tests make a small tree by hand, call one operation, and compare either node
 * pointers or the exact output text, so a change of a single space in the writer shows up here.
 * Text follows the text/tail model: an element's text stands before its first child, and whatever
 * follows its end tag is kept in its own tail. Each test builds its own trees, and several change
 * them between expectations, so the order of statements inside a test matters.
 */
#include "markweft/xmlutils.h"

#include <gtest/gtest.h>

#include <sstream>

#include "markweft/errors.h"
#include "support/testsupport.h"

using namespace markweft;

namespace {

ElementPtr el(const std::string& tag, Attributes a = {}) { return ParentElement::make(tag, std::move(a)); }

// The new element has no parent yet, so append also makes `parent` its parent. Returning the child
// lets a caller set its text or tail in the same statement.
ElementPtr add(const ElementPtr& parent, const std::string& tag, Attributes a = {}) {
  auto e = el(tag, std::move(a));
  parent->append(e);
  return e;
}

// usx / para(p) "a" verse(1) "b" / para(p) verse(2) "c"
struct Book {
  // This initializer runs before the constructor body, so the root already exists when the
  // paragraphs are added to it.
  ElementPtr usx = el("usx", {{"version", "3.0"}});
  ElementPtr p1, v1, p2, v2;
  Book() {
    p1 = add(usx, "para", {{"style", "p"}});
    p1->text = "a";
    v1 = add(p1, "verse", {{"style", "v"}, {"number", "1"}});
    v1->tail = "b";
    p2 = add(usx, "para", {{"style", "p"}});
    v2 = add(p2, "verse", {{"style", "v"}, {"number", "2"}});
    v2->tail = "c";
  }
};

}  // namespace

TEST(XmlUtilsWrite, ShortFormEscapesAndHiddenAttributes) {
  auto usx = el("usx", {{"version", "3.0"}});
  // Two of these four attributes must not reach the output: the one whose name starts with a
  // space, and `sid`, which has no value.
  auto v = add(usx, "verse", {{"style", "v"}, {"number", "1"}, {" x", "y"}, {"sid", std::nullopt}});
  v->tail = "It's";
  EXPECT_EQ(writexml(*usx),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<usx version=\"3.0\"><verse style=\"v\" number=\"1\" />It&apos;s</usx>\n");
}

TEST(XmlUtilsWrite, Escapes) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"a<b\"c", "a&lt;b&quot;c"},
      {"\"x\"", "&quot;x&quot;"},
      {"&amp;", "&amp;amp;"},  // & first, so entities are not doubled wrongly
      {"it's > me", "it&apos;s &gt; me"},
      // Longer texts are scanned eight bytes at a time: specials at the
      // start, at word edges, in the last partial word, and none at all.
      {"<234567>9abcdefgh&jklmnopq\"stuvwx'", "&lt;234567&gt;9abcdefgh&amp;jklmnopq&quot;stuvwx&apos;"},
      {"0123456789abcdefghijklmnopqrstuvwxyz", "0123456789abcdefghijklmnopqrstuvwxyz"},
      {"0123456789abcdefghijklmnopqrstuvwxy&", "0123456789abcdefghijklmnopqrstuvwxy&amp;"},
      {"é“0123456789abcdefghijklmn<”", "é“0123456789abcdefghijklmn&lt;”"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(usfmToUsxEscapes(c.in), c.want);
  }
  // Attribute values go through escaping as well, not just text.
  auto ch = el("char", {{"style", "w"}, {"lemma", "a<b"}});
  ch->text = "x";
  std::string out;
  _serialize_xml(out, *ch);
  EXPECT_EQ(out, "<char style=\"w\" lemma=\"a&lt;b\">x</char>");
}

TEST(XmlUtilsWrite, EmptyTextIsShortFormAndBareHolderWritesContent) {
  auto e = el("para", {{"style", "p"}});
  // Text that is set but empty must give the same output as no text at all.
  e->text = "";
  std::string out;
  _serialize_xml(out, *e);
  EXPECT_EQ(out, "<para style=\"p\" />");

  // An element with an empty tag writes no tags of its own, only its text, children and tail.
  auto holder = el("");
  holder->text = "x&y ";
  add(holder, "b")->tail = "z";
  holder->tail = "!";
  out.clear();
  _serialize_xml(out, *holder);
  EXPECT_EQ(out, "x&amp;y <b />z!");
}

TEST(XmlUtilsWrite, AStreamGetsTheSameTextInPieces) {
  // Larger than the writer's buffer, with text that needs escaping across
  // its pieces: the stream form equals the text form.
  auto root = ParentElement::make("usx", {{"version", "3.1"}});
  for (int i = 0; i < 5000; ++i) {
    auto p = ParentElement::make("para", {{"style", "p"}}, root);
    p->text = "verse " + std::to_string(i) + " <&> \"quoted\" text";
    p->tail = std::string(1, '\n');
    root->append(p);
  }
  const std::string whole = writexml(*root);
  // Guards the premise of the test. A paragraph with a four-digit number takes 72 characters once
  // escaped (16 for the start tag, 48 of text, 7 for the end tag, 1 newline), so 5000 of them come
  // to nearly 360,000.
  ASSERT_GT(whole.size(), 200000u);
  std::ostringstream out;
  writexml(out, *root);
  EXPECT_EQ(out.str(), whole);
}

TEST(XmlUtilsNavigation, SiblingsInDocumentOrder) {
  Book b;
  // last verse of a paragraph: the next paragraph, or its first child when it has no text
  EXPECT_EQ(b.v1->getnext_sibling(), b.v2);
  // Text in p2 now comes before v2, so the walk has to stop at p2 instead of going down to its
  // first child.
  b.p2->text = "lead";
  EXPECT_EQ(b.v1->getnext_sibling(), b.p2);
  EXPECT_EQ(b.usx->getnext_sibling(), nullptr);
  EXPECT_EQ(b.v2->getnext_sibling(), nullptr);
  EXPECT_EQ(b.p1->getnext_sibling(), b.p2);

  // the first element of a paragraph: the milestone that ends the previous one
  Book c;
  // With this tail gone, and no text in p2 or tail on p1, nothing stands between v1 and v2 in
  // document order.
  c.v1->tail = std::nullopt;
  EXPECT_EQ(c.v2->getprevious_sibling(), c.v1);
  c.p1->tail = "tail";  // a paragraph with a tail is not entered
  EXPECT_EQ(c.v2->getprevious_sibling(), c.p1);
  EXPECT_EQ(c.p1->getprevious_sibling(), nullptr);
}

TEST(XmlUtilsNavigation, IndexNextPreviousAndInsertion) {
  Book b;
  EXPECT_EQ(b.p2->_getindex(), std::make_pair(1L, b.usx));
  // The root reports index -1 and a null parent. The null is written as ElementPtr() so that both
  // sides are pairs of the same type.
  EXPECT_EQ(b.usx->_getindex(), std::make_pair(-1L, ElementPtr()));
  EXPECT_EQ(b.p1->getnext(), b.p2);
  EXPECT_EQ(b.p1->getprevious(), nullptr);
  EXPECT_EQ(b.usx->index(*b.p2), 1u);
  // v1 is a grandchild of usx, and index looks at direct children only.
  EXPECT_THROW(b.usx->index(*b.v1), InvalidValueError);

  auto n = el("note");
  b.v1->addprevious(n);
  EXPECT_EQ(b.p1->index(*n), 0u);
  EXPECT_EQ(n->getparent(), b.p1);
  auto m = el("char");
  // p1 now holds n, v1, m, hence index 2 below.
  b.v1->addnext(m);
  EXPECT_EQ(b.p1->index(*m), 2u);
  auto orphan = el("x");
  orphan->addnext(el("y"));  // no parent: nothing happens
  EXPECT_EQ(orphan->size(), 0u);
}

TEST(XmlUtilsStructure, AppendKeepsAnExistingParent) {
  auto a = el("a"), b = el("b"), c = el("c");
  a->append(c);
  // c is now in both child lists but still names a as its parent. Removal from b therefore has to
  // go by b's list, not by c's parent.
  b->append(c);
  EXPECT_EQ(c->getparent(), a);
  EXPECT_EQ(b->size(), 1u);
  EXPECT_THROW(b->remove(*el("z")), InvalidValueError);
  b->remove(*c);
  EXPECT_EQ(b->size(), 0u);
}

TEST(XmlUtilsCopy, ShallowSharesChildrenDeepDoesNot) {
  auto p = el("para", {{"style", "p"}});
  p->pos = std::make_shared<Pos>(3, 4);
  auto v = add(p, "verse");
  // The default copy has its own child list, but the entries are the same child objects, which
  // keep p as their parent. Removing v from the copy thus leaves p untouched.
  auto c = p->copy();
  EXPECT_EQ(c->pos, p->pos);  // the same position object
  EXPECT_EQ(c->children().front(), v);
  c->remove(*v);
  EXPECT_EQ(p->size(), 1u);
  EXPECT_EQ(v->getparent(), p);

  auto d = p->copy({.deep = true});
  ASSERT_EQ(d->size(), 1u);
  EXPECT_NE(d->children().front(), v);
  EXPECT_EQ(d->children().front()->getparent(), d);
  d->set("style", "q1");
  EXPECT_EQ(p->get("style"), "p");

  auto bare = p->copy({.children = false});
  EXPECT_EQ(bare->size(), 0u);
}

TEST(XmlUtilsCopy, FactoryAndMakeelement) {
  int made = 0;
  ElementFactory f = [&](const std::string& tag, const Attributes& a, const ElementPtr& parent, const PosPtr& pos) {
    ++made;
    return ParentElement::make(tag, a, parent, pos);
  };
  Book b;
  // The result is dropped; only the count matters. The factory runs once per element: usx, two
  // paragraphs and two verses make 5.
  b.usx->copy({.deep = true, .factory = f});
  EXPECT_EQ(made, 5);

  b.p1->pos = std::make_shared<Pos>(1, 2);
  // The new element takes its parent and position from p1, yet p1's child list stays as it was.
  auto e = b.p1->makeelement("char", {{"style", "w"}});
  EXPECT_EQ(e->getparent(), b.p1);
  EXPECT_EQ(e->pos, b.p1->pos);
  EXPECT_EQ(b.p1->size(), 1u);  // not inserted
}

TEST(XmlUtilsStructure, FindAndTextForms) {
  Book b;
  EXPECT_EQ(b.usx->findall("./para").size(), 2u);
  EXPECT_EQ(b.usx->findall("para").size(), 2u);
  EXPECT_EQ(b.usx->findall(".//verse").size(), 2u);
  // No match, because the verses are grandchildren of usx and this path covers one level.
  EXPECT_EQ(b.usx->findall("./verse").size(), 0u);
  EXPECT_EQ(b.usx->findall("para/verse").size(), 2u);
  EXPECT_EQ(b.usx->find(".//verse"), b.v1);
  EXPECT_EQ(b.usx->find("./book"), nullptr);
  EXPECT_EQ(b.usx->iter("verse").size(), 2u);
  // The walk includes the starting element: 1 usx, 2 paragraphs, 2 verses.
  EXPECT_EQ(b.usx->iter().size(), 5u);

  EXPECT_EQ(b.v1->str(), "verse[@style=\"v\" @number=\"1\"]");
  EXPECT_EQ(b.v1->path(), "/usx[@version=\"3.0\"]/para[@style=\"p\"]/verse[@style=\"v\" @number=\"1\"]");
  Pos p(2, 5);
  EXPECT_EQ(p.str(), "2:5");
  EXPECT_EQ(p.repr(), "Pos(2:5)");
}

TEST(XmlUtilsStructure, SlicesAndAttributeOrder) {
  Book b;
  auto kids = b.usx->slice(-1);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(kids[0], b.p2);
  // Replaces the range from 0 up to but not including 1, which is p1 alone, with two elements: 2 -
  // 1 + 2 = 3 children.
  b.usx->replaceSlice(0, 1, {el("book"), el("chapter")});
  EXPECT_EQ(b.usx->size(), 3u);
  EXPECT_EQ(b.usx->child(-1), b.p2);
  EXPECT_THROW(b.usx->child(3), OutOfRangeError);

  auto e = el("x", {{"a", "1"}, {"b", "2"}});
  e->set("a", "3");  // keeps its place
  e->erase("b");
  e->set("b", "4");  // moves to the end
  e->set("c", "5");
  std::string out;
  _serialize_xml(out, *e);
  EXPECT_EQ(out, "<x a=\"3\" b=\"4\" c=\"5\" />");
  EXPECT_EQ(e->get("missing", "d"), "d");
}

TEST(XmlUtilsPretty, IndentsBlocksOnlyAndIsIdempotent) {
  auto build = [] {
    auto usx = el("usx");
    add(usx, "book", {{"code", "GEN"}});
    auto c = add(usx, "chapter", {{"number", "1"}});
    // A blank tail is replaced by the line break and indent, not added to them.
    c->tail = "  ";
    auto p = add(usx, "para", {{"style", "p"}});
    p->text = "In";
    // Inline content must come out unchanged, since added white space here would become part of
    // the paragraph's text.
    add(p, "char", {{"style", "w"}})->tail = " the";
    auto t = add(usx, "table");
    add(t, "row");
    add(t, "row");
    return usx;
  };
  auto once = build();
  prettyxml(once);
  std::string first = writexml(*once);
  EXPECT_EQ(first,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<usx><book code=\"GEN\" />\n"
            "  <chapter number=\"1\" />\n"
            "  <para style=\"p\">In<char style=\"w\" /> the</para>\n"
            "  <table><row /><row /></table></usx>\n");
  // The second run meets the tails written by the first and must leave the same output.
  prettyxml(once);
  EXPECT_EQ(writexml(*once), first);
}

TEST(XmlUtilsText, IsemptyAndHastext) {
  EXPECT_TRUE(isempty(std::optional<std::string>()));
  EXPECT_TRUE(isempty(" \t\n"));
  // Carriage return and no-break space count as content, unlike space, tab and newline.
  EXPECT_FALSE(isempty("\r"));
  EXPECT_FALSE(isempty("\u00a0"));
  auto e = el("char");
  e->text = "x";
  e->tail = "\n";
  // The tail is blank, so "x" is the only real text here, and the flag decides whether it counts.
  EXPECT_TRUE(hastext(*e, true));
  EXPECT_FALSE(hastext(*e, false));
}

TEST(XmlUtilsRead, BuildsTreeWithTextAndTails) {
  auto root = parseXmlText("<usx version=\"3.0\"><para style=\"p\">a<verse number=\"1\"/>b &amp; c</para></usx>");
  ASSERT_TRUE(root);
  auto v = root->find(".//verse");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->tail, "b & c");
  EXPECT_EQ(v->getparent()->text, "a");
  EXPECT_EQ(v->pos, nullptr);

  XmlParseOptions opts;
  opts.positions = true;
  auto withPos = parseXmlText("<usx>\n  <para/></usx>", opts);
  ASSERT_TRUE(withPos->child(0)->pos);
  // Positions count from zero: the second line is 1, and two spaces precede the tag.
  EXPECT_EQ(withPos->child(0)->pos->str(), "1:2");

  EXPECT_THROW(parseXmlText("<usx><para></usx>"), InvalidValueError);
}

TEST(XmlUtilsRead, NestingDeeperThanTheLimitIsRefused) {
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<char>x";
    for (int i = 0; i < n; ++i) s += "</char>";
    return s;
  };
  XmlParseOptions opts;
  opts.srcname = "deep.usx";
  // Exactly 1000 levels are still accepted under the default limit.
  EXPECT_NO_THROW(parseXmlText(nested(1000), opts));
  // Each "<char>x" is 7 characters, so the 1001st start tag, the first one over the limit, comes
  // after 7000 characters.
  EXPECT_THROW_MSG(parseXmlText(nested(100000), opts), InvalidValueError,
                   "deep.usx: elements nested more than 1000 deep: line 1, column 7000");
  opts.maxDepth = 3;
  EXPECT_THROW(parseXmlText(nested(4), opts), InvalidValueError);
}

TEST(XmlUtilsOwnership, RemovedChildSurvivesWhileHeld) {
  Book b;
  // `auto` makes this a separate vector of owning pointers, so clearing the tree's own list does
  // not empty it.
  auto kids = b.usx->children();  // a walker's snapshot
  b.usx->clearChildren();
  // Drops the fixture's own handle, leaving kids[0] to keep the paragraph alive, together with the
  // verse still in its child list.
  b.p1.reset();
  EXPECT_EQ(kids[0]->tag, "para");
  EXPECT_EQ(kids[0]->child(0)->get("number"), "1");
}
