/*
 * Exercises the zip reader, the folder reader, the unpacking routine and the writer, largely
 * against files in temporary folders. The first tests get their archives from libzip directly
 * through writeZipFile; the later ones build them in memory with makeZip, so they also lean on
 * ZipWriter. Tests of refused archives check the exact message and then the disk, because a throw
 * that came after a partial write would otherwise pass. The limit tests choose sizes so that one
 * known bound is the one that refuses.
 */
#include "vellumix/services/utils_zip.h"

#include <chrono>
#include <map>

#include <gtest/gtest.h>
#include <zip.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// ---- archives ----

namespace {

// Three files at three depths. b.txt holds a two-byte UTF-8 character and c.bin a NUL and a 0xFF
// byte, so a text-only or NUL-terminated copy would show up as a difference.
void makeTree(const fs::path& root) {
  writeFile(root / "vellumix.cfg", "[config]\n");
  writeFile(root / "sub" / "b.txt", "caf\xC3\xA9");
  // The explicit length is needed: from the bare literal the string would end at its leading NUL
  // and the file would be empty instead of 3 bytes long.
  writeFile(root / "sub" / "deeper" / "c.bin", std::string("\0\x01\xFF", 3));
}

// Builds the archive without ZipWriter, so that ZipFile is tested against libzip's own output. A
// failed ASSERT here leaves only this helper, not the test that called it.
void writeZipFile(const fs::path& file, const std::map<std::string, std::string>& members) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, data] : members) {
    // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
    // `members` must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

TEST(UtilsZipUnzipDir, AnswersLikeAnArchive) {
  TempDir tmp;
  fs::path src = tmp / "cfg";
  makeTree(src);
  vellumix::UnzipDir ud(src);
  EXPECT_EQ(ud.filename(), src.string());
  // Listed names carry the folder's path in front and are sorted by the whole name: "sub/b.txt"
  // comes before "sub/deeper/c.bin", and both before "vellumix.cfg".
  EXPECT_EQ(ud.namelist(), (std::vector<std::string>{(src / "sub/b.txt").string(), (src / "sub/deeper/c.bin").string(),
                                                      (src / "vellumix.cfg").string()}));
  auto info = ud.infolist();
  ASSERT_EQ(info.size(), 3u);
  // Only c.bin has 3 bytes (b.txt has 5, vellumix.cfg 9), so this also fixes its place in the
  // middle of the listing.
  EXPECT_EQ(info[1].file_size, 3u);
  // Here the member is named relative to the folder, as prefix plus name; the read after it uses
  // the full listed name. Both forms must reach the file.
  EXPECT_EQ(vellumix::zipopentext(ud, "b.txt", "sub/"), "caf\xC3\xA9");
  EXPECT_EQ(ud.read((src / "vellumix.cfg").string()), "[config]\n");
  std::string viaStream;
  std::getline(*ud.open("vellumix.cfg"), viaStream);
  EXPECT_EQ(viaStream, "[config]");
  EXPECT_THROW(vellumix::zipopentext(ud, "missing.sty"), vellumix::MissingFileError);
  // No such file exists, so the error type shows that the path is refused for leaving the folder
  // before its absence matters.
  EXPECT_THROW(ud.extract("../outside.txt", tmp / "out"), vellumix::InvalidValueError);
  // A link in the folder would copy what lies outside it.
  writeFile(tmp / "secret.txt", "outside");
  fs::create_symlink(tmp / "secret.txt", src / "link.txt");
  EXPECT_THROW_MSG(ud.extract("link.txt", tmp / "out"), vellumix::InvalidValueError,
                   "Unsafe member 'link.txt' in the archive '" + src.string() + "'");
  EXPECT_FALSE(fs::exists(tmp / "out" / "link.txt"));
}

TEST(UtilsZipUnzipDir, ExtractallReproducesTheTree) {
  TempDir tmp;
  fs::path src = tmp / "cfg";
  makeTree(src);
  // Two days back, so that a copy stamped with the current time cannot pass the comparison below
  // by chance.
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(src / "sub" / "b.txt", old);
  vellumix::UnzipDir ud(src);
  ud.extractall(tmp / "all");
  for (const char* rel : {"vellumix.cfg", "sub/b.txt", "sub/deeper/c.bin"}) {
    SCOPED_TRACE(rel);
    EXPECT_EQ(testsupport::readFile(tmp / "all" / rel), testsupport::readFile(src / rel));
  }
  EXPECT_EQ(fs::last_write_time(tmp / "all" / "sub" / "b.txt"), old);

  // The filter compares listed names, so the member is given with the folder's path in front and
  // not as "sub/b.txt".
  ud.extractall(tmp / "some", std::set<std::string>{(src / "sub/b.txt").string()});
  EXPECT_TRUE(fs::exists(tmp / "some" / "sub" / "b.txt"));
  EXPECT_FALSE(fs::exists(tmp / "some" / "vellumix.cfg"));
}

TEST(UtilsZipZipFile, ReadsMembersAndRejectsDamage) {
  TempDir tmp;
  fs::path zf = tmp / "settings.zip";
  writeZipFile(zf, {{"Default/vellumix.cfg", "[config]\n"}, {"Default/bad.txt", "\xFF\xFE"}, {"a.txt", "a"}});
  vellumix::ZipFile z(zf);
  // The order is by byte value: "D" (0x44) sorts before "a" (0x61).
  EXPECT_EQ(z.namelist(), (std::vector<std::string>{"Default/bad.txt", "Default/vellumix.cfg", "a.txt"}));
  EXPECT_EQ(vellumix::zipopentext(z, "vellumix.cfg", "Default/"), "[config]\n");
  EXPECT_THROW_MSG(vellumix::zipopentext(z, "x.sty", "Default/"), vellumix::MissingFileError,
                   "No item named 'Default/x.sty' in the archive '" + zf.string() + "'");
  // The member exists, so the failure comes from decoding: 0xFF can occur nowhere in UTF-8.
  EXPECT_THROW(vellumix::zipopentext(z, "bad.txt", "Default/"), vellumix::DecodeError);

  EXPECT_THROW(vellumix::ZipFile(tmp / "none.zip"), vellumix::MissingFileError);
  writeFile(tmp / "notzip.zip", "this is no zip archive at all");
  EXPECT_THROW(vellumix::ZipFile(tmp / "notzip.zip"), vellumix::FileAccessError);
  std::string whole = testsupport::readFile(zf);
  // A zip file keeps its directory at the end. The first half still starts like an archive but has
  // lost that directory, so opening must fail rather than list some of the members.
  writeFile(tmp / "cut.zip", whole.substr(0, whole.size() / 2));
  EXPECT_THROW(vellumix::ZipFile(tmp / "cut.zip"), vellumix::FileAccessError);
}

// ---- unpacking, reading from memory, writing ----

namespace vellumix {
namespace {

struct Member {
  std::string name;
  std::string data;
  ZipEntryOptions opts = {};
};

// Keeps the members in the order given, unlike the sorted map of writeZipFile; tests that need a
// good member ahead of a bad one rely on this. A repeated name would be dropped silently, as the
// answer of add is ignored.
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
  // A path of nullopt means the name must be refused. "a/.." is refused although it would only
  // lead back to the target, since any ".." component is enough. The last name needs its length of
  // 3: cut at the NUL it would be the acceptable "a".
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
      // ASSERT rather than EXPECT, because the next line dereferences the result.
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
  // The modes are octal with the file type in the high digits: 0120000 is a symbolic link, 0010000
  // a pipe and 0020000 a character device. Their names are harmless, so only the mode can cause
  // the refusal.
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
    // good.txt stands first on purpose: a routine that checked each member just before writing it
    // would already have unpacked this one when it met the bad name.
    std::string zip = makeZip({{"good.txt", "ok"}, {c.bad, "/etc/passwd", c.opts}});
    EXPECT_THROW_MSG(extractZipBytes(zip, tmp / "out", "x.zip"), InvalidValueError,
                     "Unsafe member '" + c.bad + "' in the archive 'x.zip'");
    EXPECT_FALSE(fs::exists(tmp / "out" / "good.txt")) << c.bad;
    // From `out`, one step up ends here, which is where "../evil.txt" and "sub/../../evil.txt"
    // would land.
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
  // Four members but three files: the folder entry "a/" is not among the paths answered.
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
  // The link's target does not exist, so a plain open for writing would create elsewhere/f.txt
  // through it. The folder link above covers the other case, a link in the middle of the path.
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
  // Both failures must come from the constructor, before members are gathered: first the parent
  // folder is missing, then the path is taken by a folder.
  EXPECT_THROW(ZipWriter(tmp / "no/such/folder/a.zip"), FileAccessError);
  fs::create_directories(tmp / "dir.zip");
  EXPECT_THROW(ZipWriter(tmp / "dir.zip"), FileAccessError);
}

// An archive at the path stays whole until a complete new one replaces it.
TEST(UtilsZipWriter, ReplacesAnArchiveOnlyWhenClosed) {
  TempDir tmp;
  fs::path file = tmp / "vellumixArchive.zip";
  {
    ZipWriter old(file);
    old.add("a.txt", "old");
    old.close();
  }
  {
    ZipWriter unfinished(file);
    unfinished.add("b.txt", "new");
    EXPECT_EQ(ZipFile(file).read("a.txt"), "old");
  }  // never closed: a failure on the way
  EXPECT_EQ(ZipFile(file).read("a.txt"), "old");
  ZipWriter fresh(file);
  fresh.add("b.txt", "new");
  fresh.close();
  EXPECT_EQ(ZipFile(file).namelist(), std::vector<std::string>{"b.txt"});
  // A single entry in the folder means that neither the closed writers nor the abandoned one left
  // their side file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

// ---- limits ----

// A member far larger than its archive (a "zip bomb"): refused by name, by
// every reader, before it fills memory or disk.
TEST(UtilsZipLimits, AMemberFarLargerThanItsArchiveIsRefused) {
  TempDir tmp;
  // 24 MiB lies above the 16 MiB ratioFloor and below maxRead and maxTotal, so only the ratio can
  // refuse it. Deflate shrinks such zeros about a thousandfold, far beyond the 200 allowed.
  std::string zip = makeZip({{"a.txt", "fine"}, {"zeros.bin", std::string(std::size_t{24} << 20, '\0')}});
  ASSERT_LT(zip.size(), std::size_t{1} << 20);
  writeFile(tmp / "bomb.zip", zip);
  const std::string expands = "The member 'zeros.bin' of the archive '";
  EXPECT_THROW_MSG(extractZip(tmp / "bomb.zip", tmp / "out"), InvalidValueError,
                   expands + (tmp / "bomb.zip").string() + "' expands more than 200 times");
  EXPECT_FALSE(fs::exists(tmp / "out/a.txt"));  // refused before anything was written
  EXPECT_THROW_MSG(extractZipBytes(zip, tmp / "out", "b.zip"), InvalidValueError,
                   expands + "b.zip' expands more than 200 times");
  EXPECT_THROW_MSG(ZipFile(tmp / "bomb.zip").read("zeros.bin"), InvalidValueError,
                   expands + (tmp / "bomb.zip").string() + "' expands more than 200 times");
  EXPECT_THROW_MSG(ZipBytes(zip, "b.zip").read("zeros.bin"), InvalidValueError,
                   expands + "b.zip' expands more than 200 times");
  // Opening the archive and reading its small member still work; the refusal concerns the member,
  // not the archive.
  EXPECT_EQ(ZipBytes(zip, "b.zip").read("a.txt"), "fine");
}

TEST(UtilsZipLimits, SizesAndRatiosAreBoundedAsAsked) {
  TempDir tmp;
  // Stored members have a ratio of about 1, so only sizes count in the first two cases: 600 + 600
  // passes 1000 at b.txt though each member fits, while 2000 is too large alone. In the third,
  // 5000 equal letters exceed the floor of 100 and deflate to well under 500 bytes, which breaks
  // the ratio of 10.
  const struct {
    std::vector<Member> members;
    ZipLimits limits;
    std::string why;
  } cases[] = {
      {{{"a.txt", std::string(600, 'a'), {.stored = true}}, {"b.txt", std::string(600, 'b'), {.stored = true}}},
       {.maxTotal = 1000},
       "The archive 'x.zip' unpacks to more than 1000 bytes (at its member 'b.txt')"},
      {{{"a.txt", std::string(2000, 'a'), {.stored = true}}},
       {.maxTotal = 1000},
       "The member 'a.txt' of the archive 'x.zip' is larger than 1000 bytes"},
      {{{"a.txt", std::string(5000, 'a')}}, {.maxRatio = 10, .ratioFloor = 100},
       "The member 'a.txt' of the archive 'x.zip' expands more than 10 times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string zip = makeZip(c.members);
    EXPECT_THROW_MSG(extractZipBytes(zip, tmp / "out", "x.zip", c.limits), InvalidValueError, c.why);
    EXPECT_FALSE(fs::exists(tmp / "out/a.txt"));
  }
  std::string big = makeZip({{"a.txt", std::string(2000, 'a'), {.stored = true}}});
  EXPECT_THROW_MSG(ZipBytes(big, "x.zip", {.maxRead = 1000}).read("a.txt"), InvalidValueError,
                   "The member 'a.txt' of the archive 'x.zip' is larger than 1000 bytes");
  // The bound is inclusive: a member of exactly 2000 bytes passes a limit of 2000.
  EXPECT_EQ(ZipBytes(big, "x.zip", {.maxRead = 2000}).read("a.txt").size(), 2000u);
  // Within the limits everything is unpacked.
  EXPECT_EQ(extractZipBytes(big, tmp / "out", "x.zip", {.maxTotal = 2000}).size(), 1u);
  EXPECT_EQ(readFile(tmp / "out/a.txt"), std::string(2000, 'a'));
}

}  // namespace
}  // namespace vellumix
