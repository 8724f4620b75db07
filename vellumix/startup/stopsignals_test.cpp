#include "vellumix/startup/stopsignals.h"

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "markweft/ustring.h"
#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/job/runjob.h"
#include "vellumix/services/runner.h"
#include "vellumix/startup/startup.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

// Whether process `pid` still runs (a zombie has ended).
bool runningNow(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// Whether process `pid` still runs once a signal sent to it has had time to
// take effect (a few seconds at most on a busy machine).
bool running(pid_t pid) {
  for (int i = 0; i < 100 && runningNow(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return runningNow(pid);
}

pid_t pidIn(const fs::path& file) {
  return static_cast<pid_t>(markweft::parseInt(testsupport::readFile(file)).value_or(0));
}

// SIGINT or SIGTERM during a pass or while xdvipdfmx makes the PDF: the
// program it waits for and what that started end with the program, which
// says why (and nothing of a PDF it failed to make) and ends with 128 + the
// signal; the last good PDF stays, and the print folder is free for the
// next print.
TEST(StopSignals, EndTheChildrenAndKeepTheLastGoodPdf) {
  const struct {
    int signo;
    int code;
    std::string said;
    std::string waiting;  // the program that hangs until it is ended
  } cases[] = {
      {SIGINT, 130, "Stopped by SIGINT: ", "xetex"},
      {SIGTERM, 143, "Stopped by SIGTERM: ", "xetex"},
      {SIGINT, 130, "Stopped by SIGINT: ", "xdvipdfmx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said + c.waiting);
    fs::path tmp = testsupport::sampleTree("stopsignals");
    fs::path printdir = tmp / "projects" / "WEB" / "local" / "vellumix" / "Default";
    fs::path pdf = printdir.parent_path() / "WEB_Default_RUT-JON_vlmx.pdf";
    fs::create_directories(printdir);
    if (c.waiting == "xetex")
      testsupport::writeFile(printdir / "fake.mode", "hang");
    else
      testsupport::writeFile(printdir / "fake.xdvhang", "");
    testsupport::writeFile(pdf, "last good");
    const char* path = std::getenv("PATH");
    RunOptions opts;
    opts.env = {{"HOME", (tmp / "home").string()},
                {"XDG_CONFIG_HOME", (tmp / "config").string()},
                {"VELLUMIX_OPTS", std::nullopt},
                {"VELLUMIX_PROJECTSDIR", std::nullopt},
                {"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    opts.cwd = tmp.string();
    opts.out = Stream::File;
    opts.outFile = (tmp / "stdout.txt").string();
    opts.err = Stream::File;
    opts.errFile = (tmp / "stderr.txt").string();
    Process prog = popen({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-P", "-p",
                          (tmp / "projects").string(), "WEB", "--nofontcache"},
                         opts);
    // The fake program says it runs (and what it started) once it waits:
    // its pid is read once written whole (the shell makes the file first).
    const fs::path pidfile = printdir / (c.waiting + ".pid");
    auto said = [&] { return fs::exists(pidfile) && pidIn(pidfile) > 0; };
    for (int i = 0; i < 1200 && !said() && !prog.poll(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(pidfile)) << testsupport::readFile(tmp / "stderr.txt");
    pid_t hung = pidIn(pidfile), sleeper = pidIn(printdir / "sleep.pid");
    ASSERT_GT(hung, 0);
    ASSERT_GT(sleeper, 0);
    ::kill(prog.pid(), c.signo);
    int code = prog.wait();
    std::string err = testsupport::readFile(tmp / "stderr.txt");
    // Ended or not, nothing of this test goes on running.
    bool hungRan = running(hung), sleeperRan = running(sleeper);
    for (pid_t p : {hung, sleeper}) ::kill(p, SIGKILL);
    EXPECT_EQ(code, c.code) << err;
    EXPECT_FALSE(hungRan);
    EXPECT_FALSE(sleeperRan);  // its own child: the whole process group was ended
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to create"), std::string::npos) << err;  // a stop, not a failure
    EXPECT_EQ(testsupport::readFile(tmp / "stdout.txt"), "res=" + std::to_string(c.code) + "\n");
    EXPECT_EQ(testsupport::readFile(pdf), "last good");
    EXPECT_FALSE(fs::exists(pdf.string() + ".part"));
    EXPECT_FALSE(fs::exists(printdir / PrintLockName));
  }
}

// SIGTERM in any step of a print, even in a piece of work that does not look
// at the stop (the test hook holds the step for two minutes): the run ends
// within a few seconds, non-zero, saying why, and keeps the last good PDF.
TEST(StopSignals, EveryStepEndsAtTheFirstSignal) {
  for (const std::string step : {"conversion", "pictures", "finishing"}) {
    SCOPED_TRACE(step);
    fs::path tmp = testsupport::sampleTree("stopsteps");
    fs::path printdir = tmp / "projects" / "WEB" / "local" / "vellumix" / "Default";
    fs::path pdf = printdir.parent_path() / "WEB_Default_RUT-JON_vlmx.pdf";
    fs::create_directories(printdir);
    testsupport::writeFile(printdir / "fake.mode", "ok");
    testsupport::writeFile(pdf, "last good");
    const char* path = std::getenv("PATH");
    RunOptions opts;
    opts.env = {{"HOME", (tmp / "home").string()},
                {"XDG_CONFIG_HOME", (tmp / "config").string()},
                {"VELLUMIX_OPTS", std::nullopt},
                {"VELLUMIX_PROJECTSDIR", std::nullopt},
                {"VELLUMIX_TEST_HOLD", step},
                {"PATH", (testsupport::fixturesDir() / "fakejob").string() + ":" + (path ? path : "")}};
    opts.cwd = tmp.string();
    opts.out = Stream::File;
    opts.outFile = (tmp / "stdout.txt").string();
    opts.err = Stream::File;
    opts.errFile = (tmp / "stderr.txt").string();
    Process prog = popen({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-P", "-p",
                          (tmp / "projects").string(), "WEB", "--nofontcache", "-D", "c_includeillustrations=true"},
                         opts);
    const std::string holding = "vellumix: holding " + step;
    for (int i = 0; i < 1200 && testsupport::readFile(tmp / "stderr.txt").find(holding) == std::string::npos &&
                    !prog.poll();
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string err = testsupport::readFile(tmp / "stderr.txt");
    ASSERT_NE(err.find(holding), std::string::npos) << err;
    ::kill(prog.pid(), SIGTERM);
    // Well within the two minutes of the hold, however busy the machine.
    std::optional<int> code = prog.wait(std::chrono::seconds(60));
    if (!code) prog.terminate();
    err = testsupport::readFile(tmp / "stderr.txt");
    ASSERT_TRUE(code) << err;
    EXPECT_EQ(*code, 143) << err;
    EXPECT_NE(err.find("SIGTERM"), std::string::npos) << err;
    EXPECT_EQ(err.find("Failed to create"), std::string::npos) << err;
    EXPECT_EQ(testsupport::readFile(pdf) == "last good", step != "finishing");
    EXPECT_FALSE(fs::exists(pdf.string() + ".part"));
  }
}

// The README's table of result codes lists every code the program gives,
// each with what it means.
TEST(StopSignals, ReadmeTableOfResultCodesMatchesTheProgram) {
  std::istringstream readme(testsupport::readFile(testsupport::sourceDir() / "README.md"));
  std::map<int, std::string> rows;
  bool inTable = false;
  for (std::string raw; std::getline(readme, raw);) {
    std::string line = markweft::strip(raw);  // the table stands in a list item
    if (line.starts_with("| `res=` and exit code |")) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (!line.starts_with("|")) break;
    auto end = line.find('|', 1);
    std::string cell = line.substr(1, end - 1);
    if (auto n = markweft::parseInt(markweft::strip(cell))) rows[static_cast<int>(*n)] = line.substr(end);
  }
  // Usage errors and a missing difference base share 2.
  const std::vector<std::pair<int, std::string>> want = {
      {exitcode::Success, "PDF was made"},
      {exitcode::Failure, "nothing was printed"},
      {exitcode::Usage, "command line"},
      {jobres::NoDiffBase, "difference"},
      {jobres::FinishingFailed, "finishing"},
      {jobres::XdvipdfmxFailed, "xdvipdfmx"},
      {jobres::NotTypeset, "before typesetting"},
      {jobres::TimedOut, "--timeout"},
      {jobres::Signalled, "signal"},
      {jobres::NotWritten, "report could not be written"},
      {signalExitCode(SIGINT), "SIGINT"},
      {signalExitCode(SIGTERM), "SIGTERM"},
  };
  std::set<int> codes;
  for (const auto& [code, word] : want) {
    SCOPED_TRACE(code);
    codes.insert(code);
    ASSERT_TRUE(rows.contains(code));
    EXPECT_NE(rows[code].find(word), std::string::npos) << rows[code];
  }
  EXPECT_EQ(rows.size(), codes.size());
}

}  // namespace
}  // namespace vellumix
