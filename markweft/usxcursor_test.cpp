/*
 * Checks finding cursors by reference and copying what lies between them, mostly on one small
 * two-chapter Genesis book. Some tests build a start and an end cursor by hand and compare the
 * copied text or tree; others go through `getrefs` and `gettext`, which take a list of references
 * and decide themselves about headings, titles and missing verses. The last test runs the same
 * calls on a real Matthew text, which is parsed and cleaned up first.
 */
#include "markweft/usxcursor.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "markweft/usfmcleanup.h"
#include "markweft/usfmparser.h"
#include "support/testsupport.h"
#include "support/usxtesting.h"

using namespace markweft;
using testsupport::parseUsfm;
using testsupport::xml;

namespace {

// The tests rely on its irregular places: chapter 1 ends in the bridge 6-7, chapter 2 has no verse
// 2, and the heading "Light" stands between verses 2 and 3. Changing any of these changes expected
// values below.
const char* kGen = R"(\id GEN test
\h Genesis
\mt1 Genesis
\ip Intro para.
\c 1
\s1 Creation
\p
\v 1 In the beginning God created.
\v 2 The earth was empty.
\s1 Light
\p
\v 3 God said.
\v 4 God saw.
\v 5 God called.
\v 6-7 Bridge text.
\c 2
\p
\v 1 Done.
\v 3 Rest.
)";

std::vector<ItemPtr> refs(std::string_view text) { return RefList(text).items(); }

std::vector<std::string> verseNumbers(const ElementPtr& root) {
  std::vector<std::string> out;
  for (auto& v : root->findall(".//verse")) out.push_back(v->get("number", ""));
  return out;
}

// The fields are set directly, so a test can ask for any word or character of a verse in chapter
// 1; no value leaves that part out of the reference.
Ref wordRef(int verse, std::optional<int> word, std::optional<int> ch = std::nullopt) {
  Ref r;
  r.book = "GEN";
  r.chapter = 1;
  r.verse = verse;
  r.word = word;
  r.char_ = ch;
  return r;
}

// The options hold only the address of `g`, so the grammar must outlive them.
CopyOptions noTitles(const Grammar& g) {
  CopyOptions o;
  o.titles = false;
  o.grammar = &g;
  return o;
}

// Titles are off here although `GetRefsOptions` turns them on, so child 0 of a result is a
// heading, chapter or paragraph of the passage and not the book element.
GetRefsOptions passage(bool titles = false, bool headers = true, bool addintro = false) {
  GetRefsOptions o;
  o.titles = titles;
  o.headers = headers;
  o.addintro = addintro;
  return o;
}

// gtest builds a new fixture for each test, so every test starts from a freshly parsed tree.
class UsxCursor : public ::testing::Test {
 protected:
  ElementPtr root = parseUsfm(kGen);
  Grammar grammar;
};

}  // namespace

TEST(UsxCursorVerses, TestverseAndVint) {
  // With `after`, a bridge is judged by its first verse: 4-5 does not come after 5, but 6-7 does.
  // "5a" and "x-y" are not whole numbers and so match nothing.
  const struct {
    std::string_view v;
    std::optional<std::string> number;
    bool after, want;
  } cases[] = {
      {"5", "5", false, true},     {"5", "5a", false, false}, {"6", "5-7", false, true},
      {"8", "5-7", false, false},  {"5", "6", true, true},     {"5", "5", true, false},
      {"5", "4-5", true, false},   {"5", "6-7", true, true},  {"7", "3,7", false, true},
      {"5", "x-y", false, false},  {"5", std::nullopt, false, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.v) + " " + c.number.value_or("None"));
    EXPECT_EQ(testverse(c.v, c.number, c.after), c.want);
  }
  EXPECT_EQ(vint("12b"), 12);
  EXPECT_EQ(vint("-3"), -3);
  EXPECT_EQ(vint("b12"), std::nullopt);
}

TEST_F(UsxCursor, VerseRangeEndsBeforeTheNextVerse) {
  // The end cursor for verse 5 stands on the next verse element, the bridge 6-7, and the copy
  // stops just before it. That is why the bridge's text is missing from the result.
  auto a = USXCursor::fromRef(Ref("GEN 1:3"), root, grammar);
  auto b = USXCursor::fromRef(Ref("GEN 1:5"), root, grammar, true);
  EXPECT_EQ(a.el->get("number"), "3");
  ASSERT_TRUE(b.el);
  EXPECT_EQ(b.el->get("number"), "6-7");
  EXPECT_EQ(a.copy_text(root, b), "God said.\nGod saw.\nGod called.\n");
  auto part = a.copy_range(root, b, noTitles(grammar));
  EXPECT_EQ(verseNumbers(part), (std::vector<std::string>{"3", "4", "5"}));
  // A verse inside a bridge finds the bridge.
  EXPECT_EQ(USXCursor::fromRef(Ref("GEN 1:6"), root, grammar).el->get("number"), "6-7");
}

TEST_F(UsxCursor, EndAfterABridgeAndAtTheEndOfTheBook) {
  // Verse 5 is the last verse of the bridge 4-5, so the first position after it is verse 6.
  auto r = parseUsfm("\\id GEN x\n\\c 1\n\\p\n\\v 4-5 a\n\\v 6 b\n");
  EXPECT_EQ(USXCursor::fromRef(Ref("GEN 1:5"), r, grammar, true).el->get("number"), "6");
  // The whole last chapter runs to the end of the book.
  auto b = USXCursor::fromRef(Ref("GEN 2"), root, grammar, true);
  // No following chapter exists, so the end cursor has no element, which means past the end of the
  // book.
  EXPECT_FALSE(b.el);
  auto part = getrefs(root, grammar, refs("GEN 2"), passage());
  EXPECT_EQ(verseNumbers(part), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(part->child(0)->tag, "chapter");
}

TEST_F(UsxCursor, HeadingsComeAlongUnlessTurnedOff) {
  auto with = getrefs(root, grammar, refs("GEN 1:3-4"), passage());
  // Stops the test here if the passage is too short, since children 0 and 1 are read next.
  ASSERT_GE(with->size(), 2u);
  EXPECT_EQ(xml(with->child(0)), "<para style=\"s1\">Light</para>");
  EXPECT_EQ(with->child(1)->get("vid"), "GEN 1:3");
  auto without = getrefs(root, grammar, refs("GEN 1:3-4"), passage(false, false));
  EXPECT_EQ(without->child(0)->get("style"), "p");
  // The heading before verse 3 is not part of the passage of verse 2.
  auto v2 = getrefs(root, grammar, refs("GEN 1:2"), passage());
  EXPECT_EQ(xml(v2), "<usx version=\"3.0\"><para style=\"p\" vid=\"GEN 1:2\"><verse style=\"v\" number=\"2\" />"
                     "The earth was empty.</para></usx>");
}

TEST_F(UsxCursor, TitlesAndIntroduction) {
  // The header material ends at the first title, so `h` is followed directly by the passage's own
  // heading. With the introduction turned on, `mt1` and `ip` come between them.
  auto titles = getrefs(root, grammar, refs("GEN 1:3"));
  EXPECT_EQ(titles->child(0)->tag, "book");
  EXPECT_EQ(titles->child(1)->get("style"), "h");
  EXPECT_EQ(titles->child(2)->get("style"), "s1");  // the title itself is not header material
  auto intro = getrefs(root, grammar, refs("GEN 1:3"), passage(true, true, true));
  EXPECT_EQ(intro->child(2)->get("style"), "mt1");
  EXPECT_EQ(intro->child(3)->get("style"), "ip");
  // Only the first passage brings them.
  auto two = getrefs(root, grammar, refs("GEN 1:1; GEN 1:3"));
  EXPECT_EQ(two->findall("book").size(), 1u);
}

TEST_F(UsxCursor, MissingStartVerseStaysInItsChapter) {
  // Verse 2 of chapter 2 is missing: the passage begins with verse 3, and
  // its paragraph is labelled with it.
  auto part = getrefs(root, grammar, refs("GEN 2:2-3"), passage());
  // The start moves on to verse 3 because the reference still covers it. With 2:2 alone no verse
  // is left, so the calls below raise an error.
  EXPECT_EQ(verseNumbers(part), (std::vector<std::string>{"3"}));
  ASSERT_TRUE(part->find("para"));
  EXPECT_EQ(part->find("para")->get("vid"), "GEN 2:3");
  // A reference none of whose verses is there gives no empty passage.
  EXPECT_THROW_MSG(getrefs(root, grammar, refs("GEN 2:2"), passage()), InvalidValueError,
                   "Reference verse GEN 2:2 out of range");
  EXPECT_THROW_MSG(gettext(root, grammar, refs("GEN 2:2")), InvalidValueError,
                   "Reference verse GEN 2:2 out of range");
  EXPECT_THROW_MSG(USXCursor::fromRef(Ref("GEN 1:9"), root, grammar), InvalidValueError,
                   "Reference verse GEN 1:9 out of range");
  EXPECT_THROW_MSG(USXCursor::fromRef(Ref("GEN 3:1"), root, grammar), InvalidValueError,
                   "Chapter reference GEN 3:1 out of range");
  EXPECT_THROW_MSG(USXCursor::fromRef(Ref("EXO 1:1"), root, grammar), InvalidValueError,
                   "Reference book EXO 1:1 != text book GEN");
  // The same chapter that raises for a start cursor gives an end cursor without an element.
  EXPECT_FALSE(USXCursor::fromRef(Ref("GEN 3:1"), root, grammar, true).el);
  // Passages of other books are passed over.
  EXPECT_EQ(getrefs(root, grammar, refs("EXO 1:1"))->size(), 0u);
}

TEST_F(UsxCursor, WordPositionsKeepTheTextBeforeTheEnd) {
  auto a = USXCursor::fromRef(wordRef(1, 2), root, grammar);
  auto b = USXCursor::fromRef(wordRef(1, 4), root, grammar, true);
  ASSERT_TRUE(a.el && b.el);
  EXPECT_TRUE(a.istail());
  // The verse's words are in the tail of the verse element: "In the beginning God created." There
  // "the" starts at offset 3, and "God" takes offsets 17 to 19, so the position after it is 20.
  EXPECT_EQ(a.char_, 3);
  EXPECT_EQ(b.char_, 20);
  EXPECT_EQ(a.copy_text(root, b), "the beginning God");
  auto part = a.copy_range(root, b, noTitles(grammar));
  // The copy starts inside the tail, so the verse element itself is left out. No `vid` was passed,
  // so the attribute is empty.
  EXPECT_EQ(xml(part), "<usx version=\"3.0\"><para style=\"p\" vid=\"\">the beginning God</para></usx>");
  // A character position inside a word.
  auto c = USXCursor::fromRef(wordRef(1, 3, 2), root, grammar);
  // "beginning" starts at offset 7, and character 2 adds 2 to it.
  EXPECT_EQ(c.char_, 9);
  // The end of a heading found through its marker.
  Ref head = wordRef(3, std::nullopt);
  head.mrkrs = {MarkerRef{"s1", std::nullopt, std::nullopt, std::nullopt}};
  auto h = USXCursor::fromRef(head, root, grammar);
  EXPECT_EQ(h.el->text, "Light");
  auto hend = USXCursor::fromRef(head, root, grammar, true);
  EXPECT_EQ(h.copy_text(root, hend), "Light");
}

TEST(UsxCursorRealBook, MatthewBeatitudes) {
  USFMParser p(testsupport::readFile(testsupport::testdataDir() / "web-ebible/70-MATeng-web.usfm"));
  auto root = p.parse();
  cleanup(root);
  Grammar g;
  auto part = getrefs(root, g, refs("MAT 5:3-12"), passage());
  EXPECT_EQ(verseNumbers(part), (std::vector<std::string>{"3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
  auto text = gettext(root, g, refs("MAT 5:3-12"));
  // `rfind` with position 0 tests for a prefix.
  EXPECT_EQ(text.rfind("“Blessed are the poor in spirit", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("persecuted the prophets who were before you"), std::string::npos);
  // These words open verse 13, so finding them would mean the passage ran past its end.
  EXPECT_EQ(text.find("salt of the earth"), std::string::npos);
  // Several passages and whole chapters.
  auto two = getrefs(root, g, refs("MAT 1:1-2; MAT 28"), passage());
  auto nums = verseNumbers(two);
  // Two verses from chapter 1 and the twenty of chapter 28.
  ASSERT_EQ(nums.size(), 22u);
  EXPECT_EQ(nums.back(), "20");
}
