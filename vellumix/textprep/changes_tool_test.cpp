// Runs the built vellumix-changes tool (it sits beside this test in the
// build's bin folder): what it writes must be what the rule runner and the
// pattern dialect give.
#include <gtest/gtest.h>

#include "markweft/datadir.h"
#include "markweft/regex.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Runs the tool by its full path beside the test binary, so the search path plays no part.
// Normally only standard output is captured and error output is dropped, which lets a test compare
// the text alone. With joinErrors both streams land in `output`, for tests that check the wording
// of messages.
vellumix::RunResult changesTool(const std::vector<std::string>& args, bool joinErrors = false) {
  std::vector<std::string> cmd{(markweft::executableDir() / "vellumix-changes").string()};
  cmd.insert(cmd.end(), args.begin(), args.end());
  vellumix::RunOptions opts;
  opts.out = vellumix::Stream::Capture;
  opts.err = joinErrors ? vellumix::Stream::ToStdout : vellumix::Stream::Null;
  return vellumix::run(cmd, opts);
}

}  // namespace

TEST(ChangesTool, AppliesOnePassAndReportsRuleErrors) {
  TempDir dir;
  // Before sections(final) the rules belong to the default pass: one upper-cases the word after a
  // verse number, the next touches only verse 1:2 of GEN, and the third has an unclosed bracket.
  // The last rule takes letters outside a-z and runs only in the final pass.
  writeFile(dir / "rules.txt",
            "\"(?<=\\\\v \\d+ )(\\w+)\" > \"$upper{\\1}\"\n"
            "at GEN 1:2 \"x\" > \"X\"\n"
            "\"(\" > \"never\"\n"
            "sections(final)\n"
            "\"(?V1)[\\p{L}--[a-z]]\" > \"_\"\n");
  // The first word holds an "a" followed by a combining accent, so \w+ has to run across the
  // accent for the whole word to become upper case.
  writeFile(dir / "text.usfm", "\\c 1\n\\v 1 a\u0301b x\n\\v 2 cd x \u00c9");
  auto def = changesTool({(dir / "rules.txt").string(), (dir / "text.usfm").string(), "-b", "GEN"});
  EXPECT_EQ(def.returncode, 1);  // the faulty rule on line 3
  EXPECT_EQ(def.output, "\\c 1\n\\v 1 A\u0301B x\n\\v 2 CD X \u00c9");
  // The faulty rule sits in the other pass, yet it still sets the status to 1. With -o the text
  // goes to the file, so nothing is captured.
  auto fin = changesTool({(dir / "rules.txt").string(), (dir / "text.usfm").string(), "-p", "final", "-o",
                          (dir / "out.usfm").string()});
  EXPECT_EQ(fin.returncode, 1);
  EXPECT_EQ(fin.output, "");
  EXPECT_EQ(testsupport::readFile(dir / "out.usfm"), "\\c 1\n\\v 1 a\u0301b x\n\\v 2 cd x _");
  // An unknown pass stops the run without any text, but the rule error is still reported first.
  auto errors = changesTool({(dir / "rules.txt").string(), (dir / "text.usfm").string(), "-p", "none"}, true);
  EXPECT_EQ(errors.returncode, 1);
  EXPECT_EQ(errors.output,
            "Regular expression error: missing ), unterminated subpattern at position 0 in changes file at line 3: "
            "\"(\" > \"never\"\n"
            "vellumix-changes: no pass 'none' in " + (dir / "rules.txt").string() + " (its passes: default, final)\n");
  // The tool and the dialect agree.
  markweft::Regex re("(?<=\\\\v \\d+ )(\\w+)");
  EXPECT_EQ(re.sub("\\v 1 a\u0301b x", "<\\1>"), "\\v 1 <a\u0301b> x");
}

TEST(ChangesTool, CommandLineAndFileErrors) {
  TempDir dir;
  // Wrong usage gives 2, apart from the 1 used for files that can't be read.
  EXPECT_EQ(changesTool({}).returncode, 2);
  writeFile(dir / "text.txt", "a");
  auto missing = changesTool({(dir / "none.txt").string(), (dir / "text.txt").string()}, true);
  EXPECT_EQ(missing.returncode, 1);
  EXPECT_EQ(missing.output, "vellumix-changes: no such change file: " + (dir / "none.txt").string() + "\n");
  writeFile(dir / "rules.txt", "\"a\" > \"b\"\n");
  EXPECT_EQ(changesTool({(dir / "rules.txt").string(), (dir / "text.txt").string()}).output, "b");
  EXPECT_EQ(changesTool({(dir / "rules.txt").string(), (dir / "nofile.txt").string()}).returncode, 1);
}

TEST(ChangesTool, FaultyLinesAndPictureListsGiveTheirStatus) {
  TempDir dir;
  writeFile(dir / "text.txt", "a b");
  writeFile(dir / "good.txt", "sections(piclist)\nat PIC \"a\" > \"A\"\n");
  // The rule needs both its pass and its book, so -p and -b must be given together for "a" to
  // change.
  auto good = changesTool({(dir / "good.txt").string(), (dir / "text.txt").string(), "-p", "piclist", "-b", "PIC"}, true);
  EXPECT_EQ(good.returncode, 0);
  EXPECT_EQ(good.output, "A b");
  // The second rule lacks quotes around its replacement. The first must still apply, so the
  // message is followed by the changed text.
  writeFile(dir / "faulty.txt", "\"a\" > \"A\"\n\"b\" > B\n");
  auto faulty = changesTool({(dir / "faulty.txt").string(), (dir / "text.txt").string()}, true);
  EXPECT_EQ(faulty.returncode, 1);
  EXPECT_EQ(faulty.output, "Faulty change line found in " + (dir / "faulty.txt").string() + " at line 2:\n\"b\" > B\nA b");
}
