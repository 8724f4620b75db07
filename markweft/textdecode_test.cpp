/*
 * Checks decoding by encoding name, the placing of a byte that does not decode, and the search for
 * the first bad UTF-8 byte. Bad bytes are tried in both UTF-8 and US-ASCII, since UTF-8 does not
 * go through the ICU converter.
 */
#include "markweft/textdecode.h"

#include <gtest/gtest.h>

#include "markweft/errors.h"
#include "support/testsupport.h"

namespace markweft {
namespace {

TEST(TextDecode, NamedEncodingsDecode) {
  const struct {
    std::string bytes, encoding, want;
  } cases[] = {
      {"caf\xE9", "windows-1252", "caf\u00E9"},
      {"caf\xE9", "1252", "caf\u00E9"},  // a bare number is a Windows code page
      {"\x93quoted\x94", "cp1252", "\u201Cquoted\u201D"},
      {"caf\xE9", "latin1", "caf\u00E9"},
      {"caf\xC3\xA9", "65001", "caf\u00E9"},
      {"\xEF\xBF\xBD kept", "UTF-8", "\uFFFD kept"},  // a real U+FFFD is no error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(decodeBytes(c.bytes, c.encoding, DecodeErrorMode::Strict), c.want);
  }
}

TEST(TextDecode, AByteThatDoesNotDecodeIsPlaced) {
  // Eight characters, "\v 1 caf", stand before the bad byte on the second line, hence column 9.
  EXPECT_THROW_MSG(decodeBytes("\\id GEN\n\\v 1 caf\xE9\n", "UTF-8", DecodeErrorMode::Strict), DecodeError,
                   "2:9: byte 0xE9 does not decode as UTF-8");
  EXPECT_THROW_MSG(decodeBytes("a\n\u00E9\xFF", "utf8", DecodeErrorMode::Strict), DecodeError,
                   "2:2: byte 0xFF does not decode as UTF-8");  // columns count characters
  EXPECT_THROW_MSG(decodeBytes("ab\ncd\xE9", "US-ASCII", DecodeErrorMode::Strict), DecodeError,
                   "2:3: byte 0xE9 does not decode as US-ASCII");
  EXPECT_EQ(decodeBytes("ab\xFF", "UTF-8", DecodeErrorMode::Replace), "ab\uFFFD");
  EXPECT_EQ(decodeBytes("ab\xE9", "US-ASCII", DecodeErrorMode::Replace), "ab\uFFFD");
  EXPECT_THROW_MSG(decodeBytes("x", "klingon-8", DecodeErrorMode::Strict), InvalidValueError,
                   "Unknown encoding: klingon-8");
}

TEST(TextDecode, FirstBadByte) {
  EXPECT_EQ(firstBadUtf8("plain \u00E9"), std::nullopt);
  EXPECT_EQ(firstBadUtf8("ab\xC3"), 2u);  // cut short at the end
  // The real U+FFFD takes bytes 0 to 2 and "x" is byte 3, so the stray continuation byte is at 4.
  EXPECT_EQ(firstBadUtf8("\xEF\xBF\xBDx\x80"), 4u);
}

}  // namespace
}  // namespace markweft
