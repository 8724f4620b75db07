#include "vellumix/services/utils_zip.h"

#include <gtest/gtest.h>

#include "support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace vellumix {
namespace {

struct Member {
  std::string name;
  std::string data;
  ZipEntryOptions opts = {};
};

std::string makeZip(const std::vector<Member>& members) {
  ZipWriter zw;
  for (const auto& m : members) zw.add(m.name, m.data, m.opts);
  return zw.closeToBytes();
}

TEST(UtilsZipSafety, MemberNames) {
  struct Case {
    std::string name;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt"},
      {"a/b/c.txt", "a/b/c.txt"},
      {"./a//b", "a/b"},
      {"a\\b.txt", "a/b.txt"},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/..", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:/x", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = safeMemberPath(c.name);
    if (c.path) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->generic_string(), *c.path) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

TEST(UtilsZipSafety, UnsafeArchivesUnpackNothing) {
  struct Case {
    std::string bad;
    ZipEntryOptions opts;
  };
  const std::vector<Case> cases = {
      {"../evil.txt", {}},
      {"sub/../../evil.txt", {}},
      {"/tmp/evil.txt", {}},
      {"..\\evil.txt", {}},
      {"link", {.unixMode = 0120777}},
      {"fifo", {.unixMode = 0010644}},
      {"dev", {.unixMode = 0020644}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    std::string zip = makeZip({{"good.txt", "ok"}, {c.bad, "/etc/passwd", c.opts}});
    EXPECT_THROW_MSG(extractZipBytes(zip, tmp / "out", "x.zip"), InvalidValueError,
                     "Unsafe member '" + c.bad + "' in the archive 'x.zip'");
    EXPECT_FALSE(fs::exists(tmp / "out" / "good.txt")) << c.bad;
    EXPECT_FALSE(fs::exists(tmp / "evil.txt")) << c.bad;
  }
}

TEST(UtilsZipSafety, SafeArchiveUnpacksFilesAndFolders) {
  TempDir tmp;
  std::string zip = makeZip({{"a/", ""},
                             {"a/b.txt", "bee"},
                             {"./c.txt", "sea"},
                             {"run.sh", "#!/bin/sh", {.stored = true, .unixMode = 0755, .epochTime = true}}});
  writeFile(tmp / "in.zip", zip);
  auto files = extractZip(tmp / "in.zip", tmp / "out");
  EXPECT_EQ(files.size(), 3u);
  EXPECT_EQ(readFile(tmp / "out/a/b.txt"), "bee");
  EXPECT_EQ(readFile(tmp / "out/c.txt"), "sea");
  EXPECT_EQ(readFile(tmp / "out/run.sh"), "#!/bin/sh");
}

TEST(UtilsZipSafety, LinksInTheTargetAreNotFollowed) {
  TempDir tmp;
  fs::create_directories(tmp / "out");
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "out/dir");
  fs::create_symlink(tmp / "elsewhere/f.txt", tmp / "out/f.txt");
  for (const std::string name : {"dir/x.txt", "f.txt"}) {
    std::string zip = makeZip({{name, "x"}});
    EXPECT_THROW_MSG(extractZipBytes(zip, tmp / "out"), InvalidValueError,
                     "Unsafe member '" + name + "' in the archive '<memory>'");
  }
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(UtilsZipSafety, NoZipIsAnAccessError) {
  EXPECT_THROW(ZipBytes("not a zip", "n.zip"), FileAccessError);
  TempDir tmp;
  EXPECT_THROW(extractZip(tmp / "missing.zip", tmp / "out"), MissingFileError);
}

TEST(UtilsZipWriter, FirstNameWinsAndMembersReadBack) {
  ZipWriter zw;
  EXPECT_TRUE(zw.add("a.txt", "first"));
  EXPECT_FALSE(zw.add("a.txt", "second"));
  EXPECT_TRUE(zw.add("d/b.txt", "bee"));
  ZipBytes zb(zw.closeToBytes(), "mem");
  EXPECT_EQ(zb.namelist(), (std::vector<std::string>{"a.txt", "d/b.txt"}));
  EXPECT_EQ(zb.read("a.txt"), "first");
  EXPECT_THROW_MSG(zb.read("c"), MissingFileError, "No item named 'c' in the archive 'mem'");
}

TEST(UtilsZipWriter, UncreatableFileFails) {
  TempDir tmp;
  EXPECT_THROW(ZipWriter(tmp / "no/such/folder/a.zip"), FileAccessError);
}

}  // namespace
}  // namespace vellumix
