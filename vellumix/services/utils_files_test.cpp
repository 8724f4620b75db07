#include "vellumix/services/utils_files.h"

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "markweft/datadir.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;
using vellumix::Path;

namespace {

vellumix::EnvLookup envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct FakeView : vellumix::PathVarView {
  std::optional<fs::path> projectPath() const override { return fs::path("/p"); }
  std::optional<fs::path> printPath() const override { return fs::path("/p/local/vellumix/Default"); }
};


}  // namespace

// ---- universalopen ----

TEST(UtilsFilesUniversalOpen, FallsBackPerWholeFile) {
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

TEST(UtilsFilesUniversalOpen, NumericCodePageAndFailures) {
  TempDir tmp;
  writeFile(tmp / "f.txt", "\xC1");
  EXPECT_EQ(vellumix::universalopen(tmp / "f.txt", false, 20866LL), "\xD0\xB0");
  writeFile(tmp / "u.txt", "\xC3\xA9");
  EXPECT_EQ(vellumix::universalopen(tmp / "u.txt", true, 65001LL), "\xC3\xA9");
  EXPECT_EQ(testsupport::readFile(tmp / "u.txt"), "\xC3\xA9");  // never rewritten
  EXPECT_THROW_MSG(vellumix::universalopen(tmp / "f.txt", false, "99999"), vellumix::UnknownNameError,
                   "unknown encoding: cp99999");
  EXPECT_THROW(vellumix::universalopen(tmp / "missing.txt"), vellumix::MissingFileError);
}

TEST(UtilsFilesDecodeText, EveryWindowsCodePageNameHasAConverter) {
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
  EXPECT_THROW_MSG(vellumix::decodeText("ab\x8D", "cp1252"), vellumix::DecodeError,
                   "Cannot decode byte 0x8d at position 2 as cp1252: invalid or undefined byte sequence");
  EXPECT_THROW(vellumix::decodeText("a\xA4", "cp20932"), vellumix::DecodeError);
}

// ---- Path ----

TEST(UtilsFilesPathVars, ExpandsALeadingVariable) {
  FakeView view;
  const struct { const char* text; fs::path want; } cases[] = {
      {"${prjdir}/pics/a.jpg", "/p/pics/a.jpg"},
      {"${settingsdir}/x", "/p/x"},
      {"${workingdir}/x.pdf", "/p/local/vellumix/Default/x.pdf"},
      {"${prjdir}", "/p"},
      {"${pdfassets}/a.pdf", vellumix::pycodedir() / "PDFassets" / "a.pdf"},
      {"/abs/plain.jpg", "/abs/plain.jpg"},
      {"dir/", "dir/"},  // a trailing separator stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Path(c.text, &view).path(), c.want);
  }
  EXPECT_EQ(Path("${prjdir}/a").str(), "${prjdir}/a");  // no view: the text as it stands
  EXPECT_THROW_MSG(Path("${nope}/a", &view), vellumix::UnknownNameError, "unknown path variable: nope");
}

TEST(UtilsFilesPathVars, WithvarsWritesTheShortestForm) {
  FakeView view;
  const struct { const char* path; std::optional<fs::path> relto; const char* want; } cases[] = {
      {"/p/local/vellumix/Default/x.pdf", {}, "${workingdir}/x.pdf"},
      {"/p/a", {}, "${prjdir}/a"},  // never settingsdir: only a strictly shorter form wins
      {"/p", {}, "${prjdir}"},
      {"/q", {}, "/q"},              // "../q" is not shorter
      {"/elsewhere/deep/file.pdf", {}, "/elsewhere/deep/file.pdf"},
      {"pics/a.jpg", fs::path("/p"), "${prjdir}/pics/a.jpg"},
      {"/p/local/x.pdf", {}, "${prjdir}/local/x.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string got = Path(c.path).withvars(view, c.relto);
    EXPECT_EQ(got, c.want);
    fs::path full = c.relto ? *c.relto / c.path : fs::path(c.path);
    EXPECT_EQ(Path(got, &view).path().lexically_normal(), full.lexically_normal());  // round trip
  }
}

// ---- small helpers ----

TEST(UtilsFilesPathHelpers, Saferelpath) {
  EXPECT_EQ(vellumix::saferelpath("/a/b/c", "/a"), "b/c");
  EXPECT_EQ(vellumix::saferelpath("/a/b/", "/a"), "b");
  EXPECT_EQ(vellumix::saferelpath("/a", "/a/b"), "..");
  EXPECT_EQ(vellumix::saferelpath(std::nullopt), std::nullopt);
  EXPECT_EQ(vellumix::saferelpath(""), "");

}

// ---- archives ----

namespace {

void makeTree(const fs::path& root) {
  writeFile(root / "vellumix.cfg", "[config]\n");
  writeFile(root / "sub" / "b.txt", "caf\xC3\xA9");
  writeFile(root / "sub" / "deeper" / "c.bin", std::string("\0\x01\xFF", 3));
}

void makeZip(const fs::path& file, const std::map<std::string, std::string>& members) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : members) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

TEST(UtilsFilesUnzipDir, AnswersLikeAnArchive) {
  TempDir tmp;
  fs::path src = tmp / "cfg";
  makeTree(src);
  vellumix::UnzipDir ud(src);
  EXPECT_EQ(ud.filename(), src.string());
  EXPECT_EQ(ud.namelist(), (std::vector<std::string>{(src / "sub/b.txt").string(), (src / "sub/deeper/c.bin").string(),
                                                      (src / "vellumix.cfg").string()}));
  auto info = ud.infolist();
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[1].file_size, 3u);
  EXPECT_EQ(vellumix::zipopentext(ud, "b.txt", "sub/"), "caf\xC3\xA9");
  EXPECT_EQ(ud.read((src / "vellumix.cfg").string()), "[config]\n");
  std::string viaStream;
  std::getline(*ud.open("vellumix.cfg"), viaStream);
  EXPECT_EQ(viaStream, "[config]");
  EXPECT_THROW(vellumix::zipopentext(ud, "missing.sty"), vellumix::MissingFileError);
  EXPECT_THROW(ud.extract("../outside.txt", tmp / "out"), vellumix::InvalidValueError);
}

TEST(UtilsFilesUnzipDir, ExtractallReproducesTheTree) {
  TempDir tmp;
  fs::path src = tmp / "cfg";
  makeTree(src);
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(src / "sub" / "b.txt", old);
  vellumix::UnzipDir ud(src);
  ud.extractall(tmp / "all");
  for (const char* rel : {"vellumix.cfg", "sub/b.txt", "sub/deeper/c.bin"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(testsupport::readFile(tmp / "all" / rel), testsupport::readFile(src / rel));
  }
  EXPECT_EQ(fs::last_write_time(tmp / "all" / "sub" / "b.txt"), old);

  ud.extractall(tmp / "some", std::set<std::string>{(src / "sub/b.txt").string()});
  EXPECT_TRUE(fs::exists(tmp / "some" / "sub" / "b.txt"));
  EXPECT_FALSE(fs::exists(tmp / "some" / "vellumix.cfg"));
}

TEST(UtilsFilesZipFile, ReadsMembersAndRejectsDamage) {
  TempDir tmp;
  fs::path zf = tmp / "settings.zip";
  makeZip(zf, {{"Default/vellumix.cfg", "[config]\n"}, {"Default/bad.txt", "\xFF\xFE"}, {"a.txt", "a"}});
  vellumix::ZipFile z(zf);
  EXPECT_EQ(z.namelist(), (std::vector<std::string>{"Default/bad.txt", "Default/vellumix.cfg", "a.txt"}));
  EXPECT_EQ(vellumix::zipopentext(z, "vellumix.cfg", "Default/"), "[config]\n");
  EXPECT_THROW_MSG(vellumix::zipopentext(z, "x.sty", "Default/"), vellumix::MissingFileError,
                   "No item named 'Default/x.sty' in the archive '" + zf.string() + "'");
  EXPECT_THROW(vellumix::zipopentext(z, "bad.txt", "Default/"), vellumix::DecodeError);

  EXPECT_THROW(vellumix::ZipFile(tmp / "none.zip"), vellumix::MissingFileError);
  writeFile(tmp / "notzip.zip", "this is no zip archive at all");
  EXPECT_THROW(vellumix::ZipFile(tmp / "notzip.zip"), vellumix::FileAccessError);
  std::string whole = testsupport::readFile(zf);
  writeFile(tmp / "cut.zip", whole.substr(0, whole.size() / 2));
  EXPECT_THROW(vellumix::ZipFile(tmp / "cut.zip"), vellumix::FileAccessError);
}

// ---- cache ----

TEST(UtilsFilesCachedData, ServesRefreshesAndKeysByWholePath) {
  TempDir tmp;
  fs::path cache = tmp / "cache";
  fs::path a = tmp / "one" / "x.xml", b = tmp / "two" / "x.xml";
  writeFile(a, "alpha");
  writeFile(b, "beta");
  int calls = 0;
  auto parse = [&](std::istream& in) {
    ++calls;
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return nlohmann::json{{"text", s}, {"n", {1, 2.5, "three"}}};
  };
  writeFile(cache / "x.xml.pickle_6.gz", "an old cache by base name");

  EXPECT_EQ(vellumix::cachedData(a, parse, cache)["text"], "alpha");
  EXPECT_FALSE(fs::exists(cache / "x.xml.pickle_6.gz"));
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");  // same base name, own cache
  EXPECT_EQ(calls, 2);
  auto again = vellumix::cachedData(a, parse, cache);
  EXPECT_EQ(again, (nlohmann::json{{"text", "alpha"}, {"n", {1, 2.5, "three"}}}));
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");
  EXPECT_EQ(calls, 2);

  // An edited source is parsed again.
  writeFile(a, "gamma");
  fs::last_write_time(a, fs::last_write_time(a) + std::chrono::seconds(5));
  EXPECT_EQ(vellumix::cachedData(a, parse, cache)["text"], "gamma");
  EXPECT_EQ(calls, 3);

  // A damaged cache file is rebuilt silently.
  int files = 0;
  for (const auto& e : fs::directory_iterator(cache)) {
    ++files;
    writeFile(e.path(), "garbage");
  }
  EXPECT_EQ(files, 2);
  EXPECT_EQ(vellumix::cachedData(b, parse, cache)["text"], "beta");
  EXPECT_EQ(calls, 4);
  EXPECT_THROW(vellumix::cachedData(tmp / "missing.xml", parse, cache), vellumix::MissingFileError);
}

// ---- folders ----

TEST(UtilsFilesUserFolders, FollowTheXdgRules) {
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "/c"}})), fs::path("/c/vellumix"));
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}})), fs::path("/h/.cache/vellumix"));
  EXPECT_EQ(vellumix::userCacheDir(envOf({{"HOME", "/h"}, {"XDG_CACHE_HOME", "rel"}})), fs::path("/h/.cache/vellumix"));
  EXPECT_EQ(vellumix::userConfigDir(envOf({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}})), fs::path("/x/vellumix"));
  EXPECT_EQ(vellumix::userConfigDir(envOf({{"HOME", "/h"}})), fs::path("/h/.config/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}})), fs::path("/h/.local/share/vellumix"));
  EXPECT_EQ(vellumix::userDataDir(envOf({{"HOME", "/h"}, {"XDG_DATA_HOME", "/d"}})), fs::path("/d/vellumix"));
}

TEST(UtilsFilesUserFolders, ExtraDataDir) {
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

TEST(UtilsFilesProgramFolders, BuiltOnTheDataFolder) {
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

TEST(UtilsFilesGitVersion, ReadsTheRevision) {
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

TEST(UtilsFilesStartFile, DoesNothingForAMissingFile) {
  EXPECT_NO_THROW(vellumix::startfile("/nonexistent/surely/not/here.pdf"));
}

TEST(UtilsFilesDebugAids, DescribeTheCaller) {
  EXPECT_FALSE(vellumix::getcaller().empty());
  EXPECT_NO_THROW(vellumix::calledme());
}
