// The viewer pages' editing keys: bindings per page and the actions on a
// text with its cursor and selection.
#include "vellumix/windowlogic/editoractions.h"

#include <gtest/gtest.h>

#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

using namespace viewerpage;

// A text whose cursor is at "|" (and selection between "[" and "]").
EditorText at(std::u32string s) {
  // The markers are cut out one after another, and each offset is taken in the text as it is by
  // then. "[" goes first, so the offset of "]" already fits the final text: "[a\nb\n]c" gives the
  // selection 0 to 4. A "|" in front of a selection would shift it by one, so a test text uses
  // either brackets or "|". A "[" needs its "]", since erasing at npos throws.
  EditorText t;
  std::size_t sel = s.find(U'[');
  if (sel != std::u32string::npos) {
    s.erase(sel, 1);
    std::size_t end = s.find(U']');
    s.erase(end, 1);
    t.selection = std::make_pair(sel, end);
    // Without a "|" the cursor sits at the selection's end.
    t.cursor = end;
  }
  std::size_t c = s.find(U'|');
  if (c != std::u32string::npos) {
    s.erase(c, 1);
    t.cursor = c;
  }
  t.text = s;
  return t;
}
// Writes the cursor back as "|", so one comparison checks both text and cursor. The selection is
// not shown.
std::u32string shown(const EditorText& t) {
  return t.text.substr(0, t.cursor) + U"|" + t.text.substr(t.cursor);
}

TEST(EditorKeys, BindingsByPage) {
  EXPECT_EQ(editorBinding(FrontMatter, "0")->mark, U"\\rem");
  EXPECT_EQ(editorBinding(FrontMatter, "comma")->mark, U"\\rem");
  EXPECT_EQ(editorBinding(Settings1, "0")->mark, U"#");
  EXPECT_EQ(editorBinding(Settings3, "comma")->mark, U"%");
  EXPECT_EQ(editorBinding(Settings2, "l")->action, EditorAction::RemoveLine);
  EXPECT_EQ(editorBinding(Settings2, "grave")->action, EditorAction::Tatweel);
  EXPECT_EQ(editorBinding(FrontMatter, "Down")->action, EditorAction::MoveLinesDown);
  // View-only pages: only the text size and the code points.
  for (int page : {FinalSFM, TeXfile, XeTeXlog}) {
    EXPECT_FALSE(editorBinding(page, "l")) << page;
    EXPECT_FALSE(editorBinding(page, "d")) << page;
    EXPECT_EQ(editorBinding(page, "minus")->action, EditorAction::ShrinkText);
    EXPECT_EQ(editorBinding(page, "equal")->action, EditorAction::GrowText);
    EXPECT_EQ(editorBinding(page, "x")->action, EditorAction::ShowUnicodeValues);
  }
  // This page belongs to none of the three groups, so even the keys that only view are unbound.
  EXPECT_FALSE(editorBinding(AdjList, "x"));
  EXPECT_FALSE(editorBinding(Settings1, "L"));  // shifted: another key value
}

TEST(EditorKeys, CommentingToggles) {
  EditorText t = at(U"\\id RUT\n\\p In|tro\n");
  commentOut(t, U"\\rem");
  EXPECT_EQ(shown(t), U"\\id RUT\n|\\rem \\p Intro\n");
  // The first call left the cursor at the line's start, so the same call now finds the mark and
  // removes it.
  commentOut(t, U"\\rem");
  EXPECT_EQ(shown(t), U"\\id RUT\n|\\p Intro\n");
  EditorText empty = at(U"a\n|\nb");
  commentOut(empty, U"#");
  // An empty line still gets the mark and its space; the second call strips both and leaves the
  // line break alone.
  EXPECT_EQ(shown(empty), U"a\n|# \nb");
  commentOut(empty, U"#");
  EXPECT_EQ(shown(empty), U"a\n|\nb");
  EditorText last = at(U"x|y");
  commentOut(last, U"%");
  EXPECT_EQ(shown(last), U"|% xy");
}

TEST(EditorKeys, DuplicateRemoveAndTatweel) {
  EditorText t = at(U"one\nt|wo\nthree");
  duplicateLine(t);
  EXPECT_EQ(t.text, U"one\ntwo\ntwo\nthree");
  // duplicateLine kept the cursor at 5, inside the first "two". Removing that line puts the cursor
  // at 4, the start of the copy.
  removeLine(t);
  EXPECT_EQ(shown(t), U"one\n|two\nthree");
  EditorText last = at(U"a\nb|");
  duplicateLine(last);
  // The last line has no break, so one is inserted in front of the copy and the text still ends
  // without one.
  EXPECT_EQ(last.text, U"a\nb\nb");
  EditorText k = at(U"\u0633|\u0644");
  insertTatweel(k);
  EXPECT_EQ(shown(k), U"\u0633\u0640|\u0644");
}

TEST(EditorKeys, MovingLines) {
  struct Case {
    std::u32string before;
    bool down;
    std::u32string after;
  };
  for (const Case& c : {
           Case{U"a\nb|\nc\n", true, U"a\n|c\nb\n"},
           Case{U"a\nb|\nc\n", false, U"b\n|a\nc\n"},
           Case{U"a\nb\nc|", false, U"a\nc\n|b"},     // the last line moves above; the cursor stays on line 3
           Case{U"a|\nb\n", false, U"a\n|b\n"},       // the first line stays first
           Case{U"[a\nb\n]c\nd\n", true, U"c\n|a\nb\nd\n"},
       }) {
    // In the selection case the cursor starts at 4, falls to 0 after the cut, and the text goes in
    // after "c\n" at 2. From its end at 6, two line starts back is 2 again.
    EditorText t = at(c.before);
    moveLines(t, c.down);
    EXPECT_EQ(shown(t), c.after) << (c.down ? "down" : "up");
  }
}

TEST(EditorKeys, UnicodeValuesOfTheSelection) {
  EXPECT_EQ(unicodeValues(at(U"[\u0633\u0644\u0627\u0645]")), "\\u0633\\u0644\\u0627\\u0645");
  EXPECT_EQ(unicodeValues(at(U"a|b")), std::nullopt);
  // Four digits are a minimum, so characters above U+FFFF come out with five or six.
  EXPECT_EQ(unicodeValues(at(U"[\U0001F600\U0010FFFF]")), "\\u1F600\\u10FFFF");
  // Five characters more than the limit of 20, so the cut shows.
  std::u32string many(25, U'A');
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "\\u0041";
  EXPECT_EQ(unicodeValues(at(U"[" + many + U"]")), twenty);
}

TEST(EditorKeys, OneChangeBetweenTwoTexts) {
  EXPECT_FALSE(textChange(U"abc", U"abc"));
  auto c = textChange(U"one\ntwo\n", U"one\ntwo\ntwo\n");
  ASSERT_TRUE(c);
  // The common prefix takes all 8 characters of the old text, which leaves nothing for a suffix: a
  // pure insertion at 8.
  EXPECT_EQ(c->to - c->from, 0u);
  EXPECT_EQ(c->insert, U"two\n");
  auto d = textChange(U"a\nb\nc", U"a\nc");
  EXPECT_EQ(d->from, 2u);
  // The prefix "a\n" ends at 2 and the suffix "c" starts at 4, so just "b\n" is replaced, by
  // nothing.
  EXPECT_EQ(d->to, 4u);
  EXPECT_EQ(d->insert, U"");
}

}  // namespace
}  // namespace vellumix
