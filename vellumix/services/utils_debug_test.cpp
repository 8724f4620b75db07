#include "vellumix/services/utils_debug.h"

#include "support/testsupport.h"

TEST(DebugAids, DescribeTheCaller) {
  EXPECT_FALSE(vellumix::getcaller().empty());
  EXPECT_NO_THROW(vellumix::calledme());
}
