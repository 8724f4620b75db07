/*
 * Checks the job lock through its three functions, with a job type that does no work. The lock is
 * process-wide, so each test must leave it free for the next.
 */
#include "vellumix/app/joblock.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "vellumix/app/viewparts.h"

namespace vellumix {
namespace {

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
  // The lock is not recursive: its holder is refused like any other job.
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

}  // namespace
}  // namespace vellumix
