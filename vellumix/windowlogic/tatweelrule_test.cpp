/*
 * Checks the rule text, the clipboard filter and the insertion of tatweels, with Arabic samples
 * that would expose counting in bytes.
 */
#include "vellumix/windowlogic/tatweelrule.h"

#include <gtest/gtest.h>

namespace vellumix {
namespace {

TEST(TatweelRule, RuleTextTrimsTheReferenceAndTheEditedWordOnly) {
  struct Case {
    const char* ref;
    const char* copied;
    const char* edited;
    const char* rule;
  };
  // The last case has white space around all three inputs: the copied word keeps its blank and
  // line break, while the reference and the edited word lose theirs.
  for (const Case& c : {Case{"GEN 1:1", "word", "wo\u0640rd", "at GEN 1:1 'word' > 'wo\u0640rd'"},
                        Case{"", "word", "word", "at ??? 'word' > 'word'"},
                        Case{"  ", "word", "word", "at ??? 'word' > 'word'"},
                        Case{" MAT 5:3 ", " word\n", "  wo\u0640rd\n", "at MAT 5:3 ' word\n' > 'wo\u0640rd'"}})
    EXPECT_EQ(tatweelRule(c.ref, c.copied, c.edited), c.rule) << c.ref;
}

TEST(TatweelRule, ClipboardWordsAreNewNonEmptyAndAtMostSixtyCharacters) {
  std::string sixty(60, 'a'), arabic;
  for (int i = 0; i < 60; ++i) arabic += "\u0633";  // two bytes each
  EXPECT_TRUE(takesClipboardWord(sixty, ""));
  // Sixty letters take 120 bytes here, so a limit applied to bytes would refuse this word.
  EXPECT_TRUE(takesClipboardWord(arabic, ""));
  EXPECT_FALSE(takesClipboardWord(sixty + "a", ""));
  EXPECT_FALSE(takesClipboardWord("", ""));
  EXPECT_FALSE(takesClipboardWord("same", "same"));
  EXPECT_TRUE(takesClipboardWord("other", "same"));
}

TEST(TatweelRule, TatweelsGoInAtTheCursorAndTheCursorFollowsThem) {
  TatweelEdit e = insertTatweels("\u0633\u0644\u0627\u0645\u0629", 2, 3);
  EXPECT_EQ(e.text, "\u0633\u0644\u0640\u0640\u0640\u0627\u0645\u0629");
  EXPECT_EQ(e.cursor, 5u);
  // Position 9 is cut to the word's length, 2, before the insertion.
  EXPECT_EQ(insertTatweels("ab", 9, 1).text, "ab\u0640");  // a cursor past the end: at the end
  EXPECT_EQ(insertTatweels("ab", 1, 0).text, "ab");
}

}  // namespace
}  // namespace vellumix
