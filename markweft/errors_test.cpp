/*
 * Pins the exact wording of the shared messages and the base classes that catch handlers rely on.
 */
#include "markweft/errors.h"

#include <gtest/gtest.h>

using namespace markweft;

TEST(Errors, SharedMessages) {
  // The rows cover the optional reason given and left out, and both forms of cannotDecode: a
  // single byte, and a run whose start 1 and length 2 become the inclusive range 1-2. The empty
  // reason in the last row must leave no colon behind.
  const struct {
    std::string got, want;
  } cases[] = {
      {messages::fileNotFound("a b/c.usfm"), "No such file or folder: 'a b/c.usfm'"},
      {messages::cannotRead("x.txt"), "Cannot read 'x.txt'"},
      {messages::cannotRead("x.txt", "Permission denied"), "Cannot read 'x.txt': Permission denied"},
      {messages::cannotWrite("out/x.usx"), "Cannot write 'out/x.usx'"},
      {messages::cannotWrite("out/x.usx", "No such file or directory"),
       "Cannot write 'out/x.usx': No such file or directory"},
      {messages::unknownKey("NFX_QC"), "Unknown key: NFX_QC"},
      {messages::cannotDecode("utf-8", "abc\xFF", 3, 1, "invalid start byte"),
       "Cannot decode byte 0xff at position 3 as utf-8: invalid start byte"},
      {messages::cannotDecode("utf-8", "a\xE2\x82", 1, 2, "unexpected end of data"),
       "Cannot decode bytes at positions 1-2 as utf-8: unexpected end of data"},
      {messages::cannotDecode("cp1252", "\x8D", 0, 1, ""), "Cannot decode byte 0x8d at position 0 as cp1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Errors, KindsShareOneBase) {
  EXPECT_THROW(throw DecodeError("x"), InvalidValueError);
  EXPECT_THROW(throw MissingFileError("x"), Error);
  EXPECT_THROW(throw FileAccessError("x"), std::runtime_error);
}
