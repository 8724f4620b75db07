// Runs the library's built command-line tools (they sit beside this test in
// the build's bin folder) and checks their exit status and messages.
#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "markweft/datadir.h"
#include "markweft/regex.h"
#include "support/testsupport.h"

using testsupport::TempDir;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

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
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs `tool` with `args` in the folder `cwd`.
Result runTool(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd) {
  auto exe = markweft::executableDir() / tool;
  EXPECT_TRUE(fs::exists(exe)) << exe;
  std::string cmd = "cd ";
  cmd += quote(cwd.string());
  cmd += " && ";
  cmd += quote(exe.string());
  for (auto& a : args) {
    cmd += ' ';
    cmd += quote(a);
  }
  cmd += " 2>&1 </dev/null";
  Result r;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  int st = ::pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string kJon = "\\id JON\n\\c 1\n\\p \\v 1 One.\n\\v 17 Fish.\n\\c 2\n\\p \\v 1 Prayed.\n";

}  // namespace

TEST(Tools, ConverterExitStatusAndMessages) {
  TempDir dir;
  writeFile(dir / "JON.usfm", kJon);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string output;  // the start of what it prints
  } cases[] = {
      {{"JON.usfm"}, 0, "JON.usfm\n"},
      {{"-F", "usx", "JON.usfm"}, 0, "JON.usfm -> JON.xml\n"},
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
  EXPECT_TRUE(fs::exists(dir / "JON.xml"));
  auto help = runTool("markweft", {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Input file(s) supports wildcards"), std::string::npos);
  EXPECT_NE(help.output.find("Set logging level to usfmconv.log"), std::string::npos);
}

TEST(Tools, ConverterLogsToItsFile) {
  TempDir dir;
  writeFile(dir / "odd.usfm", "\\id GEN\n\\c 1\n\\p \\v 1 text \\nd* more\n");
  auto r = runTool("markweft", {"-q", "-l", "debug", "odd.usfm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  auto log = testsupport::readFile(dir / "usfmconv.log");
  markweft::Regex line(R"(\d\d/[A-Z][a-z]{2}/\d{4} \d\d:\d\d:\d\d\.\d{3} ERROR:usfmconv\(\d+\) GEN 1:1 \(2:18\): Closing 'nd')");
  EXPECT_TRUE(line.search(log)) << log;
}

TEST(Tools, ConverterCutsVersesFromARealBook) {
  TempDir dir;
  auto mat = (testsupport::testdataDir() / "web-ebible" / "70-MATeng-web.usfm").string();
  auto r = runTool("markweft", {"-q", "-R", "MAT 5:3-12", "-F", "usfm", "-o", "-", mat}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::string verses;
  for (auto& m : markweft::Regex(R"(\\v (\d+))").findall(r.output)) verses += std::string(m.group(1)) + " ";
  EXPECT_EQ(verses, "3 4 5 6 7 8 9 10 11 12 ");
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
  writeFile(dir / "books" / "A.SFM", kJon);
  writeFile(dir / "books" / "b.usfm", kJon);
  writeFile(dir / "books" / "notes.txt", "not a book");

  auto r = runTool("markweft-versification", {"-f", eng, "-t", org, "-o", "out", "books"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::exists(dir / "out" / "A.SFM"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.usfm"));
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.txt"));
  auto a = testsupport::readFile(dir / "out" / "A.SFM");
  EXPECT_NE(a.find("\\c 2\n\\p \\v 1 Fish."), std::string::npos) << a;  // JON 1:17 is 2:1 in the base scheme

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
