/*
 * Pins down the parser's accepted forms, its exact error messages and its help layout, along with
 * the number, shell-word and list helpers. Most tests run a table of inputs through one parser,
 * with a trace naming the failing row. Each parser is built inside its test or by a shared
 * builder, so no state passes between tests. Messages are compared as text, so rewording one in
 * the parser means changing it here too.
 */
#include "markweft/cmdline.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using namespace markweft;

namespace {

// The names are chosen for their overlaps: "--outfile" and "--outformat" share the prefix "--out",
// which is ambiguous, while "--outfi" fits only one. The single required positional lets an empty
// line fail.
ArgumentParser sample() {
  using A = ArgumentParser::Action;
  ArgumentParser p("tool");
  p.addPositional("infile", "inputs", ArgumentParser::Arity::OneOrMore);
  p.addOption({"-o", "--outfile"}, A::Store, "output");
  p.addOption({"-R", "--refs"}, A::Append, "references");
  p.addOption({"-q", "--quiet"}, A::StoreTrue, "quiet");
  p.addOption({"-S", "--strict"}, A::StoreTrue, "strict");
  p.addOption({"--outformat"}, A::Store, "format");
  return p;
}

}  // namespace

TEST(Cmdline, ReadsTheUsualForms) {
  auto p = sample();
  const struct {
    std::vector<std::string> args;
    std::string outfile;
    std::vector<std::string> infiles;
  } cases[] = {
      {{"a", "-o", "x"}, "x", {"a"}},
      {{"-ox", "a", "b"}, "x", {"a", "b"}},
      {{"--outfile=x", "a"}, "x", {"a"}},
      {{"--outfi", "x", "a"}, "x", {"a"}},     // a prefix that names one option
      {{"-o", "-", "-"}, "-", {"-"}},          // "-" is a value and an argument
      {{"-o", "y", "a", "-o", "x"}, "x", {"a"}},  // the last value counts
      {{"-o", "x", "--", "-q"}, "x", {"-q"}},  // after "--" nothing is an option
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto a = p.parse(c.args);
    // Each row sets outfile, so the optional is compared with a plain string and an absent value
    // would fail.
    EXPECT_EQ(a.get("outfile"), c.outfile);
    EXPECT_EQ(a.list("infile"), c.infiles);
  }
  // Mixes a flag cluster with both names of an Append option, whose values must land in one list
  // in the order given.
  auto a = p.parse({"-qS", "-R", "GEN 1", "--refs", "EXO 2", "a"});
  EXPECT_TRUE(a.flag("quiet"));
  EXPECT_TRUE(a.flag("strict"));
  EXPECT_EQ(a.list("refs"), (std::vector<std::string>{"GEN 1", "EXO 2"}));
  EXPECT_FALSE(a.get("outformat"));
  // No infile is given, so this also shows that help comes before the check for required
  // arguments.
  EXPECT_TRUE(p.parse({"-h"}).help);
}

// Each row breaks one rule, so the message can only come from that check. The option errors show
// the names joined by "/", as displayName builds them.
TEST(Cmdline, RejectsWhatDoesNotFit) {
  auto p = sample();
  const struct {
    std::vector<std::string> args;
    std::string msg;
  } cases[] = {
      {{}, "the following arguments are required: infile"},
      {{"a", "-o"}, "argument -o/--outfile: expected one argument"},
      {{"a", "-z"}, "unrecognized arguments: -z"},
      {{"a", "--out", "x"}, "ambiguous option: --out could match --outfile, --outformat"},
      {{"a", "--quiet=1"}, "argument -q/--quiet: ignored explicit argument '1'"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.msg);
    EXPECT_THROW_MSG(p.parse(c.args), ArgumentError, c.msg);
  }
}

TEST(Cmdline, HelpAndListForm) {
  auto h = sample().help();
  // With its two leading blanks the option text is 31 characters, over the limit of 22, so the
  // description moves to its own line behind 24 blanks.
  EXPECT_NE(h.find("  -o OUTFILE, --outfile OUTFILE\n                        output\n"), std::string::npos);
  EXPECT_NE(h.find("  -q, --quiet           quiet\n"), std::string::npos);
  // The apostrophe makes the second item switch to double quotes, while the first keeps single
  // ones.
  EXPECT_EQ(listRepr({"a.usfm", "it's"}), "['a.usfm', \"it's\"]");
  EXPECT_EQ(listRepr({}), "[]");
}

// "-t" and "-to" are registered together to show which one wins: the whole word is tried first,
// then the letters one at a time. The positional is optional, so rows without a plain argument
// still parse.
TEST(CmdlineForms, LongSingleDashNamesNegativeNumbersAndOptionalPositional) {
  using A = ArgumentParser::Action;
  ArgumentParser p("tool");
  p.addPositional("pid", "project", ArgumentParser::Arity::Optional);
  p.addOption({"-t", "--test"}, A::Store, "test file");
  p.addOption({"-to", "--timeout"}, A::Store, "seconds");
  p.addOption({"-R", "--runs"}, A::Store, "runs");
  // Has to come after the options are added, because it marks existing entries.
  p.requireInteger("timeout");
  p.requireInteger("runs");
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> test, timeout, runs, pid;
  } cases[] = {
      {{"-to", "5"}, {}, "5", {}, {}},
      {{"-to=7", "ABC"}, {}, "7", {}, "ABC"},
      {{"-tfoo"}, "foo", {}, {}, {}},       // "-t" with the value "foo"
      {{"-tofoo"}, "ofoo", {}, {}, {}},     // not "-to": the word is not its name
      {{"-R", "-3"}, {}, {}, "-3", {}},     // a negative number is a value
      {{"--runs", " +4 "}, {}, {}, " +4 ", {}},
      {{"-5"}, {}, {}, {}, "-5"},           // and an argument
      {{}, {}, {}, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto a = p.parse(c.args);
    EXPECT_EQ(a.get("test"), c.test);
    EXPECT_EQ(a.get("timeout"), c.timeout);
    EXPECT_EQ(a.get("runs"), c.runs);
    EXPECT_EQ(a.get("pid"), c.pid);
  }
  EXPECT_THROW_MSG(p.parse({"-to", "x"}), ArgumentError, "argument -to/--timeout: invalid int value: 'x'");
  // The value is attached to the letter, so it reaches the integer check through the cluster path;
  // the point then makes it invalid.
  EXPECT_THROW_MSG(p.parse({"-R2.5"}), ArgumentError, "argument -R/--runs: invalid int value: '2.5'");
  // The optional positional takes "A", which leaves "B" over, and leftover plain words are
  // reported like unknown options.
  EXPECT_THROW_MSG(p.parse({"A", "B"}), ArgumentError, "unrecognized arguments: B");
  // Shows the first name of each option, with the metavar taken from the long name: "-to" is
  // followed by TIMEOUT.
  EXPECT_EQ(p.usage(), "usage: tool [-h] [-t TEST] [-to TIMEOUT] [-R RUNS] [pid]");
}

// The twenty nines are refused at the nineteenth digit: by then the value is 999999999999999999,
// above the limit of 922337203685477579 for adding another 9.
TEST(CmdlineForms, WholeNumbers) {
  const struct {
    std::string_view text;
    std::optional<long long> want;
  } cases[] = {
      {"12", 12}, {"-3", -3}, {" +4 ", 4}, {"0", 0}, {"", {}}, {"-", {}}, {"1.0", {}}, {"1e3", {}},
      {"99999999999999999999", {}},  // too large
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseInteger(c.text), c.want);
  }
}

// Raw strings keep the backslashes as the splitter sees them. The row with '' checks that an empty
// quoted word survives, and the last row that an empty line gives no words.
TEST(CmdlineForms, SplitsArgumentLinesLikeAShell) {
  using V = std::vector<std::string>;
  const struct {
    std::string_view line;
    V want;
  } cases[] = {
      {"-p /a -c X", {"-p", "/a", "-c", "X"}},
      {"  -p\t'/my projects'  ", {"-p", "/my projects"}},
      {R"(-D "t_a=say \"hi\"" x\ y)", {"-D", R"(t_a=say "hi")", "x y"}},
      {R"("a\b" 'c\d')", {R"(a\b)", R"(c\d)"}},  // a backslash escapes only quote and backslash in double quotes
      {"a '' b", {"a", "", "b"}},
      {"#x y#", {"#x", "y#"}},  // no comments
      {"", {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(splitShellWords(c.line), c.want);
  }
  // Each of the three ways a line can be cut short has its own check: an open single quote, an
  // open double quote and a trailing backslash.
  EXPECT_THROW_MSG(splitShellWords("-p 'open"), ArgumentError, "No closing quotation");
  EXPECT_THROW_MSG(splitShellWords("-p \"open"), ArgumentError, "No closing quotation");
  EXPECT_THROW_MSG(splitShellWords("end\\"), ArgumentError, "No escaped character");
}

// The options cover each merge rule: Append joins both lists, Store prefers the second line, and a
// flag from either line counts.
TEST(CmdlineForms, SecondLineOnTopOfTheFirst) {
  using A = ArgumentParser::Action;
  ArgumentParser p("tool");
  p.addPositional("pid", "project", ArgumentParser::Arity::Optional);
  p.addOption({"-p", "--projects"}, A::Append, "trees");
  p.addOption({"-c", "--config"}, A::Store, "configuration");
  p.addOption({"-b", "--books"}, A::Store, "books");
  p.addOption({"-P", "--print"}, A::StoreTrue, "print");
  // "OLD" is the first line's positional, there to show that it does not reach the merged result.
  auto first = p.parse({"-p", "/a", "-c", "X", "-b", "GEN", "-P", "OLD"});
  auto both = p.parseOnTop(first, {"-p", "/b", "-b", "EXO", "P"});
  EXPECT_EQ(both.list("projects"), (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(both.get("config"), "X");   // only the first line gave it
  EXPECT_EQ(both.get("books"), "EXO");  // the second line wins
  EXPECT_TRUE(both.flag("print"));
  EXPECT_EQ(both.get("pid"), "P");
  // An empty second line parses here only because the positional is optional.
  EXPECT_EQ(p.parseOnTop(first, {}).get("pid"), std::nullopt);  // positional: the second line's only
}
