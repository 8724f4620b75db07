#include "markweft/datadir.h"

#include <filesystem>

#include <gtest/gtest.h>

TEST(DataDir, FoundFromTheEnvironmentAndReplaceable) {
  // ctest sets VELLUMIX_DATA to the source tree's data folder
  auto d = markweft::dataDir();
  EXPECT_TRUE(std::filesystem::is_directory(d)) << d;
  EXPECT_EQ(markweft::dataPath("markweft/org.vrs"), d / "markweft" / "org.vrs");
  markweft::setDataDir("/elsewhere");
  EXPECT_EQ(markweft::dataDir(), std::filesystem::path("/elsewhere"));
  EXPECT_FALSE(markweft::executableDir().empty());
}
