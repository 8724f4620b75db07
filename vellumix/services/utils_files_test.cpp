#include "vellumix/services/utils_files.h"

#include <map>

#include "markweft/datadir.h"
#include "markweft/errors.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

vellumix::EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace

// ---- universalopen ----

TEST(UniversalOpen, FallsBackPerWholeFile) {
  TempDir tmp;
  const struct {
    const char* note;
    std::string bytes;
    std::string cp;
    std::optional<std::string> want;
  } cases[] = {
      {"clean UTF-8", "h\xC3\xA9llo\nworld\n", "65001", "h\xC3\xA9llo\nworld\n"},
      {"cp1252, odd length", "caf\xE9\n", "65001", "caf\xC3\xA9\n"},
      {"cp1252, even length: never UTF-16", "caf\xE9 ok\n", "65001", "caf\xC3\xA9 ok\n"},
      {"bad byte after a clean first line", "line one\nna\xEFve\n", "65001", "line one\nna\xC3\xAFve\n"},
      {"UTF-16LE with BOM", std::string("\xFF\xFEh\0\xE9\0\n\0", 8), "65001", "h\xC3\xA9\n"},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\0h\0\xE9\0\n", 8), "65001", "h\xC3\xA9\n"},
      {"UTF-16LE without BOM, NUL pattern", std::string("\xE9\0t\0\xE9\0\n\0", 8), "65001", "\xC3\xA9t\xC3\xA9\n"},
      {"UTF-8 BOM is kept", "\xEF\xBB\xBFid\n", "65001", "\xEF\xBB\xBFid\n"},
      {"nothing reads it", "a\x81\xFF", "65001", std::nullopt},
      {"project code page 1252", "caf\xE9", "1252", "caf\xC3\xA9"},
      {"KOI8-R through the Windows name", "\xC1", "20866", "\xD0\xB0"},
      {"code page text with blanks", "ok", " 65001 ", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    writeFile(tmp / "f.txt", c.bytes);
    EXPECT_EQ(vellumix::universalopen(tmp / "f.txt", false, c.cp), c.want);
  }
}

TEST(UniversalOpen, NumericCodePageAndFailures) {
  TempDir tmp;
  writeFile(tmp / "f.txt", "\xC1");
  EXPECT_EQ(vellumix::universalopen(tmp / "f.txt", false, 20866LL), "\xD0\xB0");
  writeFile(tmp / "u.txt", "\xC3\xA9");
  EXPECT_EQ(vellumix::universalopen(tmp / "u.txt", true, 65001LL), "\xC3\xA9");
  EXPECT_EQ(testsupport::readFile(tmp / "u.txt"), "\xC3\xA9");  // never rewritten
  EXPECT_THROW_MSG(vellumix::universalopen(tmp / "f.txt", false, "99999"), vellumix::UnknownNameError,
                   "unknown encoding: cp99999");
  EXPECT_THROW(vellumix::universalopen(tmp / "missing.txt"), markweft::MissingFileError);
}

TEST(DecodeText, EveryWindowsCodePageNameHasAConverter) {
  for (const char* cp : {"cp950", "cp951", "cp20932", "cp954", "cp20866", "cp20936", "cp10000", "cp10002",
                         "cp10006", "cp10007", "cp10008", "cp10029", "cp10079", "cp10081", "cp1200", "cp1201",
                         "cp12000", "cp12001", "cp65000", "cp65001", "cp28592", "cp28606", "cp437", "cp850",
                         "cp932", "cp949", "cp1250", "cp1251", "cp1253", "cp1256", "cp1258", "cp874"}) {
    SCOPED_TRACE(cp);
    EXPECT_NO_THROW(vellumix::decodeText("", cp));
  }
  const struct { const char* cp; std::string bytes, want; } cases[] = {
      {"cp10079", "\x8A", "\xC3\xA4"},                  // Mac Icelandic
      {"cp28605", "\xA4", "\xE2\x82\xAC"},              // ISO 8859-15
      {"cp28606", "\xA4", "\xE2\x82\xAC"},              // ISO 8859-16
      {"cp12000", std::string("A\0\0\0", 4), "A"},      // UTF-32, little-endian without BOM
      {"cp1252", "\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(vellumix::decodeText(c.bytes, c.cp), c.want);
  }
  EXPECT_THROW_MSG(vellumix::decodeText("x", "cp28602"), vellumix::UnknownNameError, "unknown encoding: cp28602");
  EXPECT_THROW_MSG(vellumix::decodeText("ab\x8D", "cp1252"), markweft::DecodeError,
                   "'cp1252' codec can't decode byte 0x8d in position 2: invalid or undefined byte sequence");
  EXPECT_THROW(vellumix::decodeText("a\xA4", "cp20932"), markweft::DecodeError);
}

// ---- folders ----

TEST(UserFolders, FollowTheXdgRules) {
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}})), fs::path("/c/vellumix"));
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}})), fs::path("/h/.cache/vellumix"));
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "rel"}})), fs::path("/h/.cache/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}})), fs::path("/h/.local/share/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}})), fs::path("/d/vellumix"));
}

TEST(UserFolders, ExtraDataDir) {
  TempDir tmp;
  auto env = envOf({{"HOME", "/nonexistent"}, {"XDG_DATA_HOME", tmp.path().string()}});
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "set1", false, env), std::nullopt);
  EXPECT_EQ(vellumix::extraDataDir("imagesets", std::nullopt, true, env), std::nullopt);  // base made, no entry
  fs::path base = tmp / "vellumix" / "imagesets";
  EXPECT_TRUE(fs::is_directory(base));
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "set1", true, env), base / "set1");
  fs::create_directories(base / "alpha");
  EXPECT_EQ(vellumix::extraDataDir("imagesets", std::nullopt, false, env), base / "alpha");  // first by name
  EXPECT_EQ(vellumix::extraDataDir("imagesets", "../zips", true, env), tmp / "vellumix" / "zips");
}

TEST(ProgramFolders, BuiltOnTheDataFolder) {
  TempDir tmp;
  fs::path saved = markweft::dataDir();
  fs::create_directories(tmp / "data");
  markweft::setDataDir(tmp / "data");
  EXPECT_EQ(vellumix::pycodedir(), tmp / "data");
  EXPECT_EQ(vellumix::tool_bindir(), tmp.path());
  auto before = vellumix::getResourcesDir();
  if (before) {
    EXPECT_EQ(*before, fs::path("/usr/share/quillset/resources"));
  }
  fs::create_directories(tmp / "resources");
  EXPECT_EQ(vellumix::getResourcesDir(), tmp / "resources");
  markweft::setDataDir(saved);
}

TEST(GitVersion, ReadsTheRevision) {
  TempDir tmp;
  fs::path g = tmp / ".git";
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");  // no folder
  writeFile(g / "HEAD", "ref: refs/heads/main\n");
  writeFile(g / "refs/heads/main", "0123456789abcdef0123456789abcdef01234567\n");
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18-g01234567");
  EXPECT_EQ(vellumix::get_gitver(g), "01234567");
  fs::remove(g / "refs/heads/main");
  writeFile(g / "packed-refs",
            "# pack-refs with: peeled fully-peeled sorted\nlonely\n"
            "fedcba9876543210fedcba9876543210fedcba98 refs/heads/other\n"
            "abcdef0123456789abcdef0123456789abcdef01 refs/heads/main\n");
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18-gabcdef01");
  writeFile(g / "HEAD", "abcdef0123456789abcdef0123456789abcdef01\n");  // detached
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");
  writeFile(g / "HEAD", "ref: ../../outside\n");
  EXPECT_EQ(vellumix::get_gitver(g, "3.0.18"), "3.0.18");
}

TEST(StartFile, DoesNothingForAMissingFile) {
  EXPECT_NO_THROW(vellumix::startfile("/nonexistent/surely/not/here.pdf"));
}

