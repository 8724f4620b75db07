// Digests of files for the reuse of conversions: what they are, and that a
// file changed in place gets its new digest however quickly it changes.
#include "vellumix/job/convertcache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/testsupport.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;

TEST(FileDigest, IsTheDigestOfTheBytesAndFollowsEveryChange) {
  testsupport::TempDir dir;
  const fs::path f = dir / "book.SFM";
  EXPECT_EQ(fileSha256(f), std::nullopt);
  std::string big(200000, 'a');  // read in more than one piece
  big[150000] = 'b';
  const std::string texts[] = {"\\id RUT one\n", "\\id RUT two\n", "\\id RUT two\n", big, ""};
  for (const std::string& t : texts) {
    testsupport::writeFile(f, t);  // rewritten at once, the same size as the last
    EXPECT_EQ(fileSha256(f), sha256Hex(t));
    EXPECT_EQ(fileSha256(f), sha256Hex(t));  // asked again
  }
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fileSha256(dir.path()), std::nullopt);  // a folder is no file
}

// The kept line of a file's present state with the given digest.
std::string keptLine(const fs::path& f, const std::string& digest) {
  struct stat st {};
  EXPECT_EQ(::stat(f.c_str(), &st), 0);
  return "d " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
         std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(st.st_mtim.tv_nsec) + " " +
         std::to_string(st.st_ctim.tv_sec) + " " + std::to_string(st.st_ctim.tv_nsec) + " " + digest + " " +
         f.string() + "\n";
}

TEST(FileDigest, KeptDigestsServeAcrossRunsWhileTheFileStaysAsItWas) {
  testsupport::TempDir dir;
  const fs::path kept = dir / "cache" / "file-digests.txt";
  const fs::path same = dir / "same.SFM", changed = dir / "changed.SFM", other = dir / "other.SFM";
  for (const fs::path& f : {same, changed, other}) testsupport::writeFile(f, "\\id RUT " + f.stem().string() + "\n");
  const std::string a(64, 'a'), b(64, 'b');
  fs::create_directories(kept.parent_path());
  std::string text = keptLine(same, b) + keptLine(same, a) +  // the later line wins
                     keptLine(changed, a) + "d 1 2 three\n" + "not a line\n" +
                     "d 1 2 3 4 5 6 7 " + a + " " + other.string() + "\n" +  // another state of `other`
                     "d 1 2 3 4 5 6 7 " + a + " " + (dir / "gone.SFM").string() + "\n";  // dropped when written anew
  // Enough stale lines to be written anew.
  for (int i = 0; i < 80; ++i) text += keptLine(same, a);
  testsupport::writeFile(kept, text);
  testsupport::writeFile(changed, "\\id RUT changed again\n");
  keepFileDigestsIn(kept);
  EXPECT_EQ(fileSha256(same), a);  // the kept digest: the file is not read
  EXPECT_EQ(fileSha256(changed), sha256Hex("\\id RUT changed again\n"));
  EXPECT_EQ(fileSha256(other), sha256Hex("\\id RUT other\n"));
  // Written anew: one line a path.
  std::ifstream in(kept);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), keptLine(same, a)), lines.end());
  // A digest remembered from now on is added to the file (a file of the
  // repository is old enough to be remembered).
  const fs::path old = testsupport::testdataDir() / "web-ebible" / "09-RUTeng-web.usfm";
  const std::optional<std::string> oldDigest = fileSha256(old);
  ASSERT_TRUE(oldDigest);
  EXPECT_NE(testsupport::readFile(kept).find(keptLine(old, *oldDigest)), std::string::npos);
  keepFileDigestsIn(std::nullopt);
}

TEST(FileDigest, ARecordVouchesForTheOutputItWasMadeOf) {
  testsupport::TempDir dir;
  const fs::path converted = dir / "08RUTXX-Default.SFM";
  testsupport::writeFile(converted, "\\id RUT\n");
  EXPECT_FALSE(conversionReusable(converted, "k"));
  recordConversion(converted, "k");
  EXPECT_TRUE(conversionReusable(converted, "k"));
  EXPECT_FALSE(conversionReusable(converted, "other"));
  testsupport::writeFile(converted, "\\id RUX\n");
  EXPECT_FALSE(conversionReusable(converted, "k"));
  const fs::path record = dir / "made.digest";
  recordOutput(record, "k", "text");
  EXPECT_TRUE(outputRecorded(record, "k", "text"));
  EXPECT_FALSE(outputRecorded(record, "k", "text2"));
  EXPECT_FALSE(outputRecorded(record, "k2", "text"));
  forgetConversion(converted);
  EXPECT_FALSE(fs::exists(digestPath(converted)));
}

}  // namespace
}  // namespace vellumix
