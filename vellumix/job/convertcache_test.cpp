// Digests of files for the reuse of conversions: what they are, and that a
// file changed in place gets its new digest however quickly it changes.
#include "vellumix/job/convertcache.h"

#include <gtest/gtest.h>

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
