/*
 * Checks the milestone, reference and index passes on small USFM texts and on two whole books.
 * Most cases parse a text, run one pass and compare either the serialised XML of a part or single
 * attributes, so a change in attribute order or white space also shows up as a failure. The two
 * repeat-run cases compare the whole tree before and after a second pass.
 */
#include "markweft/usxmilestones.h"

#include <gtest/gtest.h>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::xml;

namespace {

// The i-th match, counted from 0; `at` throws when there are too few, so a wrong tree does not
// lead to a read past the end.
ElementPtr child(const ElementPtr& root, std::string_view path, std::size_t i = 0) { return root->findall(path).at(i); }

}  // namespace

// The code is written in lower case to show that addesids raises it before building ids from it.
// Both verses share a parent, so the first end goes directly before verse 2; the last one is
// appended to the paragraph. A root without a "book" gives no value.
TEST(UsxMilestones, VersesInOneParagraph) {
  auto root = parseUsfm("\\id gen x\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n");
  ASSERT_EQ(addesids(root), root);
  EXPECT_EQ(root->find("book")->get("code"), "GEN");
  EXPECT_EQ(root->get("version"), "3.0");
  EXPECT_EQ(root->find("chapter")->get("sid"), "GEN 1");
  auto p = root->find("para");
  EXPECT_EQ(xml(p),
            "<para style=\"p\"><verse style=\"v\" number=\"1\" sid=\"GEN 1:1\" />a\n<verse eid=\"GEN 1:1\" />"
            "<verse style=\"v\" number=\"2\" sid=\"GEN 1:2\" />b<verse eid=\"GEN 1:2\" /></para>");
  EXPECT_EQ(xml(root->child(-1)), "<chapter eid=\"GEN 1\" />");
  EXPECT_EQ(root->child(-1)->getparent(), root);
  EXPECT_EQ(addesids(ParentElement::make("usx")), nullptr);
}

// The words "more" stand before verse 2 in the q1 paragraph, so it still belongs to verse 1: it
// gets "vid", and the end of verse 1 falls inside it.
TEST(UsxMilestones, VerseRunsOnIntoFollowingParagraphs) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\q1 more\n\\v 2 b\n");
  addesids(root);
  auto q1 = child(root, "para", 1);
  EXPECT_EQ(q1->get("vid"), "GEN 1:1");
  EXPECT_EQ(xml(q1), "<para style=\"q1\" vid=\"GEN 1:1\">more\n<verse eid=\"GEN 1:1\" />"
                     "<verse style=\"v\" number=\"2\" sid=\"GEN 1:2\" />b<verse eid=\"GEN 1:2\" /></para>");
}

// The paragraph after the heading opens with verse 2, so verse 1 never resumes and the heading is
// not marked.
TEST(UsxMilestones, HeadingBetweenVersesStaysOutside) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\s1 Head\n\\p\n\\v 2 b\n\\c 2\n\\p\n\\v 1 c\n");
  addesids(root);
  auto heading = child(root, "para", 1);
  EXPECT_FALSE(heading->has("vid"));
  auto p1 = child(root, "para", 0);
  EXPECT_EQ(xml(p1->child(-1)), "<verse eid=\"GEN 1:1\" />");
  EXPECT_EQ(p1->child(-1)->getparent(), p1);
  // The last verse of a chapter ends with its paragraph; the chapter end
  // stands just before the next chapter.
  auto p2 = child(root, "para", 2);
  EXPECT_EQ(xml(p2->child(-1)), "<verse eid=\"GEN 1:2\" />");
  // Chapter elements now run: start 1, end 1, start 2, end 2. Index 2 is therefore the start of
  // chapter 2.
  auto c2 = child(root, "chapter", 2);  // after the end milestone of chapter 1
  EXPECT_EQ(xml(c2->getprevious()), "<chapter eid=\"GEN 1\" />");
}

// Verse 2 starts in a cell and verse 3 in a paragraph outside the table, so the two blocks have no
// common parent level. The check is that the end of verse 2 remains in a cell.
TEST(UsxMilestones, TableEndGoesIntoItsLastCell) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\tr \\tc1 \\v 2 b \\tc2 c\n\\p\n\\v 3 d\n");
  addesids(root);
  auto table = root->find("table");
  ASSERT_TRUE(table);
  auto verses = table->findall(".//verse");
  ASSERT_FALSE(verses.empty());
  EXPECT_EQ(xml(verses.back()), "<verse eid=\"GEN 1:2\" />");
  EXPECT_EQ(verses.back()->getparent()->tag, "cell");
}

TEST(UsxMilestones, AVerseRunningIntoATableEndsInItsLastCell) {
  // Before the next verse, and at the end of the book alike.
  for (const char* after : {"\\p\n\\v 2 b\n", ""}) {
    SCOPED_TRACE(after);
    auto root = parseUsfm(std::string("\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\tr \\tc1 x \\tc2 y\n\\tr \\tc1 z\n") + after);
    addesids(root);
    auto table = root->find("table");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->get("vid"), "GEN 1:1");
    EXPECT_EQ(xml(table),
              "<table vid=\"GEN 1:1\"><row style=\"tr\"><cell style=\"tc1\" align=\"start\">x </cell>"
              "<cell style=\"tc2\" align=\"start\">y\n</cell></row><row style=\"tr\"><cell style=\"tc1\" align=\"start\">"
              "z\n<verse eid=\"GEN 1:1\" /></cell></row></table>");
    // The paragraph where verse 1 began must not hold an end as well.
    EXPECT_FALSE(root->find("para")->find("verse[@eid]"));
  }
}

TEST(UsxMilestones, SecondRunChangesNothing) {
  // Mixes a continued verse, a heading, a chapter change and a bridge, so that both ways of
  // placing an end are met again on the second run.
  const char* text = "\\id GEN x\n\\c 1\n\\p\n\\v 1 a\n\\q1 b\n\\s1 H\n\\p\n\\v 2 c\n\\c 2\n\\p\n\\v 1 d\n\\v 2-3 e\n";
  // Without force the existing ends are left alone; with force they are given ids anew, which must
  // come out the same.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    auto root = parseUsfm(text);
    addesids(root);
    std::string once = xml(root);
    addesids(root, force);
    EXPECT_EQ(xml(root), once);
  }
}

TEST(UsxMilestones, RealBooksKeepEveryVerseClosedOnce) {
  for (const char* name : {"70-MATeng-web.usfm", "09-RUTeng-web.usfm"}) {
    SCOPED_TRACE(name);
    USFMParser p(testsupport::readFile(testsupport::testdataDir() / "web-ebible" / name));
    auto root = p.parse();
    cleanup(root);
    addesids(root);
    std::vector<std::string> sids, eids;
    for (auto& v : root->iter("verse")) {
      if (auto s = v->get("sid")) sids.push_back(*s);
      if (auto e = v->get("eid")) eids.push_back(*e);
    }
    // Equal lists in document order mean that no verse lacks an end, has two, or is closed under
    // another verse's id.
    EXPECT_EQ(eids, sids);
    std::size_t chapters = 0, chapterEnds = 0;
    // The conditional picks which counter to raise: elements with "eid" are ends, the others
    // starts.
    for (auto& c : root->iter("chapter")) (c->has("eid") ? chapterEnds : chapters)++;
    EXPECT_EQ(chapterEnds, chapters);
    std::string once = xml(root);
    addesids(root);
    EXPECT_EQ(xml(root), once);
  }
}

TEST(UsxMilestones, AddorncvGivesReferencesAndBridges) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\s1 Head\n\\p\n\\v 1-3 a \\w word\\w*\n\\v 4 b\n");
  auto bridges = addorncv(root);
  ASSERT_TRUE(bridges);
  // Verses 1, 2 and 3 each map to the bridge; verse 4 is not a range and adds nothing.
  EXPECT_EQ(bridges->size(), 3u);
  Ref two;
  two.book = "GEN";
  two.chapter = 1;
  two.verse = 2;
  ASSERT_TRUE(bridges->count(two));
  EXPECT_EQ(bridges->at(two)->str(), "GEN 1:1-3");
  auto refOf = [](const ElementPtr& e) {
    // The cast fails for a plain position, so an element the walk did not stamp reads as "none".
    auto rp = std::dynamic_pointer_cast<RefPos>(e->pos);
    return rp && rp->ref ? rp->ref->str() : std::string("none");
  };
  EXPECT_EQ(refOf(root->find(".//char")), "GEN 1:1-3");
  EXPECT_EQ(refOf(child(root, "para", 0)), "GEN 1:1-3");  // the heading takes the next verse
  EXPECT_EQ(refOf(child(root, ".//verse", 1)), "GEN 1:4");
  EXPECT_EQ(refOf(root->find("book")), "none");
  EXPECT_FALSE(addorncv(ParentElement::make("usx")));
}

TEST(UsxMilestones, Addindexes) {
  // The first keyword has no "key" and is indexed by its text without spaces; the second has one,
  // which wins over its text "x". Chapter 2 is missing on purpose to test the filled gap.
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 \\k grace  of God\\k* \\k x|key=\"kk\"\\k*\n\\c 3\n\\p\n\\v 1 b\n");
  auto idx = addindexes(root);
  EXPECT_TRUE(idx.ids.count("k.graceofGod"));
  EXPECT_TRUE(idx.ids.count("k.kk"));
  ASSERT_EQ(idx.chapters.size(), 4u);
  EXPECT_EQ(idx.chapters[0], nullptr);
  EXPECT_EQ(idx.chapters[2], idx.chapters[1]);
  EXPECT_EQ(idx.chapters[3]->get("number"), "3");
}
