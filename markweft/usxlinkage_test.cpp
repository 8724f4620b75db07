/*
 * Checks that linkage milestones survive being taken out and put back, and that renumbering joins,
 * moves and splits verses as the mapping asks. Versifications are read from short mapping texts
 * and books from short USFM strings, and most results are compared as one-line outlines of
 * chapters, verses and blocks.
 */
#include "markweft/usxlinkage.h"

#include <gtest/gtest.h>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "support/testsupport.h"
#include "markweft/versification.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::xml;

namespace {

// Each mapping line gives the scheme's own verse on the left and the base verse on the right.
std::shared_ptr<Versification> readVrs(const std::string& text) {
  auto v = std::make_shared<Versification>();
  v->readFile(Source::text(text));
  return v;
}

ElementPtr milestone(const std::string& style, const std::string& tail) {
  Attributes a;
  a.set("style", style);
  a.set("aid", "a1");
  auto e = ParentElement::make("ms", a);
  e->tail = tail;
  return e;
}

// A paragraph "In the big beginning" with a linkage over "the big".
ElementPtr linkedBook() {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 In \n");
  auto p = root->find("para");
  // Sets the tail exactly, so that the text of the first milestone follows "In " with nothing
  // between.
  p->child(0)->tail = "In ";
  for (auto& m : {milestone("za-s", "the big"), milestone("za-e", " beginning")}) {
    p->append(m);
  }
  return root;
}

// "tag:number(pubnumber)" of every chapter and verse, and "|" between blocks.
std::string outline(const ElementPtr& root) {
  std::string s;
  for (auto& c : root->children()) {
    if (c->tag == "chapter") s += "c" + c->get("number", "") + " ";
    for (auto& v : c->children())
      if (v->tag == "verse") {
        s += v->get("number", "");
        if (auto pub = v->get("pubnumber")) s += "(" + *pub + ")";
        s += " ";
      }
    if (c->tag == "para") s += "| ";
  }
  return s;
}

}  // namespace

TEST(UsxLinkage, GetAndInsertRoundTrip) {
  auto root = linkedBook();
  Grammar g;
  auto links = getlinkages(root, g);
  ASSERT_EQ(links.size(), 1u);
  const auto& span = links.at({"a1", "unk"});
  // "the" is word 2 and "big" word 3. Both ends fall on word boundaries, so neither has a
  // character part.
  EXPECT_EQ(span->repr(), "RefRange(Ref('GEN 1:1!2')-Ref('GEN 1:1!3'))");
  EXPECT_EQ(xml(root->find("para")), "<para style=\"p\"><verse style=\"v\" number=\"1\" />In the big beginning</para>");

  insertlinkages(root, g,
                 {{detail::firstOf(span), "za-s", false, "a1", "unk"},
                  {detail::lastOf(span), "za-e", true, "a1", "unk"}});
  EXPECT_EQ(xml(root->find("para")),
            "<para style=\"p\"><verse style=\"v\" number=\"1\" />In <ms style=\"za-s\" aid=\"a1\" />the big"
            "<ms style=\"za-e\" aid=\"a1\" /> beginning</para>");
  // Taking the milestones out a second time must give the same span.
  EXPECT_EQ(getlinkages(root, g).at({"a1", "unk"})->repr(), span->repr());
}

TEST(UsxLinkage, SameMapsChangeNothing) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n");
  std::string before = xml(root);
  auto a = readVrs("GEN 1:2 = GEN 1:1\n");
  // A separate object with the same content, so the maps themselves have to be compared.
  auto b = readVrs("GEN 1:2 = GEN 1:1\n");
  reversify(root, Grammar(), *a, b);
  EXPECT_EQ(xml(root), before);
  // Verses that map to the same numbers keep chapters and headings in place.
  auto c = readVrs("EXO 1:2 = EXO 1:1\n");
  // The only mapping is for Exodus, so each Genesis verse maps to itself.
  auto full = parseUsfm("\\id GEN x\n\\c 1\n\\s1 Head\n\\p\n\\v 1 a\n\\v 2 b\n\\c 2\n\\p\n\\v 1 c\n");
  before = xml(full);
  reversify(full, Grammar(), *c, readVrs("# versification \"other\"\n"));
  EXPECT_EQ(xml(full), before);
}

TEST(UsxLinkage, JoinedVerses) {
  auto vrs = readVrs("GEN 1:2 = GEN 1:1\n");
  auto plain = readVrs("# versification \"org\"\n");
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n");
  reversify(root, Grammar(), *vrs, plain);
  EXPECT_EQ(outline(root), "c1 1 3 | ");
  // Only the verse element goes; its text is appended to the tail of verse 1.
  EXPECT_EQ(root->find("para")->child(0)->tail, "a\nb\n");
  auto kept = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n");
  reversify(kept, Grammar(), *vrs, plain, {.keep = true});
  EXPECT_EQ(outline(kept), "c1 1 1(2) 3 | ");
}

TEST(UsxLinkage, VersesMovedIntoTheNextChapter) {
  // Verse 1:3 becomes 2:1, which pushes the old 2:1 to 2:2.
  auto vrs = readVrs("GEN 1:3 = GEN 2:1\nGEN 2:1 = GEN 2:2\n");
  auto plain = readVrs("# versification \"org\"\n");
  const char* text = "\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n\\c 2\n\\s1 Head\n\\p\n\\v 1 d\n";
  auto root = parseUsfm(text);
  reversify(root, Grammar(), *vrs, plain, {.keep = true, .chnums = true});
  // The paragraph is split at verse 3, and chapter 2 with its heading goes
  // before the split-off part.
  EXPECT_EQ(outline(root), "c1 1 2 | c2 | 1(1:3) | 2(1) | ");
  // The children before it are the book, chapter 1, the first half of the paragraph and chapter 2.
  EXPECT_EQ(root->child(4)->get("style"), "s1");
}

TEST(UsxLinkage, ChapterStartInsideATargetChapterKeepsItsHeadings) {
  // Chapter 2 of the source continues chapter 1 of the target.
  auto vrs = readVrs("GEN 2:0 = GEN 1:3\nGEN 2:1 = GEN 1:4\n");
  auto plain = readVrs("# versification \"org\"\n");
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\c 2\n\\s1 Head\n\\p Title\n\\v 1 d\n");
  reversify(root, Grammar(), *vrs, plain);
  // No "c2" appears, since chapter 2 now opens as verse 3 of chapter 1. The bar standing alone is
  // the heading, which holds no verse.
  EXPECT_EQ(outline(root), "c1 1 2 | | 3 4 | ");
  EXPECT_EQ(root->findall("para").at(1)->text, "Head");
  // The paragraph's opening text has become the tail of the new verse 3.
  EXPECT_EQ(root->findall(".//verse").at(2)->tail, "Title\n");
}

TEST(UsxLinkage, ListInsert) {
  std::vector<long> a;
  _list_insert(a, 3, 7L, -1L);
  EXPECT_EQ(a, (std::vector<long>{-1, -1, -1, 7}));
  // Setting an index within the list leaves its length and other values alone.
  _list_insert(a, 1, 2L, -1L);
  EXPECT_EQ(a, (std::vector<long>{-1, 2, -1, 7}));
}
