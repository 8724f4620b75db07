/*
 * Pins down the merge rules by running small three-way cases through the merge functions and
 * comparing complete results. The value-level tests build target, source and base from short
 * literals, so a table row is one scenario, and its note is traced to name the row that failed.
 * The file-level tests work in a temporary folder and check two files after a merge: the target,
 * which holds the merged text, and the base copy, which must have become the source. The last test
 * covers the failure path, where a missing base has to stop the merge while both places are still
 * untouched.
 */
#include "vellumix/model/configmerge.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "markweft/ustring.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace vellumix {
namespace {

using Lines = std::vector<std::string>;

// "a b c" as the lines "a\n", "b\n", "c\n".
Lines lines(std::string_view words) {
  Lines out;
  for (const auto& w : markweft::split(words)) out.push_back(w + "\n");
  return out;
}

TEST(Configmerge, SettingsKeepTheTargetsChangesAndTakeTheSources) {
  const struct {
    const char *target, *source, *base, *want, *note;
  } cases[] = {
      {"[paper]\npagesize = A5\n", "[paper]\npagesize = A4\n", "[paper]\npagesize = A5\n",
       "[paper]\npagesize = A4\n\n", "only the source changed it"},
      {"[paper]\npagesize = B5\n", "[paper]\npagesize = A4\n", "[paper]\npagesize = A5\n",
       "[paper]\npagesize = B5\n\n", "the target changed it"},
      {"[paper]\npagesize = B5\n", "[paper]\npagesize = A4\n", "[config]\n", "[paper]\npagesize = B5\n\n",
       "the base lacks it: the target's value counts as changed"},
      {"[paper]\npagesize = A5\n", "[paper]\npagesize = A5\nmargins = 12\n", "[paper]\npagesize = A5\n",
       "[paper]\npagesize = A5\nmargins = 12\n\n", "an option only the source has joins the target's section"},
      {"[paper]\nmine = 1\n", "[paper]\n", "[paper]\n", "[paper]\nmine = 1\n\n", "an option only the target has stays"},
      {"[paper]\n", "[paper]\n[texpert]\nbottomrag = 4\n[diglot_R]\nprj = WEBL\n", "[paper]\n",
       "[paper]\n\n[texpert]\nbottomrag = 4\n\n[diglot_R]\nprj = WEBL\n\n", "sections only the source has are added"},
      {"[texpert]\nbottomrag = 4\nshowadjpoints = true\n", "[texpert]\nshowadjpoints = true\n",
       "[texpert]\nbottomrag = 4\nshowadjpoints = true\n", "[texpert]\nshowadjpoints = true\n\n",
       "an option the source dropped and the target left alone goes"},
      {"[texpert]\nbottomrag = 5\n", "[texpert]\n", "[texpert]\nbottomrag = 4\n", "[texpert]\nbottomrag = 5\n\n",
       "an option the source dropped but the target changed stays"},
      {"[paper]\n[texpert]\nbottomrag = 4\n", "[paper]\n", "[paper]\n[texpert]\nbottomrag = 4\n", "[paper]\n\n",
       "a section the source dropped goes when nothing of the target's own is left in it"},
      {"[Paper]\nPageSize = A5\n", "[Paper]\npagesize = A4\n", "[Paper]\npagesize = a5\n",
       "[Paper]\npagesize = A5\n\n", "option names compare without case, values with case"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // The result is compared as written text, so section order, the blank line after each section
    // and the lower-case option names are checked along with the values. In the last case the
    // target holds A5 and the base a5; values differ by case, so the target counts as changed and
    // A5 stays although the source has A4.
    IniDocument got = mergeSettings(IniDocument::parse(c.target), IniDocument::parse(c.source),
                                    IniDocument::parse(c.base));
    EXPECT_EQ(got.write(), c.want);
  }
}

TEST(Configmerge, LinesMergeThreeWays) {
  const struct {
    const char *target, *source, *base, *want, *note;
  } cases[] = {
      {"a x b c", "a c d", "a b c", "a x c d", "removed, inserted on either side"},
      {"a t b", "a s b", "a b", "a s t b", "both inserted at one place: the source's first"},
      {"a n", "a n", "a", "a n", "the same insertion once"},
      {"a c", "a c", "a b c", "a c", "both removed the same line"},
      {"y", "x", "", "x y", "nothing in common"},
      {"a b", "a b", "a b", "a b", "nothing changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // In the first case the target inserted x after a, while the source dropped b and appended d.
    // The base "a b c" is what tells these apart, and all three changes meet in "a x c d".
    EXPECT_EQ(mergeLines(lines(c.target), lines(c.source), lines(c.base)), lines(c.want));
  }
}

TEST(Configmerge, SplitLinesKeepsLineEnds) {
  // The doubled line end gives a line of its own that is just "\n", and the last line stays
  // without a line end because the text has none there.
  EXPECT_EQ(splitLines("a\r\nb\rc\n\nd"), (Lines{"a\n", "b\n", "c\n", "\n", "d"}));
  EXPECT_EQ(splitLines(""), Lines{});
}

TEST(Configmerge, RenamesOnlyTheConfigurationPartOfNames) {
  const struct {
    const char *name, *oldcfg, *newcfg, *want;
  } cases[] = {
      {"41MATxyz-A.SFM.adj", "A", "B", "41MATxyz-B.SFM.adj"},
      {"41MATxyz-S.SFM.adj", "S", "T", "41MATxyz-T.SFM.adj"},
      {"41MATxyz-Default-diglot.SFM.adj", "Default", "Proof2", "41MATxyz-Proof2-diglot.SFM.adj"},
      {"WEBT-A", "A", "B", "WEBT-B"},
      {"notes-Able.txt", "A", "B", "notes-Able.txt"},
      {"x-AA-A.txt", "A", "B", "x-AA-B.txt"},
      {"plain.txt", "A", "B", "plain.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In "x-AA-A.txt" the first "-A" is followed by another A and stays, while the second is
    // followed by "." and changes. "notes-Able.txt" stays for the same reason as that first one.
    EXPECT_EQ(renamedForConfig(c.name, c.oldcfg, c.newcfg), c.want);
  }
}

TEST(Configmerge, FileMergesLeaveTheSourceAsTheNewBase) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp / "src.txt", "a\nc\nd\n");
  testsupport::writeFile(tmp / "dest.txt", "a\r\nx\r\nb\r\nc\r\n");
  testsupport::writeFile(tmp / "base.txt", "a\nb\nc\n");
  mergeTextFiles(tmp / "src.txt", tmp / "dest.txt", tmp / "base.txt");
  EXPECT_EQ(testsupport::readFile(tmp / "dest.txt"), "a\nx\nc\nd\n");
  // The base equals the source, not the merged text: the target's own x is absent, so the next
  // merge can still recognise it as the target's change.
  EXPECT_EQ(testsupport::readFile(tmp / "base.txt"), "a\nc\nd\n");

  testsupport::writeFile(tmp / "src.cfg", "[paper]\npagesize = A4\n");
  testsupport::writeFile(tmp / "dest.cfg", "[paper]\npagesize = A5\n");
  testsupport::writeFile(tmp / "base.cfg", "[paper]\npagesize = A5\n");
  mergeSettingsFiles(tmp / "src.cfg", tmp / "dest.cfg", tmp / "base.cfg");
  EXPECT_EQ(testsupport::readFile(tmp / "dest.cfg"), "[paper]\npagesize = A4\n\n");
  // There is no blank line at the end here, unlike in the target: the base is a plain copy of the
  // source and does not pass through the settings writer.
  EXPECT_EQ(testsupport::readFile(tmp / "base.cfg"), "[paper]\npagesize = A4\n");
}

TEST(Configmerge, AMissingFileStopsTheMergeBeforeAnyWrite) {
  testsupport::TempDir tmp;
  testsupport::writeFile(tmp / "src.txt", "new\n");
  testsupport::writeFile(tmp / "dest.txt", "old\n");
  auto base = (tmp / "base.txt").string();
  EXPECT_THROW_MSG(mergeTextFiles(tmp / "src.txt", tmp / "dest.txt", base), MissingFileError,
                   markweft::messages::fileNotFound(base));
  // This second call only throws if the first one left no base file behind, so it also depends on
  // nothing having been copied before the failure.
  EXPECT_THROW_MSG(mergeSettingsFiles(tmp / "src.txt", tmp / "dest.txt", base), MissingFileError,
                   markweft::messages::fileNotFound(base));
  EXPECT_EQ(testsupport::readFile(tmp / "dest.txt"), "old\n");
  EXPECT_FALSE(std::filesystem::exists(base));
}

}  // namespace
}  // namespace vellumix
