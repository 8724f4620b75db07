/*
 * Checks how the argument line and the real command line become one CommandArgs. Most cases go
 * through the local parse helper, which builds a fresh parser, runs both lines through
 * parseCommandLine and hands back the plain values. The cases on errors, help text and added
 * options call parseCommandLine themselves, because they need the exception, the help text or a
 * parser of their own. No state is shared between the tests, so they may run in any order.
 */
#include "vellumix/startup/commandargs.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

using markweft::ArgumentError;
using vellumix::CommandArgs;
using vellumix::commandLineParser;
using vellumix::parseCommandLine;

namespace {

// For lines that ask for no help: a stray -h is reported as a failure here, but the arguments are
// still returned, so the caller's own checks run too.
CommandArgs parse(const std::optional<std::string>& line, const std::vector<std::string>& argv) {
  auto r = parseCommandLine(commandLineParser(), line, argv);
  EXPECT_FALSE(r.help);
  return r.args;
}

}  // namespace

TEST(CommandArgs, DefaultsOfEveryOption) {
  CommandArgs a = parse(std::nullopt, {});
  EXPECT_EQ(a.pid, std::nullopt);
  EXPECT_EQ(a.runs, 0);
  EXPECT_EQ(a.logfile, "vellumix.log");
  EXPECT_EQ(a.timeout, 1200);
  EXPECT_EQ(a.pdfversion, 14);
  EXPECT_EQ(a.port, std::nullopt);
  EXPECT_EQ(a.extras, 0);
  EXPECT_TRUE(a.projects.empty());
  EXPECT_TRUE(a.define.empty());
  EXPECT_FALSE(a.print);
}

TEST(CommandArgs, ArgumentLineFirstThenTheCommandLine) {
  // The argument line's trees and the command line's add up; the
  // configuration comes from the argument line, the project from the command
  // line.
  CommandArgs a = parse("-p /a -c X", {"-p", "/b", "P"});
  EXPECT_EQ(a.projects, (std::vector<std::string>{"/a", "/b"}));
  EXPECT_EQ(a.config, "X");
  EXPECT_EQ(a.pid, "P");
  // A positional argument of the argument line never counts.
  EXPECT_EQ(parse("-p /a Q", {}).pid, std::nullopt);
  // Options given on both take the command line's value; -D and -f add up.
  CommandArgs b = parse("-b GEN -D c_a=1 -D t_b=x -f /f1 -l INFO", {"-b", "EXO", "-D", "c_a=0", "-f", "/f2"});
  EXPECT_EQ(b.books, "EXO");
  EXPECT_EQ(b.logging, "INFO");
  EXPECT_EQ(b.fontpath, (std::vector<std::string>{"/f1", "/f2"}));
  // The second c_a replaces the value "1" with "0" but keeps its place ahead of t_b.
  EXPECT_EQ(b.define, (markweft::OrderedMap<std::string, std::string>{{"c_a", "0"}, {"t_b", "x"}}));
}

TEST(CommandArgs, FormsOfTheOptions) {
  // Mixes the accepted spellings: a value joined to its letter (-bGEN), flags bundled behind one
  // dash (-PqN), shortened long names, and "=" before a value. -to has to be taken as the
  // time-out, not as -t with the value "o".
  CommandArgs a = parse(std::nullopt, {"-to", "30", "--logf", "none", "-bGEN", "-PqN", "-V", "17", "-z", "24",
                                       "--diffp=3", "-D", "t_a=b=c", "-n", "5555", "ABC"});
  EXPECT_EQ(a.timeout, 30);
  EXPECT_EQ(a.logfile, "none");  // an abbreviation of --logfile
  EXPECT_EQ(a.books, "GEN");
  EXPECT_TRUE(a.print && a.quiet && a.nointernet);
  EXPECT_EQ(a.pdfversion, 17);
  EXPECT_EQ(a.xdvipdfmxVersion(), "1.7");
  // 24 is 16 + 8, so masking with NoUserSettings leaves 16.
  EXPECT_EQ(a.extras & vellumix::extrasbits::NoUserSettings, 16);
  EXPECT_EQ(a.diffpages, 3);
  // Only the first "=" separates, so the rest of the text, "b=c", stays whole.
  EXPECT_EQ(a.define.get("t_a"), "b=c");
  EXPECT_EQ(a.port, 5555);
  EXPECT_EQ(a.pid, "ABC");
  // 20 must keep its decimal ("2.0", not "2"), and 7, being below 10, needs the leading zero.
  const struct {
    int version;
    std::string_view want;
  } versions[] = {{14, "1.4"}, {20, "2.0"}, {7, "0.7"}};
  for (auto& v : versions) {
    CommandArgs c;
    c.pdfversion = v.version;
    EXPECT_EQ(c.xdvipdfmxVersion(), v.want);
  }
}

TEST(CommandArgs, RejectsWhatDoesNotFit) {
  auto p = commandLineParser();
  // An empty line stands for no argument line. The last two cases put the mistake in the argument
  // line, to show that its errors reach the caller in the same way.
  const struct {
    std::optional<std::string> line;
    std::vector<std::string> argv;
    std::string msg;
  } cases[] = {
      {{}, {"--log", "x"}, "ambiguous option: --log could match --logging, --logfile"},
      {{}, {"-R", "many"}, "argument -R/--runs: invalid int value: 'many'"},
      {{}, {"-n", "99999999999"}, "argument --port: invalid int value: '99999999999'"},
      {{}, {"-D", "c_noequals"}, "argument -D/--define: expected ID=VALUE, got 'c_noequals'"},
      {{}, {"A", "B"}, "unrecognized arguments: B"},
      {{}, {"--bogus"}, "unrecognized arguments: --bogus"},
      {"-p 'open", {}, "No closing quotation"},
      {"-c", {}, "argument -c/--config: expected one argument"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.msg);
    // One parser serves all the cases, so a failed parse must leave it usable for the next.
    EXPECT_THROW_MSG(parseCommandLine(p, c.line, c.argv), ArgumentError, c.msg);
  }
}

TEST(CommandArgs, HelpListsEveryOption) {
  auto p = commandLineParser();
  auto r = parseCommandLine(p, std::nullopt, {"-h"});
  // Stops the test here when there is no help text, since the next line dereferences it.
  ASSERT_TRUE(r.help);
  const std::string& h = *r.help;
  EXPECT_TRUE(h.starts_with("usage: vellumix [-h] [--version] [-b BOOKS]")) << h;
  EXPECT_NE(h.find("\nVellumix command-line interface\n"), std::string::npos);
  EXPECT_NE(h.find("  pid                   Project ID or full path to a vellumix.cfg file\n"), std::string::npos);
  EXPECT_NE(h.find("  -to TIMEOUT, --timeout TIMEOUT\n                        XeTeX runtime timeout (seconds)\n"),
            std::string::npos);
  EXPECT_NE(h.find("Set log file (default: vellumix.log) or \"none\""), std::string::npos);
  int options = 0;
  // Counts lines that start with exactly two spaces and a dash. Wrapped help text is indented
  // further and the positional pid has no dash, so neither counts; an option with two spellings on
  // one line counts once.
  for (std::size_t at = h.find("\n  -"); at != std::string::npos; at = h.find("\n  -", at + 1)) ++options;
  EXPECT_EQ(options, 38);  // 36, -h and --version
  EXPECT_NE(h.find("  --allowscripts        Let a batch print run conversion scripts"), std::string::npos) << h;
  // -m and -q say what they do here: a macro folder is used only when it
  // holds the package, and -q leaves the output as it is.
  EXPECT_NE(h.find("a folder without lumora2.tex is passed over for the installed package"), std::string::npos) << h;
  EXPECT_NE(h.find("Open the window without its splash screen; output is not changed"), std::string::npos) << h;
  EXPECT_EQ(h.find("limit output"), std::string::npos) << h;
  // -h in the argument line counts too.
  EXPECT_TRUE(parseCommandLine(p, "-h", {}).help);
}

TEST(CommandArgs, CallersMayAddOptions) {
  auto p = commandLineParser({.argsfn = [](markweft::ArgumentParser& ap) {
    ap.addOption({"--extra"}, markweft::ArgumentParser::Action::Store, "an option of the caller");
  }});
  auto r = parseCommandLine(p, std::nullopt, {"--extra", "yes"});
  // CommandArgs has no field for an option added by a caller, so its value is read from parsed,
  // under the name without the dashes.
  EXPECT_EQ(r.args.parsed.get("extra"), "yes");
}
