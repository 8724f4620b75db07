#include "markweft/datadir.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "markweft/versification.h"
#include "tests/support/testsupport.h"

namespace fs = std::filesystem;

TEST(DataDir, TheEnvironmentComesFirstElseTheFolderBesideTheProgram) {
  // ctest names the source tree's data folder in VELLUMIX_DATA; run by hand
  // without it, the build's link "data" beside the executable is found.
  auto d = markweft::dataDir();
  if (const char* env = std::getenv("VELLUMIX_DATA"); env && *env)
    EXPECT_EQ(d, fs::path(env));
  else
    EXPECT_EQ(d, markweft::executableDir() / "data");
  EXPECT_TRUE(fs::is_regular_file(markweft::dataPath("markweft/org.vrs"))) << d;
}

TEST(DataDir, ReadersFollowAFolderSetLater) {
  // A scheme that only this folder has: the library's readers find it there.
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "markweft" / "tiny.vrs", "# versification \"tiny\"\nGEN 1:7 2:9\n");
  const auto before = markweft::dataDir();
  markweft::setDataDir(dir.path());
  EXPECT_EQ(markweft::dataPath("markweft/tiny.vrs"), dir / "markweft" / "tiny.vrs");
  auto v = markweft::cached_versification("tiny");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->name, "tiny");
  ASSERT_TRUE((*v)["GEN"]);
  EXPECT_EQ(*(*v)["GEN"], (std::vector<int>{0, 7, 16}));
  markweft::setDataDir(before);
}
