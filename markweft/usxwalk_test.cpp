#include "markweft/usxwalk.h"

#include <gtest/gtest.h>

#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::xml;

namespace {

// "tag[style] in|out" per visit, for compact comparisons.
std::string label(const Visit& v) {
  std::string s = v.el->tag;
  if (auto st = v.el->get("style")) s += ":" + *st;
  if (auto n = v.el->get("number")) s += "=" + *n;
  return s + (v.isin ? "+" : "-");
}

std::vector<std::string> labels(UsxWalker w) {
  std::vector<std::string> out;
  for (auto& v : w) out.push_back(label(v));
  return out;
}

// The reference with every field written.
std::string full(const Ref& r) {
  StrOptions o;
  o.force = 2;
  return r.str(o);
}

WalkOptions from(long parindex) {
  WalkOptions o;
  o.parindex = parindex;
  return o;
}

WalkOptions between(ElementMatch start, ElementMatch until, bool untilafter = false) {
  WalkOptions o;
  o.start = std::move(start);
  o.until = std::move(until);
  o.untilafter = untilafter;
  return o;
}

WalkOptions blocking(std::vector<std::string> blocks, bool unblocks = false) {
  WalkOptions o;
  o.blocks = std::move(blocks);
  o.unblocks = unblocks;
  return o;
}

ElementTest isVerse() {
  return [](const ParentElement& e) { return e.tag == "verse"; };
}

const char* kBook = R"(\id GEN test
\c 1
\p
\v 1 In the beginning\f + \fr 1:1 \ft a note\f* God
\v 2 And the earth
\q1 was empty
\v 3 Light.
)";

}  // namespace

TEST(UsxWalk, ReportsEntryAndAfterInReadingOrder) {
  auto root = parseUsfm("\\id GEN x\n\\p\n\\v 1 one two three\n");
  EXPECT_EQ(labels(iterusx(root, from(1))),
            (std::vector<std::string>{"para:p+", "verse:v=1+", "verse:v=1-", "para:p-"}));
  // Without a child index the root is reported on entry only.
  WalkOptions whole;
  whole.parindex = std::nullopt;
  auto all = labels(iterusx(root, whole));
  EXPECT_EQ(all.front(), "usx+");
  EXPECT_EQ(all.back(), "para:p-");
}

TEST(UsxWalk, StartUntilAndFilters) {
  auto root = parseUsfm(kBook);
  auto v2 = root->findall(".//verse")[1];
  // From a verse up to, not including, the next verse.
  EXPECT_EQ(labels(iterusx(root, between(v2, isVerse()))),
            (std::vector<std::string>{"verse:v=2+", "verse:v=2-", "para:p-", "para:q1+"}));
  // With untilafter the matching element is walked and reported after.
  auto after = labels(iterusx(root, between(v2, isVerse(), true)));
  EXPECT_EQ(after, (std::vector<std::string>{"verse:v=2+", "verse:v=2-"}));
  // Filters drop visits; skipped visits still start the walk.
  WalkOptions o = between(v2, isVerse());
  o.filt = {[](const ParentElement&, bool isin) { return !isin; }};
  EXPECT_EQ(labels(iterusx(root, o)), (std::vector<std::string>{"verse:v=2-", "para:p-"}));
}

TEST(UsxWalk, BlocksPruneButReportTheAfterVisit) {
  auto root = parseUsfm(kBook);
  auto got = labels(iterusx(root, blocking({"footnote"})));
  EXPECT_EQ(std::count(got.begin(), got.end(), "note:f+"), 0);
  EXPECT_EQ(std::count(got.begin(), got.end(), "note:f-"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "char:ft+"), 0);
  // Inverted: only paragraphs of verse text are entered.
  auto only = labels(iterusx(root, blocking({"versepara"}, true)));
  EXPECT_EQ(std::count(only.begin(), only.end(), "note:f+"), 0);
  EXPECT_EQ(std::count(only.begin(), only.end(), "note:f-"), 1);
  EXPECT_EQ(std::count(only.begin(), only.end(), "para:q1+"), 1);
  EXPECT_EQ(std::count(only.begin(), only.end(), "chapter:c=1+"), 0);
}

TEST(UsxWalk, EditingWhileWalking) {
  auto root = parseUsfm(kBook);
  auto para = root->find("para");
  std::vector<std::string> seen;
  for (auto& v : iterusx(root)) {
    seen.push_back(label(v));
    if (v.isin && v.el->tag == "verse" && v.el->get("number") == "1") {
      // Remove the element that follows and insert one before: the removed
      // one is still visited, the inserted one is not.
      para->remove(*para->child(2));
      para->insert(0, ParentElement::make("char", {{"style", std::string("add")}}));
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "verse:v=2+"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "char:add+"), 0);
  // Stopping early leaves the walker usable: it just ends.
  auto w = iterusx(root);
  ASSERT_TRUE(w.next());
  EXPECT_FALSE(w.next()->isin);
}

TEST(UsxWalk, CountText) {
  const struct {
    int w, c;
    std::string_view text;
    bool begins;
    std::pair<int, int> want;
  } cases[] = {
      {0, 0, "In the beginning ", true, {4, 0}},
      {0, 0, "In the beginning", true, {3, 9}},
      {4, 0, "God", true, {4, 3}},
      {3, 5, "ning God", false, {4, 3}},      // continues a word
      {3, 5, "ning", false, {3, 9}},          // one word continued
      {3, 5, "x", true, {4, 1}},              // a new word after a partial one
      {3, 9, " God", true, {4, 3}},           // leading space finishes the word
      {0, 0, " In the", true, {2, 3}},        // leading space at the very start
      {2, 0, "\u00a0and\u3000more\n", true, {4, 0}},
      {5, 2, "  \n", true, {6, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(countText(c.w, c.c, c.text, c.begins), c.want);
  }
  EXPECT_EQ(splitWords(" a  b"), (std::vector<std::string>{"", " ", "a", "  ", "b"}));
  EXPECT_EQ(splitWords("a b "), (std::vector<std::string>{"a", " ", "b", " ", ""}));
  EXPECT_EQ(splitWords(""), (std::vector<std::string>{""}));
}

TEST(UsxWalk, RefsDownToWordAndCharacter) {
  auto root = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 1 x\n\\v 2 x\n");
  root->find(".//verse")->tail = "In the beginning God";
  std::vector<std::string> refs;
  for (auto& v : iterusxref(root))
    if (v.el->tag == "verse" && !v.isin) refs.push_back(v.ref->repr());
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], "RefRange(Ref('GEN 1:1!0+0')-Ref('GEN 1:1!4+3'))");
}

TEST(UsxWalk, RefsOfHeadingsNotesAndParagraphs) {
  auto root = parseUsfm(R"(\id GEN x
\c 1
\p
\v 4 Before.
\s1 The heading
\p
\v 5 In the\f + \ft note words\f* end.
\q1 more text
)");
  std::map<std::string, std::string> got;
  for (auto& v : iterusxref(root))
    if (v.isin) got[label({v.el, true})] = full(v.ref->last());
  // The heading takes the verse of the paragraph it introduces.
  EXPECT_EQ(got["para:s1+"], "GEN 1:5!s1!2+7");
  // Inside a note words count from the note's start.
  EXPECT_EQ(got["char:ft+"], "GEN 1:5!f!2+5");
  EXPECT_EQ(got["para:q1+"], "GEN 1:5!q1!2+4");
  // After the note the verse's own count goes on.
  for (auto& v : iterusxref(root)) {
    if (!v.isin && v.el->tag == "note") {
      EXPECT_EQ(full(v.ref->last()), "GEN 1:5!3+4");  // " end."
    }
  }
}

TEST(UsxWalk, RefWalkOverBlockedNotesGoesOn) {
  auto root = parseUsfm(kBook);
  RefWalkOptions o;
  o.blocks = {"footnote"};
  int verses = 0;
  for (auto& v : iterusxref(root, o))
    if (v.isin && v.el->tag == "verse") ++verses;
  EXPECT_EQ(verses, 3);
}

TEST(UsxWalk, Vnumin) {
  Ref base("GEN 1:1");
  EXPECT_TRUE(vnumin("3-5", 4, base));
  EXPECT_TRUE(vnumin("1,7", 7, base));
  EXPECT_FALSE(vnumin("3-5", 6, base));
  EXPECT_FALSE(vnumin("x", 1, base));
}

TEST(UsxWalk, RealBookWalkReachesEveryElement) {
  USFMParser p(testsupport::readFile(testsupport::testdataDir() / "web-ebible/70-MATeng-web.usfm"));
  auto root = p.parse();
  cleanup(root);
  std::size_t entered = 0, left = 0, notes = 0;
  for (auto& v : iterusx(root)) {
    (v.isin ? entered : left)++;
    if (v.isin && v.el->tag == "note") ++notes;
  }
  EXPECT_EQ(entered, root->iter().size() - 1);
  EXPECT_EQ(left, entered);
  EXPECT_GT(notes, 100u);
  // References: every verse entry names its own chapter and verse.
  std::string last;
  int verses = 0;
  for (auto& v : iterusxref(root)) {
    if (v.isin && v.el->tag == "verse") {
      ++verses;
      last = full(v.ref->last());
    }
  }
  EXPECT_EQ(verses, static_cast<int>(root->findall(".//verse").size()));
  EXPECT_EQ(last, "MAT 28:20!0+0");
}
