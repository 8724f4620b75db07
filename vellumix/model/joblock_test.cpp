#include "vellumix/model/joblock.h"

#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "support/printjob.h"
#include "support/testsupport.h"
#include "vellumix/model/viewparts.h"
#include "vellumix/services/errors.h"
#include "vellumix/services/runner.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

struct Job : PrintJob {
  JobOutcome doit(const JobRunOptions&) override { return {}; }
  int wait() override { return res; }
};

TEST(JobLock, HoldsOneJobAtATime) {
  Job first, second;
  ASSERT_FALSE(isLocked());
  EXPECT_TRUE(lockme(&first));
  EXPECT_TRUE(isLocked());
  EXPECT_FALSE(lockme(&second));  // taken: nothing changes
  EXPECT_FALSE(lockme(&first));
  unlockme();
  EXPECT_FALSE(isLocked());
  EXPECT_TRUE(lockme(&second));
  unlockme();  // whoever holds it
  EXPECT_FALSE(isLocked());
  unlockme();  // releasing a free lock is harmless
  EXPECT_FALSE(isLocked());
}

TEST(JobLock, RefusesNoJob) {
  EXPECT_THROW(lockme(nullptr), std::invalid_argument);
  EXPECT_FALSE(isLocked());
}

// The folder lock is a lock on an open file: a second taker, in this
// process or another, is refused until the holder lets go, and the file
// goes with the holder.
TEST(PrintFolderLock, OneHolderAtATimeAndNoFileLeft) {
  fs::path dir = testsupport::artefactDir("joblock", "folder");
  fs::path file = dir / PrintLockName;
  {
    std::optional<PrintFolderLock> first = PrintFolderLock::tryTake(dir);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(PrintFolderLock::tryTake(dir));
    // Another program asking the same (flock(1) without waiting).
    EXPECT_NE(call({"flock", "-n", file.string(), "true"}), 0);
    PrintFolderLock moved = std::move(*first);
    first.reset();  // the moved-from lock holds nothing
    EXPECT_FALSE(PrintFolderLock::tryTake(dir));
  }
  EXPECT_FALSE(fs::exists(file));
  std::optional<PrintFolderLock> again = PrintFolderLock::tryTake(dir);
  EXPECT_TRUE(again);
  // A folder that cannot hold the file is an error, not a lock held.
  EXPECT_THROW(PrintFolderLock::tryTake(dir / "missing"), Error);
}

// The lock file names its holder's process, also when a holder that was
// killed left a file with more in it.
TEST(PrintFolderLock, TheFileNamesTheHolder) {
  fs::path dir = testsupport::artefactDir("joblock", "holder");
  const std::string pid = std::to_string(::getpid()) + "\n";
  for (const char* left : {"", "4194303\nleft by a holder that was killed\n"}) {
    SCOPED_TRACE(left);
    fs::remove(dir / PrintLockName);
    if (*left) testsupport::writeFile(dir / PrintLockName, left);
    std::optional<PrintFolderLock> lock = PrintFolderLock::tryTake(dir);
    ASSERT_TRUE(lock);
    EXPECT_EQ(testsupport::readFile(dir / PrintLockName), pid);
  }
}

// While a print of a configuration runs, the program asked to print the
// same configuration prints nothing, says so and ends with 1.
TEST(PrintFolderLock, ASecondPrintOfTheConfigurationIsRefused) {
  fs::path tmp = testsupport::sampleTree("joblock");
  fs::path printdir = tmp / "projects" / "WEB" / "local" / "vellumix" / "Default";
  fs::create_directories(printdir);
  std::optional<PrintFolderLock> running = PrintFolderLock::tryTake(printdir);
  ASSERT_TRUE(running);
  RunOptions opts;
  opts.env = {{"HOME", (tmp / "home").string()},
              {"XDG_CONFIG_HOME", (tmp / "config").string()},
              {"VELLUMIX_OPTS", std::nullopt},
              {"VELLUMIX_PROJECTSDIR", std::nullopt}};
  opts.cwd = tmp.string();
  opts.out = Stream::Capture;
  opts.err = Stream::File;
  opts.errFile = (tmp / "stderr.txt").string();
  RunResult r = run({(testsupport::binaryDir() / "bin" / "vellumix").string(), "-P", "-p", (tmp / "projects").string(),
                     "WEB", "--nofontcache"},
                    opts);
  std::string err = testsupport::readFile(tmp / "stderr.txt");
  EXPECT_EQ(r.returncode, 1) << err;
  EXPECT_EQ(r.output, "res=1\n");
  EXPECT_NE(err.find("Another print of WEB/Default is running\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(printdir / "WEB_Default_RUT-JON_vlmx.tex"));
  EXPECT_FALSE(fs::exists(printdir.parent_path() / "WEB_Default_RUT-JON_vlmx.pdf"));
}

}  // namespace
}  // namespace vellumix
