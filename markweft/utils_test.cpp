#include "markweft/utils.h"

#include <sstream>

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "support/testsupport.h"

using namespace markweft;

TEST(ReadSrc, GuessTellsPathsFromText) {
  testsupport::TempDir tmp;
  auto file = (tmp / "book.usfm").string();
  testsupport::writeFile(file, "\xff" "A");
  EXPECT_EQ(readsrc(Source::guess(file)), "\uFFFD" "A");
  EXPECT_EQ(readsrc(Source::path(file)), "\uFFFD" "A");
  EXPECT_THROW(readsrc(Source::path(file), "strict"), DecodeError);

  EXPECT_THROW_MSG(readsrc(Source::guess("nosuchfile")), MissingFileError,
                   "[Errno 2] No such file or directory: 'nosuchfile'");
  EXPECT_EQ(readsrc(Source::guess("nosuchfile\n")), "nosuchfile\n");
  std::string long128(128, 'x');
  EXPECT_EQ(readsrc(Source::guess(long128)), long128);
  EXPECT_THROW(readsrc(Source::guess(std::string(127, 'x'))), MissingFileError);
  // text the caller calls text is never taken as a path
  EXPECT_EQ(readsrc(Source::text(file)), file);
  EXPECT_THROW(readsrc(Source::path((tmp / "missing").string())), MissingFileError);
}

TEST(ReadSrc, TextIsDecodedLikeAFile) {
  const std::string bad = "GEN 1:1 = GEN 1:\xC3\n\xFF";
  const std::string badLong = bad + std::string(128, 'x');
  EXPECT_EQ(readsrc(Source::text(bad)), "GEN 1:1 = GEN 1:\uFFFD\n\uFFFD");
  EXPECT_EQ(readsrc(Source::guess(badLong)), "GEN 1:1 = GEN 1:\uFFFD\n\uFFFD" + std::string(128, 'x'));
  EXPECT_EQ(readsrc(Source::text(bad), "ignore"), "GEN 1:1 = GEN 1:\n");
  EXPECT_THROW(readsrc(Source::text(bad), "strict"), DecodeError);
  EXPECT_EQ(readsrc(Source::text("caf\xC3\xA9")), "caf\xC3\xA9");  // valid text unchanged
}

TEST(ReadSrc, StreamsAndNames) {
  std::istringstream in("\\id GEN\n\xfe");
  EXPECT_EQ(readsrc(Source::stream(in, "GEN.usfm")), "\\id GEN\n\uFFFD");
  EXPECT_EQ(getSrcName(Source::stream(in, "GEN.usfm")), "GEN.usfm");

  testsupport::TempDir tmp;
  auto file = (tmp / "x.usx").string();
  testsupport::writeFile(file, "<usx/>");
  EXPECT_EQ(getSrcName(Source::guess(file)), file);
  EXPECT_EQ(getSrcName(Source::guess("abc")), "");
  EXPECT_EQ(getSrcName(Source::text("abc\n")), "");
  EXPECT_FALSE(get_trace().empty());
}
