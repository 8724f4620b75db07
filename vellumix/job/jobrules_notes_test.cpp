// Notes left open in a book's text are closed where their verse or
// paragraph ends, and reported with their line and reference.
#include <gtest/gtest.h>

#include "vellumix/job/jobrules.h"
#include "vellumix/job/texmodel.h"
#include "vellumix/textprep/changes.h"

namespace vellumix {
namespace {

TEST(OpenNotes, AreClosedWhereTheirVerseOrParagraphEnds) {
  const struct {
    std::string in, want;
    std::vector<std::string> open;  // "<marker> <line> <ref>"
  } cases[] = {
      // Closed notes stay as they are.
      {"\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft n\\f* b\n\\v 2 c\\x - \\xo 1:2 \\xt Gen 1:1\\x* d\n",
       "\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft n\\f* b\n\\v 2 c\\x - \\xo 1:2 \\xt Gen 1:1\\x* d\n",
       {}},
      // The next verse ends a note; the blanks before it stay outside.
      {"\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft n \\w word\\w* b  \n\\v 2 c\\f + \\ft m\\f*\n",
       "\\c 1\n\\p\n\\v 1 a\\f + \\fr 1:1 \\ft n \\w word\\w* b\\f*  \n\\v 2 c\\f + \\ft m\\f*\n",
       {"f 3 JON 1:1"}},
      // So does a paragraph, a chapter, another note and the end of the text.
      {"\\c 2\n\\v 4 a\\x - \\xt b\n\\q1 c\n", "\\c 2\n\\v 4 a\\x - \\xt b\\x*\n\\q1 c\n", {"x 2 JON 2:4"}},
      {"\\c 2\n\\v 4 a\\fe + \\ft b\n\\c 3\n", "\\c 2\n\\v 4 a\\fe + \\ft b\\fe*\n\\c 3\n", {"fe 2 JON 2:4"}},
      {"\\v 4 a\\f + \\ft b \\x - \\xt c\\x*", "\\v 4 a\\f + \\ft b\\f* \\x - \\xt c\\x*", {"f 1 JON"}},
      {"\\c 4\n\\v 11 a\\ef - \\ft b\n", "\\c 4\n\\v 11 a\\ef - \\ft b\\ef*\n", {"ef 2 JON 4:11"}},
      // A note paragraph, a nested character style and a category stay
      // inside; a closing marker of another kind does not close it.
      {"\\v 1 a\\f + \\ft b\\fp c \\+w d\\+w* \\cat x\\cat* \\x* e\\f* f",
       "\\v 1 a\\f + \\ft b\\fp c \\+w d\\+w* \\cat x\\cat* \\x* e\\f* f", {}},
      // Markers that only look like notes.
      {"\\v 1 \\fig a|src=\"x.jpg\"\\fig* \\f* \\f+x", "\\v 1 \\fig a|src=\"x.jpg\"\\fig* \\f* \\f+x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ClosedNotes got = closeOpenNotes(c.in, "JON");
    EXPECT_EQ(got.text, c.want);
    std::vector<std::string> open;
    for (const OpenNote& n : got.open) open.push_back(n.marker + " " + std::to_string(n.line) + " " + n.ref);
    EXPECT_EQ(open, c.open);
  }
}

// With footnotes left out, the rule that removes them never takes the
// verses after a note that is not closed.
TEST(OpenNotes, RemovingNotesNeverCrossesAVerse) {
  TexModel model(nullptr, nullptr);
  model.set("notes/includefootnotes", "");  // footnotes are left out
  model.set("notes/includexrefs", "");
  const auto& rules = makelocalChanges(model, nullptr, "JON");
  const struct {
    std::string in, want;
  } cases[] = {
      {"\\p \\v 1 a\\f + \\ft n\\f* b \\v 2 c\\x - \\xt d\\x* e\n", "\\p \\v 1 a b \\v 2 c e\n"},
      {"\\p \\v 1 a\\f + \\ft n \\v 2 c\\f + \\ft m\\f* e\n", "\\p \\v 1 a\\f + \\ft n \\v 2 c e\n"},
      {"\\p \\v 1 a\\x - \\xt n \\v 2 c\\x - \\xt m\\x* e\n", "\\p \\v 1 a\\x - \\xt n \\v 2 c e\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    ChangeRun run(rules, c.in, std::string("JON"));
    EXPECT_EQ(run.res.value_or(c.in), c.want);
  }
}

}  // namespace
}  // namespace vellumix
