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
