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
  EXPECT_THROW(readsrc(Source::path(file), DecodeErrorMode::Strict), DecodeError);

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
