/*
 * Checks change rules from reading a file to the changed text. Most tests write a small rule file
 * through RuleFile, which reads it into passes and puts texts through one pass at a time; messages
 * from reading and running land in one list, so a test can compare that list in full. Tests of
 * includes call the reader directly on files they lay out themselves, and marker classes are also
 * tested on bare patterns. The last test runs the typical rules over whole books and needs the
 * fixture and data folders.
 */
#include "vellumix/textprep/changes.h"

#include <gtest/gtest.h>

#include "markweft/grammar.h"
#include "markweft/logging.h"
#include "markweft/utils.h"
#include "markweft/ustring.h"
#include "support/logcapture.h"
#include "support/testsupport.h"

using namespace vellumix;
using testsupport::TempDir;

namespace {

// A change file written into a fresh folder, read with its messages kept.
struct RuleFile {
  TempDir dir;
  std::filesystem::path path;
  // Filled while reading and added to by each run(), in that order.
  std::vector<std::string> errors;
  ChangeSet rules;

  explicit RuleFile(std::string_view text, const markweft::Grammar* grammar = nullptr,
                    std::string_view name = "changes.txt") {
    path = dir / std::string(name);
    testsupport::writeFile(path, text);
    rules = readChanges(path, std::nullopt, [this](const std::string& m) { errors.push_back(m); }, grammar);
  }
  // An unknown pass gives an empty list, so a size check fails plainly instead of following a null
  // pointer. The list is static because a reference to it is returned.
  const ChangeRules& pass(const std::string& name = "default") const {
    static const ChangeRules none;
    const ChangeRules* p = rules.getptr(name);
    return p ? *p : none;
  }
  // The result may be dereferenced because a text is always given. Each call makes a new
  // ChangeRun, so variables do not carry over from one call to the next.
  std::string run(const std::string& text, const std::optional<std::string>& bk = "GEN",
                  const std::string& passName = "default") {
    return *ChangeRun(pass(passName), text, bk, [this](const std::string& m) { errors.push_back(m); }).res;
  }
  // Builds the text a rule carries as its location; lines count from 1.
  std::string loc(int line) const { return path.string() + " line " + std::to_string(line); }
};

// Keeps the order of the set, which the tests expect to be the order in which the file first uses
// the passes.
std::vector<std::string> passNames(const ChangeSet& set) {
  std::vector<std::string> out;
  for (auto& [k, v] : set) out.push_back(k);
  return out;
}

}  // namespace

// Covers comments, a line with two references, a change of pass and a faulty line in one file; the
// rules around the faulty line must still be read.
TEST(ChangesReader, PassesCommentsAndFaultyLines) {
  RuleFile f(
      "\"a\" > \"b\" # note\n"
      "\"#\" > \"x\"\n"
      "at GEN 1:1; EXO 2 \"c\" > \"d\"\n"
      "sections(final)\n"
      "\"e\" > \"f\"\n");
  EXPECT_EQ(passNames(f.rules), (std::vector<std::string>{"default", "final"}));
  ASSERT_EQ(f.pass().size(), 3u);
  ASSERT_EQ(f.pass("final").size(), 1u);
  EXPECT_EQ(f.pass()[0]->location, f.loc(1));
  EXPECT_EQ(f.pass()[1]->location, f.loc(3));  // one line, two records
  EXPECT_EQ(f.pass()[2]->location, f.loc(3));
  // Both records of the line carry the same pattern; they differ in scope.
  EXPECT_EQ(f.pass()[1]->pattern, f.pass()[2]->pattern);
  // The "#" inside the quotes starts a comment: the line is faulty, and said so.
  EXPECT_EQ(f.errors, std::vector<std::string>{"Faulty change line found in " + f.path.string() + " at line 2:\n\""});
  EXPECT_EQ(f.run("abc"), "bbc");  // GEN 1:1 scopes that verse only
  // The same "c" as above, now inside chapter 1 verse 1, is changed.
  EXPECT_EQ(f.run("\\c 1\n\\v 1 c"), "\\c 1\n\\v 1 d");
  // For EXO the rule covers chapter 2 only, so chapter 1 stays as it is.
  EXPECT_EQ(f.run("\\c 1\n\\v 1 c", "EXO"), "\\c 1\n\\v 1 c");
  EXPECT_EQ(f.run("\\c 2\nc", "EXO"), "\\c 2\nd");
  EXPECT_EQ(f.run("e", "GEN", "final"), "f");
}

// The first rule spans three physical lines and follows a byte order mark and spaces. Neither
// these nor the later CRLF blank line and lone comment may cause a message.
TEST(ChangesReader, LogicalLinesAndSections) {
  RuleFile f(
      "\xEF\xBB\xBF  \"a\" \\\n"
      "   > \\\n"
      "  \"b\"\n"
      "sections( 'initial' , \"final\")\n"
      "\"c\" > \"d\"\n"
      "sections(module)\n"
      "\"x\" > \"y\"  trailing words are ignored\n"
      "\r\n"
      "# only a comment\n");
  ASSERT_EQ(f.pass().size(), 1u);
  EXPECT_EQ(f.pass()[0]->location, f.loc(3));  // the last physical line of the rule
  // One sections line may name several passes, quoted or not; each becomes a pass of its own.
  EXPECT_EQ(passNames(f.rules), (std::vector<std::string>{"default", "initial", "final", "module"}));
  EXPECT_EQ(f.pass("initial")[0], f.pass("final")[0]);  // one record in both passes
  EXPECT_EQ(f.run("x", "GEN", "module"), "y");
  EXPECT_TRUE(f.errors.empty());
}

// Include paths are taken from the folder of the file that names them: "loop.txt" inside
// sub/loop.txt means that file itself. A failed include costs only its own line, and reading goes
// on after it.
TEST(ChangesReader, IncludesMissingFilesAndCycles) {
  TempDir dir;
  testsupport::writeFile(dir / "sub/inner.txt", "sections(final)\n\"i\" > \"I\"\n");
  testsupport::writeFile(dir / "sub/loop.txt", "include 'loop.txt'\n\"l\" > \"L\"\n");
  testsupport::writeFile(dir / "outer.txt",
                         "\"o\" > \"O\"\n"
                         "include \"sub/inner.txt\"\n"
                         "\"p\" > \"P\"\n"
                         "include 'sub/missing.txt'\n"
                         "include \"sub/loop.txt\"\n");
  std::vector<std::string> errors;
  ChangeSet set = readChanges(dir / "outer.txt", std::nullopt, [&](const std::string& m) { errors.push_back(m); });
  // The include's sections line holds only inside it.
  ASSERT_TRUE(set.getptr("default"));
  // "p" comes after an include that switched to the final pass, yet lands in default.
  EXPECT_EQ(set.getptr("default")->size(), 3u);  // o, p, l
  EXPECT_EQ(set.getptr("final")->size(), 1u);
  EXPECT_EQ((*set.getptr("final"))[0]->location, (dir / "outer.txt").parent_path().string() + "/sub/inner.txt line 2");
  std::string loop = (dir / "sub/loop.txt").string();
  // Messages come in reading order, each with the line number in the file that holds the include.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Included changes file not found: " + (dir / "sub/missing.txt").string() +
                            " in changes file at line 4: include 'sub/missing.txt'",
                        "Changes file includes itself: " + loop + " in changes file at line 1: include 'loop.txt'",
                    }));
  // A missing top-level file gives nothing and says nothing.
  errors.clear();
  EXPECT_TRUE(readChanges(dir / "nothing.txt", std::nullopt, [&](const std::string& m) { errors.push_back(m); }).empty());
  EXPECT_TRUE(errors.empty());
  // With a root, includes stay inside it.
  errors.clear();
  testsupport::writeFile(dir / "sub/up.txt", "include '../outer.txt'\n");
  // The included file exists, so the message is about its place and not its absence. The path is
  // shown as joined, with its ".." left in.
  readChanges(dir / "sub/up.txt", std::nullopt, [&](const std::string& m) { errors.push_back(m); }, nullptr, dir / "sub");
  EXPECT_EQ(errors, std::vector<std::string>{"Included changes file outside the project: " +
                                             (dir / "sub/../outer.txt").string() +
                                             " in changes file at line 1: include '../outer.txt'"});
}

// Each file holds one rule and includes the next, so the number of rules tells how many files were
// read. The include in c99 is refused, and as c100 is never opened there is just one message.
TEST(ChangesReader, IncludeChainsAreBounded) {
  TempDir dir;
  // More files than the limit allows, so the chain ends at the limit and not at the missing c105.
  const int files = 105;
  auto name = [](int i) { return std::string("c").append(std::to_string(i)).append(".txt"); };
  for (int i = 0; i < files; ++i)
    testsupport::writeFile(dir / name(i), std::string("\"x\" > \"x\"\ninclude '").append(name(i + 1)).append("'\n"));
  std::vector<std::string> errors;
  ChangeSet set = readChanges(dir / "c0.txt", std::nullopt, [&](const std::string& m) { errors.push_back(m); });
  EXPECT_EQ(set.getptr("default")->size(), 100u);  // c0 to c99
  EXPECT_EQ(errors, std::vector<std::string>{"Changes files nested too deeply: " + (dir / "c100.txt").string() +
                                             " in changes file at line 2: include 'c100.txt'"});
}

// An escaped quote repeated half a million times shows whether reading a quoted string hits a
// recursion or step limit. The short rules on either side show that the lines around it are read
// too.
TEST(ChangesReader, ReadsAVeryLongLine) {
  std::string repl;
  for (int i = 0; i < 500'000; ++i) repl += "y\\'";  // 1.5 MB of "y\'"
  RuleFile f("\"a\" > \"b\"\n\"x\" > \"" + repl + "\"\n\"c\" > \"d\"\n");
  // The text after << is built only when the check fails, so front() never meets an empty list.
  // The cut keeps the huge line out of the output.
  EXPECT_TRUE(f.errors.empty()) << f.errors.front().substr(0, 200);
  ASSERT_EQ(f.pass().size(), 3u);
  EXPECT_EQ(f.pass()[1]->location, f.loc(2));
  // "a" and "c" become one character each and "x" becomes the whole replacement, backslashes
  // included, hence 2 plus its size.
  EXPECT_EQ(f.run("acx").size(), 2 + repl.size());
}

// Lines are joined before the comment is cut off, so a rule on the next line is lost with it. The
// reader warns about this but still reads the rest.
TEST(ChangesReader, WarnsWhenACommentTakesTheNextLine) {
  RuleFile f(
      "\"a\" > \"b\"  # a comment \\\n"
      "\"c\" > \"d\"\n"
      "\"e\" > \"f\"\n");
  ASSERT_EQ(f.pass().size(), 2u);  // "c" > "d" went into the comment
  EXPECT_EQ(f.errors, std::vector<std::string>{"Line 1 of " + f.path.string() +
                                               " ends a comment with a backslash: line 2 belongs to the comment"});
  // "c" stays because its rule became part of the comment.
  EXPECT_EQ(f.run("ace"), "bcf");
}

// PIC is accepted after "at" like a book code and matches only runs given PIC as their book.
TEST(ChangesReader, PicturesHaveTheirOwnBookCode) {
  RuleFile f("sections(piclist)\nat PIC \"a\" > \"b\"\n");
  EXPECT_TRUE(f.errors.empty()) << f.errors.front();
  EXPECT_EQ(f.run("a", "PIC", "piclist"), "b");
  EXPECT_EQ(f.run("a", "GEN", "piclist"), "a");
}

// Four faulty lines, one for each way to fail: the pattern, the context pattern, an unknown book
// and a name that is too long. Each is reported with its line, and only the last rule remains.
TEST(ChangesReader, PatternErrorsAreReportedAndDropTheRule) {
  RuleFile f(
      "\"(\" > \"x\"\n"
      "in \"[\": \"a\" > \"b\"\n"
      "at XYZ 1:1 \"a\" > \"b\"\n"
      "at GENESIS 1  \"a\" > \"b\"\n"
      "\"ok\" > \"OK\"\n");
  ASSERT_EQ(f.pass().size(), 1u);
  EXPECT_EQ(f.errors,
            (std::vector<std::string>{
                "Regular expression error: missing ), unterminated subpattern at position 0 in changes file at line 1: "
                "\"(\" > \"x\"",
                "Regular expression error: unterminated character set at position 0 in changes file at line 2: "
                "in \"[\": \"a\" > \"b\"",
                "at reference error: Illegal book name: XYZ in changes file at line 3: at XYZ 1:1 \"a\" > \"b\"",
                "at reference error: Illegal book name: GENESIS in changes file at line 4: at GENESIS 1  \"a\" > \"b\"",
            }));
  // The unreadable references did not turn into rules for every book.
  EXPECT_EQ(f.run("a ok"), "a OK");
}

// Each case reads one rule and runs it once. Where the scope does not fit, the wanted text is the
// input itself.
TEST(ChangesScopes, VersesChaptersAndBooks) {
  // Verse 16 occurs in chapters 3 and 4, so a scope that ignored the chapter would show.
  const std::string text = "\\c 3\n\\v 15 b\n\\v 16 b\n\\v 17 b\n\\c 4\n\\v 16 b";
  const std::string bridge = "\\c 3\n\\v 15 b\n\\v 16-17 b\n\\c 4";
  // Verse 0 is the part of a chapter before its first verse. The case with chapter 30 makes sure
  // that "\c 3" is not taken for it, and the one with 16a that a lettered part is kept apart from
  // 16b.
  const struct {
    // Views into literals and into the two strings above, which have to outlive the table.
    std::string_view rule, book, text, want;
  } cases[] = {
      {"at GEN 3:16 \"b\" > \"X\"", "GEN", text, "\\c 3\n\\v 15 b\n\\v 16 X\n\\v 17 b\n\\c 4\n\\v 16 b"},
      {"at GEN 3:16 \"b\" > \"X\"", "EXO", text, text},
      {"at GEN 3:16 \"b\" > \"X\"", "GEN", bridge, "\\c 3\n\\v 15 b\n\\v 16-17 X\n\\c 4"},
      {"at GEN 3:17 \"b\" > \"X\"", "GEN", bridge, bridge},  // a bridge is found by its first verse only
      {"at GEN 3 \"b\" > \"X\"", "GEN", text, "\\c 3\n\\v 15 X\n\\v 16 X\n\\v 17 X\n\\c 4\n\\v 16 b"},
      {"at GEN 3:0 \"h\" > \"H\"", "GEN", "\\c 3\n\\s h\n\\v 1 h", "\\c 3\n\\s H\n\\v 1 h"},
      {"at GEN 30 \"b\" > \"X\"", "GEN", "\\c 3\n\\v 1 b\n\\c 30\n\\v 1 b", "\\c 3\n\\v 1 b\n\\c 30\n\\v 1 X"},
      {"at GEN \"b\" > \"X\"", "GEN", text, "\\c 3\n\\v 15 X\n\\v 16 X\n\\v 17 X\n\\c 4\n\\v 16 X"},
      {"at GEN in \"\\\\v 16[^\\\\]*\": \"b\" > \"X\"", "GEN", text, "\\c 3\n\\v 15 b\n\\v 16 X\n\\v 17 b\n\\c 4\n\\v 16 X"},
      {"at GEN in \"\\\\v 16[^\\\\]*\": \"b\" > \"X\"", "EXO", text, text},
      {"at GEN 3:16a \"b\" > \"X\"", "GEN", "\\c 3\n\\v 16a b\n\\v 16b b", "\\c 3\n\\v 16a X\n\\v 16b b"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule));
    RuleFile f(c.rule);
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.run(std::string(c.text), std::string(c.book)), c.want);
  }
}

TEST(ChangesScopes, RangesGiveOneScopePerVerseOrChapter) {
  RuleFile f("at GEN 1:30-2:3 \"x\" > \"X\"\n");
  // Genesis 1 ends at verse 31, so the count is right only if the range knows the length of the
  // chapter.
  EXPECT_EQ(f.pass().size(), 5u);  // 1:30, 1:31, 2:1, 2:2, 2:3
  EXPECT_EQ(f.run("\\c 1\n\\v 29 x\n\\v 30 x\n\\v 31 x\n\\c 2\n\\v 1 x\n\\v 2 x\n\\v 3 x\n\\v 4 x"),
            "\\c 1\n\\v 29 x\n\\v 30 X\n\\v 31 X\n\\c 2\n\\v 1 X\n\\v 2 X\n\\v 3 X\n\\v 4 x");
  // A middle chapter is scoped whole, headings included.
  RuleFile g("at GEN 1:31-3:2 \"x\" > \"X\"\n");
  // 1:31, the whole of chapter 2, 3:1 and 3:2. The heading in chapter 3 stays because that chapter
  // is scoped by verses.
  EXPECT_EQ(g.pass().size(), 4u);
  EXPECT_EQ(g.run("\\c 1\n\\v 30 x\n\\v 31 x\n\\c 2\n\\s x\n\\v 1 x\n\\c 3\n\\s x\n\\v 1 x\n\\v 2 x\n\\v 3 x"),
            "\\c 1\n\\v 30 x\n\\v 31 X\n\\c 2\n\\s X\n\\v 1 X\n\\c 3\n\\s x\n\\v 1 X\n\\v 2 X\n\\v 3 x");
  // Whole chapters to a whole chapter: the last one verse by verse to its end.
  RuleFile h("at RUT 1-2 \"x\" > \"X\"\n");
  // Chapter 1 is changed whole, heading included. Chapter 2 goes verse by verse up to 23, so its
  // heading stays and chapter 3 is untouched.
  EXPECT_EQ(h.run("\\c 1\n\\s x\n\\v 1 x\n\\c 2\n\\s x\n\\v 23 x\n\\c 3\n\\v 1 x", "RUT"),
            "\\c 1\n\\s X\n\\v 1 X\n\\c 2\n\\s x\n\\v 23 X\n\\c 3\n\\v 1 x");
}

TEST(ChangesContexts, NestedContextsWorkOnTheirMatchesOnly) {
  RuleFile f("in \"\\\\v 1[^\\\\]*\": in \"bb\": \"b\" > \"x\"\n");
  // The outer pattern takes "\v 1 abba " up to the next backslash, the inner one "bb" within it,
  // and only there does "b" become "x".
  EXPECT_EQ(f.run("\\v 1 abba \\v 2 abba"), "\\v 1 axxa \\v 2 abba");
  // An inner level sees only the text the outer one matched: "^" is its start.
  RuleFile g("in \"\\\\v 2.*\": \"^\\\\v\" > \"V\"\n");
  EXPECT_EQ(g.run("\\v 1 a \\v 2 b"), "\\v 1 a V 2 b");
  // A list of nothing but null patterns gives no function, although a book is named.
  EXPECT_FALSE(make_contextsfn("GEN", {nullptr}));
  auto fn = make_contextsfn("GEN", {std::make_shared<const markweft::Regex>("a+")});
  ASSERT_TRUE(fn);
  auto upper = [](const std::string& s) { return markweft::upper(s); };
  // "a+" matches "aa" once, and only that part goes through upper().
  EXPECT_EQ((*fn)(upper, "GEN", "baab"), "bAAb");
  EXPECT_EQ((*fn)(upper, "EXO", "baab"), "baab");
  // A run without a book does not count as GEN.
  EXPECT_EQ((*fn)(upper, std::nullopt, "baab"), "baab");
}

// Runs function replacements and plain templates through the same path, since the reader chooses
// between them by the text of the replacement.
TEST(ChangesFunctions, ReplacementFunctionsAndTemplates) {
  // The raw strings need the delimiter r because rules contain )" themselves. In the title case
  // \w+ matches "they", "re" and "ABC" separately, hence "They'Re". In the last case v is first
  // "a", then "aa", and only the final "$var" writes anything.
  const struct {
    std::string_view rule, text, want;
  } cases[] = {
      {R"r("a(b)c" > "$upper{\1}")r", "xabcx", "xBx"},
      {R"r("(b)" > "$set{x, \1}$var{x}")r", "b", "b"},
      {R"r("q" > "$var{bk}")r", "q", "GEN"},
      {R"r("z" > "$foo{abc}")r", "z", "abc"},
      {R"r("a" > "\+wh")r", "a", "\\+wh"},
      {R"r("a" > "")r", "aXa", "X"},
      {R"r("(\w+)" > "$title{\1}")r", "they're ABC", "They'Re Abc"},
      {R"r("(\w+)" > "$lower{$upper{\1}x}")r", "Ab", "abx"},
      {R"r("(.)" > "$upper{\1\n\u00e9\'\"}")r", "a", "A\n\u00c9'\""},
      {R"r("a" > "$upper{b\}c}")r", "a", "B\\}C"},
      {R"r("a" > "$upper{b")r", "a", "$upper{b"},  // no closing brace: text
      {R"r("a" > "\$upper{b}")r", "a", "\\$upper{b}"},
      {R"r("(a)" > "\1\u00e9\x41\n")r", "a", "a\u00e9A\n"},  // templates: \x too
      {R"r("a" > "\0\0")r", "a", "aa"},
      {R"r("(?P<w>a)" > "[\g<w>]")r", "a", "[a]"},
      {R"r("(a)" > "$set{v,\1}$set{v, $var{v}$var{v}}$var{v}")r", "a", "aa"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.rule));
    RuleFile f(c.rule);
    EXPECT_TRUE(f.errors.empty());
    EXPECT_EQ(f.run(std::string(c.text)), c.want);
  }
  EXPECT_TRUE(isReplaceFunction("$upper{x}"));
  EXPECT_FALSE(isReplaceFunction("\\$upper{x}"));
  // Function names are lower case only, so this text stays a template.
  EXPECT_FALSE(isReplaceFunction("$Upper{x}"));
}

// Rule 1 names a group its pattern lacks and rule 2 runs into the match limit. Both are reported
// and leave the text alone, and rule 3 still runs.
TEST(ChangesRun, FailuresDuringARun) {
  RuleFile f(
      "\"a\" > \"\\3\"\n"
      "\"(x+)+$\" > \"z\"\n"
      "\"b\" > \"B\"\n");
  // The "b" after the forty "x" keeps "$" from matching, so the nested repeats try one split of
  // the run after another until the limit stops them.
  std::string longText = std::string(40, 'x') + "b";
  EXPECT_EQ(f.run("ab" + longText), "aB" + std::string(40, 'x') + "B");
  EXPECT_EQ(f.errors, (std::vector<std::string>{
                          "invalid group reference 3\n at " + f.loc(1),
                          "Regular expression error: match limit exceeded\n at " + f.loc(2),
                      }));
  // Without a reporter the failing rules are skipped in silence.
  EXPECT_EQ(ChangeRun(f.pass(), std::string("ab"), "GEN").res, "aB");
  // A replacement function called wrongly stops the run.
  RuleFile g("\"a\" > \"b\"\n\"(x)\" > \"$set{\\1}\"\n");
  EXPECT_THROW_MSG(g.run("ax"), ChangeFunctionError,
                   "Function set needs two arguments separated by \",\", got \"x\"\n at " + g.loc(2));
  // The same rules do not throw here: without a text none of them runs.
  EXPECT_FALSE(ChangeRun(g.pass(), std::nullopt).res);
  // Bytes that are not UTF-8 are replaced once, before the first rule.
  EXPECT_EQ(g.run("a\xff"), "b\uFFFD");
}

TEST(ChangesRun, SharedWrapperAndLogging) {
  RuleFile f("\"b\" > \"X\"\n");
  EXPECT_EQ(runChanges(f.pass(), "GEN", std::string("abc")), "aXc");
  EXPECT_EQ(runChanges(f.pass(), "GEN", std::nullopt), std::nullopt);
  // A rule without a context also applies when no book is given.
  EXPECT_EQ(runChanges(f.pass(), std::nullopt, std::string("b\u00e9b")), "X\u00e9X");

  auto& log = markweft::getLogger("vellumix.changes");
  // The logger is shared by the whole program, so its level is put back afterwards for the other
  // tests.
  int before = log.level();
  log.setLevel(markweft::loglevel::TRACE5);
  testsupport::LogCapture capture(markweft::loglevel::TRACE5);
  // "b" is the second character but the third byte, so the expected match(1,2) shows that
  // positions count characters.
  runChanges(f.pass(), std::nullopt, std::string("\u00e9b"));
  capture.stop();
  log.setLevel(before);
  std::vector<std::string> lines;
  for (auto& r : capture.records())
    if (r.level == markweft::loglevel::TRACE5) lines.push_back(r.message);
  EXPECT_EQ(lines, std::vector<std::string>{"match(1,2)=b->X at " + f.loc(1)});
}

// Marker classes become ordinary alternations built from the grammar. The test takes the
// translated pattern apart to look at its markers and also runs it.
TEST(ChangesMarkerClasses, CategoriesFromTheGrammar) {
  markweft::Grammar grammar;
  // The markers of a translated class, in their order.
  auto markers = [](const std::string& t, std::string_view head) {
    EXPECT_EQ(t.rfind(head, 0), 0u) << t;
    std::string body = t.substr(head.size(), t.size() - head.size() - 2);
    return markweft::split(body, "|");
  };
  auto has = [](const std::vector<std::string>& v, const std::string& m) {
    return std::find(v.begin(), v.end(), m) != v.end();
  };
  // A minus takes a category out: the title markers mt1 and mt2 are missing from the paragraphs.
  std::string para = translateMarkerClasses(R"(\p{mkr=para-title})", &grammar);
  auto paraMarkers = markers(para, "(?:\\\\(?:");
  EXPECT_TRUE(has(paraMarkers, "p"));
  EXPECT_TRUE(has(paraMarkers, "q1"));
  EXPECT_FALSE(has(paraMarkers, "mt1"));
  EXPECT_FALSE(has(paraMarkers, "mt2"));
  // Longest first, then alphabetical.
  for (std::size_t i = 1; i < paraMarkers.size(); ++i) {
    auto& a = paraMarkers[i - 1];
    auto& b = paraMarkers[i];
    EXPECT_TRUE(a.size() > b.size() || (a.size() == b.size() && a < b)) << a << " " << b;
  }
  markweft::Regex re(para);
  EXPECT_TRUE(re.fullmatch("\\p"));
  EXPECT_TRUE(re.fullmatch("\\q1"));
  EXPECT_FALSE(re.fullmatch("\\mt1"));
  // Spaces around "=" and "+" are allowed, and "+" joins two categories.
  auto noteChar = markers(translateMarkerClasses(R"(\p{mkr = note + char})", &grammar), "(?:\\\\(?:");
  for (auto m : {"f", "x", "w", "fr", "xt"}) EXPECT_TRUE(has(noteChar, m)) << m;
  EXPECT_FALSE(has(noteChar, "p"));
  // The negated class matches any character but a backslash, or a backslash not followed by a
  // listed marker. The list therefore holds the table markers to be kept out.
  auto notTable = markers(translateMarkerClasses(R"(\P{mkr=table})", &grammar), "(?:[^\\\\]|\\\\(?!");
  EXPECT_TRUE(has(notTable, "tr"));
  EXPECT_TRUE(has(notTable, "tc1"));
  EXPECT_TRUE(has(notTable, "th1"));
  // A Unicode property, an unknown category, an escaped backslash before the "p" and an empty
  // category all pass through as written.
  const struct {
    std::string_view pattern;
  } unchanged[] = {{R"(\p{L})"}, {R"(\p{mkr=nosuchcat})"}, {R"(\\p{mkr=para})"}, {R"(\p{mkr=})"}};
  for (auto& u : unchanged) EXPECT_EQ(translateMarkerClasses(std::string(u.pattern), &grammar), u.pattern);
  EXPECT_EQ(translateMarkerClasses(R"(\p{mkr=para})", nullptr), R"(\p{mkr=para})");
  // In a rule file read with a grammar.
  RuleFile f(R"r("(\p{mkr=note})\s" > "<\1>")r", &grammar);
  // The space after each note marker is part of the match but not of the replacement, so it
  // disappears; "\p" is no note marker and stays.
  EXPECT_EQ(f.run("\\f + \\x - \\p x"), "<\\f>+ <\\x>- \\p x");
}

// Runs all three passes over each book in the folder, then looks for things that must be gone
// everywhere and for passages that show single rules at work.
TEST(ChangesRealBooks, TypicalRulesOverEveryBook) {
  markweft::Grammar grammar;
  std::vector<std::string> errors;
  ChangeSet set = readChanges(testsupport::fixturesDir() / "changes/typical.txt", std::nullopt,
                              [&](const std::string& m) { errors.push_back(m); }, &grammar);
  EXPECT_TRUE(errors.empty());
  std::size_t count = 0;
  // A rule that belongs to two passes counts twice here.
  for (auto& [pass, rules] : set) count += rules.size();
  EXPECT_GE(count, 30u);
  std::map<std::string, std::string> out;
  auto dir = testsupport::testdataDir() / "web-ebible";
  for (auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".usfm") continue;
    std::string text = markweft::decodeUtf8(markweft::readFileBytes(entry.path().string()));
    // The files start with "\id " and the book code, so the code is the three characters from
    // position 4.
    std::string bk = text.substr(4, 3);
    // Each pass works on the result of the one before. The pointers are used unchecked, so the
    // rule file has to fill all three passes.
    for (const char* pass : {"initial", "default", "final"})
      text = *runChanges(*set.getptr(pass), bk, text, [&](const std::string& m) { errors.push_back(m); });
    // No word attributes, no "\w" markers and no spaces at line ends may be left in any book.
    EXPECT_EQ(text.find("strong="), std::string::npos) << bk;
    EXPECT_EQ(text.find("\\w "), std::string::npos) << bk;
    EXPECT_EQ(text.find(" \n"), std::string::npos) << bk;
    out[bk] = std::move(text);
  }
  EXPECT_TRUE(errors.empty());
  auto has = [&](const std::string& bk, const std::string& piece) {
    if (!out.count(bk)) return;  // only books present in tests/data are checked
    EXPECT_NE(out[bk].find(piece), std::string::npos) << bk << ": " << piece;
  };
  has("PSA", "\\ide UTF-8 (PSA)\n\\h PSALMS\n\\toc1 The Psalms\n\\toc2 Psalms\n\\toc3 psa\n\\mt1 The Psalms (150 chapters)\n");
  has("PSA", "\\c 1\n\\ms1 BOOK 1\n\\q1 \\v 1 Blessed is the man who doesn’t walk in the counsel of the wicked,\n");
  // The space before the semicolon is a narrow no-break space put in by a rule.
  has("PSA", "nor sit in the seat of scoffers\u202f;\n");
  has("PSA", "\\q1 \\v 2 but his delight is in Yahweh’s\\f + \\fr 1.2 \\ft “Yahweh” is God’s proper Name, sometimes "
             "rendered “Lord” (all caps) in other translations.\\f* law.\n");
  has("PSA", "\\c 3\n\\d [Psalm 3] A Psalm by David, when he fled from Absalom his son.\n");
  // Unlike Psalm 3 above, this title has no bracketed number, so both sides of that scope are
  // checked.
  has("PSA", "\\c 23\n\\d A Psalm by David.\n\\q1 \\v 1 Yahweh is my Shepherd\u202f;\n");
  has("PSA", "\\c 117\n\\q1 \\v 1 PRAISE Yahweh, all you nations\u202f!\n");
  has("PSA", "\\qs SELAH.\\qs*");
  has("RUT", "\\mt1 Ruth (4 chapters)\n\\c 1\n\\p \\v 1 In the days when the judges judged");
  has("RUT", "and the name of his wife Naomí. The names");
  has("JON", "word came to JONAH the son of Amittai, saying, \\v 2 “Arise,");
  // The name is in capitals in the passage above but not here, so that change does not reach the
  // whole book.
  has("JON", "But Jonah had gone down");
  has("MAT", "\\q1 \\v 3 “BLESSED are the poor in spirit,\n\\q2 for theirs is the Kingdom of Heaven.\\x + \\xo 5.3 "
             "\\xt Isaiah 57:15;\u00a066:2\\x*\n\\q1 \\v 4 BLESSED are those who mourn,\n");
  // Verses 3 and 4 above have the word in capitals and verse 6 does not, which shows that the
  // scope ends before it.
  has("MAT", "\\q1 \\v 6 Blessed are those who hunger and thirst for righteousness,\n");
}
