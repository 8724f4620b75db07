/*
 * Drives the shaping passes of Usfm over small books written in USFM. Most cases parse a book, run
 * one pass on its tree and compare the written-out body, in which the \id line does not appear and
 * lines are joined by single spaces. The passes edit the parsed tree in place, so the table-driven
 * tests parse a fresh document for each case.
 */
#include <gtest/gtest.h>

#include "support/booktesting.h"
#include "support/logcapture.h"
#include "support/testsupport.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

using booktesting::body;
using booktesting::parse;

TEST(UsxUtilsShapeStripIntro, RemovesByKindBeforeTheText) {
  // The late \ip stays even with both options on, because the scan ends at the first chapter. The
  // outline option takes styles that begin with "io", here \iot and \io1; the intro option alone
  // leaves those two.
  const std::string book =
      "\\id GEN\n\\h Genesis\n\\mt1 Genesis\n\\is Introduction\n\\ip An intro.\n\\iot Outline\n\\io1 One\n"
      "\\c 1\n\\p\n\\v 1 Text.\n\\ip Late intro.\n";
  const struct {
    StripIntroOptions opts;
    std::string want;
  } cases[] = {
      {{true, true}, "\\h Genesis \\mt1 Genesis \\c 1 \\p \\v 1 Text. \\ip Late intro."},
      {{false, true}, "\\h Genesis \\mt1 Genesis \\is Introduction \\ip An intro. \\c 1 \\p \\v 1 Text. \\ip Late intro."},
      {{true, false}, "\\h Genesis \\mt1 Genesis \\iot Outline \\io1 One \\c 1 \\p \\v 1 Text. \\ip Late intro."},
      {{false, false},
       "\\h Genesis \\mt1 Genesis \\is Introduction \\ip An intro. \\iot Outline \\io1 One \\c 1 \\p \\v 1 Text. "
       "\\ip Late intro."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto doc = parse(book);
    doc.stripIntro(c.opts);
    EXPECT_EQ(body(doc), c.want);
  }
}

// No chapter stands here, so the \p ends the scan. The sidebar's \ip is removed from its own
// holder, which leaves the emptied sidebar in place.
TEST(UsxUtilsShapeStripIntro, StopsAtTheFirstVerseParagraphAndLooksIntoSidebars) {
  auto doc = parse("\\id GEN\n\\esb\n\\ip In a sidebar.\n\\esbe\n\\p Text.\n\\ip After.\n");
  testsupport::LogLevelScope level("vellumix.usxutils", markweft::loglevel::DEBUG);
  testsupport::LogCapture log(markweft::loglevel::DEBUG);
  doc.stripIntro();
  EXPECT_EQ(body(doc), "\\esb \\esbe \\p Text. \\ip After.");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"stripIntro removed 1 paragraphs"});
}

TEST(UsxUtilsShapeStripEmpty, CutsRunsOfEmptyVerses) {
  // In the first case verses 1 to 4 are children 0 to 3. The run opens at child 1 and verse 4 owns
  // the next text, so child 1 gets the mark as its tail and child 2 goes. Where \w carries the
  // text, the owner is the child before it.
  const struct {
    std::string para;
    bool ellipsis;
    std::string want;
  } cases[] = {
      {"\\v 1 text \\v 2 \\v 3 \\v 4 more", true, "\\v 1 text \\v 2 ... \\v 4 more"},
      {"\\v 1 text \\v 2 \\v 3 \\v 4 more", false, "\\v 1 text \\v 2 \\v 4 more"},
      {"\\v 1 text \\v 2 \\v 3 text", true, "\\v 1 text \\v 2 ... \\v 3 text"},  // nothing lost
      {"\\v 1 \\v 2 \\w word\\w* text", true, "\\v 1 ... \\v 2 \\w word\\w* text"},
      {"\\v 1 \\w word\\w* text", true, "\\v 1 \\w word\\w* text"},  // the text is verse 1's
      {"\\v 1 text \\v 2 \\v 3", true, "\\v 1 text \\v 2 ..."},     // a run up to the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.para);
    auto doc = parse("\\id GEN\n\\c 1\n\\p " + c.para + "\n\\p \\v 9 end\n");
    doc.stripEmptyChVs(c.ellipsis);
    EXPECT_EQ(body(doc), "\\c 1 \\p " + c.want + " \\p \\v 9 end");
  }
}

// A run that opens at the paragraph's first child and meets no text takes the whole paragraph
// away, without an ellipsis.
TEST(UsxUtilsShapeStripEmpty, RemovesParagraphsOfEmptyVerses) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p \\v 4 text\n\\esb\n\\p \\v 5 \\v 6\n\\esbe\n\\p \\v 5 \\v 6\n\\p \\v 7 end\n");
  doc.stripEmptyChVs();
  EXPECT_EQ(body(doc), "\\c 1 \\p \\v 4 text \\esb \\esbe \\p \\v 7 end");
}

// The verse pass first removes the textless paragraphs, which brings the chapters side by side.
// With chapter 1 full, 2 and 3 empty and 4 full, the run is 2, 3, 4 and its last chapter stays. A
// run at the book's end goes whole, and leaves an ellipsis only from three chapters up.
TEST(UsxUtilsShapeStripEmpty, RemovesEmptyChapters) {
  auto chapters = [](std::initializer_list<bool> full) {
    std::string s = "\\id GEN\n";
    int n = 0;
    for (bool f : full) {
      ++n;
      s += "\\c " + std::to_string(n) + "\n\\p \\v 1" + (f ? " text" : "") + "\n";
    }
    return s;
  };
  const struct {
    std::string book;
    bool ellipsis;
    std::string want;
  } cases[] = {
      {chapters({true, false, false, true}), false, "\\c 1 \\p \\v 1 text \\c 4 \\p \\v 1 text"},
      {chapters({true, false, false, true}), true, "\\c 1 \\p \\v 1 text \\p ... \\c 4 \\p \\v 1 text"},
      {chapters({false, true}), true, "\\c 1 \\c 2 \\p \\v 1 text"},  // the first chapter stays
      {chapters({true, false, false}), true, "\\c 1 \\p \\v 1 text"},
      {chapters({true, false, false, false}), true, "\\c 1 \\p \\v 1 text \\p ..."},
      {"\\id GEN\n\\c 1\n", true, "\\c 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto doc = parse(c.book);
    doc.stripEmptyChVs(c.ellipsis);
    EXPECT_EQ(body(doc), c.want);
  }
}

// A bridge gives its first number, a subverse keeps its letter, and the space before the end
// milestone moves behind the number.
TEST(UsxUtilsShapeVersesToEnd, PutsTheNumberAfterTheLastWord) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p\n\\v 4-6 Bridge. \\v 7a In the beginning. \\v 8 End.\n\\p\n\\v 9 Last\n");
  doc.versesToEnd();
  EXPECT_EQ(body(doc),
            "\\c 1 \\p \\v 4-6 Bridge.\\vp 4\\vp* \\v 7a In the beginning.\\vp 7a\\vp* \\v 8 End.\\vp 8\\vp* "
            "\\p \\v 9 Last\\vp 9\\vp*");
}

TEST(UsxUtilsShapeVersesToEnd, MovesSpaceFromTheParagraphText) {
  auto doc = parse("\\id GEN\n\\c 1\n\\p \\v 1 a\n\\q1 b \\v 2 c\n");
  // A verse that ends at the start of a paragraph: its end milestone is the
  // paragraph's first child.
  doc.versesToEnd();
  auto q = doc.getroot()->findall(".//para")[1];
  ASSERT_TRUE(q->hasChildren());
  EXPECT_EQ(q->text, "b");
  EXPECT_EQ((*q)[1]->get("style"), "vp");
  EXPECT_EQ((*q)[1]->text, "1");
  EXPECT_EQ((*q)[1]->tail, " ");
}

// A dropped entry takes the paragraphs after it along, until the next \k or chapter. The key
// attribute wins over the entry's text.
TEST(UsxUtilsShapeRemoveGlosses, KeepsOnlyListedEntries) {
  auto doc = parse(
      "\\id GLO\n\\c 1\n\\p \\k Grace\\k* is a gift.\n\\p More on grace.\n\\p \\k Law\\k* is a rule.\n"
      "\\p More law.\n\\p Even more law.\n\\p \\k Holy Spirit\\k* comforts.\n"
      "\\p \\k Favour|key=\"grace\"\\k* by key.\n\\p \\k Grace|key=\"favour\"\\k* goes.\n\\c 2\n\\p Chapter two.\n");
  doc.removeGlosses({"grace"});
  EXPECT_EQ(body(doc),
            "\\c 1 \\p \\k Grace\\k* is a gift. \\p More on grace. \\p \\k Favour|grace\\k* by key. "
            "\\c 2 \\p Chapter two.");
  // Without a key attribute the text is matched with its spaces removed and in lower case.
  auto doc2 = parse("\\id GLO\n\\p \\k Holy Spirit\\k* comforts.\n\\p Also.\n");
  doc2.removeGlosses({"holyspirit"});
  EXPECT_EQ(body(doc2), "\\p \\k Holy Spirit\\k* comforts. \\p Also.");
}

}  // namespace
}  // namespace vellumix
