#include "vellumix/services/runner.h"
#include "vellumix/services/utils_i18n.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/testsupport.h"

using namespace vellumix;

TEST(Runner, ArgumentsReachTheProgramUnchanged) {
  // A family name with quotes, blanks and a semicolon is one argument.
  EXPECT_EQ(checkoutput({"printf", "%s|", "a b;\"c\"", "$(x) *"}), "a b;\"c\"|$(x) *|");
}

TEST(Runner, UndecodableBytesAreDropped) { EXPECT_EQ(checkoutput({"printf", "a\\377b"}), "ab"); }

TEST(Runner, FailuresReachTheCaller) {
  try {
    checkoutput({"sh", "-c", "printf partial; exit 3"});
    ADD_FAILURE() << "no error";
  } catch (const CalledProcessError& e) {
    EXPECT_EQ(e.returncode(), 3);
    EXPECT_EQ(e.output(), "partial");
    EXPECT_EQ(std::string(e.what()), "Command 'sh -c printf partial; exit 3' returned non-zero exit status 3.");
  }
  EXPECT_THROW_MSG(checkoutput({"no-such-program-here"}), RunError,
                   "Cannot run no-such-program-here: No such file or directory");
  EXPECT_EQ(call({"sh", "-c", "exit 5"}), 5);
  EXPECT_EQ(call({"sh", "-c", "kill -TERM $$"}), -15);
}

TEST(Runner, WorkingFolderAndEnvironmentAreTheChildsOnly) {
  testsupport::TempDir dir;
  auto canon = std::filesystem::canonical(dir.path()).string();
  RunOptions o;
  o.cwd = dir.path().string();
  o.env = {{"VELLUMIX_RUNNER_TEST", "set for the child"}, {"HOME", std::nullopt}};
  EXPECT_EQ(checkoutput({"sh", "-c", "pwd -P; printf '%s|%s' \"$VELLUMIX_RUNNER_TEST\" \"${HOME-unset}\""}, std::nullopt, o),
            canon + "\nset for the child|unset");
  EXPECT_EQ(std::getenv("VELLUMIX_RUNNER_TEST"), nullptr);
  EXPECT_EQ(std::filesystem::current_path() == dir.path(), false);
}

// A program named without a folder is the one the usual search of PATH
// finds: folders and files that cannot be run are passed over, a folder
// given relative to the working folder is looked up from the child's, and
// a file that is no program fails as the search fails.
TEST(Runner, ProgramsAreFoundAsThePathSearchFindsThem) {
  testsupport::TempDir dir;
  namespace fs = std::filesystem;
  auto script = [](const fs::path& file, const std::string& text, bool runnable) {
    fs::create_directories(file.parent_path());
    testsupport::writeFile(file, text);
    fs::permissions(file, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
  };
  const fs::path d = dir.path();
  fs::create_directories(d / "a" / "vx-tool");  // a folder of that name
  script(d / "b" / "vx-tool", "#!/bin/sh\nprintf b\n", false);
  script(d / "c" / "vx-tool", "#!/bin/sh\nprintf c\n", true);
  script(d / "work" / "rel" / "vx-tool", "#!/bin/sh\nprintf rel\n", true);
  script(d / "e" / "vx-plain", "printf plain\n", true);
  const char* before = std::getenv("PATH");
  const std::string saved = before ? before : "";
  const std::string system = saved.empty() ? "/usr/bin:/bin" : saved;
  struct Case {
    std::string path;
    std::string prog;
    std::string expected;
  };
  const Case cases[] = {
      {(d / "a").string() + ":" + (d / "b").string() + ":" + (d / "c").string() + ":" + system, "vx-tool", "c"},
      {"rel:" + (d / "c").string() + ":" + system, "vx-tool", "rel"},
      {(d / "e").string() + ":" + system, "vx-plain", "Cannot run vx-plain: Exec format error"},
  };
  RunOptions o;
  o.cwd = (d / "work").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    std::string out;
    try {
      out = checkoutput({c.prog}, std::nullopt, o);
    } catch (const std::exception& e) {
      out = e.what();
    }
    EXPECT_EQ(out, c.expected);
  }
  if (before) ::setenv("PATH", saved.c_str(), 1);
  else ::unsetenv("PATH");
}

TEST(Runner, ChildrenGetThePublishedLanguage) {
  vellumix::putenv("VELLUMIX_RUNNER_LANG", "fr_FR.UTF-8");
  EXPECT_EQ(checkoutput({"sh", "-c", "printf %s \"$VELLUMIX_RUNNER_LANG\""}), "fr_FR.UTF-8");
  RunOptions o;
  o.env = {{"VELLUMIX_RUNNER_LANG", "de"}};  // the caller's own setting wins
  EXPECT_EQ(checkoutput({"sh", "-c", "printf %s \"$VELLUMIX_RUNNER_LANG\""}, std::nullopt, o), "de");
  EXPECT_EQ(std::getenv("VELLUMIX_RUNNER_LANG"), nullptr);
}

TEST(Runner, OutputRedirection) {
  testsupport::TempDir dir;
  RunOptions o;
  o.out = Stream::File;
  o.outFile = (dir / "log.txt").string();
  o.err = Stream::ToStdout;
  EXPECT_EQ(call({"sh", "-c", "echo out; echo err >&2"}, o), 0);
  EXPECT_EQ(testsupport::readFile(dir / "log.txt"), "out\nerr\n");

  RunOptions cap;
  cap.out = Stream::Capture;
  cap.err = Stream::Capture;
  // More than a pipe's buffer on both streams must not block.
  RunResult r = run({"sh", "-c", "head -c 200000 /dev/zero; head -c 200000 /dev/zero >&2"}, cap);
  EXPECT_EQ(r.returncode, 0);
  EXPECT_EQ(r.output.size(), 400000u);
}

TEST(Runner, PopenGivesAHandle) {
  Process p = popen({"sh", "-c", "exit 7"});
  EXPECT_GT(p.pid(), 0);
  EXPECT_EQ(p.wait(), 7);
  EXPECT_EQ(p.poll(), 7);
  Process q = popen({"sleep", "30"});
  q.terminate();
  EXPECT_EQ(q.wait(), -15);
}

TEST(Runner, AWaitWithALimitGivesTheEndOrNothing) {
  // The program ends within the limit: its status; it runs on: no value,
  // and it still runs.
  Process quick = popen({"sh", "-c", "sleep 0.1; exit 3"});
  EXPECT_EQ(quick.wait(std::chrono::seconds(60)), 3);
  Process slow = popen({"sleep", "30"});
  EXPECT_EQ(slow.wait(std::chrono::milliseconds(50)), std::nullopt);
  EXPECT_EQ(slow.poll(), std::nullopt);
  slow.terminate();
  EXPECT_EQ(slow.wait(), -15);
}

// A program runs in a group of its own with no signal blocked, even when
// the caller blocks them (the program takes SIGINT and SIGTERM on a thread
// of its own): ending it ends what it started, and it can be ended at all.
TEST(Runner, EndingAProgramEndsItsProcessGroup) {
  testsupport::TempDir tmp;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  RunOptions in;
  in.cwd = tmp.path().string();
  Process p = popen({"sh", "-c", "sleep 120 & echo $! > sleep.pid; echo $$ > sh.pid; wait"}, in);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  for (int i = 0; i < 1200 && !std::filesystem::exists(tmp / "sh.pid"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(tmp / "sh.pid"));
  auto sleeper = static_cast<pid_t>(std::stol(testsupport::readFile(tmp / "sleep.pid")));
  EXPECT_EQ(getpgid(p.pid()), p.pid());
  EXPECT_EQ(getpgid(sleeper), p.pid());
  p.terminate();
  EXPECT_EQ(p.wait(), -SIGTERM);
  // The orphaned sleep is gone once its parent's reaper has it; a zombie
  // has ended too.
  bool ended = false;
  for (int i = 0; i < 1200 && !ended; ++i) {
    std::string stat;
    if (std::filesystem::exists("/proc/" + std::to_string(sleeper) + "/stat"))
      stat = testsupport::readFile("/proc/" + std::to_string(sleeper) + "/stat");
    ended = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) ::kill(sleeper, SIGKILL);
  EXPECT_TRUE(ended);
}

TEST(Runner, ToolFolderName) {
  EXPECT_EQ(bindirFor("win32", "ARM64"), "win32_x86_64");
  EXPECT_EQ(bindirFor("darwin", "arm64"), "darwin_arm64");
  EXPECT_EQ(bindirFor("linux", "x86_64"), "linux_x86_64");
  EXPECT_EQ(bindirFor("linux", "aarch64"), "linux_x86_64");
}

TEST(Runner, ToolFolderCommands) {
  using V = std::vector<std::string>;
  const struct {
    const char* system;
    bool inTools;
    V want;
  } cases[] = {
      {"linux", true, {"xetex", "a/b.tex"}},
      {"darwin", true, {"/t/xetex", "a/b.tex"}},
      {"darwin", false, {"xetex", "a/b.tex"}},
      {"win32", true, {"\\t\\xetex.exe", "a/b.tex"}},
      {"win32", false, {"xetex", "a\\b.tex"}},  // a script's paths get backslashes
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.system);
    EXPECT_EQ(toolCommand({"xetex", "a/b.tex"}, c.system, "/t", c.inTools), c.want);
  }
}
