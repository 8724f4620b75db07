#include "vellumix/services/utils_zip.h"

#include <chrono>
#include <map>

#include <zip.h>

#include "support/testsupport.h"
#include "vellumix/services/errors.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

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

TEST(UtilsZipUnzipDir, AnswersLikeAnArchive) {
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

TEST(UtilsZipUnzipDir, ExtractallReproducesTheTree) {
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

TEST(UtilsZipZipFile, ReadsMembersAndRejectsDamage) {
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

