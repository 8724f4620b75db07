/*
 * Feeds generated question files to kestroText, or to kestro through a temporary project folder,
 * and compares the collected notes and the trigger text exactly. The cases cover numbering, shown
 * references, language and overview filtering, and the choice of anchor with and without a parsed
 * book. The last test fills a Triggers map by hand to check joining, sorting and file output apart
 * from the questions.
 */
#include "vellumix/textprep/kestro.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

using markweft::Ref;

// A question file in the plug-in's layout.
struct Q {
  // The tests fill these by position, so the order of the members matters. An end verse of 0 means
  // a single verse.
  int c, v, ev = 0;
  std::string text;
  bool overview = false;
  std::string lang = "en-US";
};

std::string questions(const std::vector<Q>& qs) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ComprehensionCheckingQuestionsForBook>\n<Questions>\n";
  for (const auto& q : qs) {
    // The question text goes into the XML unescaped, so it must not contain "<" or "&". The answer
    // is in en-US as well, which shows that only text under Q is taken.
    out += "<Question overview=\"" + std::string(q.overview ? "true" : "false") + "\" startChapter=\"" +
           std::to_string(q.c) + "\" startVerse=\"" + std::to_string(q.v) + "\" endVerse=\"" + std::to_string(q.ev) +
           "\">\n  <Q><StringAlt xml:lang=\"" + q.lang + "\">" + q.text + "</StringAlt></Q>\n"
           "  <A><StringAlt xml:lang=\"en-US\">An answer</StringAlt></A>\n</Question>\n";
  }
  return out + "</Questions>\n</ComprehensionCheckingQuestionsForBook>\n";
}

Usfm parse(const std::string& text) {
  auto doc = Usfm::readfile(markweft::Source::text(text), {.informat = "usfm"});
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

TEST(Kestro, TwoQuestionsOnOneVerseMakeOneNumberedBlock) {
  Triggers t;
  kestroText(t, "GEN", questions({{1, 1, 0, "Who made it?"}, {1, 1, 0, "When?"}}), {.numberedQs = true});
  // One block holds both notes with nothing between them, because the second question appends to
  // the first one's entry.
  EXPECT_EQ(triggersText(t, "GEN"),
            "\n\\AddTrigger GEN1.1\n\\ef - \\fr 1. \\ft Who made it?\\ef*\\ef - \\fr 2. \\ft When?\\ef*\n"
            "\\EndTrigger\n");
}

TEST(Kestro, OriginFollowsNumberingAndReferences) {
  const struct {
    bool numbered, refs;
    std::string want;
  } cases[] = {
      {true, true, "\\ef - \\fr 3. (1:5) \\ft Q3\\ef*"},
      {true, false, "\\ef - \\fr 3. \\ft Q3\\ef*"},
      {false, true, "\\ef - \\fr 1:5 \\ft Q3\\ef*"},
      {false, false, "\\ef - \\ft Q3\\ef*"},
  };
  for (const auto& c : cases) {
    Triggers t;
    // Q1 and Q2 are there to raise the count, so the question looked up at 1:5 carries number 3.
    kestroText(t, "GEN", questions({{1, 1, 0, "Q1"}, {1, 2, 0, "Q2"}, {1, 5, 0, "Q3"}}),
               {.numberedQs = c.numbered, .showRefs = c.refs});
    // The fallback text makes a missing note fail as an ordinary mismatch.
    EXPECT_EQ(t.get(Ref("GEN 1:5")).value_or("<none>"), c.want);
  }
}

TEST(Kestro, OverviewAndOtherLanguagesAreLeftOutUncounted) {
  // One question for each reason to skip: an overview, another language and an empty text. Only
  // the fourth counts under the default options, so it gets number 1.
  auto file = questions({{1, 1, 0, "Overview", true}, {1, 2, 0, "Francais", false, "fr"}, {1, 3, 0, "", false},
                         {1, 4, 0, "Asked"}});
  Triggers t;
  kestroText(t, "GEN", file, {.numberedQs = true});
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t.get(Ref("GEN 1:4")), "\\ef - \\fr 1. \\ft Asked\\ef*");
  Triggers all;
  kestroText(all, "GEN", file, {.overview = true, .numberedQs = true});
  EXPECT_EQ(all.get(Ref("GEN 1:1")), "\\ef - \\fr 1. \\ft Overview\\ef*");
  // With overviews included, "Asked" becomes number 2 and not 4, as the French and the empty
  // question still do not count.
  EXPECT_EQ(all.get(Ref("GEN 1:4")), "\\ef - \\fr 2. \\ft Asked\\ef*");
  Triggers french;
  kestroText(french, "GEN", file, {.lang = "fr"});
  EXPECT_EQ(french.get(Ref("GEN 1:2")), "\\ef - \\ft Francais\\ef*");
}

TEST(Kestro, RangesAnchorAtTheFirstVerseOrItsBridge) {
  const auto file = questions({{1, 3, 5, "Range"}});
  Triggers plain;
  kestroText(plain, "GEN", file, {.showRefs = true});
  // Without a parsed book the whole range 3-5 stays, both in the trigger line and in the shown
  // reference.
  EXPECT_EQ(triggersText(plain, "GEN"), "\n\\AddTrigger GEN1.3-5\n\\ef - \\fr 1:3-5 \\ft Range\\ef*\n\\EndTrigger\n");

  auto nobridge = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3 c\n\\v 4 d\n\\v 5 e\n");
  Triggers t1;
  kestroText(t1, "GEN", file, {}, &nobridge);
  // The book has separate verses 3, 4 and 5, so the note stands at verse 3 alone.
  EXPECT_EQ(triggersText(t1, "GEN"), "\n\\AddTrigger GEN1.3\n\\ef - \\ft Range\\ef*\n\\EndTrigger\n");

  auto bridged = parse("\\id GEN\n\\c 1\n\\p\n\\v 1 a\n\\v 2 b\n\\v 3-4 c\n\\v 5 e\n");
  Triggers t2;
  kestroText(t2, "GEN", file, {}, &bridged);
  // Verse 3 lies in the bridge 3-4, which becomes the anchor even though the question runs on to
  // verse 5.
  EXPECT_EQ(triggersText(t2, "GEN"), "\n\\AddTrigger GEN1.3-4\n\\ef - \\ft Range\\ef*\n\\EndTrigger\n");
}

TEST(Kestro, ReadsTheFileFromTheProjectAndSkipsAMissingOne) {
  testsupport::TempDir dir;
  Triggers t;
  // The file does not exist yet, so this call must leave the map empty without throwing.
  kestro(t, "RUT", dir.path(), {});
  EXPECT_TRUE(t.empty());
  testsupport::writeFile(kestroFile(dir.path(), "RUT"), questions({{1, 16, 0, "Where did Ruth go?"}}));
  EXPECT_EQ(kestroFile(dir.path(), "RUT"),
            dir / "pluginData/Kestrova/Kestrova/Translated Checking Questions for RUT.xml");
  kestro(t, "RUT", dir.path(), {});
  EXPECT_EQ(t.get(Ref("RUT 1:16")), "\\ef - \\ft Where did Ruth go?\\ef*");
  // The elements are never closed, so parsing fails and the error surfaces as InvalidValueError.
  testsupport::writeFile(kestroFile(dir.path(), "RUT"), "<Questions><Question>");
  EXPECT_THROW(kestro(t, "RUT", dir.path(), {}), InvalidValueError);
}

TEST(Triggers, JoinsNotesPerVerseAndWritesOnlyTheBookInOrder) {
  Triggers t;
  // Added out of order on purpose: EXO must be left out, 1:3-4 must come before 2:1, and the
  // second text for 2:1 must join the first as "two+more".
  t.add(Ref::make("EXO 1:1"), "exodus");
  t.add(Ref::make("GEN 2:1"), "two");
  t.add(Ref::make("GEN 1:3-4"), "range");
  t.add(Ref::make("GEN 2:1"), "+more");
  testsupport::TempDir dir;
  outtriggers(t, "GEN", dir / "GEN.usfm.triggers");
  EXPECT_EQ(testsupport::readFile(dir / "GEN.usfm.triggers"),
            "\n\\AddTrigger GEN1.3-4\nrange\n\\EndTrigger\n\n\\AddTrigger GEN2.1\ntwo+more\n\\EndTrigger\n");
  // The parent folder does not exist, and outtriggers reports that instead of creating it.
  EXPECT_THROW(outtriggers(t, "GEN", dir / "missing" / "x.triggers"), FileAccessError);
}

}  // namespace
}  // namespace vellumix
