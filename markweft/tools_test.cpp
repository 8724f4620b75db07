// Runs the library's built command-line tools (they sit beside this test in
// the build's bin folder) and checks their exit status and messages.
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "markweft/usxmodel.h"
#include "markweft/datadir.h"
#include "markweft/regex.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Quotes one word for the shell. Nothing is special inside single quotes but the quote itself,
// which is written by closing, escaping and reopening: it's becomes 'it'\''s'. This also keeps the
// shell from expanding "nomatch*.usfm", so the tool sees the pattern itself.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

struct Result {
  // Stays -1 when the command could not be started, and is -1 when the shell did not exit
  // normally; no test expects that value.
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `tool` with `args` in the folder `cwd`.
Result runTool(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd) {
  auto exe = markweft::executableDir() / tool;
  // A missing tool is reported here but does not end the test; the shell's own failure then shows
  // in the result.
  EXPECT_TRUE(fs::exists(exe)) << exe;
  // Relative names in the arguments refer to `cwd`, so the tool must not run when the cd fails;
  // "&&" sees to that.
  std::string cmd = "cd ";
  cmd += quote(cwd.string());
  cmd += " && ";
  cmd += quote(exe.string());
  for (auto& a : args) {
    cmd += ' ';
    cmd += quote(a);
  }
  // Error output joins standard output in one string, and the empty input keeps a tool from
  // waiting for the terminal.
  cmd += " 2>&1 </dev/null";
  Result r;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  // pclose closes the pipe and waits for the shell, so all output has to be read before it. It
  // returns a wait status, from which the exit code must be unpacked.
  int st = ::pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Verse 17 closes chapter 1 here so that the renumbering test can see it move into chapter 2.
const std::string kJon = "\\id JON\n\\c 1\n\\p \\v 1 One.\n\\v 17 Fish.\n\\c 2\n\\p \\v 1 Prayed.\n";

}  // namespace

TEST(Tools, ConverterExitStatusAndMessages) {
  TempDir dir;
  writeFile(dir / "JON.usfm", kJon);
  // The rows run in one folder, and the second leaves the JON.usx that is looked for after the
  // loop. Only the start of the output is compared, since the usage text goes on.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // the start of what it prints
  } cases[] = {
      {{"JON.usfm"}, 0, "JON.usfm\n"},
      {{"-F", "usx", "JON.usfm"}, 0, "JON.usfm -> JON.usx\n"},
      {{}, 2, "usage: markweft [-h]"},
      {{"nomatch*.usfm"}, 1, "No files found in ['nomatch*.usfm']\n"},
      {{"-o", "-", "JON.usfm"}, 1, "Writing to standard output needs an output format (-F)\n"},
      {{"-l", "nonsense", "JON.usfm"}, 0, "Unknown logging level nonsense\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto r = runTool("markweft", c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(r.output.starts_with(c.output)) << r.output;
  }
  EXPECT_TRUE(fs::exists(dir / "JON.usx"));
  auto help = runTool("markweft", {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Input file(s) supports wildcards"), std::string::npos);
  EXPECT_NE(help.output.find("Set logging level to usfmconv.log"), std::string::npos);
  EXPECT_NE(help.output.find("Set USFM version (default: the book's own; 3.0 for USFM without \\usfm)"), std::string::npos);
}

TEST(Tools, ConverterLogsToItsFile) {
  TempDir dir;
  // "\nd*" closes a style that was never opened. The book still converts with status 0, and the
  // problem is looked for in the log.
  writeFile(dir / "odd.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n");
  auto r = runTool("markweft", {"-q", "-l", "debug", "odd.usfm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  auto log = testsupport::readFile(dir / "usfmconv.log");
  // The time and the number in parentheses vary from run to run, so they are matched by shape,
  // while the reference, place and message are fixed.
  markweft::Regex line(R"(\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d\.\d{3} ERROR:usfmconv\(\d+\) GEN 1:1 \(3:19\): Closing 'nd')");
  EXPECT_TRUE(line.search(log)) << log;
}

TEST(Tools, ConverterCutsVersesFromARealBook) {
  TempDir dir;
  auto mat = (testsupport::testdataDir() / "web-ebible" / "70-MATeng-web.usfm").string();
  auto r = runTool("markweft", {"-q", "-R", "MAT 5:3-12", "-F", "usfm", "-o", "-", mat}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::string verses;
  // Collects the verse numbers in the order printed, so one comparison catches a missing, repeated
  // or misplaced verse as well as one from outside 3 to 12.
  for (auto& m : markweft::Regex(R"(\\v (\d+))").findall(r.output)) verses += std::string(m.group(1)) + " ";
  EXPECT_EQ(verses, "3 4 5 6 7 8 9 10 11 12 ");
  // The passage begins inside the chapter, so no chapter marker comes with it.
  EXPECT_EQ(r.output.find("\\c "), std::string::npos);
  // The words sit inside \wj, so they keep their "+".
  EXPECT_NE(r.output.find("\\+w poor|strong=\"G4434\"\\+w* \\+w in|strong=\"G3588\"\\+w* \\+w spirit"),
            std::string::npos);
}

TEST(Tools, RenumberingTool) {
  TempDir dir;
  auto eng = markweft::dataPath("markweft/eng.vrs").string();
  auto org = markweft::dataPath("markweft/org.vrs").string();
  fs::create_directories(dir / "books");
  fs::create_directories(dir / "out");
  // Folder input takes names ending in "sfm" in any case: "A.SFM" and "b.usfm" are renumbered and
  // "notes.txt" is left out.
  writeFile(dir / "books" / "A.SFM", kJon);
  writeFile(dir / "books" / "b.usfm", kJon);
  writeFile(dir / "books" / "notes.txt", "not a book");

  auto r = runTool("markweft-versification", {"-f", eng, "-t", org, "-o", "out", "books"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::exists(dir / "out" / "A.SFM"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.usfm"));
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.txt"));
  auto a = testsupport::readFile(dir / "out" / "A.SFM");
  // The chapter break has to move as well: "\c 2" and "\p" stood after Fish in the input and must
  // now come before it.
  EXPECT_NE(a.find("\\c 2\n\\p \\v 1 Fish."), std::string::npos) << a;  // JON 1:17 is 2:1 in the base scheme

  // Each row must end with status 1 and exactly this output. In the second, the unknown name is
  // reported first, and as no input is left the tool stops with a second message. In the last, the
  // folder "books" plus the name "b.usfm" gives the input itself, which is refused.
  const struct {
    std::vector<std::string> args;
    std::string output;
  } failures[] = {
      {{"-f", eng, "-o", "one.usfm", "books"}, "Can't map multiples files onto one\n"},
      {{"-f", eng, "-o", "out", "nothing"}, "No such file or folder: 'nothing'\nNo input files found\n"},
      {{"-o", "out", "books"}, "Give a versification to map from (-f) or to (-t)\n"},
      {{"-f", eng, "-o", "books", "books/b.usfm"},
       "Will not write over the input books/b.usfm; name another output with -o\n"},
  };
  for (auto& c : failures) {
    SCOPED_TRACE(c.output);
    auto f = runTool("markweft-versification", c.args, dir.path());
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.output, c.output);
  }
}

TEST(Tools, EveryToolSaysItsVersionAndHelp) {
  TempDir dir;
  for (const char* tool : {"markweft", "markweft-parse", "markweft-reference", "markweft-versification"}) {
    SCOPED_TRACE(tool);
    auto v = runTool(tool, {"--version"}, dir.path());
    EXPECT_EQ(v.status, 0);
    // Comparing the whole output also shows that nothing else is printed on either stream.
    EXPECT_EQ(v.output, std::string(tool) + " " + std::string(markweft::packageVersion) + "\n");
    auto h = runTool(tool, {"-h"}, dir.path());
    EXPECT_EQ(h.status, 0);
    EXPECT_TRUE(h.output.starts_with(std::string("usage: ") + tool + " [-h]")) << h.output;
  }
  // The converter's USFM version has an option of its own.
  auto h = runTool("markweft", {"-h"}, dir.path());
  EXPECT_NE(h.output.find("-v VERSION, --usfmversion VERSION"), std::string::npos) << h.output;
}

TEST(Tools, ConverterReadsABookInItsOwnEncoding) {
  TempDir dir;
  // "café" and "naïve" in Windows-1252, on line 4.
  const std::string latin = "\\id GEN\n\\c 1\n\\p\n\\v 1 caf\xE9 na\xEFve\n";
  writeFile(dir / "GEN.usfm", latin);
  // The runs without a settings file come first, because the Settings.xml written further down
  // would give the book an encoding. With none named the book is read as UTF-8, and the first bad
  // byte follows the eight characters "\v 1 caf".
  auto bad = runTool("markweft", {"-F", "usfm", "-o", "-", "GEN.usfm"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.output.find("GEN.usfm:4:9: byte 0xE9 does not decode as UTF-8; name the book's encoding with "
                            "--encoding, or ask for --replace"),
            std::string::npos)
      << bad.output;
  auto named = runTool("markweft", {"-q", "--encoding", "windows-1252", "-F", "usfm", "-o", "-", "GEN.usfm"}, dir.path());
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_NE(named.output.find("\\v 1 caf\u00E9 na\u00EFve"), std::string::npos) << named.output;
  // E9 and EF would each begin a longer UTF-8 sequence, but no continuation bytes follow. Each
  // becomes one U+FFFD, and the blank or letter after it is kept.
  auto replaced = runTool("markweft", {"-q", "--replace", "-F", "usfm", "-o", "-", "GEN.usfm"}, dir.path());
  EXPECT_EQ(replaced.status, 0);
  EXPECT_NE(replaced.output.find("caf\uFFFD na\uFFFDve"), std::string::npos) << replaced.output;
  auto unknown = runTool("markweft", {"-q", "--encoding", "klingon-8", "-F", "usfm", "-o", "-", "GEN.usfm"}, dir.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.output.find("Unknown encoding: klingon-8"), std::string::npos) << unknown.output;
  // A host project keeps its code page in Settings.xml beside the books.
  writeFile(dir / "Settings.xml", "<ScriptureText>\n  <Encoding>1252</Encoding>\n</ScriptureText>\n");
  // The same command as the first run now succeeds: the bare number 1252 from the settings is
  // taken as the Windows code page.
  auto host = runTool("markweft", {"-q", "-F", "usfm", "-o", "-", "GEN.usfm"}, dir.path());
  EXPECT_EQ(host.status, 0) << host.output;
  EXPECT_NE(host.output.find("caf\u00E9"), std::string::npos) << host.output;
}

TEST(Tools, ConverterValidatesWithTheShippedGrammar) {
  TempDir dir;
  writeFile(dir / "JON.usfm", kJon);
  auto ok = runTool("markweft", {"-q", "-V", "-F", "usx", "JON.usfm"}, dir.path());
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_TRUE(fs::exists(dir / "JON.usx"));
  // "\zz" opens the fifth line, which is the place the message must name.
  writeFile(dir / "bad.usfm", "\\id GEN\n\\c 1\n\\p\n\\v 1 text\n\\zz odd\n");
  auto bad = runTool("markweft", {"-q", "-V", "-F", "usx", "bad.usfm"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.output.starts_with("Failed to parse bad.usfm: line 5, column 1: expected ")) << bad.output;
  EXPECT_EQ(bad.output.find("(?:"), std::string::npos) << bad.output;  // no raw pattern
}

TEST(Tools, ParseAndReferenceToolsKeepTheirArguments) {
  TempDir dir;
  auto missing = runTool("markweft-parse", {"nofile.usfm"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.output.starts_with("markweft-parse: nofile.usfm: ")) << missing.output;
  // A missing argument is a wrong command line, status 2, unlike the unreadable file above, which
  // gives 1.
  EXPECT_EQ(runTool("markweft-parse", {}, dir.path()).status, 2);
  // The two arguments are joined with a blank into "GEN 1:1-3; 1:5". The second reference takes
  // its book from the first, and as the chapter is the same too, only ",5" is printed.
  auto refs = runTool("markweft-reference", {"GEN 1:1-3;", "1:5"}, dir.path());
  EXPECT_EQ(refs.status, 0);
  EXPECT_EQ(refs.output, "GEN 1:1-3,5\n");
}

// -v's help names the default the converter really uses: the book's own
// version (USFM without a \usfm line is 3.0).
TEST(Tools, ConverterKeepsTheBooksOwnVersionByDefault) {
  TempDir dir;
  writeFile(dir / "own.usfm", "\\id GEN\n\\usfm 3.1\n\\c 1\n\\p \\v 1 text\n");
  writeFile(dir / "none.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 text\n");
  const struct {
    const char* file;
    std::vector<std::string> extra;
    const char* want;
  } cases[] = {
      {"own.usfm", {}, "version=\"3.1\""},
      {"none.usfm", {}, "version=\"3.0\""},
      {"none.usfm", {"-v", "3.1"}, "version=\"3.1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // No -F is given, so the format comes from the extension of "out.usx". The extra options
    // follow the file name, which the command line has to allow.
    std::vector<std::string> args = {"-q", "-o", "out.usx", c.file};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = runTool("markweft", args, dir.path());
    // Every row writes the same out.usx, so a failed run must end the test here, or the check
    // below could read the file of the row before.
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(testsupport::readFile(dir / "out.usx").find(c.want), std::string::npos)
        << testsupport::readFile(dir / "out.usx");
  }
}
