// Code snippets: reading the sets, the set of a page and what each kind of
// snippet does to the text.
#include "vellumix/windowlogic/codelets.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/windowlogic/viewerpages.h"

namespace vellumix {
namespace {

using namespace viewerpage;

// Builds an editor text from a literal in which the first "|" marks the cursor. The mark is taken
// out, so "a|b" gives the text "ab" with the cursor at 1.
EditorText at(std::u32string s) {
  EditorText t;
  std::size_t c = s.find(U'|');
  if (c != std::u32string::npos) {
    s.erase(c, 1);
    t.cursor = c;
  }
  t.text = s;
  return t;
}

TEST(Codelets, ReadsSetsCategoriesAndSnippetsInFileOrder) {
  // Both orders differ from the alphabetical one: "Titles" stands before "Pages", and "Front"
  // before ".txt", which would sort first. A reader that sorts its keys fails here. The first
  // snippet has no "CodeSnippet" and the second has one, so text() is tried both ways.
  auto sets = readCodelets(R"({
    "Front": {"Titles": [{"Label": "\\mt1", "Description": "Main title", "Type": "insert"}],
              "Pages": [{"Label": "Break", "Description": "New page", "Type": "insert", "CodeSnippet": "\\pb"}]},
    ".txt": {}
  })");
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].name, "Front");
  ASSERT_EQ(sets[0].categories.size(), 2u);
  EXPECT_EQ(sets[0].categories[0].name, "Titles");
  EXPECT_EQ(sets[0].categories[0].snippets[0].text(), "\\mt1");
  EXPECT_EQ(sets[0].categories[1].snippets[0].text(), "\\pb");
  EXPECT_EQ(sets[1].name, ".txt");
  EXPECT_THROW_MSG(readCodelets("[1]"), InvalidValueError, "codelets.json: not a JSON object of snippet sets");
  // Label and Type are present, so the message must name the one key that is missing, along with
  // set and category.
  EXPECT_THROW_MSG(readCodelets(R"({"Front": {"A": [{"Label": "x", "Type": "insert"}]}})"), InvalidValueError,
                   "codelets.json: Front/A: the snippet has no text \"Description\"");
}

TEST(Codelets, TheProgramsOwnSetsReadAndTheirPatternsCompile) {
  // Reads the data file from the source tree, so an edit that breaks a rule there fails this test.
  auto sets = readCodelets(testsupport::readFile(testsupport::sourceDir() / "data/codelets.json"));
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(sets[0].name, "Front");
  for (const auto& set : sets)
    for (const auto& cat : set.categories)
      for (const auto& c : cat.snippets) {
        // Each snippet gets a fresh text, so none sees what another one did. Method snippets are
        // passed over because they hold a name and no rule. For the others a problem means a
        // missing " > ", a pattern that fails, or a repeating rule that does not settle on this
        // line.
        EditorText t{U"a  b\n", 0, {}};
        if (c.type.starts_with("method")) continue;
        EXPECT_FALSE(applyCodelet(t, c).problem) << set.name << "/" << c.label;
      }
}

TEST(Codelets, TheSetOfAPage) {
  EXPECT_EQ(codeletSetFor(FrontMatter, "/c/FRTlocal.sfm"), "Front");
  EXPECT_EQ(codeletSetFor(Settings1, "/c/changes.TXT"), ".txt");
  // A file without extension on an editor page gives the empty set name, while the pages below
  // give no set name at all.
  EXPECT_EQ(codeletSetFor(Settings3, "/c/Makefile"), "");
  EXPECT_EQ(codeletSetFor(AdjList, "/c/x.adj"), std::nullopt);
  EXPECT_EQ(codeletSetFor(TeXfile, "/c/x.tex"), std::nullopt);
}

TEST(Codelets, KindsOfSnippet) {
  struct Case {
    const char* what;
    Codelet snippet;
    std::u32string before, after;
    bool marks;
  };
  // In the "line once" case "--(.)" takes three of the four dashes and puts back two, so "c----d"
  // becomes "c---d", and the first line keeps its four because the cursor is on the second. The
  // repeated case goes on to "c-d". In the global case the replacement is a space written as an
  // escape.
  for (const Case& c : {
           Case{"insert", {"\\rem", "", "insert", "\\rem Note"}, U"a\n|b\n", U"a\n\\rem Note\nb\n", true},
           Case{"label as code", {"\\pb", "", "plain", {}}, U"|", U"\\pb\n", true},
           Case{"comment", {"Greek", "", "comment%", "\\setfont{g}"}, U"|x", U"% Greek\n\\setfont{g}\nx", false},
           Case{"global", {"Spaces", "", "global", "  + > \\u0020"}, U"a  b\nc   d|", U"a b\nc d", true},
           Case{"line once", {"Dash", "", "line", "--(.) > -\\1"}, U"a----b\n|c----d\n", U"a----b\nc---d\n", true},
           Case{"line repeated", {"Dash", "", "linerepeat", "--(.) > -\\1"}, U"|c----d\n", U"c-d\n", true},
           Case{"no match", {"Q", "", "global", "zzz > y"}, U"|abc", U"abc", true},
       }) {
    EditorText t = at(c.before);
    CodeletOutcome out = applyCodelet(t, c.snippet);
    EXPECT_EQ(t.text, c.after) << c.what;
    EXPECT_EQ(out.markChanged, c.marks) << c.what;
    // The streamed part runs only when the expectation fails, so the problem is dereferenced only
    // when there is one.
    EXPECT_FALSE(out.problem) << c.what << ": " << *out.problem;
  }
}

TEST(Codelets, ARepeatingLineSnippetStopsAfterItsRounds) {
  EditorText t = at(U"|x\n");
  // The pattern "^" matches at the start of any line, so each round puts one more "y" in front and
  // the line never settles.
  CodeletOutcome out = applyCodelet(t, {"Grow", "", "linerepeat", "^ > y"});
  ASSERT_TRUE(out.problem);
  EXPECT_EQ(*out.problem, "The snippet Grow still changed the line after 100 rounds; it was stopped there");
  // The work of the counted rounds stays in the text although a problem is reported.
  EXPECT_EQ(t.text, std::u32string(CodeletRounds, U'y') + U"x\n");
}

TEST(Codelets, MethodSnippetsCallOnlyTheAllowedOperations) {
  EditorText t = at(U"|x");
  CodeletOutcome ok = applyCodelet(t, {"Tatweel", "", "method", "showMakeTatweelRuleDialog"});
  EXPECT_EQ(ok.method, "showMakeTatweelRuleDialog");
  // The refused name must not appear in the outcome's method, or the window would call it. The
  // text is checked once at the end, for both calls.
  CodeletOutcome no = applyCodelet(t, {"Quit", "", "method", "onDestroy"});
  EXPECT_FALSE(no.method);
  EXPECT_EQ(*no.problem, "The snippet Quit asks for onDestroy, which snippets cannot call");
  EXPECT_EQ(t.text, U"x");
}

}  // namespace
}  // namespace vellumix
